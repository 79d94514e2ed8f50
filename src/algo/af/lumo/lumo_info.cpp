// Stage 0 of the single-camera stage machine: the frame's information, the
// frame guards, and the luma-histogram routines of the trigger detection.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_exif.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

namespace {

// The position in af_ctrl is written directly, so a caller that has moved the lens itself must
// follow the move with this call; without an af_ctrl nothing is stored.
void set_current_code(ST_AF_DATA_HANDLE *h, int32_t code)
{
    if (h->af_ctrl != nullptr)
        h->af_ctrl->curr.code = static_cast<uint32_t>(code);
}

}  // namespace

// Only videoMode 4 with type 1 can answer 0; each other pairing returns 1 at once. In that one
// case the detection needs iFps below 100 and pdaf_enable set: 30 with PDAF on gives 1, 120 gives
// 0. LumoAFGetInfo moves on to MStage 1 only on a 1.
int LumoAFNeedTriggerDet(ST_AF_DATA_HANDLE *h, int32_t type)
{
    if (!(h->videoMode == 4 && type == 1))
        return 1;
    return (h->iFps < 100 && h->pdaf_enable != 0) ? 1 : 0;
}

// Returns 0 to let the frame through and -1 to hold it. The waits are countdowns kept in h->pd and
// at most one of them holds a given frame, so several pending waits add up instead of running side
// by side.
int AFWaitFramesInSetPara(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ZelAFDeviceImpl *d = h->afdevice;
    lumo_pd_state_t &pd = h->pd;
    if (pd.iPDStateEnable == 1) {
        const int rt = d->af_get_ae_target_lum != nullptr ? d->af_get_ae_target_lum(d, &h->ae_target_lum) : -1;
        const int rc = d->af_get_ae_cur_lum != nullptr ? d->af_get_ae_cur_lum(d, &h->ae_cur_lum) : -1;
        if (rt != 0 || rc != 0) {
            LUMO_LOGE("[smartAf]AFWaitFramesInSetPara: video mode or ae lum or flash mode or flash trigger or expo "
                      "value or assistant flash mode function is error\n");
            return -1;
        }
        h->ae_stable = d->af_get_ae_stable != nullptr ? d->af_get_ae_stable(d, h->flow) : 0;
        // From 9 upwards the count falls on every frame whatever the luminance says. Starting at
        // 10, two frames are held here (10 to 9, 9 to 8), and the conditional wait below takes
        // over from 8.
        if (pd.iWaitSceneStableFrm >= 9) {
            pd.iWaitSceneStableFrm--;
            h->MStage = 0;
            LUMO_LOGD("wait scene stabel when phone just holding\n");
            return -1;
        }
        if (pd.bInPDIsAEStableFlag == 1) {
            // The count drops before it is tested. Entered at 8 it holds for the values 7 down to
            // 1, so at most seven frames, and at 0 the frame passes even if the luminance is still
            // off. A gap of 5 or less, or ae_stable equal to 1, ends the wait earlier.
            pd.iWaitSceneStableFrm--;
            if (lumo_abs(h->ae_cur_lum - h->ae_target_lum) > 5 && pd.iWaitSceneStableFrm > 0 && h->ae_stable != 1) {
                h->MStage = 0;
                LUMO_LOGI("wait scene stabel when phone just holding, iWaitSceneStableFrm = %d\n",
                          pd.iWaitSceneStableFrm);
                return -1;
            }
            LUMO_LOGI("not need wait ae\n");
            pd.bInPDIsAEStableFlag = 0;
        }
    }
    if (pd.iPDAFActive == 1) {
        if (pd.iPDStateEnable == 1 && pd.wait != 0) {
            pd.wait--;
            h->MStage = 0;
            LUMO_LOGI("[smartAf]PDAF VCM wait stable\n");
            return -1;
        }
        if (pd.iSetParaSkipFrames > 0) {
            LUMO_LOGD("skip %d frame after configuring PD or wait set windows\n", pd.iSetParaSkipFrames);
            // The count falls even when bFirstTrigger lets the frame through, so the first trigger
            // uses up the skip without being delayed by it.
            pd.iSetParaSkipFrames--;
            if (h->bFirstTrigger != 1) {
                h->MStage = 0;
                return -1;
            }
        }
    } else if (pd.iSetParaSkipFrames > 0) {
        LUMO_LOGD("skip %d frame for set windows\n", pd.iSetParaSkipFrames);
        pd.iSetParaSkipFrames--;
        h->MStage = 0;
        return -1;
    }
    return 0;
}

