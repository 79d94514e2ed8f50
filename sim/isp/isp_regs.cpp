// The ISP register space: a sparse register file over the ISP windows with
// declared register ranges per block, behaviour hooks and an access trace.
#include "sim/isp/isp_regs.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model.h"
#include "sim/board.h"

namespace {

// Decodes register accesses to the declared blocks, keeps the written words and logs the accesses.
// An access goes from space_read or space_write through find_block and modelled to the stored
// word, the trace and the block's hook; an undeclared offset is reported to the bus and goes no
// further. Blocks are added after reset has emptied the list, and each addition marks the page map
// stale so that the next look-up rebuilds it.
struct block {
    std::string name;
    uint32_t base;
    uint32_t size;
    std::vector<sim_isp_range> ranges;   // empty: every offset is modelled
    // This flag, not an empty list, is what opens every offset: a block declared with a non-null
    // list of zero ranges models nothing until ranges are added.
    bool whole;
    sim_isp_block_hooks hooks;
    void *ctx;
};

// Stored values by 4 KiB page of the ISP space, a page's table made at its
// first store; aligned words only (anything else, and the windows outside the
// space, go to the map).
constexpr uint32_t PAGE_SHIFT = 12;
constexpr uint32_t SPACE_PAGES = SIM_ISP_SPACE_SIZE >> PAGE_SHIFT;
constexpr uint32_t PAGE_WORDS = (1u << PAGE_SHIFT) / 4;
// Page-table entries besides a block index.
constexpr int16_t NO_BLOCK = -1;   // no block anywhere in the page
constexpr int16_t SEARCH = -2;     // more than one block, or a block's edge, in the page

struct isp_state {
    std::vector<block> blocks;   // sorted by base, never overlapping
    std::unique_ptr<uint32_t[]> space[SPACE_PAGES];
    std::unordered_map<uint32_t, uint32_t> other;
    // The block of each page of the space, made again at the first look-up
    // after a block was added.
    int16_t block_of_page[SPACE_PAGES];
    bool pages_stale = true;
    std::vector<sim_isp_access> trace;
    bool tracing = true;
    size_t dropped = 0;
};

// Inlined: every register access comes here several times.
__attribute__((always_inline)) inline isp_state &st()
{
    static isp_state s;
    return s;
}

// Finds the last block whose base is not above the address, so the subtraction cannot wrap.
// Comparing the distance with the size also avoids computing an end address, which would overflow
// for a block ending at 4 GiB.
block *search_block(uint32_t addr)
{
    isp_state &s = st();
    auto it = std::upper_bound(s.blocks.begin(), s.blocks.end(), addr,
                               [](uint32_t a, const block &b) { return a < b.base; });
    if (it == s.blocks.begin())
        return nullptr;
    --it;
    return addr - it->base < it->size ? &*it : nullptr;
}

// Whether any block has an address in [first, last].
bool any_block_in(uint32_t first, uint32_t last)
{
    isp_state &s = st();
    // Blocks are sorted and never overlap, so the last one starting at or before the range's end
    // also reaches furthest; if it stops short of the range, so do the earlier ones.
    auto it = std::upper_bound(s.blocks.begin(), s.blocks.end(), last,
                               [](uint32_t a, const block &b) { return a < b.base; });
    if (it == s.blocks.begin())
        return false;
    --it;
    return uint64_t(it->base) + it->size > first;
}

void map_pages()
{
    isp_state &s = st();
    for (uint32_t p = 0; p < SPACE_PAGES; p++) {
        const uint32_t first = SIM_ISP_SPACE_BASE + (p << PAGE_SHIFT), last = first + ((1u << PAGE_SHIFT) - 1);
        const block *b = search_block(first);
        // Only a block covering the whole page may be stored by index, since find_block then
        // returns it without a bounds check. A page-aligned block of 0x1000 bytes qualifies; one
        // of 0x800 leaves the page at SEARCH.
        if (b != nullptr && uint64_t(b->base) + b->size > last)
            s.block_of_page[p] = int16_t(b - s.blocks.data());
        else
            s.block_of_page[p] = any_block_in(first, last) ? SEARCH : NO_BLOCK;
    }
    s.pages_stale = false;
}

// The returned pointer points into the block vector and is good only until a block is added.
block *find_block(uint32_t addr)
{
    isp_state &s = st();
    // An address below the space wraps to a huge page number, so the single comparison that
    // follows catches both sides.
    const uint32_t page = (addr - SIM_ISP_SPACE_BASE) >> PAGE_SHIFT;
    if (page >= SPACE_PAGES)
        return search_block(addr);
    if (s.pages_stale)
        map_pages();
    const int16_t k = s.block_of_page[page];
    if (k >= 0)
        return &s.blocks[size_t(k)];
    return k == NO_BLOCK ? nullptr : search_block(addr);
}

// The stored word at `addr`; nullptr when nothing was ever stored in its page.
uint32_t *stored_word(uint32_t addr)
{
    isp_state &s = st();
    const uint32_t page = (addr - SIM_ISP_SPACE_BASE) >> PAGE_SHIFT;
    if (page >= SPACE_PAGES || (addr & 3) != 0) {
        auto it = s.other.find(addr);
        return it == s.other.end() ? nullptr : &it->second;
    }
    uint32_t *words = s.space[page].get();
    // The mask keeps the word index within the page: an address ending in 0x124 selects word 0x49.
    return words != nullptr ? &words[(addr >> 2) & (PAGE_WORDS - 1)] : nullptr;
}

uint32_t load(uint32_t addr)
{
    const uint32_t *w = stored_word(addr);
    return w != nullptr ? *w : 0;
}

void store(uint32_t addr, uint32_t value)
{
    isp_state &s = st();
    const uint32_t page = (addr - SIM_ISP_SPACE_BASE) >> PAGE_SHIFT;
    if (page >= SPACE_PAGES || (addr & 3) != 0) {
        s.other[addr] = value;
        return;
    }
    // The trailing parentheses zero the new table, so its unwritten words read 0, just as load
    // answers for a page without a table.
    if (!s.space[page])
        s.space[page].reset(new uint32_t[PAGE_WORDS]());
    s.space[page][(addr >> 2) & (PAGE_WORDS - 1)] = value;
}

// Both ends of a range are inclusive, so a single register is written as {0x50, 0x50}.
bool modelled(const block &b, uint32_t offset)
{
    if (b.whole)
        return true;
    for (const sim_isp_range &r : b.ranges)
        if (offset >= r.first && offset <= r.last)
            return true;
    return false;
}

__attribute__((noinline)) void keep(uint32_t addr, uint32_t value, bool write)
{
    isp_state &s = st();
    // A full trace keeps its oldest entries and only counts the newer ones.
    if (s.trace.size() >= SIM_ISP_TRACE_LIMIT) {
        s.dropped++;
        return;
    }
    s.trace.push_back(sim_isp_access{addr, value, write, sim_now_ns()});
}

void record(uint32_t addr, uint32_t value, bool write)
{
    if (st().tracing)
        keep(addr, value, write);
}

// Both the ISP space's window and the blocks outside it decode through here; the
// bus offset is turned back into an address.
uint32_t space_read(void *ctx, uint32_t offset)
{
    // The context is the window's base address itself cast to a pointer; it is never dereferenced.
    uint32_t addr = uint32_t(uintptr_t(ctx)) + offset;
    block *b = find_block(addr);
    if (b == nullptr || !modelled(*b, addr - b->base)) {
        sim_bus_note_unmodelled(addr, 0, false);
        return 0;
    }
    uint32_t v = load(addr);
    // The hook's result goes to the reader and the trace but is not stored, so sim_isp_reg_peek
    // still sees the old word.
    if (b->hooks.read)
        v = b->hooks.read(b->ctx, addr - b->base, v);
    record(addr, v, false);
    return v;
}

void space_write(void *ctx, uint32_t offset, uint32_t value)
{
    uint32_t addr = uint32_t(uintptr_t(ctx)) + offset;
    block *b = find_block(addr);
    if (b == nullptr || !modelled(*b, addr - b->base)) {
        sim_bus_note_unmodelled(addr, value, true);
        return;
    }
    // The word is traced and stored before the hook runs, so a hook that peeks at its own register
    // finds the new value.
    record(addr, value, true);
    store(addr, value);
    if (b->hooks.write)
        b->hooks.write(b->ctx, addr - b->base, value);
}

const sim_reg_ops space_ops = {space_read, space_write};

bool in_space(uint32_t base, uint32_t size)
{
    return base >= SIM_ISP_SPACE_BASE && uint64_t(base) + size <= uint64_t(SIM_ISP_SPACE_BASE) + SIM_ISP_SPACE_SIZE;
}

void reset()
{
    isp_state &s = st();
    s.blocks.clear();
    for (auto &page : s.space)
        page.reset();
    s.other.clear();
    s.pages_stale = true;
    s.trace.clear();
    s.tracing = true;
    s.dropped = 0;
    sim_bus_map(SIM_ISP_SPACE_BASE, SIM_ISP_SPACE_SIZE, "isp", &space_ops, reinterpret_cast<void *>(uintptr_t(SIM_ISP_SPACE_BASE)));
}

}  // namespace

