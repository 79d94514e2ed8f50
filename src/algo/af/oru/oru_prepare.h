// Start of a focus run of the dual-camera core: Prepare (stage 0) re-matches
// the windows, decides the assist light, chooses and moves to the start code
// and synchronises the two flows; PreparePost (stage 1) waits for AE, motion
// and lens, takes the run-wide point-light and enlarged-window decisions,
// programs the statistics for them and enters the first search stage.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_windows.h"

int FocusProcessPrepare(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);
int FocusProcessPreparePost(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag);
// 1 = go on, 0 = wait this frame (the phone or the scene still moves).
int WaitGsensorAndScene(int flow, int af_type, ST_AF_DATA_HANDLE *h);
void PointLightThresholdCheck(ST_AF_DATA_HANDLE *h);
int AFSetPointLightFlagAndWin(int flow, ST_AF_DATA_HANDLE *h, int32_t *pLightNum);
// 0, or -1 with MStage 5 when a window could not be programmed.
int AFPointLightSetWindow(int flow, ST_AF_DATA_HANDLE *h);
void AFCalTripRangeInHybrid(int flow, af_trip_t *trip, af_focus_block_t *block, int next_stage,
                            ST_AF_DATA_HANDLE *h, int af_type);
// The run start's words shared by every core of the variant.
struct oru_prepare_shared_t {
    int32_t iPrepareFlowCnt;          // flows prepared in the run
    int32_t bBigMoveFlag[ORU_FLOWS];  // the start move was two coarse steps or more
};
// Test hook: the shared run-start words.
oru_prepare_shared_t *oru_prepare_shared(void);
// The FV threshold of the enlarged window for the exposure value and frame rate.
int32_t oru_enlarge_fv_threshold(uint32_t expo_value, int32_t fps);
