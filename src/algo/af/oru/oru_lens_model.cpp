// Lens model and code translation between the two cameras.
#include "algo/af/oru/oru_lens_model.h"

#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_log.h"
#include "algo/algo_sat.h"

namespace {
constexpr char kCoefOp[] = "af_get_vcm_curve_coefficient";

// Focal length in mm and its square. With the lens law shift = f² / (distance - f), an object at
// 350 mm gives 14.5924 / 346.18 = 0.04215 mm, which is kShift35cm. A new focal length means
// recomputing the square, the five shifts and their differences together.
constexpr float kFocal = 3.82f;
constexpr float kFocal2 = 14.5924f;

// Lens shifts (mm) of objects at 100 m, 5 m, 35 cm, 15 cm and 7 cm, and the
// differences between neighbours.
constexpr float kShift100m = 0.00014592957f;
constexpr float kShift5m = 0.0029207112f;
constexpr float kShift35cm = 0.042152636f;
constexpr float kShift15cm = 0.099824876f;
constexpr float kShift7cm = 0.22049561f;
// Each difference is the farther shift minus the nearer one, hence negative. The code differences
// in fit_camera are taken in the same order, so codes that rise towards near objects give positive
// slopes.
constexpr float kDiff100mTo5m = -0.0027747815f;
constexpr float kDiff5mTo35cm = -0.039231926f;
constexpr float kDiff35cmTo15cm = -0.05767224f;
constexpr float kDiff15cmTo7cm = -0.12067074f;

constexpr int kInfMargin = 24;        // code_real_Inf: the 5 m code minus this
constexpr int kTransAgree = 32;       // direct and range transfers this close: take the direct one
constexpr uint32_t kBaseSpread = 149; // secondary codes further apart than this finish the base
constexpr uint32_t kRectifyStep = 4;  // a rectification moves a stored code by at most this
// A base reaches this count from its two end points plus three accepted rectifications, and
// base_in_use asks for exactly this number.
constexpr int kBaseCntFull = 5;

// A float lens code as unsigned: negative (and NaN) gives 0, too large saturates.
uint32_t code_from_float(float x)
{
    // Written as a negated test so that NaN, which fails any comparison, also ends here and is not
    // cast.
    if (!(x > 0.0f))
        return 0;
    // The largest float below 2^32. Casting anything from 2^32 upwards to a 32-bit unsigned is
    // undefined, so such values saturate before the cast.
    if (x >= 4294967040.0f)
        return 0xffffffffu;
    return static_cast<uint32_t>(x);
}

// Holds one camera's result until the whole fit has been accepted. fit_camera fills it in steps
// and may still refuse after the first ones, so its content counts only after a return of 0.
struct cam_fit_t {
    AF_VCM_CURVE_COEF coef;
    uint16_t code7cm, code5m, realInf;
};

// One camera's segment lines from its four first-calibration codes.
int fit_camera(const char *side, const af_otp_entry_t *e, int32_t offsetInit, cam_fit_t *out)
{
    // The entries run from far to near: 5 m, 35 cm, 15 cm, 7 cm. Each segment below joins two
    // neighbours in this order.
    const int c5 = e[0].code, c35 = e[1].code, c15 = e[2].code, c7 = e[3].code;
    // The segment slopes divide by the differences of the codes: equal codes
    // are refused. Any other order is fitted as it stands (the conversions
    // clamp their results to the camera's 5 m .. 7 cm codes).
    if (c5 == c35 || c5 == c15 || c5 == c7 || c35 == c15 || c35 == c7 || c15 == c7) {
        ORU_LOGI_AT(kCoefOp, "[smartAF]DAC Vaule - Error\n");
        return -1;
    }
    ORU_LOGI_AT(kCoefOp, "[smartAf] %s code 5m:0x%x=%d 35cm:0x%x=%d 15cm:0x%x=%d 7cm:0x%x=%d\n", side, c5, c5, c35, c35,
                c15, c15, c7, c7);
    out->code7cm = static_cast<uint16_t>(c7);
    out->code5m = static_cast<uint16_t>(c5);
    // A 5 m code of 200 gives 176; a code of 24 or less gives 0, so the value cannot go negative
    // before it is stored in 16 bits.
    const int inf = c5 > kInfMargin ? c5 - kInfMargin : 0;
    ORU_LOGI_AT(kCoefOp, "[smartAf] %s: code_real_Inf = 0x%x, vcm->offsetInit = 0x%x\n", side, inf, offsetInit);
    // Refuses a 5 m code of 1048 or more. The caller then stores nothing for this camera, although
    // the 7 cm and 5 m codes have already been written to the temporary result.
    if (inf >= 1024) {
        ORU_LOGI_AT(kCoefOp, "[smartAf] %s code_real_Inf data error, code_real_Inf = %d\n", side, inf);
        return -1;
    }
    out->realInf = static_cast<uint16_t>(inf);
    ORU_LOGI_AT(kCoefOp, "[smartAf] %s code_read_inf: 0x%x=%d\n", side, inf, inf);

    AF_VCM_CURVE_COEF &k = out->coef;
    std::memset(&k, 0, sizeof k);
    const float f5 = static_cast<float>(static_cast<uint32_t>(c5));
    const float f35 = static_cast<float>(static_cast<uint32_t>(c35));
    const float f15 = static_cast<float>(static_cast<uint32_t>(c15));
    // A 5 m code of 0 leaves the first segment without codes (none lies
    // below it): it keeps the 100 m shift flat instead of an infinite slope.
    k.code2lenshift_line1_k = c5 != 0 ? kDiff100mTo5m / static_cast<float>(-c5) : 0.0f;
    // The first segment starts at code 0 with the 100 m shift, so its offset is that shift itself.
    k.code2lenshift_line1_b = kShift100m - k.code2lenshift_line1_k * 0.0f;
    // Slope from the two ends, offset from the far end. With 5 m at code 200 and 35 cm at 300, the
    // slope is 0.00039232 and the offset -0.075543; code 300 then gives 0.04215, the 35 cm shift,
    // so neighbouring lines meet at the calibrated codes.
    k.code2lenshift_line2_k = kDiff5mTo35cm / static_cast<float>(c5 - c35);
    k.code2lenshift_line2_b = kShift5m - k.code2lenshift_line2_k * f5;
    k.code2lenshift_line3_k = kDiff35cmTo15cm / static_cast<float>(c35 - c15);
    k.code2lenshift_line3_b = kShift35cm - k.code2lenshift_line3_k * f35;
    k.code2lenshift_line4_k = kDiff15cmTo7cm / static_cast<float>(c15 - c7);
    k.code2lenshift_line4_b = kShift15cm - k.code2lenshift_line4_k * f15;
    // The inverse lines, from shift back to code, built from the same points with numerator and
    // denominator exchanged. A 5 m code of 0 needs no special case here: the slope becomes zero
    // and shifts below the 5 m shift all give code 0.
    k.lenshift2code_line1_k = static_cast<float>(-c5) / kDiff100mTo5m;
    k.lenshift2code_line1_b = 0.0f - k.lenshift2code_line1_k * kShift100m;
    k.lenshift2code_line2_k = static_cast<float>(c5 - c35) / kDiff5mTo35cm;
    k.lenshift2code_line2_b = f5 - k.lenshift2code_line2_k * kShift5m;
    k.lenshift2code_line3_k = static_cast<float>(c35 - c15) / kDiff35cmTo15cm;
    k.lenshift2code_line3_b = f35 - k.lenshift2code_line3_k * kShift35cm;
    k.lenshift2code_line4_k = static_cast<float>(c15 - c7) / kDiff15cmTo7cm;
    k.lenshift2code_line4_b = f15 - k.lenshift2code_line4_k * kShift15cm;
    // The segment borders travel with the lines: Code2U_curve picks its segment by these codes,
    // V2Code_curve by the shifts that follow. Both sets must describe the same points, or a
    // conversion would use a line outside its own segment.
    k.code5m = static_cast<uint16_t>(c5);
    k.code35cm = static_cast<uint16_t>(c35);
    k.code15cm = static_cast<uint16_t>(c15);
    k.shift5m = kShift5m;
    k.shift35cm = kShift35cm;
    k.shift15cm = kShift15cm;

    ORU_LOGI_AT(kCoefOp, "[smartAf] %s\n", side);
    ORU_LOGI_AT(kCoefOp, "[smartAf] code2lenshift_line1_k: %f, code2lenshift_line1_b: %f\n", k.code2lenshift_line1_k,
                k.code2lenshift_line1_b);
    ORU_LOGI_AT(kCoefOp, "[smartAf] code2lenshift_line2_k: %f, code2lenshift_line2_b: %f\n", k.code2lenshift_line2_k,
                k.code2lenshift_line2_b);
    ORU_LOGI_AT(kCoefOp, "[smartAf] code2lenshift_line3_k: %f, code2lenshift_line3_b: %f\n", k.code2lenshift_line3_k,
                k.code2lenshift_line3_b);
    ORU_LOGI_AT(kCoefOp, "[smartAf] code2lenshift_line4_k: %f, code2lenshift_line4_b: %f\n", k.code2lenshift_line4_k,
                k.code2lenshift_line4_b);
    ORU_LOGI_AT(kCoefOp, "[smartAf] lenshift2code_line1_k: %f, lenshift2code_line1_b: %f\n", k.lenshift2code_line1_k,
                k.lenshift2code_line1_b);
    ORU_LOGI_AT(kCoefOp, "[smartAf] lenshift2code_line2_k: %f, lenshift2code_line2_b: %f\n", k.lenshift2code_line2_k,
                k.lenshift2code_line2_b);
    ORU_LOGI_AT(kCoefOp, "[smartAf] lenshift2code_line3_k: %f, lenshift2code_line3_b: %f\n", k.lenshift2code_line3_k,
                k.lenshift2code_line3_b);
    ORU_LOGI_AT(kCoefOp, "[smartAf] lenshift2code_line4_k: %f, lenshift2code_line4_b: %f\n", k.lenshift2code_line4_k,
                k.lenshift2code_line4_b);
    return 0;
}

// Writes lines and limits together. The conversions clamp to the limits before or after using the
// lines, so a pair from two different calibrations would cut valid codes or let extrapolated ones
// through.
void store_fit(ST_AF_DATA_HANDLE *h, int cam, const cam_fit_t &fit, AF_VCM_CURVE_COEF *coef)
{
    *coef = fit.coef;
    oru_lens_limits_t &l = h->lensLimits;
    l.usCode7cm[cam] = fit.code7cm;
    l.usCode5m[cam] = fit.code5m;
    l.code_real_Inf[cam] = fit.realInf;
}

// Prefers the flow's own controller and falls back to the handle's copy when the controller or its
// motor data is absent. The fit itself does not depend on the value; fit_camera just logs it.
int32_t flow_offset_init(const ST_AF_DATA_HANDLE *h, int flow)
{
    const af_ctrl *c = h->af_ctrl[flow];
    return c != nullptr && c->vcm_info != nullptr ? c->vcm_info->offsetInit : h->vcm_info.offsetInit;
}

// Three conditions must hold before learned codes steer a transfer: the base has been read back,
// its ends are far enough apart, and it has been confirmed up to the full count. Until then the
// transfers use the motor ranges alone.
bool base_in_use(const ST_AF_DATA_HANDLE *h)
{
    return h->bDirectTransBaseGot == 1 && h->directTransBase.finishflag == 1 &&
           h->directTransBase.codeCnt == kBaseCntFull;
}

// Code x on the line through (x1, y1) and (x2, y2), in single precision.
int direct_trans(uint32_t x, int x1, int y1, int x2, int y2, uint16_t *out)
{
    // The subtraction is done on signed integers so that a code below x1 extrapolates downwards
    // instead of wrapping. Through (100, 120) and (300, 340), code 200 gives 120 + 100 / 200 * 220
    // = 230. The caller must have ruled out x1 == x2.
    const float y = static_cast<float>(y1) + static_cast<float>(static_cast<int>(x) - x1) /
                                                 static_cast<float>(x2 - x1) * static_cast<float>(y2 - y1);
    const uint32_t code = code_from_float(y);
    // Held at the 16-bit limit: cut to its low bits, a result far past the
    // lens could land beside the range result and be taken for it.
    *out = static_cast<uint16_t>(code > 0xffffu ? 0xffffu : code);
    // The result has been written even when -1 is returned, and the combined transfers still
    // compare it with the range result. A line value below zero has become code 0 and counts as
    // success.
    return code >= 1024 ? -1 : 0;
}

int range_trans(ST_AF_DATA_HANDLE *h, int from, int to, uint32_t code, uint16_t *out)
{
    const af_ctrl *src = h->af_ctrl[from], *dst = h->af_ctrl[to];
    if (src == nullptr || dst == nullptr || src->vcm_info == nullptr || dst->vcm_info == nullptr)
        return -1;
    // Unsigned 32-bit words: an inverted range's width wraps and still
    // divides; only an empty source range has none to divide by.
    const uint32_t s0 = static_cast<uint32_t>(src->vcm_info->offsetInit);
    const uint32_t e0 = static_cast<uint32_t>(src->vcm_info->fullRange);
    const uint32_t s1 = static_cast<uint32_t>(dst->vcm_info->offsetInit);
    const uint32_t e1 = static_cast<uint32_t>(dst->vcm_info->fullRange);
    if (e0 == s0)
        return -1;
    // The code is cut to 16 bits and then held inside the source range, so c - s0 below cannot go
    // negative for a range in normal order.
    uint32_t c = static_cast<uint16_t>(code);
    c = c < s0 ? s0 : (c > e0 ? e0 : c);
    const uint32_t v = (e1 - s1) * (c - s0) / (e0 - s0);
    const uint32_t t = s1 + v;
    *out = static_cast<uint16_t>(t < e1 ? t : e1);
    return 0;
}

}  // namespace

