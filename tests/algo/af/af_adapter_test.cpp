// The AF adapter over the test world: lens range and hyperfocal code, preview
// size, the AF frame's own lens moves, the AF section of the metadata, and
// the command queue.
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "algo/af/af_adapter_fixture.h"
#include "algo/af/af_md.h"
#include "algo/af/af_msg.h"
#include "algo/af/af_notify.h"
#include "algo/af/af_zelaf.h"

namespace {

using Adapter = AfAdapterTest;

void set_pairs(af_otp_record_t &otp, int l0, int l1, int r0, int r1)
{
    otp.left[AF_OTP_INFINITE0].code = static_cast<uint16_t>(l0);
    otp.left[AF_OTP_MACRO0].code = static_cast<uint16_t>(l1);
    otp.right[AF_OTP_INFINITE0].code = static_cast<uint16_t>(r0);
    otp.right[AF_OTP_MACRO0].code = static_cast<uint16_t>(r1);
}

TEST_F(Adapter, SingleCameraRangeFromTheActuatorOrTheCalibration)
{
    create();
    EXPECT_EQ(ctx->vcm_range_valid, 1);
    EXPECT_EQ(ctx->otp_vcm[0], 100);
    EXPECT_EQ(ctx->otp_vcm[1], 400);
    EXPECT_EQ(ctx->manual_mode_range[1][1], 400);

    const struct {
        const char *name;
        uint32_t inf, mac;
        int fail;
    } bad[] = {{"inverted", 400, 100, 0}, {"zero start", 0, 400, 0}, {"above 1023", 100, 1024, 0}, {"unreadable", 1, 2, 1}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.name);
        w.main.inf = b.inf;
        w.main.mac = b.mac;
        w.main.vcm_code_fail = b.fail;
        ASSERT_EQ(initVcmRange(ctx, &w.main.dev), 0);
        EXPECT_EQ(ctx->otp_vcm[0], 120);
        EXPECT_EQ(ctx->otp_vcm[1], 900);
    }
    w.inst[0].cam_id = 3;
    ASSERT_EQ(initVcmRange(ctx, &w.main.dev), 0);
    EXPECT_EQ(ctx->otp_vcm[0], 1);
    EXPECT_EQ(ctx->otp_vcm[1], 1023);
    EXPECT_TRUE(af_fakes::logged("incorrect camera ID!"));
}

TEST_F(Adapter, DualCameraRangesNeedBothPairs)
{
    set_pairs(w.main.otp, 110, 420, 130, 450);
    create(true);
    EXPECT_EQ(ctx->otp_vcm[0], 110);
    EXPECT_EQ(ctx->manual_mode_range[0][1], 420);
    EXPECT_EQ(ctx->manual_mode_range[1][0], 130);
    EXPECT_EQ(ctx->manual_mode_range[1][1], 450);
    set_pairs(w.main.otp, 110, 420, 200, 200);
    ASSERT_EQ(initVcmRange(ctx, &w.main.dev), 0);
    EXPECT_EQ(ctx->otp_vcm[0], 120);
    EXPECT_EQ(ctx->manual_mode_range[1][0], 120);
    EXPECT_EQ(ctx->manual_mode_range[1][1], 900);
}

