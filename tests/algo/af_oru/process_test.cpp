// Focus-process stage machine of the dual-camera core: the step limit, the
// stage dispatch, the FV choice, the focus-area exposure split, the Coarse
// light check and the video end of Try.
#include "flow_fixture.h"

#include "algo/af/oru/oru_devinfo.h"
#include "algo/af/oru/oru_init.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_run.h"

namespace {

using Process = FlowBench;

TEST_F(Process, FiftyEightStepsRunTheFiftyNinthIsRefused)
{
    h()->stage[0] = ORU_STAGE_IDLE;
    h()->trip[0].step_cnt = 58;
    EXPECT_EQ(0, AFFocusProcess(0, 1, h(), 0));
    EXPECT_EQ(58, h()->debugRecord[0].process[0]);
    EXPECT_EQ(0, h()->debugRecord[0].process[16]);  // flow
    EXPECT_EQ(1, h()->debugRecord[0].process[15]);  // af type

    h()->trip[0].step_cnt = 59;
    h()->debugRecord[0].process[0] = 0;
    EXPECT_EQ(-1, AFFocusProcess(0, 1, h(), 0));
    EXPECT_TRUE(bench::logged("[smartAf]AFFocusProcess: step_cnt too large: trip->step_cnt = 59"));
    EXPECT_EQ(0, h()->debugRecord[0].process[0]);  // the frame did nothing
}

TEST_F(Process, StagesWithoutARoutineLogTheWrongCase)
{
    for (int32_t stage = 8; stage <= 14; stage++) {
        bench::lines().clear();
        h()->stage[1] = stage;
        CAFChooseStage(1, 1, h(), 0);
        EXPECT_EQ(stage, h()->stage[1]);
        EXPECT_TRUE(bench::logged("FOCUS_SCHEDULE_CASE_AF_PICTURE_MOVE wrong case")) << stage;
    }
}

TEST_F(Process, TheFrameTakesTheCodeLastCommandedAndTheFVOfTheActiveWindow)
{
    struct Case {
        const char *what;
        int32_t faceHold, largeArray, largeWin;
        int32_t want;
    } cases[] = {
        {"no face", 0, 1, 1, 11},
        {"face, large array search", 1, 1, 1, 33},
        {"face, large window preferred", 1, 0, 1, 44},
        {"face, plain", 1, 0, 0, 11},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->stage[0] = ORU_STAGE_IDLE;
        blk(0).uiCurCodeBak = 420;
        core.ctrl[0].single_frame_af = 1;
        h()->face.bFaceMoveToHold = k.faceHold;
        h()->face.bLargeArraySearch[0] = k.largeArray;
        h()->face.bLargeWinPreferred = k.largeWin;
        // The frame's statistics: main window 1, zone window 2; a face has its
        // own windows (large face window 3, further face window 4).
        h()->face.bFaceMoveToHold = k.faceHold;
        stat_fv(0, 1, 11);
        stat_fv(0, 2, 22);
        stat_fv(0, 3, 44, 8);
        stat_fv(0, 4, 33);
        ASSERT_EQ(0, AFFocusProcess(0, 1, h(), 0));
        EXPECT_EQ(420, blk(0).curr_pos.code) << k.what;
        EXPECT_EQ(k.want, blk(0).curr_pos.contrast) << k.what;
        // A face in focus measures over several frames.
        EXPECT_EQ(k.faceHold ? 0 : 1, core.ctrl[0].single_frame_af) << k.what;
        if (k.faceHold) {
            EXPECT_EQ(11, h()->keptFv[0].main.contrast) << k.what;
            EXPECT_EQ(33, h()->keptFv[0].face.contrast) << k.what;
            EXPECT_EQ(44, h()->keptFv[0].largeFace.contrast) << k.what;
        }
    }
}

TEST_F(Process, FocusAreaExposureSplitsAroundTheWindowRows)
{
    h()->stRawRect = {0, 100, 50, 200};
    AFCalcFocusAreaExpoTime(0, h());  // 10,000 us over 1,000 lines: 10 us a line
    EXPECT_EQ(9000u, core.ctrl[0].start_expo_time);
    EXPECT_EQ(3000u, core.ctrl[0].end_expo_time);

    // The window of the stage's flow converted to raw rows (scale 2).
    bench::dev().scale = 2;
    h()->win.cur.stNormalRect[1] = {10, 20, 30, 40};
    h()->stage[1] = ORU_STAGE_COARSE;
    AFCalExpoTimeByRawrect(1, h());
    EXPECT_EQ(40, h()->stRawRect.top);
    EXPECT_EQ((1000u - 40u) * 10u, core.ctrl[1].start_expo_time);
    EXPECT_EQ((40u + 80u) * 10u, core.ctrl[1].end_expo_time);

    // Outside Try and Coarse the times stay.
    core.ctrl[1].start_expo_time = 5;
    h()->stage[1] = ORU_STAGE_PREPARE_POST;
    AFCalExpoTimeByRawrect(1, h());
    EXPECT_EQ(5u, core.ctrl[1].start_expo_time);
}

// The window whose rows the exposure timing follows depends on the run type
// the frame recorded (the window mode): a touch run times its zone window, a
// continuous run (every type but touch) its normal window, or the shared
// window in dual-window mode.
TEST_F(Process, WindowTimingFollowsTheRunType)
{
    bench::dev().scale = 2;
    h()->win.cur.stNormalRect[1] = {10, 20, 30, 40};
    h()->win.cur.stZoneRect[1] = {10, 60, 30, 40};
    h()->stDualRect = {10, 100, 30, 40};
    h()->stage[1] = ORU_STAGE_COARSE;
    struct Case {
        int type, dual_window;
        int32_t raw_top;
    } cases[] = {{2, 0, 120}, {2, 1, 120}, {1, 0, 40}, {1, 1, 200}, {3, 1, 200}};
    for (const Case &c : cases) {
        OruAFRecordRealType(c.type, h());
        h()->roles.bDualWindow = c.dual_window;
        AFCalExpoTimeByRawrect(1, h());
        EXPECT_EQ(c.raw_top, h()->stRawRect.top) << "type " << c.type << ", dual window " << c.dual_window;
    }
    // A face, an enlarged or a point-light run keeps the normal window.
    OruAFRecordRealType(2, h());
    h()->enlarge_flag[1] = 1;
    AFCalExpoTimeByRawrect(1, h());
    EXPECT_EQ(40, h()->stRawRect.top);
}

// A window below the exposed lines (a short exposure) starts its exposure after
// the frame's start: its start time is negative in the unsigned word, and start +
// end stays the focus-area exposure (exposure + window rows) the lens timing adds.
// An exposure the device reports below zero gives its products as computed too.
TEST_F(Process, WindowTimesBelowTheExposedLinesAreNegative)
{
    struct Case {
        uint32_t lines;
        int32_t expo;
        int32_t top, height;
        int32_t start, end;
    } cases[] = {
        {100, 1000, 200, 100, -1000, 3000},  // 10 us a line, rows 200..299
        {500, 5000, 600, 50, -1000, 6500},
        {100, 1000, 500, 16, -4000, 5160},
        {200, 2000, 201, 100, -10, 3010},    // one line past the exposed ones
        {1000, -2000, 100, 200, -1800, -600},  // -2 us a line
    };
    for (const Case &k : cases) {
        core.ctrl[0].start_expo_time = core.ctrl[0].end_expo_time = 77;
        bench::flow_dev().expo_lines = k.lines;
        bench::flow_dev().expo_us = k.expo;
        h()->stRawRect = {0, k.top, 50, k.height};
        AFCalcFocusAreaExpoTime(0, h());
        EXPECT_EQ(static_cast<uint32_t>(k.start), core.ctrl[0].start_expo_time) << k.top << " " << k.expo;
        EXPECT_EQ(static_cast<uint32_t>(k.end), core.ctrl[0].end_expo_time) << k.top << " " << k.expo;
    }
}

// Without a line count there is no line time and no window timing; no exposure
// gives a line time of 0 and times of 0.
TEST_F(Process, NoLineCountOrNoExposureMeansNoWindowTiming)
{
    struct Case {
        const char *what;
        uint32_t lines;
        int32_t expo;
    } cases[] = {{"no lines", 0, 10000}, {"no lines, negative exposure", 0, -5}, {"no exposure", 1000, 0}};
    for (const Case &k : cases) {
        core.ctrl[0].start_expo_time = core.ctrl[0].end_expo_time = 77;
        bench::flow_dev().expo_lines = k.lines;
        bench::flow_dev().expo_us = k.expo;
        h()->stRawRect = {0, 100, 50, 200};
        AFCalcFocusAreaExpoTime(0, h());
        EXPECT_EQ(0u, core.ctrl[0].start_expo_time) << k.what;
        EXPECT_EQ(0u, core.ctrl[0].end_expo_time) << k.what;
    }
}

TEST_F(Process, AFailedExposureReadKeepsThePreviousTimes)
{
    struct Case {
        int lines, line, expo;
        const char *msg;
    } cases[] = {
        {-1, 0, 0, "[smartAf]AFFocusProcess: err in get_actual_exposure_line"},
        {0, -1, 0, "[smartAf]AFFocusProcess: err in get_one_line_expo_time"},
        {0, 0, -1, "[smartAf]AFFocusProcess: err in af_get_actual_exposure"},
    };
    for (const Case &k : cases) {
        bench::lines().clear();
        core.ctrl[0].start_expo_time = 7;
        core.ctrl[0].end_expo_time = 8;
        bench::flow_dev().expo_lines_ret = k.lines;
        bench::flow_dev().line_ret = k.line;
        bench::flow_dev().expo_ret = k.expo;
        AFCalcFocusAreaExpoTime(0, h());
        EXPECT_EQ(7u, core.ctrl[0].start_expo_time) << k.msg;
        EXPECT_EQ(8u, core.ctrl[0].end_expo_time) << k.msg;
        EXPECT_TRUE(bench::logged(k.msg));
    }
}

TEST_F(Process, CoarseChecksTheLightCountOnTheFirstFrameOrTheSecondWithSingleFrameAF)
{
    struct Case {
        int32_t coarseCnt, sf, cleared;
    } cases[] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 0}, {2, 1, 0}};
    for (const Case &k : cases) {
        reset_handle();
        h()->stage[0] = ORU_STAGE_COARSE;
        core.ctrl[0].single_frame_af = k.sf;
        h()->vcm_info.iPointLightTh = 12;
        blk(0).point_light_Flag = 1;
        blk(0).bLightArithmetic = 1;
        blk(0).pLightNum = 12;  // at the threshold: the light operator goes
        blk(0).iCoarseCnt = k.coarseCnt;
        ASSERT_EQ(0, FocusProcessCoarse(0, 1, h(), 0));
        EXPECT_EQ(k.cleared ? 0 : 1, blk(0).bLightArithmetic) << k.coarseCnt << "/" << k.sf;
        EXPECT_EQ(k.coarseCnt + 1, blk(0).iCoarseCnt);
    }
}