// Returns -1 while the lens is still walking to the video target or while the frame falls between
// two worked ones. The walk is finished first, so the frame counter does not advance during it.
int AFWaitFramesInFocus(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const int32_t S = h->vcm_info.coarseStep;
    if (h->videoMode == 4) {
        const int32_t diff = h->iVideoTargetCode - h->iVideoWalkCode;
        const int32_t dist = lumo_abs(diff);
        // The flow's current code follows the walk: a run reset during the
        // walk left it on the code the walk started from, and the next PD
        // read and smooth move took the lens for being there.
        // A coarse step of 0 or below never brings the walk nearer: the lens
        // would be held short of the target for good. The remainder move ends it.
        if (dist > S && S > 0) {
            h->iVideoWalkCode += diff > 0 ? S : -S;
            LumoAFSetVcmCode(flow, h->iVideoWalkCode, core);
            set_current_code(h, h->iVideoWalkCode);
            h->MStage = 0;
            return -1;
        }
        if (dist > 0) {
            LumoAFSetVcmCode(flow, h->iVideoTargetCode, core);
            h->iVideoWalkCode = h->iVideoTargetCode;
            set_current_code(h, h->iVideoWalkCode);
            h->MStage = 0;
            return -1;
        }
    }
    const int32_t single = h->af_ctrl != nullptr ? h->af_ctrl->single_frame_af : 0;
    if ((h->stage == 2 || h->stage == 4) && single == 0) {
        LUMO_LOGD("[smartAf]AFGetInfo: bCoarseSkipFrame = %d, frame_count = %d\n", h->bCoarseSkipFrame, h->frame_count);
        // One-shot pass: the flag is cleared and the frame is worked without touching frame_count,
        // so the rhythm of the skipping is unchanged.
        if (h->bCoarseSkipFrame == 1) {
            h->bCoarseSkipFrame = 0;
            return 0;
        }
        uint32_t r;
        if (h->pd.iPDStateEnable == 1) {
            const uint32_t m = static_cast<uint32_t>(h->pd.iSingleFrameMode);
            // An interval of 0 would divide by zero: every frame is worked.
            r = m != 0 ? static_cast<uint32_t>(h->frame_count) % m : 0;
        } else {
            r = static_cast<uint32_t>(h->frame_count) & 1u;
        }
        // Here the remainder was taken before the increment, so a count of 0 is worked at once;
        // with an interval of 3 the counts 1 and 2 are then held. Stages 11 and 13 increment
        // first, so from 0 with an interval of 3 they hold two frames and work the third.
        h->frame_count++;
        if (r != 0) {
            h->MStage = 0;
            return -1;
        }
    } else if ((h->stage == 11 || h->stage == 13) && single == 0) {
        h->frame_count++;
        // An interval of 0 would divide by zero: every frame is worked.
        if (h->iStatInterval != 0 && h->frame_count % h->iStatInterval != 0) {
            h->MStage = 0;
            return -1;
        }
    }
    return 0;
}

