// Coarse-stage curve choice of the single-camera AF.
#include "algo/af/lumo/lumo_coarse.h"

#include <cstring>

#include "algo/af/lumo/lumo_curve.h"
#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_search.h"
#include "algo/af/lumo/lumo_video.h"

namespace lumo {

namespace {

// Identifier passed along with each analysed curve. In the slope checks it selects the slot that
// receives the curve's ratio, so the values 0 to 6 must stay within the seven slots; kEnlarge also
// switches on a stricter threshold in ContrastCheckEnlargeSlope.
constexpr int kNormal = 0, kZone = 1, kLight = 2, kEnlarge = 3, kBigEnlarge = 4, kFace = 5, kAp = 6;
// Contrast value that marks a clipped light reading: FocusCheckCurveFlat rejects a light curve
// when its top and the next point both equal it.
constexpr int32_t kSaturated = 0x800000;

// One analysed curve: its cleaned copy, trip record, top and top index.
struct Analysis {
    // Points into the shared work area of the chosen slot and is not owned. The next analyse() on
    // the same slot overwrites these points, while trip, top and index are plain copies and stay
    // valid.
    af_point_t *curve;
    af_trip_t trip;
    af_point_t top;
    int index;
    int ret;
};

// Copies `count` points of `src` into work area `slot` and analyses the copy
// on a copy of `base` (its point count replaced by `count`); `fvType` 1
// analyses it as a light curve (low points counted below 256).
Analysis analyse(int flow, zel_afcore_t *core, const af_point_t *src, int count, int slot, int id,
                 const af_trip_t &base, int32_t fvType = 0)
{
    Analysis a{};
    // The work area is filled from the source, so the cleaning done by the analysis changes this
    // copy and the recorded curve stays intact for a later analysis.
    a.curve = fv_work(core, slot);
    // The copy goes into a 60-point work area: a count past it (the AP's own
    // count comes from outside) or below 0 would copy beyond the area.
    if (count < 0)
        count = 0;
    if (count > AF_CURVE_POINTS)
        count = AF_CURVE_POINTS;
    memcpy(a.curve, src, sizeof(af_point_t) * static_cast<size_t>(count));
    a.trip = base;
    // Uses the clamped count, so the analysis sees exactly the points that were copied: a count of
    // 75 becomes 60, and -1 becomes 0.
    a.trip.step_cnt = count;
    a.top = {base.top.contrast, base.top.code, 0};
    a.ret = AFAnalysisFV(a.curve, &a.trip, &a.top, flow, fvType, &a.index, id, core);
    // Copies the found top back into the trip. take() stores this trip in the handle, where later
    // code reads the top again.
    a.trip.top = {a.top.contrast, a.top.code};
    // Slot 2 holds the top index of the latest analysis, whichever curve that was.
    // FocusCoarseChoosePointLight relies on this to read the AP index right after analysing the AP
    // curve, so an analysis inserted in between would change its decision.
    fv_h(core)->CurveTopIndex[2] = a.index;
    return a;
}

// Returns the lens code used when no curve is good enough. With iRangeMode 1 the temperature-based
// code is computed once and kept in the handle, so while tempInfFlag stays set later calls return
// the same code even if the temperature changes. Other modes use offsetInit.
int32_t infinity_code(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->vcm_info.iRangeMode != 1)
        return h->vcm_info.offsetInit;
    if (h->tempInfFlag == 0) {
        h->tempInfFlag = 1;
        h->tempInfCode = GetInfinityByTemprature(core);
    }
    return h->tempInfCode;
}

// The end of every choice: the lens moves from the current code to the final one.
void finish(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t to = h->finalTop.code;
    // finalTop must be filled before this point. The move starts from curr.code, so curr.code may
    // only be overwritten after the call; the other way round, start and target would be equal.
    AFSmoothSetVcmCode(static_cast<int32_t>(h->af_ctrl->curr.code), to, core);
    h->af_ctrl->curr.code = static_cast<uint32_t>(to);
    h->stage = 7;
}

// Makes an analysed curve the result. It also replaces h->trip, so the analysis flags and point
// count read afterwards belong to the chosen curve, unlike take_trip_top, which leaves the trip
// alone.
void take(zel_afcore_t *core, const Analysis &a, int choice)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    h->finalTop = {a.top.contrast, a.top.code, 0};
    h->trip = a.trip;
    fv_choice_byte(core) = static_cast<uint8_t>(choice);
}

// Makes the top already held in h->trip the result. Callers that have not decided yet pass the
// current choice byte, which keeps it unchanged.
void take_trip_top(zel_afcore_t *core, int choice)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    h->finalTop = {h->trip.top.contrast, h->trip.top.code, 0};
    fv_choice_byte(core) = static_cast<uint8_t>(choice);
}

// Returns iRangeOption, not iRangeMode; both are used in this code and mean different things.
// Callers compare the value with 2 and also test bits 0x01, 0x04 and 0x08, none of which is set
// when it equals 2.
int32_t range_mode(zel_afcore_t *core) { return fv_h(core)->vcm_info.iRangeOption; }

// Point count below which a curve counts as short: half the points of a full sweep, plus 2. A
// range of 640 with step 64 gives 640 / 64 + 1 = 11, halved to 5, so the limit is 7. A zero step
// cannot be divided by and gives 6.
int few_points_limit(zel_afcore_t *core, int32_t step)
{
    const vcm_info_t &v = fv_h(core)->vcm_info;
    if (step == 0)
        return 6;
    return ((v.fullRange - v.offsetInit) / step + 1) / 2 + 2;
}

// Smallest contrast from `start` to the end, ties taking the later point.
int edge_min(const af_point_t *c, int start, int n, int32_t cap)
{
    int32_t m = cap;
    // Returned if no point is at or below the cap. Callers pass the top's own contrast as the cap
    // and a range that contains the top, so at least the top qualifies.
    int idx = start;
    for (int i = start; i < n; i++) {
        if (c[i].contrast <= m) {
            m = c[i].contrast;
            idx = i;
        }
    }
    return idx;
}

// First strict minima left and right of the top, each defaulting to the top.
void side_minima(const af_point_t *c, int start, int t, int n, int *iL, int *iR)
{
    *iL = t;
    *iR = t;
    // The comparison is strict, so a side without a lower point keeps the top itself as its
    // minimum. Its ratio is then just under 1, which says that the curve does not fall on that
    // side.
    for (int i = start; i < t; i++)
        if (c[i].contrast < c[*iL].contrast)
            *iL = i;
    for (int i = t + 1; i < n; i++)
        if (c[i].contrast < c[*iR].contrast)
            *iR = i;
}

// min + 1 in 64 bits: a focus value held at INT32_MAX would wrap it negative.
float ratio(int32_t top, int32_t min)
{
    // The added 1 also keeps a minimum of 0 from dividing by zero. A top of 900 over a minimum of
    // 299 gives 3.0.
    return static_cast<float>(top) / static_cast<float>(static_cast<int64_t>(min) + 1);
}

// Picks the ratio a curve must reach: slopeTh[2] for a short curve, slopeTh[1] for a weak top,
// slopeTh[0] for a strong one. Returns 0 for a short curve and 1 otherwise, which
// ContrastCheckEnlargeSlope uses to leave short curves alone.
int slope_threshold(zel_afcore_t *core, const af_trip_t *trip, int32_t topContrast, float *th)
{
    const vcm_info_t &v = fv_h(core)->vcm_info;
    const int n = trip->step_cnt;
    // With a zero step the test n <= 5 agrees with the limit of 6 that few_points_limit returns in
    // that case.
    const bool few = v.coarseStep == 0 ? n <= 5 : n < few_points_limit(core, v.coarseStep);
    if (few)
        *th = v.slopeTh[2];
    else if (static_cast<uint32_t>(topContrast) < v.strongTopContrast)
        *th = v.slopeTh[1];
    else
        *th = v.slopeTh[0];
    return few ? 0 : 1;
}

