// Sub-interrupt registration through the OS layer, on the ISP interrupt lines.
#include <gtest/gtest.h>

#include <string>

#include "hal/isp_subirq.h"
#include "platform/platform_fixture.h"
#include "rtos/krx_irq.h"
#include "sim/soc/gic.h"

using SubIrq = PlatformBoot;

namespace {
uint32_t g_calls;
uint32_t g_arg;
void handler(uint32_t arg)
{
    g_calls++;
    g_arg = arg;
    // Drops the line from inside the handler, so that one raise is counted as one call.
    sim_irq_lower(46);
}
}  // namespace

TEST_F(SubIrq, RegisteredHandlerRunsWithItsArgumentAndUnregisterStopsIt)
{
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, pelvar_isp_register_subirq(46, handler, 0x77)); }));
    sim_irq_raise(46);
    run_ms(1);
    EXPECT_EQ(1u, g_calls);
    EXPECT_EQ(0x77u, g_arg);
    ASSERT_TRUE(in_task([] { pelvar_isp_unregister_subirq(46); }));
    // With the handler gone nothing else lowers the line, so the test does it itself after
    // checking that the count has not moved.
    sim_irq_raise(46);
    run_ms(1);
    EXPECT_EQ(1u, g_calls);
    sim_irq_lower(46);
    ASSERT_TRUE(flush_log());
    const std::string out = uart();
    EXPECT_NE(std::string::npos, out.find("[I/pelvar_subirq] <pelvar_isp_register_subirq,"));
    EXPECT_NE(std::string::npos, out.find("[pelvar_isp_register_subirq] Successful register irq.46, handler.0x"));
    EXPECT_NE(std::string::npos, out.find("[pelvar_isp_unregister_subirq] Successful unregister irq.46"));
}

TEST_F(SubIrq, LinesOutsideTheRangeAreIgnoredByUnregister)
{
    ASSERT_TRUE(flush_log());
    // Remembers where the log ends, so the search below sees only what these calls print and not
    // earlier registrations.
    const size_t before = uart().size();
    ASSERT_TRUE(in_task([] {
        pelvar_isp_unregister_subirq(31);
        pelvar_isp_unregister_subirq(51);
        EXPECT_EQ(0, isp_vic_enable());
        EXPECT_EQ(0, isp_vic_disable());
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(std::string::npos, uart().find("subirq", before));
}

TEST_F(SubIrq, RegisteringATakenLineFailsWithTheOsError)
{
    int ret = 0;
    // Line 42 belongs to the interrupt manager since boot.
    ASSERT_TRUE(in_task([&] { ret = pelvar_isp_register_subirq(42, handler, 0); }));
    EXPECT_NE(0, ret);
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("42 register interrupt number is wrong"));
}

TEST_F(SubIrq, RegisteringALineWithoutASlotIsRefused)
{
    // Lines 31 and 51 lie on either side of the 19 slots: nothing is
    // requested, no slot beside the array is written.
    int ret[2] = {0, 0};
    ASSERT_TRUE(in_task([&] {
        ret[0] = pelvar_isp_register_subirq(31, handler, 1);
        ret[1] = pelvar_isp_register_subirq(51, handler, 2);
    }));
    EXPECT_EQ(int(OS_ERRNO_HWI_NUM_INVALID), ret[0]);
    EXPECT_EQ(int(OS_ERRNO_HWI_NUM_INVALID), ret[1]);
    // Raising a refused line checks the refusal by its effect as well as by its return code: no
    // handler may run.
    sim_irq_raise(51);
    run_ms(1);
    sim_irq_lower(51);
    EXPECT_EQ(0u, g_calls);
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("31 register interrupt number is wrong"));
    EXPECT_NE(std::string::npos, uart().find("51 register interrupt number is wrong"));
}
