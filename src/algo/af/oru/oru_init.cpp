// Lens calibration and focus run initialisation of the dual-camera core.
#include "algo/af/oru/oru_init.h"

#include <cstring>

#include "algo/af/oru/oru_core_if.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_fusion.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_peer.h"

namespace {
constexpr int8_t kMinTemp = 33;     // temperatures below this compensate like 33 degrees
constexpr float kTempGain = 1.2f;   // codes per degree
constexpr int32_t kTempClamp = 30;
constexpr uint32_t kIllegalOtpStart = 144, kIllegalOtpEnd = 768;
constexpr float kInfDistMm = 5000.0f, kMacroDistMm = 70.0f;
const double kDistMm[4] = {2000.0, 350.0, 200.0, 150.0};
constexpr int32_t kPreviewMin = 140, kPreviewMax = 4096;
constexpr int32_t kNoContrast = 1000000;  // last contrast of a fresh run
constexpr uint8_t kWinTypeBits = 0x3F;    // the EXIF flag byte C's window types of both flows

uint32_t large_step(int32_t step, int32_t ratio)
{
    return (static_cast<uint32_t>(step) * static_cast<uint32_t>(ratio)) >> 4;
}

// Rounds span (above infiniteDistance) up onto the stride grid.
uint32_t round_span(uint32_t span, uint32_t large, uint32_t stride_offset)
{
    if ((span - stride_offset) % large != 0)
        span = ((span - stride_offset) / large) * large + large + stride_offset;
    return span;
}

// Both flows' af_ctrl records (created by the init) with their range copies:
// without them the calibration would dereference NULL, so it does nothing
// (and reports -1 where it has a result).
bool flows_ready(const ST_AF_DATA_HANDLE *h)
{
    for (int f = 0; f < ORU_FLOWS; f++)
        if (h->af_ctrl[f] == nullptr || h->af_ctrl[f]->vcm_info == nullptr)
            return false;
    return true;
}
}  // namespace

int32_t oru_temp_compensate(uint16_t otp_code, int8_t sensor_temp, int8_t otp_temp)
{
    const int32_t ts = sensor_temp < kMinTemp ? kMinTemp : sensor_temp;
    const int32_t to = otp_temp < kMinTemp ? kMinTemp : otp_temp;
    const int8_t delta = static_cast<int8_t>(static_cast<int32_t>(static_cast<float>(ts - to) * kTempGain));
    const int32_t code = otp_code;
    int32_t out = code + delta;
    if (out < code - kTempClamp)
        out = code - kTempClamp;
    else if (out > code + kTempClamp - 1)
        out = code + kTempClamp;
    return out;
}

