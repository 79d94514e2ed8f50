// Dual-camera focus with the module's ranging laser on a booted firmware,
// where contrast alone cannot decide: a near subject of low detail whose
// faint contrast peak the laser's range confirms, and a flat, dim scene whose
// only focus cue is the laser. The IMX286 dual module (cameras 0 and 2, the
// VL53L0 beside the primary) in the two-pipe dual flow, TAF from the AP.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "algo/af/oru/oru_handle.h"
#include "ap/algo/algo_md.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/dual_fixture.h"
#include "sim/core/clock.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

class FocusDualLaserEdge : public DualFocus {
protected:
    // A TAF run (AUTO, trigger `id`) on the scene in force; true when it
    // ended within 150 frames after it scanned. The benchmark counts from
    // the trigger.
    bool taf(uint32_t id)
    {
        mode(MODE_AUTO);
        stream(5);
        trigger(id);
        trigger_ns_ = sim_now_ns();
        trigger_frame_ = frames_run_;
        moved_[0] = moved_[1] = 0;
        bool scanned = false;
        return stream_until(150, [&](const Report &r) {
            scanned = scanned || r.state == ACTIVE_SCAN;
            return scanned && ended(r);
        });
    }

    int32_t code_at(unsigned k, double mm) const { return sim_focus_code_for_distance(cam_sensor[k]->focus, mm); }

    // Benchmark line, counted from the trigger.
    void bench(const char *what) const { DualFocus::bench(what, frames_run_ - trigger_frame_, trigger_ns_); }

    uint32_t trigger_frame_ = 0;
    uint64_t trigger_ns_ = 0;
};

// A near subject of little detail: its contrast peak is too faint for
// contrast alone (the curve's top is not enough above its sides). With the
// laser reading it under 350 mm, close to the peak's code, the peak is kept
// as focused; without the laser the run gives it up for infinity.
class FocusDualFaint : public FocusDualLaserEdge, public ::testing::WithParamInterface<bool> {
protected:
    FocusDualFaint() { laser = GetParam(); }
};

TEST_P(FocusDualFaint, FaintNearSubjectIsKeptOnlyWithTheLaser)
{
    sim_scene &sc = sim_scene_current();
    sc.subject_distance_mm = 300;
    sc.contrast = 0.015;
    ASSERT_TRUE(taf(5)) << "no result; state " << last_.state << ", lenses " << code(0) << " " << code(1);
    bench(laser ? "faint subject, 300 mm, laser" : "faint subject, 300 mm, no laser");
    EXPECT_EQ(5, last_.trigger_id);
    EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    EXPECT_EQ(code(0), last_.md_code);
    EXPECT_EQ(code(1), last_.md_code2);
    if (laser) {
        EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
        // A contrast window's result (the laser's range starts the run just
        // before the peak, where the zone window may decide first).
        EXPECT_GT(logged_since(0, "using small full window") + logged_since(0, "using zone window"), 0u)
            << "the contrast result";
    } else {
        EXPECT_EQ(code_at(0, 5000), code(0)) << "primary: the infinity code";
    }
    EXPECT_EQ(0u, logged_since(0, "using laser."));
}

INSTANTIATE_TEST_SUITE_P(Laser, FocusDualFaint, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "On" : "Off"; });

// A flat wall in light too dim for the AE to lift to its target: the focus
// value at the run's start is low enough for the enlarged windows, and no
// window shows a peak (the statistics carry 2 % noise). With the laser both lenses end at the codes its range gives;
// without it, at the infinity codes.
class FocusDualFlatDim : public FocusDualLaserEdge, public ::testing::WithParamInterface<bool> {
protected:
    FocusDualFlatDim() { laser = GetParam(); }
};

TEST_P(FocusDualFlatDim, FlatDimSceneEndsAtTheLaserCodeOrAtInfinity)
{
    sim_scene &sc = sim_scene_current();
    sc.subject_distance_mm = 800;
    sc.contrast = 0.0;
    sc.luminance = 2.0;
    for (sim_i2c_sensor *c : cam_sensor)
        c->focus.noise = 0.02;
    ASSERT_TRUE(taf(6)) << "no result; state " << last_.state << ", lenses " << code(0) << " " << code(1);
    bench(laser ? "flat dim wall, 800 mm, laser" : "flat dim wall, 800 mm, no laser");
    EXPECT_EQ(6, last_.trigger_id);
    EXPECT_GT(logged_since(0, "enlarge_flag = 1"), 0u) << "the run did not use the enlarged windows";
    for (unsigned k = 0; k < 2; k++) {
        if (laser) {
            EXPECT_LE(std::abs(code(k) - focused(k)), 8)
                << "camera " << k << " at " << code(k) << ", c* " << focused(k);
        } else {
            EXPECT_EQ(code_at(k, 5000), code(k)) << "camera " << k << ": the infinity code";
        }
    }
    EXPECT_EQ(laser ? 2u : 0u, logged_since(0, "using laser.")) << "one laser choice per camera";
    EXPECT_EQ(0u, logged_since(0, "using enlarge window"));
    EXPECT_EQ(0u, logged_since(0, "using big enlarge window"));
    if (laser) {
        EXPECT_EQ(FOCUSED_LOCKED, last_.state);
    }
    EXPECT_EQ(code(0), last_.md_code);
    EXPECT_EQ(code(1), last_.md_code2);
}

