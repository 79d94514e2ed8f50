// The synthetic scene.
#include "sim/scene/scene.h"

#include <algorithm>
#include <cmath>

#include "core/model.h"

namespace {

sim_scene g_scene;
uint32_t g_frame;

// Returns to the default scene and frame 0, so settings from an earlier run do not carry over.
void reset()
{
    g_scene = sim_scene();
    g_frame = 0;
}

}  // namespace

SIM_MODEL(scene, SIM_ORDER_ISP + 90, reset);

// Hands out the live object: writes through the reference change later results at once.
sim_scene &sim_scene_current()
{
    return g_scene;
}

// The frame counter is kept, so a new shake list starts at g_frame modulo its size, not
// necessarily at its first entry.
void sim_scene_set(const sim_scene &s)
{
    g_scene = s;
}

uint32_t sim_scene_frame()
{
    return g_frame;
}

void sim_scene_next_frame()
{
    g_frame++;
}

sim_scene_shake sim_scene_current_shake()
{
    if (g_scene.shake.empty())
        return {0, 0};
    // The list repeats: with three entries, frame 7 uses entry 1.
    return g_scene.shake[g_frame % g_scene.shake.size()];
}

// Models the frame as two flat areas, so at most two bins are filled.
void sim_scene_luma_hist(double level, uint32_t shift, uint32_t pixels, uint32_t out[32])
{
    // The engine bins 12-bit values: 4 x the 10-bit level, shifted.
    auto bin = [shift](double lv) {
        // Level 512 becomes 2048, which a shift of 7 puts in bin 16.
        const uint32_t v = 4u * uint32_t(std::max(0.0, std::min(lv, 1023.0)));
        return std::min<uint32_t>(31, v >> std::min<uint32_t>(shift, 31));
    };
    for (uint32_t i = 0; i < 32; i++)
        out[i] = 0;
    double share = 0.0;
    if (g_scene.subject_share_at_1m > 0.0 && g_scene.subject_distance_mm != 0) {
        const double d = g_scene.subject_distance_mm / 1000.0;
        // Area falls with distance squared: a share of 0.4 at 1 m is 0.1 at 2 m. The cap at 1
        // keeps pixels - subject from wrapping.
        share = std::min(1.0, g_scene.subject_share_at_1m / (d * d));
    }
    const uint32_t subject = uint32_t(std::lround(share * pixels));
    out[bin(level)] += pixels - subject;
    out[bin(level * g_scene.subject_reflectance)] += subject;
}

// A warm light is red-heavy, a cold one blue-heavy; 5000 K is balanced.
void sim_scene_rgb_ratio(double *r, double *b)
{
    // At 2500 K, t is 0.5, giving red 1.41 and blue 0.71; the temperature must be above zero.
    double t = g_scene.colour_temp_k / 5000.0;
    if (r)
        *r = 1.0 / std::sqrt(t);
    if (b)
        *b = std::sqrt(t);
}

namespace {

void rgb_ratio_at(double kelvin, double *r, double *b)
{
    const double t = kelvin / 5000.0;
    *r = 1.0 / std::sqrt(t);
    *b = std::sqrt(t);
}

}  // namespace

double sim_scene_flash_on_subject()
{
    if (g_scene.flash_level <= 0.0)
        return 0.0;
    // Inverse-square falloff: level 50 gives 12.5 at 2 m. The 0.1 m floor keeps a zero distance
    // finite.
    const double d = std::max(0.1, g_scene.subject_distance_mm / 1000.0);
    return g_scene.flash_level / (d * d);
}

void sim_scene_lit_rgb_ratio(double *r, double *b)
{
    double ar, ab, fr, fb;
    rgb_ratio_at(g_scene.colour_temp_k, &ar, &ab);
    rgb_ratio_at(g_scene.flash_colour_temp_k, &fr, &fb);
    const double amb = std::max(0.0, g_scene.luminance), fl = sim_scene_flash_on_subject();
    // Ambient 30 with flash 10 gives a flash share of 0.25; with no light at all the ambient ratio
    // stands.
    const double share = amb + fl > 0.0 ? fl / (amb + fl) : 0.0;
    if (r)
        *r = ar + share * (fr - ar);
    if (b)
        *b = ab + share * (fb - ab);
}
