// The runtime exposure table, exposure value to setting, and the sensor
// writes of each sensor type with their queue and blanking check.
#include "algo/ae/ae_fixture.h"

namespace {
using ae_test::AeCore;

std::vector<std::pair<uint32_t, uint32_t>> entries(const ae_metering_ctx_t *c)
{
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t k = 0; k < c->tab_count; k++)
        v.emplace_back(c->tab[k].expo, c->tab[k].gain);
    return v;
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(AeCore, ExposureTableBuilds)
{
    struct Case {
        const char *what;
        uint32_t band_type, min_expo, max_expo, min_gain, max_gain;
        Pairs table;
    } cases[] = {
        // 40,000 rounded down to the 60 Hz band: 33,332.
        {"band 8333", 1, 10000, 40000, 256, 8192, {{10000, 256}, {10000, 512}, {20000, 512}, {30000, 1024}, {33332, 8192}}},
        {"band 10000", 0, 10000, 40000, 256, 8192, {{10000, 256}, {10000, 512}, {20000, 512}, {30000, 1024}, {40000, 8192}}},
        // The band step at or above the maximum leaves it unrounded.
        {"band above", 0, 1000, 9000, 256, 8192, {{9000, 256}, {9000, 8192}}},
        {"gain cap", 0, 1000, 60000, 256, 400, {{10000, 256}, {10000, 400}, {20000, 400}, {30000, 400}, {60000, 400}}},
        {"single", 0, 20000, 20000, 300, 300, {{20000, 300}}},
        {"expo single", 0, 20000, 20000, 256, 1024, {{20000, 256}, {20000, 1024}}},
    };
    for (const auto &c : cases) {
        kemo_ae_set_banding_type(h, c.band_type);
        h->min_expo = c.min_expo;
        h->max_expo = c.max_expo;
        h->min_gain = c.min_gain;
        h->max_gain = c.max_gain;
        kemo_ae_build_expo_table(h);
        EXPECT_EQ(c.table, entries(h)) << c.what;
        EXPECT_EQ((int64_t)c.table.back().first * c.table.back().second, h->max_ev) << c.what;
        EXPECT_EQ((int64_t)c.min_expo * c.min_gain, h->min_ev) << c.what;
        for (uint32_t k = 0; k < h->tab_count; k++)
            EXPECT_EQ((uint64_t)h->tab[k].expo * h->tab[k].gain, h->tab[k].expo_value);
    }
}

TEST_F(AeCore, TableFramesIntervalsFromExposure)
{
    kemo_ae_build_expo_table(h);
    EXPECT_EQ(33333u, h->tab[0].vts);           // below the shortest interval
    EXPECT_EQ(60000u + 40u, h->tab[4].vts);     // four lines of 10 us more
    // A manual exposure at the top of the word keeps its frame there (the
    // four lines wrapped it to 39 us), as the capture frames do.
    EXPECT_EQ(UINT32_MAX, kemo_ae_expo_to_fi(h, UINT32_MAX));
}

TEST_F(AeCore, CalibrationTableWithoutItsZeroEndsAtTwentyPairs)
{
    auto &t = const_cast<ae_calib_t &>(*h->calib);
    for (uint32_t k = 0; k < AE_CALIB_TABLE_PAIRS; k++)
        h->cal_tab[0][k] = {100u * (k + 1), 256};
    (void)t;
    h->min_expo = 10;
    h->max_expo = 60000;
    kemo_ae_build_expo_table(h);
    ASSERT_EQ(21u, h->tab_count);
    EXPECT_EQ(2000u, h->tab[19].expo);
    EXPECT_EQ(60000u, h->tab[20].expo);
    EXPECT_EQ(8192u, h->tab[20].gain);
}

// An empty calibration table keeps no entry of its own: the table is the
// single final entry {maximum exposure, maximum gain}.
TEST_F(AeCore, EmptyCalibrationTableLeavesOnlyTheFinalEntry)
{
    memset(h->cal_tab[0], 0, sizeof h->cal_tab[0]);
    kemo_ae_build_expo_table(h);
    EXPECT_EQ((Pairs{{60000, 8192}}), entries(h));
    EXPECT_EQ(60000u + 40u, h->tab[0].vts);
    EXPECT_EQ(60000LL * 8192, h->max_ev);
    EXPECT_FALSE(logged("is empty"));
}

TEST_F(AeCore, ExposureValueToSetting)
{
    kemo_ae_build_expo_table(h);  // {10000,256} {10000,512} {20000,512} {30000,1024} {60000,8192}
    struct Case {
        int64_t ev;
        uint32_t expo, gain;
    } cases[] = {
        {10000 * 256, 10000, 256},
        {5000 * 256, 5000, 256},      // below the first entry: minimum gain
        {10 * 256, 30, 256},          // at least the minimum exposure
        {-5, 30, 256},
        {3000000, 10000, 300},
        {20000 * 256, 10000, 512},    // exactly the second entry
        {6000000, 20000, 300},
        {30000 * 400, 30000, 400},
        {30000 * 1100, 60000, 550},   // past the fourth entry
        {60000LL * 9000, 60000, 8192},
    };
    for (const auto &c : cases) {
        ae_expo_setting_t s{};
        kemo_ae_expo_value_to_setting(h, c.ev, &s);
        EXPECT_EQ(c.expo, s.expo) << c.ev;
        EXPECT_EQ(c.gain, s.gain) << c.ev;
        EXPECT_EQ((uint64_t)s.expo * s.gain, s.expo_value);
    }
}

// A fixed gain bands the exposure: within a tenth of a band of a multiple it snaps.
TEST_F(AeCore, BandedSettingWithFixedGain)
{
    h->min_gain = h->max_gain = 256;
    h->min_expo = 100;
    h->max_expo = 60000;
    struct Case {
        uint32_t band_type, expo, result;
    } cases[] = {
        {0, 9500, 10000}, {0, 8500, 8500}, {0, 20800, 20000}, {0, 29200, 30000}, {0, 25000, 25000},
        {1, 8000, 8333},  {1, 16900, 16666}, {1, 12000, 12000}, {0, 70000, 60000}, {0, 50, 100},
    };
    for (const auto &c : cases) {
        kemo_ae_set_banding_type(h, c.band_type);
        ae_expo_setting_t s{};
        kemo_ae_expo_value_to_setting(h, (int64_t)c.expo * 256, &s);
        EXPECT_EQ(c.result, s.expo) << c.band_type << " " << c.expo;
        EXPECT_EQ(256u, s.gain);
    }
}

// A type 0 sensor takes exposure, gain and both over three frames.
TEST_F(AeCore, TypeZeroSensorTakesThreeFrames)
{
    cal->sensor_type = 0;
    ae_expo_setting_t s{40000, 20000, 512, 0, 0};
    h->next = s;
    kemo_ae_set_sensor_setting(h, &s, 0);
    EXPECT_EQ(1u, h->expo_gain_state);
    kemo_ae_determine_expo_gain_state(h);
    EXPECT_EQ(2u, h->expo_gain_state);
    kemo_ae_set_sensor_setting(h, &s, 0);
    kemo_ae_determine_expo_gain_state(h);
    EXPECT_EQ(4u, h->expo_gain_state);
    kemo_ae_set_sensor_setting(h, &s, 0);
    kemo_ae_determine_expo_gain_state(h);
    EXPECT_EQ(0u, h->expo_gain_state);
    EXPECT_EQ((std::vector<std::string>{"set_expo(20000)", "set_iso(512)", "set_expo_iso(20000, 512, 1)"}),
              ae_fakes::calls());
    uint32_t busy = 9;
    kemo_ae_get_expo_gain_state(h, &busy);
    EXPECT_EQ(0u, busy);
}

TEST_F(AeCore, TypeOneSensorTakesTwoOrThreeFrames)
{
    struct Case {
        uint32_t remain_min;  // calibration 4796
        std::vector<uint32_t> states;
        size_t waits;
    } cases[] = {
        {0, {3, 4, 0}, 0},
        // Too little blanking left: the write waits it out and takes one frame more.
        {100000, {3, 4, 5, 0}, 2},
    };
    for (const auto &c : cases) {
        ae_fakes::reset();
        cal->vblank_remain_min = c.remain_min;
        h->expo_gain_state = 0;
        ae_expo_setting_t s{40000, 20000, 512, 0, 0};
        h->next = s;
        std::vector<uint32_t> seen;
        kemo_ae_set_sensor_setting(h, &s, 0);
        seen.push_back(h->expo_gain_state);
        for (int f = 0; f < 4 && h->expo_gain_state != 0; f++) {
            kemo_ae_determine_expo_gain_state(h);
            seen.push_back(h->expo_gain_state);
            if (h->expo_gain_state == 4)
                kemo_ae_set_sensor_setting(h, &s, ae_fakes::now());
        }
        EXPECT_EQ(c.states, seen) << c.remain_min;
        EXPECT_EQ(c.waits, ae_fakes::waits().size()) << c.remain_min;
        EXPECT_EQ("set_frame_interval(40000)", ae_fakes::calls().at(0));
        EXPECT_EQ("set_expo_iso(20000, 512, 1)", ae_fakes::calls().at(1));
        h->last_fi_written = 0;
    }
}

// The remaining blanking is waited out through the busy wait.
TEST_F(AeCore, BlankingCheckWaitsTheRemainder)
{
    cal->vblank_remain_min = 800;
    ae_fakes::set_min_vblank(1000);
    ae_fakes::set_now(10300);
    ae_expo_setting_t s{33333, 20000, 512, 0, 0};
    h->next = s;
    kemo_ae_set_sensor_setting(h, &s, 10000);  // 300 of 1000 us gone: 700 left
    EXPECT_EQ((std::vector<uint32_t>{700}), ae_fakes::waits());
    EXPECT_TRUE(logged("cur rsv_time less! vblank:1000,  use 300, remain 700!"));
    EXPECT_EQ(0u, h->vblank_ok);
    EXPECT_EQ(3u, h->queue_newest);  // the late write lands a frame later
}

TEST_F(AeCore, FrameIntervalWrittenOnceAndNotForTypeFive)
{
    ae_expo_setting_t s{40000, 20000, 512, 0, 0};
    h->next = s;
    h->expo_gain_state = 3;
    kemo_ae_set_sensor_setting(h, &s, 0);
    kemo_ae_set_sensor_setting(h, &s, 0);
    EXPECT_EQ(1, std::count(ae_fakes::calls().begin(), ae_fakes::calls().end(), "set_frame_interval(40000)"));
    cal->sensor_type = 5;
    s.vts = 50000;
    ae_fakes::calls().clear();
    kemo_ae_set_sensor_setting(h, &s, 0);
    EXPECT_EQ((std::vector<std::string>{"set_expo_iso(20000, 512, 1)"}), ae_fakes::calls());
    EXPECT_EQ(50000u, h->last_fi_written);
}

TEST_F(AeCore, UnknownSensorTypeWritesNothing)
{
    cal->sensor_type = 2;
    ae_expo_setting_t s{40000, 20000, 512, 0, 0};
    kemo_ae_set_sensor_setting(h, &s, 0);
    EXPECT_TRUE(ae_fakes::calls().empty());
    EXPECT_EQ(0u, h->expo_gain_state);
    EXPECT_TRUE(logged("sensor_type not match!"));
}

// The queue tells which setting the sensor runs: slot 0 next frame.
TEST_F(AeCore, QueueShiftsIntoTheCurrentSetting)
{
    cal->sync_gain = 0;
    ae_expo_setting_t s{40000, 20000, 512, 0, 0};
    h->next = s;
    kemo_ae_set_sensor_setting(h, &s, 0);  // state 3, written in time: slots 1 {cur expo, new gain}, 2 new
    EXPECT_EQ(2u, h->queue_newest);
    EXPECT_EQ(10000u, h->queue[1].expo);
    EXPECT_EQ(512u, h->queue[1].gain);
    kemo_ae_determine_expo_gain_state(h);
    EXPECT_EQ(10000u, h->cur.expo);
    EXPECT_EQ(512u, h->cur.gain);
    kemo_ae_determine_expo_gain_state(h);
    EXPECT_EQ(20000u, h->cur.expo);
    EXPECT_EQ(512u, h->cur.gain);
    EXPECT_EQ(40000u, h->cur.vts);
}
}  // namespace

// Lines to microseconds over the band period: a x c / b below one line
// length, (a / b) x c from it on; products past 32 bits and a zero line
// length stay defined.
TEST(AeExpoLines, ToTimeOverTheBandPeriod)
{
    struct Row {
        int32_t a, flag, b, want;
    } rows[] = {
        {1, 0, 3, 3333},           {1, 1, 3, 2777},        {7, 0, 3, 20000},     {7, 1, 3, 16666},
        {-1, 0, 3, -3333},         {300000, 0, 300001, 9999}, {INT32_MAX, 0, 1, INT32_MAX},
        {INT32_MIN, 0, -1, INT32_MAX}, {5, 0, 0, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(expo_line_to_expo_time(r.a, r.flag, r.b), r.want) << r.a << " / " << r.b;
}

