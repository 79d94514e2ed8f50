// Test doubles of the platform services the algorithm modules use on their
// own (no boot): the memory manager, the log mask, the clock and the
// firmware's printf. Every algorithm test directory links this one file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace core_fakes {
// Lines printed through the firmware's printf since the last reset.
std::vector<std::string> &lines();
// Number of printed lines that contain `part`.
int count_lines(const std::string &part);
// Log mask the modules see (p_log_level points at it).
void set_log_mask(uint32_t mask);
// The next n memory_alloc calls fail.
void fail_allocs(int n);
// Allocation number k from now (0 = the next) fails; -1 none.
void fail_alloc_at(int k);
// Every allocation fails while on (the region is not mapped).
void fail_all_allocs(bool on);
// The clock os_get_ms, os_get_us and os_get_timestamp read: 64 bits, so a
// test can start it just before the 32-bit microsecond counter wraps.
void set_ms(uint32_t ms);
void set_us(uint64_t us);
uint64_t now_us();
// Blocks handed out and not freed.
int live_blocks();
// True while `p` is a block handed out and not freed.
bool live(const void *p);
// memory_free calls with a pointer that was not handed out (or twice).
int foreign_frees();
void reset();
}  // namespace core_fakes
