// AE metering controller: the exposure plan of a capture (still, bracket,
// HDR, manual), the capture exposure table, the run parameters, and the EXIF
// record with its five-frame debug history.
#include <cstring>

#include "algo/ae/core/kemo_ae_ctx.h"

// Makes the enclosing function return -1 on a null handle, so it fits only functions that return
// an int. The name in the log is the caller's, since __func__ expands where the macro is used.
#define AE_CHECK_HANDLE(h)                                               \
    do {                                                                 \
        if ((h) == nullptr) {                                            \
            AE_LOGE("%s metering controller not initialized!", __func__); \
            return -1;                                                   \
        }                                                                \
    } while (0)

// Keeps the low byte of v. Signed fields come in cast to uint32_t, so -3 is stored as 0xFD.
static void put8(uint8_t *p, uint32_t off, uint32_t v)
{
    p[off] = (uint8_t)v;
}

// Low byte first, whatever the byte order of the host, and with no alignment needed at off: 0x1234
// at offset 8 puts 0x34 in byte 8 and 0x12 in byte 9.
static void put16(uint8_t *p, uint32_t off, uint32_t v)
{
    p[off] = (uint8_t)v;
    p[off + 1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t *p, uint32_t off, uint32_t v)
{
    put16(p, off, v);
    put16(p, off + 2, v >> 16);
}

// A ratio in thousandths for the records: a negative or undefined ratio
// gives 0, one past the word holds at its top.
static uint32_t ratio1000(float r)
{
    return ae_sat_u32(r * 1000.0f);
}

// ---- capture plan ----

static int kemo_ae_get_capture_banding_step(const ae_metering_ctx_t *c, const ae_fps_attr_t *fps_attr, uint32_t *step)
{
    if (fps_attr == nullptr) {
        AE_LOGE("%s, params error, fps_attr:%p", __func__, (const void *)fps_attr);
        return -1;
    }
    if (step == nullptr) {
        AE_LOGE("%s, params error, banding_step:%p", __func__, (void *)step);
        return -1;
    }
    // The step is one flicker period of the mains light. With expo_unit 1 exposures are in
    // microseconds and the period is a constant; otherwise it comes from fps_attr in the sensor's
    // own exposure unit.
    if (c->band_type != 0)
        *step = c->expo_unit == 1 ? 8333u : fps_attr->band_step_60hz;
    else
        *step = c->expo_unit == 1 ? 10000u : fps_attr->band_step_50hz;
    return 0;
}

// Chooses the plan that kemo_ae_determine_capture_gain_expo runs. The frame count is tested first:
// a sequence is manual (6) only with both an ISO and an exposure set, so one of them alone still
// gives HDR (4). A single frame is 3 with both, 1 with an ISO, 2 with an exposure. Without manual
// values a Q8 ratio of 256 (1.0) keeps the base values (0), and another ratio goes through the
// capture table (5).
static uint32_t kemo_ae_calc_capture_type(uint32_t iso, uint32_t expo, uint32_t n, uint32_t ratio0)
{
    if (n > 1)
        return (iso != 0 && expo != 0) ? 6u : 4u;
    if (iso != 0 && expo != 0)
        return 3;
    if (iso != 0)
        return 1;
    if (expo != 0)
        return 2;
    return ratio0 == 256 ? 0u : 5u;
}

// Rounds to the nearest whole band step, so the result can lie above a: with s 10000, 26000 gives
// 30000. An exposure of one step or less has no whole step to round to; it stays as it is, but not
// below min_expo.
static uint32_t kemo_ae_round_to_band(ae_metering_ctx_t *c, uint32_t a, uint32_t s)
{
    if (s < a) {
        if (kemo_ae_zero_divisor(c, AE_GUARD_BAND_STEP, s, "band step"))
            return a;
        // In 64 bits: near the top of the word the rounding wrapped, to 0 at
        // worst; past it the last whole step below the top is taken.
        const uint64_t v = (uint64_t)s * (((uint64_t)a + s / 2) / s);
        return v <= UINT32_MAX ? (uint32_t)v : s * (UINT32_MAX / s);
    }
    return a < c->min_expo ? c->min_expo : a;
}

// The comparison is done in 64 bits, so a large quotient is limited before it is narrowed to 32.
// The lower bound is tested first.
static uint32_t clamp_u(uint64_t v, uint32_t lo, uint32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : (uint32_t)v);
}

