// Focus-window adjustment with the lens position.
#include "algo/af/oru/oru_win_adjust.h"

#include <cstring>

#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_search.h"
#include "algo/af/oru/oru_windows.h"

namespace {
constexpr uint32_t kAdjustBelowOtp = 72;  // adjust range starts this far below the infinity code

// A window family: base rectangle, its two programmed slots with their
// hardware windows, the number of the window in use and the used rectangle.
struct family_t {
    const char *name;
    const af_rect_t *base;
    af_rect_t *slot;  // [0] window win[0], [1] window win[1]
    int32_t *used;
    af_rect_t *used_rect;
    int win[2];
};

family_t normal(ST_AF_DATA_HANDLE *h, int f)
{
    return {"normal", &h->win.cur.stNormalRect[f], h->stNormalRectCurr[f], &h->iNormalWinUsedNum[f],
            &h->stNormalRectUsed[f],
            {1, 5}};
}

family_t zone(ST_AF_DATA_HANDLE *h, int f)
{
    return {"zone", &h->win.cur.stZoneRect[f], h->stZoneRectCurr[f], &h->iZoneWinUsedNum[f], &h->stZoneRectUsed[f],
            {2, 6}};
}

int32_t start_code(const ST_AF_DATA_HANDLE *h, int f)
{
    return h->af_ctrl[f]->vcm_info->offsetInit;
}

int32_t coarse(const ST_AF_DATA_HANDLE *h, int f)
{
    return h->af_ctrl[f]->vcm_info->coarseStep;
}

void set_slot(ST_AF_DATA_HANDLE *h, int f, family_t &fam, int which, uint32_t code, uint32_t shown_code)
{
    af_rect_t r;
    AFAdjustRect(f, fam.base, &r, static_cast<int32_t>(code), start_code(h, f), h);
    fam.slot[which] = r;
    const int ret = OruAFOnlySetFVWindow(h, f, &r, fam.win[which]);
    ORU_LOGD("test_%d: after: %s: next_code=0x%x, next_code->adjust rect=[L:%d,T:%d,W:%d,H:%d], set window = %d, "
             "iRet = %d\n",
             f, fam.name, shown_code, r.left, r.top, r.width, r.height, fam.win[which], ret);
}

void prepare_next(ST_AF_DATA_HANDLE *h, int f, family_t fam, uint32_t code)
{
    set_slot(h, f, fam, 0, code, code);
    *fam.used_rect = fam.slot[0];
    *fam.used = fam.win[0];
}

void prepare_next_next(ST_AF_DATA_HANDLE *h, int f, family_t fam, uint32_t code)
{
    set_slot(h, f, fam, 1, code, code);
}

void adjust_next_next(ST_AF_DATA_HANDLE *h, int f, family_t fam, uint32_t next_next)
{
    if (*fam.used == fam.win[0]) {
        set_slot(h, f, fam, 0, next_next, next_next);
        *fam.used = fam.win[1];
    } else {
        set_slot(h, f, fam, 1, next_next, next_next);
        *fam.used = fam.win[0];
    }
}

void swap_used(family_t fam)
{
    *fam.used = *fam.used == fam.win[0] ? fam.win[1] : fam.win[0];
}

void adjust_and_set(ST_AF_DATA_HANDLE *h, int f, family_t fam, uint32_t code)
{
    const int32_t dir = h->trip[f].dir;
    const uint32_t step = static_cast<uint32_t>(coarse(h, f));
    const uint32_t lo = h->run.OffsetInitInAdjustRect[f], hi = h->run.FullRangeInAdjustRect[f];
    if (dir == 1) {
        if (code + step > hi) {
            if (code <= hi)
                swap_used(fam);
            return;
        }
    } else if (dir == -1) {
        if (code < lo + step) {
            if (code >= lo)
                swap_used(fam);
            return;
        }
    } else {
        return;
    }
    uint32_t next_next = 0;
    AFGetNextNextCode(f, code, &next_next, h);
    adjust_next_next(h, f, fam, next_next);
}

void try_adjust_and_set(ST_AF_DATA_HANDLE *h, int f, family_t fam, uint32_t code)
{
    const int32_t before = *fam.used;
    adjust_and_set(h, f, fam, code);
    if (h->stage[f] != 3)
        return;
    const int which = before == fam.win[0] ? 1 : 0;
    set_slot(h, f, fam, which, code, code);
    *fam.used = fam.win[which];
}

void get_adjust_fv(ST_AF_DATA_HANDLE *h, int f, family_t fam, bool takes_fv)
{
    if (*fam.used == fam.win[0]) {
        *fam.used_rect = fam.slot[0];
    } else {
        *fam.used_rect = fam.slot[1];
        if (takes_fv)
            h->stFocusBlock[f].curr_pos.contrast = static_cast<int32_t>(h->stStat[f].uiFvNorm[fam.win[1]]);
    }
    const af_rect_t &u = *fam.used_rect;
    ORU_LOGD("test_%d: %s TAF/CAF: cur_code = 0x%x, cur_code->stNormalRectUsed[L:%d,T:%d,W:%d, H:%d], which "
             "window used = %d\n",
             f, fam.name, (unsigned)h->stFocusBlock[f].curr_pos.code, u.left, u.top, u.width, u.height, *fam.used);
}

bool gate(int f, int type, const ST_AF_DATA_HANDLE *h)
{
    return type == 2 && h->iFaceWinValid == 0 && h->enlarge_flag[f] == 0 &&
           h->stFocusBlock[f].point_light_Flag == 0;
}

bool flow_ok(int f, const ST_AF_DATA_HANDLE *h)
{
    return h != nullptr && f >= 0 && f < ORU_FLOWS && h->af_ctrl[f] != nullptr && h->af_ctrl[f]->vcm_info != nullptr;
}

void coarse_or_try(int f, int type, ST_AF_DATA_HANDLE *h, bool is_try)
{
    if (!flow_ok(f, h))
        return;
    if (gate(f, type, h) && h->stFocusBlock[f].next_stage != ORU_STAGE_FINE &&
        h->stFocusBlock[f].next_stage != ORU_STAGE_END) {
        const uint32_t code = h->af_ctrl[f]->curr.code;
        if (JudgeAdjustWindowStart(f, h, code) != 1) {
            AFResetAdjustWindows(f, h);
        } else if (h->run.iAdjustWinMode[f] == 0) {
            const uint32_t step = static_cast<uint32_t>(coarse(h, f)), hi = h->run.FullRangeInAdjustRect[f];
            if (code + step > hi) {
                if (code <= hi) {
                    swap_used(normal(h, f));
                    swap_used(zone(h, f));
                }
            } else {
                adjust_next_next(h, f, normal(h, f), code + step);
                adjust_next_next(h, f, zone(h, f), code + step);
            }
        } else if (h->run.iAdjustWinMode[f] == 1) {
            if (is_try) {
                try_adjust_and_set(h, f, normal(h, f), code);
                try_adjust_and_set(h, f, zone(h, f), code);
            } else {
                adjust_and_set(h, f, normal(h, f), code);
                adjust_and_set(h, f, zone(h, f), code);
            }
        }
    }
    if (is_try)
        ORU_LOGD("test: in FocusProcessTry!!!\n");
    else
        ORU_LOGD("test: in FocusProcessCoarse!!!\n");
}
}  // namespace

