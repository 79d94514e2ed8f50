/*
 * Turns a frame's AE gain into one set of sharpening registers and writes it to the configuration
 * table for each back-end pipe in use. Init copies the tuning tables per instance and prepare
 * picks the table for a flow and programs the size; both must come before a frame is computed.
 * Schedule keeps its result in a record shared by the instances, from which the metadata update
 * copies the index, while the raw path uses a record of its own. Commands only change stored
 * state, which takes effect when a later frame is computed.
 */
#include "algo/blocks/sharpen_adapter.h"

#include <cstring>

#include "algo/algo_types.h"
#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/sharpen.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

namespace {

constexpr uint32_t CMD_START_CAPTURE = 24;
constexpr uint32_t CMD_STOP_CAPTURE = 25;
constexpr uint32_t CMD_MANUAL_PARAM = 39;
constexpr uint32_t CMD_LPD_ENABLE = 72;
constexpr uint32_t CMD_ENABLE = 84;

struct sharpen_status_t {
    sharpen_reg_hw rec[2];  // the first is used
};

// State behind one handle, shared by the instances. Manual settings are used in a capture only
// while manual_capture is 1 and param_manual is set, so two commands have to arrive, in either
// order.
struct sharpen_priv_t {
    uint32_t manual_capture[ALGO_INST_NUM];
    sharpen_param_t manual_set[ALGO_INST_NUM];
    // Null, or the address of the same instance's manual_set; it never points into a command
    // buffer.
    const sharpen_param_t *param_manual[ALGO_INST_NUM];
    sharpen_table_t calib[ALGO_INST_NUM][ALGO_TUNING_FLOWS];
    // Set by prepare and points into calib. Since the target is the stored copy itself, a
    // calibration update reaches the next frame without another prepare.
    const sharpen_table_t *algo_context_calib[ALGO_INST_NUM][ALGO_FLOW_NUM];
    // Indexed by camera state, not by instance. With two cameras in preview the second one's
    // registers replace the first one's here, which works because the first were already written
    // to their table.
    sharpen_status_t sharpen_status[ALGO_STATE_NUM];
    uint32_t enable;
};

// Tuning-update mode, one word for every camera.
uint32_t sharpen_lpd_enable;

// Gives null for a null handle and for a handle without private data, so callers need one test for
// both cases.
sharpen_priv_t *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<sharpen_priv_t *>(h->private_data) : nullptr;
}

// Bit n of the mask stands for pipe n: a mask of 2 selects pipe 1 alone, a mask of 3 selects pipes
// 0 and 1.
bool be_pipe_selected(const algo_env_t &env, uint32_t pipe)
{
    return (block_be_pipes(&env) & (1u << pipe)) != 0;
}

// Writes the same register words for each selected pipe and stops at the first failure, so an
// earlier pipe may already hold the new words when an error comes back.
int sharpen_drv_set_cfg(algo_handle_t *handle, const sharpen_reg_hw *reg, cfg_tab_t *cfg_tab, uint32_t instance,
                        uint32_t state)
{
    const algo_inst_ctx_t *inst = handle->inst_map[instance];
    // No record to read the pipes from.
    if (inst == nullptr) {
        SHARPEN_BAD_PTR(inst);
        return -1;
    }
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!be_pipe_selected(inst->env[state], pipe)) {
            continue;
        }
        const int rc = cfg_tab_set_sharpen_config(pipe, cfg_tab, reg->reg, SHARPEN_REG_NUM);
        if (rc != 0) {
            ISP_LOG_FAILED(SHARPEN_TAG, "cfg_tab_set_sharpen_config(i, cfg_tab, sharpen_reg_hw->reg, SHARPEN_REG_NUM)");
            return rc;
        }
    }
    return 0;
}

