// Dynamic-range compression of both pipes: geometry and the double-buffered
// tables stored (the active-copy bits read back what was written). At each
// back-end end of frame the block writes the average matrix it measured into
// the copy that bit 5 of the control word selects: the driver reads that copy
// back, so it gets measured values, not the table it wrote.
#include <cmath>

#include "core/model.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t CTRL = 0x000;
constexpr uint32_t AVERMAT_COPY[2] = {0x700, 0x900};
constexpr int ELEMENTS = 256;
// Bits 15:10 and 31:26 are outside both elements of a register.
constexpr uint32_t ABOVE = (0x2Au << 10) | (0x15u << 26);

uint32_t g_avermat[2][ELEMENTS];

const sim_isp_range ranges[] = {{0x000, 0xB00}};

void reset()
{
    for (auto &p : g_avermat)
        for (uint32_t &e : p)
            e = 0;
    sim_isp_block_add("ISP_DRC_1", SIM_ISP_DRC_BASE[0], 0x1000, ranges, 1);
    sim_isp_block_add("ISP_DRC_2", SIM_ISP_DRC_BASE[1], 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(drc, SIM_ORDER_ISP + 45, reset);

// A 16 x 16 grid of block means: the scene's level, brighter to the right and
// to the bottom.
void sim_drc_end_of_frame(int pipe)
{
    double level = sim_scene_current().luminance;
    for (int j = 0; j < ELEMENTS; j++) {
        double v = level * (0.8 + 0.4 * (j % 16) / 15.0) * (0.9 + 0.2 * (j / 16) / 15.0);
        g_avermat[pipe][j] = uint32_t(std::lround(std::fmin(v, 1023.0))) & 0x3FFu;
    }
    uint32_t base = SIM_ISP_DRC_BASE[pipe];
    uint32_t copy = (sim_isp_reg_peek(base + CTRL) >> 5) & 1u;
    for (int i = 0; i < ELEMENTS / 2; i++)
        sim_isp_reg_poke(base + AVERMAT_COPY[copy] + 4 * i,
                         (g_avermat[pipe][2 * i] << 16) | g_avermat[pipe][2 * i + 1] | ABOVE);
}

uint32_t sim_drc_avermat(int pipe, int j)
{
    return g_avermat[pipe & 1][j & (ELEMENTS - 1)];
}
