// Confidence-based hybrid focus strategies of the dual-camera core.
#include "algo/af/oru/oru_hybrid.h"

#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"
#include "algo/af/oru/oru_prepare.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_search.h"

namespace {

constexpr int32_t kTypeCaf = 1;
constexpr int32_t kTypeTaf = 2;
constexpr int32_t kVideoModeContinuous = 4;
constexpr int32_t kFastFps = 20;         // above: the primary camera measures over several frames
constexpr int32_t kSingleFrameFps = 100;  // from here on single-frame AF is off
constexpr int32_t kFastInfFps = 24;
// Counted in coarse steps of the lens, not in codes. With a coarse step of 16 the window is 6 * 16
// = 96 codes.
constexpr int32_t kSuggestWindowSteps = 6;
// This and the next limit are compared with the primary lens's distance to its suggestion, in
// primary coarse steps. DualCamMiddleConfFocusProcess picks the step size and the circle search
// from them.
constexpr int32_t kCircleSteps = 10;
constexpr int32_t kPlainStepSteps = 3;
// Unlike the limits above, this one counts steps of the current iVCMStep[0], so the required
// distance grows when that step doubles.
constexpr int32_t kSpeedUpSteps = 6;
constexpr int32_t kLowSecTolInRange = 30;
constexpr int32_t kLowSecTolOutOfRange = 64;
constexpr int32_t kPriRefTolerance = 15;
constexpr int32_t kLaserStrongReturn = 500000;
constexpr float kLaserNear = 50.0f;
constexpr float kHyperFocalDepth = 1531.82f;  // mm

const vcm_info_t *vcm(int flow, const ST_AF_DATA_HANDLE *h)
{
    return h->af_ctrl[flow]->vcm_info;
}

bool no_face(const ST_AF_DATA_HANDLE *h)
{
    return h->face.bFaceDetect == 0;
}

bool face_in_focus(const ST_AF_DATA_HANDLE *h)
{
    return h->face.bFaceMoveToHold == 1;
}

// The first run after the camera opened keeps the plain start: no circle
// search, no step choice and no speed-up of the primary camera.
bool camera_open_run(const ST_AF_DATA_HANDLE *h)
{
    return h->iOpenCameraTrigger != 0;
}

// Sets the error stage as a side effect, so returning fail(h) both marks the run and reports -1 to
// the dispatcher.
int fail(ST_AF_DATA_HANDLE *h)
{
    h->MStage = ORU_MSTAGE_ERROR;
    return -1;
}

// A member's per-flow step: a failure takes the error stage.
int step_or_fail(int result, ST_AF_DATA_HANDLE *h)
{
    return result != 0 ? fail(h) : 0;
}

// A middle or low member prepares its run once, on the first frame.
bool first_frame(ST_AF_DATA_HANDLE *h)
{
    // Testing the flag also consumes it, so a member may call this only once per frame. A second
    // call would return false and the preparation would be lost.
    if (h->bHybridInit != 1)
        return false;
    h->bHybridInit = 0;
    return true;
}

// Reads usHybridSuggestCode, so it has to run after the suggestions of the reported flows are
// computed. In a one-camera run the last word repeats the flow 0 code.
void send_mixdepth(ST_AF_DATA_HANDLE *h, bool twoCameras)
{
    af_mixdepth_info_t rec;
    rec.value = h->ftHybridDist;
    rec.word[0] = h->iHybridConfidence;
    rec.word[1] = h->usHybridSuggestCode[0];
    rec.word[2] = twoCameras ? h->usHybridSuggestCode[1] : h->usHybridSuggestCode[0];
    ZelAFDeviceImpl *d = h->afdevice;
    // A device table without the slot would be a call through a null pointer.
    if (d != nullptr && d->af_set_mixdepth_info != nullptr)
        d->af_set_mixdepth_info(d, &rec);
}

// A one-step run reports focused for both flows and ends them in the frame
// after the move, never in the frame of the move.
int one_step_frame_done(ST_AF_DATA_HANDLE *h)
{
    // The counter is the whole state of a one-step run. The call that moves the lens takes it from
    // 0 to 1, and the next call takes it to 2 and ends both flows. Further calls pass 2 and do
    // nothing, so a new run needs the counter back at 0, which is not done here.
    h->inFastAFProcess += 1;
    if (h->inFastAFProcess == 2) {
        for (int32_t f = 0; f < ORU_FLOWS; f++)
            oru_set_focus_result(f, 1, h);
        FocusProcessEnd(0, h);
        FocusProcessEnd(1, h);
    }
    return 0;
}

// The high-confidence run: lenses on the mixed-depth codes in the first
// frame, the result in the following one. `joint` moves both lenses at once.
// It logs as the member (`op`) that called it.
int one_step_focus(ST_AF_DATA_HANDLE *h, bool joint, const char *op)
{
    ORU_LOGI_AT(op, "one step focus: inFastAFProcess = %d\n", (int)h->inFastAFProcess);
    // Only the first call of the run moves the lenses. Later calls just advance the counter, so a
    // mixed-depth code that changes in the meantime has no effect on this run.
    if (h->inFastAFProcess == 0) {
        const uint32_t c0 = h->usMixDepthCode[0], c1 = h->usMixDepthCode[1];
        h->stFocusBlock[0].curr_pos.code = static_cast<int32_t>(c0);
        h->stFocusBlock[1].curr_pos.code = static_cast<int32_t>(c1);
        // The joint form hands both targets over in a single call. The other form drives each flow
        // by itself, with its own code as both arguments.
        if (joint) {
            OruAFDirectSetVcmCode(AF_FLOW_BOTH, c0, c1, h);
        } else {
            OruAFDirectSetVcmCode(0, c0, c0, h);
            OruAFDirectSetVcmCode(1, c1, c1, h);
        }
    }
    return one_step_frame_done(h);
}

// The video laser path parks the lens at infinity in one step: a one-step
// focus of the flow to its OTP infinity code.
int one_step_to_infinity(int flow, ST_AF_DATA_HANDLE *h, const char *op)
{
    ORU_LOGI_AT(op, "one step focus: inFastAFProcess = %d\n", (int)h->inFastAFProcess);
    if (h->inFastAFProcess == 0) {
        // Only this flow's lens gets a new target, yet one_step_frame_done reports and ends both
        // flows, so the other lens counts as focused where it stands.
        const uint32_t code = h->af_ctrl[flow]->otp.start;
        h->stFocusBlock[flow].curr_pos.code = static_cast<int32_t>(code);
        AFSetFlowVcmCode(flow, h->stFocusBlock[flow].uiCurCodeBak, code, h);
    }
    return one_step_frame_done(h);
}

// Skips the contrast step while the lens settles after a multi-step move.
bool skip_this_frame(int flow, ST_AF_DATA_HANDLE *h, const char *caller, bool dual)
{
    // Only the try and coarse stages wait, and only when the flow does not use single-frame AF. In
    // other stages the counter is left untouched.
    const int32_t st = h->stage[flow];
    if ((st != ORU_STAGE_TRY && st != ORU_STAGE_COARSE) || h->af_ctrl[flow]->single_frame_af != 0)
        return false;
    if (dual)
        ORU_LOGD_AT(caller, "[smartAf] %s Skip Decide: skip_frames[%d] = %d\n", caller, (int)flow,
                    (int)h->skip_frames[flow]);
    else
        ORU_LOGD_AT(caller, "[smartAf]%s: skip_frames[%d] = %d\n", caller, (int)flow, (int)h->skip_frames[flow]);
    // Each skipped frame uses up one count: with skip_frames at 2, two calls return true and the
    // third lets the contrast step run. Calling this twice for a flow in one frame would therefore
    // shorten the settling time.
    if (h->skip_frames[flow] > 0) {
        h->skip_frames[flow] -= 1;
        return true;
    }
    return false;
}

// A code of one camera in the other camera's terms; the other camera's
// infinity end when the translation fails.
uint32_t transfer_code(int32_t from, uint32_t code, ST_AF_DATA_HANDLE *h, int *err)
{
    uint16_t out = 0;
    const int r = from == 1 ? OruAFTransSecCodeToPri(h, code, &out) : OruAFTransPriCodeToSec(h, code, &out);
    // The returned code looks the same whether it was translated or is the fallback. A caller that
    // must not act on the fallback passes err and checks it for 0.
    if (err != nullptr)
        *err = r;
    if (r != 0)
        return static_cast<uint32_t>(vcm(1 - from, h)->offsetInit);
    return out;
}

// Gives the highest grid code base + k * step that is not above the code. For code 137, base 100
// and step 16 the remainder is 5 and the result is 132.
uint32_t align_down(int32_t code, int32_t base, int32_t step)
{
    // A coarse step of 0 would divide by zero: no grid, the code stays.
    if (step == 0)
        return static_cast<uint32_t>(code);
    int32_t rem = (code - base) % step;
    // C++ gives a negative remainder for a code below the base, which would round up instead of
    // down. Code 90 with base 100 and step 16 has remainder -10, corrected to 6, and lands on 84.
    if (rem < 0)
        rem += step;
    return static_cast<uint32_t>(code - rem);
}

// Forward and backward suggestion: start a window before the expected peak.
void suggest_towards_peak(int flow, ST_AF_DATA_HANDLE *h, bool forward)
{
    const vcm_info_t *v = vcm(flow, h);
    const int32_t cs = v->coarseStep;
    const int32_t cur = h->stFocusBlock[flow].curr_pos.code;
    const int32_t mix = h->usMixDepthCode[flow];
    int32_t aligned;
    if (forward) {
        // Going forward, the candidate start is the grid code at or below the lens, so the search
        // does not begin past the current position.
        aligned = static_cast<int32_t>(align_down(cur, v->offsetInit, cs));
    } else {
        // A coarse step of 0 would divide by zero: no grid offset then.
        int32_t rem = cs != 0 ? (cur - v->offsetInit) % cs : 0;
        if (rem < 0)
            rem += cs;
        // Going backward, the candidate is the next grid code above the lens. With offsetInit 100
        // and a step of 16, current code 137 gives 148. A lens already on the grid at 132 also
        // gives 148, a full step above it.
        aligned = cur + cs - rem;
    }
    int32_t dir = forward ? 1 : -1;
    // A near subject of mixed depths (the run's hybrid data) is approached
    // from one step before its code.
    const int32_t window = (forward && h->bNearMultiDepth == 1 ? 1 : kSuggestWindowSteps) * cs;
    // If the grid code is already close to the expected peak, the search starts there; otherwise
    // it starts one window before the peak. With a window of 96, forward from 132 to a peak at 200
    // keeps 132, but a peak at 300 starts at 204. Backward from 500 to 300 starts at 396. A coarse
    // step of 0 makes the window 0, so the peak code itself is taken.
    int32_t sugg = oru_iabs(aligned - mix) < window ? aligned : mix - dir * window;
    // Both limits are applied while the value is still a signed int. A peak close to the lower end
    // can give a negative start, which would wrap to a large code in the 16-bit field.
    if (sugg < v->offsetInit)
        sugg = v->offsetInit;
    if (sugg >= v->fullRange)
        sugg = v->fullRange;

    // Near infinity the start is the hybrid case of the infinity rule.
    h->usHybridSuggestCode[flow] = static_cast<uint16_t>(sugg);
    h->init_direction[flow] = dir;
    AFInfinityCodeAndDirection(flow, h, 1);
}

// A low-confidence secondary start trusts the primary's code when its own
// reference lies too far from it.
int CamLowSuggestSecond(int af_type, uint32_t transferred, uint32_t reference, ST_AF_DATA_HANDLE *h)
{
    // A touch run never discards the secondary lens's own position in favour of the primary's.
    if (af_type == kTypeTaf)
        return 0;
    const af_ctrl *c = h->af_ctrl[1];
    // The tolerance is tighter inside the secondary's OTP range, both ends included. With a range
    // of 200 to 600, a transferred code of 300 and a reference of 335 differ by 35, more than 30,
    // so the result is 1. A transferred code of 190 allows 64, and the same difference gives 0.
    const bool inRange = transferred >= c->otp.start && transferred <= c->otp.end;
    const int32_t tol = inRange ? kLowSecTolInRange : kLowSecTolOutOfRange;
    // The casts come before the subtraction because an unsigned difference would wrap whenever the
    // reference is the larger code.
    if (oru_iabs(static_cast<int32_t>(transferred) - static_cast<int32_t>(reference)) > tol) {
        ORU_LOGI("[smartAF]%s: iSuggestCode use iPrimeToSec\n", __func__);
        return 1;
    }
    return 0;
}

// A suggestion becomes the flow's current code; the lens moves directly.
void move_to_suggestion(int flow, ST_AF_DATA_HANDLE *h)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    const uint32_t sugg = h->usHybridSuggestCode[flow];
    // When the lens already stands on the suggestion no move is sent, and iCodeFromSugToCur keeps
    // its previous value instead of becoming 0.
    if (b.uiCurCodeBak != sugg) {
        h->iCodeFromSugToCur[flow] = oru_iabs(static_cast<int32_t>(b.uiCurCodeBak) - static_cast<int32_t>(sugg));
        OruAFDirectSetVcmCode(flow, sugg, sugg, h);
    }
    b.curr_pos.code = static_cast<int32_t>(sugg);
}

