/*
 * Drives the green-channel block of the back end from stored calibration and per-frame exposure,
 * gain and shading data. Init copies the calibration, prepare writes the static registers and
 * creates a core context per instance and flow, and schedule runs the core on that context and
 * writes its output to the selected pipes. Prepare therefore has to come before the first schedule
 * of the same instance and flow. Raw re-processing takes the same route with inputs from metadata
 * and its own result record. The static set links the two halves: prepare rewrites its centre
 * words, and the frame path borrows fixed bits from it.
 */
#include "algo/blocks/gcd_adapter.h"

#include <cstring>

#include "algo/algo_types.h"
#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

#define GCD_TAG "algo_gcd"

// The table setters receive both images as bare pointers, so a size that differs from the driver's
// has to stop the build here.
static_assert(GCD_INIT_WORDS == GCD_CONFIG_WORDS && GCD_REG_OUT_WORDS == GCD_DYNAMIC_WORDS, "register images");
// Prepare casts raw tuning bytes to gcd_calib_t, so the size of one flow's block has to match 4
// bytes plus 16 points.
static_assert(4 + 16 * sizeof(gcd_calib_point_t) == ALGO_TUNING_GCD_FLOW, "green-channel flow block size");

// Copied into each new handle. gcd_set_centre rewrites words 9 to 11, while gcd_build_reg_out
// keeps bits of words 0, 1 and 6 in the per-frame registers, so editing those three also changes
// what every frame writes.
const uint32_t gcd_init_value_default[GCD_INIT_WORDS] = {
    0x001041C0, 0x00201C37, 0x00000277, 0x00000000, 0x001E0001, 0x00AA00AA, 0x002800FA,
    0x01470147, 0x00501F03, 0x00023E1D, 0x04C80660, 0x00000B28, 0x00001F20, 0x1FFF0040,
    0x0000000D, 0x07190719, 0x01EF01E6, 0x01FF0046, 0x000E01CA,
};

// The slope word's numerator: the radial normalisation of the block.
static constexpr uint32_t GCD_SLOPE_NUM = 1642152;

void gcd_results(const gcd_algo_out_t *out, uint32_t *r)
{
    memcpy(r, out->cfg, sizeof(out->cfg));
    r[8] = out->geq_thr1;
    r[9] = out->geq_thr2;
    r[10] = out->geq_thr5;
    r[11] = out->geq_thr6;
}

// The result words are ORed in without masks, so each must already fit its field: r[1] has bits 9
// to 15 of w[0], and a value of 128 would set bit 16. With the default set, t[0] 0x001041C0 loses
// those bits and bits 28 to 31, which leaves 0x001001C0 before r[1] goes in.
void gcd_build_reg_out(const gcd_algo_out_t *algo_out, const uint32_t *t, uint32_t *w)
{
    uint32_t r[GCD_RESULT_WORDS];
    gcd_results(algo_out, r);
    w[0] = (t[0] & ~(0x7fu << 9 | 0xfu << 28)) | r[1] << 9;
    w[1] = (t[1] & 7u) | r[4] << 3 | r[2] << 8 | r[3] << 16;
    w[2] = r[8] | r[9] << 16;
    w[3] = (t[6] & 0x0fff0000u) | r[0];
    w[4] = r[10] | r[11] << 16;
    w[5] = r[5] | r[6] << 8;
}

// Centre 1632, 1224 with total 2856 gives 1642152 / 2856 = 574 = 0x23E; shifted and joined with
// the kept low byte 0x1D, word 9 becomes 0x00023E1D. Word 10 becomes 0x04C80660 and word 11 0xB28,
// the values of the default set. The total is a separate argument because cx moves with the
// stripe.
void gcd_set_centre(uint32_t *t, int32_t cx, int32_t cy, int32_t total)
{
    // A frame without a size has no centre: the slope's division by zero is
    // skipped and the previous words stay. A negative sum (halves of widths
    // past 2^31) divides as the unsigned word it is.
    if (total == 0) {
        return;
    }
    // The division comes before the shift, so the low byte stays free for the bits kept from word
    // 9. Even a total of 1 gives 420390912, which fits the word.
    const uint32_t slope = (GCD_SLOPE_NUM / static_cast<uint32_t>(total)) << 8;
    t[9] = slope | (t[9] & 0xffu);
    // cx has the low 16 bits: a negative one would spill into cy's field.
    t[10] = static_cast<uint32_t>(cy) << 16 | (static_cast<uint32_t>(cx) & 0xffffu);
    t[11] = static_cast<uint32_t>(total);
}

