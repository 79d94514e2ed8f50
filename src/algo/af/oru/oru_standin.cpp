// Stand-ins of the dual-camera core (see the header).
#include "algo/af/oru/oru_standin.h"

#include <cmath>
#include <cstring>

#include "algo/af/oru/oru_fusion.h"
#include "algo/af/oru/oru_peer.h"
#include "algo/af/oru/oru_search.h"

// oru5: stand-ins for the curve analysis, search positions, trigger and window set-up routines

// orucurve: search handlers, AE lock, flash, lens move and first-point rules of the first half.
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_topsearch.h"

int AFFlashAeReady(int flow, ST_AF_DATA_HANDLE *h)
{
    return (h->ae_stable != 0 && h->flashWaitCnt[flow] > 4) ? 1 : 0;
}

int AFSetFlowVcmCode(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h)
{
    if (h->videoMode == 4) {
        h->iVideoWalkCode = static_cast<int32_t>(primary_code);
        h->iVideoTargetCode = static_cast<int32_t>(secondary_code);
        return 0;
    }
    return OruAFSetVcmCode(flow, secondary_code, secondary_code, h);
}

void AFFirstPointTopCode(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_point_t *curve, int32_t zero,
                         int32_t fv_type, int32_t kind)
{
    (void)flow, (void)h, (void)zero, (void)fv_type, (void)kind;
    top->code = curve[0].code;
}

// orucore: the routines the core shell, frame information, windows and pushes call
// (oru_core_ext.h); each does what its interface promises with no state of its own.
#include <cstring>

#include "algo/af/oru/oru_core_ext.h"
#include "platform/mem_manager.h"


// oruflow: routines the focus process, run start, strategies and orchestration call (plain climb).
#include "algo/af/oru/oru_hybrid.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_prepare.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_run.h"
#include "algo/af/oru/oru_windows.h"

uint32_t AFGetStartCode(int flow, ST_AF_DATA_HANDLE *h, int mode, int focus_range)
{
    const vcm_info_t *v = h->af_ctrl[flow]->vcm_info;
    af_focus_block_t &b = h->stFocusBlock[flow];
    if (mode == 0 || mode == 3) {
        b.next_stage = ORU_STAGE_COARSE;
        h->trip[flow].dir = mode == 0 ? 1 : -1;
        return static_cast<uint32_t>(mode == 0 ? v->offsetInit : v->fullRange);
    }
    b.next_stage = ORU_STAGE_TRY;
    h->trip[flow].dir = b.curr_pos.code - v->offsetInit < focus_range / 2 ? 1 : -1;
    return static_cast<uint32_t>(b.curr_pos.code);
}
void AFGetLowConfSuggestCode(int flow, ST_AF_DATA_HANDLE *h, int)
{
    h->usHybridSuggestCode[flow] = static_cast<uint16_t>(h->stFocusBlock[flow].uiCurCodeBak);
    h->init_direction[flow] = 1;
}
uint32_t AFAlignSuggestCode(int flow, ST_AF_DATA_HANDLE *h, uint32_t code, int)
{
    const vcm_info_t *v = h->af_ctrl[flow]->vcm_info;
    const int32_t c = static_cast<int32_t>(code);
    return static_cast<uint32_t>(c < v->offsetInit ? v->offsetInit : (c > v->fullRange ? v->fullRange : c));
}

// orutrig: routines of the first half, the motion detection and the orchestration that trigger detection calls
#include "algo/af/oru/oru_trigger.h"

