// Motion detection of the single-camera AF: gyro path, g-sensor path and the
// first trigger after the camera opens.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_motion.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

// Fixture around one AF core with round motion limits, so the flags and counts expected below can
// be worked out by hand. SetUp fills vcm_info before it calls AFCalcMotionTh, because the
// thresholds are derived from it. The results are stored inside stMotionDet, so a test that clears
// that struct has to call AFCalcMotionTh again before it feeds samples.
class Motion : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = f.h.get();
        vcm_info_t &v = h->vcm_info;
        v.fSlowMotionTh = 2.3f;
        v.fFastMotionTh = 3.0f;
        v.fChangeAngleTh = 5.0f;
        v.fBigAngleTh = 15.0f;
        v.iStillSampleTh = 10;
        v.iContinuousSampleTh = 200;
        v.iGdiffTh = 200;
        h->iZoom = 100;
        h->iPreZoom = 100;
        AFCalcMotionTh(h);
    }
    // Feeds one g-sensor reading on x and leaves the gyro at zero, so only a change of the
    // averaged g-sensor value can start a motion.
    void sample(int32_t gx) { AFDetectMotionCore(f.c(), gx, 0, 0, 0.0f, 0.0f, 0.0f); }
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = nullptr;
};

TEST_F(Motion, AGsensorJumpOfMoreThanTheLimitStartsAMotion)
{
    // With an empty history 1000 / 5 = 200, which equals iGdiffTh; the comparison is strict, so
    // this is still no motion.
    sample(1000);  // five-sample average +200
    EXPECT_EQ(h->stMotionDet.slowMotionFlg, 0);
    SetUp();
    // Drops the sample history and the flags of the first half, but also the thresholds, hence the
    // second AFCalcMotionTh.
    f.h->stMotionDet = {};
    AFCalcMotionTh(h);
    sample(1005);  // +201
    EXPECT_EQ(h->stMotionDet.slowMotionFlg, 1);
}

TEST_F(Motion, TenStillSamplesEndASmallMotionWithoutTriggerUnlessTheCameraJustOpened)
{
    for (int pass = 0; pass < 2; pass++) {
        h->stMotionDet = {};
        h->pd.triggerMove = pass;  // 1: the phone moved before the camera-open trigger
        AFCalcMotionTh(h);
        // The average passes through 201, 402, 603, 804 and 1005; from then on the same input
        // gives a difference of zero and counts as still.
        for (int i = 0; i < 5; i++)
            sample(1005);  // the average climbs 201 a sample: moving
        for (int i = 0; i < 9; i++)
            sample(1005);
        EXPECT_EQ(h->stMotionDet.slowMotionFlg, 1) << "nine still samples keep the motion";
        // The tenth still sample reaches iStillSampleTh and closes the motion. The outcome depends
        // on pd.triggerMove: 0 only records moveNoTrigger, 1 raises triggerFlg, and the flag is
        // used up either way.
        sample(1005);
        EXPECT_EQ(h->stMotionDet.slowMotionFlg, 0);
        EXPECT_EQ(h->stMotionDet.triggerFlg, pass);
        EXPECT_EQ(h->stMotionDet.moveNoTrigger, 1 - pass);
        EXPECT_EQ(h->pd.triggerMove, 0);
    }
}

// Every sample logs its test against the slow-motion threshold, moving or
// still; every sample of a motion, still ones included, its accumulated gyro.
TEST_F(Motion, EverySampleLogsTheThresholdTestAndEveryMotionSampleTheAccumulation)
{
    struct Step {
        int32_t gx, samples;
        int th, accum;  // lines so far
    } steps[] = {
        {0, 1, 1, 0},     // still, outside a motion
        {1005, 5, 6, 5},  // the average climbs 201 a sample: moving
        {1005, 2, 8, 7},  // still inside the motion
    };
    // Cleared once, before the loop, because th and accum are running totals over all steps: 1 + 5
    // + 2 = 8 threshold lines and 0 + 5 + 2 = 7 accumulation lines.
    core_fakes::lines().clear();
    for (const Step &k : steps) {
        for (int i = 0; i < k.samples; i++)
            sample(k.gx);
        EXPECT_EQ(core_fakes::count_lines("iSlowMotionTh= "), k.th) << k.gx;
        EXPECT_EQ(core_fakes::count_lines("gyroAccum.x= "), k.accum) << k.gx;
    }
    EXPECT_EQ(h->stMotionDet.iStillCnt, 2);
}

