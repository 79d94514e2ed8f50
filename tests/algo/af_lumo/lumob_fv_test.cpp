// Curve routines, hill-climb steps, zone analysis and the small choice
// routines of the single-camera AF.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_coarse.h"
#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_search.h"
#include "lumob_fixture.h"

using namespace lumo;
using lumob::curve;

namespace {

TEST(LumoFv, ThreePointTopsAndTheFivePointCluster)
{
    struct Case {
        int64_t x[3], y[3], top;
    } cases[] = {
        {{100, 120, 140}, {5000, 8000, 6000}, 122},
        {{100, 140, 180}, {9000, 10000, 3000}, 125},
        {{100, 120, 140}, {5000, 5000, 5000}, 120},  // flat: the middle code
        {{100, 110, 120}, {1000, 9000, 1000000}, 110},  // vertex outside: the middle code
    };
    for (auto &k : cases) {
        int64_t t = -1;
        EXPECT_EQ(AFCalTopCode(k.x, k.y, &t), 0);
        EXPECT_EQ(t, k.top) << k.x[0] << " " << k.y[0];
    }
    int64_t same[3] = {100, 100, 100}, y[3] = {1, 2, 3}, c[3];
    EXPECT_EQ(AFQuadraticFit(same, y, c), -1);

    int64_t tops[5] = {200, 104, 100, 106, 102};
    int64_t out = 0;
    EXPECT_EQ(AFTopsClusterAnalysis(tops, 5, &out), 0);
    EXPECT_EQ(out, 103);
    EXPECT_EQ(AFTopsClusterAnalysis(nullptr, 5, &out), -1);
    EXPECT_EQ(AFTopsClusterAnalysis(tops, 0, &out), -1);

    int64_t fx[3] = {1, 2, 3}, flat[3] = {7, 7, 7};
    EXPECT_EQ(AFIsPeakTriple(fx, flat), 0);
}

TEST(LumoFv, RatioLevelsAndJudgement)
{
    const int cases[][2] = {{20, 0}, {21, 1}, {50, 1}, {79, 2}, {80, 3}};
    for (auto &k : cases)
        EXPECT_EQ(AFRatioLevel(k[0], 100), k[1]) << k[0];
    uint8_t a = 0;
    EXPECT_EQ(AFJudgeResult(&a), 1);
    a = 0x05;
    EXPECT_EQ(AFJudgeResult(&a), 2);
    EXPECT_EQ(core_fakes::count_lines("contrast diff is too low or env too dark"), 1);
}

TEST(LumoFv, TopFlatnessCountsOnlyLongCurvesButAlwaysJudgesTheFlag)
{
    lumob::Core f;
    auto c = curve({{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 98}, {6, 100}, {7, 97}, {8, 50}, {9, 40}, {10, 30}});
    EXPECT_EQ(AFCheckTopFlat(c.data(), 10, 5, 100, f.c(), 3), 0);
    EXPECT_EQ(f.h->curveWords[9], 1) << "flat-top flag of identifier 3";
    f.h->curveWords[9] = 7;
    EXPECT_EQ(AFCheckTopFlat(c.data(), 10, 9, 100, f.c(), 3), 0);
    EXPECT_EQ(f.h->curveWords[9], 7) << "a top at the last point leaves the flag";
    c.push_back({99, 11, 0});
    EXPECT_EQ(AFCheckTopFlat(c.data(), 11, 5, 100, f.c(), 0), 3) << "points above 90 of the window 2..8";
}

TEST(LumoFv, MultiPeakNeedsNoFace)
{
    lumob::Core f;
    f.h->vcm_info.multiPeakRatio = 90;
    auto c = curve({{1, 100}, {2, 50}, {3, 100}, {4, 50}, {5, 100}});
    uint8_t a = 0;
    AFJudeMultiPeak(f.c(), &a, c.data(), 5);
    EXPECT_EQ(a, 0x02);
    a = 0;
    f.h->face.bFaceDetect = 1;
    AFJudeMultiPeak(f.c(), &a, c.data(), 5);
    EXPECT_EQ(a, 0);
}

TEST(LumoFv, MultiPeakJudgesFocusValuesPastFortyThreeMillionWithoutWrapping)
{
    // Ratio 90 %: K x C and 100 x C pass 32 bits above some 43 million.
    lumob::Core f;
    f.h->vcm_info.multiPeakRatio = 90;
    struct Case {
        const char *what;
        std::vector<af_point_t> c;
        uint8_t bits;
    } cases[] = {
        {"one high peak", curve({{1, 10000000}, {2, 44000000}, {3, 60000000}, {4, 44000000}, {5, 10000000}}), 0},
        {"one peak at the top of the range",
         curve({{1, 1000}, {2, 1900000000}, {3, 2147483647}, {4, 1900000000}, {5, 1000}}), 0},
        {"two high peaks", curve({{1, 90000000}, {2, 50000000}, {3, 60000000}, {4, 90000000}, {5, 40000000}}), 0x02},
    };
    for (auto &k : cases) {
        uint8_t a = 0;
        AFJudeMultiPeak(f.c(), &a, k.c.data(), 5);
        EXPECT_EQ(a, k.bits) << k.what;
    }
}

TEST(LumoFv, ReliabilityOfTheApCurveLooksAtTheThreePointsAroundTheTop)
{
    auto ok_last = curve({{1, 0}, {2, 0}, {3, 5}, {4, 5}, {5, 5}});
    EXPECT_EQ(isFvReliable(ok_last.data(), 5, 4), 1);
    auto bad = curve({{1, 5}, {2, 5}, {3, 0}, {4, 5}, {5, 5}});
    EXPECT_EQ(isFvReliable(bad.data(), 5, 4), -1);
    EXPECT_EQ(isFvReliable(bad.data(), 5, 0), -1) << "points 0, 1, 2 for a first-point top";
    EXPECT_EQ(isFvReliable(ok_last.data(), 5, 3), 1);
    EXPECT_EQ(isFvReliable(bad.data(), 2, 0), -1);
    EXPECT_EQ(isFvReliable(bad.data(), 5, 5), -1);
    EXPECT_EQ(isFvReliable(nullptr, 5, 1), -1);
}

TEST(LumoFv, NextCodeStopsAtTheTripEnds)
{
    lumob::Core f;
    af_trip_t t{};
    t.start_pos = 100;
    t.end_pos = 700;
    t.dir = 1;
    struct Case {
        uint32_t code;
        int dir, ret;
        uint32_t next;
    } cases[] = {
        {700, 1, 0, 700}, {690, 1, 0, 700}, {600, 1, 1, 640}, {100, -1, 0, 100}, {120, -1, 0, 100}, {300, -1, 1, 260},
    };
    for (auto &k : cases) {
        uint32_t n = 0;
        EXPECT_EQ(AFGetNextCode(0, &t, k.code, k.dir, &n, f.c()), k.ret) << k.code;
        EXPECT_EQ(n, k.next) << k.code;
    }
    // closed loop: the PD step flag steps by 16; near infinity by fineStep
    f.h->vcm_info.iRangeMode = 1;
    f.h->pos = 400;
    f.h->ucSmoothStep = 1;
    uint32_t n = 0;
    f.h->trip = t;
    AFGetNextCode(0, &f.h->trip, 400, 1, &n, f.c());
    EXPECT_EQ(n, 416u);
    f.h->ucSmoothStep = 0;
    f.h->pos = 120;
    AFGetNextCode(0, &f.h->trip, 120, 1, &n, f.c());
    EXPECT_EQ(n, 136u);
}

// The wait stage computes the trip of the stage it hands over to as an untyped
// run: a touch run's limit of the top to the range start is not applied there.
TEST(LumoFv, WaitStageHandsOverWithTheTripOfTheNextStage)
{
    lumob::Core f;
    f.h->eAFType = 2;
    f.h->iFps = 30;
    f.h->stage = 3;
    f.h->next_stage = 14;
    af_trip_t &t = f.h->trip;
    t.start_pos = 500;
    t.end_pos = 700;
    t.dir = 1;
    t.step_cnt = 6;
    t.top = {900, 600};
    t.histtop = {800, 560};
    EXPECT_EQ(FocusProcessWaitStable(0, f.c()), 0);
    EXPECT_EQ(f.h->stage, 14);
    EXPECT_EQ(t.top.code, 600) << "the top stays where the sweep found it";
    EXPECT_EQ(t.end_pos, 600);
    EXPECT_EQ(t.histtop.contrast, 0);
    EXPECT_EQ(t.histtop.code, 600);
    EXPECT_EQ(f.ctrl.iStepNum, 7);
}

TEST(LumoFv, HybridTripEndIsClampedToTheLens)
{
    lumob::Core f;
    f.h->vcm_info.offsetInit = 20;
    f.h->init_direction = -1;  // the direction the hybrid path handed over
    f.ctrl.single_frame_af = 1;
    af_trip_t t{};
    af_top_t p{0, 300};
    AFCalTripRangeInHybrid(0, &t, &p, 4, f.c());
    EXPECT_EQ(t.start_pos, 300);
    EXPECT_EQ(t.dir, -1);
    EXPECT_EQ(t.end_pos, 0);
    EXPECT_EQ(t.step, 40);
}

TEST(LumoFv, FivePointFitOnlyForAnInnerTop)
{
    lumob::Core f;
    auto c = curve({{100, 1000}, {140, 3000}, {180, 5000}, {220, 4000}, {260, 2000}});
    af_point_t top{5000, 180, 0};
    AFFivePointCurveFit(f.c(), &top, c.data(), 5);
    EXPECT_GT(top.code, 180);
    EXPECT_LT(top.code, 220);
    af_point_t edge{5000, 180, 0};
    AFFivePointCurveFit(f.c(), &edge, c.data(), 4);
    EXPECT_EQ(edge.code, 180) << "four points are too few";
}

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        t = &f.h->trip;
        *t = {};
        t->start_pos = 100;
        t->end_pos = 700;
        t->step = 40;
        t->dir = 1;
        t->step_cnt = 2;
        t->top = {1000, 300};
        f.h->pos = 400;
    }
    lumob::Core f;
    af_trip_t *t = nullptr;
};

