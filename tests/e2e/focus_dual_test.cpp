// Dual-camera focus on a booted firmware: the IMX286 dual module (an LC898214
// actuator behind each camera, the EEPROM's AF record per camera) acquired as
// cameras 0 and 2 in the two-pipe dual flow, with the algorithm modules on.
// Each camera's statistics come from its own lens position and the subject
// distance; the dual AF variant moves both actuators until the focus values
// peak. Contrast TAF from either end, a flat scene, two subjects, CAF from
// camera open (with and without the laser), CAF refocusing once after a
// subject move or a phone motion, a covered laser, video CAF, a touch while
// recording (video stages, AE lock), and the learned records going round
// with the application processor (transform base, learned infinity).
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "algo/af/af_types.h"
#include "algo/af/af_zelaf.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/algo_mgr.h"
#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "ap/modes_imx286dual.h"
#include "e2e/dual_fixture.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/i2c/laser/vl53l0.h"
#include "sim/i2c/lens/lens_models.h"
#include "sim/i2c/sensor/imx286.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

class FocusDual : public DualFocus {
protected:
    void before_open() override
    {
        for (unsigned k = 0; k < 2; k++) {
            ASSERT_NE(nullptr, cam_sensor[k]);
            ASSERT_NE(nullptr, lens[k]);
        }
    }
};

}  // namespace

TEST_F(FocusDual, ContrastTafFromTheFarEndBringsBothLensesToTheSubject)
{
    subject(500);
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(5, [](const Report &) { return false; });
    // Both lenses wait at the far end of their range.
    EXPECT_LT(code(0), focused(0));
    EXPECT_LT(code(1), focused(1));
    const uint32_t before = frames_run_;
    const uint64_t start = sim_now_ns();
    moved_[0] = moved_[1] = 0;
    trigger(7);
    ASSERT_FALSE(HasFatalFailure());
    bool scanned = false;
    const bool done = stream_until(150, [&](const Report &r) {
        scanned = scanned || r.state == ACTIVE_SCAN;
        return ended(r);
    });
    ASSERT_TRUE(done) << "no result after 150 frames; state " << last_.state << ", lenses " << code(0) << " "
                      << code(1);
    bench("TAF 500 mm from far", frames_run_ - before, start);
    EXPECT_TRUE(scanned);
    EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    EXPECT_EQ(7, last_.trigger_id);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
    EXPECT_GE(moved_[0], 3u);
    EXPECT_EQ(code(0), last_.md_code);
    EXPECT_EQ(code(1), last_.md_code2);
    for (const ap::frames::Checker &c : checkers)
        EXPECT_TRUE(c.faults().empty());
}

TEST_F(FocusDual, ContinuousFocusFromCameraOpenConverges)
{
    subject(500);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t start = sim_now_ns();
    const bool done = stream_until(150, [](const Report &r) { return r.reported && r.state == PASSIVE_FOCUSED; });
    ASSERT_TRUE(done) << "CAF did not converge; state " << last_.state << ", lenses " << code(0) << " " << code(1);
    bench("CAF from open, 500 mm", frames_run_, start);
    // Without a range the primary sweeps from the far end.
    int32_t first = -1;
    for (size_t i = 2; i < moves_.size() && first < 0; i++)
        if (moves_[i][0] != moves_[1][0])
            first = moves_[i][0];
    EXPECT_LT(first, focused(0) - 48) << "first primary move to " << first << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
    EXPECT_EQ(code(0), last_.md_code);
    // Watching: a still scene keeps both lenses.
    const int32_t held[2] = {code(0), code(1)};
    stream_until(15, [](const Report &) { return false; });
    EXPECT_EQ(held[0], code(0));
    EXPECT_EQ(held[1], code(1));
}

class FocusDualLaser : public FocusDual {
protected:
    FocusDualLaser() { laser = true; }
};

TEST_F(FocusDualLaser, ContinuousFocusFromCameraOpenStartsNearTheSubject)
{
    subject(500);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t start = sim_now_ns();
    const bool done = stream_until(150, [](const Report &r) { return r.reported && r.state == PASSIVE_FOCUSED; });
    ASSERT_TRUE(done) << "CAF did not converge; state " << last_.state << ", lenses " << code(0) << " " << code(1);
    bench("CAF from open with the laser, 500 mm", frames_run_, start);
    // With the laser the run starts from its range's start rules: at 500 mm
    // the suggestion is the infinity edge, and the first run after the camera
    // opened goes up from the infinity end there (the nearer subjects, where
    // the laser shortens the run, are in FocusDualOpen).
    int32_t first = -1;
    for (size_t i = 2; i < moves_.size() && first < 0; i++)
        if (moves_[i][0] != moves_[1][0])
            first = moves_[i][0];
    EXPECT_LT(first, focused(0) - 48) << "first primary move to " << first << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
}

