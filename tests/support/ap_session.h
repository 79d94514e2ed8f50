// A firmware started by the application-processor model: loaded, run until it
// announces its rpmsg channel, then driven through the model's side of the
// transport. The model is written from the wire layouts (sim/ap/ap_model.h);
// these helpers only turn its results into test failures that say what the
// model saw.
#pragma once
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ap/ap_model.h"
#include "support/firmware.h"

class ApSession : public BootedFirmware {
protected:
    // Opens the session on the board configuration configure() leaves.
    void SetUp() override;
    // Also fails when the model saw a fault on the wire or the firmware halted.
    void TearDown() override;
    // Loads the firmware on a board built from cfg and runs it until the
    // channel is announced (at most `limit_ms` of virtual time).
    void open(const sim_board_config &cfg, uint64_t limit_ms = 2000);

    // Sends a message to the firmware's channel.
    static ::testing::AssertionResult send(const ap::IspMsg &m);
    // Runs the firmware until the response to (api_name, message_id) arrives
    // (api name + 0x1000, same message id) and takes it out of the inbox.
    static ::testing::AssertionResult receive(uint32_t api_name, uint32_t message_id, ap::Received *response,
                                              uint64_t timeout_ms = 1000);
    // send() then receive().
    static ::testing::AssertionResult call(const ap::IspMsg &cmd, ap::Received *response,
                                           uint64_t timeout_ms = 1000);

    // What the model saw, for failure messages: channel, inbox, faults, halt.
    static std::string session_state();
};