// Splits the exposure value r x e x g / 256 (r in Q8) into an exposure and a gain for one HDR
// frame. It prefers a flicker-free exposure and lets the gain make up the rest. When it returns
// -1, neither output has been written.
static int kemo_ae_calc_expo_gain_for_hdr(ae_metering_ctx_t *c, uint32_t r, uint32_t e, uint32_t g, uint32_t s,
                                  uint32_t *expo, uint32_t *gain)
{
    if (e == 0 || g == 0 || s == 0) {
        AE_LOGE("%s, params error!", __func__);
        return -1;
    }
    // Held at the top of 64 bits: ratio x exposure x gain can pass them.
    const uint64_t ev = algo_sat_mulu64(algo_sat_mulu64(r, e), g) / 256;
    const uint32_t lower = c->calib->cap_gain_lo;
    uint64_t gv;
    // A fixed exposure leaves the gain to carry the whole ratio. If the gain is fixed too, both
    // are returned at once, without the capture gain limits applied at the end.
    if (c->max_expo == c->min_expo) {
        *expo = c->max_expo;
        if (c->max_gain == c->min_gain) {
            *gain = c->max_gain;
            return 0;
        }
        gv = *expo != 0 ? ev / *expo : *gain;  // an exposure of 0 would divide by zero
    } else if (c->max_gain == c->min_gain) {
        *gain = c->max_gain;
        // Past the word the exposure holds at its top, as the two-camera
        // bracket's does.
        *expo = *gain != 0 ? ae_hold_u32(ae_ev_of(ev / *gain)) : *expo;  // a gain of 0: division by zero
        return 0;
    } else {
        // The exposure that would reach the ratio with the gain unchanged. It becomes 0 when r x e
        // is below 256, and it is a divisor further down, hence the error return.
        uint64_t x = (uint64_t)r * e / 256;
        if (x == 0) {
            AE_LOGE("%s, hdr calc expo params error!", __func__);
            return -1;
        }
        // Above one band step the exposure is rounded to whole steps and the gain is recomputed
        // from ev to absorb the rounding. At or below one step it is used as it is.
        if (s < x) {
            x = kemo_ae_round_to_band(c, x < UINT32_MAX ? (uint32_t)x : UINT32_MAX, s);
            gv = ev / x;
            // Rounding up can push the gain under its lower limit. The exposure is then derived
            // again from that limit and rounded down instead, which brings the gain back to the
            // limit or above.
            if (gv < lower && !kemo_ae_zero_divisor(c, AE_GUARD_LOWER_GAIN, lower, "capture gain lower limit")) {
                uint64_t y = ev / lower;
                // Less than one step is left at the lowest gain: one full step is kept against
                // flicker, and the frame comes out slightly brighter than the ratio asks.
                if (y < s) {
                    gv = lower;
                    x = s;
                } else {
                    // For example, e 10000, g 256, r 640 and s 10000 give ev 6,400,000. The
                    // exposure 25000 rounds up to 30000, and the gain would be 213. With a lower
                    // limit of 256, y is 25000, the exposure drops to 20000 and the gain becomes
                    // 320.
                    x = (uint64_t)s * (y / s);
                    gv = ev / x;
                }
            }
        } else {
            gv = ev / x;
        }
        // No frame of this branch is exposed for less than three sensor lines.
        uint32_t min_x = 3u * c->line_expo_us;
        *expo = (uint32_t)(x < min_x ? min_x : x);
    }
    *gain = gv < lower ? lower : (uint32_t)(gv < c->calib->cap_gain_hi ? gv : c->calib->cap_gain_hi);
    return 0;
}

