// Black-level module (blc, id 8, front end): the fixed black level of the
// tuning data at prepare; in profession mode (command 69) a level that
// follows the AE gain, interpolated between two calibrated gain points.
#include <cstring>

#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/blc.h"

#define BLC_TAG "algo_blc"
#define BLC_CMD_PROFESSION_MODE 69u

namespace {

// The first ten words are the tuning data as it stands.
struct blc_priv_t {
    uint32_t profession_mode;
    uint32_t blc_value[4];
    int32_t blc_low;
    int32_t blc_high;
    int32_t gain_low;
    int32_t gain_high;
    uint32_t spare[2];
};
static_assert(offsetof(blc_priv_t, blc_value) == 4 && sizeof(blc_priv_t) - 4 == ALGO_TUNING_BLC_BYTES,
              "black-level tuning copy");

blc_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<blc_priv_t *>(handle->private_data) : nullptr;
}

void copy_tuning(blc_priv_t *p, const void *tuning)
{
    (void)block_copy_tuning(p->blc_value, tuning, ALGO_TUNING_BLC, ALGO_TUNING_BLC_BYTES);
}

int blc_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // No slot to fill, no record to read, or an instance past inst_map.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(BLC_TAG, "blc chromatix is NULL\n");
        return -1;
    }
    if (block_handle_acquire(handle, sizeof(blc_priv_t)) < 0) {
        return -1;
    }
    (*handle)->inst_map[instance] = inst;
    copy_tuning(priv_of(*handle), inst->chromatix);
    return 0;
}

int blc_deinit(algo_handle_t **handle)
{
    return block_handle_release(handle);
}

int blc_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
                uint32_t first_prepare)
{
    blc_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No private state or instance record: nothing to read the pipes from.
    if (priv == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(BLC_TAG, handle);
        return -1;
    }
    uint32_t pipes = block_fe_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_blc_mode(i, cfg_tbl, (int32_t)BLC_FIX_MODE);
        if (ret != 0) {
            ISP_LOG_FAILED(BLC_TAG, "cfg_tab_set_blc_mode(i, cfg_tbl, (unsigned int)BLC_FIX_MODE)");
            return ret;
        }
        ret = cfg_tab_set_blc_config(i, cfg_tbl, priv->blc_value);
        if (ret != 0) {
            ISP_LOG_FAILED(BLC_TAG, "cfg_tab_set_blc_config(i, cfg_tbl, &priv->blc_value)");
            return ret;
        }
    }
    return 0;
}

// Linear between the two gain points, the gain clamped to them. Two equal
// gain points have no slope between them: the low point's level holds.
// The tuning values are any 32-bit numbers: their differences take 33 bits
// and the product of two 64, so the step is taken as a magnitude, which the
// division truncates toward zero as a signed one would. The result lies
// between the two levels.
int32_t blc_interpolate(const blc_priv_t *p, int32_t gain)
{
    if (gain < p->gain_low) {
        gain = p->gain_low;
    }
    if (gain > p->gain_high) {
        gain = p->gain_high;
    }
    const int64_t span = (int64_t)p->gain_high - p->gain_low;
    const int64_t along = (int64_t)gain - p->gain_low;
    if (span == 0) {
        return p->blc_low;
    }
    // At the high point, or with the points the wrong way round (the gain
    // then ends on gain_high): the high level.
    if (along == span) {
        return p->blc_high;
    }
    // Here 0 <= along < span.
    const int64_t rise = (int64_t)p->blc_high - p->blc_low;
    const uint64_t step = (uint64_t)(rise < 0 ? -rise : rise) * (uint64_t)along / (uint64_t)span;
    return (int32_t)(rise < 0 ? p->blc_low - (int64_t)step : p->blc_low + (int64_t)step);
}

int blc_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                 uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag)
{
    blc_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(BLC_TAG, handle);
        return -1;
    }
    if (priv->profession_mode == 0) {
        return 0;
    }
    // The gain is read from the instance's table: past the two, outside them.
    if (pt_all == nullptr || instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(BLC_TAG, pt_all);
        return -1;
    }
    int32_t gain = (int32_t)pt_all[instance].tbl_ae[ALGO_PT_AE_GAIN + instance];
    ISP_LOGI(BLC_TAG, "ae_gain_blc=%d,gain_low=%d,gain_high=%d,blc_low=%d,blc_high=%d\n", (int)gain,
             (int)priv->gain_low, (int)priv->gain_high, (int)priv->blc_low, (int)priv->blc_high);
    if (priv->gain_low == 0 || priv->gain_high == 0 || priv->blc_low == 0 || priv->blc_high == 0) {
        return 0;
    }
    int32_t blc = blc_interpolate(priv, gain);
    const algo_env_t *env = block_env(handle, instance, algo_flow);
    // No record, or a flow past its two environments: no pipes to read.
    if (env == nullptr) {
        BLOCK_BAD_PTR(BLC_TAG, env);
        return -1;
    }
    uint32_t pipes = block_fe_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        for (uint32_t c = 0; c < 4; c++) {
            priv->blc_value[c] = (uint32_t)blc;
        }
        int ret = cfg_tab_set_blc_config(i, block_table(cfg_tab, 0, CAMERA_STATE_PREVIEW), priv->blc_value);
        if (ret != 0) {
            ISP_LOG_FAILED(BLC_TAG, "cfg_tab_set_blc_config(i, cfg_tbl, &priv->blc_value)");
            return ret;
        }
    }
    return 0;
}

int blc_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int blc_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int blc_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int blc_update_md(algo_handle_t *, isp_metadata_t *, uint32_t *)
{
    return 0;
}

int blc_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning)
{
    blc_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(BLC_TAG, handle);
        return -1;
    }
    // No block to copy from.
    if (tuning == nullptr) {
        BLOCK_BAD_PTR(BLC_TAG, tuning);
        return -1;
    }
    copy_tuning(priv, tuning);
    return 0;
}

int set_profession_mode(blc_priv_t *priv, const void *params)
{
    priv->profession_mode = *static_cast<const uint8_t *>(params) != 0 ? 1u : 0u;
    ISP_LOGI(BLC_TAG, "blc,set_profession_mode: %d\n", (int)priv->profession_mode);
    return 0;
}

int blc_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    blc_priv_t *priv = priv_of(handle);
    if (priv == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(BLC_TAG, priv == nullptr ? (const void *)handle : params);
        return -1;
    }
    if (cmd == BLC_CMD_PROFESSION_MODE && set_profession_mode(priv, params) != 0) {
        ISP_LOG_FAILED(BLC_TAG, "set_profession_mode(priv, params)");
    }
    return 0;
}

}  // namespace

const algo_ops_t algo_ops_blc = {
    .init = blc_init,
    .deinit = blc_deinit,
    .prepare = blc_prepare,
    .schedule = blc_schedule,
    .process_raw = blc_process_raw,
    .process_tag = blc_process_tag,
    .update_status = blc_update_status,
    .update_md = blc_update_md,
    .update_calibration = blc_update_calibration,
    .process_cmd = blc_process_cmd,
};
