// Video AF of the single-camera variant and the lens moves it shares with
// the still-picture curve choice.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// Frame-rate-aware move: in video mode 4 the walk is left to the frame
// guard, otherwise the lens moves at once.
void AFSmoothSetVcmCode(int32_t from, int32_t to, zel_afcore_t *core);
// Switches the assist light (or the screen light) off after a run.
void check_assistant_flash_close(zel_afcore_t *core);

// One frame of the video focus run (stages 8 to 15 of `stage`).
int LumoVAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core);
int SearchVideoTop(int flow, af_trip_t *trip, af_top_t *curr, const vcm_info_t *vcm, zel_afcore_t *core);
int RecogniseVideoCurve(int flow, af_trip_t *trip, af_top_t *curr, const vcm_info_t *vcm, int32_t *rewind,
                        zel_afcore_t *core);
uint32_t AFGetVideoLargeStep(uint32_t step, uint32_t ratio);
int AFGetTryStepNum(const af_trip_t *trip, zel_afcore_t *core);
// The code moved down onto the sweep grid of the range.
uint32_t AFAdjustCurrCode(const vcm_info_t *range, uint32_t code, zel_afcore_t *core);

}  // namespace lumo
