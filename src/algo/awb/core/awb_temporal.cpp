// AWB temporal control and output gains: motion weight and filter, frame
// weight, colour-correction and lens-shading white points, colour cast and
// off-locus shift, history with its averaging, the lock against hunting with
// the light debounce, and the gains; the flash helpers.
#include <cmath>
#include <cstring>

#include "algo/awb/core/awb_core.h"
#include "algo/awb/core/awb_int.h"
#include "algo/core/core_log.h"
#include "platform/isp_log.h"

namespace {
int64_t iabs(int64_t v) { return v < 0 ? -v : v; }
int64_t imax(int64_t a, int64_t b) { return a > b ? a : b; }

// Filter step that would not move still moves by one toward the target.
uint16_t nudge(uint16_t old, int64_t next, int64_t target)
{
    // Integer truncation can stall a filter just short of its target. In awb_frame_weight_and_cc,
    // old 100, target 101 and weight 900 give 103036 >> 10 = 100 again, so the value is pushed to
    // 101. A result of 0 is not pushed.
    if (old != target && next == old && next != 0)
        next += target > old ? 1 : -1;
    // A weight of the previous frame above 1024 extrapolates past it: the
    // white point holds at the ends of its 16-bit field rather than wrap.
    return algo_sat_u16(next);
}

// Interpolates rg and bg linearly over bv within one row of four points, whose bv must fall as the
// index rises, because the lookup expects a descending table.
void bracket_row(const awb_cast_pt_t *row, double bv, double *rg, double *bg)
{
    uint32_t lo, hi;
    // The stride is counted in doubles, so the lookup steps from one point's bv to the next across
    // the rg and bg between them.
    awb_find_value_in_DOUBLE_table_max_to_min(&row[0].bv, sizeof(awb_cast_pt_t) / sizeof(double), 4, bv, &lo, &hi);
    // A single entry, or two with equal bv, would make the divisor below zero, so the point is
    // taken as it stands.
    if (lo == hi || row[lo].bv == row[hi].bv) {
        *rg = row[lo].rg;
        *bg = row[lo].bg;
        return;
    }
    // t is 1 at row[lo] and 0 at row[hi]: with bv 8 at lo, 4 at hi and 5 asked for, t is 0.25.
    const double t = (bv - row[hi].bv) / (row[lo].bv - row[hi].bv);
    *rg = row[hi].rg + (row[lo].rg - row[hi].rg) * t;
    *bg = row[hi].bg + (row[lo].bg - row[hi].bg) * t;
}

// Bilinear lookup: bv is interpolated inside the two rows that bracket the CCT, then the two
// results are interpolated over CCT. The CCT comes from p->result, so it must be set before any
// caller runs.
void cast_from_table(const awb_core_state_t *p, const uint16_t *cct_tab, const awb_cast_pt_t (*tab)[4], double *rg,
                     double *bg)
{
    uint32_t lo, hi;
    const uint32_t cct = p->result.CCT;
    awb_find_value_in_U16_table_min_to_max(cct_tab, 6, cct, &lo, &hi);
    // Bv is held in 1/1024 steps while the table's bv values are plain doubles.
    const double bv = static_cast<double>(p->Bv) / 1024.0;
    double lr, lb, hr, hb;
    bracket_row(tab[lo], bv, &lr, &lb);
    bracket_row(tab[hi], bv, &hr, &hb);
    if (lo != hi && cct_tab[lo] != cct_tab[hi]) {
        // The conversion to double comes before the subtraction because cct is unsigned and lies
        // below the upper table entry, so an integer difference would wrap. With 3000 and 4000 as
        // brackets, 3500 gives -500 / -1000 = 0.5.
        const double t = (static_cast<double>(cct) - cct_tab[hi]) / (static_cast<double>(cct_tab[lo]) - cct_tab[hi]);
        *rg = hr + (lr - hr) * t;
        *bg = hb + (lb - hb) * t;
    } else {
        *rg = lr;
        *bg = lb;
    }
}

// Divides a white-point value by a cast factor, truncating: 500 with a factor of 1.25 gives 400.
// The negated comparison also catches a factor that is not a number.
uint16_t div_cast(uint16_t v, double f)
{
    // A factor that is not positive would divide by zero or flip the sign: no cast.
    if (!(f > 0.0))
        return v;
    const double r = static_cast<double>(v) / f;
    // The limit is applied before the conversion, since converting a double too large for the
    // integer type is undefined.
    return static_cast<uint16_t>(r >= 65535.0 ? 65535 : static_cast<uint32_t>(r));
}

// Whole and thousandths of a value for a print; a value of garbage prints as
// the nearest end of the int range, or 0 when it is not a number.
void thousandths(double v, int *whole, int *frac)
{
    // Only a NaN differs from itself. The limits keep the whole part inside an int and the product
    // below inside 64 bits.
    const double c = !(v == v) ? 0.0 : (v > 2147483647.0 ? 2147483647.0 : (v < -2147483647.0 ? -2147483647.0 : v));
    // The remainder takes the sign of the value, so its absolute value is stored: -1.25 becomes -1
    // and 250.
    const int64_t m = static_cast<int64_t>(c * 1000.0);
    *whole = static_cast<int>(m / 1000);
    *frac = static_cast<int>(iabs(m % 1000));
}
}  // namespace

