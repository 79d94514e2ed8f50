// System counters (sim/soc/counters.cpp): 19.2 MHz lo/hi +0/+4, 1.92 MHz lo/hi +8/+0xC.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_SYSCOUNTER_BASE = 0xFFF09000;
