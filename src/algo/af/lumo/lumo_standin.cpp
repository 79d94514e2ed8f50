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
}  // namespace lumo
