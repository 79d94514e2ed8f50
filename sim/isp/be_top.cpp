// Back-end top of both pipes: clock enables, control word, crop, the two
// colour matrices and the clock-gating word; plain registers. The back end's
// end of frame triggers the statistics of the blocks that measure.
#include "core/model.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"

void sim_cc_end_of_frame(int pipe);
void sim_ce_end_of_frame(int pipe);
void sim_drc_end_of_frame(int pipe);

namespace {

const sim_isp_range ranges[] = {{0x00, 0x80}, {0xA0, 0xA0}};

void reset()
{
    sim_isp_block_add("ISP_ISP_BE_1", SIM_ISP_BE_TOP_BASE[0], 0x1000, ranges, 2);
    sim_isp_block_add("ISP_ISP_BE_2", SIM_ISP_BE_TOP_BASE[1], 0x1000, ranges, 2);
}

}  // namespace

SIM_MODEL(be_top, SIM_ORDER_ISP + 42, reset);

void sim_be_end_of_frame(int pipe)
{
    sim_cc_end_of_frame(pipe & 1);
    sim_ce_end_of_frame(pipe & 1);
    sim_drc_end_of_frame(pipe & 1);
}
