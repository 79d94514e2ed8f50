// A booted kernel on the simulated board, and helpers that run test code as
// firmware tasks. The test body runs on the host side while the firmware is
// stopped: it may create tasks, post semaphores and read kernel state there
// (switches wait until the firmware runs again), but must not block; code
// that blocks runs inside a task spawned with spawn().
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtos/krx_task.h"
#include "sim/board.h"
#include "sim/run.h"

class BootedKernel : public ::testing::Test {
protected:
    void SetUp() override;

    // Creates and starts a task that runs fn once (its entry returns after).
    // Returns the task id; fails the test when creation fails.
    uint32_t spawn(const char *name, uint16_t priority, std::function<void()> fn, uint32_t stack = 0);
    // Creates a task without starting it; returns the kernel's result.
    uint32_t create_only(const char *name, uint16_t priority, std::function<void()> fn, uint32_t *id,
                         uint32_t stack = 0);

    // Runs the firmware for `ms` milliseconds of virtual time.
    sim_stop_reason run_ms(uint64_t ms);
    // Runs until cond holds, at most `ms` more milliseconds; true when it held.
    bool run_until(const std::function<bool()> &cond, uint64_t ms);

public:
    // Things that happened, in order (tasks, handlers and software interrupts append).
    static std::vector<std::string> log;
    static void note(const std::string &what) { log.push_back(what); }
};

// True while the idle task runs.
bool kernel_idle_running();
// Virtual milliseconds elapsed since boot.
uint64_t kernel_now_ms();
