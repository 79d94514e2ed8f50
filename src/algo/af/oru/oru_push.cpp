// Lens pushes of the dual-camera core outside a focus run.
#include "algo/af/oru/oru_push.h"

#include "algo/af/oru/oru_core_ext.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"

namespace {

constexpr float kInfinityMm = 5000.0f;
constexpr int32_t kMovingDeadZone = 16;  // phone-moving push: no move within this many codes
constexpr int32_t kFcafDeadZone = 48;    // fast-capture push
// The confidence limits are compared with "less than", so each is the lowest value accepted: 31
// for a moving phone, 61 for a fast capture, and 51 for the averaged reading of a scene change.
constexpr int32_t kMovingLaserConf = 31;
constexpr int32_t kFcafLaserConf = 61;
constexpr int32_t kSceneLaserConf = 51;
constexpr int32_t kWatching = 2;

// Condition shared by all the pushes: no face, no tracking and the watching state.
// AFSetVCMInDetecting does not test it, so its callers must.
bool watching_without_face(const ST_AF_DATA_HANDLE *h)
{
    return h->face.bFaceDetect == 0 && h->trackMode == 0 && h->eFocusState == kWatching;
}

void clear_inf_flags(ST_AF_DATA_HANDLE *h)
{
    h->iUseLaserPushVcmToInfFlag = 0;
    h->iUseDmapPushVcmToInfFlag = 0;
    h->iCombineInfFlag = 0;
}

// Evaluated right after the infinity flags are drawn; clears them when they hold.
bool take_infinity(ST_AF_DATA_HANDLE *h)
{
    // Laser and depth map have to agree, or the combined flag has to be set; one of the two votes
    // alone is not enough.
    const bool inf = (h->iUseLaserPushVcmToInfFlag == 1 && h->iUseDmapPushVcmToInfFlag == 1) ||
                     h->iCombineInfFlag == 1;
    // A positive answer is used up: asking again before the flags are redrawn gives false.
    if (inf)
        clear_inf_flags(h);
    return inf;
}

// Holds a code between offsetInit and fullRange, both ends allowed. With 100 and 900, a code of
// 950 becomes 900 and 40 becomes 100.
uint32_t clamp_code(const vcm_info_t *v, uint32_t code)
{
    if (code >= static_cast<uint32_t>(v->fullRange))
        code = static_cast<uint32_t>(v->fullRange);
    if (code < static_cast<uint32_t>(v->offsetInit))
        code = static_cast<uint32_t>(v->offsetInit);
    return code;
}

// Both flows are required even by pushes that start with flow 0 alone, since the code after this
// test dereferences the lens information without checking again.
bool have_ctrl(const ST_AF_DATA_HANDLE *h)
{
    for (int f = 0; f < ORU_FLOWS; f++)
        if (h->af_ctrl[f] == nullptr || h->af_ctrl[f]->vcm_info == nullptr)
            return false;
    return true;
}

// Flow-0 code of a distance, clamped, into usLaserCode[0]; false on a failed conversion.
// Any laser reading may come here: the conversion holds it to the lens model's
// range and refuses one that is no number with its error line.
// It logs as the push (`op`) that called it.
bool laser_code(ST_AF_DATA_HANDLE *h, float distance, uint32_t *code, const char *op)
{
    uint16_t c = 0;
    if (OruAFTransDepthToCode(distance, h, 0, &c) != 0) {
        ORU_LOGE_AT(op, "[smartAf]OruAFTransDepthToCode %d error\n", 0);
        return false;
    }
    *code = clamp_code(h->af_ctrl[0]->vcm_info, c);
    // Stores the clamped code, not the raw conversion, so the kept laser code is one the lens
    // range allows.
    h->usLaserCode[0] = static_cast<uint16_t>(*code);
    return true;
}

// Flow 1 follows flow 0's new code through the object distance.
void follow_secondary(ST_AF_DATA_HANDLE *h, uint32_t code0)
{
    float d = 0.0f;
    uint16_t c1 = 0;
    // Flow 0's code becomes a distance in its own lens model, and that distance becomes a code in
    // flow 1's model, since equal codes need not mean equal distances. If either conversion fails,
    // flow 1 stays where it is although flow 0 has already been commanded.
    if (OruAFTransCodeToDepth(&d, h, 0, code0) != 0 || OruAFTransDepthToCode(d, h, 1, &c1) != 0)
        return;
    h->stFocusBlock[1].curr_pos.code = c1;
    (void)OruAFDirectSetVcmCode(1, c1, c1, h);
}

// Distance of a scene-change push: infinity, the car-scene distance once, or
// the averaged laser distance; false when there is no push. The push of the
// watching state looks at infinity first; the one of an FCAF answer trusts a
// confident laser average before it, as the phone-moving answer does. It logs
// as the push (`op`) that called it.
bool scene_distance(ST_AF_DATA_HANDLE *h, int32_t avgConf, bool infinity_first, float *distance, const char *op)
{
    AFGetDmapAndLaserInfFlag(h);
    // When infinity does not come first and the average is confident, take_infinity is not called
    // at all and the flags stay as they were drawn.
    if ((infinity_first || avgConf < kSceneLaserConf) && take_infinity(h)) {
        *distance = kInfinityMm;
        return true;
    }
    if (avgConf < kSceneLaserConf) {
        // The state goes from 1 to 2 on use, so further frames of the same car scene do not repeat
        // the push while the state stays at 2.
        if (h->stSceneDet.bCarScene == 1 && h->stSceneDet.eCarSceneState == 1) {
            h->stSceneDet.eCarSceneState = 2;
            clear_inf_flags(h);
            *distance = ORU_CAR_SCENE_PUSH_MM;
            return true;
        }
        clear_inf_flags(h);
        ORU_LOGD_AT(op, "[smartAf]test: do not push vcm, return\n");
        return false;
    }
    *distance = h->stLaserAvg.avg.dist;
    return true;
}

}  // namespace

