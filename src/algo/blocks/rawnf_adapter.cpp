/*
 * Turns the AE gain of a frame into the raw noise filter's register image and writes it into the
 * configuration table for the selected front-end pipes. Init copies the tuning data per instance,
 * prepare builds a core context from it per instance and flow, and schedule or process_raw then
 * run the core, pick its values or the application's manual set, pack them and write them. Prepare
 * must therefore come before the first frame of a flow. Commands change the manual set and the
 * switches that later frames read. The manual flag goes from the frame to update_status and from
 * there to update_md, which puts it into the metadata.
 */
#include "algo/blocks/rawnf_adapter.h"

#include <cstring>

#include "algo/algo_services.h"
#include "algo/core/rawnf_core.h"
#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/rawnf.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

#define RAWNF_TAG "algo_rawnf"
// A macro rather than a function, so that __func__ names the function that refused its input.
#define RAWNF_BAD_PTR(p) ISP_LOGE(RAWNF_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

// run_and_pack casts a plain array of 36 words to the core's output struct, so the struct must be
// exactly 144 bytes.
static_assert(sizeof(rawnf_reg_out_t) == RAWNF_VALUES * 4, "core register values");
// The image is handed on as a bare pointer without a length, so both sides must agree on 34 words.
static_assert(RAWNF_REG_OUT_WORDS == RAWNF_IMAGE_WORDS, "register image size");

// Uses each of the 36 values once and fills all 34 words. The fields are shifted and ORed without
// masks, so a value wider than its field would spill into the neighbour above it.
void rawnf_convert_reg(const uint32_t *x, uint32_t manual_mode, uint32_t *r)
{
    // Bit 0 is the enable bit and the constant bits are set in every mode. With x[32] = 1, x[33] =
    // 1 and manual mode 0 the word is 0x800 | 0x100 | 0x6a0 | 1 = 0xfa1; in the filter-off mode it
    // is 0xfa0.
    r[0] = x[32] << 11 | x[33] << 8 | 0x6a0u | (manual_mode == RAWNF_FILTER_OFF ? 0u : 1u);
    r[1] = x[17];
    r[2] = x[18];
    r[3] = x[19];
    // The 17 values x[0] to x[16] land in r[4] to r[20], directly before the fixed words that
    // start at r[21].
    for (uint32_t k = 0; k <= 16; k++) {
        r[4 + k] = x[k];
    }
    for (uint32_t k = 21; k <= 24; k++) {
        r[k] = 0x100;
    }
    r[25] = 0;
    r[26] = 0;
    r[27] = x[34] | x[35] << 8;
    r[28] = 0xff;
    // The higher-numbered value takes the low byte here, and r[32] and r[33] are swapped the same
    // way. In r[27] the lower-numbered one is low.
    r[29] = x[27] | x[26] << 8 | 1u << 24;
    // Three fields six bits apart, so each has to stay below 64 to keep clear of the next. Values
    // 1, 2 and 3 give 1 | 128 | 12288 = 0x3081.
    r[30] = x[20] | x[21] << 6 | x[22] << 12;
    r[31] = x[23] | x[24] << 6 | x[25] << 12;
    r[32] = x[29] | x[28] << 8;
    r[33] = x[31] | x[30] << 16;
}

namespace {

constexpr uint32_t CMD_STOP_CAPTURE = 25;
constexpr uint32_t CMD_MANUAL_PARAM = 40;
constexpr uint32_t CMD_LPD_ENABLE = 72;
constexpr uint32_t CMD_ENABLE = 85;
constexpr uint32_t CMD_RUN = 121;

// The manual flag in two stages: applied follows the latest packed frame, latched is the copy that
// the metadata reports.
struct rawnf_status_t {
    uint32_t manual_applied;
    uint32_t manual_latched;
};

// State behind one handle, shared by its instances. The arrays are per instance, while the two
// output buffers and the two switches exist once.
struct rawnf_priv_t {
    uint32_t manual_mode[ALGO_INST_NUM];
    // Private copies of the tuning data, one per instance and core flow. Prepare hands the core a
    // pointer into this array.
    uint8_t calib_data[ALGO_INST_NUM][ALGO_TUNING_FLOWS][ALGO_TUNING_RAWNF_FLOW];
    uint32_t priv_reg_out[ALGO_INST_NUM][RAWNF_VALUES];
    uint32_t manual_set[ALGO_INST_NUM][RAWNF_VALUES];
    // Either null or the instance's own row of manual_set. Null means that no manual set is in
    // force, whatever manual_mode says.
    const uint32_t *manual[ALGO_INST_NUM];
    // One buffer for every instance, so it holds the output of the latest core run.
    uint8_t priv_rdn_out[RAWNF_RDN_OUT_BYTES];
    // Scratch image that each packing overwrites, so it has to be written to the table before the
    // next instance is packed.
    uint32_t reg_out[RAWNF_REG_OUT_WORDS];
    rawnf_status_t status[ALGO_INST_NUM];
    // Looked at only by the schedule path, and only while the tuning-update mode is 1.
    uint32_t enable;
    // Zero makes rawnf_schedule return at once. The raw path does not look at it.
    uint32_t run;
};

// Tuning-update mode, one word for every camera.
uint32_t rawnf_lpd_enable;

// Gives null for a missing handle as well as for missing private data, so one test in the callers
// covers both before they touch the handle.
rawnf_priv_t *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<rawnf_priv_t *>(h->private_data) : nullptr;
}