int pending_joint_move(ST_AF_DATA_HANDLE *h)
{
    // Sends the secondary lens its recorded code once a move is pending. The second condition
    // holds it back until the frame's last pass has been reached, so callers run this after their
    // focus steps.
    if (h->bMovePending[1] == 1 && h->bSecondPassDone == 1)
        return OruAFSetVcmCode(1, 0, h->stFocusBlock[1].uiCurCodeBak, h);
    return 0;
}

}  // namespace

// ---- dispatchers ------------------------------------------------------------------------------

namespace {

// One confidence family: its high, low and middle members and their texts.
struct hybrid_family_t {
    // The tables below fill this struct by position: high, low, middle, for texts and functions
    // alike. The three functions have the same type, so a swapped pair would compile and silently
    // run the wrong strategy.
    const char *high_text, *low_text, *mid_text;
    int (*high)(int flow, int af_type, ST_AF_DATA_HANDLE *h);
    int (*low)(int flow, int af_type, ST_AF_DATA_HANDLE *h);
    int (*mid)(int flow, int af_type, ST_AF_DATA_HANDLE *h);
};

const hybrid_family_t kSingleFamily = {"single high conf", "single low conf", "single middle conf",
                                       SingleCamHighConfFocusProcess, SingleCamLowConfFocusProcess,
                                       SingleCamMiddleConfFocusProcess};
const hybrid_family_t kDualFamily = {"dual high conf", "dual low conf", "dual middle conf",
                                     DualCamHighConfFocusProcess, DualCamLowConfFocusProcess,
                                     DualCamMiddleConfFocusProcess};
const hybrid_family_t kApertureFamily = {"Aperture dual high conf", "Aperture dual low conf",
                                         "Aperture dual middle conf", DualCamApertureHighConfFocusProcess,
                                         DualCamApertureLowConfFocusProcess,
                                         DualCamApertureMiddleConfFocusProcess};

// High confidence (never for a touch run) takes the one-step member, low
// confidence the low member, anything between the middle one.
// It logs as the dispatcher (`op`) that called it.
int dispatch_by_confidence(const hybrid_family_t &fam, int flow, int af_type, ST_AF_DATA_HANDLE *h, const char *op)
{
    // The confidence is read again on every frame, not stored at the start. A run stays with one
    // member only while the value stays in the same band, although bHybridInit and inFastAFProcess
    // are shared by the members.
    const int32_t conf = h->iHybridConfidence;
    int r;
    // Both limits are strict, so a confidence exactly at ORU_HIGH_CONF or ORU_LOW_CONF goes to the
    // middle member. A touch run with high confidence also ends up there and searches instead of
    // jumping.
    if (af_type != kTypeTaf && conf > ORU_HIGH_CONF) {
        ORU_LOGI_AT(op, "%s\n", fam.high_text);
        r = fam.high(flow, af_type, h);
    } else if (conf < ORU_LOW_CONF) {
        ORU_LOGI_AT(op, "%s\n", fam.low_text);
        r = fam.low(flow, af_type, h);
    } else {
        ORU_LOGI_AT(op, "%s\n", fam.mid_text);
        r = fam.mid(flow, af_type, h);
    }
    return r != 0 ? -1 : 0;
}

}  // namespace

