// The single-camera core's shell: create, init, prepare, dispatch, stop and
// the factory tests' top-contrast figure.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "algo/core/core_fakes.h"
#include "algo/af/lumo/lumo_motion.h"
#include "algo/af/lumo/lumo_trigger.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

class LumoCore : public ::testing::Test {
protected:
    void SetUp() override { lbench::reset(); }
    void TearDown() override {}
};

TEST_F(LumoCore, CreateLaysOutTheBlockAndFillsTheTable)
{
    {
        lbench::Core c;
        ASSERT_NE(c.core, nullptr);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(c.h) - reinterpret_cast<uint8_t *>(c.core), 56);
        EXPECT_EQ(c.core->af_handle_switch_uc, nullptr);
        EXPECT_NE(c.core->af_smartAF_init, nullptr);
        EXPECT_NE(c.core->mmi_pd_get_vcm_code, nullptr);
        EXPECT_EQ(c.core->mmi_context, nullptr);
        EXPECT_EQ(c.h->afdevice, lbench::table());
        EXPECT_EQ(c.h->vcm_info.coarseStep, 32);
        EXPECT_EQ(core_fakes::live_blocks(), 1);
    }
    EXPECT_EQ(core_fakes::live_blocks(), 0);
    zel_afcore_t *core = nullptr;
    EXPECT_EQ(lumo_create(&core, nullptr, nullptr), -1);
    core_fakes::fail_allocs(1);
    vcm_info_t v = lbench::tuning();
    EXPECT_EQ(lumo_create(&core, lbench::table(), &v), -1);
    EXPECT_TRUE(lbench::logged("afcoreHandle malloc fail"));
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

TEST_F(LumoCore, InitWritesVersionSetsWordsAndMovesToTheStartCode)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    EXPECT_EQ(std::memcmp(h->exifPublished, "0380", 4), 0);
    EXPECT_EQ(std::memcmp(h->exifWork, "0380", 4), 0);
    ASSERT_NE(h->af_ctrl, nullptr);
    EXPECT_EQ(h->af_ctrl->vcm_info, &h->vcm_info);
    EXPECT_EQ(h->af_ctrl->state, 3);
    EXPECT_EQ(h->bFirstTrigger, 1);
    EXPECT_EQ(h->bRectChanged, 1);  // the first frame programs the windows
    EXPECT_EQ(h->LastFocusAfType, 1);
    EXPECT_EQ(h->iLastUpdateAfType, 1);
    EXPECT_EQ(h->iStatInterval, 2);
    EXPECT_EQ(h->pd.Window, -1);
    EXPECT_EQ(h->pd.iExtendMaxCode, 1023);
    // OTP 200/600, base offset 0, rounded to 16 codes: the range 192..592 rounded up.
    EXPECT_EQ(h->otp.start, 200);
    EXPECT_EQ(h->otp.end, 600);
    EXPECT_EQ(dev().moves.front(), h->vcm_info.offsetInit);
    EXPECT_EQ(dev().manual_range[0], h->vcm_info.offsetInit);
    EXPECT_EQ(h->iZoom, 100);
    EXPECT_EQ(h->iZoomCoef, 0);  // no zoom
}

