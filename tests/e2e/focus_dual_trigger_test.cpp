// Dual-camera continuous focus after convergence, on what the application
// processor tells the firmware: a face appearing in its face-detection image,
// a digital zoom, and a second subject behind the first.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "algo/af/oru/oru_handle.h"
#include "e2e/dual_fixture.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

class FocusDualTrigger : public DualFocus {
protected:
    FocusDualTrigger() { phone_at_rest = true; }
    // Continuous focus on a subject at `mm` until it converged, then ten
    // still frames without a new run.
    void converge_and_hold(uint32_t mm)
    {
        subject(mm);
        mode(MODE_CONTINUOUS_PICTURE);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(converge_caf()) << states_since(0);
        stream(10);
        ASSERT_EQ(0u, runs_since(states_.size() - 10)) << "a still scene rescanned: " << states_since(0);
    }
    // The sensor's readout (its active pixel array), the preview a centred
    // 16:9 band of it.
    static constexpr uint32_t READ_W = 3968, READ_H = 2976;
    void zoom(uint32_t percent) { ASSERT_EQ(0, s32(ask(ap::cmd::zoom(0, READ_W, READ_H, percent)), 0x18)); }
    // A face the application processor found at (x, y, size) of the preview:
    // the face list in its 640 x 360 detection image and the focus area on
    // the face, as it sends both while it shows a face.
    void face(int32_t x, int32_t y, int32_t size)
    {
        ASSERT_EQ(0, s32(ask(ap::cmd::faces(0, 640, 360, {{uint32_t(x / 3), uint32_t(y / 3), uint32_t(size / 3),
                                                                 uint32_t(size / 3)}})),
                         0x18));
        const double s = double(READ_W) / PRE_W;
        const int32_t band = int32_t(READ_H - PRE_H * s) / 2;
        const int32_t x0 = int32_t(x * s), y0 = band + int32_t(y * s), n = int32_t(size * s);
        ASSERT_EQ(0, s32(ask(ap::cmd::af_region(0, x0, y0, x0 + n, y0 + n)), 0x18));
    }
};

}  // namespace

// After convergence a face appears: the application processor sends the
// face list and a focus area on the face. Once the face has been stable a few
// frames the core starts exactly one run, with each camera's windows on the
// face, and ends it on the subject; the face staying starts no other run.
TEST_F(FocusDualTrigger, AFaceAppearingStartsOneRunOnTheFaceWindows)
{
    converge_and_hold(500);
    ASSERT_FALSE(HasFatalFailure());

    const size_t mark = states_.size(), log_mark = fw_log().size();
    face(810, 390, 300);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t run_frames = 0;
    std::string off_face;
    const bool again = stream_until(120, [&](const Report &r) {
        const ST_AF_DATA_HANDLE *h = core();
        if (h != nullptr && h->eFocusState == 3) {
            run_frames++;
            // Each camera measures through its own face window, and the
            // primary's lies inside the face the detection results give.
            const af_rect_t &fd = h->stFdRect, &w = h->win.pstLastConfRect[0];
            const bool inside = w.width > 0 && w.left >= fd.left && w.top >= fd.top &&
                                w.left + w.width <= fd.left + fd.width && w.top + w.height <= fd.top + fd.height;
            for (unsigned k = 0; k < 2; k++) {
                const af_rect_t &c = h->win.pstLastConfRect[k], &l = h->face.stNormalFaceLock[k];
                if (h->face.bFaceMoveToHold != 1 || c.left != l.left || c.top != l.top || c.width != l.width ||
                    c.height != l.height || !inside)
                    off_face = "frame " + std::to_string(states_.size()) + ": camera " + std::to_string(k) +
                               " window [" + std::to_string(c.left) + "," + std::to_string(c.top) + "," +
                               std::to_string(c.width) + "," + std::to_string(c.height) + "], face [" +
                               std::to_string(fd.left) + "," + std::to_string(fd.top) + "," +
                               std::to_string(fd.width) + "," + std::to_string(fd.height) + "]";
            }
        }
        return runs_since(mark) > 0 && r.reported && r.state == PASSIVE_FOCUSED;
    });
    ASSERT_TRUE(again) << "no face run; states " << states_since(mark) << ", lenses " << code(0) << " " << code(1);
    stream(30);
    EXPECT_EQ(1u, logged_since(log_mark, "[smartAf]AFCheckFaceTrigger: Face Trigger"));
    EXPECT_EQ(1u, logged_since(log_mark, RUN_START)) << "states " << states_since(mark);
    EXPECT_EQ(1u, runs_since(mark)) << "states " << states_since(mark);
    EXPECT_EQ(0u, logged_since(log_mark, "err in AFGetISPDATA"));
    EXPECT_GT(run_frames, 3u);
    EXPECT_EQ("", off_face);
    EXPECT_EQ(PASSIVE_FOCUSED, last_.state);
    // Both cameras end on the face.
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
}

