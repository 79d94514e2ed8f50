// Phase detection in the single-camera core's runs on the bench: the module's
// PD block follows the bench lens (every window sees the phase of the bench's
// peak) and reaches the real PD glue through the device's PD slots.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../pd/pd_bench.h"
#include "algo/core/core_fakes.h"
#include "algo/af/lumo/lumo_coarse.h"
#include "algo/af/lumo/lumo_pd.h"
#include "algo/af/lumo/lumo_pd_trig.h"
#include "algo/af/lumo/lumo_result.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

// A PD module on the bench's device: slopes of 8192 (2 phase units, 1/16
// pixel each, per lens code), so the phase (-512..511) reaches 255 codes
// either side of the peak.
class PdModule {
public:
    PdModule()
    {
        lbench::reset();
        ZelAFDeviceImpl *t = lbench::table();
        saved_ = *t;
        t->pdaf_get_module_calib = b.dev.pdaf_get_module_calib;
        t->pdaf_get_analogue_gain = b.dev.pdaf_get_analogue_gain;
        t->pdaf_get_sensor_mode = b.dev.pdaf_get_sensor_mode;
        t->pdaf_get_cur_sensor_mode = b.dev.pdaf_get_cur_sensor_mode;
        t->pdaf_get_pd_data = b.dev.pdaf_get_pd_data;
        t->pdaf_set_area_para = b.dev.pdaf_set_area_para;
        b.set_slopes(8192);
        b.pd_header();
    }
    ~PdModule() { *lbench::table() = saved_; }
    PdModule(const PdModule &) = delete;
    PdModule &operator=(const PdModule &) = delete;

    // The block of the lens in force.
    void frame()
    {
        const int32_t phase = std::clamp(-(dev().peak - dev().code) * 2, -512, 511);
        for (uint32_t w = 0; w < PDAF_WINDOWS; w++)
            b.pd_record(w, level, phase);
    }

    PdBench b;
    int16_t level = 400;

private:
    ZelAFDeviceImpl saved_;
};

vcm_info_t pd_tuning()
{
    vcm_info_t v = lbench::tuning();
    v.iPDAFEnable = 1;
    // Daylight: the bench's exposure value stays below every low-light line.
    v.uiLowLightExpoTh = v.uiMidLowLightExpoTh = v.uiVeryLowLightExpoTh = v.uiDarkExpoTh = 1000000;
    return v;
}

// The PD area needs the preview size: it is configured on the camera's first
// frame and again after each prepare (a new stream may bring a new size).
// Without it every configuration and every PD read failed.
TEST(LumoPdRun, TheFirstFrameAndEachPrepareConfigureThePdArea)
{
    PdModule m;
    lbench::Core c(pd_tuning());
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(c.h->pd.iPDAFActive, 1) << "the bench module's calibration is accepted";
    m.frame();
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
    EXPECT_EQ(c.h->pd.stPDConfig.previewImageWidth, 1920u);
    EXPECT_EQ(c.h->pd.stPDConfig.previewImageHeight, 1080u);
    EXPECT_GE(m.b.area_calls, 1);
    EXPECT_FALSE(lbench::logged("af_configure_PD() error"));

    dev().preview_w = 1280;
    dev().preview_h = 720;
    const int calls = m.b.area_calls;
    ASSERT_EQ(lumo_prepare(c.core), 0);
    m.frame();
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
    EXPECT_EQ(c.h->pd.stPDConfig.previewImageWidth, 1280u);
    EXPECT_EQ(c.h->pd.stPDConfig.previewImageHeight, 720u);
    EXPECT_GT(m.b.area_calls, calls);
    EXPECT_FALSE(lbench::logged("af_configure_PD() error"));
}

