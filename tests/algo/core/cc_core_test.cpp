#include "algo/core/cc_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algo/core/core_calibs.h"
#include "algo/core/core_fakes.h"

namespace {

using core_calibs::set_mat;

// Seven sources on a warm-to-cold diagonal, each with its own matrices; only
// the master and matrix switches on, saturation 128 (unchanged colours).
std::unique_ptr<cc_calib> calib_cc()
{
    return core_calibs::cc();
}

cc_dynamic_ref_in preview_in()
{
    cc_dynamic_ref_in in{};
    in.rg = 500;
    in.bg = 600;
    in.awb_gain[0] = in.awb_gain[1] = in.awb_gain[2] = in.awb_gain[3] = 256;
    in.exposure_us = 10000;
    in.gain = 10;  // BV 100
    in.stat_mean = 64;
    in.stat_mean2 = 64;
    in.target_mean = 64;
    return in;
}

struct Core {
    std::unique_ptr<cc_calib> cal = calib_cc();
    cc_calib_state state{};
    cc_core_context_t *ctx = nullptr;
    cc_hist hist[CC_PIPES] = {};
    cc_dynamic_reg_hw hw[CC_PIPES] = {};
    cc_fw_out out{};
    Core()
    {
        core_fakes::reset();
        core_fakes::set_log_mask(0);
        EXPECT_EQ(cc_core_init(&ctx, cal.get(), &state), 0);
        EXPECT_EQ(prepare(), 0);
    }
    ~Core() { cc_core_deinit(&ctx); }
    // Stripes of a 640 x 480 image, two unless given.
    int prepare(uint32_t stripes = 2)
    {
        cc_core_basic_cfg_t cfg{};
        cfg.image_w = 640;
        cfg.image_h = 480;
        cfg.stripes = stripes;
        cfg.stripe_end[0] = cfg.stripe_end[1] = 640;
        cc_basic_reg_hw basic[CC_PIPES];
        return cc_core_prepare(ctx, &cfg, basic);
    }
    int run(const cc_dynamic_ref_in &in, uint32_t flag = 0)
    {
        return cc_core_exec(ctx, flag, &in, &out, hist, hw);
    }
};

void expect_rows_1024(const int16_t *m, const std::string &what)
{
    for (int r = 0; r < 3; r++)
        EXPECT_EQ(m[3 * r] + m[3 * r + 1] + m[3 * r + 2], 1024) << what << " row " << r;
}

void expect_identity(const int16_t *m)
{
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m[i], i % 4 == 0 ? 1024 : 0) << i;
}

