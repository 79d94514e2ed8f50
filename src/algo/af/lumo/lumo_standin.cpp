// Stand-ins of the single-camera core for routines built elsewhere; each
// block is deleted when its real routine lands.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"

namespace lumo {

// lumoa: result operations.
int lumo_af_return_af_result(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    return h != nullptr ? h->mResult : 0;
}
int lumo_af_set_forced_result(zel_afcore_t *core, int32_t result)
{
    (void)core;
    (void)result;
    return 0;
}
int lumo_af_set_stopped_state(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h != nullptr)
        h->bStopped = 1;
    return 0;
}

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
// A touch starts a run when none is going; nothing else triggers.
void LumoAFTriggerDet(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (afType == 2 && h->eFocusState == 0) {
        h->eFocusState = 3;
        h->bDetectToFocus = 1;
        h->bFirstTrigger = 0;
    }
    h->MStage = 2;
}
void LumoAFTriggerParamInit(zel_afcore_t *core)
{
    (void)core;
}
void AFClearContrastArray(int flow, zel_afcore_t *core)
{
    (void)flow;
    (void)core;
}
void AFMotionParamInit(lumo_motion_det_t *motion)
{
    if (motion != nullptr)
        memset(motion, 0, sizeof(*motion));
}
int LumoAFFaceWinCheck(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    return h->face.bFaceDetect == 1 ? 0 : -1;
}
int PDAFLowLightCondition(zel_afcore_t *core)
{
    (void)core;
    return 0;
}

// lumoa: PD focus and video AF.
void LumoPDAFConfigPara(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    h->pd.iSetParaSkipFrames = 0;
}
int LumoPDAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)flow;
    (void)afType;
    (void)core;
    return 0;
}
int LumoVAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)flow;
    (void)afType;
    (void)core;
    return 0;
}

void AFSetFineStepNearInfinity(zel_afcore_t *core)
{
    (void)core;
}

void AFSmoothSetVcmCode(int flow, int32_t code, zel_afcore_t *core)
{
    LumoAFSetVcmCode(flow, code, core);
}
int AdjustSetWindowLumo(zel_afcore_t *core)
{
    (void)core;
    return 0;
}

// lumoa: contrast search. A plain hill climb stands in for the curve
// recognition and the top-code search: the sweep goes on while the FV
// rises and ends on the best code once it has fallen below 3/4 of it.
namespace {
int32_t climb_step(ST_AF_DATA_HANDLE *h, af_trip_t *trip, af_top_t *curr, zel_afcore_t *core)
{
    if (curr->contrast > trip->top.contrast) {
        trip->top = *curr;
    }
    const bool past = trip->top.contrast > 0 && static_cast<int64_t>(curr->contrast) * 4 <
                                                    static_cast<int64_t>(trip->top.contrast) * 3;
    const int32_t next = curr->code + trip->step * trip->dir;
    const bool end = trip->dir > 0 ? next > trip->end_pos : next < trip->end_pos;
    if (past || end || trip->step <= 0)
        return 7;
    trip->step_cnt++;
    LumoAFSetVcmCode(h->flow, next, core);
    return 4;
}
}  // namespace
void AFSaveFocusTripInfo(int flow, zel_afcore_t *core)
{
    (void)flow;
    (void)core;
}
int32_t AFRecogniseCurve(int flow, af_trip_t *trip, af_top_t *curr, vcm_info_t *info, zel_afcore_t *core)
{
    (void)flow;
    (void)info;
    const int32_t r = climb_step(handle_of(core), trip, curr, core);
    return r == 7 ? 7 : 4;
}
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
int FocusProcessCoarseEnd(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)afType;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    LumoAFSetVcmCode(flow, h->trip.top.code, core);
    h->stage = 7;
    return 0;
}
int32_t AFSearchTopCode(int flow, zel_afcore_t *core, af_trip_t *trip, af_top_t *curr, int32_t *outCode)
{
    (void)flow;
    const int32_t r = climb_step(handle_of(core), trip, curr, core);
    if (outCode != nullptr)
        *outCode = trip->top.code;
    return r;
}
int32_t AFSearchFaceTopCode(int flow, af_trip_t *trip, af_top_t *curr, zel_afcore_t *core)
{
    (void)flow;
    return climb_step(handle_of(core), trip, curr, core);
}
void AFCalLightNum(const uint32_t *hist, float scale, int32_t *count)
{
    (void)hist;
    (void)scale;
    if (count != nullptr)
        *count = 0;
}
void AFAdjustRect(const af_rect_t *in, af_rect_t *out, int32_t startCode, zel_afcore_t *core)
{
    (void)startCode;
    (void)core;
    *out = *in;
}
int FocusProcessWaitStable(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    AFCalTripRange(flow, &h->trip, h->curr_pos.code, h->next_stage, core, h->eAFType);
    h->trip.histtop = {0, h->trip.top.code};
    h->stage = h->next_stage;
    h->iCoarseCnt = 0;
    return 0;
}
int FocusProcessEnd(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->af_ctrl != nullptr)
        h->af_ctrl->curr.code = static_cast<uint32_t>(h->pos);
    h->enlarge_flag = 0;
    h->bRunFinished = 1;
    LumoAFSetFocusResult(flow, h->trip.top.contrast > 0 ? 1 : 2, core);
    h->stage = 0;
    return 0;
}
int FocusProcessSetResult(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    h->stage = 0;
    if (h->eFocusMode == 6)
        h->eFocusState = 2;
    return 0;
}
void AFSaveStepInfo(int flow, zel_afcore_t *core)
{
    (void)flow;
    (void)core;
}
int32_t AFRatioLevel(int32_t value, int32_t total)
{
    if (value <= total / 5)
        return 0;
    if (value <= total / 2)
        return 1;
    if (value < 4 * total / 5)
        return 2;
    return 3;
}
void AFCalTripRangeInHybrid(int flow, af_trip_t *trip, af_top_t *curr, int32_t nextStage, zel_afcore_t *core)
{
    AFCalTripRange(flow, trip, curr->code, nextStage, core, handle_of(core)->eAFType);
}
int lumo_check_focus_need_flash(zel_afcore_t *core, int32_t flashMode, int32_t assistMode, int32_t expoValue)
{
    (void)core;
    (void)flashMode;
    (void)assistMode;
    (void)expoValue;
    return 0;
}

}  // namespace lumo