// Shared walk of the two slope checks; `store` keeps the ratio per identifier.
int slope_check(const af_point_t *curve, const af_trip_t *trip, zel_afcore_t *core, int t, int id, bool store,
                float th_override, bool use_override)
{
    const int n = trip->step_cnt;
    LUMO_FV_LOGI("array_size = %d\n", n);
    // A curve already flagged by its analysis fails at once, and its ratio slot keeps the old
    // value.
    if (trip->af_analysis & AF_ANA_SLOPE_SMALL) {
        LUMO_FV_LOGI("ContrastCheckSlope is exposed!\n");
        return 0;
    }
    // A top index outside the curve's points would read past them.
    if (n <= 0 || t < 0 || t >= n)
        return 0;
    int start = 0;
    // A first point more than ten times its neighbour is treated as an outlier: with contrasts
    // 5000 and 400, 4000 < 5000, so the top moves to point 1 and point 0 is left out of the
    // minimum search too. The product is formed in 64 bits so that a large contrast cannot
    // overflow.
    if (t == 0 && n > 1 && 10LL * curve[1].contrast < curve[0].contrast) {
        t = 1;
        start = 1;
    }
    const int32_t Cmax = curve[t].contrast;
    float th = 0.0f;
    slope_threshold(core, trip, Cmax, &th);
    if (use_override)
        th = th_override;
    // An identifier outside the seven slots has no slope slot to write.
    float *slot = store ? fv_slope_ratio(core, id) : nullptr;
    // A top at either end has only one flank, so one minimum over the whole used range decides.
    if (t == start || t == n - 1) {
        const int m = edge_min(curve, start, n, Cmax);
        const float R = ratio(Cmax, curve[m].contrast);
        if (slot)
            *slot = R;
        LUMO_FV_LOGI("left or right reliable_flag %d min_contrast %d max_contrast %d, fThreshold:%f\n",
                     R >= th ? 1 : 0, curve[m].contrast, Cmax, static_cast<double>(th));
        return AFSlopeAtLeast(R, th);
    }
    int iL, iR;
    side_minima(curve, start, t, n, &iL, &iR);
    const float RL = ratio(Cmax, curve[iL].contrast), RR = ratio(Cmax, curve[iR].contrast);
    // The steeper flank is what gets stored, even when the symmetric test below looks at both
    // ratios.
    const float big = RL > RR ? RL : RR;
    if (slot)
        *slot = big;
    // Compares the top with the midpoint of the two minima. With minima at 2 and 11 the midpoint
    // is 6, so a top at 4 to 8 counts as central and both flanks are handed to the check. Further
    // out, only the steeper flank is compared.
    const int mid = (iL + iR) >> 1;
    if (t < mid - 2 || t > mid + 2)
        return AFSlopeAtLeast(big, th);
    return AFEitherSlopeAtLeast(RL, RR, th);
}

}  // namespace

// Shifts the calibrated start code by 8 depending on the temperature byte: 25 gives start - 8, 40
// gives start, 51 gives start + 8. The byte is read as signed, so a raw 200 becomes -56 and takes
// the low branch.
int32_t GetInfinityByTemprature(zel_afcore_t *core)
{
    const ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t t = static_cast<int8_t>(h->devByte140);
    if (t <= 29)
        return h->otp.start - 8;
    if (t > 50)
        return h->otp.start + 8;
    return h->otp.start;
}

// Returns 0 when the window centre lies in the middle half of the preview in both directions,
// bounds included. In a 1000 x 800 preview that is x 250 to 750 and y 200 to 600. A negative
// centre becomes a huge unsigned number and so counts as off centre.
int AFIsRectOffCenter(ST_AF_DATA_HANDLE *h)
{
    const af_rect_t &r = h->stZoneWin2;
    const uint32_t cx = static_cast<uint32_t>(r.left + (r.width + 1) / 2);
    const uint32_t cy = static_cast<uint32_t>(r.top + (r.height + 1) / 2);
    const uint32_t W = static_cast<uint32_t>(h->preview_width), H = static_cast<uint32_t>(h->preview_height);
    const bool centred = W / 4 <= cx && cx <= 3 * W / 4 && H / 4 <= cy && cy <= 3 * H / 4;
    return centred ? 0 : 1;
}

// Share of points strictly below the level: 8 of 10 points gives 0.8. An empty curve gives 0, so
// it never exceeds a caller's limit and is not reported as mostly low.
float GetScaleMinorContrast(const af_point_t *curve, int count, int32_t level)
{
    if (count < 1)
        return 0.0f;
    int below = 0;
    for (int i = 0; i < count; i++)
        if (curve[i].contrast < level)
            below++;
    return static_cast<float>(below) / static_cast<float>(count);
}

// Returns 1 when the exposure value has reached the threshold, equality included. Both values are
// compared unsigned.
int check_ae_need_flash(zel_afcore_t *core, uint32_t expoValue)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const uint32_t th = static_cast<uint32_t>(h->flashExpoTh);
    LUMO_FV_LOGI("%s, cur_expo_value=0x%x, expo_value_threshold=0x%x\n", __func__, expoValue, th);
    // This combination asks for the flash whatever the exposure; the threshold is then only
    // logged.
    if (h->vcm_info.bFaceQuickMode == 1 && h->bFlashOnFlag == 1)
        return 1;
    return expoValue < th ? 0 : 1;
}

// The assist mode decides first: 2 forces the flash, 3 forbids it and 1 leaves it to the exposure.
// Only mode 0 looks at the flash mode, where 2 forces it, 1 leaves it to the exposure and other
// values mean no flash.
int lumo_check_focus_need_flash(zel_afcore_t *core, int32_t flashMode, int32_t assistMode, int32_t expoValue)
{
    const uint32_t v = static_cast<uint32_t>(expoValue);
    switch (assistMode) {
    case 0:
        if (flashMode == 2)
            return 1;
        if (flashMode == 1)
            return check_ae_need_flash(core, v);
        return 0;
    case 1:
        return check_ae_need_flash(core, v);
    case 2:
        return 1;
    case 3:
        return 0;
    default:
        LUMO_FV_LOGE("%s, assistant_flash_mode=%d error\n", __func__, assistMode);
        return 0;
    }
}


// Returns the verdict on the curve and also records its ratio under `id`, using the threshold that
// slope_threshold selects. ContrastCheckEnlargeSlope runs the same walk but records nothing.
int ContrastCheckSlope(const af_point_t *curve, const af_trip_t *trip, zel_afcore_t *core, int top, int id)
{
    return slope_check(curve, trip, core, top, id, true, 0.0f, false);
}

int ContrastCheckEnlargeSlope(const af_point_t *curve, const af_trip_t *trip, zel_afcore_t *core, int top, int id,
                              float extra)
{
    const vcm_info_t &v = fv_h(core)->vcm_info;
    const int n = trip->step_cnt;
    // curve[top] is read below, so an index outside the curve goes straight to slope_check, which
    // returns 0 for it.
    if (n <= 0 || top < 0 || top >= n)
        return slope_check(curve, trip, core, top, id, false, 0.0f, false);
    float th = 0.0f;
    const int enough = slope_threshold(core, trip, curve[top].contrast, &th);
    if (enough && static_cast<uint32_t>(curve[top].contrast) >= v.strongTopContrast && range_mode(core) != 2) {
        th = v.slopeTh[0];
        // A top in the first three points whose later minimum lies in the last three describes a
        // curve that falls along nearly its whole length, and it has to be steeper to pass. With
        // 12 points, top 1 and minimum 9, the threshold becomes slopeTh[0] + extra.
        if (top < 3 && id == kEnlarge) {
            int m = top;
            for (int i = top; i < n; i++)
                if (curve[i].contrast < curve[m].contrast)
                    m = i;
            if (m >= n - 3)
                th = v.slopeTh[0] + extra;
        }
    }
    // The threshold comes from the point passed in, before slope_check may move a top from point 0
    // to point 1.
    return slope_check(curve, trip, core, top, id, false, th, true);
}

