// Laser refocus trigger of the dual-camera core (see the header).
#include "algo/af/oru/oru_laser_trig.h"

#include <cmath>

#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"
#include "algo/af/oru/oru_trigger.h"
#include "algo/algo_sat.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Serves both as the length of the confidence ring and as the number of frames averaged into the
// reference confidence and the reference distance, so a change moves all three.
constexpr int32_t kConfRing = 5;
constexpr int32_t kCodeRing = 4;
constexpr int32_t kConfHigh = 69;          // above it the distance is trusted
constexpr int32_t kMacroDistMm = 150;      // beyond its code the code thresholds widen
constexpr int32_t kBlockSettleEnd = 11;    // blocked-state change counter: 2..11, then 0

// Tangent of an angle in degrees, from the sine and cosine.
double tan_deg(float deg)
{
    const double r = deg * kPi / 180;
    return std::sin(r) / std::cos(r);
}

// Within +-2^31, so that two squares still add up in 64 bits.
int64_t clamp31(int64_t v)
{
    // Two squares of 2^31 add up to 2^63, which fits an unsigned 64-bit value but not a signed
    // one, so the caller casts each square before adding.
    const int64_t lim = int64_t(1) << 31;
    return v > lim ? lim : (v < -lim ? -lim : v);
}

// All three fields have to match one of the two fixed triples. A distance of 0 with a non-zero
// response is therefore still processed as a reading.
bool stop_pattern(const oru_laser_det_t &ld)
{
    return (ld.iLaserDis == 0 && ld.iRangeStatus == 0 && ld.iResponse == 0) ||
           (ld.iLaserDis == 5000 && ld.iRangeStatus == -1 && ld.iResponse == 1000);
}

// Evaluated afresh on each call, so the flag drops as soon as the pattern ends. While it is set
// the caller returns early, and the rings, counters and references stay as they were.
void AFCheckCaptureStopLaser(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    ld.bCaptureStopLaser = stop_pattern(ld) ? 1 : 0;
    if (ld.bCaptureStopLaser)
        ORU_LOGI("[TriggerDet]%s: bCaptureStopLaser:%d\n", __func__, ld.bCaptureStopLaser);
}