// Continuous video is steered by the laser reading instead of the confidence. A touch run keeps
// the confidence choice even in that mode.
int OruSingleCamHybridFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    if (h->videoMode == kVideoModeContinuous && af_type != kTypeTaf)
        return LaserSingleCamVideoFocusProcess(flow, af_type, h) != 0 ? -1 : 0;
    return dispatch_by_confidence(kSingleFamily, flow, af_type, h, __func__);
}

int OruDualCamHybridFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    return dispatch_by_confidence(kDualFamily, flow, af_type, h, __func__);
}

int OruDualCamApertureHybridFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    return dispatch_by_confidence(kApertureFamily, flow, af_type, h, __func__);
}

// ---- members ------------------------------------------------------------------------------------

int SingleCamHighConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)af_type;
    // The flow does not matter here: even the single-camera member places both lenses, with one
    // move call for each.
    return one_step_focus(h, false, __func__);
}

int DualCamHighConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)af_type;
    return one_step_focus(h, true, __func__);
}

int DualCamApertureHighConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)af_type;
    return one_step_focus(h, true, __func__);
}

int SingleCamMiddleConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    if (first_frame(h)) {
        af_focus_block_t &b = h->stFocusBlock[flow];
        AFGetSuggestCode(flow, h);
        const uint32_t sugg = h->usHybridSuggestCode[flow];
        // Kept: a video run going down ends at it (the curve's video end).
        h->videoFallbackCode[flow] = static_cast<int32_t>(sugg);
        // In continuous video the lens is only driven downwards at the start. From code 300, a
        // suggestion of 250 moves the lens and sets videoGoDown, and 300 sets it without a move. A
        // suggestion of 350 clears it and leaves the lens in place for the search.
        if (h->videoMode == kVideoModeContinuous) {
            h->videoGoDown = sugg <= b.uiCurCodeBak ? 1 : 0;
            if (sugg < b.uiCurCodeBak)
                AFSetFlowVcmCode(flow, b.uiCurCodeBak, sugg, h);
        } else if (sugg != b.uiCurCodeBak) {
            AFSetFlowVcmCode(flow, b.uiCurCodeBak, sugg, h);
        }
        // Takes the recorded lens code and not the suggestion, because in video an upward
        // suggestion is not carried out and the search must start from where the lens really is.
        b.curr_pos.code = static_cast<int32_t>(b.uiCurCodeBak);
        if (af_type == kTypeCaf && no_face(h) && !camera_open_run(h))
            h->Circle = 1;
        // Has to follow AFGetSuggestCode above, since the record carries the suggested code.
        send_mixdepth(h, false);
        AFSetSingleFrameFlag(flow, h);
    }
    return step_or_fail(OruSingleCamFocusProcess(flow, af_type, h, 1), h);
}

