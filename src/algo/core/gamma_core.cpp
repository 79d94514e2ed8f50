#include "algo/core/gamma_core.h"

#include <cstring>

#include "algo/core/core_log.h"
#include "platform/mem_manager.h"

const uint16_t Gamma_Sum[33] = {0,   4,   8,   16,  24,  32,  40,  48,  64,  80,  96,  112, 128, 160, 192, 224, 256,
                                288, 320, 352, 384, 416, 448, 480, 512, 576, 640, 704, 768, 832, 896, 960, 1024};

namespace {

// Calibration fields by byte offset.
constexpr uint32_t kCurveA = 0, kCurveB = 1028, kCurveC = 2056;
// (the scene offset at 3088 has no effect: the scene weight is always the cap;
// the curve length at 3084 neither: every blend covers the curves' 257 points)
constexpr uint32_t kBaseW = 3086, kP0 = 3090, kQ0 = 3092, kDamp = 3094,
                   kScale = 3096;
constexpr uint32_t kClipHigh = 3104, kClipMid = 3108, kClipLow = 3112, kMixC = 3116, kMixX0 = 3120,
                   kMixX1 = 3124, kMixY0 = 3128, kMixY1 = 3132;
constexpr uint32_t kGainX0 = 3220, kGainX1 = 3224;
constexpr uint32_t kT1 = 3230, kT2 = 3232, kT3 = 3234, kT4 = 3236, kL = 3238, kRedistDiv = 3246;
constexpr uint32_t kD0 = 3276, kD1 = 3284;

const uint16_t FilterStep[8] = {0, 2, 32, 128, 228, 249, 254, 256};
const uint16_t FilterWidth[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 40, 64};
// Half-width of each FilterStep segment, as FilterWidth indices.
const uint8_t kSegWidth[6] = {2, 4, 11, 8, 3, 1};
const int32_t Gamma_Lamb[4] = {30, 128, 0, 16};
const int32_t Gamma_Lamd[4] = {680, 980, 16, 0};
// Zone values of rows 4..8 that count as a usable band: the open interval.
const uint32_t HTh[2] = {1580, 10000};
const uint8_t WeightValue[16] = {255, 192, 128, 64, 60, 50, 40, 32, 25, 20, 16, 14, 10, 8, 4, 0};
constexpr uint32_t kFlagLevel = 1600;
constexpr uint32_t kFixedRedist = 792;

uint16_t cal16(const gamma_core_ctx_t *c, uint32_t off)
{
    uint16_t v;
    memcpy(&v, c->calib.bytes + off, sizeof v);
    return v;
}

uint32_t cal32(const gamma_core_ctx_t *c, uint32_t off)
{
    uint32_t v;
    memcpy(&v, c->calib.bytes + off, sizeof v);
    return v;
}

// A calibrated curve point as it stands: the blends take it whole (the
// frame's curve is clamped to 10 bits before it leaves), in 64 bits.
int64_t curve_at(const gamma_core_ctx_t *c, uint32_t base, uint32_t i)
{
    return cal32(c, base + 4 * i);
}

// The reset curve and the damping history carry curve A to the output
// unclamped: a point above 10 bits counts as 1023 there, as the block's
// 10-bit points would take only its low bits and the history (16 x the
// point in 16 bits) would wrap.
constexpr uint32_t kPointMax = 1023;

int32_t reset_point_at(const gamma_core_ctx_t *c, uint32_t i)
{
    const uint32_t v = cal32(c, kCurveA + 4 * i);
    return static_cast<int32_t>(v < kPointMax ? v : kPointMax);
}

int64_t clamp64(int64_t v, int64_t hi, int64_t lo)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int32_t clampi(int64_t v, int32_t hi, int32_t lo)
{
    return static_cast<int32_t>(clamp64(v, hi, lo));
}

// A copied or averaged point of calibrated values past 31 bits: held at the
// top of the signed word, as far beyond 1023 for the steps after it as the
// value itself.
int32_t hold_i32(int64_t v)
{
    return clampi(v, INT32_MAX, INT32_MIN);
}

// Every argument is a 32-bit word or smaller, so the result lies between y0
// and y1; the product of two 32-bit differences is formed unsigned (it may
// not fit a signed 64-bit value).
int64_t interp(int64_t x, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    if (x0 >= x1)
        return 0;
    if (x < x0)
        return y0;
    if (x > x1)
        return y1;
    const uint64_t dy = static_cast<uint64_t>(y1 >= y0 ? y1 - y0 : y0 - y1);
    const int64_t step = static_cast<int64_t>(dy * static_cast<uint64_t>(x - x0) / static_cast<uint64_t>(x1 - x0));
    return y1 >= y0 ? y0 + step : y0 - step;
}

uint32_t band_of_bin(uint32_t b)
{
    uint32_t n = 0;
    for (uint32_t j = 1; j <= 32; j++)
        if (Gamma_Sum[j] <= 4 * b)
            n++;
    return n > 31 ? 31 : n;
}

void smooth3(const uint32_t *in, uint32_t *out, uint32_t n)
{
    if (in == nullptr || out == nullptr || n < 2) {
        CORE_PRINTF("Gamma ERROR: filter \n");
        return;
    }
    out[0] = in[0];
    out[n - 1] = in[n - 1];
    for (uint32_t i = 1; i + 1 < n; i++)
        out[i] = (in[i - 1] + 2 * in[i] + in[i + 1]) / 4;
}

void band_flags(gamma_core_ctx_t *c)
{
    const uint32_t(*z)[32] = reinterpret_cast<const uint32_t(*)[32]>(c->zone_s);
    uint32_t cnt[9] = {};
    uint32_t total = 0;
    for (uint32_t r = 4; r < 9; r++) {
        for (uint32_t j = 0; j < 32; j++)
            if (z[r][j] > HTh[0] && z[r][j] < HTh[1])
                cnt[r]++;
        total += cnt[r];
    }
    if (total > 4095)
        total = 4095;
    for (uint32_t j = 0; j < 32; j++) {
        c->zone_a[j] = static_cast<uint32_t>((static_cast<uint64_t>(z[0][j]) + z[1][j] + z[2][j] + z[3][j]) / 4);
        uint64_t s = 0;
        if (total != 0) {
            for (uint32_t r = 4; r < 9; r++)
                s += static_cast<uint64_t>(cnt[r]) * z[r][j];
            c->zone_b[j] = static_cast<uint32_t>(s / total);
        } else {
            for (uint32_t r = 4; r < 9; r++)
                s += z[r][j];
            c->zone_b[j] = static_cast<uint32_t>(s / 5);
        }
        c->flagA[j] = (c->zone_a[j] > kFlagLevel && c->zone_b[j] < kFlagLevel) ? static_cast<uint16_t>(j + 1) : 0;
        c->flagB[j] = c->zone_b[j] > kFlagLevel ? static_cast<uint16_t>(j + 1) : 0;
    }
}

void equalise(gamma_core_ctx_t *c)
{
    const uint32_t L = cal16(c, kL);
    const uint32_t T1 = cal16(c, kT1), T2 = cal16(c, kT2), T3 = cal16(c, kT3), T4 = cal16(c, kT4);
    uint32_t *h = c->clip_hist;
    uint64_t excess = 0;
    for (uint32_t b = 0; b < 256; b++) {
        const uint32_t f = band_of_bin(b);
        uint32_t limit;
        if (b < L)
            limit = c->flagA[f] ? cal32(c, kClipMid) : cal32(c, kClipLow);
        else
            limit = c->flagA[f] ? cal32(c, kClipHigh) : cal32(c, kClipMid);
        h[b] = c->hist_s[b];
        if (h[b] > limit) {
            excess += h[b] - limit;
            h[b] = limit;
        }
    }
    const uint32_t div = cal16(c, kRedistDiv);
    const uint32_t r = div == 0 ? kFixedRedist : static_cast<uint32_t>(excess / div);
    for (uint32_t b = 0; b < 256; b++) {
        const uint32_t cv = h[b];
        uint32_t add = r;
        if (c->flagB[band_of_bin(b)]) {
            uint32_t hi, lo;
            if (b < T1) {
                hi = cv / 2; lo = cv / 4;
            } else if (b < T2) {
                hi = cv; lo = cv / 2;
            } else if (b < T3) {
                hi = 2 * cv; lo = cv;
            } else if (b < T4) {
                hi = cv; lo = cv / 2;
            } else if (b < L) {
                hi = cv / 2; lo = cv / 4;
            } else {
                hi = cv / 4; lo = cv / 8;
            }
            add = r + static_cast<uint32_t>(clamp64(r, hi, lo));
        }
        h[b] = cv + add;
    }
    for (int32_t b = 0; b < 256; b++) {
        uint64_t s = 0;
        for (int32_t d = -4; d <= 3; d++) {
            const int32_t k = b + d < 0 ? 0 : (b + d > 255 ? 255 : b + d);
            s += h[k];
        }
        h[b] = static_cast<uint32_t>(s / 8);
    }
    uint64_t sum = 0;
    for (uint32_t b = 0; b < 256; b++) {
        h[b] /= 16;
        sum += h[b];
        c->cum_hist[b] = static_cast<uint32_t>(sum);
    }
    c->eq_curve[0] = 0;
    if (sum == 0) {
        CORE_PRINTF("Gamma ERROR: HistAccumu \n");
        for (uint32_t k = 1; k < GAMMA_CORE_POINTS; k++)
            c->eq_curve[k] = static_cast<uint16_t>(4 * k < 1023 ? 4 * k : 1023);
        return;
    }
    uint64_t run = 0;
    for (uint32_t k = 1; k < GAMMA_CORE_POINTS; k++) {
        run += h[k - 1];
        c->eq_curve[k] = static_cast<uint16_t>(clamp64(static_cast<int64_t>(run * 1023 / sum), 1023, 0));
    }
}

// Mean over point - h .. point + h, segment by segment.
void smooth_curve(const uint32_t *in, int32_t *out)
{
    if (in == nullptr || out == nullptr) {
        CORE_PRINTF("Gamma ERROR: smooth \n");
        return;
    }
    out[0] = hold_i32(in[0]);
    out[GAMMA_CORE_POINTS - 1] = hold_i32(in[GAMMA_CORE_POINTS - 1]);
    out[1] = hold_i32((static_cast<int64_t>(in[0]) + in[1] + in[2]) / 3);
    for (uint32_t s = 0; s < 6; s++) {
        const int32_t h = FilterWidth[kSegWidth[s]];
        const uint32_t from = FilterStep[s + 1];
        const uint32_t to = FilterStep[s + 2];
        for (uint32_t i = from; i < to; i++) {
            // Summed in 64 bits: 41 points of up to 1023 overflow 16, of
            // calibrated points up to 32 bits overflow 32.
            int64_t sum = 0;
            for (int32_t d = -h; d <= h; d++)
                sum += in[static_cast<int32_t>(i) + d];
            out[i] = static_cast<int16_t>(sum / (2 * h + 1));
        }
    }
}

// Scene detection yields the cap for every frame; without an input the step
// is skipped and the cap stands as well.
int32_t scene_weight(const gamma_dynamic_in_t *in)
{
    if (in == nullptr)
        CORE_PRINTF("Gamma ERROR SceneDetect");
    return 256;
}

void gamma_reset(gamma_core_ctx_t *c, Gamma_dynamic_out *out)
{
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        c->history[i] = static_cast<uint16_t>(reset_point_at(c, i) * 16);
    c->contrast = 0;
    c->brightness = 0;
    c->frame_count = 0;
    if (out == nullptr)
        return;
    memset(out, 0, sizeof(*out));
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        out->curve[i] = static_cast<uint32_t>(reset_point_at(c, i));
}

}  // namespace