// Projects the laser spot and the focus window into raw pixels at the measured distance, then
// counts how much of the window the spot covers. On -1 neither iOverlapRatio nor
// bLaserCoverRectCenter has been written, so the caller has to supply the ratio itself.
int AFTriggerGetLaserOverlapRatio(ST_AF_DATA_HANDLE *h, int32_t dist)
{
    oru_laser_det_t &ld = h->stLaserDet;
    const af_rect_t &nr = h->win.cur.stNormalRect[0];
    ORU_LOGD("[TriggerDet]%s: stNormalRect[%d][L:%d,T:%d,W:%d,H:%d]\n", __func__, 0, nr.left, nr.top, nr.width,
             nr.height);
    // The laser geometry below is worked out in raw sensor pixels, so the window has to be in the
    // same coordinates. stRawRect is read again for the window centre and for the sample count.
    if (oru_dev_yuvrect_to_rawrect(h, &nr, &h->stRawRect) != 0) {
        ORU_LOGE("[TriggerDet]AFTriggerGetLaserOverlapRatio: af_yuvrect_to_rawrect is error\n");
        return -1;
    }
    const float d = static_cast<float>(dist);
    // Half the width the camera sees at that distance, in the unit of the distance. The Z offset
    // is taken off for the camera only; the laser cone below uses the full distance.
    const float xRadiusCam = static_cast<float>((d - h->ftLaserZOffset) * tan_deg(h->ftCamHFov / 2));
    const float yRadiusCam = static_cast<float>((d - h->ftLaserZOffset) * tan_deg(h->ftCamVFov / 2));
    ORU_LOGD("[TriggerDet]%s: ftXRadiusOfCAM = %f, ftYRadiusOfCAM = %f\n", __func__, static_cast<double>(xRadiusCam),
             static_cast<double>(yRadiusCam));
    // Both radii are divisors below. The negated comparison also rejects NaN, which a plain "less
    // than" would let through, and it catches a distance that does not exceed the Z offset.
    if (!(xRadiusCam >= 1e-6f) || !(yRadiusCam >= 1e-6f)) {
        ORU_LOGE("[TriggerDet]AFTriggerGetLaserOverlapRatio: ftXRadiusOfCAM or ftYRadiusOfCAM is error\n");
        return -1;
    }
    const float laserRadius = static_cast<float>(d * tan_deg(h->ftLaserFov / 2));
    ORU_LOGD("[TriggerDet]%s: ftLaserRadius = %f\n", __func__, static_cast<double>(laserRadius));
    const float xOff = h->ftLaserXOffset + h->ftLaserXCenter / 2;
    const float yOff = h->ftLaserYOffset + h->ftLaserYCenter / 2;
    ORU_LOGD("[TriggerDet]%s: ftXOffset = %f, ftYOffset = %f\n", __func__, static_cast<double>(xOff),
             static_cast<double>(yOff));
    const int32_t W = h->raw_width, H = h->raw_height;
    const int32_t hw = W >> 1, hh = H >> 1;
    // Half the raw width corresponds to xRadiusCam, which gives the pixels per unit. With hw =
    // 2000, xRadiusCam = 500 and xOff = 10 the offset is 40 pixels.
    const int32_t xOffPx = algo_sat_i32(hw * xOff / xRadiusCam);
    const int32_t yOffPx = algo_sat_i32(hh * yOff / yRadiusCam);
    const int32_t xRadPx = algo_sat_i32((laserRadius - h->ftLaserXCenter / 2) * hw / xRadiusCam);
    const int32_t yRadPx = algo_sat_i32((laserRadius - h->ftLaserYCenter / 2) * hh / yRadiusCam);
    ORU_LOGD("[TriggerDet]%s: iXOffsetInPixel = %d, iYOffsetInPixel = %d\n", __func__, xOffPx, yOffPx);
    ORU_LOGD("[TriggerDet]%s: iXRadiusOfLaserInPixel = %d, iYRadiusOfLaserInPixel = %d\n", __func__, xRadPx, yRadPx);
    int64_t cx = hw, cy = hh;
    // Only these cases aim at the window's own centre; otherwise the middle of the raw image
    // stands in for it, for the cover test as well as for the overlap count.
    if (h->eRelType == 2 || (h->eRelType == 1 && h->TafToFirstCaf == 1)) {
        const af_rect_t &r = h->stRawRect;
        cx = static_cast<int64_t>(r.left) + r.width / 2;
        cy = static_cast<int64_t>(r.top) + r.height / 2;
    }
    const int64_t ex = clamp31(cx - hw - xOffPx), ey = clamp31(cy - hh - yOffPx);
    const int32_t maxRad = xRadPx > yRadPx ? xRadPx : yRadPx;
    const uint64_t centreDist = oru_isqrt64(static_cast<uint64_t>(ex * ex) + static_cast<uint64_t>(ey * ey));
    // Uses the larger of the two radii, so this is a circle test that is more generous than the
    // ellipse test behind iOverlapRatio.
    h->bLaserCoverRectCenter = static_cast<int64_t>(maxRad) >= static_cast<int64_t>(centreDist) ? 1 : 0;
    // dy has the opposite sign to ey. The ellipse is symmetric about its axes, so the flip changes
    // only which grid points are sampled, not the shape they are tested against.
    const int64_t dx = cx - hw - xOffPx, dy = static_cast<int64_t>(hh) - cy + yOffPx;
    ld.iOverlapRatio = AFTriggerCalcOverlapRatio(static_cast<int32_t>(dx), static_cast<int32_t>(dy), xRadPx, yRadPx,
                                                 &h->stRawRect);
    return 0;
}