TEST(CcCore, MissingArgumentsAndAllocationFailure)
{
    auto cal = calib_cc();
    cc_calib_state st{};
    cc_core_context_t *ctx = nullptr;
    core_fakes::reset();
    EXPECT_EQ(cc_core_init(nullptr, cal.get(), &st), -1);
    EXPECT_EQ(cc_core_init(&ctx, nullptr, &st), -1);
    EXPECT_EQ(cc_core_init(&ctx, cal.get(), nullptr), -1);
    auto *sentinel = reinterpret_cast<cc_core_context_t *>(0x10);
    ctx = sentinel;
    core_fakes::fail_allocs(1);
    EXPECT_EQ(cc_core_init(&ctx, cal.get(), &st), -1);
    EXPECT_EQ(ctx, sentinel);
    EXPECT_EQ(cc_core_set_calib_param(reinterpret_cast<cc_core_context_t *>(0x10), nullptr, &st), -1);
    EXPECT_TRUE(core_fakes::lines().empty()) << core_fakes::lines().front();

    Core k;
    cc_dynamic_ref_in in = preview_in();
    EXPECT_EQ(cc_core_exec(nullptr, 0, &in, &k.out, k.hist, k.hw), -1);
    EXPECT_EQ(cc_core_exec(k.ctx, 0, nullptr, &k.out, k.hist, k.hw), -1);
    EXPECT_EQ(cc_core_exec(k.ctx, 0, &in, nullptr, k.hist, k.hw), -1);
    EXPECT_EQ(cc_core_exec(k.ctx, 0, &in, &k.out, nullptr, k.hw), -1);
    EXPECT_EQ(cc_core_exec(k.ctx, 0, &in, &k.out, k.hist, nullptr), -1);
    // A capture without a histogram is refused as well, and touches nothing.
    ASSERT_EQ(cc_core_exec(k.ctx, 1, &in, &k.out, k.hist, k.hw), 0);  // with one it goes through
    std::vector<uint8_t> ctx_before(sizeof *k.ctx);
    memcpy(ctx_before.data(), k.ctx, sizeof *k.ctx);
    const cc_fw_out out_before = k.out;
    cc_dynamic_reg_hw hw_before[CC_PIPES];
    memcpy(hw_before, k.hw, sizeof hw_before);
    cc_dynamic_ref_in other = preview_in();
    other.state = 1;
    other.gain = 999;
    EXPECT_EQ(cc_core_exec(k.ctx, 1, &other, &k.out, nullptr, k.hw), -1);
    EXPECT_EQ(memcmp(ctx_before.data(), k.ctx, sizeof *k.ctx), 0);
    EXPECT_EQ(memcmp(&out_before, &k.out, sizeof k.out), 0);
    EXPECT_EQ(memcmp(hw_before, k.hw, sizeof hw_before), 0);
    EXPECT_EQ(cc_core_set_calib_param(k.ctx, nullptr, &k.state), -1);
    EXPECT_EQ(cc_core_prepare(k.ctx, nullptr, nullptr), -1);
    cc_core_deinit(&k.ctx);
    EXPECT_EQ(k.ctx, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// A maximum dark level at or past 16384 is taken; the stretch divides by
// 16384 - offset, so the offset holds at 16383 where it is used.
TEST(CcCore, MaximumDarkLevelPastTheStretchDivisorHoldsTheOffsetBelowIt)
{
    struct Case {
        uint16_t max_dark;
        uint16_t offset;
    } cases[] = {{16383, 16383}, {16384, 16383}, {65535, 16383}, {4000, 4000}};
    for (const Case &t : cases) {
        Core k;
        auto cal = calib_cc();
        cal->max_dark = t.max_dark;
        cal->sw[CC_SW_BLACK_STRETCH] = 1;
        cal->default_shift = 16;
        cal->max_shift = 22;
        cal->dark_fraction = 512;
        cal->smooth_unstable = 0;  // the offset follows its candidate at once
        ASSERT_EQ(cc_core_set_calib_param(k.ctx, cal.get(), &k.state), 0) << t.max_dark;
        EXPECT_EQ(k.ctx->calib, cal.get());
        cc_core_context_t *fresh = nullptr;
        EXPECT_EQ(cc_core_init(&fresh, cal.get(), &k.state), 0) << t.max_dark;
        cc_core_deinit(&fresh);
        cc_dynamic_ref_in in = preview_in();
        ASSERT_EQ(k.run(in, 1), 0);
        in.stat_mean += 20;  // not stable; the empty histogram reaches no bin
        ASSERT_EQ(k.run(in), 0);
        const std::string at = "max dark " + std::to_string(t.max_dark);
        EXPECT_EQ(k.out.black[2], t.offset) << at;
        EXPECT_EQ(k.hw[0].offset[0], -static_cast<int32_t>(t.offset)) << at;
        EXPECT_GT(k.out.matrix[0], 1024) << at << ": stretched, not inverted";
    }
}

TEST(CcCore, LightSourceZeroIsDerivedAsOneSegmentWithFlashPair)
{
    Core k;
    const cc_light_source_t &src = k.cal->ls[0];
    cc_light_source_t before = src;
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(cc_core_set_calib_param(k.ctx, k.cal.get(), &k.state), 0);
        const cc_light_source_t &d = k.ctx->ls0;
        EXPECT_EQ(memcmp(k.ctx->w.flash_b, src.mat[CC_MAT_2], 24), 0);
        EXPECT_EQ(memcmp(k.ctx->w.flash_a, src.mat[CC_MAT_MFNR], 24), 0);
        EXPECT_EQ(memcmp(d.mat[CC_MAT_MFNR], src.mat[CC_MAT_1], 24), 0);
        EXPECT_EQ(memcmp(d.mat[CC_MAT_0], src.mat[CC_MAT_0], 24), 0);
        EXPECT_EQ(memcmp(d.mat[CC_MAT_1], src.mat[CC_MAT_0], 24), 0);
        EXPECT_EQ(memcmp(d.mat[CC_MAT_2], src.mat[CC_MAT_0], 24), 0);
        for (int s = 1; s < 3; s++) {
            EXPECT_EQ(d.point[s][0], src.point[0][0]);
            EXPECT_EQ(d.point[s][1], src.point[0][1]);
            EXPECT_EQ(d.bv[s], src.bv[0]);
            EXPECT_EQ(d.sat[s], src.sat[0]);
        }
        EXPECT_EQ(d.point[3][0], src.point[3][0]);
        EXPECT_EQ(memcmp(&before, &src, sizeof before), 0) << "delivered calibration changed";
    }
}

TEST(CcCore, SettersClamp)
{
    Core k;
    struct Case {
        int32_t in, sat, comp;
    } cases[] = {{-1000, -128, 0}, {-128, -128, 0}, {0, 0, 0}, {100, 100, 100}, {128, 128, 128},
                 {256, 128, 256}, {1000, 128, 256}};
    for (const Case &t : cases) {
        EXPECT_EQ(cc_core_satset(k.ctx, t.in), 0);
        EXPECT_EQ(k.ctx->manual_staturation, t.sat) << t.in;
        EXPECT_EQ(cc_core_sat_cmp_set(k.ctx, t.in), 0);
        EXPECT_EQ(k.ctx->saturation_comp, t.comp) << t.in;
    }
}

TEST(CcCore, SaturationWeightAgainstIdentity)
{
    // Not preview: no damping; the chosen pair's matrices have off-diagonals
    // of about -40, so the computed matrix is clearly not the identity.
    for (int32_t comp : {0, 128, 256}) {
        Core k;
        cc_core_sat_cmp_set(k.ctx, comp);
        cc_dynamic_ref_in in = preview_in();
        in.state = 1;
        ASSERT_EQ(k.run(in), 0);
        const int16_t *pre = k.out.pre_stretch;
        for (int i = 0; i < 9; i++) {
            const int32_t id = i % 4 == 0 ? 1024 : 0;
            if (i % 4 != 0) {
                EXPECT_EQ(k.hw[0].coef[i], (comp * pre[i] + (256 - comp) * id) >> 8) << comp << " " << i;
            }
        }
        if (comp == 0)
            expect_identity(k.hw[0].coef);
        if (comp == 256) {
            EXPECT_EQ(memcmp(k.hw[0].coef, pre, 18), 0);
        }
        EXPECT_NE(pre[1], 0);
        expect_rows_1024(k.hw[0].coef, "comp");
        EXPECT_EQ(memcmp(&k.hw[0], &k.hw[1], sizeof k.hw[0]), 0);
    }
}

// One stripe, one record: what follows the first record (the histogram in the
// adapter's metadata) is not written.
TEST(CcCore, OneStripeWritesOneDynamicRecord)
{
    for (uint32_t stripes : {1u, 2u}) {
        Core k;
        ASSERT_EQ(k.prepare(stripes), 0);
        memset(&k.hw[1], 0x5A, sizeof k.hw[1]);
        cc_dynamic_ref_in in = preview_in();
        ASSERT_EQ(k.run(in), 0);
        cc_dynamic_reg_hw untouched;
        memset(&untouched, 0x5A, sizeof untouched);
        EXPECT_EQ(memcmp(&k.hw[1], stripes == 1 ? &untouched : &k.hw[0], sizeof k.hw[1]), 0) << stripes;
    }
}

TEST(CcCore, ManualSaturationMinimumGivesGreyRows)
{
    Core k;
    for (auto &ls : k.cal->ls)
        for (auto &m : ls.mat)
            set_mat(m, 0, 0);
    cc_core_satset(k.ctx, -128);
    cc_dynamic_ref_in in = preview_in();
    in.state = 1;
    ASSERT_EQ(k.run(in), 0);
    for (int r = 0; r < 3; r++) {
        EXPECT_EQ(k.hw[0].coef[3 * r], 308);
        EXPECT_EQ(k.hw[0].coef[3 * r + 1], 600);
        EXPECT_EQ(k.hw[0].coef[3 * r + 2], 116);
    }
    EXPECT_EQ(k.out.sat[0], 0);
}

TEST(CcCore, EarlyPreviewFramesDampByDarkMean)
{
    struct Case {
        uint32_t mean;
        uint16_t early;
    } cases[] = {{0, 0}, {1, 13}, {8, 100}, {15, 188}, {16, 200}, {200, 200}};
    for (const Case &t : cases) {
        Core k;
        k.cal->damping = 200;
        cc_dynamic_ref_in in = preview_in();
        in.stat_mean = t.mean;
        for (int f = 1; f <= 5; f++) {
            ASSERT_EQ(k.run(in), 0);
            EXPECT_EQ(k.out.damping, f <= 3 ? t.early : 200) << "mean " << t.mean << " frame " << f;
            EXPECT_EQ(k.out.frame_count, f);
        }
    }
    Core k;
    k.cal->damping = 200;
    k.state.calib_set = 1;
    cc_dynamic_ref_in in = preview_in();
    in.stat_mean = 4;
    k.run(in);
    EXPECT_EQ(k.out.damping, 256);

    // A calibrated weight above 256 is used as it stands; the filter memory
    // it extrapolates stops at the ends of its 32-bit words.
    Core big;
    big.cal->damping = 65535;
    cc_dynamic_ref_in bright = preview_in();
    bright.stat_mean = 200;
    for (int f = 1; f <= 8; f++) {
        ASSERT_EQ(big.run(bright), 0);
        EXPECT_EQ(big.out.damping, 65535) << "frame " << f;
    }
    int held = 0;
    for (int i = 0; i < 12; i++)
        held += big.ctx->damp[i] == INT32_MAX || big.ctx->damp[i] == INT32_MIN;
    EXPECT_GT(held, 0) << "an overshooting memory is held, not wrapped";

    // A flag-1 run: 256 for a capture frame or a calibration set, else the
    // calibrated weight (not reduced for a dark mean).
    struct Raw {
        uint32_t state, calib_set;
        uint16_t calibrated, want;
    } raws[] = {{0, 0, 200, 200}, {1, 0, 200, 256}, {0, 1, 200, 256}, {0, 0, 65535, 65535}};
    for (const Raw &r : raws) {
        Core c;
        c.cal->damping = r.calibrated;
        c.state.calib_set = r.calib_set;
        cc_dynamic_ref_in in = preview_in();
        in.state = r.state;
        in.stat_mean = 4;
        ASSERT_EQ(c.run(in, 1), 0);
        EXPECT_EQ(c.out.damping, r.want) << "state " << r.state << " calibration set " << r.calib_set << " weight "
                                         << r.calibrated;
    }
}

// Every switch on, random colour points, brightness, gains, flash and
// histograms: the programmed rows keep summing to 1024.
TEST(CcCore, RowsSumTo1024AfterEveryStep)
{
    Core k;
    for (int s = 0; s < 8; s++)
        k.cal->sw[s] = 1;
    k.cal->satg_gain[0] = 100;
    k.cal->satg_gain[1] = 400;
    k.cal->satg_gain[2] = 800;
    k.cal->satg_f1 = 200;
    k.cal->satg_f2 = 100;
    const int32_t r[4] = {2048, 1024, 512, 256};
    const uint16_t q[4] = {256, 240, 200, 150};
    memcpy(k.cal->satr_ratio, r, sizeof r);
    memcpy(k.cal->satr_factor, q, sizeof q);
    k.cal->prot_lo = 100;
    k.cal->prot_hi = 400;
    k.cal->damping = 100;
    k.cal->knee_high[0][0] = 4000;
    k.cal->knee_high[2][0] = 3000;
    k.cal->knee_low[1] = 10;
    k.cal->knee_low[2] = 20;
    for (auto &ls : k.cal->ls)
        for (int m = 0; m < 4; m++) {
            ls.mat[m][1] = static_cast<int16_t>(-300 + 50 * m);
            ls.mat[m][5] = static_cast<int16_t>(200);
            ls.mat[m][6] = static_cast<int16_t>(-150);
            ls.sat[m] = 160 + 20 * m;
        }
    ASSERT_EQ(cc_core_set_calib_param(k.ctx, k.cal.get(), &k.state), 0);
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> u(0, 1u << 16);
    for (int f = 0; f < 300; f++) {
        cc_dynamic_ref_in in = preview_in();
        in.state = f % 17 == 0 ? 2 : 0;
        in.mfnr = f % 23 == 0;
        in.rg = static_cast<uint16_t>(u(rng) % 1200);
        in.bg = static_cast<uint16_t>(u(rng) % 1200);
        in.exposure_us = u(rng) % 40000;
        in.gain = u(rng) % 1000;
        in.stat_mean = u(rng) % 256;
        in.target_mean = u(rng) % 128;
        in.flash = f % 5 == 0;
        in.cc_weight = u(rng) % 300;
        in.cold_weight = u(rng) % 300;
        k.state.flash_override = f % 11 == 0;
        k.state.cc_weight = 200;
        k.state.cold_weight = 50;
        cc_core_satset(k.ctx, static_cast<int32_t>(u(rng) % 257) - 128);
        cc_core_sat_cmp_set(k.ctx, static_cast<int32_t>(u(rng) % 257));
        for (auto &h : k.hist)
            for (auto &b : h.bin)
                b = u(rng) % 64;
        const uint32_t flag = f % 31 == 30 ? 1 : 0;
        ASSERT_EQ(k.run(in, flag), 0);
        const std::string at = "frame " + std::to_string(f);
        expect_rows_1024(k.out.pre_stretch, at + " before stretch");
        expect_rows_1024(k.out.matrix, at + " programmed");
        for (auto &h : k.hw)
            expect_rows_1024(h.coef, at + " hw");
        EXPECT_LE(k.out.black[2], k.cal->max_dark);
        EXPECT_LE(k.out.prot_value, 63);
        EXPECT_GE(k.out.high_knee[0], k.out.high_knee[1]);
        EXPECT_GE(k.out.high_knee[1], k.out.high_knee[2]);
        if (flag == 0 && k.out.black[2] != 0) {
            EXPECT_EQ(k.hw[0].offset[0], -static_cast<int32_t>(k.out.black[2]));
        }
    }
}

// Cold weight 0 lands on flash matrix A (light source 0's capture matrix),
// 256 on B (its dark matrix); the input's flash flag counts outside preview only.
TEST(CcCore, FlashBlendBetweenDerivedMatrices)
{
    struct Case {
        uint32_t override_flag, in_flash, state, cold;
        int16_t coef1, offset;
    } cases[] = {
        {1, 0, 1, 0, -13, 3}, {1, 0, 1, 256, -12, 2}, {0, 1, 1, 0, -13, 3}, {0, 1, 1, 256, -12, 2},
        {0, 0, 1, 0, -40, 0},  // no flash: source 3 alone at segment 0
    };
    for (const Case &t : cases) {
        Core k;
        k.state.flash_override = t.override_flag;
        k.state.cc_weight = 256;
        k.state.cold_weight = t.cold;
        cc_dynamic_ref_in in = preview_in();
        in.gain = 1;
        in.state = t.state;
        in.flash = t.in_flash;
        in.cc_weight = 256;
        in.cold_weight = t.cold;
        ASSERT_EQ(k.run(in), 0);
        EXPECT_EQ(k.hw[0].coef[1], t.coef1) << t.override_flag << t.in_flash << " cold " << t.cold;
        EXPECT_EQ(k.hw[0].offset[0], t.offset) << t.override_flag << t.in_flash << " cold " << t.cold;
        expect_rows_1024(k.hw[0].coef, "flash");
    }
    Core k;
    cc_dynamic_ref_in in = preview_in();
    in.gain = 1;
    in.flash = 1;
    in.cc_weight = 256;
    ASSERT_EQ(k.run(in), 0);
    EXPECT_EQ(k.hw[0].coef[1], -40) << "flash flag ignored in preview";

    // The adapter's initial chroma state: its saturation words (128, 128)
    // follow the segment; they switch no flash blend on.
    Core a;
    a.state = cc_calib_state{0, 0, 3, 0, 128, 128, 0};
    ASSERT_EQ(a.run(in), 0);
    EXPECT_EQ(a.hw[0].coef[1], -40);
    EXPECT_EQ(a.hw[0].offset[0], 0);
}

// The flash weights are taken as they come: past 256 the blend goes beyond
// the flash matrix; weights at the top of their 32 bits hold the entries at
// the ends of their 16 bits instead of wrapping.
TEST(CcCore, FlashWeightsPast256Extrapolate)
{
    struct Case {
        uint32_t cc, cold;
    } cases[] = {{384, 0}, {512, 0}, {300, 300}, {256, 1000}, {UINT32_MAX, UINT32_MAX}};
    auto hold16 = [](int64_t x) { return static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767)); };
    for (const Case &t : cases) {
        int16_t pre[12];
        {
            Core k;  // the same frame without flash: the matrix the blend starts from
            ASSERT_EQ(k.run(preview_in()), 0);
            memcpy(pre, k.out.pre_stretch, sizeof pre);
        }
        Core k;
        k.state.flash_override = 1;
        k.state.cc_weight = t.cc;
        k.state.cold_weight = t.cold;
        ASSERT_EQ(k.run(preview_in()), 0);
        const cc_light_source_t &ls0 = k.cal->ls[0];
        int16_t want[12];
        for (int i = 0; i < 12; i++) {
            const int64_t a = ls0.mat[CC_MAT_MFNR][i], b = ls0.mat[CC_MAT_2][i];
            const int64_t f = a + ((int64_t{t.cold} * (b - a) + 128) >> 8);
            if (t.cc == UINT32_MAX)
                want[i] = f == pre[i] ? pre[i] : (f > pre[i] ? 32767 : -32768);
            else
                want[i] = hold16(pre[i] + ((int64_t{t.cc} * (f - pre[i]) + 128) >> 8));
        }
        want[0] = hold16(1024 - (want[1] + want[2]));
        want[4] = hold16(1024 - (want[3] + want[5]));
        want[8] = hold16(1024 - (want[6] + want[7]));
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(k.out.pre_stretch[i], want[i]) << "cc " << t.cc << " cold " << t.cold << " entry " << i;
    }
}

