// Time bases of the OS layer.
#include "platform/os_time.h"

#include "platform/platform_memmap.h"
#include "rtos/arch/hw_io.h"

uint64_t get_sys_time(void)
{
    uint32_t hi = hw_reg_read32(SYS_COUNTER_SLOW_HI);
    uint32_t lo = hw_reg_read32(SYS_COUNTER_SLOW_LO);
    return ((uint64_t)hi << 32) | lo;
}