// Fits both cameras from the first calibration and is needed before any distance conversion gives
// meaningful codes. The primary is stored first: if the secondary is then refused, the function
// returns -1 with the new primary model already in place. A refused primary returns before the
// secondary is looked at.
int af_get_vcm_curve_coefficient(AF_VCM_CURVE_COEF *pri, AF_VCM_CURVE_COEF *sec, ST_AF_DATA_HANDLE *h)
{
    if (pri == nullptr || sec == nullptr || h == nullptr)
        return -1;
    ORU_LOGD("[smartAf] fLenShift100000mm: %f\n", kShift100m);
    ORU_LOGD("[smartAf] fLenShiftInfinite: %f\n", kShift5m);
    ORU_LOGD("[smartAf] fLenShift35cm: %f\n", kShift35cm);
    ORU_LOGD("[smartAf] fLenShift15cm: %f\n", kShift15cm);
    ORU_LOGD("[smartAf] fLenShiftMacro: %f\n", kShift7cm);
    // Each camera's model is stored once its own codes are fitted; a refused
    // camera keeps its previous model, limits included (the limits of a refused
    // 5 m code, 1048 or more, would lift every converted code past the lens).
    cam_fit_t fit;
    if (fit_camera("left", h->afOtp.cam[0], flow_offset_init(h, 0), &fit) != 0)
        return -1;
    store_fit(h, 0, fit, pri);
    if (fit_camera("right", h->afOtp.cam[1], flow_offset_init(h, 1), &fit) != 0)
        return -1;
    store_fit(h, 1, fit, sec);
    return 0;
}

