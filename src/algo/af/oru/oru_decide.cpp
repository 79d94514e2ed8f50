// Decisions of the dual-camera core at the end of a coarse search.
#include "algo/af/oru/oru_decide.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "algo/af/oru/oru_core_if.h"
#include "algo/af/oru/oru_fusion.h"
#include "algo/af/oru/oru_infinity.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"
#include "algo/af/oru/oru_peer.h"
#include "algo/af/oru/oru_process.h"

namespace {
// These window bits also work in combination. Zone with point (6) marks an ending at infinity,
// normal with zone (3) the enlarged window, and all three (7) the big enlarged window. A new
// ending needs a value that does not collide with these.
constexpr uint8_t kBitNormal = 1, kBitZone = 2, kBitPoint = 4;
constexpr uint8_t kExifAssistLight = 0x80;  // EXIF flag byte A: the run used the assist light
constexpr int32_t kLightScale = 8388608;      // light count numerator
// PointLightCheckMultiPeak compares this directly with the contrast stored in curve 6. It is about
// 95 % of kLightScale.
constexpr int32_t kSaturatedLight = 7969176;  // a light count above this is saturated
constexpr int32_t kNearMargin = 32;           // codes above the infinity code still counted as far
constexpr int kSqrtMaxPasses = 200;
constexpr int32_t kMaxLensCode = 1023;        // the lens code is a 10-bit field

// Curves of the focus block as AFSaveFocusTripInfo fills them: an enlarged
// run keeps its enlarged window in curve 3 and its big enlarged window in
// curve 4 (the analysis modes 3 and 4 file their results under the same
// numbers); a face run its face window in curve 3 and its large face window
// in curve 5.
enum { kCurveNormal = 0, kCurveZone = 1, kCurveLarge = 3, kCurveBigLarge = 4 };
enum { kCurveFace = 3, kCurveLargeFace = 5 };

// There is no null check here: af_ctrl[f] and its vcm_info must exist. FocusProcessCoarseEnd tests
// both before it starts a decision; any other caller has to guarantee the same.
const vcm_info_t &vcm(const ST_AF_DATA_HANDLE *h, int f)
{
    return *h->af_ctrl[f]->vcm_info;
}

uint32_t otp_start(const ST_AF_DATA_HANDLE *h, int f)
{
    return h->af_ctrl[f]->otp.start;
}

// The curve choice's window type goes to the EXIF flag byte C (bits 0-2
// flow 0, 3-5 flow 1), where the learning gates read it.
void set_bits(ST_AF_DATA_HANDLE *h, int f, uint8_t bits)
{
    // Flow 1 with bits 6 gives 6 << 3 = 48, which leaves flow 0's three bits alone. The value is
    // OR-ed in, so a second choice in the same run adds to the first instead of replacing it.
    const uint8_t b = static_cast<uint8_t>((bits & 7) << (3 * f));
    h->exifWork.flagC = static_cast<uint8_t>(h->exifWork.flagC | b);
}

// The zone choice of a contrast or face result goes to the debug record.
void record_zone_choice(int flow, ST_AF_DATA_HANDLE *h)
{
    h->debugRecord[flow].contrastTreatWord = h->stFocusBlock[flow].using_zone_index;
}

// A count beyond the curve's 60 points would read past it.
int size_of(const af_trip_t &info)
{
    return info.step_cnt < 0 ? 0 : (info.step_cnt > AF_CURVE_POINTS ? AF_CURVE_POINTS : info.step_cnt);
}

int32_t learned_inf(ST_AF_DATA_HANDLE *h, int f)
{
    uint16_t c[ORU_FLOWS] = {0, 0};
    OruAFGetInfiniteCode(h, &c[0], &c[1]);
    return c[f];
}

// With a highly reliable depth map only a distance under 350 counts. With the reliability at 0 the
// depth spread decides: an average of 80 is enough alone, while an average of 10 needs a laser
// depth of field of at least 80 beside it.
bool macro_multi_depth(const ST_AF_DATA_HANDLE *h)
{
    return (h->iDmapDist < 350 && h->iDmapHighReliable == 1) ||
           (h->iDmapHighReliable == 0 &&
            (h->iMultiDepthAvg > 79 || (h->iMultiDepthAvg > 9 && h->run.iLaserRectDOF > 79)));
}

// The lens move that closes a decision: the primary walks there in bounded
// steps, the secondary is set at once and ends.
void move_to_result(int f, ST_AF_DATA_HANDLE *h)
{
    // The target must be read before MultipleSetVcm runs, because that call overwrites
    // curr_pos.code with the next intermediate step. The target lives on in iDstCode[0], and
    // next_stage tells whether the walk goes on or has ended.
    const int32_t code = h->stFocusBlock[f].curr_pos.code;
    if (f == 0) {
        h->run.iDstCode[0] = code;
        MultipleSetVcm(0, h);
        h->stage[0] = h->stFocusBlock[0].next_stage;
    } else {
        OruAFSetVcmCode(1, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
        h->stage[1] = ORU_STAGE_END;
    }
}

// Ratio of the peak to the curve's minima around it, as the slope tests use it.
struct slope_t {
    // For a peak on the first or last point only ratio is filled. left, right and rule keep their
    // zeros, so at_end has to be tested before any of them is read.
    bool at_end;
    float ratio, left, right;
    int rule;  // 0 left, 1 right, 2 middle (interior peaks)
};

// Each ratio is the peak over the minimum plus one: a peak of 1000 over a minimum of 499 gives
// 2.0. A peak at an end is measured against the minimum of the whole curve, an interior one
// against each side separately, and the larger ratio is kept. The caller must pass a top index
// inside the curve's array.
slope_t peak_slope(const af_curve_t *curve, int size, int top)
{
    slope_t s = {false, 0.0f, 0.0f, 0.0f, 0};
    const int32_t tc = curve->pt[top].contrast;
    int32_t mn = tc;
    int mi = top;
    if (top == 0 || top == size - 1) {
        s.at_end = true;
        AFGetSlopeLeft(top, curve, 0, size, &mn, &mi, tc, &s.ratio);
        return s;
    }
    int32_t lmin = tc, rmin = tc;
    int li = top, ri = top;
    AFGetCurveLeftMinContrast(top, curve, 0, &lmin, &li, tc);
    AFGetCurveRightMinContrast(top, curve, size, &rmin, &ri, tc);
    const int mid = (li + ri) >> 1;
    // min + 1 in 64 bits: a focus value held at INT32_MAX would wrap it negative
    s.left = static_cast<float>(tc) / static_cast<float>(static_cast<int64_t>(lmin) + 1);
    s.right = static_cast<float>(tc) / static_cast<float>(static_cast<int64_t>(rmin) + 1);
    s.ratio = s.left > s.right ? s.left : s.right;
    // The peak's place is judged against the midpoint of the two minima, with two points of
    // tolerance. With minima at 0 and 8 the midpoint is 4: index 1 is left, index 7 is right, and
    // 2 to 6 are middle.
    if (top < mid - 2)
        s.rule = 0;
    else if (top > mid + 2)
        s.rule = 1;
    else
        s.rule = 2;
    return s;
}

// The stronger the peak's contrast, the smaller the rise that is accepted: a peak of 20000 needs a
// ratio of 1.04, one of 5000 needs 1.07.
float fast_threshold(int32_t top)
{
    return top >= 32768 ? 1.02f : top >= 16384 ? 1.04f : top >= 8192 ? 1.05f : 1.07f;
}

bool fast_flow(int f, const ST_AF_DATA_HANDLE *h)
{
    return h->iFps > 24 && f == 0 && h->af_ctrl[0]->single_frame_af == 0 && h->enlarge_flag[0] == 0;
}

// This writes only the flag bits and the target code. Moving the lens stays with the caller, which
// has to do it afterwards.
void infinity_ending(int f, ST_AF_DATA_HANDLE *h)
{
    set_bits(h, f, kBitZone | kBitPoint);
    h->stFocusBlock[f].curr_pos.code = learned_inf(h, f);
}

const af_curve_result_t &curve_flags(const ST_AF_DATA_HANDLE *h, int f, int kind)
{
    return h->stFocusBlock[f].curveResult[kind];
}
}  // namespace

// ---- coarse end, flash and AE lock -----------------------------------------------------------------

void FocusProcessCoarseEnd(int flow, int type, zel_afcore_t *core)
{
    // No context, a flow outside the per-flow arrays, or a flow whose af_ctrl
    // record the init did not create: the steps would read outside memory.
    if (core == nullptr || core->handle == nullptr || flow < 0 || flow >= ORU_FLOWS)
        return;
    auto *h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    if (h->af_ctrl[flow] == nullptr || h->af_ctrl[flow]->vcm_info == nullptr)
        return;
    // The flag is shared by both flows, so the first flow to end runs the analysis and the second
    // finds it done. It stands ahead of the choice because the decisions below read laser and
    // depth-map fields.
    if (h->iLaserDmapAnalysed == 0) {
        h->iLaserDmapAnalysed = 1;
        FocusLaserAndDMAPAnalysis(h);
    }
    // A single-frame run moves to its result without waiting for the
    // exposure window of the frame.
    if (h->af_ctrl[flow]->single_frame_af == 1)
        h->iSingleFrameEnd[flow] = 1;
    int result;
    // The two branches judge at different times. The point-light choice returns nothing, so its
    // analysis word is judged here afterwards; FocusCoarseChooseNormal judges inside finish_normal
    // and hands the result back.
    if (h->stFocusBlock[flow].point_light_Flag == 1) {
        FocusCoarseChoosePointLight(flow, h);
        result = AFJudgeResult(&h->trip[flow].af_analysis);
    } else {
        result = FocusCoarseChooseNormal(flow, type, h);
    }
    OruAFSetFocusResult(flow, result, core);
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_choose_point_curve_flag != nullptr)
        d->af_set_choose_point_curve_flag(flow, d, h->run.iChoosePointCurveFlag != 0 ? 1 : 0);
    ORU_LOGD("[smartAf]%s: ret = %d\n", __func__, 1);
}

