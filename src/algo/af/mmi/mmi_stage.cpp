// Factory-test contrast AF: the run state's lifecycle, the per-frame stage
// machine, the frame inputs with the focus rectangle, the statistics windows
// and the dual-camera top-contrast measurement.
#include <cmath>
#include <cstring>

#include "algo/af/mmi/mmi_context.h"
#include "algo/af/mmi/mmi_log.h"
#include "algo/af/mmi/mmi_wrap.h"
#include "algo/algo_sat.h"
#include "platform/mem_manager.h"

namespace {
// Upper bound for both preview sides. MMIAFRunCommonInit and oru_af_get_top_contrast give up on a
// preview side outside 1 to 4096, while MMIAFCheckSize lets the single camera carry on with one.
constexpr uint32_t kMaxPreview = 4096;
// Smallest preview side on which the centred windows fit: for the 160 window, 160 / 2 - 80 gives
// an origin of 0, and one pixel pair less would make it negative.
constexpr uint32_t kMinPreview = 160;
// Side of the centred square that replaces a rectangle lying outside the preview or one
// MMIAFRectAdjust does not keep in place. kDefaultWin is the square used when there is no
// rectangle at all, and the one whose area oru_af_get_top_contrast normalises by.
constexpr int32_t kProtectWin = 140;
constexpr int32_t kDefaultWin = 160;
// First side length accepted as it is. keep_side_inside turns anything shorter into kMinSide - 1,
// so 10 is a result of the adjustment but is not itself accepted as input.
constexpr int32_t kMinSide = 11;
constexpr int32_t kFixedIso = 32;
constexpr int32_t kFixedAwbRatio = 256;
constexpr int32_t kDefaultFps = 30;
// Stands in on the third axis when the gravity sensor's first sample is zero on all three.
constexpr int32_t kGravity = 980;
}  // namespace

// The afcore's MMI record, or null when it has none (its creation failed):
// every dual-camera operation reads the record, so without one it does
// nothing (a null dereference) and answers as stated at its site.
afcore_context_mmi *mmi_ctx(zel_afcore_t *afcore)
{
    return afcore == nullptr ? nullptr : static_cast<afcore_context_mmi *>(afcore->mmi_context);
}

namespace mmi {

// Points the shared-state pointers at the words inside the same record, so the code that works
// through c->sh needs no knowledge of where the words live. The pointers are addresses into *c:
// the record must not be moved or copied afterwards, and zeroing it would wipe them, which is why
// OruMMICreate clears the record first and binds second.
void mmi_bind_own(ctx_t *c)
{
    mmi_shared_t &s = c->sh;
    mmi_own_words_t &o = c->own;
    s.MStage = &o.MStage;
    s.eAFType = &o.eAFType;
    s.eFocusMode = &o.eFocusMode;
    s.eFocusState = &o.eFocusState;
    s.giNumFlagDoAF = &o.giNumFlagDoAF;
    s.phone = &o.phone;
    s.screens = &o.screens;
    s.bMMITestMode = &o.bMMITestMode;
    s.bSmartAFInitError = &o.bSmartAFInitError;
    s.bOpenCamera = &o.bOpenCamera;
    for (int k = 0; k < 3; k++) {
        s.triggerSrc[k] = &o.triggerSrc[k];
        s.flashTriggerParam[k] = &o.flashTriggerParam[k];
    }
    s.iso = &o.iso;
    s.expotime = &o.expotime;
    s.gain = &o.gain;
    s.ae_stable = &o.ae_stable;
    s.fps = &o.fps;
    s.iAWBratio = &o.iAWBratio;
    s.aeLum = &o.aeLum;
    s.flashMode = &o.flashMode;
    s.iZoom = &o.iZoom;
    s.gsensor = &o.gsensor;
    // The sensor place is handed over as the address of its first sample together with a byte
    // count. MMIAFDeviceCheckSensor copies that many bytes from the start of a sample record, so
    // the samples have to sit at the start of the record for the two to line up.
    s.asensor = o.asensor.xyz[0];
    s.asensorBytes = sizeof(o.asensor);
    s.preview_width = &o.preview_width;
    s.preview_height = &o.preview_height;
    s.raw_width = &o.raw_width;
    s.raw_height = &o.raw_height;
    s.crop_width = &o.crop_width;
    s.crop_height = &o.crop_height;
    s.iResize = &o.iResize;
    s.mFocusRect = &o.mFocusRect;
    s.rect_used = &o.rect_used;
    s.secondRect = &o.secondRect;
    s.defaultWin[0] = &o.defaultWin[0];
    s.defaultWin[1] = &o.defaultWin[1];
    s.continue_steps = &o.continue_steps;
    s.last_contrast = &o.last_contrast;
    s.statPtr = &o.statPtr;
    // Kept as a byte pointer because mmi_stat and mmi_set_stat compute byte offsets of 8 per word.
    s.stat = reinterpret_cast<uint8_t *>(o.stat);
    s.debug = &o.debug;
    s.bFaceDetect = &o.bFaceDetect;
    s.bFaceSave = &o.bFaceSave;
    s.bSaveTAFHist = &o.bSaveTAFHist;
    s.faceRect = &o.faceRect;
    s.faceRectSave = &o.faceRectSave;
    s.focusHist = o.focusHist;
    s.tafHist = o.tafHist;
    s.histWords = MMI_HIST_WORDS;
    s.otpCode[0] = &o.otpCode[0];
    s.otpCode[1] = &o.otpCode[1];
    s.vcm = &o.vcm_info;
    // These are the words held once per flow. ctrl is bound to the address of the slot in c->own,
    // not to the record, so an allocation or a free done later is seen through c->sh without
    // binding again.
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        s.ctrl[f] = &o.ctrl[f];
        s.focusStage[f] = &o.focusStage[f];
        s.nextFocusStage[f] = &o.nextFocusStage[f];
        s.trip[f] = &o.trip[f];
        s.curr_pos[f] = &o.curr_pos[f];
        s.fvCurve[f] = &o.fvCurve[f];
        s.fv2Curve[f] = &o.fv2Curve[f];
        s.faceFvCurve[f] = &o.faceFvCurve[f];
        s.point_light_Flag[f] = &o.point_light_Flag[f];
        s.uiCurCodeBak[f] = &o.uiCurCodeBak[f];
        s.down_hill[f] = &o.down_hill[f];
        s.bCoarseSkipFrame[f] = &o.bCoarseSkipFrame[f];
        s.infinite_wait_frame_cnt[f] = &o.infinite_wait_frame_cnt[f];
        s.frame_count[f] = &o.frame_count[f];
        s.fv2Curr[f] = &o.fv2Curr[f];
        s.bFocusEnded[f] = &o.bFocusEnded[f];
        s.bFocusFinished[f] = &o.bFocusFinished[f];
        s.mResult[f] = &o.mResult[f];
        s.aeLockState[f] = &o.aeLock[f].state;
        s.aeLocked[f] = &o.aeLock[f].locked;
    }
}

// The flow's af_ctrl record, or null where there is none (before the
// smartAF init allocates them, after the uninitialisation frees them, a flow
// outside the pair). Each caller skips the one use it cannot make of a
// missing record, which would be a null dereference.
af_ctrl *flow_ctrl(const ctx_t *c, int32_t flow)
{
    // Two levels can be empty: the slot address, when nothing is bound, is tested here, and the
    // slot's content, when no record is allocated, is returned as the null that callers test for.
    if (flow < 0 || flow >= MMI_FLOWS || c->sh.ctrl[flow] == nullptr)
        return nullptr;
    return *c->sh.ctrl[flow];
}

// The lens settings belonging to a flow's own record, distinct from the shared c->sh.vcm that
// MMIAFVaribleInit copies into them. Null when the flow has no record or the record has no
// settings attached.
vcm_info_t *flow_vcm(ctx_t *c, int32_t flow)
{
    af_ctrl *ctrl = flow_ctrl(c, flow);
    return ctrl != nullptr ? ctrl->vcm_info : nullptr;
}

// Reads one 64-bit statistics word by index; word 1 is bytes 8 to 15. The copy goes through memcpy
// because the buffer is addressed as bytes, which makes no demand on alignment. The index is not
// checked, so the caller keeps it inside the buffer.
uint64_t mmi_stat(const ctx_t *c, uint32_t word)
{
    uint64_t v;
    memcpy(&v, c->sh.stat + 8 * word, sizeof(v));
    return v;
}

void mmi_set_stat(ctx_t *c, uint32_t word, uint64_t value)
{
    memcpy(c->sh.stat + 8 * word, &value, sizeof(value));
}

// The three words feed the "active" test in MMIAFDelayTrigger, so clearing them drops a request
// that has not yet been turned into a trigger.
void clear_trigger_sources(ctx_t *c)
{
    for (int k = 0; k < 3; k++)
        *c->sh.triggerSrc[k] = 0;
}

// With flow_end, gives the half-open range of flows an operation covers. A single camera covers
// just its own flow, for example 1 to 2 for flow 1; the dual camera starts at 0.
int32_t flow_begin(const ctx_t *c)
{
    return c->dual ? 0 : c->flow;
}

// In dual mode the end follows the camera count, limited to 0 and MMI_FLOWS. A count of 0 or less
// gives an empty range, so loops over it do nothing. That is the case right after
// MMIAFVaribleInit, which sets the count to 0.
int32_t flow_end(const ctx_t *c)
{
    if (!c->dual)
        return c->flow + 1;
    // A camera count past the pair (from the AF device) would index past the per-flow arrays.
    return c->cameraNum < 0 ? 0 : (c->cameraNum > MMI_FLOWS ? MMI_FLOWS : c->cameraNum);
}

