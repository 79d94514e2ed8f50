// The AE module through its operation record, direct entry points and
// services, over the real controllers and a recording sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ae_fixture.h"
#include "ae_module_world.h"
#include "algo/ae/core/kemo_ae_dual.h"
#include "algo/af/af_peer_services.h"
#include "algo/algo_services.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_tuning.h"

using ae_world::w;

namespace {

class AeModule : public ::testing::Test {
protected:
    algo_handle_t *h = nullptr;

    void SetUp() override
    {
        core_fakes::reset();
        ae_fakes::reset();
        ae_world::reset();
    }
    void TearDown() override
    {
        if (h != nullptr) {
            EXPECT_EQ(algo_ops_ae.deinit(&h), 0);
        }
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
        EXPECT_EQ(w().mutex_depth, 0);
        EXPECT_LE(w().mutex_max_depth, 1);
    }
    ae_private_t *p() { return ae_priv_of(h); }
    ae_metering_ctx_t *ctx() { return p()->handle; }
    void init(uint32_t instances = 1)
    {
        if (instances > 1) {
            w().inst[1].active = 1;
        }
        for (uint32_t k = 0; k < instances; k++) {
            ASSERT_EQ(algo_ops_ae.init(&h, k, &w().inst[k]), 0);
        }
    }
    void start(uint32_t instances = 1)
    {
        init(instances);
        // The statistics setters are the world's: the table is only handed on.
        cfg_tab_t *tab = reinterpret_cast<cfg_tab_t *>(ae_world::pt_pair());
        for (uint32_t k = 0; k < instances; k++) {
            ASSERT_EQ(algo_ops_ae.prepare(h, tab, k, CAMERA_STATE_PREVIEW, 0, 1), 0);
        }
        ASSERT_EQ(ae_stream_on_prepare(h, 0), 0);
    }
    int cmd(uint32_t id, const void *params, void *ack = nullptr)
    {
        return algo_ops_ae.process_cmd(h, id, params, ack);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(ae_exec_on_frame(h, 1000u * (uint32_t)i), 0);
            ASSERT_EQ(ae_on_fe_eof_msg(h, 1000u * (uint32_t)i + 500u), 0);
        }
    }
    bool called(const std::string &s) const
    {
        return std::find(w().calls.begin(), w().calls.end(), s) != w().calls.end();
    }
};

// ---- init ------------------------------------------------------------------------------------

