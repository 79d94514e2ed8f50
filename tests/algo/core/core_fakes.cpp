#include "algo/core/core_fakes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {
uint32_t g_mask = 0xffffffffu;
int g_fail = 0;
std::set<void *> g_live;
std::vector<std::string> g_lines;
uint32_t g_now_us = 0;
}  // namespace

volatile uint32_t *p_log_level = &g_mask;

void *memory_alloc(uint32_t size)
{
    if (g_fail > 0) {
        g_fail--;
        return nullptr;
    }
    if (size == 0)
        return nullptr;
    // Not cleared, like the firmware's manager: fill with garbage.
    void *p = std::malloc(size);
    std::memset(p, 0xa5, size);
    g_live.insert(p);
    return p;
}

void memory_free(void *addr)
{
    g_live.erase(addr);
    std::free(addr);
}

void os_get_timestamp(uint32_t *sec, uint32_t *usec)
{
    *sec = 1;
    *usec = 2;
}

uint32_t os_get_ms(void) { return g_now_us / 1000u; }
uint32_t os_get_us(void) { return g_now_us; }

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

namespace core_fakes {
std::vector<std::string> &lines() { return g_lines; }
void set_log_mask(uint32_t mask) { g_mask = mask; }
void fail_allocs(int n) { g_fail = n; }
void set_ms(uint32_t ms) { g_now_us = ms * 1000u; }
void set_us(uint32_t us) { g_now_us = us; }
int live_blocks() { return static_cast<int>(g_live.size()); }
void reset()
{
    g_mask = 0xffffffffu;
    g_fail = 0;
    g_now_us = 0;
    g_lines.clear();
}
}  // namespace core_fakes
