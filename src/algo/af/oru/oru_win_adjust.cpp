// Focus-window adjustment with the lens position.
#include "algo/af/oru/oru_win_adjust.h"

#include <cstring>

#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_search.h"
#include "algo/af/oru/oru_windows.h"

namespace {
constexpr uint32_t kAdjustBelowOtp = 72;  // adjust range starts this far below the infinity code

// First code of the adjust range. An infinity code below the margin starts it
// at 0: the unsigned difference would wrap, and the focus-value step would
// then take window 1's value for every code while the adjustment measures the
// code in window 5 (a focus value of the wrong window). The focus-value step
// judges the current code against the same start.
uint32_t adjust_floor(uint32_t otp_start)
{
    // An infinity code of 200 gives 128; one of 50 gives 0, where the plain unsigned subtraction
    // would give 4294967274.
    return otp_start > kAdjustBelowOtp ? otp_start - kAdjustBelowOtp : 0;
}

// The entries of one family, so that a step calling another step of its
// family goes through that family's own entry.
struct family_ops_t {
    void (*adjust_next_next)(int, uint32_t, uint32_t, ST_AF_DATA_HANDLE *);
    void (*swap)(int, ST_AF_DATA_HANDLE *);
    void (*adjust_and_set)(int, uint32_t, ST_AF_DATA_HANDLE *);
    void (*try_next)(int, uint32_t, int32_t, ST_AF_DATA_HANDLE *);
};

const family_ops_t kNormalOps = {AFAdjustNormalRectAndSetWinInNextNextCode, AFSwapNormalWinUsedNum,
                                 AFAdjustNormalRectAndSetWin, AFTryAdjustNormalRectAndSetWinInNextCode};
const family_ops_t kZoneOps = {AFAdjustZoneRectAndSetWinInNextNextCode, AFSwapZoneWinUsedNum,
                               AFAdjustZoneRectAndSetWin, AFTryAdjustZoneRectAndSetWinInNextCode};

// A window family: base rectangle, its two programmed slots with their
// hardware windows, the number of the window in use and the used rectangle.
struct family_t {
    // Selects the log text, and keeps the zone family from replacing the current contrast in
    // get_adjust_fv.
    bool zone;
    // The unscaled rectangle. Each scaling starts from it and not from a slot, so rounding does
    // not build up from step to step.
    const af_rect_t *base;
    af_rect_t *slot;  // [0] window win[0], [1] window win[1]
    // Holds a hardware window number (1 or 5, 2 or 6), not a slot index.
    int32_t *used;
    af_rect_t *used_rect;
    int win[2];
    const family_ops_t *op;
};

// Binds the normal family of one flow to windows 1 and 5. The members point into the handle, so
// writes through them change it directly; f must have passed flow_ok, as it indexes the per-flow
// arrays.
family_t normal(ST_AF_DATA_HANDLE *h, int f)
{
    return {false, &h->win.cur.stNormalRect[f], h->stNormalRectCurr[f], &h->iNormalWinUsedNum[f],
            &h->stNormalRectUsed[f], {1, 5}, &kNormalOps};
}

// The zone family's counterpart, on windows 2 and 6.
family_t zone(ST_AF_DATA_HANDLE *h, int f)
{
    return {true, &h->win.cur.stZoneRect[f], h->stZoneRectCurr[f], &h->iZoneWinUsedNum[f], &h->stZoneRectUsed[f],
            {2, 6}, &kZoneOps};
}

// The reference code of the scaling: at this code numerator and denominator of the factor are
// equal, so the base rectangle keeps its size.
int32_t start_code(const ST_AF_DATA_HANDLE *h, int f)
{
    return h->af_ctrl[f]->vcm_info->offsetInit;
}

int32_t coarse(const ST_AF_DATA_HANDLE *h, int f)
{
    return h->af_ctrl[f]->vcm_info->coarseStep;
}

// A flow outside 0..1 would index past the per-flow arrays, and a flow whose
// af_ctrl record the init did not create has no codes to read: such a call
// does nothing.
bool flow_ok(int f, const ST_AF_DATA_HANDLE *h)
{
    return h != nullptr && f >= 0 && f < ORU_FLOWS && h->af_ctrl[f] != nullptr && h->af_ctrl[f]->vcm_info != nullptr;
}

// Scales the family's base rectangle for code into slot `which` and programs
// that slot's window; the programming's result is only logged.
void set_slot(const char *func, ST_AF_DATA_HANDLE *h, int f, const family_t &fam, int which, uint32_t code)
{
    af_rect_t r;
    AFAdjustRect(f, fam.base, &r, static_cast<int32_t>(code), start_code(h, f), h);
    // The slot takes the scaled rectangle whatever the programming below returns.
    fam.slot[which] = r;
    const int win = fam.win[which];
    const int ret = OruAFOnlySetFVWindow(h, f, &r, win);
    if (fam.zone)
        ORU_LOGD_AT(func, "test_%d: after: zone: next_code=0x%x, next_code->adjust rect=[L:%d,T:%d,W:%d,H:%d], set window = %d, iRet = %d\n",
                    f, code, r.left, r.top, r.width, r.height, win, ret);
    else
        ORU_LOGD_AT(func, "test_%d: after: normal: next_code=0x%x, next_code->adjust rect=[L:%d,T:%d,W:%d,H:%d], set window = %d, iRet = %d\n",
                    f, code, r.left, r.top, r.width, r.height, win, ret);
}

// Seeds the alternation: the first window gets the coming code and becomes the one in use,
// whatever was in use before.
void prepare_next(const char *func, ST_AF_DATA_HANDLE *h, int f, const family_t &fam, uint32_t code)
{
    set_slot(func, h, f, fam, 0, code);
    *fam.used_rect = fam.slot[0];
    *fam.used = fam.win[0];
}

// Fills the second window with the code after that. The number in use is left alone, so the first
// window stays the one to be read.
void prepare_next_next(const char *func, ST_AF_DATA_HANDLE *h, int f, const family_t &fam, uint32_t code)
{
    set_slot(func, h, f, fam, 1, code);
}

// which: the family's first window number puts code into the second window
// and makes it the used one; any other number, the other way round.
void try_next(const char *func, ST_AF_DATA_HANDLE *h, int f, const family_t &fam, uint32_t code, int32_t which)
{
    // For the normal family, which = 1 scales window 5 for code and marks 5 as used; which = 5
    // does the same with window 1.
    const int slot = which == fam.win[0] ? 1 : 0;
    set_slot(func, h, f, fam, slot, code);
    *fam.used = fam.win[slot];
}

// Alternates the two windows. The one in use has served its code and is reprogrammed for
// next_next, while the other, prepared a step earlier, becomes the one in use. With window 1 in
// use, 1 is reprogrammed and 5 is used; the next call reprograms 5 and returns to 1. The used
// rectangle is not touched here; get_adjust_fv copies it later.
void adjust_next_next(const char *func, ST_AF_DATA_HANDLE *h, int f, const family_t &fam, uint32_t next_next)
{
    if (*fam.used == fam.win[0]) {
        set_slot(func, h, f, fam, 0, next_next);
        *fam.used = fam.win[1];
    } else {
        set_slot(func, h, f, fam, 1, next_next);
        *fam.used = fam.win[0];
    }
}

// Changes the number alone and programs nothing. It serves the end of the range, where the other
// window is already prepared and there is no further code to prepare.
void swap_used(const family_t &fam)
{
    *fam.used = *fam.used == fam.win[0] ? fam.win[1] : fam.win[0];
}

// Moves one family on by a step in the search direction, within the range that
// AFGetVcmRangeInRectAdjust stored, which therefore has to run first. A direction other than 1 or
// -1 changes nothing.
void adjust_and_set(ST_AF_DATA_HANDLE *h, int f, const family_t &fam, uint32_t code)
{
    const int32_t dir = h->af_info[f].dir;
    const uint32_t step = static_cast<uint32_t>(coarse(h, f));
    const uint32_t lo = h->stFocusBlock[f].OffsetInitInAdjustRect, hi = h->stFocusBlock[f].FullRangeInAdjustRect;
    if (dir == 1) {
        // With hi 1000 and step 32, code 960 goes on to prepare 992. Code 980 has no next code in
        // range and just swaps to the window already prepared, and code 1010 is outside the range
        // and changes nothing.
        if (code + step > hi) {
            if (code <= hi)
                fam.op->swap(f, h);
            return;
        }
    } else if (dir == -1) {
        // code - step below the range's start, taken without wrapping below 0.
        if (code < lo + step) {
            // The lower end mirrors the upper one: with lo 128 and step 32, code 150 swaps and
            // code 100 does nothing.
            if (code >= lo)
                fam.op->swap(f, h);
            return;
        }
    } else {
        return;
    }
    // The range checks above match those in AFGetNextNextCode, so the 0 is replaced on this path.
    uint32_t next_next = 0;
    AFGetNextNextCode(f, code, &next_next, h);
    fam.op->adjust_next_next(f, code, next_next, h);
}

void try_adjust_and_set(ST_AF_DATA_HANDLE *h, int f, const family_t &fam, uint32_t code)
{
    // Saved first because adjust_and_set may change the number in use, and the try step must know
    // which window was in use before.
    const int32_t before = *fam.used;
    fam.op->adjust_and_set(f, code, h);
    // In stage 3 the window that was not in use before is scaled for code itself and becomes the
    // used one. From window 1, the adjustment prepares 1 for the code after and the try step then
    // sets 5 for code, so the two do not overwrite each other.
    if (h->stage[f] == 3)
        fam.op->try_next(f, code, before, h);
}

// Publishes the rectangle behind the current measurement, taken from the slot of the window in
// use.
void get_adjust_fv(const char *func, ST_AF_DATA_HANDLE *h, int f, const family_t &fam)
{
    if (*fam.used == fam.win[0]) {
        *fam.used_rect = fam.slot[0];
    } else {
        *fam.used_rect = fam.slot[1];
        // The second normal window has its own focus value, so the contrast is replaced by
        // uiFvNorm[5]. With window 1 in use the contrast stays as it was.
        if (!fam.zone)
            h->stFocusBlock[f].curr_pos.contrast = static_cast<int32_t>(h->stStat[f].uiFvNorm[fam.win[1]]);
    }
    const af_rect_t &u = *fam.used_rect;
    const unsigned code = static_cast<unsigned>(h->stFocusBlock[f].curr_pos.code);
    if (fam.zone)
        ORU_LOGD_AT(func, "test_%d: zone TAF/CAF: cur_code = 0x%x, cur_code->stNormalRectUsed[L:%d,T:%d,W:%d, H:%d], which window used = %d\n",
                    f, code, u.left, u.top, u.width, u.height, *fam.used);
    else
        ORU_LOGD_AT(func, "test_%d: normal TAF/CAF: cur_code = 0x%x, cur_code->stNormalRectUsed[L:%d,T:%d,W:%d, H:%d], which window used = %d\n",
                    f, code, u.left, u.top, u.width, u.height, *fam.used);
}

// All four conditions must hold before windows follow the lens: focus type 2, no face hold, no
// enlarged window and no point light. AFGetRectAdjustFV tests the same conditions inline, so a
// change here has to be made there too; otherwise windows could be moved without their values
// being picked up, or the reverse.
bool gate(int f, int type, const ST_AF_DATA_HANDLE *h)
{
    return type == 2 && h->face.bFaceMoveToHold == 0 && h->iEnlargeFlag[f] == 0 && h->stFocusBlock[f].point_light_Flag == 0;
}

// It logs as the stage entry (`op`) that called it.
void coarse_or_try(int f, int type, ST_AF_DATA_HANDLE *h, bool is_try, const char *op)
{
    if (!flow_ok(f, h))
        return;
    if (gate(f, type, h) && h->stFocusBlock[f].next_stage != ORU_STAGE_FINE &&
        h->stFocusBlock[f].next_stage != ORU_STAGE_END) {
        const uint32_t code = h->af_ctrl[f]->curr.code;
        // Until the start is judged reached, the adjustment is reset instead of advanced.
        if (JudgeAdjustWindowStart(f, h, code) != 1) {
            // Mode 0 below does not look at the search direction: the code after is code + step.
            // Mode 1 goes through adjust_and_set, which follows dir, and it is the one mode where
            // try and coarse differ.
            AFResetAdjustWindows(f, h);
        } else if (h->run.iAdjustWinMode[f] == 0) {
            const uint32_t step = static_cast<uint32_t>(coarse(h, f)), hi = h->stFocusBlock[f].FullRangeInAdjustRect;
            // Same end rule as in adjust_and_set: the last code in range swaps to the prepared
            // windows, and a code beyond the range leaves them alone.
            if (code + step > hi) {
                if (code <= hi) {
                    AFSwapNormalWinUsedNum(f, h);
                    AFSwapZoneWinUsedNum(f, h);
                }
            } else {
                AFAdjustNormalRectAndSetWinInNextNextCode(f, code, code + step, h);
                AFAdjustZoneRectAndSetWinInNextNextCode(f, code, code + step, h);
            }
        } else if (h->run.iAdjustWinMode[f] == 1) {
            if (is_try) {
                AFTryAdjustNormalRectAndSetWin(f, code, h);
                AFTryAdjustZoneRectAndSetWin(f, code, h);
            } else {
                AFAdjustNormalRectAndSetWin(f, code, h);
                AFAdjustZoneRectAndSetWin(f, code, h);
            }
        }
    }
    if (is_try)
        ORU_LOGD_AT(op, "test: in FocusProcessTry!!!\n");
    else
        ORU_LOGD_AT(op, "test: in FocusProcessCoarse!!!\n");
}
}  // namespace