TEST(CcCore, AeSaturationFactors)
{
    Core k;
    k.cal->sw[CC_SW_SAT_AE] = 1;
    k.cal->satg_gain[0] = 100;
    k.cal->satg_gain[1] = 400;
    k.cal->satg_gain[2] = 800;
    k.cal->satg_f1 = 200;
    k.cal->satg_f2 = 100;
    const int32_t r[4] = {2048, 1024, 512, 256};
    const uint16_t q[4] = {256, 240, 200, 150};
    memcpy(k.cal->satr_ratio, r, sizeof r);
    memcpy(k.cal->satr_factor, q, sizeof q);
    struct Case {
        uint32_t gain, mean;  // target mean 64: ratio = mean x 16
        uint16_t gf, rf;
    } cases[] = {{50, 128, 256, 256}, {100, 96, 256, 248}, {250, 64, 228, 240}, {400, 24, 200, 175},
                 {600, 16, 150, 150}, {800, 8, 100, 150}, {5000, 200, 100, 256}};
    for (const Case &t : cases) {
        cc_dynamic_ref_in in = preview_in();
        in.exposure_us = 1;
        in.gain = t.gain;
        in.stat_mean = t.mean;
        ASSERT_EQ(k.run(in), 0);
        EXPECT_EQ(k.out.gain_factor, t.gf) << t.gain;
        EXPECT_EQ(k.out.ratio_factor, t.rf) << t.mean;
        // 128 scaled by both factors, then applied unchanged by the manual offset 0.
        EXPECT_EQ(k.out.sat[0], (((t.gf * 128 + 128) >> 8) * t.rf + 128) >> 8) << t.gain;
    }
}

