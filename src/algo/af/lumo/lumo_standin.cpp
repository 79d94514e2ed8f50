// Stand-ins of the single-camera core for routines built elsewhere; each
// block is deleted when its real routine lands.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_pd.h"
#include "algo/af/lumo/lumo_pd_trig.h"
#include "algo/af/lumo/lumo_trigger.h"
#include "algo/af/lumo/lumo_log.h"

namespace lumo {


// lumoa: factory test and PD glue. The factory-test type is read from the
// device; PD is not available, so its initialisation fails and the core
// focuses by contrast.
int lumo_mmi_pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n)
{
    (void)core;
    (void)rects;
    (void)n;
    return 0;
}
int lumo_mmi_pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes)
{
    (void)core;
    (void)rects;
    if (codes == nullptr || n < 0)
        return -1;
    for (int32_t i = 0; i < n; i++)
        codes[i] = curCode;
    return 0;
}
int LumoPDAFInit(zel_afcore_t *core)
{
    (void)core;
    return -1;
}
int LumoPDAFClose(zel_afcore_t *core)
{
    (void)core;
    return 0;
}
int LumoPDAFGetPD(PdafAfInput *input, lumo_pd_output_t *output, lumo_pd_win_t *windows, int32_t first, int32_t count,
                  int32_t *selected, zel_afcore_t *core)
{
    (void)input;
    (void)first;
    (void)count;
    (void)core;
    if (windows != nullptr)
        memset(windows, 0, sizeof(lumo_pd_win_t) * AF_PD_WINDOWS);
    if (output != nullptr)
        memset(output, 0, sizeof(*output));
    if (selected != nullptr)
        *selected = -1;
    return -1;
}
int16_t LumoPDAFWindowPhase(zel_afcore_t *core, int32_t window)
{
    (void)core;
    (void)window;
    return 0;
}

// lumoa: triggers, motion, faces.
int LumoAFFaceWinCheck(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    return h->face.bFaceDetect == 1 ? 0 : -1;
}

// lumoa: PD focus and video AF.

// lumoa: the dual-order curve analysis the Try stage calls and the step
// snapshot.
int AFAnalysisFV(af_curve_t *curve, uint8_t *afInfo, af_top_t *top, int flow, int32_t iFvType, int32_t *topIndex,
                 zel_afcore_t *core, int32_t kind)
{
    (void)curve;
    (void)afInfo;
    (void)top;
    (void)flow;
    (void)iFvType;
    (void)core;
    (void)kind;
    if (topIndex != nullptr)
        *topIndex = -1;
    return 0;
}
void AFSaveStepInfo(int flow, zel_afcore_t *core)
{
    (void)flow;
    (void)core;
}

// lumob: the scene-change core and the PD focus inside the trigger until they
// are built; neither acts.
int LumoAFCheckSceneTrigger(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    (void)type;
    (void)core;
    return 0;
}

int PDAFTirggerPDFocus(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    (void)type;
    (void)core;
    return 0;
}

// lumob: PD-area configuration of the glue, unavailable like the PD init above.
int32_t LumoPDAFConfigurePD(const PdafAfInput *input, void *unused, zel_afcore_t *core)
{
    (void)input;
    (void)unused;
    (void)core;
    return -1;
}

}  // namespace lumo
