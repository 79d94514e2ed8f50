// Focus-run orchestration of the dual-camera core.
#include "algo/af/oru/oru_run.h"

#include <cmath>
#include <cstring>

#include "algo/af/oru/oru_core_ext.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_hybrid.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_prepare.h"
#include "algo/af/oru/oru_process.h"
#include "platform/os.h"

namespace {

// Steers a focus run frame by frame, using h->MStage to name the stage that follows. The
// take-picture step either starts a run or leaves bFcafNoFocus for the update step to answer. The
// focus step configures windows, fuses laser, depth-map and face distances once per run while
// iGetHybridDataFlag is 1, then calls a search strategy. bRunDone in stFocusBlock links the
// strategies to the update step, which reports results, saves exif data and resets. Everything
// lives in the shared handle, so values must be read or saved before reset_run.
constexpr int32_t kTypeCaf = 1;
constexpr int32_t kTypeTaf = 2;
constexpr int32_t kTypeFcaf = 3;
constexpr int32_t kModeContinuous = 6;
constexpr int32_t kStateWatching = 2;
constexpr int32_t kStateFocusing = 3;
constexpr int32_t kStateDone = 5;
constexpr int32_t kVideoModeContinuous = 4;
constexpr int32_t kMStageInfo = 0;
constexpr int32_t kMStageFocus = 3;
constexpr int32_t kMStageUpdate = 4;
constexpr int32_t kVideoFirstStage = 8;
constexpr int32_t kResultRunning = 2;
constexpr int32_t kResultMoving = 7;   // watching, a move or a camera open is pending
constexpr int32_t kResultWatching = 8; // watching, nothing pending
// Confidence written whenever infinity, the depth map or the face size supplies the distance. It
// is also the limit below which the face estimate is accepted without further comparison.
constexpr int32_t kHybridConfInf = 45;
constexpr float kInfinityMm = 5000.0f;
constexpr float kNearMm = 300.0f;
constexpr float kSmallWinMm = 500.0f;
constexpr int32_t kMultiDepth = 30;
constexpr int32_t kCentreSide = 216;
constexpr int32_t kZoomLow = 101;  // zooms 101..400 are served by the primary camera alone
constexpr int32_t kZoomHigh = 400;
constexpr uint8_t kExifFcafBits = 0x03;  // flag byte D: af type 3
constexpr uint8_t kExifFcafNoRun = 0x02; // flag byte B: an FCAF frame answered without a run

bool zoom_primary_only(int32_t zoom)
{
    // Both ends count: 101 and 400 select the primary camera, while 100 and 401 leave the choice
    // to the other mode flags.
    return zoom >= kZoomLow && zoom <= kZoomHigh;
}

void set_both_results(ST_AF_DATA_HANDLE *h, int32_t r)
{
    h->mResult[0] = r;
    h->mResult[1] = r;
}

bool both_done(const ST_AF_DATA_HANDLE *h)
{
    return h->stFocusBlock[0].bRunDone == 1 && h->stFocusBlock[1].bRunDone == 1;
}

void set_flow_num(ST_AF_DATA_HANDLE *h, int32_t n)
{
    // The device hooks are optional. With no device or no hook the request is dropped silently,
    // and callers still update their own flags.
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_flow_num != nullptr)
        d->af_set_flow_num(d, n);
}

void set_ae_lock(ST_AF_DATA_HANDLE *h, int flow, int32_t lock)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_ae_lock != nullptr)
        d->af_set_ae_lock(d, flow, lock);
}

void set_awb_lock(ST_AF_DATA_HANDLE *h, int flow, int32_t lock)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_awb_lock != nullptr)
        d->af_set_awb_lock(d, flow, lock);
}

void stamp_run_end(ST_AF_DATA_HANDLE *h)
{
    // The end stamps go into exifWork during the focus stage, ahead of the AFSaveExifInfo call the
    // update stage makes for the finished run.
    h->iRunEndMs = static_cast<int32_t>(os_get_ms());
    uint32_t s = 0, us = 0;
    os_get_timestamp(&s, &us);
    h->exifWork.stRunEndTime[0] = static_cast<int32_t>(s);
    h->exifWork.stRunEndTime[1] = static_cast<int32_t>(us);
    for (int a = 0; a < 3; a++)
        h->exifWork.stRunEndGsensor[a] = h->gsensor_xyz.xyz[0][a];
}