namespace {

constexpr uint32_t CMD_MANUAL_PARAM = 42;
// The capture mode that arms the manual words; a start in another mode leaves the flag as it was.
constexpr uint32_t GCD_CAPTURE_MANUAL = 3;

// Results of raw re-processing, held apart so that such a run does not replace the live frame's
// algo_out and reg_out. A live run still refreshes the cfg words in here.
struct gcd_md_t {
    gcd_algo_out_t algo_out;
    uint32_t reg_out[GCD_REG_OUT_WORDS];
};

// Calibration is stored per instance and flow, but algo_out, reg_out and the static set exist once
// per handle. A frame's output therefore has to reach the configuration table before the next
// instance runs.
struct gcd_priv_t {
    uint32_t manual_flag;
    uint32_t manual_words[GCD_MANUAL_WORDS];
    // Null for no override, otherwise the address of manual_words.
    const uint32_t *manual;
    uint8_t calib_data[ALGO_INST_NUM][ALGO_TUNING_FLOWS][ALGO_TUNING_GCD_FLOW];
    gcd_algo_out_t algo_out;
    uint32_t reg_out[GCD_REG_OUT_WORDS];
    gcd_md_t gcd_md;
    // The static register set of this camera: prepares of two cameras never
    // share one table between the centre update and the copy.
    uint32_t g_gcd_init_value[GCD_INIT_WORDS];
};

gcd_priv_t *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<gcd_priv_t *>(h->private_data) : nullptr;
}

// Replaces cfg alone: the four thresholds and the shading curve stay as the core computed them.
void replace_results(gcd_algo_out_t *out, const uint32_t *words)
{
    memcpy(out->cfg, words, sizeof(out->cfg));
}

// Writes the same registers and shading table to each pipe whose bit is set; a mask of 2 skips
// pipe 0. The first failure ends the loop, and pipes already written keep their new values.
int gcd_set_dynamic_cfg(const algo_env_t *env, cfg_tab_t *cfg_tbl, const uint32_t *lsc_lut, const uint32_t *reg_out)
{
    const uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        int rc = cfg_tab_set_gcd_dynamic_config(i, cfg_tbl, reg_out);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "cfg_tab_set_gcd_dynamic_config(i, cfg_tbl, reg_out)");
            return rc;
        }
        rc = cfg_tab_set_gcd_lsc_lut(i, cfg_tbl, lsc_lut);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "cfg_tab_set_gcd_lsc_lut(i, cfg_tbl, lsc_lut)");
            return rc;
        }
    }
    return 0;
}

int gcd_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(GCD_TAG, "input handle is NULL\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        return -1;
    }
    const int acq = block_handle_acquire(handle, sizeof(gcd_priv_t));
    if (acq < 0) {
        return -1;
    }
    gcd_priv_t *p = priv_of(*handle);
    // Only a new handle is seeded. Seeding again for a second instance would wipe the centre words
    // that a prepare may have written.
    if (acq == BLOCK_HANDLE_CREATED) {
        memcpy(p->g_gcd_init_value, gcd_init_value_default, sizeof(p->g_gcd_init_value));
    }
    (*handle)->inst_map[instance] = inst;
    (void)block_copy_tuning(p->calib_data[instance], inst->chromatix, ALGO_TUNING_GCD, sizeof(p->calib_data[instance]));
    p->manual = nullptr;
    return 0;
}

// The core's deinit takes the address of a typed pointer, so the slot passes through a local and
// gets back whatever the deinit left there, on failure too.
int gcd_release_core(void **slot)
{
    auto *ctx = static_cast<gcd_core_ctx_t *>(*slot);
    const int rc = gcd_core_deinit(&ctx);
    *slot = ctx;
    return rc;
}

// The contexts go first because they are reached through the handle. A failed context release is
// ignored and the handle is released all the same.
int gcd_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    (void)block_core_deinit_all(*handle, gcd_release_core, 0);
    return block_handle_release(handle);
}