// The checks run from hard rejection to grading: a non-zero range status or a distance outside
// 30..1199 gives 0. A reading of 30..119 with a response above 1000000 gets 100 before the overlap
// is looked at, so even an overlap of 0 does not lower it.
int32_t AFTriggerGetLaserConfidence(const oru_laser_det_t &ld)
{
    if (ld.iRangeStatus != 0)
        return 0;
    if (ld.iLaserDis < 30 || ld.iLaserDis > 1199)
        return 0;
    if (ld.iLaserDis <= 119 && ld.iResponse > 1000000)
        return 100;
    return AFTriggerCalcLaserConfidence(ld.iResponse, ld.iOverlapRatio);
}

void AFCheckLaserConfidence(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    // The confidence is computed from the overlap, so this has to come first. A failed projection
    // counts as no overlap instead of leaving the previous frame's ratio in place.
    if (AFTriggerGetLaserOverlapRatio(h, ld.iLaserDis) != 0)
        ld.iOverlapRatio = 0;
    ld.iLaserConfidence = AFTriggerGetLaserConfidence(ld);
    ORU_LOGD("[TriggerDet]AFCheckLaserConfidence: iLaserConfidence = %d\n", ld.iLaserConfidence);
    ZelAFDeviceImpl *d = h->afdevice;
    // The device gets the confidence as it stands here. A failed distance translation later in the
    // same frame can still set iLaserConfidence to 0 without the device being told.
    if (d != nullptr && d->af_set_laser_param != nullptr)
        d->af_set_laser_param(d, static_cast<float>(ld.iOverlapRatio), ld.iLaserConfidence);
}

void AFCheckIfLaserBlock(oru_laser_det_t &ld)
{
    // A strong, valid return that covers none of the window. It relies on the overlap of the same
    // frame, so AFCheckLaserConfidence has to run before it.
    ld.bLaserIsBlock = ld.iOverlapRatio == 0 && ld.iRangeStatus == 0 && ld.iResponse > 1000000 ? 1 : 0;
    if (ld.bLaserIsBlock)
        ORU_LOGI("[TriggerDet]%s: bLaserIsBlock:%d\n", __func__, ld.bLaserIsBlock);
}

// The frame's value written into a ring; the running sum and the write index
// follow. A change between zero and non-zero confidence refills the ring.
// It logs as the step (`op`) that called it.
int32_t ring_put(int32_t *ring, int32_t len, int32_t *sum, int32_t *idx, int32_t v, bool refill, const char *what,
                 const char *op)
{
    // Without the refill a jump would leak in slowly: five entries of 80 followed by one 0 would
    // average 64. With it the average is 0 at once, and the ordinary update below then adds a
    // difference of 0.
    if (refill) {
        for (int32_t i = 0; i < len; i++)
            ring[i] = v;
        *sum = v * len;
    }
    // An index outside the ring is logged; writing there would land outside it.
    if (*idx < 0 || *idx >= len) {
        ORU_LOGE_AT(op, "[TriggerDet]Error!! 0 > stLaserDet->%s!!\n", what);
        *idx = 0;
    }
    *sum += v - ring[*idx];
    // The sum follows the ring by differences only and is not added up again. Code that clears the
    // ring must clear the sum too, or the average stays off until the next refill.
    ring[*idx] = v;
    *idx = *idx + 1 >= len ? 0 : *idx + 1;
    return *sum / len;
}

// Counts quiet frames; stable after n + 1 of them.
void count_stable(bool quiet, int32_t n, int32_t *stable, int32_t *cnt)
{
    // With n = 5 six quiet frames raise the count to 6 and the seventh sets stable and clears the
    // count; with n = 3 it is the fifth. One frame that is not quiet drops both, so the quiet
    // frames have to be consecutive.
    if (!quiet) {
        *stable = 0;
        *cnt = 0;
    } else if (*cnt <= n || *stable == 1) {
        (*cnt)++;
    } else {
        *stable = 1;
        *cnt = 0;
    }
}

