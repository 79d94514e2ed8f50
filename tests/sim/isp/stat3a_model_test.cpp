// The statistics engine's AWB block records on a grey scene: word 5 sums the
// level over the block's pixels, so a quarter of the block's area turns it
// into the same 12-bit scale as the luma word's per-cell mean.
#include <gtest/gtest.h>

#include <cstring>

#include "board_fixture.h"
#include "sim/board.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t COLS = 16, ROWS = 32;
constexpr uint32_t BW = 248, BH = 92, WIN_W = 4000, WIN_H = 3000;

class Stat3aModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_board_reset(sim_board_default_config());
        mem = static_cast<uint8_t *>(sim_mem_add(TEST_BUF, 0x10000, "stat3a_model"));
        ASSERT_NE(nullptr, mem);
        uint32_t b = SIM_ISP_STAT3A_BASE[0];
        sim_bus_write32(b + 0x08, (WIN_W - 1) << 16);
        sim_bus_write32(b + 0x0C, (WIN_H - 1) << 16);
        sim_bus_write32(b + 0x8C, (ROWS - 1) | ((COLS - 1) << 16));
        sim_bus_write32(b + 0x90, BH | (BW << 16));
        sim_bus_write32(b + 0x94, WIN_W << 16);  // the window's columns
    }
    uint32_t word(uint32_t block, uint32_t i) const
    {
        uint32_t v;
        std::memcpy(&v, mem + 24 * block + 4 * i, 4);
        return v;
    }
    uint8_t *mem = nullptr;
};

}  // namespace

// Interior blocks and the wider last column and taller last row, from dark
// to near the clip: word 5 over a quarter of the area is four times the
// 10-bit level, as the luma word per grey cell is; the clip bounds both.
TEST_F(Stat3aModel, WordFiveIsAPixelSumOnTheLumaWordsScale)
{
    struct Block {
        uint32_t row, col;
    };
    const Block blocks[] = {{0, 0}, {5, 7}, {0, COLS - 1}, {ROWS - 1, 3}, {ROWS - 1, COLS - 1}};
    for (double lum : {3.0, 50.0, 200.0, 900.0, 5000.0}) {
        sim_scene_current().luminance = lum;
        const sim_stat3a_exposure exp{10000, 256};
        const double level = sim_stat3a_scene_level(exp);
        ASSERT_NE(0u, sim_stat3a_fill(0, TEST_BUF, exp));
        for (const Block &b : blocks) {
            SCOPED_TRACE("luminance " + std::to_string(lum) + ", block " + std::to_string(b.row) + "," +
                         std::to_string(b.col));
            const uint32_t w = b.col + 1 < COLS ? BW : WIN_W - (COLS - 1) * BW;
            const uint32_t h = b.row + 1 < ROWS ? BH : WIN_H - (ROWS - 1) * BH;
            const uint32_t k = b.row * COLS + b.col;
            const double mean = double(word(k, 5)) / double(w * h / 4);
            EXPECT_NEAR(4.0 * level, mean, 0.01 * level + 0.5);
            EXPECT_LE(mean, 4.0 * 1023 + 0.5);
            ASSERT_NE(0u, word(k, 4));
            EXPECT_NEAR(double(word(k, 0)) / word(k, 4), mean, 0.01 * level + 0.5);
        }
    }
}
