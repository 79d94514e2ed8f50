// The single-camera core's side of the PDAF glue (see the header).
#include "algo/af/lumo/lumo_pd_glue.h"

#include <cstring>

#include "algo/af/lumo/lumo_log.h"
#include "platform/mem_manager.h"

namespace lumo {

namespace {

PdafState *state_of(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    return h == nullptr ? nullptr : static_cast<PdafState *>(h->pd.pdafGlue);
}

}  // namespace

int32_t lumo_pdaf_open(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;
    PdafState *st = state_of(core);
    if (st != nullptr) {
        // Opened again: the glue gives back what the last opening took.
        (void)LumoPDAFClose(core);
    } else {
        st = static_cast<PdafState *>(memory_alloc(sizeof(PdafState)));
        if (st == nullptr) {
            LUMO_LOGE("[smartAf]PDAFInit: no memory for the PD glue\n");
            return -1;
        }
        h->pd.pdafGlue = st;
    }
    memset(st, 0, sizeof(*st));
    return LumoPDAFInit(core);
}

void lumo_pdaf_close(zel_afcore_t *core)
{
    PdafState *st = state_of(core);
    if (st == nullptr)
        return;
    (void)LumoPDAFClose(core);
    handle_of(core)->pd.pdafGlue = nullptr;
    memory_free(st);
}

zel_afcore_t *lumo_pdaf_core(zel_afcore_t *core) { return state_of(core) == nullptr ? nullptr : core; }

int32_t lumo_pdaf_get_pd(zel_afcore_t *core, int32_t *selected)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;
    lumo_pd_state_t &pd = h->pd;
    return LumoPDAFGetPD(&pd.stPDConfig, &pd.stPDOutput, pd.stPDWin, 0, AF_PD_WINDOWS, selected,
                         lumo_pdaf_core(core));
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
    const PdafState *st = state_of(core);
    if (st == nullptr || window < 0 || window >= PDAF_WINDOWS)
        return 0;
    return st->PhaseDifferenceArray[0][window];
}

// The factory test's PD windows go to the core whether PD is open or not: a
// closed PD reads the preview size all the same and fails in the
// configuration (-2) or the read (-2), as the test station expects.
int lumo_core_mmi_pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n)
{
    return lumo_mmi_pd_set_focus_rect(core, rects, n);
}

int lumo_core_mmi_pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode,
                                  int32_t *codes)
{
    return lumo_mmi_pd_get_vcm_code(core, rects, n, curCode, codes);
}

}  // namespace lumo
