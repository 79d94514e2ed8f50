// Trigger detection and trigger manager of the dual-camera core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "algo/af/oru/oru_fv.h"
#include "algo/af/oru/oru_scene.h"
#include "algo/af/oru/oru_trigger.h"
#include "trig_fixture.h"

namespace {

// The AF statistics the device hands out on slot 55: per flow the sums of
// the statistics windows, window 0 being the trigger window. All zero until
// a test feeds a frame.
uint64_t g_fv[ORU_FLOWS][ORU_STAT_BYTES / sizeof(uint64_t)];

int stat_slot(afdev_t *, int32_t flow, void **stat, uint32_t size)
{
    if (flow < 0 || flow >= ORU_FLOWS || size > sizeof g_fv[0])
        return -1;
    *stat = g_fv[flow];
    return 0;
}

class Trigger : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset_core();
        std::memset(g_fv, 0, sizeof g_fv);
        bench::dev_table().af_get_stat_data = stat_slot;
        h()->iZoom = 100;
        h()->iPreZoom = 100;
        // A 16 x 16 trigger window on a sensor read out at preview size.
        h()->stTriggerRect = {0, 0, 16, 16};
        h()->run.fAreaScale = 1.0f;
    }
    void TearDown() override { bench::dev_table().af_get_stat_data = nullptr; }
    ST_AF_DATA_HANDLE *h() { return core.h(); }
    // The luma histogram of a flow's statistics area (the words behind the
    // window sums and window words).
    static void put_hist(int flow, const uint32_t (&bins)[32])
    {
        std::memcpy(reinterpret_cast<uint8_t *>(g_fv[flow]) + ORU_STAT_HIST_OFFSET, bins, sizeof bins);
    }
    // Statistics of a plain frame: the scene detector gets input.
    void feed()
    {
        g_fv[0][0] = 16000;  // x 16 / 256 pixels: a trigger FV of 1000
        h()->ae_cur_lum = 60;
        uint32_t bins[32];
        for (int i = 0; i < 32; i++)
            bins[i] = 100 + 10 * i;
        put_hist(0, bins);
        h()->gsensor_xyz.count = 1;
    }
    trig::Core core;
};

// One frame of the zoom watch as the stage machine sees it: the update stage
// copies the ratio into iPreZoom after the checks.
int zoom_frame(ST_AF_DATA_HANDLE *h, int32_t zoom)
{
    h->iZoom = zoom;
    const int r = OruAFCheckZoomTrigger(0, h);
    if (r == 0)
        h->iPreZoom = zoom;
    return r;
}

TEST_F(Trigger, ZoomTriggersOnTheFifthUnchangedFrameOnly)
{
    EXPECT_EQ(0, zoom_frame(h(), 200));
    EXPECT_EQ(1, h()->bZoomChanging);
    EXPECT_EQ(0, h()->bZoomTrigger);
    for (int i = 1; i <= 4; i++) {
        EXPECT_EQ(0, zoom_frame(h(), 200));
        EXPECT_EQ(0, h()->bZoomTrigger) << "unchanged frame " << i;
    }
    EXPECT_EQ(0, zoom_frame(h(), 200));
    EXPECT_EQ(1, h()->bZoomTrigger);
    EXPECT_EQ(0, h()->bZoomChanging);
    EXPECT_EQ(0, zoom_frame(h(), 200));
    EXPECT_EQ(0, h()->bZoomTrigger) << "a one-frame pulse";

    // A change in between restarts the count.
    zoom_frame(h(), 150);
    for (int i = 0; i < 3; i++)
        zoom_frame(h(), 150);
    zoom_frame(h(), 160);
    for (int i = 1; i <= 4; i++) {
        zoom_frame(h(), 160);
        EXPECT_EQ(0, h()->bZoomTrigger);
    }
    zoom_frame(h(), 160);
    EXPECT_EQ(1, h()->bZoomTrigger);
}