TEST_F(Motion, ZoomShrinksTheThresholdsAndGyroSamplesAreAlignedOntoTheGsensor)
{
    // AFCalcZoomCoef has to run first, since AFCalcMotionTh lowers the limits by its result: a
    // coefficient of 12 leaves 88 percent, so 2.3 becomes 2.024.
    h->iZoom = 200;
    AFCalcZoomCoef(f.c());
    EXPECT_EQ(h->iZoomCoef, 12);
    AFCalcMotionTh(h);
    EXPECT_FLOAT_EQ(h->stMotionDet.thresholds[0], 88.0f * 2.3f / 100.0f);

    af_motion_samples_t g{};
    g.count = 5;
    af_gyro_samples_t w{};
    w.count = 3;
    w.xyz[0][0] = 1.0f;
    w.xyz[1][0] = 2.0f;
    w.xyz[2][0] = 3.0f;
    // Stretches three gyro samples to five in place, so w needs room for the larger count.
    // Interpolation gives 1, 1.5, 2, 2.5 and 3 with the sum 10; scaling by 6 / 10 brings back the
    // original sum, so the accumulated angle does not grow with the sample count.
    AFAlignData(&g, &w);
    const float expect[5] = {0.6f, 0.9f, 1.2f, 1.5f, 1.8f};
    float sum = 0.0f;
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(w.xyz[i][0], expect[i], 1e-5f) << i;
        sum += w.xyz[i][0];
    }
    EXPECT_NEAR(sum, 6.0f, 1e-5f);
}

// G-sensor path: reference over frames 2..4, then watching.
class Gsensor : public Motion {
protected:
    void SetUp() override
    {
        Motion::SetUp();
        vcm_info_t &v = h->vcm_info;
        // Selects the g-sensor path in LumoAFCheckMotionTrigger instead of the gyro path.
        v.bGyroMotionEnable = 0;
        v.iSceneCompareStartFrame = 2;
        v.iSceneCompareEndFrame = 4;
        v.gdiff_mean_motion_th = 100;
        v.gdiff_compare_motion_th = 100000;
        v.gdiff_hold_th = 50;
        v.iGsenStillFrameTh = 3;
        h->iFps = 30;
    }
    // Runs one camera frame. The frame counter goes up after the call, so the first call after a
    // reset sees frame 0. All seven entries are filled whatever count says, which lets a test pass
    // an unusable count together with a value that would be noticed if it were read.
    void frame(int32_t x, int count = 1)
    {
        auto *g = reinterpret_cast<af_motion_samples_t *>(h->gsensor);
        g->count = count;
        for (int i = 0; i < 7; i++)
            g->xyz[i][0] = x;
        LumoAFCheckMotionTrigger(0, 1, f.c());
        h->stSceneDet.focus_stat_frames++;
    }
    // Frames from the first shake until the trigger.
    int frames_to_trigger()
    {
        // Frames 0 to 4 hold still so that the reference is complete before the shake of 0, 300,
        // 0, 300 begins.
        for (int i = 0; i < 5; i++)
            frame(0);
        for (int i = 0; i < 4; i++)
            frame(i % 2 ? 300 : 0);
        // The count starts at the first still frame after the shake, and -1 means that 40 such
        // frames brought no trigger.
        for (int i = 0; i < 40; i++) {
            frame(0);
            if (h->stMotionDet.triggerFlg)
                return i + 1;
        }
        return -1;
    }
};