// Counts frames far from the reference; changing from the fourth on.
void count_change(int32_t *cnt, int32_t *changing)
{
    // Three calls raise the count to 3 and the fourth sets the flag. The flag is not cleared here;
    // that is left to the callers, which also reset the count when a frame is back near the
    // reference.
    if (*cnt <= 2) {
        (*cnt)++;
    } else {
        *changing = 1;
        *cnt = 0;
    }
}

// Reference confidence: the first five frames after a reset.
void AFCalcLaserCompareConf(oru_laser_det_t &ld)
{
    const int32_t conf = ld.iLaserConfidence;
    ld.iCompareConfFrameCnt++;
    if (ld.iCompareConfFrameCnt == 1) {
        ld.iCompareConfBase = conf;
        // Starting with five copies of the first value makes the average usable from the first
        // frame; each later frame replaces one copy. Confidences 80, 90, 70 give sums 400, 410,
        // 400 and references 80, 82, 80.
        ld.iCompareConfSum = kConfRing * conf;
    } else if (ld.iCompareConfFrameCnt <= kConfRing) {
        ld.iCompareConfSum += conf - ld.iCompareConfBase;
    }
    // The frame counter goes on past five while the sum stands still, so from then on the
    // reference is frozen and later frames are measured against it.
    if (ld.iCompareConfFrameCnt <= kConfRing)
        ld.iCompareConf = ld.iCompareConfSum / kConfRing;
}

void AFCalcLaserCurrentConf(oru_laser_det_t &ld)
{
    // iLaserCurrConfAvgCnt is the ring's write index, not a number of samples.
    ld.iLaserCurrConfAvg =
        ring_put(ld.iLaserCurrConfBuffer, kConfRing, &ld.iLaserCurrConfAvgSum, &ld.iLaserCurrConfAvgCnt,
                 ld.iLaserConfidence, ld.bLaserConfLowToHigh != 0, "iLaserCurrConfAvgCnt", __func__);
}

void AFCalcLaserCurrentConfStable(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    // In low light two fewer quiet frames are needed before the value counts as stable.
    const int32_t n = h->bLowLightFlag == 1 ? 3 : 5;
    int32_t diffSum = 0;
    for (int i = 0; i < kConfRing; i++)
        diffSum += oru_iabs(ld.iLaserConfidence - ld.iLaserCurrConfBuffer[i]);
    // Mean distance of this frame's confidence from the ring, which already holds this frame, so
    // one term is 0. Values 80, 80, 80, 80 and a new 40 give 160 / 5 = 32, which is above 19 and
    // not quiet.
    diffSum /= kConfRing;
    count_stable(diffSum <= 19, n, &ld.bConfStable, &ld.iConfChangeStableCnt);
}

void AFLaserDetConfidenceTriggerControl(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    // Only a very large swing counts: a reference of 80 needs an average below 5. A frame within
    // the limit clears the flag as well as the count, unlike the distance check, which clears only
    // its count.
    if (oru_iabs(ld.iCompareConf - ld.iLaserCurrConfAvg) > 75) {
        count_change(&ld.iConfChangeCnt, &ld.bConfChanging);
    } else {
        ld.bConfChanging = 0;
        ld.iConfChangeCnt = 0;
    }
    // Fires once the confidence has left the reference and settled at its new level, and only
    // after iMoveFrmCnt has passed 2. Clearing bConfChanging means another four far frames are
    // needed before it can fire again.
    if (ld.bConfStable == 1 && ld.bConfChanging == 1 && h->iMoveFrmCnt > 2) {
        ld.bLaserConfTrigger = 1;
        ld.bConfChanging = 0;
        ORU_LOGD("[TriggerDet]Laser confidence change trigger.\n");
    } else {
        ld.bLaserConfTrigger = 0;
    }
}