// Contrast TAF on nearer and farther subjects: each scene ends at its own
// code on both cameras.
class FocusDualScene : public FocusDual, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FocusDualScene, ContrastTafEndsAtTheSubjectsCode)
{
    const uint32_t mm = GetParam();
    subject(mm);
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(5, [](const Report &) { return false; });
    const uint32_t before = frames_run_;
    const uint64_t start = sim_now_ns();
    moved_[0] = moved_[1] = 0;
    trigger(9);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(stream_until(150, ended)) << "no result; state " << last_.state << ", lenses " << code(0) << " "
                                          << code(1);
    bench(("TAF " + std::to_string(mm) + " mm from far").c_str(), frames_run_ - before, start);
    EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    EXPECT_EQ(9, last_.trigger_id);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
    EXPECT_EQ(code(0), last_.md_code);
    EXPECT_EQ(code(1), last_.md_code2);
}

INSTANTIATE_TEST_SUITE_P(Subjects, FocusDualScene, ::testing::Values(150u, 3000u));

// TAF from the near end: after a run on a near subject the lenses start at
// its codes; a far subject ends at codes of its own.
TEST_F(FocusDual, ContrastTafFromTheNearEndEndsAtAnotherCode)
{
    subject(150);
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(5, [](const Report &) { return false; });
    trigger(1);
    ASSERT_TRUE(stream_until(150, ended)) << "near run: state " << last_.state;
    ASSERT_EQ(FOCUSED_LOCKED, last_.state);
    const int32_t near[2] = {code(0), code(1)};

    // As the application processor starts a new TAF: AF off, then AUTO.
    subject(3000);
    mode(0);
    stream_until(2, [](const Report &) { return false; });
    mode(MODE_AUTO);
    stream_until(5, [](const Report &) { return false; });
    const uint32_t before = frames_run_;
    const uint64_t start = sim_now_ns();
    moved_[0] = moved_[1] = 0;
    trigger(2);
    ASSERT_FALSE(HasFatalFailure());
    // The first run's locked state stands until the new run reports a scan.
    bool scanned = false;
    ASSERT_TRUE(stream_until(150, [&](const Report &r) {
        scanned = scanned || r.state == ACTIVE_SCAN;
        return scanned && ended(r);
    })) << "far run: state " << last_.state;
    bench("TAF 3000 mm from near", frames_run_ - before, start);
    EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    EXPECT_EQ(2, last_.trigger_id);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
    EXPECT_GE(moved_[0], 3u);
    EXPECT_GT(near[0] - code(0), 48) << "the two scenes end at different codes";
    EXPECT_GT(near[1] - code(1), 48);
    EXPECT_EQ(code(0), last_.md_code);
    EXPECT_EQ(code(1), last_.md_code2);
}

// A scene without contrast: the run finds no peak and ends on the
// infinity side.
TEST_F(FocusDual, FlatSceneEndsOnTheInfinityCode)
{
    subject(500);
    sim_scene_current().contrast = 0.0;
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(5, [](const Report &) { return false; });
    trigger(3);
    ASSERT_TRUE(stream_until(150, ended)) << "state " << last_.state;
    EXPECT_EQ(3, last_.trigger_id);
    // No learned record: each lens ends on its module's start (5 m) code.
    for (unsigned k = 0; k < 2; k++)
        EXPECT_EQ(sim_focus_code_for_distance(cam_sensor[k]->focus, 5000.0), code(k)) << "camera " << k;
    EXPECT_EQ(code(0), last_.md_code);
    EXPECT_EQ(code(1), last_.md_code2);
}

// A covered laser reads a few millimetres at a huge return: no laser
// trigger while the block is new.
TEST_F(FocusDualLaser, BlockedLaserTriggersNoRun)
{
    ASSERT_NE(nullptr, laser_chip);
    subject(500);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(converge_caf()) << states_since(0);
    stream_until(10, [](const Report &) { return false; });
    const size_t log_mark = fw_log().size();
    const int32_t held[2] = {code(0), code(1)};
    laser_chip->blocked = true;
    stream_until(10, [](const Report &) { return false; });
    // Seen as blocked (a change of the laser's view may show as a move), but
    // no laser trigger and no run: both lenses stay.
    EXPECT_GT(logged_since(log_mark, "bLaserIsBlock:1"), 0u);
    EXPECT_EQ(0u, logged_since(log_mark, "bLaserTrigger:1"));
    EXPECT_EQ(0u, logged_since(log_mark, RUN_START));
    EXPECT_EQ(held[0], code(0));
    EXPECT_EQ(held[1], code(1));
}

