// Lens calibration and focus run initialisation of the dual-camera core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "algo/af/oru/oru_init.h"
#include "oru5_world.h"

namespace {

// Each test runs the calibration or run set-up against a rig, with the device side played by
// oru5::world(): a test sets the answers there (OTP codes, temperatures, return values) and then
// reads back what the code stored in the handle and wrote out. A manual range still at -1 means
// that no range was written.
class Init : public ::testing::Test {
protected:
    void SetUp() override { oru5::reset(); }
    // The handle pointer and both control references are initialised from the rig, so the rig has
    // to stay declared first; members are built in declaration order.
    oru5::Rig rig;
    ST_AF_DATA_HANDLE *h = rig.h;
    af_ctrl &c0 = rig.core.ctrl[0];
    af_ctrl &c1 = rig.core.ctrl[1];
};

// Both temperatures are first raised to at least 33, then the difference times 1.2 is truncated
// and held within -30 to 30 before it is added to the code. For 57 against 33 that is 24 x 1.2 =
// 28.8, so 300 becomes 328.
TEST(InitTemperature, CompensationRaisesColdTemperaturesAndClampsTheShift)
{
    const struct {
        int8_t sensor, otp;
        int32_t shift;
    } rows[] = {
        {20, 25, 0},     // both raised to 33
        {50, 33, 20},    // trunc(17 x 1.2)
        {90, 33, 30},    // 68, clamped
        {127, 33, 30},   // largest byte
        {-128, 33, 0},   // raised to 33
        {33, 90, -30},   // -68, clamped
        {58, 33, 30},    // 30 itself
        {57, 33, 28},    // trunc(24 x 1.2)
    };
    for (const auto &r : rows)
        EXPECT_EQ(oru_temp_compensate(300, r.sensor, r.otp), 300 + r.shift) << int(r.sensor) << "/" << int(r.otp);
}

TEST_F(Init, CalibratesBothFlowsFromTheOtpCodes)
{
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    EXPECT_EQ(c0.otp.start, 200u);
    EXPECT_EQ(c0.otp.end, 600u);
    EXPECT_EQ(c1.otp.start, 190u);
    // offsetInit = otp.start - 48; the end one coarse step past the macro code on the 32 grid.
    EXPECT_EQ(c0.vcm_info->offsetInit, 152);
    // The 32 grid counts from the range start and not from 0: 600 - 152 = 448 is exactly 14 steps,
    // and one more step gives 152 + 480 = 632. Flow 1 spans the same 480 codes from 142.
    EXPECT_EQ(c0.vcm_info->fullRange, 632);
    EXPECT_EQ(c1.vcm_info->offsetInit, 142);
    EXPECT_EQ(c1.vcm_info->fullRange, 622);
    EXPECT_EQ(c0.vcm_info->videoDistanceEnd, 656);  // rounded onto the video stride grid
    EXPECT_EQ(h->iExtendMinCode[0], 152);
    EXPECT_EQ(h->iExtendMaxCode[1], 622);
    EXPECT_EQ(h->run.iOriInfCode[1], 190);
    EXPECT_EQ(oru5::world().manual_range[0], 152);
    EXPECT_EQ(oru5::world().manual_range[1], 632);
    EXPECT_STREQ(h->szSensorName, "IMX286DUAL");
    // Distance codes on the thin-lens line through (5 m, 200) and (7 cm, 600).
    const double f = 3.82f, f2 = static_cast<float>(f * f);
    // These are the lens shifts f²/(d - f) at the two calibrated distances. The casts to float
    // round the intermediate values to single precision, while the rest of the reference is
    // computed in double.
    const double si = static_cast<float>(f2 / (5000 - f)), sm = static_cast<float>(f2 / (70 - f));
    const double d[4] = {2000, 350, 200, 150};
    int32_t prev = 200;
    for (int i = 0; i < 4; i++) {
        // The code grows linearly with the lens shift, not with the distance. At 2000 mm the
        // reference is about 208, while at 150 mm it is about 378, so most of the travel lies at
        // close range.
        const double ref = 200 + 400 * (f2 / (d[i] - f) - si) / (sm - si);
        EXPECT_NEAR(h->iDistCode[i][0], ref, 1.0) << d[i];
        // Nearer distances must give strictly larger codes, starting above the infinity code 200
        // and, by the check after the loop, ending below the macro code 600.
        EXPECT_GT(h->iDistCode[i][0], prev);
        prev = h->iDistCode[i][0];
    }
    EXPECT_LT(prev, 600);
    EXPECT_FLOAT_EQ(h->run.fSensorEfl, 3.82f);
}

// A sensor at 50 against an OTP temperature of 33 shifts by trunc(17 x 1.2) = 20, and both end
// codes of flow 0 move by the same amount. Flow 1 has its own sensor reading and stays at 190.
TEST_F(Init, SensorTemperatureMovesBothCodes)
{
    oru5::world().sensor_temp[0] = 50;
    oru5::world().otp_temp = 33;
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    EXPECT_EQ(c0.otp.start, 220u);
    EXPECT_EQ(c0.otp.end, 620u);
    EXPECT_EQ(c1.otp.start, 190u);
}

// A temperature that could not be read (the device answers 0 and leaves it)
// is taken as the last one the frames read, not as 0 degrees: a calibration
// again after an error stage compensates the codes as the first one did.
TEST_F(Init, AnUnreadTemperatureIsTheLastOneRead)
{
    oru5::world().sensor_temp[0] = 50;
    oru5::world().otp_temp = 33;
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    ASSERT_EQ(c0.otp.start, 220u);
    // Flow 0 needs the 50 here to reach 220 again. A reading of 0 would be raised to 33, give no
    // shift and leave the codes at 200 and 600.
    h->run.sensorTempAll[0] = 50;  // the frames' reading
    h->run.sensorTempAll[1] = 25;
    oru5::world().temp_unread = true;
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    EXPECT_EQ(c0.otp.start, 220u);
    EXPECT_EQ(c0.otp.end, 620u);
    EXPECT_EQ(c1.otp.start, 190u);
}

TEST_F(Init, IllegalCodesFallBackBeforeTheLineIsFitted)
{
    // A hot sensor pushes the macro code past the actuator's last code.
    const uint16_t high[8] = {990, 1000, 1010, 1020, 990, 1000, 1010, 1020};
    std::copy(high, high + 8, oru5::world().otp_code[0]);
    oru5::world().sensor_temp[0] = 90;
    oru5::world().otp_temp = 33;
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    EXPECT_EQ(c0.otp.start, 144u);
    EXPECT_EQ(c0.otp.end, 768u);
    EXPECT_TRUE(bench::logged("[smartAf]AFCalVcmRange: illegal OTP data"));
    EXPECT_EQ(c1.otp.start, 190u);
}

TEST_F(Init, ZeroFirstCodeTakesTheModuleDefaults)
{
    // A first code of 0 selects another pair of defaults than the illegal-code case above, 354 and
    // 751 instead of 144 and 768, and this too counts as a successful calibration.
    oru5::world().otp_code[0][0] = 0;
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    EXPECT_EQ(c0.otp.start, 354u);
    EXPECT_EQ(c0.otp.end, 751u);
}

TEST_F(Init, FailuresKeepThePreviousCalibration)
{
    const struct {
        const char *name;
        void (*arrange)(oru5::Rig &);
        const char *text;
    } rows[] = {
        {"otp", [](oru5::Rig &) { oru5::world().otp_ret = -1; }, "[smartAf]AFCalVcmRange: OTP interface is not right"},
        {"thermal", [](oru5::Rig &) { oru5::world().thermal_ret = -1; },
         "[smartAf]AFCalVcmRange: fun(af_get_thermal_meter) error!"},
        {"equal codes", [](oru5::Rig &) { oru5::world().otp_code[0][1] = 200; },
         "[smartAf]AFCalVcmRange: fun(AFCalCoeff) error!"},
    };
    for (const auto &r : rows) {
        // The rows change the shared world, so it is reset for each one, and a local rig hides the
        // fixture's to give the row an unused handle.
        oru5::reset();
        oru5::Rig rig;
        r.arrange(rig);
        // 77 is a marker that no calibration here produces; finding it afterwards shows that the
        // failed call left the range alone.
        rig.core.vcm[0].offsetInit = 77;
        EXPECT_EQ(OruAFCalVcmRange(rig.h), -1) << r.name;
        EXPECT_TRUE(bench::logged(r.text)) << r.name;
        EXPECT_EQ(oru5::world().manual_range[0], -1) << r.name;
        EXPECT_EQ(rig.core.vcm[0].offsetInit, 77) << r.name;
    }
}

// A calibration that fails at the lens curves after a good one: the warmer
// sensors' codes (+20) do not replace the last calibration's end codes, which
// stay with its ranges and distance codes.
TEST_F(Init, ALensCurveFailureKeepsThePreviousEndCodes)
{
    ASSERT_EQ(OruAFCalVcmRange(h), 0);
    const uint32_t s0 = c0.otp.start, e0 = c0.otp.end, s1 = c1.otp.start, e1 = c1.otp.end;
    const int32_t ori0 = h->run.iOriInfCode[0], dist0 = h->iDistCode[0][0];
    oru5::world().sensor_temp[0] = 50;
    oru5::world().sensor_temp[1] = 50;
    oru5::world().otp_temp = 33;
    // Flow 1 could still be calibrated by itself, but the failure on flow 0 must keep the old
    // codes of both flows.
    oru5::world().otp_code[0][1] = 200;   // equal codes: no lens curve
    ASSERT_EQ(OruAFCalVcmRange(h), -1);
    EXPECT_EQ(c0.otp.start, s0);
    EXPECT_EQ(c0.otp.end, e0);
    EXPECT_EQ(c1.otp.start, s1);
    EXPECT_EQ(c1.otp.end, e1);
    EXPECT_EQ(h->run.iOriInfCode[0], ori0);
    EXPECT_EQ(h->iDistCode[0][0], dist0);
}

// Odd step words are ranged, not refused: each division by a step word is
// guarded where it is made (a step of 0 leaves that rounding out).
TEST_F(Init, StepWordsAreRangedNotRefused)
{
    const struct {
        const char *name;
        void (*arrange)(oru5::Rig &);
    } rows[] = {
        {"coarse step 0", [](oru5::Rig &r) { r.core.vcm[1].coarseStep = 0; }},
        {"video step 0", [](oru5::Rig &r) { r.core.vcm[0].videoStep = 0; }},
        {"video step 0, video end too large",
         [](oru5::Rig &r) {
             r.core.vcm[0].videoStep = 0;
             r.core.vcm[0].videoDistanceEnd = 1023;
         }},
        {"normal large step 0", [](oru5::Rig &r) { r.core.vcm[0].normalStrideRatio = 0; }},
        {"negative coarse step", [](oru5::Rig &r) { r.core.vcm[1].coarseStep = -32; }},
        {"negative video step", [](oru5::Rig &r) { r.core.vcm[0].videoStep = -8; }},
    };
    for (const auto &r : rows) {
        oru5::reset();
        oru5::Rig rig;
        r.arrange(rig);
        EXPECT_EQ(OruAFCalVcmRange(rig.h), 0) << r.name;
        EXPECT_FALSE(bench::logged("refused")) << r.name;
        EXPECT_NE(oru5::world().manual_range[0], -1) << r.name;
    }
}

TEST_F(Init, MarginAboveTheInfinityCodeDoesNotWrap)
{
    // The margin exceeds the infinity code, so 200 - 300 has to stop at 0; in unsigned arithmetic
    // it would wrap to a huge code. With the grid starting at 0, 600 rounds up to 608 and one more
    // step gives 640.
    h->vcm_info.iPosOffsetBase = 300;
    c0.otp.start = 200;
    c0.otp.end = 600;
    AFAdjustVcmRangeModify(0, h);
    EXPECT_EQ(c0.vcm_info->infiniteDistance, 0);
    EXPECT_EQ(c0.vcm_info->normalDistanceEnd, 0 + ((600 + 31) / 32) * 32 + 32);
    // This call comes second because it builds the initial offset from the range adjusted just
    // before.
    AFInitVcmRange(0, h);
    EXPECT_EQ(c0.vcm_info->offsetInit, 0);
}

TEST_F(Init, MonochromePrimaryTakesTheSecondaryCalibration)
{
    // In this mode flow 0 gives up its own OTP codes, so its range and distance codes must equal
    // those of flow 1.
    h->bBWMode = 1;
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    EXPECT_EQ(c0.otp.start, 190u);
    EXPECT_EQ(c0.vcm_info->offsetInit, c1.vcm_info->offsetInit);
    EXPECT_EQ(c0.vcm_info->fullRange, c1.vcm_info->fullRange);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(h->iDistCode[i][0], h->iDistCode[i][1]);
    EXPECT_EQ(h->iExtendMaxCode[0], h->iExtendMaxCode[1]);
}

TEST_F(Init, RunInitStartsFromTheLastCodes)
{
    // The backup codes differ between the flows, which would expose a mix-up when they are copied
    // to the current position. The stage and the clear word start non-zero so that their reset can
    // be seen.
    h->stFocusBlock[0].uiCurCodeBak = 321;
    h->stFocusBlock[1].uiCurCodeBak = 300;
    h->stage[0] = 7;
    c0.runClearWords[2] = 9;
    OruAFRunInit(h);
    EXPECT_EQ(h->eAFType, 1);
    EXPECT_EQ(h->eFocusMode, 6);
    EXPECT_EQ(h->stage[0], 0);
    EXPECT_EQ(c0.curr.code, 321u);
    EXPECT_EQ(c1.curr.code, 300u);
    EXPECT_EQ(c0.runStarted, 1);
    EXPECT_EQ(c0.runClearWords[2], 0);
}

TEST_F(Init, CommonInitReleasesLocksAndChecksThePreview)
{
    // The run state is filled with leftovers first, since a fresh handle could pass many of the
    // checks below without any reset. Exposure is locked on flow 1 only and white balance on flow
    // 0 only, so each release must name the right flow.
    h->stAELock[1].bAElockFlag = 1;
    h->bAWBLockFlag[0] = 1;
    h->stFocusBlock[0].uiCurCodeBak = 400;
    h->stFocusBlock[0].point_light_Flag = 1;
    h->aiLaserDis[3] = 55;
    h->iLaserDmapAnalysed = 1;
    // The camera-open trigger and the in-focus face watch of the last run.
    h->iOpenCameraTrigger = 1;
    h->bFirstMotionWatch = 1;
    h->face.bInFocusRestartDone = 1;
    h->face.iInFocusFaceStableCnt = 4;
    h->run.bKeepTriggerPara = 1;
    h->run.continue_steps[0] = 0;
    h->run.continue_steps[1] = -1;
    h->run.down_hill[1] = 4;
    h->Camera_Enable[0] = 0;
    h->stFocusBlock[0].bRunDone = h->stFocusBlock[1].bRunDone = 1;
    h->bMoveResultSet = 1;
    h->bMoveInTrigger = h->bMoveToHoldInTrigger = 1;
    ASSERT_EQ(OruAFRunCommonInit(h), 0);
    EXPECT_EQ(h->stFocusBlock[0].bRunDone + h->stFocusBlock[1].bRunDone, 0) << "the last run's end";
    EXPECT_EQ(h->bMoveResultSet, 0) << "the last watch's move result";
    EXPECT_EQ(h->bMoveInTrigger + h->bMoveToHoldInTrigger, 0) << "a refocus asked for during the run";
    EXPECT_EQ(h->iOpenCameraTrigger, 0);
    EXPECT_EQ(h->bFirstMotionWatch, 0);
    EXPECT_EQ(h->face.bInFocusRestartDone, 0);
    EXPECT_EQ(h->face.iInFocusFaceStableCnt, 0);
    EXPECT_TRUE(oru5::called("ae_lock 1 0"));
    EXPECT_TRUE(oru5::called("awb_lock 0 0"));
    EXPECT_EQ(h->stAELock[1].iAELockState, 3);
    EXPECT_EQ(h->stAELock[1].bAElockFlag, 0);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 400);
    EXPECT_EQ(h->stFocusBlock[0].point_light_Flag, 0);
    for (int f = 0; f < ORU_FLOWS; f++) {
        EXPECT_EQ(h->last_contrast[f], 1000000) << f;
        EXPECT_EQ(h->run.continue_steps[f], 3) << f << ": the zone allowance of a fresh run";
        EXPECT_EQ(h->run.down_hill[f], 0) << f;
        EXPECT_EQ(h->Camera_Enable[f], 1) << f;
    }
    EXPECT_EQ(h->iVCMStep[1], 32);
    EXPECT_EQ(h->aiLaserDis[3], 0);
    EXPECT_EQ(h->iLaserDmapAnalysed, 0);
    EXPECT_EQ(h->iSingalOrDualMode, 1);
    EXPECT_EQ(h->eRelType, 1);
    EXPECT_EQ(h->preview_width, 1920);

