// Phase-detection trigger of the single-camera AF: what the PD result does
// in the trigger stage (push the lens while the phone moves, the PD focus of
// a pending trigger, slow video corrections, the car-scene jump) and the
// low-light rule of the PD confidence.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"
#include "algo/af/lumo/lumo_pd_focus.h"

namespace lumo {

void LumoPDAFCheckIfNeedTrigger(int flow, int32_t type, zel_afcore_t *core);
void PDAFStableCheck(int flow, int32_t type, zel_afcore_t *core);
void LumoAFInCarSceneCondition(int flow, int32_t type, zel_afcore_t *core);
int PDAFLowLightCondition(zel_afcore_t *core);
int32_t judge_code_from_pd_phone_moving(int32_t cur, int32_t t, int32_t low, int32_t high);
void pdaf_set_vcm_wait_frame_number(int flow, int32_t code, zel_afcore_t *core);

}  // namespace lumo