// With low confidence the mixed-depth code is not used: no suggestion is computed and no lens is
// moved up front, so the contrast search starts from the present position.
int SingleCamLowConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    if (first_frame(h)) {
        AFSetSingleFrameFlag(flow, h);
        if (af_type == kTypeCaf && no_face(h) && !camera_open_run(h))
            h->Circle = 1;
    }
    // Cleared on every frame, not just the first, so a value left by an earlier middle-confidence
    // run cannot steer this search.
    h->videoGoDown = 0;
    return step_or_fail(OruSingleCamFocusProcess(flow, af_type, h, 0), h);
}

int DualCamMiddleConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    if (first_frame(h)) {
        // The secondary lens is sent off at once, while the primary only gets its suggestion here.
        // The step choice below needs the distance from the primary's old position, so its move
        // comes later.
        AFGetSuggestCode(1, h);
        move_to_suggestion(1, h);
        AFGetSuggestCode(0, h);
        send_mixdepth(h, true);
        // Starting values only. The step choice may switch the primary off, and the frame-rate
        // block afterwards can clear flags but never sets one again.
        for (int32_t f = 0; f < ORU_FLOWS; f++)
            h->af_ctrl[f]->single_frame_af = vcm(f, h)->iSingleFrameAF;

        if (af_type == kTypeCaf && no_face(h) && !camera_open_run(h)) {
            const int32_t cs = vcm(0, h)->coarseStep;
            const int32_t delta =
                oru_iabs(static_cast<int32_t>(h->stFocusBlock[0].uiCurCodeBak) - h->usHybridSuggestCode[0]);
            h->Camera_Enable[0] = 1;
            h->iVCMStep[1] = vcm(1, h)->coarseStep;
            // With a coarse step of 10 and a slow frame rate, a distance of 20 keeps the present
            // step, 50 takes step 10, and both use the circle search. A distance of 120 takes step
            // 20 without the circle search. Above kFastFps the distance of 20 takes step 10 as
            // well.
            if (delta < kCircleSteps * cs) {
                h->Circle = 1;
                if (delta >= kPlainStepSteps * cs || h->iFps > kFastFps)
                    h->iVCMStep[0] = cs;
            } else {
                h->iVCMStep[0] = 2 * cs;
                h->Circle = 0;
            }
            if (h->iFps > kFastFps)
                h->af_ctrl[0]->single_frame_af = 0;
            ORU_LOGI("[smartAf] %s UX Choice Delta %d step [%d,%d] Circle %d PriEnable %d\n", __func__, (int)delta,
                     (int)h->iVCMStep[0], (int)h->iVCMStep[1], (int)h->Circle, (int)h->Camera_Enable[0]);
        }
        // Placed after the choice above so that the distance was measured before the primary lens
        // is sent to its suggestion.
        move_to_suggestion(0, h);

        // Below the limit this only clears flags, which keeps the 0 that a fast frame rate may
        // have given the primary above. From 100 fps on, both flags are cleared regardless of the
        // module's setting.
        if (h->iFps < kSingleFrameFps) {
            h->stageWork.iSingleFrameMode = 2;
            for (int32_t f = 0; f < ORU_FLOWS; f++) {
                if (vcm(f, h)->iSingleFrameAF == 0)
                    h->af_ctrl[f]->single_frame_af = 0;
            }
        } else {
            h->stageWork.iSingleFrameMode = 3;
            h->af_ctrl[0]->single_frame_af = 0;
            h->af_ctrl[1]->single_frame_af = 0;
        }
        ORU_LOGI("[smartAf] %s Hybrid_Initial Circle %d single_frame[%d,%d] step[%d,%d] Camera_Enable[%d,%d]\n",
                 __func__, (int)h->Circle, (int)h->af_ctrl[0]->single_frame_af, (int)h->af_ctrl[1]->single_frame_af,
                 (int)h->iVCMStep[0], (int)h->iVCMStep[1], (int)h->Camera_Enable[0], (int)h->Camera_Enable[1]);
    }
    return step_or_fail(OruDualCamFocusProcess(flow, af_type, h, 1), h);
}

int DualCamLowConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    if (first_frame(h)) {
        af_focus_block_t &b0 = h->stFocusBlock[0];
        af_focus_block_t &b1 = h->stFocusBlock[1];

        // No mixed-depth code is used for a low-confidence start. The infinity rule supplies both
        // the start code and the direction, which are read back from the handle right after.
        AFInfinityCodeAndDirection(0, h, 0);
        const uint32_t s0 = h->usHybridSuggestCode[0];
        ORU_LOGI("[smartAF]%s: Prime cur code 0x%x suggest code 0x%x\n", __func__, (unsigned)b0.uiCurCodeBak,
                 (unsigned)s0);
        if (b0.uiCurCodeBak != s0)
            OruAFDirectSetVcmCode(0, s0, s0, h);
        b0.curr_pos.code = static_cast<int32_t>(s0);
        h->iVCMStep[0] = vcm(0, h)->coarseStep;
        ORU_LOGI("[smartAF]%s: Prime direction %d\n", __func__, (int)h->init_direction[0]);

        // Keeps the secondary's real position, because the recorded one may be set to 0 for the
        // next suggestion. The check whether the lens has to move compares with this copy.
        const uint32_t cur1 = b1.uiCurCodeBak;
        uint16_t priToSec = 0;
        OruAFTransPriCodeToSec(h, s0, &priToSec);
        // When the secondary's position is too far from the primary's translated code, it is
        // recorded as 0 while the infinity rule works out the secondary start.
        if (CamLowSuggestSecond(af_type, priToSec, cur1, h) == 1 && b1.uiCurCodeBak != 0)
            b1.uiCurCodeBak = 0;

        AFInfinityCodeAndDirection(1, h, 0);
        const uint32_t s1 = h->usHybridSuggestCode[1];
        ORU_LOGI("[smartAF]%s: Sec cur code 0x%x suggest code 0x%x\n", __func__, (unsigned)cur1, (unsigned)s1);
        const int32_t moved = s1 != cur1 ? 1 : 0;
        if (moved) {
            OruAFDirectSetVcmCode(1, s1, s1, h);
        } else {
            // The lens stays at cur1: the 0 set above for the suggestion
            // would corrupt its recorded position.
            b1.uiCurCodeBak = cur1;
        }
        b1.curr_pos.code = static_cast<int32_t>(s1);
        h->iVCMStep[1] = vcm(1, h)->coarseStep;
        ORU_LOGI("[smartAF]%s: iSecVcmFlag %d sec code %d\n", __func__, (int)moved, (int)s1);
        ORU_LOGI("[smartAF]%s: Sec direction %d\n", __func__, (int)h->init_direction[1]);

        AFSetSingleFrameFlag(0, h);
        AFSetSingleFrameFlag(1, h);
        // The circle search replaces the primary's flag set just before, so this must stay after
        // AFSetSingleFrameFlag. At 20 fps the flag becomes 1, at 21 fps it becomes 0.
        if (af_type == kTypeCaf && no_face(h)) {
            h->Circle = 1;
            h->af_ctrl[0]->single_frame_af = h->iFps < 21 ? 1 : 0;
        }
    }
    return step_or_fail(OruDualCamFocusProcess(flow, af_type, h, 1), h);
}

int DualCamApertureMiddleConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    if (first_frame(h)) {
        // The flow being run gets its suggestion and move first, the other one second. Both
        // suggestions must exist before send_mixdepth, which reports the two codes together.
        const int32_t order[ORU_FLOWS] = {flow, 1 - flow};
        for (int32_t f : order) {
            AFGetSuggestCode(f, h);
            const uint32_t sugg = h->usHybridSuggestCode[f];
            if (h->stFocusBlock[f].uiCurCodeBak != sugg)
                OruAFDirectSetVcmCode(f, sugg, sugg, h);
            h->stFocusBlock[f].curr_pos.code = static_cast<int32_t>(sugg);
        }
        send_mixdepth(h, true);
        AFSetSingleFrameFlag(0, h);
        AFSetSingleFrameFlag(1, h);
    }
    return step_or_fail(OruDualApertureCamFocusProcess(flow, af_type, h, 1), h);
}

