/*
 * Stands in for the allocator, log mask, clock and printf that the code under test calls, and lets
 * a test steer and inspect them through pd_fakes. Blocks stay in g_live from memory_alloc() to
 * memory_free(), so live_blocks() shows what was not freed; printed lines pile up in g_lines for
 * count_lines(). reset() restores the mask and the failure settings and drops the lines, but
 * leaves the live blocks and the allocation count alone.
 */
#include "pd_fakes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {
uint32_t g_mask = 0xffffffffu;
int g_fail_at = -1;
bool g_fail_all = false;
int g_count = 0;
std::set<void *> g_live;
std::vector<std::string> g_lines;
}  // namespace

volatile uint32_t *p_log_level = &g_mask;

void *memory_alloc(uint32_t size)
{
    const int n = g_count++;
    if (g_fail_all || n == g_fail_at || size == 0)
        return nullptr;
    // Not cleared, like the firmware's manager.
    void *p = std::malloc(size);
    std::memset(p, 0xa5, size);
    g_live.insert(p);
    return p;
}

void memory_free(void *addr)
{
    if (g_live.erase(addr) != 1) {
        std::fprintf(stderr, "memory_free of a block not handed out: %p\n", addr);
        std::abort();
    }
    std::free(addr);
}

void os_get_timestamp(uint32_t *sec, uint32_t *usec)
{
    *sec = 1;
    *usec = 2;
}

extern "C" int krx_printf(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_lines.emplace_back(buf);
    return n;
}

namespace pd_fakes {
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
// k is relative because g_count runs on across reset(): after 5 calls, k = 2 fails the call
// numbered 7.
void fail_alloc_at(int k) { g_fail_at = k < 0 ? -1 : g_count + k; }
void fail_all_allocs(bool on) { g_fail_all = on; }
int live_blocks() { return static_cast<int>(g_live.size()); }
void reset()
{
    g_mask = 0xffffffffu;
    g_fail_at = -1;
    g_fail_all = false;
    g_lines.clear();
}
}  // namespace pd_fakes
