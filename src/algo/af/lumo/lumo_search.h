// Hill-climb search of the single-camera AF: the per-frame top-code search
// (contrast and face), its up/down/edge/last-contrast steps, the down-hill
// judgements, the zone-window analysis at the end of a sweep, the
// focus-breathing factor, the adjusted statistics windows, the three-point
// top near infinity and the fine step near infinity.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// Results of the search steps.
constexpr int AF_SEARCH_NEXT = 4;  // lens moved to the next code
constexpr int AF_SEARCH_FINE = 6;  // top found: the sweep turns for the fine search
constexpr int AF_SEARCH_END = 7;   // edge or no further code

// Zone results.
constexpr int ZONE_RETURN_NONE = -1;
constexpr int ZONE_STOP_SEARCH = 0;
constexpr int ZONE_CONTINUE_SEARCH = 1;

int AFSearchTopCode(int flow, zel_afcore_t *core, af_trip_t *trip, af_top_t *curr, int32_t *code);
int AFSearchFaceTopCode(int flow, af_trip_t *trip, af_top_t *curr, zel_afcore_t *core);

int AFSearchUp(int flow, zel_afcore_t *core, af_trip_t *trip, af_top_t *curr);
int AFSearchDown(int flow, zel_afcore_t *core, af_trip_t *trip, const af_point_t *zone, af_top_t *curr,
                 int32_t *valid);
int AFSearchEdge(int flow, zel_afcore_t *core, af_top_t *out, const af_top_t *curr);
int AFSearchLastContrast(int flow, zel_afcore_t *core, af_trip_t *trip, const af_point_t *zone, af_top_t *curr,
                         int32_t *valid);
int AFFoundNext(int flow, zel_afcore_t *core, af_trip_t *trip, af_top_t *curr, int found, uint32_t next);
int AFDownJudgeCoarse(zel_afcore_t *core, const af_trip_t *trip, const af_top_t *curr);
int AFDownJudgeTry(zel_afcore_t *core, const af_trip_t *trip, const af_top_t *curr);

int AFAnalysisZoneFV(const af_point_t *zone, af_trip_t *trip, int32_t *top_code, int32_t *valid,
                     int32_t continue_steps, zel_afcore_t *core, const af_top_t *curr);
void AFFindZoneTop(const af_point_t *zone, int count, int *index);
int AFCheckZoneTopFVISValid(uint32_t zone_top, uint32_t full_top, zel_afcore_t *core);
void AFIsZoneValid(const af_point_t *zone, const af_trip_t *trip, zel_afcore_t *core, int index, int32_t *top_code,
                   int32_t *valid);
int AFZoneNotPeakChoice(const af_point_t *zone, const af_trip_t *trip, int32_t *top_code, int32_t *valid, int index,
                        zel_afcore_t *core);
int32_t AFGetFallTh(int32_t x);

int32_t AFGetAdjustFactor(int32_t codeA, int32_t codeB, zel_afcore_t *core);
int AdjustSetWindowLumo(zel_afcore_t *core);
void AFTopCodeInterpolate(zel_afcore_t *core, af_point_t *out, const af_point_t *curve, int index, int weighted);
void AFSetFineStepNearInfinity(zel_afcore_t *core);
// The same rule on a given trip (the one a next code is computed for).
void AFFineStepNearInfinity(zel_afcore_t *core, af_trip_t *trip);

}  // namespace lumo