// ---- per-family entries: one body serves the normal and the zone family ----

void AFPrepareAdjustNormalRectAndSetWinInNextCode(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    // The flow is checked before the family is built, since building it already indexes the
    // per-flow arrays. The other entries of this group follow the same order.
    if (flow_ok(flow, h))
        prepare_next(__func__, h, flow, normal(h, flow), code);
}

void AFPrepareAdjustZoneRectAndSetWinInNextCode(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        prepare_next(__func__, h, flow, zone(h, flow), code);
}

void AFPrepareAdjustNormalRectAndSetWinInNextNextCode(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        prepare_next_next(__func__, h, flow, normal(h, flow), code);
}

void AFPrepareAdjustZoneRectAndSetWinInNextNextCode(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        prepare_next_next(__func__, h, flow, zone(h, flow), code);
}

void AFTryAdjustNormalRectAndSetWinInNextCode(int flow, uint32_t code, int32_t which, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        try_next(__func__, h, flow, normal(h, flow), code, which);
}

void AFTryAdjustZoneRectAndSetWinInNextCode(int flow, uint32_t code, int32_t which, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        try_next(__func__, h, flow, zone(h, flow), code, which);
}

void AFAdjustNormalRectAndSetWinInNextNextCode(int flow, uint32_t code, uint32_t next_next, ST_AF_DATA_HANDLE *h)
{
    (void)code;
    // code plays no part: the window to reprogram follows from the number in use, and its
    // rectangle from next_next.
    if (flow_ok(flow, h))
        adjust_next_next(__func__, h, flow, normal(h, flow), next_next);
}

