// libFuzzer target: arbitrary bytes as a block core's section of the tuning
// block, with the per-frame records the core reads beside it. The first byte
// picks the core; missing bytes read as zero. Each calibration record is
// handed over in a buffer of exactly its flow block's size, so a core that
// reads past its block is caught. UBSan and AddressSanitizer stop the run at
// the first undefined operation or access outside.
//  0 gamma: its calibration record (3,328 bytes, refused when its curve length
//    does not fit), then the gain record (168 bytes), the exposure record (8
//    words), the contrast and brightness (two words) and the luminance
//    statistics (1,056 words). Init, a reset and three frames (compact and
//    full output, the core's log lines on), the settings, a new calibration
//    over the running context.
//  1 green channel: the 580-byte block, the AE table (8 words), the demosaic
//    shading curve (256 half-words), the Gr and Gb gains; init and two frames.
//  2 raw noise: the 2,440-byte block and two exposure parameters; init and
//    two frames.
//  3 YUV noise: the 1,928-byte block, the stream's basic record and two
//    selection values; init, prepare and two frames.
//  4 DRC: the 3,468-byte block, the basic configuration, the AE table (8
//    words), the histogram (256 words), the block statistics (256 words);
//    init, prepare, a reset and two frames, the block again.
//  5 lens shading: the 100,648-byte block, two stream records (prepare)
//    and four frame records (weights, exposure, AE statistic); init,
//    prepare, seventeen frames (past the late damping rules), a process
//    pass, the block again with the second stream record and a frame.
//  6 colour-shading estimate: its 36 bytes of the AWB section, the frame's
//    scalars (gains, reference ratio, colour temperature, brightness and
//    its thresholds and history), the block statistics (1,024 records),
//    the expected counts, the three illuminants' colour-shading matrices
//    and the applied gains; three frames over one context.
//  7 colour correction: the 1,280-byte block, the calibration state, the
//    stream configuration, the saturation settings, three frame records
//    and both pipes' histograms; init, prepare, a capture frame and three
//    schedule frames, the block again and a frame.
//  8 colour enhancement: the 14,408-byte block, the stream configuration,
//    three frame records (with the colour-correction output they carry)
//    and the hue statistics of three pipes; init, prepare, a capture frame
//    and three schedule frames, the block again and a frame.
//  9 sharpening: the 836-byte block, four AE gains and the application's
//    manual parameter set (48 bytes); the update's check (the block in every
//    flow), four preview frames over one register record, a capture with the
//    manual set, a raw frame into a cleared record.
// 10 temporal noise: the 5,380-byte section (no flows) and three AE gains;
//    the prepare's entry, three frames.
// 11 defect pixels: the 1,664-byte block, then the AE gain and exposure of
//    four frames; init, a default frame, four frames (the last as raw
//    processing does it), the block again and a frame.
// 12 black level: the 40-byte section as the tuning block, the front-end
//    frame record (pipe selections of both cameras' preview and capture,
//    second camera, profession mode, instance, three frames' AE gains);
//    the module's init for one or both cameras, prepare, command 69, three
//    schedules, the section again as a tuning update, prepare and a
//    schedule.
// 13 degamma: the 1,152-byte section behind 40 zero bytes (its offset in the
//    tuning block), the front-end frame record; init, prepare of each
//    camera and state, a preview and a capture schedule, the section again
//    as a tuning update and a schedule.
// 14 flash: the 48-byte section, the mode, the capture-flash ratio and four
//    frame records (the AE and AWB values the adapter refreshes, the lens
//    code, the face flag and the luminance grid); init, the preflash
//    decision and sequence until it ends, the light ratio, a capture flash,
//    the preflash again inside the gap, the AF-assist light, the screen
//    flash, the screen-compensation decision, deinit.
// 15 AE: the 6,008-byte section, the stream record (frame rate, frame
//    interval, line time, stream-on exposure, OTP ISO, unit exposure value,
//    range choice, modes, metering area), two control records (EV and
//    smart compensation, lock, touch, faces) and two statistics frames;
//    init, the stream set-up, eight frames as the AE module runs them (the
//    ranges it takes from the section, luminance, frame step, run
//    parameters, sensor queue) with the second camera's auxiliary
//    controller over the same section beside it, a capture plan and
//    table, the ISO compensation, the gamma information and the EXIF
//    record.
// 16 AWB: the whole 28,656-byte section, the stream record (module OTP and
//    geometry), four frame records (AE results, black levels, manual light,
//    user colour temperature), the face record and two statistics sets;
//    init, prepare and four frames as the adapter runs them, the flash
//    helpers, the section again over the running context and a frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "algo/ae/ae_fakes.h"
#include "algo/ae/core/kemo_ae.h"
#include "algo/ae/core/kemo_ae_aux.h"
#include "algo/algo_types.h"
#include "algo/blocks/dpcc_core.h"
#include "algo/awb/core/awb_core.h"
#include "algo/core/core_fakes.h"
#include "algo/blocks/tnr_adapter.h"
#include "algo/core/acs_core.h"
#include "algo/core/cc_core.h"
#include "algo/core/ce_core.h"
#include "algo/core/drc_core.h"
#include "algo/core/flash_core.h"
#include "algo/core/gamma_core.h"
#include "algo/core/gcd_core.h"
#include "algo/core/lsc_core.h"
#include "algo/core/lsc_tables.h"
#include "algo/core/rawnf_core.h"
#include "algo/core/sharpen_core.h"
#include "algo/core/tnr_core.h"
#include "algo/core/yuvnf_core.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "fuzz_input.h"
#include "input_clock.h"

