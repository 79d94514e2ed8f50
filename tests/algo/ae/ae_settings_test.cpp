// The controller's creation, setters and getters, ISO compensation and OTP ISO.
#include "algo/ae/ae_fixture.h"

#include <functional>

namespace {
using ae_test::AeCore;

// Runs without the AeCore fixture because it has to see the handle before, during and after
// creation. The rows with one null argument show which message belongs to which argument. The last
// row, with all four null, shows that the calibration is tested first.
TEST(AeInit, RefusesInOrderAndKeepsAnExistingController)
{
    // The block counts further down are absolute, 1 after creation and 0 after exit, so the fakes
    // have to start from a clean state.
    core_fakes::reset();
    ae_test::plain_calib(*std::make_unique<ae_calib_t>());
    auto cal = std::make_unique<ae_calib_t>();
    ae_test::plain_calib(*cal);
    auto frame = std::make_unique<ae_frame_t>();
    ae_run_param_t param{};
    ae_dev_impl_t dev = ae_fakes::sensor_record();
    mtr_handle h = nullptr;
    struct Case {
        const ae_calib_t *cal;
        ae_dev_impl_t *dev;
        ae_frame_t *frame;
        ae_run_param_t *param;
        const char *text;
    } cases[] = {
        {nullptr, &dev, frame.get(), &param, "ae calibration struct is null!"},
        {cal.get(), nullptr, frame.get(), &param, "device implement is null!"},
        {cal.get(), &dev, nullptr, &param, "frame is null!"},
        {cal.get(), &dev, frame.get(), nullptr, "ae_param is null!"},
        {nullptr, nullptr, nullptr, nullptr, "ae calibration struct is null!"},
    };
    // A refusal must leave h null, and the next row relies on that: with a controller already
    // behind h, init would be refused for that reason instead of the row's null argument.
    for (const auto &c : cases) {
        // Emptied before the call so that the last line read afterwards can only come from this
        // row.
        core_fakes::lines().clear();
        EXPECT_EQ(-1, kemo_auto_metering_init(&h, c.cal, c.dev, c.frame, c.param)) << c.text;
        EXPECT_EQ(nullptr, h);
        ASSERT_FALSE(core_fakes::lines().empty());
        EXPECT_NE(std::string::npos, core_fakes::lines().back().find(c.text)) << core_fakes::lines().back();
    }
    // All the arguments are valid now, so init gets as far as its allocation. The failure is used
    // up by that one call, and the same arguments succeed right after it.
    core_fakes::fail_allocs(1);
    EXPECT_EQ(-1, kemo_auto_metering_init(&h, cal.get(), &dev, frame.get(), &param));
    EXPECT_NE(std::string::npos, core_fakes::lines().back().find("failed to allocate memory for mtr_handle!"));

    ASSERT_EQ(0, kemo_auto_metering_init(&h, cal.get(), &dev, frame.get(), &param));
    mtr_handle first = h;
    // A second init on a handle in use returns -1, keeps the pointer and leaves no extra block
    // behind: the live count stays at 1.
    EXPECT_EQ(-1, kemo_auto_metering_init(&h, cal.get(), &dev, frame.get(), &param));
    EXPECT_EQ(first, h);
    EXPECT_EQ(1, core_fakes::live_blocks());
    // Exit takes the handle's address so that it can set the handle to null as well as free the
    // block. A repeated exit therefore finds a null handle and returns -1 instead of freeing
    // twice. A null address is a separate refusal with its own text.
    EXPECT_EQ(0, kemo_auto_metering_exit(&h));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(0, core_fakes::live_blocks());
    EXPECT_EQ(-1, kemo_auto_metering_exit(&h));
    EXPECT_NE(std::string::npos, core_fakes::lines().back().find("mtr_handle is null!"));
    EXPECT_EQ(-1, kemo_auto_metering_exit(nullptr));
    EXPECT_NE(std::string::npos, core_fakes::lines().back().find("input handle is null!"));
}

TEST_F(AeCore, InitFillsTheDefaults)
{
    EXPECT_EQ(1u, h->sensor_count);
    EXPECT_EQ(50u, h->target_lum);
    EXPECT_EQ(50u, h->last_target);
    EXPECT_EQ(3u, h->prev_target_mode);
    EXPECT_EQ(1u, h->big_change);
    EXPECT_EQ(75u, h->damping);
    EXPECT_EQ(30u, h->min_expo);  // three lines of 10 us
    EXPECT_EQ(60000u, h->max_expo);
    EXPECT_EQ(256u, h->min_gain);
    EXPECT_EQ(8192u, h->max_gain);
    EXPECT_EQ(1920, h->stat_w);
    EXPECT_EQ(1080, h->stat_h);
    EXPECT_EQ(160u, h->bright_mean);
    EXPECT_EQ(10u, h->smooth_weight);
    EXPECT_FLOAT_EQ(1.0f, h->applied_ratio);
    // The compensation tables at EV 0 hold the highlight level and fraction unchanged.
    EXPECT_EQ(100, h->t1_tab[40]);
    EXPECT_FLOAT_EQ(0.02f, h->t2_tab[40]);
    EXPECT_EQ(200, h->t1_tab[80]);  // capped
}

// The setters' limits: the accepted edge, the refused one and its text.
TEST_F(AeCore, SetterLimits)
{
    // The rows hold callables, not results, so that a setter runs inside the loop, after the log
    // is emptied. They share one controller and run from top to bottom, so an accepted value is
    // still there for the rows after it. A null text marks an accepted value, whose log is not
    // looked at.
    struct Case {
        const char *what;
        std::function<int()> call;
        int rc;
        const char *text;
    } cases[] = {
        {"ev 4000", [&] { return kemo_ae_set_expo_compensation(h, 4000); }, 0, nullptr},
        {"ev -4000", [&] { return kemo_ae_set_expo_compensation(h, -4000); }, 0, nullptr},
        {"ev -4001", [&] { return kemo_ae_set_expo_compensation(h, -4001); }, -1, "expo_compensation is -4001, out of range"},
        {"ev 4001", [&] { return kemo_ae_set_expo_compensation(h, 4001); }, -1, "expo_compensation is 4001, out of range"},
        {"smart 4001", [&] { return kemo_ae_set_smart_ae_expo_compensation(h, 4001); }, -1,
         "smart ae expo_compensation is 4001, out of range"},
        {"target 255", [&] { return kemo_ae_set_target_lum(h, 255); }, 0, nullptr},
        {"target 256", [&] { return kemo_ae_set_target_lum(h, 256); }, -1, "target lum is 256, bigger than 255"},
        {"step 16", [&] { return kemo_ae_set_aecagc_step(h, 16); }, 0, nullptr},
        {"step 17", [&] { return kemo_ae_set_aecagc_step(h, 17); }, -1, "aecagc step is 0x11, out of range"},
        {"gain range", [&] { return kemo_ae_set_gain_range(h, 0, 512, 256); }, -1,
         "min gain bigger than max gain! 0x200, 0x100"},
        {"expo range", [&] { return kemo_ae_set_expo_range(h, 0, 2, 1); }, -1, "min expo greater than max expo!"},
        {"manual gain 0", [&] { return kemo_ae_set_manual_gain(h, 0); }, -1, "params error, gain:0x0"},
        {"manual fi 0", [&] { return kemo_ae_set_manual_fi(h, 0); }, -1, "params error, gain:0x0"},
        {"manual expo 0", [&] { return kemo_ae_set_manual_expo(h, 0); }, -1, "params error, expo:0x0"},
        {"manual iso 0", [&] { return kemo_ae_set_manual_iso(h, 0); }, -1, "params error, iso:0!"},
        {"unit ev 0", [&] { return kemo_ae_set_unit_expo_value(h, 0); }, -1, "unit_expo_value is 0x0 0x0, out of range"},
        {"default 0", [&] { return kemo_ae_set_default_expo_gain(h, 0, 256); }, -1,
         "input param is 0!, expo:0x0, gain:0x100"},
        {"fps min > max", [&] { return kemo_ae_set_fps_range(h, 20, 10); }, -1,
         "params error, min fps bigger than max fps!"},
        {"attr zero", [&] { return kemo_ae_set_sensor_setting_attribute(h, 0, 33333, 10, nullptr); }, -1,
         "params error, full_fps:0, basic_fi:33333, line_expo_us:10"},
        {"attr expo 0", [&] {
             // The second member is the exposure and the third the gain, 256 or 0x100 in the
             // message. The rate, frame interval and line time passed with it are valid, so the
             // refusal comes from the zero exposure alone.
             ae_expo_setting_t s{33333, 0, 256, 0, 0};
             return kemo_ae_set_sensor_setting_attribute(h, 30, 33333, 10, &s);
         }, -1, "expo params error, expo:0, gain:0x100"},
        {"get gain null", [&] { return kemo_ae_get_gain(h, nullptr); }, -1, "params error, gain:"},
        {"face null", [&] { return kemo_ae_set_face_pos(h, nullptr); }, -1, "params error, face_pos:"},
    };
    for (const auto &c : cases) {
        core_fakes::lines().clear();
        EXPECT_EQ(c.rc, c.call()) << c.what;
        if (c.text != nullptr) {
            EXPECT_TRUE(logged(c.text)) << c.what;
        }
    }
    // -4000 was the last compensation accepted, and the refused -4001 and 4001 came after it.
    // Likewise the refused gain range 512 to 256 did not store its lower bound before the two were
    // compared.
    EXPECT_EQ(-4000, h->ev_comp);  // refused values left it
    EXPECT_EQ(256u, h->min_gain);
}

TEST_F(AeCore, NullHandleIsRefusedByEveryEntry)
{
    // A valid output pointer for the getter, so that its -1 can only be due to the null handle.
    // For the last two calls no return value is checked; the log count of five, one line per call,
    // is what covers them.
    uint32_t v = 0;
    core_fakes::lines().clear();
    EXPECT_EQ(-1, kemo_ae_set_lock_state(nullptr, 1));
    EXPECT_EQ(-1, kemo_ae_get_iso(nullptr, &v));
    EXPECT_EQ(-1, kemo_ae_calc_roi_info(nullptr));
    kemo_ae_post_end_of_frame(nullptr, 0);
    kemo_ae_determine_expo_gain_state(nullptr);
    EXPECT_EQ(5, count_logged("metering controller not initialized!"));
}

TEST_F(AeCore, EqualValuesChangeNothing)
{
    // The controller starts with compensation 0, smart compensation 0 and metering mode 0, so
    // these calls return success but must not raise the change flags.
    EXPECT_EQ(0, kemo_ae_set_expo_compensation(h, 0));
    EXPECT_EQ(0u, h->ev_changed);
    EXPECT_EQ(0, kemo_ae_set_smart_ae_expo_compensation(h, 0));
    EXPECT_EQ(0u, h->smart_changed);
    EXPECT_EQ(0, kemo_ae_set_metering_mode(h, 0));
    EXPECT_EQ(0u, h->metering_changed);

    // ev_change is the step from the previous value, 1500 - 500 = 1000, not the distance from the
    // starting 0, which would be 1500.
    EXPECT_EQ(0, kemo_ae_set_expo_compensation(h, 500));
    EXPECT_EQ(0, kemo_ae_set_expo_compensation(h, 1500));
    EXPECT_EQ(1000, h->ev_change);
    EXPECT_EQ(0, kemo_ae_set_metering_mode(h, 2));
    EXPECT_EQ(1u, h->metering_changed);
}

TEST_F(AeCore, SelectorOtherThanZeroLeavesRanges)
{
    // With a selector of 1 the call still returns 0, so the return code does not tell a caller
    // whether the range was stored. 300 and 400 differ from the defaults, so a store would show.
    EXPECT_EQ(0, kemo_ae_set_gain_range(h, 1, 300, 400));
    EXPECT_EQ(0, kemo_ae_set_expo_range(h, 1, 300, 400));
    EXPECT_EQ(256u, h->min_gain);
    EXPECT_EQ(30u, h->min_expo);
    EXPECT_EQ(0, kemo_ae_set_gain_range(h, 0, 300, 400));
    EXPECT_EQ(300u, h->min_gain);
    EXPECT_EQ(400u, h->max_gain);
}

TEST_F(AeCore, FpsRangeGivesFrameIntervalsAndClampsToFullRate)
{
    EXPECT_EQ(33333u, h->min_fi);
    EXPECT_EQ(66666u, h->max_fi);
    core_fakes::lines().clear();
    // 60 is above the full rate of 30 and is lowered to it; the message is logged but the call
    // still succeeds. The longest interval is scaled from the full-rate interval: 33333 x 30 / 10
    // = 99999, where a second divided by 10 would give 100000.
    EXPECT_EQ(0, kemo_ae_set_fps_range(h, 10, 60));
    EXPECT_TRUE(logged("params error, max fps bigger than full fps!"));
    EXPECT_EQ(30u, h->max_fps);
    EXPECT_EQ(99999u, h->max_fi);
    EXPECT_TRUE(logged("fps range[10, 30], fi range[33333, 99999]"));
}

// A minimum rate of 0 is taken: the range is stored and the shortest frame
// interval follows the maximum; only the longest, which would divide by the
// 0, keeps its value.
TEST_F(AeCore, FpsRangeFromZeroIsTaken)
{
    core_fakes::lines().clear();
    EXPECT_EQ(0, kemo_ae_set_fps_range(h, 0, 20));
    EXPECT_EQ(0u, h->min_fps);
    EXPECT_EQ(20u, h->max_fps);
    // 33333 x 30 / 20 is 49999.5, and the half is dropped.
    EXPECT_EQ(49999u, h->min_fi);
    EXPECT_EQ(66666u, h->max_fi);
    EXPECT_EQ(1u, h->fps_range_set);
    EXPECT_TRUE(logged("fps range[0, 20], fi range[49999, 66666]"));
}

TEST(AeFps, RangeBeforeTheSensorModeFails)
{
    // The fixture's controller already has a full frame rate, so this test creates a bare one. The
    // range 15 to 30 is valid in itself; it is refused because there is no full rate to scale the
    // intervals from.
    core_fakes::reset();
    auto cal = std::make_unique<ae_calib_t>();
    ae_test::plain_calib(*cal);
    auto frame = std::make_unique<ae_frame_t>();
    ae_run_param_t param{};
    ae_dev_impl_t dev = ae_fakes::sensor_record();
    mtr_handle h = nullptr;
    ASSERT_EQ(0, kemo_auto_metering_init(&h, cal.get(), &dev, frame.get(), &param));
    EXPECT_EQ(-1, kemo_ae_set_fps_range(h, 15, 30));
    EXPECT_NE(std::string::npos, core_fakes::lines().back().find("full fps not initialized!"));
    kemo_auto_metering_exit(&h);
}

// ceil(iso x 256 / ISO at gain 256) with the base ISO at 50.
TEST_F(AeCore, ManualIsoRoundsUp)
{
    // The calibration is changed after the controller was created and the new base still takes
    // effect, so it is read at the time of the call. 101 x 256 / 50 = 517.12 gives 518 and 1 x 256
    // / 50 = 5.12 gives 6, while 100 and 50 divide evenly.
    cal->iso_base = 50;
    struct {
        uint32_t iso, gain;
    } cases[] = {{100, 512}, {101, 518}, {50, 256}, {1, 6}};
    for (const auto &c : cases) {
        ASSERT_EQ(0, kemo_ae_set_manual_iso(h, c.iso));
        EXPECT_EQ(c.gain, h->manual.gain) << c.iso;
    }
}

TEST_F(AeCore, IsoAndGetters)
{
    uint32_t v = 0, next[2] = {};
    ASSERT_EQ(0, kemo_ae_get_iso(h, &v));
    EXPECT_EQ(100u, v);  // gain 256 at ISO 100
    ASSERT_EQ(0, kemo_ae_get_next_expo_data(h, next));
    EXPECT_EQ(10000u, next[0]);
    EXPECT_EQ(256u, next[1]);
    // Gain x base ISO taken in 64 bits: 2^20 x 2^20 >> 8 is past the word and
    // holds at its top (in 32 bits it was 0), in the getter and the run
    // parameters alike, as the ISO-to-gain conversions hold theirs.
    cal->iso_base = 1u << 20;
    // The product is 2^40 and the shift leaves 2^32, just one more than the largest 32-bit value.
    h->cur.gain = 1u << 20;
    ASSERT_EQ(0, kemo_ae_get_iso(h, &v));
    EXPECT_EQ(UINT32_MAX, v);
    ae_run_param_t p{};
    ASSERT_EQ(0, kemo_ae_get_run_param(h, &p));
    EXPECT_EQ(UINT32_MAX, p.cur_iso);
}

TEST_F(AeCore, IsoCompensationFromTheHistogram)
{
    // The ratio is in 256ths: 256 is no change and 512, twice, is the cap. The non-empty rows add
    // up to 100 pixels, so their counts read as percentages. For "mid", 51200 / 99 is about 517
    // and is cut to 512; an empty histogram also ends at the cap.
    struct Case {
        const char *what;
        std::vector<std::pair<int, uint32_t>> bins;
        uint32_t ratio;
    } cases[] = {
        // 98 % of the pixels at or below bin 250: the bright end reaches bin 200.
        {"bright", {{10, 2}, {250, 96}, {255, 2}}, 256},
        // Everything at bin 100: k = 99 and 200 x 256 / 99 is above the cap.
        {"mid", {{100, 100}}, 512},
        // 97 % at or below bin 159: k = 159, 200 x 256 / 159 + 0.5 = 322.5.
        {"k159", {{150, 97}, {160, 3}}, 322},
        {"empty", {}, 512},
    };
    for (const auto &c : cases) {
        // The frame is shared by the rows, and bins left from the row before would shift the
        // percentages.
        memset(frame->hist256, 0, sizeof frame->hist256);
        for (const auto &b : c.bins)
            frame->hist256[b.first] = b.second;
        uint32_t r = 0;
        ASSERT_EQ(0, kemo_ae_get_iso_comp(h, &r));
        EXPECT_EQ(c.ratio, r) << c.what;
        EXPECT_EQ(r, h->iso_comp_ratio);
    }
    // The cumulative sums are left in the frame.
    EXPECT_EQ(0u, frame->hist_cum[255]);
    // The last row left the histogram empty, so the sums start from 0. Bin 6 lies between the two
    // filled bins and holds only the first count, 5; the last bin holds 5 + 6 = 11. The sums
    // follow the histogram only once kemo_ae_get_iso_comp has run again.
    frame->hist256[3] = 5;
    frame->hist256[7] = 6;
    uint32_t r = 0;
    kemo_ae_get_iso_comp(h, &r);
    EXPECT_EQ(5u, frame->hist_cum[6]);
    EXPECT_EQ(11u, frame->hist_cum[255]);
}

TEST_F(AeCore, OtpIso)
{
    // scale 1000, golden 500: g = 2000; OTP 400: r = 2500, ratio 800.
    ASSERT_EQ(0, kemo_ae_set_otp_iso(h, 400));
    // 2000 x 1000 / 2500 = 800, in thousandths. The unit exposure value is scaled by the same 0.8:
    // 838860.8, cut to 838860.
    EXPECT_EQ(800, h->otp_ratio);
    EXPECT_EQ(2500, h->otp_scale_value);
    EXPECT_EQ((int64_t)((1 << 20) * 0.8), h->otp_unit_ev);
    // Both 0 and 0xFFFF count as no OTP value. The call fails, yet it also replaces the 800 and
    // 2500 stored above with neutral values: ratio 1000, scale value g = 2000 and the unscaled
    // 2^20. A module without OTP data thus does not inherit an earlier correction.
    for (uint32_t bad : {0u, 0xFFFFu}) {
        core_fakes::lines().clear();
        EXPECT_EQ(-1, kemo_ae_set_otp_iso(h, bad));
        EXPECT_TRUE(logged("input param is 0!, gain:"));
        EXPECT_EQ(1000, h->otp_ratio);
        EXPECT_EQ(2000, h->otp_scale_value);
        EXPECT_EQ(1 << 20, h->otp_unit_ev);
    }
}

// The scale value r = scale x 1000 / OTP needs neither the golden value nor
// the ratio: a golden value of 0 or an r of 0 keeps the last ratio and
// corrected unit exposure value, but the scale value and the OTP ISO are the
// new module's, not the ones left from the last call.
TEST_F(AeCore, OtpScaleValueIsStoredWhenTheRatioCannotBeFormed)
{
    struct Case {
        const char *what;
        uint32_t golden, scale, otp;
        int32_t r;
    } cases[] = {
        {"golden 0", 0, 1000, 400, 2500},
        {"scale 0", 500, 0, 400, 0},
        {"OTP past scale x 1000", 500, 1, 2000, 0},
    };
    // A good call comes first in each pass so that the kept ratio is 400, which can be told apart
    // from the neutral 1000. Only then is the calibration changed to the row's values.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cal->golden_otp_iso = 500;
        cal->otp_scale = 1000;
        ASSERT_EQ(0, kemo_ae_set_otp_iso(h, 200));  // r = 5000, ratio 400
        const int32_t ratio = h->otp_ratio;
        const int64_t unit_ev = h->otp_unit_ev;
        cal->golden_otp_iso = c.golden;
        cal->otp_scale = c.scale;
        // A return of -1 does not mean that nothing was stored here. In the last row r is 1 x 1000
        // / 2000, which is 0 in whole numbers, and that 0 still replaces the 5000.
        EXPECT_EQ(-1, kemo_ae_set_otp_iso(h, c.otp));
        EXPECT_EQ(c.r, h->otp_scale_value);
        EXPECT_EQ(c.otp, h->otp_iso);
        EXPECT_EQ(ratio, h->otp_ratio);
        EXPECT_EQ(unit_ev, h->otp_unit_ev);
    }
}