// Both values are compared as unsigned, and an exposure value equal to the threshold already asks
// for the light.
int check_ae_need_flash(ST_AF_DATA_HANDLE *h, uint32_t expo_value)
{
    const uint32_t th = static_cast<uint32_t>(h->flashDevWords[2]);
    ORU_LOGD("%s, cur_expo_value=0x%x, expo_value_threshold=0x%x\n", __func__, expo_value, th);
    return expo_value >= th ? 1 : 0;
}

// The assistant mode has priority: 1 lets the exposure value decide, 2 forces the light and 3
// forbids it. Only mode 0 looks at flash_mode, where 1 asks the exposure value, 2 means yes and
// anything else means no. An unknown assistant mode is logged and answers no.
int Orucheck_focus_need_flash(ST_AF_DATA_HANDLE *h, int32_t flash_mode, int32_t assistant_mode, uint32_t expo_value)
{
    switch (assistant_mode) {
    case 0:
        if (flash_mode == 1)
            return check_ae_need_flash(h, expo_value);
        return flash_mode == 2 ? 1 : 0;
    case 1:
        return check_ae_need_flash(h, expo_value);
    case 2:
        return 1;
    case 3:
        return 0;
    default:
        ORU_LOGE("%s, assistant_flash_mode=%d error\n", __func__, assistant_mode);
        return 0;
    }
}

// Only runs of type 2 or 3 may switch the light on, and a light that is already on is left alone,
// so repeated calls do not restart the frame counters. When the light is not needed, both the run
// flag and the request flag are cleared.
void check_assistant_flash_need(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    oru_run_words_t &r = h->run;
    if (type != 2 && type != 3) {
        ORU_LOGD("af_type is not TAF or FCAF!!\n");
        return;
    }
    if (r.iAssistantFlashOn == 1) {
        ORU_LOGD("assistant flash already on!!\n");
        return;
    }
    ORU_LOGI("[smartAf]%s: flash_mode=%d[0:auto; 1:on; 2:off; 3:torch], assistant_flash_mode=%d[0:default; 1:auto; "
             "2:on; 3:off]\n",
             __func__, h->flash_mode, h->assistant_flash_mode);
    if (Orucheck_focus_need_flash(h, h->flash_mode, h->assistant_flash_mode, h->ae_expo_value) != 1) {
        ORU_LOGD("[smartAf]%s: focus don't need assistant af\n", __func__);
        r.iAssistantFlashOn = 0;
        h->bNeedAssistFlash = 0;
        return;
    }
    ORU_LOGI("[smartAf]%s: focus need assistant af, turn on flash.\n", __func__);
    ZelAFDeviceImpl *d = h->afdevice;
    if (d->af_do_assistant_flash != nullptr)
        d->af_do_assistant_flash(d, 1, 0);
    // The exposure lock is released on this flow, and on the other one when both cameras run, so
    // that exposure can follow the new light. A lock held from before would keep the exposure of
    // the dark scene.
    const int other = 1 - flow;
    if (d->af_set_ae_lock != nullptr)
        d->af_set_ae_lock(d, flow, 0);
    h->stAELock[flow].bAElockFlag = 0;
    if (h->dcamera_enable == 1 && other >= 0 && other < ORU_FLOWS) {
        if (d->af_set_ae_lock != nullptr)
            d->af_set_ae_lock(d, other, 0);
        h->stAELock[other].bAElockFlag = 0;
        h->iAssistFlashFrameCnt[other] = 0;
    }
    r.iAssistantFlashOn = 1;
    // The run's AE preparation, face checks and EXIF record follow the light.
    h->bNeedAssistFlash = 1;
    // FocusAssistFlashReady counts from this zero, so frames taken before the light came on do not
    // shorten the wait.
    h->iAssistFlashFrameCnt[flow] = 0;
    h->exifWork.flagA |= kExifAssistLight;
}

// The answer 1 lets the run go on and 0 asks it to wait another frame. Only a face or a type 2 run
// that has no lock yet can wait; with the assist light on, no lock is taken and the answer is 1 at
// once.
int FocusCheckNeedAeLock(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    // The subtraction is done in 64 bits because both luminances are unsigned: a current value of
    // 40 against a target of 50 must give 10, not a wrapped 32-bit number.
    const int64_t diff = static_cast<int64_t>(static_cast<uint32_t>(h->ae_cur_lum)) -
                         static_cast<int64_t>(static_cast<uint32_t>(h->ae_target_lum));
    const int32_t d = static_cast<int32_t>(diff < 0 ? -diff : diff);
    ORU_LOGI("[smartAf]%s: ae_cur_lum = %u, ae_target_lum = %u, iAEDelta= %d\n", __func__,
             static_cast<uint32_t>(h->ae_cur_lum), static_cast<uint32_t>(h->ae_target_lum), d);
    oru_ae_lock_t &ae = h->stAELock[flow];
    if ((h->face.bFaceDetect == 1 || type == 2) && ae.bAElockFlag == 0) {
        ORU_LOGD("[smartAf]AFFocusProcess: FaceDetected or TAF, need AE lock in contrast AF\n");
        if (h->run.iAssistantFlashOn == 0) {
            // Waiting needs all four conditions at once: a difference of 10 or more, fewer than 16
            // counted calls, exposure not stable and no face hold. The count is raised before the
            // test, so from zero the 16th call takes the lock even if exposure never settles.
            ae.waitCnt++;
            if (d > 9 && ae.waitCnt < 16 && h->ae_stable != 1 && h->face.bFaceMoveToHold != 1)
                return 0;
            ORU_LOGI("[smartAf]%s: don't need assistant flash, set ae lock here\n", __func__);
            ZelAFDeviceImpl *dev = h->afdevice;
            if (dev != nullptr && dev->af_set_ae_lock != nullptr)
                dev->af_set_ae_lock(dev, flow, 1);
            // The flag is set even when the device has no lock callback; otherwise each later call
            // would enter the wait again.
            ae.bAElockFlag = 1;
            ORU_LOGD("FocusCheckNeedAeLock: hold_cnt %d infinite_wait_frame_cnt %d\n", h->trip[flow].hold_cnt,
                     h->stFocusBlock[flow].infinite_wait_frame_cnt);
        }
    }
    return 1;
}

// Stable exposure alone is not enough: the counter must have reached 5 since the light was
// switched on, which keeps a stable state reported before the light took effect from passing.
int FocusAssistFlashReady(int flow, ST_AF_DATA_HANDLE *h)
{
    return h->ae_stable != 0 && h->iAssistFlashFrameCnt[flow] > 4 ? 1 : 0;
}

// ---- peak reliability ----------------------------------------------------------------------------------

int AFGetHalfStepCount(int flow, const af_trip_t *info, const ST_AF_DATA_HANDLE *h)
{
    const vcm_info_t &v = vcm(h, flow);
    if (info->step == 0)
        return 3;
    // A coarse step of 0 would divide by zero: the count of a stride-less trip.
    if (v.coarseStep == 0)
        return 3;
    // This is half the number of coarse positions over the lens range. A range of 100 to 600 with
    // a step of 50 gives 500 / 50 + 1 = 11 positions, so 5. fullRange must not lie below
    // offsetInit, as the difference is taken as unsigned.
    const uint32_t span = static_cast<uint32_t>(v.fullRange - v.offsetInit);
    return static_cast<int>((span / static_cast<uint32_t>(v.coarseStep) + 1) / 2);
}

void AFGetCurveLeftMinContrast(int top, const af_curve_t *curve, int from, int32_t *min, int *min_index,
                               int32_t top_contrast)
{
    *min = top_contrast;
    *min_index = top;
    // The strict comparison keeps the first of several equal minima, on this side the one farthest
    // from the peak. That index moves the midpoint peak_slope works with. When no point is lower,
    // the minimum stays the peak itself and the ratio ends just below 1.
    for (int i = from; i < top; i++) {
        if (curve->pt[i].contrast < *min) {
            *min = curve->pt[i].contrast;
            *min_index = i;
        }
    }
}