// Turns a ratio into a grade of 4, 2, 1 or 0. The limits are tested in index order and the first
// one reached decides, so their order in the tuning data matters. Light curves have limits of
// their own.
int AFEdgeReliability(zel_afcore_t *core, int useLight, float R, int count)
{
    const vcm_info_t &v = fv_h(core)->vcm_info;
    if (useLight) {
        if (R >= v.pointLightRatio[0])
            return 4;
        if (R >= v.pointLightRatio[1])
            return 2;
        if (R >= v.pointLightRatio[2])
            return 1;
        return 0;
    }
    // A short curve has fewer points to show its fall, so it has a limit of its own for grade 4.
    // Missing that limit does not reject it; the ordinary limits still apply.
    if (count < few_points_limit(core, v.coarseStep) && R >= v.curveRatioFewPoints)
        return 4;
    if (R >= v.curveRatio[0])
        return 4;
    if (R >= v.curveRatio[1])
        return 2;
    if (R >= v.curveRatio[2])
        return 1;
    return 0;
}

// Grades a central top: at each level it is enough that one flank reaches the limit. The grades
// match those of AFEdgeReliability.
int AFMiddleReliability(zel_afcore_t *core, int useLight, float RL, float RR, int count)
{
    const vcm_info_t &v = fv_h(core)->vcm_info;
    auto pass = [&](float th) { return RL >= th || RR >= th; };
    if (useLight) {
        if (pass(v.pointLightRatio[0]))
            return 4;
        if (pass(v.pointLightRatio[1]))
            return 2;
        if (pass(v.pointLightRatio[2]))
            return 1;
        return 0;
    }
    const int32_t stride = fv_h(core)->trip.step;
    // Here the short-curve limit follows the step of the current trip, whereas AFEdgeReliability
    // uses the configured coarse step. A zero step or option 2 fixes the limit at 6.
    const int m1 = (stride == 0 || range_mode(core) == 2) ? 6 : few_points_limit(core, stride);
    if (count < m1 && pass(v.curveRatioFewPoints))
        return 4;
    if (pass(v.curveRatio[0]))
        return 4;
    if (pass(v.curveRatio[1]))
        return 2;
    if (pass(v.curveRatio[2]))
        return 1;
    return 0;
}

// Grades how clearly a curve peaks, from 0 (unusable) to 4. For a light curve it can also move
// CurveTopIndex[1] as a side effect, so the caller must store the light index there before the
// call and compare it afterwards.
int FocusCheckCurveFlat(af_point_t *curve, af_trip_t *trip, zel_afcore_t *core, int t, int useLight)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int n = trip->step_cnt;
    LUMO_FV_LOGI("array_size = %d\n", n);
    if (trip->af_analysis & AF_ANA_SLOPE_SMALL) {
        LUMO_FV_LOGI("FocusCheckCurveFlat is exposed!\n");
        return 0;
    }
    // A top index outside the curve's points would read past them.
    if (n <= 0 || t < 0 || t >= n)
        return 0;
    int start = 0;
    if (useLight) {
        if (h->reliable_flag == 0) {
            LUMO_FV_LOGI("bUseLightCurve %d reliable_flag %d\n", useLight, h->reliable_flag);
            return 0;
        }
        // Two clipped readings side by side hide where the real peak lies, so the light curve is
        // given up.
        if (t < n - 1 && curve[t].contrast == kSaturated && curve[t + 1].contrast == kSaturated)
            return 0;
        // A light curve never keeps its first point as top if it has a second one, and point 0 is
        // then left out of the minimum as well. slope_check does this only for a tenfold drop.
        if (t == 0 && n > 1) {
            t = 1;
            start = 1;
        }
    }
    const int32_t Cmax = curve[t].contrast;
    int result;
    // A light top at point 1 is graded as an edge, because it may have been moved there from point
    // 0 and then has no left flank.
    if (t == 0 || t == n - 1 || (useLight && t == 1)) {
        const int m = edge_min(curve, start, n, Cmax);
        result = AFEdgeReliability(core, useLight, ratio(Cmax, curve[m].contrast), n);
        LUMO_FV_LOGI("left or right reliable_flag %d min_contrast %d max_contrast %d\n", result, curve[m].contrast,
                     Cmax);
    } else {
        int iL, iR;
        side_minima(curve, start, t, n, &iL, &iR);
        const float RL = ratio(Cmax, curve[iL].contrast), RR = ratio(Cmax, curve[iR].contrast);
        const int mid = (iL + iR) >> 1;
        if (t < mid - 2 || t > mid + 2) {
            result = AFEdgeReliability(core, useLight, RL > RR ? RL : RR, n);
            LUMO_FV_LOGI("left reliable_flag %d min_contrast %d max_contrast %d\n", result, curve[iL].contrast, Cmax);
            LUMO_FV_LOGI("right reliable_flag %d min_contrast %d max_contrast %d\n", result, curve[iR].contrast, Cmax);
        } else {
            result = AFMiddleReliability(core, useLight, RL, RR, n);
            LUMO_FV_LOGI("middle reliable_flag %d min_contrast %d max_contrast %d min_contrast_right %d\n", result,
                         curve[iL].contrast, Cmax, curve[iR].contrast);
        }
    }
    // Looks for a plateau in a window from two points before the top to one after it, cut at the
    // curve's ends. Each point must be within 3 percent of the top: with a top of 2000, 1950
    // passes (1.025) and 1940 does not (1.0304). For a plateau at t = 5, index 3, its left end,
    // becomes the light top.
    if (useLight && range_mode(core) != 2 && result >= 2) {
        const int l = t < 3 ? 0 : t - 2;
        const int r = t + 1 < n - 1 ? t + 1 : n - 1;
        LUMO_FV_LOGI("top_index_left = %d, top_index = %d, top_index_right = %d\n", l, t, r);
        bool flat = true;
        for (int i = l; i <= r; i++)
            if (static_cast<double>(Cmax) / static_cast<double>(static_cast<int64_t>(curve[i].contrast) + 1) > 1.03)
                flat = false;
        if (flat) {
            h->CurveTopIndex[1] = l;
            LUMO_FV_LOGI("top_flat_flag = 1, set top index = %d\n", l);
        }
    }
    return result;
}

// Tells why a normal curve should not be trusted: 1 or 2 for too little height, 4 or 8 for too
// many low points, 0 for no objection. It analyses into work area 2 with the backup trip, so it
// must run before anything still needed is placed there.
int CheckNormalCurveFlat(int flow, zel_afcore_t *core, const af_point_t *normal)
{
    const af_trip_t *base = fv_backup_trip(core);
    Analysis a = analyse(flow, core, normal, base->step_cnt, 2, kNormal, *base);
    // AFFindBottomIndex takes the count by pointer, so it gets a copy and the trip's count stays
    // as analysed.
    int cnt = a.trip.step_cnt;
    const int b = AFFindBottomIndex(a.curve, &cnt);
    const int64_t Ct = a.top.contrast, Cb = a.curve[b].contrast;
    const int n = a.trip.step_cnt;
    // Integer form of a ratio test, in 64 bits to avoid overflow. Over a bottom of 1000, a top of
    // 1099 is flat for every curve, and a top of 1349 is flat only for curves of more than 10
    // points.
    if (100 * Ct < 110 * Cb)
        return 1;
    if (n > 10 && 100 * Ct < 135 * Cb)
        return 2;
    // The low-point tests below apply only to longer curves whose top lies in the first three
    // fifths: with 10 points, a top at index 6 or later returns 0 here.
    if (n <= 5 || a.index >= (3 * n) / 5)
        return 0;
    if (GetScaleMinorContrast(a.curve, n, 1000) > 0.7f)
        return 4;
    if (GetScaleMinorContrast(a.curve, n, 333) > 0.5f)
        return 8;
    return 0;
}

