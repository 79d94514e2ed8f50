// Face-window judgement, the enlarged-curve check of a flat normal curve,
// the wait, end and result stages of a run and the window scaling that
// follows the lens sweep, for the single-camera AF.
#include <cstring>

#include "algo/af/lumo/lumo_coarse.h"
#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_curve.h"
#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_search.h"
#include "algo/af/lumo/lumo_video.h"

namespace lumo {

namespace {

constexpr int kNormalId = 0, kEnlargeId = 3;
constexpr int32_t kFaceBoxMin = 216;

uint32_t hist_bin(const ST_AF_DATA_HANDLE *h, int i)
{
    uint32_t v;
    memcpy(&v, h->statCopy + LUMO_STAT_HIST_OFFSET + 4 * i, sizeof(v));
    return v;
}

int32_t face_luma(const ST_AF_DATA_HANDLE *h)
{
    int64_t s = 0;
    for (int i = 0; i < 32; i++)
        s += static_cast<int64_t>(i + 1) * hist_bin(h, i);
    return static_cast<int32_t>(s / 32);
}

// Clamp, merge repeated codes, sort and find the top of a work copy.
int prepare(int flow, zel_afcore_t *core, af_point_t *c, int *n)
{
    AFLimitCodeRange(flow, core, c, *n);
    AFRemoveRepeatedCode(c, n);
    AFSortByCode(c, *n);
    return AFFindTopIndexFlat(c, n);
}

// The copy goes into a 60-point work area: a count past it (the AP's own count
// comes from outside) or below 0 would copy beyond the area.
int copy_curve(af_point_t *dst, const af_point_t *src, int n)
{
    if (n < 0)
        n = 0;
    if (n > AF_CURVE_POINTS)
        n = AF_CURVE_POINTS;
    memcpy(dst, src, sizeof(af_point_t) * static_cast<size_t>(n));
    return n;
}

}  // namespace

int faceIsUseLargeWinArray(zel_afcore_t *core, int flow, int32_t luma, int32_t N, int32_t L)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const vcm_info_t &v = h->vcm_info;
    const int64_t S = static_cast<uint32_t>(v.offsetInit), G = static_cast<uint32_t>(v.coarseStep);
    const int64_t E = static_cast<uint32_t>(h->otp.end);
    const int64_t n = static_cast<uint32_t>(N), l = static_cast<uint32_t>(L);
    const bool bit3 = (v.iRangeOption & 0x08) != 0;
    const int32_t size = h->stRectOrig.width;
    const int32_t Ta = v.iFaceBigWinTh, Tb = static_cast<int32_t>(v.faceUsableSize);
    const uint32_t expo = static_cast<uint32_t>(h->ae_expo_value);
    LUMO_FV_LOGI("%s,lumaHist->iBinEnd(%d), face_lum(%d), normalTopCode(%d), largeTopCode(%d), aeExpoValue(%d)\n",
                 __func__, h->iBinEnd, luma, N, L, h->ae_expo_value);
    if (l < S + G && !bit3) {
        LUMO_FV_LOGI("%s, largeTopCode is small not reliable\n", __func__);
        return 0;
    }
    if (size < Tb && l >= S + 4 * G && N < L) {
        LUMO_FV_LOGI("%s, largeTopCode is not reliable\n", __func__);
        return 0;
    }
    // E - 2G taken as a number: in 32 bits an otp.end below two steps would
    // wrap it, and no top would count as near the end.
    if (n >= E - 2 * G) {
        LUMO_FV_LOGI("%s, near otpEnd\n", __func__);
        return 1;
    }
    const int64_t D = n > l ? n - l : l - n;
    if (D >= G) {
        if (expo > 0x40000) {
            LUMO_FV_LOGI("%s, ae_expo_value is too low\n", __func__);
            return 1;
        }
        if (luma < 3000) {
            if (expo < 300) {
                LUMO_FV_LOGI("%s, 1 step, backlight\n", __func__);
                return 1;
            }
            if (D >= 2 * G) {
                if (h->exposure_time > 29999) {
                    LUMO_FV_LOGI("%s, 2 step, backlight\n", __func__);
                    return 1;
                }
                if (n < S + G && bit3) {
                    LUMO_FV_LOGI("%s,normalTopCode is too small2\n", __func__);
                    return 1;
                }
            }
        } else if (D >= 2 * G && n < S + G && bit3) {
            LUMO_FV_LOGI("%s,normalTopCode is too small2\n", __func__);
            return 1;
        }
    }
    // The histogram has 32 bins: a larger bin number would be read past it.
    if (h->iBinEnd >= 30 && h->iBinEnd < 32 && hist_bin(h, h->iBinEnd) >= 21) {
        LUMO_FV_LOGI("%s, histluma is too light\n", __func__);
        return 1;
    }
    if (N <= L)
        return 0;
    if (n >= S + 4 * G && size < Tb)
        return 1;
    if (n >= S + 3 * G && size < Ta)
        return 1;
    LUMO_FV_LOGI("%s, normalTopCode is too big\n", __func__);
    return 0;
}