void AFGetCurveRightMinContrast(int top, const af_curve_t *curve, int size, int32_t *min, int *min_index,
                                int32_t top_contrast)
{
    *min = top_contrast;
    *min_index = top;
    // The scan runs away from the peak, so among equal minima the one nearest to the peak is kept,
    // the opposite of the left side.
    for (int i = top + 1; i < size; i++) {
        if (curve->pt[i].contrast < *min) {
            *min = curve->pt[i].contrast;
            *min_index = i;
        }
    }
}

// The range from..to is whatever the caller gives and may include points right of the peak;
// peak_slope passes the whole curve for a peak at an end.
void AFGetSlopeLeft(int top, const af_curve_t *curve, int from, int to, int32_t *min, int *min_index,
                    int32_t top_contrast, float *ratio)
{
    *min = top_contrast;
    *min_index = top;
    for (int i = from; i < to; i++) {
        if (curve->pt[i].contrast < *min) {
            *min = curve->pt[i].contrast;
            *min_index = i;
        }
    }
    *ratio = static_cast<float>(top_contrast) / static_cast<float>(static_cast<int64_t>(*min) + 1);
}

namespace {
// The band says how complete the sweep is compared with half the range. With a half count of 5,
// four points give band 0, five to seven give band 1 and eight or more give band 2.
int band(int size, int half)
{
    return size < half ? 0 : (size <= half + 2 ? 1 : 2);
}
// These tables are indexed by the band, so a longer curve has to show a clearer peak. The double
// tables serve peaks in the middle, where either side may pass; for normal curves they ask less
// than the single ones, 1.08 against 1.2 in band 1.
const float kSlopeNormal[3] = {1.08f, 1.2f, 1.7f};
const float kSlopePoint[3] = {1.2f, 1.27f, 2.0f};
const float kDoubleNormal[3] = {1.06f, 1.08f, 1.2f};
const float kDoublePoint[3] = {1.2f, 1.27f, 1.27f};
}  // namespace

// The result is a grade, not a yes or no: 0 unreliable, 2 a peak at an end, 3 an interior peak. A
// ratio of 1.25 in band 1 passes for a normal curve (1.2) but fails for a point-light curve
// (1.27).
int SlopeReliableCheck(const ST_AF_DATA_HANDLE *h, int is_point, float ratio, int size, int half, int at_end)
{
    (void)h;
    const float th = (is_point == 1 ? kSlopePoint : kSlopeNormal)[band(size, half)];
    if (ratio >= th)
        return at_end != 0 ? 2 : 3;
    return 0;
}

int SlopeReliableDoubleCheckInPointLight(float ratio_left, float ratio_right, int size, int half)
{
    const float th = kDoublePoint[band(size, half)];
    return ratio_left >= th || ratio_right >= th ? 3 : 0;
}

// Grade 4 comes from here alone. FocusCoarseChoosePointLight sends it to HightReliableChooseCurve,
// so a point-light curve, which stops at 3, cannot start that path.
int SlopeReliableDoubleCheckNoPointLight(float ratio_left, float ratio_right, int size, int half)
{
    const float th = kDoubleNormal[band(size, half)];
    return ratio_left >= th || ratio_right >= th ? 4 : 0;
}

int SlopeReliableDoubleCheck(const ST_AF_DATA_HANDLE *h, int is_point, float ratio_left, float ratio_right, int size,
                             int half)
{
    (void)h;
    if (is_point == 1)
        return SlopeReliableDoubleCheckInPointLight(ratio_left, ratio_right, size, half);
    return SlopeReliableDoubleCheckNoPointLight(ratio_left, ratio_right, size, half);
}

// Despite the name, 0 stands for flat or unusable and a higher number for a better peak. Callers
// test for more than 1, or for exactly 4. The analysis must have run on the same info first, since
// its bit 0 rejects the curve and top_index comes from it.
int FocusCheckCurveFlat(int flow, const af_curve_t *curve, const af_trip_t *info, ST_AF_DATA_HANDLE *h,
                        int top_index, int is_point)
{
    const int size = size_of(*info);
    if ((info->af_analysis & 1) != 0) {
        ORU_LOGD("[smartAf]FocusCheckCurveFlat is exposed!\n");
        return 0;
    }
    if (size < 3) {
        ORU_LOGD("[smartAf]%s: The size is less than 3\n", __func__);
        return 0;
    }
    const int32_t use_light = h->stFocusBlock[flow].bLightArithmetic;
    if (is_point == 1 && use_light == 0) {
        ORU_LOGD("[smartAf]%s: bUseLightCurve %d reliable_flag %d\n", __func__, use_light, 0);
        return 0;
    }
    // A top index outside the curve's 60 points would read outside it.
    if (top_index < 0 || top_index >= AF_CURVE_POINTS)
        return 0;
    const int half = AFGetHalfStepCount(flow, info, h);
    const slope_t s = peak_slope(curve, size, top_index);
    int result;
    if (s.at_end) {
        result = SlopeReliableCheck(h, is_point, s.ratio, size, half, 1);
        if (is_point == 1)
            h->run.iPointCurveChecked[flow] = 1;
        ORU_LOGD("left or right reliable_flag %d\n", result);
        return result;
    }
    // The place found against the minima is checked again against the whole curve. With 20 points
    // the centre is 10, and a middle peak stays middle only from index 8 to 12; below that it
    // becomes left, above it right. A right peak before index 8 also becomes left.
    const int half_size = size >> 1;
    int rule = s.rule;
    if (rule == 1)
        rule = top_index >= half_size - 2 ? 1 : 0;
    else if (rule == 2)
        rule = top_index < half_size - 2 ? 0 : (top_index <= half_size + 2 ? 2 : 1);
    if (rule == 2) {
        result = SlopeReliableDoubleCheck(h, is_point, s.left, s.right, size, half);
        ORU_LOGD("middle reliable_flag %d\n", result);
    } else {
        result = SlopeReliableCheck(h, is_point, s.ratio, size, half, 0);
        if (rule == 0)
            ORU_LOGD("left reliable_flag %d\n", result);
        else
            ORU_LOGD("right reliable_flag %d\n", result);
    }
    // This mark makes ChoosePointCurve and CheckD2InfoAndUsePoint run the multi-peak treatment
    // later. It depends on the place of the peak and not on its grade, and a peak judged left does
    // not set it.
    if (is_point == 1 && rule != 0)
        h->run.iPointCurveChecked[flow] = 1;
    return result;
}

namespace {
// The light scale over a contrast + 1. A contrast of -1 would divide by zero:
// it counts as a divisor of 1.
int light_num(int32_t contrast)
{
    // Light count and contrast run in opposite directions: a contrast of 699 gives 8388608 / 700 =
    // 11983, a lower contrast gives a larger count. The sum is formed in 64 bits so that the
    // largest contrast does not wrap.
    const int64_t den = static_cast<int64_t>(contrast) + 1;
    return static_cast<int>(kLightScale / (den != 0 ? den : 1));
}
}  // namespace

// The largest count belongs to the smallest contrast, so this looks for the minimum over the whole
// curve. An empty curve gives 0.
int PointLightChooseMaxLightNum(int flow, const ST_AF_DATA_HANDLE *h, const af_curve_t *curve, const af_trip_t *info)
{
    (void)flow;
    (void)h;
    const int n = size_of(*info);
    if (n == 0)
        return 0;
    int32_t mn = curve->pt[0].contrast;
    for (int i = 1; i < n; i++)
        if (curve->pt[i].contrast < mn)
            mn = curve->pt[i].contrast;
    return light_num(mn);
}

// The smallest count belongs to the largest contrast, searched only near the infinity end. With
// infiniteDistance 100 and fineStep 8 the edge is 172; the first point beyond it is still
// compared, then the scan stops. This relies on codes that rise along the curve. An empty curve
// gives 0.
int PointLightChooseMinLightNum(int flow, const ST_AF_DATA_HANDLE *h, const af_curve_t *curve, const af_trip_t *info)
{
    const int n = size_of(*info);
    if (n == 0)
        return 0;
    const vcm_info_t &v = vcm(h, flow);
    const int32_t edge = v.infiniteDistance + 9 * v.fineStep;
    int32_t mx = curve->pt[0].contrast;
    for (int i = 1; i < n; i++) {
        if (curve->pt[i].contrast > mx)
            mx = curve->pt[i].contrast;
        if (curve->pt[i].code > edge)
            break;
    }
    return light_num(mx);
}

// ---- point-light decision ------------------------------------------------------------------------------

void AFSetOrDeferVcmCode(int flow, uint32_t code_a, uint32_t code_b, ST_AF_DATA_HANDLE *h)
{
    // In this video mode the lens does not move here. The start and the target are only stored,
    // which is why the caller passes the present code as code_a; in the other modes code_a is
    // ignored.
    if (h->videoMode == 4) {
        h->iVideoWalkCode = static_cast<int32_t>(code_a);
        h->iVideoTargetCode = static_cast<int32_t>(code_b);
        return;
    }
    OruAFSetVcmCode(flow, code_b, code_b, h);
}

