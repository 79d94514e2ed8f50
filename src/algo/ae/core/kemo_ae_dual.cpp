// AE dual-camera and bracket capture sequences.
#include "algo/ae/core/kemo_ae_dual.h"

#include <cmath>

#include "algo/ae/core/kemo_ae_ctx.h"
#include "algo/algo_sat.h"

constexpr uint32_t BRACKET_BLANKING_US = 11000;

uint32_t ae_snap_to_multiple(uint32_t a, uint32_t b)
{
    if (a <= b)
        return a;
    // In 64 bits: near the top of the word a + b/2 would wrap to a small
    // value and the result to 0; a multiple past the word takes the one below.
    const uint64_t m = (uint64_t)b * (((uint64_t)a + (uint64_t)(int64_t)((int32_t)b >> 1)) / b);
    return m <= UINT32_MAX ? (uint32_t)m : b * (a / b);
}

// Frame intervals and blanking in 64 bits, held at the word's top: an
// exposure held there (a product past the word) must not wrap its frame
// into a short one.
uint32_t ae_calc_capture_fi(uint32_t expo, uint32_t basic_fi, uint32_t line_expo_us)
{
    return expo >= basic_fi ? ae_hold_u32((int64_t)expo + 4ll * line_expo_us) : basic_fi;
}

uint32_t ae_calc_capture_vblank(const ae_capture_attr_t *attr, uint32_t expo)
{
    return attr->basic_fi < expo ? ae_hold_u32((int64_t)attr->min_vblank + (expo - attr->basic_fi)) : attr->min_vblank;
}

uint32_t ae_calc_bracket_fi(const ae_capture_attr_t *attr, uint32_t expo)
{
    int64_t fi = (int64_t)(expo > attr->basic_fi ? expo : attr->basic_fi) + 10ll * attr->line_expo_us + BRACKET_BLANKING_US;
    uint32_t vb = ae_calc_capture_vblank(attr, expo);
    if (vb <= BRACKET_BLANKING_US)
        fi += BRACKET_BLANKING_US - vb;
    return ae_hold_u32(fi);
}

// Q8 product, rounded toward minus infinity as an arithmetic shift does.
static int64_t q8_product(int64_t v)
{
    return (v < 0 ? v + 255 : v) >> 8;
}

// e x g x ratio / 256, held at the 64-bit limits where the product does not fit.
static int64_t q8_target(uint32_t e, uint32_t g, int32_t ratio)
{
    return q8_product(algo_sat_mul64(algo_sat_mul64(e, g), ratio));
}

// The Q8 ratio of an EV offset in thousandths, held at the Q8 word's limit.
int32_t ae_ev_ratio(int32_t ev)
{
    return algo_sat_i32(pow(2.0, (double)(float)ev / 1000.0) * 256.0);
}

static uint32_t clamp_gain(const ae_calib_t *cal, int64_t g)
{
    if ((uint64_t)g < cal->cap_gain_lo)
        return cal->cap_gain_lo;
    if ((uint64_t)g > cal->cap_gain_hi)
        return cal->cap_gain_hi;
    return (uint32_t)g;
}

int ae_calc_expo_gain_for_bracket(const ae_expo_gain_t *base, int32_t ratio, const ae_capture_attr_t *attr,
                                  ae_expo_gain_t *out)
{
    const uint32_t e0 = base->expo, g0 = base->gain, s = attr->banding_step;
    if (e0 == 0 || g0 == 0 || s == 0) {
        AE_LOGE("%s, params error!", __func__);
        return -1;
    }
    const ae_calib_t *cal = attr->calib;
    const int64_t t = q8_target(e0, g0, ratio);
    const bool expo_fixed = attr->max_expo == attr->min_expo, gain_fixed = attr->max_gain == attr->min_gain;
    if (expo_fixed && gain_fixed && attr->max_expo != 0 && attr->max_gain != 0) {
        *out = {attr->max_expo, attr->max_gain};
        return 0;
    }
    if (expo_fixed && attr->max_expo != 0) {
        *out = {attr->max_expo, clamp_gain(cal, t / attr->max_expo)};
        return 0;
    }
    if (gain_fixed && attr->max_gain != 0) {
        *out = {ae_hold_u32(t / attr->max_gain), attr->max_gain};
        return 0;
    }
    // e0 x ratio in 64 bits: in 32 it wraps for EV values far above the base
    // (negative, then the rounded exposure 0 and a division by it). An
    // exposure past the word holds at its top.
    int64_t e1 = q8_product((int64_t)e0 * ratio);
    if (e1 > (int64_t)UINT32_MAX)
        e1 = UINT32_MAX;
    if (e1 == 0) {
        AE_LOGE("%s, hdr calc expo params error!", __func__);
        return -1;
    }
    uint32_t expo;
    int64_t gain;
    if ((uint32_t)e1 <= s) {
        expo = (uint32_t)e1;
        gain = g0;
    } else {
        uint32_t e2 = ae_snap_to_multiple((uint32_t)e1, s);
        int64_t g = t / e2;
        const uint32_t lower = cal->cap_gain_lo;
        if ((uint64_t)g >= lower || lower == 0) {
            expo = e2;
            gain = g;
        } else {
            int64_t q = t / lower;
            if (q < (int64_t)s) {
                expo = s;
                gain = lower;
            } else {
                expo = (uint32_t)((int64_t)s * (q / s));
                gain = t / expo;
            }
        }
    }
    const uint32_t min_e = 3u * attr->line_expo_us;
    *out = {expo > min_e ? expo : min_e, clamp_gain(cal, gain)};
    return 0;
}