// Slow motion counts as moving in normal light. In low light it also needs a big angle change, so
// slow motion alone gives 0 there.
void AFGetPhoneIsMovingStatus(ST_AF_DATA_HANDLE *h)
{
    const oru_motion_det_t &m = h->stMotionDet;
    h->bPhoneIsMoving = (m.bSlowMotion == 1 && (h->bLowLightFlag == 0 || m.bBigAngleMotion != 0)) ? 1 : 0;
}

// Turns motion into a refocus trigger in two steps: motion seen in state 3 is remembered in
// bFocusMove, and once the flow is watching and the phone is still, that memory becomes
// bMotionTrigger.
void AFCheckNeedRefocus(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    (void)type;
    oru_motion_det_t &m = h->stMotionDet;
    if (h->eFocusState == 3) {
        // Ignored while the camera-open trigger is set or the flow uses the enlarged window, so
        // neither of those runs is marked for a refocus.
        if (h->bMotionTrigger == 1 && h->iOpenCameraTrigger == 0 && h->enlarge_flag[flow] == 0) {
            m.bFocusMove = 1;
            h->bRefocusRequest = 1;
        }
        return;
    }
    // A triggerMove of 2 is held until slow motion stops, then cleared as it fires, so it gives
    // one trigger.
    if (m.bSlowMotion == 0 && h->triggerMove == 2) {
        h->triggerMove = 0;
        h->bMotionTrigger = 1;
    }
    // Needs more than two counted moving frames; with iMoveFrmCnt at 2 the remembered motion is
    // kept and nothing fires yet.
    if (m.bSlowMotion == 0 && h->eFocusState == kWatching && m.bFocusMove == 1 && h->iMoveFrmCnt > 2) {
        m.bFocusMove = 0;
        h->bMotionTrigger = 1;
    }
}

