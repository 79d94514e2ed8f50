// Colour-enhancement core: per frame, the SCE half (a signed saturation gain
// for each of 256 hues) and the MCE half (a 17 x 17 chroma grid of two 5-bit
// displacements) of the colour-enhancement block, taken from calibrated tables
// by the light sources the colour-correction core chose for the same frame,
// blended towards flash tables, shaped around a face's skin hue and damped.
// A preview frame leaves in ce_fw_out what the following capture reads back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/core/cc_core.h"

constexpr uint32_t CE_CALIB_BYTES = 14408;
constexpr uint32_t CE_HUES = 256;
constexpr uint32_t CE_SIDE = 17;
constexpr uint32_t CE_PLANE = CE_SIDE * CE_SIDE;
constexpr uint32_t CE_CELLS = 16 * 16;
constexpr uint32_t CE_MAX_CELLS = 128;
constexpr uint32_t CE_CORE_SHH_BINS = 64;
constexpr uint32_t CE_CLUSTERS = 3;
constexpr uint32_t CE_SCE_SETS = 7;
constexpr uint32_t CE_MAX_PIPES = 3;  // the stripe arrays hold pipe s at entry s + 1
constexpr uint32_t CE_TBL_AE_WORDS = 16;
constexpr uint32_t CE_EXPO_SET = 9;

struct ce_calib {
    uint8_t bytes[CE_CALIB_BYTES];
};

// The adapter's stream geometry (72 bytes).
struct isp_fw_basic_cfg {
    int32_t image_w;
    int32_t image_h;
    int32_t stripes;  // back-end pipes of the instance
    int32_t binning;
    int32_t output_w;
    uint32_t reserved5;
    uint16_t left[4], right[4], out_start[4], b[4], e[4];  // pipe s at entry s + 1
    uint8_t reserved64[8];
};
static_assert(offsetof(isp_fw_basic_cfg, left) == 24 && sizeof(isp_fw_basic_cfg) == 72, "basic configuration layout");

struct ce_face_t {
    uint8_t valid;
    uint8_t pad[3];
    uint32_t x, y, width, height;  // in hue-statistics coordinates
};

// The adapter's per-frame input.
struct isp_fw_dynamic_cfg {
    uint32_t state;  // 0 preview, else a still state
    uint32_t mfnr;   // 1 multi-frame capture frame
    ce_face_t face;
    int32_t flash_mode;  // 1 flash
    int32_t flash_cc_weight;
    int32_t flash_cold_weight;
    uint32_t tbl_ae[CE_TBL_AE_WORDS];  // word 4 AE gain, word 10 start-up ramp count
    cc_fw_out cc;                    // the colour-correction core's output of the same frame
};

struct ce_basic_reg_hw {
    uint8_t HueStatDSFactor;
};

struct ce_hist {
    uint8_t ss[CE_HUES];       // largest saturation per hue
    uint16_t shh[CE_CORE_SHH_BINS]; // hue histogram of the skin range
};
static_assert(sizeof(ce_hist) == 384, "hue statistics layout");

// One MCE cell: eight 5-bit codes in 40 bits, little-endian.
struct ce_mce_cell_t {
    uint8_t b[5];
};
static_assert(sizeof(ce_mce_cell_t) == 5, "MCE cell is 40 bits");

struct ce_core_dynamic_reg_t {
    int32_t face_enable;
    uint16_t x0, y0, x1, y1;  // x in half units
    int8_t sce[CE_HUES];
    uint8_t mce_strength;
    ce_mce_cell_t cells[CE_MAX_CELLS];
    uint8_t cell_index[CE_CELLS];  // 1-based, by 16c + r; 0 no cell
    uint8_t P[CE_EXPO_SET];
    uint8_t Q[CE_EXPO_SET];
    uint16_t P_rcp[CE_EXPO_SET];
};
static_assert(offsetof(ce_core_dynamic_reg_t, sce) == 12 && offsetof(ce_core_dynamic_reg_t, mce_strength) == 268 &&
                  offsetof(ce_core_dynamic_reg_t, cells) == 269 && offsetof(ce_core_dynamic_reg_t, cell_index) == 909 &&
                  offsetof(ce_core_dynamic_reg_t, P) == 1165 && offsetof(ce_core_dynamic_reg_t, P_rcp) == 1184,
              "hardware record layout");

