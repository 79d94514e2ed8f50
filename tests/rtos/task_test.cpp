// Tasks and the scheduler on a booted kernel.
#include <cstring>
#include <functional>
#include <vector>

#include "rtos/arch/port.h"
#include "rtos/krx_event.h"
#include "rtos/krx_msg.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

using Tasks = BootedFirmware;

// A lower number means a higher priority, so "high" at 10 runs first although it was spawned last.
// Tasks of equal priority run in the order they became ready, and the first keeps the CPU until it
// blocks or ends.
TEST_F(Tasks, StrictPriorityFifoWithinPriorityNoTimeSlicing)
{
    // Created from the host while the firmware is stopped: all three are ready
    // when it resumes.
    spawn("lowA", 20, [] {
        note("A start");
        KRX_DelayMs(3);   // busy for three ticks: B, of equal priority, must not run meanwhile
        note("A end");
    });
    spawn("lowB", 20, [] { note("B"); });
    spawn("high", 10, [] { note("high"); });
    // Ten ticks leave room for A's three busy ones and for B after it.
    run_ms(10);
    EXPECT_EQ((std::vector<std::string>{"high", "A start", "A end", "B"}), log);
}

// The proof is the place of "high" in the log: it stands between the two notes of the creating
// task. KRX_TaskCreate therefore switched to the new task of priority 5 and came back to its
// caller at priority 30 only when that task had ended.
TEST_F(Tasks, HigherPriorityTaskPreemptsAtOnce)
{
    spawn("low", 30, [] {
        note("low before");
        uint32_t id = OS_TSK_INVALID_ID;
        TaskInitParam p;
        // The fields not set below count as well: stack size 0 selects the default size, stack
        // address 0 means that the caller brings no stack, and no queues are asked for.
        memset(&p, 0, sizeof(p));
        p.pfnTaskEntry = [](uint32_t, uint32_t, uint32_t, uint32_t) { note("high"); };
        p.usTaskPrio = 5;
        p.pcName = "high";
        EXPECT_EQ(0u, KRX_TaskCreate(&id, &p));
        note("low after");
    });
    run_ms(2);
    EXPECT_EQ((std::vector<std::string>{"low before", "high", "low after"}), log);
}

TEST_F(Tasks, TwentyOneSlotsIdleIncluded)
{
    // Whatever tasks the firmware itself runs, 21 slots exist in all.
    uint16_t n = 21;
    uint32_t ids[21];
    // n goes in as the capacity of ids and comes back as the number of tasks listed, so it has to
    // be set again before each further call.
    ASSERT_EQ(0u, KRX_TaskIDList(&n, ids));
    ASSERT_GE(n, 3u);   // idle, shsvr and ShellAgent at least
    // Fills the free slots: if the firmware runs three tasks, n is 3 and the loop creates 18 more,
    // t3 to t20. create_only leaves them suspended, so none can run, end and give its slot back
    // before the count is checked.
    for (int i = n; i < 21; i++) {
        uint32_t id;
        std::string name = "t" + std::to_string(i);
        ASSERT_EQ(0u, create_only(name.c_str(), 40, [] {}, &id)) << i;
    }
    uint32_t id;
    EXPECT_EQ(OS_ERRNO_TSK_TCB_UNAVAILABLE, create_only("one-too-many", 40, [] {}, &id));
    n = 21;
    ASSERT_EQ(0u, KRX_TaskIDList(&n, ids));
    EXPECT_EQ(21u, n);
    n = 0;
    EXPECT_EQ(OS_ERRNO_TSK_IDLIST_COUNT_ZERO, KRX_TaskIDList(&n, ids));
}