void AFAdjustZoneRectAndSetWinInNextNextCode(int flow, uint32_t code, uint32_t next_next, ST_AF_DATA_HANDLE *h)
{
    (void)code;
    if (flow_ok(flow, h))
        adjust_next_next(__func__, h, flow, zone(h, flow), next_next);
}

void AFSwapNormalWinUsedNum(int flow, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        swap_used(normal(h, flow));
}

void AFSwapZoneWinUsedNum(int flow, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        swap_used(zone(h, flow));
}

void AFAdjustNormalRectAndSetWin(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    // The body calls back through the family's table into the public entries, which check the flow
    // again.
    if (flow_ok(flow, h))
        adjust_and_set(h, flow, normal(h, flow), code);
}

void AFAdjustZoneRectAndSetWin(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        adjust_and_set(h, flow, zone(h, flow), code);
}

void AFTryAdjustNormalRectAndSetWin(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        try_adjust_and_set(h, flow, normal(h, flow), code);
}

void AFTryAdjustZoneRectAndSetWin(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        try_adjust_and_set(h, flow, zone(h, flow), code);
}

void AFGetNormalRectAdjustFV(int flow, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        get_adjust_fv(__func__, h, flow, normal(h, flow));
}

void AFGetZoneRectAdjustFV(int flow, ST_AF_DATA_HANDLE *h)
{
    if (flow_ok(flow, h))
        get_adjust_fv(__func__, h, flow, zone(h, flow));
}

