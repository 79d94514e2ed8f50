// Video AF of the single-camera variant and the lens moves it shares with
// the still-picture curve choice.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// Frame-rate-aware move: in video mode 4 the walk is left to the frame
// guard, otherwise the lens moves at once.
void AFSmoothSetVcmCode(uint32_t from, uint32_t to, zel_afcore_t *core);
// Switches the assist light (or the screen light) off after a run.
void check_assistant_flash_close(zel_afcore_t *core);

}  // namespace lumo
