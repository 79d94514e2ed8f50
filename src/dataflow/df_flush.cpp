#include <cstring>

#include "dataflow/df_frame.h"
#include "dataflow/df_irq_mask.h"
#include "msg/hw_modules.h"
#include "platform/isp_log.h"
#include "sensor/cis_dev.h"

#define DF_TAG "dataflow"

// Flushes of a camera that arrive while one is pending, kept to be answered
// right after it, in their order of arrival.
#define DF_FLUSH_KEPT_MAX 4u
static isp_msg_t s_flush_kept[DF_CAM_NUM][DF_FLUSH_KEPT_MAX];
static uint32_t s_flush_kept_num[DF_CAM_NUM];

uint32_t dataflow_pipeline_idle(uint32_t type, uint32_t pipe)
{
    if (type == DF_D1 || type == DF_T3) {
        return df_fe_state(pipe) == DF_UNIT_IDLE && df_be_state(pipe) == DF_UNIT_IDLE ? 1u : 0u;
    }
    return df_fe_state(0) == DF_UNIT_IDLE && df_fe_state(1) == DF_UNIT_IDLE && df_be_state(0) == DF_UNIT_IDLE
               ? 1u
               : 0u;
}

// One sensor call of the restart; the first failure ends the sequence.
struct df_restart_step {
    uint32_t secondary;   // 1: the secondary sensor, 0: the camera's (or the primary)
    uint32_t op;          // 0 stream off, 1 interval, 2 exposure, 3 stream on
    const char *text;
};

static const df_restart_step s_dual_restart[] = {
    {1, 0, "cis_dev_call(cis_dev_sec, stream_on_off, OFF)"},
    {0, 0, "cis_dev_call(cis_dev_prim, stream_on_off, OFF)"},
    {1, 1, "cis_dev_call(cis_dev_sec, set_frame_interval, min_frame_interval,1)"},
    {1, 2, "cis_dev_call(cis_dev_sec, set_expo_iso, DEFAULT_SENSOR_USEC, DEFAULT_SENSOR_GAIN, 1)"},
    {0, 1, "cis_dev_call(cis_dev_prim, set_frame_interval, min_frame_interval, 1)"},
    {0, 2, "cis_dev_call(cis_dev_prim, set_expo_iso, DEFAULT_SENSOR_USEC, DEFAULT_SENSOR_GAIN, 1)"},
    {1, 3, "cis_dev_call(cis_dev_sec, stream_on_off, ON)"},
    {0, 3, "cis_dev_call(cis_dev_prim, stream_on_off, ON)"},
};
static const df_restart_step s_single_restart[] = {
    {0, 0, "cis_dev_call(sr_dev, stream_on_off, OFF)"},
    {0, 1, "cis_dev_call(sr_dev, set_frame_interval, min_frame_interval,1)"},
    {0, 2, "cis_dev_call(sr_dev, set_expo_iso, DEFAULT_SENSOR_USEC, DEFAULT_SENSOR_GAIN, 1)"},
    {0, 3, "cis_dev_call(sr_dev, stream_on_off, ON)"},
};

#define DF_SENSOR_MISSING (-19)
#define DF_STREAM_OFF 0u
#define DF_STREAM_ON 1u

static int restart_call(cis_dev_t *cis, uint32_t op, uint32_t min_interval)
{
    if (cis == nullptr) {
        return DF_SENSOR_MISSING;
    }
    switch (op) {
    case 0:
        return cis_dev_call(cis, stream_on_off, DF_STREAM_OFF);
    case 1:
        return cis_dev_call(cis, set_frame_interval, min_interval, 1);
    case 2:
        return cis_dev_call(cis, set_expo_iso, DEFAULT_SENSOR_USEC, DEFAULT_SENSOR_GAIN, 1);
    default:
        return cis_dev_call(cis, stream_on_off, DF_STREAM_ON);
    }
}

