// Gamma core: the back end's 257-point tone curve per frame, from a
// clip-limited equalisation of the luminance histogram blended with three
// calibrated base curves, the user's brightness and contrast, and damping.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t GAMMA_CORE_POINTS = 257;
constexpr uint32_t GAMMA_CALIB_BYTES = 3328;
constexpr uint32_t GAMMA_SAMPLES = 32;

// Calibration block as it stands in the tuning data (little-endian).
struct gamma_calib_t {
    uint8_t bytes[GAMMA_CALIB_BYTES];
};

// Per-frame input: four records and, at word 75, the compact-output switch.
struct gamma_dynamic_in_t {
    const uint32_t *expo;      // words 3 and 4: exposure and gain
    const uint32_t *lum_stat;  // words 0..255 histogram, 768..1055 zone values
    const uint32_t *face;      // words 0, 1, 3, only logged
    const uint8_t *gain;       // u16 at 0, 4, 164; u32 at 144, 160
    uint32_t reserved[71];
    uint32_t full_output;  // 0: add the sample history and the weights
};
static_assert(offsetof(gamma_dynamic_in_t, full_output) == 75 * sizeof(uint32_t) || sizeof(void *) != 4,
              "input record layout");

struct Gamma_dynamic_out {
    uint32_t curve[GAMMA_CORE_POINTS];
    uint32_t history[GAMMA_SAMPLES];  // H2 << 20 | H1 << 10 | H0
    uint8_t weights[5];               // histogram, curve-C share, scene, base, B/C share
    uint8_t pad[3];
};
static_assert(sizeof(Gamma_dynamic_out) == 4 * (257 + 32) + 8, "output record layout");

struct gamma_core_ctx_t {
    gamma_calib_t calib;
    uint16_t flagA[GAMMA_SAMPLES];
    uint16_t flagB[GAMMA_SAMPLES];
    uint32_t zone_a[GAMMA_SAMPLES];
    uint32_t zone_b[GAMMA_SAMPLES];
    uint16_t eq_curve[GAMMA_CORE_POINTS];
    uint32_t clip_hist[256];
    uint32_t cum_hist[256];
    uint32_t zone[288];
    uint32_t hist[256];
    uint32_t zone_s[288];
    uint32_t hist_s[256];
    uint32_t blend[GAMMA_CORE_POINTS];
    int32_t smooth[GAMMA_CORE_POINTS];
    uint16_t history[GAMMA_CORE_POINTS];  // last output x 16
    int32_t contrast;
    int32_t brightness;
    uint16_t h[3][GAMMA_SAMPLES];
    uint16_t Gamma_printfP;  // curve-C share of the last frame, 1/256
    uint16_t pad;
    uint32_t frame_count;
};

extern const uint16_t Gamma_Sum[33];

int gamma_core_init(gamma_core_ctx_t **ctx, const gamma_calib_t *calib);
int gamma_core_set_calib_param(gamma_core_ctx_t *ctx, const gamma_calib_t *calib);
int gamma_core_contset(gamma_core_ctx_t *ctx, int32_t value);
int gamma_core_britset(gamma_core_ctx_t *ctx, int32_t value);
int gamma_core_exec(gamma_core_ctx_t *ctx, uint32_t schedule_flag, const gamma_dynamic_in_t *in,
                    Gamma_dynamic_out *out);
int gamma_core_deinit(gamma_core_ctx_t **ctx);
void TuningBritCont(int32_t *curve, int32_t brightness, int32_t contrast);
