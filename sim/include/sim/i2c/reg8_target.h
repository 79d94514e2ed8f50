// A chip with 8-bit register addresses and 8-bit registers: a write sends the
// register address, then data bytes stored from there on (auto-increment); a
// read, after a write of the address, returns bytes from that address on.
// Chip models derive from it and give registers behaviour.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/i2c/i2c_bus.h"

class sim_i2c_reg8_target : public sim_i2c_target {
public:
    sim_i2c_reg8_target();

    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    uint8_t reg(uint8_t r) const { return regs_[r]; }
    void set_reg(uint8_t r, uint8_t v) { regs_[r] = v; }
    // 16-bit value, high byte at r.
    uint16_t reg16(uint8_t r) const { return uint16_t(regs_[r] << 8 | regs_[uint8_t(r + 1)]); }
    void set_reg16(uint8_t r, uint16_t v) { regs_[r] = uint8_t(v >> 8); regs_[uint8_t(r + 1)] = uint8_t(v); }

protected:
    // A data byte written to register r (default: stored).
    virtual void on_write(uint8_t r, uint8_t v) { regs_[r] = v; }
    // The value register r reads as (default: what it holds).
    virtual uint8_t on_read(uint8_t r) { return regs_[r]; }
    // The transfer that wrote at least one data byte ended.
    virtual void on_write_done(uint8_t first_reg, const std::vector<uint8_t> &data) { (void)first_reg; (void)data; }

private:
    uint8_t regs_[256] = {};
    bool addr_set_ = false;
    uint8_t first_ = 0;
    uint8_t ptr_ = 0;
    std::vector<uint8_t> data_;
};
