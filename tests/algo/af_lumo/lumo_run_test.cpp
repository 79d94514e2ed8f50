// Frame guards, focus-run orchestration, PD window choice and the contrast
// search stages of the single-camera core, and one touch run on the bench.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_coarse.h"
#include "algo/af/lumo/lumo_face_trig.h"
#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_pd_focus.h"
#include "algo/af/lumo/lumo_search.h"
#include "algo/af/lumo/lumo_trigger.h"
#include "algo/af/lumo/lumo_video.h"
#include "algo/core/core_fakes.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

class LumoRun : public ::testing::Test {
protected:
    void SetUp() override { lbench::reset(); }
};

TEST_F(LumoRun, AeWaitEndsWhenTheCounterRunsOut)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->pd.iPDStateEnable = 1;
    c.h->pd.bInPDIsAEStableFlag = 1;
    c.h->pd.iWaitSceneStableFrm = 5;
    dev().ae_target = 100;
    dev().ae_cur = 150;  // never settles
    dev().ae_stable = 0;
    int held = 0;
    while (AFWaitFramesInSetPara(c.core) != 0 && held < 20)
        held++;
    EXPECT_EQ(held, 4);
    EXPECT_EQ(c.h->pd.bInPDIsAEStableFlag, 0);
    EXPECT_TRUE(lbench::logged("not need wait ae"));
    // Above 8 frames each frame only counts down.
    c.h->pd.iWaitSceneStableFrm = 10;
    EXPECT_EQ(AFWaitFramesInSetPara(c.core), -1);
    EXPECT_EQ(AFWaitFramesInSetPara(c.core), -1);
    EXPECT_EQ(c.h->pd.iWaitSceneStableFrm, 8);
}

TEST_F(LumoRun, AContrastRunThePdPathHandedOverEndsTheWatchFocused)
{
    // Continuous AF with PD: low PD confidence hands the trigger to a contrast
    // run; once that run has ended the next still frames report focus found
    // without a search (8), not a lens still moving (7), run after run.
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->pdaf_enable = 1;   // each run reset keeps PD in use
    c.h->pd.iPDStateEnable = 1;
    c.h->pd.ucGsensorStable = 2;
    c.h->pd.ucContrastStable = 2;
    c.h->bFirstTrigger = 0;   // the camera-open run is over
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        c.h->pd.bPDinProcess = 0;
        PDAFDealLowConf(1, c.core);
        ASSERT_EQ(c.h->pd.bPDAFActive, 1);
        c.h->bPDAvailable = 1;
        c.h->bAFFocusFail = 0;
        ASSERT_EQ(AFContrastRunningUpdateInfo(0, 1, c.core), 0);
        EXPECT_EQ(c.h->mResult, 8);
        ASSERT_EQ(AFDetectingUpdateInfo(0, c.core), 0);
        EXPECT_EQ(c.h->mResult, 8);
    }
    // A PD focus still going keeps its mark.
    c.h->pd.bPDinProcess = 1;
    c.h->pd.bPDAFActive = 1;
    ASSERT_EQ(AFContrastRunningUpdateInfo(0, 1, c.core), 0);
    EXPECT_EQ(c.h->pd.bPDAFActive, 1);
}

TEST_F(LumoRun, SkipFramesAndDecimation)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    // PD active: with the first trigger pending the skip counts down but the frame goes on.
    c.h->pd.iPDAFActive = 1;
    c.h->pd.iSetParaSkipFrames = 2;
    c.h->bFirstTrigger = 1;
    EXPECT_EQ(AFWaitFramesInSetPara(c.core), 0);
    EXPECT_EQ(c.h->pd.iSetParaSkipFrames, 1);
    c.h->bFirstTrigger = 0;
    EXPECT_EQ(AFWaitFramesInSetPara(c.core), -1);
    // Without PD: try and coarse run on every second frame.
    c.h->pd.iPDAFActive = 0;
    c.h->pd.iPDStateEnable = 0;
    c.h->af_ctrl->single_frame_af = 0;
    c.h->stage = 4;
    c.h->frame_count = 0;
    int ran = 0;
    for (int i = 0; i < 6; i++)
        ran += AFWaitFramesInFocus(0, c.core) == 0 ? 1 : 0;
    EXPECT_EQ(ran, 3);
    // With PD in use: every iSingleFrameMode-th frame.
    c.h->pd.iPDStateEnable = 1;
    c.h->pd.iSingleFrameMode = 3;
    c.h->frame_count = 0;
    ran = 0;
    for (int i = 0; i < 6; i++)
        ran += AFWaitFramesInFocus(0, c.core) == 0 ? 1 : 0;
    EXPECT_EQ(ran, 2);
    // Video stages 11 and 13 by the statistics interval.
    c.h->stage = 11;
    c.h->frame_count = 0;
    c.h->iStatInterval = 2;
    EXPECT_EQ(AFWaitFramesInFocus(0, c.core), -1);
    EXPECT_EQ(AFWaitFramesInFocus(0, c.core), 0);
}

TEST_F(LumoRun, VideoWalkByCoarseSteps)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->videoMode = 4;
    c.h->vcm_info.coarseStep = 32;
    c.h->iVideoWalkCode = 300;
    c.h->iVideoTargetCode = 380;
    dev().moves.clear();
    while (AFWaitFramesInFocus(0, c.core) != 0) {
    }
    EXPECT_EQ(dev().moves, (std::vector<int32_t>{332, 364, 380}));
    EXPECT_EQ(c.h->iVideoWalkCode, 380);
}

// A run reset during a video walk puts the flow's current code back on the
// code the walk starts from; the walk carries it along with the lens, so the
// next PD read and smooth move start from where the lens really is.
TEST_F(LumoRun, TheVideoWalkCarriesTheCurrentCodeWithTheLens)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->videoMode = 4;
    c.h->vcm_info.coarseStep = 32;
    c.h->iVideoWalkCode = 480;
    c.h->iVideoTargetCode = 400;
    c.h->af_ctrl->curr.code = 480;
    dev().moves.clear();
    std::vector<uint32_t> current;
    while (AFWaitFramesInFocus(0, c.core) != 0)
        current.push_back(c.h->af_ctrl->curr.code);
    EXPECT_EQ(dev().moves, (std::vector<int32_t>{448, 416, 400}));
    EXPECT_EQ(current, (std::vector<uint32_t>{448, 416, 400}));
    EXPECT_EQ(c.h->pos, 400);
}

TEST_F(LumoRun, TriggerDelayAndLock)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->bMoveFrmFlag = 1;
    c.h->bTriggerMoveToHold = 1;
    EXPECT_EQ(AFDelayTrigger(1, c.core), -1);
    EXPECT_EQ(AFDelayTrigger(1, c.core), -1);
    EXPECT_EQ(AFDelayTrigger(1, c.core), 0);  // the third frame accepts
    EXPECT_EQ(c.h->bFinalTriggerFlag, 1);
    EXPECT_EQ(c.h->bMoveFrmFlag, 0);
    int32_t word = 0;
    std::memcpy(&word, c.h->exifWork + 44, 4);
    EXPECT_EQ(word, 2);
    EXPECT_NE(std::strstr(c.h->debug.text, "AFdebug: bMoveFrmFlag = 1, iMoveFrmCnt = 3"), nullptr);
    dev().exif_sent.clear();
    EXPECT_EQ(AFDelayTrigger(4, c.core), -1);
    EXPECT_EQ(c.h->eAFType, 4);
    EXPECT_EQ(dev().exif_sent.size(), 1u);

    struct Case {
        int32_t video, type, fps, pd, want;
    } cases[] = {{0, 1, 30, 0, 1}, {4, 2, 30, 0, 1}, {4, 1, 30, 1, 1}, {4, 1, 120, 1, 0}, {4, 1, 30, 0, 0}};
    for (const Case &k : cases) {
        c.h->videoMode = k.video;
        c.h->iFps = k.fps;
        c.h->pdaf_enable = k.pd;
        EXPECT_EQ(LumoAFNeedTriggerDet(c.h, k.type), k.want);
    }
}

TEST_F(LumoRun, TouchThenContinuousWithTheSameTopForcesTheCentre)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().focus = {500, 300, 100, 100};
    c.h->MStage = 0;
    LumoAFGetInfo(0, 2, c.core);
    EXPECT_EQ(c.h->stLastTafRect.top, 300);
    dev().focus = {700, 300, 60, 60};
    LumoAFGetInfo(0, 1, c.core);
    // The one-shot request was used by the window choice of this frame.
    EXPECT_EQ(c.h->bForceCenterWin, 0);
    EXPECT_EQ(c.h->rect_used.width, 216);
    EXPECT_EQ(c.h->rect_used.left, 960 - 108);
}

