// White-balance gains of both pipes: two plain registers.
#include "core/model.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x00, 0x04}};

void reset()
{
    sim_isp_block_add("ISP_AWBGAIN_1", SIM_ISP_AWBGAIN_BASE[0], 0x1000, ranges, 1);
    sim_isp_block_add("ISP_AWBGAIN_2", SIM_ISP_AWBGAIN_BASE[1], 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(awbgain, SIM_ORDER_ISP + 40, reset);
