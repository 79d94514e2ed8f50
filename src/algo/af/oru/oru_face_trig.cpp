// Face and tracking triggers of the dual-camera core (see the header).
#include "algo/af/oru/oru_face_trig.h"

#include <cstring>

#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_scene.h"
#include "algo/af/oru/oru_trigger.h"
#include "algo/af/oru/oru_windows.h"

namespace {
constexpr char kFaceTriggerHandle[] = "OruAFFaceTriggerHandle";

constexpr int32_t kFaceStableFrames = 3;    // stable frames needed before a face trigger (more than)
constexpr int32_t kFaceLostFrames = 6;      // frames without a face that clear bFaceDetect
constexpr int32_t kFaceGoneFrames = 20;     // beyond this the face is gone
constexpr int32_t kInFocusMoveFrames = 4;   // face moves in a run (more than) that restart it
constexpr int32_t kFdStableTol = 5;

int64_t abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

// The handle lies in its core block right behind the operation table; the
// core's stop operation takes the core.
void stop_focus(ST_AF_DATA_HANDLE *h)
{
    auto *core = reinterpret_cast<zel_afcore_t *>(reinterpret_cast<uint8_t *>(h) - AFAlignUp4(sizeof(zel_afcore_t)));
    // The address above is plain arithmetic and holds only while the handle sits at that aligned
    // offset, so the back pointer must match before the core is used. On a mismatch nothing is
    // stopped, yet the callers still reset their stages.
    if (core->handle != h) {
        ORU_LOGE_AT(kFaceTriggerHandle, "[smartAf]%s: handle outside its core block\n", kFaceTriggerHandle);
        return;
    }
    oru_af_stop_focus_process(core);
}

void lock_face_windows(ST_AF_DATA_HANDLE *h)
{
    h->face.stNormalFaceLock[0] = h->iPreFace;
    h->face.stLargeFaceLock[0] = h->faceBigWin;
}

void log_wait(const ST_AF_DATA_HANDLE *h)
{
    ORU_LOGI_AT(kFaceTriggerHandle,
                "[smartAf]AFCheckFaceTrigger: FaceStableCnt %4d FaceChange %4d bSlowMotion %4d, pFaceWaitAeStart %4d\n",
                h->face.FaceStableCnt, h->face.FaceChange, h->stMotionDet.bSlowMotion, h->face.pFaceWaitAeStart);
}

// Consumes the pending face change: with FaceChange cleared, OruAFFaceTriggerHandle does not fire
// again until the face has changed once more. The new locks become the reference for later
// movement.
void face_trigger(ST_AF_DATA_HANDLE *h)
{
    ORU_LOGD_AT(kFaceTriggerHandle, "%s, eFocusState(%d), pFaceTrigger(%d), mResult(%d), afType(%d)\n",
                kFaceTriggerHandle, h->eFocusState, h->face.bFaceMoveToHold, h->mResult[0], h->eAFType);
    // State 3 is handled as a run in progress. It is stopped only when it is not already held for
    // a face, and both stages return to 0 so that neither carries on from the middle of the
    // stopped run.
    if (h->eFocusState == 3 && h->face.bFaceMoveToHold == 0) {
        ORU_LOGI_AT(kFaceTriggerHandle, "%s face appear stop focusing\n", kFaceTriggerHandle);
        if (h->iOpenCameraTrigger == 1)
            h->face.bSkipStableWait = 1;
        stop_focus(h);
        h->stage[0] = 0;
        h->stage[1] = 0;
        if (h->face.bSkipStableWait == 1)
            h->bFinalTriggerFlag = 1;
    }
    h->face.pFaceWaitAeStart = 0;
    h->face.FaceChange = 0;
    h->face.FaceStableCnt = 0;
    h->face.bFaceMoveToHold = 1;
    h->face.bFaceMove = 1;
    lock_face_windows(h);
    ORU_LOGI_AT(kFaceTriggerHandle, "[smartAf]AFCheckFaceTrigger: Face Trigger\n");
    log_wait(h);
}

}  // namespace