// In dual mode the flow argument is ignored and both flows take the same result, which keeps the
// merge in OruMMIAFReturnAFResult from seeing a stale value on the other flow.
void set_results(ctx_t *c, int32_t flow, int32_t result)
{
    if (c->dual) {
        *c->sh.mResult[0] = result;
        *c->sh.mResult[1] = result;
    } else {
        *c->sh.mResult[flow] = result;
    }
}

// Unlocks exposure on the device without asking whether it was locked, then records it: state 3
// together with a cleared locked word is the pair the other unlocking places write too. The words
// live in shared state and not in the af_ctrl record, so the call also works once the records are
// freed.
void release_ae(ctx_t *c, int32_t flow)
{
    c->afdevice->af_set_ae_lock(c->afdevice, flow, 0);
    *c->sh.aeLockState[flow] = 3;
    *c->sh.aeLocked[flow] = 0;
}

// ---- lifecycle ---------------------------------------------------------------------------------------

int MMIAFMemoryMalloc(ctx_t *c)
{
    c->own_ctrl = 1;  // what is allocated here is freed by the uninitialisation, also after a failure
    // Only missing records are allocated and zeroed. A second call therefore keeps what is there,
    // contents included, and a call after a partial failure fills in the rest.
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        if (c->own.ctrl[f] == nullptr) {
            c->own.ctrl[f] = static_cast<af_ctrl *>(memory_alloc(sizeof(af_ctrl)));
            if (c->own.ctrl[f] == nullptr) {
                MMI_LOGE("[MMI]MMIAFMemoryMalloc: malloc is failed in %s function at line#%d\n\n", __func__,
                         __LINE__);
                *c->sh.bSmartAFInitError = 1;
                return -1;
            }
            memset(c->own.ctrl[f], 0, sizeof(af_ctrl));
        }
        if (c->ctrl_vcm[f] == nullptr) {
            c->ctrl_vcm[f] = static_cast<vcm_info_t *>(memory_alloc(sizeof(vcm_info_t)));
            if (c->ctrl_vcm[f] == nullptr) {
                MMI_LOGE("[MMI]MMIAFMemoryMalloc: malloc is failed in %s function at line#%d\n\n", __func__,
                         __LINE__);
                *c->sh.bSmartAFInitError = 1;
                return -1;
            }
            memset(c->ctrl_vcm[f], 0, sizeof(vcm_info_t));
        }
        // The link is renewed on each pass, also for records that already existed, since flow_vcm
        // reaches the lens settings through it.
        c->own.ctrl[f]->vcm_info = c->ctrl_vcm[f];
    }
    return 0;
}

// Frees the records made by MMIAFMemoryMalloc and nothing else, which own_ctrl tells apart. The
// slots are nulled, so flow_ctrl answers null from here on and a second call returns at once.
void MMIAFMemoryFree(ctx_t *c)
{
    if (!c->own_ctrl)
        return;
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        if (c->own.ctrl[f] != nullptr)
            memory_free(c->own.ctrl[f]);
        if (c->ctrl_vcm[f] != nullptr)
            memory_free(c->ctrl_vcm[f]);
        c->own.ctrl[f] = nullptr;
        c->ctrl_vcm[f] = nullptr;
    }
    c->own_ctrl = 0;
}

// Puts the state back to its values before a first run. It has to follow MMIAFMemoryMalloc,
// because the per-flow state and lens settings are written into the records allocated there; flows
// without a record merely miss that part.
void MMIAFVaribleInit(ctx_t *c)
{
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        if (flow_ctrl(c, f) != nullptr) {  // no record: a null dereference
            // The lens settings are copied by value, so the step sizes MMIAFSetMMIPara writes
            // later change the flow's copy and leave the shared settings as they were given.
            flow_ctrl(c, f)->state = 3;
            if (flow_ctrl(c, f)->vcm_info != nullptr)
                *flow_ctrl(c, f)->vcm_info = *c->sh.vcm;
        }
        c->focus[f].trackMode = 0;
        c->focus[f].bTrackRectSet = 0;
        *c->sh.bCoarseSkipFrame[f] = 0;
        *c->sh.bFocusEnded[f] = 0;
        *c->sh.bFocusFinished[f] = 0;
        *c->sh.aeLocked[f] = 0;
        *c->sh.uiCurCodeBak[f] = 0;
    }
    // The camera count and IDs go back to unknown. With a count of 0 the dual-mode flow range is
    // empty, so code looping from flow_begin to flow_end touches no flow until a count is set.
    c->cameraNum = 0;
    c->primaryID = -1;
    c->secondaryID = -1;
    memset(&c->pLastRect, 0, sizeof(c->pLastRect));
    *c->sh.bFaceDetect = 0;
    clear_trigger_sources(c);
    memset(c->sh.faceRect, 0, sizeof(*c->sh.faceRect));
    memset(c->sh.faceRectSave, 0, sizeof(*c->sh.faceRectSave));
    *c->sh.bFaceSave = 0;
    *c->sh.bSaveTAFHist = 0;
    c->bStoppedState = 0;
    c->lastAFType = CAF;
    c->LastFocusAfType = CAF;
    *c->sh.bOpenCamera = 1;
    *c->sh.bSmartAFInitError = 0;
    c->bAEUnlocked = 0;
    // Makes the next MMIAFSetWindow send the filter configuration along with the window.
    c->bAlgoConfigPending = 1;
    *c->sh.bMMITestMode = 0;
    // Starting value from the lens settings; MMIAFRun sets the word to 0 at the start of each
    // frame.
    c->bPdafEnable = mmi_vcm_word(c->sh.vcm, VCM_PDAF_ENABLE);
}

// Resets the focus mode, state and stage and starts the run in the flow records. It does not touch
// curves, counters or triggers, which are left to MMIAFRunCommonInit, so callers run the two in
// this order.
void MMIAFRunInit(int32_t flow, ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFRunInit");
    MMI_LOGD_AT(op, "[MMI]MMIAFRunInit +\n");
    *c->sh.eAFType = CAF;
    *c->sh.eFocusMode = FOCUS_MODE_CONTINUOUS;
    *c->sh.eFocusState = FOCUS_STATE_STOPPED;
    if (c->dual) {
        *c->sh.focusStage[0] = 0;
        *c->sh.focusStage[1] = 0;
    } else {
        *c->sh.focusStage[flow] = 0;
    }
    *c->sh.phone = 0;
    *c->sh.screens = 0;
    // The single camera uses the flow passed in rather than c->flow; the dual camera goes up to
    // the camera count, which covers no record while the count is still 0.
    const int32_t b = c->dual ? 0 : flow, e = c->dual ? flow_end(c) : flow + 1;
    for (int32_t f = b; f < e; f++) {
        af_ctrl *ctrl = flow_ctrl(c, f);
        if (ctrl == nullptr)
            continue;  // no record: a null dereference
        ctrl->runStarted = 1;
        MMI_LOGD_AT(op,
                    "[MMI]MMIAFRunInit: curr_pos.code = 0x%x, af_ctrl[flow]->curr.code = 0x%x, uiCurCodeBak = 0x%x\n",
                    (unsigned)c->sh.curr_pos[f]->code, (unsigned)ctrl->curr.code, (unsigned)*c->sh.uiCurCodeBak[f]);
        // The lens code is restored from the backup word. MMIAFRunCommonInit loads curr_pos from
        // the same word, so the record and the current position agree when the search begins.
        ctrl->curr.code = *c->sh.uiCurCodeBak[f];
        ctrl->iStepNum = 0;
        ctrl->single_frame_af = 0;
        // The ten per-run words: timing of the last lens move and the run words.
        memset(ctrl->runClearWords, 0, sizeof(ctrl->runClearWords));
        ctrl->start_expo_time = ctrl->end_expo_time = 0;
        ctrl->delay_time = ctrl->before_time = ctrl->lens_time = ctrl->after_time = 0;
    }
    MMI_LOGD_AT(op, "[MMI]MMIAFRunInit -\n");
}