// One call makes one step from uiCurCodeBak towards iDstCode, which the caller must have set. A
// distance within one step finishes the walk; otherwise next_stage asks for another call. At 20
// frames per second or less the basic step is doubled, as fewer frames are available for the walk.
void MultipleSetVcm(int flow, ST_AF_DATA_HANDLE *h)
{
    const vcm_info_t &v = vcm(h, flow);
    af_focus_block_t &b = h->stFocusBlock[flow];
    const bool slow = h->iFps <= 20;
    int32_t step = v.coarseStep * (slow ? 2 : 1);
    const int32_t dst = h->run.iDstCode[flow], cur = static_cast<int32_t>(b.uiCurCodeBak);
    const int32_t diff = dst - cur, ad = oru_iabs(diff);
    const int32_t range = oru_iabs(v.fullRange - v.offsetInit);
    int32_t next;
    // (a coarse step of 0 would divide by zero below: the lens goes straight there)
    if (ad <= step || step == 0) {
        next = dst;
    } else {
        // A range of five steps or less makes the far step 0 or negative: the
        // lens would stay or walk away and stage 6 would never end. The step
        // by distance takes over there.
        const int32_t far_step = step * (range / step - 5);
        // The far jump applies beyond three quarters of the lens range. With a range of 500 and a
        // step of 20 it is 20 x (25 - 5) = 400, used for distances above 375, so a distance of 450
        // leaves 50 for smaller steps.
        const bool far = ad > (3 * range) / 4 && far_step > 0;
        if (slow) {
            // At the slow rate the jump stops about two steps short. With a doubled step of 40 and
            // a distance of 300 it is 40 x (7 - 2) = 200; the remaining 100 is walked in single
            // steps.
            if (far)
                step = far_step;
            else if (ad > 6 * step)
                step = step * (ad / step - 2);
            h->run.iMoveWaitFlag[flow] = 0;
        } else {
            // At the fast rate about three steps are left over: a step of 20 and a distance of 200
            // give 20 x (10 - 3) = 140. Between six and eight steps a third of the distance is
            // taken, so 130 gives 43.
            if (far)
                step = far_step;
            else if (ad > 8 * step)
                step = step * (ad / step - 3);
            else if (ad > 6 * step)
                step = ad / 3;
            h->run.iMoveWaitFlag[flow] = h->af_ctrl[flow]->single_frame_af == 0 ? 1 : 0;
        }
        next = cur + (diff < 0 ? -step : step);
        // The range-based step may pass a destination near the range end: a
        // code outside the lens's 10-bit field would reach the actuator cut to
        // its low bits.
        if (next < 0)
            next = 0;
        else if (next > kMaxLensCode)
            next = kMaxLensCode;
    }
    // Arrival is tested on the code itself, so a clamped step that lands on the target also ends
    // the walk. On arrival the stage is set here; otherwise only next_stage changes and the caller
    // copies it to the stage.
    if (next == dst) {
        h->stFocusBlock[flow].next_stage = ORU_STAGE_END;
        h->stage[flow] = ORU_STAGE_END;
    } else {
        h->stFocusBlock[flow].next_stage = ORU_STAGE_MULTIPLE_SET;
    }
    ORU_LOGD("[smartAF] %s Cur %d Next %d Dst %d\n", __func__, cur, next, dst);
    OruAFSetVcmCode(flow, static_cast<uint32_t>(next), static_cast<uint32_t>(next), h);
    // curr_pos now holds the step just taken and not the final target. Code that needs the target
    // after this call must use iDstCode.
    b.curr_pos.code = next;
}

void check_assistant_flash_close(ST_AF_DATA_HANDLE *h)
{
    oru_run_words_t &r = h->run;
    if (r.iAssistantFlashOn != 1)
        return;
    ORU_LOGD("%s, assistant af turn off flash\n", __func__);
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_do_assistant_flash != nullptr)
        d->af_do_assistant_flash(d, 0, h->af_ctrl[0] != nullptr ? static_cast<int32_t>(h->af_ctrl[0]->curr.code) : 0);
    r.iAssistantFlashOn = 0;
    r.iAssistantFlashWords[0] = r.iAssistantFlashWords[1] = 0;
}

// This acts only when a reliable depth map reports more than 1500 while the chosen code lies more
// than 32 above the infinity start. With a start of 100 and a depth code of 120, a normal top of
// 150 is taken because it is within 48, while a normal top of 250 yields to 120. If the depth code
// is not near infinity either, the learned infinity code is used.
void CheckD2InfoAndUseNormal(int flow, ST_AF_DATA_HANDLE *h)
{
    af_top_t &cur = h->stFocusBlock[flow].curr_pos;
    const uint32_t near = otp_start(h, flow) + kNearMargin;
    if (h->iDmapReliable != 1 || h->iDmapDist <= 1500 || static_cast<uint32_t>(cur.code) <= near)
        return;
    const int32_t normal = h->trip[flow].top.code, dmap = h->usDmapCode[flow];
    if (oru_iabs(normal - dmap) < 48) {
        cur.code = normal;
        ORU_LOGD("[smartAF]%s: normal\n", __func__);
    } else if (static_cast<uint32_t>(dmap) < near) {
        cur.code = dmap;
        ORU_LOGD("[smartAF]%s: dmap\n", __func__);
    } else {
        cur.code = learned_inf(h, flow);
        ORU_LOGD("[smartAF]%s: infinity\n", __func__);
    }
}

void PointLightCheckMultiPeak(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *point_info, int top_index)
{
    const int n = size_of(*point_info);
    if (n <= 3)
        return;
    const af_curve_t &curve = h->stFocusBlock[flow].curve6;
    // The end index is the first point above the saturation limit, or the last point when none is.
    // Curves of three points or fewer are left as they are.
    int end = n - 1;
    for (int i = 0; i < n; i++) {
        if (curve.pt[i].contrast > kSaturatedLight) {
            end = i;
            break;
        }
    }
    ORU_LOGD("[smartAF]%s: iEnd %d\n", __func__, end);
    LightChooseCode(curve.pt, point_info, top_index, end);
    CheckD2InfoAndUseNormal(flow, h);
}

void RelectChooseTopPoint(int flow, ST_AF_DATA_HANDLE *h, const af_curve_t *curve, const int *peaks, int count,
                          int size)
{
    // More than two peaks, or none, leave the result unchanged. The search starts at the last
    // peak, and a peak on either end of the curve stops it altogether instead of being skipped.
    if (count < 1 || count > 2)
        return;
    const int32_t fine = vcm(h, flow).fineStep;
    for (int k = count - 1; k >= 0; k--) {
        const int idx = peaks[k];
        if (idx == 0 || idx == size - 1)
            return;
        const int32_t code = curve->pt[idx].code;
        // A peak is believed when it lies within one fine step of the laser code or of the
        // depth-map code; one of the two is enough.
        if (oru_iabs(code - h->usLaserEntryCode[flow]) < fine || oru_iabs(code - h->usDmapCode[flow]) < fine) {
            h->stFocusBlock[flow].curr_pos.code = ModifyRelectTopPoint(curve->pt, idx);
            ORU_LOGD("curr_pos code %d\n", h->stFocusBlock[flow].curr_pos.code);
            return;
        }
    }
}

void RelectLightCheckCurve(int flow, ST_AF_DATA_HANDLE *h)
{
    const int n = size_of(h->trip[flow]);
    if (n <= 2)
        return;
    const af_curve_t &curve = h->stFocusBlock[flow].curve[kCurveNormal];
    int peaks[AF_CURVE_POINTS];
    int count = 0, dir = 0;
    // A peak is noted where a rise turns into a fall. Contrasts 9, 4, 7, 2, 6 give the indexes 0,
    // 2 and, through the test after the loop, 4. Equal neighbours keep the direction, so 5, 8, 8,
    // 3 gives index 2, the last point of the plateau.
    for (int i = 1; i < n; i++) {
        const int32_t a = curve.pt[i - 1].contrast, b = curve.pt[i].contrast;
        if (b < a) {
            if (dir >= 0 && count < AF_CURVE_POINTS)
                peaks[count++] = i - 1;
            dir = -1;
        } else if (b > a) {
            dir = 1;
        }
    }
    if (dir == 1 && count < AF_CURVE_POINTS)
        peaks[count++] = n - 1;
    RelectChooseTopPoint(flow, h, &curve, peaks, count, n);
}

void TreatRelectLightScene(int flow, ST_AF_DATA_HANDLE *h)
{
    const int32_t code = h->stFocusBlock[flow].curr_pos.code;
    // Laser and depth map must both be reliable, both report less than 300 and both lie more than
    // 100 codes away from the result. If either agrees with the result, it stays.
    if (h->iLaserReliable == 1 && h->iLaserDis < 300 && h->iDmapReliable == 1 && h->iDmapDist < 300 &&
        oru_iabs(code - h->usLaserEntryCode[flow]) > 100 && oru_iabs(code - h->usDmapCode[flow]) > 100) {
        RelectLightCheckCurve(flow, h);
        ORU_LOGD("Laser or D2 modify Code %d\n", h->stFocusBlock[flow].curr_pos.code);
    }
}

