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

int AFTriggerDet(int, ST_AF_DATA_HANDLE *h)
{
    h->MStage = 2;
    return 0;
}
void OruAFTriggerParamInit(ST_AF_DATA_HANDLE *) {}
void OruLaserTriggerParamInit(ST_AF_DATA_HANDLE *) {}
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

// oruflow: routines the focus process, run start, strategies and orchestration call (plain climb).
#include "algo/af/oru/oru_hybrid.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_prepare.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_run.h"
#include "algo/af/oru/oru_windows.h"

namespace {
const vcm_info_t *standin_vcm(int flow, const ST_AF_DATA_HANDLE *h)
{
    return h->af_ctrl[flow]->vcm_info;
}

// One climbing step: on while the contrast rises, the top once it falls.
int standin_climb(int flow, af_trip_t *trip, af_top_t *cur, ST_AF_DATA_HANDLE *h, int onStage)
{
    if (cur->contrast >= trip->top.contrast)
        trip->top = *cur;
    const vcm_info_t *v = standin_vcm(flow, h);
    const int32_t next = cur->code + trip->step * trip->dir;
    if (cur->contrast < trip->top.contrast || trip->step <= 0 || next < v->offsetInit || next > v->fullRange)
        return ORU_STAGE_END;
    OruAFSetVcmCode(flow, static_cast<uint32_t>(next), static_cast<uint32_t>(next), h);
    return onStage;
}
}  // namespace

