/*
 * Works out which interrupt event bits belong to a request's start and end of frame.
 * set_df_irq_mask picks a table row from the dataflow type and the camera's pipe and ORs the words
 * of the buffers the request carries, separately for front end and back end. set_dynamic_irq_mask
 * adds the end bits of further DMA channels; it has to run second, because the first one starts by
 * clearing the masks. Two small lookups turn a camera id into its pipe or instance.
 */
#include "dataflow/df_irq_mask.h"

#include "msg/msg_manager.h"
#include "platform/isp_log.h"

#define DF_TAG "dataflow"

// Words 0-9: front end, 10-19: back end, each in usage order.
static const uint32_t s1_sof_mask_cfg[DF_MASK_WORDS] = {
    0, 0, 0x1001, 0x1001, 0x10, 0, 0x10, 0, 0, 0,
    0, 0x200000, 0x80000000, 0x2000000, 0x200000, 0, 0, 0, 0, 0,
};
static const uint32_t s1_eof_mask_cfg[DF_MASK_WORDS] = {
    0, 0, 0x12002, 0x12002, 0x20, 0, 0x20, 0, 0, 0,
    0, 0x100000, 0x44000000, 0x5000000, 0x8100000, 0, 0, 0, 0, 0,
};
// Each front-end word here is the OR of the words of the two d1 start tables below: 0x1001 |
// 0x4004 = 0x5005.
static const uint32_t m1_sof_mask_cfg[DF_MASK_WORDS] = {
    0, 0, 0x5005, 0x5005, 0x50, 0, 0x50, 0, 0, 0,
    0, 0x200000, 0x80000000, 0x2000000, 0x200000, 0, 0, 0, 0, 0,
};
static const uint32_t m1_eof_mask_cfg[DF_MASK_WORDS] = {
    0, 0, 0x3a00a, 0x3a00a, 0xa0, 0, 0xa0, 0, 0, 0,
    0, 0x100000, 0x44000000, 0x5000000, 0x8100000, 0, 0, 0, 0, 0,
};
static const uint32_t d1_sof_mask_cfg[DF_MASK_WORDS] = {
    0, 0, 0x1001, 0x1001, 0x10, 0, 0x10, 0, 0, 0,
    0, 0, 0x80000000, 0x800000, 0x800000, 0, 0, 0, 0, 0,
};
static const uint32_t d1_eof_mask_cfg[DF_MASK_WORDS] = {
    0, 0, 0x12002, 0x12002, 0x20, 0, 0x10020, 0, 0, 0,
    0, 0, 0x40000000, 0x4400000, 0x4400000, 0, 0, 0, 0, 0,
};
static const uint32_t d1_sof_mask_cfg_2[DF_MASK_WORDS] = {
    0, 0, 0x4004, 0x4004, 0x40, 0, 0x40, 0, 0, 0,
    0, 0, 0x2000000, 0x200000, 0x200000, 0, 0, 0, 0, 0,
};
static const uint32_t d1_eof_mask_cfg_2[DF_MASK_WORDS] = {
    0, 0, 0x28008, 0x28008, 0x80, 0, 0x20080, 0, 0, 0,
    0, 0, 0x1000000, 0x8100000, 0x8100000, 0, 0, 0, 0, 0,
};

// These empty tables differ from a nullptr row: set_df_irq_mask succeeds with them and leaves the
// masks 0, while a nullptr row makes it fail.
static const uint32_t m2_sof_mask_cfg[DF_MASK_WORDS] = {};
static const uint32_t m2_eof_mask_cfg[DF_MASK_WORDS] = {};
static const uint32_t m3_sof_mask_cfg[DF_MASK_WORDS] = {};
static const uint32_t m3_eof_mask_cfg[DF_MASK_WORDS] = {};
static const uint32_t d2_sof_mask_cfg[DF_MASK_WORDS] = {};
static const uint32_t d2_eof_mask_cfg[DF_MASK_WORDS] = {};
static const uint32_t d3_sof_mask_cfg[DF_MASK_WORDS] = {};
static const uint32_t d3_eof_mask_cfg[DF_MASK_WORDS] = {};
static const uint32_t d2_sof_mask_cfg_2[DF_MASK_WORDS] = {};
static const uint32_t d2_eof_mask_cfg_2[DF_MASK_WORDS] = {};
static const uint32_t d3_sof_mask_cfg_2[DF_MASK_WORDS] = {};
static const uint32_t d3_eof_mask_cfg_2[DF_MASK_WORDS] = {};