void AFLaserDetConfidenceLowToHigh(oru_laser_det_t &ld)
{
    // True for a change in either direction, from zero or to zero. Both rings use it to decide on
    // a refill, so it has to be set before they are fed.
    ld.bLaserConfLowToHigh = (ld.iPreLaserConfidence == 0) != (ld.iLaserConfidence == 0) ? 1 : 0;
}

void AFLaserDetConfidenceTrigger(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    AFCalcLaserCompareConf(ld);
    AFCalcLaserCurrentConf(ld);
    if (ld.iCompareConfFrameCnt > 0) {
        AFCalcLaserCurrentConfStable(h);
        AFLaserDetConfidenceTriggerControl(h);
    }
    ORU_LOGD("[TriggerDet]%s: iLaserConfidence:%d, iCompareConf:%d, iLaserCurrConfAvg:%d\n", __func__,
             ld.iLaserConfidence, ld.iCompareConf, ld.iLaserCurrConfAvg);
    ORU_LOGI("[TriggerDet]%s: bConfChanging:%d, bLaserConfTrigger:%d, iLaserConfidence:%d, iCompareConf:%d, "
             "iLaserCurrConfAvg:%d\n",
             __func__, ld.bConfChanging, ld.bLaserConfTrigger, ld.iLaserConfidence, ld.iCompareConf,
             ld.iLaserCurrConfAvg);
}

// The flow-0 lens code of a distance, within the flow's lens range. A failed
// translation gives the lowest code and takes the confidence of the frame.
int32_t AFTriggerDistanceToCode(ST_AF_DATA_HANDLE *h, int32_t dist)
{
    int32_t lo = 0, hi = 1023;
    const af_ctrl *c = h->af_ctrl[0];
    if (c != nullptr && c->vcm_info != nullptr) {
        lo = c->vcm_info->offsetInit;
        hi = c->vcm_info->fullRange;
        // The clamp below needs lo <= hi; with swapped ends it would push codes to the wrong
        // limit.
        if (lo > hi) {
            const int32_t t = lo;
            lo = hi;
            hi = t;
        }
    }
    uint16_t code16 = 0;
    int32_t code;
    // The failure reaches beyond the returned code: with the confidence at 0, later checks in the
    // same frame treat the reading as unreliable.
    if (OruAFTransDepthToCode(static_cast<float>(dist), h, 0, &code16) != 0) {
        ORU_LOGE("[TriggerDet]%s: OruAFTransDepthToCode %d error\n", __func__, dist);
        code = lo;
        h->stLaserDet.iLaserConfidence = 0;
    } else {
        code = code16;
    }
    if (code < lo)
        code = lo;
    if (code > hi)
        code = hi;
    return code;
}

// Reference distance: the first five confident frames after a reset; while
// the confidence is low it follows the current distance.
void AFCalcLaserCompareCode(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    // Setting the counter to 0 makes the next confident frame start a new five-frame reference, so
    // a reference taken before the dip is not used again.
    if (ld.iLaserConfidence <= kConfHigh) {
        ld.iCompareCode = AFTriggerDistanceToCode(h, ld.iLaserDis);
        ld.iCompareCodeFrameCnt = 0;
    } else {
        ld.iCompareCodeFrameCnt++;
        if (ld.iCompareCodeFrameCnt <= kConfRing) {
            if (ld.iCompareCodeFrameCnt == 1) {
                ld.iCompareDistBase = ld.iLaserDis;
                // Same scheme as the reference confidence: distances 300 and 310 give sums 1500
                // and 1510, so the reference distance goes from 300 to 302. The distance is
                // averaged first and then translated to a code.
                ld.iCompareDistSum = kConfRing * ld.iLaserDis;
            } else {
                ld.iCompareDistSum += ld.iLaserDis - ld.iCompareDistBase;
            }
            ld.iCompareDist = ld.iCompareDistSum / kConfRing;
            ld.iCompareCode = AFTriggerDistanceToCode(h, ld.iCompareDist);
        }
    }
    ORU_LOGD("[TriggerDet]%s: iCompareCodeFrameCnt:%d, iLaserDis:%d, iCompareDist:%d, iCompareCode:%d\n", __func__,
             ld.iCompareCodeFrameCnt, ld.iLaserDis, ld.iCompareDist, ld.iCompareCode);
    ORU_LOGD("[TriggerDet]iCompareCodeFrameCnt:%d, iCompareDistSum:%d, iCompareDist:%d\n", ld.iCompareCodeFrameCnt,
             ld.iCompareDistSum, ld.iCompareDist);
}

