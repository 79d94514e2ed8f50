// A kernel configured without tasks: software interrupts only. The firmware's
// main is replaced at link time (--wrap) by the start-up of such a
// configuration (the kernel modules that need no task, no shell, no board
// application), which then starts through the kernel's own osStart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtos/arch/port.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_event.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/krx_msg.h"
#include "rtos/krx_tick.h"
#include "rtos/krx_trace.h"
#include "rtos/swi_make.h"
#include "support/firmware.h"

namespace {

constexpr uint32_t kIrq = 80;

std::vector<std::string> g_log;
uint32_t g_startRet = 0xffffffffu;   // set only if osStart comes back
uint32_t g_irqSwi, g_hiSwi;
bool g_failIdleCreate;
bool g_noEarlySwis;   // nothing created before the start: the idle SWI takes block 0

void note(const std::string &s)
{
    g_log.push_back(s);
}

// The configuration: the kernel modules that need no task. Interrupt and SWI
// entry and exit hooks get a slot each.
const SysModConfig kSys = {
    .uwSystemClock = 1920000u, .ucReserved = 0, .ucCoreNum = 1, .ucMaxCoreNum = 1, .ucMasterCore = 0,
    .pfnRebootHook = nullptr, .uwReserved = 0, .pfnSysTimeHook = get_sys_time, .ucCpuType = 12,
    .usImageNum = 1, .usImageId = 0,
};
const KrxMemModInfo kMem = {.uwPtNum = 10};
const TickModConfig kTick = {.uwTickPerSecond = 1000};
const SwiModConfig kSwi = {.uwSwiMaxNum = 4};
const HuntModConfig kHunt = {.uwPtNo = 0};
const KrxHookModInfo kHooks = {.aucMhookNum = {1, 1, 1, 1, 0, 0, 0, 0, 0}};

uint32_t start_without_tasks()
{
    uint32_t ret = osGetPT0Addr(osPortFscMemAddr(), OS_PT0_AREA_SIZE);
    uint32_t gicc = 0x2000;
    (void)osHwInit(&gicc);
    if (ret == 0) ret = osSysRegister(&kSys);
    if (ret == 0) ret = osFscMemRegister(&kMem);
    if (ret == 0) ret = osHwiRegister();
    if (ret == 0) ret = osTickRegister(&kTick);
    if (ret == 0) ret = osSwiRegister(&kSwi);
    if (ret == 0) ret = osHuntRegister(&kHunt);
    if (ret == 0) ret = osHookRegister(&kHooks);
    if (ret == 0) ret = osHwiInit();
    if (ret == 0) ret = osMemInit();
    if (ret == 0) ret = osHookInit();
    if (ret == 0) ret = osSysInit();
    if (ret == 0) ret = osSwiInit();
    if (ret == 0) ret = osHuntInit();
    if (ret == 0) ret = osTickInit();
    if (ret != 0) {
        return ret;
    }
    if (g_noEarlySwis) {
        return osStart();
    }
    // Activated before the start: queued, they run before the idle SWI, in
    // the order of their activation.
    uint32_t a = make_swi("A", 5, [](uint32_t) { note("A"); });
    uint32_t b = make_swi("B", 5, [](uint32_t) { note("B"); });
    g_hiSwi = make_swi("hi", 2, [](uint32_t) { note("hi"); });
    g_irqSwi = make_swi("irqswi", 3, [](uint32_t) {
        note("irqswi");
        KRX_SwiActivate(g_hiSwi);   // a higher priority runs at once, nested
        note("irqswi end");
    });
    (void)KRX_SwiActivate(b);
    (void)KRX_SwiActivate(a);
    (void)KRX_SwiActivate(b);   // already queued: runs once
    (void)KRX_HookAdd(OS_HOOK_SWI_ENTRY, (KrxHookFunc1)[](uint32_t id) { note("enter " + std::to_string(id)); });
    if (g_failIdleCreate) {
        // No block left for the idle SWI.
        make_swi("spare", 9, [](uint32_t) {});
    }
    return osStart();
}

}  // namespace

int swi_only_main(void) __asm__("__wrap_krx_fw_main");
int swi_only_main(void)
{
    g_startRet = start_without_tasks();
    return (int)g_startRet;
}

class SwiOnlyStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_failIdleCreate = false;
        g_noEarlySwis = false;
    }
};