// The tolerance does not grow steadily: a side of 100 gives 25, a side of 101 gives 20. A null out
// is ignored.
void AFFaceDeltaThresBySize(int32_t size, int32_t *out)
{
    if (out != nullptr)
        *out = size > 100 ? size / 5 : size / 4;
}

void AFCalcFaceDeltaThres(int32_t *out, ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr || out == nullptr)
        return;
    // The smallest of the four sides counts, so the tolerance suits the tighter window. A 200x150
    // focus window with a 120x90 lock gives 90, hence 90 / 4 = 22; a lock that is still empty
    // gives 0.
    int32_t m = h->mFocusRect.width;
    const int32_t sides[3] = {h->mFocusRect.height, h->face.stNormalFaceLock[0].width, h->face.stNormalFaceLock[0].height};
    for (int32_t s : sides)
        m = s < m ? s : m;
    AFFaceDeltaThresBySize(m, out);
}

// The limit is inclusive and applies to position and size separately, so a face that keeps its
// place but grows by more than tol is not stable. Null input also counts as not stable.
int32_t AFRectIsStable(const af_rect_t *a, const af_rect_t *b, int32_t tol)
{
    if (a == nullptr || b == nullptr)
        return 0;
    return abs64(static_cast<int64_t>(a->left) - b->left) <= tol && abs64(static_cast<int64_t>(a->top) - b->top) <= tol &&
                   abs64(static_cast<int64_t>(a->width) - b->width) <= tol &&
                   abs64(static_cast<int64_t>(a->height) - b->height) <= tol
               ? 1
               : 0;
}

// Watches a face run in progress and restarts it once if the face stays away from the locked
// window. One frame back within tolerance clears both counters, so moves are counted over
// consecutive frames. While the assist flash is needed the counters stay frozen.
void AFInFocusingFaceHandle(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr || h->bNeedAssistFlash == 1)
        return;
    int32_t t = 0;
    AFCalcFaceDeltaThres(&t, h);
    if (AFRectIsStable(&h->iPreFace, &h->face.stNormalFaceLock[0], t)) {
        h->face.iInFocusFaceStableCnt = 0;
        h->face.iInFocusFaceMoveCnt = 0;
    } else {
        h->face.iInFocusFaceMoveCnt++;
        if (AFRectIsStable(&h->face.faceLastRect, &h->face.stCurFdRect, kFdStableTol))
            h->face.iInFocusFaceStableCnt++;
        else
            h->face.iInFocusFaceStableCnt = 0;
    }
    if (h->face.bInFocusRestartDone == 0 && h->face.iInFocusFaceMoveCnt > kInFocusMoveFrames) {
        // Five moved frames in a row lead here. If the face jumped on the first and then kept
        // still, the stable count went 0, 1, 2, 3, 4 and the large search is not requested; if it
        // jumped again on the fourth, the count is only 1 and it is.
        if (h->face.iInFocusFaceStableCnt <= kFaceStableFrames) {
            h->face.bLargeArraySearch[0] = 1;
            h->face.bLargeArraySearch[1] = 1;
        }
        lock_face_windows(h);
        h->bDetectToFocus = 1;
        h->stage[0] = 0;
        h->stage[1] = 0;
        h->face.bInFocusRestartDone = 1;
        ORU_LOGI("%s, restart focus, large(%d)\n", __func__, h->face.bLargeArraySearch[0]);
    }
}

void OruAFFaceInitSetWin(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    // Seeds the locks for a run that was not started by a face. With a lock width of 0 the
    // tolerance would be 0 as well, and any positive delta would count as a face change.
    if (h->bFinalTriggerFlag == 1 && h->face.bFaceMoveToHold == 0 && h->face.stNormalFaceLock[0].width == 0) {
        ORU_LOGI("[smartAf]AFCheckFaceTrigger: initfacelockWin\n");
        h->face.stNormalFaceLock[0] = h->stTriggerRect;
        h->face.stLargeFaceLock[0] = h->stTriggerRect;
        h->face.stNormalFaceLockRef[0] = h->stTriggerRect;
        h->face.stLargeFaceLockRef[0] = h->stTriggerRect;
    }
}

