// The OS layer on a booted firmware.
#include <cstring>
#include <memory>

#include "platform/log_level.h"
#include "platform/os.h"
#include "platform/platform_fixture.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "rtos/arch/host/port_base_host.h"

using OsLayer = PlatformBoot;

namespace {

struct LoopState {
    int calls = 0;
    int stop_at = 0;          // body returns non-zero at this call (0: never)
    os_sem_t wake = nullptr;  // body waits on it when set
};

int counting_body(void *arg)
{
    LoopState *s = static_cast<LoopState *>(arg);
    s->calls++;
    if (s->stop_at != 0 && s->calls >= s->stop_at)
        return 7;
    if (s->wake != nullptr)
        (void)os_sem_wait(s->wake);
    return 0;
}

}  // namespace

TEST_F(OsLayer, ThreadBodyRunsUntilItReturnsNonZeroAndWaitForExitCleansUp)
{
    LoopState st;
    st.stop_at = 3;
    uint32_t result = 1;
    uint32_t task_id = 0;
    ASSERT_TRUE(in_task([&] {
        os_thread_t *t = nullptr;
        os_thread_attr_t attr = {"looper", 30, 0, counting_body, &st, 0};
        ASSERT_EQ(0u, os_thread_create(&t, &attr));
        task_id = t->task_id;
        EXPECT_EQ(t->name, attr.name);   // the attribute's pointer, not a copy
        // Lower priority than us: it runs while we wait; it ends by itself.
        result = os_thread_wait_for_exit(t);
    }));
    EXPECT_EQ(3, st.calls);
    EXPECT_EQ(0u, result);
    EXPECT_EQ(OS_TSK_UNUSED, KRX_TaskStatusGet(task_id) & OS_TSK_UNUSED);
}

TEST_F(OsLayer, WaitForExitLeavesATaskThatReusedTheEndedThreadsId)
{
    // The body ends the thread by itself before its owner waits; a task
    // created meanwhile may get the same id. The wait must not delete it.
    LoopState st;
    st.stop_at = 1;
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {"once", 30, 0, counting_body, &st, 0};
    ASSERT_EQ(0u, os_thread_create(&t, &attr));
    uint32_t old_id = t->task_id;
    run_ms(2);
    ASSERT_EQ(1, st.calls);
    ASSERT_NE(0u, KRX_TaskStatusGet(old_id) & OS_TSK_UNUSED);

    uint32_t other = 0;
    bool other_done = false;
    uint32_t sem = 0;
    ASSERT_EQ(0u, KRX_SemCreate(0, &sem));
    ASSERT_EQ(0u, create_only("other", 40, [&] {
        (void)KRX_SemPend(sem, 0xffffffffu);
        other_done = true;
    }, &other));
    ASSERT_EQ(old_id, other);   // the RTOS handed the freed id out again
    ASSERT_EQ(0u, KRX_TaskResume(other));

    uint32_t result = 1;
    ASSERT_TRUE(in_task([&] { result = os_thread_wait_for_exit(t); }));
    EXPECT_EQ(0u, result);
    EXPECT_EQ(0u, KRX_TaskStatusGet(other) & OS_TSK_UNUSED);   // still there
    ASSERT_EQ(0u, KRX_SemPost(sem));
    run_ms(2);
    EXPECT_TRUE(other_done);
}

TEST_F(OsLayer, RequestExitTakesEffectAfterTheCurrentCallOnceTheBodyIsWoken)
{
    LoopState st;
    uint32_t result = 1;
    ASSERT_TRUE(in_task([&] {
        const os_sem_attr_t sa = {0, 1};
        ASSERT_EQ(0u, os_sem_create(&st.wake, &sa));
        os_thread_t *t = nullptr;
        os_thread_attr_t attr = {"waiter", 10, 0, counting_body, &st, 0};
        ASSERT_EQ(0u, os_thread_create(&t, &attr));   // higher priority: runs and blocks at once
        EXPECT_EQ(1, st.calls);
        EXPECT_EQ(OS_THREAD_STATUS_PEND, os_thread_get_status(t) & OS_THREAD_STATUS_PEND);
        EXPECT_EQ(0u, os_thread_request_exit(t));
        EXPECT_EQ(1, st.calls);   // still blocked: the request alone does not end it
        EXPECT_EQ(0u, os_sem_post(st.wake));
        result = os_thread_wait_for_exit(t);
        EXPECT_EQ(0u, os_sem_destroy(st.wake));
    }));
    EXPECT_EQ(1, st.calls);
    EXPECT_EQ(0u, result);
}

