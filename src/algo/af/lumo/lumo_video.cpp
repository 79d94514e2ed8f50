// Video AF of the single-camera variant and its shared lens services.
#include "algo/af/lumo/lumo_video.h"

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_curve.h"
#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

// Searches the contrast peak during video, one step per call, and supplies the lens move and light
// switch-off that go with it. LumoVAFFocusProcess takes the frame's contrast, credits it to the
// code left by the call before and dispatches on the stage: settle, first sample,
// RecogniseVideoCurve to find the direction, SearchVideoTop to climb, then the walk to the top.
// Trip, position and stage live in the flow's handle between calls. The samples are also recorded
// as a curve, which is analysed once a top is found and before the result is posted.
void AFSmoothSetVcmCode(int32_t from, int32_t to, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->videoMode == 4) {
        h->iVideoWalkCode = from;
        h->iVideoTargetCode = to;
        return;
    }
    LumoAFSetVcmCode(h->flow, to, core);
}

// Returns at once unless the on flag is 1. Face quick mode clears and sends the screen state,
// otherwise the assist flash gets 0 together with the current lens code. Flag and count are
// cleared even when the device slot is absent, so a second call does nothing.
void check_assistant_flash_close(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (fv_assist_flash_on(core) != 1)
        return;
    LUMO_FV_LOGD("%s, assistant af turn off flash\n", __func__);
    ZelAFDeviceImpl *d = h->afdevice;
    if (h->vcm_info.bFaceQuickMode == 1) {
        fv_lcd_state(core) = 0;
        if (d != nullptr && d->af_set_lcd_state != nullptr)
            (void)d->af_set_lcd_state(d, &fv_lcd_state(core));
    } else if (d != nullptr && d->af_do_assistant_flash != nullptr) {
        d->af_do_assistant_flash(d, 0, static_cast<int32_t>(h->af_ctrl->curr.code));
    }
    fv_assist_flash_on(core) = 0;
    fv_assist_flash_cnt(core) = 0;
}


