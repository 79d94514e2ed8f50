// AE metering controller: average luminance, the metering window and weights,
// scene-level curves, the weighted luminance metric and the ROI that follows a
// touched area or a tracked face.
#include <cstring>

#include "algo/ae/core/kemo_ae_ctx.h"

// Reduces a frame's 16 by 16 luminance grid, its histograms and its faces to one luminance from 1
// to 255. The area setter and the face steps decide where to look: a cell window for the weights,
// and a ROI rectangle that follows a touch or a stable face. The luminance step weights the cells,
// bends them by the scene level's curves and mixes in the ROI. Counters, the previous face and the
// last luminances live in the context and carry over between frames. The average and the ROI
// should be computed before the luminance metrics, which otherwise work with the values of an
// earlier call.
static const uint16_t roi_hist_index[AE_FRAME_ROI_BINS + 1] = {
    0, 1, 2, 4, 6, 8, 10, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64,
    72, 80, 88, 96, 104, 112, 120, 128, 144, 160, 176, 192, 208, 224, 240, 255};

// The lower end is 1, not 0, because a stored average later serves as a divisor.
static int32_t clamp_lum(int64_t v)
{
    if (v < 1)
        return 1;
    if (v > 255)
        return 255;
    return (int32_t)v;
}

int kemo_ae_calc_frame_ave_lum(const uint32_t *grid)
{
    // A missing grid would be read through a null pointer.
    if (grid == nullptr)
        return 1;
    int64_t sum = 0;
    for (uint32_t i = 0; i < 256; i++)
        sum += grid[i];
    // Adding 128, half the cell count, rounds to nearest: a sum of 25728 is 100.5 per cell and
    // gives 101.
    return clamp_lum((sum + 128) / 256);
}

int kemo_ae_calc_ave_lum(mtr_handle h)
{
    if (h == nullptr) {
        AE_LOGE("%s metering controller not initialized!", __func__);
        return -1;
    }
    h->ave_lum = (uint32_t)kemo_ae_calc_frame_ave_lum(&h->frame->lum16[0][0]);
    return (int)h->ave_lum;
}

void kemo_ae_calc_pixel_info(ae_metering_ctx_t *c)
{
    if (c->frame == nullptr) {
        AE_LOGE("%s, frame is NULL", __func__);
        return;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < 256; i++)
        count += c->frame->hist256[i];
    // The count is the sum of all bins, so sat_frac is the top bin's share of the frame: 512 of
    // 65536 gives about 0.008.
    c->pixel_count = count;
    // An empty histogram (a division by zero) has no saturated pixels.
    c->sat_frac = count != 0 ? (float)c->frame->hist256[255] / (float)count : 0.0f;
}

// ---- metering window and weights ----

static void set_full_window(ae_metering_ctx_t *c)
{
    c->win_first_col = c->win_first_row = 0;
    c->win_last_col = c->win_last_row = 15;
}

static void window_span(int32_t centre, int32_t cells, int32_t *first, int32_t *last)
{
    int32_t width, half;
    // The width is made even so that the window is symmetric, and both ends are inclusive, so it
    // covers width + 1 cells. Centre 8 with 5 cells gives 6 to 10, and 4 cells or fewer are
    // treated as 4.
    if (cells > 4) {
        width = cells & ~1;
        half = cells >> 1;
    } else {
        width = 4;
        half = 2;
    }
    // Near an edge the window is moved inward instead of cut: with half 2, centre 14 gives 11 to
    // 15 and centre 1 gives 0 to 4. A width above 15 still reaches past the grid, which the weight
    // code has to allow for.
    if (centre > half) {
        if (centre >= 16 - half) {
            *first = 15 - width;
            *last = 15;
        } else {
            *first = centre - half;
            *last = centre + half;
        }
    } else {
        *first = 0;
        *last = width;
    }
}

