// AE metering controller: the target luminance of each converging frame and
// the per-frame scene values it is shaped by.
#include <cmath>

#include "algo/ae/core/kemo_ae_ctx.h"

// Turns each frame's luminance, exposure and histogram into the luminance the exposure control
// should aim for. The scene value picks an offset to the base target, and the highlight and shadow
// steps propose ratios that pull this target down or lift it. Those ratios are smoothed into one
// applied ratio, which feeds back into the next frame's predictions. The shadow step reads the
// limits, bin and ratio left by the highlight step, so it has to run after it, and both belong
// before the final choice of target. That choice picks one mode by priority and records the mode
// and target for the next frame.
static int32_t clamp_i(int64_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : (int32_t)v);
}

static int32_t iabs(int64_t v)
{
    // Callers widen one operand first, so neither the subtraction nor the negation can overflow a
    // 32-bit word.
    return (int32_t)(v < 0 ? -v : v);
}

static uint32_t cur_iso(const ae_metering_ctx_t *c)
{
    return ae_iso_of_gain(c->cur.gain, c->calib->iso_base);
}

// A sum of two of the section's signed words (a target and an offset), held
// to 32 bits: words far apart would leave them.
static int32_t sum_i(int64_t a, int64_t b)
{
    return algo_sat_i32(a + b);
}

// The base target as the signed word the target arithmetic adds offsets to.
static int32_t base_of(const ae_metering_ctx_t *c)
{
    return (int32_t)c->calib->base_target;
}

// For luminance used as a divisor: a black frame counts as 1.
static uint32_t lum_or_1(uint32_t lum)
{
    return lum != 0 ? lum : 1u;
}

// Exposure times ISO over the squared F-number, times 512: exposure 10000, ISO 100 and an F-number
// word of 200 give 25 x 512 = 12800. An F-number of 0 keeps the last scene value.
void kemo_ae_calc_scene_value(ae_metering_ctx_t *c)
{
    uint32_t f = c->calib->fnumber;
    if (kemo_ae_zero_divisor(c, AE_GUARD_FNUMBER, f, "F-number"))
        return;
    // The square in 64 bits: from an F-number word of 65,536 on it wrapped
    // in 32, to 0 at that value.
    c->scene_value = algo_sat_i64((float)c->cur.expo * (float)cur_iso(c) / (float)((uint64_t)f * f) * 512.0);
}

void kemo_ae_calc_light_value(ae_metering_ctx_t *c)
{
    const ae_calib_t *cal = c->calib;
    double iso_expo = (double)cur_iso(c) * c->cur.expo / 1000000.0;
    // The second guard gets the outcome of a comparison and not the value itself: its parameter is
    // an integer, so an ISO x exposure of 0.5 would be cut to 0 and wrongly refused.
    if (!kemo_ae_zero_divisor(c, AE_GUARD_FNUMBER, cal->fnumber, "F-number") &&
        !kemo_ae_zero_divisor(c, AE_GUARD_EXPOSURE, iso_expo != 0.0, "ISO x exposure")) {
        // The F-number word is in hundredths. For 200, ISO 100 and an exposure of 10000, v is 4 x
        // 3.125 / 1 = 12.5, and its base-2 logarithm in 1024ths is 3731.
        double n = cal->fnumber / 100.0;
        double v = n * n * 3.125 / iso_expo;
        c->lv1024 = (int32_t)(log2(v) * 1024.0);
    }
    // The replacement is stored, so later readers of the average in this frame see 2 as well. It
    // also keeps the division below from meeting 0.
    if (c->ave_lum == 0)
        c->ave_lum = 2;
    uint64_t i = (uint64_t)cal->lv_coef * ((uint64_t)c->cur.gain * c->cur.expo / 256);
    uint64_t per_lum = i / c->ave_lum;
    if (!kemo_ae_zero_divisor(c, AE_GUARD_LIGHT, per_lum, "light coefficient x exposure")) {
        double q = (double)(c->otp_unit_ev >> 8) / (double)per_lum;
        // Ten index steps per doubling, centred on 100: q = 8 gives 130 and q = 0.5 gives 90. A q
        // of 0 or less has no logarithm and is taken as 1.
        c->scene_level_idx = (int32_t)(log2(q > 0.0 ? q : 1.0) * 10.0) + 100;
    }
    uint32_t prod = ae_norm_expo_of(c->target_lum, cur_iso(c), c->cur.expo, c->cur_lum);
    // The negated compensation takes the caller's brightness wish out of the figure: at +1000 the
    // product is halved.
    double norm = (double)(float)prod * kemo_ae_ev_scale(-c->ev_comp);
    c->norm_expo = ae_sat_u32(norm);
}

