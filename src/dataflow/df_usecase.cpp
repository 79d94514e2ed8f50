#include "dataflow/df_usecase.h"

#include <cmath>
#include <cstring>

#include "dataflow/df_drv.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_frame.h"
#include "dataflow/df_irq_mask.h"
#include "dataflow/df_pool.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "platform/isp_log.h"
#include "platform/log_level.h"

#define DF_TAG "dataflow"

// ---- acquisition ------------------------------------------------------------------------------------
int dataflow_acquire_camera(const msg_req_acquire_camera_t *req)
{
    df_priv_t *priv = df_priv();
    if (g_df == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "initializing algo failed\n");
        return -1;
    }
    // The body is read at once, and a camera id past 2 would index the
    // sensor records and the manager slots past their three entries.
    if (req == nullptr || req->cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t cam_id = req->cam_id;
    priv->sensor_info[cam_id].i2c_index = req->i2c_index;
    priv->sensor_info[cam_id].csi_index = req->csi_index;

    // The secondary camera of a dual module joins the primary's manager.
    uint32_t cam_index = cam_id;
    if (cam_id == 2) {
        cam_index = 0;
        ISP_LOGI(DF_TAG, "SECONDARY_CAMERA do not create algo manager\n");
    }
    dataflow_algo_t *algo = df_algo();
    if (algo == nullptr) {
        ISP_LOGE(DF_TAG, "initializing algo failed\n");
        return -1;
    }
    if (algo->algo_mgr_hd[cam_id] != nullptr) {
        return 0;
    }
    ISP_LOGE(DF_TAG, "cam_id=%d, cam_index=%d\n", (int)cam_id, (int)cam_index);
    hw_modules_t *hw = get_hardware_modules();
    int ret = algo_mgr_init(&algo->algo_mgr_hd[cam_index], hw != nullptr ? hw->sensor_dev[cam_id] : nullptr, cam_id);
    if (ret != 0) {
        return ret;
    }
    algo->algo_mgr_hd[cam_id] = algo->algo_mgr_hd[cam_index];
    if (algo->algo_mgr_hd[cam_id] == nullptr) {
        ISP_LOG_FAILED(DF_TAG, "NULL == p_algo->algo_mgr_hd[cam_index]");
        return 1;
    }
    algo->first_schedule[cam_id] = 1;
    return 0;
}

// ---- use-case check ------------------------------------------------------------------------------------
int check_usecase_config(const usecase_cfg_t *use_cfg)
{
    const stream_cfg_t *pre = &use_cfg->stream_cfg[BO_YUV_PRE];
    if (pre->width > DF_PREVIEW_MAX_W || pre->height > DF_PREVIEW_MAX_H) {
        ISP_LOGE(DF_TAG, "error: stream width = %d, height = %d not support\n", (int)pre->width, (int)pre->height);
        return -1;
    }
    for (uint32_t u = 0; u < BUF_USAGE_MAX; u++) {
        const stream_cfg_t *s = &use_cfg->stream_cfg[u];
        if ((s->width % 8u) != 0 || (s->height % 2u) != 0) {
            ISP_LOGE(DF_TAG, "error: stream %d width = %d, height = %d not support\n", (int)u, (int)s->width,
                     (int)s->height);
            return -1;
        }
    }
    return 0;
}

uint32_t dataflow_blanking_class(uint32_t min_vblank)
{
    if (min_vblank <= 650u) {
        return 1;
    }
    if (min_vblank >= 2000u && min_vblank <= 3000u) {
        return 2;
    }
    return 0;
}

// ---- sensor mode ------------------------------------------------------------------------------------------
static uint32_t max3(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t m = a > b ? a : b;
    return m > c ? m : c;
}

// 24 x the first size, lowered to 24 x the second when that is smaller and
// set (the second alone when the first is 0). The sizes are the application
// processor's: the products are taken without wrapping.
static uint64_t limit_of(uint32_t pre, uint32_t vid)
{
    uint64_t limit = 24ull * pre;
    if (vid != 0 && (limit == 0 || 24ull * vid < limit)) {
        limit = 24ull * vid;
    }
    return limit;
}

static uint64_t lower_to(uint64_t limit, uint64_t cap6)
{
    if (cap6 != 0 && (limit == 0 || cap6 < limit)) {
        return cap6;
    }
    return limit;
}

// A limit past the sensor call's 32-bit argument goes in as the largest one
// it holds (no sensor size reaches it), not cut to its low bits.
static uint32_t limit_arg(uint64_t limit)
{
    return limit > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)limit;
}

