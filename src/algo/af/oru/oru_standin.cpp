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

// orucurve: search handlers, AE lock, flash, lens move and first-point rules of the first half.
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_topsearch.h"

int JudegeDown(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *cur)
{
    (void)trip;
    return (cur->contrast <= h->lowFvTh[flow] && cur->contrast < h->last_contrast[flow]) ? 1 : 0;
}

namespace {
int standin_step(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *cur)
{
    int32_t next = 0;
    if (AFGetNextCode(flow, trip, cur->code, trip->dir, &next, h) != 1)
        return 7;
    cur->code = next;
    OruAFSetVcmCode(flow, static_cast<uint32_t>(next), static_cast<uint32_t>(next), h);
    if (h->af_ctrl[flow] != nullptr)
        h->af_ctrl[flow]->curr.code = static_cast<uint32_t>(next);
    return 4;
}
}  // namespace

int AFSearchUp(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *cur)
{
    trip->top = *cur;
    return standin_step(flow, h, trip, cur);
}

int AFSearchDown(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *cur, af_point_t *zone, int32_t *valid)
{
    (void)zone;
    (void)valid;
    return standin_step(flow, h, trip, cur);
}

int AFSearchLastContrast(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_point_t *zone, af_top_t *cur,
                         int32_t *valid)
{
    (void)zone;
    (void)valid;
    cur->code = trip->top.code;
    AFSetFlowVcmCode(flow, static_cast<uint32_t>(cur->code), static_cast<uint32_t>(cur->code), h);
    return 7;
}

int AFSearchEdge(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_top_t *cur)
{
    (void)flow;
    (void)h;
    top->code = cur->code;
    return 7;
}

int AFSearchFaceLastContrast(int flow, af_trip_t *trip, af_top_t *cur, int32_t face, ST_AF_DATA_HANDLE *h)
{
    (void)face;
    return AFSearchLastContrast(flow, h, trip, nullptr, cur, nullptr);
}

int AFSearchFaceEdge(int flow, af_trip_t *trip, af_top_t *cur, int32_t face, ST_AF_DATA_HANDLE *h)
{
    (void)face;
    return AFSearchEdge(flow, h, &trip->top, cur);
}

int AFSearchFaceUp(int flow, af_trip_t *trip, af_top_t *cur, int32_t face, ST_AF_DATA_HANDLE *h)
{
    (void)face;
    return AFSearchUp(flow, h, trip, cur);
}

int AFAnalysisZoneFVInTry(int flow, af_point_t *zone, af_trip_t *trip, int32_t *top_code, ST_AF_DATA_HANDLE *h,
                          af_top_t *cur)
{
    (void)flow, (void)zone, (void)trip, (void)top_code, (void)h, (void)cur;
    return 1;
}

int FocusCheckNeedAeLock(int flow, int32_t af_type, ST_AF_DATA_HANDLE *h)
{
    (void)flow, (void)af_type, (void)h;
    return 1;
}

int AFFlashAeReady(int flow, ST_AF_DATA_HANDLE *h)
{
    return (h->ae_stable != 0 && h->flashWaitCnt[flow] > 4) ? 1 : 0;
}

void check_assistant_flash_close(ST_AF_DATA_HANDLE *h)
{
    (void)h;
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

void AFFirstPointTopCode(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_point_t *curve, int32_t zero,
                         int32_t fv_type, int32_t kind)
{
    (void)flow, (void)h, (void)zero, (void)fv_type, (void)kind;
    top->code = curve[0].code;
}

void OruAFGetInfiniteCode(ST_AF_DATA_HANDLE *h, uint16_t *code0, uint16_t *code1)
{
    *code0 = h->af_ctrl[0] != nullptr ? static_cast<uint16_t>(h->af_ctrl[0]->otp.start) : 0;
    *code1 = h->af_ctrl[1] != nullptr ? static_cast<uint16_t>(h->af_ctrl[1]->otp.start) : 0;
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



// oruflow: routines the focus process, run start, strategies and orchestration call (plain climb).
#include "algo/af/oru/oru_hybrid.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_prepare.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_run.h"
#include "algo/af/oru/oru_windows.h"


int OruAFGetISPDATA(int, ST_AF_DATA_HANDLE *) { return 0; }
void AFGetRectAdjustFV(int, int, ST_AF_DATA_HANDLE *) {}
void AFPrintRectAdjustInfo(int, ST_AF_DATA_HANDLE *) {}
void AFAdjustRectAndSetWinInPrepare(int, int, ST_AF_DATA_HANDLE *, uint32_t) {}
void AFAdjustRectAndSetWinInTry(int, int, ST_AF_DATA_HANDLE *) {}
void AFAdjustRectAndSetWinInCoarse(int, int, ST_AF_DATA_HANDLE *) {}
void AFGetVcmRangeInRectAdjust(int, ST_AF_DATA_HANDLE *) {}
void FocusProcessCoarseEnd(int flow, int, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    const uint32_t top = static_cast<uint32_t>(h->trip[flow].top.code);
    OruAFSetVcmCode(flow, top, top, h);
    h->stage[flow] = ORU_STAGE_END;
}
void MultipleSetVcm(int, ST_AF_DATA_HANDLE *h) { h->stage[0] = ORU_STAGE_END; }
void check_assistant_flash_need(int, int, ST_AF_DATA_HANDLE *) {}
uint32_t AFGetStartCode(int flow, ST_AF_DATA_HANDLE *h, int mode, int focus_range)
{
    const vcm_info_t *v = h->af_ctrl[flow]->vcm_info;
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
void AFGetLowConfSuggestCode(int flow, ST_AF_DATA_HANDLE *h, int)
{
    h->usHybridSuggestCode[flow] = static_cast<uint16_t>(h->stFocusBlock[flow].uiCurCodeBak);
    h->init_direction[flow] = 1;
}
uint32_t AFAlignSuggestCode(int flow, ST_AF_DATA_HANDLE *h, uint32_t code, int)
{
    const vcm_info_t *v = h->af_ctrl[flow]->vcm_info;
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
void OruAFBuildInfCalibData(ST_AF_DATA_HANDLE *, uint32_t, uint32_t) {}
void OruAFRetriggerJudge(ST_AF_DATA_HANDLE *, uint32_t, uint32_t) {}
void AFSyncDualCamera(ST_AF_DATA_HANDLE *) {}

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