TEST_F(AeModule, InitTakesItsRangesFromTheFirstExposureTable)
{
    struct {
        const char *what;
        uint32_t pairs;  // pairs of the first table before its zero (20: no zero)
        uint32_t max_expo, max_gain, min_gain;
    } cases[] = {
        {"five pairs", 5, 5000u * 5, 300u + 5, 300u + 1},
        {"no zero within twenty pairs", 20, 5000u * 20, 300u + 20, 300u + 1},
        {"empty table: the default exposure and gain", 0, 10000, 256, 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ae_world::reset();
        core_fakes::reset();
        ae_calib_t &cal = ae_world::calib_of(0);
        memset(cal.expo_tab, 0, sizeof(cal.expo_tab));
        for (uint32_t i = 0; i < c.pairs; i++) {
            cal.expo_tab[0][i] = {5000u * (i + 1), 300u + i + 1};
        }
        init();
        EXPECT_EQ(p()->run_param.default_max_expo, c.max_expo);
        EXPECT_EQ(p()->run_param.default_max_gain, c.max_gain);
        EXPECT_EQ(p()->run_param.default_min_gain, c.min_gain);
        EXPECT_EQ(ctx()->max_expo, c.max_expo);
        EXPECT_EQ(ctx()->min_gain, c.min_gain);
        EXPECT_EQ(ctx()->max_gain, c.max_gain);
        EXPECT_EQ(p()->preview_expo[0].expo, 10000u);
        EXPECT_EQ(p()->ratio_factor, 256);
        EXPECT_FLOAT_EQ(p()->run_param.aux_ratio, 0.5f);
        EXPECT_EQ(algo_ops_ae.deinit(&h), 0);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
}

TEST_F(AeModule, OtpIsoComesFromTheSensor)
{
    struct {
        const char *what;
        bool otp_info;
        uint32_t mono;
        const char *name;
        uint32_t iso;
    } cases[] = {
        {"ISO record, colour sensor: bytes 0 and 1", true, 0, "FAKE0", 0x0102},
        {"ISO record, mono sensor: bytes 2 and 3", true, 1, "FAKE0", 0x0304},
        {"named sensor: OTP bytes 5 and 6", false, 0, "IMX298_X", 5 * 256 + 6},
        {"named sensor, two-lane part", false, 0, "OV8865_2L", 5 * 256 + 6},
        {"other sensor: none", false, 0, "OV8865_4L", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ae_world::reset();
        core_fakes::reset();
        if (c.otp_info) {
            ae_world::enable_otp_info();
        }
        const uint8_t info[4] = {1, 2, 3, 4};
        memcpy(w().otp_info, info, 4);
        for (uint8_t i = 0; i < 16; i++) {
            w().otp[i] = i;
        }
        w().inst[0].mono = c.mono;
        w().sensor[0].name = c.name;
        init();
        EXPECT_EQ(ctx()->otp_iso, c.iso);
        EXPECT_EQ(algo_ops_ae.deinit(&h), 0);
    }
}

TEST_F(AeModule, FailedInitReleasesEverything)
{
    core_fakes::fail_allocs(1);
    EXPECT_EQ(algo_ops_ae.init(&h, 0, &w().inst[0]), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);

    // The second instance's frame cannot be had: the controller made for the
    // first instance goes too.
    w().inst[1].active = 1;
    ASSERT_EQ(algo_ops_ae.init(&h, 0, &w().inst[0]), 0);
    core_fakes::fail_allocs(1);
    EXPECT_EQ(algo_ops_ae.init(&h, 1, &w().inst[1]), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);

    EXPECT_EQ(algo_ops_ae.init(&h, 0, nullptr), -1);
}

TEST_F(AeModule, SecondInstanceFirstCreatesTheControllerWithItsCalibration)
{
    ae_world::calib_of(1).default_expo = 7777;
    w().inst[1].active = 1;
    ASSERT_EQ(algo_ops_ae.init(&h, 1, &w().inst[1]), 0);
    ASSERT_NE(p()->handle, nullptr);
    ASSERT_NE(p()->aux_handle, nullptr);
    EXPECT_EQ(ctx()->calib, &p()->calib[1]);
    EXPECT_EQ(ctx()->default_expo, 7777u);
    EXPECT_EQ(p()->preview_expo[1].expo, 7777u);
}

// ---- stream start and the frame step ----------------------------------------------------------

TEST_F(AeModule, StreamStartWritesTheFirstSettingToTheSensors)
{
    struct {
        const char *what;
        uint32_t preview_expo;
        int32_t ae_mode;
        uint32_t android_expo;
        const char *fi;
        const char *write;
    } cases[] = {
        {"preview exposure inside the frame", 10000, 0, 0, "set_frame_interval(0: 33333)",
         "set_expo_iso(0: 10000, 256, 1)"},
        {"longer than the frame: exposure + 4 lines", 40000, 0, 0, "set_frame_interval(0: 40040)",
         "set_expo_iso(0: 40000, 256, 1)"},
        {"Android exposure with AE mode 0", 10000, 0, 20000, "set_frame_interval(0: 33333)",
         "set_expo_iso(0: 20000, 256, 1)"},
        {"Android exposure ignored with AE mode 1", 10000, 1, 20000, "set_frame_interval(0: 33333)",
         "set_expo_iso(0: 10000, 256, 1)"},
        // The frame of an exposure at the top of the word holds there (it wrapped to 39 us).
        {"Android exposure at the top of the word", 10000, 0, UINT32_MAX, "set_frame_interval(0: 4294967295)",
         "set_expo_iso(0: 4294967295, 256, 1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ae_world::reset();
        core_fakes::reset();
        init();
        p()->preview_expo[0].expo = c.preview_expo;
        p()->ae_mode = c.ae_mode;
        p()->manual.android_expo = c.android_expo;
        ASSERT_EQ(ae_stream_on_prepare(h, 0), 0);
        EXPECT_TRUE(called(c.fi));
        EXPECT_TRUE(called(c.write));
        EXPECT_EQ(p()->run_param.basic_fi, 33333u);
        EXPECT_EQ(p()->basic_vts, 1234u);
        EXPECT_EQ(ctx()->sensor_count, 1u);
        EXPECT_EQ(algo_ops_ae.deinit(&h), 0);
    }
}

TEST_F(AeModule, FrameRateAndGainRangesFollowTheRequest)
{
    struct {
        int32_t fps[2];
        uint32_t min_fps, max_fps, min_gain, max_gain;
    } cases[] = {
        {{0, 0}, 15, 30, 256, 8192},       // calibration minimum, sensor maximum
        {{60, 60}, 30, 30, 256, 4096},     // 30 to 60: its ceiling
        {{61, 61}, 30, 30, 256, 2048},     // above 60
        {{29, 30}, 29, 30, 256, 8192},     // below 30: the default range
        {{10, 24}, 15, 24, 256, 8192},     // below the calibration minimum
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps[0] << "-" << c.fps[1]);
        ae_world::reset();
        core_fakes::reset();
        ae_world::calib_of(0).max_gain_fps60 = 2048;
        ae_world::calib_of(0).max_gain_fps30 = 4096;
        start();
        ASSERT_EQ(cmd(AE_CMD_FPS_RANGE, c.fps), 0);
        frames(1);
        EXPECT_EQ(ctx()->min_fps, c.min_fps);
        EXPECT_EQ(ctx()->max_fps, c.max_fps);
        EXPECT_EQ(ctx()->min_gain, c.min_gain);
        EXPECT_EQ(ctx()->max_gain, c.max_gain);
        EXPECT_EQ(p()->fps_dirty, 0);
        EXPECT_EQ(algo_ops_ae.deinit(&h), 0);
    }
}

TEST_F(AeModule, ExposureRangeLeavesRoomForTheFrameAndNeverWraps)
{
    start();
    int32_t fps[2] = {20, 30};
    ASSERT_EQ(cmd(AE_CMD_FPS_RANGE, fps), 0);
    frames(1);
    EXPECT_EQ(ctx()->max_expo, 1000000u / 20 - 11u * 10u);
    EXPECT_EQ(ctx()->min_expo, 3u * 10u);

    // A frame whose margin leaves less than the shortest exposure: the range
    // goes to the controller as it is, which refuses it and keeps the last.
    p()->run_param.line_expo_us[0] = 4000;
    frames(1);
    EXPECT_EQ(ctx()->max_expo, 1000000u / 20 - 11u * 10u);
    EXPECT_EQ(ctx()->min_expo, 3u * 10u);
    EXPECT_GT(core_fakes::count_lines("min expo greater than max expo!"), 0);

    // Lines so long that 11 of them exceed the frame: the range shrinks to
    // its shortest exposure instead of wrapping round to 4 billion.
    p()->run_param.line_expo_us[0] = 5000;
    frames(1);
    EXPECT_EQ(ctx()->max_expo, 15000u);
    EXPECT_EQ(ctx()->min_expo, 15000u);
}

TEST_F(AeModule, FrameRateWaitsForTheSensorsFrameInterval)
{
    w().min_frame_interval = 0;  // the sensor cannot tell
    start();
    frames(1);
    // The request is taken and dropped: no range without the interval.
    EXPECT_EQ(p()->fps_dirty, 0);
    EXPECT_EQ(ctx()->max_fps, 0u);
    w().min_frame_interval = 33333;
    ASSERT_EQ(ae_stream_on_prepare(h, 0), 0);
    frames(1);
    EXPECT_EQ(p()->fps_dirty, 0);
    EXPECT_EQ(ctx()->max_fps, 30u);
}

TEST_F(AeModule, ManualValuesPinTheRanges)
{
    start();
    ae_expo_setting_cmd_t e = {0, 12000, 0};
    ae_expo_setting_cmd_t iso = {0, 101, 0};
    ASSERT_EQ(cmd(AE_CMD_SET_EXPO, &e), 0);
    ASSERT_EQ(cmd(AE_CMD_SET_ISO, &iso), 0);
    frames(1);
    EXPECT_EQ(ctx()->min_expo, 12000u);
    EXPECT_EQ(ctx()->max_expo, 12000u);
    EXPECT_EQ(ctx()->min_gain, 259u);  // ceil(101 x 256 / 100)
    EXPECT_EQ(ctx()->max_gain, 259u);

    // A gain past 32 bits holds at the top of the word, as the controller's
    // own ISO conversions do: a larger ISO never gives a smaller gain (it took
    // the upper gain limit, far below the gain of an ISO just under it).
    const struct {
        uint32_t iso;
        uint32_t gain;
    } tops[] = {{1677721599u, 0xfffffffeu}, {1677721600u, 0xffffffffu}, {0xffffffffu, 0xffffffffu}};
    for (const auto &t : tops) {
        iso.main_value = t.iso;
        ASSERT_EQ(cmd(AE_CMD_SET_ISO, &iso), 0);
        frames(1);
        EXPECT_EQ(ctx()->min_gain, t.gain) << t.iso;
        EXPECT_EQ(ctx()->max_gain, t.gain) << t.iso;
    }

    ASSERT_EQ(ae_on_stop_stream(h), 0);
    EXPECT_EQ(p()->manual.expo, 0u);
    EXPECT_EQ(p()->manual.iso, 0u);
}

TEST_F(AeModule, WithoutStatisticsTheControllerDoesNotRun)
{
    start();
    w().has_stats = false;
    frames(1);
    EXPECT_EQ(ctx()->started, 0);
    EXPECT_EQ(p()->first_frame, 1);
    w().has_stats = true;
    frames(1);
    EXPECT_EQ(p()->first_frame, 0);
    EXPECT_TRUE(called("thld(160, 3520)"));
    EXPECT_TRUE(called("roi"));
}

// ---- faces ------------------------------------------------------------------------------------

TEST_F(AeModule, FacesOutsideTheStatisticsAreaAreDropped)
{
    init();
    algo_pt_t *pt = ae_world::pt_pair();
    ASSERT_EQ(algo_ops_ae.prepare(h, reinterpret_cast<cfg_tab_t *>(pt), 0, CAMERA_STATE_PREVIEW, 0, 1), 0);
    fd_pos_t &fd = pt[0].tbl_fd.facePosFE;
    const uint32_t rects[][4] = {
        {1820, 0, 100, 100},   // right edge on the area's edge: kept
        {1821, 0, 100, 100},   // one pixel more: dropped
        {0, 980, 50, 100},     // bottom edge on the area's edge: kept
        {0, 0, 0, 10},         // no width
        {0xfffffff0u, 0, 100, 100},  // wraps past the area: dropped
    };
    fd.count = 5;
    for (uint32_t i = 0; i < 5; i++)
        memcpy(&fd.posArray[4 * i], rects[i], 16);
    ASSERT_EQ(algo_ops_ae.schedule(h, pt, nullptr, 0, 0, 0, 0), 0);
    ASSERT_EQ(p()->face_pending.count, 2);
    EXPECT_EQ(p()->face_pending.face[0].x, 1820);
    EXPECT_EQ(p()->face_pending.face[1].y, 980);

    // More faces than the list holds: cut at 17, nothing read past the record.
    fd.count = 255;
    for (uint32_t i = 0; i < FD_POS_WORDS / 4; i++) {
        const uint32_t r[4] = {10 * i, 10, 5, 5};
        memcpy(&fd.posArray[4 * i], r, 16);
    }
    ASSERT_EQ(algo_ops_ae.schedule(h, pt, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(p()->face_pending.count, AE_MAX_FACES);
}

// ---- commands ---------------------------------------------------------------------------------

TEST_F(AeModule, LockBitsLockTheControllerWhileAnyIsSet)
{
    start();
    uint8_t on = 1, off = 0;
    ASSERT_EQ(cmd(AE_CMD_LOCK, &on), 0);
    EXPECT_EQ(p()->lock_mask, AE_LOCK_USER);
    EXPECT_EQ(ctx()->lock, 1u);
    ASSERT_EQ(cmd(AE_CMD_PANORAMA_LOCK, &on), 0);
    ASSERT_EQ(ae_set_lock(h, 1), 0);
    EXPECT_EQ(p()->lock_mask, AE_LOCK_USER | AE_LOCK_PANORAMA | AE_LOCK_SERVICE);
    ASSERT_EQ(cmd(AE_CMD_LOCK, &off), 0);
    ASSERT_EQ(cmd(AE_CMD_PANORAMA_LOCK, &off), 0);
    EXPECT_EQ(ctx()->lock, 1u);
    ASSERT_EQ(ae_set_lock(h, 0), 0);
    EXPECT_EQ(p()->lock_mask, 0);
    EXPECT_EQ(ctx()->lock, 0u);
}

// Without the sensor's active size the region's corners reach the controller
// as the application processor sent them: a region from -1 to the top of the
// word is wider than a signed word, so its width holds there and the window
// covers the whole grid (the width wrapped negative and gave a window of
// five cells at the left edge).
// A region wider than the grid gives a window reaching past it, as the
// window rule has it (a centre past the half: 15 - width to 15; at most the
// half: 0 to width); the weights count it as the whole grid.
TEST_F(AeModule, MeterRegionWiderThanAWordSpansPastTheGrid)
{
    w().active_w = w().active_h = 0;
    start();
    int32_t region[5] = {-1, -1, INT32_MAX, INT32_MAX, 0};
    ASSERT_EQ(cmd(AE_CMD_METER_REGION, region), 0);
    frames(1);
    EXPECT_EQ(p()->meter_region_dirty, 0);
    EXPECT_LT(ctx()->win_first_col, 0);
    EXPECT_EQ(ctx()->win_last_col, 15);
    EXPECT_EQ(ctx()->win_first_row, 0);
    EXPECT_GT(ctx()->win_last_row, 15);
}

TEST_F(AeModule, CommandsStoreWhatTheyCarry)
{
    start();
    // Band type: only 2 selects 60 Hz.
    for (uint8_t b : {1, 2, 3}) {
        ASSERT_EQ(cmd(AE_CMD_BANDING, &b), 0);
        EXPECT_EQ(ctx()->band_type, b == 2 ? 1 : 0) << (int)b;
    }
    // The same region or range again marks nothing dirty.
    int32_t region[5] = {10, 20, 30, 40, 0};
    ASSERT_EQ(cmd(AE_CMD_METER_REGION, region), 0);
    EXPECT_EQ(p()->meter_region_dirty, 1);
    p()->meter_region_dirty = 0;
    ASSERT_EQ(cmd(AE_CMD_METER_REGION, region), 0);
    EXPECT_EQ(p()->meter_region_dirty, 0);
    int32_t fps[2] = {15, 30};
    ASSERT_EQ(cmd(AE_CMD_FPS_RANGE, fps), 0);
    p()->fps_dirty = 0;
    ASSERT_EQ(cmd(AE_CMD_FPS_RANGE, fps), 0);
    EXPECT_EQ(p()->fps_dirty, 0);
    // Manual exposure: target 3 changes nothing, 2 sets both cameras.
    ae_expo_setting_cmd_t set = {3, 1000, 2000};
    ASSERT_EQ(cmd(AE_CMD_SET_EXPO, &set), 0);
    EXPECT_EQ(p()->manual.expo, 0u);
    EXPECT_EQ(p()->manual.second_expo, 0u);
    set.target = 2;
    ASSERT_EQ(cmd(AE_CMD_SET_EXPO, &set), 0);
    EXPECT_EQ(p()->manual.expo, 1000u);
    EXPECT_EQ(p()->manual.second_expo, 2000u);
    // Android ISO for target 1 changes nothing; a non-zero AE mode clears it.
    ae_expo_setting_cmd_t android = {1, 400, 0};
    ASSERT_EQ(cmd(AE_CMD_ANDROID_ISO, &android), 0);
    EXPECT_EQ(p()->manual.android_iso, 0u);
    android.target = 0;
    ASSERT_EQ(cmd(AE_CMD_ANDROID_ISO, &android), 0);
    EXPECT_EQ(p()->manual.android_iso, 400u);
    uint8_t mode = 1;
    ASSERT_EQ(cmd(AE_CMD_MODE, &mode), 0);
    EXPECT_EQ(p()->manual.android_iso, 0u);
    // Unknown ids answer 0; a null parameter record is refused for every id.
    EXPECT_EQ(cmd(5, &mode), 0);
    EXPECT_EQ(cmd(AE_CMD_STOP_CAPTURE, nullptr), -1);
    EXPECT_EQ(cmd(AE_CMD_RESUME_3A, nullptr), -1);
}

TEST_F(AeModule, BracketPlaysItsFramesAtFrontEndEndOfFrame)
{
    start();
    frames(3);
    ae_capture_record_t rec{};
    rec.params_flow = 0;
    rec.mode = AE_CAPTURE_BRACKET;
    rec.arg0 = 3;
    rec.words[0] = -2000;
    rec.words[1] = 0;
    rec.words[2] = 2000;
    ae_capture_ack_t ack{};
    ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, &rec, &ack), 0);
    EXPECT_EQ(p()->lock_mask, AE_LOCK_CAPTURE);
    const ae_capture_expo_data_t &seq = p()->out_expo_data[0];
    ASSERT_GE(seq.seq_size, 3);
    // Exposure x gain of the three frames as 64 : 256 : 1,024.
    double e0 = (double)seq.expo[0] * seq.gain[0];
    double e1 = (double)seq.expo[1] * seq.gain[1];
    double e2 = (double)seq.expo[2] * seq.gain[2];
    EXPECT_NEAR(e1 / e0, 4.0, 0.2);
    EXPECT_NEAR(e2 / e1, 4.0, 0.2);
    EXPECT_EQ(ack.main_expo, seq.capture_expo);
    EXPECT_EQ(ack.main_gain, seq.capture_gain);
    for (int32_t i = 0; i < seq.seq_size; i++) {
        ASSERT_EQ(ae_on_fe_eof_msg(h, 100000u + 1000u * (uint32_t)i), 0);
        EXPECT_EQ(ctx()->manual.expo, seq.expo[i]) << i;
        EXPECT_EQ(ctx()->manual.gain, seq.gain[i]) << i;
        EXPECT_EQ(p()->capture_idx[0], i + 1);
    }
    // The frame step stops after the luma while the sequence runs.
    ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, &rec), 0);
    EXPECT_EQ(p()->out_expo_data[0].seq_size, 0);
    EXPECT_EQ(p()->lock_mask, 0);
    EXPECT_EQ(ctx()->lock, 0u);
}

// A one-camera bracket whose count is 0 or less has an empty list, as a
// two-camera bracket's does: the closing frame at the base alone (a negative
// count refused the whole record: no lock, a zeroed acknowledge).
TEST_F(AeModule, OneCameraCountsBelowZeroAreEmptyLists)
{
    start();
    frames(3);
    for (int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        ae_capture_record_t rec{};
        rec.mode = AE_CAPTURE_BRACKET;
        rec.arg0 = count;
        ae_capture_ack_t ack{};
        ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, &rec, &ack), 0);
        EXPECT_EQ(p()->lock_mask, AE_LOCK_CAPTURE);
        const ae_capture_expo_data_t &seq = p()->out_expo_data[0];
        ASSERT_EQ(seq.seq_size, 1);
        EXPECT_EQ(seq.expo[0], p()->run_param.cur_expo);
        EXPECT_EQ(seq.gain[0], p()->run_param.cur_gain);
        EXPECT_EQ(ack.main_expo, seq.capture_expo);
        ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, &rec), 0);
    }
    // The manual capture's and the capture AE's frame counts likewise: a
    // negative count is no frame (the manual capture closes at the base), as 0 is.
    ae_capture_record_t manual{};
    manual.mode = AE_CAPTURE_MANUAL_MODE;
    manual.arg1 = -1;
    ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, &manual), 0);
    EXPECT_EQ(p()->lock_mask, AE_LOCK_CAPTURE);
    ASSERT_EQ(p()->out_expo_data[0].seq_size, 1);
    EXPECT_EQ(p()->out_expo_data[0].expo[0], p()->run_param.cur_expo);
    ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, &manual), 0);
    ae_capture_ack_t acks[2];
    for (int32_t count : {0, -1}) {
        std::vector<int32_t> rec(AE_CAPTURE_RECORD_WORDS, 0);
        rec[1] = count;
        memset(&acks[count == 0 ? 0 : 1], 0x5a, sizeof(ae_capture_ack_t));
        ASSERT_EQ(cmd(AE_CMD_CAPTURE_AE, rec.data(), &acks[count == 0 ? 0 : 1]), 0);
        EXPECT_EQ(p()->lock_mask, AE_LOCK_CAPTURE) << count;
        ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, rec.data()), 0);
    }
    EXPECT_EQ(acks[0].main_expo, acks[1].main_expo);
    EXPECT_EQ(acks[0].main_gain, acks[1].main_gain);
}