int32_t AFGetAdjustFactor(int flow, int32_t code, int32_t start_code, ST_AF_DATA_HANDLE *h)
{
    const oru_run_words_t &r = h->run;
    const float k = r.fCode2LenShiftK[flow], b = r.fCode2LenShiftB[flow];
    const float num = r.fSensorEfl + (k * static_cast<float>(code) + b);
    const float den = r.fSensorEfl + (k * static_cast<float>(start_code) + b);
    double factor = den != 0.0f ? static_cast<double>(num / den) : 0.0;
    int32_t q = 0;
    if (factor >= 0.0 && factor <= 4.0)
        q = static_cast<int32_t>(factor * 65536.0);
    if (q < ORU_Q16_ONE || q > 2 * ORU_Q16_ONE) {
        ORU_LOGE("[smartAf]AFGetAdjustFactor: adjust_factor %d\n", q);
        q = ORU_Q16_ONE;
    }
    ORU_LOGD("[smartAf]test_%d AFGetAdjustFactor: code %d factor %d\n", flow, code, q);
    return q;
}

void AFAdjustRect(int flow, const af_rect_t *rect, af_rect_t *out, int32_t code, int32_t start_code,
                  ST_AF_DATA_HANDLE *h)
{
    const int64_t q = AFGetAdjustFactor(flow, code, start_code, h);
    const int32_t w0 = h->preview_width, h0 = h->preview_height;
    const af_rect_t in = *rect;
    *out = in;
    h->debugRecord[flow].scaledWin = in;
    const int64_t sw = (in.width * q) >> 16, sh = (in.height * q) >> 16;
    ORU_LOGD("[smartAf]AFAdjustRect: adjust_ratio_Q16 = %d, iFocusStartCode = 0x%x, pre_adjust_w = %d\n", (int)q,
             (unsigned)start_code, (int)sw);
    const int64_t hw = static_cast<uint32_t>(w0) / 2, hh = static_cast<uint32_t>(h0) / 2;
    int64_t cx = hw + ((q * (in.left + in.width / 2 - hw)) >> 16);
    int64_t cy = hh + ((q * (in.top + in.height / 2 - hh)) >> 16);
    cx = cx < 0 ? 0 : (cx > w0 - 1 ? w0 - 1 : cx);
    cy = cy < 0 ? 0 : (cy > h0 - 1 ? h0 - 1 : cy);
    const int64_t half_w = (in.width * q) >> 17, half_h = (in.height * q) >> 17;
    const int64_t left = cx - half_w > 0 ? cx - half_w : 0, right = cx + half_w < w0 - 1 ? cx + half_w : w0 - 1;
    const int64_t top = cy - half_h > 0 ? cy - half_h : 0, bottom = cy + half_h < h0 - 1 ? cy + half_h : h0 - 1;
    out->left = static_cast<int32_t>(left);
    out->top = static_cast<int32_t>(top);
    out->width = static_cast<int32_t>(right - left + (sw & 1));
    out->height = static_cast<int32_t>(bottom - top + (sh & 1));
    ORU_LOGD("test_%d AFAdjustRect: rect_adjust[%d,%d,%d,%d]\n", flow, out->left, out->top, out->width, out->height);
}

