// Task events and the thread-name registry on a booted kernel.
#include <cstring>

#include "rtos/krx_event.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

using Events = BootedFirmware;

// The task asks for both bits of mask 0x3. A post of 0x1 leaves it asleep, and the later 0x2
// completes the mask.
TEST_F(Events, WaitForAllWakesOnlyWhenEveryBitArrived)
{
    // Static, so that the task's lambda can write them without a capture.
    static uint32_t got, ret;
    uint32_t t = spawn("all", 10, [] {
        ret = KRX_EventRead(0x3, OS_EVENT_ALL | OS_EVENT_WAIT, OS_EVENT_WAIT_FOREVER, &got);
        note("woke");
    });
    // Brings the task to its wait first; otherwise the posts would only leave bits pending and the
    // wake-up would go untested.
    run_ms(1);
    ASSERT_EQ(0u, KRX_EventWrite(t, 0x1));
    run_ms(1);
    EXPECT_TRUE(log.empty());
    // 0x2 completes the mask together with the 0x1 posted earlier. 0x8 lies outside it and must
    // not show up in got, which is 0x3 and not 0xb.
    ASSERT_EQ(0u, KRX_EventWrite(t, 0x2 | 0x8));
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"woke"}), log);
    EXPECT_EQ(0u, ret);
    EXPECT_EQ(0x3u, got);
}

// Three reads against the pending bits 0x5: mask 0x3 yields 0x1, mask 0x4 still finds 0x4, and
// mask 0x3 again finds nothing, because a successful read consumes the bits it returns.
TEST_F(Events, AnyTakesPendingBitsAndLeavesOthers)
{
    static uint32_t first, second, third, r1, r2, r3;
    uint32_t t = spawn("any", 10, [] {
        KRX_TaskDelay(1);   // bits are posted meanwhile
        r1 = KRX_EventRead(0x3, OS_EVENT_ANY | OS_EVENT_NOWAIT, 0, &first);
        r2 = KRX_EventRead(0x4, OS_EVENT_ANY | OS_EVENT_NOWAIT, 0, &second);
        r3 = KRX_EventRead(0x3, OS_EVENT_ANY | OS_EVENT_NOWAIT, 0, &third);
    });
    ASSERT_EQ(0u, KRX_EventWrite(t, 0x1 | 0x4));
    run_ms(3);
    EXPECT_EQ(0u, r1);
    EXPECT_EQ(0x1u, first);
    EXPECT_EQ(0u, r2);
    EXPECT_EQ(0x4u, second);
    EXPECT_EQ(OS_ERRNO_EVENT_READ_FAILED, r3);
}

