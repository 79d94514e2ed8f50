// Stabilisation module: prepares the front end's stabilisation statistics
// block (window, segments, mode) for the preview of each camera from the
// stabilisation core's register records.
#include "algo/blocks/dis_adapter.h"

#include <cstring>

#include "algo/blocks/block_adapter.h"
#include "algo/core/dis_core.h"
#include "platform/plat_support.h"
#include "platform/share_para.h"
#include "rtos/krx_config.h"

// Carries stabilisation data both ways between the core and the front end. Preview prepare creates
// the instance's core context if needed, gives the core the presets and stripe geometry, and
// writes the register records into the configuration table; schedule later writes the same records
// again without running the core. In the other direction, dis_get_delta_val stores measured
// deltas, runs the core and turns its crop into two fractions that dis_get_ratio hands out.
// Contexts are kept per instance, but records, enable, deltas and fractions live in one private
// block shared by the handle's users. Prepare must therefore come first on both paths.
#define DIS_TAG "algo_dis"

namespace {

// The statistics window starts this far inside the core's window origin.
constexpr int32_t DIS_WIN_MARGIN = 20;
// Both presets are put into register record 0 on every preview prepare, before the core reads it.
constexpr float DIS_PRESET_CFG = 0.8f;
constexpr uint16_t DIS_PRESET_MARGIN_DIV = 10;
constexpr uint32_t DIS_DELTA_BYTES = 16;

// One block per handle: preparing a second camera overwrites the geometry and presets left by the
// first.
struct dis_priv_t {
    // Set through dis_set_enable. It goes into the table's config word and also decides whether
    // deltas are passed to the core.
    uint32_t enable;
    dis_reg_in_t reg_in[DIS_MAX_PIPES];
    dis_fw_inf_t fw_inf;
    dis_hw_out_t hw_out;
    dis_fw_out_t fw_out;
    // Horizontal fraction first, then vertical; both keep their last values until the core path
    // runs again.
    float ratio[2];
};
// dis_get_delta_val copies the stripes' deltas to byte offsets 0 and 16 of this structure, which
// stays in bounds only while it is exactly an array of 16-byte records.
static_assert(sizeof(dis_hw_out_t) == DIS_MAX_PIPES * DIS_DELTA_BYTES, "one delta record per stripe");

dis_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<dis_priv_t *>(handle->private_data) : nullptr;
}

// Geometry of the front-end stripes: stripe 0's own width, the stitched width.
void fill_fw_inf(dis_fw_inf_t *inf, const algo_stripe_t *s)
{
    // Clears what an earlier prepare left, so fields not set below are zero.
    memset(inf, 0, sizeof(*inf));
    const uint16_t q0 = s->overlap[2];
    // The overlap is taken off so that shared columns count once. With a width of 2000 and an
    // overlap of 64, stripe 0 owns 1936 columns, and stripe 1 starts at offset 1936 of the
    // stitched picture.
    const uint16_t own0 = (uint16_t)(s->width[0] - q0);
    inf->pipe_num = (uint8_t)s->stripe_num;
    inf->pipe_offset[0] = 0;
    inf->pipe_offset[1] = own0;
    inf->pipe0_width = (int16_t)own0;
    inf->out_width = (uint16_t)s->full_width;
    inf->out_height = (uint16_t)s->full_height;
}

int dis_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    if (handle == nullptr || inst == nullptr) {
        ISP_LOGE(DIS_TAG, "handle is NULL\n");
        return -1;
    }
    return block_handle_acquire(handle, sizeof(dis_priv_t)) < 0 ? -1 : 0;
}

// The core deinit gets the address of a local pointer, and whatever it leaves there is stored back
// into the slot, on failure as well.
int core_release(void **slot)
{
    dis_core_ctx_t *ctx = static_cast<dis_core_ctx_t *>(*slot);
    int ret = dis_core_deinit(&ctx);
    *slot = ctx;
    if (ret != 0) {
        ISP_LOG_FAILED_AT(DIS_TAG, "dis_deinit", "dis_core_deinit(&dis_hd->algo_context[i][j])");
    }
    return ret;
}

// Core contexts go first because they are reached through the handle. A context that fails to shut
// down is logged by core_release and does not stop the handle's release.
int dis_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    (void)block_core_deinit_all(*handle, core_release, 0);
    return block_handle_release(handle);
}

