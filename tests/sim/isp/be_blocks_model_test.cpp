// Back-end block models without firmware: every register the drivers and
// their dumps reach is declared, and the end-of-frame statistics carry bits
// above their fields and land where the drivers read them.
#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

class BeBlockModels : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }
};

}  // namespace

TEST_F(BeBlockModels, DriverAndDumpRangesAreDeclaredAndNothingBeyond)
{
    struct {
        const uint32_t *base;
        uint32_t last;
        const char *name;
    } blocks[] = {{SIM_ISP_AWBGAIN_BASE, 0x04, "ISP_AWBGAIN_"}, {SIM_ISP_GAMMA_BASE, 0x48C, "ISP_GAMMA_"},
                  {SIM_ISP_CC_BASE, 0x200, "ISP_CC_"},           {SIM_ISP_CE_BASE, 0x1600, "ISP_CE_"},
                  {SIM_ISP_DRC_BASE, 0xB00, "ISP_DRC_"},         {SIM_ISP_BE_TOP_BASE, 0x80, "ISP_ISP_BE_"}};
    for (auto &b : blocks) {
        for (int pipe = 0; pipe < 2; pipe++) {
            size_t misses = sim_bus_miss_total();
            for (uint32_t off = 0; off <= b.last; off += 4)
                (void)sim_bus_read32(b.base[pipe] + off);
            EXPECT_EQ(misses, sim_bus_miss_total()) << b.name << pipe + 1;
            EXPECT_EQ(std::string(b.name) + std::to_string(pipe + 1), sim_isp_block_name(b.base[pipe]));
            (void)sim_bus_read32(b.base[pipe] + b.last + 4);
            if (b.base != SIM_ISP_BE_TOP_BASE)   // the top's gating word follows at 0xA0
                EXPECT_EQ(misses + 1, sim_bus_miss_total()) << b.name << pipe + 1;
        }
    }
    size_t misses = sim_bus_miss_total();
    sim_bus_write32(SIM_ISP_BE_TOP_BASE[1] + 0xA0, 0x3fff);
    EXPECT_EQ(misses, sim_bus_miss_total());
}

TEST_F(BeBlockModels, AverageMatrixGoesToTheCopyBitFiveSelects)
{
    sim_scene_current().luminance = 500;
    sim_bus_write32(SIM_ISP_DRC_BASE[0], 0x20);   // matrix copy 1 active
    sim_bus_write32(SIM_ISP_DRC_BASE[0] + 0x700, 0x11);
    sim_be_end_of_frame(0);
    uint32_t r0 = sim_bus_read32(SIM_ISP_DRC_BASE[0] + 0x900);
    EXPECT_EQ(sim_drc_avermat(0, 0), (r0 >> 16) & 0x3FF);
    EXPECT_EQ(sim_drc_avermat(0, 1), r0 & 0x3FF);
    EXPECT_NE(0u, r0 & 0xFC00FC00u);                                 // bits between the elements set
    EXPECT_EQ(0x11u, sim_bus_read32(SIM_ISP_DRC_BASE[0] + 0x700));   // the idle copy untouched
    EXPECT_EQ(0u, sim_bus_read32(SIM_ISP_DRC_BASE[1] + 0x900));      // the other pipe untouched
    EXPECT_GT(sim_drc_avermat(0, 255), sim_drc_avermat(0, 0));       // brighter to the bottom right
    EXPECT_NEAR(500.0, sim_drc_avermat(0, 7 * 16 + 7), 50.0);
}

TEST_F(BeBlockModels, StatisticsFollowTheSceneAndCarryBitsAboveTheirFields)
{
    sim_scene_current().luminance = 128;   // an eighth of the 10-bit scale: bin 8
    sim_be_end_of_frame(1);
    uint32_t peak = 0;
    for (int i = 1; i < 64; i++)
        if (sim_cc_hist_bin(1, i) > sim_cc_hist_bin(1, peak))
            peak = uint32_t(i);
    EXPECT_NEAR(8.0, double(peak), 1.0);
    uint32_t reg = sim_bus_read32(SIM_ISP_CC_BASE[1] + 0x100 + 4 * peak);
    EXPECT_EQ(sim_cc_hist_bin(1, int(peak)), reg & 0xFFFFFu);
    EXPECT_NE(0u, reg >> 20);
    uint32_t ss = sim_bus_read32(SIM_ISP_CE_BASE[1] + 0x1100);
    EXPECT_EQ(sim_ce_saturation_bin(1, 0), ss & 0xFFu);
    EXPECT_NE(0u, ss >> 8);
    uint32_t shh = sim_bus_read32(SIM_ISP_CE_BASE[1] + 0x1500 + 4 * 40);
    EXPECT_EQ(sim_ce_hue_bin(1, 40), shh & 0xFFFu);
    EXPECT_NE(0u, shh >> 12);

    // Warmer light moves the hue peak.
    auto hue_peak = [] {
        int best = 0;
        for (int i = 1; i < 64; i++)
            if (sim_ce_hue_bin(1, i) > sim_ce_hue_bin(1, best))
                best = i;
        return best;
    };
    int daylight = hue_peak();
    sim_scene_current().colour_temp_k = 2800;
    sim_be_end_of_frame(1);
    EXPECT_NE(daylight, hue_peak());
}
