// What the glue's files share: the variant record (the one place the two
// copies differ) and the glue's view of a variant's context.
#pragma once
#include <cstdint>

#include "algo/pd/pdaf_glue.h"
#include "platform/isp_log.h"

#define PDAF_TAG "fw"

// The names of a variant's operations: the glue's steps are written once for
// both variants, and each of their lines carries the name of the operation
// it belongs to.
struct pdaf_op_names_t {
    const char *init, *close, *configure, *get_pd, *mmi_configure, *mmi_get_pd, *mmi_set_focus_rect, *mmi_get_vcm_code;
};

// A line attributed to the named operation.
#define PDAF_LOGE_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", PDAF_TAG, func, __LINE__, fmt, ##__VA_ARGS__)
#define PDAF_LOGI_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_I, "I", PDAF_TAG, func, __LINE__, fmt, ##__VA_ARGS__)
#define PDAF_LOGD_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", PDAF_TAG, func, __LINE__, fmt, ##__VA_ARGS__)

struct pdaf_variant_t {
    bool dual;
    // The edition's defocus call on the state's library records.
    int32_t (*get_defocus)(PdafState *st);
    PdAddress (*trans)(PdAddress rect, const PdafCoordSetting *setting);
    void (*get_version)(PdLibVersion *version);
    pdaf_op_names_t name;
};

extern const pdaf_variant_t pdaf_lumo;
extern const pdaf_variant_t pdaf_oru;

struct pdaf_glue_t {
    const pdaf_variant_t *v;
    pdaf_af_fields_t f;
    ZelAFDeviceImpl *dev;
    PdafState *st;
};

// No fields (NULL state and device) when the core has no context.
pdaf_glue_t pdaf_glue(zel_afcore_t *core, const pdaf_variant_t *v);

// The PD-invalid flag: the dual-camera variant keeps it in its state.
int32_t *pdaf_pd_invalid(const pdaf_glue_t &g);
// Module geometry: the dual-camera variant's default one, else the first row.
const PdafGeometry *pdaf_geometry(const pdaf_glue_t &g);
extern const PdafGeometry pdaf_geometries[];

// State, memory, calibration data and initialisation (pdaf_init.cpp).
int32_t pdaf_init(const pdaf_glue_t &g);
int32_t pdaf_close(const pdaf_glue_t &g);
int32_t PDAFMemoryAlloc(const pdaf_glue_t &g);
int32_t PDAFGetDCCData(const pdaf_glue_t &g);
int32_t PDAFDataInit(const pdaf_glue_t &g);
int32_t PDAFInitParam(const pdaf_glue_t &g);

// Reading PD data, per-window defocus, best window and target code (pdaf_getpd.cpp).
int32_t pdaf_get_pd(const pdaf_glue_t &g, const PdafAfInput *in, PdafAfOutput *out, PdafWindowResult *res,
                    int32_t start, int32_t end, int32_t *selected);
// The PD buffer of the frame (the one the state held when the AF device
// writes none), or NULL; the device's result ORed into *r.
const uint8_t *pdaf_fetch_pd(const pdaf_glue_t &g, int32_t *r);
bool pdaf_header_valid(const uint8_t *pd, int32_t *flagHeader, int32_t *modeHeader);
// Library input of one window from its all-pixel window; the AF device's gain result.
int32_t PDAFGetSonyPdLibInputData(const pdaf_glue_t &g, int32_t w, int16_t pd, int16_t level);

// PD-area configuration and PD windows (pdaf_config.cpp).
int32_t pdaf_configure(const pdaf_glue_t &g, const PdafAfInput *in);
PdAddress PDAFRawRectToPdafRect(const pdaf_glue_t &g, int32_t xs, int32_t ys, int32_t xe, int32_t ye);
void PDAFPrintfUseInfo(const pdaf_glue_t &g);
// A window in the 16-bit window fields: a position before the origin is
// held at 0 and any value past 16 bits at 0xFFFF, never wrapped. Sizes are
// kept: a window reaching out of the preview stays as large as it was laid out.
PdafWindow pdaf_window16(int64_t x, int64_t y, int64_t w, int64_t h);

// Factory-test operations (pdaf_mmi.cpp).
int pdaf_mmi_set_focus_rect(const pdaf_glue_t &g, const af_rect_t *rects, int32_t n);
int pdaf_mmi_get_vcm_code(const pdaf_glue_t &g, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes);
int32_t pdaf_mmi_configure(const pdaf_glue_t &g, const PdafAfInput *table);
int32_t pdaf_mmi_get_pd(const pdaf_glue_t &g, const PdafAfInput *table, PdafAfOutput *results, int32_t n);
int32_t PDAFMMIPrintDCC(const pdaf_glue_t &g);
