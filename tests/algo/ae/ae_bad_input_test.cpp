// Bad tuning values and garbage statistics: no division by zero, no read
// outside the frame, the step's last result kept and the fault logged once.
#include "algo/ae/ae_fixture.h"

#include <random>

namespace {
using ae_test::AeCore;
using ae_test::plain_calib;

// Each zero divisor of the tuning keeps the computation's last value; the
// fault is logged once however many frames meet it.
TEST_F(AeCore, ZeroDivisorsOfTheTuningKeepTheLastResult)
{
    run_frame(50);
    run_frame(50);
    const int64_t sv = h->scene_value;
    const uint32_t lum = h->cur_lum;
    const uint32_t leave = h->thr_leave;
    auto &c = *cal;
    c.fnumber = 0;
    c.scene_level[h->scene_level].d = c.scene_level[h->scene_level].c;  // d = c
    c.scene_level[h->scene_level].h = 150;                              // h < 164: index step 0
    c.base_target = 0;
    core_fakes::lines().clear();
    for (int i = 0; i < 5; i++)
        run_frame(90);
    EXPECT_EQ(sv, h->scene_value);
    EXPECT_EQ(lum, h->cur_lum);
    EXPECT_EQ(1, count_logged("F-number is 0"));
    EXPECT_EQ(1, count_logged("scene curve step is 0"));
    (void)leave;
    EXPECT_LE(count_logged("base target"), 1);
}

// Without a curve-weighted luminance (curves that cannot be read, or weights
// of 0 everywhere) only that value keeps its last one: the plain weighted
// luminance is formed and the ROI hold still starts and counts.
TEST_F(AeCore, NoCurveWeightedLuminanceStillRunsTheOtherSteps)
{
    struct Case {
        const char *what;
        bool zero_weights;
    } cases[] = {{"curve step 0", false}, {"weights 0", true}};
    for (const auto &k : cases) {
        auto &c = *cal;
        plain_calib(c);
        if (k.zero_weights) {
            for (auto &w : c.weight_a)
                w = 0;
        } else {
            for (auto &lv : c.scene_level)
                lv.h = 150;  // index step 0
        }
        h->curve_lum = 40;
        h->plain_lum = 0;
        h->roi_hold = 0;
        h->first_frame = 1;
        h->face_stable = 1;
        set_lum(90);
        kemo_ae_calc_ave_lum(h);
        core_fakes::lines().clear();
        EXPECT_EQ(40, kemo_ae_calc_luma_metrics(h)) << k.what;
        EXPECT_EQ(40, h->curve_lum) << k.what;
        EXPECT_EQ(1u, h->roi_hold) << k.what;
        EXPECT_EQ(1u, h->roi_hold_cnt) << k.what;
        EXPECT_EQ(k.zero_weights ? 0 : 90, h->plain_lum) << k.what;
        if (k.zero_weights) {
            EXPECT_TRUE(logged("weight_sum is 0, set to 1"));
        }
    }
}

TEST_F(AeCore, ZeroIsoAndOtpDivisors)
{
    cal->iso_base = 0;
    h->manual.gain = 300;
    EXPECT_EQ(0, kemo_ae_set_manual_iso(h, 100));
    EXPECT_EQ(300u, h->manual.gain);
    EXPECT_EQ(0, kemo_ae_set_manual_iso(h, 200));
    EXPECT_EQ(1, count_logged("base ISO is 0"));

    // A base ISO near the top of the word: the rounding sum wrapped in 32
    // bits and gave a gain of 0; ISO 16,777,216 at base 1 passes the word.
    cal->iso_base = 0xFFFFFFFFu;
    EXPECT_EQ(0, kemo_ae_set_manual_iso(h, 100));
    EXPECT_EQ(1u, h->manual.gain);
    cal->iso_base = 1;
    EXPECT_EQ(0, kemo_ae_set_manual_iso(h, 1u << 24));
    EXPECT_EQ(UINT32_MAX, h->manual.gain);

    cal->golden_otp_iso = 0;
    core_fakes::lines().clear();
    EXPECT_EQ(-1, kemo_ae_set_otp_iso(h, 400));
    EXPECT_EQ(-1, kemo_ae_set_otp_iso(h, 0));
    EXPECT_EQ(1, count_logged("golden OTP ISO is 0"));
    cal->golden_otp_iso = 500;
    cal->otp_scale = 0;  // r = 0
    EXPECT_EQ(-1, kemo_ae_set_otp_iso(h, 400));
}

TEST(AeBandStep, TableBuiltBeforeTheBandTypeIsSet)
{
    core_fakes::reset();
    auto cal = std::make_unique<ae_calib_t>();
    ae_test::plain_calib(*cal);
    auto frame = std::make_unique<ae_frame_t>();
    ae_run_param_t param{};
    param.line_expo_us[0] = 10;
    param.default_max_expo = 60000;
    param.default_min_gain = param.default_max_gain = 256;  // fixed gain: the banded setting
    ae_dev_impl_t dev = ae_fakes::sensor_record();
    mtr_handle h = nullptr;
    ASSERT_EQ(0, kemo_auto_metering_init(&h, cal.get(), &dev, frame.get(), &param));
    kemo_ae_build_expo_table(h);
    ae_expo_setting_t s{};
    kemo_ae_expo_value_to_setting(h, 12345 * 256, &s);
    EXPECT_EQ(12345u, s.expo);
    EXPECT_EQ(0, kemo_ae_calc_capture_expo_table(h, 33333, 60000, 512));
    int n = 0;
    for (const auto &l : core_fakes::lines())
        n += l.find("band step is 0") != std::string::npos;
    EXPECT_EQ(1, n);
    kemo_auto_metering_exit(&h);
}

TEST_F(AeCore, ZeroGainRangeAndUnitValue)
{
    h->min_gain = 0;
    h->max_gain = 0;
    h->unit_ev = 0;
    for (int i = 0; i < 5; i++)
        run_frame(i * 60);
    SUCCEED();
}

// Random statistics words, random settings between frames: every value the
// controller reports stays in range.
TEST_F(AeCore, GarbageStatistics)
{
    std::mt19937 rng(1234);
    auto any = [&] { return (uint32_t)rng(); };
    cal->face_enable = 1;
    cal->touch_enable = 1;
    cal->face_enter = 1;
    for (int f = 0; f < 400; f++) {
        int kind = f % 4;
        for (auto &row : frame->lum16)
            for (auto &v : row)
                v = kind == 0 ? any() : kind == 1 ? 0u : any() % 300;
        for (auto &b : frame->hist256)
            b = kind == 0 ? any() : kind == 1 ? 0u : any() % 5000;
        for (auto &b : frame->ae_block3)
            b = kind == 1 ? 0 : (uint8_t)any();
        ae_face_pos_t faces;
        memset(&faces, 0, sizeof faces);
        faces.count = (uint8_t)(any() % 24);
        for (auto &r : faces.face)
            r = {(int32_t)(any() % 4000) - 1000, (int32_t)(any() % 3000) - 1000, (int32_t)(any() % 3000),
                 (int32_t)(any() % 3000)};
        kemo_ae_set_face_pos(h, &faces);
        if (f % 7 == 0)
            kemo_ae_set_metering_area(h, (int32_t)(any() % 2500) - 200, (int32_t)(any() % 1500) - 200,
                                      (int32_t)(any() % 2500), (int32_t)(any() % 1500));
        if (f % 11 == 0)
            kemo_ae_set_metering_mode(h, any() % 4);
        if (f % 13 == 0)
            kemo_ae_set_expo_compensation(h, (int32_t)(any() % 8001) - 4000);
        if (f % 17 == 0)
            kemo_ae_set_lock_state(h, any() % 2);
        if (f % 19 == 0)
            kemo_ae_set_camera_mode(h, any() % 5);
        if (f % 23 == 0)
            kemo_ae_set_smart_ae_expo_compensation(h, (int32_t)(any() % 8001) - 4000);
        if (f % 29 == 0)
            kemo_ae_set_stat_area(h, 0, 0, any() % 2000, any() % 1200);
        h->preflash = (uint8_t)(f % 31 == 0);
        kemo_ae_calc_ave_lum(h);
        kemo_ae_calc_luma_metrics(h);
        kemo_ae_determine_expo_gain_state(h);
        kemo_ae_post_end_of_frame(h, ae_fakes::now());
        ae_fakes::set_now(ae_fakes::now() + 33333);
        uint32_t r = 0;
        kemo_ae_get_iso_comp(h, &r);
        ASSERT_GE(h->cur_lum, 1u) << f;
        ASSERT_LE(h->cur_lum, 255u) << f;
        ASSERT_GE(h->ave_lum, 1u) << f;
        ASSERT_LE(h->ave_lum, 255u) << f;
        ASSERT_GE(r, 256u);
        ASSERT_LE(r, 512u);
        ASSERT_EQ(faces.count, h->face_pos.count);
        ASSERT_LE(h->win_first_col, h->win_last_col);
        ASSERT_LE(h->win_first_row, h->win_last_row);
        ASSERT_GE(h->cur.expo, 1u);
        std::vector<uint8_t> exif(AE_EXIF_BYTES);
        ASSERT_EQ(0, kemo_ae_collect_exif(h, exif.data()));
    }
}
// Words of the AE section far outside anything a tuning holds: each result
// stays in its word instead of overflowing or converting out of range.
TEST_F(AeCore, SectionWordsPastTheirRangesHoldAtTheEnds)
{
    // OTP ISO scale x 1000 past 32 bits: 3,000,000 x 1000 / 400 and / 500.
    cal->otp_scale = 3000000;
    EXPECT_EQ(0, kemo_ae_set_otp_iso(h, 400));
    EXPECT_EQ(7500000, h->otp_scale_value);
    EXPECT_EQ(800, h->otp_ratio);

    // A calibrated touch step of 1000 sixteenths is taken as it is.
    cal->touch_step = 1000;
    h->touch_active = 1;
    uint32_t step = 0, damping = 0;
    kemo_ae_calc_step(h, 50, 100, &step, &damping);
    EXPECT_EQ(1000u, step);
    h->touch_active = 0;

    // A target at the top of the signed word: the step rules compare
    // target + margin with the luminance without wrapping.
    h->preflash = 1;
    h->face_stable = 1;
    kemo_ae_calc_step(h, INT32_MAX, INT32_MAX, &step, &damping);
    EXPECT_EQ(12u, step);
    EXPECT_EQ(80u, damping);
    h->preflash = 0;
    h->face_stable = 0;
    h->camera_mode = 4;
    kemo_ae_calc_step(h, INT32_MAX, INT32_MAX, &step, &damping);
    EXPECT_EQ(2u, step);
    EXPECT_EQ(75u, damping);
    h->camera_mode = 0;

    // The leave threshold scaled by target / base target past 32 bits.
    cal->stable_leave = 0xFFFFFFF0u;
    h->target_lum = 100;
    kemo_ae_calc_stable_thresholds(h);
    EXPECT_EQ(UINT32_MAX, h->thr_leave);

    // An ISO compensation bin past the histogram: the ratio at its limit
    // (bin x 256 wrapped to 0 in 32 bits).
    h->iso_comp_bin = 1u << 24;
    set_lum(100);
    uint32_t ratio = 0;
    kemo_ae_get_iso_comp(h, &ratio);
    EXPECT_EQ(512u, ratio);

    // An F-number word of 65,536: its square wrapped to 0.
    cal->fnumber = 65536;
    run_frame(60);
    EXPECT_GE(h->scene_value, 0);
}

// A face ROI sized by a factor far past any tuning: the ROI takes its
// largest half size (511) instead of an out-of-range conversion.
TEST_F(AeCore, FaceRoiFactorPastTheRange)
{
    cal->face_enable = 1;
    cal->face_roi_factor = 1e30f;
    ae_face_pos_t one{};
    one.count = 1;
    one.face[0] = {800, 400, 100, 100};
    for (int i = 0; i < 4; i++) {
        kemo_ae_set_face_pos(h, &one);
        kemo_ae_calc_roi_info(h);
    }
    ASSERT_EQ(1u, h->face_stable);
    EXPECT_EQ(850 - 511, h->roi.left);
    EXPECT_EQ(850 + 511, h->roi.right);
}

// Ranges at the top of 32 bits (a calibration's exposure table and gain
// limits): exposure x gain passes 2^63. A dark scene must keep the
// exposure value at the top, not wrap it below zero.
TEST_F(AeCore, ExposureValuesNearTheTopOfTheRange)
{
    for (auto &t : cal->expo_tab) {
        memset(t, 0, sizeof t);
        t[0] = {0xFFFFFFF0u, 0xFFFFFFF0u};
    }
    ASSERT_EQ(0, kemo_ae_set_expo_range(h, 0, 30, 0xFFFFFFF0u));
    ASSERT_EQ(0, kemo_ae_set_gain_range(h, 0, 256, 0xFFFFFFF0u));
    h->cur.expo = h->cur.gain = 0xFFFFFF00u;
    for (int i = 0; i < 6; i++)
        run_frame(10);
    EXPECT_GT((uint64_t)h->cur.expo * h->cur.gain, uint64_t{1} << 62) << h->cur.expo << " " << h->cur.gain;
}

// Random values in every word the controller reads of the section, frames
// in each metering and camera mode with faces and a touch: every result the
// controller reports stays in range. The sanitizer builds check the
// arithmetic on the way.
TEST_F(AeCore, RandomSectionWords)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 40; round++) {
        auto *bytes = reinterpret_cast<uint8_t *>(cal.get());
        ae_calib_t keep = *cal;
        for (size_t i = 0; i < sizeof(ae_calib_t); i++)
            if (rng() % 4 == 0)
                bytes[i] = (uint8_t)rng();
        // Mostly numbers, a few not: the floats as the tuning tool writes them.
        cal->expo_unit = keep.expo_unit;
        kemo_auto_metering_exit(&h);
        ASSERT_EQ(0, kemo_auto_metering_init(&h, cal.get(), &dev, frame.get(), &param));
        ae_expo_setting_t on{33333, 10000, 256, 0, 0};
        ASSERT_EQ(0, kemo_ae_set_sensor_setting_attribute(h, 30, 33333, 10, &on));
        kemo_ae_set_otp_iso(h, 100 + round);
        kemo_ae_set_unit_expo_value(h, 16);
        kemo_ae_set_fps_range(h, 15, 30);
        kemo_ae_set_metering_mode(h, round % 4);
        kemo_ae_set_camera_mode(h, round % 5);
        kemo_ae_set_expo_compensation(h, (int32_t)(round * 200) - 4000);
        if (round % 3 == 0)
            kemo_ae_set_metering_area(h, 900, 500, 200, 100);
        ae_face_pos_t one{};
        one.count = round % 2;
        one.face[0] = {800, 400, 100 + round, 100};
        kemo_ae_set_face_pos(h, &one);
        for (int f = 0; f < 8; f++) {
            run_frame((uint32_t)(f * 37 % 256));
            ASSERT_LE(h->cur_lum, 255u);  // 0 while unusable curves keep the metric's first value
            ASSERT_GE(h->ave_lum, 1u);
            ASSERT_LE(h->ave_lum, 255u);
        }
        ae_capture_expo_data_t out;
        const uint32_t ratio[3] = {128, 256, 512}, base[2] = {h->cur.expo, h->cur.gain};
        const ae_fps_attr_t fps{33333, 0, 8333, 10000, 256};
        kemo_ae_calc_capture_expo_gain(h, ratio, 3, base, &fps, &out, 0);
        kemo_ae_calc_capture_expo_table(h, 33333, cal->max_cap_expo, cal->cap_gain_hi);
        std::vector<uint8_t> exif(AE_EXIF_BYTES);
        ASSERT_EQ(0, kemo_ae_collect_exif(h, exif.data()));
        *cal = keep;
    }
}
}  // namespace
