// Decisions at the end of a coarse search: peak reliability, curve choice,
// multi-step lens move, assist light and AE lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "algo/af/oru/oru_curve.h"
#include "algo/af/oru/oru_decide.h"
#include "algo/af/oru/oru_init.h"
#include "oru5_world.h"

namespace {

class Decide : public ::testing::Test {
protected:
    void SetUp() override
    {
        oru5::reset();
        h->preview_width = 1920;
        h->preview_height = 1080;
        h->iFps = 30;
        h->iZoom = 100;
        h->eRelType = 1;
        ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);  // flow 0: 152..632, otp.start 200
        oru5::world().calls.clear();
    }
    // Normal curve of flow f from the codes 152 upwards in coarse steps.
    void curve(int f, std::initializer_list<int32_t> c, int kind = 0)
    {
        int i = 0;
        for (int32_t v : c) {
            h->stFocusBlock[f].curve[kind].pt[i] = {v, 152 + 32 * i, 0};
            i++;
        }
        h->trip[f].step_cnt = i;
        h->trip[f].step = 32;
    }
    oru5::Rig rig;
    ST_AF_DATA_HANDLE *h = rig.h;
};

TEST(Slope, ThresholdsBySizeBandAndLight)
{
    const struct {
        float ratio;
        int size, is_point, at_end, klass;
    } rows[] = {
        {1.2f, 8, 0, 0, 3},   {1.2f, 8, 1, 0, 0},   {1.27f, 8, 1, 0, 3}, {1.2f, 8, 0, 1, 2},
        {1.08f, 5, 0, 0, 3},  {1.07f, 5, 0, 0, 0},  {1.69f, 11, 0, 0, 0}, {1.7f, 11, 0, 0, 3},
        {2.0f, 11, 1, 0, 3},  {1.99f, 11, 1, 0, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(SlopeReliableCheck(nullptr, r.is_point, r.ratio, r.size, 8, r.at_end), r.klass)
            << r.ratio << " size " << r.size << " point " << r.is_point;
    EXPECT_EQ(SlopeReliableDoubleCheck(nullptr, 0, 1.0f, 1.08f, 8, 8), 4);
    EXPECT_EQ(SlopeReliableDoubleCheck(nullptr, 1, 1.0f, 1.08f, 8, 8), 0);
    EXPECT_EQ(SlopeReliableDoubleCheck(nullptr, 1, 1.27f, 1.0f, 8, 8), 3);
}

// Half the coarse steps over the range 152..632 (unsigned division), 3 for a
// stride-less trip or a coarse step of 0.
TEST_F(Decide, HalfStepCountOverTheFullRange)
{
    const struct {
        int32_t trip_step, coarse, half;
    } rows[] = {{32, 32, 8}, {0, 32, 3}, {32, 0, 3}, {32, -32, 0}, {32, 48, 5}};
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.trip_step << " " << r.coarse);
        rig.core.vcm[0].coarseStep = r.coarse;
        h->trip[0].step = r.trip_step;
        EXPECT_EQ(AFGetHalfStepCount(0, &h->trip[0], h), r.half);
    }
}

TEST_F(Decide, PeakReliabilityClasses)
{
    curve(0, {1000, 1500, 3000, 1500, 1000, 900, 800, 700, 600});
    EXPECT_EQ(FocusCheckCurveFlat(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 2, 0), 4);
    h->trip[0].af_analysis = 1;  // exposed
    EXPECT_EQ(FocusCheckCurveFlat(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 2, 0), 0);
    h->trip[0].af_analysis = 0;
    EXPECT_EQ(FocusCheckCurveFlat(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 2, 1), 0);  // light curve off
    curve(0, {1000, 3000});
    EXPECT_EQ(FocusCheckCurveFlat(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 1, 0), 0);
    curve(0, {1000, 2000, 3000});
    EXPECT_EQ(FocusCheckCurveFlat(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 2, 0), 2);
    // A top index past the recorded points but inside the curve is judged by
    // the same steps (right rule: 9000 against the left minimum 1000).
    h->stFocusBlock[0].curve[0].pt[5].contrast = 9000;
    EXPECT_EQ(FocusCheckCurveFlat(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 5, 0), 3);
    // The normal-light test likewise, with its ratio kept in slope.
    h->run.slope = 0.0f;
    EXPECT_EQ(ContrastCheckSlope(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 5), 1);
    EXPECT_NEAR(h->run.slope, 9000.0f / 1001.0f, 1e-3);
}

