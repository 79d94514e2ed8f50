// Stand-ins of the dual-camera core (see the header).
#include "algo/af/oru/oru_standin.h"

#include <cmath>
#include <cstring>

#include "algo/af/oru/oru_peer.h"
#include "algo/af/oru/oru_search.h"

// oru5: stand-ins for the curve analysis, search positions, trigger and window set-up routines

void OruAFTriggerParamInit(ST_AF_DATA_HANDLE *h)
{
    h->bPhoneIsMoving = h->bMotionTrigger = h->bSceneChanging = h->bSceneTrigger = 0;
    h->bZoomChanging = h->bZoomTrigger = h->bLaserChanging = h->bLaserTrigger = 0;
    h->bFinalTriggerFlag = 0;
}

int OruAFOnlySetOperator(ST_AF_DATA_HANDLE *, int, int)
{
    return 0;  // the default filters stay as the framework programmed them at stream start
}

void OruAFAdjustRectInit(int flow, ST_AF_DATA_HANDLE *h)
{
    h->iNormalWinUsedNum[flow] = 1;
    h->iZoneWinUsedNum[flow] = 2;
    if (h->af_ctrl[flow] != nullptr && h->af_ctrl[flow]->vcm_info != nullptr) {
        h->stFocusBlock[flow].searchRange[0] = h->af_ctrl[flow]->vcm_info->offsetInit;
        h->stFocusBlock[flow].searchRange[1] = h->af_ctrl[flow]->vcm_info->fullRange;
    }
}

void AFLimitCodeRange(int flow, af_curve_t *curve, int size, ST_AF_DATA_HANDLE *h)
{
    const vcm_info_t *v = h->af_ctrl[flow] != nullptr ? h->af_ctrl[flow]->vcm_info : nullptr;
    for (int i = 0; v != nullptr && i < size && i < AF_CURVE_POINTS; i++) {
        if (curve->pt[i].code < v->offsetInit)
            curve->pt[i].code = v->offsetInit;
        if (curve->pt[i].code > v->fullRange)
            curve->pt[i].code = v->fullRange;
    }
}

void AFSortCode(af_curve_t *curve, int size)
{
    for (int i = 1; i < size && i < AF_CURVE_POINTS; i++) {
        const af_point_t p = curve->pt[i];
        int j = i - 1;
        while (j >= 0 && curve->pt[j].code > p.code) {
            curve->pt[j + 1] = curve->pt[j];
            j--;
        }
        curve->pt[j + 1] = p;
    }
}

void AFRemoveRepeatedCode(af_curve_t *curve, int *size)
{
    int k = 0;
    for (int i = 0; i < *size && i < AF_CURVE_POINTS; i++)
        if (k == 0 || curve->pt[i].code != curve->pt[k - 1].code)
            curve->pt[k++] = curve->pt[i];
    *size = k;
}

int AFAnalysisFV(const af_curve_t *curve, af_trip_t *info, const af_top_t *, int flow, int, int *top_index,
                 ST_AF_DATA_HANDLE *h, int)
{
    af_curve_t c = *curve;
    int n = info->step_cnt < 0 ? 0 : (info->step_cnt > AF_CURVE_POINTS ? AF_CURVE_POINTS : info->step_cnt);
    AFLimitCodeRange(flow, &c, n, h);
    AFSortCode(&c, n);
    AFRemoveRepeatedCode(&c, &n);
    const int t = AFFindTopIndex(c.pt, n);
    info->step_cnt = n;
    info->top = af_top_t{n > 0 ? c.pt[t].contrast : 0, n > 0 ? c.pt[t].code : 0};
    int32_t low = n > 0 ? c.pt[0].contrast : 0;
    for (int i = 1; i < n; i++)
        low = c.pt[i].contrast < low ? c.pt[i].contrast : low;
    // Bit 2: no contrast, or a difference under 5 % of the top.
    const int64_t top = n > 0 ? c.pt[t].contrast : 0;
    info->af_analysis = top > 0 && (top - low) * 20 >= top ? 0 : 4;
    *top_index = t;
    return info->af_analysis == 0 ? 1 : 0;
}

int AFJudgeResult(uint8_t af_analysis)
{
    return af_analysis == 0 ? 1 : 2;
}

void LightChooseCode(const af_curve_t *curve, af_trip_t *info, int, int end_index)
{
    const int t = AFFindTopIndex(curve->pt, end_index);
    if (end_index > 0)
        info->top = af_top_t{curve->pt[t].contrast, curve->pt[t].code};
}

