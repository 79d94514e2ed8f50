// The ISP interrupt block: per group enable, raw, status = raw AND enable,
// write-1-to-clear and set registers, and a line that follows the status.
#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/isp/isp_irq.h"
#include "sim/soc/gic.h"

namespace {

class IspIrq : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }
    static uint32_t reg(uint32_t group, uint32_t off) { return SIM_ISP_IRQ_BASE + 0x20u * group + off; }
};

TEST_F(IspIrq, StatusIsRawAndEnableAndTheLineFollowsIt)
{
    struct Case {
        uint32_t group, line;
    };
    const Case cases[] = {{0, 42}, {1, 43}, {2, 44}, {3, 45}, {4, 47}, {5, 48}, {6, 49}, {7, 50}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.line, sim_isp_irq_line(c.group));
        sim_isp_irq_raise(c.group, 0x81);
        EXPECT_EQ(0x81u, sim_bus_read32(reg(c.group, 0x4))) << c.group;
        EXPECT_EQ(0u, sim_bus_read32(reg(c.group, 0x8))) << c.group;   // nothing enabled after reset
        EXPECT_FALSE(sim_gic_state(c.line).line) << c.group;
        sim_bus_write32(reg(c.group, 0x0), 0x1);
        EXPECT_EQ(0x1u, sim_bus_read32(reg(c.group, 0x8))) << c.group;
        EXPECT_TRUE(sim_gic_state(c.line).line) << c.group;
        sim_bus_write32(reg(c.group, 0xC), 0x1);   // clears the enabled bit only
        EXPECT_EQ(0x80u, sim_bus_read32(reg(c.group, 0x4))) << c.group;
        EXPECT_EQ(0u, sim_bus_read32(reg(c.group, 0x8))) << c.group;
        EXPECT_FALSE(sim_gic_state(c.line).line) << c.group;
        sim_bus_write32(reg(c.group, 0x10), 0x3);   // the set register raises sources like hardware
        EXPECT_EQ(0x83u, sim_isp_irq_raw(c.group));
        EXPECT_TRUE(sim_gic_state(c.line).line) << c.group;
    }
}

TEST_F(IspIrq, GroupsAreIndependentAndError0RawIsReadable)
{
    sim_bus_write32(reg(4, 0x0), 0);
    sim_isp_irq_raise(SIM_ISP_IRQ_ERROR0, 1u << 15);
    EXPECT_EQ(1u << 15, sim_bus_read32(0xE8425084u));
    for (uint32_t g = 0; g < SIM_ISP_IRQ_GROUPS; g++) {
        if (g != 4)
            EXPECT_EQ(0u, sim_isp_irq_raw(g)) << g;
    }
    EXPECT_EQ(0u, sim_bus_read32(reg(4, 0xC)));   // clear and set read as zero
    EXPECT_EQ(0u, sim_bus_read32(reg(4, 0x10)));
}

}  // namespace
