// Models of the front-end blocks of both ISP pipes (black level, degamma,
// lens shading, defect pixels, raw noise, binning scaler, 3A and DIS
// statistics, front-end top) and of the ISP subsystem control block. Each
// declares its windows in the ISP register space; what a driver reads back
// is modelled here, everything else is stored and traced.
#pragma once
#include <cstdint>

#include "sim/isp/ispss_ctrl.h"

// Register windows (the ISP core's view; pipe 2 sits 0x60000 above pipe 1,
// lens shading 0x8000 above).
constexpr uint32_t SIM_ISP_LSC_BASE[2] = {0xE8410000u, 0xE8418000u};
constexpr uint32_t SIM_ISP_BLC_BASE[2] = {0xE8440000u, 0xE84A0000u};
constexpr uint32_t SIM_ISP_DGAMMA_BASE[2] = {0xE8441000u, 0xE84A1000u};
constexpr uint32_t SIM_ISP_STATDIS_BASE[2] = {0xE8442000u, 0xE84A2000u};
constexpr uint32_t SIM_ISP_STAT3A_BASE[2] = {0xE8449000u, 0xE84A9000u};
constexpr uint32_t SIM_ISP_BAS_BASE[2] = {0xE844A000u, 0xE84AA000u};
constexpr uint32_t SIM_ISP_RAWNF_BASE[2] = {0xE844B000u, 0xE84AB000u};
constexpr uint32_t SIM_ISP_DPCC_BASE[2] = {0xE844C000u, 0xE84AC000u};
constexpr uint32_t SIM_ISP_FE_TOP_BASE[2] = {0xE844D000u, 0xE84AD000u};

// ---- lens shading: the LUT data ports ------------------------------------------
// Words written through the data port of `channel` since the reset, and the
// word a port write stored at LUT address `addr` (0 ... 407) of that channel.
uint32_t sim_lsc_port_writes(int pipe, int channel);
uint32_t sim_lsc_lut_word(int pipe, int channel, uint32_t addr);
// The gains in force: those of the last complete upload, a LUT every channel
// wrote through to its last word (the table, 0 or 1; -1 before any). A gain is
// Q10 (1024 = 1.0) at node (col, row) of the 23 x 17 grid, 1024 before any
// upload or outside the grid.
constexpr uint32_t SIM_LSC_COLS = 23, SIM_LSC_ROWS = 17, SIM_LSC_UNIT = 1024;
int sim_lsc_table_in_force(int pipe);
uint32_t sim_lsc_gain(int pipe, int channel, uint32_t col, uint32_t row);

// ---- defect pixels: the bad-pixel table port ------------------------------------
uint32_t sim_dpcc_bpt_writes(int pipe);
// The entry a port write stored at table address `addr`.
uint32_t sim_dpcc_bpt_word(int pipe, uint32_t addr);

// ---- DIS statistics: the delta registers ----------------------------------------
// A test sets the raw register value of delta i (bits above 11 included, as
// the hardware would leave them); without it a read gives the scene's shake
// of the current frame (x for even i, y for odd i) as a 12-bit value.
void sim_stat_dis_set_delta(int pipe, int i, uint32_t raw);
void sim_stat_dis_clear_deltas(int pipe);
// What a read of delta register i (0..7) gives now: the value the driver reads
// back each frame.
uint32_t sim_stat_dis_delta(int pipe, int i);

// ---- 3A statistics: the buffer the engine writes per frame -----------------------
struct sim_stat3a_exposure {
    uint32_t exposure_us;   // the exposure in force
    uint32_t gain;          // 256 = 1x
    double sharpness = 1.0; // multiplies the AF windows' focus values
    int32_t lens_code = -1; // lens code in force (-1: no lens)
};
constexpr uint32_t SIM_STAT3A_USED_32 = 29944u;
constexpr uint32_t SIM_STAT3A_USED_16 = 16632u;
// Fills one pipe's statistics buffer at device address `addr` from what the
// driver programmed (crop, block count and size, column window, AF windows,
// histogram settings), the scene and the exposure. Writes at most 29,944
// bytes (32 block columns) or 16,632 (16); returns the bytes written, 0 when
// the programmed grid is not one the engine has or the buffer is not memory.
uint32_t sim_stat3a_fill(int pipe, uint32_t addr, const sim_stat3a_exposure &exp);
// The mean raw level the model gives the scene under an exposure.
double sim_stat3a_scene_level(const sim_stat3a_exposure &exp);
// The last buffer the engine filled on a pipe: the mean raw level it carried
// and the exposure it was filled under; count 0 before the first.
struct sim_stat3a_last_fill {
    double level = 0.0;
    uint32_t exposure_us = 0, gain = 0, count = 0;
    // Each AWB block's R/G (1.0 = balanced; 0 for a block without grey
    // cells), index 32 x row + column over the columns the pipe has.
    uint32_t cols = 0;
    double rg[32 * 32] = {};
};
sim_stat3a_last_fill sim_stat3a_last(int pipe);

