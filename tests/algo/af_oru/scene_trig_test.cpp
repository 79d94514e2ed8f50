// Scene-change detection, the deferred-trigger rules and the AE-stability
// test of the dual-camera core.
#include <gtest/gtest.h>

#include "algo/af/oru/oru_scene.h"
#include "algo/af/oru/oru_trigger.h"
#include "trig_fixture.h"

namespace {

// Histogram shapes for frame(), over 32 bins. RAMP climbs from 100 to 410, REVERSED holds the same
// values in mirrored order, and BUMPY keeps the slope but lifts the odd bins. FLAT has no variance
// at all, and BRIGHT_RAMP reaches 320,000,000 in its last bin.
enum Shape { RAMP, BUMPY, REVERSED, FLAT, BRIGHT_RAMP };

class SceneTrigger : public ::testing::Test {
protected:
    // Besides the call gtest makes, the table tests call this by hand to restart the detector
    // between rows. The core object stays the same then, so a field a row changes must be set
    // here, by the row itself or by the parameter init.
    void SetUp() override
    {
        bench::reset();
        h()->iFps = 30;
        h()->iMoveFrmCnt = 5;
        SceneTriggerParamInit(h());
    }
    ST_AF_DATA_HANDLE *h() { return core.h(); }
    oru_scene_det_t &sd() { return h()->stSceneDet; }
    // Feeds one frame: fills the current statistics, advances the frame counter, then runs the
    // check and returns its result. The counter moves first, so each check sees a new frame
    // number.
    int frame(int64_t contrast, Shape shape, int32_t lum = 60)
    {
        ST_SCENE_DET_DATA &c = sd().curr_data;
        c.contrast = contrast;
        c.lum = lum;
        for (int i = 0; i < 32; i++) {
            switch (shape) {
            case RAMP: c.g_hist[i] = 100 + 10 * i; break;
            // Bin 1 becomes 410 while bin 2 stays at 120, so the overall slope survives but the
            // correlation with RAMP drops.
            case BUMPY: c.g_hist[i] = 100 + 10 * i + (i % 2 ? 300 : 0); break;
            case REVERSED: c.g_hist[i] = 100 + 10 * (31 - i); break;
            case FLAT: c.g_hist[i] = 50; break;
            case BRIGHT_RAMP: c.g_hist[i] = 10000000u + 10000000u * (uint32_t)i; break;
            }
        }
        h()->giNumFlagDoAF++;
        return OruAFCheckSceneTrigger(0, 1, h());
    }
    // Frames of one scene until the reference is built (frames 1..6).
    void settle()
    {
        // A fatal assertion in a helper leaves only the helper; the calling test goes on.
        for (int i = 0; i < 6; i++)
            ASSERT_EQ(0, frame(1000, RAMP));
    }
    trig::Core core;
};

TEST_F(SceneTrigger, ConstantSceneIsStable)
{
    EXPECT_EQ(0, frame(1000, RAMP));
    EXPECT_EQ(1, sd().focus_stat_frames);
    EXPECT_EQ(0, sd().compare_data.contrast) << "nothing before the start frame";
    EXPECT_EQ(0, sd().bPreAElockFlag);
    // The mean is already 1000 after this second frame. An average over history slots that were
    // still empty would come out lower.
    EXPECT_EQ(0, frame(1000, RAMP));
    EXPECT_EQ(1000, sd().mean_data.contrast) << "history filled with the reference";
    EXPECT_EQ(sd().curr_data.g_hist[7], sd().mean_data.g_hist[7]);
    for (int i = 0; i < 5; i++)
        frame(1000, RAMP);
    EXPECT_EQ(0, sd().currToCurrDiffAvg.contrast);
    // Coefficients are scaled by 1000, so a full correlation reads as about 1000; the margin of 40
    // leaves room for rounding.
    EXPECT_NEAR(1000, sd().currToCompXCoef, 40);
    EXPECT_NEAR(1000, sd().meanToCompXCoef, 40);
    EXPECT_NEAR(1000, sd().currToRefXCoef, 40);
    EXPECT_EQ(0, h()->bSceneChanging);
    EXPECT_EQ(0, h()->bSceneTrigger);
    EXPECT_EQ(1, sd().bCurrToCurrStableFlg);
}

// The reset leaves the history as it is: when the low-light history of 3
// records grows to 5 within the new period, the two records it takes in are
// the last frames of the period before.
TEST_F(SceneTrigger, AResetKeepsTheHistory)
{
    for (int i = 0; i < 6; i++)
        frame(5600, RAMP);
    ASSERT_EQ(5600, sd().hist_buffer[4].contrast);
    SceneTriggerParamInit(h());
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(5600, sd().hist_buffer[k].contrast) << k;
    // Low light shortens the history to 3 records; clearing the flag below lets it grow back to 5
    // and take in older slots.
    h()->bLowLightFlag = 1;
    for (int i = 0; i < 3; i++)
        frame(600, RAMP);
    h()->bLowLightFlag = 0;
    frame(600, RAMP);
    EXPECT_EQ(5, sd().iBufferLen);
    // (3 x 600 + 2 x 5600) / 5 = 2600. Had the reset zeroed the buffer, the two older slots would
    // pull the mean down to 360.
    EXPECT_EQ(2600, sd().mean_data.contrast) << "three records of 600 and two of 5600";
}

// Counts of a very bright frame: the correlation terms' products leave 64
// bits, the coefficients of a constant scene are still about 1000.
TEST_F(SceneTrigger, ConstantBrightSceneCorrelatesFully)
{
    // The bins add up to 5.28e9, and the square of that sum, about 2.8e19, is already beyond an
    // unsigned 64-bit integer.
    for (int i = 0; i < 7; i++)
        frame(1000, BRIGHT_RAMP);
    EXPECT_NEAR(1000, sd().currToCompXCoef, 40);
    EXPECT_NEAR(1000, sd().meanToCompXCoef, 40);
    EXPECT_NEAR(1000, sd().currToRefXCoef, 40);
    EXPECT_EQ(0, h()->bSceneChanging);
}

TEST_F(SceneTrigger, FrameWithoutStatisticsChangesNothing)
{
    frame(1000, RAMP);
    // The check is called directly here because frame() would fill the statistics again. This is
    // the second frame, the one that normally fills the history.
    sd().curr_data = {};
    h()->giNumFlagDoAF++;
    EXPECT_EQ(-1, OruAFCheckSceneTrigger(0, 1, h()));
    EXPECT_TRUE(bench::logged("SceneDet NO input!"));
    // The empty frame still advances this counter; it is the reference and the mean that stay
    // untouched.
    EXPECT_EQ(2, sd().focus_stat_frames);
    EXPECT_EQ(0, sd().compare_data.contrast);
    EXPECT_EQ(0, sd().mean_data.contrast);
}

// A contrast change alone or a slight histogram change alone is tolerated, but both together count
// as a change. A reversed histogram is enough by itself, even at equal contrast.
TEST_F(SceneTrigger, ContrastAndHistogramTests)
{
    struct Case {
        const char *what;
        int64_t contrast;
        Shape shape;
        int32_t changing;
    } cases[] = {
        {"same scene", 1000, RAMP, 0},
        {"contrast tripled, same histogram shape", 3000, RAMP, 0},
        {"histogram slightly different, same contrast", 1000, BUMPY, 0},
        {"contrast tripled, histogram slightly different", 3000, BUMPY, 1},
        {"histogram reversed", 1000, REVERSED, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        settle();
        // Must follow SetUp(), which puts the value back to 5.
        h()->iMoveFrmCnt = 0;  // no trigger: only the changing flag
        int32_t seen = 0;
        for (int i = 0; i < 8; i++) {
            frame(c.contrast, c.shape);
            // Collected over all eight frames, so a change that begins and ends within the loop is
            // still noticed.
            seen |= h()->bSceneChanging;
        }
        EXPECT_EQ(c.changing, seen) << c.what << " meanToCompXCoef " << sd().meanToCompXCoef;
        EXPECT_EQ(0, h()->bSceneTrigger) << c.what;
    }
}

TEST_F(SceneTrigger, ChangedSceneTriggersOnceWhenSettled)
{
    settle();
    int triggers = 0, firstTrigger = 0, changingFrames = 0;
    // The loop runs on well past the expected trigger, so a second one for the same, now unchanged
    // scene would be counted.
    for (int i = 1; i <= 30; i++) {
        frame(1000, REVERSED);
        changingFrames += h()->bSceneChanging;
        if (h()->bSceneTrigger) {
            triggers++;
            if (firstTrigger == 0)
                firstTrigger = i;
            EXPECT_EQ(0, h()->bSceneChanging) << "the trigger ends the change";
            OruAFTriggerParamInit(h());  // the run it starts resets the detector
        }
    }
    EXPECT_EQ(1, triggers);
    EXPECT_GT(changingFrames, 0);
    EXPECT_LT(firstTrigger, 20);
}

// Frame numbers include the six RAMP frames, so 38 is the 32nd frame of the new scene. Equal
// limits pin the exact frame, and a case that never fires leaves 0 and fails the lower limit.
TEST_F(SceneTrigger, ContinuousVideoWithoutLaserWaitsForALongStableRun)
{
    struct Case {
        int32_t videoMode, laser;
        int minFrame, maxFrame;
    } cases[] = {{4, 0, 38, 38}, {4, 1, 1, 20}, {0, 0, 1, 20}};
    for (const Case &c : cases) {
        SetUp();
        h()->videoMode = c.videoMode;
        h()->laser_enable = c.laser;
        int f = 0, fired = 0;
        for (; f < 6; f++)
            frame(1000, RAMP);
        while (fired == 0 && f < 60) {
            f++;
            frame(1000, REVERSED);
            if (h()->bSceneTrigger)
                fired = f;
        }
        EXPECT_GE(fired, c.minFrame) << "video " << c.videoMode << " laser " << c.laser;
        EXPECT_LE(fired, c.maxFrame) << "video " << c.videoMode << " laser " << c.laser;
    }
}

// With no variance a correlation is undefined; the coefficients are expected to be 0, not 1000,
// although the scene is constant. Zero contrast with luminance and histogram present is still
// valid input, so the check returns 0 and not -1.
TEST_F(SceneTrigger, FlatHistogramsAndZeroContrastDoNotFault)
{
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(0, frame(0, FLAT, 40));
    EXPECT_EQ(0, sd().currToCompXCoef);
    EXPECT_EQ(0, sd().meanToCompXCoef);
    EXPECT_EQ(0, sd().currToRefXCoef);
    EXPECT_EQ(0, sd().currToCurrDiffAvg.contrast);
}

TEST_F(SceneTrigger, AeStabilityTest)
{
    // The result is 2 for a rejected call, 1 for stable and 0 for keep waiting. The threshold is
    // exclusive: a difference of 5 passes against 6, a difference of 6 does not.
    struct Case {
        int32_t start, threshold, fnum, mode;
        int32_t target, cur, stable, frameNow, delayStart, delayFrame;
        int want;
    } cases[] = {
        {-1, 6, 15, 0, 100, 100, 1, 20, 0, 0, 2},   // negative start
        {0, 6, 15, 3, 100, 100, 1, 20, 0, 0, 2},    // unknown mode
        {10, 6, 15, 0, 100, 95, 0, 11, 0, 0, 1},    // within the threshold
        {10, 6, 15, 0, 100, 94, 0, 11, 0, 0, 0},
        {10, 6, 15, 0, 100, 50, 0, 24, 0, 0, 0},    // waited 14 frames
        {10, 6, 15, 0, 100, 50, 0, 25, 0, 0, 1},    // waited 15: stable anyway
        {10, 6, 15, 0, 100, 50, 1, 11, 0, 0, 1},    // AE reports stable
        {10, 6, 15, 1, 100, 100, 1, 30, 0, 0, 0},   // mode 1: the delay starts now
        {10, 6, 15, 1, 100, 100, 1, 30, 1, 27, 0},  // three frames after
        {10, 6, 15, 1, 100, 100, 1, 30, 1, 26, 1},  // four
    };
    for (const Case &c : cases) {
        h()->ae_target_lum = c.target;
        h()->ae_cur_lum = c.cur;
        h()->ae_stable = c.stable;
        h()->giNumFlagDoAF = c.frameNow;
        // Set again for every row, because a mode 1 call can start the delay and the rows share
        // one handle.
        h()->bSecCamDelayStart = c.delayStart;
        h()->iSecCamDelayFrame = c.delayFrame;
        EXPECT_EQ(c.want, OruAFCheckIfAEStable(h(), c.start, c.threshold, c.fnum, c.mode))
            << c.start << " " << c.mode << " " << c.cur << " " << c.frameNow;
    }
    EXPECT_TRUE(bench::logged("iWaitAEStartFrame < 0"));
}

TEST_F(SceneTrigger, TriggerWaitsForThePhoneAndTheScene)
{
    // Keeps exposure out of the way, so that only motion, laser and scene changes can hold the
    // trigger.
    h()->ae_stable = 1;
    h()->bSceneTrigger = 1;
    h()->stMotionDet.bSlowMotion = 1;
    OruAFTriggerAfterStable(0, 1, h());
    // The request is not lost: the trigger flag is cleared and the pending flag takes its place.
    EXPECT_EQ(0, h()->bSceneTrigger);
    EXPECT_EQ(1, h()->bTriggerAfterPhoneStable);
    h()->stMotionDet.bSlowMotion = 0;
    h()->bLaserChanging = 1;
    OruAFTriggerAfterStable(0, 1, h());
    EXPECT_EQ(0, h()->bSceneTrigger) << "the laser still changes";
    h()->bLaserChanging = 0;
    sd().bCurrToCurrStableFlg = 1;
    OruAFTriggerAfterStable(0, 1, h());
    EXPECT_EQ(1, h()->bSceneTrigger) << "released as a scene trigger";
    EXPECT_EQ(0, h()->bTriggerAfterPhoneStable);

    // A motion trigger while the scene changes is held too; a laser trigger
    // while the phone moves as well.
    h()->bSceneTrigger = 0;
    h()->bMotionTrigger = 1;
    h()->bSceneChanging = 1;
    OruAFTriggerAfterStable(0, 1, h());
    EXPECT_EQ(0, h()->bMotionTrigger);
    EXPECT_EQ(1, h()->bTriggerAfterPhoneStable);
    h()->bSceneChanging = 0;
    // Cleared by hand, so that the pending flag checked at the end can only come from the laser
    // trigger.
    h()->bTriggerAfterPhoneStable = 0;
    h()->bLaserTrigger = 1;
    h()->stMotionDet.bSlowMotion = 1;
    OruAFTriggerAfterStable(0, 1, h());
    EXPECT_EQ(0, h()->bLaserTrigger);
    EXPECT_EQ(1, h()->bTriggerAfterPhoneStable);
}

TEST_F(SceneTrigger, TriggerWaitsForAe)
{
    h()->ae_target_lum = 100;
    // A difference of 50 is far from the target, so the release has to come from the timeout.
    h()->ae_cur_lum = 50;
    h()->giNumFlagDoAF = 40;
    h()->bMotionTrigger = 1;
    OruAFTriggerAfterStable(0, 1, h());
    EXPECT_EQ(0, h()->bMotionTrigger);
    EXPECT_EQ(0, h()->bSceneTrigger);
    EXPECT_EQ(1, h()->bTriggerAfterAEStable);
    EXPECT_EQ(40, h()->iTriggerWaitAEStartFrame);
    int fired = 0;
    for (int i = 1; i <= 20 && fired == 0; i++) {
        h()->giNumFlagDoAF++;
        OruAFTriggerAfterStable(0, 1, h());
        // The held motion trigger comes back as a scene trigger. With the wait starting at frame
        // 40, the 15th pass is frame 55.
        if (h()->bSceneTrigger)
            fired = i;
    }
    EXPECT_EQ(15, fired) << "at the latest 15 frames after the wait started";
    EXPECT_EQ(0, h()->bTriggerAfterAEStable);
}

TEST_F(SceneTrigger, ContinuousVideoWithoutLaserRangeStopsWaitingForAe)
{
    h()->videoMode = 4;
    h()->rangeStatus = 4;  // no valid range
    h()->ae_target_lum = 100;
    h()->ae_cur_lum = 50;
    h()->giNumFlagDoAF = 40;
    h()->bZoomTrigger = 1;
    int fired = 0;
    // The frame counter stays at 40 here, so the 15-frame timeout cannot run out; the release on
    // the fourth call comes from the count of calls without a valid range.
    for (int i = 1; i <= 10 && fired == 0; i++) {
        OruAFTriggerAfterStable(0, 1, h());
        if (h()->bSceneTrigger)
            fired = i;
    }
    EXPECT_EQ(4, fired);
    EXPECT_EQ(0, h()->bTriggerAfterAEStable);

    // A strong valid range keeps waiting and resets the count.
    h()->bSceneTrigger = 0;
    h()->rangeStatus = 0;
    h()->laserRtn = 600000;
    h()->laserDist = 30.0f;
    OruAFTriggerAfterStable(0, 1, h());
    EXPECT_EQ(0, h()->bSceneTrigger);
    EXPECT_EQ(0, h()->depthInfinityCnt);
}

TEST_F(SceneTrigger, CarScene)
{
    // Stays set for the whole test, so each call counts as one more changing frame.
    h()->bSceneChanging = 1;
    for (int i = 1; i <= 21; i++)
        OruAFCheckCarScene(0, 1, h());
    EXPECT_EQ(0, sd().bCarScene);
    OruAFCheckCarScene(0, 1, h());
    EXPECT_EQ(1, sd().bCarScene) << "22 frames = trunc(30 x 0.75)";
    EXPECT_EQ(1, sd().eCarSceneState);
    // Laser confidence withdraws the car scene flag at once, while the state survives.
    h()->stLaserDet.iLaserConfidence = 50;
    OruAFCheckCarScene(0, 1, h());
    EXPECT_EQ(0, sd().bCarScene);
    EXPECT_EQ(1, sd().eCarSceneState) << "kept until the reset";
    // Back to zero before the motion step, so that the cleared count below is due to the motion
    // flags and not to the laser.
    h()->stLaserDet.iLaserConfidence = 0;
    OruAFCheckCarScene(0, 1, h());
    h()->stMotionDet.bSlowMotion = h()->stMotionDet.bBigAngleMotion = 1;
    OruAFCheckCarScene(0, 1, h());
    EXPECT_EQ(0, sd().iCarSceneCnt);
}

}  // namespace