// Brings tuning values into the ranges the rest of the code relies on. The highlight level is
// corrected first, because the dark and shadow levels are then bounded by it.
void kemo_ae_check_target_params(ae_target_params_t *p)
{
    p->hi_level = clamp_i(p->hi_level, 1, 255);
    if (p->min_hi_ratio < 0.2f)
        p->min_hi_ratio = 0.2f;
    if (p->min_hi_ratio > 1.0f)
        p->min_hi_ratio = 1.0f;
    // A fraction that is not a number is replaced too: the pixel counts it
    // scales would be converted from a NaN (undefined).
    if (!(p->min_hi_frac >= 0.02f))
        p->min_hi_frac = 0.02f;
    if (p->min_hi_frac > 1.0f)
        p->min_hi_frac = 1.0f;
    p->shadow_frac = 0.02f;  // a NaN included, for the same reason
    int32_t d = p->dark_target < 255 ? p->dark_target : 255;
    // The dark target ends between the highlight level and 255: with a highlight level of 200, 150
    // becomes 200 and 300 becomes 255.
    p->dark_target = d > p->hi_level ? d : p->hi_level;
    // The floor of 100 wins over the highlight level: with a level of 80, a shadow level of 90
    // still becomes 100. From 100 on, the highlight level is the ceiling.
    p->shadow_level = p->shadow_level < 100 ? 100 : (p->shadow_level < p->hi_level ? p->shadow_level : p->hi_level);
}

// Precomputes the highlight level and pixel fraction for each tenth of a stop. Entry 40 stands for
// no compensation, entry 0 for 1/16 and entry 80 for 16. The tables follow the target parameters,
// so they have to be built again after those change.
void kemo_ae_build_comp_tables(ae_metering_ctx_t *c)
{
    const ae_target_params_t &p = c->tp;
    for (uint32_t k = 0; k < AE_COMP_STEPS; k++) {
        float g = (float)pow(2.0, (float)((int32_t)k - 40) / 10.0);
        int32_t t1 = (int32_t)((float)p.hi_level * g);
        c->t1_tab[k] = t1 < 200 ? t1 : 200;
        // Below the cap of 200 the level itself carries the compensation. Once it is capped, the
        // fraction of pixels allowed above it grows instead. With a level of 180 and a fraction of
        // 0.02, entry 41 is 192 and 0.02, while entry 42 is 200 and about 0.023.
        if (t1 < 200) {
            c->t2_tab[k] = p.min_hi_frac;
        } else if (k == 0) {
            c->t2_tab[0] = p.min_hi_frac * g;
        } else {
            // Each entry grows from the one before it, so the loop has to run upwards.
            float v = g * c->t2_tab[k - 1];
            if (v < p.min_hi_frac)
                v = p.min_hi_frac;
            c->t2_tab[k] = v < 1.0f ? v : 1.0f;
        }
    }
}

static void kemo_ae_select_comp_limits(ae_metering_ctx_t *c)
{
    // One entry per 100 units, cut towards 0: 350 reads entry 43 and -350 entry 37. The clamp
    // keeps the index within 0 to 80.
    int32_t idx = clamp_i(c->ev_comp, -4000, 4000) / 100;
    c->t1 = c->t1_tab[idx + 40];
    c->t2 = c->t2_tab[idx + 40];
}

