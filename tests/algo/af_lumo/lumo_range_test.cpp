// Lens range, posture offset and run resets of the single-camera core.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_face_trig.h"
#include "algo/af/lumo/lumo_motion.h"
#include "algo/af/lumo/lumo_trigger.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

class LumoRange : public ::testing::Test {
protected:
    void SetUp() override { lbench::reset(); }
    // A lens of focal length f calibrated for the two distances over the OTP span 200..600.
    static void lens(lbench::Core &c, float f, int32_t inf, int32_t mac)
    {
        c.h->vcm_info.fSensorElf = f;
        c.h->vcm_info.iInfinityDistanceMM = inf;
        c.h->vcm_info.iMacroDistanceMM = mac;
        c.h->otp.start = 200;
        c.h->otp.end = 600;
    }
};

TEST_F(LumoRange, IllegalOtpFallsBackTo144And768)
{
    struct Case {
        int32_t start, end;
        bool illegal;
    } cases[] = {{0, 600, true}, {1024, 1100, true}, {600, 600, true}, {700, 600, true}, {200, 1024, true},
                 {1, 1023, false}, {200, 600, false}};
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        dev().otp_start = k.start;
        dev().otp_end = k.end;
        ASSERT_EQ(LumoAFCalVcmRange(0, c.core), 0) << k.start << "/" << k.end;
        EXPECT_EQ(lbench::logged("illegal OTP data"), k.illegal);
        EXPECT_EQ(c.h->otp.start, k.illegal ? 144 : k.start);
        EXPECT_EQ(c.h->otp.end, k.illegal ? 768 : k.end);
    }
}

TEST_F(LumoRange, PositionOffsetAndSixteenCodeRounding)
{
    vcm_info_t v = lbench::tuning();
    v.iPosOffsetEnable = 1;
    v.iPosOffsetMode = 1;
    v.iPosOffsetGain = 40;
    v.iPosOffsetBase = 10;
    lbench::Core c(v);
    c.h->bPositionOffsetEnable = 1;
    c.h->iPositionOffsetMode = 1;
    c.h->otp.start = 200;
    c.h->otp.end = 600;
    ASSERT_EQ(AFCalcPositionCodeOffset(c.core), 0);
    EXPECT_EQ(c.h->vcm_info.offsetInit, 110);
    EXPECT_EQ(c.h->vcm_info.fullRange, 690);
    dev().otp_start = 200;
    dev().otp_end = 600;
    ASSERT_EQ(LumoAFCalVcmRange(0, c.core), 0);
    // 96..688 before the large-step rounding (steps of 32 from 96: 96 + 19 x 32 = 704).
    EXPECT_EQ(c.h->vcm_info.infiniteDistance, 96);
    EXPECT_EQ(c.h->vcm_info.offsetInit, 96);
    EXPECT_EQ((c.h->vcm_info.normalDistanceEnd - 96) % 32, 0);
    EXPECT_GE(c.h->vcm_info.normalDistanceEnd, 688);
    EXPECT_LT(c.h->vcm_info.normalDistanceEnd, 688 + 32);
}

TEST_F(LumoRange, CalibrationRefusesDistancesAtTheFocalLengthAndNonFiniteLenses)
{
    struct Case {
        float f;
        int32_t inf, mac;
    } cases[] = {{4.0f, 4, 100}, {4.0f, 5000, 4}, {4.0f, 5000, 3}, {std::numeric_limits<float>::quiet_NaN(), 5000, 100},
                 {std::numeric_limits<float>::infinity(), 5000, 100}, {0.0f, 5000, 100}};
    for (const Case &k : cases) {
        lbench::Core c;
        lens(c, k.f, k.inf, k.mac);
        EXPECT_EQ(AFCalCoeff(c.core), -1) << k.f << " " << k.inf << " " << k.mac;
    }
    lbench::Core c;
    c.h->otp.start = 200;
    c.h->otp.end = 600;
    ASSERT_EQ(AFCalCoeff(c.core), 0);
    // Codes grow towards the near end: 2 m < 35 cm < 20 cm, all inside the OTP span.
    EXPECT_GT(c.h->iCode2M, 200);
    EXPECT_LT(c.h->iCode2M, c.h->iCode35CM);
    EXPECT_LT(c.h->iCode35CM, c.h->iCode20CM);
    EXPECT_LT(c.h->iCode20CM, 600);
    EXPECT_EQ(c.h->iCode2MBase, c.h->iCode2M);
}

