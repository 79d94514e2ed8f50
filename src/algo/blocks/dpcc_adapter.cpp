// Defect-pixel module (dpcc, id 11, front end): each frame, the calibrated
// register set for the current AE gain and exposure (dpcc_core) into the
// selected front-end pipes; in tuning-update mode command 82 can hold the
// table back.
#include <cstring>

#include "algo/blocks/block_adapter.h"
#include "algo/blocks/dpcc_core.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/dpcc.h"

// Turns the current exposure and gain into a defect-pixel register set and writes it to the
// front-end pipes. Init copies the calibration per instance, prepare builds a core context from
// it, and then schedule or process_raw runs that context and writes the result; they differ in
// taking the AE values from the pass-through table or from frame metadata. Contexts belong to an
// instance and a state, whereas the result buffers belong to a state alone. Two cameras therefore
// share a buffer, and each result must be written out before the next camera runs. Two switches
// set by command can suppress the write in schedule.
#define DPCC_TAG "algo_dpcc"
#define DPCC_CMD_ENABLE 82u

// The calibration is copied in one piece covering all core flows; with a different block size,
// every flow after the first would be read from the wrong place.
static_assert(sizeof(dpcc_flow_block_t) == ALGO_TUNING_DPCC_FLOW && DPCC_REG_WORDS == DPCC_TUNING_WORDS,
              "defect-pixel calibration is the table's register set");

// One for all cameras: 1 puts defect-pixel correction into tuning-update mode.
uint32_t dpcc_lpd_enable;

namespace {

struct dpcc_reg_in_t {
    uint32_t reg_in[DPCC_REG_WORDS];
};

// `calib_data` is indexed by instance and core flow, `dpcc_reg_in` by state. The register sets are
// scratch results, valid for the camera that ran last.
struct dpcc_priv_t {
    dpcc_flow_block_t calib_data[ALGO_INST_NUM][ALGO_CORE_FLOW_NUM];
    dpcc_reg_in_t dpcc_reg_in[ALGO_STATE_NUM];
    // Has an effect only while `dpcc_lpd_enable` is 1; otherwise the table is written whatever
    // this says.
    uint32_t dpcc_enable_flag;
};

dpcc_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<dpcc_priv_t *>(handle->private_data) : nullptr;
}

// Fills all core flows of one instance. The instance is not checked here, so callers must have
// bounded it; init and the calibration update both do.
void copy_tuning(dpcc_priv_t *priv, uint32_t instance, const void *tuning)
{
    (void)block_copy_tuning(priv->calib_data[instance], tuning, ALGO_TUNING_DPCC,
                            ALGO_CORE_FLOW_NUM * ALGO_TUNING_DPCC_FLOW);
}

int dpcc_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(DPCC_TAG, "input handle is NULL\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(DPCC_TAG, "dpcc chromatix is NULL\n");
        return -1;
    }
    int got = block_handle_acquire(handle, sizeof(dpcc_priv_t));
    if (got < 0) {
        return -1;
    }
    dpcc_priv_t *priv = priv_of(*handle);
    // The default is set just once, when the handle is made. Setting it on every init would let
    // the second camera's init undo a disable sent by command.
    if (got == BLOCK_HANDLE_CREATED) {
        priv->dpcc_enable_flag = 1;
    }
    (*handle)->inst_map[instance] = inst;
    // Unlike the enable flag, the calibration is copied on every init, since each instance has its
    // own copy.
    copy_tuning(priv, instance, inst->chromatix);
    return 0;
}

// The slot is cleared only after a successful shutdown, so a context that failed stays reachable
// for another attempt.
int core_release(void **slot)
{
    int ret = dpcc_core_deinit(static_cast<dpcc_core_ctx_t *>(*slot));
    if (ret == 0) {
        *slot = nullptr;
    }
    return ret;
}

int dpcc_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    // A context that fails to shut down ends the deinit here with the handle still in place,
    // because releasing it would lose the remaining context.
    int ret = block_core_deinit_all(*handle, core_release, 1);
    if (ret != 0) {
        ISP_LOG_FAILED(DPCC_TAG, "dpcc_core_deinit(dpcc_hd->algo_context[i][j])");
        return ret;
    }
    return block_handle_release(handle);
}

// Creates the context on first use and refreshes it afterwards if asked to. The context is chosen
// by state but the calibration by core flow. With `update_flag` 0 an existing context is left
// alone, even if the core flow differs from last time.
int dpcc_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
                 uint32_t update_flag)
{
    dpcc_priv_t *priv = priv_of(handle);
    // Instance, state and core flow index the contexts and the calibration.
    if (priv == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM || core_flow >= ALGO_CORE_FLOW_NUM) {
        BLOCK_BAD_PTR(DPCC_TAG, handle);
        return -1;
    }
    const dpcc_flow_block_t *calib = &priv->calib_data[instance][core_flow];
    // A reference to the array element, so the assignment below stores the new context in the
    // handle. It happens after a successful init, and a failed one leaves the slot empty for the
    // next prepare.
    void *&slot = handle->algo_context[instance][state];
    if (slot == nullptr) {
        dpcc_core_ctx_t *ctx = nullptr;
        int ret = dpcc_core_init(&ctx, calib);
        if (ret != 0) {
            ISP_LOG_FAILED(DPCC_TAG, "dpcc_core_init(&handle->algo_context[instance][state], calib)");
            return ret;
        }
        slot = ctx;
    } else if (update_flag != 0) {
        int ret = dpcc_core_set_calib_param(static_cast<dpcc_core_ctx_t *>(slot), calib);
        if (ret != 0) {
            ISP_LOG_FAILED(DPCC_TAG, "dpcc_core_set_calib_param(handle->algo_context[instance][state], calib)");
            return ret;
        }
    }
    return 0;
}