void JudgeFaceContrast(const af_point_t *srcA, const af_point_t *srcB, int flow, af_point_t *out, af_trip_t *record,
                       zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const vcm_info_t &v = h->vcm_info;
    af_point_t *A = fv_work(core, 1);
    af_point_t *B = fv_work(core, 2);
    af_point_t *AP = fv_work(core, 0);
    int nA = copy_curve(A, srcA, record->step_cnt);
    int nB = copy_curve(B, srcB, record->step_cnt);
    const int a = prepare(flow, core, A, &nA);
    const int b = prepare(flow, core, B, &nB);
    out->contrast = nA > 0 ? A[a].contrast : 0;
    const int mA = is_multi_top(core, A, &nA);

    int nP = copy_curve(AP, fv_ap_curve(core), fv_ap_count(core));
    // The first points of the AP curve, handed out for the AP's own use.
    if (v.faceOptionBits & 2u)
        memcpy(h->apCurveExport, fv_ap_curve(core), sizeof(h->apCurveExport));
    LUMO_FV_LOGI("######ap\n");
    const int p = prepare(flow, core, AP, &nP);
    const int mP = is_multi_top(core, AP, &nP);
    const int apRel = isFvReliable(AP, nP, p);

    const int32_t luma = face_luma(h);
    // With one point there is no point 1 of this run to compare with.
    const bool abnormal = (v.iRangeOption & 0x08) && a == 0 && nA > 1 &&
                          static_cast<float>(A[0].contrast) / static_cast<float>(A[1].contrast) > 1.5f;
    LUMO_FV_LOGI("JudgeFaceContrast : otp[%d, %d], lumaHist->iBinEnd = %d, face_lum(%d), normalTop(%d), "
                 "largeTop(%d),normal_abnormal(%d)\n",
                 h->otp.start, h->otp.end, h->iBinEnd, luma, nA > 0 ? A[a].code : 0, nB > 0 ? B[b].code : 0,
                 abnormal ? 1 : 0);
    // No samples: the tops would be read from points an earlier run left in the
    // work areas (not this run's data); the trip top stands.
    if (nA <= 0 || nB <= 0)
        return;

    if (!(v.faceOptionBits & 1u)) {
        if (faceIsUseLargeWinArray(core, flow, luma, A[a].code, B[b].code) == 1 || abnormal) {
            AFFVFaceCodeModify(core, out, B, &nB, b);
        } else {
            const int64_t d = static_cast<int64_t>(static_cast<uint32_t>(A[a].code)) - static_cast<uint32_t>(B[b].code);
            if ((d < 0 ? -d : d) > v.coarseStep ||
                static_cast<uint32_t>(B[b].code) <= static_cast<uint32_t>(A[a].code)) {
                AFFVFaceCodeModify(core, out, A, &nA, a);
            } else {
                if (B[b].contrast > 0 && nA == nB) {
                    const float r = static_cast<float>(A[a].contrast) / static_cast<float>(B[b].contrast);
                    for (int i = 0; i < nB; i++)
                        B[i].contrast = static_cast<int32_t>(static_cast<float>(B[i].contrast) * r);
                    const uint32_t e = static_cast<uint32_t>(h->ae_expo_value);
                    int32_t w;
                    if (e < 0x20000)
                        w = 64;
                    else if (e > 0x100000)
                        w = 32;
                    else
                        w = 64 - static_cast<int32_t>(((e * 32u - 0x400000u) >> 17) / 7u);
                    // Formed in 64 bits: focus values past 2^31 / 64 would wrap the 32-bit
                    // products; the weighted mean itself fits the contrast word.
                    for (int i = 0; i < nA; i++)
                        A[i].contrast = static_cast<int32_t>((static_cast<int64_t>(A[i].contrast) * w +
                                                              static_cast<int64_t>(B[i].contrast) * (128 - w)) >> 7);
                }
                AFSortByCode(A, nA);
                const int t = AFFindTopIndexFlat(A, &nA);
                AFFVFaceCodeModify(core, out, A, &nA, t);
            }
        }
        h->finalTop = *out;
        return;
    }

    const bool useAP = (v.faceOptionBits & 2u) && apRel == 1;
    const bool eye = h->face.bEyeFlag == 1;
    af_point_t P = {nP > 0 ? AP[p].contrast : 0, 0, 0};
    af_point_t QA = {A[a].contrast, A[a].code, 0};
    af_point_t QB = {B[b].contrast, B[b].code, 0};
    if (useAP)
        AFFVFaceCodeModify(core, &P, AP, &nP, p);
    if (eye)
        AFFVFaceCodeModify(core, &QA, A, &nA, a);
    AFFVFaceCodeModify(core, &QB, B, &nB, b);
    const af_point_t *chosen;
    int chosenCount;
    if (eye) {
        *out = QA;
        chosen = A;
        chosenCount = nA;
        fv_choice_byte(core) = CHOICE_EYE;
        if (useAP) {
            if (p == a) {
                out->code = static_cast<int32_t>((static_cast<uint32_t>(QA.code) + static_cast<uint32_t>(P.code)) >> 1);
                fv_choice_byte(core) = CHOICE_EYE_AP;
            } else if ((mP == 0 && mA == 1) || h->stRectOrig.width < kFaceBoxMin ||
                       h->stRectOrig.height < kFaceBoxMin) {
                *out = P;
                chosen = AP;
                chosenCount = nP;
                fv_choice_byte(core) = CHOICE_AP;
            }
        }
    } else if (!useAP) {
        *out = QB;
        chosen = B;
        chosenCount = nB;
        fv_choice_byte(core) = CHOICE_LARGE_FACE;
    } else {
        *out = P;
        chosen = AP;
        chosenCount = nP;
        fv_choice_byte(core) = CHOICE_AP;
    }
    AFFivePointCurveFit(core, out, chosen, chosenCount);
    h->finalTop = *out;
}