int dis_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
                uint32_t first_prepare)
{
    dis_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(DIS_TAG, handle);
        return -1;
    }
    // Other states succeed without touching the table or creating a context.
    if (state != CAMERA_STATE_PREVIEW) {
        return 0;
    }
    // An instance past the two has no context slot.
    if (instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(DIS_TAG, handle);
        return -1;
    }
    const uint32_t algo_flow = CAMERA_STATE_PREVIEW;
    const algo_env_t *env = block_env(handle, instance, algo_flow);
    // No record to take the stripes from.
    if (env == nullptr) {
        BLOCK_BAD_PTR(DIS_TAG, env);
        return -1;
    }
    // A context that cannot be made is only logged: the core's prepare refuses
    // the missing one below, and that failure is the one returned.
    if (handle->algo_context[instance][algo_flow] == nullptr) {
        dis_core_ctx_t *ctx = nullptr;
        if (dis_core_init(&ctx) != 0) {
            ISP_LOG_FAILED(DIS_TAG, "dis_core_init(&handle->algo_context[instance][algo_flow])");
        }
        handle->algo_context[instance][algo_flow] = ctx;
    }
    // Copied as raw bytes, so the float's bit pattern lands in `cfg` whatever type that field is
    // declared with; an assignment could convert the value instead.
    memcpy(&priv->reg_in[0].cfg, &DIS_PRESET_CFG, sizeof(float));
    priv->reg_in[0].margin_div = DIS_PRESET_MARGIN_DIV;
    fill_fw_inf(&priv->fw_inf, &env->fe_stripe);
    int ret = dis_core_prepare(static_cast<dis_core_ctx_t *>(handle->algo_context[instance][algo_flow]), priv->reg_in,
                               &priv->fw_inf);
    if (ret != 0) {
        ISP_LOG_FAILED(DIS_TAG, "dis_core_prepare(handle->algo_context[instance][algo_flow], priv->reg_in, &priv->fw_inf)");
        return ret;
    }
    // Comes after the core's prepare so that a refusal there returns before the table has been
    // changed.
    ret = dis_config_hw(handle, cfg_tbl, priv->reg_in);
    if (ret != 0) {
        ISP_LOG_FAILED(DIS_TAG, "dis_config_hw(handle,cfg_tbl,priv->reg_in)");
        return ret;
    }
    return 0;
}

// Rewrites the current records into instance 0's preview table whatever instance or flow is
// passed. A failed write is logged and 0 is still returned.
int dis_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                 uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag)
{
    uint64_t start = 0;
    // Read once, so that the start and stop halves of the measurement agree even if the setting
    // changes in between.
    const bool timed = get_perf_power() == 1;
    if (timed) {
        start = get_sys_time();
        pmu_counters_enable();
    }
    dis_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(DIS_TAG, handle);
        return -1;
    }
    if (dis_config_hw(handle, block_table(cfg_tab, 0, CAMERA_STATE_PREVIEW), priv->reg_in) != 0) {
        ISP_LOG_FAILED(DIS_TAG, "dis_config_hw(handle,cfg_tbl,priv->reg_in)");
    }
    if (timed) {
        uint32_t cpi = kemo_pmu_stop_and_print();
        uint64_t diff = get_sys_time() - start;
        ISP_LOGI(DIS_TAG, "actual dis cpi = %d\n", (int)cpi);
        // The 64-bit time is printed as high half, then low half: a difference of 5 gives 0:5, and
        // 4294967301 gives 1:5.
        ISP_LOGI(DIS_TAG, "running time = %d:%d\n", (int)(uint32_t)(diff >> 32), (int)(uint32_t)diff);
    }
    return 0;
}

int dis_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int dis_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int dis_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int dis_update_md(algo_handle_t *, isp_metadata_t *, uint32_t *)
{
    return 0;
}

int dis_update_calibration(algo_handle_t *, uint32_t, const void *)
{
    return 0;
}

int dis_process_cmd(algo_handle_t *, uint32_t, const void *, void *)
{
    return 0;
}

}  // namespace

