// The lens-shading model's gains in force: the last LUT every channel wrote
// through, decoded two samples to a word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "sim/board.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t WADDR = 0x04, WDATA = 0x14, SELECT = 0x74, TABLE_WORDS = 204;

class LscModel : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }

    // A 32 x 32 statistics grid over 4096 x 3072 on pipe 0, filled once at
    // level 100 and 1x colour; the R/G of block (col, row), 1024 = 1.0.
    static double block_rg(uint32_t col, uint32_t row)
    {
        constexpr uint32_t BUF = 0x7F000000u;
        if (sim_mem_ptr(BUF, SIM_STAT3A_USED_32) == nullptr)
            sim_mem_add(BUF, 0x10000, "lsc_stat_test");
        const uint32_t b = SIM_ISP_STAT3A_BASE[0];
        sim_bus_write32(b + 0x08, 4095u << 16);
        sim_bus_write32(b + 0x0C, 3071u << 16);
        sim_bus_write32(b + 0x8C, 31u | (31u << 16));
        sim_bus_write32(b + 0x90, 96u | (128u << 16));
        sim_bus_write32(b + 0x94, 4096u << 16);
        sim_bus_write32(b + 0xEC, 1024u | (1024u << 16));   // pre-gains 1.0
        if (sim_stat3a_fill(0, BUF, {10000, 256}) != SIM_STAT3A_USED_32)
            return -1;
        uint32_t w[6];
        const uint8_t *mem = static_cast<const uint8_t *>(sim_mem_ptr(BUF, SIM_STAT3A_USED_32));
        std::memcpy(w, mem + 24 * (32 * row + col), sizeof w);
        return w[4] != 0 ? double(w[1]) / w[4] : -1;
    }

    static uint32_t sample(uint32_t ch, uint32_t col, uint32_t row, uint32_t base)
    {
        return base + 100 * ch + 10 * row + col;
    }
    // Uploads table t of pipe p as the driver does: select, addresses, then
    // row by row two samples a word for each channel in turn; `channels`
    // limits the channels that get their last word.
    static void upload(int p, uint32_t t, uint32_t base, uint32_t words = TABLE_WORDS, uint32_t channels = 4)
    {
        const uint32_t b = SIM_ISP_LSC_BASE[p];
        sim_bus_write32(b + SELECT, t);
        for (uint32_t ch = 0; ch < 4; ch++)
            sim_bus_write32(b + WADDR + 4 * ch, t * TABLE_WORDS);
        uint32_t n = 0;
        for (uint32_t row = 0; row < SIM_LSC_ROWS; row++)
            for (uint32_t col = 0; col < SIM_LSC_COLS; col += 2, n++)
                for (uint32_t ch = 0; ch < 4; ch++) {
                    if (n >= words || (n + 1 == TABLE_WORDS && ch >= channels))
                        continue;
                    uint32_t w = sample(ch, col, row, base);
                    if (col + 1 < SIM_LSC_COLS)
                        w |= sample(ch, col + 1, row, base) << 16;
                    sim_bus_write32(b + WDATA + 4 * ch, w);
                }
    }
};

}  // namespace

TEST_F(LscModel, GainsInForceAreTheLastCompleteUpload)
{
    // Nothing uploaded: unity gains.
    EXPECT_EQ(-1, sim_lsc_table_in_force(0));
    EXPECT_EQ(SIM_LSC_UNIT, sim_lsc_gain(0, 0, 11, 8));

    upload(0, 1, 1000);
    EXPECT_EQ(1, sim_lsc_table_in_force(0));
    const struct {
        int ch;
        uint32_t col, row;
    } nodes[] = {{0, 0, 0}, {1, 1, 0}, {2, 21, 16}, {3, 22, 16}, {0, 22, 0}, {3, 5, 9}};
    for (const auto &n : nodes)
        EXPECT_EQ(sample(uint32_t(n.ch), n.col, n.row, 1000), sim_lsc_gain(0, n.ch, n.col, n.row))
            << "channel " << n.ch << " node " << n.col << ", " << n.row;
    // Outside the grid: unity. The other pipe saw nothing.
    EXPECT_EQ(SIM_LSC_UNIT, sim_lsc_gain(0, 0, 23, 0));
    EXPECT_EQ(SIM_LSC_UNIT, sim_lsc_gain(0, 0, 0, 17));
    EXPECT_EQ(-1, sim_lsc_table_in_force(1));

    // An upload cut short (half the words, or one channel missing its last
    // word) leaves the previous gains in force.
    upload(0, 0, 2000, TABLE_WORDS / 2);
    EXPECT_EQ(1, sim_lsc_table_in_force(0));
    EXPECT_EQ(sample(2, 4, 3, 1000), sim_lsc_gain(0, 2, 4, 3));
    upload(0, 0, 2000, TABLE_WORDS, 3);
    EXPECT_EQ(1, sim_lsc_table_in_force(0));
    EXPECT_EQ(sample(3, 22, 16, 1000), sim_lsc_gain(0, 3, 22, 16));

    // The next complete one takes over.
    upload(0, 0, 3000);
    EXPECT_EQ(0, sim_lsc_table_in_force(0));
    EXPECT_EQ(sample(3, 22, 16, 3000), sim_lsc_gain(0, 3, 22, 16));
    EXPECT_EQ(sample(0, 7, 12, 3000), sim_lsc_gain(0, 0, 7, 12));
}

