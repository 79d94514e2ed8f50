// The bytes a fitted camera module keeps for its driver to read as OTP or
// EEPROM data: the sensors' own OTP arrays and the modules' EEPROMs (the
// lens actuator's included), in the order the board profile fitted them.
// The OTP fuzz target writes its input over them; its seeds are them as the
// board models burn them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_ap {

struct ModuleKit {
    const char *profile;   // board profile (sim/include/sim/i2c/sensor/profiles.h)
    uint32_t i2c, csi;     // bus and receiver of camera 0
    const char *sensor;    // name it is identified by ("": probed)
};
// Every profile with a camera 0.
const std::vector<ModuleKit> &module_kits();

struct Span {
    uint8_t *data;
    size_t size;
};
// The OTP and EEPROM images of the profile fitted last.
std::vector<Span> module_images();

}  // namespace fuzz_ap