// ---- scaling, range and stage entries ----

int32_t AFGetAdjustFactor(int flow, int32_t code, int32_t start_code, ST_AF_DATA_HANDLE *h)
{
    const oru_run_words_t &r = h->run;
    const float k = r.fCode2LenShiftK[flow], b = r.fCode2LenShiftB[flow];
    const float num = r.fSensorEfl + (k * static_cast<float>(code) + b);
    const float den = r.fSensorEfl + (k * static_cast<float>(start_code) + b);
    // A zero denominator yields factor 0, which the range check below turns into the neutral
    // factor.
    const double factor = den != 0.0f ? static_cast<double>(num / den) : 0.0;
    // A factor whose Q16 value has no int32 (or no value: NaN) is logged as 0.
    int32_t q = 0;
    if (factor > -32768.0 && factor < 32768.0)
        q = static_cast<int32_t>(factor * 65536.0);
    // Values outside 1.0 to 2.0 are not clamped to the nearer limit but replaced by 1.0: a ratio
    // of 2.5 or 0.9 leaves the rectangle at its base size.
    if (q < ORU_Q16_ONE || q > 2 * ORU_Q16_ONE) {
        ORU_LOGE("[smartAf]AFGetAdjustFactor: adjust_factor %d\n", q);
        q = ORU_Q16_ONE;
    }
    ORU_LOGD("[smartAf]test_%d AFGetAdjustFactor: code %d factor %d\n", flow, code, q);
    return q;
}