// Neither lens is placed in advance. The search starts where the flow's lens stands, and the other
// lens is brought to the same depth by the per-frame step.
int DualCamApertureLowConfFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    if (first_frame(h)) {
        AFSetSingleFrameFlag(0, h);
        AFSetSingleFrameFlag(1, h);
    }
    return step_or_fail(OruDualApertureCamFocusProcess(flow, af_type, h, 0), h);
}

int CheckIsCenterRegionFocus(ST_AF_DATA_HANDLE *h)
{
    // The rectangle is followed by two mode words, both 0 for the default centre window.
    af_focus_rect_t rec = {};
    ZelAFDeviceImpl *d = h->afdevice;
    // A table without the slot (a call through a null pointer) answers as a failed read.
    if (d == nullptr || d->af_get_focus_rect == nullptr || d->af_get_focus_rect(d, &rec) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal af_get_focus_rect\n");
        return -1;
    }
    // The result has three values: 1 for the default centre window, 0 for another window and -1
    // for a failed read. A caller has to compare with an exact value, since -1 also counts as
    // true.
    return rec.mode[0] == 0 && rec.mode[1] == 0 ? 1 : 0;
}

int LaserSingleCamVideoFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    const int status = h->rangeStatus;
    const float dist = h->laserDist;
    const int32_t rtn = h->laserRtn;
    ORU_LOGI("%s, rangeStatus:%d, laserDist:%f, laserRtn:%d\n", __func__, (int)status, dist, (int)rtn);
    // A window off the centre goes to the low member, which searches without using the laser. A
    // failed read returns -1, not 0, and carries on with the laser rules below.
    if (CheckIsCenterRegionFocus(h) == 0)
        return SingleCamLowConfFocusProcess(flow, af_type, h);
    // With a valid status, the strength and the distance decide together. A return of 400000 at
    // distance 30 parks at infinity, while 400000 at 120 takes the middle member. A return of
    // 600000 takes the low member at 30 and the middle one at 120. A non-zero status parks at
    // infinity whatever the values are.
    if (status != 0 || (rtn < kLaserStrongReturn && dist < kLaserNear))
        return one_step_to_infinity(flow, h, __func__);
    if (rtn < kLaserStrongReturn)
        return SingleCamMiddleConfFocusProcess(flow, af_type, h);
    if (dist < kLaserNear)
        return SingleCamLowConfFocusProcess(flow, af_type, h);
    return SingleCamMiddleConfFocusProcess(flow, af_type, h);
}

// ---- per-frame steps ------------------------------------------------------------------------------

int OruSingleCamFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    // Only the contrast step is skipped while the lens settles. The transfer check below still
    // runs in that frame.
    if (!skip_this_frame(flow, h, __func__, false)) {
        if (AFFocusProcess(flow, af_type, h, iDirectEnableFlag) == -1)
            return -1;
    }
    // Once this flow has its result, the other lens is moved to the matching code and its flow is
    // ended too. If the translation fails, the other lens goes to its infinity end instead.
    if (h->stageWork.iTransferFlag[flow] == 1) {
        const int32_t other = 1 - flow;
        const uint32_t code = transfer_code(flow, h->stFocusBlock[flow].uiCurCodeBak, h, nullptr);
        h->stFocusBlock[other].curr_pos.code = static_cast<int32_t>(code);
        OruAFDirectSetVcmCode(other, code, code, h);
        if (FocusProcessEnd(other, h) != 0)
            return -1;
    }
    ORU_LOGD("[smartAf]OruSingleCamFocusProcess -\n");
    return 0;
}

int OruDualCamFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    (void)flow;
    auto &sw = h->stageWork;
    // Cleared for each frame and set again when the loop reaches flow 0, even if the primary is
    // disabled or skipped, so it tells which of the two passes is running.
    h->bSecondPassDone = 0;
    // The secondary goes first because its finished result can speed up the primary, and the
    // larger step must be in place before the primary's own pass.
    const int32_t order[ORU_FLOWS] = {1, 0};
    for (int32_t f : order) {
        if (f == 1) {
            const int32_t cs0 = vcm(0, h)->coarseStep;
            // Starts as a failure, so the speed-up is left out both when its conditions are not
            // met and when the code cannot be translated. The infinity fallback is thus never
            // taken for a target.
            int err = -1;
            uint32_t pri = 0;
            if (sw.iTransferFlag[1] == 1 && h->af_ctrl[0]->single_frame_af == 0 && h->Circle == 1 &&
                h->iVCMStep[0] < cs0 && af_type != kTypeTaf && no_face(h) && !camera_open_run(h))
                pri = transfer_code(1, h->stFocusBlock[1].uiCurCodeBak, h, &err);
            if (err == 0) {
                const int32_t cur0 = static_cast<int32_t>(h->stFocusBlock[0].uiCurCodeBak);
                // With a coarse step of 10 and a current step of 5, the primary must be at least
                // 30 codes from the translated target. A distance of 40 doubles the step to 10.
                // The test that the step is below the coarse step then fails on the next frame,
                // which stops further doubling.
                if (oru_iabs(cur0 - static_cast<int32_t>(pri)) >= kSpeedUpSteps * h->iVCMStep[0]) {
                    h->iVCMStep[0] *= 2;
                    // The step held in trip[0] is doubled together with iVCMStep[0], so the two
                    // change by the same factor in the same frame.
                    h->trip[0].step *= 2;
                    ORU_LOGI("[smartAf] %s UX Speed Up the Primary Camera AF Sec_Code %d Pri_Code %d "
                             "cur_pri_code %d\n",
                             __func__, (int)h->stFocusBlock[1].uiCurCodeBak, (int)pri, (int)cur0);
                }
            }
        } else {
            h->bSecondPassDone = 1;
        }
        if (h->Camera_Enable[f] != 1)
            continue;
        if (skip_this_frame(f, h, __func__, true))
            continue;
        // A flow whose transfer flag is set already has its result and is not processed again,
        // while the other flow goes on searching.
        if (sw.iTransferFlag[f] == 0 && AFFocusProcess(f, af_type, h, iDirectEnableFlag) != 0)
            return -1;
    }
    pending_joint_move(h);

    // With the primary disabled there is no search that could finish its flow, so it is marked as
    // transferred as soon as the secondary is done.
    if (h->Camera_Enable[0] == 0 && sw.iTransferFlag[1] == 1) {
        sw.iTransferFlag[0] = 1;
        const int32_t sec = static_cast<int32_t>(h->stFocusBlock[1].uiCurCodeBak);
        // Small differences do not move the primary lens. Against a last reference of 300, a
        // secondary code of 315 leaves it in place and 316 sends it to the translated code.
        if (oru_iabs(sec - h->roles.iLastPriRefCode) > kPriRefTolerance) {
            const uint32_t code = transfer_code(1, static_cast<uint32_t>(sec), h, nullptr);
            OruAFSetVcmCode(0, code, 0, h);
        }
    }
    ORU_LOGD("[smartAf]OruDualCamFocusProcess -\n");
    return 0;
}