// Holds a trigger while the phone is moving and returns -1 for a held frame. With bMoveFrmFlag and
// bTriggerMoveToHold set and the count at 0, two frames are held; the third reaches 3, clears the
// move state, raises bFinalTriggerFlag and passes.
int AFDelayTrigger(int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->bMoveFrmFlag == 1)
        h->iMoveFrmCnt++;
    LUMO_LOGI("bMoveFrmFlag = %d, iMoveFrmCnt = %d, bTriggerMoveToHold = %d\n", h->bMoveFrmFlag, h->iMoveFrmCnt,
              h->bTriggerMoveToHold);
    const int32_t n = lumo_format(h->debugText, sizeof(h->debugText),
                                  "AFdebug: bMoveFrmFlag = %d, iMoveFrmCnt = %d, bTriggerMoveToHold = %d\n",
                                  h->bMoveFrmFlag, h->iMoveFrmCnt, h->bTriggerMoveToHold);
    if (n > 0)
        lumo_debug_log(h, h->debugText, n);
    if (h->iMoveFrmCnt >= 3 && h->bTriggerMoveToHold != 0) {
        h->bMoveFrmFlag = 0;
        h->bFinalTriggerFlag = 1;
        h->iMoveFrmCnt = 0;
        lumo_exif_put32(h, EXIF_TRIGGER_WORD, 2);
        LUMO_LOGI("bFinalTriggerFlag = %d\n", h->bFinalTriggerFlag);
    } else if (h->bMoveFrmFlag == 1 && h->bTriggerMoveToHold != 0) {
        h->MStage = 0;
        return -1;
    }
    // Type 4 leaves the lens where it is. The -1 ends LumoAFGetInfo before its own assignment of
    // eAFType, which is why the type is stored here.
    if (type == 4) {
        LUMO_LOGI("[smartAf]AFGetInfo: takePicture afType = LOCK, return af code pos %d\n", h->pos);
        h->MStage = 0;
        h->eAFType = 4;
        if (LumoAFSaveExifInfo(core) != 0)
            LUMO_LOGE("[smartAf]error in AFSaveExifInfo\n");
        return -1;
    }
    return 0;
}

