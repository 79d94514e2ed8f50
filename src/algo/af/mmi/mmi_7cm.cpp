// 7 cm focus test of both variants: sweep the lens in steps of 20 codes over
// a window around the OTP macro code, measure the exposure-normalised
// contrast of the centred 160 x 160 window, return to the best code, settle
// and end. Every lens move of the sweep stays within 0..1023.
#include <cmath>
#include <cstring>

#include "algo/af/mmi/mmi_context.h"
#include "algo/af/mmi/mmi_log.h"
#include "algo/af/mmi/mmi_wrap.h"
#include "platform/mem_manager.h"

namespace {
// Works as two nested state machines advanced by MMISevenCmRun. The outer MStage leads from
// get-info through trigger and focus to update, and several stages can pass in one call. Within
// focus, focusStage goes from 0 (prepare) to 4 (sweep), 5 (settle) and 7 (end), with hold_cnt
// counting the frames spent on a code. The first focus pass only sets the statistics windows;
// later passes measure, keep the best code and move the lens. The shared context carries the state
// between frames, and its dual flag selects limits, frame counts and whether both flows are swept.
constexpr int32_t kSweepStep = 20;
// Applied on both sides of the macro code: around 500 the sweep visits 460, 480, 500, 520 and 540.
constexpr int32_t kDualHalfWindow = 40;
// Used only when the posture offset is switched off; otherwise the start comes from the tuning
// words.
constexpr int32_t kSingleStartBack = 80;
constexpr int32_t kWin = 160;
// A move sets hold_cnt to 0 and the sample is taken before the count is raised, so 2 means the
// third frame after the move, the same frame in which the sweep then leaves the code.
constexpr uint8_t kDualSampleHold = 2;
constexpr uint8_t kDualSettleHold = 2;
// The count must exceed this, so the single camera enters the end stage on the twelfth settle
// frame, against the third for the dual one.
constexpr uint8_t kSingleSettleHold = 11;
constexpr int32_t kMaxCode = 1023;

// Start code of the single-camera sweep, kept for the whole firmware run.
int32_t startCode7cm;
}  // namespace

