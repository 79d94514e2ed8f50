// Time bases of the OS layer. get_sys_time, the 64-bit value of the 1.92 MHz
// system counter, is declared with the kernel's board hooks: the kernel's
// system configuration names it as its time hook.
#pragma once
#include <cstdint>

#include "rtos/krx_config.h"

// The 64-bit value of a free-running counter read as two 32-bit halves: low,
// high, low, high, so that a carry between the reads gives neither a value
// 2^32 counts back nor one 2^32 ahead.
uint64_t os_counter_read64(uint32_t lo_addr, uint32_t hi_addr);
