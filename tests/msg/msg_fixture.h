// A firmware booted by the application-processor model, with helpers that
// run test code as firmware threads and an echo service on a looper.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ap/ap_model.h"
#include "sim/board.h"
#include "sim/run.h"

class BootedMsg : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the firmware for `ms` milliseconds of virtual time.
    void run_ms(uint64_t ms);
    // Runs until cond holds, at most `ms` more milliseconds; true when it held.
    bool run_until(const std::function<bool()> &cond, uint64_t ms);
    // The firmware's console output so far.
    static std::string uart();
    // Everything the firmware printed since SetUp (captured at the console
    // character hook, ahead of the print task).
    static const std::string &fw_log();
    static void clear_fw_log();
    // Number of times `text` occurs in fw_log().
    static size_t log_count(const std::string &text);
};

// Starts a thread (priority `prio`) that runs fn once.
void fw_spawn(const char *name, uint16_t prio, std::function<void()> fn);

// An echo service on its own looper: every received command is answered with
// its id + 0x1000, the same message id and its body, from the looper thread;
// the receive buffer is given back after the answer.
void echo_service_start();
// Commands the echo service has answered.
uint32_t echo_service_count();
