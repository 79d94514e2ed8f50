// Colour-correction module (cc, id 15, back end): runs the colour-correction
// core once per frame per instance and writes the colour matrix and the
// histogram settings into the back end's colour-correction entries; serves
// the saturation, fixed-transform and manual-matrix controls and publishes
// its working record in the shared table and the metadata block.
#include <cstring>

#include "algo/algo_services.h"
#include "algo/blocks/block_adapter.h"
#include "algo/core/cc_core.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/cc.h"

#define CC_TAG "algo_cc"

#define CC_CMD_SATURATION 47u
#define CC_CMD_ENABLE 89u
#define CC_CMD_MODE 90u
#define CC_CMD_PARAM 91u
#define CC_CMD_MATRIX 92u
#define CC_CMD_TRANSFORM_MODE 118u
#define CC_CMD_TRANSFORM 119u
#define CC_CMD_SAT_COMP 127u

// One for all cameras: 1 puts colour correction into tuning-update mode, in
// which cc_enable, cc_mode and the manual matrix entry take effect.
uint32_t cc_lpd_enable;

namespace {

constexpr uint32_t CC_SAT_LEVELS = 5;
const int32_t ccm_sat_val[CC_SAT_LEVELS] = {-128, -64, 0, 64, 128};

// Monochrome sensors: every output channel takes the sensor's one channel.
const cc_dynamic_cfgtbl_t mono_reg_in = {
    {0, 0, 1024, 0, 0, 1024, 0, 0, 1024, 0, 0, 0},
    {4090, 4091, 4092},
    {3, 2, 1},
    0,
    8,
    32767,
    32767,
    32767,
    32767,
    0,
    63,
};

constexpr uint32_t CC_LIGHT_SOURCE_MAX = 6;
constexpr uint32_t CC_ILLUM_MAX = 3;
constexpr uint32_t CC_MATRIX_TABLE = 28;    // light-source table in a flow block
constexpr uint32_t CC_LIGHT_SOURCE_BYTES = 160;
constexpr uint32_t CC_ILLUM_BYTES = 24;
constexpr uint32_t CC_MD_EXT_FROM = 1060;  // cc_fw_out bytes 488..531
constexpr uint32_t CC_CALIB_STATE_WORDS = 9;
constexpr uint32_t CC_Q10 = 1024;

// The core's dynamic record is the table's record under its own field names.
static_assert(sizeof(cc_dynamic_reg_hw) == sizeof(cc_dynamic_cfgtbl_t) &&
                  offsetof(cc_dynamic_reg_hw, slope) == offsetof(cc_dynamic_cfgtbl_t, dark_coef_ab) &&
                  offsetof(cc_dynamic_reg_hw, prot_value) == offsetof(cc_dynamic_cfgtbl_t, pixy_value),
              "colour-correction dynamic record");
static_assert(sizeof(cc_hist) == sizeof(cc_update_t), "one histogram per pipe");
static_assert(sizeof(static_cast<algo_pt_t *>(nullptr)->tbl_cc.be_hist) == BLOCK_PIPES * sizeof(cc_update_t),
              "the table holds both histograms");

// Metadata record (the same layout in the block's section).
struct cc_md_t {
    cc_dynamic_cfgtbl_t cc_dynamic_reg_hw;
    uint8_t hist[2 * sizeof(cc_update_t)];  // a second stripe's dynamic record lands on its start
    uint8_t cc_fw_out[CC_FW_OUT_BYTES];
    int32_t saturation_comp;
    uint8_t spare[60];
};
static_assert(offsetof(cc_md_t, hist) == 60 && offsetof(cc_md_t, cc_fw_out) == 572 &&
                  offsetof(cc_md_t, saturation_comp) == 1104 && sizeof(cc_md_t) == ALGO_MD_CC_BYTES,
              "colour-correction metadata record");
static_assert(sizeof(cc_fw_out) == ALGO_PT_CC_FW_OUT_BYTES, "shared table holds the core's output");

struct cc_priv_t {
    uint32_t cc_bypass;
    uint32_t mfnr_flag;
    uint8_t cc_calib[ALGO_INST_NUM][ALGO_CORE_FLOW_NUM][ALGO_TUNING_CC_FLOW];
    uint32_t cc_calib_state[CC_CALIB_STATE_WORDS];
    cc_core_basic_cfg_t isp_fw_basic_cfg;
    cc_basic_cfgtbl_t cc_basic_reg_hw[BLOCK_PIPES];
    cc_update_t cc_hist[BLOCK_PIPES];
    cc_md_t cc_md[2];
    int32_t manual_staturation;
    uint32_t cc_enable;
    uint32_t cc_mode;
    int32_t ccm_ct;
    int32_t ccm_illum;
    int16_t ccm_entry[12];
    float cc_transform[9];
    uint32_t cc_transform_en;
    uint32_t cc_run;
    int32_t saturation_comp;
    uint32_t flash_mode;
    uint32_t flash_cc_weight;
    uint32_t flash_cold_weight;
};

cc_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<cc_priv_t *>(handle->private_data) : nullptr;
}

