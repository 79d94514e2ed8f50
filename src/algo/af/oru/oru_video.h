// Video focus process of the dual-camera core: the primary camera climbs
// the video window's contrast curve in small steps with AE locked, rewinds
// to the peak region, searches the peak again in the opposite direction,
// moves to the top and releases AE. Stages 8..15 of the primary flow's
// focus stage word, 0 idle.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

constexpr int ORU_VIDEO_MAX_STEPS = 58;

int OruDualCameraVAFFocusProcess(int flow, int unused, zel_afcore_t *core);
// The single-camera case of the video process: nothing to do, 0.
int OruSingleCameraVAFFocusProcess(void);
int RecogniseVideoCurve(int flow, af_trip_t *info, af_top_t *cur, const vcm_info_t *vcm, int32_t *rewind,
                        ST_AF_DATA_HANDLE *h);
int SearchVideoTop(int flow, af_trip_t *info, af_top_t *cur, const vcm_info_t *vcm, ST_AF_DATA_HANDLE *h);
uint32_t AFGetVideoStride(int32_t coarse_step, int32_t stride_ratio);