// A failed zoom read is logged and init goes on: the ratio the read left and
// its zoom correction are stored as after a good read.
TEST_F(LumoCore, AFailedZoomReadIsLoggedAndTheRatioStillStored)
{
    struct Case {
        int32_t ratio;
        int ret;
        int32_t coef;
    } cases[] = {{200, -1, 12}, {125, -5, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE("ratio " + std::to_string(k.ratio));
        lbench::reset();
        dev().zoom = k.ratio;  // the bench's read writes the ratio also when it fails
        dev().zoom_ret = k.ret;
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        EXPECT_TRUE(lbench::logged("[smartAf]af_get_zoom_ratio failed!"));
        EXPECT_EQ(c.h->iZoom, k.ratio);
        EXPECT_EQ(c.h->iPreZoom, k.ratio);
        EXPECT_EQ(c.h->iZoomCoef, k.coef);
    }
}

// A camera opened at a zoom gets that zoom's motion thresholds from its first
// frame on, as after a zoom change: the zoom correction is (zoom - 100) / 8.
TEST_F(LumoCore, ACameraOpenedAtAZoomHasThatZoomsMotionThresholds)
{
    struct Case {
        int32_t zoom, coef;
        float percent;
    } cases[] = {{100, 0, 100.0f}, {125, 3, 97.0f}, {200, 12, 88.0f}, {400, 37, 63.0f}};
    for (const Case &k : cases) {
        SCOPED_TRACE("zoom " + std::to_string(k.zoom));
        lbench::reset();
        dev().zoom = k.zoom;
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        h->vcm_info.fSlowMotionTh = 2.3f;
        h->vcm_info.fBigAngleTh = 15.0f;
        // The frame's zoom is the one of the open: the motion check's zoom and threshold steps.
        ASSERT_EQ(h->iZoom, k.zoom);
        AFCalcZoomCoef(c.core);
        AFCalcMotionTh(h);
        EXPECT_EQ(h->iZoomCoef, k.coef);
        EXPECT_FLOAT_EQ(h->stMotionDet.thresholds[0], k.percent * 2.3f / 100.0f);
        EXPECT_FLOAT_EQ(h->stMotionDet.thresholds[3], k.percent * 15.0f / 100.0f);
    }
}

// Init gives the core a zeroed af_ctrl record, also when it runs again
// without an uninit in between (the record is reused, not leaked).
TEST_F(LumoCore, InitAgainStartsFromAZeroedControlRecord)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    af_ctrl *first = c.h->af_ctrl;
    first->iStepNum = 5;
    first->start_expo_time = 1234;
    const int blocks = core_fakes::live_blocks();
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    EXPECT_EQ(core_fakes::live_blocks(), blocks);
    EXPECT_EQ(c.h->af_ctrl->iStepNum, 0);
    EXPECT_EQ(c.h->af_ctrl->start_expo_time, 0u);
    EXPECT_EQ(c.h->af_ctrl->state, 3);
}

TEST_F(LumoCore, PdInitFailureTurnsPhaseDetectionOff)
{
    vcm_info_t v = lbench::tuning();
    v.iPDAFEnable = 1;
    lbench::Core c(v);
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    EXPECT_TRUE(lbench::logged("PDAFInit initialization error!"));
    EXPECT_EQ(c.h->pdaf_enable, 0);
    EXPECT_EQ(c.h->pd.iPDAFActive, 0);
    EXPECT_EQ(c.h->pd.iPDStateEnable, 0);
}

TEST_F(LumoCore, InitFailuresMarkTheCoreAndTheErrorStageRecovers)
{
    struct Case {
        const char *name;
        void (*script)();
        const char *text;
    } cases[] = {
        {"alloc", [] { core_fakes::fail_allocs(1); }, "Memory malloc fail"},
        {"preview", [] { dev().preview_ret = -1; }, "error in AFRunCommonInit"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        lbench::reset();
        lbench::Core c;
        k.script();
        EXPECT_EQ(c.core->af_smartAF_init(c.core), -1);
        EXPECT_TRUE(lbench::logged(k.text));
        EXPECT_EQ(c.h->af_ctrl, nullptr);
    }
    // Init failed on the preview; stage 0 hands the frame to the error stage,
    // which runs in the same call and, without an af_ctrl record, returns to 0.
    lbench::reset();
    lbench::Core c;
    dev().preview_ret = -1;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), -1);
    EXPECT_EQ(c.h->bInitFailFlag, 1);
    EXPECT_EQ(c.core->af_doAF(c.core, CAF), 0);
    EXPECT_TRUE(lbench::logged("smartAF_Init error!"));
    EXPECT_EQ(c.h->MStage, 0);
    EXPECT_EQ(c.h->mResult, 7);
}

