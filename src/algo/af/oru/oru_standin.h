// Stand-ins for routines of the dual-camera core that are not built yet; each
// does what its interface promises and goes when the real routine lands.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

// Sets the trip's step for the following move: the flow's VCM step, or for
// flow 1 outside video mode 4 the fine step near the OTP infinity code.
void AFUpdateTripStride(int flow, ST_AF_DATA_HANDLE *h, int32_t code);
