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
    int64_t wx = int64_t(x.off) * ax.rcp[x.cell], wy = int64_t(y.off) * ay.rcp[y.cell];
    wx = wx > 32768 ? 32768 : wx;
    wy = wy > 32768 ? 32768 : wy;
    const int32_t *r0 = t + y.cell * LSC_COLS + x.cell, *r1 = r0 + LSC_COLS;
    const int64_t top = (int64_t(r0[0]) * wx + int64_t(r0[1]) * (32768 - wx)) / 32768;
    const int64_t bot = (int64_t(r1[0]) * wx + int64_t(r1[1]) * (32768 - wx)) / 32768;
    return int32_t((top * wy + bot * (32768 - wy)) / 32768);
}

TEST(LscTables, InterpolationIsExactForGainsOfAnySize)
{
    // Corner values at and beside the 16-bit edge, negative and large ones;
    // offsets across a cell and past it (weights clamped to one).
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