cc_core_context_t *core_of(algo_handle_t *handle, uint32_t instance, uint32_t state)
{
    return static_cast<cc_core_context_t *>(handle->algo_context[instance][state]);
}

const cc_calib *calib_of(cc_priv_t *priv, uint32_t instance, uint32_t core_flow)
{
    return reinterpret_cast<const cc_calib *>(priv->cc_calib[instance][core_flow]);
}

const cc_calib_state *calib_state_of(cc_priv_t *priv)
{
    return reinterpret_cast<const cc_calib_state *>(priv->cc_calib_state);
}

// The core of (instance, state) reads one histogram per stripe of that
// state's back end (env), from the pointer it is given. cc_update_stat keeps
// the histograms by the pipes of the preview environment (stat_env): with one
// back-end pipe there, only that pipe's half is filled (the other is never
// filled, or holds an earlier mode's histogram), so a one-stripe core reads
// that half, whichever pipe its own state runs on; with two stripes on either
// side it reads from the first half (a later start would read behind cc_hist).
const cc_hist *first_hist(const cc_priv_t *priv, const algo_env_t *env, const algo_env_t *stat_env)
{
    const bool one_pipe = env != nullptr && env->be_stripe.stripe_num < 2 && stat_env != nullptr &&
                          stat_env->be_stripe.stripe_num < 2;
    const uint32_t first = one_pipe ? algo_get_be_pipe_start(stat_env->pipe_selection) : 0;
    return reinterpret_cast<const cc_hist *>(&priv->cc_hist[first]);
}

// The same histogram in a copy laid out as cc_hist.
const cc_hist *in_copy(const uint8_t *copy, const cc_priv_t *priv, const cc_hist *h)
{
    return reinterpret_cast<const cc_hist *>(copy + (reinterpret_cast<const uint8_t *>(h) -
                                                     reinterpret_cast<const uint8_t *>(priv->cc_hist)));
}

int cc_set_basic_cfg(const algo_env_t *env, cfg_tab_t *cfg_tbl, const cc_basic_cfgtbl_t *cc_basic_reg_hw)
{
    uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_cc_enable(i, cfg_tbl, 1);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cfg_tab_set_cc_enable(i, cfg_tbl, 1)");
            return ret;
        }
        ret = cfg_tab_set_cc_basic(i, cfg_tbl, &cc_basic_reg_hw[i]);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cfg_tab_set_cc_basic(i, cfg_tbl, (cc_basic_cfgtbl_t *)&cc_basic_reg_hw[i])");
            return ret;
        }
    }
    return 0;
}

int cc_set_dynamic_cfg(const algo_env_t *env, cfg_tab_t *cfg_tbl, const cc_dynamic_cfgtbl_t *dynamic)
{
    uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_cc_dynamic(i, cfg_tbl, dynamic);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cfg_tab_set_cc_dynamic(i, cfg_tbl, dynamic)");
            return ret;
        }
    }
    return 0;
}

// A float of the fixed transform as a Q10 coefficient: rounded to nearest,
// held to the signed 16-bit range.
int16_t transform_q10(float v)
{
    if (v != v) {
        return 0;
    }
    float q = v * (float)CC_Q10;
    if (q >= 32767.0f) {
        return 32767;
    }
    if (q <= -32768.0f) {
        return -32768;
    }
    return (int16_t)(q >= 0.0f ? q + 0.5f : q - 0.5f);
}

void write_transform(const cc_priv_t *priv, cc_dynamic_cfgtbl_t *hw)
{
    for (uint32_t i = 0; i < 9; i++) {
        hw->matrix[i] = (uint16_t)transform_q10(priv->cc_transform[i]);
    }
}

// The core's reference input. From the converted AE record it takes the
// exposure (word 3), gain (word 4), mean luma (word 10), the second mean
// (word 9) and the target (word 17).
void fill_ref_in(cc_dynamic_ref_in *in, uint32_t flow, uint32_t mfnr, const awb_pt_wp_t *wp, const uint16_t *awb4,
                 const cc_priv_t *priv, const uint32_t *ae)
{
    memset(in, 0, sizeof(*in));
    in->state = flow;
    in->mfnr = mfnr;
    in->rg = wp->rg;
    in->bg = wp->bg;
    memcpy(in->awb_gain, awb4, sizeof(in->awb_gain));
    in->flash = priv->flash_mode;
    in->cc_weight = priv->flash_cc_weight;
    in->cold_weight = priv->flash_cold_weight;
    in->exposure_us = ae[3];
    in->gain = ae[4];
    in->stat_mean = ae[10];
    in->stat_mean2 = ae[9];
    in->target_mean = ae[17];
}

