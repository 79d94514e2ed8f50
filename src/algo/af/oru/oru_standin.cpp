// Stand-ins of the dual-camera core (see the header).
#include "algo/af/oru/oru_standin.h"

namespace {
constexpr int32_t kFineZone = 24;  // codes above the OTP infinity code stepped finely
}

void AFUpdateTripStride(int flow, ST_AF_DATA_HANDLE *h, int32_t code)
{
    af_trip_t &trip = h->trip[flow];
    trip.step = h->iVCMStep[flow];
    const af_ctrl *c = h->af_ctrl[flow];
    if (flow != 1 || h->videoMode == 4 || c == nullptr || c->vcm_info == nullptr)
        return;
    const int64_t edge = static_cast<int64_t>(c->otp.start) + kFineZone;
    if ((trip.dir == 1 && code < edge) || (trip.dir == -1 && code <= edge))
        trip.step = c->vcm_info->fineStep;
}

// orutrig: routines trigger detection calls (windows, run services, per-frame information, motion, pushes, stop)
#include <cstring>

#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_trigger.h"
#include "algo/af/oru/oru_windows.h"

void OruAFRectWindowMatch(ST_AF_DATA_HANDLE *h)
{
    oru_win_pairs_t &w = h->win.cur;
    w.stNormalRect[1] = w.stNormalRect[0];
    w.stZoneRect[1] = w.stZoneRect[0];
    w.stLargeRect[1] = w.stLargeRect[0];
    w.stEnlargeRect1[1] = w.stEnlargeRect1[0];
    w.stEnlargeRect2[1] = w.stEnlargeRect2[0];
}

int OruAFContrastSetWindow(ST_AF_DATA_HANDLE *h, int32_t flow)
{
    (void)flow;
    const int flows = h->iSingalOrDualMode == 0 ? 1 : ORU_FLOWS;
    for (int f = 0; f < flows; f++) {
        if (OruAFOnlySetFVWindow(h, f, &h->win.cur.stNormalRect[f], 1) != 0)
            return -1;
    }
    return 0;
}

// The main window's normalised FV stands for the trigger window's.
int OruAFGetTriggerFvData(int flow, ST_AF_DATA_HANDLE *h)
{
    h->stStat[flow].uiFvNorm[0] = static_cast<uint32_t>(h->stStatCopy[flow].fvMain);
    return 0;
}

int OruAFFaceWinCheck(ST_AF_DATA_HANDLE *h)
{
    const af_rect_t &r = h->stRectOrig;
    const double cx = r.left + r.width / 2.0, cy = r.top + r.height / 2.0;
    const double pcx = h->preview_width / 2.0, pcy = h->preview_height / 2.0;
    const bool usable = r.width > 0 && r.height > 0 && (r.width > 70 || r.height > 70) &&
                        (cx - pcx <= 0.35 * h->preview_width && pcx - cx <= 0.35 * h->preview_width) &&
                        (cy - pcy <= 0.35 * h->preview_height && pcy - cy <= 0.35 * h->preview_height);
    if (usable)
        return 0;
    if (h->stMotionDet.bFastMotion == 1) {
        std::memset(&h->iPreFace, 0, sizeof h->iPreFace);
        std::memset(&h->faceBigWin, 0, sizeof h->faceBigWin);
    }
    return -1;
}

void OruAFInitRetrigger(ST_AF_DATA_HANDLE *handle)
{
    handle->iRetriggerRequest = 0;
    handle->bRetriggerArmed = 0;
}

void AFGetLaserAndDmapAvgInfo(ST_AF_DATA_HANDLE *h)
{
    h->stLaserInfo = {h->laserDist, h->rangeStatus, h->laserRtn, h->laserFourth};
    AFGetLaserAvgInfo(h);
    AFGetDmapAvgInfo(h);
}

void AFCheckFocusBeforeFlash(ST_AF_DATA_HANDLE *h)
{
    h->bFlashOnFlag = 0;
}

void OruAFCheckMotionTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)type;
    (void)h;
}

void OruAFFirstMotionTrigger(ST_AF_DATA_HANDLE *h)
{
    (void)h;
}

void AFGetPhoneIsMovingStatus(ST_AF_DATA_HANDLE *h)
{
    const oru_motion_det_t &m = h->stMotionDet;
    h->bPhoneIsMoving = m.bSlowMotion == 1 && (h->bLowLightFlag == 0 || m.bBigAngleMotion != 0) ? 1 : 0;
}

void AFCheckNeedRefocus(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)type;
    (void)h;
}

void AFPushVCMInPhoneMoving(ST_AF_DATA_HANDLE *h)
{
    (void)h;
}

void AFPushVCMInSceneChanging(ST_AF_DATA_HANDLE *h)
{
    (void)h;
}

int CheckDarkNeedBeFocus(ST_AF_DATA_HANDLE *h)
{
    return h->bDarkScreenFlag == 1 && h->bFlashOnFlag == 1 ? 1 : 0;
}

int oru_af_stop_focus_process(zel_afcore_t *core)
{
    auto *h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    h->eFocusState = 0;
    h->giNumFlagDoAF = 0;
    h->bFinalTriggerFlag = 0;
    h->iOpenCameraTrigger = 0;
    h->bMoveToHoldInTrigger = 0;
    oru_face_state_t &f = h->face;
    f.bFaceDetect = f.bFaceMoveToHold = f.bFaceMove = f.FaceStableCnt = 0;
    f.bFaceAppearToDisAppear = f.bFaceLostTriggerArm = 0;
    f.bLargeArraySearch[0] = f.bLargeArraySearch[1] = 0;
    f.bInFocusRestartDone = f.iInFocusFaceStableCnt = 0;
    OruAFTriggerParamInit(h);
    OruAFInitRetrigger(h);
    return 0;
}