// The table's value at x: the end values outside it, linear between points.
static int32_t table_lookup(ae_metering_ctx_t *c, const int64_t *xs, const int32_t *ys, uint32_t n, int64_t x)
{
    if (x <= xs[0])
        return ys[0];
    if (x > xs[n - 1])
        return ys[n - 1];
    // The points have to ascend. Here x lies above the first point and not above the last, so the
    // loop ends on the first point at or past x, with its left neighbour below x. For points 100
    // and 200 with values 10 and 30, x = 150 gives 10 + 0.5 x 20 = 20.
    uint32_t i = 1;
    while (i < n - 1 && xs[i] < x)
        i++;
    if (kemo_ae_zero_divisor(c, AE_GUARD_TABLE_POINTS, xs[i] - xs[i - 1], "table point distance"))
        return ys[i];
    // The offsets' difference in 64 bits; a value past 32 bits holds at the end.
    return algo_sat_i32((float)ys[i - 1] + (float)(x - xs[i - 1]) / (float)(xs[i] - xs[i - 1]) *
                                             (float)((int64_t)ys[i] - ys[i - 1]) +
                      0.5f);
}

// The target-offset table at x; its points as unsigned words, or as signed
// words where the user target reads them (64 bits apart from each other).
static int32_t offset_of(ae_metering_ctx_t *c, int64_t x, bool signed_points)
{
    int64_t xs[AE_TARGET_POINTS];
    for (uint32_t i = 0; i < AE_TARGET_POINTS; i++) {
        const uint32_t v = c->calib->tgt_sv[i];
        // The same word orders differently in the two readings: 0xFFFFFFFF is the largest point
        // when unsigned and -1 when signed. The widened copy lets one lookup serve both.
        xs[i] = signed_points ? (int64_t)(int32_t)v : (int64_t)v;
    }
    return table_lookup(c, xs, c->calib->tgt_offset, AE_TARGET_POINTS, x);
}

static void kemo_ae_calc_target_offset(ae_metering_ctx_t *c)
{
    double scale = kemo_ae_ev_scale(c->ev_comp);
    int64_t sv = algo_sat_i64((double)c->scene_value / scale);
    const double b = (double)c->calib->base_target * scale;
    uint32_t base = ae_sat_u32(b);
    // Estimates the scene value at which the frame would reach the base target: 12800 at luminance
    // 25 with a base of 50 gives 25600. The compensation divides one factor and multiplies the
    // other, so it cancels apart from rounding and limits.
    int64_t x = algo_sat_i64((float)sv * (float)base / (float)lum_or_1(c->cur_lum));
    c->target_offset = offset_of(c, x, false);
}

// The luminance the frame is expected to be driven to, using the ratio applied so far. A base of
// 50 with offset 10, ratio 1.5 and +1000 compensation goes 60, 90, 180.
static int32_t kemo_ae_calc_scaled_target(const ae_metering_ctx_t *c)
{
    uint32_t t = (uint32_t)sum_i(c->target_offset, base_of(c));
    return algo_sat_i32((double)algo_sat_i32((float)t * c->applied_ratio) * kemo_ae_ev_scale(c->ev_comp));
}

static void kemo_ae_calc_bright_mean(ae_metering_ctx_t *c)
{
    uint64_t count = 0, sum = 0;
    // A level outside the histogram would read outside it.
    if (c->t1 >= 0 && c->t1 <= 255)
        for (uint32_t i = (uint32_t)c->t1; i < 256; i++) {
            count += c->frame->hist256[i];
            sum += (uint64_t)i * c->frame->hist256[i];
        }
    c->bright_count = (uint32_t)count;
    // Mean level of the pixels at or above t1: 10 pixels at 200 and 30 at 240 give 230. Zero
    // stands for no such pixels, and kemo_ae_update_bright_state reads it that way.
    c->bright_mean = count != 0 ? (uint32_t)(sum / count) : 0u;
}

