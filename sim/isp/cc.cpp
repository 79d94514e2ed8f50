// Colour correction of both pipes: configuration registers stored; the 64
// histogram bins (0x100-0x1FC) measured from the scene's luminance at each
// back-end end of frame.
#include <cmath>

#include "core/model.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t HIST = 0x100;
constexpr int BINS = 64;
// Bits 31:20 are not part of a bin; the hardware leaves them set.
constexpr uint32_t ABOVE = 0xA5Au << 20;

uint32_t g_hist[2][BINS];

const sim_isp_range ranges[] = {{0x000, 0x200}};

void reset()
{
    for (auto &p : g_hist)
        for (uint32_t &b : p)
            b = 0;
    sim_isp_block_add("ISP_CC_1", SIM_ISP_CC_BASE[0], 0x1000, ranges, 1);
    sim_isp_block_add("ISP_CC_2", SIM_ISP_CC_BASE[1], 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(cc, SIM_ORDER_ISP + 43, reset);

// A bell around the scene's mean level on a 10-bit scale.
void sim_cc_end_of_frame(int pipe)
{
    double centre = std::fmin(sim_scene_current().luminance, 1023.0) / 1024.0 * BINS;
    for (int i = 0; i < BINS; i++) {
        double d = (i + 0.5 - centre) / 6.0;
        g_hist[pipe][i] = uint32_t(std::lround(600000.0 * std::exp(-d * d / 2))) & 0xFFFFFu;
        sim_isp_reg_poke(SIM_ISP_CC_BASE[pipe] + HIST + 4 * i, g_hist[pipe][i] | ABOVE);
    }
}

uint32_t sim_cc_hist_bin(int pipe, int i)
{
    return g_hist[pipe & 1][i & (BINS - 1)];
}
