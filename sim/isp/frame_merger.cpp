// Frame merger: mode and peak enable are plain registers; the peak level is
// what the block measured (a test sets it).
#include "core/model.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x0, 0x8}};

void reset()
{
    sim_isp_block_add("ISP_FRAME_MERGER", 0xE8426000u, 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(frame_merger, SIM_ORDER_ISP + 20, reset);