// Each failing row breaks one rule and keeps its other values acceptable, so the error code tells
// which check fired. Where the stack is not the subject its size is 0, which takes the default and
// stays clear of the size checks.
TEST_F(Tasks, CreationParametersAreCheckedInOrder)
{
    struct Case {
        const char *what;
        uint32_t stack;
        uint32_t stackAddr;
        uint16_t prio;
        uint16_t queues;
        const char *name;
        bool entry;
        uint32_t expected;
    };
    // Aligned to 16 so that ownAddr + 8 is certain to be misaligned, and static because the task
    // of the "own" row still has this array as its stack when the test function returns.
    alignas(16) static uint8_t own[2048];
    const uint32_t ownAddr = (uint32_t)(uintptr_t)own;
    // In the "q" row 480 bytes is a multiple of 16 and above the minimum of 464, so the size alone
    // would pass. The queue area is taken out of a caller's stack, and the 16 bytes to spare do
    // not hold two queues; with 1024 bytes the same two queues fit.
    const Case cases[] = {
        {"464 bytes is the minimum", 464, 0, 30, 0, "s464", true, 0},
        {"448 bytes is too small", 448, 0, 30, 0, "s448", true, OS_ERRNO_TSK_STKSZ_TOO_SMALL},
        {"not a multiple of 16", 1000, 0, 30, 0, "s1000", true, OS_ERRNO_TSK_STKSZ_NOT_ALIGN},
        {"unaligned caller stack", 1024, ownAddr + 8, 30, 0, "unal", true, OS_ERRNO_TSK_STKADDR_NOT_ALIGN},
        {"caller stack minus queues too small", 480, ownAddr, 30, 2, "q", true, OS_ERRNO_TSK_STKSZ_TOO_SMALL},
        {"caller stack with queues", 1024, ownAddr, 30, 2, "own", true, 0},
        {"nine queues", 0, 0, 30, 9, "q9", true, OS_ERRNO_TSK_QUENUM_ERROR},
        {"priority 64", 0, 0, 64, 0, "p64", true, OS_ERRNO_TSK_PRIOR_ERROR},
        {"empty name", 0, 0, 30, 0, "", true, OS_ERRNO_TSK_NAME_EMPTY},
        {"no entry", 0, 0, 30, 0, "noentry", false, OS_ERRNO_TSK_ENTRY_NULL},
    };
    for (const Case &c : cases) {
        TaskInitParam p;
        memset(&p, 0, sizeof(p));
        TaskEntryFunc entry = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
        p.pfnTaskEntry = c.entry ? entry : nullptr;
        p.usTaskPrio = c.prio;
        p.usQueueNum = c.queues;
        p.uwStackSize = c.stack;
        p.uwStackAddr = c.stackAddr;
        p.pcName = c.name;
        uint32_t id = 0;
        EXPECT_EQ(c.expected, KRX_TaskCreateOnly(&id, &p)) << c.what;
    }
    // A stack size of 0 takes the default and is written back.
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
    p.usTaskPrio = 30;
    p.pcName = "default";
    uint32_t id;
    ASSERT_EQ(0u, KRX_TaskCreateOnly(&id, &p));
    // The parameter structure is an output too: the creation replaces the 0 by the size used, 4096
    // bytes, and the task information below must report the same figure.
    EXPECT_EQ(0x1000u, p.uwStackSize);
    TaskInfo info;
    ASSERT_EQ(0u, KRX_TaskInfoGet(id, &info));
    EXPECT_EQ(0x1000u, info.uwStackSize);
    // KRX_TaskCreateOnly leaves the task suspended; it becomes ready only through KRX_TaskResume.
    EXPECT_EQ(OS_TSK_SUSPEND, info.usTaskStatus);
    EXPECT_STREQ("default", info.acName);
}

// A stack whose size with the queue area behind it passes 32 bits cannot be
// had: no memory, with the name and the slot given back, as for a large size
// that does not pass it. A caller's stack that would run past 4 GB is no
// memory either.
TEST_F(Tasks, StackAndQueueAreaBeyondFourGigabytesIsNoMemory)
{
    struct Case {
        uint32_t stack;
        uint16_t queues;
        uint32_t stackAddr;
    };
    // Sizes and addresses are multiples of 16, so the alignment checks cannot reject a row first.
    // 0xfffffff0 without queues still fits in 32 bits, with two queues the sum wraps. In the last
    // two rows the end of the caller's stack wraps: 0xfffff000 + 0x2000 is 0x100001000, and
    // 0xfffff010 + 0x1000 is 0x100000010.
    const Case cases[] = {{0xfffffff0u, 0, 0},           {0xfffffff0u, 2, 0},         {0xffffffe0u, 8, 0},
                          {0x2000u, 0, 0xfffff000u},     {0x1000u, 1, 0xfffff010u}};
    for (const Case &c : cases) {
        // Creating and deleting a task first shows which id the next creation will get. The failed
        // creation in between must not use it up, so "after" has to receive the same id.
        uint32_t before;
        ASSERT_EQ(0u, create_only("before", 30, [] {}, &before));
        ASSERT_EQ(0u, KRX_TaskDelete(before));
        TaskInitParam p;
        memset(&p, 0, sizeof(p));
        p.pfnTaskEntry = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
        p.usTaskPrio = 30;
        p.usQueueNum = c.queues;
        p.uwStackSize = c.stack;
        p.uwStackAddr = c.stackAddr;
        p.pcName = "huge";
        uint32_t id = 0;
        EXPECT_EQ(OS_ERRNO_TSK_NO_MEMORY, KRX_TaskCreateOnly(&id, &p)) << std::hex << c.stack << "+" << c.queues;
        uint32_t found;
        // A name left in the registry by the failed creation would be found here.
        EXPECT_EQ(OS_ERRNO_HUNT_NAME_NOT_FOUND, KRX_HuntByName(0, "huge", &found)) << c.queues;
        uint32_t after;
        ASSERT_EQ(0u, create_only("after", 30, [] {}, &after));
        EXPECT_EQ(before, after) << "the slot went back to the free list";
        // Gives the slot back so that the next row starts from the same free list.
        ASSERT_EQ(0u, KRX_TaskDelete(after));
    }
}