// Front-end pipes by pipe_selection bits 0 and 1.
int write_reg_out(const algo_env_t &env, cfg_tab_t *cfg_tab, const uint32_t *reg_out, const char *op)
{
    // Stops at the first pipe that fails, and a pipe written before it keeps its new values. With
    // neither bit set nothing is written and the result is 0.
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if ((block_fe_pipes(&env) & (1u << pipe)) == 0) {
            continue;
        }
        const int rc = cfg_tab_set_rawnf_config(pipe, cfg_tab, reg_out);
        if (rc != 0) {
            ISP_LOG_FAILED_AT(RAWNF_TAG, op, "cfg_tab_set_rawnf_config(i, cfg_tab, rawnf_priv->reg_out)");
            return rc;
        }
    }
    return 0;
}

// Runs the core on the converted AE record and packs the values to use.
int run_and_pack(algo_handle_t *handle, rawnf_priv_t *p, const uint32_t *ae_value, uint32_t instance,
                 uint32_t algo_flow, const char *op)
{
    // The context is the one rawnf_prepare stored for this instance and flow.
    auto *ctx = static_cast<rawnf_core_ctx_t *>(handle->algo_context[instance][algo_flow]);
    // Word 4 of the converted AE record is the core's only per-frame input.
    rawnf_ae_in_t ae_in = {ae_value[4]};
    // The core runs even when a manual set will replace its register values, because priv_rdn_out
    // is filled here and goes into the metadata in either case.
    const int rc = rawnf_core_exec(ctx, &ae_in, reinterpret_cast<rawnf_reg_out_t *>(p->priv_reg_out[instance]),
                                   reinterpret_cast<rawnf_rdn_out_t *>(p->priv_rdn_out));
    if (rc != 0) {
        ISP_LOG_FAILED_AT(RAWNF_TAG, op, "rawnf_core_exec(algo_context, ae_value, priv_reg_out, priv_rdn_out)");
        return rc;
    }
    const uint32_t mode = p->manual_mode[instance];
    const uint32_t *values = p->priv_reg_out[instance];
    // Mode 1 needs a stored set as well. Mode 2 keeps the core's values and only drops the enable
    // bit, yet still counts as manual. Mode 1 without a set falls through to the core's values and
    // reports 0.
    if (mode == RAWNF_MANUAL_SET && p->manual[instance] != nullptr) {
        values = p->manual[instance];
        p->status[instance].manual_applied = 1;
    } else if (mode == RAWNF_FILTER_OFF) {
        p->status[instance].manual_applied = 1;
    } else {
        p->status[instance].manual_applied = 0;
    }
    rawnf_convert_reg(values, mode, p->reg_out);
    return 0;
}

