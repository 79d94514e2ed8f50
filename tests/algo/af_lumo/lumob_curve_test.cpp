// Curve samples, Try-stage recognition and top codes of the single-camera AF.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_curve.h"
#include "algo/af/lumo/lumo_fv.h"
#include "lumob_fixture.h"

using namespace lumo;
using lumob::curve;

namespace {

// Turns the first n points back into {code, contrast} pairs, the order lumob::curve takes them in.
// The vector keeps its full size when a routine shortens the curve in place, so the count has to
// come from n and not from v.size().
std::vector<std::pair<int, int>> pairs(const std::vector<af_point_t> &v, int n)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; i++)
        out.push_back({v[i].code, v[i].contrast});
    return out;
}

// In the first row the zero sits in the middle and the last reading, 40, wins; in the second the
// last reading is 0, so the 20 before it stays. The third row does both in one curve: 100 keeps
// 10, 140 takes 9 and the single point at 60 passes through, which leaves three of five points.
TEST(LumoCurve, RepeatedCodesEndAsTheirLastPointUnlessItsContrastIsZero)
{
    struct Case {
        std::vector<af_point_t> in;
        std::vector<std::pair<int, int>> out;
    } cases[] = {
        {curve({{100, 10}, {100, 0}, {100, 40}}), {{100, 40}}},
        {curve({{100, 10}, {100, 20}, {100, 0}}), {{100, 20}}},
        {curve({{60, 5}, {100, 10}, {100, 0}, {140, 7}, {140, 9}}), {{60, 5}, {100, 10}, {140, 9}}},
        {curve({{60, 5}}), {{60, 5}}},
    };
    for (auto &k : cases) {
        int n = static_cast<int>(k.in.size());
        // n goes in as the number of samples and comes back as the number kept; the surviving
        // points stand at the front of the same array.
        AFRemoveRepeatedCode(k.in.data(), &n);
        EXPECT_EQ(pairs(k.in, n), k.out);
    }
}

// A first or last point higher than its only neighbour counts as a top. 5, 3, 4 has two such ends
// and gives 1, while 3, 5, 4 has just the inner peak and gives 0. Adding a 6 at the end makes a
// second top; an empty curve has none.
TEST(LumoCurve, MultiTopCountsEndsAndInnerPeaks)
{
    lumob::Core k;
    struct Case {
        std::vector<af_point_t> c;
        int expect;
    } cases[] = {
        {curve({{1, 5}, {2, 3}, {3, 4}}), 1},
        {curve({{1, 3}, {2, 5}, {3, 4}}), 0},
        {curve({{1, 3}, {2, 5}, {3, 4}, {4, 6}}), 1},
        {{}, 0},
    };
    for (auto &c : cases) {
        int n = static_cast<int>(c.c.size());
        EXPECT_EQ(is_multi_top(k.c(), c.c.data(), &n), c.expect);
    }
}

// 100, 100, 200, 100, 300 gives 2: the inner 200 and the rising end at 300. Level neighbours make
// no peak, so the flat curve gives 0, and a count of 0 gives 0 although the array holds points.
TEST(LumoCurve, LightPointPeaksNeedOnePercentStep)
{
    auto c = curve({{1, 100}, {2, 100}, {3, 200}, {4, 100}, {5, 300}});
    EXPECT_EQ(AFFindCurvePeakInLightPoint(c.data(), 5), 2);
    auto flat = curve({{1, 100}, {2, 100}, {3, 100}});
    EXPECT_EQ(AFFindCurvePeakInLightPoint(flat.data(), 3), 0);
    EXPECT_EQ(AFFindCurvePeakInLightPoint(flat.data(), 0), 0);
}

