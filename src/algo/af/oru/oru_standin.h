// Stand-ins for routines of the dual-camera core that are not built yet; each
// does what its interface promises and goes when the real routine lands.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"
