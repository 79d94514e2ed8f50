// Lens model and code translation of the dual-camera core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "af_bench.h"
#include "algo/af/af_adapter.h"
#include "algo/af/oru/oru_lens_model.h"

namespace {

// First calibration of each camera at 5 m, 35 cm, 15 cm, 7 cm, then the second.
const uint16_t kPri[8] = {200, 350, 480, 700, 205, 355, 485, 705};
const uint16_t kSec[8] = {180, 330, 460, 690, 185, 335, 465, 695};

void put_otp(ST_AF_DATA_HANDLE *h, const uint16_t *pri, const uint16_t *sec)
{
    for (int i = 0; i < 8; i++) {
        h->afOtp.cam[0][i] = {pri[i], 25, 30};
        h->afOtp.cam[1][i] = {sec[i], 25, 30};
    }
}

// Reference: thin-lens shift, then the code linear in shift between the
// calibrated neighbours (double precision, independent of the core's lines).
double ref_code(double d, const uint16_t *c)
{
    const double s = 14.5924 / (d - 3.82);
    const double S[4] = {14.5924 / (5000 - 3.82), 14.5924 / (350 - 3.82), 14.5924 / (150 - 3.82),
                         14.5924 / (70 - 3.82)};
    int seg = s < S[1] ? 0 : (s < S[2] ? 1 : 2);
    return c[seg] + (c[seg + 1] - c[seg]) * (s - S[seg]) / (S[seg + 1] - S[seg]);
}

class LensModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        put_otp(core.h.get(), kPri, kSec);
        ASSERT_EQ(0, af_get_vcm_curve_coefficient(&h()->curveCoef[0], &h()->curveCoef[1], h()));
    }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    bench::Core core;
};

TEST_F(LensModel, FitRecordsLimitsAndSegmentBorders)
{
    const oru_lens_limits_t &l = h()->lensLimits;
    EXPECT_EQ(700, l.usCode7cm[0]);
    EXPECT_EQ(200, l.usCode5m[0]);
    EXPECT_EQ(176, l.code_real_Inf[0]);
    EXPECT_EQ(690, l.usCode7cm[1]);
    EXPECT_EQ(156, l.code_real_Inf[1]);
    const AF_VCM_CURVE_COEF &c = h()->curveCoef[0];
    EXPECT_EQ(200, c.code5m);
    EXPECT_EQ(350, c.code35cm);
    EXPECT_EQ(480, c.code15cm);
    // Forward and inverse lines meet at the borders.
    EXPECT_NEAR(0.0029207112, c.code2lenshift_line2_k * 200 + c.code2lenshift_line2_b, 1e-7);
    EXPECT_NEAR(0.042152636, c.code2lenshift_line3_k * 350 + c.code2lenshift_line3_b, 1e-7);
    EXPECT_NEAR(480.0, c.lenshift2code_line4_k * 0.099824876f + c.lenshift2code_line4_b, 1e-3);
    EXPECT_TRUE(bench::logged("[smartAf] left code 5m:0xc8=200 35cm:0x15e=350 15cm:0x1e0=480 7cm:0x2bc=700"));
    EXPECT_TRUE(bench::logged("[smartAf] right code_read_inf: 0x9c=156"));
}

TEST_F(LensModel, DepthToCodeFollowsTheCalibratedCurve)
{
    struct Case {
        float mm;
        int flow;
    } cases[] = {{1000, 0}, {1000, 1}, {600, 0}, {250, 0}, {200, 1}, {100, 0}, {2500, 1}};
    for (const Case &k : cases) {
        uint16_t code = 0;
        ASSERT_EQ(0, OruAFTransDepthToCode(k.mm, h(), k.flow, &code));
        const double ref = ref_code(k.mm, k.flow == 0 ? kPri : kSec);
        EXPECT_EQ(static_cast<int>(ref), code) << k.mm << " mm flow " << k.flow << " ref " << ref;
    }
}