// Turns an exposure value into an exposure and a gain along the capture table, which
// kemo_ae_calc_capture_expo_table must have filled beforehand. A fixed exposure or gain bypasses
// the search, and the other value takes up the difference within its limits.
static int kemo_ae_determine_capture_expo_gain_by_expo_table(ae_metering_ctx_t *c, uint64_t ev, uint32_t *expo,
                                                             uint32_t *gain)
{
    if (expo == nullptr) {
        AE_LOGE("%s, params error, expo:%p", __func__, (void *)expo);
        return -1;
    }
    if (gain == nullptr) {
        AE_LOGE("%s, params error, gain:%p", __func__, (void *)gain);
        return -1;
    }
    const ae_expo_table_t &t = c->cap_tab;
    // Below: a gain or an entry exposure of 0 would divide by zero, and an
    // empty table has no entry to cap by (it would be read before the table).
    const bool expo_fixed = c->max_expo == c->min_expo, gain_fixed = c->max_gain == c->min_gain;
    if (!expo_fixed && gain_fixed) {
        uint32_t hi = t.count != 0 ? t.entry[t.count - 1].expo : c->max_expo;
        *expo = c->min_gain != 0 ? clamp_u(ev / c->min_gain, c->min_expo, hi) : c->min_expo;
        *gain = c->min_gain;
    } else if (!expo_fixed) {
        // Up to the first entry the gain stays at its minimum and the exposure alone follows ev.
        if (t.count == 0 || ev <= t.entry[0].expo_value) {
            uint32_t hi = t.count != 0 ? t.entry[0].expo : c->max_expo;
            *gain = c->min_gain;
            *expo = c->min_gain != 0 ? clamp_u(ev / c->min_gain, c->min_expo, hi) : c->min_expo;
        } else {
            // Entry 0 has been ruled out by the test above. The search takes the first entry whose
            // value reaches ev, which relies on entries in ascending order of expo_value.
            uint32_t k = 1;
            while (k < t.count && t.entry[k].expo_value < ev)
                k++;
            // An ev beyond the table uses the last entry, whose gain then caps the result. In a
            // table of one entry this leads back to entry 0.
            if (k >= t.count)
                k = t.count - 1;
            *expo = t.entry[k].expo;
            // The entry fixes the exposure and the gain is fitted to ev: with an entry of exposure
            // 20000 and gain 512, an ev of 8,000,000 gives a gain of 400. The upper bound is
            // raised to min_gain where the entry's gain is lower, so that the bounds stay in
            // order.
            uint64_t g = *expo != 0 ? ev / *expo : c->min_gain;
            *gain = clamp_u(g, c->min_gain, t.entry[k].gain < c->min_gain ? c->min_gain : t.entry[k].gain);
        }
    } else if (!gain_fixed) {
        *expo = c->min_expo;
        // With the exposure fixed, the calibration's capture gain range applies.
        uint64_t g = *expo != 0 ? ev / *expo : c->calib->cap_gain_lo;
        *gain = clamp_u(g, c->calib->cap_gain_lo, c->calib->cap_gain_hi);
    } else {
        *expo = c->min_expo;
        *gain = c->min_gain;
    }
    return 0;
}

// In 64 bits, held at the word's top: an exposure held there must not wrap
// its frame into a short one. The blanking topped up to 11 ms is the one the
// exposure itself leaves.
static uint32_t kemo_ae_calc_capture_fi(ae_metering_ctx_t *c, uint32_t expo)
{
    // The longer of the exposure and the basic frame interval, plus a margin of ten lines.
    const uint32_t fi = ae_hold_u32((int64_t)(expo > c->basic_fi ? expo : c->basic_fi) + 10ll * c->line_expo_us);
    uint32_t vb = kemo_ae_calc_vblank(c, expo);
    // For example, expo 20000, basic_fi 30000 and a line of 10 give fi 30100. A blanking of 1000
    // lacks 10000 of the 11 ms, so the frame becomes 40100. The test also keeps the unsigned
    // subtraction from going below zero.
    return vb <= 11000 ? ae_hold_u32((int64_t)fi + (11000 - vb)) : fi;
}

