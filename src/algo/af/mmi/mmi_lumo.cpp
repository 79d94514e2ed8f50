// The single-camera core's factory-test entries: its MMI type, the contrast
// AF and the 7 cm test over the MMI state kept in the core's data handle
// (set up with the handle, so no frame allocates anything). The words the
// normal single-camera AF shares with the MMI run (stage, AF type, focus mode
// and state, focus stages, result, failed and ended flags, AE lock pair, init
// failure, OTP codes, the lens code last commanded, the trip, the focus block
// and its curves, the search and frame words, the open-camera and
// trigger-source flags, the frame's device information, sizes, rectangles
// and statistics, the debug record, the face and touch-history words, the
// tuning copy and the af_ctrl record) are the fields of its data handle: the
// state's shared pointers point at them, so what either AF writes is what the
// other reads next, and nothing is copied between them.
#include <cstddef>
#include <cstring>

#include "algo/af/lumo/lumo_handle.h"
#include "algo/af/mmi/mmi_context.h"
#include "algo/af/mmi/mmi_log.h"

namespace {

// Records of the handle the engine reaches under its own types: one layout each.
static_assert(sizeof(lumo::af_ctrl) == sizeof(::af_ctrl), "af_ctrl layouts");
static_assert(sizeof(lumo::af_trip_t) == sizeof(mmi_trip_t) &&
                  offsetof(lumo::af_trip_t, step_cnt) == offsetof(mmi_trip_t, step_cnt) &&
                  offsetof(lumo::af_trip_t, top) == offsetof(mmi_trip_t, top) &&
                  offsetof(lumo::af_trip_t, topWord) == offsetof(mmi_trip_t, topWord) &&
                  offsetof(lumo::af_trip_t, histtop) == offsetof(mmi_trip_t, cand_top) &&
                  offsetof(lumo::af_trip_t, histtopWord) == offsetof(mmi_trip_t, candWord) &&
                  offsetof(lumo::af_trip_t, hold_cnt) == offsetof(mmi_trip_t, hold_cnt) &&
                  offsetof(lumo::af_trip_t, af_analysis) == offsetof(mmi_trip_t, af_analysis),
              "trip layouts");
static_assert(sizeof(lumo::af_top_t) == sizeof(mmi_pos_t) &&
                  offsetof(lumo::af_top_t, code) == offsetof(mmi_pos_t, code),
              "point layouts");
static_assert(sizeof(lumo::af_curve_t) == sizeof(mmi_curve_t), "curve layouts");
static_assert(sizeof(lumo::ST_AF_DATA_HANDLE::gsensor) == sizeof(af_motion_samples_t), "g-sensor record");
static_assert(sizeof(lumo::ST_AF_DATA_HANDLE::devWords141) <= sizeof(af_motion_samples_t) &&
                  sizeof(lumo::ST_AF_DATA_HANDLE::devWords141) >= 3 * sizeof(int32_t),
              "acceleration samples: the head of the record");
static_assert(sizeof(lumo::ST_AF_DATA_HANDLE::statCopy) == MMI_STAT_SIZE, "statistics copy");
// The state lies in the handle, and the handle right behind the operation
// table in the core block: the state is as aligned as the block is.
static_assert(sizeof(afcore_context_mmi) <= lumo::LUMO_MMI_STATE_SIZE &&
                  offsetof(lumo::ST_AF_DATA_HANDLE, mmiState) % alignof(afcore_context_mmi) == 0 &&
                  ((sizeof(zel_afcore_t) + 3u) & ~3u) % alignof(afcore_context_mmi) == 0,
              "factory-test state in the handle");
static_assert(sizeof(lumo::ST_AF_DATA_HANDLE::tafHist) == sizeof(lumo::ST_AF_DATA_HANDLE::tafHistSaved) &&
                  sizeof(lumo::ST_AF_DATA_HANDLE::tafHist) % sizeof(int32_t) == 0 &&
                  offsetof(lumo::ST_AF_DATA_HANDLE, tafHist) % sizeof(int32_t) == 0 &&
                  offsetof(lumo::ST_AF_DATA_HANDLE, tafHistSaved) % sizeof(int32_t) == 0,
              "touch history words");

int32_t *word(uint8_t *bytes)
{
    return reinterpret_cast<int32_t *>(bytes);
}

// Points the state's shared words at the handle. A per-flow word of the one
// camera has both entries at its field.
void bind_core(afcore_context_mmi *c, lumo::ST_AF_DATA_HANDLE *h)
{
    mmi_shared_t &s = c->sh;
    s.MStage = &h->MStage;
    s.eAFType = &h->eAFType;
    s.eFocusMode = &h->eFocusMode;
    s.eFocusState = &h->eFocusState;
    s.giNumFlagDoAF = &h->giNumFlagDoAF;
    s.phone = &h->phone;
    s.screens = &h->screens;
    s.bMMITestMode = &h->MMIType;
    s.bSmartAFInitError = &h->bInitFailFlag;
    // Set by the core's variable initialisation, cleared by the first touch
    // or open-camera trigger of either AF.
    s.bOpenCamera = &h->bFirstTrigger;
    s.triggerSrc[0] = &h->bTriggerMove;
    s.triggerSrc[1] = &h->bTriggerMoveToHold;
    s.triggerSrc[2] = &h->bTriggerReturnToHold;
    s.iso = &h->iso;
    s.expotime = &h->exposure_time;
    s.gain = &h->ae_gain;
    s.ae_stable = &h->ae_stable;
    s.fps = &h->iFps;
    s.iAWBratio = &h->iAWBratio;
    s.aeLum = &h->devWord150;  // the core's current luminance (af_get_ae_lum)
    s.flashMode = &h->flash_mode;
    // Of the flash trigger parameters the core keeps the third, its flash
    // exposure threshold; the first two are the factory test's alone.
    s.flashTriggerParam[0] = &c->own.flashTriggerParam[0];
    s.flashTriggerParam[1] = &c->own.flashTriggerParam[1];
    s.flashTriggerParam[2] = &h->flashExpoTh;
    s.iZoom = &h->iZoom;
    s.gsensor = reinterpret_cast<af_motion_samples_t *>(h->gsensor);
    s.asensor = h->devWords141;
    s.asensorBytes = sizeof(h->devWords141);
    s.preview_width = reinterpret_cast<uint32_t *>(&h->preview_width);
    s.preview_height = reinterpret_cast<uint32_t *>(&h->preview_height);
    s.raw_width = reinterpret_cast<uint32_t *>(&h->raw_width);
    s.raw_height = reinterpret_cast<uint32_t *>(&h->raw_height);
    s.crop_width = reinterpret_cast<uint32_t *>(&h->crop_width);
    s.crop_height = reinterpret_cast<uint32_t *>(&h->crop_height);
    s.iResize = &h->fCropAreaRatio;
    s.mFocusRect = &h->mFocusRect;
    s.rect_used = &h->rect_used;
    s.secondRect = &h->stLargeRect;
    s.defaultWin[0] = &h->iDefaultWinWidth;
    s.defaultWin[1] = &h->iDefaultWinHeight;
    s.continue_steps = &h->continue_steps;
    s.last_contrast = &h->windowWords[2];  // the core's last search contrast
    s.statPtr = &h->pStat;
    s.stat = h->statCopy;
    s.debug = &h->debug;
    s.bFaceDetect = &h->face.bFaceDetect;
    s.bFaceSave = &h->face.bFaceSave;
    s.bSaveTAFHist = &h->bSaveTAFHist;
    s.faceRect = &h->face.stFaceLockRect;
    s.faceRectSave = &h->face.stInitFaceRect;
    s.focusHist = word(h->tafHist);
    s.tafHist = word(h->tafHistSaved);
    s.histWords = sizeof(h->tafHist) / sizeof(int32_t);
    s.otpCode[0] = &h->otp.start;
    s.otpCode[1] = &h->otp.end;
    s.vcm = &h->vcm_info;
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        s.ctrl[f] = reinterpret_cast<::af_ctrl **>(&h->af_ctrl);
        s.focusStage[f] = &h->stage;
        s.nextFocusStage[f] = &h->next_stage;
        s.trip[f] = reinterpret_cast<mmi_trip_t *>(&h->trip);
        s.curr_pos[f] = reinterpret_cast<mmi_pos_t *>(&h->curr_pos);
        s.fvCurve[f] = reinterpret_cast<mmi_curve_t *>(&h->curve[0]);
        s.fv2Curve[f] = reinterpret_cast<mmi_curve_t *>(&h->curve[1]);
        s.faceFvCurve[f] = reinterpret_cast<mmi_curve_t *>(&h->curve[2]);
        s.point_light_Flag[f] = &h->point_light_Flag;
        s.uiCurCodeBak[f] = reinterpret_cast<uint32_t *>(&h->pos);
        s.down_hill[f] = &h->down_hill;
        s.bCoarseSkipFrame[f] = &h->bCoarseSkipFrame;
        s.infinite_wait_frame_cnt[f] = &h->infinite_wait_frame_cnt;
        s.frame_count[f] = reinterpret_cast<uint32_t *>(&h->frame_count);
        s.fv2Curr[f] = &h->iFvZone;  // window 2's focus value of the frame
        s.bFocusEnded[f] = &h->bRunFinished;
        s.bFocusFinished[f] = &h->bAFFocusFail;
        s.mResult[f] = &h->mResult;
        s.aeLockState[f] = &h->iAELockState;
        s.aeLocked[f] = &h->bAElockFlag;
    }
}

}  // namespace

