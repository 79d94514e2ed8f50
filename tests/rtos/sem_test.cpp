// Semaphores, mutexes and fast semaphores on a booted kernel.
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

using Semaphores = BootedFirmware;

// Gives the current priority, inheritance included, so a task of base priority 30 can read 10
// while a higher one waits for its mutex. The status is not checked; 0xffff is preset as a value
// no task here uses.
static uint16_t prio_of(uint32_t id)
{
    uint16_t p = 0xffff;
    KRX_TaskPriorityGet(id, &p);
    return p;
}

TEST_F(Semaphores, CreationChecks)
{
    uint32_t id;
    EXPECT_EQ(OS_ERRNO_SEM_OVERFLOW, KRX_SemCreate(0xffffffffu, &id));
    EXPECT_EQ(OS_ERRNO_SEM_PTR_NULL, KRX_SemCreate(0, nullptr));
    EXPECT_EQ(OS_ERRNO_SEM_MODE_INVALID, KRX_SemCCreate(0, &id, 2));
    EXPECT_EQ(OS_ERRNO_SEM_MODE_INVALID, KRX_SemBCreate(0, &id, 2));
    EXPECT_EQ(OS_ERRNO_SEM_BIN_VALUE_ERR, KRX_SemBCreate(2, &id, 1));
    // A start value of 1 is refused with mode 0 but accepted with mode 1, which is how the mutex
    // below is made.
    EXPECT_EQ(OS_ERRNO_SEM_BIN_NO_FIFO, KRX_SemBCreate(1, &id, 0));

    // Kinds as the information record shows them.
    uint32_t counting, binary, mutex;
    ASSERT_EQ(0u, KRX_SemCreate(3, &counting));
    ASSERT_EQ(0u, KRX_SemBCreate(0, &binary, 0));
    ASSERT_EQ(0u, KRX_SemBCreate(1, &mutex, 1));
    SemInfo info;
    ASSERT_EQ(0u, KRX_SemInfoGet(counting, &info));
    EXPECT_EQ(3u, info.uwCount);
    EXPECT_EQ(0u, info.uwBinary);
    EXPECT_EQ(OS_SEM_OWNER_NONE, info.uwOwner);
    ASSERT_EQ(0u, KRX_SemInfoGet(mutex, &info));
    EXPECT_EQ(1u, info.uwBinary);
    EXPECT_EQ(OS_SEM_MODE_PRIOR, info.uwMode);
    EXPECT_EQ(OS_ERRNO_SEM_INFO_NULL, KRX_SemInfoGet(mutex, nullptr));
    EXPECT_EQ(OS_ERRNO_SEM_INVALID, KRX_SemInfoGet(1024, &info));
}

TEST_F(Semaphores, DeletedIdIsHandedOutNext)
{
    uint32_t a, b, c;
    ASSERT_EQ(0u, KRX_SemCreate(0, &a));
    ASSERT_EQ(0u, KRX_SemCreate(0, &b));
    ASSERT_EQ(b, a + 1);
    ASSERT_EQ(0u, KRX_SemDelete(a));
    // The second delete has to come before the next create. Once the id is handed out again it
    // names a live semaphore, and a holder of the old id would delete the new one.
    EXPECT_EQ(OS_ERRNO_SEM_INVALID, KRX_SemDelete(a));
    ASSERT_EQ(0u, KRX_SemCreate(0, &c));
    EXPECT_EQ(a, c);
}