TEST_F(LumoCore, PrepareResultAndSingleFrameRange)
{
    struct Case {
        uint8_t contrast, gsensor;
        int32_t result;
    } cases[] = {{2, 2, 8}, {1, 2, 7}, {2, 1, 7}, {0, 0, 7}, {3, 2, 7}};
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    for (const Case &k : cases) {
        c.h->pd.ucContrastStable = k.contrast;
        c.h->pd.ucGsensorStable = k.gsensor;
        c.h->MStage = 3;
        EXPECT_EQ(lumo_prepare(c.core), 0);
        EXPECT_EQ(c.h->mResult, k.result) << int(k.contrast) << "/" << int(k.gsensor);
        EXPECT_EQ(c.h->MStage, 0);
        EXPECT_EQ(c.h->bRectChanged, 1);
    }
    c.h->iSingleFrameAFDefault = 1;
    LumoAFAdjustRectInit(c.core);
    EXPECT_EQ(c.h->OffsetInitInAdjustRect, c.h->vcm_info.offsetInit - 32);
    EXPECT_EQ(c.h->FullRangeInAdjustRect, c.h->vcm_info.fullRange + 32);
    c.h->iSingleFrameAFDefault = 0;
    LumoAFAdjustRectInit(c.core);
    EXPECT_EQ(c.h->OffsetInitInAdjustRect, c.h->vcm_info.offsetInit);
}

// The window reset at each run end clears the sweep-adjustment pairs (the
// second windows 5 and 6 and the used rectangles) and keeps windows 1 and 2:
// the statistics still hold them, and the face check compares a face with
// window 1. Clearing it made a still face look changed after every run.
TEST_F(LumoCore, RunEndWindowResetKeepsTheProgrammedWindows)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    const af_rect_t r{100, 100, 200, 200};
    c.h->stNormalWin1 = c.h->stZoneWin2 = c.h->stWin5 = c.h->stWin6 = c.h->stNormalRect = c.h->stZoneRect = r;
    c.h->iNormalWinIdx = 5;
    c.h->iZoneWinIdx = 6;
    LumoAFAdjustRectInit(c.core);
    EXPECT_EQ(c.h->stNormalWin1.width, 200);
    EXPECT_EQ(c.h->stZoneWin2.width, 200);
    for (const af_rect_t *cleared : {&c.h->stWin5, &c.h->stWin6, &c.h->stNormalRect, &c.h->stZoneRect})
        EXPECT_EQ(cleared->width, 0);
    EXPECT_EQ(c.h->iNormalWinIdx, 1);
    EXPECT_EQ(c.h->iZoneWinIdx, 2);
}

