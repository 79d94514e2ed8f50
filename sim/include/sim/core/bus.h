// The simulated board's 32-bit register bus (sim/core/bus.cpp): windows
// decode to register models, then to memory regions; anything else is a
// recorded miss.
#pragma once
#include <cstddef>
#include <cstdint>

struct sim_reg_ops {
    uint32_t (*read)(void *ctx, uint32_t offset);
    void (*write)(void *ctx, uint32_t offset, uint32_t value);
};
// Decodes [base, base + size) to a register model.
void sim_bus_map(uint32_t base, uint32_t size, const char *name, const sim_reg_ops *ops, void *ctx);

// The window of the last register access. Accesses come in runs to one
// device (a status poll and a data write, a block's registers), so the inline
// accessors below decode those with one compare and call the model directly;
// anything else goes through the full decode. Only bus.cpp writes it; a window
// without a read or a write handler, or at an unaligned base, is never kept
// here (words stays 0).
struct sim_bus_hot_window {
    uint32_t base;
    uint32_t words;   // whole 32-bit registers in the window
    uint32_t (*read)(void *ctx, uint32_t offset);
    void (*write)(void *ctx, uint32_t offset, uint32_t value);
    void *ctx;
};
extern sim_bus_hot_window g_sim_bus_hot;
uint32_t sim_bus_read32_decode(uint32_t addr);
void sim_bus_write32_decode(uint32_t addr, uint32_t value);

// True when `addr` is an aligned register of the hot window. One compare
// does both checks: rotated right by two, an offset with either low bit set
// is at least 2^30, above any window's word count.
inline bool sim_bus_hot_hit(uint32_t addr, uint32_t &off)
{
    off = addr - g_sim_bus_hot.base;
    return ((off >> 2) | (off << 30)) < g_sim_bus_hot.words;
}

inline uint32_t sim_bus_read32(uint32_t addr)
{
    uint32_t off;
    if (sim_bus_hot_hit(addr, off))
        return g_sim_bus_hot.read(g_sim_bus_hot.ctx, off);
    return sim_bus_read32_decode(addr);
}

inline void sim_bus_write32(uint32_t addr, uint32_t value)
{
    uint32_t off;
    if (sim_bus_hot_hit(addr, off)) {
        g_sim_bus_hot.write(g_sim_bus_hot.ctx, off, value);
        return;
    }
    sim_bus_write32_decode(addr, value);
}

// Accesses to addresses nothing decodes are recorded (and reads return 0).
struct sim_bus_miss {
    uint32_t addr;
    uint32_t value;
    bool write;
    uint64_t time_ns;
};
size_t sim_bus_miss_count();
const sim_bus_miss *sim_bus_miss_get(size_t i);
// Every miss since the reset; sim_bus_miss_count() stops growing at a limit
// (the first 65536 are kept), this one does not.
size_t sim_bus_miss_total();
// For device models: records an access to a register offset inside a window
// that the model does not implement (counts and reports like a bus miss).
void sim_bus_note_unmodelled(uint32_t addr, uint32_t value, bool write);
