// Watchdog: load values, the ping thread, starvation, disarming, time-out 0.
#include <string>

#include "platform/os.h"
#include "platform/platform_fixture.h"
#include "platform/watchdog.h"
#include "rtos/krx_task.h"

TEST(WatchdogLoad, LoadValuesForTimeOuts)
{
    EXPECT_EQ(76799999u, watchdog_load_for(8));
    EXPECT_EQ(9599999u, watchdog_load_for(1));
    EXPECT_EQ(0xffffffffu, watchdog_load_for(448));   // capped, not wrapped
    EXPECT_EQ(4291199999u, watchdog_load_for(447));
    EXPECT_EQ(1u, watchdog_load_for(0));
}

using Watchdog = PlatformBoot;

namespace {

void arm(uint32_t timeout_s)
{
    EXPECT_EQ(0u, watchdog_is_enable());
    EXPECT_EQ(0, watchdog_init(timeout_s));
    EXPECT_EQ(0, watchdog_timer_init(timeout_s));
}

}  // namespace

TEST_F(Watchdog, PingThreadKeepsAnArmedWatchdogFromFiring)
{
    ASSERT_NE(nullptr, g_wdt_ping_task_handle);
    ASSERT_TRUE(in_task([] { arm(2); }));
    EXPECT_TRUE(sim_watchdog_armed());
    EXPECT_EQ(3u, watchdog_is_enable());
    EXPECT_EQ(19199999u, sim_bus_read32(0xE8580000u));
    EXPECT_EQ(500u * 19200u, sim_bus_read32(0xE8581020u));   // kick timer load: 500 ms
    run_ms(10000);
    EXPECT_EQ(0u, sim_watchdog_reset_count()) << sim_reports();
}

TEST_F(Watchdog, FiresWhenThePingThreadIsStarved)
{
    ASSERT_TRUE(in_task([] { arm(2); }));
    // A busy task above the ping thread's priority 62 keeps the processor.
    spawn("hog", 40, [] {
        for (;;)
            os_cpu_udelay(1000);
    });
    uint64_t start = sim_now_ns();
    EXPECT_TRUE(run_until([] { return sim_watchdog_reset_count() > 0; }, 5000));
    uint64_t after = sim_watchdog_last_reset_ns() - start;
    EXPECT_GE(after, 1900000000ull);   // two periods of the 1 s load from the last reload
    EXPECT_LE(after, 2100000000ull);
    EXPECT_NE(std::string::npos, sim_reports().find("watchdog"));
}

TEST_F(Watchdog, DisarmingStopsTheKickTimerAndTheCounter)
{
    ASSERT_TRUE(in_task([] { arm(1); }));
    run_ms(600);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, watchdog_disable());
        timer_free_func();
    }));
    EXPECT_FALSE(sim_watchdog_armed());
    uint64_t acks = sim_gic_ack_count();
    run_ms(3000);
    EXPECT_EQ(0u, sim_watchdog_reset_count());
    EXPECT_LT(sim_gic_ack_count() - acks, 3100u);   // only the 1 ms tick is left
    uint32_t st = os_thread_get_status(g_wdt_ping_task_handle);
    EXPECT_EQ(OS_THREAD_STATUS_PEND, st & OS_THREAD_STATUS_PEND);   // the ping thread stays waiting
    // Arming again works after disarming.
    ASSERT_TRUE(in_task([] { arm(1); }));
    run_ms(3000);
    EXPECT_EQ(0u, sim_watchdog_reset_count());
}

TEST_F(Watchdog, KickPostsOnlyAPingThreadThatWaitsOnItsSemaphore)
{
    EXPECT_TRUE(wake_posts_only_status_8(g_wdt_ping_task_handle, watchdog_sem_post_func));
}

TEST_F(Watchdog, TimeOutZeroDoesNotStormTheKickInterrupt)
{
    int ret = 0;
    uint64_t acks = sim_gic_ack_count();
    ASSERT_TRUE(in_task([&] { ret = watchdog_timer_init(0); }));
    EXPECT_EQ(-22, ret);
    run_ms(10);
    EXPECT_LT(sim_gic_ack_count() - acks, 20u);
    // Timer 2 is still the free-running counter of the boot, without interrupt.
    EXPECT_EQ(0xC2u, sim_bus_read32(0xE8581028u));
    EXPECT_EQ(0xffffffffu, sim_bus_read32(0xE8581020u));
}

TEST_F(Watchdog, KickPeriodBeyondTheCounterIsCappedNotWrapped)
{
    // 1000 s gives a 250 s kick period: 4.8e9 counts do not fit the 32-bit
    // load, which must not wrap into a short period. Nor may the period in
    // milliseconds: 17179870 s x 250 wraps 32 bits to 204 ms.
    for (uint32_t timeout : {1000u, 17179870u}) {
        int ret = -1;
        ASSERT_TRUE(in_task([&] { ret = watchdog_timer_init(timeout); }));
        EXPECT_EQ(0, ret) << timeout;
        EXPECT_EQ(0xffffffffu, sim_bus_read32(0xE8581020u)) << timeout;
        ASSERT_TRUE(in_task([] { timer_free_func(); }));
    }
}

class WatchdogNotAgreed : public PlatformBoot {
    void configure(sim_board_config &cfg) override { cfg.watchdog_allowed = false; }
};

TEST_F(WatchdogNotAgreed, ArmingStillResetsBecauseNoThreadPings)
{
    EXPECT_EQ(nullptr, g_wdt_ping_task_handle);
    ASSERT_TRUE(in_task([] { arm(1); }));
    EXPECT_TRUE(run_until([] { return sim_watchdog_reset_count() > 0; }, 3000));
}