namespace mmi {

// Reads 0 until the first single-camera prepare step; the dual sweep does not write it.
int32_t mmi_start_code_7cm()
{
    return startCode7cm;
}

// Dividing by the square of gain times exposure makes samples taken under different exposure
// comparable. With gain 512 and expotime 10000 the factor is 2, so a count of 4000 gives 1000 for
// the single camera; for dual it is first scaled to 250 * 10 = 2500 and gives 625.
int32_t MMISevenCmContrast(uint64_t fv, int32_t gain, int32_t expotime, int32_t dual)
{
    const double factor = (gain * (1.0 / 256.0)) * (expotime / 10000.0);
    const double num = dual ? static_cast<double>((fv >> 4) * 10u) : static_cast<double>(fv);
    const double q = num / (factor * factor);
    // NaN is the one value that differs from itself, and it would pass both range tests below.
    if (q != q)
        return 0;  // 0 / 0
    // Converting a double outside the int32 range is undefined, so the limits are tested before
    // the cast. A zero factor with a nonzero count gives infinity and ends here.
    if (q >= 2147483648.0)
        return INT32_MAX;
    if (q <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(q);
}

namespace {
// A sweep move: the nominal code may leave the lens range (a macro code below
// 40, tuning words of the single camera); a code past 0..1023 would be written
// outside the actuator's 10-bit code field, so the lens takes the nearest end.
void sweep_move(ctx_t *c, int32_t flow, int32_t code)
{
    // Only the command to the lens is limited. Callers keep the nominal code in curr.code, so a
    // sweep starting at -40 goes on to -20 and 0 with the lens resting at 0, and the spacing of
    // later codes is unchanged.
    const int32_t lens = code < 0 ? 0 : (code > kMaxCode ? kMaxCode : code);
    MMIAFSetVcmCode(flow, static_cast<uint32_t>(lens), c);
}

// Picks the start code, sends the lens there and enters stage 4. The top gets the same code, so a
// sweep in which no sample beats the stored contrast returns to its start.
void MMISevenCmFocusProcessPrepare(int32_t flow, ctx_t *c)
{
    af_ctrl *ctrl = flow_ctrl(c, flow);
    mmi_trip_t &trip = *c->sh.trip[flow];
    int32_t start;
    if (c->dual) {
        // Unsigned arithmetic: a macro code of 30 wraps to a huge value that passes the
        // lower-limit test, and the cast below turns it into -10, which sweep_move sends as 0.
        uint32_t s = ctrl->otp.end - kDualHalfWindow;
        if (s < ctrl->otp.start)
            s = ctrl->otp.start;
        start = static_cast<int32_t>(s);
        MMI_LOGI("[MMI]MMISevenCmFocusProcessPrepare: startCode7cm = 0x%x\n", (unsigned)start);
    } else {
        const vcm_info_t *v = c->sh.vcm;
        const int32_t usePostureOffset = mmi_vcm_word(v, VCM_USE_POSTURE_OFFSET);
        const int32_t postureOffset = mmi_vcm_word(v, VCM_POSTURE_OFFSET);
        const int32_t postureOffsetDirection = mmi_vcm_word(v, VCM_POSTURE_OFFSET_DIRECTION);
        const int32_t end = *c->sh.otpCode[1];
        if (usePostureOffset == 0) {
            startCode7cm = sub32(end, kSingleStartBack);
        } else {
            // For end 600, shift 20, half range 60 and offset 15 the start is 600 - 40 - 15 = 545
            // with direction 0. Direction 1 subtracts the offset twice and gives 530; direction -1
            // cancels it and gives 560.
            const int32_t sevenCmShift = mmi_vcm_word(v, VCM_SEVEN_CM_SHIFT);
            const int32_t sevenCmHalfRange = mmi_vcm_word(v, VCM_SEVEN_CM_HALF_RANGE);
            // Formed in 64 bits: the posture words come from the tuning record,
            // and a term wrapped in 32 bits would turn a start far below 0 into
            // a plausible positive code. A start past the 32-bit word is held at
            // its top (beyond the lens range either way).
            const int64_t start = static_cast<int64_t>(end) + (static_cast<int64_t>(sevenCmShift) - sevenCmHalfRange) -
                                  (static_cast<int64_t>(postureOffsetDirection) + 1) * postureOffset;
            startCode7cm = start < 0 ? 0 : (start > INT32_MAX ? INT32_MAX : static_cast<int32_t>(start));
        }
        MMI_LOGI("[MMI]MMISevenCmFocusProcess: usePostureOffset = %d, postureOffset = %d, postureOffsetDirection = "
                 "%d\n",
                 (int)usePostureOffset, (int)postureOffset, (int)postureOffsetDirection);
        // Applies to both ways of forming the start, and comes after the clamp to 0, so the sweep
        // does not begin below the lower OTP code.
        if (startCode7cm < *c->sh.otpCode[0])
            startCode7cm = *c->sh.otpCode[0];
        MMI_LOGI("[MMI]MMISevenCmFocusProcess: startCode7cm = 0x%x\n", (unsigned)startCode7cm);
        start = startCode7cm;
    }
    // The hold count has to restart with the move, because sampling and stepping both count frames
    // from the last move.
    trip.hold_cnt = 0;
    sweep_move(c, flow, start);
    trip.step_cnt++;
    ctrl->curr.code = static_cast<uint32_t>(start);
    trip.top.code = static_cast<uint32_t>(start);
    *c->sh.focusStage[flow] = 4;
}

// Leaves a code once its hold time is over and either steps on or ends the sweep.
// MMISevenCmFocusProcess takes its sample before calling this, so the last held frame is measured
// before the lens moves.
void MMISevenCmFocusProcessCoarse(int32_t flow, ctx_t *c)
{
    af_ctrl *ctrl = flow_ctrl(c, flow);
    mmi_trip_t &trip = *c->sh.trip[flow];
    // Raised before the test: with a step-frames word of 3 the sample falls on the frame that
    // arrives with count 3, and here the count becomes 4 and lets the lens go.
    trip.hold_cnt++;
    if (c->dual) {
        if (trip.hold_cnt < 3)
            return;
    } else if (trip.hold_cnt <= static_cast<uint32_t>(mmi_vcm_word(c->sh.vcm, VCM_SEVEN_CM_STEP_FRAMES))) {
        return;
    }
    const int32_t sevenCmHalfRange = mmi_vcm_word(c->sh.vcm, VCM_SEVEN_CM_HALF_RANGE);
    // The single-camera window is measured from its start code: 545 with half range 60 ends at
    // 665, which makes seven sweep codes.
    const int32_t last = c->dual ? add32(static_cast<int32_t>(ctrl->otp.end), kDualHalfWindow)
                                 : add32(startCode7cm, mul32(2, sevenCmHalfRange));
    const int32_t next = add32(static_cast<int32_t>(ctrl->curr.code), kSweepStep);
    MMI_LOGI("[MMI]MMISevenCmFocusProcess: nextCode = 0x%x, endCode = 0x%x\n", (unsigned)next, (unsigned)last);
    // The end code itself is still visited, but a step beyond it is not shortened: with the end at
    // 655 the sweep from 545 stops after 645.
    if (next > last) {
        // Returns to the best code instead of stepping on; the count reset below then starts the
        // settle time.
        sweep_move(c, flow, static_cast<int32_t>(trip.top.code));
        ctrl->curr.code = trip.top.code;
        *c->sh.focusStage[flow] = 5;
    } else {
        sweep_move(c, flow, next);
        ctrl->curr.code = static_cast<uint32_t>(next);
    }
    trip.step_cnt++;
    trip.hold_cnt = 0;
}

// Only counts frames, so the lens can come to rest on the best code before the end stage runs.
void MMISevenCmSettle(int32_t flow, ctx_t *c)
{
    mmi_trip_t &trip = *c->sh.trip[flow];
    trip.hold_cnt++;
    if (trip.hold_cnt > (c->dual ? kDualSettleHold : kSingleSettleHold))
        *c->sh.focusStage[flow] = 7;
}

// The step words of a sweep step: type word 1, the flow's own trip and code.
void fill_sweep_debug(int32_t flow, ctx_t *c)
{
    fill_step_debug(c, flow, flow, 1, flow);
}

void log_7cm(ctx_t *c, int n)
{
    if (n == 2)
        MMI_LOGI("[MMI]MMISevenCm: 2 MStage:%d, type:%d, mode:%d, state:%d, phone:%d, screen:%d\n",
                 (int)*c->sh.MStage, (int)*c->sh.eAFType, (int)*c->sh.eFocusMode, (int)*c->sh.eFocusState,
                 (int)*c->sh.phone, (int)*c->sh.screens);
    else
        MMI_LOGI("[MMI]MMISevenCm: %d MStage:%d, type:%d, mode:%d, state:%d, phone:%d, screens:%d\n", n,
                 (int)*c->sh.MStage, (int)*c->sh.eAFType, (int)*c->sh.eFocusMode, (int)*c->sh.eFocusState,
                 (int)*c->sh.phone, (int)*c->sh.screens);
}
}  // namespace

// Handles one frame of one flow. Reading the statistics and updating the top must precede the
// stage switch, because the stage handlers change the code and reset the hold count that the
// sample belongs to. Returns -1 when the flow has no control record or its data cannot be read.
int MMISevenCmFocusProcess(int32_t flow, ctx_t *c)
{
    af_ctrl *ctrl = flow_ctrl(c, flow);
    if (ctrl == nullptr)
        return -1;  // no record: a null dereference
    mmi_trip_t &trip = *c->sh.trip[flow];
    mmi_pos_t &cur = *c->sh.curr_pos[flow];
    if (c->dual)
        MMI_LOGI("[MMI]MMISevenCmFocusProcess +\n");
    else
        MMI_LOGD("[MMI]MMISevenCmFocusProcess +\n");
    // The sample is credited to this backup code, and the top inherits it, not the nominal code in
    // ctrl->curr.code.
    cur.code = *c->sh.uiCurCodeBak[flow];
    if (MMIAFGetISPDATA(flow, c) != 0) {
        if (c->dual)
            MMI_LOGE("[MMI]MMISevenCmFocusProcess: flow %d OruMMIAFGetISPDATA error\n", (int)flow);
        else
            MMI_LOGE("[MMI]MMISevenCmFocusProcess: err in MMIAFGetISPDATA\n");
        return -1;
    }
    // Serves the log line only; MMISevenCmContrast forms the same factor itself.
    const double factor = (*c->sh.gain * (1.0 / 256.0)) * (*c->sh.expotime / 10000.0);
    MMI_LOGI("[MMI]MMISevenCmFocusProcess: aeGain normalizeFactor = %f\n", factor);
    cur.fv = MMISevenCmContrast(mmi_stat(c, 1), *c->sh.gain, *c->sh.expotime, c->dual);
    *c->sh.fv2Curr[flow] = static_cast<int32_t>(mmi_stat(c, 2) & 0xFFFFFFFFu);
    *c->sh.point_light_Flag[flow] = 0;
    ctrl->single_frame_af = 0;
    const int32_t sampleHold = c->dual ? kDualSampleHold : mmi_vcm_word(c->sh.vcm, VCM_SEVEN_CM_STEP_FRAMES);
    // The prepare frame still shows the lens where the last run left it (with
    // one frame per code its count already reads the sampling value): its
    // contrast would be credited to the start code and outbid every code of
    // the sweep. Only frames on a sweep code are sampled.
    const bool on_sweep = *c->sh.focusStage[flow] != 0;
    // The strict comparison keeps the first of several equal contrasts, which is the lowest code
    // as the sweep runs upwards. The exact match on the hold count ignores earlier frames, in
    // which the lens may still be moving.
    if (on_sweep && cur.fv > trip.top.fv && static_cast<int32_t>(trip.hold_cnt) == sampleHold) {
        trip.top.fv = cur.fv;
        trip.top.code = cur.code;
    }
    // pFocusRect not yet pointed anywhere (zeroed state): a null dereference.
    const af_rect_t r = c->pFocusRect != nullptr ? *c->pFocusRect : *c->sh.mFocusRect;
    MMI_LOGI("[MMI]MMISevenCmFocusProcess: DATA flow=%d,pRect[%d,%d,%d,%d], enlarge=%d, point_light_Flag=%d, "
             "single_frame_af=%d, gain=%d,ISO=%d,expo_time=%d,fps=%d,AF_realType[%d]\n",
             (int)flow, (int)r.left, (int)r.top, (int)r.width, (int)r.height, 0, (int)*c->sh.point_light_Flag[flow],
             (int)ctrl->single_frame_af, (int)*c->sh.gain, (int)*c->sh.iso, (int)*c->sh.expotime, (int)*c->sh.fps, 1);
    // Needed for logging alone, which is why a missing record is tolerated here.
    const vcm_info_t *v = flow_vcm(c, flow);  // no record: 0 is logged (a null dereference)
    const unsigned oi = v != nullptr ? (unsigned)v->offsetInit : 0u, fr = v != nullptr ? (unsigned)v->fullRange : 0u;
    if (c->dual)
        MMI_LOGI("[MMI]MMISevenCmFocusProcess: PAF flow = %d,stage=%d,dir=%d,vcm_pos[0x%.3x->0x%.3x],trip_pos[0x%.3x"
                 "->0x%.3x],curr[0x%.3x, %d],top[0x%.3x, %d]\n",
                 (int)flow, (int)*c->sh.focusStage[flow], (int)trip.dir, oi, fr, (unsigned)trip.start_pos,
                 (unsigned)trip.end_pos, (unsigned)cur.code, (int)cur.fv, (unsigned)trip.top.code,
                 (int)trip.top.fv);
    else
        MMI_LOGI("[MMI]MMISevenCmFocusProcess: PAF stage=%d,dir=%d,vcm_pos[0x%.3x->0x%.3x],trip_pos[0x%.3x->0x%.3x],"
                 "curr[0x%.3x, %d],top[0x%.3x, %d]\n",
                 (int)*c->sh.focusStage[flow], (int)trip.dir, oi, fr, (unsigned)trip.start_pos, (unsigned)trip.end_pos,
                 (unsigned)cur.code, (int)cur.fv, (unsigned)trip.top.code, (int)trip.top.fv);
    int r2 = 0;
    switch (*c->sh.focusStage[flow]) {
    case 0:
        MMISevenCmFocusProcessPrepare(flow, c);
        break;
    case 4:
        MMISevenCmFocusProcessCoarse(flow, c);
        break;
    case 5:
        MMISevenCmSettle(flow, c);
        break;
    // Past the early returns, this is the one stage whose result can make the frame fail.
    case 7:
        r2 = MMIFocusProcessEnd(flow, c);
        break;
    // Accepted without action: focusStage is left as it is and the frame still counts as a
    // success.
    case 1:
    case 2:
    case 3:
    case 6:
    case 15:
        break;
    default:
        MMI_LOGI("[MNMI]MMISevenCmFocusProcess: FOCUS_SCHEDULE_CASE_AF_PICTURE_MOVE wrong case\n");
        break;
    }
    fill_sweep_debug(flow, c);
    if (c->dual)
        MMI_LOGI("[MMI]MMISevenCmFocusProcess -\n");
    else
        MMI_LOGD("[MMI]MMISevenCmFocusProcess -\n");
    return r2;
}

// Gathers the frame's data and sets up the focus window. An early return that leaves MStage alone
// means the same stage is tried again on the next call, while the error stage is handled later in
// the current one.
void MMISevenCmGetInfo(int32_t flow, ctx_t *c)
{
    ZelAFDeviceImpl *d = c->afdevice;
    if (*c->sh.bSmartAFInitError == 1) {
        MMI_LOGE("[MMI]MMISevenCmGetInfo: smartAF_Init error!\n");
        return;
    }
    // A nonzero answer ends this stage for the frame, before the trigger flag and the exposure
    // data are touched.
    if (MMIAFWaitFramesInSetPara(c) != 0)
        return;
    c->bTriggered = 1;
    // The two variants part here: dual goes to the error stage, while the single camera logs the
    // failure and tries again on the next frame.
    if (MMIAFCheckSize(c) != 0) {
        if (c->dual) {
            MMI_LOGE("[MMI]MMISevenCmGetInfo: OruMMIAFCheckSize error!\n");
            *c->sh.MStage = MMI_STAGE_ERROR;
        } else {
            MMI_LOGE("[MMI]MMISevenCmGetInfo: MMIAFCheckSize error\n");
        }
        return;
    }
    if (c->dual) {
        // One flow without exposure data stops the whole stage, so the trigger is not reached with
        // only part of the data.
        for (int32_t f = 0; f < MMI_FLOWS; f++) {
            if (MMIAFGetDeviceAer(f, c) != 0) {
                MMI_LOGE("[MMI]MMISevenCmGetInfo: flow %d OruMMIAFGetDeviceAer error!\n", (int)f);
                return;
            }
            d->af_set_ae_lock(d, f, 0);
            *c->sh.aeLocked[flow] = 0;
            *c->sh.aeLockState[flow] = 3;
        }
    } else {
        if (MMIAFGetDeviceAer(flow, c) != 0) {
            MMI_LOGE("[MMI]MMISevenCmGetInfo: MMIAFGetDeviceAer error\n");
            return;
        }
        release_ae(c, flow);
        const int32_t *a = c->sh.asensor;
        MMI_LOGI("[MMI]MMISevenCmGetInfo:  xyz:[%d,%d,%d],iso:%d,expotime:%d,gain:%d,ae_stable:%d,fps:%d,"
                 "iAWBratio:%d,iZoom:%d\n",
                 (int)a[0], (int)a[1], (int)a[2], (int)*c->sh.iso, (int)*c->sh.expotime, (int)*c->sh.gain,
                 (int)*c->sh.ae_stable, (int)*c->sh.fps, (int)*c->sh.iAWBratio, (int)*c->sh.iZoom);
    }
    if (MMIAFRectCheck(c) != 0) {
        if (c->dual)
            MMI_LOGE("[MMI]MMISevenCmGetInfo: AFRectCheckAndProtected error!\n");
        else
            MMI_LOGE("[MMI]MMISevenCmGetInfo: MMIAFRectCheck err!\n");
        *c->sh.MStage = MMI_STAGE_ERROR;
        return;
    }
    // Points at the shared rectangle that is filled next, so later stages see the new window. A
    // 1920 x 1080 preview gives left 960 - 80 = 880 and top 540 - 80 = 460.
    c->pFocusRect = c->sh.mFocusRect;
    *c->sh.mFocusRect = af_rect_t{static_cast<int32_t>(*c->sh.preview_width >> 1) - kWin / 2,
                                  static_cast<int32_t>(*c->sh.preview_height >> 1) - kWin / 2, kWin, kWin};
    *c->sh.eAFType = CAF;
    *c->sh.MStage = MMI_STAGE_TRIGGER;
}

// The answer 0 lets the focus stage start in the same call. Any other answer counts as an error of
// the test, not as a frame without a trigger.
void MMISevenCmTriggerDet(int32_t flow, ctx_t *c)
{
    if (MMIAFCheckCAFTrigger(flow, CAF, c) == 0) {
        *c->sh.MStage = MMI_STAGE_FOCUS;
        return;
    }
    if (c->dual)
        MMI_LOGE("[MMI]MMISevenCmTriggerDet: AFCheckCAFTrigger error\n");
    else
        MMI_LOGD("[MMI]MMISevenCmTriggerDet: AFCheckCAFTrigger error\n");
    *c->sh.MStage = MMI_STAGE_ERROR;
}

// Sets the focus window and then the centre window for both flows of a dual camera. The first
// refusal selects the error stage and returns -1, possibly with some flows already changed;
// stFocusWin is recorded only after all of them have accepted.
int MMISevenCmAFContrastSetWindow(ctx_t *c)
{
    ZelAFDeviceImpl *d = c->afdevice;
    if (c->pFocusRect == nullptr)
        c->pFocusRect = c->sh.mFocusRect;  // not yet pointed anywhere (zeroed state): a null dereference
    for (int32_t f = 0; f < MMI_FLOWS; f++)
        if (MMIAFSetWindow(c, f, c->pFocusRect) != 0) {
            *c->sh.MStage = MMI_STAGE_ERROR;
            return -1;
        }
    c->stCenterWin = MMIAFCenterWin(*c->pFocusRect);
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        MMI_LOGI("[MMI]MMISevenCmAFContrastSetWindow: af_set_stat_area flow = %d window = 2\n", (int)f);
        if (d->af_set_stat_area(d, f, &c->stCenterWin, 2) != 0) {
            MMI_LOGE("[MMI]MMISevenCmAFContrastSetWindow: err in af_set_stat_area\n");
            *c->sh.MStage = MMI_STAGE_ERROR;
            return -1;
        }
    }
    c->stFocusWin = *c->pFocusRect;
    return 0;
}

// Has two phases: while bSetWindow is 1 a call only programs the windows, and measuring starts on
// a later frame once the flag is down.
void MMISevenCmFocus(int32_t flow, ctx_t *c)
{
    ZelAFDeviceImpl *d = c->afdevice;
    if (c->bSetWindow == 1) {
        const af_rect_t preview{0, 0, static_cast<int32_t>(*c->sh.preview_width),
                                static_cast<int32_t>(*c->sh.preview_height)};
        if (c->dual) {
            MMI_LOGI("[MMI]MMISevenCmFocus: previewRect = [%d %d %d %d]\n", (int)preview.left, (int)preview.top,
                     (int)preview.width, (int)preview.height);
            for (int32_t f = 0; f < MMI_FLOWS; f++)
                if (d->af_set_stat_area(d, f, &preview, 0) != 0) {
                    MMI_LOGE("[MMI]MMISevenCmFocus: flow %d af_set_stat_area set window 0 error!\n", (int)f);
                    // The stage stays at focus and the flag stays up, so the next frame starts
                    // again with window 0 of the first flow.
                    return;
                }
            if (MMISevenCmAFContrastSetWindow(c) == 0) {
                c->setParaWaitFrames = 5;
                // Cleared only after the windows have been accepted; clearing it earlier would let
                // the sweep start on statistics from other areas.
                c->bSetWindow = 0;
                *c->sh.MStage = MMI_STAGE_UPDATE;
            } else {
                MMI_LOGE("[MMI]MMISevenCmFocus: flow %d MMISevenCmAFContrastSetWindow error!\n", 2);
            }
            return;
        }
        // A refused window 0 leaves the stage as it is (tried again next
        // frame); refused windows 1 and 2 leave the error stage their set-up chose.
        if (d->af_set_stat_area(d, flow, &preview, 0) == 0 && MMIAFContrastSetWindow(c) == 0) {
            c->setParaWaitFrames = 5;
            c->bSetWindow = 0;
            *c->sh.MStage = MMI_STAGE_UPDATE;
        }
        return;
    }
    if (!c->dual) {
        *c->sh.MStage = MMISevenCmFocusProcess(flow, c) == 0 ? MMI_STAGE_UPDATE : MMI_STAGE_ERROR;
        return;
    }
    // Flow 1 is stepped only after flow 0 has succeeded, so an error in flow 0 leaves the trip of
    // flow 1 where it was.
    int32_t failed = -1;
    if (MMISevenCmFocusProcess(0, c) != 0)
        failed = 0;
    else if (MMISevenCmFocusProcess(1, c) != 0)
        failed = 1;
    if (failed < 0) {
        *c->sh.MStage = MMI_STAGE_UPDATE;
        return;
    }
    MMI_LOGE("[MMI]MMISevenCmFocus: flow %d MMISevenCmFocusProcess error!\n", (int)failed);
    *c->sh.MStage = MMI_STAGE_ERROR;
}

// Turns the focus state into the result reported for the frame. State and mode pairs not tested
// here leave the results alone, and the stage still returns to get-info for the next frame.
void MMISevenCmUpdateInfo(int32_t flow, ctx_t *c)
{
    if (*c->sh.eFocusState == FOCUS_STATE_DETECTING && *c->sh.eFocusMode == FOCUS_MODE_CONTINUOUS) {
        MMI_LOGI("[MMI]test: 11\n");
        *c->sh.mResult[flow] = MMI_RESULT_IDLE;
    } else if ((*c->sh.eFocusState == FOCUS_STATE_RUNNING && *c->sh.eFocusMode == FOCUS_MODE_CONTINUOUS) ||
               (*c->sh.eFocusState == FOCUS_STATE_SINGLE_RUNNING && *c->sh.eFocusMode == FOCUS_MODE_SINGLE)) {
        MMI_LOGI("[MMI]test: 2\n");
        // Each dual flow keeps its own trip and can end on a different frame, so focus is reported
        // only when both have finished.
        const bool ended = c->dual ? (*c->sh.bFocusEnded[0] == 1 && *c->sh.bFocusEnded[1] == 1)
                                   : *c->sh.bFocusEnded[flow] == 1;
        if (ended) {
            // The result is set before the run state is initialised for the next run.
            set_results(c, flow, MMI_RESULT_FOCUSED);
            MMIAFRunInit(flow, c);
            if (MMIAFRunCommonInit(c) != 0) {
                MMI_LOGE("[MMI]MMIAFUpdateInfo: error in MMIAFRunCommonInit\n");
                return;
            }
        } else {
            MMI_LOGI("[MMI]test: 22\n");
            set_results(c, flow, MMI_RESULT_RUNNING);
        }
    }
    *c->sh.MStage = MMI_STAGE_GET_INFO;
}

// The stages are separate tests in the order of the pipeline, so a stage that selects its
// successor has it run in this same call. Failures are carried in MStage, as the return value is 0
// in any case.
int MMISevenCmRun(ctx_t *c)
{
    const int32_t flow = c->flow;
    c->bPdafEnable = 0;
    (*c->sh.giNumFlagDoAF)++;
    MMI_LOGI("[MMI]MMISevenCm: flow: %d, giNumFlagDoAF: %d, afType: %d\n", (int)flow, (int)*c->sh.giNumFlagDoAF, 1);
    log_7cm(c, 1);
    if (*c->sh.MStage == MMI_STAGE_GET_INFO)
        MMISevenCmGetInfo(flow, c);
    log_7cm(c, 2);
    if (*c->sh.MStage == MMI_STAGE_TRIGGER)
        MMISevenCmTriggerDet(flow, c);
    log_7cm(c, 3);
    if (*c->sh.MStage == MMI_STAGE_FOCUS)
        MMISevenCmFocus(flow, c);
    log_7cm(c, 5);
    if (*c->sh.MStage == MMI_STAGE_UPDATE)
        MMISevenCmUpdateInfo(flow, c);
    log_7cm(c, 6);
    // Tested last, so an error chosen by one of the stages above is handled before the frame ends.
    if (*c->sh.MStage == MMI_STAGE_ERROR)
        MMIAFError(flow, c);
    log_7cm(c, 7);
    // The record is filled after the stages have run and before the dump, so the dump carries this
    // frame's outcome.
    MMIAFFillDebug(c);
    c->afdevice->af_dump_info(c->afdevice, flow, c->sh.debug);
    return 0;
}

}  // namespace mmi

// Accepts dual-camera contexts only. The refusal returns 0 just as a completed frame does, so the
// caller cannot tell them apart by the result.
int OruMMISevenCm(zel_afcore_t *afcore, int32_t afType)
{
    (void)afType;
    afcore_context_mmi *c = mmi_ctx(afcore);
    if (c == nullptr || !c->dual)
        return 0;  // no dual-camera record: a null dereference
    return mmi::MMISevenCmRun(c);
}
