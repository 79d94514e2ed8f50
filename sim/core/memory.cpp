// The board's memory map: device-address ranges backed by host memory.
//
// Each region with memory of its own is an anonymous private mapping reserved
// without swap accounting, so host pages only appear when the firmware or a
// model touches them; adding even a large window costs next to nothing.
// Regions nest but never partly overlap:
// - a region added wholly inside an existing one is a named part of it and
//   shares its memory (the "trace:cda" buffer inside the data carve-out);
// - a region added around existing ones (the application processor's large
//   window around the translation-table area) gets memory of its own, and the
//   regions inside keep theirs: an address belongs to the innermost region.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/board_internal.h"
#include "core/page_map.h"

namespace {

struct region {
    uint32_t base;
    uint32_t size;
    std::string name;
    uint8_t *host;
    void *map;       // the host mapping that holds it, and its bytes; 0 for a part of another region
    size_t mapped;
    sim_mem_region_info info;

    uint64_t end() const { return uint64_t(base) + size; }
    bool holds(uint32_t addr) const { return addr - base < size; }
};

struct mem_state {
    std::vector<std::unique_ptr<region>> all;   // creation order
    std::vector<region *> own;                  // regions with memory of their own
    sim_page_map<region> pages;                 // innermost region by page
};

mem_state &st()
{
    static mem_state s;
    return s;
}

// The innermost region with memory of its own that holds `addr`.
region *innermost(uint32_t addr)
{
    region *best = nullptr;
    for (region *r : st().own)
        if (r->holds(addr) && (!best || r->size < best->size))
            best = r;
    return best;
}

// The region that is innermost for every byte of [a, a + n); nullptr when no
// region touches the range, mixed() when its bytes differ.
region *range_owner(uint32_t a, uint32_t n)
{
    uint64_t end = uint64_t(a) + n;
    region *holder = nullptr;   // smallest region holding the whole range
    bool touched = false;
    for (region *r : st().own) {
        if (!(r->base < end && a < r->end()))
            continue;
        touched = true;
        if (r->base <= a && end <= r->end() && (!holder || r->size < holder->size))
            holder = r;
    }
    if (!touched)
        return nullptr;
    if (!holder)
        return sim_page_map<region>::mixed();
    for (region *r : st().own)
        if (r != holder && r->size < holder->size && r->base < end && a < r->end())
            return sim_page_map<region>::mixed();
    return holder;
}

// Pages one region owns whole, as recent look-ups found them (page ==
// NO_PAGE: none): models and the port come back to the same few pages (a
// buffer, a shared word, a ring) often, in turns.
struct known_page {
    uint32_t page;
    uint32_t base;
    uint8_t *host;
};
constexpr uint32_t NO_PAGE = 0xFFFFFFFFu;   // beyond the 2^20 pages
constexpr uint32_t KNOWN_PAGES = 8;
known_page s_known[KNOWN_PAGES] = {{NO_PAGE, 0, nullptr}, {NO_PAGE, 0, nullptr}, {NO_PAGE, 0, nullptr},
                                   {NO_PAGE, 0, nullptr}, {NO_PAGE, 0, nullptr}, {NO_PAGE, 0, nullptr},
                                   {NO_PAGE, 0, nullptr}, {NO_PAGE, 0, nullptr}};

uint32_t known_slot(uint32_t page)
{
    return (page * 0x9E3779B1u) >> 29;
}

void forget_pages()
{
    for (known_page &k : s_known)
        k = known_page{NO_PAGE, 0, nullptr};
}

void *slow_ptr(uint32_t addr, uint32_t len)
{
    region *r = innermost(addr);
    if (!r)
        return nullptr;
    uint64_t off = addr - r->base;
    if (off + len > r->size)
        return nullptr;
    // The range must not run into a region nested inside this one.
    if (len > 1) {
        uint64_t last = uint64_t(addr) + len - 1;
        for (region *o : st().own)
            if (o != r && o->size < r->size && o->base <= last && o->end() > addr)
                return nullptr;
    }
    return r->host + off;
}

}  // namespace

void sim_mem_reset()
{
    mem_state &s = st();
    for (auto &r : s.all)
        if (r->mapped)
            munmap(r->map, r->mapped);
    s.all.clear();
    s.own.clear();
    s.pages.clear();
    forget_pages();
}