static void kemo_ae_update_bright_state(ae_metering_ctx_t *c)
{
    uint64_t ev = (uint64_t)c->cur.expo * c->cur.gain;
    // Between the two thresholds the old state stays, so an exposure hovering near one of them
    // does not toggle it. At gain 256 they correspond to exposures of 120000 and 30000.
    if (ev >= 30720000u)
        c->bright_state = 1;
    else if (ev <= 7680000u)
        c->bright_state = 0;
    uint32_t m = c->bright_mean;
    if (m == 0 || c->applied_ratio >= 1.0f) {
        c->smooth_weight = 0;
    } else if (c->bright_state && c->target_state && c->smooth_weight == 0) {
        c->held_mean = m;
        c->smooth_weight = 10;
    } else if (!c->bright_state || iabs((int64_t)m - c->held_mean) >= 11) {
        // Every other case, the bright state off included, drops the smoothing.
        c->smooth_weight = 0;
        c->held_mean = 0;
    }
}

// Predicts how bright the highlights would become at the target and derives the ratio that keeps
// them within the allowed level. The offset has to be computed before the scaled target, and the
// limits chosen before t1 and t2 are read.
void kemo_ae_calc_highlight_ratio(ae_metering_ctx_t *c)
{
    kemo_ae_calc_target_offset(c);
    const int32_t l = kemo_ae_calc_scaled_target(c);
    kemo_ae_select_comp_limits(c);
    c->hi_frac_copy = c->t2;
    int32_t tgt_hi = clamp_i(algo_sat_i32((float)c->t1 * c->applied_ratio), 1, 255);
    // 64-bit counts: a histogram of garbage sums past 2^31 pixels.
    int64_t count_hi = (int64_t)((float)c->pixel_count * c->t2);
    int64_t count_sh = (int64_t)((double)((float)c->pixel_count * c->tp.shadow_frac) * kemo_ae_ev_scale(c->ev_comp) * 0.5);
    // When the target is already being lifted, the highlights get a little more room: ten levels
    // and a tenth more pixels.
    if (c->applied_ratio > 1.0f) {
        tgt_hi += 10;
        count_hi = (int64_t)(count_hi * 1.1);
    }
    // Counts pixels from the brightest bin down. With 10000 pixels and a t2 of 0.02, b is the bin
    // where the 200th brightest pixel lies. The shadow test comes before the exit, so one bin can
    // satisfy both. If the count is never reached, b stays 0.
    int64_t sum = 0;
    int32_t b = 0;
    bool shadow_found = false;
    // A scan that stops before passing count_sh names no shadow bin: the last one stays.
    for (int32_t i = 255; i >= 0; i--) {
        sum += c->frame->hist256[i];
        if (!shadow_found && sum > count_sh) {
            c->shadow_bin = i;
            shadow_found = true;
        }
        if (sum >= count_hi) {
            b = i;
            break;
        }
    }
    // The mean needs the t1 chosen above, and the state needs the new mean, so these two calls
    // keep this order.
    kemo_ae_calc_bright_mean(c);
    kemo_ae_update_bright_state(c);
    const int64_t lum = lum_or_1(c->cur_lum);
    // Highlights within 4 levels of the limit count as in place: the last ratio is kept, which
    // avoids small corrections from frame to frame.
    if (iabs(b - c->t1) <= 4) {
        c->bright_level = (int32_t)((int64_t)l * b / lum);
        return;
    }
    // Beyond +1.5 stops the highlights are no longer held back, so the requested brightness is not
    // undone.
    if (c->ev_comp > 1500) {
        c->bright_level = (int32_t)((int64_t)l * b / lum);
        c->hi_ratio = 1.0f;
        return;
    }
    if (b == 0) {
        c->bright_level = c->t1;
        c->hi_ratio = 1.0f;
        return;
    }
    // Scales bin b by target over luminance: l = 60, b = 200 and a luminance of 50 predict level
    // 240. With 180 allowed, the ratio is 0.75.
    int64_t v = (int64_t)l * b / lum;
    float ratio;
    if (v <= 0) {
        c->bright_level = 1;
        ratio = 1.0f;
    } else {
        c->bright_level = (int32_t)(v < 255 ? v : 255);
        ratio = tgt_hi >= c->bright_level ? 1.0f : (float)tgt_hi / (float)c->bright_level;
    }
    // The floor limits how far the highlights may darken the whole picture.
    if (ratio < c->tp.min_hi_ratio)
        ratio = c->tp.min_hi_ratio;
    c->hi_ratio = ratio;
    // Only a ratio computed here leaves its value for the history.
    c->tgt_hi = tgt_hi;
}