TEST_F(LumoRun, LumaHistogramSpan)
{
    lbench::Core c;
    uint32_t hist[32] = {};
    hist[10] = 500;  // total below 1000: threshold 0
    std::memcpy(c.h->statCopy + LUMO_STAT_HIST_OFFSET, hist, sizeof(hist));
    AFGetLumaHistInfo(c.core);
    AFCheckFlatArea(c.core);
    EXPECT_EQ(c.h->iBinStart, 0);
    EXPECT_EQ(c.h->iBinEnd, 31);
    EXPECT_EQ(c.h->bFlatAreaFlag, 0);
    hist[10] = 100000;
    hist[12] = 100000;
    std::memcpy(c.h->statCopy + LUMO_STAT_HIST_OFFSET, hist, sizeof(hist));
    AFGetLumaHistInfo(c.core);
    AFCheckFlatArea(c.core);
    EXPECT_EQ(c.h->iBinStart, 10);
    EXPECT_EQ(c.h->iBinEnd, 12);
    EXPECT_EQ(c.h->iBinLength, 3);
    EXPECT_EQ(c.h->iHistCount, 200000);
    EXPECT_EQ(c.h->bFlatAreaFlag, 1);
}

TEST_F(LumoRun, NeedBeFocusRules)
{
    lbench::Core c;
    struct Case {
        int32_t pd, dark, flash, fast, fail, flat, inFocus, move, first, stable, trust, faceAppear;
        int want;
    } cases[] = {
        {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // dark screen
        {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // flash wins over fast motion
        {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0},  // fast motion
        {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},  // move status
        {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},  // failed on a flat area
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},  // first trigger
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},  // a face without quick mode
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1},  // stable after a trigger
        {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},  // PD: in focus, no failure
        {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0},  // PD: in focus, failed, no move
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // PD: stable but PD not trusted
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1},  // PD: stable and trusted
    };
    for (const Case &k : cases) {
        ST_AF_DATA_HANDLE *h = c.h;
        h->pd.iPDStateEnable = k.pd;
        h->bDarkScreenFlag = k.dark;
        h->bFlashOnFlag = k.flash;
        h->stMotionDet.fastMotionFlg = k.fast;
        h->bAFFocusFail = k.fail;
        h->bFlatAreaFlag = k.flat;
        h->pd.bInFocusFlag = k.inFocus;
        h->bNormalMoveStatus = k.move;
        h->bFirstTrigger = k.first;
        h->bTriggerAfterStable = k.stable;
        h->bTrustPD = k.trust;
        h->face.bFaceAppear = k.faceAppear;
        EXPECT_EQ(CheckNormalNeedBeFocus(c.core), k.want) << &k - cases;
    }
    // Not focusing: FCAF answered without a run.
    c.h->pd.iPDStateEnable = 0;
    c.h->bDarkScreenFlag = 1;
    c.h->bFlashOnFlag = 0;
    AFNeedBeFocus(0, c.core);
    EXPECT_EQ(c.h->MStage, 4);
    EXPECT_EQ(c.h->bFcafNoFocus, 1);
    EXPECT_EQ(c.h->exifWork[12], 1);
}

TEST_F(LumoRun, PdWindowChoice)
{
    lbench::Core c;
    lumo_pd_state_t &pd = c.h->pd;
    // All values 0 (the stand-in read fails and clears the windows).
    EXPECT_EQ(LumoPDAFGetPDInfo(0, 1, c.core), 0);
    EXPECT_EQ(pd.stPDOutput.vcmCode, 0);
    EXPECT_EQ(pd.stPDOutput.confValue, 0);
    EXPECT_EQ(pd.stPDOutput.confFlag, 0);
    EXPECT_EQ(pd.Window, 0);
    EXPECT_TRUE(lbench::logged("PDAF af_get_PD() error"));
    // A read while the phone moves forgets a scene-led PD focus: the end
    // condition goes back to the still-scene windows.
    pd.Scene = 1;
    pd.ucGsensorStable = 1;
    LumoPDAFGetPDInfo(0, 1, c.core);
    EXPECT_EQ(pd.Scene, 0);
    pd.Scene = 1;
    pd.ucGsensorStable = 2;
    LumoPDAFGetPDInfo(0, 1, c.core);
    EXPECT_EQ(pd.Scene, 1) << "kept while the phone is still";
}

TEST_F(LumoRun, FirstFocusFrameConfiguresWithoutMoving)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->bDetectToFocus = 1;
    c.h->rect_used = {852, 432, 216, 216};
    c.h->pRectUsed = &c.h->rect_used;
    dev().moves.clear();
    LumoAFFocus(0, 2, c.core);
    EXPECT_TRUE(dev().moves.empty());
    EXPECT_EQ(c.h->MStage, 4);
    EXPECT_EQ(c.h->bDetectToFocus, 0);
    EXPECT_EQ(c.h->bAFWinWait, 1);
    EXPECT_EQ(c.h->debug.value[48], 1);
    int32_t sec = 0;
    std::memcpy(&sec, c.h->exifWork + 140, 4);
    EXPECT_EQ(sec, 1);
    // The running update shows 7 while the windows are set up.
    c.h->eFocusState = 3;
    c.h->eFocusMode = 6;
    LumoAFUpdateInfo(0, 2, c.core);
    EXPECT_EQ(c.h->mResult, 7);
    EXPECT_EQ(c.h->MStage, 0);
}

TEST_F(LumoRun, SmoothModeStepBudget)
{
    struct Case {
        int32_t fps, stage, steps, type;
        int allow, smooth;
    } cases[] = {
        {30, 4, 10, 1, 0, 1},  // ten steps: allowance off, smooth mode kept
        {30, 2, 10, 1, 0, 0},  // ten steps in Try: both off
        {29, 4, 30, 1, 0, 0},  // one second at 29 fps
        {29, 4, 9, 3, 1, 0},   // FCAF: smooth mode off at once
        {30, 7, 30, 1, 1, 1},  // the end stage keeps both
        {-1, 4, 30, 1, 0, 1},  // a frame rate of -1: no time has passed
        {-2, 4, 30, 1, 0, 1},  // the divisor -1 gives a negative time
    };
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
        LumoAFRectProtectAndEvalue(0, 1, c.core);
        ASSERT_EQ(AFContrastSetWindow(c.core), 0);
        c.h->iFps = k.fps;
        c.h->stage = k.stage;
        c.h->trip.step_cnt = k.steps;
        c.h->bSmoothAF = 1;
        c.h->bSmoothAFAllow = 1;
        c.h->trip.hold_cnt = 0;
        c.h->infinite_wait_frame_cnt = 50;  // the stage itself waits
        ASSERT_EQ(LumoCAFFocusProcess(0, k.type, c.core, 0), 0);
        EXPECT_EQ(c.h->bSmoothAFAllow, k.allow) << k.fps << "/" << k.stage << "/" << k.steps;
        EXPECT_EQ(c.h->bSmoothAF, k.smooth) << k.fps << "/" << k.stage << "/" << k.steps;
    }
    lbench::Core c;
    c.h->trip.step_cnt = 59;
    EXPECT_EQ(LumoCAFFocusProcess(0, 1, c.core, 0), -1);
    EXPECT_TRUE(lbench::logged("step_cnt too large: trip->step_cnt = 59"));
}

// Every watch starts afresh: the still frames of the watch that follows a run
// report watching (8), not the result the run or an earlier watch left.
TEST_F(LumoRun, AStillFrameOfTheWatchAfterARunReportsWatching)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(c.h->bFirstTrigger, 1);
    // The watch after camera open: the pending camera-open trigger sets 7.
    c.h->eFocusMode = 6;
    c.h->eFocusState = 2;
    ASSERT_EQ(AFDetectingUpdateInfo(0, c.core), 0);
    ASSERT_EQ(c.h->mResult, 7);
    // The camera-open run runs and ends focused (run reset).
    c.h->bFirstTrigger = 0;
    c.h->eFocusState = 3;
    c.h->bRunFinished = 1;
    c.h->MStage = 4;
    LumoAFUpdateInfo(0, 1, c.core);
    ASSERT_EQ(c.h->mResult, 1);
    // The watch that follows: still frames, no move, no pending trigger.
    c.h->eFocusState = 2;
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(AFDetectingUpdateInfo(0, c.core), 0);
        EXPECT_EQ(c.h->mResult, 8);
    }
}

// The end of a focus run: its last frame's update, which resets the run.
void end_run(lbench::Core &c, int32_t type)
{
    c.h->eFocusState = 3;
    c.h->bRunFinished = 1;
    c.h->MStage = 4;
    LumoAFUpdateInfo(0, type, c.core);
}

