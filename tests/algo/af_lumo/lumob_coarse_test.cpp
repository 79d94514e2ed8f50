// Coarse-stage curve choice and face judgement of the single-camera AF.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_coarse.h"
#include "algo/af/lumo/lumo_curve.h"
#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

// A run at its coarse end: seven-step curves from code 100 in steps of 40.
class Choice : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcm_info_t &v = h()->vcm_info;
        v.pointLightRatio[0] = 2.0f;
        v.pointLightRatio[1] = 1.5f;
        v.pointLightRatio[2] = 1.2f;
        v.curveRatio[0] = 3.0f;
        v.curveRatio[1] = 2.0f;
        v.curveRatio[2] = 1.5f;
        v.curveRatioFewPoints = 4.0f;
        v.slopeTh[0] = 1.5f;
        v.slopeTh[1] = 1.3f;
        v.slopeTh[2] = 2.0f;
        v.strongTopContrast = 100;
        v.contrastTh = 100;
        v.multiPeakRatio = 90;
        h()->trip = {};
        h()->trip.start_pos = 100;
        h()->trip.end_pos = 700;
        h()->trip.step = 40;
        h()->trip.dir = 1;
        h()->reliable_flag = 1;
        h()->bAFFocusFail = 1;
        f.ctrl.curr.code = 380;
    }
    ST_AF_DATA_HANDLE *h() { return f.h.get(); }
    void fill(int id, std::vector<int> contrasts)
    {
        af_point_t *c = id == 6 ? h()->pointLightCurve.pt : h()->curve[id].pt;
        for (size_t i = 0; i < contrasts.size(); i++)
            c[i] = {contrasts[i], 100 + 40 * static_cast<int>(i), 0};
        h()->trip.step_cnt = static_cast<int>(contrasts.size());
    }
    lumob::Core f;
};

