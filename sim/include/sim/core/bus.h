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
uint32_t sim_bus_read32(uint32_t addr);
void sim_bus_write32(uint32_t addr, uint32_t value);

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
