// Software interrupts on a booted kernel.
#include <cstring>
#include <string>

#include "rtos/krx_config.h"
#include "rtos/krx_event.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/swi_make.h"
#include "sim/soc/gic.h"
#include "support/firmware.h"

using SoftwareInterrupts = BootedFirmware;

// Walks creation, deletion and activation through their refusals. The parameter block is completed
// one field at a time, so each call gets past the previous check and fails on the next one: null
// id pointer, missing handler, priority 16 (15 passes), empty name.
TEST_F(SoftwareInterrupts, CreationLimitsAndChecks)
{
    SwiInitParam p;
    memset(&p, 0, sizeof(p));
    uint32_t id;
    EXPECT_EQ(OS_ERRNO_SWI_PTR_NULL, KRX_SwiCreate(nullptr, &p));
    EXPECT_EQ(OS_ERRNO_SWI_ENTRY_NULL, KRX_SwiCreate(&id, &p));
    p.pfnHandler = [](uint32_t) {};
    p.usPriority = 16;
    EXPECT_EQ(OS_ERRNO_SWI_PRIORITY_INVALID, KRX_SwiCreate(&id, &p));
    p.usPriority = 15;
    EXPECT_EQ(OS_ERRNO_SWI_NAME_EMPTY, KRX_SwiCreate(&id, &p));
    uint32_t ids[16];
    for (uint32_t i = 0; i < 16; i++) {
        std::string n = "swi" + std::to_string(i);
        ids[i] = make_swi(n.c_str(), 15, [](uint32_t) {});
        EXPECT_EQ(i, ids[i]) << "ids are handed out in index order";
    }
    // Handler, priority and name are all acceptable by now, so the refusal can only come from the
    // 16 blocks being in use.
    p.pcName = "seventeenth";
    EXPECT_EQ(OS_ERRNO_SWI_NO_FREE_CB, KRX_SwiCreate(&id, &p));
    // Index 3 stays free from here on: the second deletion and the later activation use it as an
    // id that is in range but has no software interrupt behind it.
    ASSERT_EQ(0u, KRX_SwiDelete(ids[3]));
    EXPECT_EQ(OS_ERRNO_SWI_NOT_CREATED, KRX_SwiDelete(ids[3]));
    EXPECT_EQ(OS_ERRNO_SWI_ID_INVALID, KRX_SwiDelete(16));
    // The low byte is 3, an index in range. Getting the invalid-id code instead of the not-created
    // one shows that the upper bits are checked and not masked off.
    EXPECT_EQ(OS_ERRNO_SWI_ID_INVALID, KRX_SwiDelete(0x103));
    EXPECT_EQ(0xffffu, KRX_SwiStatusGet(99));
    EXPECT_EQ(OS_SWI_STATUS_CREATED, KRX_SwiStatusGet(ids[4]));
    EXPECT_EQ(15u, KRX_SwiPriorityGet(ids[4]));
    EXPECT_EQ(OS_ERRNO_SWI_ACTIVATE_NOT_CREATED, KRX_SwiActivate(ids[3]));
    EXPECT_EQ(OS_ERRNO_SWI_ACTIVATE_ID_INVALID, KRX_SwiActivate(40));
    // Activation tells two kinds of bad id apart: 40 is just out of range, while an id with bits
    // above the low byte set gets a code of its own.
    EXPECT_EQ(OS_ERRNO_SWI_MC_NOT_SUPPORT, KRX_SwiActivate(0x100));
    EXPECT_EQ(OS_ERRNO_SWI_OR_ID_INVALID, KRX_SwiOr(0x100, 1));
}