void AFCalcLaserCurrentCode(oru_laser_det_t &ld)
{
    const int32_t oldCode = ld.iLaserCurrCodeAvg;
    // Despite its name, iLaserConfAvgCnt is the write index of the code ring. The ring is refilled
    // on a confidence change to or from zero, not on a jump of the code.
    ld.iLaserCurrCodeAvg = ring_put(ld.iLaserCurrCodeBuffer, kCodeRing, &ld.iLaserCurrCodeAvgSum, &ld.iLaserConfAvgCnt,
                                    ld.iLaserCurrCode, ld.bLaserConfLowToHigh != 0, "iLaserConfAvgCnt", __func__);
    ORU_LOGD("[TriggerDet]%s: iLaserCurrCodeAvg:%d, iOldCode:%d, iLaserCurrCode:%d\n", __func__, ld.iLaserCurrCodeAvg,
             oldCode, ld.iLaserCurrCode);
}

void AFCheckIfLaserInMacro(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    const int32_t macroCode = AFTriggerDistanceToCode(h, kMacroDistMm);
    // Codes grow towards near distances, so a larger code means nearer than 150 mm. It tests the
    // averaged code and therefore has to follow AFCalcLaserCurrentCode.
    ld.bLaserInMacro = ld.iLaserCurrCodeAvg > macroCode ? 1 : 0;
}

void AFCalcLaserCurrentDistStable(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    const int32_t n = h->bLowLightFlag == 1 ? 3 : 5;
    // Near the lens a small change of distance moves the code further, so the same jitter needs a
    // wider band there.
    const int32_t stableTh = ld.bLaserInMacro ? 32 : 16;
    ORU_LOGD("vok: iDistCodeStableTh=%d\n", stableTh);
    count_stable(oru_iabs(ld.iLaserCurrCode - ld.iLaserCurrCodeAvg) < stableTh, n, &ld.bDistStable,
                 &ld.iDistChangeStableCnt);
}

void AFLaserDetDistanceTriggerControl(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    // With a reference code of 400 outside the macro range, an average of 433 counts as far and
    // 432 does not; in the macro range it takes 481.
    const int32_t trigTh = ld.bLaserInMacro ? 80 : 32;
    ORU_LOGD("vok: iDistCodeTrigTh=%d\n", trigTh);
    if (oru_iabs(ld.iCompareCode - ld.iLaserCurrCodeAvg) > trigTh)
        count_change(&ld.iDistChangeCnt, &ld.bDistChanging);
    else
        ld.iDistChangeCnt = 0;
    // bDistChanging survives frames that come back near the reference, so the change may be noted
    // first and the trigger follow later, once the code is stable.
    if (ld.bDistStable == 1 && ld.bDistChanging == 1 && h->iMoveFrmCnt > 2) {
        ld.bLaserDistTrigger = 1;
        ld.bDistChanging = 0;
        ORU_LOGD("[TriggerDet]Laser distance change trigger.\n");
    } else {
        ld.bLaserDistTrigger = 0;
    }
}