TEST_F(Adapter, HyperfocalCode)
{
    w.vcm().iInfinityDistanceMM = 5000;   // a = 500 cm
    w.vcm().iMacroDistanceMM = 100;   // d = 10 cm
    w.vcm().fSensorElf = 1.0f;
    w.vcm().f_number = 1.0f;
    w.vcm().pixel_size = 0.5f;   // H = 100 cm
    create();
    EXPECT_EQ(ctx->hyperfocus_code, 124);
    // The code of the hyperfocal distance on the line through the two
    // calibration points, also where it lies outside the lens range {100, 400}:
    // beyond the far point (H = 500 m), nearer than the near point (H = 5 cm).
    // Only a value past what 32 bits hold is held there.
    const struct {
        float pixel_size;
        int32_t code;
    } lines[] = {{0.001f, 93}, {10.0f, 706}, {1.0e30f, INT32_MAX}};
    for (const auto &l : lines) {
        w.vcm().pixel_size = l.pixel_size;
        initSensorParam(ctx, 0, &w.inst[0]);
        EXPECT_EQ(af_get_hyperfocus_code_for_snapshot(ctx), l.code) << l.pixel_size;
    }
    w.vcm().pixel_size = 0.5f;
    w.vcm().f_number = 0.0f;
    initSensorParam(ctx, 0, &w.inst[0]);
    EXPECT_EQ(af_get_hyperfocus_code_for_snapshot(ctx), 100);
    EXPECT_TRUE(af_fakes::logged("could divid 0! return infinite code."));
    // Calibration floats that give no code (a NaN, or an infinite hyperfocal
    // distance) give the infinity code too, never a converted NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float cases[][3] = {{nan, 1.0f, 0.5f}, {1.0f, nan, 0.5f}, {inf, 1.0f, 0.5f}};
    for (const auto &c : cases) {
        w.vcm().fSensorElf = c[0];
        w.vcm().f_number = c[1];
        w.vcm().pixel_size = c[2];
        initSensorParam(ctx, 0, &w.inst[0]);
        EXPECT_EQ(af_get_hyperfocus_code_for_snapshot(ctx), 100) << c[0] << " " << c[1] << " " << c[2];
    }
}

TEST_F(Adapter, PreviewSizeFromThePreviewEnvironment)
{
    const struct {
        uint32_t w, h;
        int32_t want_w, want_h;
    } cases[] = {{4000, 3000, 1440, 1080}, {1920, 1080, 1920, 1080}, {0, 0, 1440, 1080},
                 // sizes that differ: the height is 1080 and the width follows the aspect ratio
                 {0, 1080, 0, 1080},
                 // a width the 32-bit preview size cannot hold is held at its limit, and so is
                 // the unbounded width of a zero height
                 {2000000000, 1, INT32_MAX, 1080}, {1920, 0, INT32_MAX, 1080}};
    create();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        w.inst[0].env[CAMERA_STATE_PREVIEW].preview_width = c.w;
        w.inst[0].env[CAMERA_STATE_PREVIEW].preview_height = c.h;
        ASSERT_EQ(af_adapter_prepare(ctx, nullptr, 0, &w.af_handle), 0);
        EXPECT_EQ(ctx->preview_width, c.want_w);
        EXPECT_EQ(ctx->preview_height, c.want_h);
    }
}

TEST_F(Adapter, RequestCropRegionAndTargetTracking)
{
    create();
    std::vector<uint8_t> buf(METADATA_DATA_START + 4096, 0);
    isp_metadata_t *md = isp_metadata_create(buf.data(), static_cast<uint32_t>(buf.size()));
    ASSERT_NE(md, nullptr);
    const int32_t crop[4] = {10, 20, 3000, 2000};
    ASSERT_EQ(isp_metadata_set(md, 0x000d0000u, crop, 4, 4), 0);
    const uint8_t track = 1;
    ASSERT_EQ(isp_metadata_set(md, 0x80020024u, &track, 1, 1), 0);
    EXPECT_EQ(af_adapter_config_env(ctx, md), 0);
    EXPECT_EQ(ctx->crop_region[2], 3000);
    EXPECT_EQ(ctx->crop_region[4], 0);
    EXPECT_EQ(ctx->target_track_mode, 1);
    EXPECT_TRUE(af_fakes::logged("change crop_region = [10, 20, 3000, 2000]"));
    core_fakes::lines().clear();
    EXPECT_EQ(af_adapter_config_env(ctx, md), 0);
    EXPECT_FALSE(af_fakes::logged("change crop_region"));
    EXPECT_EQ(af_adapter_config_env(nullptr, md), -1);
    isp_metadata_destroy(&md);
}

// ---- the metadata -----------------------------------------------------------------------------------

