// YUV noise module (row yuvnf): the back-end YUV noise filter. Prepare sizes
// the filter from the image, every frame the core turns the AE gain into the
// dynamic settings, and the lens-shading module's radial gains follow along.
#include <cstring>

#include "algo/algo_types.h"
#include "algo/blocks/lsc_adapter.h"
#include "algo/blocks/yuvnf_setters.h"
#include "algo/core/yuvnf_core.h"
#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

#define YUVNF_TAG "algo_yuvnf"
// A macro so that __func__ names the function that refused. The callers here all pass the handle,
// so a non-null pointer in the log means that another argument, an index, a missing record or
// missing private data was the cause.
#define YUVNF_BAD_PTR(p) ISP_LOGE(YUVNF_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

namespace {

constexpr uint32_t CMD_STOP_CAPTURE = 25;
constexpr uint32_t CMD_MANUAL_PARAM = 41;
// The sharpening module matches the same number, but each module keeps a mode word of its own.
constexpr uint32_t CMD_LPD_ENABLE = 72;
constexpr uint32_t CMD_ENABLE = 83;
// Manual modes: 0 is automatic, 1 replaces the dynamic settings in captures, and 2 sets the
// filter's bypass on the raw path.
constexpr uint32_t YUVNF_MANUAL_BYPASS = 2;

// Results for one flow. The basic record is kept per pipe, while a single dynamic block serves
// both pipes.
struct yuvnf_status_t {
    yuvnf_basic_out_t yuvnf_basic_reg_hw[PIPE_NUM];
    yuvnf_dynamic_cfgtbl_t yuvnf_dynamic_reg_hw;
};

// State behind one handle, shared by the instances. The core's contexts are not here but in the
// handle's algo_context, one per instance and flow.
struct yuvnf_priv {
    uint32_t manual_mode[ALGO_INST_NUM];
    uint8_t manual_in[ALGO_INST_NUM][YUVNF_CFG_BYTES];
    // Null, or the address of the same instance's manual_in, so the settings outlive the command
    // that brought them.
    const uint8_t *manual[ALGO_INST_NUM];
    // Raw tuning bytes, one block per instance and tuning flow; prepare hands them to the core as
    // yuvnf_calib_t.
    uint8_t calib_data[ALGO_INST_NUM][ALGO_TUNING_FLOWS][ALGO_TUNING_YUVNF_FLOW];
    // Indexed by flow, not by instance: instances scheduled in the same flow overwrite each
    // other's dynamic block, so each must be written to its table before the next is computed.
    yuvnf_status_t yuvnf_status[ALGO_FLOW_NUM];
    uint32_t enable;
};

// Tuning-update mode, one word for every camera.
uint32_t yuvnf_lpd_enable;

// Null covers both a missing handle and missing private data.
yuvnf_priv *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<yuvnf_priv *>(h->private_data) : nullptr;
}

// Pipe n is tested against bit n of the mask, so a mask of 1 selects pipe 0 and a mask of 2
// selects pipe 1.
bool be_pipe_selected(const algo_env_t &env, uint32_t pipe)
{
    return (block_be_pipes(&env) & (1u << pipe)) != 0;
}

// Takes the filter out of bypass and writes size and stripe settings for each selected pipe. The
// first failure ends the loop, which can leave one pipe configured and the other not.
int yuvnf_set_basic_cfg(const algo_env_t &env, cfg_tab_t *cfg_tab, const yuvnf_basic_out_t *basic)
{
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!be_pipe_selected(env, pipe)) {
            continue;
        }
        int rc = yuvnf_tab_set_bypass(pipe, cfg_tab, 0, 0);
        if (rc != 0) {
            ISP_LOG_FAILED(YUVNF_TAG, "cfg_tbl_yuvnf_set_bypass(i, cfg_tab, 0, 0)");
            return rc;
        }
        yuvnf_basic_table_t basic_cfg_table;
        basic_cfg_table.word0 = basic[pipe].step_exp;
        basic_cfg_table.word3 = basic[pipe].stripe_field;
        // Each pipe gets the width of its own stripe but the height of the whole image, of which
        // the cast keeps the low 16 bits.
        basic_cfg_table.width = env.be_stripe.width[pipe];
        basic_cfg_table.height = static_cast<uint16_t>(env.be_stripe.full_height);
        rc = yuvnf_tab_set_basic(pipe, cfg_tab, &basic_cfg_table);
        if (rc != 0) {
            ISP_LOG_FAILED(YUVNF_TAG, "cfg_tbl_yuvnf_set_basic(i, cfg_tab, &basic_cfg_table)");
            return rc;
        }
    }
    return 0;
}

