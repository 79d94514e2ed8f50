// The frame step: schedule cases, stability, convergence step and the closed
// loop on a scene whose luminance follows exposure x gain.
#include "algo/ae/ae_fixture.h"

namespace {
using ae_test::AeCore;

class AeLoop : public AeCore {
protected:
    // Scene luminance at 10,000 us and gain 1.0; the frame shows it scaled by
    // the exposure value the sensor runs, clipped at 255.
    uint32_t scene = 50;
    uint32_t frame_lum() const
    {
        uint64_t l = (uint64_t)scene * h->cur.expo * h->cur.gain / (10000u * 256u);
        return l > 255 ? 255u : (uint32_t)l;
    }
    void step()
    {
        kemo_ae_determine_expo_gain_state(h);
        set_lum(frame_lum());
        kemo_ae_calc_ave_lum(h);
        kemo_ae_calc_luma_metrics(h);
        kemo_ae_post_end_of_frame(h, ae_fakes::now());
        ae_fakes::set_now(ae_fakes::now() + 33333);
    }
    std::vector<uint32_t> cases(int n)
    {
        std::vector<uint32_t> v;
        for (int i = 0; i < n; i++) {
            step();
            v.push_back(sched());
        }
        return v;
    }
};

TEST_F(AeLoop, FirstFrameIsCaseSevenWhateverTheLock)
{
    kemo_ae_set_lock_state(h, 1);
    EXPECT_EQ((std::vector<uint32_t>{7, 0, 0}), cases(3));
    EXPECT_EQ(5u, h->tab_count);
}

TEST_F(AeLoop, LockHoldsAndUnlockResumesOnce)
{
    cases(1);
    kemo_ae_set_lock_state(h, 1);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), cases(3));
    ae_fakes::calls().clear();
    scene = 100;  // a change while locked writes nothing
    cases(2);
    EXPECT_TRUE(ae_fakes::calls().empty());
    kemo_ae_set_lock_state(h, 0);
    auto v = cases(2);
    EXPECT_EQ(8u, v[0]);
    EXPECT_NE(8u, v[1]);
    EXPECT_NE(0u, v[1]);
}

TEST_F(AeLoop, UnlockRestoresTheResumeSetting)
{
    cases(1);
    kemo_ae_set_lock_state(h, 1);
    cases(1);
    kemo_ae_set_resume_expo_gain(h, 20000, 512);
    kemo_ae_set_lock_state(h, 0);
    ae_fakes::calls().clear();
    cases(1);
    EXPECT_EQ(8u, sched());
    EXPECT_EQ(20000u, h->next.expo);
    EXPECT_EQ(512u, h->next.gain);
    EXPECT_EQ(0u, h->resume.expo);
    // The resume forces the frame interval out again and writes with the gain held.
    ASSERT_GE(ae_fakes::calls().size(), 2u);
    EXPECT_EQ("set_frame_interval(33333)", ae_fakes::calls()[0]);
    EXPECT_EQ("set_expo_iso(20000, 512, 1)", ae_fakes::calls()[1]);
}

TEST_F(AeLoop, ChangedLimitsRebuildUnlessManual)
{
    cases(3);
    kemo_ae_set_fps_range(h, 10, 30);
    EXPECT_EQ(9u, cases(1)[0]);
    kemo_ae_set_manual_expo(h, 20000);
    kemo_ae_set_fps_range(h, 15, 30);
    EXPECT_NE(9u, cases(1)[0]);
    // A new sensor mode clears the frame-rate snapshot: the next frame rebuilds.
    h->manual = {};
    ae_expo_setting_t on{33333, 10000, 256, 0, 0};
    kemo_ae_set_sensor_setting_attribute(h, 30, 33333, 10, &on);
    EXPECT_EQ(9u, cases(1)[0]);
}

