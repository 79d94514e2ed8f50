// Test doubles of the platform services the block cores use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace core_fakes {
// Lines printed through the firmware's printf since the last reset.
std::vector<std::string> &lines();
// Log mask the cores see (p_log_level points at it).
void set_log_mask(uint32_t mask);
// The next n memory_alloc calls fail.
void fail_allocs(int n);
// The clock os_get_ms and os_get_us read.
void set_ms(uint32_t ms);
void set_us(uint32_t us);
// Blocks handed out and not freed.
int live_blocks();
void reset();
}  // namespace core_fakes
