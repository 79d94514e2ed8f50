// The AF framework on a booted firmware with the IMX286 dual module (cameras
// 0 and 2 in the two-pipe dual flow, an LC898214 per camera, the module
// EEPROM's AF record), driven only through the application processor's
// commands: the AF thread's life, the commands that place the lenses without a
// search (manual value, focus distance, lock at a distance), the events and
// the per-frame AF records in the metadata. One test per process:
//     qemu-i386 build/tests/e2e/e2e_af_framework_test --gtest_filter=AfFramework.X
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "algo/af/af_md.h"
#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "ap/modes_imx286dual.h"
#include "e2e/dual_fixture.h"
#include "platform/mem_manager.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/i2c/eeprom.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/lens/lens_models.h"
#include "sim/i2c/sensor/imx286.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t AF_MODE = 16, AF_TRIGGER = 18, CROP_REGION = 23, MANUAL_MODE = 28, MANUAL_VALUE = 29,
                   MESSAGE = 102, FOCUS_DISTANCE = 111, LASER_DIRTY = 129;
constexpr uint32_t MODE_OFF = 0, MODE_AUTO = 1;
constexpr uint32_t ACTIVE_SCAN = 3, FOCUSED_LOCKED = 4;
constexpr uint32_t EVENT_TYPE_AF = 4;

class AfFramework : public DualBoot {
protected:
    // The EEPROM's AF record: per camera the codes at 5 m and at 7 cm (the
    // points between follow the board's thin-lens rule); empty: the kit's.
    std::array<sim_imx286dual_lens, 2> eeprom_lens = {SIM_IMX286DUAL_LENS[0], SIM_IMX286DUAL_LENS[1]};

    void before_open() override
    {
        for (unsigned k = 0; k < 2; k++) {
            ASSERT_NE(nullptr, cam_sensor[k]);
            ASSERT_NE(nullptr, lens[k]);
            ASSERT_NE(nullptr, eeprom[k]);
        }
        load_eeprom();
        for (unsigned k = 0; k < 2; k++)
            sim_i2c_transcript_clear(k);
    }

    void SetUp() override
    {
        DualBoot::SetUp();
        if (HasFatalFailure())
            return;
        sim_scene_current().subject_distance_mm = 500;
    }

    // The module EEPROM as fit_imx286dual writes it, with this test's AF codes.
    void load_eeprom()
    {
        sim_imx286_eeprom_fields fields;
        const double distances[4] = {5000.0, 350.0, 150.0, 70.0};
        for (unsigned cam = 0; cam < 2; cam++)
            for (unsigned k = 0; k < 4; k++) {
                const int32_t code = sim_imx286dual_code_at(eeprom_lens[cam], distances[k]);
                for (unsigned set = 0; set < 2; set++)
                    fields.af[8 * cam + 4 * set + k] = {sim_imx286dual_eeprom_code(code), 33, uint16_t(2036u << 4)};
            }
        const std::vector<uint8_t> image = sim_imx286_eeprom_image(fields);
        for (sim_i2c_eeprom *e : eeprom)
            e->load(0, image);
    }

    struct Frame {
        int32_t lens[2];
        std::optional<ap_algo_md::Block> md;   // the primary's algorithm metadata
    };

    // One preview request per camera, both answered.
    Frame frame()
    {
        const uint32_t f = next_frame_++;
        dual_frame(f, true, check_frames);
        Frame out{{code(0), code(1)}, std::nullopt};
        ap_meta::Buffer buf(ap_frames(meta_buf(dual_slot(f, 0))), 614400);
        if (auto v = buf.get(ap_algo_md::kTag))
            out.md = ap_algo_md::Block::from_bytes(v->bytes);
        return out;
    }

    std::vector<Frame> stream(uint32_t n)
    {
        std::vector<Frame> out;
        for (uint32_t i = 0; i < n; i++)
            out.push_back(frame());
        return out;
    }

    ap::IspMsg ext(uint32_t cmd, const std::vector<uint32_t> &words) { return ask(ap::cmd::extend_set(0, cmd, words)); }
    // The station's request on the message path (ack 0: a request).
    void request_msg(uint32_t id, uint32_t cmd, const std::vector<int32_t> &payload)
    {
        std::vector<uint32_t> words(67, 0);
        words[0] = id;
        words[1] = cmd;
        words[2] = 0;
        for (size_t i = 0; i < payload.size(); i++)
            words[3 + i] = uint32_t(payload[i]);
        ASSERT_EQ(0, s32(ext(MESSAGE, words), 0x18));
    }