// Both pipes of a split frame get identical dynamic bytes, since the settings depend on the gain
// and not on the stripe.
int yuvnf_set_dynamic_cfg(const algo_env_t &env, cfg_tab_t *cfg_tab, const yuvnf_dynamic_cfgtbl_t *dynamic)
{
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!be_pipe_selected(env, pipe)) {
            continue;
        }
        const int rc = yuvnf_tab_set_dynamic(pipe, cfg_tab, dynamic->bytes);
        if (rc != 0) {
            ISP_LOG_FAILED(YUVNF_TAG, "cfg_tbl_yuvnf_set_dynamic(i, cfg_tab, yuvnf_dynamic_reg_hw)");
            return rc;
        }
    }
    return 0;
}

// gain53 must hold YUVNF_GAIN_NUM entries, the size the raw path copies; the same gains go to each
// selected pipe.
int yuvnf_set_gainlsc(const algo_env_t &env, cfg_tab_t *cfg_tab, const uint16_t *gain53)
{
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!be_pipe_selected(env, pipe)) {
            continue;
        }
        const int rc = yuvnf_tab_set_lsc(pipe, cfg_tab, gain53);
        if (rc != 0) {
            ISP_LOG_FAILED(YUVNF_TAG, "cfg_tbl_yuvnf_set_lsc(i, cfg_tab, 0, lsc_gain_53_radius)");
            return rc;
        }
    }
    return 0;
}

// Adds one instance to the handle and copies its tuning. No core context is made here; prepare
// creates one the first time a flow is used.
int yuvnf_init(algo_handle_t **yuvnf_handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (yuvnf_handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(YUVNF_TAG, "input handle is NULL\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(YUVNF_TAG, "chromatix is NULL!\n");
        return -1;
    }
    const int acq = block_handle_acquire(yuvnf_handle, sizeof(yuvnf_priv));
    if (acq == BLOCK_HANDLE_FAIL) {
        ISP_LOGE(YUVNF_TAG, "memory_alloc yuvnf_handle fail!\n");
        return -1;
    }
    if (acq == BLOCK_PRIV_FAIL) {
        ISP_LOGE(YUVNF_TAG, "memory_alloc yuvnf private_data fail!\n");
        return -1;
    }
    algo_handle_t *h = *yuvnf_handle;
    yuvnf_priv *p = priv_of(h);
    h->inst_map[instance] = inst;
    // One instance's row spans all tuning flows, so prepare can later pick any core_flow without
    // going back to chromatix.
    memcpy(p->calib_data[instance], static_cast<const uint8_t *>(inst->chromatix) + ALGO_TUNING_YUVNF,
           sizeof(p->calib_data[instance]));
    // The switch is common to the instances, so initialising another one turns the filter on
    // again.
    p->enable = 1;
    return 0;
}

// Releases the core contexts before the handle, because the handle holds the only pointers to
// them.
int yuvnf_deinit(algo_handle_t **yuvnf_handle)
{
    if (yuvnf_handle == nullptr || *yuvnf_handle == nullptr) {
        return -1;
    }
    algo_handle_t *h = *yuvnf_handle;
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        for (uint32_t f = 0; f < ALGO_FLOW_NUM; f++) {
            auto *ctx = static_cast<yuvnf_core_ctx_t *>(h->algo_context[i][f]);
            if (ctx == nullptr) {
                continue;
            }
            const int rc = yuvnf_core_deinit(&ctx);
            if (rc != 0) {
                ISP_LOG_FAILED(YUVNF_TAG, "yuvnf_core_deinit(&algo_context)");
                // Leaves the handle in place with the contexts not yet released. Those already
                // released have null slots, so a repeated call skips them and goes on from here.
                return rc;
            }
            // The core was given the address of the local copy, so the slot in the handle has to
            // be cleared separately.
            h->algo_context[i][f] = nullptr;
        }
    }
    return block_handle_release(yuvnf_handle);
}

