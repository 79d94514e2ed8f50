// The YUV noise filter of both back-end pipes: plain registers, the two gain
// banks and the bank select.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_YUVNF_BASE[2] = {0xE846A000u, 0xE84CA000u};
