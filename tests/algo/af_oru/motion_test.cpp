// Motion detection of the dual-camera core: the detector's motion end,
// the g-sensor jump, gyro alignment, zoom thresholds, the sample-count and
// non-finite guards, and the first trigger after the camera opened.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "af_bench.h"
#include "algo/af/oru/oru_motion.h"

namespace {

class Motion : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        // Tables run SetUp again per case: the handle starts from zero.
        ZelAFDeviceImpl *dev = h()->afdevice;
        std::memset(h(), 0, sizeof *h());
        h()->afdevice = dev;
        h()->iZoom = 100;
        h()->iPreZoom = 100;
        h()->stSceneDet.CurrToCurrStableCntTH = 36;
        AFCalcMotionTh(h());
    }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    oru_motion_det_t &m() { return h()->stMotionDet; }
    void sample(int32_t gx, float wx = 0.0f) { AFDetectMotionCore(h(), gx, 0, 0, wx, 0.0f, 0.0f); }
    bench::Core core;
};

TEST_F(Motion, TenStillSamplesEndAMotionNineDoNot)
{
    // A constant g-sensor step of 1,010 moves the five-sample average by 202
    // for five samples (moving), then it is still.
    for (int i = 0; i < 5; i++) {
        sample(1010);
        EXPECT_EQ(1, m().bSlowMotion) << "moving sample " << i;
    }
    for (int i = 1; i <= 9; i++) {
        sample(1010);
        EXPECT_EQ(0, h()->bMotionTrigger) << "still sample " << i;
        EXPECT_EQ(1, m().bSlowMotion) << "still sample " << i;
    }
    sample(1010);
    EXPECT_EQ(1, h()->bMotionTrigger);
    EXPECT_EQ(0, m().bSlowMotion);
    EXPECT_EQ(0, m().bMoving);
    EXPECT_TRUE(bench::logged("Move and trigger!!"));
    // The trigger lasts until the detector's next sample.
    sample(1010);
    EXPECT_EQ(0, h()->bMotionTrigger);
}

TEST_F(Motion, AGSensorJumpAbove200StartsAMotionWithASilentGyro)
{
    struct Case {
        int32_t g;  // one step of the x axis: the average moves by g / 5
        int32_t moving;
    } cases[] = {{1005, 1}, {1000, 0}, {-1005, 1}, {-1000, 0}};
    for (const Case &k : cases) {
        SetUp();
        sample(k.g);
        EXPECT_EQ(k.moving, m().bSlowMotion) << k.g;
        EXPECT_EQ(0, m().bFastMotion) << k.g;
    }
}

TEST_F(Motion, GyroAboveTheThresholdsIsSlowThenFast)
{
    sample(0, 2.0f);
    EXPECT_EQ(0, m().bSlowMotion);  // 2.0 is not above 2.3
    sample(0, 0.4f);                // ring sum 2.4
    EXPECT_EQ(1, m().bSlowMotion);
    EXPECT_EQ(0, m().bFastMotion);
    sample(0, 0.7f);  // 3.1 above 3.0
    EXPECT_EQ(1, m().bFastMotion);
    // The motion took the ten-sample history in when it started, then each sample.
    EXPECT_FLOAT_EQ(2.4f + 0.7f, m().gyroAccum[0]);
}

TEST_F(Motion, BigAngleAndLongMotionsAreFlaggedForTheEndDecision)
{
    h()->videoMode = 4;
    // 201 moving samples of a g-sensor that keeps jumping: a continuous motion.
    for (int i = 0; i < 201; i++)
        sample((i % 2) ? 2000 : -2000);
    EXPECT_EQ(201, m().iMotionSampleCnt);
    for (int i = 0; i < 20 && h()->bMotionTrigger == 0; i++)
        sample(0);
    ASSERT_EQ(1, h()->bMotionTrigger);
    EXPECT_TRUE(bench::logged("bContinuousMotion=1"));
    EXPECT_EQ(12, h()->stSceneDet.CurrToCurrStableCntTH);
    // The angle flags are cleared once the end was decided.
    EXPECT_EQ(0, m().bContinuousMotion);

    // Outside continuous video the scene detector keeps its count.
    SetUp();
    h()->videoMode = 0;
    for (int i = 0; i < 5; i++)
        sample(0, 20.0f);
    EXPECT_EQ(1, m().bBigAngleMotion);  // the accumulated angle passed 15
    for (int i = 0; i < 40 && h()->bMotionTrigger == 0; i++)
        sample(0, 0.0f);
    ASSERT_EQ(1, h()->bMotionTrigger);
    EXPECT_EQ(36, h()->stSceneDet.CurrToCurrStableCntTH);
}

