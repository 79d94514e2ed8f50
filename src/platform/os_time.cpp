// Time bases of the OS layer.
#include "platform/os_time.h"

#include "platform/platform_memmap.h"
#include "rtos/arch/hw_io.h"

uint64_t os_counter_read64(uint32_t lo_addr, uint32_t hi_addr)
{
    uint32_t lo1 = hw_reg_read32(lo_addr);
    uint32_t hi1 = hw_reg_read32(hi_addr);
    uint32_t lo2 = hw_reg_read32(lo_addr);
    uint32_t hi2 = hw_reg_read32(hi_addr);
    if (lo2 < lo1) {
        // The low word wrapped between the reads: the second high word is
        // the one after the carry, the first low word the one before it.
        return ((uint64_t)(hi2 - 1u) << 32) | lo1;
    }
    return ((uint64_t)hi1 << 32) | lo1;
}

uint64_t get_sys_time(void)
{
    return os_counter_read64(SYS_COUNTER_SLOW_LO, SYS_COUNTER_SLOW_HI);
}
