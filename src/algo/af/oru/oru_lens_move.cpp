// Lens moves and timing of the dual-camera core.
#include "algo/af/oru/oru_lens_move.h"

#include "algo/af/oru/af_lens_timing.h"
#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_search.h"
#include "platform/os.h"

namespace {

// Sends focus codes to the two camera lenses, either at once or after a wait fitted to the
// exposure, and computes the search ranges and contrast thresholds for a focus run. A single-frame
// move goes from OruAFSetVcmCode, which records the code in uiCurCodeBak, to
// AFSetCodeAfterFocusRectExpoDone, which gets its wait from AFCalcMovingLensDelayTime through
// af_ctrl and then calls the device. With two cameras in use, a move that has to wait is parked in
// bMovePending until bSecondPassDone is set, and both are then issued in time order. The parked
// code is read back from uiCurCodeBak, so it must be recorded before the delayed path runs.
constexpr int kCodeMax = 1023;
constexpr int kHistory = 6;
constexpr int32_t kVideoModeContinuous = 4;  // continuous video: moves walk in steps

// The FV-threshold history is shared by every core of the variant, per flow;
// its valid word, direction and falling counter are the core's own.
struct fv_low_history_t {
    // Newest first. A 0 marks an empty slot, so a sample of 0 never counts in the average.
    int32_t sample[kHistory];
    // Lens code of the previous call; a call with the same code adds no sample and reuses the
    // threshold.
    int32_t code;
    // Holds the value from before the single-frame scaling and the fast-preview override, so
    // neither builds up over repeated calls.
    int32_t threshold;
};
fv_low_history_t s_low[ORU_FLOWS];

uint32_t flow_code(int flow, uint32_t pri, uint32_t sec)
{
    return flow == 0 ? pri : sec;
}

// Leaves uiCurCodeBak alone, so callers record the code themselves. Any flow other than 0 moves
// lens 1, which is why callers sort out flow 2 first.
int move_flow(ST_AF_DATA_HANDLE *h, int flow, uint32_t code)
{
    return flow == 0 ? oru_dev_set_vcm_code(h, 0, code, 0) : oru_dev_set_vcm_code(h, 1, 0, code);
}

void wait_us(uint32_t us)
{
    if (us != 0)
        os_udelay(us);
}

bool fast_flow0(const ST_AF_DATA_HANDLE *h, int flow)
{
    // The higher-rate thresholds apply to flow 0 only, from 25 fps up, outside single-frame focus
    // and with enlarge_flag[0] clear. A missing control block also turns them off.
    const af_ctrl *c = h->af_ctrl[flow];
    return flow == 0 && h->iFps > 24 && c != nullptr && c->single_frame_af == 0 && h->enlarge_flag[0] == 0;
}

// T / (low + (high - low) * (T - from) / span): the divisor runs from the
// tuning's low to its high divisor across the span.
int32_t div_threshold(int32_t T, int32_t from, int32_t span, const vcm_info_t &v)
{
    // The product is formed in 64 bits so large contrast values cannot overflow it. With divisors
    // 4 and 16, from 2000 and span 4000, T = 4000 gives 4 + 12 * 2000 / 4000 = 10 and a result of
    // 400. Nothing clamps T to the span; both callers pass only values inside it.
    int64_t div = v.iThDivLow + (static_cast<int64_t>(v.iThDivHigh) - v.iThDivLow) *
                                    (static_cast<int64_t>(T) - from) / (span != 0 ? span : 1);
    // Divisor words that interpolate to 0 would divide by zero: 1 instead.
    // A negative divisor is taken as it comes.
    if (div == 0)
        div = 1;
    return static_cast<int32_t>(T / div);
}

// Flow 2 moves both lenses in one device call; any other flow is refused.
int move_both_or_refuse(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h,
                        const char *caller)
{
    // Refused before anything is recorded, so a bad flow leaves both uiCurCodeBak words as they
    // were.
    if (flow != 2) {
        ORU_LOGE_AT(caller, "%s, flow = %d error!!\n", caller, flow);
        return -1;
    }
    h->stFocusBlock[0].uiCurCodeBak = primary_code;
    h->stFocusBlock[1].uiCurCodeBak = secondary_code;
    return oru_dev_set_vcm_code(h, 2, primary_code, secondary_code);
}

}  // namespace

