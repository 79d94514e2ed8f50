// The two video DMA router instances (RT at 0xE8422000, SRAM at 0xE8423000):
// plain port, threshold and AXI registers; the debug peaks (+0x008) and the
// reset result (+0x768) are what the block reports (a test sets them); the
// subsystem reset word's bit 4 (RT) or 5 (SRAM) clears the instance.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_CVDR_RT_BASE = 0xE8422000u;
constexpr uint32_t SIM_ISP_CVDR_SRAM_BASE = 0xE8423000u;
