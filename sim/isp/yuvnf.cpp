// YUV noise filter of both pipes: plain registers over the dump's range.
#include "core/model.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/yuvnf.h"

namespace {

const sim_isp_range ranges[] = {{0x000, 0x3DC}};

void reset()
{
    sim_isp_block_add("ISP_YUVNF_1", SIM_ISP_YUVNF_BASE[0], 0x1000, ranges, 1);
    sim_isp_block_add("ISP_YUVNF_2", SIM_ISP_YUVNF_BASE[1], 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(yuvnf, SIM_ORDER_ISP + 51, reset);
