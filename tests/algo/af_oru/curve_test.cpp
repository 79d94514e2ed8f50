// Curves of a dual-camera focus run: fits, clean-up, judgements, the samples
// of a step, the Try-stage recognition and the whole-curve analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "af_bench.h"
#include "algo/af/oru/oru_curve.h"
#include "algo/af/oru/oru_topsearch.h"
#include "algo/core/core_fakes.h"

namespace {

struct Pt {
    int32_t code, contrast;
};

std::vector<af_point_t> make_curve(const std::vector<Pt> &pts)
{
    std::vector<af_point_t> c(AF_CURVE_POINTS);
    for (size_t i = 0; i < pts.size(); i++)
        c[i] = {pts[i].contrast, pts[i].code, 0};
    return c;
}

// The bench's test curve: 500 + 20,000 exp(-(c - peak)^2 / 7200).
int32_t gauss(int code, int peak)
{
    const double d = code - peak;
    return static_cast<int32_t>(500 + 20000 * std::exp(-d * d / 7200.0));
}

class Curves : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        for (int f = 0; f < ORU_FLOWS; f++) {
            vcm_info_t &v = core.vcm[f];
            v.offsetInit = 100;
            v.fullRange = 700;
            v.coarseStep = 24;
            v.fineStep = 8;
            v.normalStrideRatio = 16;
            v.videoStrideRatio = 16;
            core.ctrl[f].otp.start = 144;
            core.ctrl[f].otp.end = 600;
            h()->iVCMStep[f] = 24;
        }
        h()->vcm_info = core.vcm[0];
        h()->vcm_info.lowTopPointCnt = 100;  // the low-top judgement off unless a test sets it
    }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    bench::Core core;
};

TEST(CurveFits, ThreePointTopCodesOfTheWorkedExamples)
{
    struct Case {
        int64_t x[3], y[3], top;
    } cases[] = {
        {{100, 120, 140}, {5000, 8000, 6000}, 122},
        {{100, 140, 180}, {9000, 10000, 3000}, 125},
        {{100, 120, 140}, {7000, 7000, 7000}, 120},  // flat: c2 not negative, the middle code
        {{100, 101, 200}, {1000, 2000, 1990}, 101},  // vertex outside the outer codes would be replaced
    };
    for (const Case &c : cases) {
        int64_t top = -1;
        ASSERT_EQ(0, AFCalTopCode(c.x, c.y, &top)) << c.top;
        if (c.top == 101)
            EXPECT_TRUE(top >= 100 && top <= 200);
        else
            EXPECT_EQ(c.top, top);
    }
    // Equal codes give no fit and leave the output alone.
    const int64_t x[3] = {120, 120, 120}, y[3] = {1, 2, 3};
    int64_t top = 77, co[3];
    EXPECT_EQ(-1, AFQuadraticFit(x, y, co));
    EXPECT_EQ(-1, AFCalTopCode(x, y, &top));
    EXPECT_EQ(77, top);
}

TEST(CurveFits, ClusterAnalysisDropsTheFarthestUntilFourRemain)
{
    int64_t tops[5] = {200, 104, 100, 106, 102};
    int64_t out = 0;
    ASSERT_EQ(0, AFTopsClusterAnalysis(tops, 5, &out));
    EXPECT_EQ(103, out);
    int64_t three[3] = {10, 20, 31};
    ASSERT_EQ(0, AFTopsClusterAnalysis(three, 3, &out));
    EXPECT_EQ(20, out);
    EXPECT_EQ(-1, AFTopsClusterAnalysis(nullptr, 5, &out));
    EXPECT_EQ(-1, AFTopsClusterAnalysis(three, 0, &out));
    EXPECT_EQ(-1, AFTopsClusterAnalysis(three, 3, nullptr));
}

