// Per-frame guards and small per-frame routines of the dual-camera core: the
// frame information of stage 0, the frame holds of the video walk, the window set-up and the lens settling, the
// luma-histogram span, lens-push limits and waits, and the three-frame laser
// and depth-map windows with the infinity flags drawn from them.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

int AFWaitVideoMode(ST_AF_DATA_HANDLE *h, const vcm_info_t *vcm_info, int flow, int videoMode);
int AFWaitFramesInSetPara(ST_AF_DATA_HANDLE *h);
int AFWaitFrmsInPhoneMoving(ST_AF_DATA_HANDLE *h);
// Confirms a pending move before a run may start; -1 holds the frame.
int AFDelayTrigger(int type, ST_AF_DATA_HANDLE *h);
// Stage 0: the frame's device information, the depth of the focus window from
// the disparity map, the frame's AF type; moves MStage on (5 on a failure).
void AFGetInfo(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFCheckFocusBeforeFlash(ST_AF_DATA_HANDLE *h);
void AFGetLaserAndDmapAvgInfo(ST_AF_DATA_HANDLE *h);
void AFGetLumaHistInfo(int flow, ST_AF_DATA_HANDLE *h);
void AFCheckFlatArea(ST_AF_DATA_HANDLE *h);
void AFSetVCMWaitFrms(int flow, int32_t newCode, ST_AF_DATA_HANDLE *h);
void AFLimitVcmCode(int flow, int32_t targetCode, ST_AF_DATA_HANDLE *h, int backwardMode);
void AFGetLaserAvgInfo(ST_AF_DATA_HANDLE *h);
void AFGetDmapAvgInfo(ST_AF_DATA_HANDLE *h);
void AFGetDmapAndLaserInfFlag(ST_AF_DATA_HANDLE *h);

// Camera arrangement: two cameras or one (and whether it is the monochrome
// one), and whether the second camera is covered.
void OruAFGetCurrentMode(ST_AF_DATA_HANDLE *h);
void AFJudgeCameraBlock(ST_AF_DATA_HANDLE *h);