// The run is over: reset it for the next one. `routine` is the update
// routine that asks, named in the lens-range failure line.
int reset_run(ST_AF_DATA_HANDLE *h, const char *routine)
{
    // The steps run in this order and stop at the first failure, so a -1 leaves the earlier steps
    // applied. AFUpdateInfo then keeps MStage where it is instead of returning to the info stage.
    OruAFRunInit(h);
    if (OruAFRunCommonInit(h) != 0) {
        ORU_LOGE_AT(routine, "[smartAf]AFUpdateInfo: error in AFRunCommonInit\n");
        return -1;
    }
    if (OruAFCalVcmRange(h) != 0) {
        ORU_LOGE_AT(routine, "[smartAf]%s: error temp compensate\n", routine);
        return -1;
    }
    return 0;
}

// A centred square of 216 pixels (smaller previews: their short side, a
// multiple of 4).
af_rect_t centre_window(int32_t w, int32_t ht)
{
    int32_t side = kCentreSide;
    // One short dimension is enough to shrink the square. A 640x480 preview gives side 216 at left
    // 320+1-108 = 213, top 240+1-108 = 133; a 200x150 preview gives 150 & ~3 = 148 at left 27, top
    // 2.
    if (w <= kCentreSide || ht <= kCentreSide)
        side = (w < ht ? w : ht) & ~3;
    return {w / 2 + 1 - side / 2, ht / 2 + 1 - side / 2, side, side};
}

}  // namespace

// ---- stage 2: take picture -----------------------------------------------------------------------

int CheckDarkNeedBeFocus(ST_AF_DATA_HANDLE *h)
{
    // In the dark a run is worth starting only with the flash on. CheckNormalNeedBeFocus returns 0
    // for a dark screen, so this is the sole way to a run there.
    return h->bDarkScreenFlag == 1 && h->bFlashOnFlag == 1 ? 1 : 0;
}

int CheckNormalNeedBeFocus(int flow, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    // The order of the tests sets their priority. Flash beats fast motion, and fast motion
    // suppresses both the retry after a failed run and the pending camera open. A flat area blocks
    // the retry but not the camera-open case.
    if (h->bDarkScreenFlag != 0)
        return 0;
    if (h->bFlashOnFlag == 1)
        return 1;
    if (h->stMotionDet.bFastMotion == 1)
        return 0;
    if ((h->run.iFocusFail[0] == 1 || h->run.iFocusFail[1] == 1) && h->bFlatAreaFlag == 0)
        return 1;
    if (h->bOpenCameraPending == 1)
        return 1;
    return 0;
}

void AFNeedBeFocus(int flow, ST_AF_DATA_HANDLE *h)
{
    const int dark = CheckDarkNeedBeFocus(h);
    const int normal = CheckNormalNeedBeFocus(flow, h);
    if (dark == 1 || normal == 1) {
        ORU_LOGI("go to focus, AFDarkNeedBeFocus= %d, AFNormalNeedBeFocus= %d\n", dark, normal);
        // Moving the state from watching to focusing is what makes AFUpdateInfo treat the coming
        // frames as a run. AFInitBeforFocus later clears bDetectToFocus once the windows are set.
        h->eFocusState = kStateFocusing;
        h->bDetectToFocus = 1;
        h->MStage = kMStageFocus;
        if (h->face.bFaceDetect == 1)
            h->face.bFaceMoveToHold = 1;
        return;
    }
    ORU_LOGI("not go to focus\n");
    if (h->bMoveInTrigger == 1)
        h->bMoveBeforeFocus = 1;
    for (int32_t f = 0; f < ORU_FLOWS; f++) {
        // No run follows, so AE locks still held are released here for both flows. Clearing the
        // flag keeps a later pass from unlocking the same flow again.
        if (h->stAELock[f].bAElockFlag == 1) {
            set_ae_lock(h, f, 0);
            h->stAELock[f].bAElockFlag = 0;
            ORU_LOGD("[smartAf]AFTakePicture: ae unlock in FCAF\n");
        }
    }
    // The state stays at watching, so AFDetectingUpdateInfo picks this flag up, answers the
    // capture and clears it.
    h->bFcafNoFocus = 1;
    h->MStage = kMStageUpdate;
    h->exifWork.flagB |= kExifFcafNoRun;
}

