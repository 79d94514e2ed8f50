// Focus searches of the dual-camera core.
#include "algo/af/oru/oru_search.h"

#include <cstdlib>
#include <cstring>

#include "algo/af/oru/oru_infinity.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_peer.h"

namespace {
constexpr int32_t kNearInfZone = 24;  // codes above the infinity code searched finely
constexpr int32_t kSyncTolerance = 47;
// Slack in lens codes when the primary lens is compared with the code mapped from the secondary.
// With a mapped code of 300, a forward climb can stop from 321 and a backward one from 279.
constexpr int32_t kCircleMargin = 20;
constexpr int32_t kFineCodeStep = 16;  // the spare fine step, in codes

// Needs af_ctrl[flow] and its vcm_info to be set, as neither pointer is tested here.
// AFSetTripStep, which can meet them unset, tests them itself instead of using this.
const vcm_info_t &vcm(const ST_AF_DATA_HANDLE *h, int flow)
{
    return *h->af_ctrl[flow]->vcm_info;
}

int32_t otp_start(const ST_AF_DATA_HANDLE *h, int flow)
{
    return static_cast<int32_t>(h->af_ctrl[flow]->otp.start);
}

// Points recorded in the run; a count beyond the curve's 60 points would read
// past it.
int count(const af_trip_t *info)
{
    return info->step_cnt < 0 ? 0 : (info->step_cnt > AF_CURVE_POINTS ? AF_CURVE_POINTS : info->step_cnt);
}

// Commands the lens and records the same code as current, so the two stay in step. The search
// paths that return ORU_STAGE_FINE do not call it; they leave the next start in cur->code.
void move_to(int flow, ST_AF_DATA_HANDLE *h, int32_t next)
{
    OruAFSetVcmCode(flow, static_cast<uint32_t>(next), static_cast<uint32_t>(next), h);
    h->af_ctrl[flow]->curr.code = static_cast<uint32_t>(next);
}

// top := last when last is better: greater contrast, or equal with a smaller code.
void take_better_last(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info)
{
    if (info->top.contrast < info->histtop.contrast ||
        (info->top.contrast == info->histtop.contrast && info->histtop.code < info->top.code)) {
        info->top = info->histtop;
        AFSingleFrameTopModify(flow, info, h);
    }
}

// Still rising: the current point is the new top; one step further, or the
// end of the climb when the trip has no code left.
int search_up(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur, bool face, const char *op)
{
    // The top is stored before a next code is asked for, so a climb that ends on this point keeps
    // it as its top.
    info->top = *cur;
    h->run.down_hill[flow] = 0;
    AFSingleFrameTopModify(flow, info, h);
    int32_t next = cur->code;
    if (AFGetNextCode(flow, info, cur->code, info->dir, &next, h) == 1) {
        cur->code = next;
        move_to(flow, h, next);
        return ORU_STAGE_COARSE;
    }
    if (face)
        ORU_LOGD_AT(op, "[smartAf]AFSearchFaceTopCode: next vcmcode will out of range!!!!!!!\n");
    else
        ORU_LOGI_AT(op, "[smartAf]AFSearchUp: next vcmcode will out of range!!!!!!!\n");
    // Refills the count of extra steps for the next search, as the other ends of a climb here do
    // too.
    h->run.continue_steps[flow] = 3;
    return ORU_STAGE_END;
}

// (a step of 0 would divide by zero: the code stays)
int32_t round_up(int32_t x, int32_t base, int32_t s)
{
    if (s == 0 || x <= base)
        return x < base ? base : x;
    // With base 100 and step 16, code 110 is 10 past a grid point and becomes 116, while 116
    // stays.
    const int32_t off = (x - base) % s;
    return off != 0 ? x + (s - off) : x;
}

// Counterpart of round_up: with base 100 and step 16, code 110 becomes 100. A code below the base
// is raised to the base, so neither function returns less than it.
int32_t round_down(int32_t x, int32_t base, int32_t s)
{
    if (s == 0 || x <= base)
        return x < base ? base : x;
    return x - (x - base) % s;
}

// About 5 % above v, the least growth that counts as a real rise: 1000 gives 1050. The product is
// taken in 64 bits because a focus value near INT32_MAX would overflow 32.
int64_t rise(int32_t v)
{
    return (static_cast<int64_t>(v) * 269) >> 8;
}

// About 5 % below v, the mirror of rise: 1000 gives 949.
int64_t fall(int32_t v)
{
    return (static_cast<int64_t>(v) * 243) >> 8;
}
}  // namespace