TEST(CurveFits, PeakTriplesAndTheFivePointFit)
{
    struct Case {
        int64_t x[3], y[3];
        int peak;
    } cases[] = {
        {{1, 2, 3}, {1, 5, 2}, 1}, {{1, 2, 3}, {5, 5, 5}, 0}, {{1, 2, 3}, {5, 5, 4}, 1},
        {{1, 3, 2}, {1, 5, 2}, 0}, {{1, 2, 3}, {1, 2, 3}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.peak, AFIsPeakTriple(c.x, c.y));

    // A symmetric peak at 160 sampled every 24 codes.
    int64_t x[5], y[5];
    for (int i = 0; i < 5; i++) {
        x[i] = 112 + 24 * i;
        y[i] = gauss(static_cast<int>(x[i]), 162);
    }
    int64_t top = 0;
    ASSERT_EQ(0, AFFiveFitTopCode(x, y, &top));
    EXPECT_NEAR(162, top, 3);
    // A monotonic curve has no peak-shaped triple: no result.
    const int64_t ry[5] = {1, 2, 3, 4, 5};
    top = 55;
    EXPECT_EQ(-1, AFFiveFitTopCode(x, ry, &top));
    EXPECT_EQ(55, top);
}

TEST(CurveCleanUp, RepeatedCodesMergeBySuccessiveMeansAndSameSamplesCollapse)
{
    auto c = make_curve({{100, 10}, {100, 20}, {100, 40}});
    int32_t n = 3;
    AFRemoveRepeatedCode(c.data(), &n);
    ASSERT_EQ(1, n);
    EXPECT_EQ(27, c[0].contrast);

    auto s = make_curve({{100, 50}, {100, 50}, {100, 50}, {124, 60}});
    n = 4;
    AFRemoveSameContrast(s.data(), &n, AF_CURVE_MAIN);
    ASSERT_EQ(3, n);
    EXPECT_EQ(124, s[2].code);

    // The face main curve also loses its saturated samples.
    auto f = make_curve({{100, 10}, {124, 8000000}, {148, 7600000}, {172, 30}});
    n = 4;
    AFRemoveSameContrast(f.data(), &n, AF_CURVE_FACE_MAIN);
    ASSERT_EQ(2, n);
    EXPECT_EQ(172, f[1].code);
}

TEST(CurveCleanUp, TopIndexIsTheFirstStrictMaximum)
{
    auto zero = make_curve({{100, 0}, {124, -5}, {148, 0}});
    int32_t n = 3;
    EXPECT_EQ(0, AFFindTopIndex(zero.data(), &n));
    auto two = make_curve({{100, 5}, {124, 9}, {148, 9}, {172, 1}});
    n = 4;
    EXPECT_EQ(1, AFFindTopIndex(two.data(), &n));
    EXPECT_EQ(1, AFFindTopIndexFlat(two.data(), &n));
}

TEST_F(Curves, MultiPeakJudgementIs64BitAndAPlateauHasNoPeak)
{
    af_trip_t info = {};
    // A plateau of contrasts whose 100-fold products pass 32 bits.
    std::vector<Pt> pts;
    for (int i = 0; i < 12; i++)
        pts.push_back({100 + 24 * i, 25000000});
    auto c = make_curve(pts);
    int32_t n = 12;
    AFJudeMultiPeak(h(), &info, c.data(), &n, 0, 0);
    EXPECT_EQ(0, info.af_analysis);
    // Three clear peaks.
    auto m = make_curve({{100, 900}, {124, 100}, {148, 900}, {172, 100}, {196, 900}});
    n = 5;
    AFJudeMultiPeak(h(), &info, m.data(), &n, 0, 0);
    EXPECT_EQ(AF_ANALYSIS_MULTI_TOP, info.af_analysis);
}

TEST_F(Curves, RecheckDoesNotDivideByAZeroMinimum)
{
    // Two peaks, the minimum -1: C_min + 1 = 0 gives no slope and no bit.
    auto c = make_curve({{100, 10}, {124, 500}, {148, -1}, {172, 600}, {196, 20}});
    int32_t n = 5;
    uint8_t bits = 0;
    AFReCheckMultiPeak(0, &bits, c.data(), &n, 3, h());
    EXPECT_EQ(0, bits);
    // The same shape with a minimum of 0 is judged (slope 600 x 100 / 24 is far above 1.17).
    c[2].contrast = 0;
    AFReCheckMultiPeak(0, &bits, c.data(), &n, 3, h());
    EXPECT_EQ(0, bits);
    // A shallow double peak over a wide code span sets the bit.
    auto w = make_curve({{100, 1000}, {300, 1100}, {500, 1000}, {700, 1150}, {900, 1000}});
    AFReCheckMultiPeak(0, &bits, w.data(), &n, 3, h());
    EXPECT_EQ(AF_ANALYSIS_MULTI_TOP, bits);
}

TEST_F(Curves, RollingShutterCorrection)
{
    af_ctrl &c = core.ctrl[0];
    auto curve = make_curve({{100, 1000}, {124, 0}});
    c.iStepNum = 0;
    // No rolling shutter: only the first step after a turn takes the previous sample.
    af_top_t p = {3000, 124};
    AFAdjustContrast(0, curve.data(), 1, &p, h());
    EXPECT_EQ(3000, p.contrast);
    c.iStepNum = 1;
    AFAdjustContrast(0, curve.data(), 1, &p, h());
    EXPECT_EQ(1000, p.contrast);
    // Half the rows before the move, none during it: m = (old + new) / 2.
    c.iStepNum = 0;
    c.before_time = 100;
    c.lens_time = 0;
    c.after_time = 100;
    p = {2000, 124};
    AFAdjustContrast(0, curve.data(), 1, &p, h());
    EXPECT_EQ(3000, p.contrast);
    p = {400, 124};  // below the old contribution: never below 1
    AFAdjustContrast(0, curve.data(), 1, &p, h());
    EXPECT_EQ(1, p.contrast);
    // The first sample of a run (index 0 with iStepNum 0) has no previous one.
    p = {777, 100};
    c.before_time = c.lens_time = 0;
    AFAdjustContrast(0, curve.data(), 0, &p, h());
    EXPECT_EQ(777, p.contrast);
}

// Each call answers with one reason. At step 0 there is no earlier point:
// only what reads it is skipped, so the rolling-shutter and lens-timing tests
// still answer with their own lines, and the weighing keeps the frame as it is.
TEST_F(Curves, RollingShutterCorrectionLogsTheReasonThatApplies)
{
    af_ctrl &c = core.ctrl[0];
    auto curve = make_curve({{100, 400}, {124, 0}});
    struct Case {
        int index, step_num;
        uint32_t t1, t2, t3;
        const char *line;
    } cases[] = {
        {0, 1, 1000, 2000, 3000, "[smartAf]AFAdjustContrast: curr step cnt is 0, do not need adjust!"},
        {0, 0, 0, 0, 3000, "[smartAf]AFAdjustContrast: There is no rolling shutter, do not need adjust!"},
        {0, 0, 1000, 2000, 0, "[smartAf]AFAdjustContrast: after lens move time is zero, can not adjust contrast!"},
        {0, 0, 1000, 2000, 3000, "[smartAf]AFAdjustContrast: curr step cnt is 0, do not need adjust!"},
        {1, 0, 0, 0, 3000, "[smartAf]AFAdjustContrast: There is no rolling shutter, do not need adjust!"},
        {1, 0, 1000, 2000, 0, "[smartAf]AFAdjustContrast: after lens move time is zero, can not adjust contrast!"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.line) + " at index " + std::to_string(k.index));
        bench::lines().clear();
        c.iStepNum = k.step_num;
        c.before_time = k.t1;
        c.lens_time = k.t2;
        c.after_time = k.t3;
        af_top_t p = {1000, 124};
        AFAdjustContrast(0, curve.data(), k.index, &p, h());
        EXPECT_EQ(1000, p.contrast);
        EXPECT_EQ(1, core_fakes::count_lines(k.line));
        EXPECT_EQ(1, core_fakes::count_lines("AFAdjustContrast: ")) << "one reason per call";
    }
    // The weighing logs the point before (debug) and after (info), in that order.
    bench::lines().clear();
    c.iStepNum = 0;
    c.before_time = 100;
    c.lens_time = 0;
    c.after_time = 100;
    af_top_t p = {2000, 124};
    AFAdjustContrast(0, curve.data(), 1, &p, h());
    EXPECT_EQ(3600, p.contrast);
    ASSERT_EQ(2, core_fakes::count_lines("AFAdjustContrast: "));
    std::vector<std::string> seen;
    for (const std::string &l : bench::lines())
        if (l.find("AFAdjustContrast: ") != std::string::npos)
            seen.push_back(l);
    EXPECT_NE(std::string::npos, seen[0].find("before adjust contrast, curr_code:0x7c, curr_contrast:2000"));
    EXPECT_NE(std::string::npos, seen[1].find("after adjust contrast, curr_code:0x7c, curr_contrast:3600"));
}

