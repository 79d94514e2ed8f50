// Curves of a focus run of the dual-camera core: the samples of each step
// (seven curves per flow), the Try-stage recognition of a rising or declining
// curve, and the analysis of a whole curve at the end of a sweep (clean-up,
// several tops, flat or dark, and the top code by weighted means, a
// three-point parabola and a five-point fit).
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_topsearch.h"

// Curve kinds: the seven curves of a flow's focus block.
enum {
    AF_CURVE_MAIN = 0,
    AF_CURVE_HIST = 1,
    AF_CURVE_FACE_MAIN = 2,
    AF_CURVE_FACE = 3,
    AF_CURVE_ENLARGE_LARGE = 4,
    AF_CURVE_FACE_LARGE = 5,
    AF_CURVE_LIGHT = 6,
    AF_CURVE_KINDS = 7,
};

// Point helpers of the curve analysis and the top search: a code as the
// unsigned lens code, a point count limited to a curve, a 64-bit magnitude.
inline uint32_t ucode(const af_point_t &p)
{
    return static_cast<uint32_t>(p.code);
}

inline int32_t clamp_count(int32_t n)
{
    return n < 0 ? 0 : (n > AF_CURVE_POINTS ? AF_CURVE_POINTS : n);
}

inline int64_t abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

// Weighted code of three points, each weight 5 x own - 2 x each other, not below 0.
int64_t oru_weighted3(const af_point_t &p0, const af_point_t &p1, const af_point_t &p2);

// The flow's curve of a kind (curve 6 lies apart from 0..5 in the block).
af_point_t *AFFlowCurve(ST_AF_DATA_HANDLE *h, int flow, int kind);

void AFSaveFocusTripInfo(int flow, ST_AF_DATA_HANDLE *h);
void AFAdjustContrast(int flow, const af_point_t *curve, int index, af_top_t *point, ST_AF_DATA_HANDLE *h);

// Try stage: next stage 2 keep trying, 4 coarse sweep, 7 end.
int AFRecogniseCurve(int flow, af_trip_t *trip, af_top_t *cur, vcm_info_t *vcm, ST_AF_DATA_HANDLE *h);
int AFRiseCurve(int flow, af_trip_t *trip, af_top_t *cur, vcm_info_t *vcm, ST_AF_DATA_HANDLE *h);
int AFDeclineCurve(int flow, af_trip_t *trip, af_top_t *cur, vcm_info_t *vcm, ST_AF_DATA_HANDLE *h);
void AFSingleFrameTopModify(int flow, af_trip_t *trip, ST_AF_DATA_HANDLE *h);

// Whole-curve analysis: 1 when no analysis bit is set; writes top and its index.
int AFAnalysisFV(af_point_t *curve, af_trip_t *info, af_top_t *top, int flow, int fv_type, int *top_index,
                 ST_AF_DATA_HANDLE *h, int kind);
void AFRemoveSameContrast(af_point_t *curve, int32_t *count, int kind);
void AFRemoveRepeatedCode(af_point_t *curve, int32_t *count);
void AFJudeMultiPeak(ST_AF_DATA_HANDLE *h, af_trip_t *info, af_point_t *curve, int32_t *count, int top_index, int flow);
int AFFindCurvePeak(int flow, const af_point_t *curve, int32_t count, int top_index, ST_AF_DATA_HANDLE *h);
int AFJudeCurveSlop(int flow, const af_point_t *curve, int32_t count, int top_index, int32_t top_contrast, int kind,
                    ST_AF_DATA_HANDLE *h);
void AFJudeExposureNum(ST_AF_DATA_HANDLE *h, af_trip_t *info, const af_point_t *curve, const int32_t *count,
                       int fv_type);
void AFFVCodeModify(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_point_t *curve, int32_t *count, int top_index,
                    int fv_type, int kind);
int AFFVCheckOutOtp(int flow, ST_AF_DATA_HANDLE *h, const af_top_t *unused, const af_point_t *curve,
                    const int32_t *count, int top_index, int fv_type, int kind);
void AFFVFaceCodeModify(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_point_t *curve, int32_t *count,
                        int top_index);
void AFFivePointCurveFit(int flow, af_trip_t *info, ST_AF_DATA_HANDLE *h, af_top_t *top);
int AFCheckUseFiveFit(int flow, ST_AF_DATA_HANDLE *h, int top_index);
int AFIsPeakTriple(const int64_t x[3], const int64_t y[3]);
int AFTopsClusterAnalysis(int64_t *tops, int64_t count, int64_t *out);