// Works in two phases. Any motion first brings both lenses down onto their coarse-step grid; only
// when both are on it, and the motion includes a big angle, does a later part push to infinity or
// to the laser distance.
void AFPushVCMInPhoneMoving(ST_AF_DATA_HANDLE *h)
{
    if (!have_ctrl(h))
        return;
    const oru_motion_det_t &m = h->stMotionDet;
    const bool moving = m.bSlowMotion == 1 || m.bFastMotion == 1;
    // Set before any of the returns below, because AFPushVCMInSceneChangingWhenTakePicture relies
    // on it to stay out while the phone moves.
    h->iPhoneMoving = (moving && m.bBigAngleMotion == 1) ? 1 : 0;
    if (moving && watching_without_face(h)) {
        h->bPhoneMoveAligned = 1;
        uint32_t r[ORU_FLOWS], dst[ORU_FLOWS];
        for (int f = 0; f < ORU_FLOWS; f++) {
            const vcm_info_t *v = h->af_ctrl[f]->vcm_info;
            const uint32_t cur = h->stFocusBlock[f].uiCurCodeBak;
            const uint32_t step = static_cast<uint32_t>(v->coarseStep);
            // A grid of no step has every code on it.
            r[f] = step != 0 ? (cur - static_cast<uint32_t>(v->offsetInit)) % step : 0;
            // Rounds down to the grid that starts at offsetInit. With offsetInit 100, step 32 and
            // code 250, the remainder is 150 % 32 = 22 and the target is 228.
            dst[f] = cur - r[f];
            // A code below offsetInit wraps in the unsigned subtraction, so the target can fall
            // under the range or wrap above the current code; both cases go to offsetInit. With
            // offsetInit 100, step 32 and code 90, the remainder is 22 and the target 68 becomes
            // 100.
            if (static_cast<int64_t>(dst[f]) < v->offsetInit || dst[f] > cur)
                dst[f] = static_cast<uint32_t>(v->offsetInit);
        }
        // One lens off its grid is enough to spend this call on alignment, but only the lenses
        // with a remainder are moved.
        if (r[0] != 0 || r[1] != 0) {
            for (int f = 0; f < ORU_FLOWS; f++) {
                if (r[f] == 0)
                    continue;
                h->stFocusBlock[f].curr_pos.code = static_cast<int32_t>(dst[f]);
                if (f == 0)
                    ORU_LOGD("[smartAF] %s Phone Moving Align Pri cur %d -> dst %d\n", __func__,
                             (int)h->stFocusBlock[f].uiCurCodeBak, (int)dst[f]);
                else
                    ORU_LOGD("[smartAF] %s Phone Moving Align Sec cur %d -> dst %d\n", __func__,
                             (int)h->stFocusBlock[f].uiCurCodeBak, (int)dst[f]);
            }
            h->iPushWaitFrames = 1;
            for (int f = 0; f < ORU_FLOWS; f++)
                if (r[f] != 0)
                    (void)OruAFDirectSetVcmCode(f, dst[f], dst[f], h);
            // Leaves the distance push to a later call, so it does not overwrite the alignment
            // moves just sent.
            return;
        }
    }
    ORU_LOGD("[smartAf]test iPhoneMoving = %d, iUseLaserPushVcmToInfFlag = %d, iUseDmapPushVcmToInfFlag =%d, "
             "eFocusState = %d\n",
             (int)h->iPhoneMoving, (int)h->iUseLaserPushVcmToInfFlag, (int)h->iUseDmapPushVcmToInfFlag,
             (int)h->eFocusState);
    if (h->iPhoneMoving != 1 || !watching_without_face(h)) {
        clear_inf_flags(h);
        return;
    }
    // Refreshes the laser reading before the infinity flags are drawn and before its confidence is
    // compared below.
    OruAFGetCurLaserConfidence(h);
    AFGetDmapAndLaserInfFlag(h);
    float distance = kInfinityMm;
    // Infinity wins even over a confident laser. The laser distance is used only without an
    // infinity answer and with a confidence of 31 or more.
    if (!take_infinity(h)) {
        if (h->iLaserConfidence < kMovingLaserConf) {
            clear_inf_flags(h);
            ORU_LOGD("[smartAf]test: do not push vcm, return\n");
            return;
        }
        distance = h->stLaserInfo.dist;
    }
    uint32_t code = 0;
    if (!laser_code(h, distance, &code, __func__))
        return;
    AFLimitVcmCode(0, static_cast<int32_t>(code), h, 0);
    const int32_t cur = static_cast<int32_t>(h->stFocusBlock[0].uiCurCodeBak);
    // The target is read back from curr_pos after AFLimitVcmCode, so the limited code is used
    // rather than the one from laser_code.
    int32_t dst = h->stFocusBlock[0].curr_pos.code;
    // The dead zone includes its edge: from 300, a target of 316 is dropped and 317 moves the
    // lens. curr_pos then goes back to the present code so that it matches a lens that did not
    // move.
    if (oru_iabs(dst - cur) <= kMovingDeadZone) {
        dst = cur;
        h->stFocusBlock[0].curr_pos.code = dst;
    }
    AFSetVCMWaitFrms(0, dst, h);
    if (dst == cur)
        return;
    (void)OruAFDirectSetVcmCode(0, static_cast<uint32_t>(dst), static_cast<uint32_t>(dst), h);
    follow_secondary(h, static_cast<uint32_t>(dst));
}

// Push for a scene that changes in front of a still phone. Any slow or fast motion, or a pending
// move-to-hold, cancels it and clears the infinity flags.
void AFPushVCMInSceneChanging(ST_AF_DATA_HANDLE *h)
{
    if (!have_ctrl(h))
        return;
    const oru_motion_det_t &m = h->stMotionDet;
    if (m.bSlowMotion != 0 || m.bFastMotion != 0 || !watching_without_face(h) || h->bSceneChanging != 1 ||
        h->bMoveToHoldInTrigger != 0) {
        clear_inf_flags(h);
        return;
    }
    const int32_t avgConf = OruAFGetAvgLaserConfidence(h);
    float distance = 0.0f;
    if (!scene_distance(h, avgConf, true, &distance, __func__))
        return;
    uint32_t code = 0;
    if (!laser_code(h, distance, &code, __func__))
        return;
    AFLimitVcmCode(0, static_cast<int32_t>(code), h, 1);
    // No dead zone here, unlike in the phone-moving push: a difference of a single code already
    // moves both lenses.
    const int32_t dst = h->stFocusBlock[0].curr_pos.code;
    AFSetVCMWaitFrms(0, dst, h);
    if (dst == static_cast<int32_t>(h->stFocusBlock[0].uiCurCodeBak))
        return;
    (void)OruAFDirectSetVcmCode(0, static_cast<uint32_t>(dst), static_cast<uint32_t>(dst), h);
    follow_secondary(h, static_cast<uint32_t>(dst));
}

