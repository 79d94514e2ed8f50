// Temporal noise reduction of the first pipe: plain registers.
#include "core/model.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/tnr.h"

namespace {

const sim_isp_range ranges[] = {{0x00, 0x60}};

void reset()
{
    sim_isp_block_add("ISP_TNR_1", SIM_ISP_TNR_BASE, 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(tnr, SIM_ORDER_ISP + 54, reset);