// The prepare counter runs 0, 1, 2, 0, ...; the metadata carries its value
// from before each advance.
TEST(CcCore, MetadataCarriesThePrepareCounterBeforeItsAdvance)
{
    Core k;  // its first prepare is done
    std::vector<int> seen;
    for (int i = 0; i < 5; i++) {
        if (i > 0)
            ASSERT_EQ(k.prepare(), 0);
        ASSERT_EQ(k.run(preview_in()), 0);
        seen.push_back(k.out.prepare_counter);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1}));
    // A capture starts the count again.
    ASSERT_EQ(k.run(preview_in(), 1), 0);
    EXPECT_EQ(k.out.prepare_counter, 0);
}

// Of the two AE factors only the gain product rounds towards zero (-1 at
// 1.0 becomes 0); the ratio product is shifted, so a negative saturation
// rounds down.
TEST(CcCore, RatioFactorProductOfANegativeSaturationRoundsDown)
{
    struct Case {
        int32_t sat;
        uint16_t rf;
        int16_t v;
    } cases[] = {{-100, 200, -77}, {-50, 100, -19}, {100, 200, 78}, {-100, 256, -99}, {-1, 256, 0}};
    for (const Case &t : cases) {
        Core k;
        k.cal->sw[CC_SW_SAT_AE] = 1;
        k.cal->satg_gain[0] = k.cal->satg_gain[1] = k.cal->satg_gain[2] = 1000;  // gain factor 256
        const int32_t r[4] = {100000, 1, 0, -1};
        const uint16_t q[4] = {t.rf, t.rf, t.rf, t.rf};
        memcpy(k.cal->satr_ratio, r, sizeof r);
        memcpy(k.cal->satr_factor, q, sizeof q);
        for (auto &ls : k.cal->ls)
            for (int32_t &s : ls.sat)
                s = t.sat;
        ASSERT_EQ(k.run(preview_in()), 0);
        EXPECT_EQ(k.out.ratio_factor, t.rf) << t.sat;
        EXPECT_EQ(k.out.sat[0], t.v) << t.sat << " x " << t.rf;
    }
}