TEST_F(Gsensor, ShakeThenStillGivesOneTriggerAndTheFastCameraWaitsElevenFramesMore)
{
    const int slow = frames_to_trigger();
    ASSERT_GT(slow, 0);
    EXPECT_EQ(h->stMotionDet.unstable, 1) << "no further motion start in this run";
    EXPECT_EQ(h->stMotionDet.slowMotionFlg, 0);

    // The second run needs a fresh reference, so both the motion state and the frame counter
    // return to zero. If it timed out, fast would be -1 and the difference negative, so the last
    // check covers that case too.
    f.h->stMotionDet = {};
    f.h->stSceneDet.focus_stat_frames = 0;
    h->iFps = 120;
    const int fast = frames_to_trigger();
    EXPECT_EQ(fast - slow, 11);
}

TEST_F(Gsensor, AFrameWithoutUsableSamplesRepeatsTheReference)
{
    for (int i = 0; i < 5; i++)
        frame(40);
    EXPECT_EQ(h->stMotionDet.stGsenRef[0], 40);
    // Counts of 0 and 8 are both refused, and the 900 in the buffer never reaches stGsenCur.
    frame(900, 0);
    EXPECT_EQ(h->stMotionDet.stGsenCur[0], 40);
    frame(900, 8);
    EXPECT_EQ(h->stMotionDet.stGsenCur[0], 40);
    h->eFocusState = 3;
    h->stMotionDet.slowMotionFlg = 1;
    frame(0);
    EXPECT_EQ(h->stMotionDet.slowMotionFlg, 0) << "no motion while focusing";
}

TEST_F(Motion, OpenCameraTriggerWhenStillAndMoveFirstWhenNot)
{
    h->bFirstTrigger = 1;
    h->iMoveFrmCnt = 2;
    LumoAFFirstMotionTrigger(f.c());
    EXPECT_EQ(h->pd.iFisrtOpenCameraTriggerFlag, 1);
    EXPECT_EQ(h->exifWork[20], 1);
    EXPECT_EQ(h->stMotionDet.bFirstMotionWatch, 0);

    // Reset by hand, so that the second call cannot pass on the result of the first. With a motion
    // running, the trigger is put off through pd.triggerMove, the flag that later makes the end of
    // a small motion raise triggerFlg.
    h->pd.iFisrtOpenCameraTriggerFlag = 0;
    h->stMotionDet.slowMotionFlg = 1;
    LumoAFFirstMotionTrigger(f.c());
    EXPECT_EQ(h->pd.triggerMove, 1);
    EXPECT_EQ(h->pd.iFisrtOpenCameraTriggerFlag, 0);
}

}  // namespace

namespace {

// The debug lines of the gyro alignment (each changed and corrected sample and
// the corrected sum) and of the motion core (the moving test, the accumulated
// angle, a big angle).
TEST_F(Motion, AlignmentAndMotionCoreLogTheirSteps)
{
    core_fakes::set_log_mask(0xf);
    core_fakes::lines().clear();
    af_motion_samples_t g{};
    g.count = 5;
    af_gyro_samples_t w{};
    w.count = 3;
    AFAlignData(&g, &w);
    EXPECT_EQ(core_fakes::count_lines("Motionsensor: change gyro_sensor[ "), 5);
    EXPECT_EQ(core_fakes::count_lines("Motionsensor: correct gyro_sensor[ "), 5);
    EXPECT_EQ(core_fakes::count_lines("Motionsensor: correct gyro_sensor_sum[ "), 1);
    // The g-sensor stays at zero here, so the motion and the big angle come from the gyro rate
    // alone.
    for (int i = 0; i < 4; i++)
        AFDetectMotionCore(f.c(), 0, 0, 0, 9.0f, 0.0f, 0.0f);
    EXPECT_GE(core_fakes::count_lines("iSlowMotionTh= "), 1);
    EXPECT_GE(core_fakes::count_lines(",GDIFF_TH= 200 ,gdiffMax= "), 1);
    EXPECT_GE(core_fakes::count_lines("gyroAccum.x= "), 1);
    EXPECT_EQ(h->stMotionDet.bigAngleMotionFlg, 1);
    EXPECT_GE(core_fakes::count_lines("bBigAngleMotion=1 ,gyroAccum[x y z]= ["), 1);
}

}  // namespace