// Applies the lens law to a distance in mm. At or below the focal length the formula would divide
// by zero or turn negative, so this is refused; the negated test refuses NaN too. The shift is
// left untouched on failure.
int AFDistanceToLenShift(float distance, float *shift)
{
    if (!(distance > kFocal))
        return -1;
    *shift = kFocal2 / (distance - kFocal);
    return 0;
}

// Picks the line by the shift, with a border shift belonging to the nearer segment. The last
// branch has no upper end, so shifts beyond 7 cm extrapolate, and the caller has to clamp. The
// fraction is cut off, so a calibrated point can come back one code lower.
uint32_t V2Code_curve(const AF_VCM_CURVE_COEF *coef, float v)
{
    float x;
    if (v < coef->shift5m) {
        ORU_LOGD("[smartAf]V2Code_curve branch 1 anchor:%lf, v:%f\n", static_cast<double>(coef->shift5m), v);
        x = coef->lenshift2code_line1_k * v + coef->lenshift2code_line1_b;
    } else if (v < coef->shift35cm) {
        ORU_LOGD("[smartAf]V2Code_curve branch 2 v:%f\n", v);
        x = coef->lenshift2code_line2_k * v + coef->lenshift2code_line2_b;
    } else if (v < coef->shift15cm) {
        ORU_LOGD("[smartAf]V2Code_curve branch 3 v:%f\n", v);
        x = coef->lenshift2code_line3_k * v + coef->lenshift2code_line3_b;
    } else {
        ORU_LOGD("[smartAf]V2Code_curve branch 4 v:%f\n", v);
        x = coef->lenshift2code_line4_k * v + coef->lenshift2code_line4_b;
    }
    const uint32_t code = code_from_float(x);
    ORU_LOGD("[smartAf] V2Code_curve: %d %.3e\n", static_cast<int>(code), v);
    return code;
}

// The inverse path: code to shift by the segment lines, then shift to mm by the lens law solved
// for distance. Code 0 on an ordinary fit has the 100 m shift and gives about 100000 mm.
float Code2U_curve(const AF_VCM_CURVE_COEF *coef, uint32_t code)
{
    const float c = static_cast<float>(code);
    float s;
    if (code < coef->code5m)
        s = coef->code2lenshift_line1_k * c + coef->code2lenshift_line1_b;
    else if (code < coef->code35cm)
        s = coef->code2lenshift_line2_k * c + coef->code2lenshift_line2_b;
    else if (code < coef->code15cm)
        s = coef->code2lenshift_line3_k * c + coef->code2lenshift_line3_b;
    else
        s = coef->code2lenshift_line4_k * c + coef->code2lenshift_line4_b;
    // Stands in for infinity when the shift is zero, negative or too small to divide by; an
    // extrapolated line could otherwise yield a huge or negative distance.
    float d = 100000.0f;
    if (static_cast<double>(s) >= 1.0e-7)
        d = kFocal2 / s + kFocal;
    ORU_LOGD("[smartAf] Code2U_curve: dlensshift %.3e object_distance: %.6f\n", static_cast<double>(s),
             static_cast<double>(d));
    return d;
}

