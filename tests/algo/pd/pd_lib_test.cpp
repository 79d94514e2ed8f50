/*
 * Checks the two editions of the phase-detection library, PdLib and SonyPdLib, by feeding both the
 * same input record and comparing result code, defocus, confidence and OK/NG flag. A test starts
 * from a valid Window, changes what it is about, calls bind() if a table changed length, then
 * calls the editions. The tests go from input checks through defocus interpolation and confidence
 * against a gain-dependent threshold to the mapping of output rectangles to PD-area coordinates.
 * Where the editions differ, the case tables carry one expected column for each.
 */
#include "algo/pd/pd_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A window input over a 2 x 2 defocus grid at {0, 1000} x {0, 1000} and a
// 2 x 2 OK/NG grid whose lines are flat at 145 for every gain, as the PDAF
// glue sets them up.
struct Window {
    // Knot tables are stored row by row with x running fastest. Slope 1 and offset 0 at the four
    // knots make the defocus equal to the phase difference, so the default window gives 100.
    std::vector<int32_t> slope{1, 1, 1, 1};
    std::vector<int32_t> offset{0, 0, 0, 0};
    std::vector<uint16_t> xk{0, 1000};
    std::vector<uint16_t> yk{0, 1000};
    std::vector<uint32_t> gains{0, 134217727};
    std::vector<int32_t> thresholds{145, 145};
    std::vector<OkNgThresholdLine> lines;
    std::vector<uint16_t> xok{0, 2000};
    std::vector<uint16_t> yok{0, 2000};
    PdLibInputData in;

    // The lines and the input record point into this object's own vectors. A Window is therefore
    // built in place and handed on by reference; a copy would still point at the tables of the
    // object it was copied from.
    Window()
    {
        for (int i = 0; i < 4; i++)
            lines.push_back({2, gains.data(), thresholds.data()});
        memset(&in, 0, sizeof in);
        in.PhaseDifference = 100;
        in.ConfidenceLevel = 290;
        in.XImageSize = 2000;
        in.YImageSize = 2000;
        in.XAddressOfWindowStart = 400;
        in.XAddressOfWindowEnd = 600;
        in.YAddressOfWindowStart = 400;
        in.YAddressOfWindowEnd = 600;
        in.SlopeCoefficient = 2304;
        in.ImagerAnalogGain = 4;
        in.PhasePixelDensity = 2304;
        in.InvalidPhaseDifferenceUnit = -32;
        bind();
    }
    // Points the record at the tables (after a test resized one of them).
    void bind()
    {
        in.XKnotCount = static_cast<uint16_t>(xk.size());
        in.YKnotCount = static_cast<uint16_t>(yk.size());
        in.SlopeTable = slope.data();
        in.OffsetTable = offset.data();
        in.XKnotAddressTable = xk.data();
        in.YKnotAddressTable = yk.data();
        in.XOkNgKnotCount = static_cast<uint16_t>(xok.size());
        in.YOkNgKnotCount = static_cast<uint16_t>(yok.size());
        in.OkNgThresholdLineTable = lines.data();
        in.XOkNgKnotAddressTable = xok.data();
        in.YOkNgKnotAddressTable = yok.data();
    }
    void window(uint16_t x0, uint16_t x1, uint16_t y0, uint16_t y1)
    {
        in.XAddressOfWindowStart = x0;
        in.XAddressOfWindowEnd = x1;
        in.YAddressOfWindowStart = y0;
        in.YAddressOfWindowEnd = y1;
    }
};

// The 0x5a fill differs from every value a rejected call must leave (0 and 0xFF), so a field the
// library did not write shows up in the comparison.
SonyPdLibOutputData dirty()
{
    SonyPdLibOutputData o;
    memset(&o, 0x5a, sizeof o);
    return o;
}

void expect_rejected_output(const SonyPdLibOutputData &o)
{
    EXPECT_EQ(o.Defocus, 0);
    EXPECT_EQ(o.OkNgFlag, 0xFF);
    EXPECT_EQ(o.ConfidenceValue, 0u);
    EXPECT_EQ(o.PhaseDifference, 0);
}

struct CheckCase {
    const char *what;
    std::function<void(Window &)> spoil;
    int32_t pdlib;  // PdLib edition's result
    int32_t sony;   // SonyPdLib edition's result
};

