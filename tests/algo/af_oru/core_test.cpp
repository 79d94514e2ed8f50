// The dual-camera core shell on the bench: the block and its table, smartAF
// init and uninit, the per-frame stage machine with its reports, the error
// stage, the combined result, stop focus and the filter operators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "af_bench.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_exif.h"
#include "algo/af/oru/oru_init.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_motion.h"

namespace {

class Core : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset_core();
        std::memset(&info, 0, sizeof info);
        info.offsetInit = 100;
        info.fullRange = 900;
        info.coarseStep = 40;  // replaced by the core's fixed 24
        info.iThDivLow = 4;
        info.iThDivHigh = 8;
        info.iSingleFrameAF = 1;
        info.iLaserEnable = 1;
        info.iDCameraEnable = 1;
        ASSERT_EQ(0, oru_create(&core, &bench::dev_table(), &info));
        h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    }
    void TearDown() override { bench::end_core(core); }
    int count(const std::string &prefix) const
    {
        const auto &t = bench::dev().trace;
        return static_cast<int>(
            std::count_if(t.begin(), t.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }));
    }
    vcm_info_t info;
    zel_afcore_t *core = nullptr;
    ST_AF_DATA_HANDLE *h = nullptr;
};

TEST_F(Core, CreatePlacesTheHandleBehindTheTableAndFillsTheSlots)
{
    EXPECT_EQ(reinterpret_cast<uint8_t *>(core) + 56, reinterpret_cast<uint8_t *>(h));
    EXPECT_EQ(core->af_smartAF_init, oru_af_smartAF_init);
    EXPECT_EQ(core->af_doAF, oru_af_doAF);
    EXPECT_EQ(core->af_handle_switch_uc, oru_af_handle_switch_uc);
    EXPECT_EQ(core->af_set_stopped_state, oru_af_set_stopped_state);
    EXPECT_NE(core->mmi_pd_get_vcm_code, nullptr);
    EXPECT_EQ(h->vcm_info.coarseStep, 40);  // the copy as given until init
    EXPECT_EQ(h->af_ctrl[0], nullptr);
    EXPECT_EQ(h->MStage, 0);

    zel_afcore_t *other = nullptr;
    EXPECT_EQ(-1, oru_create(&other, nullptr, &info));
    EXPECT_EQ(-1, oru_create(&other, &bench::dev_table(), nullptr));
    EXPECT_EQ(-1, oru_create(nullptr, &bench::dev_table(), &info));
    EXPECT_EQ(other, nullptr);
}

TEST_F(Core, InitSetsTheFixedStepsAndMovesBothLensesToTheStartCode)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    for (int f = 0; f < ORU_FLOWS; f++) {
        const af_ctrl *c = h->af_ctrl[f];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->state, 3);
        EXPECT_EQ(c->curr.code, 100u);
        EXPECT_EQ(c->single_frame_af, 1);
        EXPECT_EQ(c->vcm_info->coarseStep, 24);
        EXPECT_EQ(c->vcm_info->fineStep, 24);
        EXPECT_EQ(c->vcm_info->strideOffset, 64);
        EXPECT_EQ(c->vcm_info->iPosOffsetBase, 48);
        EXPECT_NE(c->vcm_info, &h->vcm_info);
        EXPECT_EQ(h->iInitStartCode[f], 100);
        // single-frame AF widens the search range by a coarse step at each end
        EXPECT_EQ(h->stFocusBlock[f].OffsetInitInAdjustRect, 100u - 24);
        EXPECT_EQ(h->stFocusBlock[f].FullRangeInAdjustRect, 900u + 24);
    }
    const auto &t = bench::dev().trace;
    EXPECT_NE(std::find(t.begin(), t.end(), "slot 19 (0, 100, 0) at 1000000"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "slot 19 (1, 0, 100) at 1000000"), t.end());
    EXPECT_EQ(h->iStatInterval, 2);
    EXPECT_EQ(h->iSingalOrDualMode, 1);
    EXPECT_EQ(h->bOpenCameraPending, 1);
    EXPECT_EQ(h->LastFocusAfType, 1);
    EXPECT_EQ(h->laser_enable, 1);
    EXPECT_EQ(h->dcamera_enable, 1);
    EXPECT_EQ(h->iZoomCoef, 0);  // no zoom
    EXPECT_EQ(0, std::memcmp(h->exifPublished.version, "0388", 4));
    EXPECT_EQ(0, std::memcmp(h->exifWork.version, "0388", 4));
    EXPECT_EQ(h->stLaserDet.bLaserDisReset, 1);
    EXPECT_EQ(h->bInitFailFlag, 0);
}