// Converts mm to a lens code for one flow: clamp to 70..5000 mm, distance to shift, shift to code
// by the flow's fitted lines, then clamp to its calibrated limits. The output is written on
// success alone, so a caller that ignores the return value keeps its old code.
int OruAFTransDepthToCode(float distance, ST_AF_DATA_HANDLE *h, int flow, uint16_t *code)
{
    if (h == nullptr || code == nullptr) {
        ORU_LOGI("[smartAf]OruAFTransDepthToCode: pointer is NULL\n");
        return -1;
    }
    if (flow != 0 && flow != 1) {
        ORU_LOGI("[smartAf]OruAFTransDepthToCode: iFlow error, iFlow=%d\n", flow);
        return -1;
    }
    // NaN stays NaN here and is refused by the lens-shift conversion: carried
    // on, it would come out as the 5 m code and report a distance it never had.
    if (distance < 70.0f)
        distance = 70.0f;
    else if (distance > 5000.0f)
        distance = 5000.0f;
    ORU_LOGI("[smartAf]OruAFTransDepthToCode: distance = %6.1f\n", static_cast<double>(distance));
    float shift = 0.0f;
    // After the clamp a number is at least 70 mm, well above the focal length, so this refusal is
    // the one that catches NaN.
    if (AFDistanceToLenShift(distance, &shift) != 0)
        return -1;
    ORU_LOGI("[smartAf]OruAFTransDepthToCode: ftLenshift = %f\n", static_cast<double>(shift));
    uint32_t c = V2Code_curve(&h->curveCoef[flow], shift);
    ORU_LOGI("[smartAf]OruAFTransDepthToCode: distance:%6.1f iFlow:%d code:%x\n", static_cast<double>(distance), flow,
             c);
    // Besides bounding extrapolated codes, this lifts a 5 m result that truncation left one code
    // too low. The 7 cm test runs last, so that code wins if the two limits are inverted.
    const uint32_t lo = h->lensLimits.usCode5m[flow], hi = h->lensLimits.usCode7cm[flow];
    if (c < lo)
        c = lo;
    if (c > hi)
        c = hi;
    *code = static_cast<uint16_t>(c);
    return 0;
}

// Reverse of OruAFTransDepthToCode, with the same limits. The code is clamped before the curve is
// used, so one below the 5 m code reports the 5 m distance and not something farther; the second
// clamp absorbs rounding and keeps the answer within 70..5000 mm.
int OruAFTransCodeToDepth(float *distance, ST_AF_DATA_HANDLE *h, int flow, uint32_t code)
{
    if (h == nullptr || distance == nullptr) {
        ORU_LOGI("[smartAf]OruAFTransCodeToDepth: pointer is NULL\n");
        return -1;
    }
    if (flow != 0 && flow != 1) {
        ORU_LOGI("[smartAf]OruAFTransCodeToDepth: iFlow error, iFlow = %d\n", flow);
        return -1;
    }
    const uint32_t lo = h->lensLimits.usCode5m[flow], hi = h->lensLimits.usCode7cm[flow];
    ORU_LOGD("before uscode %u 70mm:%u 5m:%u\n", code, hi, lo);
    if (code < lo)
        code = lo;
    if (code > hi)
        code = hi;
    ORU_LOGD("after uscode %u\n", code);
    float d = Code2U_curve(&h->curveCoef[flow], code);
    if (d < 70.0f)
        d = 70.0f;
    else if (d > 5000.0f)
        d = 5000.0f;
    *distance = d;
    ORU_LOGD("[smartAf]OruAFTransCodeToDepth: iFlow = %d Depth = %6.1f uscode %u \n", flow, static_cast<double>(d),
             code);
    return 0;
}

// Goes through the object distance: the primary's curve gives mm, the secondary's curve turns them
// into its own code. This relies on both fitted models and uses neither the learned base nor the
// motor ranges. The result is limited to the secondary's 5 m and 7 cm codes.
int OruPriCodeToSecCode(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out)
{
    float d = 0.0f;
    if (OruAFTransCodeToDepth(&d, h, 0, code) != 0 || OruAFTransDepthToCode(d, h, 1, out) != 0)
        return -1;
    return 0;
}

int OruSecCodeToPriCode(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out)
{
    float d = 0.0f;
    if (OruAFTransCodeToDepth(&d, h, 1, code) != 0 || OruAFTransDepthToCode(d, h, 0, out) != 0)
        return -1;
    return 0;
}

// Needs no learning and no lens curve, just the two motors' ranges, which is why it serves as
// fallback and as cross-check for the learned transfer. It fails if either flow lacks a controller
// or motor data, or the source range is empty.
int AFRangeTransPriToSec(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out)
{
    return range_trans(h, 0, 1, code, out);
}

int AFRangeTransSecToPri(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out)
{
    return range_trans(h, 1, 0, code, out);
}

// Uses the learned pair of points as a line with the primary codes as input. Equal primary codes
// would divide by zero and are refused with the output untouched; a result of 1024 or more is
// refused too, but is left in the output.
int AFDirectTransPriToSec(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out)
{
    if (h == nullptr || out == nullptr) {
        ORU_LOGE("[smartAf]OruAFDirectTransSecToPri: pointer is NULL\n");
        return -1;
    }
    const oru_direct_trans_base_t &b = h->directTransBase;
    if (b.mincode0 == b.maxcode0) {
        ORU_LOGE("[smartAf]OruAFDirectTransSecToPri: Base RGB code is equal\n");
        return -1;
    }
    if (direct_trans(code, b.mincode0, b.mincode1, b.maxcode0, b.maxcode1, out) != 0) {
        ORU_LOGD("[smartAf]OruAFDirectTransSecToPri: Code1 too large\n");
        return -1;
    }
    return 0;
}