// 99 x 44,000,000 is 4,356,000,000, above 4,294,967,296, so even an unsigned 32-bit product would
// wrap and could turn a slope into a peak. The last row counts both ends, 90 and 80 million, along
// with the inner 60 million.
TEST(LumoCurve, LightPointPeaksOfFocusValuesPastFortyThreeMillionDoNotWrap)
{
    // Normal-curve focus values past 43 million: 99 x C and 100 x C need more than 32 bits.
    struct Case {
        const char *what;
        std::vector<af_point_t> c;
        int peaks;
    } cases[] = {
        {"one high peak", curve({{1, 10000000}, {2, 44000000}, {3, 60000000}, {4, 44000000}, {5, 10000000}}), 1},
        {"one peak at the top of the range",
         curve({{1, 1000}, {2, 1900000000}, {3, 2147483647}, {4, 1900000000}, {5, 1000}}), 1},
        {"three high peaks",
         curve({{1, 90000000}, {2, 50000000}, {3, 60000000}, {4, 40000000}, {5, 80000000}}), 3},
    };
    for (auto &k : cases)
        EXPECT_EQ(AFFindCurvePeakInLightPoint(k.c.data(), 5), k.peaks) << k.what;
}

// The fixture's OTP range is 144 to 640, so 660 lies past the end and 120 below the start. The
// blends add 1 to their divisor: two points give 2 x 300 + 100 + 1 = 701 and code 650. With the
// last of three on top, its weight is 5 x 300 - 2 x 200 - 2 x 100 = 900, the middle point weighs
// 200, and the code is 648. The first parabola row has its vertex at 120 + 10 x 1000 / 5000 = 122.
TEST(LumoCurve, ClosedLoopTopCodes)
{
    struct Case {
        const char *what;
        std::vector<af_point_t> c;
        // t is the index of the top sample. fvType switches the rule for the same points: 1000,
        // 500, 400 with the top at 120 stays at 120 for fvType 0 and goes to the middle code 160
        // for fvType 1.
        int t, fvType;
        int code;
    } cases[] = {
        // two points, the second above otp.end: 2:1 contrast-weighted
        {"two points past end", curve({{600, 100}, {660, 300}}), 1, 0, (2 * 300 * 660 + 100 * 600) / 701},
        {"two points inside", curve({{600, 100}, {620, 300}}), 1, 0, 620},
        // contrasts that sum the blend's divisor to 0 (2 * -1 + 1 + 1): the top point as it is
        {"two points past end, zero divisor", curve({{600, 1}, {660, -1}}), 1, 0, 660},
        // last point past otp.end: 5/-2/-2 weights over the last three
        {"last past end", curve({{560, 100}, {600, 200}, {660, 300}}), 2, 0, (200 * 600 + 900 * 660) / 1101},
        {"last inside", curve({{500, 100}, {540, 200}, {580, 300}}), 2, 0, 580},
        {"first at or above start", curve({{200, 900}, {240, 500}, {280, 300}}), 0, 0, 200},
        // below otp.start at the first point: three-point interpolation
        {"first below start", curve({{120, 1000}, {160, 500}, {200, 400}}), 0, 0, 120},
        {"first below start, weighted", curve({{120, 1000}, {160, 500}, {200, 400}}), 0, 1, 160},
        {"parabola", curve({{100, 5000}, {120, 8000}, {140, 6000}}), 1, 0, 122},
        {"parabola 2", curve({{100, 9000}, {140, 10000}, {180, 3000}}), 1, 0, 125},
        // second-point top near otp.start, nearly level with the first: 2:1:1 contrast-weighted
        {"near start, weighted", curve({{120, 1000}, {150, 1020}, {190, 500}}), 1, 1,
         (2 * 1020 * 150 + 1000 * 120 + 500 * 190) / 3541},
        // contrasts that sum that blend's divisor to 0 (2 * 1 - 1 - 2 + 1): the parabola instead
        {"near start, zero divisor", curve({{120, -1}, {150, 1}, {190, -2}}), 1, 1, 150},
    };
    for (auto &k : cases) {
        lumob::Core f;
        // Range mode 1 is the closed-loop case; Core leaves the mode at 0. A new Core per row
        // keeps what one call writes to the handle away from the next.
        f.h->vcm_info.iRangeMode = 1;
        int n = static_cast<int>(k.c.size());
        af_point_t top{};
        AFFVCodeModify(f.c(), &top, k.c.data(), &n, k.t, k.fvType);
        EXPECT_EQ(top.code, k.code) << k.what;
    }
}