    int32_t code(unsigned k) const { return cam_sensor[k]->focus.lens_code(); }
    int32_t focused(unsigned k) const
    {
        return sim_focus_code_for_distance(cam_sensor[k]->focus, double(sim_scene_current().subject_distance_mm));
    }

    // The lens codes written to camera k's actuator (its target register
    // 0xA0, two bytes, big-endian), in order, read from the bus transcript.
    std::vector<int32_t> written_codes(unsigned k) const
    {
        std::vector<int32_t> out;
        const std::vector<std::string> &t = sim_i2c_transcript(k);
        for (size_t i = 0; i + 4 < t.size(); i++) {
            if (t[i] != "S 0x72 W" || t[i + 1] != "W 0xa0")
                continue;
            unsigned hi = 0, lo = 0;
            if (sscanf(t[i + 2].c_str(), "W 0x%x", &hi) != 1 || sscanf(t[i + 3].c_str(), "W 0x%x", &lo) != 1)
                continue;
            // The actuator's signed target over the 10-bit range (the
            // board's conversion, forward mounted).
            const uint32_t span = (uint32_t(uint16_t(hi << 8 | lo)) + 32767u) % 65536u;
            out.push_back(int32_t(std::min<uint32_t>((span * 1023u + 32767u) / 65534u, 1023u)));
        }
        return out;
    }

    static int32_t md_i32(const ap_algo_md::Block &b, uint32_t off) { return int32_t(b.u32(off)); }

    void TearDown() override
    {
        // AF_FRAMEWORK_LOG=file keeps the firmware's log of the run.
        if (const char *path = getenv("AF_FRAMEWORK_LOG"))
            if (FILE *f = fopen(path, "w")) {
                fwrite(fw_log().data(), 1, fw_log().size(), f);
                fclose(f);
            }
        StreamBoot::TearDown();
    }

    // The frame checker's view of each answer (its preview geometry holds
    // for the whole sensor area only).
    bool check_frames = true;
};

}  // namespace

// The AF thread comes with the camera: one "zel_af_thread" at the
// acquisition, one AF turn per statistics frame while streaming, and the
// release of both cameras ends it and gives its memory back.
TEST_F(AfFramework, ThreadRunsOneTurnPerFrameAndEndsWithTheCameras)
{
    EXPECT_EQ(1u, log_count("<zel_af_thread> START"));
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_AUTO}), 0x18));
    stream(3);
    const size_t turns = log_count("enter AFX_zel_onFrame");
    const uint64_t start = sim_now_ns();
    stream(30);
    const size_t ran = log_count("enter AFX_zel_onFrame") - turns;
    // 30 frames at 30 fps: one turn each (a turn may fall either side of
    // the window's ends).
    EXPECT_NEAR(double(ran), 30.0, 2.0);
    EXPECT_NEAR(double(sim_now_ns() - start) / 1e6, 1000.0, 100.0);
    EXPECT_EQ(0u, log_count("<zel_af_thread> EXIT"));
    EXPECT_EQ(0u, log_count("timed out waiting for the sem"));
    for (unsigned k = 0; k < 2; k++)
        ASSERT_EQ(0x2002u, ask(ap::cmd::release_camera(CAMS[k])).api_name()) << k;
    run_ms(100);
    EXPECT_EQ(1u, log_count("<zel_af_thread> EXIT"));
    const uint32_t free_after = memory_manager_get()->free_size;
    // A second opening starts a new thread; its release gives back all it took.
    clear_fw_log();
    open_cameras();
    ASSERT_FALSE(HasFatalFailure());
    stream(3);
    EXPECT_LT(memory_manager_get()->free_size, free_after);
    for (unsigned k = 0; k < 2; k++)
        ASSERT_EQ(0x2002u, ask(ap::cmd::release_camera(CAMS[k])).api_name()) << k;
    run_ms(100);
    EXPECT_EQ(1u, log_count("<zel_af_thread> START"));
    EXPECT_EQ(1u, log_count("<zel_af_thread> EXIT"));
    EXPECT_EQ(free_after, memory_manager_get()->free_size);
}