// Frame metadata, and what a preview carries to the capture.
struct ce_fw_out {
    int32_t skin_adjust;
    int32_t sce_flag;
    int32_t mce_flag;
    uint8_t reserved12;
    uint8_t ss[CE_HUES];
    int8_t rot_x[CE_PLANE];  // saved skin rotation, rows 8..16
    int8_t rot_y[CE_PLANE];
    uint8_t pad847;
    uint8_t preview;
    uint8_t mce_count;
    uint8_t mce_cluster[3];
    uint8_t mce_segment[3];  // 4 multi-frame capture
    uint16_t mce_weight[3];
    uint16_t sce_gain[4];
    int16_t target_hue;
    int16_t skin_hue;
    int16_t hue_diff;
    uint16_t rotate_factor;
    uint8_t pad878[2];
    uint32_t expected_face;
    uint32_t face_total;
};
static_assert(offsetof(ce_fw_out, ss) == 13 && offsetof(ce_fw_out, rot_x) == 269 &&
                  offsetof(ce_fw_out, rot_y) == 558 && offsetof(ce_fw_out, preview) == 848 &&
                  offsetof(ce_fw_out, mce_cluster) == 850 && offsetof(ce_fw_out, mce_segment) == 853 &&
                  offsetof(ce_fw_out, mce_weight) == 856 && offsetof(ce_fw_out, sce_gain) == 862 &&
                  offsetof(ce_fw_out, target_hue) == 870 && offsetof(ce_fw_out, rotate_factor) == 876 &&
                  offsetof(ce_fw_out, expected_face) == 880 && sizeof(ce_fw_out) == 888,
              "colour-enhancement output record layout");

struct ce_light_record_t {
    uint8_t count;
    uint8_t cluster[3];        // per light
    uint8_t segment[3];        // per cluster
    uint8_t pad;
    uint16_t weight[3];        // per light
    uint16_t pairs[3][5][2];   // per cluster: its representative's segment weight pairs
};

struct ce_core_ctx_t {
    int32_t preview;
    uint16_t sce_weight, mce_weight;
    int32_t frame_count;
    int32_t prev_state, cur_state;
    int32_t skin_flag, sce_flag, mce_flag;
    uint16_t stable_thr;
    int8_t stable_count;
    uint8_t hue_factor;
    int32_t face_half_w, face_h;
    int16_t measured_hue, skin_hue, ideal_hue, sat_factor;
    int16_t pos_spread, neg_spread;
    uint8_t gain_a, gain_b, gain_c;
    uint8_t pad0;
    int32_t filtered_hue;
    uint8_t ss[CE_HUES];
    uint16_t shh[CE_CORE_SHH_BINS];
    isp_fw_basic_cfg basic;
    isp_fw_dynamic_cfg in;
    ce_fw_out st;
    const ce_calib *calib;
    // Derived at set-calibration; the delivered block stays as it is.
    uint8_t flash_a[CE_HUES], flash_b[CE_HUES];
    int8_t flash_plane[2][2][CE_PLANE];  // [component][A = plane 3, B = plane 2]
    uint8_t sce0[4][CE_HUES];            // light source 0 as a one-segment source
    int8_t mce0[2][4][CE_PLANE];         // cluster 0 likewise
    uint8_t members[CE_CLUSTERS][4];     // filled with 7 beyond each cluster's count
    ce_light_record_t lights;
    int32_t env_L[CE_HUES], env_T[CE_HUES], env_R[CE_HUES], env_S[CE_HUES];
    int32_t kernel[64];
    int16_t sce[CE_HUES];
    int32_t sce_damp[CE_HUES];
    int8_t mce[2][CE_PLANE];
    int16_t mce_damp[4][CE_PLANE];  // both working planes, both saved-rotation planes
};

int ce_core_init(ce_core_ctx_t **ctx, const ce_calib *calib);
int ce_core_set_calib_param(ce_core_ctx_t *ctx, const ce_calib *calib);
int ce_core_prepare(ce_core_ctx_t *ctx, const isp_fw_basic_cfg *cfg, ce_basic_reg_hw *basic);
int ce_core_exec(ce_core_ctx_t *ctx, uint32_t schedule_flag, const isp_fw_dynamic_cfg *in, ce_fw_out *out,
                 const ce_hist *hist, ce_core_dynamic_reg_t *reg);
int ce_core_deinit(ce_core_ctx_t **ctx);

// Q8 light weights scaled to sum to exactly 256 (the last takes the rest).
void ce_normalise_weights(uint16_t *w, uint32_t n);
// 5-bit two's-complement code of a node value limited to -16..15.
uint8_t ce_code5(int32_t v);
