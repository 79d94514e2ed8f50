// Scene-change detection of the dual-camera core (see the header).
#include "algo/af/oru/oru_scene.h"

#include <cstring>

#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"
#include "algo/algo_sat.h"

namespace {

// Detects that the scene has changed and then settled, and holds the resulting trigger until phone
// and exposure are steady. A reference of contrast, luminance and histogram is built from early
// frames, and a short history of recent frames is measured against it. The statistics persist in
// h->stSceneDet, while the trigger flags sit in the handle and are shared with the motion, laser
// and zoom checks. OruAFTriggerAfterStable relies on the stability flag that
// OruAFCheckSceneTrigger computes, so the scene check has to come first in a frame.
constexpr int32_t kLockSettleFrame = 16;  // the lock-to-unlock rule and the blending end here
// Matches both reference windows, frames 1 to 5 and 2 to 6. Changing one without the other would
// skew the averages.
constexpr int32_t kCompareFrames = 5;
constexpr int kBins = 32;

int64_t abs64(int64_t v)
{
    // Negating the smallest 64-bit value would overflow, but the callers here pass low32_diff
    // results, which fit 32 bits.
    return v < 0 ? -v : v;
}

// The difference of the low 32 bits of two contrasts, as the 32-bit
// arithmetic of the detector sees it.
int64_t low32_diff(int64_t a, int64_t b)
{
    // The high halves are dropped and the result wraps into a signed value: 0x100000005 minus 3
    // gives 2.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void OruAFSceneDetLockAEControl(oru_scene_det_t &sd, const ST_AF_DATA_HANDLE *h, int32_t flow)
{
    const int32_t lock = h->stAELock[flow].bAElockFlag;
    // The falling edge of the AE lock opens an unstable period that ends when the frame count
    // equals 16. During it the reference follows the exposure and a histogram mismatch alone does
    // not count as a scene change.
    if (sd.bPreAElockFlag == 1 && lock == 0)
        sd.bAeLockToUnlockUnstableFlag = 1;
    else if (sd.bAeLockToUnlockUnstableFlag == 1 && sd.focus_stat_frames == kLockSettleFrame)
        sd.bAeLockToUnlockUnstableFlag = 0;
    sd.bPreAElockFlag = lock;
}

// Contrast and luminance halfway to the current frame, its histogram as is.
void follow_current(oru_scene_det_t &sd)
{
    // Integer halving, so a reference contrast of 100 and a current 140 give 120. The histogram is
    // taken over whole because its shape is compared by correlation.
    sd.compare_data.contrast = (sd.compare_data.contrast + sd.curr_data.contrast) >> 1;
    sd.compare_data.lum = (sd.compare_data.lum + sd.curr_data.lum) >> 1;
    std::memcpy(sd.compare_data.g_hist, sd.curr_data.g_hist, sizeof sd.compare_data.g_hist);
}

void AFSceneDetAvoidSmartAETrigger(oru_scene_det_t &sd, const ST_AF_DATA_HANDLE *h)
{
    // True just for the frame in which the compensation changes. Pulling the reference towards
    // that frame keeps the exposure step from looking like a new scene.
    sd.bSmartAeEnable = h->cur_smart_ae_expo_comp != sd.iPreSmartAeExpoComp ? 1 : 0;
    if (sd.bSmartAeEnable) {
        ORU_LOGD("Go into smart AE case...\n");
        follow_current(sd);
    }
    sd.iPreSmartAeExpoComp = h->cur_smart_ae_expo_comp;
}

void OruAFSceneDetCalcCompareData(oru_scene_det_t &sd, const ST_AF_DATA_HANDLE *h)
{
    const int32_t f = sd.focus_stat_frames, S = sd.iCompareStartFrame, E = sd.iCompareEndFrame;
    ST_SCENE_DET_DATA &cmp = sd.compare_data, &sum = sd.compare_sum, &base = sd.compare_base;
    const ST_SCENE_DET_DATA &cur = sd.curr_data;
    if (sd.bAeLockToUnlockUnstableFlag == 0) {
        ORU_LOGD("Go into none lock AE case...\n");
        if (f >= S && f <= E) {
            if (f == S) {
                base = cur;
                // Seeding the sum with five copies of the first frame makes the reference usable
                // at once with a constant divisor. Each later frame swaps one copy for itself:
                // contrast 100 then 110 gives 500 + 10 = 510, a mean of 102.
                sum.contrast = cur.contrast * kCompareFrames;
                sum.lum = cur.lum * kCompareFrames;
                for (int i = 0; i < kBins; i++)
                    sum.g_hist[i] = cur.g_hist[i] * kCompareFrames;
            } else {
                // The base stays the first frame's record: at E the sum is the
                // five frames S..E.
                sum.contrast += cur.contrast - base.contrast;
                sum.lum += cur.lum - base.lum;
                // The unsigned difference may wrap when a bin shrinks, but the addition wraps
                // back, so the sum stays right.
                for (int i = 0; i < kBins; i++)
                    sum.g_hist[i] += cur.g_hist[i] - base.g_hist[i];
            }
            cmp.contrast = sum.contrast / kCompareFrames;
            cmp.lum = sum.lum / kCompareFrames;
            for (int i = 0; i < kBins; i++)
                cmp.g_hist[i] = sum.g_hist[i] / kCompareFrames;
        } else if (sd.meanToCompXCoef > 900 && f <= kLockSettleFrame) {
            for (int i = 0; i < kBins; i++)
                cmp.g_hist[i] = (4u * cmp.g_hist[i] + cur.g_hist[i]) / 5u;
        }
    } else {
        ORU_LOGD("Go into lock AE case...\n");
        // After an unlock there is no averaging: the first frame is copied and later ones are
        // followed halfway until frame 16, after which the reference is frozen.
        if (f == S)
            cmp = cur;
        else if (f > S && f <= kLockSettleFrame)
            follow_current(sd);
    }
    AFSceneDetAvoidSmartAETrigger(sd, h);
}

void OruAFSceneDetBufferControl(oru_scene_det_t &sd)
{
    const int n = static_cast<int>(sd.iBufferLen);
    // Filling the whole history with the reference at the first frame lets the mean divide by the
    // full length immediately, with no unset slots in it.
    if (sd.focus_stat_frames == sd.iCompareStartFrame) {
        for (int k = 0; k < n; k++)
            sd.hist_buffer[k] = sd.compare_data;
    }
    // Slot 0 is the oldest and slot n-1 the newest. The shift has to run upwards from slot 1, or
    // entries would be overwritten before they are moved.
    for (int k = 1; k < n; k++)
        sd.hist_buffer[k - 1] = sd.hist_buffer[k];
    sd.hist_buffer[n - 1] = sd.curr_data;
    // OruAFSceneDetCalcMeanData adds onto mean_data, so it must start from zero each frame.
    std::memset(&sd.mean_data, 0, sizeof sd.mean_data);
    std::memset(&sd.currToCurrDiffSum, 0, sizeof sd.currToCurrDiffSum);
    std::memset(&sd.currToCurrDiffAvg, 0, sizeof sd.currToCurrDiffAvg);
}

// Mean of the history; the newest and oldest histograms are added onto
// their previous values and halved (only their shape matters).
void OruAFSceneDetCalcMeanData(oru_scene_det_t &sd)
{
    const int n = static_cast<int>(sd.iBufferLen);
    ST_SCENE_DET_DATA &mean = sd.mean_data;
    for (int k = 0; k < n; k++) {
        const ST_SCENE_DET_DATA &b = sd.hist_buffer[k];
        mean.contrast += b.contrast;
        mean.lum += b.lum;
        for (int i = 0; i < kBins; i++) {
            mean.g_hist[i] += b.g_hist[i];
            // With five entries the newest pair is slots 3 and 4 and the oldest slots 0 and 1.
            // With three, the k > 1 test leaves slot 2 alone as newest, so slot 1 is not counted
            // on both sides.
            if (k > 1 && k >= n - 2)
                sd.curr_avgData.g_hist[i] += b.g_hist[i];
            if (k <= 1)
                sd.ref_avgData.g_hist[i] += b.g_hist[i];
        }
    }
    mean.contrast /= n;
    mean.lum /= n;
    for (int i = 0; i < kBins; i++) {
        mean.g_hist[i] /= static_cast<uint32_t>(n);
        sd.curr_avgData.g_hist[i] >>= 1;
        sd.ref_avgData.g_hist[i] >>= 1;
    }
}

int32_t hist_mean(const uint32_t *x)
{
    int64_t s = 0;
    for (int i = 0; i < kBins; i++)
        s += x[i];
    return static_cast<int32_t>(s / kBins);
}

int32_t hist_sigma(const uint32_t *x, int32_t mean)
{
    // Sum of squares / bins, taken term by term (quotients and remainders
    // apart) so that bright counts cannot leave 64 bits; the same value.
    uint64_t q = 0, rem = 0;
    for (int i = 0; i < kBins; i++) {
        const int64_t d = static_cast<int64_t>(x[i]) - mean;
        const uint64_t m = d < 0 ? static_cast<uint64_t>(-d) : static_cast<uint64_t>(d);
        const uint64_t sq = m * m;
        // With 32 squares of 33, the quotients add up to 32 and the remainders to 32, and 32 + 32
        // / 32 = 33 as in a plain division of the total.
        q += sq / kBins;
        rem += sq % kBins;
    }
    // The root is an integer, so a spread below 1 becomes 0 and xcoef then reports no correlation.
    const uint64_t r = oru_isqrt64(q + rem / kBins);
    return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

// Normalised cross-correlation in thousandths. A flat histogram (spread 0)
// contributes 0 instead of dividing by zero.
int32_t xcoef(const uint32_t *x, int32_t mx, int32_t sx, const uint32_t *y, int32_t my, int32_t sy)
{
    // Identical histograms give about 1000. Small spreads rounded down can push the result higher:
    // a mean square of 8 has root 2, so 1000 * 8 / 4 = 2000.
    const int64_t den = static_cast<int64_t>(sx) * sy;
    if (den == 0)
        return 0;
    int64_t s = 0;
    for (int i = 0; i < kBins; i++) {
        const int64_t dx = static_cast<int64_t>(x[i]) - mx, dy = static_cast<int64_t>(y[i]) - my;
        int64_t p;
        if (!__builtin_mul_overflow(1000 * dx, dy, &p)) {
            s += p / den;
        } else {
            // Counts of a very bright frame: the product leaves 64 bits, the
            // term itself (at most 1000 x the bin count) does not.
            s += static_cast<int64_t>(1000.0 * static_cast<double>(dx) * static_cast<double>(dy) /
                                      static_cast<double>(den));
        }
    }
    return static_cast<int32_t>(s / kBins);
}

// A histogram's count from its mean, for the log (saturated: a mean of a
// large histogram times the bin count does not fit 32 bits).
int32_t hist_count(int32_t mean)
{
    const int64_t n = static_cast<int64_t>(mean) * kBins;
    return algo_sat_i32(n);
}

void CalcHistXCorrelation(oru_scene_det_t &sd)
{
    const uint32_t *cur = sd.curr_data.g_hist, *cmp = sd.compare_data.g_hist, *mean = sd.mean_data.g_hist;
    const uint32_t *cavg = sd.curr_avgData.g_hist, *ravg = sd.ref_avgData.g_hist;
    const int32_t a = hist_mean(cur), b = hist_mean(cmp), c = hist_mean(cavg), d = hist_mean(ravg);
    const int32_t sCur = hist_sigma(cur, a), sCmp = hist_sigma(cmp, b), sMean = hist_sigma(mean, a);
    const int32_t sCavg = hist_sigma(cavg, c), sRavg = hist_sigma(ravg, d);
    // Two of the coefficients drive the decisions: mean against reference tells whether the scene
    // changed, newest against oldest history whether it has settled.
    sd.currToCompXCoef = xcoef(cur, a, sCur, cmp, b, sCmp);
    sd.meanToCompXCoef = xcoef(cmp, b, sCmp, mean, a, sMean);
    sd.currToRefXCoef = xcoef(cavg, c, sCavg, ravg, d, sRavg);
    ORU_LOGD("currHistCnt= %d, compHistCnt= %d, currHistMean= %d, compHistMean= %d\n", hist_count(a),
             hist_count(b), a, b);
    ORU_LOGD("currHistStd= %d, meanHistStd= %d, compHistStd %d\n", sCur, sMean, sCmp);
    ORU_LOGD("currToRefXCoef= %d, currToCompXCoef= %d, meanToCompXCoef= %d\n", sd.currToRefXCoef,
             sd.currToCompXCoef, sd.meanToCompXCoef);
}

// Mean absolute deviation of the history's contrast in percent of its mean;
// 0 while the mean is 0.
void OruAFSceneDetCalcCurrToMeanData(oru_scene_det_t &sd)
{
    const int n = static_cast<int>(sd.iBufferLen);
    int64_t sum = 0;
    // Contrasts of 100, 100, 100, 100 and 110 have mean 102 and deviations adding up to 16, so the
    // result is 1600 / 5 / 102 = 3 percent, under the stability limit of 5.
    for (int k = 0; k < n; k++)
        sum += abs64(low32_diff(sd.hist_buffer[k].contrast, sd.mean_data.contrast));
    sd.currToCurrDiffSum.contrast = sum;
    const int64_t mean = sd.mean_data.contrast;
    sd.currToCurrDiffAvg.contrast = mean != 0 ? ((sum * 100) / n) / mean : 0;
}

int AFDetectSceneChangeCore(oru_scene_det_t &sd, ST_AF_DATA_HANDLE *h, int32_t flow)
{
    // Cleared before the early returns so that a frame without a verdict does not keep the flags
    // of the previous one.
    sd.bMeanToCompareUnstableFlg = 0;
    sd.bCurrToCurrStableFlg = 0;
    sd.focus_stat_frames++;
    oru_scene_compare_frames(sd, h);
    // Frames before the reference window are only counted. The window is chosen anew each frame
    // because the low-light flag may change.
    if (sd.focus_stat_frames < sd.iCompareStartFrame)
        return 0;
    OruAFSceneDetLockAEControl(sd, h, flow);
    // An empty frame leaves before the reference and history are touched, so zeros do not enter
    // the averages.
    if (sd.curr_data.contrast == 0 && sd.curr_data.g_hist[0] == 0 && sd.curr_data.lum == 0) {
        ORU_LOGI("SceneDet NO input!\n");
        return -1;
    }
    OruAFSceneDetCalcCompareData(sd, h);
    sd.iBufferLen = h->bLowLightFlag == 1 ? 3 : 5;
    // The order is fixed: the history is updated first, the mean is taken from it, and the
    // correlation and deviation both use that mean.
    OruAFSceneDetBufferControl(sd);
    OruAFSceneDetCalcMeanData(sd);
    CalcHistXCorrelation(sd);
    OruAFSceneDetCalcCurrToMeanData(sd);
    return 0;
}

void OruAFSceneDetCalcThreshold(oru_scene_det_t &sd, const ST_AF_DATA_HANDLE *h)
{
    const int64_t m = sd.mean_data.contrast, c = sd.compare_data.contrast;
    // Low light takes the smaller contrast and so reacts sooner. With a mean of 1000 and a
    // reference of 600 the difference is 400: the bright limit is 500 and holds, the low-light
    // limit is 300 and is exceeded.
    const int64_t pick = h->bLowLightFlag == 1 ? (m < c ? m : c) : (m > c ? m : c);
    sd.MeanContrastTH = static_cast<int32_t>(pick / 2);
    sd.CurrToCurrContrastStableTH = 5;
    sd.CurrToOldHistTH = 990;
    // A higher limit asks for a closer histogram match. Normal light tolerates a correlation down
    // to 300; in low light the limit rises from 850 to 920 at luminance 34, and to 970 below 10
    // when the very-low-light flag is set.
    if (h->bLowLightFlag != 1) {
        sd.MeanToCompHistTH = 300;
    } else {
        const int32_t lum = sd.curr_data.lum;
        if (lum > 34)
            sd.MeanToCompHistTH = 850;
        else if (lum >= 10)
            sd.MeanToCompHistTH = 920;
        else
            sd.MeanToCompHistTH = h->bVeryLowLightFlag == 1 ? 970 : 920;
    }
}

void OruAFSceneTriggerControl(oru_scene_det_t &sd, ST_AF_DATA_HANDLE *h)
{
    OruAFSceneDetCalcThreshold(sd, h);
    const int64_t diff = abs64(low32_diff(sd.mean_data.contrast, sd.compare_data.contrast));
    // Two independent signs of change. A contrast step counts unless the histograms are almost
    // identical, above 998; a poor histogram match counts unless the AE lock was just released.
    sd.bMeanToCompareUnstableFlg =
        (diff > sd.MeanContrastTH && sd.meanToCompXCoef <= 998) ||
                (sd.meanToCompXCoef < sd.MeanToCompHistTH && sd.bAeLockToUnlockUnstableFlag == 0)
            ? 1
            : 0;
    const int64_t avg = sd.currToCurrDiffAvg.contrast;
    if (avg < sd.CurrToCurrContrastStableTH)
        sd.iCurrToCurrStableCnt++;
    else
        sd.iCurrToCurrStableCnt = 0;
    // Only continuous video without a usable laser waits for a long stable run.
    if (!(h->videoMode == 4 && h->laser_enable != 1))
        sd.iCurrToCurrStableCnt = sd.CurrToCurrStableCntTH + 1;
    // Settled means little contrast variation, a long enough stable run, and newest and oldest
    // histograms that agree. Right after an AE unlock the last condition is waived, since exposure
    // alters the histograms.
    sd.bCurrToCurrStableFlg = avg < sd.CurrToCurrContrastStableTH &&
                                      sd.iCurrToCurrStableCnt > sd.CurrToCurrStableCntTH &&
                                      (sd.currToRefXCoef > sd.CurrToOldHistTH || sd.bAeLockToUnlockUnstableFlag == 1)
                                  ? 1
                                  : 0;
    ORU_LOGD("[bMeanToCompareUnstableFlg=%d] mean_data->contrast= 0x%x%08x ,compare_data->contrast= 0x%x%08x, "
             "diff= 0x%x, MeanContrastTH= 0x%x\n",
             sd.bMeanToCompareUnstableFlg, (unsigned)(sd.mean_data.contrast >> 32), (unsigned)sd.mean_data.contrast,
             (unsigned)(sd.compare_data.contrast >> 32), (unsigned)sd.compare_data.contrast, (unsigned)diff,
             (unsigned)sd.MeanContrastTH);
    ORU_LOGD("[bMeanToCompareUnstableFlg=%d] meanToCompXCoef= %d ,MeanToCompHistTH= %d\n",
             sd.bMeanToCompareUnstableFlg, sd.meanToCompXCoef, sd.MeanToCompHistTH);
    ORU_LOGD("[bCurrToCurrStableFlg=%d] currToCurrDiffAvg[0]= 0x%x%08x ,CurrToCurrContrastStableTH= 0x%x\n",
             sd.bCurrToCurrStableFlg, (unsigned)(avg >> 32), (unsigned)avg, (unsigned)sd.CurrToCurrContrastStableTH);
    ORU_LOGD("[bCurrToCurrStableFlg=%d] currToRefXCoef= %d ,CurrToOldHistTH= %d\n", sd.bCurrToCurrStableFlg,
             sd.currToRefXCoef, sd.CurrToOldHistTH);
    ORU_LOGD("before - bSceneChanging= %d ,bCurrToCurrStableFlg= %d ,bSceneTrigger= %d\n", h->bSceneChanging,
             sd.bCurrToCurrStableFlg, h->bSceneTrigger);
    // The changing state is remembered across frames: the change is usually seen while the picture
    // is still unsteady, and the trigger waits for a later steady frame. Firing clears it, so one
    // change gives one trigger.
    if (sd.bMeanToCompareUnstableFlg == 1)
        h->bSceneChanging = 1;
    if (h->bSceneChanging == 1 && sd.bCurrToCurrStableFlg == 1 && h->iMoveFrmCnt > 2) {
        h->bSceneTrigger = 1;
        h->bSceneChanging = 0;
    } else {
        h->bSceneTrigger = 0;
    }
    ORU_LOGD("after - bSceneChanging= %d ,bCurrToCurrStableFlg= %d ,bSceneTrigger= %d\n", h->bSceneChanging,
             sd.bCurrToCurrStableFlg, h->bSceneTrigger);
}

void AFTriggerAfterPhoneStable(ST_AF_DATA_HANDLE *h)
{
    const oru_scene_det_t &sd = h->stSceneDet;
    const int32_t slow = h->stMotionDet.bSlowMotion;
    // Each kind of trigger is postponed while another sensor still reports change. The kind is not
    // remembered, only that a trigger is owed.
    if (h->bMotionTrigger && (h->bSceneChanging || h->bLaserChanging)) {
        h->bMotionTrigger = 0;
        h->bTriggerAfterPhoneStable = 1;
    }
    if (h->bSceneTrigger && (slow || h->bLaserChanging)) {
        h->bSceneTrigger = 0;
        h->bTriggerAfterPhoneStable = 1;
    }
    if (h->bLaserTrigger && (slow || h->bSceneChanging)) {
        h->bLaserTrigger = 0;
        h->bTriggerAfterPhoneStable = 1;
    }
    // A trigger that passed the tests above makes the owed one redundant. Otherwise the owed one
    // is released as a scene trigger once scene, phone and laser are all quiet.
    if (h->bMotionTrigger || h->bSceneTrigger || h->bLaserTrigger) {
        h->bTriggerAfterPhoneStable = 0;
    } else if (h->bTriggerAfterPhoneStable == 1 && h->bSceneChanging == 0 && sd.bCurrToCurrStableFlg == 1 &&
               slow == 0 && h->bLaserChanging == 0) {
        h->bSceneTrigger = 1;
        h->bTriggerAfterPhoneStable = 0;
    }
    ORU_LOGD("[TriggerDet]%s: bSceneChanging:%d, bCurrToCurrStableFlg:%d, bSlowMotion:%d, bLaserChanging:%d, "
             "bDistStable:%d, bTriggerAfterPhoneStable:%d, bSceneTrigger:%d\n",
             __func__, h->bSceneChanging, sd.bCurrToCurrStableFlg, slow, h->bLaserChanging,
             h->stLaserDet.bDistStable, h->bTriggerAfterPhoneStable, h->bSceneTrigger);
    ORU_LOGD("[TriggerDet]%s: bMotionTrigger:%d, bSceneTrigger:%d, bLaserTrigger:%d\n", __func__, h->bMotionTrigger,
             h->bSceneTrigger, h->bLaserTrigger);
}

// 1: wait for AE; 0: in continuous video without a usable laser range the
// trigger goes at once from the fourth such frame on.
int AFTriggerVideoIfNeedWaitAEStable(ST_AF_DATA_HANDLE *h)
{
    ORU_LOGI("%s, videoMode:%d, rangeStatus:%d, laserRtn:%d, laserDist:%f, depthInfinityCnt:%d\n", __func__,
             h->videoMode, h->rangeStatus, h->laserRtn, static_cast<double>(h->laserDist), h->depthInfinityCnt);
    if (h->videoMode != 4)
        return 1;
    // A return count above 499999 accepts the range whatever its distance; otherwise it must not
    // be below 50. A usable range also restarts the count.
    if (h->rangeStatus == 0 && (h->laserRtn > 499999 || !(h->laserDist < 50.0f))) {
        h->depthInfinityCnt = 0;
        return 1;
    }
    const int32_t before = h->depthInfinityCnt;
    h->depthInfinityCnt = before + 1;
    // The value before the increment is tested, so 0, 1 and 2 wait and 3 releases. The count is
    // not reset on release, so following frames go at once until the range is usable again.
    return before > 2 ? 0 : 1;
}

void AFTriggerAfterAEStable(ST_AF_DATA_HANDLE *h)
{
    if (h->bMotionTrigger || h->bSceneTrigger || h->bZoomTrigger || h->bLaserTrigger || h->bTriggerAfterAEStable == 1) {
        // The start frame is latched when the wait begins and kept while it lasts; refreshing it
        // would postpone the time limit without end.
        if (h->bTriggerAfterAEStable == 0)
            h->iTriggerWaitAEStartFrame = h->giNumFlagDoAF;
        // Luminance must be within 6 of its target or AE report stable, but the wait ends after 15
        // frames anyway: a trigger at frame 100 goes by frame 115.
        if (OruAFCheckIfAEStable(h, h->iTriggerWaitAEStartFrame, 6, 15, 0) == 1) {
            if (h->bMotionTrigger == 0)
                h->bSceneTrigger = 1;
            h->bTriggerAfterAEStable = 0;
        } else {
            // The motion and scene triggers are withdrawn during the wait. A motion trigger that
            // had to wait therefore comes back as a scene trigger.
            h->bMotionTrigger = 0;
            h->bSceneTrigger = 0;
            h->bTriggerAfterAEStable = 1;
            if (AFTriggerVideoIfNeedWaitAEStable(h) == 0) {
                if (h->bMotionTrigger == 0)
                    h->bSceneTrigger = 1;
                h->bTriggerAfterAEStable = 0;
            }
        }
    }
    ORU_LOGD("[TriggerDet]%s: iTriggerWaitAEStartFrame:%d, bTriggerAfterAEStable:%d\n", __func__,
             h->iTriggerWaitAEStartFrame, h->bTriggerAfterAEStable);
}

}  // namespace

void oru_scene_compare_frames(oru_scene_det_t &sd, const ST_AF_DATA_HANDLE *h)
{
    if (h->bLowLightFlag == 1) {
        sd.iCompareStartFrame = 1;
        sd.iCompareEndFrame = 5;
    } else {
        sd.iCompareStartFrame = 2;
        sd.iCompareEndFrame = 6;
    }
}

int OruAFCheckSceneTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)type;
    // The flow indexes the per-flow AE lock: outside 0..1 it would read past it.
    if (h == nullptr || flow < 0 || flow >= ORU_FLOWS)
        return -1;
    oru_scene_det_t &sd = h->stSceneDet;
    const int ret = AFDetectSceneChangeCore(sd, h, flow);
    // Before the start frame no statistics have been computed, so there is nothing to judge.
    if (sd.focus_stat_frames >= sd.iCompareStartFrame)
        OruAFSceneTriggerControl(sd, h);
    return ret;
}

