// The single-camera core's side of the PDAF glue (see the header).
#include "algo/af/lumo/lumo_pd_glue.h"

#include <cstring>

#include "algo/af/lumo/lumo_log.h"
#include "algo/pd/pdaf_fields.h"
#include "platform/mem_manager.h"

namespace lumo {

namespace {

struct pdaf_glue_rec_t {
    pdaf_af_fields_t fields;
    zel_afcore_t core;
};

pdaf_glue_rec_t *rec_of(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    return h == nullptr ? nullptr : static_cast<pdaf_glue_rec_t *>(h->pd.pdafGlue);
}

}  // namespace

int32_t lumo_pdaf_open(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;
    pdaf_glue_rec_t *r = rec_of(core);
    if (r != nullptr) {
        // Opened again: the glue gives back what the last opening took.
        (void)LumoPDAFClose(&r->core);
    } else {
        r = static_cast<pdaf_glue_rec_t *>(memory_alloc(sizeof(pdaf_glue_rec_t)));
        if (r == nullptr) {
            LUMO_LOGE("[smartAf]PDAFInit: no memory for the PD glue\n");
            return -1;
        }
        h->pd.pdafGlue = r;
    }
    memset(r, 0, sizeof(*r));
    r->fields.afdevice = h->afdevice;
    r->fields.pdaf_enable = h->pdaf_enable;
    r->core.handle = &r->fields;
    return LumoPDAFInit(&r->core);
}

void lumo_pdaf_close(zel_afcore_t *core)
{
    pdaf_glue_rec_t *r = rec_of(core);
    if (r == nullptr)
        return;
    (void)LumoPDAFClose(&r->core);
    handle_of(core)->pd.pdafGlue = nullptr;
    memory_free(r);
}

zel_afcore_t *lumo_pdaf_core(zel_afcore_t *core)
{
    pdaf_glue_rec_t *r = rec_of(core);
    return r == nullptr ? nullptr : &r->core;
}

int32_t lumo_pdaf_get_pd(zel_afcore_t *core, int32_t *selected)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;
    lumo_pd_state_t &pd = h->pd;
    const int32_t r =
        LumoPDAFGetPD(&pd.stPDConfig, &pd.stPDOutput, pd.stPDWin, 0, AF_PD_WINDOWS, selected, lumo_pdaf_core(core));
    const pdaf_glue_rec_t *g = rec_of(core);
    if (g != nullptr)
        pd.bPDConfigInvalid = g->fields.bPDConfigInvalid;
    return r;
}

int32_t lumo_pdaf_configure(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;
    return LumoPDAFConfigurePD(&h->pd.stPDConfig, nullptr, lumo_pdaf_core(core));
}

int16_t LumoPDAFWindowPhase(zel_afcore_t *core, int32_t window)
{
    const pdaf_glue_rec_t *r = rec_of(core);
    if (r == nullptr || window < 0 || window >= PDAF_WINDOWS)
        return 0;
    return r->fields.pdafState.PhaseDifferenceArray[0][window];
}

int lumo_core_mmi_pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n)
{
    return lumo_mmi_pd_set_focus_rect(lumo_pdaf_core(core), rects, n);
}

int lumo_core_mmi_pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode,
                                  int32_t *codes)
{
    return lumo_mmi_pd_get_vcm_code(lumo_pdaf_core(core), rects, n, curCode, codes);
}

}  // namespace lumo
