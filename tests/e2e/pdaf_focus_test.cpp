// Phase detection in the single-camera AF's own runs on a booted firmware
// (the imx298 kit, PD block with every frame): a later continuous run with
// and without PD, a touch in video mode 4, a scene change at the same
// distance.
// The core's words are read through the firmware's own headers.
#define KRX_PRINT_NO_LIBC_NAMES
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "algo/af/af_md.h"
#include "algo/af/lumo/lumo_handle.h"
#include "e2e/pdaf_fixture.h"
#include "ap/algo/tuning_af.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t AF_MODE = 16, AF_TRIGGER = 18, MOTION_SENSOR = 63, CAMERA_MODE = 61;
constexpr uint32_t MODE_AUTO = 1, MODE_CONTINUOUS_PICTURE = 4;
constexpr uint32_t PASSIVE_FOCUSED = 2, FOCUSED_LOCKED = 4, NOT_FOCUSED_LOCKED = 5;
constexpr int32_t FINE_STEP = 16;

class PdafFocus : public PdafBoot {
protected:
    // The camera with PD AF on or off, the phone held still.
    void acquire(bool pd)
    {
        acquire_kit(pd);
        EXPECT_EQ(0, s32(ext(MOTION_SENSOR, ap_tuning::still_motion_record()), 0x18));
    }
    uint32_t later_caf_run(bool pd, std::string *trace);
    int32_t lens_travel_after_scene_change(bool pd, std::string *trace);
};

// CAF from camera open focuses the subject at 300 mm; the subject then
// comes to 150 mm and a later run refocuses. Returns the frames that later
// run took (from the move to focused on the new c*), 0 when it did not end
// there.
uint32_t PdafFocus::later_caf_run(bool pd, std::string *trace)
{
    acquire(pd);
    sim_scene_current().subject_distance_mm = 300;
    ext(AF_MODE, {MODE_CONTINUOUS_PICTURE});
    bool first = false;
    for (int n = 0; n < 150 && !first; n++) {
        const Frame f = frame();
        first = f.state == PASSIVE_FOCUSED && std::abs(f.lens - code_at(300)) <= FINE_STEP;
    }
    EXPECT_TRUE(first) << "CAF from open did not focus 300 mm";
    for (int k = 0; k < 5; k++)
        frame();
    sim_scene_current().subject_distance_mm = 150;
    const int32_t target = code_at(150);
    bool scanned = false;
    uint32_t frames = 0;
    for (uint32_t n = 1; n <= 150 && frames == 0; n++) {
        const Frame f = frame();
        *trace += std::to_string(f.lens) + " ";
        scanned = scanned || f.state != PASSIVE_FOCUSED;
        if (scanned && f.state == PASSIVE_FOCUSED && std::abs(f.lens - target) <= FINE_STEP)
            frames = n;
    }
    ext(AF_MODE, {0});
    frame();
    release();
    return frames;
}

TEST_F(PdafFocus, ALaterContinuousRunTakesFewerFramesWithPhaseDetection)
{
    std::string without_pd, with_pd;
    const uint32_t contrast = later_caf_run(false, &without_pd);
    const uint32_t hybrid = later_caf_run(true, &with_pd);
    SCOPED_TRACE("lens without PD: " + without_pd + "; with PD: " + with_pd);
    ASSERT_GT(contrast, 0u) << "the contrast run did not end on the subject";
    ASSERT_GT(hybrid, 0u) << "the PD run did not end on the subject";
    EXPECT_LT(hybrid, contrast);
}