// Decides from the ends of the light curve whether the enlarged window is suspect; 1 makes
// NormalContrastTreat refuse the enlarge, AP and short-curve results. It limits, sorts and thins
// the recorded light curve in place, not a copy.
int EnlargeCheckPoint(int flow, zel_afcore_t *core, const af_trip_t *trip)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    af_point_t *light = fv_curve(core, CURVE_LIGHT);
    int n = trip->step_cnt;
    // The curve holds AF_CURVE_POINTS points; with none, point n - 1 would be
    // read before it.
    if (n > AF_CURVE_POINTS)
        n = AF_CURVE_POINTS;
    if (n <= 0)
        return 0;
    AFLimitCodeRange(flow, core, light, n);
    AFSortByCode(light, n);
    // Lowers the local count, so light[n - 1] below is the last remaining point. The caller's trip
    // keeps its old count.
    AFRemoveRepeatedCode(light, &n);
    LUMO_FV_LOGI("[smartAf]EnlargeCheckPoint: array[0].contrast = %d, array[*array_size - 1].contrast=%d\n",
                 light[0].contrast, light[n - 1].contrast);
    // Only when both ends are low is the curve cleared here; one bright end is enough to go on.
    if (static_cast<uint32_t>(light[0].contrast) <= h->vcm_info.enlargeFirstLimit &&
        static_cast<uint32_t>(light[n - 1].contrast) <= h->vcm_info.enlargeLastLimit)
        return 0;
    // With option 2 the exposure must exceed 0x200 and the enlarge top must lie at least one
    // coarse step above the calibrated start. NormalContrastTreat therefore analyses the enlarge
    // curve and stores its top code before it calls this function.
    if (range_mode(core) == 2 &&
        (static_cast<uint32_t>(h->ae_expo_value) <= 0x200 ||
         static_cast<uint32_t>(fv_enlarge_top_code(core)) <
             static_cast<uint32_t>(h->otp.start + h->vcm_info.coarseStep)))
        return 0;
    return 1;
}

// Moves the light top to an earlier peak when the curve's end looks misleading. It reads work area
// 2, which must still hold the analysed light curve; the choices made before it use areas 0 and 1.
// Curves under 4 points are left alone, which also makes points 0 to 2 safe to read at the end.
void PointLightCheckMultiPeak(zel_afcore_t *core, af_trip_t *lt, int t)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const af_point_t *P = fv_work(core, 2);
    const int n = lt->step_cnt;
    if (n < 4)
        return;
    auto Q = [&](int i) { return P[i].contrast; };
    LUMO_FV_LOGD("[smartAF]:iPointNum %d\n", n);
    LUMO_FV_LOGD("[smartAF]:array %6d %6d\n", P[0].code, P[0].contrast);
    int flag = 0, e = 0;
    // Looks for the first jump of more than 1.7 times within the last four points, for example
    // from 1000 to 1800. Everything from that point on is then left out of the search for the
    // peak.
    for (int k = n - 4; k <= n - 1; k++) {
        if (k >= 1 && static_cast<float>(Q(k)) > 1.7f * static_cast<float>(Q(k - 1))) {
            flag = 1;
            e = k;
            break;
        }
    }
    LUMO_FV_LOGD("[smartAF]: iFlag %d\n", flag);
    const bool bit2 = (range_mode(core) & 0x04) != 0;
    int j = -1;
    if (flag) {
        // If the light top was point 0, the search starts at point 1 so that it finds another
        // peak.
        const int from = t == 0 ? 1 : 0;
        j = from;
        // Equal contrasts keep the earlier point, except with option bit 0x04, where the later one
        // wins.
        for (int i = from + 1; i < e; i++)
            if (Q(i) > Q(j) || (bit2 && Q(i) == Q(j)))
                j = i;
        LUMO_FV_LOGD("end_index:%d, max_index:%d, max_contrast:%d\n", e, j, Q(j));
        lt->top.contrast = Q(j);
        if (j != 0) {
            // A maximum right before the jump may just be its foot. The best point up to e - 3
            // replaces it only if that is point 0 or 1 and at most one index from the normal
            // curve's top; with a normal top at 2 and a best point at 1, P[1].code is used. Only
            // the code changes, the contrast stays Q(j).
            if (j == e - 1 && h->vcm_info.iRangeMode == 0) {
                int j2 = 0;
                for (int i = 1; i <= e - 3; i++)
                    if (Q(i) > Q(j2))
                        j2 = i;
                const int d = h->CurveTopIndex[0] - j2;
                lt->top.code = (j2 <= 1 && (d < 0 ? -d : d) < 2) ? P[j2].code : P[e - 1].code;
            } else {
                lt->top.code = P[j].code;
            }
            return;
        }
    } else {
        // Without a jump, only a top among the last three points of a curve of at least 11 points
        // is questioned.
        if (t < n - 3 || n < 11)
            return;
        int32_t m1 = Q(t);
        for (int i = n - 5; i < n; i++)
            if (Q(i) < m1)
                m1 = Q(i);
        // The top must stand more than 30 percent above the lowest of the last five points;
        // otherwise the end is too flat to judge and the top stays.
        if (static_cast<float>(Q(t)) / static_cast<float>(m1) <= 1.3f) {
            LUMO_FV_LOGD("[smartAF]: point 1 min_contrast %d, max_contrast %d\n", m1, Q(t));
            return;
        }
        // Searches for an earlier peak that keeps three indexes of distance from the top: with t =
        // 10 only points 0 to 7 are considered. For t below 4 the candidate remains point 0.
        j = 0;
        if (t >= 4)
            for (int i = 1; i <= t - 3; i++)
                if (Q(i) > Q(j))
                    j = i;
        int32_t m2;
        // A candidate at point 0 or 1 has too few points before it, so the valley is taken from it
        // and the four points after it. Later candidates use the two points before them.
        if (j < 2) {
            m2 = Q(j);
            for (int i = j; i <= j + 4 && i < n; i++)
                if (Q(i) < m2)
                    m2 = Q(i);
        } else {
            m2 = Q(j - 2) < Q(j - 1) ? Q(j - 2) : Q(j - 1);
        }
        if (static_cast<float>(Q(t)) / static_cast<float>(m2) <= 1.3f) {
            LUMO_FV_LOGD("[smartAF]: point 2 min_contrast %d, max_contrast %d\n", m2, Q(t));
            return;
        }
        lt->top.contrast = Q(j);
        if (j != 0) {
            lt->top.code = P[j].code;
            return;
        }
    }
    // the top is the first point
    if (h->vcm_info.iRangeMode == 1) {
        af_point_t out = {lt->top.contrast, lt->top.code, 0};
        AFTopCodeInterpolate(core, &out, P, 0, 1);
        lt->top.code = out.code;
        return;
    }
    const int64_t q0 = Q(0), q1 = Q(1), q2 = Q(2);
    // Contrast-weighted mean of the first three codes, the middle one counted twice. Contrasts
    // 1000, 800, 400 at codes 100, 140, 180 give 396000 / 3001 = 131. It applies while the second
    // point keeps about 59 percent of the first, or the third keeps half.
    const int64_t den = 2 * q1 + q0 + q2 + 1;
    if (170 * q1 >= 100 * q0 || 200 * q2 >= 100 * q0) {
        // Negative contrasts can sum the divisor to 0: no division then, the top keeps its code.
        if (den != 0)
            lt->top.code = static_cast<int32_t>((q0 * P[0].code + 2 * q1 * P[1].code + q2 * P[2].code) / den);
    } else {
        // The contrast drops sharply after the first point, as with 1000, 500, 400, so the second
        // code is taken without averaging.
        lt->top.code = P[1].code;
    }
}