// Decides whether the climb is over: 1 when at least one stop condition holds. It reads down_hill,
// so the caller must have counted the current step first, as AFSearchDown does through count_fall.
int JudegeDown(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur)
{
    const af_ctrl *c = h->af_ctrl[flow];
    const int n = count(info);
    const int32_t low = h->lowFvTh[flow], last = h->last_contrast[flow];
    const int32_t down = h->run.down_hill[flow];
    const int32_t sfa = c->single_frame_af;
    // On the primary lens a code inside the span already covered by all but the last two points
    // says nothing new, so the climb goes on. With recorded codes 100, 150, 200 and 250 the span
    // is 100 to 150: a current code of 140 returns 0 here, 200 goes on to the tests below.
    if (flow == 0 && sfa == 0 && n > 2) {
        int32_t lo = 1024, hi = 0;
        const af_point_t *p = h->stFocusBlock[flow].curve[0].pt;
        for (int i = 0; i <= n - 3; i++) {
            if (p[i].code < lo)
                lo = p[i].code;
            if (p[i].code > hi)
                hi = p[i].code;
        }
        if (cur->code >= lo && cur->code <= hi)
            return 0;
    }
    const bool falling = cur->contrast <= low && cur->contrast < last;
    // At the trip's end a contrast equal to the top also stops the climb, whatever the number of
    // falls.
    const int e = cur->contrast <= info->top.contrast && AFIsTripEnd(info, cur->code) != 0;
    // The usual stop needs two counted falls and three points; single-frame mode 1 needs a fourth
    // point.
    const int b = falling && down > 1 && n > 2 && (sfa == 0 || (sfa == 1 && n != 3));
    // Above 24 frames per second the primary lens stops on the first fall below the threshold,
    // without looking at down_hill.
    const int fterm = falling && flow == 0 && sfa == 0 && h->iFps > 24 && n > 2;
    int d = 0;
    // During a face hold the fall must reach 80 % of the top, and the top must lie no more than
    // four fine steps above otp.start while the climb is already past that start. The product is
    // 64-bit so that a top at the clamp cannot overflow.
    if (h->face.bFaceMoveToHold == 1)
        d = cur->contrast <= 4 * static_cast<int64_t>(info->top.contrast) / 5 && down > 1 && n > 2 && cur->code > otp_start(h, flow) &&
            info->dir == 1 && info->top.code <= otp_start(h, flow) + 4 * vcm(h, flow).fineStep;
    int g = 0, hterm = 0;
    uint16_t p = 0;
    // Once the secondary lens has finished, its code mapped to the primary shows where the focus
    // should be. The primary may then stop after one counted fall, provided it has passed that
    // code by more than the margin in its own direction. A failed mapping leaves both terms 0.
    if (flow == 0 && h->Circle == 1 && h->stFocusBlock[1].bRunDone == 1 && h->eRelType == 1 &&
        h->face.bFaceDetect == 0 && OruAFTransSecCodeToPri(h, h->stFocusBlock[1].uiCurCodeBak, &p) == 0) {
        const bool base = cur->contrast <= low && cur->contrast < last && down > 0 && n > 2;
        const int64_t pri = h->stFocusBlock[0].uiCurCodeBak;
        g = base && info->dir == 1 && pri > p + kCircleMargin && cur->code > otp_start(h, flow);
        hterm = base && info->dir == -1 && pri + kCircleMargin < p;
    }
    const int result = (b || e || g || hterm || d || fterm) ? 1 : 0;
    ORU_LOGI("[smartAf] %s low_thr_%d %d cur [%d,%d] top [%d, %d] down_judge[%d,%d,%d,%d,%d,%d,%d] result %d\n",
             __func__, flow, low, cur->contrast, cur->code, info->top.contrast, info->top.code, b, e, g, hterm, 0, d,
             fterm, result);
    return result;
}

int AFSearchUp(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur)
{
    return search_up(flow, h, info, cur, false, __func__);
}

int AFSearchFaceUp(int flow, af_trip_t *info, af_top_t *cur, int face, ST_AF_DATA_HANDLE *h)
{
    (void)face;
    return search_up(flow, h, info, cur, true, __func__);
}

// Goes on to the next code when there is one; otherwise turns the search round for the fine pass.
int AFFoundNext(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur, int found, int32_t next)
{
    if (found == 1) {
        // Remembers the latest point that is at least as good as both tops; take_better_last may
        // later make it the top.
        if (cur->contrast >= info->top.contrast && cur->contrast >= info->histtop.contrast)
            info->histtop = *cur;
        cur->code = next;
        move_to(flow, h, next);
        return ORU_STAGE_COARSE;
    }
    // The fine pass starts one step past the top in the old direction and runs back over it. With
    // the top at 200, direction 1 and a step of 32, it starts at 232 with direction -1. The code
    // has to be fetched before dir is reversed.
    int32_t beyond = info->top.code;
    AFGetNextCode(flow, info, info->top.code, info->dir, &beyond, h);
    info->dir = -info->dir;
    h->run.down_hill[flow] = 0;
    h->run.continue_steps[flow] = 3;
    cur->code = beyond;
    return ORU_STAGE_FINE;
}