// A move waiting for its confirmation frames when a run starts is served by
// that run: the run's reset takes it back, as stop focus does, so the watch
// after the run does not go on counting it, and neither does the one after
// the next run.
TEST_F(LumoRun, TheRunResetTakesBackTheMoveWaitingForConfirmation)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->bFirstTrigger = 0;
    for (int run = 1; run <= 2; run++) {
        SCOPED_TRACE(run);
        // The watch: a move raises the confirmation of the move.
        c.h->eFocusMode = 6;
        c.h->eFocusState = 2;
        c.h->bTriggerMove = 1;
        ASSERT_EQ(AFDetectingUpdateInfo(0, c.core), 0);
        ASSERT_EQ(c.h->bMoveFrmFlag, 1);
        // A touch run starts before it is confirmed, and ends (run reset).
        c.h->bTriggerMove = 0;
        end_run(c, TAF);
        EXPECT_EQ(c.h->bMoveFrmFlag, 0);
        // Still frames of the watch after it count no move.
        c.h->eFocusState = 2;
        c.h->bTriggerMoveToHold = 0;
        const int32_t counted = c.h->iMoveFrmCnt;
        for (int frame = 0; frame < 3; frame++)
            ASSERT_EQ(AFDelayTrigger(1, c.core), 0);
        EXPECT_EQ(c.h->iMoveFrmCnt, counted);
    }
}

// The night window is a run's: a run begun in low light uses it, and its
// reset gives it back, so the watch after it, in daylight again, evaluates
// the day window, and the next run measures in it.
TEST_F(LumoRun, TheNightWindowOfARunEndsWithIt)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->bFirstTrigger = 0;
    const bool lowLight[] = {true, false};
    const int32_t night[] = {1, 0};
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        // The watch before the run: the centre window of continuous AF.
        c.h->eFocusMode = 6;
        c.h->eFocusState = 2;
        c.h->sceneFlags.bLowLightFlag = lowLight[run] ? 1 : 0;
        c.h->mFocusRect = {0, 0, 0, 0};
        LumoAFRectProtectAndEvalue(0, 1, c.core);
        EXPECT_EQ(c.h->iNightRectModify, night[run]);
        end_run(c, CAF);
        EXPECT_EQ(c.h->iNightRectModify, 0);
    }
}

// The infinity code by lens temperature belongs to the run that took it:
// the next run, its lens warmer, pushes to its own temperature's infinity.
TEST_F(LumoRun, EachRunTakesTheInfinityOfItsOwnLensTemperature)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->vcm_info.iRangeMode = 1;
    const int8_t temp[] = {20, 60};
    const int32_t shift[] = {-8, 8};
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        dev().lens_temp = temp[run];
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
        PushVcmInifite(0, c.core);
        EXPECT_EQ(c.h->finalTop.code, c.h->otp.start + shift[run]);
        end_run(c, CAF);
    }
}

// The contrast search compares a frame with the last one of its own run: a
// face run whose face is lost on the way goes on with the contrast search,
// its falling count from the face climb, and its first frame there is not
// compared with where the run before ended.
TEST_F(LumoRun, TheSearchOfARunComparesWithNoContrastOfTheRunBefore)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->vcm_info.iRangeMode = 0;
    auto sweep = [&] {
        af_trip_t t{};
        t.start_pos = 200;
        t.end_pos = 600;
        t.step = 32;
        t.dir = 1;
        t.step_cnt = 4;
        t.top = {10000, 300};
        return t;
    };
    // Run 1 ends on a contrast search frame of 5000.
    af_trip_t t1 = sweep();
    af_top_t p1 = {5000, 364};
    int32_t code = 0;
    AFSearchTopCode(0, c.core, &t1, &p1, &code);
    end_run(c, CAF);
    // Run 2: the face climb counted two falling frames, then the face was lost.
    c.h->down_hill = 2;
    c.h->face.bFaceDetect = 0;
    core_fakes::lines().clear();
    af_trip_t t2 = sweep();
    af_top_t p2 = {400, 364};
    AFSearchTopCode(0, c.core, &t2, &p2, &code);
    EXPECT_FALSE(lbench::logged("[smartAf]AFSearchTopCode:  last"));
    EXPECT_TRUE(lbench::logged("[smartAf]AFSearchTopCode: else if: curr contrast 400 <= top contrast 10000"));
}

// With PD in use the first run after camera open shows no focus frame while
// running (7) nor when done (8); the runs after it report 2 and 1.
TEST_F(LumoRun, OnlyTheFirstRunAfterCameraOpenIsMarked)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->pdaf_enable = 1;  // PD in use: every run reset keeps iPDStateEnable = 1
    c.h->pd.iPDStateEnable = 1;
    c.h->bFirstTrigger = 1;
    c.h->bFinalTriggerFlag = 1;
    LumoAFOpenCameraTrigger(0, c.core);
    ASSERT_EQ(c.h->bSmoothFirstAF, 1);
    // The camera-open run (CAF, no face): running, then done.
    c.h->eFocusMode = 6;
    c.h->eFocusState = 3;
    c.h->MStage = 4;
    LumoAFUpdateInfo(0, 1, c.core);
    ASSERT_EQ(c.h->mResult, 7);
    c.h->bRunFinished = 1;
    c.h->MStage = 4;
    LumoAFUpdateInfo(0, 1, c.core);
    ASSERT_EQ(c.h->mResult, 8);
    // A later CAF run of the same session.
    c.h->eFocusMode = 6;
    c.h->eFocusState = 3;
    c.h->bRunFinished = 0;
    c.h->MStage = 4;
    LumoAFUpdateInfo(0, 1, c.core);
    EXPECT_EQ(c.h->mResult, 2) << "running";
    c.h->bRunFinished = 1;
    c.h->MStage = 4;
    LumoAFUpdateInfo(0, 1, c.core);
    EXPECT_EQ(c.h->mResult, 1) << "focused";
}

// The exposure lines and the line time: a device that fails still leaves a
// value behind, which the split of the exposure must not take.
int g_lines_ret = 0, g_line_us_ret = 0;
int failing_lines(afdev_t *, int32_t, uint32_t *lines)
{
    *lines = 1000;
    return g_lines_ret;
}
int failing_line_us(afdev_t *, int32_t, uint32_t *us)
{
    *us = 10;
    return g_line_us_ret;
}

// A failed read of the exposure lines or of the line time counts as 0 in the
// exposure split of the focus window.
TEST_F(LumoRun, AFailedExposureLineReadCountsAsZero)
{
    struct Case {
        int lines_ret, line_us_ret;
        uint32_t lines, line_us;  // the values the split is made with
    } cases[] = {
        {0, 0, 1000, 10},  // both reads succeed
        {-1, 0, 0, 10},    // the exposure lines fail: 0 lines
        {0, -1, 1000, 0},  // the line time fails: 0 microseconds
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("lines " + std::to_string(k.lines_ret) + ", line time " + std::to_string(k.line_us_ret));
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
        LumoAFRectProtectAndEvalue(0, 1, c.core);
        ASSERT_EQ(AFContrastSetWindow(c.core), 0);
        ZelAFDeviceImpl *d = c.h->afdevice;
        const auto keepLines = d->af_get_actual_exposure_line;
        const auto keepUs = d->af_get_one_line_expo_time;
        d->af_get_actual_exposure_line = failing_lines;
        d->af_get_one_line_expo_time = failing_line_us;
        g_lines_ret = k.lines_ret;
        g_line_us_ret = k.line_us_ret;
        c.h->stage = 4;                     // coarse: the times are split
        c.h->infinite_wait_frame_cnt = 20;  // the stage itself only waits
        c.h->af_ctrl->start_expo_time = 12345;
        c.h->af_ctrl->end_expo_time = 12345;
        const int r = LumoCAFFocusProcess(0, 1, c.core, 0);
        d->af_get_actual_exposure_line = keepLines;
        d->af_get_one_line_expo_time = keepUs;
        ASSERT_EQ(r, 0);
        const uint32_t top = static_cast<uint32_t>(c.h->rawFocusRect.top);
        const uint32_t height = static_cast<uint32_t>(c.h->rawFocusRect.height);
        EXPECT_EQ(c.h->af_ctrl->start_expo_time, k.line_us * (k.lines - top));
        EXPECT_EQ(c.h->af_ctrl->end_expo_time, k.line_us * (top + height));
    }
}

