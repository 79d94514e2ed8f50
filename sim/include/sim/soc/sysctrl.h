// System controller words the ISP core reads (sim/soc/sysctrl.cpp): UART
// owner, watchdog consent, 32768 Hz counter lo/hi +0x534/+0x538.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_SYSCTRL_BASE = 0xFFF0A000;