// The same line with the axes exchanged, so here it is the secondary codes that must differ.
int AFDirectTransSecToPri(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out)
{
    if (h == nullptr || out == nullptr) {
        ORU_LOGE("[smartAf]OruAFDirectTransSecToPri: pointer is NULL\n");
        return -1;
    }
    const oru_direct_trans_base_t &b = h->directTransBase;
    if (b.mincode1 == b.maxcode1) {
        ORU_LOGE("[smartAf]OruAFDirectTransSecToPri: Base BW code is equal\n");
        return -1;
    }
    if (direct_trans(code, b.mincode1, b.mincode0, b.maxcode1, b.maxcode0, out) != 0) {
        ORU_LOGD("[smartAf]OruAFDirectTransSecToPri: Code0 too large\n");
        return -1;
    }
    return 0;
}

// With a complete base both transfers are computed and the learned one is taken while it stays
// within 31 codes of the range result. Learned 250 against range 240 gives 250; learned 300
// against 240 gives 240. So a base that has drifted cannot send the lens far from what the motor
// ranges suggest.
int OruAFTransPriCodeToSec(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out)
{
    if (h == nullptr || out == nullptr) {
        ORU_LOGE("[smartAf]OruAFTransPriCodeToSec: pointer is NULL\n");
        return -1;
    }
    if (base_in_use(h)) {
        uint16_t d = 0, r = 0;
        const int rd = AFDirectTransPriToSec(h, code, &d);
        const int rr = AFRangeTransPriToSec(h, code, &r);
        const int diff = static_cast<int>(d) - static_cast<int>(r);
        *out = (diff < kTransAgree && diff > -kTransAgree) ? d : r;
        ORU_LOGD("[smartAf]%s kiv trans if branch\n", __func__);
        // Reports failure if either transfer failed, even though a code has been chosen and
        // written; callers must look at the return value before using it.
        return rd | rr;
    }
    ORU_LOGD("[smartAf]%s kiv trans else branch\n", __func__);
    return AFRangeTransPriToSec(h, code, out);
}

// Mirror of OruAFTransPriCodeToSec, with the same agreement rule and the same meaning of the
// return value.
int OruAFTransSecCodeToPri(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out)
{
    if (h == nullptr || out == nullptr) {
        ORU_LOGE("[smartAf]OruAFTransSecCodeToPri: pointer is NULL\n");
        return -1;
    }
    if (base_in_use(h)) {
        uint16_t d = 0, r = 0;
        const int rd = AFDirectTransSecToPri(h, code, &d);
        const int rr = AFRangeTransSecToPri(h, code, &r);
        const int diff = static_cast<int>(d) - static_cast<int>(r);
        *out = (diff < kTransAgree && diff > -kTransAgree) ? d : r;
        ORU_LOGD("%s kiv trans if branch\n", __func__);
        return rd | rr;
    }
    ORU_LOGD("%s kiv trans else branch\n", __func__);
    return AFRangeTransSecToPri(h, code, out);
}

// Judges the base while it holds exactly its two end points; after a rectification has raised the
// count it does nothing. The ends are sorted by secondary code, so the primary codes must rise
// with them.
void AFCheckDirectTransBase(ST_AF_DATA_HANDLE *h)
{
    oru_direct_trans_base_t &b = h->directTransBase;
    if (b.codeCnt != 2)
        return;
    // The two cameras disagree on the direction of travel, so neither point can be relied on: both
    // are dropped and learning restarts at count 0. Setting changeFlag makes the emptied base
    // replace the stored one.
    if (b.maxcode0 < b.mincode0) {
        b.mincode0 = b.mincode1 = b.maxcode0 = b.maxcode1 = 0;
        b.codeCnt = 0;
        b.finishflag = 0;
        h->changeFlag = 1;
    } else if (static_cast<uint32_t>(b.maxcode1) > static_cast<uint32_t>(b.mincode1) + kBaseSpread &&
               b.mincode0 < b.maxcode0) {
        b.finishflag = 1;
        h->changeFlag = 1;
    }
}

// Writes the base out when something has changed. changeFlag is the shared pending mark: learning
// and rectifying set it, and a successful send clears it.
void AFSetDirectTransBase(ST_AF_DATA_HANDLE *h)
{
    if (h->changeFlag != 1)
        return;
    uint8_t wire[ORU_DIRECT_TRANS_BASE_WIRE];
    // Copies the leading bytes of the struct as they lie in memory, and OruAFGetDirectTransBase
    // reads them back the same way. Reordering or resizing its fields therefore changes the
    // meaning of a base that is already stored.
    std::memcpy(wire, &h->directTransBase, sizeof wire);
    // A failed send keeps the change pending for the next call.
    if (oru_dev_set_direct_trans_base(h, wire) == 0) {
        ORU_LOGI("[smarAF]%s:direct trans base save to file successfully\n", __func__);
        h->changeFlag = 0;
    }
}

// Collects the two end points, ordered by secondary code. From (210, 200), (260, 250) and (190,
// 180), given as primary and secondary, the base ends up with (190, 180) as minimum and (260, 250)
// as maximum. Each accepted call then checks the pair and sends any change.
int OruAFBuildBaseForDirectTrans(ST_AF_DATA_HANDLE *h, uint32_t pri, uint32_t sec)
{
    if (h == nullptr) {
        ORU_LOGE("[smartAf] %s: pointer is NULL\n", __func__);
        return -1;
    }
    oru_direct_trans_base_t &b = h->directTransBase;
    const uint16_t p = static_cast<uint16_t>(pri), s = static_cast<uint16_t>(sec);
    switch (b.codeCnt) {
    case 0:
        b.mincode0 = p;
        b.mincode1 = s;
        b.codeCnt = 1;
        h->changeFlag = 1;
        break;
    case 1:
        // A second point with the same secondary code adds no span and is ignored, leaving the
        // count at 1.
        if (s > b.mincode1) {
            b.maxcode0 = p;
            b.maxcode1 = s;
            b.codeCnt = 2;
            h->changeFlag = 1;
        } else if (s < b.mincode1) {
            // The new point lies below the first one, so the first moves to the maximum end. It
            // must be copied before the minimum is overwritten, or it would be lost.
            b.maxcode0 = b.mincode0;
            b.maxcode1 = b.mincode1;
            b.mincode0 = p;
            b.mincode1 = s;
            b.codeCnt = 2;
            h->changeFlag = 1;
        }
        break;
    case 2:
        // Only points outside the present span replace an end, so the span grows and the line
        // rests on ends as far apart as have been seen.
        if (s < b.mincode1) {
            b.mincode0 = p;
            b.mincode1 = s;
            h->changeFlag = 1;
        } else if (s > b.maxcode1) {
            b.maxcode0 = p;
            b.maxcode1 = s;
            h->changeFlag = 1;
        }
        break;
    // A base with rectifications (count 3 and up) is not rebuilt here; from then on its ends move
    // through OruAFRectifyDirectTransBase alone.
    default:
        ORU_LOGE("[smartAf]OruAFBuildBaseForDirectTrans: count error\n");
        return -1;
    }
    AFCheckDirectTransBase(h);
    AFSetDirectTransBase(h);
    ORU_LOGI("[smartAf]%s finish flag:%d cnt:%d, changeFlag:%d, MinCode:%u %u, MaxCode:%u %u\n", __func__,
             b.finishflag, b.codeCnt, h->changeFlag, b.mincode0, b.mincode1, b.maxcode0, b.maxcode1);
    return 0;
}

