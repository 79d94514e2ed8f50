// OV8858 model (7-bit address 0x10): chip id 0x008858 and the OTP items, each
// a flag byte (two bits per group, group 1 in bits 7..6: 01 valid, 00 empty,
// 10/11 invalid) and three groups: module data at 0x7010, white balance at
// 0x7020, lens shading at 0x7033, actuator codes at 0x717E.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/i2c/sensor/ov_sensor.h"

constexpr uint16_t SIM_OV8858_ADDR = 0x10;

struct sim_ov8858_item {
    uint16_t flag;
    uint16_t group[3];
    uint16_t len;
};
constexpr sim_ov8858_item SIM_OV8858_MODULE = {0x7010, {0x7011, 0x7016, 0x701B}, 5};
constexpr sim_ov8858_item SIM_OV8858_AWB = {0x7020, {0x7021, 0x7027, 0x702D}, 6};
constexpr sim_ov8858_item SIM_OV8858_LSC = {0x7033, {0x7034, 0x70A2, 0x7110}, 110};
constexpr sim_ov8858_item SIM_OV8858_VCM = {0x717E, {0x717F, 0x7183, 0x7187}, 4};

class sim_ov8858 : public sim_ov_sensor {
public:
    sim_ov8858() : sim_ov_sensor(0x008858, 3) {}
    // Burns `bytes` into group `g` (0-2) of the item and sets its flag byte.
    void burn_item(const sim_ov8858_item &item, uint8_t flag, unsigned g, const std::vector<uint8_t> &bytes);
    // A module with all four items valid in group `g`.
    void burn_good(unsigned g, uint16_t inf_code = 300, uint16_t mac_code = 801);
};