void ChoosePointCurve(int flow, ST_AF_DATA_HANDLE *h)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    h->run.iChoosePointCurveFlag = 1;
    h->trip[flow].af_analysis = 0;
    // The multi-peak treatment works on pointInfo, so it has to come before pointInfo.top is
    // copied to the result below.
    if (h->run.iPointCurveChecked[flow] == 1)
        PointLightCheckMultiPeak(flow, h, &b.pointInfo, h->run.iPointTopIndex[flow]);
    const int32_t normal = h->trip[flow].top.code;
    // The normal top replaces the point-light top only for a very close subject: laser and depth
    // map both reliable, both under 100 and both within 20 codes of it.
    if (h->iLaserReliable == 1 && h->iLaserDis < 100 && oru_iabs(h->usLaserEntryCode[flow] - normal) < 20 &&
        h->iDmapReliable == 1 && h->iDmapDist < 100 && oru_iabs(h->usDmapCode[flow] - normal) < 20) {
        b.curr_pos = h->trip[flow].top;
        set_bits(h, flow, kBitNormal);
    } else {
        b.curr_pos = b.pointInfo.top;
        set_bits(h, flow, kBitPoint);
    }
    // This test compares the result just chosen with laser and depth map and may change its code,
    // so it belongs between the choice and the lens move.
    TreatRelectLightScene(flow, h);
    move_to_result(flow, h);
}

void CheckD2InfoAndUsePoint(int flow, ST_AF_DATA_HANDLE *h, int point_class)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    const uint32_t near = otp_start(h, flow) + kNearMargin;
    if (h->iDmapReliable != 1 || h->iDmapDist <= 2000 || static_cast<uint32_t>(b.curr_pos.code) <= near)
        return;
    // Here a reliable depth map says far, over 2000, while the result is not near infinity.
    // Without a usable point-light peak the learned infinity code is taken at once. With one, the
    // normal curve's top gets a chance, but it too gives way to infinity when it lies more than 32
    // above the infinity start.
    if (point_class < 2) {
        b.curr_pos.code = learned_inf(h, flow);
        return;
    }
    h->trip[flow].af_analysis = 0;
    if (h->run.iPointCurveChecked[flow] == 1)
        PointLightCheckMultiPeak(flow, h, &b.pointInfo, h->run.iPointTopIndex[flow]);
    b.curr_pos = h->trip[flow].top;
    if (static_cast<uint32_t>(b.curr_pos.code) > near) {
        b.curr_pos.code = learned_inf(h, flow);
        ORU_LOGD("[smartAF]%s: infinity\n", __func__);
    }
}

namespace {
// The zone-or-normal choice shared by the two contrast endings; it logs as
// the ending (`op`) that called it.
void choose_zone_or_normal(int flow, ST_AF_DATA_HANDLE *h, int point_class, bool high_reliable, const char *op)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    h->trip[flow].af_analysis = 0;
    // The zone analysis starts from the trip as it was before the sweep's first analysis, because
    // h->trip has since taken the normal curve's result.
    b.zoneInfo = b.savedInfo;
    int tz = 0;
    const int zret = AFAnalysisFV(b.curve[kCurveZone].pt, &b.zoneInfo, &b.zoneInfo.top, flow, 0, &tz, h, 1);
    const int z = FocusCheckCurveFlat(flow, &b.curve[kCurveZone], &b.zoneInfo, h, tz, 0);
    if (!high_reliable)
        ORU_LOGD_AT(op, "iZoneRet %d iZoneReliable %d\n", zret, z);
    h->iMacroMultiDepthFlag = macro_multi_depth(h) ? 1 : 0;
    ORU_LOGD_AT(op, "[smartAF]%s: iMacroMultiDepthFlag %d\n", op, h->iMacroMultiDepthFlag);
    const uint32_t zc = static_cast<uint32_t>(b.zoneInfo.top.code), nc = static_cast<uint32_t>(h->trip[flow].top.code);
    const uint32_t near = static_cast<uint32_t>(h->iDistCode[1][flow]), far = otp_start(h, flow) + kNearMargin;
    const bool night = h->iNightRectModify == 1;
    bool zone;
    // In every case the zone top must lie above both the normal top and the near code. A
    // multi-depth macro scene accepts any usable grade. Otherwise the normal top must also be
    // clear of infinity, and the grade must be 4 on the high-reliable path or above 2 on the
    // other. The night flag blocks the zone only on the path that is not high-reliable.
    if (h->iMacroMultiDepthFlag == 1) {
        zone = z >= 2 && (high_reliable || !night) && zc > nc && zc > near;
        h->iMacroMultiDepthFlag = 0;
    } else if (high_reliable) {
        zone = z == 4 && zc > nc && nc > far && zc > near;
    } else {
        zone = z > 2 && !night && zc > nc && nc > far && zc > near;
    }
    if (zone) {
        b.curr_pos = b.zoneInfo.top;
        set_bits(h, flow, kBitZone);
        ORU_LOGD_AT(op, "using inner window\n");
    } else {
        b.curr_pos = h->trip[flow].top;
        set_bits(h, flow, kBitNormal);
        ORU_LOGD_AT(op, "contrast\n");
    }
    // The depth-map check may still replace the code chosen above. The flag bits stay as set, so
    // they tell which window was chosen and not necessarily where the code came from.
    CheckD2InfoAndUsePoint(flow, h, point_class);
    move_to_result(flow, h);
}
}  // namespace

void ChooseContrastCurve(int flow, ST_AF_DATA_HANDLE *h, int point_class)
{
    choose_zone_or_normal(flow, h, point_class, false, __func__);
}

void HightReliableChooseCurve(int flow, ST_AF_DATA_HANDLE *h, int point_class)
{
    choose_zone_or_normal(flow, h, point_class, true, __func__);
}

// Both flows go to the learned infinity code in one move here, without the bounded walk of
// MultipleSetVcm, and the stage ends at once.
void PushVcmInifite(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_trip_t *point_info)
{
    (void)point_info;
    info->af_analysis = 0;
    h->trip[flow].af_analysis = 0;
    h->stage[flow] = ORU_STAGE_END;
    const int32_t code = learned_inf(h, flow) & 0xFFFF;
    h->stFocusBlock[flow].curr_pos.code = code;
    OruAFSetVcmCode(flow, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
    set_bits(h, flow, kBitZone | kBitPoint);
    ORU_LOGD("[smartAf]PushVcmInifite: inifite\n");
}

// Both curves are analysed from the same saved trip and graded, then the first matching rule takes
// the point-light curve, the normal curve or infinity. The normal result stays in h->trip and the
// point-light one in pointInfo, where the chosen ending reads them.
void FocusCoarseChoosePointLight(int flow, ST_AF_DATA_HANDLE *h)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    af_trip_t &info = h->trip[flow];
    oru_run_words_t &r = h->run;
    r.iNormalTopIndex[flow] = r.iPointTopIndex[flow] = -1;
    b.savedInfo = info;
    int tn = 0, tp = 0;
    AFAnalysisFV(b.curve[kCurveNormal].pt, &info, &info.top, flow, 0, &tn, h, 0);
    r.iNormalTopIndex[flow] = tn;
    const int normal = FocusCheckCurveFlat(flow, &b.curve[kCurveNormal], &info, h, tn, 0);
    b.pointInfo = b.savedInfo;
    const int ret = AFAnalysisFV(b.curve6.pt, &b.pointInfo, &b.pointInfo.top, flow, 1, &tp, h, 2);
    r.iPointTopIndex[flow] = tp;
    const int point = FocusCheckCurveFlat(flow, &b.curve6, &b.pointInfo, h, tp, 1);
    ORU_LOGD("[smartAF]%s: normal top %d point top %d iMultiPointFlag %d\n", __func__, tn, tp,
             b.bLightRangeFlag);
    // A peak on the first or last point may only be the edge of a slope, so the rules that prefer
    // the point-light curve over a usable normal one ask for an interior peak.
    const int n = size_of(b.pointInfo);
    const bool point_at_end = tp == n - 1 || tp == 0;
    bool done = false;
    if (b.bLightRangeFlag == 1 && normal > 1 && point > 1 && !point_at_end) {
        const int mn = PointLightChooseMinLightNum(flow, h, &b.curve6, &b.pointInfo);
        const int mx = PointLightChooseMaxLightNum(flow, h, &b.curve6, &b.pointInfo);
        ORU_LOGD("[smartAF]%s: iMinNum %d iMaxNum %d\n", __func__, mn, mx);
        // The count window in contrasts: the weakest point must reach at least 699, as 8388608 /
        // 700 = 11983, and the strongest examined one may not exceed 83054, as 8388608 / 83055 =
        // 101.
        if (mx <= 11999 && mn > 100) {
            ORU_LOGD("[smartAF]%s: Multi point use Point Light\n", __func__);
            ChoosePointCurve(flow, h);
            done = true;
        }
    }
    if (!done && normal > 1) {
        // A normal curve that peaks on its last or first point may still be rising outside the
        // sweep, so an interior point-light peak is preferred. These tests stand before the grade
        // 4 test, the last one that can settle the choice in this block.
        if (tn == n - 1 && point > 1 && !point_at_end) {
            ORU_LOGD("[smartAF]%s: flicker light scene\n", __func__);
            ChoosePointCurve(flow, h);
            done = true;
        } else if (tn == 0 && n > 2 && point > 1 && !point_at_end) {
            ORU_LOGD("[smartAF]%s: The curve of light number is Ok\n", __func__);
            ChoosePointCurve(flow, h);
            done = true;
        } else if (normal == 4) {
            HightReliableChooseCurve(flow, h, point);
            done = true;
        }
    }
    // The remaining cases fall in order: a usable normal curve, then a usable point-light curve,
    // then infinity when there were at least three points to judge. Shorter curves keep the
    // contrast top as it is.
    if (!done) {
        if (normal > 1) {
            ChooseContrastCurve(flow, h, point);
        } else if (point > 1) {
            ChoosePointCurve(flow, h);
        } else if (n > 2) {
            PushVcmInifite(flow, h, &info, &b.pointInfo);
        } else {
            b.curr_pos = info.top;
            set_bits(h, flow, kBitNormal);
            ORU_LOGD("[smartAF]%s: If size is less 3 , top is contrast\n", __func__);
            return;
        }
    }
    ORU_LOGD("[smartAf]AFFocusProcess: ret = %d\n", ret);
}