void TuningBritCont(int32_t *curve, int32_t brightness, int32_t contrast)
{
    const int32_t h = contrast / 2;
    int32_t k;
    if (h > 96)
        k = 614;
    else if (h <= 0)
        k = 4 * h;
    else
        k = 1024 * h / (256 - h);
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++) {
        const int32_t v = curve[i];
        curve[i] = clampi(v + ((k * (v - 512)) >> 10), 1023, 0);
    }
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++) {
        const int32_t v = curve[i];
        const int32_t m = brightness > 0 ? 8 : 4;
        curve[i] = clampi(v + ((m * brightness * v) >> 10), 1023, 0);
    }
}

int gamma_core_init(gamma_core_ctx_t **ctx, const gamma_calib_t *calib)
{
    if (ctx == nullptr || calib == nullptr) {
        CORE_PRINTF("Gamma ERROR: init \n");
        return -1;
    }
    auto *c = static_cast<gamma_core_ctx_t *>(memory_alloc(sizeof(gamma_core_ctx_t)));
    if (c == nullptr) {
        CORE_PRINTF("Gamma ERROR: init \n");
        return -1;
    }
    memset(c, 0, sizeof(*c));
    c->calib = *calib;
    *ctx = c;
    return 0;
}

int gamma_core_set_calib_param(gamma_core_ctx_t *ctx, const gamma_calib_t *calib)
{
    if (ctx == nullptr || calib == nullptr) {
        CORE_PRINTF("Gamma ERROR: init \n");
        return -1;
    }
    ctx->calib = *calib;
    return 0;
}