bool oru_one_camera_case(const ST_AF_DATA_HANDLE *h)
{
    // Mode 1 counts as single only while the camera is blocked, and aperture mode cancels either
    // single case. The zoom test stands apart: 101 to 400 means one camera even in aperture mode,
    // while 100 decides nothing by itself.
    const bool single = h->iSingalOrDualMode == 0 || (h->iSingalOrDualMode == 1 && h->iCameraIsBlock == 1);
    return (single && h->ucIsApertureMode == 0) || (h->iZoom >= 101 && h->iZoom <= 400);
}

// Moves without any exposure wait, even in single-frame focus; OruAFSetVcmCode is the variant that
// honours it. The old code is logged before it is overwritten, and the device status is returned.
int OruAFDirectSetVcmCode(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h)
{
    switch (flow) {
    case 0:
        ORU_LOGI("Set Pri Camera From %d to %d\n", static_cast<int>(h->stFocusBlock[0].uiCurCodeBak),
                 static_cast<int>(primary_code));
        h->stFocusBlock[0].uiCurCodeBak = primary_code;
        return oru_dev_set_vcm_code(h, 0, primary_code, 0);
    case 1:
        ORU_LOGI("Set Sec Camera From %d to %d\n", static_cast<int>(h->stFocusBlock[1].uiCurCodeBak),
                 static_cast<int>(secondary_code));
        h->stFocusBlock[1].uiCurCodeBak = secondary_code;
        return oru_dev_set_vcm_code(h, 1, 0, secondary_code);
    default:
        return move_both_or_refuse(flow, primary_code, secondary_code, h, __func__);
    }
}

int OruAFSetVcmCode(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h)
{
    // af_ctrl is indexed only for flows 0 and 1. Flow 2 or a null block leaves sf at 0, which
    // means an immediate move.
    const af_ctrl *c = (flow == 0 || flow == 1) ? h->af_ctrl[flow] : nullptr;
    const int sf = c != nullptr ? c->single_frame_af : 0;
    ORU_LOGI("[smartAf]OruAFSetVcmCode: flow = %d, primary_code = 0x%x, secondary_code = 0x%x, sf_opt = %d\n", flow,
             primary_code, secondary_code, sf);
    switch (flow) {
    case 0:
    case 1: {
        const uint32_t code = flow_code(flow, primary_code, secondary_code);
        // Must come before the delayed path, which may park this move and later take the code from
        // uiCurCodeBak rather than from its arguments.
        h->stFocusBlock[flow].uiCurCodeBak = code;
        if (sf != 1)
            return move_flow(h, flow, code);
        return AFSetCodeAfterFocusRectExpoDone(flow, primary_code, secondary_code, h);
    }
    default:
        return move_both_or_refuse(flow, primary_code, secondary_code, h, __func__);
    }
}

int AFSetFlowVcmCode(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h)
{
    // The two codes are not one per camera here. In continuous video they are stored as the walk
    // and target codes and no lens moves in this call. In other modes primary_code is ignored and
    // secondary_code fills both slots, so whichever flow is chosen gets the target.
    if (h->videoMode == kVideoModeContinuous) {
        h->iVideoWalkCode = static_cast<int32_t>(primary_code);
        h->iVideoTargetCode = static_cast<int32_t>(secondary_code);
        return 0;
    }
    return OruAFSetVcmCode(flow, secondary_code, secondary_code, h);
}

