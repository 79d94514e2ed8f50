// Hardware interrupts, the interrupt exit and the tick on a booted kernel.
#include "platform/rdr.h"
#include "rtos/arch/port.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

using Interrupts = BootedFirmware;

namespace {

const uint32_t kIrqA = 100;   // lines nothing else on the board uses
const uint32_t kIrqB = 101;

// Each N makes a separate function with its own address. The shared-chain test needs that, because
// a chain refuses the same function twice.
template <int N>
void shared_handler(uint32_t arg)
{
    BootedFirmware::note("h" + std::to_string(N) + " arg " + std::to_string(arg));
    // The handler may be attached to either line, so it lowers both; a line left raised would go
    // on requesting the interrupt.
    sim_irq_lower(kIrqA);
    sim_irq_lower(kIrqB);
}

// Tests compare this value before and after a call to see whether the call took kernel memory.
uint32_t partition0_free()
{
    MemPtState st;
    EXPECT_EQ(0u, KRX_MemPtStateGet(0, &st));
    return st.uwFreeSize;
}

// Searches every slot, because the place of an entry depends on how many errors were recorded
// earlier.
bool error_ring_has(uint32_t code)
{
    for (uint32_t i = 0; i < OS_CDA_ERR_RING_NUM; i++) {
        if (g_pstCdaInfoAddr->astErr[i].uwCode == code) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(Interrupts, AttributeAndCreationErrors)
{
    EXPECT_EQ(OS_ERRNO_HWI_NUM_INVALID, KRX_HwiSetAttr(512, 0, OS_HWI_MODE_EXCLUSIVE));
    EXPECT_EQ(OS_ERRNO_HWI_PRI_ERROR, KRX_HwiSetAttr(kIrqA, 32, OS_HWI_MODE_EXCLUSIVE));
    EXPECT_EQ(OS_ERRNO_HWI_MODE_ERROR, KRX_HwiSetAttr(kIrqA, 0, 0x2000));
    // A handler can be created only after the line has its attributes, so this order fails.
    EXPECT_EQ(OS_ERRNO_HWI_MODE_UNSET, KRX_HwiCreate(kIrqA, shared_handler<1>, 0));
    ASSERT_EQ(0u, KRX_HwiSetAttr(kIrqA, 3, OS_HWI_MODE_EXCLUSIVE));
    // The controller holds the kernel priority times 8: priority 3 reads back as 24.
    EXPECT_EQ(3u * 8u, sim_gic_state(kIrqA).priority);
    // Setting the same attributes again is accepted; a different priority or mode on a line
    // already set is a conflict.
    EXPECT_EQ(0u, KRX_HwiSetAttr(kIrqA, 3, OS_HWI_MODE_EXCLUSIVE));
    EXPECT_EQ(OS_ERRNO_HWI_ATTR_CONFLICTED, KRX_HwiSetAttr(kIrqA, 4, OS_HWI_MODE_EXCLUSIVE));
    EXPECT_EQ(OS_ERRNO_HWI_ATTR_CONFLICTED, KRX_HwiSetAttr(kIrqA, 3, OS_HWI_MODE_SHARED));
    EXPECT_EQ(OS_ERRNO_HWI_PROC_FUNC_NULL, KRX_HwiCreate(kIrqA, nullptr, 0));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqA, shared_handler<1>, 0));
    // An exclusive line takes one handler, so a second one is refused even though it is a
    // different function.
    EXPECT_EQ(OS_ERRNO_HWI_ALREADY_CREATED, KRX_HwiCreate(kIrqA, shared_handler<2>, 0));
    // Enable and disable return the previous state, so 0 and 1 here are not error codes.
    // OS_ERRNO_HWI_NUM_INVALID comes back through the same return value.
    EXPECT_EQ(0u, KRX_HwiEnable(kIrqA));   // previously disabled
    EXPECT_EQ(1u, KRX_HwiEnable(kIrqA));
    EXPECT_TRUE(sim_gic_state(kIrqA).enabled);
    EXPECT_EQ(1u, KRX_HwiDisable(kIrqA));
    ASSERT_EQ(0u, KRX_HwiDelete(kIrqA));
    // The first delete also clears the attributes, so the line counts as not set.
    EXPECT_EQ(OS_ERRNO_HWI_DELETE_NOT_SET, KRX_HwiDelete(kIrqA));
    EXPECT_EQ(OS_ERRNO_HWI_NUM_INVALID, KRX_HwiEnable(512));
    // The tick timer's interrupt is in use.
    EXPECT_EQ(OS_ERRNO_HWI_ALREADY_CREATED, KRX_HwiCreate(54, shared_handler<1>, 0));
}

TEST_F(Interrupts, SharedChainRunsInOrderAndGrowsByBlocks)
{
    ASSERT_EQ(0u, KRX_HwiSetAttr(kIrqA, 0, OS_HWI_MODE_SHARED));
    ASSERT_EQ(0u, KRX_HwiSetAttr(kIrqB, 0, OS_HWI_MODE_SHARED));
    // Taken before any handler is created: three nodes on line A and five on line B use up the
    // eight static ones without changing this figure.
    uint32_t before = partition0_free();
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqA, shared_handler<1>, 11));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqA, shared_handler<2>, 12));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqA, shared_handler<3>, 13));
    // The function alone decides what a repeat is; the different argument 99 does not make it a
    // new entry.
    EXPECT_EQ(OS_ERRNO_HWI_FUNC_REPEATED, KRX_HwiCreate(kIrqA, shared_handler<2>, 99));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqB, shared_handler<4>, 0));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqB, shared_handler<5>, 0));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqB, shared_handler<6>, 0));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqB, shared_handler<7>, 0));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqB, shared_handler<8>, 0));
    EXPECT_EQ(before, partition0_free()) << "eight nodes are static";
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqB, shared_handler<9>, 0));
    // Eight nodes in at least 96 bytes means 12 bytes or more each. The bound is one-sided, so
    // allocator overhead may add to it.
    EXPECT_LE(partition0_free() + 96u, before) << "the ninth node allocates a block of eight";

    KRX_HwiEnable(kIrqA);
    sim_irq_raise(kIrqA);
    run_ms(1);
    // Handlers run in the order of creation, each with its own argument, and the refused repeat
    // has left no trace.
    EXPECT_EQ((std::vector<std::string>{"h1 arg 11", "h2 arg 12", "h3 arg 13"}), log);

    // Deleting the number removes the whole chain; the nodes are reused.
    ASSERT_EQ(0u, KRX_HwiDelete(kIrqA));
    EXPECT_FALSE(sim_gic_state(kIrqA).enabled);
    uint32_t afterBlock = partition0_free();
    ASSERT_EQ(0u, KRX_HwiSetAttr(kIrqA, 0, OS_HWI_MODE_SHARED));
    // The three new handlers fit in the three nodes that the delete gave back, so the free size
    // must stay the same.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(0u, KRX_HwiCreate(kIrqA, i == 0 ? shared_handler<1> : i == 1 ? shared_handler<2>
                                                                                : shared_handler<3>, 0));
    }
    EXPECT_EQ(afterBlock, partition0_free());
}