// algo_flow picks the environment and the context slot, core_flow the calibration block. Registers
// are written before the context is made, so a failed table write returns without creating or
// recalibrating one.
int gcd_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t algo_flow, uint32_t core_flow,
                uint32_t first_prepare)
{
    gcd_priv_t *p = priv_of(handle);
    const algo_env_t *env = p != nullptr && instance < ALGO_INST_NUM && algo_flow < ALGO_FLOW_NUM
                                ? block_env(handle, instance, algo_flow)
                                : nullptr;
    // No record (or indices past the contexts), or a core flow past the four blocks.
    if (env == nullptr || core_flow >= ALGO_TUNING_FLOWS) {
        BLOCK_BAD_PTR(GCD_TAG, handle);
        return -1;
    }
    const algo_stripe_t &s = env->be_stripe;
    int32_t cx = static_cast<int32_t>(s.full_width) / 2;
    const int32_t cy = static_cast<int32_t>(s.full_height) / 2;
    // Summed before the stripe shifts below, so each pipe gets the slope of the whole frame.
    const int32_t total = cx + cy;
    const uint32_t pipes = block_be_pipes(env);
    uint32_t *t = p->g_gcd_init_value;
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        // cx carries over from pipe to pipe. With full_width 4000, width[0] 2100, overlap[0] and
        // overlap[1] 0 and overlap[2] 100, pipe 0 gets 2000 and pipe 1 gets 2000 + 0 - (2100 -
        // 100) = 0.
        cx += i == 0 ? s.overlap[0] : static_cast<int32_t>(s.overlap[1]) - (s.width[0] - s.overlap[2]);
        gcd_set_centre(t, cx, cy, total);
        int rc = cfg_tab_set_gcd_bypass(i, cfg_tbl, 0);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "cfg_tab_set_gcd_bypass(i, cfg_tbl, bypass)");
            return rc;
        }
        rc = cfg_tab_set_gcd_size(i, cfg_tbl, 0, 0, s.width[i], static_cast<uint16_t>(s.full_height));
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "cfg_tab_set_gcd_size(i, cfg_tbl, left, top, crop_right[i], crop_bottom)");
            return rc;
        }
        // The single table is rewritten for each pipe, so it has to go out before the next turn
        // changes the centre. The last pipe's centre stays in it, which does not affect the frame
        // path: that reads words 0, 1 and 6.
        rc = cfg_tab_set_gcd_config(i, cfg_tbl, t);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "cfg_tab_set_gcd_config(i, cfg_tbl, g_gcd_init_value)");
            return rc;
        }
    }
    const auto *calib = reinterpret_cast<const gcd_calib_t *>(p->calib_data[instance][core_flow]);
    auto *ctx = static_cast<gcd_core_ctx_t *>(handle->algo_context[instance][algo_flow]);
    // A context is created once per instance and flow. An existing one is handed the stored
    // calibration again only when first_prepare is set; gcd_update_calibration by itself changes
    // just the stored bytes.
    if (ctx == nullptr) {
        const int rc = gcd_core_init(&ctx, calib);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "gcd_core_init(&algo_context, calib_data)");
            return rc;
        }
        handle->algo_context[instance][algo_flow] = ctx;
    } else if (first_prepare != 0) {
        const int rc = gcd_core_set_calib_param(ctx, calib);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "gcd_core_set_calib_param(algo_context, calib_data)");
            return rc;
        }
    }
    return 0;
}

// One core run: exposure and gain are the only AE words the core reads.
int gcd_run_core(algo_handle_t *handle, gcd_priv_t *p, uint32_t instance, uint32_t state, uint32_t expo,
                 uint32_t gain, const uint16_t *lsc_gain, uint32_t gr, uint32_t gb, gcd_algo_out_t *out,
                 uint32_t *reg_out, const char *op)
{
    uint32_t tbl_ae[ALGO_AE_TABLE_WORDS] = {};
    tbl_ae[3] = expo;
    tbl_ae[4] = gain;
    const int rc = gcd_core_exec(static_cast<gcd_core_ctx_t *>(handle->algo_context[instance][state]), tbl_ae, out,
                                 lsc_gain, gr, gb);
    if (rc != 0) {
        ISP_LOG_FAILED_AT(GCD_TAG, op, "gcd_core_exec(algo_context, &tbl_ae, &algo_out, lsc_gain_256_for_dem, Gr_gain, Gb_gain)");
        return rc;
    }
    // Manual words apply to captures alone, and need both the armed flag and the parameters.
    // Either branch leaves the same cfg words in gcd_md. The second one excludes the raw path,
    // where out is that very record and memcpy would copy it onto itself.
    if (state == CAMERA_STATE_CAPTURE && p->manual_flag != 0 && p->manual != nullptr) {
        replace_results(out, p->manual);
        replace_results(&p->gcd_md.algo_out, p->manual);
    } else if (out != &p->gcd_md.algo_out) {
        replace_results(&p->gcd_md.algo_out, out->cfg);
    }
    // Has to follow the override, because the registers are packed from cfg.
    gcd_build_reg_out(out, p->g_gcd_init_value, reg_out);
    return 0;
}

