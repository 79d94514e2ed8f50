// ARM SP805-type watchdog at 0xE8580000, clocked at 19.2 MHz.
//
// While the interrupt enable (control bit 0) is set the counter runs down
// from the load value; reaching zero raises the watchdog interrupt (raw
// status bit 0; the ISP core does not take it) and reloads. Reaching zero
// again while the interrupt is still raised resets the ISP subsystem when
// reset enable (control bit 1) is set: the model reports the reset through
// sim_report, counts it (sim_watchdog_reset_count) and stops counting. One
// period is load + 1 counts, so a load of 9,600,000 x T - 1 resets T seconds
// after the last reload. Writing the load register or clearing the interrupt
// restarts the count from the load value. Every other register is read-only
// while the lock register holds anything but the unlock key 0x1ACCE551.
#include "core/model.h"
#include "sim/soc/sp805.h"

namespace {

constexpr uint64_t WDOGCLK_HZ = 19200000;
constexpr uint32_t UNLOCK_KEY = 0x1ACCE551;
constexpr uint32_t REG_LOAD = 0x000, REG_VALUE = 0x004, REG_CTRL = 0x008, REG_INTCLR = 0x00C, REG_RIS = 0x010,
                   REG_MIS = 0x014, REG_LOCK = 0xC00;
constexpr uint32_t CTRL_INTEN = 1u << 0, CTRL_RESEN = 1u << 1;

struct sp805_state {
    uint32_t load, ctrl, ris;
    bool locked;
    uint64_t t0;        // start of the current period
    uint64_t event;     // pending expiry, 0 when none
    uint64_t resets;
    uint64_t last_reset_ns;
};

sp805_state w;

void expire(void *);

void cancel()
{
    if (w.event) {
        sim_event_cancel(w.event);
        w.event = 0;
    }
}

uint64_t period_ns()
{
    return sim_counts_to_ns(uint64_t(w.load) + 1, WDOGCLK_HZ);
}

// Starts a period from the load value (counting only while enabled).
void restart()
{
    cancel();
    w.t0 = sim_now_ns();
    if (w.ctrl & CTRL_INTEN)
        w.event = sim_event_after(period_ns(), expire, nullptr);
}

void expire(void *)
{
    w.event = 0;
    if (w.ris && (w.ctrl & CTRL_RESEN)) {
        w.resets++;
        w.last_reset_ns = sim_now_ns();
        sim_report("watchdog: no reload within two periods of load 0x%08x, ISP subsystem reset (reset %llu)",
                   w.load, (unsigned long long)w.resets);
        w.ctrl = 0;   // the reset leaves the watchdog disarmed
        w.ris = 0;
        return;
    }
    w.ris = 1;
    restart();
}

uint32_t current_value()
{
    if (!(w.ctrl & CTRL_INTEN))
        return w.load;
    uint64_t n = sim_ns_to_counts(sim_now_ns() - w.t0, WDOGCLK_HZ);
    return n >= w.load ? 0 : uint32_t(w.load - n);
}

uint32_t sp805_read(void *, uint32_t off)
{
    switch (off) {
    case REG_LOAD: return w.load;
    case REG_VALUE: return current_value();
    case REG_CTRL: return w.ctrl;
    case REG_RIS: return w.ris;
    case REG_MIS: return (w.ctrl & CTRL_INTEN) ? w.ris : 0;
    case REG_LOCK: return w.locked ? 1 : 0;
    }
    sim_bus_note_unmodelled(SIM_WATCHDOG_BASE + off, 0, false);
    return 0;
}

void sp805_write(void *, uint32_t off, uint32_t v)
{
    if (off == REG_LOCK) {
        w.locked = v != UNLOCK_KEY;
        return;
    }
    if (w.locked) {
        sim_report("watchdog: write 0x%08x to +0x%03x while locked (ignored)", v, off);
        return;
    }
    switch (off) {
    case REG_LOAD:
        w.load = v;
        restart();
        return;
    case REG_CTRL: {
        bool was_on = w.ctrl & CTRL_INTEN;
        w.ctrl = v & (CTRL_INTEN | CTRL_RESEN);
        if (!(w.ctrl & CTRL_INTEN))
            cancel();
        else if (!was_on)
            restart();
        return;
    }
    case REG_INTCLR:
        w.ris = 0;
        restart();
        return;
    }
    sim_bus_note_unmodelled(SIM_WATCHDOG_BASE + off, v, true);
}

const sim_reg_ops sp805_ops = {sp805_read, sp805_write};

void reset()
{
    w = sp805_state{};
    w.load = 0xFFFFFFFFu;
    w.locked = false;
    sim_bus_map(SIM_WATCHDOG_BASE, 0x1000, "watchdog", &sp805_ops, nullptr);
}

}  // namespace

SIM_MODEL(sp805, SIM_ORDER_PERIPHERALS + 1, reset);

uint64_t sim_watchdog_reset_count()
{
    return w.resets;
}

uint64_t sim_watchdog_last_reset_ns()
{
    return w.last_reset_ns;
}

bool sim_watchdog_armed()
{
    return (w.ctrl & CTRL_INTEN) != 0;
}