void ChoosePointCurve(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    af_trip_t *lt = fv_light_trip(core);
    LUMO_FV_LOGI("[smartAf]ChoosePointCurve: light top 0x%x\n", static_cast<uint32_t>(lt->top.code));
    PointLightCheckMultiPeak(core, lt, h->CurveTopIndex[1]);
    LUMO_FV_LOGI("[smartAf]ChoosePointCurve: light top 0x%x\n", static_cast<uint32_t>(lt->top.code));
    // Read only after the multi-peak check, which may have rewritten the light trip's top.
    h->finalTop = {lt->top.contrast, lt->top.code, 0};
    fv_choice_byte(core) = CHOICE_POINT_LIGHT;
    // The flags are cleared because FocusProcessCoarseEnd derives the result of the point-light
    // path from this field.
    h->trip.af_analysis = 0;
    finish(flow, core);
}

// Chooses between the normal curve's top and the zone curve's top. h->trip must already hold the
// analysed normal curve, since its top is both the reference and the fallback. The zone copy goes
// into work area 1 and replaces the AP points there.
void ChooseContrastCurve(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    LUMO_FV_LOGI("[smartAf]ChooseContrastCurve: zone\n");
    const af_trip_t *base = fv_backup_trip(core);
    Analysis z = analyse(flow, core, fv_curve(core, CURVE_ZONE), base->step_cnt, 1, kZone, *base);
    const int q = FocusCheckCurveFlat(z.curve, &z.trip, core, z.index, 0);
    const uint32_t Kz = static_cast<uint32_t>(z.top.code), Kt = static_cast<uint32_t>(h->trip.top.code);
    const uint32_t S = static_cast<uint32_t>(h->vcm_info.offsetInit);
    const int mode = range_mode(core);
    const uint32_t lim = S + (mode == 2 ? 64 : 96);
    const int32_t type = h->eAFType;
    bool inner = false;
    // The zone wins only with the best grade and a strictly higher code than the normal top. For
    // option 2 with offsetInit 100, its code must pass 164 for type 2, or 228 for any type. The
    // other options test the normal top against offsetInit + 96 for a centred window of type 2, or
    // against the distance codes for type 1.
    if (q == 4 && Kz > Kt && fv_run_flag(core) == 0) {
        if (mode == 2)
            inner = (Kz > lim && type == 2) || Kz > S + 128;
        else if (mode & 1)
            inner = (Kt > lim && type == 2 && AFIsRectOffCenter(h) == 0) ||
                    (Kt > static_cast<uint32_t>(h->iCode35CM) && type == 1);
        else
            inner = (Kt > lim && type == 2 && AFIsRectOffCenter(h) == 0) ||
                    (Kt > static_cast<uint32_t>(h->iCode20CM) && Kz > static_cast<uint32_t>(h->iCode20CM) &&
                     type == 1);
    }
    if (inner) {
        LUMO_FV_LOGI("[smartAf]ChooseContrastCurve: using inner window\n");
        h->finalTop = {z.top.contrast, z.top.code, 0};
        fv_choice_byte(core) = CHOICE_ZONE;
    } else {
        LUMO_FV_LOGI("[smartAf]ChooseContrastCurve: contrast\n");
        take_trip_top(core, CHOICE_CONTRAST);
    }
    LUMO_FV_LOGI("iZoneRet %d\n", inner ? 1 : 0);
    h->trip.af_analysis = 0;
    finish(flow, core);
}

void ChooseAPCurve(int flow, zel_afcore_t *core, const af_trip_t *apTrip)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    h->finalTop = {apTrip->top.contrast, apTrip->top.code, 0};
    // The whole trip is replaced, not just the top, so the handle describes the AP curve from here
    // on.
    h->trip = *apTrip;
    fv_choice_byte(core) = CHOICE_AP;
    LUMO_FV_LOGI("[smartAf]ChooseAPCurve: use AP data\n");
    h->trip.af_analysis = 0;
    finish(flow, core);
}

void PushVcmInifite(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    LUMO_FV_LOGI("[smartAf]PushVcmInifite: inifite\n");
    // Only the code is set; finalTop keeps the contrast it had before.
    h->finalTop.code = infinity_code(core);
    fv_choice_byte(core) = CHOICE_INFINITY;
    h->trip.af_analysis = 0;
    finish(flow, core);
}