int cc_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // No slot to fill, no record to read, or an instance past inst_map.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with its core contexts.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(CC_TAG, "chromatix is NULL!\n");
        return -1;
    }
    int got = block_handle_acquire(handle, sizeof(cc_priv_t));
    if (got == BLOCK_HANDLE_FAIL) {
        ISP_LOGE(CC_TAG, "memory_alloc cc_handle fail!\n");
        return -1;
    }
    if (got == BLOCK_PRIV_FAIL) {
        ISP_LOGE(CC_TAG, "memory_alloc cc private_data fail!\n");
        return -1;
    }
    if (got == BLOCK_HANDLE_REUSED) {
        ISP_LOGI(CC_TAG, "cc algo handle already exits!\n");
    }
    cc_priv_t *priv = priv_of(*handle);
    (*handle)->inst_map[instance] = inst;
    ISP_LOGI(CC_TAG, "inst=%d, cam_id=%d, mono_mode=%d\n", (int)instance, (int)inst->cam_id, (int)inst->mono);
    (void)block_copy_tuning(priv->cc_calib[instance], inst->chromatix, ALGO_TUNING_CC,
                            ALGO_CORE_FLOW_NUM * ALGO_TUNING_CC_FLOW);
    static const uint32_t calib_state_init[CC_CALIB_STATE_WORDS] = {0, 0, 3, 0, 128, 128, 0, 0, 0};
    memcpy(priv->cc_calib_state, calib_state_init, sizeof(calib_state_init));
    priv->cc_enable = 1;
    priv->ccm_ct = -1;
    priv->ccm_illum = -1;
    priv->cc_transform_en = 0;
    priv->cc_run = 1;
    return 0;
}

int core_release(void **slot)
{
    cc_core_context_t *ctx = static_cast<cc_core_context_t *>(*slot);
    int ret = cc_core_deinit(&ctx);
    *slot = ctx;
    return ret;
}

int cc_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, handle);
        return -1;
    }
    int ret = block_core_deinit_all(*handle, core_release, 1);
    if (ret != 0) {
        ISP_LOG_FAILED(CC_TAG, "cc_core_deinit(&handle->algo_context[i][j])");
        return ret;
    }
    return block_handle_release(handle);
}

// The core's stream geometry: each stripe's histogram crop is the stripe
// less its overlaps. The stripe record's two overlap words are pairs of
// per-stripe values, p = {p0, p1} and q = {q0, q1}: stripe s's crop runs
// from p(s) to w(s) - q(s).
void fill_basic_cfg(cc_core_basic_cfg_t *b, const algo_stripe_t *s)
{
    memset(b, 0, sizeof(*b));
    b->image_w = s->full_width;
    b->image_h = s->full_height;
    b->input_w = s->full_width;
    b->input_h = s->full_height;
    b->output_w = s->full_width;
    b->output_h = s->full_height;
    b->stripes = s->stripe_num;
    for (uint32_t p = 0; p < BLOCK_PIPES; p++) {
        const uint16_t lead = s->overlap[p], trail = s->overlap[BLOCK_PIPES + p];
        b->stripe_start[p] = lead;
        b->stripe_end[p] = s->width[p] > trail ? s->width[p] - trail : s->width[p];
    }
}

