// The optics of a camera module (see the header).
#include "sim/scene/focus.h"

#include <algorithm>
#include <cmath>

#include "sim/scene/scene.h"

namespace {

constexpr double FOCAL_MM = 3.82;

double lens_shift(double u)
{
    if (u <= FOCAL_MM + 0.01)
        u = FOCAL_MM + 0.01;
    return FOCAL_MM * FOCAL_MM / (u - FOCAL_MM);
}

// A Gaussian around code at; the width is held to at least one code, so a zero sigma cannot divide
// by zero.
double peak_term(const sim_focus_optics &o, double code, double at, double contrast, double width = 1.0)
{
    const double d = code - at;
    const double s = o.sigma_codes * width > 1.0 ? o.sigma_codes * width : 1.0;
    return contrast * o.peak * std::exp(-d * d / (2.0 * s * s));
}

// Each noisy call advances o.seed, so successive readings differ while an equal starting seed
// repeats the sequence.
double jitter(sim_focus_optics &o)
{
    if (o.noise <= 0.0)
        return 1.0;
    o.seed = o.seed * 1664525u + 1013904223u;
    const double r = double(o.seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    return 1.0 + o.noise * r;
}

}  // namespace

int32_t sim_focus_code_for_distance(const sim_focus_optics &o, double distance_mm)
{
    if (o.points.size() < 2)
        return 0;
    std::vector<sim_focus_point> p = o.points;
    // Ascending lens shift: far points first.
    std::sort(p.begin(), p.end(), [](const sim_focus_point &a, const sim_focus_point &b) {
        return a.distance_mm > b.distance_mm;
    });
    const double x = lens_shift(distance_mm);
    size_t i = 0;
    // Stops at the last segment, so distances outside the table extend an end segment and the
    // final clamp limits the code to 0..1023.
    while (i + 2 < p.size() && x > lens_shift(p[i + 1].distance_mm))
        i++;
    const double x0 = lens_shift(p[i].distance_mm), x1 = lens_shift(p[i + 1].distance_mm);
    // Interpolates over lens shift, not distance: halfway in shift between codes 300 and 500 gives
    // 400. Equal shifts would divide by zero, so they take the first code.
    const double code = x1 == x0 ? p[i].code : p[i].code + (p[i + 1].code - p[i].code) * (x - x0) / (x1 - x0);
    return int32_t(std::lround(std::min(1023.0, std::max(0.0, code))));
}

double sim_focus_sharpness(sim_focus_optics &o, int32_t code)
{
    if (!o.lens_code)
        return 1.0;
    const sim_scene &sc = sim_scene_current();
    double s = peak_term(o, code, sim_focus_code_for_distance(o, sc.subject_distance_mm), sc.contrast,
                         sc.detail_width);
    if (sc.background_mm != 0 && sc.background_contrast > 0.0)
        s += peak_term(o, code, sim_focus_code_for_distance(o, sc.background_mm), sc.background_contrast);
    return (s + o.floor) * jitter(o);
}