namespace {

constexpr int kStageStart = 8, kStageSettle = 9, kStageFirst = 10, kStageRecognise = 11, kStageRewind = 12,
              kStageSearch = 13, kStageToTop = 14, kStageAbort = 15;
// Compared with >, so a run with 58 recorded samples still goes on and one with 59 is sent to the
// abort stage, whichever stage it was in.
constexpr int kMaxSteps = 58;

inline uint32_t ucode(const af_top_t &p) { return static_cast<uint32_t>(p.code); }

// The difference is formed in 64 bits, so two codes far apart cannot overflow it.
uint32_t dist(int32_t a, int32_t b)
{
    const int64_t d = static_cast<int64_t>(a) - b;
    return static_cast<uint32_t>(d < 0 ? -d : d);
}

// Keeps the run's position, the lens and the control record on the same code. The next frame's
// contrast is credited to curr->code, so a move that skipped this update would put the sample on
// the wrong code.
void move_to(int flow, zel_afcore_t *core, af_top_t *curr, int32_t code)
{
    curr->code = code;
    LumoAFSetVcmCode(flow, code, core);
    fv_ctrl(core)->curr.code = static_cast<uint32_t>(code);
}

// One step from the current code in the trip direction; false at the range
// end. The curve recognition's steps log their next-code result under its
// name (op); the other stages' steps log nothing.
bool step_on(int flow, af_trip_t *trip, af_top_t *curr, zel_afcore_t *core, const char *op = nullptr)
{
    uint32_t n = 0;
    const int found = AFGetNextCode(flow, trip, ucode(*curr), trip->dir, &n, core);
    if (op != nullptr)
        LUMO_LOGD_AT(op, "[smartAf]AFSearchFaceTopCode: code_found = %d\n", found);
    // Without a next code neither the lens nor curr changes, so a caller that ignores the result
    // measures the same code again.
    if (found != 1)
        return false;
    move_to(flow, core, curr, static_cast<int32_t>(n));
    return true;
}

// histtop holds a plateau candidate apart from the top. It wins with more contrast, or with equal
// contrast at a lower code: 500 at 0x100 replaces 500 at 0x120.
void better_histtop(af_trip_t *trip)
{
    if (trip->histtop.contrast > trip->top.contrast ||
        (trip->histtop.contrast == trip->top.contrast && ucode(trip->histtop) < ucode(trip->top)))
        trip->top = trip->histtop;
}

// step_cnt is both the write index of the curve and the count that LumoVAFFocusProcess checks
// against its step limit.
void record(zel_afcore_t *core, af_trip_t *trip, const af_top_t *curr)
{
    // A count outside the curve would write past its points.
    if (trip->step_cnt < 0 || trip->step_cnt >= AF_CURVE_POINTS)
        return;
    af_point_t &p = fv_curve(core, CURVE_NORMAL)[trip->step_cnt];
    p.contrast = curr->contrast;
    p.code = curr->code;
    trip->step_cnt += 1;
}

// Lens toward the top: at once within one large step, else one step its way.
void toward_top(int flow, af_trip_t *trip, af_top_t *curr, zel_afcore_t *core, uint32_t L, bool within)
{
    // The flag decides the case where the distance equals L: with L = 32 and the top 32 codes
    // away, within = true jumps there and false takes one step.
    const uint32_t d = dist(curr->code, trip->top.code);
    if (within ? d <= L : d < L) {
        move_to(flow, core, curr, trip->top.code);
        return;
    }
    // The trip may have been running away from the top, so the direction is set afresh before the
    // step.
    trip->dir = trip->top.code > curr->code ? 1 : -1;
    step_on(flow, trip, curr, core);
}

// Hands the analysis a copy of the top and writes back what it leaves there, so the final code can
// differ from the one the search found. AFJudgeResult reads the analysis record in the trip and
// therefore has to come after AFAnalysisFV. The verdict is kept until the lens has reached the
// top.
void analyse_run(int flow, zel_afcore_t *core, af_trip_t *trip)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    af_point_t top = {trip->top.contrast, trip->top.code, 0};
    int idx = 0;
    // The run's own trip record: the analysis leaves its point count there.
    AFAnalysisFV(fv_curve(core, CURVE_NORMAL), trip, &top, flow, 0, &idx, 0, core);
    trip->top = {top.contrast, top.code};
    h->iVideoFocusResult = AFJudgeResult(&trip->af_analysis);
    AFCalTripRange(flow, trip, h->curr_pos.code, kStageToTop, core, h->iVideoFocusResult);
}

}  // namespace

// The ratio counts in sixteenths: step 10 with ratio 24 gives 240 >> 4 = 15. Small products shift
// down to 0, as step 1 with ratio 8 does.
uint32_t AFGetVideoLargeStep(uint32_t step, uint32_t ratio) { return (step * ratio) >> 4; }

int AFGetTryStepNum(const af_trip_t *trip, zel_afcore_t *core)
{
    const vcm_info_t &v = fv_h(core)->vcm_info;
    // The fixed 6 also keeps a zero step out of the division below.
    if (trip->step == 0 || v.iRangeOption == 2)
        return 6;
    // Half the steps of the range, rounded up, plus 2: a range of 200 with step 20 has 10 steps
    // and gives 7, while 11 steps give 8.
    const uint32_t n = static_cast<uint32_t>(v.fullRange - v.offsetInit) / static_cast<uint32_t>(trip->step);
    return static_cast<int>((n + 1) / 2 + 2);
}

uint32_t AFAdjustCurrCode(const vcm_info_t *R, uint32_t k, zel_afcore_t *core)
{
    const ST_AF_DATA_HANDLE *h = fv_h(core);
    const vcm_info_t &v = h->vcm_info;
    // sep splits the range into two grids: below it codes are spaced by the coarse step from
    // offsetInit, from it on by the scaled step counted from sep itself.
    const int32_t sep = R->offsetInit + v.strideOffset;
    const int32_t ratio = (h->eFocusMode == 5 || h->eFocusMode == 7) ? v.videoStrideRatio : v.normalStrideRatio;
    // a zero step would divide by zero: the code stays where it is
    if (static_cast<int32_t>(k) < sep) {
        const uint32_t g = static_cast<uint32_t>(v.coarseStep);
        return g == 0 ? k : k - (k - static_cast<uint32_t>(R->offsetInit)) % g;
    }
    // With sep 300, coarse step 16 and ratio 32 the spacing is 32, so code 345 moves down by 45 %
    // 32 = 13 to 332.
    const int32_t g = static_cast<int32_t>((static_cast<uint32_t>(v.coarseStep) * static_cast<uint32_t>(ratio)) >> 4);
    return g == 0 ? k : static_cast<uint32_t>(static_cast<int32_t>(k) - (static_cast<int32_t>(k) - sep) % g);
}