// Scales a rectangle about the centre of the preview image, moving its centre and its size by the
// same factor, then clips it to the image. In a 4000 wide preview at factor 1.25, left 2400 and
// width 400 have their centre at 2600; its offset of 600 becomes 750, so the centre is 2750, the
// left edge 2500 and the width 500.
void AFAdjustRect(int flow, const af_rect_t *rect, af_rect_t *out, int32_t code, int32_t start_code,
                  ST_AF_DATA_HANDLE *h)
{
    // Kept in 64 bits so that the products below do not overflow: a width of 16384 at factor 2.0
    // is already 2^31 in Q16.
    const int64_t q = AFGetAdjustFactor(flow, code, start_code, h);
    const int32_t w0 = h->preview_width, h0 = h->preview_height;
    // Copied before out is written, so out may be the same object as rect.
    const af_rect_t in = *rect;
    *out = in;
    h->debugRecord[flow].scaledWin = in;
    const int64_t sw = (in.width * q) >> 16, sh = (in.height * q) >> 16;
    ORU_LOGD("[smartAf]AFAdjustRect: adjust_ratio_Q16 = %d, iFocusStartCode = 0x%x, pre_adjust_w = %d\n", (int)q,
             (unsigned)start_code, (int)sw);
    const int64_t hw = static_cast<uint32_t>(w0) / 2, hh = static_cast<uint32_t>(h0) / 2;
    int64_t cx = hw + ((q * (in.left + in.width / 2 - hw)) >> 16);
    int64_t cy = hh + ((q * (in.top + in.height / 2 - hh)) >> 16);
    // The centre is brought into the image first; the clipping of the edges below then starts from
    // a point inside it.
    cx = cx < 0 ? 0 : (cx > w0 - 1 ? w0 - 1 : cx);
    cy = cy < 0 ? 0 : (cy > h0 - 1 ? h0 - 1 : cy);
    // Shifting by 17 scales and halves in one go, which drops the odd pixel. The low bit of sw and
    // sh puts it back: width 401 at factor 1.0 gives 200 on both sides plus 1.
    const int64_t half_w = (in.width * q) >> 17, half_h = (in.height * q) >> 17;
    // Each edge is clipped alone, so a rectangle at the border shrinks instead of shifting
    // inwards: centre 3950 with half width 250 in a 4000 wide image runs from 3700 to 3999.
    const int64_t left = cx - half_w > 0 ? cx - half_w : 0, right = cx + half_w < w0 - 1 ? cx + half_w : w0 - 1;
    const int64_t top = cy - half_h > 0 ? cy - half_h : 0, bottom = cy + half_h < h0 - 1 ? cy + half_h : h0 - 1;
    out->left = static_cast<int32_t>(left);
    out->top = static_cast<int32_t>(top);
    out->width = static_cast<int32_t>(right - left + (sw & 1));
    out->height = static_cast<int32_t>(bottom - top + (sh & 1));
    ORU_LOGD("test_%d AFAdjustRect: rect_adjust[%d,%d,%d,%d]\n", flow, out->left, out->top, out->width, out->height);
}

