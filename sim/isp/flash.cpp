// The flash-strobe timing block: plain registers; the strobe outputs
// themselves are not modelled.
#include "core/model.h"
#include "sim/isp/flash.h"
#include "sim/isp/isp_regs.h"

namespace {

const sim_isp_range ranges[] = {{0x00, 0x14}};

void reset()
{
    sim_isp_block_add("ISP_FLASH", SIM_ISP_FLASH_BASE, 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]));
}

}  // namespace

SIM_MODEL(flash, SIM_ORDER_ISP + 19, reset);