// The manual value (28 on, 29 value) maps 0..1023 over the primary's OTP
// range onto both actuators: 512 over {100, 400} is 250 on each bus. The
// range is the module EEPROM's as the application processor hands it over
// (the primary's get_otp read, the record given to the secondary); the AF's
// OTP item is cut from that image and never reads the EEPROM itself.
class AfFrameworkOtp : public AfFramework {
protected:
    AfFrameworkOtp()
    {
        otp_from_ap = true;
        eeprom_lens = {sim_imx286dual_lens{100, 400}, sim_imx286dual_lens{140, 440}};
    }
};

TEST_F(AfFrameworkOtp, ManualValueMapsOverTheOtpRangeOntoBothActuators)
{
    stream(3);
    ASSERT_EQ(0, s32(ext(MANUAL_MODE, {1}), 0x18));
    ASSERT_EQ(0, s32(ext(MANUAL_VALUE, {512}), 0x18));
    std::vector<Frame> run = stream(3);
    for (unsigned k = 0; k < 2; k++) {
        const std::vector<int32_t> w = written_codes(k);
        ASSERT_FALSE(w.empty()) << "bus " << k;
        EXPECT_EQ(250, w.back()) << "bus " << k;
        EXPECT_EQ(250, code(k)) << "camera " << k;
    }
    ASSERT_TRUE(run.back().md.has_value());
    EXPECT_EQ(250, md_i32(*run.back().md, AF_MD_LENS_CODE));
    EXPECT_EQ(0u, log_count("'cis_dev_call(main_sensor, get_otp_info, SENSOR_OTP_AF, &otp)' failed"));
}

// A "DUAL" camera's AF init on the module OTP the application processor
// read out (the primary's get_otp is the one EEPROM read): each actuator's
// first move is to its own start code, the same margin below its own 5 m
// code (primary 100, secondary 140 here).
class AfFrameworkInit : public AfFramework {
protected:
    AfFrameworkInit()
    {
        otp_from_ap = true;
        eeprom_lens = {sim_imx286dual_lens{100, 400}, sim_imx286dual_lens{140, 440}};
    }
};

TEST_F(AfFrameworkInit, ReadsTheModuleOtpAndStartsEachLensBelowItsInfinityCode)
{
    size_t eeprom_reads = 0;
    for (const std::string &l : sim_i2c_transcript(0))
        eeprom_reads += l == "Sr 0x50 R";
    EXPECT_GT(eeprom_reads, 0u);
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_AUTO}), 0x18));
    stream(3);
    int32_t start[2];
    for (unsigned k = 0; k < 2; k++) {
        const std::vector<int32_t> w = written_codes(k);
        // The actuator's probe at acquisition (the far end), then the start code.
        ASSERT_EQ(2u, w.size()) << "bus " << k;
        start[k] = w[1];
        EXPECT_EQ(start[k], code(k));
    }
    EXPECT_LT(start[0], 100);
    EXPECT_GT(start[0], 100 - 64);
    EXPECT_EQ(100 - start[0], 140 - start[1]);
    EXPECT_GE(log_count("pOTP->end=400, pOTP->start=100"), 1u);
}

// A focus distance (111) places each lens in its own OTP range while AF is
// off; in AUTO it is not the application's to set and nothing moves.
TEST_F(AfFramework, FocusDistanceInOffMovesBothLenses)
{
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_AUTO}), 0x18));
    stream(4);
    const int32_t held[2] = {code(0), code(1)};
    ASSERT_EQ(0, s32(ext(FOCUS_DISTANCE, {512}), 0x18));
    stream(3);
    EXPECT_EQ(held[0], code(0));
    EXPECT_EQ(held[1], code(1));
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_OFF}), 0x18));
    ASSERT_EQ(0, s32(ext(FOCUS_DISTANCE, {512}), 0x18));
    stream(3);
    // 200 + 512 x (600 - 200) / 1023 and 240 + 512 x (640 - 240) / 1023.
    EXPECT_EQ(400, code(0));
    EXPECT_EQ(440, code(1));
    ASSERT_FALSE(written_codes(1).empty());
    EXPECT_EQ(440, written_codes(1).back());
}

