// Lens range of the single-camera core (calibration, posture offset, range
// rounding) and the run resets at the start of every focus run.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_exif.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

namespace {

constexpr int32_t kIllegalOtpStart = 144;
constexpr int32_t kIllegalOtpEnd = 768;
constexpr int32_t kCodeMax = 1023;

bool finite(float v)
{
    return v == v && v < 3.0e38f && v > -3.0e38f;
}

// Code of an object at distance d (mm) through the calibrated model.
int32_t code_at(const ST_AF_DATA_HANDLE *h, double d)
{
    const double f = h->sensor_elf;
    const float s = static_cast<float>(f * f / (d - f));
    return algo_sat_i32(h->fCodeOffset + h->fCodePerShift * s);
}

}  // namespace

void LumoAFSetFocusResult(int flow, int32_t status, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    switch (status) {
    case 0:
        break;
    case 1:
        h->bAFFocusFail = 0;
        break;
    case 2:
    case 3:
        h->bAFFocusFail = 1;
        break;
    default:
        LUMO_LOGE("[smartAf]AFSetFocusResult: wrong focus status\n");
        break;
    }
    LUMO_LOGD("[smartAf]AFSetFocusResult: mResult[%d] = %d\n", flow, h->mResult);
}

uint32_t LumoAFGetLargeStep(uint32_t step, uint32_t ratio)
{
    return (step * ratio) >> 4;
}

int AFCalCoeff(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    const float f = v.fSensorElf;
    h->sensor_elf = f;
    if (static_cast<float>(h->otp.start) >= static_cast<float>(h->otp.end)) {
        LUMO_LOGE("[smartAf]AFCalCoeff: error(dCodeInf < dCodeMacro)\n");
        return -1;
    }
    const float sInf = f * f / (static_cast<float>(v.iInfinityDistanceMM) - f);
    const float sMac = f * f / (static_cast<float>(v.iMacroDistanceMM) - f);
    const float span = static_cast<float>(h->otp.end - h->otp.start);
    const float codePerShift = span / (sMac - sInf), shiftPerCode = (sMac - sInf) / span;
    const float codeOffset = static_cast<float>(h->otp.end) - sMac * codePerShift;
    const float shiftOffset = sMac - static_cast<float>(h->otp.end) * shiftPerCode;
    // Any ordered pair of shifts calibrates; a distance at the focal length
    // (no finite shift) or coefficients past the float range do not: their
    // model holds no usable code, and answering 0 would report the failed
    // calibration as done.
    if (!(sInf < sMac) || !finite(sInf) || !finite(sMac) || !finite(codePerShift) || !finite(shiftPerCode) ||
        !finite(codeOffset) || !finite(shiftOffset)) {
        LUMO_LOGE("[smartAf]AFCalCoeff: error(dLenShiftInf <= dLenShiftMacro)\n");
        return -1;
    }
    h->fCodePerShift = codePerShift;
    h->fCodeOffset = codeOffset;
    h->fShiftPerCode = shiftPerCode;
    h->fShiftOffset = shiftOffset;
    h->iCode2MBase = h->iCode2M = code_at(h, 2000.0);
    h->iCode35CMBase = h->iCode35CM = code_at(h, 350.0);
    h->iCode20CMBase = h->iCode20CM = code_at(h, 200.0);
    LUMO_LOGI("Code Threshold 5M:%d, 2M:%d, 35CM:%d, 20CM:%d 10CM:%d\n\n", h->otp.start, h->iCode2M, h->iCode35CM,
              h->iCode20CM, h->otp.end);
    return 0;
}

int AFCalcPositionCodeOffset(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    vcm_info_t &v = h->vcm_info;
    int32_t off = v.iPosOffsetBase;
    if (h->bPositionOffsetEnable != 0) {
        if (v.iPosOffsetMode == 0)
            off += v.iPosOffsetGain;
        else if (v.iPosOffsetMode == 1)
            off += 2 * v.iPosOffsetGain;
    }
    v.offsetInit = off < h->otp.start ? h->otp.start - off : 0;
    const int32_t full = h->otp.end + off;
    v.fullRange = full > kCodeMax ? kCodeMax : full;
    LUMO_LOGI("[smartAf]AFCalcPositionCodeOffset: after: otp.start = 0x%x, otp.end = 0x%x, offsetInit = 0x%x, "
              "fullRange = 0x%x\n",
              h->otp.start, h->otp.end, v.offsetInit, v.fullRange);
    return 0;
}

