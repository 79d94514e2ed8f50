// Scene-change pieces of the single-camera AF.
#include "algo/af/lumo/lumo_scene.h"

#include <cstring>

#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_trigger.h"
#include "algo/af/oru/oru_math.h"

namespace lumo {

// Declared here because scene_trigger_control calls it before its definition. The declaration must
// stay outside the unnamed namespace, where it would name a different function.
int LumoAFSceneDetCheckAEStable(zel_afcore_t *core, int32_t lumTh, int32_t frames);

namespace {

// The reference record keeps the lens code and the PD code of the reference
// frames in two of its words.
int32_t &compare_code(ST_AF_DATA_HANDLE *h) { return h->stSceneDet.compare_base.words[0]; }
uint32_t &compare_pd_code(ST_AF_DATA_HANDLE *h)
{
    // Signed and unsigned forms of the same integer type may share storage, so this view of the
    // word is well defined. It lets the running mean be worked out in unsigned arithmetic.
    return reinterpret_cast<uint32_t &>(h->stSceneDet.compare_base.words[1]);
}

// The PD window the scene-change cancel compares: window 2, whatever window
// the PD choice took (none after a run reset, a stop or a fast-AF end).
constexpr int kCancelPdWindow = 2;


// Each histogram loop runs over this many bins, and the means, deviations and correlations divide
// by it, so it must match the histograms in the records.
constexpr int kBins = 32;

// Negating the smallest 64-bit value would overflow; callers pass results of low32_diff, which fit
// in 32 bits.
int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// The contrast is stored as two words, low word first: words 5 and 1 read as 4294967301. The high
// word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
int64_t get_contrast(const ST_SCENE_DET_DATA &r)
{
    return static_cast<int64_t>((static_cast<uint64_t>(r.contrast[1]) << 32) | r.contrast[0]);
}

void set_contrast(ST_SCENE_DET_DATA &r, int64_t v)
{
    const uint64_t u = static_cast<uint64_t>(v);
    r.contrast[0] = static_cast<uint32_t>(u);
    r.contrast[1] = static_cast<uint32_t>(u >> 32);
}

// The difference of the low 32 bits of two contrasts, as the 32-bit
// arithmetic of the detector sees it.
int64_t low32_diff(int64_t a, int64_t b)
{
    // Unsigned subtraction wraps in a defined way, so low words 2 and 4294967295 give 3. Contrasts
    // exactly 2^32 apart give 0.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Contrast, luminance and histogram of one record into another; the other
// words (the reference lens and PD codes) stay.
void copy_scene(ST_SCENE_DET_DATA &to, const ST_SCENE_DET_DATA &from)
{
    to.contrast[0] = from.contrast[0];
    to.contrast[1] = from.contrast[1];
    to.lum = from.lum;
    memcpy(to.g_hist, from.g_hist, sizeof(to.g_hist));
}

// The frame after which the AE settle rules and the histogram blending end.
int32_t settle_bound(const ST_AF_DATA_HANDLE *h)
{
    // Built on the normal-light end frame in low light too.
    return static_cast<int32_t>(h->vcm_info.iSceneCompareEndFrame) + h->vcm_info.iSceneAeSettleFrames;
}

// Frames averaged into the reference: the normal-light window. An empty
// window (0 frames) would divide by zero: it counts as one frame.
int32_t compare_frames(const ST_AF_DATA_HANDLE *h)
{
    // Both ends of the window are counted: frames 3 to 7 make 5.
    const int32_t n = static_cast<int32_t>(h->vcm_info.iSceneCompareEndFrame) -
                      static_cast<int32_t>(h->vcm_info.iSceneCompareStartFrame) + 1;
    return n != 0 ? n : 1;
}

// Detects the release of the AE lock (1 on the last call, 0 now) and marks AE unstable until the
// frame count equals the settle bound. CalcCompareData branches on this flag, so this must run
// before it on each frame.
void lock_ae_control(ST_AF_DATA_HANDLE *h)
{
    lumo_scene_det_t &sd = h->stSceneDet;
    const int32_t lock = h->bAElockFlag;
    if (sd.bPreAElockFlag == 1 && lock == 0)
        sd.bAeUnstableFlag = 1;
    else if (sd.bAeUnstableFlag == 1 && sd.focus_stat_frames == settle_bound(h))
        sd.bAeUnstableFlag = 0;
    // Stored after the comparison above; stored earlier, the release would never be seen.
    sd.bPreAElockFlag = lock;
    LUMO_FV_LOGI("focus_stat_frames=%d, bAElockFlag=%d, bAeUnstableFlag=%d\n", sd.focus_stat_frames, lock,
                 sd.bAeUnstableFlag);
}

// Contrast and luminance halfway to the current frame, its histogram as is.
void follow_current(lumo_scene_det_t &sd)
{
    // Repeated calls close in on the scene by halves: with a current contrast of 200, a reference
    // of 100 becomes 150, 175, then 187.
    set_contrast(sd.compare_data, (get_contrast(sd.compare_data) + get_contrast(sd.curr_data)) >> 1);
    sd.compare_data.lum = (sd.compare_data.lum + sd.curr_data.lum) >> 1;
    memcpy(sd.compare_data.g_hist, sd.curr_data.g_hist, sizeof(sd.compare_data.g_hist));
}

// Maintains compare_data, the reference the scene is judged against. With AE stable it is an
// average over frames S to E, after which only the histogram is blended; with AE unstable it
// follows the current frame. A smart-AE exposure change pulls it towards the current frame in
// either case.
void CalcCompareData(ST_AF_DATA_HANDLE *h)
{
    lumo_scene_det_t &sd = h->stSceneDet;
    lumo_scene_flags_t &s = h->sceneFlags;
    const int32_t f = sd.focus_stat_frames, S = s.iCompareStartFrame, E = s.iCompareEndFrame;
    const int32_t bound = settle_bound(h);
    // S and E may be the low-light frames, while bound and n come from the normal-light settings.
    const int32_t n = compare_frames(h);
    ST_SCENE_DET_DATA &cmp = sd.compare_data, &sum = sd.compare_sum, &base = sd.compare_base;
    const ST_SCENE_DET_DATA &cur = sd.curr_data;
    if (sd.bAeUnstableFlag == 0) {
        LUMO_FV_LOGD("Go into none lock AE case...\n");
        if (f >= S && f <= E) {
            if (f == S) {
                copy_scene(base, cur);
                // Counting the first frame n times gives a full average at once. With n = 5 and a
                // first contrast of 100 the sum is 500; a second frame of 150 makes it 500 + 150 -
                // 100 = 550, a reference of 110.
                set_contrast(sum, get_contrast(cur) * n);
                sum.lum = cur.lum * n;
                for (int i = 0; i < kBins; i++)
                    sum.g_hist[i] = cur.g_hist[i] * static_cast<uint32_t>(n);
            } else {
                // The base stays the first frame's record.
                set_contrast(sum, get_contrast(sum) + get_contrast(cur) - get_contrast(base));
                sum.lum += cur.lum - base.lum;
                // If a bin has shrunk the unsigned difference wraps, and the addition wraps it
                // back: 50 plus (4 - 10) gives 44.
                for (int i = 0; i < kBins; i++)
                    sum.g_hist[i] += cur.g_hist[i] - base.g_hist[i];
            }
            set_contrast(cmp, get_contrast(sum) / n);
            cmp.lum = static_cast<int32_t>(static_cast<uint32_t>(sum.lum) / static_cast<uint32_t>(n));
            for (int i = 0; i < kBins; i++)
                cmp.g_hist[i] = sum.g_hist[i] / static_cast<uint32_t>(n);
        } else if (s.meanToCompXCoef > 900 && f <= bound) {
            const uint32_t un = static_cast<uint32_t>(n);
            // Moves each bin one n-th of the way: with n = 5, a reference of 100 and a current 150
            // give (400 + 150) / 5 = 110. The coefficient that admits this blend is the previous
            // frame's, because CalcHistXCorrelation runs later in the frame.
            for (int i = 0; i < kBins; i++)
                cmp.g_hist[i] = ((un - 1u) * cmp.g_hist[i] + cur.g_hist[i]) / un;
        }
    } else {
        LUMO_FV_LOGD("Go into lock AE case...\n");
        // The start frame replaces the old reference outright; later frames up to the bound move
        // it by halves. The sum and base records are not touched in this case.
        if (f == S)
            copy_scene(cmp, cur);
        else if (f > S && f <= bound)
            follow_current(sd);
    }
    s.bSmartAeEnable = h->cur_smart_ae_expo_comp != s.last_smart_ae_expo_comp ? 1 : 0;
    LUMO_FV_LOGD("cur_smart_ae_expo_comp= %d, last_smart_ae_expo_comp= %d, bSmartAeEnable= %d\n",
                 h->cur_smart_ae_expo_comp, s.last_smart_ae_expo_comp, s.bSmartAeEnable);
    if (s.bSmartAeEnable) {
        LUMO_FV_LOGD("Go into smart AE case...\n");
        // With AE also unstable this can be the second halving in one frame, which puts the
        // reference three quarters of the way to the current contrast.
        follow_current(sd);
    }
    // Stored last, so an exposure change is acted on in the one frame where it appears.
    s.last_smart_ae_expo_comp = h->cur_smart_ae_expo_comp;
}

// Keeps the last n frames with the oldest at index 0 and the newest at n - 1. hist_buffer must
// have room for the larger n, which is 5.
void buffer_control(lumo_scene_det_t &sd, int32_t S, int n)
{
    // Filling the history with the reference means the first averages hold no empty records: with
    // n = 5 they cover four copies of the reference and one current frame.
    if (sd.focus_stat_frames == S) {
        for (int k = 0; k < n; k++)
            sd.hist_buffer[k] = sd.compare_data;
    }
    // Goes upwards so that each record is copied down before it is overwritten.
    for (int k = 1; k < n; k++)
        sd.hist_buffer[k - 1] = sd.hist_buffer[k];
    sd.hist_buffer[n - 1] = sd.curr_data;
    // The mean_data function only adds to this record, so it has to start from zero on each frame.
    memset(&sd.mean_data, 0, sizeof sd.mean_data);
}

// Mean of the history; the newest and oldest histograms are added onto their
// previous values and halved (only their shape matters).
void mean_data(lumo_scene_det_t &sd, int n)
{
    ST_SCENE_DET_DATA &mean = sd.mean_data;
    int64_t contrast = 0;
    for (int k = 0; k < n; k++) {
        const ST_SCENE_DET_DATA &b = sd.hist_buffer[k];
        contrast += get_contrast(b);
        mean.lum += b.lum;
        for (int i = 0; i < kBins; i++) {
            mean.g_hist[i] += b.g_hist[i];
            // With n = 5, records 3 and 4 count as newest and 0 and 1 as oldest. With n = 3, k > 1
            // leaves only record 2 as newest, so record 1 is not counted on both sides.
            if (k > 1 && k >= n - 2)
                sd.curr_avgData.g_hist[i] += b.g_hist[i];
            if (k <= 1)
                sd.ref_avgData.g_hist[i] += b.g_hist[i];
        }
    }
    set_contrast(mean, contrast / n);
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

// Standard deviation around the given mean: the integer root of the mean squared distance, held at
// INT32_MAX so that the narrowing cannot turn it negative.
int32_t hist_sigma(const uint32_t *x, int32_t mean)
{
    int64_t s = 0;
    for (int i = 0; i < kBins; i++) {
        const int64_t d = static_cast<int64_t>(x[i]) - mean;
        s += d * d;
    }
    const uint64_t r = oru_isqrt64(static_cast<uint64_t>(s / kBins));
    return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

// Normalised cross-correlation in thousandths; a flat histogram (spread 0)
// gives 0 instead of a division by zero.
int32_t xcoef(const uint32_t *x, int32_t mx, int32_t sx, const uint32_t *y, int32_t my, int32_t sy)
{
    const int64_t den = static_cast<int64_t>(sx) * sy;
    if (den == 0)
        return 0;
    int64_t s = 0;
    // Two equal histograms alternating between 10 and 30 have mean 20 and deviation 10; each term
    // is 1000 * 100 / 100, so the result is 1000. Swapping the bins of one gives -1000. The
    // division is done per term, so each term is truncated on its own.
    for (int i = 0; i < kBins; i++)
        s += 1000 * (static_cast<int64_t>(x[i]) - mx) * (static_cast<int64_t>(y[i]) - my) / den;
    return static_cast<int32_t>(s / kBins);
}

// Needs the averages of mean_data, so it runs after it. currToRefXCoef compares the newest
// histograms with the oldest; meanToCompXCoef serves the trigger now and is read again by
// CalcCompareData on the next frame.
void CalcHistXCorrelation(lumo_scene_det_t &sd, lumo_scene_flags_t &s)
{
    const uint32_t *cur = sd.curr_data.g_hist, *cmp = sd.compare_data.g_hist, *mean = sd.mean_data.g_hist;
    const uint32_t *cavg = sd.curr_avgData.g_hist, *ravg = sd.ref_avgData.g_hist;
    const int32_t a = hist_mean(cur), b = hist_mean(cmp), c = hist_mean(cavg), d = hist_mean(ravg);
    const int32_t sCur = hist_sigma(cur, a), sCmp = hist_sigma(cmp, b), sMean = hist_sigma(mean, a);
    const int32_t sCavg = hist_sigma(cavg, c), sRavg = hist_sigma(ravg, d);
    s.currToCompXCoef = xcoef(cur, a, sCur, cmp, b, sCmp);
    s.meanToCompXCoef = xcoef(cmp, b, sCmp, mean, a, sMean);
    s.currToRefXCoef = xcoef(cavg, c, sCavg, ravg, d, sRavg);
    LUMO_FV_LOGD("currHistCnt= %d, compHistCnt= %d, currHistMean= %d, compHistMean= %d\n", a * kBins, b * kBins, a,
                 b);
    LUMO_FV_LOGD("currHistStd= %d, meanHistStd= %d, compHistStd %d\n", sCur, sMean, sCmp);
    LUMO_FV_LOGD("currToRefXCoef= %d, currToCompXCoef= %d, meanToCompXCoef= %d\n", s.currToRefXCoef,
                 s.currToCompXCoef, s.meanToCompXCoef);
}

// Sets the thresholds scene_trigger_control compares against, from this frame's contrasts and
// light level, so it must be called before those comparisons.
void AFCalcEnvTh(ST_AF_DATA_HANDLE *h)
{
    const lumo_scene_det_t &sd = h->stSceneDet;
    lumo_scene_flags_t &s = h->sceneFlags;
    const vcm_info_t &v = h->vcm_info;
    const int64_t m = get_contrast(sd.mean_data), c = get_contrast(sd.compare_data);
    // Low light takes the smaller contrast and other light the larger, and half of it is the jump
    // to exceed. For 800 and 1000 the threshold is 400 in low light and 500 otherwise.
    const int64_t pick = s.bLowLightFlag == 1 ? (m < c ? m : c) : (m > c ? m : c);
    s.MeanContrastTH = static_cast<int32_t>(pick / 2);
    s.CurrToCurrContrastStableTH = v.iSceneContrastStableTh;
    if (s.bLowLightFlag != 1) {
        s.MeanToCompHistTH = v.iMeanToCompHistTh;
        s.CurrToOldHistTH = v.iCurrToOldHistTh;
        return;
    }
    const int32_t lum = sd.curr_data.lum;
    // Low light has three bands: above 34 is dim, 10 to 34 is low, and below 10 is very low only
    // if bVeryLowLightFlag agrees; without the flag it counts as low.
    if (lum > 34) {
        s.MeanToCompHistTH = v.iMeanToCompHistThDimLight;
        s.CurrToOldHistTH = v.iCurrToOldHistThDimLight;
    } else if (lum >= 10 || s.bVeryLowLightFlag != 1) {
        s.MeanToCompHistTH = v.iMeanToCompHistThLowLight;
        s.CurrToOldHistTH = v.iCurrToOldHistThLowLight;
    } else {
        s.MeanToCompHistTH = v.iMeanToCompHistThVeryLowLight;
        s.CurrToOldHistTH = v.iCurrToOldHistThVeryLowLight;
    }
}

// Detects a scene change in two steps. A mean that departs from the reference sets
// bCurrChangedFlg, which stays set across frames. Once the history is steady and AE has settled,
// that flag is traded for bEnvChangeFlg, so the change is announced after the scene has calmed
// down and not while it is moving.
void scene_trigger_control(ST_AF_DATA_HANDLE *h, zel_afcore_t *core, int n)
{
    lumo_scene_det_t &sd = h->stSceneDet;
    lumo_scene_flags_t &s = h->sceneFlags;
    const vcm_info_t &v = h->vcm_info;
    AFCalcEnvTh(h);
    const int64_t meanC = get_contrast(sd.mean_data), compC = get_contrast(sd.compare_data);
    const int64_t diff = abs64(low32_diff(meanC, compC));
    // Unless iRangeOption is 2, a contrast jump must come with a correlation of 998 or less;
    // contrast alone over a nearly identical histogram is not counted.
    const bool contrastJump = diff > s.MeanContrastTH && (v.iRangeOption == 2 || s.meanToCompXCoef <= 998);
    // The histogram path counts only while AE is stable, whereas the contrast path applies in both
    // cases.
    s.bMeanToCompareUnstableFlg =
        contrastJump || (s.meanToCompXCoef < s.MeanToCompHistTH && sd.bAeUnstableFlag == 0) ? 1 : 0;
    // Mean absolute deviation of the history's contrast, in percent of its
    // mean; 0 while the mean is 0 (a division by zero).
    int64_t devSum = 0;
    // For contrasts 90, 110, 100, 100, 100 the mean is 100 and the deviations add up to 20, so avg
    // becomes (20 * 100 / 5) / 100 = 4.
    for (int k = 0; k < n; k++)
        devSum += abs64(low32_diff(get_contrast(sd.hist_buffer[k]), meanC));
    const int64_t avg = meanC != 0 ? ((devSum * 100) / n) / meanC : 0;
    if (avg < s.CurrToCurrContrastStableTH)
        s.iCurrToCurrStableCnt += 1;
    else
        s.iCurrToCurrStableCnt = 0;
    // Only continuous video waits for a long stable run.
    if (h->videoMode != 4)
        s.iCurrToCurrStableCnt = s.CurrToCurrStableCntTH + 1;
    // The correlation between new and old frames is waived while AE is unstable, leaving the
    // contrast tests.
    s.bCurrToCurrStableFlg = avg < s.CurrToCurrContrastStableTH && s.iCurrToCurrStableCnt > s.CurrToCurrStableCntTH &&
                                     (s.currToRefXCoef > s.CurrToOldHistTH || sd.bAeUnstableFlag == 1)
                                 ? 1
                                 : 0;
    const uint64_t meanU = static_cast<uint64_t>(meanC), compU = static_cast<uint64_t>(compC),
                   avgU = static_cast<uint64_t>(avg);
    LUMO_FV_LOGD("[bMeanToCompareUnstableFlg=%d] mean_data->contrast= 0x%x%08x ,compare_data->contrast= 0x%x%08x, "
                 "diff= 0x%x, MeanContrastTH= 0x%x\n",
                 s.bMeanToCompareUnstableFlg, static_cast<unsigned>(meanU >> 32), static_cast<unsigned>(meanU),
                 static_cast<unsigned>(compU >> 32), static_cast<unsigned>(compU), static_cast<unsigned>(diff),
                 static_cast<unsigned>(s.MeanContrastTH));
    LUMO_FV_LOGD("[bMeanToCompareUnstableFlg=%d] meanToCompXCoef= %d ,MeanToCompHistTH= %d\n",
                 s.bMeanToCompareUnstableFlg, s.meanToCompXCoef, s.MeanToCompHistTH);
    LUMO_FV_LOGD("[bCurrToCurrStableFlg=%d] currToCurrDiffAvg[0]= 0x%x%08x ,CurrToCurrContrastStableTH= 0x%x\n",
                 s.bCurrToCurrStableFlg, static_cast<unsigned>(avgU >> 32), static_cast<unsigned>(avgU),
                 static_cast<unsigned>(s.CurrToCurrContrastStableTH));
    LUMO_FV_LOGD("[bCurrToCurrStableFlg=%d] currToRefXCoef= %d ,CurrToOldHistTH= %d\n", s.bCurrToCurrStableFlg,
                 s.currToRefXCoef, s.CurrToOldHistTH);
    LUMO_FV_LOGI("before - bCurrChangedFlg= %d ,bCurrToCurrStableFlg= %d ,bEnvChangeFlg= %d\n", s.bCurrChangedFlg,
                 s.bCurrToCurrStableFlg, s.bEnvChangeFlg);
    if (s.bMeanToCompareUnstableFlg == 1)
        s.bCurrChangedFlg = 1;
    if (s.bCurrChangedFlg == 1 && s.bCurrToCurrStableFlg == 1 && h->iMoveFrmCnt > 2) {
        // Asked only when the other conditions hold. The function counts its own calls, so its
        // wait limit runs over such frames only.
        if (LumoAFSceneDetCheckAEStable(core, v.iSceneAeStableLumTh, v.iSceneAeStableFrames) == 1) {
            s.bEnvChangeFlg = 1;
            // Clearing the flag makes one change raise one event. If AE has not settled the flag
            // is left set, and the next frame tries again.
            s.bCurrChangedFlg = 0;
        } else {
            s.bEnvChangeFlg = 0;
        }
    } else {
        s.bEnvChangeFlg = 0;
    }
    LUMO_FV_LOGI("after - bCurrChangedFlg= %d ,bCurrToCurrStableFlg= %d ,bEnvChangeFlg= %d\n", s.bCurrChangedFlg,
                 s.bCurrToCurrStableFlg, s.bEnvChangeFlg);
}

// Runs the detector once per frame in a fixed order: AE state, reference, history, means,
// correlations, trigger. Each step reads what the earlier ones wrote. The return value is 0 in all
// cases; the outcome is in sceneFlags.
int AFDetectSceneChangeCore(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_scene_det_t &sd = h->stSceneDet;
    lumo_scene_flags_t &s = h->sceneFlags;
    const vcm_info_t &v = h->vcm_info;
    // Only the per-frame flags are cleared. bCurrChangedFlg is left alone because it has to last
    // until the scene settles.
    s.bMeanToCompareUnstableFlg = 0;
    s.bCurrToCurrStableFlg = 0;
    sd.focus_stat_frames += 1;
    if (s.bLowLightFlag == 1) {
        s.iCompareStartFrame = v.iSceneCompareStartFrameLowLight;
        s.iCompareEndFrame = v.iSceneCompareEndFrameLowLight;
    } else {
        s.iCompareStartFrame = static_cast<int32_t>(v.iSceneCompareStartFrame);
        s.iCompareEndFrame = static_cast<int32_t>(v.iSceneCompareEndFrame);
    }
    // Frames before the window are counted but not evaluated, so no reference is built from them.
    if (sd.focus_stat_frames < s.iCompareStartFrame)
        return 0;
    lock_ae_control(h);
    CalcCompareData(h);
    // The history is shorter in low light, and the same n must go to all the steps that use it.
    const int n = s.bLowLightFlag == 1 ? 3 : 5;
    // Comes after CalcCompareData because on the start frame it fills the history from the
    // reference just built.
    buffer_control(sd, s.iCompareStartFrame, n);
    mean_data(sd, n);
    CalcHistXCorrelation(sd, s);
    scene_trigger_control(h, core, n);
    return 0;
}

}  // namespace

// Callers learn of a trigger from sceneFlags.bEnvChangeFlg, not from the return value, which is 0
// either way.
int LumoAFCheckSceneTrigger(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    (void)type;
    return AFDetectSceneChangeCore(core);
}

// Counts frames in a row that have a pending scene change and are not both slow and big-angle
// motion; one frame that breaks this starts the count again. With iFps 30 the flag rises on the
// 30th such frame.
void LumoAFCheckCarScene(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const lumo_motion_det_t &m = h->stMotionDet;
    if ((m.slowMotionFlg && m.bigAngleMotionFlg) || h->sceneFlags.bCurrChangedFlg != 1)
        h->iCarSceneCnt = 0;
    else
        h->iCarSceneCnt += 1;
    h->bCarSceneFlag = h->iCarSceneCnt >= h->iFps ? 1 : 0;
    // The state is moved only from 0 to 1 here and is not taken back when the flag falls.
    if (h->bCarSceneFlag == 1 && h->eCarSceneState == 0)
        h->eCarSceneState = 1;
    LUMO_FV_LOGI("bCarSceneFlag:%d eCarSceneState:%d\n", h->bCarSceneFlag, h->eCarSceneState);
}

// Answers 1 when the luminance is within lumTh of its target, when ae_stable is set, or when the
// wait has run out. With frames = 8 and neither of the first two, seven calls return 0 and the
// eighth returns 1. As each call counts as a frame, extra calls shorten the wait.
int LumoAFSceneDetCheckAEStable(zel_afcore_t *core, int32_t lumTh, int32_t frames)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    int32_t &cnt = h->stSceneDet.iSceneAeWaitCnt;
    cnt += 1;
    // Widened to 64 bits so that the subtraction cannot overflow.
    const int64_t d = static_cast<int64_t>(h->ae_target_lum) - h->ae_cur_lum;
    if ((d < 0 ? -d : d) < lumTh || h->ae_stable != 0 || cnt >= frames) {
        cnt = 0;
        return 1;
    }
    return 0;
}

// The allowed PD difference grows with the lens position, from 8 at the OTP start to 16 at its
// end. For start 100, end 500 and code 300: 200 * 8192 / 400 = 4096, shifted down to 4, gives 12.
int32_t AFCalcSceneChangePdThreshold(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t cur = static_cast<int32_t>(h->af_ctrl->curr.code);
    const int32_t start = h->otp.start, range = h->otp.end - h->otp.start;
    // An empty OTP range would divide by zero: the infinity-end threshold.
    const int32_t th = range == 0 ? 8
                                  : 8 + static_cast<int32_t>((static_cast<int64_t>(cur - start) * 8192 / range) >> 10);
    LUMO_FV_LOGD("iCurPdTh:%d iCurVcmCode:%d iOTPStart:%d iOTPRange:%d\n", th, cur, start, range);
    return th;
}

// Does two jobs. During the compare frames it records the lens code and a mean PD code as
// reference; when a trigger is pending it compares the present values with them and cancels the
// trigger if the focus has not shifted. It has to run after the scene check that sets
// bEnvChangeFlg and the frame count.
void LumoAFCheckPdInfoToCancelTrigger(int flow, int32_t type, zel_afcore_t *core)
{
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_scene_flags_t &s = h->sceneFlags;
    lumo_motion_det_t &m = h->stMotionDet;
    const lumo_pd_win_t &pd = h->pd.stPDWin[kCancelPdWindow];
    const int32_t cur = static_cast<int32_t>(h->af_ctrl->curr.code);
    const int32_t f = h->stSceneDet.focus_stat_frames;
    if (f >= s.iCompareStartFrame && f <= s.iCompareEndFrame) {
        // The lens code is that of the latest compare frame, whereas the PD code is a mean over
        // the frames with a valid flag.
        compare_code(h) = cur;
        if (pd.pd_flag == 1) {
            const uint32_t n = static_cast<uint32_t>(s.iValidComparePDCnt);
            // Running mean: with one earlier value of 200, a new 210 gives (200 * 1 + 210) / 2 =
            // 205. At a count of 0 the old content is multiplied away, so the word needs no
            // clearing.
            compare_pd_code(h) = (compare_pd_code(h) * n + static_cast<uint32_t>(pd.pd_code)) / (n + 1);
            s.iValidComparePDCnt += 1;
        }
        LUMO_FV_LOGI("window %d ,pd_value %ld ,pd_flag %d ,pd_code %d compare_code %d ,iValidComparePDCnt %d\n",
                     kCancelPdWindow, static_cast<long>(pd.pd_value), pd.pd_flag, pd.pd_code, compare_code(h),
                     s.iValidComparePDCnt);
    }
    // With no trigger pending there is nothing to cancel, and moveNoTrigger keeps its last value.
    if (s.bEnvChangeFlg != 1 && m.triggerFlg != 1)
        return;
    const int32_t th = AFCalcSceneChangePdThreshold(flow, core);
    const int64_t d = static_cast<int64_t>(pd.pd_code) - static_cast<int32_t>(compare_pd_code(h));
    // Cancelling takes a valid and trusted PD value, a difference below the threshold, and a lens
    // on the code of the reference. If the lens has moved since, the trigger stands however close
    // the PD codes are.
    const bool still = pd.pd_flag == 1 && h->bTrustPD == 1 && (d < 0 ? -d : d) < th && compare_code(h) == cur;
    if (still) {
        LUMO_FV_LOGI("PD cancel trigger!--> pd_flag:%d ComparePdCode:%d CurPdCode:%d DiffTH:%d CompareCode:%d "
                     "CurCode:%d\n",
                     pd.pd_flag, static_cast<int32_t>(compare_pd_code(h)), pd.pd_code, th, compare_code(h), cur);
        // Both sources of the trigger are cleared together with the stable trigger and the
        // smooth-AF permission; one left set could still start a focus run.
        m.triggerFlg = 0;
        s.bEnvChangeFlg = 0;
        h->bTriggerAfterStable = 0;
        m.moveNoTrigger = 1;
        h->bSmoothAFAllow = 0;
        LumoSceneTriggerParamInit(core);
    } else {
        m.moveNoTrigger = 0;
        LUMO_FV_LOGI("PD do NOT cancel trigger!--> pd_flag:%d ComparePdCode:%d CurPdCode:%d DiffTH:%d CompareCode:%d "
                     "CurCode:%d\n",
                     pd.pd_flag, static_cast<int32_t>(compare_pd_code(h)), pd.pd_code, th, compare_code(h), cur);
    }
}

}  // namespace lumo