// A task cannot release the stack it is running on, so its slot is reclaimed later. Already before
// that, the id counts as not created and the status is exactly unused; the next creation then
// receives the same id.
TEST_F(Tasks, SelfDeletedSlotIsRecycledAtTheNextCreation)
{
    static uint32_t selfId;
    // selfId is static, so the task body can write it without a capture and the host can compare
    // it with the id that spawn returned.
    uint32_t gone = spawn("gone", 10, [] {
        ASSERT_EQ(0u, KRX_TaskSelf(&selfId));
        note("before delete");
        KRX_TaskDelete(selfId);
        note("after delete");   // never runs
    });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"before delete"}), log);
    EXPECT_EQ(gone, selfId);
    EXPECT_EQ(0u, KRX_TaskIDCheck(gone));
    EXPECT_EQ(OS_TSK_UNUSED, KRX_TaskStatusGet(gone));
    uint32_t next;
    ASSERT_EQ(0u, create_only("next", 10, [] {}, &next));
    EXPECT_EQ(gone, next);
}

// b stays in existence to show that the freed slot itself is reused, not merely the next one in
// sequence. A second deletion of a is refused because the slot is already unused.
TEST_F(Tasks, DeletedTaskIdGoesToTheNextCreation)
{
    uint32_t a, b;
    ASSERT_EQ(0u, create_only("a", 30, [] {}, &a));
    ASSERT_EQ(0u, create_only("b", 30, [] {}, &b));
    ASSERT_EQ(0u, KRX_TaskDelete(a));
    EXPECT_EQ(OS_ERRNO_TSK_NOT_CREATED, KRX_TaskDelete(a));
    uint32_t c;
    ASSERT_EQ(0u, create_only("c", 30, [] {}, &c));
    EXPECT_EQ(a, c);
    EXPECT_EQ(OS_ERRNO_TSK_OPERATE_IDLE, KRX_TaskDelete(g_uwIdleTaskID));
    // The nearest ids outside the table on either side. With a base of 16 and 21 slots the valid
    // ids are 16 to 36, so 15 and 37 are tried.
    EXPECT_EQ(OS_ERRNO_TSK_ID_INVALID, KRX_TaskDelete(g_uwTskBaseID - 1));
    EXPECT_EQ(OS_ERRNO_TSK_ID_INVALID, KRX_TaskDelete(g_uwTskBaseID + g_uwTskMaxNum));
}

// Deleting a task that is not running sets the unused bit and clears the
// suspended one; the bits of what it was waiting for stay. Only a slot whose
// status is exactly unused makes KRX_TaskNameGet refuse; for the others the
// name registry answers with the removed name.
TEST_F(Tasks, DeletingAWaitingTaskKeepsItsWaitBits)
{
    static uint32_t sem;
    ASSERT_EQ(0u, KRX_SemCreate(0, &sem));
    struct Case {
        const char *what;
        std::function<void()> body;   // null: created, never started
        bool suspend;                 // suspended after it blocked
        uint16_t status;              // after the deletion
    };
    // The expected status is what the wait had set, plus unused and without suspended. The event
    // row waits for ever and so carries no OS_TSK_TIMEOUT, unlike the semaphore row with its limit
    // of 100 ticks.
    const Case cases[] = {
        {"created, never started", nullptr, false, OS_TSK_UNUSED},
        {"ready", [] {}, false, OS_TSK_UNUSED},
        {"delayed", [] { KRX_TaskDelay(100); }, false, OS_TSK_UNUSED | OS_TSK_DELAY},
        {"delayed and suspended", [] { KRX_TaskDelay(100); }, true, OS_TSK_UNUSED | OS_TSK_DELAY},
        {"semaphore with a time-out", [] { KRX_SemPend(sem, 100); }, false,
         OS_TSK_UNUSED | OS_TSK_PEND | OS_TSK_TIMEOUT},
        {"all of two events for ever",
         [] { KRX_EventRead(0x3, OS_EVENT_ALL | OS_EVENT_WAIT, OS_EVENT_WAIT_FOREVER, nullptr); }, false,
         OS_TSK_UNUSED | OS_TSK_EVENT_PEND | OS_TSK_EVENT_ALL},
    };
    for (const Case &c : cases) {
        uint32_t id;
        ASSERT_EQ(0u, create_only("victim", 30, c.body ? c.body : [] {}, &id)) << c.what;
        if (c.body) {
            ASSERT_EQ(0u, KRX_TaskResume(id)) << c.what;
            // The "ready" row is resumed but must not run: its empty body would return and the
            // task would be gone before the deletion under test. The firmware is stopped here, so
            // without run_ms the task stays ready.
            if (c.status != OS_TSK_UNUSED) {
                run_ms(1);   // now it blocks
            }
        }
        if (c.suspend) {
            ASSERT_EQ(0u, KRX_TaskSuspend(id)) << c.what;
        }
        ASSERT_EQ(0u, KRX_TaskDelete(id)) << c.what;
        EXPECT_EQ(c.status, KRX_TaskStatusGet(id)) << c.what;
        EXPECT_EQ(0u, KRX_TaskIDCheck(id)) << c.what;
        // The leftover wait bits do not make the slot usable: the unused bit alone is enough for a
        // refusal.
        EXPECT_EQ(OS_ERRNO_TSK_NOT_CREATED, KRX_TaskResume(id)) << c.what;
        char *name = nullptr;
        if (c.status == OS_TSK_UNUSED) {
            EXPECT_EQ(OS_ERRNO_TSK_NOT_CREATED, KRX_TaskNameGet(id, &name)) << c.what;
        } else {
            ASSERT_EQ(0u, KRX_TaskNameGet(id, &name)) << c.what;
            // A removed name has its first character overwritten with 0xff, which is how the
            // registry's answer is recognised here.
            EXPECT_EQ('\xff', name[0]) << c.what;
        }
    }
    // No time-out of a deleted task fires, none waits on the semaphore any more,
    // and a new task in the last slot starts from a clean status.
    run_ms(200);
    EXPECT_TRUE(log.empty());
    // Succeeds only if the deletion also took the victim off the semaphore's list of waiters.
    EXPECT_EQ(0u, KRX_SemDelete(sem));
    uint32_t fresh;
    ASSERT_EQ(0u, create_only("fresh", 30, [] {}, &fresh));
    // Equality with the whole status, not a test of one bit, so a wait bit inherited from the
    // previous owner of the slot would show.
    EXPECT_EQ(OS_TSK_SUSPEND, KRX_TaskStatusGet(fresh));
}