// Grades the normal, light and AP curves, tries the AP light curve as a shortcut, and then picks
// one result in a fixed order. Each curve is analysed from the same starting trip, and work area 2
// is kept for the light curve because ChoosePointCurve reads it later.
void FocusCoarseChoosePointLight(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const vcm_info_t &v = h->vcm_info;
    const int mode = range_mode(core);
    h->CurveTopIndex[0] = -1;
    h->CurveTopIndex[1] = -1;
    LUMO_FV_LOGI("[smartAf]AFFocusProcess: normal\n");
    *fv_backup_trip(core) = h->trip;
    // Taken before h->trip is replaced by the analysed normal trip, so the later curves do not
    // start from the normal curve's top and flags.
    const af_trip_t base = h->trip;

    // normal curve on the run's trip
    Analysis nrm = analyse(flow, core, fv_curve(core, CURVE_NORMAL), base.step_cnt, 0, kNormal, base);
    h->trip = nrm.trip;
    h->CurveTopIndex[0] = nrm.index;
    const int contrastRel0 = FocusCheckCurveFlat(nrm.curve, &h->trip, core, nrm.index, 0);
    int contrastRel = contrastRel0;

    LUMO_FV_LOGI("[smartAf]AFFocusProcess: point\n");
    Analysis lig = analyse(flow, core, fv_curve(core, CURVE_LIGHT), base.step_cnt, 2, kLight, base);
    h->CurveTopIndex[1] = lig.index;
    const int lightRel = FocusCheckCurveFlat(lig.curve, &lig.trip, core, lig.index, 1);
    bool lightMoved = false;
    // A difference means that FocusCheckCurveFlat found a plateau and moved the index to its left
    // end. The light trip's top must follow, since its code is compared with the AP light top
    // below.
    if (h->CurveTopIndex[1] != lig.index) {
        LUMO_FV_LOGI("CurveTopIndex[1]%d Tmp:%d]\n", h->CurveTopIndex[1], lig.index);
        lightMoved = mode != 2;
        const int l = h->CurveTopIndex[1];
        lig.trip.top = {lig.curve[l].contrast, lig.curve[l].code};
    }
    *fv_light_trip(core) = lig.trip;

    LUMO_FV_LOGI("[smartAf]AFFocusProcess: AP\n");
    Analysis ap = analyse(flow, core, fv_ap_curve(core), fv_ap_count(core), 1, kAp, base);
    const int apRel = ContrastCheckSlope(ap.curve, &ap.trip, core, ap.index, kAp);
    LUMO_FV_LOGI("iContrastReliable=%d, iLightReliable=%d, iAPReliable=%d\n", contrastRel, lightRel, apRel);
    LUMO_FV_LOGI("normal top 0x%x light top 0x%x peak flag %d\n", static_cast<uint32_t>(h->trip.top.code),
                 static_cast<uint32_t>(lig.trip.top.code), h->point_light_contrast_peak_flag);

    // Lowers a perfect normal grade to 2 when its top lies at least four indexes beyond both the
    // AP top (index slot 2 at this moment) and the light top. Tops at 10, 6 and 5 qualify. The
    // light curve then goes first below, unless the second contrast condition there still holds.
    if (contrastRel == 4 && v.iRangeMode == 0 && lightRel >= 2 && h->CurveTopIndex[0] - h->CurveTopIndex[2] >= 4 &&
        h->CurveTopIndex[0] - h->CurveTopIndex[1] >= 4 && h->point_light_contrast_peak_flag == 0) {
        contrastRel = 2;
        LUMO_FV_LOGI("normal top code is larger than light top code, use light top code. CurveTopIndex[%d %d "
                     "sub=%d]\n",
                     h->CurveTopIndex[0], h->CurveTopIndex[1], h->CurveTopIndex[0] - h->CurveTopIndex[1]);
    }

    // Shortcut through the AP light curve. When it settles the matter the function finishes and
    // returns; otherwise the ordinary order below decides.
    if (fv_ap_light_flag(core) == 1 && lightRel != 0 && (mode & 1)) {
        LUMO_FV_LOGI("###############AFAnalysisFV ap light!!!!!\n");
        Analysis apl = analyse(flow, core, fv_ap_light_curve(core), fv_ap_count(core), 1, kLight, base);
        int cnt = apl.trip.step_cnt;
        const int b = AFFindBottomIndex(apl.curve, &cnt);
        const int64_t Ca = apl.top.contrast, Cb = apl.curve[b].contrast;
        const uint32_t Ka = static_cast<uint32_t>(apl.top.code), Kt = static_cast<uint32_t>(h->trip.top.code);
        const uint32_t Kl = static_cast<uint32_t>(lig.trip.top.code), Kp = static_cast<uint32_t>(ap.top.code);
        // Three and a half coarse steps, the distance within which the AP light top must confirm
        // the light top: a step of 32 gives 112.
        const int64_t N = (7 * static_cast<int64_t>(v.coarseStep)) >> 1;
        // The codes are unsigned, so the differences are formed in 64 bits; otherwise a smaller Ka
        // would wrap to a huge value.
        const int64_t dl = static_cast<int64_t>(Ka) - Kl, dt = static_cast<int64_t>(Ka) - Kt;
        const int64_t adl = dl < 0 ? -dl : dl, adt = dt < 0 ? -dt : dt;
        if (!(mode & 0x04)) {
            // The AP light top must rise more than 10 percent above its bottom, stay below the
            // clipped level and not lie beyond the normal top.
            if (100 * Ca > 110 * Cb && Ca < 0x800000 && Ka <= Kt) {
                LUMO_FV_LOGI("[smartAfAlgo:iMedia] light point: 0x%x\n", Ka);
                if (adl < N) {
                    h->finalTop = {apl.top.contrast, apl.top.code, 0};
                    LUMO_FV_LOGI("##############use ap light!!\n");
                    finish(flow, core);
                    return;
                }
            }
            // The AP light top lies beyond both other tops while the normal top is still below
            // iCode35CM: the curves disagree, and the lens goes to the infinity code.
            if (Ka > Kt && Ka > Kp && Kt < static_cast<uint32_t>(h->iCode35CM)) {
                PushVcmInifite(flow, core);
                return;
            }
        } else if (100 * Ca > 110 * Cb && Ca <= 7 * Cb && Ca < 0x100000 && adl < N) {
            bool taken = false;
            // Within 8 codes of each other the smaller code wins: Ka 210 and Kt 205 give 205.
            // Further apart the AP light top is used only if it is not beyond the normal top, so
            // Ka 230 and Kt 205 fall through to the ordinary order.
            if (adt <= 8) {
                if (Kt < Ka) {
                    take_trip_top(core, fv_choice_byte(core));
                    LUMO_FV_LOGI("##############use raw contrast top!!\n");
                } else {
                    h->finalTop = {apl.top.contrast, apl.top.code, 0};
                    LUMO_FV_LOGI("##############use ap light!!\n");
                }
                taken = true;
            } else if (Ka <= Kt) {
                h->finalTop = {apl.top.contrast, apl.top.code, 0};
                LUMO_FV_LOGI("##############use ap light!!\n");
                taken = true;
            }
            if (taken) {
                finish(flow, core);
                return;
            }
        }
    }

    // Order of preference: a normal curve of grade 4, or of any grade above 0 when the AP light
    // flag is 0 and option bit 0x01 is set; then a light curve of at least grade 2; then a normal
    // curve of grade 2; then the AP curve, for option 2 only; and last the infinity code.
    if (contrastRel == 4 || (contrastRel > 0 && fv_ap_light_flag(core) == 0 && (mode & 1))) {
        ChooseContrastCurve(flow, core);
    } else if (lightRel > 1) {
        // A light top that had to be moved along a plateau gives no reliable position, so the lens
        // goes to the infinity code instead.
        if (lightMoved) {
            LUMO_FV_LOGI("[smartAf]AFFocusProcess, iLightReliable=%d, iPushInifite=%d, PushVcmInifite\n", lightRel, 1);
            PushVcmInifite(flow, core);
        } else {
            ChoosePointCurve(flow, core);
        }
    } else if (contrastRel == 2) {
        ChooseContrastCurve(flow, core);
    } else if (mode == 2 && apRel > 0) {
        ChooseAPCurve(flow, core, &ap.trip);
    } else {
        PushVcmInifite(flow, core);
    }
    h->stage = 7;
    LUMO_FV_LOGI("[smartAf]AFFocusProcess: ret = %d\n", ap.ret);
}

// Prepares what the two treat functions rely on: the backup trip, the analysed curve in work area
// 0 and its top in h->trip. Calling either of them without this step would work on old data.
int FocusCoarseChooseNormal(int flow, int32_t focusType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    LUMO_FV_LOGI("no point light, analysis contrast value\n");
    fv_debug_line(core, "AFdebug: no point light, analysis contrast value\n");
    *fv_backup_trip(core) = h->trip;
    const af_trip_t base = h->trip;
    if (h->face.bFaceDetect == 1) {
        // With an eye found and the option bit set, face curve B leads and A is compared with it;
        // otherwise A leads and the enlarge curve is the partner.
        const bool eye = (h->vcm_info.faceOptionBits & 1u) != 0 && h->face.bEyeFlag == 1;
        const af_point_t *a = fv_curve(core, eye ? CURVE_FACE_B : CURVE_FACE_A);
        const af_point_t *b = fv_curve(core, eye ? CURVE_FACE_A : CURVE_ENLARGE);
        Analysis f = analyse(flow, core, a, base.step_cnt, 0, kFace, base);
        af_trip_t rec = base;
        // JudgeFaceContrast works on local records, and only the resulting top is copied back. The
        // flags come from the analysis of the leading curve, so h->trip keeps its original step
        // count.
        af_point_t out = {h->trip.top.contrast, h->trip.top.code, 0};
        JudgeFaceContrast(a, b, flow, &out, &rec, core);
        h->trip.top = {out.contrast, out.code};
        h->trip.af_analysis = f.trip.af_analysis;
        return FaceContrastTreat(flow, focusType, core, f.ret);
    }
    LUMO_FV_LOGI("[smartAf]constrast\n");
    Analysis n = analyse(flow, core, fv_curve(core, CURVE_NORMAL), base.step_cnt, 0, kNormal, base);
    h->trip = n.trip;
    h->CurveTopIndex[0] = n.index;
    return NormalContrastTreat(flow, focusType, core, n.ret);
}