// Prepare and init ask for the statistics windows to be programmed on the
// next frame; the window reset of init, stop focus and each run end keeps the
// request. The framework prepares at the stream start and initialises the
// core on the first frame: a reset that dropped the request left windows 0
// and 7 unprogrammed for the whole first session.
TEST_F(LumoCore, WindowResetKeepsAPendingWindowProgramming)
{
    auto window_programmed = [](int32_t win) {
        for (const auto &a : dev().stat_areas)
            if (a[0] == win)
                return true;
        return false;
    };
    lbench::Core c;
    ASSERT_EQ(lumo_prepare(c.core), 0);
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    EXPECT_EQ(c.h->bRectChanged, 1) << "after prepare and init";
    dev().stat_areas.clear();
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
    EXPECT_EQ(c.h->bRectChanged, 0);
    EXPECT_TRUE(window_programmed(0)) << "window 0 on the first frame of the session";
    EXPECT_TRUE(window_programmed(7)) << "window 7 on the first frame of the session";

    struct Case {
        const char *name;
        void (*reset)(zel_afcore_t *);
    } cases[] = {
        {"stop focus", [](zel_afcore_t *k) { k->af_stop_focus_process(k); }},
        {"run end", [](zel_afcore_t *k) {
             LumoAFRunInit(0, k);
             LumoAFRunCommonInit(k);
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(lumo_prepare(c.core), 0);
        k.reset(c.core);
        EXPECT_EQ(c.h->bRectChanged, 1);
        dev().stat_areas.clear();
        ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
        EXPECT_TRUE(window_programmed(0));
    }
}

TEST_F(LumoCore, DispatchByFactoryTestType)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().mmi = 6;
    EXPECT_EQ(c.core->af_doAF(c.core, CAF), 0);
    EXPECT_TRUE(lbench::logged("unsupported MMIType 6"));
    EXPECT_EQ(dev().dump_count, 0);
    dev().mmi_ret = -1;
    EXPECT_EQ(c.core->af_doAF(c.core, CAF), -1);
    EXPECT_EQ(c.h->MStage, 5);
    dev().mmi_ret = 0;
    dev().mmi = 0;
    EXPECT_EQ(c.core->af_doAF(c.core, CAF), 0);  // error stage on a normal frame
    EXPECT_EQ(dev().dump_count, 1);
    EXPECT_EQ(c.h->giNumFlagDoAF, 1);
    EXPECT_NE(std::strstr(c.h->debug.text, "AFdebug: giNumFlagDoAF: 1\n"), nullptr);
}

TEST_F(LumoCore, StopReleasesTheAeLockAndResetsTheRun)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->bAElockFlag = 1;
    c.h->giNumFlagDoAF = 9;
    c.h->ContinueTrySteps = 0;
    c.h->bAFFocusFail = 1;
    dev().ae_locks.clear();
    EXPECT_EQ(c.core->af_stop_focus_process(c.core), 0);
    ASSERT_EQ(dev().ae_locks.size(), 1u);
    EXPECT_EQ(dev().ae_locks[0], 0);
    EXPECT_EQ(c.h->iAELockState, 3);
    EXPECT_EQ(c.h->bAElockFlag, 0);
    EXPECT_EQ(c.h->giNumFlagDoAF, 0);
    EXPECT_EQ(c.h->ContinueTrySteps, 3);
    EXPECT_EQ(c.h->bAFFocusFail, 0);
    EXPECT_EQ(c.h->eRelType, 1);
    EXPECT_EQ(c.h->pd.iSingleFrameMode, 2);
    EXPECT_EQ(c.core->af_smartAF_uninit(c.core), 0);
    EXPECT_EQ(c.h->af_ctrl, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 1);
}

// A second smartAF init on the same core (the camera closed and opened
// again) keeps the touch rectangles of the previous session, which only the
// creation of the core zeroes: the last touch frame's rectangle stays for the
// centre-window rule of the continuous frames, and a touch is compared with
// the last update's rectangle.
TEST_F(LumoCore, ReinitKeepsThePreviousSessionsTouchRectangles)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().focus = {500, 300, 100, 100};
    c.h->MStage = 0;
    LumoAFGetInfo(0, 2, c.core);  // the session's last touch frame
    ASSERT_EQ(c.h->stLastTafRect.top, 300);
    const af_rect_t last = {200, 150, 120, 120};
    c.h->gstLastRect = last;
    ASSERT_EQ(c.core->af_smartAF_uninit(c.core), 0);
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    EXPECT_EQ(c.h->stLastTafRect.left, 500);
    EXPECT_EQ(c.h->stLastTafRect.top, 300);
    EXPECT_EQ(c.h->gstLastRect.left, last.left);
    EXPECT_EQ(c.h->gstLastRect.width, last.width);

    core_fakes::lines().clear();
    c.h->face.bFaceDetect = 0;
    c.h->stRectOrig = last;
    c.h->eFocusState = 2;
    LumoAFCheckTAFTrigger(0, 2, c.core);
    EXPECT_EQ(c.h->eFocusState, 2);
    EXPECT_FALSE(lbench::logged("[smartAf]AFCheckTAFTrigger: Be touched"));
}

