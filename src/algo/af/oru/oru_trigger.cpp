// Trigger detection and trigger manager of the dual-camera core (see the header).
#include "algo/af/oru/oru_trigger.h"

#include <cstring>

#include "algo/af/oru/oru_face_trig.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_core_ext.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_laser_trig.h"
#include "algo/af/oru/oru_push.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_scene.h"
#include "algo/af/oru/oru_windows.h"
#include "platform/os.h"

namespace {

constexpr int kBins = 32;
// Both exposure limits are exclusive: an exposure value of exactly 0x7000 is not yet low light,
// and exactly 0x80000 is not yet very low light.
constexpr uint32_t kLowLightExpo = 0x7000;
constexpr uint32_t kVeryLowLightExpo = 0x80000;
constexpr int32_t kZoomMin = 100, kZoomMax = 400;
constexpr int32_t kZoomStableFrames = 4;  // unchanged frames (more than) that end a zoom change

// True when the integer part of v is an int.
bool rounds_to_int(float v)
{
    // Both bounds are exclusive and compared as doubles, because the cast truncates towards zero:
    // -2147483648.0 still fits, 2147483648.0 does not. A NaN fails both comparisons and so returns
    // false.
    return v > -2147483649.0 && v < 2147483648.0;
}

// Forwards the frame's trigger summary to the device's optional callback. Without a device or a
// callback the report is skipped silently, so trigger detection never depends on it.
void send_trigger_info(ST_AF_DATA_HANDLE *h, int32_t moving, int32_t motion, int32_t changing, int32_t scene,
                       int32_t ae)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_trigger_info != nullptr)
        d->af_set_trigger_info(d, moving, motion, changing, scene, ae);
}

}  // namespace

// Collects one frame's inputs into the handle for the checks that AFTriggerDet runs afterwards.
// Returns -1 on a null handle, a flow out of range or a failed focus-value read, and in those
// cases the laser and scene fields keep their previous contents.
int OruAFGetTriggerData(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)type;
    // The flow indexes the per-flow statistics: outside 0..1 it would read
    // past them.
    if (h == nullptr || flow < 0 || flow >= ORU_FLOWS)
        return -1;
    if (OruAFGetTriggerFvData(flow, h) != 0)
        return -1;
    oru_laser_det_t &ld = h->stLaserDet;
    // The reset request lasts one frame: it forces the distance to 0 and clears itself, so the
    // next call takes laserDist again.
    if (ld.bLaserDisReset == 1) {
        ld.bLaserDisReset = 0;
        ld.iLaserDis = 0;
    } else if (rounds_to_int(h->laserDist + 0.5f)) {
        // Adding 0.5 before the truncating cast rounds a positive distance to the nearest integer:
        // 12.6 becomes 13.1 and then 13, while 12.4 becomes 12.9 and then 12.
        ld.iLaserDis = static_cast<int32_t>(h->laserDist + 0.5f);
    } else {
        // A NaN, an infinity or a value past the int range has no integer
        // part (the conversion would be undefined): no distance this frame.
        ld.iLaserDis = 0;
    }
    ld.iRangeStatus = h->rangeStatus;
    ld.iResponse = h->laserRtn;
    ORU_LOGD("[TriggerDet]%s: iLaserDis=%d, iRangeStatus=%d, iResponse=%d\n", __func__, ld.iLaserDis,
             ld.iRangeStatus, ld.iResponse);
    // This is a reference into the handle, so the values written below are what
    // SceneTriggerParamInit later zeroes when a run starts.
    ST_SCENE_DET_DATA &cur = h->stSceneDet.curr_data;
    // The normalised FV of the trigger window, as its 32-bit word reads.
    cur.contrast = static_cast<int32_t>(h->stStat[flow].uiFvNorm[0]);
    cur.lum = h->ae_cur_lum;
    for (int i = 0; i < kBins; i++)
        cur.g_hist[i] = static_cast<uint32_t>(h->stStatCopy[flow].g_hist[i]);
    cur.fps = h->iFps;
    h->gsen = h->gsensor_xyz;
    h->gyro = h->gyroSamples;
    // An empty sample set is only logged. The frame still counts as read and the function returns
    // 0.
    if (h->gsen.count == 0)
        ORU_LOGE("%s, Error!! gsen.num is equal to 0\n\n", __func__);
    return 0;
}

