// Curve preparation, top fits, curve judgements and the trip of the
// single-camera hill climb.
#include "algo/af/lumo/lumo_fv.h"

#include <cstring>

#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_search.h"

namespace lumo {

namespace {

// Turns sampled pairs of lens code and contrast into a focus code, and works out where the lens
// goes next during the climb. A curve is clamped and sorted in place, its highest point located,
// and a parabola fitted to triples of the five points around it, whose vertices are merged into
// one code. Several judgement routines OR bits into a byte the caller owns, which AFJudgeResult
// reduces to 1 or 2. The trip routines share an af_trip_t and rewrite its start, end, direction
// and step. Sorting must precede the fits, because triples with codes out of order are refused.
inline uint32_t ucode(const af_point_t &p) { return static_cast<uint32_t>(p.code); }

// The comparison is strict, so the first of several equal tops wins. An empty curve, or one with
// no contrast above 0, also yields index 0, so callers must check the count before reading that
// point.
int find_max(const af_point_t *curve, int n)
{
    int32_t best = 0;
    int idx = 0;
    for (int i = 0; i < n; i++) {
        if (curve[i].contrast > best) {
            best = curve[i].contrast;
            idx = i;
        }
    }
    return idx;
}

}  // namespace

// Clamping can give several points the same code, which is why the face judgement removes repeated
// codes right after this step.
void AFLimitCodeRange(int flow, zel_afcore_t *core, af_point_t *curve, int count)
{
    (void)flow;
    const vcm_info_t *v = fv_vcm(core);
    const uint32_t lo = static_cast<uint32_t>(v->offsetInit);
    const uint32_t hi = static_cast<uint32_t>(v->fullRange);
    for (int i = 0; i < count; i++) {
        // A negative code compares as a huge unsigned number, so it is moved to the upper limit,
        // not the lower one.
        if (ucode(curve[i]) < lo) {
            curve[i].code = static_cast<int32_t>(lo);
            LUMO_FV_LOGD("[smartAf]AFAnalysisFV: array[%d] is out of range[start]\n", i);
        } else if (ucode(curve[i]) > hi) {
            curve[i].code = static_cast<int32_t>(hi);
            LUMO_FV_LOGD("[smartAf]AFAnalysisFV: array[%d] is out of range[end]\n", i);
        }
    }
}

// Whole points are swapped, so each contrast stays with its code. Points with equal codes may
// change their relative order.
void AFSortByCode(af_point_t *curve, int count)
{
    for (int i = 0; i < count - 1; i++) {
        for (int j = i; j < count; j++) {
            if (ucode(curve[j]) < ucode(curve[i])) {
                const af_point_t t = curve[i];
                curve[i] = curve[j];
                curve[j] = t;
            }
        }
    }
}

int AFFindTopIndex(const af_point_t *curve, const int *count)
{
    for (int i = 0; i < *count; i++)
        LUMO_FV_LOGD("[smartAf]AFAnalysisFV: array[%4d, %d]\n", curve[i].code, curve[i].contrast);
    return find_max(curve, *count);
}

int AFFindTopIndexFlat(const af_point_t *curve, const int *count)
{
    for (int i = 0; i < *count; i++)
        LUMO_FV_LOGI("[smartAf]AFFindTopIndexFlat: array[%4d, %d]\n", curve[i].code, curve[i].contrast);
    return find_max(curve, *count);
}

// Returns the first of several equal minima, and 0 for an empty curve.
int AFFindBottomIndex(const af_point_t *curve, const int *count)
{
    int idx = 0;
    for (int i = 0; i < *count; i++) {
        if (curve[i].contrast < curve[idx].contrast)
            idx = i;
        LUMO_FV_LOGD("[smartAf]AFFindBottomIndex: array[%4d, %d] bottom_index:%d\n", curve[i].code,
                     curve[i].contrast, idx);
    }
    return idx;
}

// Fits y = c0 + c1*u + c2*u*u, with u = x minus the mean of x, by projecting y on a constant, a
// linear and a quadratic polynomial that are orthogonal over the three points. The results are 100
// times the real coefficients, to keep precision in integers. On -1 the array may be partly filled
// and must not be used.
int AFQuadraticFit(const int64_t x[3], const int64_t y[3], int64_t c[3])
{
    c[0] = c[1] = c[2] = 0;
    int64_t X[3];
    // Ten times the code keeps one decimal of the mean in integer arithmetic.
    for (int i = 0; i < 3; i++)
        X[i] = 10 * x[i];
    const int64_t m = (X[0] + X[1] + X[2]) / 3;
    const int64_t ybar = (y[0] + y[1] + y[2]) / 3;
    const int64_t d = ((X[0] - m) + (X[1] - m) + (X[2] - m)) / 3;
    int64_t Svv = 0, Svy = 0, Suvv = 0;
    for (int i = 0; i < 3; i++) {
        const int64_t u = X[i] - m;
        const int64_t v = u - d;
        Svv += v * v;
        Svy += v * y[i];
        Suvv += u * v * v;
    }
    // Zero spread means the three codes coincide, so no line or parabola is defined and the
    // division below would fail.
    if (Svv == 0)
        return -1;
    const int64_t b = (100 * Svy) / Svv;
    const int64_t alpha = Suvv / Svv;
    c[1] = b;
    c[0] = 10 * ybar - b * d;
    // q1 and q0 make the quadratic term orthogonal to the constant and linear ones. For codes 100,
    // 200, 300: X is 1000, 2000, 3000, m is 2000, Svv is 2000000, alpha and q1 are 0 and q0 is
    // -66666.
    const int64_t q1 = -10 * d - alpha;
    const int64_t q0 = alpha * d - (Svv / 3) / 10;
    int64_t Stt = 0, Sty = 0;
    for (int i = 0; i < 3; i++) {
        const int64_t u = X[i] - m;
        const int64_t t = (10 * u * u) / 100 + (u * q1) / 10 + q0;
        // The division by 1000 sets the scale of c[2]: t is ten times the squared code distance,
        // so Sty / Stt comes out as 100 times the curvature.
        Stt += (t * t) / 1000;
        Sty += t * y[i];
    }
    if (Stt == 0)
        return -1;
    c[2] = Sty / Stt;
    // Expands the orthogonal form back to plain powers of u. c[1] needs the unscaled b, since both
    // terms must reach the same factor of 100.
    c[0] = (c[2] * q0) / 10 + 10 * c[0];
    c[1] = (c[2] * q1) / 10 + 10 * b;
    return 0;
}

// Takes the vertex of the parabola, mean - c1 / (2 * c2), where the common factor of 100 cancels.
// For codes 100, 200, 300 with contrasts 10000, 20000, 16000, c[1] is 3000 and c[2] is -69, so the
// top is 200 + 21 = 221. The codes must be ascending for the range test.
int AFCalTopCode(const int64_t x[3], const int64_t y[3], int64_t *top)
{
    int64_t c[3];
    if (AFQuadraticFit(x, y, c) != 0)
        return -1;
    // A curvature whose scaled value truncates to 0 counts as no maximum, and the middle code is
    // returned. Contrasts 100, 200, 100 at codes 100, 200, 300 end up there.
    if (c[2] < 0) {
        int64_t t = (x[0] + x[1] + x[2]) / 3 + (-(c[1] / 2)) / c[2];
        LUMO_FV_LOGI("[smartAf]AFAnalysisFV: 1 top->code = %d\n", static_cast<int>(t));
        // A vertex outside the sampled codes would be extrapolation, so the middle code replaces
        // it.
        if (t < x[0] || t > x[2]) {
            t = x[1];
            LUMO_FV_LOGI("[smartAf]AFAnalysisFV: 2 top->code = %d\n", static_cast<int>(t));
        }
        *top = t;
    } else {
        *top = x[1];
    }
    return 0;
}

// A plateau on one side is accepted, such as 5, 5, 3, but three equal contrasts are not. Repeated
// codes fail the strict order test.
int AFIsPeakTriple(const int64_t x[3], const int64_t y[3])
{
    if (!(x[0] < x[1] && x[1] < x[2]))
        return 0;
    if (y[1] < y[0] || y[1] < y[2])
        return 0;
    if (y[0] == y[1] && y[1] == y[2])
        return 0;
    return 1;
}

// Reduces the candidates to the four that lie closest together and returns their mean. The
// caller's array is sorted and partly zeroed on the way, so its order is lost.
int AFTopsClusterAnalysis(int64_t *tops, int64_t count, int64_t *out)
{
    if (tops == nullptr || out == nullptr || count <= 0)
        return -1;
    for (int64_t i = 0; i < count - 1; i++) {
        for (int64_t j = i + 1; j < count; j++) {
            if (tops[j] < tops[i]) {
                const int64_t t = tops[i];
                tops[i] = tops[j];
                tops[j] = t;
            }
        }
    }
    int32_t shown[8] = {};
    for (int64_t i = 0; i < 8 && i < count; i++)
        shown[i] = static_cast<int32_t>(tops[i]);
    LUMO_FV_LOGD("[smartAF] sort Tops:%d %d %d %d %d %d %d %d\n", shown[0], shown[1], shown[2], shown[3], shown[4],
                 shown[5], shown[6], shown[7]);
    int64_t first = 0, last = count - 1;
    int64_t sum = 0;
    for (int64_t i = 0; i < count; i++)
        sum += tops[i];
    int64_t mean = sum / count;
    if (count < 5) {
        *out = mean;
        return 0;
    }
    // As the list is ascending, the value farthest from the mean is at one end, so only the ends
    // are compared. On a tie the upper one goes. Four zeros and six 300s start at mean 180; the
    // zeros drop out first, then two of the 300s, leaving 300.
    while (last - first + 1 > 4) {
        const int32_t df = static_cast<int32_t>(mean - tops[first]);
        const int32_t dl = static_cast<int32_t>(mean - tops[last]);
        // Negating in unsigned arithmetic stays defined even for the smallest 32-bit value.
        const uint32_t af = df < 0 ? 0u - static_cast<uint32_t>(df) : static_cast<uint32_t>(df);
        const uint32_t al = dl < 0 ? 0u - static_cast<uint32_t>(dl) : static_cast<uint32_t>(dl);
        if (af > al) {
            sum -= tops[first];
            first++;
        } else {
            sum -= tops[last];
            tops[last] = 0;
            last--;
        }
        mean = sum / (last - first + 1);
    }
    *out = mean;
    return 0;
}

// Fits the ten triples that five points offer and merges their vertices. On -1, *top is 0.
int AFFiveFitTopCode(const int64_t x[5], const int64_t y[5], int64_t *top)
{
    *top = 0;
    int64_t table[10] = {};
    int k = 0;
    for (int i = 0; i < 3; i++) {
        for (int j = i + 1; j < 4; j++) {
            // k advances in the loop header, so a skipped triple still uses up its slot and leaves
            // 0 there.
            for (int l = j + 1; l < 5; l++, k++) {
                const int64_t tx[3] = {x[i], x[j], x[l]};
                const int64_t ty[3] = {y[i], y[j], y[l]};
                if (!AFIsPeakTriple(tx, ty))
                    continue;
                int64_t t = 0;
                if (AFCalTopCode(tx, ty, &t) == 0)
                    table[k] = t;
            }
        }
    }
    int64_t code = 0;
    // The zeros of refused triples take part in the clustering. When they outweigh the real
    // vertices the mean is pulled below x[0], and the fit is reported as failed.
    if (AFTopsClusterAnalysis(table, 10, &code) != 0 || code < x[0] || code > x[4])
        return -1;
    *top = code;
    return 0;
}

// Returns 1 for a curve with no bits set and 2 otherwise; which bits are set affects just the log.
int AFJudgeResult(const uint8_t *af_analysis)
{
    const uint8_t a = *af_analysis;
    LUMO_FV_LOGI("[smartAf]AFJudgeResult: af_info->af_analysis:0x%x\n", a);
    if (a == 0)
        return 1;
    if (a & AF_ANA_SLOPE_SMALL)
        LUMO_FV_LOGI("[smartAf]AFJudgeResult: slope of curve is small\n");
    if (a & AF_ANA_MULTI_TOP)
        LUMO_FV_LOGI("[smartAf]AFJudgeResult: exist several top contrast value\n");
    if (a & AF_ANA_LOW_CONTRAST)
        LUMO_FV_LOGI("[smartAf]AFJudgeResult: contrast diff is too low or env too dark\n");
    return 2;
}

// Grades a value by its share of the total. With a total of 100, up to 20 gives 0, up to 50 gives
// 1, 51 to 79 gives 2, and 80 or more gives 3.
int AFRatioLevel(int value, int total)
{
    if (value <= total / 5)
        return 0;
    if (value <= total / 2)
        return 1;
    if (value < (4 * total) / 5)
        return 2;
    return 3;
}

void AFCheckTopContrastLow(zel_afcore_t *core, uint8_t *af_analysis, const af_point_t *curve, int count, int index)
{
    const vcm_info_t *v = fv_vcm(core);
    // Short curves are left unjudged, as the count has to exceed its threshold first. The bit is
    // only added, so the caller must clear the byte before a new analysis.
    if (count > v->lowTopPointCnt && curve[index].contrast < v->lowTopContrast)
        *af_analysis |= AF_ANA_LOW_CONTRAST;
}

// Counts points that stand out from a neighbour by the percentage K and are no lower than the
// other neighbour; end points have one neighbour to beat. With K at 90, contrasts 100, 200, 120,
// 180 have peaks at 200 (18000 > 12000) and at the final 180 (16200 > 12000), so the bit is set.
void AFJudeMultiPeak(zel_afcore_t *core, uint8_t *af_analysis, const af_point_t *curve, int count)
{
    if (count <= 3 || fv_face_detect(core) == 1)
        return;
    // Unsigned contrasts with 64-bit products: K x C and 100 x C pass 32 bits for focus values
    // above some 43 million, and a wrapped product judges a single peak as several.
    const uint64_t K = fv_vcm(core)->multiPeakRatio;
    auto C = [&](int i) { return static_cast<uint64_t>(static_cast<uint32_t>(curve[i].contrast)); };
    int peaks = 0;
    for (int i = 0; i < count; i++) {
        LUMO_FV_LOGD("[smartAF]:array %6d %6d\n", curve[i].code, curve[i].contrast);
        bool peak;
        if (i == 0)
            peak = K * C(0) > 100 * C(1);
        else if (i == count - 1)
            peak = K * C(i) > 100 * C(i - 1);
        else
            peak = (K * C(i) > 100 * C(i + 1) && curve[i - 1].contrast <= curve[i].contrast) ||
                   (K * C(i) > 100 * C(i - 1) && curve[i + 1].contrast <= curve[i].contrast);
        if (peak)
            peaks++;
    }
    if (peaks > 1)
        *af_analysis |= AF_ANA_MULTI_TOP;
}

// Returns how many of the seven points around the top exceed about 90 percent of ref, or 0 for
// curves under 11 points. Separately it updates the flat-top flag of the given window.
int AFCheckTopFlat(const af_point_t *curve, int count, int top, int32_t ref, zel_afcore_t *core, int id)
{
    int q = 0;
    if (count >= 11) {
        int lo;
        // The window slides inward at the ends so that it holds seven points: with 12 points and
        // top 10 it covers 5 to 11.
        if (top < 3)
            lo = 0;
        else if (top < count - 3)
            lo = top - 3;
        else
            lo = count - 7;
        // Dividing first keeps the product within 32 bits at the cost of the last two digits: ref
        // 1250 gives 12 * 90 = 1080, and a ref below 100 gives 0.
        const int32_t level = (ref / 100) * 90;
        for (int i = lo; i < lo + 7; i++)
            if (curve[i].contrast > level)
                q++;
    }
    int32_t *flat = fv_flat_top_flag(core, id);
    if (flat != nullptr) {  // an identifier outside the seven slots has no flag to write
        auto r = [&](int a, int b) {
            return static_cast<float>(curve[a].contrast) / static_cast<float>(curve[b].contrast);
        };
        // Flat means the top is less than 6 percent above both compared points, such as 1050
        // against 1000. A top at index 0 is compared with the next two points. With the top at the
        // last point the flag keeps its earlier value.
        if (top > 0 && top < count - 1)
            *flat = (r(top, top + 1) < 1.06f && r(top, top - 1) < 1.06f) ? 1 : 0;
        else if (top == 0 && count >= 4)
            *flat = (r(0, 1) < 1.06f && r(0, 2) < 1.06f) ? 1 : 0;
    }
    return q;
}

// Marks the curve when at most one point reaches the floor, which is 3 for kind 0 and 256 for kind
// 1. Other kinds count no low points, so they never set the bit.
void AFCheckLowContrastPoints(uint8_t *af_analysis, const af_point_t *curve, int count, int kind)
{
    if (count < 9)
        return;
    int z = 0;
    for (int i = 0; i < count; i++) {
        if ((kind == 0 && curve[i].contrast < 3) || (kind == 1 && curve[i].contrast < 256))
            z++;
    }
    if (z >= count - 1)
        *af_analysis |= AF_ANA_SLOPE_SMALL;
}

// A drop needs a point that is both at or below the fall threshold and lower than the point before
// it. A low point that is rising again does not count, and with no points after start the result
// is 1.
int AFNoDropAfter(const af_point_t *curve, int start, int count)
{
    const int32_t level = AFGetFallTh(curve[start].contrast);
    for (int i = start + 1; i < count; i++) {
        if (curve[i].contrast <= level && curve[i].contrast < curve[i - 1].contrast)
            return 0;
    }
    return 1;
}

int AFSlopeAtLeast(float ratio, float th) { return ratio >= th ? 1 : 0; }

int AFEitherSlopeAtLeast(float left, float right, float th) { return (left >= th || right >= th) ? 1 : 0; }

// Checks that the top and its neighbours hold real contrast. Failure is -1, not 0, so callers must
// compare with 1 rather than test for non-zero.
int isFvReliable(const af_point_t *curve, int count, int top)
{
    if (curve == nullptr || count <= 2 || top < 0 || top >= count) {
        LUMO_FV_LOGI("ap fv is not reliable:lenth:%d, top_indx:%d\n", count, top);
        return -1;
    }
    // At either end the three-point window shifts inward; the count check above guarantees it
    // fits.
    int a = top - 1;
    if (top == 0)
        a = 0;
    else if (top == count - 1)
        a = count - 3;
    for (int i = a; i < a + 3; i++)
        if (curve[i].contrast < 1)
            return -1;
    return 1;
}

// Sums the three brightest of 32 bins and scales them: a sum of 300 with scale 100 gives 12. A
// zero scale gives 0 instead of a division by zero.
void AFCalLightNum(const uint32_t *hist, float scale, int32_t *count)
{
    if (scale == 0.0f) {
        *count = 0;
    } else {
        const uint32_t s = hist[29] + hist[30] + hist[31];
        *count = static_cast<int32_t>(4.0f * static_cast<float>(s) / scale);
    }
    LUMO_FV_LOGD("[smartAf]AFCalLightNum: pLightNum = %d\n", *count);
}

// The direction must be set in the trip beforehand, since it selects the end. A value other than 1
// heads for offsetInit.
void AFSetTripByDirection(const vcm_info_t *range, af_trip_t *trip, const af_point_t *point)
{
    trip->start_pos = point->code;
    trip->end_pos = trip->dir == 1 ? range->fullRange : range->offsetInit;
    trip->step = range->coarseStep;
}

void AFReverseTrip(const vcm_info_t *range, af_trip_t *trip, uint32_t code)
{
    trip->start_pos = static_cast<int32_t>(code);
    // The sign has to flip before the end is chosen. Turning at code 400 while moving up in a
    // range of 100 to 900 gives direction -1 and end 100. The step is kept.
    trip->dir = -trip->dir;
    trip->end_pos = trip->dir == -1 ? range->offsetInit : range->fullRange;
}

// A downward trip starts above its end, so the bounds are ordered here before any comparison.
static uint32_t trip_lo(const af_trip_t *t)
{
    const uint32_t a = static_cast<uint32_t>(t->start_pos), b = static_cast<uint32_t>(t->end_pos);
    return a < b ? a : b;
}

static uint32_t trip_hi(const af_trip_t *t)
{
    const uint32_t a = static_cast<uint32_t>(t->start_pos), b = static_cast<uint32_t>(t->end_pos);
    return a > b ? a : b;
}

// A bound ends the trip only when moving towards it, so a lens standing on the lower bound can
// still start upwards.
int AFIsTripEnd(const af_trip_t *trip, uint32_t code)
{
    return ((code <= trip_lo(trip) && trip->dir == -1) || (code >= trip_hi(trip) && trip->dir == 1)) ? 1 : 0;
}

// Uses the direction argument, not trip->dir. At a bound in that direction it hands back the bound
// and returns 0, leaving the trip's step untouched.
int AFGetNextCode(int flow, af_trip_t *trip, uint32_t code, int direction, uint32_t *next, zel_afcore_t *core)
{
    (void)flow;
    const uint32_t lo = trip_lo(trip), hi = trip_hi(trip);
    if ((code <= lo && direction == -1) || (code >= hi && direction == 1)) {
        *next = direction == -1 ? lo : hi;
        LUMO_FV_LOGI("%s, wrong diretion!!\n", __func__);
        fv_debug_line(core, "AFdebug: wrong diretion\n");
        return 0;
    }
    uint32_t calc = 0;
    AFCalNextCode(fv_vcm(core), direction, trip, code, core, &calc);
    int32_t n = 0;
    // The casts restore the sign of a step below zero: code 10 less a step of 32 is handled as
    // -22, not as a huge code.
    const int inside = AFClampValue(static_cast<int32_t>(calc), static_cast<int32_t>(hi), static_cast<int32_t>(lo), &n);
    *next = static_cast<uint32_t>(n);
    return inside;
}

void AFCalNextCode(const vcm_info_t *range, int direction, af_trip_t *trip, uint32_t code, zel_afcore_t *core,
                   uint32_t *next)
{
    int32_t n;
    if (range->iRangeMode == 1) {
        trip->step = fv_pd_step_flag(core) == 1 ? 16 : range->coarseStep;
        // The stride update takes the trip after step is preset, and the next line reads
        // trip->step again, so this order must stay.
        fv_update_stride(core, trip);
        n = trip->step * direction + static_cast<int32_t>(code);
    } else {
        trip->step = range->coarseStep;
        n = direction * range->coarseStep + static_cast<int32_t>(code);
    }
    *next = static_cast<uint32_t>(n);
    LUMO_FV_LOGD("iMedia = vcm-info = [stride, curr_code, next_code] = [%d %d %d]\n", trip->step,
                 static_cast<int>(code), n);
}

// Starts a trip at the given top and runs it to the end of the range on the side of the initial
// direction.
void AFCalTripRangeInHybrid(int flow, af_trip_t *trip, af_top_t *point, int32_t next_stage, zel_afcore_t *core)
{
    (void)flow;
    const vcm_info_t *v = fv_vcm(core);
    const int dir = fv_init_direction(core);
    LUMO_FV_LOGI("[smartAf]AFCalTripRangeInHybrid: offsetInit = 0x%x, fullRange = 0x%x, init_direction = %d\n",
                 v->offsetInit, v->fullRange, dir);
    trip->start_pos = point->code;
    trip->dir = dir;
    trip->end_pos = dir == -1 ? v->offsetInit : v->fullRange;
    trip->step = v->coarseStep;
    if (v->iRangeMode == 1)
        fv_update_stride(core, trip);
    // Here the end moves one step beyond the range, held within 0 to 1023. Going down from an
    // offsetInit of 100 with a step of 32 makes the end 68.
    if (fv_no_skip(core) == 1) {
        int32_t end = trip->end_pos + (v->iRangeMode == 1 ? v->fineStep : v->coarseStep) * dir;
        if (end < 1)
            end = 0;
        else if (end > 1023)
            end = 1023;
        trip->end_pos = end;
    }
    LUMO_FV_LOGI("[smartAf]AFCalTripRange: next stage %d, start_pos:0x%.3x, end_pos:0x%.3x\n", next_stage,
                 trip->start_pos, trip->end_pos);
}

// The five-point fit needs a neighbour on each side of the top and at least five points in all.
int AFIsInnerIndex(zel_afcore_t *core, int index, int n)
{
    (void)core;
    return (index > 0 && index < n - 1 && n > 4) ? 1 : 0;
}

// Replaces only the code of the top; its contrast stays. A top at either end, a short curve or a
// failed fit leaves the caller's point unchanged.
void AFFivePointCurveFit(zel_afcore_t *core, af_point_t *top, const af_point_t *c, int n)
{
    const int t = AFFindTopIndex(c, &n);
    if (!AFIsInnerIndex(core, t, n))
        return;
    // The five points are centred on the top unless that would leave the curve: with 8 points and
    // top 6 the window is 3 to 7.
    int first = t - 2;
    if (t == 1)
        first = 0;
    else if (t == n - 2)
        first = n - 5;
    LUMO_FV_LOGI("[smartAF]iTopIndex %d\n", t);
    int64_t x[5], y[5];
    for (int i = 0; i < 5; i++) {
        x[i] = static_cast<int64_t>(static_cast<uint32_t>(c[first + i].code));
        y[i] = c[first + i].contrast;
    }
    int64_t code = 0;
    if (AFFiveFitTopCode(x, y, &code) == 0) {
        top->code = static_cast<int32_t>(code);
        LUMO_FV_LOGI("[smartAf]five fit result code %d\n", top->code);
    }
}

namespace {

struct fv_out_t {
    char *buf;
    uint32_t size, len;
    bool over;
};

void fv_put(fv_out_t &o, char c)
{
    // One byte is held back for the terminator, so a size of 4 takes three characters.
    if (o.len + 1 < o.size)
        o.buf[o.len++] = c;
    else
        o.over = true;
}

}  // namespace

// Formats without the C library's printf and understands d, u, x and a doubled percent sign, with
// zero flag, width and precision. Other conversions are copied as text and take no argument, so
// callers must not use them. Returns the length, or -1 when the text was cut, though the buffer
// still holds the terminated beginning.
int32_t fv_vformat(char *buf, uint32_t size, const char *fmt, va_list ap)
{
    if (buf == nullptr || size == 0 || fmt == nullptr)
        return -1;
    fv_out_t o{buf, size, 0, false};
    for (const char *p = fmt; *p != '\0'; p++) {
        if (*p != '%') {
            fv_put(o, *p);
            continue;
        }
        p++;
        // The zero is only noted here; the width loop then reads it as a leading digit, which does
        // not change the width.
        const bool zero = *p == '0';
        int width = 0, prec = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9')
                prec = prec * 10 + (*p++ - '0');
        }
        // A format ending inside a conversion stops here, before the loop could step past its
        // terminator.
        if (*p == '\0')
            break;
        if (*p == '%') {
            fv_put(o, '%');
            continue;
        }
        uint32_t v;
        bool neg = false;
        uint32_t base = 10;
        if (*p == 'd') {
            const int32_t s = va_arg(ap, int32_t);
            neg = s < 0;
            // Negating as unsigned also covers the smallest value, whose magnitude does not fit a
            // signed 32-bit number.
            v = neg ? 0u - static_cast<uint32_t>(s) : static_cast<uint32_t>(s);
        } else if (*p == 'u' || *p == 'x') {
            v = va_arg(ap, uint32_t);
            base = *p == 'x' ? 16 : 10;
        } else {
            fv_put(o, '%');
            fv_put(o, *p);
            continue;
        }
        char tmp[12];
        int n = 0;
        // Digits are produced lowest first and written out backwards at the end. Running the body
        // once before testing gives 0 its digit.
        do {
            const uint32_t d = v % base;
            tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            v /= base;
        } while (v != 0 && n < 12);
        // Precision zeros go on the high end of the reversed digits and stop at the buffer's 12
        // characters.
        while (n < prec && n < 12)
            tmp[n++] = '0';
        // The sign counts towards the width. Spaces go before it and zeros after it: -5 in width 4
        // becomes two spaces and -5, or -005 with the zero flag.
        const int used = n + (neg ? 1 : 0);
        if (!zero)
            for (int i = used; i < width; i++)
                fv_put(o, ' ');
        if (neg)
            fv_put(o, '-');
        if (zero)
            for (int i = used; i < width; i++)
                fv_put(o, '0');
        while (n > 0)
            fv_put(o, tmp[--n]);
    }
    buf[o.len] = '\0';
    return o.over ? -1 : static_cast<int32_t>(o.len);
}

// Copies the state of the current step into fixed slots of the handle, overwriting the previous
// snapshot. Fields of a null control block are recorded as 0.
void AFSaveStepInfo(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const af_ctrl *c = h->af_ctrl;  // null when init could not create it: not read through then
    int32_t *snap = h->stepSnapshot;
    snap[0] = h->stage;
    snap[1] = h->eRelType;
    snap[2] = c != nullptr ? c->single_frame_af : 0;
    snap[3] = c != nullptr ? c->iStepNum : 0;
    snap[4] = c != nullptr ? static_cast<int32_t>(c->curr.code) : 0;
    snap[5] = c != nullptr ? static_cast<int32_t>(c->delay_time) : 0;
    snap[6] = h->vcm_info.coarseStep;
}

}  // namespace lumo
