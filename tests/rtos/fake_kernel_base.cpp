#include "rtos/fake_kernel_base.h"

#include <cstdlib>
#include <cstring>

#include "rtos/arch/port_base.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"

FakeKernel g_fake;

// The magic-word record belongs to the start-up code.
MagicWordInfo g_stMagicWordInfo;
// So does the platform flag; on this board the boot hook sets it to 1.
uint32_t g_enPlatFormFlag = 1;

uint32_t KRX_IntLock(void)
{
    if (g_fake.lockDepth == 0 && g_fake.atLock) {
        std::function<void()> handler = std::move(g_fake.atLock);
        g_fake.atLock = nullptr;
        handler();
    }
    g_fake.lockCalls++;
    return static_cast<uint32_t>(g_fake.lockDepth++ == 0 ? 0x13 : 0x93);
}

void KRX_IntRestore(uint32_t)
{
    if (--g_fake.lockDepth == 0 && g_fake.atUnmask) {
        std::function<void()> handler = std::move(g_fake.atUnmask);
        g_fake.atUnmask = nullptr;
        handler();
    }
}

void osPortSvcFatal(uint32_t code)
{
    g_fake.pendingAtSvc = g_uwExcPendingFatalErr;
    g_fake.svcCodes.push_back(code);
}

uint32_t KRX_CurThreadType(void)
{
    return g_fake.threadType;
}

uint64_t KRX_TickCountGet(void)
{
    return g_fake.tick;
}

uint32_t *osTaskLastErrAddr(void)
{
    return g_fake.taskErrWord;
}

uint32_t *osSwiLastErrAddr(void)
{
    return g_fake.swiErrWord;
}

uint32_t hw_reg_read32(uint32_t addr)
{
    auto it = g_fake.regs.find(addr);
    return it == g_fake.regs.end() ? 0 : it->second;
}

void hw_reg_write32(uint32_t addr, uint32_t value)
{
    g_fake.regWrites.emplace_back(addr, value);
    // By-way maintenance registers of the level-2 controller read back 0 once
    // the operation has finished, which in the fake is at once.
    uint32_t off = addr & 0xfffu;
    bool wayOp = off == 0x77cu || off == 0x7bcu || off == 0x7fcu;
    g_fake.regs[addr] = wayOp ? 0u : value;
}

void Pt0Fixture::SetUp()
{
    area = static_cast<uint8_t *>(std::aligned_alloc(0x4000, kAreaSize));
    ASSERT_NE(area, nullptr);
    std::memset(area, 0x5a, kAreaSize);
    KrxMemModInfo info = {10};
    ASSERT_EQ(osFscMemRegister(&info), 0u);
    ASSERT_EQ(osGetPT0Addr(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(area)), kAreaSize), 0u);
    ASSERT_EQ(osMemInit(), 0u);
}

void Pt0Fixture::TearDown()
{
    EXPECT_EQ(g_fake.lockDepth, 0) << "interrupt lock left held";
    std::free(area);
}
