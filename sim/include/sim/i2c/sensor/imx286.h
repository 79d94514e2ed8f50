// imx286 sensor model (0x1A; one per camera of the dual module): chip id
// 0x0286 at 0x0016, cut version 0x0018, the phase-detection byte of OTP page
// 19 (0x0A02 page, 0x0A00 = 1 starts the read, 0x0A01 bit 0 ready, byte at
// 0x0A2A), setting version 0x3A7F, temperature 0x013A, group hold at 0x0104,
// the long-exposure shift 0x3004, and the four sync registers (0x30A0,
// 0x30A1, 0x5A5D, 0x3029) whose upper bits hold what the chip reset left.
//
// The module EEPROM (0x50) is a separate target; the builder lays out its
// image from the module's calibration fields.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "sim/i2c/sensor/sensor_model.h"

constexpr uint16_t SIM_IMX286_ADDR = 0x1A;
constexpr uint16_t SIM_IMX286_EEPROM_ADDR = 0x50;

class sim_imx286 : public sim_i2c_sensor {
public:
    explicit sim_imx286(uint8_t cut = 1, uint8_t pdaf = 0);
    uint8_t cut;
    uint8_t pdaf;
    bool otp_ready = true;
    int8_t temperature = 33;
    uint32_t exposure_total() const { return exposure_lines() << (live(0x3004) & 7u); }
    // The analog gain code c (9 bits) stands for 512 / (512 - c).
    uint32_t gain_q8() const override { return 131072u / (512u - std::min(analog_gain_code() & 0x1FFu, 511u)); }
    // 0 none, 1 master, 2 slave: bit 0 of the four sync registers.
    int sync_mode() const;

protected:
    uint8_t on_read(uint16_t addr) override;
};

struct sim_imx286_af_point {
    int16_t code;
    uint16_t second;
    uint16_t temp_code;
};
struct sim_imx286_eeprom_fields {
    uint8_t maker = 0x41;                       // byte 4: 3 LITEON, 8 SHARP, other SUNNY
    std::array<sim_imx286_af_point, 16> af{};   // points 0-15
    uint8_t seed = 3;                           // every other byte: seed + i * 5
    // The ISO each camera was measured at (big-endian, bytes 37 and 45): the
    // golden module's.
    std::array<uint16_t, 2> iso{100, 100};
};
// The 14,664-byte image (the EEPROM holds 16 KiB).
std::vector<uint8_t> sim_imx286_eeprom_image(const sim_imx286_eeprom_fields &f);

// The dual module's lenses: the actuator code (0-1023) focusing a subject at
// 5 m and at 7 cm, per camera (0 primary on bus 0, 1 secondary on bus 1);
// between them the code follows a thin lens's shift, f^2 / (u - f).
struct sim_imx286dual_lens {
    int32_t code_5m;
    int32_t code_7cm;
};
extern const sim_imx286dual_lens SIM_IMX286DUAL_LENS[2];
// The code focusing a subject at `distance_mm`, rounded.
int32_t sim_imx286dual_code_at(const sim_imx286dual_lens &lens, double distance_mm);
// A code as the EEPROM's AF record holds it: signed, centred on 0, so the
// module's driver reads the code back.
int16_t sim_imx286dual_eeprom_code(int32_t code);
