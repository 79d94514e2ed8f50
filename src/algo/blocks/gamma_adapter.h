// Gamma module (row gamma): the back end's tone curve. Each frame the gamma
// core's 257-point curve (or the application's tone map, or a curve uploaded
// by a tuning tool) is sampled at 33 knots per colour channel and written to
// the selected back-end pipes; contrast and brightness steps, a capture and
// panorama lock and raw re-processing work around it.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t GAMMA_CURVE_POINTS = 257;
constexpr uint32_t GAMMA_KNOTS = 33;
constexpr uint32_t GAMMA_REG_WORDS = 3 * GAMMA_KNOTS;

extern const uint16_t gamma_knot_x[GAMMA_KNOTS];

struct gamma_pair_t {
    float in;
    float out;
};

// The application's tone map (also a metadata and command format).
struct tone_map_t {
    uint32_t count;
    gamma_pair_t cuver_red[GAMMA_CURVE_POINTS];
    gamma_pair_t cuver_green[GAMMA_CURVE_POINTS];
    gamma_pair_t cuver_blue[GAMMA_CURVE_POINTS];
};
static_assert(offsetof(tone_map_t, cuver_green) == 2060 && offsetof(tone_map_t, cuver_blue) == 4116 &&
                  sizeof(tone_map_t) == 6172,
              "tone map layout");

// Fills the three channels of a register curve with the same 33 samples; -1 without input.
int gamma_convert(uint32_t *reg_in, const uint32_t *curve);
// Samples three curves (red, green, blue, 257 values apart) into their channels; -1 without input.
int gamma_tonemap_convert(uint32_t *reg_out, const uint32_t *curves);
float gamma_linear_interp(float x, float x0, float y0, float x1, float y1);
// Resamples one tone-map curve onto the grid's inputs (grid outputs beyond the
// last pair keep their values; the last grid point becomes 1.0).
int gamma_tonemap_curve_to_curve_convert(gamma_pair_t *grid, const gamma_pair_t *curve_in, uint32_t count);
// The tone map as three 257-point curves, through the grid.
int gamma_tonemap_cmd_to_core_convert(uint32_t *curves, gamma_pair_t *tonemap_gamma, const tone_map_t *tone_map);
// A 257-point curve as a tone map of 257 pairs, the same for all three colours.
void gamma_curve_to_tonemap(const uint32_t *curve, tone_map_t *tone_map);
