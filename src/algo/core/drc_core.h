// Dynamic-range-compression core: per frame, the DRC block's two 65-point
// tone curves, weight tables and 16 x 16 block-average map, from a
// clip-limited equalisation of the luminance histogram blended with the
// calibrated curves and a linear stretch, and damped over time.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t DRC_CALIB_BYTES = 3468;
constexpr uint32_t DRC_POINTS = 257;
constexpr uint32_t DRC_OUT_POINTS = 65;
constexpr uint32_t DRC_ALPHA_POINTS = 17;
constexpr uint32_t DRC_BLOCKS = 256;
constexpr uint32_t DRC_HIST_BINS = 256;
constexpr uint32_t DRC_MAX_STRIPES = 2;
// Below this width or height the 16 x 16 block grid has no pixels per block.
constexpr int32_t DRC_MIN_IMAGE_SIDE = 32;

constexpr uint32_t DRC_CLIP_PROFILES = 3;
constexpr uint32_t DRC_CLIP_KNOTS = 15;
constexpr uint32_t DRC_CLIP_SEGMENTS = 16;

// The fields of the calibration block the core reads (little-endian).
struct drc_calib_data_t {
    uint16_t curve_c0[DRC_POINTS];  // tone curve A: base
    uint16_t curve_c1[DRC_POINTS];  // tone curve A: blended in with the bright-pixel ratio
    uint16_t curve_c2[DRC_POINTS];  // tone curve B: base
    uint16_t curve_c3[DRC_POINTS];  // tone curve B: blended in with the dark-pixel ratio
    uint16_t alpha_gain[DRC_ALPHA_POINTS];  // attenuated with exposure into alpha_scaled
    uint16_t alpha_base[DRC_ALPHA_POINTS];  // copied to the output unchanged
    uint16_t pad0;
    int16_t bias_w0, bias_w1, bias_w2, bias_w3;  // offsets of the four mixing weights
    uint16_t damp_curve;                         // previous frame's weight in 1/256
    uint16_t clip_knots[DRC_CLIP_PROFILES][DRC_CLIP_KNOTS];
    uint8_t pad1[30];
    int32_t clip_limits[DRC_CLIP_PROFILES][DRC_CLIP_SEGMENTS][2];  // {upper, lower}
    uint8_t pad2[128];
    uint16_t damp_avermat;
    uint16_t spread_mode;
    uint8_t pad3[56];
    int32_t atten_lo;  // exposure x gain at which alpha_gain starts to fade
    int32_t atten_hi;  // ... and at which it is gone
    uint8_t reserved[DRC_CALIB_BYTES - 2836];
};
static_assert(offsetof(drc_calib_data_t, curve_c1) == 514 && offsetof(drc_calib_data_t, curve_c3) == 1542 &&
                  offsetof(drc_calib_data_t, alpha_gain) == 2056 && offsetof(drc_calib_data_t, alpha_base) == 2090 &&
                  offsetof(drc_calib_data_t, bias_w0) == 2126 && offsetof(drc_calib_data_t, damp_curve) == 2134 &&
                  offsetof(drc_calib_data_t, clip_knots) == 2136 && offsetof(drc_calib_data_t, clip_limits) == 2256 &&
                  offsetof(drc_calib_data_t, damp_avermat) == 2768 && offsetof(drc_calib_data_t, spread_mode) == 2770 &&
                  offsetof(drc_calib_data_t, atten_lo) == 2828 && offsetof(drc_calib_data_t, atten_hi) == 2832 &&
                  sizeof(drc_calib_data_t) == DRC_CALIB_BYTES,
              "calibration block layout");

// Calibration block as it stands in the tuning data.
union drc_calib_t {
    uint8_t bytes[DRC_CALIB_BYTES];
    drc_calib_data_t calib_data;
};

// Geometry handed over by the adapter at prepare time.
struct drc_basic_cfg_t {
    int32_t width;
    int32_t height;
    int32_t stripes;
    uint16_t start_x[DRC_MAX_STRIPES];
    uint16_t stripe_w[DRC_MAX_STRIPES];
    uint16_t ext_a[DRC_MAX_STRIPES];
    uint16_t ext_b[DRC_MAX_STRIPES];
    uint16_t end_x[DRC_MAX_STRIPES];
};

// Per-frame input of the adapter.
struct drc_dynamic_in_t {
    const uint32_t *tbl_ae;  // words 3, 4, 5: exposure, gain, exposure factor
    const uint32_t *hist;    // 256-bin luminance histogram
    uint32_t pipe;           // 0 or 1
};

// The DRC block's statistics of the last frame, 16 x 16 row by row.
struct drc_hw_state_t {
    uint32_t blk_stat[DRC_BLOCKS];
};

