// OV8856 model (7-bit address 0x10): chip id 0x00885A, OTP of two groups at
// 0x7010 and 0x710C (module data 5, white balance 6, lens shading 240,
// checksum 1 = (sum mod 255) + 1; a group is burned when its checksum byte is
// not zero) and the 16-byte fuse id at 0x7000, readable without a load.
#pragma once
#include <array>
#include <cstdint>

#include "sim/i2c/sensor/ov_sensor.h"

constexpr uint16_t SIM_OV8856_ADDR = 0x10;

struct sim_ov8856_group {
    bool burned = false;
    std::array<uint8_t, 5> module{};   // year, month, day, module code, version (supplier in bits 7..4)
    std::array<uint8_t, 6> awb{};      // R/G, B/G, Gb/Gr ratios, big-endian
    uint8_t lsc_seed = 0;              // lens-shading byte i = seed + i
    bool bad_checksum = false;
};

class sim_ov8856 : public sim_ov_sensor {
public:
    sim_ov8856();
    void burn_groups(const sim_ov8856_group &g1, const sim_ov8856_group &g2);
    static constexpr uint16_t GROUP_BASE[2] = {0x7010, 0x710C};
};
