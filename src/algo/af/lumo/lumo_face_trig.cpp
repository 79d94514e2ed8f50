// Face and tracking triggers of the single-camera AF.
#include "algo/af/lumo/lumo_face_trig.h"

#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_fv_glue.h"

namespace lumo {

namespace {

// AFFastFaceFocus wants both sides of the focus rectangle at or above this value, so 551 by 551
// qualifies and 551 by 550 does not.
constexpr int32_t kFastFaceSize = 551;

int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

bool has_area(const af_rect_t &r) { return r.width > 0 && r.height > 0; }

// One side over the size is enough, and the comparison is strict: for a size of 100, a face of 101
// by 20 passes and one of 100 by 100 does not.
bool larger_than(const af_rect_t &r, uint32_t size)
{
    return static_cast<uint32_t>(r.width) > size || static_cast<uint32_t>(r.height) > size;
}

// The usable-face test: larger than the minimum size on one side, centre
// within the tolerance of the preview centre.
int face_usable(ST_AF_DATA_HANDLE *h)
{
    const vcm_info_t &v = h->vcm_info;
    const af_rect_t &r = h->stRectOrig;
    if (!larger_than(r, v.faceUsableSize)) {
        LUMO_FV_LOGI("face window is too small\n");
        return -1;
    }
    const int64_t hw = h->preview_width / 2, hh = h->preview_height / 2;
    // The tolerance is a fraction of half the preview: with a width of 4000 and faceCentreTol 0.5,
    // hw is 2000 and tolX 1000, so a face centre from 1000 to 3000 passes.
    const int64_t tolX = static_cast<int64_t>(v.faceCentreTol * static_cast<float>(hw));
    const int64_t tolY = static_cast<int64_t>(v.faceCentreTol * static_cast<float>(hh));
    const int64_t dx = static_cast<int64_t>(r.left) + r.width / 2 - hw;
    const int64_t dy = static_cast<int64_t>(r.top) + r.height / 2 - hh;
    if ((dx < 0 ? -dx : dx) > tolX || (dy < 0 ? -dy : dy) > tolY) {
        LUMO_FV_LOGI("face window is local edge\n");
        return -1;
    }
    return 0;
}

}  // namespace

int LumoAFFaceWinCheck(zel_afcore_t *core) { return face_usable(fv_h(core)); }

int isSameRect(const af_rect_t *a, const af_rect_t *b)
{
    return (a->left == b->left && a->top == b->top && a->width == b->width && a->height == b->height) ? 1 : 0;
}


// Compares mFocusRect with the smoothed rectangle kept in stPreFaceRect and stores the outcome
// there. A small change is blended in; a large one is taken over at once and may ask a running
// focus to start again. delta returns the change of left, top, width and height, in that order. A
// larger div makes the test for a small change stricter.
void AFSmoothFaceRect(int32_t delta[4], zel_afcore_t *core, int32_t div)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_face_state_t &f = h->face;
    const af_rect_t prev = f.stPreFaceRect, cur = h->mFocusRect;
    const int32_t p[4] = {prev.left, prev.top, prev.width, prev.height};
    const int32_t c[4] = {cur.left, cur.top, cur.width, cur.height};
    const int32_t in[4] = {f.stInitFaceRect.left, f.stInitFaceRect.top, f.stInitFaceRect.width,
                           f.stInitFaceRect.height};
    int32_t r[4];
    for (int i = 0; i < 4; i++) {
        delta[i] = iabs(p[i] - c[i]);
        r[i] = c[i];
    }
    // With no previous face there is nothing to blend: the new rectangle is taken as it is and
    // becomes the anchor of the drift test.
    if (prev.width == 0 || prev.height == 0) {
        f.stInitFaceRect = cur;
    } else {
        // For a previous face of 300 by 400 and div 3, m is 300 and t is 100: the four values must
        // each lie less than 100 from the previous ones and less than 300 from the anchor
        // stInitFaceRect. The anchor stays put while changes are small, so a slow drift is noticed
        // in the end.
        const int32_t m = prev.width < prev.height ? prev.width : prev.height;
        const int32_t t = div != 0 ? m / div : m;  // a divisor of 0 would divide by zero
        bool small = true;
        for (int i = 0; i < 4; i++)
            if (!(iabs(p[i] - c[i]) < t && iabs(p[i] - in[i]) < m))
                small = false;
        if (small) {
            for (int i = 0; i < 4; i++) {
                // Five parts old, three parts new: 100 and 140 give (500 + 420) / 8 = 115. The
                // delta shrinks with it from 40 to 15, which keeps jitter below the caller's
                // trigger limits.
                r[i] = (5 * p[i] + 3 * c[i]) / 8;
                delta[i] = iabs(p[i] - r[i]);
            }
        } else {
            f.stInitFaceRect = cur;
            const af_rect_t &s = h->stNormalWin1;  // the face window last programmed
            const int32_t dcx = (cur.left + cur.width / 2) - (s.left + s.width / 2);
            const int32_t dcy = (cur.top + cur.height / 2) - (s.top + s.height / 2);
            if (h->bFinalTriggerFlag == 1 && (iabs(dcx) > t || iabs(dcy) > t) &&
                !isSameRect(&h->stRectOrig, &h->gstLastRect)) {
                h->bDetectToFocus = 1;
                // Here r still holds the unblended new rectangle, so the lock follows the jump in
                // full.
                f.stFaceLockRect = {r[0], r[1], r[2], r[3]};
                h->stLandmarkLockRect = h->stLandmarkRect;
                // The AE hold of the new focus starts over: the run's AE wait
                // and the face AE wait.
                h->runWord123b = 0;
                h->prepareRunWords[1] = 0;
                LUMO_FV_LOGI("%s, bDetectToFocus=%d, bFinalTriggerFlag=%d, iPDAFNeedBeTrigger=%d\n", __func__,
                             h->bDetectToFocus, h->bFinalTriggerFlag, h->pd.iPDAFNeedBeTrigger);
            }
        }
    }
    f.stPreFaceRect = {r[0], r[1], r[2], r[3]};
}

