// Gamma of both pipes: bypass, the active-copy bit and two copies of three
// 33-point curves; plain registers (the dump reads the whole range).
#include "core/model.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x000, 0x48C}};

void reset()
{
    sim_isp_block_add("ISP_GAMMA_1", SIM_ISP_GAMMA_BASE[0], 0x1000, ranges, 1);
    sim_isp_block_add("ISP_GAMMA_2", SIM_ISP_GAMMA_BASE[1], 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(gamma, SIM_ORDER_ISP + 41, reset);
