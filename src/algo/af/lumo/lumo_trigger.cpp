// Trigger detection and trigger manager of the single-camera AF.
#include "algo/af/lumo/lumo_trigger.h"

#include <cstring>

#include "algo/af/lumo/lumo_coarse.h"
#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_motion.h"
#include "platform/os.h"

namespace lumo {

namespace {

// Both limits are accepted values. The lower one also serves as the unzoomed setting: iZoomFlag is
// 0 exactly at 100.
constexpr int32_t kZoomMin = 100, kZoomMax = 400;
// The counter has to exceed this value, so a zoom change ends on the fifth unchanged call, not the
// fourth.
constexpr int kZoomStableFrames = 4;
// Byte offsets into exifWork: the time takes two 32-bit words at 140 and 144, the gsensor sample
// three at 164, 168 and 172.
constexpr uint32_t kExifOpenTime = 140, kExifOpenGsensor = 164;

// Copies the four bytes out instead of casting the pointer, so the offset into statCopy needs no
// alignment. i is not checked; callers here stay below 32.
uint32_t hist_bin(const ST_AF_DATA_HANDLE *h, int i)
{
    uint32_t v;
    memcpy(&v, h->statCopy + LUMO_STAT_HIST_OFFSET + 4 * i, sizeof(v));
    return v;
}

// Stores the lowest byte first whatever the host byte order: 0x12345678 becomes 78 56 34 12.
void put32(uint8_t *rec, uint32_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        rec[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Refreshes the frame's scene data in stages, so -1 does not mean nothing changed. A bad area or
// missing statistics leave the old record, while an empty gsensor block is found after contrast,
// luma, frame rate and histogram were stored and skips just the PD read. LumoAFTriggerDet logs the
// error and goes on.
int LumoAFGetTriggerData(int flow, int32_t type, zel_afcore_t *core)
{
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const double a = static_cast<double>(static_cast<int64_t>(h->rect_used.width) * h->rect_used.height) *
                     static_cast<double>(h->fCropAreaRatio);
    // Written as a negation so that a NaN ratio is refused too. It also guarantees an area of at
    // least 1 for the division below.
    if (!(a >= 1.0)) {
        LUMO_FV_LOGE("%s, param error!!\n\n", __func__);
        return -1;
    }
    // An area past 64 bits has no integer value to convert to.
    const uint64_t area = a >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(a);
    ZelAFDeviceImpl *d = h->afdevice;
    void *stat = nullptr;
    // A missing slot or a null block would be called or copied through.
    if (d == nullptr || d->af_get_stat_data == nullptr || d->af_get_stat_data(d, flow, &stat, LUMO_STAT_SIZE) != 0 ||
        stat == nullptr) {
        LUMO_FV_LOGE("[smartAf]AFGetEnvData: err in AFGetISPDATA\n");
        return -1;
    }
    // pStat keeps the device's pointer, while hist_bin and the sum below read the private copy.
    h->pStat = stat;
    memcpy(h->statCopy, stat, sizeof(h->statCopy));
    // The contrast is the sum times 16 per unit of cropped area: a sum of 1000000 over 40000 gives
    // 16000000 / 40000 = 400. The factor keeps four fractional bits that integer division would
    // drop.
    uint64_t total = 0;
    memcpy(&total, h->statCopy + 8, sizeof(total));  // the focus window's FV sum
    // A total whose x 16 leaves 64 bits would keep only its low bits: it saturates.
    const uint64_t contrast = total > (UINT64_MAX >> 4) ? UINT64_MAX / area : (total << 4) / area;
    ST_SCENE_DET_DATA &cur = h->stSceneDet.curr_data;
    memcpy(&cur.contrast, &contrast, sizeof(contrast));
    h->statWord = static_cast<int32_t>(contrast);
    cur.lum = h->ae_cur_lum;
    cur.fps = h->iFps;
    for (int i = 0; i < 32; i++)
        cur.g_hist[i] = hist_bin(h, i);
    memcpy(h->stSceneDet.gsenTrigger, h->gsensor, sizeof(h->stSceneDet.gsenTrigger));
    const af_motion_samples_t *g = reinterpret_cast<const af_motion_samples_t *>(h->gsensor);
    if (g->count == 0) {
        LUMO_FV_LOGE("%s, Error!! gsen.num is equal to 0\n\n", __func__);
        return -1;
    }
    // The lens code goes into the PD configuration before the PD read is requested. A failed read
    // is logged without failing the method, because the contrast data is already complete.
    if (h->pd.iPDStateEnable == 1) {
        h->pd.stPDConfig.currentVcmCode = static_cast<int32_t>(h->af_ctrl->curr.code);
        int32_t selected = -1;
        if (lumo_pdaf_get_pd(core, &selected) != 0)
            LUMO_FV_LOGE("PDAF af_get_PD() error\n");
    }
    return 0;
}

// Must run before LumoSceneTriggerParamInit in a pass, since that method picks its compare frames
// from bLowLightFlag. Exposure is compared as unsigned, and a value equal to a threshold does not
// set its flag.
void AFCheckDarkTrigger(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const vcm_info_t &v = h->vcm_info;
    const uint32_t e = static_cast<uint32_t>(h->ae_expo_value);
    lumo_scene_flags_t &s = h->sceneFlags;
    s.bLowLightFlag = e > v.uiLowLightExpoTh ? 1 : 0;
    s.bMidLowLightFlag = e > v.uiMidLowLightExpoTh ? 1 : 0;
    s.bVeryLowLightFlag = e > v.uiVeryLowLightExpoTh ? 1 : 0;
    const uint32_t count = static_cast<uint32_t>(h->iHistCount);
    // A 1024th of the pixel count is the tolerance for a dark screen. With 2073600 pixels d is
    // 2025: bin 0 must hold at least 2071575 and bins 1 and 2 together at most 2025, with the
    // exposure above its own limit as well.
    const uint32_t d = static_cast<uint32_t>(h->iHistCount >> 10);
    LUMO_FV_LOGD("iHistCount=%d, g_hist[0]=%d, g_hist[1]=%d, g_hist[2]=%d, (lumaHist->iHistCount >>10)=%d\n",
                 h->iHistCount, hist_bin(h, 0), hist_bin(h, 1), hist_bin(h, 2), static_cast<int32_t>(d));
    h->bDarkScreenFlag =
        (hist_bin(h, 0) >= count - d && d >= hist_bin(h, 1) + hist_bin(h, 2) && e > v.uiDarkExpoTh) ? 1 : 0;
    LUMO_FV_LOGD("cur_expo_value= 0x%x ,bLowLightFlag= %d ,bDarkScreenFlag= %d\n", e, s.bLowLightFlag,
                 h->bDarkScreenFlag);
}

// The confidence needed grows with exposure. Below 0x7000 a value above 900 is enough; from there
// up to 0x1ffff it must exceed 1300, so at 0x8000 a value of 1000 is refused and 1400 accepted.
// From 0x20000 on no value is trusted.
void LumoAFCalcTrustPD(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const uint32_t value = static_cast<uint32_t>(h->pd.stPDOutput.confValue);
    const uint32_t e = static_cast<uint32_t>(h->ae_expo_value);
    h->bTrustPD = (h->pd.stPDOutput.confFlag == 1 && value > 900 && (e < 0x7000 || (value > 1300 && e < 0x20000)))
                      ? 1
                      : 0;
}

// Follows a zoom change until it settles, then raises bZoomMoveToHold for one call. iPreZoom is
// compared but not updated here, and counting starts once it equals iZoom. A zoom outside the
// limits returns -1 with the flags untouched, which makes LumoAFTriggerDet stop the pass.
int LumoAFCheckZoomTrigger(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t z = h->iZoom;
    LUMO_FV_LOGD("[smartAf]AFCheckZoomTrigger: iPreZoom= %d iZoom= %d, bZoomRefocus= %d, iZoomStableCnt= %d, "
                 "bZoomChanging= %d, bZoomTrigger= %d\n",
                 h->iPreZoom, z, h->bZoomRefocus, h->iZoomStableCnt, h->bZoomChange, h->bZoomMoveToHold);
    if (z < kZoomMin || z > kZoomMax)
        return -1;
    af_ctrl *ctrl = h->af_ctrl;
    if (ctrl != nullptr)
        ctrl->iZoomFlag = z != kZoomMin ? 1 : 0;
    // A further change during the wait restarts the count, so a continuous zoom does not trigger
    // until it rests.
    if (h->iPreZoom != z) {
        h->bZoomRefocus = 1;
        h->iZoomStableCnt = 0;
        h->bZoomChange = 1;
        h->bZoomMoveToHold = 0;
    } else {
        // Unchanged calls count 1, 2, 3, 4, 5; at 5 bZoomChange drops, and the same call goes on
        // to the finish branch below.
        if (h->bZoomChange == 1) {
            h->iZoomStableCnt += 1;
            if (h->iZoomStableCnt > kZoomStableFrames)
                h->bZoomChange = 0;
        }
        if (h->bZoomChange == 1) {
            h->bZoomMoveToHold = 0;
        } else if (h->bZoomRefocus == 1) {
            // Clearing bZoomRefocus makes this a single pulse: the next unchanged call takes the
            // last branch and lowers bZoomMoveToHold.
            LUMO_FV_LOGI("[smartAf]AFCheckZoomTrigger: zoom change finish\n");
            h->iZoomStableCnt = 0;
            h->bZoomRefocus = 0;
            h->bZoomMoveToHold = 1;
        } else {
            h->bZoomMoveToHold = 0;
        }
    }
    LUMO_FV_LOGD("[smartAf]AFCheckZoomTrigger: af_ctrl[%d]->zoom = %d\n", flow,
                 ctrl != nullptr ? ctrl->iZoomFlag : 0);
    return 0;
}

// Runs before the manager and LumoAFCheckTriggerToFocus, which act in the same pass on the face
// and focus state changed here. Clearing bFirstTrigger for type 2 also keeps
// LumoAFOpenCameraTrigger from firing afterwards.
void LumoAFCheckTAFTrigger(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_face_state_t &f = h->face;
    if (type == 2) {
        h->bFirstTrigger = 0;
        const af_rect_t &l = h->gstLastRect, &o = h->stRectOrig;
        // Restarts focus when a rectangle appears where the last one was empty, or when a touch
        // replaces a detected face. The face test has to come before the block below, which clears
        // bFaceDetect.
        if ((l.width == 0 && l.height == 0 && o.width != 0 && o.height != 0) || f.bFaceDetect == 1) {
            h->eFocusState = 0;
            LUMO_FV_LOGI("[smartAf]AFCheckTAFTrigger: Be touched\n");
        }
    }
    // The face is dropped for as long as the last focus was of type 2, not just in the pass with
    // the touch.
    if ((type == 2 || h->LastFocusAfType == 2) && f.bFaceDetect == 1) {
        f.bFaceDetect = 0;
        f.FaceStableCnt = 0;
        f.FaceTrigger = 0;
        f.bFaceMove = 0;
    }
}

// Fires once: it clears the bFirstTrigger it depends on. Mode 6 is set here so that
// LumoAFCheckTriggerToFocus, later in the pass, can start the run if eFocusState is 2.
void LumoAFOpenCameraTrigger(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->bFirstTrigger != 1 || h->bFinalTriggerFlag != 1)
        return;
    h->bFirstTrigger = 0;
    h->eFocusMode = 6;
    h->bSmoothFirstAF = 1;
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    put32(h->exifWork, kExifOpenTime, sec);
    put32(h->exifWork, kExifOpenTime + 4, usec);
    const af_motion_samples_t *g = reinterpret_cast<const af_motion_samples_t *>(h->gsensor);
    for (int a = 0; a < 3; a++)
        put32(h->exifWork, kExifOpenGsensor + 4 * a, static_cast<uint32_t>(g->xyz[0][a]));
    LUMO_FV_LOGI("[smartAf]AFOpenCameraTrigger: Be Touched\n");
}

// From state 0, types other than 1 start at once in state 5, while type 1 moves to state 2 and may
// go on to state 3 in the same call. In other states only type 1 is considered. Every path returns
// 0, so the result does not tell whether a focus run began.
int LumoAFCheckTriggerToFocus(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->eFocusState == 0) {
        LUMO_FV_LOGI("[smartAf]AFCheckTriggerToFocus: FOCUS_STATE_STOPPED\n");
        if (type != 1) {
            h->eFocusMode = 0;
            h->eFocusState = 5;
            h->stage = 0;
            h->bDetectToFocus = 1;
            return 0;
        }
        h->eFocusMode = 6;
        h->eFocusState = 2;
    } else if (type != 1) {
        return 0;
    }
    // State 2 waits here until bFinalTriggerFlag is set. Moving to state 3 keeps the next pass
    // from starting the run again.
    if (h->bFinalTriggerFlag == 1 && h->eFocusMode == 6 && h->eFocusState == 2) {
        h->eFocusState = 3;
        h->stage = 0;
        h->bDetectToFocus = 1;
        // Clears the scene history that led to this trigger, so the next detection does not
        // compare against it.
        LumoAFTriggerParamInit(core);
        LUMO_FV_LOGD("[smartAf]AFCheckTriggerToFocus: Be Touched\n");
    }
    return 0;
}

// Restarts scene detection: counters, flags and coefficients go to zero, and the thresholds are
// reloaded from vcm_info. bLowLightFlag is read but not reset, so it must already describe the
// current exposure.
void LumoSceneTriggerParamInit(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const vcm_info_t &v = h->vcm_info;
    lumo_scene_det_t &d = h->stSceneDet;
    lumo_scene_flags_t &s = h->sceneFlags;
    d.focus_stat_frames = 0;
    d.iSceneAeWaitCnt = 0;
    d.bPreAElockFlag = 0;
    d.bAeUnstableFlag = 0;
    s.bMeanToCompareUnstableFlg = 0;
    s.bCurrToCurrStableFlg = 0;
    s.bCurrChangedFlg = 0;
    s.bEnvChangeFlg = 0;
    s.currToCompXCoef = s.meanToCompXCoef = s.currToRefXCoef = 0;
    memset(s.corrSpare, 0, sizeof(s.corrSpare));
    s.iCurrToCurrStableCnt = 0;
    s.iValidComparePDCnt = 0;
    h->iCarSceneCnt = 0;
    h->bCarSceneFlag = 0;
    h->eCarSceneState = 0;
    s.CurrToCurrStableCntTH = static_cast<int32_t>(v.iSceneStableCntTh);
    // Takes the present compensation as the new baseline.
    s.last_smart_ae_expo_comp = h->cur_smart_ae_expo_comp;
    if (s.bLowLightFlag == 1) {
        s.iCompareStartFrame = v.iSceneCompareStartFrameLowLight;
        s.iCompareEndFrame = v.iSceneCompareEndFrameLowLight;
    } else {
        s.iCompareStartFrame = static_cast<int32_t>(v.iSceneCompareStartFrame);
        s.iCompareEndFrame = static_cast<int32_t>(v.iSceneCompareEndFrame);
    }
    // curr_data is cleared with the other records, so this frame's contrast and histogram are gone
    // until LumoAFGetTriggerData fills them again.
    ST_SCENE_DET_DATA *records[] = {&d.curr_data, &d.mean_data, &d.compare_data, &d.compare_base, &d.compare_sum,
                                    &d.further};
    for (ST_SCENE_DET_DATA *r : records)
        memset(r, 0, sizeof(*r));
}

void LumoAFTriggerParamInit(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    h->stMotionDet.moveNoTrigger = 0;
    h->bTriggerAfterStable = 0;
    LumoSceneTriggerParamInit(core);
    // Preset for the start of the run; LumoAFCalcTrustPD replaces it with a measured verdict on
    // the next detection pass while PD is enabled.
    if (h->pd.iPDStateEnable == 1)
        h->bTrustPD = 1;
    LUMO_FV_LOGD("AFTriggerParamInit\n");
}

// bFlashCancelTrigger is a latch. When the flash is no longer needed only bFlashOnFlag is cleared,
// which lets AFCancelFlashMoveTrigger see that an earlier move came from the flash.
void AFCheckFocusBeforeFlash(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (lumo_check_focus_need_flash(core, h->flash_mode, h->assistant_flash_mode, h->ae_expo_value) == 1) {
        h->bTriggerMove = 1;
        h->bFlashOnFlag = 1;
        h->bFlashCancelTrigger = 1;
    } else {
        h->bFlashOnFlag = 0;
    }
}

// Raises bCancelFlashMove when the flash caused a move, is no longer needed and no real move took
// place. The latch is used up here, so the next call lowers the flag again unless the flash check
// has set the latch anew.
void AFCancelFlashMoveTrigger(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->bRealMoveFlag == 0 && h->bFlashCancelTrigger == 1 && h->bFlashOnFlag == 0) {
        h->bCancelFlashMove = 1;
        h->bFlashCancelTrigger = 0;
    } else {
        h->bCancelFlashMove = 0;
    }
}

// Copies the motion, scene and zoom results into the PD flags. The manager calls it after
// LumoAFTriggerDet has postponed or reissued triggers, so the copies hold the final values of the
// pass.
void GetPDAFTriggerFlag(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const lumo_motion_det_t &m = h->stMotionDet;
    const lumo_scene_flags_t &s = h->sceneFlags;
    h->bPDAFMotionFlg = (m.slowMotionFlg == 1 && m.bigAngleMotionFlg != 0) ? 1 : 0;
    // Combined slow and big-angle motion withdraws the PD stable state. This method does not set
    // it back.
    if (h->bPDAFMotionFlg)
        h->pd.bInPDIsStableCanTrigger = 0;
    h->bPDAFMotionTriggerFlg = m.triggerFlg == 1 ? 1 : 0;
    h->bPDAFSceneChangeFlg = s.bCurrChangedFlg == 1 ? 1 : 0;
    h->bPDAFSceneTriggerFlg = s.bEnvChangeFlg == 1 ? 1 : 0;
    h->bPDAFZoomChangeFlg = h->bZoomChange == 1 ? 1 : 0;
    h->bPDAFZoomFinishFlg = h->bZoomMoveToHold == 1 ? 1 : 0;
    h->bPDAFInZoomFlg = h->iZoom > 100 ? 1 : 0;
    LUMO_FV_LOGD("PDAF trigger flags motion %d/%d scene %d/%d zoom %d/%d/%d\n", h->bPDAFMotionFlg,
                 h->bPDAFMotionTriggerFlg, h->bPDAFSceneChangeFlg, h->bPDAFSceneTriggerFlg, h->bPDAFZoomChangeFlg,
                 h->bPDAFZoomFinishFlg, h->bPDAFInZoomFlg);
}

// Merges the detectors into move, move-to-hold and return-to-hold requests. The flash check comes
// first because it may request a move by itself, and the PD flags are refreshed before the PD
// trigger check runs.
int AFTriggerManager(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const lumo_motion_det_t &m = h->stMotionDet;
    lumo_scene_flags_t &s = h->sceneFlags;
    lumo_face_state_t &f = h->face;
    lumo_pd_state_t &pd = h->pd;
    const bool pdOn = pd.iPDStateEnable == 1;
    // A contrast run may need a PD trigger only when nothing rules it out: zoom, type 2, more than
    // 99 fps, a first or camera-open trigger, or a PD focus already in progress.
    auto pdCheck = [&]() {
        pd.iPDAFNeedBeTrigger = (h->bZoomChange == 0 && h->bPDAFInZoomFlg == 0 && type != 2 && h->iFps <= 99 &&
                                 pd.iFisrtOpenCameraTriggerFlag != 1 && h->bFirstTrigger != 1 && pd.bInFocusFlag != 1)
                                    ? 1
                                    : 0;
    };
    AFCheckFocusBeforeFlash(core);
    // On a dark screen CheckDarkNeedBeFocus alone decides the move, overwriting one requested by
    // the flash check. Motion, scene, zoom and face triggers are not evaluated.
    if (h->bDarkScreenFlag) {
        h->bTriggerMove = CheckDarkNeedBeFocus(core) != 0 ? 1 : 0;
    } else {
        // Once bFaceAppear is set, phone, scene and zoom changes stop counting as a move and face
        // movement alone does, unless bFaceQuickMode is 1 or iRangeOption is 2.
        const bool anyMove = m.slowMotionFlg || h->bZoomChange || s.bCurrChangedFlg || f.bFaceMove;
        const bool move = (f.bFaceAppear == 0 || h->vcm_info.bFaceQuickMode == 1 || h->vcm_info.iRangeOption == 2)
                              ? anyMove
                              : f.bFaceMove != 0;
        if (move) {
            h->bTriggerMove = 1;
            h->bRealMoveFlag = 1;
        }
        // Has to follow the move test, because a bRealMoveFlag set just above must prevent the
        // cancel.
        AFCancelFlashMoveTrigger(core);
        const bool trig = m.triggerFlg || s.bEnvChangeFlg || pd.iFisrtOpenCameraTriggerFlag || h->bZoomMoveToHold ||
                          f.bFaceAppearToDisAppear;
        // With a face detected these triggers are passed over even when set, and the else branch
        // runs; FaceTrigger below is then the way to hold.
        if (f.bFaceDetect == 0 && trig) {
            h->bTriggerMoveToHold = 1;
            if (pdOn)
                pdCheck();
            else
                pd.iPDAFNeedBeTrigger = 0;
        } else {
            // A move that ended without a trigger, or a cancelled flash move, returns to hold.
            // Both causes of the move are cleared so that the request is made once.
            if (h->stMotionDet.moveNoTrigger == 1 || h->bCancelFlashMove == 1) {
                h->bTriggerReturnToHold = 1;
                h->stMotionDet.moveNoTrigger = 0;
                h->bRealMoveFlag = 0;
            }
            if (pdOn && f.bFaceDetect == 0)
                pdCheck();
            else
                pd.iPDAFNeedBeTrigger = 0;
        }
        // A fired face trigger holds the run on the face window, with a face
        // in view (bFaceDetect set) as much as without.
        if (f.FaceTrigger)
            h->bTriggerMoveToHold = 1;
    }
    GetPDAFTriggerFlag(core);
    LumoPDAFCheckIfNeedTrigger(flow, type, core);
    // While bInFocusFlag stays 1, pdCheck answers 0 and asks for no further PD trigger.
    if ((h->bTriggerMoveToHold == 1 || (h->bRunFinished == 1 && (type == 2 || type == 3))) && pdOn)
        pd.bInFocusFlag = 1;
    LUMO_FV_LOGI("[smartAf]type:%d, mode:%d, state:%d, bInFocusFlag:%d, bTriggerMove:%d\n", h->eAFType,
                 h->eFocusMode, h->eFocusState, pd.bInFocusFlag, h->bTriggerMove);
    return 0;
}

// Empties the six curves and the point-light curve and restarts the sweep at step 0, stage 0.
// AFContrastSetWindow calls it before programming face windows, so samples from the old window do
// not mix with the new ones.
void AFClearContrastArray(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    LUMO_FV_LOGD("%s\n", __func__);
    const int32_t code = static_cast<int32_t>(h->af_ctrl != nullptr ? h->af_ctrl->curr.code : 0);
    for (int i = 0; i < 6; i++)
        memset(&h->curve[i], 0, sizeof(h->curve[i]));
    memset(&h->pointLightCurve, 0, sizeof(h->pointLightCurve));
    // Must follow the clears, which would wipe it. The first point of each curve starts at the
    // current lens code, or at 0 without af_ctrl.
    for (int i = 0; i < 6; i++)
        h->curve[i].pt[0].code = code;
    h->pointLightCurve.pt[0].code = code;
    h->trip.step_cnt = 0;
    h->stage = 0;
}

// One detection pass: measure, run the detectors, postpone triggers until things are still, then
// let the manager and the focus state act. A zoom or scene error ends the pass with MStage 5,
// while failed trigger data is logged and the pass continues with what the handle holds.
void LumoAFTriggerDet(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_motion_det_t &m = h->stMotionDet;
    lumo_scene_flags_t &s = h->sceneFlags;
    if (LumoAFGetTriggerData(flow, type, core) != 0)
        LUMO_FV_LOGE("[smartAf]AFTriggerDet: AFGetTriggerData error!\n");
    AFGetLumaHistInfo(core);
    AFCheckFlatArea(core);
    AFCheckDarkTrigger(core);
    if (h->pd.iPDStateEnable == 1)
        LumoAFCalcTrustPD(flow, type, core);
    if (LumoAFCheckZoomTrigger(flow, core) != 0) {
        LUMO_FV_LOGE("[smartAf]AFTriggerDet: AFCheckZoomTrigger error\n");
        h->MStage = 5;
        return;
    }
    LumoAFCheckMotionTrigger(flow, type, core);
    AFCheckTriggerMove(core);
    // The result is kept and tested after the car-scene and PD checks, so both still run when the
    // scene check fails.
    const int sc = LumoAFCheckSceneTrigger(flow, type, core);
    LumoAFCheckCarScene(flow, type, core);
    if (h->pd.iPDStateEnable == 1)
        LumoAFCheckPdInfoToCancelTrigger(flow, type, core);
    if (sc != 0) {
        LUMO_FV_LOGE("[smartAf]AFTriggerDet: AFCheckSceneTrigger error\n");
        h->MStage = 5;
        return;
    }
    // A motion or scene trigger waits until phone and scene are still.
    if (m.triggerFlg && s.bCurrChangedFlg) {
        // The motion trigger is withdrawn, not lost: bTriggerAfterStable remembers it for a later
        // pass.
        m.triggerFlg = 0;
        h->bTriggerAfterStable = 1;
    }
    if (s.bEnvChangeFlg && m.slowMotionFlg) {
        s.bEnvChangeFlg = 0;
        h->bTriggerAfterStable = 1;
    }
    if (m.triggerFlg || s.bEnvChangeFlg) {
        // A trigger that was not postponed makes the remembered one obsolete.
        h->bTriggerAfterStable = 0;
    } else if (h->bTriggerAfterStable == 1 && s.bCurrChangedFlg == 0 && s.bCurrToCurrStableFlg == 1 &&
               m.slowMotionFlg == 0) {
        // The postponed trigger comes back as a scene trigger even if motion caused it. Say motion
        // fires while the scene changes: it is held back, and in the first pass with an unchanged,
        // stable scene and no slow motion this flag is raised and the manager requests the hold.
        s.bEnvChangeFlg = 1;
        h->bTriggerAfterStable = 0;
    }
    LumoAFFirstMotionTrigger(core);
    LumoAFCheckFaceTrigger(flow, type, core);
    // The touch check precedes the manager, so a face it drops no longer blocks the motion, scene
    // and zoom triggers in this pass.
    LumoAFCheckTAFTrigger(flow, type, core);
    LumoAFOpenCameraTrigger(flow, core);
    if (AFTriggerManager(flow, type, core) != 0)
        LUMO_FV_LOGE("[smartAf]AFTriggerDet: AFTriggerManager error!\n");
    if (LumoAFCheckTriggerToFocus(flow, type, core) != 0) {
        LUMO_FV_LOGD("[smartAf]AFTriggerDet: AFCheckTriggerToFocus error\n");
        h->MStage = 5;
    } else {
        h->MStage = 2;
    }
}

}  // namespace lumo