void OruAFCheckCarScene(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)type;
    if (h == nullptr)
        return;
    oru_scene_det_t &sd = h->stSceneDet;
    // Slow motion combined with a big angle means the phone itself is turning, which restarts the
    // count.
    if (h->stMotionDet.bSlowMotion && h->stMotionDet.bBigAngleMotion)
        sd.iCarSceneCnt = 0;
    else if (h->bSceneChanging == 1 && h->stLaserDet.iLaserConfidence == 0)
        sd.iCarSceneCnt++;
    else
        sd.iCarSceneCnt = 0;
    // Needs about three quarters of a second of unbroken change without laser confidence: at 30
    // fps, 22.5 is cut to 22 calls.
    sd.bCarScene = sd.iCarSceneCnt >= static_cast<int32_t>(h->iFps * 0.75) ? 1 : 0;
    if (sd.bCarScene == 1 && sd.eCarSceneState == 0)
        sd.eCarSceneState = 1;
    ORU_LOGD("[TriggerDet]%s: iCarSceneCnt:%d, iFps:%d, bCarScene:%d eCarSceneState:%d\n", __func__, sd.iCarSceneCnt,
             h->iFps, sd.bCarScene, sd.eCarSceneState);
}

void OruAFTriggerAfterStable(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)type;
    if (h == nullptr)
        return;
    // The phone gate goes first, since it may withdraw triggers or release an owed one, and the AE
    // gate then handles the outcome in the same frame.
    AFTriggerAfterPhoneStable(h);
    AFTriggerAfterAEStable(h);
}