TEST_F(LensModel, DistancesAndCodesAreClampedNotRefused)
{
    uint16_t far = 0, farther = 0, near = 0, nearer = 0;
    ASSERT_EQ(0, OruAFTransDepthToCode(5000.0f, h(), 0, &far));
    ASSERT_EQ(0, OruAFTransDepthToCode(10000.0f, h(), 0, &farther));
    ASSERT_EQ(0, OruAFTransDepthToCode(70.0f, h(), 0, &near));
    ASSERT_EQ(0, OruAFTransDepthToCode(50.0f, h(), 0, &nearer));
    EXPECT_EQ(far, farther);
    EXPECT_EQ(near, nearer);
    EXPECT_LE(near, 700);
    EXPECT_GE(near, 699);

    float d5m = 0, below = 0, mid = 0;
    ASSERT_EQ(0, OruAFTransCodeToDepth(&d5m, h(), 0, 200));
    ASSERT_EQ(0, OruAFTransCodeToDepth(&below, h(), 0, 20));
    EXPECT_EQ(d5m, below);
    EXPECT_NEAR(5000.0f, d5m, 1.0f);
    // Code 244: shift 0.00292 + 44/150 of the 5 m..35 cm span.
    ASSERT_EQ(0, OruAFTransCodeToDepth(&mid, h(), 0, 244));
    EXPECT_NEAR(14.5924 / (0.0029207112 + 44.0 / 150.0 * 0.039231926) + 3.82, mid, 0.05);
}

TEST_F(LensModel, CodesThroughTheDistanceToTheOtherCamera)
{
    // Code 244 of the primary camera is 1015 mm; the secondary camera's code
    // for it lies the same 20 codes lower as its calibration.
    uint16_t sec = 0, pri = 0;
    ASSERT_EQ(0, OruPriCodeToSecCode(h(), 244, &sec));
    EXPECT_NEAR(224, sec, 1);
    ASSERT_EQ(0, OruSecCodeToPriCode(h(), sec, &pri));
    // Each way truncates: the round trip may lose a code per conversion, never gain one.
    EXPECT_LE(pri, 244);
    EXPECT_GE(pri, 242);
    EXPECT_EQ(-1, OruPriCodeToSecCode(nullptr, 244, &sec));
}

TEST_F(LensModel, ConversionsRefuseBadArguments)
{
    uint16_t code = 77;
    float d = 1.0f;
    EXPECT_EQ(-1, OruAFTransDepthToCode(1000.0f, nullptr, 0, &code));
    EXPECT_EQ(-1, OruAFTransDepthToCode(1000.0f, h(), 2, &code));
    EXPECT_EQ(-1, OruAFTransDepthToCode(NAN, h(), 0, &code));
    EXPECT_EQ(77, code);
    EXPECT_EQ(-1, OruAFTransCodeToDepth(&d, h(), -1, 300));
    EXPECT_EQ(1.0f, d);
    EXPECT_TRUE(bench::logged("[smartAf]OruAFTransDepthToCode: iFlow error, iFlow=2"));
    EXPECT_TRUE(bench::logged("[smartAf]OruAFTransCodeToDepth: iFlow error, iFlow = -1"));
}

TEST_F(LensModel, BadCalibrationKeepsThePreviousModel)
{
    const AF_VCM_CURVE_COEF before0 = h()->curveCoef[0], before1 = h()->curveCoef[1];
    const oru_lens_limits_t limits = h()->lensLimits;
    const uint16_t bad[][8] = {
        {200, 200, 480, 700},  // two equal codes
        {200, 350, 480, 200},  // the 5 m and 7 cm codes equal
    };
    for (const auto &codes : bad) {
        for (int cam = 0; cam < 2; cam++) {
            bench::lines().clear();
            put_otp(h(), cam == 0 ? codes : kPri, cam == 0 ? kSec : codes);
            EXPECT_EQ(-1, af_get_vcm_curve_coefficient(&h()->curveCoef[0], &h()->curveCoef[1], h()));
            EXPECT_TRUE(bench::logged_by("af_get_vcm_curve_coefficient", "[smartAF]DAC Vaule - Error"));
            EXPECT_EQ(0, std::memcmp(&before0, &h()->curveCoef[0], sizeof before0));
            EXPECT_EQ(0, std::memcmp(&before1, &h()->curveCoef[1], sizeof before1));
            EXPECT_EQ(0, std::memcmp(&limits, &h()->lensLimits, sizeof limits));
        }
    }
}

