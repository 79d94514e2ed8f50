// Laser refocus trigger of the dual-camera core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "algo/af/oru/oru_laser_trig.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_trigger.h"
#include "trig_fixture.h"

namespace {

// Primary camera's codes at 5 m, 35 cm, 15 cm, 7 cm (twice), then the secondary's.
const uint16_t kPri[8] = {200, 350, 480, 700, 205, 355, 485, 705};
const uint16_t kSec[8] = {180, 330, 460, 690, 185, 335, 465, 695};

class LaserTrigger : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        for (int i = 0; i < 8; i++) {
            h()->afOtp.cam[0][i] = {kPri[i], 25, 30};
            h()->afOtp.cam[1][i] = {kSec[i], 25, 30};
        }
        ASSERT_EQ(0, af_get_vcm_curve_coefficient(&h()->curveCoef[0], &h()->curveCoef[1], h()));
        core.bc.vcm[0].offsetInit = 150;
        core.bc.vcm[0].fullRange = 750;
        h()->raw_width = 4000;
        h()->raw_height = 3000;
        h()->ftCamHFov = 70.0f;
        h()->ftCamVFov = 55.0f;
        h()->ftLaserFov = 25.0f;
        h()->win.cur.stNormalRect[0] = {1955, 1455, 90, 90};
        h()->eRelType = 1;
        h()->iMoveFrmCnt = 5;
        reading(1000.0f, 0, 200000);
    }
    ST_AF_DATA_HANDLE *h() { return core.h(); }
    oru_laser_det_t &ld() { return h()->stLaserDet; }
    void reading(float mm, int32_t status, int32_t signal)
    {
        h()->laserDist = mm;
        ld().iLaserDis = std::isfinite(mm) ? static_cast<int32_t>(mm + 0.5f) : 0;
        ld().iRangeStatus = status;
        ld().iResponse = signal;
    }
    // One frame; the per-frame update of the previous values as the update stage does it.
    int32_t frame()
    {
        OruAFCheckLaserTrigger(0, 1, h());
        ld().iPreLaserConfidence = ld().iLaserConfidence;
        ld().bPreLaserIsBlock = ld().bLaserIsBlock;
        return h()->bLaserTrigger;
    }
    int32_t code_of(float mm)
    {
        uint16_t c = 0;
        EXPECT_EQ(0, OruAFTransDepthToCode(mm, h(), 0, &c));
        return c;
    }
    trig::Core core;
};

TEST(LaserOverlap, SamplePointsInsideTheSpot)
{
    struct Case {
        int dx, dy, rX, rY, w, h;
        int want;
    } cases[] = {
        {0, 0, 100, 100, 90, 90, 81},    // circle, window inside: every sample
        {0, 0, 100, 100, 99, 99, 81},    // step 11: nine per direction
        {0, 0, 100, 100, 91, 91, 100},   // step 10: ten per direction
        {0, 0, 200, 30, 90, 90, 72},     // flat ellipse: the top row lies outside
        {0, 0, 30, 200, 90, 90, 72},     // the major axis always lies along x
        {1000, 0, 100, 100, 90, 90, 0},  // window beside the spot
        {0, 0, 0, 100, 90, 90, 0},       // no spot
        {0, 0, 100, -1, 90, 90, 0},
        {0, 0, 100, 100, 90, 0, 0},      // no window
        {0, 0, 100, 100, 4, 4, 16},      // under 9 pixels: step 1, not an endless loop
    };
    for (const Case &c : cases) {
        const af_rect_t r = {0, 0, c.w, c.h};
        EXPECT_EQ(c.want, AFTriggerCalcOverlapRatio(c.dx, c.dy, c.rX, c.rY, &r))
            << c.dx << "," << c.dy << " r " << c.rX << "/" << c.rY << " w " << c.w << "x" << c.h;
    }
    const af_rect_t huge = {0, 0, 2000000000, 2000000000};
    EXPECT_LE(AFTriggerCalcOverlapRatio(0, 0, 100, 100, &huge), 100);
}