// Stores the code range within which the windows follow the lens. The stepping routines and the
// coarse and try stages read these bounds, so they have to be set before the search moves.
void AFGetVcmRangeInRectAdjust(int flow, ST_AF_DATA_HANDLE *h)
{
    if (!flow_ok(flow, h))
        return;
    const af_ctrl *c = h->af_ctrl[flow];
    h->stFocusBlock[flow].OffsetInitInAdjustRect = adjust_floor(c->otp.start);
    // With single_frame_af at 1 the range grows by one coarse step, so a lens at the full range
    // can still prepare one more code: 1000 with step 32 gives an upper bound of 1032.
    h->stFocusBlock[flow].FullRangeInAdjustRect =
        static_cast<uint32_t>(c->vcm_info->fullRange) + (c->single_frame_af == 1 ? coarse(h, flow) : 0);
    ORU_LOGD("test_%d: OffsetInitInAdjustRect = 0x%x, FullRangeInAdjustRect = 0x%x, single_frame_af = %d\n", flow,
             h->stFocusBlock[flow].OffsetInitInAdjustRect, h->stFocusBlock[flow].FullRangeInAdjustRect, c->single_frame_af);
}

// Writes the code one coarse step further in the search direction. When that code is out of range
// or the direction is neither 1 nor -1, *next_next is left untouched, so callers preset it. The
// flow is not checked here; the callers in this file do that first.
void AFGetNextNextCode(int flow, uint32_t code, uint32_t *next_next, ST_AF_DATA_HANDLE *h)
{
    const uint32_t step = static_cast<uint32_t>(coarse(h, flow));
    const int32_t dir = h->af_info[flow].dir;
    if (dir == 1 && code + step <= h->stFocusBlock[flow].FullRangeInAdjustRect)
        *next_next = code + step;
    else if (dir == -1 && code - step >= h->stFocusBlock[flow].OffsetInitInAdjustRect)
        *next_next = code - step;
}

void AFPrintRectAdjustInfo(int flow, ST_AF_DATA_HANDLE *h)
{
    // The night, large and big-large families are not adjusted: each stays on
    // its first window (1, 3, 4), in slot 0.
    const af_rect_t &n = h->stNormalRectUsed[flow], &z = h->stZoneRectUsed[flow];
    const af_rect_t &g = h->stNightRectCurr[flow][0], &e = h->stEnlargeRectCurr[flow][0],
                    &b = h->stBigEnlargeRectCurr[flow][0];
    ORU_LOGD("test_%d stNormalRectUsed[%d] = [%d,%d,%d,%d], stNightRectUsed[%d] = [%d,%d,%d,%d]\n", flow,
             h->iNormalWinUsedNum[flow], n.left, n.top, n.width, n.height, ORU_WIN_MAIN, g.left, g.top, g.width,
             g.height);
    ORU_LOGD("test_%d stZoneRectUsed[%d] = [%d,%d,%d,%d], stEnlargeRectUsed[%d] = [%d,%d,%d,%d]\n", flow,
             h->iZoneWinUsedNum[flow], z.left, z.top, z.width, z.height, ORU_WIN_ENLARGE1, e.left, e.top, e.width,
             e.height);
    ORU_LOGD("test_%d stBigEnlargeRectUsed[%d] = [%d,%d,%d,%d]\n", flow, ORU_WIN_ENLARGE2, b.left, b.top, b.width,
             b.height);
}

void AFPrintRectAdjustInfo2(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    // Logs both slots, since one holds the code being measured and the other the code after it.
    for (int i = 0; i < 2; i++) {
        const af_rect_t &n = h->stNormalRectCurr[flow][i];
        ORU_LOGD("test_%d: before next_code=0x%x, [%d]: stNormalRectCurr=[L:%d,T:%d,W:%d,H:%d]\n", flow, code, i,
                 n.left, n.top, n.width, n.height);
    }
}

