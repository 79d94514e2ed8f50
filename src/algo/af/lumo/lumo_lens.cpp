// Lens moves, frame waits, trip ranges and FV thresholds of the
// single-camera core. The time of the last move and the threshold history
// are kept per core in the handle: shared by all cores, a second camera's
// moves and samples would overwrite this core's, and its waits and
// thresholds would be computed from another lens's data.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"
#include "algo/af/oru/af_lens_timing.h"

namespace lumo {

namespace {

constexpr int32_t kCodeMax = 1023;

// A missing device or hook gives -1, which LumoAFSetVcmCode handles like a move the driver
// refused.
int move_now(ST_AF_DATA_HANDLE *h, int32_t code)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d == nullptr || d->af_set_vcm_code == nullptr)
        return -1;
    return d->af_set_vcm_code(d, h->flow, code, 0);
}

void clamp_code(int32_t &c)
{
    if (c < 0)
        c = 0;
    if (c > kCodeMax)
        c = kCodeMax;
}

}  // namespace

// The upper bound comes before the lower one in the argument list. Returns 1 if the value was
// within the bounds, which are inclusive, and 0 if it was cut: 1100 with bounds 1023 and 0 stores
// 1023 and returns 0. The out pointer may be null when only the test is wanted.
int AFClampValue(int32_t value, int32_t max, int32_t min, int32_t *out)
{
    int32_t v = value;
    int inside = 1;
    if (value > max) {
        v = max;
        inside = 0;
    } else if (value < min) {
        v = min;
        inside = 0;
    }
    if (out != nullptr)
        *out = v;
    return inside;
}

// Works out how long a move must be put off to fit the exposure and leaves the result in af_ctrl,
// where LumoAFSetVcmCode reads delay_time.
void AFCalcMovingLensDelayTime(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    af_ctrl *c = h->af_ctrl;
    ZelAFDeviceImpl *d = h->afdevice;
    if (c == nullptr)
        return;
    const uint32_t now = os_get_us();
    // Starting from 0 lets a missing vsync hook end in the parameter check below, which returns
    // and leaves the four stored times as they were. A missing stat3a hook does not stop the
    // calculation; it goes on with 0.
    uint32_t sof = 0, stat = 0;
    if (d->af_get_vsync_time == nullptr || d->af_get_vsync_time(d, &sof) != 0)
        LUMO_LOGE("[smartAf]AFFocusProcess: err in get_vsync_time\n");
    const int fps = d->af_get_frame_rate != nullptr ? d->af_get_frame_rate(d) : 0;
    if (d->af_get_stat3a_time == nullptr || d->af_get_stat3a_time(d, &stat) != 0)
        LUMO_LOGE("[smartAf]AFFocusProcess: err in get_stat3a_time\n");
    if (fps == 0 || sof == 0) {
        LUMO_LOGE("%s, params error, current fps:%d, sof_time:%u\n", __func__, fps, sof);
        return;
    }
    const uint32_t expo = c->start_expo_time + c->end_expo_time;
    if (expo == 0 || h->noDelayOnce == 1) {
        c->delay_time = c->before_time = c->lens_time = c->after_time = 0;
        // The request to skip the delay holds for one move only. It is also used up when the
        // exposure sum is 0.
        h->noDelayOnce = 0;
        return;
    }
    af_lens_timing_t t;
    af_lens_timing(now, sof, stat, fps, c->start_expo_time, c->end_expo_time, h->vcm_info.lensMoveTimeMs, &t,
                   __func__);
    c->delay_time = t.delay_time;
    c->before_time = t.before_time;
    c->lens_time = t.lens_time;
    c->after_time = t.after_time;
}

