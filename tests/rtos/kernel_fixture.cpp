/*
 * Boots the kernel on the simulated board and runs test closures as firmware tasks. SetUp empties
 * the shared log, resets the board and runs it until the idle task is current; from then on a test
 * creates tasks on the host side and lets virtual time pass with run_ms or run_until. A closure
 * travels as a heap pointer in the first task argument, and the task body takes it back and frees
 * it.
 */
#include "kernel_fixture.h"

#include <cstring>
#include <memory>

std::vector<std::string> BootedKernel::log;

namespace {

// The body of a spawned task; the function object is owned by the task.
void task_body(uint32_t arg, uint32_t, uint32_t, uint32_t)
{
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()> *>(arg));
    (*fn)();
}

}  // namespace

bool kernel_idle_running()
{
    return g_pRunningTask != nullptr && g_uwIdleTaskID != OS_TSK_INVALID_ID &&
           g_pRunningTask->uwTaskID == g_uwIdleTaskID;
}

uint64_t kernel_now_ms()
{
    return sim_now_ns() / 1000000u;
}

void BootedKernel::SetUp()
{
    log.clear();
    // The firmware boots once per process: ctest runs every test case alone.
    ASSERT_EQ(nullptr, g_pstTskCBArray) << "run one test case per process (--gtest_filter)";
    sim_board_reset(sim_board_default_config());
    ASSERT_EQ(SIM_STOP_CONDITION, sim_run_until(kernel_idle_running, 100000000ull)) << sim_halt_report();
}

uint32_t BootedKernel::create_only(const char *name, uint16_t priority, std::function<void()> fn, uint32_t *id,
                                   uint32_t stack)
{
    auto *owned = new std::function<void()>(std::move(fn));
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = task_body;
    p.usTaskPrio = priority;
    // The argument word has 32 bits, so the closure must lie below 4 GB.
    p.auwArgs[0] = (uint32_t)(uintptr_t)owned;
    p.uwStackSize = stack;
    p.pcName = name;
    uint32_t ret = KRX_TaskCreateOnly(id, &p);
    if (ret != 0) {
        // No task exists to run task_body, so nothing else would free the closure.
        delete owned;
    }
    return ret;
}

uint32_t BootedKernel::spawn(const char *name, uint16_t priority, std::function<void()> fn, uint32_t stack)
{
    uint32_t id = OS_TSK_INVALID_ID;
    uint32_t ret = create_only(name, priority, std::move(fn), &id, stack);
    EXPECT_EQ(0u, ret) << "creating task " << name;
    if (ret == 0) {
        EXPECT_EQ(0u, KRX_TaskResume(id));
    }
    return id;
}

sim_stop_reason BootedKernel::run_ms(uint64_t ms)
{
    return sim_run_for(ms * 1000000ull);
}

bool BootedKernel::run_until(const std::function<bool()> &cond, uint64_t ms)
{
    // sim_run_until takes an absolute time, hence the current time is added.
    return sim_run_until(cond, sim_now_ns() + ms * 1000000ull) == SIM_STOP_CONDITION;
}