int OruAFGetISPDATA(int, ST_AF_DATA_HANDLE *) { return 0; }
void AFGetRectAdjustFV(int, int, ST_AF_DATA_HANDLE *) {}
void AFPrintRectAdjustInfo(int, ST_AF_DATA_HANDLE *) {}
void AFAdjustRectAndSetWinInPrepare(int, int, ST_AF_DATA_HANDLE *, uint32_t) {}
void AFAdjustRectAndSetWinInTry(int, int, ST_AF_DATA_HANDLE *) {}
void AFAdjustRectAndSetWinInCoarse(int, int, ST_AF_DATA_HANDLE *) {}
void AFGetVcmRangeInRectAdjust(int, ST_AF_DATA_HANDLE *) {}
void AFCalLightNum(const int32_t *hist, float scale, int32_t *count)
{
    *count = scale == 0.0f ? 0 : static_cast<int32_t>(4.0f * static_cast<float>(hist[29] + hist[30] + hist[31]) / scale);
}
void AFSaveFocusTripInfo(int flow, ST_AF_DATA_HANDLE *h)
{
    af_trip_t &t = h->trip[flow];
    af_focus_block_t &b = h->stFocusBlock[flow];
    if (t.step_cnt >= 0 && t.step_cnt < AF_CURVE_POINTS)
        b.curve[0].pt[t.step_cnt] = {b.curr_pos.contrast, b.curr_pos.code, 0};
    t.step_cnt += 1;
}
int AFRecogniseCurve(int flow, af_trip_t *trip, af_top_t *curr_pos, vcm_info_t *, ST_AF_DATA_HANDLE *h)
{
    return standin_climb(flow, trip, curr_pos, h, ORU_STAGE_TRY);
}
int AFSearchTopCode(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *curr_pos, int32_t *code)
{
    const int r = standin_climb(flow, trip, curr_pos, h, ORU_STAGE_COARSE);
    *code = trip->top.code;
    return r;
}
int AFSearchFaceTopCode(int flow, af_trip_t *trip, af_top_t *curr_pos, ST_AF_DATA_HANDLE *h)
{
    return standin_climb(flow, trip, curr_pos, h, ORU_STAGE_COARSE);
}
void FocusProcessCoarseEnd(int flow, int, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    const uint32_t top = static_cast<uint32_t>(h->trip[flow].top.code);
    OruAFSetVcmCode(flow, top, top, h);
    h->stage[flow] = ORU_STAGE_END;
}
int FocusProcessWaitStable(int flow, ST_AF_DATA_HANDLE *h)
{
    h->stage[flow] = h->stFocusBlock[flow].next_stage;
    return 0;
}
int FocusProcessEnd(int flow, ST_AF_DATA_HANDLE *h)
{
    h->stFocusBlock[flow].bRunDone = 1;
    h->stage[flow] = ORU_STAGE_SET_RESULT;
    return 0;
}
int FocusProcessSetResult(int flow, ST_AF_DATA_HANDLE *h)
{
    oru_set_focus_result(flow, 2, h);
    h->stage[flow] = ORU_STAGE_PREPARE;
    if (h->eFocusMode == 6)
        h->eFocusState = 2;
    return 0;
}
void MultipleSetVcm(int, ST_AF_DATA_HANDLE *h) { h->stage[0] = ORU_STAGE_END; }
void check_assistant_flash_need(int, int, ST_AF_DATA_HANDLE *) {}
int AFRatioLevel(int value, int total)
{
    if (value <= total / 5)
        return 0;
    if (value <= total / 2)
        return 1;
    if (value < 4 * total / 5)
        return 2;
    return 3;
}
uint32_t AFGetStartCode(int flow, ST_AF_DATA_HANDLE *h, int mode, int focus_range)
{
    const vcm_info_t *v = standin_vcm(flow, h);
    af_focus_block_t &b = h->stFocusBlock[flow];
    if (mode == 0 || mode == 3) {
        b.next_stage = ORU_STAGE_COARSE;
        h->trip[flow].dir = mode == 0 ? 1 : -1;
        return static_cast<uint32_t>(mode == 0 ? v->offsetInit : v->fullRange);
    }
    b.next_stage = ORU_STAGE_TRY;
    h->trip[flow].dir = b.curr_pos.code - v->offsetInit < focus_range / 2 ? 1 : -1;
    return static_cast<uint32_t>(b.curr_pos.code);
}
int AFSetFlowVcmCode(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h)
{
    if (h->videoMode == 4) {
        h->iVideoWalkCode = static_cast<int32_t>(primary_code);
        h->iVideoTargetCode = static_cast<int32_t>(secondary_code);
        return 0;
    }
    return OruAFSetVcmCode(flow, secondary_code, secondary_code, h);
}
int FocusPrepareAE(int, ST_AF_DATA_HANDLE *) { return 1; }
int isLargeArrayAsSearch(ST_AF_DATA_HANDLE *, int) { return 0; }
void AFGetLowConfSuggestCode(int flow, ST_AF_DATA_HANDLE *h, int)
{
    h->usHybridSuggestCode[flow] = static_cast<uint16_t>(h->stFocusBlock[flow].uiCurCodeBak);
    h->init_direction[flow] = 1;
}
uint32_t AFAlignSuggestCode(int flow, ST_AF_DATA_HANDLE *h, uint32_t code, int)
{
    const vcm_info_t *v = standin_vcm(flow, h);
    const int32_t c = static_cast<int32_t>(code);
    return static_cast<uint32_t>(c < v->offsetInit ? v->offsetInit : (c > v->fullRange ? v->fullRange : c));
}
void OruAFCheckDmapReliable(ST_AF_DATA_HANDLE *) {}
void OruAFGetMixDist2Code(ST_AF_DATA_HANDLE *h)
{
    for (int32_t f = 0; f < ORU_FLOWS; f++) {
        uint16_t code = 0;
        if (OruAFTransDepthToCode(h->ftHybridDist, h, f, &code) == 0)
            h->usMixDepthCode[f] = code;
    }
}
int OruDualCameraVAFFocusProcess(int, int, zel_afcore_t *) { return 0; }
int OruAFCheckFocusQuality(ST_AF_DATA_HANDLE *) { return 1; }
void OruAFBuildInfCalibData(ST_AF_DATA_HANDLE *, uint32_t, uint32_t) {}
void OruAFRetriggerJudge(ST_AF_DATA_HANDLE *, uint32_t, uint32_t) {}
void AFSyncDualCamera(ST_AF_DATA_HANDLE *) {}