// Stages 8 to 14 have no routine: a debug line, nothing else.
TEST_F(LumoRun, StagesWithoutARoutineLogTheWrongCaseAtDebugLevel)
{
    lbench::Core c;
    for (int32_t stage = 8; stage <= 14; stage++) {
        core_fakes::lines().clear();
        c.h->stage = stage;
        EXPECT_EQ(CAFChooseStage(0, 1, c.core, 0), 0);
        EXPECT_EQ(c.h->stage, stage);
        int found = 0;
        for (const std::string &l : core_fakes::lines()) {
            if (l.find("[smartAf]AFFocusProcess: FOCUS_SCHEDULE_CASE_AF_PICTURE_MOVE wrong case") == std::string::npos)
                continue;
            found++;
            EXPECT_NE(l.find("[D/fw] <CAFChooseStage,"), std::string::npos) << l;
        }
        EXPECT_EQ(found, 1) << stage;
    }
}

TEST_F(LumoRun, PrepareWaitsByTheLengthOfTheStartMove)
{
    struct Case {
        int32_t from;
        int wait;
    } cases[] = {{200 + 96, 1}, {200 + 97, 2}};
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        c.h->pos = k.from;
        c.h->curr_pos.code = k.from;
        ASSERT_EQ(FocusProcessPrepare(0, 2, c.core, 0), 0);
        EXPECT_EQ(c.h->pos, c.h->vcm_info.offsetInit);  // TAF starts at infinity
        EXPECT_EQ(c.h->infinite_wait_frame_cnt, k.wait) << k.from;
        EXPECT_EQ(c.h->stage, 1);
        EXPECT_EQ(c.h->next_stage, 4);
        EXPECT_EQ(c.h->trip.dir, 1);
    }
}

// A run handed its start and direction begins on the coarse grid that runs
// through the infinity end, below it as above it: a lens below the infinity
// end is moved down to the grid point under it.
TEST_F(LumoRun, ADirectStartIsAlignedDownOnTheCoarseGrid)
{
    struct Case {
        int32_t below;  // codes from the infinity end
        int32_t start;
    } cases[] = {{0, 0}, {-1, -32}, {-50, -64}, {-64, -64}, {40, 32}, {95, 64}};
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        const int32_t inf = c.h->vcm_info.offsetInit;
        ASSERT_EQ(c.h->vcm_info.coarseStep, 32);
        c.h->pos = c.h->curr_pos.code = inf + k.below;
        ASSERT_EQ(FocusProcessPrepare(0, 1, c.core, 1), 0);
        EXPECT_EQ(c.h->curr_pos.code, inf + k.start) << k.below;
        EXPECT_EQ(c.h->pos, inf + k.start) << k.below;
        EXPECT_EQ(c.h->next_stage, 2);
    }
}

// The assist light is the screen when the tuning's fast-face mode says so,
// the LED otherwise, whatever the screen's light state of the frame: the
// light the run switches on is the one its end switches off.
TEST_F(LumoRun, TheAssistLightSwitchedOnIsTheOneTheRunSwitchesOff)
{
    struct Case {
        int32_t quick, lcd;
        bool led;
    } cases[] = {{0, 0, true}, {0, 1, true}, {1, 0, false}, {1, 1, false}};
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        c.h->vcm_info.bFaceQuickMode = k.quick;
        c.h->devWords172[2] = k.lcd;
        c.h->assistant_flash_mode = 2;  // always on
        c.h->pos = c.h->curr_pos.code = c.h->vcm_info.offsetInit;
        ASSERT_EQ(FocusProcessPrepare(0, 2, c.core, 0), 0);
        EXPECT_EQ(c.h->bNeedAssistFlash, 1);
        const auto &t = dev().trace;
        const bool on = std::find(t.begin(), t.end(), "slot 66 (1)") != t.end();
        EXPECT_EQ(on, k.led) << k.quick << "/" << k.lcd;
        check_assistant_flash_close(c.core);
        const bool off = std::find(t.begin(), t.end(), "slot 66 (0)") != t.end();
        EXPECT_EQ(off, k.led) << k.quick << "/" << k.lcd;
    }
}

// With the AE-settle wait in force and a settled luminance, AE is locked once
// the settle counter reaches 6 frames, 15 when the screen is the assist light.
TEST_F(LumoRun, TheAeSettleWaitIsLongerWhenTheScreenIsTheAssistLight)
{
    struct Case {
        int32_t quick, lcd, cnt;
        bool locked;
    } cases[] = {{0, 0, 5, false}, {0, 0, 8, true},   {0, 1, 8, true},
                 {1, 0, 8, false}, {1, 0, 14, false}, {1, 0, 15, true}};
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        c.h->vcm_info.bFaceQuickMode = k.quick;
        c.h->devWords172[2] = k.lcd;
        c.h->assistant_flash_mode = 3;
        c.h->stSceneDet.word0 = 1;
        c.h->stSceneDet.iSceneAeWaitCnt = k.cnt;
        c.h->ae_target_lum = c.h->ae_cur_lum = 100;
        c.h->stage = 1;
        ASSERT_EQ(FocusProcessPreparePost(0, 1, c.core, 0), 0);
        EXPECT_EQ(c.h->bAElockFlag == 1, k.locked) << k.quick << "/" << k.lcd << "/" << k.cnt;
    }
}

// The run the camera-open trigger starts has no set-up frame: its first
// focus frame already runs the search (Prepare). The statistics windows it
// measures in were programmed by the session's first frame (prepare at the
// stream start, init on the first frame).
TEST_F(LumoRun, TheCameraOpenRunSearchesFromItsFirstFocusFrame)
{
    lbench::Core c;
    ASSERT_EQ(lumo_prepare(c.core), 0);
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->pd.iFisrtOpenCameraTriggerFlag = 1;
    h->bDetectToFocus = 1;
    h->eFocusState = 3;
    h->stage = 0;
    LumoAFFocus(0, CAF, c.core);
    EXPECT_EQ(h->stage, 1) << "Prepare ran in this frame";
    EXPECT_EQ(h->bAFWinWait, 0);
    EXPECT_EQ(h->MStage, 4);
}

// A point-light scene at the run start turns the light arithmetic on: the
// coarse end then weighs the point-light curve (its reliability is read, not
// taken as 0). The first coarse frame takes it back when the lights are few.
TEST_F(LumoRun, APointLightRunStartLetsTheChoiceReadItsLightCurve)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->assistant_flash_mode = 3;
    h->ae_target_lum = h->ae_cur_lum = 100;
    h->fCropAreaRatio = 1.0f;
    uint32_t hist[LUMO_HIST_BINS] = {};
    hist[31] = 100;  // 400 bright points
    std::memcpy(h->statCopy + LUMO_STAT_HIST_OFFSET, hist, sizeof(hist));
    h->stage = 1;
    for (int f = 0; f < 10 && h->stage == 1; f++)
        ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
    ASSERT_NE(h->stage, 1);
    EXPECT_EQ(h->point_light_Flag, 1);
    EXPECT_EQ(h->reliable_flag, 1);
    EXPECT_EQ(h->pLightNum, 400);

    af_trip_t trip{};
    trip.step_cnt = 8;
    const int32_t light[8] = {100, 500, 990, 1000, 600, 100, 100, 100};
    for (int i = 0; i < 8; i++)
        h->pointLightCurve.pt[i] = {light[i], 100 + 40 * i, 0};
    EXPECT_GT(FocusCheckCurveFlat(h->pointLightCurve.pt, &trip, c.core, 3, 1), 0);

    // Few lights on the first coarse frame: the light curve is not used.
    h->pLightNum = 0;
    h->iCoarseCnt = 0;
    h->iSingleFrameAFDefault = 0;
    h->stage = 4;
    h->trip.hold_cnt = 100;
    FocusProcessCoarse(0, CAF, c.core, 0);
    EXPECT_EQ(h->reliable_flag, 0);
    EXPECT_EQ(FocusCheckCurveFlat(h->pointLightCurve.pt, &trip, c.core, 3, 1), 0);
}

// The point-light count is kept as counted, also below 0 (a crop ratio
// below 0): no point light then, and the count stands.
TEST_F(LumoRun, APointLightCountBelowZeroIsKeptAsCounted)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->assistant_flash_mode = 3;
    h->ae_target_lum = h->ae_cur_lum = 100;
    h->fCropAreaRatio = -1.0f;
    uint32_t hist[LUMO_HIST_BINS] = {};
    hist[31] = 100;
    std::memcpy(h->statCopy + LUMO_STAT_HIST_OFFSET, hist, sizeof(hist));
    h->stage = 1;
    for (int f = 0; f < 10 && h->stage == 1; f++)
        ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
    ASSERT_NE(h->stage, 1);
    EXPECT_EQ(h->pLightNum, -400);
    EXPECT_EQ(h->point_light_Flag, 0);
}