// Code 150 is 6 above otp.start. A neighbour at 1000 of 1100, about 91 %, draws the top to the
// midpoint (150 + 190) / 2 = 170; at 1000 of 1200, about 83 %, the top stays. In the enlarge rows
// 980 is enough against 1000 to take over the top, 900 is not.
TEST(LumoCurve, OpenLoopFirstPointTopSharesWithItsNeighbour)
{
    struct Case {
        const char *what;
        std::vector<af_point_t> c;
        int enlarge;
        // Both bounds are inclusive. Equal values pin the exact code, while 341 to 419 accepts any
        // code strictly between 340 and 420, the neighbours of the peak at 380.
        int lo, hi;
    } cases[] = {
        {"near otp.start, flat", curve({{150, 1100}, {190, 1000}, {230, 900}}), 0, 170, 170},
        {"near otp.start, steep", curve({{150, 1200}, {190, 1000}, {230, 900}}), 0, 150, 150},
        {"single point", curve({{150, 1200}}), 0, 150, 150},
        {"last point", curve({{150, 100}, {190, 1000}}), 0, 190, 190},
        // enlarge run: the next local peak at 98 % of the first point is the top
        {"enlarge next peak", curve({{300, 1000}, {340, 800}, {380, 980}, {420, 500}}), 1, 341, 419},
        {"enlarge weak next peak", curve({{300, 1000}, {340, 800}, {380, 900}, {420, 500}}), 1, 300, 300},
    };
    for (auto &k : cases) {
        lumob::Core f;
        f.h->enlarge_flag = k.enlarge;
        int n = static_cast<int>(k.c.size());
        af_point_t top{};
        // The fifth argument is the index of the top sample. Only the two-point row peaks at its
        // second point; the others pass 0, the enlarge rows included, where the routine itself has
        // to find the later peak at 380.
        AFFVCodeModifyForOpenLoop(f.c(), &top, k.c.data(), &n, n == 2 ? 1 : 0, 0);
        EXPECT_GE(top.code, k.lo) << k.what;
        EXPECT_LE(top.code, k.hi) << k.what;
    }
}

TEST(LumoCurve, OpenLoopVertexIsUsedWithoutARangeTest)
{
    lumob::Core f;
    // a shallow, lopsided parabola whose vertex lies beyond the points and the lens range:
    // the open-loop top is the vertex itself (the actuator holds what it writes)
    auto c = curve({{960, 0}, {990, 60000}, {1020, 90000}});
    int n = 3;
    af_point_t top{};
    AFFVCodeModifyForOpenLoop(f.c(), &top, c.data(), &n, 1, 0);
    // With equal steps of 30 the vertex is 990 + 15 x 90000 / 30000 = 1035, past the last sample
    // at 1020 and past fullRange, 700. A clamp added on this path would change the code expected
    // here.
    EXPECT_EQ(top.code, 1035);
}

// The expected blends fit a weight of three times a point's own contrast less twice its
// neighbour's, held at 0. 900 against 800 gives 1100 and 600, so the code is 251800 / 1701 = 148,
// inside the range. 900 against 500 gives 1700 and 0: the blend at 134 comes to 133, which is 11
// below the start, and 144 is taken instead. Quick mode keeps its 132.
TEST(LumoCurve, FaceTopsKeepNearTheOtpRange)
{
    struct Case {
        const char *what;
        int quick;
        std::vector<af_point_t> c;
        int code;
    } cases[] = {
        {"11 below start: start at once", 0, curve({{133, 900}, {173, 500}, {213, 300}}), 144},
        {"10 below, blend still far below", 0, curve({{134, 900}, {174, 500}, {214, 300}}), 144},
        {"10 below, blend inside", 0, curve({{134, 900}, {174, 800}, {214, 300}}), (1100 * 134 + 600 * 174) / 1701},
        {"quick mode: no limit", 1, curve({{133, 900}, {173, 500}, {213, 300}}), 1700 * 133 / 1701},
        {"past end", 0, curve({{600, 100}, {620, 200}, {660, 300}}), 640},
    };
    for (auto &k : cases) {
        lumob::Core f;
        f.h->vcm_info.iRangeMode = 1;
        f.h->vcm_info.bFaceQuickMode = k.quick;
        int n = 3;
        af_point_t top{};
        // The contrasts of each row only rise or only fall, so comparing the two ends is enough to
        // tell whether the top is the last or the first point.
        const int t = k.c[2].contrast > k.c[0].contrast ? 2 : 0;
        AFFVFaceCodeModify(f.c(), &top, k.c.data(), &n, t);
        EXPECT_EQ(top.code, k.code) << k.what;
    }
}