int OruAFCalVcmRange(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return -1;
    ZelAFDeviceImpl *d = h->afdevice;
    ORU_LOGD("[smartAf]AFCalVcmRange +\n");
    if (!flows_ready(h))
        return -1;
    // The slot fills the whole OTP item, the record and its point tail: read
    // into the handle, the tail would overwrite the run words that lie behind
    // the record there. Only the record is kept.
    af_otp_record_t item;
    std::memset(&item, 0, sizeof item);
    if (d == nullptr || d->af_get_otp_data == nullptr || d->af_get_otp_data(d, &item) != 0) {
        ORU_LOGE("[smartAf]AFCalVcmRange: OTP interface is not right\n");
        return -1;
    }
    static_assert(sizeof(oru_af_otp_t) <= sizeof(af_otp_record_t), "the record heads the OTP item");
    std::memcpy(&h->afOtp, &item, sizeof h->afOtp);
    std::memset(h->szSensorName, 0, sizeof h->szSensorName);
    if (d->af_get_sensor_name != nullptr)
        d->af_get_sensor_name(d, h->szSensorName, sizeof h->szSensorName);
    h->szSensorName[sizeof h->szSensorName - 1] = '\0';
    ORU_LOGI("[smartAf]AFPrintOtpData: sensorName: %s\n", h->szSensorName);
    // The OTP print reaches the record through a core table; it needs only the handle.
    zel_afcore_t shell{};
    shell.handle = h;
    AFPrintOtpData(&shell);
    if (AFRectifyOTP(h) != 0)
        ORU_LOGE("[smartAf]AFCalVcmRange: AFRectifyOTP error!\n");

    // The device answers 0 also when a temperature register could not be
    // read, and leaves that temperature as it was handed over: starting from
    // the frames' last readings keeps them, where 0 would compensate the
    // codes for 0 degrees.
    int8_t st[ORU_FLOWS] = {h->run.sensorTempAll[0], h->run.sensorTempAll[1]};
    int8_t dt[ORU_FLOWS] = {h->run.driverTempAll[0], h->run.driverTempAll[1]};
    if (d->af_get_thermal_meter == nullptr || d->af_get_thermal_meter(d, 0, &st[0], &dt[0]) != 0 ||
        d->af_get_thermal_meter(d, 1, &st[1], &dt[1]) != 0) {
        ORU_LOGE("[smartAf]AFCalVcmRange: fun(af_get_thermal_meter) error!\n");
        return -1;
    }
    ORU_LOGD("[smartAf]test, sensorTemp = %d %d, driverTemp = %d %d\n", st[0], st[1], dt[0], dt[1]);

    // The compensated codes take over from the last calibration's only once
    // the lens curves are built: a failed calibration keeps the previous one
    // whole, instead of new end codes with the old ranges and distance codes.
    uint32_t start[ORU_FLOWS], end[ORU_FLOWS];
    for (int f = 0; f < ORU_FLOWS; f++) {
        const af_otp_entry_t *cam = h->afOtp.cam[f];
        const int8_t otp_temp = static_cast<int8_t>(cam[0].sensorTemp & 0xFF);
        start[f] = static_cast<uint32_t>(oru_temp_compensate(cam[0].code, st[f], otp_temp));
        end[f] = static_cast<uint32_t>(oru_temp_compensate(cam[3].code, st[f], otp_temp));
        ORU_LOGD("[smartAf]%s after compensate flow%d start:%u,end:%u\n", __func__, f, start[f], end[f]);
    }

    if (af_get_vcm_curve_coefficient(&h->curveCoef[0], &h->curveCoef[1], h) != 0) {
        ORU_LOGE("[smartAf]AFCalVcmRange: fun(AFCalCoeff) error!\n");
        return -1;
    }
    for (int f = 0; f < ORU_FLOWS; f++) {
        h->af_ctrl[f]->otp.start = start[f];
        h->af_ctrl[f]->otp.end = end[f];
    }
    vcm_info_t *vcm = nullptr;
    AFCalTwoVcm(h, &vcm);
    if (vcm == nullptr) {
        ORU_LOGD("[smartAf]AFCalVcmRange:vcm is NULL\n");
        return -1;
    }
    if (h->bBWMode == 1)
        AFCopyVcmCalib(h);
    for (int f = 0; f < ORU_FLOWS; f++)
        h->run.iOriInfCode[f] = static_cast<int32_t>(h->af_ctrl[f]->otp.start);
    const vcm_info_t *v0 = h->af_ctrl[0]->vcm_info;
    if (d->af_set_manual_mode_range != nullptr)
        d->af_set_manual_mode_range(d, v0->offsetInit, v0->fullRange);
    ORU_LOGD("[smartAf]AFCalVcmRange: focus infiniteDistance = 0x%x, normalDistanceEnd = 0x%x, videoDistanceEnd = "
             "0x%x\n",
             (unsigned)vcm->infiniteDistance, (unsigned)vcm->normalDistanceEnd, (unsigned)vcm->videoDistanceEnd);
    ORU_LOGD("[smartAf]AFCalVcmRange -\n");
    return 0;
}