// Video: continuous video AF on the camera mode of a recording.
TEST_F(FocusDual, ContinuousVideoFocusesOnTheSubject)
{
    subject(500);
    ASSERT_EQ(0, s32(ext_set(0, CAMERA_MODE, 4), 0x18));
    mode(MODE_CONTINUOUS_VIDEO);
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t start = sim_now_ns();
    const bool done = converge_caf(200);
    ASSERT_TRUE(done) << "states " << states_since(0) << ", lenses " << code(0) << " " << code(1);
    bench("video CAF from open, 500 mm", frames_run_, start);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
}

// A touch while recording (camera mode 4): the run goes through the video
// stages (8 to 15) to the subject, with AE locked by the AF once while the
// lens searches and given back once at the result.
TEST_F(FocusDual, VideoTouchPassesTheVideoStagesWithAeLockedOnce)
{
    subject(500);
    ASSERT_EQ(0, s32(ext_set(0, CAMERA_MODE, 4), 0x18));
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(10, [](const Report &) { return false; });
    const size_t log_mark = fw_log().size();
    trigger(9);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<int32_t> stages;
    bool locked_in_search = true;
    const bool done = stream_until(200, [&](const Report &r) {
        const ST_AF_DATA_HANDLE *h = core();
        if (h != nullptr && h->stage[0] != 0 && (stages.empty() || stages.back() != h->stage[0])) {
            stages.push_back(h->stage[0]);
            locked_in_search = locked_in_search && (h->stage[0] < 10 || h->stAELock[0].bAElockFlag == 1);
        }
        return ended(r);
    });
    std::string seen;
    for (int32_t st : stages)
        seen += std::to_string(st) + " ";
    SCOPED_TRACE("stages " + seen);
    ASSERT_TRUE(done) << "states " << states_since(0);
    EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    stream_until(20, [](const Report &) { return false; });
    ASSERT_FALSE(stages.empty());
    for (int32_t st : stages)
        EXPECT_TRUE(st >= 8 && st <= 15) << st;
    EXPECT_EQ(14, stages.back()) << "the run's end stage";
    EXPECT_TRUE(locked_in_search) << "AE not locked while the lens searched";
    EXPECT_EQ(1u, logged_since(log_mark, "successful, lock = 1"));
    EXPECT_EQ(1u, logged_since(log_mark, "successful, lock = 0"));
    ASSERT_NE(nullptr, core());
    EXPECT_EQ(0, core()->stAELock[0].bAElockFlag) << "AE still held";
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
}

// Two subjects in the window: the sharper, nearer one wins.
TEST_F(FocusDual, TwoSubjectsEndOnTheSharperOne)
{
    subject(500);
    sim_scene_current().background_mm = 2000;
    sim_scene_current().background_contrast = 0.5;
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(5, [](const Report &) { return false; });
    trigger(4);
    ASSERT_TRUE(stream_until(150, ended)) << "state " << last_.state;
    EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
}

// CAF on a subject that moves once it is in focus: one new run (the states
// go unfocused, scanning, focused) that ends at the subject's new code.
struct Move {
    uint32_t from_mm, to_mm;
};
class FocusDualMove : public FocusDual, public ::testing::WithParamInterface<Move> {};

TEST_P(FocusDualMove, ContinuousFocusRefocusesOnceAfterTheSubjectMoves)
{
    const Move m = GetParam();
    // The subject brighter than the wall behind it and filling the
    // histogram window at half a metre: its move changes what the scene
    // detector sees besides the focus values. It moves once the detector's
    // reference, taken anew after each run, has settled (16 frames).
    sim_scene_current().subject_reflectance = 1.6;
    sim_scene_current().subject_share_at_1m = 0.25;
    subject(m.from_mm);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(converge_caf()) << "no first convergence; states " << states_since(0);
    stream_until(20, [](const Report &) { return false; });
    ASSERT_EQ(0u, runs_since(states_.size() - 20)) << "a still scene rescanned: " << states_since(0);

    const size_t mark = states_.size(), log_mark = fw_log().size();
    const uint64_t start = sim_now_ns();
    moved_[0] = moved_[1] = 0;
    subject(m.to_mm);
    const bool again = stream_until(200, [&](const Report &r) {
        return runs_since(mark) > 0 && r.reported && r.state == PASSIVE_FOCUSED;
    });
    ASSERT_TRUE(again) << "no refocus; states " << states_since(mark) << ", lenses " << code(0) << " " << code(1);
    bench(("CAF refocus " + std::to_string(m.from_mm) + " -> " + std::to_string(m.to_mm) + " mm").c_str(),
          uint32_t(states_.size() - mark), start);
    stream_until(20, [](const Report &) { return false; });
    EXPECT_EQ(1u, runs_since(mark)) << "states " << states_since(mark);
    EXPECT_EQ(1u, logged_since(log_mark, RUN_START)) << "focus runs the core started";
    // The move is reported (unfocused), the run scanning once its hybrid
    // data is gathered, until it ends focused.
    EXPECT_EQ("2 6 1 2", states_since(mark - 1)) << "states after the move";
    EXPECT_EQ(PASSIVE_FOCUSED, last_.state);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
    EXPECT_EQ(code(0), last_.md_code);
}