// The camera-open trigger is spent by the run reset after the run it started,
// with PD on as without: the camera-open run reads no PD, so waiting for the
// PD run end kept PD out of every later run.
TEST(LumoPdRun, TheRunResetSpendsTheCameraOpenTrigger)
{
    for (const bool pd : {false, true}) {
        SCOPED_TRACE(pd ? "PD on" : "PD off");
        PdModule m;
        lbench::Core c(pd ? pd_tuning() : lbench::tuning());
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(c.h->pdaf_enable, pd ? 1 : 0);
        c.h->pd.iFisrtOpenCameraTriggerFlag = 1;
        ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
        EXPECT_EQ(c.h->pd.iFisrtOpenCameraTriggerFlag, 0);
        EXPECT_EQ(c.h->pd.iPDAFActive, pd ? 1 : 0);
    }
}

// The fast PD update closes the fast PD run it follows, and only that one:
// the frames of the next run report it going (2), unreset, with no EXIF sent.
TEST(LumoPdRun, OnlyTheFastRunIsClosedByTheFastPdUpdate)
{
    lbench::reset();
    lbench::Core k;
    ASSERT_EQ(k.core->af_smartAF_init(k.core), 0);
    k.h->pdaf_enable = 1;
    k.h->eFocusMode = 6;
    k.h->eFocusState = 3;
    af_trigger_fastAF(0, k.core);
    k.h->MStage = 4;
    LumoAFUpdateInfo(0, 1, k.core);
    ASSERT_EQ(k.h->eFocusState, 0) << "the fast run was closed";
    const size_t published = dev().exif_sent.size();
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        k.h->eFocusMode = 6;
        k.h->eFocusState = 3;
        k.h->stage = 4;
        k.h->MStage = 4;
        LumoAFUpdateInfo(0, 1, k.core);
        EXPECT_EQ(k.h->mResult, 2);
        EXPECT_EQ(k.h->eFocusState, 3) << "the run going is not reset";
        EXPECT_EQ(k.h->stage, 4);
        EXPECT_EQ(dev().exif_sent.size(), published) << "no EXIF sent for a run still going";
    }
}

// The run reset spends what the trigger decided for the run: the refocus
// decision (which keeps the PD trigger from being asked), the pending PD
// trigger (which restarted the PD focus on the frame after it ended) and the
// g-sensor watch's trigger (which blocked every later motion start).
TEST(LumoPdRun, TheRunResetSpendsTheRefocusDecisionAndTheMotionWatch)
{
    PdModule m;
    lbench::Core c(pd_tuning());
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    lumo_motion_det_t &motion = c.h->stMotionDet;
    motion.thresholds[0] = 1.5f;
    struct Word {
        const char *name;
        int32_t *word;
    } words[] = {
        {"bInFocusFlag", &c.h->pd.bInFocusFlag},
        {"bInPDIsStableCanTrigger", &c.h->pd.bInPDIsStableCanTrigger},
        {"slowMotionFlg", &motion.slowMotionFlg},
        {"bGsenUnstable", &motion.unstable},
        {"gsenStableCnt", &motion.gsenStableCnt},
    };
    for (const Word &w : words)
        *w.word = 1;
    ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
    for (const Word &w : words)
        EXPECT_EQ(*w.word, 0) << w.name;
    EXPECT_EQ(motion.thresholds[0], 1.5f) << "the thresholds stay";
}