void AFAdjustVcmRange(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    vcm_info_t &v = h->vcm_info;
    LUMO_LOGD("before normalDistanceEnd = 0x%x, infiniteDistance = 0x%x\n", v.normalDistanceEnd, v.infiniteDistance);
    struct sweep_t {
        int32_t *end;
        int32_t step, ratio;
        const char *name;
    } sweeps[2] = {{&v.normalDistanceEnd, v.normalStep, v.normalStrideRatio, "normal"},
                   {&v.videoDistanceEnd, v.videoStep, v.videoStrideRatio, "video"}};
    for (const sweep_t &s : sweeps) {
        uint32_t range = static_cast<uint32_t>(*s.end - v.infiniteDistance);
        const uint32_t large = LumoAFGetLargeStep(static_cast<uint32_t>(s.step), static_cast<uint32_t>(s.ratio));
        LUMO_LOGD("%s range = 0x%x, large_step = 0x%x\n", s.name, range, large);
        // A zero large step would divide by zero: that sweep keeps its end.
        if (large == 0)
            continue;
        const uint32_t beyond = range - static_cast<uint32_t>(v.strideOffset);
        if (beyond % large != 0)
            range = (beyond / large) * large + large + static_cast<uint32_t>(v.strideOffset);
        *s.end = v.infiniteDistance + static_cast<int32_t>(range);
    }
    LUMO_LOGD("after normalDistanceEnd = 0x%x, videoDistanceEnd = 0x%x, infiniteDistance = 0x%x\n",
              v.normalDistanceEnd, v.videoDistanceEnd, v.infiniteDistance);
}

void AFAdjustVcmRangeModify(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    vcm_info_t &v = h->vcm_info;
    if (h->bPositionOffsetEnable != 0)
        return;
    v.infiniteDistance = h->otp.start - v.iPosOffsetBase;
    if (v.infiniteDistance <= 0)
        v.infiniteDistance = 16;
    int32_t target = h->otp.end;
    if (v.iRangeMode == 1 && v.iRangeOption == 2) {
        v.infiniteDistance = h->otp.start - 48;
    } else if (v.iRangeMode == 1) {
        target = h->otp.end + v.iPosOffsetGain;
    }
    // A zero coarse step would divide by zero: the near end stays.
    if (v.coarseStep != 0) {
        const uint32_t cs = static_cast<uint32_t>(v.coarseStep);
        const uint32_t n = (static_cast<uint32_t>(target - v.infiniteDistance) + cs - 1) / cs;
        v.normalDistanceEnd = v.infiniteDistance + static_cast<int32_t>(cs * n);
    }
    LUMO_LOGI("[smartAF]: modify infinite %d normalEnd %d\n", v.infiniteDistance, v.normalDistanceEnd);
}

