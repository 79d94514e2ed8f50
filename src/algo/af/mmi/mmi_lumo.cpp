// The single-camera core's factory-test entries: its MMI type, the contrast
// AF and the 7 cm test over the MMI state hung at the AF core. The words the
// normal single-camera AF shares with the MMI run (stage, AF type, focus mode
// and state, focus stages, AE lock pair, result, init failure, OTP codes, the
// lens code last commanded, the trip, the focus block and its curves, the
// search and frame words, the open-camera and trigger-source flags, the
// frame's device information, sizes, rectangles and statistics, the debug
// record, the face and touch-history words) are taken from its data handle
// before each frame and handed back after it.
#include <cstring>

#include "algo/af/lumo/lumo_handle.h"
#include "algo/af/mmi/mmi_context.h"
#include "algo/af/mmi/mmi_log.h"
#include "platform/mem_manager.h"

namespace {

::af_ctrl *ctrl_of(lumo::ST_AF_DATA_HANDLE *h)
{
    // The single-camera record has the dual-camera layout (both 176 bytes, same offsets).
    static_assert(sizeof(lumo::af_ctrl) == sizeof(::af_ctrl), "af_ctrl layouts");
    return reinterpret_cast<::af_ctrl *>(h->af_ctrl);
}

int32_t flow_of(const lumo::ST_AF_DATA_HANDLE *h)
{
    return h->flow == 1 ? 1 : 0;
}

afcore_context_mmi *state_of(zel_afcore_t *core, lumo::ST_AF_DATA_HANDLE *h)
{
    // Created without an af_ctrl record too: after a failed smartAF init the
    // factory test reports the failure and runs its error stage.
    afcore_context_mmi *c = mmi_ctx(core);
    if (c == nullptr && LumoMMIStateCreate(core, h->afdevice, &h->vcm_info, ctrl_of(h), flow_of(h)) == 0)
        c = mmi_ctx(core);
    return c;
}

// One word of both: take = core to factory test (before a frame), else back.
template <typename M, typename L>
void share_word(M &mmiWord, L &coreWord, bool take)
{
    if (take)
        mmiWord = static_cast<M>(coreWord);
    else
        coreWord = static_cast<L>(mmiWord);
}

void share_rect(af_rect_t &mmiRect, af_rect_t &coreRect, bool take)
{
    share_word(mmiRect, coreRect, take);
}

// Records of one layout under two types: copied byte for byte.
void share_bytes(void *mmiRec, void *coreRec, size_t size, bool take)
{
    if (take)
        memcpy(mmiRec, coreRec, size);
    else
        memcpy(coreRec, mmiRec, size);
}

void share_curve(mmi_curve_t &mmiCurve, lumo::af_curve_t &coreCurve, bool take)
{
    static_assert(sizeof(mmi_curve_t) == sizeof(lumo::af_curve_t), "curve layouts");
    share_bytes(&mmiCurve, &coreCurve, sizeof(mmiCurve), take);
}

// The run words both AFs keep as one: the trip, the focus block and its
// curves, the search and frame words, the trigger-source flags the trigger
// delay reads, the frame's device information, sizes, rectangles, statistics
// and the AF debug record. Whatever either AF sets or clears (the core's stop focus and
// trigger manager among them) is what the other finds.
void share_run_words(afcore_context_mmi *c, lumo::ST_AF_DATA_HANDLE *h, int32_t flow, bool take)
{
    share_word(c->MStage, h->MStage, take);
    share_word(c->eAFType, h->eAFType, take);
    share_word(c->eFocusMode, h->eFocusMode, take);
    share_word(c->eFocusState, h->eFocusState, take);
    share_word(c->focusStage[flow], h->stage, take);
    // The AE lock pair is the core's: a lock either AF took is released by
    // the other's stop focus or common init.
    share_word(c->aeLock[flow].state, h->iAELockState, take);
    share_word(c->aeLock[flow].locked, h->bAElockFlag, take);
    // The lens code last commanded, by either AF.
    share_word(c->focus[flow].uiCurCodeBak, h->pos, take);
    share_rect(c->faceRectSave, h->face.stInitFaceRect, take);
    share_word(c->bFaceSave, h->face.bFaceSave, take);
    share_word(c->bSaveTAFHist, h->bSaveTAFHist, take);

    mmi_trip_t &t = c->trip[flow];
    lumo::af_trip_t &ht = h->trip;
    share_word(t.start_pos, ht.start_pos, take);
    share_word(t.end_pos, ht.end_pos, take);
    share_word(t.stride, ht.step, take);
    share_word(t.dir, ht.dir, take);
    share_word(t.step_cnt, ht.step_cnt, take);
    share_word(t.top.fv, ht.top.contrast, take);
    share_word(t.top.code, ht.top.code, take);
    share_word(t.top.third, ht.topWord, take);
    share_word(t.cand_top.fv, ht.histtop.contrast, take);
    share_word(t.cand_top.code, ht.histtop.code, take);
    share_word(t.hold_cnt, ht.hold_cnt, take);
    share_word(t.af_analysis, ht.af_analysis, take);

    mmi_focus_block_t &f = c->focus[flow];
    share_word(f.curr_pos.fv, h->curr_pos.contrast, take);
    share_word(f.curr_pos.code, h->curr_pos.code, take);
    share_curve(f.fvCurve, h->curve[0], take);
    share_curve(f.fv2Curve, h->curve[1], take);
    share_curve(f.faceFvCurve, h->curve[2], take);
    share_word(f.point_light_Flag, h->point_light_Flag, take);

    share_word(c->nextFocusStage[flow], h->next_stage, take);
    share_word(c->down_hill[flow], h->down_hill, take);
    share_word(c->bCoarseSkipFrame[flow], h->bCoarseSkipFrame, take);
    share_word(c->infinite_wait_frame_cnt[flow], h->infinite_wait_frame_cnt, take);
    share_word(c->frame_count[flow], h->frame_count, take);
    share_word(c->continue_steps, h->continue_steps, take);
    share_word(c->defaultWin[0], h->iDefaultWinWidth, take);
    share_word(c->defaultWin[1], h->iDefaultWinHeight, take);
    share_rect(c->rect_used, h->rect_used, take);

    // The open-camera flag is the core's: its variable initialisation sets
    // it, and the first touch or open-camera trigger of either AF clears it.
    share_word(c->bOpenCamera, h->bFirstTrigger, take);
    share_word(c->last_contrast, h->windowWords[2], take);  // the core's last search contrast
    share_word(c->fv2Curr[flow], h->iFvZone, take);         // window 2's focus value of the frame

    // Trigger-source flags: the core's trigger manager raises them, the
    // factory test's trigger delay reads them and its resets clear them.
    share_word(c->triggerSrc[0], h->bTriggerMove, take);
    share_word(c->triggerSrc[1], h->bTriggerMoveToHold, take);
    share_word(c->triggerSrc[2], h->bTriggerReturnToHold, take);

    // Device information, sizes, focus rectangle and statistics of the frame.
    share_word(c->iso, h->iso, take);
    share_word(c->expotime, h->exposure_time, take);
    share_word(c->gain, h->ae_gain, take);
    share_word(c->ae_stable, h->ae_stable, take);
    share_word(c->fps, h->iFps, take);
    share_word(c->iAWBratio, h->iAWBratio, take);
    share_word(c->aeLum, h->devWord150, take);  // the core's current luminance (af_get_ae_lum)
    share_word(c->flashMode, h->flash_mode, take);
    share_word(c->iZoom, h->iZoom, take);
    share_word(c->preview_width, h->preview_width, take);
    share_word(c->preview_height, h->preview_height, take);
    share_word(c->raw_width, h->raw_width, take);
    share_word(c->raw_height, h->raw_height, take);
    share_word(c->crop_width, h->crop_width, take);
    share_word(c->crop_height, h->crop_height, take);
    share_word(c->iResize, h->fCropAreaRatio, take);
    share_rect(c->mFocusRect, h->mFocusRect, take);
    static_assert(sizeof(c->gsensor) == sizeof(h->gsensor), "g-sensor record");
    static_assert(sizeof(c->stat) == sizeof(h->statCopy), "statistics copy");
    share_bytes(&c->gsensor, h->gsensor, sizeof(c->gsensor), take);
    share_bytes(c->stat, h->statCopy, sizeof(c->stat), take);
    share_word(c->statPtr, h->pStat, take);

    // One AF debug record: the words the factory test does not write carry
    // what the core wrote, and the other way round.
    share_word(c->debug, h->debug, take);
}

void take_shared(afcore_context_mmi *c, lumo::ST_AF_DATA_HANDLE *h)
{
    const int32_t flow = flow_of(h);
    c->afdevice = h->afdevice;
    c->flow = flow;
    c->af_ctrl[flow] = reinterpret_cast<::af_ctrl *>(h->af_ctrl);
    c->bSmartAFInitError = h->bInitFailFlag;
    c->singleOtp[0] = static_cast<uint32_t>(h->otp.start);
    c->singleOtp[1] = static_cast<uint32_t>(h->otp.end);
    // The debug record's second rectangle is the core's large window.
    c->secondRect = h->stLargeRect;
    // Face words the factory run only reads.
    c->bFaceDetect = h->face.bFaceDetect;
    c->faceRect = h->face.stFaceLockRect;
    // The focus history is the core's; a touch run's end logs its last word (iLuma).
    memcpy(&c->focusHist[MMI_HIST_WORDS - 1], h->tafHist + sizeof(h->tafHist) - sizeof(int32_t), sizeof(int32_t));
    share_run_words(c, h, flow, true);
}

// tafSaves: the state's count of saved TAF histories before the frame.
void give_shared(afcore_context_mmi *c, lumo::ST_AF_DATA_HANDLE *h, uint32_t tafSaves)
{
    share_run_words(c, h, c->flow, false);
    h->mResult = c->mResult[c->flow];
    // A touch run ended this frame: the core's history is the one kept.
    if (c->tafHistSaves != tafSaves)
        memcpy(h->tafHistSaved, h->tafHist, sizeof(h->tafHistSaved));
}

// No factory-test state could be made (its block was not to be had): the
// frame is the error stage's, so the result the normal AF left is not
// reported as the factory test's (0 while a focus run is on, else 7).
int no_state(lumo::ST_AF_DATA_HANDLE *h)
{
    if (h != nullptr) {
        h->mResult = h->eFocusState == FOCUS_STATE_RUNNING ? MMI_RESULT_FAIL : MMI_RESULT_NONE;
        h->MStage = MMI_STAGE_ERROR;
    }
    return 0;
}

}  // namespace