TEST_F(Semaphores, CountsAndLimits)
{
    uint32_t bin, counting, count;
    ASSERT_EQ(0u, KRX_SemBCreate(0, &bin, 0));
    EXPECT_EQ(0u, KRX_SemPost(bin));
    EXPECT_EQ(0u, KRX_SemPost(bin));   // stays 1, no error
    ASSERT_EQ(0u, KRX_SemCountGet(bin, &count));
    EXPECT_EQ(1u, count);

    ASSERT_EQ(0u, KRX_SemCreate(0, &counting));
    // Lowering the limit to 1 makes the second post fail with the count still at 1. That count is
    // also why a limit of 0 is refused, and the limit is why a reset to 2 is.
    ASSERT_EQ(0u, KRX_SemCMaxCountSet(counting, 1));
    EXPECT_EQ(0u, KRX_SemPost(counting));
    EXPECT_EQ(OS_ERRNO_SEM_OVERFLOW, KRX_SemPost(counting));
    EXPECT_EQ(OS_ERRNO_SEM_MAXCOUNT_GREATER_THAN_CURRENT, KRX_SemCMaxCountSet(counting, 0));
    EXPECT_EQ(OS_ERRNO_SEM_MAXCOUNT_INVALID, KRX_SemCMaxCountSet(counting, 0xffffffffu));
    EXPECT_EQ(OS_ERRNO_SEM_COUNT_GET_PTR_NULL_KIND, KRX_SemCMaxCountSet(bin, 5));
    EXPECT_EQ(OS_ERRNO_SEM_OVER_MAXCOUNT, KRX_SemReset(counting, 2));
    EXPECT_EQ(0u, KRX_SemReset(counting, 0));
    EXPECT_EQ(OS_ERRNO_SEM_RESET_NOT_COUNT, KRX_SemReset(bin, 0));
    EXPECT_EQ(OS_ERRNO_SEM_COUNT_GET_PTR_NULL, KRX_SemCountGet(counting, nullptr));
}

TEST_F(Semaphores, WaitersAreWokenInOrder)
{
    static uint32_t fifo, prio;
    ASSERT_EQ(0u, KRX_SemCCreate(0, &fifo, OS_SEM_MODE_FIFO));
    ASSERT_EQ(0u, KRX_SemCCreate(0, &prio, OS_SEM_MODE_PRIOR));
    // They wait on the FIFO semaphore in the order p30, p20, p25, then on the
    // priority-ordered one.
    const int prios[] = {30, 20, 25};
    for (int i = 0; i < 3; i++) {
        std::string n = "p" + std::to_string(prios[i]);
        uint32_t delay = (uint32_t)i;
        // n and delay are captured by value, as the loop's variables are gone when the task runs.
        spawn(n.c_str(), (uint16_t)prios[i], [n, delay] {
            if (delay != 0) {
                KRX_TaskDelay(delay);
            }
            KRX_SemPend(fifo, OS_SEM_WAIT_FOREVER);
            note("fifo " + n);
            KRX_SemPend(prio, OS_SEM_WAIT_FOREVER);
            note("prio " + n);
        });
    }
    run_ms(3);
    uint32_t ids[4], n = 0;
    ASSERT_EQ(0u, KRX_SemPendListGet(fifo, &n, ids, sizeof(ids)));
    ASSERT_EQ(3u, n);
    // Room for two ids is too little for three waiters, yet n still reports 3, so a caller can
    // learn the size it needs.
    EXPECT_EQ(OS_ERRNO_SEM_INPUT_BUF_NOT_ENOUGH, KRX_SemPendListGet(fifo, &n, ids, 2 * sizeof(uint32_t)));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(OS_ERRNO_SEM_PENDED, KRX_SemDelete(fifo));
    // At priority 40 the poster is below the waiters, so a woken task runs before the next post.
    // That task then waits on prio, so the three arrive there in the order p30, p20, p25, and the
    // second poster still wakes them as p20, p25, p30.
    spawn("poster", 40, [] {
        for (int i = 0; i < 3; i++) {
            KRX_SemPost(fifo);
        }
    });
    run_ms(1);
    spawn("poster2", 40, [] {
        for (int i = 0; i < 3; i++) {
            KRX_SemPost(prio);
        }
    });
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"fifo p30", "fifo p20", "fifo p25", "prio p20", "prio p25", "prio p30"}),
              log);
}

