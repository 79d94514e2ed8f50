// Colour-correction core: the back end's 3 x 3 colour matrix (Q10) with its
// offsets, knees and saturation protection, chosen per frame from the
// calibrated light sources by the AWB colour point and brightness, then
// saturated, flash-blended, damped and stretched by an estimated black level.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t CC_LIGHT_SOURCES = 7;
constexpr uint32_t CC_PIPES = 2;
constexpr uint32_t CC_CORE_HIST_BINS = 64;
constexpr uint32_t CC_CALIB_BYTES = 5120;
constexpr uint32_t CC_FW_OUT_BYTES = 532;
// The black stretch divides by 16384 - offset.
constexpr uint32_t CC_DARK_LIMIT = 16384;

// Switch words of the calibration.
enum : uint32_t {
    CC_SW_MASTER = 0,
    CC_SW_CALIB_MATRIX = 1,
    CC_SW_KNEE = 2,
    CC_SW_SAT_AE = 3,
    CC_SW_SAT_PROTECT = 4,
    CC_SW_BLACK_STRETCH = 6,
};

// Matrices: 9 Q10 coefficients row by row, then 3 offsets.
enum : uint32_t { CC_MAT_0 = 0, CC_MAT_1 = 1, CC_MAT_2 = 2, CC_MAT_MFNR = 3 };

struct cc_light_source_t {
    int16_t mat[4][12];   // bright, middle, dark, multi-frame capture
    uint16_t point[4][2]; // {RG, BG} of segments 0, 1, 2 and multi-frame capture
    int32_t bv[3];        // bv0 < bv1 < bv2
    int32_t sat[4];       // saturation of matrices 0, 1, 2 and multi-frame capture
    uint8_t reserved[20];
};
static_assert(sizeof(cc_light_source_t) == 160, "light-source record");

struct cc_calib {
    int32_t sw[8];
    cc_light_source_t ls[CC_LIGHT_SOURCES];
    uint16_t knee_gain[3];
    uint16_t knee_high[3][3];
    uint16_t knee_low[3];
    uint16_t pad0;
    uint32_t satg_gain[3];  // g0 <= g1 <= g2
    uint32_t satg_f1, satg_f2;
    int32_t satr_ratio[4];  // r0 > r1 > r2 > r3
    uint16_t satr_factor[4];
    uint16_t prot_lo, prot_hi;
    uint16_t block_w, block_h;
    uint16_t hw[3];
    uint16_t pad1;
    uint32_t thr_mean, thr_mean2, thr_awb_gain;
    uint16_t default_shift, max_shift, max_dark;
    uint16_t pad2;
    uint32_t dark_fraction;  // 1/1024
    uint8_t smooth_unstable, smooth_stable;
    uint16_t damping;  // Q8
    uint8_t reserved[CC_CALIB_BYTES - 1272];
};
static_assert(sizeof(cc_calib) == CC_CALIB_BYTES, "calibration layout");
static_assert(offsetof(cc_calib, reserved) == 1272, "calibration layout");

struct cc_calib_state {
    uint32_t calib_set;  // 1: use light_source and segment as given
    uint32_t light_source;
    uint32_t segment;
    int32_t saturation;
    uint32_t flash_override;
    uint32_t cc_weight;
    uint32_t cold_weight;
};
static_assert(sizeof(cc_calib_state) == 28, "calibration state layout");

struct cc_dynamic_ref_in {
    uint32_t state;  // 0 preview
    uint32_t mfnr;   // 1 multi-frame capture
    uint16_t rg, bg;
    uint16_t awb_gain[4];
    uint32_t flash;
    uint32_t cc_weight;
    uint32_t cold_weight;
    uint32_t exposure_us;
    uint32_t gain;
    uint32_t stat_mean;
    uint32_t stat_mean2;
    uint32_t target_mean;
};
static_assert(sizeof(cc_dynamic_ref_in) == 52, "input layout");

struct cc_hist {
    uint32_t bin[CC_CORE_HIST_BINS];
};