TEST_F(Search, RisingToTheRangeEndEndsWithTheAllowanceRestored)
{
    f.h->continue_steps = 0;
    af_top_t p = {5000, 700};
    EXPECT_EQ(AFSearchUp(0, f.c(), t, &p), 7);
    EXPECT_EQ(f.h->continue_steps, 3);
    p = {6000, 500};
    EXPECT_EQ(AFSearchUp(0, f.c(), t, &p), 4);
    EXPECT_EQ(f.h->pos, 540);
    EXPECT_EQ(t->top.code, 500);
}

TEST_F(Search, SingleFrameTopIsOneStepBehindAndOnTheLens)
{
    f.ctrl.single_frame_af = 1;
    af_top_t p = {5000, 300};
    AFSearchUp(0, f.c(), t, &p);
    EXPECT_EQ(t->top.code, 260);
    t->start_pos = 0;
    p = {6000, 20};
    AFSearchUp(0, f.c(), t, &p);
    EXPECT_EQ(t->top.code, 0);
}

TEST_F(Search, SteepFallCountsTwoDownhillSteps)
{
    af_top_t p = {690, 340};
    EXPECT_EQ(AFSearchDown(0, f.c(), t, f.h->curve[1].pt, &p, nullptr), 4);
    EXPECT_EQ(f.h->down_hill, 2);
    f.h->down_hill = 0;
    p = {710, 380};
    AFSearchDown(0, f.c(), t, f.h->curve[1].pt, &p, nullptr);
    EXPECT_EQ(f.h->down_hill, 1) << "71 % of the top: one step";
}

