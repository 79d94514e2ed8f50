// imx278 sensor model (7-bit address 0x1A) and its module EEPROM.
//
// Sensor: OTP page controller (0x0A02 page, 0x0A00 = 1 starts the read,
// 0x0A01 bit 0 ready, the page's 64 bytes at 0x0A04-0x0A43). Page 19 holds
// the chip id nibbles at 0x0A28/0x0A29 (0x27, 0x8x: id 0x0278) and the fuse
// id at 0x0A26-0x0A2D. Group hold at 0x0104 delays exposure (0x0202), gain
// (0x0204, 0x020E), frame length (0x0340) and the long-exposure shift
// (0x3002, the exposure in force is lines << shift).
//
// EEPROM: 256-byte memories with 8-bit offsets at 0x50 and 0x52-0x56; the
// module layout (module data, white balance, lens shading, AF codes, module
// bytes, checksum = sum of the summed blocks mod 255 at 0x56 offset 0x25).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/sensor_model.h"

constexpr uint16_t SIM_IMX278_ADDR = 0x1A;

class sim_imx278 : public sim_i2c_sensor {
public:
    explicit sim_imx278(uint32_t chip_id = 0x0278);
    std::array<uint8_t, 8> fuse{{0x11, 0x22, 0x27, 0x80, 0x55, 0x66, 0x77, 0x88}};
    // The OTP read never completes.
    bool otp_stuck = false;
    uint32_t exposure_in_force() const { return exposure_lines() << live(0x3002); }

protected:
    uint8_t on_read(uint16_t addr) override;
};

struct sim_imx278_module {
    std::array<uint8_t, 5> module{};           // year, month, day, module code, version
    std::array<uint16_t, 4> wb{};              // ISO, R, G, B
    uint8_t lsc_seed = 0;                      // lens shading byte i = seed + i (1,201 bytes)
    uint16_t af_inf = 0, af_mac = 0;
    uint8_t extra_seed = 0;                    // the 33 module bytes
    bool bad_check = false;
};

class sim_imx278_eeprom {
public:
    static constexpr uint16_t ADDRS[6] = {0x50, 0x52, 0x53, 0x54, 0x55, 0x56};
    sim_imx278_eeprom();
    void burn(const sim_imx278_module &m);
    // Sum of the summed blocks (what the checksum byte holds mod 255).
    uint32_t sum() const { return sum_; }
    bool attach(unsigned bus);
    void detach(unsigned bus);
    sim_i2c_memory &at(uint16_t addr);

private:
    std::vector<std::unique_ptr<sim_i2c_memory>> mems_;
    uint32_t sum_ = 0;
};