INSTANTIATE_TEST_SUITE_P(Laser, FocusDualFlatDim, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "On" : "Off"; });

// CAF from camera open on a near subject (100 mm), with and without the
// laser. Both lenses wait at their far ends. The laser's range gives each
// camera a start a few coarse steps before its peak, climbing towards it;
// without a range the primary climbs from its far end and the secondary first
// searches its infinity side. (A start a few steps before a peak only beats
// the far-end start for subjects this near: further away it falls on the
// infinity side, where both runs start alike.) The two runs are separate
// boots, so each is held to one frame bound between the two.
class FocusDualOpen : public DualFocus, public ::testing::WithParamInterface<bool> {
protected:
    FocusDualOpen() { laser = GetParam(); }
    void TearDown() override
    {
        if (const char *path = getenv("FOCUS_DUAL_LOG"))
            if (FILE *f = fopen(path, "w")) {
                fwrite(fw_log().data(), 1, fw_log().size(), f);
                fclose(f);
            }
        StreamBoot::TearDown();
    }
    static constexpr uint32_t kSubjectMm = 100;
    static constexpr int32_t kCoarseStep = 24;
    // Frames from the mode change to the focused report: the laser run ends
    // within, the run without a range does not.
    static constexpr size_t kFramesBound = 35;
};

TEST_P(FocusDualOpen, ContinuousFocusFromCameraOpenOnANearSubject)
{
    subject(kSubjectMm);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t start = sim_now_ns();
    ASSERT_TRUE(converge_caf(150)) << "CAF did not converge; state " << last_.state << ", lenses " << code(0) << " "
                                   << code(1);
    const size_t frames = states_.size();
    uint32_t moved[2] = {};
    for (size_t i = 2; i < moves_.size(); i++)
        for (unsigned k = 0; k < 2; k++)
            moved[k] += moves_[i][k] != moves_[i - 1][k] ? 1 : 0;
    printf("[focus-dual] CAF from open, %u mm, %s: %zu frames, %llu ms, |p - c*| %d / %d, moves %u / %u\n",
           kSubjectMm, laser ? "laser" : "no laser", frames, (unsigned long long)((sim_now_ns() - start) / 1000000u),
           std::abs(code(0) - focused(0)), std::abs(code(1) - focused(1)), moved[0], moved[1]);
    std::string trace;
    for (size_t i = 1; i < moves_.size(); i++)
        trace += std::to_string(moves_[i][0]) + "/" + std::to_string(moves_[i][1]) + " ";
    SCOPED_TRACE("lenses per frame: " + trace);

    EXPECT_EQ(1u, logged_since(0, RUN_START)) << "one run from camera open";
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
    const ST_AF_DATA_HANDLE *h = core();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(8, h->mResult[0]) << "an open-camera CAF run ends with the watching result";

    // The AF's start puts both lenses at their far ends in the first frame.
    const int32_t far_end = moves_[1][0];
    int32_t first = -1;
    for (size_t i = 2; i < moves_.size() && first < 0; i++)
        if (moves_[i][0] != far_end)
            first = moves_[i][0];
    if (laser) {
        EXPECT_LT(first, focused(0)) << "the start lies before the peak";
        EXPECT_GE(first, focused(0) - 7 * kCoarseStep) << "first primary move to " << first << ", c* " << focused(0);
        EXPECT_LE(frames, kFramesBound);
    } else {
        EXPECT_EQ(far_end + kCoarseStep, first) << "one step off the far end";
        EXPECT_GT(frames, kFramesBound);
    }

    // Watching: a still scene keeps both lenses.
    const int32_t held[2] = {code(0), code(1)};
    stream(15);
    EXPECT_EQ(held[0], code(0));
    EXPECT_EQ(held[1], code(1));
    EXPECT_EQ(1u, logged_since(0, RUN_START));
}

INSTANTIATE_TEST_SUITE_P(Laser, FocusDualOpen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "On" : "Off"; });

}  // namespace
