// The sharpen block of both back-end pipes: ten plain registers.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_SHARPEN_BASE[2] = {0xE8467000u, 0xE84C7000u};