// Continuous AF runs focus after focus on one prepare: a run ends in the run
// resets, or is cut short by stop focus. Every run with a face programs that
// face's windows and waits for AE to settle on it, not only the first of the
// session.
TEST_F(LumoRun, EveryFaceRunOfASessionSetsItsFaceWindowsAndWaitsForAe)
{
    for (const bool stopped : {false, true}) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(lumo_prepare(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        for (int run = 0; run < 3; run++) {
            const int32_t left = 200 + 100 * run;
            h->face.bFaceDetect = 1;
            h->face.stFaceLockRect = {left, 300, 200, 200};
            h->face.faceBigWin = {left - 50, 250, 300, 300};
            h->face.stFaceLandmarkRect = {left + 20, 320, 160, 160};
            h->ae_target_lum = 100;
            h->ae_cur_lum = 40;  // not settled
            h->ae_stable = 0;
            h->stage = 1;
            dev().stat_areas.clear();
            ASSERT_EQ(FocusProcessPreparePost(0, 1, c.core, 0), 0);
            EXPECT_EQ(h->bAElockFlag, 0) << stopped << " run " << run << ": AE has not settled on the face yet";
            const auto &a = dev().stat_areas;
            const bool big = std::any_of(a.begin(), a.end(), [&](const std::vector<int32_t> &w) {
                return w[0] == 3 && w[1] == left - 50 && w[3] == 300;
            });
            EXPECT_TRUE(big) << stopped << " run " << run << ": the face's enlarged window is programmed";
            EXPECT_EQ(h->stNormalRect.left, left) << stopped << " run " << run;
            // The face wait runs out: AE is locked on the face.
            for (int f = 0; f < 12 && h->bAElockFlag == 0; f++)
                FocusProcessPreparePost(0, 1, c.core, 0);
            ASSERT_EQ(h->bAElockFlag, 1) << stopped << " run " << run;
            if (stopped) {
                ASSERT_EQ(c.core->af_stop_focus_process(c.core), 0);
            } else {
                LumoAFRunInit(0, c.core);
                ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
            }
        }
    }
}

// The two depth-of-field samples are the codes of the last face frame and the
// last enlarged-window frame. Samples 48 codes apart or more confirm a
// multiple depth of field: the next run's enlarge threshold is tuning word 71
// instead of 70. Before an enlarged-window frame there is one sample only.
TEST_F(LumoRun, DepthOfFieldSamplesFarApartRaiseTheEnlargeThreshold)
{
    struct Case {
        int32_t faceCode, enlargeCode, th;
        bool confirmed;
    } cases[] = {{300, 360, 222, true},
                 {300, 348, 222, true},
                 {300, 347, 111, false},
                 {400, 340, 222, true},
                 {300, -1, 111, false}};  // no enlarged-window frame
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.faceCode) + "/" + std::to_string(k.enlargeCode));
        lbench::reset();
        vcm_info_t v = lbench::tuning();
        v.enlargeFvTh[4] = 111;
        v.enlargeFvTh[5] = 222;
        lbench::Core c(v);
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(lumo_prepare(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        // A frame of a face run, then one of an enlarged-window run.
        h->mFocusRect = h->rect_used = h->stZoneWin2 = h->stLargeWin3 = {900, 480, 120, 120};
        h->fCropAreaRatio = 1.0f;
        h->stage = 5;
        h->face.bFaceDetect = 1;
        h->pos = dev().code = k.faceCode;
        ASSERT_EQ(LumoCAFFocusProcess(0, CAF, c.core, 0), 0);
        h->face.bFaceDetect = 0;
        if (k.enlargeCode >= 0) {
            h->enlarge_flag = 1;
            h->pos = dev().code = k.enlargeCode;
            ASSERT_EQ(LumoCAFFocusProcess(0, CAF, c.core, 0), 0);
        }
        // The next run's PreparePost.
        h->enlarge_flag = 0;
        h->stage = 1;
        h->trip.hold_cnt = 5;
        h->infinite_wait_frame_cnt = 0;
        h->iFps = 30;
        h->iBinLength = 2;
        core_fakes::lines().clear();
        for (int f = 0; f < 5 && h->stage == 1; f++)
            ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
        ASSERT_NE(h->stage, 1);
        EXPECT_EQ(h->vcm_info.iEnlargeFvTh, k.th);
        EXPECT_EQ(lbench::logged("Enlarge multiple DOF check, multiple DOF confirm"), k.confirmed);
    }
}

TEST_F(LumoRun, InContinuousVideoTheStartMoveIsLeftToTheVideoWalkFromThePendingCode)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->videoMode = 4;
    c.h->pos = 450;
    c.h->curr_pos.code = 450;
    const size_t moves = dev().moves.size();
    ASSERT_EQ(FocusProcessPrepare(0, 2, c.core, 0), 0);
    ASSERT_NE(c.h->curr_pos.code, 450) << "the run starts elsewhere";
    EXPECT_EQ(c.h->iVideoWalkCode, 450);
    EXPECT_EQ(c.h->iVideoTargetCode, c.h->curr_pos.code);
    EXPECT_EQ(dev().moves.size(), moves) << "the frame guard walks the lens";
}

TEST_F(LumoRun, TouchRunEndsNearThePeak)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(lumo_prepare(c.core), 0);
    dev().peak = 400;
    int frames = 0;
    bool done = false;
    while (frames < 120 && !done) {
        ASSERT_EQ(c.core->af_doAF(c.core, TAF), 0);
        frames++;
        done = c.h->mResult == 1;
    }
    ASSERT_TRUE(done) << "frames " << frames;
    EXPECT_LE(dev().code > 400 ? dev().code - 400 : 400 - dev().code, c.h->vcm_info.coarseStep);
    EXPECT_EQ(c.h->eFocusState, 0);  // the run was reset
    EXPECT_EQ(c.h->bAElockFlag, 0);
}

// A tuning with a zero coarse, normal or video step starts the core, and a
// touch run on it ends: the frame copies the normal step into the coarse
// one, and a sweep that cannot move ends at the run's step limit.
TEST_F(LumoRun, ATouchRunOnAZeroStepEnds)
{
    struct Case {
        const char *word;
        void (*set)(vcm_info_t &);
    } cases[] = {
        {"coarseStep", [](vcm_info_t &v) { v.coarseStep = 0; }},
        {"normalStep", [](vcm_info_t &v) { v.normalStep = 0; }},
        {"videoStep", [](vcm_info_t &v) { v.videoStep = 0; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.word);
        lbench::reset();
        vcm_info_t v = lbench::tuning();
        k.set(v);
        lbench::Core c(v);
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(lumo_prepare(c.core), 0);
        dev().peak = 400;
        int frames = 0;
        bool done = false;
        while (frames < 1000 && !done) {
            ASSERT_EQ(c.core->af_doAF(c.core, TAF), 0);
            frames++;
            done = c.h->eFocusState == 0 && c.h->mResult != 2;
        }
        EXPECT_TRUE(done) << "frames " << frames;
        EXPECT_EQ(c.h->eFocusState, 0);
    }
}

}  // namespace

