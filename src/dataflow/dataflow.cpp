/*
 * Owns the life of the global dataflow object and the state behind it: constant per-type path
 * tables, a two-channel DMA table and a fixed array of configuration blobs for each camera.
 * dataflow_create comes first, because the df_priv, df_mp and df_algo accessors answer null until
 * the object and its parts exist. It leaves the pool handles at zero, so they must be filled
 * before dataflow_build_blob can take blocks from them. A build picks a slot from the camera's
 * counter, takes pool blocks, copies the request in and advances the counters last. The pipe
 * owners in the private state tie camera release and resource initialisation together.
 */
#include "dataflow/dataflow.h"

#include <cstring>

#include "dataflow/df_dma.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_drv.h"
#include "dataflow/df_frame.h"
#include "dataflow/df_request.h"
#include "dataflow/df_usecase.h"
#include "msg/hw_modules.h"
#include "platform/isp_log.h"
#include "platform/rdr.h"

#define DF_TAG "dataflow"

// Size of the CVDR entry of the per-frame table, read by the CVDR driver.
#define CFG_TAB_CVDR_SIZE 0x488u

// Null before dataflow_create, after a failed create and from dataflow_destroy on; the inline
// accessors test it, so callers check their result instead of g_df.
dataflow_t *g_df;
// Static storage that outlives the dataflow object. In each row, slots 0 to 5 serve online
// requests and 6 to 9 offline ones.
dataflow_blob_t g_cfg_blob[DF_CAM_NUM][DF_BLOB_SLOTS];
// Indexed by df_flag_e: TNR, DIS and FD start off, FBCDRAW and STD_RAW on. The sixth entry has no
// name in the enum.
uint32_t g_flag[DF_FLAG_NUM] = {0, 0, 0, 1, 1, 1};
df_calib_t g_df_calib;

// Per camera: online requests, offline requests, preview/video sequence.
static uint32_t s_online_cnt[DF_CAM_NUM];
static uint32_t s_offline_cnt[DF_CAM_NUM];
static uint32_t s_seq_num[DF_CAM_NUM];

// One entry more than there are types, so DF_MAX itself, which df_type_tab can yield, still has a
// printable name.
const char *const dataflow_name[DF_MAX + 1] = {
    "DF_S1", "DF_S2", "DF_S3", "DF_M1", "DF_M2", "DF_M3", "DF_D1", "DF_D2", "DF_D3", "DF_T2", "DF_T3", "DF_MAX",
};

const char *const buf_usage_name[BUF_USAGE_MAX] = {
    "BI_YUV_JPG", "BI_RAW_YUV", "BO_YUV_PRE", "BO_YUV_VID", "BO_YUV_CAP",
    "BO_JPG_CAP", "BO_RAW_ZSL", "BO_YUV_RSV", "BO_RAW_SEN", "BO_DEP_D2",
};

// In dataflow_type_e order: the three DF_M types take two stripes, the others one. DF_MAX is not a
// valid index here.
const uint32_t df_stripe[DF_MAX] = {1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1};

// Big 1, tuning 0, stream mode 1 gives 1 + 0 + 4 = 5, so DF_D1. Big 0 with tuning 1 and stream
// mode 1 gives 6, which holds DF_MAX: no type for that mix, so test for it before indexing
// df_stripe.
const dataflow_type_e df_type_tab[DF_TYPE_TAB_NUM] = {
    DF_S1, DF_M1, DF_S2, DF_T2, DF_D1, DF_D1, DF_MAX, DF_T3,
};

// ---- node links ----------------------------------------------------------------------------------
#define N DF_NODE_NONE
// NONE_ROW marks each stage as unused. ZERO_ROW does not: its zeros read as memory source, front
// end 0, back end 0, scaler 0, so a reader cannot tell from the row alone that the usage has no
// path.
#define NONE_ROW {N, N, N, N}
#define ZERO_ROW {0, 0, 0, 0}