// Derives the light flags from the exposure value and the histogram of flow 0. AFTriggerManager
// branches on bDarkScreenFlag, so this has to run before it in the same frame.
void AFCheckDarkTrigger(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    const uint32_t e = h->ae_expo_value;
    h->bLowLightFlag = e > kLowLightExpo ? 1 : 0;
    h->bVeryLowLightFlag = e > kVeryLowLightExpo ? 1 : 0;
    const int32_t *hist = h->stStatCopy[0].g_hist;
    const int32_t count = h->iHistCount;
    // The tolerance is 1/1024 of the pixel count. With a count of 1048576 it is 1024, so a dark
    // screen needs at least 1047552 pixels in bin 0, at most 1024 in bins 1 and 2 together, and a
    // very low light exposure.
    const int32_t d = count >> 10;
    // With a count of 0 and empty bins both histogram tests hold (0 >= 0), so the exposure alone
    // decides the flag.
    h->bDarkScreenFlag = static_cast<uint32_t>(hist[0]) >= static_cast<uint32_t>(count - d) &&
                                 static_cast<uint32_t>(d) >= static_cast<uint32_t>(hist[1]) + static_cast<uint32_t>(hist[2]) &&
                                 e > kVeryLowLightExpo
                             ? 1
                             : 0;
    ORU_LOGD("iHistCount=%d, g_hist[0]=%d, g_hist[1]=%d, g_hist[2]=%d, (lumaHist->iHistCount >>10)=%d\n", count,
             hist[0], hist[1], hist[2], d);
    ORU_LOGD("cur_expo_value= 0x%x ,bLowLightFlag= %d ,bDarkScreenFlag= %d\n", e, h->bLowLightFlag,
             h->bDarkScreenFlag);
}

// Turns a zoom change into bZoomChanging while it lasts and a single frame of bZoomTrigger once it
// has settled. iPreZoom is only read here; the comparison relies on it holding the earlier zoom
// value.
int OruAFCheckZoomTrigger(int32_t flow, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    if (h == nullptr)
        return -1;
    const int32_t z = h->iZoom;
    ORU_LOGD("[smartAf]AFCheckZoomTrigger: iPreZoom= %d iZoom= %d, bZoomRefocus= %d, iZoomStableCnt= %d, "
             "bZoomChanging= %d, bZoomTrigger= %d\n",
             h->iPreZoom, z, h->bZoomRefocus, h->iZoomStableCnt, h->bZoomChanging, h->bZoomTrigger);
    // A zoom outside 100..400 leaves every zoom flag and counter as it was. AFTriggerDet ignores
    // this return value and carries on with the old state.
    if (z < kZoomMin || z > kZoomMax)
        return -1;
    for (int f = 0; f < ORU_FLOWS; f++) {
        if (h->af_ctrl[f] != nullptr)
            h->af_ctrl[f]->iZoomFlag = z != kZoomMin ? 1 : 0;
    }
    // Each new change restarts the count, so a continuous zoom keeps bZoomChanging at 1 and raises
    // no trigger until it stops.
    if (h->iPreZoom != z) {
        h->bZoomRefocus = 1;
        h->iZoomStableCnt = 0;
        h->bZoomChanging = 1;
        h->bZoomTrigger = 0;
    } else {
        bool settled = true;
        if (h->bZoomChanging == 1) {
            h->iZoomStableCnt++;
            // After a change the counter starts at 0. Unchanged frames 1 to 4 keep the change
            // open; on the fifth the count is 5, bZoomChanging drops and the same call goes on to
            // raise the trigger.
            if (h->iZoomStableCnt > kZoomStableFrames)
                h->bZoomChanging = 0;
            if (h->bZoomChanging == 1) {
                h->bZoomTrigger = 0;
                settled = false;
            }
        }
        if (settled) {
            // bZoomRefocus remembers that a change still has to be answered. Clearing it as the
            // trigger is raised makes the next unchanged frame take the other branch and lower
            // bZoomTrigger again.
            if (h->bZoomRefocus == 1) {
                ORU_LOGD("[smartAf]AFCheckZoomTrigger: zoom change finish\n");
                h->iZoomStableCnt = 0;
                h->bZoomRefocus = 0;
                h->bZoomTrigger = 1;
            } else {
                h->bZoomTrigger = 0;
            }
        }
    }
    for (int f = 0; f < ORU_FLOWS; f++) {
        if (h->af_ctrl[f] != nullptr)
            ORU_LOGD("[smartAf]AFCheckZoomTrigger: af_ctrl[%d]->iZoomFlag = %d\n", f, h->af_ctrl[f]->iZoomFlag);
    }
    return 0;
}