// A top at the focus-value clamp: 93 percent of it is no steep fall, 46
// percent is.
TEST_F(Search, SteepFallIsJudgedForATopAtTheClamp)
{
    const struct {
        int32_t cur;
        int32_t add;
    } rows[] = {{2000000000, 1}, {1000000000, 2}};
    for (const auto &r : rows) {
        t->top = {INT32_MAX, 300};
        f.h->down_hill = 0;
        af_top_t p = {r.cur, 340};
        AFSearchDown(0, f.c(), t, f.h->curve[1].pt, &p, nullptr);
        EXPECT_EQ(f.h->down_hill, r.add) << r.cur;
    }
}

TEST_F(Search, DownhillJudgementTryNeedsMoreThanTwoPoints)
{
    f.h->down_hill = 2;
    t->dir = -1;
    af_top_t p = {500, 300};
    EXPECT_EQ(AFDownJudgeCoarse(f.c(), t, &p), 1);
    EXPECT_EQ(AFDownJudgeTry(f.c(), t, &p), 0);
    t->step_cnt = 3;
    EXPECT_EQ(AFDownJudgeTry(f.c(), t, &p), 1);
    // Each judgement's line carries its own name.
    core_fakes::lines().clear();
    (void)AFDownJudgeCoarse(f.c(), t, &p);
    EXPECT_EQ(core_fakes::count_lines("<AFDownJudgeCoarse,"), 1);
    (void)AFDownJudgeTry(f.c(), t, &p);
    EXPECT_EQ(core_fakes::count_lines("<AFDownJudgeTry,"), 1);
    EXPECT_EQ(core_fakes::count_lines("PDAF judge down_hill"), 2);
}