int cc_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
               uint32_t update_flag)
{
    cc_priv_t *priv = priv_of(handle);
    algo_env_t *env = block_env(handle, instance, state);
    // No record to read, or a core flow past the four tuning copies.
    if (priv == nullptr || env == nullptr || core_flow >= ALGO_CORE_FLOW_NUM) {
        BLOCK_BAD_PTR(CC_TAG, handle);
        return -1;
    }
    uint32_t p = algo_get_be_pipe_start(env->pipe_selection);
    ISP_LOGI(CC_TAG, "cc prepare instance %d, state %d, pipe_selection %d\n", (int)instance, (int)state,
             (int)env->pipe_selection);
    int ret;
    if (core_of(handle, instance, state) == nullptr) {
        cc_core_context_t *ctx = nullptr;
        ret = cc_core_init(&ctx, calib_of(priv, instance, core_flow), calib_state_of(priv));
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_core_init(&handle->algo_context[instance][state], calib, &cc_calib_state)");
            return ret;
        }
        handle->algo_context[instance][state] = ctx;
    } else if (update_flag != 0) {
        ret = cc_core_set_calib_param(core_of(handle, instance, state), calib_of(priv, instance, core_flow),
                                      calib_state_of(priv));
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_core_set_calib_param(handle->algo_context[instance][state], calib, &cc_calib_state)");
            return ret;
        }
    }
    ret = cc_core_satset(core_of(handle, instance, state), priv->manual_staturation);
    if (ret != 0) {
        ISP_LOG_FAILED(CC_TAG, "cc_core_satset(handle->algo_context[instance][state], manual_staturation)");
        return ret;
    }
    fill_basic_cfg(&priv->isp_fw_basic_cfg, &env->be_stripe);
    // The core fills one record per stripe; a lone pipe 1 takes stripe 0's.
    cc_basic_reg_hw out[BLOCK_PIPES] = {};
    ret = cc_core_prepare(core_of(handle, instance, state), &priv->isp_fw_basic_cfg, out);
    if (ret != 0) {
        ISP_LOG_FAILED(CC_TAG, "cc_core_prepare(algo_context, &isp_fw_basic_cfg, &cc_basic_reg_hw[p])");
        return ret;
    }
    for (uint32_t s = 0; s + p < BLOCK_PIPES; s++) {
        cc_basic_cfgtbl_t &b = priv->cc_basic_reg_hw[s + p];
        b.hist_factorx = out[s].block_w;
        b.hist_factory = out[s].block_h;
        memcpy(b.rgb2Ycoef, out[s].hw, sizeof(b.rgb2Ycoef));
        b.hist_left = out[s].start;
        b.hist_right = out[s].end;
    }
    if (priv->cc_bypass == 0) {
        ret = cc_set_basic_cfg(env, cfg_tbl, priv->cc_basic_reg_hw);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_set_basic_cfg(env, cfg_tbl, cc_priv->cc_basic_reg_hw)");
            return ret;
        }
    }
    if (priv->cc_run == 0 && priv->cc_transform_en == 1) {
        cc_dynamic_cfgtbl_t *hw = &priv->cc_md[0].cc_dynamic_reg_hw;
        write_transform(priv, hw);
        ret = cc_set_dynamic_cfg(env, cfg_tbl, hw);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_set_dynamic_cfg(env, cfg_tbl, cc_dynamic_hwreg)");
            return ret;
        }
    }
    return 0;
}

