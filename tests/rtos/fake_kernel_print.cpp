/*
 * Stands in for the kernel services that the print and unwind code calls: error reports, the
 * interrupt lock, task queries and the address-mapping check. The doubles take their answers from
 * g_fake or record their calls in it, so a test sets fields before a call and inspects them after
 * it. All of this state is global and outlives a test, so FakeKernelReset has to run before each
 * one.
 */
#include "rtos/fake_kernel_print.h"

#include <cstring>

#include <gtest/gtest.h>

#include "rtos/arch/port_base.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mmu.h"
#include "rtos/krx_print.h"
#include "rtos/krx_task.h"
#include "rtos/krx_unwind.h"

FakeKernel g_fake;
std::vector<uint32_t> g_chl;

volatile uint32_t g_vuwUniFlag;
uint32_t g_enPlatFormFlag;
volatile uint32_t g_uwCurNestCount;
KrxPrintPrefixFunc g_pfnPrintPrefixHook;

uint32_t FakeChlHook(uint32_t ch)
{
    g_chl.push_back(ch);
    return 0;
}

void FakeKernelReset()
{
    g_fake = FakeKernel();
    g_chl.clear();
    g_vuwUniFlag = 0;
    g_enPlatFormFlag = 1;
    g_uwCurNestCount = 0;
    g_puwExcNestFlag = &g_uwCurNestCount;   // as the exception module's init leaves it
    g_pfnPrintPrefixHook = nullptr;
    g_pfnSendChr2ChlHook = nullptr;
    osUnwindExcRegsReg(nullptr, nullptr);
}

uint32_t KRX_ErrHandle(const char *file, uint32_t line, uint32_t code, uint32_t, void *)
{
    EXPECT_STREQ(file, OS_ERR_KERNEL_FILE);
    EXPECT_EQ(line, OS_ERR_KERNEL_LINE);
    g_fake.errors.push_back(code);
    return 0;
}

uint32_t KRX_IntLock(void)
{
    g_fake.lockCalls++;
    return g_fake.lockDepth++ == 0 ? 0x13u : 0x93u;
}

void KRX_IntRestore(uint32_t)
{
    g_fake.lockDepth--;
}

uint32_t KRX_TaskSelf(uint32_t *id)
{
    *id = g_fake.taskId;
    return g_fake.taskSelfErr;
}

uint32_t KRX_TaskNameGet(uint32_t id, char **name)
{
    EXPECT_EQ(id, g_fake.taskId);
    if (g_fake.taskNameErr != 0) {
        return g_fake.taskNameErr;
    }
    *name = const_cast<char *>(g_fake.taskName.c_str());
    return 0;
}

uint32_t osMmuAddrIsMapped(uint32_t addr, uint32_t size)
{
    uint64_t lo = addr;
    // The sum is 64-bit so that a range reaching the top of the address space does not wrap; size
    // 0 is checked as one byte.
    uint64_t hi = (uint64_t)addr + (size == 0 ? 1 : size);
    return (hi <= g_fake.unmappedStart || lo >= g_fake.unmappedEnd) ? 1u : 0u;
}