// Works out how far the target may be lifted for dark content without pushing bright parts past
// their limits. It reads t1, t2, shadow_bin and hi_ratio as left by kemo_ae_calc_highlight_ratio.
void kemo_ae_calc_shadow_ratio(ae_metering_ctx_t *c)
{
    double v0 = c->t2 - 0.02;
    // A t2 of 0.05 gives 0.03, and any t2 above 0.1 gives 0.1. Where the difference is negative,
    // 0.01 is used, so the pixel fraction does not go below 0.
    float v = v0 < 0.0 ? 0.01f : (c->t2 > 0.1f ? 0.1f : (float)v0);
    const double scale = kemo_ae_ev_scale(c->ev_comp);
    int32_t dark = (int32_t)(c->tp.dark_target * scale);
    int32_t w = kemo_ae_calc_scaled_target(c);
    // With strong negative compensation the dark target falls too low for a lift: 200 at -1000
    // becomes 100, and the ratio returns to 1.
    if (dark <= 109) {
        c->shadow_ratio = 1.0f;
        return;
    }
    // The scaled target already contains the lift in force. Dividing it out of the predictions
    // below keeps the lift from being counted twice.
    float bb = c->applied_ratio > 1.0f ? c->applied_ratio : 1.0f;
    if (c->shadow_bin > 254 && c->sat_frac > 0.1f) {
        c->shadow_bin = 255;
        c->shadow_ratio = 1.0f;
        return;
    }
    int32_t d = c->shadow_bin;
    if (c->cur_lum >= 2)
        d = algo_sat_i32((float)((int64_t)w * c->shadow_bin / (int64_t)c->cur_lum) / bb);
    // At least 9, so the division by o further down never meets 0.
    int32_t o = d < 1 ? 9 : sum_i(d, 8);
    int64_t f = (int64_t)((float)c->pixel_count * v);
    int64_t g = 0, sum = 0;
    for (int32_t i = 255; i >= 0; i--) {
        sum += c->frame->hist256[i];
        if (sum >= f) {
            g = (int64_t)i * w;
            break;
        }
    }
    // A highlight ratio or a fixed ratio other than 1 takes precedence, so the lift is dropped and
    // not combined with it.
    if (c->hi_ratio != 1.0f || c->fixed_ratio != 1.0f) {
        c->shadow_ratio = 1.0f;
        return;
    }
    int32_t l = sum_i(algo_sat_i32((float)(c->cur_lum < 2 ? g : g / (int64_t)c->cur_lum) / bb), 8);
    int32_t n = c->t1;
    float u = 1.0f;
    // The lift may go no further than the smaller of two limits: the highlights reaching t1 and
    // the shadow bin reaching the dark level. With n = 200, l = 100, dark = 200 and o = 150 these
    // are 2.0 and 1.33, so u is 1.33. Without room below t1, u stays 1.
    if ((n > o && l < n) || (n < o && l < n && o <= 220)) {
        float a = (float)n / (float)l, b2 = (float)dark / (float)o;
        u = a < b2 ? a : b2;
    }
    int32_t x = (int32_t)(c->tp.shadow_level * scale);
    // The wanted lift brings l up to the shadow level: 120 over 100 gives 1.2. If l is already
    // there, the last ratio stays, still capped by u.
    if (x > l)
        c->shadow_ratio = (float)x / (float)l;
    if (u < c->shadow_ratio)
        c->shadow_ratio = u;
    // Only a ratio computed to the end leaves its values for the history.
    c->dbg_x = x;
    c->dbg_l = l;
    c->dbg_o = o;
    c->dbg_u1000 = algo_sat_i32(u * 1000.0f);
    c->dbg_v1000 = (int32_t)(v * 1000.0f);
    c->dbg_dark = dark;
}

