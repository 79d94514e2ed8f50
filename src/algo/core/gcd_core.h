// Green-channel balance core: picks the calibration point by the AE gain and
// derives the green-equalisation thresholds from it, the white balance's green
// gain and the lens-shading curve of the demosaic.
#pragma once
#include <cstdint>

constexpr uint32_t GCD_CFG_WORDS = 8;
constexpr uint32_t GCD_CURVE_LEN = 256;

struct gcd_calib_point_t {
    uint32_t gain;
    uint32_t cfg[GCD_CFG_WORDS];  // the last word is also low_thr
};
static_assert(sizeof(gcd_calib_point_t) == 36, "calibration point layout");

// The points follow the count.
struct gcd_calib_t {
    int32_t count;
};
// A flow's green-channel block of the tuning data (580 bytes) holds 16 points.
constexpr uint32_t GCD_MAX_POINTS = (580u - sizeof(gcd_calib_t)) / sizeof(gcd_calib_point_t);
static_assert(GCD_MAX_POINTS == 16, "points of a flow block");

struct gcd_algo_out_t {
    uint32_t lsc_curve[GCD_CURVE_LEN];
    uint32_t cfg[GCD_CFG_WORDS];
    uint32_t geq_thr1;
    uint32_t geq_thr2;
    uint32_t geq_thr5;
    uint32_t geq_thr6;
};
static_assert(sizeof(gcd_algo_out_t) == 4 * (256 + 8 + 4), "output record layout");

struct gcd_core_ctx_t {
    const gcd_calib_t *calib;
};

extern const uint32_t GEQ_LUT[256];

int gcd_core_init(gcd_core_ctx_t **ctx, const gcd_calib_t *calib);
int gcd_core_set_calib_param(gcd_core_ctx_t *ctx, const gcd_calib_t *calib);
// tbl_ae: the converted AE table (word 4 the gain).
int gcd_core_exec(gcd_core_ctx_t *ctx, const uint32_t *tbl_ae, gcd_algo_out_t *algo_out,
                  const uint16_t *lsc_gain_256_for_dem, uint32_t gr_gain, uint32_t gb_gain);
int gcd_core_deinit(gcd_core_ctx_t **ctx);