int kemo_ae_set_metering_area(mtr_handle h, int32_t left, int32_t top, int32_t width, int32_t height)
{
    if (h == nullptr) {
        AE_LOGE("%s metering controller not initialized!", __func__);
        return -1;
    }
    memset(&h->meter_rect, 0, sizeof h->meter_rect);
    // An all-zero area, or one equal to the whole statistics size, means no touch: the window
    // opens fully and touch metering ends.
    if ((left == 0 && top == 0 && width == 0 && height == 0) ||
        (left == 0 && top == 0 && width == h->stat_w && height == h->stat_h)) {
        set_full_window(h);
        h->touch_active = 0;
        h->roi_effect = 0;
        return 0;
    }
    if (h->calib->touch_enable != 0) {
        // touch_new asks the next ROI step to place the rectangle once; touch_active keeps it in
        // use afterwards.
        h->touch_active = 1;
        h->touch_new = 1;
        AE_LOGI("%s, metering_rect[%d, %d, %d, %d], stat_rect[%d, %d, %d, %d]", __func__, (int)left, (int)top,
                (int)width, (int)height, (int)h->stat_x, (int)h->stat_y, (int)h->stat_w, (int)h->stat_h);
    }
    int32_t unit_col = h->stat_w / 16, unit_row = h->stat_h / 16;
    int32_t half_col = unit_col >> 1, half_row = unit_row >> 1;
    // A statistics area under 16 units gives a cell size of 0, which would divide by zero below.
    if (unit_col == 0) {
        AE_LOGW("%s, unit_col_size is 0, set to 1", __func__);
        unit_col = 1;
        half_col = 0;
    }
    if (unit_row == 0) {
        AE_LOGW("%s, unit_row_size is 0, set to 1", __func__);
        unit_row = 1;
        half_row = 0;
    }
    // In 64 bits, held to 32 (exact through double): an area from outside
    // may lie anywhere in the word, and its far edge or centre beyond it.
    int32_t wc = algo_sat_i32((double)((int64_t)width / unit_col));
    int32_t hc = algo_sat_i32((double)((int64_t)height / unit_row));
    // The centre cell is the area's middle relative to the statistics origin, with half a cell
    // added for rounding. With 100-unit cells and origin 0, left 400 and width 200 give (400 + 100
    // + 50) / 100 = 5.
    int32_t cc = algo_sat_i32((double)(((int64_t)left - h->stat_x + (((int64_t)width + 1) >> 1) + half_col) / unit_col));
    int32_t cr = algo_sat_i32((double)(((int64_t)top - h->stat_y + (((int64_t)height + 1) >> 1) + half_row) / unit_row));
    if (h->touch_active) {
        // Stored without subtracting the statistics origin; the ROI step compares this rectangle
        // directly with the face rectangles.
        h->meter_rect.left = left;
        h->meter_rect.top = top;
        h->meter_rect.right = algo_sat_i32((double)((int64_t)left + width));
        h->meter_rect.bottom = algo_sat_i32((double)((int64_t)top + height));
    }
    window_span(cc, wc, &h->win_first_col, &h->win_last_col);
    window_span(cr, hc, &h->win_first_row, &h->win_last_row);
    return 0;
}

static void kemo_ae_determine_weight_matrix(ae_metering_ctx_t *c)
{
    const ae_calib_t *cal = c->calib;
    // A mode other than 0 to 3 leaves the previous matrix in place.
    switch (c->metering_mode) {
    case 0:
    case 2: {
        const uint32_t *t = c->metering_mode == 0 ? cal->weight_a : cal->weight_b;
        for (uint32_t i = 0; i < 256; i++)
            c->weight[i / 16][i % 16] = (int16_t)t[i];
        break;
    }
    case 1:
        for (uint32_t i = 0; i < 256; i++)
            c->weight[i / 16][i % 16] = 1;
        break;
    case 3: {
        // In 64 bits: a window from a far-away area spans more cells than
        // the grid, and their product passes 32 bits.
        int64_t n = ((int64_t)c->win_last_col - c->win_first_col + 1) * ((int64_t)c->win_last_row - c->win_first_row + 1);
        // A window of 256 cells leaves none outside, and 256 - n would divide by zero. The middle
        // 4 by 4 cells take over, and the change is written back to the context.
        if (n == 256) {
            c->win_first_col = c->win_first_row = 6;
            c->win_last_col = c->win_last_row = 9;
            n = 16;
        }
        // share is the part of a total of about 1024 that goes to the window, spread evenly over
        // its cells. With 16 cells and a share of 0.5, each inner cell weighs 32 and each of the
        // 240 outer cells 2.
        double share = cal->window_share;
        // A share far outside 0..1 holds at the ends of the word first.
        int16_t in = (int16_t)algo_sat_i32(share * 1024.0 / (float)n);
        // A window of more than 256 cells (it reaches past the grid) would
        // give the cells outside it a negative weight: they weigh 0 instead.
        int16_t out = n > 256 ? (int16_t)0 : (int16_t)algo_sat_i32((1.0 - share) * 1024.0 / (256 - n));
        for (int32_t r = 0; r < 16; r++)
            for (int32_t col = 0; col < 16; col++) {
                bool inside = r >= c->win_first_row && r <= c->win_last_row && col >= c->win_first_col &&
                              col <= c->win_last_col;
                c->weight[r][col] = inside ? in : out;
            }
        break;
    }
    default:
        break;
    }
}

