// Binning scaler of both pipes: plain registers (mode, positions, steps, active
// coefficient set and the six coefficient banks).
#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x00, 0x1C}, {0x100, 0x184}, {0x200, 0x284}, {0x300, 0x340}, {0x400, 0x440}, {0x500, 0x584}, {0x600, 0x684}};

void reset()
{
    sim_isp_block_add("ISP_BAS_1", SIM_ISP_BAS_BASE[0], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
    sim_isp_block_add("ISP_BAS_2", SIM_ISP_BAS_BASE[1], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
}

}  // namespace

SIM_MODEL(bas, SIM_ORDER_ISP + 12, reset);