// Writes the state's register set into the selected front-end pipes.
int dpcc_write_pipes(const algo_env_t *env, cfg_tab_t *cfg_tbl_all, const uint32_t *reg_in, const char *op)
{
    // Bit i selects pipe i, so a mask of 3 writes pipes 0 and 1. The first failure ends the walk,
    // leaving earlier pipes written.
    uint32_t pipes = block_fe_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_dpcc_config(i, cfg_tbl_all, reg_in);
        if (ret != 0) {
            ISP_LOG_FAILED_AT(DPCC_TAG, op, "cfg_tab_set_dpcc_config(i, cfg_tbl_all, priv->dpcc_reg_in[state].reg_in)");
            return ret;
        }
    }
    return 0;
}

// Expects arguments already checked by dpcc_schedule: it uses the private block, `pt`, the
// instance and the state without testing them.
int dpcc_sub_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t *cfg_tbl_all, uint32_t instance,
                      uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    dpcc_priv_t *priv = priv_of(handle);
    // Starts at zero because only the exposure and gain words are filled in for the core.
    uint32_t tbl_ae[ALGO_AE_TABLE_WORDS] = {};
    // `pt` is already this camera's own entry, yet the word is also offset by instance: camera 1
    // reads the second exposure word of the second entry.
    tbl_ae[DPCC_AE_EXPO_WORD] = pt->tbl_ae[ALGO_PT_AE_EXPO_US + instance];
    tbl_ae[DPCC_AE_GAIN_WORD] = pt->tbl_ae[ALGO_PT_AE_GAIN + instance];
    // A flow past the instance's two contexts has none: the core run fails.
    dpcc_core_ctx_t *ctx =
        algo_flow < ALGO_STATE_NUM ? static_cast<dpcc_core_ctx_t *>(handle->algo_context[instance][algo_flow]) : nullptr;
    // The context is picked by `algo_flow` and the output buffer by `state`; the two may differ.
    int ret = dpcc_core_exec(ctx, schedule_flag, tbl_ae, priv->dpcc_reg_in[state].reg_in);
    if (ret != 0) {
        ISP_LOG_FAILED(DPCC_TAG, "dpcc_core_exec(handle->algo_context[instance][algo_flow], schedule_flag, &tbl_ae, priv->dpcc_reg_in[state].reg_in)");
        return ret;
    }
    // Tested after the core run, so the register set is still brought up to date and only the
    // table write is held back. It takes both conditions: tuning-update mode on and the flag
    // cleared.
    if (dpcc_lpd_enable == 1 && priv->dpcc_enable_flag == 0) {
        return 0;
    }
    // A camera without its record has no pipe selection: nothing is written.
    return dpcc_write_pipes(block_env(handle, instance, state), cfg_tbl_all, priv->dpcc_reg_in[state].reg_in, __func__);
}

// Preview serves all running cameras and ignores `instance`; the other state serves just the given
// one. A failure returns at once, so the cameras after it are not handled in that call.
int dpcc_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                  uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    dpcc_priv_t *priv = priv_of(handle);
    // No tables to read or write. (The first camera's record may be missing:
    // the preview walk then counts no camera.)
    if (priv == nullptr || pt_all == nullptr || cfg_tab == nullptr) {
        BLOCK_BAD_PTR(DPCC_TAG, handle);
        return -1;
    }
    if (state >= ALGO_STATE_NUM) {
        return -1;
    }
    // With two cameras preview covers 0 and 1, while capture of instance 1 sets the range to 1 up
    // to 2. A camera count of 0 makes the loop empty and the call succeeds.
    uint32_t first = 0;
    uint32_t end = GET_INST_COUNT(handle->inst_map[0]);
    if (state != CAMERA_STATE_PREVIEW) {
        // Only the capture state runs the given instance: past the two
        // instances it would read and write outside the tables.
        if (instance >= ALGO_INST_NUM) {
            return -1;
        }
        first = instance;
        end = instance + 1;
    }
    for (uint32_t i = first; i < end && i < ALGO_INST_NUM; i++) {
        int ret = dpcc_sub_schedule(handle, &pt_all[i], &cfg_tab[i][state], i, state, algo_flow, schedule_flag);
        if (ret != 0) {
            ISP_LOG_FAILED(DPCC_TAG,
                           "dpcc_sub_schedule(handle, &pt_all[i], &cfg_tab[i*2+state], i, state, algo_flow, schedule_flag)");
            return ret;
        }
    }
    return 0;
}

