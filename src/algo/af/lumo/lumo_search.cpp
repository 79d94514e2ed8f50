// Hill-climb search and zone analysis of the single-camera AF.
#include "algo/af/lumo/lumo_search.h"

#include <cmath>

#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_log.h"

namespace lumo {

namespace {

// Climbs the contrast hill one sample at a time. AFSearchTopCode, or AFSearchFaceTopCode for
// faces, compares the new contrast with the best of the trip and returns one of three verdicts:
// step on (AF_SEARCH_NEXT), turn round for a fine pass (AF_SEARCH_FINE) or stop (AF_SEARCH_END).
// Once the non-face search judges that contrast has fallen, AFSearchLastContrast settles the top
// and AFAnalysisZoneFV decides from the zone curve whether to go on. Between calls the state lives
// in the trip (top, histtop, dir) and in the handle's down_hill, continue_steps and last-contrast
// words, so the calls for one trip must come in frame order.
constexpr int32_t kContinueSteps = 3;
constexpr int32_t kPdAgreeValue = 1800;
// 1.0 in 16.16 fixed point, the unit of AFGetAdjustFactor.
constexpr int32_t kFactorOne = 65536;

// Codes and contrasts are compared as unsigned, so a negative value would rank above every
// positive one.
inline uint32_t ucode(const af_top_t &p) { return static_cast<uint32_t>(p.code); }
inline uint32_t uc(const af_point_t &p) { return static_cast<uint32_t>(p.contrast); }

// With single-frame AF a frame's contrast belongs to the code one step back.
int32_t one_step_back(zel_afcore_t *core, const af_trip_t *trip, int32_t code)
{
    // At code 300 with step 20, the contrast belongs to 280 going forward (dir 1) and to 320 going
    // backward (dir -1). The start position has no step behind it and is kept. The product is
    // taken in 64 bits before af_hold_code brings it back to 32.
    if (code != trip->start_pos && fv_ctrl(core)->single_frame_af == 1)
        return af_hold_code(static_cast<int64_t>(code) - static_cast<int64_t>(trip->step) * trip->dir);
    return code;
}

// Sends the code to the lens and records it as the current code, so that the two stay in step; the
// search moves the lens through here.
void move_lens(int flow, zel_afcore_t *core, uint32_t code)
{
    LumoAFSetVcmCode(flow, static_cast<int32_t>(code), core);
    fv_ctrl(core)->curr.code = code;
}

// Per-core words of the search: the last contrast of the contrast search and
// of the face search (the face search's continue-step count is always 3 when
// logged, so it is not kept). Kept in static storage shared by all cores, one
// camera's contrast would overwrite another's and its falling test would
// compare against the other lens.
int32_t &last_contrast(zel_afcore_t *core) { return fv_h(core)->windowWords[2]; }
int32_t &face_last_contrast(zel_afcore_t *core) { return fv_h(core)->windowWords[3]; }

void debug_zone(zel_afcore_t *core, const af_point_t *zone, int n)
{
    fv_debug_line(core, "AFdebug:zoneFV\n");
    for (int i = 0; i < n; i++)
        fv_debug_line(core, "array[%4d, %d]\n", zone[i].contrast, zone[i].code);
}

// A frame is low when it is at or below the threshold derived from the top and also under
// iDownJudgeMaxFv. A contrast at or above that cap does not count as a fall, however high the top
// was.
bool low_frame(zel_afcore_t *core, const af_trip_t *trip, const af_top_t *curr)
{
    const int32_t th = AFGetFVLowTH(curr->code, trip->top.contrast, curr->contrast, core, trip->dir);
    return curr->contrast <= th && curr->contrast < fv_h(core)->iDownJudgeMaxFv;
}

// The judgement of AFDownJudgeTry (in_try) and AFDownJudgeCoarse; its line
// carries the judgement's name.
int down_judge(const char *op, zel_afcore_t *core, const af_trip_t *trip, const af_top_t *curr, bool in_try)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const bool low = low_frame(core, trip, curr);
    const uint32_t code = ucode(*curr);
    const uint32_t S = static_cast<uint32_t>(h->otp.start);
    // More than two steps, so at least three, must lie behind a verdict that uses this.
    // AFDownJudgeTry asks it of j0 and j1 too, while AFDownJudgeCoarse does not.
    const bool steps = static_cast<uint32_t>(trip->step_cnt) > 2u;
    // Two counted falls are needed, or a single frame seen below otp.start, which AFSearchDown
    // notes in bBelowInfinity.
    const bool hill = h->down_hill > 1 || h->bBelowInfinity == 1;
    const lumo_pd_win_t &w0 = h->pd.stPDWin[0];
    // A continuous-AF run: the run's AF type word, not the type of the frame.
    const bool pd_agree = w0.pd_value == kPdAgreeValue && h->bSmoothAF == 1 && h->eRelType == 1 &&
                          h->face.bFaceDetect == 0 && h->lowLightPdWord == 0;
    // Going forward, a fall counts only past otp.start; going backward (j1) there is no such
    // bound.
    const int j0 = low && hill && trip->dir == 1 && code > S && (!in_try || steps);
    const int j1 = low && hill && trip->dir == -1 && (!in_try || steps);
    // The end of the trip stops the search without any fall, provided the frame does not beat the
    // top. A better frame at the end is left to AFSearchEdge.
    const int j2 = trip->top.contrast >= curr->contrast && AFIsTripEnd(trip, code);
    // When the phase data agrees, one counted fall is enough instead of two, but the sign of
    // pd_info must match the direction: positive for forward here, negative for backward in j4.
    const int j3 = low && h->down_hill > 0 && steps && trip->dir == 1 && pd_agree && w0.pd_info > 0.0f && code > S;
    const int j4 = low && h->down_hill > 0 && steps && trip->dir == -1 && pd_agree && w0.pd_info < 0.0f;
    // The line leaves out j1, so a stop logged with four zeros came from the backward fall.
    LUMO_LOGD_AT(op, "PDAF judge down_hill %d pdconv0 %ld lowlight %d judge[%d,%d,%d,%d]\n", h->down_hill,
                 static_cast<long>(w0.pd_value), h->lowLightPdWord, j0, j2, j3, j4);
    return (j0 || j1 || j2 || j3 || j4) ? 1 : 0;
}

}  // namespace

