// Trigger detection of the dual-camera core: once per frame between focus
// runs it gathers the frame's trigger data, lets every trigger source look at
// it (dark screen, zoom, motion, refocus, scene, car scene, laser, stability,
// first motion, face, touch, camera open), reports the trigger information to
// the framework, combines the sources and decides whether a run starts.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

// 0, or the result of the step that failed (MStage 5 then).
int OruAFGetTriggerData(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
// 0; -1 (nothing changed) for a zoom ratio outside 100..400.
int OruAFCheckZoomTrigger(int32_t flow, ST_AF_DATA_HANDLE *h);
void OruAFCheckTAFTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void OruAFOpenCameraTrigger(int32_t flow, ST_AF_DATA_HANDLE *h);
int OruAFCheckTriggerToFocus(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void OruAFTriggerParamInit(ST_AF_DATA_HANDLE *h);
void OruLaserTriggerParamInit(ST_AF_DATA_HANDLE *h);

// Stage 1 of the frame; leaves MStage at 2, or 5 when a step failed.
int AFTriggerDet(int afType, ST_AF_DATA_HANDLE *h);
void AFCheckDarkTrigger(ST_AF_DATA_HANDLE *h);
int AFTriggerManager(ST_AF_DATA_HANDLE *h);
void SceneTriggerParamInit(ST_AF_DATA_HANDLE *h);

// ---- routines of other stages that trigger detection calls ----
// The normalised FV of the flow's trigger window (0, -1 on failure); the face
// window check (0 usable, -1 not).
int OruAFGetTriggerFvData(int flow, ST_AF_DATA_HANDLE *h);
int OruAFFaceWinCheck(ST_AF_DATA_HANDLE *h);
// Motion detection.
void OruAFCheckMotionTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void OruAFFirstMotionTrigger(ST_AF_DATA_HANDLE *h);
// 1 when a dark screen needs a focus run (assist light).
int CheckDarkNeedBeFocus(ST_AF_DATA_HANDLE *h);
