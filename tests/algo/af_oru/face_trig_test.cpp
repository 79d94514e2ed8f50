// Face and tracking triggers of the dual-camera core.
#include <gtest/gtest.h>

#include "algo/af/oru/oru_face_trig.h"
#include "algo/af/oru/oru_run.h"
#include "algo/af/oru/oru_windows.h"
#include "trig_fixture.h"

namespace {

// Steps the face and tracking trigger of flow 0 through scripted frames and checks the face locks,
// flags and counters left in the handle. A test describes the scene with face() or no_face(), then
// calls frame(), which advances the frame counter and runs the trigger on that scene. Counters and
// locks build up in the handle from one frame to the next, so the order and number of frame()
// calls is the scenario. Table cases therefore start from fresh() or rewrite by hand the fields
// the previous case changed. The size tolerance and rectangle comparison behind the judgement are
// first checked without a handle.
class FaceTrigger : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        h()->preview_width = 640;
        h()->preview_height = 480;
        // Both windows are 200 x 200, so a tolerance taken from them is 200 / 5 = 40; the deltas
        // in the tests are chosen around that value.
        h()->mFocusRect = {220, 140, 200, 200};
        h()->stTriggerRect = {220, 140, 200, 200};
        h()->bFinalTriggerFlag = 1;
        h()->ae_stable = 1;
        h()->eFocusState = 2;
        h()->eAFType = 1;
    }
    ST_AF_DATA_HANDLE *h() { return core.h(); }
    // A usable face this frame, its smoothed rectangle and the frame's changes.
    void face(int32_t dw, int32_t dh)
    {
        h()->stRectOrig = {270, 190, 100, 100};
        h()->iPreFace = {270, 190, 100, 100};
        // Shares its centre (320, 240) with the 100 x 100 face, so the width of 140 is what tells
        // the large lock from the normal one.
        h()->faceBigWin = {250, 170, 140, 140};
        // The position deltas stay 0; a change reported by this helper comes from the two size
        // deltas alone.
        h()->iDelta[0] = h()->iDelta[1] = 0;
        h()->iDelta[2] = dw;
        h()->iDelta[3] = dh;
    }
    // A zeroed handle in the same block.
    void fresh()
    {
        std::memset(h(), 0, sizeof *h());
        h()->afdevice = core.bc.h->afdevice;
        for (int f = 0; f < ORU_FLOWS; f++)
            h()->af_ctrl[f] = &core.bc.ctrl[f];
        // Must come after the clearing, which wipes the window, state and type fields that SetUp
        // fills. Cases put their own values on top afterwards.
        SetUp();
    }
    void no_face() { h()->stRectOrig = {0, 0, 0, 0}; }
    void frame(int32_t type = 1)
    {
        h()->giNumFlagDoAF++;
        OruAFCheckFaceTrigger(0, type, h());
    }
    trig::Core core;
};

TEST(FaceTolerance, BySizeAndRectStability)
{
    // Up to 100 the tolerance is a quarter of the size, above that a fifth, rounded down: 100
    // gives 25 but 101 gives 20, so it drops across the boundary.
    struct Size {
        int32_t size, tol;
    } sizes[] = {{100, 25}, {101, 20}, {200, 40}, {4, 1}, {0, 0}};
    for (const Size &s : sizes) {
        int32_t t = -1;
        AFFaceDeltaThresBySize(s.size, &t);
        EXPECT_EQ(s.tol, t) << s.size;
    }
    const af_rect_t a = {10, 20, 30, 40};
    // Position and size are both compared and the tolerance is inclusive: 5 off on all four values
    // passes at 5, while 6 off in left or in height alone fails. A negative tolerance refuses even
    // identical rectangles.
    struct Stable {
        af_rect_t b;
        int32_t tol, want;
    } rects[] = {{{10, 20, 30, 40}, 0, 1}, {{15, 15, 35, 45}, 5, 1}, {{16, 20, 30, 40}, 5, 0},
                 {{10, 20, 30, 34}, 5, 0}, {{10, 20, 30, 40}, -1, 0}};
    for (const Stable &s : rects)
        EXPECT_EQ(s.want, AFRectIsStable(&a, &s.b, s.tol)) << s.b.left << "," << s.b.height << " tol " << s.tol;
}