// Gives a type 2 request priority over face focus. It can stop the current state, and it drops the
// face state both for type 2 and for a later type whose last focus was type 2.
void OruAFCheckTAFTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    if (h == nullptr)
        return;
    if (type == 2) {
        h->bOpenCameraPending = 0;
        h->bMoveBeforeFocus = 0;
        const af_rect_t &last = h->pLastRect, &orig = h->stRectOrig;
        // Counts as a new touch when the last rectangle is empty and the original one has a size,
        // or when a face currently holds the windows. Setting the state to 0 lets
        // OruAFCheckTriggerToFocus start over later in the same frame.
        if ((last.width == 0 && last.height == 0 && orig.width != 0 && orig.height != 0) || h->face.bFaceDetect == 1) {
            h->eFocusState = 0;
            ORU_LOGI("[smartAf]AFCheckTAFTrigger: Be touched\n");
        } else {
            return;
        }
    } else if (h->LastFocusAfType != 2) {
        return;
    }
    // AFTriggerManager ignores the motion, scene, zoom and laser triggers while bFaceDetect is 1,
    // so clearing it here opens them again in this same frame.
    if (h->face.bFaceDetect == 1) {
        h->face.bFaceDetect = 0;
        h->face.bFaceMoveToHold = 0;
        h->face.bFaceAppearToDisAppear = 0;
        h->face.bFaceLostTriggerArm = 0;
        h->face.bFaceMove = 0;
        h->face.FaceStableCnt = 0;
        h->stLaserDet.iLaserDis = 0;
        ORU_LOGI("%s, Reset Face Parameters\n", __func__);
    }
}

// Acts once per pending request, and only when a final trigger has been accepted. It selects mode
// 6, which OruAFCheckTriggerToFocus requires for a type 1 run, and records the time and the first
// gravity sample.
void OruAFOpenCameraTrigger(int32_t flow, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    if (h == nullptr || h->bOpenCameraPending != 1 || h->bFinalTriggerFlag != 1)
        return;
    h->bOpenCameraPending = 0;
    h->eFocusMode = 6;
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    h->exifWork.stOpenCameraTime[0] = static_cast<int32_t>(sec);
    h->exifWork.stOpenCameraTime[1] = static_cast<int32_t>(usec);
    for (int i = 0; i < 3; i++)
        h->exifWork.stOpenCameraGsensor[i] = h->gsensor_xyz.xyz[0][i];
    ORU_LOGI("[smartAf]AFOpenCameraTrigger: Be Touched\n");
}

