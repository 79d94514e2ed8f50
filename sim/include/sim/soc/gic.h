// GIC-400-style interrupt controller of core 0 (sim/soc/gic.cpp) and the
// interrupt lines every model drives.
#pragma once
#include <cstdint>

// SCU +0 (sim/soc/scu.cpp), distributor +0x1000, CPU interface +0x2000.
constexpr uint32_t SIM_GIC_BASE = 0xE82B0000;

// Peripheral interrupt lines into the GIC distributor (SPI/PPI id).
void sim_irq_raise(uint32_t irq);
void sim_irq_lower(uint32_t irq);
// True while the GIC CPU interface signals an IRQ to core 0. The CPU port
// asks at every delivery point, so the answer is kept (0 low, 1 high) until
// the controller's state changes.
constexpr uint8_t SIM_GIC_IRQ_UNKNOWN = 2;
extern uint8_t sim_gic_irq_out;
bool sim_gic_irq_work_out();
inline bool sim_cpu_irq_asserted()
{
    uint8_t out = sim_gic_irq_out;
    return out == SIM_GIC_IRQ_UNKNOWN ? sim_gic_irq_work_out() : out != 0;
}

// The GIC's view of one interrupt (tests and diagnostics).
struct sim_gic_irq_state {
    bool enabled, pending, active, line, edge;
    uint8_t priority, targets, group;
};
sim_gic_irq_state sim_gic_state(uint32_t irq);
// Number of interrupts acknowledged through the CPU interface since the reset.
uint64_t sim_gic_ack_count();
