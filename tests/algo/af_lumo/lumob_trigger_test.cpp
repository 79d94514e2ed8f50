// Trigger detection and trigger manager of the single-camera AF.
#include <gtest/gtest.h>

#include <cstring>

#include "algo/af/lumo/lumo_trigger.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

// Follows a focus trigger from detection to the start of a run: motion, zoom, face, flash,
// darkness and phase detection raise flags in the AF handle, the trigger manager combines them
// into move and hold requests, and the last step changes the focus state. The fixture starts with
// an unchanged zoom, 30 fps, a watching continuous AF and no assist light, so a test raises just
// the source it is about. Tests that call SetUp again keep the same handle, and fields SetUp does
// not assign carry over from case to case.
class Trigger : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = f.h.get();
        h->iZoom = 100;
        h->iPreZoom = 100;
        h->iFps = 30;
        h->eFocusState = 2;
        h->eFocusMode = 6;
        h->assistant_flash_mode = 3;  // no assist light
    }
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = nullptr;
};

// A steady scene in front of the scene detector: stable from its first frame.
void steady_scene(ST_AF_DATA_HANDLE *h)
{
    vcm_info_t &v = h->vcm_info;
    v.iSceneCompareStartFrame = 1;
    v.iSceneCompareEndFrame = 5;
    v.iSceneContrastStableTh = 5;
    v.iCurrToOldHistTh = 990;
    v.iMeanToCompHistTh = 300;
    ST_SCENE_DET_DATA &cur = h->stSceneDet.curr_data;
    cur.contrast[0] = 1000;
    cur.lum = 50;
    for (int i = 0; i < 32; i++)
        cur.g_hist[i] = 100 + 10 * static_cast<uint32_t>(i);
}

TEST_F(Trigger, MotionEndingWhileTheSceneChangesWaitsForAStillScene)
{
    steady_scene(h);
    // A finished motion and a changing scene in the same frame: the motion trigger is consumed,
    // but the request is kept in bTriggerAfterStable instead of firing on a picture that is still
    // changing.
    h->stMotionDet.triggerFlg = 1;
    h->sceneFlags.bCurrChangedFlg = 1;
    LumoAFTriggerDet(0, 1, f.c());
    EXPECT_EQ(h->stMotionDet.triggerFlg, 0);
    EXPECT_EQ(h->bTriggerAfterStable, 1);
    EXPECT_EQ(h->sceneFlags.bEnvChangeFlg, 0);
    EXPECT_EQ(h->MStage, 2);

    h->sceneFlags.bCurrChangedFlg = 0;
    steady_scene(h);  // the frame's record (the bench has no statistics to read)
    // triggerFlg is already 0 here, so the request held in bTriggerAfterStable is what carries the
    // motion over to this frame.
    LumoAFTriggerDet(0, 1, f.c());
    EXPECT_EQ(h->sceneFlags.bCurrToCurrStableFlg, 1);
    EXPECT_EQ(h->sceneFlags.bEnvChangeFlg, 1) << "released as a scene trigger";
    EXPECT_EQ(h->bTriggerAfterStable, 0);
    EXPECT_EQ(h->bTriggerMoveToHold, 1);
}

TEST_F(Trigger, ZoomSettlesOnTheFifthUnchangedFrameAndOutOfRangeRatiosAreRefused)
{
    h->iZoom = 200;
    EXPECT_EQ(LumoAFCheckZoomTrigger(0, f.c()), 0);
    EXPECT_EQ(h->bZoomChange, 1);
    EXPECT_EQ(f.ctrl.iZoomFlag, 1) << "the flow's zoom word follows the ratio";
    // The test moves the previous ratio along itself; from here on both ratios are 200 and the
    // calls count as unchanged frames.
    h->iPreZoom = 200;
    for (int i = 0; i < 4; i++) {
        LumoAFCheckZoomTrigger(0, f.c());
        EXPECT_EQ(h->bZoomMoveToHold, 0) << i;
    }
    LumoAFCheckZoomTrigger(0, f.c());
    EXPECT_EQ(h->bZoomMoveToHold, 1);
    LumoAFCheckZoomTrigger(0, f.c());
    EXPECT_EQ(h->bZoomMoveToHold, 0) << "one frame only";
    // These values lie just outside the accepted ratios. A refusal also clears bZoomChange, while
    // the zoom word keeps the 1 from the last accepted ratio of 200.
    for (int z : {99, 401}) {
        h->iZoom = z;
        EXPECT_EQ(LumoAFCheckZoomTrigger(0, f.c()), -1);
        EXPECT_EQ(h->bZoomChange, 0);
        EXPECT_EQ(f.ctrl.iZoomFlag, 1) << "a refused ratio changes nothing";
    }
    h->iZoom = 100;
    LumoAFCheckZoomTrigger(0, f.c());
    EXPECT_EQ(f.ctrl.iZoomFlag, 0);
    // Through the whole detection the refused ratio shows up as stage 5, whereas the motion test
    // above ends its first pass in stage 2.
    h->iZoom = 401;
    LumoAFTriggerDet(0, 1, f.c());
    EXPECT_EQ(h->MStage, 5);
}

