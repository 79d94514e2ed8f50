// Booted firmware with chip models attached to the I2C buses, and what the
// device tests share: code run as a firmware task, the console, and bus
// transcripts folded into one line per transfer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_fixture.h"
#include "sim/i2c/i2c_bus.h"

class DevicesBoot : public PlatformBoot {
protected:
    // Runs fn as a firmware task (it may sleep and transfer) and drains the log.
    void task(const std::function<void()> &fn, uint64_t ms = 20000);
    // The console since the last clear, line ends made plain.
    static std::string console();
    // The function named in the "<func,line>" head of the log line that
    // holds the first `text` of the console; "" when none holds it.
    static std::string logged_in(const std::string &text);
    void attach(unsigned bus, uint16_t addr, sim_i2c_target *t);
};

// One line per transfer: "0c W 00 ff" for a write, "0c W 86 | R 3f" for a
// write then a read after a repeated start, "0c R 40 00" for a read; a
// NACKed address or byte ends in "!".
std::vector<std::string> transfers(const std::vector<std::string> &transcript);
// The transfers of one bus since its transcript was last cleared.
std::vector<std::string> bus_transfers(unsigned bus);
