// The application processor's mode table of the IMX286 dual module: the
// sensors' full 4:3 readout, which both cameras of the module stream in.
#pragma once
#include <vector>

#include "cmd_client.h"

namespace ap::modes {

std::vector<cmd::SensorMode> imx286dual();

}  // namespace ap::modes