int AFTakePicture(int flow, ST_AF_DATA_HANDLE *h)
{
    const int mode = h->eFocusMode, state = h->eFocusState;
    // FCAF consults AFNeedBeFocus only while watching; in other states it goes straight to the
    // focus stage. For the other types, watching skips to the update stage and a run in progress
    // continues focusing. A mode and state pair outside those leaves MStage unchanged.
    if (h->eAFType == kTypeFcaf) {
        ORU_LOGI("in FCAF, eAFType = %d, eFocusMode = %d, eFocusState = %d\n", (int)h->eAFType, (int)mode,
                 (int)state);
        h->exifWork.flagD |= kExifFcafBits;
        if (state == kStateWatching && mode == kModeContinuous) {
            AFNeedBeFocus(flow, h);
            return 0;
        }
        h->MStage = kMStageFocus;
        return 0;
    }
    ORU_LOGI("not in FCAF, eAFType = %d, eFocusMode = %d, eFocusState = %d\n", (int)h->eAFType, (int)mode,
             (int)state);
    if (state == kStateWatching && mode == kModeContinuous)
        h->MStage = kMStageUpdate;
    else if ((state == kStateFocusing && mode == kModeContinuous) || (state == kStateDone && mode == 0))
        h->MStage = kMStageFocus;
    return 0;
}

// ---- stage 3: focus ---------------------------------------------------------------------------------

float oru_face_depth_for_width(int32_t width)
{
    // The limits are inclusive and a wider face means a nearer one: width 113 gives 1000 mm, 114
    // gives 800 mm, 271 gives 200 mm.
    if (width <= 113)
        return 1000.0f;
    if (width <= 143)
        return 800.0f;
    if (width <= 196)
        return 600.0f;
    if (width <= 270)
        return 400.0f;
    return 200.0f;
}

void OruAFCalcFaceSuggetDepth(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)type;
    if (h->face.bFaceMoveToHold == 0)
        return;
    // The width alone gives the distance; an empty rectangle (the frames
    // after the face left) the farthest.
    const float faceMm = oru_face_depth_for_width(h->stRectOrig.width);
    h->ftFaceSuggestDepth = faceMm;
    // A weak fused distance is replaced outright and its confidence raised to 45. A width of 150
    // gives 600 mm, which then becomes the distance the lens codes are computed from.
    if (h->iHybridConfidence < kHybridConfInf) {
        h->iHybridConfidence = kHybridConfInf;
        h->ftHybridDist = faceMm;
        return;
    }
    // With a non-zero rangeStatus and a depth map reading beyond 1200 mm, a face estimate of 400
    // mm or less contradicts the map and is ignored.
    if (h->stLaserInfo.rangeStatus != 0 && h->dcamera.distance >= 1201 && faceMm <= 400.0f)
        return;
    // Whole millimetres compared as floats: a distance that is no number
    // never replaces anything and is never converted to an integer.
    const float d = std::fabs(std::trunc(h->ftHybridDist) - std::trunc(faceMm));
    // Near faces tolerate a smaller gap than far ones. A fused 1500 mm against a face at 800 mm
    // differs by 700 and qualifies; 350 mm against 400 mm differs by 50 and does not.
    const bool replace = (d > 200.0f && faceMm >= 600.0f) || (d > 100.0f && faceMm < 600.0f);
    if (!replace)
        return;
    // The face wins only when depth map and laser disagree by more than 50 mm. If they read 1500
    // and 1520 they confirm each other and the fused distance stays.
    const float laserGap = std::fabs(static_cast<float>(h->dcamera.distance) - std::trunc(h->stLaserInfo.dist));
    if (laserGap > 50.0f)
        h->ftHybridDist = faceMm;
}