// The rows with two faults pin the order of the checks: width 1 together with unit 0 gives -40, so
// the width is tested before the unit, and unit -16 with height 0 gives 1, so the unit is tested
// before the height. The SonyPdLib edition answers -1 for the faults it refuses, but accepts unit
// 0 and refuses the 1 x 1 and 0 x 0 OK/NG grids that PdLib takes.
TEST(PdLibChecks, EachRejectedInputGivesItsCodeInOrderAndLeavesTheOutputAtItsStart)
{
    // Cases that change a table's length call bind() so that counts and pointers follow. Those
    // that only replace the values skip it and count on the vector keeping its storage when the
    // new contents fit.
    const std::vector<CheckCase> cases = {
        {"image width 1", [](Window &w) { w.in.XImageSize = 1; }, -40, -1},
        {"width before unit", [](Window &w) { w.in.XImageSize = 1; w.in.InvalidPhaseDifferenceUnit = 0; }, -40, -1},
        {"unit 0", [](Window &w) { w.in.InvalidPhaseDifferenceUnit = 0; }, 1, 0},
        {"unit before height", [](Window &w) { w.in.InvalidPhaseDifferenceUnit = -16; w.in.YImageSize = 0; }, 1, -1},
        {"image height 1", [](Window &w) { w.in.YImageSize = 1; }, -41, -1},
        {"x start = end", [](Window &w) { w.window(500, 500, 400, 600); }, -42, -1},
        {"x end = width", [](Window &w) { w.window(400, 2000, 400, 600); }, -42, -1},
        {"y end = height", [](Window &w) { w.window(400, 600, 400, 2000); }, -43, -1},
        {"y start > end", [](Window &w) { w.window(400, 600, 601, 600); }, -43, -1},
        {"one knot column", [](Window &w) { w.xk = {0}; w.slope.resize(2); w.bind(); }, -44, -1},
        {"coefficient", [](Window &w) { w.in.SlopeCoefficient = 2303; }, -45, -1},
        {"x knots equal", [](Window &w) { w.xk = {5, 5}; }, -46, -1},
        {"y knots falling", [](Window &w) { w.yk = {9, 3}; }, -47, -1},
        {"ok/ng 0 x 3", [](Window &w) { w.xok = {}; w.yok = {0, 1, 2}; w.bind(); }, -48, -1},
        {"ok/ng 1 x 2", [](Window &w) { w.xok = {0}; w.bind(); }, -49, -1},
        {"first line one point", [](Window &w) { w.lines[0].PointCount = 1; }, -50, -1},
        {"ok/ng 0 x 0, line one point", [](Window &w) { w.xok = {}; w.yok = {}; w.bind(); w.lines[0].PointCount = 1; },
         -50, -1},
        {"no threshold table", [](Window &w) { w.in.OkNgThresholdLineTable = nullptr; }, -50, -1},
        {"ok/ng 0 x 0, no table", [](Window &w) { w.xok = {}; w.yok = {}; w.bind(); w.in.OkNgThresholdLineTable = nullptr; },
         -50, -1},
        {"ok/ng x table", [](Window &w) { w.xok = {7, 7}; }, -51, -1},
        {"ok/ng y table", [](Window &w) { w.yok = {9, 1}; }, -52, -1},
        {"density", [](Window &w) { w.in.PhasePixelDensity = 1000; }, -53, -1},
        {"ok/ng 1 x 1", [](Window &w) { w.xok = {0}; w.yok = {0}; w.bind(); }, 0, -1},
        {"ok/ng 0 x 0", [](Window &w) { w.xok = {}; w.yok = {}; w.bind(); }, 0, -1},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        c.spoil(w);
        // The output is dirtied before each of the two calls; otherwise the start values written
        // by the first edition could make the second pass.
        SonyPdLibOutputData o = dirty();
        EXPECT_EQ(PdLibGetDefocus(&w.in, &o), c.pdlib);
        if (c.pdlib != 0)
            expect_rejected_output(o);
        o = dirty();
        EXPECT_EQ(SonyPdLibGetDefocus(&w.in, &o), c.sony);
        if (c.sony != 0)
            expect_rejected_output(o);
    }
}