TEST_F(FaceTrigger, ToleranceFollowsTheSmallestSide)
{
    h()->face.stNormalFaceLock[0] = {0, 0, 300, 101};
    int32_t t = 0;
    AFCalcFaceDeltaThres(&t, h());
    EXPECT_EQ(20, t) << "smallest side 101 of focus window and lock";
    // One pixel less puts the smallest side on the 100 boundary, where the quarter applies.
    h()->face.stNormalFaceLock[0].height = 100;
    AFCalcFaceDeltaThres(&t, h());
    EXPECT_EQ(25, t);
}

TEST_F(FaceTrigger, StableFaceTriggersOnTheFourthStableFrame)
{
    face(50, 60);  // tolerance 200 / 5 = 40: a change
    frame();
    EXPECT_EQ(1, h()->face.bFaceDetect);
    EXPECT_EQ(1, h()->face.FaceChange);
    EXPECT_EQ(220, h()->face.stNormalFaceLock[0].left) << "locks start on the trigger window";
    face(0, 0);
    for (int i = 1; i <= 3; i++) {
        frame();
        EXPECT_EQ(0, h()->face.bFaceMoveToHold) << "stable frame " << i;
    }
    // Frame 1 was the change, so the counter stood at 2 on the first stable frame.
    EXPECT_EQ(2, h()->face.pFaceWaitAeStart) << "the AE wait starts on the first stable frame";
    frame();
    EXPECT_EQ(1, h()->face.bFaceMoveToHold);
    EXPECT_EQ(1, h()->face.bFaceMove);
    EXPECT_EQ(0, h()->face.FaceChange);
    // The trigger moves the locks off the trigger window: the normal lock takes the face
    // rectangle, the large one the 140 wide faceBigWin.
    EXPECT_EQ(270, h()->face.stNormalFaceLock[0].left);
    EXPECT_EQ(140, h()->face.stLargeFaceLock[0].width);
    EXPECT_TRUE(bench::logged_by("OruAFFaceTriggerHandle", "[smartAf]AFCheckFaceTrigger: Face Trigger"));
}

TEST_F(FaceTrigger, OnlyAChangeOfBothSidesRestartsTheWait)
{
    face(50, 60);
    frame();
    face(0, 0);
    frame();
    frame();
    face(50, 0);  // only the width changes: the smaller change counts
    frame();
    EXPECT_EQ(3, h()->face.FaceStableCnt);
    // The smaller change, 41, is just past the tolerance of 40, so the three stable frames counted
    // so far are dropped.
    face(45, 41);
    frame();
    EXPECT_EQ(0, h()->face.FaceStableCnt);
    EXPECT_EQ(1, h()->face.FaceChange);
}

TEST_F(FaceTrigger, WaitRulesOfTheTrigger)
{
    struct Case {
        const char *what;
        int32_t afType, slow, aeStable, openCam, state;
        // Counted from the first stable frame, without the changing frame before it. The unsettled
        // AE case gives 13: the wait starts on stable frame 1 and ends 12 frames later.
        int stableFramesToTrigger;  // 0: none within 20
    } cases[] = {
        {"normal", 1, 0, 1, 0, 2, 4},
        {"face CAF", 3, 0, 0, 0, 2, 1},
        {"phone moving", 1, 1, 1, 0, 2, 0},
        {"AE unsettled: waits 12 frames from the first stable one", 1, 0, 0, 0, 2, 13},
        {"camera-open run focusing", 1, 1, 0, 1, 3, 1},
    };
    for (const Case &c : cases) {
        fresh();
        h()->eAFType = c.afType;
        h()->stMotionDet.bSlowMotion = c.slow;
        h()->ae_stable = c.aeStable;
        // The luminance gap is the same in each case; the normal one still fires on frame 4
        // because ae_stable is set.
        h()->ae_target_lum = 100;
        h()->ae_cur_lum = 50;
        h()->iOpenCameraTrigger = c.openCam;
        h()->eFocusState = c.state;
        face(50, 60);
        frame();
        face(0, 0);
        int fired = 0;
        for (int i = 1; i <= 20 && fired == 0; i++) {
            frame();
            if (h()->face.bFaceMove)
                fired = i;
        }
        EXPECT_EQ(c.stableFramesToTrigger, fired) << c.what;
    }
}