TEST_F(Interrupts, HandlerRunsInInterruptContextAndSwitchesAtTheExit)
{
    // These are static because the lambdas below capture nothing, so they can be passed as plain
    // functions.
    static uint32_t sem, type, nesting;
    ASSERT_EQ(0u, KRX_SemCreate(0, &sem));
    spawn("waiter", 5, [] {
        KRX_SemPend(sem, OS_SEM_WAIT_FOREVER);
        note("task");
    });
    ASSERT_EQ(0u, KRX_HwiSetAttr(kIrqA, 0, OS_HWI_MODE_EXCLUSIVE));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqA, [](uint32_t) {
        sim_irq_lower(kIrqA);
        type = KRX_CurThreadType();
        nesting = g_vuwIntCount;
        KRX_SemPost(sem);
        note("handler end");
    }, 0));
    KRX_HwiEnable(kIrqA);
    // Lets the waiter reach its pend first. Otherwise the post would find nobody waiting and there
    // would be no task to wake at the interrupt exit.
    run_ms(1);
    sim_irq_raise(kIrqA);
    run_ms(1);
    EXPECT_EQ(0u, type);
    EXPECT_EQ(1u, nesting);
    // The post makes the task ready, but the switch waits for the handler to return, so "handler
    // end" comes first.
    EXPECT_EQ((std::vector<std::string>{"handler end", "task"}), log);
}

