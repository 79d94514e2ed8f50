// Test doubles of the platform services the PDAF glue uses: the AP region's
// allocator (with a chosen allocation failing), the log mask, the time stamp
// and the firmware's printf.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pd_fakes {
// Lines printed through the firmware's printf since the last reset.
std::vector<std::string> &lines();
// Text of every printed line that contains `part`.
int count_lines(const std::string &part);
void set_log_mask(uint32_t mask);
// Allocation number k (0 = the next) fails; -1 none.
void fail_alloc_at(int k);
// Every allocation fails (the region is not mapped).
void fail_all_allocs(bool on);
int live_blocks();
void reset();
}  // namespace pd_fakes