TEST_F(Semaphores, PendTimesOutAfterItsTicks)
{
    static uint32_t sem, ret, waited;
    ASSERT_EQ(0u, KRX_SemCreate(0, &sem));
    spawn("waiter", 10, [] {
        uint64_t t0 = KRX_TickCountGet();
        ret = KRX_SemPend(sem, 5);
        waited = (uint32_t)(KRX_TickCountGet() - t0);
        note("back");
    });
    run_ms(3);
    EXPECT_TRUE(log.empty());
    run_ms(5);
    EXPECT_EQ(OS_ERRNO_SEM_TIMEOUT, ret);
    EXPECT_EQ(5u, waited);
    // The timed-out waiter left the wait list: a post now only counts.
    EXPECT_EQ(0u, KRX_SemPost(sem));
    uint32_t count;
    KRX_SemCountGet(sem, &count);
    EXPECT_EQ(1u, count);
}

TEST_F(Semaphores, PostBeforeTimeOutWakesWithSuccess)
{
    static uint32_t sem, ret = 0xdead;
    ASSERT_EQ(0u, KRX_SemCreate(0, &sem));
    uint32_t waiter = spawn("waiter", 10, [] { ret = KRX_SemPend(sem, 50); });
    run_ms(2);
    EXPECT_EQ(OS_TSK_PEND | OS_TSK_TIMEOUT, KRX_TaskStatusGet(waiter) & (OS_TSK_PEND | OS_TSK_TIMEOUT));
    uint16_t semId, state;
    ASSERT_EQ(0u, KRX_TaskPendSemGet(waiter, &semId, &state));
    EXPECT_EQ(sem, semId);
    EXPECT_EQ(OS_TSK_PEND, state);
    ASSERT_EQ(0u, KRX_SemPost(sem));   // from the host side, like an interrupt handler
    run_ms(1);
    EXPECT_EQ(0u, ret);
    run_ms(60);   // the old time-out must not fire later
    EXPECT_EQ(0u, ret);
}

TEST_F(Semaphores, NoWaitAndContextErrors)
{
    static uint32_t sem, noWait, locked;
    ASSERT_EQ(0u, KRX_SemCreate(0, &sem));
    spawn("t", 10, [] {
        noWait = KRX_SemPend(sem, OS_SEM_NO_WAIT);
        KRX_TaskLock();
        // A task that holds the scheduler lock cannot be switched out, so a wait that would block
        // is refused at once instead of sleeping 10 ticks.
        locked = KRX_SemPend(sem, 10);
        KRX_TaskUnlock();
    });
    run_ms(1);
    EXPECT_EQ(OS_ERRNO_SEM_UNAVAILABLE, noWait);
    EXPECT_EQ(OS_ERRNO_SEM_PEND_IN_LOCK, locked);
}

TEST_F(Semaphores, MutexOwnershipAndNesting)
{
    static uint32_t mtx, freePost, otherPost;
    ASSERT_EQ(0u, KRX_SemBCreate(1, &mtx, 1));
    spawn("other", 12, [] { otherPost = KRX_SemPost(mtx); });
    // Two pends by the owner need two posts. The first undoes the nesting and leaves the mutex
    // owned, so the taker, waiting since tick 1, gets it after the second.
    spawn("owner", 10, [] {
        freePost = KRX_SemPost(mtx);   // nobody owns it
        KRX_SemPend(mtx, OS_SEM_WAIT_FOREVER);
        KRX_SemPend(mtx, OS_SEM_WAIT_FOREVER);   // nested
        KRX_TaskDelay(2);                        // "other" tries to post meanwhile
        KRX_SemPost(mtx);
        note("posted once");
        KRX_SemPost(mtx);
        note("posted twice");
    });
    spawn("taker", 11, [] {
        KRX_TaskDelay(1);
        KRX_SemPend(mtx, OS_SEM_WAIT_FOREVER);
        note("taker got it");
        KRX_SemPost(mtx);
    });
    run_ms(10);
    EXPECT_EQ(OS_ERRNO_SEM_MUTEX_NOT_OWNER_POST, freePost);
    EXPECT_EQ(OS_ERRNO_SEM_MUTEX_NOT_OWNER_POST, otherPost);
    // The owner (priority 10) keeps running after its last post; the taker runs next.
    EXPECT_EQ((std::vector<std::string>{"posted once", "posted twice", "taker got it"}), log);
    SemInfo info;
    KRX_SemInfoGet(mtx, &info);
    EXPECT_EQ(OS_SEM_OWNER_NONE, info.uwOwner);
    EXPECT_EQ(1u, info.uwCount);
}