namespace {

using input = fuzz_input;

void gamma_run(input &in)
{
    gamma_calib_t calib;
    in.take(&calib, sizeof calib);
    uint8_t gain[168];
    in.take(gain, sizeof gain);
    uint32_t expo[8];
    in.take(expo, sizeof expo);
    int32_t settings[2];
    in.take(settings, sizeof settings);
    std::vector<uint32_t> stat(1056);
    in.take(stat.data(), stat.size() * sizeof(uint32_t));
    uint32_t face[4] = {1, 2, 3, 4};

    gamma_core_ctx_t *ctx = nullptr;
    if (gamma_core_init(&ctx, &calib) != 0)
        return;
    Gamma_dynamic_out out;
    gamma_dynamic_in_t din{};
    din.expo = expo;
    din.lum_stat = stat.data();
    din.face = face;
    din.gain = gain;
    gamma_core_exec(ctx, 1, nullptr, &out);
    gamma_core_contset(ctx, settings[0]);
    gamma_core_britset(ctx, settings[1]);
    for (uint32_t f = 0; f < 3; f++) {
        din.full_output = f & 1;
        gamma_core_exec(ctx, 0, &din, &out);
    }
    // The same record again over the running context, curves through the
    // adapter's own brightness and contrast step.
    gamma_core_set_calib_param(ctx, &calib);
    gamma_core_exec(ctx, 0, &din, &out);
    int32_t curve[GAMMA_CORE_POINTS];
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        curve[i] = static_cast<int32_t>(out.curve[i]);
    TuningBritCont(curve, settings[1] % 129, settings[0] % 129);
    gamma_core_deinit(&ctx);
}

// The calibration record in a heap buffer of exactly its block's size.
std::vector<uint8_t> block(input &in, size_t bytes)
{
    std::vector<uint8_t> b(bytes);
    in.take(b.data(), bytes);
    return b;
}

void gcd_run(input &in)
{
    std::vector<uint8_t> cal = block(in, 580);
    uint32_t ae[8];
    in.take(ae, sizeof ae);
    uint16_t curve[GCD_CURVE_LEN];
    in.take(curve, sizeof curve);
    uint32_t gains[2];
    in.take(gains, sizeof gains);
    gcd_core_ctx_t *ctx = nullptr;
    if (gcd_core_init(&ctx, reinterpret_cast<const gcd_calib_t *>(cal.data())) != 0)
        return;
    gcd_algo_out_t out;
    gcd_core_exec(ctx, ae, &out, curve, gains[0], gains[1]);
    ae[4] = ~ae[4];
    gcd_core_exec(ctx, ae, &out, curve, gains[1], gains[0]);
    gcd_core_deinit(&ctx);
}

void rawnf_run(input &in)
{
    std::vector<uint8_t> cal = block(in, 2440);
    rawnf_ae_in_t ae[2];
    in.take(ae, sizeof ae);
    rawnf_core_ctx_t *ctx = nullptr;
    if (rawnf_core_init(&ctx, reinterpret_cast<const rawnf_calib_t *>(cal.data())) != 0)
        return;
    rawnf_reg_out_t reg;
    rawnf_rdn_out_t rdn;
    for (const rawnf_ae_in_t &a : ae)
        rawnf_core_exec(ctx, &a, &reg, &rdn);
    rawnf_core_deinit(&ctx);
}

void yuvnf_run(input &in)
{
    std::vector<uint8_t> cal = block(in, 1928);
    yuvnf_basic_in_t basic;
    in.take(&basic, sizeof basic);
    yuvnf_dynamic_in_t dyn_in[2];
    in.take(dyn_in, sizeof dyn_in);
    yuvnf_core_ctx_t *ctx = nullptr;
    if (yuvnf_core_init(&ctx, reinterpret_cast<const yuvnf_calib_t *>(cal.data())) != 0)
        return;
    yuvnf_basic_out_t basic_out;
    yuvnf_core_prepare(&ctx, &basic, &basic_out);
    yuvnf_dynamic_cfgtbl_t dyn;
    for (uint32_t f = 0; f < 2; f++)
        yuvnf_core_exec(ctx, &dyn_in[f], &dyn, f);
    yuvnf_core_deinit(&ctx);
}

void drc_run(input &in)
{
    std::vector<uint8_t> cal = block(in, sizeof(drc_calib_t));
    drc_basic_cfg_t basic;
    in.take(&basic, sizeof basic);
    uint32_t ae[8];
    in.take(ae, sizeof ae);
    std::vector<uint32_t> hist(DRC_HIST_BINS);
    in.take(hist.data(), hist.size() * sizeof(uint32_t));
    drc_hw_state_t hw;
    in.take(&hw, sizeof hw);
    drc_core_ctx_t *ctx = nullptr;
    if (drc_core_init(&ctx, reinterpret_cast<const drc_calib_t *>(cal.data())) != 0)
        return;
    drc_core_basic_out_t basic_out[DRC_MAX_STRIPES];   // one per stripe
    drc_core_prepare(ctx, &basic, basic_out);
    drc_dynamic_in_t din{ae, hist.data(), 0};
    drc_fw_out_stat stat;
    drc_dynamic_out out;
    drc_core_exec(ctx, 1, &din, &hw, &stat, &out);
    for (uint32_t f = 0; f < 2; f++) {
        din.pipe = f;
        drc_core_exec(ctx, 0, &din, &hw, &stat, &out);
    }
    drc_core_set_calib_param(ctx, reinterpret_cast<const drc_calib_t *>(cal.data()));
    drc_core_exec(ctx, 0, &din, &hw, &stat, &out);
    drc_core_deinit(&ctx);
}

// What a lens-shading frame changes in its input record.
struct lsc_frame_in {
    uint16_t w1, w2;
    uint16_t flash_w[2];
    int32_t expo_index[2];
    int32_t flash_expo_index;
    int32_t ae_stat;
};

void lsc_frame(lsc_ref_in_t &in, const lsc_frame_in &f)
{
    in.w1 = f.w1;
    in.w2 = f.w2;
    memcpy(in.flash_w, f.flash_w, sizeof in.flash_w);
    memcpy(in.expo_index, f.expo_index, sizeof in.expo_index);
    in.flash_expo_index = f.flash_expo_index;
    in.ae_stat = f.ae_stat;
}

void lsc_run(input &in)
{
    std::vector<uint8_t> cal = block(in, sizeof(lsc_calib_t));
    std::vector<lsc_ref_in_t> ref(2);
    in.take(ref.data(), ref.size() * sizeof(lsc_ref_in_t));
    lsc_frame_in frames[4];
    in.take(frames, sizeof frames);
    lsc_core_ctx_t *ctx = nullptr;
    const auto *calib = reinterpret_cast<const lsc_calib_t *>(cal.data());
    if (lsc_core_init(&ctx, calib, 0) != 0) {
        lsc_core_deinit(&ctx);
        return;
    }
    std::vector<lsc_hw_reg_t> hw(LSC_MAX_STRIPES);
    std::vector<lsc_fw_out> out(1);
    if (lsc_core_prepare(ctx, &ref[0], hw.data(), out.data()) == 0) {
        for (uint32_t f = 0; f < 17; f++) {
            lsc_frame(ref[0], frames[f % 4]);
            lsc_core_exec(ctx, &ref[0], out.data(), hw.data(), 0);
        }
        lsc_core_exec(ctx, &ref[0], out.data(), hw.data(), 1);
    }
    if (lsc_core_set_calib_param(ctx, calib) == 0 && lsc_core_prepare(ctx, &ref[1], hw.data(), out.data()) == 0) {
        lsc_frame(ref[1], frames[3]);
        lsc_core_exec(ctx, &ref[1], out.data(), hw.data(), 0);
    }
    lsc_core_deinit(&ctx);
}

// The AWB core's pool as the estimate sees it: zeroed blocks.
void *acs_take(void *, uint32_t size)
{
    return calloc(1, size);
}
void acs_give(void *, void *b)
{
    free(b);
}
const awb_mem_ops_t kAcsPool = {acs_take, acs_give};

struct acs_frame_in {
    uint16_t wb_gain[2];
    uint16_t ref_ratio;
    uint16_t history_len;  // taken modulo 17
    int32_t cct, bv;
    int32_t bv_kernel_low, bv_kernel_high, bv_prior_low, bv_prior_high;
    int32_t bv_history[16];
};

void acs_run(input &in)
{
    std::vector<uint8_t> cal = block(in, sizeof(awb_acs_calib_t));
    acs_frame_in f;
    in.take(&f, sizeof f);
    std::vector<awb_block_stat_t> stat(ACS_BLOCKS);
    in.take(stat.data(), stat.size() * sizeof(awb_block_stat_t));
    std::vector<uint16_t> expected(ACS_BLOCKS);
    in.take(expected.data(), expected.size() * sizeof(uint16_t));
    std::vector<lsc_fw_out> lsc(1);
    in.take(lsc[0].AWB_CS_calib3_matrix, sizeof lsc[0].AWB_CS_calib3_matrix);
    in.take(lsc[0].gain_online_lsc, sizeof lsc[0].gain_online_lsc);
    // Horizontal neighbours, as the AWB core's ring map pairs them; the
    // edge columns have none.
    std::vector<int16_t> nb(2 * ACS_BLOCKS, -1);
    for (uint32_t i = 0; i < ACS_BLOCKS; i++)
        if (i % ACS_GRID != 0 && i % ACS_GRID != ACS_GRID - 1) {
            nb[2 * i] = static_cast<int16_t>(i - 1);
            nb[2 * i + 1] = static_cast<int16_t>(i + 1);
        }
    const auto *calib = reinterpret_cast<const awb_acs_calib_t *>(cal.data());
    awb_acs_ctx_t awb{};
    awb.calib = calib;
    awb.stat = stat.data();
    memcpy(awb.wb_gain, f.wb_gain, sizeof awb.wb_gain);
    awb.expected_count = expected.data();
    awb.neighbour = reinterpret_cast<const int16_t(*)[2]>(nb.data());
    awb.ref_ratio = f.ref_ratio;
    awb.cct = f.cct;
    awb.bv = f.bv;
    awb.bv_kernel_low = f.bv_kernel_low;
    awb.bv_kernel_high = f.bv_kernel_high;
    awb.bv_prior_low = f.bv_prior_low;
    awb.bv_prior_high = f.bv_prior_high;
    awb.bv_history = f.bv_history;
    awb.bv_history_len = f.history_len % 17u;
    awb.mem = &kAcsPool;
    int16_t rel = 0, w[ACS_ILLUMINANTS] = {0, 0, 0};
    for (uint32_t n = 0; n < 3; n++)
        calc_AWB_CS_factor(&awb, lsc[0].AWB_CS_calib3_matrix, lsc[0].gain_online_lsc, &rel, w);
}

// What the AWB adapter writes into the core's input record per stream and
// per frame.
struct awb_stream_in {
    uint16_t otp[4];
    uint32_t frame_width, frame_height, min_fps;
    uint16_t blk_height[AWB_GRID], blk_width[AWB_GRID];
};

struct awb_frame_in {
    uint16_t ae_luma;
    uint16_t blc[4];
    uint16_t pad;
    float shutter_us;
    uint32_t ae_gain;
    uint32_t manual_light;
    uint32_t user_cct;  // 0: none
};

// The statistics of one frame as the statistics adapter parses them.
struct awb_stats_set {
    uint32_t plane[5][AWB_BLOCKS];
    uint32_t sum_rg_g, sum_bg_g, count_g;
};

void awb_frame(awb_core_context_t *ctx, const awb_frame_in &f, uint32_t frame_count, awb_stats_set *sets,
               const uint8_t *faces)
{
    awb_input_t *in = &ctx->awb_input;
    awb_core_state_t *p = &ctx->awb_p;
    in->ae_luma = f.ae_luma;
    memcpy(in->blc, f.blc, sizeof in->blc);
    in->ae_iso_base = 256;
    in->ae_gain = f.ae_gain;
    in->ae_shutter_us = f.shutter_us;
    in->manual_light = f.manual_light;
    in->frame_count = frame_count;
    p->stat_split = frame_count < 10 ? 0 : 1;
    float rg, bg;
    (void)awb_core_get_rgbg_cal_for_flash(p, &rg, &bg);
    const uint32_t index = frame_count & 1u;
    awb_stats_set &s = sets[index];
    awb_stats_in_t v{};
    for (uint32_t k = 0; k < 5; k++)
        v.plane[k] = s.plane[k];
    v.sum_rg_g = s.sum_rg_g;
    v.sum_bg_g = s.sum_bg_g;
    v.count_g = s.count_g;
    awb_core_set_stats_info(p, in, &v, index, faces);
    awb_core_get_reg_config(p, &ctx->p_awb_reg_config, index ^ 1u);
    if (index == 1 || p->stat_split == 0) {
        awb_core_exec(in, p);
        if (f.user_cct != 0)
            awb_core_set_user_CCT(in, p, f.user_cct, 0);
    }
}

void awb_run(input &in)
{
    std::vector<uint8_t> cal = block(in, sizeof(awb_calib_t));
    awb_stream_in stream;
    in.take(&stream, sizeof stream);
    awb_frame_in frames[4];
    in.take(frames, sizeof frames);
    uint8_t faces[AWB_FACE_REC_SIZE];
    in.take(faces, sizeof faces);
    std::vector<awb_stats_set> sets(2);
    in.take(sets.data(), sets.size() * sizeof(awb_stats_set));
    // The lens shading's colour-shading matrices and applied gains, as its
    // adapter hands them over when it has a colour-shading calibration.
    std::vector<lsc_fw_out> lsc(1);
    ref_out_init(lsc.data());

    // The adapter's context (over 300 KiB): zeroed, the OTP written before
    // init. One block for the whole run: a block this large freed after
    // every input makes AddressSanitizer's allocator unmap it under the
    // emulator, where it cannot account for the mapping.
    static awb_core_context_t *const ctx = static_cast<awb_core_context_t *>(operator new(sizeof(awb_core_context_t)));
    memset(static_cast<void *>(ctx), 0, sizeof(awb_core_context_t));
    awb_input_t *ain = &ctx->awb_input;
    awb_core_state_t *p = &ctx->awb_p;
    auto *calib = reinterpret_cast<awb_calib_t *>(cal.data());
    memcpy(ain->otp, stream.otp, sizeof ain->otp);
    ain->min_fps = stream.min_fps;
    awb_core_init(ain, p, calib);
    ain->frame_width = stream.frame_width;
    ain->frame_height = stream.frame_height;
    ain->blk_rows = AWB_GRID;
    ain->blk_cols = AWB_GRID;
    for (uint32_t k = 0; k < AWB_GRID; k++) {
        ain->blk_height[k] = stream.blk_height[k];
        ain->blk_width[k] = stream.blk_width[k];
    }
    awb_core_prepare(p, ain);
    ain->cs_enable = lsc[0].gain_online_lsc;
    ain->AWB_CS_calib3_shading_param = lsc[0].AWB_CS_calib3_matrix;
    // Two frames before the statistics sets alternate, two after.
    const uint32_t counts[4] = {0, 1, 10, 11};
    for (uint32_t f = 0; f < 4; f++)
        awb_frame(ctx, frames[f], counts[f], sets.data(), faces);
    // Flash: the gains of the last frame, then resumed.
    const uint16_t *g = p->result.gain;
    wb_gain_param gain = {g[0], g[1], g[2], g[3]};
    wp_for_cc wp = {p->result.cc_wp[0], p->result.cc_wp[1]};
    awb_core_get_gain_for_flash(p, ain, &gain, &wp);
    awb_core_set_resume_gain(p, &gain);
    // A tuning update: the section again over the running context.
    awb_core_update_calib(ain, p);
    awb_frame(ctx, frames[0], 21, sets.data(), faces);
    awb_core_deinit(p);
}

void cc_run(input &in)
{
    // The core reads the first 1,272 bytes of its record: the flow block holds them.
    std::vector<uint8_t> cal = block(in, ALGO_TUNING_CC_FLOW);
    cc_calib_state state;
    in.take(&state, sizeof state);
    cc_core_basic_cfg_t cfg;
    in.take(&cfg, sizeof cfg);
    int32_t settings[2];
    in.take(settings, sizeof settings);
    cc_dynamic_ref_in frames[3];
    in.take(frames, sizeof frames);
    cc_hist hist[CC_PIPES];
    in.take(hist, sizeof hist);
    const auto *calib = reinterpret_cast<const cc_calib *>(cal.data());
    cc_core_context_t *ctx = nullptr;
    if (cc_core_init(&ctx, calib, &state) != 0)
        return;
    cc_basic_reg_hw basic[CC_PIPES];
    cc_core_prepare(ctx, &cfg, basic);
    cc_core_satset(ctx, settings[0]);
    cc_core_sat_cmp_set(ctx, settings[1]);
    cc_fw_out out;
    cc_dynamic_reg_hw hw[CC_PIPES];
    cc_core_exec(ctx, 1, &frames[0], &out, nullptr, hw);
    for (const cc_dynamic_ref_in &f : frames)
        cc_core_exec(ctx, 0, &f, &out, hist, hw);
    cc_core_set_calib_param(ctx, calib, &state);
    cc_core_exec(ctx, 0, &frames[2], &out, hist, hw);
    cc_core_deinit(&ctx);
}

// tuning_seeds.cpp lays the frame record out so.
static_assert(offsetof(isp_fw_dynamic_cfg, tbl_ae) == 40 && offsetof(isp_fw_dynamic_cfg, cc) == 104 &&
                  sizeof(isp_fw_dynamic_cfg) == 636 && offsetof(cc_fw_out, count) == 44 &&
                  offsetof(cc_fw_out, source) == 45 && offsetof(cc_fw_out, weight) == 48,
              "colour-enhancement frame record as the seeds write it");

void ce_run(input &in)
{
    std::vector<uint8_t> cal = block(in, ALGO_TUNING_CE_FLOW);
    isp_fw_basic_cfg cfg;
    in.take(&cfg, sizeof cfg);
    std::vector<isp_fw_dynamic_cfg> frames(3);
    in.take(frames.data(), frames.size() * sizeof(isp_fw_dynamic_cfg));
    std::vector<ce_hist> hist(CE_MAX_PIPES);
    in.take(hist.data(), hist.size() * sizeof(ce_hist));
    const auto *calib = reinterpret_cast<const ce_calib *>(cal.data());
    ce_core_ctx_t *ctx = nullptr;
    if (ce_core_init(&ctx, calib) != 0) {
        ce_core_deinit(&ctx);
        return;
    }
    ce_basic_reg_hw basic[CE_MAX_PIPES];
    std::vector<ce_fw_out> out(1);
    std::vector<ce_core_dynamic_reg_t> reg(CE_MAX_PIPES);
    if (ce_core_prepare(ctx, &cfg, basic) == 0) {
        ce_core_exec(ctx, 1, &frames[0], out.data(), hist.data(), reg.data());
        for (const isp_fw_dynamic_cfg &f : frames)
            ce_core_exec(ctx, 0, &f, out.data(), hist.data(), reg.data());
        ce_core_set_calib_param(ctx, calib);
        ce_core_exec(ctx, 0, &frames[2], out.data(), hist.data(), reg.data());
    }
    ce_core_deinit(&ctx);
}

void sharpen_run(input &in)
{
    std::vector<uint8_t> cal = block(in, ALGO_TUNING_SHARPEN_FLOW);
    uint32_t gains[4];
    in.take(gains, sizeof gains);
    sharpen_param_t manual;
    in.take(&manual, sizeof manual);
    const auto *tbl = reinterpret_cast<const sharpen_table_t *>(cal.data());
    sharpen_reg_hw preview{};
    for (uint32_t g : gains)
        sharpen_core_exec(tbl, g, &preview);
    sharpen_convert_param_to_reg(&manual, gains[3], &preview);
    sharpen_reg_hw raw{};
    sharpen_core_exec(tbl, gains[0], &raw);
}

void tnr_run(input &in)
{
    std::vector<uint8_t> cal = block(in, ALGO_TUNING_TNR_BYTES);
    uint32_t gains[3];
    in.take(gains, sizeof gains);
    const auto *tbl = reinterpret_cast<const tnr_table_t *>(cal.data());
    cfg_tnr_dynamic_out_t param;
    tnr_core_exec(tbl, TNR_PREPARE_GAIN, &param);
    for (uint32_t g : gains)
        tnr_core_exec(tbl, g, &param);
}

// What the flash adapter refreshes in the run-control record before each
// call, and the luminance grid its statistics callback hands over.
struct flash_frame_in {
    uint32_t gain, expo, cur_lum, aver_lum, ae_stable;
    uint32_t ae_target;  // its low byte
    uint32_t ref_gain;
    uint16_t awb_gain[4];
    uint32_t cur_code, iso, expo_value;
    int32_t bv, cur_lv, face;
    uint32_t grid[FLASH_GRID][FLASH_GRID];
};

struct flash_world {
    const flash_frame_in *frame;
    int32_t face;
    uint32_t fail;  // bit 0: the flash action fails, bit 1: the grid does
};

flash_world &flash_of(flash_run_ctrl_t *c)
{
    return *static_cast<flash_world *>(c->module);
}

flash_callbacks_t flash_callbacks()
{
    flash_callbacks_t cb{};
    cb.set_ae_lock = [](flash_run_ctrl_t *, uint32_t) { return 0; };
    cb.set_flash_action = [](flash_run_ctrl_t *c, const flash_action_t *) {
        return (flash_of(c).fail & 1) != 0 ? -1 : 0;
    };
    cb.set_capture_flash_parameters = [](flash_run_ctrl_t *, const flash_capture_param_t *) { return 0; };
    cb.get_current_stat3a_lum_info = [](flash_run_ctrl_t *c, uint32_t (*g)[FLASH_GRID]) {
        if ((flash_of(c).fail & 2) != 0)
            return -1;
        memcpy(g, flash_of(c).frame->grid, sizeof flash_of(c).frame->grid);
        return 0;
    };
    cb.set_ae_step = [](flash_run_ctrl_t *, uint32_t) { return 0; };
    cb.resume_ae = [](flash_run_ctrl_t *, uint32_t, uint32_t) { return 0; };
    cb.resume_awb = [](flash_run_ctrl_t *, uint32_t, uint32_t) { return 0; };
    return cb;
}

void flash_refresh(flash_run_ctrl_t *c, flash_world &w, const flash_frame_in &f)
{
    c->gain = f.gain;
    c->expo = f.expo;
    c->cur_lum = f.cur_lum;
    c->aver_lum = f.aver_lum;
    c->ae_stable = f.ae_stable;
    c->ae_target = static_cast<uint8_t>(f.ae_target);
    c->ref_gain = f.ref_gain;
    memcpy(c->awb_gain, f.awb_gain, sizeof c->awb_gain);
    c->cur_code = f.cur_code;
    c->iso = f.iso;
    c->expo_value = f.expo_value;
    c->bv = f.bv;
    c->cur_lv = f.cur_lv;
    w.face = f.face;
    w.frame = &f;
}

void flash_run(input &in)
{
    std::vector<uint8_t> cal = block(in, ALGO_TUNING_FLASH_BYTES);
    struct {
        uint32_t mode;       // taken modulo 5 (0 is refused)
        uint16_t pct;        // capture-flash intensity of the flash-ratio command
        uint16_t fail;
        uint32_t clock_ms;
    } ctl;
    in.take(&ctl, sizeof ctl);
    std::vector<flash_frame_in> frames(4);
    in.take(frames.data(), frames.size() * sizeof(flash_frame_in));
    const auto *calib = reinterpret_cast<const flash_calib_t *>(cal.data());
    flash_world w{&frames[0], 0, ctl.fail};
    std::vector<flash_run_ctrl_t> ctrl(1);
    flash_run_ctrl_t *c = ctrl.data();
    memset(c, 0, sizeof *c);
    c->flash_calib = calib;
    c->module = &w;
    c->face_flag = &w.face;
    c->cb = flash_callbacks();
    if (flash_ctrl_init(c) != 0)
        return;
    // The adapter's defaults.
    c->ae_target = 55;
    c->ref_gain = 0x8000;
    c->flash_mode = FLASH_MODE_AUTO;
    c->capflash_pct = 400;
    core_fakes::set_ms(ctl.clock_ms);
    uint32_t ms = ctl.clock_ms;
    auto frame = [&](uint32_t f) {
        ms += 33;
        core_fakes::set_ms(ms);
        flash_refresh(c, w, frames[f % 4]);
    };
    frame(0);
    flash_set_flash_mode(c, static_cast<int32_t>(ctl.mode % 5));
    if (flash_do_need_preflash(c) == 1 && flash_do_preflash_prepare(c) == 2)
        for (uint32_t f = 1; f < 300; f++) {
            frame(f);
            if (flash_do_preflash(c) == 2)
                break;
        }
    c->capflash_pct = ctl.pct;
    flash_action_t action;
    flash_do_cal_light_ratio(c, &action);
    flash_start_capture_flash(c);
    frame(1);
    flash_stop_capture_flash(c);
    frame(2);
    (void)flash_do_preflash_prepare(c);  // inside the gap after the capture flash
    flash_do_assistant_af(c, 1);
    frame(3);
    flash_do_assistant_af(c, 0);
    (void)flash_do_preflash_prepare(c);  // the assist light's data reused
    flash_do_dark_raider(c, 1);
    frame(0);
    flash_do_dark_raider(c, 0);
    (void)flash_need_lcd_compensation(c);
    flash_set_flash_mode(c, FLASH_MODE_TORCH);
    flash_ctrl_deinit(c);
}

// The AE module's stream: what the sensor reports, the OTP ISO, the
// requested frame-rate range and which gain range the adapter takes, the
// camera and metering modes and the metering area.
struct ae_stream_in {
    uint32_t basic_fi, line_expo_us;
    uint32_t otp_iso;
    uint32_t band_type;
    uint32_t fps_min, fps_max;  // 0, 0: the calibration's and the sensor's
    uint32_t range;             // taken modulo 5: panorama, above 60 fps, 30 to 60, professional, default
    uint32_t camera_mode, metering_mode, ois_state;
    int32_t meter[4];  // left, top, right, bottom
    uint32_t crop[4];
    uint32_t capture_ratio[3], capture_count;  // count taken modulo 4
    uint16_t capture_iso;
    uint16_t self_resume;
    uint32_t capture_expo;
};

// The sensor's full size: the statistics area the AE module's faces lie in.
constexpr uint32_t kAeAreaW = 4208, kAeAreaH = 3120;

// What the AE module's commands change between frames.
struct ae_control_in {
    int32_t ev_comp, smart_comp;
    uint32_t lock, target_lum, step, preflash;
    ae_face_pos_t faces;
};

// tuning_seeds.cpp lays these records out so.
static_assert(sizeof(flash_frame_in) == 1084 && sizeof(ae_stream_in) == 96 && sizeof(ae_control_in) == 308 &&
                  sizeof(ae_frame_t) == 10880,
              "flash and AE records as the seeds write them");

void ae_run(input &in)
{
    std::vector<uint8_t> cal = block(in, ALGO_TUNING_AE_BYTES);
    ae_stream_in st;
    in.take(&st, sizeof st);
    ae_control_in ctl[2];
    in.take(ctl, sizeof ctl);
    std::vector<ae_frame_t> frames(2);
    in.take(frames.data(), frames.size() * sizeof(ae_frame_t));
    const auto *calib = reinterpret_cast<const ae_calib_t *>(cal.data());

    // The run parameters as the adapter fills them: the first exposure
    // table's last pair gives the ceilings, its first pair's gain the floor.
    ae_run_param_t param{};
    param.cur_expo = calib->default_expo;
    param.cur_gain = calib->default_gain;
    param.default_max_expo = calib->default_expo;
    param.default_max_gain = param.default_min_gain = calib->default_gain;
    for (uint32_t i = 0; i < AE_CALIB_TABLE_PAIRS && calib->expo_tab[0][i].max_expo != 0; i++) {
        param.default_max_expo = calib->expo_tab[0][i].max_expo;
        param.default_max_gain = calib->expo_tab[0][i].max_gain;
        if (i == 0)
            param.default_min_gain = calib->expo_tab[0][0].max_gain;
    }
    param.aux_ratio = 0.5f;
    param.basic_fi = st.basic_fi;
    param.line_expo_us[0] = st.line_expo_us;
    ae_fakes::reset();
    ae_dev_impl_t dev = ae_fakes::sensor_record(), dev2 = ae_fakes::sensor_record(1);
    // The main camera's frame and the second camera's, which runs the
    // auxiliary controller over the same section.
    std::vector<ae_frame_t> frame(2);
    mtr_handle h = nullptr;
    if (kemo_auto_metering_init(&h, calib, &dev, &frame[0], &param) != 0)
        return;
    aux_handle aux = nullptr;
    if (kemo_ae_aux_data_init(&aux, calib, &dev2, &frame[1], &param) != 0) {
        kemo_auto_metering_exit(&h);
        return;
    }
    param.aux_expo = calib->default_expo;
    param.aux_gain = calib->default_gain;
    kemo_ae_set_expo_range(h, 0, 3u * st.line_expo_us, param.default_max_expo);
    kemo_ae_set_otp_iso(h, st.otp_iso);
    kemo_ae_set_banding_type(h, 0);
    kemo_ae_set_gain_range(h, 0, param.default_min_gain, param.default_max_gain);
    kemo_ae_set_stat_area(h, 0, 0, 1920, 1080);
    kemo_ae_set_expo_compensation(h, 0);

    // Stream on with the calibration's default exposure and gain.
    const uint32_t e = calib->default_expo, g = calib->default_gain;
    kemo_ae_set_unit_expo_value(h, int64_t{16} * st.line_expo_us);
    const uint32_t fi = st.basic_fi <= e ? e + 4u * st.line_expo_us : st.basic_fi;
    const ae_expo_setting_t on = {fi, e, g, 0, uint64_t{e} * g};
    kemo_ae_set_sensor_setting_attribute(h, st.basic_fi != 0 ? 1000000u / st.basic_fi : 0u, st.basic_fi,
                                         st.line_expo_us, &on);
    ae_expo_setting_t on2 = on;
    kemo_ae_aux_calc_stream_switch_expo_gain(e, g, param.aux_ratio, st.basic_fi, param.band_step, calib->cap_gain_lo,
                                             &on2);
    kemo_ae_aux_set_first_queue(aux, &on2, st.line_expo_us);
    kemo_ae_set_stat_area(h, 0, 0, kAeAreaW, kAeAreaH);
    kemo_ae_set_banding_type(h, st.band_type);
    kemo_ae_set_camera_mode(h, st.camera_mode);
    kemo_ae_set_metering_mode(h, st.metering_mode);
    kemo_ae_set_ois_mode_state(h, st.ois_state);
    kemo_ae_set_crop_region(h, st.crop[0], st.crop[1], st.crop[2], st.crop[3]);
    // The metering region as the adapter passes it: its corners mapped into
    // the sensor's frame, the sizes from them (negative for crossed corners).
    {
        const int32_t l = static_cast<int32_t>(static_cast<uint32_t>(st.meter[0]) % kAeAreaW);
        const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(st.meter[1]) % kAeAreaH);
        const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(st.meter[2]) % kAeAreaW);
        const int32_t b = static_cast<int32_t>(static_cast<uint32_t>(st.meter[3]) % kAeAreaH);
        kemo_ae_set_metering_area(h, l, t, r == l ? 0 : r - l + 1, b == t ? 0 : b - t + 1);
    }

    // The ranges the adapter pushes each frame, from the section's words.
    const uint32_t sensor_max = st.basic_fi != 0 ? 1000000u / st.basic_fi : 0u;
    const uint32_t min_fps = st.fps_min > calib->min_fps ? st.fps_min : calib->min_fps;
    const uint32_t max_fps = st.fps_max != 0 && st.fps_max < sensor_max ? st.fps_max : sensor_max;
    const uint32_t min_expo = 3u * st.line_expo_us;
    uint32_t max_expo = param.default_max_expo;
    uint32_t min_gain = param.default_min_gain, max_gain = param.default_max_gain;
    switch (st.range % 5) {
    case 0:
        max_expo = calib->pano_max_expo;
        max_gain = calib->pano_max_gain;
        break;
    case 1:
        max_gain = calib->max_gain_fps60;
        break;
    case 2:
        max_gain = calib->max_gain_fps30;
        break;
    case 3:
        min_gain = calib->pro_min_gain;
        max_gain = calib->pro_max_gain;
        break;
    default:
        if (min_fps != 0)
            max_expo = 1000000u / min_fps;
        break;
    }
    // The adapter hands over only the faces inside the statistics area (the
    // sensor's full size).
    for (ae_control_in &k : ctl)
        for (ae_face_rect_t &r : k.faces.face) {
            const uint32_t x = static_cast<uint32_t>(r.x) % kAeAreaW, y = static_cast<uint32_t>(r.y) % kAeAreaH;
            r = {static_cast<int32_t>(x), static_cast<int32_t>(y),
                 static_cast<int32_t>(1 + static_cast<uint32_t>(r.width) % (kAeAreaW - x)),
                 static_cast<int32_t>(1 + static_cast<uint32_t>(r.height) % (kAeAreaH - y))};
        }
    for (uint32_t f = 0; f < 8; f++) {
        const ae_control_in &k = ctl[f / 4];
        frame[0] = frames[f % 2];
        frame[1] = frames[(f + 1) % 2];
        kemo_ae_calc_ave_lum(h);
        kemo_ae_calc_luma_metrics(h);
        kemo_ae_set_fps_range(h, min_fps < max_fps ? min_fps : max_fps, max_fps);
        kemo_ae_set_expo_range(h, 0, min_expo, max_expo);
        kemo_ae_set_gain_range(h, 0, min_gain, max_gain);
        kemo_ae_set_lock_state(h, k.lock);
        kemo_ae_set_target_lum(h, k.target_lum);
        kemo_ae_set_aecagc_step(h, k.step);
        kemo_ae_set_preflash_state(h, static_cast<uint8_t>(k.preflash));
        kemo_ae_set_face_pos(h, &k.faces);
        kemo_ae_set_expo_compensation(h, k.ev_comp);
        kemo_ae_set_smart_ae_expo_compensation(h, k.smart_comp);
        if (f == 5)
            kemo_ae_notify_roi_effect(h);
        kemo_ae_post_end_of_frame(h, ae_fakes::now());
        kemo_ae_get_run_param(h, &param);
        param.ave_lum_second = static_cast<uint32_t>(kemo_ae_calc_frame_ave_lum(&frame[1].lum16[0][0]));
        kemo_ae_aux_set_user_expo(aux, f == 6 ? st.capture_expo : 0);
        kemo_ae_aux_set_user_gain(aux, f == 6 ? st.capture_iso : 0);
        kemo_ae_aux_set_sync_state(aux, ae_fakes::now(), ae_fakes::now() + st.capture_ratio[f % 3], f, f + (f & 1));
        kemo_ae_aux_post_end_of_frame(aux, ae_fakes::now());
        kemo_ae_dump_log(h);
        ae_fakes::set_now(ae_fakes::now() + 33333);
        kemo_ae_determine_expo_gain_state(h);
        kemo_ae_aux_post_sensor_setting_queue(aux);
        kemo_ae_aux_get_run_param(aux, &param);
    }

    // A capture: the table up to the section's ceilings, then the plan.
    kemo_ae_calc_capture_expo_table(h, st.basic_fi, calib->max_cap_expo, calib->cap_gain_hi);
    const uint16_t iso[1] = {st.capture_iso};
    const uint32_t expo[1] = {st.capture_expo};
    kemo_ae_set_capture_iso(h, iso, 1);
    kemo_ae_set_capture_expo(h, expo, 1);
    const uint32_t base[2] = {param.cur_expo, param.cur_gain};
    const ae_fps_attr_t attr = {st.basic_fi, 0, 8333, 10000, 256};
    ae_capture_expo_data_t plan;
    kemo_ae_calc_capture_expo_gain(h, st.capture_ratio, st.capture_count % 4, base, &attr, &plan,
                                   st.self_resume & 1u);
    uint32_t word[4];
    kemo_ae_get_iso_comp(h, word);
    kemo_ae_get_iso(h, word);
    kemo_ae_get_info_for_gamma(h, word);
    std::vector<uint8_t> exif(AE_EXIF_BYTES);
    kemo_ae_collect_exif(h, exif.data());
    kemo_ae_aux_exit(&aux);
    kemo_auto_metering_exit(&h);
}