TEST_F(Trigger, PdRefocusRequestWithoutATriggerUnlessZoomTouchFastOrInFocus)
{
    // Each row after the first differs from "plain" in one field, so a 0 is due to that field
    // alone. The first row leaves iPDAFNeedBeTrigger at 1 and SetUp does not clear it, so the
    // manager has to write the 0 itself.
    struct Case {
        const char *what;
        int type, zoomChange, fps, inFocus;
        int need;
    } cases[] = {
        {"plain", 1, 0, 30, 0, 1},      {"zoom change", 1, 1, 30, 0, 0}, {"touch", 2, 0, 30, 0, 0},
        {"100 fps", 1, 0, 100, 0, 0},   {"in focus", 1, 0, 30, 1, 0},
    };
    for (auto &k : cases) {
        SetUp();
        h->pd.iPDStateEnable = 1;
        h->bZoomChange = k.zoomChange;
        h->iFps = k.fps;
        h->pd.bInFocusFlag = k.inFocus;
        AFTriggerManager(0, k.type, f.c());
        EXPECT_EQ(h->pd.iPDAFNeedBeTrigger, k.need) << k.what;
    }
}

// A fired face trigger asks for a run whether PD is in use or not; a dark
// screen decides on its own.
TEST_F(Trigger, AFaceTriggerAsksForARunWithOrWithoutPdButNotOnADarkScreen)
{
    struct Case {
        const char *what;
        int pd, dark;
        int toHold;
    } cases[] = {{"no PD", 0, 0, 1}, {"PD", 1, 0, 1}, {"dark screen", 0, 1, 0}};
    for (auto &k : cases) {
        SetUp();
        // Cleared by hand because the rows before leave it at 1, which would hide a missing
        // request and fail the dark-screen row.
        h->bTriggerMoveToHold = 0;
        h->pd.iPDStateEnable = k.pd;
        h->bDarkScreenFlag = k.dark;
        h->face.bFaceDetect = 1;
        h->face.bFaceAppear = 1;
        h->face.FaceTrigger = 1;
        h->face.bFaceMove = 1;
        AFTriggerManager(0, 1, f.c());
        EXPECT_EQ(h->bTriggerMoveToHold, k.toHold) << k.what;
        if (!k.dark)
            EXPECT_EQ(h->bTriggerMove, 1) << k.what;
    }
}

TEST_F(Trigger, AFlashDecisionAloneMovesAndIsCancelledWhenTheFlashIsNoLongerNeeded)
{
    // The flash decision raises bTriggerMove with bRealMoveFlag still 0, which tells a move made
    // only for the light from a real one.
    h->assistant_flash_mode = 2;
    AFTriggerManager(0, 1, f.c());
    EXPECT_EQ(h->bTriggerMove, 1);
    EXPECT_EQ(h->bFlashOnFlag, 1);
    EXPECT_EQ(h->bRealMoveFlag, 0);
    // Needs the state left by the first call: with the flash-only move still open, dropping the
    // light cancels it and asks for a return to hold.
    h->assistant_flash_mode = 3;
    AFTriggerManager(0, 1, f.c());
    EXPECT_EQ(h->bCancelFlashMove, 1);
    EXPECT_EQ(h->bTriggerReturnToHold, 1);
}