// Chooses among the normal, zone, enlarge, big enlarge and AP curves. `nok` says whether the
// normal curve may be used: if so, only the zone can replace it; if not, the enlarged windows, the
// AP, a short normal curve and finally the phase-detection or infinity code are tried in turn.
int NormalContrastTreat(int flow, int32_t focusType, zel_afcore_t *core, int analysisRet)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const vcm_info_t &v = h->vcm_info;
    const int mode = range_mode(core);
    const af_trip_t base = *fv_backup_trip(core);
    const af_point_t *normal = fv_work(core, 0);
    // Sets the normal top as a provisional result. The last fallback writes only the code, so this
    // contrast remains in finalTop.
    take_trip_top(core, fv_choice_byte(core));
    const uint8_t saved = h->trip.af_analysis;
    const int normalTop = h->CurveTopIndex[0];
    (void)analysisRet;

    // Must run before the AP analysis below, which reuses work area 0 and overwrites the normal
    // curve.
    const int s0 = ContrastCheckSlope(normal, &h->trip, core, normalTop, kNormal);
    bool nok = static_cast<uint32_t>(h->trip.top.contrast) >= v.contrastTh && s0 == 1;
    if (h->enlarge_flag) {
        const int32_t cnt = fv_prepare_count(core);
        if (cnt >= 1 && cnt <= 3 && fv_run_flag(core))
            nok = false;
        if (v.iRangeMode == 0) {
            const int flat = CheckNormalCurveFlat(flow, core, fv_curve(core, CURVE_NORMAL));
            if (flat) {
                LUMO_FV_LOGI("Normal flat:%d\n", flat);
                nok = false;
            }
        }
    }
    LUMO_FV_LOGI("[smartAf]zone topContrast:%d contrastTh:%d\n", h->trip.top.contrast, static_cast<int>(v.contrastTh));

    // zone window
    Analysis z = analyse(flow, core, fv_curve(core, CURVE_ZONE), base.step_cnt, 1, kZone, base);
    const int s1 = ContrastCheckSlope(z.curve, &z.trip, core, z.index, kZone);
    const uint32_t Kz = static_cast<uint32_t>(z.top.code), Kt = static_cast<uint32_t>(h->trip.top.code);
    // Bits 0x01 and 0x04 disqualify a curve; the zone, the normal curve and the AP are all tested
    // with this mask.
    const int bz = z.trip.af_analysis & 5;
    const bool plain = h->enlarge_flag == 0 && h->point_light_Flag == 0;
    const uint32_t c2m = static_cast<uint32_t>(h->iCode2M);
    bool cand;
    // The zone is a candidate only with clean bits and no enlarge or point-light flag. Option 2
    // wants both tops at least 32 codes past iCode2M; without bit 0x08 the margin is 0. With bit
    // 0x08 the zone top must lie between the normal top and one coarse step above it.
    if (mode == 2)
        cand = (Kz >= static_cast<uint32_t>(h->iCode20CM) || focusType == 2) && Kz >= c2m + 32 && Kt >= c2m + 32 &&
               bz == 0 && plain;
    else if (!(mode & 0x08))
        cand = (Kz >= static_cast<uint32_t>(h->iCode35CM) || focusType == 2) && Kz >= c2m && Kt >= c2m && bz == 0 &&
               plain;
    else
        cand = Kz >= c2m && bz == 0 && plain && Kt <= Kz && Kz <= Kt + static_cast<uint32_t>(v.coarseStep);
    if (cand) {
        // Slot 0 is a marker, 0 for a candidate and -1 for none; slot 1 holds its code.
        // FaceContrastTreat reads the marker too.
        h->zoneCand[0] = 0;
        h->zoneCand[1] = z.top.code;
    } else {
        h->zoneCand[0] = -1;
        h->zoneCand[1] = -1;
    }
    LUMO_FV_LOGI("iZoneReturn %d\n", h->zoneCand[0]);

    int pointFlag = 0;
    int sL = 0, sB = 0;
    bool haveL = false;
    Analysis enl{}, big{};
    if (h->enlarge_flag) {
        // Done early because EnlargeCheckPoint reads the stored enlarge top code under option 2.
        // haveL then prevents a second analysis further down.
        if (v.iRangeMode == 1 && mode == 2) {
            enl = analyse(flow, core, fv_curve(core, CURVE_ENLARGE), base.step_cnt, 2, kEnlarge, base);
            fv_enlarge_top_code(core) = enl.top.code;
            sL = ContrastCheckSlope(enl.curve, &enl.trip, core, enl.index, kEnlarge);
            haveL = true;
        }
        pointFlag = EnlargeCheckPoint(flow, core, &base);
        // A normal curve that passed so far is still dropped when FlatNeedCheckLargeCurve returns
        // nonzero, unless a zone candidate passed its slope check; in that case the function is
        // not even called.
        if (mode != 2 && nok && pointFlag == 0 && !(saved & 0x05)) {
            const bool avoid = (cand && s1 != 0) || FlatNeedCheckLargeCurve(flow, normalTop, core) == 0;
            if (!avoid)
                nok = false;
        }
    }
    if (saved & 0x05)
        nok = false;

    if (!nok || pointFlag != 0) {
        if (h->enlarge_flag) {
            LUMO_FV_LOGI("[smartAf]enlarge\n");
            if (!haveL) {
                enl = analyse(flow, core, fv_curve(core, CURVE_ENLARGE), base.step_cnt, 2, kEnlarge, base);
                sL = v.iRangeMode == 1 ? ContrastCheckSlope(enl.curve, &enl.trip, core, enl.index, kEnlarge)
                                       : ContrastCheckEnlargeSlope(enl.curve, &enl.trip, core, enl.index, kEnlarge,
                                                                   0.35f);
                haveL = true;
            }
            // The big enlarge window is tried only when the smaller one fails its slope check. It
            // overwrites the zone points in work area 1, which is harmless because only the zone's
            // trip and top could still be used.
            if (sL != 1) {
                LUMO_FV_LOGI("[smartAf]bigenlarge\n");
                big = analyse(flow, core, fv_curve(core, CURVE_BIG_ENLARGE), base.step_cnt, 1, kBigEnlarge, base);
                sB = ContrastCheckSlope(big.curve, &big.trip, core, big.index, kBigEnlarge);
            }
            LUMO_FV_LOGI("[smartAf]iLargeRet %d iLargeReliable %d\n", enl.ret, sL);
        }
        LUMO_FV_LOGI("[smartAf]AP\n");
        Analysis ap = analyse(flow, core, fv_ap_curve(core), fv_ap_count(core), 0, kAp, base);
        const int sA = ContrastCheckSlope(ap.curve, &ap.trip, core, ap.index, kAp);
        LUMO_FV_LOGI("[smartAf]iAPRet %d iAPRebliable %d iPointFlag:%d\n", ap.ret, sA, pointFlag);
        // The enlarged windows need completely clear analysis flags, while the AP below only needs
        // bits 0x01 and 0x04 clear.
        const bool useL = haveL && enl.trip.af_analysis == 0 && sL == 1;
        const bool useB = h->enlarge_flag && sL != 1 && big.trip.af_analysis == 0 && sB == 1;
        bool done = false;
        // A curve that qualifies here while pointFlag is set is not replaced by the next
        // candidate: the chain ends and the code falls to the phase-detection or infinity
        // position.
        if (useL || useB) {
            if (pointFlag == 0) {
                if (useL)
                    LUMO_FV_LOGI("[smartAf]AFFocusProcess: using enlarge window.\n");
                else
                    LUMO_FV_LOGI("[smartAf]AFFocusProcess: using Big enlarge window.\n");
                take(core, useL ? enl : big, CHOICE_ENLARGE);
                done = true;
            }
        } else if (sA == 1 && (ap.trip.af_analysis & 5) == 0) {
            if (pointFlag == 0) {
                take(core, ap, CHOICE_AP);
                LUMO_FV_LOGI("[smartAf]AFFocusProcess: use AP data\n");
                done = true;
            }
        } else if (h->trip.step_cnt < 6 && pointFlag == 0) {
            LUMO_FV_LOGI("[smartAf]AFFocusProcess: use contrast because step is short\n");
            take_trip_top(core, CHOICE_CONTRAST);
            done = true;
        }
        if (!done) {
            const int32_t cnt = fv_prepare_count(core);
            const int64_t gap = static_cast<int64_t>(h->pd.vcmCode) - h->trip.top.code;
            // The phase-detection code is used only with a confidence of at least 900, an exposure
            // value below 0x20000 and a target at least 65 codes beyond the normal top, within the
            // first five prepare counts. The choice byte reads CHOICE_INFINITY in this case as
            // well.
            if (h->pd.confFlag == 1 && h->pd.confValue > 899 &&
                static_cast<uint32_t>(h->ae_expo_value) < 0x20000 && gap >= 65 && fv_prepare_flag(core) == 0 &&
                cnt >= 1 && cnt <= 5) {
                LUMO_FV_LOGI("[smartAf]AFFocusProcess: use pd\n");
                h->finalTop.code = h->pd.vcmCode;
            } else {
                LUMO_FV_LOGI("[smartAf]AFFocusProcess: inifite\n");
                h->finalTop.code = infinity_code(core);
            }
            fv_choice_byte(core) = CHOICE_INFINITY;
        }
    } else {
        take_trip_top(core, fv_choice_byte(core));
        const int32_t P = h->iPDRefCode;
        const int64_t dzt = static_cast<int64_t>(Kz) - Kt;
        const int64_t dtp = static_cast<int64_t>(Kt) - P, dzp = static_cast<int64_t>(Kz) - P;
        // Lets phase detection bring the zone back after the candidate test refused it. The zone
        // must lie beyond the normal top by at least 32 codes and closer to the reference: with
        // reference 300, normal 200 and zone 280 the distances are 100 and 20, so the zone is
        // admitted. It still has to pass its slope check.
        if (mode == 2 && P != 0 && h->iPDRefValue > 1799 && Kt < Kz && c2m < Kz && (dzt < 0 ? -dzt : dzt) > 31 &&
            (dtp < 0 ? -dtp : dtp) > (dzp < 0 ? -dzp : dzp) && h->ae_gain <= 1499 && h->iFps >= 25 &&
            h->enlarge_flag == 0) {
            h->zoneCand[0] = 0;
            LUMO_FV_LOGI("Using Zone Contrast judging by PD no Multiple\n");
        }
        if (h->zoneCand[0] == -1) {
            LUMO_FV_LOGI("[smartAf]AFFocusProcess: using small full window 1\n");
            fv_debug_line(core, "AFdebug: using small full window 1\n");
            fv_choice_byte(core) = CHOICE_CONTRAST;
        } else if (s1 != 1) {
            LUMO_FV_LOGI("[smartAf]AFFocusProcess: using small full window 2\n");
            fv_choice_byte(core) = CHOICE_CONTRAST;
        } else {
            LUMO_FV_LOGI("[smartAf]zone\n");
            take(core, z, CHOICE_ZONE);
            LUMO_FV_LOGI("[smartAf]AFFocusProcess: using zone window.\n");
        }
        h->zoneCandWord = h->zoneCand[0];
    }
    // Cleared before the judgement, so the flags of the chosen curve do not influence the returned
    // result. FaceContrastTreat keeps them.
    h->trip.af_analysis = 0;
    const int result = AFJudgeResult(&h->trip.af_analysis);
    LUMO_FV_LOGI("af_info.af_analysis & 0x04 = %d, af_info.af_analysis = %d\n", h->trip.af_analysis & 0x04,
                 h->trip.af_analysis);
    finish(flow, core);
    return result;
}

