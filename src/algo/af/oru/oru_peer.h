// Routines of the dual-camera core that the stage machine, the curve
// analysis and the trigger code provide; the window, search, decision and
// initialisation routines call them.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

void OruAFTriggerParamInit(ST_AF_DATA_HANDLE *h);
int OruAFOnlySetOperator(ST_AF_DATA_HANDLE *h, int flow, int mode);
void OruAFAdjustRectInit(int flow, ST_AF_DATA_HANDLE *h);

// Curve analysis: copies, limits, sorts and de-duplicates the curve into
// af_info; 1 when af_analysis came out 0. Modes: 0 normal, 1 zone, 2 point,
// 3 large, 4 big large, 6 AP.
int AFAnalysisFV(const af_curve_t *curve, af_trip_t *info, const af_top_t *top, int flow, int is_point,
                 int *top_index, ST_AF_DATA_HANDLE *h, int mode);
// 1 for a clean curve (analysis 0), else 2.
int AFJudgeResult(uint8_t af_analysis);
void AFLimitCodeRange(int flow, af_curve_t *curve, int size, ST_AF_DATA_HANDLE *h);
void AFSortCode(af_curve_t *curve, int size);
void AFRemoveRepeatedCode(af_curve_t *curve, int *size);
void LightChooseCode(const af_curve_t *curve, af_trip_t *info, int top_index, int end_index);
int32_t ModifyRelectTopPoint(const af_curve_t *curve, int index);
int AFCalHistRatio(const oru_stat_copy_t *stat, int *ratio);
void JudgeFaceContrast(af_curve_t *face, af_curve_t *large_face, int flow, af_top_t *top, af_trip_t *info,
                       ST_AF_DATA_HANDLE *h);

// Search positions.
int AFGetNextCode(int flow, af_trip_t *info, int32_t code, int32_t direction, ST_AF_DATA_HANDLE *h, int32_t *next);
int AFIsTripEdge(const af_trip_t *info, int32_t code);
void AFReverseTrip(const int32_t range[2], af_trip_t *info, int32_t code);
void AFSingleFrameTopModify(int flow, af_trip_t *info, ST_AF_DATA_HANDLE *h);
int AFFindTopIndex(const af_point_t *points, int count);
int32_t AFAdjustCurrCode(const vcm_info_t *vcm, int32_t code, ST_AF_DATA_HANDLE *h);

// Depth map and laser helpers of the trigger code.
int D2AnalysisAFMultiDepth(const uint8_t *window, int stride, int width, int height);
int AFTriggerCalcOverlapRatio(int cx, int cy, int a, int b, const af_rect_t *rect);
