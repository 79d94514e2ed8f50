// Colour enhancement of both pipes: configuration and tables stored; the 256
// saturation bins (0x1100..) and 64 hue bins (0x1500..) measured from the
// scene's light at each back-end end of frame.
#include <cmath>

#include "core/model.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t SS = 0x1100, SHH = 0x1500;
constexpr int SS_BINS = 256, SHH_BINS = 64;
// Bits above the 8-bit and 12-bit fields, as the hardware leaves them.
constexpr uint32_t SS_ABOVE = 0x5A5A00u, SHH_ABOVE = 0xBEEF000u;

uint32_t g_ss[2][SS_BINS];
uint32_t g_shh[2][SHH_BINS];

const sim_isp_range ranges[] = {{0x000, 0x1600}};

void reset()
{
    for (int p = 0; p < 2; p++) {
        for (uint32_t &b : g_ss[p])
            b = 0;
        for (uint32_t &b : g_shh[p])
            b = 0;
    }
    sim_isp_block_add("ISP_CE_1", SIM_ISP_CE_BASE[0], 0x2000, ranges, 1);
    sim_isp_block_add("ISP_CE_2", SIM_ISP_CE_BASE[1], 0x2000, ranges, 1);
}

}  // namespace

SIM_MODEL(ce, SIM_ORDER_ISP + 44, reset);

// Saturation falls off from grey; the hue histogram peaks where the light's
// red-blue balance puts it.
void sim_ce_end_of_frame(int pipe)
{
    double r = 1, b = 1;
    sim_scene_rgb_ratio(&r, &b);
    double sat = std::fabs(r - b) * 64.0;
    uint32_t base = SIM_ISP_CE_BASE[pipe];
    for (int i = 0; i < SS_BINS; i++) {
        double d = (i - sat) / 24.0;
        g_ss[pipe][i] = uint32_t(std::lround(255.0 * std::exp(-d * d / 2))) & 0xFFu;
        sim_isp_reg_poke(base + SS + 4 * i, g_ss[pipe][i] | SS_ABOVE);
    }
    double hue = (std::atan2(b - 1.0, r - 1.0) + M_PI) / (2 * M_PI) * SHH_BINS;
    for (int i = 0; i < SHH_BINS; i++) {
        double d = (i + 0.5 - hue) / 4.0;
        g_shh[pipe][i] = uint32_t(std::lround(4000.0 * std::exp(-d * d / 2))) & 0xFFFu;
        sim_isp_reg_poke(base + SHH + 4 * i, g_shh[pipe][i] | SHH_ABOVE);
    }
}

uint32_t sim_ce_saturation_bin(int pipe, int i)
{
    return g_ss[pipe & 1][i & (SS_BINS - 1)];
}

uint32_t sim_ce_hue_bin(int pipe, int i)
{
    return g_shh[pipe & 1][i & (SHH_BINS - 1)];
}