// Clears what a run accumulates: counters, triggers, environment averages, curves and exposure
// locks. The preview size is read halfway through, and a failed or out-of-range read returns -1 at
// that point, with the counters and triggers already cleared but the curves, positions and locks
// still those of the last run.
int MMIAFRunCommonInit(ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFRunCommonInit");
    MMI_LOGD_AT(op, "[MMI]MMIAFRunCommonInit +\n");
    const int32_t b = flow_begin(c), e = flow_end(c);
    for (int32_t f = b; f < e; f++) {
        *c->sh.frame_count[f] = 0;
        *c->sh.nextFocusStage[f] = 0;
    }
    c->bTriggered = 0;
    c->bTriggerPending = 0;
    c->triggerDelayCnt = 0;
    clear_trigger_sources(c);
    c->bSetWindow = 0;
    c->bNeedFocus = 0;
    c->bDetectTriggered = 0;
    *c->sh.bMMITestMode = 0;
    *c->sh.giNumFlagDoAF = 0;
    c->setParaWaitFrames = 0;
    memset(&c->envCur, 0, sizeof(c->envCur));
    memset(&c->envAvg, 0, sizeof(c->envAvg));
    for (int32_t f = b; f < e; f++)
        memset(c->sh.trip[f], 0, sizeof(*c->sh.trip[f]));

    ZelAFDeviceImpl *d = c->afdevice;
    if (d->af_get_preview_size(d, c->sh.preview_width, c->sh.preview_height) != 0) {
        MMI_LOGE_AT(op, "[MMI]MMIAFRunCommonInit: af_get_preview_size error\n");
        return -1;
    }
    // The lower limit of 1 also matters for later arithmetic, since MMIAFCheckSize and
    // oru_af_get_top_contrast divide by these sides.
    if (*c->sh.preview_width < 1 || *c->sh.preview_width > kMaxPreview || *c->sh.preview_height < 1 ||
        *c->sh.preview_height > kMaxPreview) {
        MMI_LOGE_AT(op, "[MMI]MMIAFRunCommonInit: illegal preview width/height: %d/%d\n", (int)*c->sh.preview_width,
                    (int)*c->sh.preview_height);
        return -1;
    }
    MMI_LOGD_AT(op, "[MMI]MMIAFRunCommonInit: preview_size: w = %d, h = %d\n", (int)*c->sh.preview_width,
                (int)*c->sh.preview_height);

    for (int32_t f = b; f < e; f++) {
        mmi_pos_t &cur = *c->sh.curr_pos[f];
        const af_ctrl *ctrl = flow_ctrl(c, f);
        MMI_LOGD_AT(op,
                    "[MMI]MMIAFRunCommonInit: common init: curr_pos.code = 0x%x, af_ctrl[flow]->curr.code = 0x%x, "
                    "uiCurCodeBak = 0x%x\n",
                    (unsigned)cur.code, ctrl != nullptr ? (unsigned)ctrl->curr.code : 0u,  // no record: 0
                    (unsigned)*c->sh.uiCurCodeBak[f]);
        // Start position of the search is the backed-up lens code with no focus value measured
        // there yet, matching the code MMIAFRunInit gave the record.
        cur.code = *c->sh.uiCurCodeBak[f];
        cur.fv = 0;
        c->fine_search_using_zone_index[f] = -1;
        c->zone_index_next[f] = -1;
        memset(c->sh.fvCurve[f], 0, sizeof(mmi_curve_t));
        memset(c->sh.fv2Curve[f], 0, sizeof(mmi_curve_t));
        memset(c->sh.faceFvCurve[f], 0, sizeof(mmi_curve_t));
        memset(&c->focus[f].spareCurve, 0, sizeof(mmi_curve_t));
        // A lock left from the previous run would keep exposure frozen in the new one, so it is
        // undone on the device as well as in the words. A flow that is not locked causes no device
        // call.
        if (*c->sh.aeLocked[f]) {
            *c->sh.aeLocked[f] = 0;
            *c->sh.aeLockState[f] = 3;
            d->af_set_ae_lock(d, f, 0);
            MMI_LOGD_AT(op, "[MMI]MMIAFRunCommonInit: AE lock un in common init\n");
        }
        *c->sh.infinite_wait_frame_cnt[f] = 0;
        *c->sh.point_light_Flag[f] = 0;
        *c->sh.bCoarseSkipFrame[f] = 0;
        *c->sh.aeLocked[f] = 0;
        *c->sh.bFocusEnded[f] = 0;
    }
    *c->sh.iZoom = 100;
    c->iZoomBak = 100;
    clear_trigger_sources(c);
    c->bEnvChanged = 0;
    c->bSceneChanged = 0;
    c->bAEUnlocked = 0;
    *c->sh.continue_steps = 3;
    *c->sh.last_contrast = 1000000;
    MMI_LOGD_AT(op, "[MMI]MMIAFRunCommonInit -\n");
    return 0;
}

// Ends a failed frame by reporting a result, resetting the run and going back to GET_INFO for the
// next frame. If the reset itself fails the stage remains ERROR, so the next MMIAFRun call comes
// straight back here and tries again.
void MMIAFError(int32_t flow, ctx_t *c)
{
    // The result has to be settled before MMIAFRunInit, which sets the focus state to STOPPED:
    // afterwards a search that was running could no longer be told apart, and FAIL would turn into
    // NONE. Only FOCUS_STATE_RUNNING counts as a failure; an error in any other state, a single
    // run included, reports NONE.
    const char *op = MMI_STEP_NAME(c, "MMIAFError");
    *c->sh.mResult[flow] = *c->sh.eFocusState == FOCUS_STATE_RUNNING ? MMI_RESULT_FAIL : MMI_RESULT_NONE;
    MMI_LOGD_AT(op, "[MMI]MMIAFError: 0 AFError[%4d %4d] \n", (int)c->pLastRect.width, (int)c->pLastRect.height);
    MMIAFRunInit(flow, c);
    MMI_LOGD_AT(op, "[MMI]MMIAFError: 1 AFError[%4d %4d] \n", (int)c->pLastRect.width, (int)c->pLastRect.height);
    if (MMIAFRunCommonInit(c) != 0) {
        MMI_LOGE_AT(op, "[MMI]MMIAFError: error in MMIAFRunCommonInit\n");
        return;
    }
    MMI_LOGD_AT(op, "[MMI]MMIAFError: 2 AFError[%4d %4d] \n", (int)c->pLastRect.width, (int)c->pLastRect.height);
    *c->sh.MStage = MMI_STAGE_GET_INFO;
}

// ---- stage machine -----------------------------------------------------------------------------------

void MMIAFFillDebug(ctx_t *c)
{
    // Adds the rectangles and the focus stage at the end of a frame. The MMI_DBG_RECT_USED words
    // come from MMIAFRectProtectAndEvalue instead, so on a frame that stops before it they still
    // show the rectangle of an earlier one.
    int32_t *w = c->sh.debug->value;
    w[MMI_DBG_VALID] = 1;
    memcpy(&w[MMI_DBG_EVAL_RECT], &c->evalRect, sizeof(af_rect_t));
    memcpy(&w[MMI_DBG_SECOND_RECT], c->sh.secondRect, sizeof(af_rect_t));
    w[MMI_DBG_FOCUS_STAGE] = *c->sh.focusStage[c->flow];
}

// Decides what an FCAF run does while it is still detecting. With a focus request, or with the
// flow's previous focus marked finished, it switches to RUNNING and the same frame goes on to the
// focus stage. Otherwise it gives up any exposure lock held by the flows in range and only updates
// the frame information.
void MMIAFNeedBeFocus(int32_t flow, ctx_t *c)
{
    if (c->bNeedFocus == 1 || *c->sh.bFocusFinished[flow] == 1) {
        *c->sh.eFocusState = FOCUS_STATE_RUNNING;
        *c->sh.MStage = MMI_STAGE_FOCUS;
        return;
    }
    for (int32_t f = flow_begin(c); f < flow_end(c); f++)
        if (*c->sh.aeLocked[f]) {
            release_ae(c, f);
            MMI_LOGD("[MMI]MMIAFNeedBeFocus: ae unlock in FCAF\n");
        }
    c->bAEUnlocked = 1;
    *c->sh.MStage = MMI_STAGE_UPDATE;
}

// Picks the stage from type, state and mode. FCAF focuses unless it is detecting in continuous
// mode, where MMIAFNeedBeFocus decides. Other types focus only when state and mode belong
// together: RUNNING with continuous, SINGLE_RUNNING with single. Any other pair, such as STOPPED,
// leaves the stage at DECIDE.
void MMIAFDecideFocus(int32_t flow, ctx_t *c)
{
    const bool detecting = *c->sh.eFocusState == FOCUS_STATE_DETECTING && *c->sh.eFocusMode == FOCUS_MODE_CONTINUOUS;
    if (*c->sh.eAFType == FCAF) {
        if (detecting)
            MMIAFNeedBeFocus(flow, c);
        else
            *c->sh.MStage = MMI_STAGE_FOCUS;
        return;
    }
    if (detecting)
        *c->sh.MStage = MMI_STAGE_UPDATE;
    else if ((*c->sh.eFocusState == FOCUS_STATE_RUNNING && *c->sh.eFocusMode == FOCUS_MODE_CONTINUOUS) ||
             (*c->sh.eFocusState == FOCUS_STATE_SINGLE_RUNNING && *c->sh.eFocusMode == FOCUS_MODE_SINGLE))
        *c->sh.MStage = MMI_STAGE_FOCUS;
}

// A pending window change takes the whole frame: the window is sent, and no focus step is made
// because the statistics at hand still belong to the old window. Without a pending change the
// focus step runs, and its return value chooses between UPDATE and ERROR.
void MMIAFFocus(int32_t flow, int32_t afType, ctx_t *c)
{
    if (c->bSetWindow == 1) {
        if (MMIAFContrastSetWindow(c) == 0) {
            // Makes MMIAFWaitFramesInSetPara drop the next frame, giving the new window one frame
            // to take effect. If setting the window failed, MMIAFContrastSetWindow has already
            // chosen ERROR, and the request flag is cleared by the reset in MMIAFError.
            c->setParaWaitFrames = 1;
            c->bSetWindow = 0;
            *c->sh.MStage = MMI_STAGE_UPDATE;
        }
        return;
    }
    *c->sh.MStage = MMICAFFocusProcess(flow, afType, c) == 0 ? MMI_STAGE_UPDATE : MMI_STAGE_ERROR;
}

namespace {
// The machine's lines are the entry point's (OruMMIAF / MMIAF).
void log_stage(ctx_t *c, int n)
{
    const char *op = MMI_STEP_NAME(c, "MMIAF");
    // The second line spells the last field "screen" where the others have "screens", hence its
    // own format string; a tool matching these lines depends on the exact text.
    if (n == 2)
        MMI_LOGD_AT(op, "[MMI]MMIAF: 2 MStage:%d, type:%d, mode:%d, state:%d, phone:%d, screen:%d\n",
                    (int)*c->sh.MStage, (int)*c->sh.eAFType, (int)*c->sh.eFocusMode, (int)*c->sh.eFocusState,
                    (int)*c->sh.phone, (int)*c->sh.screens);
    else
        MMI_LOGD_AT(op, "[MMI]MMIAF: %d MStage:%d, type:%d, mode:%d, state:%d, phone:%d, screens:%d\n", n,
                    (int)*c->sh.MStage, (int)*c->sh.eAFType, (int)*c->sh.eFocusMode, (int)*c->sh.eFocusState,
                    (int)*c->sh.phone, (int)*c->sh.screens);
}

}  // namespace