// The statistics and stripe geometry of a stream, as far as this block reads it.
struct cc_core_basic_cfg_t {
    uint32_t binning;
    uint32_t image_w, image_h;
    uint32_t input_w, input_h;
    uint32_t output_w, output_h;
    uint32_t stripe_start[CC_PIPES];
    uint32_t stripe_end[CC_PIPES];
    uint32_t stripes;  // stripes of the back end: one dynamic record each
};

struct cc_basic_reg_hw {
    uint16_t block_w, block_h;
    uint16_t hw[3];
    uint16_t start, end;
    uint16_t pad;
};

struct cc_dynamic_reg_hw {
    int16_t coef[9];
    int16_t offset[3];
    uint16_t low_knee[3];
    uint16_t high_knee[3];
    uint16_t zero;
    uint16_t eight;
    uint32_t slope[4];
    uint8_t prot_enable;
    uint8_t pad;
    uint16_t prot_value;
};
static_assert(offsetof(cc_dynamic_reg_hw, slope) == 40 && sizeof(cc_dynamic_reg_hw) == 60,
              "hardware record layout");

struct cc_ls_ref_t {
    uint16_t rg, bg;
    uint8_t segment;
    uint8_t pad;
    uint16_t weight[2];
};

// The working state that goes to the metadata behind the calibration state.
struct cc_fw_out {
    cc_calib_state state;
    uint8_t preview;
    uint8_t prepare_counter;
    uint16_t damping;
    int32_t ratio;
    int32_t bv;
    int32_t frame_count;
    uint8_t count;  // light sources blended, always 2
    uint8_t source[2];
    uint8_t pad0;
    uint16_t weight[2];
    cc_ls_ref_t ref[CC_LIGHT_SOURCES];
    int16_t sat[2];
    uint16_t gain_factor, ratio_factor;
    int16_t pre_stretch[12];
    int16_t matrix[12];
    uint16_t black[3];  // histogram shift, dark level, smoothed offset
    uint16_t black_prev[3];
    uint16_t low_knee[3];
    uint16_t high_knee[3];
    uint32_t slope[4];
    uint8_t prot_enable;
    uint8_t pad1;
    uint16_t prot_value;
    int16_t flash_a[12];
    int16_t flash_b[12];
    uint32_t hist[CC_CORE_HIST_BINS];
    uint32_t reserved;
};
static_assert(sizeof(cc_fw_out) == CC_FW_OUT_BYTES, "metadata record layout");
static_assert(offsetof(cc_fw_out, hist) == 272, "metadata record layout");

struct cc_core_context_t {
    cc_fw_out w;  // working state
    uint8_t prepare_counter;  // advanced at every prepare; w carries its value from before
    int32_t manual_staturation;
    int32_t saturation_comp;
    uint16_t block_w, block_h;
    int32_t image_w, image_h;
    cc_core_basic_cfg_t basic;
    cc_dynamic_ref_in in, prev_in;
    uint32_t prev_hist[CC_CORE_HIST_BINS];
    uint32_t cum_hist[CC_CORE_HIST_BINS];
    int16_t sat_mat[9];
    int16_t work[12];
    int32_t damp[12];
    cc_light_source_t ls0;  // light source 0 as a one-segment source
    const cc_calib *calib;
    const cc_calib_state *calib_state;
};

int cc_core_init(cc_core_context_t **ctx, const cc_calib *calib, const cc_calib_state *state);
int cc_core_set_calib_param(cc_core_context_t *ctx, const cc_calib *calib, const cc_calib_state *state);
int cc_core_prepare(cc_core_context_t *ctx, const cc_core_basic_cfg_t *cfg, cc_basic_reg_hw *basic);
int cc_core_satset(cc_core_context_t *ctx, int32_t value);
int cc_core_sat_cmp_set(cc_core_context_t *ctx, int32_t value);
int cc_core_exec(cc_core_context_t *ctx, uint32_t flag, const cc_dynamic_ref_in *in, cc_fw_out *out,
                 const cc_hist *hist, cc_dynamic_reg_hw *hw);
int cc_core_deinit(cc_core_context_t **ctx);
