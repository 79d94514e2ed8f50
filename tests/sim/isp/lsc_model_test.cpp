// The lens-shading model's gains in force: the last LUT every channel wrote
// through, decoded two samples to a word.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/board.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t WADDR = 0x04, WDATA = 0x14, SELECT = 0x74, TABLE_WORDS = 204;

class LscModel : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }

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