TEST_F(Trigger, ZoomRatioRangeAndFlowZoomWords)
{
    struct Case {
        int32_t zoom;
        int ret;
        int32_t flag;  // -1: unchanged
    } cases[] = {{100, 0, 0}, {101, 0, 1}, {400, 0, 1}, {99, -1, -1}, {401, -1, -1}, {0, -1, -1}};
    for (const Case &c : cases) {
        core.bc.ctrl[0].iZoomFlag = core.bc.ctrl[1].iZoomFlag = 7;
        h()->iPreZoom = 100;
        h()->bZoomChanging = 0;
        h()->bZoomRefocus = 0;
        h()->iZoom = c.zoom;
        EXPECT_EQ(c.ret, OruAFCheckZoomTrigger(0, h())) << c.zoom;
        const int32_t want = c.flag < 0 ? 7 : c.flag;
        EXPECT_EQ(want, core.bc.ctrl[0].iZoomFlag) << c.zoom;
        EXPECT_EQ(want, core.bc.ctrl[1].iZoomFlag) << c.zoom;
        if (c.ret != 0) {
            EXPECT_EQ(0, h()->bZoomChanging) << "nothing changes for " << c.zoom;
        }
    }
}

TEST_F(Trigger, DarkScreenNeedsAllThreeConditions)
{
    struct Case {
        uint32_t expo;
        int32_t bin0, bin1, bin2;
        int32_t dark, low, veryLow;
    } cases[] = {
        {0x80001, 10240, 5, 5, 1, 1, 1},   // all but 1/1024 dark, bins 1+2 within 1/1024
        {0x80000, 10240, 5, 5, 0, 1, 0},   // exposure exactly at the limit
        {0x80001, 10229, 5, 5, 0, 1, 1},   // too few dark pixels
        {0x80001, 10240, 6, 5, 0, 1, 1},   // bins 1 and 2 above 1/1024
        {0x7000, 10240, 0, 0, 0, 0, 0},
        {0x7001, 10240, 0, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        h()->ae_expo_value = c.expo;
        h()->iHistCount = 10240;  // d = 10
        h()->stStatCopy[0].g_hist[0] = c.bin0;
        h()->stStatCopy[0].g_hist[1] = c.bin1;
        h()->stStatCopy[0].g_hist[2] = c.bin2;
        AFCheckDarkTrigger(h());
        EXPECT_EQ(c.dark, h()->bDarkScreenFlag) << std::hex << c.expo << std::dec << " " << c.bin0;
        EXPECT_EQ(c.low, h()->bLowLightFlag);
        EXPECT_EQ(c.veryLow, h()->bVeryLowLightFlag);
    }
}

TEST_F(Trigger, ManagerCombinesMovesTriggersAndFace)
{
    // A trigger without a face asks for a run and cancels the touch window.
    h()->bMotionTrigger = 1;
    h()->TafToFirstCaf = 1;
    h()->eVcmInSceneChanging = 2;
    EXPECT_EQ(0, AFTriggerManager(h()));
    EXPECT_EQ(1, h()->bMoveToHoldInTrigger);
    EXPECT_EQ(0, h()->TafToFirstCaf);
    EXPECT_EQ(0, h()->eVcmInSceneChanging);
    EXPECT_EQ(0, h()->bMoveInTrigger);

    // With a face, only the face trigger holds.
    h()->bMoveToHoldInTrigger = 0;
    h()->face.bFaceDetect = 1;
    AFTriggerManager(h());
    EXPECT_EQ(0, h()->bMoveToHoldInTrigger);
    h()->face.bFaceMoveToHold = 1;
    AFTriggerManager(h());
    EXPECT_EQ(1, h()->bMoveToHoldInTrigger);

    // A move cancels a requested retrigger; bMoveInTrigger is not cleared by stillness.
    h()->face = {};
    h()->bMotionTrigger = 0;
    h()->bMoveToHoldInTrigger = 0;
    h()->iRetriggerRequest = 1;
    h()->bSceneChanging = 1;
    AFTriggerManager(h());
    EXPECT_EQ(1, h()->bMoveInTrigger);
    EXPECT_EQ(0, h()->iRetriggerRequest);
    EXPECT_TRUE(bench::logged("Retrigger Cancel 1 0 0 1 0 0"));
    h()->bSceneChanging = 0;
    AFTriggerManager(h());
    EXPECT_EQ(1, h()->bMoveInTrigger);
    EXPECT_EQ(0, h()->bMoveToHoldInTrigger);

    // A motion that ends without a trigger returns to hold.
    h()->stMotionDet.bMoveNoTrigger = 1;
    AFTriggerManager(h());
    EXPECT_EQ(1, h()->bTriggerReturnToHold);
    EXPECT_EQ(0, h()->stMotionDet.bMoveNoTrigger);
}

TEST_F(Trigger, DarkScreenDecidesAloneAndSkipsTheFaceHold)
{
    h()->bDarkScreenFlag = 1;
    h()->bMoveInTrigger = 1;
    h()->bMotionTrigger = 1;
    h()->face.bFaceMoveToHold = 1;
    AFTriggerManager(h());
    EXPECT_EQ(0, h()->bMoveInTrigger) << "no assist light: no focus in the dark";
    EXPECT_EQ(0, h()->bMoveToHoldInTrigger);
}

TEST_F(Trigger, StartOfRunDecision)
{
    // wantFin: the accepted trigger is consumed by the run it starts (kept
    // otherwise), so the next run needs a trigger of its own. The manager's
    // move and refocus words stay for the run orchestration and the lens
    // pushes, which consume them.
    struct Case {
        int32_t state, mode, fin, type;
        int32_t wantState, wantMode, wantDetect, wantFin;
    } cases[] = {
        {0, 0, 0, 2, 5, 0, 1, 0},  // stopped, touch frame: answered without watching
        {0, 0, 0, 3, 5, 0, 1, 0},
        {0, 0, 0, 1, 2, 6, 0, 0},  // stopped, CAF frame: watching
        {0, 0, 1, 1, 3, 6, 1, 0},  // ... and the delayed trigger accepted: a run starts
        {2, 6, 1, 1, 3, 6, 1, 0},
        {2, 6, 0, 1, 2, 6, 0, 0},
        {2, 6, 1, 2, 2, 6, 0, 1},  // not a CAF frame
        {3, 6, 1, 1, 3, 6, 0, 1},  // already focusing
    };
    for (const Case &c : cases) {
        h()->eFocusState = c.state;
        h()->eFocusMode = c.mode;
        h()->bFinalTriggerFlag = c.fin;
        h()->bMoveInTrigger = h()->bMoveToHoldInTrigger = c.fin;
        h()->bDetectToFocus = 0;
        h()->stage[0] = h()->stage[1] = 4;
        EXPECT_EQ(0, OruAFCheckTriggerToFocus(0, c.type, h()));
        EXPECT_EQ(c.wantState, h()->eFocusState) << c.state << "/" << c.fin << "/" << c.type;
        EXPECT_EQ(c.wantMode, h()->eFocusMode);
        EXPECT_EQ(c.wantDetect, h()->bDetectToFocus);
        EXPECT_EQ(c.wantFin, h()->bFinalTriggerFlag) << c.state << "/" << c.fin << "/" << c.type;
        EXPECT_EQ(c.fin, h()->bMoveInTrigger);
        EXPECT_EQ(c.fin, h()->bMoveToHoldInTrigger);
        if (c.wantDetect) {
            EXPECT_EQ(0, h()->stage[0] + h()->stage[1]);
        }
    }
}

TEST_F(Trigger, RunStartResetsTheTriggerParameters)
{
    h()->eFocusState = 2;
    h()->eFocusMode = 6;
    h()->bFinalTriggerFlag = 1;
    h()->bRefocusRequest = h()->bMoveBeforeFocus = 1;
    h()->bTriggerAfterAEStable = h()->bTriggerAfterPhoneStable = 1;
    h()->bAEStableFlag = 0;
    h()->iTriggerWaitAEStartFrame = 9;
    h()->stSceneDet.focus_stat_frames = 12;
    h()->stSceneDet.curr_data.contrast = 5;
    h()->stSceneDet.hist_buffer[0].contrast = 5;
    h()->bSceneChanging = 1;
    h()->bLowLightFlag = 1;
    h()->cur_smart_ae_expo_comp = 3;
    h()->stLaserDet.iCompareConf = 80;
    h()->stLaserDet.iCompareCodeFrameCnt = 4;
    h()->stLaserDet.bDistChanging = 1;
    h()->bLaserChanging = 1;
    h()->stLaserDet.iLaserBlockStableCnt = 5;
    OruAFCheckTriggerToFocus(0, 1, h());
    EXPECT_EQ(3, h()->eFocusState);
    EXPECT_EQ(0, h()->bRefocusRequest + h()->bMoveBeforeFocus);
    EXPECT_EQ(0, h()->bTriggerAfterAEStable + h()->bTriggerAfterPhoneStable + h()->iTriggerWaitAEStartFrame);
    EXPECT_EQ(1, h()->bAEStableFlag);
    const oru_scene_det_t &sd = h()->stSceneDet;
    EXPECT_EQ(0, sd.focus_stat_frames);
    EXPECT_EQ(0, sd.curr_data.contrast);
    EXPECT_EQ(5, sd.hist_buffer[0].contrast) << "the history keeps its content";
    EXPECT_EQ(36, sd.CurrToCurrStableCntTH);
    EXPECT_EQ(1, sd.iCompareStartFrame);
    EXPECT_EQ(5, sd.iCompareEndFrame);
    EXPECT_EQ(3, sd.iPreSmartAeExpoComp);
    EXPECT_EQ(0, h()->bSceneChanging);
    EXPECT_EQ(0, h()->stLaserDet.iCompareConf + h()->stLaserDet.iCompareCodeFrameCnt + h()->stLaserDet.bDistChanging);
    EXPECT_EQ(0, h()->bLaserChanging);
    EXPECT_EQ(0, h()->stLaserDet.iLaserBlockStableCnt) << "the blocked-state settling restarts with the reference";
}

// The face trigger's refocus request is answered by the run it starts: after
// the run begins the held face no longer asks the manager for a move, so the
// face gets one run, not one after every run while it stays.
TEST_F(Trigger, AFaceRunAnswersTheFaceRefocusRequest)
{
    h()->face.bFaceDetect = 1;
    h()->face.bFaceMoveToHold = 1;
    h()->face.bFaceMove = 1;
    AFTriggerManager(h());
    EXPECT_EQ(1, h()->bMoveInTrigger);
    EXPECT_EQ(1, h()->bMoveToHoldInTrigger);

    h()->eFocusState = 2;
    h()->eFocusMode = 6;
    h()->bFinalTriggerFlag = 1;
    OruAFCheckTriggerToFocus(0, 1, h());
    ASSERT_EQ(3, h()->eFocusState);
    EXPECT_EQ(0, h()->face.bFaceMove);
    EXPECT_EQ(1, h()->face.bFaceMoveToHold) << "the face keeps the windows";
    EXPECT_EQ(1, h()->bMoveInTrigger) << "left to the run orchestration";
    h()->bMoveInTrigger = 0;  // as the orchestration consumes it
    for (int frame = 0; frame < 5; frame++) {
        AFTriggerManager(h());
        EXPECT_EQ(0, h()->bMoveInTrigger) << "frame " << frame;
    }
}

TEST_F(Trigger, TriggerDataRoundsTheLaserDistanceAndRefusesOnlyNonIntegerOnes)
{
    feed();
    h()->stLaserDet.bLaserDisReset = 1;
    h()->laserDist = 812.6f;
    h()->rangeStatus = 0;
    h()->laserRtn = 90000;
    ASSERT_EQ(0, OruAFGetTriggerData(0, 1, h()));
    EXPECT_EQ(0, h()->stLaserDet.iLaserDis) << "the frame after a reset reports 0";
    EXPECT_EQ(0, h()->stLaserDet.bLaserDisReset);
    ASSERT_EQ(0, OruAFGetTriggerData(0, 1, h()));
    EXPECT_EQ(813, h()->stLaserDet.iLaserDis);
    EXPECT_EQ(90000, h()->stLaserDet.iResponse);
    const ST_SCENE_DET_DATA &cur = h()->stSceneDet.curr_data;
    EXPECT_EQ(1000, cur.contrast);
    EXPECT_EQ(60, cur.lum);
    EXPECT_EQ(410u, cur.g_hist[31]);

    // A negative distance is rounded like any other: the integer part of d + 0.5.
    const struct {
        float d;
        int32_t want;
    } negative[] = {{-10.0f, -9}, {-3.0f, -2}, {-0.4f, 0}};
    for (const auto &n : negative) {
        bench::reset_core();
        h()->laserDist = n.d;
        ASSERT_EQ(0, OruAFGetTriggerData(0, 1, h()));
        EXPECT_EQ(n.want, h()->stLaserDet.iLaserDis) << n.d;
    }
    // Only what has no integer value is refused, as no distance and without
    // a line of its own.
    const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3.0e9f, -3.0e9f};
    for (float d : bad) {
        bench::reset_core();
        h()->stLaserDet.iLaserDis = 813;
        h()->laserDist = d;
        h()->gsensor_xyz.count = 1;  // no "gsen.num" line
        bench::lines().clear();
        ASSERT_EQ(0, OruAFGetTriggerData(0, 1, h()));
        EXPECT_EQ(0, h()->stLaserDet.iLaserDis) << d;
        for (const std::string &l : bench::lines())
            EXPECT_EQ(std::string::npos, l.find("[E/")) << d << ": " << l;
    }
}

