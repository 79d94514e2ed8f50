// Curve helpers, top-code fits, face-window choice, histogram measures, the
// per-frame search step and the end of a focus run of the dual-camera core.
#include "algo/af/oru/oru_topsearch.h"

#include <cstring>

#include "algo/af/oru/oru_core_if.h"
#include "algo/af/oru/oru_curve.h"
#include "algo/af/oru/oru_decide.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_search.h"
#include "algo/af/oru/oru_windows.h"

namespace {

// Turns the contrast points recorded along a lens trip into a top code and drives the closing
// stages of a focus run, with its state kept per flow in the handle. Curves are clamped to the
// lens range, sorted by code and searched for their highest point, which the parabola fits then
// refine between neighbouring points. While a trip is running, the search step hands each frame to
// a rising, falling, peak-passed or trip-end handler and passes back its answer. FocusPrepareAE
// holds a run back until exposure is settled, FocusProcessWaitStable moves it to the next stage,
// and FocusProcessSetResult and FocusProcessEnd publish the result and clear the per-run state.
constexpr int kHistBins = 32;
// Words of af_ctrl's run block (cleared by the run initialisation) used here.
constexpr int kCtrlEndCode = 0;  // end code of the flow's last run

// Device slots of this file: face area (76), AE lock (18), measured lens code (7).
int dev_get_fd_area(ST_AF_DATA_HANDLE *h, af_rect_t *rect)
{
    // A missing device or slot reads as -1, the same as a failed query, so callers need a single
    // error check.
    ZelAFDeviceImpl *d = h->afdevice;
    return d != nullptr && d->af_get_fd_area != nullptr ? d->af_get_fd_area(d, rect) : -1;
}

void dev_set_ae_lock(ST_AF_DATA_HANDLE *h, int flow, int lock)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_ae_lock != nullptr)
        d->af_set_ae_lock(d, flow, lock);
}

// The output is not written when the device or slot is missing, so callers must preset it.
int dev_get_real_vcm_code(ST_AF_DATA_HANDLE *h, int flow, uint16_t *code)
{
    ZelAFDeviceImpl *d = h->afdevice;
    return d != nullptr && d->af_get_real_vcm_code != nullptr ? d->af_get_real_vcm_code(d, flow, code) : -1;
}

// Prefers the flow's own lens data and falls back to the handle's shared copy, so the result can
// be used without a null check.
const vcm_info_t &flow_vcm(const ST_AF_DATA_HANDLE *h, int flow)
{
    const af_ctrl *c = h->af_ctrl[flow];
    return (c != nullptr && c->vcm_info != nullptr) ? *c->vcm_info : h->vcm_info;
}

// The comparison is strict and starts from 0: of equal tops the first wins, and an empty curve or
// one without a positive contrast gives index 0. Index 0 therefore does not prove that a point
// exists.
int find_top(const af_point_t *curve, const int32_t *count)
{
    int32_t best = 0;
    int idx = 0;
    const int32_t n = count != nullptr ? clamp_count(*count) : 0;
    for (int i = 0; i < n; i++)
        if (curve[i].contrast > best) {
            best = curve[i].contrast;
            idx = i;
        }
    return idx;
}

}  // namespace

// ---- curve preparation ----

void AFLimitCodeRange(int flow, ST_AF_DATA_HANDLE *h, af_point_t *curve, int32_t count)
{
    // Points outside the lens range are moved onto its ends rather than dropped, so the count
    // stays the same but several points can end up sharing an end code.
    const vcm_info_t &v = flow_vcm(h, flow);
    const uint32_t lo = static_cast<uint32_t>(v.offsetInit), hi = static_cast<uint32_t>(v.fullRange);
    const int32_t n = clamp_count(count);
    for (int i = 0; i < n; i++) {
        if (ucode(curve[i]) < lo) {
            curve[i].code = static_cast<int32_t>(lo);
            ORU_LOGD("[smartAf]AFAnalysisFV: array[%d] is out of range[start]\n", i);
        } else if (ucode(curve[i]) > hi) {
            curve[i].code = static_cast<int32_t>(hi);
            ORU_LOGD("[smartAf]AFAnalysisFV: array[%d] is out of range[end]\n", i);
        }
    }
}

// Exchange sort in place, ascending by code. Whole points are swapped so that each contrast stays
// with its code; the fits rely on this order when they test a vertex against the first and last
// code.
void AFSortByCode(af_point_t *curve, int32_t count)
{
    const int32_t n = clamp_count(count);
    for (int i = 0; i < n - 1; i++)
        for (int j = i; j < n; j++)
            if (ucode(curve[j]) < ucode(curve[i])) {
                const af_point_t t = curve[i];
                curve[i] = curve[j];
                curve[j] = t;
            }
}

int AFFindTopIndex(const af_point_t *curve, const int32_t *count)
{
    const int32_t n = count != nullptr ? clamp_count(*count) : 0;
    for (int i = 0; i < n; i++)
        ORU_LOGI("[smartAf]AFAnalysisFV: array[%4d, %d]\n", curve[i].code, curve[i].contrast);
    return find_top(curve, count);
}

int AFFindTopIndexFlat(const af_point_t *curve, const int32_t *count)
{
    const int32_t n = count != nullptr ? clamp_count(*count) : 0;
    for (int i = 0; i < n; i++)
        ORU_LOGI("[smartAf]AFFindTopIndexFlat: array[%4d, %d]\n", curve[i].code, curve[i].contrast);
    return find_top(curve, count);
}

// ---- fits ----

