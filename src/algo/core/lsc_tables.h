// Lens-shading derived tables: what the lens-shading core publishes for the
// blocks that undo or follow its correction (demosaic, YUV noise, green
// channel, the AWB's colour-shading estimate), and the grid interpolation the
// core itself resamples its profiles with.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t LSC_DEM_LEN = 256;
constexpr uint32_t LSC_RADIUS_LEN = 53;
constexpr uint32_t LSC_ILLUMINANTS = 3;
constexpr uint32_t LSC_CS_CHANNELS = 3;  // R, G, B
constexpr uint32_t LSC_AWB_BLOCKS = 32;
constexpr uint16_t LSC_GAIN_UNIT = 1024;
constexpr uint32_t LSC_GAIN_MAX = 5120;

// The gain grid: 23 x 17 nodes in row order, channels R, Gr, B, Gb.
constexpr uint32_t LSC_COLS = 23;
constexpr uint32_t LSC_ROWS = 17;
constexpr uint32_t LSC_NODES = LSC_COLS * LSC_ROWS;
constexpr uint32_t LSC_CHANNELS = 4;
constexpr uint32_t LSC_XCELLS = LSC_COLS - 1;
constexpr uint32_t LSC_YCELLS = LSC_ROWS - 1;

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

// A sample position on one axis of a grid: the cell that holds it and the
// distance from it to the cell's far end, in the units of the cell sizes.
struct lsc_blk_pos_t {
    uint16_t cell;
    uint16_t off;
};

// One axis of a grid: cell sizes (Bayer-plane units) and their Q15 reciprocals.
struct lsc_axis_t {
    const uint16_t *half;
    const uint32_t *rcp;
    uint32_t cells;
};

// Sampling positions of the derived tables, computed at prepare.
struct lsc_derived_pos_t {
    lsc_blk_pos_t dem_x[LSC_DEM_LEN], dem_xm[LSC_DEM_LEN], dem_y[LSC_DEM_LEN];
    lsc_blk_pos_t rad_x[LSC_RADIUS_LEN], rad_xm[LSC_RADIUS_LEN], rad_y[LSC_RADIUS_LEN];
    lsc_blk_pos_t awb_x[LSC_AWB_BLOCKS], awb_y[LSC_AWB_BLOCKS];
};

// Q15 reciprocal of a cell size: 32768 / size, rounded.
uint32_t lsc_rcp(uint32_t size);
void LSC_blk_info(lsc_blk_pos_t *out, uint32_t count, uint32_t nodes, const uint32_t *positions,
                  const uint16_t *half_sizes);
// Bilinear value of a table of LSC_COLS columns at the given cell and offset on each axis.
int32_t interp_bilinear_inter(const int32_t *table, const lsc_axis_t &ax, lsc_blk_pos_t x, const lsc_axis_t &ay,
                              lsc_blk_pos_t y);

// At prepare: every entry of the four tables reads x1.0 until the first frame.
void ref_out_init(lsc_fw_out *out);
// At prepare, for an image of w x h pixels (both at least 32) on the grid.
void LUT_Dem_blk_info(lsc_derived_pos_t *pos, uint32_t w, uint32_t h, const lsc_axis_t &ax, const lsc_axis_t &ay);
void LUT_YUV2DNR_blk_info(lsc_derived_pos_t *pos, uint32_t w, uint32_t h, const lsc_axis_t &ax,
                          const lsc_axis_t &ay);
void AWB_CS_calib3_matrix_blk_info(lsc_derived_pos_t *pos, const uint16_t *xpos, const uint16_t *ypos,
                                   const lsc_axis_t &ax, const lsc_axis_t &ay);
// Per frame, from the frame's Gr table; -1 (logged) for a null output.
int LUT_Dem(uint16_t *gain_256_for_Dem, const lsc_derived_pos_t *pos, const int32_t *gr, const lsc_axis_t &ax,
            const lsc_axis_t &ay);
int LUT_YUV2DNR(uint16_t *LUT_L2, const lsc_derived_pos_t *pos, const int32_t *gr, const lsc_axis_t &ax,
                const lsc_axis_t &ay);
// work: three tables of scratch.
// The three illuminant profiles (4 channel tables each) sampled at the AWB blocks, clamped.
int accu_AWB_CS_calib3_matrix(lsc_fw_out *ref_out, const lsc_derived_pos_t *pos,
                              const int32_t (*profiles)[LSC_CHANNELS][LSC_NODES], const lsc_axis_t &ax,
                              const lsc_axis_t &ay, int32_t (*work)[LSC_NODES]);
// The frame's applied gains sampled at the AWB blocks, not clamped.
int Preonline_profile(lsc_fw_out *ref_out, const lsc_derived_pos_t *pos, const int32_t (*gains)[LSC_NODES],
                      const lsc_axis_t &ax, const lsc_axis_t &ay, int32_t (*work)[LSC_NODES]);
