// Clocks of the OS layer: the 1.92 MHz system counter, milliseconds and
// microseconds since reset, and the log time stamp.
#include "platform/os.h"

#include "platform/os_time.h"
#include "platform/platform_memmap.h"
#include "platform/share_para.h"
#include "rtos/arch/hw_io.h"

// Turns free-running hardware counters into time units and keeps no state, so each call reads the
// hardware afresh. Whole seconds and the remainder are scaled separately, which keeps the products
// within 64 bits. The cycle, millisecond and microsecond readings start from get_sys_time, while
// the log stamp goes through get_counter_ns.
#define SYS_COUNTER_SLOW_HZ 1920000u
#define SYS_COUNTER_FAST_HZ 19200000u
#define LOG_LEVEL_TS_FAST_BIT 0x40000000u

uint64_t os_get_cycles_count(void)
{
    return get_sys_time();
}

uint32_t os_get_ms(void)
{
    // For 2,880,000 counts q is 1 and r is 960,000, which gives 1000 + 500 = 1500 ms. The 32-bit
    // result wraps after about 49.7 days.
    uint64_t v = get_sys_time();
    uint64_t q = v / SYS_COUNTER_SLOW_HZ;
    uint64_t r = v % SYS_COUNTER_SLOW_HZ;
    return (uint32_t)(q * 1000u + r * 1000u / SYS_COUNTER_SLOW_HZ);
}

uint32_t os_get_us(void)
{
    uint64_t v = get_sys_time();
    uint64_t q = v / SYS_COUNTER_SLOW_HZ;
    uint64_t r = v % SYS_COUNTER_SLOW_HZ;
    // The cast wraps after about 71.6 minutes, so take intervals by unsigned subtraction.
    return (uint32_t)(q * 1000000u + r * 1000000u / SYS_COUNTER_SLOW_HZ);
}

// Nanoseconds of the 19.2 MHz counter (select != 0) or the 32768 Hz counter.
uint64_t get_counter_ns(uint32_t select)
{
    uint32_t lo_addr = select != 0 ? SYS_COUNTER_FAST_LO : COUNTER_32K_LO;
    uint32_t hi_addr = select != 0 ? SYS_COUNTER_FAST_HI : COUNTER_32K_HI;
    uint64_t value = os_counter_read64(lo_addr, hi_addr);
    if (select != 0) {
        // One count lasts 1e9 / 19,200,000 = 625/12 ns.
        return (value / SYS_COUNTER_FAST_HZ) * 1000000000ull +
               ((value % SYS_COUNTER_FAST_HZ) * 625u) / 12u;
    }
    // One count lasts 1,953,125/64 ns, so a remainder of 16,384 gives exactly 500,000,000 ns.
    return (value >> 15) * 1000000000ull + (((value & 0x7fffu) * 1953125u) >> 6);
}

void os_get_timestamp(uint32_t *sec, uint32_t *usec)
{
    uint32_t select = rproc_get_share_para()->log_level & LOG_LEVEL_TS_FAST_BIT;
    uint64_t ns = get_counter_ns(select);
    if (sec != nullptr) {
        *sec = (uint32_t)(ns / 1000000000ull);
    }
    if (usec != nullptr) {
        *usec = (uint32_t)((ns % 1000000000ull) / 1000u);
    }
}