// Any finite pair of shifts with the infinity shift below the macro shift
// calibrates, whatever the focal length's sign or where the distances lie
// against it; the codes follow from the coefficients.
TEST_F(LumoRange, CalibrationTakesEveryFiniteOrderedPairOfShifts)
{
    struct Case {
        float f;
        int32_t inf, mac;
        float sInf, sMac;
    } cases[] = {{4.0f, 3, 100, -16.0f, 16.0f / 96.0f}, {-4.0f, 5000, 100, 16.0f / 5004.0f, 16.0f / 104.0f}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.f) + " " + std::to_string(k.inf) + " " + std::to_string(k.mac));
        lbench::Core c;
        lens(c, k.f, k.inf, k.mac);
        ASSERT_EQ(AFCalCoeff(c.core), 0);
        const float perShift = 400.0f / (k.sMac - k.sInf);
        EXPECT_FLOAT_EQ(c.h->fCodePerShift, perShift);
        EXPECT_FLOAT_EQ(c.h->fCodeOffset, 600.0f - k.sMac * perShift);
        const double f = k.f;
        const float s2m = static_cast<float>(f * f / (2000.0 - f));
        EXPECT_EQ(c.h->iCode2M, static_cast<int32_t>(c.h->fCodeOffset + c.h->fCodePerShift * s2m));
        EXPECT_EQ(c.h->iCode2MBase, c.h->iCode2M);
    }
}

// Zero lens steps and the words every division by which is guarded where it
// is made are taken as they come: the range rounding skips a zero large or
// coarse step, a zero video step leaves a rebuilt video end off the grid,
// the low-FV threshold's one division is guarded and the code adjustment
// leaves the code for a zero stride ratio.
TEST_F(LumoRange, ZeroTuningStepsAndGuardedWordsAreTaken)
{
    struct Case {
        void (*set)(vcm_info_t &);
        const char *word;
    } cases[] = {
        {[](vcm_info_t &v) { v.coarseStep = 0; }, "coarseStep"},
        {[](vcm_info_t &v) { v.normalStep = 0; }, "normalStep"},
        {[](vcm_info_t &v) { v.videoStep = 0; }, "videoStep"},
        {[](vcm_info_t &v) {
             v.videoStep = 0;
             v.videoDistanceEnd = 1023;
         },
         "videoStep, video end too large"},
        {[](vcm_info_t &v) { v.lowThFvHigh = v.lowThFvLow; }, "lowThFvHigh"},
        {[](vcm_info_t &v) { v.normalStrideRatio = 0; }, "normalStrideRatio"},
        {[](vcm_info_t &v) { v.videoStrideRatio = 0; }, "videoStrideRatio"},
    };
    for (const Case &k : cases) {
        lbench::reset();
        vcm_info_t v = lbench::tuning();
        k.set(v);
        lbench::Core c(v);
        EXPECT_EQ(c.core->af_smartAF_init(c.core), 0) << k.word;
        EXPECT_FALSE(lbench::logged("illegal tuning word")) << k.word;
        EXPECT_EQ(c.h->bInitFailFlag, 0) << k.word;
        EXPECT_LE(c.h->vcm_info.videoDistanceEnd, 1023) << k.word;
    }
}

TEST_F(LumoRange, VideoEndRebuiltFromTheTopWhenTooLarge)
{
    vcm_info_t v = lbench::tuning();
    v.videoDistanceEnd = 1023;
    v.videoStep = 40;
    lbench::Core c(v);
    ASSERT_EQ(LumoAFCalVcmRange(0, c.core), 0);
    EXPECT_TRUE(lbench::logged("videoDistanceEnd 0x3ff too large!"));
    const int32_t inf = c.h->vcm_info.infiniteDistance;
    EXPECT_LE(c.h->vcm_info.videoDistanceEnd, 1023);
    EXPECT_GT(c.h->vcm_info.videoDistanceEnd, inf);
}

