// ARM SP804-type dual timer at 0xE8581000, clocked at 19.2 MHz.
//
// Each timer counts down one step per (prescaled) clock. Reaching zero sets
// the raw interrupt status; the timer's interrupt line is raw status AND
// interrupt enable (level). Periodic mode then reloads the load value on the
// next clock, free-running mode wraps to the counter's maximum, one-shot mode
// stops at zero. A period therefore takes load + 1 counts (the first interrupt
// after writing the load comes after load counts). Writing the load register
// restarts the count from the new value; the background load only changes the
// value used at the next reload.
//
// The counter is not stepped: its value is computed from virtual time, and
// each expiry is one scheduled event.
#include "core/model.h"
#include "sim/soc/sp804.h"

namespace {

constexpr uint64_t TIMCLK_HZ = 19200000;

constexpr uint32_t CTRL_ONESHOT = 1u << 0, CTRL_32BIT = 1u << 1, CTRL_PRESCALE = 3u << 2,
                   CTRL_IE = 1u << 5, CTRL_PERIODIC = 1u << 6, CTRL_ENABLE = 1u << 7;

struct sp804_timer {
    uint32_t addr;         // register base (for reports)
    uint32_t irq;
    uint32_t load, ctrl, ris;
    uint32_t v0;           // counter value at t0
    uint64_t t0;           // time of a clock edge (while enabled)
    uint64_t zero_count;   // counts after t0 at which the counter next reaches zero
    // The same in nanoseconds after t0: zero_count * 1e9 / hz as whole
    // nanoseconds and a remainder (in units of 1/hz ns); the event is at the
    // next whole nanosecond.
    uint64_t zero_ns, zero_rem;
    uint64_t event;        // pending expiry event, 0 when none
    // One period of step_counts at step_hz in the same form, so that the next
    // zero is found with additions.
    uint64_t step_counts, step_hz, step_ns, step_rem;
};

struct sp804 {
    uint32_t base;
    sp804_timer t[2];
};

sp804 dual;   // the dual timer of the ISP subsystem

uint32_t mask(const sp804_timer &t) { return (t.ctrl & CTRL_32BIT) ? 0xFFFFFFFFu : 0xFFFFu; }
bool enabled(const sp804_timer &t) { return t.ctrl & CTRL_ENABLE; }

uint64_t hz(const sp804_timer &t)
{
    switch ((t.ctrl & CTRL_PRESCALE) >> 2) {
    case 0: return TIMCLK_HZ;
    case 1: return TIMCLK_HZ / 16;
    default: return TIMCLK_HZ / 256;   // 3 is undefined; treated as 256
    }
}

// Value the counter reloads with after passing zero.
uint64_t wrap(const sp804_timer &t)
{
    return (t.ctrl & CTRL_PERIODIC) ? (t.load & mask(t)) : mask(t);
}

uint32_t start_value(const sp804_timer &t) { return t.v0 & mask(t); }

uint32_t value_after(const sp804_timer &t, uint64_t n)
{
    uint32_t v0 = start_value(t);
    if (n <= v0)
        return uint32_t(v0 - n);
    if (t.ctrl & CTRL_ONESHOT)
        return 0;
    uint64_t w = wrap(t);
    return uint32_t(w - (n - v0 - 1) % (w + 1));
}

uint64_t elapsed_counts(const sp804_timer &t)
{
    return sim_ns_to_counts(sim_now_ns() - t.t0, hz(t));
}

uint32_t current_value(const sp804_timer &t)
{
    return enabled(t) ? value_after(t, elapsed_counts(t)) : start_value(t);
}

void update_line(const sp804_timer &t)
{
    if (t.ris && (t.ctrl & CTRL_IE))
        sim_irq_raise(t.irq);
    else
        sim_irq_lower(t.irq);
}

void expire(void *arg);

void schedule(sp804_timer &t)
{
    if (t.event) {
        sim_event_cancel(t.event);
        t.event = 0;
    }
    if (!enabled(t))
        return;
    if (start_value(t) > 0)
        t.zero_count = start_value(t);
    else if (t.ctrl & CTRL_ONESHOT)
        return;   // already at zero: stopped
    else
        t.zero_count = wrap(t) + 1;
    // zero_count <= 2^32 here, so zero_count * 1e9 fits.
    uint64_t f = hz(t), scaled = t.zero_count * 1000000000ull;
    t.zero_ns = scaled / f;
    t.zero_rem = scaled % f;
    t.event = sim_event_at(t.t0 + t.zero_ns + (t.zero_rem != 0), expire, &t);
}

// Moves the next zero one period of `period` counts on.
void step_zero(sp804_timer &t, uint64_t period)
{
    uint64_t f = hz(t);
    if (period != t.step_counts || f != t.step_hz) {
        t.step_counts = period;
        t.step_hz = f;
        t.step_ns = period * 1000000000ull / f;   // period <= 2^32: fits
        t.step_rem = period * 1000000000ull % f;
    }
    t.zero_count += period;
    t.zero_ns += t.step_ns;
    t.zero_rem += t.step_rem;
    if (t.zero_rem >= f) {
        t.zero_rem -= f;
        t.zero_ns++;
    }
}

void expire(void *arg)
{
    sp804_timer &t = *static_cast<sp804_timer *>(arg);
    t.event = 0;
    t.ris = 1;
    update_line(t);
    if (t.ctrl & CTRL_ONESHOT)
        return;
    step_zero(t, wrap(t) + 1);
    t.event = sim_event_at(t.t0 + t.zero_ns + (t.zero_rem != 0), expire, &t);
}

// Moves t0 to the last clock edge at or before now, keeping the count phase.
void rebase(sp804_timer &t)
{
    if (!enabled(t))
        return;
    uint64_t n = elapsed_counts(t);
    t.v0 = value_after(t, n);
    t.t0 += sim_counts_to_ns(n, hz(t));
}

uint32_t timer_read(sp804_timer &t, uint32_t reg)
{
    switch (reg) {
    case 0x00: return t.load;
    case 0x04: sim_counter_read_step(); return current_value(t);
    case 0x08: return t.ctrl;
    case 0x0C: return 0;   // write-only
    case 0x10: return t.ris;
    case 0x14: return t.ris && (t.ctrl & CTRL_IE) ? 1 : 0;
    case 0x18: return t.load;
    }
    sim_bus_note_unmodelled(t.addr + reg, 0, false);
    return 0;
}

void timer_write(sp804_timer &t, uint32_t reg, uint32_t v)
{
    switch (reg) {
    case 0x00:   // load: the counter restarts from the new value
        rebase(t);
        t.load = v;
        t.v0 = v;   // the whole word: a 16-bit counter uses the low half
        schedule(t);
        return;
    case 0x04: return;   // read-only
    case 0x08: {
        bool was = enabled(t);
        rebase(t);
        t.ctrl = v & 0xEF;
        if (!was && enabled(t))
            t.t0 = sim_now_ns();
        schedule(t);
        update_line(t);
        return;
    }
    case 0x0C:
        t.ris = 0;
        update_line(t);
        return;
    case 0x10: case 0x14: return;   // read-only
    case 0x18:   // background load: used at the next reload
        rebase(t);
        t.load = v;
        schedule(t);
        return;
    }
    sim_bus_note_unmodelled(t.addr + reg, v, true);
}

uint32_t sp804_read(void *ctx, uint32_t off)
{
    sp804 &d = *static_cast<sp804 *>(ctx);
    if (off < 0x40)
        return timer_read(d.t[off / 0x20], off % 0x20);
    static const uint8_t ids[8] = {0x04, 0x18, 0x14, 0x00, 0x0D, 0xF0, 0x05, 0xB1};
    if (off >= 0xFE0 && off < 0x1000)
        return ids[(off - 0xFE0) / 4];
    sim_bus_note_unmodelled(d.base + off, 0, false);
    return 0;
}

void sp804_write(void *ctx, uint32_t off, uint32_t v)
{
    sp804 &d = *static_cast<sp804 *>(ctx);
    if (off < 0x40) {
        timer_write(d.t[off / 0x20], off % 0x20, v);
        return;
    }
    if (off >= 0xFE0 && off < 0x1000)
        return;
    sim_bus_note_unmodelled(d.base + off, v, true);
}

const sim_reg_ops sp804_ops = {sp804_read, sp804_write};

void init(sp804 &d, uint32_t base, uint32_t irq1, uint32_t irq2)
{
    d.base = base;
    for (int i = 0; i < 2; i++) {
        sp804_timer &t = d.t[i];
        t = sp804_timer{};
        t.addr = base + 0x20 * i;
        t.irq = i == 0 ? irq1 : irq2;
        t.ctrl = CTRL_IE;   // reset value: 16-bit, wrapping, interrupt enabled, stopped
        t.v0 = 0xFFFFFFFF;
    }
}

void reset()
{
    init(dual, SIM_DUALTIMER_BASE, SIM_IRQ_TIMER1, SIM_IRQ_TIMER2);
    sim_bus_map(SIM_DUALTIMER_BASE, 0x1000, "dualtimer", &sp804_ops, &dual);
}

}  // namespace

SIM_MODEL(sp804, SIM_ORDER_TIME, reset);