namespace {
// An estimate limited to within kRectifyStep of the stored code; the lower
// limit of a stored code below kRectifyStep would wrap and lift the code past
// the lens, so it stops at 0.
uint32_t rectify_limit(uint32_t e, uint32_t stored)
{
    // With a stored code of 200, an estimate of 210 becomes 204 and one of 190 becomes 196.
    const uint32_t lo = stored > kRectifyStep ? stored - kRectifyStep : 0;
    return e < lo ? lo : (e > stored + kRectifyStep ? stored + kRectifyStep : e);
}
}  // namespace

// Refines one end of the base from a new pair of codes that lies inside it. The pair and the
// opposite end define a line; where that line meets the secondary code of the nearer end is the
// new estimate of its primary code, averaged with the stored one by weight n. The secondary codes
// stay as they are.
void OruAFRectifyDirectTransBase(ST_AF_DATA_HANDLE *h, uint32_t pri, uint32_t sec)
{
    if (h == nullptr || h->af_ctrl[0] == nullptr) {
        ORU_LOGE("[smartAf] %s: pointer is NULL\n", __func__);
        return;
    }
    oru_direct_trans_base_t &b = h->directTransBase;
    if (b.codeCnt < 2) {
        ORU_LOGE("[smartAf] %s: codeCnt error\n", __func__);
        return;
    }
    // Unsigned 32-bit words throughout: a new primary code outside the pair
    // wraps the estimate, which the range tests below then refuse.
    const uint32_t n = static_cast<uint32_t>(b.codeCnt);
    const uint32_t P1 = b.mincode0, S1 = b.mincode1, P2 = b.maxcode0, S2 = b.maxcode1;
    const uint32_t p = pri, s = sec;
    // Strictly inside the span: this keeps both divisors below, S2 - s and s - S1, above zero, and
    // also refuses a pair whose ends are equal or reversed.
    if (s >= S2 || s <= S1) {
        ORU_LOGE("[smartAf] %s: code out of range\n", __func__);
        return;
    }
    const af_ctrl *c = h->af_ctrl[0];
    bool stored = false;
    if (s < (S1 + S2) / 2) {
        // Estimates the lower end from the upper one. With ends (210, 200) and (430, 400), n = 2
        // and a new pair (262, 250): 200 * 168 / 150 = 224, so the sum is 420 + 430 - 224 = 626,
        // and 626 / 3 gives 208. Using the far end as pivot keeps the extrapolation below a factor
        // of two.
        uint32_t e = (P1 * n + P2 - (S2 - S1) * (P2 - p) / (S2 - s)) / (n + 1);
        if (!(e <= c->otp.start - 32 || e >= P2)) {
            e = rectify_limit(e, P1);
            if (e != P1) {
                b.mincode0 = static_cast<uint16_t>(e);
                h->changeFlag = 1;
            }
            stored = true;
        }
    } else {
        // The mirrored case for the upper end. With the same base, the pair (360, 350) gives (860
        // + 210 + 200) / 3 = 423, which the step limit then holds at 426.
        uint32_t e = (P2 * n + P1 + (S2 - S1) * (p - P1) / (s - S1)) / (n + 1);
        // An estimate must stay below the calibrated end less 32 and above the other end's primary
        // code. The second condition keeps the primary codes rising, as the direct transfers
        // expect.
        if (!(e >= c->otp.end - 32 || e <= P1)) {
            e = rectify_limit(e, P2);
            if (e != P2) {
                b.maxcode0 = static_cast<uint16_t>(e);
                h->changeFlag = 1;
            }
            stored = true;
        }
    }
    // An accepted estimate counts even if it left the code unchanged, because agreement confirms
    // the base too. The count stops at kBaseCntFull, but later pairs may still move the ends, each
    // estimate then weighing one sixth.
    if (stored && n < static_cast<uint32_t>(kBaseCntFull)) {
        b.codeCnt = static_cast<int8_t>(n + 1);
        h->changeFlag = 1;
    }
    AFSetDirectTransBase(h);
    ORU_LOGI("[smartAf] %s: finish flag:%d cnt:%d, changeFlag:%d, MinCode:%u %u, MaxCode:%u %u\n", __func__,
             b.finishflag, b.codeCnt, h->changeFlag, b.mincode0, b.mincode1, b.maxcode0, b.maxcode1);
}

