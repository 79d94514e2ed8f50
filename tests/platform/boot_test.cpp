// Board hooks, init levels, IOMMU tables and SMMU programming at boot.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "msg/mailbox.h"
#include "msg/rpmsg.h"
#include "platform/hw_dev.h"
#include "platform/init_levels.h"
#include "platform/ispmmu.h"
#include "platform/plat_support.h"
#include "platform/platform_fixture.h"
#include "platform/rdr.h"
#include "platform/task_log.h"
#include "platform/uart.h"
#include "platform/watchdog.h"
#include "rtos/arch/port_base.h"
#include "rtos/maint/krx_symbol.h"

namespace {

// Board addresses this test reads: the ISP IOMMU's table area and the console
// UART (PL011 registers).
constexpr uint32_t kIspmmuTables = 0x34A78000u;
constexpr uint32_t kUartBase = 0xFFF32000u;
constexpr uint32_t kUartFr = 0x18u, kUartCr = 0x30u, kUartImsc = 0x38u;
constexpr uint32_t kUartFrRxfe = 0x10u;

uint32_t table(uint32_t addr)
{
    uint32_t v = 0;
    memcpy(&v, sim_mem_ptr(addr, 4), 4);
    return v;
}

uint32_t l1_entry(uint32_t va)
{
    return table(kIspmmuTables + (va >> 20) * 4u);
}

uint32_t l2_entry(uint32_t va)
{
    uint32_t l1 = l1_entry(va);
    if (l1 == 0)
        return 0;
    return table((l1 & ~0x3ffu) + ((va >> 12) & 0xffu) * 4u);
}

}  // namespace

using Boot = PlatformBoot;

TEST_F(Boot, ReachesAllStagesWithBannerAndServices)
{
    EXPECT_EQ(0xFu, shared_word(0x64) & 0xFu);
    EXPECT_EQ(1u, g_uart_flag);
    EXPECT_EQ(1u, g_wdt_flag);
    ASSERT_TRUE(flush_log());
    std::string out = uart();
    EXPECT_EQ(0u, out.find("pABCDEFGHIJK"));   // UART set-up, then the MMU enable steps
    EXPECT_NE(std::string::npos, out.find("][I/main] <KRX_HardDrvInit,"));
    EXPECT_NE(std::string::npos, out.find("\r\nPelvar isp version=[0.01] build_time="));
    EXPECT_NE(std::string::npos, out.find("RDR Buffer Range: 0xC2070000--0xC20AFFFF, size: 0x00040000"));
    EXPECT_NE(std::string::npos, out.find("g_isp_clk = 480, g_rd_latency_rt = 1260, g_rd_latency_srt = 1260"));
    // Core level: log threads; service level: the watchdog ping thread.
    EXPECT_NE(nullptr, task_log_print_thread());
    EXPECT_NE(nullptr, task_log_flush_thread());
    EXPECT_NE(nullptr, g_wdt_ping_task_handle);
    EXPECT_NE(std::string::npos, out.find("Thread <isp_main_init> EXIT"));
    EXPECT_EQ(0u, osPortSctlrGet() & OS_SCTLR_C);   // the boot MMU enable leaves the caches off
    EXPECT_EQ(1u, is_mmu_enable());
    uint32_t v = 0;
    EXPECT_TRUE(sim_smmu_reg(0x304, &v));
    EXPECT_EQ(0x34DFE000u, v);
    EXPECT_TRUE(sim_smmu_reg(0x308, &v));
    EXPECT_EQ(0x34DFE800u, v);
}