INSTANTIATE_TEST_SUITE_P(Subjects, FocusDualMove, ::testing::Values(Move{500, 1500}, Move{2000, 400}),
                         [](const ::testing::TestParamInfo<Move> &i) {
                             return std::to_string(i.param.from_mm) + "to" + std::to_string(i.param.to_mm);
                         });

// The phone turns (twelve gyro samples) and comes to rest: one run once it
// is still again, none while it moves.
TEST_F(FocusDual, PhoneMotionThenStillnessStartsOneRun)
{
    subject(500);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 150 && !(last_.reported && last_.state == PASSIVE_FOCUSED); i++) {
        motion(0.0f);
        ASSERT_TRUE(frame());
    }
    ASSERT_EQ(PASSIVE_FOCUSED, last_.state) << states_since(0);
    for (int i = 0; i < 10; i++) {
        motion(0.0f);
        frame();
    }
    const size_t mark = states_.size(), log_mark = fw_log().size();
    for (int i = 0; i < 12; i++) {
        motion(0.5f);
        frame();
    }
    const size_t during = logged_since(log_mark, RUN_START);
    for (int i = 0; i < 60; i++) {
        motion(0.0f);
        frame();
    }
    EXPECT_EQ(0u, during) << "a run while the phone moves";
    EXPECT_EQ(1u, logged_since(log_mark, "Move and trigger!!"));
    EXPECT_EQ(1u, logged_since(log_mark, RUN_START)) << "states " << states_since(mark);
    EXPECT_EQ("2 6 1 2", states_since(mark - 1));
    EXPECT_EQ(PASSIVE_FOCUSED, last_.state);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
}



namespace {

// The learned records go round with the application processor: it hands the
// core an empty transform base (122); continuous runs that end well focused
// (not the camera-open one) store the base again on slot 96, which reaches
// the application processor as event 6 carrying it. The user pans from one
// subject to another (the phone turns, then rests), a run per pan.
class FocusDualLearn : public FocusDual {
protected:
    FocusDualLearn() { depth_camera = true; }
    void SetUp() override
    {
        FocusDual::SetUp();
        if (HasFatalFailure())
            return;
        sim_scene_current().contrast = 1.0;
        // A lens with a short depth of field: a run's curve rises and falls
        // clearly within its few steps, as the learned records ask.
        for (sim_i2c_sensor *c : cam_sensor)
            c->focus.sigma_codes = 30.0;
    }
    std::vector<ap::cmd::Event> events(uint32_t type)
    {
        std::vector<ap::cmd::Event> out;
        for (const ap::Received &e : ap::take_events()) {
            const ap::cmd::Event ev = ap::cmd::decode_event(e.msg);
            if (ev.type == type)
                out.push_back(ev);
        }
        return out;
    }
    // The phone turns for twelve frames onto a subject at `mm`, then rests
    // until the continuous focus has run and reported focused (true).
    bool pan_to(uint32_t mm)
    {
        const size_t mark = states_.size();
        for (int i = 0; i < 12; i++) {
            motion(0.5f);
            if (i == 6)
                subject(mm);
            if (!frame())
                return false;
        }
        for (int i = 0; i < 150; i++) {
            motion(0.0f);
            if (!frame())
                return false;
            if (runs_since(mark) > 0 && last_.reported && last_.state == PASSIVE_FOCUSED)
                return true;
        }
        return false;
    }
    // The base words of an event-6 payload (trailing zeros come trimmed).
    struct Base {
        int finish, count, min0, min1, max0, max1;
    };
    static Base base_of(const ap::cmd::Event &ev)
    {
        std::vector<uint8_t> p = ev.payload;
        p.resize(30, 0);
        auto u16 = [&p](size_t at) { return int(p[at] | p[at + 1] << 8); };
        return {int(int8_t(p[0])), int(int8_t(p[1])), u16(6), u16(8), u16(10), u16(12)};
    }
};

TEST_F(FocusDualLearn, GoodContinuousRunsBuildTheTransformBase)
{
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, 122, std::vector<uint32_t>(8, 0))), 0x18));
    subject(1500);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(converge_caf()) << "states " << states_since(0);
    EXPECT_TRUE(events(6).empty()) << "the camera-open run fed the base";

    // Nearer subject: the first pair of codes.
    ASSERT_TRUE(pan_to(400)) << "no run after the pan; states " << states_since(0);
    const int32_t near0 = code(0), near1 = code(1);
    std::vector<ap::cmd::Event> ev = events(6);
    ASSERT_EQ(1u, ev.size());
    Base b = base_of(ev[0]);
    EXPECT_EQ(0, b.finish);
    EXPECT_EQ(1, b.count);
    EXPECT_EQ(near0, b.min0);
    EXPECT_EQ(near1, b.min1);
    EXPECT_LE(std::abs(b.min0 - focused(0)), 24);

    // Farther subject: a second pair, the lower secondary code first.
    ASSERT_TRUE(pan_to(3000)) << "no run after the pan; states " << states_since(0);
    ev = events(6);
    ASSERT_EQ(1u, ev.size());
    b = base_of(ev[0]);
    EXPECT_EQ(2, b.count);
    EXPECT_EQ(code(0), b.min0);
    EXPECT_EQ(code(1), b.min1);
    EXPECT_EQ(near0, b.max0);
    EXPECT_EQ(near1, b.max1);
    EXPECT_LT(b.min1, b.max1);
}

