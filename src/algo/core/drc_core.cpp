/*
 * Derives two tone curves, a damped matrix of block levels and an attenuated alpha table from each
 * frame's histogram and block statistics. Prepare works out the 16 x 16 block grid and its
 * fixed-point reciprocals, separately from the per-frame work. Exec normalises the histogram,
 * measures its shape, blends four curve sources by weights taken from those measures and mixes the
 * result with the previous frame's. That history sits in the context, so frames must run in order,
 * and an exec call with schedule_flag 1 should come first to seed it from the calibration.
 */
#include "algo/core/drc_core.h"

#include <cstring>

#include "algo/core/core_log.h"
#include "platform/mem_manager.h"

// Each row is {x0, x1, y0, y1} of a linear segment, which exec passes to interp in the order x0,
// y0, x1, y1. Row 1 falls from 64 to 0 as its input grows; rows 2 and 3 rise from 0 to 64. In the
// next table each row is {upper, lower}.
const uint16_t Drc_Weight[4][4] = {{32, 1056, 64, 0}, {32, 1056, 64, 0}, {128, 4096, 0, 64}, {512, 4096, 0, 64}};
const uint16_t Part_Thd[4][2] = {{256, 64}, {64, 0}, {128, 0}, {128, 0}};
const uint16_t Part_Thd_Mean[4] = {128, 32, 64, 64};