static void kemo_ae_smooth_target_ratio(ae_metering_ctx_t *c)
{
    // Protecting highlights comes before lifting shadows.
    float r = c->hi_ratio < 1.0f ? c->hi_ratio : c->shadow_ratio;
    double jump = (double)(r * 10.0f) - (double)(c->prev_ratio * 10.0f);
    // Each change of 0.5 in the proposed ratio adds one step of weight to the old value. From 1.0
    // to 2.0, n is 2, and with no other weight the applied ratio becomes (2 + 2 x 1) / 3 = 1.33.
    // Small changes without smooth_weight are taken at once.
    uint32_t n = (uint32_t)(int32_t)((jump < 0.0 ? -jump : jump) / 5.0);
    c->prev_ratio = r;
    uint32_t k = n + c->smooth_weight;
    c->applied_ratio = (r + (float)k * c->applied_ratio) / (float)(k + 1);
    c->last_smoothed_ratio = c->applied_ratio;
}

static int32_t kemo_ae_limit_target(ae_metering_ctx_t *c)
{
    int32_t o = c->target_offset;
    float e = (float)sum_i(o, base_of(c));
    int32_t g = algo_sat_i32(e * c->applied_ratio);
    int32_t val = g;
    // When a limit cuts the target, the ratio is rewritten to what was really reached, so the next
    // smoothing step does not start from an unreachable value. Base 50, offset 10 and ratio 2 ask
    // for 120; an upper margin of 80 allows 90, and the ratio becomes 1.5.
    if (g > sum_i(c->tp.upper_margin, o))
        val = sum_i(c->tp.upper_margin, o);
    else if (g < c->tp.lower_limit)
        val = c->tp.lower_limit;
    // A base target plus offset of 0 would divide by zero: the ratio keeps its value.
    if (val != g && !kemo_ae_zero_divisor(c, AE_GUARD_BASE_TARGET, e != 0.0f, "base target + offset"))
        c->applied_ratio = (float)val / e;
    c->unscaled_target = (uint32_t)sum_i(o, base_of(c));
    return val;
}

static void kemo_ae_update_target_state(ae_metering_ctx_t *c, int32_t t)
{
    int32_t x0 = (int32_t)kemo_ae_calc_short_expo_tolerance(c);
    int32_t t2 = algo_sat_i32(t * kemo_ae_ev_scale(c->ev_comp));
    int32_t tc, x;
    if (t2 <= 4) {
        tc = 5;
        x = 7;
    } else {
        tc = t2 < 255 ? t2 : 255;
        // The extra tolerance grows with the target: 8 at 20, 10 at 80 and 15 at 255.
        x = (int32_t)(2 * (tc - 20) / 60.0 + 8.0);
    }
    const int32_t b = 2;
    // Leaving the settled state takes a larger error than entering it, so noise around one
    // threshold does not toggle it. Entering also needs a target that moved by at most 1.
    // target_lum is still the previous frame's here, as the caller sets it afterwards.
    if (iabs((int64_t)c->cur_lum - c->target_lum) > x0 + b + x && c->target_state)
        c->target_state = 0;
    else if (iabs((int64_t)c->cur_lum - tc) < x0 + b && !c->target_state && iabs((int64_t)tc - c->last_target) <= 1)
        c->target_state = 1;
}

static int32_t kemo_ae_calc_scene_target(ae_metering_ctx_t *c)
{
    // Limiting works on the freshly smoothed ratio and may correct it, so the smoothing has to
    // come first.
    kemo_ae_smooth_target_ratio(c);
    int32_t t = kemo_ae_limit_target(c);
    kemo_ae_update_target_state(c, t);
    return t;
}