TEST(PdLibDefocus, KnotValuesAreSlopeTimesPhaseDifferencePlusOffsetInterpolatedAtTheWindowCentre)
{
    Window w;
    // Knot values with PD 100: (0,0) 0, (1,0) 1000, (0,1) 2000, (1,1) 3000.
    w.slope = {0, 10, 20, 30};
    w.bind();
    // The window centre is the halved sum of start and end, truncated: 0 and 1 give 0, 999 and
    // 1001 give 1000. Outside the grid the nearest edge is used, so a centre at x 1300, y 200 runs
    // along column 1: 1000 + 2000 * 200 / 1000 = 1400.
    struct {
        uint16_t x0, x1, y0, y1;
        int32_t defocus;
    } cases[] = {
        {400, 600, 400, 600, 1500},   // bilinear: 500 on row 0, 2500 on row 1, half way
        {0, 1, 0, 1, 0},              // centre (0, 0) on the corner knot
        {999, 1001, 0, 1, 1000},      // centre exactly on the last knot column
        {1200, 1400, 100, 300, 1400}, // right of the grid: along column 1, 1000..3000 at y 200
        {1200, 1400, 1100, 1300, 3000}, // beyond the far corner: the corner value
        {100, 300, 1500, 1700, 2200},  // below the last row: along row 1 at x 200
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << ".." << c.x1 << " x " << c.y0 << ".." << c.y1);
        w.window(c.x0, c.x1, c.y0, c.y1);
        SonyPdLibOutputData o;
        ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
        EXPECT_EQ(o.Defocus, c.defocus);
        ASSERT_EQ(SonyPdLibGetDefocus(&w.in, &o), 0);
        EXPECT_EQ(o.Defocus, c.defocus);
        EXPECT_EQ(o.PhaseDifference, 100);
    }
}

TEST(PdLibDefocus, OffsetsAddAndInterpolationTruncatesTowardZero)
{
    Window w;
    // Zero slopes leave just the offsets as knot values. Both rows run from 0 to -3, so the y
    // interpolation changes nothing and the rounding seen is that of the x direction; rounding
    // down would give -2.
    w.slope = {0, 0, 0, 0};
    w.offset = {0, -3, 0, -3};
    w.bind();
    w.window(400, 600, 400, 600);  // x 500 of 1000: -1.5 truncates to -1
    SonyPdLibOutputData o;
    ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
    EXPECT_EQ(o.Defocus, -1);
}

TEST(PdLibDefocus, KnotValuesSaturateBeforeInterpolation)
{
    Window w;
    // 2^30 * 511 is about 5.5e11, far outside 32 bits. With four equal knots the interpolation has
    // nothing to blend, so the result shows where the range ends: one short of the int32 limit at
    // either side.
    w.slope = {1 << 30, 1 << 30, 1 << 30, 1 << 30};
    w.bind();
    SonyPdLibOutputData o;
    w.in.PhaseDifference = 511;
    ASSERT_EQ(SonyPdLibGetDefocus(&w.in, &o), 0);
    EXPECT_EQ(o.Defocus, 2147483646);
    w.in.PhaseDifference = -511;
    ASSERT_EQ(SonyPdLibGetDefocus(&w.in, &o), 0);
    EXPECT_EQ(o.Defocus, -2147483647);
    // Half way between the two saturated ends.
    w.slope = {1 << 30, -(1 << 30), 1 << 30, -(1 << 30)};
    w.bind();
    // The phase difference is still -511 here, so the left knots sit at the lower end and the
    // right knots at the upper. The two ends differ in size by at most one, and half of that
    // truncates to 0.
    ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
    EXPECT_EQ(o.Defocus, 0);
}

struct ConfCase {
    const char *what;
    uint32_t level;
    uint32_t density;
    int32_t pd;
    uint32_t value;
    uint8_t pdlib_flag;
    uint8_t sony_flag;
};