namespace lumo {

int LumoMMIAFGetMMIMode(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr || h->afdevice == nullptr)
        return -1;
    afcore_context_mmi *c = state_of(core, h);
    int32_t type = 0;
    if (h->afdevice->af_get_mmi_mode == nullptr || h->afdevice->af_get_mmi_mode(h->afdevice, &type) != 0) {
        MMI_LOGE("[MMIAF]MMIAFGetMMIMode: illegal MMIType\n");
        h->MStage = MMI_STAGE_ERROR;
        if (c != nullptr)
            c->MStage = MMI_STAGE_ERROR;
        return -1;
    }
    h->MMIType = type;
    if (c != nullptr)
        c->bMMITestMode = type;
    return 0;
}

int MMIAF(zel_afcore_t *core, int32_t afType)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    afcore_context_mmi *c = h != nullptr ? state_of(core, h) : nullptr;
    if (c == nullptr)
        return no_state(h);
    if (c->dual)
        return 0;
    take_shared(c, h);
    const uint32_t tafSaves = c->tafHistSaves;
    mmi::MMIAFRun(c, afType);
    give_shared(c, h, tafSaves);
    return 0;
}

int MMISevenCm(zel_afcore_t *core, int32_t afType)
{
    (void)afType;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    afcore_context_mmi *c = h != nullptr ? state_of(core, h) : nullptr;
    if (c == nullptr)
        return no_state(h);
    if (c->dual)
        return 0;
    take_shared(c, h);
    const uint32_t tafSaves = c->tafHistSaves;
    mmi::MMISevenCmRun(c);
    give_shared(c, h, tafSaves);
    return 0;
}

void LumoMMIOnPrepare(zel_afcore_t *core)
{
    afcore_context_mmi *c = mmi_ctx(core);
    if (c != nullptr && !c->dual)
        c->bAlgoConfigPending = 1;
}

void LumoMMIOnVariableInit(zel_afcore_t *core)
{
    afcore_context_mmi *c = mmi_ctx(core);
    if (c != nullptr && !c->dual)
        c->bOpenCamera = 1;
}

void LumoMMIOnCommonInit(zel_afcore_t *core)
{
    afcore_context_mmi *c = mmi_ctx(core);
    if (c != nullptr && !c->dual) {
        // The baseline goes with the count: the next five samples are summed
        // into it from zero, not onto the last scene's mean.
        c->envCount = 0;
        c->envDiff = 0;
        memset(&c->envBase, 0, sizeof(c->envBase));
        memset(c->envHist, 0, sizeof(c->envHist));
    }
}

}  // namespace lumo

void LumoMMIStateDestroy(zel_afcore_t *afcore)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    if (c == nullptr || c->dual)
        return;
    memory_free(c);
    afcore->mmi_context = nullptr;
}
