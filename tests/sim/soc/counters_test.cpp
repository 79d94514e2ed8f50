/*
 * Checks the time counters and two configuration words of the system controller through bus reads.
 * Counts are derived from the simulated clock: a counter read first moves the clock on by
 * SIM_COUNTER_READ_STEP_NS and then shows the count for the new time, which is what lets a polling
 * loop end. Expected values are therefore worked out from sim_now_ns() after the read. A read made
 * inside an event leaves the clock alone.
 */
#include "board_fixture.h"

namespace {

class CounterTest : public BoardTest {
protected:
    static uint64_t read64(uint32_t lo, uint32_t hi)
    {
        uint32_t h = rd(hi);
        uint32_t l = rd(lo);
        return uint64_t(h) << 32 | l;
    }
};

TEST_F(CounterTest, EachCounterReadTakesTheStepAndShowsTheTime)
{
    struct {
        const char *what;
        uint32_t lo;
        uint64_t hz;
    } cases[] = {
        {"19.2 MHz", SIM_SYSCOUNTER_BASE + 0x0, 19200000},
        {"1.92 MHz", SIM_SYSCOUNTER_BASE + 0x8, 1920000},
        {"32 kHz", SIM_SYSCTRL_BASE + 0x534, 32768},
    };
    for (auto &c : cases) {
        SetUp();
        sim_advance_by(123456789);
        uint64_t before = sim_now_ns();
        uint32_t lo = rd(c.lo);
        EXPECT_EQ(sim_now_ns(), before + SIM_COUNTER_READ_STEP_NS) << c.what;
        EXPECT_EQ(lo, uint32_t(sim_now_ns() * c.hz / 1000000000ull)) << c.what;
        rd(c.lo + 4);
        EXPECT_EQ(sim_now_ns(), before + 2 * SIM_COUNTER_READ_STEP_NS) << c.what;
    }
}

TEST_F(CounterTest, HighWordsCarry)
{
    // 224 s make 4300800000 counts at 19.2 MHz, just over 2^32 = 4294967296, but only 430080000 at
    // 1.92 MHz, so the second high word stays 0.
    sim_advance_by(224000000000ull);   // past 2^32 counts of 19.2 MHz
    EXPECT_EQ(rd(SIM_SYSCOUNTER_BASE + 0x4), 1u);
    EXPECT_EQ(rd(SIM_SYSCOUNTER_BASE + 0xC), 0u);
    uint64_t v = read64(SIM_SYSCOUNTER_BASE + 0x0, SIM_SYSCOUNTER_BASE + 0x4);
    EXPECT_EQ(v, sim_now_ns() * 192 / 10000);
}

TEST_F(CounterTest, BusyWaitOnTheSystemCounterEnds)
{
    // The kernel's busy wait: read the 1.92 MHz counter until 1 ms of counts have passed.
    const uint32_t lo = SIM_SYSCOUNTER_BASE + 0x8, hi = SIM_SYSCOUNTER_BASE + 0xC;
    uint64_t end = read64(lo, hi) + 1920;
    int reads = 0;
    while (read64(lo, hi) < end)
        reads++;
    EXPECT_GE(sim_now_ns(), 1000000u);
    // The first read64 takes two steps, and the last poll overshoots the target by less than two
    // more.
    EXPECT_LT(sim_now_ns(), 1000000u + 4 * SIM_COUNTER_READ_STEP_NS);
    EXPECT_NEAR(reads, 1000000 / (2 * SIM_COUNTER_READ_STEP_NS), 2);
}

TEST_F(CounterTest, CountersAreReadOnly)
{
    sim_advance_by(1000);
    wr(SIM_SYSCOUNTER_BASE + 0x0, 0);
    EXPECT_EQ(sim_bus_miss_count(), 1u);
    EXPECT_NE(rd(SIM_SYSCOUNTER_BASE + 0x0), 0u);
}

TEST_F(CounterTest, SystemControllerWordsComeFromTheConfiguration)
{
    struct {
        uint32_t owner;
        bool wdt;
        // The owner number sits in bits 20 to 23 (3 gives 0x00300000); a permitted watchdog sets
        // bit 6 of the other word.
        uint32_t want_32c, want_33c;
    } cases[] = {{0, true, 0, 0x40}, {15, false, 0x00F00000, 0}, {3, true, 0x00300000, 0x40}};
    for (auto &c : cases) {
        sim_board_config cfg = sim_board_default_config();
        cfg.sysctrl_uart_owner = c.owner;
        cfg.watchdog_allowed = c.wdt;
        sim_board_reset(cfg);
        EXPECT_EQ(rd(SIM_SYSCTRL_BASE + 0x32C), c.want_32c);
        EXPECT_EQ(rd(SIM_SYSCTRL_BASE + 0x33C), c.want_33c);
    }
    EXPECT_EQ(sim_bus_miss_count(), 0u);
}

TEST_F(CounterTest, ReadsFromAnEventTakeNoTime)
{
    // Static, because a lambda passed as a plain function pointer cannot capture a local.
    static uint64_t seen;
    sim_event_at(500, [](void *) {
        uint64_t t = sim_now_ns();
        sim_bus_read32(SIM_SYSCOUNTER_BASE);
        seen = sim_now_ns() - t;
    }, nullptr);
    sim_advance_by(1000);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(sim_reports(), "");
}

}  // namespace