TEST_F(Boot, FixedMapInTheIommuTables)
{
    EXPECT_EQ(1u, g_isp_mmu_dev.configured);
    // The first mapping (code at 0xC0000000) took slot 0; code uses three tables.
    EXPECT_EQ(0x34A80000u | 0x9u, l1_entry(0xC0000000u));
    EXPECT_EQ(0x34A80400u | 0x9u, l1_entry(0xC0100000u));
    EXPECT_EQ(0x34A80800u | 0x9u, l1_entry(0xC0200000u));
    EXPECT_EQ(0x00000366u, l2_entry(0xC0000000u));
    EXPECT_EQ(0x002FF366u, l2_entry(0xC02FF000u));
    EXPECT_EQ(0x00300167u, l2_entry(0xC0300000u));
    // GPIO: 22 consecutive device pages in one table.
    for (uint32_t i = 0; i < 22; i++)
        EXPECT_EQ((0xE8A0B000u + i * 0x1000u) | 0x023u, l2_entry(0xE8A0B000u + i * 0x1000u)) << i;
    EXPECT_EQ(0u, l2_entry(0xE8A0B000u + 22 * 0x1000u));
    // The interrupt controller's entry is the only secure one.
    EXPECT_EQ(0x1u, l1_entry(0xE82B0000u) & 0xfu);
    EXPECT_EQ(0xE82B7000u | 0x023u, l2_entry(0xE82B7000u));
    EXPECT_EQ(0x9u, l1_entry(0xFFF32000u) & 0xfu);
    EXPECT_EQ(0xCE400000u | 0x167u, l2_entry(0xCE400000u));
    EXPECT_EQ(0xCE6F0000u | 0x167u, l2_entry(0xCE6F0000u));
    EXPECT_EQ(0x3FFFF167u, l2_entry(0x3FFFF000u));
}

TEST_F(Boot, MappingRangesPageByPage)
{
    // Start-up's probe has filled the tables; these cases map into empty ones.
    memset(sim_mem_ptr(kIspmmuTables, 0x400000u), 0, 0x400000u);
    // One byte maps a whole page, nothing more.
    ASSERT_EQ(0, ispmmu_map_range(0x00100000u, 0x00900000u, 1, ISPMMU_KIND_RW));
    EXPECT_EQ(0x00900167u, l2_entry(0x00100000u));
    EXPECT_EQ(0u, l2_entry(0x00101000u));
    EXPECT_EQ(0x1u, l1_entry(0x00100000u) & 0xfu);
    // Crossing a megabyte boundary takes the next table.
    ASSERT_EQ(0, kemo_ispmmu_map_dev(0x002FF000u, 0x002FF000u, 0x2000u));
    EXPECT_NE(l1_entry(0x002FF000u) & ~0x3ffu, l1_entry(0x00300000u) & ~0x3ffu);
    EXPECT_EQ(0x00300023u, l2_entry(0x00300000u));
    EXPECT_EQ(0, ispmmu_map_range(0x00400000u, 0, 0, ISPMMU_KIND_RW));
    EXPECT_EQ(0u, l1_entry(0x00400000u));
    // Without configured tables (and no probe) nothing is mapped.
    g_isp_mmu_dev.configured = 0;
    g_isp_mmu_dev.enabled = 0;
    EXPECT_EQ(-1, ispmmu_map_range(0x00500000u, 0, 0x1000u, ISPMMU_KIND_RW));
}

TEST_F(Boot, SmmuProbeProgramsTheStreamMatchRegisters)
{
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, kemo_ispmmu_probe()); }));
    EXPECT_EQ(1u, ispmmu_enabled());
    uint32_t v = 0;
    ASSERT_TRUE(sim_smmu_reg(0x000, &v));
    EXPECT_EQ(0x0FF10038u, v);
    ASSERT_TRUE(sim_smmu_reg(0x20C, &v));
    EXPECT_EQ(0x34A78000u, v);
    for (uint32_t i = 0; i < 45; i++) {
        ASSERT_TRUE(sim_smmu_reg(0x30 + 4 * i, &v)) << i;
        EXPECT_EQ((i == 26 || i == 42) ? 9u : 8u, v) << i;
    }
    EXPECT_FALSE(sim_smmu_reg(0x30 + 4 * 45, &v));
    EXPECT_EQ(0x1234u, ispmmu_da_to_va(0x1234u));
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("SMMU_SMR.42 = 0x9"));
    EXPECT_NE(std::string::npos, uart().find("[kemo_ispmmu_probe] initialized.0x1"));
}

class BootMmuOn : public PlatformBoot {
    void configure(sim_board_config &cfg) override { cfg.mmu_enabled_at_reset = true; }
};

TEST_F(BootMmuOn, NeitherTablesNorMmuEnableRun)
{
    EXPECT_EQ(0xFu, shared_word(0x64) & 0xFu);
    EXPECT_EQ(0u, g_isp_mmu_dev.configured);
    EXPECT_EQ(0u, l1_entry(0xC0000000u));
    EXPECT_EQ(0u, uart().find("p["));   // no progress letters after the UART set-up
}