// The capture plan of a capture type: the frames, the resume frame, the
// delayed gain and the frame intervals; manual capture values serve once.
static void kemo_ae_determine_capture_gain_expo(ae_metering_ctx_t *h, uint32_t type, const uint32_t *ratio, uint32_t n,
                                                uint32_t e, uint32_t g, uint32_t s, uint32_t self_resume, uint32_t sync,
                                                ae_capture_expo_data_t *out)
{
    // The steps below depend on their order: the frames come first, then the resume frame, then
    // the gain shift, and the intervals last, because each step may lengthen the sequence by one
    // entry.
    uint32_t *xe = out->expo, *xg = out->gain;
    const uint64_t base_ev = (uint64_t)e * g;
    switch (type) {
    // Manual ISO: the caller has set both gain limits to the gain of that ISO, and the exposure
    // makes up the rest. A base of 20000 x 256 at ratio 256 and gain 512 gives 10000 before
    // rounding to the band step.
    case 1: {
        xg[0] = h->cap_gain_max;
        // A gain of 0 (division by zero) keeps the base exposure.
        uint64_t x = xg[0] != 0 ? algo_sat_mulu64(base_ev / xg[0], ratio[0]) / 256 : e;
        xe[0] = kemo_ae_round_to_band(h, clamp_u(x, h->cap_expo_min, h->cap_expo_max), s);
        break;
    }
    case 2: {
        // Manual exposure: both exposure limits hold the manual value. The gain is worked out from
        // the rounded exposure, so it also makes up for the rounding.
        xe[0] = kemo_ae_round_to_band(h, h->cap_expo_max, s);
        uint64_t gg = xe[0] != 0 ? base_ev / xe[0] : g;  // an exposure of 0: division by zero
        // Also corrects for a preview that has not reached its target brightness. A base of 20000
        // x 256 at exposure 10000 and ratio 256 gives 512; with target 60 and current 40 the gain
        // becomes 768.
        gg = algo_sat_mulu64(h->target_lum, algo_sat_mulu64(gg, ratio[0]) / 256) / (h->cur_lum != 0 ? h->cur_lum : 1u);
        xg[0] = clamp_u(gg, h->cap_gain_min, h->cap_gain_max);
        break;
    }
    // With both values manual, neither the ratio nor the base exposure has any influence.
    case 3:
        xg[0] = h->cap_gain_max;
        xe[0] = kemo_ae_round_to_band(h, h->cap_expo_max, s);
        break;
    // Each ratio is applied to the same base pair, not to the result of the frame before it.
    case 4:
        for (uint32_t i = 0; i < n; i++)
            (void)kemo_ae_calc_expo_gain_for_hdr(h, ratio[i], e, g, s, &xe[i], &xg[i]);
        break;
    case 5:
        (void)kemo_ae_determine_capture_expo_gain_by_expo_table(h, algo_sat_mulu64(algo_sat_mulu64(ratio[0], e), g) / 256,
                                                                &xe[0], &xg[0]);
        break;
    // Frame i takes the i-th manual pair; the ratios serve only for their count here.
    case 6:
        for (uint32_t i = 0; i < n; i++) {
            xe[i] = h->man_expo[i];
            xg[i] = kemo_ae_gain_of_iso(h, h->man_iso[i], h->max_gain);
        }
        break;
    default:
        xe[0] = e;
        xg[0] = g;
        break;
    }
    // The extra frame carries the base exposure and gain again, so the sequence ends on the values
    // it started from.
    if (self_resume) {
        xe[n] = e;
        xg[n] = g;
        n++;
    }
    out->capture_expo = xe[0];
    // Without synchronous gain, each gain goes one entry later than the exposure it belongs to.
    // Exposures {A, B} with gains {a, b} become {A, B, B} with {x, a, b}, where x is the gain put
    // into entry 0. The copy runs from the end so that no gain is overwritten before it has moved.
    if (!sync) {
        for (uint32_t i = n; i > 0; i--)
            xg[i] = xg[i - 1];
        // The first entry has no capture gain yet, so it gets one from outside the plan. The last
        // exposure is repeated for the added entry, which needs at least one planned frame; the
        // caller checks for that.
        xg[0] = type == 5 ? h->queue[1].gain : g;
        xe[n] = xe[n - 1];
        n++;
        // After the shift the first frame's gain sits in entry 1.
        out->capture_gain = xg[1];
    } else {
        out->capture_gain = xg[0];
    }
    // Covers the resume and delayed-gain entries too. HDR frames get the topped-up blanking; the
    // others get ten extra lines when the exposure exceeds basic_fi, so 40000 with a line of 10
    // becomes 40100.
    for (uint32_t i = 0; i < n; i++) {
        if (type == 4)
            out->vts[i] = kemo_ae_calc_capture_fi(h, xe[i]);
        else
            out->vts[i] = xe[i] > h->basic_fi ? ae_hold_u32((int64_t)xe[i] + 10ll * h->line_expo_us) : h->basic_fi;
    }
    out->seq_size = (int32_t)n;
    // Clearing the first elements is enough to end manual mode, since the capture type is chosen
    // from these two alone.
    h->man_expo[0] = 0;
    h->man_iso[0] = 0;
}

