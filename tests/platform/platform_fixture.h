// A booted firmware on the simulated board for platform-layer tests, with
// the board set-up of the application processor's loader chosen per test,
// and helpers that run test code as firmware tasks.
//
// The test body runs on the host side while the firmware is stopped; code
// that blocks (semaphores, delays, thread exits) runs inside a task started
// with in_task().
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/run.h"

class PlatformBoot : public ::testing::Test {
protected:
    void SetUp() override;
    // The board set-up for this test (default: the board's default).
    virtual void configure(sim_board_config &cfg) { (void)cfg; }

    // Runs fn in a firmware task of the given priority and runs the firmware
    // until fn has returned (at most `ms` of virtual time). True when it returned.
    bool in_task(std::function<void()> fn, uint16_t priority = 20, uint64_t ms = 5000);
    // Starts fn in a task without waiting for it. Returns the task id.
    uint32_t spawn(const char *name, uint16_t priority, std::function<void()> fn);

    sim_stop_reason run_ms(uint64_t ms);
    bool run_until(const std::function<bool()> &cond, uint64_t ms);

    // Runs the firmware until the print thread has drained the trace ring.
    bool flush_log(uint64_t ms = 1000);

    // Shared parameter block and black-box area as the application processor sees them.
    static uint32_t shared_word(uint32_t offset);
    static void set_shared_word(uint32_t offset, uint32_t value);
    static uint8_t *rdr_area();
    // The console output since the last clear.
    static std::string uart();
};

// Counts of `needle` in `hay`.
size_t count_of(const std::string &hay, const std::string &needle);