// ---- normal light and flat areas -------------------------------------------------------------------------

int ContrastReliableCheck(int x, float ratio, float threshold)
{
    (void)x;
    return ratio >= threshold ? 1 : 0;
}

int ContrastReliableDoubleCheck(int x, float ratio_left, float ratio_right, float threshold)
{
    (void)x;
    return ratio_left >= threshold || ratio_right >= threshold ? 1 : 0;
}

// The answer is 1 or 0, and the ratio is left in run.slope as a second result. The next call
// overwrites it, so a caller that needs it must copy it directly after the call.
int ContrastCheckSlope(int flow, const af_curve_t *curve, const af_trip_t *info, ST_AF_DATA_HANDLE *h, int top_index)
{
    const int n = size_of(*info);
    if ((info->af_analysis & 1) != 0) {
        ORU_LOGD("[smartAF]ContrastCheckSlope is exposed!\n");
        return 0;
    }
    // A top index outside the curve's 60 points would read outside it.
    if (top_index < 0 || top_index >= AF_CURVE_POINTS)
        return 0;
    const int32_t top = curve->pt[top_index].contrast;
    const int half = AFGetHalfStepCount(flow, info, h);
    float th;
    // Without the fast rule a curve shorter than half the range needs 1.07, a longer one 1.17, or
    // 1.37 when its peak is below 1000. On a fast flow a peak of 20000 needs only 1.04.
    if (fast_flow(flow, h) && top >= 8192)
        th = fast_threshold(top);
    else
        th = n < half ? 1.07f : (top >= 1000 ? 1.17f : 1.37f);
    const slope_t s = peak_slope(curve, n, top_index);
    h->run.slope = s.ratio;
    int result;
    if (s.at_end) {
        result = ContrastReliableCheck(n, s.ratio, th);
        ORU_LOGD("left or right reliable_flag %d\n", result);
    } else if (s.rule == 2) {
        result = ContrastReliableDoubleCheck(n, s.left, s.right, th);
        ORU_LOGD("middle reliable_flag %d\n", result);
    } else {
        result = ContrastReliableCheck(n, s.ratio, th);
        if (s.rule == 0)
            ORU_LOGD("left reliable_flag %d\n", result);
        else
            ORU_LOGD("right reliable_flag %d\n", result);
    }
    return result;
}

int AFNightPointLightCheck(int flow, ST_AF_DATA_HANDLE *h)
{
    const af_focus_block_t &b = h->stFocusBlock[flow];
    // Sorting and removing points happen on a copy, so the block's curve 6 keeps its order for
    // later readers. n is updated by the removal, and pt[n - 1] has to be read with the new count.
    af_curve_t c = b.curve6;
    int32_t n = size_of(b.savedInfo);
    AFLimitCodeRange(flow, h, c.pt, n);
    AFSortByCode(c.pt, n);
    AFRemoveRepeatedCode(c.pt, &n);
    if (n <= 0)
        return 0;
    // After sorting, the two ends are the lowest and the highest code. Ends of 500 and 1000 are
    // too weak and answer 0; 700 and 1000 go on. A reliable laser distance under 800 also rules
    // the case out.
    if ((c.pt[0].contrast < 601 && c.pt[n - 1].contrast < 1201) || (h->iLaserReliable == 1 && h->iLaserDis < 800))
        return 0;
    return h->iNightRectModify == 1 ? 1 : 0;
}

// An answer of 1 makes NormalContrastTreat give up the normal top and choose among the enlarged
// windows. The normal curve must already have been analysed, since its flags are read here.
int FlatNeedCheckLargeCurve(int flow, int type, int normal_top_index, ST_AF_DATA_HANDLE *h)
{
    (void)type;
    const af_focus_block_t &b = h->stFocusBlock[flow];
    af_curve_t c = b.curve[kCurveLarge];
    af_trip_t li = b.savedInfo;
    int tl = 0;
    // Filed as the large curve: filed as the normal one, the large curve's
    // top and shape flags would replace the normal curve's, which the tests
    // below still read as the normal curve's.
    const int ret = AFAnalysisFV(c.pt, &li, &li.top, flow, 0, &tl, h, kCurveLarge);
    const int ok = ContrastCheckSlope(flow, &c, &li, h, tl);
    // The large curve must first prove itself, with an interior peak, an analysis result of 1 and
    // a passed slope test; otherwise it cannot overrule the normal curve.
    if (tl == 0 || tl == li.step_cnt - 1 || ret != 1 || ok != 1)
        return 0;
    const af_curve_result_t &nf = curve_flags(h, flow, kCurveNormal), &lf = curve_flags(h, flow, kCurveLarge);
    // An index outside the curve gives -1, so that no point is read and the comparison below has a
    // defined value.
    const int32_t normal_code = normal_top_index >= 0 && normal_top_index < AF_CURVE_POINTS
                                    ? b.curve[kCurveNormal].pt[normal_top_index].code
                                    : -1;
    if (li.top.code == normal_code && nf.bFlatTop != 0)
        return 1;
    // The laser decides when it sides with the large curve alone: a laser code of 300 with a large
    // top of 305 and a normal top of 320 answers 1.
    if (h->iLaserReliable == 1 && oru_iabs(h->usLaserEntryCode[flow] - li.top.code) < 10 &&
        oru_iabs(h->usLaserEntryCode[flow] - h->trip[flow].top.code) > 10)
        return 1;
    if (nf.bFlatTop == 1 && lf.bFlatTop == 0) {
        ORU_LOGD("normal curve flat, large curve not flat, so we need to check large.\n");
        return 1;
    }
    if (nf.bTopBelowOtp == 1 && lf.bTopBelowOtp == 1 && nf.bKeepBelowOtpTop == 0 && lf.bKeepBelowOtpTop == 1) {
        ORU_LOGD("TopCode outside otp start, the normal curve credible, we need to check a large curve.\n");
        return 1;
    }
    return 0;
}

void FlatAreaCheckLaserAndDmap(int flow, const ST_AF_DATA_HANDLE *h, int *laser_ok, int32_t *laser_code,
                               int *dmap_ok)
{
    *laser_ok = 0;
    *dmap_ok = 0;
    // laser_code is written only together with laser_ok, so the caller has to give it a starting
    // value.
    if (h->usLaserEntryCode[flow] != 0 && h->iLaserReliable == 1) {
        *laser_ok = 1;
        *laser_code = h->usLaserEntryCode[flow];
    }
}

int32_t FlatAreaCalcTopCode(int flow, const ST_AF_DATA_HANDLE *h, int large_ok, int big_large_ok, int laser_ok,
                            int32_t large_top, int32_t big_large_top, int32_t laser_code, int *selection)
{
    // The order of trust is big enlarged, enlarged, laser, infinity start. The selection numbers
    // 2, 1, 3 and 4 are read by the switch in NormalContrastTreat and must change together with
    // it.
    if (large_ok && big_large_ok) {
        if (curve_flags(h, flow, kCurveNormal).bTopBelowOtp == 1 && curve_flags(h, flow, kCurveLarge).bTopBelowOtp == 1 &&
            curve_flags(h, flow, kCurveBigLarge).bTopBelowOtp == 1)
            ORU_LOGD("NormalTop and largeTop are outside of TOP, we also believe big large.\n");
        *selection = 2;
        return big_large_top;
    }
    if (large_ok) {
        *selection = 1;
        return large_top;
    }
    if (big_large_ok) {
        *selection = 2;
        return big_large_top;
    }
    if (laser_ok) {
        *selection = 3;
        return laser_code;
    }
    *selection = 4;
    return static_cast<int32_t>(otp_start(h, flow));
}