void OruAFFaceTriggerHandle(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    if (h->eFocusState == 3 && h->face.bFaceMoveToHold == 1) {
        AFInFocusingFaceHandle(h);
        return;
    }
    int32_t t = 0;
    AFCalcFaceDeltaThres(&t, h);
    // Taking the smaller delta means that both must exceed the tolerance before the face counts as
    // changed.
    const int32_t d = h->iDelta[2] < h->iDelta[3] ? h->iDelta[2] : h->iDelta[3];
    ORU_LOGD("%s, iFaceDeltaThres(%d), iDeltaLen(%d), iPreFaceWidth(%d) && iPreFaceHeight(%d)\n", __func__, t, d,
             h->iPreFace.width, h->iPreFace.height);
    ORU_LOGD("[smartAf]AFCheckFaceTrigger: FaceStableCnt %4d FaceChange %4d bSlowMotion %4d, pFaceWaitAeStart %4d\n",
             h->face.FaceStableCnt, h->face.FaceChange, h->stMotionDet.bSlowMotion, h->face.pFaceWaitAeStart);
    if (h->iPreFace.width == 0 || h->iPreFace.height == 0 || d > t) {
        ORU_LOGI("[smartAf]AFCheckFaceTrigger: no face->face or face size changed\n");
        h->face.FaceChange = 1;
        h->face.FaceStableCnt = 0;
        return;
    }
    if (h->face.FaceChange != 1) {
        h->face.FaceStableCnt = 0;
        ORU_LOGD("%s, facechange(%d)\n", __func__, h->face.FaceChange);
        return;
    }
    // The first quiet frame after a change fixes the start for the exposure check. With a change
    // on frame 10, frames 11 to 14 count 1 to 4, so the regular trigger can come on frame 14 at
    // the earliest, and only without slow motion and with stable exposure.
    if (h->face.FaceStableCnt == 0) {
        h->face.FaceStableCnt = 1;
        h->face.pFaceWaitAeStart = h->giNumFlagDoAF;
    } else {
        h->face.FaceStableCnt++;
        if (h->face.FaceStableCnt > kFaceStableFrames && h->stMotionDet.bSlowMotion == 0 &&
            OruAFCheckIfAEStable(h, h->face.pFaceWaitAeStart, 6, 12, 0) == 1) {
            face_trigger(h);
            return;
        }
    }
    // These two cases skip the stability, motion and exposure waits and can fire on the first
    // quiet frame after a change.
    if ((h->eAFType == 3 && h->face.bFaceMoveToHold == 0) || (h->iOpenCameraTrigger == 1 && h->eFocusState == 3)) {
        face_trigger(h);
        return;
    }
    log_wait(h);
}

void OruAFFaceDisappearHandle(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    h->face.FaceStableCnt = 0;
    h->face.iNoFaceCnt++;
    // Motion, scene or zoom activity after bFaceDetect has dropped disarms the lost-face trigger.
    // The count goes on, but the 21st frame then only clears state.
    if (h->face.bFaceDetect == 0 && (h->bPhoneIsMoving || h->bMotionTrigger || h->bSceneChanging || h->bSceneTrigger ||
                                h->bZoomChanging || h->bZoomTrigger)) {
        h->face.bFaceLostTriggerArm = 0;
        AFClearPreFace(h);
        ORU_LOGI("[smartAf]AFCheckFaceTrigger: noface not need be triggerred %d\n", h->face.iNoFaceCnt);
    }
    if (h->face.iNoFaceCnt < kFaceLostFrames)
        return;
    if (h->face.iNoFaceCnt <= kFaceGoneFrames) {
        h->face.bFaceDetect = 0;
        ORU_LOGD("[smartAf]AFCheckFaceTrigger: FaceDetect = 0\n");
        return;
    }
    h->face.bFaceDetect = 0;
    h->face.FaceChange = 0;
    h->face.iNoFaceCnt = 0;
    h->face.bFaceAppear = 0;
    ORU_LOGD("[smartAf]AFCheckFaceTrigger: FaceAppear = 0\n");
    AFClearPreFace(h);
    // Clearing bFaceAppear above stops further calls from OruAFCheckFaceTrigger until a face
    // returns, so this test is made once per loss: slow motion on this very frame drops the
    // refocus instead of delaying it.
    if (h->face.bFaceLostTriggerArm == 1 && h->stMotionDet.bSlowMotion == 0) {
        ORU_LOGI("[smartAf]AFCheckFaceTrigger: face->no face, trigger AF\n");
        h->face.bFaceMove = 1;
        h->face.bFaceAppearToDisAppear = 1;
    }
}