TEST_F(LscModel, StatisticsSeeTheSceneColourShadingTimesTheGainsInForce)
{
    sim_scene &s = sim_scene_current();
    s.luminance = 100;
    s.colour_temp_k = 5000;   // balanced light: R/G 1.0 before shading
    const uint32_t gr = 1024, r_gain = 1536;
    const auto uniform = [&](uint32_t r) {
        const uint32_t b = SIM_ISP_LSC_BASE[0];
        sim_bus_write32(b + SELECT, 0);
        for (uint32_t ch = 0; ch < 4; ch++)
            sim_bus_write32(b + WADDR + 4 * ch, 0);
        for (uint32_t n = 0; n < TABLE_WORDS; n++)
            for (uint32_t ch = 0; ch < 4; ch++) {
                const uint32_t g = ch == 0 ? r : gr;
                sim_bus_write32(b + WDATA + 4 * ch, g | g << 16);
            }
    };
    // No colour shading told: flat, whatever gains are in force.
    uniform(r_gain);
    EXPECT_NEAR(1024.0, block_rg(0, 0), 1.0);
    EXPECT_NEAR(1024.0, block_rg(31, 31), 1.0);

    // A left-to-right tint: R/G 0.8 at the left edge to 1.2 at the right.
    s.colour_shading = [](double x, double, double *rg, double *bg) {
        *rg = 0.8 + 0.4 * x;
        *bg = 1.0;
    };
    const struct {
        uint32_t col, row;
    } blocks[] = {{0, 0}, {15, 7}, {31, 31}, {8, 20}};
    for (const auto &b : blocks)
        EXPECT_NEAR(1024.0 * 1.5 * (0.8 + 0.4 * (b.col + 0.5) / 32), block_rg(b.col, b.row), 1.0)
            << "block " << b.col << ", " << b.row;
    // Gains that undo the tint leave the statistics flat: R gains 1.25 at
    // the left end to 0.8333 at the right, nodes evenly spread (no cell sizes
    // programmed), the block between two nodes interpolated.
    const uint32_t b = SIM_ISP_LSC_BASE[0];
    sim_bus_write32(b + SELECT, 1);
    for (uint32_t ch = 0; ch < 4; ch++)
        sim_bus_write32(b + WADDR + 4 * ch, TABLE_WORDS);
    for (uint32_t row = 0; row < SIM_LSC_ROWS; row++)
        for (uint32_t col = 0; col < SIM_LSC_COLS; col += 2)
            for (uint32_t ch = 0; ch < 4; ch++) {
                const auto g = [&](uint32_t c) {
                    return ch != 0 ? gr : uint32_t(std::lround(1024.0 / (0.8 + 0.4 * c / 22.0)));
                };
                sim_bus_write32(b + WDATA + 4 * ch, g(col) | (col + 1 < SIM_LSC_COLS ? g(col + 1) << 16 : 0));
            }
    ASSERT_EQ(1, sim_lsc_table_in_force(0));
    for (const auto &bl : blocks)
        EXPECT_NEAR(1024.0, block_rg(bl.col, bl.row), 8.0) << "block " << bl.col << ", " << bl.row;
}