int AFQuadraticFit(const int64_t x[3], const int64_t y[3], int64_t c[3])
{
    // Clearing the coefficients first means a failed fit leaves c[2] at 0, which
    // ModifyRelectTopPoint relies on to keep the middle code.
    c[0] = c[1] = c[2] = 0;
    // Least-squares parabola in integers, built from a constant, a linear term and a quadratic
    // term that is orthogonal to both. Codes are scaled by 10 and centred on their mean to keep
    // digits through the divisions. For codes 100, 116, 132 with contrasts 1000, 1200, 1100 it
    // ends with c[1] = 310 and c[2] = -58.
    int64_t X[3];
    for (int i = 0; i < 3; i++)
        X[i] = 10 * x[i];
    const int64_t m = (X[0] + X[1] + X[2]) / 3;
    const int64_t ybar = (y[0] + y[1] + y[2]) / 3;
    // Mean residue left by the truncated division in m. The three residues sum to between -2 and
    // 2, so this divides to 0.
    const int64_t d = ((X[0] - m) + (X[1] - m) + (X[2] - m)) / 3;
    int64_t Svv = 0, Svy = 0, Suvv = 0;
    for (int i = 0; i < 3; i++) {
        const int64_t u = X[i] - m, v = u - d;
        Svv += v * v;
        Svy += v * y[i];
        Suvv += u * v * v;
    }
    // Three equal codes have no spread, so no slope can be computed and the division below would
    // be by zero.
    if (Svv == 0)
        return -1;
    const int64_t b = (100 * Svy) / Svv;
    const int64_t alpha = Suvv / Svv;
    c[1] = b;
    c[0] = 10 * ybar - b * d;
    // q1 and q0 make the quadratic term orthogonal to the linear and constant ones, so c[2] can be
    // solved on its own. For evenly spaced codes alpha is 0 and just the constant q0 remains; in
    // the example it is -1706.
    const int64_t q1 = -10 * d - alpha;
    const int64_t q0 = alpha * d - (Svv / 3) / 10;
    int64_t Stt = 0, Sty = 0;
    for (int i = 0; i < 3; i++) {
        const int64_t u = X[i] - m;
        const int64_t t = (10 * u * u) / 100 + (u * q1) / 10 + q0;
        // The squares are divided by 1000 here, which scales c[2] up by 1000 to match c[1]. This
        // also makes the sum 0 when the quadratic term is tiny, hence the check after the loop.
        Stt += (t * t) / 1000;
        Sty += t * y[i];
    }
    if (Stt == 0)
        return -1;
    c[2] = Sty / Stt;
    // Folds the orthogonal terms back into plain coefficients of the centred code. The factors are
    // chosen so that -c[1] / (2 * c[2]) is an offset in unscaled codes.
    c[0] = (c[2] * q0) / 10 + 10 * c[0];
    c[1] = (c[2] * q1) / 10 + 10 * b;
    return 0;
}

// Places the top at the vertex of the parabola through three points given in ascending code order.
// With codes 100, 116, 132 and contrasts 1000, 1200, 1100 the offset is -155 / -58 = 2, so the top
// is 118. On a failed fit it returns -1 and leaves the output untouched.
int AFCalTopCode(const int64_t x[3], const int64_t y[3], int64_t *top)
{
    int64_t c[3];
    if (AFQuadraticFit(x, y, c) != 0)
        return -1;
    int64_t t = x[1];
    // Just a parabola that opens downwards has a maximum; a flat or upward one keeps the middle
    // code.
    if (c[2] < 0) {
        t = (x[0] + x[1] + x[2]) / 3 + (-(c[1] / 2)) / c[2];
        ORU_LOGD("[smartAf]AFAnalysisFV: 1 top->code = %d\n", static_cast<int>(t));
        // A vertex outside the three points is extrapolation, so the middle code is used instead.
        if (t < x[0] || t > x[2]) {
            t = x[1];
            ORU_LOGD("[smartAf]AFAnalysisFV: 2 top->code = %d\n", static_cast<int>(t));
        }
    }
    *top = t;
    return 0;
}

// Fits each of the ten possible triples of five points and lets a cluster analysis agree on one
// code, so that a single bad point does not decide the top. Codes must ascend, because the result
// is checked against the first and last one. On -1 the output is not written and the caller needs
// another top.
int AFFiveFitTopCode(const int64_t x[5], const int64_t y[5], int64_t *top)
{
    int64_t tops[10] = {};
    int k = 0;
    for (int i = 0; i < 5; i++)
        for (int j = i + 1; j < 5; j++)
            for (int l = j + 1; l < 5; l++, k++) {
                // The slot index advances in the loop header, so a triple that is no peak or fails
                // its fit still uses up its slot and leaves 0 there for the cluster analysis.
                const int64_t tx[3] = {x[i], x[j], x[l]}, ty[3] = {y[i], y[j], y[l]};
                if (!AFIsPeakTriple(tx, ty))
                    continue;
                int64_t t = 0;
                if (AFCalTopCode(tx, ty, &t) == 0)
                    tops[k] = t;
            }
    int64_t code = 0;
    if (AFTopsClusterAnalysis(tops, 10, &code) != 0 || code < x[0] || code > x[4])
        return -1;
    *top = code;
    return 0;
}

// Same vertex rule as AFCalTopCode, but it returns a code in every case: a failed fit is merely
// logged and yields the code at index. The index needs a recorded point on both sides.
int32_t ModifyRelectTopPoint(const af_point_t *curve, int index)
{
    const int64_t x[3] = {ucode(curve[index - 1]), ucode(curve[index]), ucode(curve[index + 1])};
    const int64_t y[3] = {curve[index - 1].contrast, curve[index].contrast, curve[index + 1].contrast};
    int64_t c[3];
    const int ret = AFQuadraticFit(x, y, c);
    int64_t t = x[1];
    if (c[2] < 0) {
        t = (x[0] + x[1] + x[2]) / 3 - (c[1] / 2) / c[2];
        ORU_LOGD("[smartAf]%s: 1 top->code = 0x%x\n", __func__, static_cast<int>(t));
        if (t < x[0] || t > x[2]) {
            t = x[1];
            ORU_LOGD("[smartAf]%s: 2 top->code = 0x%x\n", __func__, static_cast<int>(t));
        }
    }
    ORU_LOGD("[smartAF]%s: top->code %d iRet %d\n", __func__, static_cast<int>(t), ret);
    return static_cast<int32_t>(t);
}

// ---- point light ----

