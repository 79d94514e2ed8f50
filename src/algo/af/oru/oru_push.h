// Lens pushes of the dual-camera core while it watches the scene between
// runs: park both lenses on the coarse grid while the phone moves, push them
// towards the laser distance (or infinity), and set them once for a fast
// capture answered without a run; plus the two motion flags of the trigger
// checks.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

void AFPushVCMInPhoneMoving(ST_AF_DATA_HANDLE *h);
void AFPushVCMInSceneChanging(ST_AF_DATA_HANDLE *h);
void AFPushVCMInPhoneMovingWhenTakePicture(ST_AF_DATA_HANDLE *h);
void AFPushVCMInSceneChangingWhenTakePicture(ST_AF_DATA_HANDLE *h);
void AFSetVCMInDetecting(float distance, uint16_t code0, uint16_t code1, ST_AF_DATA_HANDLE *h);
void AFGetPhoneIsMovingStatus(ST_AF_DATA_HANDLE *h);
void AFCheckNeedRefocus(int flow, int type, ST_AF_DATA_HANDLE *h);

// Distance of the car-scene push, millimetres.
constexpr float ORU_CAR_SCENE_PUSH_MM = 1531.82f;

// Spare entry points of the pushes: the depth-map read does nothing; the
// block judgement clears iCameraIsBlock.
void AFGetDmapInfo(ST_AF_DATA_HANDLE *h);
void AFJudgeCameraIsBlock(ST_AF_DATA_HANDLE *h);