// The PD agreement of the down-hill judgement asks for a continuous-AF run:
// the run's AF type word (1 CAF, 2 TAF), whatever kind of frame asked for the
// run (an FCAF frame runs a continuous-AF sweep too).
TEST_F(Search, PdAgreementEndsAContinuousRunWhateverTheFrameType)
{
    f.h->down_hill = 1;
    t->step_cnt = 3;
    f.h->bSmoothAF = 1;
    f.h->pd.stPDWin[0].pd_value = 1800;
    f.h->pd.stPDWin[0].pd_info = 0.5f;
    const struct {
        int32_t runType, frameType, end;
    } cases[] = {{1, 1, 1}, {1, 3, 1}, {2, 2, 0}, {2, 1, 0}};
    for (const auto &c : cases) {
        f.h->eRelType = c.runType;
        f.h->eAFType = c.frameType;
        af_top_t p = {500, 300};
        EXPECT_EQ(AFDownJudgeTry(f.c(), t, &p), c.end) << "run " << c.runType << " frame " << c.frameType;
        EXPECT_EQ(AFDownJudgeCoarse(f.c(), t, &p), c.end) << "run " << c.runType << " frame " << c.frameType;
    }
}

// A zone top counts when it reaches the minimum and, times the factor of the
// run, the full window's top; the two contrasts of the test stay recorded.
TEST_F(Search, ZoneTopValidityByRunTypeKeepsBothContrasts)
{
    vcm_info_t &v = f.h->vcm_info;
    v.iZoneTopMinFv = 100;
    v.iZoneTopRatio = 2;
    v.iZoneTopRatioTaf = 4;
    const struct {
        int32_t type, night;
        uint32_t zone, full;
        int valid;
    } cases[] = {
        {1, 0, 500, 1000, 1}, {1, 0, 499, 1000, 0}, {1, 0, 99, 10, 0},
        {2, 0, 250, 1000, 1}, {2, 1, 250, 1000, 0}, {2, 1, 500, 1000, 1},
    };
    for (const auto &c : cases) {
        f.h->eAFType = c.type;
        f.h->iNightRectModify = c.night;
        EXPECT_EQ(AFCheckZoneTopFVISValid(c.zone, c.full, f.c()), c.valid) << c.type << " " << c.zone;
        EXPECT_EQ(f.h->iZoneTopFv, c.zone);
        EXPECT_EQ(f.h->iFullTopFv, c.full);
    }
}

