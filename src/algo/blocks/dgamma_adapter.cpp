// Degamma module (dgamma, id 9, front end): the fixed input-linearisation
// curve of the tuning data, loaded into curve slot 0 of each selected pipe,
// with the block's enable and look-up-table scale rewritten every frame.
#include <cstring>

#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/degamma.h"

// Keeps one set of applied settings per handle and pushes it into the configuration tables of the
// selected pipes. Init and calibration updates copy the tuning curve into the private block and
// from there into `prop`, which is the part that prepare and schedule read. The cameras on a
// handle share this block, so the latest init or calibration update supplies the curve for all of
// them. Prepare has to come before schedule, because it alone selects the active curve slot.
// Prepare gives up at the first setter that fails, whereas schedule logs the failure and carries
// on.
#define DGAMMA_TAG "algo_dgamma"

namespace {

// The tuning copy is sized in bytes and its destination in 32-bit words; if the two drifted apart,
// the copy would overrun the array or leave its tail unfilled.
static_assert(ALGO_TUNING_DGAMMA_BYTES == DEGAMMA_LUT_WORDS * 4, "degamma curve is one table slot");

// The applied settings (`prop`): enable, scale and curve.
struct dgamma_prop_t {
    uint32_t enable;
    uint32_t lutscl_value;
    uint32_t dgamma[DEGAMMA_LUT_WORDS];
};

// `dgamma_calib` receives the tuning data and `prop` holds what goes to the tables, so a new curve
// takes effect only once it has been copied across. Neither is kept per instance.
struct dgamma_priv_t {
    uint32_t dgamma_calib[DEGAMMA_LUT_WORDS];
    dgamma_prop_t prop;
};

// A null handle and a handle without a private block both come back as null, so callers need a
// single test.
dgamma_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<dgamma_priv_t *>(handle->private_data) : nullptr;
}

// Bit i of the selection stands for pipe i: a selection of 2 skips pipe 0 and reaches pipe 1. Bits
// from BLOCK_PIPES upwards are ignored, and a selection of 0 succeeds without writing. Exactly 1
// enables; any other value, 2 included, disables. On a failure the pipes already written keep
// their new mode.
int dgamma_enable(uint32_t pipe_selection, uint32_t value, cfg_tab_t *cfg_tbl)
{
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipe_selection & (1u << i)) == 0) {
            continue;
        }
        int ret;
        if (value == 1) {
            ret = cfg_tab_set_dgamma_bypass(i, cfg_tbl, DEGAMMA_MODE_ENABLE);
            if (ret != 0) {
                ISP_LOG_FAILED(DGAMMA_TAG, "cfg_tab_set_dgamma_bypass(i, cfg_tbl, DEGAMMA_MODE_ENABLE)");
                return ret;
            }
        } else {
            ret = cfg_tab_set_dgamma_bypass(i, cfg_tbl, DEGAMMA_MODE_DISABLE);
            if (ret != 0) {
                ISP_LOG_FAILED(DGAMMA_TAG, "cfg_tab_set_dgamma_bypass(i, cfg_tbl, DEGAMMA_MODE_DISABLE)");
                return ret;
            }
        }
    }
    return 0;
}

// Loads the same curve into slot 0 of every selected pipe. This does not make the slot the active
// one; dgamma_set_active does that.
int dgamma_set_curve(uint32_t pipe_selection, const uint32_t *curve, cfg_tab_t *cfg_tbl)
{
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipe_selection & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_dgamma_config(i, cfg_tbl, DEGAMMA_USE_CURVE_0, curve);
        if (ret != 0) {
            ISP_LOG_FAILED(DGAMMA_TAG, "cfg_tab_set_dgamma_config(i, cfg_tbl, DEGAMMA_USE_CURVE_0, curve)");
            return ret;
        }
    }
    return 0;
}

// Called from prepare but not from the per-frame path, which reloads the contents of slot 0 and
// relies on the selection made here.
int dgamma_set_active(uint32_t pipe_selection, uint32_t active_index, cfg_tab_t *cfg_tbl)
{
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipe_selection & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_dgamma_active_curve(i, cfg_tbl, (int32_t)active_index);
        if (ret != 0) {
            ISP_LOG_FAILED(DGAMMA_TAG, "cfg_tab_set_dgamma_active_curve(i, cfg_tbl, (degamma_curve_id_e)active_index)");
            return ret;
        }
    }
    return 0;
}

