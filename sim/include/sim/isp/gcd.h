// The green-channel correction and demosaic block of both back-end pipes:
// plain registers (fields, gkm window, two copies of the lens-shading table
// and its copy select).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_GCD_BASE[2] = {0xE8463000u, 0xE84C3000u};