// Run after run, each ended by stop focus: the pending PD trigger and where
// it came from are spent with the run, and the PD range the calibration gave
// at init stays in force. Left set, the next frame ran the stopped run's PD
// trigger; set back to 1023, PD targets passed the macro end.
TEST(LumoPdRun, StopFocusSpendsThePendingTriggerAndKeepsTheCalibratedRange)
{
    PdModule m;
    lbench::Core c(pd_tuning());
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    lumo_pd_state_t &pd = c.h->pd;
    const int32_t lo = pd.iExtendMinCode, hi = pd.iExtendMaxCode;
    ASSERT_EQ(hi, c.h->vcm_info.fullRange) << "the calibrated macro end";
    ASSERT_LT(hi, 1023);
    m.frame();
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0) << "the first frame configures the PD area";
    for (int run = 1; run <= 4; run++) {
        SCOPED_TRACE(run);
        // A scene trigger left pending by the stopped run.
        c.h->bPDAFSceneTriggerFlg = run % 2;
        c.h->bPDAFMotionTriggerFlg = 1 - run % 2;
        c.h->bPDAFSceneChangeFlg = 0;
        pd.iPDAFNeedBeTrigger = 1;
        LumoPDAFCheckIfNeedTrigger(0, CAF, c.core);
        ASSERT_EQ(pd.bInPDIsStableCanTrigger, 1);
        c.h->bPDAFSceneTriggerFlg = c.h->bPDAFMotionTriggerFlg = 0;
        ASSERT_EQ(c.core->af_stop_focus_process(c.core), 0);
        EXPECT_EQ(pd.bInPDIsStableCanTrigger, 0);
        EXPECT_EQ(pd.bPDTriggerByScene, 0);
        EXPECT_EQ(pd.bPDTriggerByMotion, 0);
        EXPECT_EQ(pd.iExtendMinCode, lo);
        EXPECT_EQ(pd.iExtendMaxCode, hi);
        // A car-scene jump toward a PD target past the macro end stops there.
        dev().peak = 1000;
        dev().code = c.h->pos = 400;
        c.h->af_ctrl->curr.code = 400;
        m.frame();
        dev().moves.clear();
        LumoAFInCarSceneCondition(0, CAF, c.core);
        ASSERT_FALSE(dev().moves.empty());
        EXPECT_LE(dev().moves.back(), hi);
    }
}

// The scene trigger's larger steps belong to the trigger that was pending:
// once it is spent (by a run's end or its stop), a motion trigger steps as a
// motion trigger, run after run.
TEST(LumoPdRun, EachSpentTriggerTakesItsOriginWithIt)
{
    PdModule m;
    lbench::Core c(pd_tuning());
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    lumo_pd_state_t &pd = c.h->pd;
    c.h->af_ctrl->curr.code = 300;
    for (int run = 1; run <= 3; run++) {
        SCOPED_TRACE(run);
        for (const bool scene : {true, false}) {
            c.h->bPDAFSceneTriggerFlg = scene ? 1 : 0;
            c.h->bPDAFMotionTriggerFlg = scene ? 0 : 1;
            pd.iPDAFNeedBeTrigger = 1;
            LumoPDAFCheckIfNeedTrigger(0, CAF, c.core);
            ASSERT_EQ(pd.bInPDIsStableCanTrigger, 1);
            EXPECT_EQ(pd.bPDTriggerByScene, scene ? 1 : 0);
            EXPECT_EQ(pd.bPDTriggerByMotion, scene ? 0 : 1);
            pdaf_limit_vcm_code(0, 450, c.core);
            EXPECT_EQ(pd.next_code, scene ? 364 : 332) << "150 codes away: 64 for a scene trigger, else 32";
            // Spent by the run end (scene) or by a stop (motion).
            if (scene)
                ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
            else
                ASSERT_EQ(c.core->af_stop_focus_process(c.core), 0);
            c.h->af_ctrl->curr.code = 300;
        }
    }
}

// The first pending PD trigger after a run reset waits ten frames for the
// scene when the phone has come to rest, run after run; a later pending
// trigger of the same period does not wait again.
TEST(LumoPdRun, EachRunResetArmsTheMoveToHoldWaitAgain)
{
    lbench::reset();
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->pdaf_enable = 1;
    // A scene trigger pending with PD in use and the phone still.
    auto pending = [&]() {
        h->pd.iPDStateEnable = 1;
        h->pd.iPDAFNeedBeTrigger = 1;
        h->stMotionDet.slowMotionFlg = h->stMotionDet.fastMotionFlg = 0;
        h->bPDAFMotionFlg = h->bPDAFMotionTriggerFlg = h->bPDAFSceneChangeFlg = 0;
        h->bPDAFSceneTriggerFlg = 1;
        h->bTriggerMoveToHold = 1;
        h->pd.iWaitSceneStableFrm = 0;
        LumoPDAFCheckIfNeedTrigger(0, CAF, c.core);
        return h->pd.iWaitSceneStableFrm;
    };
    for (int run = 1; run <= 3; run++) {
        SCOPED_TRACE(run);
        ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
        EXPECT_EQ(pending(), 10) << "the first pending trigger after the run reset";
        EXPECT_EQ(pending(), 0) << "a later one of the same period";
    }
}