// Each flow's histogram comes from its own statistics area; a still scene
// read that way frame after frame is not taken for a change.
TEST_F(Trigger, TriggerDataTakesTheHistogramOfTheFlowsStatistics)
{
    feed();
    uint32_t other[32];
    for (int i = 0; i < 32; i++)
        other[i] = 7 * i + 1;
    put_hist(1, other);
    g_fv[1][0] = 32000;
    ASSERT_EQ(0, OruAFGetTriggerData(1, 1, h()));
    const ST_SCENE_DET_DATA &cur = h()->stSceneDet.curr_data;
    for (int i : {0, 13, 31}) {
        EXPECT_EQ(other[i], cur.g_hist[i]) << i;
        EXPECT_EQ(int32_t(other[i]), h()->stStatCopy[1].g_hist[i]) << i;
        EXPECT_EQ(0, h()->stStatCopy[0].g_hist[i]) << "flow 0 not fetched yet";
    }

    SceneTriggerParamInit(h());
    h()->iFps = 30;
    h()->iMoveFrmCnt = 5;
    int changing = 0;
    for (int frame = 0; frame < 20; frame++) {
        h()->giNumFlagDoAF++;
        ASSERT_EQ(0, OruAFGetTriggerData(0, 1, h()));
        EXPECT_EQ(410u, cur.g_hist[31]);
        OruAFCheckSceneTrigger(0, 1, h());
        changing += h()->bSceneChanging + h()->bSceneTrigger;
    }
    EXPECT_EQ(0, changing) << "meanToCompXCoef " << h()->stSceneDet.meanToCompXCoef;
}