// Flow 2 brackets each camera on its own list: the longest frame interval of
// either camera over the whole sequence paces every frame of both.
TEST_F(AeModule, TwoCameraBracketTakesOneFrameIntervalForTheWholeSequence)
{
    start(2);
    frames(3);
    std::vector<int32_t> rec(AE_CAPTURE_RECORD_WORDS, 0);
    rec[0] = 2;  // both cameras, a list each
    rec[1] = AE_CAPTURE_BRACKET;
    rec[2] = 3;
    rec[3] = 3;
    const int32_t ev[6] = {-2000, 0, 3000, 0, 3000, -2000};
    std::copy(ev, ev + 6, rec.begin() + 4);
    ae_capture_ack_t ack{};
    ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, rec.data(), &ack), 0);
    const ae_capture_expo_data_t &a = p()->out_expo_data[0];
    const ae_capture_expo_data_t &b = p()->out_expo_data[1];
    ASSERT_GE(a.seq_size, 3);
    uint32_t longest = 0;
    for (int32_t i = 0; i < a.seq_size; i++)
        longest = std::max({longest, a.vts[i], b.vts[i]});
    ASSERT_GT(longest, 0u);
    for (int32_t i = 0; i < a.seq_size; i++) {
        EXPECT_EQ(a.vts[i], longest) << i;
        EXPECT_EQ(b.vts[i], longest) << i;
    }
}