// Decides one frame of the climb and returns the next stage. A new best steps on, a small dip
// above the low threshold also steps on, and a contrast at or below the threshold, or the trip end
// without a new best, closes the search.
int SearchVideoTop(int flow, af_trip_t *trip, af_top_t *P, const vcm_info_t *vcm, zel_afcore_t *core)
{
    (void)vcm;
    const vcm_info_t &v = fv_h(core)->vcm_info;
    const uint32_t L = AFGetVideoLargeStep(static_cast<uint32_t>(v.coarseStep), static_cast<uint32_t>(v.videoStrideRatio));
    const int32_t F = P->contrast;
    const int32_t TH = AFGetFVLowTH(P->code, trip->top.contrast, F, core, trip->dir);
    const bool edge = AFIsTripEnd(trip, ucode(*P)) == 1;
    if (F > TH && F > trip->top.contrast) {
        if (edge) {
            trip->top.code = P->code;
            return kStageToTop;
        }
        trip->top = *P;
        if (step_on(flow, trip, P, core))
            return kStageSearch;
        LUMO_FV_LOGI("%s line %d:next vcmcode will out of range!!!!!!!\n", __func__, __LINE__);
        return kStageToTop;
    }
    if (F > TH && !edge) {
        uint32_t n = 0;
        if (AFGetNextCode(flow, trip, ucode(*P), trip->dir, &n, core) == 1) {
            // An equal contrast does not replace the top but is kept as histtop, so that
            // better_histtop can later prefer the lower code of a plateau.
            if (F == trip->top.contrast && F >= trip->histtop.contrast)
                trip->histtop = *P;
            move_to(flow, core, P, static_cast<int32_t>(n));
            return kStageSearch;
        }
        LUMO_FV_LOGI("%s line %d:next vcmcode will out of range!!!!!!!\n", __func__, __LINE__);
        toward_top(flow, trip, P, core, L, true);
        return kStageToTop;
    }
    // The plateau candidate has to be merged first, because toward_top takes its target and
    // direction from trip->top.
    better_histtop(trip);
    toward_top(flow, trip, P, core, L, false);
    LUMO_FV_LOGD("top code 0x%x found!!!!!!!\n", ucode(trip->top));
    return kStageToTop;
}