// Records the code as the position, waits as long as the mode and the lens demand, then moves. The
// waits block the calling thread.
void LumoAFSetVcmCode(int flow, int32_t code, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    h->pos = code;
    af_ctrl *c = h->af_ctrl;
    if (c != nullptr && c->single_frame_af == 1) {
        AFCalcMovingLensDelayTime(flow, core);
        if (c->delay_time != 0) {
            LUMO_LOGD("%s, moving lens delay time:%d!!\n", __func__, static_cast<int32_t>(c->delay_time));
            os_udelay(c->delay_time);
        }
    }
    const int32_t interval = h->vcm_info.minMoveIntervalMs;
    // Without a minimum interval the lens is moved once, with no time stamp and no second try.
    if (interval <= 0) {
        (void)move_now(h, code);
        return;
    }
    const uint32_t now = os_get_ms();
    // Subtracting as unsigned keeps the difference right when the millisecond counter wraps. With
    // an interval of 10, a last move at 1000 and now 1004, the elapsed 4 leads to a wait of 6. A
    // negative result means the stamp is no use for spacing, and no wait is made.
    const int32_t elapsed = static_cast<int32_t>(now - static_cast<uint32_t>(h->lastMoveMs));
    if (elapsed >= 0 && elapsed < interval) {
        LUMO_LOGD("%s delay:%d\n", __func__, interval - elapsed);
        os_mdelay(static_cast<uint32_t>(interval - elapsed));
    }
    // The clock is read again because the wait above may have passed; the stamp must be the time
    // of the move, not of the call.
    h->lastMoveMs = static_cast<int32_t>(os_get_ms());
    if (move_now(h, code) != 0) {
        LUMO_LOGE("%s set code fail.delay:%d ms\n", __func__, interval);
        // A failed move gets one more try after a full interval. Its result is only logged, so the
        // caller does not learn of a second failure.
        os_mdelay(static_cast<uint32_t>(interval));
        const int r = move_now(h, code);
        LUMO_LOGE("%s set code again result [%d]\n", __func__, r);
    }
}

// Answers 1 once the hold count reaches the number for the stage and frame rate, unless the lock
// effect reads 1. With infinite_wait_frame_cnt at 2, stage 1 needs 3 frames below 100 fps and 12
// from there on. An unknown stage needs none.
int AFWaitStable(int32_t stage, int32_t holdCnt, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ZelAFDeviceImpl *d = h->afdevice;
    int32_t effect = 0;
    if (h->bAElockFlag == 1 && d->af_get_ae_lock_effect != nullptr)
        (void)d->af_get_ae_lock_effect(d, &effect);
    const bool fast = h->iFps >= 100;
    const int32_t wait = h->infinite_wait_frame_cnt + 1;
    int32_t need;
    if (stage == 1)
        need = fast ? 12 : wait;
    else if (stage >= 2 && stage <= 5)
        need = fast ? 3 : wait;
    else if (stage == 9)
        need = fast ? 12 : 3;
    else {
        LUMO_LOGI("[smartAf]AFWaitAEStable: wrong stage\n");
        need = 0;
    }
    LUMO_LOGD("[smartAf]hold_cnt = %d, infinite_wait_frame_cnt = %d\n", holdCnt, h->infinite_wait_frame_cnt);
    return (holdCnt >= need && effect != 1) ? 1 : 0;
}

