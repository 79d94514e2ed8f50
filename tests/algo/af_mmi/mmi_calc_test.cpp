// Numeric helpers of the factory-test AF: levels, edges, thresholds, trip
// rules, next/fine codes, lens-model coefficients, shell lookups and the FV
// curve analysis, from tables of worked cases.
#include <gtest/gtest.h>

#include <cstring>

#include "mmi_fake.h"

using namespace mmi;

namespace {

using Ctx = mmi_fake::TestCtx;

uint32_t bits_of(float f)
{
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

mmi_trip_t trip(uint32_t start, uint32_t end, int32_t dir)
{
    mmi_trip_t t{};
    t.start_pos = start;
    t.end_pos = end;
    t.dir = dir;
    return t;
}

}  // namespace

TEST(MmiCalc, FvLevelBoundaries)
{
    const struct {
        int32_t value, level;
    } cases[] = {{20, 0}, {21, 1}, {50, 1}, {51, 2}, {79, 2}, {80, 3}, {-5, 0}, {1000, 3}};
    for (const auto &k : cases)
        EXPECT_EQ(MMIAFFvLevel(k.value, 100), k.level) << k.value;
}

TEST(MmiCalc, CodeAtEdgeFollowsTheLegDirection)
{
    mmi_trip_t t = trip(300, 100, -1);
    EXPECT_EQ(MMIAFCodeAtEdge(&t, 100), 1);
    EXPECT_EQ(MMIAFCodeAtEdge(&t, 90), 1);
    EXPECT_EQ(MMIAFCodeAtEdge(&t, 101), 0);
    EXPECT_EQ(MMIAFCodeAtEdge(&t, 300), 0);  // the upper end does not count going down
    t.dir = 1;
    EXPECT_EQ(MMIAFCodeAtEdge(&t, 300), 1);
    EXPECT_EQ(MMIAFCodeAtEdge(&t, 100), 0);
}

TEST(MmiCalc, ReverseSearchEndsAtTheRangeLimit)
{
    vcm_info_t v = mmi_fake::tuning();
    mmi_trip_t t = trip(100, 700, 1);
    MMIAFReverseSearch(&v, &t, 400);
    EXPECT_EQ(t.start_pos, 400u);
    EXPECT_EQ(t.dir, -1);
    EXPECT_EQ(t.end_pos, 100u);
    MMIAFReverseSearch(&v, &t, 300);
    EXPECT_EQ(t.dir, 1);
    EXPECT_EQ(t.end_pos, 700u);
}

TEST(MmiCalc, ThresholdsOfTheTuningExample)
{
    vcm_info_t v = mmi_fake::tuning();  // A 8, B 16, L 1000, H 5000
    EXPECT_EQ(MMIAFDeclineThreshold(800, &v), 600);
    EXPECT_EQ(MMIAFDeclineThreshold(6000, &v), 5625);
    EXPECT_EQ(MMIAFDeclineThreshold(3000, &v), 2750);
    EXPECT_EQ(MMIAFRiseThreshold(3000, &v), 3250);
    EXPECT_EQ(MMIAFDeclineThreshold(1000, &v), 750);
}

TEST(MmiCalc, ThresholdWithAZeroDivisorDoesNotTrap)
{
    vcm_info_t v = mmi_fake::tuning();
    mmi_vcm_set_word(&v, VCM_FV_DIV_LOW, 0);
    mmi_vcm_set_word(&v, VCM_FV_DIV_HIGH, 0);  // A + (B - A)(t - L)/(H - L) = 0
    EXPECT_EQ(MMIAFDeclineThreshold(3000, &v), 3000 - 750);
    EXPECT_EQ(MMIAFRiseThreshold(3000, &v), 3000 + 750);
    mmi_vcm_set_word(&v, VCM_FV_DIV_LOW, 8);
    mmi_vcm_set_word(&v, VCM_FV_HIGH_TH, 1000);  // H = L: the middle rule is never reached
    EXPECT_EQ(MMIAFDeclineThreshold(3000, &v), 3000 - (3000 >> 4));
}

// Tops near the largest focus value: the rise threshold holds at it instead of
// wrapping negative (every point would count as a rise), and the divisor of
// the middle rule is formed in 64 bits for any threshold span of the tuning.
TEST(MmiCalc, ThresholdsOfLargeTopsHoldAtTheLimit)
{
    vcm_info_t v = mmi_fake::tuning();  // A 8, B 16, L 1000, H 5000
    EXPECT_EQ(MMIAFRiseThreshold(INT32_MAX, &v), INT32_MAX);
    EXPECT_EQ(MMIAFRiseThreshold(2100000000, &v), INT32_MAX);
    EXPECT_EQ(MMIAFRiseThreshold(2000000000, &v), 2000000000 + (2000000000 >> 4));
    EXPECT_EQ(MMIAFDeclineThreshold(INT32_MAX, &v), INT32_MAX - (INT32_MAX >> 4));
    mmi_vcm_set_word(&v, VCM_FV_HIGH_TH, 2000000000);  // (B - A)(t - L) passes 32 bits
    EXPECT_EQ(MMIAFDeclineThreshold(1000000000, &v), 1000000000 - 1000000000 / 11);  // divisor 8 + 3
    EXPECT_EQ(MMIAFRiseThreshold(1000000000, &v), 1000000000 + 1000000000 / 11);
    mmi_vcm_set_word(&v, VCM_FV_LOW_TH, 0);
    mmi_vcm_set_word(&v, VCM_FV_DIV_LOW, 1);
    mmi_vcm_set_word(&v, VCM_FV_DIV_HIGH, 1);
    EXPECT_EQ(MMIAFRiseThreshold(1500000000, &v), INT32_MAX);  // t + t / 1
}

TEST(MmiCalc, ClampAndRemoveRepeatedCodes)
{
    uint32_t out = 0;
    EXPECT_EQ(MMIAFClampCode(710, 700, 100, &out), 0);
    EXPECT_EQ(out, 700u);
    EXPECT_EQ(MMIAFClampCode(90, 700, 100, &out), 0);
    EXPECT_EQ(out, 100u);
    EXPECT_EQ(MMIAFClampCode(300, 700, 100, &out), 1);
    EXPECT_EQ(out, 300u);

    mmi_point_t curve[4] = {{5, 100, 0}, {9, 116, 0}, {7, 100, 0}, {3, 132, 0}};
    uint32_t n = 4;
    MMIAFRemoveRepeatedCode(curve, &n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(curve[0].code, 116u);
    EXPECT_EQ(curve[0].fv, 9);
    EXPECT_EQ(curve[1].code, 100u);
    EXPECT_EQ(curve[1].fv, 7);
    EXPECT_EQ(curve[2].code, 132u);

    mmi_point_t equal[3] = {{4, 200, 0}, {4, 200, 0}, {4, 200, 0}};  // equal FVs: the earliest stays
    n = 3;
    MMIAFRemoveRepeatedCode(equal, &n);
    EXPECT_EQ(n, 1u);
    n = 200;  // a count beyond the curve is bounded by its 60 points
    mmi_point_t big[MMI_CURVE_POINTS]{};
    for (int i = 0; i < MMI_CURVE_POINTS; i++)
        big[i].code = static_cast<uint32_t>(i);
    MMIAFRemoveRepeatedCode(big, &n);
    EXPECT_EQ(n, 60u);
}

TEST(MmiCalc, TripRulesPlaceTheLeg)
{
    vcm_info_t v = mmi_fake::tuning();  // [100, 700], coarse 16, fine 8
    mmi_trip_t t{};
    mmi_pos_t p{0, 250};
    MMIAFTripTry(150, 600, &v, &t, &p);
    EXPECT_EQ(t.dir, 1);
    EXPECT_EQ(t.start_pos, 250u);
    EXPECT_EQ(t.end_pos, 700u);
    EXPECT_EQ(t.stride, 16);
    MMIAFTripTry(300, 600, &v, &t, &p);
    EXPECT_EQ(t.dir, -1);
    EXPECT_EQ(t.end_pos, 100u);

    t.dir = 1;
    p.code = 20;  // below the back-off: raised to it first
    MMIAFTripCoarse(&v, &t, &p, 32);
    EXPECT_EQ(t.start_pos, 0u);
    EXPECT_EQ(t.end_pos, 700u);
    p.code = 300;
    MMIAFTripCoarse(&v, &t, &p, 32);
    EXPECT_EQ(t.start_pos, 268u);
    t.dir = -1;
    MMIAFTripCoarse(&v, &t, &p, 32);
    EXPECT_EQ(t.start_pos, 300u);
    EXPECT_EQ(t.end_pos, 100u);

    mmi_pos_t top{0, 104};
    t.dir = 1;
    MMIAFTripFine(&v, &t, &top);
    EXPECT_EQ(t.start_pos, 100u);  // 96 clamped to offsetInit
    EXPECT_EQ(t.end_pos, 112u);
    EXPECT_EQ(t.stride, 8);

    t.step_cnt = 9;
    p.code = 700;
    MMIAFTripRestart(&v, &t, &p);
    EXPECT_EQ(t.dir, -1);
    EXPECT_EQ(t.step_cnt, 0u);
}

TEST(MmiCalc, NextAndFineCodesStayInTheLeg)
{
    mmi_trip_t t = trip(100, 700, -1);
    uint32_t next = 0;
    EXPECT_EQ(MMIAFGetNextCode(&t, 100, -1, &next), 0);
    EXPECT_EQ(next, 100u);
    EXPECT_EQ(mmi_fake::count_log("wrong diretion!!"), 1);
    EXPECT_EQ(MMIAFGetNextCode(&t, 300, -1, &next), 1);
    EXPECT_EQ(next, 284u);
    EXPECT_EQ(MMIAFGetNextCode(&t, 690, 1, &next), 0);
    EXPECT_EQ(next, 700u);
    EXPECT_EQ(t.stride, 16);

    mmi_trip_t f = trip(200, 300, 1);
    mmi_pos_t p{0, 150};
    next = 0;
    EXPECT_EQ(MMIAFGetFineCode(&f, &p, &next), 0);  // 166 lies below the leg: clamped
    EXPECT_EQ(next, 200u);
    p.code = 190;
    EXPECT_EQ(MMIAFGetFineCode(&f, &p, &next), 1);
    EXPECT_EQ(next, 206u);
    p.code = 300;
    next = 7;
    EXPECT_EQ(MMIAFGetFineCode(&f, &p, &next), 0);
    EXPECT_EQ(next, 7u);  // at the top end going up: unchanged
    f.dir = -1;
    p.code = 200;
    EXPECT_EQ(MMIAFGetFineCode(&f, &p, &next), 0);
    EXPECT_EQ(next, 7u);
}

TEST(MmiCalc, CalCoeffIsBitExact)
{
    Ctx k;
    k.ctrl[0].otp.start = 0x90;
    k.ctrl[0].otp.end = 0x300;
    ASSERT_EQ(MMIAFCalCoeff(0, &k.c), 0);
    EXPECT_EQ(bits_of(k.c.fFocalLength), 0x4093D70Au);
    EXPECT_EQ(bits_of(k.c.fCodePerExt[0]), 0x44f440c3u);
    EXPECT_EQ(bits_of(k.c.fCodeOffset[0]), 0xc302137cu);
    EXPECT_EQ(bits_of(k.c.fExtPerCode[0]), 0x3a0627efu);
    EXPECT_EQ(bits_of(k.c.fExtOffset[0]), 0x3d8854f8u);

    k.c.fCodePerExt[1] = 3.0f;
    k.ctrl[1].otp.start = k.ctrl[1].otp.end = 400;
    EXPECT_EQ(MMIAFCalCoeff(1, &k.c), -1);
    EXPECT_EQ(k.c.fFocalLength, 1.0f);
    EXPECT_EQ(k.c.fCodePerExt[1], 3.0f);
    EXPECT_EQ(mmi_fake::count_log("error(dCodeInf < dCodeMacro)"), 1);
}

TEST(MmiCalc, DualCameraVcmCodeInterpolatesInOneOverDistance)
{
    uint8_t rec[104]{};
    const uint16_t cam0[8] = {200, 300, 400, 600, 201, 301, 401, 601};
    for (int k = 0; k < 8; k++)
        memcpy(rec + 8 + 6 * k, &cam0[k], 2);
    int32_t code = -1;
    const struct {
        int32_t d, code;
    } cases[] = {{15, 400}, {35, 300}, {500, 200}, {7, 600}, {10, 487}};
    for (const auto &k : cases) {
        ASSERT_EQ(OruMMIDualCameraGetVcmCode(nullptr, 0, rec, k.d, 25, 30, &code), 0) << k.d;
        EXPECT_EQ(code, k.code) << k.d;
    }
    code = 77;
    EXPECT_EQ(OruMMIDualCameraGetVcmCode(nullptr, 0, rec, 6, 0, 0, &code), -1);
    EXPECT_EQ(OruMMIDualCameraGetVcmCode(nullptr, 0, rec, 501, 0, 0, &code), -1);
    EXPECT_EQ(code, 77);
    EXPECT_EQ(OruMMIDualCameraGetVcmCode(nullptr, 2, rec, 100, 0, 0, &code), 0);  // unknown camera: zeros
    EXPECT_EQ(code, 0);
}

TEST(MmiCalc, LeftToRightCodeMapsTheCalibrationPoints)
{
    mmi_fake::reset();
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    ASSERT_NE(k.c, nullptr);
    k.c->otp = mmi_fake::dev().otp;  // left 200/300/400/600, right 220/330/440/660
    const struct {
        uint32_t left, right;
    } cases[] = {{200, 220}, {300, 330}, {400, 440}, {600, 660}, {250, 275}, {100, 110}};
    for (const auto &c : cases)
        EXPECT_EQ(MMIAFLeftCode2RightCode(&k.core, c.left), c.right) << c.left;
    // Equal calibration codes: no division by zero, the segment's start.
    k.c->otp.left[2].code = 300;
    EXPECT_EQ(MMIAFLeftCode2RightCode(&k.core, 250), 275u);
    EXPECT_EQ(MMIAFLeftCode2RightCode(&k.core, 290), 319u);
    k.c->otp.left[3].code = 300;
    EXPECT_EQ(MMIAFLeftCode2RightCode(&k.core, 500), 440u);
    EXPECT_EQ(MMIAFLeftCode2RightCode(nullptr, 500), 0u);
    OruMMIDestroy(&k.core);
}

TEST(MmiCalc, AdjustVcmRangeAlignsOnceAndIsIdempotent)
{
    Ctx k;
    vcm_info_t &v = k.vcm[0];
    v.infiniteDistance = 96;
    v.normalDistanceEnd = 700;
    v.videoDistanceEnd = 650;
    v.strideOffset = 8;
    v.normalStep = 16;
    v.normalStrideRatio = 32;  // large step 32
    v.videoStep = 16;
    v.videoStrideRatio = 48;  // 48
    MMIAFAdjustVcmRange(0, &k.c);
    EXPECT_EQ((v.normalDistanceEnd - v.infiniteDistance - v.strideOffset) % 32, 0);
    EXPECT_GE(v.normalDistanceEnd, 700);
    EXPECT_LT(v.normalDistanceEnd, 700 + 32);
    EXPECT_EQ((v.videoDistanceEnd - v.infiniteDistance - v.strideOffset) % 48, 0);
    const vcm_info_t once = v;
    MMIAFAdjustVcmRange(0, &k.c);
    EXPECT_EQ(memcmp(&once, &v, sizeof(v)), 0);
    v.normalStrideRatio = 0;  // large step 0: unchanged
    v.normalDistanceEnd = 701;
    MMIAFAdjustVcmRange(0, &k.c);
    EXPECT_EQ(v.normalDistanceEnd, 701);
}

TEST(MmiCalc, PositionCodeOffsetWidensAndClampsTheOtpRange)
{
    Ctx k;  // positionCodeOffset 32
    const struct {
        uint32_t start, end;
        int32_t init, full;
    } cases[] = {{144, 768, 112, 800}, {20, 768, 0, 800}, {144, 1000, 112, 1023}, {32, 991, 0, 1023}};
    for (const auto &c : cases) {
        k.ctrl[0].otp.start = c.start;
        k.ctrl[0].otp.end = c.end;
        MMIAFCalcPositionCodeOffset(0, &k.c);
        EXPECT_EQ(k.vcm[0].offsetInit, c.init) << c.start;
        EXPECT_EQ(k.vcm[0].fullRange, c.full) << c.end;
    }
}

// ---- curve analysis --------------------------------------------------------------------------------

namespace {
uint32_t fitted_code(const uint32_t codes[3], const int32_t fvs[3], int32_t *fit = nullptr)
{
    mmi_point_t curve[3];
    for (int k = 0; k < 3; k++)
        curve[k] = mmi_point_t{fvs[k], codes[k], 0};
    mmi_pos_t top{0, 0};
    uint32_t n = 3;
    MMIAFFVCodeModify(&top, curve, &n, 1);
    if (fit != nullptr) {
        int64_t x[3], y[3], c[3];
        for (int k = 0; k < 3; k++) {
            x[k] = codes[k];
            y[k] = fvs[k];
        }
        *fit = MMIAFFitParabola(x, y, c);
    }
    return top.code;
}
}  // namespace

TEST(MmiCalc, ParabolaRefinesTheTop)
{
    const uint32_t codes[3] = {100, 116, 132};
    const int32_t sym[3] = {100, 200, 100};
    EXPECT_EQ(fitted_code(codes, sym), 116u);
    const int32_t right[3] = {100, 200, 180};
    const uint32_t r = fitted_code(codes, right);
    EXPECT_GT(r, 116u);
    EXPECT_LT(r, 132u);
    const int32_t left[3] = {180, 200, 100};
    const uint32_t l = fitted_code(codes, left);
    EXPECT_LT(l, 116u);
    EXPECT_GT(l, 100u);
    EXPECT_EQ(116u - l, r - 116u);  // mirror images give mirrored peaks
    const int32_t valley[3] = {200, 100, 200};
    EXPECT_EQ(fitted_code(codes, valley), 116u);  // opens upwards: the middle code
    const uint32_t same[3] = {200, 200, 200};
    int32_t fit = 0;
    EXPECT_EQ(fitted_code(same, sym, &fit), 200u);
    EXPECT_EQ(fit, -1);  // no spread of codes: the fit fails
}

TEST(MmiCalc, TopAtTheEndKeepsItsCode)
{
    mmi_point_t curve[3] = {{300, 100, 0}, {200, 116, 0}, {100, 132, 0}};
    mmi_pos_t top{0, 0};
    uint32_t n = 3;
    MMIAFFVCodeModify(&top, curve, &n, 0);
    EXPECT_EQ(top.code, 100u);
    MMIAFFVCodeModify(&top, curve, &n, 2);
    EXPECT_EQ(top.code, 132u);
}

TEST(MmiCalc, AnalysisCleansSortsAndJudges)
{
    Ctx k;
    mmi_trip_t info{};
    // Unsorted, a repeated code and a point below the range (pulled to 100 with FV 0).
    mmi_point_t curve[6] = {{400, 300, 1}, {900, 332, 2}, {500, 316, 3}, {300, 300, 4}, {700, 348, 5}, {999, 50, 6}};
    info.step_cnt = 6;
    mmi_pos_t top{};
    int32_t idx = -1;
    EXPECT_EQ(MMIAFAnalysisFV(curve, &info, &top, 0, &idx, &k.c), 1);
    EXPECT_EQ(info.step_cnt, 5u);
    EXPECT_EQ(curve[0].code, 100u);
    EXPECT_EQ(curve[0].fv, 0);
    EXPECT_EQ(idx, 3);  // 100, 300, 316, 332, 348
    EXPECT_EQ(top.fv, 900);
    EXPECT_GT(top.code, 316u);
    EXPECT_LT(top.code, 348u);
    EXPECT_EQ(MMIAFJudgeResult(&info), 1);
    info.af_analysis = MMI_AN_FLAT | MMI_AN_LOW_CONTRAST;
    EXPECT_EQ(MMIAFJudgeResult(&info), 2);
    EXPECT_EQ(mmi_fake::count_log("slope of curve is small"), 1);
    EXPECT_EQ(mmi_fake::count_log("contrast diff is too low or env too dark."), 1);
    EXPECT_EQ(mmi_fake::count_log("exist several top contrast value"), 0);
}

TEST(MmiCalc, ShapeChecksSetTheirBits)
{
    Ctx k;
    auto curve_of = [](std::initializer_list<int32_t> fvs, mmi_point_t *out) {
        uint32_t i = 0;
        for (int32_t fv : fvs) {
            out[i] = mmi_point_t{fv, 100 + 16 * i, 0};
            i++;
        }
        return i;
    };
    mmi_point_t c[20];
    uint8_t an = 0;
    // A copy of the top three points later: several tops, with or without a face.
    uint32_t n = curve_of({10, 500, 20, 30, 40, 500}, c);
    *k.c.sh.bFaceDetect = 1;
    MMIAFCheckFvShape(&k.c, &an, c, n, 1);
    EXPECT_EQ(an, MMI_AN_SEVERAL_TOPS);
    // Level points separated by a lower one: several tops unless a face is seen.
    n = curve_of({990, 1000, 500, 995, 10}, c);
    an = 0;
    MMIAFCheckFvShape(&k.c, &an, c, n, 1);
    EXPECT_EQ(an, 0);
    *k.c.sh.bFaceDetect = 0;
    MMIAFCheckFvShape(&k.c, &an, c, n, 1);
    EXPECT_EQ(an, MMI_AN_SEVERAL_TOPS);
    // Consecutive level points never do.
    n = curve_of({10, 990, 1000, 995, 10}, c);
    an = 0;
    MMIAFCheckFvShape(&k.c, &an, c, n, 2);
    EXPECT_EQ(an, 0);
    EXPECT_EQ(MMIAFNearTopLevel(9), 720);
    EXPECT_EQ(MMIAFNearTopLevel(10), 900);
    EXPECT_EQ(MMIAFNearTopLevel(100), 9700);

    // Low contrast: small spread, enough points, a dark top.
    mmi_vcm_set_word(k.c.sh.vcm, VCM_LOW_DIFF_TH, 50);
    mmi_vcm_set_word(k.c.sh.vcm, VCM_LOW_DIFF_MIN_POINTS, 3);
    mmi_vcm_set_word(k.c.sh.vcm, VCM_DARK_TOP_TH, 200);
    n = curve_of({100, 120, 140, 130}, c);
    an = 0;
    MMIAFCheckLowContrast(&k.c, &an, c, &n, 2);
    EXPECT_EQ(an, MMI_AN_LOW_CONTRAST);
    n = 3;
    an = 0;
    MMIAFCheckLowContrast(&k.c, &an, c, &n, 2);
    EXPECT_EQ(an, 0);

    // Flat: more than three of the seven points around the top above 90 %.
    mmi_trip_t info{};
    n = curve_of({10, 10, 10, 950, 960, 1000, 970, 940, 10, 10, 10, 10, 10}, c);
    *k.c.sh.fps = 30;
    MMIAFCheckFlatCurve(&k.c, &info, c, n, 5);
    EXPECT_EQ(info.af_analysis, MMI_AN_FLAT);
    info.af_analysis = 0;
    MMIAFCheckFlatCurve(&k.c, &info, c, 12, 5);  // 12 points are never flat
    EXPECT_EQ(info.af_analysis, 0);
    n = curve_of({10, 10, 10, 9500, 9600, 10000, 9700, 9400, 10, 10, 10, 10, 10}, c);
    MMIAFCheckFlatCurve(&k.c, &info, c, n, 5);  // bright and at or above the frame-rate limit
    EXPECT_EQ(info.af_analysis, 0);
    *k.c.sh.fps = 5;
    MMIAFCheckFlatCurve(&k.c, &info, c, n, 5);
    EXPECT_EQ(info.af_analysis, MMI_AN_FLAT);
}

// Levels are compared on the full products: a top of tens of millions is not
// wrapped past 32 bits into a level every point exceeds (or none does).
TEST(MmiCalc, ShapeChecksCompareLevelsOfLargeFocusValues)
{
    Ctx k;
    auto curve_of = [](std::initializer_list<int32_t> fvs, mmi_point_t *out) {
        uint32_t i = 0;
        for (int32_t fv : fvs) {
            out[i] = mmi_point_t{fv, 100 + 16 * i, 0};
            i++;
        }
        return i;
    };
    mmi_point_t c[20];
    uint8_t an = 0;
    // One level point (29e6 is below 97 % of 30e6): a single top.
    uint32_t n = curve_of({10, 29000000, 30000000, 10}, c);
    MMIAFCheckFvShape(&k.c, &an, c, n, 2);
    EXPECT_EQ(an, 0);
    // Level points separated by a lower one: several tops.
    n = curve_of({29500000, 30000000, 1000000, 29600000, 10}, c);
    an = 0;
    MMIAFCheckFvShape(&k.c, &an, c, n, 1);
    EXPECT_EQ(an, MMI_AN_SEVERAL_TOPS);
    // The top near the end of the word: still the one level point.
    n = curve_of({10, INT32_MAX - 1000, INT32_MAX, 10}, c);
    an = 0;
    MMIAFCheckFvShape(&k.c, &an, c, n, 2);
    EXPECT_EQ(an, 0);
    // Flat check: a single sharp peak of 30e6 among small values is not flat
    // (flatRatio 90, below the frame-rate limit so the check runs).
    mmi_trip_t info{};
    *k.c.sh.fps = 5;
    n = curve_of({10, 10, 10, 10, 10, 30000000, 10, 10, 10, 10, 10, 10, 10}, c);
    MMIAFCheckFlatCurve(&k.c, &info, c, n, 5);
    EXPECT_EQ(info.af_analysis, 0);
    n = curve_of({10, 10, 10, 29000000, 29500000, 30000000, 29700000, 28000000, 10, 10, 10, 10, 10}, c);
    MMIAFCheckFlatCurve(&k.c, &info, c, n, 5);
    EXPECT_EQ(info.af_analysis, MMI_AN_FLAT);
}

// ---- zone analysis -----------------------------------------------------------------------------------

namespace {
struct Zone {
    int32_t result, zone;
    uint32_t preferred;
};
Zone zone_of(afcore_context_mmi *c, std::initializer_list<int32_t> fvs, int32_t dir, mmi_pos_t top,
             int32_t steps = 3)
{
    mmi_point_t z[MMI_CURVE_POINTS]{};
    uint32_t i = 0;
    for (int32_t fv : fvs) {
        z[i] = mmi_point_t{fv, 200 + 16 * i, 0};
        i++;
    }
    mmi_trip_t t{};
    t.step_cnt = i;
    t.dir = dir;
    t.top = top;
    Zone r{};
    r.result = MMIAFAnalysisZoneFV(z, &t, &r.preferred, &r.zone, steps, c);
    return r;
}
}  // namespace

TEST(MmiZone, ResultsOfTheWorkedCurves)
{
    Ctx k;
    const mmi_pos_t top{4000, 216};
    Zone r = zone_of(&k.c, {120, 300, 310, 330}, 1, top);
    EXPECT_EQ(r.result, ZONE_CONTINUE_SEARCH);
    EXPECT_EQ(r.zone, -1);
    EXPECT_EQ(r.preferred, 216u);
    r = zone_of(&k.c, {20, 60, 80, 90}, 1, top);
    EXPECT_EQ(r.result, ZONE_STOP_SEARCH);  // maximum below 100
    r = zone_of(&k.c, {120, 300, 310, 330}, 1, top, 0);
    EXPECT_EQ(r.result, ZONE_STOP_SEARCH);
    EXPECT_EQ(r.zone, -1);
    EXPECT_EQ(r.preferred, 216u);
    // A maximum more than two points back with a flat end: no opinion.
    r = zone_of(&k.c, {100, 400, 380, 379, 381, 380}, 1, top);
    EXPECT_EQ(r.result, ZONE_RETURN_NONE);
    // The curve falls behind its maximum: a peak; significant and nearer than the top, so it is preferred.
    r = zone_of(&k.c, {100, 200, 600, 300, 200}, 1, top);
    EXPECT_EQ(r.result, ZONE_STOP_SEARCH);
    EXPECT_EQ(r.zone, 1);
    EXPECT_EQ(r.preferred, 232u);
    // A backward leg always stops.
    r = zone_of(&k.c, {100, 200, 600, 700, 800}, -1, top);
    EXPECT_EQ(r.result, ZONE_STOP_SEARCH);
    // Two rising steps at the end: continue.
    r = zone_of(&k.c, {100, 150, 200, 250}, 1, top);
    EXPECT_EQ(r.result, ZONE_CONTINUE_SEARCH);
}

// Zone focus values of ten million and more: the 5.1 % rise and fall products
// are formed in 64 bits, so a flat end is not taken for a rising one.
TEST(MmiZone, LargeZoneValuesAreJudgedWithoutWrapping)
{
    Ctx k;
    const mmi_pos_t top{4000, 216};
    Zone r = zone_of(&k.c, {10000000, 10000000, 10000000, 10000000}, 1, top);
    EXPECT_EQ(r.result, ZONE_RETURN_NONE);  // maximum three points back, no trend at the end
    EXPECT_EQ(r.zone, -1);
    // Rising by 2 % a step is no rise: continue, but the zone's top is not preferred.
    r = zone_of(&k.c, {10000000, 10200000, 10400000, 10600000}, 1, top);
    EXPECT_EQ(r.result, ZONE_CONTINUE_SEARCH);
    EXPECT_EQ(r.zone, -1);
    EXPECT_EQ(r.preferred, 216u);
    // Rising by 10 % a step is: the zone's top at the nearer code is preferred.
    r = zone_of(&k.c, {10000000, 11000000, 12100000, 13310000}, 1, top);
    EXPECT_EQ(r.result, ZONE_CONTINUE_SEARCH);
    EXPECT_EQ(r.zone, 1);
    EXPECT_EQ(r.preferred, 248u);
}

TEST(MmiZone, SignificanceRatioPerVariant)
{
    Ctx dual(1), single(0);
    EXPECT_EQ(MMIAFZoneTopValid(300, 4000, &dual.c), 1);
    EXPECT_EQ(MMIAFZoneTopValid(300, 4000, &single.c), 0);
    EXPECT_EQ(MMIAFZoneTopValid(500, 100000, &single.c), 1);
    EXPECT_EQ(single.c.sh.debug->value[MMI_DBG_ZONE_MAX_FV], 500);
    EXPECT_EQ(single.c.sh.debug->value[MMI_DBG_ZONE_TOP_FV], 100000);
}

// An unprogrammed calibration leaves the video end at 0xFFFFFFFF: as an
// unsigned word it is too large and the end is rebuilt from the top of the
// code range (compared signed, it passed for -1 and went unreported).
TEST(MmiCalc, AnUnprogrammedVideoEndIsTooLarge)
{
    struct Case {
        int32_t video;
        int lines;  // one per flow
    } cases[] = {{-1, 2}, {0x3FF, 2}, {0x3FE, 0}};
    for (const auto &k : cases) {
        Ctx x;
        for (int f = 0; f < 2; f++)
            x.vcm[f].videoDistanceEnd = k.video;
        ASSERT_EQ(MMIAFCalVcmRange(&x.c), 0) << k.video;
        EXPECT_EQ(mmi_fake::count_log("too large!"), k.lines) << k.video;
        for (int f = 0; f < 2; f++)
            EXPECT_GT(x.vcm[f].videoDistanceEnd, x.vcm[f].infiniteDistance) << k.video;
    }
    // An old video span near the top of the signed word (an infinity end of
    // the tuning far below 0) is carried above the new infinity end as the
    // unsigned word it is: 160 + (0x3FE - infiniteDistance), past 2^31 (the
    // span is a whole number of large video steps, so the alignment keeps it).
    Ctx x;
    for (int f = 0; f < 2; f++) {
        x.vcm[f].videoDistanceEnd = 0x3FE;
        x.vcm[f].infiniteDistance = 0x3FE - 0x7FFFFFE0;
    }
    ASSERT_EQ(MMIAFCalVcmRange(&x.c), 0);
    EXPECT_EQ(x.vcm[0].infiniteDistance, 160);  // OTP 200 less the offset of 32, aligned to 16
    EXPECT_EQ(static_cast<uint32_t>(x.vcm[0].videoDistanceEnd), 160u + 0x7FFFFFE0u);
}