// The learned infinity record the application processor keeps (126): per
// camera and temperature band the sum and count of learned codes, then the
// miss count and the switch. A continuous run that ends more than 20 codes
// below the learned code is run again once; a re-run that misses again
// counts, and the fifth miss switches retriggering off. Each judgement
// stores the record, which comes back as event 7.
TEST_F(FocusDualLearn, RunsBeyondTheLearnedInfinityAreRunAgainUntilTheFifthMiss)
{
    int16_t record[30] = {};
    for (int b = 0; b < 5; b++) {
        record[b] = 5 * 260;      // camera 0 learned 260
        record[5 + b] = 5 * 300;  // camera 1 learned 300
        record[10 + b] = record[15 + b] = 5;
    }
    record[20] = 3;  // three misses so far
    std::vector<uint32_t> words(15);
    memcpy(words.data(), record, sizeof(record));
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, 126, words)), 0x18));
    size_t stored = 0;  // event-7 records of the last call
    auto misses = [this, &stored](int *off) {
        std::vector<ap::cmd::Event> ev = events(7);
        stored = ev.size();
        if (ev.empty())
            return -1;
        std::vector<uint8_t> p = ev.back().payload;
        p.resize(60, 0);
        *off = int16_t(p[42] | p[43] << 8);
        return int(int16_t(p[40] | p[41] << 8));
    };
    const char *const RERUN = "Retrigger Work";
    // Every subject here focuses more than 20 codes below the learned codes.
    subject(1500);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(converge_caf()) << "states " << states_since(0);
    ASSERT_LT(code(0), 240);
    stream_until(60, [](const Report &) { return false; });
    EXPECT_EQ(1u, logged_since(0, RERUN));
    EXPECT_EQ(2u, logged_since(0, RUN_START)) << "the run and its re-run; states " << states_since(0);
    int off = -1;
    EXPECT_EQ(4, misses(&off));
    EXPECT_EQ(0, off);
    EXPECT_EQ(2u, stored) << "one record per run end";

    ASSERT_TRUE(pan_to(3000)) << "states " << states_since(0);
    stream_until(60, [](const Report &) { return false; });
    EXPECT_EQ(2u, logged_since(0, RERUN));
    EXPECT_EQ(5, misses(&off));
    EXPECT_EQ(1, off);

    // Switched off: a run beyond the learned code stands.
    const size_t log_mark = fw_log().size();
    ASSERT_TRUE(pan_to(1500)) << "states " << states_since(0);
    stream_until(60, [](const Report &) { return false; });
    EXPECT_EQ(0u, logged_since(log_mark, RERUN));
    EXPECT_EQ(1u, logged_since(log_mark, RUN_START));
    EXPECT_EQ(5, misses(&off));
    EXPECT_EQ(1, off);
    EXPECT_EQ(1u, stored) << "one record per run end";
    EXPECT_LE(std::abs(code(0) - focused(0)), 24);
}

}  // namespace
