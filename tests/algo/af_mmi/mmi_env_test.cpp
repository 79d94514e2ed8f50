// Scene-change detection (comparisons, samples, results, unrest counter),
// trigger transitions and the information update that ends a run.
#include <gtest/gtest.h>

#include <cstring>

#include "algo/af/lumo/lumo_ext.h"
#include "mmi_fake.h"

using namespace mmi;
using Ctx = mmi_fake::TestCtx;

namespace {
// Fields not given here stay 0, the frame rate and the deviations among them, so a test that feeds
// the collection step sets fps itself.
mmi_env_sample_t sample(uint64_t fv, int32_t lum, int32_t gx = 0, int32_t gy = 0, int32_t gz = 980)
{
    mmi_env_sample_t s{};
    s.fv = fv;
    s.aeLum = lum;
    s.gsensor[0] = gx;
    s.gsensor[1] = gy;
    s.gsensor[2] = gz;
    return s;
}
}  // namespace

// Each row changes one quantity of an otherwise equal pair, so a returned bit can come from that
// quantity alone. Neighbouring rows sit on both sides of a limit: x differing by 49 gives nothing,
// by 50 its bit. The focus value has two conditions, a difference of at least 24 and one that
// reaches half of either value; 0 against 23 fails the first, 1000 against 1024 the second.
TEST(MmiEnv, CalcDiffThresholds)
{
    const struct {
        mmi_env_sample_t a, b;
        uint32_t bits;
    } cases[] = {
        {sample(0, 100, 0), sample(0, 100, 49), 0},
        {sample(0, 100, 0), sample(0, 100, 50), MMI_ENV_BIT_GX},
        {sample(0, 100, 0, 0), sample(0, 100, 0, -60), MMI_ENV_BIT_GY},
        {sample(0, 100, 0, 0, 980), sample(0, 100, 0, 0, 1100), MMI_ENV_BIT_GZ},
        {sample(0, 100), sample(23, 100), 0},
        {sample(0, 100), sample(24, 100), MMI_ENV_BIT_FV},           // reaches half of one value (0)
        {sample(1000, 100), sample(1024, 100), 0},                   // below half of both
        {sample(1000, 100), sample(1600, 100), MMI_ENV_BIT_FV},      // 600 reaches half of 1000
        {sample(0, 100), sample(0, 134), MMI_ENV_BIT_LUM},           // 34 >= 100 / 3
        {sample(0, 100), sample(0, 132), 0},                         // 32 < 33
        {sample(0, 30), sample(0, 45), 0},                           // 15 is not above 15
        {sample(0, 30), sample(0, 46), MMI_ENV_BIT_LUM},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
        EXPECT_EQ(MMIAFCalcDiff(&cases[i].a, &cases[i].b), cases[i].bits) << i;
}

// The deviations are mean squares, compared with a fraction of the squared average. For the focus
// value the limit of 400 equals a deviation of 20, a fifth of the average, and only a larger one
// counts.
TEST(MmiEnv, ChangeBitsOfTheAverage)
{
    mmi_env_sample_t s = sample(100, 100);
    s.fvDev = 400;  // 100 x 100 / 25 = 400: not below
    EXPECT_EQ(MMIAFEnvChangeBits(&s), 0u);
    s.fvDev = 401;
    EXPECT_EQ(MMIAFEnvChangeBits(&s), MMI_ENV_BIT_FV);
    s.fvDev = 0;
    s.lumDev = 1001;  // 100 x 100 / 10 = 1000
    s.gDev[0] = 501;
    s.gDev[1] = 500;
    s.gDev[2] = 1301;
    EXPECT_EQ(MMIAFEnvChangeBits(&s), MMI_ENV_BIT_LUM | MMI_ENV_BIT_GX | MMI_ENV_BIT_GZ);
}

// Collection returns -1 while the baseline is built and 0 from the next frame on. The finished
// baseline also fills the history, so the first averages mix baseline values with new samples.
TEST(MmiEnv, CollectBuildsTheBaselineThenAverages)
{
    for (int32_t dual : {1, 0}) {
        Ctx k(dual);
        const int baseFrames = dual ? 5 : 6;
        for (int i = 1; i <= baseFrames; i++) {
            // With one camera the six frames carry 100 to 105. If the first one counted, the mean
            // would be 615 / 6 = 102 instead of 103.
            k.c.envCur = sample(1000, 100 + (dual ? i : i - 1));
            k.c.envCur.fps = 30;
            EXPECT_EQ(MMIAFCollectEnvData(&k.c), -1) << i;
        }
        EXPECT_EQ(k.c.envBase.aeLum, 103);  // mean of 101..105 (the single camera skips its first)
        EXPECT_EQ(k.c.envHist[4].aeLum, 103);
        // 15 fps: the average covers the last three samples.
        k.c.envCur = sample(1300, 160);
        k.c.envCur.fps = 15;
        EXPECT_EQ(MMIAFCollectEnvData(&k.c), 0);
        EXPECT_EQ(k.c.envAvg.aeLum, (103 + 103 + 160) / 3);
        EXPECT_EQ(k.c.envAvg.fv, (1000u + 1000u + 1300u) / 3);
        // Deviations are taken from the newest sample, not from the average. The two older samples
        // lie 160 - 103 = 57 away and the newest adds 0, so the mean square is 6498 / 3 = 2166.
        EXPECT_EQ(k.c.envAvg.lumDev, (57u * 57u * 2) / 3);
        EXPECT_EQ(k.c.envAvg.fvDev, (300u * 300u * 2) / 3);
        // 21 fps: five samples.
        k.c.envCur = sample(1000, 100);
        k.c.envCur.fps = 21;
        EXPECT_EQ(MMIAFCollectEnvData(&k.c), 0);
        EXPECT_EQ(k.c.envAvg.aeLum, (103 + 160 + 100 + 103 + 103) / 5);
    }
}

// The four older samples at 0 each add the wrapped square and the newest adds nothing. The mean is
// 2,420,130,816 / 5 = 484,026,163; full-width squares would give 3,920,000,000.
TEST(MmiEnv, SquaredFvDifferencesWrapBeforeTheSum)
{
    Ctx k;
    for (int i = 0; i < 5; i++) {
        k.c.envCur = sample(0, 100);
        k.c.envCur.fps = 30;
        MMIAFCollectEnvData(&k.c);
    }
    k.c.envCur = sample(70000, 100);  // 70000^2 = 4,900,000,000 -> 605,032,704 in 32 bits
    k.c.envCur.fps = 30;
    ASSERT_EQ(MMIAFCollectEnvData(&k.c), 0);
    EXPECT_EQ(k.c.envAvg.fvDev, (605032704ull * 4) / 5);
}

// Each unsteady call adds the whole milliseconds of a frame, 1000 / 30 = 33. Sixty calls give 1980
// and the next 2013, yet only the call after that reports the timeout, because the total is
// compared before the frame is added. Reporting also clears the counter.
TEST(MmiEnv, UnrestAddsFrameTimeAndGivesUpAfterTwoSeconds)
{
    Ctx k;
    *k.c.sh.fps = 30;
    k.c.envDiff = MMI_ENV_BIT_GX;
    k.c.envAvg = sample(1000, 100);
    k.c.envAvg.gDev[0] = 900;  // unsteady x
    for (int i = 1; i <= 60; i++)
        EXPECT_EQ(MMICalcEnvResult(&k.c), MMI_ENV_NONE) << i;
    EXPECT_EQ(mmi_unpeace_ms(1), 1980);
    EXPECT_EQ(MMICalcEnvResult(&k.c), MMI_ENV_NONE);
    EXPECT_EQ(mmi_unpeace_ms(1), 2013);
    EXPECT_EQ(MMICalcEnvResult(&k.c), MMI_ENV_UNPEACE);
    EXPECT_EQ(mmi_unpeace_ms(1), 0);
    // A frame rate of 0 adds nothing.
    *k.c.sh.fps = 0;
    EXPECT_EQ(MMICalcEnvResult(&k.c), MMI_ENV_NONE);
    EXPECT_EQ(mmi_unpeace_ms(1), 0);
    // Steady g-sensor: the counter returns to 0.
    mmi_set_unpeace_ms(1, 500);
    k.c.envAvg.gDev[0] = 0;
    // Light is far from steady here, 100000 against a limit of 100 x 100 / 10 = 1000. It holds the
    // result at MMI_ENV_NONE, but unrest in the light does not feed the counter.
    k.c.envAvg.lumDev = 100000;
    EXPECT_EQ(MMICalcEnvResult(&k.c), MMI_ENV_NONE);
    EXPECT_EQ(mmi_unpeace_ms(1), 0);
}

// The deviations are 0, so the average is steady and the pending difference can be decided from
// the current sample and the baseline. Equal samples settle it and clear the pending bits; light
// of 200 against 100 confirms it.
TEST(MmiEnv, SteadyDifferenceIsAChangeOrGoesAway)
{
    Ctx k;
    k.c.envDiff = MMI_ENV_BIT_LUM;
    k.c.envCount = 7;
    k.c.envAvg = sample(1000, 100);
    k.c.envBase = sample(1000, 100);
    k.c.envCur = sample(1000, 100);
    EXPECT_EQ(MMICalcEnvResult(&k.c), MMI_ENV_SETTLED);
    EXPECT_EQ(k.c.envDiff, 0u);
    k.c.envDiff = MMI_ENV_BIT_LUM;
    k.c.envCur = sample(1000, 200);
    EXPECT_EQ(MMICalcEnvResult(&k.c), MMI_ENV_CHANGED);
    k.c.envAvg.aeLum = 3;
    EXPECT_EQ(MMICalcEnvResult(&k.c), MMI_ENV_NONE);
}

// The first five or six frames only build the baseline, so the light jump is placed on the next
// one, the earliest that can be compared. Statistics and g-sensor do not change, which leaves
// light as the single bit.
TEST(MmiEnv, FirstComparisonOnTheSixthOrSeventhFrame)
{
    for (int32_t dual : {1, 0}) {
        Ctx k(dual);
        auto &d = mmi_fake::dev();
        // Set after the Ctx, whose constructor resets the device and would undo it.
        d.use_raw = true;
        *k.c.sh.fps = 30;
        *k.c.sh.aeLum = 100;
        const int first = dual ? 6 : 7;
        for (int i = 1; i < first; i++) {
            MMICalcEnvChange(0, CAF, &k.c);
            EXPECT_EQ(k.c.bEnvChanged, 0) << i;
        }
        *k.c.sh.aeLum = 1000;
        MMICalcEnvChange(0, CAF, &k.c);
        EXPECT_EQ(k.c.bEnvChanged, 1) << dual;
        EXPECT_EQ(k.c.envDiff, MMI_ENV_BIT_LUM);
        // Other AF types leave the sample alone but count.
        const int32_t count = k.c.envCount;
        *k.c.sh.aeLum = 5;
        MMICalcEnvChange(0, TAF, &k.c);
        EXPECT_EQ(k.c.envCur.aeLum, 1000);
        EXPECT_EQ(k.c.envCount, count + 1);
    }
}

// TestCtx clears the record, so both windows start without an area: a statistic of 5 becomes all
// ones and 0 stays 0. With a window of 10 x 8 the value is scaled to sixteen pixels, 800 x 16 / 80
// = 160.
TEST(MmiEnv, ZeroAreaWindowsGiveAllOnesWithoutDividing)
{
    Ctx k;
    auto &d = mmi_fake::dev();
    d.use_raw = true;
    d.raw_fv1 = 5;
    d.raw_fv2 = 0;
    *k.c.sh.iResize = 1.0f;
    ASSERT_EQ(MMIAFGetISPDATA(0, &k.c), 0);
    EXPECT_EQ(mmi_stat(&k.c, 1), ~0ull);
    EXPECT_EQ(mmi_stat(&k.c, 2), 0u);
    k.c.stFocusWin = af_rect_t{0, 0, 10, 8};
    d.raw_fv1 = 800;
    ASSERT_EQ(MMIAFGetISPDATA(0, &k.c), 0);
    EXPECT_EQ(mmi_stat(&k.c, 1), 800u * 16 / 80);
    d.stat_ret = -1;
    EXPECT_EQ(MMIAFGetISPDATA(0, &k.c), -1);
}

// The trigger path starts from a state prepared by hand with the unrest time already at its limit,
// so one call gives up. It moves the lens to 100, the offsetInit of the fake tuning, brings the
// stored code from 400 to the same value and zeroes the sample count, which starts a new baseline.
TEST(MmiEnv, UnrestTimeoutMovesTheLensToInfinity)
{
    for (int32_t dual : {1, 0}) {
        Ctx k(dual);
        mmi_fake::dev().use_raw = true;
        // The counters live outside the record and the Ctx constructor zeroes them, so this comes
        // after construction.
        mmi_set_unpeace_ms(dual, 2000);
        // A baseline already built, a difference found, the g-sensor unsteady.
        k.c.envCount = 10;
        k.c.envDiff = MMI_ENV_BIT_GX;
        for (auto &h : k.c.envHist) {
            h = sample(0, 100, 0);
            h.fps = 30;
        }
        k.c.envHist[4].gsensor[0] = 2000;
        *k.c.sh.fps = 30;
        *k.c.sh.aeLum = 100;
        k.c.sh.gsensor->xyz[0][0] = 2000;
        *k.c.sh.uiCurCodeBak[0] = 400;
        MMIAFCheckEnvTrigger(0, CAF, &k.c);
        ASSERT_EQ(mmi_fake::dev().moves.size(), 1u) << dual;
        EXPECT_EQ(mmi_fake::dev().moves[0].primary, 100);
        EXPECT_EQ(mmi_fake::dev().moves[0].secondary, dual ? 100 : 0);
        EXPECT_EQ(*k.c.sh.uiCurCodeBak[0], 100u);
        EXPECT_EQ(k.c.envCount, 0);
        EXPECT_EQ(mmi_fake::count_log("unpeace timeout, force go to infinite."), 1);
    }
}

// A light difference is pending, but history, live reading and baseline agree, so it settles. The
// sample count falls from 10 to 5 or 6, its value right after a baseline is complete; the next
// frame is then compared with the same baseline instead of building another.
TEST(MmiEnv, SettledDisturbanceKeepsTheBaseline)
{
    for (int32_t dual : {1, 0}) {
        Ctx k(dual);
        mmi_fake::dev().use_raw = true;
        k.c.envCount = 10;
        k.c.envDiff = MMI_ENV_BIT_LUM;
        k.c.envBase = sample(0, 100, 0, 0, 980);
        for (auto &h : k.c.envHist) {
            h = sample(0, 100, 0, 0, 980);
            h.fps = 30;
        }
        *k.c.sh.fps = 30;
        *k.c.sh.aeLum = 100;
        // The g-sensor of a fresh record reads 0; without this line z would be 980 away from the
        // baseline.
        k.c.sh.gsensor->xyz[0][2] = 980;
        MMIAFCheckEnvTrigger(0, CAF, &k.c);
        EXPECT_EQ(k.c.envCount, dual ? 5 : 6);
        EXPECT_EQ(k.c.bSceneChanged, 0);
        EXPECT_EQ(k.c.envBase.aeLum, 100);
    }
}

// The single-camera core's own common init restarts the samples: the next
// baseline is the mean of the next five samples alone, so an unchanged scene
// brings no change after it.
TEST(MmiEnv, SingleCameraCoreRestartBuildsAFreshBaseline)
{
    mmi_fake::reset();
    mmi_fake::Single s;
    mmi_fake::make_single(s, mmi_fake::tuning());
    afcore_context_mmi &c = *s.c;
    mmi_fake::dev().use_raw = true;
    *c.sh.fps = 30;
    *c.sh.aeLum = 100;
    c.sh.gsensor->xyz[0][2] = 980;
    // Six of the 15 frames build the baseline and the other nine are compared with it. The second
    // round repeats this after the restart that closes the first.
    for (int session = 0; session < 2; session++) {
        for (int i = 0; i < 15; i++)
            MMIAFCheckEnvTrigger(0, CAF, &c);
        EXPECT_EQ(c.envBase.aeLum, 100) << session;
        EXPECT_EQ(c.envBase.gsensor[2], 980) << session;
        EXPECT_EQ(c.envDiff, 0u) << session;
        EXPECT_EQ(c.bSceneChanged, 0) << session;
        lumo::LumoMMIOnCommonInit(&s.core);
        EXPECT_EQ(c.envCount, 0);
    }
}

// ---- triggers and the update -------------------------------------------------------------------------

TEST(MmiTrigger, FocusModeTransitions)
{
    Ctx k;
    *k.c.sh.eFocusState = FOCUS_STATE_STOPPED;
    MMIAFCheckCAFTrigger(0, TAF, &k.c);
    EXPECT_EQ(*k.c.sh.eFocusMode, FOCUS_MODE_SINGLE);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_SINGLE_RUNNING);
    EXPECT_EQ(k.c.bSetWindow, 1);
    k.c.bSetWindow = 0;
    MMIAFCheckCAFTrigger(0, TAF, &k.c);  // no change outside the stopped state
    EXPECT_EQ(k.c.bSetWindow, 0);
    *k.c.sh.eFocusState = FOCUS_STATE_STOPPED;
    MMIAFCheckCAFTrigger(0, CAF, &k.c);
    EXPECT_EQ(*k.c.sh.eFocusMode, FOCUS_MODE_CONTINUOUS);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_DETECTING);
    // The flag turns detecting into running. The start has to reach the second flow too, so that
    // flow is given a stage of 7 to show the return to 0.
    k.c.bTriggered = 1;
    *k.c.sh.focusStage[1] = 7;
    MMIAFCheckCAFTrigger(0, CAF, &k.c);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_RUNNING);
    EXPECT_EQ(*k.c.sh.focusStage[1], 0);
    EXPECT_EQ(k.c.bSetWindow, 1);
    // A stopped CAF call with the trigger already set runs at once.
    *k.c.sh.eFocusState = FOCUS_STATE_STOPPED;
    MMIAFCheckCAFTrigger(0, CAF, &k.c);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_RUNNING);
}

