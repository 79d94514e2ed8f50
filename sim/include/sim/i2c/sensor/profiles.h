// Board profiles: which camera modules are fitted, on which bus, at which
// address (and so behind which CSI-2 receiver). A profile is fitted after
// the board reset (a reset detaches every target); tests and `ispsim
// --sensors NAME` choose one.
//
//   "none"        nothing fitted
//   "imx179"      imx179 front module on bus 1 (0x10; receiver B)
//   "imx179-4l"   imx179 four-lane module on bus 1 (0x10) with its EEPROM (0x51)
//   "imx214dual"  imx214 pair on buses 0 and 1 (0x1A; receivers A and B), EEPROM on bus 0 (0x50)
//   "hi843"       hi843 module on bus 1 (0x60; receiver B), OTP with valid group-1 items
//   "imx219"      imx219 module on bus 1 (0x10; receiver B)
//   "imx219-c"    imx219 module of position C on bus 0 (0x10; receiver C)
//   "imx278"      imx278 module on bus 0 (0x1A; receiver A), EEPROM at 0x50, 0x52-0x56
//   "imx298-liteon", "imx298-lg"
//                 imx298 rear module on bus 0 (LITEON 0x1A with EEPROM 0x50, LG 0x10 with EEPROM 0x51;
//                 receiver A), LC898214 actuator 0x72 with its EEPROM 0x73
//   "imx286dual"  imx286 pair on buses 0 and 1 (0x1A; cut 1 with phase-detection data), the module
//                 EEPROM (0x50) seen from both buses
//   "ov8856"      ov8856 front module on bus 1 (0x10), OTP group 1 burned
//   "ov8858"      ov8858 module on bus 0 (0x10), OTP items in group 1
//   "ov8865"      ov8865 four-lane module on bus 0 (0x10) with its EEPROM (0x50, OFILM)
//   "ov8865-2l"   ov8865 two-lane module on bus 0 (0x10), OTP bank 1 burned
//   "ov7251"      ov7251 mono module on bus 1 (0x60)
#pragma once
#include <string>
#include <vector>

#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/sensor_model.h"

struct sim_sensor_fitted {
    unsigned bus;
    uint16_t addr;
    sim_i2c_target *target;
    sim_i2c_sensor *sensor;   // NULL for a memory
};

// Fits a profile; false for an unknown name (nothing fitted then).
bool sim_sensor_profile_fit(const std::string &name);
const std::vector<std::string> &sim_sensor_profile_names();
// What the last fitted profile put on the buses (owned by the profile).
const std::vector<sim_sensor_fitted> &sim_sensor_profile_fitted();