// Rows follow the order of buf_usage_name. Preview, {1, 0, 0, 2}, runs from the stream router
// through front end 0 and back end 0 to scaler 2. Capture names no source or front end, just back
// end 1 and scaler 1, and the ZSL raw path ends after front end 0.
static const df_node_link_t s1_node_link[BUF_USAGE_MAX] = {
    ZERO_ROW, ZERO_ROW, {1, 0, 0, 2}, {1, 0, 0, 3}, {N, N, 1, 1}, ZERO_ROW, {1, 0, N, N}, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};
static const df_node_link_t s3_node_link[BUF_USAGE_MAX] = {
    ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, {1, 0, 1, 1}, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};
static const df_node_link_t m1_node_link[BUF_USAGE_MAX] = {
    NONE_ROW, {N, N, 1, 1}, {1, 0, 0, 2}, {1, 0, 0, 3}, {N, N, 1, 1}, NONE_ROW, {1, 0, N, N}, {1, 0, 0, 3},
    ZERO_ROW, ZERO_ROW,
};
// Pipe 1 half of the DF_M1 path. Its preview and video rows stop after front end 1; the back end
// and scaler for those usages are named in the pipe 0 table, so the two tables have to change
// together.
static const df_node_link_t m1_node_link_2[BUF_USAGE_MAX] = {
    NONE_ROW, NONE_ROW, {1, 1, N, N}, {1, 1, N, N}, NONE_ROW, NONE_ROW, {1, 1, N, N}, {1, 1, N, N},
    ZERO_ROW, ZERO_ROW,
};
static const df_node_link_t d1_node_link[BUF_USAGE_MAX] = {
    ZERO_ROW, ZERO_ROW, {1, 0, 0, 2}, {1, 0, 0, 0}, {N, N, 0, 0}, ZERO_ROW, {1, 0, N, N}, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};
// Pipe 1 counterpart of d1_node_link, built to share no unit with it: front end 1, back end 1 and
// scalers 3 and 1, against front end 0, back end 0 and scalers 2 and 0. A unit named in both would
// tie the two pipes to each other.
static const df_node_link_t d1_node_link_2[BUF_USAGE_MAX] = {
    ZERO_ROW, ZERO_ROW, {1, 1, 1, 3}, {1, 1, 1, 1}, {N, N, 1, 1}, ZERO_ROW, {1, 1, N, N}, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};
// Pipe 0 of DF_T2 has a path for the ZSL raw usage alone, with memory as source and no further
// stage; the capture path is in the pipe 1 table below. DF_T3 is laid out in the same way.
static const df_node_link_t t2_node_link[BUF_USAGE_MAX] = {
    ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, {0, N, N, N}, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};
static const df_node_link_t t2_node_link_2[BUF_USAGE_MAX] = {
    ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, {0, 1, 1, 1}, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};
static const df_node_link_t t3_node_link[BUF_USAGE_MAX] = {
    ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, {0, N, N, N}, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};
static const df_node_link_t t3_node_link_2[BUF_USAGE_MAX] = {
    ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, {0, 1, 1, 1}, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};
// Stands in for type and pipe pairs without a path, so df_node_link has no null pointers. The sign
// of it is DF_NODE_NONE as the source of row 0; the other rows are plain zeros.
static const df_node_link_t null_node_link[BUF_USAGE_MAX] = {
    {N, 0, 0, 0}, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW, ZERO_ROW,
};

#undef N
#undef NONE_ROW
#undef ZERO_ROW

// DF_M1 is 3, so on pipe 1 it is row 3 + 11 = 14, m1_node_link_2. Adding a type to the enum shifts
// each pipe 1 row, so both halves need a new entry in the same place.
const df_node_link_t *const df_node_link[DF_TYPE_ROWS] = {
    // pipe 0
    s1_node_link, s1_node_link, s3_node_link, m1_node_link, null_node_link, null_node_link,
    d1_node_link, d1_node_link, d1_node_link, t2_node_link, t3_node_link,
    // pipe 1
    null_node_link, null_node_link, null_node_link, m1_node_link_2, null_node_link, null_node_link,
    d1_node_link_2, null_node_link, null_node_link, t2_node_link_2, t3_node_link_2,
};