void AFCurveModify(af_top_t *top, const af_point_t *curve, int index)
{
    // Replaces the code alone and leaves the top's contrast as it was. Both neighbours of index
    // are read, so it must not be the first or last point.
    top->code = static_cast<int32_t>(oru_weighted3(curve[index - 1], curve[index], curve[index + 1]));
    ORU_LOGD("[smartAF]%s: top->code %d\n", __func__, top->code);
}

// Looks for the first point that stands out from its surroundings and makes it the top, even if a
// later point is higher. If that point is already the top, nothing changes.
void LightChooseCode(const af_point_t *curve, af_trip_t *trip, int top_index, int last_index)
{
    const int L = last_index < AF_CURVE_POINTS ? last_index : AF_CURVE_POINTS - 1;
    auto C = [curve](int i) { return static_cast<int64_t>(curve[i].contrast); };
    for (int i = 1; i <= L - 2; i++) {
        int rule = 0;
        // Rule 1 accepts a point above both direct neighbours and more than 10 percent above one
        // of them: with 1000 at i, one neighbour must be under 900. Rule 2 asks for more than 15
        // percent, so under 850, against the points two places away, and its index limits keep i -
        // 2 and i + 2 inside the curve.
        if ((90 * C(i) > 100 * C(i + 1) && C(i) > C(i - 1)) || (90 * C(i) > 100 * C(i - 1) && C(i) > C(i + 1)))
            rule = 1;
        else if (i != 1 && i < L - 2 &&
                 ((85 * C(i) > 100 * C(i + 2) && C(i) > C(i - 2)) || (85 * C(i) > 100 * C(i - 2) && C(i) > C(i + 2))))
            rule = 2;
        if (rule == 0)
            continue;
        if (i != top_index) {
            AFCurveModify(&trip->top, curve, i);
            ORU_LOGD("[smartAF]%s: %d top_index %d\n", __func__, rule, i);
        }
        return;
    }
    // No point stood out and the known top lies past the last usable point, so that last point
    // becomes the top with both its code and contrast.
    if (L >= 0 && top_index > L) {
        trip->top.code = curve[L].code;
        trip->top.contrast = curve[L].contrast;
        ORU_LOGD("[smartAF]%s: 3 top_index %d\n", __func__, L);
    }
    ORU_LOGD("[smartAF]%s: top_index %d code %d contrast %d\n", __func__, top_index, trip->top.code,
             trip->top.contrast);
}

// ---- judgements ----

void AFReCheckMultiPeak(int flow, uint8_t *af_analysis, af_point_t *curve, int32_t *count, int top_index,
                        ST_AF_DATA_HANDLE *h)
{
    const int32_t n = clamp_count(*count);
    if (n <= 0 || top_index < 0 || top_index >= n)
        return;
    const int peaks = AFFindCurvePeak(flow, curve, n, top_index, h);
    int mi = 0;
    for (int i = 1; i < n; i++)
        if (curve[i].contrast < curve[mi].contrast)
            mi = i;
    // Measures how steep the curve is as the ratio of top to lowest contrast, in percent per code
    // between them. A top of 1500 over a minimum of 999 at a distance of 200 codes gives 150 / 200
    // = 0.75, below the limit, so more than one peak marks the result as ambiguous. A ratio of 3
    // over the same distance gives 1.5 and is accepted.
    const af_point_t &top = curve[top_index];
    const af_point_t &mn = curve[mi];
    float slope;
    bool judged = true;
    if (top.code == mn.code) {
        slope = 0.01f;
    } else if (static_cast<int64_t>(mn.contrast) + 1 == 0) {
        // A zero divisor gives no slope at all: never "below" the threshold.
        slope = 0.0f;
        judged = false;
    } else {
        const float dc = static_cast<float>(abs64(static_cast<int64_t>(ucode(top)) - static_cast<int64_t>(ucode(mn))));
        slope = static_cast<float>(top.contrast) / static_cast<float>(static_cast<int64_t>(mn.contrast) + 1) * 100.0f /
                dc;
    }
    ORU_LOGI("[smartAf]AFReCheckMultiPeak: ftSlope = %f, iCurvePeak = %d\n", static_cast<double>(slope), peaks);
    if (judged && slope < 1.171875f && peaks > 1)
        *af_analysis |= AF_ANALYSIS_MULTI_TOP;
}

void AFCheckTopContrastLow(ST_AF_DATA_HANDLE *h, uint8_t *af_analysis, const af_point_t *curve, int32_t count,
                           int index)
{
    if (index < 0 || index >= clamp_count(count))
        return;
    // Both comparisons are strict: a curve with just lowTopPointCnt points is too short to be
    // judged, and a top equal to lowTopContrast still passes.
    if (count > h->vcm_info.lowTopPointCnt && curve[index].contrast < h->vcm_info.lowTopContrast)
        *af_analysis |= AF_ANALYSIS_LOW_TOP;
}

// Returns 1 when no analysis bit is set and 2 when at least one is; which bit it was affects the
// log alone.
int AFJudgeResult(const uint8_t *af_analysis)
{
    ORU_LOGI("[smartAf]AFJudgeResult: af_info->af_analysis:0x%x\n", *af_analysis);
    if (*af_analysis == 0)
        return 1;
    if (*af_analysis & AF_ANALYSIS_FLAT)
        ORU_LOGI("slope of curve is small\n");
    if (*af_analysis & AF_ANALYSIS_MULTI_TOP)
        ORU_LOGI("exist several top contrast value\n");
    if (*af_analysis & AF_ANALYSIS_LOW_TOP)
        ORU_LOGI("contrast diff is too low or env too dark\n");
    return 2;
}

// Sorts a share of the total into four levels. For a total of 100, values up to 20 give 0, up to
// 50 give 1, up to 79 give 2, and 80 or more give 3. The last bound is computed in 64 bits because
// four times the total could overflow.
int AFRatioLevel(int32_t value, int32_t total)
{
    if (value <= total / 5)
        return 0;
    if (value <= total / 2)
        return 1;
    if (value < static_cast<int32_t>((4 * static_cast<int64_t>(total)) / 5))
        return 2;
    return 3;
}

