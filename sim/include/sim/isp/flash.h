// The flash-strobe timing block: six plain registers (switches, configuration,
// prescaler, delay, pulse time, maximum period).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_FLASH_BASE = 0xE842B000u;