TEST_F(FaceTrigger, ZoomHoldsAndThenTriggersTheFace)
{
    face(50, 60);
    h()->bZoomChanging = 1;
    frame();
    EXPECT_EQ(1, h()->face.bFaceDetect);
    EXPECT_EQ(0, h()->face.FaceChange) << "no face judgement while the zoom moves";
    h()->bZoomChanging = 0;
    // The deltas still report a change of 50 and 60, yet this frame triggers at once, with no
    // stable frames before it.
    h()->bZoomTrigger = 1;
    frame();
    EXPECT_EQ(1, h()->face.bFaceMoveToHold);
    EXPECT_EQ(1, h()->face.bFaceMove);
}

TEST_F(FaceTrigger, LosingTheFace)
{
    face(50, 60);
    frame();
    no_face();
    for (int i = 1; i <= 5; i++)
        frame();
    EXPECT_EQ(1, h()->face.bFaceDetect) << "five frames without a face";
    frame();
    EXPECT_EQ(0, h()->face.bFaceDetect) << "the sixth";
    // bFaceAppear outlives bFaceDetect: it stays set through the longer wait that decides whether
    // the loss triggers a focus run.
    EXPECT_EQ(1, h()->face.bFaceAppear);
    for (int i = 7; i <= 20; i++)
        frame();
    EXPECT_EQ(0, h()->face.bFaceAppearToDisAppear);
    frame();
    EXPECT_EQ(1, h()->face.bFaceAppearToDisAppear) << "the twenty-first ends the face";
    EXPECT_EQ(1, h()->face.bFaceMove);
    EXPECT_EQ(0, h()->face.bFaceAppear);
    EXPECT_EQ(0, h()->iPreFace.width);
    EXPECT_TRUE(bench::logged("[smartAf]AFCheckFaceTrigger: face->no face, trigger AF"));
}

TEST_F(FaceTrigger, LossExplainedByMotionDoesNotTrigger)
{
    face(50, 60);
    frame();
    no_face();
    for (int i = 1; i <= 6; i++)
        frame();
    // Motion on the seventh faceless frame, inside the longer wait, disarms the loss trigger.
    h()->bPhoneIsMoving = 1;
    frame();
    EXPECT_EQ(0, h()->face.bFaceLostTriggerArm);
    h()->bPhoneIsMoving = 0;
    // The motion is over but the trigger stays disarmed: frame 21 still ends the face, without
    // asking for a run.
    for (int i = 8; i <= 21; i++)
        frame();
    EXPECT_EQ(0, h()->face.bFaceAppear);
    EXPECT_EQ(0, h()->face.bFaceAppearToDisAppear);
    EXPECT_EQ(0, h()->face.bFaceMove);
}

TEST_F(FaceTrigger, FaceAppearingStopsARunWithoutFaceWindows)
{
    h()->eFocusState = 3;
    // Type 3 needs no AE wait, so the trigger can fire on the first stable frame, while the run is
    // still in state 3 and bFaceMoveToHold is 0.
    h()->eAFType = 3;
    h()->iOpenCameraTrigger = 1;
    h()->stage[0] = h()->stage[1] = 4;
    face(50, 60);
    frame();
    face(0, 0);
    frame();
    EXPECT_EQ(0, h()->eFocusState) << "the run was stopped";
    EXPECT_EQ(0, h()->stage[0] + h()->stage[1]);
    EXPECT_EQ(1, h()->face.bSkipStableWait);
    EXPECT_EQ(1, h()->bFinalTriggerFlag) << "the following run skips the stable waits";
    EXPECT_EQ(1, h()->face.bFaceMoveToHold);
}

