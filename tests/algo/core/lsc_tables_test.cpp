#include "algo/core/lsc_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(LscTables, EveryPublishedTableReadsUnitBeforeFirstFrame)
{
    auto out = std::make_unique<lsc_fw_out>();
    memset(out.get(), 0xab, sizeof(lsc_fw_out));
    ref_out_init(out.get());
    EXPECT_EQ(out->reserved, 0xabab) << "the leading half-word is not the core's";
    const uint16_t *all = &out->lsc_gain_256_for_dem[0];
    const size_t n = (sizeof(lsc_fw_out) - offsetof(lsc_fw_out, lsc_gain_256_for_dem)) / sizeof(uint16_t);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(all[i], 1024) << i;
    ref_out_init(nullptr);
}

// The interpolation as 64-bit arithmetic, whatever the table holds.
int32_t wide_interp(const int32_t *t, const lsc_axis_t &ax, lsc_blk_pos_t x, const lsc_axis_t &ay, lsc_blk_pos_t y)
{
    const int64_t wx = int64_t(x.off) * ax.rcp[x.cell], wy = int64_t(y.off) * ay.rcp[y.cell];
    const int32_t *r0 = t + y.cell * LSC_COLS + x.cell, *r1 = r0 + LSC_COLS;
    const int64_t top = (int64_t(r0[0]) * wx + int64_t(r0[1]) * (32768 - wx)) / 32768;
    const int64_t bot = (int64_t(r1[0]) * wx + int64_t(r1[1]) * (32768 - wx)) / 32768;
    return int32_t((top * wy + bot * (32768 - wy)) / 32768);
}

TEST(LscTables, InterpolationIsExactForGainsOfAnySize)
{
    // Corner values at and beside the 16-bit edge, negative and large ones;
    // offsets across a cell and past it (a weight past one extrapolates).
    const int32_t values[] = {0, 1, 1024, 65534, 65535, 65536, 131071, 262143, -1, -65535, 0x3fffffff / 32768};
    uint16_t half[LSC_COLS];
    uint32_t rcp[LSC_COLS];
    for (uint32_t i = 0; i < LSC_COLS; i++) {
        half[i] = uint16_t(40 + 3 * i);
        rcp[i] = lsc_rcp(half[i]);
    }
    const lsc_axis_t ax = {half, rcp, LSC_COLS}, ay = {half, rcp, LSC_ROWS};
    int32_t table[LSC_COLS * LSC_ROWS] = {};
    const uint32_t n = sizeof values / sizeof values[0];
    for (uint32_t k = 0; k < n * n * n; k++) {
        table[0] = values[k % n];
        table[1] = values[(k / n) % n];
        table[LSC_COLS] = values[(k / n / n) % n];
        table[LSC_COLS + 1] = values[(k * 7) % n];
        for (uint16_t ox : {0, 1, 20, 39, 40, 60})
            for (uint16_t oy : {0, 13, 40, 55}) {
                const lsc_blk_pos_t x = {0, ox}, y = {0, oy};
                ASSERT_EQ(wide_interp(table, ax, x, ay, y), interp_bilinear_inter(table, ax, x, ay, y))
                    << table[0] << " " << table[1] << " " << table[LSC_COLS] << " " << table[LSC_COLS + 1] << " at "
                    << ox << "," << oy;
            }
    }
}

// A grid of equal half cells of n pixels.
struct EvenGrid {
    uint16_t half[LSC_COLS];
    uint32_t rcp[LSC_COLS];
    lsc_axis_t ax, ay;
    explicit EvenGrid(uint16_t n)
    {
        for (uint32_t i = 0; i < LSC_COLS; i++) {
            half[i] = n;
            rcp[i] = lsc_rcp(n);
        }
        ax = {half, rcp, LSC_XCELLS};
        ay = {half, rcp, LSC_YCELLS};
    }
};

lsc_blk_pos_t locate(uint32_t p, uint32_t nodes, const uint16_t *half)
{
    lsc_blk_pos_t out{};
    LSC_blk_info(&out, 1, nodes, &p, half);
    return out;
}

