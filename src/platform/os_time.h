// Time bases of the OS layer.
#pragma once
#include <cstdint>

#define SYS_COUNTER_BASE     0xFFF09000u
#define SYS_COUNTER_SLOW_LO  (SYS_COUNTER_BASE + 0x8u)
#define SYS_COUNTER_SLOW_HI  (SYS_COUNTER_BASE + 0xCu)

// The 64-bit value of the free-running 1.92 MHz system counter.
uint64_t get_sys_time(void);