TEST_F(SwiOnlyStart, RunsQueuedSwisThenTheIdleSwiAndSwisOfInterrupts)
{
    ASSERT_TRUE(fw_reset_board());
    sim_stop_reason why = sim_run_for(2000000ull);
    ASSERT_NE(SIM_STOP_HALTED, why) << sim_halt_report();
    EXPECT_EQ(0xffffffffu, g_startRet) << "osStart returned";
    // No task module: the idle SWI took the extra block and runs.
    EXPECT_EQ(nullptr, g_pstTskCBArray);
    EXPECT_EQ(5u, g_pstCdaInfoAddr->usSwiNum);
    uint32_t idle = 0;
    ASSERT_EQ(0u, KRX_HuntByName(0, "IdlSwiC_000", &idle));
    EXPECT_EQ(g_uwIdleSwiID, idle);
    EXPECT_EQ(4u, idle);
    EXPECT_EQ(15u, KRX_SwiPriorityGet(idle));
    EXPECT_EQ(OS_SWI_STATUS_CREATED | OS_SWI_STATUS_RUNNING, KRX_SwiStatusGet(idle));
    EXPECT_EQ(OS_FLG_BGD_ACTIVE | OS_FLG_SWI_ENABLE | OS_FLG_SWI_ACTIVE,
              g_vuwUniFlag & (OS_FLG_BGD_ACTIVE | OS_FLG_SWI_ENABLE | OS_FLG_SWI_ACTIVE | OS_FLG_SWI_REQ |
                              OS_FLG_HWI_ACTIVE));
    EXPECT_EQ(OS_ERRNO_SWI_DELETE_IDLE, KRX_SwiDelete(idle));
    EXPECT_EQ((std::vector<std::string>{"enter 1", "B", "enter 0", "A", "enter 4"}), g_log);

    // An interrupt's SWI runs at the interrupt's exit, nested above the idle
    // SWI, and one of higher priority that it activates runs inside it.
    g_log.clear();
    ASSERT_EQ(0u, KRX_HwiSetAttr(kIrq, 0, OS_HWI_MODE_EXCLUSIVE));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrq, [](uint32_t) {
        sim_irq_lower(kIrq);
        note("irq");
        KRX_SwiActivate(g_irqSwi);
        note("irq end");
    }, 0));
    KRX_HwiEnable(kIrq);
    sim_irq_raise(kIrq);
    why = sim_run_for(1000000ull);
    ASSERT_NE(SIM_STOP_HALTED, why) << sim_halt_report();
    EXPECT_EQ((std::vector<std::string>{"irq", "irq end", "enter 3", "irqswi", "enter 2", "hi", "irqswi end"}),
              g_log);
    EXPECT_EQ(g_uwIdleSwiID, g_pstSwiActive->uwSwiID) << "back in the idle SWI";
    EXPECT_TRUE(fw_unmodelled_accesses());
}

TEST_F(SwiOnlyStart, IdleSwiCreationFailureIsReturned)
{
    g_failIdleCreate = true;
    ASSERT_TRUE(fw_reset_board());
    EXPECT_EQ(SIM_STOP_HALTED, sim_run_for(2000000ull));
    EXPECT_EQ(OS_ERRNO_SWI_NO_FREE_CB, g_startRet);
    EXPECT_TRUE(g_log.empty());
}

namespace {

uint32_t g_lastSwi;

void last_swi_body(uint32_t)
{
    uint32_t msgId = 0;
    while (KRX_MsgQRecv(nullptr, &msgId, nullptr, 0, 0) == 0) {
        note("got " + std::to_string(msgId));
    }
}

}  // namespace

// With the idle SWI in block 0, the configured SWIs take blocks 1 to 4: the
// last block holds a created SWI like any other, a valid message destination
// and trace selection.
TEST_F(SwiOnlyStart, TheLastBlockIsAnSwiLikeTheOthers)
{
    g_noEarlySwis = true;
    ASSERT_TRUE(fw_reset_board());
    ASSERT_NE(SIM_STOP_HALTED, sim_run_for(2000000ull)) << sim_halt_report();
    EXPECT_EQ(0u, g_uwIdleSwiID & 0xffu);
    for (uint32_t i = 1; i <= 4; i++) {
        g_lastSwi = make_swi(("s" + std::to_string(i)).c_str(), 4, last_swi_body);
        EXPECT_EQ(i, g_lastSwi & 0xffu);
    }
    static TraceInitParam param;
    alignas(16) static uint8_t ring[16 + 16 * 16];
    param = {(uint32_t)(uintptr_t)ring, sizeof(ring)};
    ASSERT_EQ(0u, osTraceRegister(&param));
    ASSERT_EQ(0u, osTraceInit());
    EXPECT_EQ(0u, KRX_SysTraceEnable(OS_TRACE_SEL_SWI, g_lastSwi));
    EXPECT_EQ(0x10u, g_uwSwiTraceBitmap[0]);
    EXPECT_EQ(0u, KRX_SysTraceDisable(OS_TRACE_SEL_SWI, g_lastSwi));
    EXPECT_EQ(0u, KRX_SysTraceEnable(OS_TRACE_SEL_SWI, OS_TRACE_ID_ALL));
    EXPECT_EQ(0x1fu, g_uwSwiTraceBitmap[0]) << "all: every block";

    const MsgModConfig msgs = {2};
    ASSERT_EQ(0u, osMsgRegister(&msgs));
    ASSERT_EQ(0u, osMsgInit());
    EXPECT_EQ(0u, KRX_MsgQSend(nullptr, 77, g_lastSwi, 0));
    ASSERT_NE(SIM_STOP_HALTED, sim_run_for(1000000ull)) << sim_halt_report();
    EXPECT_EQ((std::vector<std::string>{"got 77"}), g_log);
    EXPECT_EQ(OS_ERRNO_MSG_DST_INVALID, KRX_MsgQSend(nullptr, 78, g_uwIdleSwiID, 0)) << "the idle SWI";
    EXPECT_EQ(OS_ERRNO_MSG_DST_INVALID, KRX_MsgQSend(nullptr, 78, g_lastSwi + 1u, 0)) << "past the blocks";
    EXPECT_EQ(OS_ERRNO_TRACE_ID_INVALID, KRX_SysTraceEnable(OS_TRACE_SEL_SWI, g_lastSwi + 1u));
}
