// The stream router block (0xE8421000): routing, reformatter and crossbar
// words are plain registers; the peak level (+0x94) is what the block
// measured (a test sets it); the subsystem reset word's bit 6 (+0x60) puts
// the block back to its reset state (crossbar 0x24, control 0xff80003f).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_SR_BASE = 0xE8421000u;
