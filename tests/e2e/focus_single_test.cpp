// Single-camera AF closing the loop on the board: the imx179 kit's actuator
// moves the lens, the module's optics turn lens position and subject distance
// into the AF windows' focus values, and the AF module (contrast search) drives
// the lens through the application processor's mode and trigger commands.
// Each case checks where the lens ends against the code that focuses the
// subject (c*), the AF state and the lens code the output metadata reports.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_af.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/stream_fixture.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t AF_MODE = 16, AF_TRIGGER = 18, MOTION_SENSOR = 63;
constexpr uint32_t MODE_AUTO = 1, MODE_CONTINUOUS_PICTURE = 4;
constexpr uint32_t PASSIVE_SCAN = 1, PASSIVE_FOCUSED = 2, ACTIVE_SCAN = 3, FOCUSED_LOCKED = 4,
                   NOT_FOCUSED_LOCKED = 5;
// The tuning's coarse step: a contrast search ends within one of the peak.
constexpr int32_t COARSE_STEP = 32;
// The block's AF words.
constexpr uint32_t MD_RESULT_VALID = 99880, MD_TRIGGER_ID = 99884, MD_LENS_CODE = 100232;
// The AF module's EXIF record in the block (1,000 bytes) and its byte naming
// the curve the last run's end code was chosen from (6: infinity or PD code).
constexpr uint32_t MD_AF_EXIF = 148828, EXIF_CURVE_CHOICE = 19;
constexpr uint8_t CHOICE_INFINITY = 6;

class FocusSingle : public StreamBoot {
protected:
    FocusSingle() { algorithms = true; }

    struct Frame {
        uint32_t state;       // the last AF state reported so far
        bool reported;        // reported with this frame
        int32_t trigger_id;
        int32_t md_code;      // lens code in the metadata
        int32_t lens;         // actuator position after the frame
        int32_t curve_choice; // curve-choice byte of the EXIF record
    };

    void SetUp() override
    {
        StreamBoot::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(bool(sensor->focus.lens_code)) << "the kit's actuator focuses the sensor";
        // The phone is held still: the motion sensors report it.
        ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, MOTION_SENSOR, ap_tuning::still_motion_record())), 0x18));
    }

    int32_t lens() const { return sensor->focus.lens_code(); }
    int32_t code_for(uint32_t mm) const { return sim_focus_code_for_distance(sensor->focus, mm); }

    void subject(uint32_t mm, double contrast = 1.0)
    {
        sim_scene_current().subject_distance_mm = mm;
        sim_scene_current().contrast = contrast;
    }

    // The subject brighter than the wall behind it, filling more of the
    // histogram window the closer it comes.
    void bright_subject()
    {
        sim_scene_current().subject_reflectance = 1.6;
        sim_scene_current().subject_share_at_1m = 0.04;
    }

    void mode(uint32_t m) { ASSERT_EQ(0, s32(ext_set(0, AF_MODE, m), 0x18)); }
    void trigger(uint32_t id) { ASSERT_EQ(0, s32(ext_set(0, AF_TRIGGER, 1, id), 0x18)); }

    // Streams preview frames one after the other until `done` holds for a
    // frame (true) or n frames went (false).
    template <typename Done>
    bool stream_until(uint32_t n, Done done)
    {
        for (uint32_t k = 0; k < n; k++) {
            const uint32_t f = next_frame_++;
            const uint32_t slot = f % SLOTS;
            ap::IspMsg r;
            if (!answered(send_preview(f, slot), &r)) {
                ADD_FAILURE() << "frame " << f << " not answered";
                return false;
            }
            frames_run_++;
            const Frame fr = read_frame(slot);
            last_ = fr;
            if (done(fr))
                return true;
        }
        return false;
    }

    Frame read_frame(uint32_t slot)
    {
        Frame f{state_, false, -1, -1, lens(), -1};
        ap_meta::Buffer buf(ap_frames(meta_buf(slot)), 614400);
        const auto v = buf.get(ap_algo_md::kTag);
        EXPECT_TRUE(v.has_value()) << "no algorithm metadata";
        if (!v)
            return f;
        const std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(v->bytes);
        EXPECT_TRUE(b.has_value());
        if (!b)
            return f;
        const std::vector<uint8_t> flags = b->bytes(MD_RESULT_VALID, 2);
        f.reported = flags[0] != 0;
        if (f.reported)
            state_ = flags[1];
        f.state = state_;
        f.trigger_id = int32_t(b->u32(MD_TRIGGER_ID));
        f.md_code = int32_t(b->u32(MD_LENS_CODE));
        f.curve_choice = b->bytes(MD_AF_EXIF + EXIF_CURVE_CHOICE, 1)[0];
        return f;
    }

    void face_appears(bool landmarks);

    uint32_t next_frame_ = 1;
    uint32_t frames_run_ = 0;
    uint32_t state_ = 0;
    Frame last_{};
};

}  // namespace

