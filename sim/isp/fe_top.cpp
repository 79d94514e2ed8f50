// Front-end top of both pipes: plain registers (control, crop, acquisition and
// output windows, clock gating).
#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x10, 0x10}, {0x20, 0x24}, {0x30, 0x50}};

void reset()
{
    sim_isp_block_add("ISP_ISP_FE_1", SIM_ISP_FE_TOP_BASE[0], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
    sim_isp_block_add("ISP_ISP_FE_2", SIM_ISP_FE_TOP_BASE[1], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
}

}  // namespace

SIM_MODEL(fe_top, SIM_ORDER_ISP + 14, reset);