// The wait the first pending PD trigger starts once the phone is held is the
// frame guard's: two frames for the scene, then, while AE has not settled,
// frame after frame until its count runs out; a settled AE ends it at once.
TEST(LumoPdRun, TheMoveToHoldWaitGoesOnUntilAeSettles)
{
    struct Case {
        int32_t aeCur;
        int held;
    } cases[] = {{150, 9}, {102, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.aeCur);
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        h->pdaf_enable = 1;
        ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
        // A scene trigger pending with PD in use and the phone still.
        h->pd.iPDStateEnable = 1;
        h->pd.iPDAFNeedBeTrigger = 1;
        h->bPDAFSceneTriggerFlg = 1;
        h->bTriggerMoveToHold = 1;
        LumoPDAFCheckIfNeedTrigger(0, CAF, c.core);
        ASSERT_EQ(h->pd.iWaitSceneStableFrm, 10);
        dev().ae_target = 100;
        dev().ae_cur = k.aeCur;
        dev().ae_stable = 0;
        int held = 0;
        while (AFWaitFramesInSetPara(c.core) != 0 && held < 20)
            held++;
        EXPECT_EQ(held, k.held);
        EXPECT_TRUE(lbench::logged("not need wait ae"));
        // The wait is over: the next pending trigger of the period starts none.
        LumoPDAFCheckIfNeedTrigger(0, CAF, c.core);
        EXPECT_EQ(AFWaitFramesInSetPara(c.core), 0);
    }
}

// In continuous video a still scene whose PD points away from the lens is
// corrected once; a further correction waits for the run reset, after which
// the next one is made again.
TEST(LumoPdRun, TheStableSceneCorrectionIsMadeOnceUntilTheRunReset)
{
    PdModule m;
    lbench::Core c(pd_tuning());
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    m.frame();
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0) << "the first frame configures the PD area";
    dev().peak = 400;
    // Frames with the lens at 300 and the scene still; the code the
    // correction walks to, or -1 when none was made.
    auto still_frames = [&](int n) {
        c.h->iVideoTargetCode = -1;
        for (int f = 0; f < n; f++) {
            dev().code = 300;
            c.h->af_ctrl->curr.code = 300;
            m.frame();
            c.h->videoMode = 4;
            c.h->eFocusState = 2;
            c.h->pd.ucContrastStable = 2;
            PDAFStableCheck(0, CAF, c.core);
        }
        return c.h->iVideoTargetCode;
    };
    for (int run = 1; run <= 2; run++) {
        SCOPED_TRACE(run);
        EXPECT_NEAR(still_frames(11), 400, 8) << "eleven frames pointing at the subject";
        EXPECT_EQ(still_frames(11), -1) << "no further correction before the reset";
        LumoAFRunInit(0, c.core);
        ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
    }
}

}  // namespace