void AFGetVcmRangeInRectAdjust(int flow, ST_AF_DATA_HANDLE *h)
{
    if (!flow_ok(flow, h))
        return;
    const af_ctrl *c = h->af_ctrl[flow];
    // An infinity code below the margin starts the range at 0 instead of wrapping.
    h->run.OffsetInitInAdjustRect[flow] = c->otp.start > kAdjustBelowOtp ? c->otp.start - kAdjustBelowOtp : 0;
    h->run.FullRangeInAdjustRect[flow] =
        static_cast<uint32_t>(c->vcm_info->fullRange) + (c->single_frame_af == 1 ? coarse(h, flow) : 0);
    ORU_LOGD("test_%d: OffsetInitInAdjustRect = 0x%x, FullRangeInAdjustRect = 0x%x, single_frame_af = %d\n", flow,
             h->run.OffsetInitInAdjustRect[flow], h->run.FullRangeInAdjustRect[flow], c->single_frame_af);
}

void AFGetNextNextCode(int flow, uint32_t code, uint32_t *next_next, ST_AF_DATA_HANDLE *h)
{
    const uint32_t step = static_cast<uint32_t>(coarse(h, flow));
    const int32_t dir = h->trip[flow].dir;
    if (dir == 1 && code + step <= h->run.FullRangeInAdjustRect[flow])
        *next_next = code + step;
    else if (dir == -1 && code >= step && code - step >= h->run.OffsetInitInAdjustRect[flow])
        *next_next = code - step;
}