TEST_F(FocusSingle, ContrastTafFromTheFarEndEndsWithinACoarseStepOfTheSubject)
{
    subject(400);
    const int32_t target = code_for(400);
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(10, [](const Frame &) { return false; });
    // The module started and parked the lens at its infinity end.
    EXPECT_LE(std::abs(lens() - ap_tuning::kAfInfinityCode), COARSE_STEP) << "lens " << lens();
    trigger(7);
    ASSERT_FALSE(HasFatalFailure());
    bool scanned = false;
    const bool done = stream_until(150, [&](const Frame &f) {
        scanned = scanned || f.state == ACTIVE_SCAN;
        return f.reported && (f.state == FOCUSED_LOCKED || f.state == NOT_FOCUSED_LOCKED);
    });
    ASSERT_TRUE(done) << "no result after 150 frames; state " << last_.state << ", lens " << lens();
    EXPECT_TRUE(scanned);
    EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    EXPECT_EQ(7, last_.trigger_id);
    EXPECT_LE(std::abs(lens() - target), COARSE_STEP) << "lens " << lens() << ", c* " << target;
    EXPECT_EQ(lens(), last_.md_code);
    EXPECT_TRUE(checker.faults().empty());
}

TEST_F(FocusSingle, TwoSubjectsEndOnTheSharperOne)
{
    // A textured subject at 400 mm before a weaker background at 2 m: the
    // curve has two peaks, the run ends on the higher.
    subject(400);
    sim_scene_current().background_mm = 2000;
    sim_scene_current().background_contrast = 0.5;
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(10, [](const Frame &) { return false; });
    trigger(11);
    ASSERT_FALSE(HasFatalFailure());
    const bool done = stream_until(150, [](const Frame &f) {
        return f.reported && (f.state == FOCUSED_LOCKED || f.state == NOT_FOCUSED_LOCKED);
    });
    ASSERT_TRUE(done) << "no result after 150 frames; state " << last_.state << ", lens " << lens();
    EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    EXPECT_LE(std::abs(lens() - code_for(400)), COARSE_STEP) << "lens " << lens() << ", c* " << code_for(400);
}

TEST_F(FocusSingle, FlatSceneEndsOnTheInfinityCode)
{
    subject(400, 0.0);
    mode(MODE_AUTO);
    ASSERT_FALSE(HasFatalFailure());
    stream_until(10, [](const Frame &) { return false; });
    trigger(3);
    ASSERT_FALSE(HasFatalFailure());
    const bool done = stream_until(150, [](const Frame &f) {
        return f.reported && (f.state == FOCUSED_LOCKED || f.state == NOT_FOCUSED_LOCKED);
    });
    ASSERT_TRUE(done) << "no result after 150 frames; state " << last_.state << ", lens " << lens();
    EXPECT_LE(std::abs(lens() - ap_tuning::kAfInfinityCode), COARSE_STEP / 2) << "lens " << lens();
    EXPECT_EQ(lens(), last_.md_code);
    // The EXIF record the application processor receives names the infinity
    // choice.
    EXPECT_EQ(CHOICE_INFINITY, last_.curve_choice);
}

