// The single-camera core's side of the PDAF glue. The glue reaches the fields
// it works on (its state, the AF device, the PD-invalid flag) through the
// context pointer of the core it is given; this core keeps them in a record
// of their own, opened with PD and reached through a core of its own, so the
// glue never writes into the data handle.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/lumo/lumo_handle.h"
#include "algo/pd/pdaf_glue.h"

namespace lumo {

// Allocates the glue's record and runs LumoPDAFInit on it; 0 ready.
int32_t lumo_pdaf_open(zel_afcore_t *core);
// LumoPDAFClose and frees the record; safe when nothing is open.
void lumo_pdaf_close(zel_afcore_t *core);
// The core the glue is called with; NULL while PD is closed (the glue then
// fails every call).
zel_afcore_t *lumo_pdaf_core(zel_afcore_t *core);
// One PD read of the eight windows into stPDOutput and stPDWin, with the lens
// code stPDConfig carries; the PD-invalid flag of the read is copied into the
// handle. The glue's result: 0 on success.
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
