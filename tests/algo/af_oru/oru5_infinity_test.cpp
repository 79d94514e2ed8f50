// Infinity self-calibration and retrigger of the dual-camera core.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_infinity.h"
#include "algo/af/oru/oru_trigger.h"
#include "oru5_world.h"

namespace {

class Infinity : public ::testing::Test {
public:
    void SetUp() override
    {
        oru5::reset();
        rig.core.ctrl[0].otp.start = 200;
        rig.core.ctrl[1].otp.start = 190;
        h->iSingalOrDualMode = 1;
        h->iZoom = 100;
        h->eRelType = 1;
        h->iOpenCameraTrigger = 0;
        h->face.bFaceDetect = 0;
        h->bInfCalibGot = 1;
        h->exifWork.flagC = 0x09;  // normal curve on both flows
        h->iDmapReliable = 1;
        h->iDmapDist = 4000;
        for (int f = 0; f < 2; f++)
            set_curve(f, {3000, 5000, 6000, 4000, 3000});
    }
    void set_curve(int f, std::initializer_list<int32_t> c)
    {
        int i = 0, top = 0;
        for (int32_t v : c) {
            h->stFocusBlock[f].curve[0].pt[i] = {v, 200 + 16 * i, 0};
            top = v > top ? v : top;
            i++;
        }
        h->trip[f].step_cnt = i;
        h->trip[f].top = {top, 0};
        h->trip[f].af_analysis = 0;
    }
    void learn(int f, int band, uint16_t total, uint16_t count)
    {
        h->stInfCalib.usTotalCode[f][band] = total;
        h->stInfCalib.usCount[f][band] = count;
    }
    oru5::Rig rig;
    ST_AF_DATA_HANDLE *h = rig.h;
};

TEST(InfinityBand, EightDegreeBandsFrom16)
{
    const struct {
        int8_t t;
        int band;
    } rows[] = {{-128, 0}, {-5, 0}, {23, 0}, {24, 1}, {31, 1}, {32, 2}, {40, 3}, {47, 3}, {48, 4}, {127, 4}};
    for (const auto &r : rows)
        EXPECT_EQ(oru_inf_band(r.t), r.band) << int(r.t);
}

TEST_F(Infinity, ThirtyFirstSampleReplacesOneThirtieth)
{
    rig.core.ctrl[0].otp.start = 225;
    learn(0, 1, 6000, 30);
    OruAFBuildInfCalibData(h, 230, 190);
    EXPECT_EQ(h->stInfCalib.usTotalCode[0][1], 6030);
    EXPECT_EQ(h->stInfCalib.usCount[0][1], 30);
    EXPECT_EQ(h->stInfCalib.usTotalCode[1][1], 190);
    EXPECT_EQ(h->stInfCalib.usCount[1][1], 1);
    EXPECT_TRUE(bench::logged("[smartAF]OruAFBuildInfCalibData save infinite data success"));
    ASSERT_EQ(oru5::world().saved_calib.size(), 60u);
    uint16_t saved;
    std::memcpy(&saved, oru5::world().saved_calib.data() + 2, 2);  // flow 0, band 1
    EXPECT_EQ(saved, 6030);
}

// Temperatures that could not be read (the device answers 0 and leaves them)
// are the last ones the frames read: a run at 40 degrees is learned in the
// 40-degree band and saved there, and the learned code of that band is used,
// not the 0-degree band's.
TEST_F(Infinity, AnUnreadTemperatureIsTheLastOneRead)
{
    h->run.sensorTempAll[0] = h->run.sensorTempAll[1] = 40;  // band 3
    oru5::world().temp_unread = true;
    OruAFBuildInfCalibData(h, 200, 190);
    EXPECT_EQ(h->stInfCalib.usCount[0][3], 1);
    EXPECT_EQ(h->stInfCalib.usCount[1][3], 1);
    EXPECT_EQ(h->stInfCalib.usCount[0][0], 0);
    learn(0, 3, 5 * 195, 5);
    learn(1, 3, 5 * 185, 5);
    uint16_t c0 = 0, c1 = 0;
    OruAFGetInfiniteCode(h, &c0, &c1);
    EXPECT_EQ(c0, 195);
    EXPECT_EQ(c1, 185);
}

TEST_F(Infinity, OnlyCleanDistantContinuousRunsAreLearned)
{
    const struct {
        const char *name;
        void (*spoil)(Infinity &);
    } rows[] = {
        {"peak at the end", [](Infinity &t) { t.set_curve(0, {3000, 4000, 6000}); }},
        {"two peaks", [](Infinity &t) { t.set_curve(0, {3000, 6000, 4000, 5000, 3000}); }},
        {"two points", [](Infinity &t) { t.set_curve(0, {3000, 6000}); }},
        {"weak peak", [](Infinity &t) { t.set_curve(0, {2000, 4999, 3000}); }},
        {"flat", [](Infinity &t) { t.set_curve(0, {9000, 10000, 9000}); }},
        {"zone curve", [](Infinity &t) { t.h->exifWork.flagC = 0x0A; }},
        {"touch", [](Infinity &t) { t.h->eRelType = 2; }},
        {"zoom", [](Infinity &t) { t.h->iZoom = 200; }},
        {"camera-open run", [](Infinity &t) { t.h->iOpenCameraTrigger = 1; }},
        {"face run", [](Infinity &t) { t.h->face.bFaceDetect = 1; }},
        {"near depth", [](Infinity &t) { t.h->iDmapDist = 3000; }},
        {"code far from otp", [](Infinity &t) { t.rig.core.ctrl[1].otp.start = 250; }},
    };
    for (const auto &r : rows) {
        SetUp();
        r.spoil(*this);
        OruAFBuildInfCalibData(h, 200, 190);
        EXPECT_EQ(h->stInfCalib.usCount[0][1], 0) << r.name;
        EXPECT_TRUE(oru5::world().saved_calib.empty()) << r.name;
    }
    SetUp();
    set_curve(0, {20000, 23000, 20000});  // above 20000 a 1.15 ratio is enough
    OruAFBuildInfCalibData(h, 200, 190);
    EXPECT_EQ(h->stInfCalib.usCount[0][1], 1);
}

// A curve of another window type is refused; the line shows the flow's bits of the
// window-type byte where they stand (flow 1's field 2 reads 0x10, not 0x2).
TEST_F(Infinity, AWindowTypeFailureLogsTheFlowsBitsInPlace)
{
    const struct {
        uint8_t winType;
        const char *line;
    } rows[] = {
        {0x0A, "[smartAF]AFInfCheckCurveQuality flow 0 check fail win type:0x2"},
        {0x11, "[smartAF]AFInfCheckCurveQuality flow 1 check fail win type:0x10"},
        {0x19, "[smartAF]AFInfCheckCurveQuality flow 1 check fail win type:0x18"},
        {0x29, "[smartAF]AFInfCheckCurveQuality flow 1 check fail win type:0x28"},
    };
    for (const auto &r : rows) {
        bench::lines().clear();
        h->exifWork.flagC = r.winType;
        EXPECT_EQ(AFInfCheckCurveQuality(h), 1) << r.line;
        EXPECT_TRUE(bench::logged(r.line)) << r.line;
    }
}

TEST_F(Infinity, LearnedCodeOnlyNearTheOtpCode)
{
    uint16_t c0 = 0, c1 = 0;
    OruAFGetInfiniteCode(h, &c0, &c1);
    EXPECT_EQ(c0, 200);
    EXPECT_EQ(c1, 190);
    const struct {
        uint16_t total0, count0;
        uint16_t expect0;
    } rows[] = {{950, 5, 190}, {950, 4, 200}, {5 * 169, 5, 169}, {5 * 168, 5, 200}, {5 * 207, 5, 207},
                {5 * 208, 5, 200}};
    for (const auto &r : rows) {
        learn(0, 1, r.total0, r.count0);
        learn(1, 1, 5 * 185, 5);
        OruAFGetInfiniteCode(h, &c0, &c1);
        EXPECT_EQ(c0, r.expect0) << r.total0 << "/" << r.count0;
    }
    h->bInfCalibGot = 0;
    OruAFGetInfiniteCode(h, &c0, &c1);
    EXPECT_EQ(c0, 200);
}

TEST_F(Infinity, RetriggerRequestArmAndMisses)
{
    learn(0, 1, 1000, 5);
    learn(1, 1, 950, 5);
    OruAFRetriggerJudge(h, 170, 190);  // 30 below the learned 200
    EXPECT_EQ(h->iRetriggerRequest, 1);
    OruAFSetVarBeforeRetrigger(h);
    EXPECT_EQ(h->bRetriggerArmed, 1);
    EXPECT_EQ(h->iRetriggerRequest, 0);
    OruAFRetriggerJudge(h, 200, 190);  // the armed run ends in range
    EXPECT_EQ(h->stInfCalib.sMissCnt, 0);
    EXPECT_EQ(h->bRetriggerArmed, 0);
    for (int miss = 1; miss <= 5; miss++) {
        OruAFRetriggerJudge(h, 170, 190);
        EXPECT_EQ(h->iRetriggerRequest, 1);
        OruAFSetVarBeforeRetrigger(h);
        OruAFRetriggerJudge(h, 170, 190);
        EXPECT_EQ(h->stInfCalib.sMissCnt, miss);
        EXPECT_EQ(h->stInfCalib.sRetriggerOff, miss == 5 ? 1 : 0);
    }
    OruAFRetriggerJudge(h, 100, 100);
    EXPECT_EQ(h->iRetriggerRequest, 0);
    h->bFlashOnFlag = 1;
    h->bRetriggerArmed = 1;
    OruAFRetriggerJudge(h, 100, 100);
    EXPECT_EQ(h->bRetriggerArmed, 0);
}

// The request a run end leaves starts the next run: the trigger manager lets
// it through, the delayed trigger accepts it and arms the new run, whose end
// is judged as a hit or a miss. Without a request nothing starts.
TEST_F(Infinity, RetriggerRequestStartsTheArmedRun)
{
    learn(0, 1, 1000, 5);
    learn(1, 1, 950, 5);
    h->giNumFlagDoAF = 10;
    auto frame = [this] {
        h->bMoveToHoldInTrigger = 0;
        AFTriggerManager(h);
        return AFDelayTrigger(1, h);
    };
    (void)frame();
    EXPECT_EQ(h->bFinalTriggerFlag, 0) << "a run without a request";
    OruAFRetriggerJudge(h, 170, 190);  // ends 30 below the learned 200
    ASSERT_EQ(h->iRetriggerRequest, 1);
    EXPECT_EQ(0, frame());
    EXPECT_EQ(h->bMoveToHoldInTrigger, 1);
    EXPECT_EQ(h->bFinalTriggerFlag, 1);
    EXPECT_EQ(h->bRetriggerArmed, 1);
    EXPECT_EQ(h->iRetriggerRequest, 0);
    OruAFRetriggerJudge(h, 170, 190);  // the re-triggered run misses again
    EXPECT_EQ(h->stInfCalib.sMissCnt, 1);
    EXPECT_EQ(h->bRetriggerArmed, 0);
    EXPECT_EQ(h->iRetriggerRequest, 0) << "a miss asks for no further run";
}

}  // namespace