// Runs the same four bad calls through every operation in the table. The interesting one combines
// two errors, a null output and a bad id, because the code returned then reveals which argument is
// checked first.
TEST_F(Tasks, OperationsOnOneTaskCheckTheirArgumentsInOrder)
{
    uint32_t unused;
    ASSERT_EQ(0u, create_only("gone", 30, [] {}, &unused));
    // Deleted without ever having been started, so its status is exactly unused. KRX_TaskNameGet
    // needs that to answer "not created"; with wait bits left over it would return the removed
    // name instead.
    ASSERT_EQ(0u, KRX_TaskDelete(unused));
    // The first id past the table.
    const uint32_t bad = g_uwTskBaseID + g_uwTskMaxNum;

    // Each operation with a null output (where it has one) or a valid one.
    struct Op {
        const char *name;
        // The flag asks for a null output pointer; the operations without an output ignore it.
        std::function<uint32_t(uint32_t id, bool nullOut)> call;
        uint32_t nullWithBadId;   // what a null output and a bad id give together
    };
    static TaskInfo info;
    static TaskStackInfo stack;
    static TaskContext ctx;
    static TaskCB *tcb;
    static uint16_t u16a, u16b;
    static char *name;
    // The expected codes show two groups: PriorityGet and NameGet look at the id first, while the
    // operations that expect OS_ERRNO_TSK_PTR_NULL look at the pointer first. PendSemGet gets a
    // null in its first output only.
    const std::vector<Op> ops = {
        {"Resume", [](uint32_t id, bool) { return KRX_TaskResume(id); }, OS_ERRNO_TSK_ID_INVALID},
        {"Suspend", [](uint32_t id, bool) { return KRX_TaskSuspend(id); }, OS_ERRNO_TSK_ID_INVALID},
        {"Delete", [](uint32_t id, bool) { return KRX_TaskDelete(id); }, OS_ERRNO_TSK_ID_INVALID},
        {"PrioritySet", [](uint32_t id, bool) { return KRX_TaskPrioritySet(id, 12); }, OS_ERRNO_TSK_ID_INVALID},
        {"PriorityGet", [](uint32_t id, bool n) { return KRX_TaskPriorityGet(id, n ? nullptr : &u16a); },
         OS_ERRNO_TSK_ID_INVALID},
        {"NameGet", [](uint32_t id, bool n) { return KRX_TaskNameGet(id, n ? nullptr : &name); },
         OS_ERRNO_TSK_ID_INVALID},
        {"PendSemGet", [](uint32_t id, bool n) { return KRX_TaskPendSemGet(id, n ? nullptr : &u16a, &u16b); },
         OS_ERRNO_TSK_PTR_NULL},
        {"InfoGet", [](uint32_t id, bool n) { return KRX_TaskInfoGet(id, n ? nullptr : &info); },
         OS_ERRNO_TSK_PTR_NULL},
        {"StackInfoGet", [](uint32_t id, bool n) { return KRX_TaskStackInfoGet(id, n ? nullptr : &stack); },
         OS_ERRNO_TSK_PTR_NULL},
        {"ContextGet", [](uint32_t id, bool n) { return KRX_TaskContextGet(id, n ? nullptr : &ctx); },
         OS_ERRNO_TSK_PTR_NULL},
        {"TcbAddrGet", [](uint32_t id, bool n) { return KRX_TaskTcbAddrGet(id, n ? nullptr : &tcb); },
         OS_ERRNO_TSK_PTR_NULL},
    };
    for (const Op &op : ops) {
        EXPECT_EQ(OS_ERRNO_TSK_ID_INVALID, op.call(bad, false)) << op.name;
        EXPECT_EQ(OS_ERRNO_TSK_ID_INVALID, op.call(g_uwTskBaseID - 1, false)) << op.name;
        EXPECT_EQ(OS_ERRNO_TSK_NOT_CREATED, op.call(unused, false)) << op.name;
        EXPECT_EQ(op.nullWithBadId, op.call(bad, true)) << op.name;
    }
    // KRX_TaskIDCheck answers yes or no instead of an error code, and an id outside the table is
    // simply a no.
    EXPECT_EQ(0u, KRX_TaskIDCheck(unused));
    EXPECT_EQ(0u, KRX_TaskIDCheck(bad));
    EXPECT_EQ(1u, KRX_TaskIDCheck(g_uwIdleTaskID));
}