// Creates or refreshes the core context of a flow, lets the core derive the basic settings and
// programs them. It has to run before frames of that instance and flow, which pass this context to
// the core.
int yuvnf_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t algo_flow,
                  uint32_t core_flow, uint32_t first_prepare)
{
    yuvnf_priv *p = priv_of(handle);
    // Indices past the contexts or the calibration, or no record to read.
    if (p == nullptr || instance >= ALGO_INST_NUM || algo_flow >= ALGO_FLOW_NUM || core_flow >= ALGO_TUNING_FLOWS ||
        handle->inst_map[instance] == nullptr) {
        YUVNF_BAD_PTR(handle);
        return -1;
    }
    const algo_env_t &env = handle->inst_map[instance]->env[algo_flow];
    // Selected by algo_flow alone, so preparing a second instance in the same flow replaces these
    // basic records. The first one's values are in its table by then.
    yuvnf_status_t &status = p->yuvnf_status[algo_flow];
    // No back-end bit gives a pipe past the two records: pipe 0 then.
    const uint32_t first_pipe = algo_get_be_pipe_start(env.pipe_selection) < PIPE_NUM
                                    ? algo_get_be_pipe_start(env.pipe_selection)
                                    : 0;
    const auto *calib = reinterpret_cast<const yuvnf_calib_t *>(p->calib_data[instance][core_flow]);
    auto *ctx = static_cast<yuvnf_core_ctx_t *>(handle->algo_context[instance][algo_flow]);
    int rc;
    if (ctx == nullptr) {
        rc = yuvnf_core_init(&ctx, calib);
        if (rc != 0) {
            ISP_LOG_FAILED(YUVNF_TAG, "yuvnf_core_init(&algo_context, calib_data)");
            return rc;
        }
        // Stored at once, so that if a later step fails the context is still found and released by
        // deinit.
        handle->algo_context[instance][algo_flow] = ctx;
    } else if (first_prepare != 0) {
        // A new context got its calibration at creation. An existing one is handed it again only
        // on a first prepare; other prepares keep what the context has.
        rc = yuvnf_core_set_calib_param(ctx, calib);
        if (rc != 0) {
            ISP_LOG_FAILED(YUVNF_TAG, "yuvnf_core_set_calib_param(algo_context, calib_data)");
            return rc;
        }
    }
    const algo_stripe_t &s = env.be_stripe;
    // Describes the whole image and its split by position: the width is that of stripe 0, while
    // the overlaps are entries 1 and 2.
    yuvnf_basic_in_t basic_in = {s.full_width, s.full_height, s.stripe_num, s.width[0], s.overlap[1], s.overlap[2], 0};
    rc = yuvnf_core_prepare(&ctx, &basic_in, &status.yuvnf_basic_reg_hw[first_pipe]);
    if (rc != 0) {
        ISP_LOG_FAILED(YUVNF_TAG, "yuvnf_core_prepare(&algo_context, &basic_in, yuvnf_basic_reg_hw)");
        return rc;
    }
    // The core derives one record; a frame split over both pipes uses it on each.
    status.yuvnf_basic_reg_hw[first_pipe ^ 1u] = status.yuvnf_basic_reg_hw[first_pipe];
    return yuvnf_set_basic_cfg(env, cfg_tab, status.yuvnf_basic_reg_hw);
}