// The level is an exclusive limit on the priority number: at level 6 priority 5 runs and 9 does
// not, at level 0 nothing runs, at 16 everything does. C is activated first but comes last because
// of its priority; A and B share one and keep their activation order.
TEST_F(SoftwareInterrupts, LockLevelQueuesAndEnableRunsInActivationOrder)
{
    // The handlers are lambdas without captures, so whatever they share with the test body has to
    // be static.
    static uint32_t a, b, c;
    a = make_swi("A", 5, [](uint32_t) { note("A"); });
    b = make_swi("B", 5, [](uint32_t) { note("B"); });
    c = make_swi("C", 9, [](uint32_t) { note("C"); });
    spawn("activator", 10, [] {
        uint32_t prev = KRX_SwiDisable();
        note("level was " + std::to_string(prev));
        KRX_SwiActivate(c);
        KRX_SwiActivate(a);
        KRX_SwiActivate(b);
        KRX_SwiActivate(a);   // already queued: runs once
        note("queued");
        KRX_SwiEnable(6);     // A and B may run, C (9) not yet
        note("level 6");
        // C runs inside this call, before it returns, which puts "C" ahead of "level 16" in the
        // log.
        KRX_SwiEnable(16);
        note("level 16");
    });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"level was 16", "queued", "A", "B", "level 6", "C", "level 16"}), log);
}

// From a task with software interrupts enabled, the handler has finished by the time
// KRX_SwiActivate returns, so "task" is logged second.
TEST_F(SoftwareInterrupts, ActivatedFromATaskRunBeforeTheTaskContinues)
{
    static uint32_t s;
    s = make_swi("S", 7, [](uint32_t) { note("swi type " + std::to_string(KRX_CurThreadType())); });
    spawn("t", 10, [] {
        KRX_SwiActivate(s);
        note("task");
    });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"swi type 1", "task"}), log);
}

// Nothing that the interrupt handler triggers runs before it returns. Then the software interrupts
// go by priority, 2 before 8 although 8 was activated first, and the woken task comes last
// although its semaphore was posted before either activation.
TEST_F(SoftwareInterrupts, RunByPriorityAtTheOutermostInterruptExit)
{
    static uint32_t low, high, sem;
    low = make_swi("low", 8, [](uint32_t) { note("swi low"); });
    high = make_swi("high", 2, [](uint32_t) { note("swi high"); });
    ASSERT_EQ(0u, KRX_SemCreate(0, &sem));
    spawn("waiter", 3, [] {
        KRX_SemPend(sem, OS_SEM_WAIT_FOREVER);
        note("task");
    });
    ASSERT_EQ(0u, KRX_HwiSetAttr(100, 0, OS_HWI_MODE_EXCLUSIVE));
    ASSERT_EQ(0u, KRX_HwiCreate(100, [](uint32_t) {
        // Nothing else in the test lowers the line, so the handler has to do it itself.
        sim_irq_lower(100);
        KRX_SemPost(sem);
        KRX_SwiActivate(low);
        KRX_SwiActivate(high);
        note("handler");
    }, 0));
    KRX_HwiEnable(100);
    // Gives the waiter time to block on the empty semaphore; the post in the handler must find it
    // waiting.
    run_ms(1);
    sim_irq_raise(100);
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"handler", "swi high", "swi low", "task"}), log);
}

// While "low" runs at priority 10, activating priority 3 runs it nested, inside the activating
// call. "equal" has the same priority 10, so it stays queued until "low" returns, even though it
// was activated before "high".
TEST_F(SoftwareInterrupts, HigherPriorityNestsEqualPriorityWaits)
{
    static uint32_t low, high, equal;
    high = make_swi("high", 3, [](uint32_t) { note("high"); });
    equal = make_swi("equal", 10, [](uint32_t) { note("equal"); });
    low = make_swi("low", 10, [](uint32_t) {
        note("low start");
        KRX_SwiActivate(equal);
        KRX_SwiActivate(high);
        note("low end");
    });
    spawn("t", 20, [] { KRX_SwiActivate(low); });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"low start", "high", "low end", "equal"}), log);
}

