// OV7251 model (7-bit address 0x60): chip id 0x7750 in two bytes; the strobe
// registers at 0x3B8A/0x3B8B (shift) and 0x3B8E/0x3B8F (strobe start).
#pragma once
#include <cstdint>

#include "sim/i2c/sensor/ov_sensor.h"

constexpr uint16_t SIM_OV7251_ADDR = 0x60;

class sim_ov7251 : public sim_ov_sensor {
public:
    sim_ov7251() : sim_ov_sensor(0x7750, 2) {}
};