// A touch on a rectangle unlike the last one stops the current run, and the stopped state is what
// lets MMIAFCheckCAFTrigger start another. The last rectangle is still all zero in the first call
// and equal in the second, which leaves the run alone.
TEST(MmiTrigger, TouchAndOpenCamera)
{
    Ctx k;
    *k.c.sh.bOpenCamera = 1;
    *k.c.sh.eFocusState = FOCUS_STATE_RUNNING;
    k.c.stRectOrig = af_rect_t{10, 10, 50, 50};
    MMIAFCheckTAFTrigger(TAF, &k.c);
    EXPECT_EQ(*k.c.sh.bOpenCamera, 0);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_STOPPED);
    *k.c.sh.eFocusState = FOCUS_STATE_RUNNING;
    k.c.pLastRect = k.c.stRectOrig;
    MMIAFCheckTAFTrigger(TAF, &k.c);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_RUNNING);
    *k.c.sh.bOpenCamera = 1;
    k.c.bTriggered = 1;
    *k.c.sh.eFocusMode = FOCUS_MODE_SINGLE;
    MMIAFOpenCameraTrigger(&k.c);
    EXPECT_EQ(*k.c.sh.bOpenCamera, 0);
    EXPECT_EQ(*k.c.sh.eFocusMode, FOCUS_MODE_CONTINUOUS);
}