int kemo_ae_on_bracket_capture(const ae_expo_gain_t *base, const int32_t *ev, int32_t count,
                               const ae_capture_attr_t *attr, ae_capture_expo_data_t *out)
{
    // The sequence holds the EV frames and the closing frame in 41 entries.
    if (base == nullptr || attr == nullptr || out == nullptr || count > (int32_t)AE_CAPTURE_MANUAL ||
        (count > 0 && ev == nullptr)) {
        AE_LOGE("%s, params error, count:%d", __func__, (int)count);
        return -1;
    }
    ae_expo_gain_t eg = {0, 0};
    int32_t i = 0;
    for (; i < count; i++) {
        (void)ae_calc_expo_gain_for_bracket(base, ae_ev_ratio(ev[i]), attr, &eg);
        out->expo[i] = eg.expo;
        out->gain[i] = eg.gain;
        out->vts[i] = ae_calc_bracket_fi(attr, eg.expo);
    }
    out->expo[i] = base->expo;
    out->gain[i] = base->gain;
    out->vts[i] = ae_calc_bracket_fi(attr, base->expo);
    out->seq_size = i + 1;
    out->capture_expo = out->expo[0];
    out->capture_gain = out->gain[0];
    return 0;
}

int determine_capture_expo_gain_by_expo_table(const ae_capture_attr_t *attr, int64_t t, uint32_t *expo,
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
    const ae_calib_t *cal = attr->calib;
    if (attr->max_expo == attr->min_expo) {
        *expo = attr->min_expo;
        if (attr->max_gain == attr->min_gain || *expo == 0)  // an exposure of 0: division by zero
            *gain = attr->min_gain;
        else
            *gain = clamp_gain(cal, t / *expo);
        return 0;
    }
    if (attr->max_gain == attr->min_gain) {
        *gain = attr->min_gain;
        *expo = *gain != 0 ? ae_hold_u32(t / *gain) : attr->min_expo;  // a gain of 0: division by zero
        return 0;
    }
    // No table (a null pointer) counts as an empty one; a count past the
    // table's 100 entries would read past it.
    const ae_expo_table_t *tab = attr->cap_expo_table;
    const int32_t n = tab != nullptr ? (int32_t)tab->count : 0;
    if (n <= 0 || (int64_t)tab->entry[0].expo_value >= t) {
        *gain = attr->min_gain;
        int64_t e = *gain != 0 ? t / *gain : attr->min_expo;  // a gain of 0: division by zero
        if (e < (int64_t)attr->min_expo)
            e = attr->min_expo;
        else if (n > 0 && e > (int64_t)tab->entry[0].expo)
            e = tab->entry[0].expo;
        *expo = ae_hold_u32(e);
        return 0;
    }
    const int32_t last = n < (int32_t)AE_EXPO_TABLE_MAX ? n - 1 : (int32_t)AE_EXPO_TABLE_MAX - 1;
    // The search starts at entry 1; a table of one entry has only entry 0.
    int32_t k = last < 1 ? last : 1;
    while (k < last && (int64_t)tab->entry[k].expo_value < t)
        k++;
    *expo = tab->entry[k].expo;
    // A table entry without an exposure (a division by zero) gives the lower gain.
    int64_t g = *expo != 0 ? t / *expo : attr->min_gain;
    if (g < (int64_t)attr->min_gain)
        *gain = attr->min_gain;
    else
        *gain = g < (int64_t)tab->entry[k].gain ? (uint32_t)g : tab->entry[k].gain;
    return 0;
}

int kemo_ae_on_dual_multi_denoise(const ae_expo_gain_t *base, int32_t ratio, const ae_capture_attr_t *attr,
                                  ae_capture_expo_data_t *out)
{
    if (base == nullptr || attr == nullptr || out == nullptr)  // read or written through a null pointer
        return -1;
    const int64_t t = q8_target(base->expo, base->gain, ratio);
    uint32_t expo = 0, gain = 0;
    if (determine_capture_expo_gain_by_expo_table(attr, t, &expo, &gain) != 0)
        expo = gain = 0;
    out->expo[0] = expo;
    out->gain[0] = gain;
    out->vts[0] = ae_calc_capture_fi(expo, attr->basic_fi, attr->line_expo_us);
    out->capture_expo = expo;
    out->capture_gain = gain;
    out->seq_size = 1;
    return 0;
}

int kemo_ae_calc_aux_capture_expo_data(int64_t t, uint32_t expo, const ae_capture_attr_t *attr,
                                       ae_capture_expo_data_t *out)
{
    if (attr == nullptr || out == nullptr)  // read or written through a null pointer
        return -1;
    // Without the main capture exposure (0, a division by zero) there is no frame to match.
    if (expo == 0) {
        AE_LOGE("%s, params error, expo:%d", __func__, (int)expo);
        return -1;
    }
    const uint32_t min = attr->calib->cap_gain_lo;
    int64_t e = expo;
    int64_t g = t / e;
    if (g < (int64_t)min && min != 0) {  // a lower limit of 0 would divide by zero
        e = t / min;
        if (e > (int64_t)attr->banding_step && attr->banding_step != 0)  // a step of 0: division by zero
            e = (int64_t)attr->banding_step * (e / attr->banding_step);
        g = e != 0 ? t / e : min;  // an exposure of 0: division by zero
    }
    const uint32_t min_e = 3u * attr->line_expo_us;
    // No upper gain limit applies: a gain past the word holds at its top.
    uint32_t eo = ae_hold_u32(e) > min_e ? ae_hold_u32(e) : min_e;
    uint32_t go = ae_hold_u32(g) > min ? ae_hold_u32(g) : min;
    out->expo[0] = eo;
    out->gain[0] = go;
    out->vts[0] = ae_calc_capture_fi(eo, attr->basic_fi, attr->line_expo_us);
    out->capture_expo = eo;
    out->capture_gain = go;
    out->seq_size = 1;
    return 0;
}
