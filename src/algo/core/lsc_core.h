// Lens-shading core: per frame, the four Q10 gain tables of the LSC block on a
// 23 x 17 grid sized for the stream, mixed from three calibrated illuminant
// profiles by the white-balance weights and attenuated in dark scenes by a
// decay driven by a damped brightness. Two stripes get two tables sharing
// three node columns.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/core/lsc_tables.h"

constexpr uint32_t LSC_MAX_STRIPES = 2;
constexpr uint32_t LSC_MERGED_CELLS = 42;  // two stripes side by side
constexpr uint32_t LSC_MERGED_COLS = LSC_MERGED_CELLS + 1;
constexpr uint32_t LSC_DECAY_LEVELS = 4;
constexpr uint32_t LSC_CALIB_BYTES = 94392 + LSC_DECAY_LEVELS * LSC_NODES * 4;
// Images smaller than this on a side leave the derived tables without a centre.

// Calibration block from the tuning data (little-endian), read in place.
struct lsc_calib_t {
    uint8_t bytes[LSC_CALIB_BYTES];
};

enum lsc_switch_e : uint32_t { LSC_SW_A, LSC_SW_B, LSC_SW_C, LSC_SW_D, LSC_SW_E, LSC_SW_F, LSC_SWITCHES };

// ref_in: the adapter's per-frame input.
struct lsc_ref_in_t {
    uint16_t w1, w2;             // illuminant weights, Q8
    uint16_t flash_w[2];         // the same under flash (switch D)
    int32_t expo_index[2];       // product / 1000 is BV_Value; the second drives the gain-exposure decay
    int32_t flash_expo_index;    // compared with expo_index[1] under flash
    int32_t ae_stat;
    uint32_t panorama_mode;      // any non-zero word: panorama
    uint8_t num_stripe;
    uint8_t otp_mode;            // 0xff: no OTP correction
    uint8_t damp_mode;           // 0 damped, 1 direct
    uint8_t pad0;
    uint16_t overlap[2];
    uint16_t stripe_w[2];
    uint16_t image_W, image_H;
    uint16_t AWB_blk_xPos[LSC_AWB_BLOCKS];
    uint16_t AWB_blk_yPos[LSC_AWB_BLOCKS];
    uint32_t sw[LSC_SWITCHES];   // A..F, whole words; D is the flash switch
    uint8_t camera;              // 0 colour camera, else the monochrome one (debug texts only)
    uint8_t pad[3];
    int32_t otp_gain[LSC_CHANNELS][LSC_NODES];  // Q10
};
static_assert(offsetof(lsc_ref_in_t, otp_gain) % 4 == 0, "input record layout");

// hw_reg: one per stripe; the second stripe's follows the first.
struct lsc_hw_reg_t {
    uint32_t gain[LSC_CHANNELS][LSC_NODES];
    uint32_t x_size[LSC_XCELLS];
    uint32_t x_rcp[LSC_XCELLS];
    uint32_t y_size[LSC_YCELLS];
    uint32_t y_rcp[LSC_YCELLS];
};
static_assert(sizeof(lsc_hw_reg_t) == 4 * (LSC_CHANNELS * LSC_NODES + 2 * LSC_XCELLS + 2 * LSC_YCELLS),
              "hardware record layout");

// One grid: cell sizes in pixels with Q15 reciprocals for the hardware, and
// the Bayer-plane halves with theirs for sampling.
struct lsc_grid_t {
    uint16_t x_size[LSC_XCELLS], y_size[LSC_YCELLS];
    uint32_t x_rcp[LSC_XCELLS], y_rcp[LSC_YCELLS];
    uint16_t x_half[LSC_XCELLS], y_half[LSC_YCELLS];
    uint32_t x_half_rcp[LSC_XCELLS], y_half_rcp[LSC_YCELLS];
};

struct lsc_core_ctx_t {
    const lsc_calib_t *calib;
    uint32_t lsc_frame;
    uint8_t grid_regen;
    uint32_t sw[LSC_SWITCHES];
    lsc_ref_in_t cfg;  // the static parts of ref_in at prepare
    lsc_grid_t grid;                            // whole image
    lsc_grid_t stripe[LSC_MAX_STRIPES];
    uint16_t merged_w[LSC_MERGED_CELLS];
    int32_t gain_profile_single[LSC_ILLUMINANTS][LSC_CHANNELS][LSC_NODES];
    int32_t noise_control_profile_signle[LSC_DECAY_LEVELS][LSC_NODES];
    // Stripe form (with one stripe, stripe 0 is the whole image).
    int32_t stripe_profile[LSC_MAX_STRIPES][LSC_ILLUMINANTS][LSC_CHANNELS][LSC_NODES];
    int32_t stripe_decay[LSC_MAX_STRIPES][LSC_DECAY_LEVELS][LSC_NODES];
    int32_t m_lscParamBayer[LSC_MAX_STRIPES][LSC_CHANNELS][LSC_NODES];
    int32_t full_gain[LSC_CHANNELS][LSC_NODES];  // the frame's gains on the whole-image grid
    int32_t decay[LSC_NODES];                     // one stripe's decay table of the frame
    int32_t work[LSC_ILLUMINANTS][LSC_NODES];
    lsc_derived_pos_t pos;
    // Brightness damping.
    int32_t BV_Value, BV_Value_use, BV_prev, BV_use_prev;
    int32_t ae_stat, ae_stat_prev;
    int32_t damp_w, damp_w_inv;
    int32_t change_pct, change_pct_prev;
    uint32_t stable_count;
    uint8_t stable;
    uint8_t pad[3];
    float noise_dec;
};

int lsc_core_init(lsc_core_ctx_t **ctx, const lsc_calib_t *calib, uint32_t otp_active_id);
// Refuses (-1, logged) a calibration it cannot run with and keeps the previous one.
int lsc_core_set_calib_param(lsc_core_ctx_t *ctx, const lsc_calib_t *calib);
int lsc_core_prepare(lsc_core_ctx_t *ctx, const lsc_ref_in_t *ref_in, lsc_hw_reg_t *hw_reg, lsc_fw_out *ref_out);
// flag not 0 (schedule or process pass): only the frame counter and history move on.
int lsc_core_exec(lsc_core_ctx_t *ctx, const lsc_ref_in_t *ref_in, lsc_fw_out *ref_out, lsc_hw_reg_t *hw_reg,
                  uint32_t flag);
int lsc_core_deinit(lsc_core_ctx_t **ctx);

// Grid sizing for size pixels and nodes (odd, at most 23): nodes - 1 cells,
// smallest at the border, 10 % larger per cell towards the centre.
void get_grid_size(uint32_t size, uint32_t nodes, uint16_t *out);
// Diagnostic dump of the inputs, profiles and outputs (log bit 0x40).
void Fprintf_lsc_core_exec(const lsc_core_ctx_t *ctx, const lsc_fw_out *ref_out);