static void kemo_ae_select_scene_level(ae_metering_ctx_t *c)
{
    const ae_scene_level_t *lv = c->calib->scene_level;
    int64_t idx = c->scene_level_idx;
    int32_t cur = c->scene_level;
    // The current level is kept while the index stays within 6 of its range, which stops flicker
    // between neighbours: a level from 100 to 120 holds from 94 to 126.
    if (cur >= 0 && cur < (int32_t)AE_SCENE_LEVELS && idx >= (int64_t)lv[cur].lower - 6 &&
        idx <= (int64_t)lv[cur].upper + 6)
        return;
    // Level 0 takes indexes above its range and the last level those below its own, so the
    // calibration must list levels from high to low index.
    if (idx > (int64_t)lv[0].upper) {
        c->scene_level = 0;
    } else if (idx < (int64_t)lv[AE_SCENE_LEVELS - 1].lower) {
        c->scene_level = AE_SCENE_LEVELS - 1;
    } else {
        // An index falling in a gap between two ranges ends at level 0; where ranges overlap, the
        // first match wins.
        c->scene_level = 0;
        for (uint32_t k = 0; k < AE_SCENE_LEVELS; k++)
            if ((int64_t)lv[k].lower <= idx && idx <= (int64_t)lv[k].upper) {
                c->scene_level = (int16_t)k;
                break;
            }
    }
}

// A curve's index step (d - 100) / 64, in 64 bits: the section's words may
// lie anywhere in 32.
static int64_t curve_step(int32_t d)
{
    return ((int64_t)d - 100) / 64;
}

// The curves' index step must be positive and d - c non-zero.
static bool curve_usable(int32_t d, int32_t c_point)
{
    return curve_step(d) > 0 && d != c_point;
}

// The curve's points from the section's words, formed in 64 bits (far-apart
// words took the slope and its sums past 32) and kept as 16-bit values.
static void build_curve(int16_t *curve, int32_t b, int32_t a, int32_t cp, int32_t d)
{
    // The slope is kept in hundredths to save its fraction. The curve is flat at b up to cp and
    // then heads for a at d: b = 100, a = 740, cp = 100, d = 740 give slope 100, step 10 and
    // points 100, 110, up to 730.
    int64_t slope = ((int64_t)a - b) * 100 / ((int64_t)d - cp);
    int64_t step = curve_step(d);
    int64_t x = 100;
    // acc equals the slope times x - cp at every point, which is why it starts below x = cp with
    // the offset already included.
    int64_t acc = algo_sat_mul64(slope, 100 - (int64_t)cp);
    for (uint32_t k = 0; k < 64; k++) {
        curve[k] = (int16_t)(x >= cp ? algo_sat_add64(b, acc / 100) : b);
        x += step;
        acc = algo_sat_add64(acc, algo_sat_mul64(slope, step));
    }
}

// False when the level's points would divide by zero (d = c) or give an
// index step of 0 or less (a division by zero, or a negative index read
// before the curves): the curves then keep their last values and the
// curve-weighted luminance is not formed.
static bool kemo_ae_build_lum_curves(ae_metering_ctx_t *c)
{
    const ae_scene_level_t *lv = &c->calib->scene_level[c->scene_level];
    if (!curve_usable(lv->d, lv->c) || !curve_usable(lv->h, lv->g)) {
        (void)kemo_ae_zero_divisor(c, AE_GUARD_CURVE, 0, "scene curve step");
        return false;
    }
    // The curves are rebuilt on a change of level alone. Code that alters the words of the current
    // level must also change curve_level_built, or the old points stay in use.
    if (c->curve_level_built == c->scene_level)
        return true;
    build_curve(c->curve_a, lv->b, lv->a, lv->c, lv->d);
    build_curve(c->curve_b, lv->e, lv->f, lv->g, lv->h);
    c->curve_level_built = c->scene_level;
    return true;
}

// ---- ROI luminance and weights ----

static uint32_t kemo_ae_calc_roi_lum(ae_metering_ctx_t *c)
{
    uint64_t total = 0, sum = 0;
    for (uint32_t i = 0; i < AE_FRAME_ROI_BINS; i++) {
        uint32_t bin = ae_frame_roi_bin(c->frame, i);
        total += bin;
        // Each bin counts with the midpoint of its two bounds, since the bins are unevenly wide:
        // the bin from 16 to 20 counts as 18. This is why the bounds table needs one entry more
        // than there are bins.
        sum += (uint64_t)bin * (uint32_t)((roi_hist_index[i] + roi_hist_index[i + 1]) >> 1);
    }
    if (total == 0) {
        AE_LOGW("%s, hist_sum is 0, set to 1", __func__);
        return (uint32_t)sum;
    }
    // Half the total is added to round to nearest.
    return (uint32_t)((sum + total / 2) / total);
}