// Runs one instance for one frame in three steps: the core computes the dynamic settings, manual
// ones may replace them, then the settings and the lens-shading gains go to the table. The
// instance must be in range on entry, as it is used as an index before any test.
int yuvnf_sub_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state,
                       uint32_t algo_flow, uint32_t schedule_flag)
{
    yuvnf_priv *p = priv_of(handle);
    // No record to read the pipes from, or a flow past the two contexts.
    if (p == nullptr || pt == nullptr || handle->inst_map[instance] == nullptr || algo_flow >= ALGO_FLOW_NUM) {
        YUVNF_BAD_PTR(handle);
        return -1;
    }
    // The environment is chosen by camera state, while the context and the result record are
    // chosen by algo_flow.
    const algo_env_t &env = handle->inst_map[instance]->env[state];
    yuvnf_dynamic_cfgtbl_t *dynamic = &p->yuvnf_status[algo_flow].yuvnf_dynamic_reg_hw;
    const yuvnf_dynamic_in_t dynamic_in = {pt->tbl_ae[ALGO_PT_AE_GAIN + instance]};
    int rc = yuvnf_core_exec(static_cast<yuvnf_core_ctx_t *>(handle->algo_context[instance][algo_flow]), &dynamic_in,
                             dynamic, schedule_flag);
    if (rc != 0) {
        ISP_LOG_FAILED(YUVNF_TAG, "yuvnf_core_exec(algo_context, &dynamic_in, yuvnf_dynamic_reg_hw, schedule_flag)");
        return rc;
    }
    // Must follow the core's run, whose result it overwrites. Preview stays automatic even while a
    // manual mode is set, and mode 2 does not count here.
    if (state == CAMERA_STATE_CAPTURE && p->manual_mode[instance] == 1 && p->manual[instance] != nullptr) {
        yuvnf_get_hw_dynamic_cfg(p->manual[instance], dynamic);
    }
    // Only tuning-update mode 1 with the filter switched off holds the dynamic settings back. The
    // record is up to date all the same.
    if (!(yuvnf_lpd_enable == 1 && p->enable == 0)) {
        rc = yuvnf_set_dynamic_cfg(env, cfg_tab, dynamic);
        if (rc != 0) {
            return rc;
        }
    }
    // Written even when the dynamic settings were held back, so the filter's radial gains keep
    // following the lens-shading result.
    return yuvnf_set_gainlsc(env, cfg_tab, pt->tbl_lsc.lsc_fw_out.lsc_gain_53_radius);
}

// Preview runs the instances in turn and ignores the instance argument. Any other state counts as
// capture for the named instance. A failure inside yuvnf_sub_schedule is logged and 0 is returned,
// so one camera's error does not stop the next.
int yuvnf_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                   uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    // Missing tables are refused where a frame reads or writes them.
    if (priv_of(handle) == nullptr) {
        YUVNF_BAD_PTR(handle);
        return -1;
    }
    if (state == CAMERA_STATE_PREVIEW) {
        // The count comes from instance 0's record, so that instance is the one the loop depends
        // on.
        const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
        for (uint32_t i = 0; i < n; i++) {
            if (yuvnf_sub_schedule(handle, block_pt(pt, i), block_table(cfg_tab, i, 0), i, 0,
                                   algo_flow, schedule_flag) != 0) {
                ISP_LOG_FAILED(YUVNF_TAG, "yuvnf_sub_schedule(handle, pt, cfg_tab, i, state, algo_flow, schedule_flag)");
            }
        }
    } else if (instance >= ALGO_INST_NUM) {
        // Only the capture state indexes by the instance: past the two
        // instances it would read and write outside the tables.
        YUVNF_BAD_PTR(handle);
        return -1;
    } else if (yuvnf_sub_schedule(handle, block_pt(pt, instance),
                                  block_table(cfg_tab, instance, CAMERA_STATE_CAPTURE), instance, CAMERA_STATE_CAPTURE,
                                  algo_flow, schedule_flag) != 0) {
        ISP_LOG_FAILED(YUVNF_TAG, "yuvnf_sub_schedule(handle, pt, cfg_tab, instance, state, algo_flow, schedule_flag)");
    }
    return 0;
}