// Fills in the frame's data and selects the next stage through MStage: 5 on an error, 1 for
// trigger detection. Each early return leaves the later steps, including the update of eAFType,
// undone for this frame.
void LumoAFGetInfo(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->bInitFailFlag == 1) {
        LUMO_LOGE("[smartAf]AFGetInfo: smartAF_Init error!\n");
        h->MStage = 5;
        return;
    }
    if (AFSaveTripFromApFocus(core) != 0)
        LUMO_LOGE("[smartAf]AFGetInfo: AFSaveTripFromApFocus err!\n");
    if (h->giNumFlagDoAF < 4 && AFUpdateRealCodeExifInfo(core) != 0)
        return;
    // The order matters because || stops at the first hold: the move count advances only on frames
    // the parameter wait let through, and the focus frame counter only on frames that passed both.
    if (AFWaitFramesInSetPara(core) != 0 || AFDelayTrigger(type, core) != 0 || AFWaitFramesInFocus(flow, core) != 0)
        return;
    if (LumoAFGetDeviceInfo(flow, core) != 0) {
        LUMO_LOGE("[smartAf]AFGetInfo: AFGetDeviceInfo error!\n");
        h->MStage = 5;
        return;
    }
    if (type != h->iLastUpdateAfType && type != 3) {
        lumo_dev_set_ae_lock(h, 0);
        h->iAELockState = 3;
        h->bAElockFlag = 0;
        LUMO_LOGD("[smartAf]AFGetInfo: AE unlock in AFGetInfo\n");
    }
    if (type == 2)
        h->stLastTafRect = h->mFocusRect;
    else if (type == 1 && h->mFocusRect.top == h->stLastTafRect.top)
        h->bForceCenterWin = 1;
    if (LumoAFRectCheck(core) != 0) {
        LUMO_LOGD("[smartAf]AFGetInfo: AFRectCheckAndProtected err!\n");
        h->MStage = 5;
        return;
    }
    LumoAFRectProtectAndEvalue(flow, type, core);
    if (h->bRectChanged == 1) {
        // The change flag is consumed before the windows are programmed, so one change sets them
        // once. A failed call is logged and the frame continues.
        h->bRectChanged = 0;
        h->stFocusWin0 = h->rect_used;
        if (lumo_dev_set_stat_area(h, &h->stFocusWin0, 0) != 0)
            LUMO_LOGE("[smartAF]AFGetInfo: af_set_stat_area failed!\n");
        (void)AFContrastSetWindow(core);
        const af_rect_t *used = h->pRectUsed != nullptr ? h->pRectUsed : &h->rect_used;
        h->pd.stPDWin0Rect = *used;
        LUMO_LOGD("stPDWin0Rect = [%d,%d,%d,%d]\n", used->left, used->top, used->width, used->height);
        if (lumo_dev_set_stat_area(h, &h->pd.stPDWin0Rect, 7) != 0)
            LUMO_LOGE("[smartAF]AFGetInfo: af_set_stat_area failed!\n");
    }
    lumo_pd_state_t &pd = h->pd;
    if (pd.iPDAFActive == 1 && (pd.bFirstCameraOnConfigPara == 1 || pd.iPDParaFirstConfigureFlag == 1)) {
        pd.iPDParaFirstConfigureFlag = 0;
        pd.bPDConfigRequest = 1;
        LumoPDAFConfigPara(core);
        // An ordinary configuration ends the frame here. Only the first one after the camera is
        // switched on carries on to the type and stage selection below.
        if (pd.bFirstCameraOnConfigPara != 1)
            return;
        pd.bFirstCameraOnConfigPara = 0;
    }
    // This compares the type of the previous frame with the new one, so it has to run before
    // eAFType is overwritten.
    if (h->eAFType == 1 && type == 3 && h->bNeedAssistFlash == 0 && h->bFlashOnFlag != 0 && h->eFocusState == 3)
        h->stage = 0;
    h->eAFType = type;
    if (LumoAFNeedTriggerDet(h, type) == 1)
        h->MStage = 1;
}

// Finds the span of bins left after dropping about a thousandth of the count at each end. For a
// total of 100000 the threshold is 100, and each scan stops at the bin where its running sum
// reaches that.
void AFGetLumaHistInfo(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    uint32_t hist[LUMO_HIST_BINS];
    memcpy(hist, h->statCopy + LUMO_STAT_HIST_OFFSET, sizeof(hist));
    uint64_t total = 0;
    for (uint32_t i = 0; i < LUMO_HIST_BINS; i++)
        total += hist[i];
    // A total under 1000 makes the threshold 0, so both scans stop at their first bin and the span
    // covers the whole histogram. Otherwise the two ends cannot cross, as each tail is only a
    // thousandth of the total.
    const uint64_t th = total / 1000u;
    uint64_t run = 0;
    for (uint32_t i = 0; i < LUMO_HIST_BINS; i++) {
        run += hist[i];
        if (run >= th) {
            h->iBinStart = static_cast<int32_t>(i);
            break;
        }
    }
    run = 0;
    for (int32_t i = LUMO_HIST_BINS - 1; i >= 0; i--) {
        run += hist[i];
        if (run >= th) {
            h->iBinEnd = i;
            break;
        }
    }
    // The total is summed in 64 bits: cut to its low 32 bits it would give a
    // wrong threshold; past the word it is held at its top.
    h->iHistCount = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    // Both ends are counted: bins 40 to 44 give a length of 5.
    h->iBinLength = h->iBinEnd - h->iBinStart + 1;
}

void AFCheckFlatArea(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // Uses the length left by AFGetLumaHistInfo, which must have run on the same data. A length of
    // 5 is flat, 6 is not.
    h->bFlatAreaFlag = h->iBinLength < 6 ? 1 : 0;
}

}  // namespace lumo
