/*
 * Reads the simulated black-box memory, waits for the trace log to drain, and checks that a wake
 * step posts a waiting thread at status 8 alone. The check forces two other statuses in turn,
 * suspended and unknown id, runs the wake step under each, and rereads the status to see whether a
 * post got through. It needs a thread that is already waiting, and undoes each forced state before
 * judging it.
 */
#include "platform/platform_fixture.h"

#include "platform/task_log.h"
#include "rtos/krx_task.h"

uint8_t *PlatformBoot::rdr_area()
{
    return static_cast<uint8_t *>(sim_mem_ptr(0xC2070000u, 0x40000u));
}

bool PlatformBoot::flush_log(uint64_t ms)
{
    return run_until([] { return trace_log_read == trace_log_write; }, ms);
}

::testing::AssertionResult PlatformBoot::wake_posts_only_status_8(os_thread_t *t, void (*wake)(void))
{
    if (t == nullptr)
        return ::testing::AssertionFailure() << "no thread";
    const uint32_t id = t->task_id;
    if (KRX_TaskStatusGet(id) != OS_TSK_PEND)
        return ::testing::AssertionFailure() << "not waiting: 0x" << std::hex << KRX_TaskStatusGet(id);
    // Waiting and suspended.
    if (KRX_TaskSuspend(id) != 0 || os_thread_get_status(t) != (OS_TSK_PEND | OS_TSK_SUSPEND))
        return ::testing::AssertionFailure() << "suspend failed";
    wake();
    uint16_t st = KRX_TaskStatusGet(id);
    (void)KRX_TaskResume(id);
    if (st != (OS_TSK_PEND | OS_TSK_SUSPEND))
        return ::testing::AssertionFailure() << "posted for status 0xc: status now 0x" << std::hex << st;
    // An id that names no task.
    t->task_id = 0xfff0u;
    // Sampled now, because the real id is put back before the checks.
    st = (uint16_t)os_thread_get_status(t);
    wake();
    t->task_id = id;
    if (st != 0xffffu)
        return ::testing::AssertionFailure() << "id 0xfff0 gave status 0x" << std::hex << st;
    if (KRX_TaskStatusGet(id) != OS_TSK_PEND)
        return ::testing::AssertionFailure() << "posted for status 0xffff: status now 0x" << std::hex
                                             << KRX_TaskStatusGet(id);
    return ::testing::AssertionSuccess();
}
