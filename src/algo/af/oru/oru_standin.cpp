// Stand-ins of the dual-camera core (see the header).
#include "algo/af/oru/oru_standin.h"

#include <cmath>
#include <cstring>

#include "algo/af/oru/oru_fusion.h"
#include "algo/af/oru/oru_peer.h"
#include "algo/af/oru/oru_search.h"

// oru5: stand-ins for the curve analysis, search positions, trigger and window set-up routines

void AFLimitCodeRange(int flow, ST_AF_DATA_HANDLE *h, af_point_t *curve, int32_t count)
{
    const vcm_info_t *v = h->af_ctrl[flow] != nullptr ? h->af_ctrl[flow]->vcm_info : nullptr;
    for (int i = 0; v != nullptr && i < count && i < AF_CURVE_POINTS; i++) {
        if (curve[i].code < v->offsetInit)
            curve[i].code = v->offsetInit;
        if (curve[i].code > v->fullRange)
            curve[i].code = v->fullRange;
    }
}

void AFSortByCode(af_point_t *curve, int32_t count)
{
    for (int i = 1; i < count && i < AF_CURVE_POINTS; i++) {
        const af_point_t p = curve[i];
        int j = i - 1;
        while (j >= 0 && curve[j].code > p.code) {
            curve[j + 1] = curve[j];
            j--;
        }
        curve[j + 1] = p;
    }
}

void AFRemoveRepeatedCode(af_point_t *curve, int32_t *count)
{
    int k = 0;
    for (int i = 0; i < *count && i < AF_CURVE_POINTS; i++)
        if (k == 0 || curve[i].code != curve[k - 1].code)
            curve[k++] = curve[i];
    *count = k;
}

int AFFindTopIndex(const af_point_t *curve, const int32_t *count)
{
    int t = 0;
    int32_t best = 0;
    for (int i = 0; i < *count && i < AF_CURVE_POINTS; i++) {
        if (curve[i].contrast > best) {
            best = curve[i].contrast;
            t = i;
        }
    }
    return t;
}

int AFAnalysisFV(af_point_t *curve, af_trip_t *info, af_top_t *, int flow, int, int *top_index, ST_AF_DATA_HANDLE *h,
                 int)
{
    af_point_t c[AF_CURVE_POINTS];
    int32_t n = info->step_cnt < 0 ? 0 : (info->step_cnt > AF_CURVE_POINTS ? AF_CURVE_POINTS : info->step_cnt);
    std::memcpy(c, curve, sizeof c);
    AFLimitCodeRange(flow, h, c, n);
    AFSortByCode(c, n);
    AFRemoveRepeatedCode(c, &n);
    const int t = AFFindTopIndex(c, &n);
    info->step_cnt = n;
    info->top = af_top_t{n > 0 ? c[t].contrast : 0, n > 0 ? c[t].code : 0};
    int32_t low = n > 0 ? c[0].contrast : 0;
    for (int i = 1; i < n; i++)
        low = c[i].contrast < low ? c[i].contrast : low;
    // Bit 2: no contrast, or a difference under 5 % of the top.
    const int64_t top = n > 0 ? c[t].contrast : 0;
    info->af_analysis = top > 0 && (top - low) * 20 >= top ? 0 : 4;
    *top_index = t;
    return info->af_analysis == 0 ? 1 : 0;
}

int AFJudgeResult(const uint8_t *af_analysis)
{
    return *af_analysis == 0 ? 1 : 2;
}

void LightChooseCode(const af_point_t *curve, af_trip_t *trip, int, int last_index)
{
    const int32_t n = last_index;
    const int t = AFFindTopIndex(curve, &n);
    if (last_index > 0)
        trip->top = af_top_t{curve[t].contrast, curve[t].code};
}