// Merges the flags of the separate checks into bMoveInTrigger (something is moving) and
// bMoveToHoldInTrigger (movement ended, focus may be needed). It reads flags that the checks set
// earlier in the frame, so it must run after them.
int AFTriggerManager(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return -1;
    auto &md = h->stMotionDet;
    ORU_LOGI("[SmartAF]%s:Move: bSlowMotion:%d, bZoomChange:%d, bSceneChanging:%d, bLaserChanging:%d, bFaceMove:%d, "
             "bFocusMove:%d\n",
             __func__, md.bSlowMotion, h->bZoomChanging, h->bSceneChanging, h->bLaserChanging, h->face.bFaceMove,
             md.bFocusMove);
    ORU_LOGI("[SmartAF]%s:Trigger: bMotionTrigger:%d, bSceneTrigger:%d, iOpenCameraTrigger:%d, bZoomTrigger:%d, "
             "bLaserTrigger:%d\n",
             __func__, h->bMotionTrigger, h->bSceneTrigger, h->iOpenCameraTrigger, h->bZoomTrigger, h->bLaserTrigger);
    ORU_LOGI("[SmartAF]%s:Face: bFaceDetect:%d, bFaceAppearToDisAppear:%d, bFaceMoveToHold:%d\n", __func__,
             h->face.bFaceDetect, h->face.bFaceAppearToDisAppear, h->face.bFaceMoveToHold);
    // On a dark screen CheckDarkNeedBeFocus alone decides bMoveInTrigger, and the motion, scene,
    // zoom, laser and face flags are not consulted.
    if (h->bDarkScreenFlag == 1) {
        h->bMoveInTrigger = CheckDarkNeedBeFocus(h) != 0 ? 1 : 0;
    } else {
        // This branch only raises bMoveInTrigger; when nothing moves, the flag keeps its earlier
        // value.
        if (md.bSlowMotion || h->bZoomChanging || h->bSceneChanging || h->bLaserChanging || h->face.bFaceMove ||
            md.bFocusMove) {
            h->bMoveInTrigger = 1;
            // A pending retrigger request (a run ended beyond the learned
            // infinity) gives way to the move.
            if (h->iRetriggerRequest == 1) {
                ORU_LOGI("Retrigger Cancel %d %d %d %d %d %d\n", h->iRetriggerRequest, md.bSlowMotion, h->bZoomChanging,
                         h->bSceneChanging, h->bLaserChanging, h->face.bFaceMove);
                // The request is dropped before the test below, because that test accepts
                // iRetriggerRequest == 1 as a trigger in its own right.
                OruAFInitRetrigger(h);
            }
            ORU_LOGD("bMoveInTrigger= %d\n", h->bMoveInTrigger);
        }
        // Any one of these triggers is enough, but only without a detected face; a face reaches
        // the hold trigger through bFaceMoveToHold further down.
        if (h->face.bFaceDetect == 0 &&
            (h->bMotionTrigger || h->bSceneTrigger || h->iOpenCameraTrigger || h->bZoomTrigger || h->bLaserTrigger ||
             h->face.bFaceAppearToDisAppear || h->iRetriggerRequest == 1 || h->eVcmInSceneChanging == 2)) {
            ORU_LOGD("Retrigger Go\n");
            h->TafToFirstCaf = 0;
            ORU_LOGI("[smartAf]AFTriggerManager: TafToFirstCaf = %d\n", h->TafToFirstCaf);
            h->bMoveToHoldInTrigger = 1;
            // The value 2 counted as a trigger above, so it is reset to keep one request from
            // firing again on the next frame.
            h->eVcmInSceneChanging = 0;
        } else if (md.bMoveNoTrigger == 1) {
            h->bTriggerReturnToHold = 1;
            md.bMoveNoTrigger = 0;
        }
        if (h->face.bFaceMoveToHold != 0)
            h->bMoveToHoldInTrigger = 1;
    }
    AFPushVCMInPhoneMoving(h);
    AFPushVCMInSceneChanging(h);
    ORU_LOGD("test: bMoveToHoldInTrigger = %d, trackMode = %d, bFaceDetect = %d\n", h->bMoveToHoldInTrigger,
             h->trackMode, h->face.bFaceDetect);
    AFCheckFocusBeforeFlash(h);
    ORU_LOGD("[smartAf]type:%d, mode:%d, state:%d, bMoveInTrigger:%d\n", h->eAFType, h->eFocusMode, h->eFocusState,
             h->bMoveInTrigger);
    return 0;
}