// A bad secondary calibration refuses the secondary camera only: the primary
// camera's new codes are fitted and stored, limits included, and the
// secondary keeps its previous model.
TEST_F(LensModel, BadSecondaryCalibrationKeepsTheNewPrimaryFit)
{
    const AF_VCM_CURVE_COEF before1 = h()->curveCoef[1];
    const oru_lens_limits_t limits = h()->lensLimits;
    const uint16_t pri[8] = {220, 370, 500, 720, 225, 375, 505, 725};
    const uint16_t bad[8] = {180, 180, 460, 690};
    put_otp(h(), pri, bad);
    EXPECT_EQ(-1, af_get_vcm_curve_coefficient(&h()->curveCoef[0], &h()->curveCoef[1], h()));
    const oru_lens_limits_t &l = h()->lensLimits;
    EXPECT_EQ(220, l.usCode5m[0]);
    EXPECT_EQ(720, l.usCode7cm[0]);
    EXPECT_EQ(196, l.code_real_Inf[0]);
    EXPECT_EQ(220, h()->curveCoef[0].code5m);
    EXPECT_EQ(370, h()->curveCoef[0].code35cm);
    EXPECT_EQ(0, std::memcmp(&before1, &h()->curveCoef[1], sizeof before1));
    EXPECT_EQ(limits.usCode5m[1], l.usCode5m[1]);
    EXPECT_EQ(limits.usCode7cm[1], l.usCode7cm[1]);
    EXPECT_EQ(limits.code_real_Inf[1], l.code_real_Inf[1]);
}

// The spare temperature form: each calibrated code is first moved to the
// current temperature between its two calibrations, then interpolated in
// 1/distance like the form without temperature.
TEST(DistanceToCodeWithTemperature, MovesBothCodesThenInterpolates)
{
    const int near[2] = {300, 320}, far[2] = {200, 210}, temps[2] = {25, 45};
    struct Case {
        int temp, dist, code;
    } cases[] = {
        {35, 35, 310},   // halfway: 310 at 35 cm ...
        {35, 500, 205},  // ... and 205 at 500 cm
        {35, 100, 236},
        {25, 100, 230},  // at the first calibration's temperature
        {65, 35, 340},   // beyond the second: extrapolated
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.code, dcamera_distance2code_with_temp(near, far, temps, k.temp, 35, 500, k.dist))
            << k.temp << "/" << k.dist;
    EXPECT_EQ(oru_dcamera_distance2code_without_temp(300, 200, 35, 500, 100),
              dcamera_distance2code_with_temp(near, far, temps, 25, 35, 500, 100));
    // Equal calibration temperatures keep the first codes; a zero distance the near code.
    const int same[2] = {25, 25};
    EXPECT_EQ(230, dcamera_distance2code_with_temp(near, far, same, 60, 35, 500, 100));
    EXPECT_EQ(310, dcamera_distance2code_with_temp(near, far, temps, 35, 35, 500, 0));
}