// Runs one frame through the stages. The tests are separate ifs in stage order, and each reads the
// stage left by the step before, so a single call can go from GET_INFO through TRIGGER, DECIDE and
// FOCUS to UPDATE. A step that puts the stage back to GET_INFO ends the work until the next call.
// The ERROR test comes last so that a failure in any earlier step is handled in the same frame.
// The return value is 0 even then; the outcome is in mResult.
int MMIAFRun(ctx_t *c, int32_t afType)
{
    const int32_t flow = c->flow;
    c->bPdafEnable = 0;
    (*c->sh.giNumFlagDoAF)++;
    MMI_LOGI_AT(MMI_STEP_NAME(c, "MMIAF"), "[MMI]MMIAF: flow: %d, giNumFlagDoAF: %d, afType: %d\n", (int)flow,
                (int)*c->sh.giNumFlagDoAF, (int)afType);
    log_stage(c, 1);
    if (*c->sh.MStage == MMI_STAGE_GET_INFO)
        MMIAFGetInfo(flow, afType, c);
    log_stage(c, 2);
    if (*c->sh.MStage == MMI_STAGE_TRIGGER)
        MMIAFTriggerDet(flow, afType, c);
    log_stage(c, 3);
    if (*c->sh.MStage == MMI_STAGE_DECIDE)
        MMIAFDecideFocus(flow, c);
    log_stage(c, 4);
    if (*c->sh.MStage == MMI_STAGE_FOCUS)
        MMIAFFocus(flow, afType, c);
    log_stage(c, 5);
    if (*c->sh.MStage == MMI_STAGE_UPDATE)
        MMIAFUpdateInfo(flow, afType, c);
    log_stage(c, 6);
    if (*c->sh.MStage == MMI_STAGE_ERROR)
        MMIAFError(flow, c);
    log_stage(c, 7);
    // Also reached by frames that stopped early, so the device gets a debug record for each call.
    MMIAFFillDebug(c);
    c->afdevice->af_dump_info(c->afdevice, flow, c->sh.debug);
    return 0;
}

// ---- frame inputs ------------------------------------------------------------------------------------

int MMIAFWaitFramesInSetPara(ctx_t *c)
{
    if (c->setParaWaitFrames >= 1) {
        c->setParaWaitFrames--;
        *c->sh.MStage = MMI_STAGE_GET_INFO;
        return -1;
    }
    return 0;
}

// Holds a pending trigger back until it has aged three frames. The count goes up before the test,
// so with a source active from the start the first two calls return -1 and the third sets
// bTriggered. Frames without an active source still age the trigger, and a source that appears
// after the third frame passes at once.
int MMIAFDelayTrigger(int32_t afType, ctx_t *c)
{
    if (c->bTriggerPending == 1)
        c->triggerDelayCnt++;
    const bool active = c->bSceneChanged == 1 || *c->sh.triggerSrc[0] == 1 || *c->sh.triggerSrc[1] == 1 ||
                        *c->sh.triggerSrc[2] == 1;
    if (c->bTriggerPending == 1 && active) {
        if (c->triggerDelayCnt < 3) {
            *c->sh.MStage = MMI_STAGE_GET_INFO;
            return -1;
        }
        c->bTriggered = 1;
        c->bTriggerPending = 0;
        c->triggerDelayCnt = 0;
    }
    // Tested after the delay, so a trigger that ripens while the type is LOCK is still moved to
    // bTriggered and is not lost, although the frame itself goes no further.
    if (afType == LOCK) {
        MMI_LOGI("[MMI]MMIAFGetInfo: afType = LOCK, return\n");
        *c->sh.MStage = MMI_STAGE_GET_INFO;
        return -1;
    }
    return 0;
}

// In the four listed stages only every second frame is used, unless the record asks for
// single-frame operation. A return of -1 means the frame is to be skipped. The single camera also
// has its stage set back to GET_INFO; in dual mode the stage is left alone, because it is shared
// by both flows, and MMIAFGetInfo does not call this.
int MMIAFWaitFramesInFocus(int32_t flow, ctx_t *c)
{
    const int32_t st = *c->sh.focusStage[flow];
    const af_ctrl *ctrl = flow_ctrl(c, flow);
    // A flow without a record (null dereference) has no single-frame word to wait on.
    if ((st == 2 || st == 4 || st == 11 || st == 13) && ctrl != nullptr && ctrl->single_frame_af == 0) {
        if (c->dual)
            MMI_LOGI("[MMI]MMIAFWaitFramesInFocus: flow %d, bCoarseSkipFrame = %d, frame_count = %d\n", (int)flow,
                     (int)*c->sh.bCoarseSkipFrame[flow], (int)*c->sh.frame_count[flow]);
        else
            MMI_LOGD("[MMI]MMIAFGetInfo: bCoarseSkipFrame = %d, frame_count = %d\n", (int)*c->sh.bCoarseSkipFrame[flow],
                     (int)*c->sh.frame_count[flow]);
        // A one-time pass: the frame is used without advancing frame_count, so the alternation
        // carries on afterwards where it stood. The dual camera still has to go through the ended
        // test below.
        if (*c->sh.bCoarseSkipFrame[flow] == 1) {
            *c->sh.bCoarseSkipFrame[flow] = 0;
            if (!c->dual)
                return 0;
        } else {
            // The value before the increment decides. From the 0 set by MMIAFRunCommonInit, frame
            // 0 is used, 1 skipped, 2 used, 3 skipped.
            const uint32_t taken = (*c->sh.frame_count[flow])++;
            if (taken & 1u) {
                if (!c->dual)
                    *c->sh.MStage = MMI_STAGE_GET_INFO;
                return -1;
            }
        }
    }
    // In dual mode one flow can finish before the other; its remaining frames are skipped while
    // the other goes on.
    if (c->dual && *c->sh.bFocusEnded[flow] == 1)
        return -1;
    return 0;
}

// Refreshes both motion sensor records. It returns nothing on purpose of the flow of control: a
// failed read keeps the previous values and the frame carries on with them.
void MMIAFDeviceCheckSensor(ctx_t *c)
{
    ZelAFDeviceImpl *d = c->afdevice;
    af_motion_samples_t s;
    memset(&s, 0, sizeof(s));
    if (d->af_get_gsensor_data(d, &s) != 0) {
        MMI_LOGE("[MMI]MMIAFDeviceCheckSensor: af_get_gsensor_data error!\n");
    } else if (s.count > 0) {
        *c->sh.gsensor = s;  // a read without samples keeps the last first sample
    } else {
        c->sh.gsensor->count = 0;
    }
    // The test looks at the first sample, whichever way it got there: newly read, kept from
    // before, or still zero because no read has succeeded. After this step the sample is not all
    // zero.
    int32_t *g = c->sh.gsensor->xyz[0];
    if (g[0] == 0 && g[1] == 0 && g[2] == 0) {
        MMI_LOGE("[MMI]MMIAFGetDeviceInfo: illegal Gsensor Infomation is zero! But set a default value [0,0,980] to "
                 "keep focus going on.\n");
        g[2] = kGravity;
    }
    memset(&s, 0, sizeof(s));
    if (d->af_get_asensor_data(d, &s) != 0) {
        MMI_LOGE("[MMI]MMIAFGetDeviceInfo: af_get_asensor_data error!\n");
        return;
    }
    // The kept sample is copied into the local record first, because the copy at the end replaces
    // the whole stored place and would otherwise overwrite it with zeros.
    if (s.count <= 0) {
        // A read without samples keeps the last first sample.
        s.count = 0;
        memcpy(s.xyz[0], c->sh.asensor, sizeof(s.xyz[0]));
    }
    memcpy(c->sh.asensor, &s, c->sh.asensorBytes);  // as much of the record as its place keeps
}

// Collects the exposure values. ISO and white balance ratio are constants here and not read from
// the device. A failed exposure read or a gain of 0 or less returns -1, which MMIAFGetInfo turns
// into the ERROR stage. A negative frame rate is replaced by 30, while 0 is kept.
int MMIAFGetDeviceAer(int32_t flow, ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFGetDeviceAer");
    ZelAFDeviceImpl *d = c->afdevice;
    *c->sh.iso = kFixedIso;
    if (d->af_get_actual_exposure(d, flow, c->sh.expotime) != 0) {
        if (c->dual)
            MMI_LOGE_AT(op, "[MMI]OruMMIAFGetDeviceAer: illegal af_get_actual_exposure\n");
        else
            MMI_LOGE_AT(op, "[MMI]MMIAFGetDeviceAer: illegal af_get_actual_exposure\n");
        return -1;
    }
    *c->sh.gain = d->af_get_ae_gain(d);
    if (*c->sh.gain <= 0) {
        if (c->dual)
            MMI_LOGE_AT(op, "[MMI]OruMMIAFGetDeviceAer: illegal ae_gain %d\n", (int)*c->sh.gain);
        else
            MMI_LOGE_AT(op, "[MMI]MMIAFGetDeviceAer: illegal ae_gain %d\n", (int)*c->sh.gain);
        return -1;
    }
    *c->sh.ae_stable = d->af_get_ae_stable(d, flow);
    if (!c->dual)
        MMI_LOGD_AT(op, "[MMI]MMIAFGetDeviceAer: ae_gain %4d,ae_stable %4d, exposure_time %4d iso %4d\n",
                    (int)*c->sh.gain, (int)*c->sh.ae_stable, (int)*c->sh.expotime, (int)*c->sh.iso);
    *c->sh.fps = d->af_get_frame_rate(d);
    if (*c->sh.fps < 0)
        *c->sh.fps = kDefaultFps;
    *c->sh.iAWBratio = kFixedAwbRatio;
    if (c->dual)
        MMI_LOGI_AT(op,
                    "[MMI]OruMMIAFGetDeviceAer: ae_gain %4d,ae_stable %4d, exposure_time %4d iso %4d,fps:%d,"
                    "iAWBratio:%d,iZoom:%d\n",
                    (int)*c->sh.gain, (int)*c->sh.ae_stable, (int)*c->sh.expotime, (int)*c->sh.iso, (int)*c->sh.fps,
                    (int)*c->sh.iAWBratio, (int)*c->sh.iZoom);
    return 0;
}