// A touch in video mode 4 runs the video stages 8 to 14 with AE locked, ends
// focused on the subject, gives AE back and starts nothing more.
TEST_F(PdafFocus, VideoModeFourTouchRunsTheVideoStagesWithAeLockedThenReleased)
{
    acquire(true);
    sim_scene_current().subject_distance_mm = 300;
    ASSERT_EQ(0, s32(ext(CAMERA_MODE, {4}), 0x18));
    ext(AF_MODE, {MODE_AUTO});
    for (int n = 0; n < 10; n++)
        frame();
    ASSERT_EQ(0, s32(ext(AF_TRIGGER, {1, 5}), 0x18));
    std::vector<int32_t> stages;
    bool locked_in_run = true, ended = false;
    int n = 0;
    for (; n < 120 && !ended; n++) {
        const Frame f = frame();
        const lumo::ST_AF_DATA_HANDLE *h = core();
        ASSERT_NE(h, nullptr);
        if (h->stage != 0) {
            if (stages.empty() || stages.back() != h->stage)
                stages.push_back(h->stage);
            locked_in_run = locked_in_run && (h->stage < 10 || h->bAElockFlag == 1);
        }
        ended = f.state == FOCUSED_LOCKED || f.state == NOT_FOCUSED_LOCKED;
    }
    std::string seen;
    for (int32_t s : stages)
        seen += std::to_string(s) + " ";
    SCOPED_TRACE("stages " + seen);
    ASSERT_TRUE(ended) << "no result after " << n << " frames";
    EXPECT_EQ(state_, FOCUSED_LOCKED);
    EXPECT_LE(std::abs(sensor->focus.lens_code() - code_at(300)), FINE_STEP);
    ASSERT_FALSE(stages.empty());
    for (int32_t s : stages)
        EXPECT_TRUE(s >= 8 && s <= 14) << s;
    EXPECT_EQ(stages.back(), 14);
    EXPECT_TRUE(locked_in_run) << "AE not locked while the lens searched";
    const int32_t held = sensor->focus.lens_code();
    for (int k = 0; k < 10; k++) {
        frame();
        EXPECT_EQ(core()->stage, 0) << "a new run started " << k << " frames after the result";
        EXPECT_EQ(core()->bAElockFlag, 0) << "AE still held";
    }
    EXPECT_EQ(sensor->focus.lens_code(), held);
}

// Focused in CAF on a subject at 300 mm, the scene changes (the subject
// darker, less light) but not its distance. Without PD the change starts a
// scan that sweeps the lens; with PD the phase shows the lens still on the
// subject and the run is cancelled: the lens never moves. Either way the AF
// ends focused. Returns how far the lens went from where it was focused.
int32_t PdafFocus::lens_travel_after_scene_change(bool pd, std::string *trace)
{
    acquire(pd);
    sim_scene &s = sim_scene_current();
    s.subject_distance_mm = 300;
    s.subject_reflectance = 1.6;
    s.luminance = 200.0;
    ext(AF_MODE, {MODE_CONTINUOUS_PICTURE});
    bool focused = false;
    for (int n = 0; n < 150 && !focused; n++)
        focused = frame().state == PASSIVE_FOCUSED;
    EXPECT_TRUE(focused);
    // The scene detector takes the focused scene as its reference first.
    for (int k = 0; k < 20; k++)
        frame();
    const int32_t held = sensor->focus.lens_code();
    s.subject_reflectance = 0.5;
    s.luminance = 120.0;
    int32_t travel = 0;
    bool left = false;
    for (int n = 0; n < 60; n++) {
        const Frame f = frame();
        travel = std::max(travel, std::abs(f.lens - held));
        left = left || f.state != PASSIVE_FOCUSED;
        *trace += std::to_string(f.lens) + "/" + std::to_string(f.state) + " ";
    }
    EXPECT_TRUE(left) << "the change was no trigger";
    EXPECT_EQ(state_, PASSIVE_FOCUSED);
    ext(AF_MODE, {0});
    frame();
    release();
    s.subject_reflectance = 1.6;
    s.luminance = 200.0;
    return travel;
}

TEST_F(PdafFocus, ASceneChangeAtTheSameDistanceIsCancelledByPhaseDetection)
{
    std::string without_pd, with_pd;
    const int32_t contrast = lens_travel_after_scene_change(false, &without_pd);
    const int32_t hybrid = lens_travel_after_scene_change(true, &with_pd);
    SCOPED_TRACE("lens/state without PD: " + without_pd + "; with PD: " + with_pd);
    EXPECT_GT(contrast, FINE_STEP) << "without PD the change is searched";
    EXPECT_EQ(hybrid, 0) << "with PD the run is cancelled";
}

}  // namespace