// Codes that divide by nothing are fitted, even in an odd order or past the
// actuator's codes; the conversions stay inside the camera's own codes.
TEST_F(LensModel, OddButDistinctCalibrationCodesAreFitted)
{
    const uint16_t odd[][8] = {
        {200, 480, 350, 700},   // not rising from 5 m to 7 cm
        {200, 350, 480, 1100},  // past the actuator's codes
        {0, 350, 480, 700},     // a zero 5 m code: no code lies below it
    };
    for (const auto &codes : odd) {
        put_otp(h(), codes, kSec);
        ASSERT_EQ(0, af_get_vcm_curve_coefficient(&h()->curveCoef[0], &h()->curveCoef[1], h())) << codes[1];
        EXPECT_EQ(codes[3], h()->lensLimits.usCode7cm[0]);
        EXPECT_EQ(codes[0], h()->lensLimits.usCode5m[0]);
        for (float d : {70.0f, 350.0f, 5000.0f}) {
            uint16_t code = 0;
            ASSERT_EQ(0, OruAFTransDepthToCode(d, h(), 0, &code)) << d;
            EXPECT_GE(code, codes[0]) << d;
            EXPECT_LE(code, codes[3]) << d;
        }
        const float *k = &h()->curveCoef[0].code2lenshift_line1_k;
        for (int i = 0; i < 8; i++) {
            EXPECT_TRUE(std::isfinite(k[i])) << codes[0] << " coefficient " << i;
        }
        float d = 0.0f;
        ASSERT_EQ(0, OruAFTransCodeToDepth(&d, h(), 0, codes[0]));
        EXPECT_NEAR(d, 5000.0f, 1.0f) << codes[0];
    }
}

TEST(LensModelFramework, DistanceQueryInterpolatesInInverseDistance)
{
    bench::reset();
    af_otp_record_t otp{};
    for (int i = 0; i < 8; i++) {
        otp.left[i] = {kPri[i], 0, 0};
        otp.right[i] = {kSec[i], 0, 0};
    }
    struct Case {
        int flow, cm, code;
    } cases[] = {
        {0, 7, 700}, {0, 15, 480}, {0, 35, 350}, {0, 500, 200}, {1, 7, 690}, {1, 500, 180},
        // 350 + 150 x 500 x (35 - 100) / 100 / 465 = 245.16
        {0, 100, 245},
        // 700 + 220 x 15 x (7 - 10) / 10 / 8 = 576.25
        {0, 10, 576},
        // 700 + 220 x 15 x (7 - 14) / 14 / 8 = 493.75
        {0, 14, 493},
    };
    for (const Case &k : cases) {
        int32_t code = -5;
        EXPECT_EQ(0, zel_dual_camera_get_vcm_code(k.flow, "DUAL", &otp, k.cm, 25, 30, &code)) << k.cm;
        EXPECT_EQ(k.code, code) << k.cm << " cm flow " << k.flow;
    }
    for (int cm : {6, 501, 0, -35}) {
        int32_t code = -5;
        EXPECT_EQ(-1, zel_dual_camera_get_vcm_code(0, "DUAL", &otp, cm, 25, 30, &code));
        EXPECT_EQ(-5, code);
    }
    EXPECT_TRUE(bench::logged("[smartAf]zel_dual_camera_get_vcm_code: invalide distance"));
    EXPECT_TRUE(bench::logged("[smartAf]zel_dual_camera_get_vcm_code: distance low 35, distance high 500, d1code1 "
                              "350, d1code2 200, d2code1 355, d2code2 205"));
}

// Code translation between the cameras.
class CodeTrans : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        core.vcm[0].offsetInit = 100;
        core.vcm[0].fullRange = 700;
        core.vcm[1].offsetInit = 80;
        core.vcm[1].fullRange = 680;
        core.ctrl[0].otp = {100, 900};
    }
    void base(int fin, int cnt, int p1, int s1, int p2, int s2)
    {
        oru_direct_trans_base_t &b = h()->directTransBase;
        b.finishflag = static_cast<int8_t>(fin);
        b.codeCnt = static_cast<int8_t>(cnt);
        b.mincode0 = static_cast<uint16_t>(p1);
        b.mincode1 = static_cast<uint16_t>(s1);
        b.maxcode0 = static_cast<uint16_t>(p2);
        b.maxcode1 = static_cast<uint16_t>(s2);
    }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    bench::Core core;
};

