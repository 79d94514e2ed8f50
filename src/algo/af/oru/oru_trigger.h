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
int AFTriggerDet(int32_t type, ST_AF_DATA_HANDLE *h);
void AFCheckDarkTrigger(ST_AF_DATA_HANDLE *h);
int AFTriggerManager(ST_AF_DATA_HANDLE *h);
void SceneTriggerParamInit(ST_AF_DATA_HANDLE *h);

// ---- routines of other stages that trigger detection calls ----
// Statistics windows.
void OruAFRectWindowMatch(ST_AF_DATA_HANDLE *h);
int OruAFContrastSetWindow(ST_AF_DATA_HANDLE *h, int32_t flow);
// Run services: the normalised trigger FV of the flow, the face window check
// (0 usable, -1 not), the retrigger reset.
int OruAFGetTriggerFvData(int flow, ST_AF_DATA_HANDLE *h);
int OruAFFaceWinCheck(ST_AF_DATA_HANDLE *h);
void OruAFInitRetrigger(ST_AF_DATA_HANDLE *handle);
// Per-frame information.
void AFGetLaserAndDmapAvgInfo(ST_AF_DATA_HANDLE *h);
void AFCheckFocusBeforeFlash(ST_AF_DATA_HANDLE *h);
// Motion detection.
void OruAFCheckMotionTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void OruAFFirstMotionTrigger(ST_AF_DATA_HANDLE *h);
// Lens pushes outside a run and their motion flags.
void AFGetPhoneIsMovingStatus(ST_AF_DATA_HANDLE *h);
void AFCheckNeedRefocus(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void AFPushVCMInPhoneMoving(ST_AF_DATA_HANDLE *h);
void AFPushVCMInSceneChanging(ST_AF_DATA_HANDLE *h);
// Focus-run orchestration and the core's stop operation.
int CheckDarkNeedBeFocus(ST_AF_DATA_HANDLE *h);
int oru_af_stop_focus_process(zel_afcore_t *core);
