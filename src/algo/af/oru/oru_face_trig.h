// Face and tracking triggers of the dual-camera core: whether a face (or the
// target followed in tracking mode) asks for a focus run, the face windows
// such a run uses, the one restart of a face run whose face moved, and the
// refocus when a face is lost.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

void OruAFCheckFaceTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h);
void OruAFFaceInitSetWin(ST_AF_DATA_HANDLE *h);
void OruAFFaceTriggerHandle(ST_AF_DATA_HANDLE *h);
void OruAFFaceDisappearHandle(ST_AF_DATA_HANDLE *h);
void OruAFTrackModeHandle(ST_AF_DATA_HANDLE *h);

void AFInFocusingFaceHandle(ST_AF_DATA_HANDLE *h);
// The frame's face tolerance from the smallest side of the focus window and
// the locked normal face window.
void AFCalcFaceDeltaThres(int32_t *out, ST_AF_DATA_HANDLE *h);
// size / 5 above 100, else size / 4.
void AFFaceDeltaThresBySize(int32_t size, int32_t *out);
// 1 when every side of a differs from b by at most tol.
int32_t AFRectIsStable(const af_rect_t *a, const af_rect_t *b, int32_t tol);
