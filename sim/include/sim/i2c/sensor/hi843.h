// hi843 sensor model (address 0x60): 16-bit registers written as two bytes,
// high first; chip id 0x4308 at 0x0F16, streaming at 0x0A00, group hold at
// 0x0046 (exposure 0x0004, frame length 0x0006, analog gain 0x003A and the
// digital gains 0x0508-0x050F wait for its release).
//
// OTP read mode (0x003E = 0x10 and 0x0A00 = 0x01): writing 0x0702 = 0x01
// latches the OTP address from 0x070A/0x070B; reads of 0x0708 return OTP
// bytes, auto-incrementing while 0x0F12 is 1 (a block read then streams).
//
// The OTP is built from a module description: three groups of each item,
// select bytes naming the valid group (0x01, 0x13, 0x37), checksums
// (sum mod 255) + 1 that the model computes, all three in the triple of the
// module-information group.
#pragma once
#include <array>
#include <cstdint>

#include "sim/i2c/sensor/sensor_model.h"

constexpr uint16_t SIM_HI843_ADDR = 0x60;

struct sim_hi843_module {
    uint8_t select_id = 0x01, select_awb = 0x01, select_lsc = 0x01;
    std::array<uint8_t, 5> module_id{{17, 3, 9, 0x21, 0x11}};
    uint16_t rg = 598, bg = 626, g = 1000;
    uint8_t lsc_seed = 0;                 // lens-shading byte i = seed + i
    std::array<uint8_t, 10> fuse_id{{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}};
    bool bad_id_sum = false, bad_awb_sum = false, bad_lsc_sum = false;
};

class sim_hi843 : public sim_i2c_sensor {
public:
    explicit sim_hi843(uint32_t chip_id = 0x4308);
    // Writes the module's OTP (unused groups stay 0).
    void burn(const sim_hi843_module &m);
    bool otp_mode() const { return reg(0x003E) == 0x10 && reg(0x0A00) == 0x01; }
    // A 16-bit register as last written.
    uint16_t reg16v(uint16_t addr) const { return uint16_t(reg16(addr)); }
    std::array<uint8_t, 0x1000> otp{};

protected:
    uint8_t on_read(uint16_t addr) override;
    void on_write(uint16_t addr, uint8_t v) override;

private:
    uint32_t otp_ptr_ = 0;
};
