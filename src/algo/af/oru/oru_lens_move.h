// Lens moves of the dual-camera core: immediate moves, moves timed inside the
// frame so the next statistics already see the new code (single-frame AF),
// the joint timed move of both cameras, the frame waits of the stages, the
// trip range of each stage and the two adaptive FV thresholds.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

int OruAFDirectSetVcmCode(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h);
int OruAFSetVcmCode(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h);
// Video mode 4 hands the two codes to the video walk (AFWaitVideoMode);
// otherwise the flow's lens moves to the secondary code.
int AFSetFlowVcmCode(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h);
int AFSetCodeAfterFocusRectExpoDone(int flow, uint32_t primary_code, uint32_t secondary_code,
                                    ST_AF_DATA_HANDLE *h);
void AFCalcMovingLensDelayTime(int flow, ST_AF_DATA_HANDLE *h);
int AFWaitStable(int flow, int stage, int hold_cnt, ST_AF_DATA_HANDLE *h);
// The trip of the coming stage from the point it starts at (the focus block's
// current point, or the trip's top for a restart after a wait).
void AFCalTripRange(int flow, af_trip_t *trip, const af_top_t *pos, int next_stage, ST_AF_DATA_HANDLE *h,
                    int af_type);
int AFGetFVLowTH(int flow, int code, int top_contrast, int sample, ST_AF_DATA_HANDLE *h, int direction);
int AFGetFVHighTH(int flow, int top_contrast, ST_AF_DATA_HANDLE *h);
int AFClampValue(int value, int max, int min, int *out);

// The one-camera arrangement: one camera active (or the second covered)
// without aperture mode, or a zoom that only the primary camera serves.
bool oru_one_camera_case(const ST_AF_DATA_HANDLE *h);