class BootUartElsewhere : public PlatformBoot {
    void configure(sim_board_config &cfg) override
    {
        cfg.sysctrl_uart_owner = 15;
        cfg.watchdog_allowed = false;
    }
};

TEST_F(BootUartElsewhere, NothingReachesTheUartAndNoPingThreadStarts)
{
    EXPECT_EQ(0u, g_uart_flag);
    EXPECT_EQ(0u, g_wdt_flag);
    EXPECT_EQ(nullptr, g_wdt_ping_task_handle);
    fw_printf("exception text\n");
    run_ms(20);
    EXPECT_EQ("", uart());
    // The log text is still kept in the black box for the application processor.
    std::string ring(reinterpret_cast<const char *>(rdr_area() + 0x800 + 56), trace_log_write);
    EXPECT_NE(std::string::npos, ring.find("Pelvar isp version"));
    EXPECT_NE(std::string::npos, ring.find("exception text"));
}

class BootQuiet : public PlatformBoot {
    // I clear, and under the application processor's control so that the
    // start-up level 0x27 does not replace it.
    void configure(sim_board_config &cfg) override { cfg.log_level = 0x80000023u; }
};

TEST_F(BootQuiet, LevelIClearPrintsNoBanner)
{
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(std::string::npos, uart().find("Pelvar isp version"));
    EXPECT_EQ(std::string::npos, uart().find("[I/"));
    EXPECT_EQ(0x80000023u, shared_word(0x68));
}

class BootLowClockPerf : public PlatformBoot {
    void configure(sim_board_config &cfg) override
    {
        cfg.platform_id = 1;
        cfg.perf_switch = 1;
    }
};

TEST_F(BootLowClockPerf, LowClockSettingsAndBootTimePrints)
{
    EXPECT_EQ(32u, g_isp_clk);
    EXPECT_EQ(350u, g_rd_latency_rt);
    EXPECT_EQ(1260u, g_rd_latency_srt);
    ASSERT_TRUE(flush_log());
    std::string out = uart();
    EXPECT_NE(std::string::npos, out.find("boot cpi = 0"));
    EXPECT_NE(std::string::npos, out.find("**************** ISP MEM LIST ******************"));
    EXPECT_NE(std::string::npos, out.find("  FD                                 0x280000"));
    EXPECT_NE(std::string::npos, out.find("ddr single write 1K time = 0:"));
    EXPECT_NE(std::string::npos, out.find("ddr block read 32K time = 0:"));
    EXPECT_NE(0u, osPortSctlrGet() & OS_SCTLR_C);   // the latency test turned the cache back on
}

// ---- level runner on tables of its own ----------------------------------------------------

namespace {

std::vector<std::string> order;
int fail_at = -1;

template <int N> int init_n()
{
    order.push_back("init" + std::to_string(N));
    return N == fail_at ? -N : 0;
}
template <int N> void exit_n()
{
    order.push_back("exit" + std::to_string(N));
}

}  // namespace

