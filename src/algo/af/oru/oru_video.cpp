// Video focus process of the dual-camera core.
#include "algo/af/oru/oru_video.h"

#include <cstdlib>

#include "algo/af/oru/oru_core_if.h"
#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_fv.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_peer.h"

namespace {
// The usual path through the stages is 8, 9, 10, 11, 12, 13, 14. The climb can also go from 11
// straight to 13 or 14, and 15 is entered when the step count passes its limit. Some of these
// numbers are also passed to the shared wait and trip-range routines, so they cannot be renumbered
// here alone.
constexpr int kStart = 8, kWait = 9, kFirst = 10, kClimb = 11, kRewind = 12, kSecond = 13, kToTop = 14,
              kAbort = 15;
constexpr int32_t kFlatTop = 47;  // a top this close to the trip-end contrast is a plateau

void move(ST_AF_DATA_HANDLE *h, int32_t code)
{
    OruAFSetVcmCode(0, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
}

// Appends the current reading to the primary curve. step_cnt is both the write index and the count
// that the process compares with ORU_VIDEO_MAX_STEPS: after point 58 is written it stands at 59,
// and the next frame aborts the run.
void record(ST_AF_DATA_HANDLE *h)
{
    af_trip_t &info = h->trip[0];
    af_focus_block_t &b = h->stFocusBlock[0];
    // A count outside the curve's 60 points would write past it.
    if (info.step_cnt >= 0 && info.step_cnt < AF_CURVE_POINTS) {
        b.curve[0].pt[info.step_cnt] = af_point_t{b.curr_pos.contrast, b.curr_pos.code, 0};
        info.step_cnt++;
    }
}

// Promotes histtop to top when its contrast is higher, or on a tie when its code is lower: top
// 0x120 and histtop 0x100, both at contrast 800, give top 0x100. A second call with nothing new
// changes nothing.
void take_better_last(af_trip_t *info)
{
    if (info->histtop.contrast > info->top.contrast ||
        (info->histtop.contrast == info->top.contrast && info->histtop.code < info->top.code))
        info->top = info->histtop;
}

// One step from code in the trip's direction; false when the trip is at its end.
bool step(int flow, af_trip_t *info, af_top_t *cur, ST_AF_DATA_HANDLE *h)
{
    int32_t next = cur->code;
    const int found = AFGetNextCode(flow, info, cur->code, info->dir, &next, h);
    if (found == 1)
        cur->code = next;
    // Without a next code cur keeps its code. With one, cur holds the new code beside the contrast
    // of the old position until the next frame's reading, so callers copy cur before stepping if
    // they need the measured point.
    return found == 1;
}

void reverse(af_trip_t *info, const vcm_info_t *v, int32_t code)
{
    AFReverseTrip(v, info, code);
}

// Closes a search: the recorded curve is analysed with the trip's top, the analysis is judged, and
// the trip range is computed for the walk to the top.
void analyse_end(zel_afcore_t *core, ST_AF_DATA_HANDLE *h)
{
    af_trip_t &info = h->trip[0];
    int top_index = 0;
    AFAnalysisFV(h->stFocusBlock[0].curve[0].pt, &info, &info.top, 0, 0, &top_index, h, 0);
    // Judged after AFAnalysisFV has worked on the trip; the verdict is kept in the run words and
    // also steers the range calculation.
    h->run.iVideoJudgeResult = AFJudgeResult(&info.af_analysis);
    AFCalTripRange(0, &info, &h->stFocusBlock[0].curr_pos, kToTop, h, h->run.iVideoJudgeResult);
    (void)core;
}

void unlock_ae(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    // (no device table or no AE-lock slot: nothing to call)
    if (d != nullptr && d->af_set_ae_lock != nullptr)
        d->af_set_ae_lock(d, 0, 0);
    // Cleared even when there was no device call to make, so that the wait stage of the next run
    // takes the lock again.
    h->stAELock[0].bAElockFlag = 0;
}

// The process ends, done; AE is released only on the top (an abort leaves it
// locked for the run reset to release).
void finish(zel_afcore_t *core, ST_AF_DATA_HANDLE *h, bool on_top)
{
    OruAFSetFocusResult(0, 1, core);
    h->stage[0] = 0;
    h->stFocusBlock[0].bRunDone = 1;
    if (on_top)
        unlock_ae(h);
}

void set_window(ST_AF_DATA_HANDLE *h)
{
    if (oru_dev_set_stat_area(h, 0, &h->win.cur.stNormalRect[0], 1) != 0)
        ORU_LOGE_AT("OruDualCameraVAFFocusProcess", "[smartAf]VAFFocusProcess: err in af_set_stat_area\n");
}
}  // namespace

uint32_t AFGetVideoStride(int32_t coarse_step, int32_t stride_ratio)
{
    // The ratio counts sixteenths of a coarse step: 32 with ratio 8 gives 256 >> 4 = 16. Products
    // below 16 give a stride of 0.
    return (static_cast<uint32_t>(coarse_step) * static_cast<uint32_t>(stride_ratio)) >> 4;
}

// Judges one point of the first climb and returns the next stage. It sorts the reading into four
// cases: the peak is passed, still inside the threshold band, a plateau at the trip's end, or a
// new top. cur->code leaves as the next lens code; the early kToTop returns send no lens command,
// because the to-top stage commands the lens itself.
int RecogniseVideoCurve(int flow, af_trip_t *info, af_top_t *cur, const vcm_info_t *vcm, int32_t *rewind,
                        ST_AF_DATA_HANDLE *h)
{
    const int32_t low = AFGetFVLowTH(flow, cur->code, info->top.contrast, cur->contrast, h, info->dir);
    const int32_t high = AFGetFVHighTH(flow, info->top.contrast, h);
    const bool edge = AFIsTripEnd(info, cur->code) != 0;
    int result;
    // The peak lies behind the lens: the contrast fell to the low threshold, or the trip ended
    // without beating the top. With top 1000 and low 900, a reading of 880 ends the climb
    // anywhere, and 990 ends it at the trip's end.
    if (cur->contrast <= low || (cur->contrast <= info->top.contrast && edge)) {
        take_better_last(info);
        ORU_LOGD("try top code 0x%x found!!!!!!!\n", (unsigned)info->top.code);
        reverse(info, vcm, cur->code);
        ORU_LOGD("trip [0x%x -> 0x%x, dir %d]!!!!!!!\n", (unsigned)info->start_pos, (unsigned)info->end_pos, info->dir);
        int32_t rw = info->top.code;
        // The rewind code is one step from the top in the direction the reversal left in
        // info->dir, so the trip must be reversed first. With dir now -1, top 0x120 and a step of
        // 0x20 it is 0x100, and the second search then starts beyond the top.
        if (AFGetNextCode(flow, info, info->top.code, info->dir, &rw, h) != 1) {
            ORU_LOGE("%s line %d:next vcmcode will out of range!!!!!!!\n", __func__, __LINE__);
            cur->code = info->top.code;
            return kToTop;
        }
        *rewind = rw;
        step(flow, info, cur, h);
        ORU_LOGD("try rewind to 0x%x!!!!!!!\n", (unsigned)rw);
        result = kRewind;
    } else if (cur->contrast <= high && !edge) {
        // Inside the band a reading does not replace the top; the best one that at least equals
        // the top is kept in histtop instead. It is stored before the step below changes
        // cur->code.
        if (cur->contrast >= info->top.contrast &&
            (cur->contrast > info->histtop.contrast ||
             (cur->contrast == info->histtop.contrast && cur->code < info->histtop.code)))
            info->histtop = *cur;
        step(flow, info, cur, h);
        result = kClimb;
    } else if (cur->contrast <= high && std::abs(info->top.contrast - cur->contrast) <= kFlatTop) {
        // Reached only at the trip's end with a reading above the top but by no more than
        // kFlatTop, such as 1030 against 1000 with a high threshold of 1050. The end point becomes
        // the top and the second search starts from here without a rewind.
        reverse(info, vcm, cur->code);
        info->top = *cur;
        result = step(flow, info, cur, h) ? kSecond : kClimb;
    } else {
        // Stored before stepping, so that when no further code exists the run ends on this point.
        info->top = *cur;
        if (!step(flow, info, cur, h)) {
            ORU_LOGE("%s line %d:next vcmcode will out of range!!!!!!!\n", __func__, __LINE__);
            return kToTop;
        }
        result = kSecond;
    }
    move(h, cur->code);
    return result;
}

// Judges one point of the second search, returning kSecond to go on or kToTop when the peak is
// settled. Apart from the return at the trip's edge and the one after a new top without a next
// code, it also commands the lens.
int SearchVideoTop(int flow, af_trip_t *info, af_top_t *cur, const vcm_info_t *vcm, ST_AF_DATA_HANDLE *h)
{
    const int32_t low = AFGetFVLowTH(flow, cur->code, info->top.contrast, cur->contrast, h, info->dir);
    const int32_t stride = static_cast<int32_t>(AFGetVideoStride(vcm->coarseStep, vcm->videoStrideRatio));
    const bool edge = AFIsTripEnd(info, cur->code) != 0;
    if (cur->contrast > low && cur->contrast > info->top.contrast) {
        if (edge) {
            info->top.code = cur->code;
            return kToTop;
        }
        info->top = *cur;
        if (!step(flow, info, cur, h)) {
            ORU_LOGI("[smartAf]%s line %d:next vcmcode will out of range!!!!!!!\n", __func__, __LINE__);
            return kToTop;
        }
        move(h, cur->code);
        return kSecond;
    }
    bool to_top;
    if (cur->contrast > low && !edge) {
        // step() overwrites the code in cur, so the measured pair is saved first. The contrast is
        // not above the top in this branch, so histtop is replaced only on a tie with the top.
        const af_top_t seen = *cur;
        if (step(flow, info, cur, h)) {
            if (seen.contrast >= info->top.contrast && seen.contrast >= info->histtop.contrast)
                info->histtop = seen;
            move(h, cur->code);
            return kSecond;
        }
        ORU_LOGI("[smartAf]%s line %d:next vcmcode will out of range!!!!!!!\n", __func__, __LINE__);
        to_top = std::abs(info->top.code - cur->code) <= stride;
    } else {
        take_better_last(info);
        ORU_LOGD("top code 0x%x found!!!!!!!\n", (unsigned)info->top.code);
        to_top = std::abs(info->top.code - cur->code) < stride;
    }
    // A top close by is taken directly. With stride 16 and top 256, a lens at 268 goes straight to
    // 256, while one at 288 takes a step with dir -1 and leaves the rest to the to-top stage.
    if (to_top) {
        cur->code = info->top.code;
    } else {
        info->dir = info->top.code > cur->code ? 1 : -1;
        step(flow, info, cur, h);
    }
    move(h, cur->code);
    return kToTop;
}

// Runs one stage of the primary flow's state machine per call, with kStart running on into kWait.
// The contrast read at the top belongs to the code set by an earlier call, so each stage uses it
// before choosing the next code. Returns 0 once a stage has run and -1 when the arguments or
// records are unusable.
int OruDualCameraVAFFocusProcess(int flow, int unused, zel_afcore_t *core)
{
    (void)unused;
    // Without a core there is no context to work on.
    if (core == nullptr || core->handle == nullptr)
        return -1;
    auto *h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    if (flow != 0) {
        ORU_LOGE("%s: VAF err(flow:%d): only support main flow auto-focus in video mode!!!\n", __func__, flow);
        return -1;
    }
    // The primary's af_ctrl record (created by the init) holds the codes every
    // stage reads; without it a step would dereference NULL.
    if (h->af_ctrl[0] == nullptr || h->af_ctrl[0]->vcm_info == nullptr)
        return -1;
    const vcm_info_t *v = h->af_ctrl[0]->vcm_info;
    af_trip_t &info = h->trip[0];
    af_focus_block_t &b = h->stFocusBlock[0];
    af_top_t &cur = b.curr_pos;
    int32_t &stage = h->stage[0];
    if (info.step_cnt > ORU_VIDEO_MAX_STEPS) {
        ORU_LOGD("%s,step_cnt too large, step_cnt:%d\n", __func__, info.step_cnt);
        stage = kAbort;
    }
    if (OruVAFGetIspDatA(0, h) != 0)
        ORU_LOGE("%s,OruVAFGetIspDatA error!\n", __func__);
    cur.contrast = static_cast<int32_t>(h->stStat[0].uiFvNorm[1]);
    ORU_LOGI("[smartAf]%s: VCAF move stage %d, dir %d, [0x%3x->0x%3x], curr[0x%.3x, %d], top[0x%.3x, %d]######\n",
             __func__, stage, info.dir, (unsigned)info.start_pos, (unsigned)info.end_pos, (unsigned)cur.code,
             cur.contrast, (unsigned)info.top.code, info.top.contrast);
    const uint32_t stride = AFGetVideoStride(v->coarseStep, v->videoStrideRatio);
    switch (stage) {
    case kStart: {
        set_window(h);
        b.infinite_wait_frame_cnt = h->iFps < 100 ? 2 : 4;
        cur.code = static_cast<int32_t>(b.uiCurCodeBak);
        const int32_t grid = AFAdjustCurrCode(v, cur.code, h);
        // The lens is commanded only when the adjusted code differs from the saved one, so the
        // climb starts from the code that cur holds.
        if (grid != cur.code) {
            cur.code = grid;
            move(h, grid);
        }
        h->run.iVideoFrameCnt = 0;
        info.hold_cnt = 0;
        stage = kWait;
        [[fallthrough]];  // the wait starts in this frame
    }
    case kWait:
        // hold_cnt is raised further down, so this covers the first six wait frames, counts 0 to
        // 5.
        if (h->iFps >= 100 && info.hold_cnt < 6)
            set_window(h);
        // The flag keeps the lock request to one per run, however many frames the wait takes.
        if (h->stAELock[0].bAElockFlag == 0) {
            ZelAFDeviceImpl *d = h->afdevice;
            if (d != nullptr && d->af_set_ae_lock != nullptr)
                d->af_set_ae_lock(d, 0, 1);
            h->stAELock[0].bAElockFlag = 1;
        }
        info.hold_cnt++;
        if (AFWaitStable(0, kWait, info.hold_cnt, h) == 0)
            return 0;
        info.hold_cnt = 0;
        stage = kFirst;
        break;
    case kFirst:
        // The first reading seeds both tops, which gives the thresholds of the climb something to
        // compare with.
        info.top = cur;
        info.histtop = cur;
        AFCalTripRange(0, &info, &b.curr_pos, kClimb, h, 0);
        OruAFSetFocusResult(0, 0, core);
        // Recorded before the step; afterwards this frame's contrast would be paired with the next
        // code.
        record(h);
        step(0, &info, &cur, h);
        move(h, cur.code);
        stage = kClimb;
        break;
    case kClimb:
        record(h);
        stage = h->stFocusBlock[0].next_stage = RecogniseVideoCurve(0, &info, &cur, v, &h->run.iVideoRewindCode, h);
        if (stage == kToTop) {
            take_better_last(&info);
            analyse_end(core, h);
        }
        break;
    case kRewind: {
        // The way back is not recorded, so the curve gets no points from it and step_cnt does not
        // grow here.
        const int32_t target = h->run.iVideoRewindCode;
        if (cur.code != target) {
            // The lens has already gone past the rewind code in trip direction, for example dir -1
            // with target 0x100 and lens at 0x0f0. It is then set to the target at once.
            const bool behind = (info.dir == -1 && cur.code < target) || (info.dir == 1 && cur.code > target);
            if (static_cast<uint32_t>(std::abs(target - cur.code)) < stride || behind) {
                cur.code = target;
            } else {
                int32_t next = cur.code;
                AFGetNextCode(0, &info, cur.code, target > cur.code ? 1 : -1, &next, h);
                // a zero trip step (video mode 4 halves a tuning step of 1 to 0) cannot walk:
                // go straight to the rewind code, or the stage never ends
                cur.code = next == cur.code ? target : next;
            }
            move(h, cur.code);
        }
        if (cur.code == target)
            stage = kSecond;
        break;
    }
    case kSecond:
        record(h);
        stage = h->stFocusBlock[0].next_stage = SearchVideoTop(0, &info, &cur, v, h);
        if (stage == kToTop)
            analyse_end(core, h);
        break;
    case kToTop:
        if (cur.code != info.top.code) {
            if (static_cast<uint32_t>(std::abs(info.top.code - cur.code)) < stride) {
                cur.code = info.top.code;
            } else {
                // The direction follows from where the top lies, not from info.dir, since the lens
                // may stand on either side of it.
                const int32_t dir = info.top.code > cur.code ? 1 : -1;
                int32_t next = cur.code;
                AFGetNextCode(0, &info, cur.code, dir, &next, h);
                // past the top, or no step at all (a zero trip step): the top code
                if ((dir == 1 && next > info.top.code) || (dir == -1 && next < info.top.code) || next == cur.code)
                    next = info.top.code;
                cur.code = next;
            }
        }
        // The lens is commanded every frame of this stage: a top the search
        // only recorded (no rewind code) is reached before the run ends.
        move(h, cur.code);
        if (cur.code == info.top.code)
            finish(core, h, true);
        break;
    case kAbort:
        // An abort sends no lens command: the lens stays at its last code.
        finish(core, h, false);
        break;
    default:
        ORU_LOGI("%s,wrong case!!\n", __func__);
        finish(core, h, false);
        break;
    }
    return 0;
}

int OruSingleCameraVAFFocusProcess(void)
{
    return 0;
}