// Decides whether a focus run starts in this frame. From state 0, a type other than 1 starts at
// once with mode 0 and state 5; type 1 is put into mode 6, state 2, and waits for
// bFinalTriggerFlag. Every path returns 0, so a start shows only in bDetectToFocus and the state.
int OruAFCheckTriggerToFocus(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    if (h == nullptr)
        return 0;
    if (h->eFocusState == 0) {
        ORU_LOGI("[smartAf]AFCheckTriggerToFocus: FOCUS_STATE_STOPPED\n");
        if (type != 1) {
            h->eFocusMode = 0;
            h->eFocusState = 5;
            h->stage[0] = 0;
            h->stage[1] = 0;
            h->bDetectToFocus = 1;
            return 0;
        }
        h->eFocusMode = 6;
        h->eFocusState = 2;
    } else if (type != 1) {
        return 0;
    }
    // A type 1 call that entered with state 0 has just been given mode 6 and state 2, so it can
    // pass this test in the same call if the final trigger is already set.
    if (h->bFinalTriggerFlag == 1 && h->eFocusMode == 6 && h->eFocusState == 2) {
        h->eFocusState = 3;
        h->stage[0] = 0;
        h->stage[1] = 0;
        h->bDetectToFocus = 1;
        // The run answers the face check's refocus request (the face keeps
        // the windows through bFaceMoveToHold); left set, the manager saw a
        // move every frame and a steady face got a new run after every run.
        h->face.bFaceMove = 0;
        // The run consumes the accepted trigger: the next run waits for one
        // of its own instead of starting on every frame after this one.
        h->bFinalTriggerFlag = 0;
        h->bMoveBeforeFocus = 0;
        h->bRefocusRequest = 0;
        // Clears the scene and laser histories as the run starts, so that counts gathered before
        // it do not carry over into the next trigger. The laser part needs its own call because
        // OruAFTriggerParamInit covers only the scene.
        OruAFTriggerParamInit(h);
        OruLaserTriggerParamInit(h);
        ORU_LOGI("[smartAf]AFCheckTriggerToFocus: Be Touched\n");
    }
    return 0;
}

void OruAFTriggerParamInit(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    h->stMotionDet.bMoveNoTrigger = 0;
    h->bTriggerAfterPhoneStable = 0;
    h->bTriggerAfterAEStable = 0;
    // AE is assumed stable at the start, unlike the other fields here, which begin at 0.
    h->bAEStableFlag = 1;
    h->bSecCamDelayStart = 0;
    h->iSecCamDelayFrame = 0;
    h->iTriggerWaitAEStartFrame = 0;
    SceneTriggerParamInit(h);
    ORU_LOGD("OruAFTriggerParamInit\n");
}

void SceneTriggerParamInit(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    oru_scene_det_t &sd = h->stSceneDet;
    sd.focus_stat_frames = 0;
    sd.bPreAElockFlag = 0;
    sd.bAeLockToUnlockUnstableFlag = 0;
    sd.bMeanToCompareUnstableFlg = 0;
    sd.bCurrToCurrStableFlg = 0;
    sd.currToCompXCoef = 0;
    sd.meanToCompXCoef = 0;
    sd.currToRefXCoef = 0;
    sd.iCurrToCurrStableCnt = 0;
    h->bSceneChanging = 0;
    h->bSceneTrigger = 0;
    sd.iCarSceneCnt = 0;
    sd.bCarScene = 0;
    sd.eCarSceneState = 0;
    sd.bSmartAeEnable = 0;
    sd.CurrToCurrStableCntTH = 36;
    // The present compensation becomes the baseline, so a later comparison starts from the current
    // value instead of 0.
    sd.iPreSmartAeExpoComp = h->cur_smart_ae_expo_comp;
    // Called while the records below still hold their data; after the loop they would be all zero.
    oru_scene_compare_frames(sd, h);
    ST_SCENE_DET_DATA *records[] = {&sd.curr_data,    &sd.mean_data,   &sd.compare_data,
                                    &sd.compare_base, &sd.compare_sum, &sd.curr_avgData,
                                    &sd.ref_avgData,  &sd.currToCurrDiffSum, &sd.currToCurrDiffAvg};
    // sizeof *r covers the whole record, not the pointer. The clearing includes curr_data, so the
    // contrast, luminance and histogram of this frame are gone until OruAFGetTriggerData fills
    // them again.
    for (ST_SCENE_DET_DATA *r : records)
        std::memset(r, 0, sizeof *r);
}