// ---- histogram measures ----

void AFCalHistRatio(const int32_t *hist, int32_t *ratio)
{
    uint32_t sum = 0;
    for (int i = 0; i < kHistBins; i++) {
        ORU_LOGD("[smartAf]AFCalHistRatio: pdata %d\n", hist[i]);
        sum += static_cast<uint32_t>(hist[i]);
    }
    // Percentage of the counts in the two brightest bins. The extra 1 in the divisor keeps an
    // empty histogram from dividing by zero and pulls the result down slightly, so 100 counts all
    // in these bins give 99.
    const uint32_t high = static_cast<uint32_t>(hist[30]) + static_cast<uint32_t>(hist[31]);
    *ratio = static_cast<int32_t>(100.0f * static_cast<float>(high) / (static_cast<float>(sum) + 1.0f));
    ORU_LOGI("[smartAf]AFCalDarkRatio: histRatio = %d\n", *ratio);
}

void AFCalLightNum(const int32_t *hist, float scale, int32_t *count)
{
    // A zero scale has no meaningful quotient and counts as no light. Otherwise the counts of the
    // three brightest bins are multiplied by 4 and divided by the scale.
    if (scale == 0.0f) {
        *count = 0;
    } else {
        const uint32_t top3 =
            static_cast<uint32_t>(hist[29]) + static_cast<uint32_t>(hist[30]) + static_cast<uint32_t>(hist[31]);
        *count = static_cast<int32_t>(4.0f * static_cast<float>(top3) / scale);
    }
    ORU_LOGI("[smartAf]AFCalLightNum: pLightNum = %d\n", *count);
}

// ---- trip ----

void AFSetTripByDirection(const vcm_info_t *range, af_trip_t *trip, const af_top_t *cur)
{
    // The direction must be set beforehand, since it selects the far end; anything other than 1
    // runs down to offsetInit.
    trip->start_pos = cur->code;
    trip->end_pos = trip->dir == 1 ? range->fullRange : range->offsetInit;
    trip->step = range->coarseStep;
}

void AFReverseTrip(const vcm_info_t *range, af_trip_t *trip, int32_t code)
{
    trip->start_pos = code;
    // The direction is flipped before the end is chosen, because the new end depends on the new
    // direction. The step is left for the caller to change.
    trip->dir = -trip->dir;
    trip->end_pos = trip->dir == -1 ? range->offsetInit : range->fullRange;
}

// The trip may run either way, so its limits are ordered first. A limit counts as the end just
// when the lens is heading for it: standing on the start and moving away gives 0.
int AFIsTripEnd(const af_trip_t *trip, int32_t code)
{
    const int32_t lo = trip->start_pos < trip->end_pos ? trip->start_pos : trip->end_pos;
    const int32_t hi = trip->start_pos < trip->end_pos ? trip->end_pos : trip->start_pos;
    return ((code <= lo && trip->dir == -1) || (code >= hi && trip->dir == 1)) ? 1 : 0;
}

void AFResetHoldCount(int flow, ST_AF_DATA_HANDLE *h, int flag)
{
    h->trip[flow].hold_cnt = 0;
    h->stFocusBlock[flow].infinite_wait_frame_cnt = flag == 1 ? 1 : 0;
}

// Computes the next lens code and returns 1 while the full step fits into the trip, 0 when it had
// to be cut. From 984 with step 16 and a limit of 1000 it lands on 1000 and still returns 1; from
// 980 with step 32 it is cut to 1000 and returns 0.
int AFGetNextCode(int flow, af_trip_t *trip, int32_t code, int32_t direction, int32_t *next, ST_AF_DATA_HANDLE *h)
{
    const int32_t lo = trip->start_pos < trip->end_pos ? trip->start_pos : trip->end_pos;
    const int32_t hi = trip->start_pos < trip->end_pos ? trip->end_pos : trip->start_pos;
    // Already at or past the limit in the direction of travel: the limit is answered at once,
    // without touching the trip step or the skip count.
    if (code <= lo && direction == -1) {
        *next = lo;
        ORU_LOGI("%s, wrong diretion!!\n", __func__);
        return 0;
    }
    if (code >= hi && direction == 1) {
        *next = hi;
        ORU_LOGI("%s, wrong diretion!!\n", __func__);
        return 0;
    }
    AFSetTripStep(flow, h, code);
    const af_ctrl *c = h->af_ctrl[flow];
    const int stage = h->stage[flow];
    // A lens move needs frames to pass before contrast is read again. High frame rates skip three,
    // stages 2 and 4 skip one unless single-frame focusing is on, and everything else skips none.
    if (h->iFps >= 100)
        h->skip_frames[flow] = 3;
    else if ((stage == 2 || stage == 4) && c != nullptr && c->single_frame_af == 0)
        h->skip_frames[flow] = 1;
    else
        h->skip_frames[flow] = 0;
    // The sum is 64 bits wide so that it cannot overflow before it is clamped to the trip.
    const int64_t n = static_cast<int64_t>(code) + static_cast<int64_t>(trip->step) * direction;
    int inside = 1;
    int64_t v = n;
    if (v < lo) {
        v = lo;
        inside = 0;
    } else if (v > hi) {
        v = hi;
        inside = 0;
    }
    *next = static_cast<int32_t>(v);
    ORU_LOGD("[smartAf] %s vcm-info [stride, curr_code, next_code] = [%d %d %d] skip_frames %d\n", __func__,
             trip->step, code, *next, h->skip_frames[flow]);
    return inside;
}