namespace {

// On the board the firmware sees memory at its device address, so a buffer it
// aligns in its own address space is aligned on the device too. Host memory
// for a region keeps that: the host address agrees with the device address in
// its low bits, up to the base's own alignment (at most 1 MiB). Without it the
// device addresses of aligned pool buffers would depend on where the host's
// mapping happened to land.
constexpr size_t kMaxHostAlign = size_t(1) << 20;

// Returns the region's host memory; *map and *mapped receive the mapping that
// holds it (larger by the alignment when it asks for more than a page; the
// slack is reserved address space, never touched, and is unmapped with the
// region).
uint8_t *map_aligned(uint32_t base, uint32_t size, void **map, size_t *mapped)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t len = (size_t(size) + page - 1) / page * page;
    // The base's own alignment: the host address a multiple of it keeps the
    // low bits equal. A base inside a page gets a page of its own as before.
    size_t align = base != 0 ? std::min(size_t(base & (0u - base)), kMaxHostAlign) : kMaxHostAlign;
    if (align <= page)
        align = page;
    const size_t span = align > page ? len + align : len;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t at = (start + align - 1) & ~uintptr_t(align - 1);
    *map = raw;
    *mapped = span;
    return reinterpret_cast<uint8_t *>(at);
}

}  // namespace

void *sim_mem_add(uint32_t base, uint32_t size, const char *name)
{
    mem_state &s = st();
    const char *nm = name ? name : "?";
    uint64_t end = uint64_t(base) + size;
    if (size == 0 || end > 0x100000000ull) {
        sim_report("memory: bad region %s at 0x%08x size 0x%x refused", nm, base, size);
        return nullptr;
    }
    region *outer = nullptr;   // innermost region that holds the whole new one
    for (region *r : s.own) {
        bool overlap = base < r->end() && r->base < end;
        bool inside = base >= r->base && end <= r->end();
        bool around = r->base >= base && r->end() <= end;
        if (overlap && !inside && !around) {
            sim_report("memory: region %s at 0x%08x size 0x%x partly overlaps %s; refused", nm, base, size,
                       r->name.c_str());
            return nullptr;
        }
        if (inside && (!outer || r->size < outer->size))
            outer = r;
    }
    if (outer) {
        auto r = std::make_unique<region>(region{base, size, nm, outer->host + (base - outer->base), nullptr, 0, {}});
        r->info = sim_mem_region_info{base, size, r->name.c_str(), r->host};
        s.all.push_back(std::move(r));
        return s.all.back()->host;
    }
    void *map = nullptr;
    size_t mapped = 0;
    uint8_t *p = map_aligned(base, size, &map, &mapped);
    if (p == nullptr) {
        sim_report("memory: no host memory for %s (0x%x bytes)", nm, size);
        return nullptr;
    }
    auto r = std::make_unique<region>(region{base, size, nm, p, map, mapped, {}});
    r->info = sim_mem_region_info{base, size, r->name.c_str(), r->host};
    s.own.push_back(r.get());
    s.all.push_back(std::move(r));
    s.pages.refresh(base, size, range_owner);
    forget_pages();
    return s.all.back()->host;
}

namespace {

// A look-up outside the known pages.
__attribute__((noinline)) void *page_map_ptr(uint32_t addr, uint32_t len)
{
    region *r = st().pages.range(addr, len);
    if (r && r != sim_page_map<region>::mixed()) {
        const uint32_t page = addr >> sim_page_map<region>::PAGE_SHIFT;
        s_known[known_slot(page)] = known_page{page, r->base, r->host};
    }
    if (r == sim_page_map<region>::mixed())
        return slow_ptr(addr, len);
    return r ? r->host + (addr - r->base) : nullptr;
}

}  // namespace

void *sim_mem_ptr(uint32_t addr, uint32_t len)
{
    const uint32_t page = addr >> sim_page_map<region>::PAGE_SHIFT;
    const known_page &k = s_known[known_slot(page)];
    if (page == k.page && len <= 0x1000u - (addr & 0xFFFu))
        return k.host + (addr - k.base);
    return page_map_ptr(addr, len);
}

bool sim_mem_addr(const void *ptr, uint32_t *addr)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    for (region *r : st().own) {
        uintptr_t h = reinterpret_cast<uintptr_t>(r->host);
        if (p >= h && p - h < r->size) {
            if (addr)
                *addr = r->base + uint32_t(p - h);
            return true;
        }
    }
    return false;
}

size_t sim_mem_region_count()
{
    return st().all.size();
}

const sim_mem_region_info *sim_mem_region_get(size_t i)
{
    mem_state &s = st();
    return i < s.all.size() ? &s.all[i]->info : nullptr;
}

void *sim_mem_find(const char *name, uint32_t *base, uint32_t *size)
{
    if (!name)
        return nullptr;
    for (auto &r : st().all) {
        if (r->name == name) {
            if (base)
                *base = r->base;
            if (size)
                *size = r->size;
            return r->host;
        }
    }
    return nullptr;
}