int cc_sub_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                    uint32_t schedule_flag)
{
    cc_priv_t *priv = priv_of(handle);
    cc_core_context_t *algo_context = core_of(handle, instance, CAMERA_STATE_PREVIEW);
    const algo_env_t *env = block_env(handle, instance, state);
    // No core context, no record to take the pipes from, or no parameter table to read.
    if (algo_context == nullptr || env == nullptr || pt == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, algo_context);
        return -1;
    }
    cc_md_t *md = &priv->cc_md[0];
    uint32_t ae[ALGO_AE_TABLE_WORDS];
    algo_convert_ae_table(ae, pt->tbl_ae, instance);
    uint16_t awb4[4];
    memcpy(awb4, &pt->tbl_awb.wb_gain_param, sizeof(awb4));
    cc_dynamic_ref_in cc_dynamic_ref_in;
    fill_ref_in(&cc_dynamic_ref_in, state, 0, &pt->tbl_awb.wp_for_cc, awb4, priv, ae);

    // update_stat rewrites the histograms at every back-end end of frame on
    // the main looper, which switches this worker out anywhere: they are
    // taken once, whole, and the metadata, the shared table and the core all
    // read that copy.
    block_copy_shared(pt->tbl_cc.be_hist, priv->cc_hist, sizeof(pt->tbl_cc.be_hist));
    memcpy(md->hist, pt->tbl_cc.be_hist, sizeof(md->hist));

    if (cc_lpd_enable == 1 && priv->cc_mode == 1) {
        if ((uint32_t)priv->ccm_ct <= CC_LIGHT_SOURCE_MAX && (uint32_t)priv->ccm_illum <= CC_ILLUM_MAX) {
            memcpy(priv->cc_calib[instance][0] + CC_MATRIX_TABLE + CC_LIGHT_SOURCE_BYTES * (uint32_t)priv->ccm_ct +
                       CC_ILLUM_BYTES * (uint32_t)priv->ccm_illum,
                   priv->ccm_entry, sizeof(priv->ccm_entry));
        } else {
            ISP_LOGE(CC_TAG, "cc matrix ct[%d] or illuminance[%d] error\n", (int)priv->ccm_ct, (int)priv->ccm_illum);
        }
    }

    if (priv->saturation_comp != 0 && priv->manual_staturation == 0) {
        if (cc_core_sat_cmp_set(algo_context, priv->saturation_comp) != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_core_sat_cmp_set(algo_context, cc_priv->saturation_comp)");
        }
        md->saturation_comp = priv->saturation_comp;
    } else {
        md->saturation_comp = 0;
    }

    cc_dynamic_cfgtbl_t *cc_dynamic_hwreg = &md->cc_dynamic_reg_hw;
    const algo_env_t *preview_env = block_env(handle, instance, CAMERA_STATE_PREVIEW);
    int ret = cc_core_exec(algo_context, schedule_flag, &cc_dynamic_ref_in,
                           reinterpret_cast<cc_fw_out *>(pt->tbl_cc.cc_fw_out),
                           in_copy(&pt->tbl_cc.be_hist[0][0], priv, first_hist(priv, preview_env, preview_env)),
                           reinterpret_cast<cc_dynamic_reg_hw *>(cc_dynamic_hwreg));
    if (ret != 0) {
        ISP_LOG_FAILED(CC_TAG, "cc_core_exec(algo_context, schedule_flag, &cc_dynamic_ref_in, &pt->tbl_cc.cc_fw_out, cc_priv->cc_hist, cc_dynamic_hwreg)");
        return ret;
    }
    memcpy(md->cc_fw_out, pt->tbl_cc.cc_fw_out, sizeof(md->cc_fw_out));

    if (cc_lpd_enable == 1) {
        priv->cc_bypass = priv->cc_enable == 0 ? 1u : 0u;
    }
    if (priv->cc_bypass == 0) {
        ret = cc_set_dynamic_cfg(env, cfg_tbl, cc_dynamic_hwreg);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_set_dynamic_cfg(env, cfg_tbl, cc_dynamic_hwreg)");
            return ret;
        }
    }
    if (priv->cc_transform_en == 1) {
        write_transform(priv, cc_dynamic_hwreg);
        ret = cc_set_dynamic_cfg(env, cfg_tbl, cc_dynamic_hwreg);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_set_dynamic_cfg(env, cfg_tbl, cc_dynamic_hwreg)");
            return ret;
        }
    }
    return 0;
}

// One instance of one state: the constant monochrome record, or the core.
int cc_schedule_instance(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t *cfg_tbl, uint32_t i, uint32_t state,
                         uint32_t schedule_flag)
{
    cc_priv_t *priv = priv_of(handle);
    const algo_inst_ctx_t *inst = handle->inst_map[i];
    if (inst != nullptr && inst->mono == 1 && priv->cc_bypass == 0) {
        int ret = cc_set_dynamic_cfg(block_env(handle, i, state), cfg_tbl, &mono_reg_in);
        if (ret != 0) {
            ISP_LOG_FAILED_AT(CC_TAG, "cc_schedule", "cc_set_dynamic_cfg(env, cfg_tbl, &mono_reg_in)");
            return ret;
        }
        return 0;
    }
    if (cc_sub_schedule(handle, block_pt(pt_all, i), cfg_tbl, i, state, schedule_flag) != 0) {
        ISP_LOG_FAILED_AT(CC_TAG, "cc_schedule", "cc_sub_schedule(handle, &pt_all[i], cfg_tbl, i, state, schedule_flag)");
    }
    return 0;
}

int cc_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag)
{
    cc_priv_t *priv = priv_of(handle);
    // Missing tables are refused where a frame reads or writes them. (The first
    // camera's record may be missing: the preview walk then counts no camera.)
    if (priv == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, handle);
        return -1;
    }
    if (priv->cc_run == 0 && priv->cc_transform_en == 0) {
        return 0;
    }
    if (flow == CAMERA_STATE_PREVIEW) {
        uint32_t count = GET_INST_COUNT(handle->inst_map[0]);
        for (uint32_t i = 0; i < count && i < ALGO_INST_NUM; i++) {
            int ret = cc_schedule_instance(handle, pt_all, block_table(cfg_tab, i, CAMERA_STATE_PREVIEW), i,
                                           CAMERA_STATE_PREVIEW, schedule_flag);
            if (ret != 0) {
                return ret;
            }
        }
        return 0;
    }
    // The capture state indexes the tables by the instance and the state:
    // past them it would read and write outside the arrays.
    if (instance >= ALGO_INST_NUM || flow >= ALGO_STATE_NUM) {
        BLOCK_BAD_PTR(CC_TAG, handle);
        return -1;
    }
    return cc_schedule_instance(handle, pt_all, block_table(cfg_tab, instance, flow), instance, flow, schedule_flag);
}

