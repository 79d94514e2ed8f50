// A serial EEPROM: an image behind 8- or 16-bit offsets (the generic memory
// target), with optional write protection. While protected, written data
// bytes are acknowledged and dropped, as a chip with its WP pin high does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/i2c/memory_target.h"

class sim_i2c_eeprom : public sim_i2c_memory {
public:
    sim_i2c_eeprom(unsigned addr_bytes, size_t size, uint8_t fill = 0xFF);

    bool start(bool read) override;
    bool write(uint8_t byte) override;

    // Writes are taken only while this answers true (none set: always).
    std::function<bool()> write_enabled;
    // Data bytes stored and data bytes dropped since construction.
    size_t bytes_stored = 0;
    size_t bytes_dropped = 0;

private:
    unsigned addr_bytes_;
    unsigned got_ = 0;
};
