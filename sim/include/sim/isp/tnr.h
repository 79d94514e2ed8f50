// The temporal noise reduction of the first back-end pipe: plain registers
// (controls, size, luma and motion tables).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_TNR_BASE = 0xE8468000u;
