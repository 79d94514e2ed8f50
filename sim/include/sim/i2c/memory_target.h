// A generic I2C memory: the register map of an EEPROM or of a sensor's OTP
// and register space. A write sends the register address (8 or 16 bits, high
// byte first), then data bytes stored from there on; a read returns bytes
// from the current address on. The address auto-increments and wraps at the
// end of the map. Data bytes take effect at the stop condition, as an
// EEPROM's page write does: a repeated start after them (a random read sent
// with more address bytes than the memory takes) drops them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/i2c/i2c_bus.h"

class sim_i2c_memory : public sim_i2c_target {
public:
    // addr_bytes: 1 or 2.
    sim_i2c_memory(unsigned addr_bytes, size_t size, uint8_t fill = 0);

    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    uint8_t get8(uint32_t reg) const { return mem_[reg % mem_.size()]; }
    void set8(uint32_t reg, uint8_t v) { mem_[reg % mem_.size()] = v; }
    // 16-bit data, high byte at reg.
    uint16_t get16(uint32_t reg) const { return uint16_t(get8(reg) << 8 | get8(reg + 1)); }
    void set16(uint32_t reg, uint16_t v) { set8(reg, uint8_t(v >> 8)); set8(reg + 1, uint8_t(v)); }
    void load(uint32_t reg, const std::vector<uint8_t> &bytes);
    uint32_t pointer() const { return ptr_; }
    std::vector<uint8_t> &bytes() { return mem_; }

private:
    std::vector<uint8_t> mem_;
    unsigned addr_bytes_;
    unsigned addr_got_ = 0;   // address bytes received in this transfer
    uint32_t ptr_ = 0;
    std::vector<std::pair<uint32_t, uint8_t>> pending_;   // data of this transfer, until its stop
};