struct drc_fw_out_stat {
    uint16_t hist_norm;
    uint16_t hist_high;
    uint16_t hist_low;
    uint16_t peak_bin[3];
    uint16_t top_peak;
    uint8_t reserved0[58];
    uint32_t hist_sum;
    uint32_t dark_ratio;
    uint32_t bright_ratio;
    uint32_t low_ratio;
    uint32_t reserved1[7];
    uint32_t block_mean;
    uint32_t block_var;
    uint32_t block_var72;
    uint32_t reserved2[4];
    uint32_t lum_per_expo;
    uint32_t reserved3[2];
    uint32_t hist_level;
    uint32_t hist_spread;
    uint32_t hist_range;
    uint32_t reserved4[8];
};
static_assert(sizeof(drc_fw_out_stat) == 200, "statistics record layout");
static_assert(offsetof(drc_fw_out_stat, hist_sum) == 72 && offsetof(drc_fw_out_stat, block_mean) == 116 &&
                  offsetof(drc_fw_out_stat, lum_per_expo) == 144 && offsetof(drc_fw_out_stat, hist_range) == 164,
              "statistics record layout");

struct drc_dynamic_out {
    uint16_t alpha_base[DRC_ALPHA_POINTS];
    uint16_t alpha_scaled[DRC_ALPHA_POINTS];
    uint16_t curve_a[DRC_OUT_POINTS];
    uint16_t curve_b[DRC_OUT_POINTS];
    int16_t avermat[DRC_BLOCKS];
    uint8_t curve_a_dbg[64];
    uint8_t curve_b_dbg[64];
    uint8_t status[17];
    uint8_t pad;
};
static_assert(offsetof(drc_dynamic_out, alpha_base) == 0 && offsetof(drc_dynamic_out, alpha_scaled) == 34 &&
                  offsetof(drc_dynamic_out, curve_a) == 68 && offsetof(drc_dynamic_out, curve_b) == 198 &&
                  offsetof(drc_dynamic_out, avermat) == 328 && offsetof(drc_dynamic_out, curve_a_dbg) == 840 &&
                  offsetof(drc_dynamic_out, curve_b_dbg) == 904 && offsetof(drc_dynamic_out, status) == 968,
              "dynamic output layout");

// Block geometry of one back-end pipe.
struct drc_core_basic_out_t {
    uint16_t blocks_x, blocks_y;
    uint16_t block_w, block_h;
    uint16_t last_w, last_h;
    uint16_t stripe_last_w;
    uint16_t inv_block_w, inv_mid_w, inv_last_w;
    uint16_t inv_block_h, inv_mid_h, inv_last_h;
    uint16_t unused0;
    // 2^26 / area: first, middle, last column of a block row, then of the last row
    int32_t inv_area[6];
    uint16_t start_col, num_cols, first_w;
    uint16_t one;
    uint16_t start_x, end_x, end2_x, ext_a, ext_b;
    uint16_t unused1;
    int32_t width_m1, height_m1;
    uint8_t consts[5];
    uint8_t pad[3];
};
static_assert(offsetof(drc_core_basic_out_t, inv_area) == 28 &&
                  offsetof(drc_core_basic_out_t, width_m1) == 72 && sizeof(drc_core_basic_out_t) == 88,
              "geometry record layout");

struct drc_core_ctx_t {
    drc_calib_t calib;
    uint32_t hist_scaled[DRC_HIST_BINS];
    uint16_t mix_a[DRC_POINTS];
    uint16_t mix_b[DRC_POINTS];
    uint16_t eq1[DRC_POINTS];
    uint16_t eq2[DRC_POINTS];
    uint16_t ramp[DRC_POINTS];
    uint16_t eq3[DRC_POINTS];
    uint32_t eq_cum[DRC_POINTS];
    uint16_t eq_tmp[DRC_POINTS];
    uint32_t hist_clip[3][DRC_HIST_BINS];
    uint16_t prev_curve_a[DRC_OUT_POINTS];
    uint16_t prev_curve_b[DRC_OUT_POINTS];
    uint16_t prev_alpha[DRC_ALPHA_POINTS];
    int16_t prev_avermat[DRC_BLOCKS];
    uint32_t frame_count;
};

// {x0, x1, y0, y1} of the histogram, block-variance and offset-variance weights (record 0 unused).
extern const uint16_t Drc_Weight[4][4];
// {upper, lower} of the four final mixing weights.
extern const uint16_t Part_Thd[4][2];
extern const uint16_t Part_Thd_Mean[4];

int drc_core_init(drc_core_ctx_t **ctx, const drc_calib_t *calib);
int drc_core_set_calib_param(drc_core_ctx_t *ctx, const drc_calib_t *calib);
int drc_core_prepare(drc_core_ctx_t *ctx, const drc_basic_cfg_t *basic, drc_core_basic_out_t *out);
int drc_core_exec(drc_core_ctx_t *ctx, uint32_t schedule_flag, const drc_dynamic_in_t *in,
                  const drc_hw_state_t *hw, drc_fw_out_stat *stat, drc_dynamic_out *out);
int drc_core_deinit(drc_core_ctx_t **ctx);
