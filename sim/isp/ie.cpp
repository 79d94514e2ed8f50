// Image effect of both pipes: plain registers, and the mode report at 0x20,
// which follows bits 1-3 of 0x00; its other bits are whatever the hardware
// left there (a test pokes them).
#include "core/model.h"
#include "sim/isp/ie.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t MODE = 0x00;
constexpr uint32_t MODE_STATUS = 0x20;
constexpr uint32_t MODE_BITS = 0xEu;

uint32_t ie_read(void *ctx, uint32_t off, uint32_t stored)
{
    if (off != MODE_STATUS)
        return stored;
    uint32_t base = *static_cast<const uint32_t *>(ctx);
    return (stored & ~MODE_BITS) | (sim_isp_reg_peek(base + MODE) & MODE_BITS);
}

const sim_isp_block_hooks hooks = {nullptr, ie_read};
const sim_isp_range ranges[] = {{0x00, 0x24}};
uint32_t g_base[2] = {SIM_ISP_IE_BASE[0], SIM_ISP_IE_BASE[1]};

void reset()
{
    sim_isp_block_add("ISP_IE_1", SIM_ISP_IE_BASE[0], 0x1000, ranges, 1, &hooks, &g_base[0]);
    sim_isp_block_add("ISP_IE_2", SIM_ISP_IE_BASE[1], 0x1000, ranges, 1, &hooks, &g_base[1]);
}

}  // namespace

SIM_MODEL(ie, SIM_ORDER_ISP + 53, reset);
