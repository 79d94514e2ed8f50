// Focus-run orchestration of the dual-camera core: take-picture routing,
// the FCAF answer without a run, the run set-up (centre window, AWB locks,
// touch runs), the hybrid data, the camera arrangement and the results of
// the update stage.
#include "flow_fixture.h"

#include <limits>

#include "algo/af/oru/oru_core_if.h"
#include "algo/af/oru/oru_exif.h"
#include "algo/af/oru/oru_hybrid.h"
#include "algo/af/oru/oru_init.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_run.h"
#include "algo/af/oru/oru_search.h"

namespace {

using RunStages = FlowBench;

TEST_F(RunStages, TakePictureRouting)
{
    struct Case {
        int32_t type, mode, state, mstageBefore;
        int32_t mstage;
    } cases[] = {
        {1, 6, 2, 2, 4}, {1, 6, 3, 2, 3}, {1, 0, 5, 2, 3}, {1, 6, 5, 2, 2}, {1, 0, 3, 2, 2},
        {3, 6, 3, 2, 3},  // FCAF while focusing: on with the run
        {3, 6, 2, 2, 4},  // FCAF while watching, nothing to focus: answered without a run
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->eAFType = k.type;
        h()->eFocusMode = k.mode;
        h()->eFocusState = k.state;
        h()->MStage = k.mstageBefore;
        AFTakePicture(0, h());
        EXPECT_EQ(k.mstage, h()->MStage) << k.type << "/" << k.mode << "/" << k.state;
        EXPECT_EQ(k.type == 3 ? 3 : 0, h()->exifWork.flagD & 3);
    }
}

TEST_F(RunStages, NeedFocusChecksInOrder)
{
    struct Case {
        const char *what;
        int32_t dark, flash, fast, fail, flat, pending;
        int want;
    } cases[] = {
        {"dark screen", 1, 1, 0, 1, 0, 1, 0},
        {"flash", 0, 1, 1, 0, 0, 0, 1},
        {"fast motion", 0, 0, 1, 1, 0, 1, 0},
        {"failed run", 0, 0, 0, 1, 0, 0, 1},
        {"failed run on a flat area", 0, 0, 0, 1, 1, 0, 0},
        {"camera open pending", 0, 0, 0, 0, 0, 1, 1},
        {"nothing", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->bDarkScreenFlag = k.dark;
        h()->bFlashOnFlag = k.flash;
        h()->stMotionDet.bFastMotion = k.fast;
        h()->run.iFocusFail[1] = k.fail;
        h()->bFlatAreaFlag = k.flat;
        h()->bOpenCameraPending = k.pending;
        EXPECT_EQ(k.want, CheckNormalNeedBeFocus(0, h())) << k.what;
    }
    h()->bDarkScreenFlag = 1;
    h()->bFlashOnFlag = 1;
    EXPECT_EQ(1, CheckDarkNeedBeFocus(h()));
}

TEST_F(RunStages, AnFCAFWithoutRunReleasesAELocksAndReportsFocusedNextUpdate)
{
    h()->eAFType = 3;
    h()->eFocusState = 2;
    h()->bMoveInTrigger = 1;
    h()->stAELock[0].bAElockFlag = 1;
    AFTakePicture(0, h());
    EXPECT_EQ(4, h()->MStage);
    EXPECT_EQ(1, h()->bFcafNoFocus);
    EXPECT_EQ(1, h()->bMoveBeforeFocus);
    EXPECT_EQ(1, locked("ae 0 0"));
    EXPECT_EQ(0, locked("ae 1 0"));
    EXPECT_EQ(0, h()->stAELock[0].bAElockFlag);
    EXPECT_EQ(0x02, h()->exifWork.flagB & 0x02);

    AFUpdateInfo(0, 3, h());
    EXPECT_EQ(1, h()->mResult[0]);
    EXPECT_EQ(1, h()->mResult[1]);
    EXPECT_EQ(0, h()->bFcafNoFocus);
    EXPECT_EQ(0, h()->MStage);

    // An FCAF that needs a run starts it, on the face when one is seen.
    reset_handle();
    h()->eAFType = 3;
    h()->eFocusState = 2;
    h()->bOpenCameraPending = 1;
    h()->face.bFaceDetect = 1;
    AFTakePicture(0, h());
    EXPECT_EQ(3, h()->MStage);
    EXPECT_EQ(3, h()->eFocusState);
    EXPECT_EQ(1, h()->bDetectToFocus);
    EXPECT_EQ(1, h()->face.bFaceMoveToHold);
}

// A failed reset after the FCAF answer keeps the update stage for the next
// frame and names the step that failed, and only that one.
TEST_F(RunStages, AFailedResetAfterTheFCAFAnswerIsRepeatedAndNamed)
{
    ZelAFDeviceImpl *dev = h()->afdevice;
    const auto preview = dev->af_get_preview_size;
    dev->af_get_preview_size = [](afdev_t *, uint32_t *, uint32_t *) { return -1; };
    h()->eFocusMode = 6;
    h()->eFocusState = 2;
    h()->bFcafNoFocus = 1;
    h()->MStage = 4;
    bench::lines().clear();
    EXPECT_EQ(-1, AFUpdateInfo(0, 3, h()));
    dev->af_get_preview_size = preview;
    EXPECT_EQ(4, h()->MStage);
    EXPECT_TRUE(bench::logged_by("AFDetectingUpdateInfo", "[smartAf]AFUpdateInfo: error in AFRunCommonInit"));
    EXPECT_FALSE(bench::logged("error temp compensate"));
}

// A failed lens range after a run names the update routine that reset the
// run, and the update stage is repeated the next frame.
TEST_F(RunStages, AFailedLensRangeAtTheRunResetNamesItsUpdateRoutine)
{
    struct Case {
        const char *routine;
        int32_t mode, state, type;
    } cases[] = {
        {"AFDetectingUpdateInfo", 6, 2, 3},        // the FCAF answer without a run
        {"AFContrastRunningUpdateInfo", 6, 3, 1},  // both searches over
    };
    for (const Case &k : cases) {
        reset_handle();
        ZelAFDeviceImpl *dev = h()->afdevice;
        const auto thermal = dev->af_get_thermal_meter;
        dev->af_get_thermal_meter = [](afdev_t *, int32_t, int8_t *, int8_t *) { return -1; };
        h()->eFocusMode = k.mode;
        h()->eFocusState = k.state;
        h()->bFcafNoFocus = 1;
        blk(0).bRunDone = blk(1).bRunDone = 1;
        h()->MStage = 4;
        bench::lines().clear();
        EXPECT_EQ(-1, AFUpdateInfo(0, k.type, h())) << k.routine;
        dev->af_get_thermal_meter = thermal;
        EXPECT_EQ(4, h()->MStage) << k.routine;
        EXPECT_TRUE(bench::logged_by(k.routine, std::string("[smartAf]") + k.routine + ": error temp compensate")) << k.routine;
    }
}

TEST_F(RunStages, NearSubjectsUseTheSmallCentreWindow)
{
    struct Case {
        int32_t w, ht, zoom;
        bool set;
        af_rect_t rect;
    } cases[] = {
        {640, 480, 100, true, {213, 133, 216, 216}},
        {200, 150, 100, true, {27, 2, 148, 148}},
        {217, 217, 100, true, {1, 1, 216, 216}},
        {216, 300, 100, true, {1, 43, 216, 216}},
        {640, 480, 200, false, {}},  // the primary camera alone at this zoom
        {0, 0, 100, true, {1, 1, 0, 0}},  // no preview size: a square of side 0
        {0, 480, 100, true, {1, 241, 0, 0}},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->bDetectToFocus = 1;
        h()->eRelType = 1;
        h()->laserDist = 300.0f;
        h()->stLaserAvg.avg = {300.0f, 0, 100000, 0};  // a strong near return: no infinity push
        h()->preview_width = k.w;
        h()->preview_height = k.ht;
        h()->iZoom = k.zoom;
        h()->win.cur.stNormalRect[0] = {9, 9, 9, 9};
        ASSERT_EQ(0, AFInitBeforFocus(0, 1, h()));
        const af_rect_t &r = h()->win.cur.stNormalRect[0];
        const af_rect_t want = k.set ? k.rect : af_rect_t{9, 9, 9, 9};
        EXPECT_EQ(want.left, r.left) << k.w << "x" << k.ht;
        EXPECT_EQ(want.top, r.top) << k.w << "x" << k.ht;
        EXPECT_EQ(want.width, r.width) << k.w << "x" << k.ht;
        EXPECT_EQ(want.height, r.height) << k.w << "x" << k.ht;
        EXPECT_EQ(k.set ? 1 : 0, h()->bSmallCentreWin);
    }
    // A far subject keeps the normal window.
    reset_handle();
    h()->bDetectToFocus = 1;
    h()->eRelType = 1;
    h()->laserDist = 800.0f;
    h()->stLaserAvg.avg = {800.0f, 0, 100000, 0};
    h()->preview_width = 640;
    h()->preview_height = 480;
    ASSERT_EQ(0, AFInitBeforFocus(0, 1, h()));
    EXPECT_EQ(0, h()->bSmallCentreWin);
}

TEST_F(RunStages, TheFirstFrameOfARunLocksAWBAndATouchRunWaitsAFrame)
{
    h()->bDetectToFocus = 1;
    h()->bAWBLockFlag[1] = 1;
    h()->gsensor_xyz.xyz[0][0] = 11;
    h()->gsensor_xyz.xyz[0][2] = 33;
    bench::set_us(7000000);
    EXPECT_EQ(-1, AFInitBeforFocus(0, 2, h()));
    EXPECT_EQ(4, h()->MStage);
    EXPECT_EQ(1, locked("awb 0 1"));
    EXPECT_EQ(0, locked("awb 1 1"));
    EXPECT_EQ(1, h()->bAWBLockFlag[0]);
    EXPECT_EQ(0, h()->bDetectToFocus);
    EXPECT_EQ(1, h()->win_set_stage);
    EXPECT_EQ(1, h()->debugRecord[0].runCount);
    EXPECT_EQ(1, h()->debugRecord[1].runCount);
    EXPECT_EQ(7000, h()->iRunStartMs);
    EXPECT_EQ(7, h()->exifWork.stOpenCameraTime[0]);
    EXPECT_EQ(11, h()->exifWork.stOpenCameraGsensor[0]);
    EXPECT_EQ(33, h()->exifWork.stOpenCameraGsensor[2]);

    // Without a set-up request the frame goes straight on.
    reset_handle();
    EXPECT_EQ(0, AFInitBeforFocus(0, 2, h()));
    EXPECT_TRUE(bench::core_dev().locks.empty());
}

TEST_F(RunStages, FaceWidthSuggestsADistance)
{
    struct Case {
        int32_t width;
        float mm;
    } cases[] = {{113, 1000.0f}, {114, 800.0f}, {143, 800.0f}, {144, 600.0f},
                 {196, 600.0f},  {197, 400.0f}, {270, 400.0f}, {271, 200.0f}};
    for (const Case &k : cases)
        EXPECT_EQ(k.mm, oru_face_depth_for_width(k.width)) << k.width;

    // Without a confident distance the face decides.
    h()->face.bFaceMoveToHold = 1;
    h()->stRectOrig = {100, 100, 114, 114};
    h()->iHybridConfidence = 44;
    OruAFCalcFaceSuggetDepth(0, 1, h());
    EXPECT_EQ(45, h()->iHybridConfidence);
    EXPECT_EQ(800.0f, h()->ftHybridDist);
}

TEST_F(RunStages, AFaceDistanceReplacesAHybridDistanceFarFromIt)
{
    struct Case {
        const char *what;
        float hybrid, laser;
        int16_t depth;
        int32_t width;  // 114: 800 mm, 197: 400 mm
        float want;
    } cases[] = {
        {"far off, laser and depth disagree", 1100.0f, 1100.0f, 500, 114, 800.0f},
        {"200 off at 800 mm: kept", 1000.0f, 1000.0f, 500, 114, 1000.0f},
        {"laser and depth agree: kept", 1100.0f, 1100.0f, 1090, 114, 1100.0f},
        {"101 off at 400 mm", 501.0f, 501.0f, 100, 197, 400.0f},
        {"100 off at 400 mm: kept", 500.0f, 500.0f, 100, 197, 500.0f},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->face.bFaceMoveToHold = 1;
        h()->stRectOrig = {0, 0, k.width, k.width};
        h()->iHybridConfidence = 60;
        h()->ftHybridDist = k.hybrid;
        h()->stLaserInfo.dist = k.laser;
        h()->dcamera.distance = k.depth;
        OruAFCalcFaceSuggetDepth(0, 1, h());
        EXPECT_EQ(k.want, h()->ftHybridDist) << k.what;
    }
    // A laser without a range and a far depth keep a near face's distance out.
    reset_handle();
    h()->face.bFaceMoveToHold = 1;
    h()->stRectOrig = {0, 0, 197, 197};
    h()->iHybridConfidence = 60;
    h()->ftHybridDist = 3000.0f;
    h()->stLaserInfo.rangeStatus = 4;
    h()->dcamera.distance = 1201;
    OruAFCalcFaceSuggetDepth(0, 1, h());
    EXPECT_EQ(3000.0f, h()->ftHybridDist);

    // No number: nothing changes and nothing is converted.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    reset_handle();
    h()->face.bFaceMoveToHold = 1;
    h()->stRectOrig = {0, 0, 114, 114};
    h()->iHybridConfidence = 60;
    h()->ftHybridDist = nan;
    h()->stLaserInfo.dist = nan;
    OruAFCalcFaceSuggetDepth(0, 1, h());
    EXPECT_TRUE(h()->ftHybridDist != h()->ftHybridDist);
    // The face rectangle of the frames after the face left it: its width alone
    // gives the distance (an empty one the farthest).
    struct Empty {
        af_rect_t rect;
        float mm;
    } empties[] = {{{0, 0, 0, 0}, 1000.0f}, {{0, 0, 150, 0}, 600.0f}};
    for (const Empty &e : empties) {
        h()->stRectOrig = e.rect;
        h()->iHybridConfidence = 10;
        h()->ftHybridDist = 3000.0f;
        OruAFCalcFaceSuggetDepth(0, 1, h());
        EXPECT_EQ(45, h()->iHybridConfidence) << e.rect.width;
        EXPECT_EQ(e.mm, h()->ftHybridDist) << e.rect.width;
        EXPECT_EQ(e.mm, h()->ftFaceSuggestDepth) << e.rect.width;
    }
}

TEST_F(RunStages, LaserAndDepthAtInfinityStartFromInfinityWithMiddleConfidence)
{
    struct Case {
        const char *what;
        float laser;
        int32_t response;
        int16_t conf;
    } cases[] = {
        {"both push to infinity", 2000.0f, 30000, 100},
        {"combined infinity", 2000.0f, 1000, 240},
    };
    for (const Case &k : cases) {
        reset_handle();
        bench::lines().clear();
        h()->iGetHybridDataFlag = 1;
        h()->iVCMStep[0] = h()->iVCMStep[1] = 0;
        h()->stLaserAvg.avg = {k.laser, 0, k.response, 0};
        h()->stDmapAvg.avgDist = 2000;
        h()->stDmapAvg.sumConf = k.conf;
        h()->dcamera.distance = 2000;
        AFFocus(0, 1, h());
        EXPECT_EQ(45, h()->iHybridConfidence) << k.what;
        EXPECT_EQ(5000.0f, h()->ftHybridDist) << k.what;
        EXPECT_EQ(1, h()->InfFlag) << k.what;
        EXPECT_EQ(0, h()->iUseLaserPushVcmToInfFlag);
        EXPECT_EQ(0, h()->iUseDmapPushVcmToInfFlag);
        EXPECT_EQ(0, h()->iCombineInfFlag);
        EXPECT_EQ(0, h()->iGetHybridDataFlag);
        EXPECT_EQ(30, h()->iVCMStep[1]);
        EXPECT_TRUE(bench::logged_by("OruDualCamHybridFocusProcess", "dual middle conf")) << k.what;
        EXPECT_EQ(4, h()->MStage);
    }

    // A reliable depth map: middle confidence at its distance; near and
    // mixed depths are marked.
    reset_handle();
    h()->iGetHybridDataFlag = 1;
    h()->iReliableDmapFlag = 1;
    h()->dcamera.distance = 250;
    h()->dcamera.multiDepth = 31;
    AFFocus(0, 1, h());
    EXPECT_EQ(45, h()->iHybridConfidence);
    EXPECT_EQ(250.0f, h()->ftHybridDist);
    EXPECT_EQ(1, h()->bNearMultiDepth);
    EXPECT_EQ(0, h()->InfFlag);
}

// The hybrid distance of a run becomes each camera's mixed-depth code, the
// code the strategies start from: the laser's range, or the depth map's
// distance when the map is reliable.
// Two runs in a row: the first starts from infinity (laser and depth map
// say so), the second finds its subject at 300 mm. The infinity start was
// the first run's hybrid data: the second starts from its own distance.
TEST_F(RunStages, AnInfinityStartBelongsToTheRunThatFoundIt)
{
    h()->iGetHybridDataFlag = 1;
    h()->stLaserAvg.avg = {2000.0f, 0, 30000, 0};
    h()->stDmapAvg.avgDist = 2000;
    h()->stDmapAvg.sumConf = 100;
    h()->dcamera.distance = 2000;
    AFFocus(0, 1, h());
    ASSERT_EQ(1, h()->InfFlag);
    h()->eFocusState = 3;
    blk(0).bRunDone = blk(1).bRunDone = 1;
    ASSERT_EQ(0, AFUpdateInfo(0, 1, h()));
    ASSERT_EQ(1, h()->iGetHybridDataFlag);

    h()->stLaserAvg = {};
    h()->stLaserAvg.avg = {300.0f, 0, 100000, 0};
    h()->laserDist = 300.0f;
    h()->stDmapAvg = {};
    h()->dcamera.distance = 300;
    AFFocus(0, 1, h());
    EXPECT_EQ(300.0f, h()->ftHybridDist);
    EXPECT_EQ(0, h()->InfFlag);
    bench::lines().clear();
    AFGetSuggestCode(1, h());
    EXPECT_TRUE(bench::logged("InfFlag 0"));
}

// A near subject of mixed depths is marked in the run's hybrid data; the
// run's forward suggestion then starts one coarse step before its code
// instead of six.
TEST_F(RunStages, ANearSubjectOfMixedDepthsStartsOneStepBeforeItsCode)
{
    h()->iGetHybridDataFlag = 1;
    h()->iReliableDmapFlag = 1;
    h()->dcamera.distance = 250;
    h()->dcamera.multiDepth = 31;
    AFFocus(0, 1, h());
    ASSERT_EQ(1, h()->bNearMultiDepth);
    h()->InfFlag = 0;
    blk(0).uiCurCodeBak = 100;
    h()->usMixDepthCode[0] = 400;
    AFGetSuggestCode(0, h());
    EXPECT_EQ(1, h()->init_direction[0]);
    EXPECT_EQ(AFAlignCodeToStep(0, h(), 400 - 30, 1), h()->usHybridSuggestCode[0]);
}

TEST_F(RunStages, TheHybridDistanceGivesEachCameraItsMixedDepthCode)
{
    // Codes at 5 m, 35 cm, 15 cm and 7 cm (twice) per camera.
    const uint16_t pri[8] = {200, 350, 480, 650, 205, 355, 485, 655};
    const uint16_t sec[8] = {180, 330, 460, 640, 185, 335, 465, 645};
    struct Case {
        const char *what;
        float laser;
        int32_t dmapReliable;
        int32_t depth;
        float want;  // the distance the codes belong to
    } cases[] = {
        {"laser at 300 mm", 300.0f, 0, 0, 300.0f},
        {"laser at 1000 mm", 1000.0f, 0, 0, 1000.0f},
        {"reliable depth map at 250 mm", 800.0f, 1, 250, 250.0f},
    };
    for (const Case &k : cases) {
        reset_handle();
        for (int i = 0; i < 8; i++) {
            h()->afOtp.cam[0][i] = {pri[i], 25, 30};
            h()->afOtp.cam[1][i] = {sec[i], 25, 30};
        }
        ASSERT_EQ(0, af_get_vcm_curve_coefficient(&h()->curveCoef[0], &h()->curveCoef[1], h()));
        h()->iGetHybridDataFlag = 1;
        h()->laserDist = k.laser;
        h()->stLaserAvg.avg = {k.laser, 0, 100000, 0};
        h()->iReliableDmapFlag = k.dmapReliable;
        h()->dcamera.distance = k.depth;
        AFFocus(0, 1, h());
        EXPECT_EQ(k.want, h()->ftHybridDist) << k.what;
        for (int f = 0; f < ORU_FLOWS; f++) {
            uint16_t want = 0;
            ASSERT_EQ(0, OruAFTransDepthToCode(k.want, h(), f, &want));
            EXPECT_GT(want, 180) << k.what << ": a code well inside the range, flow " << f;
            EXPECT_EQ(want, h()->usMixDepthCode[f]) << k.what << ", flow " << f;
        }
        EXPECT_NE(h()->usMixDepthCode[0], h()->usMixDepthCode[1]) << k.what << ": each camera its own code";
    }
}

TEST_F(RunStages, ZoomAndCameraModeChooseTheArrangement)
{
    struct Case {
        int32_t zoom, dual, blocked;
        uint8_t aperture;
        int32_t flows;
        const char *log;
    } cases[] = {
        {100, 1, 0, 0, 2, "dual middle conf"},
        {101, 1, 0, 0, 1, "single middle conf"},
        {400, 1, 0, 0, 1, "single middle conf"},
        {401, 1, 0, 0, 2, "dual middle conf"},
        {100, 0, 0, 0, 1, "single middle conf"},
        {100, 1, 1, 0, 1, "single middle conf"},
        {100, 1, 1, 1, 2, "Aperture dual middle conf"},
    };
    for (const Case &k : cases) {
        reset_handle();
        bench::lines().clear();
        h()->bHybridInit = 1;
        h()->stage[0] = h()->stage[1] = ORU_STAGE_IDLE;
        h()->iHybridConfidence = 60;
        h()->iZoom = k.zoom;
        h()->iSingalOrDualMode = k.dual;
        h()->iCameraIsBlock = k.blocked;
        h()->ucIsApertureMode = k.aperture;
        AFSingleOrDualFocus(0, 1, h());
        EXPECT_EQ(1, traced("slot 90 (" + std::to_string(k.flows) + ")")) << k.zoom << "/" << k.dual;
        const char *dispatcher = k.flows == 1      ? "OruSingleCamHybridFocusProcess"
                                 : k.aperture != 0 ? "OruDualCamApertureHybridFocusProcess"
                                                   : "OruDualCamHybridFocusProcess";
        EXPECT_TRUE(bench::logged_by(dispatcher, k.log)) << k.zoom << "/" << k.dual << "/" << k.blocked;
    }
}

// Zoomed (or with a covered camera) only the primary searches: once its
// search is done the secondary takes the transferred code and ends, so the
// run ends; a new run starts without the hand-over.
TEST_F(RunStages, AZoomedRunHandsThePrimaryCodeToTheSecondaryAndEnds)
{
    struct Case {
        int32_t zoom, blocked;
    } cases[] = {{200, 0}, {100, 1}};
    for (const Case &k : cases) {
        reset_handle();
        h()->iZoom = k.zoom;
        h()->iCameraIsBlock = k.blocked;
        h()->iHybridConfidence = 60;
        h()->stage[0] = h()->stage[1] = ORU_STAGE_END;
        h()->stFocusBlock[0].bRunDone = 1;  // the primary's search ended the frame before
        h()->stFocusBlock[0].uiCurCodeBak = 420;
        ASSERT_EQ(0, AFSingleOrDualFocus(0, 1, h())) << k.zoom;
        EXPECT_EQ(1, h()->stFocusBlock[1].bRunDone) << k.zoom;
        EXPECT_EQ(1, traced("slot 19 (1, 0, ")) << k.zoom << ": the secondary moved once";
        EXPECT_EQ(1, h()->stageWork.iTransferFlag[0]);

        // The next run's set-up clears the hand-over.
        h()->bDetectToFocus = 1;
        h()->stage[0] = h()->stage[1] = ORU_STAGE_PREPARE;
        AFInitBeforFocus(0, 1, h());
        EXPECT_EQ(0, h()->stageWork.iTransferFlag[0] + h()->stageWork.iTransferFlag[1]);

        // So does the common start of every run, also of one that sets up no
        // windows (the camera-open run without night or face), whose primary
        // would otherwise never search.
        h()->stageWork.iTransferFlag[0] = 1;
        OruAFRunCommonInit(h());
        EXPECT_EQ(0, h()->stageWork.iTransferFlag[0]) << k.zoom;
    }
}

TEST_F(RunStages, TouchInContinuousVideoUsesTheVideoFocusOnOneFlow)
{
    h()->videoMode = 4;
    core.ctrl[0].single_frame_af = 1;
    AFFocus(0, 2, h());
    EXPECT_EQ(1, traced("slot 90 (1)"));
    // The video focus starts at its stage 8, which hands over to its wait
    // stage 9 in the same frame; that locks the primary's AE once.
    EXPECT_EQ(9, h()->stage[0]);
    EXPECT_EQ(1, locked("ae 0 1"));
    EXPECT_EQ(0, core.ctrl[0].single_frame_af);
    EXPECT_EQ(4, h()->MStage);
}

// A window the device refuses in a stage of the run (the enlarged window of
// a dark, flat start) ends the focus step in the error stage: the frame does
// not go on to the update stage as after a step made.
TEST_F(RunStages, AWindowRefusedInAStageLeavesTheErrorStage)
{
    core.ctrl[0].single_frame_af = core.ctrl[1].single_frame_af = 1;
    for (int f = 0; f < ORU_FLOWS; f++) {
        h()->stage[f] = ORU_STAGE_PREPARE_POST;
        h()->stFocusBlock[f].next_stage = ORU_STAGE_COARSE;
        stat_fv(f, 1, 100);  // dark and flat: the run starts on the enlarged window
    }
    h()->eFocusState = 3;
    h()->MStage = 3;
    bench::dev().hist_ret = -1;
    AFFocus(0, 1, h());
    ASSERT_TRUE(bench::logged_by("FocusProcessPreparePost", "OruAFOnlySetHistWindow err"));
    EXPECT_EQ(ORU_MSTAGE_ERROR, h()->MStage);
}

TEST_F(RunStages, ResultsOfAFinishedRun)
{
    struct Case {
        const char *what;
        int32_t type, openTrig, property, faceHold, noCircle, faceDetect, fail1;
        int32_t r0, r1;
    } cases[] = {
        {"CAF", 1, 0, 0, 0, 0, 0, 0, 1, 1},
        {"CAF, secondary failed", 1, 0, 0, 0, 0, 0, 1, 1, 0},
        {"CAF from camera open", 1, 1, 0, 0, 0, 0, 0, 8, 8},
        {"CAF from camera open, property", 1, 1, 1, 0, 0, 0, 0, 1, 1},
        {"CAF from camera open, face", 1, 1, 0, 1, 0, 0, 0, 1, 1},
        {"CAF without full search", 1, 0, 0, 0, 1, 0, 0, 8, 8},
        {"CAF without full search, face", 1, 0, 0, 0, 1, 1, 0, 1, 1},
        {"TAF", 2, 1, 0, 0, 1, 0, 0, 1, 1},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->eFocusState = 3;
        blk(0).bRunDone = blk(1).bRunDone = 1;
        blk(0).uiCurCodeBak = 410;
        blk(1).uiCurCodeBak = 420;
        h()->iOpenCameraTrigger = k.openTrig;
        h()->iPropertyValue = k.property;
        h()->face.bFaceMoveToHold = k.faceHold;
        h()->face.bFaceDetect = k.faceDetect;
        h()->NoCircleFlag = k.noCircle;
        h()->run.iFocusFail[1] = k.fail1;
        AFUpdateInfo(0, k.type, h());
        // The run init of the bench resets the run, the results stay.
        EXPECT_EQ(k.r0, h()->mResult[0]) << k.what;
        EXPECT_EQ(k.r1, h()->mResult[1]) << k.what;
        EXPECT_EQ(0, h()->MStage) << k.what;
        EXPECT_EQ(k.type == 1 && k.faceDetect == 0 ? 410 : 0, h()->iLastEndCode[0]) << k.what;
        EXPECT_EQ(k.type == 2 ? 1 : 0, h()->bSaveTAFHist) << k.what;
    }
}

TEST_F(RunStages, ResultsWhileARunGoesOn)
{
    struct Case {
        const char *what;
        int32_t type, winSet, face, openTrig, property;
        int32_t r;
    } cases[] = {
        {"TAF, windows set", 2, 1, 0, 0, 0, 2},
        {"CAF, windows set", 1, 1, 0, 0, 0, 7},
        {"CAF with a face, windows set", 1, 1, 1, 0, 0, 2},
        {"CAF", 1, 0, 0, 0, 0, 2},
        {"CAF from camera open", 1, 0, 0, 1, 0, 7},
        {"CAF from camera open, property", 1, 0, 0, 1, 3, 2},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->eFocusState = 3;
        blk(0).bRunDone = 1;  // the secondary still searches
        h()->win_set_stage = k.winSet;
        h()->face.bFaceDetect = k.face;
        h()->iOpenCameraTrigger = k.openTrig;
        h()->iPropertyValue = k.property;
        AFUpdateInfo(0, k.type, h());
        EXPECT_EQ(k.r, h()->mResult[0]) << k.what;
        EXPECT_EQ(k.r, h()->mResult[1]) << k.what;
    }
    // In video mode the secondary follows the primary's end.
    reset_handle();
    h()->eFocusState = 3;
    h()->videoMode = 1;
    blk(0).bRunDone = 1;
    AFUpdateInfo(0, 1, h());
    EXPECT_EQ(1, h()->mResult[0]);
}

TEST_F(RunStages, WatchingResults)
{
    h()->eFocusState = 2;
    h()->bMoveInTrigger = 1;
    h()->stMotionDet.bFastMotion = 1;
    AFUpdateInfo(0, 1, h());
    EXPECT_EQ(7, h()->mResult[0]);
    EXPECT_EQ(1, h()->bMoveFrmFlag);
    EXPECT_EQ(1, h()->bMoveResultSet);
    EXPECT_EQ(0, h()->bNormalMoveStatus);

    // The move stops: the result stays until the trigger is cancelled.
    h()->bMoveInTrigger = 0;
    AFUpdateInfo(0, 1, h());
    EXPECT_EQ(7, h()->mResult[1]);
    h()->bTriggerReturnToHold = 1;
    h()->iMoveFrmCnt = 3;
    AFUpdateInfo(0, 1, h());
    EXPECT_EQ(8, h()->mResult[0]);
    EXPECT_EQ(0, h()->bTriggerReturnToHold);
    EXPECT_EQ(0, h()->iMoveFrmCnt);
    EXPECT_EQ(0, h()->bMoveFrmFlag);
    EXPECT_TRUE(bench::logged("Trigger was calcelled"));

    // Nothing pending after a failed run: moving rather than watching.
    reset_handle();
    h()->eFocusState = 2;
    h()->run.iFocusFail[0] = 1;
    AFUpdateInfo(0, 1, h());
    EXPECT_EQ(7, h()->mResult[0]);
    EXPECT_EQ(7, h()->mResult[1]);
}

TEST_F(RunStages, UpdateKeepsTheFramesValues)
{
    h()->iZoom = 150;
    h()->LastFocusAfType = 2;
    h()->stRectOrig = {1, 2, 3, 4};
    h()->pLastRect = {1, 2, 3, 4};
    h()->face.stFaceRect = {5, 6, 7, 8};
    h()->stLaserDet.bLaserIsBlock = 1;
    h()->stLaserDet.iLaserConfidence = 77;
    AFBakSomeInfo(1, h());
    EXPECT_EQ(150, h()->iPreZoom);
    EXPECT_EQ(2, h()->LastFocusAfType);  // the touch rectangle did not change
    EXPECT_EQ(1, h()->stLaserDet.bPreLaserIsBlock);
    EXPECT_EQ(77, h()->stLaserDet.iPreLaserConfidence);
    EXPECT_EQ(5, h()->face.faceLastRect.left);
    h()->stRectOrig = {1, 2, 3, 5};
    AFBakSomeInfo(1, h());
    EXPECT_EQ(1, h()->LastFocusAfType);
    EXPECT_EQ(5, h()->pLastRect.height);
}

}  // namespace

// Between two CAF runs only the run reset runs: it must leave the words a
// run starts from as the first run found them, or the second run starts
// where the first one ended (a one-step run that never moves, a middle or
// low run without its first-frame preparation, no point-light or enlarge
// decision, the last run's hybrid data, a held move accepted at once).
TEST_F(RunStages, TheRunResetStartsTheNextRunAfresh)
{
    h()->inFastAFProcess = 2;
    h()->bHybridInit = 0;
    h()->iGetHybridDataFlag = 0;
    h()->bPointLightDone = 1;
    h()->bEnlargeDone = 1;
    h()->bMoveFrmFlag = 1;
    h()->eFocusState = 3;
    blk(0).bRunDone = blk(1).bRunDone = 1;
    ASSERT_EQ(0, AFUpdateInfo(0, 1, h()));
    ASSERT_EQ(0, h()->MStage);
    EXPECT_EQ(0, h()->inFastAFProcess);
    EXPECT_EQ(1, h()->bHybridInit);
    EXPECT_EQ(1, h()->iGetHybridDataFlag);
    EXPECT_EQ(0, h()->bPointLightDone);
    EXPECT_EQ(0, h()->bEnlargeDone);
    EXPECT_EQ(0, h()->bMoveFrmFlag);
}

// Two runs in a row: what the first left in its own words does not reach the
// second. Its near mixed-depth mark and small centre window, each flow's
// start contrast, start direction, stage wait and unused no-delay mark, and
// the AP's trip of it: the second run's first AP point is the first of its
// trip.
TEST_F(RunStages, TheRunResetClearsTheWordsOfTheRun)
{
    h()->bNearMultiDepth = 1;
    h()->bSmallCentreWin = 1;
    for (int f = 0; f < ORU_FLOWS; f++) {
        blk(f).iPrepareContrast = 5000;
        blk(f).infinite_wait_frame_cnt = 4;
        h()->init_direction[f] = -1;
        h()->noDelayOnce[f] = 1;
    }
    for (int32_t code : {300, 330, 360}) {
        oru_ap_trip_t p = {};
        p.apTripStatus = 1;
        p.NormalCode = code;
        p.NormalFV = code * 3;
        bench::core_dev().ap.push_back(p);
        ASSERT_EQ(0, AFSaveTripFromApFocus(0, h()));
    }
    ASSERT_EQ(3, h()->ap_step_cnt);
    h()->eFocusState = 3;
    blk(0).bRunDone = blk(1).bRunDone = 1;
    ASSERT_EQ(0, AFUpdateInfo(0, 1, h()));
    ASSERT_EQ(0, h()->MStage);
    EXPECT_EQ(0, h()->bNearMultiDepth);
    EXPECT_EQ(0, h()->bSmallCentreWin);
    for (int f = 0; f < ORU_FLOWS; f++) {
        EXPECT_EQ(0, blk(f).iPrepareContrast) << f;
        EXPECT_EQ(0, blk(f).infinite_wait_frame_cnt) << f;
        EXPECT_EQ(0, h()->init_direction[f]) << f;
        EXPECT_EQ(0, h()->noDelayOnce[f]) << f;
    }
    oru_ap_trip_t p = {};
    p.apTripStatus = 1;
    p.NormalCode = 390;
    p.NormalFV = 700;
    bench::core_dev().ap.push_back(p);
    ASSERT_EQ(0, AFSaveTripFromApFocus(0, h()));
    EXPECT_EQ(1, h()->ap_step_cnt);
    EXPECT_EQ(390, h()->fullWinFVFromApFocus.pt[0].code);
    EXPECT_EQ(700, h()->fullWinFVFromApFocus.pt[0].contrast);
}

// A failed run is reported failed, and the failure outlives the run reset:
// an FCAF frame then asks for a new run and a watch reports 7, not 8.
TEST_F(RunStages, AFailedRunIsRememberedAfterTheReset)
{
    h()->eFocusState = 3;
    blk(0).bRunDone = blk(1).bRunDone = 1;
    zel_afcore_t afcore{};
    afcore.handle = h();
    OruAFSetFocusResult(0, 2, &afcore);  // the coarse end's bad curve
    ASSERT_EQ(0, AFUpdateInfo(0, 1, h()));
    EXPECT_EQ(0, h()->mResult[0]);
    EXPECT_EQ(1, h()->mResult[1]);
    EXPECT_EQ(1, CheckNormalNeedBeFocus(0, h()));
    h()->eFocusState = 2;
    ASSERT_EQ(0, AFUpdateInfo(0, 1, h()));
    EXPECT_EQ(7, h()->mResult[0]);
    EXPECT_EQ(7, h()->mResult[1]);
}
