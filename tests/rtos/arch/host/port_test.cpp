// The host CPU port and the run control: contexts, delivery points, pauses.
#include <cstring>

#include "rtos/arch/host/port_host.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "support/firmware.h"

using Port = BootedFirmware;

TEST_F(Port, HandlerDeletesTheTaskItInterruptedAndReusesItsSlot)
{
    static uint32_t victim, fresh = OS_TSK_INVALID_ID, createRet = 1;
    victim = spawn("victim", 10, [] {
        note("victim spins");
        KRX_DelayMs(50);
        note("victim survived");
    });
    ASSERT_EQ(0u, KRX_HwiSetAttr(100, 0, OS_HWI_MODE_EXCLUSIVE));
    ASSERT_EQ(0u, KRX_HwiCreate(100, [](uint32_t) {
        sim_irq_lower(100);
        EXPECT_EQ(0u, KRX_TaskDelete(victim));
        TaskInitParam p;
        memset(&p, 0, sizeof(p));
        p.pfnTaskEntry = [](uint32_t, uint32_t, uint32_t, uint32_t) { note("fresh runs"); };
        p.usTaskPrio = 12;
        p.pcName = "fresh";
        createRet = KRX_TaskCreate(&fresh, &p);
        note("handler");
    }, 0));
    KRX_HwiEnable(100);
    // Raise the line while the victim spins: it takes the interrupt.
    sim_event_after(2000000, [](void *) { sim_irq_raise(100); }, nullptr);
    run_ms(10);
    EXPECT_EQ(0u, createRet);
    EXPECT_EQ(victim, fresh) << "the interrupted task's block is recycled at once";
    EXPECT_EQ((std::vector<std::string>{"victim spins", "handler", "fresh runs"}), log);
    // The kernel keeps working afterwards.
    spawn("after", 10, [] { note("after"); });
    run_ms(2);
    EXPECT_EQ("after", log.back());
}

TEST_F(Port, TaskPausedInABusyWaitIsDeletedFromTheHost)
{
    static uint32_t spinner;
    spinner = spawn("spinner", 10, [] {
        KRX_DelayMs(20);
        note("spinner finished");
    });
    spawn("next", 11, [] { note("next"); });
    EXPECT_EQ(SIM_STOP_TIME_LIMIT, run_ms(5));   // stops inside the spin
    EXPECT_EQ(spinner, g_pRunningTask->uwTaskID);
    EXPECT_TRUE(port_in_host());
    ASSERT_EQ(0u, KRX_TaskDelete(spinner));
    run_ms(5);
    EXPECT_EQ((std::vector<std::string>{"next"}), log);
}

TEST_F(Port, ConditionIsCheckedWhileATaskSpins)
{
    spawn("spinner", 10, [] {
        KRX_DelayMs(20);
        note("done");
    });
    uint64_t start = sim_now_ns();
    EXPECT_EQ(SIM_STOP_CONDITION, sim_run_until([start] { return sim_now_ns() >= start + 3000000; },
                                                start + 100000000));
    EXPECT_LT(sim_now_ns(), start + 3001000);
    EXPECT_TRUE(log.empty());
    run_ms(30);
    EXPECT_EQ((std::vector<std::string>{"done"}), log);
}

TEST_F(Port, HostSideCallsDeferSwitchesUntilTheFirmwareRuns)
{
    // A creation from the host only marks the switch; the task runs at resume.
    spawn("t", 5, [] { note("ran at " + std::to_string(fw_now_ms())); });
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(g_vuwUniFlag & OS_FLG_TSK_REQ);
    run_ms(1);
    ASSERT_EQ(1u, log.size());
    EXPECT_FALSE(g_vuwUniFlag & OS_FLG_TSK_REQ);
}

TEST_F(Port, IdleJumpsToTheNextEvent)
{
    // An idle firmware moves one tick per wait: a second of virtual time is
    // a thousand ticks.
    uint64_t t = KRX_TickCountGet();
    run_ms(1000);
    EXPECT_NEAR(1000.0, (double)(KRX_TickCountGet() - t), 1.0);
    EXPECT_FALSE(port_halted());
}

TEST_F(Port, IdlePassesStopAtTheRunLimit)
{
    // Each idle pass takes 100 us of virtual time; a limit that falls inside a
    // pass stops the run there, and the pass goes on at the next run.
    ASSERT_TRUE(fw_idle_running());
    const uint64_t runs[] = {1234567, 37, 100000, 99999, 250};
    uint64_t expect = sim_now_ns();
    for (uint64_t ns : runs) {
        expect += ns;
        EXPECT_EQ(SIM_STOP_TIME_LIMIT, sim_run_for(ns));
        EXPECT_EQ(expect, sim_now_ns()) << "run of " << ns << " ns";
    }
}
