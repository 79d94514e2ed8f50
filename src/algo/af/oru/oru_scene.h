// Scene-change detection of the dual-camera core: a short history of the
// frame's focus value, AE luminance and luma histogram against a reference
// taken after each reset; the car-scene watch; the rules that hold a trigger
// until the phone, the scene and AE have settled; and the AE-stability test
// the other trigger rules share.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

// 0; -1 when the frame carries no statistics ("SceneDet NO input!").
int OruAFCheckSceneTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void OruAFCheckCarScene(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
// Holds a trigger until the phone and the scene are still, then until AE
// has settled.
void OruAFTriggerAfterStable(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
// 1 AE stable, 0 not stable, 2 for a negative start frame or a mode other
// than 0 and 1. Mode 1 also waits three frames behind the second camera.
int OruAFCheckIfAEStable(ST_AF_DATA_HANDLE *h, int32_t start, int32_t threshold, int32_t fnum, int32_t mode);
// The frames the scene is compared over: 1..5 in low light, else 2..6.
void oru_scene_compare_frames(oru_scene_det_t &sd, const ST_AF_DATA_HANDLE *h);