namespace {

// A continuous-AF bench with the PD module: the camera-open run (which reads
// no PD) settles on the peak at 400, then the lens is put at `lens` and a
// trigger is held, as the trigger manager leaves it when a change has lasted
// (the bench's scene gives no histogram to detect one by itself).
class LumoPdCaf : public ::testing::Test {
protected:
    void start(int16_t level, int32_t lens)
    {
        c.reset();
        m.reset();
        m = std::make_unique<PdModule>();
        m->level = level;
        vcm_info_t v = pd_tuning();
        // Infinity at 192: the coarse grid (32) runs through 352.
        v.offsetInit = dev().otp_start = 192;
        // Continuous AF without a face: the camera system reports no focus
        // rectangle (in CAF a rectangle is a face, and a face run reads no PD).
        dev().focus = {0, 0, 0, 0};
        c = std::make_unique<lbench::Core>(v);
        ASSERT_EQ(c->core->af_smartAF_init(c->core), 0);
        ASSERT_EQ(lumo_prepare(c->core), 0);
        dev().peak = 400;
        dev().code = c->h->pos = c->h->curr_pos.code = 396;
        for (int f = 0; f < 20; f++)
            frame();
        ASSERT_EQ(c->h->stage, 0) << "the camera-open run is over";
        ASSERT_EQ(c->h->pd.iConfidenceEnableFlag, 0) << "the camera-open run reads no PD";
        dev().code = c->h->pos = c->h->curr_pos.code = lens;
        c->h->af_ctrl->curr.code = static_cast<uint32_t>(lens);
        c->h->bMoveFrmFlag = 1;
        c->h->bTriggerMoveToHold = 1;
        dev().moves.clear();
        core_fakes::lines().clear();
    }
    void frame()
    {
        m->frame();
        ASSERT_EQ(c->core->af_doAF(c->core, CAF), 0);
    }
    // Frames until the run started by the held trigger is over (stage back
    // to 0 after it left 0).
    int run()
    {
        bool started = false;
        for (int f = 1; f <= 60; f++) {
            frame();
            started = started || c->h->stage != 0 || c->h->pd.iConfidence > 0;
            if (started && c->h->stage == 0 && c->h->pd.iConfidence <= 0)
                return f;
        }
        return -1;
    }
    void TearDown() override
    {
        c.reset();
        m.reset();
    }
    std::unique_ptr<PdModule> m;
    std::unique_ptr<lbench::Core> c;
};

// Level 283 reads as a confidence of about 2000: with the lens 4 codes off
// the PD code the run is one move to it, and the next frame ends the run
// focused.
TEST_F(LumoPdCaf, HighConfidenceMovesOnceAndEndsFocusedTheNextFrame)
{
    start(283, 396);
    int f = 0;
    while (f < 10 && dev().moves.empty()) {
        frame();
        f++;
    }
    ASSERT_EQ(dev().moves, std::vector<int32_t>{400});
    EXPECT_EQ(c->h->pd.iConfidence, PD_CONF_HIGH);
    EXPECT_GT(c->h->pd.stPDWin[0].pd_value, 1800u);
    EXPECT_EQ(c->h->pd.iConfidenceEnableFlag, 1);
    EXPECT_FALSE(lbench::logged("af_trigger_fastAF"));
    frame();
    EXPECT_TRUE(lbench::logged("af_trigger_fastAF"));
    EXPECT_EQ(c->h->af_ctrl->curr.code, 400u);
    EXPECT_EQ(c->h->bAFFocusFail, 0) << "focus result 1";
    EXPECT_EQ(c->h->stage, 0);
    for (int k = 0; k < 5; k++)
        frame();
    EXPECT_EQ(dev().moves, std::vector<int32_t>{400}) << "no further move";
}

// After a fast PD focus, a second trigger with the lens at 250 and PD of
// middle confidence starts a run of its own that moves and searches: the
// fast PD update closed the fast run only.
TEST_F(LumoPdCaf, TheRunAfterAFastPdFocusSearches)
{
    start(283, 396);
    for (int f = 0; f < 12; f++)
        frame();
    ASSERT_TRUE(lbench::logged("af_trigger_fastAF"));
    ASSERT_EQ(dev().moves, std::vector<int32_t>{400});
    m->level = 212;
    dev().code = c->h->pos = c->h->curr_pos.code = 250;
    c->h->af_ctrl->curr.code = 250;
    c->h->bMoveFrmFlag = 1;
    c->h->bTriggerMoveToHold = 1;
    dev().moves.clear();
    for (int f = 0; f < 10 && dev().moves.empty(); f++)
        frame();
    ASSERT_FALSE(dev().moves.empty()) << "the second run moved the lens";
    EXPECT_EQ(dev().moves.front(), 352);
    EXPECT_GT(run(), 0);
    EXPECT_GT(dev().moves.size(), 2u) << "the second run searched";
}

// Level 212 reads as about 1500 (middle): from 250 the search starts 48
// short of the PD code, on the coarse grid, going up, and takes fewer steps
// than the same search by contrast alone (level 0: no confidence).
TEST_F(LumoPdCaf, MiddleConfidenceStartsShortOfThePdCodeAndSearchesLess)
{
    start(0, 250);
    const int contrastFrames = run();
    ASSERT_GT(contrastFrames, 0);
    const size_t contrastMoves = dev().moves.size();

    start(212, 250);
    for (int f = 0; f < 10 && dev().moves.empty(); f++)
        frame();
    ASSERT_FALSE(dev().moves.empty());
    EXPECT_EQ(dev().moves.front(), 352);
    EXPECT_EQ(c->h->pd.iConfidence, PD_CONF_MIDDLE);
    EXPECT_EQ(c->h->pd.direction, 1);
    EXPECT_EQ(c->h->pd.stPDWin[0].pd_code, 400);
    EXPECT_GT(run(), 0);
    EXPECT_LT(dev().moves.size(), contrastMoves);
    std::printf("moves: PD %zu, contrast %zu\n", dev().moves.size(), contrastMoves);
}

}  // namespace