// base_expo_gain holds the exposure and then the gain. ratio needs at least one element even when
// n is 0, because ratio[0] helps to choose the type. The type must be known before the limits are
// set, and both before the plan is built, which reads them and then clears the manual values.
int kemo_ae_calc_capture_expo_gain(mtr_handle h, const uint32_t *ratio, uint32_t n, const uint32_t *base_expo_gain,
                                   const ae_fps_attr_t *fps_attr, ae_capture_expo_data_t *out, uint32_t self_resume)
{
    AE_CHECK_HANDLE(h);
    if (ratio == nullptr) {
        AE_LOGE("%s, params error, ratio:%p", __func__, (const void *)ratio);
        return -1;
    }
    if (base_expo_gain == nullptr) {
        AE_LOGE("%s, params error, base_expo_gain:%p", __func__, (const void *)base_expo_gain);
        return -1;
    }
    if (fps_attr == nullptr) {
        AE_LOGE("%s, params error, fps_attr:%p", __func__, (const void *)fps_attr);
        return -1;
    }
    if (out == nullptr) {
        AE_LOGE("%s, params error, out_expo_data:%p", __func__, (void *)out);
        return -1;
    }
    const uint32_t sync = h->calib->sync_gain != 0;
    // The plan holds 41 frames: the ratios, the resume frame and the delayed-gain
    // frame. A plan of no frame at all has none for the delayed gain to repeat.
    const uint32_t planned = n + (self_resume ? 1u : 0u);
    // With 40 ratios there is room for the resume frame or the delayed-gain frame, but not both:
    // 42 entries are refused.
    if (n > AE_CAPTURE_MANUAL || planned + (sync ? 0u : 1u) > AE_CAPTURE_FRAMES || (planned == 0 && !sync)) {
        AE_LOGE("%s, params error, ratio_size:%d", __func__, (int)n);
        return -1;
    }
    // The result can be ignored: the function fails only on null pointers, and neither is null
    // here.
    uint32_t s = 0;
    (void)kemo_ae_get_capture_banding_step(h, fps_attr, &s);
    const uint32_t e = base_expo_gain[0], g = base_expo_gain[1];
    h->cap_type = kemo_ae_calc_capture_type(h->man_iso[0], h->man_expo[0], n, ratio[0]);
    const uint32_t type = h->cap_type;
    // Starts from the running limits. A manual ISO then narrows the range to a single gain, which
    // the plan reads from cap_gain_max.
    h->cap_gain_min = h->min_gain;
    h->cap_gain_max = h->max_gain;
    if (type == 1 || type == 3)
        h->cap_gain_min = h->cap_gain_max = kemo_ae_gain_of_iso(h, h->man_iso[0], h->max_gain);
    h->cap_expo_min = h->min_expo;
    h->cap_expo_max = h->max_expo;
    if (type == 2 || type == 3) {
        uint32_t me = h->man_expo[0];
        // The manual exposure is in microseconds and is scaled to the sensor's unit by the 50 Hz
        // step, which spans 10000 us. With a step of 500, 20000 us becomes 1000.
        if (h->expo_unit == 0)
            me = (uint32_t)((uint64_t)me * fps_attr->band_step_50hz / 10000u);
        h->cap_expo_min = h->cap_expo_max = me;
    }

    kemo_ae_determine_capture_gain_expo(h, type, ratio, n, e, g, s, self_resume, sync, out);
    return 0;
}