namespace {
// The current point as a percentage of the top; the top may sit at the
// focus-value clamp (INT32_MAX): + 1 in 64 bits.
float percent_of_top(const af_trip_t *info, const af_top_t *cur)
{
    return 100.0f * static_cast<float>(cur->contrast) / static_cast<float>(static_cast<int64_t>(info->top.contrast) + 1);
}

// Counts a falling step below the low threshold (two for a steep fall).
void count_fall(int flow, ST_AF_DATA_HANDLE *h, const af_trip_t *info, const af_top_t *cur, const char *op)
{
    int32_t &down = h->run.down_hill[flow];
    if (cur->contrast > h->lowFvTh[flow])
        return;
    const int32_t old = down;
    down++;
    // A fall counts double below 70 % of the top, or below 85 % when the top exceeds 20000, and in
    // both cases only above otp.start. So 650 against a top of 1000 counts two, 800 against 1000
    // counts one, and 24000 against 30000 counts two.
    const float r = percent_of_top(info, cur);
    if ((r < 70.0f || (r >= 70.0f && r < 85.0f && info->top.contrast > 20000)) && cur->code > otp_start(h, flow)) {
        down = old + 2;
        ORU_LOGD_AT(op, "[smartAf]AFSearchDown: add: down_hill = %d\n", down);
    }
}
}  // namespace

int AFSearchDown(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_top_t *cur, af_point_t *zone, int32_t *zone_valid)
{
    // Must come before JudegeDown, whose stop conditions use the count this step adds to.
    count_fall(flow, h, info, cur, __func__);
    if (JudegeDown(flow, h, info, cur) == 1) {
        if (h->face.bFaceMoveToHold == 1)
            return AFSearchFaceLastContrast(flow, info, cur, 1, h);
        return AFSearchLastContrast(flow, h, info, zone, cur, zone_valid);
    }
    int32_t next = cur->code;
    const int found = AFGetNextCode(flow, info, cur->code, info->dir, &next, h);
    return AFFoundNext(flow, h, info, cur, found, next);
}

// The face form of the falling step: no zone analysis, the face form of
// the end of the climb. Nothing calls it.
int AFSearchFaceDown(int flow, af_trip_t *info, af_top_t *cur, int face, ST_AF_DATA_HANDLE *h)
{
    if (face != 1)
        return ORU_STAGE_COARSE;
    count_fall(flow, h, info, cur, __func__);
    if (JudegeDown(flow, h, info, cur) == 1)
        return AFSearchFaceLastContrast(flow, info, cur, 1, h);
    int32_t next = cur->code;
    const int found = AFGetNextCode(flow, info, cur->code, info->dir, &next, h);
    return AFFoundNext(flow, h, info, cur, found, next);
}

// One fine step (16 codes) on from the current code in the trip's
// direction, kept inside the trip: 1 with the next code, 0 at the trip's
// end (next then the end, or unchanged when already past it). Nothing calls it.
int AFGetFineCode(int flow, const af_trip_t *info, const af_top_t *cur, int32_t *next)
{
    (void)flow;
    // A backward trip has its start above its end, so the limits are sorted first.
    const int32_t lo = info->start_pos < info->end_pos ? info->start_pos : info->end_pos;
    const int32_t hi = info->start_pos < info->end_pos ? info->end_pos : info->start_pos;
    const int32_t d = info->dir;
    int found = 0;
    if ((d == 1 && cur->code < hi) || (d == -1 && cur->code > lo)) {
        // Landing exactly on the limit still counts as found. With an upper limit of 500, code 484
        // gives 500 and 1, while 490 gives 500 and 0.
        const int64_t n = static_cast<int64_t>(cur->code) + d * kFineCodeStep;
        if (n > hi)
            *next = hi;
        else if (n < lo)
            *next = lo;
        else {
            *next = static_cast<int32_t>(n);
            found = 1;
        }
    }
    ORU_LOGD("[smartAf]AFSearchTopCode: add: next_code = 0x%x, code_found = %d\n", (unsigned)*next, found);
    return found;
}

// A fall below the low threshold counts one step down (two below 65 % of
// the top); above it, 1 asks for a finer step while the point is under the
// top. Nothing calls it.
int AFJudeDownFine(int flow, ST_AF_DATA_HANDLE *h, const af_trip_t *info, const af_top_t *cur)
{
    const int th = AFGetFVLowTH(flow, cur->code, info->top.contrast, cur->contrast, h, info->dir);
    if (cur->contrast > th)
        return cur->contrast < info->top.contrast ? 1 : 0;
    int32_t &down = h->run.down_hill[flow];
    down++;
    if (percent_of_top(info, cur) < 65.0f) {
        down++;
        ORU_LOGD("[smartAf]AFSearchTopCode: add: down_hill = %d\n", down);
    }
    return 0;
}