int OruDualApertureCamFocusProcess(int flow, int af_type, ST_AF_DATA_HANDLE *h, int iDirectEnableFlag)
{
    auto &sw = h->stageWork;
    // The settling check stands first, so its counter also goes down in a frame where the flow has
    // already transferred.
    if (skip_this_frame(flow, h, __func__, true) || sw.iTransferFlag[flow] != 0)
        return 0;
    h->bSecondPassDone = 1;
    if (AFFocusProcess(flow, af_type, h, iDirectEnableFlag) != 0)
        return -1;
    const int32_t other = 1 - flow;
    af_focus_block_t &b = h->stFocusBlock[flow];
    af_focus_block_t &ob = h->stFocusBlock[other];
    // The flag marks a follow move issued in an earlier frame. It is cleared here and set again
    // below only if the other lens has to move once more.
    if (sw.bApertureFollow == 1) {
        sw.bApertureFollow = 0;
        ORU_LOGI("[smartAf]%s: code[%d]=0x%x=%d, code[%d]=0x%x=%d\n", __func__, (int)flow, (unsigned)b.curr_pos.code,
                 (int)b.curr_pos.code, (int)other, (unsigned)ob.curr_pos.code, (int)ob.curr_pos.code);
    }
    float depth = 0.0f;
    uint16_t code = 0;
    // The two lenses have different code scales, so the running flow's code is turned into a depth
    // and that depth into a code of the other lens. If either translation fails, the step returns
    // before the other lens or its position is touched.
    if (OruAFTransCodeToDepth(&depth, h, flow, static_cast<uint32_t>(b.curr_pos.code)) != 0)
        return -1;
    ORU_LOGD("[smartAf]ftDepth = %f, iPrintInfoInApertureFlag = %d\n", depth, 0);
    if (OruAFTransDepthToCode(depth, h, other, &code) != 0)
        return -1;
    ob.curr_pos.code = code;
    if (ob.uiCurCodeBak == code) {
        sw.bApertureFollow = 0;
    } else {
        sw.bApertureFollow = 1;
        OruAFSetVcmCode(other, code, code, h);
    }
    // The other flow has no search of its own here, so it is ended together with the running one,
    // after its lens has been given the final code.
    if (sw.iTransferFlag[flow] == 1 && FocusProcessEnd(other, h) != 0)
        return -1;
    pending_joint_move(h);
    ORU_LOGD("[smartAf]OruDualApertureCamFocusProcess -\n");
    return 0;
}

// ---- suggestions ----------------------------------------------------------------------------------

void AFSetSingleFrameFlag(int flow, ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = h->af_ctrl[flow];
    // For whole frame rates this is the same limit as below 100 elsewhere: 99 can keep
    // single-frame AF and 100 cannot.
    if (h->iFps > kSingleFrameFps - 1 || h->videoMode == kVideoModeContinuous) {
        h->stageWork.iSingleFrameMode = 3;
        c->single_frame_af = 0;
        return;
    }
    h->stageWork.iSingleFrameMode = 2;
    // Single-frame AF needs the module's own flag and is held off while bFaceMoveToHold is 1. The
    // flag is kept per flow, whereas iSingleFrameMode is shared by both flows and depends only on
    // values they have in common.
    c->single_frame_af = vcm(flow, h)->iSingleFrameAF == 1 && !face_in_focus(h) ? 1 : 0;
}

void AFGetForwardSuggestCode(int flow, ST_AF_DATA_HANDLE *h)
{
    suggest_towards_peak(flow, h, true);
}

void AFGetBackwardSuggestCode(int flow, ST_AF_DATA_HANDLE *h)
{
    suggest_towards_peak(flow, h, false);
}