// Each demosaic point along the middle row is paired with column W - 1 - x,
// its mirror about the vertical centre line: entry 0 averages the two
// columns either side of it.
TEST(LscTables, DemosaicMirrorPointIsTheMirroredColumn)
{
    EvenGrid g(10);  // 22 x 16 half cells of 10: W = 220, H = 160
    const uint32_t w = 440, h = 320, W = w / 2, H = h / 2;
    auto pos = std::make_unique<lsc_derived_pos_t>();
    LUT_Dem_blk_info(pos.get(), w, h, g.ax, g.ay);
    const int32_t step = (1 << 20) / ((W + H) / 2);
    int checked = 0;
    for (uint32_t i = 0; i < LSC_DEM_LEN; i++) {
        const int32_t d = int32_t(i) * 4096 / step;
        if (d >= int32_t(W / 2))
            break;
        const uint32_t x = W / 2 - 1 - d;
        const lsc_blk_pos_t want = locate(W - 1 - x, LSC_COLS, g.half);
        EXPECT_EQ(want.cell, pos->dem_xm[i].cell) << "point " << i << " x " << x;
        EXPECT_EQ(want.off, pos->dem_xm[i].off) << "point " << i << " mirror column " << W - 1 - x;
        checked++;
    }
    ASSERT_GT(checked, 0);

    int32_t gr[LSC_NODES];
    for (uint32_t n = 0; n < LSC_NODES; n++)
        gr[n] = 1024 + 64 * int32_t(n % LSC_COLS);
    uint16_t dem[LSC_DEM_LEN] = {};
    ASSERT_EQ(0, LUT_Dem(dem, pos.get(), gr, g.ax, g.ay));
    const lsc_blk_pos_t y = locate(H / 2 - 1, LSC_ROWS, g.half);
    const int32_t left = interp_bilinear_inter(gr, g.ax, locate(W / 2 - 1, LSC_COLS, g.half), g.ay, y);
    const int32_t right = interp_bilinear_inter(gr, g.ax, locate(W / 2, LSC_COLS, g.half), g.ay, y);
    EXPECT_EQ((left + right) / 2, dem[0]);
}

// The weight of a node is offset x reciprocal as it comes: on a node of a
// cell of 3 (reciprocal 10923) it is 32769, and the other node's -1.
TEST(LscTables, NodeWeightIsOffsetTimesReciprocalEvenPastOne)
{
    EvenGrid g(3);
    ASSERT_EQ(10923u, g.rcp[0]);
    int32_t table[LSC_NODES] = {};
    struct Case {
        int32_t left, right;
    } cases[] = {{1024, 2048}, {1024, 5120}, {65535, 0}, {4000, 1000}};
    for (const Case &c : cases) {
        table[0] = table[LSC_COLS] = c.left;
        table[1] = table[LSC_COLS + 1] = c.right;
        const int64_t wx = 3 * 10923;
        const int64_t top = (int64_t(c.left) * wx + int64_t(c.right) * (32768 - wx)) / 32768;
        // wy = 0: the bottom row, equal to the top row here.
        EXPECT_EQ(int32_t(top), interp_bilinear_inter(table, g.ax, {0, 3}, g.ay, {0, 0})) << c.left << " " << c.right;
        // The same on the vertical axis.
        table[LSC_COLS] = c.right;
        table[0] = c.left;
        table[1] = c.left;
        table[LSC_COLS + 1] = c.right;
        EXPECT_EQ(int32_t(top), interp_bilinear_inter(table, g.ax, {0, 0}, g.ay, {0, 3})) << c.left << " " << c.right;
    }
}

// An image whose half-perimeter passes 2^20 Bayer pixels takes the step
// 2^20 / half to 0: every point after the centre lies beyond the edge walk
// (the top-left corner); the centre point stays at the centre.
TEST(LscTables, DemosaicPointsOfAnImagePastTheStepRange)
{
    uint16_t half[LSC_COLS];
    uint32_t rcp[LSC_COLS];
    for (uint32_t i = 0; i < LSC_COLS; i++) {
        half[i] = 40000;
        rcp[i] = lsc_rcp(half[i]);
    }
    const lsc_axis_t ax = {half, rcp, LSC_COLS}, ay = {half, rcp, LSC_ROWS};
    auto pos = std::make_unique<lsc_derived_pos_t>();
    LUT_Dem_blk_info(pos.get(), 1u << 22, 1u << 22, ax, ay);
    // Point 0: column W/2 - 1 = 2^20 - 1, past the 11 half cells of 40,000: the last of them.
    EXPECT_EQ(10, pos->dem_x[0].cell);
    EXPECT_EQ(0, pos->dem_x[1].cell);
    EXPECT_EQ(0, pos->dem_y[1].cell);
    EXPECT_EQ(40000, pos->dem_y[1].off);

    // The radial curve of the same image: R2 = 2 x 2^40 (past 32 bits), e = 35;
    // point 51 at radius 1,323,762 reaches the right edge and climbs to row
    // 2^20 - 1 - 807,983 = 240,592: half cell 6, 39,408 before its end.
    LUT_YUV2DNR_blk_info(pos.get(), 1u << 22, 1u << 22, ax, ay);
    EXPECT_EQ(6, pos->rad_y[51].cell);
    EXPECT_EQ(39408, pos->rad_y[51].off);
}

}  // namespace
