// The ISP debug block: registration, the enable and disable sequences with
// the log-frame port of the DMA router, the one router reference an enabled
// block holds, and the register setters of the bus, interrupt and channels.
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/isp_debug.h"
#include "platform/log_level.h"
#include "msg/hw_modules.h"
#include "sim/isp/isp_debug.h"
#include "sim/isp/isp_regs.h"

namespace {

uint32_t dbg_reg(uint32_t off)
{
    return sim_isp_reg_peek(SIM_ISP_DEBUG_BASE + off);
}

void dbg_poke(uint32_t off, uint32_t v)
{
    sim_isp_reg_poke(SIM_ISP_DEBUG_BASE + off, v);
}

uint32_t cvdr_refs()
{
    return hw_query_by_id(ISP_CVDR_RT)->refcount;
}

using IspDebug = DriversBoot;

}  // namespace

TEST_F(IspDebug, RegisteredAtBootTakenByTheHardwareTableAndUnregisteredOnce)
{
    EXPECT_EQ(&g_debug, get_hardware_modules()->debug_dev);
    EXPECT_EQ(1u, g_debug.dev.refcount);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(&g_debug, debug_dev_query(ISP_DEBUG));
        EXPECT_STREQ("ISP_DEBUG", g_debug.dev.name);
        EXPECT_EQ(1, debug_register(&g_debug));
        EXPECT_EQ(1, debug_dev_get(nullptr));
        EXPECT_EQ(0, debug_unregister(&g_debug));
        EXPECT_EQ(nullptr, debug_dev_query(ISP_DEBUG));
        EXPECT_EQ(-1, debug_unregister(&g_debug));
        EXPECT_EQ(0, debug_register(&g_debug));
    }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/fw] <debug_register,"));
    EXPECT_NE(std::string::npos, log.find("'NULL != hw_query_by_id(debug->dev.id)' failed"));
    EXPECT_NE(std::string::npos, log.find("device <ISP_DEBUG> has been unregistered"));
}

TEST_F(IspDebug, FailedDeviceExitIsLoggedAndReturnedAndTheDeviceStays)
{
    ASSERT_TRUE(hold_device_mutex(&g_debug.dev));
    int ret = 0;
    ASSERT_TRUE(in_task([&] { ret = debug_unregister(&g_debug); }));
    EXPECT_NE(0, ret);
    EXPECT_EQ(&g_debug, debug_dev_query(ISP_DEBUG));
    EXPECT_NE(std::string::npos, log_text().find("'hw_dev_exit(&debug->dev)' failed"));
}

// Derived by hand: tap 2_1 in the ISP top, the system MMU bit, W13_1's
// prefetch flag, the port armed for a ring of 32 x 4 KB at 0x34D80000
// (configuration 14 | 15 << 9 | 0x69B4 << 15, line 255 | 32 << 15), then the
// top processor's buffer, lines and enable (the read-backs for the debug log
// only happen with that level on; the system MMU word holds 0x8 from boot).
TEST_F(IspDebug, EnableArmsTheLogRingAndDisableClearsEveryEnable)
{
    dbg_poke(0x18, 0xE000FFFF);   // bits outside 28:16 survive
    uint32_t refs = cvdr_refs();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, isp_debug_enable(&g_debug)); }));
    const std::vector<std::string> expect = {
        "R ISP_ISPSS_CTRL+0x130 -> 0x00000000", "W ISP_ISPSS_CTRL+0x130 = 0x000f0000",
        "R ISP_SMMU+0x068 -> 0x00000008",       "W ISP_SMMU+0x068 = 0x00000009",
        "R ISP_CVDR_RT+0x108 -> 0x00001d1c",    "W ISP_CVDR_RT+0x108 = 0x80001d1c",
        "R ISP_CVDR_RT+0x0fc -> 0x00000000",    "W ISP_CVDR_RT+0x0fc = 0x34da1e0e",
        "R ISP_CVDR_RT+0x104 -> 0x00000000",    "W ISP_CVDR_RT+0x104 = 0x001000ff",
        "R ISP_CVDR_RT+0x100 -> 0x00000000",    "W ISP_CVDR_RT+0x100 = 0x34d80000",
        "R ISP_DEBUG+0x010 -> 0x00000000",      "W ISP_DEBUG+0x010 = 0x4d800000",
        "R ISP_DEBUG+0x018 -> 0xe000ffff",      "W ISP_DEBUG+0x018 = 0xe020ffff",
        "R ISP_DEBUG+0x000 -> 0x00000000",      "W ISP_DEBUG+0x000 = 0x00000001",
    };
    EXPECT_EQ(expect, trace());
    EXPECT_EQ(refs + 1, cvdr_refs());
    EXPECT_NE(nullptr, g_debug.cvdr_dev);

    dbg_poke(0x74, 0x1111);
    dbg_poke(0x44, 0x3F0001);
    dbg_poke(0x60, 0x101);
    clear_trace();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, isp_debug_disable(&g_debug)); }));
    const std::vector<std::string> off = {
        "R ISP_DEBUG+0x074 -> 0x00001111", "W ISP_DEBUG+0x074 = 0x00000000",
        "R ISP_DEBUG+0x044 -> 0x003f0001", "W ISP_DEBUG+0x044 = 0x00000000",
        "R ISP_DEBUG+0x060 -> 0x00000101", "W ISP_DEBUG+0x060 = 0x00000000",
        "R ISP_DEBUG+0x000 -> 0x00000001", "W ISP_DEBUG+0x000 = 0x00000000",
    };
    EXPECT_EQ(off, trace());
    EXPECT_EQ(refs, cvdr_refs());
    EXPECT_EQ(nullptr, g_debug.cvdr_dev);
}