// Zone tops times the factor past 32 bits are compared as they are, not by
// their low 32 bits.
TEST_F(Search, ZoneTopTimesFactorIsComparedWithoutWrapping)
{
    vcm_info_t &v = f.h->vcm_info;
    v.iZoneTopMinFv = 100;
    v.iZoneTopRatio = 10;
    v.iZoneTopRatioTaf = 300;
    const struct {
        int32_t type;
        uint32_t zone, full;
    } cases[] = {
        {2, 15000000u, 300000000u},    // 300 x 15e6 = 4.5e9 >= 3e8 (low 32 bits: 2.05e8)
        {1, 430000000u, 1000000000u},  // 10 x 4.3e8 = 4.3e9 >= 1e9 (low 32 bits: 5.0e6)
    };
    for (const auto &c : cases) {
        f.h->eAFType = c.type;
        f.h->iNightRectModify = 0;
        EXPECT_EQ(AFCheckZoneTopFVISValid(c.zone, c.full, f.c()), 1) << "type " << c.type << " zone " << c.zone;
    }
}

// Zone contrasts of 30e6, 25e6 and 20e6 each fall below 0.9 times the point
// before (a falling end) and none rises above 1.09 times it: the zone search
// stops, whatever the width of the ratio products.
TEST_F(Search, FallingEndOfLargeZoneContrastsIsAFall)
{
    vcm_info_t &v = f.h->vcm_info;
    v.iZoneTopMinContrast = 32;
    v.iZoneFlatRatio1 = 280;
    v.iZoneFlatRatio2 = 230;
    t->step_cnt = 3;
    t->top = {30000000, 300};
    auto z = curve({{300, 30000000}, {340, 25000000}, {380, 20000000}});
    int32_t code = 0, valid = 0;
    EXPECT_EQ(AFZoneNotPeakChoice(z.data(), t, &code, &valid, 0, f.c()), 0);
}

TEST_F(Search, ZoneChoicesOnShortAndDimCurves)
{
    f.h->vcm_info.iZoneTopMinContrast = 32;
    f.h->vcm_info.iZoneFlatRatio1 = 256;
    f.h->vcm_info.iZoneFlatRatio2 = 256;
    int32_t code = 0, valid = 0;
    auto two = curve({{300, 100}, {340, 200}});
    t->step_cnt = 2;
    EXPECT_EQ(AFZoneNotPeakChoice(two.data(), t, &code, &valid, 1, f.c()), 1);
    EXPECT_EQ(valid, -1);
    auto dim = curve({{300, 10}, {340, 20}});
    EXPECT_EQ(AFZoneNotPeakChoice(dim.data(), t, &code, &valid, 1, f.c()), 0);
    EXPECT_EQ(valid, -1);
    EXPECT_EQ(code, 300);
}

// A sweep closed before any zone point was counted is analysed like any
// other: forward, no drop after the top, no rising or falling end, a top at
// index 0: the sweep goes on (1), with no valid zone top.
TEST_F(Search, ZoneAnalysisOfAnEmptyCountGoesOn)
{
    std::vector<af_point_t> zone(AF_CURVE_POINTS);
    t->step_cnt = 0;
    af_top_t cur = {900, 400};
    int32_t code = 0, valid = 0;
    EXPECT_EQ(AFAnalysisZoneFV(zone.data(), t, &code, &valid, 3, f.c(), &cur), 1);
    EXPECT_EQ(valid, -1);
    EXPECT_EQ(code, 300);
    EXPECT_EQ(core_fakes::count_lines("AFAnalysisZoneFV: AF_RUN_DIRECTION_FORWARD"), 1);
}