namespace {

// Calibration fields by byte offset.

constexpr uint32_t kHistNormNum = 51904512u;

const drc_calib_data_t &K(const drc_core_ctx_t *c)
{
    return c->calib.calib_data;
}

// Makes the four separate calibration fields indexable by weight number; k must be below 4.
int16_t bias_of(const drc_core_ctx_t *c, uint32_t k)
{
    const int16_t bias[4] = {K(c).bias_w0, K(c).bias_w1, K(c).bias_w2, K(c).bias_w3};
    return bias[k];
}

// min(max(v, lo), hi): with crossed bounds the upper one wins.
int64_t clamp64(int64_t v, int64_t hi, int64_t lo)
{
    const int64_t m = v < lo ? lo : v;
    return m > hi ? hi : m;
}

int32_t clampi(int64_t v, int32_t hi, int32_t lo)
{
    return static_cast<int32_t>(clamp64(v, hi, lo));
}

// Widened so a large x - x0 cannot overflow the product.
int32_t interp(int64_t x, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    // An empty or reversed interval gives 0, which also keeps the division below from seeing zero.
    // Outside the interval the nearer end value holds. With x 544 between (32, 64) and (1056, 0)
    // the result is 64 - 64 * 512 / 1024 = 32.
    if (x0 >= x1)
        return 0;
    if (x < x0)
        return static_cast<int32_t>(y0);
    if (x > x1)
        return static_cast<int32_t>(y1);
    return static_cast<int32_t>(y0 + (y1 - y0) * (x - x0) / (x1 - x0));
}

int32_t recip_area(int32_t w, int32_t h)
{
    const int32_t a = w * h;
    // Reciprocal in units of 2^-26: a block of 120 x 66 has 7920 pixels and gives 8473. An empty
    // block gives 0 instead of a division by zero.
    return a > 0 ? static_cast<int32_t>((1 << 26) / a) : 0;
}

// The first three entries are for ordinary rows and the last three for the taller last row, each
// in the order first, middle, last column.
void set_area(drc_core_basic_out_t *o, int32_t first_w, int32_t mid_w, int32_t last_w)
{
    o->inv_area[0] = recip_area(first_w, o->block_h);
    o->inv_area[1] = recip_area(mid_w, o->block_h);
    o->inv_area[2] = recip_area(last_w, o->block_h);
    o->inv_area[3] = recip_area(first_w, o->last_h);
    o->inv_area[4] = recip_area(mid_w, o->last_h);
    o->inv_area[5] = recip_area(last_w, o->last_h);
}

// Turns a histogram into a 10-bit equalisation curve. Entry i is the share of counts in the bins
// below i, scaled to 1024 and held to 1023, then smoothed over nine points. Dropping 6 bits from
// each bin first leaves headroom for the later shift by 10, but bins under 64 then count as empty.
void equalize(drc_core_ctx_t *c, const uint32_t *h, uint16_t *out)
{
    uint32_t *cum = c->eq_cum;
    uint16_t *t = c->eq_tmp;
    cum[0] = 0;
    for (uint32_t i = 0; i < DRC_HIST_BINS; i++)
        cum[i + 1] = cum[i] + (h[i] >> 6);
    const uint32_t total = cum[DRC_HIST_BINS];
    for (uint32_t i = 0; i < DRC_POINTS; i++) {
        // With no counts left the curve becomes a straight line, 0, 3, 7, 11 and so on up to 1023,
        // rather than a division by zero.
        if (total == 0)
            t[i] = static_cast<uint16_t>(clampi(4 * static_cast<int32_t>(i) - 1, 1023, 0));
        else
            t[i] = static_cast<uint16_t>(clamp64((cum[i] << 10) / total, 1023, 0));
    }
    for (uint32_t j = 0; j < DRC_POINTS; j++) {
        // The ends are copied unsmoothed, since a nine-point window would reach below index 0 and
        // would pull the end values towards the middle.
        if (j < 4 || j > 251) {
            out[j] = t[j];
            continue;
        }
        uint32_t s = 0;
        for (uint32_t k = j - 4; k <= j + 4; k++)
            s += t[k];
        out[j] = static_cast<uint16_t>(s / 9);
    }
}

// A bin is a peak when no bin within two places is higher, so every bin of a wide plateau counts.
// The three highest are kept by insertion, tallest first; unfilled places stay 0. An all-zero
// histogram therefore reports bins 255, 254 and 253.
void find_peaks(const uint32_t *h, drc_fw_out_stat *st)
{
    uint32_t best_v[3] = {0, 0, 0};
    uint16_t best_i[3] = {0, 0, 0};
    int found = 0;
    for (int i = 0; i < static_cast<int>(DRC_HIST_BINS); i++) {
        bool peak = true;
        for (int k = i - 2; k <= i + 2 && peak; k++) {
            const int j = k < 0 ? 0 : (k > 255 ? 255 : k);
            if (h[j] > h[i])
                peak = false;
        }
        if (!peak)
            continue;
        // Bins come in increasing order, so ">=" ranks a later equal value first.
        int pos = found;
        while (pos > 0 && h[i] >= best_v[pos - 1])
            pos--;
        if (pos >= 3)
            continue;
        for (int m = (found < 3 ? found : 2); m > pos; m--) {
            best_v[m] = best_v[m - 1];
            best_i[m] = best_i[m - 1];
        }
        best_v[pos] = h[i];
        best_i[pos] = static_cast<uint16_t>(i);
        if (found < 3)
            found++;
    }
    for (int k = 0; k < 3; k++)
        st->peak_bin[k] = best_i[k];
    st->top_peak = (h[255] > h[254] && h[255] > h[253]) ? 1 : 0;
}

// Starts the history from every fourth point of two calibration curves and outputs them at once,
// so the block has usable curves before any statistics arrive.
void reset_state(drc_core_ctx_t *c, drc_dynamic_out *out)
{
    c->frame_count = 0;
    memset(c->prev_avermat, 0, sizeof c->prev_avermat);
    memset(out, 0, sizeof *out);
    for (uint32_t k = 0; k < DRC_OUT_POINTS; k++) {
        c->prev_curve_a[k] = K(c).curve_c0[4 * k];
        c->prev_curve_b[k] = K(c).curve_c2[4 * k];
        out->curve_a[k] = c->prev_curve_a[k];
        out->curve_b[k] = c->prev_curve_b[k];
    }
}

uint8_t byte_clip(int64_t v)
{
    return static_cast<uint8_t>(clamp64(v, 255, 0));
}

}  // namespace

int drc_core_init(drc_core_ctx_t **ctx, const drc_calib_t *calib)
{
    if (ctx == nullptr || calib == nullptr)
        return -1;
    auto *c = static_cast<drc_core_ctx_t *>(memory_alloc(sizeof(drc_core_ctx_t)));
    if (c == nullptr)
        return -1;
    memset(c, 0, sizeof(*c));
    c->calib = *calib;
    *ctx = c;
    return 0;
}

