// imx214 sensor model (7-bit address 0x1A): chip id 0x0214 at 0x0016, the
// temperature at 0x013A, the OTP page read (page at 0x0A02, start 0x0A00,
// ready bit 0 of 0x0A01) with the fuse id in page 0x13 at 0x0A36-0x0A3D,
// group hold at 0x0104. The module's EEPROM is a separate memory target
// (0x50, 16-bit addresses).
#pragma once
#include <array>
#include <cstdint>

#include "sim/i2c/sensor/sensor_model.h"

constexpr uint16_t SIM_IMX214_ADDR = 0x1A;
constexpr uint16_t SIM_IMX214_EEPROM_ADDR = 0x50;

class sim_imx214 : public sim_i2c_sensor {
public:
    explicit sim_imx214(uint32_t chip_id = 0x0214);
    uint8_t temperature = 30;
    bool otp_ready = true;
    std::array<uint8_t, 8> fuse_id{{0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}};

protected:
    uint8_t on_read(uint16_t addr) override;
};