// Ends the climb or, when the zone curve asks for more, extends it by a step. The zone may replace
// the top code found on the normal curve.
int AFSearchLastContrast(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_point_t *zone, af_top_t *cur,
                         int32_t *zone_valid)
{
    // Settles the top before the zone analysis, which compares its own peak with info->top.
    take_better_last(flow, h, info);
    ORU_LOGD("[smartAf]AFSearchTopCode: top code = 0x%x is found!!!!!!!\n", (unsigned)info->top.code);
    int32_t chosen = info->top.code;
    int valid = -1;
    int32_t &steps = h->run.continue_steps[flow];
    // Without a zone curve (the face path) the zone cannot move the top.
    const int z = zone != nullptr ? AFAnalysisZoneFV(flow, zone, info, &chosen, &valid, steps, h, cur) : 0;
    if (zone_valid != nullptr)
        *zone_valid = valid;
    int32_t next = cur->code;
    int result;
    // A result of 1 means the zone may still be rising. The other results, 0 and -1, both finish
    // the climb below.
    if (z == 1) {
        // Uses up one extra step while the zone offers no valid code. The analysis looks at this
        // count at the trip's end, where 0 makes it settle.
        if (valid == -1 && steps > 0)
            steps--;
        if (AFGetNextCode(flow, info, cur->code, info->dir, &next, h) == 1) {
            move_to(flow, h, next);
            result = ORU_STAGE_COARSE;
        } else {
            // No code is left to try, so the search ends on the chosen code without a fine pass.
            info->top.code = chosen;
            h->run.down_hill[flow] = 0;
            steps = 3;
            result = ORU_STAGE_END;
        }
    } else {
        // Starts the fine pass one step beyond the chosen code, then reverses, as AFFoundNext does
        // with its top.
        info->top.code = chosen;
        next = chosen;
        AFGetNextCode(flow, info, chosen, info->dir, &next, h);
        info->dir = -info->dir;
        h->run.down_hill[flow] = 0;
        steps = 3;
        result = ORU_STAGE_FINE;
    }
    cur->code = next;
    return result;
}

// Accepts the current code as the top and ends the search. Only the code is copied; the top's
// contrast stays as it was. AFSingleFrameTopModify is given h->trip[flow], so it sees the new code
// only if top belongs to that trip.
int AFSearchEdge(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_top_t *cur)
{
    top->code = cur->code;
    ORU_LOGD("[smartAf]AFSearchTopCode: reach edge code,top code is current 0x%x !!!!!!!\n", (unsigned)cur->code);
    AFSingleFrameTopModify(flow, &h->trip[flow], h);
    h->run.down_hill[flow] = 0;
    h->run.continue_steps[flow] = 3;
    return ORU_STAGE_END;
}

int AFSearchFaceEdge(int flow, af_trip_t *info, af_top_t *cur, int32_t face, ST_AF_DATA_HANDLE *h)
{
    (void)face;
    return AFSearchEdge(flow, h, &info->top, cur);
}

// End of the climb for a face: no zone analysis, and the code of the top found while climbing is
// kept.
int AFSearchFaceLastContrast(int flow, af_trip_t *info, af_top_t *cur, int face, ST_AF_DATA_HANDLE *h)
{
    if (face != 1)
        return ORU_STAGE_COARSE;
    const int32_t kept = info->top.code;
    take_better_last(flow, h, info);
    // take_better_last may have swapped in the later point; its contrast stays but the code goes
    // back to the climb's own, from which the fine pass is laid out.
    info->top.code = kept;
    int32_t next = kept;
    AFGetNextCode(flow, info, kept, info->dir, &next, h);
    info->dir = -info->dir;
    h->run.down_hill[flow] = 0;
    h->run.continue_steps[flow] = 3;
    cur->code = next;
    return ORU_STAGE_FINE;
}

// ---- zone window ------------------------------------------------------------------------------

void AFFindZoneTop(const af_point_t *zone, int n, int *index)
{
    // Starting at 0 with a strict comparison gives index 0 for an empty or all-zero curve, and the
    // first of several equal peaks.
    int32_t best = 0;
    *index = 0;
    for (int i = 0; i < n && i < AF_CURVE_POINTS; i++) {
        if (zone[i].contrast > best) {
            best = zone[i].contrast;
            *index = i;
        }
    }
}

// The value a point after the zone peak t must fall to before it counts as a decline. Fast primary
// searches accept a smaller fall as the peak grows: 10 % under 4096, 2 % from 32768 up. Elsewhere
// it is one eighth, so 1000 gives 875.
int32_t AFGetZoneFVLowTH(int flow, const ST_AF_DATA_HANDLE *h, int32_t t)
{
    if (flow == 0 && h->iFps > 24 && h->af_ctrl[0]->single_frame_af == 0 && h->enlarge_flag[0] == 0) {
        const float k = t < 4096 ? 0.9f : t < 8192 ? 0.92f : t < 16384 ? 0.95f : t < 32768 ? 0.96f : 0.98f;
        return static_cast<int32_t>(static_cast<float>(t) * k);
    }
    return t - (t >> 3);
}