// The point-light start of a run marks the light curve usable
// (bLightArithmetic) and, in the mid exposure range, several lights
// (bLightRangeFlag); the decision reads those same words.
TEST_F(Decide, PointLightWordsOfTheRunStartReachTheDecision)
{
    af_focus_block_t &b = h->stFocusBlock[0];
    curve(0, {1000, 1500, 3000, 1500, 1000, 900, 800, 700, 600});
    EXPECT_EQ(FocusCheckCurveFlat(0, &b.curve[0], &h->trip[0], h, 2, 1), 0);
    b.bLightArithmetic = 1;
    EXPECT_EQ(FocusCheckCurveFlat(0, &b.curve[0], &h->trip[0], h, 2, 1), 3);

    for (int32_t several : {0, 1}) {
        SCOPED_TRACE(several);
        bench::lines().clear();
        b.point_light_Flag = 1;
        b.bLightArithmetic = 1;
        b.bLightRangeFlag = several;
        curve(0, {1000, 1500, 3000, 1500, 1000, 900, 800, 700, 600});
        // Light counts 700..3000: at most 11,966 and at least 2,795 lights.
        const int32_t lights[] = {1000, 1500, 3000, 1500, 1000, 900, 800, 700, 750};
        for (int i = 0; i < 9; i++)
            b.curve6.pt[i] = {lights[i], 152 + 32 * i, 0};
        b.uiCurCodeBak = 408;
        FocusCoarseChoosePointLight(0, h);
        EXPECT_EQ(several == 1, bench::logged("Multi point use Point Light"));
    }
}

TEST_F(Decide, ContrastSlopeThresholdFollowsTheFrameRate)
{
    curve(0, {19000, 19100, 19300, 19600, 20000, 19600, 19300, 19100, 19000});
    EXPECT_EQ(ContrastCheckSlope(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 4), 1);
    EXPECT_NEAR(h->run.slope, 20000.0f / 19001.0f, 1e-4);
    h->iFps = 20;
    EXPECT_EQ(ContrastCheckSlope(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 4), 0);
    curve(0, {10000, 10500, 11800, 10500, 10000, 9000, 8000, 8000, 8000});
    EXPECT_EQ(ContrastCheckSlope(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, 2), 1);
}

// Focus values are held at INT32_MAX: a curve flat at the top has a slope ratio of 1, not one
// whose minimum + 1 wrapped negative.
TEST_F(Decide, SlopeRatioOfACurveHeldAtTheTopOfTheWordIsOne)
{
    for (int top : {0, 4, 8}) {
        curve(0, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
        h->run.slope = 0.0f;
        EXPECT_EQ(ContrastCheckSlope(0, &h->stFocusBlock[0].curve[0], &h->trip[0], h, top), 0) << top;
        EXPECT_NEAR(h->run.slope, 1.0f, 1e-6) << top;
    }
}

TEST_F(Decide, MultipleMovesReachTheDestination)
{
    h->iFps = 15;
    h->stFocusBlock[0].uiCurCodeBak = 200;
    h->run.iDstCode[0] = 296;  // three coarse steps
    MultipleSetVcm(0, h);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 264);
    EXPECT_EQ(h->stFocusBlock[0].next_stage, 6);
    h->stFocusBlock[0].uiCurCodeBak = 264;
    MultipleSetVcm(0, h);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 296);
    EXPECT_EQ(h->stFocusBlock[0].next_stage, 7);
    EXPECT_EQ(h->stage[0], 7);
}