int LumoAFCalVcmRange(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    vcm_info_t &v = h->vcm_info;
    LUMO_LOGD("[smartAf]AFCalVcmRange +\n");
    af_otp_record_t otp;
    memset(&otp, 0, sizeof(otp));
    const int r = h->afdevice->af_get_otp_data != nullptr ? h->afdevice->af_get_otp_data(h->afdevice, &otp) : -1;
    if (r == 0) {
        h->otp.start = otp.start;
        h->otp.end = otp.end;
        LUMO_LOGD("before otp.start = 0x%x, otp.end = 0x%x, offsetInit = 0x%x, fullRange = 0x%x\n", h->otp.start,
                  h->otp.end, v.offsetInit, v.fullRange);
        if (h->otp.start < 1 || h->otp.start > kCodeMax || h->otp.end < 1 || h->otp.end > kCodeMax ||
            h->otp.start >= h->otp.end) {
            LUMO_LOGE("[smartAf]AFCalVcmRange: illegal OTP data\n");
            h->otp.start = kIllegalOtpStart;
            h->otp.end = kIllegalOtpEnd;
        }
        if (AFCalCoeff(core) != 0) {
            LUMO_LOGE("[smartAf]AFCalVcmRange: fun(AFCalCoeff) error!\n");
            return -1;
        }
        if (AFCalcPositionCodeOffset(core) != 0) {
            LUMO_LOGE("[smartAf]AFCalVcmRange: fun(AFCalcPositionCodeOffset) error!\n");
            return -1;
        }
        const uint32_t lo = static_cast<uint32_t>(v.offsetInit) & 0xffffu;
        const uint32_t hi = static_cast<uint32_t>(v.fullRange) & 0xffffu;
        if (hi == 0 || hi <= lo) {
            LUMO_LOGE("[smartAf]AFCalVcmRange: OTP interface is not right\n");
            return -1;
        }
        const int32_t prevInf = v.infiniteDistance;
        const int32_t prevVideoEnd = v.videoDistanceEnd;
        v.infiniteDistance = v.offsetInit & 0x3F0;
        const int32_t normalSpan = (v.fullRange & 0x3F0) - v.infiniteDistance;
        v.normalDistanceEnd = v.fullRange & 0x3F0;
        if (static_cast<uint32_t>(prevVideoEnd) > 1022u) {
            LUMO_LOGD("[smartAf]AFCalVcmRange: videoDistanceEnd 0x%x too large!\n", prevVideoEnd);
            const int32_t span = 1008 - v.infiniteDistance;
            // A zero video step would divide by zero: the end stays off the grid.
            v.videoDistanceEnd = v.infiniteDistance + span - (v.videoStep != 0 ? span % v.videoStep : 0);
        } else {
            const int32_t prevSpan = prevVideoEnd - prevInf;
            v.videoDistanceEnd = v.infiniteDistance + (normalSpan > prevSpan ? normalSpan : prevSpan);
        }
        LUMO_LOGD("[smartAf]AFCalVcmRange: infiniteDistance = 0x%x, normalDistanceEnd = 0x%x, videoDistanceEnd = "
                  "0x%x\n",
                  v.infiniteDistance, v.normalDistanceEnd, v.videoDistanceEnd);
        LUMO_LOGD("[smartAf]AFCalVcmRange: normalStep = 0x%x, videoStep = 0x%x\n", v.normalStep, v.videoStep);
        LUMO_LOGD("[smartAf]AFCalVcmRange: normalStrideRatio = 0x%x, videoStrideRatio = 0x%x\n", v.normalStrideRatio,
                  v.videoStrideRatio);
        LUMO_LOGD("[smartAf]AFCalVcmRange: strideOffset = 0x%x, coarseStep = 0x%x, fineStep = 0x%x\n", v.strideOffset,
                  v.coarseStep, v.fineStep);
    }
    AFAdjustVcmRange(flow, core);
    // With no OTP codes ever read (every read failed) the modify rule has no
    // span: its unsigned rounding of a near end below the infinity end would
    // wrap past the lens range.
    if (h->bPositionOffsetEnable == 0 && h->otp.end > h->otp.start)
        AFAdjustVcmRangeModify(flow, core);
    v.offsetInit = v.infiniteDistance;
    v.fullRange = v.normalDistanceEnd;
    if (h->pd.iPDStateEnable == 1) {
        h->pd.iExtendMinCode = v.offsetInit;
        h->pd.iExtendMaxCode = v.fullRange;
        LUMO_LOGD("pdafRange: iExtendMinCode = 0x%x, iExtendMaxCode = 0x%x\n", h->pd.iExtendMinCode,
                  h->pd.iExtendMaxCode);
    }
    if (h->afdevice->af_set_manual_mode_range != nullptr)
        h->afdevice->af_set_manual_mode_range(h->afdevice, v.offsetInit, v.fullRange);
    LUMO_LOGD("focus infiniteDistance = 0x%x, normalDistanceEnd = 0x%x, videoDistanceEnd = 0x%x\n",
              v.infiniteDistance, v.normalDistanceEnd, v.videoDistanceEnd);
    LUMO_LOGD("[smartAf]AFCalVcmRange -\n");
    return 0;
}