TEST_F(Interrupts, InterruptWithoutHandlerIsFatal)
{
    // Enabling a line needs neither attributes nor a handler, which is how an interrupt without
    // one can arrive.
    KRX_HwiEnable(120);
    sim_irq_raise(120);
    EXPECT_EQ(SIM_STOP_HALTED, run_ms(1));
    EXPECT_NE(std::string::npos, sim_halt_report().find("0x03001404")) << sim_halt_report();
    EXPECT_NE(std::string::npos, sim_halt_report().find("interrupt 120")) << sim_halt_report();
    // The halt is final: running on does not bring the firmware back.
    EXPECT_EQ(SIM_STOP_HALTED, run_ms(1));
}

TEST_F(Interrupts, SpuriousAcknowledgeIsReportedAndEnded)
{
    static bool done;
    spawn("spurious", 10, [] {
        // Enter the interrupt vector with nothing pending at the controller.
        uint32_t s = KRX_IntLock();
        osHwiIrqHandler();
        KRX_IntRestore(s);
        done = true;
    });
    run_ms(2);
    EXPECT_TRUE(done);
    EXPECT_TRUE(error_ring_has(OS_ERRNO_HWI_NUM_REPORT));
    EXPECT_EQ(OS_ERRNO_HWI_NUM_REPORT, g_pstCdaInfoAddr->uwLastError);
    // The interrupt count and the active flag must both be undone on this early way out; if either
    // stayed set, the kernel would still believe it was inside an interrupt.
    EXPECT_EQ(0u, g_vuwIntCount);
    EXPECT_EQ(0u, g_vuwUniFlag & OS_FLG_HWI_ACTIVE);
    // The firmware goes on: the tick still runs.
    uint64_t t = KRX_TickCountGet();
    run_ms(3);
    EXPECT_GE(KRX_TickCountGet(), t + 2);
}

