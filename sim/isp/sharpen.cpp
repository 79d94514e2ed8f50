// Sharpen of both pipes: plain registers.
#include "core/model.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/sharpen.h"

namespace {

// Registers one sharpen register block per pipe on model reset; no write hooks are passed, so this
// model reacts to no write.
const sim_isp_range ranges[] = {{0x00, 0x24}};

void reset()
{
    sim_isp_block_add("ISP_SHARPEN_1", SIM_ISP_SHARPEN_BASE[0], 0x1000, ranges, 1);
    sim_isp_block_add("ISP_SHARPEN_2", SIM_ISP_SHARPEN_BASE[1], 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(sharpen, SIM_ORDER_ISP + 52, reset);