TEST(LumoSearchFactor, BreathingFactorLimits)
{
    lumob::Core f;
    f.h->sensor_elf = 65536.0f;
    f.h->fShiftPerCode = 1.0f;
    f.h->fShiftOffset = 0.0f;
    const int32_t cases[][2] = {{-32768, 32768}, {65536, 131072}, {-32769, 65536}, {65537, 65536}, {0, 65536}};
    for (auto &k : cases)
        EXPECT_EQ(AFGetAdjustFactor(k[0], 0, f.c()), k[1]) << k[0];
    f.h->sensor_elf = 0.0f;
    f.h->fShiftPerCode = 0.0f;
    EXPECT_EQ(AFGetAdjustFactor(10, 0, f.c()), 65536) << "an empty lens model";
}

TEST(LumoSearchInterpolate, ThreePointTopNearInfinity)
{
    lumob::Core f;
    f.h->tempInfCode = 136;
    auto flat = curve({{120, 1010}, {160, 1000}, {200, 990}});
    auto steep = curve({{120, 1000}, {160, 500}, {200, 400}});
    af_point_t out{};
    AFTopCodeInterpolate(f.c(), &out, flat.data(), 0, 0);
    EXPECT_EQ(out.code, 140);
    AFTopCodeInterpolate(f.c(), &out, steep.data(), 0, 1);
    EXPECT_EQ(out.code, 160);
    f.h->enlarge_flag = 1;
    AFTopCodeInterpolate(f.c(), &out, flat.data(), 0, 0);
    EXPECT_EQ(out.code, 136);
}

TEST(LumoCoarse, InfinityByTemperature)
{
    lumob::Core f;
    f.h->otp.start = 150;
    const int cases[][2] = {{29, 142}, {30, 150}, {50, 150}, {51, 158}, {0xFF, 142}};
    for (auto &k : cases) {
        f.h->devByte140 = static_cast<uint8_t>(k[0]);
        EXPECT_EQ(GetInfinityByTemprature(f.c()), k[1]) << k[0];
    }
}

TEST(LumoCoarse, ZoneWindowCentredOnTheQuarterLines)
{
    lumob::Core f;
    f.h->preview_width = 400;
    f.h->preview_height = 200;
    struct Case {
        int left, top, expect;
    } cases[] = {{99, 49, 0}, {98, 49, 1}, {299, 149, 0}, {300, 149, 1}, {99, 48, 1}};
    for (auto &k : cases) {
        f.h->stZoneWin2 = {k.left, k.top, 1, 1};
        EXPECT_EQ(AFIsRectOffCenter(f.h.get()), k.expect) << k.left << "," << k.top;
    }
}

TEST(LumoCoarse, FlashNeedByAssistMode)
{
    lumob::Core f;
    f.h->flashExpoTh = 0x1000;
    struct Case {
        int flash, assist;
        uint32_t expo;
        bool need;
    } cases[] = {
        {2, 0, 0, true}, {1, 0, 0x1000, true}, {1, 0, 0xfff, false}, {0, 0, 0x9999, false},
        {0, 1, 0x1000, true}, {0, 2, 0, true}, {2, 3, 0x9999, false}, {2, 4, 0x9999, false},
    };
    for (auto &k : cases)
        EXPECT_EQ(lumo_check_focus_need_flash(f.c(), k.flash, k.assist, k.expo), k.need) << k.flash << k.assist;
    EXPECT_EQ(core_fakes::count_lines("assistant_flash_mode=4 error"), 1);
}

}  // namespace