// Does the work of a frame from raw metadata: gain and lens-shading gains are read from it and the
// filter's index bytes are written back. It ignores the enable and tuning-update words, and it
// returns errors where schedule only logs them.
int yuvnf_process_raw(algo_handle_t *handle, uint32_t *raw_md, cfg_tab_t *cfg_tab, uint32_t instance,
                      uint32_t state, uint32_t algo_flow, uint32_t proc_flag)
{
    yuvnf_priv *p = priv_of(handle);
    // No block or record, or indices past the records and contexts.
    if (p == nullptr || raw_md == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM ||
        algo_flow >= ALGO_FLOW_NUM || handle->inst_map[instance] == nullptr) {
        YUVNF_BAD_PTR(handle);
        return -1;
    }
    auto *md = reinterpret_cast<uint8_t *>(raw_md);
    const algo_env_t &env = handle->inst_map[instance]->env[state];
    yuvnf_dynamic_cfgtbl_t *dynamic = &p->yuvnf_status[algo_flow].yuvnf_dynamic_reg_hw;
    // Gains lie 4 bytes apart by instance, so instance 1 is read at ALGO_MD_AE_GAIN + 4.
    const yuvnf_dynamic_in_t dynamic_in = {block_param_word(md, ALGO_MD_AE_GAIN + 4 * instance)};
    int rc = yuvnf_core_exec(static_cast<yuvnf_core_ctx_t *>(handle->algo_context[instance][algo_flow]), &dynamic_in,
                             dynamic, proc_flag);
    if (rc != 0) {
        ISP_LOG_FAILED(YUVNF_TAG, "yuvnf_core_exec(algo_context, &dynamic_in, yuvnf_dynamic_reg_hw, proc_flag)");
        return rc;
    }
    if (state == CAMERA_STATE_CAPTURE && p->manual_mode[instance] == 1 && p->manual[instance] != nullptr) {
        yuvnf_get_hw_dynamic_cfg(p->manual[instance], dynamic);
    }
    // Taken after the manual override, so the metadata describes the settings that are used. It is
    // written before the table, so it stands even if a setter below fails.
    memcpy(md + ALGO_MD_YUVNF_EXT, dynamic->bytes + YUVNF_DYN_INDEX, ALGO_MD_YUVNF_EXT_BYTES);
    rc = yuvnf_set_dynamic_cfg(env, cfg_tab, dynamic);
    if (rc != 0) {
        return rc;
    }
    // Each instance has its own lens-shading block, ALGO_MD_LSC_BYTES apart, so instance 1 starts
    // one block further on.
    const uint8_t *lsc_md = md + ALGO_MD_LSC + ALGO_MD_LSC_BYTES * instance;
    uint16_t gain53[YUVNF_GAIN_NUM];
    // Copied into a local array because the source is a byte offset in the metadata, which carries
    // no promise of alignment for uint16_t.
    memcpy(gain53, lsc_md + offsetof(lsc_md_t, lsc_gain_53_radius), sizeof(gain53));
    rc = yuvnf_set_gainlsc(env, cfg_tab, gain53);
    if (rc != 0) {
        return rc;
    }
    // Depends on the manual mode alone and not on the camera state. The value is written for both
    // outcomes, so once the mode leaves 2 the next raw frame clears the bypass.
    const uint32_t full_bypass = p->manual_mode[instance] == YUVNF_MANUAL_BYPASS ? 1 : 0;
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        if (!be_pipe_selected(env, pipe)) {
            continue;
        }
        rc = yuvnf_tab_set_bypass(pipe, cfg_tab, full_bypass, 0);
        if (rc != 0) {
            ISP_LOG_FAILED(YUVNF_TAG, "cfg_tbl_yuvnf_set_bypass(i, cfg_tab, bypass, 0)");
            return rc;
        }
    }
    return 0;
}

int yuvnf_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int yuvnf_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int yuvnf_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *raw_md)
{
    (void)md;
    yuvnf_priv *p = priv_of(handle);
    // No state to publish or no block to write.
    if (p == nullptr || raw_md == nullptr) {
        YUVNF_BAD_PTR(handle);
        return -1;
    }
    // Publishes flow 0 only. The bytes are those of the instance computed last in that flow, since
    // the record is shared.
    memcpy(reinterpret_cast<uint8_t *>(raw_md) + ALGO_MD_YUVNF_EXT,
           p->yuvnf_status[0].yuvnf_dynamic_reg_hw.bytes + YUVNF_DYN_INDEX, ALGO_MD_YUVNF_EXT_BYTES);
    return 0;
}

