// The address bus: decodes 32-bit register accesses to the device model whose
// window holds the address, or to a memory region. Anything else is a miss:
// recorded (address, value, direction, time), reported once per address and
// direction, and a read returns 0.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/board_internal.h"
#include "core/page_map.h"

namespace {

// The vector owns each window through a unique_ptr, so inserting another one shifts the pointers
// but never moves the window itself. The page map and `s_last` rely on that: they keep raw
// pointers until the bus is reset. The name is copied; `ops` and `ctx` are borrowed and must stay
// valid until then.
struct window {
    uint32_t base;
    uint32_t size;
    std::string name;
    const sim_reg_ops *ops;
    void *ctx;
};

constexpr size_t MISS_RECORD_LIMIT = 65536;
constexpr size_t MISS_REPORT_LIMIT = 200;   // distinct (address, direction) pairs reported

struct bus_state {
    std::vector<std::unique_ptr<window>> windows;   // sorted by base, never overlapping
    sim_page_map<const window> pages;
    std::vector<sim_bus_miss> misses;
    // Goes on counting after `misses` has reached MISS_RECORD_LIMIT.
    size_t miss_total = 0;
    std::set<std::pair<uint32_t, bool>> reported;
    bool report_limit_noted = false;
};

// Built on first call, so it does not depend on the order of static initialisation.
bus_state &st()
{
    static bus_state s;
    return s;
}

const window *search_window(uint32_t addr)
{
    bus_state &s = st();
    auto it = std::upper_bound(s.windows.begin(), s.windows.end(), addr,
                               [](uint32_t a, const std::unique_ptr<window> &w) { return a < w->base; });
    if (it == s.windows.begin())
        return nullptr;
    --it;
    // `it` is now the last window starting at or below `addr`, so the subtraction cannot wrap, and
    // with no overlaps no other window can hold the address.
    if (addr - (*it)->base < (*it)->size)
        return it->get();
    return nullptr;
}

// The window of the last access, for the full decode's own lookups
// (the inline accessors use g_sim_bus_hot). Constant-initialised, so no guard
// on the hot path.
struct last_hit {
    uint32_t base;
    uint32_t size;
    const window *w;
};
last_hit s_last = {0, 0, nullptr};

const window *find_window(uint32_t addr)
{
    // One unsigned compare covers both ends: an address below the base wraps to a huge offset. The
    // empty entry has size 0 and so never matches.
    if (addr - s_last.base < s_last.size)
        return s_last.w;
    const window *w = st().pages.page(addr);
    if (w == sim_page_map<const window>::mixed())
        w = search_window(addr);
    if (w) {
        s_last = last_hit{w->base, w->size, w};
        // Published only when both handlers exist and the base is word-aligned. The size is given
        // in words: 0x1000 bytes become 0x400.
        if (w->ops->read && w->ops->write && (w->base & 3) == 0)
            g_sim_bus_hot = sim_bus_hot_window{w->base, w->size >> 2, w->ops->read, w->ops->write, w->ctx};
    }
    return w;
}

// The window that holds all of [a, a + n), nullptr when none touches it.
const window *range_owner(uint32_t a, uint32_t n)
{
    // The windows are sorted and apart, so their ends are sorted too: only the
    // first window that ends after `a` can decide.
    const auto &ws = st().windows;
    // Ends are computed in 64 bits because a window may end exactly at 2^32, which would wrap to
    // 0.
    auto it = std::upper_bound(ws.begin(), ws.end(), a, [](uint32_t x, const std::unique_ptr<window> &w) {
        return x < uint64_t(w->base) + w->size;
    });
    if (it == ws.end())
        return nullptr;
    const window *w = it->get();
    uint64_t end = uint64_t(a) + n, wend = uint64_t(w->base) + w->size;
    if (w->base <= a && end <= wend)
        return w;
    // The window covers only part of the range, for example 0x200 bytes of a 4 KiB page, so
    // lookups there need the full search.
    if (w->base < end && a < wend)
        return sim_page_map<const window>::mixed();
    return nullptr;
}

void record_miss(uint32_t addr, uint32_t value, bool write, const char *why)
{
    bus_state &s = st();
    s.miss_total++;
    if (s.misses.size() < MISS_RECORD_LIMIT)
        s.misses.push_back(sim_bus_miss{addr, write ? value : 0, write, sim_now_ns()});
    // The value is not in the key: polling one address, or writing different values to it, gives a
    // single report.
    auto key = std::make_pair(addr, write);
    if (s.reported.count(key))
        return;
    // The 201st distinct pair triggers the closing note once; later new pairs are only counted and
    // recorded.
    if (s.reported.size() >= MISS_REPORT_LIMIT) {
        if (!s.report_limit_noted) {
            s.report_limit_noted = true;
            sim_report("further unmodelled accesses are counted but not reported");
        }
        return;
    }
    s.reported.insert(key);
    // A miss can still lie inside a window, through misalignment or an absent handler; the report
    // then adds the window's name and offset.
    const window *w = find_window(addr);
    std::string where = w ? " (" + w->name + " +0x" + [&] {
        char b[16];
        snprintf(b, sizeof b, "%x", addr - w->base);
        return std::string(b);
    }() + ")" : "";
    if (write)
        sim_report("%s write 0x%08x = 0x%08x%s", why, addr, value, where.c_str());
    else
        sim_report("%s read 0x%08x%s", why, addr, where.c_str());
}

}  // namespace