TEST_F(Motion, ZoomShrinksTheThresholds)
{
    struct Case {
        int32_t zoom;
        float slow, fast, change, big;
    } cases[] = {
        {100, 2.3f, 3.0f, 5.0f, 15.0f},
        {200, 2.024f, 2.64f, 4.4f, 13.2f},   // coefficient 12
        {400, 1.449f, 1.89f, 3.15f, 9.45f},  // coefficient 37: 63 %
    };
    for (const Case &k : cases) {
        h()->iPreZoom = 100;
        h()->iZoom = k.zoom;
        AFCalcZoomCoef(h());
        AFCalcMotionTh(h());
        EXPECT_FLOAT_EQ(k.slow, m().iSlowMotionTh) << k.zoom;
        EXPECT_FLOAT_EQ(k.fast, m().iFastMotionTh) << k.zoom;
        EXPECT_FLOAT_EQ(k.change, m().iChangeAngleTh) << k.zoom;
        EXPECT_FLOAT_EQ(k.big, m().iBigAngleTh) << k.zoom;
    }
    // Below 100 the thresholds stay; an unchanged zoom keeps the coefficient.
    h()->iZoom = 99;
    AFCalcMotionTh(h());
    EXPECT_FLOAT_EQ(9.45f, m().iBigAngleTh);
    h()->iZoomCoef = 5;
    h()->iPreZoom = h()->iZoom = 300;
    AFCalcZoomCoef(h());
    EXPECT_EQ(5, h()->iZoomCoef);
}

TEST_F(Motion, GyroAlignmentKeepsTheReceivedSum)
{
    af_motion_samples_t g = {};
    af_gyro_samples_t w = {};
    g.count = 5;
    w.count = 3;
    const float in[3] = {1.0f, 2.0f, 6.0f};
    for (int i = 0; i < 3; i++)
        w.xyz[i][0] = in[i];
    AFAlignData(&g, &w);
    // A line from 1 to 6 over five samples, scaled by 3/5, shifted by 0.3.
    const float want[5] = {0.3f, 1.05f, 1.8f, 2.55f, 3.3f};
    float sum = 0.0f;
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(want[i], w.xyz[i][0], 1e-5f) << i;
        sum += w.xyz[i][0];
    }
    EXPECT_NEAR(9.0f, sum, 1e-5f);

    // As many gyro as g-sensor samples: untouched.
    g.count = w.count = 3;
    const float same[3] = {0.5f, -1.0f, 2.0f};
    for (int i = 0; i < 3; i++)
        w.xyz[i][1] = same[i];
    AFAlignData(&g, &w);
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(same[i], w.xyz[i][1]) << i;

    // No gyro sample: all zero.
    g.count = 4;
    w.count = 0;
    w.xyz[0][2] = 7.0f;
    AFAlignData(&g, &w);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(0.0f, w.xyz[i][2]) << i;
}

TEST_F(Motion, BadCountsAndNonFiniteSamplesAreContained)
{
    // Counts from the application processor beyond the block: seven samples.
    h()->gsen.count = 9;
    h()->gyro.count = -3;
    for (int i = 0; i < 7; i++)
        h()->gsen.xyz[i][0] = 1010;
    OruAFCheckMotionTrigger(0, 1, h());
    EXPECT_TRUE(bench::logged_by("AFAlignData", "gsensor count 9 out of 0..7"));
    EXPECT_TRUE(bench::logged_by("AFAlignData", "gyro_sensor count -3 out of 0..7"));
    EXPECT_EQ(7, m().iMotionSampleCnt);

    // A NaN or infinite rate counts as 0: the ring sums stay finite and the
    // motion can still end.
    SetUp();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    AFDetectMotionCore(h(), 1010, 0, 0, nan, inf, -inf);
    for (int a = 0; a < 3; a++) {
        EXPECT_TRUE(std::isfinite(m().gyroMoveSum[a])) << a;
        EXPECT_TRUE(std::isfinite(m().backSum[a])) << a;
        EXPECT_TRUE(std::isfinite(m().gyroAccum[a])) << a;
    }
    for (int i = 0; i < 30 && h()->bMotionTrigger == 0; i++)
        sample(1010);
    EXPECT_EQ(1, h()->bMotionTrigger);
}