// Stores the ISO values for the next capture plan. Elements from count on keep their earlier
// values, and a first value of 0 means that no manual ISO is set.
int kemo_ae_set_capture_iso(mtr_handle h, const uint16_t *iso, uint32_t count)
{
    AE_CHECK_HANDLE(h);
    // A null array, or more values than the 40 the context holds, would be read or written outside memory.
    if (iso == nullptr || count > AE_CAPTURE_MANUAL) {
        AE_LOGE("%s, params error, iso:%p, count:%d", __func__, (const void *)iso, (int)count);
        return -1;
    }
    memcpy(h->man_iso, iso, count * sizeof(uint16_t));
    return 0;
}

// Works as kemo_ae_set_capture_iso does, for the exposures. Both must be called before
// kemo_ae_calc_capture_expo_gain, which uses the values up.
int kemo_ae_set_capture_expo(mtr_handle h, const uint32_t *expo, uint32_t count)
{
    AE_CHECK_HANDLE(h);
    // A null array, or more values than the 40 the context holds, would be read or written outside memory.
    if (expo == nullptr || count > AE_CAPTURE_MANUAL) {
        AE_LOGE("%s, params error, expo:%p, count:%d", __func__, (const void *)expo, (int)count);
        return -1;
    }
    memcpy(h->man_expo, expo, count * sizeof(uint32_t));
    return 0;
}

// Builds the capture table as a copy of the runtime table, extended by one entry for a longer
// exposure m at gain g. The runtime table itself stays unchanged.
int kemo_ae_calc_capture_expo_table(mtr_handle h, uint32_t basic_fi, uint32_t m, uint32_t g)
{
    AE_CHECK_HANDLE(h);
    ae_expo_table_t &t = h->cap_tab;
    t.count = h->tab_count;
    memcpy(t.entry, h->tab, sizeof t.entry);
    // Without a band step the plain copy remains in use, and the call still succeeds.
    if (kemo_ae_zero_divisor(h, AE_GUARD_BAND_STEP, h->band_step, "band step"))
        return 0;
    // Rounds down so that the exposure never exceeds m: 33333 with a step of 10000 gives 30000.
    uint32_t mb = m / h->band_step * h->band_step;
    // The entry is added only if its value lies above the last one, which keeps the ascending
    // order that the table search relies on.
    uint64_t ev = (uint64_t)mb * g;
    // A full table has no room for the entry (written past it); an empty one
    // has no last entry to compare (read before it).
    if (t.count < AE_EXPO_TABLE_MAX && (t.count == 0 || t.entry[t.count - 1].expo_value < ev)) {
        ae_expo_setting_t &n = t.entry[t.count++];
        n.vts = kemo_ae_expo_to_fi_above(h, mb, basic_fi);
        n.expo = mb;
        n.gain = g;
        n.expo_value = ev;
    }
    return 0;
}

// Hands out a pointer into the context, not a copy: the contents change with the next
// kemo_ae_calc_capture_expo_table, and the caller must not free it.
int kemo_ae_get_cap_expo_table(mtr_handle h, const ae_expo_table_t **out)
{
    AE_CHECK_HANDLE(h);
    if (out == nullptr)  // would be written through a null pointer
        return -1;
    *out = &h->cap_tab;
    return 0;
}

// ---- run parameters, history and EXIF ----