int AFSetCodeAfterFocusRectExpoDone(int flow, uint32_t primary_code, uint32_t secondary_code, ST_AF_DATA_HANDLE *h)
{
    // Both control blocks are required even for one flow, because the final step computes the
    // delays of both.
    if ((flow != 0 && flow != 1) || h->af_ctrl[0] == nullptr || h->af_ctrl[1] == nullptr) {
        ORU_LOGE("%s, flow = %d error!!\n", __func__, flow);
        return -1;
    }
    const uint32_t code = flow_code(flow, primary_code, secondary_code);
    // Also uses up a pending noDelayOnce for this flow, which gives a delay of 0 and so an
    // immediate move below.
    AFCalcMovingLensDelayTime(flow, h);
    const uint32_t delay = h->af_ctrl[flow]->delay_time;
    // There is no second lens to order against, so the wait is done here and nothing is parked.
    // The device status is not passed on: this path returns 0.
    if (oru_one_camera_case(h)) {
        wait_us(delay);
        move_flow(h, flow, code);
        return 0;
    }
    if (delay == 0) {
        move_flow(h, flow, code);
        h->bMovePending[flow] = 0;
    } else {
        // Only marked here; the lens stays put until a call finds bSecondPassDone equal to 1.
        h->bMovePending[flow] = 1;
    }
    if (h->bSecondPassDone != 1)
        return 0;

    // Both flows have their codes: issue what is pending in time order.
    AFCalcMovingLensDelayTime(0, h);
    // Delays are measured from the present moment, so those found when a move was parked are stale
    // by now and both are computed afresh.
    AFCalcMovingLensDelayTime(1, h);
    const uint32_t d0 = h->af_ctrl[0]->delay_time, d1 = h->af_ctrl[1]->delay_time;
    const uint32_t c0 = h->stFocusBlock[0].uiCurCodeBak, c1 = h->stFocusBlock[1].uiCurCodeBak;
    if (h->bMovePending[0] == 1 && h->bMovePending[1] == 1) {
        h->bMovePending[0] = h->bMovePending[1] = 0;
        // Equal delays allow one device call for both lenses. Otherwise the shorter wait runs
        // first and the second covers just the difference: with d0 = 3000 and d1 = 5000, lens 0
        // moves after 3000 us and lens 1 after 2000 more.
        if (d0 == d1) {
            wait_us(d0);
            oru_dev_set_vcm_code(h, 2, c0, c1);
        } else if (d0 < d1) {
            wait_us(d0);
            move_flow(h, 0, c0);
            wait_us(d1 - d0);
            move_flow(h, 1, c1);
        } else {
            wait_us(d1);
            move_flow(h, 1, c1);
            wait_us(d0 - d1);
            move_flow(h, 0, c0);
        }
    } else if (h->bMovePending[0] == 1) {
        wait_us(d0);
        move_flow(h, 0, c0);
        h->bMovePending[0] = 0;
    } else if (h->bMovePending[1] == 1) {
        wait_us(d1);
        move_flow(h, 1, c1);
        h->bMovePending[1] = 0;
    }
    return 0;
}

void AFCalcMovingLensDelayTime(int flow, ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = h->af_ctrl[flow];
    // Taken before the device queries, so the time they need is not part of this timestamp.
    const uint32_t now = os_get_us();
    uint32_t sof_time = 0, stat3a_time = 0;
    if (oru_dev_get_vsync_time(h, &sof_time) != 0)
        ORU_LOGE("[smartAf]AFFocusProcess: err in get_vsync_time\n");
    const int fps = oru_dev_get_frame_rate(h);
    if (oru_dev_get_stat3a_time(h, &stat3a_time) != 0)
        ORU_LOGE("[smartAf]AFFocusProcess: err in get_stat3a_time\n");
    // Without a frame rate or a frame start there is nothing to time against. The four times in
    // af_ctrl keep their earlier values and noDelayOnce stays set. A failed stat3a query, by
    // contrast, is only logged.
    if (fps == 0 || sof_time == 0) {
        ORU_LOGE("%s, params error, current fps:%d, sof_time:%u\n", __func__, fps, sof_time);
        return;
    }
    const uint32_t expo = c->start_expo_time + c->end_expo_time;
    // No exposure to wait for, or a one-shot request to skip the wait: all times become 0, and the
    // request is cleared so that the next call computes a real delay.
    if (expo == 0 || h->noDelayOnce[flow] == 1) {
        c->delay_time = c->before_time = c->lens_time = c->after_time = 0;
        h->noDelayOnce[flow] = 0;
        return;
    }
    af_lens_timing_t t;
    af_lens_timing(now, sof_time, stat3a_time, fps, c->start_expo_time, c->end_expo_time, c->vcm_info->lensMoveTimeMs,
                   &t, __func__);
    c->delay_time = t.delay_time;
    c->before_time = t.before_time;
    c->lens_time = t.lens_time;
    c->after_time = t.after_time;
}