// ---- DMA channels ----------------------------------------------------------------------------------
static const dma_channel_info_t s_dma_channel_init[DMA_CHANNEL_NUM] = {
    {.out_port = 23, .irq_event = 0x400, .data_type = DMA_DATA_TYPE_NONE, .cam_id = DF_NO_CAMERA},
    {.out_port = 24, .irq_event = 0x40000, .data_type = DMA_DATA_TYPE_NONE, .cam_id = DF_NO_CAMERA},
};
// The port and interrupt event of a channel stay fixed; assignment and release change just the
// data type and camera. An idle channel has DMA_DATA_TYPE_NONE and DF_NO_CAMERA.
static dma_channel_info_t s_dma_channel[DMA_CHANNEL_NUM] = {
    s_dma_channel_init[0],
    s_dma_channel_init[1],
};

int set_dma_channel_info(dma_channel_e channel, dma_data_type_e data_type, uint32_t cam_id)
{
    // The unsigned casts also reject negative values. DMA_DATA_TYPE_NONE is refused as well, so a
    // channel goes idle through dma_channel_release and not through this call.
    if ((uint32_t)channel > DMA_CHANNEL_1 || (uint32_t)data_type > DMA_DATA_TYPE_METADATA) {
        ISP_LOGE(DF_TAG, "invalid parameter: (channel)%d, (data_type)%d\n", (int)channel, (int)data_type);
        return -1;
    }
    ISP_LOGD(DF_TAG, "channel: %d, data_type: %d\n", (int)channel, (int)data_type);
    s_dma_channel[channel].data_type = data_type;
    s_dma_channel[channel].cam_id = cam_id;
    return 0;
}

// Answers the port of the first channel carrying the type, so channel 0 wins if both do, or -1 if
// neither does. The channel must have been assigned with set_dma_channel_info beforehand.
int find_outport_by_datatype(uint32_t data_type)
{
    int out_port = -1;
    for (uint32_t i = 0; i < DMA_CHANNEL_NUM; i++) {
        if (s_dma_channel[i].data_type == data_type) {
            out_port = (int)s_dma_channel[i].out_port;
            break;
        }
    }
    ISP_LOGD(DF_TAG, "data_type: %d  out_port: %d\n", (int)data_type, out_port);
    return out_port;
}

int find_irq_event_by_datatype(uint32_t data_type)
{
    int irq_event = -1;
    for (uint32_t i = 0; i < DMA_CHANNEL_NUM; i++) {
        if (s_dma_channel[i].data_type == data_type) {
            irq_event = (int)s_dma_channel[i].irq_event;
            break;
        }
    }
    ISP_LOGD(DF_TAG, "data_type: %d  irq_event: %d\n", (int)data_type, irq_event);
    return irq_event;
}

int find_cam_id_by_irq(uint32_t irq_event)
{
    int cam_id = -1;
    for (uint32_t i = 0; i < DMA_CHANNEL_NUM; i++) {
        // The events are fixed in the table and match even on an idle channel. Without the owner
        // test, DF_NO_CAMERA would be returned as if it were camera 3.
        if (s_dma_channel[i].irq_event == irq_event && s_dma_channel[i].cam_id != DF_NO_CAMERA) {
            cam_id = (int)s_dma_channel[i].cam_id;
            break;
        }
    }
    ISP_LOGD(DF_TAG, "cam_id: %d, irq_event: %d\n", cam_id, (int)irq_event);
    return cam_id;
}

void dma_channel_release(uint32_t cam_id)
{
    // Goes through both channels without stopping at a match, because one camera may hold the two
    // of them.
    for (uint32_t i = 0; i < DMA_CHANNEL_NUM; i++) {
        if (s_dma_channel[i].cam_id == cam_id) {
            s_dma_channel[i].data_type = DMA_DATA_TYPE_NONE;
            s_dma_channel[i].cam_id = DF_NO_CAMERA;
        }
    }
}