// The body deletes nothing itself; the return from it is enough for the id to stop being valid.
TEST_F(Tasks, TaskReturningFromItsEntryIsDeleted)
{
    uint32_t id = spawn("short", 10, [] { note("ran"); });
    run_ms(1);
    EXPECT_EQ(1u, log.size());
    EXPECT_EQ(0u, KRX_TaskIDCheck(id));
}

// The three tasks delay in the same tick for the same time, so only the order of insertion can
// separate them. "short" delays last because of its lower priority, yet wakes first: the earlier
// expiry counts, not the time of the call.
TEST_F(Tasks, EqualDelaysWakeInTheOrderTheyWereDelayed)
{
    for (const char *name : {"first", "second", "third"}) {
        std::string n = name;
        // n is captured by value because the loop's string is destroyed before run_ms lets the
        // task run.
        spawn(name, 20, [n] {
            uint64_t start = KRX_TickCountGet();
            KRX_TaskDelay(5);
            note(n + " " + std::to_string(KRX_TickCountGet() - start));
        });
    }
    spawn("short", 25, [] {
        KRX_TaskDelay(2);
        note("short");
    });
    run_ms(10);
    EXPECT_EQ((std::vector<std::string>{"short", "first 5", "second 5", "third 5"}), log);
}

// A delay of 0 is a yield to a task of equal priority. "alone" has no such partner and gets an
// error, whereas pairA lets B run first and then returns with 0. A real delay while the scheduler
// is locked is refused at once, without blocking.
TEST_F(Tasks, DelayErrorsAndZeroDelay)
{
    static uint32_t zero, inLock, yielded;
    spawn("alone", 12, [] {
        zero = KRX_TaskDelay(0);
        KRX_TaskLock();
        inLock = KRX_TaskDelay(3);
        KRX_TaskUnlock();
    });
    spawn("pairA", 13, [] {
        yielded = KRX_TaskDelay(0);
        note("A back");
    });
    spawn("pairB", 13, [] { note("B"); });
    run_ms(2);
    EXPECT_EQ(OS_ERRNO_TSK_YIELD_NOT_ENOUGH, zero);
    EXPECT_EQ(OS_ERRNO_TSK_DELAY_IN_LOCK, inLock);
    EXPECT_EQ(0u, yielded);
    EXPECT_EQ((std::vector<std::string>{"B", "A back"}), log);
}

// The suspended state and the delay are independent: suspending neither stops nor restarts the
// delay, and resuming does not cut it short. The task must wake exactly 5 ticks after start.
TEST_F(Tasks, ResumingASuspendedDelayedTaskLeavesItDelayed)
{
    static uint32_t start;
    start = KRX_TickCountGet();
    uint32_t id = spawn("sleeper", 10, [] {
        KRX_TaskDelay(5);
        note("woke " + std::to_string(KRX_TickCountGet()));
    });
    run_ms(1);   // it is now delayed
    ASSERT_EQ(0u, KRX_TaskSuspend(id));
    EXPECT_EQ(OS_ERRNO_TSK_ALREADY_SUSPENDED, KRX_TaskSuspend(id));
    ASSERT_EQ(0u, KRX_TaskResume(id));
    EXPECT_EQ(OS_ERRNO_TSK_NOT_SUSPENDED, KRX_TaskResume(id));
    EXPECT_TRUE(KRX_TaskStatusGet(id) & OS_TSK_DELAY);
    // Three ticks have passed after this, fewer than the delay of 5, so the log must still be
    // empty although the task was resumed.
    run_ms(2);
    EXPECT_TRUE(log.empty());
    run_ms(5);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("woke " + std::to_string(start + 5), log[0]);
}

