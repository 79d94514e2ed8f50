// Factory-test contrast AF: the focus process (prepare, AE waits, try,
// coarse, end, result), the lens moves of both variants and the update stage.
#include <cstring>

#include "algo/af/mmi/mmi_context.h"
#include "algo/af/mmi/mmi_log.h"
#include "algo/af/mmi/mmi_wrap.h"

namespace {
// Checked before a step stores its point: a step that begins at 58 still stores pt[58], and the
// one that begins at 59 fails the run.
constexpr uint32_t kMaxStepCnt = 58;  // curves hold 60 points
// Clears the low four bits and everything above bit 9, so start codes are multiples of 16 up to
// 0x3F0; 0x17B becomes 0x170.
constexpr int32_t kCodeMask = 0x3F0;

// Records the code for the selected flow or flows, then commands the lens. The record matters
// beyond logging: step_inputs reads uiCurCodeBak back as the position of the next step.
void oru_move(afcore_context_mmi *c, int32_t selector, int32_t primary, int32_t secondary)
{
    const char *op = "OruMMIAFSetVcmCode";
    MMI_LOGI_AT(op, "[MMI]MMIAFSetVcmCode: flow=%d, primary_code=%d, secondary_code=%d, sf_opt=%d\n", (int)selector,
                (int)primary, (int)secondary, 0);
    switch (selector) {
    case AF_FLOW_PRIMARY:
        *c->sh.uiCurCodeBak[0] = static_cast<uint32_t>(primary);
        break;
    case AF_FLOW_SECONDARY:
        *c->sh.uiCurCodeBak[1] = static_cast<uint32_t>(secondary);
        break;
    case AF_FLOW_BOTH:
        *c->sh.uiCurCodeBak[0] = static_cast<uint32_t>(primary);
        *c->sh.uiCurCodeBak[1] = static_cast<uint32_t>(secondary);
        break;
    default:
        // An unknown selector leaves before the device call, so neither the records nor the lens
        // change.
        MMI_LOGE_AT(op, "%s, flow = %d error!!\n", op, (int)selector);
        return;
    }
    c->afdevice->af_set_vcm_code(c->afdevice, selector, primary, secondary);
}
}  // namespace

void OruMMIAFSetVcmCode(zel_afcore_t *afcore, int32_t selector, int32_t primary, int32_t secondary)
{
    afcore_context_mmi *c = mmi_ctx(afcore);
    if (c != nullptr)  // no record: a null dereference
        oru_move(c, selector, primary, secondary);
}