// Only a zero step is kept off the divisions: a negative coarse or video
// step divides as it stands (the coarse step unsigned, the video step with
// the remainder's sign of the span).
TEST_F(LumoRange, NegativeStepsDivideAsTheyStand)
{
    {
        lbench::Core c;
        vcm_info_t &v = c.h->vcm_info;
        c.h->bPositionOffsetEnable = 0;
        c.h->otp.start = 200;
        c.h->otp.end = 600;
        v.coarseStep = -16;
        v.normalDistanceEnd = 777;
        AFAdjustVcmRangeModify(0, c.core);
        // (400 + 0xfffffff0 - 1) wraps to 383, and 383 / 0xfffffff0 is 0 steps.
        EXPECT_EQ(v.infiniteDistance, 200);
        EXPECT_EQ(v.normalDistanceEnd, 200);
    }
    vcm_info_t v = lbench::tuning();
    v.videoDistanceEnd = 1023;
    v.videoStep = -40;
    lbench::Core c(v);
    ASSERT_EQ(LumoAFCalVcmRange(0, c.core), 0);
    // 192 + 816 - 816 % -40 (16) = 992
    EXPECT_TRUE(lbench::logged("normalDistanceEnd = 0x250, videoDistanceEnd = 0x3e0"));
}

TEST_F(LumoRange, PostureOffset)
{
    struct Case {
        int32_t x, y, z;
        int32_t mode, rangeMode, option;
        int32_t offsetInit;
    } cases[] = {
        // Lying flat (no vector): base only, floored at one coarse step and rounded to 32.
        {0, 0, 0, 0, 0, 0, 200 - 32},
        // Camera facing up: z = n, mode 0 gives the full gain 40 + base 10 = 50 -> 32.
        {0, 0, 980, 0, 0, 0, 200 - 32},
        // Mode 1, facing up: 2 x 40 + 10 = 90 -> 64.
        {0, 0, 980, 1, 0, 0, 200 - 64},
        // Facing down with mode 0: -40 + 10 = -30, an unsigned floor to 32.
        {0, 0, -980, 0, 0, 0, 200 - 32},
        // Rounding off (bit 3): 90 exactly.
        {0, 0, 980, 1, 0, 8, 200 - 90},
        // Range mode 1: no floor, no rounding.
        {0, 0, -980, 0, 1, 0, 200 + 30},
        // Samples past 46,340 square in 64 bits.
        {0, 0, 100000, 1, 0, 8, 200 - 90},
    };
    for (const Case &k : cases) {
        lbench::Core c;
        c.h->otp.start = 200;
        c.h->vcm_info.iPosOffsetGain = 40;
        c.h->vcm_info.iPosOffsetBase = 10;
        c.h->iPositionOffsetMode = k.mode;
        c.h->vcm_info.iRangeMode = k.rangeMode;
        c.h->vcm_info.iRangeOption = k.option;
        c.h->iCode2M = 300;
        c.h->iCode20CM = 20;
        af_motion_samples_t g{};
        g.xyz[0][0] = k.x;
        g.xyz[0][1] = k.y;
        g.xyz[0][2] = k.z;
        std::memcpy(c.h->gsensor, &g, sizeof(g));
        ASSERT_EQ(LumoAFGetPoseOffset(&c.h->otp.start, c.core), 0);
        EXPECT_EQ(c.h->vcm_info.offsetInit, k.offsetInit) << k.z << " mode " << k.mode << " option " << k.option;
        int32_t gz = 0;
        std::memcpy(&gz, c.h->exifWork + 36, 4);
        EXPECT_EQ(gz, k.z);
        const int32_t offset = 200 - k.offsetInit;
        EXPECT_EQ(c.h->iCode2M, offset <= 300 ? 300 - offset : 0);
        EXPECT_EQ(c.h->iCode20CM, offset <= 20 ? 20 - offset : 0);
    }
}