int LumoAFGetPoseOffset(const int32_t *otp, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    vcm_info_t &v = h->vcm_info;
    const af_motion_samples_t *g = reinterpret_cast<const af_motion_samples_t *>(h->gsensor);
    const int32_t x = g->xyz[0][0], y = g->xyz[0][1], z = g->xyz[0][2];
    lumo_exif_put32(h, EXIF_GSENSOR, x);
    lumo_exif_put32(h, EXIF_GSENSOR + 4, y);
    lumo_exif_put32(h, EXIF_GSENSOR + 8, z);
    lumo_exif_put32(h, EXIF_GSENSOR + 12, 0);
    // Squares in 64 bits: samples past 46,340 would overflow 32.
    const int64_t sq = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y + static_cast<int64_t>(z) * z;
    const double n = lumo_sqrt(static_cast<double>(sq));
    double term = 0.0;
    if (sq != 0) {
        switch (h->iPositionOffsetMode) {
        case 0:
            term = (z / n) * v.iPosOffsetGain;
            break;
        case 1:
            term = ((z + n) / n) * v.iPosOffsetGain;
            break;
        case -1:
            term = ((z - n) / n) * v.iPosOffsetGain;
            break;
        default:
            break;
        }
    }
    int32_t offset = algo_sat_i32(term) + v.iPosOffsetBase;
    LUMO_LOGI("[smartAf]Gsensor data: %d %d %d\n", x, y, z);
    LUMO_LOGI("[smartAf]offset data: %d\n", offset);
    if (v.iRangeMode == 0 && (v.iRangeOption & 8) == 0) {
        // Below one coarse step, a negative offset included, the floor applies.
        if (offset < v.coarseStep)
            offset = v.coarseStep;
        offset = offset < 0 ? -((-offset) & 0x3E0) : (offset & 0x3E0);
    }
    const int32_t start = otp != nullptr ? otp[0] : h->otp.start;
    v.offsetInit = offset < start ? start - offset : 0;
    int32_t *codes[3] = {&h->iCode2M, &h->iCode20CM, &h->iCode35CM};
    for (int32_t *c : codes)
        *c = offset <= *c ? *c - offset : 0;
    LUMO_LOGD("[smartAf]AFGetPoseOffset: offset: %d, offsetInit: 0x%x\n", offset, v.offsetInit);
    return 0;
}

void LumoAFRunInit(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    LUMO_LOGD("[smartAf]AFRunInit +\n");
    if (h->pd.iPDStateEnable == 1)
        h->pd.bSet = 1;
    h->eAFType = 1;
    h->eFocusMode = 6;
    h->eFocusState = 0;
    h->stage = 0;
    h->phone = 0;
    h->screens = 0;
    af_ctrl *c = h->af_ctrl;
    // No af_ctrl record (its allocation failed): nothing to reset there.
    if (c == nullptr)
        return;
    c->runStarted = 1;
    LUMO_LOGD("[smartAf]AFRunInit: curr_pos.code = 0x%x, af_ctrl[flow]->curr.code = 0x%x, uiCurCodeBak = 0x%x\n",
              h->curr_pos.code, c->curr.code, h->pos);
    (void)flow;
    c->curr.code = static_cast<uint32_t>(h->pos);
    c->start_expo_time = 0;
    c->end_expo_time = 0;
    c->delay_time = 0;
    c->before_time = c->lens_time = c->after_time = 0;
    memset(c->runClearWords, 0, sizeof(c->runClearWords));
    c->single_frame_af = h->iSingleFrameAFDefault;
    LUMO_LOGD("[smartAf]AFRunInit -\n");
}