// The delay of 2 ticks runs out during the suspension. That clears the delay bit but does not make
// the task ready, so of the three bits checked only the suspended one remains until
// KRX_TaskResume.
TEST_F(Tasks, SuspendedWhileDelayedRunsOnlyAfterResume)
{
    uint32_t id = spawn("sleeper", 10, [] {
        KRX_TaskDelay(2);
        note("woke");
    });
    run_ms(1);
    ASSERT_EQ(0u, KRX_TaskSuspend(id));
    run_ms(5);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(OS_TSK_SUSPEND, KRX_TaskStatusGet(id) & (OS_TSK_SUSPEND | OS_TSK_DELAY | OS_TSK_READY));
    ASSERT_EQ(0u, KRX_TaskResume(id));
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"woke"}), log);
}

// A named yield differs from a plain one in where the caller goes. The ready list a, b, c becomes
// c, a, b: c is put at the head and a stays in front of b, as the expected log shows.
TEST_F(Tasks, YieldToANamedTaskAndRoundRobin)
{
    static uint32_t b, c, out, alone, wrong, named;
    ASSERT_EQ(0u, create_only("b", 15, [] { note("b"); }, &b));
    ASSERT_EQ(0u, create_only("c", 15, [] { note("c"); }, &c));
    spawn("a", 15, [] {
        // b and c are still suspended, so a is the only ready task at priority 15 and there is
        // nobody to yield to.
        alone = KRX_TaskYield(15, OS_TSK_INVALID_ID, &out);
        // Resuming a task of equal priority does not switch, so a carries on and both are in the
        // ready list for the yields below.
        KRX_TaskResume(b);
        KRX_TaskResume(c);
        // The idle task exists but has priority 63, so it is not in the ready list of priority 15.
        wrong = KRX_TaskYield(15, g_uwIdleTaskID, &out);
        named = KRX_TaskYield(15, c, &out);   // c moves to the head and runs next
        note("a again " + std::to_string(out == c));
    });
    run_ms(1);
    EXPECT_EQ(OS_ERRNO_TSK_YIELD_NOT_ENOUGH, alone);
    EXPECT_EQ(OS_ERRNO_TSK_YIELD_INVALID_TASK, wrong);
    EXPECT_EQ(0u, named);
    EXPECT_EQ((std::vector<std::string>{"c", "a again 1", "b"}), log);
}

// Without a named task the caller goes to the tail: a, b, c becomes b, c, a. The output receives
// the id of the task that takes over, here b.
TEST_F(Tasks, YieldRotatesTheReadyList)
{
    static uint32_t out, second;
    spawn("a", 15, [] {
        EXPECT_EQ(0u, KRX_TaskYield(15, OS_TSK_INVALID_ID, &out));
        note("a back");
    });
    second = spawn("b", 15, [] { note("b"); });
    spawn("c", 15, [] { note("c"); });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a back"}), log);
    EXPECT_EQ(second, out);
}

// Both tasks are ready but have not run. Raising "low" from 40 to 20 must move it to the other
// ready list, ahead of "mid" at 30; if only the stored number changed, "mid" would run first.
TEST_F(Tasks, PriorityChangeMovesAReadyTask)
{
    uint32_t low = spawn("low", 40, [] { note("low"); });
    spawn("mid", 30, [] { note("mid"); });
    ASSERT_EQ(0u, KRX_TaskPrioritySet(low, 20));
    uint16_t prio = 0;
    ASSERT_EQ(0u, KRX_TaskPriorityGet(low, &prio));
    EXPECT_EQ(20u, prio);
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"low", "mid"}), log);
    EXPECT_EQ(OS_ERRNO_TSK_OPERATE_IDLE, KRX_TaskPrioritySet(g_uwIdleTaskID, 10));
    // Priorities end at 63, the idle task's own, so 64 is the first value out of range.
    EXPECT_EQ(OS_ERRNO_TSK_PRIOR_ERROR, KRX_TaskPrioritySet(low, 64));
}

// Creating the task of priority 5 would normally switch at once. Under the lock the switch is held
// back, and KRX_TaskUnlock carries it out before it returns, so "high" comes before "unlocked".
TEST_F(Tasks, TaskLockHoldsOffSwitches)
{
    spawn("locker", 30, [] {
        KRX_TaskLock();
        uint32_t id;
        TaskInitParam p;
        memset(&p, 0, sizeof(p));
        p.pfnTaskEntry = [](uint32_t, uint32_t, uint32_t, uint32_t) { note("high"); };
        p.usTaskPrio = 5;
        p.pcName = "high";
        KRX_TaskCreate(&id, &p);
        note("still locked");
        KRX_TaskUnlock();
        note("unlocked");
    });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"still locked", "high", "unlocked"}), log);
}