int FlatNeedCheckLargeCurve(int flow, int u, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const af_point_t *normal = fv_work(core, 0);
    af_point_t *E = fv_work(core, 2);
    af_trip_t t = *fv_backup_trip(core);
    const int n = copy_curve(E, fv_curve(core, CURVE_ENLARGE), t.step_cnt);
    t.step_cnt = n;
    LUMO_FV_LOGI("[smartAf]enlarge\n");
    af_point_t top = {t.top.contrast, t.top.code, 0};
    int e = 0;
    const int r = AFAnalysisFV(E, &t, &top, flow, 0, &e, kEnlargeId, core);
    const int s3 = ContrastCheckSlope(E, &t, core, e, kEnlargeId);
    const int32_t flat0 = *fv_flat_top_flag(core, kNormalId), flat3 = *fv_flat_top_flag(core, kEnlargeId);
    const float slope0 = *fv_slope_ratio(core, kNormalId), slope3 = *fv_slope_ratio(core, kEnlargeId);
    LUMO_FV_LOGI("[smartAf]FlatNeedCheckLargeCurve, NORMAL_FV:topFvFlat=%d, slope_max=%f, ENLARGE_FV:topFvFlat=%d, "
                 "slope_max=%f, largeTopIndex=%d\n",
                 flat0, static_cast<double>(slope0), flat3, static_cast<double>(slope3), e);
    const int m = t.step_cnt;
    if ((e == 0 || e == m - 1) && flat0 == 0)
        return 0;
    if (s3 != 1 || r != 1)
        return 0;
    const bool bit2 = (h->vcm_info.iRangeOption & 0x04) != 0;
    if (bit2 && u == 0)
        return 1;
    if (bit2 && u == 1 && static_cast<double>(slope3) > 1.2 * static_cast<double>(slope0))
        return 1;
    // A normal top index outside the 60-point curve (-1 before an analysis) would be read outside it.
    if (u >= 0 && u < AF_CURVE_POINTS && top.code != normal[u].code) {
        if (flat0 != 1)
            return 0;
        if (flat3) {
            if (e < 3 && slope3 > slope0)
                return 1;
            if (!(slope3 > 10.0f && slope0 < 2.0f))
                return 0;
        }
    }
    return 1;
}

