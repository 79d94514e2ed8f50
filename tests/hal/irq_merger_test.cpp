// The interrupt merger on an ISP interrupt group: one line, one handler per bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal/irq_merger.h"
#include "hal/isp_subirq.h"
#include "platform/platform_fixture.h"
#include "sim/isp/isp_irq.h"

using IrqMerger = PlatformBoot;

namespace {
std::vector<std::string> g_seen;
int record(uint32_t bit, void *arg)
{
    g_seen.push_back(std::to_string(bit) + ":" + static_cast<const char *>(arg));
    return bit == 17 ? -5 : 0;
}
int other(uint32_t bit, void *arg)
{
    (void)arg;
    g_seen.push_back("other " + std::to_string(bit));
    return 0;
}
}  // namespace

TEST_F(IrqMerger, DispatchesLowBitsFirstAndClearsTheStatus)
{
    static char a[] = "a", b[] = "b";
    ASSERT_TRUE(in_task([] {
        // Line 45 (debug3) belongs to the interrupt manager since boot.
        pelvar_isp_unregister_subirq(45);
        EXPECT_EQ(0, irq_merger_register(45, 17, record, b));
        EXPECT_EQ(0, irq_merger_register(45, 3, record, a));
        EXPECT_EQ(0, irq_merger_register(45, 3, other, nullptr));   // taken: unchanged
        EXPECT_EQ(0, irq_merger_enable(45));
    }));
    EXPECT_EQ((1u << 3) | (1u << 17), sim_isp_irq_enable(SIM_ISP_IRQ_DEBUG3));
    sim_isp_irq_raise(SIM_ISP_IRQ_DEBUG3, (1u << 17) | (1u << 3) | (1u << 9));
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"3:a", "17:b"}), g_seen);
    EXPECT_EQ(1u << 9, sim_isp_irq_raw(SIM_ISP_IRQ_DEBUG3));   // bit 9 is masked: never in the status
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("Failed: isp_irq.-5"));

    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, irq_merger_unregister(45, 17)); }));
    EXPECT_EQ(1u << 3, sim_isp_irq_enable(SIM_ISP_IRQ_DEBUG3));
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, irq_merger_disable(45)); }));
    EXPECT_EQ(0u, sim_isp_irq_enable(SIM_ISP_IRQ_DEBUG3));
    EXPECT_EQ(-1, g_irq_merger.line[45 - 32].irq_index);
    EXPECT_EQ(nullptr, g_irq_merger.irq_handle[45 - 32]);
}

// A registration whose OS interrupt request fails (here the interrupt
// manager still owns line 45) registers nothing: the error is returned, the
// bit has no handler and no mask bit, and registering it again once the line
// is free requests the interrupt, so the handler runs.
TEST_F(IrqMerger, FailedRequestLeavesTheBitFreeForTheNextRegistration)
{
    static char a[] = "a";
    static int first = 0, second = -9;
    static irq_merger_line_t after_failure;
    g_seen.clear();
    ASSERT_TRUE(in_task([] {
        first = irq_merger_register(45, 3, record, a);   // line taken: the request fails
        after_failure = g_irq_merger.line[45 - 32];
        pelvar_isp_unregister_subirq(45);
        second = irq_merger_register(45, 3, record, a);
        EXPECT_EQ(0, irq_merger_enable(45));
    }));
    EXPECT_NE(0, first);
    EXPECT_EQ(nullptr, after_failure.handler[3]);
    EXPECT_EQ(nullptr, after_failure.arg[3]);
    EXPECT_EQ(0u, after_failure.mask);
    EXPECT_EQ(0, second);
    EXPECT_NE(nullptr, g_irq_merger.irq_handle[45 - 32]);
    EXPECT_EQ(1u << 3, sim_isp_irq_enable(SIM_ISP_IRQ_DEBUG3));
    sim_isp_irq_raise(SIM_ISP_IRQ_DEBUG3, 1u << 3);
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"3:a"}), g_seen);
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("45 register interrupt number is wrong"));
}

TEST_F(IrqMerger, RefusesLinesAndBitsOutOfRange)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-22, irq_merger_register(31, 0, record, nullptr));
        EXPECT_EQ(-22, irq_merger_register(51, 0, record, nullptr));
        EXPECT_EQ(-22, irq_merger_register(45, 32, record, nullptr));
        EXPECT_EQ(-22, irq_merger_unregister(45, 40));
        EXPECT_EQ(-22, irq_merger_enable(60));
        EXPECT_EQ(-22, irq_merger_disable(20));
        irq_merger_line_t idle = {};
        idle.irq_index = -1;
        EXPECT_EQ(0, tamber_irq_merger_handler(&idle));
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("[irq_merger_register] invalid irq_no = 51, bit = 0"));
    EXPECT_NE(std::string::npos, uart().find("[irq_merger_enable] invalid irq_no = 60"));
}