// The saturation value has only an upper limit: a negative one from the
// tuning data turns the colours past grey as far as it goes. The saturation
// matrix holds its 16-bit entries at their ends where a value far past
// 32 bits would take them beyond.
TEST(CcCore, SaturationHasOnlyAnUpperLimit)
{
    struct Case {
        int32_t sat;
        int16_t v;  // as the metadata carries it (16 bits)
    } cases[] = {{INT32_MAX, 255}, {1 << 24, 255}, {300, 255},          {-200, -200},
                 {-300, -300},     {-1000, -1000}, {-100000, -32768}, {INT32_MIN, -32768}};
    const int32_t L[3] = {77, 150, 29};
    auto hold16 = [](int64_t x) { return static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767)); };
    // A calibrated matrix of wide entries: the row sums of the saturated
    // product pass 32 bits and must not wrap.
    for (bool wide : {false, true})
    for (const Case &t : cases) {
        Core k;
        if (wide)
            for (int i = 0; i < 9; i++)
                k.cal->ls[3].mat[0][i] = static_cast<int16_t>(i % 2 == 0 ? -30000 : 30000);
        k.state.calib_set = 1;
        k.state.light_source = 3;
        k.state.segment = 0;
        k.state.saturation = t.sat;
        ASSERT_EQ(k.run(preview_in()), 0);
        EXPECT_EQ(k.out.sat[0], t.v) << t.sat;

        const int16_t *src = k.cal->ls[3].mat[0];
        const int64_t v = std::min<int64_t>((128 * int64_t{t.sat} + 64) >> 7, 255);
        int16_t S[9];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                S[3 * i + j] = hold16(L[j] + ((2 * v * ((i == j ? 256 : 0) - L[j]) + 128) >> 8));
        int16_t m[9];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                int64_t sum = 0;
                for (int n = 0; n < 3; n++)
                    sum += int64_t{S[3 * i + n]} * src[3 * n + j];
                m[3 * i + j] = hold16((sum + 128) >> 8);
            }
        m[0] = hold16(1024 - (m[1] + m[2]));
        m[4] = hold16(1024 - (m[3] + m[5]));
        m[8] = hold16(1024 - (m[6] + m[7]));
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(k.hw[0].coef[i], m[i]) << "saturation " << t.sat << (wide ? ", wide matrix" : "") << ", coefficient " << i;
    }
}

// The histogram shift is kept as it goes, past 16 too: a capture returns
// it to the calibrated default, it grows by one below three quarters of the
// maximum shift and drops by one when a bin is reached.
TEST(CcCore, HistogramShiftIsNotHeldAt16)
{
    struct Case {
        uint16_t default_shift, max_shift;
        uint32_t bin;  // where the histogram sits; 64: empty
        int frames;
        uint16_t shift;
    } cases[] = {{17, 0, 64, 0, 17},    {24, 0, 64, 0, 24},    {20, 40, 10, 1, 19},   {16, 40, 64, 1, 17},
                 {10, 60000, 64, 8, 18}, {40, 0, 64, 4, 40},   {117, 0, 3, 4, 113},   {60000, 0, 10, 2, 59998}};
    for (const Case &t : cases) {
        Core k;
        k.cal->sw[CC_SW_BLACK_STRETCH] = 1;
        k.cal->default_shift = t.default_shift;
        k.cal->max_shift = t.max_shift;
        k.cal->max_dark = 4000;
        k.cal->dark_fraction = 512;
        cc_dynamic_ref_in in = preview_in();
        ASSERT_EQ(k.run(in, 1), 0);
        for (int f = 0; f < t.frames; f++) {
            if (t.bin < CC_CORE_HIST_BINS)
                k.hist[0].bin[t.bin] = 100000;
            in.stat_mean += 20;  // never stable
            ASSERT_EQ(k.run(in), 0);
        }
        EXPECT_EQ(k.out.black[0], t.shift) << "default " << t.default_shift << " max " << t.max_shift;
    }

    // Past 16 one step already takes the level beyond 16 bits and the
    // candidate to the maximum dark level: the first stretch from a shift of
    // 64 sets the level and offset that a shift of 16 sets.
    cc_fw_out got[2];
    for (int v = 0; v < 2; v++) {
        Core k;
        k.cal->sw[CC_SW_BLACK_STRETCH] = 1;
        k.cal->default_shift = v == 0 ? 64 : 16;
        k.cal->max_dark = 4000;
        k.cal->dark_fraction = 512;
        cc_dynamic_ref_in in = preview_in();
        ASSERT_EQ(k.run(in, 1), 0);
        k.hist[0].bin[10] = 100000;
        in.stat_mean += 20;
        ASSERT_EQ(k.run(in), 0);
        got[v] = k.out;
    }
    EXPECT_EQ(got[0].black[0], 63);
    EXPECT_EQ(got[0].black[1], got[1].black[1]);
    EXPECT_EQ(got[0].black[2], got[1].black[2]);
    EXPECT_EQ(memcmp(got[0].matrix, got[1].matrix, sizeof got[0].matrix), 0);
}

