// The AWB core's numeric helpers: square root, octants, weight curves, the
// Planckian conversion, brackets and the colour-shading ring map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "algo/core/core_fakes.h"
#include "awb_world.h"

namespace {
// Newton steps from c/2, at most 19 of them: 3 ends on 2, where the iteration
// alternates between 1 and 2.
TEST(AwbMath, Sqrt16)
{
    struct Row {
        uint32_t x, n, want;
    };
    const Row rows[] = {
        {0, 0, 0},      {1, 0, 0},        {2, 0, 1},      {3, 0, 2},        {4, 0, 2},
        {100, 0, 10},   {1000000, 0, 1000}, {1, 14, 128}, {2, 18, 724},     {1, 31, 46340},
        {5, 32, 0},     {7, 40, 0},       {0xffffffffu, 0, 65535},
    };
    for (const Row &r : rows)
        EXPECT_EQ(sqrt16(r.x, r.n), r.want) << r.x << " << " << r.n;
}

// The helpers nothing calls yet: halving square root, fixed-point log2 and
// the Q16 exponentials, at the points their ranges name and in between.
TEST(AwbMath, SpareNumericHelpers)
{
    EXPECT_NEAR(SqrtByBisection(2.0f), 1.41421356f, 1e-6f);
    EXPECT_NEAR(SqrtByBisection(0.25f), 0.5f, 1e-6f);
    EXPECT_NEAR(SqrtByBisection(1e6f), 1000.0f, 1e-3f);
    EXPECT_EQ(SqrtByBisection(0.0f), 0.0f);
    EXPECT_EQ(SqrtByBisection(-4.0f), -4.0f);

    EXPECT_EQ(awb_log2fix(3u << 16, 16), 103872);  // log2 3 = 1.58496 in Q16
    EXPECT_EQ(awb_log2fix(1u << 16, 16), 0);
    EXPECT_EQ(awb_log2fix(1, 16), -16 * 65536);
    EXPECT_EQ(awb_log2fix(0xffffffffu, 1), 61);  // the shifts drop the low bits
    EXPECT_EQ(awb_log2fix(1u << 31, 31), 0);
    EXPECT_EQ(awb_log2fix(0, 16), INT32_MIN);
    EXPECT_EQ(awb_log2fix(5, 0), INT32_MAX);
    EXPECT_EQ(awb_log2fix(5, 32), INT32_MAX);
    // One value at two precisions: the cache keeps them apart.
    EXPECT_EQ(awb_log2fix(10, 4), -12);
    EXPECT_NEAR(awb_log2fix(10, 16), std::log2(10.0 / 65536) * 65536, 2);
    EXPECT_EQ(awb_log2fix(10, 4), -12);

    struct Row {
        int32_t x, want;
    };
    const Row exps[] = {
        {0, 65536},           {65536, 178145},  {32768, 108049}, {-65536, 24110},
        {681391, 1397621324}, {681392, INT32_MAX}, {-726817, 2}, {-726818, 0},
    };
    for (const Row &r : exps) {
        EXPECT_EQ(awb_fix16_exp(r.x), r.want) << r.x;
        EXPECT_EQ(awb_fix16_exp(r.x), r.want) << r.x << " from the cache";
    }
    EXPECT_NEAR(awb_fix16_exp(-131072), 65536 * std::exp(-2.0), 2);
    EXPECT_EQ(awb_fix16_exp2(65536), 131069);  // 2^1 through e^(ln 2)
    EXPECT_EQ(awb_fix16_exp2(0), 65536);
    print_null("%d", 1);
    awb_debug_fprintf("%d", 1);
}

// a * b / c with the product past 64 bits: squares of 32-bit radii times a
// weight, a distance times 256.
TEST(AwbMath, ProductsPast64BitsDivided)
{
    const uint64_t R2 = 0xffffffffull * 0xffffffffull;
    struct {
        uint64_t a, b, c, want;
    } cases[] = {
        {0, 7, 3, 0},
        {10, 7, 3, 23},
        {0xffffffffull, R2 - 1, R2, 0xfffffffeull},  // a penalty times R^2 - 1, over R^2
        {uint64_t(1) << 62, 256, uint64_t(1) << 62, 256},
        {R2, R2, R2, R2},
        {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX},
        {UINT64_MAX, UINT64_MAX, UINT64_MAX - 1, UINT64_MAX},  // the quotient passes 64 bits: held
        {uint64_t(1) << 40, uint64_t(1) << 40, uint64_t(1) << 17, uint64_t(1) << 63},
    };
    for (const auto &c : cases)
        EXPECT_EQ(awb_mul_div(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
}

// A (u, v) point moved along the Planckian locus: on the locus it lands on the
// locus point of cct + offset, off it it keeps its distance and side, and the
// target temperature is held within the table (2000 K .. 13925 K).
TEST(AwbMath, ShiftCctOnUv)
{
    struct Pt {
        int32_t u, v, k;
    };
    // Rows of the locus table the cases use.
    const Pt p0 = {4997, 5883, 2000}, p10 = {4666, 5843, 2280}, p29 = {4058, 5678, 3082},
             p30 = {4028, 5665, 3139}, p56 = {3325, 5136, 6071}, p57 = {3304, 5110, 6279},
             p74 = {3052, 4652, 13925};
    struct Row {
        const char *what;
        Pt from;
        uint32_t cct;
        int32_t offset;
        int32_t want_u, want_v;
    };
    // Half way from 6071 K to 6279 K is 6175 K: (3314.5, 5123), the step from
    // 6071 K (-10.5, -13) rounded away from zero.
    const Row rows[] = {
        {"table point to table point", p10, 6071, 0, p56.u, p56.v},
        {"temperature plus offset", p10, 6000, 175, 3314, 5123},
        {"negative offset", p56, 3139, -57, p29.u, p29.v},
        {"its own temperature keeps it", p30, 3139, 0, p30.u, p30.v},
        {"the offset alone moves it", p29, 3082, 57, p30.u, p30.v},
        {"below the table", p56, 2500, -1500, p0.u, p0.v},
        {"cct and offset below zero", p56, 100, -5000, p0.u, p0.v},
        {"above the table", p10, 13000, 5000, p74.u, p74.v},
        {"far above the table", p10, 60000, 0, p74.u, p74.v},
    };
    for (const Row &r : rows) {
        int32_t u = r.from.u, v = r.from.v;
        awb_shift_CCT_on_uv(&u, &v, r.cct, r.offset);
        EXPECT_EQ(u, r.want_u) << r.what;
        EXPECT_EQ(v, r.want_v) << r.what;
    }

    // Signed distance of (u, v) from the line through two table points.
    auto dist = [](double u, double v, const Pt &a, const Pt &b) {
        const double la = b.v - a.v, lb = a.u - b.u, lc = double(b.u) * a.v - double(a.u) * b.v;
        return (la * u + lb * v + lc) / std::sqrt(la * la + lb * lb);
    };
    // 60 units off the locus at 2280 K on either side, moved to 6175 K: the
    // same distance on the same side of the 6071 K .. 6279 K segment, within
    // the rounding of the locus point and of the result to whole units.
    for (const double d : {60.0, -60.0}) {
        const Pt p9 = {4699, 5848, 2249};
        const double la = p10.v - p9.v, lb = p9.u - p10.u, n = std::sqrt(la * la + lb * lb);
        int32_t u = static_cast<int32_t>(std::lround(p10.u + d * la / n));
        int32_t v = static_cast<int32_t>(std::lround(p10.v + d * lb / n));
        ASSERT_NEAR(dist(u, v, p9, p10), d, 1.0);
        awb_shift_CCT_on_uv(&u, &v, 6175, 0);
        EXPECT_NEAR(dist(u, v, p56, p57), d, 1.5) << d;
        // Its foot on the locus is the 6175 K point.
        const double fu = u - dist(u, v, p56, p57) * (p57.v - p56.v) / std::hypot(p57.v - p56.v, p56.u - p57.u);
        EXPECT_NEAR(fu, 3314.5, 1.0) << d;
    }
}

// Squared distances of block means anywhere in 32 bits (garbage statistics)
// keep their order and sign: a far point is never nearer than a close one.
TEST(AwbMath, SquaredDistancesOfFarPointsStayLarge)
{
    const int64_t far = awb_d2(3208903371, 4294967295, 0, 0);
    EXPECT_GT(far, awb_d2(65535, 65535, 0, 0));
    EXPECT_GT(far, awb_d2(2147483647, 0, 0, 0));
    EXPECT_EQ(awb_d2(4294967295, 0, 0, 0), awb_d2(0, 0, 4294967295, 0));
    EXPECT_EQ(awb_d2(100, 50, 40, 10), 60 * 60 + 40 * 40);
}

TEST(AwbMath, ArctanOctants)
{
    struct Row {
        int32_t x, y;
        uint32_t want;
    };
    const Row rows[] = {
        {0, 1, 1},  {0, 0, 5},   {0, -3, 5},  {3, 1, 0},  {1, 3, 1},  {2, 2, 0},  {-3, 1, 3},
        {-1, 3, 2}, {-2, 2, 3},  {-3, -1, 4}, {-1, -3, 5}, {-2, -2, 5}, {3, -1, 7}, {1, -3, 6}, {2, -2, 6},
    };
    for (const Row &r : rows)
        EXPECT_EQ(awb_calc_arctan(r.x, r.y), r.want) << r.x << "," << r.y;
    EXPECT_EQ(abs_int(-5), 5);
    EXPECT_EQ(awb_sgn_func(-9), -1);
    EXPECT_EQ(awb_sgn_func(0), 0);
    EXPECT_EQ(awb_sgn_func(4), 1);
}

TEST(AwbMath, WeightCurves)
{
    for (uint32_t k = 0; k < 20; k++) {
        EXPECT_EQ(awb_weight_transform(256, k), 256u) << k;
        EXPECT_EQ(awb_weight_transform(300, k), 256u) << k;
        EXPECT_EQ(awb_weight_transform(-1, k), 256u) << k;
    }
    struct Row {
        int32_t x;
        uint32_t k, want;
    };
    const Row rows[] = {
        {0, 0, 231},   {4, 0, 233},  {8, 0, 235},   {0, 7, 1},     {8, 7, 8},    {160, 7, 160}, {168, 7, 167},
        {252, 7, 251}, {0, 14, 1},   {236, 14, 10}, {248, 14, 66}, {100, 9, 36}, {128, 99, 1},  {232, 99, 4},
    };
    for (const Row &r : rows)
        EXPECT_EQ(awb_weight_transform(r.x, r.k), r.want) << r.x << " curve " << r.k;
}

// x, y (x16384) of a table point of the Planckian locus.
void table_xy(double u, double v, uint32_t *x, uint32_t *y)
{
    const double uu = u / 16384, vv = v / 16384, d = 2 * uu - 8 * vv + 4;
    *x = static_cast<uint32_t>(std::lround(3 * uu / d * 16384));
    *y = static_cast<uint32_t>(std::lround(2 * vv / d * 16384));
}

TEST(AwbMath, PlanckianConversionFindsTheTemperatureOnAndBesideTheLocus)
{
    struct Row {
        double u, v, kelvin;
    };
    const Row rows[] = {{4997, 5883, 2000}, {4405, 5790, 2564}, {3850, 5578, 3529}, {3528, 5351, 4660},
                        {3265, 5057, 6741}, {3116, 4803, 10058}, {3052, 4652, 13925}};
    for (const Row &r : rows) {
        uint32_t x, y;
        table_xy(r.u, r.v, &x, &y);
        int32_t duv = 12345;
        const uint16_t t = awb_xy2uv2cct(x, y, &duv);
        EXPECT_NEAR(t, r.kelvin, r.kelvin * 0.01) << r.kelvin;
        EXPECT_LE(std::abs(duv), 4) << r.kelvin;
    }
    // Above and below the locus at the same place: the distance's sign tells the side.
    int32_t above = 0, below = 0;
    uint32_t x, y;
    table_xy(3850, 5578 + 60, &x, &y);
    (void)awb_xy2uv2cct(x, y, &above);
    table_xy(3850, 5578 - 60, &x, &y);
    (void)awb_xy2uv2cct(x, y, &below);
    EXPECT_GT(std::abs(above), 1000);
    EXPECT_GT(std::abs(below), 1000);
    EXPECT_LT(static_cast<int64_t>(above) * below, 0);
}

// The segment is point f with whichever neighbour lies nearer to f on the
// table (65 beside 66, 38 beside 37, 71 beside 72), not the neighbour nearer
// to the input: a point between 66 and 67 nearer 66 (72 and 73, 36 and 37)
// is measured against the segment on the far side of f, whose line carries
// its foot outside the segment.
TEST(AwbMath, PlanckianSegmentTakesTheNeighbourNearerOnTheTable)
{
    struct Point {
        double u, v, kelvin;
    };
    const Point p37{3821, 5562, 3603}, p38{3793, 5545, 3680}, p65{3177, 4919, 8250}, p66{3161, 4891, 8637},
        p71{3088, 4744, 11305}, p72{3076, 4714, 12057};
    struct Row {
        double u, v;
        Point a, b;
    };
    const Row rows[] = {{3155, 4880, p65, p66}, {3830, 5567, p37, p38}, {3072, 4705, p71, p72}};
    for (const Row &r : rows) {
        // Foot of the perpendicular on the segment's line, then the distances
        // of the foot from both ends weigh their temperatures.
        const double du = r.b.u - r.a.u, dv = r.b.v - r.a.v;
        const double t = ((r.u - r.a.u) * du + (r.v - r.a.v) * dv) / (du * du + dv * dv);
        const double fu = r.a.u + t * du, fv = r.a.v + t * dv;
        const double F = std::hypot(fu - r.a.u, fv - r.a.v), G = std::hypot(fu - r.b.u, fv - r.b.v);
        const double want = (G * r.a.kelvin + F * r.b.kelvin) / (F + G);
        uint32_t x, y;
        table_xy(r.u, r.v, &x, &y);
        EXPECT_NEAR(awb_xy2uv2cct(x, y, nullptr), want, 15) << r.b.kelvin;
    }
}

TEST(AwbMath, Brackets)
{
    const uint16_t t[6] = {2000, 3000, 4000, 5000, 6000, 7000};
    struct Row {
        uint32_t v, lo, hi;
    };
    const Row rows[] = {{1999, 0, 0}, {2000, 0, 1}, {2999, 0, 1}, {3000, 1, 2}, {6999, 4, 5}, {7000, 5, 5}, {9000, 5, 5}};
    for (const Row &r : rows) {
        uint32_t lo = 99, hi = 99;
        awb_find_value_in_U16_table_min_to_max(t, 6, r.v, &lo, &hi);
        EXPECT_EQ(lo, r.lo) << r.v;
        EXPECT_EQ(hi, r.hi) << r.v;
    }
    const double d[4][3] = {{10, 0, 0}, {5, 0, 0}, {0, 0, 0}, {-5, 0, 0}};
    struct DRow {
        double v;
        uint32_t lo, hi;
    };
    const DRow drows[] = {{11, 0, 0}, {10, 0, 1}, {7, 0, 1}, {5, 1, 2}, {-4.9, 2, 3}, {-5, 3, 3}, {-9, 3, 3}};
    for (const DRow &r : drows) {
        uint32_t lo = 99, hi = 99;
        awb_find_value_in_DOUBLE_table_max_to_min(&d[0][0], 3, 4, r.v, &lo, &hi);
        EXPECT_EQ(lo, r.lo) << r.v;
        EXPECT_EQ(hi, r.hi) << r.v;
    }
}

TEST(AwbMath, RingMapOfAnEvenGrid)
{
    awb_world::Camera cam;
    core_fakes::reset();
    cam.init();
    cam.prepare();
    const awb_core_state_t &p = cam.p();
    // Centre blocks are ring 0, corners the outer ring 8.
    EXPECT_EQ(p.ring_map[15 * 32 + 15] & 0xf, 0);
    EXPECT_EQ(p.ring_map[0] & 0xf, 8);
    EXPECT_EQ(p.ring_map[31 * 32 + 31] & 0xf, 8);
    uint32_t total = 0;
    for (uint32_t r = 0; r < 9; r++)
        total += p.ring_n[r];
    EXPECT_EQ(total, AWB_BLOCKS);
    // Block (row 15, column 30) lies on a horizontal ray right of the centre.
    EXPECT_EQ(p.ring_nb[15 * 32 + 30][0], 15 * 32 + 29);
    EXPECT_EQ(p.ring_nb[15 * 32 + 30][1], 15 * 32 + 31);
    // An edge block has no outer neighbour: its inner entry is -1.
    EXPECT_EQ(p.ring_nb[15 * 32 + 31][0], -1);
    // Sector of the top-right corner: x = 15, y = 16.
    EXPECT_EQ(p.ring_map[0 * 32 + 31] >> 4, awb_calc_arctan(15, 16));
}
}  // namespace

namespace {
// An empty cell of the dark map takes the sum of its (2r + 1)^2 neighbourhood
// inside the grid over (2r + 1)^2 plus the number of those cells; a radius
// reaching past the grid (up to 255) sees the whole grid.
TEST(AwbMath, MinimumEiMapOfAnEmptyCorner)
{
    struct Row {
        uint32_t radius;
        uint8_t corner;
    };
    // All 127 but cell (0, 0): r 1 sees 3 full cells of 4, r 2 eight of 9,
    // r 255 all 4,499 others.
    const Row rows[] = {{0, 0}, {1, 381 / 13}, {2, 1016 / 34}, {255, 127 * 4499 / (511 * 511 + 4500)},
                        {0x100, 0}};
    for (const Row &r : rows) {
        awb_world::Camera c;
        for (uint32_t i = 0; i < AWB_MAP_SIZE; i++)
            c.calib->prob_map[2][i] = i == 0 ? 0 : 127;
        c.calib->min_ei_radius = r.radius;
        c.init();
        EXPECT_EQ(c.p().min_ei_map[0], r.corner) << r.radius;
        EXPECT_EQ(c.p().min_ei_map[1], 127) << r.radius;
    }
}

// The same against the neighbourhood summed cell by cell, on a map with
// empty cells scattered everywhere (edges and corners included).
TEST(AwbMath, MinimumEiMapAgainstTheNeighbourhoodSum)
{
    std::vector<uint8_t> dark(AWB_MAP_SIZE);
    for (uint32_t i = 0; i < AWB_MAP_SIZE; i++)
        dark[i] = (i * 7919u) % 5 == 0 ? 0 : static_cast<uint8_t>((i * 37u) % 256);
    for (uint32_t radius : {1u, 3u, 40u, 74u, 255u}) {
        awb_world::Camera c;
        std::memcpy(c.calib->prob_map[2], dark.data(), AWB_MAP_SIZE);
        c.calib->min_ei_radius = radius;
        c.init();
        const int32_t r = static_cast<int32_t>(radius);
        for (int32_t row = 0; row < 60; row++)
            for (int32_t col = 0; col < 75; col++) {
                const uint32_t i = static_cast<uint32_t>(row * 75 + col);
                uint32_t want = dark[i];
                if (want == 0) {
                    uint32_t sum = 0, cnt = 0;
                    for (int32_t y = row - r; y <= row + r; y++)
                        for (int32_t x = col - r; x <= col + r; x++)
                            if (y >= 0 && x >= 0 && y < 60 && x < 75) {
                                sum += dark[static_cast<uint32_t>(y * 75 + x)];
                                cnt++;
                            }
                    want = sum / (static_cast<uint32_t>((2 * r + 1) * (2 * r + 1)) + cnt);
                }
                ASSERT_EQ(c.p().min_ei_map[i], want) << radius << " " << row << "," << col;
            }
    }
}
}  // namespace