// Adds one instance to the handle. The arguments and the chromatix pointer are tested before
// anything is acquired, so these refusals leave the handle as it was.
int sharpen_init(algo_handle_t **sharpen_hd, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (sharpen_hd == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(SHARPEN_TAG, "input handle is NULL\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(SHARPEN_TAG, "get chromatix fail!\n");
        return -1;
    }
    const int acq = block_handle_acquire(sharpen_hd, sizeof(sharpen_priv_t));
    if (acq == BLOCK_HANDLE_FAIL) {
        ISP_LOGE(SHARPEN_TAG, "malloc sharpen_hd fail!\n");
        return -1;
    }
    if (acq == BLOCK_PRIV_FAIL) {
        ISP_LOGE(SHARPEN_TAG, "malloc sharpen private data fail!\n");
        return -1;
    }
    algo_handle_t *h = *sharpen_hd;
    sharpen_priv_t *p = priv_of(h);
    h->inst_map[instance] = inst;
    // The size is that of one instance's row, so this single copy brings the tables of all
    // ALGO_TUNING_FLOWS flows.
    memcpy(p->calib[instance], static_cast<const uint8_t *>(inst->chromatix) + ALGO_TUNING_SHARPEN,
           sizeof(p->calib[instance]));
    ISP_LOGI(SHARPEN_TAG, "inst=%d,cam_id=%d\n", (int)instance, (int)inst->cam_id);
    p->param_manual[instance] = nullptr;
    // One switch for the whole handle: initialising a further instance turns it on again.
    p->enable = 1;
    return 0;
}

int sharpen_deinit(algo_handle_t **sharpen_hd)
{
    if (sharpen_hd == nullptr || *sharpen_hd == nullptr) {
        return -1;
    }
    return block_handle_release(sharpen_hd);
}

// Binds a flow to a calibration table and programs the image size. algo_flow is the slot frames
// will look in and core_flow the tuning table it refers to, so the two may differ.
int sharpen_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t algo_flow,
                    uint32_t core_flow, uint32_t first_prepare)
{
    (void)first_prepare;
    sharpen_priv_t *p = priv_of(handle);
    // Indices past the tables, or no record to read the size from.
    if (p == nullptr || instance >= ALGO_INST_NUM || algo_flow >= ALGO_FLOW_NUM || core_flow >= ALGO_TUNING_FLOWS ||
        handle->inst_map[instance] == nullptr) {
        SHARPEN_BAD_PTR(handle);
        return -1;
    }
    p->algo_context_calib[instance][algo_flow] = &p->calib[instance][core_flow];
    const algo_env_t &env = handle->inst_map[instance]->env[algo_flow];
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!be_pipe_selected(env, pipe)) {
            continue;
        }
        // The width is the pipe's own stripe, the height that of the full image, as stripes divide
        // a frame only across its width.
        const int rc = cfg_tab_set_sharpen_size(pipe, cfg_tab, env.be_stripe.width[pipe], env.be_stripe.full_height);
        if (rc != 0) {
            ISP_LOG_FAILED(SHARPEN_TAG, "cfg_tab_set_sharpen_size(i, cfg_tab, width, height)");
            return rc;
        }
    }
    return 0;
}

uint32_t ae_gain_of(const uint32_t *ae_words, uint32_t instance)
{
    return ae_words[ALGO_PT_AE_GAIN + instance];
}

// Computes and programs the registers of one instance. The instance must be in range on entry,
// since it indexes the arrays here without a test, and prepare must have set the calibration
// pointer.
int sharpen_sub_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state,
                         uint32_t schedule_flag)
{
    (void)schedule_flag;
    sharpen_priv_t *p = priv_of(handle);
    // No table to read the gain from.
    if (p == nullptr || pt == nullptr) {
        SHARPEN_BAD_PTR(handle);
        return -1;
    }
    const uint32_t gain = ae_gain_of(pt->tbl_ae, instance);
    sharpen_reg_hw *preview = &p->sharpen_status[CAMERA_STATE_PREVIEW].rec[0];
    int rc;
    if (state == CAMERA_STATE_PREVIEW) {
        rc = sharpen_core_exec(p->algo_context_calib[instance][0], gain, preview);
        if (rc != 0) {
            ISP_LOG_FAILED(SHARPEN_TAG, "sharpen_core_exec(algo_context_calib, gain, sharpen_reg_hw)");
            return rc;
        }
    } else if (p->manual_capture[instance] == 1 && p->param_manual[instance] != nullptr) {
        // The manual result goes into the preview record, so the published index follows the
        // manual set until a later frame overwrites the record.
        rc = sharpen_convert_param_to_reg(p->param_manual[instance], gain, preview);
        if (rc != 0) {
            ISP_LOG_FAILED(SHARPEN_TAG, "sharpen_convert_param_to_reg(param_manual, gain, sharpen_reg_hw)");
            return rc;
        }
    } else {
        // The capture record is computed, but the registers handed on below
        // (and the index the metadata carries) stay the preview record's, as
        // the application side expects of captures without manual settings.
        rc = sharpen_core_exec(p->algo_context_calib[instance][state < ALGO_FLOW_NUM ? state : 0], gain,
                               &p->sharpen_status[CAMERA_STATE_CAPTURE].rec[0]);
        if (rc != 0) {
            ISP_LOG_FAILED(SHARPEN_TAG, "sharpen_core_exec(algo_context_calib, gain, sharpen_reg_hw)");
            return rc;
        }
    }
    // The registers are held back only when the mode word is exactly 1 and the block is switched
    // off; enable 0 alone changes nothing. The computation has already run, so the record stays
    // current for the metadata.
    if (sharpen_lpd_enable == 1 && p->enable == 0) {
        return 0;
    }
    return sharpen_drv_set_cfg(handle, preview, cfg_tab, instance, state < ALGO_STATE_NUM ? state : 1);
}