TEST_F(Interrupts, EntryAndExitHooks)
{
    static std::vector<uint32_t> seen;
    ASSERT_EQ(0u, KRX_HwiSetAttr(kIrqA, 0, OS_HWI_MODE_EXCLUSIVE));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrqA, [](uint32_t) {
        sim_irq_lower(kIrqA);
        seen.push_back(1000);
    }, 0));
    KRX_HwiEnable(kIrqA);
    // Hooks are called for other interrupts too, the tick among them, so both filter on the line
    // under test.
    KrxHookFunc1 entry = [](uint32_t n) {
        if (n == kIrqA) seen.push_back(n);
    };
    KrxHookFunc1 exitHook = [](uint32_t n) {
        if (n == kIrqA) seen.push_back(n + 1);
    };
    // The board's black-box hooks hold the one configured slot of each kind.
    ASSERT_EQ(0u, KRX_HookDel(OS_HOOK_HWI_ENTRY, irq_stat_entry_hook));
    ASSERT_EQ(0u, KRX_HookDel(OS_HOOK_HWI_EXIT, irq_stat_exit_hook));
    ASSERT_EQ(0u, KRX_HookAdd(OS_HOOK_HWI_ENTRY, entry));
    ASSERT_EQ(0u, KRX_HookAdd(OS_HOOK_HWI_EXIT, exitHook));
    EXPECT_TRUE(g_vuwUniFlag & OS_FLG_HWI_HOOK);
    sim_irq_raise(kIrqA);
    run_ms(1);
    // The entry hook records 100, the handler 1000 and the exit hook 101, which proves the order
    // around the handler.
    EXPECT_EQ((std::vector<uint32_t>{kIrqA, 1000, kIrqA + 1}), seen);
    // The last entry hook leaving keeps the hook dispatcher while an exit
    // hook stays (it goes on running); the last hook of both kinds leaving
    // switches back to the plain dispatch.
    ASSERT_EQ(0u, KRX_HookDel(OS_HOOK_HWI_ENTRY, entry));
    EXPECT_TRUE(g_vuwUniFlag & OS_FLG_HWI_HOOK);
    ASSERT_EQ(0u, KRX_HookDel(OS_HOOK_HWI_EXIT, exitHook));
    EXPECT_FALSE(g_vuwUniFlag & OS_FLG_HWI_HOOK);
    seen.clear();
    sim_irq_raise(kIrqA);
    run_ms(1);
    // Just the handler's mark is left, so neither deleted hook is called any more.
    EXPECT_EQ((std::vector<uint32_t>{1000}), seen);
    // An entry hook alone: its leaving switches back at once.
    ASSERT_EQ(0u, KRX_HookAdd(OS_HOOK_HWI_ENTRY, entry));
    EXPECT_TRUE(g_vuwUniFlag & OS_FLG_HWI_HOOK);
    ASSERT_EQ(0u, KRX_HookDel(OS_HOOK_HWI_ENTRY, entry));
    EXPECT_FALSE(g_vuwUniFlag & OS_FLG_HWI_HOOK);
    seen.clear();
    sim_irq_raise(kIrqA);
    run_ms(1);
    EXPECT_EQ((std::vector<uint32_t>{1000}), seen);
}

using Tick = BootedFirmware;

TEST_F(Tick, RunsAtOneMillisecond)
{
    uint64_t t0 = KRX_TickCountGet();
    run_ms(100);
    uint64_t n = KRX_TickCountGet() - t0;
    // The run may start at any point between two ticks, so 100 ms can hold 99 or 100 of them.
    EXPECT_GE(n, 99u);
    EXPECT_LE(n, 100u);
    EXPECT_EQ(1000u, KRX_TickPerSecondGet());
    // At 1000 ticks a second, 1920 cycles per tick means a counter of 1.92 MHz.
    EXPECT_EQ(1920u, KRX_CyclePerTickGet());
}

TEST_F(Tick, MaskedTickInterruptIsTakenAtTheUnmask)
{
    static uint64_t before, during, after;
    spawn("masker", 10, [] {
        KRX_TaskDelay(1);   // start right after a tick
        uint32_t s = KRX_IntLock();
        before = KRX_TickCountGet();
        // Starting just after a tick, 1.5 ms covers exactly one tick boundary. The count must not
        // move while interrupts are masked.
        KRX_DelayUs(1500);
        during = KRX_TickCountGet();
        KRX_IntRestore(s);
        after = KRX_TickCountGet();
    });
    run_ms(10);
    EXPECT_EQ(before, during);
    // The pending tick is taken inside KRX_IntRestore, before the next line reads the count.
    EXPECT_EQ(before + 1, after);
}