// The stack has the minimum size of 464 bytes. The first word holds the guard, the untouched part
// the fill pattern, and the top 196 bytes a prepared frame, from which the first switch loads the
// registers. The saved stack pointer is therefore bottom + 268.
TEST_F(Tasks, NewTaskStackAndContextLayout)
{
    uint32_t id;
    ASSERT_EQ(0u, create_only("fresh", 30, [] {}, &id, 464));
    TaskCB *tcb = nullptr;
    ASSERT_EQ(0u, KRX_TaskTcbAddrGet(id, &tcb));
    const uint32_t *stack = (const uint32_t *)(uintptr_t)tcb->uwStackBottom;
    EXPECT_EQ(OS_TSK_STACK_GUARD, stack[0]);
    EXPECT_EQ(0xcacacacau, stack[1]);
    EXPECT_EQ(tcb->uwStackBottom + 464 - 196, tcb->uwSavedSP);

    TaskContext ctx;
    ASSERT_EQ(0u, KRX_TaskContextGet(id, &ctx));
    // The first argument of osTaskEntry is passed in r0 and must be the task's id. The other
    // registers checked hold their own number repeated in each byte, with r10 as 0x10 and r12 as
    // 0x12.
    EXPECT_EQ(id, ctx.auwR[0]);
    EXPECT_EQ(0x01010101u, ctx.auwR[1]);
    EXPECT_EQ(0x09090909u, ctx.auwR[9]);
    EXPECT_EQ(0x10101010u, ctx.auwR[10]);
    EXPECT_EQ(0x12121212u, ctx.auwR[12]);
    EXPECT_EQ(0u, ctx.uwLR);
    // Supervisor mode in ARM state with interrupts enabled.
    EXPECT_EQ(0x13u, ctx.uwCPSR);
    EXPECT_EQ((uint32_t)(uintptr_t)&osTaskEntry, ctx.uwPC);

    TaskStackInfo si;
    ASSERT_EQ(0u, KRX_TaskStackInfoGet(id, &si));
    EXPECT_EQ(tcb->uwStackBottom, si.uwBottom);
    EXPECT_EQ(tcb->uwStackBottom + 464, si.uwTop);
    EXPECT_EQ(196u, si.uwCurrUsed);
    EXPECT_EQ(196u, si.uwPeakUsed);
    EXPECT_EQ(0u, si.uwOverflow);

    // A deeper write below the frame raises the peak; a damaged guard marks overflow.
    ((uint32_t *)(uintptr_t)tcb->uwStackBottom)[40] = 0;
    ASSERT_EQ(0u, KRX_TaskStackInfoGet(id, &si));
    // Word 40 lies 160 bytes above the bottom, below the frame that starts at 268. The peak is
    // counted from the top down to the lowest overwritten word: 464 - 160 = 304 bytes.
    EXPECT_EQ(464u - 160u, si.uwPeakUsed);
    ((uint32_t *)(uintptr_t)tcb->uwStackBottom)[0] = 0;
    ASSERT_EQ(0u, KRX_TaskStackInfoGet(id, &si));
    // With the guard gone the depth is no longer known, so the peak reads as the largest value
    // instead of a size.
    EXPECT_EQ(0xffffffffu, si.uwPeakUsed);
    EXPECT_EQ(1u, si.uwOverflow);
}

// The registers of a running task are in the CPU and any frame on its stack is stale, so the call
// refuses the caller's own id.
TEST_F(Tasks, ContextOfTheCallerItselfIsRefused)
{
    static uint32_t self, ret;
    spawn("me", 10, [] {
        KRX_TaskSelf(&self);
        TaskContext ctx;
        ret = KRX_TaskContextGet(self, &ctx);
    });
    run_ms(1);
    EXPECT_EQ(OS_ERRNO_TSK_CONTEXT_SELF, ret);
}

TEST_F(Tasks, SwitchedOutTaskLeavesItsFrame)
{
    uint32_t id = spawn("waiter", 10, [] { KRX_TaskDelay(100); });
    run_ms(1);
    TaskContext ctx;
    ASSERT_EQ(0u, KRX_TaskContextGet(id, &ctx));
    EXPECT_EQ(id, ctx.auwR[0]);
    // Only the mode bits are compared, since the condition flags depend on where the task was
    // switched out.
    EXPECT_EQ(OS_CPSR_MODE_SVC, ctx.uwCPSR & OS_CPSR_MODE_MASK);
    TaskInfo info;
    ASSERT_EQ(0u, KRX_TaskInfoGet(id, &info));
    EXPECT_EQ(OS_TSK_DELAY, info.usTaskStatus);
    // Both calls must read the program counter from the same saved frame.
    EXPECT_EQ(ctx.uwPC, info.uwPC);
}

TEST_F(Tasks, IdleTaskIsNamedAndProtected)
{
    char *name = nullptr;
    ASSERT_EQ(0u, KRX_TaskNameGet(g_uwIdleTaskID, &name));
    EXPECT_STREQ("IdleCore000", name);
    EXPECT_EQ(OS_ERRNO_TSK_OPERATE_IDLE, KRX_TaskSuspend(g_uwIdleTaskID));
    uint16_t prio;
    ASSERT_EQ(0u, KRX_TaskPriorityGet(g_uwIdleTaskID, &prio));
    EXPECT_EQ(63u, prio);
    // Task ids follow the 16 software interrupts.
    EXPECT_EQ(16u, g_uwTskBaseID);
    EXPECT_EQ(21u, g_uwTskMaxNum);
}