// A far destination takes the range-based step even past the destination:
// the stage goes on (6) and the lens comes back the next frame. A step that
// would leave the lens's codes stops at the range end.
TEST_F(Decide, LargeStepsAreRangeBasedAndHeldInsideTheLensCodes)
{
    struct Case {
        int32_t offsetInit, fullRange, cur, dst;
        std::vector<int32_t> codes;  // per frame until the destination
    } cases[] = {
        // range 1000, step 32 x (31 - 5) = 832 from 800 away: 932, then back
        {0, 1000, 100, 900, {932, 900}},
        {1000, 0, 900, 100, {68, 100}},
        // range 1023: 200 + 832 and 800 - 832 leave 0..1023
        {0, 1023, 200, 1000, {1023, 1000}},
        {0, 1023, 800, 20, {0, 20}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.cur) + " -> " + std::to_string(k.dst));
        rig.core.vcm[0].offsetInit = k.offsetInit;
        rig.core.vcm[0].fullRange = k.fullRange;
        h->stFocusBlock[0].uiCurCodeBak = static_cast<uint32_t>(k.cur);
        h->run.iDstCode[0] = k.dst;
        std::vector<int32_t> codes;
        for (int frame = 0; frame < 4 && (codes.empty() || codes.back() != k.dst); frame++) {
            MultipleSetVcm(0, h);
            codes.push_back(h->stFocusBlock[0].curr_pos.code);
            EXPECT_EQ(h->stFocusBlock[0].next_stage, codes.back() == k.dst ? 7 : 6);
            EXPECT_EQ(static_cast<int32_t>(h->stFocusBlock[0].uiCurCodeBak), codes.back());
        }
        EXPECT_EQ(codes, k.codes);
    }
}

// A range of five (doubled) coarse steps or less gives the far rule a step of
// 0 or below: the lens goes on by the rules of distance instead, each frame
// closer, until it arrives. Where the far rule's step is positive it still
// applies.
TEST_F(Decide, ShortRangeFarDestinationIsReachedStepByStep)
{
    struct Case {
        int32_t fps, offsetInit, fullRange, cur, dst;
        std::vector<int32_t> codes;  // per frame until the destination
    } cases[] = {
        // 15 fps, step 64, range 300: 64 x (4 - 5) would walk away
        {15, 152, 452, 152, 440, {216, 280, 344, 408, 440}},
        // 15 fps, range 350: 64 x (5 - 5) would hold the lens
        {15, 152, 502, 152, 480, {216, 280, 344, 408, 472, 480}},
        // 30 fps, step 32, range 160: 32 x (5 - 5)
        {30, 100, 260, 100, 250, {132, 164, 196, 228, 250}},
        // 30 fps, range 120, downwards: 32 x (3 - 5)
        {30, 100, 220, 220, 110, {188, 156, 124, 110}},
        // 30 fps, range 224: 32 x (7 - 5) = 64, the far rule's own step
        {30, 100, 324, 100, 310, {164, 196, 228, 260, 292, 310}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.fps) + " fps, " + std::to_string(k.cur) + " -> " + std::to_string(k.dst));
        h->iFps = k.fps;
        rig.core.vcm[0].offsetInit = k.offsetInit;
        rig.core.vcm[0].fullRange = k.fullRange;
        h->stFocusBlock[0].uiCurCodeBak = static_cast<uint32_t>(k.cur);
        h->run.iDstCode[0] = k.dst;
        std::vector<int32_t> codes;
        for (int frame = 0; frame < 8 && (codes.empty() || codes.back() != k.dst); frame++) {
            MultipleSetVcm(0, h);
            codes.push_back(h->stFocusBlock[0].curr_pos.code);
            EXPECT_EQ(h->stFocusBlock[0].next_stage, codes.back() == k.dst ? 7 : 6);
        }
        EXPECT_EQ(codes, k.codes);
    }
}

TEST(SqrtBisection, RootsAndEnds)
{
    EXPECT_EQ(SqrtByBisectionAF(0.0f), 0.0f);
    EXPECT_EQ(SqrtByBisectionAF(-4.0f), -4.0f);
    EXPECT_NEAR(SqrtByBisectionAF(4.0f), 2.0f, 1e-5);
    EXPECT_NEAR(SqrtByBisectionAF(2.0f), 1.41421f, 1e-5);
    EXPECT_NEAR(SqrtByBisectionAF(0.25f), 0.5f, 1e-5);  // below 1 the root is above x
    SqrtByBisectionAF(std::numeric_limits<float>::infinity());  // ends
    SqrtByBisectionAF(std::numeric_limits<float>::quiet_NaN());
}