void dpcc_run(input &in)
{
    std::vector<uint8_t> cal = block(in, ALGO_TUNING_DPCC_FLOW);
    uint32_t frames[4][2];  // gain, exposure
    in.take(frames, sizeof frames);
    const auto *calib = reinterpret_cast<const dpcc_flow_block_t *>(cal.data());
    dpcc_core_ctx_t *ctx = nullptr;
    if (dpcc_core_init(&ctx, calib) != 0)
        return;
    // The converted AE record as the adapter fills it, the register set in
    // a buffer of exactly its size.
    uint32_t ae[ALGO_AE_TABLE_WORDS] = {};
    std::vector<uint32_t> reg(DPCC_REG_WORDS);
    auto frame = [&](uint32_t flag, const uint32_t *f) {
        ae[DPCC_AE_GAIN_WORD] = f[0];
        ae[DPCC_AE_EXPO_WORD] = f[1];
        dpcc_core_exec(ctx, flag, ae, reg.data());
    };
    frame(ALGO_USE_DEFAULT, frames[0]);
    for (uint32_t f = 0; f < 4; f++)
        frame(f == 3 ? ALGO_PROCESS_RAW_FLAG : ALGO_SCHEDULE_NORMAL, frames[f]);
    dpcc_core_set_calib_param(ctx, calib);
    frame(ALGO_SCHEDULE_NORMAL, frames[2]);
    dpcc_core_deinit(ctx);
}