class Metadata : public AfAdapterTest {
protected:
    std::vector<uint32_t> md = std::vector<uint32_t>(ALGO_MD_COUNT, 0);
    void update() { ASSERT_EQ(af_adapter_update_metadata(ctx, nullptr, md.data()), 0); }
    uint8_t byte(uint32_t off) const { return reinterpret_cast<const uint8_t *>(md.data())[off]; }
    int32_t word(uint32_t off) const
    {
        int32_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t *>(md.data()) + off, sizeof(v));
        return v;
    }
    void put(uint32_t off, int32_t v) { std::memcpy(reinterpret_cast<uint8_t *>(md.data()) + off, &v, sizeof(v)); }
};

TEST_F(Metadata, FixedStateWithoutALensRange)
{
    create();
    ctx->vcm_range_valid = 0;
    ctx->af_mode = ZEL_CONTROL_AF_MODE_AUTO;
    update();
    EXPECT_EQ(byte(AF_MD_STATE), 4);
    ctx->af_mode = ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO;
    update();
    EXPECT_EQ(byte(AF_MD_STATE), 2);
    EXPECT_EQ(byte(AF_MD_MODE), 3);
    EXPECT_EQ(byte(AF_MD_RESULT_VALID), 0);
}

// A bad update is refused with the plain invalid-parameter line (no version
// field after the function name).
TEST_F(Metadata, ABadUpdateLogsThePlainInvalidParameterLine)
{
    create();
    EXPECT_EQ(af_adapter_update_metadata(nullptr, nullptr, md.data()), -1);
    EXPECT_EQ(af_adapter_update_metadata(ctx, nullptr, nullptr), -1);
    EXPECT_TRUE(af_fakes::logged("[E/Algo_af_adapter] <af_adapter_update_metadata,"));
    EXPECT_TRUE(af_fakes::logged("> invalid parameters ptr ="));
    EXPECT_FALSE(af_fakes::logged("[ZEL_AF_ALGO_v0.0.1_E] invalid parameters"));
}

TEST_F(Metadata, ResultsOnePerUpdateAndLensPositions)
{
    create();
    af_adapter_result_enqueue(ctx, 1, 3, 7);
    af_adapter_result_enqueue(ctx, 1, 4, 7);
    ctx->af_regions[0] = 55;
    ctx->current_code[0] = 400;   // the range's end
    update();
    EXPECT_EQ(byte(AF_MD_RESULT_VALID), 1);
    EXPECT_EQ(byte(AF_MD_STATE), 3);
    EXPECT_EQ(word(AF_MD_TRIGGER_ID), 7);
    EXPECT_EQ(word(AF_MD_REGIONS), 55);
    EXPECT_EQ(word(AF_MD_LENS_CODE), 400);
    EXPECT_EQ(word(AF_MD_LENS_POS), 1023);
    ctx->current_code[0] = 250;
    update();
    EXPECT_EQ(byte(AF_MD_STATE), 4);
    EXPECT_EQ(word(AF_MD_LENS_POS), (250 - 100) * 1023 / 300);
    update();
    EXPECT_EQ(byte(AF_MD_RESULT_VALID), 0);
    EXPECT_EQ(byte(AF_MD_STATE), 4);   // kept from the earlier update
    ctx->manual_mode_range[0][1] = ctx->manual_mode_range[0][0];
    update();
    EXPECT_EQ(word(AF_MD_LENS_POS), 0);
    // A range from the calibration block far wider than the lens codes: the
    // product is taken in 64 bits, the position stays within 0..1023.
    ctx->manual_mode_range[0][0] = -2000000000;
    ctx->manual_mode_range[0][1] = 2000000000;
    ctx->current_code[0] = 0;
    update();
    EXPECT_EQ(word(AF_MD_LENS_POS), 511);
}