// A second smartAF init on the same core (camera closed and opened again
// without destroying the core) starts from the same words as the first: the
// previous session's touch rectangle, face state and run words are gone.
TEST_F(Core, ReinitClearsWhatThePreviousSessionLeft)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    const af_rect_t touch = {200, 150, 120, 120};
    h->pLastRect = touch;
    h->face.stNormalFaceLock[0] = touch;
    h->face.bFaceDetect = 1;
    h->iPreFace = touch;
    h->triggerMove = 2;
    h->iOpenCameraTrigger = 1;
    h->ucIsApertureMode = 1;
    h->bSaveTAFHist = 1;
    h->TafToFirstCaf = 1;
    h->iLastEndCode[1] = 400;
    h->DType = 1;
    h->bSmallCentreWin = 1;
    h->faceBigWin = touch;
    h->runInitDone = 0;
    h->runInitThree = 0;
    h->iVideoWalkCode = 300;
    h->trackMode = 1;
    h->InfFlag = 1;
    h->stLaserAvg.count = 3;
    h->eVcmInSceneChanging = 2;
    h->iSingalOrDualMode = 0;
    h->bPreConfigParaFlag = 0;
    h->LastFocusAfType = 2;
    h->iGetHybridDataFlag = 0;
    ASSERT_EQ(0, core->af_smartAF_uninit(core));
    ASSERT_EQ(0, core->af_smartAF_init(core));

    const af_rect_t zero = {0, 0, 0, 0};
    const struct {
        const char *what;
        const af_rect_t &rect;
    } rects[] = {{"pLastRect", h->pLastRect}, {"stNormalFaceLock", h->face.stNormalFaceLock[0]},
                 {"iPreFace", h->iPreFace}, {"faceBigWin", h->faceBigWin}};
    for (const auto &r : rects)
        EXPECT_EQ(0, std::memcmp(&r.rect, &zero, sizeof zero)) << r.what;
    const struct {
        const char *what;
        int32_t got, want;
    } words[] = {
        {"bFaceDetect", h->face.bFaceDetect, 0},
        {"triggerMove", h->triggerMove, 0},
        {"iOpenCameraTrigger", h->iOpenCameraTrigger, 0},
        {"ucIsApertureMode", h->ucIsApertureMode, 0},
        {"bSaveTAFHist", h->bSaveTAFHist, 0},
        {"TafToFirstCaf", h->TafToFirstCaf, 0},
        {"iLastEndCode[1]", h->iLastEndCode[1], 0},
        {"DType", h->DType, 0},
        {"bSmallCentreWin", h->bSmallCentreWin, 0},
        {"iVideoWalkCode", h->iVideoWalkCode, 0},
        {"trackMode", h->trackMode, 0},
        {"InfFlag", h->InfFlag, 0},
        {"stLaserAvg.count", h->stLaserAvg.count, 0},
        {"eVcmInSceneChanging", h->eVcmInSceneChanging, 0},
        {"iSingalOrDualMode", h->iSingalOrDualMode, 1},
        {"bPreConfigParaFlag", h->bPreConfigParaFlag, 1},
        {"LastFocusAfType", h->LastFocusAfType, 1},
        {"iGetHybridDataFlag", h->iGetHybridDataFlag, 1},
        // the run initialisation's two marker words
        {"runInitDone", h->runInitDone, 1},
        {"runInitThree", h->runInitThree, 3},
    };
    for (const auto &w : words)
        EXPECT_EQ(w.got, w.want) << w.what;
}

