// The image-effect block of both back-end pipes: plain registers, and 0x20,
// where the block reports the effect mode in force (bits 1-3 of 0x00).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_IE_BASE[2] = {0xE8469000u, 0xE84C9000u};