// Every enable takes its own router reference and every disable drops the
// one it finds: two enables and one disable leave one reference held, a
// second disable finds none.
TEST_F(IspDebug, EachEnableTakesARouterReference)
{
    uint32_t refs = cvdr_refs();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, isp_debug_enable(&g_debug));
        EXPECT_EQ(0, isp_debug_enable(&g_debug));
    }));
    EXPECT_EQ(refs + 2, cvdr_refs());
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, isp_debug_disable(&g_debug));
        EXPECT_EQ(0, isp_debug_disable(&g_debug));
    }));
    EXPECT_EQ(refs + 1, cvdr_refs());
    EXPECT_EQ(nullptr, g_debug.cvdr_dev);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, cvdr_dev_put(&g_cvdrs[0])); }));   // the test gives it back
}

TEST_F(IspDebug, EnableWithoutDeviceOrRouterIsRefused)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, isp_debug_enable(nullptr));
        EXPECT_EQ(1, isp_debug_disable(nullptr));
        hw_dev *cvdr = hw_query_by_id(ISP_CVDR_RT);
        ASSERT_EQ(0, hw_unregister(cvdr));
        EXPECT_EQ(1, isp_debug_enable(&g_debug));
        EXPECT_EQ(nullptr, g_debug.cvdr_dev);
        ASSERT_EQ(0, hw_register(cvdr));
        // The lock was given back: the next enable goes through.
        EXPECT_EQ(0, isp_debug_enable(&g_debug));
        EXPECT_EQ(0, isp_debug_disable(&g_debug));
    }));
    EXPECT_EQ(0u, dbg_reg(0x00));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == module' failed"));
    EXPECT_NE(std::string::npos, log.find("NULL==module->cvdr_dev"));
}

TEST_F(IspDebug, BusInterruptAndChannelSetters)
{
    const debug_ops_t *ops = g_debug.ops;
    dbg_poke(0x68, 0x0000F0F0);
    ASSERT_TRUE(in_task([ops] {
        // Mode 0: bit (address bits 19:15) toggled in the single mask, then inverted.
        EXPECT_EQ(0, ops->set_debug_bus(&g_debug, 0, 0x000A8000));   // n = 21
    }));
    EXPECT_EQ(~(0x0000F0F0u ^ (1u << 21)), dbg_reg(0x68));
    EXPECT_EQ(0x1u, dbg_reg(0x60));
    ASSERT_TRUE(in_task([ops] { EXPECT_EQ(0, ops->set_debug_bus(&g_debug, 1, 0xFFF12345)); }));
    EXPECT_EQ(0x12345u, dbg_reg(0x6C));
    EXPECT_EQ(0x101u, dbg_reg(0x60));

    dbg_poke(0x4C, 0xFFFFFFFF);
    ASSERT_TRUE(in_task([ops] {
        static const uint32_t idx[] = {45, 3, 63};
        EXPECT_EQ(0, ops->set_debug_irq(&g_debug, idx, 3, 1));
    }));
    EXPECT_EQ(1u << 3, dbg_reg(0x4C));
    EXPECT_EQ((1u << 13) | (1u << 31), dbg_reg(0x50));
    EXPECT_EQ((45u << 16) | 1u, dbg_reg(0x44));
    ASSERT_TRUE(in_task([ops] {
        static const uint32_t bad[] = {2, 64};
        EXPECT_EQ(-1, ops->set_debug_irq(&g_debug, bad, 2, 0));   // the last index's result
    }));
    // An empty list clears the masks and enables, with no trigger to select.
    dbg_poke(0x44, 5u << 16);
    ASSERT_TRUE(in_task([ops] { EXPECT_EQ(0, ops->set_debug_irq(&g_debug, nullptr, 0, 1)); }));
    EXPECT_EQ(0u, dbg_reg(0x4C));
    EXPECT_EQ(0u, dbg_reg(0x50));
    EXPECT_EQ((5u << 16) | 1u, dbg_reg(0x44));

    ASSERT_TRUE(in_task([ops] {
        static const uint32_t src[] = {0x21, 7, 0x1F};
        EXPECT_EQ(0, ops->set_vp_channels(&g_debug, 3, src));
    }));
    EXPECT_EQ(0x001F0701u, dbg_reg(0x70));
    EXPECT_EQ(0x111u, dbg_reg(0x74));
    ASSERT_TRUE(in_task([ops] {
        static const uint32_t src[] = {1, 2, 3, 4, 5};
        EXPECT_EQ(0, ops->set_vp_channels(&g_debug, 5, src));
    }));
    EXPECT_EQ(0x04030201u, dbg_reg(0x70));
    EXPECT_EQ(0x111u, dbg_reg(0x74));   // five channels: not written
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("wrong irq_idx"));
    EXPECT_NE(std::string::npos, log.find("[set_vp_channel] not effical channel"));
    EXPECT_NE(std::string::npos, log.find("[set_vp_channel_enable] not effical channel_num"));
}

// The register writes of a step are logged at level D under the step's name.
TEST_F(IspDebug, RegisterWritesAreLoggedUnderTheirStep)
{
    ASSERT_TRUE(in_task([] {
        *p_log_level |= LOG_LEVEL_D;
        EXPECT_EQ(0, g_debug.ops->set_debug_bus(&g_debug, 1, 0x12345));
    }));
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[D/fw] <set_debug_bus_enable,")) << log;
    EXPECT_NE(std::string::npos, log.find("[set_debug_bus_enable] DBG_BUS_CFG 1 0x"));
    EXPECT_EQ(std::string::npos, log.find("<dbg_update,"));
}