TEST_F(FaceTrigger, FaceRunRestartsOnceWhenTheFaceMoves)
{
    h()->eFocusState = 3;
    // Marks the run as one that already has face windows, so a moved face is judged for a restart
    // instead of stopping the run.
    h()->face.bFaceMoveToHold = 1;
    h()->face.stNormalFaceLock[0] = {100, 100, 100, 100};
    face(0, 0);  // 170 px away from the lock
    // frame() runs the trigger stage alone, so these two rectangles stay 50 px apart and each of
    // the five frames counts as a jump.
    h()->face.faceLastRect = {0, 0, 10, 10};
    h()->face.stCurFdRect = {50, 50, 10, 10};  // the detector's face jumps: not stable
    for (int i = 1; i <= 4; i++) {
        frame();
        EXPECT_EQ(0, h()->face.bInFocusRestartDone) << i;
    }
    h()->stage[0] = h()->stage[1] = 4;
    frame();
    EXPECT_EQ(1, h()->face.bInFocusRestartDone) << "the fifth moved frame";
    EXPECT_EQ(1, h()->bDetectToFocus);
    EXPECT_EQ(0, h()->stage[0] + h()->stage[1]);
    EXPECT_EQ(1, h()->face.bLargeArraySearch[0]);
    EXPECT_EQ(1, h()->face.bLargeArraySearch[1]);
    EXPECT_EQ(270, h()->face.stNormalFaceLock[0].left);
    // Puts the lock far from the face again, so that bInFocusRestartDone is what prevents a second
    // restart in the ten frames below.
    h()->face.stNormalFaceLock[0] = {100, 100, 100, 100};
    h()->stage[0] = 4;
    for (int i = 0; i < 10; i++)
        frame();
    EXPECT_EQ(4, h()->stage[0]) << "once per run";

    // With the assist light nothing is judged.
    h()->face.bInFocusRestartDone = 0;
    // With the done flag and the counter cleared the moved face could be counted again; the assist
    // light is then what keeps the count at 0.
    h()->face.iInFocusFaceMoveCnt = 0;
    h()->bNeedAssistFlash = 1;
    for (int i = 0; i < 10; i++)
        frame();
    EXPECT_EQ(0, h()->face.iInFocusFaceMoveCnt);
}

// During a face run the detector's face of each frame, against the one of
// the frame before, tells whether the face was steady while it moved away
// from the locked window: a face that jumps every frame makes the restart
// search with the large window array, a steady one does not.
af_rect_t g_fd;

TEST_F(FaceTrigger, AFaceJumpingDuringTheRunRestartsItWithTheLargeArray)
{
    bench::dev_table().af_get_fd_area = [](afdev_t *, af_rect_t *r) {
        *r = g_fd;
        return 0;
    };
    struct Case {
        int32_t jump, large;
    } cases[] = {{40, 1}, {0, 0}};
    for (const Case &k : cases) {
        fresh();
        h()->iZoom = 100;
        h()->eFocusState = 3;
        h()->face.bFaceMoveToHold = 1;
        h()->face.stNormalFaceLock[0] = {100, 100, 100, 100};
        for (int i = 0; i < 5; i++) {
            // With a jump of 40 the left edge runs 200, 240, up to 360; with 0 it stays at 200.
            // Either way the face is at least 100 px from the lock, so both cases restart and
            // differ in the array size.
            g_fd = {200 + k.jump * i, 150, 120, 120};
            h()->mFocusRect = g_fd;              // the frame's focus rectangle: the face
            OruAFRectProtectAndEvalue(0, 1, h());  // information stage
            frame();                               // trigger stage
            // Has to follow the trigger stage, which compares this frame's face with the one
            // stored for the frame before.
            AFBakSomeInfo(1, h());                 // update stage
        }
        EXPECT_EQ(1, h()->face.bInFocusRestartDone) << "jump " << k.jump;
        EXPECT_EQ(k.large, h()->face.bLargeArraySearch[0]) << "jump " << k.jump;
        EXPECT_EQ(k.large, h()->face.bLargeArraySearch[1]) << "jump " << k.jump;
    }
}