// Two runs in a row: the second enters Coarse straight from PreparePost, so
// its first coarse frame is the first of the run whatever the run before
// counted, and checks the light count.
TEST_F(Process, TheFirstCoarseFrameOfTheNextRunChecksTheLightCount)
{
    h()->stage[0] = ORU_STAGE_COARSE;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(0, FocusProcessCoarse(0, 1, h(), 0));
    ASSERT_EQ(3, blk(0).iCoarseCnt);
    h()->eFocusState = 3;
    blk(0).bRunDone = blk(1).bRunDone = 1;
    ASSERT_EQ(0, AFUpdateInfo(0, 1, h()));
    ASSERT_EQ(0, h()->MStage);

    h()->stage[0] = ORU_STAGE_COARSE;
    h()->vcm_info.iPointLightTh = 12;
    blk(0).point_light_Flag = 1;
    blk(0).bLightArithmetic = 1;
    blk(0).pLightNum = 12;
    ASSERT_EQ(0, FocusProcessCoarse(0, 1, h(), 0));
    EXPECT_EQ(0, blk(0).bLightArithmetic);
    EXPECT_EQ(1, blk(0).iCoarseCnt);
}

// With the zone FV in use, Try and Coarse give the top the zone FV the step just
// recorded in the zone curve: with single-frame AF the first step after a turn
// records the previous step's 500, not the frame's raw 900.
TEST_F(Process, TryAndCoarseTakeTheZoneFvTheStepRecorded)
{
    const struct {
        int32_t stage;
        int32_t top_before;
    } cases[] = {{ORU_STAGE_TRY, 400}, {ORU_STAGE_COARSE, 100}};
    for (const auto &k : cases) {
        reset_handle();
        h()->stage[0] = k.stage;
        h()->iUseZoneTryCoarseFlag = 1;
        core.ctrl[0].single_frame_af = 1;
        core.ctrl[0].iStepNum = 1;
        core.ctrl[0].before_time = core.ctrl[0].lens_time = core.ctrl[0].after_time = 0;
        af_trip_t &t = h()->trip[0];
        t.step_cnt = 1;
        t.dir = 1;
        t.step = 30;
        t.start_pos = 100;
        t.end_pos = 700;
        t.top = {k.top_before, 300};
        blk(0).curr_pos = {400, 300};
        blk(0).curve[1].pt[0] = {500, 270, 0};
        blk(0).curve[0].pt[0] = {400, 270, 0};
        h()->stStatCopy[0].fvHist = 900;
        ASSERT_EQ(0, k.stage == ORU_STAGE_TRY ? FocusProcessTry(0, 1, h(), 0) : FocusProcessCoarse(0, 1, h(), 0));
        ASSERT_EQ(2, t.step_cnt) << k.stage;
        EXPECT_EQ(500, blk(0).curve[1].pt[1].contrast) << k.stage;
        EXPECT_EQ(500, t.top.contrast) << k.stage;
    }
}