// What the black-level and degamma modules read beside their section.
struct fe_frame_in {
    uint32_t pipe_selection[ALGO_INST_NUM][ALGO_STATE_NUM];
    uint8_t second_active;
    uint8_t profession_mode;  // command 69's byte
    uint8_t instance;         // taken modulo 2
    uint8_t spare;
    uint32_t gain[3][ALGO_INST_NUM];
};
// tuning_seeds.cpp lays the record out so.
static_assert(sizeof(fe_frame_in) == 44 && offsetof(fe_frame_in, gain) == 20, "front-end frame record");

// The manager's side of a front-end module: both cameras' instance records
// over one tuning block, their parameter tables and configuration tables.
struct fe_world {
    uint32_t sensor[ALGO_INST_NUM];
    algo_inst_ctx_t inst[ALGO_INST_NUM];
    algo_pt_t pt[ALGO_INST_NUM];
    cfg_tab_t tabs[ALGO_INST_NUM][ALGO_STATE_NUM];
    uint32_t instance;
    uint32_t cameras;

    void gains(const uint32_t (&g)[ALGO_INST_NUM])
    {
        for (uint32_t i = 0; i < ALGO_INST_NUM; i++)
            pt[i].tbl_ae[ALGO_PT_AE_GAIN + i] = g[i];
    }
};