// The mailbox starts at 2. Decrement and and-not run the handler only when the result is 0,
// increment and or run it each time here. Every run latches the value reached and puts the mailbox
// back to 2, so each operation after a run starts from 2 again.
TEST_F(SoftwareInterrupts, MailboxOperations)
{
    static uint32_t s, latched, mailbox, arg;
    s = make_swi("mbox", 4, [](uint32_t a) {
        arg = a;
        latched = KRX_SwiValueGet();
        // Read straight from the control data, to compare the live mailbox with the latched value:
        // in the last run the latch holds 0 and the mailbox is already 2 again.
        mailbox = g_stSwiData[s].uwValue;
        note("run " + std::to_string(latched));
    }, 2);
    spawn("t", 10, [] {
        KRX_SwiDec(s);   // 2 -> 1: no run
        note("after first dec");
        KRX_SwiDec(s);   // 1 -> 0: runs
        KRX_SwiInc(s);   // 2 -> 3: runs
        // 2 | 0x10 = 18, logged as "run 18".
        KRX_SwiOr(s, 0x10);
        KRX_SwiAndn(s, 0x2);   // 2 & ~2 = 0: runs
    });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"after first dec", "run 0", "run 3", "run 18", "run 0"}), log);
    // The handler's argument equals the initial value 2, not the latched 0 of that last run.
    EXPECT_EQ(2u, arg);
    EXPECT_EQ(2u, mailbox);   // back at the initial value while the handler runs
    // Outside a handler there is no latched value, and the call returns all ones.
    EXPECT_EQ(0xffffffffu, KRX_SwiValueGet());
}

// A mailbox already at 0 is not taken as having just reached 0: the call reports success and the
// handler stays idle.
TEST_F(SoftwareInterrupts, DecrementOfZeroDoesNothing)
{
    static uint32_t s;
    s = make_swi("zero", 4, [](uint32_t) { note("run"); }, 0);
    spawn("t", 10, [] { EXPECT_EQ(0u, KRX_SwiDec(s)); });
    run_ms(1);
    EXPECT_TRUE(log.empty());
}

// Pend and post on the mutex are both refused in a handler, each with its own code. The results go
// to statics and are checked after the run, and KRX_SwiSelf is tried inside and outside a handler.
TEST_F(SoftwareInterrupts, BlockingCallsAreRefusedInside)
{
    static uint32_t s, mtx, pend, post, self, ret;
    ASSERT_EQ(0u, KRX_SemBCreate(1, &mtx, 1));
    s = make_swi("nb", 4, [](uint32_t) {
        pend = KRX_SemPend(mtx, OS_SEM_WAIT_FOREVER);
        post = KRX_SemPost(mtx);
        ret = KRX_SwiSelf(&self);
    });
    spawn("t", 10, [] { KRX_SwiActivate(s); });
    run_ms(1);
    EXPECT_EQ(OS_ERRNO_SEM_PEND_INTERR, pend);
    EXPECT_EQ(OS_ERRNO_SEM_MUTEX_POST_INTERR, post);
    EXPECT_EQ(0u, ret);
    EXPECT_EQ(s, self);
    uint32_t outside;
    EXPECT_EQ(OS_ERRNO_SWI_SELF_NOT_IN_SWI, KRX_SwiSelf(&outside));
}

// Disabling software interrupts does not lock the scheduler: the new task of priority 5 preempts
// its creator of priority 20 inside KRX_TaskCreate, so "high" is logged before "low".
TEST_F(SoftwareInterrupts, DisabledSoftwareInterruptsDoNotHoldOffTaskSwitches)
{
    spawn("t", 20, [] {
        KRX_SwiDisable();
        uint32_t id;
        TaskInitParam p;
        memset(&p, 0, sizeof(p));
        p.pfnTaskEntry = [](uint32_t, uint32_t, uint32_t, uint32_t) { note("high"); };
        p.usTaskPrio = 5;
        p.pcName = "high";
        KRX_TaskCreate(&id, &p);
        note("low");
        KRX_SwiEnable(16);
    });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"high", "low"}), log);
}