namespace mmi {

void MMIAFSetVcmCode(int32_t flow, uint32_t code, ctx_t *c)
{
    // Both arguments carry the same code; the selector decides which flow's record is updated.
    if (c->dual) {
        oru_move(c, flow, static_cast<int32_t>(code), static_cast<int32_t>(code));
        return;
    }
    *c->sh.uiCurCodeBak[flow] = code;
    c->afdevice->af_set_vcm_code(c->afdevice, flow, static_cast<int32_t>(code), 0);
}

// Appends the current position to both window curves at the same index, so that the two can be
// analysed against the same lens codes.
void MMIAFSaveCurvePoint(int32_t flow, ctx_t *c)
{
    mmi_trip_t &trip = *c->sh.trip[flow];
    mmi_pos_t &cur = *c->sh.curr_pos[flow];
    const uint32_t i = trip.step_cnt;
    if (i < MMI_CURVE_POINTS) {  // a point past the 60 of the curves would be written outside them
        c->sh.fvCurve[flow]->pt[i].fv = cur.fv;
        c->sh.fvCurve[flow]->pt[i].code = cur.code;
        c->sh.fv2Curve[flow]->pt[i].fv = *c->sh.fv2Curr[flow];
        c->sh.fv2Curve[flow]->pt[i].code = cur.code;
    }
    // Counts the step even when the point did not fit, which lets the limit in step_inputs take
    // effect.
    trip.step_cnt++;
}

// Turns a status into bFocusFinished: 1 stores 0, 2 and 3 store 1, and 0 leaves the old value.
// mResult is just logged here; MMIAFContrastRunningUpdateInfo derives it later.
void MMIAFSetFocusResult(int32_t flow, int32_t status, ctx_t *c)
{
    if (status == 1) {
        *c->sh.bFocusFinished[flow] = 0;
    } else if (status == 2 || status == 3) {
        *c->sh.bFocusFinished[flow] = 1;
    } else if (status != 0 && !c->dual) {
        MMI_LOGE("[MMI]MMIAFGetPhoneType: wrong focus status\n");
    }
    MMI_LOGD("[MMI]MMIAFSetFocusResult: mResult[%d] = %d\n", (int)flow, (int)*c->sh.mResult[flow]);
}

int32_t MMIAFWaitAEStable(int32_t stage, uint32_t hold, ctx_t *c)
{
    // The flow comes from the context, not from a parameter, so the wait count used is that of
    // c->flow.
    const int32_t flow = c->flow;
    int32_t done;
    if (stage == 1 || stage == 3 || stage == 5) {
        // One frame more than the stored count is required: a count of 2 is done when hold reaches
        // 3.
        const uint8_t need = static_cast<uint8_t>(*c->sh.infinite_wait_frame_cnt[flow] + 1);
        done = static_cast<uint8_t>(hold) >= need ? 1 : 0;
    } else if (stage == 9) {
        done = hold > 1 ? 1 : 0;
    } else {
        MMI_LOGI("[MMI]AFWaitAEStable: wrong stage\n");
        // A stage without a wait rule reports done, so it cannot hold the search up.
        done = 1;
    }
    MMI_LOGD("[MMI]hold_cnt = %d, infinite_wait_frame_cnt = %d\n", (int)hold,
             (int)*c->sh.infinite_wait_frame_cnt[flow]);
    return done;
}

// The single-camera counterpart of MMIAFWaitAEStable, used by MMIFocusProcessPreparePost. Besides
// counting frames it takes the effect of an AE lock into account.
int32_t MMIAFWaitStable(int32_t stage, uint32_t hold, ctx_t *c)
{
    const int32_t flow = c->flow;
    // Stays 0 unless AE is locked for this flow, so without a lock the frame count alone decides.
    int32_t effect = 0;
    if (*c->sh.aeLocked[flow] == 1)
        c->afdevice->af_get_ae_lock_effect(c->afdevice, &effect);
    uint32_t wait;
    if (stage >= 1 && stage <= 5) {
        wait = static_cast<uint8_t>(*c->sh.infinite_wait_frame_cnt[flow] + 1);
    } else if (stage == 9) {
        wait = *c->sh.fps <= 99 ? 3 : 12;
    } else {
        MMI_LOGI("[smartAf]AFWaitAEStable: wrong stage\n");
        wait = 0;
    }
    MMI_LOGD("[smartAf]hold_cnt = %d, infinite_wait_frame_cnt = %d\n", (int)hold,
             (int)*c->sh.infinite_wait_frame_cnt[flow]);
    if (hold < wait)
        return 0;
    // Enough frames have passed, but an effect value of 1 still keeps the stage waiting, without
    // an upper limit here.
    return effect == 1 ? 0 : 1;
}

void MMIFocusPrapareAE(int32_t flow, int32_t afType, ctx_t *c)
{
    // AE is locked for touch focus alone, and aeLocked prevents a second lock request while the
    // first one holds.
    if (afType != TAF || *c->sh.aeLocked[flow])
        return;
    c->afdevice->af_set_ae_lock(c->afdevice, flow, 1);
    *c->sh.aeLocked[flow] = 1;
    MMI_LOGD("[MMI]MMIFocusPrapareAE: AE lock in contrast AF\n");
}

// Picks the lens code from which the search begins and the stage that follows. Levels 1 and 2 try
// from near the present position; the others sweep coarsely from one end of the range. The flow
// must have a vcm record, as v is used without a test.
uint32_t MMIAFChooseStartCode(int32_t flow, ctx_t *c, int32_t level, int32_t range)
{
    const vcm_info_t *v = flow_vcm(c, flow);
    mmi_trip_t &trip = *c->sh.trip[flow];
    if (level == 1 || level == 2) {
        *c->sh.nextFocusStage[flow] = MMI_NEXT_TRY;
        const uint32_t cur = c->sh.curr_pos[flow]->code;
        const uint32_t init = static_cast<uint32_t>(v->offsetInit);
        // The lower sixth of the range uses a finer grid than the rest.
        const uint32_t limit = static_cast<uint32_t>(add32(v->offsetInit, range / 6));
        // Near the low end the code is rounded down to a 24-step grid from offsetInit. With
        // offsetInit 100 and range 600 the limit is 200: code 150 gives 150 - 2 = 148, and the
        // mask makes it 144.
        if (cur < limit)
            return (cur - ((cur - init) % 24u)) & kCodeMask;
        // Above the limit the code moves up to the next 32-step grid point. With the same numbers,
        // code 230 gives 230 + 32 - 30 = 232, which the mask makes 224.
        return (cur + 32u - ((cur - limit) & 31u)) & kCodeMask;
    }
    *c->sh.nextFocusStage[flow] = MMI_NEXT_COARSE;
    const int32_t topStartIsoTh = mmi_vcm_word(c->sh.vcm, VCM_TOP_START_ISO_TH);
    // At level 3 with a low enough ISO the sweep starts at fullRange and runs downwards; otherwise
    // it starts at offsetInit and runs upwards.
    if (level == 3 && *c->sh.iso <= topStartIsoTh) {
        trip.dir = -1;
        return static_cast<uint32_t>(v->fullRange);
    }
    trip.dir = 1;
    return static_cast<uint32_t>(v->offsetInit);
}

// Stage 0: settles AE where needed, chooses the start code, moves the lens there and hands over to
// stage 1, which waits for the move to take effect.
int MMIFocusProcessPrepare(int32_t flow, int32_t afType, ctx_t *c)
{
    mmi_trip_t &trip = *c->sh.trip[flow];
    mmi_pos_t &cur = *c->sh.curr_pos[flow];
    const vcm_info_t *v = flow_vcm(c, flow);
    if (c->dual) {
        const int32_t stable = c->afdevice->af_get_ae_stable(c->afdevice, flow);
        trip.hold_cnt++;
        MMI_LOGI("[MMI]MMIFocusProcessPrepare: aeStable = %d, hold_cnt = %d\n", (int)stable, (int)trip.hold_cnt);
        // Waiting for AE is bounded: calls 1 to 10 may return early, and the 11th goes on even if
        // AE is still not stable.
        if (stable != 1 && trip.hold_cnt <= 10) {
            MMI_LOGI("[MMI]MMIFocusProcessPrepare: wait AE stable\n");
            return 0;
        }
        MMI_LOGI("[MMI]MMIFocusProcessPrepare: lock AE\n");
        MMIFocusPrapareAE(flow, afType, c);
        // The same counter serves the wait of stage 1, so the frames spent on AE must not carry
        // over.
        trip.hold_cnt = 0;
        *c->sh.down_hill[flow] = 0;
    } else {
        MMIFocusPrapareAE(flow, afType, c);
        *c->sh.down_hill[flow] = 0;
    }
    if (v == nullptr)
        return 0;  // no tuning copy for the range: a null dereference
    const int32_t range = sub32(v->fullRange, v->offsetInit);
    // Touch focus always counts as being at the start of the range; other types use the distance
    // from offsetInit.
    const int32_t position = afType == TAF ? 0 : sub32(static_cast<int32_t>(cur.code), v->offsetInit);
    const int32_t level = MMIAFFvLevel(position, range);
    const uint32_t start = MMIAFChooseStartCode(flow, c, level, range);
    // The new run writes its curves from index 0.
    trip.step_cnt = 0;
    if (start != cur.code) {
        // The settling time grows with the travel: a move of less than 64 codes stores 1 frame, a
        // longer one 2.
        const uint32_t dist = start > cur.code ? start - cur.code : cur.code - start;
        *c->sh.infinite_wait_frame_cnt[flow] = dist < 64 ? 1 : 2;
        MMIAFSetVcmCode(flow, start, c);
        if (flow_ctrl(c, flow) != nullptr)
            flow_ctrl(c, flow)->curr.code = start;
        // Keeps the position in step with the lens, since stage 1 seeds the top from cur.code.
        cur.code = start;
    }
    trip.hold_cnt = 0;
    *c->sh.focusStage[flow] = 1;
    // Comes after the distance rule because it overrides it: touch focus stores 4, whether or not
    // the lens moved.
    if (afType == TAF)
        *c->sh.infinite_wait_frame_cnt[flow] = 4;
    return 0;
}

// Closes a flow's run: copies the final code to the control record, resets the frame count,
// remembers the rectangle used and raises bFocusEnded, for which MMIAFRunningUpdateInfo waits.
int MMIFocusProcessEnd(int32_t flow, ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIFocusProcessEnd");
    const mmi_pos_t &pos = *c->sh.curr_pos[flow];
    af_ctrl *ctrl = flow_ctrl(c, flow);
    if (ctrl != nullptr)  // no record: a null dereference
        ctrl->curr.code = pos.code;
    const unsigned cur = ctrl != nullptr ? (unsigned)ctrl->curr.code : 0u;
    if (c->dual)
        MMI_LOGI_AT(
            op,
            "[MMI]OruMMIFocusProcessEnd: curr_pos.code = 0x%x, af_ctrl[flow]->curr.code = 0x%.3x, uiCurCodeBak = 0x%.3x\n",
            (unsigned)pos.code, cur, (unsigned)*c->sh.uiCurCodeBak[flow]);
    else
        MMI_LOGI_AT(
            op, "[MMI]MMIAFFocusProcess: curr_pos.code = 0x%x, af_ctrl[flow]->curr.code = 0x%x, uiCurCodeBak = 0x%x\n",
            (unsigned)pos.code, cur, (unsigned)*c->sh.uiCurCodeBak[flow]);
    *c->sh.frame_count[flow] = 0;
    if (c->dual)
        MMI_LOGI_AT(op, "[MMI]OruMMIFocusProcessEnd: flow %d, AF end code pos:0x%.3x\n", (int)flow, (unsigned)pos.code);
    else
        MMI_LOGI_AT(op, "[MMI] AF end code pos:%d\n", (int)pos.code);
    uint16_t real = 0;
    // The code read back is used for the log alone, so a failed read does not keep the run from
    // ending.
    if (c->afdevice->af_get_real_vcm_code(c->afdevice, flow, &real) != 0) {
        if (c->dual)
            MMI_LOGE_AT(op, "[MMI]OruMMIFocusProcessEnd: af_get_real_vcm_code error\n");
        else
            MMI_LOGE_AT(op, "MMIFocusProcessEnd: af_get_real_vcm_code error\n");
    } else if (c->dual) {
        MMI_LOGI_AT(op, "[MMI]OruMMIFocusProcessEnd: flow %d, af_get_real_vcm_code = 0x%.3x\n", (int)flow,
                    (unsigned)real);
    } else {
        MMI_LOGI_AT(op, "MMIFocusProcessEnd: real_vcm_code = 0x%x\n", (unsigned)real);
    }
    *c->sh.rect_used = *c->sh.mFocusRect;
    *c->sh.bFocusEnded[flow] = 1;
    return 0;
}

// collected: the run's point count before the window-1 analysis merged the
// repeated codes of its own curve.
void MMIFocusCoarseNormalChooseWindow(int32_t flow, uint32_t collected, ctx_t *c)
{
    // An index of -1 means the inner window is not to be used, and the window-1 top already in
    // curr_pos stands.
    if (c->fine_search_using_zone_index[flow] == -1) {
        MMI_LOGI("[MMI]MMIAFFocusProcess: using small full window 1\n");
        return;
    }
    if (*c->sh.nextFocusStage[flow] != MMI_NEXT_FINE)
        return;
    mmi_trip_t &trip = *c->sh.trip[flow];
    // The inner-window curve holds every collected point, in step order: with
    // the count the window-1 analysis left, its last points would go unread.
    trip.step_cnt = collected;
    // curr_pos is replaced only if the inner analysis succeeds; the caller then moves the lens to
    // whatever curr_pos holds.
    if (MMIAFAnalysisFV(c->sh.fv2Curve[flow]->pt, &trip, &trip.top, flow, &c->topIndex[flow], c))
        *c->sh.curr_pos[flow] = trip.top;
    MMI_LOGI("[MMI]MMIAFFocusProcess: using inner window\n");
}

// Analyses the collected curves, chooses the best position, moves the lens to it and sets stage 7.
// It returns the judged status, not the analysis flag, and needs a vcm record for the flow.
int32_t MMIFocusCoarseChooseNormal(int32_t flow, int32_t afType, ctx_t *c)
{
    mmi_trip_t &trip = *c->sh.trip[flow];
    mmi_pos_t &cur = *c->sh.curr_pos[flow];
    const vcm_info_t *v = flow_vcm(c, flow);
    const int32_t postureOffset = mmi_vcm_word(c->sh.vcm, VCM_POSTURE_OFFSET);
    const int32_t flatFpsLimit = mmi_vcm_word(c->sh.vcm, VCM_FLAT_FPS_LIMIT);
    const int32_t lowLightGainTh = mmi_vcm_word(c->sh.vcm, VCM_LOW_LIGHT_GAIN_TH);
    // Codes up to half the posture offset above offsetInit count as the low end of the range.
    const uint32_t lowEdge = static_cast<uint32_t>(add32(v->offsetInit, postureOffset >> 1));
    // In slow, high-gain conditions with a curve that began at the low end, the inner window is
    // given up. The old index goes to the debug words first, because the next step overwrites it
    // with -1.
    if (*c->sh.fps < flatFpsLimit && *c->sh.gain > lowLightGainTh && c->sh.fvCurve[flow]->pt[0].code < lowEdge) {
        MMI_LOGD("[MMI]AFFocusProcess: fine_search_using_zone_index = %d\n",
                 (int)c->fine_search_using_zone_index[flow]);
        c->sh.debug->value[MMI_DBG_ZONE_INDEX] = c->fine_search_using_zone_index[flow];
        c->fine_search_using_zone_index[flow] = -1;
    }
    MMI_LOGI("[MMI] no point light, analysis contrast value\n");
    // Saved before the analysis below, which can lower step_cnt when it merges repeated codes.
    const uint32_t collected = trip.step_cnt;
    int32_t ok;
    if (*c->sh.bFaceDetect) {
        // A detected face has a curve of its own; both zone indexes are set to -1 so that the
        // inner window cannot replace the face result.
        ok = MMIAFAnalysisFV(c->sh.faceFvCurve[flow]->pt, &trip, &trip.top, flow, &c->topIndex[flow], c);
        c->zone_index_next[flow] = -1;
        c->fine_search_using_zone_index[flow] = -1;
    } else {
        ok = MMIAFAnalysisFV(c->sh.fvCurve[flow]->pt, &trip, &trip.top, flow, &c->topIndex[flow], c);
    }
    // Judged before the inner window is considered, so the reported status belongs to the analysis
    // just above even if the final position comes from fv2Curve.
    const int32_t result = MMIAFJudgeResult(&trip);
    cur = trip.top;
    if (!ok) {
        MMI_LOGI("[MMI]MMIAFFocusProcess: using small full window 2\n");
    } else {
        // The inner window is also dropped when the top lies at the low end, or when continuous
        // focus uses a rectangle whose width and height both differ from the default window.
        if (trip.top.code <= lowEdge ||
            (afType == CAF && c->sh.mFocusRect->width != *c->sh.defaultWin[0] &&
             c->sh.mFocusRect->height != *c->sh.defaultWin[1])) {
            c->zone_index_next[flow] = -1;
            c->fine_search_using_zone_index[flow] = -1;
        }
        MMIFocusCoarseNormalChooseWindow(flow, collected, c);
    }
    MMI_LOGD("[MMI]MMIAFFocusProcess: af_info.af_analysis & 0x04 = %d, af_info.af_analysis = %d\n",
             (int)(trip.af_analysis & MMI_AN_LOW_CONTRAST), (int)trip.af_analysis);
    // cur refers to curr_pos, so this moves to the inner-window top if
    // MMIFocusCoarseNormalChooseWindow has just replaced it.
    MMIAFSetVcmCode(flow, cur.code, c);
    if (flow_ctrl(c, flow) != nullptr)  // no record: a null dereference
        flow_ctrl(c, flow)->curr.code = cur.code;
    *c->sh.focusStage[flow] = 7;
    MMI_LOGD("[MMI]MMIAFFocusProcess: ret = %d\n", (int)ok);
    return result;
}

void MMIFocusProcessCoarseEnd(int32_t flow, int32_t afType, ctx_t *c)
{
    const int32_t result = MMIFocusCoarseChooseNormal(flow, afType, c);
    MMIAFSetFocusResult(flow, result, c);
    // The single-camera variant ends its run in this same step. The dual-camera one leaves that to
    // stage 7 on a later step of the flow.
    if (!c->dual)
        MMIFocusProcessEnd(flow, c);
    MMI_LOGD("[MMI]MMIAFFocusProcess: ret = %d\n", (int)result);
}

// Stage 2: stores the current point, lets MMIAFRecogniseCurve judge the curve so far, and either
// stays for another try, goes on to the coarse search or finishes.
int MMIFocusProcessTry(int32_t flow, int32_t afType, ctx_t *c)
{
    mmi_trip_t &trip = *c->sh.trip[flow];
    mmi_pos_t &cur = *c->sh.curr_pos[flow];
    *c->sh.infinite_wait_frame_cnt[flow] = 0;
    MMIAFSaveCurvePoint(flow, c);
    // Stage 1 seeds the top with the start code and value 0; the first measurement at that code
    // supplies its real value.
    if (trip.top.code == cur.code)
        trip.top.fv = cur.fv;
    const int32_t r = MMIAFRecogniseCurve(flow, &trip, &cur, flow_vcm(c, flow), c);
    *c->sh.nextFocusStage[flow] = r;
    *c->sh.bCoarseSkipFrame[flow] = 0;
    // The coarse search is entered through stage 3, which waits for the lens and recalculates the
    // trip before copying nextFocusStage into focusStage.
    if (r == MMI_NEXT_COARSE) {
        *c->sh.focusStage[flow] = 3;
        *c->sh.bCoarseSkipFrame[flow] = 1;
    } else if (r == MMI_NEXT_FINE || r == MMI_NEXT_DONE) {
        // With a face on a single camera, the face curve alone decides the position, and the run
        // ends here without a call to MMIAFSetFocusResult.
        if (!c->dual && *c->sh.bFaceDetect) {
            MMIAFAnalysisFV(c->sh.faceFvCurve[flow]->pt, &trip, &trip.top, flow, &c->topIndex[flow], c);
            cur = trip.top;
            MMIAFSetVcmCode(flow, cur.code, c);
            if (flow_ctrl(c, flow) != nullptr)  // no record: a null dereference
                flow_ctrl(c, flow)->curr.code = cur.code;
            *c->sh.focusStage[flow] = 7;
            MMIFocusProcessEnd(flow, c);
        } else {
            MMIFocusProcessCoarseEnd(flow, afType, c);
            if (c->dual)
                *c->sh.focusStage[flow] = 7;
        }
        MMI_LOGD("[MMI]MMIAFFocusProcess: infinite_wait_frame_cnt = %d\n", (int)*c->sh.infinite_wait_frame_cnt[flow]);
    }
    MMI_LOGD("[MMI]MMIAFFocusProcess: iRet = %d\n", (int)r);
    return 0;
}

// Stage 4: stores a point, then MMIAFSearchTopCode decides whether the sweep goes on or the top
// has been found. The -1 for a detected face is merely logged by MMICAFChooseStage.
int MMIFocusProcessCoarse(int32_t flow, int32_t afType, ctx_t *c)
{
    mmi_trip_t &trip = *c->sh.trip[flow];
    mmi_pos_t &cur = *c->sh.curr_pos[flow];
    if (!c->dual) {
        uint16_t real = 0;
        if (c->afdevice->af_get_real_vcm_code(c->afdevice, flow, &real) != 0)
            MMI_LOGE("MMIFocusProcessEnd: af_get_real_vcm_code error\n");
        else
            MMI_LOGI("MMIFocusProcessEnd: real_vcm_code = 0x%x\n", (unsigned)real);
    }
    MMIAFSaveCurvePoint(flow, c);
    // Measuring again at the top's code can raise its value but not lower it, unlike the try
    // stage, which takes the newest value.
    if (trip.top.code == cur.code && cur.fv >= trip.top.fv)
        trip.top.fv = cur.fv;
    if (*c->sh.bFaceDetect) {
        MMI_LOGE("[MMI]MMIFocusProcessCoarse: don't support face focus in MMI test!\n");
        return -1;
    }
    const int32_t r = MMIAFSearchTopCode(flow, c, &trip, &cur, c->sh.fv2Curve[flow]->pt, &c->zone_index_next[flow]);
    *c->sh.nextFocusStage[flow] = r;
    // Copied before the coarse end, because MMIFocusCoarseNormalChooseWindow reads this index to
    // choose between the two windows.
    c->fine_search_using_zone_index[flow] = c->zone_index_next[flow];
    if (r == MMI_NEXT_FINE || r == MMI_NEXT_DONE) {
        MMIFocusProcessCoarseEnd(flow, afType, c);
        if (c->dual)
            *c->sh.focusStage[flow] = 7;
    }
    return 0;
}

// ---- AE waits and the result stage -------------------------------------------------------------------

int MMIFocusProcessPreparePost(int32_t flow, ctx_t *c)
{
    // Stage 1: waits for the lens and AE to settle, then prepares the trip and enters the stage
    // that MMIAFChooseStartCode selected.
    mmi_trip_t &trip = *c->sh.trip[flow];
    mmi_pos_t &cur = *c->sh.curr_pos[flow];
    trip.hold_cnt++;
    // Only the single-camera variant checks the AE lock effect here; the dual-camera one counts
    // frames alone.
    const int32_t done = c->dual ? MMIAFWaitAEStable(*c->sh.focusStage[flow], trip.hold_cnt, c)
                                 : MMIAFWaitStable(*c->sh.focusStage[flow], trip.hold_cnt, c);
    if (!done)
        return 0;
    trip.hold_cnt = 0;
    MMI_LOGD("[MMI]MMIFocusProcessPreparePost: bMMITestMode = %d, bFaceDetect = %d, enlarge_flag = %d, "
             "point_light_Flag = %d\n",
             (int)*c->sh.bMMITestMode, (int)*c->sh.bFaceDetect, 0, (int)*c->sh.point_light_Flag[flow]);
    c->sh.debug->value[MMI_DBG_TEST_MODE] = *c->sh.bMMITestMode;
    c->sh.debug->value[MMI_DBG_POINT_LIGHT] = *c->sh.point_light_Flag[flow];
    // Both tops start at the present code with value 0, so old peaks from an earlier run cannot
    // win.
    trip.top.fv = 0;
    trip.top.code = cur.code;
    trip.cand_top.fv = 0;
    trip.cand_top.code = cur.code;
    MMIAFCalTripRange(flow, &trip, &cur, *c->sh.nextFocusStage[flow], c);
    *c->sh.focusStage[flow] = *c->sh.nextFocusStage[flow];
    if (flow_ctrl(c, flow) != nullptr)  // no record: a null dereference
        flow_ctrl(c, flow)->iStepNum = static_cast<int32_t>(trip.step_cnt + 1);
    return 0;
}

// Stage 3: the pause between try and coarse search. Unlike stage 1 it keeps the top found so far
// and plans the coarse trip around it.
int MMIFocusProcessHold(int32_t flow, ctx_t *c)
{
    mmi_trip_t &trip = *c->sh.trip[flow];
    trip.hold_cnt++;
    if (!MMIAFWaitAEStable(*c->sh.focusStage[flow], trip.hold_cnt, c))
        return 0;
    trip.hold_cnt = 0;
    // A copy, because MMIAFCalTripRange gets the trip itself to modify and would otherwise have
    // its reference position inside it.
    const mmi_pos_t top = trip.top;
    MMIAFCalTripRange(flow, &trip, &top, *c->sh.nextFocusStage[flow], c);
    trip.cand_top.fv = 0;
    trip.cand_top.code = trip.top.code;
    *c->sh.focusStage[flow] = *c->sh.nextFocusStage[flow];
    if (flow_ctrl(c, flow) != nullptr)  // no record: a null dereference
        flow_ctrl(c, flow)->iStepNum = static_cast<int32_t>(trip.step_cnt + 1);
    return 0;
}

// Stage 15: status 2 stores bFocusFinished = 1, which the information update reports as a failure.
// Continuous mode then returns to detection.
int MMIFocusProcessSetResult(int32_t flow, ctx_t *c)
{
    MMIAFSetFocusResult(flow, 2, c);
    *c->sh.focusStage[flow] = 0;
    if (*c->sh.eFocusMode == FOCUS_MODE_CONTINUOUS)
        *c->sh.eFocusState = FOCUS_STATE_DETECTING;
    return 0;
}

// ---- one focus step ----------------------------------------------------------------------------------

void MMICAFChooseStage(int32_t flow, int32_t afType, ctx_t *c)
{
    int r = 0;
    // One stage runs per call, and the stage functions themselves set the next one, so a search
    // advances by at most one stage per step.
    switch (*c->sh.focusStage[flow]) {
    case 0:
        r = MMIFocusProcessPrepare(flow, afType, c);
        break;
    case 1:
        r = MMIFocusProcessPreparePost(flow, c);
        break;
    case 2:
        r = MMIFocusProcessTry(flow, afType, c);
        break;
    case 3:
        r = MMIFocusProcessHold(flow, c);
        break;
    case 4:
        r = MMIFocusProcessCoarse(flow, afType, c);
        break;
    case 5:
    // These stages do no work and leave focusStage as it is.
    case 6:
        break;
    case 7:
        r = MMIFocusProcessEnd(flow, c);
        break;
    case 15:
        r = MMIFocusProcessSetResult(flow, c);
        break;
    default:
        MMI_LOGI("[MNMI]MMICAFChooseStage: FOCUS_SCHEDULE_CASE_AF_PICTURE_MOVE wrong case\n");
        break;
    }
    MMI_LOGD("[MMI]MMICAFChooseStage iRet = %d\n", r);
}

// Writes 17 consecutive words from MMI_DBG_STEP on. The trip and range come from tripFlow but the
// current code and value from codeFlow, and the two can differ in the dual-camera variant.
void fill_step_debug(ctx_t *c, int32_t tripFlow, int32_t codeFlow, int32_t type, int32_t flowWord)
{
    const mmi_trip_t &t = *c->sh.trip[tripFlow];
    const vcm_info_t *v = flow_vcm(c, tripFlow);
    const mmi_pos_t &cur = *c->sh.curr_pos[codeFlow];
    // The position in this array is the position in the debug block, so reordering or inserting an
    // entry shifts what a reader of those words finds.
    const int32_t w[17] = {static_cast<int32_t>(t.step_cnt),
                           t.stride,
                           t.dir,
                           v != nullptr ? v->offsetInit : 0,  // no record: a null dereference
                           v != nullptr ? v->fullRange : 0,
                           static_cast<int32_t>(t.start_pos),
                           static_cast<int32_t>(t.end_pos),
                           static_cast<int32_t>(cur.code),
                           cur.fv,
                           static_cast<int32_t>(t.top.code),
                           t.top.fv,
                           *c->sh.gain,
                           *c->sh.iso,
                           *c->sh.expotime,
                           *c->sh.fps,
                           type,
                           flowWord};
    memcpy(&c->sh.debug->value[MMI_DBG_STEP], w, sizeof(w));
}

namespace {
// The step words of a focus step: the dual search's trip is flow 0's.
void fill_focus_step_debug(ctx_t *c, int32_t afType)
{
    fill_step_debug(c, c->dual ? 0 : c->flow, c->flow, afType, c->flow);
}

// Steps 2 to 6 of a flow's focus step; -1 fails the run. The lines are the
// focus step's.
int step_inputs(int32_t i, int32_t afType, ctx_t *c)
{
    const char *op = "MMICAFFocusProcess";
    mmi_trip_t &trip = *c->sh.trip[i];
    mmi_pos_t &cur = *c->sh.curr_pos[i];
    if (c->dual)
        MMI_LOGI_AT(op, "[MMI]MMICAFFocusProcess: trip->step_cnt = %d\n", (int)trip.step_cnt);
    else
        MMI_LOGD_AT(op, "[MMI]MMICAFFocusProcess: trip->step_cnt = %d\n", (int)trip.step_cnt);
    // Stops the run before another point is taken once the curves are nearly full.
    if (trip.step_cnt > kMaxStepCnt) {
        MMI_LOGE_AT(op, "[MMI]MMICAFFocusProcess: step_cnt too large: trip->step_cnt = %d\n", (int)trip.step_cnt);
        return -1;
    }
    // The position is the last code commanded, not one read back from the lens. It must be set
    // before the stage function runs, since that stores it with the new focus value.
    cur.code = *c->sh.uiCurCodeBak[i];
    af_ctrl *ctrl = flow_ctrl(c, i);
    MMI_LOGI_AT(op, "[MMI]MMICAFFocusProcess: curr_pos.code = 0x%x, af_ctrl[flow]->curr.code = 0x%x, uiCurCodeBak = 0x%x\n",
                (unsigned)cur.code, ctrl != nullptr ? (unsigned)ctrl->curr.code : 0u, (unsigned)*c->sh.uiCurCodeBak[i]);
    if (MMIAFGetISPDATA(i, c) != 0) {
        MMI_LOGE_AT(op, "[MMI]MMIAFFocusProcess: err in MMIAFGetISPDATA\n");
        return -1;
    }
    // The low 32 bits of the normalised window-1 value; the bits above them do not take part in
    // the search.
    cur.fv = static_cast<int32_t>(mmi_stat(c, 1) & 0xFFFFFFFFu);
    *c->sh.fv2Curr[i] = static_cast<int32_t>(mmi_stat(c, 2) & 0xFFFFFFFFu);
    *c->sh.point_light_Flag[i] = 0;
    if (ctrl != nullptr)  // no record: a null dereference
        ctrl->single_frame_af = 0;
    // pFocusRect not yet pointed anywhere (zeroed state): a null dereference.
    const af_rect_t r = c->pFocusRect != nullptr ? *c->pFocusRect : *c->sh.rect_used;
    MMI_LOGI_AT(op, "[MMI]MMIAFFocusProcess: DATA flow=%d,pRect[%d,%d,%d,%d], enlarge=%d, point_light_Flag=%d, single_frame_af=%d, gain=%d,ISO=%d,expo_time=%d,fps=%d,AF_realType[%d]\n",
                (int)i, (int)r.left, (int)r.top, (int)r.width, (int)r.height, 0, 0, 0, (int)*c->sh.gain, (int)*c->sh.iso,
                (int)*c->sh.expotime, (int)*c->sh.fps, (int)afType);
    const vcm_info_t *v = flow_vcm(c, i);  // no record: 0 is logged (a null dereference)
    const unsigned oi = v != nullptr ? (unsigned)v->offsetInit : 0u, fr = v != nullptr ? (unsigned)v->fullRange : 0u;
    if (c->dual)
        MMI_LOGI_AT(op, "[MMI]MMIAFFocusProcess: PAF flow = %d, stage=%d,dir=%d,vcm_pos[0x%.3x->0x%.3x],trip_pos[0x%.3x->0x%.3x],curr[0x%.3x, 0x%x],top[0x%.3x, 0x%x]\n",
                    (int)i, (int)*c->sh.focusStage[i], (int)trip.dir, oi, fr, (unsigned)trip.start_pos,
                    (unsigned)trip.end_pos, (unsigned)cur.code, (unsigned)cur.fv,
                    (unsigned)trip.top.code, (unsigned)trip.top.fv);
    else
        MMI_LOGI_AT(op, "[MMI]MMIAFFocusProcess: PAF stage=%d,dir=%d,vcm_pos[0x%.3x->0x%.3x],trip_pos[0x%.3x->0x%.3x],curr[0x%.3x, 0x%x],top[0x%.3x, 0x%x]\n",
                    (int)*c->sh.focusStage[i], (int)trip.dir, oi, fr, (unsigned)trip.start_pos, (unsigned)trip.end_pos,
                    (unsigned)cur.code, (unsigned)cur.fv, (unsigned)trip.top.code,
                    (unsigned)trip.top.fv);
    return 0;
}
}  // namespace

// Runs one focus step: the single-camera variant for the given flow, the dual-camera one for the
// whole range of flows. A -1 comes from step_inputs, not from the stage functions, whose results
// are logged only.
int MMICAFFocusProcess(int32_t flow, int32_t afType, ctx_t *c)
{
    if (!c->dual) {
        if (step_inputs(flow, afType, c) != 0)
            return -1;
        // Here the debug words are filled before the stage runs and show its inputs; in the
        // dual-camera path they are filled after the loop and show the state it left.
        fill_focus_step_debug(c, afType);
        MMICAFChooseStage(flow, afType, c);
        MMI_LOGD("[MMI]MMIAFFocusProcess -\n");
        return 0;
    }
    for (int32_t i = flow_begin(c); i < flow_end(c); i++) {
        // A flow that still has frames to wait is skipped without holding back the other one.
        if (MMIAFWaitFramesInFocus(i, c) != 0)
            continue;
        // A failure on one flow ends the step at once, so flows after it are not processed.
        if (step_inputs(i, afType, c) != 0)
            return -1;
        MMICAFChooseStage(i, afType, c);
    }
    fill_focus_step_debug(c, afType);
    MMI_LOGD("[MMI]MMIAFFocusProcess -\n");
    return 0;
}

void MMIAFUpdateInfo(int32_t flow, int32_t afType, ctx_t *c)
{
    // The mode and state are read once up front, so the branch below goes by the values this
    // update started with, even if a called function changes them.
    const int32_t mode = *c->sh.eFocusMode, state = *c->sh.eFocusState;
    MMIAFBakSomeInfo(afType, c);
    if (state == FOCUS_STATE_DETECTING && mode == FOCUS_MODE_CONTINUOUS) {
        // On an error the function returns early and MStage keeps its value; the stage moves on to
        // MMI_STAGE_GET_INFO after a successful update or when no branch applies.
        if (MMIAFDetectingUpdateInfo(flow, c) != 0)
            return;
    } else if ((state == FOCUS_STATE_RUNNING && mode == FOCUS_MODE_CONTINUOUS) ||
               (state == FOCUS_STATE_SINGLE_RUNNING && mode == FOCUS_MODE_SINGLE)) {
        if (MMIAFRunningUpdateInfo(flow, afType, c) != 0)
            return;
    }
    *c->sh.MStage = MMI_STAGE_GET_INFO;
}

}  // namespace mmi