static void mode_of(uint32_t flags, uint32_t *mode, uint32_t *cls)
{
    struct row {
        uint32_t bit, mode, cls;
    };
    static const row rows[] = {
        {UC_MODE_BIT_2, 2, 1}, {UC_MODE_BIT_3, 3, 1}, {UC_MODE_BIT_4, 4, 2},
        {UC_MODE_BIT_5, 5, 3}, {UC_MODE_BIT_6, 6, 0},
    };
    *mode = 0;
    *cls = 0;
    for (const row &r : rows) {
        if ((flags & r.bit) != 0) {
            *mode = r.mode;
            *cls = r.cls;
            if (r.cls == 1) {
                (void)set_log_level(DF_FAST_MODE_LOG_LEVEL);
            }
            return;
        }
    }
}

int dataflow_calc_sensor_size(const usecase_cfg_t *use_cfg, uint32_t *width, uint32_t *height)
{
    df_priv_t *priv = df_priv();
    // The configuration and the private state are read by every step.
    if (use_cfg == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t cam_id = use_cfg->cam_id;
    uint32_t pipe = 0;
    int ret = cam_id_to_pipeline(cam_id, priv, &pipe);
    if (ret != 0) {
        return ret;
    }
    // Camera 3 matches a free pipe: its streams and sensor record would be
    // read and written past the three cameras' records.
    if (cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    priv->sensor_mode_class = 0;
    stream_cfg_t *sc = priv->stream_cfg[cam_id];
    const stream_cfg_t &pre = sc[BO_YUV_PRE], &vid = sc[BO_YUV_VID], &cap = sc[BO_YUV_CAP];
    stream_cfg_t &zsl = sc[BO_RAW_ZSL];

    uint32_t max_w, max_h;
    if (cap.width != 0) {
        max_w = max3(pre.width, vid.width, cap.width);
        max_h = max3(pre.height, vid.height, cap.height);
    } else {
        max_w = max3(pre.width, vid.width, zsl.width);
        max_h = max3(pre.height, vid.height, zsl.height);
    }

    uint32_t bits = 10;
    const uint32_t raw_streams[] = {BI_RAW_YUV, BO_RAW_ZSL, BO_RAW_SEN};
    for (uint32_t u : raw_streams) {
        switch (sc[u].format) {
        case 0:
            bits = 10;
            break;
        case 1:
            bits = 12;
            break;
        case 2:
            bits = 14;
            break;
        default:
            ISP_LOGE(DF_TAG, "pix fmt unsupport\n");
            return -1;
        }
        priv->sensor_info[cam_id].pix_bits = sc[u].format;
    }

    uint64_t limit_w = lower_to(limit_of(pre.width, vid.width), 6ull * cap.width);
    uint64_t limit_h = lower_to(limit_of(pre.height, vid.height), 6ull * cap.height);
    if (cap.width == 0) {
        if (limit_w < zsl.width) {
            ISP_LOGE(DF_TAG, "not support raw_zsl width size\n");
            return -1;
        }
        if (limit_h < zsl.height) {
            ISP_LOGE(DF_TAG, "not support raw_zsl height size\n");
            return -1;
        }
    }
    if (max_w > limit_w || max_h > limit_h) {
        ISP_LOGE(DF_TAG, "calc sensor max out size fail\n");
        return -1;
    }

    if (pre.width == 0 && pre.height == 0 && vid.width == 0 && vid.height == 0) {
        priv->bas_w[pipe] = max_w;
        priv->bas_h[pipe] = max_h;
    } else {
        priv->bas_w[pipe] = pre.width > vid.width ? pre.width : vid.width;
        priv->bas_h[pipe] = pre.height > vid.height ? pre.height : vid.height;
    }
    ISP_LOGD(DF_TAG, "get bas_w[%d] = %d, bas_h[%d] = %d\n", (int)pipe, (int)priv->bas_w[pipe], (int)pipe,
             (int)priv->bas_h[pipe]);

    uint32_t mode = 0, cls = 0;
    mode_of(use_cfg->mode_flags, &mode, &cls);
    priv->sensor_mode_class = cls;

    if (DF_SENSOR_CALL(cam_id, select_fmt, bits, limit_arg(limit_w), limit_arg(limit_h), max_w, max_h, mode) != 0) {
        ISP_LOGE(DF_TAG, "set_fmt fail\n");
        return -1;
    }
    uint32_t sw = 0, sh = 0, cur_mode = 0;
    if (DF_SENSOR_CALL(cam_id, get_cur_fmt, &bits, &sw, &sh, &cur_mode) != 0) {
        ISP_LOGE(DF_TAG, "get_cur_fmt fail\n");
        return -1;
    }
    uint32_t bayer = 0;
    if (DF_SENSOR_CALL(cam_id, get_bayer, &bayer) != 0) {
        ISP_LOGE(DF_TAG, "get_bayer fail\n");
        return -1;
    }
    priv->bayer_pattern = bayer;
    if (zsl.width != 0 || zsl.height != 0) {
        zsl.width = sw;
        zsl.height = sh;
    }
    ISP_LOGI(DF_TAG, "sensor out size: width = %d, height = %d\n", (int)sw, (int)sh);

    if (cap.width != 0) {
        const float sixth = 1.0f / 6.0f;
        if ((float)cap.width < (float)sw * sixth || (float)cap.height < (float)sh * sixth) {
            ISP_LOGE(DF_TAG,
                     "upper layer check error: p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].width = "
                     "%d,p_df_priv->stream_cfg[cam_id][BO_YUV_CAP].height = %d\n",
                     (int)cap.width, (int)cap.height);
            return -1;
        }
    }
    if ((sw % 16u) != 0 || (sh % 16u) != 0) {
        ISP_LOGE(DF_TAG, "sensor size not %d aligned!\n", 16);
    }

    uint32_t interval = DF_FPS_DEFAULT_INTERVAL;
    if (DF_SENSOR_CALL(cam_id, get_cur_fps, &interval) != 0) {
        ISP_LOGE(DF_TAG, "get_cur_fps fail\n");
        interval = DF_FPS_DEFAULT_INTERVAL;
    }
    if (interval == 0) {
        interval = DF_FPS_DEFAULT_INTERVAL;
    }
    if (DF_SENSOR_CALL(cam_id, get_bayer, &bayer) != 0) {
        ISP_LOGE(DF_TAG, "get_bayer_pattern fail\n");
        return -1;
    }
    df_sensor_info_t *si = &priv->sensor_info[cam_id];
    si->fps = (uint32_t)ceilf(1000000.0f / (float)interval);
    si->width = sw;
    si->height = sh;
    uint32_t vblank = DF_MIN_VBLANK_DEFAULT;
    if (DF_SENSOR_CALL(cam_id, get_min_vblank, &vblank) != 0) {
        ISP_LOGE(DF_TAG, "get_min_vblank fail\n");
        vblank = DF_MIN_VBLANK_DEFAULT;
    }
    si->min_vblank = vblank;
    si->bayer = bayer;
    // No place for the size: it would be written through a null pointer.
    if (width == nullptr || height == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    *width = sw;
    *height = sh;
    return 0;
}

// ---- switches -----------------------------------------------------------------------------------------------
int dataflow_set_flag(uint32_t flag, uint32_t value)
{
    df_priv_t *priv = df_priv();
    // A flag index past the six words would be written outside the flags.
    if (priv == nullptr || flag >= DF_FLAG_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    ISP_LOGD(DF_TAG, "set flag_type = %d, set_val = %d\n", (int)flag, (int)value);
    g_flag[flag] = value;
    if (flag == DF_FLAG_TNR) {
        priv->tnr_prev_size = {0, 0};
    }
    return 0;
}

int dataflow_set_dis_flag(uint32_t value)
{
    g_flag[DF_FLAG_DIS] = value;
    df_priv_t *priv = df_priv();
    if (priv != nullptr) {   // no private state to mark: the one-shot is not written through null
        priv->dis_once = 1;
    }
    ISP_LOGI(DF_TAG, "set dis_val = %d\n", (int)value);
    return 0;
}

int dataflow_set_raw_invalid(uint32_t flow, uint32_t status)
{
    df_priv_t *priv = df_priv();
    if (priv == nullptr) {   // the words live in the private state: no write through null
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t invalid = status == 0 ? 1u : 0u;
    ISP_LOGI(DF_TAG, "DEBUG_RAW: flow = %d, status = %d, invalid = %d\n", (int)flow, (int)status, (int)invalid);
    switch (flow) {
    case 0:
        priv->raw_invalid[0] = invalid;
        return 0;
    case 1:
        priv->raw_invalid[1] = invalid;
        return 0;
    case 2:
        priv->raw_invalid[0] = invalid;
        priv->raw_invalid[1] = invalid;
        return 0;
    default:
        return -1;
    }
}

// ---- use-case end ---------------------------------------------------------------------------------------------
void free_blob_list(list_node *head)
{
    // A head with zero links belongs to a record that was never set up: it
    // holds nothing, and walking it would follow null links.
    if (head == nullptr || head->next == nullptr) {
        return;
    }
    while (!list_empty(head)) {
        list_node *n = head->next;
        list_del(n);
        dataflow_blob_t *blob = list_entry(n, dataflow_blob_t, node);
        // A request still queued is answered as flushed (a two-stripe one
        // by its right half only), and every block it holds goes back:
        // given back its table block alone, it would keep its other blocks
        // and its slot for good and never be answered.
        dataflow_answer_blob(blob, DF_STATUS_FLUSHED, __func__);
    }
}

void dataflow_blob_lists_setup(df_priv_t *priv)
{
    for (uint32_t p = 0; p < DF_PIPE_NUM; p++) {
        list_init(&priv->fe_ready_list[p]);
        list_init(&priv->fe_work_list[p]);
        list_init(&priv->be_ready_list[p]);
        list_init(&priv->be_work_list[p]);
    }
    list_init(&priv->flush_list);
}

void dataflow_put_tnr_intern_buf(void)
{
    df_priv_t *priv = df_priv();
    if (priv == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < 2; i++) {
        if (priv->tnr_buf[i] != nullptr) {
            mem_pool_put(priv->tnr_buf[i]);
            priv->tnr_buf[i] = nullptr;
        }
    }
}

int dataflow_deinit(void)
{
    df_priv_t *priv = df_priv();
    dataflow_algo_t *algo = df_algo();
    // Without the dataflow object every step below would go through a null pointer.
    if (priv == nullptr || algo == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    dataflow_put_tnr_intern_buf();
    (void)extcmd_crop_region_deinit(&priv->extend_cmd[DF_EXTCMD_CROP_REGION]);

    list_node *lists[] = {
        &priv->fe_ready_list[0], &priv->fe_ready_list[1], &priv->fe_work_list[0], &priv->fe_work_list[1],
        &priv->be_ready_list[0], &priv->be_ready_list[1], &priv->be_work_list[0], &priv->be_work_list[1],
    };
    for (list_node *l : lists) {
        free_blob_list(l);
    }
    // The units' frames went with their lists: left ACTIVE, the next use
    // case's first request would wait for an end of frame that never comes.
    df_set_pipe_idle(0);
    df_set_pipe_idle(1);

    // The sensor records and the PDAF flags belong to the acquired cameras,
    // not to the use case: the flags are set at acquisition only, and cleared
    // here a use case of another type would lose the camera's PDAF data for
    // the rest of its acquisition.
    df_sensor_info_t saved[DF_CAM_NUM];
    uint32_t pdaf[DF_CAM_NUM];
    memcpy(saved, priv->sensor_info, sizeof(saved));
    memcpy(pdaf, priv->pdaf_enable, sizeof(pdaf));
    memset(priv, 0, sizeof(*priv));   // pending flushes and their messages too
    for (uint32_t cam = 0; cam < DF_CAM_NUM; cam++) {
        dataflow_flush_drop_second(cam);
        // A cleared word would read as a flush of type 0 pending with no
        // message: the camera's requests until its next set-up would be
        // answered flushed, and the flush's answer sent for a null message.
        priv->flush_type[cam] = FLUSH_NONE;
    }
    memcpy(priv->sensor_info, saved, sizeof(saved));
    memcpy(priv->pdaf_enable, pdaf, sizeof(pdaf));
    // Cleared, the lists would be null links: a D1 use case sets up its own
    // pipe's only, and a request routed to the other pipe (or one that comes
    // after a set-up that failed early) would be linked through them.
    dataflow_blob_lists_setup(priv);

    int ret = 0;
    for (uint32_t cam = 0; cam < DF_CAM_NUM && ret == 0; cam++) {
        if (algo->algo_mgr_hd[cam] == nullptr) {
            continue;
        }
        ret = algo_mgr_deprepare(algo->algo_mgr_hd[cam], 0, CAMERA_STATE_PREVIEW);
        if (ret == 0) {
            ret = algo_mgr_deprepare(algo->algo_mgr_hd[cam], 0, CAMERA_STATE_CAPTURE);
        }
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "algo_mgr_deprepare(p_algo->algo_mgr_hd[cam_id], 0, state)");
        }
    }
    if (ret != 0) {
        return ret;
    }
    priv->pipe_owner[0] = DF_NO_CAMERA;
    priv->pipe_owner[1] = DF_NO_CAMERA;

    if (is_set_debug_open == 1) {
        hw_modules_t *hw = get_hardware_modules();
        ret = df_debug_disable(hw != nullptr ? hw->debug_dev : nullptr);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "DEV->debug_dev->ops->disable(DEV->debug_dev)");
            return ret;
        }
        ISP_LOGI(DF_TAG, "deinit debug module end\n");
    }
    return 0;
}