int AFInitBeforFocus(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    // A frame that needs no new windows passes straight through with 0, so the locks, run counter
    // and start time below are touched only when windows are configured.
    if (AFNeedConfigWin(h) != 1)
        return 0;
    OruAFGetLaserDist(h);
    OruAFGetCurLaserConfidence(h);
    AFGetDmapAndLaserInfFlag(h);
    if ((h->iLaserConfidence == 0 || h->dcamera.multiDepth > kMultiDepth) && h->iReliableDmapFlag == 0 &&
        h->stLaserInfo.rangeStatus == 0)
        OruAFCheckDmapReliable(h);

    float mixDepth = h->stLaserInfo.dist;
    // One infinity flag is enough here because the distance only sizes the window. The flags are
    // cleared after use, and AFFocus gathers them again before it applies its stricter test to the
    // distance itself.
    if (h->iUseLaserPushVcmToInfFlag == 1 || h->iUseDmapPushVcmToInfFlag == 1 || h->iCombineInfFlag == 1) {
        h->iUseLaserPushVcmToInfFlag = 0;
        h->iUseDmapPushVcmToInfFlag = 0;
        h->iCombineInfFlag = 0;
        mixDepth = kInfinityMm;
        h->iReliableDmapFlag = 0;
    } else {
        if (h->iReliableDmapFlag == 1)
            mixDepth = h->dcamera.distance;
        h->iReliableDmapFlag = 0;
    }

    // A near subject or a scene of several depths gets the small centred window. Face, tracking,
    // camera-open and primary-only zoom cases are excluded, so their own rectangles are left
    // alone.
    if ((mixDepth < kSmallWinMm || h->dcamera.multiDepth >= kMultiDepth) && h->eRelType == 1 &&
        h->face.bFaceDetect == 0 && h->iOpenCameraTrigger == 0 && h->trackMode == 0 && !zoom_primary_only(h->iZoom)) {
        h->win.cur.stNormalRect[0] = centre_window(h->preview_width, h->preview_height);
        h->bSmallCentreWin = 1;
    }

    // Stays 1 until AFFocus gathers the hybrid data. AFRunningUpdateInfo reads it to choose the
    // result for a frame that has only set its windows.
    h->win_set_stage = 1;
    OruAFRectWindowMatch(h);
    if (OruAFContrastSetWindow(h, flow) != 0) {
        h->MStage = ORU_MSTAGE_ERROR;
        return -1;
    }
    for (int32_t f = 0; f < ORU_FLOWS; f++) {
        // The flag records that this run already holds the lock, so a second window setup does not
        // request it again.
        if (h->bAWBLockFlag[f] == 0) {
            h->bAWBLockFlag[f] = 1;
            set_awb_lock(h, f, 1);
            ORU_LOGI("[smartAf]%s: Flow_%d AWB lock\n", __func__, (int)f);
        }
    }
    OruAFAllFocusRectBak(h);
    h->bDetectToFocus = 0;
    // Cleared at the start so that a finished primary search of the previous run does not hand its
    // code to the secondary in this one.
    h->stageWork.iTransferFlag[0] = h->stageWork.iTransferFlag[1] = 0;
    h->debugRecord[0].runCount += 1;
    h->debugRecord[1].runCount += 1;
    h->iRunStartMs = static_cast<int32_t>(os_get_ms());
    uint32_t s = 0, us = 0;
    os_get_timestamp(&s, &us);
    h->exifWork.stOpenCameraTime[0] = static_cast<int32_t>(s);
    h->exifWork.stOpenCameraTime[1] = static_cast<int32_t>(us);
    for (int a = 0; a < 3; a++)
        h->exifWork.stOpenCameraGsensor[a] = h->gsensor_xyz.xyz[0][a];
    // For type 2 this frame ends after the window setup. MStage already points at the update
    // stage, and the -1 makes AFFocus return before it gathers distances or searches.
    if (type == kTypeTaf) {
        h->MStage = kMStageUpdate;
        return -1;
    }
    return 0;
}