// Seven eighths of x, rounded up for positive values: 800 gives 700, and 0 to 7 come back
// unchanged because the shift yields 0.
int32_t AFGetFallTh(int32_t x) { return x - (x >> 3); }

// Takes a frame that beat the top as the new top, clears the fall count and steps on. The next
// code is asked from the lens's own code, not from the stepped-back code stored in the top, or
// single-frame AF would lose a step on each climb. With no code left in range the search ends on
// this top.
int AFSearchUp(int flow, zel_afcore_t *core, af_trip_t *trip, af_top_t *curr)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    trip->top = *curr;
    h->down_hill = 0;
    trip->top.code = one_step_back(core, trip, curr->code);
    uint32_t next = 0;
    if (AFGetNextCode(flow, trip, ucode(*curr), trip->dir, &next, core) == 1) {
        move_lens(flow, core, next);
        LUMO_FV_LOGD("[smartAf]AFSearchUp: code_found step_cnt++\n");
        return AF_SEARCH_NEXT;
    }
    LUMO_FV_LOGI("[smartAf]AFSearchUp: next vcmcode will out of range!!!!!!!\n");
    LUMO_FV_LOGD("[smartAf]AFSearchUp: code_not_found step_cnt++\n");
    h->continue_steps = kContinueSteps;
    return AF_SEARCH_END;
}

// Finishes a step whose next code was already looked up. With a code found it moves the lens;
// without one it turns the trip round for the fine pass and leaves the start code in curr without
// moving the lens.
int AFFoundNext(int flow, zel_afcore_t *core, af_trip_t *trip, af_top_t *curr, int found, uint32_t next)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (found == 1) {
        // AFSearchDown comes here with a contrast no higher than the top, so in that path this
        // records a plateau: a frame equal to the top. AFSearchLastContrast later breaks the tie
        // between the two.
        if (curr->contrast >= trip->top.contrast && curr->contrast >= trip->histtop.contrast)
            trip->histtop = *curr;
        move_lens(flow, core, next);
        LUMO_FV_LOGD("[smartAf]AFSearchTopCode: set_next_vcm_code step_cnt++\n");
        return AF_SEARCH_NEXT;
    }
    uint32_t x = 0;
    // The code one step past the top must be looked up before dir is flipped: the fine pass starts
    // on the far side of the top and comes back over it. The result r is just logged.
    const int r = AFGetNextCode(flow, trip, ucode(trip->top), trip->dir, &x, core);
    trip->dir = -trip->dir;
    h->down_hill = 0;
    h->continue_steps = kContinueSteps;
    curr->code = static_cast<int32_t>(x);
    LUMO_FV_LOGD("[smartAf]AFSearchFaceTopCode: code_found = %d\n", r);
    return AF_SEARCH_FINE;
}

// Ends the search on the current code when the trip runs out while contrast still rises. It writes
// the code of out and not its contrast, and takes step and direction for the one-step-back from
// the handle's own trip.
int AFSearchEdge(int flow, zel_afcore_t *core, af_top_t *out, const af_top_t *curr)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    out->code = one_step_back(core, &h->trip, curr->code);
    h->down_hill = 0;
    h->continue_steps = kContinueSteps;
    LUMO_FV_LOGD("[smartAf]AFSearchTopCode: reach edge code,top code is current 0x%x !!!!!!!\n", ucode(*out));
    LUMO_FV_LOGD("[smartAf]AFSearchTopCode: on edge step_cnt++\n");
    return AF_SEARCH_END;
}

