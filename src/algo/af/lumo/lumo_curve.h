// Curves of a single-camera focus run: the samples of every step, the Try
// stage's recognition of the curve (rising, declining, open, zone still
// rising) and the top code of a curve at the end of a sweep.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// Next stages returned by the recognition.
constexpr int AF_STAGE_TRY = 2;
constexpr int AF_STAGE_COARSE = 4;
constexpr int AF_STAGE_END = 7;

void AFSaveFocusTripInfo(int flow, zel_afcore_t *core);
void AFAdjustContrast(int flow, const af_point_t *curve, int i, af_top_t *point, zel_afcore_t *core);

int AFRecogniseCurve(int flow, af_trip_t *trip, af_top_t *curr_pos, vcm_info_t *vcm, zel_afcore_t *core);
int AFRiseCurve(int flow, af_trip_t *trip, af_top_t *curr_pos, vcm_info_t *vcm, zel_afcore_t *core);
int AFDeclineCurve(int flow, af_trip_t *trip, af_top_t *curr_pos, vcm_info_t *vcm, zel_afcore_t *core);
void AFSingleFrameTopModify(int flow, af_trip_t *trip, zel_afcore_t *core);

// Analysis of a whole curve; trip->step_cnt is its point count (may shrink)
// and trip->af_analysis receives the bits. 1 when no bit is set.
int AFAnalysisFV(af_point_t *curve, af_trip_t *trip, af_point_t *top, int flow, int iFvType, int *top_index,
                 int identifier, zel_afcore_t *core);
void AFRemoveRepeatedCode(af_point_t *curve, int *count);
int AFFindCurvePeak(int flow, const af_point_t *curve, int count, int top_index, zel_afcore_t *core);
int AFFindCurvePeakInLightPoint(const af_point_t *curve, int count);
void AFFVCodeModify(zel_afcore_t *core, af_point_t *top, const af_point_t *curve, int *count, int t, int iFvType);
void AFFVCodeModifyForOpenLoop(zel_afcore_t *core, af_point_t *top, const af_point_t *curve, int *count, int t,
                               int iFvType);
int GetNextPeak(zel_afcore_t *core, const af_point_t *top, const af_point_t *curve, int count, int k);
void AFFVFaceCodeModify(zel_afcore_t *core, af_point_t *top, const af_point_t *curve, int *count, int t);
int is_multi_top(zel_afcore_t *core, const af_point_t *curve, const int *count);

}  // namespace lumo
