// The application processor's choice of mode table for an identified
// sensor: the modules whose drivers take their rows from it get theirs, the
// others none (their drivers keep their own rows).
#pragma once
#include <string>
#include <vector>

#include "cmd_client.h"

namespace ap::modes {

std::vector<cmd::SensorMode> of_sensor(const std::string &name);

}  // namespace ap::modes
