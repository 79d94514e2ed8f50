// A synthetic camera for the AWB core: a calibration whose 17 lights lie on a
// locus made from the Planckian table through a linear sensor model, and grey
// scenes under a given colour temperature.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algo/awb/core/awb_core.h"
#include "algo/awb/core/awb_int.h"

namespace awb_fakes {
int held();
int created();
int destroyed();
void fail_next_locks(uint32_t n);
void reset();
}  // namespace awb_fakes

namespace awb_world {
// CIE x, y (x16384) on the Planckian locus at `kelvin` (interpolated in the table).
void planck_xy(double kelvin, double *x, double *y);
// The sensor's white point (Q10) of a grey surface under `kelvin`.
void sensor_wp(double kelvin, uint16_t *rg, uint16_t *bg);
extern const double kLightCct[AWB_LIGHTS];

void fill_calib(awb_calib_t *c);

struct Scene {
    std::vector<uint32_t> plane[5];
    uint32_t sum_rg_g = 0, sum_bg_g = 0, count_g = 0;
    awb_stats_in_t view();
    Scene();
};
// Every block grey at (rg, bg) with the given mean luma and grey-pixel count.
Scene grey_scene(uint16_t rg, uint16_t bg, uint32_t luma = 800, uint32_t count = 100);

struct Camera {
    std::unique_ptr<awb_core_context_t> ctx;
    std::unique_ptr<awb_calib_t> calib;
    uint8_t face[AWB_FACE_REC_SIZE] = {};
    Camera();
    awb_input_t &in() { return ctx->awb_input; }
    awb_core_state_t &p() { return ctx->awb_p; }
    void init();
    void prepare();
    // One frame: statistics index 0 and an exec.
    void frame(Scene &s);
};

std::string joined_lines();
int count_lines(const std::string &needle);
}  // namespace awb_world