// Snaps a code down onto the step grid of its part of the range. With offsetInit 100, strideOffset
// 200 and coarseStep 32, code 175 is 75 past the start, remainder 11, and becomes 164. From 300 up
// the step is scaled by ratio / 16: a ratio of 24 gives 48, so code 400 becomes 396.
int32_t AFAdjustCurrCode(const vcm_info_t *range, int32_t code, ST_AF_DATA_HANDLE *h)
{
    const int32_t sep = range->offsetInit + range->strideOffset;
    const int32_t ratio =
        (h->eFocusMode == 5 || h->eFocusMode == 7) ? range->videoStrideRatio : range->normalStrideRatio;
    int32_t ret = code;
    if (code < sep) {
        // A zero step has no grid: the code stays.
        if (range->coarseStep != 0)
            ret = code - static_cast<int32_t>(static_cast<uint32_t>(code - range->offsetInit) %
                                              static_cast<uint32_t>(range->coarseStep));
    } else {
        const int32_t stride = static_cast<int32_t>((static_cast<uint32_t>(range->coarseStep) *
                                                     static_cast<uint32_t>(ratio)) >> 4);
        if (stride != 0)
            ret = code - (code - sep) % stride;
    }
    ORU_LOGD("ret_code = 0x%x, strideRatio = 0x%x, strideSeparator = 0x%x, coarseStep = 0x%x, normalStrideRatio = "
             "0x%x, videoStrideRatio = 0x%x, strideOffset = 0x%x\n",
             ret, ratio, sep, range->coarseStep, range->normalStrideRatio, range->videoStrideRatio,
             range->strideOffset);
    return ret;
}

// One search step per frame; the result is the next focus stage chosen by the handler. The test
// order matters: a passed peak is settled before the trip end is considered, and comparing with
// the top decides the rest. Equal contrast counts as falling. The output stays -1 unless a handler
// fills it.
int AFSearchTopCode(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *cur, int32_t *out)
{
    const int32_t last = h->last_contrast[flow];
    *out = -1;
    // The low threshold is refreshed for this frame before the peak test and the handlers run, so
    // they work with the current value.
    h->lowFvTh[flow] = AFGetFVLowTH(flow, cur->code, trip->top.contrast, cur->contrast, h, trip->dir);
    af_point_t *zone = h->stFocusBlock[flow].curve[1].pt;
    int ret;
    if (JudegeDown(flow, h, trip, cur) == 1) {
        ORU_LOGI("[smartAf]AFSearchTopCode:  last\n");
        ret = AFSearchLastContrast(flow, h, trip, zone, cur, out);
    } else if (AFIsTripEnd(trip, cur->code) == 1) {
        ret = AFSearchEdge(flow, h, &trip->top, cur);
    } else if (trip->top.contrast < cur->contrast) {
        ORU_LOGI("[smartAf]AFSearchTopCode: else: curr contrast %d top contrast %d\n", cur->contrast,
                 trip->top.contrast);
        ret = AFSearchUp(flow, h, trip, cur);
    } else {
        ORU_LOGI("[smartAf]AFSearchTopCode: else if: curr contrast %d <= top contrast %d\n", cur->contrast,
                 trip->top.contrast);
        ret = AFSearchDown(flow, h, trip, cur, zone, out);
    }
    // Stored after the handler has run, so during the step last_contrast still holds the previous
    // frame's value.
    h->last_contrast[flow] = cur->contrast;
    ORU_LOGD("[smartAf]AFSearchTopCode: last_contrast 0x%x\n", last);
    return ret;
}

// Follows the same order of decisions as AFSearchTopCode with the face handlers. The falling side
// shares AFSearchDown, and the zone result it reports is dropped here.
int AFSearchFaceTopCode(int flow, af_trip_t *trip, af_top_t *cur, ST_AF_DATA_HANDLE *h)
{
    h->lowFvTh[flow] = AFGetFVLowTH(flow, cur->code, trip->top.contrast, cur->contrast, h, trip->dir);
    int ret;
    if (JudegeDown(flow, h, trip, cur) == 1) {
        ORU_LOGI("[smartAf]AFSearchTopCode:  last\n");
        ret = AFSearchFaceLastContrast(flow, trip, cur, 1, h);
    } else if (AFIsTripEnd(trip, cur->code) == 1) {
        ORU_LOGI("reach edge code, coarse flag %d, top code is current 0x%x !!!!!!!\n", h->coarseDirect[flow],
                 cur->code);
        ORU_LOGI("on edge step_cnt++\n");
        ret = AFSearchFaceEdge(flow, trip, cur, 1, h);
    } else if (trip->top.contrast < cur->contrast) {
        ORU_LOGI("[smartAf]AFSearchTopCode: else: curr contrast %d top contrast %d\n", cur->contrast,
                 trip->top.contrast);
        ret = AFSearchFaceUp(flow, trip, cur, 1, h);
    } else {
        ORU_LOGI("1: down_hill = %d\n", h->run.down_hill[flow]);
        int32_t valid = -1;
        ret = AFSearchDown(flow, h, trip, cur, h->stFocusBlock[flow].curve[1].pt, &valid);
    }
    h->last_contrast[flow] = cur->contrast;
    ORU_LOGI("[smartAf]AFSearchTopCode: last_contrast 0x%x\n", h->last_contrast[flow]);
    return ret;
}

// ---- face windows ----

int32_t AFFaceLuma(const ST_AF_DATA_HANDLE *h, int flow)
{
    const int32_t *H = h->stStatCopy[flow].g_hist;
    // Weights each bin by its number from 1 to 32 and divides by 32. The sum is not divided by the
    // number of counts: 320 counts give 320 in the brightest bin and 10 in the darkest. The limits
    // compared with this value therefore depend on the size of the histogram.
    int64_t s = 0;
    for (int i = 0; i < kHistBins; i++)
        s += static_cast<int64_t>(i + 1) * H[i];
    return static_cast<int32_t>(s / kHistBins);
}

namespace {
// The bin of the highest non-empty histogram bin, kept inside the histogram.
int bin_end(const ST_AF_DATA_HANDLE *h)
{
    const int32_t b = h->iBinEnd;
    return b < 0 ? 0 : (b >= kHistBins ? kHistBins - 1 : b);
}
}  // namespace