TEST_F(Metadata, StoredResultsGoOutOnce)
{
    create();
    notify()->mmi_test_result(notify(), 1, 5);
    notify()->dc_mmi_test_result(notify(), 6, 7);
    ctx->debug_info[0].value[0] = 1;
    ctx->debug_info[0].value[1] = 31;
    const int32_t detailed[7] = {11, 12, 13, 14, 15, 16, 17};
    ASSERT_EQ(dev()->af_set_detailed_info(dev(), detailed), 0);
    ctx->pdaf_mmi_result = 0x21;
    ctx->pdaf_mmi_result_valid = 1;
    update();
    EXPECT_EQ(word(AF_MD_DETAILED), 1);
    EXPECT_EQ(word(AF_MD_DETAILED + 4), 11);
    EXPECT_EQ(word(AF_MD_PDAF_VALID), 1);
    EXPECT_EQ(word(AF_MD_PDAF_RESULT), 0x21);
    EXPECT_EQ(word(AF_MD_MMI_VALID), 1);
    EXPECT_EQ(word(AF_MD_MMI_RESULT), 1);
    EXPECT_EQ(word(AF_MD_MMI_RESULT + 8), 1);
    EXPECT_EQ(word(AF_MD_DC_VALID), 1);
    EXPECT_EQ(word(AF_MD_DC_VALUE), 7);
    EXPECT_EQ(word(AF_MD_DEBUG), 1);
    EXPECT_EQ(word(AF_MD_DEBUG + 4), 31);
    update();   // the block is the manager's one output block, reused: nothing new is valid
    EXPECT_EQ(word(AF_MD_MMI_VALID), 0);
    EXPECT_EQ(word(AF_MD_DC_VALID), 0);
    EXPECT_EQ(word(AF_MD_DEBUG), 0);
    EXPECT_EQ(word(AF_MD_DETAILED), 0);
    EXPECT_EQ(word(AF_MD_PDAF_VALID), 0);
    // Stored on the AF thread, taken on the looper: both under the result lock.
    const auto m = af_fakes::mutexes();
    EXPECT_GT(m.lock, 4);
    EXPECT_EQ(m.lock, m.unlock);
}

// The AF thread's next debug record, stored by a task switch inside the
// looper's hand-over of the last one.
std::function<void()> g_at_debug_switch;
void debug_switch_point()
{
    if (g_at_debug_switch) {
        std::function<void()> fn = std::move(g_at_debug_switch);
        g_at_debug_switch = nullptr;
        fn();
    }
}

// The AF thread stores a debug record (slot 69) while the looper hands the
// last one over (copy, then clear its valid word): the new record is neither
// lost nor torn; each goes out once, in order.
TEST_F(Metadata, ADebugRecordStoredDuringTheHandOverIsDeliveredNext)
{
    create();
    af_debug_info_t first{}, second{};
    first.value[0] = 1;
    first.value[1] = 31;
    second.value[0] = 1;
    second.value[1] = 32;
    dev()->af_dump_info(dev(), 0, &first);
    g_at_debug_switch = [this, &second] {
        af_fakes::preempt_locking([this, &second] { dev()->af_dump_info(dev(), 0, &second); });
    };
    af_adapter_set_debug_switch_point(debug_switch_point);
    update();
    af_adapter_set_debug_switch_point(nullptr);
    EXPECT_EQ(word(AF_MD_DEBUG), 1);
    EXPECT_EQ(word(AF_MD_DEBUG + 4), 31);
    update();
    EXPECT_EQ(word(AF_MD_DEBUG), 1) << "the record stored during the hand-over was lost";
    EXPECT_EQ(word(AF_MD_DEBUG + 4), 32);
    update();
    EXPECT_EQ(word(AF_MD_DEBUG), 0);
}