int yuvnf_update_calibration(algo_handle_t *handle, uint32_t instance, const void *block)
{
    yuvnf_priv *p = priv_of(handle);
    // No block to copy from, or an instance past the two copies.
    if (p == nullptr || block == nullptr || instance >= ALGO_INST_NUM) {
        YUVNF_BAD_PTR(handle);
        return -1;
    }
    // Replaces the stored bytes without calling the core. An existing context is handed them again
    // at the next prepare with first_prepare set.
    memcpy(p->calib_data[instance], static_cast<const uint8_t *>(block) + ALGO_TUNING_YUVNF,
           sizeof(p->calib_data[instance]));
    return 0;
}

void yuvnf_process_lpd_enable_cmd(const void *params)
{
    // Acts on all handles at once, since the word lives outside the private state.
    yuvnf_lpd_enable = block_param_word(params, 0);
    if (yuvnf_lpd_enable != 0) {
        ISP_LOGI(YUVNF_TAG, "yuvnf_lpd_enable enable\n");
    } else {
        ISP_LOGI(YUVNF_TAG, "yuvnf_lpd_enable disable\n");
    }
}

void yuvnf_process_enable_cmd(yuvnf_priv *p, const void *params)
{
    p->enable = block_param_word(params, 0);
    if (p->enable != 0) {
        ISP_LOGI(YUVNF_TAG, "yuvnf enable\n");
    } else {
        ISP_LOGI(YUVNF_TAG, "yuvnf disable\n");
    }
}

// Commands change stored state and write no registers, so their effect shows with a later frame.
// An unknown command returns 0 as well.
int yuvnf_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    (void)ack;
    yuvnf_priv *p = priv_of(handle);
    if (p == nullptr || params == nullptr) {
        YUVNF_BAD_PTR(handle);
        return -1;
    }
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    switch (cmd) {
    case CMD_STOP_CAPTURE:
        for (uint32_t i = 0; i < n; i++) {
            // Clearing the mode also ends a bypass request, and the manual block has to be sent
            // again before it can be used.
            p->manual_mode[i] = 0;
            p->manual[i] = nullptr;
        }
        break;
    case CMD_MANUAL_PARAM:
        for (uint32_t i = 0; i < n; i++) {
            // The mode is stored as received, since its value matters later: 1 and 2 lead to
            // different paths. Modes are at bytes 4 and 8 for instances 0 and 1.
            p->manual_mode[i] = block_param_word(params, 4 + 4 * i);
            ISP_LOGI(YUVNF_TAG, "yuvnf cap manual[%d]: %d\n", (int)i, (int)p->manual_mode[i]);
            if (p->manual_mode[i] == 0) {
                p->manual[i] = nullptr;
            } else {
                // Manual blocks start at byte 16, so instance 1 is read from 16 + YUVNF_CFG_BYTES.
                // Any mode other than 0 copies its block, so the buffer must hold one even for
                // mode 2, which does not use it.
                memcpy(p->manual_in[i], static_cast<const uint8_t *>(params) + 16 + YUVNF_CFG_BYTES * i,
                       YUVNF_CFG_BYTES);
                p->manual[i] = p->manual_in[i];
            }
        }
        break;
    case CMD_LPD_ENABLE:
        yuvnf_process_lpd_enable_cmd(params);
        break;
    case CMD_ENABLE:
        yuvnf_process_enable_cmd(p, params);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

// Filled by position: the order must match the members of algo_ops_t.
const algo_ops_t algo_ops_yuvnf = {
    yuvnf_init,        yuvnf_deinit,        yuvnf_prepare,   yuvnf_schedule,           yuvnf_process_raw,
    yuvnf_process_tag, yuvnf_update_status, yuvnf_update_md, yuvnf_update_calibration, yuvnf_process_cmd,
};
