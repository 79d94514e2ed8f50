/*
 * Starts the firmware on a simulated board and lets tests run their own code inside it.
 * fw_reset_board() and fw_load() both pass first_start(), since the firmware's statics allow one
 * start per process; after that, time moves only while a sim_run_*() call is active. Test
 * functions become firmware tasks by way of a heap-allocated function object whose address travels
 * in a 32-bit task argument, so pointers must fit in 32 bits. Preemption uses the same path to
 * force a task switch at a chosen point.
 */
#include "support/firmware.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ap/ap_model.h"
#include "platform/init_levels.h"
#include "rtos/arch/hw_io.h"
#include "rtos/arch/port.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "sim/soc/gic.h"

std::vector<std::string> BootedFirmware::log;

namespace {

// The body of a spawned task; the function object is owned by the task.
void task_body(uint32_t arg, uint32_t, uint32_t, uint32_t)
{
    // Takes ownership, so the function object and its captures are freed when the task's entry
    // returns.
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()> *>(arg));
    (*fn)();
}

// Passed as a time on the virtual clock, which counts from the board's reset, hence no current
// time is added: 100 ms.
constexpr uint64_t kBootLimitNs = 100000000ull;
// Misses listed in a failure message; the rest are counted.
constexpr size_t kMissesShown = 16;

}  // namespace

bool fw_idle_running()
{
    // boot() polls this from the start of the core, so a missing running task or an idle id not
    // yet set counts as not idle.
    return g_pRunningTask != nullptr && g_uwIdleTaskID != OS_TSK_INVALID_ID &&
           g_pRunningTask->uwTaskID == g_uwIdleTaskID;
}

uint64_t fw_now_ms()
{
    return sim_now_ns() / 1000000u;
}

