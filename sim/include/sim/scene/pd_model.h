// Phase-detection data of a module on the board's focus world: each frame a
// block of 1,544 bytes the module sends beside its image (a header, then one
// 8-byte record per PD window, eight windows).
//
// Header: bytes 0-1 the flag word 255 << 2 (little-endian), byte 3 the area
// mode 2. Record i: bytes 0-1 the confidence << 2 (little-endian, signed);
// the phase difference d (10-bit two's complement, 1/16 pixel) with bits 9-2
// in bytes 2-3 (little-endian, bits 1-0 clear) and bits 1-0 in byte 5.
//
// The module's phase difference is -(c* - p) * 16384 / s, clamped to
// -512..511: p the lens code in force, c* the code that focuses the scene's
// subject, s the module's true slope (lens codes per 16384 units; the slope
// its EEPROM stores may differ). Confidence falls with defocus, and is below
// the usual OK line of 145 in the dark.
//
// A faulty module may cut its block short after a few records (the tail
// 0xFF), or send a header or records of garbage.
#pragma once
#include <cstdint>

#include "sim/scene/focus.h"

enum class sim_pd_fault { none, cut, garbage_header, garbage_records };

struct sim_pd_module {
    uint32_t slope = 0x4000;        // s
    double dark_luminance = 20.0;   // scene luminance below which confidence drops
    sim_pd_fault fault = sim_pd_fault::none;
    uint32_t cut_after = 3;         // records sent whole when the block is cut
};

constexpr uint32_t SIM_PD_BLOCK_BYTES = 1544;
constexpr uint32_t SIM_PD_WINDOWS = 8;

// One window's values as the block carries them.
struct sim_pd_window {
    int32_t phase;        // -512..511
    int32_t confidence;   // 0..1023
};

// The window values for a lens at `code` (the scene's subject everywhere).
sim_pd_window sim_pd_window_at(const sim_pd_module &m, const sim_focus_optics &o, int32_t code);
// Writes the block (at most `bytes` of it; the tail past the records 0xFF).
void sim_pd_block(const sim_pd_module &m, sim_focus_optics &o, uint8_t *block, uint32_t bytes);
