/*
 * Queues crop rectangles for coming frames and records the super-zoom switch, then hands extended
 * commands to the camera's algorithm manager. dataflow_set_dfext copies a crop out of a message
 * and appends it through the operation table; get_data takes the oldest one into cur and returns
 * cur, so the last crop stays in force once the queue is empty. init has to run before set_data or
 * get_data, and deinit gives back whatever is still queued. The super-zoom state is one global
 * record shared by all cameras.
 */
#include "dataflow/df_extcmd.h"

#include <cstring>

#include "platform/isp_log.h"

#define DF_TAG "dataflow"

// A queued crop; the queue is the one list of its command's state.
struct crop_entry_t {
    crop_region_t crop;
    list_node node;
};
// Four crop words take 16 bytes and the list node the other 8, so the check holds only where
// pointers are 4 bytes wide.
static_assert(sizeof(crop_entry_t) == 24, "crop queue entry");

// Indexed by slot (DF_EXTCMD_CROP_REGION), not by the command number 23 that arrives in the
// message.
const df_extcmd_ops_t g_extcmd_ops[DF_EXTCMD_NUM] = {
    {
        .init = extcmd_crop_region_init,
        .deinit = extcmd_crop_region_deinit,
        .get_data = extcmd_crop_region_get_data,
        .set_data = extcmd_crop_region_set_data,
    },
};

sz_mgr_t g_sz_mgr;