TEST_F(Core, ModuleGeometryByNameAndAnUnknownNameTakesTheFirstRow)
{
    struct {
        const char *name;
        float x, y, z, cx, cy;
    } rows[] = {
        {"ORU_IMX286DUAL_SHARP", 10.07f, 2.35f, 0.38f, 3.01f, 0.0f},
        {"TOLVEN_IMX286DUAL_SUNNY", 11.63f, 2.25f, 0.38f, 0.0f, 3.01f},
        {"QEN_IMX286DUAL_LITEON", 7.97f, 1.34f, 0.64f, 0.0f, 3.01f},
        {"SOMETHING_ELSE", 10.07f, 2.35f, 0.38f, 3.01f, 0.0f},
    };
    // init reads the module name from the device
    static const char *name = nullptr;
    bench::dev_table().af_get_sensor_name = [](afdev_t *, char *buf, uint32_t size) {
        std::snprintf(buf, size, "%s", name);
        return 0;
    };
    for (const auto &r : rows) {
        name = r.name;
        ASSERT_EQ(0, core->af_smartAF_init(core)) << r.name;
        EXPECT_STREQ(h->szSensorName, r.name);
        EXPECT_EQ(h->ftLaserXOffset, r.x) << r.name;
        EXPECT_EQ(h->ftLaserYOffset, r.y) << r.name;
        EXPECT_EQ(h->ftLaserZOffset, r.z) << r.name;
        EXPECT_EQ(h->ftLaserXCenter, r.cx) << r.name;
        EXPECT_EQ(h->ftLaserYCenter, r.cy) << r.name;
        EXPECT_EQ(h->ftCamHFov, 65.885f);
        EXPECT_EQ(h->ftDefaultBaseline, 8.68f);
    }
}

// The threshold divisors are guarded where the thresholds divide: a tuning
// record with 0 or a negative divisor starts like any other; a divisor that
// interpolates to 0 divides by 1, a negative one divides as it stands.
TEST_F(Core, InitTakesAnyThresholdDivisorAndTheThresholdsStayFinite)
{
    struct Case {
        int32_t low, high, th;
    } cases[] = {{0, 8, 6250}, {4, 0, 7500}, {-3, -2, 3334}, {0, 0, 10000}};
    for (const Case &k : cases) {
        h->vcm_info.iThDivLow = k.low;
        h->vcm_info.iThDivHigh = k.high;
        h->vcm_info.iHighThFvLow = 1000;
        h->vcm_info.iHighThFvHigh = 9000;
        ASSERT_EQ(0, core->af_smartAF_init(core)) << k.low << "/" << k.high;
        EXPECT_EQ(h->bInitFailFlag, 0);
        EXPECT_FALSE(bench::logged("refused"));
        EXPECT_EQ(AFGetFVHighTH(1, 5000, h), k.th) << k.low << "/" << k.high;
    }
}