// The convergence step {s, p} by situation, with target 50.
TEST_F(AeCore, ConvergenceStepTable)
{
    cal->touch_step = 7;
    cal->face_step = 6;
    cal->face_step_m4 = 3;
    struct Case {
        const char *what;
        uint8_t preflash;
        uint32_t face, touch, mode, min_fps, big;
        uint32_t l, s, p;
    } cases[] = {
        {"preflash face dark", 1, 1, 0, 0, 15, 0, 40, 2, 60},
        {"preflash face near", 1, 1, 0, 0, 15, 0, 100, 12, 80},
        {"preflash face far", 1, 1, 0, 0, 15, 0, 120, 14, 80},
        {"preflash", 1, 0, 0, 0, 15, 0, 120, 14, 85},
        {"m4 touch", 0, 0, 1, 4, 15, 0, 120, 7, 80},
        {"m4 face", 0, 1, 0, 4, 15, 0, 95, 8, 70},
        {"m4 face near", 0, 1, 0, 4, 15, 0, 55, 4, 70},
        {"m4 fast", 0, 0, 0, 4, 60, 0, 90, 6, 75},
        {"m4 fast near", 0, 0, 0, 4, 60, 0, 80, 4, 75},
        {"m4 slow", 0, 0, 0, 4, 15, 0, 91, 6, 75},
        {"m4 slow mid", 0, 0, 0, 4, 15, 0, 71, 4, 75},
        {"m4 slow near", 0, 0, 0, 4, 15, 0, 60, 2, 75},
        {"touch", 0, 0, 1, 0, 15, 0, 120, 7, 80},
        {"face capped", 0, 1, 0, 0, 15, 0, 95, 8, 75},
        {"face", 0, 1, 0, 0, 15, 0, 60, 6, 75},
        {"near", 0, 0, 0, 0, 15, 0, 55, 10, 80},
        {"mid", 0, 0, 0, 0, 15, 0, 70, 12, 85},    // d = 15 of 20
        {"far", 0, 0, 0, 0, 15, 0, 83, 8, 85},     // d = 18 of 33
        {"big", 0, 0, 0, 0, 15, 0, 86, 12, 85},    // v 36 sets the flag: d = 27
        {"one step", 0, 0, 0, 0, 15, 1, 200, 16, 100},
        {"bright not 140", 0, 0, 0, 0, 15, 1, 130, 10, 85},  // d = 52 of 80
        {"big dark", 0, 0, 0, 0, 15, 1, 10, 12, 85},       // d = 40 - 9 = 31 of 40
    };
    for (const auto &c : cases) {
        h->preflash = c.preflash;
        h->face_stable = c.face;
        h->touch_active = c.touch;
        h->camera_mode = c.mode;
        h->min_fps = c.min_fps;
        h->big_change = c.big;
        uint32_t s = 0, p = 0;
        kemo_ae_calc_step(h, 50, c.l, &s, &p);
        EXPECT_EQ(c.s, s) << c.what;
        EXPECT_EQ(c.p, p) << c.what;
        EXPECT_EQ(c.p, h->damping) << c.what;
    }
    // The calibrated touch step and the mode-4 face step are taken as they
    // are, past 16 too: 20 stays 20, 14 + 5 gives 19.
    cal->touch_step = 20;
    cal->face_step_m4 = 14;
    h->preflash = 0;
    h->big_change = 0;
    h->face_stable = 0;
    h->touch_active = 1;
    for (uint32_t mode : {0u, 4u}) {
        h->camera_mode = mode;
        uint32_t s = 0, p = 0;
        kemo_ae_calc_step(h, 50, 120, &s, &p);
        EXPECT_EQ(20u, s) << "touch, mode " << mode;
    }
    h->touch_active = 0;
    h->face_stable = 1;
    uint32_t s = 0, p = 0;
    kemo_ae_calc_step(h, 50, 95, &s, &p);
    EXPECT_EQ(19u, s) << "mode 4 face";
    EXPECT_EQ(70u, p);
}