// Expects a state that holds nothing, because cur and the list head are overwritten without a look
// at their old contents.
int extcmd_crop_region_init(df_extcmd_t *st)
{
    if (st == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    st->cur = (crop_region_t *)memory_alloc(sizeof(crop_region_t));
    if (st->cur == nullptr) {
        ISP_LOGE(DF_TAG, "extcmd_init fail!\n");
        return -1;
    }
    memset(st->cur, 0, sizeof(crop_region_t));
    st->inited = 1;
    list_init(&st->queue);
    st->has_data = 0;
    return 0;
}

// A second call finds inited 0 and cur NULL, so it frees nothing again.
int extcmd_crop_region_deinit(df_extcmd_t *st)
{
    if (st == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    st->has_data = 0;
    // The queue is walked only after an init; before that its head has no valid links to follow.
    if (st->inited == 1) {
        while (!list_empty(&st->queue)) {
            list_node *n = st->queue.next;
            list_del(n);
            memory_free(list_entry(n, crop_entry_t, node));
        }
    }
    if (st->cur != nullptr) {
        memory_free(st->cur);
        st->cur = nullptr;
    }
    st->inited = 0;
    return 0;
}

uint32_t extcmd_crop_region_pending(const df_extcmd_t *st)
{
    uint32_t n = 0;
    if (st != nullptr && st->inited == 1) {
        for (const list_node *p = st->queue.next; p != &st->queue; p = p->next) {
            n++;
        }
    }
    return n;
}

int extcmd_crop_region_set_data(df_extcmd_t *st, const crop_region_t *crop)
{
    if (st == nullptr || crop == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    if (st->inited == 0) {
        ISP_LOGE(DF_TAG, " ext_head is not inited!\n");
        return -1;
    }
    // Allocated before the state is touched, so a failed allocation leaves the queue and has_data
    // as they were.
    crop_entry_t *e = (crop_entry_t *)memory_alloc(sizeof(crop_entry_t));
    if (e == nullptr) {
        ISP_LOGE(DF_TAG, " malloc fail !\n");
        return -1;
    }
    st->has_data = 1;
    memcpy(&e->crop, crop, sizeof(crop_region_t));
    list_add_tail(&e->node, &st->queue);
    return 0;
}

// With crops A and B queued, successive calls return A, B, B, B and so on; has_data stays 1 after
// the queue has drained. Before the first set_data the call fails and out is not written.
int extcmd_crop_region_get_data(df_extcmd_t *st, crop_region_t *out)
{
    if (st == nullptr || out == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    if (st->inited == 0 || st->has_data == 0 || st->cur == nullptr) {
        return -1;
    }
    if (!list_empty(&st->queue)) {
        list_node *n = st->queue.next;
        crop_entry_t *e = list_entry(n, crop_entry_t, node);
        memcpy(st->cur, &e->crop, sizeof(crop_region_t));
        list_del(n);
        memory_free(e);
    }
    memcpy(out, st->cur, sizeof(crop_region_t));
    return 0;
}

int dataflow_set_dfext(uint32_t cmd_id, const isp_msg_t *msg)
{
    df_priv_t *priv = df_priv();
    if (msg == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // An unknown command is logged but answered 0, so the sender sees no failure.
    if (cmd_id != EXTCMD_CROP_REGION) {
        ISP_LOGE(DF_TAG, "unknown dataflow extcmd %d\n", (int)cmd_id);
        return 0;
    }
    crop_region_t crop;
    memcpy(&crop, msg->u.ext_req.paras, sizeof(crop));
    int ret = g_extcmd_ops[DF_EXTCMD_CROP_REGION].set_data(&priv->extend_cmd[DF_EXTCMD_CROP_REGION], &crop);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "g_extcmd_ops[cmd_id].set_data(&p_df_priv->extend_cmd[cmd_id],data)");
    }
    return ret;
}

static void superzoom_off_restore(df_priv_t *priv, uint32_t cam_id)
{
    priv->size_info[cam_id].capture_yuv.width = priv->stream_cfg[cam_id][BO_YUV_CAP].width;
    priv->size_info[cam_id].capture_yuv.height = priv->stream_cfg[cam_id][BO_YUV_CAP].height;
}

uint32_t dataflow_get_type(void)
{
    const df_priv_t *priv = df_priv();
    return priv != nullptr ? priv->type : (uint32_t)DF_MAX;
}

int dataflow_process_algo_extcmd(const ext_req_t *ext_req, void *ack_info)
{
    if (ext_req == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    df_priv_t *priv = df_priv();
    dataflow_algo_t *algo = df_algo();
    uint32_t cam_id = ext_req->cam_id;
    if (priv == nullptr || algo == nullptr || cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // Switching on needs parameter 1 to be 3; with another value the record stays as it is, yet
    // the command still reaches the algorithm manager below.
    if (ext_req->extend_cmd == EXTCMD_SUPERZOOM_ON && ext_req->paras[1] == SUPERZOOM_PARAM) {
        g_sz_mgr.mode = SUPERZOOM_MODE;
        memcpy(g_sz_mgr.paras, &ext_req->paras[2], sizeof(g_sz_mgr.paras));
        ISP_LOGI(DF_TAG, "MODE_SUPERZOOM x = %d y = %d w = %d h = %d\n", (int)g_sz_mgr.paras[0],
                 (int)g_sz_mgr.paras[1], (int)g_sz_mgr.paras[2], (int)g_sz_mgr.paras[3]);
    } else if (ext_req->extend_cmd == EXTCMD_SUPERZOOM_OFF) {
        g_sz_mgr.mode = 0;
        // In DF_D1 cameras 0 and 2 both get their configured capture size back, whichever of them
        // the command named.
        if (priv->type == DF_D1) {
            superzoom_off_restore(priv, 0);
            superzoom_off_restore(priv, 2);
        } else {
            superzoom_off_restore(priv, cam_id);
        }
    }
    // A camera without a manager is no error: the super-zoom record above has already taken
    // effect.
    if (algo->algo_mgr_hd[cam_id] == nullptr) {
        return 0;
    }
    ISP_LOGD(DF_TAG, "cam[%d] process extend_cmd = 0x%x\n", (int)cam_id, ext_req->extend_cmd);
    int ret = algo_mgr_process_extcmd(algo->algo_mgr_hd[cam_id], ext_req->extend_cmd, ext_req->paras, ack_info);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "algo_mgr_process_extcmd(p_algo->algo_mgr_hd[cam_id], ext_req->extend_cmd, "
                               "ext_req->paras, ack_info)");
    }
    return ret;
}

// Only the camera id steers the stop; the command number is just logged.
int dataflow_stop_cmd(const ext_req_t *req)
{
    dataflow_algo_t *algo = df_algo();
    if (req == nullptr || algo == nullptr || req->cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    if (algo->algo_mgr_hd[req->cam_id] == nullptr) {
        return 0;
    }
    ISP_LOGD(DF_TAG, "cam[%d] process extend_cmd = 0x%x\n", (int)req->cam_id, req->extend_cmd);
    int ret = algo_mgr_stop_cmd(algo->algo_mgr_hd[req->cam_id]);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "algo_mgr_stop_cmd(p_algo->algo_mgr_hd[cam_id])");
    }
    return ret;
}

bool is_superzoom_mode(void)
{
    return g_sz_mgr.mode == SUPERZOOM_MODE;
}