// Restarts a sensor caught in a long vertical blanking with its shortest
// frame interval, so the end of frame that completes the flush comes soon.
static int flush_restart_sensor(df_priv_t *priv, uint32_t cam)
{
    hw_modules_t *hw = get_hardware_modules();
    cis_dev_t *cis = hw != nullptr ? hw->sensor_dev[cam] : nullptr;
    uint32_t vblank = 0, min_interval = 0;
    int ret = cis == nullptr ? DF_SENSOR_MISSING : cis_dev_call(cis, get_frame_vblank, &vblank);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, "dataflow_set_flush_type", "cis_dev_call(sr_dev, get_frame_vblank, &vblank_time)");
        return ret;
    }
    ret = cis_dev_call(cis, get_min_frame_interval, &min_interval);
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DF_TAG, "dataflow_set_flush_type", "cis_dev_call(sr_dev, get_min_frame_interval, &min_frame_interval)");
        return ret;
    }
    // Signed 64-bit: with less than the margin of blanking the window is
    // empty instead of wrapping round to most of the counter's range.
    int64_t now = os_get_ms();
    int64_t last = priv->last_fe_eof_ms > priv->usecase_start_ms ? priv->last_fe_eof_ms : priv->usecase_start_ms;
    int64_t end = last + (int64_t)(vblank / 1000u) - DF_FLUSH_MARGIN_MS;
    if (vblank <= DF_FLUSH_VBLANK_MIN_US || priv->fe_busy != 0 || !(last < now && now < end)) {
        return 0;
    }
    bool dual = priv->type == DF_D1 || priv->type == DF_T3;
    const df_restart_step *steps = dual ? s_dual_restart : s_single_restart;
    uint32_t n = dual ? sizeof(s_dual_restart) / sizeof(s_dual_restart[0])
                      : sizeof(s_single_restart) / sizeof(s_single_restart[0]);
    for (uint32_t i = 0; i < n; i++) {
        cis_dev_t *dev = dual ? hw->sensor_dev[steps[i].secondary != 0 ? 2 : 0] : cis;
        ret = restart_call(dev, steps[i].op, min_interval);
        if (ret != 0) {
            ISP_LOG_FAILED_AT(DF_TAG, "dataflow_set_flush_type", steps[i].text);
            return ret;
        }
    }
    return 0;
}

