// Laser refocus trigger of the dual-camera core: the laser's confidence that
// it sees the object in the focus window (spot geometry against the window,
// strength of the return), and a trigger when that confidence or the lens
// code of the laser distance moves lastingly away from what the laser saw
// just after the last focus.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

void OruAFCheckLaserTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);

// Sample points of the window (its width and height, centred at (dx, dy)
// from the spot centre) inside the spot ellipse of radii rX, rY: 9 or 10 per
// direction, so 81 to 100 for a window inside the spot.
int AFTriggerCalcOverlapRatio(int dx, int dy, int rX, int rY, const af_rect_t *rect);

// Confidence 0..100 from the return signal and the overlap ratio.
int32_t AFTriggerCalcLaserConfidence(int32_t response, int32_t overlapRatio);