int32_t ModifyRelectTopPoint(const af_curve_t *curve, int i)
{
    const af_point_t &a = curve->pt[i - 1], &b = curve->pt[i], &c = curve->pt[i + 1];
    const double x1 = a.code, x2 = b.code, x3 = c.code, y1 = a.contrast, y2 = b.contrast, y3 = c.contrast;
    const double den = (x1 - x2) * (x1 - x3) * (x2 - x3);
    if (den == 0.0)
        return b.code;
    const double pa = (x3 * (y2 - y1) + x2 * (y1 - y3) + x1 * (y3 - y2)) / den;
    const double pb = (x3 * x3 * (y1 - y2) + x2 * x2 * (y3 - y1) + x1 * x1 * (y2 - y3)) / den;
    if (pa >= 0.0)
        return b.code;
    const double v = -pb / (2.0 * pa);
    const double lo = x1 < x3 ? x1 : x3, hi = x1 < x3 ? x3 : x1;
    return v < lo || v > hi ? b.code : static_cast<int32_t>(v);
}

int AFCalHistRatio(const oru_stat_copy_t *, int *ratio)
{
    *ratio = 0;
    return 0;
}

void JudgeFaceContrast(af_curve_t *, af_curve_t *, int, af_top_t *, af_trip_t *, ST_AF_DATA_HANDLE *) {}

int AFIsTripEdge(const af_trip_t *info, int32_t code)
{
    const int32_t lo = info->start_pos < info->end_pos ? info->start_pos : info->end_pos;
    const int32_t hi = info->start_pos < info->end_pos ? info->end_pos : info->start_pos;
    return (info->dir == -1 && code <= lo) || (info->dir == 1 && code >= hi) ? 1 : 0;
}

int AFGetNextCode(int flow, af_trip_t *info, int32_t code, int32_t direction, ST_AF_DATA_HANDLE *h, int32_t *next)
{
    const int32_t lo = info->start_pos < info->end_pos ? info->start_pos : info->end_pos;
    const int32_t hi = info->start_pos < info->end_pos ? info->end_pos : info->start_pos;
    const int32_t end = direction == -1 ? lo : hi;
    if ((direction == -1 && code <= lo) || (direction == 1 && code >= hi)) {
        *next = end;
        return 0;
    }
    AFSetTripStep(flow, h, code);
    const int32_t n = code + info->step * direction;
    if (n >= lo && n <= hi) {
        *next = n;
        return 1;
    }
    *next = end;
    return 0;
}

void AFReverseTrip(const int32_t range[2], af_trip_t *info, int32_t code)
{
    info->start_pos = code;
    info->dir = -info->dir;
    info->end_pos = info->dir == -1 ? range[0] : range[1];
}

void AFSingleFrameTopModify(int, af_trip_t *, ST_AF_DATA_HANDLE *) {}

int AFFindTopIndex(const af_point_t *points, int count)
{
    int t = 0;
    int32_t best = 0;
    for (int i = 0; i < count && i < AF_CURVE_POINTS; i++) {
        if (points[i].contrast > best) {
            best = points[i].contrast;
            t = i;
        }
    }
    return t;
}

int32_t AFAdjustCurrCode(const vcm_info_t *, int32_t code, ST_AF_DATA_HANDLE *)
{
    return code;
}

int D2AnalysisAFMultiDepth(const uint8_t *, int, int, int)
{
    return 0;
}

int AFTriggerCalcOverlapRatio(int cx, int cy, int a, int b, const af_rect_t *rect)
{
    if (a <= 0 || b <= 0)
        return 0;
    const bool wide = a >= b;
    const double f = std::sqrt(std::fabs(static_cast<double>(a) * a - static_cast<double>(b) * b));
    const double major = 2.0 * (wide ? a : b);
    int count = 0;
    for (int i = 0; i < 9; i++) {
        for (int j = 0; j < 9; j++) {
            const double x = cx - rect->width / 2.0 + rect->width * i / 8.0;
            const double y = cy - rect->height / 2.0 + rect->height * j / 8.0;
            const double fx = wide ? f : 0.0, fy = wide ? 0.0 : f;
            const double d = std::hypot(x - fx, y - fy) + std::hypot(x + fx, y + fy);
            count += d <= major ? 1 : 0;
        }
    }
    return count;
}
