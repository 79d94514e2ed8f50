// Motion detection of the dual-camera core: the g-sensor and gyro samples of
// each frame become the motion flags of the handle (moving, fast, big angle,
// changed angle, continuous) and the motion trigger that asks for a new focus
// run once the phone has calmed down; the thresholds shrink with the zoom.
// Also the first-trigger rule after the camera opened (open-camera trigger
// when the phone stays still, motion trigger when it moves first).
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

// Samples of one frame, newest last; runs the detector from the newest
// sample back and stops at the first one that raises the motion trigger.
int OruAFCheckMotionTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
// Resamples the gyro block onto the g-sensor sample count; the aligned
// samples keep the sum of the received ones. Counts outside 0..7 are clamped.
void AFAlignData(af_motion_samples_t *gsen, af_gyro_samples_t *gyro);
void AFCalcZoomCoef(ST_AF_DATA_HANDLE *h);
void AFCalcMotionTh(ST_AF_DATA_HANDLE *h);
// One sample through the detector.
void AFDetectMotionCore(ST_AF_DATA_HANDLE *h, int32_t gx, int32_t gy, int32_t gz, float wx, float wy, float wz);
void OruAFFirstMotionTrigger(ST_AF_DATA_HANDLE *h);
// Clears the motion state and, in the trigger record, the motion trigger and
// the refocus request.
void AFMotionParamInit(ST_AF_DATA_HANDLE *h);
