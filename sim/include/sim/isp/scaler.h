// The five YUV scalers and the prescaler: plain registers (windows, steps,
// bypass, format, overrides, autogating); the scalers' debug words are what
// the block reports (a test sets them).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_SCALER_BASES[5] = {0xE8484000u, 0xE84E4000u, 0xE8485000u, 0xE84E5000u, 0xE8429000u};
constexpr uint32_t SIM_ISP_PRESCALER_BASE = 0xE8427000u;
