// The second camera's controller: following the main setting, its queue,
// manual and user values, synchronisation and the stream-switch conversion.
#include "algo/ae/core/kemo_ae_aux.h"

#include "algo/ae/ae_fixture.h"

namespace {

class AeAux : public ::testing::Test {
protected:
    std::unique_ptr<ae_calib_t> cal = std::make_unique<ae_calib_t>();
    std::unique_ptr<ae_frame_t> frame = std::make_unique<ae_frame_t>();
    ae_run_param_t param{};
    ae_dev_impl_t dev{};
    aux_handle a = nullptr;

    void SetUp() override
    {
        core_fakes::reset();
        ae_fakes::reset();
        ae_test::plain_calib(*cal);
        dev = ae_fakes::sensor_record(1);
        param.aux_ratio = 0.25f;
        param.band_step = 10000;
        param.queue_newest = 1;
        param.sched_case = 2;
        param.last_written = {33333, 10000, 512, 0, 10000 * 512};
        ASSERT_EQ(0, kemo_ae_aux_data_init(&a, cal.get(), &dev, frame.get(), &param));
        ae_fakes::calls().clear();
    }
    void TearDown() override
    {
        if (a != nullptr)
            kemo_ae_aux_exit(&a);
    }
};

// Main {10,000 us, 512}: the second camera's product at the ratio.
TEST_F(AeAux, FollowsTheMainSetting)
{
    struct Case {
        float ratio;
        uint32_t band, expo, gain;
    } cases[] = {
        {0.25f, 10000, 5000, 256},   // less than unity gain and no band fits: gain 1.0
        {0.75f, 10000, 10000, 384},  // above unity: the main exposure
        {0.6f, 2500, 10000, 307},    // above unity
        {0.4f, 2500, 7500, 273},     // the longest band multiple that keeps unity gain
    };
    for (const auto &c : cases) {
        param.aux_ratio = c.ratio;
        param.band_step = c.band;
        kemo_ae_aux_post_end_of_frame(a, 0);
        EXPECT_EQ(c.expo, a->pending.expo) << c.ratio;
        EXPECT_EQ(c.gain, a->pending.gain) << c.ratio;
        EXPECT_EQ(33333u, a->pending.vts);
    }
}

// Main settings whose product passes 32 bits: the second camera follows the
// whole product (at the main exposure, gain = expo x gain x ratio / expo).
TEST_F(AeAux, FollowsMainProductsPastThirtyTwoBits)
{
    struct Case {
        uint32_t expo, gain;
        float ratio;
        uint32_t want_gain;
    } cases[] = {
        {500000, 16384, 0.5f, 8192},
        {333333, 16384, 0.75f, 12288},
        {1000000, 8192, 0.25f, 2048},
    };
    for (const auto &c : cases) {
        param.aux_ratio = c.ratio;
        param.last_written = {c.expo + 10000, c.expo, c.gain, 0, (uint64_t)c.expo * c.gain};
        kemo_ae_aux_post_end_of_frame(a, 0);
        EXPECT_EQ(c.expo, a->pending.expo) << c.expo << " x " << c.gain;
        EXPECT_NEAR((double)c.want_gain, (double)a->pending.gain, 1.0) << c.expo << " x " << c.gain;
    }
}

TEST_F(AeAux, MainCasesMapToWritesOrNone)
{
    struct Case {
        uint32_t main_case;
        bool write;
    } cases[] = {{3, true}, {7, true}, {12, false}, {11, false}, {8, true}};
    for (const auto &c : cases) {
        memset(&a->applied, 0, sizeof a->applied);
        ae_fakes::calls().clear();
        param.sched_case = c.main_case;
        kemo_ae_aux_post_end_of_frame(a, 0);
        EXPECT_EQ(c.write, !ae_fakes::calls().empty()) << c.main_case;
    }
    // The same setting again writes nothing but is still queued.
    param.sched_case = 2;
    kemo_ae_aux_post_end_of_frame(a, 0);
    ae_fakes::calls().clear();
    a->queue[1] = {};
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_TRUE(ae_fakes::calls().empty());
    EXPECT_EQ(5000u, a->queue[1].expo);
}

TEST_F(AeAux, WritesFrameIntervalThenExposureAndGain)
{
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ((std::vector<std::string>{"set_frame_interval(33333)", "set_expo_iso(5000, 256, 1)"}),
              ae_fakes::calls());
}

TEST_F(AeAux, UserValuesOverrideOnlyAsAPair)
{
    kemo_ae_aux_set_user_expo(a, 7000);
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ(5000u, a->pending.expo);
    kemo_ae_aux_set_user_gain(a, 700);
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ(7000u, a->pending.expo);
    EXPECT_EQ(700u, a->pending.gain);
    // A user ISO rounds up to a gain in 64 bits and holds at the top of the
    // word, as the other two ISO conversions do (2^24 x 256 wrapped to 0).
    struct {
        uint32_t iso, base, gain;
    } isos[] = {{100, 100, 256}, {101, 100, 259}, {1u << 24, 100, 42949673}, {UINT32_MAX, 1, UINT32_MAX}};
    for (const auto &c : isos) {
        cal->iso_base = c.base;
        kemo_ae_aux_set_user_iso(a, c.iso);
        EXPECT_EQ(c.gain, a->user_gain) << c.iso;
    }
}

TEST_F(AeAux, ManualValuesWhileTheMainIsLocked)
{
    param.sched_case = 0;
    EXPECT_EQ(-1, kemo_ae_aux_set_manual_expo(a, 0));
    EXPECT_EQ(-1, kemo_ae_aux_set_manual_gain(a, 0));
    EXPECT_EQ(-1, kemo_ae_aux_set_manual_fi(a, 0));
    kemo_ae_aux_set_manual_expo(a, 8000);
    kemo_ae_aux_set_manual_gain(a, 600);
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ(8000u, a->pending.expo);
    EXPECT_EQ(600u, a->pending.gain);
    // A release of the main lock drops the manual values.
    param.sched_case = 8;
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ(0u, a->manual.expo);
    EXPECT_EQ(5000u, a->pending.expo);
}

TEST_F(AeAux, QueueLatency)
{
    ae_expo_setting_t start{33333, 10000, 256, 0, 2560000};
    ASSERT_EQ(0, kemo_ae_aux_set_first_queue(a, &start, 10));
    param.queue_newest = 2;
    kemo_ae_aux_post_end_of_frame(a, 0);  // writes 5000 into slot 2
    std::vector<uint32_t> cur;
    for (int i = 0; i < 3; i++) {
        kemo_ae_aux_post_sensor_setting_queue(a);
        cur.push_back(a->cur.expo);
    }
    EXPECT_EQ((std::vector<uint32_t>{10000, 5000, 5000}), cur);
    ae_expo_setting_t bad{33333, 0, 256, 0, 0};
    EXPECT_EQ(-1, kemo_ae_aux_set_first_queue(a, &bad, 10));
}

TEST_F(AeAux, SynchronisationState)
{
    struct Case {
        uint32_t main_sof, aux_sof;
        int32_t state, count;
    } cases[] = {{11000, 10000, 0, 0}, {9000, 10000, 0, 0}, {12000, 10000, 1, 0}, {10000, 17000, 2, 2},
                 // The second camera 2^31 us late (the clocks' difference as a word): its negation is taken wide.
                 {0, 0x80000000u, 2, 715827}};
    for (const auto &c : cases) {
        a->sync_count = 0;
        kemo_ae_aux_set_sync_state(a, c.main_sof, c.aux_sof, 1, 1);
        EXPECT_EQ(c.state, a->sync_state) << c.main_sof << " " << c.aux_sof;
        EXPECT_EQ(c.count, a->sync_count);
        EXPECT_EQ(2, a->sof_irq_count);
    }
    // Late by 7 ms with the switch on: the interval shortens once by 3 ms.
    cal->aux_sync = 1;
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ(30333u, a->pending.vts);
    EXPECT_EQ(1, a->sync_applied);
    EXPECT_EQ(0, a->sof_irq_count);
}

TEST_F(AeAux, StreamSwitchConversion)
{
    struct Case {
        uint32_t expo, gain;
        float ratio;
        uint32_t band, out_expo, out_gain;
    } cases[] = {
        {20000, 300, 0.5f, 10000, 20000, 300},  // exposure above basic_fi keeps both
        {30000, 300, 0.5f, 10000, 10000, 300},  // half 15,000 to the band below
        {10000, 300, 0.5f, 10000, 5000, 300},   // half within one band
        {10000, 600, 0.5f, 10000, 10000, 300},  // the gain can take the ratio
        {10000, 600, 0.5f, 0, 10000, 600},      // no band: unchanged
    };
    for (const auto &c : cases) {
        ae_expo_setting_t out{};
        kemo_ae_aux_calc_stream_switch_expo_gain(c.expo, c.gain, c.ratio, c.expo == 20000 ? 10000 : 33333, c.band,
                                                 256, &out);
        EXPECT_EQ(c.out_expo, out.expo) << c.expo << " " << c.gain;
        EXPECT_EQ(c.out_gain, out.gain) << c.expo << " " << c.gain;
    }
}

// Gains at the top of their word: the float product that rounds up to 2^32
// (stream switch, follow step) and a gain stretched over a shortened frame
// (synchronisation) hold at the word's top instead of wrapping to 0 or their
// low bits, as the capture sequences' gains do.
TEST_F(AeAux, GainsPastTheWordHoldAtItsTop)
{
    ae_expo_setting_t out{};
    kemo_ae_aux_calc_stream_switch_expo_gain(10000, UINT32_MAX, 1.0f, 33333, 10000, 256, &out);
    EXPECT_EQ(UINT32_MAX, out.gain);
    EXPECT_EQ(10000u, out.expo);

    // The main product 1 us x 0xFFFFFFFF is 2^32 as a float: gain 2^32 over 1 us.
    param.aux_ratio = 1.0f;
    param.last_written = {33333, 1, UINT32_MAX, 0, UINT32_MAX};
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ(1u, a->pending.expo);
    EXPECT_EQ(UINT32_MAX, a->pending.gain);

    // Late with the switch on: a user 20 ms exposure at gain 2^31 held to the
    // 3,000 us frame less four lines carries 2^31 x 20,000 / 2,960 in its gain.
    param.last_written = {6000, 10000, 256, 0, 10000 * 256};
    ae_expo_setting_t first{6000, 10000, 256, 0, 10000 * 256};
    ASSERT_EQ(0, kemo_ae_aux_set_first_queue(a, &first, 10));
    kemo_ae_aux_set_user_expo(a, 20000);
    kemo_ae_aux_set_user_gain(a, 1u << 31);
    cal->aux_sync = 1;
    kemo_ae_aux_set_sync_state(a, 10000, 17000, 1, 1);
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ(2960u, a->pending.expo);
    EXPECT_EQ(UINT32_MAX, a->pending.gain);
}

// Late with the switch on, a frame shortened to four lines leaves no room for
// the exposure: it drops to that limit, 0, and the gain keeps its value (the
// gain over a limit of 0 is not formed).
TEST_F(AeAux, SynchronisationToAFrameOfFourLinesDropsTheExposure)
{
    param.aux_ratio = 1.0f;
    param.last_written = {3040, 10000, 512, 0, 10000 * 512};
    ae_expo_setting_t first{3040, 10000, 512, 0, 10000 * 512};
    ASSERT_EQ(0, kemo_ae_aux_set_first_queue(a, &first, 10));
    cal->aux_sync = 1;
    kemo_ae_aux_set_sync_state(a, 10000, 17000, 1, 1);
    kemo_ae_aux_post_end_of_frame(a, 0);
    EXPECT_EQ(40u, a->pending.vts);
    EXPECT_EQ(0u, a->pending.expo);
    EXPECT_EQ(512u, a->pending.gain);
}

TEST_F(AeAux, RunParametersAndLightValue)
{
    param.line_expo_us[1] = 12;
    param.default_max_expo = 60000;
    param.default_max_gain = 8192;
    param.default_min_gain = 256;
    param.cur_fps = 30;
    a->cur = {33333, 10000, 256, 0, 0};
    kemo_ae_aux_post_end_of_frame(a, 0);
    kemo_ae_aux_get_run_param(a, &param);
    EXPECT_EQ(3731, param.aux_lv1024);
    EXPECT_EQ(100u, param.aux_iso);
    EXPECT_EQ(30u, param.aux_fps);
    EXPECT_EQ(36u, param.aux_min_expo);
    EXPECT_EQ(8192u, param.aux_max_gain);
    // The reported ISO past the word holds at its top (2^20 x 2^20 >> 8).
    cal->iso_base = 1u << 20;
    a->cur.gain = 1u << 20;
    kemo_ae_aux_get_run_param(a, &param);
    EXPECT_EQ(UINT32_MAX, param.aux_iso);
    cal->iso_base = 100;
    kemo_ae_aux_set_user_gain(a, 500);
    kemo_ae_aux_get_run_param(a, &param);
    EXPECT_EQ(500u, param.aux_min_gain);
    EXPECT_EQ(500u, param.aux_max_gain);
}

// The second camera's normalised exposure keeps its value past 32 bits of
// product, and past the word holds at its top.
TEST_F(AeAux, NormalisedExposureOfLongExposuresAtHighIso)
{
    param.sched_case = 11;  // no write: the current setting stays
    for (const auto &c : ae_test::kNormExpoCases) {
        SCOPED_TRACE(c.what);
        a->cur = {33333, c.expo, c.gain, 0, 0};
        param.target_lum = c.target;
        param.cur_lum = c.lum;
        kemo_ae_aux_post_end_of_frame(a, 0);
        EXPECT_EQ(c.want, a->norm_expo);
    }
}

TEST_F(AeAux, InitAndNullHandles)
{
    EXPECT_EQ(10000u, a->cur.expo);  // the calibration's default setting
    EXPECT_EQ(256u, a->cur.gain);
    EXPECT_FLOAT_EQ(0.5f, a->ratio);
    aux_handle b = a;
    EXPECT_EQ(-1, kemo_ae_aux_data_init(&b, cal.get(), &dev, frame.get(), &param));
    aux_handle c = nullptr;
    EXPECT_EQ(-1, kemo_ae_aux_data_init(&c, cal.get(), &dev, frame.get(), nullptr));
    EXPECT_EQ(-1, kemo_ae_aux_post_end_of_frame(nullptr, 0));
    EXPECT_NE(std::string::npos, core_fakes::lines().back().find("aux controller not initialized!"));
    EXPECT_EQ(0, kemo_ae_aux_exit(&a));
    EXPECT_EQ(-1, kemo_ae_aux_exit(&a));
    EXPECT_NE(std::string::npos, core_fakes::lines().back().find("aux_handle is null!"));
}
}  // namespace
