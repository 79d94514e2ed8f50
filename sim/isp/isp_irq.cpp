// The ISP interrupt block model (see sim/isp/isp_irq.h).
#include "sim/isp/isp_irq.h"

#include "core/model.h"
#include "sim/isp/isp_regs.h"
#include "sim/soc/gic.h"

namespace {

// Keeps an enable word and a raw word for each interrupt group and drives one interrupt line per
// group from the two ANDed together. Register writes come in through on_write and events from
// other models through sim_isp_irq_raise; both change the shared state and then call update_line.
// Reads are answered from that state, not from the register file's stored word.
constexpr uint32_t REG_ENABLE = 0x0;
constexpr uint32_t REG_RAW = 0x4;
constexpr uint32_t REG_STATUS = 0x8;
constexpr uint32_t REG_CLEAR = 0xC;
constexpr uint32_t REG_SET = 0x10;

// The numbers skip 46, so a group's line must be looked up here and cannot be computed as 42 plus
// the group.
constexpr uint32_t LINES[SIM_ISP_IRQ_GROUPS] = {42, 43, 44, 45, 47, 48, 49, 50};

struct State {
    uint32_t enable[SIM_ISP_IRQ_GROUPS];
    uint32_t raw[SIM_ISP_IRQ_GROUPS];
} s;

// A raw bit that is not enabled stays latched and raises the line once its enable bit is written.
// With raw 0x5 and enable 0x4 the line is up; writing 0x4 to the clear register leaves raw 0x1 and
// lowers it.
void update_line(uint32_t g)
{
    (s.raw[g] & s.enable[g]) != 0 ? sim_irq_raise(LINES[g]) : sim_irq_lower(LINES[g]);
}

void on_write(void *, uint32_t offset, uint32_t value)
{
    uint32_t g = offset / SIM_ISP_IRQ_GROUP_STRIDE;
    if (g >= SIM_ISP_IRQ_GROUPS) {
        return;
    }
    switch (offset % SIM_ISP_IRQ_GROUP_STRIDE) {
    case REG_ENABLE:
        s.enable[g] = value;
        break;
    case REG_CLEAR:
        s.raw[g] &= ~value;
        break;
    case REG_SET:
        s.raw[g] |= value;
        break;
    default:
        return;   // raw and status are read-only
    }
    update_line(g);
}

uint32_t on_read(void *, uint32_t offset, uint32_t stored)
{
    uint32_t g = offset / SIM_ISP_IRQ_GROUP_STRIDE;
    if (g >= SIM_ISP_IRQ_GROUPS) {
        return stored;
    }
    switch (offset % SIM_ISP_IRQ_GROUP_STRIDE) {
    case REG_ENABLE:
        return s.enable[g];
    case REG_RAW:
        return s.raw[g];
    case REG_STATUS:
        return s.raw[g] & s.enable[g];
    default:
        return 0;   // clear and set read as zero
    }
}

constexpr sim_isp_block_hooks HOOKS = {on_write, on_read};

void reset()
{
    s = State{};
    sim_isp_range ranges[SIM_ISP_IRQ_GROUPS];
    for (uint32_t g = 0; g < SIM_ISP_IRQ_GROUPS; g++) {
        ranges[g] = {g * SIM_ISP_IRQ_GROUP_STRIDE, g * SIM_ISP_IRQ_GROUP_STRIDE + REG_SET};
    }
    sim_isp_block_add("ISP_IRQ", SIM_ISP_IRQ_BASE, SIM_ISP_IRQ_GROUPS * SIM_ISP_IRQ_GROUP_STRIDE, ranges,
                      SIM_ISP_IRQ_GROUPS, &HOOKS, nullptr);
}

}  // namespace

SIM_MODEL(isp_irq, SIM_ORDER_ISP + 10, reset);

void sim_isp_irq_raise(uint32_t group, uint32_t bits)
{
    if (group >= SIM_ISP_IRQ_GROUPS) {
        return;
    }
    s.raw[group] |= bits;
    update_line(group);
}

uint32_t sim_isp_irq_raw(uint32_t group)
{
    return group < SIM_ISP_IRQ_GROUPS ? s.raw[group] : 0;
}

uint32_t sim_isp_irq_enable(uint32_t group)
{
    return group < SIM_ISP_IRQ_GROUPS ? s.enable[group] : 0;
}

uint32_t sim_isp_irq_line(uint32_t group)
{
    return group < SIM_ISP_IRQ_GROUPS ? LINES[group] : 0;
}