// Handles a frame that did not beat the top: counts the fall, then judges whether to end, and
// otherwise steps on. The count must come before the judgement, because AFDownJudgeTry reads
// down_hill and bBelowInfinity as updated here.
int AFSearchDown(int flow, zel_afcore_t *core, af_trip_t *trip, const af_point_t *zone, af_top_t *curr,
                 int32_t *valid)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t F = curr->contrast;
    const int32_t th = AFGetFVLowTH(curr->code, trip->top.contrast, F, core, trip->dir);
    const bool closed = h->vcm_info.iRangeMode == 1;
    if (F <= th) {
        h->down_hill += 1;
        LUMO_FV_LOGD("[smartAf]AFSearchDown: 1: down_hill = %d\n", h->down_hill);
        fv_debug_line(core, "AFdebug: 1:down_hill = %d\n", h->down_hill);
        bool extra = true;
        if (closed) {
            const uint32_t S = static_cast<uint32_t>(h->otp.start);
            if (ucode(*curr) < S)
                h->bBelowInfinity = 1;
            // In range mode a steep fall adds its second count only past otp.start; a frame below
            // it sets bBelowInfinity instead, which by itself satisfies the fall count in the
            // judgement.
            extra = (trip->dir == 1 || trip->dir == -1) && ucode(*curr) > S;
        }
        // The top may sit at the focus-value clamp (INT32_MAX): + 1 in 64 bits.
        const float ratio =
            100.0f * static_cast<float>(F) / static_cast<float>(static_cast<int64_t>(trip->top.contrast) + 1);
        // A frame under 70 percent of the top counts twice, so one steep fall can reach the two
        // counts needed. With a top of 999 and a contrast of 650 the ratio is 65 and down_hill
        // goes from 0 to 2. The + 1 in the divisor also keeps a zero top from dividing by zero.
        if (extra && ratio < 70.0f) {
            h->down_hill += 1;
            LUMO_FV_LOGD("[smartAf]AFSearchDown: add: down_hill = %d\n", h->down_hill);
            fv_debug_line(core, "AFdebug: add\n");
        }
        LUMO_FV_LOGD("[smartAf]AFSearchDown: 2: down_hill = %d\n", h->down_hill);
        fv_debug_line(core, "AFdebug: 2:down_hill = %d\n", h->down_hill);
    }
    bool end;
    if (closed)
        end = AFDownJudgeTry(core, trip, curr) == 1;
    else
        end = (F <= th && F < h->iDownJudgeMaxFv && h->down_hill > 1 && trip->step_cnt > 2) ||
              (trip->top.contrast >= F && AFIsTripEnd(trip, ucode(*curr)));
    if (end) {
        LUMO_FV_LOGI("[smartAf]TRY to end AF\n");
        return AFSearchLastContrast(flow, core, trip, zone, curr, valid);
    }
    uint32_t next = 0;
    const int found = AFGetNextCode(flow, trip, ucode(*curr), trip->dir, &next, core);
    return AFFoundNext(flow, core, trip, curr, found, next);
}

// Settles the top after a fall or at the trip's end, then lets the zone analysis choose. A
// continue verdict keeps the lens stepping in the same direction; other verdicts turn to the fine
// pass around the preferred code. If continuing is wanted but no code is left, the search ends on
// the preferred code.
int AFSearchLastContrast(int flow, zel_afcore_t *core, af_trip_t *trip, const af_point_t *zone, af_top_t *curr,
                         int32_t *valid)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    // On equal contrast the lower code wins: with 5000 at both, a histtop at 300 replaces a top at
    // 340.
    if (trip->histtop.contrast > trip->top.contrast ||
        (trip->histtop.contrast == trip->top.contrast && ucode(trip->histtop) < ucode(trip->top)))
        trip->top = trip->histtop;
    trip->top.code = one_step_back(core, trip, trip->top.code);
    LUMO_FV_LOGD("[smartAf]AFSearchTopCode: top code = 0x%x is found!!!!!!!\n", ucode(trip->top));
    fv_debug_line(core, "AFdebug: top code = 0x%x is found\n", ucode(trip->top));

    int32_t preferred = trip->top.code;
    const int r = AFAnalysisZoneFV(zone, trip, &preferred, valid, h->continue_steps, core, curr);
    LUMO_FV_LOGI("[smartAf]AFSearchTopCode: zone_return_result = %d\n", r);
    int fine = 1;
    if (r == ZONE_RETURN_NONE) {
        LUMO_FV_LOGI("[smartAf]AFSearchTopCode: 1st: edge or ZONE_RETURN_NONE\n");
    } else if (r == ZONE_CONTINUE_SEARCH) {
        LUMO_FV_LOGI("[smartAf]AFSearchTopCode: 3rd: ZONE_CONTINUE_SEARCH\n");
        // The budget shrinks only while the zone has offered no valid top. AFAnalysisZoneFV looks
        // at it at the end of the trip, where an exhausted budget forces a stop.
        if (*valid == -1 && h->continue_steps > 0)
            h->continue_steps -= 1;
        fine = 0;
    } else {
        LUMO_FV_LOGI("[smartAf]AFSearchTopCode: 2nd: ZONE_STOP_SEARCH\n");
    }
    LUMO_FV_LOGI("[smartAf]AFSearchTopCode: continue_steps = %d, goto_fine_search_flag = %d\n", h->continue_steps,
                 fine);
    if (fine) {
        trip->top.code = preferred;
        uint32_t x = 0;
        // The lookup uses the old direction, so it has to precede the flip; curr then carries the
        // fine pass's first code, one step past the preferred one.
        AFGetNextCode(flow, trip, static_cast<uint32_t>(preferred), trip->dir, &x, core);
        trip->dir = -trip->dir;
        h->down_hill = 0;
        h->continue_steps = kContinueSteps;
        curr->code = static_cast<int32_t>(x);
        LUMO_FV_LOGD("[smartAf]AFSearchTopCode: gotofinesearch step_cnt++\n");
        return AF_SEARCH_FINE;
    }
    uint32_t next = 0;
    if (AFGetNextCode(flow, trip, ucode(*curr), trip->dir, &next, core) == 1) {
        move_lens(flow, core, next);
        LUMO_FV_LOGD("[smartAf]AFSearchTopCode: 111111 step_cnt+++\n");
        return AF_SEARCH_NEXT;
    }
    // The zone's choice is taken over here because no later frame will come to revise it.
    trip->top.code = preferred;
    h->down_hill = 0;
    h->continue_steps = kContinueSteps;
    LUMO_FV_LOGD("[smartAf]AFSearchTopCode: 222222 step_cnt+++\n");
    return AF_SEARCH_END;
}