// Estimates how far to trust the new white point, from 0 (every valid block still) to 256 (half or
// more moving). Block averages from stat_prev are compared with those in motion_cache, which this
// pass also refreshes. awb_wp_filter_by_motion_det blends with a weight on the same 256 scale.
int32_t awb_motion_det(awb_core_state_t *p)
{
    const awb_calib_t *c = p->calib;
    // The upper 16 bits of both settings are the motion thresholds; adjust_rg_bg_by_history uses
    // the lower 16. If either setting is 0 both thresholds become 0, no block can count as still,
    // and the result is 256.
    uint32_t T1 = c->hist_wp_delta >> 16, T2 = c->hist_luma_delta >> 16;
    if (c->hist_wp_delta == 0 || c->hist_luma_delta == 0)
        T1 = T2 = 0;
    // This return comes before the loop, so the cache keeps the averages of the last frame that
    // got past it.
    if (awb_find_ae_status(p, 6) == 0)
        return 256;
    uint32_t valid = 0, still = 0;
    static const int32_t kNb[5][2] = {{0, 0}, {-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    for (int32_t r = 0; r < static_cast<int32_t>(AWB_GRID); r++)
        for (int32_t col = 0; col < static_cast<int32_t>(AWB_GRID); col++) {
            const uint32_t i = static_cast<uint32_t>(r) * AWB_GRID + static_cast<uint32_t>(col);
            const awb_blk_stat_t &s = p->stat_prev[i];
            // An empty block has no average to divide out. Clearing its flag keeps its old cache
            // entry from being matched by itself or a neighbour later.
            if (s.count == 0) {
                p->motion_cache[i][3] = 0;
                continue;
            }
            const int64_t rg = s.sum_rg / s.count, bg = s.sum_bg / s.count, luma = s.sum_luma / s.count;
            // Large start values: a block with no valid cache entry around it keeps 10000, which
            // at an average of 1024 is a change of 2500 on the 256 scale used below.
            int64_t mr = 10000, mb = 10000, ml = 10000;
            for (uint32_t k = 0; k < 5; k++) {
                const int32_t cc = col + kNb[k][0], rr = r + kNb[k][1];
                if (rr < 0 || cc < 0 || rr >= static_cast<int32_t>(AWB_GRID) || cc >= static_cast<int32_t>(AWB_GRID))
                    continue;
                const uint16_t *m = p->motion_cache[rr * AWB_GRID + cc];
                if (m[3] == 0)
                    continue;
                // The smallest difference is kept for each quantity separately, so the three
                // minima may come from different neighbours. This tolerates content that shifted
                // by one block.
                mr = mr < iabs(rg - m[0]) ? mr : iabs(rg - m[0]);
                mb = mb < iabs(bg - m[1]) ? mb : iabs(bg - m[1]);
                ml = ml < iabs(luma - m[2]) ? ml : iabs(luma - m[2]);
            }
            p->motion_cache[i][0] = static_cast<uint16_t>(rg);
            p->motion_cache[i][1] = static_cast<uint16_t>(bg);
            p->motion_cache[i][2] = static_cast<uint16_t>(luma);
            p->motion_cache[i][3] = 1;
            valid++;
            // Changes are relative, in 1/256 of the block's own average: a difference of 10 at rg
            // 512 gives 5, which passes a threshold of 6. The tests for 0 must come first because
            // the averages are divisors.
            if (rg != 0 && bg != 0 && luma != 0 && mr * 256 / rg < T1 && mb * 256 / bg < T1 && ml * 256 / luma < T2)
                still++;
        }
    // With 200 valid and 150 still blocks, 50 are moving against a half of 100, so the weight is
    // 128. With 0 or 1 valid blocks half is 0, the comparison fails and 256 is returned without
    // dividing.
    const uint32_t half = valid / 2, moving = valid - still;
    const int32_t w = moving < half ? static_cast<int32_t>(moving * 256 / half) : 256;
    CORE_PRINTF("high_thresh:%d, count_moving_blks:%4d, cur_frame_weight:%3d, ", (int)T1, (int)moving, (int)w);
    return w;
}

// Blends the frame's white point with the previous filtered one, using the motion weight raised by
// the number of grey blocks. A weight of 256 takes the new point; 0 holds the old one apart from
// nudge's single step.
void awb_wp_filter_by_motion_det(awb_core_state_t *p, awb_frame_t *f)
{
    int64_t w = p->motion_weight;
    const int64_t n = f->n_grey;
    const int64_t hi = p->c_motion_hi;
    // With both bounds unset, up to 1024 grey blocks leave the motion weight alone, and more than
    // that take the new white point whole.
    const int64_t lo = p->c_motion_lo == 0 && p->c_motion_hi == 0 ? 1024 : p->c_motion_lo;
    CORE_PRINTF("blks:%d, pre_weight:%d,", (int)n, (int)w);
    if (n > lo) {
        // The weight rises linearly to 256 between the bounds: from 64, with bounds 100 and 300
        // and 200 blocks, it becomes 64 + 192 * 100 / 200 = 160. Here lo < n < hi, so the divisor
        // is positive.
        if (n < hi)
            w += (256 - w) * (n - lo) / (hi - lo);
        else
            w = 256;
    }
    CORE_PRINTF("%d\n", (int)w);
    CORE_PRINTF("wp:(%4d, %4d), ", (int)f->wp[0], (int)f->wp[1]);
    for (uint32_t c = 0; c < 2; c++) {
        const int64_t prev = p->md_prev[c], wp = f->wp[c];
        f->wp[c] = nudge(p->md_prev[c], ((wp - prev) * w + prev * 256) >> 8, wp);
        // The filtered value is stored, not the measured one, which makes the filter recursive
        // over frames.
        p->md_prev[c] = f->wp[c];
    }
    CORE_PRINTF("after m_d filter:(%4d, %4d)\n", (int)f->wp[0], (int)f->wp[1]);
}

// Chooses the weight of the previous frame, in 1/1024, and filters the colour-correction white
// point with it. The weight is left in f->frame_w, which awb_lsc_wp_filter reads, so this has to
// run first.
void awb_frame_weight_and_cc(awb_input_t *in, awb_core_state_t *p, awb_frame_t *f)
{
    int64_t w = p->calib->frame_weight;
    // Without an earlier gain to continue from, or with stat_split at 0, the weight is 0 and the
    // new values are taken at once.
    if (p->resume_gain[0] == 0 || p->stat_split == 0) {
        w = 0;
    } else {
        const uint32_t t = awb_whole_us(in->ae_shutter_us);
        // The frame rate is derived from the shutter time: 33333 us gives 30. A time of 0 becomes
        // a huge rate, which skips the reduction below.
        const int64_t fps = t != 0 ? static_cast<int64_t>(static_cast<uint32_t>(1000000.0 / t)) : 1000000;
        const int64_t w3 = w / 3, mf = in->min_fps;
        if (fps <= 29 && w > w3) {
            // Long exposures mean fewer frames per second, so the old frame's share shrinks toward
            // a third. With weight 900, min_fps 10 and 20 fps, the ramp is 128 and the weight (128
            // * 600 + 300 * 256) >> 8 = 600. The divisor is positive because fps is at least mf
            // and at most 29 here.
            const int64_t tt = fps < mf ? 0 : ((fps - mf) * 256 / (30 - mf)) * (w - w3);
            w = (tt + w3 * 256) >> 8;
        }
    }
    CORE_PRINTF("awb_weight_frame:%d\n", (int)w);
    f->frame_w = static_cast<uint32_t>(w);
    p->frame_w = f->frame_w;
    for (uint32_t c = 0; c < 2; c++) {
        const int64_t old = p->result.cc_wp[c], wp = f->wp[c];
        // The 512 rounds to nearest, and a weight of 0 gives exactly wp.
        p->result.cc_wp[c] = nudge(static_cast<uint16_t>(old), ((old - wp) * w + wp * 1024 + 512) >> 10, wp);
    }
}

// Asks the colour-shading estimator for new lens-shading weights and moves wp_for_LSC toward them
// with the frame weight.
void awb_lsc_wp_filter(awb_input_t *in, awb_core_state_t *p, awb_frame_t *f)
{
    awb_result_t &r = p->result;
    // The target starts as the current value, so when the estimator is skipped or unreliable the
    // filter below changes nothing.
    int64_t target[2] = {r.wp_for_LSC[0], r.wp_for_LSC[1]};
    if (p->nFrame != 0 && in->AWB_CS_calib3_shading_param != nullptr && in->cs_enable != nullptr) {
        awb_acs_ctx_t &a = p->acs;
        a.calib = &p->calib->acs;
        // The cast reads stat_cur through another struct type, so awb_blk_stat_t and
        // awb_block_stat_t must keep the same layout.
        a.stat = reinterpret_cast<const awb_block_stat_t *>(p->stat_cur);
        a.wb_gain[0] = p->awb_otp_gain.rg_val;
        a.wb_gain[1] = p->awb_otp_gain.bg_val;
        a.expected_count = p->blk_area;
        a.neighbour = p->ring_nb;
        a.ref_ratio = f->wp[0];
        a.cct = r.CCT;
        a.bv = p->Bv;
        a.bv_kernel_low = p->bv_dark;
        a.bv_kernel_high = p->bv_low;
        a.bv_prior_low = p->bv_mid;
        a.bv_prior_high = p->bv_bright;
        a.bv_history = p->ae_hist_bv;
        a.bv_history_len = p->ae_hist_n;
        a.mem = &p->acs_mem;
        a.mem_pool = p;
        int16_t rel = 0, wts[ACS_ILLUMINANTS] = {0, 0, 0};
        // The lens-shading module hands out its colour-shading matrices alone
        // (not a whole output record); the gains it applies this frame are
        // the shared table's, which cs_enable points to.
        using cs_matrix_t = const uint16_t(*)[LSC_CS_CHANNELS][ACS_GRID][ACS_GRID];
        using online_t = const uint16_t(*)[ACS_GRID][ACS_GRID];
        (void)calc_AWB_CS_factor(&a, static_cast<cs_matrix_t>(in->AWB_CS_calib3_shading_param),
                                 static_cast<online_t>(in->cs_enable), &rel, wts);
        // Only the first two weights become the target, and only when the estimator reports a
        // positive reliability.
        if (rel > 0) {
            target[0] = wts[0];
            target[1] = wts[1];
        } else {
            CORE_PRINTF("cur frame ACS is not reliable.\n");
        }
    }
    const int64_t w = f->frame_w;
    for (uint32_t c = 0; c < 2; c++) {
        const int64_t old = r.wp_for_LSC[c];
        r.wp_for_LSC[c] = nudge(static_cast<uint16_t>(old), (old * w + target[c] * (1024 - w)) >> 10, target[c]);
    }
    CORE_PRINTF("wp_for_LSC after IIR:%d, %d\n", (int)r.wp_for_LSC[0], (int)r.wp_for_LSC[1]);
    awb_md_u16(p, 462, r.wp_for_LSC[0]);
    awb_md_u16(p, 464, r.wp_for_LSC[1]);
}

// Looks up the colour cast for the current CCT and Bv, stores it in 1/1024 units and divides it
// out of the restricted white point. The division uses the unrounded factors.
// awb_shift_for_off_CT_locus reads the stored cast, so this must run before it.
void awb_color_cast_for_gain(awb_core_state_t *p, awb_result_t *r)
{
    double rg, bg;
    cast_from_table(p, p->calib->cast_cct, p->calib->cast, &rg, &bg);
    r->cast[0] = static_cast<uint16_t>(awb_u32_of(rg * 1024));
    r->cast[1] = static_cast<uint16_t>(awb_u32_of(bg * 1024));
    awb_md_u16(p, 466, r->cast[0]);
    awb_md_u16(p, 468, r->cast[1]);
    r->final_wp[0] = div_cast(r->restricted_wp[0], rg);
    r->final_wp[1] = div_cast(r->restricted_wp[1], bg);
}

// Blends the on-locus cast with a second one from an off-locus table, according to the squared
// distance near_ct_d2 from the locus, and replaces both the cast and the final white point.
void awb_shift_for_off_CT_locus(awb_core_state_t *p, awb_result_t *r, const awb_frame_t *f)
{
    (void)f;
    const awb_calib_t *c = p->calib;
    const double d2 = p->near_ct_d2;
    // Up to a third of ref_radius the on-locus cast is used alone, from two thirds the off-locus
    // one. With a radius of 90 the squared limits are 900 and 3600, so a squared distance of 1800
    // gives a = 900 / 2700 = 0.333.
    const double r1 = p->ref_radius / 3, o1 = static_cast<double>(2 * static_cast<uint64_t>(p->ref_radius) / 3);
    const double r2 = r1 * r1, o2 = o1 * o1;
    double srg, sbg;
    if (p->up_or_down_locus == 0)
        cast_from_table(p, c->offlocus_cct0, c->offlocus0, &srg, &sbg);
    else
        cast_from_table(p, c->offlocus_cct1, c->offlocus1, &srg, &sbg);
    awb_md_u16(p, 470, awb_u32_of(srg * 1024));
    awb_md_u16(p, 472, awb_u32_of(sbg * 1024));
    double a;
    if (d2 < r2)
        a = 0.0;
    else if (d2 < o2 && o2 != r2)
        a = (d2 - r2) / (o2 - r2);
    else
        a = 1.0;
    // These are the values awb_color_cast_for_gain stored; they must be read before the blended
    // cast overwrites them.
    const double crg = r->cast[0] / 1024.0, cbg = r->cast[1] / 1024.0;
    const double mrg = a * srg + (1 - a) * crg, mbg = a * sbg + (1 - a) * cbg;
    r->cast[0] = static_cast<uint16_t>(awb_u32_of(mrg * 1024));
    r->cast[1] = static_cast<uint16_t>(awb_u32_of(mbg * 1024));
    // The division starts again from restricted_wp, not from final_wp, so the on-locus cast is not
    // applied twice.
    r->final_wp[0] = div_cast(r->restricted_wp[0], mrg);
    r->final_wp[1] = div_cast(r->restricted_wp[1], mbg);
    awb_md_u16(p, 474, r->cast[0]);
    awb_md_u16(p, 476, r->cast[1]);
    awb_md_u16(p, 478, awb_u32_of(a * 1024));
    awb_md_u16(p, 480, static_cast<uint32_t>(p->up_or_down_locus));
    int w0, f0, w1, f1, w2, f2, w3, f3, w4, f4;
    thousandths(srg, &w0, &f0);
    thousandths(sbg, &w1, &f1);
    thousandths(crg, &w2, &f2);
    thousandths(cbg, &w3, &f3);
    thousandths(a, &w4, &f4);
    CORE_PRINTF("WP off locus shift: (%d.%03d, %d.%03d), on locus shift:(%d.%03d, %d.%03d)\n", w0, f0, w1, f1, w2, f2,
                w3, f3);
    CORE_PRINTF("awb_off_locus_weight = %d.%03d;\n up_or_down_locus = %d;\n", w4, f4, (int)p->up_or_down_locus);
    int m0, n0, m1, n1;
    thousandths(mrg, &m0, &n0);
    thousandths(mbg, &m1, &n1);
    CORE_PRINTF("nearest_wp_on_CT_locus:%d,%d; WP shift: (%d.%03d, %d.%03d), CT:%d, off locus weight: %d.%03d \n",
                (int)p->near_ct[0], (int)p->near_ct[1], m0, n0, m1, n1, (int)r->CCT, w4, f4);
}

// Appends a white point and its light type. Index 0 is the oldest entry and awb_hist_n - 1 the
// newest, an order the hunting and averaging code relies on.
void update_awb_history(uint16_t rg, uint16_t bg, int32_t light, awb_core_state_t *p)
{
    if (p->awb_hist_n < AWB_HIST_MAX) {
        CORE_PRINTF("add awb history non-full\n");
    } else {
        // Source and destination overlap, hence memmove. Both arrays must shift together because
        // they share one index.
        memmove(p->awb_hist, p->awb_hist + 1, (AWB_HIST_MAX - 1) * sizeof p->awb_hist[0]);
        memmove(p->awb_hist_light, p->awb_hist_light + 1, (AWB_HIST_MAX - 1) * sizeof p->awb_hist_light[0]);
        // The count steps back by one so that the shared code below writes the last slot and
        // restores the full count.
        p->awb_hist_n = AWB_HIST_MAX - 1;
        CORE_PRINTF("add awb history full\n");
    }
    p->awb_hist[p->awb_hist_n][0] = rg;
    p->awb_hist[p->awb_hist_n][1] = bg;
    p->awb_hist_light[p->awb_hist_n] = light;
    p->awb_hist_n++;
}

// Holds the white point and light steady in two stages: a lock that substitutes the last values
// seen with grey blocks, then a debounce of the light type. Both wp and light are read and
// rewritten, and the lock state is returned.
uint32_t awb_hunting_remove(uint16_t *wp, int32_t *light, uint32_t n_grey, awb_core_state_t *p)
{
    // The loops below look back up to 10 and 20 steps, and entry hn - 2 is read directly. Until
    // the histories are long enough, the remembered values simply follow the input.
    if (p->awb_hist_n < 12 || p->ae_hist_n < 22) {
        p->lock_wp[0] = wp[0];
        p->lock_wp[1] = wp[1];
        p->lock_light = *light;
        p->cur_light = *light;
        awb_md_u16(p, 490, p->is_locked);
        return p->is_locked;
    }
    const int64_t R = p->ref_radius;
    // With 25 grey blocks or fewer, luma may vary by a fifth between frames and a jump counts from
    // a quarter of the radius. With more blocks the limits are a fifteenth and half the radius.
    const int64_t N = n_grey <= 25 ? 5 : 15, D = n_grey <= 25 ? R / 4 : R / 2, D2 = D * D;
    // This count of jumps or light changes feeds the log messages only; the lock decisions use
    // lock_hunt.
    uint32_t h = 0;
    const uint32_t hn = p->awb_hist_n;
    for (uint32_t s = 0; s < 10 && s + 1 < hn; s++) {
        const uint32_t k = hn - 1 - s;
        if (awb_d2(p->awb_hist[k][0], p->awb_hist[k][1], p->awb_hist[k - 1][0], p->awb_hist[k - 1][1]) > D2 ||
            p->awb_hist_light[k] != p->awb_hist_light[k - 1])
            h++;
    }
    const bool was_locked = p->is_locked != 0;
    if (was_locked) {
        // Restarts the observation window. The counter passes 30 on the 31st locked call, which
        // tests for a quiet window further down; if the lock holds, the next call starts over.
        if (p->lock_frames > 30) {
            p->lock_frames = 0;
            p->lock_hunt = 0;
        }
        if (awb_d2(p->awb_hist[hn - 1][0], p->awb_hist[hn - 1][1], p->awb_hist[hn - 2][0], p->awb_hist[hn - 2][1]) > D2)
            p->lock_hunt++;
    }
    bool steady = true;
    for (uint32_t s = 0; s < 20 && s + 1 < p->ae_hist_n && steady; s++) {
        const uint32_t k = p->ae_hist_n - 1 - s;
        const int64_t dl = iabs(static_cast<int64_t>(p->ae_hist_luma[k]) - p->ae_hist_luma[k - 1]);
        // Exposure is steady when bv is identical from frame to frame and luma moves by no more
        // than the larger of 10 and luma / N: at luma 300 that is 60 for N = 5 and 20 for N = 15.
        steady = dl <= imax(10, p->ae_hist_luma[k] / N) && p->ae_hist_bv[k] == p->ae_hist_bv[k - 1];
    }
    if (!was_locked) {
        // Without grey blocks the measurement has nothing to rest on, so while exposure is steady
        // the last remembered values are used instead.
        if (steady && n_grey == 0) {
            p->is_locked = 1;
            wp[0] = p->lock_wp[0];
            wp[1] = p->lock_wp[1];
            *light = p->lock_light;
            p->lock_frames = 0;
            p->lock_hunt = 0;
            awb_md_u16(p, 486, 1);
            CORE_PRINTF("AWB is Locked because hunting frames: %d or No gray blocks: %d\n", (int)h, (int)n_grey);
        } else if (n_grey != 0) {
            // Frames with grey blocks keep the remembered values fresh, so that a later lock has a
            // measured point to return to.
            p->lock_wp[0] = wp[0];
            p->lock_wp[1] = wp[1];
            p->lock_light = *light;
        }
    } else {
        p->lock_frames++;
        // Unsteady exposure ends the lock at once. Otherwise it takes a full window without a jump
        // and more than 25 grey blocks.
        if (!steady || (p->lock_frames > 30 && p->lock_hunt == 0 && n_grey > 25)) {
            p->is_locked = 0;
            awb_md_u16(p, 488, 1);
            CORE_PRINTF("AWB unlock info, is_AE_steady:%d, hunting_frames: %d, n_gray_blks: %d\n", (int)steady, (int)h,
                        (int)n_grey);
        } else {
            wp[0] = p->lock_wp[0];
            wp[1] = p->lock_wp[1];
            *light = p->lock_light;
        }
    }
    // The debounce runs after the lock, so it sees the light the lock has chosen. A light equal to
    // the second newest history entry is accepted directly.
    if (p->pending == 0) {
        if (p->awb_hist_light[hn - 2] == *light) {
            p->cur_light = *light;
        } else {
            p->pending = 1;
            p->pend_light = *light;
            p->pend_cnt = 0;
            *light = p->cur_light;
        }
    } else if (*light == p->pend_light) {
        // The first sighting sets the count to 0 and five repeats must follow, so a new light is
        // reported on its sixth call in a row.
        p->pend_cnt++;
        if (p->pend_cnt < 5) {
            *light = p->cur_light;
        } else {
            p->pending = 0;
            p->cur_light = *light;
        }
    } else {
        // A different light while one is pending restarts the count for the newcomer, and the old
        // light is still reported.
        p->pend_light = *light;
        p->pend_cnt = 0;
        *light = p->cur_light;
    }
    if (p->is_locked != 0)
        CORE_PRINTF("AWB is locked!\n");
    awb_md_u16(p, 490, p->is_locked);
    return p->is_locked;
}

// Steadies the white point by averaging the history when one light group dominates and exposure,
// luma and white point have varied little. If no branch matches, wp and light stay as passed in.
void adjust_rg_bg_by_history(uint16_t *wp, int32_t *light, awb_core_state_t *p)
{
    const awb_calib_t *c = p->calib;
    const int64_t Lr = c->hist_luma_range, Ld = c->hist_luma_delta & 0xffff, Wd = c->hist_wp_delta & 0xffff,
                  Er = c->hist_exp_range;
    if (p->awb_hist_n < 4 || p->ae_hist_n < 6) {
        CORE_PRINTF("Not enough history\n");
        return;
    }
    int64_t na = 0, nf = 0, nd = 0, sa[2] = {0, 0}, sf[2] = {0, 0}, sd[2] = {0, 0}, step = 0;
    for (uint32_t k = 0; k < p->awb_hist_n; k++) {
        // A light in none of the three groups adds to no count or sum, but its entry still takes
        // part in the step measurement below.
        const int32_t t = p->awb_hist_light[k];
        int64_t *s = nullptr;
        if (is_A_light(t)) {
            na++;
            s = sa;
        } else if (is_indoor_light(t)) {
            nf++;
            s = sf;
        } else if (is_outdoor_light(t)) {
            nd++;
            s = sd;
        }
        if (s != nullptr) {
            s[0] += p->awb_hist[k][0];
            s[1] += p->awb_hist[k][1];
        }
        if (k > 0) {
            // Distances stay squared and are compared with Wd * Wd later, which avoids a square
            // root.
            const int64_t d = awb_d2(p->awb_hist[k][0], p->awb_hist[k][1], p->awb_hist[k - 1][0], p->awb_hist[k - 1][1]);
            step = d > step ? d : step;
        }
    }
    const uint32_t n = p->ae_hist_n;
    int64_t sum = 0, mn = p->ae_hist_bv[0], mx = p->ae_hist_bv[0], lmn = p->ae_hist_luma[0], lmx = p->ae_hist_luma[0];
    int64_t dbv = 0, dl = 0;
    for (uint32_t k = 0; k < n; k++) {
        const int64_t b = p->ae_hist_bv[k], l = p->ae_hist_luma[k];
        sum += b;
        mn = b < mn ? b : mn;
        mx = b > mx ? b : mx;
        lmn = l < lmn ? l : lmn;
        lmx = l > lmx ? l : lmx;
        if (k > 0) {
            dbv = imax(dbv, iabs(b - p->ae_hist_bv[k - 1]));
            dl = imax(dl, iabs(l - p->ae_hist_luma[k - 1]));
        }
    }
    // The bv range is expressed as a percentage of the mean: 900 to 1100 around 1000 gives 20. A
    // mean of 0 counts as no variation.
    const int64_t mean = sum / n, range = mx - mn, pct = mean != 0 ? range * 100 / mean : 0, lrange = lmx - lmn;
    CORE_PRINTF(" AWB history: A cnt=%d, F cnt=%d, Day cnt=%d ", (int)na, (int)nf, (int)nd);
    CORE_PRINTF("complete exp range=%d (max=%d, min=%d)\n", (int)range, (int)mx, (int)mn);
    CORE_PRINTF("max exp delta=%d, exp ave=%d, ", (int)dbv, (int)mean);
    CORE_PRINTF("max luma delta=%d, min_luma=%d, max luma=%d", (int)dl, (int)lmn, (int)lmx);
    CORE_PRINTF("luma range=%d, wp_delta_max = %d\n", (int)lrange, (int)step);
    awb_md_u16(p, 492, static_cast<uint32_t>(na));
    awb_md_u16(p, 494, static_cast<uint32_t>(nf));
    awb_md_u16(p, 496, static_cast<uint32_t>(nd));
    awb_md_u16(p, 498, static_cast<uint32_t>(mean));
    awb_md_u16(p, 500, static_cast<uint32_t>(range));
    awb_md_u16(p, 502, static_cast<uint32_t>(dbv));
    awb_md_u16(p, 504, static_cast<uint32_t>(dl));
    awb_md_u16(p, 506, static_cast<uint32_t>(lrange));
    const uint32_t last = p->awb_hist_n - 1;
    const int64_t nr = p->awb_hist[last][0], nb = p->awb_hist[last][1];
    const int32_t nl = p->awb_hist_light[last];
    // Indoor majority: the white point becomes the rounded mean of the indoor entries alone. This
    // branch allows the widest exposure range, 2 * Er, against Er / 2 for daylight and Er / 4 for
    // A light.
    if (nf > na && nf > nd && dl < Ld && lrange < Lr && pct < 2 * Er && step < Wd * Wd) {
        wp[0] = static_cast<uint16_t>((sf[0] + nf / 2) / nf);
        wp[1] = static_cast<uint16_t>((sf[1] + nf / 2) / nf);
        CORE_PRINTF(" F average.");
        // A newest entry of A light is treated as an outlier: lowering the count removes it, and
        // the next update overwrites its slot.
        if (is_A_light(nl)) {
            p->awb_hist_n--;
            *light = 6;
            CORE_PRINTF(" A light come out while lots of F light history\n");
        }
        awb_md_u16(p, 508, 1);
    } else if (nd > na && nd > nf && dl < Ld && lrange < Lr && pct < Er / 2 && mean > p->bv_midhigh &&
               step < Wd * Wd) {
        CORE_PRINTF("AWB history: Day light History!\n");
        // Half the daylight mean and half the newest point, so it still follows change: a mean of
        // 600 and a newest value of 640 give 620.
        wp[0] = static_cast<uint16_t>((sd[0] / nd + nr) / 2);
        wp[1] = static_cast<uint16_t>((sd[1] / nd + nb) / 2);
        // A newest indoor entry does not belong to the daylight group, so it is dropped and the
        // mean is used without it.
        if (is_indoor_light(nl)) {
            p->awb_hist_n--;
            wp[0] = static_cast<uint16_t>(sd[0] / nd);
            wp[1] = static_cast<uint16_t>(sd[1] / nd);
            *light = 1;
            CORE_PRINTF("AWB history: Indoor light is changed to outdoor!\n");
        }
        awb_md_u16(p, 508, 2);
    } else if (na > nf && na > nd && nd + nf == 1 && dl < Ld / 2 && lrange < Lr / 2 && pct < Er / 4) {
        // This branch needs exactly one indoor or outdoor entry among the A lights. It leaves the
        // light type alone.
        wp[0] = static_cast<uint16_t>((sa[0] / na + nr) / 2);
        wp[1] = static_cast<uint16_t>((sa[1] / na + nb) / 2);
        if (!is_A_light(nl))
            p->awb_hist_n--;
        awb_md_u16(p, 508, 3);
        CORE_PRINTF("AWB history: a light averaged!\n");
    }
}

// Limits output gains to 1024..4095, that is 1.0 to just under 4.0 in units of 1/1024.
void awb_clamp_output_gain(uint16_t *gain)
{
    for (uint32_t i = 0; i < 4; i++)
        gain[i] = gain[i] >= 4096 ? 4095 : (gain[i] < 1024 ? 1024 : gain[i]);
}

namespace {
// Scales the four channels to the largest, which gets 1024 (1.0). For 600, 1024, 800, 1024 the
// gains are 1748, 1024, 1311, 1024. No v may be 0, so callers replace zeros first.
void gains_from_v(const int64_t *v, int64_t *g)
{
    int64_t m = v[0];
    for (uint32_t i = 1; i < 4; i++)
        m = v[i] > m ? v[i] : m;
    for (uint32_t i = 0; i < 4; i++) {
        // For large values the divisor is scaled down instead of the dividend up; the floor of 1
        // covers channels below 1024, which the shift turns into 0.
        if (m <= 0x100000)
            g[i] = (m * 1024 + v[i] / 2) / v[i];
        else
            g[i] = m / imax(1, v[i] >> 10);
    }
}

// 0x400000 / (0x4000 - blc); a level above the range gives a negative factor.
// A level of exactly 0x4000 would divide by zero: it takes the factor of the
// level below it (0x3fff), the largest there is.
int64_t blc_factor(uint16_t blc)
{
    const int64_t d = 0x4000 - static_cast<int64_t>(blc);
    // The factor is in 1/256 units, which is why callers shift right by 8: level 0 gives 256
    // (1.0), level 1024 gives 4194304 / 15360 = 273.
    return 0x400000 / (d == 0 ? 1 : d);
}

}  // namespace

// Turns a white point into output gains: the module's OTP ratios are divided out, the channels
// balanced, the result filtered against resume_gain with weight w / 1024, then scaled for black
// level and clamped. Channel order is r, gr, b, gb.
void rgb_gain_value_proc(awb_core_state_t *p, const uint16_t *wp, const uint16_t *blc, uint32_t w, uint16_t *gain)
{
    const int64_t rv = p->awb_otp_gain.rg_val, bv = p->awb_otp_gain.bg_val;
    // Rounded division by the OTP ratios, which must not be 0: a white point of 600 with rg_val
    // 1200 gives 512.
    int64_t v[4] = {(wp[0] * int64_t(1024) + rv / 2) / rv, 1024, (wp[1] * int64_t(1024) + bv / 2) / bv, 1024};
    for (uint32_t i = 0; i < 4; i++)
        v[i] = v[i] == 0 ? 1024 : v[i];
    int64_t g[4];
    gains_from_v(v, g);
    CORE_PRINTF("\nawb_gain:");
    for (uint32_t i = 0; i < 4; i++) {
        const int64_t old = p->resume_gain[i];
        // A weight above 1024 extrapolates past the previous gain: the filtered
        // gain holds at the ends of its 32-bit field rather than wrap (the
        // product saturates only where the gain lies past them anyway).
        int64_t next = algo_sat_add64(algo_sat_mul64(w, old - g[i]), g[i] * 1024 + 512) >> 10;
        // Same rule as nudge: a filter step lost to truncation still moves the gain by one toward
        // its target.
        if (next == old && old != g[i] && next != 0)
            next += g[i] > old ? 1 : -1;
        // The filter state is kept before black-level scaling and clamping, so neither feeds back
        // into later frames.
        p->resume_gain[i] = algo_sat_u32(next);
        gain[i] = algo_sat_u16(blc_factor(blc[i]) * p->resume_gain[i] >> 8);
        CORE_PRINTF("%d ", (int)gain[i]);
    }
    CORE_PRINTF("\n");
    awb_clamp_output_gain(gain);
    awb_md_u16(p, 518, gain[0]);
    awb_md_u16(p, 520, gain[1]);
    awb_md_u16(p, 522, gain[2]);
}

// Seeds the gain filter with given gains. A nonzero r also lets awb_frame_weight_and_cc use its
// configured weight instead of starting from 0.
int awb_core_set_resume_gain(awb_core_state_t *p, const wb_gain_param *gain)
{
    p->resume_gain[0] = gain->r;
    p->resume_gain[1] = gain->gr;
    p->resume_gain[2] = gain->b;
    p->resume_gain[3] = gain->gb;
    return 0;
}

// Forces a white point from a colour temperature: rg comes from the CCT curve, bg from the line
// through the two calibrated points nearest in rg.
int awb_core_set_user_CCT(awb_input_t *in, awb_core_state_t *p, uint32_t cct, uint32_t flag)
{
    (void)flag;
    // The application processor's CCT past the result's 16-bit field holds at
    // its top (the line search takes it so already); the white point derived
    // from it holds at the ends of its 16-bit fields.
    cct = cct > 0xffff ? 0xffff : cct;
    const int64_t r = CCT2rg_by_coef(p, cct);
    const uint32_t n = p->line_base_n;
    uint16_t wp[2] = {algo_sat_u16(r), 0};
    if (n >= 2) {
        int32_t a = -1, b = -1;
        int64_t da = -1, db = -1;
        for (uint32_t i = 0; i < n; i++) {
            // Points with line_t1 of 6 are passed over for the nearest point, though the second
            // search may still pick one.
            if (p->line_t1[i] == 6)
                continue;
            const int64_t d = iabs(p->line[i][0] - r);
            if (da < 0 || d < da) {
                da = d;
                a = static_cast<int32_t>(i);
            }
        }
        // If each point was passed over, the first one serves, so the index is valid.
        if (a < 0)
            a = 0;
        // With at least two points there is one besides a, so b is found whenever this loop ends.
        for (uint32_t i = 0; i < n; i++) {
            if (static_cast<int32_t>(i) == a)
                continue;
            const int64_t d = iabs(p->line[i][0] - r);
            if (db < 0 || d < db) {
                db = d;
                b = static_cast<int32_t>(i);
            }
        }
        const int64_t ar = p->line[a][0], ab = p->line[a][1], br = p->line[b][0], bb = p->line[b][1];
        // Points (600, 500) and (700, 440) with r = 620 give 500 - 60 * 20 / 100 = 488. If both
        // points lie on one side of r the line is extended; if they share the same rg, the nearest
        // point's bg is used.
        wp[1] = algo_sat_u16(br != ar ? ab + (bb - ab) * (r - ar) / (br - ar) : ab);
    } else if (n == 1) {
        wp[1] = p->line[0][1];
    }
    awb_result_t &res = p->result;
    res.cc_wp[0] = res.final_wp[0] = wp[0];
    res.cc_wp[1] = res.final_wp[1] = wp[1];
    res.CCT = static_cast<uint16_t>(cct);
    // Weight 0 applies the gains at once and also overwrites resume_gain, so later filtering
    // starts from them. With no calibrated points bg is 0, which is balanced as 1024.
    rgb_gain_value_proc(p, wp, in->blc, 0, res.gain);
    return 0;
}

namespace {
// The gains of a white point (v = its rg and bg beside two 1024s, a 0 taken
// as 1024) scaled by the black levels; no clamping, no filter state touched.
void gains_of_wp(int64_t *v, const uint16_t *blc, uint16_t *out)
{
    for (uint32_t i = 0; i < 4; i++)
        v[i] = v[i] == 0 ? 1024 : v[i];
    int64_t g[4];
    gains_from_v(v, g);
    for (uint32_t i = 0; i < 4; i++) {
        out[i] = algo_sat_u16((g[i] * blc_factor(blc[i])) >> 8);
    }
}
}  // namespace

// Derives a white point from the given gains and writes new, black-level scaled gains back over
// them. It applies neither the OTP ratios nor the filter and output clamp.
int awb_core_get_gain_for_flash(awb_core_state_t *p, awb_input_t *in, wb_gain_param *gain, wp_for_cc *wp)
{
    (void)p;
    // A gain of 0 would divide by zero: that ratio is taken as 1.0.
    wp->rg = static_cast<uint16_t>(gain->r != 0 ? (static_cast<uint32_t>(gain->gr) << 10) / gain->r : 1024);
    // The ratio is in 1/1024 units: gb 1024 over b 2048 gives 512.
    wp->bg = static_cast<uint16_t>(gain->b != 0 ? (static_cast<uint32_t>(gain->gb) << 10) / gain->b : 1024);
    CORE_PRINTF("awb_gain before flash otp: %d, %d, %d\n", (int)gain->r, (int)gain->gr, (int)gain->b);
    int64_t v[4] = {wp->rg, 1024, wp->bg, 1024};
    uint16_t out[4];
    gains_of_wp(v, in->blc, out);
    CORE_PRINTF("\nawb_gain_for_flash:");
    for (uint32_t i = 0; i < 4; i++)
        CORE_PRINTF("%u ", (unsigned)out[i]);
    gain->r = out[0];
    gain->gr = out[1];
    gain->b = out[2];
    gain->gb = out[3];
    return 0;
}

// Measures the centre 10 by 10 blocks of the current statistics and returns their mean rg and bg
// relative to the OTP ratios, as floats.
int awb_core_get_rgbg_cal_for_flash(awb_core_state_t *p, float *rg, float *bg)
{
    if (p == nullptr) {
        ISP_LOGE("fw", "%s, awb_p is NULL!\n", __func__);
        return -1;
    }
    uint64_t sr = 0, sb = 0, n = 0;
    for (uint32_t r = 11; r <= 20; r++)
        for (uint32_t c = 11; c <= 20; c++) {
            const awb_blk_stat_t &s = p->stat_cur[r * AWB_GRID + c];
            if (s.count == 0)
                continue;
            // Each block is averaged first, so blocks with few counted pixels weigh as much as
            // full ones.
            sr += s.sum_rg / s.count;
            sb += s.sum_bg / s.count;
            n++;
        }
    const uint64_t rv = p->awb_otp_gain.rg_val, bv = p->awb_otp_gain.bg_val;
    // A mean of 600 against an OTP ratio of 1200 gives 512, returned as 0.5. With no filled block
    // or an OTP ratio of 0 the output is 0 and the call still succeeds.
    const uint32_t orr = n != 0 && rv != 0 ? static_cast<uint32_t>((sr << 10) / (rv * n)) : 0;
    const uint32_t obb = n != 0 && bv != 0 ? static_cast<uint32_t>((sb << 10) / (bv * n)) : 0;
    *rg = static_cast<float>(static_cast<double>(orr) / 1024.0);
    *bg = static_cast<float>(static_cast<double>(obb) / 1024.0);
    return 0;
}

// Multiplies the block sums by the OTP ratios in place, so calling it twice on the same blocks
// applies them twice. It covers the first quarter of AWB_BLOCKS entries.
void awb_blk_info_shift_by_OTP(const awb_core_state_t *p, awb_blk_stat_t *blk)
{
    const uint64_t rv = p->awb_otp_gain.rg_val, bv = p->awb_otp_gain.bg_val;
    for (uint32_t i = 0; i < AWB_BLOCKS / 4; i++) {
        // The product is formed in 64 bits because a 32-bit sum times the ratio can overflow; 512
        // rounds the shift.
        blk[i].sum_rg = static_cast<uint32_t>((blk[i].sum_rg * rv + 512) >> 10);
        blk[i].sum_bg = static_cast<uint32_t>((blk[i].sum_bg * bv + 512) >> 10);
    }
}

// ---- dual-camera slave, a user-defined region, gains from a file name ------------------------------------
// Nothing in the firmware calls these.

namespace {
uint32_t slave_light_sum(const awb_calib_t *c, uint32_t ch)
{
    return static_cast<uint32_t>(c->light[1][ch]) + c->light[7][ch] + c->light[4][ch];
}

// A white-point value moved by a slave shift (Q10); a shift of 0 (never
// derived) leaves it, a result beyond 16 bits saturates.
uint16_t unshift(uint16_t v, int32_t shift)
{
    if (shift <= 0)
        return v;
    // Undoes the ratio from awb_core_init_slave_extra: with a shift of 1126, the other camera's
    // 550 becomes 500 here.
    const int64_t r = static_cast<int64_t>(v) * 1024 / shift;
    return static_cast<uint16_t>(r > 0xffff ? 0xffff : r);
}
}  // namespace

// Derives the ratio between the two cameras' reference lights for each channel.
// awb_core_exec_slave needs it to convert white points; until then a zero shift leaves them
// unchanged.
int awb_core_init_slave_extra(awb_core_state_t *p, const awb_calib_t *other)
{
    if (p == nullptr || p->calib == nullptr || other == nullptr)
        return -1;
    // The slave's three reference lights (1, 7, 4) against the other camera's.
    for (uint32_t ch = 0; ch < 2; ch++) {
        // The ratio is the other camera's sum over this one's, in 1/1024: 1650 against 1500 gives
        // 1126.
        const uint64_t own = slave_light_sum(p->calib, ch);
        // Lights that sum to 0 give no ratio: no shift.
        p->slave_shift[ch] = own == 0 ? 1024 : static_cast<int32_t>(slave_light_sum(other, ch) * uint64_t(1024) / own);
    }
    return 0;
}

// Takes over the other camera's result, converts its white points to this sensor and computes
// gains with this module's own OTP ratios and black levels.
int awb_core_exec_slave(awb_input_t *in, awb_core_state_t *p, const awb_result_t *other)
{
    if (in == nullptr || p == nullptr || other == nullptr)
        return -1;
    awb_result_t &res = p->result;
    // The whole record is copied; only cc_wp, final_wp and gain are adjusted afterwards, and the
    // other fields keep the other camera's values.
    res = *other;
    for (uint32_t ch = 0; ch < 2; ch++) {
        res.cc_wp[ch] = unshift(res.cc_wp[ch], p->slave_shift[ch]);
        res.final_wp[ch] = unshift(res.final_wp[ch], p->slave_shift[ch]);
    }
    CORE_PRINTF("wp:%d, %d; slave_awb_shift:%d, %d\n", (int)res.final_wp[0], (int)res.final_wp[1],
                (int)p->slave_shift[0], (int)p->slave_shift[1]);
    rgb_gain_value_proc(p, res.final_wp, in->blc, 0, res.gain);
    return 0;
}

// Computes white point and gains from the blocks touching a caller's region, without changing the
// stored result or filter state.
void awb_core_custom_region_awb(awb_input_t *in, awb_core_state_t *p, const awb_region_t *region,
                                wb_gain_param *gain, wp_for_cc *wp)
{
    const int64_t top = region->top, bottom = top + region->height;
    const int64_t left = region->left, right = left + region->width;
    // Both bounds are exclusive. A block counts when one of its edges lies inside the region in
    // each direction: rows 64 to 127 match a region from 100 to 200 through 127.
    auto inside = [](int64_t v, int64_t lo, int64_t hi) { return v > lo && v < hi; };
    const uint32_t rows = in->blk_rows > AWB_GRID ? AWB_GRID : in->blk_rows;
    const uint32_t cols = in->blk_cols > AWB_GRID ? AWB_GRID : in->blk_cols;
    uint64_t sr = 0, sb = 0, n = 0;
    int64_t y0 = 0;
    for (uint32_t r = 0; r < rows; r++) {
        // Block positions are accumulated from the configured heights and widths; y1 is the
        // block's last row, so the next block starts at y1 + 1.
        const int64_t y1 = y0 + in->blk_height[r] - 1;
        int64_t x0 = 0;
        for (uint32_t c = 0; c < cols; c++) {
            const int64_t x1 = x0 + in->blk_width[c] - 1;
            const awb_blk_stat_t &s = p->stat_cur[r * cols + c];
            if ((inside(y0, top, bottom) || inside(y1, top, bottom)) &&
                (inside(x0, left, right) || inside(x1, left, right)) && s.count != 0) {
                sr += s.sum_rg / s.count;
                sb += s.sum_bg / s.count;
                n++;
            }
            x0 = x1 + 1;
        }
        y0 = y1 + 1;
    }
    uint16_t out[4];
    // Without a usable block the last result is returned. Its gains already include the
    // black-level scaling, so they bypass gains_of_wp.
    if (n == 0) {
        wp->rg = p->result.cc_wp[0];
        wp->bg = p->result.cc_wp[1];
        memcpy(out, p->result.gain, sizeof(out));
    } else {
        wp->rg = static_cast<uint16_t>(sr / n > 0xffff ? 0xffff : sr / n);
        wp->bg = static_cast<uint16_t>(sb / n > 0xffff ? 0xffff : sb / n);
        const int64_t rv = p->awb_otp_gain.rg_val, bv = p->awb_otp_gain.bg_val;
        int64_t v[4] = {(wp->rg * int64_t(1024) + rv / 2) / rv, 1024, (wp->bg * int64_t(1024) + bv / 2) / bv, 1024};
        gains_of_wp(v, in->blc, out);
        CORE_PRINTF("awb_gain for self-defined AWB: %d, %d, %d\n", (int)out[0], (int)out[1], (int)out[2]);
        CORE_PRINTF("\nawb_gain_self_defined:");
        for (uint32_t i = 0; i < 4; i++)
            CORE_PRINTF("%d ", (int)out[i]);
    }
    awb_clamp_output_gain(out);
    gain->r = out[0];
    gain->gr = out[1];
    gain->b = out[2];
    gain->gb = out[3];
}

// Reads gains from a name such as x_AWB_1500_1024_1800.raw: r 1500, gr and gb 1024, b 1800. If the
// tag is absent or a number is out of range, gain is left untouched.
void calc_awb_gain_from_filename(const char *name, wb_gain_param *gain)
{
    const char *q = name == nullptr ? nullptr : strstr(name, "_AWB_");
    if (q == nullptr) {
        CORE_PRINTF("!!!!!!!!!!!!!!!!!!!!NO AWB gain from filename!!!!!!!!!!!!!!!!!\n\n");
        return;
    }
    q += 5;
    uint32_t v[3] = {0, 0, 0};
    for (uint32_t k = 0; k < 3; k++) {
        // A whole run of digits is one number (4095 needs four); a longer one
        // stays above the range.
        while (*q >= '0' && *q <= '9') {
            // Accumulation stops once the value exceeds 4095, so a long run cannot overflow: 40960
            // stays at 4096 and is rejected below.
            v[k] = v[k] > 4095 ? v[k] : v[k] * 10 + static_cast<uint32_t>(*q - '0');
            q++;
        }
        if (*q == '\0') {
            // The name may end right after the third number, but not earlier.
            if (k < 2)
                return;
            break;
        }
        q++;   // the character that ends the run
    }
    // A run without digits leaves 0, so it is rejected here together with numbers that are too
    // large.
    for (uint32_t k = 0; k < 3; k++)
        if (v[k] < 1 || v[k] > 4095)
            return;
    gain->r = static_cast<uint16_t>(v[0]);
    gain->gr = static_cast<uint16_t>(v[1]);
    gain->b = static_cast<uint16_t>(v[2]);
    gain->gb = static_cast<uint16_t>(v[1]);
    CORE_PRINTF("USE FILENAME AWB gain info!!!!!!!\n");
}