// Returns 0 when a decline after point i confirms it as the peak, and 1 when none is seen, also
// when i is the last point. With a peak of 1000 and a threshold of 875, the values 950 and 870
// confirm it at 870, which is under the threshold and still falling.
int AFZoneCheckDecline(int flow, const af_point_t *zone, ST_AF_DATA_HANDLE *h, int i, int n)
{
    const int32_t th = AFGetZoneFVLowTH(flow, h, zone[i].contrast);
    int32_t prev = zone[i].contrast;
    for (int j = i + 1; j < n && j < AF_CURVE_POINTS; j++) {
        const int32_t v = zone[j].contrast;
        if (v <= th && v < prev)
            return 0;
        prev = v;
    }
    return 1;
}

// Accepts a zone peak z of at least 500 unless the full-window top t is too many times larger. At
// the factor of 10, z = 500 passes with t = 5000 and fails with 5001. The flag is only ever raised
// here, so the caller must clear it first.
int AFCheckZoneTopFVISValid(int flow, int32_t z, int32_t t, ST_AF_DATA_HANDLE *h, int *flag)
{
    if (h->dcamera.multiDepth >= 31 && h->dcamera.distance <= 349 && h->dcamera.confidence > 200)
        *flag = 1;
    if (flow >= 0 && flow < ORU_FLOWS) {
        h->debugRecord[flow].zoneTopFv = z;
        h->debugRecord[flow].fullTopFv = t;
    }
    int64_t k;
    if (h->iNightRectModify == 1 && *flag == 0)
        k = 10;
    else
        k = h->eRelType == 2 ? 300 : 10;
    return z > 499 && t <= k * z ? 1 : 0;
}

// Gives the zone peak's code with valid 1 when it may replace the top; otherwise the top's code
// with valid -1. Both outputs are reset on entry, so a call overwrites an earlier choice.
void AFIsZoneValid(int flow, const af_point_t *zone, const af_trip_t *info, ST_AF_DATA_HANDLE *h, int i,
                   int32_t *code, int *valid)
{
    *valid = -1;
    *code = info->top.code;
    int flag = 0;
    const af_point_t &z = zone[i];
    if (AFCheckZoneTopFVISValid(flow, z.contrast, info->top.contrast, h, &flag) != 1)
        return;
    const bool try_coarse = h->iUseZoneTryCoarseFlag == 1;
    const af_point_t *normal = h->stFocusBlock[flow].curve[0].pt;
    const int32_t n = count(info);
    const int k = try_coarse ? AFFindTopIndex(normal, &n) : 0;
    // The zone normally has to peak at a higher code than the top. An equal code is enough when
    // the depth reading raised the flag and the code exceeds the distance entry; with try-coarse
    // on, reaching the normal curve's peak code also does.
    if (z.code > info->top.code || (flag == 1 && z.code == info->top.code && z.code > h->iDistCode[1][flow]) ||
        (try_coarse && z.code >= normal[k].code)) {
        *valid = 1;
        *code = z.code;
    }
}

// Judges a zone curve with no confirmed decline: 1 asks for another step, 0 and -1 end the climb.
int AFZoneNotPeakChoice(int flow, const af_point_t *zone, const af_trip_t *info, int32_t *code, int *valid, int i,
                        ST_AF_DATA_HANDLE *h)
{
    *valid = -1;
    *code = info->top.code;
    const int n = count(info);
    const af_point_t *p = zone;
    if (p[i].contrast < 100)
        return 0;
    if (n > 2) {
        const int32_t z1 = p[n - 3].contrast, z2 = p[n - 2].contrast, z3 = p[n - 1].contrast;
        // Two rises in a row of over 5 % mean the zone is still climbing: 1000, 1051, 1105
        // qualifies.
        if (z3 > rise(z2) && z2 > rise(z1)) {
            if (p[i].code > info->top.code) {
                *valid = 1;
                *code = p[i].code;
            }
            // For a peak among the last three points this check replaces the choice made just
            // above, so the contrast limits apply as well.
            if ((n - 1) - i <= 2)
                AFIsZoneValid(flow, zone, info, h, i, code, valid);
            return 1;
        }
        if (z3 < fall(z2) && z2 < fall(z1)) {
            AFIsZoneValid(flow, zone, info, h, i, code, valid);
            return 0;
        }
    }
    // A peak more than two points old, with no clear trend since, ends the climb and leaves the
    // top unchanged.
    if ((n - 1) - i > 2)
        return -1;
    // Keeps the reads of the two points before i inside the curve.
    if (i < 2)
        return 1;
    if (p[i].contrast <= rise(p[i - 1].contrast))
        return 1;
    if (p[i - 1].contrast <= rise(p[i - 2].contrast))
        return 1;
    AFIsZoneValid(flow, zone, info, h, i, code, valid);
    return 1;
}

