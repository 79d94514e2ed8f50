// Start of a focus run of the dual-camera core: the start move, the big-move
// mark and its reset once both flows are prepared, the video grid, the
// motion wait, the point-light and enlarge decisions and their thresholds.
#include "flow_fixture.h"

#include <vector>

#include "algo/af/oru/oru_decide.h"
#include "algo/af/oru/oru_devinfo.h"
#include "algo/af/oru/oru_exif.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_init.h"
#include "algo/af/oru/oru_prepare.h"
#include "algo/af/oru/oru_process.h"

namespace {

using Prepare = FlowBench;

TEST_F(Prepare, AStartCodeEqualToTheCurrentOneMovesNothing)
{
    h()->init_direction[0] = -1;
    ASSERT_EQ(0, FocusProcessPrepare(0, 1, h(), 1));
    EXPECT_EQ(0, traced("slot 19"));
    EXPECT_EQ(ORU_STAGE_PREPARE_POST, h()->stage[0]);
    EXPECT_EQ(ORU_STAGE_TRY, blk(0).next_stage);
    EXPECT_EQ(-1, h()->trip[0].dir);
    EXPECT_EQ(2, blk(0).infinite_wait_frame_cnt);
    EXPECT_EQ(2, blk(1).infinite_wait_frame_cnt);
    EXPECT_EQ(1, h()->iDirectEnableFlag[0]);
}

TEST_F(Prepare, AMoveOfTwoCoarseStepsIsBigUntilBothFlowsArePrepared)
{
    struct Case {
        int32_t code;  // near the infinity end: the run starts at offsetInit 100
        int32_t big;
    } cases[] = {{160, 1}, {159, 0}};
    for (const Case &k : cases) {
        reset_handle();
        h()->roles.bTwoCameraRun = 1;
        for (int f = 0; f < ORU_FLOWS; f++)
            blk(f).uiCurCodeBak = blk(f).curr_pos.code = k.code;
        ASSERT_EQ(0, FocusProcessPrepare(1, 1, h(), 0));
        EXPECT_EQ(1, traced("slot 19 (1, 0, 100)")) << k.code;
        EXPECT_EQ(100, blk(1).curr_pos.code);
        EXPECT_EQ(100u, core.ctrl[1].curr.code);
        EXPECT_EQ(k.big, oru_prepare_shared()->bBigMoveFlag[1]) << k.code;
        EXPECT_EQ(1, oru_prepare_shared()->iPrepareFlowCnt);
        ASSERT_EQ(0, FocusProcessPrepare(0, 1, h(), 0));
        EXPECT_EQ(0, oru_prepare_shared()->iPrepareFlowCnt);
        EXPECT_EQ(0, oru_prepare_shared()->bBigMoveFlag[0]);
        EXPECT_EQ(0, oru_prepare_shared()->bBigMoveFlag[1]);
    }
    // One camera: nothing is kept between flows.
    reset_handle();
    blk(0).uiCurCodeBak = blk(0).curr_pos.code = 200;
    ASSERT_EQ(0, FocusProcessPrepare(0, 1, h(), 0));
    EXPECT_EQ(0, oru_prepare_shared()->iPrepareFlowCnt);
    EXPECT_EQ(0, oru_prepare_shared()->bBigMoveFlag[0]);
}

// The flows prepared in the run are counted across the cores of the variant: a
// second core's flow 0 after a first core's flow 0 makes two, which logs the
// suggestion line and resets the count.
TEST_F(Prepare, TheFlowCountIsSharedByTheCoresOfTheVariant)
{
    h()->roles.bTwoCameraRun = 1;
    h()->init_direction[0] = 1;
    ASSERT_EQ(0, FocusProcessPrepare(0, 1, h(), 1));
    ASSERT_EQ(-1, line_of("iCodeFromSugToCur[0]="));

    bench::Core other;
    for (int f = 0; f < ORU_FLOWS; f++) {
        other.vcm[f] = core.vcm[f];
        other.ctrl[f].otp = core.ctrl[f].otp;
        other.h->stFocusBlock[f].uiCurCodeBak = other.h->stFocusBlock[f].curr_pos.code = 300;
        other.h->iVCMStep[f] = 30;
        other.h->Camera_Enable[f] = 1;
    }
    other.h->vcm_info = other.vcm[0];
    other.h->iFps = 30;
    other.h->iZoom = 100;
    other.h->iSingalOrDualMode = 1;
    other.h->roles.bTwoCameraRun = 1;
    other.h->init_direction[0] = 1;
    ASSERT_EQ(0, FocusProcessPrepare(0, 1, other.h.get(), 1));
    EXPECT_GE(line_of("iCodeFromSugToCur[0]="), 0);
}

TEST_F(Prepare, ThePositionClassChoosesTheStartCodeDirectionAndSearchStage)
{
    // Range 100..700 (R = 600), coarse grid 30 from 100, infinity 150.
    struct Case {
        int32_t code;
        int32_t start, dir, stage;
    } cases[] = {
        {220, 100, 1, ORU_STAGE_COARSE},  // class 0: sweep up from offsetInit
        {260, 280, 1, ORU_STAGE_TRY},     // class 1: up onto the grid
        {450, 430, -1, ORU_STAGE_TRY},    // class 2: down onto the grid
        {600, 700, -1, ORU_STAGE_COARSE}, // class 3 at a low ISO: sweep down from fullRange
    };
    for (const Case &k : cases) {
        reset_handle();
        blk(0).uiCurCodeBak = blk(0).curr_pos.code = k.code;
        ASSERT_EQ(0, FocusProcessPrepare(0, 1, h(), 0));
        EXPECT_EQ(k.start, blk(0).curr_pos.code) << k.code;
        EXPECT_EQ(k.dir, h()->trip[0].dir) << k.code;
        EXPECT_EQ(k.stage, blk(0).next_stage) << k.code;
        EXPECT_EQ(1, traced("slot 19 (0, " + std::to_string(k.start) + ", 0)")) << k.code;
    }
}

TEST_F(Prepare, VideoModeFourPutsTheStartOnTheCoarseGrid)
{
    struct Case {
        int32_t code, goDown;
        int32_t start, dir;
    } cases[] = {
        {160, 0, 190, 1},   // on the grid, going up: one step
        {160, 1, 160, -1},  // on the grid, going down: stays
        {175, 0, 190, 1},
        {175, 1, 160, -1},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->videoMode = 4;
        h()->videoGoDown = k.goDown;
        blk(0).uiCurCodeBak = blk(0).curr_pos.code = k.code;
        ASSERT_EQ(0, FocusProcessPrepare(0, 1, h(), 1));
        EXPECT_EQ(k.start, blk(0).curr_pos.code) << k.code << "/" << k.goDown;
        EXPECT_EQ(k.dir, h()->trip[0].dir);
        EXPECT_EQ(k.dir, h()->init_direction[0]);
        // In video mode the move is a walk the frame guard carries out.
        EXPECT_EQ(0, traced("slot 19"));
        if (k.start != k.code)
            EXPECT_EQ(k.start, h()->iVideoTargetCode);
    }
    // A tuning record without a coarse step has no grid: the code stays as
    // it is, the direction still follows the go-down flag.
    for (int32_t goDown : {0, 1}) {
        reset_handle();
        h()->videoMode = 4;
        h()->videoGoDown = goDown;
        h()->init_direction[0] = goDown ? 1 : -1;
        core.vcm[0].coarseStep = 0;
        ASSERT_EQ(0, FocusProcessPrepare(0, 1, h(), 1));
        EXPECT_EQ(300, blk(0).curr_pos.code) << goDown;
        EXPECT_EQ(goDown ? -1 : 1, h()->trip[0].dir) << goDown;
        EXPECT_EQ(goDown ? -1 : 1, h()->init_direction[0]) << goDown;
    }
}

// The primary flow's start re-matches the windows when the run's hybrid data
// (gathered in the run's first focus frame, before its start) says infinity
// by the laser, and the depth is not sure of a far subject: both cameras then
// share the primary camera's windows.
TEST_F(Prepare, ALaserAtInfinityLetsBothCamerasShareTheWindows)
{
    struct Case {
        const char *what;
        float laser_mm;
        int32_t response;
        int16_t depth_conf;
        bool shared;
    } cases[] = {
        {"laser far and weak", 1500.0f, 20000, 0, true},
        {"laser far, sure depth far", 1500.0f, 20000, 127, false},
        {"laser near", 400.0f, 90000, 0, false},
    };
    for (const Case &k : cases) {
        reset_handle();
        bench::lines().clear();
        h()->win.cur.stNormalRect[0] = {10, 20, 30, 40};
        h()->win.cur.stNormalRect[1] = {15, 20, 30, 40};
        h()->dcamera.distance = 3000;
        h()->dcamera.confidence = k.depth_conf;
        h()->stLaserAvg.count = 3;
        h()->stLaserAvg.avg.dist = k.laser_mm;
        h()->stLaserAvg.avg.response = k.response;
        AFGetDmapAndLaserInfFlag(h());  // as the run's hybrid data gathers it
        ASSERT_EQ(0, FocusProcessPrepare(0, 1, h(), 0)) << k.what;
        EXPECT_EQ(k.shared ? 300u : 0u, h()->uiReMatchCode) << k.what;
        EXPECT_EQ(k.shared ? 10 : 15, h()->win.cur.stNormalRect[1].left) << k.what;
        EXPECT_EQ(k.shared, bench::logged_by("FocusProcessPrepare", "Primary and Secondary Use the Same Window")) << k.what;
    }
}

TEST_F(Prepare, AMovingPhoneDelaysTheRunByAtMostFourFrames)
{
    h()->bPhoneIsMoving = 1;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(0, WaitGsensorAndScene(0, 1, h())) << i;
    EXPECT_EQ(1, WaitGsensorAndScene(0, 1, h()));
    EXPECT_TRUE(bench::logged("flow_0 wait 4"));
    // Touch runs, the first run after the camera opened and the no-wait
    // word do not wait.
    EXPECT_EQ(1, WaitGsensorAndScene(1, 2, h()));
    h()->iOpenCameraTrigger = 1;
    EXPECT_EQ(1, WaitGsensorAndScene(1, 1, h()));
    h()->iOpenCameraTrigger = 0;
    h()->roles.bNoWait = 1;
    EXPECT_EQ(1, WaitGsensorAndScene(1, 1, h()));
    h()->roles.bNoWait = 0;
    // The four frames are each run's: after the run reset a moving phone
    // delays the next run again.
    ASSERT_EQ(0, OruAFRunCommonInit(h()));
    EXPECT_EQ(0, WaitGsensorAndScene(0, 1, h()));
}

TEST_F(Prepare, PointLightThresholdFollowsTheExposure)
{
    struct Case {
        uint32_t expo;
        int32_t th;
    } cases[] = {{28672, 32}, {28673, 12}, {0, 32}};
    for (const Case &k : cases) {
        h()->ae_expo_value = k.expo;
        PointLightThresholdCheck(h());
        EXPECT_EQ(k.th, h()->vcm_info.iPointLightTh) << k.expo;
    }
}

TEST_F(Prepare, EnlargeThresholdLadder)
{
    struct Case {
        uint32_t expo;
        int32_t fps, th;
    } cases[] = {
        {131072, 15, 800},  {131073, 15, 1800}, {282624, 15, 1800}, {282625, 15, 3750}, {458752, 15, 3750},
        {458753, 15, 4500}, {786432, 15, 4500}, {786433, 15, 6000}, {786433, 20, 800},  {786433, 19, 6000},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.th, oru_enlarge_fv_threshold(k.expo, k.fps)) << k.expo << " at " << k.fps;
}

TEST_F(Prepare, PointLightDecisionOncePerRunByTheFirstFlow)
{
    struct Case {
        const char *what;
        uint32_t expo;
        int32_t lights, face, want;
    } cases[] = {
        {"inner light", 1599, 251, 0, 1},
        {"inner light, too few", 1599, 250, 0, 0},
        {"inner light, face", 1599, 251, 1, 0},
        {"too dark for the inner light", 1000, 300, 0, 0},
        {"count above the threshold", 1600, 33, 0, 1},
        {"count at the threshold", 1600, 32, 0, 0},
        {"face", 5000, 300, 1, 0},
    };
    for (const Case &k : cases) {
        reset_handle();
        bench::lines().clear();
        h()->ae_expo_value = k.expo;
        h()->vcm_info.iPointLightTh = 32;
        h()->face.bFaceDetect = k.face;
        int32_t n = k.lights;
        ASSERT_EQ(0, AFSetPointLightFlagAndWin(0, h(), &n));
        EXPECT_EQ(k.want, blk(0).point_light_Flag) << k.what;
        EXPECT_EQ(k.want, blk(1).point_light_Flag) << k.what;
        EXPECT_EQ(k.want == 1 && k.expo < 1600, bench::logged("The inner light scene")) << k.what;
    }
    // Flow 1 clears its own flag; flow 0 decides once per run.
    int32_t n = 300;
    AFSetPointLightFlagAndWin(1, h(), &n);
    EXPECT_EQ(0, blk(1).point_light_Flag);
    EXPECT_EQ(0, blk(0).point_light_Flag);
    reset_handle();
    h()->ae_expo_value = 5000;
    h()->vcm_info.iPointLightTh = 32;
    AFSetPointLightFlagAndWin(0, h(), &n);
    EXPECT_EQ(1, blk(0).point_light_Flag);
    AFSetPointLightFlagAndWin(0, h(), &n);
    EXPECT_EQ(0, blk(0).point_light_Flag);
}

TEST_F(Prepare, PreparePostWorksInItsThirdFrameAndEntersTheNextStage)
{
    h()->stage[0] = ORU_STAGE_PREPARE_POST;
    blk(0).infinite_wait_frame_cnt = 2;
    blk(0).next_stage = ORU_STAGE_COARSE;
    blk(0).curr_pos = {5000, 300};
    h()->trip[0].dir = 1;
    for (int frame = 1; frame <= 2; frame++) {
        ASSERT_EQ(0, FocusProcessPreparePost(0, 1, h(), 0));
        EXPECT_EQ(ORU_STAGE_PREPARE_POST, h()->stage[0]) << frame;
    }
    ASSERT_EQ(0, FocusProcessPreparePost(0, 1, h(), 0));
    EXPECT_EQ(ORU_STAGE_COARSE, h()->stage[0]);
    EXPECT_EQ(0, h()->trip[0].top.contrast);
    EXPECT_EQ(300, h()->trip[0].top.code);
    EXPECT_EQ(300, h()->trip[0].histtop.code);
    EXPECT_EQ(h()->trip[0].step_cnt + 1, core.ctrl[0].iStepNum);
    EXPECT_EQ(0, h()->enlarge_flag[0]);  // 5,000 is above the 800 of 30 fps
    EXPECT_EQ(1, h()->bEnlargeDone);
}

// The first run after the camera opened takes its first coarse step on both
// cameras in the frame that enters the coarse stage.
TEST_F(Prepare, CameraOpenRunStartsTheCoarseSweepAtOnce)
{
    for (int32_t open : {0, 1}) {
        reset_handle();
        h()->iOpenCameraTrigger = open;
        h()->stAELock[0].waitCnt = 8;  // the camera-open AE wait is over
        core.ctrl[0].single_frame_af = 1;
        h()->stage[0] = ORU_STAGE_PREPARE_POST;
        blk(0).curr_pos = {5000, 300};
        blk(0).next_stage = ORU_STAGE_COARSE;
        blk(1).curr_pos = {5000, 250};
        h()->trip[1].step = 20;
        h()->trip[1].dir = -1;
        ASSERT_EQ(0, FocusProcessPreparePost(0, 1, h(), 0));
        ASSERT_EQ(ORU_STAGE_COARSE, h()->stage[0]);
        const int32_t step0 = static_cast<int32_t>(h()->trip[0].step) * h()->trip[0].dir;
        EXPECT_EQ(open ? 300 + step0 : 300, blk(0).curr_pos.code) << "open " << open;
        EXPECT_EQ(open ? 230 : 250, blk(1).curr_pos.code) << "open " << open;
        EXPECT_EQ(open == 1, bench::logged_by("FocusProcessPreparePost", "flow 1 kpi save trip info")) << "open " << open;
    }
}

// The spare point-light window set-up: operator 4 with all statistics on the
// point-light window (the shared one in dual-window mode outside touch),
// FV window 2 on the zone window.
TEST_F(Prepare, PointLightWindowsAndTheirFailure)
{
    h()->win.cur.stNormalRect[1] = {10, 20, 30, 40};
    h()->win.cur.stZoneRect[1] = {1, 2, 3, 4};
    h()->stDualRect = {50, 60, 70, 80};
    struct Case {
        int32_t dual, rel;
        const char *window;
    } cases[] = {
        {0, 1, "slot 57 (1, [10,20,30,40], 1)"},
        {1, 1, "slot 57 (1, [50,60,70,80], 1)"},
        {1, 2, "slot 57 (1, [10,20,30,40], 1)"},
    };
    for (const Case &k : cases) {
        bench::dev().trace.clear();
        bench::core_dev().configs.clear();
        h()->roles.bDualWindow = k.dual;
        h()->eRelType = k.rel;
        ASSERT_EQ(0, AFPointLightSetWindow(1, h())) << k.dual << "/" << k.rel;
        EXPECT_EQ(1, traced(k.window)) << k.window;
        EXPECT_EQ(1, traced("slot 57 (1, [1,2,3,4], 2)"));
        ASSERT_EQ(1u, bench::core_dev().configs.size());
        EXPECT_EQ(64, bench::core_dev().configs[0][0]);  // operator 4: 64, -64, 0, -64, 64
        EXPECT_EQ(-64, bench::core_dev().configs[0][1]);
        EXPECT_TRUE(bench::logged("[smartAf]FocusProcessPreparePost: zone[1 2 3 4]"));
    }
    h()->MStage = 3;
    bench::dev().stat_area_ret = -1;
    EXPECT_EQ(-1, AFPointLightSetWindow(1, h()));
    EXPECT_EQ(5, h()->MStage);
}

// The run-wide statistics of the start of a run (the enlarged window's
// operator and histogram window, the point-light operator) go to every camera
// the camera-mode check found active.
TEST_F(Prepare, RunWideStatisticsGoToEachActiveCamera)
{
    for (int32_t cameras : {2, 1}) {
        for (bool point : {false, true}) {
            reset_handle();
            bench::dev().camera_count = cameras;
            OruAFGetCurrentMode(h());
            bench::core_dev().configs.clear();
            bench::lines().clear();
            core.ctrl[0].single_frame_af = core.ctrl[1].single_frame_af = 1;
            h()->stage[0] = ORU_STAGE_PREPARE_POST;
            blk(0).next_stage = ORU_STAGE_COARSE;
            h()->win.cur.stEnlargeRect1[1] = {5, 6, 7, 8};
            if (point) {
                blk(0).curr_pos = {5000, 300};  // bright enough for no enlarged window
                h()->ae_expo_value = 5000;
                h()->stStatCopy[0].g_hist[31] = 1000;  // lights above the count threshold
            } else {
                blk(0).curr_pos = {800, 300};  // dark and flat: the enlarged window
            }
            ASSERT_EQ(0, FocusProcessPreparePost(0, 1, h(), 0)) << cameras << point;
            ASSERT_EQ(point ? 1 : 0, blk(0).point_light_Flag) << cameras;
            ASSERT_EQ(point ? 0 : 1, h()->enlarge_flag[0]) << cameras;
            EXPECT_EQ(static_cast<size_t>(cameras), bench::core_dev().configs.size()) << cameras << point;
            EXPECT_EQ(point, bench::logged_by("FocusProcessPreparePost", "set light arithmetic wait 2")) << cameras;
            if (!point) {
                EXPECT_EQ(cameras == 2, traced("slot 64 (1, [5,6,7,8])")) << cameras;
                EXPECT_EQ(cameras == 2 ? 0 : 1, core.ctrl[1].single_frame_af) << cameras;
            }
        }
    }
}

TEST_F(Prepare, ADarkFlatWindowIsMeasuredEnlargedOnBothCameras)
{
    core.ctrl[0].single_frame_af = core.ctrl[1].single_frame_af = 1;
    h()->stage[0] = ORU_STAGE_PREPARE_POST;
    blk(0).curr_pos = {800, 300};  // at the threshold of 30 fps
    blk(0).next_stage = ORU_STAGE_COARSE;
    h()->iVCMStep[0] = 60;
    h()->win.cur.stEnlargeRect1[0] = {1, 2, 3, 4};
    h()->win.cur.stEnlargeRect1[1] = {5, 6, 7, 8};
    ASSERT_EQ(0, FocusProcessPreparePost(0, 1, h(), 0));
    EXPECT_EQ(1, h()->enlarge_flag[0]);
    EXPECT_EQ(1, h()->enlarge_flag[1]);
    EXPECT_EQ(1, traced("slot 64 (0, [1,2,3,4])"));
    EXPECT_EQ(1, traced("slot 64 (1, [5,6,7,8])"));
    EXPECT_EQ(0, core.ctrl[0].single_frame_af);
    EXPECT_EQ(0, core.ctrl[1].single_frame_af);
    EXPECT_EQ(4, blk(0).infinite_wait_frame_cnt);
    EXPECT_EQ(4, blk(1).infinite_wait_frame_cnt);
    EXPECT_EQ(30, h()->iVCMStep[0]);  // the enlarged run steps by the coarse step

    // A failing histogram window stops the run with the error stage.
    reset_handle();
    bench::dev().hist_ret = -1;
    h()->stage[0] = ORU_STAGE_PREPARE_POST;
    blk(0).curr_pos = {100, 300};
    EXPECT_EQ(-1, FocusProcessPreparePost(0, 1, h(), 0));
    EXPECT_EQ(ORU_MSTAGE_ERROR, h()->MStage);
    EXPECT_TRUE(bench::logged_by("FocusProcessPreparePost", "[smartAf]FocusProcessPreparePost: OruAFOnlySetHistWindow err"));
}

// The run type the frame recorded (the window mode) shapes the run start: a
// continuous run in dual-window mode keeps the normal windows however dark
// the scene; a touch run with the zone flag starts by its zone window.
TEST_F(Prepare, RunTypeChoosesTheEnlargedAndTheZoneStart)
{
    struct Case {
        int type, dual_window, zone_flag;
        int32_t fv, enlarge, zone_try;
    } cases[] = {
        {1, 1, 0, 800, 0, 0}, {1, 0, 0, 800, 1, 0}, {2, 1, 0, 800, 1, 0},
        {2, 0, 1, 5000, 0, 1}, {1, 0, 1, 5000, 0, 0}, {2, 0, 1, 800, 1, 0},
    };
    for (const Case &c : cases) {
        reset_handle();
        OruAFRecordRealType(c.type, h());
        h()->roles.bDualWindow = c.dual_window;
        h()->roles.bZoneFlag = c.zone_flag;
        h()->stage[0] = ORU_STAGE_PREPARE_POST;
        blk(0).curr_pos = {c.fv, 300};
        blk(0).next_stage = ORU_STAGE_COARSE;
        ASSERT_EQ(0, FocusProcessPreparePost(0, c.type, h(), 0));
        EXPECT_EQ(c.enlarge, h()->enlarge_flag[0]) << "type " << c.type << ", dual window " << c.dual_window;
        EXPECT_EQ(c.zone_try, h()->iUseZoneTryCoarseFlag) << "type " << c.type << ", zone flag " << c.zone_flag;
    }
}

TEST_F(Prepare, HybridTripStartsAtTheCurrentCodeTowardsTheChosenEnd)
{
    struct Case {
        int32_t dir, sf;
        int32_t end;
    } cases[] = {{1, 0, 700}, {-1, 0, 100}, {1, 1, 710}, {-1, 1, 90}};
    for (const Case &k : cases) {
        reset_handle();
        h()->init_direction[0] = k.dir;
        core.ctrl[0].single_frame_af = k.sf;
        af_trip_t t = {};
        AFCalTripRangeInHybrid(0, &t, &blk(0), ORU_STAGE_TRY, h(), 1);
        EXPECT_EQ(300, t.start_pos);
        EXPECT_EQ(k.dir, t.dir);
        EXPECT_EQ(k.end, t.end_pos) << k.dir << "/" << k.sf;
    }
    // The extension stays inside the code range.
    reset_handle();
    core.vcm[0].offsetInit = 5;
    h()->init_direction[0] = -1;
    core.ctrl[0].single_frame_af = 1;
    af_trip_t t = {};
    AFCalTripRangeInHybrid(0, &t, &blk(0), ORU_STAGE_TRY, h(), 1);
    EXPECT_EQ(0, t.end_pos);
}

// The assist light a touch run switches on at Prepare steers the rest of the
// run: the AE preparation waits for AE under the light before it locks, and
// the run's EXIF record says the light was used.
std::vector<int32_t> g_assist;  // the assist-light requests (1 on, 0 off)

class AssistLight : public FlowBench {
protected:
    void SetUp() override
    {
        FlowBench::SetUp();
        g_assist.clear();
        bench::dev_table().af_do_assistant_flash = [](afdev_t *, int32_t on, int32_t) { g_assist.push_back(on); };
        h()->assistant_flash_mode = 2;  // always on for touch and face runs
        h()->ae_stable = 1;
    }
    // PreparePost frames until the flow's AE is locked; the frame count.
    int frames_to_ae_lock(int limit = 40)
    {
        for (int n = 1; n <= limit; n++) {
            EXPECT_EQ(0, FocusProcessPreparePost(0, 2, h(), 0));
            if (locked("ae 0 1") != 0)
                return n;
        }
        return -1;
    }
};

TEST_F(AssistLight, ATouchRunUnderTheLightWaitsForAeThenLocksIt)
{
    ASSERT_EQ(0, FocusProcessPrepare(0, 2, h(), 0));
    ASSERT_EQ(std::vector<int32_t>{1}, g_assist);
    EXPECT_EQ(1, h()->bNeedAssistFlash);
    EXPECT_EQ(0x80, h()->exifWork.flagA & 0x80);  // marked when the light goes on
    // AE is stable, but the light has just come on: five frames pass before the lock.
    EXPECT_EQ(6, frames_to_ae_lock());
    EXPECT_TRUE(bench::logged("[smartAf]AFFocusProcess: need assistant flash, set ae lock here"));
    ASSERT_EQ(0, AFSaveExifInfo(h()));
    ASSERT_FALSE(bench::core_dev().exif.empty());
    EXPECT_EQ(0x80, bench::core_dev().exif.back()[4] & 0x80);

    // Without the light the run locks AE on its own test and says nothing of a light.
    reset_handle();
    bench::core_dev().exif.clear();
    bench::core_dev().locks.clear();
    h()->assistant_flash_mode = 3;
    h()->ae_stable = 1;
    ASSERT_EQ(0, FocusProcessPrepare(0, 2, h(), 0));
    EXPECT_EQ(0, h()->bNeedAssistFlash);
    ASSERT_EQ(0, AFSaveExifInfo(h()));
    EXPECT_EQ(0, bench::core_dev().exif.back()[4] & 0x80);
}

// One wait count per flow under the light: the AE preparation counts it,
// switching the light on and the run initialisation clear it, so a run after
// a long wait waits again.
TEST_F(AssistLight, EachRunUnderTheLightCountsItsOwnWait)
{
    h()->ae_stable = 0;
    ASSERT_EQ(0, FocusProcessPrepare(0, 2, h(), 0));
    EXPECT_EQ(26, frames_to_ae_lock()) << "AE never settles: locked after 25 frames";
    check_assistant_flash_close(h());  // the run ends
    ASSERT_EQ(0, OruAFRunCommonInit(h()));
    bench::core_dev().locks.clear();
    h()->ae_stable = 1;
    ASSERT_EQ(0, FocusProcessPrepare(0, 2, h(), 0));
    EXPECT_EQ((std::vector<int32_t>{1, 0, 1}), g_assist);
    EXPECT_EQ(6, frames_to_ae_lock());
}

}  // namespace
