// Snoop control unit of the core's private peripheral area (GIC base + 0):
// a handful of plain registers; boot sets bit 0 of the control register.
#include "core/model.h"
#include "sim/soc/gic.h"

namespace {

struct scu_state {
    uint32_t ctrl, power, filter_start, filter_end, sac, snsac;
};
scu_state s;

uint32_t *reg(uint32_t off)
{
    switch (off) {
    case 0x00: return &s.ctrl;
    case 0x08: return &s.power;
    case 0x40: return &s.filter_start;
    case 0x44: return &s.filter_end;
    case 0x50: return &s.sac;
    case 0x54: return &s.snsac;
    }
    return nullptr;
}

uint32_t scu_read(void *, uint32_t off)
{
    if (off == 0x04)
        return 0x00000010;   // one core, in SMP mode
    if (off == 0x0C)
        return 0;            // invalidate-all is write-only
    if (uint32_t *r = reg(off))
        return *r;
    sim_bus_note_unmodelled(SIM_GIC_BASE + off, 0, false);
    return 0;
}

void scu_write(void *, uint32_t off, uint32_t v)
{
    if (off == 0x04 || off == 0x0C)
        return;
    if (uint32_t *r = reg(off)) {
        *r = v;
        return;
    }
    sim_bus_note_unmodelled(SIM_GIC_BASE + off, v, true);
}

const sim_reg_ops scu_ops = {scu_read, scu_write};

void reset()
{
    s = scu_state{};
    sim_bus_map(SIM_GIC_BASE, 0x100, "scu", &scu_ops, nullptr);
}

}  // namespace

SIM_MODEL(scu, SIM_ORDER_INTERRUPTS, reset);