// Sets up both windows of both families before the search moves. With code 300 and a coarse step
// of 32 in mode 0, windows 1 and 2 are scaled for 300 and windows 5 and 6 for 332. The try and
// coarse stages then alternate between them.
void AFAdjustRectAndSetWinInPrepare(int flow, int type, ST_AF_DATA_HANDLE *h, uint32_t code)
{
    if (!flow_ok(flow, h))
        return;
    if (gate(flow, type, h)) {
        if (JudgeAdjustWindowStart(flow, h, code) != 1) {
            AFResetAdjustWindows(flow, h);
            // Before the adjustment starts, both windows of a family get the same base rectangle,
            // so either one measures the same area. The first failed programming ends the loop.
            const struct {
                const af_rect_t *r;
                int win;
            } plain[4] = {{&h->win.cur.stNormalRect[flow], 1},
                          {&h->win.cur.stNormalRect[flow], 5},
                          {&h->win.cur.stZoneRect[flow], 2},
                          {&h->win.cur.stZoneRect[flow], 6}};
            for (const auto &p : plain)
                if (OruAFOnlySetFVWindow(h, flow, p.r, p.win) != 0)
                    break;
        } else {
            // Logged before the prepare calls below overwrite the slots.
            AFPrintRectAdjustInfo2(flow, static_cast<uint32_t>(h->stFocusBlock[flow].curr_pos.code), h);
            const int32_t mode = h->run.iAdjustWinMode[flow];
            if (mode == 0 || mode == 1) {
                // Mode 0 takes the next higher code whatever the direction; mode 1 follows dir and
                // keeps 0 when no code in range is found. Other modes program nothing.
                uint32_t next_next = 0;
                if (mode == 0)
                    next_next = code + static_cast<uint32_t>(coarse(h, flow));
                else
                    AFGetNextNextCode(flow, code, &next_next, h);
                AFPrepareAdjustNormalRectAndSetWinInNextCode(flow, code, h);
                AFPrepareAdjustNormalRectAndSetWinInNextNextCode(flow, next_next, h);
                AFPrepareAdjustZoneRectAndSetWinInNextCode(flow, code, h);
                AFPrepareAdjustZoneRectAndSetWinInNextNextCode(flow, next_next, h);
            }
        }
    }
    ORU_LOGD("test: in FocusProcessPrepare!!!\n");
}

void AFAdjustRectAndSetWinInTry(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    coarse_or_try(flow, type, h, true, __func__);
}

void AFAdjustRectAndSetWinInCoarse(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    coarse_or_try(flow, type, h, false, __func__);
}

// Run on a measured frame, this makes the used rectangles and the contrast match the window that
// was in use for the current code. If the conditions fail, both stay as they are.
void AFGetRectAdjustFV(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    if (!flow_ok(flow, h))
        return;
    if (h->face.bFaceMoveToHold == 0) {
        ORU_LOGD("test_%d: in pure/Hybrid contrast, af_type = %d\n", flow, type);
        if (type == 2 && h->iEnlargeFlag[flow] == 0 && h->stFocusBlock[flow].point_light_Flag == 0) {
            const uint32_t code = static_cast<uint32_t>(h->stFocusBlock[flow].curr_pos.code);
            // Below the adjust range the windows do not follow the lens, so the base rectangles
            // are reported as used and the contrast is left alone. A code equal to the floor
            // already counts as inside.
            if (code < adjust_floor(h->af_ctrl[flow]->otp.start)) {
                ORU_LOGD("test_%d: not do adjust\n", flow);
                h->stNormalRectUsed[flow] = h->win.cur.stNormalRect[flow];
                h->stZoneRectUsed[flow] = h->win.cur.stZoneRect[flow];
            } else {
                ORU_LOGD("test_%d: do adjust\n", flow);
                AFGetNormalRectAdjustFV(flow, h);
                AFGetZoneRectAdjustFV(flow, h);
            }
        }
    }
    ORU_LOGD("test: in OruSingleOrDualCamFocusProcess!!!\n");
}