int AFWaitStable(int flow, int stage, int hold_cnt, ST_AF_DATA_HANDLE *h)
{
    // Stays 0 when no lock is flagged, so exposure then cannot hold back the result.
    int32_t aeLockEffect = 0;
    if (h->stAELock[flow].bAElockFlag != 0)
        oru_dev_get_ae_lock_effect(h, &aeLockEffect);
    const int infinite_wait = h->stFocusBlock[flow].infinite_wait_frame_cnt;
    int need;
    // Search stages wait one frame more than the configured count: 2 configured means hold_cnt
    // must reach 3. Stage 9 needs 3 or 12 frames, which is about 100 ms at 30 and at 120 fps
    // alike. Other stages need no frames and depend only on the exposure lock.
    if (stage >= 1 && stage <= 5) {
        need = infinite_wait + 1;
    } else if (stage == 9) {
        need = h->iFps < 100 ? 3 : 12;
    } else {
        ORU_LOGD("[smartAf]%s: wrong stage\n", __func__);
        need = 0;
    }
    ORU_LOGD("[smartAf]%s: hold_cnt = %d, infinite_wait_frame_cnt = %d,aeLockEffect = %d\n", __func__, hold_cnt,
             infinite_wait, aeLockEffect);
    return (hold_cnt >= need && aeLockEffect != 1) ? 1 : 0;
}