SIM_MODEL(isp_regs, SIM_ORDER_ISP, reset);

bool sim_isp_block_add(const char *name, uint32_t base, uint32_t size, const sim_isp_range *ranges, size_t nranges,
                       const sim_isp_block_hooks *hooks, void *ctx)
{
    isp_state &s = st();
    const char *n = name ? name : "?";
    // The sum is taken in 64 bits so that a block may end exactly at 4 GiB: base 0xFFFFF000 with
    // size 0x1000 passes, where a 32-bit sum would wrap to 0.
    if (size == 0 || (base & 3) || (size & 3) || uint64_t(base) + size > 0x100000000ull) {
        sim_report("isp: bad block %s at 0x%08x size 0x%x refused", n, base, size);
        return false;
    }
    bool inside = in_space(base, size);
    if (!inside && (base < SIM_ISP_SPACE_BASE + SIM_ISP_SPACE_SIZE && SIM_ISP_SPACE_BASE < base + uint64_t(size))) {
        sim_report("isp: block %s at 0x%08x straddles the ISP space; refused", n, base);
        return false;
    }
    for (const block &b : s.blocks) {
        // Ends are exclusive, so neighbours may touch: a 0x1000 block at 0xE8420000 does not
        // collide with one at 0xE8421000.
        if (base < b.base + uint64_t(b.size) && b.base < base + uint64_t(size)) {
            sim_report("isp: block %s at 0x%08x overlaps %s; refused", n, base, b.name.c_str());
            return false;
        }
    }
    block b{n, base, size, {}, ranges == nullptr, hooks ? *hooks : sim_isp_block_hooks{nullptr, nullptr}, ctx};
    for (size_t i = 0; ranges && i < nranges; i++)
        b.ranges.push_back(ranges[i]);
    // Inserting in base order keeps the list sorted, which the binary searches rely on.
    auto it = std::upper_bound(s.blocks.begin(), s.blocks.end(), base,
                               [](uint32_t a, const block &x) { return a < x.base; });
    s.blocks.insert(it, b);
    // The insertion shifts the indices of later blocks, so the page map can no longer be used.
    s.pages_stale = true;
    // A block inside the space is already reached through the window mapped in reset; only an
    // outside block needs its own mapping.
    if (!inside)
        sim_bus_map(base, size, n, &space_ops, reinterpret_cast<void *>(uintptr_t(base)));
    return true;
}

