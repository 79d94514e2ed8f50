// Curve recognition of the try stage, the coarse search steps, the trip range
// of a new leg, and the lens range the dual-camera run computes from the OTP.
#include <cmath>
#include <cstring>

#include "algo/af/mmi/mmi_context.h"
#include "algo/af/mmi/mmi_log.h"
#include "algo/af/mmi/mmi_wrap.h"

namespace mmi {

namespace {
// A lens move of the search: the variant's move, and the flow's current code.
void move_lens(ctx_t *c, int32_t flow, uint32_t code)
{
    MMIAFSetVcmCode(flow, code, c);
    // The move is issued even when the flow has no control record; the record then simply misses
    // the commanded code.
    if (flow_ctrl(c, flow) != nullptr)
        flow_ctrl(c, flow)->curr.code = code;
}

// Subtracts the smaller from the larger, so the unsigned result cannot wrap.
uint32_t abs_diff(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

// Takes the candidate top when it beats the top (equal FV: the lower code).
bool take_cand_top(mmi_trip_t *trip)
{
    if (trip->cand_top.fv > trip->top.fv ||
        (trip->cand_top.fv == trip->top.fv && trip->cand_top.code < trip->top.code)) {
        trip->top.fv = trip->cand_top.fv;
        trip->top.code = trip->cand_top.code;
        return true;
    }
    return false;
}
}  // namespace

// ---- try stage --------------------------------------------------------------------------------------

int32_t MMIAFRecogniseCurve(int32_t flow, mmi_trip_t *trip, mmi_pos_t *p, const vcm_info_t *fv, ctx_t *c)
{
    *c->sh.infinite_wait_frame_cnt[flow] = 0;
    const int32_t top = trip->top.fv, v = p->fv;
    const int32_t edge = MMIAFCodeAtEdge(trip, p->code);
    // A fall counts only from the second step on, so one low sample at the start does not turn the
    // search round. At an edge there is no further code to try, so a value no better than the top
    // is enough by itself.
    if ((v <= MMIAFDeclineThreshold(top, c->sh.vcm) && trip->step_cnt >= 2) || (v <= top && edge == 1)) {
        MMI_LOGD("[MMI]MMIAFRecogniseCurve: go if branch\n");
        return MMIAFDeclineCurve(flow, trip, p, fv, c);
    }
    // An edge that gets this far has v above top, because the test above took the other edge case;
    // the sample is then a rise however small the gain.
    if (v > MMIAFRiseThreshold(top, c->sh.vcm) || edge == 1) {
        MMI_LOGD("[MMI]MMIAFRecogniseCurve: go else branch\n");
        return MMIAFRiseCurve(flow, trip, p, fv, c);
    }
    MMI_LOGD("[MMI]MMIAFRecogniseCurve: go else if branch\n");
    // Between the two thresholds the sample proves neither slope. It is kept as a candidate
    // instead of replacing the top, and MMIAFDeclineCurve merges it through take_cand_top.
    if (v >= top && v >= trip->cand_top.fv) {
        trip->cand_top.fv = v;
        trip->cand_top.code = p->code;
    }
    uint32_t next = p->code;
    // The result is only logged: both edge cases have already left the function, and the stage
    // stays at try whatever is returned.
    const int32_t r = MMIAFGetNextCode(trip, p->code, trip->dir, &next);
    p->code = next;
    move_lens(c, flow, next);
    MMI_LOGD("[MMI]MMIAFRecogniseCurve: iRet = %d\n", (int)r);
    return MMI_NEXT_TRY;
}

// Ends the try stage on a falling curve: settles the top, then either finishes there, when both
// directions have been covered, or turns the trip round and resumes beyond the codes already
// sampled.
int32_t MMIAFDeclineCurve(int32_t flow, mmi_trip_t *trip, mmi_pos_t *p, const vcm_info_t *fv, ctx_t *c)
{
    take_cand_top(trip);
    MMI_LOGD("[MMI]MMIAFDeclineCurve: try top code 0x%x found!!!!!!!\n", (unsigned)trip->top.code);
    const uint32_t leg = abs_diff(trip->end_pos, trip->start_pos);
    const uint32_t range = abs_diff(static_cast<uint32_t>(fv->fullRange), static_cast<uint32_t>(fv->offsetInit));
    // The leg must span the whole lens range and the lens must be near one of its ends. With
    // offsetInit 0x90, fullRange 0x300 and coarseStep 0x20 that means a code of 0x2E0 or more, or
    // of 0xA0 or less. Nothing is left to search then, so the lens returns to the top.
    if (leg >= range && (p->code >= static_cast<uint32_t>(fv->fullRange - fv->coarseStep) ||
                         p->code <= static_cast<uint32_t>(fv->offsetInit + 16))) {
        p->code = trip->top.code;
        move_lens(c, flow, p->code);
        return MMI_NEXT_DONE;
    }
    MMIAFReverseSearch(fv, trip, trip->top.code);
    mmi_point_t *curve = c->sh.fvCurve[flow]->pt;
    // step_cnt can exceed the number of stored points; the cap keeps the sort and the curve[n - 1]
    // read inside the array.
    const uint32_t n = trip->step_cnt > MMI_CURVE_POINTS ? MMI_CURVE_POINTS : trip->step_cnt;
    MMIAFSortByCode(curve, n);
    uint32_t from = trip->top.code;
    // Starts from the outermost sample in the direction the trip now has, so the new leg does not
    // measure known codes again. With samples at 0x100, 0x110 and 0x120, direction 1 continues
    // from 0x120 and direction -1 from 0x100. Without samples the top is the start.
    if (n > 0)
        from = trip->dir == 1 ? curve[n - 1].code : curve[0].code;
    uint32_t next = from;
    if (MMIAFGetNextCode(trip, from, trip->dir, &next) == 1) {
        p->code = next;
        move_lens(c, flow, next);
        *c->sh.infinite_wait_frame_cnt[flow] = 0;
        MMI_LOGD("[MMI]MMIAFDeclineCurve: go to STAGE COARSE!\n");
        return MMI_NEXT_COARSE;
    }
    MMI_LOGD("[MMI]MMIAFDeclineCurve: next vcmcode will out of range!!!!!!!\n");
    // No move is commanded on this exit and p->code is unchanged; the result is in trip->top.
    return MMI_NEXT_DONE;
}

// Takes the sample as the new top and steps on in the same direction. The old top is saved first
// because running out of codes on a short leg undoes the update.
int32_t MMIAFRiseCurve(int32_t flow, mmi_trip_t *trip, mmi_pos_t *p, const vcm_info_t *fv, ctx_t *c)
{
    const mmi_pos_t old = trip->top;
    trip->top.fv = p->fv;
    trip->top.code = p->code;
    uint32_t next = p->code;
    if (MMIAFGetNextCode(trip, p->code, trip->dir, &next) == 1) {
        p->code = next;
        move_lens(c, flow, next);
        MMI_LOGD("[MMI]MMIAFRecogniseCurve: go to STAGE COARSE!\n");
        return MMI_NEXT_COARSE;
    }
    MMI_LOGD("[MMI]MMIAFRecogniseCurve: next vcmcode will out of range!!!!!!!\n");
    const uint32_t leg = abs_diff(trip->end_pos, trip->start_pos);
    const uint32_t range = abs_diff(static_cast<uint32_t>(fv->fullRange), static_cast<uint32_t>(fv->offsetInit));
    // A leg shorter than the lens range leaves codes untried on the other side. The previous top
    // is put back and the lens returns to its code, from where the coarse stage searches the other
    // way. A leg covering the full range keeps the new top and ends the search.
    if (leg < range) {
        trip->top.fv = old.fv;
        trip->top.code = old.code;
        MMIAFReverseSearch(fv, trip, old.code);
        p->code = old.code;
        *c->sh.infinite_wait_frame_cnt[flow] = 0;
        move_lens(c, flow, p->code);
        return MMI_NEXT_COARSE;
    }
    return MMI_NEXT_DONE;
}

// ---- coarse stage -----------------------------------------------------------------------------------

int32_t MMIAFSearchEdge(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_pos_t *p)
{
    MMI_LOGD("[MMI]MMIAFSearchTopCode: reach edge code,top code is current 0x%x !!!!!!!\n", (unsigned)p->code);
    MMI_LOGD("[MMI]MMIAFSearchTopCode: on edge step_cnt++\n");
    // Takes over only the code; trip->top.fv keeps its earlier value. The counters are then reset
    // so that the next search does not inherit them.
    trip->top.code = p->code;
    *c->sh.down_hill[flow] = 0;
    *c->sh.continue_steps = 3;
    return MMI_NEXT_DONE;
}

// Moves the top to the current sample and goes one step further. Clearing down_hill makes the
// count of falling samples start again from each new top.
int32_t MMIAFSearchUp(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_pos_t *p)
{
    trip->top.fv = p->fv;
    trip->top.code = p->code;
    *c->sh.down_hill[flow] = 0;
    uint32_t next = p->code;
    if (MMIAFGetNextCode(trip, p->code, trip->dir, &next) == 1) {
        p->code = next;
        MMI_LOGD("[MMI]MMIAFSearchTopCode: code_found step_cnt++\n");
        move_lens(c, flow, next);
        return MMI_NEXT_COARSE;
    }
    MMI_LOGD("[MMI]MMIAFSearchTopCode: next vcmcode will out of range!!!!!!!\n");
    MMI_LOGD("[MMI]MMIAFSearchTopCode: code_not_found step_cnt++\n");
    *c->sh.continue_steps = 3;
    return MMI_NEXT_DONE;
}

// Grades a sample against the top and returns 1 for a slight fall, which asks the caller for a
// smaller step. At or below the decline threshold it returns 0 and raises down_hill instead, by
// one or, for a steep fall, by two.
int32_t MMIAFJudeDownFine(int32_t flow, ctx_t *c, int32_t top, int32_t cur)
{
    if (cur > MMIAFDeclineThreshold(top, c->sh.vcm))
        return cur < top ? 1 : 0;
    (*c->sh.down_hill[flow])++;
    // top + 1 in 64 bits: a top at the largest focus value does not wrap negative.
    const float ratio = static_cast<float>(cur) * 100.0f / static_cast<float>(static_cast<int64_t>(top) + 1);
    // With top 999, a value of 600 gives 60 and counts twice, which alone reaches the two that
    // MMIAFSearchDown needs; 700 gives 70 and counts once. The added 1 also keeps a top of 0 from
    // dividing by zero.
    if (ratio < 65.0f) {
        (*c->sh.down_hill[flow])++;
        MMI_LOGD("[MMI]MMIAFSearchTopCode: add: down_hill = %d\n", (int)*c->sh.down_hill[flow]);
    }
    return 0;
}

// Carries out the step chosen by MMIAFSearchDown. If there is no further code, it hands over to
// the fine stage, which starts one step past the top and comes back across it.
int32_t MMIAFFoundNext(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_pos_t *p, int32_t found, uint32_t next)
{
    if (found == 1) {
        // On the way from MMIAFSearchTopCode the sample is never above the top, so only one equal
        // to it passes. take_cand_top later uses such a tie to prefer the lower code.
        if (p->fv >= trip->top.fv && p->fv >= trip->cand_top.fv) {
            trip->cand_top.fv = p->fv;
            trip->cand_top.code = p->code;
        }
        p->code = next;
        MMI_LOGD("[MMI]MMIAFSearchTopCode: set_next_vcm_code step_cnt++\n");
        move_lens(c, flow, next);
        MMI_LOGD("[smartAf]AFSearchFaceTopCode: code_found = %d\n", (int)found);
        return MMI_NEXT_COARSE;
    }
    uint32_t n2 = trip->top.code;
    // The step is taken in the old direction before dir is reversed. With the top at 0x200,
    // direction 1 and a step of 0x10, the fine leg starts at 0x210 and runs downwards.
    const int32_t r = MMIAFGetNextCode(trip, trip->top.code, trip->dir, &n2);
    trip->dir = -trip->dir;
    *c->sh.down_hill[flow] = 0;
    *c->sh.continue_steps = 3;
    MMI_LOGD("[MMI]MMIAFSearchTopCode: next_stage_fine step_cnt++\n");
    MMI_LOGD("[MMI]MMIAFSearchTopCode: *** step_cnt++\n");
    // Only the position is updated here; this branch sends no lens command.
    p->code = n2;
    MMI_LOGD("[smartAf]AFSearchFaceTopCode: code_found = %d\n", (int)r);
    return MMI_NEXT_FINE;
}

// Handles a sample that is not above the top: it either confirms the peak or picks a fine or
// normal step onwards.
int32_t MMIAFSearchDown(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_point_t *z, mmi_pos_t *p, int32_t *zoneNext)
{
    const int32_t last = *c->sh.last_contrast;
    MMI_LOGD("[MMI]MMIAFSearchTopCode: 1: down_hill = %d\n", (int)*c->sh.down_hill[flow]);
    // Has to run before the test below, which needs the updated down_hill. A first steep fall
    // raises it from 0 to 2 and can therefore confirm the peak in the same frame.
    const int32_t bReduceStepSize = MMIAFJudeDownFine(flow, c, trip->top.fv, p->fv);
    MMI_LOGD("[MMI]MMIAFSearchTopCode: 2: down_hill = %d, bReduceStepSize = %d\n", (int)*c->sh.down_hill[flow],
             (int)bReduceStepSize);
    if ((p->fv <= MMIAFDeclineThreshold(trip->top.fv, c->sh.vcm) && p->fv < last && *c->sh.down_hill[flow] >= 2) ||
        (p->fv <= trip->top.fv && MMIAFCodeAtEdge(trip, p->code) == 1))
        return MMIAFSearchLastContrast(flow, c, trip, z, p, zoneNext);
    uint32_t next = p->code;
    int32_t found;
    // Small steps are used on a slight fall, where the peak may be close, and also once a fall has
    // been counted more than 15 codes away from the top.
    if (bReduceStepSize == 1 || (*c->sh.down_hill[flow] > 0 && abs_diff(p->code, trip->top.code) > 15))
        found = MMIAFGetFineCode(trip, p, &next);
    else
        found = MMIAFGetNextCode(trip, p->code, trip->dir, &next);
    return MMIAFFoundNext(flow, c, trip, p, found, next);
}

// Runs when the peak looks passed or the edge is reached. The zone analysis may replace the
// preferred code and decides between going on with the coarse search and starting the fine one.
int32_t MMIAFSearchLastContrast(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_point_t *z, mmi_pos_t *p,
                                int32_t *zoneNext)
{
    take_cand_top(trip);
    MMI_LOGD("[MMI]MMIAFSearchTopCode: top code = 0x%x is found!!!!!!!\n", (unsigned)trip->top.code);
    // Both outputs are preset, so the top stands and no zone is named if the analysis leaves them
    // alone.
    uint32_t preferred = trip->top.code;
    int32_t zone = -1;
    const int32_t zr = MMIAFAnalysisZoneFV(z, trip, &preferred, &zone, *c->sh.continue_steps, c);
    MMI_LOGD("[MMI]MMIAFSearchTopCode: zone_return_result = %d\n", (int)zr);
    *zoneNext = zone;
    // Kept for the log line below, which reports the count as it was before any decrement.
    const int32_t entrySteps = *c->sh.continue_steps;
    int32_t gotoFine;
    // The edge is tested first, so a zone asking to continue cannot push the search past the last
    // code.
    if (MMIAFCodeAtEdge(trip, p->code) == 1 || zr == ZONE_RETURN_NONE) {
        gotoFine = 1;
        MMI_LOGD("[MMI]MMIAFSearchTopCode: 1st: edge or ZONE_RETURN_NONE, goto_fine_search_flag = %d\n", 1);
    } else if (zr == ZONE_STOP_SEARCH) {
        gotoFine = 1;
        MMI_LOGD("[MMI]MMIAFSearchTopCode: 2nd: ZONE_STOP_SEARCH, goto_fine_search_flag = %d\n", 1);
    } else if (zr == ZONE_CONTINUE_SEARCH) {
        gotoFine = 0;
        // The allowance is used up only when no particular zone is named, and it stops at 0. It
        // goes back to 3 when the coarse stage ends.
        if (zone == -1 && *c->sh.continue_steps > 0)
            (*c->sh.continue_steps)--;
        MMI_LOGD("[MMI]MMIAFSearchTopCode: 3rd: ZONE_CONTINUE_SEARCH, goto_fine_search_flag = %d\n", 0);
    } else {
        gotoFine = 1;
    }
    MMI_LOGD("[MMI]MMIAFSearchTopCode: continue_steps = %d, goto_fine_search_flag = %d\n", (int)entrySteps,
             (int)gotoFine);
    uint32_t next = p->code;
    int32_t result;
    if (gotoFine) {
        trip->top.code = preferred;
        // Preset to the preferred code in case no further step exists. Otherwise the fine leg
        // starts one step beyond it, and dir is reversed after that step has been computed.
        next = preferred;
        if (MMIAFGetNextCode(trip, preferred, trip->dir, &next) == 0)
            MMI_LOGD("[MMI]MMIAFSearchTopCode: 222222 step_cnt+++\n");
        trip->dir = -trip->dir;
        MMI_LOGD("[MMI]MMIAFSearchTopCode: gotofinesearch step_cnt++\n");
        *c->sh.down_hill[flow] = 0;
        *c->sh.continue_steps = 3;
        result = MMI_NEXT_FINE;
    } else if (MMIAFGetNextCode(trip, p->code, trip->dir, &next) == 1) {
        // The top and down_hill stay as they are, so another low and falling sample in the next
        // frame leads back to this function.
        move_lens(c, flow, next);
        MMI_LOGD("[MMI]MMIAFSearchTopCode: 111111 step_cnt+++\n");
        result = MMI_NEXT_COARSE;
    } else {
        trip->top.code = preferred;
        *c->sh.down_hill[flow] = 0;
        *c->sh.continue_steps = 3;
        MMI_LOGD("[MMI]MMIAFSearchTopCode: 222222 step_cnt+++\n");
        result = MMI_NEXT_DONE;
    }
    // Applies to all three outcomes, but only the coarse branch has also commanded the lens.
    p->code = next;
    return result;
}

// Runs one coarse step per sample. A confirmed fall goes straight to the zone analysis; otherwise
// the sample is sorted by whether it beats the top and whether the lens is at an edge. zoneNext
// stays -1 unless the zone analysis names a zone.
int32_t MMIAFSearchTopCode(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_pos_t *p, mmi_point_t *z,
                           int32_t *zoneNext)
{
    *zoneNext = -1;
    // The previous contrast is read here and overwritten only after the branch has run, because
    // MMIAFSearchDown compares against it too.
    const int32_t cur = p->fv, top = trip->top.fv, last = *c->sh.last_contrast;
    int32_t r;
    // The value must still be falling from the previous sample. A low value that has started to
    // recover goes on to the tests below instead.
    if (cur <= MMIAFDeclineThreshold(top, c->sh.vcm) && last > cur && *c->sh.down_hill[flow] > 1)
        r = MMIAFSearchLastContrast(flow, c, trip, z, p, zoneNext);
    else if (cur > top)
        r = MMIAFCodeAtEdge(trip, p->code) ? MMIAFSearchEdge(flow, c, trip, p) : MMIAFSearchUp(flow, c, trip, p);
    else
        r = MMIAFCodeAtEdge(trip, p->code) ? MMIAFSearchLastContrast(flow, c, trip, z, p, zoneNext)
                                           : MMIAFSearchDown(flow, c, trip, z, p, zoneNext);
    *c->sh.last_contrast = cur;
    MMI_LOGD("[MMI]MMIAFSearchTopCode: last_contrast 0x%x\n", (unsigned)last);
    return r;
}

void MMIAFTripTowardTop(const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *p, const mmi_pos_t *top)
{
    (void)v;
    // Only the direction changes, not the ends of the trip. Equal codes give 1.
    trip->dir = top->code < p->code ? -1 : 1;
}

// Sets up the trip for the given stage by passing it to that stage's helper. Without lens data for
// the flow the trip stays unchanged.
void MMIAFCalTripRange(int32_t flow, mmi_trip_t *trip, const mmi_pos_t *p, int32_t stage, ctx_t *c)
{
    const vcm_info_t *v = flow_vcm(c, flow);
    if (v == nullptr)
        return;
    // Both values are unsigned distances from offsetInit, so p->code has to be at or above it. For
    // a range of 0x90 to 0x300 and a code of 0x1C0, focusRange is 0x270 and posOffset 0x130.
    const uint32_t focusRange = static_cast<uint32_t>(v->fullRange) - static_cast<uint32_t>(v->offsetInit);
    const uint32_t posOffset = p->code - static_cast<uint32_t>(v->offsetInit);
    MMI_LOGD("[MMI]MMIAFCalTripRange: focus_range = 0x%x, pos_offset = 0x%x, offsetInit = 0x%x, fullRange = 0x%x, "
             "range_old = 0x%x\n",
             (unsigned)focusRange, (unsigned)posOffset, (unsigned)v->offsetInit, (unsigned)v->fullRange,
             (unsigned)(focusRange >> 1));
    switch (stage) {
    case 2:
        MMIAFTripTry(posOffset, focusRange, v, trip, p);
        break;
    case 4: {
        // Read from the shared lens data, while the range itself comes from the flow's own.
        const int32_t tripBackoff = mmi_vcm_word(c->sh.vcm, VCM_TRIP_BACKOFF);
        MMIAFTripCoarse(v, trip, p, tripBackoff);
        break;
    }
    case 6:
        // The fine leg is laid around the top, not around the current lens position.
        MMIAFTripFine(v, trip, &trip->top);
        break;
    case 11:
        MMIAFTripRestart(v, trip, p);
        break;
    case 14:
        MMIAFTripTowardTop(v, trip, p, &trip->top);
        break;
    // These stages keep the trip they already have.
    case 12:
    case 13:
        break;
    default:
        MMI_LOGI("[MMI]MMIAFCalTripRange: wrong af run stage\n");
        break;
    }
    MMI_LOGD("[smartAf]AFCalTripRange: next stage %d, start_pos:0x%.3x, end_pos:0x%.3x\n", (int)stage,
             (unsigned)trip->start_pos, (unsigned)trip->end_pos);
}

// ---- lens range from the OTP (dual camera) -------------------------------------------------------------

namespace {
// This pair replaces calibration codes that fail the range check in MMIAFCalVcmRange.
constexpr uint32_t kOtpDefaultStart = 0x90;
constexpr uint32_t kOtpDefaultEnd = 0x300;
constexpr int32_t kCodeMask = 0x3F0;  // a multiple of 16 within 0..1008

void log_range_words(const vcm_info_t *v)
{
    MMI_LOGI("[MMI]MMIAFCalVcmRange: infiniteDistance = 0x%x, normalDistanceEnd = 0x%x, videoDistanceEnd = 0x%x\n",
             (unsigned)v->infiniteDistance, (unsigned)v->normalDistanceEnd, (unsigned)v->videoDistanceEnd);
    MMI_LOGI("[MMI]MMIAFCalVcmRange: normalStep = 0x%x, videoStep = 0x%x\n", (unsigned)v->normalStep,
             (unsigned)v->videoStep);
    MMI_LOGI("[MMI]MMIAFCalVcmRange: normalStrideRatio = 0x%x, videoStrideRatio = 0x%x\n",
             (unsigned)v->normalStrideRatio, (unsigned)v->videoStrideRatio);
    MMI_LOGI("[MMI]MMIAFCalVcmRange: strideOffset = 0x%x, coarseStep = 0x%x, fineStep = 0x%x\n",
             (unsigned)v->strideOffset, (unsigned)v->coarseStep, (unsigned)v->fineStep);
}
}  // namespace

// Turns the calibration codes into a search range for each flow and reports flow 1's to the
// device. The device must provide the OTP, sensor name and camera id operations. A return of -1
// can come after flow 0 has already been updated, so the ranges are not all-or-nothing.
int MMIAFCalVcmRange(ctx_t *c)
{
    ZelAFDeviceImpl *d = c->afdevice;
    MMI_LOGD("[MMI]MMIAFCalVcmRange +\n");
    if (d->af_get_otp_data(d, &c->otp) != 0) {
        MMI_LOGE("[MMI]MMIAFCalVcmRange: OTP interface is not right\n");
        return -1;
    }
    if (d->af_get_sensor_name(d, c->sensorName, sizeof(c->sensorName)) != 0) {
        // Not fatal, as the name is only logged here.
        MMI_LOGE("[MMI]MMIAFCalVcmRange: af_get_sensor_name error\n");
    } else {
        c->sensorName[sizeof(c->sensorName) - 1] = '\0';  // an unterminated name: the log would read past it
        MMI_LOGI("[MMI]MMIAFCalVcmRange: sensorName = %s\n", c->sensorName);
    }
    if (flow_ctrl(c, 0) == nullptr || flow_ctrl(c, 1) == nullptr)
        return -1;
    const uint32_t leftInfinite0 = c->otp.left[AF_OTP_INFINITE0].code;
    const uint32_t leftMacro_temp0 = c->otp.left[AF_OTP_MACRO0].code;
    const uint32_t rightInfinite0 = c->otp.right[AF_OTP_INFINITE0].code;
    const uint32_t rightMacro_temp0 = c->otp.right[AF_OTP_MACRO0].code;
    flow_ctrl(c, 0)->otp.start = leftInfinite0;
    flow_ctrl(c, 0)->otp.end = leftMacro_temp0;
    flow_ctrl(c, 1)->otp.start = rightInfinite0;
    flow_ctrl(c, 1)->otp.end = rightMacro_temp0;
    if (d->af_get_camera_id(d, &c->cameraNum, &c->primaryID, &c->secondaryID) != 0) {
        MMI_LOGE("[MMI]MMIAFCalVcmRange: get_camera_info error!\n");
        return -1;
    }
    MMI_LOGI("[MMI]MMIAFCalVcmRange: cameraNum=%d primaryID=%d, secondaryID=%d\n", (int)c->cameraNum,
             (int)c->primaryID, (int)c->secondaryID);
    // A lone camera with primary id 2 needs the right-hand codes in flow 0. Only the flows' copies
    // are exchanged; c->otp keeps its order, which MMIAFLeftCode2RightCode reads.
    if (c->cameraNum == 1 && c->primaryID == 2) {
        MMI_LOGI("[MMI]MMIAFCalVcmRange: swap otp\n");
        const uint32_t s = flow_ctrl(c, 0)->otp.start, e = flow_ctrl(c, 0)->otp.end;
        flow_ctrl(c, 0)->otp.start = flow_ctrl(c, 1)->otp.start;
        flow_ctrl(c, 0)->otp.end = flow_ctrl(c, 1)->otp.end;
        flow_ctrl(c, 1)->otp.start = s;
        flow_ctrl(c, 1)->otp.end = e;
    }
    for (int32_t f = 0; f < MMI_FLOWS; f++) {
        af_ctrl *ctrl = flow_ctrl(c, f);
        vcm_info_t *v = flow_vcm(c, f);
        if (v == nullptr)
            return -1;
        MMI_LOGI("[MMI]MMIAFCalVcmRange: before otp.start = 0x%x, otp.end = 0x%x, offsetInit = 0x%x, fullRange = "
                 "0x%x\n",
                 (unsigned)ctrl->otp.start, (unsigned)ctrl->otp.end, (unsigned)v->offsetInit, (unsigned)v->fullRange);
        // Start and end must lie in 1..1023 with the end strictly higher. One bad value replaces
        // both, so a default is not paired with a calibrated code: 0x120 and 0x100 become 0x90 and
        // 0x300.
        if (ctrl->otp.start < 1 || ctrl->otp.start > 1023 || ctrl->otp.end < 1 || ctrl->otp.end > 1023 ||
            ctrl->otp.end <= ctrl->otp.start) {
            MMI_LOGE("[MMI]MMIAFCalVcmRange: illegal OTP data\n");
            ctrl->otp.start = kOtpDefaultStart;
            ctrl->otp.end = kOtpDefaultEnd;
        }
        if (MMIAFCalCoeff(f, c) != 0) {
            MMI_LOGE("[MMI]MMIAFCalVcmRange: fun(AFCalCoeff) error!\n");
            return -1;
        }
        MMIAFCalcPositionCodeOffset(f, c);
        log_range_words(v);
        const uint32_t full16 = static_cast<uint32_t>(v->fullRange) & 0xFFFF;
        const uint32_t init16 = static_cast<uint32_t>(v->offsetInit) & 0xFFFF;
        // Compares the low 16 bits only. An empty or reversed range skips the alignment and keeps
        // offsetInit and fullRange as they are.
        if (full16 != 0 && full16 > init16) {
            // Masking rounds both ends down to a multiple of 16: 0x95 and 0x2FF become 0x90 and
            // 0x2F0, a range of 0x260.
            const int32_t inf = v->offsetInit & kCodeMask;
            const int32_t range = (v->fullRange & kCodeMask) - inf;
            // Saved before infiniteDistance is overwritten, since the length of the video range is
            // measured from the old start.
            const int32_t oldInf = v->infiniteDistance, oldVideo = v->videoDistanceEnd;
            v->infiniteDistance = inf;
            v->normalDistanceEnd = inf + range;
            // The unsigned comparison also sends negative values down this branch.
            if (static_cast<uint32_t>(oldVideo) > 0x3FEu) {
                MMI_LOGI("[MMI]MMIAFCalVcmRange: videoDistanceEnd 0x%x too large!\n", (unsigned)oldVideo);
                // The video end becomes the last whole video step that fits below 0x3F0. From 0x90
                // the span is 0x360; a step of 0x50 leaves a remainder of 0x40, so the end is
                // 0x3B0.
                const int32_t span = kCodeMask - inf;
                // A video step of 0 in the tuning leaves the span unaligned.
                v->videoDistanceEnd = inf + span - (v->videoStep != 0 ? span % v->videoStep : 0);
            } else {
                // The end is an unsigned word: a span past 2^31 - inf is carried, not overflowed.
                const int32_t old = sub32(oldVideo, oldInf);
                // The video range keeps its old length but is at least as long as the normal one.
                // An old range of 0x80 to 0x300 is 0x280 long, more than 0x260, so from 0x90 it
                // ends at 0x310.
                v->videoDistanceEnd = add32(inf, range > old ? range : old);
            }
            MMIAFAdjustVcmRange(f, c);
            // Copied back after MMIAFAdjustVcmRange, so that its changes to the two distances
            // reach the search range.
            v->offsetInit = v->infiniteDistance;
            v->fullRange = v->normalDistanceEnd;
        }
        MMI_LOGI("[MMI]MMIAFCalVcmRange: search range flow %d: [0x%x, 0x%x]\n", (int)f, (unsigned)v->offsetInit,
                 (unsigned)v->fullRange);
    }
    const vcm_info_t *v1 = flow_vcm(c, 1);
    // This operation is optional, and its outcome does not affect the return value.
    if (d->af_set_manual_mode_range != nullptr)
        d->af_set_manual_mode_range(d, v1->offsetInit, v1->fullRange);
    MMI_LOGI("[MMI]MMIAFCalVcmRange: focus infiniteDistance = 0x%x, normalDistanceEnd = 0x%x, videoDistanceEnd = "
             "0x%x\n",
             (unsigned)v1->infiniteDistance, (unsigned)v1->normalDistanceEnd, (unsigned)v1->videoDistanceEnd);
    MMI_LOGD("[MMI]MMIAFCalVcmRange -\n");
    return 0;
}

}  // namespace mmi

// ---- shell operations ---------------------------------------------------------------------------------

namespace {
// (c - a) / (b - a) x (rb - ra) + ra on one segment; equal calibration codes give the segment's start.
double segment(uint32_t cc, uint32_t a, uint32_t b, uint32_t ra, uint32_t rb)
{
    if (a == b)
        return static_cast<double>(ra);
    // Converting to double before subtracting allows a code below a, or a falling right-hand
    // range, without unsigned wrap. Codes outside a..b are extrapolated along the same line.
    return (static_cast<double>(cc) - a) / (static_cast<double>(b) - a) * (static_cast<double>(rb) - ra) + ra;
}
}  // namespace

// Maps a left lens code to the right lens by straight lines between the four calibrated distances.
// If left codes 100 and 200 match right codes 120 and 240, then left 150 gives 180. Codes beyond
// macro continue the last line. Without a context the result is 0.
extern "C" uint32_t MMIAFLeftCode2RightCode(zel_afcore_t *afcore, uint32_t leftCode)
{
    const afcore_context_mmi *c = mmi_ctx(afcore);
    if (c == nullptr)
        return 0;
    const uint32_t leftInfinite0 = c->otp.left[AF_OTP_INFINITE0].code, left35cm_temp0 = c->otp.left[AF_OTP_35CM0].code;
    const uint32_t left15cm_temp0 = c->otp.left[AF_OTP_15CM0].code, leftMacro_temp0 = c->otp.left[AF_OTP_MACRO0].code;
    const uint32_t rightInfinite0 = c->otp.right[AF_OTP_INFINITE0].code;
    const uint32_t right35cm_temp0 = c->otp.right[AF_OTP_35CM0].code;
    const uint32_t right15cm_temp0 = c->otp.right[AF_OTP_15CM0].code;
    const uint32_t rightMacro_temp0 = c->otp.right[AF_OTP_MACRO0].code;
    double right;
    if (leftInfinite0 <= leftCode && leftCode < left35cm_temp0)
        right = segment(leftCode, leftInfinite0, left35cm_temp0, rightInfinite0, right35cm_temp0);
    else if (leftCode < left15cm_temp0)
        right = segment(leftCode, left35cm_temp0, left15cm_temp0, right35cm_temp0, right15cm_temp0);
    else
        right = segment(leftCode, left15cm_temp0, leftMacro_temp0, right15cm_temp0, rightMacro_temp0);
    // Written as a negation so that a NaN also ends up as 0, along with negative results.
    if (!(right > 0.0))
        return 0;
    // Limits the value before the cast, because converting a double outside the range of uint32_t
    // is undefined. The cast then drops the fraction.
    if (right >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(right);
}

// Computes the lens code for a subject distance of 7 to 500 from one camera's calibration table.
// The two temperatures are only logged. Returns -1 for a distance outside that range or a null
// result pointer.
extern "C" int OruMMIDualCameraGetVcmCode(void *unused, int32_t camera, const void *calib, int32_t distance,
                                          int32_t sensorTemp, int32_t driverTemp, int32_t *result)
{
    (void)unused;
    // An unknown camera or a null table leaves these at zero; a valid distance then yields code 0
    // with a return of 0.
    uint16_t t[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if ((camera == 0 || camera == 1) && calib != nullptr) {
        // Eight 16-bit words are read at a spacing of 6 bytes, so calib must hold 52 bytes for
        // camera 0 and 100 for camera 1. Copying them avoids any alignment requirement. Words 0 to
        // 3 feed the calculation; 4 to 7 appear only in the log.
        const uint8_t *base = static_cast<const uint8_t *>(calib) + (camera == 0 ? 8 : 56);
        for (int k = 0; k < 8; k++)
            memcpy(&t[k], base + 6 * k, sizeof(uint16_t));
    }
    int32_t nearD, farD, nearI, farI;
    if (distance >= 7 && distance <= 14) {
        nearD = 7, farD = 15, nearI = 3, farI = 2;
    } else if (distance >= 15 && distance <= 34) {
        nearD = 15, farD = 35, nearI = 2, farI = 1;
    } else if (distance >= 35 && distance <= 500) {
        nearD = 35, farD = 500, nearI = 1, farI = 0;
    } else {
        MMI_LOGE("[smartAf]zel_dual_camera_get_vcm_code: invalide distance\n");
        return -1;
    }
    if (result == nullptr)
        return -1;
    const double nc = t[nearI], fc = t[farI];
    // Interpolates over the reciprocal of the distance, giving nc at nearD and fc at farD. For
    // distance 20 between 15 (code 500) and 35 (code 400) this is 500 - 17500 / 400 = 456.25,
    // stored as 456, where a straight line over distance would give 475.
    const double code = nc + (nc - fc) * farD * (nearD - distance) / (static_cast<double>(distance) * (farD - nearD));
    *result = static_cast<int32_t>(code);
    MMI_LOGI("[smartAf]zel_dual_camera_get_vcm_code: sensorTemp = %d, driverTemp = %d\n", (int)sensorTemp,
             (int)driverTemp);
    MMI_LOGI("[smartAf]zel_dual_camera_get_vcm_code: distance low %d, distance high %d, d1code1 %d, d1code2 %d, "
             "d2code1 %d, d2code2 %d\n",
             (int)nearD, (int)farD, (int)t[nearI], (int)t[nearI + 4], (int)t[farI], (int)t[farI + 4]);
    MMI_LOGI("[smartAf]zel_dual_camera_get_vcm_code: distance is %d, code is %d.\n", (int)distance, (int)*result);
    return 0;
}
