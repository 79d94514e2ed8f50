// Motion detection of the single-camera AF: the gyro path (g-sensor and gyro
// samples of every frame) or, without a gyro, a detector of its own over the
// g-sensor means; and the first trigger after the camera opens.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

void LumoAFCheckMotionTrigger(int flow, int32_t type, zel_afcore_t *core);
int AFMotionSensorCheck(zel_afcore_t *core);
void AFAlignData(af_motion_samples_t *gsen, af_gyro_samples_t *gyro);
void AFCalcZoomCoef(zel_afcore_t *core);
void AFCalcMotionTh(ST_AF_DATA_HANDLE *h);
void AFDetectMotionCore(zel_afcore_t *core, int32_t gx, int32_t gy, int32_t gz, float wx, float wy, float wz);
void AFGsensorDataUpdate(zel_afcore_t *core);
void AFGsensorCalDiff(zel_afcore_t *core, int32_t diff[3], int32_t comDiff[3]);
int AFGsensorMotionCore(zel_afcore_t *core);
void LumoAFFirstMotionTrigger(zel_afcore_t *core);
void AFMotionParamInit(lumo_motion_det_t *motion);

}  // namespace lumo