// Adds to the first block of that name in address order. Bounds stay the same, so the page map
// remains valid.
bool sim_isp_block_add_ranges(const char *name, const sim_isp_range *ranges, size_t nranges)
{
    for (block &b : st().blocks) {
        if (b.name == name) {
            for (size_t i = 0; i < nranges; i++)
                b.ranges.push_back(ranges[i]);
            return true;
        }
    }
    sim_report("isp: no block %s to add ranges to", name ? name : "?");
    return false;
}

// Peek and poke go straight to the stored words, with no block check, hook or trace entry, so
// hooks can use them without recursing.
uint32_t sim_isp_reg_peek(uint32_t addr)
{
    return load(addr);
}

void sim_isp_reg_poke(uint32_t addr, uint32_t value)
{
    store(addr, value);
}

size_t sim_isp_trace_count()
{
    return st().trace.size();
}

// The pointer lasts only until the trace grows or is cleared.
const sim_isp_access *sim_isp_trace_get(size_t i)
{
    isp_state &s = st();
    return i < s.trace.size() ? &s.trace[i] : nullptr;
}

void sim_isp_trace_clear()
{
    st().trace.clear();
    st().dropped = 0;
}

void sim_isp_trace_enable(bool on)
{
    st().tracing = on;
}

size_t sim_isp_trace_dropped()
{
    return st().dropped;
}

const char *sim_isp_block_name(uint32_t addr, uint32_t *offset)
{
    block *b = find_block(addr);
    if (b == nullptr)
        return nullptr;
    if (offset)
        *offset = addr - b->base;
    return b->name.c_str();
}

std::vector<std::string> sim_isp_trace_lines(uint32_t base, uint32_t size, bool with_time)
{
    std::vector<std::string> out;
    for (const sim_isp_access &a : st().trace) {
        // A size of 0 selects everything. Addresses below the base wrap to a large difference and
        // are skipped by the same test.
        if (size != 0 && a.addr - base >= size)
            continue;
        char where[64];
        uint32_t off = 0;
        // Names come from the blocks present now, not from those at the time of the access.
        const char *name = sim_isp_block_name(a.addr, &off);
        if (name)
            snprintf(where, sizeof where, "%s+0x%03x", name, off);
        else
            snprintf(where, sizeof where, "0x%08x", a.addr);
        char line[128];
        char t[32] = "";
        if (with_time)
            snprintf(t, sizeof t, "%llu ", static_cast<unsigned long long>(a.time_ns));
        // A write of 1 to offset 0xC of ISP_IRQ without time gives "W ISP_IRQ+0x00c = 0x00000001".
        snprintf(line, sizeof line, "%s%c %s %s 0x%08x", t, a.write ? 'W' : 'R', where, a.write ? "=" : "->", a.value);
        out.push_back(line);
    }
    return out;
}
