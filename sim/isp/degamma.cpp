// Degamma of both pipes: plain registers (mode, active curve, LUT scale and the
// two curves of three 96-word tables).
#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x00, 0x00}, {0x08, 0x0C}, {0x100, 0x57C}, {0x600, 0xA7C}};

void reset()
{
    sim_isp_block_add("ISP_DGAMMA_1", SIM_ISP_DGAMMA_BASE[0], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
    sim_isp_block_add("ISP_DGAMMA_2", SIM_ISP_DGAMMA_BASE[1], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
}

}  // namespace

SIM_MODEL(degamma, SIM_ORDER_ISP + 11, reset);