TEST_F(Curves, SavingAStepFillsTheCurvesAndTheExifFields)
{
    af_focus_block_t &b = h()->stFocusBlock[0];
    h()->trip[0] = {};
    h()->trip[0].dir = 1;
    h()->trip[0].step = 24;
    h()->stage[0] = 2;
    h()->exposureTime = 10000;
    h()->gain = 64;
    h()->stStatCopy[0].fvHist = 4321;
    b.point_light_Flag = 1;
    b.pLightNum = 3;
    b.curr_pos = {5000, 148};
    h()->laserDist = 812.7f;
    AFSaveFocusTripInfo(0, h());
    EXPECT_EQ(1, h()->trip[0].step_cnt);
    EXPECT_EQ(5000, b.curve[0].pt[0].contrast);
    EXPECT_EQ(148, b.curve[0].pt[0].code);
    EXPECT_EQ(4321, b.curve[1].pt[0].contrast);
    EXPECT_EQ(8388608 / 4, b.curve6.pt[0].contrast);
    EXPECT_EQ(812, h()->aiLaserDis[0]);
    EXPECT_EQ(148, h()->exifWork.code0[0]);
    EXPECT_EQ(4321u, h()->exifWork.hist0[0]);
    EXPECT_EQ(0x22, h()->exifWork.stepByte0[0]);  // direction +1 -> 2, stage 2
    EXPECT_EQ(10000u, h()->exifWork.expoTime[0][0]);

    // Single-frame AF: the stored code is that of the previous position.
    core.ctrl[1].single_frame_af = 1;
    core.ctrl[1].iStepNum = 5;
    h()->trip[1] = {};
    h()->trip[1].dir = -1;
    h()->trip[1].step = 24;
    h()->trip[1].step_cnt = 5;
    h()->stFocusBlock[1].curve[0].pt[4] = {900, 200, 0};
    h()->stFocusBlock[1].curr_pos = {1200, 176};
    AFSaveFocusTripInfo(1, h());
    EXPECT_EQ(200, h()->stFocusBlock[1].curve[0].pt[5].code);
    EXPECT_EQ(900, h()->stFocusBlock[1].curve[0].pt[5].contrast);  // first step after the turn
    EXPECT_EQ(900u, h()->exifWork.contrast1[5]);
    EXPECT_EQ(200, h()->exifRunArea.code1[5]);

    // A step past the curve's end is refused.
    h()->trip[0].step_cnt = AF_CURVE_POINTS;
    AFSaveFocusTripInfo(0, h());
    EXPECT_EQ(AF_CURVE_POINTS, h()->trip[0].step_cnt);
}

