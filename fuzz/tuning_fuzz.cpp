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
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "algo/awb/core/awb_core.h"
#include "algo/core/core_fakes.h"
#include "algo/core/acs_core.h"
#include "algo/core/cc_core.h"
#include "algo/core/ce_core.h"
#include "algo/core/drc_core.h"
#include "algo/core/gamma_core.h"
#include "algo/core/gcd_core.h"
#include "algo/core/lsc_core.h"
#include "algo/core/lsc_tables.h"
#include "algo/core/rawnf_core.h"
#include "algo/core/yuvnf_core.h"
#include "algo/layout/algo_tuning.h"
#include "fuzz_input.h"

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
    (void)acs_check_calib(calib);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
    case 16: awb_run(in); break;
    default: ce_run(in); break;
    }
    core_fakes::lines().clear();
    return 0;
}