int dis_config_hw(algo_handle_t *handle, cfg_tab_t *cfg_tbl, const void *reg_in_v)
{
    dis_priv_t *priv = priv_of(handle);
    if (priv == nullptr || cfg_tbl == nullptr || reg_in_v == nullptr) {
        BLOCK_BAD_PTR(DIS_TAG, priv == nullptr ? (const void *)handle : (cfg_tbl == nullptr ? (const void *)cfg_tbl : reg_in_v));
        return -1;
    }
    const dis_reg_in_t *reg_in = static_cast<const dis_reg_in_t *>(reg_in_v);
    // Record 0 carries the stripe count for all records; a count of 0 leaves the table untouched
    // and still succeeds.
    uint32_t stripes = reg_in[0].fw_inf[0];
    // Two front-end pipes: a larger count would write past them.
    for (uint32_t i = 0; i < stripes && i < (uint32_t)DIS_MAX_PIPES; i++) {
        const dis_reg_in_t &r = reg_in[i];
        stat_dis_cfg_t &c = cfg_tbl->fe_cfg[i].stat_dis_cfg;
        c.to_use = 1;
        // The record's enable starts at bit 2 and the module's own enable is ORed in from bit 0:
        // both at 1 give 5, and clearing the module's gives 4. The module's value is not masked,
        // so it should be 0 or 1.
        c.config = (int32_t)(((uint32_t)r.enable << 2) | priv->enable);
        c.unused = 0;
        c.window.to_use = 1;
        // A core origin of 120 becomes an offset of 100. The offsets are unsigned, so the origin
        // has to be at least 20 on both axes. The sizes below are copied without adjustment.
        c.window.h_offset = (uint16_t)(r.win_x - DIS_WIN_MARGIN);
        c.window.v_offset = (uint16_t)(r.win_y - DIS_WIN_MARGIN);
        c.window.h_size = r.win_w;
        c.window.v_size = r.win_h;
        c.h_segment = r.seg_x;
        c.v_segment = r.seg_y;
    }
    return 0;
}

int dis_set_enable(algo_handle_t *handle, uint32_t value)
{
    dis_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(DIS_TAG, handle);
        return -1;
    }
    // Only stored here; the table sees it at the next dis_config_hw, normally from schedule.
    priv->enable = value;
    return 0;
}

// The deltas are stored for any state that has a record, but the core runs only for preview with
// enable equal to 1. In the other cases the call returns 0 and the fractions stay as they were.
int dis_get_delta_val(algo_handle_t *handle, uint32_t inst, uint32_t state, const void *delta0, const void *delta1)
{
    dis_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, inst, state);
    // No record to read the stripe count from, or nothing to copy.
    if (priv == nullptr || env == nullptr || delta0 == nullptr) {
        BLOCK_BAD_PTR(DIS_TAG, handle);
        return -1;
    }
    // Viewed as bytes so that the second stripe's record can be addressed by its offset.
    uint8_t *hw = reinterpret_cast<uint8_t *>(&priv->hw_out);
    memcpy(hw, delta0, DIS_DELTA_BYTES);
    // Without the second stripe's values the second half keeps its last ones.
    if (env->fe_stripe.stripe_num == 2 && delta1 != nullptr) {
        memcpy(hw + DIS_DELTA_BYTES, delta1, DIS_DELTA_BYTES);
    }
    if (state != CAMERA_STATE_PREVIEW || priv->enable != 1) {
        return 0;
    }
    if (dis_core_exec(static_cast<dis_core_ctx_t *>(handle->algo_context[inst][0]), &priv->hw_out, &priv->fw_out) !=
        0) {
        // A failed run is only logged; the fractions below are then worked out from whatever
        // `fw_out` holds.
        ISP_LOG_FAILED(DIS_TAG, "dis_core_exec(handle->algo_context[inst][state],priv->hw_out,priv->fw_out)");
    }
    // Entries 0 and 2 of the first crop are the horizontal and vertical results, cut to their low
    // 16 bits.
    const uint16_t h = (uint16_t)priv->fw_out.crop[0][0];
    const uint16_t v = (uint16_t)priv->fw_out.crop[0][2];
    // A stream without a size has no fraction to give: 0.
    const uint32_t w = env->fe_stripe.full_width, ht = env->fe_stripe.full_height;
    // For example, a horizontal result of 96 on a width of 1920 gives 0.05.
    priv->ratio[0] = w != 0 ? (float)h / (float)w : 0.0f;
    priv->ratio[1] = ht != 0 ? (float)v / (float)ht : 0.0f;
    return 0;
}

// Returns the stored fractions without running the core, so they are as old as the last preview
// delta handled with enable set.
int dis_get_ratio(algo_handle_t *handle, float *out)
{
    dis_priv_t *priv = priv_of(handle);
    if (priv == nullptr || out == nullptr) {
        BLOCK_BAD_PTR(DIS_TAG, priv == nullptr ? (const void *)handle : (const void *)out);
        return -1;
    }
    out[0] = priv->ratio[0];
    out[1] = priv->ratio[1];
    return 0;
}

const algo_ops_t algo_ops_dis = {
    .init = dis_init,
    .deinit = dis_deinit,
    .prepare = dis_prepare,
    .schedule = dis_schedule,
    .process_raw = dis_process_raw,
    .process_tag = dis_process_tag,
    .update_status = dis_update_status,
    .update_md = dis_update_md,
    .update_calibration = dis_update_calibration,
    .process_cmd = dis_process_cmd,
};