TEST_F(Curves, WholeCurveAnalysisFindsTheGaussianPeak)
{
    std::vector<Pt> pts;
    for (int code = 100; code <= 580; code += 24)
        pts.push_back({code, gauss(code, 330)});
    auto c = make_curve(pts);
    af_trip_t info = {};
    info.step_cnt = static_cast<int32_t>(pts.size());
    af_top_t top = {};
    int idx = -1;
    EXPECT_EQ(1, AFAnalysisFV(c.data(), &info, &top, 0, 0, &idx, h(), AF_CURVE_MAIN));
    EXPECT_EQ(0, info.af_analysis);
    EXPECT_NEAR(330, top.code, 4);
    EXPECT_EQ(c[idx].contrast, top.contrast);
    EXPECT_EQ(idx, h()->stFocusBlock[0].curveResult[0].iTopIndex);
    EXPECT_EQ(static_cast<int32_t>(pts.size()), h()->analysisCount);
}

TEST_F(Curves, TopCodeRulesAtTheEnds)
{
    // Two points, the top the second one above otp.end: contrast-weighted code.
    auto c = make_curve({{580, 1000}, {640, 3000}});
    af_trip_t info = {};
    info.step_cnt = 2;
    af_top_t top = {};
    int idx = 0;
    AFAnalysisFV(c.data(), &info, &top, 0, 0, &idx, h(), AF_CURVE_MAIN);
    EXPECT_EQ((2 * 3000 * 640 + 1000 * 580) / (2 * 3000 + 1000 + 1), top.code);
    // In a face run the same curve ends at otp.end.
    h()->face.bFaceMoveToHold = 1;
    c = make_curve({{580, 1000}, {640, 3000}});
    info.step_cnt = 2;
    AFAnalysisFV(c.data(), &info, &top, 0, 0, &idx, h(), AF_CURVE_MAIN);
    EXPECT_EQ(600, top.code);
    // A face top above otp.end inside the curve is clamped to it.
    c = make_curve({{560, 1000}, {620, 3000}, {680, 2000}});
    info.step_cnt = 3;
    AFAnalysisFV(c.data(), &info, &top, 0, 0, &idx, h(), AF_CURVE_MAIN);
    EXPECT_EQ(600, top.code);
    // Normal run: a top at the last point above otp.end blends the last three.
    h()->face.bFaceMoveToHold = 0;
    c = make_curve({{580, 1000}, {620, 2000}, {660, 3000}});
    info.step_cnt = 3;
    AFAnalysisFV(c.data(), &info, &top, 0, 0, &idx, h(), AF_CURVE_MAIN);
    const int64_t w1 = 5 * 2000 - 2 * 1000 - 2 * 3000, w2 = 5 * 3000 - 2 * 1000 - 2 * 2000;  // w0 < 0 counts 0
    EXPECT_EQ((w1 * 620 + w2 * 660) / (w1 + w2 + 1), top.code);
}