namespace {

// The window choice takes each window as the PD read left it: its code also
// past the macro end or below code 0, its confidence as an unsigned value and
// its phase value whatever it is, a number or not.
TEST(LumoPdWindows, ChoiceTakesEveryWindowAsRead)
{
    struct Case {
        int32_t code;
        uint32_t value;
        float info;
    } cases[] = {
        {400, 1800, -2.5f},
        {-20, 1800, 1.0f},
        {1100, 1800, 1.0f},
        {1024, 1800, 1.0f},
        {400, 0xFFFFFFFBu, 1.0f},
        {400, 1800, std::numeric_limits<float>::quiet_NaN()},
        {400, 1800, std::numeric_limits<float>::infinity()},
        {400, 1800, -std::numeric_limits<float>::infinity()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " " + std::to_string(k.value) + " " + std::to_string(k.info));
        lbench::reset();
        lbench::Core c;
        lumo_pd_state_t &pd = c.h->pd;
        pd.ucGsensorStable = 2;
        for (lumo_pd_win_t &w : pd.stPDWin)
            w = {300, 350, 100, 0.5f, 1};
        pd.stPDWin[1] = {300, k.code, k.value, k.info, 1};
        (void)LumoPDAFGetPDInfo(0, 1, c.core);  // no PD glue: the windows stand as they are
        EXPECT_EQ(pd.Window, 1);
        EXPECT_EQ(pd.stPDOutput.vcmCode, k.code);
        EXPECT_EQ(pd.stPDOutput.confValue, k.value);
        EXPECT_EQ(pd.stPDOutput.confFlag, 1);
        EXPECT_EQ(std::memcmp(&pd.stPDWin[1].pd_info, &k.info, sizeof k.info), 0) << "the phase stays as read";
    }
}

// The measured gain of the chosen window is a float quotient: 10 codes over
// 0.1f - -0.3f is 25 in float (24.99... in double), which reaches a quarter
// of the library gain (31 / 0.3f, 103 >> 2 = 25): the result stays confident.
TEST(LumoPdWindows, MeasuredGainIsAFloatQuotient)
{
    lbench::reset();
    lbench::Core c;
    lumo_pd_state_t &pd = c.h->pd;
    pd.ucGsensorStable = 2;
    pd.forward = 1;
    pd.backward = 0;
    pd.pdinfo_cnt = 1;
    for (lumo_pd_win_t &w : pd.stPDInfo[0].win)
        w = {300, 300, 100, 0.1f, 0};
    pd.stPDInfo[0].win[1].pd_flag = 1;
    for (lumo_pd_win_t &w : pd.stPDWin)
        w = {290, 290, 100, 0.0f, 0};
    pd.stPDWin[1] = {290, 321, 1800, -0.3f, 1};
    (void)LumoPDAFGetPDInfo(0, 1, c.core);
    ASSERT_EQ(pd.Window, 1);
    EXPECT_EQ(pd.stPDOutput.vcmCode, 321);
    EXPECT_EQ(pd.stPDOutput.confFlag, 1);
    EXPECT_TRUE(lbench::logged("PDAF pd window linear 1 info sony_k 103 real_k 25"));
}

// Landmarks the reliability test accepts become the landmark rectangle as
// the conversion leaves it: pulled back toward the preview where they cross
// its edge (a rectangle the clamp leaves without width included), and the
// bare box of points on one row or column. Unreliable ones (two equal
// points) keep the last rectangle.
TEST(LumoLandmarks, ReliableLandmarksAlwaysGiveTheConvertedRectangle)
{
    struct Case {
        int32_t lm[6];
        bool valid;
        af_rect_t rect;  // the landmark rectangle after the frame
    } cases[] = {
        {{200, 300, 300, 300, 250, 360}, true, {167, 235, 166, 110}},
        {{1900, 500, 1950, 500, 1925, 560}, true, {1884, 460, 34, 85}},  // past the right edge
        {{200, 300, 300, 300, 250, 1100}, true, {167, 50, 166, 850}},    // the mouth below the preview
        {{200, 300, 200, 300, 250, 360}, false, {167, 50, 166, 850}},    // two equal points
        {{2000, 500, 2050, 500, 2025, 560}, true, {2000, 460, -82, 85}}, // no width left inside
        {{200, 300, 300, 300, 250, 300}, true, {200, 300, 100, 0}},      // one row: the bare box
        {{300, 200, 300, 300, 300, 250}, true, {300, 200, 0, 100}},      // one column
    };
    lbench::reset();
    lbench::Core c;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.lm[0]) + "," + std::to_string(k.lm[1]) + " .. " + std::to_string(k.lm[5]));
        std::memcpy(dev().landmark, k.lm, sizeof(k.lm));
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
        EXPECT_EQ(c.h->face.bLandmarkRectValid, k.valid ? 1 : 0);
        const af_rect_t &r = c.h->stLandmarkRect;
        EXPECT_EQ(r.left, k.rect.left);
        EXPECT_EQ(r.top, k.rect.top);
        EXPECT_EQ(r.width, k.rect.width);
        EXPECT_EQ(r.height, k.rect.height);
        if (k.valid) {
            EXPECT_EQ(c.h->face.stFaceLandmarkRect.left, r.left);
            EXPECT_EQ(c.h->face.stFaceLandmarkRect.width, r.width);
            EXPECT_EQ(c.h->face.stFaceLandmarkRect.height, r.height);
        }
    }
    EXPECT_TRUE(lbench::logged("input landmark point is ilegal"));
    // A face frame over the flat landmark window: its focus value is 0, no division.
    c.h->stFaceLandmarkWin = c.h->face.stFaceLandmarkRect;
    c.h->face.bFaceDetect = 1;
    c.h->rect_used = {900, 480, 120, 120};
    c.h->pRectUsed = &c.h->rect_used;
    c.h->iFvFace = 7;
    ASSERT_EQ(LumoAFGetISPDATA(0, c.core), 0);
    EXPECT_EQ(c.h->iFvFace, 0);
}

}  // namespace

namespace {

class LumoSweepWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        lbench::reset();
        c.reset(new lbench::Core);
        ASSERT_EQ(c->core->af_smartAF_init(c->core), 0);
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c->core), 0);
        LumoAFRectProtectAndEvalue(0, 2, c->core);
        h()->eAFType = 2;
        dev().stat_areas.clear();
    }
    ST_AF_DATA_HANDLE *h() { return c->h; }
    static int programmed(int32_t window)
    {
        int n = 0;
        for (const auto &a : dev().stat_areas)
            n += a[0] == window ? 1 : 0;
        return n;
    }
    std::unique_ptr<lbench::Core> c;
};

TEST_F(LumoSweepWindows, StartNearTheNearEndGoingUp)
{
    // Window mode 2 starts on the current code; 600 + 32 lies past the 616 end.
    h()->windowWords[0] = 2;
    h()->init_direction = 1;
    h()->curr_pos.code = 600;
    h()->pos = 600;
    h()->videoMode = 4;
    ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 1), 0);
    EXPECT_EQ(programmed(1), 1);
    EXPECT_EQ(programmed(5), 0);
    EXPECT_EQ(programmed(6), 0);
    // Without the hybrid start the next windows are prepared for start + 32 all the same.
    dev().stat_areas.clear();
    h()->stage = 0;
    ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 0), 0);
    EXPECT_EQ(programmed(5), 1);
    EXPECT_EQ(programmed(6), 1);
    EXPECT_EQ(h()->iNormalWinIdx, 1);
    EXPECT_EQ(h()->iZoneWinIdx, 2);
}

// Each zone window is the zone rectangle of the run's start adjusted once
// for its own code; the normal windows likewise from the focus rectangle.
// The pre-adjust rectangle holds the last window before its adjustment.
TEST_F(LumoSweepWindows, ZoneWindowsAreAdjustedOnceFromTheZoneRectangle)
{
    const af_rect_t zone{800, 400, 300, 200};
    h()->stZoneRect = zone;
    const af_rect_t focus = h()->rect_used;
    h()->curr_pos.code = h()->pos = 400;
    h()->needSetCode = 1;
    h()->iFocusStartCode = 400;  // the windows of the start code already scale
    auto adjusted = [&](const af_rect_t &r, int32_t code) {
        af_rect_t out{};
        AFAdjustRect(&r, &out, code, c->core);
        return out;
    };
    auto eq = [](const af_rect_t &a, const af_rect_t &b) {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
    };
    auto last = [](int32_t window) {
        af_rect_t r{-1, -1, -1, -1};
        for (const auto &a : dev().stat_areas)
            if (a[0] == window)
                r = {a[1], a[2], a[3], a[4]};
        return r;
    };
    ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 0), 0);
    ASSERT_EQ(h()->iFocusStartCode, 400);
    const int32_t s = h()->curr_pos.code;  // a touch run starts at the infinity end
    ASSERT_FALSE(eq(adjusted(zone, s), zone)) << "the bench's lens scales the window";
    EXPECT_TRUE(eq(h()->stPreAdjustRect, zone)) << "the window before its adjustment";
    EXPECT_TRUE(eq(last(2), adjusted(zone, s)));
    EXPECT_TRUE(eq(last(6), adjusted(zone, s + 32)));
    EXPECT_TRUE(eq(last(1), adjusted(focus, s)));
    EXPECT_TRUE(eq(last(5), adjusted(focus, s + 32)));
    // Two coarse steps: each prepares the idle pair for the code after the next.
    h()->stage = 4;
    h()->trip.dir = 1;
    h()->trip.step = 32;
    h()->trip.end_pos = 616;
    int32_t code = s;
    for (int step = 0; step < 2; step++) {
        h()->infinite_wait_frame_cnt = 0;
        ASSERT_EQ(FocusProcessCoarse(0, 2, c->core, 0), 0);
        code = h()->pos;
        const int32_t zoneWin = h()->iZoneWinIdx == 6 ? 2 : 6, normalWin = h()->iNormalWinIdx == 5 ? 1 : 5;
        EXPECT_TRUE(eq(last(zoneWin), adjusted(zone, code + 32))) << step;
        EXPECT_TRUE(eq(last(normalWin), adjusted(focus, code + 32))) << step;
    }
}