sim_bus_hot_window g_sim_bus_hot = {0, 0, nullptr, nullptr, nullptr};

void sim_bus_reset()
{
    bus_state &s = st();
    // Both caches refer to windows dropped below; left set, they would keep matching old addresses
    // after the reset.
    s_last = last_hit{0, 0, nullptr};
    g_sim_bus_hot = sim_bus_hot_window{0, 0, nullptr, nullptr, nullptr};
    s.windows.clear();
    s.pages.clear();
    s.misses.clear();
    s.miss_total = 0;
    s.reported.clear();
    s.report_limit_noted = false;
}

void sim_bus_map(uint32_t base, uint32_t size, const char *name, const sim_reg_ops *ops, void *ctx)
{
    bus_state &s = st();
    if (size == 0 || ops == nullptr || uint64_t(base) + size > 0x100000000ull) {
        sim_report("bus: bad window %s at 0x%08x size 0x%x refused", name, base, size);
        return;
    }
    for (const auto &w : s.windows) {
        // Ranges are half-open, so a window may start exactly where another ends. On a real
        // overlap the window mapped first stays.
        if (base < w->base + uint64_t(w->size) && w->base < base + uint64_t(size)) {
            sim_report("bus: window %s at 0x%08x overlaps %s; refused", name, base, w->name.c_str());
            return;
        }
    }
    auto w = std::make_unique<window>(window{base, size, name ? name : "?", ops, ctx});
    auto it = std::upper_bound(s.windows.begin(), s.windows.end(), base,
                               [](uint32_t a, const std::unique_ptr<window> &x) { return a < x->base; });
    s.windows.insert(it, std::move(w));
    // Must follow the insert, since `range_owner` reads the window list.
    s.pages.refresh(base, size, range_owner);
}

uint32_t sim_bus_read32_decode(uint32_t addr)
{
    if (addr & 3) {
        record_miss(addr, 0, false, "misaligned");
        return 0;
    }
    if (const window *w = find_window(addr)) {
        if (w->ops->read)
            return w->ops->read(w->ctx, addr - w->base);
        // A window hides any memory beneath it: without a read handler the access is a miss and
        // does not fall through.
        record_miss(addr, 0, false, "unmodelled");
        return 0;
    }
    if (void *p = sim_mem_ptr(addr, 4)) {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    record_miss(addr, 0, false, "unmodelled");
    return 0;
}

void sim_bus_write32_decode(uint32_t addr, uint32_t value)
{
    if (addr & 3) {
        record_miss(addr, value, true, "misaligned");
        return;
    }
    if (const window *w = find_window(addr)) {
        if (w->ops->write)
            w->ops->write(w->ctx, addr - w->base, value);
        else
            record_miss(addr, value, true, "unmodelled");
        return;
    }
    if (void *p = sim_mem_ptr(addr, 4)) {
        memcpy(p, &value, 4);
        return;
    }
    record_miss(addr, value, true, "unmodelled");
}

void sim_bus_note_unmodelled(uint32_t addr, uint32_t value, bool write)
{
    record_miss(addr, value, write, "unmodelled");
}

size_t sim_bus_miss_count()
{
    return st().misses.size();
}

size_t sim_bus_miss_total()
{
    return st().miss_total;
}

// The pointer refers into the growing record list, so a later miss or a reset can invalidate it.
const sim_bus_miss *sim_bus_miss_get(size_t i)
{
    bus_state &s = st();
    return i < s.misses.size() ? &s.misses[i] : nullptr;
}
