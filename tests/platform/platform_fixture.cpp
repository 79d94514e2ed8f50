#include "platform_fixture.h"

#include <cstring>
#include <memory>

#include "platform/task_log.h"
#include "rtos/krx_task.h"

namespace {

void task_body(uint32_t arg, uint32_t, uint32_t, uint32_t)
{
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()> *>(arg));
    (*fn)();
}

bool idle_running()
{
    return g_pRunningTask != nullptr && g_uwIdleTaskID != OS_TSK_INVALID_ID &&
           g_pRunningTask->uwTaskID == g_uwIdleTaskID;
}

}  // namespace

size_t count_of(const std::string &hay, const std::string &needle)
{
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size()))
        n++;
    return n;
}

void PlatformBoot::SetUp()
{
    ASSERT_EQ(nullptr, g_pstTskCBArray) << "run one test case per process (--gtest_filter)";
    sim_board_config cfg = sim_board_default_config();
    configure(cfg);
    sim_board_reset(cfg);
    ASSERT_EQ(SIM_STOP_CONDITION, sim_run_until(idle_running, 100000000ull)) << sim_halt_report();
}

uint32_t PlatformBoot::spawn(const char *name, uint16_t priority, std::function<void()> fn)
{
    auto *owned = new std::function<void()>(std::move(fn));
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = task_body;
    p.usTaskPrio = priority;
    p.auwArgs[0] = (uint32_t)(uintptr_t)owned;
    p.pcName = name;
    uint32_t id = OS_TSK_INVALID_ID;
    uint32_t ret = KRX_TaskCreate(&id, &p);
    EXPECT_EQ(0u, ret) << "creating task " << name;
    if (ret != 0)
        delete owned;
    return id;
}

bool PlatformBoot::in_task(std::function<void()> fn, uint16_t priority, uint64_t ms)
{
    auto done = std::make_shared<bool>(false);
    spawn("test_task", priority, [fn, done] {
        fn();
        *done = true;
    });
    return run_until([done] { return *done; }, ms);
}

sim_stop_reason PlatformBoot::run_ms(uint64_t ms)
{
    return sim_run_for(ms * 1000000ull);
}

bool PlatformBoot::run_until(const std::function<bool()> &cond, uint64_t ms)
{
    return sim_run_until(cond, sim_now_ns() + ms * 1000000ull) == SIM_STOP_CONDITION;
}

uint32_t PlatformBoot::shared_word(uint32_t offset)
{
    uint32_t v = 0;
    memcpy(&v, sim_mem_ptr(SIM_SHARED_PARA_BASE + offset, 4), 4);
    return v;
}

void PlatformBoot::set_shared_word(uint32_t offset, uint32_t value)
{
    memcpy(sim_mem_ptr(SIM_SHARED_PARA_BASE + offset, 4), &value, 4);
}

uint8_t *PlatformBoot::rdr_area()
{
    return static_cast<uint8_t *>(sim_mem_ptr(0xC2070000u, 0x40000u));
}

std::string PlatformBoot::uart()
{
    return sim_uart_output();
}

bool PlatformBoot::flush_log(uint64_t ms)
{
    return run_until([] { return trace_log_read == trace_log_write; }, ms);
}
