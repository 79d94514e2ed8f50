// Stand-ins of the dual-camera core (see the header).
#include "algo/af/oru/oru_standin.h"

namespace {
constexpr int32_t kFineZone = 24;  // codes above the OTP infinity code stepped finely
}

void AFUpdateTripStride(int flow, ST_AF_DATA_HANDLE *h, int32_t code)
{
    af_trip_t &trip = h->trip[flow];
    trip.step = h->iVCMStep[flow];
    const af_ctrl *c = h->af_ctrl[flow];
    if (flow != 1 || h->videoMode == 4 || c == nullptr || c->vcm_info == nullptr)
        return;
    const int64_t edge = static_cast<int64_t>(c->otp.start) + kFineZone;
    if ((trip.dir == 1 && code < edge) || (trip.dir == -1 && code <= edge))
        trip.step = c->vcm_info->fineStep;
}

// orucore: the routines the core shell, frame information, windows and pushes call
// (oru_core_ext.h); each does what its interface promises with no state of its own.
#include <cstring>

#include "algo/af/oru/oru_core_ext.h"
#include "platform/mem_manager.h"

int OruMMICreate(zel_afcore_t **afcore, ZelAFDeviceImpl *, vcm_info_t *)
{
    return (afcore != nullptr && *afcore != nullptr) ? 0 : -1;
}
int OruMMIPrepare(zel_afcore_t *) { return 0; }
int OruMMIAFSmartAFInit(zel_afcore_t *) { return 0; }
int OruMMISmartAFUninit(zel_afcore_t *) { return 0; }
int OruMMIAF(zel_afcore_t *, int32_t) { return 0; }
int OruMMISevenCm(zel_afcore_t *, int32_t) { return 0; }
int OruMMIAFReturnAFResult(zel_afcore_t *) { return 0; }
int OruMMIAFStopFocusProcess(zel_afcore_t *) { return 0; }
int OruMMIAFSetForcedResult(zel_afcore_t *, int32_t) { return 0; }
int OruMMIAFSetStoppedState(zel_afcore_t *) { return 0; }
int oru_af_get_top_contrast(zel_afcore_t *core, int32_t flow, int32_t *code)
{
    if (core == nullptr || code == nullptr || flow < 0 || flow >= ORU_FLOWS)
        return -1;
    *code = static_cast<int32_t>(static_cast<ST_AF_DATA_HANDLE *>(core->handle)->stFocusBlock[flow].uiCurCodeBak);
    return 0;
}

void OruAFRunInit(ST_AF_DATA_HANDLE *) {}
int OruAFRunCommonInit(ST_AF_DATA_HANDLE *) { return 0; }
int OruAFCalVcmRange(ST_AF_DATA_HANDLE *h)
{
    for (int f = 0; f < ORU_FLOWS; f++) {
        af_ctrl *c = h->af_ctrl[f];
        if (c == nullptr || c->vcm_info == nullptr)
            return -1;
        c->otp.start = static_cast<uint32_t>(c->vcm_info->offsetInit);
        c->otp.end = static_cast<uint32_t>(c->vcm_info->fullRange);
    }
    return 0;
}
int OruAFGetInfCalibData(ST_AF_DATA_HANDLE *) { return -1; }
void OruAFInitRetrigger(ST_AF_DATA_HANDLE *h) { h->bRetriggerArmed = 0; }
void OruAFSetVarBeforeRetrigger(ST_AF_DATA_HANDLE *) {}
int OruAFGetDeviceInfo(int, int, ST_AF_DATA_HANDLE *) { return 0; }
void OruAFIsApertureMode(ST_AF_DATA_HANDLE *) {}
void OruAFRecordRealType(int type, ST_AF_DATA_HANDLE *h) { h->eRelType = type == 2 ? 2 : 1; }
void OruAFSetVideoCoarseStep(int, ST_AF_DATA_HANDLE *) {}
void OruAFGetNightFlag(int, ST_AF_DATA_HANDLE *) {}
void OruAFModifyPointLightPara(ST_AF_DATA_HANDLE *) {}
void OruAFRectProtectAndEvalue(int, int, ST_AF_DATA_HANDLE *) {}
void OruAFGetLaserDist(ST_AF_DATA_HANDLE *h)
{
    h->stLaserInfo.dist = h->laserDist;
    h->stLaserInfo.rangeStatus = h->rangeStatus;
    h->stLaserInfo.response = h->laserRtn;
    h->stLaserInfo.fourth = h->laserFourth;
}
void OruAFGetCurLaserConfidence(ST_AF_DATA_HANDLE *) {}
int OruAFGetAvgLaserConfidence(ST_AF_DATA_HANDLE *h) { return h->iLaserConfidence; }
int Orucheck_focus_need_flash(ST_AF_DATA_HANDLE *, int32_t, int32_t, uint32_t) { return 0; }
void AFResizeFaceLargeWindow(const af_rect_t *face, ST_AF_DATA_HANDLE *h) { h->faceBigWin = *face; }