int FocusProcessEnd(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    h->af_ctrl->curr.code = static_cast<uint32_t>(h->finalTop.code);
    h->frame_count = 0;
    h->rect_used = h->mFocusRect;
    h->exifWork[8] = static_cast<uint8_t>(h->enlarge_flag);
    h->enlarge_flag = 0;
    check_assistant_flash_close(core);
    h->bRunFinished = 1;
    return 0;
}

int FocusProcessWaitStable(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    af_trip_t &t = h->trip;
    t.hold_cnt = static_cast<uint8_t>(t.hold_cnt + 1);
    if (AFWaitStable(h->stage & 0xff, t.hold_cnt, core) != 1)
        return 0;
    t.hold_cnt = 0;
    h->infinite_wait_frame_cnt = 0;
    AFCalTripRange(flow, &t, t.top.code, h->next_stage, core, 0);
    t.histtop = {0, t.top.code};
    h->stage = h->next_stage;
    h->af_ctrl->iStepNum = t.step_cnt + 1;
    h->iCoarseCnt = 0;
    return 0;
}

int FocusProcessSetResult(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    LumoAFSetFocusResult(flow, 2, core);
    h->stage = 0;
    if (h->eFocusMode == 6)
        h->eFocusState = 2;
    return 0;
}

// The focus window was chosen at the image scale of the run's start code; the
// window for a lens code is that rectangle magnified from the start code to it.
// The rectangle the current-window pointer designates goes to the three
// normal window slots (window 1, window 5, the used normal rectangle), the
// focus window (the one programmed as window 0) to the three zone slots (window 2, window 6, the used zone
// rectangle).
void AFSyncStatWindows(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    // Without a current window the null pointer would be read through: the saved one stands in.
    const af_rect_t cur = h->pRectUsed != nullptr ? *h->pRectUsed : h->rect_used;
    const af_rect_t focus = h->stFocusWin0;
    h->stNormalWin1 = h->stWin5 = h->stNormalRect = cur;
    h->stZoneWin2 = h->stWin6 = h->stZoneRect = focus;
}

void AFAdjustRect(const af_rect_t *in, af_rect_t *out, int32_t code, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    const int64_t f = AFGetAdjustFactor(code, h->iFocusStartCode, core);
    const af_rect_t r = *in;
    *out = r;
    h->stPreAdjustRect = r;
    LUMO_FV_LOGI("[smartAf]AFAdjustRect: adjust_ratio_Q16 = %d, iFocusStartCode = 0x%x, pre_adjust_w = %d\n",
                 static_cast<int>(f), static_cast<uint32_t>(h->iFocusStartCode), r.width);
    const int64_t W = h->preview_width, H = h->preview_height;
    auto clamp = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    const int64_t cx = clamp(W / 2 + ((((r.left + r.width / 2) - W / 2) * f) >> 16), W - 1);
    const int64_t cy = clamp(H / 2 + ((((r.top + r.height / 2) - H / 2) * f) >> 16), H - 1);
    const int64_t sw = static_cast<int64_t>(r.width) * f, sh = static_cast<int64_t>(r.height) * f;
    const int64_t x0 = cx - (sw >> 17) < 0 ? 0 : cx - (sw >> 17);
    const int64_t x1 = cx + (sw >> 17) > W - 1 ? W - 1 : cx + (sw >> 17);
    const int64_t y0 = cy - (sh >> 17) < 0 ? 0 : cy - (sh >> 17);
    const int64_t y1 = cy + (sh >> 17) > H - 1 ? H - 1 : cy + (sh >> 17);
    const int64_t w = x1 - x0 + (((sw >> 16) & 1) ? 1 : 0);
    const int64_t hh = y1 - y0 + (((sh >> 16) & 1) ? 1 : 0);
    LUMO_FV_LOGI("AFAdjustRect: iWidth = %d, iHeight = %d\n", static_cast<int>(w), static_cast<int>(hh));
    *out = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(w), static_cast<int32_t>(hh)};
    LUMO_FV_LOGI("AFAdjustRect: rect_adjust[%d,%d,%d,%d]\n", out->left, out->top, out->width, out->height);
}

}  // namespace lumo