// The scale is stored unsigned but handed over as a signed 32-bit value, so it should stay within
// the positive signed range.
int dgamma_set_lutscl(uint32_t pipe_selection, uint32_t lutscl_value, cfg_tab_t *cfg_tbl)
{
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipe_selection & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_dgamma_lutscl(i, cfg_tbl, (int32_t)lutscl_value);
        if (ret != 0) {
            ISP_LOG_FAILED(DGAMMA_TAG, "cfg_tab_set_dgamma_lutscl(i, cfg_tbl, lutscl_value)");
            return ret;
        }
    }
    return 0;
}

int dgamma_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(DGAMMA_TAG, "handle is NULL\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        return -1;
    }
    // A negative result is the failure case; a newly made handle and one that already existed are
    // both accepted, and the private block can be read only after this point.
    if (block_handle_acquire(handle, sizeof(dgamma_priv_t)) < 0) {
        return -1;
    }
    dgamma_priv_t *priv = priv_of(*handle);
    (*handle)->inst_map[instance] = inst;
    (void)block_copy_tuning(priv->dgamma_calib, inst->chromatix, ALGO_TUNING_DGAMMA, ALGO_TUNING_DGAMMA_BYTES);
    // These defaults are set on every init, not just when the handle is created, so a second
    // camera's init also resets the settings the first one uses.
    priv->prop.enable = 1;
    priv->prop.lutscl_value = 0;
    memcpy(priv->prop.dgamma, priv->dgamma_calib, sizeof(priv->prop.dgamma));
    return 0;
}

int dgamma_deinit(algo_handle_t **handle)
{
    return block_handle_release(handle);
}

// The instance and state serve to find the record with the pipe selection; `core_flow` and
// `first_prepare` have no influence. A failing step returns its code at once, leaving the earlier
// steps' writes in the table.
int dgamma_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
                   uint32_t first_prepare)
{
    dgamma_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No record to read the pipes from.
    if (priv == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(DGAMMA_TAG, handle);
        return -1;
    }
    const dgamma_prop_t *prop = &priv->prop;
    uint32_t pipe_selection = env->pipe_selection;
    int ret = dgamma_enable(pipe_selection, prop->enable, cfg_tbl);
    if (ret != 0) {
        ISP_LOG_FAILED(DGAMMA_TAG, "dgamma_enable(pipe_selection, prop->enable, cfg_tbl)");
        return ret;
    }
    ret = dgamma_set_curve(pipe_selection, prop->dgamma, cfg_tbl);
    if (ret != 0) {
        ISP_LOG_FAILED(DGAMMA_TAG, "dgamma_set_curve(pipe_selection, prop->dgamma, cfg_tbl)");
        return ret;
    }
    // Must name the slot that dgamma_set_curve has just filled; otherwise the pipes would be
    // switched to a curve this module never loads.
    ret = dgamma_set_active(pipe_selection, DEGAMMA_USE_CURVE_0, cfg_tbl);
    if (ret != 0) {
        ISP_LOG_FAILED(DGAMMA_TAG, "dgamma_set_active(pipe_selection, DEGAMMA_USE_CURVE_0, cfg_tbl)");
        return ret;
    }
    ret = dgamma_set_lutscl(pipe_selection, prop->lutscl_value, cfg_tbl);
    if (ret != 0) {
        ISP_LOG_FAILED(DGAMMA_TAG, "dgamma_set_lutscl(pipe_selection, prop->lutscl_value, cfg_tbl)");
        return ret;
    }
    return 0;
}