// The task collects the results in statics and the test body checks them after the run, so the
// read errors come from real task context.
TEST_F(Events, TimeOutAndArgumentErrors)
{
    static uint32_t timedOut, waited, badMode, zeroWait, zeroMask, inLock;
    spawn("t", 10, [] {
        uint64_t t0 = KRX_TickCountGet();
        timedOut = KRX_EventRead(0x1, OS_EVENT_ANY | OS_EVENT_WAIT, 4, nullptr);
        waited = (uint32_t)(KRX_TickCountGet() - t0);
        badMode = KRX_EventRead(0x1, 0x10011, 5, nullptr);
        // A time-out of 0 contradicts OS_EVENT_WAIT and counts as a flags error, not as a
        // time-out; with OS_EVENT_NOWAIT the same 0 is accepted.
        zeroWait = KRX_EventRead(0x1, OS_EVENT_ANY | OS_EVENT_WAIT, 0, nullptr);
        zeroMask = KRX_EventRead(0, OS_EVENT_ANY | OS_EVENT_WAIT, 5, nullptr);
        // With task switching locked a waiting read could not hand over the CPU, so it is refused
        // at once. The unlock has to follow before the task goes on.
        KRX_TaskLock();
        inLock = KRX_EventRead(0x1, OS_EVENT_ANY | OS_EVENT_WAIT, 5, nullptr);
        KRX_TaskUnlock();
    });
    run_ms(10);
    EXPECT_EQ(OS_ERRNO_EVENT_READ_TIMEOUT, timedOut);
    EXPECT_EQ(4u, waited);
    EXPECT_EQ(OS_ERRNO_EVENT_FLAGS_INVALID, badMode);
    EXPECT_EQ(OS_ERRNO_EVENT_FLAGS_INVALID, zeroWait);
    EXPECT_EQ(OS_ERRNO_EVENT_EVENTMASK_INVALID, zeroMask);
    EXPECT_EQ(OS_ERRNO_EVENT_READ_IN_LOCK, inLock);

    // Id 3 is no task id at all, while base + 20 is a valid id whose slot holds no task. The idle
    // task exists, so in the middle case only the zero mask can be the reason.
    EXPECT_EQ(OS_ERRNO_EVENT_TASKID_INVALID, KRX_EventWrite(3, 1));
    EXPECT_EQ(OS_ERRNO_EVENT_WRITE_INVALID, KRX_EventWrite(g_uwIdleTaskID, 0));
    EXPECT_EQ(OS_ERRNO_EVENT_TSK_NOT_CREATED, KRX_EventWrite(g_uwTskBaseID + 20, 1));
}

TEST_F(Events, PostedFromAnInterruptHandler)
{
    // Static because the interrupt handler, a lambda without captures, needs the waiter's id.
    static uint32_t waiter, got;
    waiter = spawn("w", 10, [] {
        KRX_EventRead(0x20, OS_EVENT_ALL | OS_EVENT_WAIT, 100, &got);
        note("woke");
    });
    ASSERT_EQ(0u, KRX_HwiSetAttr(100, 0, OS_HWI_MODE_EXCLUSIVE));
    ASSERT_EQ(0u, KRX_HwiCreate(100, [](uint32_t) {
        sim_irq_lower(100);
        KRX_EventWrite(waiter, 0x20);
    }, 0));
    KRX_HwiEnable(100);
    run_ms(1);
    sim_irq_raise(100);
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"woke"}), log);
    EXPECT_EQ(0x20u, got);
    run_ms(200);   // the time-out of the satisfied wait does not fire later
    // Still one entry: the task woke once, by the event.
    EXPECT_EQ(1u, log.size());
}

// The read uses OS_EVENT_NOWAIT, so the refusal comes from the caller's context, a software
// interrupt, and not from a wish to block.
TEST_F(Events, ReadOutsideATaskIsRefused)
{
    static uint32_t ret;
    SwiInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnHandler = [](uint32_t) { ret = KRX_EventRead(1, OS_EVENT_ANY | OS_EVENT_NOWAIT, 0, nullptr); };
    p.usPriority = 3;
    p.pcName = "reader";
    static uint32_t swi;
    ASSERT_EQ(0u, KRX_SwiCreate(&swi, &p));
    spawn("t", 10, [] { KRX_SwiActivate(swi); });
    run_ms(1);
    EXPECT_EQ(OS_ERRNO_EVENT_READ_NOT_IN_TASK, ret);
}

using Names = BootedFirmware;

// Creating and deleting "probe" puts a known slot at the head of the free ones. If a refused
// creation kept that slot, "other" would get a different id.
TEST_F(Names, DuplicateNameRefusesTheCreation)
{
    uint32_t a, b, probe;
    ASSERT_EQ(0u, create_only("twin", 30, [] {}, &a));
    // The next free slot: a deleted task's slot is handed out first.
    ASSERT_EQ(0u, create_only("probe", 30, [] {}, &probe));
    ASSERT_EQ(0u, KRX_TaskDelete(probe));
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_REPEATED, create_only("twin", 30, [] {}, &b));
    // The test never created "shsvr"; the booted firmware already holds that name.
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_REPEATED, create_only("shsvr", 30, [] {}, &b));
    ASSERT_EQ(0u, create_only("other", 30, [] {}, &b));
    EXPECT_EQ(probe, b) << "the refused creations gave their slot back";
}