// Judges whether the first direction climbs. Contrast at or below the low threshold turns the trip
// round, contrast above the high threshold confirms it, and anything between keeps stepping
// undecided until the trip end forces a choice.
int RecogniseVideoCurve(int flow, af_trip_t *trip, af_top_t *P, const vcm_info_t *vcm, int32_t *rewind,
                        zel_afcore_t *core)
{
    const char *const op = __func__;
    const int32_t F = P->contrast;
    const int32_t TH = AFGetFVLowTH(P->code, trip->top.contrast, F, core, trip->dir);
    const int32_t HTH = AFGetFVHighTH(trip->top.contrast, core);
    const bool edge = AFIsTripEnd(trip, ucode(*P)) == 1;
    auto rise = [&]() {
        trip->top = *P;
        return step_on(flow, trip, P, core, op) ? kStageSearch : kStageToTop;
    };
    if (F <= TH || (F <= trip->top.contrast && edge)) {
        better_histtop(trip);
        LUMO_FV_LOGD("try top code 0x%x found!!!!!!!\n", ucode(trip->top));
        // The codes between the top and here are already measured, so the reversed trip resumes
        // beyond the top. If the run began at 300 and fell while going up, the rewind code is the
        // next one below 300.
        AFReverseTrip(vcm, trip, ucode(*P));
        LUMO_FV_LOGD("trip [0x%x -> 0x%x, dir %d]!!!!!!!\n", static_cast<uint32_t>(trip->start_pos),
                     static_cast<uint32_t>(trip->end_pos), trip->dir);
        uint32_t rw = 0;
        if (AFGetNextCode(flow, trip, ucode(trip->top), trip->dir, &rw, core) == 1) {
            *rewind = static_cast<int32_t>(rw);
            step_on(flow, trip, P, core, op);
            LUMO_FV_LOGD("try rewind to 0x%x!!!!!!!\n", rw);
            return kStageRewind;
        }
        *rewind = static_cast<int32_t>(rw);
        LUMO_FV_LOGD("%s line %d:next vcmcode will out of range!!!!!!!\n", __func__, __LINE__);
        // Only the record changes here. Stage 14 calls move_to even when both codes agree, and
        // that call drives the lens.
        P->code = trip->top.code;
        return kStageToTop;
    }
    if (static_cast<uint32_t>(F) > static_cast<uint32_t>(HTH))
        return rise();
    if (!edge) {
        // Undecided samples that reach the top's contrast are remembered, the lower code winning a
        // tie, while the top itself waits for a clear rise.
        if (F >= trip->top.contrast &&
            (F > trip->histtop.contrast || (F == trip->histtop.contrast && ucode(*P) < ucode(trip->histtop))))
            trip->histtop = *P;
        step_on(flow, trip, P, core, op);
        return kStageRecognise;
    }
    // At the trip end the first test has already taken contrasts up to the top's, so this one is
    // higher. A gain of 48 or more counts as a rise; 47 or less reverses the trip with this point
    // as the new top.
    const int64_t gap = static_cast<int64_t>(trip->top.contrast) - F;
    if ((gap < 0 ? -gap : gap) > 47)
        return rise();
    AFReverseTrip(vcm, trip, ucode(*P));
    trip->top = *P;
    return step_on(flow, trip, P, core, op) ? kStageSearch : kStageRecognise;
}

