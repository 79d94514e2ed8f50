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

// oruflow: routines the focus process, run start, strategies and orchestration call (plain climb).
#include "algo/af/oru/oru_hybrid.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_prepare.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_run.h"
#include "algo/af/oru/oru_windows.h"

namespace {
const vcm_info_t *standin_vcm(int32_t flow, const ST_AF_DATA_HANDLE *h)
{
    return h->af_ctrl[flow]->vcm_info;
}

// One climbing step: on while the contrast rises, the top once it falls.
int standin_climb(int32_t flow, af_trip_t *trip, af_top_t *cur, ST_AF_DATA_HANDLE *h, int32_t onStage)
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

int OruAFGetISPDATA(int32_t, ST_AF_DATA_HANDLE *) { return 0; }
void AFGetRectAdjustFV(int32_t, int32_t, ST_AF_DATA_HANDLE *) {}
void AFPrintRectAdjustInfo(int, ST_AF_DATA_HANDLE *) {}
void AFAdjustRectAndSetWinInPrepare(int, int, ST_AF_DATA_HANDLE *, uint32_t) {}
void AFAdjustRectAndSetWinInTry(int, int, ST_AF_DATA_HANDLE *) {}
void AFAdjustRectAndSetWinInCoarse(int, int, ST_AF_DATA_HANDLE *) {}
void AFGetVcmRangeInRectAdjust(int32_t, ST_AF_DATA_HANDLE *) {}
void AFCalLightNum(const int32_t *hist, float scale, int32_t *count)
{
    *count = scale == 0.0f ? 0 : static_cast<int32_t>(4.0f * static_cast<float>(hist[29] + hist[30] + hist[31]) / scale);
}
void AFSaveFocusTripInfo(int32_t flow, ST_AF_DATA_HANDLE *h)
{
    af_trip_t &t = h->trip[flow];
    af_focus_block_t &b = h->stFocusBlock[flow];
    if (t.step_cnt >= 0 && t.step_cnt < AF_CURVE_POINTS)
        b.curve[0].pt[t.step_cnt] = {b.curr_pos.contrast, b.curr_pos.code, 0};
    t.step_cnt += 1;
}
int AFRecogniseCurve(int32_t flow, af_trip_t *trip, af_top_t *curr_pos, vcm_info_t *, ST_AF_DATA_HANDLE *h)
{
    return standin_climb(flow, trip, curr_pos, h, ORU_STAGE_TRY);
}
int AFSearchTopCode(int32_t flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *curr_pos, int32_t *code)
{
    const int r = standin_climb(flow, trip, curr_pos, h, ORU_STAGE_COARSE);
    *code = trip->top.code;
    return r;
}
int AFSearchFaceTopCode(int32_t flow, af_trip_t *trip, af_top_t *curr_pos, ST_AF_DATA_HANDLE *h)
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
int FocusProcessWaitStable(int32_t flow, ST_AF_DATA_HANDLE *h)
{
    h->stage[flow] = h->stFocusBlock[flow].next_stage;
    return 0;
}
int FocusProcessEnd(int32_t flow, ST_AF_DATA_HANDLE *h)
{
    h->stFocusBlock[flow].bRunDone = 1;
    h->stage[flow] = ORU_STAGE_SET_RESULT;
    return 0;
}
int FocusProcessSetResult(int32_t flow, ST_AF_DATA_HANDLE *h)
{
    oru_set_focus_result(flow, 2, h);
    h->stage[flow] = ORU_STAGE_PREPARE;
    if (h->eFocusMode == 6)
        h->eFocusState = 2;
    return 0;
}
void MultipleSetVcm(int, ST_AF_DATA_HANDLE *h) { h->stage[0] = ORU_STAGE_END; }
void AFFillDetailedInfo(int32_t flow, ST_AF_DATA_HANDLE *h)
{
    if (flow == 1 || h->af_ctrl[0] == nullptr)
        return;
    h->detailedInfo.stage = h->stage[0];
    h->detailedInfo.eRelType = h->eRelType;
    h->detailedInfo.single_frame_af = h->af_ctrl[0]->single_frame_af;
}
void OruAFAllFocusRectBak(ST_AF_DATA_HANDLE *h) { h->win.stConfigRect = h->win.cur; }
int OruAFContrastSetWindow(ST_AF_DATA_HANDLE *, int32_t) { return 0; }
int OruAFOnlySetOperator(ST_AF_DATA_HANDLE *, int32_t, int32_t) { return 0; }
int OruAFSetAFAllStatPara(ST_AF_DATA_HANDLE *h, int32_t flow, const af_rect_t *rect, int32_t window, int32_t,
                          const af_rect_t *histRect)
{
    if (OruAFOnlySetFVWindow(h, flow, rect, window) != 0)
        return -1;
    return OruAFOnlySetHistWindow(h, flow, histRect);
}
void check_assistant_flash_need(int, int, ST_AF_DATA_HANDLE *) {}
int AFRatioLevel(int32_t value, int32_t total)
{
    if (value <= total / 5)
        return 0;
    if (value <= total / 2)
        return 1;
    if (value < 4 * total / 5)
        return 2;
    return 3;
}
uint32_t AFGetStartCode(int32_t flow, ST_AF_DATA_HANDLE *h, int32_t mode, int32_t focus_range)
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
int AFSetFlowVcmCode(int32_t flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h)
{
    if (h->videoMode == 4) {
        h->iVideoWalkCode = static_cast<int32_t>(primary_code);
        h->iVideoTargetCode = static_cast<int32_t>(secondary_code);
        return 0;
    }
    return OruAFSetVcmCode(flow, secondary_code, secondary_code, h);
}
int FocusPrepareAE(int32_t, ST_AF_DATA_HANDLE *) { return 1; }
int isLargeArrayAsSearch(ST_AF_DATA_HANDLE *, int32_t) { return 0; }
void AFGetLowConfSuggestCode(int32_t flow, ST_AF_DATA_HANDLE *h, int32_t)
{
    h->usHybridSuggestCode[flow] = static_cast<uint16_t>(h->stFocusBlock[flow].uiCurCodeBak);
    h->init_direction[flow] = 1;
}
uint32_t AFAlignSuggestCode(int32_t flow, ST_AF_DATA_HANDLE *h, uint32_t code, int32_t)
{
    const vcm_info_t *v = standin_vcm(flow, h);
    const int32_t c = static_cast<int32_t>(code);
    return static_cast<uint32_t>(c < v->offsetInit ? v->offsetInit : (c > v->fullRange ? v->fullRange : c));
}
int AFFocusJudgeSkipFrame(int32_t, ST_AF_DATA_HANDLE *) { return 0; }
int AFNeedConfigWin(ST_AF_DATA_HANDLE *h) { return h->bDetectToFocus == 1 ? 1 : 0; }
void OruAFRectWindowMatch(ST_AF_DATA_HANDLE *) {}
void OruAFGetLaserDist(ST_AF_DATA_HANDLE *h)
{
    h->stLaserInfo = {h->laserDist, h->rangeStatus, h->laserRtn, h->laserFourth};
}
void OruAFGetCurLaserConfidence(ST_AF_DATA_HANDLE *h) { h->iLaserConfidence = 0; }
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
void AFPushVCMInPhoneMovingWhenTakePicture(ST_AF_DATA_HANDLE *) {}
void AFPushVCMInSceneChangingWhenTakePicture(ST_AF_DATA_HANDLE *) {}
int AFSaveExifInfo(ST_AF_DATA_HANDLE *h)
{
    h->exifPublished = h->exifWork;
    return 0;
}
void OruAFRunInit(ST_AF_DATA_HANDLE *h)
{
    h->eAFType = 1;
    h->eFocusMode = 6;
    h->eFocusState = 0;
    h->iGetHybridDataFlag = 1;
    h->inFastAFProcess = 0;
    for (int32_t f = 0; f < ORU_FLOWS; f++) {
        h->stage[f] = ORU_STAGE_PREPARE;
        h->stFocusBlock[f].bRunDone = 0;
        h->trip[f].step_cnt = 0;
    }
}
int OruAFRunCommonInit(ST_AF_DATA_HANDLE *) { return 0; }
int OruAFCalVcmRange(ST_AF_DATA_HANDLE *) { return 0; }
void AFSyncDualCamera(ST_AF_DATA_HANDLE *) {}