static float kemo_ae_calc_area_ratio(const ae_metering_ctx_t *c)
{
    float area = (float)c->stat_w * (float)c->stat_h;
    // An empty statistics area would divide by zero.
    if (area <= 0.0f)
        return 0.0f;
    // The ROI's share of the statistics area, formed in float so that the products cannot overflow
    // an integer: 800 by 600 in 1600 by 1200 is 0.25.
    return (float)(c->roi.right - c->roi.left) * (float)(c->roi.bottom - c->roi.top) / area;
}

static uint32_t kemo_ae_calc_touch_weight(ae_metering_ctx_t *c, uint32_t roi)
{
    // The score counts the cells darker than the ROI, so a ROI that is bright for its scene weighs
    // more. The weight runs from 58 to 70 percent and joins its flat ends without a jump: a score
    // of 125 gives 900 / 150 + 58 = 64.
    int32_t score = 0;
    for (uint32_t i = 0; i < 256; i++)
        if (c->frame->lum16[i / 16][i % 16] < roi)
            score++;
    int32_t w;
    if (score < 51)
        w = 58;
    else if (score > 199)
        w = 70;
    else
        w = (score * 12 - 600) / 150 + 58;
    c->touch_weight = (uint32_t)w;
    AE_LOGI("%s, touch_score:%d, touch_weight:%d", __func__, (int)score, (int)w);
    return (uint32_t)w;
}

static float interp(float x, float lo, float hi, float w_lo, float w_hi)
{
    // Outside the bounds the end weights hold, so a weight cannot be extrapolated beyond the
    // calibration's values.
    if (x < lo)
        return w_lo;
    if (x > hi)
        return w_hi;
    if (hi == lo)  // bounds equal: the linear part would divide by zero
        return w_lo;
    return w_lo + (x - lo) * (w_hi - w_lo) / (hi - lo);
}

static float kemo_ae_calc_roi_weight(ae_metering_ctx_t *c, uint32_t roi, int32_t bg, float area)
{
    const ae_calib_t *cal = c->calib;
    bool m4 = c->camera_mode == 4;
    float wa = m4 ? interp(area, cal->area_lo_m4, cal->area_hi_m4, cal->area_w_lo_m4, cal->area_w_hi_m4)
                  : interp(area, cal->area_lo, cal->area_hi, cal->area_w_lo, cal->area_w_hi);
    // Signed on purpose: the difference is positive when the ROI is darker than its background,
    // and the calibration bounds are applied to that sign.
    float diff = (float)(bg - (int32_t)roi);
    float wd = m4 ? interp(diff, (float)cal->diff_lo_m4, (float)cal->diff_hi_m4, cal->diff_w_lo_m4, cal->diff_w_hi_m4)
                  : interp(diff, (float)cal->diff_lo, (float)cal->diff_hi, cal->diff_w_lo, cal->diff_w_hi);
    // The smaller weight wins, so a ROI needs both a suitable size and a suitable contrast to gain
    // influence. The result is also stored, because a touch that snapped to a face uses it later.
    float w = wa < wd ? wa : wd;
    c->roi_weight = w;
    return w;
}

void kemo_ae_update_roi_hold(ae_metering_ctx_t *c)
{
    // A stable face on the first frame starts the hold, a short one when the camera mode went from
    // 1 to 0. Preflash cancels it, and that test must follow the start to take effect in the same
    // call.
    if (c->first_frame && c->face_stable) {
        c->roi_hold = 1;
        c->roi_hold_cnt = 0;
        c->roi_hold_len = (c->prev_camera_mode == 1 && c->camera_mode == 0) ? 4u : 30u;
    }
    if (c->preflash)
        c->roi_hold = 0;
    if (c->roi_hold) {
        // The starting call counts as the first, so a length of 4 keeps the hold set after four
        // calls and clears it in the fifth.
        c->roi_hold_cnt++;
        if (c->roi_hold_cnt > c->roi_hold_len)
            c->roi_hold = 0;
    }
}