// Starts from a trip over 100 to 700 going up in steps of 40, with three samples taken and a top
// of 1000 at code 140. Two tests call SetUp() again halfway: that resets only the trip, the lens
// position and the current code, while curves, settings, counters and log lines stay as the first
// half left them.
class Recognise : public ::testing::Test {
protected:
    void SetUp() override
    {
        trip = &f.h->trip;
        *trip = {};
        trip->start_pos = 100;
        trip->end_pos = 700;
        trip->step = 40;
        trip->dir = 1;
        trip->step_cnt = 3;
        trip->top = {1000, 140};
        f.h->pos = 400;
        f.ctrl.curr.code = 400;
    }
    lumob::Core f;
    // Points at the trip inside f.h, so the argument passed to the routines and the handle's own
    // trip are the same record.
    af_trip_t *trip = nullptr;
};

// Code 140 is below the otp.start of 144, and 900 is under the top's 1000. Going up, the lens is
// leaving the range start and the result is 2; going down, the same sample ends the direction with
// 4.
TEST_F(Recognise, LowSampleAtOrBelowOtpStartDeclinesOnlyGoingDown)
{
    f.h->vcm_info.iRangeMode = 1;
    auto *normal = f.h->curve[0].pt;
    normal[0] = {900, 220, 0};
    normal[1] = {950, 180, 0};
    normal[2] = {1000, 140, 0};
    af_top_t P = {900, 140};
    EXPECT_EQ(AFRecogniseCurve(0, trip, &P, &f.h->vcm_info, f.c()), 2) << "dir +1 keeps trying";

    SetUp();
    trip->dir = -1;
    trip->start_pos = 700;
    trip->end_pos = 100;
    // P is also an output: the call below writes the next code, 260, into it, so it is set afresh
    // before each call.
    P = {900, 140};
    EXPECT_EQ(AFRecogniseCurve(0, trip, &P, &f.h->vcm_info, f.c()), 4) << "dir -1 declines and turns";
    EXPECT_EQ(trip->dir, 1);
    EXPECT_EQ(f.h->turnStepCnt, 3);
    // The samples stand at 220, 180 and 140, so the highest plus one step of 40 is 260, and the
    // new direction starts at a code not yet sampled.
    EXPECT_EQ(P.code, 260) << "one step past the highest sampled code";
    EXPECT_EQ(f.h->pos, 260);
    EXPECT_EQ(f.h->infinite_wait_frame_cnt, 1) << "a jump of 140 codes waits";
}

// The contrast of 5000 beats the top's 1000, yet P stands on end_pos, 700, so the result is 7 and
// the lens goes to code 140. The position decides before the contrast does.
TEST_F(Recognise, TripEndDeclinesWhateverTheContrast)
{
    af_top_t P = {5000, 700};
    EXPECT_EQ(AFRecogniseCurve(0, trip, &P, &f.h->vcm_info, f.c()), 7);
    EXPECT_EQ(f.h->pos, 140) << "the lens goes back to the top";
    EXPECT_EQ(core_fakes::count_lines("[smartAf]AFRecogniseCurve: go if branch"), 1);
}

// From 690 another step of 40 would pass end_pos, 700. A trip begun at 500 has not seen the codes
// below it, so it returns 4, drops the reading at 690 and sweeps from 660 down to 100. A trip
// begun at 100 has covered the whole range, so the new top at 690 stands and 7 ends it.
TEST_F(Recognise, RisingPastTheTripTurnsBackToTheOldTopUnlessTheTripSpansTheRange)
{
    trip->start_pos = 500;
    trip->top = {1000, 660};
    af_top_t P = {2000, 690};
    EXPECT_EQ(AFRiseCurve(0, trip, &P, &f.h->vcm_info, f.c()), 4);
    EXPECT_EQ(trip->top.code, 660);
    EXPECT_EQ(trip->top.contrast, 1000);
    EXPECT_EQ(trip->dir, -1);
    EXPECT_EQ(trip->start_pos, 660);
    EXPECT_EQ(trip->end_pos, 100);
    EXPECT_EQ(f.h->pos, 660);
    EXPECT_EQ(f.ctrl.curr.code, 660u);

    SetUp();
    trip->top = {1000, 660};
    P = {2000, 690};
    EXPECT_EQ(AFRiseCurve(0, trip, &P, &f.h->vcm_info, f.c()), 7);
    EXPECT_EQ(f.h->pos, 400) << "no move";
    EXPECT_EQ(trip->top.code, 690);
}

