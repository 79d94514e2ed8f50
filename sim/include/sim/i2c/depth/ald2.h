// ALD2 depth companion chip (0x77 on bus 1; the same model answers at 0x07
// once the firmware switches it to bypass). Checks each command frame's
// length and checksum, logs the commands and the 3A records, and answers the
// status request 0x114 with 8 header bytes, the status and a checksum.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/i2c/i2c_bus.h"

class sim_ald2 : public sim_i2c_target {
public:
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    struct frame {
        uint16_t cmd;
        std::vector<uint8_t> payload;
        uint64_t at_ns;   // when its transfer started
        uint64_t end_ns;  // and ended
        bool valid;   // length and checksum matched
    };
    std::vector<frame> frames;
    uint8_t status = 2;
    // Status answers before the status turns ready.
    int not_ready_answers = 0;
    bool bad_answer_checksum = false;

    static uint16_t checksum(const uint8_t *p, size_t n);

private:
    std::vector<uint8_t> got_;
    std::vector<uint8_t> answer_;
    size_t read_pos_ = 0;
    uint64_t started_ns_ = 0;
};