// Returns 0 when both sides differ by at most a quarter of the programmed window and of the new
// rectangle, else 1. From 400 by 400, a face of 320 by 320 differs by 80 and meets both limits
// (100 and 80); 300 by 300 differs by 100 and exceeds the second limit, 75. The position is not
// compared.
int AFCheckFaceWinChange(zel_afcore_t *core, const af_rect_t *rect)
{
    const af_rect_t &s = fv_h(core)->stNormalWin1;
    const int32_t dh = iabs(s.height - rect->height), dw = iabs(s.width - rect->width);
    if (dh <= s.height / 4 && dw <= s.width / 4 && dh <= rect->height / 4 && dw <= rect->width / 4)
        return 0;
    return 1;
}

// Fallback trigger limit, the same for both axes: half the shorter side, so a 300 by 400 face
// gives 150.
void AFCalcDefaultFaceDelta(int32_t *x, int32_t *y, zel_afcore_t *core)
{
    const af_rect_t &r = fv_h(core)->mFocusRect;
    *x = *y = (r.width < r.height ? r.width : r.height) / 2;
}

void AFFastFaceFocus(int flow, int32_t type, zel_afcore_t *core)
{
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->vcm_info.bFaceQuickMode != 0 && h->mFocusRect.width >= kFastFaceSize && h->mFocusRect.height >= kFastFaceSize)
        LumoAFSetVcmCode(flow, h->otp.end, core);
}

// Face handling while a focus is under way or the PD side asks for one. With bFinalTriggerFlag at
// 1 it keeps the face rectangles current; then, or when just iPDAFNeedBeTrigger is 1, it stops the
// run if a face has newly appeared.
void AFInFocusingFaceHandle(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_face_state_t &f = h->face;
    if (h->bFinalTriggerFlag == 1) {
        if (f.bFaceAppear == 1 && has_area(h->stRectOrig)) {
            // The deltas are dropped; the call is made for stPreFaceRect and the refocus request.
            // The divisor 4 is stricter than the 3 of the trigger check.
            int32_t d[4];
            AFSmoothFaceRect(d, core, 4);
        }
        // A run that no face started forgets the rectangles, so the next face checked has a
        // previous size of 0 and counts as new.
        if (f.FaceTrigger == 0) {
            memset(&f.stPreFaceRect, 0, sizeof(f.stPreFaceRect));
            memset(&f.stInitFaceRect, 0, sizeof(f.stInitFaceRect));
            LUMO_FV_LOGD("%s, memsetFaceWindow, finalTrigger(%d), iPDAFNeedBeTrigger(%d)\n", __func__,
                         h->bFinalTriggerFlag, h->pd.iPDAFNeedBeTrigger);
        } else {
            f.stFaceLockRect = f.stPreFaceRect;
        }
    } else if (h->pd.iPDAFNeedBeTrigger != 1) {
        return;
    }
    const uint32_t minSize = h->vcm_info.faceUsableSize;
    // Large enough now but not in gstLastRect marks a face that has just appeared.
    // bFaceAppearedStop then lets LumoAFCheckFaceTrigger trigger without counting stable frames.
    if (f.FaceTrigger == 0 && h->stMotionDet.slowMotionFlg == 0 && larger_than(h->stRectOrig, minSize) &&
        !larger_than(h->gstLastRect, minSize)) {
        LUMO_FV_LOGI("%s face appear stop focusing\n", __func__);
        lumo_af_stop_focus_process(core);
        f.bFaceAppearedStop = 1;
    }
}