// Loads the stored base and lets base_in_use consider it. If the read fails, the base in memory
// and the bDirectTransBaseGot flag keep their values and the device's error is passed on.
int OruAFGetDirectTransBase(ST_AF_DATA_HANDLE *h)
{
    uint8_t wire[ORU_DIRECT_TRANS_BASE_WIRE] = {};
    const int ret = oru_dev_get_direct_trans_base(h, wire);
    if (ret != 0)
        return ret;
    oru_direct_trans_base_t b;
    // Clears whatever part of the struct the stored bytes do not cover.
    std::memset(&b, 0, sizeof b);
    std::memcpy(&b, wire, sizeof wire);
    // Taken as read back: the transfers refuse equal base codes and codes
    // past 1023, the rectification counts and pairs outside its range.
    h->directTransBase = b;
    h->bDirectTransBaseGot = 1;
    ORU_LOGI("get direct trans base finishflag:%d,codeCnt:%d, mincode0:%u,mincode1:%u,maxcode0:%u,maxcode1:%u\n",
             b.finishflag, b.codeCnt, b.mincode0, b.mincode1, b.maxcode0, b.maxcode1);
    return ret;
}

namespace {
// The steps of the flow's trip, bounded by the curve's points.
int trip_points(const ST_AF_DATA_HANDLE *h, int flow)
{
    const int n = h->trip[flow].step_cnt;
    return n < 0 ? 0 : (n > AF_CURVE_POINTS ? AF_CURVE_POINTS : n);
}
}  // namespace

// Returns 1 when the curve is too flat to trust its peak, 0 when it is good. The required ratio of
// peak to lowest contrast falls as the peak rises: 5000 over 3000 is 1.67 and fails against 1.8,
// while 10000 over 6000 is the same ratio and passes against 1.5.
int AFCheckContrastVariance(ST_AF_DATA_HANDLE *h, int flow)
{
    const af_point_t *c = h->stFocusBlock[flow].curve[0].pt;
    const int32_t max = h->trip[flow].top.contrast;
    // Starting from the peak means a trip without points gives a ratio of 1 and is refused, unless
    // the peak is 0, which the zero test refuses.
    int32_t min = max;
    const int n = trip_points(h, flow);
    for (int i = 0; i < n; i++)
        if (c[i].contrast < min)
            min = c[i].contrast;
    ORU_LOGD("[smartAF] min:%d max:%d\n", min, max);
    if (min == 0)
        return 1;
    const float ratio = static_cast<float>(max) / static_cast<float>(min);
    const float need = max <= 6000 ? 1.8f : (max <= 20000 ? 1.5f : (max <= 50000 ? 1.2f : 1.1f));
    return ratio < need ? 1 : 0;
}

// Returns 1 unless the curve has a single clear peak inside the scanned stretch. Fewer than three
// points cannot show a rise and a fall, so they are refused.
int AFCheckMultiPeak(ST_AF_DATA_HANDLE *h, int flow)
{
    const af_point_t *c = h->stFocusBlock[flow].curve[0].pt;
    const int n = trip_points(h, flow);
    if (n <= 2)
        return 1;
    const int32_t top = h->trip[flow].top.contrast;
    // The best contrast at either end means the curve may go on rising beyond the scan, so the
    // true peak is unknown.
    if (c[0].contrast == top || c[n - 1].contrast == top) {
        ORU_LOGI("[smartAF]%s flow %d check fail not peak\n", __func__, flow);
        return 1;
    }
    int peaks = 0;
    // An end counts as a peak when its neighbour is no higher: the contrast rises again towards
    // the border, hinting at a second object.
    if (c[1].contrast <= c[0].contrast)
        peaks++;
    if (c[n - 2].contrast <= c[n - 1].contrast)
        peaks++;
    // The comparisons include equality, so a flat top counts once per point: 10, 20, 20, 10 yields
    // two peaks and is refused.
    for (int i = 1; i < n - 1; i++)
        if (c[i].contrast >= c[i - 1].contrast && c[i].contrast >= c[i + 1].contrast)
            peaks++;
    return peaks > 1 ? 1 : 0;
}

// Returns 0 when the run is suited for learning, 1 when a condition rules it out and -1 without a
// handle. The conditions form one chain, so the log names the first that applied.
int AFCheckFocusType(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return -1;
    const char *fail = nullptr;
    if (h->iSingalOrDualMode != 1)
        fail = "mode";
    else if (h->iCameraIsBlock != 0)
        fail = "block";
    else if (h->eRelType != 1)  // only continuous runs feed the learned records
        fail = "caf";
    else if (h->face.bFaceDetect != 0)
        fail = "face";
    else if (h->iOpenCameraTrigger != 0)
        fail = "first open";
    else if (h->stMotionDet.bSlowMotion != 0)
        fail = "moving";
    if (fail == nullptr)
        return 0;
    ORU_LOGD("[smartAF]%s check fail %s\n", __func__, fail);
    return 1;
}

// Both flows must pass, since a learned pair joins the codes of both cameras and one poor peak
// would spoil it. Returns 0 for good, 1 at the first failed check.
int AFCheckCurveQuality(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return -1;
    for (int flow = 0; flow < ORU_FLOWS; flow++) {
        const af_ctrl *c = h->af_ctrl[flow];
        const af_trip_t &trip = h->trip[flow];
        // The window types are packed three bits per flow: 0x9 (binary 001001) holds type 1 for
        // flow 0 and for flow 1, which is the accepted value.
        const uint32_t winType = (h->exifWork.flagC >> (3 * flow)) & 0x7u;
        if (h->run.iFocusFail[flow] != 0) {
            ORU_LOGD("[smartAF]%s flow %d check fail focus\n", __func__, flow);
            return 1;
        }
        if (winType != 1) {
            ORU_LOGD("[smartAF]%s flow %d check fail win type:0x%x\n", __func__, flow, winType);
            return 1;
        }
        if (h->stFocusBlock[flow].point_light_Flag == 1) {
            ORU_LOGD("[smartAF]%s flow %d check fail point light\n", __func__, flow);
            return 1;
        }
        if (h->bDarkLowFps == 1) {
            ORU_LOGD("[smartAF]%s check fail night\n", __func__);
            return 1;
        }
        if (trip.af_analysis != 0) {
            ORU_LOGD("[smartAF]%s flow %d check fail analysis %d\n", __func__, flow, trip.af_analysis);
            return 1;
        }
        if (trip.top.contrast < 3000) {
            ORU_LOGD("[smartAF]%s flow %d check fail contrast\n", __func__, flow);
            return 1;
        }
        const uint32_t top = static_cast<uint32_t>(trip.top.code);
        const uint32_t start = c != nullptr ? c->otp.start : 0, end = c != nullptr ? c->otp.end : 0;
        // The peak must lie in the calibrated range moved down by 32, ends included: a start of
        // 150 and an end of 600 accept 118 to 568. A missing controller is caught first, before
        // its substitute zeros are compared.
        if (c == nullptr || top < start - 32u || top > end - 32u) {
            ORU_LOGD("[smartAF]%s flow %d check fail diff to otp, top: %u start:%u end:%u\n", __func__, flow, top,
                     start, end);
            return 1;
        }
        if (AFCheckContrastVariance(h, flow) != 0) {
            ORU_LOGD("[smartAF]%s flow %d check fail variance\n", __func__, flow);
            return 1;
        }
        if (AFCheckMultiPeak(h, flow) != 0) {
            ORU_LOGD("[smartAF]%s flow %d check fail Multi Depth\n", __func__, flow);
            return 1;
        }
    }
    return 0;
}

