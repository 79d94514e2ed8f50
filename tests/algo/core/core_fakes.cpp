/*
 * Supplies the allocator, clock, log mask and printf that the algorithm modules call, with state
 * in file-scope variables that tests set and read through core_fakes. A block handed out stays in
 * a set until it is freed, which is how leaks and wrong frees show up. The state outlasts a single
 * test, so a test calls reset before it relies on it.
 */
#include "algo/core/core_fakes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {
uint32_t g_mask = 0xffffffffu;
int g_fail = 0;
int g_fail_at = -1;
bool g_fail_all = false;
int g_count = 0;
int g_foreign = 0;
std::set<void *> g_live;
std::vector<std::string> g_lines;
uint64_t g_now_us = 0;
}  // namespace

volatile uint32_t *p_log_level = &g_mask;

void *memory_alloc(uint32_t size)
{
    // Counted before the failure checks, so a refused call uses up a number too: after 5 calls,
    // fail_alloc_at(2) sets 7 and the third call from then fails.
    const int n = g_count++;
    if (g_fail > 0) {
        g_fail--;
        return nullptr;
    }
    if (g_fail_all || n == g_fail_at || size == 0)
        return nullptr;
    // Not cleared, like the firmware's manager: fill with garbage.
    void *p = std::malloc(size);
    std::memset(p, 0xa5, size);
    g_live.insert(p);
    return p;
}

void memory_free(void *addr)
{
    if (addr == nullptr)
        return;
    if (g_live.erase(addr) != 1) {
        g_foreign++;   // never handed out, or freed twice: not given to free()
        return;
    }
    std::free(addr);
}

void os_get_timestamp(uint32_t *sec, uint32_t *usec)
{
    *sec = static_cast<uint32_t>(g_now_us / 1000000u);
    *usec = static_cast<uint32_t>(g_now_us % 1000000u);
}

uint32_t os_get_ms(void) { return static_cast<uint32_t>(g_now_us / 1000u); }
uint32_t os_get_us(void) { return static_cast<uint32_t>(g_now_us); }

extern "C" int krx_printf(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // One call makes one entry, cut at 1023 characters, with or without a newline.
    g_lines.emplace_back(buf);
    return n;
}

namespace core_fakes {
std::vector<std::string> &lines() { return g_lines; }
int count_lines(const std::string &part)
{
    int n = 0;
    for (const auto &l : g_lines)
        if (l.find(part) != std::string::npos)
            n++;
    return n;
}
void set_log_mask(uint32_t mask) { g_mask = mask; }
void fail_allocs(int n) { g_fail = n; }
void fail_alloc_at(int k) { g_fail_at = k < 0 ? -1 : g_count + k; }
void fail_all_allocs(bool on) { g_fail_all = on; }
void set_ms(uint32_t ms) { g_now_us = uint64_t(ms) * 1000u; }
void set_us(uint64_t us) { g_now_us = us; }
uint64_t now_us() { return g_now_us; }
int live_blocks() { return static_cast<int>(g_live.size()); }
bool live(const void *p) { return g_live.count(const_cast<void *>(p)) != 0; }
int foreign_frees() { return g_foreign; }
// Live blocks and the allocation count stay, so blocks from before a reset can still be freed
// without counting as foreign.
void reset()
{
    g_mask = 0xffffffffu;
    g_fail = 0;
    g_fail_at = -1;
    g_fail_all = false;
    g_foreign = 0;
    g_now_us = 0;
    g_lines.clear();
}
}  // namespace core_fakes