// Reads the preview, raw and crop sizes and derives iResize from them. A bad preview size is fatal
// only for the dual camera, whereas missing or zero raw and crop sizes stop both kinds.
int MMIAFCheckSize(ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFCheckSize");
    ZelAFDeviceImpl *d = c->afdevice;
    bool previewOk = true;
    if (d->af_get_preview_size(d, c->sh.preview_width, c->sh.preview_height) != 0) {
        MMI_LOGE_AT(op, "[MMI]MMIAFCheckSize: illegal preview_size\n");
        previewOk = false;
    }
    MMI_LOGD_AT(op, "[MMI]MMIAFCheckSize: preview_width %d, preview_height %d \n", (int)*c->sh.preview_width,
                (int)*c->sh.preview_height);
    if (*c->sh.preview_width < 1 || *c->sh.preview_width > kMaxPreview || *c->sh.preview_height < 1 ||
        *c->sh.preview_height > kMaxPreview) {
        MMI_LOGE_AT(op, "[MMI]MMIAFCheckSize: illegal preview width or height\n");
        previewOk = false;
    }
    if (!previewOk && c->dual)
        return -1;
    if (d->af_get_raw_size(d, c->sh.raw_width, c->sh.raw_height) != 0) {
        MMI_LOGE_AT(op, "[MMI]MMIAFCheckSize: illegal raw_size\n");
        return -1;
    }
    if (*c->sh.raw_width == 0 || *c->sh.raw_height == 0) {
        MMI_LOGE_AT(op, "[MMI]MMIAFCheckSize: illegal raw width or height\n");
        return -1;
    }
    MMI_LOGI_AT(op, "[MMI]MMIAFCheckSize: raw_width %d, raw_height %d \n", (int)*c->sh.raw_width,
                (int)*c->sh.raw_height);
    int32_t cw = 0, ch = 0;
    if (d->af_get_crop_raw_size(d, &cw, &ch) != 0) {
        MMI_LOGE_AT(op, "[MMI]MMIAFCheckSize: illegal crop_size\n");
        return -1;
    }
    *c->sh.crop_width = static_cast<uint32_t>(cw);
    *c->sh.crop_height = static_cast<uint32_t>(ch);
    if (cw == 0 || ch == 0) {
        MMI_LOGE_AT(op, "[MMI]MMIAFCheckSize: illegal crop width or height\n");
        return -1;
    }
    MMI_LOGI_AT(op, "[MMI]MMIAFCheckSize: crop_width %d, crop_height %d \n", (int)*c->sh.crop_width,
                (int)*c->sh.crop_height);
    // The single camera may arrive with a zero preview side, which the dual camera cannot after
    // the check above. A zero height makes the ratio 1, and a zero width makes the width factor 1,
    // so neither is used as a divisor.
    if (!c->dual && *c->sh.preview_height == 0) {
        *c->sh.iResize = 1.0f;
    } else {
        // iResize is a ratio of areas, not of sides. A 4000x3000 crop shown as a 1000x750 preview
        // gives 4 * 4 = 16 crop pixels for one preview pixel.
        const float wr = (!c->dual && *c->sh.preview_width == 0)
                             ? 1.0f
                             : static_cast<float>(*c->sh.crop_width) / static_cast<float>(*c->sh.preview_width);
        *c->sh.iResize = wr * (static_cast<float>(*c->sh.crop_height) / static_cast<float>(*c->sh.preview_height));
    }
    return 0;
}

// Sets the normal, video and coarse steps of the flow's lens settings to one test step, so the
// sweep has the same step whichever of them is used. MMIAFGetInfo repeats it on each frame it
// processes.
int MMIAFSetMMIPara(int32_t flow, ctx_t *c)
{
    vcm_info_t *v = flow_vcm(c, flow);
    if (v != nullptr) {  // no record: a null dereference
        v->normalStep = MMI_TEST_STEP;
        v->videoStep = MMI_TEST_STEP;
        v->coarseStep = MMI_TEST_STEP;
    }
    MMI_LOGD("[MMI]MMIAFSetMMIPara: MMI test step %d\n\n", (int)MMI_TEST_STEP);
    return 0;
}

// Gathers the device's view of the frame. Exposure, sizes and the focus rectangle are required and
// their failure returns -1; sensors, track mode and the video, luminance and flash values are
// optional. Words read before a failure keep their new values.
int MMIAFGetDeviceInfo(int32_t flow, ctx_t *c)
{
    ZelAFDeviceImpl *d = c->afdevice;
    MMIAFDeviceCheckSensor(c);
    if (MMIAFGetDeviceAer(flow, c) != 0)
        return -1;
    *c->sh.iZoom = 100;
    int32_t mode = 0;
    // A failed read counts as mode 0, with which MMIAFRectAdjust uses the centred window and not
    // the reported position.
    if (d->af_get_target_track_mode(d, &mode) != 0) {
        MMI_LOGE("[MMI]MMIAFGetDeviceInfo: illegal track mode %d\n", (int)mode);
        mode = 0;
    }
    c->focus[flow].trackMode = mode;
    if (MMIAFCheckSize(c) != 0)
        return -1;
    af_focus_rect_t focus = {};
    if (d->af_get_focus_rect(d, &focus) != 0) {
        MMI_LOGE("[MMI]MMIAFGetDeviceInfo: illegal af_get_focus_rect\n");
        return -1;
    }
    *c->sh.mFocusRect = focus.rect;
    MMI_LOGI("[MMI]MMIAFGetDeviceInfo: rect[%d %d %d %d]\n", (int)c->sh.mFocusRect->left, (int)c->sh.mFocusRect->top,
             (int)c->sh.mFocusRect->width, (int)c->sh.mFocusRect->height);
    // Combining with |= and not with || makes sure the four reads all take place even when an
    // earlier one fails. A failure is only logged. In dual mode the luminance is that of flow 0.
    int bad = d->af_get_video_mode(d, &c->bVideoMode) != 0;
    bad |= d->af_get_ae_lum(d, c->dual ? 0 : flow, c->sh.aeLum) != 0;
    bad |= d->af_get_flash_mode(d, c->sh.flashMode) != 0;
    bad |= d->af_get_flash_trigger_param(d, c->sh.flashTriggerParam[0], c->sh.flashTriggerParam[1],
                                         c->sh.flashTriggerParam[2]) != 0;
    if (bad)
        MMI_LOGE("[smartAf]AFGetDeviceInfo: video mode or ae lum or flash mode or flash trigger function is error\n");
    return 0;
}

// Guards the rectangle steps that follow: with both sides at 160 or more, the centred 140 and 160
// windows have origins of 0 or above.
int MMIAFRectCheck(ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFRectCheck");
    if (*c->sh.preview_width < kMinPreview) {
        MMI_LOGE_AT(op, "[smartAf]AFRectCheck: illegal preview_width %d < %d or %d\n", (int)*c->sh.preview_width,
                    (int)kMinPreview, (int)kProtectWin);
        return -1;
    }
    if (*c->sh.preview_height < kMinPreview) {
        MMI_LOGE_AT(op, "[smartAf]AFRectCheck: illegal preview_height %d < %d or %d\n", (int)*c->sh.preview_height,
                    (int)kMinPreview, (int)kProtectWin);
        return -1;
    }
    return 0;
}

// Replaces a rectangle reaching outside the preview, each axis on its own, so a bad left edge does
// not lose a good top and height. The far edge must be below the preview side: on a width of 1000,
// left 0 with width 1000 is refused and becomes left 430, width 140.
void MMIAFRectProtect(ctx_t *c)
{
    af_rect_t &r = *c->sh.mFocusRect;
    const int64_t pw = *c->sh.preview_width, ph = *c->sh.preview_height;
    // Added in 64 bits, because left plus width from the device could exceed the 32-bit range and
    // wrap to a value that looks acceptable.
    const int64_t xr = static_cast<int64_t>(r.left) + r.width, yb = static_cast<int64_t>(r.top) + r.height;
    if (r.left < 0 || r.left >= pw || xr < 0 || xr >= pw) {
        r.width = kProtectWin;
        r.left = static_cast<int32_t>(*c->sh.preview_width >> 1) - kProtectWin / 2;
    }
    if (r.top < 0 || r.top >= ph || yb < 0 || yb >= ph) {
        r.height = kProtectWin;
        r.top = static_cast<int32_t>(*c->sh.preview_height >> 1) - kProtectWin / 2;
    }
    // Kept after the bounds check but before MMIAFRectEvaluate, so it does not show the later size
    // adjustments.
    c->stRectOrig = r;
}

namespace {
// A side below the smallest becomes 10 pixels inside the preview. The single
// camera goes on with any preview size, so the edge is found in 64 bits: a
// size of 2^31 or more is no negative edge.
void keep_side_inside(int32_t &origin, int32_t &side, uint32_t size)
{
    if (side >= kMinSide)
        return;
    // With a size of 1000 and an origin of 995, 995 + 10 is past 999, so the origin moves to 989
    // and the 10 pixels end at 998. An origin further in stays where it is and only the side grows
    // or shrinks to 10.
    side = kMinSide - 1;
    if (origin < 0)
        origin = 0;
    else if (static_cast<int64_t>(origin) + 10 > static_cast<int64_t>(size) - 1)
        origin = static_cast<int32_t>(static_cast<int64_t>(size) - kMinSide);
}
}  // namespace