// A fresh context has a zero black state: the first preview frame with the
// stretch on starts from shift 0, level 0 and offset 0.
TEST(CcCore, FreshContextStretchesFromAZeroBlackState)
{
    Core k;  // default shift 2 in the calibration
    k.cal->sw[CC_SW_BLACK_STRETCH] = 1;
    k.hist[0].bin[10] = 100000;  // T = 100 x 300 blocks: bin 10 is the first to reach T >> 10
    ASSERT_EQ(k.run(preview_in()), 0);
    // level 0 + (10 - 8) x 1 = 2; candidate min(10, 1000) = 10;
    // offset (128 x 0 + 128 x 10 + 128) >> 8 = 5; a reached bin at shift 0 keeps 0.
    EXPECT_EQ(k.out.black[0], 0);
    EXPECT_EQ(k.out.black[1], 2);
    EXPECT_EQ(k.out.black[2], 5);
}

// The frame's means are whole 32-bit words: a change of 3,000,000,000
// against a threshold of 2,000,000,000, or of exactly 2^31 (the most negative
// signed difference) against 1,000, is as unstable as 300 against 200.
TEST(CcCore, BlackStretchStabilityOverWholeWordMeans)
{
    struct Case {
        uint32_t jump, thr;
    } cases[] = {{3000000000u, 2000000000u}, {0x80000000u, 1000}};
    for (const Case &c : cases) {
        cc_fw_out got[2];
        const uint32_t jump[2] = {c.jump, 300}, thr[2] = {c.thr, 200};
        for (int v = 0; v < 2; v++) {
            Core k;
            k.cal->sw[CC_SW_BLACK_STRETCH] = 1;
            k.cal->max_dark = 4000;
            k.cal->dark_fraction = 512;
            k.cal->thr_mean = k.cal->thr_awb_gain = 1000;
            k.cal->thr_mean2 = thr[v];
            k.cal->smooth_unstable = 0;
            k.cal->smooth_stable = 250;
            ASSERT_EQ(cc_core_set_calib_param(k.ctx, k.cal.get(), &k.state), 0);
            cc_dynamic_ref_in in = preview_in();
            for (int f = 0; f < 4; f++) {
                k.hist[0].bin[20 + 4 * f] = 100000;
                in.stat_mean2 = f % 2 == 0 ? jump[v] : 0;
                ASSERT_EQ(k.run(in), 0);
            }
            got[v] = k.out;
        }
        EXPECT_NE(got[1].black[2], 0) << c.jump;
        EXPECT_EQ(memcmp(got[0].black, got[1].black, sizeof got[0].black), 0) << c.jump;
        EXPECT_EQ(memcmp(got[0].matrix, got[1].matrix, sizeof got[0].matrix), 0) << c.jump;
    }
}

// The black stretch counts the frame's blocks: blocks of 65,535 x 65,535
// pixels (past 2^31 each) count like any others.
TEST(CcCore, BlockCountOfBlocksPastTwoTo31Pixels)
{
    struct Geometry {
        uint16_t block;
        uint32_t image_w, image_h;
    } geometry[2] = {{65535, 4 * 65535, 65535}, {16, 4 * 16, 16}};  // four blocks each
    cc_fw_out got[2];
    for (int v = 0; v < 2; v++) {
        Core k;
        k.cal->sw[CC_SW_BLACK_STRETCH] = 1;
        k.cal->max_dark = 4000;
        k.cal->dark_fraction = 100 * 1024;  // 400 of four blocks
        k.cal->smooth_unstable = 128;
        k.cal->block_w = k.cal->block_h = geometry[v].block;
        ASSERT_EQ(cc_core_set_calib_param(k.ctx, k.cal.get(), &k.state), 0);
        cc_core_basic_cfg_t cfg{};
        cfg.image_w = geometry[v].image_w;
        cfg.image_h = geometry[v].image_h;
        cfg.stripe_end[0] = cfg.stripe_end[1] = 640;
        cc_basic_reg_hw basic[CC_PIPES];
        ASSERT_EQ(cc_core_prepare(k.ctx, &cfg, basic), 0);
        cc_dynamic_ref_in in = preview_in();
        ASSERT_EQ(k.run(in, 1), 0);
        for (int f = 0; f < 3; f++) {
            for (uint32_t b = 0; b < 10; b++)
                k.hist[0].bin[b] = 100;  // the count reached in bin 3
            in.stat_mean += 20;
            ASSERT_EQ(k.run(in), 0);
        }
        got[v] = k.out;
    }
    EXPECT_EQ(got[0].black[1], got[1].black[1]);
    EXPECT_EQ(memcmp(got[0].black, got[1].black, sizeof got[0].black), 0);
    EXPECT_EQ(memcmp(got[0].matrix, got[1].matrix, sizeof got[0].matrix), 0);
}