TEST_F(LumoRange, FocusResultSetsTheFailureFlag)
{
    lbench::Core c;
    struct Case {
        int32_t status;
        int32_t before, after;
    } cases[] = {{1, 1, 0}, {2, 0, 1}, {3, 0, 1}, {0, 1, 1}, {0, 0, 0}, {4, 1, 1}, {-1, 0, 0}};
    for (const Case &k : cases) {
        c.h->bAFFocusFail = k.before;
        LumoAFSetFocusResult(0, k.status, c.core);
        EXPECT_EQ(c.h->bAFFocusFail, k.after) << k.status;
    }
    EXPECT_TRUE(lbench::logged("wrong focus status"));
}

TEST_F(LumoRange, RunResetsClearTheRunAndKeepTheDistanceCodes)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->iCode2M = 1;
    h->trip.step_cnt = 20;
    h->runBlockBig[1000] = 7;
    h->bAElockFlag = 1;
    h->curve[0].pt[3].contrast = 9;
    h->pos = 333;
    dev().ae_locks.clear();
    LumoAFRunInit(0, c.core);
    ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
    EXPECT_EQ(h->iCode2M, h->iCode2MBase);
    EXPECT_EQ(h->trip.step_cnt, 0);
    EXPECT_EQ(h->runBlockBig[1000], 0);
    EXPECT_EQ(h->curve[0].pt[3].contrast, 0);
    EXPECT_EQ(h->curr_pos.code, 333);
    EXPECT_EQ(h->iFocusStartCode, 333);
    EXPECT_EQ(h->af_ctrl->curr.code, 333u);
    EXPECT_EQ(h->eFocusMode, 6);
    EXPECT_EQ(h->continue_steps, 3);
    EXPECT_EQ(h->iDownJudgeMaxFv, 1000000);
    EXPECT_EQ(h->iVideoFocusResult, 1);
    EXPECT_EQ(h->zoneCand[0], -1);
    EXPECT_EQ(h->zoneCand[1], -1);
    EXPECT_EQ(h->bAElockFlag, 0);
    EXPECT_EQ(h->iAELockState, 3);
    ASSERT_EQ(dev().ae_locks.size(), 1u);
    // An illegal preview stops the reset.
    dev().preview_w = 5000;
    EXPECT_EQ(LumoAFRunCommonInit(c.core), -1);
    EXPECT_TRUE(lbench::logged("illegal preview width/height: 5000/1080"));
    // The operator of the run cannot be programmed: error stage.
    dev().preview_w = 1920;
    dev().algo_config_ret = -1;
    EXPECT_EQ(LumoAFRunCommonInit(c.core), -1);
    EXPECT_EQ(h->MStage, 5);
}

// The run reset stops at a failing step and leaves the words of the later
// steps: the point-light words are cleared after the preview-size read, the
// run type word is set after the operator of the run is programmed.
TEST_F(LumoRange, AFailedRunResetStepLeavesTheWordsOfTheLaterSteps)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->pLightNum = 7;
    h->point_light_Flag = 1;
    h->reliable_flag = 1;
    dev().preview_ret = -1;
    ASSERT_EQ(LumoAFRunCommonInit(c.core), -1);
    EXPECT_EQ(h->pLightNum, 7);
    EXPECT_EQ(h->point_light_Flag, 1);
    EXPECT_EQ(h->reliable_flag, 1);

    dev().preview_ret = 0;
    dev().algo_config_ret = -1;
    h->eRelType = 2;
    ASSERT_EQ(LumoAFRunCommonInit(c.core), -1);
    EXPECT_EQ(h->MStage, 5);
    EXPECT_EQ(h->eRelType, 2);
    EXPECT_EQ(h->pLightNum, 0) << "cleared before the operator";
}