// Settles the face case from the top that FocusCoarseChooseNormal stored in h->trip. If the face
// analysis returned 0, the enlarge curve replaces it when enlarged windows are in use; otherwise
// the zone curve may replace it.
int FaceContrastTreat(int flow, int32_t focusType, zel_afcore_t *core, int r)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const af_trip_t base = *fv_backup_trip(core);
    take_trip_top(core, fv_choice_byte(core));
    if (r == 0) {
        if (h->enlarge_flag) {
            // Analysed as a light curve and taken without a slope check, so this branch accepts
            // whatever top the analysis finds.
            Analysis enl = analyse(flow, core, fv_curve(core, CURVE_ENLARGE), base.step_cnt, 1, kEnlarge, base, 1);
            take(core, enl, fv_choice_byte(core));
            LUMO_FV_LOGI("[smartAf]AFFocusProcess: using enlarge window.\n");
        }
    } else {
        const af_rect_t &fr = h->mFocusRect;
        // The zone is considered only if the top lies more than iPosOffsetGain beyond offsetInit;
        // the sum is formed in 64 bits so it cannot overflow. For focus type 1 the window must
        // also have the default width or height.
        const bool first = static_cast<int64_t>(h->trip.top.code) >
                               static_cast<int64_t>(h->vcm_info.offsetInit) + h->vcm_info.iPosOffsetGain &&
                           (focusType != 1 || fr.width == h->iDefaultWinWidth || fr.height == h->iDefaultWinHeight) &&
                           h->enlarge_flag == 0 && h->point_light_Flag == 0;
        if (first) {
            // The marker is read as an earlier step left it; this function only ever resets it to
            // -1.
            if (h->zoneCand[0] == -1) {
                LUMO_FV_LOGI("[smartAf]AFFocusProcess: using small full window 1\n");
                fv_debug_line(core, "AFdebug: using small full window 1\n");
            } else if (h->next_stage == 6) {
                Analysis z = analyse(flow, core, fv_curve(core, CURVE_ZONE), base.step_cnt, 1, kZone, base);
                if (z.ret != 0) {
                    take(core, z, fv_choice_byte(core));
                    LUMO_FV_LOGI("[smartAf]AFFocusProcess: using zone window.\n");
                }
            }
        } else {
            h->zoneCand[0] = -1;
            h->zoneCand[1] = -1;
            LUMO_FV_LOGI("[smartAf]AFFocusProcess: using small full window 1\n");
        }
        h->zoneCandWord = h->zoneCand[0];
    }
    const int result = AFJudgeResult(&h->trip.af_analysis);
    LUMO_FV_LOGI("af_info.af_analysis & 0x04 = %d, af_info.af_analysis = %d\n", h->trip.af_analysis & 0x04,
                 h->trip.af_analysis);
    finish(flow, core);
    return result;
}

// Ends the coarse stage: selects the curve path, publishes the result and closes the run. The
// return value is 0 whatever the outcome, so callers must take success or failure from the stored
// focus result.
int FocusProcessCoarseEnd(int flow, int32_t focusType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->af_ctrl->single_frame_af == 1)
        h->noDelayOnce = 1;
    int result;
    if (h->point_light_Flag == 1) {
        FocusCoarseChoosePointLight(flow, core);
        // The point-light path returns nothing, so its result is judged here from the flags left
        // in h->trip. The normal path has already judged its own.
        result = AFJudgeResult(&h->trip.af_analysis);
    } else {
        result = FocusCoarseChooseNormal(flow, focusType, core);
    }
    LumoAFSetFocusResult(flow, result, core);
    FocusProcessEnd(flow, core);
    // Read after FocusProcessEnd, so the logged code is the one in the handle once the run has
    // been closed.
    const int32_t code = h->finalTop.code;
    if (focusType == 3)
        LUMO_FV_LOGI("takePicture in AF process AF end code pos:%d 0x%x\n", code, static_cast<uint32_t>(code));
    else
        LUMO_FV_LOGI("AF end code pos:%d 0x%x\n", code, static_cast<uint32_t>(code));
    fv_debug_line(core, "AFdebug: AF end code pos:%d 0x%x\n", code, static_cast<uint32_t>(code));
    return 0;
}

}  // namespace lumo
