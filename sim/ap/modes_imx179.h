// The application processor's mode tables of the imx179 modules: the
// two-lane module and the four-lane one. Each row is the 72-byte record with
// its register list; the firmware selects among the rows and writes the
// chosen row's list before streaming.
#pragma once
#include <vector>

#include "cmd_client.h"

namespace ap::modes {

// Full 3264x2448 readout at 30 fps, then a cropped 1920x1080 readout at 60.
std::vector<cmd::SensorMode> imx179();
// The same readouts on the four-lane module (its lane count set in the lists).
std::vector<cmd::SensorMode> imx179_4l();

}  // namespace ap::modes