// curves_ok: the level curves can be read (kemo_ae_build_lum_curves).
static int32_t kemo_ae_calc_weighted_ave_lum(ae_metering_ctx_t *c, bool curves_ok)
{
    const ae_scene_level_t *lv = &c->calib->scene_level[c->scene_level];
    const int64_t step_a = curve_step(lv->d), step_b = curve_step(lv->h);
    float comp = (float)c->ev_comp / 1000.0f;
    float k = 1.0f;
    if (comp > 0.0f) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < 256; i++)
            if (c->frame->lum16[i / 16][i % 16] > 253)
                count++;
        float m = comp > 2.0f ? 1.0f : (float)(comp * 0.5);
        // k scales the cells above 253 when positive compensation is set, and grows with their
        // number. With 64 such cells, ev_comp 2000 gives 1.5 * 1 = 1.5, while 1000 gives 1.5 * 0.5
        // = 0.75 and so lowers them.
        k = (float)(1.0 + count / 128.0) * m;
    }
    // An average never computed (0) would divide the curve index by zero.
    const uint32_t ave = c->ave_lum != 0 ? c->ave_lum : 1u;
    int64_t s = 0, sc = 0, cw = 0, w_sum = 0;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t lum = c->frame->lum16[i / 16][i % 16];
        int64_t w = c->weight[i / 16][i % 16];
        // The sum takes the weights without k, so the scaling of bright cells really shifts the
        // mean instead of cancelling out.
        w_sum += w;
        int64_t p = lum <= 253 ? (int64_t)lum * w : (int64_t)((float)((int64_t)lum * w) * k);
        s += p;
        if (!curves_ok)
            continue;
        int64_t cv;
        if (lum > ave) {
            // The index is the cell's excess over the average in percent, divided by the curve
            // step: twice the average with step 10 gives point 10. lum > ave keeps it from being
            // negative, and past point 63 the curve's end value applies.
            int64_t idx = ((int64_t)100 * lum / ave - 100) / step_b;
            cv = idx <= 63 ? c->curve_b[idx] : lv->f;
        } else {
            // Dark cells use the inverse ratio, average over cell, so the cell is the divisor and
            // a black one has to count as 1.
            uint32_t l = lum != 0 ? lum : 1u;
            int64_t idx = ((int64_t)100 * ave / l - 100) / step_a;
            cv = idx <= 63 ? c->curve_a[idx] : lv->a;
        }
        // Held at the ends: a curve's end value from the section times
        // a garbage cell can pass 64 bits.
        sc = algo_sat_add64(sc, algo_sat_mul64(cv, p));
        cw = algo_sat_add64(cw, algo_sat_mul64(w, cv));
    }
    int64_t half = w_sum / 2;
    if (w_sum == 0) {
        AE_LOGW("%s, weight_sum is 0, set to 1", __func__);
        w_sum = 1;
        half = 0;
    }
    // Unusable curves or a curve weight sum of 0 (a division by zero): the
    // curve-weighted luminance keeps its last value; every other step runs.
    int64_t f = c->curve_lum;
    if (curves_ok && !kemo_ae_zero_divisor(c, AE_GUARD_CURVE, cw, "curve weight sum")) {
        const int64_t num = algo_sat_add64(sc, cw / 2);
        // Dividing the lowest 64-bit value by -1 overflows, so that divisor goes through the
        // saturating multiplication.
        f = cw == -1 ? algo_sat_mul64(num, -1) : num / cw;
    }
    c->plain_lum = (int32_t)((s + half) / w_sum);
    // This advances the hold counter, so the luminance must be computed once per frame for the
    // hold to last its intended number of frames.
    kemo_ae_update_roi_hold(c);

    int64_t res = f;
    if (c->roi_active) {
        uint32_t roi = kemo_ae_calc_roi_lum(c);
        // The background is what remains of the average after removing the ROI's share: average
        // 100, ROI 60 and area share 0.2 give (100 - 12) / 0.8 = 110.
        float a = kemo_ae_calc_area_ratio(c);
        // A ROI covering the whole area leaves no background: take the frame's average.
        int32_t bg = a < 1.0f ? algo_sat_i32(((float)ave - (float)roi * a) / (1.0 - a)) : (int32_t)ave;
        if (c->touch_active && c->roi_effect) {
            uint32_t e;
            // A touch snapped to a face takes the weight last stored by the face branch; this
            // branch does not compute it anew. Otherwise the weight comes from the cell count.
            if (c->touch_snapped) {
                e = (uint32_t)algo_sat_i32(c->roi_weight * 100.0);
                c->touch_weight = e;
            } else {
                e = kemo_ae_calc_touch_weight(c, roi);
            }
            // e is a percentage: a curve luminance of 100, a ROI of 150 and e = 64 give (3600 +
            // 9600) / 100 = 132.
            res = algo_sat_add64(algo_sat_mul64(f, 100 - (int64_t)e), (int64_t)roi * e) / 100;
            c->touch_roi_lum = roi;
            c->touch_bg_lum = bg;
        } else if (c->face_stable) {
            // The face has to be present two frames beyond face_enter before it affects the
            // result; during preflash two frames are enough.
            uint32_t thr = c->preflash ? 2u : c->calib->face_enter + 2u;
            if (c->face_present_cnt >= thr) {
                float w = kemo_ae_calc_roi_weight(c, roi, bg, a);
                int32_t r = algo_sat_i32((float)roi * w + (double)f * (1.0 - w));
                // When the count equals the threshold, the unsmoothed value seeds
                // touch_lum_smooth. Later frames blend with it: a factor of 0.25, a new value of
                // 120 and a stored 100 give 105.
                if (c->face_present_cnt > thr) {
                    float sm = c->calib->touch_smooth;
                    r = algo_sat_i32(r * sm + c->touch_lum_smooth * (1.0 - sm));
                }
                c->roi_lum = roi;
                c->bg_lum = bg;
                c->touch_lum_smooth = r;
                res = r;
            }
        }
    }
    // Stores the luminance before the ROI is mixed in. It is the fallback for a later frame
    // without usable curves, so the ROI must not leak into it.
    c->curve_lum = clamp_lum(f);
    return clamp_lum(res);
}