// A waiter whose time-out the tick scan ended is already off the delay list
// (0x0010 stays set until it runs). Deleting it before it runs, suspended
// (0x0014) or ready (0x0050), must not unlink it from the delay list again:
// the other delayed task must still wake on time.
TEST_F(Tasks, DeletingAWaiterWhoseTimeOutEndedBeforeItRan)
{
    static uint32_t sem, queue, victim;
    ASSERT_EQ(0u, KRX_SemCreate(0, &sem));
    // The number of queues is registered before osQueueInit sets them up, and KRX_QueueCreate
    // needs both steps.
    ASSERT_EQ(0u, osQueueRegister(1));   // queues are not set up at start-up
    ASSERT_EQ(0u, osQueueInit());
    ASSERT_EQ(0u, KRX_QueueCreate(2, 8, &queue));
    struct Wait {
        const char *what;
        std::function<void()> body;   // waits 3 ticks for something that never comes
    };
    const Wait waits[] = {
        {"semaphore", [] { KRX_SemPend(sem, 3); }},
        {"message", [] {
             void *body;
             uint32_t msgId, sender;
             KRX_MsgQRecv(&body, &msgId, &sender, 0, 3);
         }},
        {"events", [] { KRX_EventRead(0x1, OS_EVENT_ANY | OS_EVENT_WAIT, 3, nullptr); }},
        {"queue", [] {
             uint8_t buf[8];
             uint32_t len = sizeof(buf);
             KRX_QueueRead(queue, buf, &len, 3);
         }},
    };
    // Four kinds of wait, each deleted once while suspended and once while ready. Every round has
    // its own bystander with a delay of 20 ticks, whose wake-up time shows whether the delay list
    // is still intact.
    for (const Wait &w : waits) {
        for (bool suspended : {true, false}) {
            std::string what = std::string(w.what) + (suspended ? ", suspended" : ", ready");
            // The fixture's log lasts through the whole test, so the previous round's entry has to
            // go.
            log.clear();
            static uint64_t start;
            start = KRX_TickCountGet();
            spawn("bystander", 25, [] {
                KRX_TaskDelay(20);
                note("bystander " + std::to_string(KRX_TickCountGet() - start));
            });
            victim = spawn("victim", 30, w.body, 1);
            run_ms(1);   // both are on the delay list now
            static uint16_t status;
            static uint32_t deleted;
            if (suspended) {
                ASSERT_EQ(0u, KRX_TaskSuspend(victim)) << what;
                run_ms(5);   // the time-out ends while it is suspended
                status = KRX_TaskStatusGet(victim);
                deleted = KRX_TaskDelete(victim);
            } else {
                // A busier task sees the time-out end and deletes the waiter
                // before it gets to run.
                spawn("killer", 10, [] {
                    KRX_DelayMs(6);
                    status = KRX_TaskStatusGet(victim);
                    deleted = KRX_TaskDelete(victim);
                });
                run_ms(8);
            }
            EXPECT_EQ(suspended ? OS_TSK_SUSPEND | OS_TSK_TIMEOUT : OS_TSK_READY | OS_TSK_TIMEOUT, status)
                << what;
            EXPECT_EQ(0u, deleted) << what;
            EXPECT_EQ(0u, KRX_TaskIDCheck(victim)) << what;
            // At most 9 ms have passed since the bystander was spawned, so 30 more take it well
            // beyond its 20 ticks.
            run_ms(30);
            EXPECT_EQ((std::vector<std::string>{"bystander 20"}), log) << what;
        }
    }
}

// The task module's own idle entry (the CPU-usage module replaces it in this
// firmware): idle hooks, then the core-sleep hook with interrupts masked.
TEST_F(Tasks, DefaultIdleEntryCallsTheCoreSleepHookMasked)
{
    static uint32_t calls;
    static uint32_t unmasked;
    calls = 0;
    unmasked = 0;
    g_pfnTskCoreSleep = [] {
        // The lock is taken only to learn the interrupt state on entry, which KRX_IntLock returns;
        // it is restored at once. A clear IRQ mask bit in that value counts as a call with
        // interrupts enabled.
        uint32_t prev = KRX_IntLock();
        KRX_IntRestore(prev);
        calls++;
        unmasked += (prev & OS_CPSR_IRQ_MASK) == 0 ? 1u : 0u;
    };
    uint32_t id = OS_TSK_INVALID_ID;
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = osTskIdle;
    // One step above the firmware's own idle task at 63, so this one gets the idle time instead.
    p.usTaskPrio = 62;
    p.pcName = "idle2";
    ASSERT_EQ(0u, KRX_TaskCreate(&id, &p));
    run_ms(5);
    g_pfnTskCoreSleep = nullptr;
    EXPECT_GE(calls, 5u) << "at least once per tick";
    EXPECT_EQ(0u, unmasked);
}
