// Green channel and demosaic of both pipes: plain registers from the bypass
// word to the end of the second lens-shading copy (the dump reads the gap
// between and the word after).
#include "core/model.h"
#include "sim/isp/gcd.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x000, 0x900}};

void reset()
{
    sim_isp_block_add("ISP_GCD_1", SIM_ISP_GCD_BASE[0], 0x1000, ranges, 1);
    sim_isp_block_add("ISP_GCD_2", SIM_ISP_GCD_BASE[1], 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(gcd, SIM_ORDER_ISP + 50, reset);