TEST_F(Decide, AssistLightNeedByMode)
{
    h->flashDevWords[2] = 1000;
    const struct {
        int32_t flash, assist;
        uint32_t ev;
        int need;
    } rows[] = {{1, 0, 1000, 1}, {1, 0, 999, 0}, {2, 0, 0, 1}, {0, 0, 5000, 0}, {0, 1, 1000, 1},
                {0, 2, 0, 1},    {0, 3, 9999, 0}, {0, 5, 9999, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(Orucheck_focus_need_flash(h, r.flash, r.assist, r.ev), r.need) << r.flash << "/" << r.assist;
    EXPECT_TRUE(bench::logged("assistant_flash_mode=5 error"));
}

TEST_F(Decide, AssistLightOnUnlocksBothFlowsInADualRun)
{
    h->assistant_flash_mode = 2;
    h->dcamera_enable = 1;
    h->stAELock[0].bAElockFlag = h->stAELock[1].bAElockFlag = 1;
    check_assistant_flash_need(0, 1, h);
    EXPECT_FALSE(oru5::called("assist"));
    check_assistant_flash_need(0, 2, h);
    EXPECT_TRUE(oru5::called("assist 1 0"));
    EXPECT_TRUE(oru5::called("ae_lock 0 0"));
    EXPECT_TRUE(oru5::called("ae_lock 1 0"));
    EXPECT_EQ(h->run.iAssistantFlashOn, 1);
    EXPECT_EQ(h->exifWork.flagA & 0x80, 0x80);
    check_assistant_flash_need(0, 3, h);
    EXPECT_EQ(oru5::count_calls("assist 1"), 1);
    rig.core.ctrl[0].curr.code = 345;
    check_assistant_flash_close(h);
    EXPECT_TRUE(oru5::called("assist 0 345"));
    EXPECT_EQ(h->run.iAssistantFlashOn, 0);
}

TEST_F(Decide, TouchOrFaceLocksAeAfterAtMost15WaitingFrames)
{
    h->ae_cur_lum = 60;
    h->ae_target_lum = 48;
    h->ae_stable = 0;
    int waited = 0;
    while (FocusCheckNeedAeLock(0, 2, h) == 0)
        waited++;
    EXPECT_EQ(waited, 15);
    EXPECT_TRUE(oru5::called("ae_lock 0 1"));
    oru5::reset();
    h->stAELock[0] = oru_ae_lock_t{};
    h->ae_stable = 1;
    EXPECT_EQ(FocusCheckNeedAeLock(0, 2, h), 1);
    EXPECT_EQ(h->stAELock[0].bAElockFlag, 1);
    EXPECT_EQ(FocusCheckNeedAeLock(1, 1, h), 1);  // continuous: no lock
    EXPECT_EQ(h->stAELock[1].bAElockFlag, 0);
    h->face.bFaceDetect = 1;  // ... unless a face is detected
    EXPECT_EQ(FocusCheckNeedAeLock(1, 1, h), 1);
    EXPECT_EQ(h->stAELock[1].bAElockFlag, 1);
    h->face.bFaceDetect = 0;
    h->iAssistFlashFrameCnt[0] = 5;
    EXPECT_EQ(FocusAssistFlashReady(0, h), 1);
    h->iAssistFlashFrameCnt[0] = 4;
    EXPECT_EQ(FocusAssistFlashReady(0, h), 0);
}

TEST_F(Decide, CleanCurveEndsAtItsTop)
{
    curve(0, {1000, 1500, 3000, 6000, 3000, 1500, 1000, 900, 800});
    h->stFocusBlock[0].uiCurCodeBak = 408;
    h->stFocusBlock[0].iPrepareContrast = 4321;
    h->stFocusBlock[0].using_zone_index = 7;
    h->debugRecord[0].contrastTreatWord = 7;
    FocusProcessCoarseEnd(0, 1, &rig.table);
    // The zone choice goes to the focus block (EXIF) and the debug record,
    // not over the run's start contrast.
    EXPECT_EQ(h->stFocusBlock[0].iPrepareContrast, 4321);
    EXPECT_EQ(h->stFocusBlock[0].using_zone_index, h->run.using_zone_index[0]);
    EXPECT_EQ(h->debugRecord[0].contrastTreatWord, h->run.using_zone_index[0]);
    EXPECT_NE(h->stFocusBlock[0].using_zone_index, 7);
    // The five-point fit's vertex of the peak at 248, in its integer steps.
    EXPECT_EQ(h->run.iDstCode[0], 247);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 376);  // the first bounded move towards it
    EXPECT_EQ(h->exifWork.flagC & 7, 1);
    EXPECT_EQ(h->iLaserDmapAnalysed, 1);
    EXPECT_TRUE(oru5::called("point_curve 0 0"));
    EXPECT_TRUE(oru5::called("vcm 0"));
}

// The coarse end of a single-frame run moves the lens to its result at once:
// the move does not wait for the exposure window of the frame.
uint32_t g_sof_us;

TEST_F(Decide, ASingleFrameRunMovesToItsResultWithoutDelay)
{
    ZelAFDeviceImpl table = *h->afdevice;
    table.af_get_vsync_time = [](afdev_t *, uint32_t *us) {
        *us = g_sof_us;
        return 0;
    };
    table.af_get_stat3a_time = [](afdev_t *, uint32_t *us) {
        *us = g_sof_us + 20000;
        return 0;
    };
    h->afdevice = &table;
    bench::set_us(5000000);
    g_sof_us = 5000000 - 25000;  // the frame started 25 ms ago
    af_ctrl &c = rig.core.ctrl[0];
    c.single_frame_af = 1;
    c.start_expo_time = 5000;
    c.end_expo_time = 15000;
    c.delay_time = 12345;
    rig.core.vcm[0].lensMoveTimeMs = 10;
    curve(0, {1000, 1500, 3000, 6000, 3000, 1500, 1000, 900, 800});
    h->stFocusBlock[0].uiCurCodeBak = 408;
    FocusProcessCoarseEnd(0, 1, &rig.table);
    EXPECT_EQ(0u, c.delay_time);
    EXPECT_EQ(0u, c.before_time);
    EXPECT_TRUE(oru5::called("vcm 0"));
}

// The curve results and the analysis copy belong to the run: the next run
// starts without them.
TEST_F(Decide, TheNextRunStartsWithoutTheLastRunsCurveResults)
{
    curve(0, {1000, 1500, 3000, 6000, 3000, 1500, 1000, 900, 800});
    curve(1, {1000, 1500, 3000, 6000, 3000, 1500, 1000, 900, 800});
    h->stFocusBlock[0].uiCurCodeBak = 408;
    h->stFocusBlock[1].uiCurCodeBak = 408;
    FocusProcessCoarseEnd(0, 1, &rig.table);
    FocusProcessCoarseEnd(1, 1, &rig.table);
    ASSERT_NE(0, h->analysisCount);
    ASSERT_NE(0, h->stFocusBlock[0].curveResult[0].iTopCode);
    ASSERT_EQ(OruAFRunCommonInit(h), 0);
    const af_curve_result_t none = {};
    for (int f = 0; f < ORU_FLOWS; f++) {
        for (int k = 0; k < ORU_CURVE_RESULTS; k++) {
            const af_curve_result_t &r = h->stFocusBlock[f].curveResult[k];
            EXPECT_EQ(0, std::memcmp(&r, &none, sizeof r)) << "flow " << f << " curve " << k << ": " << r.iTopIndex
                                                           << "/" << r.iTopCode << "/" << r.bFlatTop;
        }
    }
    EXPECT_EQ(0, h->analysisCount);
    const af_curve_t empty = {};
    EXPECT_EQ(0, std::memcmp(&h->analysisCopy, &empty, sizeof empty));
}

TEST_F(Decide, FlatSceneEndsAtInfinityOrTheReliableLaser)
{
    curve(0, {1000, 1001, 1000, 1001, 1000, 1001, 1000, 1001, 1000});
    h->stFocusBlock[0].uiCurCodeBak = 408;
    h->stFocusBlock[0].using_zone_index = 7;  // the last run's choice
    h->debugRecord[0].contrastTreatWord = 7;
    FocusProcessCoarseEnd(0, 1, &rig.table);
    EXPECT_EQ(h->run.iDstCode[0], 200);  // the OTP infinity code, nothing learned yet
    // This run's zone choice reaches the focus block (EXIF) on the flat path
    // too; only the contrast result copies it into the debug record.
    EXPECT_EQ(h->stFocusBlock[0].using_zone_index, h->run.using_zone_index[0]);
    EXPECT_NE(h->stFocusBlock[0].using_zone_index, 7);
    EXPECT_EQ(h->debugRecord[0].contrastTreatWord, 7);
    EXPECT_EQ(h->exifWork.flagC & 0x3f, 6);  // the EXIF window type of flow 0
    // Flow 1's choice goes to bits 3-5 of the same byte; a set bit 7 stays.
    h->exifWork.flagC = 0x80;
    curve(1, {1000, 1001, 1000, 1001, 1000, 1001, 1000, 1001, 1000});
    h->stFocusBlock[1].uiCurCodeBak = 408;
    FocusProcessCoarseEnd(1, 1, &rig.table);
    EXPECT_EQ(h->exifWork.flagC, 0x80 | 0x30);

    h->exifWork.flagC = 0;
    h->iLaserDmapAnalysed = 1;
    h->enlarge_flag[0] = 1;
    h->iLaserReliable = 1;
    h->usLaserEntryCode[0] = 345;
    curve(0, {1000, 1001, 1000, 1001, 1000, 1001, 1000, 1001, 1000});
    // The enlarged windows (curves 3 and 4 of an enlarged run) measured
    // nothing usable (no contrast at any code): neither of them is reliable,
    // so the reliable laser decides.
    for (int k = 3; k <= 4; k++)
        curve(0, {2, 2, 2, 2, 2, 2, 2, 2, 2}, k);
    h->trip[0].step_cnt = 9;
    FocusProcessCoarseEnd(0, 1, &rig.table);
    EXPECT_EQ(h->run.iDstCode[0], 345);
    EXPECT_TRUE(bench::logged("using laser."));
}

// An enlarged run records its two enlarged windows step by step; the coarse
// end decides on those same curves. A flat normal window with a clear peak
// in the enlarged window ends at that peak, whatever the other curves hold.
TEST_F(Decide, EnlargedRunDecidesOnTheCurvesItRecorded)
{
    h->iLaserDmapAnalysed = 1;
    h->enlarge_flag[0] = 1;
    h->stFocusBlock[0].uiCurCodeBak = 408;
    const int32_t large[9] = {1000, 1500, 3000, 6000, 3000, 1500, 1000, 900, 800};
    for (int i = 0; i < 9; i++) {
        const int32_t code = 152 + 32 * i;
        h->stFocusBlock[0].curr_pos = {1000 + (i & 1), code};
        h->keptFv[0].enlargeFace = {large[i], code};
        h->keptFv[0].enlargeLarge = {2, code};
        AFSaveFocusTripInfo(0, h);
    }
    // A curve no step of this run wrote: a stale peak elsewhere.
    for (int i = 0; i < 9; i++)
        h->stFocusBlock[0].curve[2].pt[i] = {i == 7 ? 9000 : 100, 152 + 32 * i, 0};
    ASSERT_EQ(h->trip[0].step_cnt, 9);
    h->trip[0].step = 32;
    FocusProcessCoarseEnd(0, 1, &rig.table);
    EXPECT_TRUE(bench::logged("using enlarge window"));
    EXPECT_LE(std::abs(h->run.iDstCode[0] - 248), 8) << h->run.iDstCode[0];
}

// The large-curve check of an enlarged run weighs the normal curve's shape
// flags against the large curve's, each curve's own: analysing the large
// curve leaves the normal curve's flags as its analysis set them.
TEST_F(Decide, LargeCurveCheckWeighsEachCurvesOwnFlags)
{
    struct Pt {
        int32_t contrast, code;
    };
    struct Case {
        const char *what;
        std::vector<Pt> normal, large;
        int normal_top;
        const char *log;
    } cases[] = {
        // normal top less than 6 % above both neighbours (flat); large: a clear peak
        {"flat normal, peaked large",
         {{1000, 152}, {1200, 184}, {1400, 216}, {1450, 248}, {1480, 280}, {1450, 312}, {1400, 344}, {1200, 376},
          {1000, 408}},
         {{1000, 152}, {1500, 184}, {3000, 216}, {6000, 248}, {3000, 280}, {1500, 312}, {1000, 344}, {900, 376},
          {800, 408}},
         4, "normal curve flat, large curve not flat, so we need to check large."},
        // both tops below the start code 200; the normal one is pushed to the
        // start (200 measures nearly as much), the large one is kept
        {"both tops below the start, only the large one kept",
         {{1000, 152}, {2100, 184}, {2050, 200}, {1500, 248}, {1200, 280}, {1000, 312}, {900, 344}, {800, 376},
          {700, 408}},
         {{1000, 152}, {3000, 168}, {2000, 216}, {1500, 248}, {1200, 280}, {1000, 312}, {900, 344}, {800, 376},
          {700, 408}},
         1, "TopCode outside otp start, the normal curve credible, we need to check a large curve."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        oru5::reset();
        h->enlarge_flag[0] = 1;
        af_focus_block_t &b = h->stFocusBlock[0];
        std::memset(b.curveResult, 0, sizeof b.curveResult);
        for (size_t i = 0; i < k.normal.size(); i++) {
            b.curve[0].pt[i] = {k.normal[i].contrast, k.normal[i].code, 0};
            b.curve[3].pt[i] = {k.large[i].contrast, k.large[i].code, 0};
        }
        h->trip[0].step_cnt = static_cast<int32_t>(k.normal.size());
        h->trip[0].step = 32;
        b.savedInfo = h->trip[0];
        int tn = -1;
        AFAnalysisFV(b.curve[0].pt, &h->trip[0], &h->trip[0].top, 0, 0, &tn, h, 0);  // the normal analysis
        ASSERT_EQ(tn, k.normal_top);
        const af_curve_result_t normal = b.curveResult[0];

        EXPECT_EQ(FlatNeedCheckLargeCurve(0, 2, tn, h), 1);
        EXPECT_TRUE(bench::logged(k.log));
        EXPECT_EQ(0, std::memcmp(&b.curveResult[0], &normal, sizeof normal))
            << "normal top " << b.curveResult[0].iTopCode << " flat " << b.curveResult[0].bFlatTop;
    }
}

// A faint peak (top 1020 over 900 on both sides: below the 1.17 its height
// asks for, above 1.07) over a whole sweep: contrast alone does not trust it;
// a reliable laser close to it and nearer than 350 mm keeps it as focused,
// otherwise the run ends at infinity.
TEST_F(Decide, FaintPeakKeptOnlyWithANearReliableLaserBesideIt)
{
    struct Case {
        int reliable;
        int32_t mm, laser_from_top;
        bool kept;
    };
    const Case cases[] = {
        {1, 300, 0, true}, {1, 349, 40, true}, {1, 349, -47, true}, {1, 350, 0, false},
        {1, 300, 48, false}, {1, 300, -48, false}, {0, 300, 0, false},
    };
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(::testing::Message() << "laser " << c.reliable << ", " << c.mm << " mm, code top + "
                                          << c.laser_from_top);
        h->exifWork.flagC = 0;
        h->ae_expo_value = 1000;
        h->exposureTime = 10000;
        h->gain = 256;
        h->iLaserDmapAnalysed = 1;
        h->iLaserReliable = c.reliable;
        h->iLaserDis = c.mm;
        curve(0, {900, 910, 930, 960, 990, 1010, 1020, 1010, 990, 960, 930, 910, 900, 900, 900});
        const int32_t top = 152 + 6 * 32;
        h->usLaserEntryCode[0] = static_cast<uint16_t>(top + c.laser_from_top);
        h->stFocusBlock[0].uiCurCodeBak = 600;
        FocusProcessCoarseEnd(0, 1, &rig.table);
        if (c.kept) {
            EXPECT_LE(std::abs(h->run.iDstCode[0] - top), 8) << h->run.iDstCode[0];
            EXPECT_EQ(h->exifWork.flagC & 7, 1);
        } else {
            EXPECT_EQ(h->run.iDstCode[0], 200);
            EXPECT_EQ(h->exifWork.flagC & 7, 6);
        }
    }
}

// A face run records its face window and its large face window step by
// step; the coarse end judges the face on those two curves.
TEST_F(Decide, FaceRunDecidesOnTheFaceCurvesItRecorded)
{
    h->iLaserDmapAnalysed = 1;
    h->face.bFaceMoveToHold = 1;
    h->face.bFaceMoveToHold = 1;
    h->stFocusBlock[0].uiCurCodeBak = 408;
    const int32_t face[9] = {1000, 1500, 3000, 6000, 3000, 1500, 1000, 900, 800};
    for (int i = 0; i < 9; i++) {
        const int32_t code = 152 + 32 * i;
        h->stFocusBlock[0].curr_pos = {1000 + (i & 1), code};
        h->keptFv[0].main = {1000 + (i & 1), code};
        h->keptFv[0].face = {face[i], code};
        h->keptFv[0].largeFace = {face[i] / 2, code};
        AFSaveFocusTripInfo(0, h);
    }
    ASSERT_EQ(h->trip[0].step_cnt, 9);
    h->trip[0].step = 32;
    FocusProcessCoarseEnd(0, 1, &rig.table);
    EXPECT_TRUE(bench::logged("face_constrast"));
    EXPECT_FALSE(bench::logged("size is err"));
    EXPECT_LE(std::abs(h->run.iDstCode[0] - 248), 8) << h->run.iDstCode[0];
}

// The zone may serve a face only with the top above offsetInit plus the face
// start margin (tuning word 41).
TEST_F(Decide, FaceZoneNeedsTheTopAboveTheStartMargin)
{
    const int32_t offset = h->af_ctrl[0]->vcm_info->offsetInit;
    struct Case {
        int32_t margin, above;  // top = offsetInit + above
        int32_t zone;
    } cases[] = {{40, 40, -1}, {40, 41, 0}, {0, 1, 0}, {0, 0, -1}, {-20, -10, 0}};
    for (const Case &k : cases) {
        h->vcm_info.iPosOffsetGain = k.margin;
        h->run.using_zone_index[0] = 0;
        h->stFocusBlock[0].iPrepareContrast = 4321;
        h->stFocusBlock[0].next_stage = 0;
        h->stFocusBlock[0].point_light_Flag = 0;
        h->enlarge_flag[0] = 0;
        h->trip[0].top = {5000, offset + k.above};
        bench::lines().clear();
        FaceContrastTreat(0, 2, h, 1);
        EXPECT_TRUE(bench::logged_by("FaceContrastTreat", "ret = 1")) << k.margin << "/" << k.above;
        EXPECT_EQ(k.zone, h->stFocusBlock[0].using_zone_index) << k.margin << "/" << k.above;
        EXPECT_EQ(k.zone, h->debugRecord[0].contrastTreatWord) << k.margin << "/" << k.above;
        EXPECT_EQ(4321, h->stFocusBlock[0].iPrepareContrast);
    }
}

TEST_F(Decide, TwoPointLightCurveKeepsTheNormalTopWithoutMoving)
{
    h->stFocusBlock[0].point_light_Flag = 1;
    curve(0, {1000, 3000});
    h->stFocusBlock[0].curve6.pt[0] = {50, 152, 0};
    h->stFocusBlock[0].curve6.pt[1] = {60, 184, 0};
    FocusProcessCoarseEnd(0, 1, &rig.table);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 184);
    EXPECT_FALSE(oru5::called("vcm"));
    EXPECT_TRUE(bench::logged("If size is less 3 , top is contrast"));
}

}  // namespace

namespace {

// The light numbers divide the light scale by a contrast + 1: a contrast of
// -1 (a curve scaled below zero) must not divide by zero.
TEST_F(Decide, LightNumbersOfACurveDownToMinusOne)
{
    af_curve_t c = {};
    af_trip_t info = {};
    info.step_cnt = 3;
    const struct {
        int32_t contrast[3];
        int minNum, maxNum;
    } rows[] = {
        {{99, 199, 49}, 8388608 / 200, 8388608 / 50},
        {{-1, 3, 1}, 8388608 / 4, 8388608},
        {{-1, -1, -1}, 8388608, 8388608},
        {{-2, -3, -2}, 8388608 / -1, 8388608 / -2},
    };
    for (const auto &r : rows) {
        for (int i = 0; i < 3; i++)
            c.pt[i] = {r.contrast[i], 152 + 32 * i, 0};
        EXPECT_EQ(PointLightChooseMinLightNum(0, h, &c, &info), r.minNum) << r.contrast[0];
        EXPECT_EQ(PointLightChooseMaxLightNum(0, h, &c, &info), r.maxNum) << r.contrast[0];
    }
}

}  // namespace