TEST_F(Core, AFailedInitReachesNothingAndAFailedZoomReadDividesNothing)
{
    const auto preview = bench::dev_table().af_get_preview_size;
    bench::dev_table().af_get_preview_size = [](afdev_t *, uint32_t *, uint32_t *) { return -1; };
    EXPECT_EQ(-1, core->af_smartAF_init(core));
    EXPECT_TRUE(bench::logged("error in AFRunCommonInit"));
    EXPECT_EQ(h->bInitFailFlag, 1);
    EXPECT_EQ(h->af_ctrl[0], nullptr);
    // the frame after a failed init moves to the error stage and sends no
    // reports; the one after runs it, which finds nothing to restart
    bench::dev().trace.clear();
    EXPECT_EQ(0, core->af_doAF(core, CAF));
    EXPECT_EQ(h->MStage, 5);
    EXPECT_EQ(count("slot 69"), 0);
    EXPECT_EQ(0, core->af_doAF(core, CAF));
    EXPECT_EQ(h->MStage, 0);
    EXPECT_EQ(count("slot 69"), 2);
    EXPECT_FALSE(bench::logged("no af_ctrl records"));

    bench::dev_table().af_get_preview_size = preview;
    bench::core_dev().zoom_ret = -1;
    ASSERT_EQ(0, core->af_smartAF_init(core));
    EXPECT_TRUE(bench::logged("af_get_zoom_ratio failed!"));
    EXPECT_EQ(h->iPreZoom, 0);
    EXPECT_EQ(h->iZoomCoef, -12);  // (0 - 100) / 8: the first frame's zoom differs and recomputes it
    // Any ratio read is taken as it stands.
    bench::core_dev().zoom_ret = 0;
    bench::core_dev().zoom = -50;
    (void)core->af_smartAF_uninit(core);
    ASSERT_EQ(0, core->af_smartAF_init(core));
    EXPECT_EQ(h->iPreZoom, -50);
    EXPECT_EQ(h->iZoomCoef, -18);
}

// A camera opened at a zoom gets that zoom's motion thresholds from its first
// frame on, as after a zoom change: the zoom correction is (zoom - 100) / 8.
TEST_F(Core, ACameraOpenedAtAZoomHasThatZoomsMotionThresholds)
{
    struct Case {
        int32_t zoom, coef;
        float slow, big;
    } cases[] = {{100, 0, 2.3f, 15.0f}, {125, 3, 2.231f, 14.55f}, {200, 12, 2.024f, 13.2f}, {400, 37, 1.449f, 9.45f}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.zoom);
        TearDown();
        SetUp();
        bench::core_dev().zoom = k.zoom;
        ASSERT_EQ(0, core->af_smartAF_init(core));
        EXPECT_EQ(h->iPreZoom, k.zoom);
        h->iZoom = k.zoom;  // the frame's zoom, unchanged since the open
        h->gsen.count = 1;
        h->gyro.count = 1;
        std::memset(h->gsen.xyz, 0, sizeof h->gsen.xyz);
        std::memset(h->gyro.xyz, 0, sizeof h->gyro.xyz);
        OruAFCheckMotionTrigger(0, 0, h);
        EXPECT_EQ(h->iZoomCoef, k.coef);
        EXPECT_FLOAT_EQ(h->stMotionDet.iSlowMotionTh, k.slow);
        EXPECT_FLOAT_EQ(h->stMotionDet.iBigAngleTh, k.big);
    }
}

// The frame information's slots the bench leaves empty: a lit scene on a
// 1920x1080 sensor read whole.
void install_frame_slots()
{
    ZelAFDeviceImpl &t = bench::dev_table();
    t.af_get_ae_gain = [](afdev_t *) { return 256; };
    t.af_get_raw_size = [](afdev_t *, uint32_t *w, uint32_t *ht) {
        *w = 1920;
        *ht = 1080;
        return 0;
    };
    t.af_get_crop_raw_size = [](afdev_t *, int32_t *w, int32_t *ht) {
        *w = 1920;
        *ht = 1080;
        return 0;
    };
    bench::flow_dev().focus_rect = {780, 360, 360, 360};
    t.af_get_ae_cur_lum = [](afdev_t *, int32_t *lum) {
        *lum = 50;
        return 0;
    };
    t.af_get_stat_data = [](afdev_t *, int32_t, void **stat, uint32_t) {
        static uint64_t area[64];  // a flat scene: no focus value anywhere
        *stat = area;
        return 0;
    };
}

