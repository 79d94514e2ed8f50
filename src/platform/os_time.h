// Time bases of the OS layer. get_sys_time, the 64-bit value of the 1.92 MHz
// system counter, is declared with the kernel's board hooks: the kernel's
// system configuration names it as its time hook.
#pragma once
#include <cstdint>

#include "rtos/krx_config.h"