// Chooses between the normal top and the zone peak, and tells AFSearchLastContrast whether to go
// on. The tests run from the cases that must settle at once to the one that may ask for more
// steps.
int AFAnalysisZoneFV(int flow, const af_point_t *zone, af_trip_t *info, int32_t *code, int *valid,
                     int continue_steps, ST_AF_DATA_HANDLE *h, const af_top_t *cur)
{
    const int n = count(info);
    int i = 0;
    if (h->face.bFaceMoveToHold == 1) {
        *valid = -1;
        *code = info->top.code;
        ORU_LOGD("[smartAf]AFAnalysisZoneFV: face detection\n");
        return 0;
    }
    AFFindZoneTop(zone, n, &i);
    // The trip's end settles the matter only once the extra steps are used up.
    if (AFIsTripEnd(info, cur->code) != 0 && continue_steps <= 0) {
        AFIsZoneValid(flow, zone, info, h, i, code, valid);
        ORU_LOGD("[smartAf]AFAnalysisZoneFV: edge\n");
        return 0;
    }
    // A backward climb gets no extra steps for the zone.
    if (info->dir == -1) {
        AFIsZoneValid(flow, zone, info, h, i, code, valid);
        ORU_LOGD("[smartAf]AFAnalysisZoneFV: AF_RUN_DIRECTION_BACKWARD\n");
        return 0;
    }
    if (AFZoneCheckDecline(flow, zone, h, i, n) == 0) {
        AFIsZoneValid(flow, zone, info, h, i, code, valid);
        ORU_LOGD("[smartAf]AFAnalysisZoneFV: enter 33333333 = ZONE_RESULT_PEAK_FOUND\n");
        return 0;
    }
    return AFZoneNotPeakChoice(flow, zone, info, code, valid, i, h);
}

int AFAnalysisZoneFVInTry(int flow, af_point_t *zone, af_trip_t *info, int32_t *top_code, ST_AF_DATA_HANDLE *h,
                          af_top_t *cur)
{
    const int n = count(info);
    int i = 0;
    AFFindZoneTop(zone, n, &i);
    int result = 1;
    if (AFZoneCheckDecline(flow, zone, h, i, n) != 0) {
        // Without a confirmed peak the result is still 1 when 24 codes further would reach the
        // trip's end. With an upper limit of 500 going forward, code 476 gives 1 and 475 gives 0.
        const int32_t x = cur->code + 24 * info->dir;
        const int32_t lo = info->start_pos < info->end_pos ? info->start_pos : info->end_pos;
        const int32_t hi = info->start_pos < info->end_pos ? info->end_pos : info->start_pos;
        result = (info->dir == -1 && x <= lo) || (info->dir == 1 && x >= hi) ? 1 : 0;
    }
    ORU_LOGD("[smartAf]AFAnalysisZoneFVInTry: result=%d\n", result);
    return result;
}

// ---- start, step and suggestion -----------------------------------------------------------------

int32_t AFGetSearchStartCode(int flow, ST_AF_DATA_HANDLE *h, int cls, int32_t range)
{
    const vcm_info_t &v = vcm(h, flow);
    af_trip_t &info = h->trip[flow];
    int32_t &stage = h->stFocusBlock[flow].next_stage;
    // Classes 1 and 2 start from the present position, put on the step grid; the rest start from
    // an end of the range. The fine step is used near infinity.
    if (cls == 1 || cls == 2) {
        stage = 2;
        int32_t x = h->stFocusBlock[flow].curr_pos.code;
        const int32_t near = otp_start(h, flow) + kNearInfZone;
        if (x - v.offsetInit < range / 2) {
            info.dir = 1;
            x = round_up(x, v.offsetInit, x < near ? v.fineStep : v.coarseStep);
        } else {
            info.dir = -1;
            x = round_down(x, v.offsetInit, x > near ? v.coarseStep : v.fineStep);
        }
        // Rounding can carry the code over the middle, so the direction is decided again. With
        // offsetInit 100, range 400 and a coarse step of 32, code 295 lies in the lower half but
        // rounds up to 324, and the search runs backward.
        info.dir = x - v.offsetInit >= range / 2 ? -1 : 1;
        return x;
    }
    stage = 4;
    if (cls == 3 && h->iso <= v.isoStartTh) {
        info.dir = -1;
        return v.fullRange;
    }
    info.dir = 1;
    return v.offsetInit;
}

void AFSetTripStep(int flow, ST_AF_DATA_HANDLE *h, int32_t code)
{
    af_trip_t &trip = h->trip[flow];
    trip.step = h->iVCMStep[flow];
    const af_ctrl *c = h->af_ctrl[flow];
    if (flow != 1 || h->videoMode == 4 || c == nullptr || c->vcm_info == nullptr)
        return;
    const int64_t edge = static_cast<int64_t>(c->otp.start) + kNearInfZone;
    // The secondary lens steps finely inside the zone near infinity. Exactly on the edge a forward
    // step leaves the zone and keeps the normal step, while a backward step enters it and takes
    // the fine one.
    if ((trip.dir == 1 && code < edge) || (trip.dir == -1 && code <= edge))
        trip.step = c->vcm_info->fineStep;
}

