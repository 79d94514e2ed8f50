// Scene values, target modes, highlight protection, ratio smoothing and damping.
#include "algo/ae/ae_fixture.h"

#include <cmath>
#include <limits>

namespace {
using ae_test::AeCore;

TEST_F(AeCore, SceneAndLightValues)
{
    h->cur.expo = 10000;
    h->cur.gain = 256;
    h->ave_lum = 50;
    kemo_ae_calc_scene_value(h);
    EXPECT_EQ(12800, h->scene_value);  // 10,000 x 100 / 200^2 x 512
    kemo_ae_calc_light_value(h);
    EXPECT_EQ(3731, h->lv1024);  // log2(2^2 x 3.125 / 1) x 1024
    h->cur.gain = 512;
    kemo_ae_calc_scene_value(h);
    EXPECT_EQ(25600, h->scene_value);
    kemo_ae_calc_light_value(h);
    EXPECT_EQ(3731 - 1024, h->lv1024);
    h->ave_lum = 0;
    kemo_ae_calc_light_value(h);
    EXPECT_EQ(2u, h->ave_lum);
}

// target x ISO x (exposure / 1000) / luminance passes 32 bits for long
// exposures at a high ISO: the value is kept, and past the word held at its top.
TEST_F(AeCore, NormalisedExposureOfLongExposuresAtHighIso)
{
    for (const auto &c : ae_test::kNormExpoCases) {
        SCOPED_TRACE(c.what);
        h->cur.expo = c.expo;
        h->cur.gain = c.gain;
        h->target_lum = c.target;
        h->cur_lum = c.lum;
        h->ave_lum = 50;
        kemo_ae_calc_light_value(h);
        EXPECT_EQ(c.want, h->norm_expo);
    }
}

TEST_F(AeCore, TargetModeTable)
{
    struct Case {
        uint32_t ois, smart, metering, roi, touch, touch_en, face, face_en, mode;
    } cases[] = {
        {1, 3, 1, 1, 1, 1, 1, 1, 5}, {0, 4, 1, 1, 1, 1, 1, 1, 4}, {0, 2, 1, 1, 1, 1, 1, 1, 0},
        {0, 0, 0, 1, 1, 1, 1, 1, 2}, {0, 0, 0, 1, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 0, 1, 1, 0, 3},
        {0, 0, 0, 0, 1, 1, 1, 1, 3}, {0, 5, 0, 0, 0, 0, 0, 0, 4},
    };
    for (const auto &c : cases) {
        h->ois_mode_state = c.ois;
        h->smart_state = c.smart;
        h->metering_mode = c.metering;
        h->roi_active = c.roi;
        h->touch_active = c.touch;
        cal->touch_enable = c.touch_en;
        h->face_stable = c.face;
        cal->face_enable = c.face_en;
        EXPECT_EQ(c.mode, kemo_ae_select_target_mode(h)) << &c - cases;
    }
}

TEST_F(AeCore, OisModeFixesTheTarget)
{
    h->ois_mode_state = 1;
    set_lum(200);
    h->cur_lum = 200;
    kemo_ae_determine_target(h);
    EXPECT_EQ(77u, h->target_lum);
    EXPECT_EQ(5u, h->target_mode);
}

TEST_F(AeCore, TargetFloorOfFiveExceptInSmartMode)
{
    kemo_ae_set_metering_mode(h, 1);
    kemo_ae_set_target_lum(h, 3);
    kemo_ae_determine_target(h);
    EXPECT_EQ(5u, h->target_lum);
    EXPECT_EQ(1u, h->target_state);
    h->smart_state = 4;
    h->cur_lum = 3;
    kemo_ae_determine_target(h);
    EXPECT_EQ(3u, h->target_lum);
    EXPECT_EQ(5u, h->smart_state);
}

TEST_F(AeCore, TargetOffsetInterpolates)
{
    for (uint32_t i = 0; i < AE_TARGET_POINTS; i++)
        const_cast<ae_calib_t &>(*h->calib).tgt_offset[i] = 10 * (int32_t)i;
    struct {
        int64_t x;
        int32_t offset;
    } cases[] = {{500, 0}, {1000, 0}, {1500, 5}, {1960, 10}, {9999, 90}, {20000, 90}};
    h->cur_lum = 50;
    for (const auto &c : cases) {
        h->scene_value = c.x;  // base target 50 over cur_lum 50: X = scene value
        kemo_ae_calc_highlight_ratio(h);
        EXPECT_EQ(c.offset, h->target_offset) << c.x;
    }
}

// User metering reads the target-offset table with its points as signed
// words against the scene value's low 32 bits: points from -2e9 to 2e9 are
// 4e9 apart, more than a signed word holds.
TEST_F(AeCore, UserTargetReadsTheTablePointsAsSignedWords)
{
    cal->tgt_sv[0] = (uint32_t)-2000000000;
    for (uint32_t i = 1; i < AE_TARGET_POINTS; i++) {
        cal->tgt_sv[i] = 2000000000u + i;
        cal->tgt_offset[i] = 100;
    }
    cal->tgt_offset[0] = 0;
    kemo_ae_set_metering_mode(h, 1);
    struct {
        int64_t scene_value;
        uint32_t target;  // base target 50 plus the offset
    } cases[] = {
        {0, 100},                                // halfway: offset 50
        {-2000000000, 50},                       // at the first point
        {(int64_t{1} << 32) + 1000000000, 125},  // low 32 bits 1e9: three quarters
        {2100000000, 150},                       // past the last point
    };
    for (const auto &c : cases) {
        h->scene_value = c.scene_value;
        kemo_ae_determine_target(h);
        EXPECT_EQ(0u, h->target_mode);
        EXPECT_EQ(c.target, h->target_lum) << c.scene_value;
    }
}

// 3 % of the pixels at 250 over a dark frame: the highlights cap the target.
TEST_F(AeCore, HighlightRatio)
{
    struct Case {
        int32_t comp;
        float ratio;
        int32_t shadow_bin;  // where the brightest 1 % (x 2^EV) ends
    } cases[] = {{0, 0.5f, 250}, {2000, 1.0f, 40}};
    for (const auto &c : cases) {
        h->ev_comp = c.comp;
        h->hi_ratio = 0.7f;
        memset(frame->hist256, 0, sizeof frame->hist256);
        frame->hist256[40] = 970;
        frame->hist256[250] = 30;
        h->cur_lum = 50;
        kemo_ae_calc_pixel_info(h);
        kemo_ae_calc_highlight_ratio(h);
        EXPECT_FLOAT_EQ(c.ratio, h->hi_ratio) << c.comp;
        EXPECT_EQ(c.shadow_bin, h->shadow_bin);
    }
    // The first converging frame moves the applied ratio halfway: n = 1, no smoothing weight.
    h->ev_comp = 0;
    kemo_ae_calc_highlight_ratio(h);
    kemo_ae_calc_shadow_ratio(h);
    kemo_ae_determine_target(h);
    EXPECT_FLOAT_EQ(0.75f, h->applied_ratio);
}

// The bright state turns on at an exposure value of 30,720,000 and off at
// 7,680,000. Off, any bright mean other than 0 clears the smoothing weight
// and the held mean; on, a mean within 10 of the held one keeps them.
TEST_F(AeCore, HighlightSmoothingWeightFollowsTheBrightState)
{
    memset(frame->hist256, 0, sizeof frame->hist256);
    frame->hist256[40] = 970;
    frame->hist256[250] = 30;
    h->cur_lum = 50;
    kemo_ae_calc_pixel_info(h);
    struct Step {
        const char *what;
        uint32_t expo, gain, target_state;
        uint32_t state, weight, held;
    } steps[] = {
        {"on, target reached: hold the mean", 60000, 1024, 1, 1, 10, 250},
        {"on, mean within 10", 60000, 1024, 1, 1, 10, 250},
        {"between: stays on", 20000, 1024, 1, 1, 10, 250},
        {"off", 10000, 256, 1, 0, 0, 0},
    };
    h->applied_ratio = 0.8f;
    h->bright_state = 0;
    h->smooth_weight = 0;
    h->held_mean = 0;
    for (const Step &st : steps) {
        h->cur.expo = st.expo;
        h->cur.gain = st.gain;
        h->target_state = st.target_state;
        kemo_ae_calc_highlight_ratio(h);
        EXPECT_EQ(st.state, h->bright_state) << st.what;
        EXPECT_EQ(st.weight, h->smooth_weight) << st.what;
        EXPECT_EQ(st.held, h->held_mean) << st.what;
    }
}

TEST_F(AeCore, LeavingTheFaceModeStartsADampingCounter)
{
    h->prev_target_mode = 1;
    h->face_target = 80;
    h->cur_lum = 50;
    h->last_target = 50;
    set_lum(50);
    kemo_ae_calc_pixel_info(h);
    kemo_ae_calc_highlight_ratio(h);
    kemo_ae_calc_shadow_ratio(h);
    kemo_ae_determine_target(h);
    EXPECT_EQ(3u, h->target_mode);
    EXPECT_EQ(30u, h->damp_counter);
    kemo_ae_determine_target(h);
    EXPECT_EQ(29u, h->damp_counter);
}

// Normal mode after the fixed OIS target: the damping weighs that last target
// by k = 10 + et + (last target - cur_lum) / 20, so the result stays about 20
// below it (held at the signed word's top past it). With a last target of a
// million k x last target passed 32 bits; past 2^31 the difference to cur_lum
// was cut to a negative 32-bit word as well.
TEST_F(AeCore, DampingAfterALargeFixedTargetStaysNearIt)
{
    const struct {
        uint32_t fixed;
        double want;
    } cases[] = {{1000000u, 1000000.0 - 20.0}, {0x90000000u, 2147483647.0}};
    for (const auto &c : cases) {
        cal->ois_target = c.fixed;
        h->ois_mode_state = 1;
        kemo_ae_determine_target(h);
        ASSERT_EQ(c.fixed, h->last_target);
        h->ois_mode_state = 0;
        h->cur_lum = 50;
        set_lum(50);
        kemo_ae_calc_pixel_info(h);
        kemo_ae_calc_highlight_ratio(h);
        kemo_ae_calc_shadow_ratio(h);
        kemo_ae_determine_target(h);
        EXPECT_EQ(3u, h->target_mode);
        EXPECT_EQ(10u, h->damp_counter);
        EXPECT_NEAR(c.want, (double)h->target_lum, 2.0) << c.fixed;
    }
}

// The EV-scaled face and touch targets are limited to 1..255 from their
// signed scaled value: a target past the word after scaling is 255 (its low
// 32 bits were taken), a negative face target 1 (it was read unsigned as 255).
TEST_F(AeCore, EvScaledTargetsAreLimitedFromTheirSignedValue)
{
    h->roi_active = 1;
    h->touch_active = 1;
    cal->touch_enable = 1;
    h->ev_comp = 2000;
    h->target_copy = 0x40000000;  // x 4 is 2^32
    kemo_ae_determine_target(h);
    EXPECT_EQ(2u, h->target_mode);
    EXPECT_EQ(255u, h->target_lum);

    h->roi_active = h->touch_active = 0;
    h->ev_comp = 0;
    h->prev_target_mode = 1;
    h->face_target = -100;
    h->cur_lum = 50;
    h->last_target = 50;
    set_lum(50);
    kemo_ae_calc_pixel_info(h);
    kemo_ae_calc_highlight_ratio(h);
    kemo_ae_calc_shadow_ratio(h);
    kemo_ae_determine_target(h);
    EXPECT_EQ(3u, h->target_mode);
    EXPECT_EQ(49u, h->damp_counter);  // |1 - 50|
}

TEST_F(AeCore, TargetParametersAreLimited)
{
    ae_target_params_t p{0.001f, 3.0f, 300, 0.5f, 10, 50, 0, 0};
    kemo_ae_check_target_params(&p);
    EXPECT_FLOAT_EQ(0.02f, p.min_hi_frac);
    EXPECT_FLOAT_EQ(1.0f, p.min_hi_ratio);
    EXPECT_EQ(255, p.hi_level);
    EXPECT_FLOAT_EQ(0.02f, p.shadow_frac);
    EXPECT_EQ(255, p.dark_target);
    EXPECT_EQ(100, p.shadow_level);
    ae_target_params_t q{2.0f, 0.1f, 0, 0.02f, 300, 300, 0, 0};
    kemo_ae_check_target_params(&q);
    EXPECT_FLOAT_EQ(1.0f, q.min_hi_frac);
    EXPECT_FLOAT_EQ(0.2f, q.min_hi_ratio);
    EXPECT_EQ(1, q.hi_level);
    EXPECT_EQ(255, q.dark_target);
    EXPECT_EQ(1, q.shadow_level);
    // A highlight ratio that is not a number is neither below 0.2 nor above
    // 1.0: it stays (it only bounds a ratio from below). The fractions, which
    // scale pixel counts, are replaced.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ae_target_params_t r{nan, nan, 100, nan, 100, 100, 0, 0};
    kemo_ae_check_target_params(&r);
    EXPECT_TRUE(std::isnan(r.min_hi_ratio));
    EXPECT_FLOAT_EQ(0.02f, r.min_hi_frac);
    EXPECT_FLOAT_EQ(0.02f, r.shadow_frac);
}
}  // namespace