// The expected value is level * 1024 / 145, truncated, after the level is scaled by 2304 /
// density: level 144 gives 1016, and at density 576 it counts as 576 and gives 4067. From 1024 up
// the flag is 0x00. Below it PdLib reports 0xB0 and SonyPdLib 0xFF; PdLib also has its own flag,
// 0xFD, for an invalid phase difference.
TEST(PdLibConfidence, LevelOverThresholdNormalisedTo1024DecidesTheFlagPerEdition)
{
    const ConfCase cases[] = {
        {"at the threshold", 145, 2304, 100, 1024, 0x00, 0x00},
        {"just below", 144, 2304, 100, 1016, 0xB0, 0xFF},
        {"level 0", 0, 2304, 100, 0, 0xB0, 0xFF},
        {"density 576 is four times", 144, 576, 100, 4067, 0x00, 0x00},
        {"density 1152 is twice", 50, 1152, 100, 706, 0xB0, 0xFF},
        {"huge level saturates", 0xFFFFFFFFu, 576, 100, 4294967294u, 0x00, 0x00},
        {"invalid PD at unit -32", 5000, 2304, -512, 0, 0xFD, 0xFF},
        {"-1024 is a valid PD at unit -32", 5000, 2304, -1024, 35310, 0x00, 0x00},
    };
    for (const ConfCase &c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        w.in.ConfidenceLevel = c.level;
        w.in.PhasePixelDensity = c.density;
        w.in.PhaseDifference = c.pd;
        SonyPdLibOutputData o;
        ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
        EXPECT_EQ(o.ConfidenceValue, c.value);
        EXPECT_EQ(o.OkNgFlag, c.pdlib_flag);
        EXPECT_EQ(o.PhaseDifference, c.pd);
        ASSERT_EQ(SonyPdLibGetDefocus(&w.in, &o), 0);
        EXPECT_EQ(o.OkNgFlag, c.sony_flag);
        EXPECT_EQ(o.ConfidenceValue, c.pd == -512 ? 0u : c.value);
    }
}

// The invalid mark is 16 times the unit: -32 marks -512 and -64 marks -1024. An invalid mark
// clears the confidence but not the defocus, which is still slope 1 times -1024. Under unit -64
// the value -512 is an ordinary reading.
TEST(PdLibConfidence, UnitMinus64MarksMinus1024Invalid)
{
    Window w;
    w.in.InvalidPhaseDifferenceUnit = -64;
    w.in.ConfidenceLevel = 5000;
    SonyPdLibOutputData o;
    w.in.PhaseDifference = -1024;
    ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
    EXPECT_EQ(o.OkNgFlag, 0xFD);
    EXPECT_EQ(o.ConfidenceValue, 0u);
    EXPECT_EQ(o.Defocus, -1024);
    w.in.PhaseDifference = -512;
    ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
    EXPECT_EQ(o.OkNgFlag, 0x00);
}

// With no OK/NG grid there is no threshold to compare with, so the flag is 0xFE and the confidence
// 0, while the call still succeeds and the defocus is 7 * 100 = 700.
TEST(PdLibConfidence, PdLibWithoutOkNgGridStillReturnsTheDefocus)
{
    Window w;
    w.xok = {};
    w.yok = {};
    w.slope = {7, 7, 7, 7};
    w.bind();
    SonyPdLibOutputData o;
    ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
    EXPECT_EQ(o.OkNgFlag, 0xFE);
    EXPECT_EQ(o.ConfidenceValue, 0u);
    EXPECT_EQ(o.Defocus, 700);
    EXPECT_EQ(o.PhaseDifference, 100);
}

TEST(PdLibConfidence, ThresholdFollowsTheGainAlongTheLine)
{
    Window w;
    w.gains = {10, 110};
    w.thresholds = {100, 200};
    // The lines hold raw pointers into gains and thresholds, so they are pointed at the vectors
    // again after the assignment.
    for (auto &l : w.lines) {
        l.GainPoints = w.gains.data();
        l.ThresholdPoints = w.thresholds.data();
    }
    w.in.ConfidenceLevel = 150;
    // The threshold runs from 100 at gain 10 to 200 at gain 110 and is held at the end values
    // outside. Gain 60 gives 150, hence exactly 1024; gain 0 uses 100 and gives 1536; gain 5000
    // uses 200 and gives 768.
    struct {
        uint32_t gain;
        uint32_t value;  // 150 * 1024 / T
    } cases[] = {{0, 1536}, {10, 1536}, {60, 1024}, {110, 768}, {5000, 768}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.gain);
        w.in.ImagerAnalogGain = c.gain;
        SonyPdLibOutputData o;
        ASSERT_EQ(SonyPdLibGetDefocus(&w.in, &o), 0);
        EXPECT_EQ(o.ConfidenceValue, c.value);
        ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
        EXPECT_EQ(o.ConfidenceValue, c.value);
    }
}

