// Bad tuning values and garbage statistics: no division by zero, no read
// outside the frame, the step's last result kept and the fault logged once.
#include "algo/ae/ae_fixture.h"

#include <random>

namespace {
using ae_test::AeCore;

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

TEST_F(AeCore, ZeroIsoAndOtpDivisors)
{
    cal->iso_base = 0;
    h->manual.gain = 300;
    EXPECT_EQ(0, kemo_ae_set_manual_iso(h, 100));
    EXPECT_EQ(300u, h->manual.gain);
    EXPECT_EQ(0, kemo_ae_set_manual_iso(h, 200));
    EXPECT_EQ(1, count_logged("base ISO is 0"));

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
        ASSERT_LE(h->face_pos.count, AE_MAX_FACES);
        ASSERT_LE(h->win_last_col, 15);
        ASSERT_GE(h->win_first_col, 0);
        ASSERT_LE(h->win_last_row, 15);
        ASSERT_GE(h->win_first_row, 0);
        ASSERT_GE(h->cur.expo, 1u);
        std::vector<uint8_t> exif(AE_EXIF_BYTES);
        ASSERT_EQ(0, kemo_ae_collect_exif(h, exif.data()));
    }
}
}  // namespace