TEST(InitLevelRunner, FailureRunsTheEarlierExitsForwardOnly)
{
    const isp_initcall_t t[] = {{init_n<1>, exit_n<1>}, {init_n<2>, exit_n<2>}, {init_n<3>, exit_n<3>},
                                {nullptr, nullptr},      {init_n<9>, exit_n<9>}};
    const isp_initcall_level_t level = {"test", t, t + 5};
    order.clear();
    fail_at = -1;
    EXPECT_EQ(0, do_isp_initcall(&level));   // stops at the {NULL, NULL} pair
    EXPECT_EQ((std::vector<std::string>{"init1", "init2", "init3"}), order);

    order.clear();
    fail_at = 3;
    EXPECT_EQ(-3, do_isp_initcall(&level));
    EXPECT_EQ((std::vector<std::string>{"init1", "init2", "init3", "exit1", "exit2"}), order);

    order.clear();
    fail_at = 1;
    EXPECT_EQ(-1, do_isp_initcall(&level));   // the first init failing calls no exit
    EXPECT_EQ((std::vector<std::string>{"init1"}), order);

    order.clear();
    do_isp_exitcall(&level, -1);
    EXPECT_EQ((std::vector<std::string>{"exit1", "exit2", "exit3"}), order);
    order.clear();
    do_isp_exitcall(&level, 0);
    EXPECT_TRUE(order.empty());

    const isp_initcall_t empty[] = {{nullptr, nullptr}, {init_n<1>, exit_n<1>}};
    const isp_initcall_level_t empty_level = {"empty", empty, empty + 2};
    order.clear();
    EXPECT_EQ(0, do_isp_initcall(&empty_level));
    do_isp_exitcall(&empty_level, -1);
    EXPECT_TRUE(order.empty());

    // A module without an exit does not stop the unwinding of the others.
    const isp_initcall_t gap[] = {{init_n<1>, exit_n<1>}, {init_n<2>, nullptr}, {init_n<3>, exit_n<3>},
                                  {init_n<4>, exit_n<4>}};
    const isp_initcall_level_t gap_level = {"gap", gap, gap + 4};
    order.clear();
    fail_at = 4;
    EXPECT_EQ(-4, do_isp_initcall(&gap_level));
    EXPECT_EQ((std::vector<std::string>{"init1", "init2", "init3", "init4", "exit1", "exit3"}), order);
}

// ---- order of the firmware's own pairs ------------------------------------------------------