namespace {

// Continuous AF in video mode 4 with the PD module, the board's scene and
// g-sensor tuning: the camera-open run focuses the subject at 400; then the
// phone turns (its g-sensor tilts over ten frames, one sample a frame) and
// comes to rest on a subject a little nearer or farther. The motion watch
// gives its trigger once the phone has been still long enough, and in video
// mode the PD focus of the trigger steps the lens to the PD target itself,
// with no contrast run.
class LumoPdVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = std::make_unique<PdModule>();
        m->level = 283;  // a confidence of about 2000
        vcm_info_t v = pd_tuning();
        v.offsetInit = dev().otp_start = 192;
        v.iSceneCompareStartFrame = 2;
        v.iSceneCompareEndFrame = 6;
        v.iSceneCompareStartFrameLowLight = 1;
        v.iSceneCompareEndFrameLowLight = 5;
        v.iStillSampleTh = 10;
        v.iContinuousSampleTh = 3;
        v.iSceneStableCntTh = 36;
        v.iGsenStillFrameTh = 5;
        v.gdiff_hold_th = 30;
        v.gdiff_mean_motion_th = 60;
        v.gdiff_compare_motion_th = 100;
        v.iGdiffTh = 200;
        v.iSceneAeSettleFrames = 10;
        v.iSceneContrastStableTh = 5;
        dev().video_mode = 4;
        dev().peak = 400;
        // No face: no focus rectangle in continuous AF.
        dev().focus = {0, 0, 0, 0};
        c = std::make_unique<lbench::Core>(v);
        ASSERT_EQ(c->core->af_smartAF_init(c->core), 0);
        ASSERT_EQ(lumo_prepare(c->core), 0);
        for (int f = 0; f < 80; f++)
            frame();
        ASSERT_EQ(c->h->stage, 0) << "the camera-open run is over";
        ASSERT_EQ(dev().code, 400) << "and the lens walked to its top";
    }
    void TearDown() override
    {
        c.reset();
        m.reset();
    }
    void frame()
    {
        m->frame();
        ASSERT_EQ(c->core->af_doAF(c->core, CAF), 0);
    }

    struct PdRun {
        bool started = false, ended = false, contrast = false;
        std::vector<int32_t> moves;  // lens moves from the end of the turn on
        int32_t fit = -1;            // the line fit's code
        int32_t end = -1;            // the lens when the PD focus ended
    };
    // The phone turns by `tilt` g-sensor units over ten frames, the subject at
    // `peak` comes into view as it stops; frames until the PD focus has ended
    // and 20 more.
    PdRun turn(int32_t tilt, int32_t peak)
    {
        PdRun r;
        const int32_t x0 = dev().gsensor[0];
        for (int f = 1; f <= 10; f++) {
            dev().gsensor[0] = x0 + tilt * f / 10;
            frame();
        }
        dev().peak = peak;
        dev().moves.clear();
        core_fakes::lines().clear();
        int after = -1;
        for (int f = 0; f < 120 && after < 20; f++) {
            frame();
            r.started = r.started || c->h->pd.bPDinProcess == 1;
            r.contrast = r.contrast || c->h->stage != 0;
            if (!r.ended && lbench::logged("PDAF End Code Pos")) {
                r.ended = true;
                r.end = dev().code;
            }
            after += r.ended ? 1 : 0;
        }
        r.moves = dev().moves;
        for (const std::string &l : core_fakes::lines()) {
            const size_t at = l.find("PDAF line fitting left:");
            if (at != std::string::npos)
                std::sscanf(l.c_str() + l.find("code:", at), "code: %d", &r.fit);
        }
        return r;
    }

    std::unique_ptr<PdModule> m;
    std::unique_ptr<lbench::Core> c;
};

