// Performance counters and the system counter for the manager's timed path.
#include <cstdint>

#include "mgr_fakes.h"

namespace mgr_fakes {
int32_t perf_power = 0;
uint64_t sys_time = 0;
}  // namespace mgr_fakes

int32_t get_perf_power(void)
{
    return mgr_fakes::perf_power;
}

void pmu_counters_enable(void) {}

uint32_t kemo_pmu_stop_and_print(void)
{
    return 3;
}

uint64_t get_sys_time(void)
{
    // Every read is 0x1_0000_0002 ticks after the one before.
    mgr_fakes::sys_time += 0x100000002ull;
    return mgr_fakes::sys_time;
}