// Chooses the large face windows for the search when the histogram reaches its two brightest bins,
// or when face luma is at most 3999 and the exposure value lies between 1 and 4999. An exposure
// value of 0 selects the normal windows.
int isLargeArrayAsSearch(ST_AF_DATA_HANDLE *h, int flow)
{
    const int32_t *H = h->stStatCopy[flow].g_hist;
    if (h->iBinEnd >= 30) {
        ORU_LOGI("%s, luma high gHist[%d] = cnt(%d) using large Array\n", __func__, h->iBinEnd, H[bin_end(h)]);
        return 1;
    }
    const int32_t luma = AFFaceLuma(h, flow);
    if (luma > 3999 || h->ae_expo_value > 4999u || h->ae_expo_value == 0)
        return 0;
    ORU_LOGI("%s, face_luma(%d) is low, ae_expo_value(%d) is low\n", __func__, luma, h->ae_expo_value);
    return 1;
}

// Decides whether the large window's top replaces the normal one. The rules run from lens position
// and distance to brightness and exposure, and the first match wins, so moving one changes the
// outcome. The flow's af_ctrl must be set, as its calibrated range is read directly.
int AfFaceIsUseLargeWinArray(ST_AF_DATA_HANDLE *h, int flow, int32_t face_luma, int32_t normal_top_code,
                             int32_t large_top_code)
{
    const af_ctrl *c = h->af_ctrl[flow];
    const vcm_info_t &v = flow_vcm(h, flow);
    const int64_t S = c->otp.start, E = c->otp.end, F = v.fineStep, G = v.coarseStep;
    const int64_t N = normal_top_code, L = large_top_code;
    const int64_t uN = static_cast<uint32_t>(normal_top_code), uL = static_cast<uint32_t>(large_top_code);
    const int32_t *H = h->stStatCopy[flow].g_hist;
    const int be = bin_end(h);
    const int32_t dmap = h->iDmapDist, laser = h->iLaserDis, width = h->mFocusRect.width;
    const uint32_t ae = h->ae_expo_value;
    ORU_LOGI("[smartAf]%s: face_lum(%d), ae_expo_value(%d), lumaHist->iBinEnd(%d, Cnt-%d), normalTopCode(%d), "
             "largeTopCode(%d)\n",
             __func__, face_luma, ae, h->iBinEnd, H[be], normal_top_code, large_top_code);
    ORU_LOGI("%s, DmapDis(%d), laserDis(%d), RectWidth(%d)\n", __func__, dmap, laser, width);
    // A distant subject with a small face, while the normal top sits well above the calibrated
    // start and the large top does not exceed it. With start 200 and fine step 16 this rule
    // applies from code 232, and the next one, with looser distance and width limits, from 248. A
    // laser value of 0 does not block either rule.
    if (uN >= S + 2 * F && dmap > 1500 && (laser == 0 || laser > 1500) && width <= 129 && L <= N)
        return 1;
    if (uN >= S + 3 * F && dmap > 1000 && (laser == 0 || laser > 1000) && width <= 199 && L <= N)
        return 1;
    if (uN <= S - F && N <= L) {
        ORU_LOGI("%s, normalTopCode is beyond otpStart using large Array\n", __func__);
        return 1;
    }
    if (uN > E - 2 * G) {
        ORU_LOGI("%s, normalTopCode is near otpEnd using large Array\n", __func__);
        return 1;
    }
    // Placed after the position rules, so with the assist flash those can still select the large
    // window but the brightness and exposure rules cannot.
    if (h->bNeedAssistFlash == 1)
        return 0;
    if (h->iBinEnd > 29 && static_cast<uint32_t>(H[be]) > 39u && uL >= S) {
        ORU_LOGI("%s, luma high gHist[%d - 1] = cnt(%d) using large Array\n", __func__, h->iBinEnd,
                 H[be > 0 ? be - 1 : 0]);
        return 1;
    }
    if (ae > 0x100000u) {
        ORU_LOGI("%s, ae_expo_value using large Array\n", __func__);
        return 1;
    }
    const int64_t D = abs64(N - L);
    if (D >= 2 * F && ae > 0x50000u) {
        ORU_LOGI("%s, normal-large code is big ae_expovalue > 0x50000, using large Array\n", __func__);
        return 1;
    }
    // Exposure values up to 0x50000 get past this block just when the face is dark and the value
    // is at most 4999. Values above it arrive here with tops less than two fine steps apart, and
    // the final test then asks for at least one.
    if (ae <= 0x50000u) {
        if (face_luma >= 2800)
            return 0;
        if (ae > 4999u)
            return 0;
    }
    if (D < F || uL < S)
        return 0;
    ORU_LOGI("%s, face_luma is low, ae_expo_value is low\n", __func__);
    return 1;
}

// Decides whether the two curves are blended, once the large one has not won outright. Both must
// be sorted by code, because the neighbours of the tops are compared.
int isWeightedLargeAray(const af_point_t *normal, const af_point_t *large, int normal_top, int large_top, int count,
                        ST_AF_DATA_HANDLE *h, int32_t face_luma, int flow)
{
    const int n = clamp_count(count);
    const int a = normal_top, b = large_top;
    // The tops index the curves: outside the counted points they would read
    // past them.
    if (n <= 0 || a < 0 || a >= n || b < 0 || b >= n)
        return 0;
    const int64_t S = h->af_ctrl[flow]->otp.start;
    const int64_t F = flow_vcm(h, flow).fineStep;
    const int64_t Nc = normal[a].code, Gc = large[b].code;
    if (static_cast<int64_t>(static_cast<uint32_t>(large[b].code)) >= S) {
        if (face_luma < 2000 && abs64(Nc - Gc) <= F) {
            ORU_LOGI("%s, faceLuma(%d) is low, return true\n", __func__, face_luma);
            return 1;
        }
        if (h->face.bLargeWinPreferred == 1)
            return 1;
    }
    // The sharpness test needs both neighbours of the top.
    if (a > 0 && a < n - 1) {
        const double Ct = normal[a].contrast, Cp = normal[a - 1].contrast, Cn = normal[a + 1].contrast;
        const double mx = Cp > Cn ? Cp : Cn, mn = Cp > Cn ? Cn : Cp;
        // Two nearly equal points at the top with a clear drop on the other side, such as 850,
        // 1000, 995: the normal curve is sharp enough on its own and stays unblended.
        if (Ct - mx < 0.01 * Ct && Ct - mn > 0.1 * Ct) {
            ORU_LOGI("%s, top Two Contrast return flase\n", __func__);
            return 0;
        }
    }
    if (abs64(Nc - Gc) <= F && Gc > Nc) {
        ORU_LOGI("%s, small step return true\n", __func__);
        return 1;
    }
    // A large top at the last point has no point after it to compare (it would
    // be read past the count).
    if (b <= 0 || b >= n - 1 || Gc != Nc || large[b + 1].contrast <= large[b - 1].contrast)
        return 0;
    ORU_LOGI("%s, equal return true\n", __func__);
    return 1;
}