TEST_F(Core, AFrameRunsEveryStageThatTheLastOneAdvancedToAndReports)
{
    install_frame_slots();
    ASSERT_EQ(0, core->af_smartAF_init(core));
    bench::dev().trace.clear();
    bench::lines().clear();
    // a quiet scene: frame information -> trigger detection (no trigger) ->
    // take-picture check -> update -> back to 0, all in one frame
    EXPECT_EQ(0, core->af_doAF(core, CAF));
    EXPECT_EQ(h->MStage, 0);
    EXPECT_EQ(h->giNumFlagDoAF, 1);
    EXPECT_TRUE(bench::logged_by("NormalAF", "af_doAF: 2 MStage:1,"));
    EXPECT_TRUE(bench::logged_by("NormalAF", "af_doAF: 3 MStage:2,"));
    EXPECT_TRUE(bench::logged_by("NormalAF", "af_doAF: 4 MStage:4,"));
    EXPECT_TRUE(bench::logged_by("NormalAF", "af_doAF: 7 MStage:0,"));
    // no focus stage ran: the debug records are not marked
    EXPECT_EQ(h->debugRecord[0].valid, 0);
    EXPECT_EQ(h->debugRecord[1].valid, 0);
    EXPECT_EQ(count("slot 69 (0)"), 1);
    EXPECT_EQ(count("slot 69 (1)"), 1);
    EXPECT_EQ(count("slot 79"), 1);
    EXPECT_EQ(h->stAELock[0].waitCnt, 1);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(0, core->af_doAF(core, CAF));
    EXPECT_EQ(h->MStage, 0);
    // the published EXIF record goes out in the first three frames only
    EXPECT_EQ(count("slot 68"), 3);
    EXPECT_EQ(count("slot 79"), 6);
    EXPECT_EQ(h->stAELock[0].waitCnt, 6);
    ASSERT_FALSE(bench::core_dev().exif.empty());
    EXPECT_EQ(std::string(bench::core_dev().exif[0].begin(), bench::core_dev().exif[0].begin() + 4), "0388");

    // a frame that starts at the focus stage runs it and marks both records
    h->MStage = 3;
    bench::dev().trace.clear();
    bench::lines().clear();
    EXPECT_EQ(0, core->af_doAF(core, CAF));
    EXPECT_FALSE(bench::logged_by("NormalAF", "af_doAF: 2 MStage:1,"));  // no frame information this time
    EXPECT_TRUE(bench::logged_by("NormalAF", "af_doAF: 4 MStage:3,"));
    EXPECT_EQ(h->debugRecord[0].valid, 1);
    EXPECT_EQ(h->debugRecord[1].valid, 1);
    EXPECT_EQ(count("slot 69 (0)"), 1);
    EXPECT_EQ(count("slot 79"), 1);
}

TEST_F(Core, AFailedInitMovesToTheErrorStageAndTheNextFrameRunsIt)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    h->bInitFailFlag = 1;
    h->eFocusState = 3;
    bench::dev().trace.clear();
    EXPECT_EQ(0, core->af_doAF(core, CAF));
    EXPECT_EQ(h->MStage, 5);
    EXPECT_EQ(count("slot 69"), 0);  // a frame that ends early sends no reports
    EXPECT_TRUE(bench::logged_by("NormalAF", "[smartAf]AFGetInfo: smartAF_Init error!"));
    EXPECT_EQ(0, core->af_doAF(core, CAF));
    EXPECT_EQ(h->MStage, 0);  // run init and lens range succeeded
    EXPECT_EQ(h->mResult[0], 0);
    EXPECT_EQ(h->mResult[1], 0);
    EXPECT_EQ(h->bPreConfigParaFlag, 1);
    EXPECT_EQ(count("slot 68"), 1);  // the error stage saves the EXIF record
}