int OruAFCheckIfAEStable(ST_AF_DATA_HANDLE *h, int32_t start, int32_t threshold, int32_t fnum, int32_t mode)
{
    if (h == nullptr)
        return 2;
    const int32_t frameDiff = h->giNumFlagDoAF - start;
    ORU_LOGD("ae_target_lum=%d, ae_cur_lum=%d, threshold=%d, ae_stable=%d, FrameDiff=%d, fnum=%d\n",
             h->ae_target_lum, h->ae_cur_lum, threshold, h->ae_stable, frameDiff, fnum);
    ORU_LOGD("bSecCamDelayStart=%d, iSecCamDelayFrame=%d, focus_stat_frames=%d\n", h->bSecCamDelayStart,
             h->iSecCamDelayFrame, h->giNumFlagDoAF);
    // The value 2 stands apart from stable and unstable: it covers a null handle, a negative start
    // frame and a mode other than 0 or 1.
    if (start < 0) {
        ORU_LOGE("iWaitAEStartFrame < 0\n");
        return 2;
    }
    // Widened to 64 bits so that the subtraction cannot overflow.
    const int64_t lumDiff = static_cast<int64_t>(h->ae_target_lum) - h->ae_cur_lum;
    if ((lumDiff < 0 ? -lumDiff : lumDiff) < threshold || h->ae_stable != 0 || frameDiff >= fnum) {
        // Remembers the first frame of the stable stretch; an unstable frame clears it, so the
        // delay below counts unbroken stability.
        if (h->bSecCamDelayStart == 0) {
            h->bSecCamDelayStart = 1;
            h->iSecCamDelayFrame = h->giNumFlagDoAF;
        }
        h->bAEStableFlag = 1;
    } else {
        h->bSecCamDelayStart = 0;
        h->bAEStableFlag = 0;
    }
    if (mode == 0)
        return h->bAEStableFlag;
    if (mode == 1)
        return h->bSecCamDelayStart == 1 && h->giNumFlagDoAF - h->iSecCamDelayFrame > 3 ? h->bAEStableFlag : 0;
    return 2;
}
