/*
 * Wraps a function in a heap-allocated closure, passes its address to a new kernel task as a
 * 32-bit argument, and advances the simulation until the closure sets a shared flag or the time
 * limit passes.
 */
#include "algo_mgr_bench_task.h"

#include <cstring>
#include <memory>

#include "rtos/krx_task.h"
#include "sim/core/clock.h"
#include "sim/run.h"

namespace {

void task_body(uint32_t arg, uint32_t, uint32_t, uint32_t)
{
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()> *>(arg));
    (*fn)();
}

}  // namespace

bool bench_in_task(std::function<void()> fn, uint16_t priority, uint64_t ms)
{
    // Shared ownership keeps the flag valid if the limit passes first and the task finishes after
    // this function has returned.
    auto done = std::make_shared<bool>(false);
    auto *owned = new std::function<void()>([fn, done] {
        fn();
        *done = true;
    });
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = task_body;
    p.usTaskPrio = priority;
    p.auwArgs[0] = (uint32_t)(uintptr_t)owned;
    p.pcName = "bench_task";
    uint32_t id = OS_TSK_INVALID_ID;
    // Once created, the task frees the closure through its unique_ptr, so it is deleted here only
    // on failure.
    if (KRX_TaskCreate(&id, &p) != 0) {
        delete owned;
        return false;
    }
    return sim_run_until([done] { return *done; }, sim_now_ns() + ms * 1000000ull) == SIM_STOP_CONDITION;
}