TEST_F(Names, LongNamesAreCutToFifteenCharacters)
{
    uint32_t id, found;
    ASSERT_EQ(0u, create_only("abcdefghijklmnopqrst", 30, [] {}, &id));
    char *name = nullptr;
    ASSERT_EQ(0u, KRX_TaskNameGet(id, &name));
    EXPECT_STREQ("abcdefghijklmno", name);
    ASSERT_EQ(0u, KRX_HuntByName(0, "abcdefghijklmno", &found));
    EXPECT_EQ(id, found);
    // Lookup does not shorten its argument: the 20 characters used for the creation do not match
    // the 15 that were stored.
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_NOT_FOUND, KRX_HuntByName(0, "abcdefghijklmnopqrst", &found));
    // Fifteen equal characters are a duplicate.
    uint32_t other;
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_REPEATED, create_only("abcdefghijklmnoXYZ", 30, [] {}, &other));
}

// The registry takes any name it can store, the empty one too; only a name
// already held is refused.
TEST_F(Names, EmptyNameIsStored)
{
    uint32_t id;
    ASSERT_EQ(0u, create_only("named", 30, [] {}, &id));
    // Adding a name for an id that has one replaces it, so "named" can no longer be found
    // afterwards.
    ASSERT_EQ(0u, osThreadNameAdd(id, ""));
    char *name = nullptr;
    ASSERT_EQ(0u, KRX_TaskNameGet(id, &name));
    EXPECT_STREQ("", name);
    uint32_t found;
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_NOT_FOUND, KRX_HuntByName(0, "named", &found));
    // The duplicate check also counts the id's own entry: adding the name it already holds is
    // refused.
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_REPEATED, osThreadNameAdd(id, ""));
}

TEST_F(Names, LookupOfThreads)
{
    uint32_t id;
    ASSERT_EQ(0u, KRX_HuntByName(0, "IdleCore000", &id));
    EXPECT_EQ(g_uwIdleTaskID, id);
    ASSERT_EQ(0u, KRX_HuntByName(0, "ShellAgent", &id));
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_NOT_FOUND, KRX_HuntByName(0, "nobody", &id));
    EXPECT_EQ(OS_ERRNO_HUNT_ILLEGAL_INPUT, KRX_HuntByName(1, "shsvr", &id));
    // The empty name can be stored but not looked up; the search rejects it as illegal input, not
    // as a name that was not found.
    EXPECT_EQ(OS_ERRNO_HUNT_ILLEGAL_INPUT, KRX_HuntByName(0, "", &id));
    EXPECT_EQ(OS_ERRNO_HUNT_ILLEGAL_INPUT, KRX_HuntByName(0, "shsvr", nullptr));

    // Software interrupts are registered too.
    SwiInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnHandler = [](uint32_t) {};
    p.usPriority = 3;
    p.pcName = "mySwi";
    uint32_t swi;
    ASSERT_EQ(0u, KRX_SwiCreate(&swi, &p));
    ASSERT_EQ(0u, KRX_HuntByName(0, "mySwi", &id));
    // Tasks and software interrupts share one registry, so a lookup can return either kind of id.
    EXPECT_EQ(swi, id);

    // A deleted thread's name is gone.
    uint32_t t;
    ASSERT_EQ(0u, create_only("ephemeral", 30, [] {}, &t));
    ASSERT_EQ(0u, KRX_TaskDelete(t));
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_NOT_FOUND, KRX_HuntByName(0, "ephemeral", &id));
    ASSERT_EQ(0u, KRX_SwiDelete(swi));
    EXPECT_EQ(OS_ERRNO_HUNT_NAME_NOT_FOUND, KRX_HuntByName(0, "mySwi", &id));
}
