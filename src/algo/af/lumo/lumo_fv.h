// Curve routines of the single-camera AF: preparing a focus curve (clamp,
// sort, top and bottom index), the three- and five-point top fits, the
// multi-peak, flatness and darkness tests, the trip and next-code routines
// of the hill climb, the face-window decision and the window scaling that
// follows the lens sweep.
//
// Curves are arrays of at most 60 points {contrast, code, third word}; codes
// are compared unsigned, contrasts signed. Routines that may shrink a curve
// take its count by pointer.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// Analysis bits of a curve.
constexpr uint8_t AF_ANA_SLOPE_SMALL = 0x01;
constexpr uint8_t AF_ANA_MULTI_TOP = 0x02;
constexpr uint8_t AF_ANA_LOW_CONTRAST = 0x04;

// Curve preparation.
void AFLimitCodeRange(int flow, zel_afcore_t *core, af_point_t *curve, int count);
void AFSortByCode(af_point_t *curve, int count);
int AFFindTopIndex(const af_point_t *curve, const int *count);
int AFFindTopIndexFlat(const af_point_t *curve, const int *count);
int AFFindBottomIndex(const af_point_t *curve, const int *count);

// Top fits; all values signed 64-bit.
int AFQuadraticFit(const int64_t x[3], const int64_t y[3], int64_t c[3]);
int AFCalTopCode(const int64_t x[3], const int64_t y[3], int64_t *top);
int AFFiveFitTopCode(const int64_t x[5], const int64_t y[5], int64_t *top);
int AFIsPeakTriple(const int64_t x[3], const int64_t y[3]);
int AFTopsClusterAnalysis(int64_t *tops, int64_t count, int64_t *out);

// Curve judgements.
int AFJudgeResult(const uint8_t *af_analysis);
int AFRatioLevel(int value, int total);
void AFCheckTopContrastLow(zel_afcore_t *core, uint8_t *af_analysis, const af_point_t *curve, int count, int index);
void AFJudeMultiPeak(zel_afcore_t *core, uint8_t *af_analysis, const af_point_t *curve, int count);
int AFCheckTopFlat(const af_point_t *curve, int count, int top, int32_t ref, zel_afcore_t *core, int id);
void AFCheckLowContrastPoints(uint8_t *af_analysis, const af_point_t *curve, int count, int kind);
int AFNoDropAfter(const af_point_t *curve, int start, int count);
int AFSlopeAtLeast(float ratio, float th);
int AFEitherSlopeAtLeast(float left, float right, float th);
int isFvReliable(const af_point_t *curve, int count, int top);
void AFCalLightNum(const uint32_t *hist, float scale, int32_t *count);

// Trip of the hill climb. The code range is the tuning copy's
// [offsetInit, fullRange].
void AFSetTripByDirection(const vcm_info_t *range, af_trip_t *trip, const af_point_t *point);
void AFReverseTrip(const vcm_info_t *range, af_trip_t *trip, uint32_t code);
int AFIsTripEnd(const af_trip_t *trip, uint32_t code);
int AFGetNextCode(int flow, af_trip_t *trip, uint32_t code, int direction, uint32_t *next, zel_afcore_t *core);
void AFCalNextCode(const vcm_info_t *range, int direction, af_trip_t *trip, uint32_t code, zel_afcore_t *core,
                   uint32_t *next);
void AFCalTripRangeInHybrid(int flow, af_trip_t *trip, af_top_t *point, int32_t next_stage, zel_afcore_t *core);

// Five-point refinement of the curve the face judgement chose (its work copy
// and count are handed in).
int AFIsInnerIndex(zel_afcore_t *core, int index, int count);
void AFFivePointCurveFit(zel_afcore_t *core, af_point_t *top, const af_point_t *chosen, int count);

// Face judgement, the enlarged-curve check of a flat normal curve, and the
// end of a run.
int faceIsUseLargeWinArray(zel_afcore_t *core, int flow, int32_t faceLuma, int32_t normalTop, int32_t largeTop);
void JudgeFaceContrast(const af_point_t *a, const af_point_t *b, int flow, af_point_t *out, af_trip_t *record,
                       zel_afcore_t *core);
int FlatNeedCheckLargeCurve(int flow, int normalTop, zel_afcore_t *core);
int FocusProcessEnd(int flow, zel_afcore_t *core);
int FocusProcessWaitStable(int flow, zel_afcore_t *core);
int FocusProcessSetResult(int flow, zel_afcore_t *core);
// Scales a window about the preview centre by the lens-breathing factor
// from the run's focus start code to the given code.
void AFAdjustRect(const af_rect_t *in, af_rect_t *out, int32_t code, zel_afcore_t *core);
void AFSyncStatWindows(zel_afcore_t *core);

}  // namespace lumo