int32_t FlatAreaSelectCode(int flow, ST_AF_DATA_HANDLE *h, int night_point, int large_ok, int big_large_ok,
                           int32_t large_top, int32_t big_large_top, int *selection)
{
    int laser_ok = 0, dmap_ok = 0;
    int32_t laser_code = 0;
    FlatAreaCheckLaserAndDmap(flow, h, &laser_ok, &laser_code, &dmap_ok);
    ORU_LOGD("FlatAreaSelectCode:iLaserReliable:%d, iDmapReliable:%d, iPointFlag:%d, iLargeReliable:%d, "
             "iBigLargeReliable:%d\n",
             laser_ok, dmap_ok, night_point, large_ok, big_large_ok);
    *selection = 0;
    // A night point light goes to the infinity start with selection 0. NormalContrastTreat has no
    // case for 0, so that code is kept and not replaced by the learned infinity code, as it is for
    // selection 4.
    if (night_point != 0)
        return static_cast<int32_t>(otp_start(h, flow));
    return FlatAreaCalcTopCode(flow, h, large_ok, big_large_ok, laser_ok, large_top, big_large_top, laser_code,
                               selection);
}

namespace {
// The flow's lens goes to its result; answers the judgement of the result.
// It logs as the treatment (`op`) that called it.
int finish_normal(int flow, ST_AF_DATA_HANDLE *h, int analysis, bool ap_path, const char *op)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    oru_run_words_t &r = h->run;
    // The judgement uses the analysis word as the caller left it. NormalContrastTreat clears it
    // just before, while FaceContrastTreat passes it on as the analysis set it.
    const int result = AFJudgeResult(&h->trip[flow].af_analysis);
    ORU_LOGD_AT(op, "af_info.af_analysis & 0x04 = %d, af_info.af_analysis = %d\n", h->trip[flow].af_analysis & 0x04,
                h->trip[flow].af_analysis);
    const int32_t code = b.curr_pos.code;
    if (flow == 0) {
        // The direct move skips the bounded walk and is taken once, guarded by iApDirectDone.
        // Other results of flow 0 walk there step by step.
        if (ap_path && r.iApDirectFlag == 1 && r.iApDirectDone == 0) {
            OruAFDirectSetVcmCode(0, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
            r.iApDirectDone = 1;
            h->stFocusBlock[0].next_stage = ORU_STAGE_END;
        } else {
            r.iDstCode[0] = code;
            MultipleSetVcm(0, h);
        }
        // After a bounded step curr_pos.code is the position just set, so it is read again here;
        // the local code still holds the final target.
        h->af_ctrl[0]->curr.code = static_cast<uint32_t>(b.curr_pos.code);
        h->stage[0] = h->stFocusBlock[0].next_stage;
    } else {
        if (ap_path)
            AFSetOrDeferVcmCode(1, b.uiCurCodeBak, static_cast<uint32_t>(code), h);
        else
            OruAFSetVcmCode(1, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
        h->af_ctrl[1]->curr.code = static_cast<uint32_t>(code);
        h->stage[1] = ORU_STAGE_END;
    }
    ORU_LOGD_AT(op, "ret = %d\n", analysis);
    return result;
}
}  // namespace

// The normal curve's top is confirmed by slope, contrast and scene, the zone curve may take over,
// and failing both the enlarged windows, the laser or infinity supply the code.
// FocusCoarseChooseNormal must have filled savedInfo, the trip's top and iNormalTopIndex first.
int NormalContrastTreat(int flow, int type, ST_AF_DATA_HANDLE *h, int analysis)
{
    (void)type;
    af_focus_block_t &b = h->stFocusBlock[flow];
    oru_run_words_t &r = h->run;
    af_trip_t &info = h->trip[flow];
    const int tn = r.iNormalTopIndex[flow];
    const int32_t top_c = info.top.contrast;
    const uint32_t normal_code = static_cast<uint32_t>(info.top.code);

    int ok = ContrastCheckSlope(flow, &b.curve[kCurveNormal], &info, h, tn);
    const float s = r.slope;
    if (ok == 0) {
        // A failed slope test gets a second chance from the laser. A slope of 1.10 on a peak of
        // 2000 misses the usual 1.17, but it is accepted if the run is not enlarged and a reliable
        // laser reads under 350 within 48 codes of the top.
        const bool steep = fast_flow(flow, h) ? s > fast_threshold(top_c) : (s > 1.07f && h->enlarge_flag[flow] == 0);
        if (steep && h->iLaserReliable == 1 && oru_iabs(h->usLaserEntryCode[flow] - info.top.code) < 48)
            ok = h->iLaserDis < 350 ? 1 : 0;
    }
    int32_t hist = 0;
    AFCalHistRatio(h->stStatCopy[flow].g_hist, &hist);
    ORU_LOGD("[smartAF]%s sun ev:%d, expo_time:%d, ae_gain:%d, slope:%f, histRatio:%d\n", __func__,
             (int)h->ae_expo_value, h->exposureTime, h->gain, (double)s, hist);
    // All the limits on exposure, gain and contrast must hold together, plus either a high
    // histogram ratio or a weak slope. The flag then rejects the normal top just below, however
    // good its slope test was.
    if (h->ae_expo_value < 100 && h->exposureTime < 600 && top_c < 8000 && h->gain < 301 && (hist > 80 || s < 1.5f))
        r.iSunFlag = 1;
    const bool ap_few = h->ap_step_cnt >= 1 && h->ap_step_cnt <= 3;
    bool reliable = ok == 1 && top_c >= 80 &&
                    !((h->enlarge_flag[flow] == 1 && ap_few && (h->bLowLightFlag == 1 || h->ae_expo_value < 1600)) ||
                      r.iSunFlag == 1);

    ORU_LOGD("[smartAf]%s: zone\n", __func__);
    b.zoneInfo = b.savedInfo;
    int tz = 0;
    AFAnalysisFV(b.curve[kCurveZone].pt, &b.zoneInfo, &b.zoneInfo.top, flow, 0, &tz, h, 1);
    int zone_ok = ContrastCheckSlope(flow, &b.curve[kCurveZone], &b.zoneInfo, h, tz);
    const float zs = r.slope;
    // A slope of practically zero would make the division meaningless; the ratio 0 then fails the
    // 1.2 test below.
    const float ratio = s > 0.000001f ? zs / s : 0.0f;
    if (ok > 0 && zs < 1.17f && h->iZoom > 100 && h->iZoom < 401)
        zone_ok = 0;
    ORU_LOGD("fZoneFullSlopeRatio = %f, fZoneSlope = %f, fFullSlope = %f\n", (double)ratio, (double)zs, (double)s);
    ORU_LOGD("iZoneReliable %d\n", zone_ok);
    // Only the low three analysis bits count. Any bit left in normal_bits later rejects the normal
    // top, and any left in zone_bits rules the zone out.
    uint8_t normal_bits = info.af_analysis & 7, zone_bits = b.zoneInfo.af_analysis & 7;

    int ap_ret = 0, ap_ok = 0;
    af_trip_t ap = b.savedInfo;
    // Only flow 0 has this additional curve, with its own point count. On flow 1 ap_ok and ap_ret
    // stay 0.
    if (flow == 0) {
        ORU_LOGD("[smartAf]%s: AP\n", __func__);
        ap.step_cnt = h->ap_step_cnt;
        int ta = 0;
        ap_ret = AFAnalysisFV(h->fullWinFVFromApFocus.pt, &ap, &ap.top, 0, 0, &ta, h, 6);
        ap_ok = ContrastCheckSlope(0, &h->fullWinFVFromApFocus, &ap, h, ta);
        ORU_LOGD("iAPTopCode = %d, iAPReturn = %d, iAPReliable = %d\n", ap.top.code, ap_ret, ap_ok);
    }

    // The word has three states: -1 rules the zone out, 0 leaves it open and 1 marks it as
    // preferred. When the contrast result is taken, 0 and 1 are treated alike and the zone's own
    // slope test decides.
    int32_t &using_zone = r.using_zone_index[flow];
    using_zone = 0;
    const uint32_t zone_code = static_cast<uint32_t>(b.zoneInfo.top.code);
    if (macro_multi_depth(h)) {
        h->iMacroMultiDepthFlag = 1;
        // In a multi-depth scene the analysis bit of value 2 is forgiven on both curves; the other
        // two bits still reject.
        normal_bits &= static_cast<uint8_t>(~2);
        zone_bits &= static_cast<uint8_t>(~2);
        const bool deep = h->iMultiDepthAvg >= 80 || h->run.iLaserRectDOF >= 80;
        // The product is formed in 64 bits, as thirty times a large contrast would not fit in 32.
        // In a deep scene a zone contrast of 100 can beat a normal contrast of up to 2999.
        if ((ratio > 1.2f || (deep && static_cast<int64_t>(b.zoneInfo.top.contrast) * 30 > top_c)) &&
            zone_code > normal_code)
            using_zone = 1;
        // The depth map can veto the zone: its code is more than 100 away from the zone top but
        // within 48 of the normal top.
        if (using_zone == 1 && h->iDmapReliable == 1 && oru_iabs(h->usDmapCode[flow] - b.zoneInfo.top.code) > 100 &&
            oru_iabs(h->usDmapCode[flow] - info.top.code) < 48)
            using_zone = -1;
        ORU_LOGD("1 iMacroMultiDepthFlag = %d, using_zone_index = %d\n", h->iMacroMultiDepthFlag, using_zone);
    }
    const uint32_t near = static_cast<uint32_t>(h->iDistCode[1][flow]), far2m = static_cast<uint32_t>(h->iDistCode[0][flow]);
    // A multi-depth scene skips two of the usual vetoes: the normal top lying below the farther
    // distance code, and the point-light flag. The scene flag is cleared once used, so it does not
    // carry over into the next decision.
    if (h->iMacroMultiDepthFlag == 1) {
        if (zone_code < near || zone_bits != 0 || h->enlarge_flag[flow] == 1)
            using_zone = -1;
        h->iMacroMultiDepthFlag = 0;
    } else if (normal_code < far2m || zone_code < near || zone_bits != 0 || h->enlarge_flag[flow] == 1 ||
               b.point_light_Flag == 1) {
        using_zone = -1;
    }
    ORU_LOGD("iZoneReturn %d, using_zone_index %d\n", zone_ok, using_zone);
    // The focus block's word (EXIF) is written with the run's on every path.
    b.using_zone_index = using_zone;

    if (normal_bits != 0)
        reliable = false;
    int night_point = 0;
    bool contrast;
    if (h->enlarge_flag[flow] == 1) {
        night_point = AFNightPointLightCheck(flow, h);
        // The large-curve test runs last because it analyses another curve and overwrites
        // run.slope; the slopes of the normal and zone curves were copied before this point.
        contrast = reliable && night_point == 0 &&
                   ((using_zone != -1 && zone_ok != 0) || FlatNeedCheckLargeCurve(flow, type, tn, h) == 0);
    } else {
        contrast = reliable;
    }

    if (contrast) {
        b.curr_pos = info.top;
        if (using_zone == -1) {
            ORU_LOGD("using small full window 1\n");
            set_bits(h, flow, kBitNormal);
        } else if (zone_ok != 1) {
            ORU_LOGD("using small full window 2\n");
            set_bits(h, flow, kBitNormal);
        } else {
            ORU_LOGD("[smartAf]%s: zone\n", __func__);
            b.curr_pos = b.zoneInfo.top;
            // The trip takes over the whole zone record along with the position, so later readers
            // of h->trip see the data of the window in use.
            info = b.zoneInfo;
            ORU_LOGD("using zone window.\n");
            set_bits(h, flow, kBitZone);
        }
        record_zone_choice(flow, h);
        ORU_LOGD("iSuggestInfFlag=%d, iDmpAllAvgDis=%d, iLaserInfFlagInFocus=%d, iFps=%d\n", r.iSuggestInfFlag,
                 r.iDmpAllAvgDis, r.iLaserInfFlagInFocus, h->iFps);
        const bool far_scene = r.iSuggestInfFlag == 1 ||
                               (r.iDmpAllAvgDis > 1000 && r.iDmpAllAvgDis != 5000 && r.iLaserInfFlagInFocus == 1);
        const int32_t otp = static_cast<int32_t>(otp_start(h, flow));
        if (flow == 0 && far_scene && near < static_cast<uint32_t>(b.curr_pos.code) && ap.top.code < otp + 24 &&
            ap.top.code >= vcm(h, 0).offsetInit && ap_ok == 1 && ap_ret == 1) {
            // With an infinity start of 100, a top of 60 is raised to 100, while 90 and 123 are
            // kept as they are; 124 no longer meets the condition above. The direct flag then lets
            // finish_normal move the lens in one go.
            b.curr_pos.code = ap.top.code <= otp - 32 ? otp : ap.top.code;
            r.iApDirectFlag = 1;
        }
    } else {
        // Infinity is the default ending, and only an enlarged run can avoid it. For its two
        // enlarged curves the analysis result alone decides whether they count as usable.
        bool infinity = true;
        if (h->enlarge_flag[flow] == 1) {
            ORU_LOGD("enlarge\n");
            af_trip_t li = b.savedInfo, bi = b.savedInfo;
            int tl = 0, tb = 0;
            const int large_ok = AFAnalysisFV(b.curve[kCurveLarge].pt, &li, &li.top, flow, 0, &tl, h, 3) != 0;
            ContrastCheckSlope(flow, &b.curve[kCurveLarge], &li, h, tl);
            const int big_ok = AFAnalysisFV(b.curve[kCurveBigLarge].pt, &bi, &bi.top, flow, 0, &tb, h, 4) != 0;
            ContrastCheckSlope(flow, &b.curve[kCurveBigLarge], &bi, h, tb);
            int sel = 0;
            b.curr_pos.code = FlatAreaSelectCode(flow, h, night_point, large_ok, big_ok, li.top.code, bi.top.code, &sel);
            infinity = false;
            switch (sel) {
            case 1:
                info = li;
                ORU_LOGD("using enlarge window\n");
                set_bits(h, flow, kBitNormal | kBitZone);
                break;
            case 2:
                info = bi;
                ORU_LOGD("using big enlarge window\n");
                set_bits(h, flow, kBitNormal | kBitZone | kBitPoint);
                break;
            case 3:
                ORU_LOGD("using laser.\n");
                break;
            case 4:
                ORU_LOGD("[smartAf]%s: infinite\n", __func__);
                infinity = true;
                break;
            default:
                break;
            }
        }
        // This replaces the infinity start from selection 4 with the learned infinity code and
        // sets the matching bits.
        if (infinity)
            infinity_ending(flow, h);
    }
    info.af_analysis = 0;
    return finish_normal(flow, h, analysis, true, __func__);
}

// The result is info.top as JudgeFaceContrast left it, unless the zone window replaces it. For
// that the top must lie beyond the start margin, the run must be neither enlarged nor point-light,
// using_zone must not be -1, and the lens must still be in the stepwise stage.
int FaceContrastTreat(int flow, int type, ST_AF_DATA_HANDLE *h, int face)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    af_trip_t &info = h->trip[flow];
    int32_t &using_zone = h->run.using_zone_index[flow];
    b.curr_pos = info.top;
    // Tuning word 41 doubles as the face start margin above offsetInit.
    const int64_t iFaceStartMargin = h->vcm_info.iPosOffsetGain;
    // The sum is formed in 64 bits because the margin is a tuning value and could overflow 32. A
    // type 1 run qualifies when the focus window has either its default width or its default
    // height.
    const bool may = info.top.code > static_cast<int64_t>(vcm(h, flow).offsetInit) + iFaceStartMargin &&
                     (type != 1 || h->mFocusRect.width == h->iDefWinW || h->mFocusRect.height == h->iDefWinH) &&
                     h->enlarge_flag[flow] != 1 && b.point_light_Flag == 0;
    if (!may) {
        using_zone = -1;
        ORU_LOGD("using small full window 1\n");
    } else if (using_zone == -1) {
        ORU_LOGD("using small full window 1\n");
    } else if (h->stFocusBlock[flow].next_stage == ORU_STAGE_MULTIPLE_SET) {
        af_trip_t zi = b.savedInfo;
        int tz = 0;
        if (AFAnalysisFV(b.curve[kCurveZone].pt, &zi, &zi.top, flow, 0, &tz, h, 0) != 0) {
            b.curr_pos = zi.top;
            info = zi;
            ORU_LOGD("using zone window.\n");
        }
    }
    b.using_zone_index = using_zone;
    record_zone_choice(flow, h);
    return finish_normal(flow, h, face, false, __func__);
}