TEST_F(CodeTrans, RangeTransferMapsRangeOntoRange)
{
    struct Case {
        uint32_t code;
        int expect;
    } cases[] = {{400, 380}, {100, 80}, {700, 680}, {20, 80}, {1000, 680}};
    for (const Case &k : cases) {
        uint16_t out = 0;
        EXPECT_EQ(0, OruAFTransPriCodeToSec(h(), k.code, &out));
        EXPECT_EQ(k.expect, out) << k.code;
    }
    uint16_t out = 0;
    EXPECT_EQ(0, OruAFTransSecCodeToPri(h(), 380, &out));
    EXPECT_EQ(400, out);
    EXPECT_TRUE(bench::logged("[smartAf]OruAFTransPriCodeToSec kiv trans else branch"));

    // An empty source range is refused (its width divides).
    core.vcm[0].fullRange = 100;
    out = 55;
    EXPECT_EQ(-1, OruAFTransPriCodeToSec(h(), 400, &out));
    EXPECT_EQ(55, out);
    // Inverted ranges are transferred in the unsigned words they are: the
    // widths wrap, the code is held at the target's end.
    struct Inverted {
        int32_t s0, e0, s1, e1;
        uint32_t code;
        int expect;
    } inverted[] = {
        {100, 60, 80, 680, 400, 80},   // 400 held at 60: (600 x -40) / -40 wraps to 0
        {100, 60, 80, 680, 50, 80},    // 50 raised to 100: no offset
        {100, 700, 680, 80, 400, 80},  // an inverted target holds the code at its end, 80
    };
    for (const Inverted &k : inverted) {
        core.vcm[0].offsetInit = k.s0;
        core.vcm[0].fullRange = k.e0;
        core.vcm[1].offsetInit = k.s1;
        core.vcm[1].fullRange = k.e1;
        out = 55;
        EXPECT_EQ(0, OruAFTransPriCodeToSec(h(), k.code, &out)) << k.s0 << ".." << k.e0 << " " << k.code;
        EXPECT_EQ(k.expect, out) << k.s0 << ".." << k.e0 << " " << k.code;
    }
}

// A direct result past the 16-bit output is held at its limit: cut to its
// low bits it could land beside the range result and be taken for it.
TEST_F(CodeTrans, ADirectResultPastSixteenBitsIsNotTakenForTheRangeResult)
{
    h()->bDirectTransBaseGot = 1;
    struct Case {
        bool priToSec;
        int p1, s1, p2, s2;
        uint32_t code;
        int range;
    } cases[] = {
        {true, 398, 0, 399, 32961, 400, 380},   // 2 x 32961 = 65922: low bits 386
        {false, 0, 378, 32971, 379, 380, 400},  // 2 x 32971 = 65942: low bits 406
    };
    for (const Case &k : cases) {
        base(1, 5, k.p1, k.s1, k.p2, k.s2);
        uint16_t out = 0;
        const int r = k.priToSec ? OruAFTransPriCodeToSec(h(), k.code, &out) : OruAFTransSecCodeToPri(h(), k.code, &out);
        EXPECT_NE(0, r) << k.priToSec;
        EXPECT_EQ(k.range, out) << k.priToSec;
    }
}