// The station locks AF at a distance (message 3): both lenses go to the
// codes the OTP record gives for 50 cm and stay there through a trigger
// until the lock is lifted; a distance outside 7..500 cm moves nothing.
TEST_F(AfFramework, LockAtDistanceHoldsBothLensesUntilLifted)
{
    sim_scene_current().subject_distance_mm = 1500;
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_AUTO}), 0x18));
    stream(3);
    request_msg(0x51, 3, {1, 50});
    stream(3);
    const int32_t locked[2] = {code(0), code(1)};
    for (unsigned k = 0; k < 2; k++)
        EXPECT_NEAR(sim_focus_code_for_distance(cam_sensor[k]->focus, 500.0), locked[k], 3) << "camera " << k;
    ASSERT_EQ(0, s32(ext(AF_TRIGGER, {1, 7}), 0x18));
    stream(20);
    EXPECT_EQ(locked[0], code(0));
    EXPECT_EQ(locked[1], code(1));
    // Out of range: refused, the lenses and the lock stay.
    request_msg(0x52, 3, {1, 600});
    stream(3);
    EXPECT_EQ(1u, log_count("distance to code fail!"));
    EXPECT_EQ(locked[0], code(0));
    EXPECT_EQ(locked[1], code(1));
    // Lifted: the next trigger searches and ends at the subject.
    request_msg(0x53, 3, {0, 0});
    stream(2);
    ASSERT_EQ(0, s32(ext(AF_TRIGGER, {1, 8}), 0x18));
    stream(60);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_NE(locked[0], code(0));
}

// The crop region (23) sets the zoom the AF uses: {0, 120, 3968, 2760}
// (the sensor's width) is (2760 + 2 x 120) / 2760 = 1.087, zoom 109.
TEST_F(AfFramework, CropRegionSetsTheZoom)
{
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_AUTO}), 0x18));
    ASSERT_EQ(0, s32(ext(CROP_REGION, {0, 120, 3968, 2760}), 0x18));
    stream(2);
    EXPECT_EQ(1u, log_count("change env_data crop_region = [0, 120, 3968, 2760]"));
    EXPECT_EQ(1u, log_count("change env_data zoom = 109"));
}

// A triggered search: every frame of the run carries the dual core's debug
// records (both flows) and its detailed record in the metadata, the result
// is followed by event 4 with the lens's settling time, and once the
// application processor has told the laser's state (129) the core reads it
// without an error line each frame.
TEST_F(AfFramework, SearchReportsItsRecordsEachFrameAndTheSettlingEvent)
{
    sim_scene_current().subject_distance_mm = 300;
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_AUTO}), 0x18));
    stream(4);
    ASSERT_EQ(0, s32(ext(LASER_DIRTY, {0}), 0x18));
    (void)ap::take_events();
    const size_t laser_errors = log_count("interface of 'af_get_laser_dirty' is error");
    ASSERT_EQ(0, s32(ext(AF_TRIGGER, {1, 7}), 0x18));
    std::vector<Frame> run;
    bool ended = false, scanned = false;
    uint32_t debug = 0, debug_both = 0, detailed = 0, scanning = 0;
    for (uint32_t i = 0; i < 120 && !ended; i++) {
        run.push_back(frame());
        const Frame &f = run.back();
        ASSERT_TRUE(f.md.has_value());
        const uint32_t flags = f.md->u32(AF_MD_RESULT_VALID);
        const uint32_t state = (flags >> 8) & 0xff;
        if ((flags & 0xff) == 1) {
            scanned = scanned || state == ACTIVE_SCAN;
            ended = state == FOCUSED_LOCKED;
        }
        if (scanned && !ended) {
            scanning++;
            debug += md_i32(*f.md, AF_MD_DEBUG) == 1;
            debug_both += md_i32(*f.md, AF_MD_DEBUG) == 1 && md_i32(*f.md, AF_MD_DEBUG + 1016) == 1;
            detailed += md_i32(*f.md, AF_MD_DETAILED) == 1;
        }
    }
    ASSERT_TRUE(ended) << "no result; lenses " << code(0) << " " << code(1);
    EXPECT_TRUE(scanned);
    EXPECT_EQ(7, md_i32(*run.back().md, AF_MD_TRIGGER_ID));
    EXPECT_LE(std::abs(code(0) - focused(0)), 24);
    ASSERT_GE(scanning, 3u);
    EXPECT_GE(debug, scanning - 1) << "of " << scanning << " frames";
    EXPECT_EQ(debug, debug_both);
    EXPECT_GE(detailed, scanning - 1) << "of " << scanning << " frames";
    stream(2);
    std::vector<ap::cmd::Event> af_events;
    for (const ap::Received &e : ap::take_events()) {
        const ap::cmd::Event ev = ap::cmd::decode_event(e.msg);
        if (ev.type == EVENT_TYPE_AF)
            af_events.push_back(ev);
    }
    ASSERT_EQ(1u, af_events.size());
    const std::vector<uint8_t> &p = af_events[0].payload;
    ASSERT_GE(p.size(), 7u);
    int32_t flag = 0, settle = 0;
    memcpy(&flag, p.data(), 4);
    memcpy(&settle, p.data() + 4, std::min<size_t>(4, p.size() - 4));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(80000, settle);
    EXPECT_EQ(laser_errors, log_count("interface of 'af_get_laser_dirty' is error"));
}