// Takes rectangles whose size MMIAFRectEvaluate did not accept. With a detected face and a track
// mode, the position carries information, so only the short sides are set to 10 in place. In the
// other cases the rectangle is dropped for the centred 140 square.
void MMIAFRectAdjust(ctx_t *c)
{
    af_rect_t &r = *c->sh.mFocusRect;
    const int32_t flow = c->flow;
    const int32_t mode = c->focus[flow].trackMode;
    if (*c->sh.bFaceDetect == 1 && mode != 0) {
        keep_side_inside(r.left, r.width, *c->sh.preview_width);
        keep_side_inside(r.top, r.height, *c->sh.preview_height);
    } else {
        r.left = static_cast<int32_t>(*c->sh.preview_width >> 1) - kProtectWin / 2;
        r.top = static_cast<int32_t>(*c->sh.preview_height >> 1) - kProtectWin / 2;
        r.width = kProtectWin;
        r.height = kProtectWin;
    }
    if (mode == 1)
        c->focus[flow].bTrackRectSet = 1;
}

void MMIAFSetDefaultWinSize(ctx_t *c)
{
    *c->sh.defaultWin[0] = kDefaultWin;
    *c->sh.defaultWin[1] = kDefaultWin;
}

// Sorts the rectangle into three cases: empty becomes the centred 160 square, an acceptable size
// is kept unchanged, and the rest goes to MMIAFRectAdjust. On a preview width of 1000 the default
// square starts at 500 - 80 = 420.
void MMIAFRectEvaluate(int32_t afType, ctx_t *c)
{
    af_rect_t &r = *c->sh.mFocusRect;
    MMIAFSetDefaultWinSize(c);
    MMI_LOGI("[MMI]MMIAFRectEvaluate: CurFoucsAfType = %d, LastFocusAfType = %d, mFocusRect[%d, %d, %d, %d]\n",
             (int)afType, (int)c->LastFocusAfType, (int)r.left, (int)r.top, (int)r.width, (int)r.height);
    if (r.width < 1 || r.height < 1) {
        r.left = static_cast<int32_t>(*c->sh.preview_width >> 1) - kDefaultWin / 2;
        r.top = static_cast<int32_t>(*c->sh.preview_height >> 1) - kDefaultWin / 2;
        r.width = kDefaultWin;
        r.height = kDefaultWin;
        // The default square is not a tracked target, so the mark that a tracking rectangle is in
        // use is taken back.
        if (c->focus[c->flow].trackMode == 1)
            c->focus[c->flow].bTrackRectSet = 0;
        return;
    }
    // After MMIAFRectProtect both sides are already smaller than the preview, so on that path what
    // fails here is a side of 1 to 10. The upper limits matter for a rectangle that has not been
    // through it.
    if (r.width >= kMinSide && static_cast<uint32_t>(r.width) < *c->sh.preview_width && r.height >= kMinSide &&
        static_cast<uint32_t>(r.height) < *c->sh.preview_height)
        return;
    MMIAFRectAdjust(c);
}

// Turns the device's rectangle into the one the frame uses. The bounds check goes first, as the
// size evaluation moves and keeps rectangles on the assumption that they start inside the preview.
// The result is then published to the window code, the evaluation copy and the debug record.
void MMIAFRectProtectAndEvalue(int32_t afType, ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFRectProtectAndEvalue");
    MMIAFRectProtect(c);
    MMIAFRectEvaluate(afType, c);
    const af_rect_t &r = *c->sh.mFocusRect;
    MMI_LOGD_AT(op, "[MMI]MMIAFRectProtectAndEvalue: mFocusRect[%d, %d, %d, %d]\n", (int)r.left, (int)r.top,
                (int)r.width, (int)r.height);
    *c->sh.rect_used = r;
    c->evalRect = r;
    // A pointer and not a copy: MMIAFContrastSetWindow takes the rectangle at the time it is
    // called. Set again on each pass, which also undoes the redirection made by
    // oru_af_get_top_contrast.
    c->pFocusRect = c->sh.rect_used;
    memcpy(&c->sh.debug->value[MMI_DBG_RECT_USED], c->sh.rect_used, sizeof(af_rect_t));
    MMI_LOGI_AT(op, "[MMI]MMIAFRectProtectAndEvalue: rect_used[%d, %d, %d, %d]\n", (int)c->sh.rect_used->left,
                (int)c->sh.rect_used->top, (int)c->sh.rect_used->width, (int)c->sh.rect_used->height);
}

// First stage of a frame: decides whether the frame is used at all, reads the device, and prepares
// the rectangle. The waiting steps leave the stage at GET_INFO, a failure sets ERROR, and only a
// complete pass stores the type and moves on to TRIGGER.
void MMIAFGetInfo(int32_t flow, int32_t afType, ctx_t *c)
{
    if (*c->sh.bSmartAFInitError == 1) {
        MMI_LOGE("[MMI]MMIAFGetInfo: smartAF_Init error!\n");
        *c->sh.MStage = MMI_STAGE_ERROR;
        return;
    }
    // The second call is made only if the first lets the frame through, so a pending trigger does
    // not age during a frame dropped for a window change.
    if (MMIAFWaitFramesInSetPara(c) != 0 || MMIAFDelayTrigger(afType, c) != 0)
        return;
    if (!c->dual && MMIAFWaitFramesInFocus(flow, c) != 0)
        return;
    if (MMIAFGetDeviceInfo(flow, c) != 0) {
        MMI_LOGE("[smartAf]AFGetInfo: AFGetDeviceInfo error!\n");
        *c->sh.MStage = MMI_STAGE_ERROR;
        return;
    }
    MMIAFSetMMIPara(flow, c);
    if (c->dual)
        MMIAFSetMMIPara(1 - flow, c);
    // A change of type starts with exposure free, so that a lock taken under the old type does not
    // carry over. A change to FCAF is left out and keeps its lock; MMIAFNeedBeFocus releases it
    // later if there is nothing to focus on.
    if (afType != c->lastAFType && afType != FCAF) {
        release_ae(c, flow);
        if (c->dual)
            release_ae(c, 1 - flow);
        MMI_LOGI("[MMI]MMIAFGetInfo: AE unlock in MMIAFGetInfo\n");
    }
    const int32_t *a = c->sh.asensor;
    MMI_LOGI("[MMI]MMIAFGetInfo:  xyz:[%d,%d,%d],iso:%d,expotime:%d,gain:%d,ae_stable:%d,fps:%d,iAWBratio:%d,"
             "iZoom:%d\n",
             (int)a[0], (int)a[1], (int)a[2], (int)*c->sh.iso, (int)*c->sh.expotime, (int)*c->sh.gain,
             (int)*c->sh.ae_stable, (int)*c->sh.fps, (int)*c->sh.iAWBratio, (int)*c->sh.iZoom);
    // Must come before the rectangle steps, whose centred windows would get negative origins on a
    // preview smaller than 160.
    if (MMIAFRectCheck(c) != 0) {
        MMI_LOGD("[smartAf]AFGetInfo: AFRectCheckAndProtected err!\n");
        *c->sh.MStage = MMI_STAGE_ERROR;
        return;
    }
    MMIAFRectProtectAndEvalue(afType, c);
    *c->sh.eAFType = afType;
    *c->sh.MStage = MMI_STAGE_TRIGGER;
}

// ---- statistics windows ------------------------------------------------------------------------------

af_rect_t MMIAFCenterWin(const af_rect_t &r)
{
    return af_rect_t{r.left + r.width / 3, r.top + r.height / 3, r.width / 3, r.height / 3};
}

// Sends one flow's rectangle as statistics area 1 and as histogram window, with the filter
// configuration between them when it is pending. It returns at the first refusal, so the settings
// before it stay on the device.
int MMIAFSetWindow(ctx_t *c, int32_t flow, const af_rect_t *rect)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFSetWindow");
    ZelAFDeviceImpl *d = c->afdevice;
    af_filter_config_t cfg;
    MMIAFSetFilterDefaults(&cfg);
    if (d->af_set_stat_area(d, flow, rect, 1) != 0) {
        MMI_LOGE_AT(op, "[MMI]%s: err in af_set_stat_area\n", op);
        return -1;
    }
    if (c->bAlgoConfigPending) {
        if (d->af_set_algo_config(d, flow, &cfg) != 0) {
            MMI_LOGE_AT(op, "[MMI]%s: err in af_set_algo_config\n", op);
            return -1;
        }
        // Cleared only once the device has accepted the configuration, so after a refusal the next
        // call sends it again.
        c->bAlgoConfigPending = 0;
    }
    if (d->af_set_hist_window(d, flow, rect) != 0) {
        MMI_LOGE_AT(op, "[MMI]%s: err in af_set_hist_window\n", op);
        return -1;
    }
    MMI_LOGI_AT(op, "[MMI]%s: Rect %d %d %d %d\n", op, (int)rect->left, (int)rect->top, (int)rect->width,
                (int)rect->height);
    return 0;
}