int gcd_schedule_core(algo_handle_t *handle, algo_pt_t *pt_all, uint32_t instance, uint32_t state)
{
    gcd_priv_t *p = priv_of(handle);
    // No table to read the exposure, gain and shading gains from.
    if (pt_all == nullptr) {
        BLOCK_BAD_PTR(GCD_TAG, pt_all);
        return -1;
    }
    const algo_pt_t &pt = pt_all[instance];
    // The AWB adapter writes its record into table 0 only: the second
    // camera's own table would hand the core Gr and Gb gains of 0.
    const awb_pt_gain_t &wb = pt_all[0].tbl_awb.wb_gain_param;
    return gcd_run_core(handle, p, instance, state, pt.tbl_ae[ALGO_PT_AE_EXPO_US + instance],
                        pt.tbl_ae[ALGO_PT_AE_GAIN + instance], pt.tbl_lsc.lsc_fw_out.lsc_gain_256_for_dem, wb.Gr_gain,
                        wb.Gb_gain, &p->algo_out, p->reg_out, __func__);
}

// Preview serves all instances in one call and ignores the instance argument. Every other state is
// handled as a capture of the given instance.
int gcd_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                 uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    (void)algo_flow;
    (void)schedule_flag;
    gcd_priv_t *p = priv_of(handle);
    // Missing tables are refused where a frame reads or writes them.
    if (p == nullptr) {
        BLOCK_BAD_PTR(GCD_TAG, handle);
        return -1;
    }
    if (state != CAMERA_STATE_PREVIEW) {
        // Only the capture state indexes by the instance: past the two
        // instances it would read and write outside the tables.
        if (instance >= ALGO_INST_NUM) {
            BLOCK_BAD_PTR(GCD_TAG, handle);
            return -1;
        }
        const algo_env_t *env = block_env(handle, instance, CAMERA_STATE_CAPTURE);
        int rc = gcd_schedule_core(handle, pt, instance, CAMERA_STATE_CAPTURE);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "gcd_schedule_core(handle, pt, instance, state, schedule_flag)");
            return rc;
        }
        rc = gcd_set_dynamic_cfg(env, block_table(cfg_tab, instance, CAMERA_STATE_CAPTURE), p->algo_out.lsc_curve,
                                 p->reg_out);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "gcd_set_dynamic_cfg(env, cfg_tbl, lsc_lut, reg_out)");
        }
        return rc;
    }
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    // A mono first camera ends the preview run before the core is called. A mono camera further on
    // ends the loop, so instances after it are not run either.
    if (n == 0 || handle->inst_map[0]->mono == 1) {
        return 0;
    }
    // Each instance runs on its own context, environment and AE entries.
    for (uint32_t i = 0; i < n; i++) {
        // A camera whose init failed (the manager goes on without it) has no record here.
        if (handle->inst_map[i] == nullptr) {
            continue;
        }
        if (i > 0 && handle->inst_map[i]->mono == 1) {
            break;
        }
        int rc = gcd_schedule_core(handle, pt, i, CAMERA_STATE_PREVIEW);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "gcd_schedule_core(handle, pt, i, state, schedule_flag)");
            return rc;
        }
        // Written out inside the loop because the next instance overwrites algo_out and reg_out.
        rc = gcd_set_dynamic_cfg(block_env(handle, i, CAMERA_STATE_PREVIEW),
                                 block_table(cfg_tab, i, CAMERA_STATE_PREVIEW), p->algo_out.lsc_curve, p->reg_out);
        if (rc != 0) {
            ISP_LOG_FAILED(GCD_TAG, "gcd_set_dynamic_cfg(env, cfg_tbl, lsc_lut, reg_out)");
            return rc;
        }
    }
    return 0;
}

