// The stream router's model: reset values, the block reset through the
// subsystem control word, and the injectable input overflow.
#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/ispss_ctrl.h"
#include "sim/isp/sr.h"

namespace {

class SrModel : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }
};

}  // namespace

TEST_F(SrModel, ResetValuesAndTheSubsystemResetBitRestoreThem)
{
    EXPECT_EQ(0x24u, sim_bus_read32(SIM_ISP_SR_BASE + 0x98));
    EXPECT_EQ(0xff80003fu, sim_bus_read32(SIM_ISP_SR_BASE + 0x100));
    sim_bus_write32(SIM_ISP_SR_BASE + 0x98, 0x12);
    sim_bus_write32(SIM_ISP_SR_BASE + 0x7c, 0x19);
    sim_bus_write32(SIM_ISP_SR_BASE + 0x100, 0);
    sim_bus_write32(SIM_ISPSS_CTRL_BASE + 0x60, 0x20);   // another block's reset bit
    EXPECT_EQ(0x12u, sim_bus_read32(SIM_ISP_SR_BASE + 0x98));
    sim_bus_write32(SIM_ISPSS_CTRL_BASE + 0x60, 0x40);
    EXPECT_EQ(0x24u, sim_bus_read32(SIM_ISP_SR_BASE + 0x98));
    EXPECT_EQ(0u, sim_bus_read32(SIM_ISP_SR_BASE + 0x7c));
    EXPECT_EQ(0xff80003fu, sim_bus_read32(SIM_ISP_SR_BASE + 0x100));
}

TEST_F(SrModel, InjectedOverflowRaisesTheInputsErrorBit)
{
    sim_sr_inject_overflow(0);
    sim_sr_inject_overflow(2);
    sim_sr_inject_overflow(3);   // no such input
    EXPECT_EQ((1u << 15) | (1u << 17), sim_isp_irq_raw(SIM_ISP_IRQ_ERROR0));
}
