// Small helpers the modules share: instance queries, pipe starts and the
// two conversions.
#include "algo/algo_log.h"
#include "algo/algo_mgr.h"
#include "algo/algo_sat.h"

uint32_t GET_INST_COUNT(const algo_inst_ctx_t *inst)
{
    uint32_t n = 0;
    for (uint32_t i = 0; inst != nullptr && i < ALGO_INST_NUM; i++) {
        n += inst[i].sensor != nullptr && inst[i].active == 1 ? 1 : 0;
    }
    return n;
}

int32_t GET_MAIN_ID(const algo_inst_ctx_t *inst)
{
    if (inst == nullptr || inst->sensor == nullptr || inst->active != 1) {
        return -1;
    }
    return (int32_t)inst->cam_id;
}

uint32_t algo_get_fe_sof_time(algo_handle_t *p_self)
{
    // A handle the manager has not taken yet has no block to read from.
    if (p_self == nullptr || p_self->mgr_hd == nullptr) {
        ALGO_LOGE("invalid parameter p_self=%p\n", (void *)p_self);
        return 0;
    }
    return p_self->mgr_hd->pt_all[0].tbl_ae[ALGO_PT_AE_FE_SOF_TIME];
}

uint32_t algo_get_fe_pipe_start(uint32_t pipe_selection)
{
    return (pipe_selection & 0x2u) != 0 && (pipe_selection & 0x1u) == 0 ? 1 : 0;
}

uint32_t algo_get_be_pipe_start(uint32_t pipe_selection)
{
    return (pipe_selection & 0x8u) != 0 && (pipe_selection & 0x4u) == 0 ? 1 : 0;
}

// Single precision on purpose: the adapters' metering regions were tuned
// with these roundings.
static int32_t map_axis(int32_t v, int32_t raw, int32_t max_raw, float scale)
{
    int32_t off = (int32_t)(((float)max_raw - (float)raw / scale) * 0.5f);
    // The point comes from the application processor: v - off in 64 bits, and
    // a scaled value past 32 bits held at the word's ends before the edges
    // (converting it as it is would be undefined).
    int32_t m = algo_sat_i32(scale * (float)((int64_t)v - off));
    if (m < 0) {
        m = 0;
    }
    return m < raw ? m : raw - 1;
}

void algo_convert_maxraw_to_raw(int32_t *x, int32_t *y, int32_t raw_width, int32_t raw_height,
                                int32_t max_raw_width, int32_t max_raw_height)
{
    if (raw_width <= 0 || raw_height <= 0 || max_raw_width <= 0 || max_raw_height <= 0) {
        ALGO_LOGE("%s, err: raw_width %d, raw_height %d, max_raw_width %d, max_raw_height %d\n", __func__,
                  (int)raw_width, (int)raw_height, (int)max_raw_width, (int)max_raw_height);
        return;
    }
    // No point to map: nothing to read or write.
    if (x == nullptr || y == nullptr) {
        ALGO_LOGE("invalid ptr\n");
        return;
    }
    ALGO_LOGD("%s enter, x=%d, y=%d\n", __func__, (int)*x, (int)*y);
    float sx = (float)raw_width / (float)max_raw_width;
    float sy = (float)raw_height / (float)max_raw_height;
    float scale = sx > sy ? sx : sy;
    *x = map_axis(*x, raw_width, max_raw_width, scale);
    *y = map_axis(*y, raw_height, max_raw_height, scale);
    ALGO_LOGD("%s exit, x=%d, y=%d\n", __func__, (int)*x, (int)*y);
}

void algo_convert_ae_table(uint32_t *out, const uint32_t *in, uint32_t cam)
{
    // Per-camera words come in pairs: main camera, second camera.
    static const uint8_t per_cam[] = {12, 14, 16, 18, 20, 22, 24, 26, 32, 34};
    // No record to read or write; a camera index whose last word (34 + cam)
    // lies past the AE record would be read outside it.
    if (in == nullptr || out == nullptr || cam >= ALGO_PT_AE_WORDS - per_cam[sizeof(per_cam) - 1]) {
        ALGO_LOGE("invalid ptr\n");
        return;
    }
    out[0] = in[0];
    out[1] = in[2];
    out[2] = in[3];
    for (uint32_t k = 0; k < sizeof(per_cam); k++) {
        out[3 + k] = in[per_cam[k] + cam];
    }
    for (uint32_t k = 0; k < 6; k++) {
        out[13 + k] = in[36 + k];
    }
}
