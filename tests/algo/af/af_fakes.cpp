/*
 * Lets tests steer and count the OS layer's interrupt, heap, delay and mutex calls without an
 * RTOS. Delays advance the core fakes' clock instead of waiting, and log searches scan the lines
 * those fakes hold. State is file-wide, so reset must run between tests or leftover counts and
 * forced failures carry over.
 */
#include "algo/af/af_fakes.h"

#include <cstdlib>
#include <functional>
#include <utility>

#include "algo/core/core_fakes.h"
#include "platform/os.h"

namespace {
af_fakes::mutex_counts g_mutex{};
int g_fail_mutex_init = 0;
// The interrupt mask, and the task switch an interrupt taken while it was
// set is waiting to make.
bool g_irq_masked = false;
std::function<void()> g_pending_switch;
}  // namespace

uint32_t os_irq_lock(void)
{
    // Bit 0x80 holds the earlier mask state: a nested lock gets 0x80, so its restore keeps
    // interrupts masked, and only the outermost, which got 0, opens them.
    const uint32_t saved = g_irq_masked ? 0x80u : 0u;
    g_irq_masked = true;
    return saved;
}

void os_irq_restore(uint32_t saved)
{
    g_irq_masked = (saved & 0x80u) != 0;
    if (!g_irq_masked && g_pending_switch) {
        // Emptied before the call, because fn may lock and restore itself and would otherwise be
        // run again.
        std::function<void()> fn = std::move(g_pending_switch);
        g_pending_switch = nullptr;
        fn();
    }
}

void *os_malloc(uint32_t size)
{
    return std::malloc(size);
}

uint32_t os_free(void *p)
{
    std::free(p);
    return 0;
}

// Both cores' timed lens moves wait through these; the fake clock moves.
uint32_t os_udelay(uint32_t us)
{
    core_fakes::set_us(core_fakes::now_us() + us);
    return 0;
}
uint32_t os_mdelay(uint32_t ms)
{
    core_fakes::set_us(core_fakes::now_us() + 1000ull * ms);
    return 0;
}

uint32_t os_mutex_init(os_mutex_t *handle)
{
    // Counts failed attempts too, whereas alive rises only on success.
    g_mutex.init++;
    if (g_fail_mutex_init > 0) {
        g_fail_mutex_init--;
        return 2;
    }
    *handle = static_cast<uint16_t *>(std::calloc(1, sizeof(uint16_t)));
    g_mutex.alive++;
    return 0;
}

uint32_t os_mutex_lock(os_mutex_t h)
{
    g_mutex.lock++;
    // Nothing blocks here: locking a held mutex again still returns 0.
    return h == nullptr ? OS_MALLOC_FAILED : 0;
}

uint32_t os_mutex_unlock(os_mutex_t h)
{
    g_mutex.unlock++;
    return h == nullptr ? OS_MALLOC_FAILED : 0;
}

uint32_t os_mutex_destroy(os_mutex_t h)
{
    g_mutex.destroy++;
    if (h == nullptr)
        return OS_MALLOC_FAILED;
    std::free(h);
    g_mutex.alive--;
    return 0;
}

namespace af_fakes {
mutex_counts mutexes() { return g_mutex; }
void fail_mutex_init(int n) { g_fail_mutex_init = n; }
bool logged(const std::string &text)
{
    for (const auto &l : core_fakes::lines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}
bool logged_line(const std::string &a, const std::string &b)
{
    for (const auto &l : core_fakes::lines())
        if (l.find(a) != std::string::npos && l.find(b) != std::string::npos)
            return true;
    return false;
}
void preempt(std::function<void()> fn)
{
    // One slot only: a second call under the same mask replaces the first.
    if (g_irq_masked)
        g_pending_switch = std::move(fn);
    else
        fn();
}
void reset()
{
    core_fakes::reset();
    g_mutex = {};
    g_fail_mutex_init = 0;
    g_irq_masked = false;
    g_pending_switch = nullptr;
}
}  // namespace af_fakes