int rawnf_init(algo_handle_t **rawnf_hd, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (rawnf_hd == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(RAWNF_TAG, "input handle is NULL\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(RAWNF_TAG, "%s line %d: chromatix NULL\n", __func__, __LINE__);
        return -1;
    }
    // Instances share one handle: the first call creates it, and a later call with the same
    // pointer only adds its own record below.
    const int acq = block_handle_acquire(rawnf_hd, sizeof(rawnf_priv_t));
    if (acq == BLOCK_HANDLE_FAIL) {
        ISP_LOGE(RAWNF_TAG, "%s line %d: rawnf_hd NULL\n", __func__, __LINE__);
        return -1;
    }
    if (acq == BLOCK_PRIV_FAIL) {
        ISP_LOGE(RAWNF_TAG, "%s line %d: pdata NULL\n", __func__, __LINE__);
        return -1;
    }
    // Set only at creation, so that adding a second instance does not restart a module that
    // command 121 has stopped.
    if (acq == BLOCK_HANDLE_CREATED) {
        priv_of(*rawnf_hd)->run = 1;
    }
    algo_handle_t *h = *rawnf_hd;
    rawnf_priv_t *p = priv_of(h);
    // The record is kept by pointer and read on later frames, so it must outlive the handle.
    h->inst_map[instance] = inst;
    // Copies the data of all core flows at once. Later changes to the tuning block are not seen
    // until rawnf_update_calibration copies it again.
    memcpy(p->calib_data[instance], static_cast<const uint8_t *>(inst->chromatix) + ALGO_TUNING_RAWNF,
           sizeof(p->calib_data[instance]));
    p->manual[instance] = nullptr;
    p->status[instance].manual_applied = 0;
    p->enable = 1;
    return 0;
}

int rawnf_deinit(algo_handle_t **rawnf_hd)
{
    if (rawnf_hd == nullptr || *rawnf_hd == nullptr) {
        return -1;
    }
    algo_handle_t *h = *rawnf_hd;
    if (h->private_data != nullptr) {
        memory_free(h->private_data);
        h->private_data = nullptr;
    }
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        for (uint32_t f = 0; f < ALGO_FLOW_NUM; f++) {
            // Contexts exist only for the pairs that were prepared. The core takes the address of
            // the pointer, hence the local copy, and its result is ignored so that the remaining
            // contexts are still released.
            if (h->algo_context[i][f] != nullptr) {
                auto *ctx = static_cast<rawnf_core_ctx_t *>(h->algo_context[i][f]);
                (void)rawnf_core_deinit(&ctx);
                h->algo_context[i][f] = nullptr;
            }
        }
    }
    // Last, since the context pointers live inside the handle.
    memory_free(h);
    *rawnf_hd = nullptr;
    return 0;
}

int rawnf_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t algo_flow,
                  uint32_t core_flow, uint32_t first_prepare)
{
    (void)cfg_tab;
    rawnf_priv_t *p = priv_of(handle);
    // Indices past the contexts or the calibration copies.
    if (p == nullptr || instance >= ALGO_INST_NUM || algo_flow >= ALGO_FLOW_NUM || core_flow >= ALGO_TUNING_FLOWS) {
        RAWNF_BAD_PTR(handle);
        return -1;
    }
    // The calibration is picked by core_flow but the context by algo_flow, so the two indices have
    // separate limits in the check above.
    const auto *calib = reinterpret_cast<const rawnf_calib_t *>(p->calib_data[instance][core_flow]);
    auto *ctx = static_cast<rawnf_core_ctx_t *>(handle->algo_context[instance][algo_flow]);
    if (ctx == nullptr) {
        const int rc = rawnf_core_init(&ctx, calib);
        if (rc != 0) {
            ISP_LOG_FAILED(RAWNF_TAG, "rawnf_core_init(&algo_context, calib_data)");
            return rc;
        }
        // Stored only after a successful init, so a failed one leaves the slot null and the next
        // prepare tries again.
        handle->algo_context[instance][algo_flow] = ctx;
    } else if (first_prepare != 0) {
        const int rc = rawnf_core_set_calib_param(ctx, calib);
        if (rc != 0) {
            ISP_LOG_FAILED(RAWNF_TAG, "rawnf_core_set_calib_param(algo_context, calib_data)");
            return rc;
        }
    }
    return 0;
}

int rawnf_sub_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state,
                       uint32_t algo_flow, uint32_t schedule_flag)
{
    (void)schedule_flag;
    rawnf_priv_t *p = priv_of(handle);
    // No record to read the pipes from, or a flow past the instance's two contexts.
    if (p == nullptr || pt == nullptr || handle->inst_map[instance] == nullptr || algo_flow >= ALGO_FLOW_NUM) {
        RAWNF_BAD_PTR(handle);
        return -1;
    }
    uint32_t ae_value[ALGO_AE_TABLE_WORDS] = {};
    algo_convert_ae_table(ae_value, pt->tbl_ae, instance);
    int rc = run_and_pack(handle, p, ae_value, instance, algo_flow, __func__);
    if (rc != 0) {
        return rc;
    }
    // Tested after the core has run, so the status flag and the metadata output stay current while
    // the table keeps the registers it had. Only the value 1 counts here, although the command
    // logs any nonzero value as enabled.
    if (rawnf_lpd_enable == 1 && p->enable == 0) {
        return 0;
    }
    return write_reg_out(handle->inst_map[instance]->env[state], cfg_tab, p->reg_out, __func__);
}