namespace {

// The firmware's statics are set up once per process: ctest runs every test case alone.
::testing::AssertionResult first_start()
{
    if (g_pstTskCBArray != nullptr)
        return ::testing::AssertionFailure() << "the firmware was already started: run one test case per "
                                                "process (--gtest_filter)";
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult fw_reset_board(const sim_board_config &cfg)
{
    ::testing::AssertionResult fresh = first_start();
    if (fresh)
        sim_board_reset(cfg);
    return fresh;
}

::testing::AssertionResult fw_load(const sim_board_config &cfg)
{
    ::testing::AssertionResult fresh = first_start();
    if (!fresh)
        return fresh;
    std::string err;
    if (!ap::load(cfg, &err))
        return ::testing::AssertionFailure() << "the loader refused the image: " << err;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult fw_unmodelled_accesses(size_t expected)
{
    size_t total = sim_bus_miss_total();
    // Fewer accesses than announced fail as well, so an expectation that no longer holds is
    // noticed.
    if (total == expected)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    r << total << " access(es) to addresses no board model decodes, " << expected << " expected:";
    for (size_t i = 0; i < total && i < kMissesShown; i++) {
        const sim_bus_miss *m = sim_bus_miss_get(i);
        if (m == nullptr)
            break;
        char line[96];
        if (m->write)
            std::snprintf(line, sizeof line, "\n  write 0x%08" PRIx32 " = 0x%08" PRIx32 " at %" PRIu64 " ns", m->addr,
                          m->value, m->time_ns);
        else
            std::snprintf(line, sizeof line, "\n  read  0x%08" PRIx32 " at %" PRIu64 " ns", m->addr, m->time_ns);
        r << line;
    }
    // With 20 misses, 16 are listed and 4 counted here.
    if (total > kMissesShown)
        r << "\n  ... and " << (total - kMissesShown) << " more";
    return r;
}

namespace {

CacheRangeFunc s_own_clean;
uint32_t s_failing_clean;   // virtual start address of the failing range

uint32_t clean_failing_at_one_range(uint32_t addr, uint32_t size, uint32_t wait)
{
    // Only a range that starts exactly at the address fails; one that merely covers it is cleaned
    // as usual.
    return addr == s_failing_clean ? 0x02001101u : s_own_clean(addr, size, wait);
}

}  // namespace

void fw_fail_dcache_clean_at(uint32_t phys)
{
    // Saved once only: a second call would otherwise save the failing function itself, which would
    // then call itself without end.
    if (s_own_clean == nullptr)
        s_own_clean = g_stCacheOps.pfnDCacheFlush;
    if (phys == 0) {
        g_stCacheOps.pfnDCacheFlush = s_own_clean;
        return;
    }
    // The cache operations are given virtual addresses, so the comparison needs one too.
    s_failing_clean = (uint32_t)(uintptr_t)hw_phys_to_virt(phys);
    g_stCacheOps.pfnDCacheFlush = clean_failing_at_one_range;
}

size_t count_of(const std::string &hay, const std::string &needle)
{
    size_t n = 0;
    // Continues behind each match: "aa" in "aaaa" is found at 0 and 2, which counts 2. The needle
    // must not be empty, or the search would not advance.
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size()))
        n++;
    return n;
}

std::string log_head_of(const std::string &log, const std::string &text)
{
    size_t at = log.find(text);
    if (at == std::string::npos)
        return "";
    // The head of the line the text is in (a text may begin with line ends).
    size_t open = log.rfind("] <", at);
    size_t comma = open == std::string::npos ? open : log.find(',', open);
    if (comma == std::string::npos || comma > at)
        return "?";
    // In "[1] <boot, 12> text" the mark "] <" is at 2 and the comma at 9, so 4 characters from 5
    // on give "boot".
    return log.substr(open + 3, comma - open - 3);
}

void BootedFirmware::SetUp()
{
    sim_board_config cfg = sim_board_default_config();
    configure(cfg);
    boot(cfg);
}

void BootedFirmware::TearDown()
{
    EXPECT_TRUE(fw_unmodelled_accesses(unmodelled_expected_));
}

void BootedFirmware::boot(const sim_board_config &cfg)
{
    log.clear();
    ASSERT_TRUE(fw_reset_board(cfg));
    // Start-up is over when the init levels have run and the idle task runs.
    ASSERT_EQ(SIM_STOP_CONDITION,
              sim_run_until([] { return fw_idle_running() && isp_main_init_busy() == 0; }, kBootLimitNs))
        << sim_halt_report();
}

uint32_t BootedFirmware::create_only(const char *name, uint16_t priority, std::function<void()> fn, uint32_t *id,
                                     uint32_t stack)
{
    // Owned by task_body() once the task runs. If creation fails nobody else will free it, hence
    // the delete below.
    auto *owned = new std::function<void()>(std::move(fn));
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = task_body;
    p.usTaskPrio = priority;
    p.auwArgs[0] = (uint32_t)(uintptr_t)owned;
    p.uwStackSize = stack;
    p.pcName = name;
    uint32_t ret = KRX_TaskCreateOnly(id, &p);
    if (ret != 0)
        delete owned;
    return ret;
}

uint32_t BootedFirmware::spawn(const char *name, uint16_t priority, std::function<void()> fn, uint16_t queues,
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
    // Gives the caller an invalid id rather than a stray value if creation fails without writing
    // one.
    uint32_t id = OS_TSK_INVALID_ID;
    uint32_t ret = KRX_TaskCreate(&id, &p);
    EXPECT_EQ(0u, ret) << "creating task " << name;
    if (ret != 0)
        delete owned;
    return id;
}

bool BootedFirmware::in_task(std::function<void()> fn, uint16_t priority, uint64_t ms)
{
    // Shared with the task, because after a timeout the task may still finish and set the flag
    // when this function has long returned. Whatever fn captures by reference must live as long.
    auto done = std::make_shared<bool>(false);
    spawn("test_task", priority, [fn, done] {
        fn();
        *done = true;
    });
    return run_until([done] { return *done; }, ms);
}

sim_stop_reason BootedFirmware::run_ms(uint64_t ms)
{
    return sim_run_for(ms * 1000000ull);
}

bool BootedFirmware::run_until(const std::function<bool()> &cond, uint64_t ms)
{
    return sim_run_until(cond, sim_now_ns() + ms * 1000000ull) == SIM_STOP_CONDITION;
}

std::string BootedFirmware::uart()
{
    return sim_uart_output();
}

uint32_t BootedFirmware::shared_word(uint32_t offset)
{
    uint32_t v = 0;
    memcpy(&v, sim_mem_ptr(SIM_SHARED_PARA_BASE + offset, 4), 4);
    return v;
}

void BootedFirmware::set_shared_word(uint32_t offset, uint32_t value)
{
    memcpy(sim_mem_ptr(SIM_SHARED_PARA_BASE + offset, 4), &value, 4);
}

// ---- forced task switches -----------------------------------------------------------------------

Preemption::Preemption(uint32_t irq) : irq_(irq)
{
    // Starts at 0, so the task blocks until the handler posts. Semaphore, task and handler are in
    // place before the line is enabled. Task and handler keep the address of this object, so it
    // must stay where it is while the firmware runs.
    EXPECT_EQ(0u, KRX_SemCCreate(0, &sem_, OS_SEM_MODE_FIFO));
    auto *owned = new std::function<void()>([this] { task(this); });
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = task_body;
    p.usTaskPrio = 1;
    p.auwArgs[0] = (uint32_t)(uintptr_t)owned;
    p.pcName = "preempter";
    uint32_t id = 0;
    EXPECT_EQ(0u, KRX_TaskCreate(&id, &p));
    EXPECT_EQ(0u, KRX_HwiSetAttr(irq_, 0, OS_HWI_MODE_EXCLUSIVE));
    EXPECT_EQ(0u, KRX_HwiCreate(irq_, handler, (uint32_t)(uintptr_t)this));
    KRX_HwiEnable(irq_);
}

void Preemption::arm(std::function<void()> fn)
{
    arm_each(std::move(fn), 1);
}

void Preemption::arm_each(std::function<void()> fn, int times)
{
    fn_ = std::move(fn);
    left_ = times;
}

void Preemption::at_switch_point()
{
    if (left_ <= 0)
        return;
    // Counted down before the interrupt is raised: after arm(), a switch point passed inside fn
    // finds 0 and returns instead of raising the line again.
    left_--;
    sim_irq_raise(irq_);
    // An instruction boundary: the interrupt is taken here unless the code
    // around the switch point holds interrupts masked.
    KRX_IntRestore(KRX_IntLock());
}

void Preemption::handler(uint32_t self)
{
    auto *p = reinterpret_cast<Preemption *>(self);
    // The line is lowered first, or the interrupt would still be pending when the handler returns.
    // fn is left to the task, where it may block.
    sim_irq_lower(p->irq_);
    (void)KRX_SemPost(p->sem_);
}

void Preemption::task(Preemption *self)
{
    for (;;) {
        if (KRX_SemPend(self->sem_, OS_SEM_WAIT_FOREVER) != 0)
            return;
        if (self->fn_)
            self->fn_();
        // Counted after fn returns, so runs() tells finished runs; a run with no function set
        // counts too.
        self->runs_++;
    }
}