int AFSingleOrDualFocus(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    // A covered camera reduces dual mode to a single search. Aperture mode overrides that
    // reduction but not the zoom: at zoom 200 the primary runs alone even in aperture mode, while
    // at zoom 100 aperture mode takes its own strategy.
    const bool single = h->iSingalOrDualMode == 0 || (h->iSingalOrDualMode == 1 && h->iCameraIsBlock == 1);
    int r;
    if ((single && h->ucIsApertureMode == 0) || zoom_primary_only(h->iZoom)) {
        // With the second camera present (a zoom, a covered camera) only the
        // primary searches; once its search is done its code goes over to
        // the secondary, which ends there. Nothing else ends the secondary's
        // run, and the run would not end.
        if (h->iSingalOrDualMode == 1 && h->stFocusBlock[0].bRunDone == 1)
            h->stageWork.iTransferFlag[0] = 1;
        set_flow_num(h, 1);
        r = OruSingleCamHybridFocusProcess(0, type, h);
    } else if (h->ucIsApertureMode == 1) {
        set_flow_num(h, 2);
        r = OruDualCamApertureHybridFocusProcess(flow, type, h);
    } else {
        set_flow_num(h, 2);
        r = OruDualCamHybridFocusProcess(flow, type, h);
    }
    if (r != 0) {
        h->MStage = ORU_MSTAGE_ERROR;
        return -1;
    }
    return 0;
}

int AFSingleOrDualVideoFocus(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    set_flow_num(h, 1);
    // The video strategy has its own first stage, so a flow still in the prepare stage is moved
    // there; later stages are kept.
    if (h->stage[flow] == ORU_STAGE_PREPARE)
        h->stage[flow] = kVideoFirstStage;
    h->af_ctrl[flow]->single_frame_af = 0;
    // Only the handle is filled in and the rest is zero. The wrapper lives on this stack frame, so
    // it is valid just for the duration of the call.
    zel_afcore_t view = {};
    view.handle = h;
    if (OruDualCameraVAFFocusProcess(flow, type, &view) != 0) {
        h->MStage = ORU_MSTAGE_ERROR;
        return -1;
    }
    return 0;
}

void AFPrintFocusTime(int flow, ST_AF_DATA_HANDLE *h)
{
    if (h->dcamera_enable != 0 && h->videoMode == 0 && h->iSingalOrDualMode == 1) {
        // In a dual still run the end time and the calibration wait for both flows, since the lens
        // codes of the two cameras are used as a pair.
        if (!both_done(h))
            return;
        stamp_run_end(h);
        ORU_LOGI("[SmartAF] if focus run time:%d\n", (int)(h->iRunEndMs - h->iRunStartMs));
        const uint32_t code0 = h->stFocusBlock[0].uiCurCodeBak, code1 = h->stFocusBlock[1].uiCurCodeBak;
        // The pair is used for the direct-transfer base only when the quality check returns 0: it
        // builds the base until finishflag is set and corrects it afterwards. The infinity
        // calibration below does not depend on that check.
        if (h->bDirectTransBaseGot == 1 && OruAFCheckFocusQuality(h) == 0) {
            if (h->directTransBase.finishflag == 0)
                OruAFBuildBaseForDirectTrans(h, code0, code1);
            else
                OruAFRectifyDirectTransBase(h, code0, code1);
            ORU_LOGI("code 0:%u  code 1:%u\n", (unsigned)code0, (unsigned)code1);
        }
        if (h->bInfCalibGot == 1)
            OruAFBuildInfCalibData(h, code0, code1);
        return;
    }
    if (h->stFocusBlock[flow].bRunDone != 0) {
        stamp_run_end(h);
        ORU_LOGI("[SmartAF] else focus run time:%d\n", (int)(h->iRunEndMs - h->iRunStartMs));
    }
}