// The rows of pipe 1 follow all rows of pipe 0: the d1 table sits at row 6 and its second-pipe
// table at row 6 + 11 = 17. The end-of-frame array must keep the same layout, as one row number
// indexes both.
const uint32_t *const df_sof_mask_cfg[DF_TYPE_ROWS] = {
    s1_sof_mask_cfg, s1_sof_mask_cfg, s1_sof_mask_cfg, m1_sof_mask_cfg, m2_sof_mask_cfg, m3_sof_mask_cfg,
    d1_sof_mask_cfg, d2_sof_mask_cfg, d3_sof_mask_cfg, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    d1_sof_mask_cfg_2, d2_sof_mask_cfg_2, d3_sof_mask_cfg_2, nullptr, nullptr,
};
const uint32_t *const df_eof_mask_cfg[DF_TYPE_ROWS] = {
    s1_eof_mask_cfg, s1_eof_mask_cfg, s1_eof_mask_cfg, m1_eof_mask_cfg, m2_eof_mask_cfg, m3_eof_mask_cfg,
    d1_eof_mask_cfg, d2_eof_mask_cfg, d3_eof_mask_cfg, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    d1_eof_mask_cfg_2, d2_eof_mask_cfg_2, d3_eof_mask_cfg_2, nullptr, nullptr,
};

// A camera that owns no pipe gives -1 without a log line and leaves the output untouched; the
// callers log it.
int cam_id_to_pipeline(uint32_t cam_id, const df_priv_t *priv, uint32_t *pipe)
{
    if (priv == nullptr || pipe == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    for (uint32_t p = 0; p < DF_PIPE_NUM; p++) {
        if (priv->pipe_owner[p] == cam_id) {
            *pipe = p;
            return 0;
        }
    }
    return -1;
}

// The match comes from the global g_cam_inst; priv is only checked for null.
int cam_id_to_instance(uint32_t cam_id, const df_priv_t *priv, uint32_t *instance)
{
    if (priv == nullptr || instance == nullptr) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    for (uint32_t i = 0; i < 2; i++) {
        if (g_cam_inst[i] == cam_id) {
            *instance = i;
            return 0;
        }
    }
    return -1;
}

int set_df_irq_mask(uint32_t type, const req_request_t *req, df_segment_t *seg)
{
    df_priv_t *priv = df_priv();
    uint32_t pipe = 0;
    int ret = cam_id_to_pipeline(req->cam_id, priv, &pipe);
    if (ret != 0) {
        ISP_LOG_FAILED(DF_TAG, "cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)");
        return ret;
    }
    // The second pipe of the single-camera, stripe and pass-through types
    // has no tables: with three cameras acquired a camera can end up there.
    uint32_t row = type + DF_MAX * pipe;
    if (type >= DF_MAX || df_sof_mask_cfg[row] == nullptr || df_eof_mask_cfg[row] == nullptr) {
        ISP_LOGE(DF_TAG, "no irq mask for %s pipe %u\n", type < DF_MAX ? dataflow_name[type] : "?", pipe);
        return -1;
    }
    const uint32_t *sof = df_sof_mask_cfg[row];
    const uint32_t *eof = df_eof_mask_cfg[row];
    for (uint32_t s = 0; s < 2; s++) {
        seg[s].sof_mask = 0;
        seg[s].eof_mask = 0;
    }
    // A buffer entry of 0 means the usage is absent. With the s1 tables and usages 2 and 4
    // present, the front-end end mask is 0x12002 | 0x20 = 0x12022 and the back-end one 0x44000000
    // | 0x8100000 = 0x4c100000.
    for (uint32_t u = 0; u < BUF_USAGE_MAX; u++) {
        if (req->buffers[u] == 0) {
            continue;
        }
        seg[0].sof_mask |= sof[u];
        seg[0].eof_mask |= eof[u];
        seg[1].sof_mask |= sof[BUF_USAGE_MAX + u];
        seg[1].eof_mask |= eof[BUF_USAGE_MAX + u];
    }
    return 0;
}

static void or_channel_event(df_segment_t *seg0, uint32_t data_type)
{
    int ev = find_irq_event_by_datatype(data_type);
    // -1 stands for no event; ORed in unchecked, it would set all 32 bits.
    if (ev != -1) {
        seg0->eof_mask |= (uint32_t)ev;
    }
}

void set_dynamic_irq_mask(const req_request_t *req, df_segment_t *seg0)
{
    df_priv_t *priv = df_priv();
    if (priv == nullptr || req == nullptr || seg0 == nullptr || req->cam_id >= DF_CAM_NUM) {
        ISP_LOGE(DF_TAG, "[%s] NULL parameters!\n", __func__);
        return;
    }
    // The color bar switches the PDAF channel's end bit off even when PDAF is enabled for the
    // camera.
    if (priv->pdaf_enable[req->cam_id] != 0 && color_bar_flag == 0) {
        or_channel_event(seg0, DMA_DATA_TYPE_PDAF);
    }
    // Only camera 0 under DF_D1 adds these two channels, and only for a request that carries the
    // BO_DEP_D2 buffer.
    if (priv->type == DF_D1 && req->buffers[BO_DEP_D2] != 0 && req->cam_id == 0) {
        or_channel_event(seg0, DMA_DATA_TYPE_METADATA);
        or_channel_event(seg0, DMA_DATA_TYPE_DEPTH);
    }
}