TEST(PdLibConfidence, ALineThatCannotBeEvaluatedCountsAsThresholdZeroWhichIsOk)
{
    const std::vector<std::function<void(Window &)>> spoil = {
        [](Window &w) { w.gains = {100, 50}; },             // gains fall
        [](Window &w) { w.thresholds = {145, -1}; },        // negative threshold point
        [](Window &w) { w.gains = {0, 0x80000000u}; },      // last gain negative as signed
        [](Window &w) { w.in.ImagerAnalogGain = 0x90000000u; },
    };
    for (size_t i = 0; i < spoil.size(); i++) {
        SCOPED_TRACE(i);
        Window w;
        // Level 1 against the usual 145 would give 7, clearly not OK. The expected 1024 can
        // therefore come only from the way a threshold of zero is handled.
        w.in.ConfidenceLevel = 1;
        w.in.PhaseDifference = -512;  // not the invalid mark of the PdLib edition at unit -64
        w.in.InvalidPhaseDifferenceUnit = -64;
        spoil[i](w);
        for (auto &l : w.lines) {
            l.GainPoints = w.gains.data();
            l.ThresholdPoints = w.thresholds.data();
        }
        SonyPdLibOutputData o;
        ASSERT_EQ(SonyPdLibGetDefocus(&w.in, &o), 0);
        EXPECT_EQ(o.OkNgFlag, 0x00);  // even with PD -512
        EXPECT_EQ(o.ConfidenceValue, 1024u);
        ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
        EXPECT_EQ(o.OkNgFlag, 0x00);
        EXPECT_EQ(o.ConfidenceValue, 1024u);
    }
}

TEST(PdLibConfidence, PdLibOneByOneGridUsesTheSingleLineEverywhere)
{
    Window w;
    w.xok = {0};
    w.yok = {0};
    w.bind();
    // No re-pointing here: the assignment has the same length, and the lines read the new values
    // through the pointers taken in the constructor. 290 against 290 gives 1024, where the default
    // 145 would give 2048, so the value shows that this line was used for a window far from the
    // single knot.
    w.thresholds = {290, 290};
    w.lines[1].PointCount = 0;  // other lines are not read
    w.window(1500, 1900, 1500, 1900);
    SonyPdLibOutputData o;
    ASSERT_EQ(PdLibGetDefocus(&w.in, &o), 0);
    EXPECT_EQ(o.ConfidenceValue, 1024u);
    EXPECT_EQ(o.OkNgFlag, 0x00);
}

// Increments and binning of 1 and no mirroring or scaling make the mapping a plain shift: x 10
// becomes 10 + 100 + 8 = 118 and y 20 becomes 20 + 50 + 16 = 86. The cases switch on one feature
// at a time from here.
PdafCoordSetting plain_readout()
{
    PdafCoordSetting s;
    memset(&s, 0, sizeof s);
    s.x_evn_inc = s.x_odd_inc = s.y_evn_inc = s.y_odd_inc = 1;
    s.binning_type_h = s.binning_type_v = 1;
    s.x_add_sta = 8;
    s.y_add_sta = 16;
    s.x_add_end = 4663;
    s.y_add_end = 3511;
    s.dig_crop_x_offset = 100;
    s.dig_crop_y_offset = 50;
    s.scale_m = 32;
    return s;
}

struct TransCase {
    const char *what;
    std::function<void(PdafCoordSetting &)> set;
    PdAddress in;
    PdAddress pdlib;
    PdAddress lumo;
};

// Compared field by field so that the outcome depends on the four coordinates alone.
bool same(const PdAddress &a, const PdAddress &b)
{
    return a.sta.x == b.sta.x && a.sta.y == b.sta.y && a.end.x == b.end.x && a.end.y == b.end.y;
}

std::string show(const PdAddress &a)
{
    return "{" + std::to_string(a.sta.x) + "," + std::to_string(a.sta.y) + " " + std::to_string(a.end.x) + "," +
           std::to_string(a.end.y) + "}";
}

