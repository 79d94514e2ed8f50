// OV8865 model (7-bit address 0x10): chip id 0x008865. The two-lane modules
// keep their calibration in the sensor's OTP, two banks of 352 bytes at
// 0x7010 and 0x7170 (13 module and white-balance bytes, 338 lens-shading
// bytes, a checksum byte = (sum mod 255) + 1 that marks the bank written).
// The four-lane modules carry an EEPROM beside the sensor (a memory target).
#pragma once
#include <array>
#include <cstdint>

#include "sim/i2c/sensor/ov_sensor.h"

constexpr uint16_t SIM_OV8865_ADDR = 0x10;

struct sim_ov8865_bank {
    std::array<uint8_t, 13> head{};    // year, month, date, module code, version, iso, R, G, B (16-bit each)
    uint8_t lsc_seed = 0;              // lens-shading byte i = seed + i
    bool bad_checksum = false;
};

class sim_ov8865 : public sim_ov_sensor {
public:
    sim_ov8865() : sim_ov_sensor(0x008865, 3) {}
    // Bank n (0 or 1) written with `b`.
    void burn_bank(unsigned n, const sim_ov8865_bank &b);
    static constexpr uint16_t BANK_BASE[2] = {0x7010, 0x7170};
};