int cc_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                   uint32_t algo_flow, uint32_t process_flag)
{
    cc_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No block to read, or no record for the instance's mode and pipes.
    if (priv == nullptr || md_in == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, handle);
        return -1;
    }
    const algo_inst_ctx_t *inst = handle->inst_map[instance];
    ISP_LOGI(CC_TAG, "cc algo: instance=%d, state=%d, mono_mode=%d, cc_bypass=%d\n", (int)instance, (int)state,
             (int)inst->mono, (int)priv->cc_bypass);
    if (inst->mono == 1 && priv->cc_bypass == 0) {
        int ret = cc_set_dynamic_cfg(env, cfg_tbl, &mono_reg_in);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_set_dynamic_cfg(env, cfg_tbl, &mono_reg_in)");
        }
        return ret;
    }
    cc_core_context_t *algo_context = core_of(handle, instance, state);
    if (algo_context == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, algo_context);
        return -1;
    }
    uint8_t *block = reinterpret_cast<uint8_t *>(md_in);
    uint32_t ae[ALGO_AE_TABLE_WORDS];
    algo_convert_ae_table(ae, reinterpret_cast<const uint32_t *>(block + ALGO_MD_AE), instance);
    awb_pt_wp_t wp;
    memcpy(&wp, block + ALGO_MD_WP_FOR_CC, sizeof(wp));
    uint16_t awb4[4];
    memcpy(awb4, block + ALGO_MD_WB_GAIN, sizeof(awb4));
    cc_dynamic_ref_in cc_dynamic_ref_in;
    fill_ref_in(&cc_dynamic_ref_in, algo_flow, priv->mfnr_flag, &wp, awb4, priv, ae);

    if (priv->saturation_comp != 0 && priv->manual_staturation == 0) {
        if (cc_core_sat_cmp_set(algo_context, priv->saturation_comp) != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_core_sat_cmp_set(algo_context, cc_priv->saturation_comp)");
        }
        priv->cc_md[1].saturation_comp = priv->saturation_comp;
    } else {
        priv->cc_md[1].saturation_comp = 0;
    }

    cc_md_t *sec = reinterpret_cast<cc_md_t *>(block + ALGO_MD_CC);
    int ret = cc_core_exec(algo_context, process_flag, &cc_dynamic_ref_in, reinterpret_cast<cc_fw_out *>(sec->cc_fw_out),
                           first_hist(priv, env, block_env(handle, instance, CAMERA_STATE_PREVIEW)),
                           reinterpret_cast<cc_dynamic_reg_hw *>(&sec->cc_dynamic_reg_hw));
    if (ret != 0) {
        ISP_LOG_FAILED(CC_TAG, "cc_core_exec(algo_context, process_flag, &cc_dynamic_ref_in, &cc_md->cc_fw_out, cc_priv->cc_hist, &cc_md->cc_dynamic_reg_hw)");
        return ret;
    }
    ret = cc_set_dynamic_cfg(env, cfg_tbl, &sec->cc_dynamic_reg_hw);
    if (ret != 0) {
        ISP_LOG_FAILED(CC_TAG, "cc_set_dynamic_cfg(env, cfg_tbl, &cc_md->cc_dynamic_reg_hw)");
        return ret;
    }
    if (priv->cc_run == 0 && priv->cc_transform_en == 1) {
        cc_dynamic_cfgtbl_t *hw = &priv->cc_md[0].cc_dynamic_reg_hw;
        write_transform(priv, hw);
        ret = cc_set_dynamic_cfg(env, cfg_tbl, hw);
        if (ret != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_set_dynamic_cfg(env, cfg_tbl, cc_dynamic_hwreg)");
            return ret;
        }
    }
    return 0;
}

int cc_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int cc_update_status(algo_handle_t *handle, uint32_t flag)
{
    cc_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, handle);
        return -1;
    }
    block_md_latch(priv->cc_md, sizeof(cc_md_t), flag);
    return 0;
}

int cc_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *md_out)
{
    cc_priv_t *priv = priv_of(handle);
    if (priv == nullptr || md_out == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, priv == nullptr ? (const void *)handle : (const void *)md_out);
        return -1;
    }
    const uint8_t *latched = block_md_latched(priv->cc_md, sizeof(cc_md_t));
    block_md_put(md_out, ALGO_MD_CC, latched, ALGO_MD_CC_BYTES);
    block_md_put(md_out, ALGO_MD_CC_EXT, latched + CC_MD_EXT_FROM, ALGO_MD_CC_EXT_BYTES);
    return 0;
}