// One world for the process, set up anew for each input: the parameter
// tables are 291 KB each, too large to take from the heap every time.
fe_world g_fe;

fe_world &fe_setup(const fe_frame_in &f, void *tuning)
{
    fe_world &w = g_fe;
    memset(static_cast<void *>(&w), 0, sizeof w);
    w.instance = f.instance % ALGO_INST_NUM;
    w.cameras = f.second_active != 0 ? 2 : 1;
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        w.inst[i].cam_id = i;
        w.inst[i].chromatix = tuning;
        for (uint32_t s = 0; s < ALGO_STATE_NUM; s++)
            w.inst[i].env[s].pipe_selection = f.pipe_selection[i][s];
    }
    for (uint32_t i = 0; i < w.cameras; i++) {
        w.inst[i].sensor = reinterpret_cast<cis_dev_t *>(&w.sensor[i]);
        w.inst[i].active = 1;
    }
    return w;
}

// Each camera's init, as the manager does it; false (the handle released)
// when one fails.
bool fe_init(const algo_ops_t &ops, fe_world &w, algo_handle_t **h)
{
    for (uint32_t i = 0; i < w.cameras; i++)
        if (ops.init(h, i, &w.inst[i]) != 0) {
            ops.deinit(h);
            return false;
        }
    return true;
}

