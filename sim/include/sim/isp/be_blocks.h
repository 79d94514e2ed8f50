// Models of the back-end blocks of both ISP pipes that the back-end aggregate
// programs (white-balance gain, gamma, colour correction and enhancement,
// dynamic-range compression, back-end top). Configuration registers are
// stored and traced; the statistics the drivers read back are measured from
// the scene at each back-end end of frame.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_AWBGAIN_BASE[2] = {0xE8460000u, 0xE84C0000u};
constexpr uint32_t SIM_ISP_GAMMA_BASE[2] = {0xE8462000u, 0xE84C2000u};
constexpr uint32_t SIM_ISP_CC_BASE[2] = {0xE8464000u, 0xE84C4000u};
constexpr uint32_t SIM_ISP_CE_BASE[2] = {0xE8465000u, 0xE84C5000u};
constexpr uint32_t SIM_ISP_BE_TOP_BASE[2] = {0xE846B000u, 0xE84CB000u};
constexpr uint32_t SIM_ISP_DRC_BASE[2] = {0xE8414000u, 0xE841C000u};

// The back end's end of frame of one pipe: the colour-correction histogram,
// the colour-enhancement saturation and hue bins and the dynamic-range average
// matrix are measured from the scene. Statistics registers also carry set
// bits above their fields (as the hardware leaves them); the average matrix
// goes into the copy that bit 5 of the DRC control word selects, so the
// driver's read-back gives the measured values, not the table it wrote.
void sim_be_end_of_frame(int pipe);

// What the last end of frame measured, without the bits above the fields.
uint32_t sim_cc_hist_bin(int pipe, int i);        // 64 bins, 20 bits
uint32_t sim_ce_saturation_bin(int pipe, int i);  // 256 bins, 8 bits
uint32_t sim_ce_hue_bin(int pipe, int i);         // 64 bins, 12 bits
uint32_t sim_drc_avermat(int pipe, int j);        // 256 elements, 10 bits