int AFFocus(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    // A skipped frame, or one stopped by the window setup, returns 0 without reaching the
    // strategies. MStage, not the return value, then tells what comes next.
    if (AFFocusJudgeSkipFrame(flow, h) != 0)
        return 0;
    if (AFInitBeforFocus(flow, type, h) != 0)
        return 0;
    // Runs once per run, because the flag is cleared inside. Later frames reuse the stored
    // distance, confidence and codes.
    if (h->iGetHybridDataFlag == 1) {
        if (h->iOpenCameraTrigger == 1 && type == kTypeCaf && h->face.bFaceMoveToHold == 0) {
            ZelAFDeviceImpl *d = h->afdevice;
            // A failed read counts as 0. That value makes the update stage report a camera-open
            // continuous run as moving while it runs and as watching when it ends.
            if (d == nullptr || d->af_get_property == nullptr || d->af_get_property(d, &h->iPropertyValue) != 0) {
                h->iPropertyValue = 0;
                ORU_LOGE("[smartAf] %s illegal af_get_property\n", __func__);
            }
        }
        for (int32_t f = 0; f < ORU_FLOWS; f++)
            h->iVCMStep[f] = h->af_ctrl[f]->vcm_info->coarseStep;
        ORU_LOGI("[smartAf] %s Set default vcm step %d %d\n", __func__, (int)h->iVCMStep[0], (int)h->iVCMStep[1]);
        h->iGetHybridDataFlag = 0;
        h->iPushWaitFrames = 0;
        h->Camera_Enable[0] = 1;
        h->Camera_Enable[1] = 1;
        h->win_set_stage = 0;

        OruAFGetCurrentMode(h);
        AFJudgeCameraBlock(h);
        OruAFGetLaserDist(h);
        OruAFGetCurLaserConfidence(h);
        AFGetDmapAndLaserInfFlag(h);
        if ((h->iLaserConfidence == 0 || h->dcamera.multiDepth > kMultiDepth) && h->iReliableDmapFlag == 0)
            OruAFCheckDmapReliable(h);
        h->iHybridConfidence = h->iLaserConfidence;
        h->ftHybridDist = h->stLaserInfo.dist;
        // Infinity needs laser and depth map to agree, or the combined flag. It replaces the
        // distance with 5000 mm; otherwise the laser value stands unless a reliable depth map
        // overrides it.
        if ((h->iUseLaserPushVcmToInfFlag == 1 && h->iUseDmapPushVcmToInfFlag == 1) || h->iCombineInfFlag == 1) {
            h->iHybridConfidence = kHybridConfInf;
            h->ftHybridDist = kInfinityMm;
            h->iUseLaserPushVcmToInfFlag = 0;
            h->iUseDmapPushVcmToInfFlag = 0;
            h->iCombineInfFlag = 0;
            h->InfFlag = 1;
        } else {
            if (h->iReliableDmapFlag == 1) {
                h->iHybridConfidence = kHybridConfInf;
                h->ftHybridDist = h->dcamera.distance;
            }
            if (h->ftHybridDist < kNearMm && h->dcamera.multiDepth > kMultiDepth)
                h->bNearMultiDepth = 1;
        }
        // Called after the fusion, so the face size can still replace the chosen distance,
        // infinity included, and before the conversion to codes, which would otherwise miss the
        // change.
        OruAFCalcFaceSuggetDepth(flow, type, h);
        h->iRunLaserOverlapFlag = h->run.iLaserOverlapFlag;
        ORU_LOGI("[smartAf] %s: iOverlapFlag %d\n", __func__, (int)h->iRunLaserOverlapFlag);
        // The fused distance becomes each camera's mixed-depth code, the
        // start (or one-step target) of the strategies.
        h->run.ftMixDist = h->ftHybridDist;
        OruAFGetMixDist2Code(h);
        h->usMixDepthCode[0] = h->run.usMixDistCodeOfFlow0;
        h->usMixDepthCode[1] = h->run.usMixDistCodeOfFlow1;
        h->bHybridInit = 1;
    }
    int r;
    if (type == kTypeTaf && h->videoMode == kVideoModeContinuous && h->ucIsApertureMode == 0)
        r = AFSingleOrDualVideoFocus(flow, kTypeTaf, h);
    else
        r = AFSingleOrDualFocus(flow, type, h);
    // A stage that had a window refused has set the error stage, but its -1
    // stops at the stage dispatch: taken as a step made, the frame went on to
    // the update stage, reported the run as running and the error stage never ran.
    if (r == 0 && h->MStage == ORU_MSTAGE_ERROR)
        r = -1;
    if (r == 0) {
        // Must come before the update stage, which resets the finished run after using the same
        // done flags and codes.
        AFPrintFocusTime(flow, h);
        h->MStage = kMStageUpdate;
    }
    return r;
}

