// What every image-sensor model on the I2C buses shares: a register file
// behind 16-bit register addresses (8-bit registers; a 16-bit quantity is
// two neighbouring registers, high byte first), a register-level log, the
// streaming register, a group hold that delays the registers of exposure,
// gain and frame length to its release, and the streaming-source view a
// frame-timing model reads (frame period, output size, exposure and gain).
//
// Log lines, one per transfer:
//     "W 0x0202 0a 00 01 20"   bytes written from register 0x0202 on
//     "R 0x0002 01"            bytes read from register 0x0002 on
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/i2c/i2c_bus.h"
#include "sim/scene/focus.h"

class sim_i2c_sensor : public sim_i2c_target {
public:
    sim_i2c_sensor();

    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    // Registers as last written (what a read returns unless a chip answers
    // otherwise) and as in effect (after the group hold).
    uint8_t reg(uint16_t addr) const;
    void set_reg(uint16_t addr, uint8_t v);
    uint32_t reg16(uint16_t addr) const { return uint32_t(reg(addr)) << 8 | reg(uint16_t(addr + 1)); }
    uint8_t live(uint16_t addr) const;
    uint32_t live16(uint16_t addr) const { return uint32_t(live(addr)) << 8 | live(uint16_t(addr + 1)); }

    std::vector<std::string> log;
    // Register addresses written, one entry per byte, in order.
    std::vector<uint16_t> written;
    // Data bytes for these registers are not acknowledged (a test's fault).
    std::set<uint16_t> nack_regs;
    // A read that would start at one of these registers is not acknowledged
    // (its repeated start is refused; a test's fault).
    std::set<uint16_t> nack_read_regs;

    // Streaming source.
    bool streaming() const { return live(stream_reg_) != 0; }
    uint32_t frame_length() const { return live16(frame_length_reg_); }
    uint32_t line_length() const { return live16(line_length_reg_); }
    uint32_t exposure_lines() const { return live16(expo_reg_); }
    uint32_t analog_gain_code() const { return live16(again_reg_); }
    // The analog gain in force as a multiple of 256 (1x = 256); by default the
    // code itself, chips with another encoding convert it.
    virtual uint32_t gain_q8() const { return analog_gain_code(); }
    // Pixel clock of the mode the driver programmed (the board profile sets it).
    uint64_t pixel_clock_hz = 0;
    uint32_t out_width = 0, out_height = 0;
    // The module's lens and how it focuses (the board profile sets it; a
    // module without a lens leaves `focus.lens_code` empty).
    sim_focus_optics focus;
    // frame length x line length / pixel clock; 0 without a clock.
    uint64_t frame_period_ns() const;

protected:
    // A chip answers reads of its special registers here.
    virtual uint8_t on_read(uint16_t addr) { return reg(addr); }
    // After a byte landed in the register file.
    virtual void on_write(uint16_t, uint8_t) {}

    uint16_t stream_reg_ = 0x0100;
    uint16_t hold_reg_ = 0x0104;
    uint16_t expo_reg_ = 0x0202;
    uint16_t again_reg_ = 0x0204;
    uint16_t frame_length_reg_ = 0x0340;
    uint16_t line_length_reg_ = 0x0342;
    // Registers that wait for the group hold's release.
    std::set<uint16_t> held_regs_;

private:
    void flush_line();

    std::vector<uint8_t> regs_;
    std::vector<uint8_t> live_;
    std::map<uint16_t, uint8_t> pending_;
    bool reading_ = false;
    unsigned addr_got_ = 0;
    uint16_t ptr_ = 0;
    uint16_t line_addr_ = 0;
    std::vector<uint8_t> line_bytes_;
    bool line_read_ = false;
};