TEST_F(Tick, TicksArrivingDuringTheDispatcherAreAllDispatched)
{
    // The software-timer scan runs in the dispatcher with interrupts enabled;
    // a scan that takes three tick periods lets three tick interrupts count
    // undispatched ticks, which the dispatcher then runs one after another.
    static std::vector<std::pair<uint64_t, uint64_t>> calls;   // {tick, virtual us}
    static bool slow = false;
    // Takes the place of the software-timer scan and logs the tick and the virtual time of each
    // call.
    g_pfnTickSwTmrScan = [] {
        calls.push_back({g_ullUniTicks, sim_now_ns() / 1000});
        if (slow) {
            // Clears itself so that just one scan is slow; the later ones have to show the
            // catching up.
            slow = false;
            KRX_DelayUs(3200);
        }
    };
    run_ms(2);
    calls.clear();
    slow = true;
    run_ms(10);
    // Removed before the checks, so no later tick calls into this test.
    g_pfnTickSwTmrScan = nullptr;
    ASSERT_GE(calls.size(), 4u);
    uint64_t t = calls[0].first;
    // The slow scan starts near a tick and lasts 3.2 ms, so three ticks fall due at about 1, 2 and
    // 3 ms. They must run with consecutive numbers within 100 us of its end, well before the next
    // regular tick at 4 ms.
    for (uint64_t i = 1; i <= 3; i++) {
        EXPECT_EQ(t + i, calls[i].first);
        EXPECT_GE(calls[i].second, calls[0].second + 3200);
        EXPECT_LT(calls[i].second, calls[0].second + 3300);   // right after the slow scan, no tick lost
    }
}

TEST_F(Tick, BusyWaitsFollowTheSystemCounter)
{
    static uint64_t c0, c1, c2;
    spawn("spinner", 10, [] {
        c0 = osCurCycleGet64();
        KRX_DelayUs(1);
        c1 = osCurCycleGet64();
        KRX_DelayMs(2);
        c2 = osCurCycleGet64();
    });
    run_ms(5);
    // One microsecond is 1.92 cycles, so 1 to 3 whole counts may be seen, depending on where the
    // reads fall.
    EXPECT_GE(c1 - c0, 1u);
    EXPECT_LE(c1 - c0, 3u);
    // Two milliseconds are 2 * 1920 = 3840 cycles; the wait may not end early, and three more
    // cycles are allowed for the calls themselves.
    EXPECT_GE(c2 - c1, 3840u);
    EXPECT_LE(c2 - c1, 3843u);
}

TEST_F(Tick, CountAdjustAndTimerInterface)
{
    // Going back by five more than the current count would make it negative, so the adjustment is
    // refused; the count is read again below before the valid one.
    EXPECT_EQ(OS_ERRNO_TICK_ADJUST_VALUE_INVALID, KRX_TickCountAdjust(-(int32_t)(KRX_TickCountGet() + 5)));
    uint64_t t = KRX_TickCountGet();
    EXPECT_EQ(0u, KRX_TickCountAdjust(10));
    EXPECT_EQ(t + 10, KRX_TickCountGet());

    // The cases share one parameter block: each repairs the field the previous one spoiled before
    // it spoils the next, so every error comes from a single field.
    TimerCreatePara p = {};
    uint32_t handle;
    p.uwInterval = 10;
    p.pfnHandler = [](uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) {};
    p.uwTimerType = OS_TIMER_KIND_HW0;
    EXPECT_EQ(OS_ERRNO_HWTMR_NOT_INSTALLED, KRX_TimerCreate(&p, &handle));
    p.uwTimerType = OS_TIMER_KIND_HW1;
    EXPECT_EQ(OS_ERRNO_HWTMR_API_NULL, KRX_TimerCreate(&p, &handle));
    p.uwTimerType = 3;
    EXPECT_EQ(OS_ERRNO_TIMER_TYPE_INVALID, KRX_TimerCreate(&p, &handle));
    p.uwTimerType = OS_TIMER_KIND_SW;
    p.uwMode = 2;
    EXPECT_EQ(OS_ERRNO_TIMER_MODE_INVALID, KRX_TimerCreate(&p, &handle));
    p.uwMode = 0;
    p.uwInterval = 0;
    EXPECT_EQ(OS_ERRNO_TIMER_INTERVAL_INVALID, KRX_TimerCreate(&p, &handle));
    EXPECT_EQ(OS_ERRNO_TIMER_INPUT_PTR_NULL, KRX_TimerCreate(nullptr, &handle));
    EXPECT_EQ(OS_ERRNO_TIMER_HANDLE_INVALID, KRX_TimerStart(0, 0));
    EXPECT_EQ(OS_ERRNO_HWTMR_API_NULL, KRX_HwTmrSetInterval(0, 0, 5));
}