TEST_F(Trigger, EmptySensorBlockIsOnlyLogged)
{
    feed();
    h()->gsensor_xyz.count = 0;
    h()->gsensor_xyz.xyz[0][0] = 4;
    EXPECT_EQ(0, OruAFGetTriggerData(0, 1, h()));
    EXPECT_TRUE(bench::logged("Error!! gsen.num is equal to 0"));
    EXPECT_EQ(4, h()->gsen.xyz[0][0]);
}

TEST_F(Trigger, TouchWithAFaceStopsAndResetsTheFace)
{
    h()->bOpenCameraPending = 1;
    h()->bMoveBeforeFocus = 1;
    h()->eFocusState = 2;
    h()->face.bFaceDetect = 1;
    h()->face.bFaceMoveToHold = h()->face.bFaceMove = h()->face.bFaceLostTriggerArm = 1;
    h()->face.FaceStableCnt = 3;
    h()->stLaserDet.iLaserDis = 500;
    OruAFCheckTAFTrigger(0, 2, h());
    EXPECT_EQ(0, h()->bOpenCameraPending + h()->bMoveBeforeFocus);
    EXPECT_EQ(0, h()->eFocusState);
    EXPECT_EQ(0, h()->face.bFaceDetect + h()->face.bFaceMoveToHold + h()->face.bFaceMove +
                     h()->face.bFaceLostTriggerArm + h()->face.FaceStableCnt);
    EXPECT_EQ(0, h()->stLaserDet.iLaserDis);
    EXPECT_TRUE(bench::logged("[smartAf]AFCheckTAFTrigger: Be touched"));

    // A touch with a position and no face keeps the state.
    h()->eFocusState = 2;
    h()->pLastRect = {10, 10, 50, 50};
    h()->stRectOrig = {20, 20, 60, 60};
    OruAFCheckTAFTrigger(0, 2, h());
    EXPECT_EQ(2, h()->eFocusState);
    // After a touch run, a CAF frame still resets a face.
    h()->LastFocusAfType = 2;
    h()->face.bFaceDetect = 1;
    OruAFCheckTAFTrigger(0, 1, h());
    EXPECT_EQ(0, h()->face.bFaceDetect);
    EXPECT_EQ(2, h()->eFocusState);
}