// Combines the check of the run's conditions with that of both curves. Good is 0, so a caller must
// test for 0 and not for true; a missing handle gives -1.
int OruAFCheckFocusQuality(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr) {
        ORU_LOGE("[smartAF]%s pointer NULL\n", __func__);
        return -1;
    }
    if (AFCheckFocusType(h) != 0) {
        ORU_LOGD("[smartAF]%s Focus type check fail\n", __func__);
        return 1;
    }
    if (AFCheckCurveQuality(h) != 0) {
        ORU_LOGD("[smartAF]%s Curve check fail\n", __func__);
        return 1;
    }
    return 0;
}

namespace {
// The code for distance d on the line in 1/distance through (dl, c1) and
// (dh, c2); a zero distance or two equal distances give c1.
int inverse_distance_code(double c1, double c2, double dl, double dh, double d)
{
    // Without this guard a zero distance or a zero span would be a divisor below.
    if (d == 0.0 || dh == dl)
        return algo_sat_i32(c1);
    // The line is drawn over 1/distance because the lens shift is almost proportional to it. For
    // code 500 at 7, code 400 at 15 and distance 10: 500 + 100 * 15 * (-3) / 10 / 8 = 443.75
    // before the conversion to an integer. At dl the term vanishes and at dh it gives c2.
    return algo_sat_i32(c1 + (c1 - c2) * dh * (dl - d) / d / (dh - dl));
}

// A code calibrated at two temperatures, moved linearly to temperature t
// (two equal calibration temperatures keep the first code).
double code_at_temp(int at_t1, int at_t2, int t1, int t2, int t)
{
    if (t1 == t2)
        return at_t1;
    // With 400 at 20 degrees and 420 at 40, a temperature of 30 gives 400 + (-20) * 10 / (-20) =
    // 410. Temperatures outside the two extrapolate along the same line.
    return at_t1 + static_cast<double>(at_t1 - at_t2) * (t - t1) / (t1 - t2);
}
}  // namespace

// The three distances just have to share one unit, since the formula uses them as ratios.
int oru_dcamera_distance2code_without_temp(int code1, int code2, int dist1, int dist2, int dist)
{
    return inverse_distance_code(code1, code2, dist1, dist2, dist);
}

// In each code array the two elements belong to temp[0] and temp[1]. The codes are first moved to
// the current temperature, then interpolated over distance; they stay in double until the end, so
// no rounding happens between the two steps.
int dcamera_distance2code_with_temp(const int code1[2], const int code2[2], const int temp[2], int cur_temp,
                                    int dist1, int dist2, int dist)
{
    const double c1 = code_at_temp(code1[0], code1[1], temp[0], temp[1], cur_temp);
    const double c2 = code_at_temp(code2[0], code2[1], temp[0], temp[1], cur_temp);
    return inverse_distance_code(c1, c2, dist1, dist2, dist);
}

// Finds the lens code for a whole distance of 7 to 500 cm by interpolating between the two
// calibrated distances around it. Flow 0 takes the left camera, any other value the right one.
// Outside the range it returns -1 and leaves the output untouched.
int zel_dual_camera_get_vcm_code(int flow, const char *sensor_name, const af_otp_record_t *otp, int distance_cm,
                                 int sensor_temp, int driver_temp, int32_t *code)
{
    (void)sensor_name;
    if (otp == nullptr || code == nullptr)
        return -1;
    // Entries: 0 500 cm, 1 35 cm, 2 15 cm, 3 7 cm; 4..7 the same of the second calibration.
    int lo, hi, il, ih;
    // The index runs against the distance: 10 cm uses entry 3 (7 cm) as the near end and entry 2
    // (15 cm) as the far end. A calibrated distance such as 15 starts the farther segment and gets
    // its own code.
    if (distance_cm >= 7 && distance_cm <= 14) {
        lo = 7, hi = 15, il = 3, ih = 2;
    } else if (distance_cm >= 15 && distance_cm <= 34) {
        lo = 15, hi = 35, il = 2, ih = 1;
    } else if (distance_cm >= 35 && distance_cm <= 500) {
        lo = 35, hi = 500, il = 1, ih = 0;
    } else {
        ORU_LOGE("[smartAf]zel_dual_camera_get_vcm_code: invalide distance\n");
        return -1;
    }
    const af_otp_point_t *cam = flow == 0 ? otp->left : otp->right;
    // The code comes from the first calibration's entries; the two temperatures and the second
    // calibration go to the log lines below.
    const int c = oru_dcamera_distance2code_without_temp(cam[il].code, cam[ih].code, lo, hi, distance_cm);
    *code = c;
    ORU_LOGI("[smartAf]zel_dual_camera_get_vcm_code: sensorTemp = %d, driverTemp = %d\n", sensor_temp, driver_temp);
    ORU_LOGI("[smartAf]zel_dual_camera_get_vcm_code: distance low %d, distance high %d, d1code1 %d, d1code2 %d, "
             "d2code1 %d, d2code2 %d\n",
             lo, hi, cam[il].code, cam[ih].code, cam[il + 4].code, cam[ih + 4].code);
    ORU_LOGI("[smartAf]zel_dual_camera_get_vcm_code: distance is %d, code is %d.\n", distance_cm, c);
    return 0;
}