// Moves the scene target gradually from the last target to the new one; the larger the weight k,
// the slower the move.
static void kemo_ae_damp_target(ae_metering_ctx_t *c)
{
    int32_t e = iabs((int64_t)c->target_lum - c->prev_input_target);
    int32_t h = clamp_i(kemo_ae_apply_ev_comp(c->face_target, c->ev_comp), 1, 255);
    int32_t l = clamp_i(kemo_ae_apply_ev_comp(c->touch_target, c->ev_comp), 1, 255);
    uint32_t m;
    // On return from another mode the counter starts at the gap between the old face or touch
    // target and the scene target, or at 10. It then drops by one per scene frame, so the hold
    // fades out: a gap of 40 lasts 40 frames.
    if (c->prev_target_mode == 3) {
        if (c->damp_counter > 0)
            c->damp_counter--;
        m = c->damp_counter;
    } else {
        c->target_state = 0;
        if (c->prev_target_mode == 2)
            m = (uint32_t)iabs((int64_t)l - c->target_lum);
        else if (c->prev_target_mode == 1)
            m = (uint32_t)iabs((int64_t)h - c->target_lum);
        else
            m = 10;
        c->damp_counter = m;
    }
    // A jump in the undamped target adds up to 5: none at 0, 3 at 21 and 5 from 35 on.
    int32_t et = e > 35 ? 5 : (e == 0 ? 0 : (int32_t)(5.0 - (35 - e) * 5.0 / 35.0));
    // In 64 bits: after a fixed or user-mode target far above the luminance
    // (a 32-bit calibration word) the difference left the signed word and
    // k x last target left 32 bits (m is at most 254, so k < 2^30).
    const int64_t lt = c->cur_lum > c->last_target ? ((int64_t)c->cur_lum - c->last_target) / 12
                                                   : ((int64_t)c->last_target - c->cur_lum) / 20;
    const uint64_t k = (uint64_t)m + (uint64_t)et + (uint64_t)lt;
    // Saved before damping, so that the next frame compares undamped targets with each other.
    c->prev_input_target = c->target_lum;
    // A weighted mean: a new target of 80, a last target of 120 and k = 3 give (80 + 360) / 4 =
    // 110.
    c->target_lum = (uint32_t)algo_sat_i32((float)(c->target_lum + k * c->last_target) / (float)(k + 1));
}

static void kemo_ae_calc_face_target(ae_metering_ctx_t *c, int32_t scene_target)
{
    const ae_calib_t *cal = c->calib;
    int64_t xs[AE_FACE_POINTS];
    for (uint32_t i = 0; i < AE_FACE_POINTS; i++)
        xs[i] = cal->face_sv[i];
    c->face_table_value = table_lookup(c, xs, cal->face_tgt, AE_FACE_POINTS, (int32_t)(uint32_t)c->scene_value);
    bool m4 = c->camera_mode == 4;
    float s = m4 ? cal->face_smooth_m4 : cal->face_smooth;
    // The weight s blends the scene target with the face table: 50 and 90 at 0.5 give 70. Camera
    // mode 4 has its own weight and bounds.
    int32_t u = algo_sat_i32((float)scene_target * (1 - s) + (float)sum_i(c->face_table_value, cal->face_tgt_offset) * s);
    int32_t lo = (int32_t)(m4 ? cal->face_min_m4 : cal->face_min);
    int32_t hi = (int32_t)(m4 ? cal->face_max_m4 : cal->face_max);
    c->face_target = u < lo ? lo : (u < hi ? u : hi);
}

static void kemo_ae_calc_user_target(ae_metering_ctx_t *c)
{
    // The scene value is cut to its low 32 bits and read as signed, so the table points are read
    // as signed too and both compare on the same scale.
    int32_t y = offset_of(c, (int32_t)(uint32_t)c->scene_value, true);
    c->user_mode_target = ae_hold_u32(kemo_ae_apply_ev_comp(sum_i(base_of(c), y), c->ev_comp));
}

void kemo_ae_reset_user_target(ae_metering_ctx_t *c)
{
    c->target_state = 0;
    c->user_mode_target = c->calib->base_target;
}