void AFPushVCMInPhoneMovingWhenTakePicture(ST_AF_DATA_HANDLE *h)
{
    if (!have_ctrl(h))
        return;
    const oru_motion_det_t &m = h->stMotionDet;
    if (!((m.bSlowMotion == 1 || m.bFastMotion == 1) && m.bBigAngleMotion == 1 && watching_without_face(h))) {
        clear_inf_flags(h);
        return;
    }
    const uint16_t c0 = h->usLaserCode[0], c1 = h->usLaserCode[1];
    OruAFGetCurLaserConfidence(h);
    AFGetDmapAndLaserInfFlag(h);
    float distance = kInfinityMm;
    // The order is the reverse of AFPushVCMInPhoneMoving: a laser confidence of 61 or more decides
    // by itself, and infinity is asked only below that.
    if (h->iLaserConfidence < kFcafLaserConf) {
        if (!take_infinity(h)) {
            clear_inf_flags(h);
            ORU_LOGD("[smartAf]test: do not push vcm, return\n");
            return;
        }
    } else {
        distance = h->stLaserInfo.dist;
    }
    ORU_LOGD("[smartAf]test: may be Setting vcm when phone is moving in fcaf\n");
    AFSetVCMInDetecting(distance, c0, c1, h);
}

void AFPushVCMInSceneChangingWhenTakePicture(ST_AF_DATA_HANDLE *h)
{
    if (!have_ctrl(h))
        return;
    // Uses iPhoneMoving as AFPushVCMInPhoneMoving last left it, not the motion bits of the moment,
    // so that routine has to run beforehand.
    if (h->iPhoneMoving != 0 || !watching_without_face(h) || h->bSceneChanging != 1) {
        clear_inf_flags(h);
        return;
    }
    const uint16_t c0 = h->usLaserCode[0], c1 = h->usLaserCode[1];
    const int32_t avgConf = OruAFGetAvgLaserConfidence(h);
    float distance = 0.0f;
    if (!scene_distance(h, avgConf, false, &distance, __func__))
        return;
    ORU_LOGD("[smartAf]test: may be Setting vcm when scene is changing in fcaf\n");
    AFSetVCMInDetecting(distance, c0, c1, h);
}

// Moves both lenses to one distance, converting it separately in each flow's lens model. Flow 0
// must be handled first, because its move is what permits flow 1 to move.
void AFSetVCMInDetecting(float distance, uint16_t code0, uint16_t code1, ST_AF_DATA_HANDLE *h)
{
    if (!have_ctrl(h))
        return;
    uint16_t code[ORU_FLOWS] = {code0, code1};
    bool moved0 = false;
    for (int f = 0; f < ORU_FLOWS; f++) {
        // A failure stops the loop. If it happens for flow 1, the move already sent to flow 0
        // stands.
        if (OruAFTransDepthToCode(distance, h, f, &code[f]) != 0) {
            ORU_LOGE("[smartAf]OruAFTransDepthToCode %d error\n", f);
            return;
        }
        af_focus_block_t &b = h->stFocusBlock[f];
        const uint32_t dst = clamp_code(h->af_ctrl[f]->vcm_info, code[f]);
        const int32_t cur = static_cast<int32_t>(b.uiCurCodeBak);
        b.curr_pos.code = static_cast<int32_t>(dst);
        // Wider than the phone-moving dead zone: from 400, a target of 448 is skipped and 449 is
        // sent. A skipped flow gets its present code back in curr_pos.
        if (oru_iabs(static_cast<int32_t>(dst) - cur) <= kFcafDeadZone) {
            b.curr_pos.code = cur;
            continue;
        }
        // The secondary lens moves only after the primary one did.
        if (f == 1 && !moved0)
            continue;
        ORU_LOGD("[smartAf]test: Set vcm in fcaf: [%d]:0x%x=%d -> 0x%x=%d, ftHybridDist = %f\n", f, (unsigned)cur,
                 (int)cur, (unsigned)dst, (int)dst, static_cast<double>(h->ftHybridDist));
        (void)OruAFDirectSetVcmCode(f, dst, dst, h);
        if (f == 0)
            moved0 = true;
    }
}

void AFGetDmapInfo(ST_AF_DATA_HANDLE *h)
{
    (void)h;
}

void AFJudgeCameraIsBlock(ST_AF_DATA_HANDLE *h)
{
    h->iCameraIsBlock = 0;
}