// Deleting a queued software interrupt takes it off its ready list and clears
// the ready bit of the emptied list; the pending bit is left to the scheduler,
// which clears it when it finds no software interrupt ready.
TEST_F(SoftwareInterrupts, DeletionLeavesThePendingBit)
{
    static uint32_t s;
    static uint32_t delRet, readyAfter, pendingBefore, pendingAfter;
    s = make_swi("Q", 5, [](uint32_t) { note("ran"); });
    ASSERT_TRUE(in_task([] {
        (void)KRX_SwiDisable();   // level 0: activation only queues
        (void)KRX_SwiActivate(s);
        pendingBefore = g_vuwUniFlag & OS_FLG_SWI_REQ;
        delRet = KRX_SwiDelete(s);
        // Q was the only software interrupt queued, so the whole ready mask must be 0 once its
        // list is empty.
        readyAfter = g_vuwSwiRdy;
        pendingAfter = g_vuwUniFlag & OS_FLG_SWI_REQ;
        // Enabling lets the scheduler look again with the pending bit still set; it finds nothing
        // ready, so the deleted handler never logs.
        KRX_SwiEnable(16);
    }));
    EXPECT_EQ(OS_FLG_SWI_REQ, pendingBefore);
    EXPECT_EQ(0u, delRet);
    EXPECT_EQ(0u, readyAfter);
    EXPECT_EQ(OS_FLG_SWI_REQ, pendingAfter);
    EXPECT_TRUE(log.empty());
}

// A software interrupt created by an interrupt taken when a deletion unmasks
// gets the block just freed; its name must survive the deletion that freed it,
// whether it is a new name or the deleted software interrupt's own.
TEST_F(SoftwareInterrupts, NameOfOneCreatedDuringADeletionSurvives)
{
    constexpr uint32_t kIrq = 100;
    static const char *newName;
    static uint32_t newId, newRet, victim, delRet;
    uint32_t ids[16];
    // All 16 blocks are taken so that the victim's block is the only one the interrupt's creation
    // can get.
    for (uint32_t i = 0; i < 16; i++) {
        ids[i] = make_swi(("s" + std::to_string(i)).c_str(), 10, [](uint32_t) {});
    }
    ASSERT_EQ(0u, KRX_HwiSetAttr(kIrq, 0, OS_HWI_MODE_EXCLUSIVE));
    ASSERT_EQ(0u, KRX_HwiCreate(kIrq, [](uint32_t) {
        sim_irq_lower(kIrq);
        SwiInitParam p;
        memset(&p, 0, sizeof(p));
        p.pfnHandler = [](uint32_t) {};
        p.usPriority = 9;
        p.pcName = newName;
        newRet = KRX_SwiCreate(&newId, &p);
    }, 0));
    KRX_HwiEnable(kIrq);
    struct Case { uint32_t index; const char *name; };
    // The second case reuses the victim's own name, where removing the name too late in the
    // deletion would take out the newcomer's entry. The first case leaves block 5 occupied again,
    // so the second also starts with no free block.
    for (const Case &c : {Case{5, "newcomer"}, Case{7, "s7"}}) {
        victim = ids[c.index];
        newName = c.name;
        // All ones differs from success (0) and from any index, so an interrupt that never ran
        // cannot pass for a creation that worked.
        newId = newRet = delRet = 0xffffffffu;
        ASSERT_TRUE(in_task([] {
            sim_irq_raise(kIrq);   // taken at the first point where interrupts are unmasked
            delRet = KRX_SwiDelete(victim);
        }));
        EXPECT_EQ(0u, delRet) << c.name;
        ASSERT_EQ(0u, newRet) << c.name;
        ASSERT_EQ(victim, newId) << c.name << ": the only free block";
        uint32_t found = 0xffffffffu;
        EXPECT_EQ(0u, KRX_HuntByName(0, c.name, &found)) << c.name;
        EXPECT_EQ(newId, found) << c.name;
    }
}