// Judges with the falls counted on earlier frames, since AFSearchTopCode calls it before
// AFSearchDown has counted the current one. It does not require three steps for a plain fall.
int AFDownJudgeCoarse(zel_afcore_t *core, const af_trip_t *trip, const af_top_t *curr)
{
    return down_judge(__func__, core, trip, curr, false);
}

int AFDownJudgeTry(zel_afcore_t *core, const af_trip_t *trip, const af_top_t *curr)
{
    return down_judge(__func__, core, trip, curr, true);
}

// Finds the index of the highest contrast; the first of equals wins. When count is zero or all
// contrasts are zero, index is left untouched, so callers must set it beforehand, as
// AFAnalysisZoneFV does with 0.
void AFFindZoneTop(const af_point_t *zone, int count, int *index)
{
    uint32_t best = 0;
    for (int i = 0; i < count; i++) {
        LUMO_FV_LOGD("[smartAf]AFFindZoneTop: [%5d %8d]\n", zone[i].code, zone[i].contrast);
        if (uc(zone[i]) > best) {
            best = uc(zone[i]);
            *index = i;
        }
    }
}

// Tells whether the zone's top is strong enough against the full window's top. With a ratio of 10,
// a zone top of 500 passes for a full top up to 5000, provided it also reaches iZoneTopMinFv. Both
// values are stored in the handle even when the check fails.
int AFCheckZoneTopFVISValid(uint32_t zone_top, uint32_t full_top, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const vcm_info_t &v = h->vcm_info;
    LUMO_FV_LOGD("[smartAf]AFCheckZoneTopFVISValid: zone_top %d, full_win_top %d\n", static_cast<int>(zone_top),
                 static_cast<int>(full_top));
    const uint32_t k = (h->eAFType == 2 && h->iNightRectModify != 1) ? v.iZoneTopRatioTaf : v.iZoneTopRatio;
    h->iZoneTopFv = zone_top;
    h->iFullTopFv = full_top;
    // The product in 64 bits: kept to 32 it wraps for large tops and judges
    // the top by its low bits.
    return (zone_top >= v.iZoneTopMinFv && static_cast<uint64_t>(zone_top) * k >= full_top) ? 1 : 0;
}

// Offers the zone's top as the preferred code if it is strong enough and its code is not below the
// trip's top. It first resets both outputs to -1 and the trip's top, so it overrides a verdict set
// earlier by the caller.
void AFIsZoneValid(const af_point_t *zone, const af_trip_t *trip, zel_afcore_t *core, int index, int32_t *top_code,
                   int32_t *valid)
{
    *valid = -1;
    *top_code = trip->top.code;
    // An index outside the curve would read past its points.
    if (index < 0 || index >= AF_CURVE_POINTS)
        return;
    if (AFCheckZoneTopFVISValid(uc(zone[index]), static_cast<uint32_t>(trip->top.contrast), core) == 1 &&
        static_cast<uint32_t>(zone[index].code) >= ucode(trip->top)) {
        *valid = 1;
        *top_code = zone[index].code;
    }
    LUMO_FV_LOGD("[smartAf]AFIsZoneValid: iZoneTopFVIndex %d ,zonTop %d top %d\n", index, zone[index].contrast,
                 trip->top.contrast);
}