// ---- stage 4: update ------------------------------------------------------------------------------

void AFBakSomeInfo(int type, ST_AF_DATA_HANDLE *h)
{
    h->iPreZoom = h->iZoom;
    h->stLaserDet.bPreLaserIsBlock = h->stLaserDet.bLaserIsBlock;
    h->stLaserDet.iPreLaserConfidence = h->stLaserDet.iLaserConfidence;
    const af_rect_t &o = h->stRectOrig, &l = h->pLastRect;
    // The comparison needs the previous rectangle, so it precedes the copy below. After a type 2
    // run, LastFocusAfType keeps that type as long as the rectangle is unchanged.
    const bool same = o.left == l.left && o.top == l.top && o.width == l.width && o.height == l.height;
    if (!(h->LastFocusAfType == kTypeTaf && same))
        h->LastFocusAfType = type;
    h->pLastRect = h->stRectOrig;
    h->face.faceLastRect = h->face.stFaceRect;
}

int AFDetectingUpdateInfo(int flow, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    if (h->bFcafNoFocus == 1) {
        h->bFcafNoFocus = 0;
        // The capture is answered with 1, the value a successful run gives. The lens pushes and
        // the exif record follow, then the same reset as after a real run.
        set_both_results(h, 1);
        AFPushVCMInPhoneMovingWhenTakePicture(h);
        AFPushVCMInSceneChangingWhenTakePicture(h);
        if (AFSaveExifInfo(h) != 0) {
            ORU_LOGE("[smartAf]AFUpdateInfo: error in AFSaveExifInfo\n");
            return -1;
        }
        return reset_run(h, __func__);
    }
    if (h->bMoveInTrigger == 1 || h->bOpenCameraPending == 1) {
        h->bMoveFrmFlag = 1;
        set_both_results(h, kResultMoving);
        h->bMoveResultSet = 1;
        h->bNormalMoveStatus = h->stMotionDet.bFastMotion == 0 ? 1 : 0;
    } else if (h->bMoveResultSet == 0) {
        set_both_results(h, kResultWatching);
    }
    // A cancelled trigger overrides the result chosen above and drops the move bookkeeping. A
    // failed earlier run can still turn it into moving just below.
    if (h->bTriggerReturnToHold == 1) {
        ORU_LOGI("[smartAf]%s: Trigger was calcelled...\n", __func__);
        set_both_results(h, kResultWatching);
        h->bTriggerReturnToHold = 0;
        h->bMoveInTrigger = 0;
        h->bMoveFrmFlag = 0;
        h->iMoveFrmCnt = 0;
    }
    if ((h->run.iFocusFail[0] == 1 || h->run.iFocusFail[1] == 1) && h->mResult[0] == kResultWatching &&
        h->mResult[1] == kResultWatching)
        set_both_results(h, kResultMoving);
    return 0;
}