// Rounds in the direction of travel, finely near infinity, then limits the result to
// offsetInit..fullRange. The limit comes last, so fullRange can be returned even when it is off
// the step grid.
int32_t AFAlignCodeToStep(int flow, const ST_AF_DATA_HANDLE *h, int32_t code, int32_t dir)
{
    const vcm_info_t &v = vcm(h, flow);
    const int32_t lim = otp_start(h, flow) + 2 * v.fineStep;
    if (dir == 1)
        code = round_up(code, v.offsetInit, code < lim ? v.fineStep : v.coarseStep);
    else if (dir == -1)
        code = round_down(code, v.offsetInit, code > lim ? v.coarseStep : v.fineStep);
    const uint32_t u = static_cast<uint32_t>(code);
    if (u < static_cast<uint32_t>(v.offsetInit))
        return v.offsetInit;
    if (u > static_cast<uint32_t>(v.fullRange))
        return v.fullRange;
    return code;
}

// Picks a start code and direction from position x and stores both in h for
// AFInfinityCodeAndDirection to read back.
void AFGetSuggestCodeAndDirection(int flow, ST_AF_DATA_HANDLE *h, int32_t range, int32_t x)
{
    const vcm_info_t &v = vcm(h, flow);
    const int32_t lim = otp_start(h, flow) + 2 * v.fineStep;
    int32_t code, dir;
    if (h->iOpenCameraTrigger == 1) {
        dir = 1;
        code = round_down(x, v.offsetInit, v.coarseStep);
    } else if (x <= lim) {
        if (h->stRectOrig.width > 450 && h->face.bFaceMoveToHold == 1) {
            dir = 1;
            code = x;
        } else if (flow == 1) {
            dir = -1;
            code = lim;
        } else if (h->iFps < 25) {
            dir = x > otp_start(h, flow) ? -1 : 1;
            code = x > otp_start(h, flow) ? lim : v.offsetInit;
        } else if (x > v.offsetInit + v.coarseStep) {
            code = static_cast<int32_t>(h->stFocusBlock[0].uiCurCodeBak);
            dir = x > otp_start(h, flow) ? -1 : 1;
        } else {
            dir = 1;
            code = v.offsetInit;
        }
    } else if (x - v.offsetInit <= range / 2) {
        // Above the infinity zone the search runs from x towards the farther end, except close to
        // the top. With offsetInit 100 and range 400, x up to 300 goes forward, 301 to 419 goes
        // backward, and from 420 the search starts at fullRange.
        dir = 1;
        code = x;
    } else if (x - v.offsetInit < 4 * range / 5) {
        dir = -1;
        code = x;
    } else {
        dir = -1;
        code = v.fullRange;
    }
    h->usHybridSuggestCode[flow] = static_cast<uint16_t>(code);
    h->init_direction[flow] = dir;
}

void AFInfinityCodeAndDirection(int flow, ST_AF_DATA_HANDLE *h, int hybrid)
{
    const vcm_info_t &v = vcm(h, flow);
    const int32_t lim = otp_start(h, flow) + 2 * v.fineStep;
    int32_t code = h->usHybridSuggestCode[flow], dir = h->init_direction[flow];
    if (hybrid == 1) {
        // A hybrid suggestion above the limit is kept as given; at or below it, the start is moved
        // to a fixed point.
        if (code <= lim) {
            if (h->iOpenCameraTrigger == 1) {
                dir = 1;
                code = v.offsetInit;
            } else {
                dir = (h->stRectOrig.width > 450 && h->face.bFaceMoveToHold == 1) ? 1 : -1;
                code = lim;
            }
        }
    } else if (h->eRelType == 2) {
        dir = h->iOpenCameraTrigger == 1 ? 1 : -1;
        code = h->iOpenCameraTrigger == 1 ? v.offsetInit : lim;
    } else {
        AFGetSuggestCodeAndDirection(flow, h, v.fullRange - v.offsetInit,
                                     static_cast<int32_t>(h->stFocusBlock[flow].uiCurCodeBak));
        code = h->usHybridSuggestCode[flow];
        dir = h->init_direction[flow];
    }
    // Aligned last, because the rounding depends on the final direction.
    h->usHybridSuggestCode[flow] = static_cast<uint16_t>(AFAlignCodeToStep(flow, h, code, dir));
    h->init_direction[flow] = dir;
    ORU_LOGD("[smartAF]%s: Hybrid %d, suggest code %d direction %d\n", __func__, hybrid, h->usHybridSuggestCode[flow], dir);
}

