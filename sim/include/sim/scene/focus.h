// The optics of a camera module: which lens code brings a subject distance
// into focus, and how sharp the image is with the lens elsewhere. The
// statistics engine multiplies each AF window's focus value by the sharpness
// of the frame's exposure.
//
// The code in focus follows the lens shift of a thin lens, f^2 / (u - f) with
// f = 3.82 mm, piecewise linearly through the module's calibration points
// (distance, code); beyond the outer points the nearest segment goes on.
// Sharpness of a lens at code p for a subject at code c*:
//     contrast * C * exp(-(p - c*)^2 / (2 (sigma w)^2)) + B
// with w the subject's detail width (the scene's, 1 for the second subject)
// plus the same term for a second subject, each times (1 + noise * r) with r
// uniform in [-1, 1] from a fixed-seed generator.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct sim_focus_point {
    double distance_mm;
    double code;
};

struct sim_focus_optics {
    // The lens code the actuator holds now; empty for a fixed-focus module
    // (sharpness 1, the focus values of a lensless engine).
    std::function<int32_t()> lens_code;
    // Calibration points of the module, any order (two at least).
    std::vector<sim_focus_point> points;
    double sigma_codes = 60.0;
    double peak = 1.0;     // C
    double floor = 0.1;    // B
    double noise = 0.0;    // relative, 0.02 for 2 %
    // Frames the lens position reaches the statistics late: 0 means the code
    // in force at a frame's start is the one its exposure sees.
    uint32_t lag_frames = 0;
    uint32_t seed = 1;
};

// The code that focuses a subject at `distance_mm` (clamped to 0..1023).
int32_t sim_focus_code_for_distance(const sim_focus_optics &o, double distance_mm);
// Sharpness of the current scene with the lens at `code` (advances the noise
// generator when noise is on).
double sim_focus_sharpness(sim_focus_optics &o, int32_t code);