TEST_F(AeCore, StabilityThresholds)
{
    struct Case {
        uint32_t target, expo, lum;
        int32_t ev;
        uint32_t enter, leave;
    } cases[] = {
        {50, 10000, 50, 0, 4, 8},
        {100, 10000, 100, 0, 4, 16},  // leave scales with the target above the base
        {75, 10000, 50, 0, 4, 12},
        {50, 200, 50, 0, 4 + 5, 8},  // 20 lines: (30 - 20) x 7 / 27 + 3
        {50, 5, 50, 0, 4 + 10, 8},   // under a line
        {8, 10000, 50, -1000, 1, 2},  // dark target
    };
    for (const auto &c : cases) {
        h->target_lum = c.target;
        h->cur.expo = c.expo;
        h->cur_lum = c.lum;
        h->ev_comp = c.ev;
        kemo_ae_calc_stable_thresholds(h);
        EXPECT_EQ(c.enter, h->thr_enter) << c.target << " " << c.expo;
        EXPECT_EQ(c.leave, h->thr_leave) << c.target << " " << c.expo;
    }
}

TEST_F(AeLoop, ConvergesFromBothStartsAndStays)
{
    for (uint32_t start : {12u, 200u}) {
        kemo_auto_metering_exit(&h);
        SetUp();
        scene = start;
        cases(40);
        const uint64_t ev = (uint64_t)h->cur.expo * h->cur.gain;
        EXPECT_NEAR(50.0, (double)frame_lum(), 3.0) << start;
        ae_fakes::calls().clear();
        cases(10);
        EXPECT_TRUE(ae_fakes::calls().empty()) << start;
        EXPECT_EQ(ev, (uint64_t)h->cur.expo * h->cur.gain) << start;
        // Exposure first: a dark scene takes gain only once the exposure is long.
        if (start == 12u) {
            EXPECT_GE(h->cur.expo, 30000u);
            EXPECT_LE(h->cur.expo, 66666u);
        }
    }
}

// Four times brighter, above 139: the whole way in one write.
TEST_F(AeLoop, BrightStepConvergesInOneWrite)
{
    scene = 50;
    cases(20);
    const uint64_t ev = (uint64_t)h->cur.expo * h->cur.gain;
    scene = 200;
    ae_fakes::calls().clear();
    step();
    EXPECT_EQ(1, std::count_if(ae_fakes::calls().begin(), ae_fakes::calls().end(),
                               [](const std::string &c) { return c.rfind("set_expo_iso", 0) == 0; }));
    EXPECT_EQ(ev / 4, h->last_written.expo_value);
}

TEST_F(AeLoop, EvCompensationWhileLockedScalesTheExposureAtOnce)
{
    scene = 50;
    cases(20);
    const uint64_t ev = (uint64_t)h->cur.expo * h->cur.gain;
    kemo_ae_set_lock_state(h, 1);
    cases(1);
    kemo_ae_set_expo_compensation(h, 1000);
    ae_fakes::calls().clear();
    step();
    EXPECT_EQ(0u, sched());
    EXPECT_EQ(2 * ev, h->next.expo_value);
    EXPECT_EQ(0u, h->ev_changed);
    EXPECT_EQ(0u, h->ev_in_progress);
    ASSERT_FALSE(ae_fakes::calls().empty());
}

TEST_F(AeLoop, ManualValuesWhileLocked)
{
    cases(1);
    kemo_ae_set_lock_state(h, 1);
    kemo_ae_set_manual_expo(h, 25000);
    kemo_ae_set_manual_gain(h, 300);
    kemo_ae_set_manual_fi(h, 40000);
    ae_fakes::calls().clear();
    step();
    EXPECT_EQ((std::vector<std::string>{"set_frame_interval(40000)", "set_expo_iso(25000, 300, 1)"}),
              ae_fakes::calls());
    ae_fakes::calls().clear();
    step();
    EXPECT_TRUE(ae_fakes::calls().empty());  // unchanged manual values are not written again
}

TEST_F(AeLoop, SmartCompensationJumpsAndHoldsTheLuminance)
{
    scene = 50;
    cases(25);
    kemo_ae_set_smart_ae_expo_compensation(h, 500);
    cases(3);
    kemo_ae_set_smart_ae_expo_compensation(h, 1500);  // state 3: the next value jumps by 2^1
    EXPECT_EQ(3u, h->smart_state);
    const uint64_t ev = (uint64_t)h->cur.expo * h->cur.gain;
    step();
    EXPECT_EQ(4u, h->smart_state);
    EXPECT_NEAR(2.0 * ev, (double)h->last_written.expo_value, ev * 0.02);
}
}  // namespace