void JudgeFaceContrast(const af_point_t *normal, const af_point_t *large, int flow, af_top_t *out, af_trip_t *info,
                       ST_AF_DATA_HANDLE *h)
{
    const int32_t luma = AFFaceLuma(h, flow);
    const int32_t count = clamp_count(info->step_cnt);
    af_point_t *N = h->faceWorkCurve[0].pt, *G = h->faceWorkCurve[1].pt;
    // Works on copies in the handle, so clamping, sorting and blending leave the caller's curves
    // unchanged.
    std::memcpy(N, normal, static_cast<size_t>(count) * sizeof *N);
    std::memcpy(G, large, static_cast<size_t>(count) * sizeof *G);
    int32_t nN = count, nG = count;
    AFLimitCodeRange(flow, h, N, nN);
    AFSortByCode(N, nN);
    AFRemoveRepeatedCode(N, &nN);
    int a = AFFindTopIndexFlat(N, &nN);
    // The contrast is taken from the normal curve here, before it is known which curve will supply
    // the code.
    out->contrast = N[a].contrast;
    AFLimitCodeRange(flow, h, G, nG);
    AFSortByCode(G, nG);
    AFRemoveRepeatedCode(G, &nG);
    const int b = AFFindTopIndexFlat(G, &nG);
    // Blending pairs the points by index, so curves of different length cannot be combined. The
    // normal curve decides alone, and step_cnt and curr_pos keep their values.
    if (nN != nG) {
        ORU_LOGE("%s, size is err\n", __func__);
        AFFVFaceCodeModify(flow, h, out, N, &nN, a);
        return;
    }
    // From here on the step count is the number of distinct codes, which may be lower than the
    // number of frames recorded.
    info->step_cnt = nN;
    if (AfFaceIsUseLargeWinArray(h, flow, luma, N[a].code, G[b].code) == 1) {
        AFFVFaceCodeModify(flow, h, out, G, &nG, b);
    } else if (isWeightedLargeAray(N, G, a, b, nN, h, luma, flow) == 1) {
        if (G[b].contrast > 0) {
            // Scales the large curve so that its top matches the normal one: tops of 2000 and 4000
            // give 0.5. Without this the window with the larger contrast values would dominate the
            // blend. A large top of 0 skips scaling and blending.
            const float r = static_cast<float>(N[a].contrast) / static_cast<float>(G[b].contrast);
            for (int i = 0; i < nG; i++)
                G[i].contrast = static_cast<int32_t>(static_cast<float>(G[i].contrast) * r);
            const uint32_t ae = h->ae_expo_value;
            // Weight of the normal curve out of 128. It falls linearly from 64 at exposure 0x20000
            // to 32 at 0x100000; at 0x90000 the term is 112 / 7 = 16, so the weight is 48.
            // Contrasts 1000 and 800 then blend to (48000 + 64000) >> 7 = 875.
            int64_t w;
            if (ae < 0x20000u)
                w = 64;
            else if (ae > 0x100000u)
                w = 32;
            else
                w = 64 - static_cast<int64_t>(((ae * 32u - 0x400000u) >> 17) / 7u);
            // A dark face at low exposure gives the large window three quarters of the weight,
            // whatever the exposure ramp produced.
            if (luma <= 2999 && ae <= 4999u)
                w = 32;
            for (int i = 0; i < nN; i++)
                N[i].contrast = static_cast<int32_t>(
                    (static_cast<int64_t>(N[i].contrast) * w + static_cast<int64_t>(G[i].contrast) * (128 - w)) >> 7);
        }
        AFSortByCode(N, nN);
        // Blending can move the maximum, so the top index found before it no longer holds.
        a = AFFindTopIndexFlat(N, &nN);
        AFFVFaceCodeModify(flow, h, out, N, &nN, a);
    } else {
        AFFVFaceCodeModify(flow, h, out, N, &nN, a);
    }
    af_focus_block_t &blk = h->stFocusBlock[flow];
    blk.curr_pos = *out;
}

// ---- AE before a run and the closing stages ----

int AFFlashAeReady(int flow, ST_AF_DATA_HANDLE *h)
{
    return FocusAssistFlashReady(flow, h);
}