void AFCalTwoVcm(ST_AF_DATA_HANDLE *h, vcm_info_t **out)
{
    if (h == nullptr || out == nullptr || !flows_ready(h))
        return;
    for (int f = 0; f < ORU_FLOWS; f++) {
        af_ctrl *c = h->af_ctrl[f];
        vcm_info_t *v = c->vcm_info;
        ORU_LOGD("[smartAf]AFCalVcmRange_%d: before otp.start = 0x%x, otp.end = 0x%x, offsetInit = 0x%x, fullRange = "
                 "0x%x\n",
                 f, c->otp.start, c->otp.end, (unsigned)v->offsetInit, (unsigned)v->fullRange);
        const int32_t s = static_cast<int32_t>(c->otp.start), e = static_cast<int32_t>(c->otp.end);
        if (s < 1 || s > 1023 || e < 1 || e > 1023 || s >= e) {
            ORU_LOGE("[smartAf]AFCalVcmRange: illegal OTP data\n");
            c->otp.start = kIllegalOtpStart;
            c->otp.end = kIllegalOtpEnd;
        }
        if (AFCalCoeff(f, h) != 0) {
            ORU_LOGE("[smartAf]AFCalVcmRange: fun(AFCalCoeff) error!\n");
            return;
        }
        AFInitVcmRange(f, h);
        ORU_LOGI("[smartAf]AFCalVcmRange_%d: after  otp.start = 0x%x, otp.end = 0x%x, offsetInit = 0x%x, fullRange = "
                 "0x%x\n",
                 f, c->otp.start, c->otp.end, (unsigned)v->offsetInit, (unsigned)v->fullRange);
        ORU_LOGD("[smartAf]AFCalVcmRange: infiniteDistance = 0x%x, normalDistanceEnd = 0x%x, videoDistanceEnd = 0x%x\n",
                 (unsigned)v->infiniteDistance, (unsigned)v->normalDistanceEnd, (unsigned)v->videoDistanceEnd);
        ORU_LOGD("[smartAf]AFCalVcmRange: normalStep = 0x%x, videoStep = 0x%x\n", (unsigned)v->normalStep,
                 (unsigned)v->videoStep);
        ORU_LOGD("[smartAf]AFCalVcmRange: normalStrideRatio = 0x%x, videoStrideRatio = 0x%x\n",
                 (unsigned)v->normalStrideRatio, (unsigned)v->videoStrideRatio);
        ORU_LOGD("[smartAf]AFCalVcmRange: strideOffset = 0x%x, coarseStep = 0x%x, fineStep = 0x%x\n",
                 (unsigned)v->strideOffset, (unsigned)v->coarseStep, (unsigned)v->fineStep);

        const uint32_t lo = static_cast<uint32_t>(v->offsetInit), hi = static_cast<uint32_t>(v->fullRange);
        if ((hi & 0xFFFF) != 0 && (hi & 0xFFFF) > (lo & 0xFFFF)) {
            const uint32_t base = lo & 0x3F0;
            const uint32_t span = (hi & 0x3F0) - base;
            const uint32_t old_inf = static_cast<uint32_t>(v->infiniteDistance);
            const uint32_t old_video = static_cast<uint32_t>(v->videoDistanceEnd);
            v->infiniteDistance = static_cast<int32_t>(base);
            v->normalDistanceEnd = static_cast<int32_t>(base + span);
            if (old_video > 1022) {
                ORU_LOGE("[smartAf]AFCalVcmRange: videoDistanceEnd 0x%x too large!\n", old_video);
                const int32_t room = static_cast<int32_t>(1008 - base);
                // (a video step of 0 would divide by zero: the end stays off the grid)
                const int32_t rem = v->videoStep != 0 ? room % v->videoStep : 0;
                v->videoDistanceEnd = static_cast<int32_t>(base) + room - rem;
            } else {
                const uint32_t video_span = old_video - old_inf;
                v->videoDistanceEnd = static_cast<int32_t>(base + (span > video_span ? span : video_span));
            }
            AFAdjustVcmRange(f, h);
            AFAdjustVcmRangeModify(f, h);
            v->offsetInit = v->infiniteDistance;
            v->fullRange = v->normalDistanceEnd;
            h->iExtendMinCode[f] = v->offsetInit;
            h->iExtendMaxCode[f] = v->fullRange;
            ORU_LOGD("code range_%d: iExtendMinCode = 0x%x, iExtendMaxCode = 0x%x\n", f,
                     (unsigned)h->iExtendMinCode[f], (unsigned)h->iExtendMaxCode[f]);
        }
    }
    *out = h->af_ctrl[1]->vcm_info;
}

