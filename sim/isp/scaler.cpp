// YUV scalers and prescaler register blocks.
#include "core/model.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/scaler.h"

namespace {

const char *const NAMES[5] = {"ISP_SCALER_1_1", "ISP_SCALER_1_2", "ISP_SCALER_2_1", "ISP_SCALER_2_2", "ISP_SCALER_3"};
// 0x20 has no field but lies inside the range the dump reads.
const sim_isp_range scaler_ranges[] = {{0x00, 0x40}, {0x50, 0x50}};
const sim_isp_range prescaler_ranges[] = {{0x0, 0x8}};

void reset()
{
    for (int i = 0; i < 5; i++)
        sim_isp_block_add(NAMES[i], SIM_ISP_SCALER_BASES[i], 0x1000, scaler_ranges, 2);
    sim_isp_block_add("ISP_PRESCALER", SIM_ISP_PRESCALER_BASE, 0x1000, prescaler_ranges, 1);
}

}  // namespace

SIM_MODEL(scaler, SIM_ORDER_ISP + 62, reset);