TEST_F(Curves, DarkCurveIsFlaggedAndTheResultIsZero)
{
    std::vector<Pt> pts;
    for (int i = 0; i < 10; i++)
        pts.push_back({100 + 24 * i, i == 4 ? 3 : 1});
    auto c = make_curve(pts);
    af_trip_t info = {};
    info.step_cnt = 10;
    af_top_t top = {};
    int idx = 0;
    EXPECT_EQ(0, AFAnalysisFV(c.data(), &info, &top, 0, 0, &idx, h(), AF_CURVE_MAIN));
    EXPECT_TRUE(info.af_analysis & AF_ANALYSIS_FLAT);
    EXPECT_EQ(2, AFJudgeResult(&info.af_analysis));
    uint8_t clean = 0;
    EXPECT_EQ(1, AFJudgeResult(&clean));
}

TEST_F(Curves, TryStageNeedsAnotherStepAtStepThreeWithSingleFrame)
{
    // Falling to the threshold at step 3: declining without single-frame AF only.
    for (int sfa = 0; sfa <= 1; sfa++) {
        SCOPED_TRACE(sfa);
        core.ctrl[1].single_frame_af = sfa;
        core.ctrl[1].iStepNum = 100;
        af_trip_t &t = h()->trip[1];
        t = {};
        t.start_pos = 100;
        t.end_pos = 700;
        t.dir = 1;
        t.step = 24;
        t.step_cnt = 3;
        t.top = {1000, 148};
        t.histtop = {1000, 148};
        af_point_t *c0 = h()->stFocusBlock[1].curve[0].pt;
        c0[0] = {900, 124, 0};
        c0[1] = {1000, 148, 0};
        c0[2] = {100, 172, 0};
        af_top_t p = {100, 172};
        const int stage = AFRecogniseCurve(1, &t, &p, &core.vcm[1], h());
        if (sfa == 0) {
            EXPECT_EQ(4, stage);  // declined: turned at the top for the coarse sweep
            EXPECT_EQ(-1, t.dir);
            EXPECT_EQ(116, p.code);  // below the lowest sample, by the fine step near the OTP start
        } else {
            EXPECT_EQ(2, stage);  // still trying in the same direction
            EXPECT_EQ(1, t.dir);
            EXPECT_EQ(196, p.code);
        }
    }
}