// Same run and write as schedule, for a single instance and with AE values taken from metadata.
// The two switches are not consulted on this path.
int dpcc_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                     uint32_t algo_flow, uint32_t process_flag)
{
    dpcc_priv_t *priv = priv_of(handle);
    // Instance and flow index the contexts and the register sets.
    if (priv == nullptr || md_in == nullptr || instance >= ALGO_INST_NUM || algo_flow >= ALGO_STATE_NUM) {
        BLOCK_BAD_PTR(DPCC_TAG, handle);
        return -1;
    }
    const uint8_t *md = reinterpret_cast<const uint8_t *>(md_in);
    uint32_t tbl_ae[ALGO_AE_TABLE_WORDS] = {};
    // The metadata holds one 4-byte value per instance, so instance 1 reads 4 bytes further on.
    // Copying bytes avoids any demand on the alignment of the offset.
    memcpy(&tbl_ae[DPCC_AE_EXPO_WORD], md + ALGO_MD_AE_EXPO + 4 * instance, 4);
    memcpy(&tbl_ae[DPCC_AE_GAIN_WORD], md + ALGO_MD_AE_GAIN + 4 * instance, 4);
    // Context and buffer both follow `algo_flow`; `state` matters only for the pipe selection at
    // the end.
    uint32_t *reg_in = priv->dpcc_reg_in[algo_flow].reg_in;
    int ret = dpcc_core_exec(static_cast<dpcc_core_ctx_t *>(handle->algo_context[instance][algo_flow]), process_flag,
                             tbl_ae, reg_in);
    if (ret != 0) {
        ISP_LOG_FAILED(DPCC_TAG, "dpcc_core_exec(handle->algo_context[instance][algo_flow], process_flag, &tbl_ae, priv->dpcc_reg_in[algo_flow].reg_in)");
        return ret;
    }
    return dpcc_write_pipes(block_env(handle, instance, state), cfg_tbl, reg_in, __func__);
}

int dpcc_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int dpcc_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int dpcc_update_md(algo_handle_t *, isp_metadata_t *, uint32_t *)
{
    return 0;
}

int dpcc_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning)
{
    dpcc_priv_t *priv = priv_of(handle);
    // No block to copy from, or an instance past the two copies.
    if (priv == nullptr || tuning == nullptr || instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(DPCC_TAG, handle);
        return -1;
    }
    // Replaces the stored copy and does not call the core. An existing context is given the new
    // calibration by a later dpcc_prepare with a nonzero `update_flag`.
    copy_tuning(priv, instance, tuning);
    return 0;
}

// Changes the file-wide switch, so the command affects every handle, not just the one it was sent
// to.
int dpcc_process_lpd_enable_cmd(algo_handle_t *handle, const void *params)
{
    BLOCK_SET_SWITCH_TEXTS(DPCC_TAG, "dpcc_lpd_enable enable", "dpcc_lpd_enable disable", dpcc_lpd_enable, params);
    return 0;
}

// Uses the private block without a test; dpcc_process_cmd has already refused a handle that lacks
// one.
int dpcc_process_enable_cmd(algo_handle_t *handle, const void *params)
{
    BLOCK_SET_SWITCH_TEXTS(DPCC_TAG, "dpcc enable", "dpcc disable", priv_of(handle)->dpcc_enable_flag, params);
    return 0;
}

int dpcc_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    if (priv_of(handle) == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(DPCC_TAG, priv_of(handle) == nullptr ? (const void *)handle : params);
        return -1;
    }
    // The handlers are called inside the conditions: the command comparison comes first, so a
    // handler runs only for its own command. Unknown commands match neither branch and return 0,
    // and `ack` is never written.
    if (cmd == SUBCMD_LPD_ENABLE && dpcc_process_lpd_enable_cmd(handle, params) != 0) {
        ISP_LOG_FAILED(DPCC_TAG, "dpcc_process_lpd_enable_cmd(handle, params)");
    } else if (cmd == DPCC_CMD_ENABLE && dpcc_process_enable_cmd(handle, params) != 0) {
        ISP_LOG_FAILED(DPCC_TAG, "dpcc_process_enable_cmd(handle, params)");
    }
    return 0;
}

}  // namespace

// Update status, tag and metadata handlers have nothing to do for this module but still return
// success, so no entry in the record is left null.
const algo_ops_t algo_ops_dpcc = {
    .init = dpcc_init,
    .deinit = dpcc_deinit,
    .prepare = dpcc_prepare,
    .schedule = dpcc_schedule,
    .process_raw = dpcc_process_raw,
    .process_tag = dpcc_process_tag,
    .update_status = dpcc_update_status,
    .update_md = dpcc_update_md,
    .update_calibration = dpcc_update_calibration,
    .process_cmd = dpcc_process_cmd,
};