// Returns 1 when the run may go on and 0 to wait for another frame. With the assist flash it locks
// exposure itself once the flash is ready; after a camera opening it waits for brightness to
// settle; in other cases FocusCheckNeedAeLock decides.
int FocusPrepareAE(int flow, ST_AF_DATA_HANDLE *h)
{
    oru_ae_lock_t &lock = h->stAELock[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];
    if (h->bNeedAssistFlash == 1) {
        int32_t &cnt = h->iAssistFlashFrameCnt[flow];
        ORU_LOGI("%s, count(%d)\n", __func__, cnt);
        af_rect_t face = {0, 0, 0, 0};
        if (h->trackMode == 0) {
            if (dev_get_fd_area(h, &face) != 0) {
                ORU_LOGE("%s, get flash face area failed\n", __func__);
                face = {0, 0, 0, 0};
            } else if (face.width != 0 && face.height != 0) {
                h->face.flash_face = face;
                ORU_LOGI("%s, flash_face[%d, %d, %d, %d]\n", __func__, face.left, face.top, face.width, face.height);
            }
        }
        if (lock.bAElockFlag == 1) {
            // The face window is set once the hold count is two short of the wait length: at 4 for
            // a wait of 6, at 1 for a wait of 3.
            if (h->face.flash_face.width != 0 && h->face.flash_face.height != 0 &&
                static_cast<int>(h->trip[flow].hold_cnt) == static_cast<int>(blk.infinite_wait_frame_cnt) - 2) {
                h->face.bFaceMoveToHold = 1;
                if (OruAFFlashFaceSetWindow(h, flow, &h->face.flash_face) != 0)
                    ORU_LOGE("%s flash face set win err\n", __func__);
            }
            return 1;
        }
        const bool ready = AFFlashAeReady(flow, h) == 1;
        // Tested before the count goes up, so a flash that does not report ready is given up on in
        // the 26th call, counting from 0, and exposure is locked anyway.
        const bool waited = cnt > 24;
        cnt++;
        if (ready || waited) {
            ORU_LOGI("[smartAf]AFFocusProcess: need assistant flash, set ae lock here\n");
            dev_set_ae_lock(h, flow, 1);
            lock.bAElockFlag = 1;
            h->trip[flow].hold_cnt = 0;
            // Six hold frames when the flash settled within 14 frames and no face was found in
            // this call, otherwise three.
            blk.infinite_wait_frame_cnt = (cnt <= 14 && face.width == 0) ? 6 : 3;
            return 1;
        }
        return 0;
    }
    if (h->iOpenCameraTrigger == 0)
        return FocusCheckNeedAeLock(flow, h->eAFType, h) != 0 ? 1 : 0;
    const int64_t D = abs64(static_cast<int64_t>(h->ae_cur_lum) - h->ae_target_lum);
    const bool big = D > 20 && h->ae_cur_lum > 69;
    // The wait is longer while brightness is more than 20 off target and the scene is brighter
    // than 69: 20 counts instead of 6. waitCnt is read but not advanced here.
    if (big ? lock.waitCnt < 20 : lock.waitCnt <= 5) {
        if (big)
            ORU_LOGI("[smartAf]%s: currLum:0x%x, targetLum:0x%x\n", __func__, h->currLum, h->ae_target_lum);
        return 0;
    }
    dev_set_ae_lock(h, flow, 1);
    lock.bAElockFlag = 1;
    // After the short wait, exposure is locked at counts 6 and 7 while the run is still held back;
    // from 8 on the lock check decides.
    if (lock.waitCnt > 7)
        return FocusCheckNeedAeLock(flow, h->eAFType, h) != 0 ? 1 : 0;
    return 0;
}

// Counts the hold frames and, once the lens counts as settled, opens the stage stored in
// next_stage. Until then nothing but the hold count changes.
int FocusProcessWaitStable(int flow, ST_AF_DATA_HANDLE *h)
{
    af_trip_t &trip = h->trip[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];
    trip.hold_cnt = static_cast<uint8_t>(trip.hold_cnt + 1);
    if (AFWaitStable(flow, h->stage[flow], trip.hold_cnt, h) == 1) {
        trip.hold_cnt = 0;
        blk.infinite_wait_frame_cnt = 0;
        const int next = blk.next_stage;
        // The new trip is worked out around the current top before the stage switches.
        AFCalTripRange(flow, &trip, &trip.top, next, h, 0);
        // A contrast of 0 lets the first point with positive contrast in the new stage replace
        // this top.
        trip.histtop.contrast = 0;
        trip.histtop.code = trip.top.code;
        h->stage[flow] = next;
        if (h->af_ctrl[flow] != nullptr)
            h->af_ctrl[flow]->iStepNum = trip.step_cnt + 1;
        blk.iCoarseCnt = 0;
    }
    return 0;
}

int FocusProcessSetResult(int flow, ST_AF_DATA_HANDLE *h)
{
    // The result call expects a core object, so a temporary one carrying just this handle is built
    // for it.
    zel_afcore_t core = {};
    core.handle = h;
    OruAFSetFocusResult(flow, 2, &core);
    h->stage[flow] = 0;
    if (h->eFocusMode == 6)
        h->eFocusState = 2;
    return 0;
}

// Closes one flow's run: records the end code, restores the normal focus window and clears the
// per-run flags.
int FocusProcessEnd(int flow, ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = h->af_ctrl[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];
    if (c != nullptr)
        c->runClearWords[kCtrlEndCode] = blk.curr_pos.code;
    h->multiFrame[flow] = 0;
    h->win.cur.stNormalRect[flow] = h->mFocusRect;
    // The enlarged-window bit is copied into the picture data before the flag is cleared, with a
    // separate bit for each lens.
    if (h->enlarge_flag[flow] & 1)
        h->exifWork.flagA |= static_cast<uint8_t>(flow == 0 ? 0x08 : 0x04);
    h->enlarge_flag[flow] = 0;
    // Preset to 0 because the read leaves it alone when the device lacks the slot; the value goes
    // to the log.
    uint16_t real = 0;
    dev_get_real_vcm_code(h, flow, &real);
    ORU_LOGI("[smartAf]%s: AF end flow_%d, cur_code:0x%x=%d, Real_code:0x%x=%d\n", __func__, flow,
             c != nullptr ? c->curr.code : 0u, c != nullptr ? static_cast<int>(c->curr.code) : 0, real, real);
    // Marked done before the check below, so whichever flow finishes last closes the assist flash
    // and the other lens does not lose its light mid-run.
    blk.bRunDone = 1;
    if (h->stFocusBlock[0].bRunDone == 1 && h->stFocusBlock[1].bRunDone == 1)
        check_assistant_flash_close(h);
    return 0;
}

void NomalAFSetForcedResult(ST_AF_DATA_HANDLE *h)
{
    (void)h;
    ORU_LOGI("[smartAf]af_set_forced_result\n");
}