// EV values near +9 EV from the application processor: e0 x ratio passes 32
// bits, and the sequences of every flow still hold exposures within range.
TEST_F(AeModule, TwoCameraBracketFarAboveTheBase)
{
    start(2);
    frames(3);
    for (int32_t flow = 0; flow <= 2; flow++) {
        SCOPED_TRACE(flow);
        p()->run_param.cur_expo = 33333;
        p()->run_param.aux_expo = 20000;
        std::vector<int32_t> rec(AE_CAPTURE_RECORD_WORDS, 0);
        rec[0] = flow;
        rec[1] = AE_CAPTURE_BRACKET;
        rec[2] = 1;
        rec[3] = 1;
        rec[4] = flow == 1 ? 9712 : 8975;
        rec[5] = 9712;
        ae_capture_ack_t ack{};
        ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, rec.data(), &ack), 0);
        for (uint32_t k = 0; k < ALGO_INST_NUM; k++) {
            const ae_capture_expo_data_t &seq = p()->out_expo_data[k];
            ASSERT_EQ(seq.seq_size, 2) << k;
            EXPECT_GT(seq.expo[0], 1000000u) << k;
            EXPECT_LE(seq.expo[0], UINT32_MAX / p()->run_param.band_step * p()->run_param.band_step) << k;
        }
        EXPECT_EQ(ack.main_expo, p()->out_expo_data[0].capture_expo);
        ASSERT_NO_FATAL_FAILURE(frames(2));
        ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, rec.data()), 0);
    }
}