int gcd_process_raw(algo_handle_t *handle, uint32_t *raw_md, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                    uint32_t algo_flow, uint32_t proc_flag)
{
    (void)algo_flow;
    (void)proc_flag;
    gcd_priv_t *p = priv_of(handle);
    const algo_env_t *env = p != nullptr && raw_md != nullptr && instance < ALGO_INST_NUM && state < ALGO_STATE_NUM
                                ? block_env(handle, instance, state)
                                : nullptr;
    // No block, or no record for the instance's mode and pipes.
    if (env == nullptr) {
        BLOCK_BAD_PTR(GCD_TAG, handle);
        return -1;
    }
    // For a mono camera the block is bypassed on its pipes and the core is not run.
    if (handle->inst_map[instance]->mono == 1) {
        const uint32_t pipes = block_be_pipes(env);
        for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
            if ((pipes & (1u << i)) == 0) {
                continue;
            }
            const int rc = cfg_tab_set_gcd_bypass(i, cfg_tbl, 1);
            if (rc != 0) {
                ISP_LOG_FAILED(GCD_TAG, "cfg_tab_set_gcd_bypass(i, cfg_tbl, bypass)");
                return rc;
            }
        }
        return 0;
    }
    const auto *md = reinterpret_cast<const uint8_t *>(raw_md);
    uint16_t lsc_gain[256];
    // Copied instead of cast, so the byte offset needs no 16-bit alignment.
    memcpy(lsc_gain, md + ALGO_MD_LSC, sizeof(lsc_gain));
    uint16_t wb[4];  // R, Gr, B, Gb
    memcpy(wb, md + ALGO_MD_WB_GAIN, sizeof(wb));
    // The AE words of the instances lie four bytes apart: instance 1 reads its exposure at
    // ALGO_MD_AE_EXPO + 4.
    int rc = gcd_run_core(handle, p, instance, state, block_param_word(md, ALGO_MD_AE_EXPO + 4 * instance),
                          block_param_word(md, ALGO_MD_AE_GAIN + 4 * instance), lsc_gain, wb[1], wb[3],
                          &p->gcd_md.algo_out, p->gcd_md.reg_out, __func__);
    if (rc != 0) {
        return rc;
    }
    rc = gcd_set_dynamic_cfg(env, cfg_tbl, p->gcd_md.algo_out.lsc_curve, p->gcd_md.reg_out);
    if (rc != 0) {
        ISP_LOG_FAILED(GCD_TAG, "gcd_set_dynamic_cfg(env, cfg_tbl, lsc_lut, reg_out)");
    }
    return rc;
}

int gcd_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int gcd_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

int gcd_update_md(algo_handle_t *, isp_metadata_t *, uint32_t *)
{
    return 0;
}

int gcd_update_calibration(algo_handle_t *handle, uint32_t instance, const void *block)
{
    gcd_priv_t *p = priv_of(handle);
    // An instance past the two copies has none.
    if (p == nullptr || instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(GCD_TAG, handle);
        return -1;
    }
    // A missing block gives -1: nothing to copy from.
    return block_copy_tuning(p->calib_data[instance], block, ALGO_TUNING_GCD, sizeof(p->calib_data[instance]));
}

// The word at byte 4 is the switch, and zero drops the override. Otherwise eight words from byte
// 12 are copied, so params has to span 44 bytes. The copy is needed because captures use the words
// after the command has returned.
int set_manual_param(gcd_priv_t *gcd_priv, const void *params)
{
    if (block_param_word(params, 4) == 0) {
        gcd_priv->manual = nullptr;
        return 0;
    }
    memcpy(gcd_priv->manual_words, static_cast<const uint8_t *>(params) + 12, sizeof(gcd_priv->manual_words));
    gcd_priv->manual = gcd_priv->manual_words;
    return 0;
}

// An override takes two commands, in either order: the parameters and a capture start in mode 3. A
// capture stop clears both, so the next capture needs them again. Unknown commands return 0.
int gcd_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    (void)ack;
    gcd_priv_t *p = priv_of(handle);
    if (p == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(GCD_TAG, handle);
        return -1;
    }
    switch (cmd) {
    case BLOCK_CMD_CAPTURE_START:
        if (block_capture_mode(params) == GCD_CAPTURE_MANUAL) {
            p->manual_flag = 1;
        }
        break;
    case BLOCK_CMD_CAPTURE_STOP:
        p->manual_flag = 0;
        p->manual = nullptr;
        break;
    case CMD_MANUAL_PARAM:
        if (set_manual_param(p, params) != 0) {
            ISP_LOG_FAILED(GCD_TAG, "set_manual_param(gcd_priv, params)");
        }
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

// The initialisers are positional, so their order has to follow the members of algo_ops_t.
const algo_ops_t algo_ops_gcd = {
    gcd_init,        gcd_deinit,        gcd_prepare,   gcd_schedule,           gcd_process_raw,
    gcd_process_tag, gcd_update_status, gcd_update_md, gcd_update_calibration, gcd_process_cmd,
};