int AFCalCoeff(int flow, ST_AF_DATA_HANDLE *h)
{
    // A flow outside 0..1 or without its af_ctrl record has no codes to fit.
    if (h == nullptr || flow < 0 || flow >= ORU_FLOWS || h->af_ctrl[flow] == nullptr)
        return -1;
    const af_ctrl *c = h->af_ctrl[flow];
    oru_run_words_t &r = h->run;
    const float f = ORU_LENS_EFL_MM;
    r.fSensorEfl = f;
    ORU_LOGD("[smartAf]AFCalCoeff: sensor_elf: %f\n", (double)f);
    const float code_inf = static_cast<float>(c->otp.start), code_mac = static_cast<float>(c->otp.end);
    if (code_inf >= code_mac) {
        ORU_LOGE("[smartAf]AFCalCoeff: error(dCodeInf < dCodeMacro)\n");
        return -1;
    }
    const float f2 = f * f;
    const float shift_inf = f2 / (kInfDistMm - f), shift_mac = f2 / (kMacroDistMm - f);
    if (!(shift_inf < shift_mac)) {
        ORU_LOGE("[smartAf]AFCalCoeff: error(dLenShiftInf <= dLenShiftMacro)\n");
        return -1;
    }
    const float d_code = code_mac - code_inf, d_shift = shift_mac - shift_inf;
    r.fLenShift2CodeK[flow] = d_code / d_shift;
    r.fLenShift2CodeB[flow] = code_mac - shift_mac * r.fLenShift2CodeK[flow];
    r.fCode2LenShiftK[flow] = d_shift / d_code;
    r.fCode2LenShiftB[flow] = shift_mac - code_mac * r.fCode2LenShiftK[flow];
    ORU_LOGD("[smartAf]AFCalCoeff: code2lenshift k = %f b = %f\n", (double)r.fCode2LenShiftK[flow],
             (double)r.fCode2LenShiftB[flow]);
    ORU_LOGD("[smartAf]AFCalCoeff: lenshift2code k = %f b = %f\n", (double)r.fLenShift2CodeK[flow],
             (double)r.fLenShift2CodeB[flow]);
    for (int i = 0; i < 4; i++) {
        const float shift = static_cast<float>(static_cast<double>(f2) / (kDistMm[i] - static_cast<double>(f)));
        h->iDistCode[i][flow] = static_cast<int32_t>(r.fLenShift2CodeK[flow] * shift + r.fLenShift2CodeB[flow]);
    }
    const int32_t *dc = &h->iDistCode[0][0];
    ORU_LOGD("[smartAf]Code Threshold 5M[0x%x=%d] 2M[0x%x=%d] 35CM[0x%x=%d] 20CM[0x%x=%d] 15CM[0x%x=%d] "
             "7CM[0x%x=%d]\n",
             c->otp.start, (int)c->otp.start, (unsigned)dc[0 * ORU_FLOWS + flow], dc[0 * ORU_FLOWS + flow],
             (unsigned)dc[1 * ORU_FLOWS + flow], dc[1 * ORU_FLOWS + flow], (unsigned)dc[2 * ORU_FLOWS + flow],
             dc[2 * ORU_FLOWS + flow], (unsigned)dc[3 * ORU_FLOWS + flow], dc[3 * ORU_FLOWS + flow], c->otp.end,
             (int)c->otp.end);
    return 0;
}

void AFInitVcmRange(int flow, ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = h->af_ctrl[flow];
    vcm_info_t *v = c->vcm_info;
    const uint32_t offset = static_cast<uint32_t>(h->vcm_info.iPosOffsetBase);
    v->offsetInit = c->otp.start > offset ? static_cast<int32_t>(c->otp.start - offset) : 0;
    const uint32_t full = c->otp.end + offset;
    v->fullRange = full < 1024 ? static_cast<int32_t>(full) : 1023;
}

void AFAdjustVcmRange(int flow, ST_AF_DATA_HANDLE *h)
{
    vcm_info_t *v = h->af_ctrl[flow]->vcm_info;
    const uint32_t inf = static_cast<uint32_t>(v->infiniteDistance);
    const uint32_t stride_offset = static_cast<uint32_t>(v->strideOffset);
    ORU_LOGD("[smartAf]AFAdjustVcmRange: before normalDistanceEnd = 0x%x, infiniteDistance = 0x%x\n",
             (unsigned)v->normalDistanceEnd, inf);
    uint32_t span = static_cast<uint32_t>(v->normalDistanceEnd) - inf;
    uint32_t large = large_step(v->normalStep, v->normalStrideRatio);
    ORU_LOGD("[smartAf]AFAdjustVcmRange: normal range = 0x%x, large_step = 0x%x\n", span, large);
    // (a large step of 0 would divide by zero: the end stays as it is)
    if (large != 0)
        v->normalDistanceEnd = static_cast<int32_t>(inf + round_span(span, large, stride_offset));
    span = static_cast<uint32_t>(v->videoDistanceEnd) - inf;
    large = large_step(v->videoStep, v->videoStrideRatio);
    ORU_LOGD("[smartAf]AFAdjustVcmRange: video range = 0x%x, large_step = 0x%x\n", span, large);
    // (a large step of 0 would divide by zero: the end stays as it is)
    if (large != 0)
        v->videoDistanceEnd = static_cast<int32_t>(inf + round_span(span, large, stride_offset));
    ORU_LOGD("[smartAf]AFAdjustVcmRange: after normalDistanceEnd = 0x%x, videoDistanceEnd = 0x%x, infiniteDistance = "
             "0x%x\n",
             (unsigned)v->normalDistanceEnd, (unsigned)v->videoDistanceEnd, inf);
}