int cc_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning)
{
    cc_priv_t *priv = priv_of(handle);
    // No block to copy from, or an instance past the two copies.
    if (priv == nullptr || tuning == nullptr || instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(CC_TAG, handle);
        return -1;
    }
    (void)block_copy_tuning(priv->cc_calib[instance], tuning, ALGO_TUNING_CC, ALGO_CORE_FLOW_NUM * ALGO_TUNING_CC_FLOW);
    return 0;
}

// Switch words of a flow block (byte offsets) and the two saturation words of
// the chroma-calibration state, as command 91 sets them.
enum cc_tuning_word_e : uint32_t {
    CC_CCM_En = 4,
    CCM_Adt_Luma_En = 8,
    CCM_Sat_Illum_En = 12,
    CCY_Kpt_Const_En = 16,
    CC_Hist_Statis_En = 20,
    CC_DeFlare_En = 24,
};
enum cc_calib_state_word_e : uint32_t {
    Chroma_Calib_CCM_Sat = 4,
    Chroma_Calib_SCE_Sat = 5,
};

int cc_process_param_cmd(algo_handle_t *handle, const void *params)
{
    cc_priv_t *priv = priv_of(handle);
    uint32_t v[8];
    memcpy(v, params, sizeof(v));
    uint8_t *flow0 = priv->cc_calib[0][0];
    // The record's order: CC_CCM_En, CC_DeFlare_En, CC_Hist_Statis_En,
    // CCY_Kpt_Const_En, CCM_Sat_Illum_En, CCM_Adt_Luma_En, then the two saturations.
    static const uint32_t kTuningAt[6] = {CC_CCM_En,        CC_DeFlare_En,    CC_Hist_Statis_En,
                                          CCY_Kpt_Const_En, CCM_Sat_Illum_En, CCM_Adt_Luma_En};
    for (uint32_t k = 0; k < 6; k++) {
        memcpy(flow0 + kTuningAt[k], &v[k], 4);
    }
    priv->cc_calib_state[Chroma_Calib_CCM_Sat] = v[6];
    priv->cc_calib_state[Chroma_Calib_SCE_Sat] = v[7];
    ISP_LOGI(CC_TAG, "[cc_process_param_cmd][CCM_Adt_Luma_En][%d]\n", (int)v[5]);
    ISP_LOGI(CC_TAG, "[cc_process_param_cmd][CCM_Sat_Illum_En][%d]\n", (int)v[4]);
    ISP_LOGI(CC_TAG, "[cc_process_param_cmd][CCY_Kpt_Const_En][%d]\n", (int)v[3]);
    ISP_LOGI(CC_TAG, "[cc_process_param_cmd][CC_CCM_En][%d]\n", (int)v[0]);
    ISP_LOGI(CC_TAG, "[cc_process_param_cmd][CC_DeFlare_En][%d]\n", (int)v[1]);
    ISP_LOGI(CC_TAG, "[cc_process_param_cmd][CC_Hist_Statis_En][%d]\n", (int)v[2]);
    ISP_LOGI(CC_TAG, "[cc_process_param_cmd][Chroma_Calib_CCM_Sat][%d]\n", (int)v[6]);
    ISP_LOGI(CC_TAG, "[cc_process_param_cmd][Chroma_Calib_SCE_Sat][%d]\n", (int)v[7]);
    return 0;
}

int cc_process_matrix_cmd(algo_handle_t *handle, const void *params)
{
    cc_priv_t *priv = priv_of(handle);
    const uint8_t *p = static_cast<const uint8_t *>(params);
    memcpy(&priv->ccm_ct, p, 4);
    memcpy(&priv->ccm_illum, p + 4, 4);
    memcpy(priv->ccm_entry, p + 8, sizeof(priv->ccm_entry));
    for (uint32_t i = 0; i < 12; i++) {
        ISP_LOGI(CC_TAG, "[ccmat][%d]\n", (int)priv->ccm_entry[i]);
    }
    return 0;
}

// Stored as it arrives: a value that is not a number becomes a coefficient of
// 0 when the transform is written (transform_q10).
int cc_process_transform_cmd(algo_handle_t *handle, const void *params)
{
    cc_priv_t *priv = priv_of(handle);
    memcpy(priv->cc_transform, params, sizeof(priv->cc_transform));
    return 0;
}

int cc_process_flash_mode_cmd(algo_handle_t *handle, const void *params)
{
    cc_priv_t *priv = priv_of(handle);
    priv->flash_mode = block_param_word(params, 0);
    priv->flash_cc_weight = block_param_word(params, 4);
    priv->flash_cold_weight = block_param_word(params, 8);
    return 0;
}