// Focus values are held at INT32_MAX: a curve flat at the top has a slope ratio of 1, not one
// whose minimum + 1 wrapped negative.
TEST_F(Choice, SlopeRatioOfACurveHeldAtTheTopOfTheWordIsOne)
{
    for (int top : {0, 3, 6}) {
        fill(0, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
        *fv_slope_ratio(f.c(), 0) = 0.0f;
        EXPECT_EQ(ContrastCheckSlope(h()->curve[0].pt, &h()->trip, f.c(), top, 0), 0) << top;
        EXPECT_NEAR(*fv_slope_ratio(f.c(), 0), 1.0f, 1e-6) << top;
    }
}

TEST_F(Choice, LightTopFlatWithinThreePercentPushesToInfinity)
{
    h()->point_light_Flag = 1;
    fill(0, {500, 500, 500, 500, 500, 500, 500, 500});
    fill(6, {100, 980, 990, 1000, 995, 100, 100, 100});
    FocusProcessCoarseEnd(0, 1, f.c());
    EXPECT_EQ(h()->CurveTopIndex[1], 1) << "the light top moves to t - 2";
    EXPECT_EQ(h()->exifWork[19], CHOICE_INFINITY);
    EXPECT_EQ(h()->finalTop.code, 100);
    EXPECT_EQ(h()->pos, 100);
    EXPECT_EQ(h()->stage, 7);
    EXPECT_EQ(h()->bAFFocusFail, 0) << "reported focused";
    EXPECT_EQ(h()->bRunFinished, 1);
}

// A light curve topping at its second point is judged as an edge top (one minimum over the
// whole curve), whether its top was there or moved there from the first point.
TEST_F(Choice, LightCurveTopAtTheSecondPointIsAnEdgeTop)
{
    const std::vector<int> curves[] = {{500, 1000, 600, 200, 100}, {1000, 900, 600, 200, 100}};
    for (const std::vector<int> &q : curves) {
        fill(6, q);
        core_fakes::lines().clear();
        const int top = q[0] > q[1] ? 0 : 1;
        EXPECT_EQ(FocusCheckCurveFlat(h()->pointLightCurve.pt, &h()->trip, f.c(), top, 1), 4) << top;
        EXPECT_EQ(core_fakes::count_lines("left or right reliable_flag 4 min_contrast 100"), 1) << top;
        EXPECT_EQ(core_fakes::count_lines("middle reliable_flag"), 0) << top;
    }
}

TEST_F(Choice, ReliableLightCurveGivesThePointLightTop)
{
    h()->point_light_Flag = 1;
    fill(0, {500, 500, 500, 500, 500, 500, 500, 500});
    fill(6, {100, 500, 990, 1000, 600, 100, 100, 100});
    FocusProcessCoarseEnd(0, 1, f.c());
    EXPECT_EQ(h()->exifWork[19], CHOICE_POINT_LIGHT);
    EXPECT_GT(h()->finalTop.code, 180);
    EXPECT_LT(h()->finalTop.code, 260);
    EXPECT_EQ(h()->pos, h()->finalTop.code);
}

TEST_F(Choice, NormalCurveWithoutAZoneCandidateUsesTheFullWindow)
{
    h()->iCode2M = 1000;  // no zone top can be nearer than 2 m
    fill(1, {100, 200, 300, 900, 300, 200, 100});
    fill(0, {100, 200, 400, 1000, 400, 200, 100});
    FocusProcessCoarseEnd(0, 1, f.c());
    EXPECT_EQ(h()->exifWork[19], CHOICE_CONTRAST);
    EXPECT_EQ(h()->zoneCand[0], -1);
    EXPECT_EQ(h()->finalTop.code, 220);
    EXPECT_EQ(h()->pos, 220);
    EXPECT_EQ(h()->bAFFocusFail, 0);
    EXPECT_EQ(core_fakes::count_lines("using small full window 1"), 1);
}

TEST_F(Choice, SteepZoneCandidateIsChosen)
{
    fill(0, {100, 200, 400, 1000, 400, 200, 100});
    fill(1, {100, 200, 300, 400, 900, 300, 100});
    FocusProcessCoarseEnd(0, 1, f.c());
    EXPECT_EQ(h()->exifWork[19], CHOICE_ZONE);
    EXPECT_EQ(h()->zoneCandWord, 0);
    EXPECT_GT(h()->finalTop.code, 220);
    EXPECT_LE(h()->finalTop.code, 300);
}

TEST_F(Choice, FlatNormalCurveEndsOnPdOrInfinityButReportsFocused)
{
    struct Case {
        int conf, gap, expectCode;
    } cases[] = {
        {950, 100, -1},  // PD code
        {850, 100, 100},  // PD too weak: infinity
        {950, 40, 100},   // PD too close to the top: infinity
    };
    for (auto &k : cases) {
        SetUp();
        fill(1, {500, 501, 502, 503, 502, 501, 500});
        fill(0, {500, 501, 502, 503, 502, 501, 500});
        h()->iCode2M = 1000;
        h()->pd.confFlag = 1;
        h()->pd.confValue = k.conf;
        h()->pd.vcmCode = 220 + k.gap;  // 220: the flat curve's top
        h()->prepareBinLength = 3;  // the span PreparePost took
        FocusProcessCoarseEnd(0, 1, f.c());
        EXPECT_EQ(h()->exifWork[19], CHOICE_INFINITY) << k.conf << " " << k.gap;
        EXPECT_EQ(h()->finalTop.code, k.expectCode < 0 ? h()->pd.vcmCode : k.expectCode) << k.conf << " " << k.gap;
        EXPECT_EQ(h()->bAFFocusFail, 0) << "the normal treatment always reports focused";
    }
}

TEST_F(Choice, NormalCurveFlatKinds)
{
    struct Case {
        std::vector<int> c;
        int kind;
    } cases[] = {
        {{1000, 1050, 1080, 1050, 1000}, 1},
        {{1000, 1200, 1300, 1200, 1000}, 0},
        {{1000, 1100, 1200, 1250, 1200, 1100, 1050, 1000}, 0},
        {{1000, 1100, 1200, 1250, 1200, 1100, 1050, 1000, 1000, 1000, 1000, 1000}, 2},
        {{2000, 500, 400, 300, 200, 100, 100, 100, 100, 100}, 4},
        {{2000, 100, 100, 100, 100, 100, 100, 2000, 2000, 2000}, 8},
    };
    for (auto &k : cases) {
        fill(0, k.c);
        *reinterpret_cast<af_trip_t *>(h()->curveRecords[0]) = h()->trip;
        EXPECT_EQ(CheckNormalCurveFlat(0, f.c(), h()->curve[0].pt), k.kind) << k.c.size() << " " << k.c[0];
    }
    const af_point_t few[2] = {{1, 0, 0}, {5000, 0, 0}};
    EXPECT_FLOAT_EQ(GetScaleMinorContrast(few, 2, 1000), 0.5f);
    EXPECT_FLOAT_EQ(GetScaleMinorContrast(few, 0, 1000), 0.0f);
}

TEST_F(Choice, LightPeakAtTheFirstPointTakesTheWeightedOrTheSecondCode)
{
    struct Case {
        std::vector<int> q;
        int code;
    } cases[] = {
        {{1000, 300, 200, 150, 600}, 140},
        {{1000, 700, 200, 150, 600}, (1000 * 100 + 2 * 700 * 140 + 200 * 180) / 2601},
    };
    for (auto &k : cases) {
        af_point_t *P = h()->contrastArrays[2].pt;
        for (size_t i = 0; i < k.q.size(); i++)
            P[i] = {k.q[i], 100 + 40 * static_cast<int>(i), 0};
        af_trip_t lt{};
        lt.step_cnt = static_cast<int>(k.q.size());
        lt.top = {600, 260};
        PointLightCheckMultiPeak(f.c(), &lt, 4);
        EXPECT_EQ(lt.top.code, k.code);
        EXPECT_EQ(lt.top.contrast, 1000);
    }
    // Contrasts that sum the weighted code's divisor to 0 (2 x -1 - 2 + 3 + 1): the light top
    // keeps its code instead of a division by zero.
    af_point_t *P = h()->contrastArrays[2].pt;
    const int q[4] = {-2, -1, 3, 5};
    for (int i = 0; i < 4; i++)
        P[i] = {q[i], 100 + 40 * i, 0};
    af_trip_t zero{};
    zero.step_cnt = 4;
    zero.top = {600, 260};
    PointLightCheckMultiPeak(f.c(), &zero, 2);
    EXPECT_EQ(zero.top.contrast, -2);
    EXPECT_EQ(zero.top.code, 260);
    af_trip_t shortTrip{};
    shortTrip.step_cnt = 3;
    shortTrip.top = {5, 7};
    PointLightCheckMultiPeak(f.c(), &shortTrip, 0);
    EXPECT_EQ(shortTrip.top.code, 7);
}

TEST_F(Choice, FaceWithoutTheEyeOptionTakesTheNormalFaceCurveWhenTheLargeTopIsFar)
{
    h()->face.bFaceDetect = 1;
    h()->vcm_info.iRangeMode = 1;
    fill(5, {0, 0, 0, 0, 0, 0, 0});
    fill(3, {100, 200, 300, 400, 500, 600, 900});
    fill(2, {100, 300, 1000, 300, 100, 90, 80});
    h()->ae_expo_value = 1000;
    const uint32_t bright = 6000;  // face luma 16 x 6000 / 32 = 3000
    memcpy(h()->statCopy + 108 + 4 * 15, &bright, 4);
    FocusProcessCoarseEnd(0, 1, f.c());
    EXPECT_NEAR(h()->finalTop.code, 180, 20);
    EXPECT_EQ(h()->pos, h()->finalTop.code);
    EXPECT_EQ(h()->stage, 7);
}

// A face run whose face curve is judged exposed takes the enlarged curve,
// analysed as a light curve: its points count as low below 256, so nine
// points all below 256 mark the run's trip exposed, and the run reports 2.
TEST_F(Choice, FaceRunTakesTheEnlargedCurveAnalysedAsALightCurve)
{
    h()->bAFFocusFail = 0;
    h()->face.bFaceDetect = 1;
    h()->enlarge_flag = 1;
    fill(5, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    fill(3, {100, 120, 150, 200, 250, 200, 150, 120, 100});  // all below 256, one clear top
    fill(2, {1, 1, 1, 2, 1, 1, 1, 1, 1});                      // face curve: exposed (analysis 0)
    const int result = FocusCoarseChooseNormal(0, 1, f.c());
    EXPECT_EQ(h()->finalTop.code, 259) << "the enlarged top is taken";
    EXPECT_EQ(h()->trip.af_analysis & 0x01, 0x01);
    EXPECT_EQ(result, 2);
}

TEST(LumoFace, LargeWindowRules)
{
    lumob::Core f;
    auto *h = f.h.get();
    h->vcm_info.offsetInit = 100;
    h->vcm_info.coarseStep = 40;
    h->otp.end = 640;
    h->stRectOrig.width = 400;
    h->vcm_info.faceUsableSize = 100;
    h->vcm_info.iFaceBigWinTh = 100;
    struct Case {
        int luma;
        int32_t N, L;
        uint32_t expo;
        int expect;
    } cases[] = {
        {5000, 300, 120, 0, 0},      // large top within one step of the start
        {5000, 600, 300, 0, 1},      // normal top near otp.end
        {5000, 300, 200, 0x50000, 1},  // dark scene
        {1000, 300, 240, 200, 1},     // backlight
        {5000, 200, 300, 1000, 0},    // normal below large
        {5000, 300, 260, 1000, 0},    // normal top too big for a large face
    };
    for (auto &k : cases) {
        h->ae_expo_value = static_cast<int32_t>(k.expo);
        EXPECT_EQ(faceIsUseLargeWinArray(f.c(), 0, k.luma, k.N, k.L), k.expect) << k.N << " " << k.L;
    }
}

// Face curves with focus values past 33 million: the blend of the face and the scaled
// large-face curve (weights of 128) is formed without wrapping, so the face top stays
// between its neighbours' codes as the weighted mean gives it.
TEST(LumoFace, BlendOfLargeFocusValuesDoesNotWrap)
{
    lumob::Core f;
    auto *h = f.h.get();
    h->ae_expo_value = 0x10000;  // weight 64 of 128
    const auto face = lumob::curve({{300, 40000000}, {340, 60000000}, {380, 40000000}});
    const auto large = lumob::curve({{300, 20000000}, {340, 30000000}, {380, 35000000}});
    af_trip_t rec{};
    rec.step_cnt = 3;
    af_point_t out{};
    JudgeFaceContrast(face.data(), large.data(), 0, &out, &rec, f.c());
    // blended {37142857, 55714285, 50000000}: 5/-2/-2 mean of the three points
    EXPECT_NEAR(out.code, 355, 1);
    EXPECT_EQ(h->finalTop.code, out.code);
}

TEST(LumoEnd, EndOfRunClosesTheFlowAndSwitchesTheLightOff)
{
    lumob::Core f;
    auto *h = f.h.get();
    f.dev.af_do_assistant_flash = [](ZelAFDeviceImpl *, int32_t on, int32_t) { lumob::moves().push_back(1000 + on); };
    h->finalTop.code = 345;
    h->enlarge_flag = 1;
    h->bNeedAssistFlash = 1;
    h->frame_count = 9;
    h->mFocusRect = {1, 2, 3, 4};
    EXPECT_EQ(FocusProcessEnd(0, f.c()), 0);
    EXPECT_EQ(f.ctrl.curr.code, 345u);
    EXPECT_EQ(h->exifWork[8], 1);
    EXPECT_EQ(h->enlarge_flag, 0);
    EXPECT_EQ(h->frame_count, 0);
    EXPECT_EQ(h->rect_used.height, 4);
    EXPECT_EQ(h->bNeedAssistFlash, 0);
    EXPECT_EQ(h->bRunFinished, 1);
    ASSERT_FALSE(lumob::moves().empty());
    EXPECT_EQ(lumob::moves().back(), 1000) << "assist light off";
}

}  // namespace
