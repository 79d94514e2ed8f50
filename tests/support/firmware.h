// The firmware booted on a fresh simulated board, and helpers that run test
// code as firmware tasks. Every test case runs in its own process
// (gtest_discover_tests), so each one boots a fresh firmware. Sessions through
// the application-processor model build on this (support/ap_session.h).
//
// The test body runs on the host side while the firmware is stopped: it may
// create tasks, post semaphores and read or set up firmware state there
// (task switches wait until the firmware runs again), but must not block;
// code that blocks runs inside a task started with spawn() or in_task().
//
// A booted test fails on any access to an address no board model decodes,
// unless it announces the accesses it makes on purpose with
// expect_unmodelled_access().
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/run.h"

// True while the firmware's idle task runs.
bool fw_idle_running();
// Virtual milliseconds since the board's reset.
uint64_t fw_now_ms();

// Two ways to start the firmware; the core starts at the next sim_run_*().
// A bare board: reset with cfg, which leaves the shared parameter block as the
// loader would, but lays out nothing from the image's resource table (no rings,
// no carve-outs beyond the board's own memory). Kernel and platform tests.
::testing::AssertionResult fw_reset_board(const sim_board_config &cfg = sim_board_default_config());
// The application processor's loader: board reset, then what the loader does
// before it releases the core (memory from the resource table, shared
// parameter block, rings, mailbox). Sessions (ApSession).
::testing::AssertionResult fw_load(const sim_board_config &cfg = sim_board_default_config());

// Succeeds when exactly `expected` accesses since the reset went to addresses
// no model decodes; otherwise lists them (address, direction, value, time).
::testing::AssertionResult fw_unmodelled_accesses(size_t expected = 0);

// From now on the data-cache clean of a range that starts at physical
// address `phys` fails (with the kernel's invalid-range code); every other
// range is cleaned as before. 0 gives the cleans back their own result.
void fw_fail_dcache_clean_at(uint32_t phys);

// Number of non-overlapping occurrences of `needle` in `hay`.
size_t count_of(const std::string &hay, const std::string &needle);

// The function named in the head of the log line that holds the first
// `text` in `log` ("" when no line holds it, "?" when that line has no head).
std::string log_head_of(const std::string &log, const std::string &text);

// A task switch forced at a switch point of the code under test. arm(fn)
// chooses what the other task does; the code's switch-point hook calls
// at_switch_point() (on the firmware's side), which raises a spare interrupt
// line and passes an instruction boundary where the interrupt may be taken.
// The interrupt's handler wakes a task of priority 1 that runs fn and waits
// again. Taken at once while the step under test has interrupts open, the
// switch comes in the middle of the step; while the step holds them masked,
// the interrupt waits for the unmask, as on the core.
class Preemption {
public:
    // Sets up the line (one no board model drives) and the task; call on the
    // host side after boot.
    explicit Preemption(uint32_t irq = 100);
    // The next at_switch_point() runs fn in the other task (once).
    void arm(std::function<void()> fn);
    // Arms again after every run, `times` runs in all.
    void arm_each(std::function<void()> fn, int times);
    void at_switch_point();
    // Runs of fn so far.
    int runs() const { return runs_; }

private:
    static void handler(uint32_t self);
    static void task(Preemption *self);
    uint32_t irq_;
    uint32_t sem_ = 0;
    std::function<void()> fn_;
    int left_ = 0;
    int runs_ = 0;
};

class BootedFirmware : public ::testing::Test {
protected:
    // Boots with the board configuration configure() leaves.
    void SetUp() override;
    // Fails the test on unmodelled accesses it did not announce.
    void TearDown() override;
    // The board set-up for this test (default: the board's default).
    virtual void configure(sim_board_config &cfg) { (void)cfg; }
    // Starts the firmware on a bare board built from cfg and runs it until the idle task runs.
    void boot(const sim_board_config &cfg);
    // The test makes `n` accesses outside the modelled devices on purpose.
    void expect_unmodelled_access(size_t n = 1) { unmodelled_expected_ = n; }

    // Creates and starts a task that runs fn once (its entry returns after).
    // Returns the task id; fails the test when creation fails.
    uint32_t spawn(const char *name, uint16_t priority, std::function<void()> fn, uint16_t queues = 0,
                   uint32_t stack = 0);
    // Creates a task without starting it; returns the kernel's result.
    uint32_t create_only(const char *name, uint16_t priority, std::function<void()> fn, uint32_t *id,
                         uint32_t stack = 0);
    // Runs fn in a firmware task of the given priority and runs the firmware
    // until fn has returned (at most `ms` of virtual time). True when it returned.
    bool in_task(std::function<void()> fn, uint16_t priority = 20, uint64_t ms = 5000);

    // Runs the firmware for `ms` milliseconds of virtual time.
    sim_stop_reason run_ms(uint64_t ms);
    // Runs until cond holds, at most `ms` more milliseconds; true when it held.
    bool run_until(const std::function<bool()> &cond, uint64_t ms);

    // The console output since the last clear.
    static std::string uart();
    // The shared parameter block as the application processor sees it.
    static uint32_t shared_word(uint32_t offset);
    static void set_shared_word(uint32_t offset, uint32_t value);

public:
    // Things that happened, in order (tasks, handlers and software interrupts append).
    static std::vector<std::string> log;
    static void note(const std::string &what) { log.push_back(what); }

private:
    size_t unmodelled_expected_ = 0;
};
