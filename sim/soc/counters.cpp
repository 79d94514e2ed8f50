// The system counter block at 0xFFF09000: two free-running 64-bit up-counters
// that start at 0 with virtual time, read as low/high 32-bit halves:
// 19.2 MHz at +0x0/+0x4 and 1.92 MHz at +0x8/+0xC. Every read takes
// SIM_COUNTER_READ_STEP_NS of virtual time, so busy-waits on them end.
#include "core/model.h"
#include "sim/soc/counters.h"

namespace {

constexpr uint64_t FAST_HZ = 19200000;
constexpr uint64_t SLOW_HZ = 1920000;

uint32_t counters_read(void *, uint32_t off)
{
    uint64_t hz;
    switch (off) {
    case 0x0: case 0x4: hz = FAST_HZ; break;
    case 0x8: case 0xC: hz = SLOW_HZ; break;
    default:
        sim_bus_note_unmodelled(SIM_SYSCOUNTER_BASE + off, 0, false);
        return 0;
    }
    sim_counter_read_step();
    uint64_t v = sim_ns_to_counts(sim_now_ns(), hz);
    return (off & 4) ? uint32_t(v >> 32) : uint32_t(v);
}

void counters_write(void *, uint32_t off, uint32_t v)
{
    sim_bus_note_unmodelled(SIM_SYSCOUNTER_BASE + off, v, true);   // nothing here is writable
}

const sim_reg_ops counters_ops = {counters_read, counters_write};

void reset()
{
    sim_bus_map(SIM_SYSCOUNTER_BASE, 0x1000, "sys_counter", &counters_ops, nullptr);
}

}  // namespace

SIM_MODEL(counters, SIM_ORDER_TIME + 1, reset);