void AFLaserDetDistanceTrigger(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    // Runs before the confidence check because a failed translation inside it sets the confidence
    // to 0, which then sends this frame into the low branch.
    AFCalcLaserCompareCode(h);
    if (ld.iLaserConfidence <= kConfHigh) {
        ld.bDistStable = 0;
        ld.bDistChanging = 0;
        // The distance trigger belongs to this frame: a trigger left from the
        // previous one would fire again every frame.
        ld.bLaserDistTrigger = 0;
        // The low branch does not feed the code ring; the current code simply follows the
        // reference, so no difference builds up between them.
        ld.iLaserCurrCode = ld.iCompareCode;
        // With the distance unusable, the changing state rests on the confidence alone and can
        // also fall back to 0 here.
        h->bLaserChanging = ld.bConfChanging ? 1 : 0;
    } else {
        ld.iLaserCurrCode = AFTriggerDistanceToCode(h, ld.iLaserDis);
        AFCalcLaserCurrentCode(ld);
        AFCheckIfLaserInMacro(h);
        if (ld.iCompareCodeFrameCnt > 0) {
            AFCalcLaserCurrentDistStable(h);
            AFLaserDetDistanceTriggerControl(h);
        }
    }
    ORU_LOGD("[TriggerDet]%s: iLaserCompCode:%d, iLaserCurrCode:%d, bDistStable:%d\n", __func__, ld.iCompareCode,
             ld.iLaserCurrCode, ld.bDistStable);
    ORU_LOGI("[TriggerDet]%s: bDistChanging:%d, bLaserDistTrigger:%d, iLaserCompCode:%d, iLaserCurrCodeAvg:%d\n",
             __func__, ld.bDistChanging, ld.bLaserDistTrigger, ld.iCompareCode, ld.iLaserCurrCodeAvg);
}

void AFLaserDetTriggerControl(ST_AF_DATA_HANDLE *h)
{
    oru_laser_det_t &ld = h->stLaserDet;
    const bool changed = ld.bLaserIsBlock != ld.bPreLaserIsBlock;
    if (changed) {
        // Starts a settling time in which nothing triggers. The change frame sets 2, the next nine
        // frames count to 11, and the tenth wraps to 0 and may trigger again. Another change
        // during that time starts it over.
        ld.iLaserBlockStableCnt = 2;
    } else if (ld.iLaserBlockStableCnt > 0) {
        ld.iLaserBlockStableCnt++;
        if (ld.iLaserBlockStableCnt > kBlockSettleEnd)
            ld.iLaserBlockStableCnt = 0;
    }
    ORU_LOGD("[TriggerDet]%s: iLaserBlockStableCnt;%d\n", __func__, ld.iLaserBlockStableCnt);
    if (!changed && ld.bLaserIsBlock == 0 && ld.iLaserBlockStableCnt == 0) {
        if (ld.bDistChanging || ld.bConfChanging)
            h->bLaserChanging = 1;
        // Either trigger is enough. bLaserChanging ends here because the change it announced has
        // now become a trigger.
        if (ld.bLaserConfTrigger || ld.bLaserDistTrigger) {
            h->bLaserChanging = 0;
            h->bLaserTrigger = 1;
            OruLaserTriggerParamInit(h);
        } else {
            h->bLaserTrigger = 0;
        }
    } else {
        h->bLaserTrigger = 0;
    }
    ORU_LOGD("[TriggerDet]%s: bLaserConfTrigger;%d, bLaserDistTrigger:%d, bLaserTrigger:%d\n", __func__,
             ld.bLaserConfTrigger, ld.bLaserDistTrigger, h->bLaserTrigger);
}

// The order matters: the zero crossing is needed by both rings, the distance step reads
// bConfChanging from the confidence step, and the last step combines the flags of both.
void AFLaserDetTrigger(ST_AF_DATA_HANDLE *h)
{
    AFLaserDetConfidenceLowToHigh(h->stLaserDet);
    AFLaserDetConfidenceTrigger(h);
    AFLaserDetDistanceTrigger(h);
    AFLaserDetTriggerControl(h);
}

}  // namespace