// A two-camera bracket whose count is 0 or less is the closing frame at the
// camera's base alone; the other camera's list is bracketed as it asks.
TEST_F(AeModule, TwoCameraBracketWithAnEmptyListClosesAtTheBase)
{
    start(2);
    frames(3);
    struct {
        int32_t flow, count0, count1;
    } cases[] = {{0, 0, 3}, {1, 2, -1}, {2, 2, 0}, {2, 0, 2}, {2, -5, -5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.flow << ": " << c.count0 << ", " << c.count1);
        const uint32_t base[2][2] = {{p()->run_param.cur_expo, p()->run_param.cur_gain},
                                     {p()->run_param.aux_expo, p()->run_param.aux_gain}};
        std::vector<int32_t> rec(AE_CAPTURE_RECORD_WORDS, 0);
        rec[0] = c.flow;
        rec[1] = AE_CAPTURE_BRACKET;
        rec[2] = c.count0;
        rec[3] = c.count1;
        for (uint32_t i = 4; i < 8; i++)
            rec[i] = 1000;
        ae_capture_ack_t ack{};
        ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, rec.data(), &ack), 0);
        EXPECT_EQ(p()->lock_mask, AE_LOCK_CAPTURE);
        for (uint32_t k = 0; k < ALGO_INST_NUM; k++) {
            // Flows 0 and 1 bracket one camera and copy it to the other.
            const uint32_t cam = c.flow == 2 ? k : (uint32_t)c.flow;
            const int32_t n = cam == 0 ? c.count0 : c.count1;
            const ae_capture_expo_data_t &seq = p()->out_expo_data[k];
            ASSERT_EQ(seq.seq_size, n > 0 ? n + 1 : 1) << k;
            EXPECT_EQ(seq.expo[seq.seq_size - 1], base[cam][0]) << k;
            EXPECT_EQ(seq.gain[seq.seq_size - 1], base[cam][1]) << k;
        }
        EXPECT_EQ(ack.main_expo, p()->out_expo_data[0].capture_expo);
        EXPECT_EQ(ack.second_expo, p()->out_expo_data[1].capture_expo);
        EXPECT_EQ(ack.second_gain, p()->out_expo_data[1].capture_gain);
        EXPECT_NE(ack.main_expo, 0u);
        ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, rec.data()), 0);
    }
}