// low takes m1 at tick 0, mid takes m2 at tick 1 and blocks on m1, high blocks on m2 at tick 2.
// The raise must pass through mid to low; if it stopped at mid, low would hold up high while
// running at a lower priority.
TEST_F(Semaphores, PriorityInheritanceChainAndRestore)
{
    static uint32_t m1, m2, low, mid;
    ASSERT_EQ(0u, KRX_SemBCreate(1, &m1, 1));
    ASSERT_EQ(0u, KRX_SemBCreate(1, &m2, 1));
    low = spawn("low", 30, [] {
        KRX_SemPend(m1, OS_SEM_WAIT_FOREVER);
        KRX_TaskDelay(5);
        note("low prio " + std::to_string(prio_of(low)));
        // The post hands m1 to mid and ends the inheritance. low falls back to 30, so mid and high
        // run first and the note below comes last in the log.
        KRX_SemPost(m1);
        note("low after post " + std::to_string(prio_of(low)));
    });
    mid = spawn("mid", 20, [] {
        KRX_TaskDelay(1);
        KRX_SemPend(m2, OS_SEM_WAIT_FOREVER);
        KRX_SemPend(m1, OS_SEM_WAIT_FOREVER);   // owned by low
        note("mid prio " + std::to_string(prio_of(mid)));
        KRX_SemPost(m1);
        // Posting m2 hands it to the waiting high and drops mid to its base 20, so high runs at
        // once and its note precedes mid's.
        KRX_SemPost(m2);
        note("mid after posts " + std::to_string(prio_of(mid)));
    });
    spawn("high", 10, [] {
        KRX_TaskDelay(2);
        KRX_SemPend(m2, OS_SEM_WAIT_FOREVER);   // owned by mid, who waits on low
        note("high got m2");
        KRX_SemPost(m2);
    });
    // Ends after high's wait at tick 2 and before low's delay runs out at tick 5, so the whole
    // chain stands when it is examined.
    run_ms(3);
    // high waits on mid, mid waits on low: both owners run at high's priority.
    EXPECT_EQ(10u, prio_of(mid));
    EXPECT_EQ(10u, prio_of(low));
    EXPECT_EQ(OS_ERRNO_TSK_PRIOR_INHERIT, KRX_TaskPrioritySet(low, 5));
    EXPECT_EQ(OS_ERRNO_TSK_PRIOR_INHERIT, KRX_TaskPrioritySet(mid, 5));
    run_ms(10);
    EXPECT_EQ((std::vector<std::string>{"low prio 10", "mid prio 10", "high got m2", "mid after posts 20",
                                        "low after post 30"}),
              log);
}

