// The watchdog model on its own (no firmware): lock, periods, reset.
#include <gtest/gtest.h>

#include "sim/board.h"

namespace {

constexpr uint32_t WDT = SIM_WATCHDOG_BASE;

class Sp805Model : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }
    static void unlocked_write(uint32_t off, uint32_t v)
    {
        sim_bus_write32(WDT + 0xC00, 0x1ACCE551);
        sim_bus_write32(WDT + off, v);
        sim_bus_write32(WDT + 0xC00, 1);
    }
};

}  // namespace

TEST_F(Sp805Model, LockedRegistersIgnoreWrites)
{
    sim_bus_write32(WDT + 0xC00, 1);
    EXPECT_EQ(1u, sim_bus_read32(WDT + 0xC00));
    sim_bus_write32(WDT + 0x0, 1234);
    EXPECT_NE(1234u, sim_bus_read32(WDT + 0x0));
    unlocked_write(0x0, 1234);
    EXPECT_EQ(1234u, sim_bus_read32(WDT + 0x0));
}

TEST_F(Sp805Model, ResetsWhenTheCounterExpiresTwiceWithoutAClear)
{
    unlocked_write(0x0, 19199999);   // 1 s per period
    unlocked_write(0x8, 3);
    sim_advance_by(900000000ull);
    unlocked_write(0x0, 19199999);   // a reload before the expiry restarts the count
    sim_advance_by(900000000ull);
    EXPECT_EQ(0u, sim_bus_read32(WDT + 0x10));
    sim_advance_by(200000000ull);    // t = 2.0 s: expired once at 1.9 s
    EXPECT_EQ(1u, sim_bus_read32(WDT + 0x10));
    unlocked_write(0xC, 1);          // clearing the interrupt restarts the count as well
    EXPECT_EQ(0u, sim_bus_read32(WDT + 0x10));
    sim_advance_by(1999000000ull);   // expired once more at 3.0 s
    EXPECT_EQ(1u, sim_bus_read32(WDT + 0x10));
    EXPECT_EQ(0u, sim_watchdog_reset_count());
    sim_advance_by(2000000ull);      // second expiry at 4.0 s with the interrupt still raised
    EXPECT_EQ(1u, sim_watchdog_reset_count());
    EXPECT_EQ(4000000000ull, sim_watchdog_last_reset_ns() / 1000 * 1000);
    EXPECT_FALSE(sim_watchdog_armed());
    EXPECT_NE(std::string::npos, sim_reports().find("watchdog"));
}

TEST_F(Sp805Model, WithoutResetEnableOnlyTheInterruptIsRaised)
{
    unlocked_write(0x0, 1919);
    unlocked_write(0x8, 1);
    sim_advance_by(10000000ull);
    EXPECT_EQ(1u, sim_bus_read32(WDT + 0x10));
    EXPECT_EQ(0u, sim_watchdog_reset_count());
}