int rawnf_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                   uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    rawnf_priv_t *p = priv_of(handle);
    // Missing tables are refused where a frame reads or writes them.
    if (p == nullptr) {
        RAWNF_BAD_PTR(handle);
        return -1;
    }
    if (p->run == 0) {
        return 0;
    }
    // A preview call serves every instance and ignores the instance argument. A failure is logged
    // and the loop goes on, so one camera cannot hold up the other, and the caller still gets 0.
    if (state == CAMERA_STATE_PREVIEW) {
        const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
        for (uint32_t i = 0; i < n; i++) {
            if (rawnf_sub_schedule(handle, block_pt(pt, i), block_table(cfg_tab, i, CAMERA_STATE_PREVIEW), i, 0,
                                   algo_flow, schedule_flag) != 0) {
                ISP_LOG_FAILED(RAWNF_TAG, "rawnf_sub_schedule(handle, pt, cfg_tab, i, state, algo_flow, schedule_flag)");
            }
        }
    } else if (instance >= ALGO_INST_NUM) {
        // Only the capture state indexes by the instance: past the two
        // instances it would read and write outside the tables.
        RAWNF_BAD_PTR(handle);
        return -1;
    } else if (rawnf_sub_schedule(handle, block_pt(pt, instance),
                                  block_table(cfg_tab, instance, CAMERA_STATE_CAPTURE), instance, CAMERA_STATE_CAPTURE,
                                  algo_flow, schedule_flag) != 0) {
        ISP_LOG_FAILED(RAWNF_TAG, "rawnf_sub_schedule(handle, pt, cfg_tab, instance, state, algo_flow, schedule_flag)");
    }
    return 0;
}

int rawnf_process_raw(algo_handle_t *handle, uint32_t *raw_md, cfg_tab_t *cfg_tab, uint32_t instance,
                      uint32_t state, uint32_t algo_flow, uint32_t proc_flag)
{
    (void)proc_flag;
    rawnf_priv_t *p = priv_of(handle);
    // No block or record, or indices past the records and contexts.
    if (p == nullptr || raw_md == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM ||
        algo_flow >= ALGO_FLOW_NUM || handle->inst_map[instance] == nullptr) {
        RAWNF_BAD_PTR(handle);
        return -1;
    }
    uint32_t ae_value[ALGO_AE_TABLE_WORDS] = {};
    // ALGO_MD_AE is a byte offset while raw_md counts in words, hence the division by 4.
    algo_convert_ae_table(ae_value, raw_md + ALGO_MD_AE / 4, instance);
    const int rc = run_and_pack(handle, p, ae_value, instance, algo_flow, __func__);
    if (rc != 0) {
        return rc;
    }
    // Reached whatever the run and enable switches say. Unlike in rawnf_schedule, a failed write
    // is returned to the caller.
    return write_reg_out(handle->inst_map[instance]->env[state], cfg_tab, p->reg_out, __func__);
}

int rawnf_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int rawnf_update_status(algo_handle_t *handle, uint32_t config_flag)
{
    rawnf_priv_t *p = priv_of(handle);
    if (p == nullptr) {
        RAWNF_BAD_PTR(handle);
        return -1;
    }
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    for (uint32_t i = 0; i < n; i++) {
        // Without config_flag the flag is latched only while a manual set is in force. After
        // command 40 turns manual mode off, the next frame sets applied to 0, but latched stays 1
        // until a call with a nonzero config_flag.
        if (config_flag != 0 || (p->manual_mode[i] != 0 && p->manual[i] != nullptr)) {
            p->status[i].manual_latched = p->status[i].manual_applied;
        }
    }
    return 0;
}

int rawnf_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *raw_md)
{
    (void)md;
    rawnf_priv_t *p = priv_of(handle);
    if (p == nullptr || raw_md == nullptr) {
        RAWNF_BAD_PTR(handle);
        return -1;
    }
    auto *b = reinterpret_cast<uint8_t *>(raw_md);
    memcpy(b + ALGO_MD_RAWNF_OUT, p->priv_rdn_out, ALGO_MD_RAWNF_OUT_BYTES);
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    for (uint32_t i = 0; i < n; i++) {
        // The offsets count in bytes, and the four bytes copied are the latched word, not the
        // state of a frame still in progress.
        memcpy(b + ALGO_MD_RAWNF_FLAG + ALGO_MD_RAWNF_FLAG_STRIDE * i, &p->status[i].manual_latched, 4);
        ISP_LOGI(RAWNF_TAG, "rawnf pon manual flag[%d] = %d\n", (int)i, (int)p->status[i].manual_latched);
    }
    return 0;
}