int drc_core_set_calib_param(drc_core_ctx_t *ctx, const drc_calib_t *calib)
{
    if (ctx == nullptr || calib == nullptr)
        return -1;
    // The history is left alone, so new tables come in through the damping of the following
    // frames, not as a jump.
    ctx->calib = *calib;
    return 0;
}

int drc_core_prepare(drc_core_ctx_t *ctx, const drc_basic_cfg_t *basic, drc_core_basic_out_t *out)
{
    if (ctx == nullptr || basic == nullptr || out == nullptr)
        return -1;
    const int32_t W = basic->width, H = basic->height, stripes = basic->stripes;
    // Below 32 pixels a block is 0 wide (the reciprocals divide by it).
    if (W < DRC_MIN_IMAGE_SIDE || H < DRC_MIN_IMAGE_SIDE) {
        ISP_LOGE("fw", "drc: image %dx%d outside the block grid\n", (int)W, (int)H);
        return -1;
    }
    // One record per back-end pipe: a count past them has nowhere to go. A
    // count below two is the single-stripe geometry.
    if (stripes > static_cast<int32_t>(DRC_MAX_STRIPES)) {
        ISP_LOGE("fw", "drc: %d stripes\n", (int)stripes);
        return -1;
    }
    drc_core_basic_out_t *o = &out[0];
    // Block sizes are rounded down to even and the sixteenth column and row take what is left. For
    // 1920 x 1080 the blocks are 120 x 66 and the last row is 90 high.
    const int32_t bw = (W / 16) & ~1, bh = (H / 16) & ~1;
    const int32_t lw = W - 15 * bw, lh = H - 15 * bh;
    // The record's positions and sizes are 16-bit: a size whose last column,
    // block or last row would not fit them would be cut to its low bits.
    if (W - 1 > 0xFFFF || bh > 0xFFFF || lh > 0xFFFF) {
        ISP_LOGE("fw", "drc: image %dx%d outside the block grid\n", (int)W, (int)H);
        return -1;
    }
    o->blocks_x = 16;
    o->blocks_y = 16;
    o->block_w = static_cast<uint16_t>(bw);
    o->block_h = static_cast<uint16_t>(bh);
    o->last_w = static_cast<uint16_t>(lw);
    o->last_h = static_cast<uint16_t>(lh);
    o->stripe_last_w = static_cast<uint16_t>(lw);
    // Reciprocals in Q16. The mid values use the distance between the centres of the last two
    // blocks: for heights 66 and 90 that is 33 + 45 = 78, giving 840. The smallest block side is
    // 2, so 32768 still fits 16 bits.
    o->inv_block_w = static_cast<uint16_t>(65536 / bw);
    o->inv_mid_w = static_cast<uint16_t>(65536 / ((lw >> 1) + (bw >> 1)));
    o->inv_last_w = static_cast<uint16_t>(65536 / lw);
    o->inv_block_h = static_cast<uint16_t>(65536 / bh);
    o->inv_mid_h = static_cast<uint16_t>(65536 / ((lh >> 1) + (bh >> 1)));
    o->inv_last_h = static_cast<uint16_t>(65536 / lh);
    set_area(o, bw, bw, lw);
    o->start_col = 0;
    o->num_cols = 16;
    o->first_w = 0;
    o->one = 1;
    o->start_x = 0;
    o->end_x = static_cast<uint16_t>(W - 1);
    o->end2_x = static_cast<uint16_t>(W - 1);
    o->ext_a = 0;
    o->ext_b = 0;
    o->width_m1 = W - 1;
    o->height_m1 = H - 1;
    const uint8_t consts[5] = {1, 55, 183, 18, 1};
    memcpy(o->consts, consts, sizeof consts);

    if (stripes == 2) {
        drc_core_basic_out_t *o2 = &out[1];
        *o2 = *o;
        // r is how far the first stripe reaches into a block. The column numbers below hold when
        // the cut falls inside column 7 or right after it: with 120-wide blocks and a first stripe
        // of 880, r is 40.
        const int32_t r = static_cast<int32_t>(basic->stripe_w[0]) % bw;
        o->stripe_last_w = static_cast<uint16_t>(r != 0 ? r : bw);
        set_area(o, bw, bw, o->stripe_last_w);
        o->start_col = 0;
        o->num_cols = 8;
        o->first_w = 0;
        // A block cut by the stripe border is handled by both stripes. Pipe 1 then starts at
        // column 7, records the 40 pixels already covered and uses the remaining 80 for its first
        // area; a cut on a block border gives 8 whole columns each.
        if (r != 0) {
            o2->start_col = 7;
            o2->num_cols = 9;
            o2->first_w = static_cast<uint16_t>(r);
            set_area(o2, bw - r, bw, lw);
        } else {
            o2->start_col = 8;
            o2->num_cols = 8;
            o2->first_w = 0;
            set_area(o2, bw, bw, lw);
        }
    }
    // Replaces the full-image positions set above by each stripe's own. The ends are inclusive,
    // hence the subtraction of one.
    if (stripes > 1) {
        for (int32_t s = 0; s < stripes; s++) {
            drc_core_basic_out_t *p = &out[s];
            p->start_x = basic->start_x[s];
            p->end_x = static_cast<uint16_t>(basic->stripe_w[s] - 1);
            p->end2_x = static_cast<uint16_t>(basic->end_x[s] - 1);
            p->ext_a = basic->ext_a[s];
            p->ext_b = basic->ext_b[s];
        }
    }
    return 0;
}