// Resets the confidence, distance and code comparison state along with bLaserChanging. The last
// reading itself (iLaserDis, iRangeStatus, iResponse) is kept.
void OruLaserTriggerParamInit(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    oru_laser_det_t &ld = h->stLaserDet;
    ld.iLaserBlockStableCnt = 0;
    h->bLaserChanging = 0;
    ld.iCompareConfBase = 0;
    ld.iCompareConfSum = 0;
    ld.iCompareConf = 0;
    ld.iCompareConfFrameCnt = 0;
    ld.bConfStable = 0;
    ld.iConfChangeCnt = 0;
    ld.bConfChanging = 0;
    ld.iConfChangeStableCnt = 0;
    ld.iCompareDistBase = 0;
    ld.iCompareDistSum = 0;
    ld.iCompareDist = 0;
    ld.iCompareCode = 0;
    ld.iCompareCodeFrameCnt = 0;
    ld.iDistChangeCnt = 0;
    ld.bDistChanging = 0;
    ld.bDistStable = 0;
    ld.iDistChangeStableCnt = 0;
}

// Runs the trigger detection of one frame on flow 0: set the windows if requested, read the data,
// run the checks, report, merge the flags and possibly start a run. A failed window, data or scene
// step sets MStage to 5 and returns its error before anything is merged; a full pass sets MStage
// to 2.
int AFTriggerDet(int type, ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return -1;
    ORU_LOGI("[smartAF]AFTriggerDet: bPreConfigParaFlag = %d\n", h->bPreConfigParaFlag);
    AFCheckTafToFirstCafChange(h);
    if (h->bPreConfigParaFlag == 1) {
        h->bPreConfigParaFlag = 0;
        OruAFRectWindowMatch(h);
        int r = OruAFOnlySetFVWindow(h, 0, &h->stTriggerRect, 0);
        if (r != 0) {
            ORU_LOGE("[smartAF]AFTriggerDet: OruAFOnlySetFVWindow failed!\n");
            h->MStage = 5;
            return r;
        }
        r = OruAFContrastSetWindow(h, 0);
        if (r != 0) {
            h->MStage = 5;
            return r;
        }
    }
    // Must come before the checks, which work on the laser, scene and sensor values copied here.
    int r = OruAFGetTriggerData(0, type, h);
    if (r != 0) {
        ORU_LOGE("[smartAf]AFTriggerDet: AFGetTriggerData error\n");
        h->MStage = 5;
        return r;
    }
    AFGetLaserAndDmapAvgInfo(h);
    AFGetLumaHistInfo(0, h);
    AFCheckFlatArea(h);
    AFCheckDarkTrigger(h);
    OruAFCheckZoomTrigger(0, h);
    OruAFCheckMotionTrigger(0, type, h);
    AFGetPhoneIsMovingStatus(h);
    AFCheckNeedRefocus(0, type, h);
    r = OruAFCheckSceneTrigger(0, type, h);
    if (r != 0) {
        ORU_LOGE("[smartAf]AFTriggerDet: AFCheckSceneTrigger error\n");
        h->MStage = 5;
        return r;
    }
    OruAFCheckCarScene(0, type, h);
    OruAFCheckLaserTrigger(0, type, h);
    OruAFTriggerAfterStable(0, type, h);
    OruAFFirstMotionTrigger(h);
    OruAFCheckFaceTrigger(0, type, h);
    // Runs before the open-camera check: a type 2 request clears bOpenCameraPending, so
    // OruAFOpenCameraTrigger then does nothing and cannot switch the mode to 6.
    OruAFCheckTAFTrigger(0, type, h);
    OruAFOpenCameraTrigger(0, h);
    // Copied before the AE stability call, so the report carries the flags as the checks above
    // left them.
    const int32_t moving = h->bPhoneIsMoving, motion = h->bMotionTrigger;
    const int32_t changing = h->bSceneChanging, scene = h->bSceneTrigger;
    const int32_t ae = OruAFCheckIfAEStable(h, h->iTriggerWaitAEStartFrame, 6, 15, 1);
    send_trigger_info(h, moving, motion, changing, scene, ae);
    AFTriggerManager(h);
    // Follows the manager so that the flags are merged before the state can change and a starting
    // run can clear the trigger state.
    r = OruAFCheckTriggerToFocus(0, type, h);
    h->MStage = 2;
    ORU_LOGD("AFTriggerDet: iRet = %d\n", r);
    return r;
}

