/*
 * Runs the dual timer against the simulated clock and compares the exact nanosecond of its
 * expiries with times computed from the counter frequency. The tests program a timer, let the
 * board advance to its next event or by a fixed time, then look at the registers and the interrupt
 * line. Computed times count from zero, so they hold only for a board that has just been set up.
 */
#include <vector>

#include "board_fixture.h"

namespace {

constexpr uint32_t T1 = SIM_DUALTIMER_BASE, T2 = SIM_DUALTIMER_BASE + 0x20;
constexpr uint32_t LOAD = 0x00, VALUE = 0x04, CTRL = 0x08, INTCLR = 0x0C, TIMER_RIS = 0x10, TIMER_MIS = 0x14, BGLOAD = 0x18;

// ceil(counts * 1e9 / hz)
uint64_t ns_of(uint64_t counts, uint64_t hz)
{
    // Rounded up, because an expiry falls on the first whole nanosecond by which the counts have
    // passed: 100 counts at 19.2 MHz are 5208.33 ns, so 5209.
    return (counts * 1000000000ull + hz - 1) / hz;
}

class Sp804Test : public BoardTest {
protected:
    // The platform's timer set-up: stop, load, enable periodic with interrupt, background load.
    static void program(uint32_t base, uint32_t load, uint32_t ctrl)
    {
        wr(base + CTRL, 0);
        wr(base + LOAD, load);
        wr(base + CTRL, ctrl);
        // Takes effect at the next reload and leaves the running count alone; the same value as
        // LOAD keeps the period constant.
        wr(base + BGLOAD, load);
    }
    // Runs the board to `limit`, clearing the timer's interrupt like the tick
    // handler; returns the times at which its line went up.
    static std::vector<uint64_t> expiries(uint32_t base, uint32_t irq, uint64_t limit)
    {
        std::vector<uint64_t> t;
        while (sim_advance_to_next_event(limit)) {
            if (sim_gic_state(irq).line) {
                EXPECT_EQ(rd(base + TIMER_RIS), 1u);
                t.push_back(sim_now_ns());
                // The line stays high until it is cleared, so without this a later event would be
                // recorded as another expiry.
                wr(base + INTCLR, 1);
                EXPECT_FALSE(sim_gic_state(irq).line);
            }
        }
        return t;
    }
};

TEST_F(Sp804Test, PeriodicInterruptsAtTheProgrammedPeriod)
{
    struct {
        const char *what;
        uint32_t base, irq, load, ctrl;
        // The rate after the prescaler: 19200000 / 16 = 1200000 and 19200000 / 256 = 75000.
        uint64_t hz;
        uint32_t counted_load;   // after the 16-bit mask
        uint64_t limit;
    } cases[] = {
        {"1 ms tick", T1, 54, 19200, 0xE2, 19200000, 19200, 10000000},
        {"2 s kick", T2, 53, 38400000, 0xE2, 19200000, 38400000, 9000000000ull},
        {"prescale 16", T1, 54, 1200, 0xE6, 1200000, 1200, 5000000},
        {"prescale 256", T2, 53, 75, 0xEA, 75000, 75, 5000000},
        {"16-bit counter", T1, 54, 0x12345, 0xE0, 19200000, 0x2345, 5000000},
    };
    for (auto &c : cases) {
        SetUp();
        program(c.base, c.load, c.ctrl);
        std::vector<uint64_t> got = expiries(c.base, c.irq, c.limit);
        // The first expiry after load counts, then one every load + 1 counts.
        std::vector<uint64_t> want;
        for (uint64_t k = 0;; k++) {
            // Computed from the total count, so that rounding does not add up over the periods.
            // For the 1 ms tick, k = 0 gives 19200 counts or 1000000 ns, and k = 1 gives 38401
            // counts or 2000053 ns.
            uint64_t t = ns_of(c.counted_load + k * (uint64_t(c.counted_load) + 1), c.hz);
            if (t > c.limit)
                break;
            want.push_back(t);
        }
        EXPECT_EQ(got, want) << c.what;
        // Keeps two empty lists from passing as equal; the 2 s case just meets it, with expiries
        // near 2, 4, 6 and 8 s.
        EXPECT_GE(got.size(), 4u) << c.what;
    }
}

TEST_F(Sp804Test, InterruptLineIsRawStatusAndEnable)
{
    program(T1, 100, 0xC2);   // periodic, no interrupt enable
    sim_advance_by(ns_of(100, 19200000));
    EXPECT_EQ(rd(T1 + TIMER_RIS), 1u);
    EXPECT_EQ(rd(T1 + TIMER_MIS), 0u);
    EXPECT_FALSE(sim_gic_state(54).line);
    wr(T1 + CTRL, 0xE2);      // enabling the interrupt raises the line at once
    EXPECT_EQ(rd(T1 + TIMER_MIS), 1u);
    EXPECT_TRUE(sim_gic_state(54).line);
    wr(T1 + INTCLR, 0);
    EXPECT_EQ(rd(T1 + TIMER_RIS), 0u);
    EXPECT_FALSE(sim_gic_state(54).line);
}

TEST_F(Sp804Test, FreeRunningCounterOnTimerTwo)
{
    program(T2, 0xFFFFFFFF, 0xC2);   // the platform's free-running count
    uint64_t start = sim_now_ns();
    sim_advance_by(1000000);
    uint32_t v = rd(T2 + VALUE);     // this read takes SIM_COUNTER_READ_STEP_NS
    uint64_t elapsed = sim_now_ns() - start;
    // The counter runs down from 0xFFFFFFFF, so its complement is the number of counts passed; 192
    // / 10000 is 19.2 MHz in counts per nanosecond.
    EXPECT_EQ(~v, uint32_t(elapsed * 192 / 10000));
    EXPECT_GE(~v, 19200u);
    uint32_t v2 = rd(T2 + VALUE);
    EXPECT_LT(v2, v);                // every read sees time move
    EXPECT_EQ(sim_next_event_ns(), ns_of(0xFFFFFFFFull, 19200000));
    EXPECT_FALSE(sim_gic_state(53).line);
}

TEST_F(Sp804Test, OneShotStopsAtZero)
{
    program(T1, 100, 0xA3);   // enabled, interrupt, 32-bit, one-shot
    EXPECT_EQ(expiries(T1, 54, 1000000000), (std::vector<uint64_t>{ns_of(100, 19200000)}));
    EXPECT_EQ(rd(T1 + VALUE), 0u);
    EXPECT_EQ(sim_next_event_ns(), UINT64_MAX);
}

TEST_F(Sp804Test, FreeRunningModeWrapsToTheMaximum)
{
    program(T1, 10, 0xA2);   // enabled, interrupt, 32-bit, free-running (not periodic)
    sim_advance_to_next_event(UINT64_MAX);
    EXPECT_EQ(sim_now_ns(), ns_of(10, 19200000));
    // After zero the count goes on from 0xFFFFFFFF and not from the load value 10, so the next
    // expiry is a full 2^32 counts later.
    EXPECT_EQ(sim_next_event_ns(), ns_of(10 + 0x100000000ull, 19200000));
}

TEST_F(Sp804Test, DisableFreezesTheCountAndEnableContinues)
{
    program(T1, 19200, 0xE2);
    sim_advance_by(ns_of(9600, 19200000));
    // 0xE2 without the enable bit 0x80; mode, interrupt enable and size stay as they were.
    wr(T1 + CTRL, 0x62);
    uint32_t frozen = rd(T1 + VALUE);
    EXPECT_EQ(frozen, 9600u);
    EXPECT_EQ(sim_next_event_ns(), UINT64_MAX);
    sim_advance_by(5000000);
    EXPECT_EQ(rd(T1 + VALUE), frozen);
    uint64_t on = sim_now_ns();
    wr(T1 + CTRL, 0xE2);
    // Only the 9600 counts that were left remain to run, 500000 ns from the moment of enabling.
    EXPECT_EQ(sim_next_event_ns(), on + ns_of(9600, 19200000));
}

TEST_F(Sp804Test, BackgroundLoadChangesTheNextPeriodOnly)
{
    program(T1, 19200, 0xE2);
    sim_advance_by(500000);
    wr(T1 + BGLOAD, 9600);
    EXPECT_EQ(rd(T1 + LOAD), 9600u);
    std::vector<uint64_t> got = expiries(T1, 54, 2000000);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], ns_of(19200, 19200000));
    // The period under way still ends at 19200 counts; the next one lasts 9600 + 1 counts, which
    // puts its end at 28801 counts or 1500053 ns.
    EXPECT_EQ(got[1], ns_of(19200 + 9601, 19200000));
}

TEST_F(Sp804Test, PollingTheControlRegisterTakesNoTime)
{
    wr(T1 + CTRL, 0);
    wr(T1 + LOAD, 19200);
    // The timer is stopped, so the enable bit never shows and the loop runs to its bound of 10000
    // reads.
    for (int i = 0; i < 10000 && !(rd(T1 + CTRL) & 0x80); i++) {
    }
    EXPECT_EQ(sim_now_ns(), 0u);
    EXPECT_EQ(rd(T1 + VALUE), 19200u);   // stopped: the load value
    EXPECT_EQ(sim_bus_miss_count(), 0u);
}

}  // namespace