// lastAFType takes the type just passed, while LastFocusAfType stays at touch as long as the three
// rectangles agree. A height of 5 instead of 4 breaks that and lets the continuous type in.
TEST(MmiUpdate, BackupKeepsTafWhileTheRectangleStays)
{
    Ctx k;
    k.c.LastFocusAfType = TAF;
    *k.c.sh.mFocusRect = af_rect_t{1, 2, 3, 4};
    k.c.pLastRect = *k.c.sh.mFocusRect;
    k.c.stRectOrig = *k.c.sh.mFocusRect;
    MMIAFBakSomeInfo(CAF, &k.c);
    EXPECT_EQ(k.c.LastFocusAfType, TAF);
    EXPECT_EQ(k.c.lastAFType, CAF);
    k.c.sh.mFocusRect->height = 5;
    MMIAFBakSomeInfo(CAF, &k.c);
    EXPECT_EQ(k.c.LastFocusAfType, CAF);
}

// With two cameras one ended flow is not enough, and both results stay at running. Once both have
// ended, bFocusFinished decides each result separately: 0 gives focused and 1 gives fail.
TEST(MmiUpdate, RunEndsWhenEveryFlowEnded)
{
    Ctx k;
    *k.c.sh.eFocusMode = FOCUS_MODE_CONTINUOUS;
    *k.c.sh.eFocusState = FOCUS_STATE_RUNNING;
    *k.c.sh.bFocusEnded[0] = 1;
    EXPECT_EQ(MMIAFRunningUpdateInfo(0, CAF, &k.c), 0);
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_RUNNING);
    EXPECT_EQ(*k.c.sh.mResult[1], MMI_RESULT_RUNNING);
    *k.c.sh.bFocusEnded[1] = 1;
    *k.c.sh.bFocusFinished[1] = 1;
    EXPECT_EQ(MMIAFRunningUpdateInfo(0, CAF, &k.c), 0);
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_FOCUSED);
    EXPECT_EQ(*k.c.sh.mResult[1], MMI_RESULT_FAIL);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_STOPPED);  // restarted
    EXPECT_EQ(*k.c.sh.bFocusEnded[0], 0);
    // One camera: the current flow's end suffices.
    k.c.cameraNum = 1;
    *k.c.sh.bFocusEnded[0] = 1;
    *k.c.sh.bFocusEnded[1] = 0;
    *k.c.sh.bFocusFinished[0] = 0;
    EXPECT_EQ(MMIAFRunningUpdateInfo(0, TAF, &k.c), 0);
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_FOCUSED);
    EXPECT_EQ(*k.c.sh.bSaveTAFHist, 1);
}