// The run reset gives every word a run starts from its initial value,
// whatever the run before left in it (with and without phase detection).
TEST_F(LumoRange, RunResetGivesEachRunWordItsInitialValue)
{
    struct Word {
        const char *name;
        void (*dirty)(ST_AF_DATA_HANDLE *);
        int32_t (*get)(const ST_AF_DATA_HANDLE *);
        int32_t want, wantWithoutPd;
    };
    const Word words[] = {
        {"bBelowInfinity", [](ST_AF_DATA_HANDLE *h) { h->bBelowInfinity = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->bBelowInfinity; }, 0, 0},
        {"down_hill", [](ST_AF_DATA_HANDLE *h) { h->down_hill = 5; },
         [](const ST_AF_DATA_HANDLE *h) { return h->down_hill; }, 0, 0},
        {"continue_steps", [](ST_AF_DATA_HANDLE *h) { h->continue_steps = 0; },
         [](const ST_AF_DATA_HANDLE *h) { return h->continue_steps; }, 3, 3},
        {"ContinueTrySteps", [](ST_AF_DATA_HANDLE *h) { h->ContinueTrySteps = 0; },
         [](const ST_AF_DATA_HANDLE *h) { return h->ContinueTrySteps; }, 3, 3},
        {"iDownJudgeMaxFv", [](ST_AF_DATA_HANDLE *h) { h->iDownJudgeMaxFv = 7; },
         [](const ST_AF_DATA_HANDLE *h) { return h->iDownJudgeMaxFv; }, 1000000, 1000000},
        {"iVideoFocusResult", [](ST_AF_DATA_HANDLE *h) { h->iVideoFocusResult = 0; },
         [](const ST_AF_DATA_HANDLE *h) { return h->iVideoFocusResult; }, 1, 1},
        {"fvThValid", [](ST_AF_DATA_HANDLE *h) { h->fvThValid = 0; },
         [](const ST_AF_DATA_HANDLE *h) { return h->fvThValid; }, 1, 1},
        {"eRelType", [](ST_AF_DATA_HANDLE *h) { h->eRelType = 2; },
         [](const ST_AF_DATA_HANDLE *h) { return h->eRelType; }, 1, 1},
        {"needSetCode", [](ST_AF_DATA_HANDLE *h) { h->needSetCode = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->needSetCode; }, 0, 0},
        {"iPDStateEnable", [](ST_AF_DATA_HANDLE *h) { h->pd.iPDStateEnable = 5; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.iPDStateEnable; }, 1, 0},
        {"Window", [](ST_AF_DATA_HANDLE *h) { h->pd.Window = 3; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.Window; }, -1, 3},
        {"iConfidence", [](ST_AF_DATA_HANDLE *h) { h->pd.iConfidence = 1500; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.iConfidence; }, -1, 1500},
        {"iSingleFrameMode", [](ST_AF_DATA_HANDLE *h) { h->pd.iSingleFrameMode = 3; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.iSingleFrameMode; }, 2, 3},
        {"direction", [](ST_AF_DATA_HANDLE *h) { h->pd.direction = -1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.direction; }, 1, -1},
        {"bPDOncePerFocus", [](ST_AF_DATA_HANDLE *h) { h->pd.bPDOncePerFocus = 0; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.bPDOncePerFocus; }, 1, 0},
        {"bSet", [](ST_AF_DATA_HANDLE *h) { h->pd.bSet = 0; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.bSet; }, 1, 0},
        {"iSetParaSkipFrames", [](ST_AF_DATA_HANDLE *h) { h->pd.iSetParaSkipFrames = 2; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.iSetParaSkipFrames; }, 0, 0},
        {"bPDConfigRequest", [](ST_AF_DATA_HANDLE *h) { h->pd.bPDConfigRequest = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.bPDConfigRequest; }, 0, 0},
        {"iConfidenceEnableFlag", [](ST_AF_DATA_HANDLE *h) { h->pd.iConfidenceEnableFlag = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.iConfidenceEnableFlag; }, 0, 0},
        {"inFastAFProcess", [](ST_AF_DATA_HANDLE *h) { h->pd.inFastAFProcess = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->pd.inFastAFProcess; }, 0, 0},
        {"bSmoothAF", [](ST_AF_DATA_HANDLE *h) { h->bSmoothAF = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return int32_t{h->bSmoothAF}; }, 0, 0},
        {"bSmoothAFAllow", [](ST_AF_DATA_HANDLE *h) { h->bSmoothAFAllow = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return int32_t{h->bSmoothAFAllow}; }, 0, 0},
        {"ucSmoothStep", [](ST_AF_DATA_HANDLE *h) { h->ucSmoothStep = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return int32_t{h->ucSmoothStep}; }, 0, 0},
        {"lowlight", [](ST_AF_DATA_HANDLE *h) { h->lowLightPdWord = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->lowLightPdWord; }, 0, 0},
        {"iPDRefCode", [](ST_AF_DATA_HANDLE *h) { h->iPDRefCode = 400; },
         [](const ST_AF_DATA_HANDLE *h) { return h->iPDRefCode; }, 0, 0},
        {"iPDRefValue", [](ST_AF_DATA_HANDLE *h) { h->iPDRefValue = 1800; },
         [](const ST_AF_DATA_HANDLE *h) { return h->iPDRefValue; }, 0, 0},
        {"bFaceAppearToDisAppear", [](ST_AF_DATA_HANDLE *h) { h->face.bFaceAppearToDisAppear = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->face.bFaceAppearToDisAppear; }, 0, 0},
        {"bFaceAppearedStop", [](ST_AF_DATA_HANDLE *h) { h->face.bFaceAppearedStop = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->face.bFaceAppearedStop; }, 0, 0},
        {"bFlashOnFlag", [](ST_AF_DATA_HANDLE *h) { h->bFlashOnFlag = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->bFlashOnFlag; }, 0, 0},
        {"bCancelFlashMove", [](ST_AF_DATA_HANDLE *h) { h->bCancelFlashMove = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->bCancelFlashMove; }, 0, 0},
        {"bTriggerReturnToHold", [](ST_AF_DATA_HANDLE *h) { h->bTriggerReturnToHold = 1; },
         [](const ST_AF_DATA_HANDLE *h) { return h->bTriggerReturnToHold; }, 0, 0},
    };
    for (int pdaf = 0; pdaf < 2; pdaf++) {
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        h->pdaf_enable = pdaf;
        h->pd.iExtendMinCode = 96;
        h->pd.uPDCode = 500;
        for (const Word &w : words)
            w.dirty(h);
        LumoAFRunInit(0, c.core);
        ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
        for (const Word &w : words)
            EXPECT_EQ(w.get(h), pdaf ? w.want : w.wantWithoutPd) << w.name << (pdaf ? " with PD" : " without PD");
        EXPECT_EQ(h->pd.uPDCode, pdaf ? 96 : 500);
    }
}