int rawnf_update_calibration(algo_handle_t *handle, uint32_t instance, const void *block)
{
    rawnf_priv_t *p = priv_of(handle);
    // No block to copy from, or an instance past the two copies.
    if (p == nullptr || block == nullptr || instance >= ALGO_INST_NUM) {
        RAWNF_BAD_PTR(handle);
        return -1;
    }
    // Replaces only the copy. The core is given it again by the next rawnf_prepare with
    // first_prepare set.
    memcpy(p->calib_data[instance], static_cast<const uint8_t *>(block) + ALGO_TUNING_RAWNF,
           sizeof(p->calib_data[instance]));
    return 0;
}

void rawnf_process_lpd_enable_cmd(const void *params)
{
    // Kept outside the private data, so the setting reaches every handle and outlives
    // rawnf_deinit.
    rawnf_lpd_enable = block_param_word(params, 0);
    if (rawnf_lpd_enable != 0) {
        ISP_LOGI(RAWNF_TAG, "rawnf_lpd_enable enable\n");
    } else {
        ISP_LOGI(RAWNF_TAG, "rawnf_lpd_enable disable\n");
    }
}

void rawnf_process_enable_cmd(rawnf_priv_t *p, const void *params)
{
    p->enable = block_param_word(params, 0);
    if (p->enable != 0) {
        ISP_LOGI(RAWNF_TAG, "rawnf enable\n");
    } else {
        ISP_LOGI(RAWNF_TAG, "rawnf disable\n");
    }
}

int rawnf_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    (void)ack;
    rawnf_priv_t *p = priv_of(handle);
    if (p == nullptr || params == nullptr) {
        RAWNF_BAD_PTR(handle);
        return -1;
    }
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    switch (cmd) {
    case CMD_STOP_CAPTURE:
        // Clears the latched flag too, so the next metadata reports 0 without waiting for
        // rawnf_update_status.
        for (uint32_t i = 0; i < n; i++) {
            p->manual_mode[i] = 0;
            p->manual[i] = nullptr;
            p->status[i].manual_applied = 0;
            p->status[i].manual_latched = 0;
        }
        break;
    case CMD_MANUAL_PARAM:
        ISP_LOGI(RAWNF_TAG, "flow=%d,manual1=%d,manual2=%d\n", (int)block_param_word(params, 0), (int)block_param_word(params, 4),
                 (int)block_param_word(params, 8));
        for (uint32_t i = 0; i < n; i++) {
            // The payload is a flow word, one mode word per instance at bytes 4 and 8, then the
            // sets of 144 bytes: instance 0 at byte 12, instance 1 at byte 156.
            p->manual_mode[i] = block_param_word(params, 4 + 4 * i);
            ISP_LOGI(RAWNF_TAG, "rawnf cap manual[%d]: %d\n", (int)i, (int)p->manual_mode[i]);
            if (p->manual_mode[i] == 0) {
                p->manual[i] = nullptr;
            } else {
                // Copied, so the application's buffer need not outlive the command. This also
                // happens for the filter-off mode, whose set is not used by run_and_pack.
                memcpy(p->manual_set[i], static_cast<const uint8_t *>(params) + 12 + 4 * RAWNF_VALUES * i,
                       sizeof(p->manual_set[i]));
                p->manual[i] = p->manual_set[i];
            }
        }
        break;
    case CMD_LPD_ENABLE:
        rawnf_process_lpd_enable_cmd(params);
        break;
    case CMD_ENABLE:
        rawnf_process_enable_cmd(p, params);
        break;
    case CMD_RUN:
        // A single byte, while the other switches take a whole word.
        p->run = static_cast<const uint8_t *>(params)[0];
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

// Writes the stored manual set without running the core, so no prepared context is needed. It
// returns -1 when no set is in force and leaves the table untouched.
int rawnf_get_manual_reg_out(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state)
{
    rawnf_priv_t *p = priv_of(handle);
    // Indices past the records, or no record to read the pipes from.
    if (p == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM || handle->inst_map[instance] == nullptr) {
        return -1;
    }
    if (p->manual_mode[instance] == 0 || p->manual[instance] == nullptr) {
        return -1;
    }
    rawnf_convert_reg(p->manual[instance], p->manual_mode[instance], p->reg_out);
    p->status[instance].manual_applied = 1;
    return write_reg_out(handle->inst_map[instance]->env[state], cfg_tab, p->reg_out, __func__);
}

// The entries are matched by position, so their order must follow the members of algo_ops_t.
const algo_ops_t algo_ops_rawnf = {
    rawnf_init,        rawnf_deinit,        rawnf_prepare,   rawnf_schedule,           rawnf_process_raw,
    rawnf_process_tag, rawnf_update_status, rawnf_update_md, rawnf_update_calibration, rawnf_process_cmd,
};