TEST_F(FaceTrigger, TrackingTriggersWhenTheTargetLeavesTheLock)
{
    h()->trackMode = 1;
    h()->face.stNormalFaceLock[0] = {100, 100, 80, 60};
    // The target may move by one lock side on each axis, limit included: 80 across and 60 down
    // stay quiet, 81 or 61 fires.
    struct Case {
        int32_t left, top;
        int32_t fire;
    } cases[] = {{180, 100, 0}, {100, 160, 0}, {20, 40, 0}, {181, 100, 1}, {100, 39, 1}};
    for (const Case &c : cases) {
        h()->face.bFaceMove = 0;
        // A firing case moves the lock onto its target, so the lock is put back before each case.
        h()->face.stNormalFaceLock[0] = {100, 100, 80, 60};
        h()->stRectOrig = {c.left, c.top, 80, 60};
        frame();
        EXPECT_EQ(1, h()->face.bFaceDetect);
        EXPECT_EQ(c.fire, h()->face.bFaceMove) << c.left << "," << c.top;
        if (c.fire) {
            EXPECT_EQ(c.left, h()->face.stNormalFaceLock[0].left);
        }
    }
    // A focusing run is stopped by the trigger.
    h()->eFocusState = 3;
    h()->stRectOrig = {400, 300, 80, 60};
    frame();
    EXPECT_EQ(0, h()->eFocusState);
    // No target (a side of 0): no face and no locks.
    for (const af_rect_t r : {af_rect_t{10, 10, 0, 50}, af_rect_t{10, 10, 50, 0}}) {
        // Preset so that the clearing by a frame without a target shows.
        h()->face.bFaceDetect = 1;
        h()->stRectOrig = r;
        frame();
        EXPECT_EQ(0, h()->face.bFaceDetect);
        EXPECT_EQ(0, h()->face.stNormalFaceLock[0].width);
        EXPECT_EQ(0, h()->face.stLargeFaceLock[0].width);
    }
    // A negative side is a target: no distance is within it, so it triggers
    // and becomes the lock.
    for (const af_rect_t r : {af_rect_t{100, 100, -5, 60}, af_rect_t{100, 100, 80, -1}}) {
        h()->face.bFaceMove = 0;
        h()->face.stNormalFaceLock[0] = {100, 100, 80, 60};
        h()->stRectOrig = r;
        frame();
        // Even a target at the lock's own position fires, since a distance of 0 already exceeds a
        // side of -5 or -1.
        EXPECT_EQ(1, h()->face.bFaceDetect);
        EXPECT_EQ(1, h()->face.bFaceMove);
        EXPECT_EQ(r.width, h()->face.stNormalFaceLock[0].width);
        EXPECT_EQ(r.height, h()->face.stLargeFaceLock[0].height);
    }
}

TEST_F(FaceTrigger, TouchFramesOnlyFollowTheTouchWindow)
{
    h()->trackMode = 1;
    h()->mFocusRect = {1, 2, 3, 4};
    face(50, 60);
    // A usable face and tracking mode are both present, yet a type 2 frame copies mFocusRect into
    // the lock and leaves the face undetected.
    frame(2);
    EXPECT_EQ(1, h()->face.stNormalFaceLock[0].left);
    EXPECT_EQ(0, h()->face.bFaceDetect);
    h()->trackMode = 0;
    // An ordinary type 1 frame is held back as well while the last focus was of type 2.
    h()->LastFocusAfType = 2;
    frame(1);
    EXPECT_EQ(0, h()->face.bFaceDetect);
}

}  // namespace