TEST_F(Core, ErrorStageOutsideARunReportsWatchingAndAfterUninitOnlyResetsTheStage)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    h->MStage = 5;
    AFError(0, h);
    EXPECT_EQ(h->mResult[0], 7);
    EXPECT_EQ(h->MStage, 0);
    ASSERT_EQ(0, core->af_smartAF_uninit(core));
    EXPECT_EQ(h->af_ctrl[0], nullptr);
    EXPECT_EQ(h->af_ctrl[1], nullptr);
    h->MStage = 5;
    AFError(0, h);
    EXPECT_EQ(h->MStage, 0);
    // a frame after uninit reads no per-flow record
    bench::dev().trace.clear();
    EXPECT_EQ(0, core->af_doAF(core, TAF));
    EXPECT_EQ(count("slot"), 0);
    // a frame in a later stage after uninit runs no stage that reads them either
    h->MStage = 3;
    EXPECT_EQ(0, core->af_doAF(core, TAF));
    EXPECT_EQ(h->MStage, 5);
    EXPECT_EQ(count("slot"), 0);
}

TEST_F(Core, CombinedResultPriority)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    struct {
        int32_t a, b, want;
    } rows[] = {
        {7, 1, 7}, {1, 7, 7}, {8, 0, 8}, {0, 8, 8}, {0, 1, 0}, {1, 2, 1}, {2, 2, 2}, {1, 1, 1}, {7, 8, 7},
    };
    for (const auto &r : rows) {
        h->mResult[0] = r.a;
        h->mResult[1] = r.b;
        EXPECT_EQ(r.want, core->af_return_af_result(core)) << r.a << "," << r.b;
    }
    // one camera: the secondary follows the primary
    h->iSingalOrDualMode = 0;
    h->mResult[0] = 1;
    h->mResult[1] = 0;
    EXPECT_EQ(1, core->af_return_af_result(core));
    EXPECT_EQ(h->mResult[1], 1);
}

TEST_F(Core, MmiTypeDispatch)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    bench::core_dev().mmi_mode = 6;
    EXPECT_EQ(0, core->af_doAF(core, CAF));
    EXPECT_TRUE(bench::logged("unsupported MMIType 6"));
    EXPECT_EQ(h->giNumFlagDoAF, 0);
    EXPECT_EQ(0, core->af_return_af_result(core));
    bench::core_dev().mmi_ret = -1;
    EXPECT_EQ(-1, core->af_doAF(core, CAF));
    EXPECT_TRUE(bench::logged("oru_af_doAF: get_mmi_mode error!!"));
}

TEST_F(Core, StopFocusReleasesLocksUnlessKeptAndUninitAlwaysUnlocksAe)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    auto &locks = bench::core_dev().locks;
    h->stAELock[0].bAElockFlag = 1;
    h->bAWBLockFlag[1] = 1;
    h->face.bKeepLockFlag = 1;
    h->giNumFlagDoAF = 9;
    EXPECT_EQ(0, core->af_stop_focus_process(core));
    EXPECT_TRUE(locks.empty());
    EXPECT_EQ(h->giNumFlagDoAF, 0);
    EXPECT_EQ(h->iVCMStep[0], 24);
    EXPECT_EQ(h->Camera_Enable[1], 1);
    EXPECT_EQ(h->eRelType, 1);

    h->face.bKeepLockFlag = 0;
    EXPECT_EQ(0, core->af_stop_focus_process(core));
    EXPECT_EQ(locks, (std::vector<std::string>{"ae 0 0", "awb 1 0"}));
    EXPECT_EQ(h->stAELock[0].iAELockState, 3);
    EXPECT_EQ(h->stAELock[0].bAElockFlag, 0);

    locks.clear();
    EXPECT_EQ(0, core->af_smartAF_uninit(core));
    // the normal core's uninit, then the factory test's: each unlocks both flows
    EXPECT_EQ(locks, (std::vector<std::string>{"ae 0 0", "ae 1 0", "ae 0 0", "ae 1 0"}));
}

