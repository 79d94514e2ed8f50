/*
 * Boots the firmware on a simulated board until its idle task runs, then lets host-side test code
 * start firmware tasks and move simulated time forward. A closure given to spawn() crosses into
 * the firmware as a pointer in the task's first argument, and the task body owns it from then on.
 * The kernel has to be booted before a task is created, and a spawned closure gets its turn when
 * the simulation is run on.
 */
#include "services_fixture.h"

#include <cstring>
#include <memory>

#include "rtos/krx_tick.h"

std::vector<std::string> ServicesTest::log;

namespace {

void task_body(uint32_t arg, uint32_t, uint32_t, uint32_t)
{
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()> *>(arg));
    (*fn)();
}

}  // namespace

bool services_idle_running()
{
    return g_pRunningTask != nullptr && g_uwIdleTaskID != OS_TSK_INVALID_ID &&
           g_pRunningTask->uwTaskID == g_uwIdleTaskID;
}

uint64_t services_ticks()
{
    return g_ullUniTicks;
}

void ServicesTest::boot(const sim_board_config &cfg)
{
    log.clear();
    ASSERT_EQ(nullptr, g_pstTskCBArray) << "run one test case per process (--gtest_filter)";
    sim_board_reset(cfg);
    ASSERT_EQ(SIM_STOP_CONDITION, sim_run_until(services_idle_running, 100000000ull)) << sim_halt_report();
}

uint32_t ServicesTest::spawn(const char *name, uint16_t priority, std::function<void()> fn, uint16_t queues,
                             uint32_t stack)
{
    auto *owned = new std::function<void()>(std::move(fn));
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = task_body;
    p.usTaskPrio = priority;
    p.usQueueNum = queues;
    p.auwArgs[0] = (uint32_t)(uintptr_t)owned;
    p.uwStackSize = stack;
    p.pcName = name;
    uint32_t id = OS_TSK_INVALID_ID;
    uint32_t ret = KRX_TaskCreate(&id, &p);
    EXPECT_EQ(0u, ret) << "creating task " << name;
    // No task body will take over the closure after a failed creation, so it is freed here.
    if (ret != 0) {
        delete owned;
    }
    return id;
}

sim_stop_reason ServicesTest::run_ms(uint64_t ms)
{
    return sim_run_for(ms * 1000000ull);
}

bool ServicesTest::run_until(const std::function<bool()> &cond, uint64_t ms)
{
    // The simulator takes an absolute deadline, so 5 ms becomes the current time plus 5,000,000
    // ns.
    return sim_run_until(cond, sim_now_ns() + ms * 1000000ull) == SIM_STOP_CONDITION;
}