afcore_context_mmi *lumo_mmi_ctx(zel_afcore_t *afcore)
{
    lumo::ST_AF_DATA_HANDLE *h = lumo::handle_of(afcore);
    return h == nullptr ? nullptr : reinterpret_cast<afcore_context_mmi *>(h->mmiState);
}

void LumoMMIStateInit(zel_afcore_t *afcore)
{
    lumo::ST_AF_DATA_HANDLE *h = lumo::handle_of(afcore);
    if (h == nullptr)
        return;  // no handle to hold the state
    afcore_context_mmi *c = lumo_mmi_ctx(afcore);
    memset(c, 0, sizeof(*c));
    bind_core(c, h);
    c->afcore = afcore;
    c->afdevice = h->afdevice;  // set at the core's creation, never changed
    c->flow = h->flow == 1 ? 1 : 0;  // a flow outside 0..1 would index past the per-flow words
    c->cameraNum = 1;
    c->primaryID = -1;
    c->secondaryID = -1;
    c->lastAFType = CAF;
    c->LastFocusAfType = CAF;
    c->bAlgoConfigPending = 1;
}

namespace lumo {

int LumoMMIAFGetMMIMode(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr || h->afdevice == nullptr)
        return -1;  // no context or device: a null dereference
    int32_t type = 0;
    // An empty slot (a call through null) fails as the call does.
    if (h->afdevice->af_get_mmi_mode == nullptr || h->afdevice->af_get_mmi_mode(h->afdevice, &type) != 0) {
        MMI_LOGE("[MMIAF]MMIAFGetMMIMode: illegal MMIType\n");
        h->MStage = MMI_STAGE_ERROR;
        return -1;
    }
    h->MMIType = type;
    return 0;
}

int MMIAF(zel_afcore_t *core, int32_t afType)
{
    afcore_context_mmi *c = lumo_mmi_ctx(core);
    if (c == nullptr)
        return 0;  // no handle: a null dereference
    return mmi::MMIAFRun(c, afType);
}

int MMISevenCm(zel_afcore_t *core, int32_t afType)
{
    (void)afType;
    afcore_context_mmi *c = lumo_mmi_ctx(core);
    if (c == nullptr)
        return 0;  // no handle: a null dereference
    return mmi::MMISevenCmRun(c);
}

void LumoMMIOnPrepare(zel_afcore_t *core)
{
    afcore_context_mmi *c = lumo_mmi_ctx(core);
    if (c != nullptr)
        c->bAlgoConfigPending = 1;
}

void LumoMMIOnCommonInit(zel_afcore_t *core)
{
    afcore_context_mmi *c = lumo_mmi_ctx(core);
    if (c != nullptr) {
        // The baseline goes with the count: the next five samples are summed
        // into it from zero, not onto the last scene's mean.
        c->envCount = 0;
        c->envDiff = 0;
        memset(&c->envBase, 0, sizeof(c->envBase));
        memset(c->envHist, 0, sizeof(c->envHist));
    }
}

}  // namespace lumo