// MMI_RESULT_IDLE stands while nothing is due, MMI_RESULT_NONE once a run is expected. A set
// bFocusFinished or a scene change leads to the second; the scene change also sets bTriggerPending
// and bNeedFocus, and the result outlasts bEnvChanged.
TEST(MmiUpdate, DetectingMovesBetweenIdleAndComing)
{
    Ctx k;
    EXPECT_EQ(MMIAFDetectingUpdateInfo(0, &k.c), 0);
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_IDLE);
    EXPECT_EQ(*k.c.sh.mResult[1], MMI_RESULT_IDLE);
    *k.c.sh.bFocusFinished[0] = 1;
    MMIAFDetectingUpdateInfo(0, &k.c);
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_NONE);
    *k.c.sh.bFocusFinished[0] = 0;
    k.c.bEnvChanged = 1;
    MMIAFDetectingUpdateInfo(0, &k.c);
    EXPECT_EQ(*k.c.sh.mResult[1], MMI_RESULT_NONE);
    EXPECT_EQ(k.c.bTriggerPending, 1);
    EXPECT_EQ(k.c.bNeedFocus, 1);
    k.c.bEnvChanged = 0;
    MMIAFDetectingUpdateInfo(0, &k.c);  // a run is coming: stays 7
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_NONE);
    k.c.bAEUnlocked = 1;
    MMIAFDetectingUpdateInfo(0, &k.c);
    EXPECT_EQ(*k.c.sh.mResult[0], MMI_RESULT_FOCUSED);
    EXPECT_EQ(k.c.bAEUnlocked, 0);
}

// Six frames build the single camera's baseline without complaint about the rate. The seventh is
// the first to be compared and logs the refusal, hence exactly one line.
TEST(MmiEnv, SingleCameraRefusesAFrameRateOfZero)
{
    Ctx k(0);
    mmi_fake::dev().use_raw = true;
    *k.c.sh.aeLum = 100;
    *k.c.sh.fps = 0;
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(MMICalcEnvChange(0, CAF, &k.c), MMI_ENV_NONE);
    EXPECT_EQ(mmi_fake::count_log("MMICalcEnvChange, not valid fps!"), 1);
    EXPECT_EQ(k.c.bEnvChanged, 0);
}