// Decides what to do when no clear peak was found: 1 to keep searching, 0 or -1 to stop. The index
// t of the zone's top and step_cnt must lie within the curve, since the samples are read without a
// further check.
int AFZoneNotPeakChoice(const af_point_t *zone, const af_trip_t *trip, int32_t *top_code, int32_t *valid, int t,
                        zel_afcore_t *core)
{
    const vcm_info_t &v = fv_h(core)->vcm_info;
    const int n = trip->step_cnt;
    const int m = n - 1;
    *valid = -1;
    *top_code = trip->top.code;
    auto z = [&](int i) { return uc(zone[i]); };
    // The limit is iZoneTopMinContrast; the 32 in the log line is fixed text.
    if (z(t) < v.iZoneTopMinContrast) {
        LUMO_FV_LOGD("[smartAf]AFAnalysisZoneFV: enter 99999999: zone top contrast < 32\n");
        return 0;
    }
    // The ratio products in 64 bits: kept to 32 they wrap for zone contrasts
    // past 2^32 / ratio and a falling end reads as a rising one.
    const uint64_t r1 = v.iZoneFlatRatio1, r2 = v.iZoneFlatRatio2;
    // The ratios are in 256ths and must hold over the last two steps, so one noisy sample does not
    // pass for a trend. With a ratio of 264 and a previous contrast of 1000 the bound is 1031, and
    // the next sample must be at least 1032.
    if (n > 2 && z(m) > ((r1 * z(m - 1)) >> 8) && z(m - 1) > ((r1 * z(m - 2)) >> 8)) {
        if (static_cast<uint32_t>(zone[t].code) > ucode(trip->top)) {
            *valid = 1;
            *top_code = zone[t].code;
        }
        LUMO_FV_LOGD("[smartAf]AFAnalysisZoneFV: enter 00000000 = ZONE_RESULT_GO_UP\n");
        // With the zone's top among the last three samples the stricter check replaces the verdict
        // just given, so a top too weak against the full window is withdrawn.
        if (m - t <= 2)
            AFIsZoneValid(zone, trip, core, t, top_code, valid);
        return 1;
    }
    if (n > 2 && z(m) < ((r2 * z(m - 1)) >> 8) && z(m - 1) < ((r2 * z(m - 2)) >> 8)) {
        AFIsZoneValid(zone, trip, core, t, top_code, valid);
        LUMO_FV_LOGD("[smartAf]AFAnalysisZoneFV: enter 11111111 = ZONE_RESULT_GO_DOWN\n");
        return 0;
    }
    // Neither rising nor falling, and the top lies at least three samples back, for example index
    // 4 of 8 samples: stop and keep the trip's top.
    if (m - t > 2)
        return -1;
    // The comparison below reads two samples before the top, so a top at index 0 or 1 has to leave
    // here.
    if (t <= 1)
        return 1;
    const int64_t c0 = zone[t].contrast, c1 = zone[t - 1].contrast, c2 = zone[t - 2].contrast;
    // Each of the two steps up to the top must gain about 5 percent (269/256): after 1000 the
    // bound is 1050, so 1051 passes. The zone's top may then become valid although the search goes
    // on, which spares the continue budget and supplies the code used if the trip runs out.
    if (c0 > ((269 * c1) >> 8) && c1 > ((269 * c2) >> 8))
        AFIsZoneValid(zone, trip, core, t, top_code, valid);
    return 1;
}

// Looks for a peak in the zone curve and returns a search verdict, with the preferred code in
// top_code and 1 or -1 in valid. With a face, the zone is not consulted and the trip's top stands.
int AFAnalysisZoneFV(const af_point_t *zone, af_trip_t *trip, int32_t *top_code, int32_t *valid,
                     int32_t continue_steps, zel_afcore_t *core, const af_top_t *curr)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    *valid = -1;
    *top_code = trip->top.code;
    int n = trip->step_cnt;
    // The curve holds AF_CURVE_POINTS points: a larger count would read past it.
    if (n > AF_CURVE_POINTS)
        n = AF_CURVE_POINTS;
    if (h->face.bFaceDetect) {
        LUMO_FV_LOGD("[smartAf]AFAnalysisZoneFV: face detection\n");
        return 0;
    }
    int t = 0;
    int result;
    // Out of range and out of budget: the zone's top gets its last chance and the search stops
    // whatever the curve looks like.
    if (AFIsTripEnd(trip, ucode(*curr)) && continue_steps <= 0) {
        AFFindZoneTop(zone, n, &t);
        debug_zone(core, zone, n);
        AFIsZoneValid(zone, trip, core, t, top_code, valid);
        LUMO_FV_LOGI("[smartAf]AFAnalysisZoneFV: edge\n");
        return 0;
    }
    // A backward trip does not continue on the zone's account; the zone can just supply a code at
    // or above the trip's top.
    if (trip->dir == -1) {
        LUMO_FV_LOGI("[smartAf]AFAnalysisZoneFV: AF_RUN_DIRECTION_BACKWARD\n");
        AFFindZoneTop(zone, n, &t);
        debug_zone(core, zone, n);
        AFIsZoneValid(zone, trip, core, t, top_code, valid);
        return 0;
    }
    LUMO_FV_LOGI("[smartAf]AFAnalysisZoneFV: AF_RUN_DIRECTION_FORWARD\n");
    AFFindZoneTop(zone, n, &t);
    debug_zone(core, zone, n);
    if (AFNoDropAfter(zone, t, n) == 0) {
        AFIsZoneValid(zone, trip, core, t, top_code, valid);
        LUMO_FV_LOGI("[smartAf]AFAnalysisZoneFV: enter 33333333 = ZONE_RESULT_PEAK_FOUND zone_index %d\n", t);
        result = 0;
    } else {
        // AFZoneNotPeakChoice indexes the curve by step_cnt, so it gets a copy with the clamped
        // count while the caller's trip keeps the real one.
        af_trip_t view = *trip;
        view.step_cnt = n;
        result = AFZoneNotPeakChoice(zone, &view, top_code, valid, t, core);
    }
    LUMO_FV_LOGD("[smartAf]AFAnalysisZoneFV: enter 888888888\n");
    LUMO_FV_LOGD("[smartAf]AFAnalysisZoneFV: zone_index:%d, prefered_top_code:0x%x, result:%d\n", t,
                 static_cast<uint32_t>(*top_code), result);
    return result;
}