namespace {
// A highlight level low enough that T1 stays below its cap at EV +2, so the
// highlight fraction limit stays P0 = 0.02 there (count_hi 20 of 1000
// pixels) while count_sh grows with the compensation (10 at EV 0, 40 at +2).
struct AeHighlight : ae_test::AeCore {
    void customise() override
    {
        cal->target_params.hi_level = 40;
        cal->target_params.dark_target = 200;
    }
    void hist(std::initializer_list<std::pair<int, uint32_t>> bins)
    {
        memset(frame->hist256, 0, sizeof frame->hist256);
        for (const auto &b : bins)
            frame->hist256[b.first] = b.second;
        kemo_ae_calc_pixel_info(h);
    }
};

// The scan names the shadow bin only when the sum passes count_sh before
// it reaches count_hi; otherwise the last shadow bin stays.
TEST_F(AeHighlight, ScanStoppingFirstKeepsTheLastShadowBin)
{
    h->cur_lum = 50;
    hist({{250, 30}, {50, 970}});
    h->ev_comp = 0;
    kemo_ae_calc_highlight_ratio(h);
    EXPECT_EQ(250, h->shadow_bin);
    h->ev_comp = 2000;
    kemo_ae_calc_highlight_ratio(h);
    EXPECT_EQ(250, h->shadow_bin);
    hist({{120, 50}, {50, 950}});
    kemo_ae_calc_highlight_ratio(h);
    EXPECT_EQ(120, h->shadow_bin);
}

// tgt_hi is stored for the history only by the last step of the highlight
// ratio; X, L, O, u, v and dark only by the last step of the shadow ratio.
TEST_F(AeHighlight, HistoryValuesOnlyFromTheLastSteps)
{
    auto sentinel = [&] {
        h->tgt_hi = h->dbg_x = h->dbg_l = h->dbg_o = h->dbg_u1000 = h->dbg_v1000 = h->dbg_dark = 7;
    };
    h->cur_lum = 50;
    h->ev_comp = 0;
    // Highlight: b = T1 (40) is an early end; b = 250 reaches the ratio.
    sentinel();
    hist({{40, 1000}});
    kemo_ae_calc_highlight_ratio(h);
    EXPECT_EQ(7, h->tgt_hi);
    hist({{250, 30}, {50, 970}});
    kemo_ae_calc_highlight_ratio(h);
    EXPECT_EQ(40, h->tgt_hi);

    // Shadow: a highlight ratio other than 1.0 is an early end (step 6).
    sentinel();
    h->hi_ratio = 0.5f;
    kemo_ae_calc_shadow_ratio(h);
    EXPECT_EQ(7, h->dbg_dark);
    EXPECT_EQ(7, h->dbg_v1000);
    EXPECT_EQ(7, h->dbg_x);
    // A saturated shadow bin is one too (step 3).
    h->hi_ratio = 1.0f;
    h->shadow_bin = 255;
    h->sat_frac = 0.5f;
    kemo_ae_calc_shadow_ratio(h);
    EXPECT_EQ(7, h->dbg_dark);
    EXPECT_EQ(7, h->dbg_v1000);
    // The whole ratio stores all six.
    h->shadow_bin = 120;
    h->sat_frac = 0.0f;
    kemo_ae_calc_shadow_ratio(h);
    EXPECT_EQ(200, h->dbg_dark);
    EXPECT_EQ(10, h->dbg_v1000);  // T2 less 0.02 is not above 0: v = 0.01
    EXPECT_EQ(40, h->dbg_x);       // P5 limited to P2
    EXPECT_NE(7, h->dbg_l);
    EXPECT_NE(7, h->dbg_o);
    EXPECT_NE(7, h->dbg_u1000);
}

// One frame where both ratios end early: the history record's tgt_hi
// (byte 38), v x 1000 (bytes 22-23) and dark (bytes 24-25) stay 0.
TEST_F(AeCore, EarlyEndsLeaveTheirHistoryBytesZero)
{
    run_frame(100);
    const uint8_t *r = h->history[0];
    EXPECT_EQ(0, r[38]);
    EXPECT_EQ(0, r[22] | r[23] << 8);
    EXPECT_EQ(0, r[24] | r[25] << 8);
}
}  // namespace
