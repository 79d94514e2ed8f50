// A booted firmware on the simulated board for the kernel-service tests, and
// helpers that run test code as firmware tasks. The test body runs on the
// host side while the firmware is stopped: it may create tasks and read or
// set up kernel state there, but must not block; code that blocks runs
// inside a task spawned with spawn().
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtos/krx_task.h"
#include "sim/board.h"
#include "sim/run.h"

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { boot(sim_board_default_config()); }
    // Boots a fresh firmware on a board built from cfg and runs it until the
    // idle task runs.
    void boot(const sim_board_config &cfg);

    // Creates and starts a task that runs fn once (its entry returns after).
    uint32_t spawn(const char *name, uint16_t priority, std::function<void()> fn, uint16_t queues = 0,
                   uint32_t stack = 0);

    sim_stop_reason run_ms(uint64_t ms);
    bool run_until(const std::function<bool()> &cond, uint64_t ms);

public:
    // Things that happened, in order.
    static std::vector<std::string> log;
    static void note(const std::string &what) { log.push_back(what); }
};

// True while the idle task runs.
bool services_idle_running();
// The tick count (dispatched ticks since the tick started).
uint64_t services_ticks();