// After convergence the user zooms from 100 to 200 (the application
// processor sends the centred crop of half the readout): while the zoom
// settles nothing runs; the fifth frame with the zoom unchanged starts
// exactly one run, which ends on the subject.
TEST_F(FocusDualTrigger, AZoomFrom100To200StartsOneRunAfterTheFifthStableFrame)
{
    converge_and_hold(500);
    ASSERT_FALSE(HasFatalFailure());

    const size_t mark = states_.size(), log_mark = fw_log().size();
    zoom(200);
    ASSERT_FALSE(HasFatalFailure());
    int zoomed_at = -1, run_at = -1, trigger_at = -1;
    const bool again = stream_until(120, [&](const Report &r) {
        const int n = int(states_.size() - mark);
        const ST_AF_DATA_HANDLE *h = core();
        if (h != nullptr && zoomed_at < 0 && h->iZoom == 200)
            zoomed_at = n;
        if (h != nullptr && trigger_at < 0 && h->bZoomTrigger == 1)
            trigger_at = n;
        if (run_at < 0 && logged_since(log_mark, RUN_START) > 0)
            run_at = n;
        return runs_since(mark) > 0 && r.reported && r.state == PASSIVE_FOCUSED;
    });
    ASSERT_TRUE(again) << "no run after the zoom; states " << states_since(mark) << "; zoom seen in frame "
                       << zoomed_at << ", trigger in " << trigger_at << ", run in " << run_at;
    ASSERT_GT(zoomed_at, 0);
    // Frames zoomed_at + 1 .. + 5 keep the zoom: the fifth of them triggers,
    // and the run starts then (or within the trigger's two-frame delay).
    EXPECT_EQ(zoomed_at + 5, trigger_at);
    EXPECT_GE(run_at, trigger_at);
    EXPECT_LE(run_at, trigger_at + 3);
    stream(30);
    EXPECT_EQ(1u, logged_since(log_mark, RUN_START)) << "states " << states_since(mark);
    EXPECT_EQ(1u, runs_since(mark)) << "states " << states_since(mark);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
}

// Two subjects under continuous focus: a textured, brighter subject at 40 cm
// in front of a fainter background at 2 m. From camera open the run ends on the
// sharper, nearer subject; when that subject comes to 15 cm, exactly one new
// run ends on it again, not on the background.
TEST_F(FocusDualTrigger, TwoSubjectsUnderContinuousFocusEndOnTheNearerOneAndRefocusOnce)
{
    subject(400);
    sim_scene_current().background_mm = 2000;
    sim_scene_current().background_contrast = 0.5;
    // The subject is brighter than the background and covers a fifth of the
    // window at 40 cm (more as it comes closer): the histogram sees it move.
    sim_scene_current().subject_reflectance = 1.6;
    sim_scene_current().subject_share_at_1m = 0.032;
    const int32_t background = sim_focus_code_for_distance(cam_sensor[0]->focus, 2000.0);
    mode(MODE_CONTINUOUS_PICTURE);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(converge_caf()) << states_since(0);
    ASSERT_GT(focused(0) - background, 48) << "the two depths must be told apart";
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
    stream(10);
    ASSERT_EQ(0u, runs_since(states_.size() - 10)) << "a still scene rescanned: " << states_since(0);

    const size_t mark = states_.size(), log_mark = fw_log().size();
    subject(150);
    const bool again = stream_until(150, [&](const Report &r) {
        return runs_since(mark) > 0 && r.reported && r.state == PASSIVE_FOCUSED;
    });
    ASSERT_TRUE(again) << "no refocus; states " << states_since(mark) << ", lenses " << code(0) << " " << code(1);
    stream(20);
    EXPECT_EQ(1u, runs_since(mark)) << "states " << states_since(mark);
    EXPECT_EQ(1u, logged_since(log_mark, RUN_START)) << "states " << states_since(mark);
    EXPECT_EQ(PASSIVE_FOCUSED, last_.state);
    EXPECT_LE(std::abs(code(0) - focused(0)), 24) << "primary " << code(0) << ", c* " << focused(0);
    EXPECT_LE(std::abs(code(1) - focused(1)), 48) << "secondary " << code(1) << ", c* " << focused(1);
}