TEST_F(Motion, TheFrameRunsNewestFirstAndStopsAtTheTrigger)
{
    // Inside a motion with nine still samples: the newest sample of the
    // frame ends it, the older ones are not looked at.
    for (int i = 0; i < 5; i++)
        sample(1010);
    for (int i = 0; i < 9; i++)
        sample(1010);
    const int32_t before = m().gsenAvgCnt;
    h()->gsen.count = 3;
    h()->gyro.count = 3;
    for (int i = 0; i < 3; i++)
        h()->gsen.xyz[i][0] = 1010;
    OruAFCheckMotionTrigger(0, 1, h());
    EXPECT_EQ(1, h()->bMotionTrigger);
    EXPECT_EQ((before + 1) % 5, m().gsenAvgCnt);  // one sample went through

    // No samples in the frame: nothing changes.
    h()->gsen.count = 0;
    OruAFCheckMotionTrigger(0, 1, h());
    EXPECT_EQ(1, h()->bMotionTrigger);
}

TEST_F(Motion, ParamInitClearsTheDetectorAndTheTrigger)
{
    for (int i = 0; i < 3; i++)
        sample(1010, 5.0f);
    h()->bMotionTrigger = 1;
    h()->bRefocusRequest = 1;
    AFMotionParamInit(h());
    EXPECT_EQ(0, m().bSlowMotion);
    EXPECT_EQ(0, m().bMoving);
    EXPECT_EQ(0.0f, m().gyroMoveSum[0]);
    EXPECT_EQ(0, m().gsenSum[0]);
    EXPECT_EQ(0, h()->bMotionTrigger);
    EXPECT_EQ(0, h()->bRefocusRequest);
}

TEST_F(Motion, FirstTriggerAfterCameraOpen)
{
    struct Case {
        const char *what;
        int32_t pending, openTrig, watch, slow, frames, triggerMove;
        int32_t wantOpenTrig, wantWatch, wantTriggerMove;
    } cases[] = {
        {"still after open, second frame", 1, 0, 0, 0, 2, 0, 1, 0, 0},
        {"still after open, first frame", 1, 0, 0, 0, 1, 0, 0, 1, 0},
        {"moved first", 1, 0, 0, 1, 5, 0, 0, 0, 1},
        {"moved first, then still", 0, 0, 0, 0, 5, 1, 0, 0, 1},
        {"watching, still", 0, 0, 1, 0, 2, 0, 1, 0, 0},
        {"moves after the open trigger", 0, 1, 0, 1, 5, 0, 1, 0, 2},
    };
    for (const Case &k : cases) {
        SetUp();
        h()->bOpenCameraPending = k.pending;
        h()->iOpenCameraTrigger = k.openTrig;
        h()->bFirstMotionWatch = k.watch;
        m().bSlowMotion = k.slow;
        h()->iMoveFrmCnt = k.frames;
        h()->triggerMove = k.triggerMove;
        OruAFFirstMotionTrigger(h());
        EXPECT_EQ(k.wantOpenTrig, h()->iOpenCameraTrigger) << k.what;
        EXPECT_EQ(k.wantWatch, h()->bFirstMotionWatch) << k.what;
        EXPECT_EQ(k.wantTriggerMove, h()->triggerMove) << k.what;
        EXPECT_EQ(k.pending == 1 ? 0x20 : 0, h()->exifWork.flagB & 0x20) << k.what;
    }
}

TEST_F(Motion, AMotionThatEndsClearsTheMovedFirstMark)
{
    h()->triggerMove = 1;
    h()->videoMode = 4;
    for (int i = 0; i < 5; i++)
        sample(1010);
    for (int i = 0; i < 10; i++)
        sample(1010);
    EXPECT_EQ(1, h()->bMotionTrigger);
    EXPECT_EQ(0, h()->triggerMove);
    EXPECT_EQ(12, h()->stSceneDet.CurrToCurrStableCntTH);
}

}  // namespace