// The full window falls, 500 against a top of 1000, while the zone curve climbs 100, 200, 300.
// Each call that finds this uses up one of the three ContinueTrySteps set by Core, so three calls
// return 2 and the fourth, with none left, returns 4 and turns.
TEST_F(Recognise, ZoneStillRisingKeepsTryingThreeTimesThenTurns)
{
    f.h->windowWords[0] = 2;  // window mode 2: zone rules
    f.h->eRelType = 2;
    trip->top = {1000, 300};
    auto *zone = f.h->curve[1].pt;
    auto *normal = f.h->curve[0].pt;
    int expect_steps[] = {2, 1, 0};
    for (int i = 0; i < 4; i++) {
        // With s = 3 the newest sample is at 300 + 40 x 2 = 380 and the next stop at 420; step_cnt
        // grows at the end of each round, so both move on by 40.
        const int s = trip->step_cnt;
        for (int j = 0; j < s; j++) {
            zone[j] = {100 * (j + 1), 300 + 40 * j, 0};
            normal[j] = {500, 300 + 40 * j, 0};
        }
        af_top_t P = {500, 300 + 40 * (s - 1)};
        const int stage = AFDeclineCurve(0, trip, &P, &f.h->vcm_info, f.c());
        if (i < 3) {
            EXPECT_EQ(stage, 2) << i;
            EXPECT_EQ(f.h->ContinueTrySteps, expect_steps[i]);
            EXPECT_EQ(f.h->pos, 300 + 40 * s);
        } else {
            EXPECT_EQ(stage, 4) << "the fourth decline turns";
            EXPECT_EQ(trip->dir, -1);
        }
        trip->step_cnt++;
    }
}

// Each step has its own slot in the EXIF block: codes take two bytes, low byte first, from offset
// 260, so step 1 is at 262. A value wider than its field is cut: the gain 0x12345 leaves 0x2345 in
// two bytes.
TEST(LumoCurveSave, StepGoesToCurvesAndExifWithTheSingleFrameCorrection)
{
    lumob::Core f;
    auto *h = f.h.get();
    h->trip = {};
    h->trip.step = 40;
    h->trip.dir = 1;
    h->stage = 2;
    h->ae_gain = 0x12345;
    h->exposure_time = 10000;
    h->keptZoneFv = 777;
    h->curr_pos = {5000, 300};
    AFSaveFocusTripInfo(0, f.c());
    EXPECT_EQ(h->trip.step_cnt, 1);
    EXPECT_EQ(h->curve[0].pt[0].contrast, 5000);
    EXPECT_EQ(h->curve[0].pt[0].code, 300);
    EXPECT_EQ(h->curve[1].pt[0].contrast, 777);
    const uint8_t *e = h->exifWork;
    EXPECT_EQ(e[260] | e[261] << 8, 300);
    EXPECT_EQ(e[324] | e[325] << 8 | e[326] << 16, 5000);
    EXPECT_EQ(e[388] | e[389] << 8, 777);
    EXPECT_EQ(e[580], 0x22);
    EXPECT_EQ(e[596] | e[597] << 8, 0x2345);
    EXPECT_EQ(e[628] | e[629] << 8, 10000);

    // single-frame AF from step 1: the sample is booked one step back
    f.ctrl.single_frame_af = 1;
    f.ctrl.iStepNum = 1;
    // The lens is at 340, but the sample is booked at 340 - 40 = 300 in both curves and in the
    // EXIF block. The reading of 6000 gives way to the 5000 of the point before, because step
    // index 1 equals iStepNum.
    h->curr_pos = {6000, 340};
    AFSaveFocusTripInfo(0, f.c());
    EXPECT_EQ(h->curve[0].pt[1].code, 300);
    EXPECT_EQ(h->curve[1].pt[1].code, 300);
    EXPECT_EQ(e[262] | e[263] << 8, 300);
    EXPECT_EQ(h->curve[0].pt[1].contrast, 5000) << "first step after a turn keeps the previous contrast";
}