// The two stack-size notes are os_thread_create's own lines.
TEST_F(OsLayer, StackSizeIsRoundedAsSpecified)
{
    struct Case {
        uint32_t requested, used;
        const char *note;   // the level-D line, nullptr: none
    } cases[] = {{0, 0x1000, nullptr},
                 {0x1000, 0x1000, nullptr},
                 {0x2000, 0x2000, "<stk> stack_size = 0x2000"},
                 {0x2008, 0x2000, "<stk> stack_size = 0x2008, is not 16Byte alignment, force to set 0x2000"},
                 {0x1001, 0x1000, "<stk> stack_size = 0x1001, is not 16Byte alignment, force to set 0x1000"},
                 {0x3010, 0x3010, "<stk> stack_size = 0x3010"}};
    *p_log_level |= LOG_LEVEL_D;
    for (const Case &c : cases) {
        os_thread_t *t = nullptr;
        os_thread_attr_t attr = {"stk", 40, 1, counting_body, nullptr, c.requested};
        ASSERT_EQ(0u, os_thread_create(&t, &attr)) << c.requested;
        TaskCB *tcb = nullptr;
        ASSERT_EQ(0u, KRX_TaskTcbAddrGet(t->task_id, &tcb));
        EXPECT_EQ(c.used, tcb->uwStackSize) << std::hex << c.requested;
        EXPECT_NE(0u, tcb->usStatus & OS_TSK_SUSPEND);   // create-suspended flag
        EXPECT_EQ(0u, KRX_TaskDelete(t->task_id));
    }
    ASSERT_TRUE(flush_log());
    std::string log = uart();
    for (const Case &c : cases) {
        if (c.note == nullptr)
            continue;
        size_t at = log.find(std::string(">  ") + c.note + "\r\n");
        ASSERT_NE(std::string::npos, at) << c.note << log;
        size_t head = log.rfind("][D/os_talmor] <", at);
        ASSERT_NE(std::string::npos, head) << c.note;
        EXPECT_EQ(0u, log.compare(head, 33, "][D/os_talmor] <os_thread_create,")) << log.substr(head, at - head);
    }
}

