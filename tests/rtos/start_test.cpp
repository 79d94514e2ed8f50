// Start-up, configuration and the system module on a booted kernel.
#include <cstring>

#include "platform/share_para.h"
#include "rtos/arch/cpu_regs.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_event.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "rtos/maint/krx_shell.h"
#include "rtos/maint/krx_symbol.h"
#include "support/firmware.h"

using StartUp = BootedFirmware;

// Checks the state that a finished boot leaves behind: flags, clock, tick, shell tasks, the kernel
// record and the interrupt tables. ASSERT guards the task lookups and the record pointer, because
// the checks after them use those results.
TEST_F(StartUp, BootReachesIdleWithTheTickRunning)
{
    volatile share_para_t *sp = rproc_get_share_para();
    EXPECT_EQ(0xfu, sp->boot_stat & 0xfu);
    EXPECT_EQ(0x27u, sp->log_level & 0xffu);
    EXPECT_EQ(1u, g_enPlatFormFlag);
    // The mask holds four flags but only two are expected, so this also proves that no hardware or
    // software interrupt is marked active while idle.
    EXPECT_EQ(OS_FLG_BGD_ACTIVE | OS_FLG_SWI_ENABLE,
              g_vuwUniFlag & (OS_FLG_BGD_ACTIVE | OS_FLG_SWI_ENABLE | OS_FLG_HWI_ACTIVE | OS_FLG_SWI_ACTIVE));
    EXPECT_EQ(1920000u, KRX_GetSysClk());
    EXPECT_TRUE(sim_gic_state(54).enabled);
    uint64_t t = KRX_TickCountGet();
    run_ms(5);
    // One tick of slack: the 5 ms may begin and end between two ticks.
    EXPECT_GE(KRX_TickCountGet(), t + 4);
    // The shell tasks exist and wait.
    uint32_t svr, agt;
    ASSERT_EQ(0u, KRX_HuntByName(0, "shsvr", &svr));
    ASSERT_EQ(0u, KRX_HuntByName(0, "ShellAgent", &agt));
    uint16_t prio;
    KRX_TaskPriorityGet(svr, &prio);
    EXPECT_EQ(0u, prio);
    KRX_TaskPriorityGet(agt, &prio);
    EXPECT_EQ(1u, prio);
    EXPECT_TRUE(KRX_TaskStatusGet(svr) & OS_TSK_MSG_PEND);
    // The kernel record points at the kernel's tables.
    ASSERT_NE(nullptr, g_pstCdaInfoAddr);
    // The record keeps addresses as 32-bit words, so each pointer is narrowed before it is
    // compared.
    EXPECT_EQ((uint32_t)(uintptr_t)g_pstTskCBArray, g_pstCdaInfoAddr->uwTskCB);
    EXPECT_EQ(21u, g_pstCdaInfoAddr->usTskNum);
    EXPECT_EQ((uint32_t)(uintptr_t)g_pstAllSem, g_pstCdaInfoAddr->uwSemCB);
    EXPECT_EQ(1024u, g_pstCdaInfoAddr->usSemNum);
    EXPECT_EQ(16u, g_pstCdaInfoAddr->usSwiNum);
    EXPECT_EQ(1000u, g_pstCdaInfoAddr->uwTickPerSecond);
    EXPECT_EQ(512u, g_pstCdaInfoAddr->uwHwiNum);
    EXPECT_EQ((uint32_t)(uintptr_t)&g_vuwUniFlag, g_pstCdaInfoAddr->uwUniFlagAddr);
    EXPECT_EQ(12u, g_pstCdaInfoAddr->ucCpuType);
    // The interrupt tables take the last 6 KB of the partition-0 area.
    EXPECT_EQ(g_stPT0Info.uwStart + g_stPT0Info.uwSize - 0x1800u, (uint32_t)(uintptr_t)g_pstHwiForm);
    EXPECT_EQ(0xe4f6u, g_stMagicWordInfo.usMagic1);
}

// The reset code's processor set-up, with the MMU off at reset (the board's
// start-up then enables it) and already on (the board leaves it alone).
class StartUpReset : public BootedFirmware, public ::testing::WithParamInterface<bool> {
protected:
    void configure(sim_board_config &cfg) override { cfg.mmu_enabled_at_reset = GetParam(); }
};

TEST_P(StartUpReset, CoherencyAndFloatingPointAreOnBeforeTheFirstTask)
{
    // Each register is masked first, so unrelated bits cannot fail the test, while every bit of a
    // wider field must be set.
    EXPECT_EQ(OS_ACTLR_SMP, osPortActlrGet() & OS_ACTLR_SMP);
    EXPECT_EQ(OS_NSACR_CP10_11, osPortNsacrGet() & OS_NSACR_CP10_11);
    EXPECT_EQ(OS_CPACR_CP10_11, osPortCpacrGet() & OS_CPACR_CP10_11);
    EXPECT_EQ(OS_FPEXC_EN, osPortFpexcGet() & OS_FPEXC_EN);
    // Expected for both parameters: with false the board's start-up must have turned the MMU on,
    // with true it must have left it on.
    EXPECT_EQ(OS_SCTLR_M, osPortSctlrGet() & OS_SCTLR_M);
}

