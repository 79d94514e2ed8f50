// Routines of the dual-camera core's other stages that the core shell, the
// frame information, the windows and the pushes call. Each stage declares its
// own in its header; these prototypes repeat them with the same signatures so
// this side builds before those headers exist.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/pd/pdaf_glue.h"

// Factory-test controllers (phase detection: algo/pd/pdaf_glue.h).
int OruMMICreate(zel_afcore_t **afcore, ZelAFDeviceImpl *afdevice, vcm_info_t *vcm_info);
int OruMMIPrepare(zel_afcore_t *core);
int OruMMIAFSmartAFInit(zel_afcore_t *core);
int OruMMISmartAFUninit(zel_afcore_t *core);
int OruMMIAF(zel_afcore_t *core, int32_t afType);
int OruMMISevenCm(zel_afcore_t *core, int32_t afType);
int OruMMIAFReturnAFResult(zel_afcore_t *core);
int OruMMIAFStopFocusProcess(zel_afcore_t *core);
int OruMMIAFSetForcedResult(zel_afcore_t *core, int32_t result);
int OruMMIAFSetStoppedState(zel_afcore_t *core);
int oru_af_get_top_contrast(zel_afcore_t *core, int32_t flow, int32_t *code);

// Run initialisation, lens range, device information, laser and flash.
void OruAFRunInit(ST_AF_DATA_HANDLE *h);
int OruAFRunCommonInit(ST_AF_DATA_HANDLE *h);
int OruAFCalVcmRange(ST_AF_DATA_HANDLE *h);
int OruAFGetInfCalibData(ST_AF_DATA_HANDLE *h);
void OruAFInitRetrigger(ST_AF_DATA_HANDLE *h);
void OruAFSetVarBeforeRetrigger(ST_AF_DATA_HANDLE *h);
int OruAFGetDeviceInfo(int flow, int type, ST_AF_DATA_HANDLE *h);
void OruAFIsApertureMode(ST_AF_DATA_HANDLE *h);
void OruAFRecordRealType(int type, ST_AF_DATA_HANDLE *h);
void OruAFSetVideoCoarseStep(int flow, ST_AF_DATA_HANDLE *h);
void OruAFGetNightFlag(int type, ST_AF_DATA_HANDLE *h);
void OruAFModifyPointLightPara(ST_AF_DATA_HANDLE *h);
void OruAFRectProtectAndEvalue(int flow, int type, ST_AF_DATA_HANDLE *h);
void OruAFGetLaserDist(ST_AF_DATA_HANDLE *h);
void OruAFGetCurLaserConfidence(ST_AF_DATA_HANDLE *h);
int OruAFGetAvgLaserConfidence(ST_AF_DATA_HANDLE *h);
int Orucheck_focus_need_flash(ST_AF_DATA_HANDLE *h, int32_t flashMode, int32_t assistantFlashMode,
                              uint32_t aeExpoValue);
void AFResizeFaceLargeWindow(const af_rect_t *face, ST_AF_DATA_HANDLE *h);

// Focus-run orchestration, triggers, motion and the end of a run.
int AFTakePicture(int flow, ST_AF_DATA_HANDLE *h);
int AFFocus(int flow, int afType, ST_AF_DATA_HANDLE *h);
int AFUpdateInfo(int flow, int afType, ST_AF_DATA_HANDLE *h);
int AFTriggerDet(int afType, ST_AF_DATA_HANDLE *h);
void OruAFTriggerParamInit(ST_AF_DATA_HANDLE *h);
void OruLaserTriggerParamInit(ST_AF_DATA_HANDLE *h);
void AFMotionParamInit(ST_AF_DATA_HANDLE *h);
void NomalAFSetForcedResult(ST_AF_DATA_HANDLE *h);

// Disparity analysis.
void D2DataConvertDisparity2Depth_New(const uint8_t *start, float tx, float ty, float tz, float rf0, float rf1, int w,
                                      int h, int W, int rawWidth, float *depth, float *confidence, int16_t *wordA,
                                      int16_t *wordB);
int16_t D2AnalysisAFMultiDepth(const uint8_t *start, int W, int w, int h);
int D2ROIDisparityInfAnalysis(ST_AF_DATA_HANDLE *h, const af_rect_t *rect);
