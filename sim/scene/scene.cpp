// The synthetic scene.
#include "sim/scene/scene.h"

#include <cmath>

#include "core/model.h"

namespace {

sim_scene g_scene;
uint32_t g_frame;

void reset()
{
    g_scene = sim_scene();
    g_frame = 0;
}

}  // namespace

SIM_MODEL(scene, SIM_ORDER_ISP + 90, reset);

sim_scene &sim_scene_current()
{
    return g_scene;
}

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
    return g_scene.shake[g_frame % g_scene.shake.size()];
}

// A warm light is red-heavy, a cold one blue-heavy; 5000 K is balanced.
void sim_scene_rgb_ratio(double *r, double *b)
{
    double t = g_scene.colour_temp_k / 5000.0;
    if (r)
        *r = 1.0 / std::sqrt(t);
    if (b)
        *b = std::sqrt(t);
}
