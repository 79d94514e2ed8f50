// Face and tracking triggers of the single-camera AF: the face check of the
// trigger detection, the usable-face test, the smoothing of the face
// rectangle, the face appearing during a run and the fast move to the macro
// end for a very large face.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

void LumoAFCheckFaceTrigger(int flow, int32_t type, zel_afcore_t *core);
void AFSmoothFaceRect(int32_t delta[4], zel_afcore_t *core, int32_t div);
void AFInFocusingFaceHandle(zel_afcore_t *core);
void AFFastFaceFocus(int flow, int32_t type, zel_afcore_t *core);
int AFCheckFaceWinChange(zel_afcore_t *core, const af_rect_t *rect);
void AFCalcDefaultFaceDelta(int32_t *x, int32_t *y, zel_afcore_t *core);
int isSameRect(const af_rect_t *a, const af_rect_t *b);

}  // namespace lumo