void AFAdjustVcmRangeModify(int flow, ST_AF_DATA_HANDLE *h)
{
    const af_ctrl *c = h->af_ctrl[flow];
    vcm_info_t *v = c->vcm_info;
    const uint32_t offset = static_cast<uint32_t>(h->vcm_info.iPosOffsetBase);
    const uint32_t step = static_cast<uint32_t>(v->coarseStep);
    // A margin above the infinity code would wrap the unsigned subtraction.
    const uint32_t inf = c->otp.start > offset ? c->otp.start - offset : 0;
    v->infiniteDistance = static_cast<int32_t>(inf);
    // (a coarse step of 0 would divide by zero: the end stays as it is)
    if (step != 0)
        v->normalDistanceEnd = static_cast<int32_t>(inf + ((c->otp.end + step - 1 - inf) / step) * step + step);
    ORU_LOGD("[smartAF]: modify infinite %d normalEnd %d\n", v->infiniteDistance, v->normalDistanceEnd);
}

void AFCopyVcmCalib(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr || !flows_ready(h))
        return;
    af_ctrl *c0 = h->af_ctrl[0];
    const af_ctrl *c1 = h->af_ctrl[1];
    c0->otp = c1->otp;
    c0->vcm_info->offsetInit = c1->vcm_info->offsetInit;
    c0->vcm_info->fullRange = c1->vcm_info->fullRange;
    for (int i = 0; i < 4; i++)
        h->iDistCode[i][0] = h->iDistCode[i][1];
    h->iExtendMinCode[0] = h->iExtendMinCode[1];
    h->iExtendMaxCode[0] = h->iExtendMaxCode[1];
}

void OruAFRunInit(ST_AF_DATA_HANDLE *h)
{
    // No handle: every reset below would write through NULL.
    if (h == nullptr)
        return;
    ORU_LOGD("[smartAf]AFRunInit +\n");
    h->runInitDone = 1;
    h->runInitThree = 3;
    h->eAFType = 1;
    h->eFocusMode = 6;
    h->eFocusState = 0;
    h->phone = 0;
    h->screens = 0;
    for (int f = 0; f < ORU_FLOWS; f++) {
        h->stage[f] = 0;
        af_ctrl *c = h->af_ctrl[f];
        // No record (a failed or undone init): its words would be written through NULL.
        if (c == nullptr)
            continue;
        c->runStarted = 1;
        af_focus_block_t &b = h->stFocusBlock[f];
        ORU_LOGD("[smartAf]AFRunInit: curr_pos.code = 0x%x, af_ctrl[%d]->curr.code = 0x%x, uiCurCodeBak = 0x%x\n",
                 (unsigned)b.curr_pos.code, f, c->curr.code, b.uiCurCodeBak);
        c->curr.code = b.uiCurCodeBak;
        c->start_expo_time = c->end_expo_time = 0;
        c->delay_time = c->before_time = c->lens_time = c->after_time = 0;
        std::memset(c->runClearWords, 0, sizeof c->runClearWords);
    }
    ORU_LOGD("[smartAf]AFRunInit -\n");
}