// Flow 2 reads camera 1's EV list right after camera 0's: camera 1 gets the
// sequence its list gives when it is bracketed alone (flow 1).
TEST_F(AeModule, TwoCameraBracketReadsTheSecondListAfterTheFirst)
{
    start(2);
    frames(3);
    const int32_t cam1_ev[3] = {1000, 2000, -1000};
    struct {
        int32_t count0, count1;
    } cases[] = {{2, 3}, {3, 2}, {3, 3}, {1, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count0 << ", " << c.count1);
        auto set_bases = [&] {
            p()->run_param.cur_expo = 20000;
            p()->run_param.cur_gain = 512;
            p()->run_param.aux_expo = 15000;
            p()->run_param.aux_gain = 400;
        };
        set_bases();
        std::vector<int32_t> one(AE_CAPTURE_RECORD_WORDS, 0);
        one[0] = 1;
        one[1] = AE_CAPTURE_BRACKET;
        one[3] = c.count1;
        std::copy(cam1_ev, cam1_ev + c.count1, one.begin() + 4);
        ae_capture_ack_t ack{};
        ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, one.data(), &ack), 0);
        const ae_capture_expo_data_t ref = p()->out_expo_data[1];
        ASSERT_EQ(ref.seq_size, c.count1 + 1);
        ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, one.data()), 0);

        // Camera 0's list (-3 EV each) from word 4, camera 1's right after it.
        set_bases();
        std::vector<int32_t> both(AE_CAPTURE_RECORD_WORDS, 0);
        both[0] = 2;
        both[1] = AE_CAPTURE_BRACKET;
        both[2] = c.count0;
        both[3] = c.count1;
        std::fill(both.begin() + 4, both.begin() + 4 + c.count0, -3000);
        std::copy(cam1_ev, cam1_ev + c.count1, both.begin() + 4 + c.count0);
        ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, both.data(), &ack), 0);
        const ae_capture_expo_data_t &got = p()->out_expo_data[1];
        ASSERT_EQ(got.seq_size, ref.seq_size);
        for (int32_t i = 0; i < ref.seq_size; i++) {
            EXPECT_EQ(got.expo[i], ref.expo[i]) << "frame " << i;
            EXPECT_EQ(got.gain[i], ref.gain[i]) << "frame " << i;
        }
        ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, both.data()), 0);
    }
}

// A manual capture takes as many frames as the controller's manual arrays
// hold (40), not only the twenty exposure words the record names.
TEST_F(AeModule, ManualCaptureTakesWhatTheControllerHolds)
{
    start();
    frames(2);
    std::vector<int32_t> rec(AE_CAPTURE_RECORD_WORDS, 0);
    rec[1] = AE_CAPTURE_MANUAL_MODE;
    rec[3] = 30;
    for (uint32_t i = 0; i < 30; i++)
        rec[5 + i] = 10000 + 1000 * (int32_t)i;
    ae_capture_ack_t ack{};
    ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, rec.data(), &ack), 0);
    EXPECT_EQ(p()->lock_mask, AE_LOCK_CAPTURE);
    EXPECT_GE(p()->out_expo_data[0].seq_size, 31);
    EXPECT_EQ(ack.main_expo, 10000u);
}

TEST_F(AeModule, CaptureRecordsBeyondTheirArraysAreRefused)
{
    start(2);
    struct {
        const char *what;
        uint32_t id;
        int32_t mode, flow, arg0, arg1;
    } cases[] = {
        {"one-camera flash bracket of four EV values", AE_CMD_START_CAPTURE, AE_CAPTURE_FLASH_BRACKET, 0, 4, 0},
        {"manual capture of 41 frames", AE_CMD_START_CAPTURE, AE_CAPTURE_MANUAL_MODE, 0, 0, 41},
        {"two-camera bracket of 41", AE_CMD_START_CAPTURE, AE_CAPTURE_BRACKET, 0, 41, 0},
        {"two-camera bracket of 41 for the second camera", AE_CMD_START_CAPTURE, AE_CAPTURE_BRACKET, 2, 3, 41},
        {"capture AE of 41 frames", AE_CMD_CAPTURE_AE, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> rec(AE_CAPTURE_RECORD_WORDS, 0);
        rec[0] = c.flow;
        rec[1] = c.mode;
        rec[2] = c.arg0;
        rec[3] = c.arg1;
        if (c.id == AE_CMD_CAPTURE_AE) {
            rec[1] = 41;  // the count of the capture-AE record
        }
        ae_capture_ack_t ack;
        memset(&ack, 0x5a, sizeof(ack));
        ASSERT_EQ(cmd(c.id, rec.data(), &ack), 0);
        EXPECT_EQ(ack.main_expo, 0u);
        EXPECT_EQ(ack.main_gain, 0u);
        EXPECT_EQ(ack.second_expo, 0u);
        EXPECT_EQ(p()->lock_mask, 0);
        EXPECT_EQ(p()->out_expo_data[0].seq_size, 0);
        EXPECT_EQ(ctx()->lock, 0u);
    }
}

TEST_F(AeModule, OutsideValuesAndGarbageStatisticsStayDefined)
{
    start(2);
    // Statistics of any content: every word of both records set.
    for (uint32_t k = 0; k < ALGO_INST_NUM; k++) {
        uint32_t *words = reinterpret_cast<uint32_t *>(&w().rec[k]);
        for (uint32_t i = 0; i < sizeof(stat3a_parsed_t) / 4; i++)
            words[i] = 0x9e3779b9u * (i + 1) ^ (k << 31);
    }
    int32_t crop[4] = {0, 0, 100000, 100000};
    ASSERT_EQ(cmd(AE_CMD_CROP_REGION, crop), 0);
    int32_t yuv[6] = {-1, 7, 0x7fffffff, -5, 0x7fffffff, 1};
    ASSERT_EQ(cmd(AE_CMD_YUV_INFO, yuv), 0);
    ASSERT_NO_FATAL_FAILURE(frames(6));
    // EV offsets far beyond a Q8 word.
    ae_capture_record_t rec{};
    rec.mode = AE_CAPTURE_FLASH_BRACKET;
    rec.arg0 = 3;
    rec.words[0] = 2000000000;
    rec.words[1] = -2000000000;
    rec.words[2] = 40000;
    ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, &rec), 0);
    ASSERT_NO_FATAL_FAILURE(frames(2));
}

TEST_F(AeModule, ResumeAfterAFlashCaptureReleasesTheUserLock)
{
    start();
    frames(2);
    uint8_t on = 1;
    ASSERT_EQ(cmd(AE_CMD_LOCK, &on), 0);
    ASSERT_EQ(ae_set_flash_cap_params(h, 512, 20000, 512, 10000, 256), 0);
    ae_capture_record_t rec{};
    rec.mode = AE_CAPTURE_NORMAL;
    rec.arg0 = 1;  // flash
    ae_capture_ack_t ack{};
    ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, &rec, &ack), 0);
    EXPECT_EQ(p()->flash_capture, 1);
    EXPECT_EQ(p()->preview_expo[0].expo, 20000u);
    EXPECT_GT(p()->out_expo_data[0].seq_size, 0);
    ASSERT_EQ(cmd(AE_CMD_RESUME_3A, &rec), 0);
    EXPECT_EQ(p()->lock_mask, 0);
    EXPECT_EQ(ctx()->lock, 0u);
    // The flash capture's sequence is kept until the stop.
    EXPECT_GT(p()->out_expo_data[0].seq_size, 0);
    ASSERT_EQ(cmd(AE_CMD_STOP_CAPTURE, &rec), 0);
    EXPECT_EQ(p()->flash_capture, 0);

    // Mode 0 without flash computes nothing: the values left by the stop.
    rec.arg0 = 0;
    memset(&ack, 0x5a, sizeof(ack));
    ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, &rec, &ack), 0);
    EXPECT_EQ(p()->plain_capture, 1);
    EXPECT_EQ(p()->out_expo_data[0].seq_size, 0);
    EXPECT_EQ(ack.params_flow, 0);
    EXPECT_EQ(ack.main_expo, 0u);
    EXPECT_EQ(ack.main_gain, 0u);
}