INSTANTIATE_TEST_SUITE_P(MmuAtReset, StartUpReset, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });

TEST_F(StartUp, ThreadTypes)
{
    // Static, so the lambda can write it without a capture and the value outlives the task.
    static uint32_t inTask;
    spawn("t", 10, [] { inTask = KRX_CurThreadType(); });
    run_ms(1);
    EXPECT_EQ(2u, inTask);
}

TEST_F(StartUp, SystemModuleHelpers)
{
    // High word first, then low: 1920000 cycles at 1920000 per second make 1000 ms.
    uint32_t cycles[2] = {0, 1920000};
    // Starting at 9 shows that the call really writes both words, the zero high word included.
    uint32_t hi = 9, lo = 9;
    ASSERT_EQ(0u, KRX_CpuTick2MS(cycles, &hi, &lo));
    EXPECT_EQ(0u, hi);
    EXPECT_EQ(1000u, lo);
    uint32_t big[2] = {1, 0};   // 2^32 cycles
    ASSERT_EQ(0u, KRX_CpuTick2US(big, &hi, &lo));
    EXPECT_EQ(0u, hi);
    // The exact quotient is 2236962133.33; the fraction is dropped.
    EXPECT_EQ(2236962133u, lo);   // 4294967296 / 1.92
    EXPECT_EQ(OS_ERRNO_SYS_PTR_NULL, KRX_CpuTick2MS(nullptr, &hi, &lo));

    uint32_t l = 0xffffffffu, h = 1;
    // These helpers take the low word first, unlike the cycle arrays above. 0xffffffff + 2 leaves
    // 1 and carries into the high word; the subtraction borrows it back.
    osAdd64(&l, &h, 2, 0);
    EXPECT_EQ(1u, l);
    EXPECT_EQ(2u, h);
    osSub64(&l, &h, 2, 0);
    EXPECT_EQ(0xffffffffu, l);
    EXPECT_EQ(1u, h);

    // Must come before the first KRX_SetAppVersion, which replaces this default.
    EXPECT_STREQ("Unknown", KRX_GetAppVersion());
    std::string longText(100, 'v');
    ASSERT_EQ(0u, KRX_SetAppVersion(longText.c_str()));
    // A text that is too long is cut to 63 characters and still answers 0.
    EXPECT_EQ(std::string(63, 'v'), KRX_GetAppVersion());
    EXPECT_EQ(OS_ERRNO_SYS_PTR_NULL, KRX_SetAppVersion(nullptr));

    // Copied into strings, so the comparison is of two texts even if both calls return the same
    // buffer.
    std::string v1 = KRX_GetOsVersion();
    std::string v2 = KRX_GetOsVersion();
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(0u, v1.find("Talmor "));
    // Finding the first match at size - 6 proves that the number ends the text and does not occur
    // earlier.
    EXPECT_EQ(v1.size() - 6, v1.find("162517"));
    EXPECT_NE(std::string::npos, v1.find(" SVNID "));

    EXPECT_EQ(OS_ERRNO_PLATFORM_INVALID, KRX_PlatFormReg(2));
    // The refused kind must leave the earlier one in place.
    EXPECT_EQ(1u, g_enPlatFormFlag);
}

TEST_F(StartUp, SymbolRegistrationMustNotChange)
{
    SymbolModConfig same = {{1, 0, 0, 0}};
    SymbolModConfig other = {{1, 0, 5, 0}};
    EXPECT_EQ(0u, osSymbolRegister(&same));
    // Only the third field differs, 5 against 0, and that is enough for a conflict, while
    // repeating equal values is accepted.
    EXPECT_EQ(OS_ERRNO_SYMBOL_REG_CONFLICT, osSymbolRegister(&other));
}

TEST_F(StartUp, RebootStopsTheCore)
{
    spawn("reboot", 10, [] { KRX_Reboot(); });
    // The halt ends the run early, so the stop reason tells a reboot from a millisecond that
    // simply passed.
    EXPECT_EQ(SIM_STOP_HALTED, run_ms(1));
    EXPECT_NE(std::string::npos, sim_halt_report().find("reboot"));
}

TEST_F(StartUp, FatalKernelErrorStopsTheRun)
{
    spawn("locked", 10, [] {
        uint32_t self;
        KRX_TaskSelf(&self);
        // The lock must be taken before the suspend, since the combination is what is fatal.
        KRX_TaskLock();
        KRX_TaskSuspend(self);   // suspending oneself under the task lock is fatal
        note("not reached");
    });
    EXPECT_EQ(SIM_STOP_HALTED, run_ms(1));
    EXPECT_NE(std::string::npos, sim_halt_report().find("0x03000815")) << sim_halt_report();
    EXPECT_NE(std::string::npos, sim_halt_report().find("'locked'")) << sim_halt_report();
    // An empty log proves that the suspend call never returned to the task.
    EXPECT_TRUE(log.empty());
}