namespace {

constexpr uint32_t DCC_ENABLE = 101, AFC_ENABLE = 132;
constexpr uint32_t MSG_DCC_PARAM = 1, MSG_DEPTH = 2, MSG_DCC_REPORT = 4, MSG_AFC_PARAM = 5, MSG_AFC_REPORT = 6;

// A factory station on the message path: it answers the firmware's requests
// for the test parameters (or drops them), measures depth on the chart it
// shows, acknowledges the reports and moves the chart to the next test
// point after each depth measurement.
class AfFactoryDual : public AfFramework {
protected:
    struct Station {
        std::vector<uint8_t> params;       // the answer to the parameter request
        bool drop_params = false;          // never answer it
        std::vector<uint32_t> charts;      // chart distance per test point (mm)
        std::vector<int32_t> depth;        // measured depth per test point; empty: the chart's
        std::vector<uint32_t> requests;    // command of every request seen
        std::vector<std::vector<uint8_t>> reports;
        uint32_t depths = 0;
    } station;

    void SetUp() override
    {
        AfFramework::SetUp();
        if (HasFatalFailure())
            return;
        sim_scene_current().contrast = 1.0;
    }

    void show_chart(uint32_t point)
    {
        if (point < station.charts.size())
            sim_scene_current().subject_distance_mm = station.charts[point];
    }

    void answer(const ap_algo_md::Block &md, const void *payload, size_t n)
    {
        std::vector<uint32_t> words(67, 0);
        words[0] = md.u32(AF_MD_MSG_ID);
        words[1] = md.u32(AF_MD_MSG_CMD);
        words[2] = 1;
        memcpy(&words[3], payload, std::min<size_t>(n, 256));
        ASSERT_EQ(0, s32(ext(MESSAGE, words), 0x18));
    }

    // Streams at most n frames with the station answering, ending early after
    // the first frame whose metadata `until` accepts; the frames.
    using Until = bool (*)(const ap_algo_md::Block &);
    std::vector<Frame> run(uint32_t n, Until until = nullptr)
    {
        std::vector<Frame> out;
        for (uint32_t i = 0; i < n; i++) {
            out.push_back(frame());
            const Frame &f = out.back();
            if (until != nullptr && f.md && until(*f.md))
                break;
            if (!f.md || f.md->u32(AF_MD_MSG_VALID) != 1 || f.md->u32(AF_MD_MSG_ACK) != 0)
                continue;
            const uint32_t cmd = f.md->u32(AF_MD_MSG_CMD);
            station.requests.push_back(cmd);
            if (cmd == MSG_DCC_PARAM || cmd == MSG_AFC_PARAM) {
                if (!station.drop_params)
                    answer(*f.md, station.params.data(), station.params.size());
            } else if (cmd == MSG_DEPTH) {
                const uint32_t k = station.depths++;
                const int32_t d = k < station.depth.size() ? station.depth[k]
                                                           : int32_t(sim_scene_current().subject_distance_mm);
                answer(*f.md, &d, 4);
                show_chart(k + 1);
            } else if (cmd == MSG_DCC_REPORT || cmd == MSG_AFC_REPORT) {
                const std::vector<uint8_t> r = f.md->bytes(AF_MD_MSG_PAYLOAD, 52);
                station.reports.push_back(r);
                const int32_t ack = 0;
                answer(*f.md, &ack, 4);
            }
        }
        return out;
    }