// Gain-factor points and factors anywhere in 32 bits: the interpolation
// between them is exact before the factor is limited to 0..256.
TEST(CcCore, GainFactorInterpolatesAcrossThe32BitRange)
{
    struct Case {
        uint32_t g0, g1, g2, f1, f2, gain;
        uint16_t factor;
    } cases[] = {
        // f2 + (f1 - f2) x (g2 - gain) / (g2 - g1) = 2^32 - 1 - (2^32 - 1) x (2^32 - 2) / (2^32 - 1): 1.
        {0, 0, UINT32_MAX, 0, UINT32_MAX, 1, 1},
        // Halfway from 0 to 2^32 - 1 (2^31 - 1): limited to 256.
        {0, 0, UINT32_MAX, UINT32_MAX, 0, 1u << 31, 256},
        // Between g0 and g1: f1 + (256 - f1) x (g1 - gain) / (g1 - g0), from 2^32 - 1 down to 256.
        {0, UINT32_MAX, UINT32_MAX, UINT32_MAX, 0, UINT32_MAX - 1, 256},
        {0, 1000, 2000, UINT32_MAX, 0, 1500, 256},
        // At g1 exactly f1, however far f2 lies.
        {0, 0, UINT32_MAX, 200, UINT32_MAX, 0, 200},
    };
    for (const Case &t : cases) {
        Core k;
        k.cal->sw[CC_SW_SAT_AE] = 1;
        k.cal->satg_gain[0] = t.g0;
        k.cal->satg_gain[1] = t.g1;
        k.cal->satg_gain[2] = t.g2;
        k.cal->satg_f1 = t.f1;
        k.cal->satg_f2 = t.f2;
        cc_dynamic_ref_in in = preview_in();
        in.exposure_us = 1;
        in.gain = t.gain;
        ASSERT_EQ(k.run(in), 0);
        EXPECT_EQ(k.out.gain_factor, t.factor) << t.gain << " between " << t.g1 << " and " << t.g2;
    }
}

TEST(CcCore, CaptureGivesIdentityWithDefaultKnees)
{
    Core k;
    for (int s = 0; s < 8; s++)
        k.cal->sw[s] = 1;
    k.cal->knee_high[0][0] = 4000;
    k.cal->prot_lo = 1;
    k.cal->prot_hi = 2;
    cc_dynamic_ref_in in = preview_in();
    for (int f = 0; f < 4; f++)
        k.run(in);
    EXPECT_NE(k.hw[0].coef[1], 0);
    cc_dynamic_ref_in cap = in;
    cap.state = 1;
    cap.flash = 1;
    cap.cc_weight = 256;
    ASSERT_EQ(k.run(cap, 1), 0);
    for (const auto &h : k.hw) {
        expect_identity(h.coef);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(h.offset[i], 0);
        EXPECT_EQ(h.low_knee[0], 0xFFD);
        EXPECT_EQ(h.low_knee[2], 0xFFF);
        EXPECT_EQ(h.high_knee[0], 2);
        EXPECT_EQ(h.high_knee[2], 0);
        for (uint32_t s : h.slope)
            EXPECT_EQ(s, 0x7FFFu);
        EXPECT_EQ(h.prot_enable, 0);
        EXPECT_EQ(h.prot_value, 63);
        EXPECT_EQ(h.zero, 0);
        EXPECT_EQ(h.eight, 8);
    }
    EXPECT_EQ(k.out.frame_count, 0);
    EXPECT_EQ(k.out.black[0], k.cal->default_shift);
    EXPECT_EQ(k.out.black[2], 0);
}