TEST_F(Process, StagesWaitForTheirHoldCount)
{
    h()->stage[0] = ORU_STAGE_TRY;
    blk(0).infinite_wait_frame_cnt = 2;
    for (int frame = 1; frame <= 2; frame++) {
        ASSERT_EQ(0, FocusProcessTry(0, 1, h(), 0));
        EXPECT_EQ(frame, h()->trip[0].hold_cnt);
        EXPECT_EQ(0, h()->trip[0].step_cnt);
    }
    ASSERT_EQ(0, FocusProcessTry(0, 1, h(), 0));
    EXPECT_EQ(0, h()->trip[0].hold_cnt);
    EXPECT_EQ(0, blk(0).infinite_wait_frame_cnt);
    EXPECT_EQ(1, h()->trip[0].step_cnt);  // the step was saved
}

TEST_F(Process, TryEndsAVideoRunAtOnceWhenTheVideoEndWordIsSet)
{
    for (int32_t videoEnd : {1, 0}) {
        reset_handle();
        h()->stage[0] = ORU_STAGE_TRY;
        h()->videoMode = 4;
        h()->videoEnd[0] = videoEnd;
        h()->run.iFocusFail[0] = 5;
        // Three steps into a trip upwards from the lower end of the range, back
        // at that end the contrast lies far below the top one step above: the
        // curve is decided, and turned there the search has no code left.
        h()->trip[0].step_cnt = 3;
        h()->trip[0].dir = 1;
        h()->trip[0].start_pos = 100;
        h()->trip[0].end_pos = 400;
        h()->trip[0].top = {1000, 130};
        blk(0).curr_pos = {10, 100};
        ASSERT_EQ(0, FocusProcessTry(0, 1, h(), 0));
        EXPECT_EQ(0, h()->videoEnd[0]);
        if (videoEnd) {
            ASSERT_EQ(ORU_STAGE_END, blk(0).next_stage);
            // The video end closes the flow at once with a done result (status 1:
            // flag 0), without a lens move and without the coarse search's end.
            EXPECT_EQ(ORU_STAGE_END, h()->stage[0]);
            EXPECT_EQ(0, h()->run.iFocusFail[0]);
            EXPECT_EQ(0, traced("slot 19"));
            EXPECT_EQ(0, h()->iLaserDmapAnalysed);
        } else {
            // Otherwise the coarse search's end decides: it analyses laser and
            // depth once, chooses the next stage and moves the lens.
            EXPECT_EQ(1, h()->iLaserDmapAnalysed);
            EXPECT_NE(ORU_STAGE_TRY, h()->stage[0]);
            // The search stage is now the lens walk's: 6 on the way, 7 arrived.
            EXPECT_TRUE(blk(0).next_stage == ORU_STAGE_MULTIPLE_SET || blk(0).next_stage == ORU_STAGE_END);
            EXPECT_EQ(1, traced("slot 19"));
        }
    }
}

// A single-frame rise in Try goes straight to the coarse sweep; the word that
// says so belongs to its run: after the run reset a rise without single-frame
// AF restarts the trip first (stage 3).
TEST_F(Process, ASingleFrameRiseGoesStraightToCoarseOnlyInItsOwnRun)
{
    auto rise = [this](int32_t sfa) {
        core.ctrl[0].single_frame_af = sfa;
        h()->stage[0] = ORU_STAGE_TRY;
        af_trip_t &t = h()->trip[0];
        t.step_cnt = 1;
        t.dir = 1;
        t.start_pos = 100;
        t.end_pos = 700;
        t.step = 30;
        t.top = {1000, 270};
        blk(0).curr_pos = {5000, 300};
        EXPECT_EQ(0, FocusProcessTry(0, 1, h(), 0));
        EXPECT_EQ(ORU_STAGE_COARSE, blk(0).next_stage);
    };
    rise(1);
    EXPECT_EQ(ORU_STAGE_COARSE, h()->stage[0]);
    ASSERT_EQ(0, OruAFRunCommonInit(h()));
    rise(0);
    EXPECT_EQ(ORU_STAGE_WAIT, h()->stage[0]);
}

}  // namespace
