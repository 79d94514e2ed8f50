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

// The steps of one window family; the normal family uses windows 1 and 5,
// the zone family 2 and 6.
void AFPrepareAdjustNormalRectAndSetWinInNextCode(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
void AFPrepareAdjustNormalRectAndSetWinInNextNextCode(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
void AFTryAdjustNormalRectAndSetWinInNextCode(int flow, uint32_t code, int32_t which, ST_AF_DATA_HANDLE *h);
void AFAdjustNormalRectAndSetWinInNextNextCode(int flow, uint32_t code, uint32_t next_next, ST_AF_DATA_HANDLE *h);
void AFSwapNormalWinUsedNum(int flow, ST_AF_DATA_HANDLE *h);
void AFAdjustNormalRectAndSetWin(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
void AFTryAdjustNormalRectAndSetWin(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
void AFGetNormalRectAdjustFV(int flow, ST_AF_DATA_HANDLE *h);
void AFPrepareAdjustZoneRectAndSetWinInNextCode(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
void AFPrepareAdjustZoneRectAndSetWinInNextNextCode(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
void AFTryAdjustZoneRectAndSetWinInNextCode(int flow, uint32_t code, int32_t which, ST_AF_DATA_HANDLE *h);
void AFAdjustZoneRectAndSetWinInNextNextCode(int flow, uint32_t code, uint32_t next_next, ST_AF_DATA_HANDLE *h);
void AFSwapZoneWinUsedNum(int flow, ST_AF_DATA_HANDLE *h);
void AFAdjustZoneRectAndSetWin(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
void AFTryAdjustZoneRectAndSetWin(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
void AFGetZoneRectAdjustFV(int flow, ST_AF_DATA_HANDLE *h);

void AFAdjustRectAndSetWinInPrepare(int flow, int type, ST_AF_DATA_HANDLE *h, uint32_t code);
void AFAdjustRectAndSetWinInTry(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFAdjustRectAndSetWinInCoarse(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFGetRectAdjustFV(int flow, int type, ST_AF_DATA_HANDLE *h);
void AFPrintRectAdjustInfo(int flow, ST_AF_DATA_HANDLE *h);
void AFPrintRectAdjustInfo2(int flow, uint32_t code, ST_AF_DATA_HANDLE *h);