void AFRefineTopCode(int flow, ST_AF_DATA_HANDLE *h, af_point_t *out, const af_point_t *p, int32_t count, int i,
                     int mode, int window)
{
    const int n = count < 0 ? 0 : (count > AF_CURVE_POINTS ? AF_CURVE_POINTS : count);
    if (i < 0 || i >= AF_CURVE_POINTS)
        return;
    // Set before the remaining tests, so each later early return leaves the measured top as the
    // answer.
    out->code = p[i].code;
    // Both neighbours above the top must have been measured.
    if (i + 2 >= n)
        return;
    const float a = static_cast<float>(p[i].contrast), b = static_cast<float>(p[i + 1].contrast),
                d = static_cast<float>(p[i + 2].contrast);
    const float r1 = a / b, r2 = a / d;
    if (h->enlarge_flag[flow] == 1) {
        // Keeps the top when contrast goes on falling over both neighbours and the second is over
        // 10 % down: 1000, 950, 880 is kept. Otherwise the infinity code is used.
        const bool keep = r1 < r2 && r2 > 1.1f;
        // The window's mark is the keep-below-infinity flag of its curve.
        if (window >= 0 && window < ORU_CURVE_RESULTS)
            h->stFocusBlock[flow].curveResult[window].bKeepBelowOtpTop = keep ? 1 : 0;
        if (!keep) {
            uint16_t inf[ORU_FLOWS] = {0, 0};
            OruAFGetInfiniteCode(h, &inf[0], &inf[1]);
            out->code = inf[flow];
        }
        return;
    }
    if (mode == 1) {
        if (r1 > 1.7f && r2 > 2.0f) {
            out->code = p[i + 1].code;
        } else {
            const int64_t ca = p[i].contrast, cb = p[i + 1].contrast, cd = p[i + 2].contrast;
            // Average of the three codes weighted by contrast, the middle one twice. Contrasts
            // 1000, 900, 800 at codes 100, 116, 132 give 414400 / 3601 = 115. The + 1 keeps the
            // divisor from being 0.
            const int64_t num = ca * p[i].code + 2 * cb * p[i + 1].code + cd * p[i + 2].code;
            out->code = static_cast<int32_t>(num / (ca + 2 * cb + cd + 1));
        }
    } else if (r1 < 1.06f && r2 > 1.12f) {
        // A nearly equal neighbour followed by a clear fall puts the peak between the two points,
        // so the code moves up half their gap. Contrasts 1000, 960, 880 at codes 100 and 116 give
        // 108.
        out->code = p[i].code + std::abs(p[i + 1].code - p[i].code) / 2;
    }
}

// Moves the secondary lens to the code that matches the primary's recorded position.
void AFSyncDualCamera(ST_AF_DATA_HANDLE *h)
{
    const uint32_t c0 = h->stFocusBlock[0].uiCurCodeBak, c1 = h->stFocusBlock[1].uiCurCodeBak;
    uint16_t s = 0, range = 0;
    // A failed direct transfer still hands out the range code; without a range code (an
    // empty primary range) there is no code to move the secondary lens to.
    if (OruAFTransPriCodeToSec(h, c0, &s) != 0 && AFRangeTransPriToSec(h, c0, &range) != 0)
        return;
    // Small differences are left alone to spare a lens move: with the secondary at 300, a target
    // of 347 does nothing and 348 moves it.
    if (std::abs(static_cast<int32_t>(s) - static_cast<int32_t>(c1)) > kSyncTolerance) {
        h->stFocusBlock[1].curr_pos.code = s;
        OruAFDirectSetVcmCode(1, c0, s, h);
    }
    ORU_LOGD("[smartAF]%s: code_0:%4d, code_1:%4d\n", __func__, (int)c0, (int)s);
}

// Fills both history slots with the present windows, so no older window remains in either.
void AFResetAdjustWindows(int flow, ST_AF_DATA_HANDLE *h)
{
    h->stNormalRectCurr[flow][0] = h->stNormalRectCurr[flow][1] = h->win.cur.stNormalRect[flow];
    h->stZoneRectCurr[flow][0] = h->stZoneRectCurr[flow][1] = h->win.cur.stZoneRect[flow];
}

int JudgeAdjustWindowStart(int flow, ST_AF_DATA_HANDLE *h, uint32_t code)
{
    const int32_t dir = h->trip[flow].dir;
    const uint32_t start = h->stFocusBlock[flow].OffsetInitInAdjustRect;
    const uint32_t step = static_cast<uint32_t>(vcm(h, flow).coarseStep);
    // A forward search qualifies once it reaches the start code, a backward one while it is still
    // at least a coarse step above it. With start 200 and step 32 that means 200 and 232. Another
    // direction value gives 0.
    const int ret = (dir == 1 && start <= code) || (dir == -1 && start <= code - step) ? 1 : 0;
    ORU_LOGD("[smartAF]test_%d %s: Ret %d\n", flow, __func__, ret);
    return ret;
}