// Two turns in one session: each gives one PD stepping run, in bounded
// steps past the target and back, which ends on the code of the line
// through the defocus at the two positions around the target (the bench's
// phase is linear in the lens code, so that is the subject's code) and holds
// the lens there. The second turn needs the motion watch started over by
// the first run's reset.
TEST_F(LumoPdVideo, EachStillPhoneAfterATurnStepsByPdAndEndsOnTheLineFit)
{
    for (const int32_t target : {437, 410}) {
        SCOPED_TRACE("subject at " + std::to_string(target));
        const int32_t from = dev().code;
        const PdRun r = turn(target == 437 ? 400 : -400, target);
        ASSERT_TRUE(r.started) << "a PD focus started";
        ASSERT_TRUE(r.ended) << "and ended";
        EXPECT_FALSE(r.contrast) << "no contrast run";
        EXPECT_TRUE(lbench::logged("go high confidence branch"));
        EXPECT_FALSE(lbench::logged("Trigger Hybrid AF"));
        ASSERT_GE(r.moves.size(), 3u);
        int32_t prev = from, up = 0, down = 0;
        for (size_t i = 0; i + 1 < r.moves.size(); i++) {  // the steps; the last move is the fit
            EXPECT_LE(std::abs(r.moves[i] - prev), 16) << "step " << i;
            up += r.moves[i] > prev ? 1 : 0;
            down += r.moves[i] < prev ? 1 : 0;
            prev = r.moves[i];
        }
        EXPECT_GT(up, 0);
        EXPECT_GT(down, 0) << "the steps passed the target and came back";
        EXPECT_NEAR(r.fit, target, 1);
        EXPECT_NEAR(r.end, r.fit, 1) << "the PD focus ends on the line fit";
        EXPECT_EQ(dev().code, r.end) << "and the lens holds there";
        EXPECT_EQ(c->h->pd.bPDinProcess, 0);
        EXPECT_EQ(c->h->pd.bInPDIsStableCanTrigger, 0);
        std::string steps;
        for (const int32_t code : r.moves)
            steps += " " + std::to_string(code);
        std::printf("PD run %d ->%s (line fit %d)\n", from, steps.c_str(), r.fit);
    }
}

}  // namespace

namespace {

// The run's PD reading: PreparePost reads the PD windows, and a flat coarse
// curve with no other usable curve ends on the code that reading gave (a
// confident PD well above the curve's top), not at infinity.
TEST(LumoPdRun, AFlatCoarseCurveEndsOnTheCodeThePreparePostPdReadGave)
{
    PdModule m;
    m.level = 400;
    dev().focus = {0, 0, 0, 0};  // no face
    lbench::Core c(pd_tuning());
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(c.h->pdaf_enable, 1);
    m.frame();
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);  // the first frame configures the PD area
    ST_AF_DATA_HANDLE *h = c.h;
    dev().peak = 400;
    dev().code = h->pos = h->curr_pos.code = 300;
    h->af_ctrl->curr.code = 300;
    h->pd.stPDConfig.currentVcmCode = 300;
    m.frame();
    h->stage = 1;
    h->trip.hold_cnt = 5;
    h->infinite_wait_frame_cnt = 0;
    h->iBinLength = 3;
    h->curr_pos.contrast = 1 << 20;  // no enlarged window
    for (int f = 0; f < 5 && h->stage == 1; f++) {
        m.frame();
        ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
    }
    ASSERT_NE(h->stage, 1);
    ASSERT_TRUE(lbench::logged("PreparePostGetPDData: vcmCode 400 "));
    // A seven-point flat curve from 200 whose top (296) is far below the PD code.
    h->trip = {};
    h->trip.start_pos = 200;
    h->trip.end_pos = 600;
    h->trip.step = 32;
    h->trip.dir = 1;
    h->trip.step_cnt = 7;
    h->trip.top = {503, 296};
    for (int i = 0; i < 7; i++) {
        const int32_t fv = 503 - (i > 3 ? i - 3 : 3 - i);
        h->curve[0].pt[i] = {fv, 200 + 32 * i, 0};
        h->curve[1].pt[i] = {fv, 200 + 32 * i, 0};
    }
    h->vcm_info.contrastTh = 1000;  // too low a top to count
    h->iCode2M = 1000;
    h->enlarge_flag = 0;
    h->point_light_Flag = 0;
    FocusProcessCoarseEnd(0, CAF, c.core);
    EXPECT_TRUE(lbench::logged("[smartAf]AFFocusProcess: use pd"));
    EXPECT_EQ(h->finalTop.code, 400);
}

