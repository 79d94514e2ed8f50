// Where the PDAF glue finds its fields in an AF variant's context
// (ST_AF_DATA_HANDLE): the AF device, the PDAF state, the PD-invalid flag,
// the preview size the PD factory test keeps, and the camera-module name the
// dual-camera variant picks its default geometry by.
//
// The glue never treats a context as a record of its own: pdaf_fields_of()
// resolves each field in the layout of the variant whose copy of the glue is
// running (the Oru* entry points are called with dual-camera cores only, the
// Lumo* ones with single-camera cores; the core's own `dual` mark is set by
// the factory after creation, too late for a core created directly).
//   dual camera:   the PDAF state embedded in the handle (`pdafState`), its
//                  PD-invalid flag inside that state, `szSensorName`,
//                  `preview_width` / `preview_height`;
//   single camera: the handle's PD block keeps the library records only, so
//                  the PDAF state is a record of its own that the block's
//                  `pdafGlue` points at while PD is open (lumo_pd_glue.cpp);
//                  the PD-invalid flag is the block's `bPDConfigInvalid`,
//                  the preview size the handle's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/pd/pdaf_state.h"

struct ZelAFDeviceImpl;
struct zel_afcore_t;

struct pdaf_af_fields_t {
    ZelAFDeviceImpl *afdevice;
    PdafState *pdafState;       // NULL: the context holds no PDAF state (single camera: PD not open)
    int32_t *bPDConfigInvalid;
    uint32_t *preview_width;    // kept by mmi_pd_set_focus_rect for mmi_pd_get_vcm_code
    uint32_t *preview_height;
    const char *moduleName;     // dual camera only; NULL in the single-camera variant
    size_t moduleNameSize;
};

// The fields in the context of `core`, a dual-camera core when `dual`, else a
// single-camera one. False (and *out cleared) when the core or its context is
// missing.
bool pdaf_fields_of(zel_afcore_t *core, bool dual, pdaf_af_fields_t *out);