TEST_F(Curves, RisingPastAWholeRangeTripEndsTheRun)
{
    af_trip_t &t = h()->trip[0];
    t = {};
    t.start_pos = 100;
    t.end_pos = 700;
    t.dir = 1;
    t.step = 24;
    t.step_cnt = 10;
    t.top = {1000, 676};
    af_top_t p = {5000, 700};
    EXPECT_EQ(7, AFRecogniseCurve(0, &t, &p, &core.vcm[0], h()));
    EXPECT_EQ(1, t.dir);
    EXPECT_EQ(5000, t.top.contrast);
}

TEST_F(Curves, DeclineFarFromTheTopTurnsAtTheTopAndFollowsTheSampledEnd)
{
    // Flow 1 always turns at the top code; the next code goes below the lowest sample.
    af_trip_t &t = h()->trip[1];
    t = {};
    t.start_pos = 300;
    t.end_pos = 100;
    t.dir = -1;
    t.step = 24;
    t.step_cnt = 3;
    t.top = {9000, 276};
    t.histtop = {0, 0};
    af_point_t *c0 = h()->stFocusBlock[1].curve[0].pt;
    c0[0] = {8000, 300, 0};
    c0[1] = {9000, 276, 0};
    c0[2] = {2000, 252, 0};
    core.ctrl[1].curr.code = 252;
    af_top_t p = {2000, 252};
    EXPECT_EQ(4, AFDeclineCurve(1, &t, &p, &core.vcm[1], h()));
    EXPECT_EQ(1, t.dir);
    EXPECT_EQ(276, t.start_pos);
    EXPECT_EQ(324, p.code);  // above the highest sampled code (300)
    EXPECT_EQ(324u, core.ctrl[1].curr.code);
}

TEST_F(Curves, FaceTopCodeRules)
{
    struct Case {
        const char *what;
        std::vector<Pt> pts;
        int t;
        int32_t code;
    } cases[] = {
        // A second top two points left of the top: blend of the two tops.
        {"left second top", {{124, 100}, {148, 900}, {172, 800}, {196, 1000}, {220, 500}}, 3, 338800 / 1901},
        // Top barely above its right neighbour, far above the left: blend of the two.
        {"flat top", {{148, 100}, {172, 500}, {196, 1000}, {220, 995}, {244, 200}}, 2, 414660 / 1996},
        // Equal spacing: 5/-2/-2 weights over the three points.
        {"weighted", {{148, 100}, {172, 800}, {196, 1000}, {220, 700}, {244, 100}}, 2, 495200 / 2601},
        // A top at the OTP start whose code fell more than 8 below it stays at the start.
        {"otp start", {{120, 900}, {144, 1000}, {168, 100}}, 1, 144},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto curve = make_curve(c.pts);
        int32_t n = static_cast<int32_t>(c.pts.size());
        af_top_t top = {};
        AFFVFaceCodeModify(0, h(), &top, curve.data(), &n, c.t);
        EXPECT_EQ(c.code, top.code);
    }
}