int kemo_ae_calc_luma_metrics(mtr_handle h)
{
    if (h == nullptr) {
        AE_LOGE("%s metering controller not initialized!", __func__);
        return -1;
    }
    // The order matters: the curves are built for the level chosen just before, and the luminance
    // reads weights, level and curves. h->frame must be set by then.
    kemo_ae_determine_weight_matrix(h);
    kemo_ae_select_scene_level(h);
    const bool curves_ok = kemo_ae_build_lum_curves(h);
    h->cur_lum = (uint32_t)clamp_lum(kemo_ae_calc_weighted_ave_lum(h, curves_ok));
    return (int)h->cur_lum;
}

// ---- faces and the ROI rectangle ----

static bool rect_set(const ae_rect_t &r)
{
    // Four zeros stand for no rectangle, which is how a cleared prev_src says that no face is
    // being followed.
    return r.left != 0 || r.top != 0 || r.right != 0 || r.bottom != 0;
}

// The faces the record's rectangles hold: a count past its 17 rectangles
// would read past them.
static uint32_t face_count(const ae_metering_ctx_t *c)
{
    return c->face_pos.count > AE_MAX_FACES ? AE_MAX_FACES : c->face_pos.count;
}

static void kemo_ae_select_face(ae_metering_ctx_t *c)
{
    uint32_t n = face_count(c);
    uint32_t pick = 0;
    if (c->face_area_changed) {
        c->face_area_changed = 0;
        memset(&c->prev_src, 0, sizeof c->prev_src);
    } else if (rect_set(c->prev_src) && c->face_stable && n >= 2) {
        // With several faces, the one whose top-left corner is nearest to the previous face is
        // followed, so a change in list order does not switch faces. Squared distances suffice for
        // comparing; on a tie the earlier face stays, and -1 means none measured yet.
        int64_t best = -1;
        for (uint32_t i = 0; i < n; i++) {
            int64_t dx = (int64_t)c->face_pos.face[i].x - c->prev_src.left;
            int64_t dy = (int64_t)c->face_pos.face[i].y - c->prev_src.top;
            int64_t d = dx * dx + dy * dy;
            if (best < 0 || d < best) {
                best = d;
                pick = i;
            }
        }
    }
    // With no faces this copies whatever entry 0 holds; the following steps check the count before
    // they rely on it.
    const ae_face_rect_t &f = c->face_pos.face[pick];
    c->face = {f.x, f.y, f.x + f.width, f.y + f.height};
}