void blc_run(input &in)
{
    std::vector<uint8_t> tuning = block(in, ALGO_TUNING_BLC_BYTES);
    fe_frame_in f;
    in.take(&f, sizeof f);
    fe_world &w = fe_setup(f, tuning.data());
    algo_handle_t *h = nullptr;
    if (!fe_init(algo_ops_blc, w, &h))
        return;
    algo_ops_blc.prepare(h, &w.tabs[w.instance][0], w.instance, 0, 0, 1);
    algo_ops_blc.process_cmd(h, 69, &f.profession_mode, nullptr);
    for (uint32_t fr = 0; fr < 3; fr++) {
        w.gains(f.gain[fr]);
        algo_ops_blc.schedule(h, w.pt, w.tabs, w.instance, fr & 1, fr & 1, ALGO_SCHEDULE_NORMAL);
    }
    algo_ops_blc.update_calibration(h, w.instance, tuning.data());
    algo_ops_blc.prepare(h, &w.tabs[w.instance][1], w.instance, 1, 0, 0);
    algo_ops_blc.schedule(h, w.pt, w.tabs, w.instance, 0, 0, ALGO_SCHEDULE_NORMAL);
    algo_ops_blc.deinit(&h);
}

void dgamma_run(input &in)
{
    // A read past the section's end is caught; the bytes before it are the
    // black-level section, which the module does not read.
    std::vector<uint8_t> tuning(ALGO_TUNING_DGAMMA + ALGO_TUNING_DGAMMA_BYTES, 0);
    in.take(tuning.data() + ALGO_TUNING_DGAMMA, ALGO_TUNING_DGAMMA_BYTES);
    fe_frame_in f;
    in.take(&f, sizeof f);
    fe_world &w = fe_setup(f, tuning.data());
    algo_handle_t *h = nullptr;
    if (!fe_init(algo_ops_dgamma, w, &h))
        return;
    for (uint32_t i = 0; i < w.cameras; i++)
        for (uint32_t s = 0; s < ALGO_STATE_NUM; s++)
            algo_ops_dgamma.prepare(h, &w.tabs[i][s], i, s, 0, 1);
    algo_ops_dgamma.schedule(h, w.pt, w.tabs, 0, 0, 0, ALGO_SCHEDULE_NORMAL);
    algo_ops_dgamma.schedule(h, w.pt, w.tabs, w.instance, 1, 1, ALGO_SCHEDULE_NORMAL);
    algo_ops_dgamma.update_calibration(h, w.instance, tuning.data());
    algo_ops_dgamma.schedule(h, w.pt, w.tabs, 0, 0, 0, ALGO_SCHEDULE_NORMAL);
    algo_ops_dgamma.deinit(&h);
}

}  // namespace

// The mask of the block adapters' shared copies (block_copy_shared): one thread here.
uint32_t os_irq_lock(void)
{
    return 0;
}
void os_irq_restore(uint32_t)
{
}

// The engine's -timeout is kept by the target (input_clock.h).
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_clock::take_over(argc, argv, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clock::InputScope timed(data, size);
    if (size == 0)
        return 0;
    core_fakes::reset();
    core_fakes::set_log_mask(0x40);
    input in{data + 1, size - 1};
    switch (data[0] % 17) {
    case 0: gamma_run(in); break;
    case 1: gcd_run(in); break;
    case 2: rawnf_run(in); break;
    case 3: yuvnf_run(in); break;
    case 4: drc_run(in); break;
    case 5: lsc_run(in); break;
    case 6: acs_run(in); break;
    case 7: cc_run(in); break;
    case 9: sharpen_run(in); break;
    case 10: tnr_run(in); break;
    case 11: dpcc_run(in); break;
    case 12: blc_run(in); break;
    case 13: dgamma_run(in); break;
    case 14: flash_run(in); break;
    case 15: ae_run(in); break;
    case 16: awb_run(in); break;
    default: ce_run(in); break;
    }
    core_fakes::lines().clear();
    return 0;
}