namespace {

TEST(LumoAdjustRect, UnitFactorKeepsInnerWindowsAndTrimsTheRightEdge)
{
    lumob::Core f;
    f.h->preview_width = 400;
    f.h->preview_height = 200;
    f.h->sensor_elf = 4.0f;  // no lens shift: factor 0x10000
    struct Case {
        af_rect_t in, out;
    } cases[] = {
        {{100, 50, 41, 21}, {100, 50, 41, 21}},
        {{100, 50, 40, 20}, {100, 50, 40, 20}},
        {{360, 150, 40, 50}, {360, 150, 39, 49}},
    };
    for (auto &k : cases) {
        af_rect_t out{};
        AFAdjustRect(&k.in, &out, 300, f.c());
        EXPECT_EQ(out.left, k.out.left);
        EXPECT_EQ(out.top, k.out.top);
        EXPECT_EQ(out.width, k.out.width) << k.in.left << "," << k.in.width;
        EXPECT_EQ(out.height, k.out.height) << k.in.top << "," << k.in.height;
    }
}

// The touch window was taken at the run's start code: the window for that code
// is the window itself, whatever code the lens was last sent to, and a window
// for a code further out grows with the image, about the preview centre.
TEST(LumoAdjustRect, WindowsScaleFromTheRunStartCodeToTheCodeTheyAreFor)
{
    lumob::Core f;
    f.h->preview_width = 400;
    f.h->preview_height = 200;
    f.h->sensor_elf = 65536.0f;
    f.h->fShiftPerCode = 64.0f;
    f.h->fShiftOffset = 0.0f;
    f.h->iFocusStartCode = 100;
    f.h->pos = 300;
    const af_rect_t in{100, 50, 40, 20};
    af_rect_t same{}, far{};
    AFAdjustRect(&in, &same, 100, f.c());
    EXPECT_EQ(same.left, 100);
    EXPECT_EQ(same.top, 50);
    EXPECT_EQ(same.width, 40);
    EXPECT_EQ(same.height, 20);
    AFAdjustRect(&in, &far, 300, f.c());
    EXPECT_GT(far.width, 40);
    EXPECT_GT(far.height, 20);
    EXPECT_LT(far.left, 100) << "the window moves away from the centre as the image grows";
    EXPECT_LT(far.top, 50);
}

TEST_F(Search, ZonePeakEndsTheSweepOnTheZoneTopForTheFineSearch)
{
    f.h->vcm_info.iZoneTopMinFv = 10;
    f.h->vcm_info.iZoneTopRatio = 2;
    auto *zone = f.h->curve[1].pt;
    const int zc[] = {100, 300, 900, 400, 200};
    for (int i = 0; i < 5; i++)
        zone[i] = {zc[i], 100 + 40 * i, 0};
    t->step_cnt = 5;
    t->top = {1000, 180};
    af_top_t p = {600, 260};
    int32_t valid = 0;
    EXPECT_EQ(AFSearchLastContrast(0, f.c(), t, zone, &p, &valid), 6);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(t->top.code, 180) << "zone top at the trip top's code";
    EXPECT_EQ(t->dir, -1);
    EXPECT_EQ(p.code, 220) << "the fine search comes back from one step past the top";
    EXPECT_EQ(f.h->continue_steps, 3);

    // still rising at the sweep's end: continue while the allowance lasts
    SetUp();
    f.h->vcm_info.iZoneTopRatio = 1;  // 500 x 1 < 1000: the zone top is no valid top yet
    f.h->vcm_info.iZoneTopMinContrast = 32;
    f.h->vcm_info.iZoneFlatRatio1 = 256;
    for (int i = 0; i < 5; i++)
        zone[i] = {100 * (i + 1), 100 + 40 * i, 0};
    t->step_cnt = 5;
    t->top = {1000, 180};
    f.h->continue_steps = 2;
    p = {600, 260};
    EXPECT_EQ(AFSearchLastContrast(0, f.c(), t, zone, &p, &valid), 4);
    EXPECT_EQ(f.h->continue_steps, 1);
    EXPECT_EQ(f.h->pos, 300);
}

TEST_F(Search, FaceClimbGoesOnUntilTheDownhillCountPassesItsLimit)
{
    f.h->down_hill = 1;
    f.h->windowWords[3] = 5000;  // last contrast of the face climb
    af_top_t p = {500, 340};
    EXPECT_EQ(AFSearchFaceTopCode(0, t, &p, f.c()), 4);
    EXPECT_EQ(f.h->down_hill, 2);
    p = {400, 380};
    EXPECT_EQ(AFSearchFaceTopCode(0, t, &p, f.c()), 6) << "below the threshold, falling, down_hill 2 > 1";
    EXPECT_EQ(t->dir, -1);
    EXPECT_EQ(f.h->windowWords[3], 400);
}

}  // namespace
