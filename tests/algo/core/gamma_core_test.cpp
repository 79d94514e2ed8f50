#include "algo/core/gamma_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "algo/core/core_calibs.h"
#include "algo/core/core_fakes.h"

namespace {

void put16(gamma_calib_t &c, uint32_t off, uint16_t v) { memcpy(c.bytes + off, &v, 2); }
void put32(gamma_calib_t &c, uint32_t off, uint32_t v) { memcpy(c.bytes + off, &v, 4); }

// Curves A (x1), B and C distinct; the histogram weight fully on the
// equalised curve (q0 256, l1 = l2 = 16), no high-gain pull, no damping.
std::unique_ptr<gamma_calib_t> calib_gamma()
{
    return core_calibs::gamma();
}

struct GammaFrame {
    uint32_t expo[8] = {0, 0, 0, 256, 256};
    std::vector<uint32_t> stat = std::vector<uint32_t>(1056, 0);
    uint32_t face[4] = {1, 2, 0, 3};
    uint8_t gain[168] = {};
    gamma_dynamic_in_t in{};
    GammaFrame()
    {
        const uint16_t scale = 16, lamb = 128;
        memcpy(gain, &scale, 2);
        memcpy(gain + 164, &lamb, 2);
        in.expo = expo;
        in.lum_stat = stat.data();
        in.face = face;
        in.gain = gain;
        in.full_output = 0;
    }
};

class GammaCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        cal = calib_gamma();
        ASSERT_EQ(gamma_core_init(&ctx, cal.get()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(gamma_core_deinit(&ctx), 0);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    void reset() { ASSERT_EQ(gamma_core_exec(ctx, 1, nullptr, &out), 0); }
    void frame(GammaFrame &f) { ASSERT_EQ(gamma_core_exec(ctx, 0, &f.in, &out), 0); }
    std::unique_ptr<gamma_calib_t> cal;
    gamma_core_ctx_t *ctx = nullptr;
    Gamma_dynamic_out out;
};

TEST(GammaBritCont, ContrastAndBrightnessTable)
{
    struct Case {
        int32_t brightness, contrast, v, expect;
    };
    const Case cases[] = {
        {0, 0, 300, 300},
        {0, 128, 768, 853},   // k 341
        {0, 128, 256, 170},   // (341 x -256) >> 10 rounds toward minus infinity: -86
        {0, 128, 1000, 1023}, // clamped
        {0, 192, 768, 921},   // h 96: 1024 x 96 / 160 = 614
        {0, 194, 768, 921},   // h 97: k 614
        {0, 600, 768, 921},
        {0, -128, 768, 704},  // k -256
        {64, 0, 512, 768},
        {-64, 0, 512, 384},
        {128, 0, 900, 1023},
        {-128, 0, 10, 5},
    };
    for (const Case &c : cases) {
        int32_t curve[GAMMA_CORE_POINTS];
        for (auto &v : curve)
            v = c.v;
        TuningBritCont(curve, c.brightness, c.contrast);
        EXPECT_EQ(curve[100], c.expect) << "brightness " << c.brightness << " contrast " << c.contrast << " v " << c.v;
    }
}

TEST_F(GammaCore, SettingsRangeChecked)
{
    struct Case {
        int32_t v;
        int rc;
    };
    const Case cases[] = {{200, -1}, {129, -1}, {128, 0}, {0, 0}, {-128, 0}, {-129, -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(gamma_core_contset(ctx, c.v), c.rc) << c.v;
        EXPECT_EQ(gamma_core_britset(ctx, c.v), c.rc) << c.v;
    }
    EXPECT_EQ(ctx->contrast, -128);
    EXPECT_EQ(gamma_core_contset(nullptr, 0), -1);
}

TEST_F(GammaCore, EmptyHistogramGivesLinearCurve)
{
    reset();
    GammaFrame f;
    frame(f);
    for (uint32_t k = 0; k < GAMMA_CORE_POINTS; k++)
        ASSERT_EQ(ctx->eq_curve[k], std::min(4 * k, 1023u)) << k;
}

TEST_F(GammaCore, FlatHistogramAtClipLimit)
{
    struct Case {
        uint16_t divisor;
        uint32_t bin;  // every bin after redistribution, mean and /16
    };
    // No excess: the divisor gives nothing, divisor 0 adds 792 to every bin.
    const Case cases[] = {{4, 1000 / 16}, {0, (1000 + 792) / 16}};
    for (const Case &c : cases) {
        put16(*cal, 3246, c.divisor);
        ASSERT_EQ(gamma_core_set_calib_param(ctx, cal.get()), 0);
        reset();
        GammaFrame f;
        for (uint32_t i = 0; i < 256; i++)
            f.stat[i] = 1000;
        frame(f);
        for (uint32_t b = 0; b < 256; b++)
            ASSERT_EQ(ctx->clip_hist[b], c.bin) << "divisor " << c.divisor << " bin " << b;
        EXPECT_EQ(ctx->eq_curve[128], 128u * 1023 / 256);
    }
}

TEST_F(GammaCore, ResetCurveThenDamping)
{
    // The first frame after a reset is curve A whatever the damping.
    put16(*cal, 3094, 0);
    ASSERT_EQ(gamma_core_set_calib_param(ctx, cal.get()), 0);
    reset();
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        ASSERT_EQ(out.curve[i], std::min(4 * i, 1023u));
    GammaFrame f;
    for (uint32_t i = 0; i < 256; i++)
        f.stat[i] = i < 64 ? 900 : 10;  // dark scene: the equalised curve lifts the shadows
    frame(f);
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        ASSERT_EQ(out.curve[i], std::min(4 * i, 1023u));
    frame(f);
    EXPECT_GT(out.curve[32], 128u + 50) << "undamped second frame follows the histogram";

    // Damping 256: the output never leaves the reset curve.
    put16(*cal, 3094, 256);
    ASSERT_EQ(gamma_core_set_calib_param(ctx, cal.get()), 0);
    reset();
    for (int n = 0; n < 5; n++) {
        frame(f);
        for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
            ASSERT_EQ(out.curve[i], std::min(4 * i, 1023u)) << "frame " << n << " point " << i;
    }
    // Compact output: three frames of history per sample point.
    for (uint32_t j = 1; j <= 32; j++) {
        const uint32_t v = std::min(uint32_t(Gamma_Sum[j]), 1023u);
        EXPECT_EQ(out.history[j - 1], v << 20 | v << 10 | v) << j;
    }
    EXPECT_EQ(out.weights[2], 255);  // scene weight 256 clamped
}

TEST_F(GammaCore, MonotoneOutputAndPerContextShare)
{
    gamma_core_ctx_t *other = nullptr;
    auto cal2 = calib_gamma();
    put16(*cal2, 3090, 128);  // p0: half of curve C
    put16(*cal, 3090, 64);
    ASSERT_EQ(gamma_core_set_calib_param(ctx, cal.get()), 0);
    ASSERT_EQ(gamma_core_init(&other, cal2.get()), 0);
    Gamma_dynamic_out out2;
    reset();
    ASSERT_EQ(gamma_core_exec(other, 1, nullptr, &out2), 0);
    GammaFrame f;
    for (uint32_t i = 0; i < 256; i++)
        f.stat[i] = 100 + (i * 37) % 900;
    for (int n = 0; n < 3; n++) {
        frame(f);
        ASSERT_EQ(gamma_core_exec(other, 0, &f.in, &out2), 0);
    }
    EXPECT_EQ(out.weights[1], 64);
    EXPECT_EQ(out2.weights[1], 128);
    for (uint32_t i = 1; i < GAMMA_CORE_POINTS; i++)
        ASSERT_GE(out.curve[i], out.curve[i - 1]) << i;
    EXPECT_EQ(gamma_core_deinit(&other), 0);
}

// The curves have 257 points whatever length the calibration gives: a longer
// length is taken as 257 (nothing is read past the curves), a shorter one
// counts as 257 too. Neither is a reason to refuse the calibration.
TEST_F(GammaCore, CurveLengthOtherThan257BlendsTheWholeCurve)
{
    for (uint16_t len : {258, 0xFFFF, 100}) {
        auto odd = calib_gamma();
        put16(*odd, 3084, len);
        gamma_core_ctx_t *other = nullptr;
        ASSERT_EQ(gamma_core_init(&other, odd.get()), 0) << len;
        EXPECT_EQ(gamma_core_set_calib_param(other, odd.get()), 0) << len;
        gamma_core_ctx_t *plain = nullptr;
        ASSERT_EQ(gamma_core_init(&plain, cal.get()), 0);
        GammaFrame f;
        for (uint32_t i = 0; i < 256; i++)
            f.stat[i] = 100 + (i % 7) * 30;
        Gamma_dynamic_out a, b;
        ASSERT_EQ(gamma_core_exec(other, 1, nullptr, &a), 0);
        ASSERT_EQ(gamma_core_exec(plain, 1, nullptr, &b), 0);
        ASSERT_EQ(gamma_core_exec(other, 0, &f.in, &a), 0);
        ASSERT_EQ(gamma_core_exec(plain, 0, &f.in, &b), 0);
        EXPECT_EQ(memcmp(a.curve, b.curve, sizeof a.curve), 0) << len;
        EXPECT_EQ(gamma_core_deinit(&other), 0);
        EXPECT_EQ(gamma_core_deinit(&plain), 0);
    }
}

// Tuning words outside their ranges (a damping above 256, interpolation
// points at the ends of 32 bits; curve points above 10 bits where, with the
// histogram weight fully on the equalised curve, only the reset curve shows
// them) act as the nearest value in range: the run equals the one with the
// clamped calibration.
TEST_F(GammaCore, OutOfRangeTuningActsAsClamped)
{
    struct Case {
        const char *what;
        void (*bad)(gamma_calib_t &);
        void (*clamped)(gamma_calib_t &);
    };
    const Case cases[] = {
        {"curve A points", [](gamma_calib_t &c) { for (uint32_t i = 0; i < 257; i++) put32(c, 4 * i, 0xffffffffu - i); },
         [](gamma_calib_t &c) { for (uint32_t i = 0; i < 257; i++) put32(c, 4 * i, 1023); }},
        {"curve B and C points",
         [](gamma_calib_t &c) { for (uint32_t i = 0; i < 257; i++) put32(c, 1028 + 4 * i, 0x80000000u + i), put32(c, 2056 + 4 * i, 5000); },
         [](gamma_calib_t &c) { for (uint32_t i = 0; i < 257; i++) put32(c, 1028 + 4 * i, 1023), put32(c, 2056 + 4 * i, 1023); }},
        {"B/C share interpolation",
         [](gamma_calib_t &c) { put32(c, 3116, 1), put32(c, 3124, 0xffffffffu), put32(c, 3132, 0xffffffffu); },
         [](gamma_calib_t &c) { put32(c, 3116, 1), put32(c, 3124, 0xffffffffu), put32(c, 3132, 1000); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Gamma_dynamic_out got[2];
        for (int v = 0; v < 2; v++) {
            auto cal2 = calib_gamma();
            (v == 0 ? k.bad : k.clamped)(*cal2);
            ASSERT_EQ(gamma_core_set_calib_param(ctx, cal2.get()), 0);
            reset();
            for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
                ASSERT_LE(out.curve[i], 1023u) << "reset curve point " << i;
            GammaFrame f;
            const uint32_t mix_in = 0xfffffffeu;
            memcpy(f.gain + 144, &mix_in, 4);
            for (uint32_t i = 0; i < 256; i++)
                f.stat[i] = 100 + (i * 37) % 900;
            for (int n = 0; n < 3; n++)
                frame(f);
            for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
                ASSERT_LE(out.curve[i], 1023u) << "point " << i;
            got[v] = out;
        }
        EXPECT_EQ(memcmp(got[0].curve, got[1].curve, sizeof got[0].curve), 0);
        EXPECT_EQ(memcmp(got[0].weights, got[1].weights, sizeof got[0].weights), 0);
    }
}

// A damping past 256 extrapolates from the history away from the new curve,
// as its formula says; the value is held inside the 16-bit history and the
// 10-bit point where it leaves them (a damping of 65535 leaves them at once,
// and its product with a full history passes 32 bits).
TEST_F(GammaCore, DampingPast256ExtrapolatesInsideTheFields)
{
    for (const uint16_t k : {uint16_t(257), uint16_t(260), uint16_t(1000), uint16_t(0xffff)}) {
        SCOPED_TRACE(k);
        put16(*cal, 3094, k);
        ASSERT_EQ(gamma_core_set_calib_param(ctx, cal.get()), 0);
        reset();
        GammaFrame f;
        for (uint32_t i = 0; i < 256; i++)
            f.stat[i] = i < 64 ? 900 : 10;  // dark scene: the equalised curve lifts the shadows
        frame(f);  // the first frame after the reset is curve A
        int inside = 0;
        for (int n = 0; n < 3; n++) {
            uint16_t hist[GAMMA_CORE_POINTS];
            memcpy(hist, ctx->history, sizeof hist);
            frame(f);
            for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++) {
                const int64_t o = (int64_t{k} * hist[i] + (256 - int64_t{k}) * 16 * ctx->smooth[i]) / 256;
                const int64_t held = std::clamp<int64_t>(o, 0, 65535);
                inside += o >= 0 && o <= 16 * 1023;
                ASSERT_EQ(ctx->history[i], held) << "frame " << n << " point " << i;
                ASSERT_EQ(out.curve[i], std::min<int64_t>(held / 16, 1023)) << "frame " << n << " point " << i;
            }
        }
        if (k == 260) {
            EXPECT_GT(inside, 200) << "the formula's own values, not a hold";
        }
    }
}

// A frame without its input record still runs: each step that needs one of
// its records logs and is skipped, the frame is counted and the damping goes on.
TEST_F(GammaCore, FrameWithoutInputRecordRunsItsSteps)
{
    core_fakes::set_log_mask(0x40);
    reset();
    GammaFrame f;
    frame(f);
    const uint32_t frames = ctx->frame_count;
    core_fakes::lines().clear();
    ASSERT_EQ(gamma_core_exec(ctx, 0, nullptr, &out), 0);
    EXPECT_EQ(ctx->frame_count, frames + 1);
    for (const char *line : {"Gamma ERROR SceneDetect", "Gamma ERROR: wight \n", "Gamma ERROR: hist \n",
                             "Gamma ERROR: offset \n"})
        EXPECT_EQ(core_fakes::count_lines(line), 1) << line;
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        ASSERT_LE(out.curve[i], 1023u) << i;
}

// Without an output record only the writes into it are skipped: a frame is
// counted and moves the history and the sample histories, a reset clears the
// settings, the counter and the history. A second context given its record
// every time ends with the same output.
TEST_F(GammaCore, WithoutAnOutputRecordFrameAndResetStillRun)
{
    put16(*cal, 3094, 128);
    ASSERT_EQ(gamma_core_set_calib_param(ctx, cal.get()), 0);
    gamma_core_ctx_t *other = nullptr;
    ASSERT_EQ(gamma_core_init(&other, cal.get()), 0);
    Gamma_dynamic_out o2;
    GammaFrame f;
    for (uint32_t i = 0; i < 256; i++)
        f.stat[i] = i < 64 ? 900 : 10;
    reset();
    ASSERT_EQ(gamma_core_exec(other, 1, nullptr, &o2), 0);
    for (int n = 0; n < 3; n++) {
        frame(f);
        EXPECT_EQ(gamma_core_exec(other, 0, &f.in, n == 1 ? nullptr : &o2), 0) << "frame " << n;
        EXPECT_EQ(other->frame_count, ctx->frame_count) << "frame " << n;
    }
    EXPECT_EQ(memcmp(&o2, &out, sizeof out), 0);

    ASSERT_EQ(gamma_core_contset(other, 100), 0);
    ASSERT_EQ(gamma_core_britset(other, -20), 0);
    EXPECT_EQ(gamma_core_exec(other, 1, &f.in, nullptr), 0);
    EXPECT_EQ(other->frame_count, 0u);
    EXPECT_EQ(other->contrast, 0);
    EXPECT_EQ(other->brightness, 0);
    reset();
    frame(f);
    frame(f);
    ASSERT_EQ(gamma_core_exec(other, 0, &f.in, &o2), 0);
    ASSERT_EQ(gamma_core_exec(other, 0, &f.in, &o2), 0);
    EXPECT_EQ(memcmp(o2.curve, out.curve, sizeof out.curve), 0);
    EXPECT_EQ(gamma_core_exec(nullptr, 0, &f.in, &o2), -1);
    EXPECT_EQ(gamma_core_deinit(&other), 0);
}

// Calibrated points above 10 bits blend as they stand (the frame's curve is
// clamped only at the end); the reset curve, which reaches the output as it
// is, holds them at 1023. Flat curves, the histogram weight off (q0 0), no
// damping: the second frame after the reset is the blend.
TEST_F(GammaCore, CalibratedPointsBlendAsTheyStand)
{
    struct Case {
        const char *what;
        uint32_t a, b, c;
        uint16_t base_w, p0;
        uint32_t share_bc;  // B/C share of step 8 (0: off)
        uint32_t gain_x1;   // high-gain end; the frame's product is 256 (0: no pull)
        uint32_t out;
    };
    const Case cases[] = {
        {"A/B blend reaches 1023", 0, 2046, 0, 256, 0, 0, 0, 1023},
        {"A/B blend inside", 1500, 500, 0, 256, 0, 0, 0, 1000},
        {"B/C blend", 0, 0, 2000, 0, 0, 128, 0, 1000},
        {"curve-C share", 0, 0, 2000, 0, 128, 0, 0, 1000},
        {"high-gain pull to A", 1800, 0, 0, 0, 0, 0, 512, 900},
        {"points at the top of 32 bits", 0xffffffffu, 0xffffffffu, 0xffffffffu, 256, 128, 128, 512, 1023},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto cal2 = calib_gamma();
        for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++) {
            put32(*cal2, 4 * i, k.a);
            put32(*cal2, 1028 + 4 * i, k.b);
            put32(*cal2, 2056 + 4 * i, k.c);
        }
        put16(*cal2, 3086, k.base_w);
        put16(*cal2, 3090, k.p0);
        put16(*cal2, 3092, 0);
        if (k.share_bc != 0) {
            put32(*cal2, 3116, 1);
            put32(*cal2, 3124, 1);
            put32(*cal2, 3128, k.share_bc);
            put32(*cal2, 3132, k.share_bc);
        }
        put32(*cal2, 3224, k.gain_x1);
        ASSERT_EQ(gamma_core_set_calib_param(ctx, cal2.get()), 0);
        reset();
        const uint32_t held = std::min(k.a, 1023u);
        EXPECT_EQ(out.curve[0], held);
        EXPECT_EQ(out.curve[256], held);
        GammaFrame f;
        frame(f);
        EXPECT_EQ(out.curve[128], held) << "the first frame repeats the reset curve";
        frame(f);
        EXPECT_EQ(out.curve[128], k.out);
        EXPECT_EQ(std::count(out.curve, out.curve + GAMMA_CORE_POINTS, k.out), GAMMA_CORE_POINTS);
    }
}

// Exposure and gain words at the top of their 32 bits: their product is far
// beyond the high-gain end, as is a product that merely passes it.
TEST_F(GammaCore, HugeExposureTimesGainIsBeyondTheHighGainEnd)
{
    put32(*cal, 3220, 0);
    put32(*cal, 3224, 1000);
    put16(*cal, 3094, 0);
    ASSERT_EQ(gamma_core_set_calib_param(ctx, cal.get()), 0);
    Gamma_dynamic_out got[2];
    const uint32_t words[2] = {0xffffffffu, 0x10000u};
    for (int v = 0; v < 2; v++) {
        reset();
        GammaFrame f;
        f.expo[3] = f.expo[4] = words[v];
        for (uint32_t i = 0; i < 256; i++)
            f.stat[i] = 100 + (i * 37) % 900;
        for (int n = 0; n < 3; n++)
            frame(f);
        got[v] = out;
    }
    EXPECT_EQ(memcmp(got[0].curve, got[1].curve, sizeof got[0].curve), 0);
}

TEST_F(GammaCore, DebugLinesOnlyUnderCoreBit)
{
    reset();
    GammaFrame f;
    core_fakes::set_log_mask(0x3f);
    core_fakes::lines().clear();
    frame(f);
    EXPECT_TRUE(core_fakes::lines().empty());
    core_fakes::set_log_mask(0x40);
    frame(f);
    std::string all;
    for (auto &l : core_fakes::lines())
        all += l;
    EXPECT_NE(all.find("face(flag,Y,nonY):1;2;3;GPa:256;0;256;0;Gui:0.0.h_g_w&g=0,256;dam=0\n"), std::string::npos)
        << all;
    EXPECT_NE(all.find("dam=0\ngamma=0,4,8,16,"), std::string::npos) << all;
}

}  // namespace