// The face words a run answered end with it: after one face-loss refocus a
// later frame without a face is no trigger, and after one run stopped for an
// appearing face a new face waits for its stable frames like any other.
TEST_F(LumoRange, RunResetEndsTheFaceLossAndFaceAppearTriggers)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->vcm_info.iRangeMode = 1;
    h->vcm_info.faceCentreTol = 1.0f;
    h->face.bFaceAppearToDisAppear = 1;  // the face-loss refocus of the run
    h->face.bFaceAppearedStop = 1;       // the run was stopped for a face
    LumoAFRunInit(0, c.core);
    ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);

    h->bTriggerMoveToHold = 0;
    ASSERT_EQ(AFTriggerManager(0, 1, c.core), 0);
    EXPECT_EQ(h->bTriggerMoveToHold, 0) << "a frame without a face after the refocus";

    h->LastFocusAfType = 1;
    h->stRectOrig = h->mFocusRect = {800, 400, 300, 300};
    LumoAFCheckFaceTrigger(0, 1, c.core);
    EXPECT_EQ(h->face.FaceTrigger, 0) << "a new face on its first frame";
    EXPECT_EQ(h->face.FaceChange, 1);
}

// A touch run started while the camera-open watch was on: the run reset ends
// the watch, so a still phone after that run gives no camera-open trigger
// (which would start one more run).
TEST_F(LumoRange, RunResetEndsTheCameraOpenWatch)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    ASSERT_EQ(h->bFirstTrigger, 1);
    h->stMotionDet.slowMotionFlg = 0;
    h->iMoveFrmCnt = 0;
    LumoAFFirstMotionTrigger(c.core);
    ASSERT_EQ(h->stMotionDet.bFirstMotionWatch, 1) << "camera just opened, phone still";
    h->bFirstTrigger = 0;  // a touch
    LumoAFRunInit(0, c.core);
    ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
    EXPECT_EQ(h->stMotionDet.bFirstMotionWatch, 0);

    h->iMoveFrmCnt = 5;
    LumoAFFirstMotionTrigger(c.core);
    EXPECT_EQ(h->pd.iFisrtOpenCameraTriggerFlag, 0) << "no camera-open trigger after the touch run";
}