static void kemo_ae_check_face_stable(ae_metering_ctx_t *c)
{
    const ae_calib_t *cal = c->calib;
    if (cal->face_enable == 0) {
        c->face_stable = 0;
        return;
    }
    bool m34 = c->camera_mode == 3 || c->camera_mode == 4;
    uint32_t enter = m34 ? cal->face_enter_m34 : cal->face_enter;
    uint32_t leave = m34 ? cal->face_leave_m34 : cal->face_leave;
    // Preflash accepts a face on its first frame but gives it up after 8 frames of absence,
    // whatever the calibration says.
    if (c->preflash) {
        enter = 1;
        leave = 8;
    }
    bool counted = face_count(c) > 0;
    if (counted && cal->face_pos_check == 1) {
        // A face counts when its centre lies in the middle 60 percent of the area in both
        // directions: for a width of 1600 the limit is 480 from the centre, so 320 to 1280.
        int32_t cx = (c->face.left + c->face.right) / 2, cy = (c->face.top + c->face.bottom) / 2;
        int32_t lim_x = ((int32_t)(c->stat_w * 0.6)) >> 1, lim_y = ((int32_t)(c->stat_h * 0.6)) >> 1;
        int32_t dx = c->stat_w / 2 - cx, dy = c->stat_h / 2 - cy;
        counted = (dx < 0 ? -dx : dx) <= lim_x && (dy < 0 ? -dy : dy) <= lim_y;
    }
    if (counted) {
        c->face_absent_cnt = 0;
        c->face_present_cnt++;
    } else {
        // Before the face is stable, one missing frame restarts the count. Once stable, the count
        // survives gaps shorter than leave: with leave 3, two missed frames change nothing and the
        // third resets it.
        if (!c->face_stable)
            c->face_present_cnt = 0;
        c->face_absent_cnt++;
    }
    if (c->face_absent_cnt >= leave)
        c->face_present_cnt = 0;
    if (c->face_present_cnt < enter) {
        c->face_stable = 0;
        c->face_just_stable = 0;
        c->prev_face_stable = 0;
    } else {
        c->face_stable = 1;
        // Set for the single call in which the face turns stable; prev_face_stable clears it on
        // the next.
        c->face_just_stable = c->prev_face_stable == 0 ? 1u : 0u;
        c->prev_face_stable = 1;
    }
}

static int32_t half_size(int32_t size)
{
    if (size < 1)
        return 0;
    int32_t h = size >> 1;
    // The cap limits a ROI to 1022 in each direction, however large the scaled face is.
    return h > 511 ? 511 : h;
}

static void place_roi(ae_metering_ctx_t *c, int32_t cx, int32_t cy, int32_t w, int32_t h)
{
    int32_t hw = half_size(w), hh = half_size(h);
    ae_rect_t r = {cx - hw, cy - hh, cx + hw, cy + hh};
    int32_t *xs[2] = {&r.left, &r.right}, *ys[2] = {&r.top, &r.bottom};
    // Each edge is held within 1 to size - 1 on its own, so a ROI at the border is cut, not moved:
    // centre 50 and width 200 give 1 to 150.
    for (int i = 0; i < 2; i++) {
        if (*xs[i] <= 0)
            *xs[i] = 1;
        if (*xs[i] >= c->stat_w)
            *xs[i] = c->stat_w - 1;
        if (*ys[i] <= 0)
            *ys[i] = 1;
        if (*ys[i] >= c->stat_h)
            *ys[i] = c->stat_h - 1;
    }
    c->roi = r;
}