void AFPrintRectAdjustInfo(int flow, ST_AF_DATA_HANDLE *h)
{
    const af_rect_t &n = h->stNormalRectUsed[flow], &z = h->stZoneRectUsed[flow];
    const af_rect_t &g = h->stNightRectCurr[flow][0];
    ORU_LOGD("test_%d stNormalRectUsed[%d] = [%d,%d,%d,%d], stNightRectUsed[%d] = [%d,%d,%d,%d]\n", flow,
             h->iNormalWinUsedNum[flow], n.left, n.top, n.width, n.height, 1, g.left, g.top, g.width, g.height);
    ORU_LOGD("test_%d stZoneRectUsed[%d] = [%d,%d,%d,%d]\n", flow, h->iZoneWinUsedNum[flow], z.left, z.top, z.width,
             z.height);
}

void AFPrintRectAdjustInfo2(int flow, uint32_t code, ST_AF_DATA_HANDLE *h)
{
    for (int i = 0; i < 2; i++) {
        const af_rect_t &n = h->stNormalRectCurr[flow][i];
        ORU_LOGD("test_%d: before next_code=0x%x, [%d]: stNormalRectCurr=[L:%d,T:%d,W:%d,H:%d]\n", flow, code, i,
                 n.left, n.top, n.width, n.height);
    }
}

void AFAdjustRectAndSetWinInPrepare(int flow, int type, ST_AF_DATA_HANDLE *h, uint32_t code)
{
    if (!flow_ok(flow, h))
        return;
    if (gate(flow, type, h)) {
        if (JudgeAdjustWindowStart(flow, h, code) != 1) {
            AFResetAdjustWindows(flow, h);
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
            AFPrintRectAdjustInfo2(flow, static_cast<uint32_t>(h->stFocusBlock[flow].curr_pos.code), h);
            const int32_t mode = h->run.iAdjustWinMode[flow];
            if (mode == 0 || mode == 1) {
                uint32_t next_next = 0;
                if (mode == 0)
                    next_next = code + static_cast<uint32_t>(coarse(h, flow));
                else
                    AFGetNextNextCode(flow, code, &next_next, h);
                prepare_next(h, flow, normal(h, flow), code);
                prepare_next_next(h, flow, normal(h, flow), next_next);
                prepare_next(h, flow, zone(h, flow), code);
                prepare_next_next(h, flow, zone(h, flow), next_next);
            }
        }
    }
    ORU_LOGD("test: in FocusProcessPrepare!!!\n");
}

void AFAdjustRectAndSetWinInTry(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    coarse_or_try(flow, type, h, true);
}

void AFAdjustRectAndSetWinInCoarse(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    coarse_or_try(flow, type, h, false);
}

void AFGetRectAdjustFV(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    if (!flow_ok(flow, h))
        return;
    if (h->iFaceWinValid == 0) {
        ORU_LOGD("test_%d: in pure/Hybrid contrast, af_type = %d\n", flow, type);
        if (type == 2 && h->enlarge_flag[flow] == 0 && h->stFocusBlock[flow].point_light_Flag == 0) {
            const uint32_t code = static_cast<uint32_t>(h->stFocusBlock[flow].curr_pos.code);
            const uint32_t otp = h->af_ctrl[flow]->otp.start;
            if (otp < kAdjustBelowOtp || code < otp - kAdjustBelowOtp) {
                ORU_LOGD("test_%d: not do adjust\n", flow);
                h->stNormalRectUsed[flow] = h->win.cur.stNormalRect[flow];
                h->stZoneRectUsed[flow] = h->win.cur.stZoneRect[flow];
            } else {
                ORU_LOGD("test_%d: do adjust\n", flow);
                get_adjust_fv(h, flow, normal(h, flow), true);
                get_adjust_fv(h, flow, zone(h, flow), false);
            }
        }
    }
    ORU_LOGD("test: in OruSingleOrDualCamFocusProcess!!!\n");
}
