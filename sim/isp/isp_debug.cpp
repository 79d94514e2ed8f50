// The ISP debug block: the registers its driver programs, stored as written.
// The top processor writes no log frames.
#include "core/model.h"
#include "isp/cvdr_window.h"
#include "sim/isp/isp_debug.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x00, 0x00}, {0x10, 0x18}, {0x44, 0x44}, {0x4C, 0x50}, {0x60, 0x60}, {0x68, 0x74}};
// Write port 14 (W13_1): configuration, frame start, line and prefetch words.
const sim_isp_range cvdr_ranges[] = {{0x0FC, 0x108}};

void reset()
{
    sim_isp_block_add("ISP_DEBUG", SIM_ISP_DEBUG_BASE, 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
    sim_cvdr_rt_add_ranges(cvdr_ranges, sizeof(cvdr_ranges) / sizeof(cvdr_ranges[0]));
}

}  // namespace

SIM_MODEL(isp_debug, SIM_ORDER_ISP + 70, reset);