// The order of the tests is the priority: image stabilisation, smart compensation, user metering,
// touch, face, and the scene when nothing else applies. Smart state 2 does not yet claim a mode.
uint32_t kemo_ae_select_target_mode(const ae_metering_ctx_t *c)
{
    if (c->ois_mode_state == 1)
        return 5;
    if (c->smart_state == 3 || c->smart_state == 4 || c->smart_state == 5)
        return 4;
    if (c->metering_mode != 0)
        return 0;
    if (c->roi_active && c->touch_active && c->calib->touch_enable == 1)
        return 2;
    if (c->roi_active && c->face_stable && c->calib->face_enable == 1)
        return 1;
    return 3;
}

static uint32_t ev_scaled_lum(const ae_metering_ctx_t *c, int32_t v)
{
    // The lower bound of 1 keeps the cast to unsigned from seeing a negative value; 200 at +1000
    // would be 400 and is held to 255.
    return (uint32_t)clamp_i(kemo_ae_apply_ev_comp(v, c->ev_comp), 1, 255);
}

// Smart AE in its last state: it ends there, the target taken from the scene as it is.
static void kemo_ae_finish_smart_comp(ae_metering_ctx_t *c)
{
    // Only state 4 takes the current luminance as the target; moving to state 5 then holds that
    // value on later frames.
    if (c->smart_state == 4) {
        c->smart_state = 5;
        c->target_lum = c->cur_lum;
    }
}

void kemo_ae_determine_target(ae_metering_ctx_t *c)
{
    uint32_t m = kemo_ae_select_target_mode(c);
    c->base_target_store = (int32_t)c->calib->base_target;
    switch (m) {
    case 0:
        if (c->user_target != 0) {
            c->target_lum = c->user_target;
        } else {
            kemo_ae_calc_user_target(c);
            c->target_lum = c->user_mode_target;
        }
        c->target_state = 1;
        c->target_copy = (int32_t)c->target_lum;
        break;
    case 1:
        // The scene target is computed for faces too: it is blended into the face target and keeps
        // the ratio smoothing running.
        c->scene_target = kemo_ae_calc_scene_target(c);
        kemo_ae_calc_face_target(c, c->scene_target);
        c->target_copy = c->face_target;
        c->target_lum = ev_scaled_lum(c, c->face_target);
        c->target_state = 1;
        break;
    case 2:
        // The copy left by the frame before becomes the touch target and is not rewritten, so it
        // stays the same for as long as touch mode lasts. Compensation is applied to that copy
        // each time and does not build up.
        c->touch_target = c->target_copy;
        c->target_lum = ev_scaled_lum(c, c->target_copy);
        c->target_state = 1;
        break;
    case 3: {
        int32_t s = kemo_ae_calc_scene_target(c);
        c->scene_target = s;
        // The copy is taken before compensation and damping, so a touch mode that follows starts
        // from the plain scene target.
        c->target_copy = s;
        c->target_lum = ev_scaled_lum(c, s);
        kemo_ae_damp_target(c);
        break;
    }
    case 4:
        kemo_ae_finish_smart_comp(c);
        c->target_copy = (int32_t)c->target_lum;
        c->saved_ratio = c->applied_ratio;
        break;
    default:
        c->target_lum = c->calib->ois_target;
        c->target_copy = (int32_t)c->target_lum;
        break;
    }
    // Mode 4 is exempt from the floor of 5, as its target may be the measured luminance of a dark
    // scene.
    if (m != 4) {
        if (c->target_lum < 5)
            c->target_lum = 5;
        c->saved_ratio = c->applied_ratio;
        // Only the first frame of a face or touch phase saves the exposure and gain, so the saved
        // pair is the one from before that phase took effect.
        if ((m == 1 || m == 2) && c->prev_target_mode != m) {
            c->saved_expo = c->cur.expo;
            c->saved_gain = c->cur.gain;
        }
    }
    // Updated last, because the damping and the entry test above need the mode of the previous
    // frame.
    c->prev_target_mode = m;
    c->target_mode = m;
    c->last_target = c->target_lum;
}