// Without the master switch the knees are not computed: a fresh context gives
// zero knees and slopes until a capture sets the defaults, which then stay.
TEST(CcCore, KneesWithoutTheMasterSwitchAreZeroUntilACapture)
{
    Core k;
    k.cal->sw[CC_SW_MASTER] = 0;
    auto knees = [&] {
        const cc_dynamic_reg_hw &h = k.hw[0];
        return std::vector<uint32_t>{h.low_knee[0],  h.low_knee[1],  h.low_knee[2], h.high_knee[0],
                                     h.high_knee[1], h.high_knee[2], h.slope[0],    h.slope[1],
                                     h.slope[2],     h.slope[3]};
    };
    ASSERT_EQ(k.run(preview_in()), 0);
    EXPECT_EQ(knees(), std::vector<uint32_t>(10, 0u));
    cc_dynamic_ref_in cap = preview_in();
    cap.state = 1;
    ASSERT_EQ(k.run(cap, 1), 0);
    ASSERT_EQ(k.run(preview_in()), 0);
    EXPECT_EQ(knees(), (std::vector<uint32_t>{0xFFD, 0xFFE, 0xFFF, 2, 1, 0, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
}

TEST(CcCore, ReferencePointFollowsBrightnessSegment)
{
    struct Case {
        uint32_t gain;  // BV = 10000 x gain / 1000
        uint8_t segment;
        uint16_t w0;
        uint16_t rg;    // of source 3: points 500, 501, 502
    } cases[] = {{9, 0, 256, 500}, {10, 1, 256, 500}, {15, 1, 128, 501}, {20, 2, 256, 501},
                 {25, 2, 128, 502}, {30, 3, 256, 502}, {100, 3, 256, 502}};
    for (const Case &t : cases) {
        Core k;
        cc_dynamic_ref_in in = preview_in();
        in.gain = t.gain;
        k.run(in);
        const cc_ls_ref_t &r = k.out.ref[3];
        EXPECT_EQ(r.segment, t.segment) << t.gain;
        EXPECT_EQ(r.weight[0], t.w0) << t.gain;
        EXPECT_EQ(r.weight[0] + r.weight[1], 256);
        EXPECT_EQ(r.rg, t.rg) << t.gain;
        EXPECT_EQ(k.out.ref[0].rg, k.cal->ls[0].point[0][0]) << "one-segment source";
    }
    Core k;
    cc_dynamic_ref_in in = preview_in();
    in.mfnr = 1;
    k.run(in);
    EXPECT_EQ(k.out.ref[4].segment, 4);
    EXPECT_EQ(k.out.ref[4].rg, k.cal->ls[4].point[3][0]);
}

TEST(CcCore, LightSourceChoice)
{
    // Reference points at BV < bv0: source s at (200 + 100 s, 900 - 100 s).
    struct Case {
        uint16_t rg, bg;
        uint8_t first, second;
        uint16_t w0;
    } cases[] = {
        {100, 1000, 0, 1, 256},  // beyond source 0
        {250, 850, 0, 1, 128},   // warm side, half way
        {500, 600, 3, 2, 256},   // on source 3; source 2 next... (1 and 4 tie further)
        {550, 550, 3, 4, 128},
        {900, 100, 6, 5, 256},   // beyond source 6
    };
    for (const Case &t : cases) {
        Core k;
        cc_dynamic_ref_in in = preview_in();
        in.gain = 1;
        in.rg = t.rg;
        in.bg = t.bg;
        k.run(in);
        EXPECT_EQ(k.out.count, 2);
        EXPECT_EQ(k.out.source[0], t.first) << t.rg;
        if (t.w0 != 256 || t.first == 0 || t.first == 6) {
            EXPECT_EQ(k.out.source[1], t.second) << t.rg;
        }
        EXPECT_EQ(k.out.weight[0], t.w0) << t.rg;
        EXPECT_EQ(k.out.weight[0] + k.out.weight[1], 256);
    }
}

TEST(CcCore, PrepareScalesBlocksByBinning)
{
    struct Case {
        uint32_t binning;
        uint16_t bw;
        int32_t image_w;
    } cases[] = {{2, 16, 320}, {4, 8, 160}, {1, 16, 320}, {0, 32, 640}, {3, 32, 640}};
    for (const Case &t : cases) {
        Core k;
        cc_core_basic_cfg_t cfg{};
        cfg.binning = t.binning;
        cfg.image_w = 640;
        cfg.image_h = 480;
        cfg.input_w = 640;
        cfg.input_h = 480;
        cfg.output_w = 320;
        cfg.output_h = 240;
        cfg.stripe_start[1] = 300;
        cfg.stripe_end[0] = 340;
        cfg.stripe_end[1] = 640;
        cc_basic_reg_hw basic[CC_PIPES];
        ASSERT_EQ(cc_core_prepare(k.ctx, &cfg, basic), 0);
        EXPECT_EQ(k.ctx->w.prepare_counter, 1) << "the counter's value before this second prepare";
        EXPECT_EQ(basic[0].block_w, t.bw) << t.binning;
        EXPECT_EQ(k.ctx->image_w, t.image_w) << t.binning;
        EXPECT_EQ(basic[0].start, 0);
        EXPECT_EQ(basic[0].end, 339);
        EXPECT_EQ(basic[1].start, 300);
        EXPECT_EQ(basic[1].end, 339);
    }
    // A block side that the binning rounds to zero becomes 1.
    Core k;
    k.cal->block_w = 3;
    cc_core_basic_cfg_t cfg{};
    cfg.binning = 4;
    cfg.image_w = 640;
    cfg.image_h = 480;
    cc_basic_reg_hw basic[CC_PIPES];
    ASSERT_EQ(cc_core_prepare(k.ctx, &cfg, basic), 0);
    EXPECT_EQ(basic[0].block_w, 1);
    EXPECT_EQ(basic[1].block_w, 1);
    EXPECT_EQ(basic[0].block_h, 8);
    // Stripes of no width (a second back end with one stripe): end - 1 - start
    // taken in the record's 16 bits as it comes out.
    EXPECT_EQ(basic[0].start, 0);
    EXPECT_EQ(basic[0].end, 0xFFFF);
    EXPECT_EQ(basic[1].end, 0xFFFF);
    cfg.stripe_start[1] = 64;
    ASSERT_EQ(cc_core_prepare(k.ctx, &cfg, basic), 0);
    EXPECT_EQ(basic[1].start, 64);
    EXPECT_EQ(basic[1].end, 0xFFBF);
}

// An output far wider than the input scales the calibrated block past its
// 16-bit field: held at 65535, never cut to its low bits.
TEST(CcCore, UpscaledBlockPastSixteenBitsHoldsAtTheTop)
{
    struct Case {
        uint32_t input, output;
        uint16_t block;
    } cases[] = {{16, 40000, 65535}, {1, 0xFFFFFFFFu, 65535}, {16, 32760, 65520}};
    for (const Case &t : cases) {
        Core k;
        k.cal->block_w = k.cal->block_h = 32;
        ASSERT_EQ(cc_core_set_calib_param(k.ctx, k.cal.get(), &k.state), 0);
        cc_core_basic_cfg_t cfg{};
        cfg.binning = 1;
        cfg.input_w = cfg.input_h = t.input;
        cfg.output_w = cfg.output_h = t.output;
        cc_basic_reg_hw basic[CC_PIPES];
        ASSERT_EQ(cc_core_prepare(k.ctx, &cfg, basic), 0);
        EXPECT_EQ(basic[0].block_w, t.block) << t.output;
        EXPECT_EQ(basic[0].block_h, t.block) << t.output;
        EXPECT_EQ(basic[1].block_w, t.block) << t.output;
    }
}

TEST(CcCore, HistogramSumIsCapped)
{
    Core k;
    k.hist[0].bin[5] = 1000000;
    k.hist[1].bin[5] = 1000000;
    k.hist[0].bin[6] = 7;
    k.hist[1].bin[6] = 8;
    k.run(preview_in());
    EXPECT_EQ(k.out.hist[5], 1048575u);
    EXPECT_EQ(k.out.hist[6], 15u);
}

// The histogram sums the pipes of the stream: with one stripe the record
// behind the first is not a pipe of it (in the adapter, the other pipe's
// histogram of an earlier two-stripe mode).
TEST(CcCore, HistogramSumsThePipesOfTheStream)
{
    for (uint32_t stripes : {1u, 2u}) {
        Core k;
        ASSERT_EQ(k.prepare(stripes), 0);
        for (uint32_t b = 0; b < CC_CORE_HIST_BINS; b++) {
            k.hist[0].bin[b] = 10 + b;
            k.hist[1].bin[b] = 1000;
        }
        ASSERT_EQ(k.run(preview_in()), 0);
        for (uint32_t b = 0; b < CC_CORE_HIST_BINS; b++)
            EXPECT_EQ(k.out.hist[b], 10 + b + (stripes == 2 ? 1000 : 0)) << stripes << " stripes, bin " << b;
    }
}

TEST(CcCore, DiagnosticLinesOnlyUnderAlgorithmCoreBit)
{
    Core k;
    core_fakes::set_log_mask(0);
    core_fakes::lines().clear();
    k.run(preview_in());
    EXPECT_TRUE(core_fakes::lines().empty());
    core_fakes::set_log_mask(0x40);
    k.run(preview_in());
    bool saw = false;
    for (const auto &l : core_fakes::lines())
        saw |= l.rfind("CCM HW:", 0) == 0;
    EXPECT_TRUE(saw);
}

}  // namespace
