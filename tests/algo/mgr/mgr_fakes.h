#pragma once
#include <cstdint>

namespace mgr_fakes {
extern int32_t perf_power;   // what get_perf_power answers
extern uint64_t sys_time;
}  // namespace mgr_fakes
