// The single-camera core's side of the PDAF glue. The glue finds its fields
// in this core's handle (pdaf_fields_of): the AF device, the PD block's
// PD-invalid flag, the preview size; its PDAF state, larger than the place
// the PD block keeps for the library records, is a record of its own that the
// block's `pdafGlue` points at from opening to close.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/lumo/lumo_handle.h"
#include "algo/pd/pdaf_glue.h"

namespace lumo {

// Allocates the PDAF state and runs LumoPDAFInit on the core; 0 ready.
int32_t lumo_pdaf_open(zel_afcore_t *core);
// LumoPDAFClose and frees the state; safe when nothing is open.
void lumo_pdaf_close(zel_afcore_t *core);
// The core the glue is called with: the core itself while PD is open, NULL
// while it is closed (the glue then fails every call).
zel_afcore_t *lumo_pdaf_core(zel_afcore_t *core);
// One PD read of the eight windows into stPDOutput and stPDWin, with the lens
// code stPDConfig carries; the glue sets the PD block's PD-invalid flag.
// The glue's result: 0 on success.
int32_t lumo_pdaf_get_pd(zel_afcore_t *core, int32_t *selected);
// LumoPDAFConfigurePD on the handle's PD input record.
int32_t lumo_pdaf_configure(zel_afcore_t *core);
// Phase difference (1/16 pixel) of a PD window in the glue's last read; 0
// while PD is closed or for a window out of range.
int16_t LumoPDAFWindowPhase(zel_afcore_t *core, int32_t window);
// The AF core operations mmi_pd_set_focus_rect and mmi_pd_get_vcm_code.
int lumo_core_mmi_pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n);
int lumo_core_mmi_pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode,
                                  int32_t *codes);

}  // namespace lumo