TEST_F(FocusSingle, ContinuousFocusFromCameraOpenConvergesAndHolds)
{
    bright_subject();
    subject(400);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    bool scanned = false;
    const bool first = stream_until(150, [&](const Frame &f) {
        scanned = scanned || f.state == PASSIVE_SCAN;
        return f.reported && f.state == PASSIVE_FOCUSED;
    });
    ASSERT_TRUE(first) << "CAF did not converge; state " << last_.state << ", lens " << lens();
    EXPECT_TRUE(scanned);
    EXPECT_LE(std::abs(lens() - code_for(400)), COARSE_STEP) << "lens " << lens() << ", c* " << code_for(400);
    EXPECT_EQ(lens(), last_.md_code);

    // Watching: a still scene keeps the lens and the state; no new scan.
    const int32_t held = lens();
    bool rescanned = false;
    stream_until(30, [&](const Frame &f) {
        rescanned = rescanned || f.state == PASSIVE_SCAN;
        return false;
    });
    EXPECT_FALSE(rescanned);
    EXPECT_EQ(held, lens());
    EXPECT_EQ(PASSIVE_FOCUSED, last_.state);
    EXPECT_TRUE(checker.faults().empty());
}

// A subject that only changes its distance changes nothing but the focus
// values, and a contrast drop whose histogram still matches the reference is
// no scene change for the detector: the subject here also shows in the
// histogram window, as a real subject would.
TEST_F(FocusSingle, ContinuousFocusFollowsAMovingSubject)
{
    bright_subject();
    subject(400);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(stream_until(150, [](const Frame &f) { return f.reported && f.state == PASSIVE_FOCUSED; }));
    stream_until(10, [](const Frame &) { return false; });

    // The subject comes close: a new scan starts by itself and ends near the new c*.
    subject(150);
    const int32_t target = code_for(150);
    bool rescanned = false;
    const bool again = stream_until(200, [&](const Frame &f) {
        rescanned = rescanned || f.state == PASSIVE_SCAN;
        return rescanned && f.reported && f.state == PASSIVE_FOCUSED;
    });
    ASSERT_TRUE(rescanned) << "no new scan after the subject moved; lens " << lens();
    ASSERT_TRUE(again) << "the new scan did not converge; state " << last_.state << ", lens " << lens();
    EXPECT_LE(std::abs(lens() - target), COARSE_STEP) << "lens " << lens() << ", c* " << target;
}

// A face that appears under continuous AF (the application processor sends it
// as the AF region, with or without its landmarks) starts one run once it has
// stayed still a few frames, and the run ends on the subject; the same face,
// still, starts no further run.
void FocusSingle::face_appears(bool landmarks)
{
    constexpr uint32_t AF_REGION = 17, FACE_LANDMARKS = 130;
    bright_subject();
    subject(400);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(stream_until(150, [](const Frame &f) { return f.reported && f.state == PASSIVE_FOCUSED; }));
    stream_until(30, [](const Frame &) { return false; });
    ASSERT_EQ(PASSIVE_FOCUSED, last_.state);

    // A face of 800 x 800 active-array pixels at the centre of the 3264 x 2448
    // array; its landmarks: face 0's eyes at points 0 and 5, its mouth at 10.
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, AF_REGION, {1232, 824, 2032, 1624, 1})), 0x18));
    if (landmarks) {
        std::vector<uint32_t> points(30, 0);
        points[0] = 1482, points[1] = 1124;    // point 0
        points[10] = 1782, points[11] = 1124;  // point 5
        points[20] = 1632, points[21] = 1424;  // point 10
        ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, FACE_LANDMARKS, points)), 0x18));
    }
    int scans = 0;
    bool scanning = false;
    stream_until(240, [&](const Frame &f) {
        const bool now = f.state == PASSIVE_SCAN;
        if (now && !scanning)
            scans++;
        scanning = now;
        return false;
    });
    EXPECT_EQ(1, scans) << "runs started by the face; state " << last_.state << ", lens " << lens();
    EXPECT_EQ(PASSIVE_FOCUSED, last_.state);
    EXPECT_LE(std::abs(lens() - code_for(400)), COARSE_STEP) << "lens " << lens() << ", c* " << code_for(400);
    EXPECT_TRUE(checker.faults().empty());
}

TEST_F(FocusSingle, AFaceAppearingUnderContinuousFocusStartsExactlyOneRun)
{
    face_appears(true);
}

TEST_F(FocusSingle, AFaceWithoutLandmarksStartsOneRunThatEndsOnTheSubject)
{
    face_appears(false);
}