// Sets where the next stage's lens run starts, ends and in which direction it goes. Stages 4, 6
// and 14 build on the direction, peak or ends left in the trip by earlier stages, so the same trip
// object must be carried through the run.
void AFCalTripRange(int flow, af_trip_t *trip, int32_t currPos, int32_t nextStage, zel_afcore_t *core, int32_t afType)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    const int32_t focusRange = v.fullRange - v.offsetInit;
    const int32_t posOffset = currPos - v.offsetInit;
    LUMO_LOGD("[smartAf]AFCalTripRange: focus_range = 0x%x, pos_offset = 0x%x, offsetInit = 0x%x, fullRange = 0x%x, "
              "range_old = 0x%x\n",
              focusRange, posOffset, v.offsetInit, v.fullRange, focusRange / 2);
    bool stepped = false;
    switch (nextStage) {
    case 2:
        trip->start_pos = currPos;
        // A lens in the lower half of the range runs up, otherwise down. With offsetInit 100 and
        // fullRange 900 the half is 400: position 300 has offset 200 and runs to 900, position 600
        // has offset 500 and runs to 100.
        if (static_cast<uint32_t>(posOffset) < static_cast<uint32_t>(focusRange / 2)) {
            trip->end_pos = v.fullRange;
            trip->dir = 1;
        } else {
            trip->end_pos = v.offsetInit;
            trip->dir = -1;
        }
        stepped = true;
        break;
    case 4:
        trip->start_pos = currPos;
        trip->end_pos = trip->dir == 1 ? v.fullRange : v.offsetInit;
        stepped = true;
        LUMO_LOGD("[smartAf]: trip: step = 0x%x, dir = %d, start_pos = 0x%x, end_pos = 0x%x\n", v.coarseStep,
                  trip->dir, trip->start_pos, trip->end_pos);
        break;
    case 6: {
        const int32_t top = trip->top.code;
        // The run covers one fine step on each side of the peak, in the trip's direction. Peak 500
        // with fineStep 8 and dir 1 gives 492 to 508; the checks below keep both ends within the
        // lens range.
        int32_t s = trip->dir == -1 ? top + v.fineStep : top - v.fineStep;
        int32_t e = trip->dir == -1 ? top - v.fineStep : top + v.fineStep;
        if (trip->dir == -1) {
            s = s > v.fullRange ? v.fullRange : s;
            e = e < v.offsetInit ? v.offsetInit : e;
        } else {
            s = s < v.offsetInit ? v.offsetInit : s;
            e = e > v.fullRange ? v.fullRange : e;
        }
        trip->start_pos = s;
        trip->end_pos = e;
        stepped = true;
        break;
    }
    case 11:
        trip->start_pos = currPos;
        if (static_cast<uint32_t>(currPos) < static_cast<uint32_t>(v.fullRange)) {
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
    case 14: {
        if (afType == 2) {
            // The limit is the lower end of the old run in either direction. It must be read
            // before the start, end and direction are replaced below.
            const int32_t limit = trip->dir == 1 ? trip->start_pos : trip->end_pos;
            trip->top.code = static_cast<uint32_t>(limit) < static_cast<uint32_t>(v.offsetInit) ? limit : v.offsetInit;
        }
        trip->start_pos = currPos;
        trip->end_pos = trip->top.code;
        trip->dir = static_cast<uint32_t>(trip->end_pos) < static_cast<uint32_t>(currPos) ? -1 : 1;
        break;
    }
    default:
        LUMO_LOGI("[smartAf]AFCalTripRange: wrong af run stage\n");
        break;
    }
    if (stepped) {
        trip->step = v.coarseStep;
        if (v.iRangeMode == 1)
            AFSetFineStepNearInfinity(core);
    }
    if (h->af_ctrl != nullptr && h->af_ctrl->single_frame_af == 1) {
        const int32_t ext = v.iRangeMode == 1 ? v.fineStep : trip->step;
        // In single-frame mode the run goes one step further, within 0 to 1023: an end of 1000
        // with step 40 and dir 1 becomes 1040 and is cut to 1023.
        trip->end_pos += ext * trip->dir;
        clamp_code(trip->end_pos);
    }
    LUMO_LOGD("[smartAf]AFCalTripRange: next stage %d, start_pos:0x%.3x, end_pos:0x%.3x\n", nextStage, trip->start_pos,
              trip->end_pos);
}