// The window lines are printed for the stage routine that programs the
// windows: Prepare and Coarse, and the window choice of the focus process.
TEST_F(LumoSweepWindows, WindowLinesAreLoggedUnderTheirStage)
{
    auto by = [](const std::string &routine, const std::string &text) {
        for (const auto &l : core_fakes::lines())
            if (l.find("<" + routine + ",") != std::string::npos && l.find(text) != std::string::npos)
                return true;
        return false;
    };
    ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 0), 0);
    EXPECT_TRUE(by("FocusProcessPrepare", "test: OffsetInitInAdjustRect = "));
    // The lens goes to the start code next and to the code after it next but one.
    EXPECT_TRUE(by("FocusProcessPrepare", "next_code->adjust rect=["));
    EXPECT_TRUE(by("FocusProcessPrepare", "next_code->adjust zone rect=["));
    EXPECT_TRUE(by("FocusProcessPrepare", "next_next_code->adjust rect=["));
    EXPECT_TRUE(by("FocusProcessPrepare", "next_next_code->adjust zone rect=["));
    EXPECT_FALSE(by("FocusProcessPrepare", "cur_code"));
    h()->stage = 4;
    h()->trip.dir = 1;
    h()->trip.step = 32;
    h()->trip.end_pos = 616;
    h()->infinite_wait_frame_cnt = 0;
    ASSERT_EQ(FocusProcessCoarse(0, 2, c->core, 0), 0);
    EXPECT_TRUE(by("FocusProcessCoarse", "next_next_code->adjust rect=["));
    EXPECT_TRUE(by("FocusProcessCoarse", "next_next_code->adjust zone rect=["));
    ASSERT_EQ(LumoCAFFocusProcess(0, 2, c->core, 0), 0);
    EXPECT_TRUE(by("LumoCAFFocusProcess", "test: TAF: cur_code = 0x"));
}

TEST_F(LumoSweepWindows, StepsAlternateThePairsAndARestartKeepsTheCurrentOne)
{
    ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 0), 0);
    EXPECT_EQ(h()->iNormalWinIdx, 1);
    h()->stage = 4;
    h()->trip.dir = 1;
    h()->trip.step = 32;
    h()->trip.end_pos = 616;
    h()->infinite_wait_frame_cnt = 0;
    ASSERT_EQ(FocusProcessCoarse(0, 2, c->core, 0), 0);
    EXPECT_EQ(h()->iNormalWinIdx, 5);
    EXPECT_EQ(h()->iZoneWinIdx, 6);
    ASSERT_EQ(FocusProcessCoarse(0, 2, c->core, 0), 0);
    EXPECT_EQ(h()->iNormalWinIdx, 1);
    EXPECT_EQ(h()->iZoneWinIdx, 2);
    // Try deciding on a coarse sweep restarts the trip: the window of the current code stays current.
    h()->stage = 2;
    h()->coarseDirect = 0;
    // lumob: a rising frame in the middle of the trip, so the curve recognition goes on to coarse
    h()->trip.dir = 1;
    h()->trip.start_pos = 400;
    h()->trip.step_cnt = 0;
    h()->trip.top = {0, 400};
    h()->trip.histtop = {0, 400};
    h()->curr_pos = {1000, 500};
    h()->af_ctrl->single_frame_af = 0;
    ASSERT_EQ(FocusProcessTry(0, 2, c->core, 0), 0);
    EXPECT_EQ(h()->stage, 3);
    EXPECT_EQ(h()->bCoarseSkipFrame, 1);
    EXPECT_EQ(h()->iNormalWinIdx, 1);
    EXPECT_EQ(h()->iZoneWinIdx, 2);
}

bool same(const af_rect_t &a, const af_rect_t &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The window choice of the focus process has its own condition: a touch run
// without enlarge, point light or face and, in range mode 1, a current code
// above the OTP infinity code. A hybrid sweep going up, or going down within
// 32 codes of that code, reads the current window of each pair all the same.
TEST_F(LumoSweepWindows, TheWindowChoiceReadsTheCurrentPairsWhateverTheSweepDirection)
{
    h()->vcm_info.iRangeMode = 1;
    h()->otp.start = 200;
    h()->iDirectEnableFlag = 1;
    h()->stage = 5;  // a stage that does nothing
    const af_rect_t w1{11, 12, 13, 14}, w2{15, 16, 17, 18}, w5{1, 2, 3, 4}, w6{5, 6, 7, 8};
    struct Case {
        int32_t dir, code;
        bool current;
    } cases[] = {{1, 300, true}, {-1, 220, true}, {-1, 300, true}, {1, 200, false}, {-1, 200, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.dir) + " at " + std::to_string(k.code));
        h()->stNormalWin1 = w1;
        h()->stZoneWin2 = w2;
        h()->stWin5 = w5;
        h()->stWin6 = w6;
        h()->iNormalWinIdx = 5;
        h()->iZoneWinIdx = 6;
        h()->trip.dir = k.dir;
        h()->pos = k.code;
        ASSERT_EQ(LumoCAFFocusProcess(0, 2, c->core, 1), 0);
        EXPECT_TRUE(same(h()->stNormalRect, k.current ? w5 : w1));
        EXPECT_TRUE(same(h()->stZoneRect, k.current ? w6 : w2));
        EXPECT_EQ(lbench::logged("test: Hybrid TAF: cur_code = 0x"), k.current);
        core_fakes::lines().clear();
    }
}

// A touch run starting below the OTP infinity code in range mode 1 gets the
// unadjusted window layout at Prepare: windows 5, 6, 1 and 2 are programmed,
// and a failure ends the stage.
TEST_F(LumoSweepWindows, APrepareBelowTheInfinityCodeResetsTheWindows)
{
    h()->vcm_info.iRangeMode = 1;
    h()->otp.start = 300;
    ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 0), 0);
    ASSERT_LT(h()->curr_pos.code, 300);
    std::vector<int32_t> order;
    for (const auto &a : dev().stat_areas)
        order.push_back(a[0]);
    EXPECT_EQ(order, (std::vector<int32_t>{5, 6, 1, 2}));

    h()->stage = 0;
    dev().stat_area_ret = -1;
    EXPECT_EQ(FocusProcessPrepare(0, 2, c->core, 0), -1);
    EXPECT_EQ(h()->MStage, 5);
    EXPECT_TRUE(lbench::logged("[smartAf]FocusProcessPrepare: err in af_set_stat_area"));
}

// The reset to the unadjusted layout, at Prepare (a touch run starting below
// the OTP infinity code) and in Coarse (a hybrid sweep going down leaves the
// adjusted range 32 codes above it): windows 1 and 5 get the rectangle in
// use, windows 2 and 6 the focus window, none of them adjusted for a code.
TEST_F(LumoSweepWindows, TheWindowResetProgramsTheUnadjustedLayout)
{
    auto last = [](int32_t window) {
        af_rect_t r{-1, -1, -1, -1};
        for (const auto &a : dev().stat_areas)
            if (a[0] == window)
                r = {a[1], a[2], a[3], a[4]};
        return r;
    };
    for (const bool prepare : {true, false}) {
        SCOPED_TRACE(prepare ? "Prepare" : "Coarse");
        c.reset();
        SetUp();
        h()->stFocusWin0 = {800, 400, 300, 200};  // window 0 as the information stage programmed it
        h()->vcm_info.iRangeMode = 1;
        if (prepare) {
            h()->otp.start = 300;
            h()->curr_pos.code = h()->pos = 400;
            ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 0), 0);
            ASSERT_EQ(h()->curr_pos.code, 200);
        } else {
            h()->otp.start = 200;
            h()->init_direction = -1;
            h()->curr_pos.code = h()->pos = 296;
            h()->needSetCode = 1;
            h()->iFocusStartCode = 400;  // the windows of the start code already scale
            ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 1), 0);
            ASSERT_EQ(h()->trip.dir, -1);
            h()->stage = 4;
            h()->trip.step = 32;
            h()->trip.end_pos = 200;
            for (int step = 0; step < 3 && h()->pos >= 232; step++) {
                h()->infinite_wait_frame_cnt = 0;
                dev().stat_areas.clear();
                ASSERT_EQ(FocusProcessCoarse(0, 2, c->core, 1), 0);
            }
            ASSERT_LT(h()->pos, 232);
        }
        const af_rect_t cur = h()->pRectUsed != nullptr ? *h()->pRectUsed : h()->rect_used;
        EXPECT_TRUE(same(last(1), cur));
        EXPECT_TRUE(same(last(5), cur));
        EXPECT_TRUE(same(last(2), h()->stFocusWin0));
        EXPECT_TRUE(same(last(6), h()->stFocusWin0));
    }
}