// The point-light sample is 8,388,608 / (pLightNum + 1), for every count;
// only a count of -1, whose divisor is 0, takes the value of no bright points.
TEST(LumoCurveSave, PointLightSampleDividesByTheCountPlusOne)
{
    // A count of 7 gives 8388608 / 8 = 1048576, and -3 gives 8388608 / -2 = -4194304: a negative
    // count is not held at 0, so the sample can be negative.
    struct Case {
        int32_t lights, sample;
    } cases[] = {{0, 8388608}, {7, 1048576}, {-3, -4194304}, {-1, 8388608}};
    for (const Case &k : cases) {
        lumob::Core f;
        auto *h = f.h.get();
        h->trip = {};
        h->point_light_Flag = 1;
        h->pLightNum = k.lights;
        h->curr_pos = {5000, 300};
        AFSaveFocusTripInfo(0, f.c());
        EXPECT_EQ(h->pointLightCurve.pt[0].contrast, k.sample) << k.lights;
    }
}

// In a face run the face curve takes the face window's FV (the main window,
// window 1), the enlarged curve the big face window's and the eye curve the
// landmark window's. A face without landmarks has an empty landmark window:
// its FV is 0, and the face curve must not be: a flat zero face curve put
// the run's end code at 0.
TEST(LumoCurveSave, FaceRunCurvesTakeTheFaceLargeAndEyeWindows)
{
    struct Case {
        // 0 is a face without landmarks, 4321 one with them. The face curve has to read 5000 in
        // both rows; only the eye curve follows this value.
        int32_t landmarkFv;
    } cases[] = {{0}, {4321}};
    for (const Case &k : cases) {
        lumob::Core f;
        auto *h = f.h.get();
        h->trip = {};
        h->face.bFaceDetect = 1;
        h->iFvFocus = 5000;
        h->iFvLarge = 3000;
        h->iFvFace = k.landmarkFv;
        h->keptEyeFv = k.landmarkFv;
        h->keptFaceCode = 300;
        h->curr_pos = {5000, 300};
        AFSaveFocusTripInfo(0, f.c());
        EXPECT_EQ(h->curve[2].pt[0].contrast, 5000) << "face curve, landmark FV " << k.landmarkFv;
        EXPECT_EQ(h->curve[3].pt[0].contrast, 3000) << "enlarged curve";
        EXPECT_EQ(h->curve[5].pt[0].contrast, k.landmarkFv) << "eye curve";
        EXPECT_EQ(h->curve[5].pt[0].code, 300);
    }
}

// The count of -1 must leave nothing behind for the next frame: with a count of 3 the sample is
// again 8388608 / 4 = 2097152. It lands in pt[1] because each save advances trip.step_cnt.
TEST(LumoCurveSave, PointLightValueSurvivesANegativeCount)
{
    lumob::Core f;
    auto *h = f.h.get();
    h->trip = {};
    h->point_light_Flag = 1;
    h->pLightNum = -1;
    h->curr_pos = {5000, 300};
    AFSaveFocusTripInfo(0, f.c());
    EXPECT_EQ(h->pointLightCurve.pt[0].contrast, 8388608);
    h->pLightNum = 3;
    AFSaveFocusTripInfo(0, f.c());
    EXPECT_EQ(h->pointLightCurve.pt[1].contrast, 8388608 / 4);
}

// The three times sum to 6000. 4000 is 2 x 1000 + 2000 and 8000 is 2000 + 2 x 3000, so the lens
// move counts half for the old position and half for the new one. A reading of 1000 becomes
// (12,000,000 - 1,600,000) / 8000 = 1300; a reading of 100 would come out negative and is held at
// 0.
TEST(LumoCurveSave, RollingShutterCorrection)
{
    lumob::Core f;
    f.ctrl.before_time = 1000;
    f.ctrl.lens_time = 2000;
    f.ctrl.after_time = 3000;
    f.ctrl.iStepNum = 1;
    auto c = curve({{100, 400}, {140, 400}, {180, 400}});
    struct Case {
        int i, m, expect;
    } cases[] = {
        {2, 1000, 1300},  // (2*6000*1000 - 4000*400) / 8000
        {2, 100, 0},      // below the old position's share
        {1, 1000, 400},   // first step after a turn: previous contrast
        {0, 1000, 1000},  // nothing before it: unchanged
        {2, 2000000000, INT32_MAX},  // 2,999,999,800 past the word: held at its top
    };
    for (auto &k : cases) {
        af_top_t p = {k.m, 200};
        AFAdjustContrast(0, c.data(), k.i, &p, f.c());
        EXPECT_EQ(p.contrast, k.expect) << k.i << " " << k.m;
    }
    // A step index equal to iStepNum normally takes the contrast of the point before it. At index
    // 0 that would be c[-1], so the reading has to stay as it is.
    f.ctrl.iStepNum = 0;
    af_top_t p = {1000, 200};
    AFAdjustContrast(0, c.data(), 0, &p, f.c());
    EXPECT_EQ(p.contrast, 1000) << "step 0 at iStepNum 0 reads no point before the curve";
}