// Stop focus leaves no word of the stopped run behind: a face run after it
// gets its in-focus restart again, and a move held for confirmation is not
// accepted in the first frame after the stop.
TEST_F(Core, StopFocusClearsTheFaceRestartAndTheHeldMove)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    h->face.bInFocusRestartDone = 1;
    h->face.iInFocusFaceStableCnt = 3;
    h->bMoveFrmFlag = 1;
    h->iGetHybridDataFlag = 0;
    h->inFastAFProcess = 2;
    EXPECT_EQ(0, core->af_stop_focus_process(core));
    EXPECT_EQ(0, h->face.bInFocusRestartDone);
    EXPECT_EQ(0, h->face.iInFocusFaceStableCnt);
    EXPECT_EQ(0, h->bMoveFrmFlag);
    EXPECT_EQ(1, h->iGetHybridDataFlag);
    EXPECT_EQ(0, h->inFastAFProcess);
}

TEST_F(Core, FilterOperators)
{
    struct {
        int index;
        int32_t xh0, xv0, yh4, yv1, square;
    } rows[] = {
        {0, 0, 0, 0, 64, 1}, {2, 0, 0, 0, 64, 0}, {3, 64, 51, 51, 64, 1}, {4, 64, 51, 51, -64, 0},
        {5, 128, 51, 51, 0, 1},
    };
    for (const auto &r : rows) {
        AFFilterConfig c;
        std::memset(&c, 0x55, sizeof c);
        AFConfigArithmetic(&c, r.index);
        EXPECT_EQ(c.filter_x_h[0], r.xh0) << r.index;
        EXPECT_EQ(c.filter_x_v[0], r.xv0) << r.index;
        EXPECT_EQ(c.filter_y_h[4], r.yh4) << r.index;
        EXPECT_EQ(c.filter_y_v[1], r.yv1) << r.index;
        EXPECT_EQ(c.algo_param.square_en, r.square) << r.index;
        EXPECT_EQ(c.algo_param.fdog_dog, 1);
        EXPECT_EQ(c.algo_param.hist_shift, 7);
        EXPECT_EQ(c.algo_param.thld, 0);
    }
    for (int index : {1, 6, -1}) {
        AFFilterConfig c, before;
        std::memset(&c, 0x55, sizeof c);
        before = c;
        AFConfigArithmetic(&c, index);
        EXPECT_EQ(0, std::memcmp(&c, &before, sizeof c)) << index;
    }
}

TEST_F(Core, CurrentCodeForTheFactoryTest)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    af_ctrl rec;
    std::memset(&rec, 0, sizeof rec);
    EXPECT_EQ(0, OruGetCurrCodeFromNormalAF(core, &rec, 1));
    EXPECT_EQ(rec.curr.code, 100u);
    EXPECT_EQ(-1, OruGetCurrCodeFromNormalAF(core, nullptr, 0));
}

}  // namespace

namespace {

TEST_F(Core, PrepareStartsAtStageZeroAndReleasesTheAwbLock)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    h->MStage = 3;
    h->bPreConfigParaFlag = 0;
    h->bAWBLockFlag[1] = 1;
    h->stAELock[0].waitCnt = 9;
    h->face.bFaceDetect = 1;
    h->iVideoWalkCode = 300;
    h->secondRect = {1, 2, 3, 4};
    EXPECT_EQ(0, oru_prepare(core));
    EXPECT_EQ(h->MStage, 0);
    EXPECT_EQ(h->bPreConfigParaFlag, 1);
    EXPECT_EQ(h->bAWBLockFlag[1], 0);
    EXPECT_EQ(bench::core_dev().locks, (std::vector<std::string>{"awb 1 0"}));
    EXPECT_EQ(h->stAELock[0].waitCnt, 0);
    EXPECT_EQ(h->face.bFaceDetect, 0);
    EXPECT_EQ(h->iVideoWalkCode, 0);
    EXPECT_EQ(h->secondRect.width, 0);
}

