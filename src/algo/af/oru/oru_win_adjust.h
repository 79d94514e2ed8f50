// Focus-window adjustment with the lens position: during a touch search the
// normal and zone windows grow with the magnification of the lens code the
// next statistics are taken at; each family owns two hardware windows used
// alternately (one measured for the current code while the other is set for
// the next one).
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

constexpr int32_t ORU_Q16_ONE = 65536;

int32_t AFGetAdjustFactor(int flow, int32_t code, int32_t start_code, ST_AF_DATA_HANDLE *h);
void AFAdjustRect(int flow, const af_rect_t *rect, af_rect_t *out, int32_t code, int32_t start_code,
                  ST_AF_DATA_HANDLE *h);
void AFGetVcmRangeInRectAdjust(int flow, ST_AF_DATA_HANDLE *h);
void AFGetNextNextCode(int flow, uint32_t code, uint32_t *next_next, ST_AF_DATA_HANDLE *h);

void AFAdjustRectAndSetWinInPrepare(int flow, int type, ST_AF_DATA_HANDLE *h, uint32_t code);
void AFAdjustRectAndSetWinInTry(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFAdjustRectAndSetWinInCoarse(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFGetRectAdjustFV(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFPrintRectAdjustInfo(int flow, ST_AF_DATA_HANDLE *h);
void AFPrintRectAdjustInfo2(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