TEST_F(Trigger, CameraOpenTriggerFiresOnce)
{
    h()->bOpenCameraPending = 1;
    h()->gsensor_xyz.xyz[0][0] = 11;
    h()->gsensor_xyz.xyz[0][1] = -22;
    h()->gsensor_xyz.xyz[0][2] = 33;
    OruAFOpenCameraTrigger(0, h());
    EXPECT_EQ(1, h()->bOpenCameraPending) << "waits for the accepted trigger";
    h()->bFinalTriggerFlag = 1;
    bench::set_us(7000123);
    OruAFOpenCameraTrigger(0, h());
    EXPECT_EQ(0, h()->bOpenCameraPending);
    EXPECT_EQ(6, h()->eFocusMode);
    EXPECT_EQ(11, h()->exifWork.stOpenCameraGsensor[0]);
    EXPECT_EQ(-22, h()->exifWork.stOpenCameraGsensor[1]);
    EXPECT_EQ(33, h()->exifWork.stOpenCameraGsensor[2]);
    EXPECT_EQ(7, h()->exifWork.stOpenCameraTime[0]);
    EXPECT_EQ(123, h()->exifWork.stOpenCameraTime[1]);
    h()->eFocusMode = 0;
    OruAFOpenCameraTrigger(0, h());
    EXPECT_EQ(0, h()->eFocusMode);
}

