// Raw noise filter of both pipes: plain registers (the 34-word register file).
#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x00, 0x84}};

void reset()
{
    sim_isp_block_add("ISP_RAWNF_1", SIM_ISP_RAWNF_BASE[0], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
    sim_isp_block_add("ISP_RAWNF_2", SIM_ISP_RAWNF_BASE[1], 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
}

}  // namespace

SIM_MODEL(rawnf, SIM_ORDER_ISP + 13, reset);