// Preview covers the instances in one call and ignores the instance argument; another state covers
// just the one named. A failure inside sharpen_sub_schedule is logged but not returned, so one
// camera's error does not stop the next.
int sharpen_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                     uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    (void)algo_flow;
    // Missing tables are refused where a frame reads or writes them.
    if (priv_of(handle) == nullptr) {
        SHARPEN_BAD_PTR(handle);
        return -1;
    }
    if (state == CAMERA_STATE_PREVIEW) {
        const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
        for (uint32_t i = 0; i < n; i++) {
            const algo_inst_ctx_t *inst = handle->inst_map[i];
            // Empty slots and instances marked mono are passed over in preview. The capture branch
            // below makes no mono test.
            if (inst == nullptr || inst->mono == 1) {
                continue;
            }
            if (sharpen_sub_schedule(handle, block_pt(pt, i), block_table(cfg_tab, i, CAMERA_STATE_PREVIEW), i, 0,
                                     schedule_flag) != 0) {
                ISP_LOG_FAILED(SHARPEN_TAG, "sharpen_sub_schedule(handle, pt, cfg_tab, i, state, schedule_flag)");
            }
        }
    } else if (instance >= ALGO_INST_NUM) {
        // Only the capture state indexes by the instance: past the two
        // instances it would read and write outside the tables.
        SHARPEN_BAD_PTR(handle);
        return -1;
    } else if (sharpen_sub_schedule(handle, block_pt(pt, instance),
                                    block_table(cfg_tab, instance, CAMERA_STATE_CAPTURE), instance, state,
                                    schedule_flag) != 0) {
        ISP_LOG_FAILED(SHARPEN_TAG, "sharpen_sub_schedule(handle, pt, cfg_tab, instance, state, schedule_flag)");
    }
    return 0;
}

// Takes the gain from the raw metadata instead of the AE table. Unlike schedule, it writes the
// registers whatever the enable and tuning-update words say, and it returns errors to the caller.
int sharpen_process_raw(algo_handle_t *handle, uint32_t *raw_md, cfg_tab_t *cfg_tab, uint32_t instance,
                        uint32_t state, uint32_t algo_flow, uint32_t proc_flag)
{
    (void)proc_flag;
    sharpen_priv_t *p = priv_of(handle);
    // No block, or indices past the records and tables.
    if (p == nullptr || raw_md == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM ||
        algo_flow >= ALGO_FLOW_NUM) {
        SHARPEN_BAD_PTR(handle);
        return -1;
    }
    const uint32_t gain = block_param_word(raw_md, ALGO_MD_AE_GAIN + 4 * instance);
    // A local record keeps this path from changing the preview record that schedule and the
    // metadata update rely on.
    sharpen_reg_hw local;
    memset(&local, 0, sizeof(local));
    int rc;
    if (state != CAMERA_STATE_PREVIEW && p->manual_capture[instance] == 1 && p->param_manual[instance] != nullptr) {
        rc = sharpen_convert_param_to_reg(p->param_manual[instance], gain, &local);
    } else {
        rc = sharpen_core_exec(p->algo_context_calib[instance][algo_flow], gain, &local);
    }
    if (rc != 0) {
        ISP_LOG_FAILED(SHARPEN_TAG, "sharpen_core_exec(algo_context_calib, gain, &sharpen_reg_hw)");
        return rc;
    }
    return sharpen_drv_set_cfg(handle, &local, cfg_tab, instance, state);
}

