// Messaging tests on a firmware booted by the application-processor model
// (tests/support), with helpers that run test code as firmware threads, an
// echo service on a looper, and the firmware's printed text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "support/ap_session.h"

class BootedMsg : public ApSession {
protected:
    // Boots, then captures what the firmware prints from here on.
    void SetUp() override;
    // Everything the firmware printed since SetUp (captured at the console
    // character hook, ahead of the print task).
    static const std::string &fw_log();
    static void clear_fw_log();
    // Number of times `text` occurs in fw_log().
    static size_t log_count(const std::string &text);
    // Number of times `text` occurs in a line whose head names the function
    // `op` ("<op,line> ").
    static size_t log_count_under(const std::string &op, const std::string &text);
};

// Starts a thread (priority `prio`) that runs fn once.
void fw_spawn(const char *name, uint16_t prio, std::function<void()> fn);

// An echo service on its own looper: every received command is answered with
// its id + 0x1000, the same message id and its body, from the looper thread;
// the receive buffer is given back after the answer.
void echo_service_start();
// Commands the echo service has answered.
uint32_t echo_service_count();