TEST_F(AeModule, FixedExposureCaptureDelaysTheGainOnSensorsThatNeedIt)
{
    ae_world::calib_of(0).sync_gain = 0;
    start();
    ae_capture_record_t rec{};
    rec.mode = AE_CAPTURE_FIXED;
    rec.arg0 = 30000;
    rec.arg1 = 1024;
    ae_capture_ack_t ack{};
    ASSERT_EQ(cmd(AE_CMD_START_CAPTURE, &rec, &ack), 0);
    const ae_capture_expo_data_t &s = p()->out_expo_data[0];
    ASSERT_EQ(s.seq_size, 2);
    EXPECT_EQ(s.expo[0], 30000u);
    EXPECT_EQ(s.gain[0], p()->run_param.cur_gain);
    EXPECT_EQ(s.gain[1], 1024u);
    EXPECT_EQ(ack.main_expo, 30000u);
    EXPECT_EQ(ack.main_gain, 1024u);
}

// The update copies the section whatever its values: the controllers guard
// each divisor where they use it, so frames go on with the new block.
TEST_F(AeModule, TuningUpdateCopiesTheSectionAndTheFramesGoOn)
{
    start();
    frames(2);
    std::vector<uint8_t> block(w().chromatix[0]);
    struct {
        const char *what;
        void (*spoil)(ae_calib_t &);
    } cases[] = {
        {"base ISO", [](ae_calib_t &c) { c.iso_base = 0; }},
        {"F-number", [](ae_calib_t &c) { c.fnumber = 0; }},
        {"golden ISO", [](ae_calib_t &c) { c.golden_otp_iso = 0; }},
        {"OTP scale", [](ae_calib_t &c) { c.otp_scale = 0; }},
        {"minimum frame rate", [](ae_calib_t &c) { c.min_fps = 0; }},
        {"lower gain limit", [](ae_calib_t &c) { c.cap_gain_lo = 0; }},
        {"curve d = c", [](ae_calib_t &c) { c.scene_level[2].d = c.scene_level[2].c; }},
        {"curve d below 164", [](ae_calib_t &c) { c.scene_level[5].h = 163; }},
        {"curve d at the bottom of the word", [](ae_calib_t &c) { c.scene_level[1].d = INT32_MIN; }},
    };
    uint32_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> next(block);
        ae_calib_t &cal = *reinterpret_cast<ae_calib_t *>(next.data() + ALGO_TUNING_AE);
        cal.default_expo = 4000 + n++;
        c.spoil(cal);
        ASSERT_EQ(algo_ops_ae.update_calibration(h, 0, next.data()), 0);
        EXPECT_EQ(memcmp(&p()->calib[0], &cal, sizeof cal), 0);
        EXPECT_EQ(ctx()->calib, &p()->calib[0]);  // the controller reads the new copy in place
        ASSERT_NO_FATAL_FAILURE(frames(2));
        int32_t fps[2] = {15, 30};
        ASSERT_EQ(cmd(AE_CMD_FPS_RANGE, fps), 0);
        ASSERT_NO_FATAL_FAILURE(frames(1));
    }
}

// ---- publication and services -----------------------------------------------------------------

TEST_F(AeModule, MetadataCarriesTheAeSectionAndTheExif)
{
    start();
    frames(3);
    uint8_t on = 1;
    ASSERT_EQ(cmd(AE_CMD_LOCK, &on), 0);
    std::vector<uint32_t> md(ALGO_MD_BYTES / 4, 0xdeadbeef);
    ASSERT_EQ(algo_ops_ae.update_md(h, nullptr, md.data()), 0);
    auto at = [&](uint32_t off) { return md[off / 4]; };
    EXPECT_EQ(at(99692), (uint32_t)AE_LOCK_USER);
    EXPECT_EQ(at(ALGO_MD_AE_EXPO), ctx()->cur.expo);
    EXPECT_EQ(at(ALGO_MD_AE_GAIN), ctx()->cur.gain);
    EXPECT_EQ(at(99856), 33333u);
    EXPECT_EQ(at(99860), 1234u);
    EXPECT_EQ(at(99864), 7u);
    EXPECT_EQ(at(99868), 1080u);
    EXPECT_EQ(at(99872), 1920u);
    // No second camera: its words stay as they were.
    EXPECT_EQ(at(99684), 0xdeadbeefu);
    EXPECT_EQ(at(99852), 0xdeadbeefu);
    uint8_t exif[AE_EXIF_BYTES] = {};
    ASSERT_EQ(kemo_ae_collect_exif(p()->handle, exif), 0);
    EXPECT_EQ(memcmp(reinterpret_cast<uint8_t *>(md.data()) + ALGO_MD_AE_EXIF, exif, sizeof exif), 0);
}

TEST_F(AeModule, SharedTableGetsTheNextSettingAndTheSecondTableACopy)
{
    start(2);
    frames(3);
    algo_pt_t *pt = ae_world::pt_pair();
    ASSERT_EQ(ae_update_pt(h, pt), 0);
    uint32_t next[2];
    ASSERT_EQ(kemo_ae_get_next_expo_data(p()->handle, next), 0);
    EXPECT_EQ(pt[0].tbl_ae[ALGO_PT_AE_EXPO_US], next[0]);
    EXPECT_EQ(pt[0].tbl_ae[ALGO_PT_AE_GAIN], next[1]);
    EXPECT_EQ(pt[0].tbl_ae[ALGO_PT_AE_MAX_GAIN], ctx()->max_gain);
    EXPECT_EQ(pt[0].tbl_ae[ALGO_PT_AE_TARGET], p()->run_param.target_lum);
    EXPECT_EQ(memcmp(pt[1].tbl_ae, pt[0].tbl_ae, 4 * ALGO_PT_AE_MD_WORDS), 0);
    EXPECT_EQ(ae_update_pt(nullptr, pt), -1);
}