    // What the metadata's DCC words carried: {value, mask} per valid frame
    // (value 1, 2: the snapshot at test point 1, 2; 0: the final mask).
    static std::vector<std::pair<int32_t, int32_t>> dcc_words(const std::vector<Frame> &run)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const Frame &f : run)
            if (f.md && f.md->u32(AF_MD_DC_VALID) == 1)
                out.push_back({md_i32(*f.md, AF_MD_DC_VALUE), md_i32(*f.md, AF_MD_DC_RESULT)});
        return out;
    }
    static bool dcc_done(const ap_algo_md::Block &b) { return b.u32(AF_MD_DC_VALID) == 1 && b.u32(AF_MD_DC_VALUE) == 0; }
    static bool afc_done(const ap_algo_md::Block &b) { return b.u32(AF_MD_MMI_VALID) == 1; }

    static std::vector<uint8_t> bytes_of(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        return std::vector<uint8_t>(b, b + n);
    }
};

// The station's DCC points: charts at 300 and 1000 mm, code windows of
// +-60 around the calibration's prediction, depth windows 132..370 and
// 692..1915 mm (the firmware's own defaults).
struct DccPoint {
    int32_t distance;
    float m1, n1;
    int32_t minVcm, maxVcm;
    float m2, n2;
    int32_t minDistance, maxDistance;
    int32_t rectWidth, rectHeight;
    int32_t afcValid, depthValid;
};
const DccPoint kDcc[2] = {{300, 0.67f, 0.35f, -60, 60, 0.67f, 0.62f, 132, 370, 160, 160, 1, 1},
                          {1000, 0.4f, 0.35f, -60, 60, 0.4f, 0.59f, 692, 1915, 160, 160, 1, 1}};
static_assert(sizeof(kDcc) == 104, "DCC parameters");

struct AfcPoint {
    int32_t distance;
    float m, n;
    int32_t rectWidth, rectHeight;
    int32_t minVcm, maxVcm;
    int32_t afcValid;
};
static_assert(sizeof(AfcPoint[2]) == 64, "AFC parameters");

}  // namespace

// The DCC test over two charts: contrast AF, the push to the calibration's
// codes and the station's depth at each; with the chart's own depth both
// points pass (mask 0 in the metadata), a depth outside test 0's window sets
// bit 2 (4).
class AfFactoryDcc : public AfFactoryDual, public ::testing::WithParamInterface<int32_t> {};

