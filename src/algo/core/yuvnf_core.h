// YUV-domain noise filter core: picks the calibration point by the first
// dynamic input word, maps its configuration into the block's dynamic record
// and derives the 5-tap Gaussian weights from its sigma.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t YUVNF_CFG_BYTES = 112;
constexpr uint32_t YUVNF_SIGMA_OFFSET = 40;  // double in the configuration
constexpr uint32_t YUVNF_STRENGTH_LEN = 353;

struct yuvnf_calib_point_t {
    uint32_t select_param;
    uint32_t reserved;
    uint8_t cfg[YUVNF_CFG_BYTES];
};
static_assert(sizeof(yuvnf_calib_point_t) == 120, "calibration point layout");

// The points follow the header.
struct yuvnf_calib_t {
    int32_t count;
    uint32_t reserved;
};
// A flow's YUV-noise block of the tuning data (1,928 bytes) holds 16 points.
constexpr uint32_t YUVNF_MAX_POINTS = (1928u - sizeof(yuvnf_calib_t)) / sizeof(yuvnf_calib_point_t);
static_assert(YUVNF_MAX_POINTS == 16, "points of a flow block");

struct yuvnf_basic_in_t {
    uint32_t width;
    uint32_t height;
    uint32_t stripes;
    uint16_t stripe_a;  // the second stripe's field is a - b - c
    uint16_t stripe_b;
    uint16_t stripe_c;
    uint16_t pad;
};

struct yuvnf_basic_out_t {
    uint32_t step_exp;
    uint32_t quarter_width;
    uint32_t stripe_step_exp;
    uint32_t stripe_field;
    uint32_t stripe_half;
};

struct yuvnf_dynamic_in_t {
    uint32_t select_value;
};

// yuvnf_dynamic_cfgtbl_t, byte offsets as the block reads them.
constexpr uint32_t YUVNF_DYN_GAUSS = 48;       // outer, middle, centre
constexpr uint32_t YUVNF_DYN_INDEX = 112;      // selected point, then 31 cleared bytes
constexpr uint32_t YUVNF_DYN_BYTES = 144;
struct yuvnf_dynamic_cfgtbl_t {
    uint8_t bytes[YUVNF_DYN_BYTES];
};
static_assert(sizeof(yuvnf_dynamic_cfgtbl_t) == YUVNF_DYN_BYTES, "dynamic record layout");

struct yuvnf_core_ctx_t {
    const yuvnf_calib_t *calib;
};

extern const uint8_t YUVNF_T8[YUVNF_STRENGTH_LEN];
extern const uint16_t YUVNF_T16[YUVNF_STRENGTH_LEN];

int yuvnf_core_init(yuvnf_core_ctx_t **ctx, const yuvnf_calib_t *calib);
int yuvnf_core_set_calib_param(yuvnf_core_ctx_t *ctx, const yuvnf_calib_t *calib);
int yuvnf_core_prepare(yuvnf_core_ctx_t **ctx, const yuvnf_basic_in_t *basic_in, yuvnf_basic_out_t *basic);
int yuvnf_core_exec(yuvnf_core_ctx_t *ctx, const yuvnf_dynamic_in_t *dynamic_in, yuvnf_dynamic_cfgtbl_t *dyn,
                    uint32_t flag);
void yuvnf_get_hw_dynamic_cfg(const uint8_t *cfg, yuvnf_dynamic_cfgtbl_t *dyn);
// The three weight bytes {outer, middle, centre} of a symmetric 5-tap Gaussian summing to 64.
void yuvnf_gauss_weights(double sigma, uint8_t w[3]);
int yuvnf_core_deinit(yuvnf_core_ctx_t **ctx);