TEST_F(Metadata, AeAndLaserWordsAreTakenAndAMessageCarried)
{
    create();
    put(AF_MD_AE_GAIN, 640);
    put(AF_MD_AE_FPS, 30);
    reinterpret_cast<uint8_t *>(md.data())[AF_MD_LASER_DISTANCE] = 0xf4;
    reinterpret_cast<uint8_t *>(md.data())[AF_MD_LASER_DISTANCE + 1] = 0x01;   // 500 mm
    reinterpret_cast<uint8_t *>(md.data())[AF_MD_LASER_STATUS] = 3;
    af_msg_t *m = nullptr;
    ASSERT_EQ(get_idle_msg(&m), 0);
    m->cmd = 7;
    m->length = 208;
    m->payload[0] = 0xab;
    ASSERT_EQ(af_send_sync_msg(m), 0);
    update();
    EXPECT_EQ(ctx->ae_gain, 640);
    EXPECT_EQ(ctx->cur_fps, 30);
    EXPECT_EQ(ctx->laser_distance, 500.0f);
    EXPECT_EQ(ctx->laser_info[0], 3);
    EXPECT_EQ(word(AF_MD_MSG_VALID), 1);
    EXPECT_EQ(word(AF_MD_MSG_ID), static_cast<int32_t>(m->id));
    EXPECT_EQ(word(AF_MD_MSG_CMD), 7);
    EXPECT_EQ(word(AF_MD_MSG_LENGTH), 208);
    EXPECT_EQ(byte(AF_MD_MSG_PAYLOAD), 0xab);
    EXPECT_EQ(m->ref, 1);   // still waiting for its answer
    update();
    EXPECT_EQ(word(AF_MD_MSG_VALID), 0);
    EXPECT_EQ(word(AF_MD_DISPLAY), 50000);   // laser distance x 100
    // The algorithm's floats for the display are held at what the words hold
    // (a NaN shows as 0), never converted out of range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    dev()->af_set_laser_param(dev(), 1e30f, 1);
    af_mixdepth_info_t mix{};
    mix.value = nan;
    dev()->af_set_mixdepth_info(dev(), &mix);
    update();
    EXPECT_EQ(word(AF_MD_DISPLAY + 4), INT32_MAX);
    EXPECT_EQ(word(AF_MD_DISPLAY + 28), 0);
}

// ---- the AF frame -------------------------------------------------------------------------------------

void lock_request(int32_t islock, int32_t distance)
{
    af_msg_in_t in{};
    in.cmd = AF_MSG_CMD_LOCK_AF_BY_DISTANCE;
    in.ack = AF_MSG_ACK_REQUEST;
    std::memcpy(in.payload, &islock, 4);
    std::memcpy(in.payload + 4, &distance, 4);
    ASSERT_EQ(af_receive_msg(&in), 0);
}

TEST_F(Adapter, LockAtADistance)
{
    set_pairs(w.main.otp, 110, 420, 130, 450);
    w.main.otp.left[AF_OTP_35CM0].code = 200;
    w.main.otp.right[AF_OTP_35CM0].code = 220;
    create(true);
    // Outside 7..500 cm no code is computed: the lenses stay, but AF is
    // locked all the same.
    lock_request(1, 600);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(ctx->locked_by_distance, 1);
    EXPECT_TRUE(w.main.moves.empty());
    EXPECT_TRUE(w.aux.moves.empty());
    EXPECT_TRUE(af_fakes::logged("distance to code fail!"));

    lock_request(1, 35);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(ctx->locked_by_distance, 1);
    EXPECT_EQ(w.main.moves, std::vector<uint32_t>{200});
    EXPECT_EQ(w.aux.moves, std::vector<uint32_t>{220});

    lock_request(0, 35);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(ctx->locked_by_distance, 0);
    EXPECT_EQ(w.main.moves.size(), 1u);
}

// The adapter's last commanded code starts as no code at all: a manual code
// of 0 is written at the first frame; a stream restart does not forget the
// code written last, so the same manual code is not written again.
TEST_F(Adapter, ManualCodeZeroIsWrittenAndARestartKeepsTheLastCode)
{
    create();
    ctx->manual_focus_mode = 1;
    ctx->manual_code = 0;
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(w.main.moves, std::vector<uint32_t>{0});
    ctx->manual_code = 333;
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    ASSERT_EQ(af_adapter_on_stop(ctx), 0);
    ASSERT_EQ(af_adapter_prepare(ctx, nullptr, 0, &w.af_handle), 0);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(w.main.moves, (std::vector<uint32_t>{0, 333}));
}