// Gives the magnification between two lens positions as a 16.16 factor, with the lens shift taken
// as linear in the code. Equal codes give 65536. With a focal length of 4 and shifts of 0.1 and 0
// the ratio is 1.025, about 67174.
int32_t AFGetAdjustFactor(int32_t codeA, int32_t codeB, zel_afcore_t *core)
{
    const ST_AF_DATA_HANDLE *h = fv_h(core);
    const float f = h->sensor_elf;
    const float sA = h->fShiftPerCode * static_cast<float>(codeA) + h->fShiftOffset;
    const float sB = h->fShiftPerCode * static_cast<float>(codeB) + h->fShiftOffset;
    const float q = (f + sA) / (f + sB) * 65536.0f;
    // A zero or non-finite lens model gives no usable magnification.
    int32_t factor = 0;
    // Converting a float outside the int32 range is undefined in C++, so such a quotient stays 0
    // and is caught by the range check that follows.
    if (std::isfinite(q) && q > -2147483648.0f && q < 2147483648.0f)
        factor = static_cast<int32_t>(q);
    // Factors outside 0.5 to 2.0 are replaced by 1.0, so a bad lens model leaves sizes unscaled.
    if (factor < 32768 || factor > 131072) {
        LUMO_FV_LOGE("[smartAf]AFGetAdjustFactor: adjust_factor %d\n", factor);
        factor = kFactorOne;
    }
    LUMO_FV_LOGD("[smartAf]AFGetAdjustFactor: code %d factor %d\n", codeA, factor);
    return factor;
}

// Hands the four statistics windows to the device in this order and stops at the first failure;
// windows set before it stay set. A missing device or callback also returns -1.
int AdjustSetWindowLumo(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    ZelAFDeviceImpl *d = h->afdevice;
    const struct {
        const af_rect_t *rect;
        int32_t window;
    } order[] = {{&h->stWin5, 5}, {&h->stWin6, 6}, {&h->stNormalRect, 1}, {&h->stZoneRect, 2}};
    for (const auto &w : order) {
        if (d == nullptr || d->af_set_stat_area == nullptr || d->af_set_stat_area(d, 0, w.rect, w.window) != 0) {
            LUMO_FV_LOGE("[smartAf]AdjustSetWindowLumo: err in af_set_stat_area\n");
            return -1;
        }
    }
    return 0;
}

// Picks a code from three neighbouring points and writes the code of out alone. It reads curve[i]
// to curve[i + 2], so the caller must keep i at least two below the end.
void AFTopCodeInterpolate(zel_afcore_t *core, af_point_t *out, const af_point_t *curve, int i, int weighted)
{
    const af_point_t &p0 = curve[i], &p1 = curve[i + 1], &p2 = curve[i + 2];
    const float r1 = static_cast<float>(p0.contrast) / static_cast<float>(p1.contrast);
    const float r2 = static_cast<float>(p0.contrast) / static_cast<float>(p2.contrast);
    const uint32_t k0 = static_cast<uint32_t>(p0.code), k1 = static_cast<uint32_t>(p1.code),
                   k2 = static_cast<uint32_t>(p2.code);
    if (fv_enlarge_flag(core) == 1) {
        // A flat start, with the first point less than 2 percent above the second and less than 4
        // percent above the third, yields the stored temp-inf code instead of the first point's
        // own.
        out->code = (r1 < 1.02f && r2 < 1.04f) ? fv_temp_inf_code(core) : p0.code;
    } else if (weighted == 1) {
        if (r1 > 1.7f && r2 > 2.0f) {
            out->code = p1.code;
        } else {
            const uint64_t c0 = static_cast<uint32_t>(p0.contrast), c1 = static_cast<uint32_t>(p1.contrast),
                           c2 = static_cast<uint32_t>(p2.contrast);
            // Contrast-weighted mean with the middle point counted twice; the + 1 avoids dividing
            // by zero. Contrasts 100, 200, 100 at codes 300, 320, 340 give 192000 / 601, which
            // truncates to 319.
            out->code = static_cast<int32_t>((c0 * k0 + 2 * c1 * k1 + c2 * k2) / (c0 + 2 * c1 + c2 + 1));
        }
    } else if (r1 < 1.02f) {
        out->code = static_cast<int32_t>(k0 + (k1 > k0 ? k1 - k0 : k0 - k1) / 2);
    } else {
        out->code = p0.code;
    }
}