TEST_P(AfFactoryDcc, TwoChartsReportTheirMask)
{
    const int32_t depth0 = GetParam();
    station.params = bytes_of(kDcc, sizeof(kDcc));
    station.charts = {300, 1000};
    if (depth0 > 0)
        station.depth = {depth0, 1000};
    show_chart(0);
    run(4);
    ASSERT_EQ(0, s32(ext(DCC_ENABLE, {1}), 0x18));
    std::vector<Frame> frames = run(220, dcc_done);
    std::string seen;
    for (uint32_t c : station.requests)
        seen += std::to_string(c) + " ";
    SCOPED_TRACE("requests: " + seen);
    // Parameters, a depth per chart, the report.
    ASSERT_GE(station.requests.size(), 4u);
    EXPECT_EQ(MSG_DCC_PARAM, station.requests[0]);
    EXPECT_EQ(2u, station.depths);
    ASSERT_EQ(1u, station.reports.size());
    // The final mask (value word 0); a snapshot word (value: the test point)
    // comes only while a depth answer is late.
    const std::vector<std::pair<int32_t, int32_t>> words = dcc_words(frames);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(std::make_pair(0, depth0 > 0 ? 4 : 0), words.back());
    for (size_t i = 0; i + 1 < words.size(); i++)
        EXPECT_EQ(0, words[i].second);
    // The second chart's contrast AF brought the lenses to it.
    EXPECT_LE(std::abs(code(0) - sim_focus_code_for_distance(cam_sensor[0]->focus, 1000.0)), 60);
    for (const ap::frames::Checker &c : checkers)
        EXPECT_TRUE(c.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Depth, AfFactoryDcc, ::testing::Values(0, 2000));

// The AFC test: contrast AF at each point (one chart at 300 mm, two areas)
// against the calibration's prediction: both pass, mask 0.
TEST_F(AfFactoryDual, AfcPointsOnOneChartPass)
{
    const AfcPoint points[2] = {{300, 0.67f, 0.35f, 160, 160, -60, 60, 1}, {300, 0.4f, 0.35f, 160, 160, -60, 60, 1}};
    station.params = bytes_of(points, sizeof(points));
    station.charts = {300};
    show_chart(0);
    run(4);
    ASSERT_EQ(0, s32(ext(AFC_ENABLE, {1}), 0x18));
    std::vector<Frame> frames = run(160, afc_done);
    ASSERT_FALSE(station.requests.empty());
    EXPECT_EQ(MSG_AFC_PARAM, station.requests[0]);
    ASSERT_EQ(1u, station.reports.size());
    ASSERT_TRUE(frames.back().md.has_value());
    ASSERT_TRUE(afc_done(*frames.back().md));
    EXPECT_EQ(0, md_i32(*frames.back().md, AF_MD_MMI_RESULT));
    EXPECT_LE(std::abs(code(0) - sim_focus_code_for_distance(cam_sensor[0]->focus, 300.0)), 60);
}

// The station never answers the parameter request: the controller stays
// idle (no lens moves, no further request, no mask) and the stream goes on.
TEST_F(AfFactoryDual, DroppedParameterAnswerLeavesTheControllerIdle)
{
    station.drop_params = true;
    station.charts = {300};
    show_chart(0);
    run(4);
    const int32_t held[2] = {code(0), code(1)};
    ASSERT_EQ(0, s32(ext(DCC_ENABLE, {1}), 0x18));
    std::vector<Frame> frames = run(40);
    ASSERT_EQ(1u, station.requests.size());
    EXPECT_EQ(MSG_DCC_PARAM, station.requests[0]);
    EXPECT_EQ(held[0], code(0));
    EXPECT_EQ(held[1], code(1));
    EXPECT_TRUE(dcc_words(frames).empty());
    for (const Frame &f : frames)
        EXPECT_TRUE(f.md.has_value());
    for (const ap::frames::Checker &c : checkers)
        EXPECT_TRUE(c.faults().empty());
}

// The learned blocks go round: the application processor hands the dual
// core its infinity record (126) and an empty transfer base (122); a
// continuous run's end stores the record again on slot 98, which reaches the
// application processor as event 7 carrying the block.
class AfFrameworkLearn : public AfFramework {
protected:
    AfFrameworkLearn() { depth_camera = true; }
};

TEST_F(AfFrameworkLearn, InfinityRecordComesBackAsEvent7)
{
    sim_scene_current().subject_distance_mm = 300;
    sim_scene_current().contrast = 1.0;
    // Sums and counts per camera and temperature band, as the AP kept them.
    int16_t record[30] = {};
    for (int i = 0; i < 10; i++) {
        record[i] = int16_t(1000 + i);
        record[10 + i] = 5;
    }
    std::vector<uint32_t> words(15);
    memcpy(words.data(), record, sizeof(record));
    ASSERT_EQ(0, s32(ext(122, std::vector<uint32_t>(8, 0)), 0x18));
    ASSERT_EQ(0, s32(ext(126, words), 0x18));
    (void)ap::take_events();
    ASSERT_EQ(0, s32(ext(AF_MODE, {4}), 0x18));
    stream(60);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24);
    std::vector<ap::cmd::Event> learned;
    for (const ap::Received &e : ap::take_events()) {
        const ap::cmd::Event ev = ap::cmd::decode_event(e.msg);
        if (ev.type == 7)
            learned.push_back(ev);
    }
    ASSERT_FALSE(learned.empty());
    for (const ap::cmd::Event &ev : learned) {
        EXPECT_EQ(0u, ev.cam);
        std::vector<uint8_t> p = ev.payload;   // trailing zeros come trimmed
        p.resize(64, 0);
        EXPECT_EQ(0, memcmp(p.data(), record, 40));
    }
}
// The kit's front end halves the preview raw (3968 x 2976 sensor, work area
// 1984 x 1488 under the 1920 x 1080 preview), while the crop region and the
// statistics windows count the sensor's own pixels: the statistics window of
// an AF region covers the pixels the region names, wherever in the preview it
// lies, and not the place half way to the array's corner.
TEST_F(AfFramework, RegionOnAScalingFrontEndGetsItsWindowOnItsOwnPixels)
{
    ASSERT_EQ(1u, log_count("change env_data crop_region = [0, 0, 3968, 2976]"));
    ASSERT_GE(log_count("prev_crop2_region: x = 0, y = 0, width = 1984, height = 1488"), 1u)
        << "the front end scales the preview raw";
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_AUTO}), 0x18));
    stream(2);
    struct Case {
        int32_t cx, cy;   // the region's centre in the active array; 400 x 400
    };
    const Case cases[] = {{700, 900}, {3100, 2100}, {2600, 1000}};
    uint32_t trigger = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "region centre (" << c.cx << ", " << c.cy << ")");
        const std::vector<uint32_t> region = {uint32_t(c.cx - 200), uint32_t(c.cy - 200), uint32_t(c.cx + 200),
                                              uint32_t(c.cy + 200), 1};
        ASSERT_EQ(0, s32(ext(17, region), 0x18));
        ASSERT_EQ(0, s32(ext(AF_TRIGGER, {1, trigger++}), 0x18));
        stream(3);
        // The last focus window (index 1: the run's own) the statistics were configured with.
        const std::string &log = fw_log();
        const std::string key = "config stat3a focus window[1][top_x:";
        const size_t at = log.rfind(key);
        ASSERT_NE(std::string::npos, at) << "no focus window";
        int w[4] = {};
        ASSERT_EQ(4, sscanf(log.c_str() + at + key.size(), "%d, top_y:%d, bottom_x:%d, bottom_y:%d", &w[0], &w[1],
                            &w[2], &w[3]));
        EXPECT_NEAR((w[0] + w[2]) / 2, c.cx, 40) << "window x " << w[0] << ".." << w[2];
        EXPECT_NEAR((w[1] + w[3]) / 2, c.cy, 40) << "window y " << w[1] << ".." << w[3];
        EXPECT_NEAR(w[2] - w[0], 400, 100);
        EXPECT_NEAR(w[3] - w[1], 400, 100);
        stream(40);   // the search ends before the next region
    }
}

