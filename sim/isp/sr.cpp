// Stream router: plain registers with the reset values the firmware relies
// on, the block reset through the subsystem control block, and GO handed to
// the frame timing model.
#include "core/model.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/ispss_ctrl.h"
#include "sim/isp/sr.h"

namespace {

// Registers the router's block on reset and loads its start values. Two write hooks drive it
// afterwards: one on its own block passes GO on, the other on the subsystem control block reloads
// the start values when the router's reset bit is written as 1.
constexpr uint32_t GO = 0x0c;
constexpr uint32_t SS_RESET = 0x60;
constexpr uint32_t SS_SR_RESET_BIT = 0x40;
constexpr uint32_t CSI_XBAR = 0x98;
constexpr uint32_t CONTROL = 0x100;
constexpr uint32_t LAST_ROUTING_REG = 0x9c;

const sim_isp_range ranges[] = {{0x000, LAST_ROUTING_REG}, {CONTROL, CONTROL}};

void load_reset_values()
{
    for (uint32_t off = 0; off <= LAST_ROUTING_REG; off += 4)
        sim_isp_reg_poke(SIM_ISP_SR_BASE + off, 0);
    // Must follow the loop, which also zeroes this offset.
    sim_isp_reg_poke(SIM_ISP_SR_BASE + CSI_XBAR, 0x24);
    sim_isp_reg_poke(SIM_ISP_SR_BASE + CONTROL, 0xff80003fu);
}

void ss_write(void *, uint32_t off, uint32_t v)
{
    if (off == SS_RESET && (v & SS_SR_RESET_BIT) != 0)
        load_reset_values();
}

void sr_write(void *, uint32_t off, uint32_t v)
{
    if (off == GO)
        sim_frame_timing_go_written(v);
}

const sim_isp_block_hooks hooks = {sr_write, nullptr};

void reset()
{
    sim_isp_block_add("ISP_STREAM_ROUTER", SIM_ISP_SR_BASE, 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]),
                      &hooks, nullptr);
    load_reset_values();
    // The control block's model empties its hook list on reset, so the hook is added again each
    // time.
    sim_ispss_ctrl_add_write_hook(ss_write, nullptr);
}

}  // namespace

SIM_MODEL(sr, SIM_ORDER_ISP + 60, reset);

void sim_sr_inject_overflow(uint32_t input)
{
    // Inputs 0 to 2 map to bits 15 to 17, so input 2 raises 0x20000; larger inputs are ignored.
    if (input < 3)
        sim_isp_irq_raise(SIM_ISP_IRQ_ERROR0, 1u << (15 + input));
}
