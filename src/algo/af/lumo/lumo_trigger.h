// Trigger detection of the single-camera AF (stage 1 between focus runs):
// the trigger data of the frame, the dark, zoom, touch and camera-open
// triggers, the PD trust test, the stability rule, the trigger manager and
// the start-of-run decision.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

void LumoAFTriggerDet(int flow, int32_t type, zel_afcore_t *core);
int LumoAFGetTriggerData(int flow, int32_t type, zel_afcore_t *core);
int LumoAFCheckZoomTrigger(int flow, zel_afcore_t *core);
void LumoAFCheckTAFTrigger(int flow, int32_t type, zel_afcore_t *core);
void LumoAFOpenCameraTrigger(int flow, zel_afcore_t *core);
int LumoAFCheckTriggerToFocus(int flow, int32_t type, zel_afcore_t *core);
int AFTriggerManager(int flow, int32_t type, zel_afcore_t *core);
void AFCheckDarkTrigger(zel_afcore_t *core);
void LumoAFTriggerParamInit(zel_afcore_t *core);
void LumoSceneTriggerParamInit(zel_afcore_t *core);
void LumoAFCalcTrustPD(int flow, int32_t type, zel_afcore_t *core);
void GetPDAFTriggerFlag(zel_afcore_t *core);
void AFCancelFlashMoveTrigger(zel_afcore_t *core);
void AFCheckFocusBeforeFlash(zel_afcore_t *core);
void AFClearContrastArray(int flow, zel_afcore_t *core);

// Scene, car-scene, face and PD triggers of the frame.
int LumoAFCheckSceneTrigger(int flow, int32_t type, zel_afcore_t *core);
void LumoAFCheckCarScene(int flow, int32_t type, zel_afcore_t *core);
void LumoAFCheckPdInfoToCancelTrigger(int flow, int32_t type, zel_afcore_t *core);
void LumoAFCheckFaceTrigger(int flow, int32_t type, zel_afcore_t *core);
void LumoPDAFCheckIfNeedTrigger(int flow, int32_t type, zel_afcore_t *core);

}  // namespace lumo