namespace {

// The pairs of a level by init name; "?" for a module this test does not know.
std::vector<std::string> level_inits(const isp_initcall_level_t *level)
{
    const std::pair<int (*)(void), const char *> known[] = {
        {hw_core_init, "hw_core_init"},
        {module_init_task_log, "module_init_task_log"},
        {module_init_mailbox, "module_init_mailbox"},
        {module_init_rpmsg, "module_init_rpmsg"},
        {module_init_task_wdt_ping, "module_init_task_wdt_ping"},
    };
    std::vector<std::string> names;
    for (const isp_initcall_t *p = level->start; p != nullptr && p < level->stop; p++) {
        std::string name = "?";
        for (const auto &k : known) {
            if (p->init == k.first)
                name = k.second;
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace

// The objects link platform before msg, so the watchdog ping pair comes
// first in link order; the order keys put it behind the rpmsg transport.
TEST_F(Boot, InitLevelsFollowTheirOrderKeysNotTheLinkOrder)
{
    ASSERT_EQ(4u, ISP_INIT_LEVEL_NUM);
    EXPECT_STREQ("core", g_isp_init_levels[0]->name);
    EXPECT_STREQ("service", g_isp_init_levels[3]->name);

    // Core: the device core, then the log threads, then the rest (metadata log sink).
    std::vector<std::string> core = level_inits(g_isp_init_levels[0]);
    ASSERT_GE(core.size(), 3u);
    EXPECT_EQ("hw_core_init", core[0]);
    EXPECT_EQ("module_init_task_log", core[1]);
    EXPECT_EQ(hw_core_exit, g_isp_init_levels[0]->start[0].exit);
    EXPECT_EQ(module_exit_task_log, g_isp_init_levels[0]->start[1].exit);
    for (size_t i = 2; i < core.size(); i++)
        EXPECT_EQ("?", core[i]) << i;

    // Service: rpmsg before the watchdog ping, which comes last.
    std::vector<std::string> service = level_inits(g_isp_init_levels[3]);
    long rpmsg = std::find(service.begin(), service.end(), "module_init_rpmsg") - service.begin();
    long wdt = std::find(service.begin(), service.end(), "module_init_task_wdt_ping") - service.begin();
    long n = (long)service.size();
    ASSERT_LT(rpmsg, n);
    ASSERT_LT(wdt, n);
    EXPECT_LT(rpmsg, wdt);
    EXPECT_EQ(n - 1, wdt);
    EXPECT_EQ(module_exit_task_wdt_ping, g_isp_init_levels[3]->stop[-1].exit);

    // Device: the mailbox is there; no firmware pair sits in two levels.
    std::vector<std::string> device = level_inits(g_isp_init_levels[2]);
    EXPECT_EQ(1, std::count(device.begin(), device.end(), "module_init_mailbox"));
    EXPECT_EQ(0, std::count(device.begin(), device.end(), "module_init_rpmsg"));
    EXPECT_EQ(0, std::count(core.begin(), core.end(), "module_init_task_wdt_ping"));
}

// The device level by the image's own symbol names: sensors, then actuators,
// laser, depth and the OIS on the lens driver, then the ISP blocks by name
// (the debug block between cvdr and degamma, the interrupt merger between ie
// and jpgenc), the mailbox, and the OIS controller last.
TEST_F(Boot, DeviceLevelRunsItsPairsInTableOrder)
{
    static const char *const kDevice[] = {
        "hi843_kov_module_init", "hi843_module_init", "imx179_4l_module_init", "imx179_module_init",
        "imx214dual_module_init", "imx219_kov_module_init", "imx219_module_init", "imx278_module_init",
        "imx286dual_module_init", "imx286dual_pim_module_init", "imx298_module_init", "ov7251_module_init",
        "ov8856_module_init", "ov8858_module_init", "ov8865_2l_module_init", "ov8865_module_init",
        "ak7371_module_init", "dw9714_module_init", "dw9800_module_init", "lc898122_module_init",
        "lc898124_vcm_module_init", "lc898214_module_init", "lc898217_module_init", "TVA652BSH_module_init",
        "vl53l0_module_init", "ald2_module_init", "lc898122ois_module_init",
        "awbgain_dev_module_init", "back_end_dev_module_init", "bas_dev_module_init", "be_top_dev_module_init",
        "blc_dev_module_init", "cc_dev_module_init", "ce_dev_module_init", "csi2if_module_init",
        "cvdr_dev_module_init", "debug_module_init", "degamma_dev_module_init", "dpcc_dev_module_init",
        "drc_dev_module_init", "fbcraw_dev_module_init", "fbcyuv_dev_module_init", "fbdraw_dev_module_init",
        "fbdyuv_dev_module_init", "fd_dev_module_init", "fe_top_dev_module_init", "flash_dev_module_init",
        "fm_module_init", "front_end_dev_module_init", "gamma_dev_module_init", "gcd_dev_module_init",
        "ie_dev_module_init", "module_init_irq_merger", "jpgenc_dev_module_init", "lsc_dev_module_init",
        "prescaler_dev_module_init", "rawnf_dev_module_init", "scaler_dev_module_init",
        "sharpen_dev_module_init", "sr_dev_module_init", "stat3a_dev_module_init", "stat_dis_dev_module_init",
        "tnr_dev_module_init", "yuvnf_dev_module_init", "module_init_mailbox", "lc898123_module_init"};
    static_assert(sizeof(kDevice) / sizeof(kDevice[0]) == 66, "device-level pairs");

    const isp_initcall_level_t *device = g_isp_init_levels[2];
    std::vector<std::string> got;
    for (const isp_initcall_t *p = device->start; p != nullptr && p < device->stop && p->init != nullptr; p++) {
        const char *name = nullptr;
        got.push_back(KRX_SymFindNameByAddr((uint32_t)(uintptr_t)p->init, &name) == 0 && name != nullptr
                          ? std::string(name)
                          : std::string("?"));
    }
    EXPECT_EQ(std::vector<std::string>(std::begin(kDevice), std::end(kDevice)), got);
}

TEST_F(Boot, UartReceiveGoesToTheShellAndAStuckTransmitterOnlyDelays)
{
    sim_uart_input("ab");
    run_ms(10);
    EXPECT_NE(0u, sim_bus_read32(kUartBase + kUartFr) & kUartFrRxfe);   // the handler took both
    EXPECT_EQ(0x50u, sim_bus_read32(kUartBase + kUartImsc));
    // Transmitter off: the FIFO fills and each further character gives up
    // after its poll budget instead of waiting for ever.
    sim_bus_write32(kUartBase + kUartCr, 0x201u);
    for (int i = 0; i < 40; i++)
        uart_putchar('x');
    EXPECT_EQ(0u, g_uw_uart_delay);
    // A full FIFO costs one character at most its budget of flag polls.
    uint64_t polls = sim_uart_flag_reads();
    uart_putchar('y');
    EXPECT_EQ(10000u, sim_uart_flag_reads() - polls);
    sim_bus_write32(kUartBase + kUartCr, 0x301u);
}