// Gives the FV value below which a sample counts as a fall from T. State is kept in fvTh between
// calls, so calls must follow the lens run in order; a change of direction starts the history
// afresh.
int32_t AFGetFVLowTH(int32_t code, int32_t T, int32_t sample, zel_afcore_t *core, int32_t direction)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    lumo_fv_th_t &s = h->fvTh;
    if (h->fvThValid == 0 || direction != h->fvThDir) {
        memset(s.hist, 0, sizeof(s.hist));
        s.hist[0] = sample;
        s.lastCode = 0;
        s.lastTh = 0;
        s.fallCnt = 0;
        h->fvThValid = 1;
    } else if (code != s.lastCode) {
        // Only a new lens code adds a sample, so repeated calls at one position do not fill the
        // history with the same place.
        memmove(&s.hist[1], &s.hist[0], 5 * sizeof(int32_t));
        s.hist[0] = sample;
    }
    LUMO_LOGD("AFGetFVLowTH = %d\n", s.fallCnt);
    int64_t sum = 0;
    int32_t n = 0;
    for (int i = 0; i < 3; i++)
        if (s.hist[i] != 0) {
            sum += s.hist[i];
            n++;
        }
    // A face in focus while the screen is the AF-assist light (fast face mode).
    const bool faceFlash = h->face.bFaceDetect == 1 && v.bFaceQuickMode == 1;
    const float factor = faceFlash ? 0.96f : 0.94f;
    const int32_t single = h->af_ctrl != nullptr ? h->af_ctrl->single_frame_af : 0;
    int32_t th;
    if (code == s.lastCode) {
        // The lowered value is not written back to lastTh, so repeated calls at one code do not
        // push the threshold down step by step.
        th = single == 1 ? algo_sat_i32(static_cast<double>(static_cast<float>(s.lastTh) * factor)) : s.lastTh;
    } else {
        if (n != 0) {
            const int64_t avg = sum / n;
            // The average includes the current sample. An equal sample leaves the count alone;
            // only a rise clears it.
            if (sample < avg)
                s.fallCnt++;
            else if (sample > avg)
                s.fallCnt = 0;
        }
        const int32_t lo = v.lowThFvLow, hi = v.lowThFvHigh;
        if (T <= lo) {
            th = T - (T >> 2);
        } else if (T <= hi) {
            if (s.fallCnt <= 4) {
                const int64_t span = hi != lo ? static_cast<int64_t>(hi) - lo : 1;
                // The divisor slides from iThDivLow to iThDivHigh across the band. For a band of
                // 1000 to 3000, divisors 4 and 16 and T 2000 it is 4 + 12 * 1000 / 2000 = 10, so
                // the threshold is 1800.
                int64_t div = v.iThDivLow + (static_cast<int64_t>(v.iThDivHigh) - v.iThDivLow) * (T - lo) / span;
                if (div == 0)
                    div = 1;  // tuning divisors that interpolate to 0 would divide by zero
                th = lumo_sat_i64(T - T / div);
            } else {
                // At the fifth fall without a rise between, the sample itself becomes the
                // threshold and the count starts again.
                s.fallCnt = 0;
                th = sample;
            }
        } else {
            th = algo_sat_i32(static_cast<double>(static_cast<float>(T) * factor));
        }
        s.lastTh = th;
    }
    // Stored last because the history update and the choice of threshold above both compare
    // against the previous code.
    s.lastCode = code;
    h->fvThDir = direction;
    return th;
}

// Mirror of AFGetFVLowTH without any history: T is raised by a quarter up to iHighThFvLow, by a
// sixteenth above iHighThFvHigh, and between them by an interpolated divisor. T 1000 in the low
// band gives 1250; a divisor of 10 turns 2000 into 2200. The sums are taken in 64 bits because T
// plus its share can pass 32.
int32_t AFGetFVHighTH(int32_t T, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    if (T <= v.iHighThFvLow)
        return lumo_sat_i64(static_cast<int64_t>(T) + T / 4);
    if (T > v.iHighThFvHigh)
        return lumo_sat_i64(static_cast<int64_t>(T) + T / 16);
    const int64_t span = v.iHighThFvHigh != v.iHighThFvLow ? static_cast<int64_t>(v.iHighThFvHigh) - v.iHighThFvLow : 1;
    int64_t div = v.iThDivLow + (static_cast<int64_t>(v.iThDivHigh) - v.iThDivLow) * (T - v.iHighThFvLow) / span;
    if (div == 0)
        div = 1;  // tuning divisors that interpolate to 0 would divide by zero
    return lumo_sat_i64(static_cast<int64_t>(T) + T / div);
}

}  // namespace lumo
