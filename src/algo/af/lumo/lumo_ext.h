// Routines of the single-camera core that live outside these files (trigger,
// curve, PD and factory-test code): the prototypes the core calls them by.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {
}  // namespace lumo