// At step 0 with iStepNum 0 there is no earlier point: only what reads it is
// skipped. The rolling-shutter and lens-timing tests answer with their own
// lines; the weighing, which needs the point before, keeps the frame as it is.
TEST(LumoCurveSave, StepZeroSkipsOnlyWhatReadsThePointBefore)
{
    lumob::Core f;
    f.ctrl.iStepNum = 0;
    auto c = curve({{100, 400}});
    struct Case {
        // The times before, during and after the lens move. All three rows run at step 0, so the
        // first two would answer with the third row's line if the step test came before the timing
        // tests.
        uint32_t t1, t2, t3;
        const char *line;
    } cases[] = {
        {0, 0, 3000, "AFAdjustContrast, There is no rolling shutter, do not need adjust!"},
        {1000, 2000, 0, "AFAdjustContrast, after lens move time is zero, can not adjust contrast!"},
        {1000, 2000, 3000, "AFAdjustContrast, curr step cnt is 0, do not need adjust!"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        // One Core serves all the rows, so the lines logged for the row before have to go or the
        // counts below would include them.
        core_fakes::lines().clear();
        f.ctrl.before_time = k.t1;
        f.ctrl.lens_time = k.t2;
        f.ctrl.after_time = k.t3;
        af_top_t p = {1000, 200};
        AFAdjustContrast(0, c.data(), 0, &p, f.c());
        EXPECT_EQ(p.contrast, 1000);
        EXPECT_EQ(core_fakes::count_lines(k.line), 1);
        EXPECT_EQ(core_fakes::count_lines("AFAdjustContrast, "), 1) << "one reason per call";
    }
}

TEST(LumoCurveAnalysis, CleansTheCurveJudgesItAndSetsTheTop)
{
    lumob::Core f;
    auto *h = f.h.get();
    h->vcm_info.iRangeMode = 1;
    h->vcm_info.multiPeakRatio = 90;
    // After the clamp and the sort the codes are 260, 300, 300, 340, 700. The zero reading at 300
    // drops out, which leaves the 10000 at index 1.
    auto c = curve({{340, 6000}, {300, 10000}, {260, 9000}, {300, 0}, {800, 100}});
    af_trip_t R{};
    R.step_cnt = 5;
    af_point_t top{};
    int t = -1;
    const int r = AFAnalysisFV(c.data(), &R, &top, 0, 0, &t, 0, f.c());
    EXPECT_EQ(R.step_cnt, 4) << "codes clamped to 700, sorted, the repeated 300 merged";
    EXPECT_EQ(t, 1);
    EXPECT_EQ(top.contrast, 10000);
    EXPECT_EQ(c[1].code, 300);
    EXPECT_GT(top.code, 260);
    EXPECT_LT(top.code, 340);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(h->tempInfFlag, 1) << "the temperature infinity is cached once";

    // two tall peaks: several tops
    auto m = curve({{100, 1000}, {140, 100}, {180, 1000}, {220, 100}, {260, 1000}});
    // The first call lowered step_cnt to 4, so it is set again for the five new points. Readings
    // of 1000 at both ends and in the middle, with 100 between them, set bit 0x02 and turn the
    // result from 1 to 0.
    R.step_cnt = 5;
    EXPECT_EQ(AFAnalysisFV(m.data(), &R, &top, 0, 0, &t, 0, f.c()), 0);
    EXPECT_EQ(R.af_analysis & 0x02, 0x02);
}

}  // namespace