int gamma_core_contset(gamma_core_ctx_t *ctx, int32_t value)
{
    if (ctx == nullptr || value < -128 || value > 128)
        return -1;
    ctx->contrast = value;
    return 0;
}

int gamma_core_britset(gamma_core_ctx_t *ctx, int32_t value)
{
    if (ctx == nullptr || value < -128 || value > 128)
        return -1;
    ctx->brightness = value;
    return 0;
}

int gamma_core_exec(gamma_core_ctx_t *c, uint32_t schedule_flag, const gamma_dynamic_in_t *in,
                    Gamma_dynamic_out *out)
{
    // No context to work on. Without an output record the frame still runs
    // and only the writes into the record are skipped.
    if (c == nullptr)
        return -1;
    if (schedule_flag == 1) {
        gamma_reset(c, out);
        return 0;
    }
    // Without an input record each step that reads one of its records logs
    // and is skipped, as for a missing record.
    c->frame_count++;
    memset(c->flagA, 0, sizeof(c->flagA));
    memset(c->flagB, 0, sizeof(c->flagB));
    memset(c->clip_hist, 0, sizeof(c->clip_hist));
    memset(c->cum_hist, 0, sizeof(c->cum_hist));

    const uint8_t *g = in != nullptr ? in->gain : nullptr;
    const uint32_t *lum_stat = in != nullptr ? in->lum_stat : nullptr;
    const uint32_t *expo = in != nullptr ? in->expo : nullptr;
    uint16_t scale = 16;
    int16_t p_add = 0;
    uint32_t mix_in = 0, lamd_in = 0;
    uint16_t lamb_in = 0;
    if (g != nullptr) {
        memcpy(&scale, g, 2);
        memcpy(&p_add, g + 4, 2);
        memcpy(&mix_in, g + 144, 4);
        memcpy(&lamd_in, g + 160, 4);
        memcpy(&lamb_in, g + 164, 2);
    } else {
        CORE_PRINTF("Gamma ERROR: wight \n");
    }

    // Steps 3 to 6: the equalised curve of the frame's histogram.
    if (lum_stat != nullptr) {
        for (uint32_t i = 0; i < 256; i++)
            c->hist[i] = static_cast<uint32_t>(static_cast<uint64_t>(lum_stat[i]) * scale / 16);
        for (uint32_t i = 0; i < 288; i++)
            c->zone[i] = static_cast<uint32_t>(static_cast<uint64_t>(lum_stat[768 + i]) * scale / 16);
        smooth3(c->hist, c->hist_s, 256);
        for (uint32_t r = 0; r < 9; r++)
            smooth3(c->zone + 32 * r, c->zone_s + 32 * r, 32);
        band_flags(c);
        equalise(c);
    } else {
        CORE_PRINTF("Gamma ERROR: hist \n");
    }

    // Blends of the 10-bit equalised curve with calibrated points: each is
    // between its two sides, so a 32-bit word holds it.
    uint32_t curve[GAMMA_CORE_POINTS];
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        curve[i] = c->eq_curve[i];

    // Steps 7 and 8: base blend.
    const int32_t scene = scene_weight(in);
    const int32_t bw = cal16(c, kBaseW) < 256 ? cal16(c, kBaseW) : 256;
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        c->blend[i] =
            static_cast<uint32_t>((256 * curve_at(c, kCurveB, i) + bw * curve_at(c, kCurveA, i)) / (256 + bw));
    int32_t t = 0;
    if (cal32(c, kMixC) != 0) {
        t = clampi(interp(mix_in, cal32(c, kMixX0), cal32(c, kMixY0), cal32(c, kMixX1), cal32(c, kMixY1)), 256, 0);
        for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
            c->blend[i] =
                static_cast<uint32_t>((curve_at(c, kCurveB, i) * (256 - t) + curve_at(c, kCurveC, i) * t) / 256);
    }

    // Step 9: histogram weight.
    const int32_t s = clampi(cal16(c, kScale), 256, 32);
    const int32_t p = clampi(static_cast<int32_t>(cal16(c, kP0)) + p_add, s, 0);
    c->Gamma_printfP = static_cast<uint16_t>(256 * p / s);
    int64_t diff = 0;
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++) {
        const int64_t b = c->blend[i];
        c->blend[i] = static_cast<uint32_t>((b * (s - p) + curve_at(c, kCurveC, i) * p) / s);
        diff += curve[i] > c->blend[i] ? curve[i] - c->blend[i] : c->blend[i] - curve[i];
    }
    int32_t w = 65535;
    if (g != nullptr) {
        const int32_t q = cal16(c, kQ0) + static_cast<int32_t>(interp(diff, cal32(c, kD0), WeightValue[3],
                                                                         cal32(c, kD1), WeightValue[12]));
        const int32_t l1 = clampi(interp(lamb_in, Gamma_Lamb[0], Gamma_Lamb[2], Gamma_Lamb[1], Gamma_Lamb[3]), 16, 0);
        const int32_t l2 = clampi(interp(lamd_in, Gamma_Lamd[0], Gamma_Lamd[2], Gamma_Lamd[1], Gamma_Lamd[3]), 16, 0);
        w = static_cast<uint16_t>(l1 * l2 * q / 256);
    }
    w = clampi(w, 256, 0);

    // Step 10.
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        curve[i] = static_cast<uint32_t>((w * static_cast<int64_t>(curve[i]) + (256 - w) * int64_t{c->blend[i]}) / 256);

    // Step 11: high-gain weight.
    int32_t hg = 0;
    uint32_t expo_gain = 0;
    if (expo != nullptr) {
        expo_gain = expo[4];
        // Two full 32-bit words: the product is formed unsigned.
        const int64_t eg = static_cast<int64_t>(static_cast<uint64_t>(expo[3]) * expo[4] / 256);
        hg = clampi(interp(eg, cal32(c, kGainX0), 0, cal32(c, kGainX1), 256), 256, 0);
    } else {
        CORE_PRINTF("Gamma ERROR: offset \n");
    }

    // Steps 12 to 14.
    smooth_curve(curve, c->smooth);
    // A mix past +-65535 (a point of curve A, or a copied end point, far
    // above 10 bits) is held there: brightness and contrast still take it to
    // 1023 or 0, and their products stay inside 32 bits.
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++)
        c->smooth[i] = clampi(((256 - hg) * static_cast<int64_t>(c->smooth[i]) + hg * curve_at(c, kCurveA, i)) / 256,
                              65535, -65535);
    TuningBritCont(c->smooth, c->brightness, c->contrast);

    // Step 15: damping; the first frame after a reset is the reset curve.
    // A damping past 256 extrapolates from the history away from the new
    // curve: formed in 64 bits (its product with the history passes 32), the
    // value is held inside the 16-bit history and the 10-bit point instead of
    // wrapping there.
    const int32_t k = c->frame_count < 2 ? 256 : cal16(c, kDamp);
    // curve, done with since the smoothing, now takes the frame's output.
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++) {
        const int64_t o = (int64_t{k} * c->history[i] + (256 - int64_t{k}) * 16 * c->smooth[i]) / 256;
        const int32_t held = clampi(o, 0xFFFF, 0);
        c->history[i] = static_cast<uint16_t>(held);
        curve[i] = static_cast<uint32_t>(held / 16 < static_cast<int32_t>(kPointMax) ? held / 16 : kPointMax);
    }
    if (out != nullptr)
        memcpy(out->curve, curve, sizeof(out->curve));

    // Without an input record there is no word asking for the compact output.
    if (in != nullptr && in->full_output == 0) {
        for (uint32_t j = 1; j <= GAMMA_SAMPLES; j++) {
            uint16_t *h0 = &c->h[0][j - 1], *h1 = &c->h[1][j - 1], *h2 = &c->h[2][j - 1];
            *h2 = *h1;
            *h1 = *h0;
            *h0 = static_cast<uint16_t>(curve[Gamma_Sum[j] / 4]);
            if (out != nullptr)
                out->history[j - 1] = static_cast<uint32_t>(*h2) << 20 | static_cast<uint32_t>(*h1) << 10 | *h0;
        }
        const int32_t wv[5] = {w, c->Gamma_printfP, scene, bw, t};
        for (int i = 0; out != nullptr && i < 5; i++)
            out->weights[i] = static_cast<uint8_t>(clampi(wv[i], 255, 0));
    }

    if (isp_log_on(LOG_LEVEL_ALGO_CORE)) {
        const uint32_t *f = in != nullptr ? in->face : nullptr;
        CORE_PRINTF("face(flag,Y,nonY):%d;%d;%d;", f ? (int)f[0] : 0, f ? (int)f[1] : 0, f ? (int)f[3] : 0);
        CORE_PRINTF("GPa:%d;%d;%d;%d;", (int)w, (int)c->Gamma_printfP, (int)scene, (int)bw);
        CORE_PRINTF("Gui:%d.%d.", (int)c->brightness, (int)c->contrast);
        CORE_PRINTF("h_g_w&g=%d,%d;", (int)hg, (int)expo_gain);
        CORE_PRINTF("dam=%d\n", (int)k);
        CORE_PRINTF("gamma=");
        for (uint32_t j = 0; j < 33; j++)
            CORE_PRINTF("%d,", (int)curve[Gamma_Sum[j] / 4]);
        CORE_PRINTF("\n");
    }
    return 0;
}

int gamma_core_deinit(gamma_core_ctx_t **ctx)
{
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
