// Memory regions of the simulated board (sim/core/memory.cpp): device
// addresses backed by host memory.
#pragma once
#include <cstddef>
#include <cstdint>

// Creates a zero-filled memory region at device address `base`; returns its host memory.
void *sim_mem_add(uint32_t base, uint32_t size, const char *name);
// Host pointer for [addr, addr + len) when it lies inside one region, else nullptr.
void *sim_mem_ptr(uint32_t addr, uint32_t len);
// Device address of a host pointer into a region; false when it is in none.
bool sim_mem_addr(const void *ptr, uint32_t *addr);

// A region that lies wholly inside an existing one is a named part of it
// (same host memory); a region added around existing ones gets its own memory
// and they keep theirs (an address belongs to the innermost region); a
// partial overlap is refused (nullptr).
// Regions are reserved lazily: host pages appear when first touched, so large
// windows are cheap.
struct sim_mem_region_info {
    uint32_t base;
    uint32_t size;
    const char *name;
    void *host;
};
size_t sim_mem_region_count();
const sim_mem_region_info *sim_mem_region_get(size_t i);
// Host memory of the region named `name` (nullptr when there is none).
void *sim_mem_find(const char *name, uint32_t *base = nullptr, uint32_t *size = nullptr);