const dma_channel_info_t *dataflow_dma_channel(uint32_t channel)
{
    return channel < DMA_CHANNEL_NUM ? &s_dma_channel[channel] : nullptr;
}

// ---- object ----------------------------------------------------------------------------------------
static const dataflow_ops_t g_df_ops = {
    .on_event = dataflow_on_event,
    .on_request = dataflow_on_request,
    .on_error = dataflow_on_error,
};

dataflow_t *dataflow_create(void)
{
    g_cfg_tab_cvdr_t_size = CFG_TAB_CVDR_SIZE;

    g_df = (dataflow_t *)os_malloc(sizeof(dataflow_t));
    if (g_df == nullptr) {
        ISP_LOGE(DF_TAG, "maloc dataflow failed!!\n");
        return nullptr;
    }
    memset(g_df, 0, sizeof(dataflow_t));
    // The callback table and user pointer stay null from the memset until
    // dataflow_register_callback sets them.
    g_df->p_ops = &g_df_ops;

    df_priv_t *priv = (df_priv_t *)os_malloc(sizeof(df_priv_t));
    dataflow_mp_t *mp = nullptr;
    dataflow_algo_t *algo = nullptr;
    if (priv != nullptr) {
        memset(priv, 0, sizeof(df_priv_t));
        for (uint32_t cam = 0; cam < DF_CAM_NUM; cam++) {
            // FLUSH_NONE is 2, so the zero left by the memset would not mean "no flush".
            priv->flush_type[cam] = FLUSH_NONE;
            priv->flush_msg[cam] = nullptr;
            dataflow_flush_drop_second(cam);
        }
        priv->go_issued = 0;
        // Zero is a real camera number, so a free pipe has to be marked with DF_NO_CAMERA
        // explicitly.
        priv->pipe_owner[0] = DF_NO_CAMERA;
        priv->pipe_owner[1] = DF_NO_CAMERA;
        // The private state is not attached to g_df yet and df_priv() still answers null, hence
        // the direct pointer.
        dataflow_blob_lists_setup(priv);

        mp = (dataflow_mp_t *)os_malloc(sizeof(dataflow_mp_t));
        algo = (dataflow_algo_t *)os_malloc(sizeof(dataflow_algo_t));
        if (mp == nullptr || algo == nullptr) {
            ISP_LOGE(DF_TAG, "failed to malloc dataflow_algo\n");
        }
    }
    // Single exit for a failure at any of the three allocations. mp and algo start as null, so
    // just what was obtained is freed, and g_df goes back to null so the accessors do not reach a
    // freed object.
    if (priv == nullptr || mp == nullptr || algo == nullptr) {
        if (algo != nullptr) {
            (void)os_free(algo);
        }
        if (mp != nullptr) {
            (void)os_free(mp);
        }
        if (priv != nullptr) {
            (void)os_free(priv);
        }
        (void)os_free(g_df);
        g_df = nullptr;
        ISP_LOGE(DF_TAG, "dataflow_create_fail_1!!\n");
        return nullptr;
    }
    memset(mp, 0, sizeof(dataflow_mp_t));
    memset(algo, 0, sizeof(dataflow_algo_t));
    // The blobs outlive the object, and block pointers left from an earlier life would make
    // dataflow_build_blob take the slots for busy.
    memset(g_cfg_blob, 0, sizeof(g_cfg_blob));

    g_df->p_priv = priv;
    g_df->p_mp = mp;
    g_df->p_algo = algo;
    return g_df;
}

// os_free answers 0 on success.
static int df_free_logged(void **p, const char *text)
{
    int ret = 0;
    // A null member counts as freed and gives 0. The pointer is cleared even when os_free fails,
    // so the same block is not freed twice.
    if (*p != nullptr) {
        ret = (int)os_free(*p);
        if (ret != 0) {
            ISP_LOG_FAILED_AT(DF_TAG, "dataflow_destroy", text);
        }
        *p = nullptr;
    }
    return ret;
}