// An AF region (17, in the active array) becomes the focus rectangle the
// core programs as its statistics windows; an inverted region is converted
// like any other (a rectangle of negative width), and the core's touch
// window is placed on its centre, as for the region it mirrors.
TEST_F(AfFramework, RegionBecomesTheStatisticsWindowAndAnInvertedOneIsConvertedToo)
{
    auto window1 = []() {
        // The last focus window (index 1: the run's own) the statistics were configured with.
        const std::string &log = fw_log();
        const std::string key = "config stat3a focus window[1][top_x:";
        const size_t at = log.rfind(key);
        if (at == std::string::npos)
            return std::array<int, 4>{-1, -1, -1, -1};
        std::array<int, 4> w{};
        sscanf(log.c_str() + at + key.size(), "%d, top_y:%d, bottom_x:%d, bottom_y:%d", &w[0], &w[1], &w[2], &w[3]);
        return w;
    };
    ASSERT_EQ(0, s32(ext(AF_MODE, {MODE_AUTO}), 0x18));
    stream(2);
    struct Case {
        std::vector<uint32_t> region;
    };
    // Left and right of the array's centre, 400 x 400.
    const Case cases[] = {{{400, 1288, 800, 1688, 1}}, {{3168, 1288, 3568, 1688, 1}}};
    std::array<int, 4> win[2];
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(0, s32(ext(17, cases[k].region), 0x18));
        ASSERT_EQ(0, s32(ext(AF_TRIGGER, {1, uint32_t(20 + k)}), 0x18));
        stream(3);
        win[k] = window1();
        stream(40);   // the search ends before the next region
        ASSERT_GE(win[k][0], 0) << "no window for region " << k;
        EXPECT_GT(win[k][2], win[k][0]);
        EXPECT_GT(win[k][3], win[k][1]);
    }
    // The window follows the region across the frame, about the same size
    // (the core adjusts it a little from run to run).
    EXPECT_LT(win[0][2], win[1][0]);
    EXPECT_NEAR(win[0][1], win[1][1], 16);
    EXPECT_NEAR(win[0][2] - win[0][0], win[1][2] - win[1][0], 16);
    // Inverted: converted, not refused; the next search's window is that of
    // the region it mirrors.
    ASSERT_EQ(0, s32(ext(17, {3568, 1288, 3168, 1688, 1}), 0x18));
    ASSERT_EQ(0, s32(ext(AF_TRIGGER, {1, 30}), 0x18));
    stream(3);
    EXPECT_EQ(0u, log_count("invalid af region"));
    const std::array<int, 4> mirrored = window1();
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(win[1][i], mirrored[i], 16) << "corner word " << i;
}