void AFFineStepNearInfinity(zel_afcore_t *core, af_trip_t *t)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->face.bFaceDetect || fv_lcd_state(core) == 1)
        return;
    const int32_t pending = h->pos, S = h->otp.start;
    // The two bounds differ at otp.start itself: a backward step from there goes below it and
    // needs the fine step, while a forward one moves away and keeps its step. The previous step is
    // not saved, so the change stays on the trip.
    if ((t->dir == 1 && pending < S) || (t->dir == -1 && pending <= S))
        t->step = h->vcm_info.fineStep;
}

void AFSetFineStepNearInfinity(zel_afcore_t *core) { AFFineStepNearInfinity(core, &fv_h(core)->trip); }

// Takes one sample of the non-face search and passes it to the matching step. Range mode asks
// AFDownJudgeCoarse first; the other mode uses its own test against the previous frame. The code
// output is set to -1 here and not filled, so results are read from the trip and curr.
int AFSearchTopCode(int flow, zel_afcore_t *core, af_trip_t *trip, af_top_t *curr, int32_t *code)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    af_point_t *zone = fv_curve(core, CURVE_ZONE);
    *code = -1;
    int32_t valid = -1;
    int ret = AF_SEARCH_END;
    bool last = false;
    const bool end = AFIsTripEnd(trip, ucode(*curr)) == 1;
    if (h->vcm_info.iRangeMode == 1) {
        if (AFDownJudgeCoarse(core, trip, curr) == 1) {
            last = true;
        } else if (end) {
            ret = AFSearchEdge(flow, core, &trip->top, curr);
        } else if (trip->top.contrast < curr->contrast) {
            LUMO_FV_LOGI("[smartAf]AFSearchTopCode: else: curr contrast %d top contrast %d\n", curr->contrast,
                         trip->top.contrast);
            const int32_t cnt = h->pd.pdaf_step_cnt;
            const int32_t d = trip->step_cnt - cnt;
            // Smooth stepping is dropped once the trip's count is more than four steps from
            // pdaf_step_cnt: with 3 there, step 7 keeps it and step 8 clears it. A count of zero
            // disables the check.
            if (h->ucSmoothStep == 1 && cnt != 0 && (d < 0 ? -d : d) > 4)
                h->ucSmoothStep = 0;
            fv_debug_line(core, "AFdebug: AFSearchTopCode:  else\n");
            ret = AFSearchUp(flow, core, trip, curr);
        } else {
            LUMO_FV_LOGI("[smartAf]AFSearchTopCode: else if: curr contrast %d <= top contrast %d\n", curr->contrast,
                         trip->top.contrast);
            ret = AFSearchDown(flow, core, trip, zone, curr, &valid);
            fv_debug_line(core, "AFdebug: AFSearchTopCode:  else if\n");
        }
    } else {
        const int32_t th = AFGetFVLowTH(curr->code, trip->top.contrast, curr->contrast, core, trip->dir);
        // Stops before counting this frame: two falls must already be on record and the contrast
        // must still be dropping against the previous frame, so a recovery gives the climb another
        // chance.
        if (curr->contrast <= th && curr->contrast < last_contrast(core) && h->down_hill >= 2) {
            last = true;
        } else if (trip->top.contrast < curr->contrast) {
            if (end) {
                ret = AFSearchEdge(flow, core, &trip->top, curr);
            } else {
                LUMO_FV_LOGI("[smartAf]AFSearchTopCode: else: curr contrast %d top contrast %d\n", curr->contrast,
                             trip->top.contrast);
                fv_debug_line(core, "AFdebug: AFSearchTopCode:  else\n");
                ret = AFSearchUp(flow, core, trip, curr);
            }
        } else if (end) {
            last = true;
        } else {
            LUMO_FV_LOGI("[smartAf]AFSearchTopCode: else if: curr contrast %d <= top contrast %d\n", curr->contrast,
                         trip->top.contrast);
            ret = AFSearchDown(flow, core, trip, zone, curr, &valid);
            fv_debug_line(core, "AFdebug: AFSearchTopCode:  else if\n");
        }
    }
    if (last) {
        LUMO_FV_LOGI("[smartAf]AFSearchTopCode:  last\n");
        fv_debug_line(core, "AFdebug: AFSearchTopCode:  last\n");
        ret = AFSearchLastContrast(flow, core, trip, zone, curr, &valid);
    }
    // Stored last, because the test above needs the previous frame's value. The helpers change
    // curr's code but not its contrast, so this is still the measured one.
    last_contrast(core) = curr->contrast;
    return ret;
}