TEST_F(Core, UseCaseSwitchMovesTheSecondaryLensToHalfAMetre)
{
    const uint16_t pri[8] = {200, 350, 480, 700, 205, 355, 485, 705};
    const uint16_t sec[8] = {180, 330, 460, 690, 185, 335, 465, 695};
    ASSERT_EQ(0, core->af_smartAF_init(core));
    for (int i = 0; i < 8; i++) {
        h->afOtp.cam[0][i] = {pri[i], 25, 30};
        h->afOtp.cam[1][i] = {sec[i], 25, 30};
    }
    ASSERT_EQ(0, af_get_vcm_curve_coefficient(&h->curveCoef[0], &h->curveCoef[1], h));
    uint16_t want = 0;
    ASSERT_EQ(0, OruAFTransDepthToCode(500.0f, h, 1, &want));
    h->af_ctrl[1]->single_frame_af = 0;
    bench::dev().trace.clear();
    EXPECT_EQ(0, core->af_handle_switch_uc(core));
    EXPECT_EQ(bench::dev().trace.back(), "slot 19 (1, 0, " + std::to_string(want) + ") at 1000000");
    EXPECT_EQ(h->stFocusBlock[1].uiCurCodeBak, want);
    // without per-flow records the secondary lens still moves (neither the
    // conversion nor the move reads them)
    ASSERT_EQ(0, core->af_smartAF_uninit(core));
    bench::dev().trace.clear();
    EXPECT_EQ(0, core->af_handle_switch_uc(core));
    ASSERT_FALSE(bench::dev().trace.empty());
    EXPECT_EQ(bench::dev().trace.back(), "slot 19 (1, 0, " + std::to_string(want) + ") at 1000000");
}

// The core works on the copy it made at create: a later change of the
// framework's record reaches neither the handle's copy nor the flows', and
// the fixed steps go to the copies only.
TEST_F(Core, TheFrameworksRecordChangedAfterCreateIsNotSeen)
{
    info.offsetInit = 300;
    info.iSingleFrameAF = 0;
    ASSERT_EQ(0, core->af_smartAF_init(core));
    EXPECT_EQ(h->vcm_info.iSingleFrameAF, 1);
    for (int f = 0; f < ORU_FLOWS; f++) {
        EXPECT_EQ(h->iInitStartCode[f], 100) << f;
        EXPECT_EQ(h->af_ctrl[f]->single_frame_af, 1) << f;
    }
    EXPECT_EQ(info.coarseStep, 40);
}

// The device fills the whole AF OTP item (the 104-byte record and the point
// tail behind it; the sensor drivers clear 32 bytes right behind the record).
// The lens calibration, run again by every restart of the error stage, keeps
// the record and leaves the handle's run words behind it as they were.
TEST_F(Core, LensCalibrationKeepsTheRunWordsBehindTheOtpRecord)
{
    ASSERT_EQ(0, core->af_smartAF_init(core));
    h->stageWork.iTransferFlag[1] = 1;
    h->stageWork.bApertureFollow = 1;
    h->stageWork.stSavedFaceRect.height = 1;
    h->roles.bNightScene = 1;
    h->lowThState[1].valid = 1;
    ASSERT_EQ(0, OruAFCalVcmRange(h));
    EXPECT_EQ(h->afOtp.startCode, 148);
    EXPECT_EQ(h->afOtp.cam[1][3].code, 600);
    EXPECT_EQ(h->stageWork.iTransferFlag[1], 1);
    EXPECT_EQ(h->stageWork.bApertureFollow, 1);
    EXPECT_EQ(h->stageWork.stSavedFaceRect.height, 1);
    EXPECT_EQ(h->roles.bNightScene, 1);
    EXPECT_EQ(h->lowThState[1].valid, 1);
}

}  // namespace
