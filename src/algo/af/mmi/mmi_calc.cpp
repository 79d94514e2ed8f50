// Numeric helpers of the factory-test AF: lens-model coefficients, FV level,
// search-edge test, thresholds, trip rules, next/fine codes, range alignment,
// and the FV curve analysis (clean, sort, top, shape checks, parabola fit).
// Products that the target computes in 32 bits wrap here as there.
#include <cmath>
#include <cstring>

#include "algo/af/mmi/mmi_context.h"
#include "algo/af/mmi/mmi_log.h"
#include "algo/af/mmi/mmi_wrap.h"
#include "algo/algo_sat.h"

// Turns sampled focus values into lens moves and a best-focus code for one search. Word-offset
// reads of the tuning block supply the thresholds, while each flow's own block holds the usable
// code window that the trip rules, range limits and fine window share. A trip carries direction,
// ends, stride and point count: the trip rules fill it, the stepping functions walk it until an
// end is met, and the curve analysis then reuses its step count as the number of curve points.
// That analysis cleans and sorts the curve before indexing it, since the shape checks and parabola
// fit rely on ascending codes. The zone analysis separately decides whether a forward search may
// stop early and which of two tops to prefer.
int32_t mmi_vcm_word(const vcm_info_t *v, uint32_t byte)
{
    int32_t w = 0;
    if (v != nullptr && byte + 4 <= VCM_INFO_SIZE)
        memcpy(&w, reinterpret_cast<const uint8_t *>(v) + byte, sizeof(w));
    return w;
}

// Silently drops the write when the block is null or the four bytes would run past its end, so a
// caller gets no sign that nothing was stored.
void mmi_vcm_set_word(vcm_info_t *v, uint32_t byte, int32_t value)
{
    if (v != nullptr && byte + 4 <= VCM_INFO_SIZE)
        memcpy(reinterpret_cast<uint8_t *>(v) + byte, &value, sizeof(value));
}