// The face counterpart of AFSearchTopCode. It does not use the zone curve: a confirmed fall or the
// end of the trip leads straight to the fine pass. P receives the next commanded code, or the fine
// pass's first code.
int AFSearchFaceTopCode(int flow, af_trip_t *T, af_top_t *P, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int32_t entry_code = T->top.code;
    const int32_t th = AFGetFVLowTH(P->code, T->top.contrast, P->contrast, core, T->dir);
    // Quick mode needs one counted fall before a further falling frame ends the climb, otherwise
    // two. Since counting follows the test, steadily falling frames end it on the second frame in
    // quick mode and on the third without it.
    const int32_t r = h->vcm_info.bFaceQuickMode == 1 ? 0 : 1;
    int32_t &lambda = face_last_contrast(core);
    int ret = AF_SEARCH_END;
    bool found = P->contrast <= th && P->contrast < lambda && h->down_hill > r;
    if (!found && T->top.contrast < P->contrast) {
        if (AFIsTripEnd(T, ucode(*P))) {
            // A better frame at the trip's end becomes the top by code alone, and the search ends
            // without a fine pass.
            LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: reach edge code, coarse flag %d, top code is current 0x%x "
                         "!!!!!!!\n",
                         fv_coarse_direct(core), ucode(*P));
            LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: on edge step_cnt++\n");
            T->top.code = one_step_back(core, T, P->code);
            h->down_hill = 0;
            ret = AF_SEARCH_END;
        } else {
            T->top.contrast = P->contrast;
            T->top.code = one_step_back(core, T, P->code);
            h->down_hill = 0;
            uint32_t next = 0;
            if (AFGetNextCode(flow, T, ucode(*P), T->dir, &next, core) == 1) {
                P->code = static_cast<int32_t>(next);
                LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: code_found step_cnt++\n");
                move_lens(flow, core, next);
                ret = AF_SEARCH_NEXT;
            } else {
                LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: next vcmcode will out of range!!!!!!!\n");
                LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: code_not_found step_cnt++\n");
                    ret = AF_SEARCH_END;
            }
        }
    } else if (!found && AFIsTripEnd(T, ucode(*P))) {
        found = true;
    } else if (!found) {
        LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: 2: down_hill = %d\n", h->down_hill);
        if (AFGetFVLowTH(P->code, T->top.contrast, P->contrast, core, T->dir) >= P->contrast)
            h->down_hill += 1;
        uint32_t next = 0;
        if (AFGetNextCode(flow, T, ucode(*P), T->dir, &next, core) == 1) {
            if (P->contrast >= T->top.contrast && P->contrast >= T->histtop.contrast)
                T->histtop = *P;
            P->code = static_cast<int32_t>(next);
            move_lens(flow, core, next);
            LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: set_next_vcm_code step_cnt++\n");
            ret = AF_SEARCH_NEXT;
        } else {
            // No code is left in this direction, so the fine pass starts one step past the top;
            // the lookup has to come before the flip of dir.
            uint32_t x = 0;
            AFGetNextCode(flow, T, ucode(T->top), T->dir, &x, core);
            T->dir = -T->dir;
            h->down_hill = 0;
            P->code = static_cast<int32_t>(x);
            LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: next_stage_fine step_cnt++\n");
            ret = AF_SEARCH_FINE;
        }
    }
    if (found) {
        const bool edge = AFIsTripEnd(T, ucode(*P)) == 1;
        // A better histtop lends its contrast while the code stays the one held on entry, unlike
        // AFSearchLastContrast, which takes over the whole point.
        if (T->histtop.contrast > T->top.contrast ||
            (T->histtop.contrast == T->top.contrast && ucode(T->histtop) < ucode(T->top)))
            T->top.contrast = T->histtop.contrast;
        T->top.code = entry_code;
        LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: top code = 0x%x is found!!!!!!!\n", ucode(T->top));
        if (edge)
            LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: 1st: edge or ZONE_RETURN_NONE, goto_fine_search_flag = %d\n",
                         1);
        else
            LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: 2nd: ZONE_STOP_SEARCH, goto_fine_search_flag = %d\n", 1);
        LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: continue_steps = %d, goto_fine_search_flag = %d\n",
                     kContinueSteps, 1);
        uint32_t x = 0;
        // When no step past the top exists, the top itself moves to the code that the lookup left
        // in x, and the fine pass starts from that same code.
        if (AFGetNextCode(flow, T, ucode(T->top), T->dir, &x, core) == 0) {
            T->top.code = static_cast<int32_t>(x);
            LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: 222222 step_cnt+++\n");
        }
        T->dir = -T->dir;
        LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: gotofinesearch step_cnt++\n");
        h->down_hill = 0;
        P->code = static_cast<int32_t>(x);
        ret = AF_SEARCH_FINE;
    }
    // P's code may have changed by now but its contrast has not, so the next call compares against
    // this frame's measurement.
    lambda = P->contrast;
    LUMO_FV_LOGI("[smartAf]AFSearchFaceTopCode: last_contrast 0x%x\n", static_cast<uint32_t>(lambda));
    return ret;
}

}  // namespace lumo