// A big-angle motion cancels the pending PD trigger (its stability word); the
// words saying where the pending trigger came from stay for the trigger that
// follows the motion.
TEST_F(Trigger, ABigAngleMotionCancelsThePendingPdTriggerButNotItsOrigin)
{
    struct Case {
        const char *what;
        int slow, big;
        int motion, pending;
    } cases[] = {{"big-angle motion", 1, 1, 1, 0}, {"small motion", 1, 0, 0, 1}, {"still phone", 0, 1, 0, 1}};
    // Both motion flags are needed to cancel. The first row leaves bPDAFMotionFlg at 1, so the
    // zeros after it show that the flag is worked out afresh on each call.
    for (auto &k : cases) {
        SetUp();
        h->pd.bInPDIsStableCanTrigger = 1;
        h->pd.bPDTriggerByScene = 1;
        h->pd.bPDTriggerByMotion = 1;
        h->stMotionDet.slowMotionFlg = k.slow;
        h->stMotionDet.bigAngleMotionFlg = k.big;
        GetPDAFTriggerFlag(f.c());
        EXPECT_EQ(h->bPDAFMotionFlg, k.motion) << k.what;
        EXPECT_EQ(h->pd.bInPDIsStableCanTrigger, k.pending) << k.what;
        EXPECT_EQ(h->pd.bPDTriggerByScene, 1) << k.what;
        EXPECT_EQ(h->pd.bPDTriggerByMotion, 1) << k.what;
    }
}

TEST_F(Trigger, TrustedPdNeedsConfidenceForTheLight)
{
    // Both limits are strict. Up to exposure 0x6fff the confidence must exceed 900; from 0x7000 a
    // value of 901 is no longer enough, and at 0x1ffff it must exceed 1300.
    struct Case {
        int value;
        uint32_t expo;
        int trust;
    } cases[] = {{901, 0x6fff, 1}, {900, 0x6fff, 0}, {901, 0x7000, 0}, {1301, 0x1ffff, 1}, {1300, 0x1ffff, 0}};
    for (auto &k : cases) {
        h->pd.stPDOutput.confFlag = 1;
        h->pd.stPDOutput.confValue = k.value;
        h->ae_expo_value = static_cast<int32_t>(k.expo);
        LumoAFCalcTrustPD(0, 1, f.c());
        EXPECT_EQ(h->bTrustPD, k.trust) << k.value << " " << k.expo;
    }
}

TEST_F(Trigger, DarkScreenNeedsADarkHistogramAndAnExposureAboveTheThreshold)
{
    h->vcm_info.uiDarkExpoTh = 0x80000;
    h->iHistCount = 1024 * 100;
    // All but 50 of the 102400 counted samples are dark, so the histogram condition holds in both
    // calls and the exposure alone decides.
    const uint32_t dark = 1024 * 100 - 50;
    memcpy(h->statCopy + 108, &dark, 4);
    // The threshold itself does not count as dark; one step above it does.
    h->ae_expo_value = 0x80000;
    AFCheckDarkTrigger(f.c());
    EXPECT_EQ(h->bDarkScreenFlag, 0);
    h->ae_expo_value = 0x80001;
    AFCheckDarkTrigger(f.c());
    EXPECT_EQ(h->bDarkScreenFlag, 1);
}

TEST_F(Trigger, StoppedTouchGoesToDoneAndAWatchingCafStartsARunOnTheAcceptedTrigger)
{
    // A touch run (type 2) from the stopped state goes straight to state 5, without
    // bFinalTriggerFlag having been set.
    h->eFocusState = 0;
    LumoAFCheckTriggerToFocus(0, 2, f.c());
    EXPECT_EQ(h->eFocusState, 5);
    EXPECT_EQ(h->bDetectToFocus, 1);
    h->eFocusState = 2;
    h->eFocusMode = 6;
    // Cleared so that the 1 expected at the end comes from the continuous run and not from the
    // touch before it.
    h->bDetectToFocus = 0;
    LumoAFCheckTriggerToFocus(0, 1, f.c());
    EXPECT_EQ(h->eFocusState, 2) << "no accepted trigger yet";
    h->bFinalTriggerFlag = 1;
    // Set beforehand to show that starting a run also clears leftovers of earlier triggers.
    h->stMotionDet.moveNoTrigger = 1;
    LumoAFCheckTriggerToFocus(0, 1, f.c());
    EXPECT_EQ(h->eFocusState, 3);
    EXPECT_EQ(h->bDetectToFocus, 1);
    EXPECT_EQ(h->stMotionDet.moveNoTrigger, 0) << "trigger parameters reset";
}

}  // namespace