TEST_F(OsLayer, MissingHandlesGiveTheHandleError)
{
    EXPECT_EQ(OS_MALLOC_FAILED, os_mutex_init(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_mutex_lock(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_mutex_unlock(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_mutex_destroy(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_sem_wait(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_sem_post(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_sem_destroy(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_thread_request_exit(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_thread_wait_for_exit(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_thread_get_status(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_irq_enable(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_irq_free(nullptr));
}

TEST_F(OsLayer, SemaphoreWaitsInMillisecondsAndZeroDoesNotWait)
{
    uint64_t t_zero = 0, t_ten = 0;
    uint32_t r_zero = 0, r_ten = 0;
    ASSERT_TRUE(in_task([&] {
        os_sem_t s = nullptr;
        const os_sem_attr_t sa = {0, 4};
        ASSERT_EQ(0u, os_sem_create(&s, &sa));
        uint64_t t0 = sim_now_ns();
        r_zero = os_sem_time_wait(s, 0);
        t_zero = sim_now_ns() - t0;
        t0 = sim_now_ns();
        r_ten = os_sem_time_wait(s, 10);
        t_ten = sim_now_ns() - t0;
        EXPECT_EQ(0u, os_sem_post(s));
        EXPECT_EQ(0u, os_sem_time_wait(s, 10));
        EXPECT_EQ(0u, os_sem_destroy(s));
    }));
    EXPECT_NE(0u, r_zero);
    EXPECT_LT(t_zero, 1000000u);
    EXPECT_EQ(OS_ERRNO_SEM_TIMEOUT, r_ten);
    EXPECT_GE(t_ten, 9000000u);
    EXPECT_LE(t_ten, 11000000u);
}

namespace {

uint64_t s_t0;

// The wake-up tick of a task blocked since s_t0 (0 when it has none), and
// whether its wait is bounded (the kernel's time-out bit).
uint64_t ticks_to_wake(uint32_t id, bool *bounded)
{
    TaskCB *tcb = nullptr;
    EXPECT_EQ(0u, KRX_TaskTcbAddrGet(id, &tcb));
    if (tcb == nullptr)
        return 0;
    *bounded = (tcb->usStatus & (OS_TSK_TIMEOUT | OS_TSK_DELAY)) != 0;
    return tcb->ullWakeTick - s_t0;
}

}  // namespace

// 0xffffffff ms is 0xffffffff ticks at the 1 ms tick. The delay has no
// "forever" count: it sleeps exactly that long. The semaphore wait does (its
// 0xffffffff waits without end): the longest finite wait stands in for it.
TEST_F(OsLayer, LongestDelayAndTimedWaitStayFinite)
{
    ASSERT_EQ(1000u, KRX_TickPerSecondGet());
    uint32_t sleeper = spawn("sleeper", 20, [] {
        s_t0 = g_ullUniTicks;
        (void)os_mdelay(0xffffffffu);
    });
    run_ms(3);
    bool bounded = false;
    EXPECT_EQ(0xffffffffull, ticks_to_wake(sleeper, &bounded));
    EXPECT_TRUE(bounded);

    static os_sem_t s_sem = nullptr;
    const os_sem_attr_t sa = {0, 1};
    ASSERT_TRUE(in_task([&] { ASSERT_EQ(0u, os_sem_create(&s_sem, &sa)); }));
    uint32_t waiter = spawn("waiter", 20, [] {
        s_t0 = g_ullUniTicks;
        (void)os_sem_time_wait(s_sem, 0xffffffffu);
    });
    run_ms(3);
    bounded = false;
    uint64_t ticks = ticks_to_wake(waiter, &bounded);
    EXPECT_TRUE(bounded) << "a wait of 0xffffffff ms became a wait without end";
    if (bounded)
        EXPECT_EQ(0xfffffffeull, ticks);
}

TEST_F(OsLayer, TlbInvalidateCoversTheUnifiedDataAndInstructionTlbs)
{
    osPortCacheStatsReset();
    os_invalid_tlb();
    EXPECT_EQ(1u, g_stPortCacheStats.uwTlbiall);
    EXPECT_EQ(1u, g_stPortCacheStats.uwDtlbiall);
    EXPECT_EQ(1u, g_stPortCacheStats.uwItlbiall);
    EXPECT_EQ(2u, g_stPortCacheStats.uwDsb);
    EXPECT_EQ(2u, g_stPortCacheStats.uwIsb);
}

TEST_F(OsLayer, MutexesAndTheWeakMutexCappedAtOne)
{
    ASSERT_TRUE(in_task([&] {
        os_mutex_t m = nullptr;
        ASSERT_EQ(0u, os_mutex_init(&m));
        EXPECT_EQ(0u, os_mutex_lock(m));
        EXPECT_EQ(0u, os_mutex_unlock(m));
        EXPECT_EQ(0u, os_mutex_destroy(m));

        os_mutex_t w = nullptr;
        ASSERT_EQ(0u, os_mutex_init_weak(&w));
        EXPECT_EQ(0u, os_mutex_lock(w));
        EXPECT_EQ(0u, os_mutex_unlock(w));
        EXPECT_NE(0u, os_mutex_unlock(w));   // a second post would exceed the cap of 1
        EXPECT_EQ(0u, os_mutex_destroy(w));
    }));
}

TEST_F(OsLayer, InterruptRequestEnableTwiceAndFree)
{
    static int hits;
    hits = 0;
    os_irq_t h = nullptr;
    os_irq_attr_t attr = {57, 0, 0x4000, [](uint32_t arg) {
                              hits += (int)arg;
                              sim_irq_lower(57);   // the line is a level: the device drops it
                          },
                          3};
    ASSERT_EQ(0u, os_irq_request(&h, &attr));
    EXPECT_EQ(0u, os_irq_enable(h));
    EXPECT_EQ(0u, os_irq_enable(h));   // already enabled: still success
    sim_irq_raise(57);
    run_ms(1);
    EXPECT_EQ(3, hits);
    EXPECT_EQ(0u, os_irq_disable(h));
    EXPECT_EQ(0u, os_irq_free(h));
}

TEST_F(OsLayer, FailedDeleteKeepsTheHandleAndLogsUnderTheCallersName)
{
    os_irq_t h = nullptr;
    os_irq_attr_t attr = {57, 0, 0x4000, [](uint32_t) {}, 0};
    ASSERT_EQ(0u, os_irq_request(&h, &attr));
    ASSERT_EQ(0u, KRX_HwiDelete(57));   // deleted behind the layer's back
    uint32_t ret = os_irq_free(h);
    EXPECT_NE(0u, ret);
    EXPECT_EQ(57u, h->irq);   // kept for a retry
    EXPECT_EQ(0u, os_free(h));
    ASSERT_TRUE(flush_log());
    std::string log = uart();
    EXPECT_NE(std::string::npos, log.find("][E/os_talmor] <os_irq_free,")) << log;
    EXPECT_NE(std::string::npos, log.find(std::string(">  irq delete failed, ") + os_errno_str(ret))) << log;
}

// The waits share one body, the delays another: each line names the
// operation the caller called.
TEST_F(OsLayer, SharedBodiesLogUnderTheOperationCalled)
{
    EXPECT_EQ(OS_MALLOC_FAILED, os_sem_wait(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_sem_try_wait(nullptr));
    EXPECT_EQ(OS_MALLOC_FAILED, os_sem_time_wait(nullptr, 5));
    ASSERT_TRUE(flush_log());
    std::string log = uart();
    for (const char *op : {"os_sem_wait", "os_sem_try_wait", "os_sem_time_wait"}) {
        EXPECT_NE(std::string::npos, log.find(std::string("][E/os_talmor] <") + op + ",")) << op << "\n" << log;
    }
    EXPECT_EQ(std::string::npos, log.find("<os_sem_pend,")) << log;
}

TEST_F(OsLayer, CacheRangeChecksAndErrorNames)
{
    static uint8_t buf[64];
    EXPECT_EQ(OS_ERRNO_CACHE_SIZE_INVALID, os_cache_inv(buf, 0, 1));
    EXPECT_EQ(OS_ERRNO_CACHE_SIZE_INVALID, os_cache_flush(nullptr, 64, 1));
    EXPECT_EQ(OS_ERRNO_CACHE_SIZE_INVALID, os_cache_flush_inv(buf, 0, 1));
    EXPECT_EQ(0u, os_cache_flush(buf, sizeof buf, 1));

    EXPECT_STREQ("unknown error", os_errno_str(0));
    EXPECT_STREQ("OS_MALLOC_FAILED", os_errno_str(0x12344321));
    EXPECT_STREQ("OS_ERRNO_SEM_TIMEOUT", os_errno_str(0x02000f07));
    EXPECT_STREQ("OS_ERRNO_CACHE_SIZE_INVALID", os_errno_str(0x02001101));
    EXPECT_STREQ("OS_ERRNO_HWI_UNCREATED", os_errno_str(0x03001404));
}

TEST_F(OsLayer, MemoryPoolsUseTheFreePartitionNumbersUntilAllAreTaken)
{
    uint8_t *ap = static_cast<uint8_t *>(sim_mem_add(0x10000000u, 0x100000u, "ap-test"));
    ASSERT_NE(nullptr, ap);
    os_mem_pool_t pools[10];
    for (uint32_t i = 0; i < 10; i++) {
        ASSERT_EQ(0u, os_mem_pool_create(&pools[i], ap + i * 0x10000u, 0x8000u)) << i;
        EXPECT_EQ(2u + i, pools[i].pt_no);
        EXPECT_GT(pools[i].free_size, 0u);
    }
    os_mem_pool_t extra;
    EXPECT_EQ(OS_ERRNO_MEM_PT_ALREADY_CREATED, os_mem_pool_create(&extra, ap + 0xA0000u, 0x8000u));
    EXPECT_EQ(OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID, os_mem_pool_create(&extra, nullptr, 0x8000u));

    uint32_t before = pools[0].free_size;
    void *p = os_mem_pool_alloc(&pools[0], 100);
    ASSERT_NE(nullptr, p);
    EXPECT_LT(pools[0].free_size, before);
    EXPECT_EQ(0u, os_mem_pool_free(&pools[0], p));
    EXPECT_EQ(before, pools[0].free_size);
    EXPECT_EQ(OS_ERRNO_MEM_FREE_ADDR_INVALID, os_mem_pool_free(&pools[0], nullptr));
    os_mem_pool_t sys = {0, 0, 0};
    EXPECT_EQ(nullptr, os_mem_pool_alloc(&sys, 16));
    EXPECT_EQ(OS_ERRNO_MEM_FREE_PTNO_INVALID, os_mem_pool_free(&sys, p));
    EXPECT_EQ(OS_ERRNO_MEM_PTNO_INVALID, os_mem_pool_destroy(&sys));
    EXPECT_EQ(0u, os_mem_pool_destroy(&pools[3]));
    EXPECT_EQ(0u, os_mem_pool_create(&extra, ap + 0xA0000u, 0x8000u));
    EXPECT_EQ(5u, extra.pt_no);
}

TEST_F(OsLayer, TimestampsFollowTheSelectedCounter)
{
    uint32_t s1 = 0, u1 = 0, s2 = 0, u2 = 0;
    // 32768 Hz counter: two time stamps a whole second apart differ by 1 s
    // and 0 us. Each time stamp reads the counter four times (400 ns).
    os_get_timestamp(&s1, &u1);
    sim_advance_by(1000000000ull - 400);
    os_get_timestamp(&s2, &u2);
    EXPECT_EQ(s1 + 1, s2);
    EXPECT_EQ(u1, u2);

    // Bit 30 selects the 19.2 MHz counter: microsecond resolution.
    set_shared_word(0x68, shared_word(0x68) | 0x40000000u);
    uint64_t ns = sim_now_ns();
    os_get_timestamp(&s1, &u1);
    EXPECT_EQ(uint32_t(ns / 1000000000ull), s1);
    EXPECT_NEAR(double(ns % 1000000000ull / 1000), double(u1), 2.0);
}

TEST(OsClock, SystemCounterReadAcrossTheCarryOfItsLowWord)
{
    // The 1.92 MHz counter reaches 2^32 counts 2,236.96 s after reset. Each
    // counter read takes 100 ns of virtual time, so starting the read at
    // several phases before that instant puts the carry between every pair
    // of reads: the value must always lie between the counts at the start
    // and at the end of the read, never 2^32 counts away.
    const uint64_t hz = 1920000, carry_ns = 2236962133334ull;
    auto counts = [&](uint64_t ns) { return (ns / 1000000000ull) * hz + (ns % 1000000000ull) * hz / 1000000000ull; };
    ASSERT_EQ(1ull << 32, counts(carry_ns));
    ASSERT_EQ((1ull << 32) - 1, counts(carry_ns - 1));
    for (uint64_t before = 0; before <= 500; before += 50) {
        ASSERT_TRUE(fw_reset_board());
        sim_advance_by(carry_ns - before);
        uint64_t start = sim_now_ns();
        uint64_t v = get_sys_time();
        uint64_t end = sim_now_ns();
        EXPECT_GE(v, counts(start)) << before << " ns before the carry";
        EXPECT_LE(v, counts(end)) << before << " ns before the carry";
        uint32_t ms = os_get_ms();
        EXPECT_NEAR(double(sim_now_ns() / 1000000ull), double(ms), 1.0) << before << " ns before the carry";
    }
}

TEST_F(OsLayer, MillisecondsMicrosecondsAndLongDelays)
{
    uint64_t before = sim_now_ns();
    uint32_t ms = os_get_ms();
    uint32_t us = os_get_us();
    EXPECT_NEAR(double(before / 1000000ull), double(ms), 1.0);
    EXPECT_NEAR(double(before / 1000ull), double(us), 2.0);
    uint64_t c1 = os_get_cycles_count();
    uint64_t c2 = get_sys_time();
    EXPECT_LE(c1, c2);
    EXPECT_LE(c2 - c1, 1u);

    uint64_t slept = 0;
    ASSERT_TRUE(in_task([&] {
        uint64_t t0 = sim_now_ns();
        // 5 s in microseconds: the product must not wrap in 32 bits.
        EXPECT_EQ(0u, os_udelay(5000000u));
        slept = sim_now_ns() - t0;
    }, 20, 10000));
    EXPECT_GE(slept, 4990000000ull);
    EXPECT_LE(slept, 5010000000ull);
}

TEST_F(OsLayer, ThreadThatEndedFreesItsTaskAndNameEvenWithoutWaitForExit)
{
    LoopState st;
    st.stop_at = 1;
    os_thread_t *first = nullptr, *second = nullptr;
    os_thread_attr_t attr = {"once", 30, 0, counting_body, &st, 0};
    ASSERT_EQ(0u, os_thread_create(&first, &attr));
    run_ms(2);
    EXPECT_EQ(1, st.calls);
    EXPECT_NE(0u, KRX_TaskStatusGet(first->task_id) & OS_TSK_UNUSED);
    ASSERT_EQ(0u, os_thread_create(&second, &attr));   // the name is free again
    run_ms(2);
    EXPECT_EQ(2, st.calls);
}

TEST_F(OsLayer, StackCheckOfTheCallingTask)
{
    int status = -5;
    ASSERT_TRUE(in_task([&] { status = os_thread_check_stack_status(); }));
    EXPECT_EQ(0, status);
}