void AFGetTAFSuggestCode(int flow, ST_AF_DATA_HANDLE *h)
{
    const vcm_info_t *v = vcm(flow, h);
    const af_ctrl *c = h->af_ctrl[flow];
    const int32_t cs = v->coarseStep;
    int32_t code = static_cast<int32_t>(align_down(h->usMixDepthCode[flow], v->offsetInit, cs));
    const int32_t dir = 1;
    // Starts one coarse step earlier when the code is in the upper quarter of the scale up to
    // otp.end and there is room above otp.start. With start 100, end 400 and step 20, code 320
    // becomes 300, while 280 stays because 1120 is below 1200. Multiplying by 4 and 3 avoids the
    // rounding of a division.
    if (code - cs > static_cast<int32_t>(c->otp.start) + cs && 4 * code >= 3 * static_cast<int32_t>(c->otp.end))
        code -= cs;
    ORU_LOGI("[smartAf]%s: usMixDepthCode=%d\n", __func__, (int)h->usMixDepthCode[flow]);
    // Flow 1 uses the second reference only in a two-camera run, but bZoneRef selects it for
    // either flow.
    const bool second = (h->roles.bTwoCameraRun == 1 && flow != 0) || h->roles.bZoneRef == 1;
    const int32_t ref = h->roles.iRefCode[second ? 1 : 0];
    // A code at or below the reference plus two fine steps is left to the infinity rule. With a
    // reference of 110 and a fine step of 4, codes up to 118 take that path, which sets the
    // direction as well.
    if (code <= ref + 2 * v->fineStep) {
        AFInfinityCodeAndDirection(flow, h, 0);
    } else {
        h->usHybridSuggestCode[flow] = static_cast<uint16_t>(code);
        h->init_direction[flow] = dir;
    }
    ORU_LOGI("[smartAf]%s: usHybridSuggestCode=%d, direction=%d\n", __func__, (int)h->usHybridSuggestCode[flow],
             (int)h->init_direction[flow]);
}

void AFGetSuggestCode(int flow, ST_AF_DATA_HANDLE *h)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    // Replaces only the low 16 bits with the recorded lens code and keeps the upper half. For
    // example, 0x0001012C with a recorded 0x0140 becomes 0x00010140.
    b.curr_pos.code = static_cast<int32_t>((static_cast<uint32_t>(b.curr_pos.code) & 0xFFFF0000u) |
                                           (b.uiCurCodeBak & 0xFFFFu));
    ORU_LOGI("[smartAf]%s: *pusCurrPosCode = 0x%x, usMixDepthCode = 0x%x InfFlag %d\n", __func__,
             (unsigned)b.curr_pos.code, (unsigned)h->usMixDepthCode[flow], (int)h->InfFlag);
    if (h->InfFlag == 0) {
        if (h->eRelType == kTypeTaf)
            AFGetTAFSuggestCode(flow, h);
        else if (b.curr_pos.code < h->usMixDepthCode[flow])
            AFGetForwardSuggestCode(flow, h);
        else
            AFGetBackwardSuggestCode(flow, h);
    } else {
        const vcm_info_t *v = vcm(flow, h);
        const int32_t otpStart = static_cast<int32_t>(h->af_ctrl[flow]->otp.start);
        const int32_t cs = v->coarseStep;
        const int32_t cur = b.curr_pos.code;
        const int32_t aligned = static_cast<int32_t>(align_down(cur, v->offsetInit, cs));
        int32_t dir, sugg;
        // The secondary always starts one coarse step above its OTP infinity code and searches
        // down towards it, wherever its lens stands.
        if (flow == 1) {
            dir = -1;
            sugg = otpStart + cs;
        } else if (h->bPhoneMoveAligned == 1 && h->iFps > kFastInfFps) {
            // The lens was parked on the grid while the phone moved: the run
            // starts from its current code.
            if (v->offsetInit + cs < aligned) {
                dir = aligned > otpStart ? -1 : 1;
                sugg = cur;
            } else {
                dir = 1;
                sugg = v->offsetInit;
            }
        } else {
            dir = -1;
            // The start is six coarse steps above infinity, but not far beyond the lens. With
            // otp.start 130, offsetInit 100, a coarse step of 16 and a fine step of 4, a lens at
            // 300 aligns to 292 and starts at 226. A lens at 180 is below 226 and starts at 188.
            sugg = otpStart + kSuggestWindowSteps * cs <= aligned ? otpStart + kSuggestWindowSteps * cs
                                                                   : aligned + 2 * v->fineStep;
        }
        h->usHybridSuggestCode[flow] = static_cast<uint16_t>(sugg);
        h->init_direction[flow] = dir;
    }
    ORU_LOGI("[smartAf]%s: usHybridSuggestCode[%d] = 0x%x\n", __func__, (int)flow,
             (unsigned)h->usHybridSuggestCode[flow]);
}

// A one-step focus of both lenses to the hyperfocal depth; nothing calls it.
int TestHyperFocal(int flow, int af_type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)af_type;
    if (h->inFastAFProcess == 0) {
        uint16_t pri = 0, sec = 0;
        // Both codes are worked out before the handle is changed. If one fails, no lens moves and
        // the counter stays at 0, so a later call tries the whole move again.
        if (OruAFTransDepthToCode(kHyperFocalDepth, h, 0, &pri) != 0 ||
            OruAFTransDepthToCode(kHyperFocalDepth, h, 1, &sec) != 0)
            return -1;
        h->stFocusBlock[0].curr_pos.code = pri;
        h->stFocusBlock[1].curr_pos.code = sec;
        OruAFSetVcmCode(AF_FLOW_BOTH, pri, sec, h);
        ORU_LOGI("qwer, iHyperFocalOfPri=%d, iHyperFocalOfSec=%d\n", (int)pri, (int)sec);
    }
    return one_step_frame_done(h);
}
