// The PDAF glue of both AF variants: initialisation and close, PD-area
// configuration, get PD (PD buffer -> per-window defocus -> lens code) and the
// two PD factory-test operations of the AF core. The single-camera ("Lumo")
// copy uses the SonyPdLib edition of the library, the dual-camera ("Oru") copy
// the PdLib edition; both run the same code on their own context.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/pd/pdaf_fields.h"

// 0 ready; otherwise the caller closes and gives PDAF up.
int32_t LumoPDAFInit(zel_afcore_t *core);
int32_t OruPDAFInit(zel_afcore_t *core);
// Frees whatever is allocated; safe on a partly initialised state and twice.
int32_t LumoPDAFClose(zel_afcore_t *core);
int32_t OruPDAFClose(zel_afcore_t *core);

int32_t LumoPDAFConfigurePD(const PdafAfInput *input, void *unused, zel_afcore_t *core);
int32_t OruPDAFConfigurePD(const PdafAfInput *input, void *unused, zel_afcore_t *core);

// Windows start..end-1 (end exclusive); selected window written (-1 when none).
int32_t LumoPDAFGetPD(const PdafAfInput *input, PdafAfOutput *output, PdafWindowResult *windows, int32_t start,
                      int32_t end, int32_t *selected, zel_afcore_t *core);
int32_t OruPDAFGetPD(const PdafAfInput *input, PdafAfOutput *output, PdafWindowResult *windows, int32_t start,
                     int32_t end, int32_t *selected, zel_afcore_t *core);

// AF core operations mmi_pd_set_focus_rect and mmi_pd_get_vcm_code.
int lumo_mmi_pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n);
int lumo_mmi_pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes);
int oru_mmi_pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n);
int oru_mmi_pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes);

// The factory test's window table: PDAF_WINDOWS entries.
int32_t LumoPDAFMMIConfigurePD(const PdafAfInput *table, zel_afcore_t *core);
int32_t OruPDAFMMIConfigurePD(const PdafAfInput *table, zel_afcore_t *core);
int32_t LumoPDAFMMIGetPD(const PdafAfInput *table, PdafAfOutput *results, int32_t n, zel_afcore_t *core);
int32_t OruPDAFMMIGetPD(const PdafAfInput *table, PdafAfOutput *results, int32_t n, zel_afcore_t *core);

// Helpers that do not depend on the variant.
// vcmCode = current code + (negated defocus >> 14), also past the lens range
// (moving the lens keeps to the range); only a sum past 32 bits is held there.
void PDAFDefocusToVcmCode(int32_t negDefocus, int32_t curCode, PdafAfOutput *output);
// Parses one 8-byte area record into element (y, x) of the state's arrays.
void PDAFGetAreaPDData(const uint8_t *record, int32_t x, int32_t y, PdafState *state);
// Places an a x b window centred on the focus rectangle inside the preview.
void scale_focus_window(uint32_t focusW, uint32_t focusH, int32_t focusX, int32_t focusY, uint32_t previewW,
                        uint32_t previewH, uint32_t winW, uint32_t winH, int32_t *outX, int32_t *outY);