TEST_F(CodeTrans, LearnedBaseIsTakenOnlyWhenItAgreesWithTheRange)
{
    h()->bDirectTransBaseGot = 1;
    // Range: x - 20. Base: x - 20 + k.
    struct Case {
        int k;
        int expect;
    } cases[] = {{31, 411}, {-31, 349}, {32, 380}, {-32, 380}};
    for (const Case &c : cases) {
        base(1, 5, 300, 280 + c.k, 600, 580 + c.k);
        uint16_t out = 0;
        EXPECT_EQ(0, OruAFTransPriCodeToSec(h(), 400, &out));
        EXPECT_EQ(c.expect, out) << c.k;
    }
    // Not finished, or fewer than five samples: the range alone.
    base(1, 4, 300, 290, 600, 590);
    uint16_t out = 0;
    EXPECT_EQ(0, OruAFTransPriCodeToSec(h(), 400, &out));
    EXPECT_EQ(380, out);

    // Equal base codes fail the direct transfer; the range result is kept.
    base(1, 5, 300, 280, 300, 580);
    EXPECT_NE(0, OruAFTransPriCodeToSec(h(), 400, &out));
    EXPECT_EQ(380, out);
    EXPECT_TRUE(bench::logged("[smartAf]OruAFDirectTransSecToPri: Base RGB code is equal"));
    base(1, 5, 300, 280, 600, 280);
    EXPECT_NE(0, OruAFTransSecCodeToPri(h(), 400, &out));
    EXPECT_TRUE(bench::logged("[smartAf]OruAFDirectTransSecToPri: Base BW code is equal"));
    // A direct result of 1024 or more is written and refused.
    base(1, 5, 300, 280, 400, 980);
    EXPECT_EQ(-1, AFDirectTransPriToSec(h(), 600, &out));
    EXPECT_EQ(2380, out);
    EXPECT_TRUE(bench::logged("[smartAf]OruAFDirectTransSecToPri: Code1 too large"));
}