static bool inside(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

static void kemo_ae_set_roi_info(ae_metering_ctx_t *c)
{
    const uint32_t n = face_count(c);
    // The section's size factor: a size past 32 bits holds at the end (the
    // half-size limit then applies).
    const float factor = c->calib->face_roi_factor;
    // A touch has priority over faces, then comes a face seen now, then the last known place of a
    // stable face, and otherwise no ROI.
    if (c->touch_active) {
        c->roi_active = 1;
        if (c->touch_new) {
            const ae_rect_t &m = c->meter_rect;
            int32_t cx = (m.left + m.right) / 2, cy = (m.top + m.bottom) / 2;
            int32_t w = m.right - m.left, h = m.bottom - m.top;
            int32_t hit = -1;
            // Each pass tries all faces before a looser test begins: first a face containing the
            // touch centre, then one wholly inside the area, then one with edges inside it. A
            // better match thus beats an earlier place in the list.
            for (uint32_t pass = 0; pass < 3 && hit < 0; pass++)
                for (uint32_t i = 0; i < n && hit < 0; i++) {
                    const ae_face_rect_t &f = c->face_pos.face[i];
                    int32_t r = f.x + f.width, b = f.y + f.height;
                    bool ok;
                    if (pass == 0)
                        ok = inside(cx, f.x, r) && inside(cy, f.y, b);
                    else if (pass == 1)
                        ok = f.x >= m.left && r <= m.right && f.y >= m.top && b <= m.bottom;
                    else
                        ok = (inside(f.x, m.left, m.right) || inside(r, m.left, m.right)) &&
                             (inside(f.y, m.top, m.bottom) || inside(b, m.top, m.bottom));
                    if (ok)
                        hit = (int32_t)i;
                }
            c->touch_snapped = 0;
            if (hit >= 0) {
                const ae_face_rect_t &f = c->face_pos.face[hit];
                cx = f.x + f.width / 2;
                cy = f.y + f.height / 2;
                w = f.width;
                h = f.height;
                // Selects how the touch is weighted in the luminance step. The face replaces the
                // touched area at its plain size, without the calibration factor.
                c->touch_snapped = 1;
            }
            place_roi(c, cx, cy, w, h);
            c->touch_saved = c->roi;
        } else {
            // Later frames reuse the rectangle from the touch, so it does not follow a face that
            // moves on.
            c->roi = c->touch_saved;
        }
        c->touch_new = 0;
    } else if (n > 0 && c->face_stable) {
        c->roi_active = 1;
        const ae_rect_t &f = c->face;
        int32_t fw = f.right - f.left, fh = f.bottom - f.top;
        int32_t fcx = (f.left + f.right) / 2, fcy = (f.top + f.bottom) / 2;
        const ae_rect_t &p = c->prev_src;
        int32_t pw = p.right - p.left, ph = p.bottom - p.top;
        int32_t pcx = (p.left + p.right) / 2, pcy = (p.top + p.bottom) / 2;
        if (!rect_set(p)) {
            place_roi(c, fcx, fcy, algo_sat_i32(fw * factor), algo_sat_i32(fh * factor));
        } else {
            int64_t dx = fcx - pcx, dy = fcy - pcy;
            // Squared distance: a centre that moved up to about 141 units is treated as the same
            // face and smoothed.
            if (dx * dx + dy * dy <= 20000) {
                // The size blends 40 percent of the old with 60 percent of the new: 100 and 200
                // give 160.
                int32_t nw = (int32_t)(0.4 * pw + 0.6 * fw), nh = (int32_t)(0.4 * ph + 0.6 * fh);
                int32_t ddx = p.left - f.left, ddy = p.top - f.top;
                // The share of the move that is followed grows with the shift of the edge relative
                // to the size, which damps jitter. At width 160, a shift of 40 gives 0.25, so a
                // centre going from 400 to 440 is placed at 410.
                double tx = nw > 0 ? (double)(ddx < 0 ? -ddx : ddx) / nw : 1.0;
                double ty = nh > 0 ? (double)(ddy < 0 ? -ddy : ddy) / nh : 1.0;
                if (tx > 1.0)
                    tx = 1.0;
                if (ty > 1.0)
                    ty = 1.0;
                int32_t cx = (int32_t)(pcx * (1 - tx) + fcx * tx), cy = (int32_t)(pcy * (1 - ty) + fcy * ty);
                place_roi(c, cx, cy, algo_sat_i32(factor * nw), algo_sat_i32(factor * nh));
            } else {
                // After a large jump the ROI stays at the old place for this frame. prev_src then
                // takes the new face, so a face that remains there is followed from the next frame
                // and a single outlier is not.
                place_roi(c, pcx, pcy, algo_sat_i32(pw * factor), algo_sat_i32(ph * factor));
            }
        }
        // The raw face is stored, not the placed ROI; otherwise the size factor would be applied
        // again on every frame.
        c->prev_src = c->face;
    } else if (c->face_stable) {
        // The face is missing but still within its leave count, so the ROI is placed from the last
        // face and prev_src stays untouched.
        c->roi_active = 1;
        const ae_rect_t &p = c->prev_src;
        place_roi(c, (p.left + p.right) / 2, (p.top + p.bottom) / 2, algo_sat_i32((p.right - p.left) * factor),
                  algo_sat_i32((p.bottom - p.top) * factor));
    } else {
        // Clearing prev_src makes the next face start at its own position instead of being blended
        // with an old one.
        c->roi_active = 0;
        memset(&c->roi, 0, sizeof c->roi);
        memset(&c->prev_src, 0, sizeof c->prev_src);
    }
    AE_LOGI("face_stable=%d, nFaces=%d", (int)c->face_stable, (int)c->face_pos.count);
}

int kemo_ae_calc_roi_info(mtr_handle h)
{
    if (h == nullptr) {
        AE_LOGE("%s metering controller not initialized!", __func__);
        return -1;
    }
    // The selection uses the stable flag of the previous call, the stability check needs the
    // selected face for its centre test, and the placement needs the new flag, so the three cannot
    // be reordered.
    kemo_ae_select_face(h);
    kemo_ae_check_face_stable(h);
    kemo_ae_set_roi_info(h);
    return 0;
}