// The waiter that raised the owner gives up; the owner's post then finds no
// waiter, drops to its base priority, and a ready task of higher priority
// than that base runs at once.
TEST_F(Semaphores, PostEndingAnInheritanceLetsAHigherReadyTaskRun)
{
    static uint32_t m, low;
    ASSERT_EQ(0u, KRX_SemBCreate(1, &m, 1));
    low = spawn("low", 30, [] {
        KRX_SemPend(m, OS_SEM_WAIT_FOREVER);
        KRX_TaskDelay(5);
        note("low holds at " + std::to_string(prio_of(low)));
        // Dropping to 30 has to trigger a reschedule inside the post, although no waiter is woken.
        // Without it low would log its second note before mid runs.
        KRX_SemPost(m);
        note("low after post " + std::to_string(prio_of(low)));
    });
    spawn("high", 10, [] {
        KRX_TaskDelay(1);
        // The wait ends around tick 3, but giving up does not lower low: it still reports 10 at
        // tick 5 and drops to 30 in its post.
        if (KRX_SemPend(m, 2) == OS_ERRNO_SEM_TIMEOUT) {
            note("high gave up");
        }
    });
    spawn("mid", 20, [] {
        KRX_TaskDelay(5);   // ready in the same tick as low, below low's inherited priority
        note("mid runs");
    });
    run_ms(10);
    EXPECT_EQ((std::vector<std::string>{"high gave up", "low holds at 10", "mid runs", "low after post 30"}), log);
}

TEST_F(Semaphores, PriorityCheckOfAMutexHolder)
{
    static uint32_t m, holder, waiter;
    ASSERT_EQ(0u, KRX_SemBCreate(1, &m, 1));
    holder = spawn("holder", 10, [] {
        KRX_SemPend(m, OS_SEM_WAIT_FOREVER);
        KRX_TaskDelay(10);
        KRX_SemPost(m);
    });
    waiter = spawn("waiter", 12, [] {
        KRX_TaskDelay(1);
        KRX_SemPend(m, OS_SEM_WAIT_FOREVER);
        KRX_SemPost(m);
    });
    run_ms(3);
    EXPECT_EQ(OS_ERRNO_TSK_PEND_ON_MUTEX, KRX_TaskPrioritySet(waiter, 5));
    // The waiter at 12 sets the bound. Moving the holder to 15 would put it below a task that
    // waits for it, while 11 still ranks above 12 and is accepted.
    EXPECT_EQ(OS_ERRNO_TSK_PRIOR_LOW_THAN_PEND, KRX_TaskPrioritySet(holder, 15));
    EXPECT_EQ(0u, KRX_TaskPrioritySet(holder, 11));
    EXPECT_EQ(OS_ERRNO_TSK_HOLD_MUTEX, KRX_TaskDelete(holder));
}

TEST_F(Semaphores, FastSemaphore)
{
    static uint32_t waiter, ret;
    waiter = spawn("fsem", 10, [] {
        ret = KRX_FsemPend(2);
        note("woke");
    });
    run_ms(1);
    // A negative value is the number of posts still missing: a pend for 2 reads -2. One post
    // leaves one missing, so the task sleeps on until the second.
    EXPECT_EQ((int32_t)-2, (int32_t)KRX_FsemGet(waiter));
    EXPECT_EQ(OS_ERRNO_FSEM_SET_WAITING, KRX_FsemSet(waiter, 1));
    ASSERT_EQ(0u, KRX_FsemPost(waiter));
    run_ms(1);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(0u, KRX_FsemPost(waiter));
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"woke"}), log);
    EXPECT_EQ(0u, ret);
    EXPECT_EQ(OS_FSEM_BAD_TASK, KRX_FsemGet(g_uwIdleTaskID));
    // The body has returned by now, so the task has ended and its id is unused. The idle task
    // above gets a different code.
    EXPECT_EQ(OS_FSEM_UNUSED_TASK, KRX_FsemGet(waiter));
    EXPECT_EQ(OS_ERRNO_FSEM_TASKID_INVALID, KRX_FsemPost(waiter));
    // With bit 8 set the same number takes another path and ends in the hook error, not in the
    // invalid-id error of the plain id.
    EXPECT_EQ(OS_ERRNO_FSEM_MC_HOOK_NULL, KRX_FsemPost(0x100u | waiter));
}