// Enable, scale and curve of one instance's table; failures are logged and passed by.
void dgamma_apply(const dgamma_prop_t *prop, uint32_t pipe_selection, cfg_tab_t *cfg_tbl)
{
    // Each setter is tested on its own, so a failed enable does not keep the scale and the curve
    // from being written.
    if (dgamma_enable(pipe_selection, prop->enable, cfg_tbl) != 0) {
        ISP_LOG_FAILED_AT(DGAMMA_TAG, "dgamma_schedule", "dgamma_enable(pipe_selection, prop->enable, cfg_tbl)");
    }
    if (dgamma_set_lutscl(pipe_selection, prop->lutscl_value, cfg_tbl) != 0) {
        ISP_LOG_FAILED_AT(DGAMMA_TAG, "dgamma_schedule", "dgamma_set_lutscl(pipe_selection, prop->lutscl_value, cfg_tbl)");
    }
    if (dgamma_set_curve(pipe_selection, prop->dgamma, cfg_tbl) != 0) {
        ISP_LOG_FAILED_AT(DGAMMA_TAG, "dgamma_schedule", "dgamma_set_curve(pipe_selection, prop->dgamma, cfg_tbl)");
    }
}

int dgamma_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM],
                    uint32_t instance, uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag)
{
    dgamma_priv_t *priv = priv_of(handle);
    // Missing configuration tables are the setters' to refuse.
    if (priv == nullptr) {
        BLOCK_BAD_PTR(DGAMMA_TAG, handle);
        return -1;
    }
    // In preview the `instance` argument is ignored and the cameras are walked instead: an
    // instance count of 1 gives one table, 2 or 3 give two. Any other flow value is handled as
    // capture of the given instance.
    if (flow == CAMERA_STATE_PREVIEW) {
        // Instance 0's preview table always; instance 1's when a second camera runs.
        uint32_t count = GET_INST_COUNT(handle->inst_map[0]) > 1 ? 2u : 1u;
        for (uint32_t i = 0; i < count && i < ALGO_INST_NUM; i++) {
            const algo_env_t *env = block_env(handle, i, CAMERA_STATE_PREVIEW);
            // A camera without its record has no pipe selection: skipped.
            if (env != nullptr) {
                dgamma_apply(&priv->prop, env->pipe_selection, block_table(cfg_tab, i, CAMERA_STATE_PREVIEW));
            }
        }
    } else {
        // No record (an instance past the two included): nothing to read or write.
        const algo_env_t *env = block_env(handle, instance, CAMERA_STATE_CAPTURE);
        if (env != nullptr) {
            dgamma_apply(&priv->prop, env->pipe_selection, block_table(cfg_tab, instance, CAMERA_STATE_CAPTURE));
        }
    }
    // Setter failures have been logged by now and are not reported to the caller, so 0 does not
    // prove that the tables were written.
    return 0;
}

int dgamma_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int dgamma_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int dgamma_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int dgamma_update_md(algo_handle_t *, isp_metadata_t *, uint32_t *)
{
    return 0;
}

int dgamma_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning)
{
    dgamma_priv_t *priv = priv_of(handle);
    // No block to copy from.
    if (priv == nullptr || tuning == nullptr) {
        // Logs whichever pointer was missing, the handle being tested first.
        BLOCK_BAD_PTR(DGAMMA_TAG, priv == nullptr ? (const void *)handle : tuning);
        return -1;
    }
    (void)block_copy_tuning(priv->dgamma_calib, tuning, ALGO_TUNING_DGAMMA, ALGO_TUNING_DGAMMA_BYTES);
    // Without this second copy schedule would go on writing the old curve. Enable and scale keep
    // their values, and `instance` is not read because there is one curve for all.
    memcpy(priv->prop.dgamma, priv->dgamma_calib, sizeof(priv->prop.dgamma));
    return 0;
}

int dgamma_process_cmd(algo_handle_t *, uint32_t, const void *, void *)
{
    return 0;
}

}  // namespace

// The handlers sit in an unnamed namespace and are reached through this record. Designated
// initialisers must follow the order in which algo_ops_t declares its members.
const algo_ops_t algo_ops_dgamma = {
    .init = dgamma_init,
    .deinit = dgamma_deinit,
    .prepare = dgamma_prepare,
    .schedule = dgamma_schedule,
    .process_raw = dgamma_process_raw,
    .process_tag = dgamma_process_tag,
    .update_status = dgamma_update_status,
    .update_md = dgamma_update_md,
    .update_calibration = dgamma_update_calibration,
    .process_cmd = dgamma_process_cmd,
};
