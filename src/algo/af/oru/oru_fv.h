// Focus-value acquisition of the dual-camera core: the flow's AF statistics
// copied from the device and each window's sum divided by the window's raw
// area after a fixed shift (4 ordinary, 8 enlarged and large face, 11 normal
// and zone windows in point light).
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

constexpr uint32_t ORU_STAT_BYTES = 368;
// The statistics area: nine 64-bit window sums, nine window words, then the
// 32-bin luma histogram of the AF window (array B) at this byte.
constexpr uint32_t ORU_STAT_HIST_OFFSET = 108;

// (sum << shift) / area, saturated at the largest 32-bit value.
uint32_t oru_fv_normalise(uint64_t sum, int shift, int32_t area);

// Copies the flow's statistics area; the luma histogram goes to the flow's
// statistics copy (`g_hist`), which the scene and light checks read.
int OruAFGetOrigFvData(int flow, ST_AF_DATA_HANDLE *h);
int OruAFGetISPDATA(int flow, ST_AF_DATA_HANDLE *h);
int AFGetDayISPData(int flow, ST_AF_DATA_HANDLE *h);
int AFGetNightISPData(int flow, int type, ST_AF_DATA_HANDLE *h);
int AFGetEnlargeISPData(int flow, ST_AF_DATA_HANDLE *h);
int OruAFGetFaceFvData(int flow, ST_AF_DATA_HANDLE *h);
int OruAFGetTriggerFvData(int flow, ST_AF_DATA_HANDLE *h);
int OruVAFGetIspDatA(int flow, ST_AF_DATA_HANDLE *h);