TEST(LaserConfidence, SignalAndOverlap)
{
    struct Case {
        int32_t signal, overlap, want;
    } cases[] = {{30000, 100, 0}, {30001, 100, 70}, {70000, 100, 85}, {70000, 50, 42},
                 {110000, 100, 100}, {110001, 81, 81}, {5000000, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.want, AFTriggerCalcLaserConfidence(c.signal, c.overlap)) << c.signal << "/" << c.overlap;
}

TEST_F(LaserTrigger, ConfidenceFromGeometryRangeAndSignal)
{
    struct Case {
        float mm;
        int32_t status, signal, conf;
    } cases[] = {
        {1000, 0, 200000, 81},  // window inside the spot, strong return
        {1000, 0, 50000, 62},   // weaker return: 77 x 81 / 100
        {1000, 2, 200000, 0},   // not a valid range
        {29, 0, 200000, 0},
        {1200, 0, 200000, 0},
        {100, 0, 1000001, 100},  // close and very strong, whatever the overlap
    };
    for (const Case &c : cases) {
        bench::reset();
        reading(c.mm, c.status, c.signal);
        frame();
        EXPECT_EQ(c.conf, ld().iLaserConfidence) << c.mm << " mm, status " << c.status << ", signal " << c.signal;
        char want[64];
        std::snprintf(want, sizeof want, "slot 91 (%d, %d)", ld().iOverlapRatio, c.conf);
        EXPECT_EQ(want, trig::last_call("slot 91"));
    }
    reading(1000, 0, 200000);
    frame();
    EXPECT_EQ(81, ld().iOverlapRatio);
    EXPECT_EQ(1, h()->bLaserCoverRectCenter);
    EXPECT_EQ(1955, h()->stRawRect.left);

    // A touch window in the corner lies outside the spot.
    h()->eRelType = 2;
    h()->win.cur.stNormalRect[0] = {0, 0, 90, 90};
    frame();
    EXPECT_EQ(0, ld().iOverlapRatio);
    EXPECT_EQ(0, h()->bLaserCoverRectCenter);
    EXPECT_EQ(0, ld().iLaserConfidence);
}

TEST_F(LaserTrigger, StoppedLaserLeavesTheDetectorAlone)
{
    frame();
    ld().bConfChanging = ld().bDistChanging = 1;
    h()->bLaserChanging = 1;
    const int before = trig::calls("slot 91");
    reading(5000, -1, 1000);
    frame();
    EXPECT_EQ(1, ld().bCaptureStopLaser);
    EXPECT_EQ(1, ld().bConfChanging);
    EXPECT_EQ(1, ld().bDistChanging);
    EXPECT_EQ(1, h()->bLaserChanging);
    EXPECT_EQ(81, ld().iLaserConfidence);
    EXPECT_EQ(before, trig::calls("slot 91"));
}

// A negative distance, or one that is no number (the trigger-data step
// reports it as 0), is no stopped laser: the detector runs with confidence 0,
// and losing the object that way raises the confidence trigger.
TEST_F(LaserTrigger, NegativeOrUnreadableDistanceRunsTheDetectorWithConfidenceZero)
{
    for (float bad : {-10.0f, std::nanf("")}) {
        SetUp();
        ld() = {};
        reading(1000, 0, 200000);
        h()->bLaserTrigger = 0;
        int fired = 0;
        for (int i = 1; i <= 25; i++) {
            if (i == 6)
                reading(bad, 0, 200000);
            if (frame() && fired == 0)
                fired = i;
        }
        EXPECT_EQ(0, ld().bCaptureStopLaser) << bad;
        EXPECT_EQ(0, ld().iLaserConfidence) << bad;
        EXPECT_EQ(9, fired) << bad;
    }
}

TEST_F(LaserTrigger, ConfidenceChangeTriggersOnce)
{
    struct Case {
        int32_t moveFrames;
        int wantFrame;  // 0: none
    } cases[] = {{5, 9}, {2, 0}};
    for (const Case &c : cases) {
        SetUp();
        ld() = {};
        reading(1000, 0, 200000);
        h()->bLaserTrigger = 0;
        h()->iMoveFrmCnt = c.moveFrames;
        int fired = 0, count = 0;
        for (int i = 1; i <= 25; i++) {
            if (i == 6)
                reading(1000, 3, 200000);  // the laser loses the object
            if (frame()) {
                count++;
                fired = fired ? fired : i;
            }
        }
        EXPECT_EQ(c.wantFrame, fired) << "move frames " << c.moveFrames;
        EXPECT_EQ(c.wantFrame ? 1 : 0, count);
        if (c.wantFrame == 0) {
            EXPECT_EQ(1, h()->bLaserChanging) << "the change stays pending";
        }
    }
}

TEST_F(LaserTrigger, DistanceChangeTriggersOnceAndNotAgain)
{
    ASSERT_GT(code_of(400) - code_of(1000), 32);
    int fired = 0, count = 0;
    for (int i = 1; i <= 15; i++) {
        if (i == 6)
            reading(400, 0, 200000);
        if (frame()) {
            count++;
            fired = fired ? fired : i;
        }
    }
    EXPECT_EQ(1, count);
    EXPECT_EQ(15, fired) << "four far frames, then the reading settles";
    // Right after it a weaker return puts the confidence under the distance
    // limit but near its reference: the distance trigger of the earlier frame
    // does not fire again.
    reading(400, 0, 50000);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(0, frame()) << i;
    EXPECT_EQ(code_of(400), ld().iCompareCode) << "the reference follows the distance";
}

TEST_F(LaserTrigger, MacroRangeWidensTheCodeThresholds)
{
    const int32_t delta = code_of(100) - code_of(120);
    ASSERT_GT(delta, 32);
    ASSERT_LE(delta, 80);
    ASSERT_GT(code_of(120), code_of(150));
    reading(120, 0, 200000);
    int count = 0;
    for (int i = 1; i <= 30; i++) {
        if (i == 6)
            reading(100, 0, 200000);
        count += frame();
    }
    EXPECT_EQ(1, ld().bLaserInMacro);
    EXPECT_EQ(0, count);
}

TEST_F(LaserTrigger, BlockedStateChangeSuppressesTenFrames)
{
    for (int i = 1; i <= 5; i++)
        frame();
    reading(1000, 3, 200000);  // the same loss that triggers on its fourth frame
    ld().bPreLaserIsBlock = 1;  // ... while the laser has just stopped being covered
    int count = 0, fired = 0;
    std::vector<int32_t> cnt;
    for (int i = 6; i <= 25; i++) {
        if (frame()) {
            count++;
            fired = fired ? fired : i;
        }
        cnt.push_back(ld().iLaserBlockStableCnt);
    }
    EXPECT_GT(fired, 15) << "not within the ten frames after the change";
    EXPECT_EQ(1, count) << "held back, not lost";
    EXPECT_EQ(2, cnt[0]);
    EXPECT_EQ(11, cnt[9]);
    EXPECT_EQ(0, cnt[10]) << "settled ten frames after the change";

    // A covered laser: a very strong return that does not come from the window.
    h()->eRelType = 2;
    h()->win.cur.stNormalRect[0] = {0, 0, 90, 90};
    reading(1000, 0, 2000000);
    frame();
    EXPECT_EQ(1, ld().bLaserIsBlock);
    EXPECT_EQ(2, ld().iLaserBlockStableCnt);
}

}  // namespace