TEST_F(Trigger, OneFrameReportsTheTriggerInformationInItsOrder)
{
    feed();
    h()->bPreConfigParaFlag = 1;
    h()->win.cur.stNormalRect[0] = {100, 100, 200, 200};
    h()->stTriggerRect = {150, 150, 100, 100};
    h()->bPhoneIsMoving = 1;  // recomputed by the frame: stays 0 without motion
    h()->bSceneChanging = 1;
    h()->ae_stable = 1;
    h()->giNumFlagDoAF = 10;
    ASSERT_EQ(0, AFTriggerDet(1, h()));
    EXPECT_EQ(2, h()->MStage);
    EXPECT_EQ(0, h()->bPreConfigParaFlag);
    EXPECT_EQ(1, trig::calls("slot 57 (0, [150,150,100,100], 0)"));
    // moving, motion trigger, scene changing, scene trigger, AE state.
    EXPECT_EQ("slot 89 (0, 0, 1, 0, 0)", trig::last_call("slot 89"));
    for (int i = 0; i < 4; i++) {
        h()->giNumFlagDoAF++;
        AFTriggerDet(1, h());
    }
    EXPECT_EQ("slot 89 (0, 0, 1, 0, 1)", trig::last_call("slot 89")) << "AE stable behind the second camera";
}

TEST_F(Trigger, FailedStepsEndTheFrameInTheErrorStage)
{
    // The window programming is refused.
    bench::dev().stat_area_ret = -1;
    h()->bPreConfigParaFlag = 1;
    EXPECT_NE(0, AFTriggerDet(1, h()));
    EXPECT_EQ(5, h()->MStage);
    EXPECT_TRUE(bench::logged("[smartAF]AFTriggerDet: OruAFOnlySetFVWindow failed!"));
    EXPECT_EQ(0, trig::calls("slot 89"));

    // The scene detector gets a frame with empty statistics (zero sums, histogram and luminance).
    bench::reset_core();
    h()->MStage = 1;
    AFTriggerDet(1, h());  // before the comparison starts: no input needed
    EXPECT_EQ(2, h()->MStage);
    EXPECT_EQ(-1, AFTriggerDet(1, h()));
    EXPECT_EQ(5, h()->MStage);
    EXPECT_TRUE(bench::logged("[smartAf]AFTriggerDet: AFCheckSceneTrigger error"));
    EXPECT_EQ(1, trig::calls("slot 89"));
}

}  // namespace