int FocusCoarseChooseNormal(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    af_trip_t &info = h->trip[flow];
    // The trip is saved before any analysis touches it; the zone, enlarged and additional curves
    // later start from this copy.
    b.savedInfo = info;
    if (h->face.bFaceMoveToHold == 1) {
        ORU_LOGD("[smartAf]FocusCoarseChooseNormal: face_constrast\n");
        JudgeFaceContrast(b.curve[kCurveFace].pt, b.curve[kCurveLargeFace].pt, flow, &info.top, &info, h);
        return FaceContrastTreat(flow, type, h, 1);
    }
    ORU_LOGD("[smartAf]FocusCoarseChooseNormal: constrast\n");
    int tn = 0;
    const int ret = AFAnalysisFV(b.curve[kCurveNormal].pt, &info, &info.top, flow, 0, &tn, h, 0);
    h->run.iNormalTopIndex[flow] = tn;
    return NormalContrastTreat(flow, type, h, ret);
}

// The root is closed in by halving: for 9 the midpoints run 4.5, 2.25, 3.375 and on towards 3. A
// negative input comes back unchanged, so a caller cannot take every result for a root.
float SqrtByBisectionAF(float x)
{
    if (x < 0.0f)
        return x;
    float lo = 0.0f;
    // Below 1 the root is above x; the pass cap ends infinities and NaN.
    float hi = (x > 0.0f && x < 1.0f) ? 1.0f : x;
    float mid = hi / 2.0f;
    float next = mid;
    for (int pass = 0; pass < kSqrtMaxPasses; pass++) {
        if (mid * mid > x)
            hi = mid;
        else
            lo = mid;
        next = (lo + hi) / 2.0f;
        // The loop ends when the midpoint has practically stopped moving. For larger roots
        // neighbouring float values lie further apart than this limit, so there it means two equal
        // midpoints.
        if (std::fabs(static_cast<double>(next) - static_cast<double>(mid)) <= 1e-10)
            break;
        mid = next;
    }
    return next;
}
