// Focus-run orchestration of the dual-camera core: stages 2 (take picture),
// 3 (focus) and 4 (update) of the per-frame stage machine. Stage 2 decides
// whether a run starts; stage 3 sets up the run's windows and locks on its
// first frame, gathers the hybrid distance and confidence once and hands
// each frame to the camera arrangement's strategy; stage 4 keeps the frame's
// values and sets the per-flow results, closes and resets finished runs.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

int AFTakePicture(int32_t flow, ST_AF_DATA_HANDLE *h);
void AFNeedBeFocus(int32_t flow, ST_AF_DATA_HANDLE *h);
int CheckDarkNeedBeFocus(ST_AF_DATA_HANDLE *h);
int CheckNormalNeedBeFocus(int32_t flow, ST_AF_DATA_HANDLE *h);

int AFFocus(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
// 0 go on, -1 stop this frame's focus stage.
int AFInitBeforFocus(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void OruAFCalcFaceSuggetDepth(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
// The face-size distance for a face rectangle width (mm).
float oru_face_depth_for_width(int32_t width);
int AFSingleOrDualFocus(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
int AFSingleOrDualVideoFocus(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void AFPrintFocusTime(int32_t flow, ST_AF_DATA_HANDLE *h);

int AFUpdateInfo(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void AFBakSomeInfo(int32_t type, ST_AF_DATA_HANDLE *h);
int AFDetectingUpdateInfo(int32_t flow, ST_AF_DATA_HANDLE *h);
int AFRunningUpdateInfo(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
int AFContrastRunningUpdateInfo(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);

// ---- routines of the neighbouring stages the orchestration calls --------------------------------

int AFFocusJudgeSkipFrame(int32_t flow, ST_AF_DATA_HANDLE *h);
int AFNeedConfigWin(ST_AF_DATA_HANDLE *h);
void OruAFRectWindowMatch(ST_AF_DATA_HANDLE *h);
void OruAFGetLaserDist(ST_AF_DATA_HANDLE *h);
void OruAFGetCurLaserConfidence(ST_AF_DATA_HANDLE *h);
void OruAFCheckDmapReliable(ST_AF_DATA_HANDLE *h);
void OruAFGetMixDist2Code(ST_AF_DATA_HANDLE *h);
int OruDualCameraVAFFocusProcess(int flow, int unused, zel_afcore_t *core);
int OruAFCheckFocusQuality(ST_AF_DATA_HANDLE *h);
void OruAFBuildInfCalibData(ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1);
void OruAFRetriggerJudge(ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1);
void AFPushVCMInPhoneMovingWhenTakePicture(ST_AF_DATA_HANDLE *h);
void AFPushVCMInSceneChangingWhenTakePicture(ST_AF_DATA_HANDLE *h);
int AFSaveExifInfo(ST_AF_DATA_HANDLE *h);
void OruAFRunInit(ST_AF_DATA_HANDLE *h);
int OruAFRunCommonInit(ST_AF_DATA_HANDLE *h);
int OruAFCalVcmRange(ST_AF_DATA_HANDLE *h);
void AFSyncDualCamera(ST_AF_DATA_HANDLE *h);