int sharpen_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int sharpen_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int sharpen_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *raw_md)
{
    (void)md;
    sharpen_priv_t *p = priv_of(handle);
    // No state to publish or no block to write.
    if (p == nullptr || raw_md == nullptr) {
        SHARPEN_BAD_PTR(handle);
        return -1;
    }
    // Shared by the instances, so the index published is that of the last computation stored here,
    // which can be a manual capture's.
    const sharpen_reg_hw &rec = p->sharpen_status[CAMERA_STATE_PREVIEW].rec[0];
    memcpy(reinterpret_cast<uint8_t *>(raw_md) + ALGO_MD_SHARPEN_EXT, &rec.index, ALGO_MD_SHARPEN_EXT_BYTES);
    return 0;
}

// The tables are taken as they are: the core reads no entry past a table's
// room and keeps the low point's value where two gain points are equal.
int sharpen_update_calibration(algo_handle_t *handle, uint32_t instance, const void *block)
{
    sharpen_priv_t *p = priv_of(handle);
    // No block to copy from, or an instance past the two copies.
    if (p == nullptr || block == nullptr || instance >= ALGO_INST_NUM) {
        SHARPEN_BAD_PTR(handle);
        return -1;
    }
    const uint8_t *section = static_cast<const uint8_t *>(block) + ALGO_TUNING_SHARPEN;
    // Overwritten in place, so the pointers set by prepare stay valid and lead to the new tables.
    memcpy(p->calib[instance], section, sizeof(p->calib[instance]));
    return 0;
}

void sharpen_process_lpd_enable_cmd(const void *params)
{
    sharpen_lpd_enable = block_param_word(params, 0);
    if (sharpen_lpd_enable != 0) {
        ISP_LOGI(SHARPEN_TAG, "sharpen_lpd_enable enable\n");
    } else {
        ISP_LOGI(SHARPEN_TAG, "sharpen_lpd_enable disable\n");
    }
}

void sharpen_process_enable_cmd(sharpen_priv_t *p, const void *params)
{
    p->enable = block_param_word(params, 0);
    if (p->enable != 0) {
        ISP_LOGI(SHARPEN_TAG, "sharpen enable\n");
    } else {
        ISP_LOGI(SHARPEN_TAG, "sharpen disable\n");
    }
}

// Unknown commands return 0 just as handled ones do. Words in params are addressed by byte offset.
int sharpen_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    (void)ack;
    sharpen_priv_t *p = priv_of(handle);
    if (p == nullptr || params == nullptr) {
        SHARPEN_BAD_PTR(handle);
        return -1;
    }
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    switch (cmd) {
    case CMD_START_CAPTURE: {
        const uint32_t mode = block_param_word(params, 4);
        for (uint32_t i = 0; i < n; i++) {
            // Modes 3 and 4 request manual capture. Another mode leaves the flags as they are,
            // since clearing them is left to the stop command.
            if (mode == 3 || mode == 4) {
                p->manual_capture[i] = 1;
            }
        }
        break;
    }
    case CMD_STOP_CAPTURE:
        for (uint32_t i = 0; i < n; i++) {
            p->manual_capture[i] = 0;
            // With the pointer dropped too, the next manual capture needs its parameters sent
            // again.
            p->param_manual[i] = nullptr;
        }
        break;
    case CMD_MANUAL_PARAM:
        for (uint32_t i = 0; i < n; i++) {
            // The flags come first, at bytes 4 and 8, then the sets from byte 12. Instance 1 has
            // its flag at 8 and its set at 12 + SHARPEN_PARAM_BYTES.
            const uint32_t flag = block_param_word(params, 4 + 4 * i);
            ISP_LOGI(SHARPEN_TAG, "sharpen cmd manual[%d] = %d\n", (int)i, (int)flag);
            if (flag == 0) {
                p->param_manual[i] = nullptr;
            } else {
                // Copied before the pointer is set, so the command buffer need not outlive this
                // call.
                memcpy(&p->manual_set[i], static_cast<const uint8_t *>(params) + 12 + SHARPEN_PARAM_BYTES * i,
                       SHARPEN_PARAM_BYTES);
                p->param_manual[i] = &p->manual_set[i];
            }
        }
        break;
    case CMD_LPD_ENABLE:
        sharpen_process_lpd_enable_cmd(params);
        break;
    case CMD_ENABLE:
        sharpen_process_enable_cmd(p, params);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

// Filled by position: the order must match the members of algo_ops_t.
const algo_ops_t algo_ops_sharpen = {
    sharpen_init,        sharpen_deinit,        sharpen_prepare,   sharpen_schedule,           sharpen_process_raw,
    sharpen_process_tag, sharpen_update_status, sharpen_update_md, sharpen_update_calibration, sharpen_process_cmd,
};
