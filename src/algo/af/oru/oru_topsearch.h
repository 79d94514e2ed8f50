// Curve helpers, top-code fits, face-window choice, histogram measures, the
// per-frame search step and the end of a focus run of the dual-camera core.
//
// Curves are arrays of at most AF_CURVE_POINTS points with a separate count;
// codes inside a curve compare unsigned. Fits and weighted codes are signed
// 64-bit with divisions truncating towards zero.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_decide.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_infinity.h"
#include "algo/af/oru/oru_search.h"

// Analysis bits of a curve (af_analysis).
constexpr uint8_t AF_ANALYSIS_FLAT = 0x01;       // slope of the curve is small, or too dark
constexpr uint8_t AF_ANALYSIS_MULTI_TOP = 0x02;  // several tops
constexpr uint8_t AF_ANALYSIS_LOW_TOP = 0x04;    // top contrast too low

// The analysis record of a curve (af_info) is the trip record: step_cnt is
// the curve's count (may shrink), af_analysis receives the bits.

// Curve preparation.
void AFLimitCodeRange(int flow, ST_AF_DATA_HANDLE *h, af_point_t *curve, int32_t count);
void AFSortByCode(af_point_t *curve, int32_t count);
int AFFindTopIndex(const af_point_t *curve, const int32_t *count);
int AFFindTopIndexFlat(const af_point_t *curve, const int32_t *count);

// Three-point and five-point top codes.
int AFQuadraticFit(const int64_t x[3], const int64_t y[3], int64_t c[3]);
int AFCalTopCode(const int64_t x[3], const int64_t y[3], int64_t *top);
int AFFiveFitTopCode(const int64_t x[5], const int64_t y[5], int64_t *top);
int32_t ModifyRelectTopPoint(const af_point_t *curve, int index);

// Point-light peak refinement.
void AFCurveModify(af_top_t *top, const af_point_t *curve, int index);
void LightChooseCode(const af_point_t *curve, af_trip_t *trip, int top_index, int last_index);

// Judgements on a curve.
void AFReCheckMultiPeak(int flow, uint8_t *af_analysis, af_point_t *curve, int32_t *count, int top_index,
                        ST_AF_DATA_HANDLE *h);
void AFCheckTopContrastLow(ST_AF_DATA_HANDLE *h, uint8_t *af_analysis, const af_point_t *curve, int32_t count,
                           int index);
int AFJudgeResult(const uint8_t *af_analysis);
int AFRatioLevel(int32_t value, int32_t total);

// Face windows: the normal and the enlarged (large) window's curves.
int32_t AFFaceLuma(const ST_AF_DATA_HANDLE *h, int flow);
int isLargeArrayAsSearch(ST_AF_DATA_HANDLE *h, int flow);
int AfFaceIsUseLargeWinArray(ST_AF_DATA_HANDLE *h, int flow, int32_t face_luma, int32_t normal_top_code,
                             int32_t large_top_code);
int isWeightedLargeAray(const af_point_t *normal, const af_point_t *large, int normal_top, int large_top, int count,
                        ST_AF_DATA_HANDLE *h, int32_t face_luma, int flow);
void JudgeFaceContrast(const af_point_t *normal, const af_point_t *large, int flow, af_top_t *out, af_trip_t *info,
                       ST_AF_DATA_HANDLE *h);

// Luminance histogram measures (32 bins).
void AFCalHistRatio(const int32_t *hist, int32_t *ratio);
void AFCalLightNum(const int32_t *hist, float scale, int32_t *count);

// Trip and search step.
void AFSetTripByDirection(const vcm_info_t *range, af_trip_t *trip, const af_top_t *cur);
void AFReverseTrip(const vcm_info_t *range, af_trip_t *trip, int32_t code);
int AFIsTripEnd(const af_trip_t *trip, int32_t code);
void AFResetHoldCount(int flow, ST_AF_DATA_HANDLE *h, int flag);
int AFGetNextCode(int flow, af_trip_t *trip, int32_t code, int32_t direction, int32_t *next, ST_AF_DATA_HANDLE *h);
int32_t AFAdjustCurrCode(const vcm_info_t *range, int32_t code, ST_AF_DATA_HANDLE *h);
int AFSearchTopCode(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *cur, int32_t *out);
int AFSearchFaceTopCode(int flow, af_trip_t *trip, af_top_t *cur, ST_AF_DATA_HANDLE *h);

// AE before a run, the wait, result and end stages.
int FocusPrepareAE(int flow, ST_AF_DATA_HANDLE *h);
int FocusProcessWaitStable(int flow, ST_AF_DATA_HANDLE *h);
int FocusProcessSetResult(int flow, ST_AF_DATA_HANDLE *h);
int FocusProcessEnd(int flow, ST_AF_DATA_HANDLE *h);
void NomalAFSetForcedResult(ST_AF_DATA_HANDLE *h);

// 1 when AE is stable and the flow has waited more than four flash frames.
int AFFlashAeReady(int flow, ST_AF_DATA_HANDLE *h);