// The crop offset is added before a binning or HDR factor f is applied, and half of f, truncated,
// is added after it: x 10 with f = 3 gives 8 + 3 * 110 + 1. The single-camera edition takes the
// vertical factor for both axes, so unequal factors such as 3 and 2 tell the editions apart.
// Mirroring subtracts from the read-out end, which turns the old end into the new start. A
// rectangle whose end lies before its start comes back as all -1.
TEST(PdLibTransform, BothEditionsMapOutputWindowsToPdAreaCoordinates)
{
    const PdAddress r{{10, 20}, {110, 220}};
    const std::vector<TransCase> cases = {
        {"plain: crop offsets and read-out starts only", [](PdafCoordSetting &) {}, r,
         {{118, 86}, {218, 286}}, {{118, 86}, {218, 286}}},
        {"inverted x", [](PdafCoordSetting &) {}, {{5, 0}, {4, 9}}, {{-1, -1}, {-1, -1}}, {{-1, -1}, {-1, -1}}},
        {"inverted y", [](PdafCoordSetting &) {}, {{0, 9}, {4, 8}}, {{-1, -1}, {-1, -1}}, {{-1, -1}, {-1, -1}}},
        {"mirrored both ways: start stays above-left",
         [](PdafCoordSetting &s) { s.img_orientation_h = 1; s.img_orientation_v = 1; }, r,
         {{4663 - 210, 3511 - 270}, {4663 - 110, 3511 - 70}}, {{4663 - 210, 3511 - 270}, {4663 - 110, 3511 - 70}}},
        {"columns scaled by scale_m / 16 (+ scale_m / 32)", [](PdafCoordSetting &s) { s.scale_mode = 1; }, r,
         {{8 + 100 + 21, 86}, {8 + 100 + 221, 286}}, {{8 + 100 + 21, 86}, {8 + 100 + 221, 286}}},
        {"scale_mode 2: rows too, in the single-camera copy only", [](PdafCoordSetting &s) { s.scale_mode = 2; }, r,
         {{118, 86}, {218, 286}}, {{129, 16 + 50 + 41}, {329, 16 + 50 + 441}}},
        {"binning 2, y_odd_inc 3: factor 2 (PdLib) or 4 (single-camera)",
         [](PdafCoordSetting &s) { s.binning_type_h = s.binning_type_v = 2; s.x_odd_inc = s.y_odd_inc = 3; }, r,
         // PdLib: ((1 + 3) / 2) * 2 = 4 on both axes; x2 = 4 * x1 + 2
         {{8 + 4 * 110 + 2, 16 + 4 * 70 + 2}, {8 + 4 * 210 + 2, 16 + 4 * 270 + 2}},
         // single-camera: binning_type_v 2 doubled = 4
         {{8 + 4 * 110 + 2, 16 + 4 * 70 + 2}, {8 + 4 * 210 + 2, 16 + 4 * 270 + 2}}},
        {"binning 2 without odd increment 3",
         [](PdafCoordSetting &s) { s.binning_type_h = 3; s.binning_type_v = 2; }, r,
         {{8 + 3 * 110 + 1, 16 + 2 * 70 + 1}, {8 + 3 * 210 + 1, 16 + 2 * 270 + 1}},
         {{8 + 2 * 110 + 1, 16 + 2 * 70 + 1}, {8 + 2 * 210 + 1, 16 + 2 * 270 + 1}}},
        {"HDR: resolution reduction factors",
         [](PdafCoordSetting &s) { s.hdr_mode_en = 1; s.hdr_reso_redu_h = 3; s.hdr_reso_redu_v = 2; }, r,
         {{8 + 3 * 110 + 1, 16 + 2 * 70 + 1}, {8 + 3 * 210 + 1, 16 + 2 * 270 + 1}},
         {{8 + 2 * 110 + 1, 16 + 2 * 70 + 1}, {8 + 2 * 210 + 1, 16 + 2 * 270 + 1}}},
    };
    for (const TransCase &c : cases) {
        SCOPED_TRACE(c.what);
        PdafCoordSetting s = plain_readout();
        c.set(s);
        PdAddress a = PdLibTransOutputRectToPdafRect(c.in, &s);
        EXPECT_TRUE(same(a, c.pdlib)) << show(a) << " expected " << show(c.pdlib);
        PdAddress b = LumoSonyPdLibTransOutputRectToPdafRect(c.in, &s);
        EXPECT_TRUE(same(b, c.lumo)) << show(b) << " expected " << show(c.lumo);
    }
}

TEST(PdLibVersionTest, BothEditionsReportOnePointZero)
{
    // Both version calls start from 7 and 7, so a field left unwritten cannot pass for 1 or 0.
    PdLibVersion v{7, 7};
    PdLibGetVersion(&v);
    EXPECT_EQ(v.Major, 1u);
    EXPECT_EQ(v.Minor, 0u);
    v = {7, 7};
    SonyPdLibGetVersion(&v);
    EXPECT_EQ(v.Major, 1u);
    EXPECT_EQ(v.Minor, 0u);
    // The call accepts a null first argument. The starting values add up to 6, so a sum of 0 shows
    // that it wrote to the three outputs.
    uint32_t a = 1, b = 2, c = 3;
    EXPECT_EQ(SonyPdLibGetImagerRegDataOnPdaf(nullptr, &a, &b, &c), 0);
    EXPECT_EQ(a + b + c, 0u);
}

}  // namespace