int kemo_ae_get_run_param(mtr_handle h, ae_run_param_t *p)
{
    AE_CHECK_HANDLE(h);
    if (p == nullptr)  // would be written through a null pointer
        return -1;
    // Copies the state as it stands into the caller's structure; the ISO and the gamma values are
    // derived during the call.
    p->lock_state = h->lock;
    p->stable = h->stable;
    p->roi_active = h->roi_active;
    p->band_type = h->band_type;
    p->band_step = h->band_step;
    p->last_written = h->last_written;
    p->cur_expo = h->cur.expo;
    p->cur_gain = h->cur.gain;
    p->cur_iso = ae_iso_of_gain(h->cur.gain, h->calib->iso_base);
    p->norm_expo = h->norm_expo;
    p->scene_level_idx = h->scene_level_idx;
    p->cur_fps = h->cur_fps;
    p->cur_fi = h->cur.vts;
    p->min_expo = h->min_expo;
    p->max_expo = h->max_expo;
    p->min_gain = h->min_gain;
    p->max_gain = h->max_gain;
    p->target_lum = h->target_lum;
    p->cur_lum = h->cur_lum;
    p->ave_lum = h->ave_lum;
    p->lv1024 = h->lv1024;
    p->roi_rect[0] = h->roi.left;
    p->roi_rect[1] = h->roi.top;
    p->roi_rect[2] = h->roi.right;
    p->roi_rect[3] = h->roi.bottom;
    p->report_smart_comp = h->report_smart;
    p->report_ev_diff = h->report_ev_diff;
    p->iso_comp_ratio = h->iso_comp_ratio;
    p->queue_newest = h->queue_newest;
    p->min_fps = h->min_fps;
    p->max_fps = h->max_fps;
    p->cum2bin_thd_low = h->report_thd_low;
    p->cum2bin_thd_high = h->report_thd_high;
    uint32_t g[4];
    (void)kemo_ae_get_info_for_gamma(h, g);
    p->gamma.valid = g[0];
    p->gamma.roi_lum = g[1];
    // g[2] carries the bit pattern of a float, so the bytes are copied; an assignment would
    // convert the integer value instead.
    memcpy(&p->gamma.roi_weight, &g[2], sizeof(float));
    p->gamma.bg_lum = g[3];
    return 0;
}

void kemo_ae_record_history(ae_metering_ctx_t *c)
{
    // The newest record is always row 0, and the oldest one drops out. Source and destination
    // overlap, which memmove allows and memcpy does not.
    memmove(c->history[1], c->history[0], (AE_HISTORY - 1) * AE_HISTORY_BYTES);
    uint8_t *r = c->history[0];
    // Row 0 still holds the previous frame after the move. Clearing it makes the offsets that are
    // not written below read as 0.
    memset(r, 0, AE_HISTORY_BYTES);
    put32(r, 0, c->pixel_count);
    put32(r, 4, ratio1000(c->t2));
    put16(r, 8, (uint32_t)c->lv1024);
    put16(r, 10, c->cur_lum);
    put16(r, 12, c->ave_lum);
    put16(r, 14, ratio1000(c->applied_ratio));
    put16(r, 16, ratio1000(c->hi_ratio));
    put16(r, 18, ratio1000(c->shadow_ratio));
    put16(r, 20, (uint32_t)c->dbg_u1000);
    put16(r, 22, (uint32_t)c->dbg_v1000);
    put16(r, 24, (uint32_t)c->dbg_dark);
    put16(r, 26, c->unscaled_target);
    put8(r, 34, (uint32_t)c->t1);
    put8(r, 35, (uint32_t)c->dbg_x);
    put8(r, 36, (uint32_t)c->shadow_bin);
    put8(r, 37, (uint32_t)c->bright_level);
    put8(r, 38, (uint32_t)c->tgt_hi);
    put8(r, 39, (uint32_t)c->dbg_l);
    put8(r, 40, (uint32_t)c->dbg_o);
    put8(r, 41, c->calib->base_target);
    put8(r, 42, c->target_lum);
    put8(r, 43, c->sched_case);
    put8(r, 44, c->expo_gain_state);
    put32(r, 48, c->cur.expo);
    put16(r, 52, c->ave_lum);
    // The gain is in Q8, so the product is shifted back by 8: gain 512 at a base ISO of 100 is
    // recorded as 200.
    put16(r, 54, c->cur.gain * c->calib->iso_base >> 8);
    put16(r, 56, c->cur.gain);
    put16(r, 58, c->cur_fps);
    put16(r, 60, (uint32_t)c->ev_comp);
    put16(r, 62, (uint32_t)c->smart_comp);
    put16(r, 64, (uint32_t)c->otp_scale_value);
    put16(r, 66, (uint32_t)c->scene_level_idx);
    put8(r, 69, c->metering_mode);
    put8(r, 70, c->stable);
    put8(r, 71, (uint32_t)c->curve_lum);
    put8(r, 72, (uint32_t)c->plain_lum);
    put8(r, 73, c->touch_snapped);
    put16(r, 74, (uint32_t)c->report_ev_diff);
    put8(r, 76, c->roi_lum);
    // The moved rows still carry their old position in byte 68, so every row is numbered again,
    // with 0 as the newest.
    for (uint32_t i = 0; i < AE_HISTORY; i++)
        put8(c->history[i], 68, i);
}