// Sets area 1 to the focus rectangle for the flows in range, then area 2 to its middle part. A
// failure sets the ERROR stage itself, so the caller need not, and leaves stFocusWin at the last
// rectangle that was set completely.
int MMIAFContrastSetWindow(ctx_t *c)
{
    ZelAFDeviceImpl *d = c->afdevice;
    if (c->pFocusRect == nullptr)
        c->pFocusRect = c->sh.rect_used;  // not yet pointed anywhere (zeroed state): a null dereference
    // A local copy, so both passes and the stored window use the same values even if the rectangle
    // behind the pointer changes.
    const af_rect_t rect = *c->pFocusRect;
    for (int32_t f = flow_begin(c); f < flow_end(c); f++)
        if (MMIAFSetWindow(c, f, &rect) != 0) {
            *c->sh.MStage = MMI_STAGE_ERROR;
            return -1;
        }
    c->stCenterWin = MMIAFCenterWin(rect);
    for (int32_t f = flow_begin(c); f < flow_end(c); f++)
        if (d->af_set_stat_area(d, f, &c->stCenterWin, 2) != 0) {
            MMI_LOGE("[MMI]MMIAFContrastSetWindow: err in af_set_stat_area\n");
            *c->sh.MStage = MMI_STAGE_ERROR;
            return -1;
        }
    c->stFocusWin = rect;
    return 0;
}

}  // namespace mmi

// Writes the whole configuration, so the caller may pass an uninitialised one, as MMIAFSetWindow
// does.
void MMIAFSetFilterDefaults(af_filter_config_t *cfg)
{
    static const af_filter_config_t kDefaults = {
        {{0, 64, 128, 64, 0}, {0, -128, 0, 128, 0}, {0, -128, 0, 128, 0}, {0, 64, 128, 64, 0}},
        {0, 0, 0, 1, 1, 7},
    };
    *cfg = kDefaults;
}

// ---- dual-camera operations ------------------------------------------------------------------------------

using namespace mmi;

// Creates the dual-camera record and attaches it to the afcore. The af_ctrl records are not part
// of it; they come with OruMMIAFSmartAFInit. A null argument or a failed allocation returns -1 and
// leaves mmi_context as it was.
int OruMMICreate(zel_afcore_t **afcore, ZelAFDeviceImpl *afdevice, vcm_info_t *info)
{
    MMI_LOGI("[MMI]OruMMICreate: *afcore = 0x%p, afcore = 0x%p\n", afcore != nullptr ? (void *)*afcore : nullptr,
             (void *)afcore);
    if (afcore == nullptr || *afcore == nullptr || afdevice == nullptr || info == nullptr) {
        MMI_LOGE("[MMI]OruMMICreate: afcore,  afdevice or vcm_info is NULL\n");
        return -1;
    }
    auto *c = static_cast<afcore_context_mmi *>(memory_alloc(sizeof(afcore_context_mmi)));
    if (c == nullptr) {
        MMI_LOGE("[MMI]OruMMICreate: afcore_context_mmi malloc fail\n");
        return -1;
    }
    (*afcore)->mmi_context = c;
    memset(c, 0, sizeof(*c));
    // Has to follow the memset, which would erase the pointers, and precede the first use of c->sh
    // a few lines further down.
    mmi_bind_own(c);
    MMI_LOGD("[MMI]OruMMICreate: pstAFDataHandle = 0x%p\n", (void *)c);
    c->afcore = *afcore;
    c->dual = 1;
    c->primaryID = -1;
    c->secondaryID = -1;
    c->lastAFType = CAF;
    c->LastFocusAfType = CAF;
    c->afdevice = afdevice;
    // sh.vcm points at this copy, so the threshold replaced next changes the record's own settings
    // and not those of the caller.
    c->own.vcm_info = *info;
    const int32_t old = mmi_vcm_word(c->sh.vcm, VCM_POINT_LIGHT_TH);
    mmi_vcm_set_word(c->sh.vcm, VCM_POINT_LIGHT_TH, MMI_POINT_LIGHT_TH);
    MMI_LOGI("[MMI]OruMMICreate: I'm changing the point light threashold: %d->%d.\n", (int)old,
             (int)MMI_POINT_LIGHT_TH);
    MMI_LOGD("[MMI]OruMMICreate: *afcore = %p, uiNeedSize = %d, pstAFDataHandle = %p, pstAFDataHandle->afdevice = "
             "%p\n",
             (void *)*afcore, (int)sizeof(afcore_context_mmi), (void *)c, (void *)c->afdevice);
    return 0;
}

// The flow records go first, since their addresses are held in the record freed after them. With
// mmi_context set to null, mmi_ctx answers null, and later calls on the afcore take their path for
// a missing record.
void OruMMIDestroy(zel_afcore_t *afcore)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    if (c == nullptr)
        return;
    MMIAFMemoryFree(c);
    memory_free(c);
    afcore->mmi_context = nullptr;
}

// Prepares a new session on an existing record: the filter configuration will be sent again with
// the next window, and the result of the current flow goes back to NONE so that an old one is not
// reported.
int OruMMIPrepare(zel_afcore_t *afcore)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    MMI_LOGI("OruMMIPrepare######\n");
    if (c == nullptr)
        return 0;
    c->bAlgoConfigPending = 1;
    *c->sh.bOpenCamera = 1;
    *c->sh.mResult[c->flow] = MMI_RESULT_NONE;
    return 0;
}

// Brings the dual camera to the point where frames can be run. The order matters: the records must
// exist before the variables are set in them, and the run is reset before the lens range is worked
// out. On an error in the reset or the range, the records are freed and bSmartAFInitError stays
// set, which MMIAFGetInfo answers with the ERROR stage.
int OruMMIAFSmartAFInit(zel_afcore_t *afcore)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    MMI_LOGI("[MMI]OruMMIAFSmartAFInit +\n");
    if (c == nullptr)
        return -1;
    c->flow = 0;
    if (MMIAFMemoryMalloc(c) != 0) {
        MMI_LOGE("[MMI]OruMMIAFSmartAFInit: Memory malloc fail\n");
        return -1;
    }
    MMIAFVaribleInit(c);
    MMIAFRunInit(0, c);
    int failed = 0;
    if (MMIAFRunCommonInit(c) != 0) {
        MMI_LOGE("[MMI]OruMMIAFSmartAFInit: error in AFRunCommonInit\n");
        failed = 1;
    } else if (MMIAFCalVcmRange(c) != 0) {
        MMI_LOGE("[MMI]OruMMIAFSmartAFInit: error in AFCalVcmRange\n");
        failed = 1;
    }
    if (failed) {
        *c->sh.bSmartAFInitError = 1;
        MMIAFMemoryFree(c);
        return -1;
    }
    // With one camera whose primary ID is 2, the two flows exchange their sources: flow 0 takes
    // the lens code of index 1 and flow 1 that of index 0.
    const bool swap = c->cameraNum == 1 && c->primaryID == 2;
    for (int32_t i = 0; i < MMI_FLOWS; i++) {
        af_ctrl *ctrl = flow_ctrl(c, i);
        ctrl->single_frame_af = 0;
        // A failed read is only logged. The flow keeps the code its record already holds and the
        // initialisation still succeeds.
        if (OruGetCurrCodeFromNormalAF(afcore, ctrl, swap ? 1 - i : i) != 0)
            MMI_LOGE("[MMI]OruMMIAFSmartAFInit: error in OruGetCurrCodeFromNormalAF\n");
        MMI_LOGI("[MMI]OruMMIAFSmartAFInit: curr_pos.code = 0x%x\n", (unsigned)ctrl->curr.code);
    }
    *c->sh.MStage = MMI_STAGE_GET_INFO;
    MMI_LOGI("[MMI]OruMMIAFSmartAFInit -\n");
    return 0;
}

int OruMMISmartAFUninit(zel_afcore_t *afcore)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    MMI_LOGI("[MMI]OruMMISmartAFUninit +\n");
    if (c == nullptr)
        return 0;
    const int32_t f = c->flow & 1, o = 1 - f;  // a flow index outside the pair would index past the arrays
    // runStarted is cleared in the records, so it has to happen before they are freed. The
    // exposure release below needs no record and can come after.
    if (flow_ctrl(c, f) != nullptr)
        flow_ctrl(c, f)->runStarted = 0;
    if (flow_ctrl(c, o) != nullptr)
        flow_ctrl(c, o)->runStarted = 0;
    MMIAFMemoryFree(c);
    release_ae(c, f);
    release_ae(c, o);
    MMI_LOGD("[MMI]OruMMISmartAFUninit -\n");
    return 0;
}

// Merges the results of both flows into one, with NONE before IDLE before FAIL. FOCUSED needs both
// flows, and any remaining pair is RUNNING. So FOCUSED with FAIL gives FAIL, FAIL with IDLE gives
// IDLE, and FOCUSED with RUNNING gives RUNNING.
int OruMMIAFReturnAFResult(zel_afcore_t *afcore)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    if (c == nullptr)
        return MMI_RESULT_NONE;  // no record: no result yet
    const int32_t f = c->flow & 1, o = 1 - f;  // a flow index outside the pair would index past the arrays
    // With video, or a camera count other than 2, the other flow has no say: it takes over the
    // current flow's result, and the merge yields that result. The stored word is overwritten, not
    // only the local value.
    if (c->bVideoMode || c->cameraNum != 2)
        *c->sh.mResult[o] = *c->sh.mResult[f];
    const int32_t a = *c->sh.mResult[f], b = *c->sh.mResult[o];
    if (a == MMI_RESULT_NONE || b == MMI_RESULT_NONE)
        c->fResult = MMI_RESULT_NONE;
    else if (a == MMI_RESULT_IDLE || b == MMI_RESULT_IDLE)
        c->fResult = MMI_RESULT_IDLE;
    else if (a == MMI_RESULT_FAIL || b == MMI_RESULT_FAIL)
        c->fResult = MMI_RESULT_FAIL;
    else if (a == MMI_RESULT_FOCUSED && b == MMI_RESULT_FOCUSED)
        c->fResult = MMI_RESULT_FOCUSED;
    else
        c->fResult = MMI_RESULT_RUNNING;
    MMI_LOGI("[MMI]OruMMIAFReturnAFResult: mResult[%d] = %d, mResult[%d] = %d, fResult = %d bDarkScreenFlag = %d\n",
             (int)f, (int)a, (int)o, (int)b, (int)c->fResult, c->bDarkScreenFlag == 1 ? 1 : 0);
    return c->fResult;
}