int32_t ModifyRelectTopPoint(const af_point_t *curve, int i)
{
    const af_point_t &a = curve[i - 1], &b = curve[i], &c = curve[i + 1];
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

void AFCalHistRatio(const int32_t *, int32_t *ratio)
{
    *ratio = 0;
}

void JudgeFaceContrast(const af_point_t *, const af_point_t *, int, af_top_t *, af_trip_t *, ST_AF_DATA_HANDLE *) {}

int AFIsTripEnd(const af_trip_t *trip, int32_t code)
{
    const int32_t lo = trip->start_pos < trip->end_pos ? trip->start_pos : trip->end_pos;
    const int32_t hi = trip->start_pos < trip->end_pos ? trip->end_pos : trip->start_pos;
    return (trip->dir == -1 && code <= lo) || (trip->dir == 1 && code >= hi) ? 1 : 0;
}

int AFGetNextCode(int flow, af_trip_t *trip, int32_t code, int32_t direction, int32_t *next, ST_AF_DATA_HANDLE *h)
{
    const int32_t lo = trip->start_pos < trip->end_pos ? trip->start_pos : trip->end_pos;
    const int32_t hi = trip->start_pos < trip->end_pos ? trip->end_pos : trip->start_pos;
    const int32_t end = direction == -1 ? lo : hi;
    if ((direction == -1 && code <= lo) || (direction == 1 && code >= hi)) {
        *next = end;
        return 0;
    }
    AFSetTripStep(flow, h, code);
    const int32_t n = code + trip->step * direction;
    if (n >= lo && n <= hi) {
        *next = n;
        return 1;
    }
    *next = end;
    return 0;
}

void AFReverseTrip(const vcm_info_t *range, af_trip_t *trip, int32_t code)
{
    trip->start_pos = code;
    trip->dir = -trip->dir;
    trip->end_pos = trip->dir == -1 ? range->offsetInit : range->fullRange;
}

void AFSingleFrameTopModify(int, af_trip_t *, ST_AF_DATA_HANDLE *) {}

int32_t AFAdjustCurrCode(const vcm_info_t *, int32_t code, ST_AF_DATA_HANDLE *)
{
    return code;
}

int AFTriggerCalcOverlapRatio(int cx, int cy, int a, int b, const af_rect_t *rect)
{
    if (a <= 0 || b <= 0)
        return 0;
    const bool wide = a >= b;
    const double f = oru_sqrt(std::fabs(static_cast<double>(a) * a - static_cast<double>(b) * b));
    const double major = 2.0 * (wide ? a : b);
    int count = 0;
    for (int i = 0; i < 9; i++) {
        for (int j = 0; j < 9; j++) {
            const double x = cx - rect->width / 2.0 + rect->width * i / 8.0;
            const double y = cy - rect->height / 2.0 + rect->height * j / 8.0;
            const double fx = wide ? f : 0.0, fy = wide ? 0.0 : f;
            const double d = oru_sqrt((x - fx) * (x - fx) + (y - fy) * (y - fy)) + oru_sqrt((x + fx) * (x + fx) + (y + fy) * (y + fy));
            count += d <= major ? 1 : 0;
        }
    }
    return count;
}

// orucore: the routines the core shell, frame information, windows and pushes call
// (oru_core_ext.h); each does what its interface promises with no state of its own.
#include <cstring>

#include "algo/af/oru/oru_core_ext.h"
#include "platform/mem_manager.h"

int OruMMICreate(zel_afcore_t **afcore, ZelAFDeviceImpl *, vcm_info_t *)
{
    return (afcore != nullptr && *afcore != nullptr) ? 0 : -1;
}
int OruMMIPrepare(zel_afcore_t *) { return 0; }
int OruMMIAFSmartAFInit(zel_afcore_t *) { return 0; }
int OruMMISmartAFUninit(zel_afcore_t *) { return 0; }
int OruMMIAF(zel_afcore_t *, int32_t) { return 0; }
int OruMMISevenCm(zel_afcore_t *, int32_t) { return 0; }
int OruMMIAFReturnAFResult(zel_afcore_t *) { return 0; }
int OruMMIAFStopFocusProcess(zel_afcore_t *) { return 0; }
int OruMMIAFSetForcedResult(zel_afcore_t *, int32_t) { return 0; }
int OruMMIAFSetStoppedState(zel_afcore_t *) { return 0; }
int oru_af_get_top_contrast(zel_afcore_t *core, int32_t flow, int32_t *code)
{
    if (core == nullptr || code == nullptr || flow < 0 || flow >= ORU_FLOWS)
        return -1;
    *code = static_cast<int32_t>(static_cast<ST_AF_DATA_HANDLE *>(core->handle)->stFocusBlock[flow].uiCurCodeBak);
    return 0;
}

int AFTakePicture(int, ST_AF_DATA_HANDLE *h)
{
    h->MStage = 3;
    return 0;
}
int AFFocus(int, int, ST_AF_DATA_HANDLE *h)
{
    h->MStage = 4;
    return 0;
}
int AFUpdateInfo(int, int, ST_AF_DATA_HANDLE *h)
{
    h->MStage = 0;
    return 0;
}
int AFTriggerDet(int, ST_AF_DATA_HANDLE *h)
{
    h->MStage = 2;
    return 0;
}
void OruAFTriggerParamInit(ST_AF_DATA_HANDLE *) {}
void OruLaserTriggerParamInit(ST_AF_DATA_HANDLE *) {}
void AFMotionParamInit(ST_AF_DATA_HANDLE *h) { memset(&h->stMotionDet, 0, sizeof h->stMotionDet); }
void NomalAFSetForcedResult(ST_AF_DATA_HANDLE *) {}

void D2DataConvertDisparity2Depth_New(const uint8_t *, float, float, float, float, float, int, int, int, int,
                                      float *depth, float *confidence, int16_t *wordA, int16_t *wordB)
{
    *depth = 0.0f;
    *confidence = 0.0f;
    *wordA = 0;
    *wordB = 0;
}
int16_t D2AnalysisAFMultiDepth(const uint8_t *, int, int, int) { return 0; }
int D2ROIDisparityInfAnalysis(ST_AF_DATA_HANDLE *, const af_rect_t *) { return 0; }
