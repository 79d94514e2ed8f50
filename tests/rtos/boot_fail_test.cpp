// Start-up with a module whose register step fails: main returns that code
// and no later module is registered. The symbol module's register step is
// replaced at link time (--wrap).
#include <gtest/gtest.h>

#include "platform/share_para.h"
#include "rtos/krx_task.h"
#include "rtos/maint/krx_shell.h"
#include "rtos/maint/krx_symbol.h"
#include "support/firmware.h"

#define SYMBOL_REGISTER_LINK_NAME "_Z16osSymbolRegisterPK15SymbolModConfig"
uint32_t failing_symbol_register(const SymbolModConfig *) __asm__("__wrap_" SYMBOL_REGISTER_LINK_NAME);
uint32_t failing_symbol_register(const SymbolModConfig *)
{
    return OS_ERRNO_SYMBOL_REG_CONFLICT;
}

TEST(BootFailure, FailingRegisterStepStopsStartUp)
{
    ASSERT_TRUE(fw_reset_board());
    EXPECT_EQ(SIM_STOP_HALTED, sim_run_for(10000000ull));
    EXPECT_EQ("main returned 0x0200290a", sim_halt_report());
    // The board's boot hook ran, its driver hook (inside the init steps) did not.
    EXPECT_EQ(0x3u, rproc_get_share_para()->boot_stat);
    // The shell server's register step comes after the symbol table's.
    EXPECT_EQ(0u, g_uwSvrStackSize);
    EXPECT_EQ(nullptr, g_pstTskCBArray);
    EXPECT_TRUE(fw_unmodelled_accesses());
}