int LumoAFRunCommonInit(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    LUMO_LOGD("[smartAf]AFRunCommonInit +\n");
    // Focus-stage words of the run (its search and point-light words follow
    // the preview-size read).
    h->stageWord = 0;
    h->needSetCode = 0;
    h->coarseDirect = h->noDelayOnce = 0;
    h->bRunFinished = h->runWord123 = h->bNeedAssistFlash = 0;
    // The frames the run waited for AE before locking it: a run cut short in
    // that wait would shorten the next run's.
    h->runWord123b = 0;
    h->next_stage = h->iCoarseCnt = h->init_direction = h->iPrepareContrast = 0;
    h->enlarge_flag = 0;
    h->infinite_wait_frame_cnt = 0;
    h->bCoarseSkipFrame = h->coarseSkipWord = 0;
    // The face AE wait of the prepare-post stage: each run programs its face's
    // windows and waits for AE on it afresh.
    memset(h->prepareRunWords, 0, sizeof(h->prepareRunWords));
    memset(h->runBlock240, 0, sizeof(h->runBlock240));
    memset(h->runBlockBig, 0, sizeof(h->runBlockBig));
    memset(&h->finalTop, 0, sizeof(h->finalTop));
    // The trigger words the run answered: left set, they would start the
    // next run as soon as this one ends.
    h->bTriggerMove = h->bTriggerMoveToHold = 0;
    h->bNormalMoveStatus = h->bFinalTriggerFlag = 0;
    // A move still waiting for its confirmation frames was served by the run:
    // left set, the watch after the run would go on counting it.
    h->bMoveFrmFlag = 0;
    // So are the words of that move and its flash: left set, the real move
    // of the run before kept every later flash-only move from being cancelled.
    h->bRealMoveFlag = h->bTriggerReturnToHold = 0;
    h->bFlashOnFlag = h->bFlashCancelTrigger = h->bCancelFlashMove = 0;
    // A new watch follows the run: its first still frame reports watching (8)
    // again, not the move result of the watch before.
    h->bMoveResultSet = 0;
    // So are the face words that asked for it: the face loss and the stop
    // for an appearing face.
    h->face.bFaceAppearToDisAppear = 0;
    h->face.bFaceAppearedStop = 0;
    // So is the PD path's hand-over to this contrast run (low confidence):
    // its trigger period ends with the run. Left set, every later frame would
    // report the lens as moving and continuous AF would not show focus again
    // until some PD focus ran to its end. A PD focus still going keeps it.
    if (h->pd.bPDinProcess == 0)
        h->pd.bPDAFActive = 0;
    LumoMMIOnCommonInit(core);

    ZelAFDeviceImpl *d = h->afdevice;
    uint32_t pw = 0, ph = 0;
    if (d->af_get_preview_size == nullptr || d->af_get_preview_size(d, &pw, &ph) != 0) {
        LUMO_LOGE("[smartAf]AFRunCommonInit: af_get_preview_size error\n");
        return -1;
    }
    h->preview_width = static_cast<int32_t>(pw);
    h->preview_height = static_cast<int32_t>(ph);
    if (pw < 1 || pw > 4096 || ph < 1 || ph > 4096) {
        LUMO_LOGE("[smartAf]AFRunCommonInit: illegal preview width/height: %d/%d\n", h->preview_width,
                  h->preview_height);
        return -1;
    }
    LUMO_LOGD("[smartAf]AFRunCommonInit: preview_size: w = %d, h = %d\n", h->preview_width, h->preview_height);
    LUMO_LOGD("[smartAf]AFRunCommonInit: common init: curr_pos.code = 0x%x, af_ctrl[flow]->curr.code = 0x%x, "
              "uiCurCodeBak = 0x%x\n",
              h->curr_pos.code, h->af_ctrl != nullptr ? h->af_ctrl->curr.code : 0u, h->pos);

    h->iVideoFocusResult = 1;
    h->curr_pos.code = h->pos;
    h->curr_pos.contrast = 0;
    h->iFocusStartCode = h->pos;
    h->iCode2M = h->iCode2MBase;
    h->iCode35CM = h->iCode35CMBase;
    h->iCode20CM = h->iCode20CMBase;
    for (int i = 0; i < 5; i++)
        memset(&h->curve[i], 0, sizeof(af_curve_t));
    memset(&h->pointLightCurve, 0, sizeof(h->pointLightCurve));
    memset(h->curveRecords, 0, sizeof(h->curveRecords));
    memset(h->contrastArrays, 0, sizeof(h->contrastArrays));
    h->CurveTopIndex[0] = h->CurveTopIndex[1] = h->CurveTopIndex[2] = -1;

    if (h->bAElockFlag == 1) {
        h->iAELockState = 3;
        h->bAElockFlag = 0;
        lumo_dev_set_ae_lock(h, 0);
        LUMO_LOGD("[smartAf]AFRunCommonInit: AE lock un in common init\n");
    }

    // Search and point-light words of the run.
    memset(&h->trip, 0, sizeof(h->trip));
    h->down_hill = 0;
    // A backward sweep's pass below infinity is that sweep's: left set, every
    // later run's down-hill judge would end at its first falling point.
    h->bBelowInfinity = 0;
    // So is the last contrast of the contrast search: a run whose face is lost
    // on the way compared its first contrast-search frame with the frame the
    // run before ended on.
    h->windowWords[2] = 0;
    h->pLightNum = h->point_light_Flag = h->reliable_flag = h->pointRunWord = 0;
    h->point_light_contrast_peak_flag = 0;
    h->zoneCand[0] = h->zoneCand[1] = -1;
    h->zoneCandWord = 0;
    h->fvThValid = 1;
    h->fvThDir = 0;
    h->continue_steps = 3;
    h->ContinueTrySteps = 3;
    h->iDownJudgeMaxFv = 1000000;
    // The infinity code by lens temperature is taken once in each run, at
    // that run's temperature.
    h->tempInfFlag = h->tempInfCode = 0;

    if (LumoAFOnlySetOperatorAdjust(core, 3) != 0) {
        LUMO_LOGE("[AFcommon]: AFRunCommonInit point ERR\n");
        h->MStage = 5;
        return -1;
    }

    lumo_pd_state_t &pd = h->pd;
    // The PD words a run leaves behind: frame skips, configuration request,
    // confidence gate, fast-focus count, smooth set-up and PD reference.
    pd.iSetParaSkipFrames = 0;
    pd.bPDConfigRequest = 0;
    pd.iConfidenceEnableFlag = 0;
    pd.inFastAFProcess = 0;
    // So is the end of a fast PD run: the fast PD update that closed that run
    // is not the update of every later one.
    pd.pdaf_fastaf_finish_flag = 0;
    h->bSmoothAF = h->bSmoothAFAllow = h->ucSmoothStep = 0;
    h->lowLightPdWord = 0;
    h->iPDRefCode = h->iPDRefValue = 0;
    if (h->pdaf_enable == 1) {
        pd.iPDStateEnable = 1;
        pd.iPDAFActive = 1;
        pd.Window = -1;
        pd.iConfidence = -1;
        pd.uPDCode = pd.iExtendMinCode;
        pd.iSingleFrameMode = 2;
        pd.direction = 1;
        pd.bPDOncePerFocus = 1;
        pd.bPDPhoneMoveToHold = 1;
    } else {
        pd.iPDStateEnable = 0;
        pd.iPDAFActive = 0;
    }
    // The camera-open trigger is spent with the run it started. The
    // phase-detection run end takes it back too, but the camera-open run
    // never reads PD: left set, it would keep PD out of every later run (and
    // start a new run after every one without PD).
    pd.iFisrtOpenCameraTriggerFlag = 0;
    // So is the watch for it: left on after a run that a touch started while
    // it watched, a still phone would give a camera-open trigger afterwards.
    h->stMotionDet.bFirstMotionWatch = 0;
    // So is its mark: the runs after the first one after camera open report
    // running (2) and focused (1) again.
    h->bSmoothFirstAF = 0;
    // The refocus the trigger decided, and the PD trigger it left pending,
    // are spent with the run: left set, they kept the trigger from asking PD
    // again (and the video stable check from ever running) after the first
    // run, or restarted the PD focus on the frame after it ended.
    pd.bInFocusFlag = 0;
    LumoPDTriggerSpent(&pd);
    // The move-to-hold wait goes with the run: the first pending trigger after
    // it waits for the scene and AE again once the phone is held.
    pd.bInPDIsAEStableFlag = 0;
    // The stable-scene correction of continuous video is made once until
    // here: left set, it was made once in the core's life.
    pd.bPDSceneMoved = 0;
    // The g-sensor watch starts over: its trigger blocks further motion
    // starts only until the run it caused is over.
    h->stMotionDet.slowMotionFlg = 0;
    h->stMotionDet.unstable = 0;
    h->stMotionDet.gsenStableCnt = 0;

    h->bCarSceneFlag = h->iCarSceneCnt = h->eCarSceneState = 0;
    h->eRelType = 1;
    // The night window goes with the run: the window evaluation of the watch
    // decides it again, and only in low light; left set, the runs after a night
    // run measured in night windows in daylight until a stop.
    h->iNightRectModify = 0;
    LumoAFTriggerParamInit(core);
    LumoAFAdjustRectInit(core);

    h->ap_step_cnt = 0;
    memset(&h->apTrip, 0, sizeof(h->apTrip));
    pd.bSet = h->pdaf_enable == 1 ? 1 : 0;
    if (h->vcm_info.iRangeOption == 2)
        lumo_exif_put32(h, EXIF_GSENSOR + 12, 0);
    LUMO_LOGD("[smartAf]AFRunCommonInit -\n");
    return 0;
}

}  // namespace lumo