// The run reset ends the move it answered with its flash words: a flash
// decision alone in the next trigger period is cancelled once the flash is
// no longer needed, and a flash move of the period before the run is not
// cancelled again in the next one.
TEST_F(LumoRange, RunResetEndsTheMoveItAnsweredWithItsFlashWords)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->pd.iPDStateEnable = 0;
    h->bDarkScreenFlag = 0;
    h->face.bFaceAppear = h->face.bFaceDetect = h->face.bFaceMove = 0;
    // A flash is needed and the phone moves; the motion ends with a trigger,
    // and the run answers it.
    h->assistant_flash_mode = 2;
    h->stMotionDet.slowMotionFlg = 1;
    ASSERT_EQ(AFTriggerManager(0, 1, c.core), 0);
    ASSERT_EQ(h->bRealMoveFlag, 1);
    ASSERT_EQ(h->bFlashCancelTrigger, 1);
    h->stMotionDet.slowMotionFlg = 0;
    h->stMotionDet.triggerFlg = 1;
    ASSERT_EQ(AFTriggerManager(0, 1, c.core), 0);
    ASSERT_EQ(h->bTriggerMoveToHold, 1);
    h->stMotionDet.triggerFlg = 0;
    LumoAFRunInit(0, c.core);
    ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
    EXPECT_EQ(h->bTriggerMove, 0);

    // Next period: no flash and nothing moves: no flash move to cancel.
    h->assistant_flash_mode = 3;
    ASSERT_EQ(AFTriggerManager(0, 1, c.core), 0);
    EXPECT_EQ(h->bCancelFlashMove, 0);
    EXPECT_EQ(h->bTriggerReturnToHold, 0);
    // A flash decision alone, then the flash is no longer needed.
    h->assistant_flash_mode = 2;
    ASSERT_EQ(AFTriggerManager(0, 1, c.core), 0);
    ASSERT_EQ(h->bTriggerMove, 1);
    h->assistant_flash_mode = 3;
    ASSERT_EQ(AFTriggerManager(0, 1, c.core), 0);
    EXPECT_EQ(h->bCancelFlashMove, 1) << "no real move followed the flash decision";
    EXPECT_EQ(h->bTriggerReturnToHold, 1);
}

TEST_F(LumoRange, LargeStepAndRangeRounding)
{
    EXPECT_EQ(LumoAFGetLargeStep(32, 24), 48u);
    EXPECT_EQ(LumoAFGetLargeStep(0x10000000u, 32), 0u);  // 32-bit product wraps
    lbench::Core c;
    vcm_info_t &v = c.h->vcm_info;
    v.infiniteDistance = 100;
    v.normalDistanceEnd = 150;  // range 50, beyond stride offset 10: 40 -> 48 (large step 48)
    v.normalStep = 32;
    v.normalStrideRatio = 24;
    v.strideOffset = 10;
    v.videoDistanceEnd = 148;  // range 48 - 10 = 38 -> 48
    v.videoStep = 32;
    v.videoStrideRatio = 24;
    AFAdjustVcmRange(0, c.core);
    EXPECT_EQ(v.normalDistanceEnd, 100 + 48 + 10);
    EXPECT_EQ(v.videoDistanceEnd, 100 + 48 + 10);
}

}  // namespace
