// Routines of the dual-camera core that the core shell, the curve analysis,
// the top search and the trigger code provide; the window, search, decision
// and initialisation routines call them. Signatures as their owners declare
// them.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

void OruAFTriggerParamInit(ST_AF_DATA_HANDLE *h);
int OruAFOnlySetOperator(ST_AF_DATA_HANDLE *h, int flow, int operatorIndex);
void OruAFAdjustRectInit(int flow, ST_AF_DATA_HANDLE *h);

// Curve analysis: limits, sorts and de-duplicates the curve, sets the count
// (step_cnt), the top and the analysis bits of info; 1 when no bit is set.
// Kinds: 0 normal, 1 zone, 2 point, 3 large, 4 big large, 6 AP.
int AFAnalysisFV(af_point_t *curve, af_trip_t *info, af_top_t *top, int flow, int fv_type, int *top_index,
                 ST_AF_DATA_HANDLE *h, int kind);
// 1 for a clean curve (analysis 0), else 2.
int AFJudgeResult(const uint8_t *af_analysis);
void AFLimitCodeRange(int flow, ST_AF_DATA_HANDLE *h, af_point_t *curve, int32_t count);
void AFSortByCode(af_point_t *curve, int32_t count);
void AFRemoveRepeatedCode(af_point_t *curve, int32_t *count);
void LightChooseCode(const af_point_t *curve, af_trip_t *trip, int top_index, int last_index);
int32_t ModifyRelectTopPoint(const af_point_t *curve, int index);
void AFCalHistRatio(const int32_t *hist, int32_t *ratio);
void JudgeFaceContrast(const af_point_t *normal, const af_point_t *large, int flow, af_top_t *out, af_trip_t *info,
                       ST_AF_DATA_HANDLE *h);

// Search positions.
int AFGetNextCode(int flow, af_trip_t *trip, int32_t code, int32_t direction, int32_t *next, ST_AF_DATA_HANDLE *h);
int AFIsTripEnd(const af_trip_t *trip, int32_t code);
void AFReverseTrip(const vcm_info_t *range, af_trip_t *trip, int32_t code);
void AFSingleFrameTopModify(int flow, af_trip_t *trip, ST_AF_DATA_HANDLE *h);
int AFFindTopIndex(const af_point_t *curve, const int32_t *count);
int32_t AFAdjustCurrCode(const vcm_info_t *range, int32_t code, ST_AF_DATA_HANDLE *h);

// Depth map and laser helpers of the disparity and trigger code.
int16_t D2AnalysisAFMultiDepth(const uint8_t *start, int32_t W, int32_t w, int32_t h);
int AFTriggerCalcOverlapRatio(int dx, int dy, int rX, int rY, const af_rect_t *rect);