int drc_core_exec(drc_core_ctx_t *c, uint32_t schedule_flag, const drc_dynamic_in_t *in, const drc_hw_state_t *hw,
                  drc_fw_out_stat *st, drc_dynamic_out *out)
{
    if (c == nullptr || in == nullptr || hw == nullptr || st == nullptr || out == nullptr)
        return -1;
    // A reset call needs no AE table or histogram and leaves st unwritten. Without it the history
    // is still zero from init, and the first frame would output all-zero curves.
    if (schedule_flag == 1) {
        reset_state(c, out);
        return 0;
    }
    // The frame reads the AE table and the histogram; without either there is
    // nothing to read them from.
    if (in->tbl_ae == nullptr || in->hist == nullptr)
        return -1;

    c->frame_count += 1;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < DRC_HIST_BINS; i++)
        sum += in->hist[i];
    // An empty histogram counts as 1 so that the division below is defined; the bins are zero, so
    // the scaled histogram stays zero too.
    st->hist_sum = sum != 0 ? sum : 1;
    // Only the low 16 bits are kept: the hardware's field is that wide, and
    // very small histograms scale by the truncated factor.
    const uint32_t norm = (kHistNormNum / st->hist_sum) & 0xFFFFu;
    st->hist_norm = static_cast<uint16_t>(norm);

    uint32_t s_sum = 0;
    for (uint32_t i = 0; i < DRC_BLOCKS; i++) {
        const uint32_t s = hw->blk_stat[i];
        s_sum += s;
        // Drops two bits, so 1023 becomes 255. This is the undamped value; the last loop over the
        // blocks replaces it.
        out->avermat[i] = static_cast<int16_t>(clampi(static_cast<int16_t>(static_cast<uint16_t>(s >> 2)), 255, 0));
    }
    const uint32_t mean = s_sum >> 8;
    uint32_t var = 0, var72 = 0;
    for (uint32_t i = 0; i < DRC_BLOCKS; i++) {
        const int32_t q = static_cast<int32_t>(hw->blk_stat[i] >> 2);
        // A negative difference wraps in unsigned arithmetic, but its square is still right modulo
        // 2^32, so no absolute value is needed.
        const uint32_t d = static_cast<uint32_t>(q - static_cast<int32_t>(mean >> 2));
        const uint32_t d72 = static_cast<uint32_t>(q - 72);
        var += d * d;
        var72 += d72 * d72;
    }
    st->block_mean = mean;
    st->block_var = var >> 8;
    st->block_var72 = var72 >> 8;

    for (uint32_t k = 0; k < DRC_ALPHA_POINTS; k++) {
        out->alpha_base[k] = K(c).alpha_base[k];
        out->alpha_scaled[k] = K(c).alpha_gain[k];
    }

    uint32_t *hs = c->hist_scaled;
    uint32_t total = 0;
    for (uint32_t i = 0; i < DRC_HIST_BINS; i++) {
        // Scaling makes the later thresholds independent of image size: 2073600 pixels give a
        // factor of 25 and a scaled total of about 3.24 million. The factor times the sum never
        // exceeds the numerator, so the product can't overflow.
        hs[i] = (in->hist[i] * norm) >> 4;
        total += hs[i];
    }
    uint32_t high = 0, low = 0;
    bool any = false;
    for (uint32_t i = 0; i < DRC_HIST_BINS; i++) {
        // Bins whose scaled count is under 16 are ignored as noise when finding the occupied
        // range; if none qualifies, both ends are 0.
        if ((hs[i] >> 4) == 0)
            continue;
        if (!any)
            low = i;
        high = i;
        any = true;
    }
    st->hist_high = static_cast<uint16_t>(high);
    st->hist_low = static_cast<uint16_t>(low);
    find_peaks(hs, st);

    uint32_t dark = 0, bright = 0, lowsum = 0;
    for (uint32_t i = 0; i <= 4; i++)
        dark += hs[i];
    for (uint32_t i = 0; i <= 6; i++)
        lowsum += hs[i];
    for (uint32_t i = 220; i < DRC_HIST_BINS; i++)
        bright += hs[i];
    const uint32_t tdiv = total != 0 ? total : 1;
    // The dark share is in percent and the bright share in quarter percent, so after the cap at 32
    // the dark blend is complete at 32 percent and the bright one at 8 percent.
    st->dark_ratio = 100 * dark / tdiv;
    st->bright_ratio = 400 * bright / tdiv;
    const uint32_t level = total >> 8;
    st->low_ratio = (lowsum << 10) / (level != 0 ? level : 1);
    st->hist_level = level;
    // The average bin in units of 1024 counts: 8 bits for the number of bins and 10 for the unit,
    // matching the shift applied to each bin below.
    const int32_t m = level != 0 ? static_cast<int32_t>(total >> 18) : 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < DRC_HIST_BINS; i++) {
        const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(hs[i] >> 10) - m);
        v += d * d;
    }
    st->hist_spread = (mean * (v >> 8)) / 220;
    st->hist_range = static_cast<uint32_t>(clampi(static_cast<int32_t>(high) - static_cast<int32_t>(low), 255, 0));
    // Optional weighting by the distance of the mean from 120: at 120 the spread becomes 0, and at
    // 340 it is unchanged.
    if (K(c).spread_mode != 0) {
        const uint32_t dist = mean > 120 ? mean - 120 : 120 - mean;
        st->hist_spread = (st->hist_spread * dist) / 220;
    }

    const uint32_t expo = in->tbl_ae[3], gain = in->tbl_ae[4];
    const uint32_t e = (expo * in->tbl_ae[5]) / 100000u;
    // The 5000 stands in when the scaled exposure rounds to zero and the ratio can't be formed.
    st->lum_per_expo = e != 0 ? ((mean >> 2) * 20) / e : 5000;

    // The cap at 32 keeps 32 - w from wrapping below zero, as both are unsigned. With a dark share
    // of 10, mix_b takes 22/32 of curve_c2 and 10/32 of curve_c3.
    const uint32_t w1 = st->dark_ratio < 32 ? st->dark_ratio : 32;
    const uint32_t w2 = st->bright_ratio < 32 ? st->bright_ratio : 32;
    for (uint32_t k = 0; k < DRC_POINTS; k++) {
        c->mix_b[k] = static_cast<uint16_t>(
            ((32 - w1) * K(c).curve_c2[k] + w1 * K(c).curve_c3[k]) >> 5);
        c->mix_a[k] = static_cast<uint16_t>(
            ((32 - w2) * K(c).curve_c0[k] + w2 * K(c).curve_c1[k]) >> 5);
    }

    for (uint32_t p = 0; p < 3; p++) {
        for (uint32_t i = 0; i < DRC_HIST_BINS; i++) {
            // k counts the leading knots at or below bin i and so selects the interval's limits;
            // the knots have to be in ascending order. The upper limit bounds how steep the
            // equalised curve can get, and the lower one keeps sparse ranges from going flat.
            uint32_t k = 0;
            while (k < DRC_CLIP_KNOTS && i >= K(c).clip_knots[p][k])
                k++;
            const int32_t upper = K(c).clip_limits[p][k][0], lower = K(c).clip_limits[p][k][1];
            c->hist_clip[p][i] = static_cast<uint32_t>(clampi(static_cast<int32_t>(hs[i]), upper, lower));
        }
    }
    equalize(c, c->hist_clip[0], c->eq1);
    equalize(c, c->hist_clip[1], c->eq2);
    equalize(c, c->hist_clip[2], c->eq3);

    // Stretches the occupied range to full scale: with 200 as the highest bin, entry 100 is 511
    // and entries from 200 on are 1023. The floor of 32 limits the slope for very dark frames and
    // avoids dividing by zero on an empty histogram.
    const int32_t n = clampi(high, 1023, 32);
    for (int32_t i = 0; i < static_cast<int32_t>(DRC_POINTS); i++)
        c->ramp[i] = static_cast<uint16_t>(i < n ? i * 1023 / n : 1023);

    int32_t pw = 0;
    for (uint32_t i = 0; i < DRC_HIST_BINS; i++) {
        // Only the part of a bin above 40 units counts, so pw grows when the histogram is
        // concentrated in a few tall bins. That lowers the ramp's weight q[1] and raises q[0] by
        // the same amount.
        const int32_t x = static_cast<int32_t>(hs[i] >> 10) - 40;
        if (x > 0)
            pw += x;
    }
    int32_t q[4];
    q[1] = interp(pw, Drc_Weight[1][0], Drc_Weight[1][2], Drc_Weight[1][1], Drc_Weight[1][3]);
    q[0] = 128 - q[1];
    q[2] = interp(st->block_var, Drc_Weight[2][0], Drc_Weight[2][2], Drc_Weight[2][1], Drc_Weight[2][3]);
    q[3] = interp(st->block_var72, Drc_Weight[3][0], Drc_Weight[3][2], Drc_Weight[3][1], Drc_Weight[3][3]);
    int32_t W[4];
    // Each raw weight is centred on its table value, shifted by the calibration bias and limited.
    // With zero biases and pw at most 32, q[0] and q[1] are both 64, and the four weights become
    // 64, 32, 0 and 0.
    for (int k = 0; k < 4; k++) {
        const int16_t raw = static_cast<int16_t>(q[k] - Part_Thd_Mean[k] + bias_of(c, k));
        W[k] = clampi(raw, Part_Thd[k][0], Part_Thd[k][1]);
    }
    // The first weight has a lower limit of 64, so the sum can't be zero and the divisions below
    // are defined.
    const int32_t S = W[0] + W[1] + W[2] + W[3];
    for (uint32_t k = 0; k < DRC_POINTS; k++) {
        const int32_t ramp = c->ramp[k], e3 = c->eq3[k];
        const int32_t a = (W[0] * c->mix_a[k] + W[1] * ramp + W[2] * c->eq1[k] + W[3] * e3) / S;
        const int32_t b = (W[0] * c->mix_b[k] + W[1] * ramp + W[2] * c->eq2[k] + W[3] * e3) / S;
        c->mix_a[k] = static_cast<uint16_t>(a);
        c->mix_b[k] = static_cast<uint16_t>(b);
    }

    // The damping factors are the share of the previous frame out of 256. At 256 the first frame
    // after a reset repeats the stored history, and newly computed curves first take effect on the
    // second.
    int32_t d1 = 256, d2 = 256;
    if (c->frame_count > 1) {
        d1 = clampi(K(c).damp_curve, 256, 0);
        d2 = clampi(K(c).damp_avermat, 256, 0);
    }
    // Only every fourth curve point is output. With a damping of 64, a new value of 800 and a
    // previous one of 400, the result is (192 * 800 + 64 * 400) / 256 = 700, which is also the
    // history for the next frame.
    for (uint32_t k = 0; k < DRC_OUT_POINTS; k++) {
        out->curve_a[k] = static_cast<uint16_t>(((256 - d1) * c->mix_a[4 * k] + d1 * c->prev_curve_a[k]) >> 8);
        out->curve_b[k] = static_cast<uint16_t>(((256 - d1) * c->mix_b[4 * k] + d1 * c->prev_curve_b[k]) >> 8);
        c->prev_curve_a[k] = out->curve_a[k];
        c->prev_curve_b[k] = out->curve_b[k];
    }

    const int64_t eg = static_cast<int64_t>((expo * gain) >> 8);
    // The attenuation rises from 0 at atten_lo to 256 at atten_hi, fading the alpha gains out as
    // exposure times gain grows. If the two limits are equal or crossed, interp returns 0 and the
    // gains stay whole.
    const int32_t att = clampi(interp(eg, K(c).atten_lo, 0, K(c).atten_hi, 256), 256, 0);
    for (uint32_t k = 0; k < DRC_ALPHA_POINTS; k++) {
        const int32_t g = ((256 - att) * K(c).alpha_gain[k]) >> 8;
        out->alpha_scaled[k] = static_cast<uint16_t>(((256 - d1) * g + d1 * c->prev_alpha[k]) >> 8);
        c->prev_alpha[k] = out->alpha_scaled[k];
    }

    // The block matrix has its own damping factor, so it can follow the scene at a different pace
    // from the curves.
    for (uint32_t i = 0; i < DRC_BLOCKS; i++) {
        out->avermat[i] = static_cast<int16_t>(((256 - d2) * out->avermat[i] + d2 * c->prev_avermat[i]) >> 8);
        c->prev_avermat[i] = out->avermat[i];
    }

    // The debug copies and status bytes are written for pipe 0 only. The copies leave out point 0
    // and drop two bits to fit a byte.
    if (in->pipe == 0) {
        for (uint32_t k = 0; k < 64; k++) {
            out->curve_a_dbg[k] = static_cast<uint8_t>(out->curve_a[k + 1] >> 2);
            out->curve_b_dbg[k] = static_cast<uint8_t>(out->curve_b[k + 1] >> 2);
        }
        uint8_t *sv = out->status;
        sv[0] = byte_clip(high);
        sv[1] = byte_clip(low);
        sv[2] = byte_clip(w2);
        sv[3] = byte_clip(w1);
        for (int k = 0; k < 4; k++)
            sv[4 + k] = byte_clip(W[k]);
        sv[8] = byte_clip(st->hist_sum >> 16);
        // Wider values take two bytes, high then low: a spread of 1000 is stored as 3 and 232.
        // Above 65535 the high byte stays at 255 and the pair no longer gives the value back.
        sv[9] = byte_clip(st->dark_ratio >> 8);
        sv[10] = static_cast<uint8_t>(st->dark_ratio & 0xFFu);
        sv[11] = byte_clip(st->hist_spread >> 8);
        sv[12] = static_cast<uint8_t>(st->hist_spread & 0xFFu);
        sv[13] = byte_clip(st->hist_range);
        sv[14] = byte_clip(st->lum_per_expo >> 8);
        sv[15] = static_cast<uint8_t>(st->lum_per_expo & 0xFFu);
        sv[16] = byte_clip(e);
    }

    CORE_PRINTF("drcPa=%d,%d;dyna=%d-%d;drcw=%d,%d,%d,%d,sum=%u;dam=%d,%d\n", (int)w2, (int)w1, (int)low, (int)n,
                (int)W[0], (int)W[1], (int)W[2], (int)W[3], (unsigned)st->hist_sum, (int)d1, (int)d2);
    return 0;
}

int drc_core_deinit(drc_core_ctx_t **ctx)
{
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
