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
#include "algo/af/oru/oru_exif.h"
#include "algo/af/oru/oru_push.h"
#include "algo/af/oru/oru_windows.h"

int AFTakePicture(int flow, ST_AF_DATA_HANDLE *h);
void AFNeedBeFocus(int flow, ST_AF_DATA_HANDLE *h);
int CheckDarkNeedBeFocus(ST_AF_DATA_HANDLE *h);
int CheckNormalNeedBeFocus(int flow, ST_AF_DATA_HANDLE *h);

int AFFocus(int flow, int type, ST_AF_DATA_HANDLE *h);
// 0 go on, -1 stop this frame's focus stage.
int AFInitBeforFocus(int flow, int type, ST_AF_DATA_HANDLE *h);
void OruAFCalcFaceSuggetDepth(int flow, int type, ST_AF_DATA_HANDLE *h);
// The face-size distance for a face rectangle width (mm).
float oru_face_depth_for_width(int32_t width);
int AFSingleOrDualFocus(int flow, int type, ST_AF_DATA_HANDLE *h);
int AFSingleOrDualVideoFocus(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFPrintFocusTime(int flow, ST_AF_DATA_HANDLE *h);

int AFUpdateInfo(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFBakSomeInfo(int type, ST_AF_DATA_HANDLE *h);
int AFDetectingUpdateInfo(int flow, ST_AF_DATA_HANDLE *h);
int AFRunningUpdateInfo(int flow, int type, ST_AF_DATA_HANDLE *h);
int AFContrastRunningUpdateInfo(int flow, int type, ST_AF_DATA_HANDLE *h);

// ---- routines of the neighbouring stages the orchestration calls --------------------------------

void OruAFCheckDmapReliable(ST_AF_DATA_HANDLE *h);
void OruAFGetMixDist2Code(ST_AF_DATA_HANDLE *h);
int OruDualCameraVAFFocusProcess(int flow, int unused, zel_afcore_t *core);
int OruAFCheckFocusQuality(ST_AF_DATA_HANDLE *h);
void OruAFBuildInfCalibData(ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1);
void OruAFRetriggerJudge(ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1);
void AFSyncDualCamera(ST_AF_DATA_HANDLE *h);