// A refused window ends the window step of Prepare and Coarse at once: no
// window is written after it.
TEST_F(LumoSweepWindows, TheFirstRefusedWindowEndsTheStep)
{
    for (const bool prepare : {true, false}) {
        SCOPED_TRACE(prepare ? "Prepare" : "Coarse");
        c.reset();
        SetUp();
        h()->curr_pos.code = h()->pos = 400;
        if (!prepare) {
            ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 0), 0);
            h()->stage = 4;
            h()->trip.dir = 1;
            h()->trip.step = 32;
            h()->trip.end_pos = 616;
            h()->infinite_wait_frame_cnt = 0;
        }
        dev().stat_areas.clear();
        dev().stat_area_ret = -1;
        const int r = prepare ? FocusProcessPrepare(0, 2, c->core, 0) : FocusProcessCoarse(0, 2, c->core, 0);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(h()->MStage, 5);
        EXPECT_EQ(dev().stat_areas.size(), 1u) << "windows written after the refused one";
    }
}

// Prepare programs the focus rectangle's pair (windows 1 and 5) before the
// zone rectangle's (2 and 6). A refused window 5 ends the step with window 2
// and the zone rectangle as they were.
TEST_F(LumoSweepWindows, PrepareProgramsTheFocusPairBeforeTheZonePair)
{
    const af_rect_t oldWin2 = {11, 12, 13, 14}, oldZone = {860, 440, 200, 200};
    for (const int32_t refused : {-1, 5}) {
        SCOPED_TRACE(refused);
        c.reset();
        SetUp();
        h()->curr_pos.code = h()->pos = 400;
        h()->stZoneRect = oldZone;
        h()->stZoneWin2 = oldWin2;
        dev().stat_area_refused_window = refused;
        const int r = FocusProcessPrepare(0, 2, c->core, 0);
        std::vector<int32_t> order;
        for (const auto &a : dev().stat_areas)
            if (a[0] == 1 || a[0] == 2 || a[0] == 5 || a[0] == 6)
                order.push_back(a[0]);
        if (refused < 0) {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(order, (std::vector<int32_t>{1, 5, 2, 6}));
            EXPECT_EQ(h()->stZoneRect.left, h()->stZoneWin2.left) << "the zone rectangle follows window 2";
            continue;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(h()->MStage, 5);
        EXPECT_EQ(order, (std::vector<int32_t>{1, 5}));
        EXPECT_EQ(h()->stZoneWin2.left, oldWin2.left);
        EXPECT_EQ(h()->stZoneWin2.width, oldWin2.width);
        EXPECT_EQ(h()->stZoneRect.left, oldZone.left);
        EXPECT_EQ(h()->stZoneRect.width, oldZone.width);
    }
}

// A window the device refuses in a stage of a touch run ends the focus step
// in the error stage: the frame reports the run failed (0) and resets it,
// where a step made would have gone on to the update and reported running.
TEST_F(LumoSweepWindows, AWindowRefusedInAStageTakesTheFrameToTheErrorStage)
{
    struct Case {
        const char *stage;
        bool wholeFrame;  // the frame's stage machine, or the focus step alone
    } cases[] = {{"Prepare", false}, {"Prepare", true}, {"Coarse", false}, {"Coarse", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.stage) + (k.wholeFrame ? ", whole frame" : ", focus step"));
        c.reset();
        SetUp();
        ASSERT_EQ(AFContrastSetWindow(c->core), 0);
        h()->eFocusState = 3;
        h()->eFocusMode = 6;
        h()->bDetectToFocus = 0;  // a search frame, not the run's set-up frame
        h()->curr_pos.code = h()->pos = 400;
        h()->stage = 0;
        if (std::string(k.stage) == "Coarse") {
            ASSERT_EQ(FocusProcessPrepare(0, 2, c->core, 0), 0);
            h()->stage = 4;
            h()->trip.dir = 1;
            h()->trip.step = 32;
            h()->trip.end_pos = 616;
            h()->infinite_wait_frame_cnt = 0;
        }
        ASSERT_EQ(h()->pd.iPDStateEnable, 0);  // the contrast search makes the step
        core_fakes::lines().clear();
        dev().stat_area_ret = -1;
        h()->MStage = 3;
        if (k.wholeFrame)
            ASSERT_EQ(LumoNormalAF(c->core, 2), 0);
        else
            LumoAFFocus(0, 2, c->core);
        ASSERT_TRUE(lbench::logged(std::string("[smartAf]FocusProcess") + k.stage + ": err in af_set_stat_area"));
        if (k.wholeFrame) {
            EXPECT_TRUE(lbench::logged("[smartAf]AFError: 0 AFError"));
            EXPECT_EQ(h()->mResult, 0) << "a failed run, not one running";
        } else {
            EXPECT_EQ(h()->MStage, 5);
        }
    }
}

TEST(LumoDeviceInfo, TheLensTemperatureMovesTheInfinityCode)
{
    struct Case {
        int8_t temp;
        int32_t offset;
    } cases[] = {{-5, -8}, {29, -8}, {30, 0}, {50, 0}, {51, 8}};
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        dev().lens_temp = k.temp;
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
        EXPECT_EQ(static_cast<int8_t>(c.h->devByte140), k.temp);
        EXPECT_EQ(GetInfinityByTemprature(c.core), c.h->otp.start + k.offset) << static_cast<int>(k.temp);
    }
}

// A read that failed keeps what the handle held: the lens temperature the
// infinity code follows, the sensor temperature and the PD gains. The AF
// device answers a failed gain read; a failed temperature read it answers 0,
// leaving the temperatures as they were handed to it.
TEST(LumoDeviceInfo, ReadsThatFailKeepTheLastValues)
{
    struct Case {
        const char *what;
        void (*fail)();
    } cases[] = {
        {"temperatures", [] { dev().temp_unread = true; }},
        {"gains", [] { dev().gain_ret = -1; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        lbench::reset();
        lbench::Core c;
        dev().lens_temp = 55;
        dev().pd_gain[0] = 0x80;
        dev().pd_gain[1] = 0x100;
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
        k.fail();
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
        EXPECT_EQ(static_cast<int8_t>(c.h->devByte140), 55);
        EXPECT_EQ(c.h->devWords172[0], 30);
        EXPECT_EQ(c.h->devWord0, 0x80 | (0x100 << 16));
        EXPECT_EQ(GetInfinityByTemprature(c.core), c.h->otp.start + 8);
    }
}

// The tracking mode set by command reaches the core with the frame's device
// information, and a tracked target then asks for a run through the face
// check; a failed read counts as no tracking and fails nothing.
TEST(LumoDeviceInfo, TheTrackingModeOfTheFrameDrivesTheTrackingTrigger)
{
    struct Case {
        int32_t mode;
        int ret;
        bool tracked;
    } cases[] = {{1, 0, true}, {0, 0, false}, {1, -1, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " read " << k.ret);
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        dev().track_mode = k.mode;
        dev().track_ret = k.ret;
        ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
        EXPECT_EQ(c.h->iTrackMode, k.tracked ? 1 : 0);
        EXPECT_TRUE(lbench::logged(k.tracked ? "track mode 1" : "track mode 0"));
        c.h->stRectOrig = {900, 480, 120, 120};
        c.h->mResult = 8;
        LumoAFCheckFaceTrigger(0, 1, c.core);
        EXPECT_EQ(lbench::logged("[smartAf]track mode: trigger af"), k.tracked);
        if (k.tracked) {
            EXPECT_EQ(c.h->face.FaceTrigger, 1);
            EXPECT_EQ(c.h->face.bFaceMove, 1);
        }
    }
}

}  // namespace

namespace {

// A touch run in video mode 4 walks the video stages and ends at the peak
// with a result, AE given back; before, it started over at once and never
// reported.
TEST(LumoVideoRun, TouchRunInVideoModeFourEndsOnceWithAeReleased)
{
    lbench::reset();
    lbench::Core c;
    dev().video_mode = 4;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(lumo_prepare(c.core), 0);
    dev().peak = 400;
    dev().ae_locks.clear();
    std::vector<int32_t> stages;
    int frames = 0;
    while (frames < 150 && c.h->mResult != 1) {
        ASSERT_EQ(c.core->af_doAF(c.core, TAF), 0);
        frames++;
        if (c.h->stage != 0 && (stages.empty() || stages.back() != c.h->stage))
            stages.push_back(c.h->stage);
    }
    std::string seen;
    for (int32_t s : stages)
        seen += std::to_string(s) + " ";
    SCOPED_TRACE("stages " + seen);
    ASSERT_EQ(c.h->mResult, 1) << "no result after " << frames << " frames";
    for (int32_t s : stages)
        EXPECT_TRUE(s >= 8 && s <= 14) << s;
    EXPECT_EQ(stages.back(), 14);
    EXPECT_LE(std::abs(dev().code - 400), c.h->vcm_info.coarseStep);
    // AE locked for the run, released at its end.
    const auto locked = std::find(dev().ae_locks.begin(), dev().ae_locks.end(), 1);
    ASSERT_NE(locked, dev().ae_locks.end()) << "AE never locked";
    EXPECT_EQ(dev().ae_locks.back(), 0);
}

}  // namespace