int OruMMIAFStopFocusProcess(zel_afcore_t *afcore)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    MMI_LOGI("[MMI]OruMMIAFStopFocusProcess +\n");
    if (c == nullptr)
        return 0;
    *c->sh.eFocusState = FOCUS_STATE_STOPPED;
    // Goes over MMI_FLOWS and not up to flow_end, so a lock is released even if the camera count
    // no longer covers its flow. Unlike release_ae, it calls the device only for a flow marked as
    // locked.
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        if (*c->sh.aeLocked[f]) {
            c->afdevice->af_set_ae_lock(c->afdevice, f, 0);
            *c->sh.aeLocked[f] = 0;
            *c->sh.aeLockState[f] = 3;
            MMI_LOGI("[MMI]OruMMIAFStopFocusProcess: AE lock un in stop focus\n");
        }
        *c->sh.bCoarseSkipFrame[f] = 0;
        *c->sh.bFocusEnded[f] = 0;
        *c->sh.bFocusFinished[f] = 0;
    }
    *c->sh.bFaceDetect = 0;
    *c->sh.bMMITestMode = 0;
    // Pending requests are dropped with the scene and environment marks, so they cannot start a
    // focus after the stop. The stage and the results are left as they are.
    clear_trigger_sources(c);
    c->bEnvChanged = 0;
    c->bSceneChanged = 0;
    c->bAEUnlocked = 0;
    MMI_LOGD("[MMI]OruMMIAFStopFocusProcess -\n");
    return 0;
}

// Accepts the call and changes nothing: both arguments are ignored and the answer is 0.
int OruMMIAFSetForcedResult(zel_afcore_t *afcore, int32_t result)
{
    (void)afcore;
    (void)result;
    MMI_LOGI("[MMI]OruMMIAFSetForcedResult\n");
    return 0;
}

// Only raises a mark; MMIAFVaribleInit takes it back at the next initialisation.
int OruMMIAFSetStoppedState(zel_afcore_t *afcore)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    if (c != nullptr)
        c->bStoppedState = 1;
    return 0;
}

// Entry point for one dual-camera frame. It returns 0 whether the frame ran, was skipped or ended
// in an error, so the outcome has to be fetched with OruMMIAFReturnAFResult.
int OruMMIAF(zel_afcore_t *afcore, int32_t afType)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    if (c == nullptr || !c->dual)
        return 0;
    return MMIAFRun(c, afType);
}

// Measures the contrast of window 1, normalised by window area, gain and exposure, so that values
// taken under different light can be compared. The return is 0 on every path and *result is
// written only on success, so a caller must preset it to notice a failure. On the way it replaces
// the shared statistics, sizes and focus rectangle.
int oru_af_get_top_contrast(zel_afcore_t *afcore, int32_t flow, int32_t *result)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    if (c == nullptr)
        return 0;  // no record: a null dereference
    ZelAFDeviceImpl *d = c->afdevice;
    // A null statistics pointer would be a null dereference in the copy.
    if (d->af_get_stat_data(d, flow, c->sh.statPtr, MMI_STAT_SIZE) != 0 || *c->sh.statPtr == nullptr) {
        MMI_LOGE("[smartAf]af_get_top_contrast: err in af_get_stat_data\n");
        return 0;
    }
    // The statistics are copied out of the device's buffer, and mmi_stat below reads the copy.
    memcpy(c->sh.stat, *c->sh.statPtr, MMI_STAT_SIZE);
    if (d->af_get_preview_size(d, c->sh.preview_width, c->sh.preview_height) != 0) {
        MMI_LOGE("[smartAf]af_get_top_contrast: illegal preview_size\n");
        return 0;
    }
    MMI_LOGI("[smartAf]af_get_top_contrast: preview_width %d, preview_height %d \n", (int)*c->sh.preview_width,
             (int)*c->sh.preview_height);
    if (*c->sh.preview_width < 1 || *c->sh.preview_width > kMaxPreview || *c->sh.preview_height < 1 ||
        *c->sh.preview_height > kMaxPreview) {
        MMI_LOGE("[smartAf]af_get_top_contrast: illegal preview width or height\n");
        return 0;
    }
    if (d->af_get_raw_size(d, c->sh.raw_width, c->sh.raw_height) != 0) {
        MMI_LOGE("[smartAf]af_get_top_contrast: illegal raw_size\n");
        return 0;
    }
    if (*c->sh.raw_width == 0 || *c->sh.raw_height == 0) {
        MMI_LOGE("[smartAf]af_get_top_contrast: illegal raw width or height\n");
        return 0;
    }
    MMI_LOGI("[smartAf]af_get_top_contrast: raw_width %d, raw_height %d \n", (int)*c->sh.raw_width,
             (int)*c->sh.raw_height);
    int32_t cw = 0, ch = 0;
    if (d->af_get_crop_raw_size(d, &cw, &ch) != 0) {
        MMI_LOGE("[smartAf]af_get_top_contrast: illegal crop_size\n");
        return 0;
    }
    *c->sh.crop_width = static_cast<uint32_t>(cw);
    *c->sh.crop_height = static_cast<uint32_t>(ch);
    if (cw == 0 || ch == 0)
        return 0;
    MMI_LOGI("[smartAf]af_get_top_contrast: crop_width %d, crop_height %d \n", (int)cw, (int)ch);
    *c->sh.iResize = (static_cast<float>(*c->sh.crop_width) / static_cast<float>(*c->sh.preview_width)) *
                 (static_cast<float>(*c->sh.crop_height) / static_cast<float>(*c->sh.preview_height));
    // The crop size comes from the application processor: a scaled area past
    // 32 bits would be an undefined conversion; it holds at the word's end, as
    // the target's conversion does.
    MMI_LOGI("[smartAf]af_get_top_contrast: iResize = %d\n",
             (int)algo_sat_i32(*c->sh.iResize * static_cast<float>(*c->sh.preview_width) *
                               static_cast<float>(*c->sh.preview_height)));
    *c->sh.mFocusRect = af_rect_t{static_cast<int32_t>(*c->sh.preview_width / 2) - 80,
                                  static_cast<int32_t>(*c->sh.preview_height / 2) - 80, kDefaultWin, kDefaultWin};
    // Points at the square just set and not at rect_used, so a window set now would use the
    // centred 160 square. The next MMIAFRectProtectAndEvalue points it back.
    c->pFocusRect = c->sh.mFocusRect;
    MMI_LOGI("[smartAf]af_get_top_contrast: mFocusRect = [%d,%d,%d,%d]\n", (int)c->sh.mFocusRect->left,
             (int)c->sh.mFocusRect->top, (int)c->sh.mFocusRect->width, (int)c->sh.mFocusRect->height);
    // 25600 is the area of the 160x160 window in preview pixels, and iResize converts it to crop
    // pixels. With an iResize of 16 the result is 409600.
    const int32_t resizeFocus = algo_sat_i32(25600.0f * *c->sh.iResize);
    MMI_LOGI("[smartAf]af_get_top_contrast: iResizeFocus = %d\n", (int)resizeFocus);
    int32_t expo = 0;
    if (d->af_get_actual_exposure(d, flow, &expo) < 0) {
        MMI_LOGE("[smartAf]af_get_top_contrast: af_get_actual_exposure failed!\n");
        expo = 0;  // a failed read counts as no exposure: no result below
    } else {
        MMI_LOGI("[smartAf]af_get_top_contrast: af_get_actual_exposure =%d\n", (int)expo);
    }
    const int32_t gain = d->af_get_ae_gain(d);
    MMI_LOGI("[smartAf]af_get_top_contrast: af_get_ae_gain =%d\n", (int)gain);
    // A gain of 256 and an exposure of 10000 give a factor of 1. Gain 512 with exposure 20000
    // gives 2 * 2 = 4.
    const double factor = (gain / 256.0) * (expo / 10000.0);
    MMI_LOGI("[smartAf]af_get_top_contrast: aeGain normalizeFactor = %f\n", factor);
    const uint64_t fv = mmi_stat(c, 1);
    MMI_LOGI("[smartAf]af_get_top_contrast: window 1 top_contrast = %f, [H:%u,L:%u]\n", static_cast<double>(fv),
             (unsigned)(fv >> 32), (unsigned)(fv & 0xFFFFFFFFu));
    const double denom = static_cast<double>(resizeFocus) * factor * factor;
    if (!(denom > 0.0))
        return 0;  // no gain, exposure or window area: a division by zero, no result
    // The contrast is scaled by 10 and divided by the area and by the square of the factor. For a
    // contrast of 655360000, an area of 409600 and a factor of 4, that is 6553600000 / 409600 =
    // 16000, and 16000 / 16 = 1000.
    const double q = static_cast<double>(fv * 10u) / static_cast<double>(resizeFocus) / (factor * factor);
    // The comparison below is negated so that a value that is not a number takes the first branch
    // too and becomes 0. A quotient of 3000000000 becomes INT32_MAX, and one in range loses its
    // fraction.
    int32_t value;
    // A quotient past the word would be an undefined conversion: it holds at
    // the word's end as the target's conversion does.
    if (!(q < 2147483648.0))
        value = q != q ? 0 : INT32_MAX;
    else
        value = static_cast<int32_t>(q);
    MMI_LOGI("[smartAf]af_get_top_contrast: flow = %d, window 1 top_contrast_normalized_use_aeGain = %d\n", (int)flow,
             (int)value);
    if (result != nullptr)  // no result address: the store would be a null write
        *result = value;
    return 0;
}