int OruAFRunCommonInit(ST_AF_DATA_HANDLE *h)
{
    // No handle: every reset below would write through NULL.
    if (h == nullptr)
        return -1;
    ZelAFDeviceImpl *d = h->afdevice;
    oru_run_words_t &r = h->run;
    ORU_LOGD("[smartAf]AFRunCommonInit +\n");
    // The laser and depth readings of the previous run and their judgement.
    std::memset(h->aiLaserDis, 0,
                offsetof(ST_AF_DATA_HANDLE, bPointLightDone) - offsetof(ST_AF_DATA_HANDLE, aiLaserDis));
    std::memset(h->usLaserCode, 0, sizeof h->usLaserCode);
    r.usLaserCodeOfPri = r.usLaserCodeOfSec = 0;
    r.usMixDistCodeOfFlow0 = r.usMixDistCodeOfFlow1 = 0;
    if (h->run.bKeepTriggerPara != 1)
        OruAFTriggerParamInit(h);
    // The camera-open trigger belongs to the run it started: once that run is
    // over the watch goes on from plain triggers.
    h->iOpenCameraTrigger = 0;
    h->bFirstMotionWatch = 0;
    // A new watch follows the run: its first still frame reports watching (8)
    // again, not the move result of the watch before, and a refocus the
    // manager asked for while the run went on was served by that run.
    h->bMoveResultSet = 0;
    h->bMoveInTrigger = 0;
    h->bMoveToHoldInTrigger = 0;
    h->face.bInFocusRestartDone = 0;
    h->face.iInFocusFaceStableCnt = 0;
    // The next run gathers its own hybrid data (an infinity start included),
    // prepares itself on its first frame (a one-step run moves again), takes
    // its own point-light and enlarge decisions and accepts no move held
    // before it.
    h->iGetHybridDataFlag = 1;
    h->bHybridInit = 1;
    h->inFastAFProcess = 0;
    h->InfFlag = 0;
    h->bNearMultiDepth = 0;
    h->bSmallCentreWin = 0;
    h->bPointLightDone = 0;
    h->bEnlargeDone = 0;
    h->bMoveFrmFlag = 0;
    r.iChoosePointCurveFlag = 0;
    r.iApDirectFlag = r.iApDirectDone = 0;
    r.iSunFlag = 0;
    // The hand-over of a run where only the primary searched ends with that
    // run: kept, the next run's primary would never take a focus step (the
    // set-up that also clears it is skipped by runs that configure no window).
    h->stageWork.iTransferFlag[0] = h->stageWork.iTransferFlag[1] = 0;

    uint32_t w = 0, ht = 0;
    if (d == nullptr || d->af_get_preview_size == nullptr || d->af_get_preview_size(d, &w, &ht) != 0) {
        ORU_LOGE("[smartAf]AFRunCommonInit: af_get_preview_size error\n");
        return -1;
    }
    h->preview_width = static_cast<int32_t>(w);
    h->preview_height = static_cast<int32_t>(ht);
    if (h->preview_width < kPreviewMin || h->preview_width > kPreviewMax || h->preview_height < kPreviewMin ||
        h->preview_height > kPreviewMax) {
        ORU_LOGE("[smartAf]AFRunCommonInit: illegal preview width/height: %d/%d\n", h->preview_width,
                 h->preview_height);
        return -1;
    }
    ORU_LOGD("[smartAf]AFRunCommonInit: preview_size: w = %d, h = %d\n", h->preview_width, h->preview_height);
    if (h->laser_enable == 1) {
        if (d->af_get_laser_nv_info == nullptr || d->af_get_laser_nv_info(d, &h->stLaserNvInfo) != 0)
            ORU_LOGE("[smartAf]%s: af_get_laser_nv_info function is error\n", "AFRunCommonInit");
        const laser_nv_info_t &nv = h->stLaserNvInfo;
        ORU_LOGE("[smartAf]%s: offset:%d, xtalk:%d, x:%f, y:%f, w:%f, h:%f, angle:%f\n", "AFRunCommonInit",
                 (int)nv.offset, (int)nv.xtalk, nv.x, nv.y, nv.width, nv.height, nv.angle);
    }

    for (int f = 0; f < ORU_FLOWS; f++) {
        af_focus_block_t &b = h->stFocusBlock[f];
        b.curr_pos.contrast = 0;
        b.curr_pos.code = static_cast<int32_t>(b.uiCurCodeBak);
        b.CurveTopIndex[0] = b.CurveTopIndex[1] = -1;
        b.CurveTopIndex[2] = 0;
        // The last run's end does not carry into the next one (which would
        // otherwise end at once, where the last one ended).
        b.bRunDone = 0;
        h->enlarge_flag[f] = 0;
        // The curves and what was found on them belong to the run.
        std::memset(b.curve, 0, sizeof b.curve);
        std::memset(&b.curve6, 0, sizeof b.curve6);
        std::memset(b.curveResult, 0, sizeof b.curveResult);
        h->trip[f] = af_trip_t{};
        if (h->stAELock[f].bAElockFlag == 1) {
            h->stAELock[f].bAElockFlag = 0;
            h->stAELock[f].iAELockState = 3;
            if (d->af_set_ae_lock != nullptr)
                d->af_set_ae_lock(d, f, 0);
            ORU_LOGD("[smartAf]AFRunCommonInit: AE lock un in common init\n");
        }
        if (h->bAWBLockFlag[f] == 1) {
            h->bAWBLockFlag[f] = 0;
            if (d->af_set_awb_lock != nullptr)
                d->af_set_awb_lock(d, f, 0);
            ORU_LOGI("[smartAf]AFRunCommonInit: AWB lock un in common init\n");
        }
        b.point_light_Flag = 0;
        b.bLightRangeFlag = b.bLightArithmetic = 0;
        std::memset(b.pointLightWords, 0, sizeof b.pointLightWords);
        h->stAELock[f].waitCnt = 0;
        h->gsenSceneWait[f] = 0;  // a moving phone delays each run by at most its own four frames
        r.down_hill[f] = h->stFocusBlock[f].next_stage = 0;
        // Coarse frames count from the run's start: its first one checks the
        // light count even when PreparePost enters Coarse at once.
        b.iCoarseCnt = 0;
        // So do the run's start contrast, start direction and stage waits,
        // and the no-delay mark its last step may have left unused.
        b.iPrepareContrast = 0;
        b.infinite_wait_frame_cnt = 0;
        h->init_direction[f] = 0;
        h->noDelayOnce[f] = 0;
        // A single-frame rise of the last run's Try sent it straight to the
        // coarse sweep; this run's Try decides afresh.
        h->coarseDirect[f] = 0;
        // The zone analysis may let a fresh run's first sweep go on past a
        // zone top, as after every hand-over.
        r.continue_steps[f] = 3;
        // iFocusFail stays: it is the last run's verdict, which the watch
        // after this reset reads (a failed run asks for a new one).
        h->iAssistFlashFrameCnt[f] = 0;
        r.iDstCode[f] = r.iMoveWaitFlag[f] = r.iPointCurveChecked[f] = 0;
        r.iNormalTopIndex[f] = r.iPointTopIndex[f] = -1;
        r.using_zone_index[f] = 0;
        if (h->af_ctrl[f] != nullptr)
            h->af_ctrl[f]->state = 3;
        h->last_contrast[f] = kNoContrast;
        h->Camera_Enable[f] = 1;
        h->iVCMStep[f] = h->vcm_info.coarseStep;
        h->iCodeBackup[f] = static_cast<int32_t>(b.uiCurCodeBak);
        if (h->af_ctrl[f] != nullptr)
            ORU_LOGD("[smartAf]AFRunCommonInit: common init: curr_pos.code = 0x%x, af_ctrl[%d]->curr.code = 0x%x, "
                     "uiCurCodeBak = 0x%x\n",
                     (unsigned)b.curr_pos.code, f, h->af_ctrl[f]->curr.code, b.uiCurCodeBak);
    }
    h->analysisCount = 0;
    std::memset(&h->analysisCopy, 0, sizeof h->analysisCopy);
    // The AP's trip of the next run starts at its first point.
    h->ap_step_cnt = 0;
    std::memset(&h->apTrip, 0, sizeof h->apTrip);
    ORU_LOGD("[smartAf] %s Set default vcm step %d %d\n", __func__, h->iVCMStep[0], h->iVCMStep[1]);

    h->iSingalOrDualMode = 1;
    OruAFGetCurrentMode(h);
    const int n = h->iSingalOrDualMode != 0 ? 2 : 1;
    for (int f = 0; f < n; f++) {
        ORU_LOGD("[AFcommon]: iSingalOrDualMode = %d\n", h->iSingalOrDualMode);
        if (OruAFOnlySetOperator(h, f, 3) != 0) {
            ORU_LOGE("[AFcommon]: AFRunCommonInit point ERR\n");
            h->MStage = 5;
            return -1;
        }
        OruAFAdjustRectInit(f, h);
    }
    h->iNightRectModify = 0;
    h->eRelType = 1;
    h->exifWork.flagC &= static_cast<uint8_t>(~kWinTypeBits);
    r.iD2State = 0;
    h->iLargeDefaultWin = 0;
    r.iAssistantFlashOn = 0;
    r.iAssistantFlashWords[0] = r.iAssistantFlashWords[1] = 0;
    h->bNeedAssistFlash = 0;
    ORU_LOGD("[smartAf]AFRunCommonInit -\n");
    return 0;
}
