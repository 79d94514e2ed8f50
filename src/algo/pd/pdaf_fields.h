// The fields of an AF variant's context (ST_AF_DATA_HANDLE) that the PDAF
// glue works on.
//
// STAND-IN: neither variant's context carries these fields yet. Until it does,
// the context a variant's AF core points at (`zel_afcore_t::handle`) is this
// record; when a variant's context embeds them, only pdaf_fields_of() changes.
#pragma once
#include <cstdint>

#include "algo/pd/pdaf_state.h"

struct ZelAFDeviceImpl;
struct zel_afcore_t;

constexpr uint32_t PDAF_MODULE_NAME_SIZE = 64;

struct pdaf_af_fields_t {
    ZelAFDeviceImpl *afdevice;  // first field of every variant's context
    int32_t pdaf_enable;
    uint32_t preview_width;     // kept by mmi_pd_set_focus_rect for mmi_pd_get_vcm_code
    uint32_t preview_height;
    char moduleName[PDAF_MODULE_NAME_SIZE];  // dual-camera variant: selects the default geometry
    PdafState pdafState;
    // Single-camera variant: the records its AF passes to get PD, and the
    // PD-invalid flag it reads (the dual-camera variant keeps that flag in its state).
    PdafAfInput pdafAfInput;
    PdafAfOutput pdafAfOutput;
    PdafWindowResult pdWin[PDAF_WINDOWS];
    int32_t bPDConfigInvalid;
};

pdaf_af_fields_t *pdaf_fields_of(zel_afcore_t *core);