int AFContrastRunningUpdateInfo(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    if (type == kTypeTaf) {
        // The histogram of a type 2 run is kept together with its flag; other types clear the flag
        // and save the face rectangle instead when a face was detected.
        memcpy(&h->tafHistSaved, &h->tafHist, sizeof h->tafHist);
        h->bSaveTAFHist = 1;
        h->face.bFaceSave = 0;
    } else {
        h->bSaveTAFHist = 0;
        if (h->face.bFaceDetect == 1) {
            h->face.bFaceSave = 1;
            h->stageWork.stSavedFaceRect = h->face.stNormalFaceLock[0];
        } else {
            h->face.bFaceSave = 0;
        }
    }
    // Success per flow comes first and the two special cases after it override both flows, so
    // their order matters.
    h->mResult[0] = h->run.iFocusFail[0] == 0 ? 1 : 0;
    h->mResult[1] = h->run.iFocusFail[1] == 0 ? 1 : 0;
    if (h->NoCircleFlag == 1 && type == kTypeCaf && h->face.bFaceDetect != 1)
        set_both_results(h, kResultWatching);
    // A continuous run from camera open reports watching, not focused.
    if (h->iOpenCameraTrigger == 1 && type == kTypeCaf && h->face.bFaceMoveToHold == 0 && h->iPropertyValue == 0)
        set_both_results(h, kResultWatching);
    if (AFSaveExifInfo(h) != 0) {
        ORU_LOGE("[smartAf]AFUpdateInfo: error in AFSaveExifInfo\n");
        return -1;
    }
    const uint32_t code0 = h->stFocusBlock[0].uiCurCodeBak, code1 = h->stFocusBlock[1].uiCurCodeBak;
    // End codes are remembered only for a continuous run without a face. Zero marks the other
    // cases.
    if (type == kTypeCaf && h->face.bFaceDetect == 0) {
        h->iLastEndCode[0] = static_cast<int32_t>(code0);
        h->iLastEndCode[1] = static_cast<int32_t>(code1);
    } else {
        h->iLastEndCode[0] = 0;
        h->iLastEndCode[1] = 0;
    }
    OruAFRetriggerJudge(h, code0 & 0xFFFFu, code1 & 0xFFFFu);
    const bool pointLight = h->stFocusBlock[0].point_light_Flag == 1 || h->stFocusBlock[1].point_light_Flag == 1;
    const bool syncAsked =
        h->roles.syncRequest == 1 || (h->roles.syncPair[0] == 1 && h->roles.syncPair[1] == 1);
    if (pointLight || syncAsked) {
        AFSyncDualCamera(h);
        ORU_LOGI("[smartAF]%s: primary and secondary camera sync\n", __func__);
    }
    return reset_run(h, __func__);
}

int AFRunningUpdateInfo(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    const int32_t other = 1 - flow;
    // Video drives one flow, so its done flag is copied to the other. Without the copy the test
    // below would wait for a flow that does not run.
    if (h->videoMode != 0)
        h->stFocusBlock[other].bRunDone = h->stFocusBlock[flow].bRunDone;
    if (h->stFocusBlock[flow].bRunDone == 1 && (h->stFocusBlock[other].bRunDone == 1 || h->iSingalOrDualMode == 0))
        return AFContrastRunningUpdateInfo(flow, type, h);
    // A frame still at window setup, or one with NoCircleFlag, reports moving for continuous focus
    // without a face and running for the other types.
    if (h->win_set_stage == 1 || h->NoCircleFlag == 1) {
        if (type != kTypeCaf) {
            set_both_results(h, kResultRunning);
            return 0;
        }
        if (h->face.bFaceDetect == 0) {
            set_both_results(h, kResultMoving);
            return 0;
        }
    }
    set_both_results(h, kResultRunning);
    if (h->iOpenCameraTrigger == 1 && type == kTypeCaf && h->face.bFaceMoveToHold == 0 && h->iPropertyValue == 0)
        set_both_results(h, kResultMoving);
    return 0;
}

int AFUpdateInfo(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    // Saved before the update branches, because a finished run is reset inside them.
    AFBakSomeInfo(type, h);
    const int mode = h->eFocusMode, state = h->eFocusState;
    int r = 0;
    if (state == kStateWatching && mode == kModeContinuous)
        r = AFDetectingUpdateInfo(flow, h);
    else if ((state == kStateFocusing && mode == kModeContinuous) || (state == kStateDone && mode == 0))
        r = AFRunningUpdateInfo(flow, type, h);
    // On a failure MStage keeps its value, so the frame cycle does not go back to the info stage
    // as if the update had succeeded.
    if (r == 0)
        h->MStage = kMStageInfo;
    return r;
}