TEST_F(AeModule, SecondCameraRatioWaitsFiveFramesAndStaysInRange)
{
    start(2);
    int32_t yuv[6] = {10000, 10000, 256, 256, 100, 50};  // the second camera darker: ratio 2.0
    ASSERT_EQ(cmd(AE_CMD_YUV_INFO, yuv), 0);
    ASSERT_NO_FATAL_FAILURE(frames(4));
    EXPECT_FLOAT_EQ(p()->run_param.aux_ratio, 0.5f);
    ASSERT_NO_FATAL_FAILURE(frames(1));
    EXPECT_FLOAT_EQ(p()->run_param.aux_ratio, 1.0f);  // 2.0 is out of range
    int32_t yuv2[6] = {10000, 5000, 256, 256, 100, 50};  // 0.5 x 2.0
    ASSERT_EQ(cmd(AE_CMD_YUV_INFO, yuv2), 0);
    ASSERT_NO_FATAL_FAILURE(frames(1));
    EXPECT_FLOAT_EQ(p()->run_param.aux_ratio, 1.0f);
    int32_t yuv3[6] = {10000, 2500, 256, 256, 100, 50};  // 0.25 x 2.0
    ASSERT_EQ(cmd(AE_CMD_YUV_INFO, yuv3), 0);
    ASSERT_NO_FATAL_FAILURE(frames(1));
    EXPECT_FLOAT_EQ(p()->run_param.aux_ratio, 0.5f);
    // The main product wrapping to 0 in 32 bits: the ratio's division gives
    // +inf, out of range, so 1.0 (not the old ratio).
    int32_t yuv4[6] = {65536, 2500, 65536, 256, 100, 50};
    ASSERT_EQ(cmd(AE_CMD_YUV_INFO, yuv4), 0);
    ASSERT_NO_FATAL_FAILURE(frames(1));
    EXPECT_FLOAT_EQ(p()->run_param.aux_ratio, 1.0f);
    ASSERT_EQ(cmd(AE_CMD_YUV_INFO, yuv3), 0);
    ASSERT_NO_FATAL_FAILURE(frames(1));
    ASSERT_FLOAT_EQ(p()->run_param.aux_ratio, 0.5f);
    // Lumas at the ends of their word are far apart, not close: the gap
    // does not wrap, and the negative ratio they give is out of range.
    int32_t yuv5[6] = {10000, 2500, 256, 256, INT32_MAX, -1};
    ASSERT_EQ(cmd(AE_CMD_YUV_INFO, yuv5), 0);
    ASSERT_NO_FATAL_FAILURE(frames(1));
    EXPECT_FLOAT_EQ(p()->run_param.aux_ratio, 1.0f);
    EXPECT_EQ(p()->run_param.aux_stable, 0u);
    EXPECT_TRUE(called("set_frame_interval(1: 33333)"));
}

// Without the second camera's statistics only its frame waits: the ratio,
// the manual settings and the auxiliary controller's frame go on.
TEST_F(AeModule, SecondCameraRunsWithoutItsStatisticsRecord)
{
    start(2);
    // ratio = (5000 x 256) / (10000 x 256) x (100 / 80) = 0.625
    int32_t yuv[6] = {10000, 5000, 256, 256, 100, 80};
    ASSERT_EQ(cmd(AE_CMD_YUV_INFO, yuv), 0);
    w().has_second_record = false;
    ASSERT_NO_FATAL_FAILURE(frames(6));
    EXPECT_EQ(p()->ratio_frames, 5);
    EXPECT_FLOAT_EQ(p()->run_param.aux_ratio, 0.625f);
}

TEST_F(AeModule, ServicesReachTheController)
{
    start();
    int32_t effect = -1;
    ASSERT_EQ(ae_get_expo_gain_state(h, &effect), 0);
    EXPECT_TRUE(effect == 0 || effect == 1);
    ASSERT_EQ(ae_resume_expo_gain(h, 15000, 512), 0);
    ASSERT_EQ(ae_on_preflash_state(h, 1), 0);
    int32_t lv = -1;
    ASSERT_EQ(ae_get_ae_params(h, &lv), 0);
    EXPECT_EQ(lv, p()->run_param.scene_level_idx);
    EXPECT_EQ(ae_set_step(h, 14), 0);
    EXPECT_EQ(ae_set_lock(nullptr, 1), -1);
    EXPECT_EQ(ae_get_expo_gain_state(nullptr, &effect), -1);
    EXPECT_EQ(ae_exec_on_frame(nullptr, 0), -1);
    EXPECT_EQ(ae_on_fe_eof_msg(nullptr, 0), -1);
}

}  // namespace

namespace {
bool line_under(const char *fn, const std::string &text)
{
    const std::string head = std::string("<") + fn + ",";
    for (const std::string &l : core_fakes::lines())
        if (l.find(head) != std::string::npos && l.find(text) != std::string::npos)
            return true;
    return false;
}
}  // namespace

// The frame step, init and the commands write some of their lines through
// helpers; each line carries the name of the step it belongs to.
TEST_F(AeModule, HelperLinesCarryTheStepsName)
{
    core_fakes::set_log_mask(0xf);
    start();
    core_fakes::lines().clear();
    w().has_stats = false;
    frames(1);
    w().has_stats = true;
    EXPECT_TRUE(line_under("ae_exec_on_frame", "get stat3a handle error!"));
    const ae_expo_setting_cmd_t expo = {0, 5000, 0};
    ASSERT_EQ(cmd(AE_CMD_SET_EXPO, &expo), 0);
    EXPECT_TRUE(line_under("ae_on_set_expo_cmd", "ae_on_set_expo_cmd, line "));
    EXPECT_TRUE(line_under("ae_on_set_expo_cmd", "process main sensor AE SET expo tag = 5000"));
    for (const std::string &l : core_fakes::lines()) {
        EXPECT_EQ(l.find("<frame_step,"), std::string::npos) << l;
        EXPECT_EQ(l.find("log_manual"), std::string::npos) << l;
    }
}
