// Lens-shading derived tables: what the lens-shading core publishes for the
// blocks that undo or follow its correction (demosaic, YUV noise, green
// channel, the AWB's colour-shading estimate).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t LSC_DEM_LEN = 256;
constexpr uint32_t LSC_RADIUS_LEN = 53;
constexpr uint32_t LSC_ILLUMINANTS = 3;
constexpr uint32_t LSC_CS_CHANNELS = 3;  // R, G, B
constexpr uint32_t LSC_AWB_BLOCKS = 32;
constexpr uint16_t LSC_GAIN_UNIT = 1024;

// ref_out, Q10 gains.
struct lsc_fw_out {
    uint16_t reserved;  // not written by the core
    uint16_t lsc_gain_256_for_dem[LSC_DEM_LEN];
    uint16_t lsc_gain_53_radius[LSC_RADIUS_LEN];
    uint16_t AWB_CS_calib3_matrix[LSC_ILLUMINANTS][LSC_CS_CHANNELS][LSC_AWB_BLOCKS][LSC_AWB_BLOCKS];
    uint16_t gain_online_lsc[LSC_CS_CHANNELS][LSC_AWB_BLOCKS][LSC_AWB_BLOCKS];
};
static_assert(offsetof(lsc_fw_out, lsc_gain_256_for_dem) == 2 && offsetof(lsc_fw_out, lsc_gain_53_radius) == 514 &&
                  offsetof(lsc_fw_out, AWB_CS_calib3_matrix) == 620 &&
                  offsetof(lsc_fw_out, gain_online_lsc) == 620 + 2 * 3 * 3 * 32 * 32 &&
                  sizeof(lsc_fw_out) == 620 + 2 * 4 * 3 * 32 * 32,
              "lens-shading output record layout");

// At prepare: every entry of the four tables reads x1.0 until the first frame.
void ref_out_init(lsc_fw_out *out);