int dataflow_set_flush_type(uint32_t type, isp_msg_t *msg, uint32_t cam_id)
{
    df_priv_t *priv = df_priv();
    if (msg == nullptr || priv == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    uint32_t pipe = 0;
    int ret = cam_id_to_pipeline(cam_id, priv, &pipe);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    const dataflow_callback_t *cb = g_df != nullptr ? g_df->p_cb : nullptr;
    if (dataflow_pipeline_idle(priv->type, pipe) != 0) {
        priv->raw_invalid[0] = 0;
        priv->raw_invalid[1] = 0;
        if (cb != nullptr && cb->on_flush_done != nullptr) {
            cb->on_flush_done(msg);
        }
        return 0;
    }
    // The id of a free pipe's owner (no camera) finds that pipe but has no
    // per-camera record: recording its flush would write outside them.
    if (cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // A flush already pending keeps its message; the new one is answered
    // right after it, once the requests queued ahead of both are answered.
    if (priv->flush_type[cam_id] != FLUSH_NONE && priv->flush_msg[cam_id] != nullptr) {
        ISP_LOGI(DF_TAG, "flush pending for cam_id %u, answered with it\n", cam_id);
        uint32_t &kept = s_flush_kept_num[cam_id];
        if (kept < DF_FLUSH_KEPT_MAX) {
            memcpy(&s_flush_kept[cam_id][kept], msg, sizeof(isp_msg_t));
            kept++;
        } else if (cb != nullptr && cb->on_flush_done != nullptr) {
            // No room to keep it: answered now rather than never.
            cb->on_flush_done(msg);
        }
        return 0;
    }
    priv->flush_type[cam_id] = type;
    memcpy(&priv->flush_msg_copy[cam_id], msg, sizeof(isp_msg_t));
    priv->flush_msg[cam_id] = &priv->flush_msg_copy[cam_id];
    return flush_restart_sensor(priv, cam_id);
}

void dataflow_flush_drop_second(uint32_t cam_id)
{
    if (cam_id < DF_CAM_NUM) {
        s_flush_kept_num[cam_id] = 0;
    }
}

static void move_to_flush_list(df_priv_t *priv, list_node *q)
{
    if (q == nullptr || q->next == nullptr) {
        return;
    }
    list_node *p = q->next;
    while (p != q) {
        list_node *nx = p->next;
        dataflow_blob_t *b = list_entry(p, dataflow_blob_t, node);
        if (b->right_half == 0) {
            list_del(p);
            list_add_tail(p, &priv->flush_list);
        }
        p = nx;
    }
}

// Answers every blob of the flush list with status 1, then the flush (for
// the flush completion `func`).
static void answer_flushed(df_priv_t *priv, uint32_t cam, const char *func)
{
    while (priv->flush_list.next != nullptr && !list_empty(&priv->flush_list)) {
        list_node *p = priv->flush_list.next;
        list_del(p);
        dataflow_answer_blob(list_entry(p, dataflow_blob_t, node), DF_STATUS_FLUSHED, func);
    }
    priv->raw_invalid[0] = 0;
    priv->raw_invalid[1] = 0;
    // A camera id past the per-camera records has no flush message to read.
    if (cam < DF_CAM_NUM) {
        isp_msg_t *flush = priv->flush_msg[cam];
        priv->flush_msg[cam] = nullptr;
        const dataflow_callback_t *cb = g_df != nullptr ? g_df->p_cb : nullptr;
        bool answer = cb != nullptr && cb->on_flush_done != nullptr;
        if (flush != nullptr && answer) {
            cb->on_flush_done(flush);
        }
        uint32_t kept = s_flush_kept_num[cam];
        s_flush_kept_num[cam] = 0;
        for (uint32_t i = 0; i < kept && answer; i++) {
            cb->on_flush_done(&s_flush_kept[cam][i]);
        }
    }
    dma_channel_release(cam);
}

int dataflow_try_flush(uint32_t cam_id)
{
    df_priv_t *priv = df_priv();
    ISP_LOGD(DF_TAG, "dataflow try flush\n");
    if (priv == nullptr || cam_id >= DF_CAM_NUM || priv->flush_type[cam_id] == FLUSH_NONE ||
        priv->go_issued != 0) {
        return 0;
    }
    list_node *queues[] = {&priv->be_work_list[0], &priv->be_ready_list[0], &priv->fe_work_list[1],
                           &priv->fe_ready_list[1], &priv->fe_work_list[0], &priv->fe_ready_list[0]};
    for (list_node *q : queues) {
        move_to_flush_list(priv, q);
    }
    priv->flush_type[cam_id] = FLUSH_NONE;
    df_set_fe_state(0, DF_UNIT_IDLE);
    df_set_fe_state(1, DF_UNIT_IDLE);
    df_set_be_state(0, DF_UNIT_IDLE);
    answer_flushed(priv, cam_id, __func__);
    return 1;
}

int dataflow_get_queue_for_flush(df_priv_t *priv, list_node **out, uint32_t pipe)
{
    if (priv == nullptr || out == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    for (uint32_t i = 0; i < 8; i++) {
        out[i] = nullptr;
    }
    // DF_D1 and DF_T3 index the queues by the pipe: one past the two would
    // name memory beyond them.
    uint32_t t = priv->type;
    if ((t == DF_D1 || t == DF_T3) && pipe >= DF_PIPE_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    switch (t) {
    case DF_S1:
    case DF_S2:
    case DF_S3:
    case DF_M1:
    case DF_M2:
    case DF_M3:
        pipe = 0;
        /* fall through */
    case DF_D1:
        out[0] = &priv->be_work_list[pipe];
        out[1] = &priv->be_ready_list[pipe];
        out[2] = &priv->fe_work_list[pipe];
        out[3] = &priv->fe_ready_list[pipe];
        break;
    case DF_T2:
        pipe = 0;
        /* fall through */
    case DF_T3:
        out[0] = &priv->be_work_list[pipe];
        out[1] = &priv->be_ready_list[pipe];
        break;
    default:
        break;
    }
    return 0;
}

uint32_t dataflow_try_flush_dual_camera(uint32_t cam_id)
{
    df_priv_t *priv = df_priv();
    ISP_LOGD(DF_TAG, "dataflow_try_flush_dual_camera\n");
    if (priv == nullptr) {
        return 0;
    }
    uint32_t pipe = 0;
    if (cam_id_to_pipeline(cam_id, priv, &pipe) != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        pipe = 0;
    }
    if (dataflow_pipeline_idle(priv->type, pipe) == 0) {
        return 0;
    }
    list_node *queues[8];
    (void)dataflow_get_queue_for_flush(priv, queues, pipe);
    for (list_node *q : queues) {
        move_to_flush_list(priv, q);
    }
    // A camera id past the per-camera records has no flush type to write.
    if (cam_id < DF_CAM_NUM) {
        priv->flush_type[cam_id] = FLUSH_NONE;
    }
    answer_flushed(priv, cam_id, __func__);
    return cam_id;
}