TEST_F(Curves, NormalTopCodeRulesNearTheOtpStart)
{
    // FV type 1, top at index 1 on the OTP start, rising gently from the left.
    auto c = make_curve({{120, 990}, {144, 1000}, {168, 500}});
    int32_t n = 3;
    af_top_t top = {};
    AFFVCodeModify(0, h(), &top, c.data(), &n, 1, 1, AF_CURVE_MAIN);
    EXPECT_EQ(490800 / 3491, top.code);
    EXPECT_EQ(0, h()->stFocusBlock[0].curveResult[0].bTopBelowOtp);
    // A right neighbour of contrast 0 makes the right ratio infinite: still the weighted code.
    auto z = make_curve({{120, 990}, {144, 1000}, {168, 0}});
    n = 3;
    AFFVCodeModify(0, h(), &top, z.data(), &n, 1, 1, AF_CURVE_MAIN);
    EXPECT_EQ(406800 / 2991, top.code);
    // Enlarged window, top below the OTP start and hardly above the OTP-start sample.
    h()->enlarge_flag[0] = 1;
    auto e = make_curve({{100, 500}, {120, 1000}, {144, 980}, {168, 300}});
    n = 4;
    AFFVCodeModify(0, h(), &top, e.data(), &n, 1, 0, AF_CURVE_MAIN);
    EXPECT_EQ(1, h()->stFocusBlock[0].curveResult[0].bTopBelowOtp);
    EXPECT_EQ(0, h()->stFocusBlock[0].curveResult[0].bKeepBelowOtpTop);
    EXPECT_TRUE(bench::logged("need push vcm to otp start"));
}

TEST_F(Curves, AFirstPointTopBelowTheOtpStartIsRefinedFromItsNeighbours)
{
    struct Case {
        const char *name;
        std::vector<Pt> pts;
        int enlarge, fv_type;
        int32_t code;  // -1: the learned infinity code
        int32_t keep;
    } cases[] = {
        {"steep fall", {{100, 5000}, {120, 2000}, {140, 1000}}, 0, 1, 120, 0},
        // (3000 x 100 + 2 x 2000 x 120 + 1000 x 140) / 8001
        {"weighted", {{100, 3000}, {120, 2000}, {140, 1000}}, 0, 1, 920000 / 8001, 0},
        {"enlarged, kept", {{100, 3000}, {120, 2900}, {140, 1000}}, 1, 0, 100, 1},
        {"enlarged, infinity", {{100, 3000}, {120, 1000}, {140, 2900}}, 1, 0, -1, 0},
    };
    for (const Case &k : cases) {
        h()->enlarge_flag[0] = k.enlarge;
        h()->stFocusBlock[0].curveResult[AF_CURVE_ENLARGE_LARGE].bKeepBelowOtpTop = 1 - k.keep;
        auto c = make_curve(k.pts);
        int32_t n = 3;
        af_top_t top = {};
        AFFVCodeModify(0, h(), &top, c.data(), &n, 0, k.fv_type, AF_CURVE_ENLARGE_LARGE);
        uint16_t inf[ORU_FLOWS] = {0, 0};
        OruAFGetInfiniteCode(h(), &inf[0], &inf[1]);
        EXPECT_EQ(k.code < 0 ? inf[0] : k.code, top.code) << k.name;
        EXPECT_EQ(1, h()->stFocusBlock[0].curveResult[AF_CURVE_ENLARGE_LARGE].bTopBelowOtp) << k.name;
        if (k.enlarge == 1)
            EXPECT_EQ(k.keep, h()->stFocusBlock[0].curveResult[AF_CURVE_ENLARGE_LARGE].bKeepBelowOtpTop) << k.name;
    }
}

TEST_F(Curves, EnlargeRunCountsOnlyPeaksNearTheTop)
{
    auto c = make_curve({{100, 100}, {148, 500}, {196, 100}, {244, 900}, {292, 100}, {340, 400}, {388, 100}});
    EXPECT_EQ(3, AFFindCurvePeak(0, c.data(), 7, 3, h()));
    h()->enlarge_flag[0] = 1;
    EXPECT_EQ(2, AFFindCurvePeak(0, c.data(), 7, 3, h()));
}

TEST_F(Curves, NonFiniteLaserReadingIsStoredAsNoDistance)
{
    h()->laserDist = NAN;
    h()->stFocusBlock[0].curr_pos = {100, 200};
    AFSaveFocusTripInfo(0, h());
    EXPECT_EQ(0, h()->aiLaserDis[0]);
}