// Per-frame entry of the laser trigger; flow and type have no effect, and the state carried
// between frames lives in the handle. The reading is first graded by overlap and confidence, then
// checked for a blocked laser, and last compared with the stored references. The result is left in
// bLaserTrigger and bLaserChanging.
void OruAFCheckLaserTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)type;
    if (h == nullptr)
        return;
    AFCheckCaptureStopLaser(h);
    if (h->stLaserDet.bCaptureStopLaser)
        return;
    AFCheckLaserConfidence(h);
    AFCheckIfLaserBlock(h->stLaserDet);
    AFLaserDetTrigger(h);
}

// Counts sample points of the window that lie inside the laser ellipse. dx and dy give the window
// centre relative to the ellipse centre. A missing rectangle or a radius of 0 or less gives 0, as
// does an empty window, for which the loops do not run.
int AFTriggerCalcOverlapRatio(int dx, int dy, int rX, int rY, const af_rect_t *rect)
{
    if (rect == nullptr)
        return 0;
    const int32_t w = rect->width, h = rect->height;
    if (rX <= 0 || rY <= 0)
        return 0;
    const int64_t a = rX > rY ? rX : rY, b = rX > rY ? rY : rX;
    // Distance of the foci from the centre: with radii 5 and 3 it is 4. The 64-bit a and b keep
    // the squares from overflowing.
    const int64_t c = static_cast<int64_t>(oru_isqrt64(static_cast<uint64_t>(a * a - b * b)));
    ORU_LOGD("[TriggerDet]AFCalOverlapRatio: iEllipseEfl = %d, iLengthOnEllipse = %d\n", static_cast<int32_t>(c),
             static_cast<int32_t>(2 * a));
    // Windows under 9 pixels would give a step of 0: step at least 1.
    const int64_t sx = w / 9 > 0 ? w / 9 : 1, sy = h / 9 > 0 ? h / 9 : 1;
    const int64_t y0 = static_cast<int64_t>(dy) - h / 2, x0 = static_cast<int64_t>(dx) - w / 2;
    int32_t count = 0;
    for (int64_t y = y0; y < y0 + h; y += sy) {
        for (int64_t x = x0; x < x0 + w; x += sx) {
            const double p = static_cast<double>(x + c), q = static_cast<double>(x - c), r = static_cast<double>(y);
            const double len = oru_sqrt_d(p * p + r * r) + oru_sqrt_d(q * q + r * r);
            // A point is inside when its distances to both foci add up to at most 2a. For radii 5
            // and 3, the point (0,3) gives 5 + 5 = 10 and counts, while (0,4) gives 11.3 and does
            // not. Dropping the fraction admits points just outside the edge.
            if (static_cast<int64_t>(len) <= 2 * a)
                count++;
        }
    }
    ORU_LOGD("[TriggerDet]iOverlapRatio=%d, sampleRate.x=%d, sampleRate.y=%d\n", count, static_cast<int32_t>(sx),
             static_cast<int32_t>(sy));
    return count;
}

int32_t AFTriggerCalcLaserConfidence(int32_t response, int32_t overlapRatio)
{
    // Grades the signal strength: nothing up to 30000, then a jump to 70 and a linear rise to 100
    // at 110000. A response of 70000 gives 70 + 1200000 / 80000 = 85.
    int32_t coeff;
    if (response <= 30000)
        coeff = 0;
    else if (response > 110000)
        coeff = 100;
    else
        coeff = 70 + (30 * response - 900000) / 80000;
    // The overlap count acts as a percentage. A coefficient of 85 with 81 covered points gives 68,
    // just too low for the distance trigger, which needs at least 70; with 100 points it gives 85.
    const int32_t conf = coeff * overlapRatio / 100;
    ORU_LOGD("[TriggerDet]iLaserConfidence[%d], iCoeff1[%d], iCoeff2=iOverlapRatio[%d]\n", conf, coeff, overlapRatio);
    return conf;
}