// The return value is 0 in every case; the end of a run shows in bFocusRunDone = 1 and stage 0.
// The stage must be set to 8 before the first call, since a stage outside 8 to 15 ends the run
// with result 2.
int LumoVAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)afType;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    af_trip_t *trip = &h->trip;
    af_top_t *P = &h->curr_pos;
    const vcm_info_t &v = h->vcm_info;
    if (trip->step_cnt > kMaxSteps) {
        LUMO_FV_LOGD("%s,step_cnt too large, step_cnt:%d\n", __func__, trip->step_cnt);
        h->stage = kStageAbort;
    }
    if (LumoVAFGetIspDatA(flow, core) != 0)
        LUMO_FV_LOGE("%s,VAFGetIspDatA error!\n", __func__);
    P->contrast = h->iFvFocus;
    LUMO_FV_LOGI("VCAF move stage %d, dir %d, [0x%3x->0x%3x], curr[0x%.3x, %d], top[0x%.3x, %d]######\n", h->stage,
                 trip->dir, static_cast<uint32_t>(trip->start_pos), static_cast<uint32_t>(trip->end_pos), ucode(*P),
                 P->contrast, ucode(trip->top), trip->top.contrast);
    const uint32_t L = AFGetVideoLargeStep(static_cast<uint32_t>(v.coarseStep), static_cast<uint32_t>(v.videoStrideRatio));
    switch (h->stage) {
    case kStageStart: {
        if (lumo_dev_set_stat_area(h, &h->rect_used, 1) != 0)
            LUMO_FV_LOGE("[smartAf]VAFFocusProcess: err in af_set_stat_area\n");
        h->iStatInterval = h->iFps > 99 ? 4 : 2;
        const uint32_t k = static_cast<uint32_t>(h->pos);
        // The lens is moved only when the start code was off the grid.
        const uint32_t snapped = AFAdjustCurrCode(&v, k, core);
        P->code = static_cast<int32_t>(snapped);
        if (snapped != k)
            move_to(flow, core, P, P->code);
        h->frame_count = 0;
        trip->hold_cnt = 0;
        h->stage = kStageSettle;
    }
        [[fallthrough]];
    case kStageSettle: {
        // Above 99 fps the window is sent again while hold_cnt is 0 to 5.
        if (h->iFps > 99 && trip->hold_cnt <= 5)
            (void)lumo_dev_set_stat_area(h, &h->rect_used, 1);
        // Exposure changes alter the contrast as well, so they are held off before samples are
        // compared. The flag spares a repeated lock call on later settle frames.
        if (h->bAElockFlag != 1) {
            lumo_dev_set_ae_lock(h, 1);
            h->bAElockFlag = 1;
        }
        // The count is passed before it is raised, so the start frame, which falls through to
        // here, is judged with 0.
        const int r = AFWaitStable(kStageSettle, trip->hold_cnt, core);
        trip->hold_cnt++;
        if (r == 1) {
            trip->hold_cnt = 0;
            h->stage = kStageFirst;
            LUMO_FV_LOGD("iRet = %d\n", r);
        }
        break;
    }
    case kStageFirst:
        // Both candidates start from a real sample, as the thresholds and tie tests of the next
        // stages compare against them.
        trip->top = *P;
        trip->histtop = *P;
        AFCalTripRange(flow, trip, P->code, kStageRecognise, core, 0);
        LumoAFSetFocusResult(flow, 0, core);
        record(core, trip, P);
        step_on(flow, trip, P, core);
        h->stage = kStageRecognise;
        break;
    case kStageRecognise:
        record(core, trip, P);
        h->next_stage = RecogniseVideoCurve(flow, trip, P, &v, &h->iVideoRewindCode, core);
        h->stage = h->next_stage;
        if (h->stage == kStageToTop) {
            better_histtop(trip);
            analyse_run(flow, core, trip);
        }
        break;
    case kStageRewind:
        if (P->code != h->iVideoRewindCode) {
            if (dist(P->code, trip->top.code) >= L)
                step_on(flow, trip, P, core);
            else
                P->code = trip->top.code;
        }
        // also when the lens already stands on the rewind code: the search goes on from there
        h->stage = kStageSearch;
        break;
    case kStageSearch:
        record(core, trip, P);
        h->next_stage = SearchVideoTop(flow, trip, P, &v, core);
        h->stage = h->next_stage;
        if (h->stage == kStageToTop)
            analyse_run(flow, core, trip);
        break;
    case kStageToTop:
        if (P->code != trip->top.code) {
            int32_t to = trip->top.code;
            if (dist(P->code, trip->top.code) >= L) {
                uint32_t n = 0;
                AFGetNextCode(flow, trip, ucode(*P), trip->dir, &n, core);
                const int32_t nn = static_cast<int32_t>(n);
                // Tests whether the next code would reach or pass the top. From 300 with next code
                // 340, a top at 360 gives 60 * 20 > 0 and the lens walks to 340; a top at 335
                // gives 35 * -5 < 0 and it goes straight to 335.
                const bool between = (trip->top.code - P->code) * static_cast<int64_t>(trip->top.code - nn) <= 0;
                // A zero stride (video mode 4 shifts small tuning steps down to 0) leaves the
                // next code on the current one: take the top code, or the run never ends.
                to = (between || nn == P->code) ? trip->top.code : nn;
            }
            P->code = to;
        }
        move_to(flow, core, P, P->code);
        // The result is posted only once the lens has been sent to the top itself; intermediate
        // steps stay in this stage for another frame.
        if (P->code == trip->top.code) {
            LumoAFSetFocusResult(flow, h->iVideoFocusResult, core);
            h->stage = 0;
            h->bFocusRunDone = 1;
            lumo_dev_set_ae_lock(h, 0);
        }
        break;
    case kStageAbort:
        LumoAFSetFocusResult(flow, 2, core);
        h->stage = 0;
        h->bFocusRunDone = 1;
        break;
    default:
        LUMO_FV_LOGI("%s,wrong case!!\n", __func__);
        LumoAFSetFocusResult(flow, 2, core);
        h->stage = 0;
        h->bFocusRunDone = 1;
        break;
    }
    return 0;
}

}  // namespace lumo