TEST_F(CodeTrans, BaseIsBuiltFromGoodRunsAndSent)
{
    struct Step {
        uint32_t p, s;
        int fin, cnt, min0, min1, max0, max1;
    } steps[] = {
        {300, 280, 0, 1, 300, 280, 0, 0},
        {350, 330, 0, 2, 300, 280, 350, 330},
        {340, 330, 0, 2, 300, 280, 350, 330},  // same secondary code as a pair: nothing
        {250, 230, 0, 2, 250, 230, 350, 330},
        {600, 500, 1, 2, 250, 230, 600, 500},  // secondary codes 270 apart, primaries rising
    };
    for (const Step &s : steps) {
        bench::dev().sent_base.clear();
        ASSERT_EQ(0, OruAFBuildBaseForDirectTrans(h(), s.p, s.s));
        const oru_direct_trans_base_t &b = h()->directTransBase;
        EXPECT_EQ(s.fin, b.finishflag);
        EXPECT_EQ(s.cnt, b.codeCnt);
        EXPECT_EQ(s.min0, b.mincode0);
        EXPECT_EQ(s.min1, b.mincode1);
        EXPECT_EQ(s.max0, b.maxcode0);
        EXPECT_EQ(s.max1, b.maxcode1);
        EXPECT_EQ(0, h()->changeFlag);
    }
    const std::vector<uint8_t> wire = {1, 2, 0, 0, 0, 0, 250, 0, 230, 0, 0x58, 2, 0xf4, 1, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(wire, bench::dev().sent_base);
    EXPECT_TRUE(bench::logged("[smartAf]OruAFBuildBaseForDirectTrans finish flag:1 cnt:2, changeFlag:0, MinCode:250 "
                              "230, MaxCode:600 500"));
}

TEST_F(CodeTrans, FallingPrimaryCodesClearTheBaseAndAFailedSendStaysPending)
{
    bench::dev().set_base_ret = -1;
    ASSERT_EQ(0, OruAFBuildBaseForDirectTrans(h(), 400, 280));
    EXPECT_EQ(1, h()->changeFlag);
    bench::dev().set_base_ret = 0;
    ASSERT_EQ(0, OruAFBuildBaseForDirectTrans(h(), 300, 500));
    const oru_direct_trans_base_t &b = h()->directTransBase;
    EXPECT_EQ(0, b.codeCnt);
    EXPECT_EQ(0, b.finishflag);
    EXPECT_EQ(0, b.mincode0 | b.maxcode0 | b.mincode1 | b.maxcode1);
    EXPECT_EQ(0, h()->changeFlag);
    EXPECT_EQ(std::vector<uint8_t>(30, 0), bench::dev().sent_base);

    base(0, 3, 0, 0, 0, 0);
    EXPECT_EQ(-1, OruAFBuildBaseForDirectTrans(h(), 300, 500));
    EXPECT_TRUE(bench::logged("[smartAf]OruAFBuildBaseForDirectTrans: count error"));
}

TEST_F(CodeTrans, RectifyMovesAStoredCodeAtMostFourAndCountsToFive)
{
    struct Step {
        uint32_t p, s;
        int cnt, min0, max0;
    } steps[] = {
        // (300 x 2 + 600 - 300 x 270 / 280) / 3 = 303
        {330, 300, 3, 303, 600},
        {400, 300, 4, 307, 600},  // estimate far above: limited to +4
        // upper half: (600 x 4 + 307 + 300 x 143 / 220) / 5 = 580, limited to -4
        {450, 500, 5, 307, 596},
        {450, 500, 5, 307, 592},
    };
    base(1, 2, 300, 280, 600, 580);
    for (const Step &s : steps) {
        OruAFRectifyDirectTransBase(h(), s.p, s.s);
        const oru_direct_trans_base_t &b = h()->directTransBase;
        EXPECT_EQ(s.cnt, b.codeCnt);
        EXPECT_EQ(s.min0, b.mincode0);
        EXPECT_EQ(s.max0, b.maxcode0);
    }
    // Secondary codes outside the pair: nothing.
    OruAFRectifyDirectTransBase(h(), 500, 580);
    EXPECT_TRUE(bench::logged("code out of range"));
}

// The estimate is formed in unsigned words: a primary code outside the pair
// wraps it far past the stored codes, so the pair is skipped and the base
// neither moves nor counts nor is sent.
TEST_F(CodeTrans, RectifyWithAPrimaryCodeBeyondThePairSkipsThePair)
{
    struct Case {
        uint32_t p, s;
    } cases[] = {
        {700, 300},  // above maxcode0, lower half: (P2 - p) wraps
        {200, 500},  // below mincode0, upper half: (p - P1) wraps
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.p) + "/" + std::to_string(k.s));
        base(1, 2, 300, 280, 600, 580);
        h()->changeFlag = 0;
        bench::dev().sent_base.clear();
        OruAFRectifyDirectTransBase(h(), k.p, k.s);
        const oru_direct_trans_base_t &b = h()->directTransBase;
        EXPECT_EQ(300, b.mincode0);
        EXPECT_EQ(600, b.maxcode0);
        EXPECT_EQ(2, b.codeCnt);
        EXPECT_EQ(0, h()->changeFlag);
        EXPECT_TRUE(bench::dev().sent_base.empty());
    }
}

