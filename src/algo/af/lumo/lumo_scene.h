// Scene-change pieces of the single-camera AF: the car scene, the AE wait
// before a scene trigger and the PD check that cancels a scene or motion
// trigger while the object has not moved.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// The scene-change detection of the frame: bCurrChangedFlg, bEnvChangeFlg; 0.
int LumoAFCheckSceneTrigger(int flow, int32_t type, zel_afcore_t *core);
void LumoAFCheckCarScene(int flow, int32_t type, zel_afcore_t *core);
void LumoAFCheckPdInfoToCancelTrigger(int flow, int32_t type, zel_afcore_t *core);
int32_t AFCalcSceneChangePdThreshold(int flow, zel_afcore_t *core);
int LumoAFSceneDetCheckAEStable(zel_afcore_t *core, int32_t lumTh, int32_t frames);

}  // namespace lumo
