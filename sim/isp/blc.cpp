// Black-level correction of both pipes: plain registers (control, samples, two
// measurement windows, fixed levels).
#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x00, 0x34}};

void reset()
{
    sim_isp_block_add("ISP_BLC_1", SIM_ISP_BLC_BASE[0], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
    sim_isp_block_add("ISP_BLC_2", SIM_ISP_BLC_BASE[1], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
}

}  // namespace

SIM_MODEL(blc, SIM_ORDER_ISP + 10, reset);