namespace mmi {

namespace {
// Module constants of the lens model (single precision bit patterns).
float float_of(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}
constexpr uint32_t kFocalLengthBits = 0x4093D70A;  // 4.62 mm
constexpr uint32_t kExt70mmBits = 0x3EA726A8;      // extension at 70 mm
constexpr uint32_t kExtSpanBits = 0x3EA380AB;      // extension at 70 mm minus that at 3000 mm

uint32_t lo_of(const mmi_trip_t *t)
{
    return t->start_pos < t->end_pos ? t->start_pos : t->end_pos;
}
uint32_t hi_of(const mmi_trip_t *t)
{
    return t->start_pos < t->end_pos ? t->end_pos : t->start_pos;
}
}  // namespace

// Builds two inverse straight lines between code and lens extension, pinning otp.end to the 70 mm
// extension. It returns -1 without touching the line coefficients if the control block is absent
// or the calibrated span is not positive.
int MMIAFCalCoeff(int32_t flow, ctx_t *c)
{
    // Set before any check, so a failed call leaves 1.0 here and not a focal length from an
    // earlier success.
    c->fFocalLength = 1.0f;
    const af_ctrl *ctrl = flow_ctrl(c, flow);
    if (ctrl == nullptr)
        return -1;
    const float inf = static_cast<float>(ctrl->otp.start);
    const float mac = static_cast<float>(ctrl->otp.end);
    // Equal codes are refused too, because the span d is a divisor further down.
    if (inf >= mac) {
        MMI_LOGE("[MMI]MMIAFCalCoeff: error(dCodeInf < dCodeMacro)\n");
        return -1;
    }
    c->fFocalLength = float_of(kFocalLengthBits);
    const float ka = float_of(kExt70mmBits);
    const float kb = float_of(kExtSpanBits);
    const float d = mac - inf;
    volatile float t;  // every step rounds to single precision, as on the target
    t = d / kb;
    c->fCodePerExt[flow] = t;
    // The pair gives code = ext * fCodePerExt - fCodeOffset: putting ka in for ext yields mac, and
    // ka - kb yields inf.
    t = c->fCodePerExt[flow] * ka;
    t = t - mac;
    c->fCodeOffset[flow] = t;
    t = kb / d;
    c->fExtPerCode[flow] = t;
    // The inverse line is ext = code * fExtPerCode - fExtOffset, so code mac gives back ka.
    t = mac * c->fExtPerCode[flow];
    t = t - ka;
    c->fExtOffset[flow] = t;
    return 0;
}

// Multiplies by a factor with four fractional bits, so 16 means 1.0: a = 10 and b = 24 give 240 >>
// 4 = 15. The fraction is cut off, and the product wraps at 32 bits before the shift.
uint32_t MMIAFMulQ4(uint32_t a, uint32_t b)
{
    return (a * b) >> 4;
}

// Grades a value against fifths and halves of the reference. With reference 100, values up to 20
// give 0, up to 50 give 1, up to 79 give 2, and 80 already gives 3 because the last test is
// strict.
int32_t MMIAFFvLevel(int32_t value, int32_t reference)
{
    if (value <= reference / 5)
        return 0;
    if (value <= reference / 2)
        return 1;
    if (value < mul32(4, reference) / 5)
        return 2;
    return 3;
}

// Reports 1 only when the code is on or past the end that the trip is heading for; sitting on the
// end it came from does not count.
int32_t MMIAFCodeAtEdge(const mmi_trip_t *trip, uint32_t code)
{
    if ((code <= lo_of(trip) && trip->dir == -1) || (code >= hi_of(trip) && trip->dir == 1))
        return 1;
    return 0;
}

void MMIAFReverseSearch(const vcm_info_t *v, mmi_trip_t *trip, uint32_t code)
{
    trip->start_pos = code;
    trip->dir = -trip->dir;
    // Must follow the sign flip, since the far end is picked from the new direction.
    trip->end_pos = static_cast<uint32_t>(trip->dir == -1 ? v->offsetInit : v->fullRange);
}

// ---- thresholds, clamp, repeated codes, trip rules -------------------------------------------------

namespace {
// t / (A + (B - A)(t - L)/(H - L)), formed in 64 bits whatever the tuning's
// span; a tuning whose divisor comes out 0 falls back to the quarter step.
int64_t mid_fall(int32_t t, const vcm_info_t *v)
{
    const int64_t fvDivLow = mmi_vcm_word(v, VCM_FV_DIV_LOW), fvDivHigh = mmi_vcm_word(v, VCM_FV_DIV_HIGH);
    const int64_t fvLowTh = mmi_vcm_word(v, VCM_FV_LOW_TH), fvHighTh = mmi_vcm_word(v, VCM_FV_HIGH_TH);
    const int64_t span = fvHighTh - fvLowTh;
    if (span == 0)
        return t >> 2;
    // Interpolates the divisor linearly between the two thresholds. With divisors 4 and 16 at
    // thresholds 100 and 300, t = 200 gives 4 + 12 * 100 / 200 = 10, so the fall is 20.
    const int64_t div = fvDivLow + algo_sat_mul64(fvDivHigh - fvDivLow, t - fvLowTh) / span;
    if (div == 0)
        return t >> 2;
    return t / div;
}
}  // namespace

// Gives the level a curve must drop to before its top counts as passed. Weak tops need a drop of a
// quarter, strong ones a sixteenth, and those between use the interpolated divisor: a low top of
// 80 gives 60, a high one of 1600 gives 1500.
int32_t MMIAFDeclineThreshold(int32_t top, const vcm_info_t *v)
{
    if (top <= mmi_vcm_word(v, VCM_FV_LOW_TH))
        return sub32(top, top >> 2);
    if (top > mmi_vcm_word(v, VCM_FV_HIGH_TH))
        return sub32(top, top >> 4);
    // A threshold beyond the focus value's word holds at its end.
    return algo_sat_i32(top - mid_fall(top, v));
}

// Mirrors the decline threshold upwards with the same bands, so a low top of 80 gives 100. The
// sums are formed in 64 bits so that a large top is limited and does not overflow.
int32_t MMIAFRiseThreshold(int32_t top, const vcm_info_t *v)
{
    if (top <= mmi_vcm_word(v, VCM_FV_LOW_TH))
        return algo_sat_i32(static_cast<int64_t>(top) + (top >> 2));
    if (top > mmi_vcm_word(v, VCM_FV_HIGH_TH))
        return algo_sat_i32(static_cast<int64_t>(top) + (top >> 4));
    return algo_sat_i32(top + mid_fall(top, v));
}

// Returns 1 only when v was already within the limits; 0 means the stored code was pulled back to
// an end, which the stepping code passes on as "no further step". Note the argument order: hi
// comes before lo.
int32_t MMIAFClampCode(int32_t v, int32_t hi, int32_t lo, uint32_t *out)
{
    if (v > hi) {
        *out = static_cast<uint32_t>(hi);
        return 0;
    }
    if (v < lo) {
        *out = static_cast<uint32_t>(lo);
        return 0;
    }
    *out = static_cast<uint32_t>(v);
    return 1;
}

// Keeps one point per code, the one with the highest focus value, and preserves the order of the
// rest. The count is written back, capped at the curve's capacity.
void MMIAFRemoveRepeatedCode(mmi_point_t *curve, uint32_t *array_size)
{
    uint32_t count = *array_size > MMI_CURVE_POINTS ? MMI_CURVE_POINTS : *array_size;
    MMI_LOGD("[MMI]MMIAFRemoveRepeatedCode: 1.array_size = %d\n", (int)*array_size);
    uint8_t mark[MMI_CURVE_POINTS];
    memset(mark, 0, sizeof(mark));
    for (uint32_t i = 0; i < count; i++)
        for (uint32_t j = i + 1; j < count; j++)
            if (curve[i].code == curve[j].code) {
                // On a tie the later point is dropped. Three points at one code with values 3, 7,
                // 7 mark the first and the third, so exactly one survives.
                if (curve[i].fv < curve[j].fv)
                    mark[i] = 1;
                else
                    mark[j] = 1;
            }
    // Runs from the back so that closing a gap only shifts entries whose marks were already
    // handled; going forwards would put marks and points out of step.
    for (uint32_t k = count; k-- > 0;) {
        if (!mark[k])
            continue;
        for (uint32_t m = k; m + 1 < count; m++)
            curve[m] = curve[m + 1];
        count--;
    }
    *array_size = count;
    MMI_LOGD("[MMI]MMIAFRemoveRepeatedCode: 3.array_size = %d\n", (int)count);
}

void MMIAFTripTry(uint32_t posOffset, uint32_t range, const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *p)
{
    // From the lower half of the range the search heads up, otherwise down, so it starts towards
    // the more distant end.
    trip->dir = posOffset < (range >> 1) ? 1 : -1;
    trip->start_pos = p->code;
    trip->end_pos = static_cast<uint32_t>(trip->dir == 1 ? v->fullRange : v->offsetInit);
    trip->stride = v->coarseStep;
}

void MMIAFTripCoarse(const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *p, int32_t backoff)
{
    if (trip->dir == 1) {
        int32_t code = static_cast<int32_t>(p->code);
        // Raising the code to the backoff first keeps the subtraction from going below 0: code 30
        // with backoff 50 starts at 0, code 80 starts at 30. Only upward trips back off.
        if (code < backoff)
            code = backoff;
        trip->start_pos = static_cast<uint32_t>(sub32(code, backoff));
        trip->end_pos = static_cast<uint32_t>(v->fullRange);
    } else {
        trip->start_pos = p->code;
        trip->end_pos = static_cast<uint32_t>(v->offsetInit);
    }
    trip->stride = v->coarseStep;
}

// Sets a window of one fine step either side of the top, cut to the usable codes, and orders its
// ends by the current direction. The direction itself is left alone.
void MMIAFTripFine(const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *top)
{
    int32_t lo = sub32(static_cast<int32_t>(top->code), v->fineStep);
    int32_t hi = add32(static_cast<int32_t>(top->code), v->fineStep);
    if (lo < v->offsetInit)
        lo = v->offsetInit;
    if (hi > v->fullRange)
        hi = v->fullRange;
    if (trip->dir == 1) {
        trip->start_pos = static_cast<uint32_t>(lo);
        trip->end_pos = static_cast<uint32_t>(hi);
    } else {
        trip->start_pos = static_cast<uint32_t>(hi);
        trip->end_pos = static_cast<uint32_t>(lo);
    }
    trip->stride = v->fineStep;
}

void MMIAFTripRestart(const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *p)
{
    // Heads up unless the lens already stands at or beyond the upper end, where an upward trip
    // would have no room.
    trip->dir = p->code < static_cast<uint32_t>(v->fullRange) ? 1 : -1;
    trip->start_pos = p->code;
    trip->end_pos = static_cast<uint32_t>(trip->dir == 1 ? v->fullRange : v->offsetInit);
    trip->stride = v->coarseStep;
    // Restarts the point count, so points from the previous trip are no longer treated as part of
    // the curve.
    trip->step_cnt = 0;
}

// ---- next and fine codes, range alignment ------------------------------------------------------------

void MMIAFCalNextCode(int32_t dir, mmi_trip_t *trip, uint32_t cur, uint32_t *next)
{
    // The step is the fixed test step, not the stride chosen by the trip rule, and the stride is
    // then overwritten to match. The result is not limited here and can fall below 0 as a signed
    // value, so callers must clamp it.
    const int32_t cand = add32(static_cast<int32_t>(cur), mul32(dir, MMI_TEST_STEP));
    trip->stride = MMI_TEST_STEP;
    MMI_LOGD("iMedia = vcm-info = [stride, curr_code, next_code] = [%d %d %d]\n", MMI_TEST_STEP, (int)cur, (int)cand);
    *next = static_cast<uint32_t>(cand);
}

// Returns 1 while a full step fits. If the lens is already at the end it is heading for, or the
// step would overshoot, it stores that end and returns 0. Landing exactly on the end still returns
// 1; the following call then reports 0.
int32_t MMIAFGetNextCode(mmi_trip_t *trip, uint32_t cur, int32_t dir, uint32_t *next)
{
    const uint32_t lo = lo_of(trip), hi = hi_of(trip);
    if (lo >= cur && dir == -1) {
        *next = lo;
        MMI_LOGI("%s, wrong diretion!!\n", "MMIAFGetNextCode");
        return 0;
    }
    if (hi <= cur && dir == 1) {
        *next = hi;
        MMI_LOGI("%s, wrong diretion!!\n", "MMIAFGetNextCode");
        return 0;
    }
    MMIAFCalNextCode(dir, trip, cur, next);
    // Compared as signed numbers, so a downward step below code 0 is seen as negative and is
    // clamped to lo, not to hi.
    return MMIAFClampCode(static_cast<int32_t>(*next), static_cast<int32_t>(hi), static_cast<int32_t>(lo), next);
}

// Steps like the coarse version, with one difference: when the position is already at the end of
// its direction, *next is not written. The caller must therefore set it beforehand, as the log
// line reads it in each case.
int32_t MMIAFGetFineCode(mmi_trip_t *trip, const mmi_pos_t *p, uint32_t *next)
{
    const int32_t lo = static_cast<int32_t>(lo_of(trip)), hi = static_cast<int32_t>(hi_of(trip));
    const int32_t d = trip->dir;
    const int32_t code = static_cast<int32_t>(p->code);
    int32_t found = 0;
    if (hi <= code && d == 1) {
        found = 0;
    } else if (lo < code || d != -1) {
        int32_t n = add32(code, mul32(d, MMI_TEST_STEP));
        trip->stride = MMI_TEST_STEP;
        found = 1;
        // A step cut short at an end is still stored but reported as not found, so the caller gets
        // the edge code along with the end-of-window result.
        if (n > hi) {
            n = hi;
            found = 0;
        }
        if (n < lo) {
            n = lo;
            found = 0;
        }
        *next = static_cast<uint32_t>(n);
    }
    MMI_LOGD("[MMI]MMIAFSearchTopCode: add: next_code = 0x%x, code_found = %d\n", (unsigned)*next, (int)found);
    return found;
}

// Widens the calibrated range by a margin at both ends to form the usable code window. The margin
// is read from the shared tuning block, the results go to the flow's own block, and the return
// value is 0 even when a block is absent.
int MMIAFCalcPositionCodeOffset(int32_t flow, ctx_t *c)
{
    af_ctrl *ctrl = flow_ctrl(c, flow);
    vcm_info_t *v = flow_vcm(c, flow);
    if (ctrl == nullptr || v == nullptr)
        return 0;
    const uint32_t positionCodeOffset = static_cast<uint32_t>(mmi_vcm_word(c->sh.vcm, VCM_POSITION_CODE_OFFSET));
    // The comparison comes before the unsigned subtraction, which would otherwise wrap: start 20
    // with margin 50 gives 0.
    v->offsetInit =
        ctrl->otp.start > positionCodeOffset ? static_cast<int32_t>(ctrl->otp.start - positionCodeOffset) : 0;
    const uint32_t end = ctrl->otp.end + positionCodeOffset;
    // Codes stop at 1023, so end 1000 with margin 50 is held there.
    v->fullRange = end >= 1024 ? 1023 : static_cast<int32_t>(end);
    MMI_LOGI("[MMI]AFCalcPositionCodeOffset: after: otp.start = 0x%x, otp.end = 0x%x, offsetInit = 0x%x, fullRange = "
             "0x%x\n",
             (unsigned)ctrl->otp.start, (unsigned)ctrl->otp.end, (unsigned)v->offsetInit, (unsigned)v->fullRange);
    return 0;
}

namespace {
// Rounds the span up to whole large steps above the stride offset; a step of 0 keeps it.
uint32_t align_range(uint32_t range, uint32_t large, uint32_t strideOffset)
{
    if (large == 0)
        return range;
    // With a step of 30 and an offset of 10, a range of 100 already fits (90 is three steps) and
    // stays, while 105 becomes 3 * 30 + 30 + 10 = 130. The subtraction is unsigned, so the range
    // must not be smaller than the offset.
    if ((range - strideOffset) % large != 0)
        range = ((range - strideOffset) / large) * large + large + strideOffset;
    return range;
}
}  // namespace

// Moves the normal and video ends outwards so that each span from the infinite position holds
// whole large steps. Spans are measured relative to that position and it is added back afterwards.
// With unchanged steps, a second call finds the spans aligned and changes nothing.
void MMIAFAdjustVcmRange(int32_t flow, ctx_t *c)
{
    vcm_info_t *v = flow_vcm(c, flow);
    if (v == nullptr)
        return;
    MMI_LOGD("[MMI]AFAdjustVcmRange: before normalDistanceEnd = 0x%x, infiniteDistance = 0x%x\n",
             (unsigned)v->normalDistanceEnd, (unsigned)v->infiniteDistance);
    const uint32_t inf = static_cast<uint32_t>(v->infiniteDistance);
    const uint32_t so = static_cast<uint32_t>(v->strideOffset);
    uint32_t range = static_cast<uint32_t>(v->normalDistanceEnd) - inf;
    uint32_t large = MMIAFMulQ4(static_cast<uint32_t>(v->normalStep), static_cast<uint32_t>(v->normalStrideRatio));
    MMI_LOGD("[MMI]AFAdjustVcmRange: normal range = 0x%x, large_step = 0x%x\n", (unsigned)range, (unsigned)large);
    v->normalDistanceEnd = static_cast<int32_t>(align_range(range, large, so) + inf);
    range = static_cast<uint32_t>(v->videoDistanceEnd) - inf;
    large = MMIAFMulQ4(static_cast<uint32_t>(v->videoStep), static_cast<uint32_t>(v->videoStrideRatio));
    MMI_LOGD("[MMI]AFAdjustVcmRange: video range = 0x%x, large_step = 0x%x\n", (unsigned)range, (unsigned)large);
    v->videoDistanceEnd = static_cast<int32_t>(align_range(range, large, so) + inf);
    MMI_LOGD("[MMI]AFAdjustVcmRange: after normalDistanceEnd = 0x%x, videoDistanceEnd = 0x%x, infiniteDistance = "
             "0x%x\n",
             (unsigned)v->normalDistanceEnd, (unsigned)v->videoDistanceEnd, (unsigned)v->infiniteDistance);
}

// ---- curve analysis ----------------------------------------------------------------------------------

void MMIAFLimitCodeRange(int32_t flow, ctx_t *c, mmi_point_t *curve, uint32_t n)
{
    const vcm_info_t *v = flow_vcm(c, flow);
    if (v == nullptr)
        return;
    const uint32_t lo = static_cast<uint32_t>(v->offsetInit), hi = static_cast<uint32_t>(v->fullRange);
    for (uint32_t i = 0; i < n && i < MMI_CURVE_POINTS; i++) {
        if (curve[i].code < lo) {
            curve[i].code = lo;
            curve[i].fv = 0;
            MMI_LOGD("[MMI]MMIAFLimitCodeRange: array[%d] is out of range[start]\n", (int)i);
        } else if (curve[i].code > hi) {
            curve[i].code = hi;
            curve[i].fv = 0;
            MMI_LOGD("[MMI]MMIAFLimitCodeRange: array[%d] is out of range[end]\n", (int)i);
        }
    }
}

// Ascending codes are what the later steps build on: the low-contrast check takes the first point
// as a reference, and the parabola fit takes the top's neighbours as its lower and upper limits.
void MMIAFSortByCode(mmi_point_t *curve, uint32_t n)
{
    if (n > MMI_CURVE_POINTS)
        n = MMI_CURVE_POINTS;
    for (uint32_t i = 0; i + 1 < n; i++)
        for (uint32_t j = i + 1; j < n; j++)
            if (curve[j].code < curve[i].code) {
                const mmi_point_t t = curve[i];
                curve[i] = curve[j];
                curve[j] = t;
            }
}

// Strict comparison returns the first of several equal maxima, which the shape check relies on
// when it looks only behind the top. An empty curve, or one without a positive value, gives index
// 0.
int32_t MMIAFFindTopIndex(const mmi_point_t *curve, const uint32_t *n)
{
    int32_t best = 0, idx = 0;
    for (uint32_t i = 0; i < *n && i < MMI_CURVE_POINTS; i++) {
        MMI_LOGI("[MMI]AFAnalysisFV: array[%d]\n", (int)i);
        MMI_LOGI("[MMI]AFAnalysisFV: array[0x%x, 0x%x]\n", (unsigned)curve[i].code, (unsigned)curve[i].fv);
        if (curve[i].fv > best) {
            best = curve[i].fv;
            idx = static_cast<int32_t>(i);
        }
    }
    return idx;
}

// Levels and the products compared with them are taken in 64 bits: a focus
// value of tens of millions would wrap them in 32.
int64_t MMIAFNearTopLevel(int32_t top)
{
    // The result is a percentage times the top, to be compared with 100 * fv. Low tops get a
    // looser band: top 9 gives 720, so 8 counts as near, while top 1000 gives 97000 and needs more
    // than 970.
    if (top <= 9)
        return 80 * static_cast<int64_t>(top);
    if (top <= 99)
        return 90 * static_cast<int64_t>(top);
    return 97 * static_cast<int64_t>(top);
}

void MMIAFCheckFvShape(ctx_t *c, uint8_t *analysis, const mmi_point_t *curve, uint32_t n, int32_t t)
{
    if (n > MMI_CURVE_POINTS)
        n = MMI_CURVE_POINTS;
    const int32_t top = curve[t].fv;
    // A second point equal to the top counts as another peak only from three places behind it;
    // nearer ones may belong to one plateau. This test applies with face detection as well, unlike
    // the next.
    for (uint32_t j = 0; j < n; j++)
        if (static_cast<int32_t>(j) - t > 2 && curve[j].fv == top) {
            *analysis |= MMI_AN_SEVERAL_TOPS;
            return;
        }
    if (*c->sh.bFaceDetect)
        return;
    const int64_t level = MMIAFNearTopLevel(top);
    int32_t count = 0, first = -1, last = -1;
    for (uint32_t j = 0; j < n; j++)
        if (100 * static_cast<int64_t>(curve[j].fv) > level) {
            count++;
            if (first < 0)
                first = static_cast<int32_t>(j);
            last = static_cast<int32_t>(j);
        }
    // Near-top points must form one unbroken run. Indexes 3, 4 and 7 give count 3 against a spread
    // of 5, which means a dip between peaks; one or two such points are too few to judge.
    if (count <= 2 || count == last - first + 1)
        return;
    *analysis |= MMI_AN_SEVERAL_TOPS;
}

void MMIAFCheckLowContrast(ctx_t *c, uint8_t *analysis, const mmi_point_t *curve, const uint32_t *n, int32_t t)
{
    const int32_t top = curve[t].fv;
    const int32_t lowDiffTh = mmi_vcm_word(c->sh.vcm, VCM_LOW_DIFF_TH);
    const int32_t lowDiffMinPoints = mmi_vcm_word(c->sh.vcm, VCM_LOW_DIFF_MIN_POINTS);
    const int32_t darkTopTh = mmi_vcm_word(c->sh.vcm, VCM_DARK_TOP_TH);
    // The contrast is the top against the lowest code's point, not against the curve's minimum.
    // All three conditions must hold before the flag is set.
    const int64_t diff = static_cast<int64_t>(top) - curve[0].fv;
    const int64_t adiff = diff < 0 ? -diff : diff;
    if (adiff < lowDiffTh && static_cast<int64_t>(*n) > lowDiffMinPoints && top < darkTopTh)
        *analysis |= MMI_AN_LOW_CONTRAST;
}

// Flags a curve whose surroundings of the top stay too near its height. Curves of 12 points or
// fewer are not judged, nor is a strong top at a sufficient frame rate.
void MMIAFCheckFlatCurve(ctx_t *c, mmi_trip_t *info, const mmi_point_t *curve, uint32_t n, int32_t t)
{
    if (n <= 12 || n > MMI_CURVE_POINTS)
        return;
    const int32_t top = curve[t].fv;
    const int32_t flatFpsLimit = mmi_vcm_word(c->sh.vcm, VCM_FLAT_FPS_LIMIT);
    const int32_t flatRatio = mmi_vcm_word(c->sh.vcm, VCM_FLAT_RATIO);
    if (top >= 5000 && *c->sh.fps >= flatFpsLimit)
        return;
    uint32_t s;
    // Chooses seven points centred on the top, shifted inwards at the curve's ends. For n = 20, t
    // = 10 covers 7 to 13 and t = 18 covers 13 to 19.
    if (t <= 2)
        s = 0;
    else if (static_cast<uint32_t>(t) < n - 3)
        s = static_cast<uint32_t>(t - 3) & 0xFF;
    else
        s = (n - 7) & 0xFF;
    const int64_t level = static_cast<int64_t>(flatRatio) * top;
    int32_t count = 0;
    for (uint32_t j = s; j < s + 7 && j < n; j++)
        if (100 * static_cast<int64_t>(curve[j].fv) > level)
            count++;
    if (count > 3)
        info->af_analysis |= MMI_AN_FLAT;
}

// Least-squares fit in integers using orthogonal terms: a mean, a line, then a quadratic. On
// success c holds 100 times the coefficients of a polynomial in x minus its mean. Codes 100, 110,
// 120 with values 50, 80, 70 give c[1] = 100 and c[2] = -19. Failure returns -1 with c[2] at 0 and
// the other scales unfinished.
int32_t MMIAFFitParabola(const int64_t x[3], const int64_t y[3], int64_t c[3])
{
    int64_t X[3], u[3], v[3];
    for (int k = 0; k < 3; k++)
        X[k] = mul64(10, x[k]);
    const int64_t m = (X[0] + X[1] + X[2]) / 3;
    for (int k = 0; k < 3; k++)
        u[k] = X[k] - m;
    // Integer division can leave the centred values with a small nonzero mean; this second pass
    // measures it so that the later terms can correct for it.
    const int64_t d = (u[0] + u[1] + u[2]) / 3;
    for (int k = 0; k < 3; k++)
        v[k] = u[k] - d;
    const int64_t ym = (y[0] + y[1] + y[2]) / 3;
    c[0] = ym;
    c[1] = 0;
    c[2] = 0;
    int64_t sxx = 0, sxy = 0, s3 = 0;
    for (int k = 0; k < 3; k++) {
        sxx = add64(sxx, mul64(v[k], v[k]));
        sxy = add64(sxy, mul64(v[k], y[k]));
        s3 = add64(s3, mul64(u[k], mul64(v[k], v[k])));
    }
    // All codes coincide in this case, so no slope exists and the division below would have no
    // valid divisor.
    if (sxx == 0)
        return -1;
    const int64_t b1 = div64(mul64(100, sxy), sxx);
    const int64_t t = div64(s3, sxx);
    c[1] = b1;
    c[0] = sub64(mul64(10, ym), mul64(b1, d));
    const int64_t w = sub64(mul64(-10, d), t);
    const int64_t z = sub64(mul64(d, t), (sxx / 3) / 10);
    int64_t spy = 0, spp = 0;
    for (int k = 0; k < 3; k++) {
        // This is the quadratic term made orthogonal to the mean and the line, scaled by 10, so
        // its weight b2 can be found without solving the three coefficients together.
        const int64_t p = add64(add64(mul64(10, mul64(u[k], u[k])) / 100, div64(mul64(w, u[k]), 10)), z);
        spy = add64(spy, mul64(y[k], p));
        spp = add64(spp, div64(mul64(p, p), 1000));
    }
    if (spp == 0)
        return -1;
    const int64_t b2 = div64(spy, spp);
    c[2] = b2;
    // The mean and line parts are brought from scale 10 to scale 100 here, matching b2, and the
    // quadratic's own constant and linear shares are folded in.
    c[0] = add64(mul64(10, c[0]), div64(mul64(b2, z), 10));
    c[1] = add64(mul64(10, b1), div64(mul64(w, b2), 10));
    return 0;
}

// Refines the top between samples from the point and its two neighbours. At either end of the
// curve one neighbour is lacking, so the sampled code is used as it is. Only the code is set, not
// the focus value.
void MMIAFFVCodeModify(mmi_pos_t *top, const mmi_point_t *curve, const uint32_t *n, int32_t t)
{
    int32_t fit = 0;
    const int64_t cnt = static_cast<int64_t>(*n);
    if (t == 0 || t == cnt - 1) {
        top->code = curve[t].code;
    } else if (t + 1 < cnt) {
        int64_t x[3], y[3], cf[3];
        for (int k = 0; k < 3; k++) {
            x[k] = static_cast<int64_t>(curve[t - 1 + k].code);
            y[k] = static_cast<int64_t>(curve[t - 1 + k].fv);
        }
        fit = MMIAFFitParabola(x, y, cf);
        auto hi = [](int64_t v) { return (unsigned)(static_cast<uint64_t>(v) >> 32); };
        auto lo = [](int64_t v) { return (unsigned)(static_cast<uint64_t>(v) & 0xFFFFFFFFu); };
        MMI_LOGI("[MMI]AFAnalysisFV: highcode[0]:0x%x, lowcode[0]:0x%x, highcode[1]:0x%x, lowcode[1]:0x%x, "
                 "highcode[2]:0x%x, lowcode[2]:0x%x\n",
                 hi(x[0]), lo(x[0]), hi(x[1]), lo(x[1]), hi(x[2]), lo(x[2]));
        MMI_LOGI("[MMI]AFAnalysisFV: highcontrast[0]:%d, lowcontrast[0]:0x%x, highcontrast[1]:0x%x, "
                 "lowcontrast[1]:0x%x, highcontrast[2]:0x%x, lowcontrast[2]:0x%x\n",
                 (int)hi(y[0]), lo(y[0]), hi(y[1]), lo(y[1]), hi(y[2]), lo(y[2]));
        MMI_LOGI("[MMI]AFAnalysisFV: highcoeff[0]:%d, lowcoeff[0]:0x%x, highcoeff[1]:0x%x, lowcoeff[1]:0x%x, "
                 "highcoeff[2]:0x%x, lowcoeff[2]:0x%x\n",
                 (int)hi(cf[0]), lo(cf[0]), hi(cf[1]), lo(cf[1]), hi(cf[2]), lo(cf[2]));
        // Only a downward-opening parabola has a maximum. A failed fit leaves cf[2] at 0 and so
        // also falls back to the middle sample.
        if (cf[2] < 0) {
            // The vertex is the mean code minus c1 / (2 * c2), and the common scale cancels. For
            // mean 110, c1 = 100 and c2 = -19 this is 110 + 2 = 112.
            const int64_t peak = sub64((x[0] + x[1] + x[2]) / 3, div64(cf[1] / 2, cf[2]));
            top->code = static_cast<uint32_t>(peak);
            MMI_LOGI("[MMI]AFAnalysisFV: 1 top->code = 0x%x\n", (unsigned)top->code);
            // A vertex outside the three samples is extrapolation and is discarded. The unsigned
            // comparison also rejects a negative vertex, which becomes larger than x[2].
            if (static_cast<uint64_t>(peak) < static_cast<uint64_t>(x[0]) ||
                static_cast<uint64_t>(peak) > static_cast<uint64_t>(x[2]))
                top->code = static_cast<uint32_t>(x[1]);
            MMI_LOGI("[MMI]AFAnalysisFV: 2 top->code = 0x%x\n", (unsigned)top->code);
        } else {
            top->code = static_cast<uint32_t>(x[1]);
        }
    }
    MMI_LOGD("[MMI]AFAnalysisFV: %d\n", (int)fit);
}

// Returns 1 for a curve without flags and 0 otherwise, but fills in a top in both cases. The
// trip's step count is changed to the cleaned number of points.
int32_t MMIAFAnalysisFV(mmi_point_t *curve, mmi_trip_t *af_info, mmi_pos_t *top, int32_t flow, int32_t *topIndex,
                        ctx_t *c)
{
    uint32_t *array_size = &af_info->step_cnt;  // the curve's valid points
    MMIAFRemoveRepeatedCode(curve, array_size);
    MMIAFLimitCodeRange(flow, c, curve, *array_size);
    MMIAFSortByCode(curve, *array_size);
    // The index is valid only from here on, because removing and sorting points moves them.
    const int32_t i = MMIAFFindTopIndex(curve, array_size) & 0xFF;
    const int32_t topFv = curve[i].fv;
    // Cleared first because the checks only add bits, and old ones would fail the new curve.
    af_info->af_analysis = 0;
    MMIAFCheckFvShape(c, &af_info->af_analysis, curve, *array_size, i);
    MMIAFCheckLowContrast(c, &af_info->af_analysis, curve, array_size, i);
    MMIAFCheckFlatCurve(c, af_info, curve, *array_size, i);
    MMI_LOGI("[MMI]AFAnalysisFV: af_info->af_analysis = %d\n", (int)af_info->af_analysis);
    MMIAFFVCodeModify(top, curve, array_size, i);
    *topIndex = i;
    // The value stays the measured one, even where the fitted code lies between samples.
    top->fv = topFv;
    MMI_LOGI("[MMI]AFAnalysisFV: af_analysis:0x%x, array_size:%d, top->code:0x%x\n", (unsigned)af_info->af_analysis,
             (int)*array_size, (unsigned)top->code);
    return af_info->af_analysis == 0 ? 1 : 0;
}

// Gives 1 for a clear curve and 2 for a flagged one; which flag is set only affects the log.
int32_t MMIAFJudgeResult(const mmi_trip_t *info)
{
    MMI_LOGD("[MMI]MMIAFJudgeResult: af_info->af_analysis:0x%x\n", (unsigned)info->af_analysis);
    if (info->af_analysis == 0)
        return 1;
    if (info->af_analysis & MMI_AN_FLAT)
        MMI_LOGD("[MMI]MMIAFJudgeResult: slope of curve is small\n");
    if (info->af_analysis & MMI_AN_SEVERAL_TOPS)
        MMI_LOGD("[MMI]MMIAFJudgeResult: exist several top contrast value\n");
    if (info->af_analysis & MMI_AN_LOW_CONTRAST)
        MMI_LOGD("[MMI]MMIAFJudgeResult: contrast diff is too low or env too dark.\n");
    return 2;
}

// ---- zone analysis -----------------------------------------------------------------------------------

namespace {
// A zone value raised or lowered by about 5.1 % (x 269/256, x 243/256); the
// product is formed in 64 bits, so values past eight million do not wrap.
int64_t rise_of(int32_t v)
{
    // For v = 1000 this gives 269000 >> 8 = 1050, and the falling counterpart gives 949.
    return (static_cast<int64_t>(v) * 269) >> 8;
}
int64_t fall_of(int32_t v)
{
    return (static_cast<int64_t>(v) * 243) >> 8;
}
}  // namespace

// Leaves *m untouched when no value is positive, so the caller must preset it.
void MMIAFZoneMaxIndex(const mmi_point_t *z, uint32_t n, int32_t *m)
{
    int32_t best = 0;
    for (uint32_t i = 0; i < n && i < MMI_CURVE_POINTS; i++)
        if (z[i].fv > best) {
            best = z[i].fv;
            *m = static_cast<int32_t>(i);
        }
}

// Returns 0 when a peak is confirmed and 1 when it is not. A maximum at the last point cannot be
// confirmed, as nothing behind it shows a decline.
int32_t MMIAFZonePeakCheck(const mmi_point_t *z, ctx_t *c, int32_t m, uint32_t n)
{
    if (n > MMI_CURVE_POINTS)
        n = MMI_CURVE_POINTS;
    if (static_cast<uint32_t>(m) + 1 >= n)
        return 1;
    const int32_t th = MMIAFDeclineThreshold(z[m].fv, c->sh.vcm);
    int32_t prev = z[m].fv;
    for (uint32_t j = static_cast<uint32_t>(m) + 1; j < n; j++) {
        // The second condition matters for tiny values: a low top of 3 loses 3 >> 2 = 0, so its
        // threshold is 3, and a following 3 meets it without any fall.
        if (z[j].fv <= th && z[j].fv < prev)
            return 0;
        prev = z[j].fv;
    }
    return 1;
}

int32_t MMIAFZoneTopValid(int32_t v, int32_t t, ctx_t *c)
{
    c->sh.debug->value[MMI_DBG_ZONE_MAX_FV] = v;
    c->sh.debug->value[MMI_DBG_ZONE_TOP_FV] = t;
    if (v >= 500)
        return 1;
    // A weak zone top still counts if it is not too far below the main top. With v = 60 and t =
    // 700, the factor 10 gives 600 and fails, while the dual factor 16 gives 960 and passes.
    return mul32(v, c->dual ? 16 : 10) >= t ? 1 : 0;
}

void MMIAFZonePreferTop(const mmi_point_t *z, mmi_trip_t *trip, ctx_t *c, int32_t m, uint32_t *preferred,
                        int32_t *zone)
{
    *zone = -1;
    *preferred = trip->top.code;
    // The zone's top wins only if it is strong enough and lies at a higher code; on equal codes
    // the trip's top stays.
    if (MMIAFZoneTopValid(z[m].fv, trip->top.fv, c) == 1 && z[m].code > trip->top.code) {
        *zone = 1;
        *preferred = z[m].code;
    }
}

// Decides for a forward search whose maximum has no confirmed decline. It looks first at the trend
// of the last three points, then at how far back the maximum lies and how steeply the curve
// climbed to it.
int32_t MMIAFZoneNotPeakChoice(mmi_point_t *z, mmi_trip_t *trip, uint32_t *preferred, int32_t *zone, int32_t m,
                               ctx_t *c)
{
    const int32_t n = static_cast<int32_t>(trip->step_cnt > MMI_CURVE_POINTS ? MMI_CURVE_POINTS : trip->step_cnt);
    *zone = -1;
    *preferred = trip->top.code;
    if (z[m].fv < 100)
        return ZONE_STOP_SEARCH;
    if (n > 2) {
        const int32_t a = z[n - 1].fv, b = z[n - 2].fv, e = z[n - 3].fv;
        // Two successive rises of more than about 5 % mean the curve is still climbing, so the
        // search goes on whichever top is preferred.
        if (a > rise_of(b) && b > rise_of(e)) {
            if (z[m].code > trip->top.code) {
                *zone = 1;
                *preferred = z[m].code;
            }
            MMI_LOGD("[MMI]MMIAFAnalysisZoneFV: enter 00000000 = ZONE_RESULT_GO_UP\n");
            // With the maximum more than two points back, the choice just made by code alone
            // stands. Otherwise it is replaced by the one that also tests strength.
            if ((n - 1) - m > 2)
                return ZONE_CONTINUE_SEARCH;
            MMIAFZonePreferTop(z, trip, c, m, preferred, zone);
            return ZONE_CONTINUE_SEARCH;
        }
        if (a < fall_of(b) && b < fall_of(e)) {
            MMIAFZonePreferTop(z, trip, c, m, preferred, zone);
            MMI_LOGD("[MMI]MMIAFAnalysisZoneFV: enter 11111111 = ZONE_RESULT_GO_DOWN\n");
            return ZONE_STOP_SEARCH;
        }
    }
    if ((n - 1) - m > 2)
        return ZONE_RETURN_NONE;
    if (m < 2)
        return ZONE_CONTINUE_SEARCH;
    // Both steps into the maximum must be clear rises before the zone's top may be preferred;
    // otherwise the trip's top stays and the search simply continues.
    if (z[m].fv <= rise_of(z[m - 1].fv) || z[m - 1].fv <= rise_of(z[m - 2].fv))
        return ZONE_CONTINUE_SEARCH;
    MMIAFZonePreferTop(z, trip, c, m, preferred, zone);
    return ZONE_CONTINUE_SEARCH;
}

int32_t MMIAFAnalysisZoneFV(mmi_point_t *z, mmi_trip_t *trip, uint32_t *preferred, int32_t *zone,
                            int32_t continueSteps, ctx_t *c)
{
    const uint32_t n = trip->step_cnt > MMI_CURVE_POINTS ? MMI_CURVE_POINTS : trip->step_cnt;
    // Starts at 0 because the maximum search writes no index for a curve without positive values.
    int32_t m = 0;
    if (*c->sh.bFaceDetect || continueSteps <= 0) {
        *zone = -1;
        *preferred = trip->top.code;
        MMI_LOGD("[MMI]MMIAFAnalysisZoneFV: face detection\n");
        return ZONE_STOP_SEARCH;
    }
    // A backward trip stops in any case, so it needs only the choice of top and no peak check.
    if (trip->dir == -1) {
        MMI_LOGD("[MMI]MMIAFAnalysisZoneFV: AF_RUN_DIRECTION_BACKWARD\n");
        MMIAFZoneMaxIndex(z, n, &m);
        MMIAFZonePreferTop(z, trip, c, m, preferred, zone);
        return ZONE_STOP_SEARCH;
    }
    MMI_LOGD("[MMI]MMIAFAnalysisZoneFV: AF_RUN_DIRECTION_FORWARD\n");
    MMIAFZoneMaxIndex(z, n, &m);
    int32_t result;
    if (MMIAFZonePeakCheck(z, c, m, n) == 0) {
        MMIAFZonePreferTop(z, trip, c, m, preferred, zone);
        MMI_LOGD("[MMI]MMIAFAnalysisZoneFV: enter 33333333 = ZONE_RESULT_PEAK_FOUND\n");
        result = ZONE_STOP_SEARCH;
    } else {
        result = MMIAFZoneNotPeakChoice(z, trip, preferred, zone, m, c);
    }
    MMI_LOGD("[MMI]MMIAFAnalysisZoneFV: enter 888888888\n");
    MMI_LOGD("[MMI]MMIAFAnalysisZoneFV: zone_index:%d, prefered_top_code:0x%x, result:%d\n", (int)*zone,
             (unsigned)*preferred, (int)result);
    return result;
}

}  // namespace mmi