void OruAFTrackModeHandle(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    const af_rect_t &n = h->face.stNormalFaceLock[0], &l = h->face.stLargeFaceLock[0], &t = h->stRectOrig;
    ORU_LOGD("%s, stNormalFaceLock=[w:%d, h:%d, l:%d, t:%d], stLargeFaceLock=[w:%d, h:%d, l:%d, t:%d]\n", __func__,
             n.width, n.height, n.left, n.top, l.width, l.height, l.left, l.top);
    // Losing the target empties the locks; the zero width then makes the next valid target trigger
    // at once, wherever it appears.
    if (t.width == 0 || t.height == 0) {
        h->face.bFaceDetect = 0;
        std::memset(&h->face.stNormalFaceLock[0], 0, sizeof h->face.stNormalFaceLock[0]);
        std::memset(&h->face.stLargeFaceLock[0], 0, sizeof h->face.stLargeFaceLock[0]);
        return;
    }
    h->face.bFaceDetect = 1;
    // The target may drift by its own size before focus is asked for again: with a width of 100
    // and a lock at left 100, left 200 is accepted and 201 triggers. A change of size alone does
    // not.
    if (abs64(static_cast<int64_t>(n.left) - t.left) <= t.width && abs64(static_cast<int64_t>(n.top) - t.top) <= t.height &&
        n.width != 0)
        return;
    if (h->eFocusState == 3) {
        stop_focus(h);
        h->stage[0] = 0;
        h->stage[1] = 0;
    }
    h->face.bFaceMoveToHold = 1;
    h->face.FaceChange = 0;
    h->face.FaceStableCnt = 0;
    h->face.bFaceMove = 1;
    ORU_LOGI("[smartAf]track mode: trigger af\n");
    h->face.stNormalFaceLock[0] = h->stRectOrig;
    h->face.stLargeFaceLock[0] = h->stRectOrig;
}

// The order of the checks sets the priority: type 2 shuts out all other sources, tracking shuts
// out faces, and a zoom trigger asks for a face run without waiting for stability.
void OruAFCheckFaceTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    if (h == nullptr)
        return;
    if (type == 2 || h->LastFocusAfType == 2) {
        // Keeps the lock on the current focus window, so that tracking resumed later measures
        // drift from there.
        if (h->trackMode == 1)
            h->face.stNormalFaceLock[0] = h->mFocusRect;
        ORU_LOGD("%s, taf mode\n", __func__);
        return;
    }
    if (h->trackMode == 1) {
        ORU_LOGI("%s, trackMode\n", __func__);
        OruAFTrackModeHandle(h);
        return;
    }
    if (OruAFFaceWinCheck(h) != 0) {
        if (h->face.bFaceAppear == 1)
            OruAFFaceDisappearHandle(h);
        return;
    }
    h->face.bFaceDetect = 1;
    h->face.bFaceAppear = 1;
    h->face.iNoFaceCnt = 0;
    h->face.bFaceLostTriggerArm = 1;
    OruAFFaceInitSetWin(h);
    if (h->bZoomChanging == 1)
        return;
    if (h->bZoomTrigger == 1) {
        h->face.bFaceMoveToHold = 1;
        h->face.bFaceMove = 1;
        ORU_LOGI("[smartAf]AFCheckFaceTrigger: zoom Face Trigger\n");
        return;
    }
    OruAFFaceTriggerHandle(h);
}