void AFCalTripRange(int flow, af_trip_t *trip, const af_top_t *pos, int next_stage, ST_AF_DATA_HANDLE *h,
                    int af_type)
{
    const af_ctrl *c = h->af_ctrl[flow];
    const vcm_info_t &v = *c->vcm_info;
    const int32_t cur = pos->code;
    const int32_t focus_range = v.fullRange - v.offsetInit;
    const int32_t pos_offset = cur - v.offsetInit;
    ORU_LOGD("[smartAf]%s: focus_range = 0x%x, pos_offset = 0x%x, offsetInit = 0x%x, fullRange = 0x%x, range_old = "
             "0x%x\n",
             __func__, focus_range, pos_offset, v.offsetInit, v.fullRange, focus_range / 2);
    switch (next_stage) {
    case 2:
        trip->start_pos = cur;
        // Heads for the farther end so one pass covers the larger part. With offsetInit 100 and
        // fullRange 500, code 250 is 150 into a range of 400, below the half, and runs up to 500;
        // code 350 runs down to 100.
        if (static_cast<uint32_t>(pos_offset) < static_cast<uint32_t>(focus_range / 2)) {
            trip->end_pos = v.fullRange;
            trip->dir = 1;
        } else {
            trip->end_pos = v.offsetInit;
            trip->dir = -1;
        }
        trip->step = v.coarseStep;
        AFSetTripStep(flow, h, cur);
        break;
    case 4:
        trip->start_pos = cur;
        // Keeps the direction already in the trip, so the caller must have set it, and runs from
        // the present code to the end on that side.
        trip->end_pos = trip->dir == 1 ? v.fullRange : v.offsetInit;
        trip->step = v.coarseStep;
        AFSetTripStep(flow, h, cur);
        ORU_LOGD("[smartAf]: trip: step = 0x%x, dir = %d, start_pos = 0x%x, end_pos = 0x%x\n", trip->step, trip->dir,
                 trip->start_pos, trip->end_pos);
        break;
    case 6: {
        // The fine pass brackets the peak by one fineStep on each side, starting on the side the
        // trip comes from, and is clamped to the lens range. A peak at 300 with step 20 gives 280
        // to 320 for dir 1 and 320 to 280 for dir -1.
        const int32_t top = trip->top.code;
        if (trip->dir == -1) {
            const int32_t s = top + v.fineStep, e = top - v.fineStep;
            trip->start_pos = s > v.fullRange ? v.fullRange : s;
            trip->end_pos = e < v.offsetInit ? v.offsetInit : e;
        } else {
            const int32_t s = top - v.fineStep, e = top + v.fineStep;
            trip->start_pos = s < v.offsetInit ? v.offsetInit : s;
            trip->end_pos = e > v.fullRange ? v.fullRange : e;
        }
        trip->step = v.fineStep;
        AFSetTripStep(flow, h, cur);
        break;
    }
    case 11:
        trip->start_pos = cur;
        if (static_cast<uint32_t>(cur) < static_cast<uint32_t>(v.fullRange)) {
            trip->end_pos = v.fullRange;
            trip->dir = 1;
        } else {
            trip->end_pos = v.offsetInit;
            trip->dir = -1;
        }
        trip->step = v.coarseStep;
        trip->step_cnt = 0;
        break;
    case 12:
    case 13:
        break;
    case 14:
        // For type 2 the found peak is replaced by the lower end of the trip or offsetInit,
        // whichever is smaller: an upward trip from 120 with offsetInit 100 ends at 100, one from
        // 80 at 80. This must run before start_pos and end_pos are overwritten below.
        if (af_type == 2) {
            const uint32_t limit = static_cast<uint32_t>(trip->dir == 1 ? trip->start_pos : trip->end_pos);
            const uint32_t inf = static_cast<uint32_t>(v.offsetInit);
            trip->top.code = static_cast<int32_t>(limit < inf ? limit : inf);
        }
        trip->start_pos = cur;
        trip->end_pos = trip->top.code;
        trip->dir = static_cast<uint32_t>(trip->end_pos) < static_cast<uint32_t>(cur) ? -1 : 1;
        break;
    default:
        ORU_LOGI("[smartAf]%s: wrong af run stage\n", __func__);
        break;
    }
    // Single-frame runs go one fineStep past the end just chosen. The limit is 0 to 1023 rather
    // than the module's own range, so an end at fullRange 500 with step 20 becomes 520.
    if (c->single_frame_af == 1) {
        int32_t e = trip->end_pos + v.fineStep * trip->dir;
        trip->end_pos = e <= 0 ? 0 : (e > kCodeMax ? kCodeMax : e);
    }
    ORU_LOGD("[smartAf]%s: next stage %d, start_pos:0x%.3x, end_pos:0x%.3x\n", __func__, next_stage, trip->start_pos,
             trip->end_pos);
}