// The parts go before the object, since they are reached through it. With no object there is
// nothing to do and the answer is 0.
int dataflow_destroy(void)
{
    int ret = 0;
    if (g_df != nullptr) {
        ret = df_free_logged(&g_df->p_mp, "os_free(g_df->p_mp)");
        ret = df_free_logged(&g_df->p_priv, "os_free(g_df->p_priv)");
        ret = df_free_logged(&g_df->p_algo, "os_free(g_df->p_algo)");
        // A local copy lets g_df become null before the memory is given back.
        void *obj = g_df;
        g_df = nullptr;
        ret = df_free_logged(&obj, "os_free(g_df)");
    }
    return ret;
}

// Needs the object from dataflow_create. Both pointers are stored as they are, so what they point
// to must stay valid as long as the object uses them; a null user is refused too.
int dataflow_register_callback(const dataflow_callback_t *cb, void *user)
{
    if (g_df == nullptr || cb == nullptr || user == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    g_df->p_cb = cb;
    g_df->user = user;
    return 0;
}

int dataflow_init_resource(void)
{
    df_priv_t *priv = df_priv();
    if (priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Frees both pipes whichever camera holds them, unlike dataflow_release_camera, which frees
    // those of one camera. This has already happened if a later step fails.
    priv->pipe_owner[0] = DF_NO_CAMERA;
    priv->pipe_owner[1] = DF_NO_CAMERA;
    if (priv->extend_cmd[DF_EXTCMD_CROP_REGION].inited == 1) {
        (void)extcmd_crop_region_deinit(&priv->extend_cmd[DF_EXTCMD_CROP_REGION]);
    }
    hw_modules_t *hw = get_hardware_modules();
    if (hw == nullptr || hw->sr_dev == nullptr) {
        ISP_LOGE(DF_TAG, "failed to deinit sr dev\n");
        return -1;
    }
    (void)df_sr_reset(hw->sr_dev);
    // The result of the reset is ignored; the deinit decides whether the call succeeds.
    if (df_sr_deinit(hw->sr_dev) != 0) {
        ISP_LOGE(DF_TAG, "failed to deinit sr dev\n");
        return -1;
    }
    return 0;
}

// The pipes are released before the algorithm manager. If ending the manager fails, its handle
// stays in the slot and the call can be repeated: the pipe loop then finds nothing to do. A camera
// without a manager gives 0.
int dataflow_release_camera(uint32_t cam_id)
{
    if (cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "camera id invalid!\n");
        return -1;
    }
    df_priv_t *priv = df_priv();
    dataflow_algo_t *algo = df_algo();
    if (priv == nullptr || algo == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    for (uint32_t pipe = 0; pipe < DF_PIPE_NUM; pipe++) {
        if (priv->pipe_owner[pipe] == cam_id) {
            priv->pipe_owner[pipe] = DF_NO_CAMERA;
        }
    }
    ISP_LOGD(DF_TAG, "algo_mgr_deinit!!\n");
    // Kept aside because algo_mgr_deinit gets the address of the slot and may change it, while the
    // loop below still needs the old handle to find its copies.
    algo_mgr_hd_t hd = algo->algo_mgr_hd[cam_id];
    if (hd != nullptr) {
        int ret = algo_mgr_deinit(&algo->algo_mgr_hd[cam_id]);
        if (ret != 0) {
            ISP_LOG_FAILED(DF_TAG, "algo_mgr_deinit(&(p_algo->algo_mgr_hd[cam_id]))");
            return ret;
        }
        // The dual module's cameras share one manager (camera 2 holds slot
        // 0's): no slot may keep the handle of the manager just ended, or a
        // later acquisition takes the stale copy for a live manager.
        for (uint32_t c = 0; c < DF_CAM_NUM; c++) {
            if (algo->algo_mgr_hd[c] == hd) {
                algo->algo_mgr_hd[c] = nullptr;
            }
        }
    }
    return 0;
}

// ---- blobs ------------------------------------------------------------------------------------------
dataflow_blob_t *dataflow_get_blob_slot(uint32_t counter, uint32_t cam_id, uint32_t offline)
{
    // Counter 7 gives online slot 7 % 6 = 1, or offline slot 6 + (7 & 3) = 9. The mask fits
    // exactly the four slots left after the online ones, so changing DF_BLOB_SLOTS or
    // DF_ONLINE_SLOTS means changing it too. The caller must have checked cam_id.
    uint32_t slot = offline != 0 ? DF_OFFLINE_FIRST + (counter & 3u) : counter % DF_ONLINE_SLOTS;
    return &g_cfg_blob[cam_id][slot];
}

// The next online request starts again at slot 0 and the next offline one at slot 6. The slots are
// not touched: one that still holds blocks makes the next build refuse.
void dataflow_reset_blob_counters(uint32_t cam_id)
{
    if (cam_id < DF_CAM_NUM) {
        s_online_cnt[cam_id] = 0;
        s_offline_cnt[cam_id] = 0;
        s_seq_num[cam_id] = 0;
    }
}

// Gives back what a build that stopped half way took, so the slot is free again.
static void df_blob_undo_build(dataflow_blob_t *blob)
{
    // Block and table pointer are cleared together, as the table lies inside the block, and a null
    // block pointer is what marks the slot as free. The metadata block needs no step here: it is
    // the last one taken, so when that fails there is none to give back.
    if (blob->p_cfg_block != nullptr) {
        mem_pool_put(blob->p_cfg_block);
        blob->p_cfg_block = nullptr;
        blob->p_cfg_tab = nullptr;
    }
    if (blob->p_update_block != nullptr) {
        mem_pool_put(blob->p_update_block);
        blob->p_update_block = nullptr;
        blob->p_update_tab = nullptr;
    }
}

// Returns null on bad input, a busy slot or an empty pool. In those cases the counters have not
// moved, so the next request of the same kind tries the same slot again.
dataflow_blob_t *dataflow_build_blob(const isp_msg_t *req, uint32_t right_half, uint32_t cam_id, uint32_t instance)
{
    if (req == nullptr || cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "input param invalid!\n");
        return nullptr;
    }
    df_priv_t *priv = df_priv();
    dataflow_mp_t *mp = df_mp();
    if (priv == nullptr || mp == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return nullptr;
    }
    const req_request_t *body = &req->u.req_request;
    // A raw input buffer makes the request offline, which selects both the counter and the range
    // of slots.
    uint32_t offline = body->buffers[BI_RAW_YUV] != 0 ? 1u : 0u;
    dataflow_blob_t *blob =
        dataflow_get_blob_slot(offline != 0 ? s_offline_cnt[cam_id] : s_online_cnt[cam_id], cam_id, offline);

    // A slot still held by an unanswered request is never built over: the
    // request is refused and the one in flight keeps its blocks.
    bool busy = false;
    // The three checks run to the end before the refusal, so the log names each block still held.
    if (blob->p_cfg_block != nullptr) {
        ISP_LOGE(DF_TAG, "[%s]: ASSERT Failed.\n", "NULL == p_blob->p_cfg_block");
        busy = true;
    }
    if (blob->p_update_block != nullptr) {
        ISP_LOGE(DF_TAG, "[%s]: ASSERT Failed.\n", "NULL == p_blob->p_update_block");
        busy = true;
    }
    if (blob->p_buffer_block != nullptr) {
        ISP_LOGE(DF_TAG, "[%s]: ASSERT Failed.\n", "NULL == p_blob->p_buffer_block");
        busy = true;
    }
    if (busy) {
        return nullptr;
    }

    // Copied into the blob, so a later change of g_flag affects new requests and not this one.
    blob->vstab_enable = g_flag[DF_FLAG_DIS];
    blob->fd_enable = g_flag[DF_FLAG_FD];
    blob->fbcdyuv_size = 0;
    blob->dis_once = 0;
    // A one-shot: the mark moves from the private state to this blob, and the following requests
    // do not see it.
    if (priv->dis_once != 0) {
        priv->dis_once = 0;
        blob->dis_once = 1;
    }

    blob->p_cfg_block = mem_pool_get(mp->cfg_tab);
    if (blob->p_cfg_block == nullptr) {
        ISP_LOGE(DF_TAG, "fail to alloc cfg tab!\n");
        return nullptr;
    }
    blob->p_cfg_tab = (cfg_tab_t *)blob->p_cfg_block->addr;

    blob->p_update_block = mem_pool_get(mp->update_tab);
    if (blob->p_update_block == nullptr) {
        ISP_LOGE(DF_TAG, "fail to alloc update tab!\n");
        df_blob_undo_build(blob);
        return nullptr;
    }
    blob->p_update_tab = (update_tab_t *)blob->p_update_block->addr;

    // Cleared over the size of the whole block, so no setting from an earlier use of it reaches
    // this frame.
    memset(blob->p_cfg_tab, 0, blob->p_cfg_block->size);
    (void)clear_config_table_dataflow(blob->p_cfg_tab);
    ISP_LOGD(DF_TAG, "get a new blob = 0x%p, blob_frame_num = %d, config table = 0x%p\n", (void *)blob,
             (int)blob->frame_num, (void *)blob->p_cfg_tab);

    blob->p_metadata_block = mem_pool_get(mp->metadata);
    if (blob->p_metadata_block == nullptr) {
        ISP_LOGE(DF_TAG, "fail to alloc metadata_buffer_block!\n");
        df_blob_undo_build(blob);
        return nullptr;
    }
    blob->p_metadata_addr = blob->p_metadata_block->addr;

    // The blob keeps its own copy of the message and does not depend on the caller's req
    // afterwards.
    memcpy(&blob->req, req, sizeof(isp_msg_t));
    blob->stat_held = 0;
    blob->frame_num = body->frame_num;
    // Takes the number before it advances. With the counter at 5, a request without preview or
    // video gets 5 and leaves it there; the next preview request also gets 5, and the one after it
    // 6.
    blob->seq_num = s_seq_num[cam_id];
    blob->raw_invalid = body->buffers[BO_RAW_ZSL] == 0 ? 1u : 0u;

    // Reached once nothing can fail any more, so a slot is passed over only when a blob was really
    // built in it.
    if (offline != 0) {
        s_offline_cnt[cam_id]++;
    } else {
        s_online_cnt[cam_id]++;
        if (body->buffers[BO_YUV_VID] != 0 || body->buffers[BO_YUV_PRE] != 0) {
            s_seq_num[cam_id]++;
        }
    }

    blob->instance = instance;
    ISP_LOGD(DF_TAG, "cam_id: %d, instance: %d\n", (int)cam_id, (int)instance);
    blob->right_half = right_half;
    // Slots are reused without a full clear, so these fields would otherwise carry values of the
    // slot's previous frame. A status of 0 equals DF_STATUS_DONE, so it does not by itself show
    // that the frame has finished.
    blob->reserved_build = 0;
    blob->prepared = 0;
    blob->sz_crop = 0;
    blob->tnr_port = 0;
    blob->reprepare = 0;
    blob->prev_be_work_size = {0, 0};
    blob->buf_cfg_word = 0;
    blob->status = 0;
    memset(blob->segment, 0, sizeof(blob->segment));
    return blob;
}

// ---- accessors ----------------------------------------------------------------------------------------
uint32_t dataflow_is_dzoom(void)
{
    df_priv_t *priv = df_priv();
    return priv != nullptr ? priv->dzoom : 0;
}

uint32_t dataflow_is_nonzsl(void)
{
    df_priv_t *priv = df_priv();
    // Only is_zsl equal to 1 counts as ZSL; any other value, or no private state at all, answers
    // 1.
    return priv != nullptr && priv->is_zsl == 1 ? 0u : 1u;
}

// The whole part of v toward minus infinity. From 2^52 on every double is
// whole; below, adding and taking away 2^52 rounds v to a whole number, one
// too high at most. By hand, so the C library's floor stays out of the image.
static double df_floor(double v)
{
    const double two52 = 4503599627370496.0;
    // Written as a negated range test because every comparison with NaN is false, which sends NaN
    // into this branch too.
    if (!(v > -two52 && v < two52)) {
        return v;   // whole already, or NaN
    }
    // Adding with the sign of v keeps the sum at 2^52 or beyond, where doubles are 1 apart. For
    // 2.7, t is 3, above v, so the result is 2; for -2.3, t is -2 and the result -3. Compiler
    // options that reorder floating-point sums would cancel the two steps and break this.
    const double t = v >= 0.0 ? (v + two52) - two52 : (v - two52) + two52;
    return t > v ? t - 1.0 : t;
}

// 2.5 gives floor(3.0) = 3, and -2.5 gives -floor(3.0) = -3. Zero takes the second branch and
// comes out as -0.0, which compares equal to 0; NaN takes it too and stays NaN.
extern "C" double round(double x) noexcept
{
    // ceil(x - 0.5) is -floor(0.5 - x).
    return x > 0.0 ? df_floor(x + 0.5) : -df_floor(0.5 - x);
}

// A camera out of range gives 1, a null pointer or absent private state -1; out is left untouched
// in both cases.
int dataflow_get_common_info(uint32_t cam_id, df_common_info_t *out)
{
    if (cam_id >= DF_CAM_NUM) {
        return 1;
    }
    df_priv_t *priv = df_priv();
    if (priv == nullptr || out == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Name and mode word are cleared first, so they are defined even where df_sensor_common_info
    // writes nothing.
    memset(out->sensor_name, 0, sizeof(out->sensor_name));
    out->mode_word = 0;
    df_sensor_common_info(cam_id, out->sensor_name, sizeof(out->sensor_name), &out->mode_word);
    const df_sensor_info_t *si = &priv->sensor_info[cam_id];
    out->pix_bits = si->pix_bits;
    out->bayer_pattern = priv->bayer_pattern;
    out->width = si->width;
    out->height = si->height;
    out->width2 = si->width;
    out->height2 = si->height;
    out->prev_be_work_width = priv->size_info[cam_id].prev_be_work_size.width;
    out->prev_be_work_height = priv->size_info[cam_id].prev_be_work_size.height;
    return 0;
}

// There is one record for all cameras: the latest call replaces the address whatever cam_id says.
// It lies outside the dataflow object, so dataflow_destroy does not clear it.
int dataflow_set_calibration_data(uint32_t cam_id, uint32_t calib_addr)
{
    (void)cam_id;
    g_df_calib.valid = 1;
    g_df_calib.addr = calib_addr;
    ISP_LOGD(DF_TAG, "dynamic_cal:calib_addr = 0x%x\n", calib_addr);
    return 0;
}

int dataflow_set_fd_result(uint32_t fd_cnt, uint32_t camera_id, const uint8_t *result)
{
    (void)fd_cnt;
    (void)camera_id;
    (void)result;
    return 0;
}

// Can be called repeatedly: once both blocks are held it returns 0 without touching the pool.
int dataflow_get_tnr_intern_buf(void)
{
    df_priv_t *priv = df_priv();
    dataflow_mp_t *mp = df_mp();
    if (priv == nullptr || mp == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    if (priv->tnr_buf[0] != nullptr && priv->tnr_buf[1] != nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < 2; i++) {
        if (priv->tnr_buf[i] == nullptr) {
            priv->tnr_buf[i] = mem_pool_get(mp->internal);
            // A block obtained earlier stays in tnr_buf, so a later call asks the pool just for
            // the one still missing.
            if (priv->tnr_buf[i] == nullptr) {
                ISP_LOGE(DF_TAG, "fail to alloc internal buffer!\n");
                return -1;
            }
        }
    }
    ISP_LOGD(DF_TAG, "dataflow_get_tnr_intern_buf, block 0 = %p, block 1 = %p\n", (void *)priv->tnr_buf[0],
             (void *)priv->tnr_buf[1]);
    return 0;
}