    // A width of 139 is too small and 4097 one too large, while 4096 is still accepted. The logged
    // line belongs to the last refused width.
    for (uint32_t bad : {139u, 4097u}) {
        oru5::world().preview_w = bad;
        EXPECT_EQ(OruAFRunCommonInit(h), -1);
    }
    EXPECT_TRUE(bench::logged("[smartAf]AFRunCommonInit: illegal preview width/height: 4097/1080"));
    oru5::world().preview_w = 4096;
    EXPECT_EQ(OruAFRunCommonInit(h), 0);
}

// With the laser on, each run reads the laser's factory calibration (slot 93).
TEST_F(Init, RunCommonInitReadsTheLaserCalibrationWithTheLaserOn)
{
    struct Case {
        int32_t laser;
        int ret;
        bool read;
        const char *line;
    } cases[] = {
        {0, 0, false, nullptr},
        {1, 0, true, "[smartAf]AFRunCommonInit: offset:24, xtalk:7, x:1.500000, y:2.500000, w:30.000000, "
                     "h:40.000000, angle:0.250000"},
        {1, -1, true, "[smartAf]AFRunCommonInit: af_get_laser_nv_info function is error"},
    };
    for (const Case &k : cases) {
        // The recorded calls are cleared for each row; otherwise a read from an earlier row would
        // still be found.
        oru5::world().calls.clear();
        h->laser_enable = k.laser;
        oru5::world().laser_nv_ret = k.ret;
        h->stLaserNvInfo = laser_nv_info_t{};
        // A failed laser read is only logged: the run set-up still returns 0 and the calibration
        // offset stays at 0.
        ASSERT_EQ(OruAFRunCommonInit(h), 0);
        EXPECT_EQ(k.read, oru5::called("laser_nv")) << k.laser << "/" << k.ret;
        if (k.line != nullptr)
            EXPECT_TRUE(bench::logged(k.line)) << k.line;
        EXPECT_EQ(k.laser == 1 && k.ret == 0 ? 24 : 0, h->stLaserNvInfo.offset);
    }
}

}  // namespace
