// The stream router block (0xE8421000): routing, reformatter and crossbar
// words are plain registers; the peak level (+0x94) is what the block
// measured (a test sets it); the subsystem reset word's bit 6 (+0x60) puts
// the block back to its reset state (crossbar 0x24, control 0xff80003f);
// GO writes go to the frame timing model.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_SR_BASE = 0xE8421000u;

// An overflow of router input 0..2 (error0 raw bits 15-17: cam_a, cam_b,
// cam_c), as when a sensor streams faster than the router drains.
void sim_sr_inject_overflow(uint32_t input);