// A stream stop and start keeps the lens where the adapter put it: the same
// manual, OTP-calibration or distance code after the restart moves nothing.
TEST_F(Adapter, ARestartWithTheSameCodeMovesNoLens)
{
    const struct {
        const char *what;
        void (*arm)(af_adapter_context_t *);
    } cases[] = {
        {"manual focus 333",
         [](af_adapter_context_t *c) {
             c->manual_focus_mode = 1;
             c->manual_code = 333;
         }},
        {"focus distance 222",
         [](af_adapter_context_t *c) {
             c->focus_distance_pending = 1;
             c->focus_distance_code[0] = 222;
             c->focus_distance_code[1] = 0;
         }},
        {"otp calibration 150",
         [](af_adapter_context_t *c) {
             c->otp_calib_mode = 1;
             c->otp_calib_code = 150;
         }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        w.main.moves.clear();
        create();
        k.arm(ctx);
        ASSERT_EQ(af_adapter_onframe(ctx), 0);
        ASSERT_EQ(w.main.moves.size(), 1u);
        ASSERT_EQ(af_adapter_on_stop(ctx), 0);
        ASSERT_EQ(af_adapter_prepare(ctx, nullptr, 0, &w.af_handle), 0);
        k.arm(ctx);
        ASSERT_EQ(af_adapter_onframe(ctx), 0);
        EXPECT_EQ(w.main.moves.size(), 1u) << "the same code was written again after the restart";
        ASSERT_EQ(af_adapter_deinit(ctx), 0);
        ctx = nullptr;
    }
}

TEST_F(Adapter, FrameMovesOfTheAdapter)
{
    create();
    ctx->manual_focus_mode = 1;
    ctx->manual_code = 333;
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(w.main.moves, std::vector<uint32_t>{333});
    ctx->manual_focus_mode = 0;
    ctx->otp_calib_mode = 1;
    ctx->otp_calib_code = 150;
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(w.main.moves.back(), 150u);
    ctx->otp_calib_mode = 0;
    ctx->focus_distance_pending = 1;
    ctx->focus_distance_code[0] = 222;
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(w.main.moves.back(), 222u);
    EXPECT_EQ(ctx->focus_distance_pending, 0);
    ctx->stream_on = 0;
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_TRUE(af_fakes::logged("stream stopped, protect to not process frame"));
    EXPECT_EQ(af_adapter_onframe(nullptr), -1);
}

// ---- commands -----------------------------------------------------------------------------------------

struct CmdParams {
    uint8_t bytes[400] = {};
    CmdParams &i32(uint32_t off, int32_t v)
    {
        std::memcpy(bytes + off, &v, 4);
        return *this;
    }
};

TEST_F(Adapter, CommandsModeOvertakesAndRegionConverts)
{
    create();
    ctx->crop_region[2] = 4000;
    ctx->crop_region[3] = 3000;
    ctx->preview_width = 1440;
    ctx->preview_height = 1080;
    CmdParams region;
    region.i32(0, 1000).i32(4, 750).i32(8, 2000).i32(12, 1500).i32(16, 1);
    CmdParams mode;
    mode.bytes[0] = ZEL_CONTROL_AF_MODE_AUTO;
    CmdParams bad_mode;
    bad_mode.bytes[0] = 6;
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 17, region.bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 16, bad_mode.bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 16, mode.bytes, nullptr), 0);
    EXPECT_EQ(ctx->af_mode, 0);   // queued
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(ctx->af_mode, ZEL_CONTROL_AF_MODE_AUTO);
    EXPECT_EQ(ctx->zelaf->mFocusMode, ZEL_CONTROL_AF_MODE_AUTO);
    EXPECT_EQ(ctx->af_rect[0], 360);
    EXPECT_EQ(ctx->af_rect[1], 270);
    EXPECT_EQ(ctx->af_rect[2], 360);
    EXPECT_EQ(ctx->af_rect[3], 270);
    EXPECT_EQ(ctx->af_regions[2], 2000);

    // An inverted or empty area is converted like any other: its preview
    // rectangle (of negative or no width) is the focus rectangle, which the
    // algorithm's window check replaces by its default window. An area
    // outside the crop region stays in raw coordinates (logged) and the
    // preview step scales it as it stands: that is the new focus rectangle.
    // Each area is echoed as received.
    struct Region {
        const char *what;
        int32_t crop[4];
        int32_t area[4];
        int32_t want[4];
        bool outside;
    } regions[] = {
        {"inverted", {0, 0, 4000, 3000}, {2000, 750, 1000, 1500}, {720, 270, -360, 270}, false},
        {"empty", {0, 0, 4000, 3000}, {1000, 750, 1000, 1500}, {360, 270, 0, 270}, false},
        // x 1.44 (1000 x 3000 region), 1125 lines of offset: the top goes below 0 and is raised to 0.
        {"wholly left of the crop region", {3000, 0, 1000, 3000}, {100, 100, 500, 500}, {144, 0, 576, 576}, true},
        // x 0.72, the far edge pulled back inside the preview; never cut to the crop region.
        {"partly right of it", {0, 0, 2000, 1500}, {1800, 100, 2400, 500}, {1008, 72, 432, 288}, true},
    };
    for (const Region &r : regions) {
        SCOPED_TRACE(r.what);
        std::memcpy(ctx->crop_region, r.crop, sizeof(r.crop));
        CmdParams p;
        p.i32(0, r.area[0]).i32(4, r.area[1]).i32(8, r.area[2]).i32(12, r.area[3]);
        ASSERT_EQ(af_adapter_insert_cmd(ctx, 17, p.bytes, nullptr), 0);
        ASSERT_EQ(af_adapter_onframe(ctx), 0);
        EXPECT_FALSE(af_fakes::logged("invalid af region"));
        EXPECT_EQ(af_fakes::logged("rect is out of crop region!"), r.outside);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(ctx->af_rect[k], r.want[k], 1) << k;
        EXPECT_EQ(ctx->af_regions[0], r.area[0]);
        EXPECT_EQ(ctx->af_regions[2], r.area[2]);
    }
}

