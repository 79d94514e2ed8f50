// Result operations, PD reference windows and fast PD focus of the
// single-camera AF.
#include "algo/af/lumo/lumo_result.h"

#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_pd.h"

namespace lumo {

// Folds mResult into the values a caller may get: 0, 1, 7 and 8 pass through and any other becomes
// 2, so an mResult of 5 is returned as 2. The folded value is also kept in fResult, while mResult
// itself is not changed.
int lumo_af_return_af_result(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t m = h->mResult;
    const int32_t r = (m == 0 || m == 1 || m == 7 || m == 8) ? m : 2;
    h->fResult = r;
    LUMO_FV_LOGD("[smartAf]af_return_af_result: mResult[%d] = %d, fResult = %d bDarkScreenFlag = %d\n", h->flow, m,
                 r, h->bDarkScreenFlag);
    fv_debug_line(core, "AFdebug: mResult[%d] = %d\n", h->flow, m);
    return r;
}

int lumo_af_set_forced_result(zel_afcore_t *core, int32_t result)
{
    (void)core;
    (void)result;
    LUMO_FV_LOGI("[smartAf]af_set_forced_result\n");
    return 0;
}

int lumo_af_set_stopped_state(zel_afcore_t *core)
{
    fv_h(core)->bStopped = 1;
    return 0;
}

namespace {

// Takes the first window in list order whose pd_flag is 1 and ignores the rest, so the order of
// the list is the priority. With no flagged window iConfidence stays 0 and no start code is worked
// out.
void reference_window(int flow, zel_afcore_t *core, const int *windows, int count)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    h->pd.iConfidence = 0;
    for (int i = 0; i < count; i++) {
        const int w = windows[i];
        if (h->pd.stPDWin[w].pd_flag != 1)
            continue;
        LUMO_FV_LOGI("window %d Confidence Reference\n", w);
        h->pd.iConfidence = PD_CONF_MIDDLE;
        AFPDStartCode(flow, w, core);
        LUMO_FV_LOGI("Low Confidence, curr_code: %d pdcode: %d, uPDCode: %d, direction: %d\n", h->pos,
                     h->pd.stPDWin[w].pd_code, h->pd.uPDCode, h->pd.direction);
        return;
    }
}

}  // namespace

void get_taf_pd_info(int flow, zel_afcore_t *core)
{
    static const int kTaf[] = {4, 5};
    reference_window(flow, core, kTaf, 2);
}

void get_caf_pd_info(int flow, zel_afcore_t *core)
{
    static const int kCaf[] = {4, 5, 6, 7};
    reference_window(flow, core, kCaf, 4);
}

// Works over two calls: the first, with inFastAFProcess at 0, sends the lens to uPDCode, and the
// second finds the count at 2 and ends the run. The finish is thus reported at least one call
// after the lens command.
void PDAFHighConfidenceProcess(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    LUMO_FV_LOGI("only PDAF: inFastAFProcess = %d\n", h->pd.inFastAFProcess);
    if (h->pd.inFastAFProcess == 0) {
        h->finalTop.code = h->pd.uPDCode;
        LumoAFSetVcmCode(flow, h->pd.uPDCode, core);
    }
    h->pd.inFastAFProcess += 1;
    if (h->pd.inFastAFProcess >= 2)
        af_trigger_fastAF(flow, core);
}

// Ends the fast run by setting pdaf_fastaf_finish_flag, which AFRunningUpdateInfo tests to choose
// its fast-PD branch.
void af_trigger_fastAF(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_pd_state_t &pd = h->pd;
    LUMO_FV_LOGI(" af_trigger_fastAF\n");
    pd.pdaf_fastaf_finish_flag = 1;
    LumoAFSetFocusResult(flow, 1, core);
    // The current code is taken from finalTop, so finalTop.code must be set before this call, as
    // the first pass of PDAFHighConfidenceProcess does.
    h->af_ctrl->curr.code = static_cast<uint32_t>(h->finalTop.code);
    if (pd.bPDAFActive == 1) {
        // the fast-AF bookkeeping of the PD state: selected window, two bytes, eight words
        pd.Window = -1;
        pd.wait = 0;
        pd.bPDMovedWhileMoving = 0;
        pd.bPDinProcess = pd.forward = pd.backward = pd.bForwardSmallWin = 0;
        pd.bBackwardSmallWin = pd.Scene = pd.bVCMMoving = pd.bPDProcessDone = 0;
        LUMO_FV_LOGI(" FastAF End Code Pos: %d\n", static_cast<int>(h->af_ctrl->curr.code));
    }
    h->enlarge_flag = 0;
}

}  // namespace lumo