// The light value is the light scale over the point count + 1, for any
// count whose divisor is not 0 (a count of -1 takes the scale itself).
TEST_F(Curves, LightValueOfEveryPointCount)
{
    af_focus_block_t &b = h()->stFocusBlock[0];
    b.point_light_Flag = 1;
    b.curr_pos = {5000, 148};
    const struct {
        int32_t num, value;
    } rows[] = {{0, 8388608}, {7, 1048576}, {-1, 8388608}, {-2, -8388608}, {-5, -2097152}};
    for (const auto &r : rows) {
        h()->trip[0] = {};
        h()->trip[0].dir = 1;
        b.pLightNum = r.num;
        AFSaveFocusTripInfo(0, h());
        EXPECT_EQ(r.value, b.curve6.pt[0].contrast) << r.num;
        EXPECT_EQ(static_cast<uint32_t>(r.value), h()->exifWork.light0[0]) << r.num;
    }
}

TEST_F(Curves, DeclineNearTheTopOnFlowZeroTurnsAtTheCurrentCode)
{
    af_trip_t &t = h()->trip[0];
    t = {};
    t.start_pos = 100;
    t.end_pos = 700;
    t.dir = 1;
    t.step = 24;
    t.step_cnt = 5;
    t.top = {5000, 300};
    af_top_t p = {1000, 348};  // two coarse steps past the top
    EXPECT_EQ(4, AFDeclineCurve(0, &t, &p, &core.vcm[0], h()));
    EXPECT_EQ(-1, t.dir);
    EXPECT_EQ(348, t.start_pos);
    EXPECT_EQ(348, t.top.code);
    EXPECT_EQ(1000, t.top.contrast);
    EXPECT_EQ(324, p.code);
}

TEST_F(Curves, FaceAndEnlargeStepsFillTheirCurvesFromTheKeptFvs)
{
    af_focus_block_t &b = h()->stFocusBlock[0];
    h()->trip[0] = {};
    h()->trip[0].dir = 1;
    h()->face.bFaceMoveToHold = 1;
    h()->keptFv[0].main = {700, 999};
    h()->keptFv[0].face = {800, 999};
    h()->keptFv[0].largeFace = {900, 999};
    h()->stStatCopy[0].fvHist = 50;
    b.curr_pos = {600, 196};
    AFSaveFocusTripInfo(0, h());
    EXPECT_EQ(700, b.curve[AF_CURVE_FACE_MAIN].pt[0].contrast);
    EXPECT_EQ(196, b.curve[AF_CURVE_FACE_MAIN].pt[0].code);
    EXPECT_EQ(800, b.curve[AF_CURVE_FACE].pt[0].contrast);
    EXPECT_EQ(900, b.curve[AF_CURVE_FACE_LARGE].pt[0].contrast);
    EXPECT_EQ(700u, h()->exifWork.light0[0]);
    EXPECT_EQ(800u, h()->exifWork.face0[0]);
    EXPECT_EQ(50u, h()->exifWork.hist0[0]);  // the histogram field ends with curve 1's value

    // Enlarged windows: curves 3 and 4 take the kept points with their own codes.
    h()->face.bFaceMoveToHold = 0;
    h()->enlarge_flag[0] = 1;
    h()->keptFv[0].enlargeFace = {1100, 220};
    h()->keptFv[0].enlargeLarge = {1200, 220};
    b.curr_pos = {650, 220};
    AFSaveFocusTripInfo(0, h());
    EXPECT_EQ(1100, b.curve[AF_CURVE_FACE].pt[1].contrast);
    EXPECT_EQ(1200, b.curve[AF_CURVE_ENLARGE_LARGE].pt[1].contrast);
    EXPECT_EQ(220, b.curve[AF_CURVE_ENLARGE_LARGE].pt[1].code);
    EXPECT_EQ(1100u, h()->exifWork.light0[1]);
    EXPECT_EQ(2, h()->trip[0].step_cnt);
}

}  // namespace