TEST_F(Adapter, TriggerReportsEarlyAndRunsQueued)
{
    // the core's tuning words and a per-frame table for its filter settings
    w.vcm().iThDivLow = 4;
    w.vcm().iThDivHigh = 8;
    create();
    alignas(8) static uint8_t table[64];
    ctx->cfg_tbl[0] = reinterpret_cast<cfg_tab_t *>(table);
    CmdParams mode;
    mode.bytes[0] = ZEL_CONTROL_AF_MODE_AUTO;
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 16, mode.bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    int32_t m, s, id;
    while (af_adapter_result_dequeue(ctx, &m, &s, &id) == 0) {
    }
    EXPECT_FALSE(af_fakes::logged("af_doAF"));  // idle: the core has run no frame yet
    CmdParams trigger;
    trigger.bytes[0] = 1;
    trigger.i32(4, 7);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 18, trigger.bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_result_dequeue(ctx, &m, &s, &id), 0);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(ctx->zelaf->mFocusState, ZEL_FOCUS_IDLE);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(ctx->trigger_id, 7);
    EXPECT_NE(ctx->zelaf->mFocusState, ZEL_FOCUS_IDLE);
    // the queued trigger started a single run: the core's first frame, of the single-run type
    EXPECT_TRUE(af_fakes::logged("giNumFlagDoAF: 1, afType: 2,"));

    // A crop region runs at once and sets the zoom.
    CmdParams crop;
    crop.i32(0, 0).i32(4, 120).i32(8, 4000).i32(12, 2760);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 23, crop.bytes, nullptr), 0);
    EXPECT_EQ(ctx->zoom_ratio, 109);
    ASSERT_EQ(af_adapter_on_stop(ctx), 0);
    EXPECT_EQ(ctx->stream_on, 0);
    EXPECT_EQ(af_adapter_switch_uc(ctx), 0);
}

}  // namespace