int AFGetFVLowTH(int flow, int code, int top_contrast, int sample, ST_AF_DATA_HANDLE *h, int direction)
{
    fv_low_history_t &s = s_low[flow == 0 ? 0 : 1];
    oru_low_th_state_t &st = h->lowThState[flow == 0 ? 0 : 1];
    const af_ctrl *c = h->af_ctrl[flow];
    const int sf = c != nullptr ? c->single_frame_af : 0;
    // A first call or a change of direction starts a new history, because samples from the other
    // direction would distort the average.
    if (st.valid == 0 || st.dir != direction) {
        s.sample[0] = sample;
        for (int i = 1; i < kHistory; i++)
            s.sample[i] = 0;
        s.code = 0;
        s.threshold = 0;
        st.falling = 0;
        st.valid = 1;
    } else if (code != s.code) {
        for (int i = kHistory - 1; i > 0; i--)
            s.sample[i] = s.sample[i - 1];
        s.sample[0] = sample;
    }
    ORU_LOGD("AFGetFVLowTH = %d\n", st.falling);
    int32_t sum = 0, n = 0;
    // Averages the newest three filled slots, the present sample included. After 500 alone the
    // average is 500 and the falling count stays; a following 450 makes it 475, and 450 counts as
    // falling.
    for (int i = 0; i < 3; i++) {
        if (s.sample[i] != 0) {
            sum += s.sample[i];
            n++;
        }
    }
    const int32_t avg = n != 0 ? sum / n : 0;
    const int32_t T = top_contrast;
    int32_t th;
    // Same lens position: the stored threshold is returned again, lowered by 6 percent in
    // single-frame mode, and the falling count is untouched.
    if (code == s.code) {
        th = sf == 1 ? static_cast<int32_t>(static_cast<float>(s.threshold) * 0.94f) : s.threshold;
    } else {
        if (n != 0) {
            if (sample < avg)
                st.falling++;
            else if (sample > avg)
                st.falling = 0;
        }
        // The allowed drop shrinks as contrast grows: a quarter up to 2000 (1000 gives 750), an
        // interpolated share up to 6000, then 6 percent.
        if (T <= 2000) {
            th = T - (T >> 2);
        } else if (T <= 6000) {
            // In this middle band, once the falling count passes 4 the sample itself becomes the
            // threshold and the count starts over. A sample equal to the average neither adds to
            // the count nor clears it.
            if (st.falling <= 4) {
                th = T - div_threshold(T, 2000, 4000, h->vcm_info);
            } else {
                st.falling = 0;
                th = sample;
            }
        } else {
            th = static_cast<int32_t>(static_cast<float>(T) * 0.94f);
        }
        s.threshold = th;
    }
    // Replaces the result above but not s.threshold, and the history and falling count have
    // already been updated.
    if (fast_flow0(h, flow)) {
        const float f = T < 4096 ? 0.90f : T < 8192 ? 0.92f : T < 16384 ? 0.95f : T < 32768 ? 0.96f : 0.98f;
        th = static_cast<int32_t>(static_cast<float>(T) * f);
    }
    ORU_LOGD("[smartAF] %s top_contrast %d threshold %d\n", __func__, T, th);
    s.code = code;
    st.dir = direction;
    return th;
}

// Needs no history: the threshold is the top contrast plus a margin, from a quarter at or below
// iHighThFvLow (1000 gives 1250) down to a sixteenth above iHighThFvHigh, with an interpolated
// divisor between. Fast preview replaces this with 2 to 5 percent.
int AFGetFVHighTH(int flow, int top_contrast, ST_AF_DATA_HANDLE *h)
{
    const vcm_info_t &v = h->vcm_info;
    const int32_t T = top_contrast;
    int32_t th;
    if (T <= v.iHighThFvLow)
        th = T + T / 4;
    else if (T > v.iHighThFvHigh)
        th = T + T / 16;
    else
        th = T + div_threshold(T, v.iHighThFvLow, v.iHighThFvHigh - v.iHighThFvLow, v);
    if (fast_flow0(h, flow)) {
        const float f = T < 8192 ? 1.05f : T < 16384 ? 1.04f : T < 32768 ? 1.03f : 1.02f;
        th = static_cast<int32_t>(static_cast<float>(T) * f);
    }
    ORU_LOGD("[smartAF] %s High Threshold %d\n", __func__, th);
    return th;
}

// Note the order: max comes before min. Returns 1 when the value was already in range and 0 when
// it was changed, so 1100 with max 1023 writes 1023 and returns 0. Both limits count as inside.
int AFClampValue(int value, int max, int min, int *out)
{
    if (value > max) {
        *out = max;
        return 0;
    }
    if (value < min) {
        *out = min;
        return 0;
    }
    *out = value;
    return 1;
}
