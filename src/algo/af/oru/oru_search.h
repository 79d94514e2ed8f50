// Focus searches of the dual-camera core: the per-step decisions of the
// hill climb along a trip (rising, peak passed, trip end), the zone window's
// confirmation of the peak, the start code and direction of a run, the
// suggested start near infinity, the refinement of a top from its
// neighbours, the resynchronisation of the secondary lens and the window
// bookkeeping the window adjustment starts from. Search steps answer the
// flow's next focus stage: 4 coarse, 6 fine by multiple moves, 7 end.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_process.h"

constexpr int ORU_STAGE_FINE = ORU_STAGE_MULTIPLE_SET;

int JudegeDown(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur);
int AFSearchUp(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur);
int AFSearchDown(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur, af_point_t *zone, int32_t *zone_valid);
int AFFoundNext(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur, int found, int32_t next);
int AFSearchLastContrast(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_point_t *zone, af_top_t *cur,
                         int32_t *zone_valid);
int AFSearchEdge(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_top_t *cur);
int AFSearchFaceLastContrast(int flow, af_trip_t *info, af_top_t *cur, int face, ST_AF_DATA_HANDLE *h);
int AFSearchFaceEdge(int flow, af_trip_t *info, af_top_t *cur, int face, ST_AF_DATA_HANDLE *h);
int AFSearchFaceUp(int flow, af_trip_t *info, af_top_t *cur, int face, ST_AF_DATA_HANDLE *h);
int AFSearchFaceDown(int flow, af_trip_t *info, af_top_t *cur, int face, ST_AF_DATA_HANDLE *h);
// 1 with *next one fine step (16) on inside the trip, 0 at the trip's end.
int AFGetFineCode(int flow, const af_trip_t *info, const af_top_t *cur, int32_t *next);
// 1 when the point dips under the top above the low threshold; counts the
// falling steps (down_hill) below it.
int AFJudeDownFine(int flow, ST_AF_DATA_HANDLE *h, const af_trip_t *info, const af_top_t *cur);

int AFAnalysisZoneFV(int flow, const af_point_t *zone, af_trip_t *info, int32_t *code, int *valid,
                     int continue_steps, ST_AF_DATA_HANDLE *h, const af_top_t *cur);
int AFAnalysisZoneFVInTry(int flow, af_point_t *zone, af_trip_t *info, int32_t *top_code, ST_AF_DATA_HANDLE *h,
                          af_top_t *cur);
void AFFindZoneTop(const af_point_t *zone, int count, int *index);
int AFZoneCheckDecline(int flow, const af_point_t *zone, ST_AF_DATA_HANDLE *h, int top_index, int count);
int32_t AFGetZoneFVLowTH(int flow, const ST_AF_DATA_HANDLE *h, int32_t top_contrast);
int AFZoneNotPeakChoice(int flow, const af_point_t *zone, const af_trip_t *info, int32_t *code, int *valid,
                        int top_index, ST_AF_DATA_HANDLE *h);
void AFIsZoneValid(int flow, const af_point_t *zone, const af_trip_t *info, ST_AF_DATA_HANDLE *h, int top_index,
                   int32_t *code, int *valid);
int AFCheckZoneTopFVISValid(int flow, int32_t zone_top, int32_t full_top, ST_AF_DATA_HANDLE *h, int *depth_flag);

int32_t AFGetSearchStartCode(int flow, ST_AF_DATA_HANDLE *h, int position_class, int32_t range);
void AFSetTripStep(int flow, ST_AF_DATA_HANDLE *h, int32_t code);
void AFInfinityCodeAndDirection(int flow, ST_AF_DATA_HANDLE *h, int hybrid);
void AFGetSuggestCodeAndDirection(int flow, ST_AF_DATA_HANDLE *h, int32_t range, int32_t code);
int32_t AFAlignCodeToStep(int flow, const ST_AF_DATA_HANDLE *h, int32_t code, int32_t direction);
// Refines the top at top_index of a curve of count recorded points from its
// two upper neighbours; window is the curve kind whose keep-below-infinity
// flag the enlarged-window rule sets.
void AFRefineTopCode(int flow, ST_AF_DATA_HANDLE *h, af_point_t *out, const af_point_t *curve, int32_t count,
                     int top_index, int mode, int window);
void AFSyncDualCamera(ST_AF_DATA_HANDLE *h);
void AFResetAdjustWindows(int flow, ST_AF_DATA_HANDLE *h);
int JudgeAdjustWindowStart(int flow, ST_AF_DATA_HANDLE *h, uint32_t code);