// Decides whether a face should start a focus run; the answer is left in bFaceMove and
// FaceTrigger. A new or moved face sets FaceChange, and the trigger follows once the face has held
// still for S frames.
void LumoAFCheckFaceTrigger(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_face_state_t &f = h->face;
    const vcm_info_t &v = h->vcm_info;
    const af_rect_t &o = h->stRectOrig;
    int32_t L = v.iRangeOption == 2 ? 20 : 30;
    if (v.iRangeMode == 0 && v.bFaceQuickMode == 0)
        L = 20;
    const int32_t S = h->pd.iFisrtOpenCameraTriggerFlag == 1 ? 2 : 3;
    const bool fast = v.iRangeOption != 2;

    // An unusable face counts as a missing one. With L at 20, frames 1 to 3 change nothing but the
    // count, frames 4 to 20 drop bFaceDetect, and frame 21 clears the face state, here without a
    // lost-face trigger.
    if (type != 2 && has_area(o) && face_usable(h) == -1) {
        f.iNoFaceCnt += 1;
        if (f.iNoFaceCnt < 4)
            return;
        f.bFaceDetect = 0;
        if (f.iNoFaceCnt <= L) {
            LUMO_FV_LOGI("[smartAf]AFCheckFaceTrigger: disppearFace\n");
            return;
        }
        f.FaceChange = 0;
        f.iNoFaceCnt = 0;
        f.bFaceAppear = 0;
        return;
    }
    if (h->bPDAFZoomChangeFlg == 1)
        return;
    const af_rect_t &l = h->gstLastRect;
    LUMO_FV_LOGD("[smartAf]AFCheckFaceTrigger: stRectOrig[%4d %4d %4d %4d] gstLastRect[%4d %4d %4d %4d]\n", o.left,
                 o.top, o.width, o.height, l.left, l.top, l.width, l.height);
    AFInFocusingFaceHandle(core);

    if (type == 2 || h->iTrackMode != 0 || h->LastFocusAfType == 2 || h->bFinalTriggerFlag != 0) {
        f.bFaceMove = 0;
    } else if (h->stMotionDet.fastMotionFlg == 1 && o.width == 0) {
        memset(&f.stPreFaceRect, 0, sizeof(f.stPreFaceRect));
        memset(&f.stInitFaceRect, 0, sizeof(f.stInitFaceRect));
        LUMO_FV_LOGD("%s, fastMotionFlg = 1, memset_preface_window\n", __func__);
    }
    if (!(type == 2 || h->iTrackMode != 0 || h->LastFocusAfType == 2 || h->bFinalTriggerFlag != 0)) {
        if (o.width < 1 || o.height < 1) {
            f.FaceStableCnt = 0;
            if (f.bFaceAppear == 0) {
                f.bFaceMove = 0;
                f.FaceTrigger = 0;
                f.iNoFaceCnt = 0;
            } else {
                f.iNoFaceCnt += 1;
                // A face lost during motion, a scene change or zoom does not start a run by
                // itself; the next frame with a face arms the trigger again.
                if (h->bPDAFMotionFlg || h->bPDAFMotionTriggerFlg || h->bPDAFSceneChangeFlg ||
                    h->bPDAFSceneTriggerFlg || h->bPDAFZoomChangeFlg || h->bPDAFZoomFinishFlg) {
                    f.bFaceLostTriggerArm = 0;
                    LUMO_FV_LOGD("[smartAf]AFCheckFaceTrigger: noface not be trigger %d\n", f.bFaceLostTriggerArm);
                }
                if (f.iNoFaceCnt > 3) {
                    if (f.iNoFaceCnt <= L) {
                        f.bFaceDetect = 0;
                        LUMO_FV_LOGD("[smartAf]AFCheckFaceTrigger: disppearFace\n");
                    } else {
                        f.bFaceDetect = 0;
                        f.FaceChange = 0;
                        f.iNoFaceCnt = 0;
                        f.bFaceAppear = 0;
                        memset(&f.stPreFaceRect, 0, sizeof(f.stPreFaceRect));
                        memset(&f.stInitFaceRect, 0, sizeof(f.stInitFaceRect));
                        if (f.bFaceLostTriggerArm == 1 && h->stMotionDet.slowMotionFlg == 0 && v.iRangeOption == 2) {
                            LUMO_FV_LOGI("[smartAf]AFCheckFaceTrigger: face->no face, trigger AF\n");
                            f.bFaceMove = 1;
                            f.bFaceAppearToDisAppear = 1;
                        }
                    }
                }
            }
        } else {
            f.bFaceDetect = 1;
            f.bFaceAppear = 1;
            f.iNoFaceCnt = 0;
            f.bFaceLostTriggerArm = 1;
            // Read before AFSmoothFaceRect overwrites stPreFaceRect; afterwards a new face could
            // no longer be told from a known one.
            const int32_t preW = f.stPreFaceRect.width, preH = f.stPreFaceRect.height;
            if (h->bPDAFZoomFinishFlg == 1) {
                f.FaceTrigger = 1;
                f.bFaceMove = 1;
                if (fast)
                    AFFastFaceFocus(flow, type, core);
                LUMO_FV_LOGI("[smartAf]AFCheckFaceTrigger: zoom Face Trigger\n");
                return;
            }
            int32_t d[4];
            AFSmoothFaceRect(d, core, 3);
            int32_t dX, dY;
            // The tuned limits count as a pair: if one of them is 0, both come from the face size.
            if (v.iFaceDeltaX != 0 && v.iFaceDeltaY != 0) {
                dX = v.iFaceDeltaX;
                dY = v.iFaceDeltaY;
            } else {
                AFCalcDefaultFaceDelta(&dX, &dY, core);
            }
            const int winChange =
                (f.FaceChange == 0 && v.iRangeOption != 2) ? AFCheckFaceWinChange(core, &f.stPreFaceRect) : 0;
            if (preW == 0 || preH == 0 || dX < d[2] || dY < d[3] || dY < d[1] || dX < d[0] || winChange) {
                LUMO_FV_LOGI("[smartAf]AFCheckFaceTrigger: no face->face or face size changed\n");
                f.FaceChange = 1;
                f.FaceStableCnt = 0;
                if (f.bFaceAppearedStop == 1) {
                    f.FaceTrigger = 1;
                    f.bFaceMove = 1;
                    f.FaceChange = 0;
                    if (fast)
                        AFFastFaceFocus(flow, type, core);
                    LUMO_FV_LOGI("face appear AFCheckFaceTrigger: Face Trigger\n");
                }
            } else if (f.FaceChange == 1) {
                // With S at 3, the third quiet frame after the change triggers. Slow motion holds
                // the trigger back while the count goes on, so it can fire as soon as the motion
                // ends.
                f.FaceStableCnt += 1;
                if (f.FaceStableCnt >= S && h->stMotionDet.slowMotionFlg == 0) {
                    f.FaceTrigger = 1;
                    f.FaceChange = 0;
                    f.FaceStableCnt = 0;
                    f.bFaceMove = 1;
                    if (fast)
                        AFFastFaceFocus(flow, type, core);
                    LUMO_FV_LOGI("[smartAf]AFCheckFaceTrigger: Face Trigger\n");
                }
            } else {
                f.FaceStableCnt = 0;
            }
            f.stFaceLockRect = f.stPreFaceRect;
        }
    }
    if (h->iTrackMode == 1 && type == 1) {
        if (has_area(o) && f.bFaceDetect != 1) {
            f.bFaceDetect = 1;
            f.stFaceLockRect = o;
            if (h->mResult == 2) {
                if (h->phone == 1) {
                    // Stage 0 is FocusProcessPrepare in CAFChooseStage, so the search begins again
                    // from its start.
                    h->stage = 0;
                    LUMO_FV_LOGI("[smartAf]track mode: restart auto focus, because phone moving\n");
                }
            } else {
                f.FaceTrigger = 1;
                f.FaceChange = 0;
                f.FaceStableCnt = 0;
                f.bFaceMove = 1;
                LUMO_FV_LOGI("[smartAf]track mode: trigger af\n");
            }
        } else {
            f.bFaceDetect = 0;
        }
    }
    LUMO_FV_LOGD("[smartAf]AFCheckFaceTrigger: face detect = %d, pFaceChange(%d)\n", f.bFaceDetect, f.FaceChange);
}

}  // namespace lumo