TEST_F(CodeTrans, BaseFromTheApplicationProcessorIsTakenAndItsTransfersStayGuarded)
{
    auto wire = [](int fin, int cnt, int p1, int s1, int p2, int s2) {
        std::vector<uint8_t> w(30, 0);
        w[0] = static_cast<uint8_t>(fin);
        w[1] = static_cast<uint8_t>(cnt);
        const int v[4] = {p1, s1, p2, s2};
        for (int i = 0; i < 4; i++) {
            w[6 + 2 * i] = static_cast<uint8_t>(v[i]);
            w[7 + 2 * i] = static_cast<uint8_t>(v[i] >> 8);
        }
        return w;
    };
    EXPECT_EQ(-1, OruAFGetDirectTransBase(h()));  // none stored yet
    // Odd records are taken as they are (only a failed read refuses); every
    // transfer through them stays a code below 1024 or fails.
    const std::vector<uint8_t> odd[] = {
        wire(2, 5, 300, 280, 600, 580),   wire(1, 6, 300, 280, 600, 580), wire(1, 5, 300, 280, 1024, 580),
        wire(1, 5, 300, 580, 600, 280),   wire(1, 5, 600, 280, 300, 580), wire(1, 1, 300, 280, 0, 0),
        wire(0xff, 5, 300, 280, 600, 580), wire(1, 5, 300, 280, 300, 280),
    };
    for (const auto &w : odd) {
        bench::dev().base = w;
        h()->bDirectTransBaseGot = 0;
        EXPECT_EQ(0, OruAFGetDirectTransBase(h()));
        EXPECT_EQ(1, h()->bDirectTransBaseGot);
        EXPECT_EQ(w[1], static_cast<uint8_t>(h()->directTransBase.codeCnt));
        for (uint32_t code : {0u, 300u, 1023u}) {
            uint16_t out = 0;
            if (AFDirectTransPriToSec(h(), code, &out) == 0) {
                EXPECT_LT(out, 1024) << code;
            }
            if (AFDirectTransSecToPri(h(), code, &out) == 0) {
                EXPECT_LT(out, 1024) << code;
            }
            EXPECT_EQ(0, OruAFTransPriCodeToSec(h(), code, &out) == 0 && out >= 1024) << code;
        }
        OruAFRectifyDirectTransBase(h(), 450, 430);  // bounded whatever the record holds
    }
    bench::dev().base = wire(1, 5, 300, 280, 600, 580);
    EXPECT_EQ(0, OruAFGetDirectTransBase(h()));
    EXPECT_EQ(1, h()->bDirectTransBaseGot);
    EXPECT_EQ(580, h()->directTransBase.maxcode1);
    EXPECT_TRUE(bench::logged("get direct trans base finishflag:1,codeCnt:5, mincode0:300,mincode1:280,maxcode0:600,"
                              "maxcode1:580"));
}

TEST_F(CodeTrans, CurveQualityGate)
{
    struct Case {
        const char *what;
        std::vector<int> curve;
        int top;
        int variance, multi;
    } cases[] = {
        {"clean peak", {1000, 2000, 5000, 2500, 1200}, 5000, 0, 0},
        {"ratio 4800/2700 = 1.78 below 1.8", {2700, 3500, 4800, 4000, 3000}, 4800, 1, 0},
        {"ratio 9000/6000 = 1.5 at 1.5", {6000, 7000, 9000, 8000, 7000}, 9000, 0, 0},
        {"ratio 60000/55000 below 1.1", {55000, 58000, 60000, 57000, 56000}, 60000, 1, 0},
        {"a zero contrast", {0, 2000, 5000, 2500, 1200}, 5000, 1, 0},
        {"top at the first step", {5000, 2000, 1000, 800, 700}, 5000, 0, 1},
        {"top at the last step", {700, 800, 1000, 2000, 5000}, 5000, 0, 1},
        {"two peaks", {1000, 5000, 2000, 4000, 1500}, 5000, 0, 1},
        {"flat shoulder counts twice", {1000, 5000, 5000, 2000, 1500}, 5000, 0, 1},
        {"two steps", {1000, 5000}, 5000, 0, 1},
    };
    for (const Case &k : cases) {
        af_trip_t &t = h()->trip[1];
        t = af_trip_t{};
        t.step_cnt = static_cast<int32_t>(k.curve.size());
        t.top.contrast = k.top;
        af_curve_t &c = h()->stFocusBlock[1].curve[0];
        c = af_curve_t{};
        for (size_t i = 0; i < k.curve.size(); i++)
            c.pt[i].contrast = k.curve[i];
        EXPECT_EQ(k.variance, AFCheckContrastVariance(h(), 1)) << k.what;
        EXPECT_EQ(k.multi, AFCheckMultiPeak(h(), 1)) << k.what;
    }
    EXPECT_TRUE(bench::logged("[smartAF]AFCheckMultiPeak flow 1 check fail not peak"));
    // A step count past the curve reads no further than its 60 points.
    h()->trip[1].step_cnt = 1000;
    EXPECT_EQ(1, AFCheckMultiPeak(h(), 1));
}

}  // namespace