int cc_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    cc_priv_t *priv = priv_of(handle);
    if (priv == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, priv == nullptr ? (const void *)handle : params);
        return -1;
    }
    switch (cmd) {
    case BLOCK_CMD_CAPTURE_START:
        if (block_capture_mode(params) == BLOCK_CAPTURE_MFNR) {
            priv->mfnr_flag = 1;
        }
        return 0;
    case BLOCK_CMD_CAPTURE_STOP:
        priv->mfnr_flag = 0;
        priv->flash_mode = 0;
        return 0;
    case CC_CMD_SATURATION: {
        uint8_t level = *static_cast<const uint8_t *>(params);
        // Five levels: a larger one would read past the table.
        if (level >= CC_SAT_LEVELS) {
            ISP_LOGE(CC_TAG, "cc saturation level %d out of range\n", (int)level);
            return -1;
        }
        priv->manual_staturation = ccm_sat_val[level];
        cc_core_context_t *ctx = core_of(handle, 0, 0);
        if (ctx == nullptr) {
            BLOCK_BAD_PTR(CC_TAG, ctx);
            return -1;
        }
        if (cc_core_satset(ctx, priv->manual_staturation) != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_core_satset(handle->algo_context[0][0], cc_priv->manual_staturation)");
        }
        return 0;
    }
    case SUBCMD_LPD_ENABLE:
        BLOCK_SET_SWITCH_TEXTS(CC_TAG, "cc_lpd_enable enable", "cc_lpd_enable disable", cc_lpd_enable, params);
        return 0;
    case CC_CMD_ENABLE:
        BLOCK_SET_SWITCH_TEXTS(CC_TAG, "cc enable", "cc disable", priv->cc_enable, params);
        return 0;
    case CC_CMD_MODE:
        priv->cc_mode = block_param_word(params, 0);
        ISP_LOGI(CC_TAG, "cc mode is [%d]\n", (int)priv->cc_mode);
        return 0;
    case CC_CMD_PARAM:
        if (cc_process_param_cmd(handle, params) != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_process_param_cmd(handle, params)");
        }
        return 0;
    case CC_CMD_MATRIX:
        if (cc_process_matrix_cmd(handle, params) != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_process_matrix_cmd(handle, params)");
        }
        return 0;
    case CC_CMD_TRANSFORM_MODE:
        priv->cc_transform_en = block_param_word(params, 0) == 0 ? 1u : 0u;
        return 0;
    case CC_CMD_TRANSFORM:
        if (cc_process_transform_cmd(handle, params) != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_process_transform_cmd(handle, params)");
        }
        return 0;
    case BLOCK_CMD_RUN:
        priv->cc_run = block_run_byte(params);
        return 0;
    case CC_CMD_SAT_COMP:
        priv->saturation_comp = (int32_t)block_param_word(params, 0);
        return 0;
    case SUBCMD_SET_FLASH_MODE:
        if (cc_process_flash_mode_cmd(handle, params) != 0) {
            ISP_LOG_FAILED(CC_TAG, "cc_process_flash_mode_cmd(handle, params)");
        }
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int cc_set_bypass(algo_handle_t *h, uint32_t bypass)
{
    cc_priv_t *priv = priv_of(h);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, h);
        return -1;
    }
    priv->cc_bypass = bypass;
    return 0;
}

int cc_update_stat(algo_handle_t *h, uint32_t instance, const cc_update_t *p1, const cc_update_t *p2)
{
    cc_priv_t *priv = priv_of(h);
    const algo_env_t *env = block_env(h, instance, CAMERA_STATE_PREVIEW);
    // No record to take the pipes from.
    if (priv == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(CC_TAG, h);
        return -1;
    }
    uint32_t pipes = block_be_pipes(env);
    // A pipe without its histogram keeps the last one.
    if ((pipes & 1u) && p1 != nullptr) {
        memcpy(&priv->cc_hist[0], p1, sizeof(cc_update_t));
    }
    if ((pipes & 2u) && p2 != nullptr) {
        memcpy(&priv->cc_hist[1], p2, sizeof(cc_update_t));
    }
    return 0;
}

const algo_ops_t algo_ops_cc = {
    .init = cc_init,
    .deinit = cc_deinit,
    .prepare = cc_prepare,
    .schedule = cc_schedule,
    .process_raw = cc_process_raw,
    .process_tag = cc_process_tag,
    .update_status = cc_update_status,
    .update_md = cc_update_md,
    .update_calibration = cc_update_calibration,
    .process_cmd = cc_process_cmd,
};