int AFTakePicture(int, ST_AF_DATA_HANDLE *h)
{
    h->MStage = 3;
    return 0;
}
int AFFocus(int, int, ST_AF_DATA_HANDLE *h)
{
    h->MStage = 4;
    return 0;
}
int AFUpdateInfo(int, int, ST_AF_DATA_HANDLE *h)
{
    h->MStage = 0;
    return 0;
}
void AFMotionParamInit(ST_AF_DATA_HANDLE *h) { memset(&h->stMotionDet, 0, sizeof h->stMotionDet); }
void NomalAFSetForcedResult(ST_AF_DATA_HANDLE *) {}

void D2DataConvertDisparity2Depth_New(const uint8_t *, float, float, float, float, float, int, int, int, int,
                                      float *depth, float *confidence, int16_t *wordA, int16_t *wordB)
{
    *depth = 0.0f;
    *confidence = 0.0f;
    *wordA = 0;
    *wordB = 0;
}
int16_t D2AnalysisAFMultiDepth(const uint8_t *, int, int, int) { return 0; }
int D2ROIDisparityInfAnalysis(ST_AF_DATA_HANDLE *, const af_rect_t *) { return 0; }

// orutrig: routines of the first half, the motion detection and the orchestration that trigger detection calls
#include "algo/af/oru/oru_trigger.h"

// The main window's normalised FV stands for the trigger window's.
int OruAFGetTriggerFvData(int flow, ST_AF_DATA_HANDLE *h)
{
    h->stStat[flow].uiFvNorm[0] = static_cast<uint32_t>(h->stStatCopy[flow].fvMain);
    return 0;
}
// A face of a side above 70 whose centre lies within 0.35 of the preview of its centre.
int OruAFFaceWinCheck(ST_AF_DATA_HANDLE *h)
{
    const af_rect_t &r = h->stRectOrig;
    const double cx = r.left + r.width / 2.0, cy = r.top + r.height / 2.0;
    const double pcx = h->preview_width / 2.0, pcy = h->preview_height / 2.0;
    const bool usable = r.width > 0 && r.height > 0 && (r.width > 70 || r.height > 70) &&
                        (cx - pcx <= 0.35 * h->preview_width && pcx - cx <= 0.35 * h->preview_width) &&
                        (cy - pcy <= 0.35 * h->preview_height && pcy - cy <= 0.35 * h->preview_height);
    return usable ? 0 : -1;
}
void OruAFCheckMotionTrigger(int32_t, int32_t, ST_AF_DATA_HANDLE *) {}
void OruAFFirstMotionTrigger(ST_AF_DATA_HANDLE *) {}
int CheckDarkNeedBeFocus(ST_AF_DATA_HANDLE *h)
{
    return h->bDarkScreenFlag == 1 && h->bFlashOnFlag == 1 ? 1 : 0;
}