// The coarse end's PD choice reads the run's reading: the flag PreparePost
// took with the code and confidence, not the flag of a later PD read of the
// same run (a smooth-AF frame reads the PD windows every step).
TEST(LumoPdRun, TheCoarseEndReadsTheFlagOfThePreparePostReadingNotOfALaterRead)
{
    for (const bool firstGood : {true, false}) {
        SCOPED_TRACE(firstGood ? "PreparePost reads a confident PD" : "PreparePost reads no usable PD");
        PdModule m;
        m.level = firstGood ? 400 : 0;
        dev().focus = {0, 0, 0, 0};  // no face
        lbench::Core c(pd_tuning());
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(lumo_prepare(c.core), 0);  // the stream start: the windows are programmed on its first frame
        m.frame();
        ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);  // the first frame configures the PD area
        ST_AF_DATA_HANDLE *h = c.h;
        dev().peak = 400;
        dev().code = h->pos = h->curr_pos.code = 300;
        h->af_ctrl->curr.code = 300;
        h->pd.stPDConfig.currentVcmCode = 300;
        m.frame();
        h->stage = 1;
        h->trip.hold_cnt = 5;
        h->infinite_wait_frame_cnt = 0;
        h->iBinLength = 3;
        h->curr_pos.contrast = 1 << 20;  // no enlarged window
        for (int f = 0; f < 5 && h->stage == 1; f++) {
            m.frame();
            ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
        }
        ASSERT_NE(h->stage, 1);
        ASSERT_TRUE(lbench::logged(firstGood ? "PreparePostGetPDData: vcmCode 400 confValue 2824 confFlag 1"
                                             : "PreparePostGetPDData: vcmCode 400 confValue 0 confFlag 0"));
        // A later frame of the run in smooth AF reads the PD windows again,
        // now with the other verdict.
        m.level = firstGood ? 0 : 400;
        m.frame();
        h->bSmoothAF = 1;
        h->stage = 5;  // a stage that does nothing: only the frame's own reads
        ASSERT_EQ(LumoCAFFocusProcess(0, CAF, c.core, 0), 0);
        ASSERT_EQ(h->pd.stPDOutput.confFlag, firstGood ? 0 : 1) << "the later read took place";
        // A flat coarse curve with no other usable curve, its top (296) far
        // below the PD code.
        h->trip = {};
        h->trip.start_pos = 200;
        h->trip.end_pos = 600;
        h->trip.step = 32;
        h->trip.dir = 1;
        h->trip.step_cnt = 7;
        h->trip.top = {503, 296};
        for (int i = 0; i < 7; i++) {
            const int32_t fv = 503 - (i > 3 ? i - 3 : 3 - i);
            h->curve[0].pt[i] = {fv, 200 + 32 * i, 0};
            h->curve[1].pt[i] = {fv, 200 + 32 * i, 0};
        }
        h->vcm_info.contrastTh = 1000;
        h->iCode2M = 1000;
        h->enlarge_flag = 0;
        h->point_light_Flag = 0;
        FocusProcessCoarseEnd(0, CAF, c.core);
        EXPECT_EQ(lbench::logged("[smartAf]AFFocusProcess: use pd"), firstGood);
        EXPECT_EQ(lbench::logged("[smartAf]AFFocusProcess: inifite"), !firstGood);
    }
}

}  // namespace