TEST_F(AeCore, GammaInfoOnlyWithAStableFace)
{
    // Filled with 9 so that the zeros below must have been written by the call. It returns 0
    // without a stable face too, so a caller has to look at the first word to know whether the
    // rest is valid.
    uint32_t out[4] = {9, 9, 9, 9};
    ASSERT_EQ(0, kemo_ae_get_info_for_gamma(h, out));
    EXPECT_EQ(0u, out[0]);
    EXPECT_EQ(0u, out[2]);
    cal->face_enable = 1;
    h->roi_active = 1;
    h->face_stable = 1;
    h->roi_lum = 40;
    h->bg_lum = 90;
    h->roi_weight = 0.25f;
    ASSERT_EQ(0, kemo_ae_get_info_for_gamma(h, out));
    // The third word carries the bits of a float, not a whole number, so they are copied into a
    // float; converting the integer would give a different value.
    float w;
    memcpy(&w, &out[2], sizeof w);
    EXPECT_EQ(1u, out[0]);
    EXPECT_EQ(40u, out[1]);
    EXPECT_FLOAT_EQ(0.25f, w);
    EXPECT_EQ(90u, out[3]);
}

TEST_F(AeCore, SmartCompensationStates)
{
    // The order matters, because the state depends on the value before: 0 to 500 gives 2, one
    // non-zero value to another gives 3, and back to 0 gives 0. Damping rises to 100 at the second
    // step and is not put back to 75 by the return to 0.
    struct {
        int32_t comp;
        uint32_t state, damping;
    } steps[] = {{500, 2, 75}, {800, 3, 100}, {0, 0, 100}};
    for (const auto &s : steps) {
        ASSERT_EQ(0, kemo_ae_set_smart_ae_expo_compensation(h, s.comp));
        EXPECT_EQ(s.state, h->smart_state) << s.comp;
        EXPECT_EQ(s.damping, h->damping) << s.comp;
        EXPECT_EQ(1u, h->smart_changed);
    }
    // The value in force before the last call, not the current 0.
    EXPECT_EQ(800, h->prev_smart_comp);
}

TEST_F(AeCore, ResumeSettingOnlyWhileLockedAndStatArea)
{
    // A non-zero manual exposure makes the clearing visible: while unlocked, the call ignores the
    // resume values but still resets the manual exposure to 0.
    h->manual.expo = 5;
    kemo_ae_set_resume_expo_gain(h, 20000, 300);
    EXPECT_EQ(0u, h->resume.expo);
    EXPECT_EQ(0u, h->manual.expo);
    kemo_ae_set_lock_state(h, 1);
    kemo_ae_set_resume_expo_gain(h, 20000, 300);
    EXPECT_EQ(20000u, h->resume.expo);
    EXPECT_EQ(300u, h->resume.gain);

    // The same area as the default 1920 x 1080, so it does not count as a change; the smaller one
    // after it does.
    kemo_ae_set_stat_area(h, 0, 0, 1920, 1080);
    EXPECT_EQ(0u, h->stat_area_changed);
    kemo_ae_set_stat_area(h, 0, 0, 1280, 720);
    EXPECT_EQ(1u, h->stat_area_changed);
}
}  // namespace