// Fills offsets up to 786, so the buffer needs at least 787 bytes. Gaps between the fields, and
// the block of a target mode that is not active, keep what the caller had there; the caller should
// clear the buffer first if that matters.
int kemo_ae_collect_exif(mtr_handle h, uint8_t *exif)
{
    AE_CHECK_HANDLE(h);
    if (exif == nullptr)  // would be written through a null pointer
        return -1;
    // Five records of 96 bytes take offsets 0 to 479, which is why the luminance grid starts at
    // 480.
    memcpy(exif, h->history, sizeof h->history);
    // The 16 x 16 luminance grid row by row, the low byte of each cell, up to offset 735. The
    // context's frame pointer must be set by then.
    for (uint32_t i = 0; i < 256; i++)
        exif[480 + i] = (uint8_t)h->frame->lum16[i / 16][i % 16];
    // Mode 1 fills 736 to 743 and mode 2 fills 756 to 770. The flags at 784 and 785 tell a reader
    // which of the two blocks is valid.
    if (h->target_mode == 1) {
        put16(exif, 736, ratio1000(h->calib->face_roi_factor));
        put16(exif, 738, ratio1000(h->roi_weight));
        put8(exif, 740, (uint32_t)h->calib->face_tgt_offset);
        put8(exif, 741, (uint32_t)h->face_target);
        put8(exif, 742, h->roi_lum);
        put8(exif, 743, (uint32_t)h->bg_lum);
    }
    if (h->target_mode == 2) {
        put16(exif, 756, h->touch_weight);
        put16(exif, 758, h->touch_roi_lum);
        put16(exif, 760, (uint32_t)h->meter_rect.left);
        put16(exif, 762, (uint32_t)h->meter_rect.top);
        // The rectangle is stored as left, top, width and height, not as its four edges.
        put16(exif, 764, (uint32_t)(h->meter_rect.right - h->meter_rect.left));
        put16(exif, 766, (uint32_t)(h->meter_rect.bottom - h->meter_rect.top));
        put8(exif, 768, (uint32_t)h->target_copy);
        put8(exif, 769, 0);
        put8(exif, 770, (uint32_t)h->touch_bg_lum);
    }
    put16(exif, 778, h->target_lum);
    put16(exif, 780, (uint32_t)h->stat_w);
    put16(exif, 782, (uint32_t)h->stat_h);
    put8(exif, 784, h->target_mode == 1);
    put8(exif, 785, h->target_mode == 2);
    // The type set by kemo_ae_calc_capture_expo_gain, so the plan has to be made before the record
    // is collected for that capture.
    put8(exif, 786, h->cap_type);
    return 0;
}