// The camera closed while the phone still moved before its camera-open
// trigger: the next session on the same core watches afresh, so a still
// phone gets its camera-open trigger.
TEST_F(LumoCore, ReinitStartsTheCameraOpenWatchAfresh)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->stMotionDet.slowMotionFlg = 1;
    LumoAFFirstMotionTrigger(c.core);
    ASSERT_EQ(h->pd.triggerMove, 1) << "the phone moved before the camera-open trigger";
    ASSERT_EQ(c.core->af_smartAF_uninit(c.core), 0);

    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    EXPECT_EQ(h->pd.triggerMove, 0);
    EXPECT_EQ(h->stMotionDet.bFirstMotionWatch, 0);
    h->stMotionDet.slowMotionFlg = 0;
    h->iMoveFrmCnt = 0;
    LumoAFFirstMotionTrigger(c.core);
    EXPECT_EQ(h->pd.iFisrtOpenCameraTriggerFlag, 0) << "the delayed-trigger count is not past 1 yet";
    h->iMoveFrmCnt = 2;
    LumoAFFirstMotionTrigger(c.core);
    EXPECT_EQ(h->pd.iFisrtOpenCameraTriggerFlag, 1) << "a still phone after camera open";
}

TEST_F(LumoCore, TopContrastOfTheCentreWindow)
{
    lbench::Core c;
    // fv[1] = 25,600 x 16 x 4: with scale 1, gain 256 and 10 ms the figure is 64... over iResizeFocus.
    dev().stat_override[1] = 25600ull * 4;
    dev().preview_w = 1920;
    dev().preview_h = 1080;
    dev().crop_w = 1920;
    dev().crop_h = 1080;
    int32_t top = -1;
    EXPECT_EQ(lumo_af_get_top_contrast(c.core, 0, &top), 0);
    EXPECT_EQ(top, 64);
    EXPECT_EQ(c.h->mFocusRect.left, 880);
    EXPECT_EQ(c.h->mFocusRect.top, 460);
    EXPECT_EQ(c.h->mFocusRect.width, 160);
    EXPECT_EQ(c.h->pRectUsed, &c.h->mFocusRect);

    // Preview sizes: 4,096 accepted, 0 and 4,097 refused without writing the output.
    struct Case {
        uint32_t w;
        bool ok;
    } sizes[] = {{4096, true}, {4097, false}, {0, false}};
    for (const Case &k : sizes) {
        dev().preview_w = k.w;
        top = -7;
        lumo_af_get_top_contrast(c.core, 0, &top);
        EXPECT_EQ(top != -7, k.ok) << k.w;
        EXPECT_EQ(c.h->preview_width, static_cast<int32_t>(k.w)) << "the size read is kept, legal or not";
    }
    // A raw or crop size of 0 is refused after it was stored.
    dev().preview_w = 1920;
    dev().raw_w = 0;
    top = -7;
    lumo_af_get_top_contrast(c.core, 0, &top);
    EXPECT_EQ(top, -7);
    EXPECT_EQ(c.h->raw_width, 0);
    dev().raw_w = 4000;
    dev().crop_h = 0;
    lumo_af_get_top_contrast(c.core, 0, &top);
    EXPECT_EQ(top, -7);
    EXPECT_EQ(c.h->crop_height, 0);
    dev().crop_h = 1080;
    // A failed exposure read goes on with the value the read left.
    dev().exposure_ret = -1;
    dev().exposure_written_on_fail = true;
    EXPECT_EQ(lumo_af_get_top_contrast(c.core, 0, &top), 0);
    EXPECT_EQ(top, 64);
    EXPECT_TRUE(lbench::logged("af_get_actual_exposure failed!"));
    dev().exposure_written_on_fail = false;
    // With nothing left in it (0), or no gain: no normalisation, the figure is 0.
    EXPECT_EQ(lumo_af_get_top_contrast(c.core, 0, &top), 0);
    EXPECT_EQ(top, 0);
    dev().exposure_ret = 0;
    dev().gain = 0;
    EXPECT_EQ(lumo_af_get_top_contrast(c.core, 0, &top), 0);
    EXPECT_EQ(top, 0);
}

}  // namespace
