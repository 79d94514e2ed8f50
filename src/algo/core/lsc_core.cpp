/*
 * Builds lens-shading gain tables on a 23 x 17 node grid and hands them to the hardware records
 * and to lookup tables for other blocks. lsc_core_prepare fits the grid to the image, brings the
 * calibration's profiles and decay tables onto it and writes the cell geometry. lsc_core_exec then
 * runs per frame: it smooths the brightness, picks a decay table, blends three illuminant profiles
 * and scales them by the decay. Exec relies on the grid, positions and tables that prepare left in
 * the context, so prepare must succeed first. Brightness history in the context links one frame to
 * the next.
 */
#include "algo/core/lsc_core.h"

#include <cstring>

#include "algo/core/core_log.h"
#include "platform/mem_manager.h"

namespace {

// Calibration fields by byte offset; cell sizes are in units of two pixels.
constexpr uint32_t kCalW = 0, kCalH = 4, kMergedW = 12, kStripeW[2] = {180, 268}, kSingleW = 356, kHeights = 444;
// The three thresholds are in the unit of expo_index[1]; kScale / 1000 converts them to the unit
// of BV_Value. kDecayPct is the first of four consecutive percentages.
constexpr uint32_t kT0 = 520, kT1 = 524, kT2 = 528, kScale = 532, kDecayPct = 536;
constexpr uint32_t kProfiles = 75624, kDecayTables = 94392;
// Damping weights are in 1/1024, so the initial value lets 224/1024, about 22 per cent, of a new
// brightness through.
constexpr int32_t kDampInit = 224;
constexpr int32_t kLumaLo = 3, kLumaHi = 30;
constexpr int32_t kStableChange = 10, kStableAeChange = 20;
constexpr uint32_t kStripeNodes = 19;
constexpr int32_t kDecayTarget = 30;  // percentage at which rule F reads its brightness

// Copies the word out instead of casting the pointer, so the byte block needs no alignment. The
// offset is not checked: callers must keep it inside the block.
int32_t cal32(const lsc_calib_t *c, uint32_t off)
{
    int32_t v;
    memcpy(&v, c->bytes + off, sizeof v);
    return v;
}

// Profiles are stored by illuminant, then channel, then node. Twelve tables of 391 words take
// 18768 bytes, which ends exactly at kDecayTables (75624 + 18768 = 94392).
int32_t cal_profile(const lsc_calib_t *c, uint32_t il, uint32_t ch, uint32_t n)
{
    return cal32(c, kProfiles + 4 * ((il * LSC_CHANNELS + ch) * LSC_NODES + n));
}

int32_t cal_decay(const lsc_calib_t *c, uint32_t level, uint32_t n)
{
    return cal32(c, kDecayTables + 4 * (level * LSC_NODES + n));
}

constexpr int64_t kCellPxMax = 65535;

// A grid holds its cells as 16-bit pixel counts: a tuning value past either
// end holds at it instead of wrapping.
uint16_t hold16(int64_t v)
{
    return static_cast<uint16_t>(v < 0 ? 0 : (v > kCellPxMax ? kCellPxMax : v));
}

// Calibration cells are in units of two pixels.
int64_t cal_cell_px(const lsc_calib_t *c, uint32_t off)
{
    return 2 * static_cast<int64_t>(cal32(c, off));
}

// The calibration image size, a word read unsigned.
uint32_t cal_size(const lsc_calib_t *c, uint32_t off)
{
    return static_cast<uint32_t>(cal32(c, off));
}

int32_t clampi(int64_t v, int32_t lo, int32_t hi)
{
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// Integer division where a zero divisor gives the largest integer for a
// positive dividend (and 0 otherwise).
int32_t ratio_div(int32_t a, int32_t b)
{
    if (b == 0)
        return a > 0 ? INT32_MAX : 0;
    return static_cast<int32_t>(static_cast<int64_t>(a) / b);
}

// Derives the reciprocals and half sizes from x_size and y_size. It must run again after any
// change to the sizes, because interpolation works on the half sizes through x_axis and y_axis.
void grid_finish(lsc_grid_t *g)
{
    for (uint32_t i = 0; i < LSC_XCELLS; i++) {
        g->x_rcp[i] = lsc_rcp(g->x_size[i]);
        g->x_half[i] = static_cast<uint16_t>(g->x_size[i] / 2);
        g->x_half_rcp[i] = lsc_rcp(g->x_half[i]);
    }
    for (uint32_t i = 0; i < LSC_YCELLS; i++) {
        g->y_rcp[i] = lsc_rcp(g->y_size[i]);
        g->y_half[i] = static_cast<uint16_t>(g->y_size[i] / 2);
        g->y_half_rcp[i] = lsc_rcp(g->y_half[i]);
    }
}

// The returned axis points into the grid instead of copying it, so the grid must outlive the axis.
lsc_axis_t x_axis(const lsc_grid_t &g) { return {g.x_half, g.x_half_rcp, LSC_XCELLS}; }
lsc_axis_t y_axis(const lsc_grid_t &g) { return {g.y_half, g.y_half_rcp, LSC_YCELLS}; }

// One axis: the calibration's cells when the size matches, halved (or divided
// by k) when the size divides it evenly, regenerated otherwise.
bool fit_axis(const lsc_calib_t *c, uint32_t list, uint32_t cells, uint32_t cal_size, uint32_t size, uint16_t *out)
{
    if (size == cal_size) {
        for (uint32_t i = 0; i < cells; i++)
            out[i] = hold16(cal_cell_px(c, list + 4 * i));
        return false;
    }
    if (size < cal_size && cal_size % size == 0) {
        const int64_t k = cal_size / size;
        bool even = true;
        // Testing against 2 * k keeps each divided cell even, so that its half is exact. With k =
        // 2 a 100-pixel cell passes and becomes 50, while a 102-pixel cell leaves 2 and sends the
        // whole axis to get_grid_size.
        for (uint32_t i = 0; i < cells; i++)
            even = even && cal_cell_px(c, list + 4 * i) % (2 * k) == 0;
        if (even) {
            for (uint32_t i = 0; i < cells; i++)
                out[i] = hold16(cal_cell_px(c, list + 4 * i) / k);
            return false;
        }
    }
    get_grid_size(size, cells + 1, out);
    return true;
}

// Lays out a stripe as a, b, eighteen inner cells, b, a, where a + b is the overlap sum s. For s =
// 130, q is 32: the first stripe ends in 66, 64 and the second begins with 66, 64. The shared
// cells therefore coincide, which lets the merged grid count them once.
void stripe_widths(uint16_t *out, uint32_t width, uint32_t s, bool first)
{
    const uint32_t q = (s >> 2) & 0xffffu;
    const uint16_t a = static_cast<uint16_t>(first ? 2 * q : s - 2 * q);
    const uint16_t b = static_cast<uint16_t>(first ? s - 2 * q : 2 * q);
    out[0] = a;
    out[1] = b;
    // A stripe narrower than twice its overlap has no inner cells: 0, not a
    // negative size.
    get_grid_size(width > 2 * s ? width - 2 * s : 0, kStripeNodes, out + 2);
    out[LSC_XCELLS - 2] = b;
    out[LSC_XCELLS - 1] = a;
}

void lsc_grid_info_init(lsc_core_ctx_t *c)
{
    const lsc_calib_t *cal = c->calib;
    const uint32_t cw = cal_size(cal, kCalW), ch = cal_size(cal, kCalH);
    const bool rx = fit_axis(cal, kSingleW, LSC_XCELLS, cw, c->cfg.image_W, c->grid.x_size);
    const bool ry = fit_axis(cal, kHeights, LSC_YCELLS, ch, c->cfg.image_H, c->grid.y_size);
    // One regenerated axis is enough to require resampling, since the tables span both axes.
    c->grid_regen = (rx || ry) ? 1 : 0;
    grid_finish(&c->grid);
    if (c->cfg.num_stripe < 2) {
        c->stripe[0] = c->grid;
        return;
    }
    // At the calibrated width the tuned stripe and merged cells are taken as they are; at other
    // widths they are derived from the stripe widths and overlaps.
    if (c->cfg.image_W == cw) {
        for (uint32_t s = 0; s < LSC_MAX_STRIPES; s++)
            for (uint32_t i = 0; i < LSC_XCELLS; i++)
                c->stripe[s].x_size[i] = hold16(cal_cell_px(cal, kStripeW[s] + 4 * i));
        for (uint32_t i = 0; i < LSC_MERGED_CELLS; i++)
            c->merged_w[i] = hold16(cal_cell_px(cal, kMergedW + 4 * i));
    } else {
        const uint32_t s = c->cfg.overlap[0] + c->cfg.overlap[1];
        stripe_widths(c->stripe[0].x_size, c->cfg.stripe_w[0], s, true);
        stripe_widths(c->stripe[1].x_size, c->cfg.stripe_w[1], s, false);
        // The first stripe gives its first 20 cells and the second all 22. The first stripe's last
        // two cells are left out because the second stripe's first two cover the same pixels.
        for (uint32_t i = 0; i < 20; i++)
            c->merged_w[i] = c->stripe[0].x_size[i];
        for (uint32_t i = 0; i < LSC_XCELLS; i++)
            c->merged_w[20 + i] = c->stripe[1].x_size[i];
    }
    for (uint32_t s = 0; s < LSC_MAX_STRIPES; s++) {
        // Stripes divide the width only, so each one shares the full grid's rows.
        memcpy(c->stripe[s].y_size, c->grid.y_size, sizeof c->grid.y_size);
        grid_finish(&c->stripe[s]);
    }
}

// Node positions of a grid given by its pixel cell sizes, in Bayer-plane units
// scaled by scale_q10 and capped.
void node_positions(uint32_t *pos, const uint16_t *size, uint32_t cells, uint32_t scale_q10, uint32_t cap)
{
    // run adds up half cell sizes, as a Bayer plane has half the pixels per axis. With a 100-pixel
    // first cell and a scale of 2048 (calibration twice the image), node 1 lies at 50 * 2048 >> 10
    // = 100.
    uint32_t run = 0;
    for (uint32_t j = 0; j <= cells; j++) {
        const uint64_t p = (static_cast<uint64_t>(run) * scale_q10) >> 10;
        pos[j] = p > cap ? cap : static_cast<uint32_t>(p);
        if (j < cells)
            run += size[j] / 2u;
    }
}

// Calibration size over image size in Q10, held at the top of its word.
uint32_t scale_q10(uint32_t cal, uint32_t image)
{
    const uint64_t v = (static_cast<uint64_t>(cal) << 10) / image;
    return v < UINT32_MAX ? static_cast<uint32_t>(v) : UINT32_MAX;
}

// Resamples a 23 x 17 table in place from the calibration grid to the current one.
void resample_table(int32_t *table, int32_t *tmp, const lsc_blk_pos_t *px, const lsc_blk_pos_t *py,
                    const lsc_axis_t &ax, const lsc_axis_t &ay)
{
    // The result goes to tmp first because each output node may read several source nodes; writing
    // straight into the table would mix old and new values.
    for (uint32_t r = 0; r < LSC_ROWS; r++)
        for (uint32_t x = 0; x < LSC_COLS; x++)
            tmp[r * LSC_COLS + x] = interp_bilinear_inter(table, ax, px[x], ay, py[r]);
    memcpy(table, tmp, LSC_NODES * sizeof(int32_t));
}

// Loads the profiles and decay tables into the context, then resamples them if the grid was
// regenerated. lsc_grid_info_init must have run before, as both grid_regen and the cell sizes come
// from it.
void lsc_profile_signle(lsc_core_ctx_t *c, const lsc_ref_in_t *in)
{
    const lsc_calib_t *cal = c->calib;
    for (uint32_t il = 0; il < LSC_ILLUMINANTS; il++)
        for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++)
            for (uint32_t n = 0; n < LSC_NODES; n++) {
                const int32_t g = cal_profile(cal, il, ch, n);
                // Mode 0xff takes the calibration gain unchanged. Otherwise the per-node gain
                // applies in 1/1024: 2000 with 1100 gives 2000 * 1100 / 1024 = 2148. The gain is
                // read from the input record because the context's copy stops before otp_gain.
                c->gain_profile_single[il][ch][n] =
                    in->otp_mode == 0xff ? g
                                         : static_cast<int32_t>(static_cast<int64_t>(g) * in->otp_gain[ch][n] / 1024);
            }
    for (uint32_t l = 0; l < LSC_DECAY_LEVELS; l++)
        for (uint32_t n = 0; n < LSC_NODES; n++)
            c->noise_control_profile_signle[l][n] = cal_decay(cal, l, n);
    if (!c->grid_regen)
        return;

    uint16_t cal_half_x[LSC_XCELLS], cal_half_y[LSC_YCELLS];
    uint32_t cal_rcp_x[LSC_XCELLS], cal_rcp_y[LSC_YCELLS];
    for (uint32_t i = 0; i < LSC_XCELLS; i++) {
        // A calibration cell counts units of two pixels, so the raw word is already the half size
        // in pixels that the axis needs.
        cal_half_x[i] = hold16(cal32(cal, kSingleW + 4 * i));
        cal_rcp_x[i] = lsc_rcp(cal_half_x[i]);
    }
    for (uint32_t i = 0; i < LSC_YCELLS; i++) {
        cal_half_y[i] = hold16(cal32(cal, kHeights + 4 * i));
        cal_rcp_y[i] = lsc_rcp(cal_half_y[i]);
    }
    const uint32_t cw = cal_size(cal, kCalW), chh = cal_size(cal, kCalH);
    uint32_t nx[LSC_COLS], ny[LSC_ROWS];
    // Expresses the current nodes in calibration coordinates. The cap at half the calibration size
    // keeps rounding from pushing the last node past the calibration plane.
    node_positions(nx, c->grid.x_size, LSC_XCELLS, scale_q10(cw, c->cfg.image_W), cw / 2);
    node_positions(ny, c->grid.y_size, LSC_YCELLS, scale_q10(chh, c->cfg.image_H), chh / 2);
    lsc_blk_pos_t px[LSC_COLS], py[LSC_ROWS];
    LSC_blk_info(px, LSC_COLS, LSC_COLS, nx, cal_half_x);
    LSC_blk_info(py, LSC_ROWS, LSC_ROWS, ny, cal_half_y);
    const lsc_axis_t ax{cal_half_x, cal_rcp_x, LSC_XCELLS}, ay{cal_half_y, cal_rcp_y, LSC_YCELLS};
    // work[0] is only scratch space here and is overwritten by each table.
    for (uint32_t il = 0; il < LSC_ILLUMINANTS; il++)
        for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++)
            resample_table(c->gain_profile_single[il][ch], c->work[0], px, py, ax, ay);
    for (uint32_t l = 0; l < LSC_DECAY_LEVELS; l++)
        resample_table(c->noise_control_profile_signle[l], c->work[0], px, py, ax, ay);
}

// Two stripes: every table resampled onto the merged 43-column grid, the
// first stripe taking columns 0..22 and the second 20..42.
void lsc_profile_multi(lsc_core_ctx_t *c)
{
    uint32_t nx[LSC_MERGED_COLS];
    // A scale of 1 << 10 is one to one: the merged grid and c->grid describe the same image, so no
    // size conversion or cap is wanted.
    node_positions(nx, c->merged_w, LSC_MERGED_CELLS, 1u << 10, UINT32_MAX);
    lsc_blk_pos_t px[LSC_MERGED_COLS], py[LSC_ROWS];
    LSC_blk_info(px, LSC_MERGED_COLS, LSC_COLS, nx, c->grid.x_half);
    // Rows are the same in both grids, so each one sits on a node. Row r starts cell r with the
    // whole half height left, and the last row is the end of the last cell with 0 left.
    for (uint32_t r = 0; r < LSC_ROWS; r++)
        py[r] = r < LSC_YCELLS ? lsc_blk_pos_t{static_cast<uint16_t>(r), c->grid.y_half[r]}
                               : lsc_blk_pos_t{static_cast<uint16_t>(LSC_YCELLS - 1), 0};
    const lsc_axis_t ax = x_axis(c->grid), ay = y_axis(c->grid);
    auto split = [&](const int32_t *src, int32_t *s0, int32_t *s1, bool limit) {
        for (uint32_t r = 0; r < LSC_ROWS; r++)
            for (uint32_t x = 0; x < LSC_MERGED_COLS; x++) {
                int32_t v = interp_bilinear_inter(src, ax, px[x], ay, py[r]);
                // Only the decay tables are limited to the unit gain; the profiles pass with limit
                // false, since shading gains may exceed it.
                if (limit && v > LSC_GAIN_UNIT)
                    v = LSC_GAIN_UNIT;
                // The two conditions overlap on purpose: columns 20..22 go to both stripes, as
                // columns 20..22 of the first and 0..2 of the second.
                if (x < LSC_COLS)
                    s0[r * LSC_COLS + x] = v;
                if (x >= LSC_MERGED_COLS - LSC_COLS)
                    s1[r * LSC_COLS + x - (LSC_MERGED_COLS - LSC_COLS)] = v;
            }
    };
    for (uint32_t il = 0; il < LSC_ILLUMINANTS; il++)
        for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++)
            split(c->gain_profile_single[il][ch], c->stripe_profile[0][il][ch], c->stripe_profile[1][il][ch], false);
    for (uint32_t l = 0; l < LSC_DECAY_LEVELS; l++)
        split(c->noise_control_profile_signle[l], c->stripe_decay[0][l], c->stripe_decay[1][l], true);
}

// Decay tables and profiles in stripe form.
void noise_control_profile(lsc_core_ctx_t *c)
{
    if (c->cfg.num_stripe < 2) {
        memcpy(c->stripe_profile[0], c->gain_profile_single, sizeof c->gain_profile_single);
        memcpy(c->stripe_decay[0], c->noise_control_profile_signle, sizeof c->noise_control_profile_signle);
    } else {
        lsc_profile_multi(c);
    }
}

// With two stripes hw must point to two consecutive records. A null pointer is logged and skipped,
// so preparation still succeeds without hardware records.
void write_geometry(const lsc_core_ctx_t *c, lsc_hw_reg_t *hw)
{
    if (hw == nullptr) {
        CORE_PRINTF("lsc_reg_in ==NULL\n");
        return;
    }
    for (uint32_t s = 0; s < (c->cfg.num_stripe < 2 ? 1u : 2u); s++) {
        const lsc_grid_t &g = c->stripe[s];
        for (uint32_t i = 0; i < LSC_XCELLS; i++) {
            hw[s].x_size[i] = g.x_size[i];
            hw[s].x_rcp[i] = g.x_rcp[i];
        }
        for (uint32_t i = 0; i < LSC_YCELLS; i++) {
            hw[s].y_size[i] = g.y_size[i];
            hw[s].y_rcp[i] = g.y_rcp[i];
        }
    }
}

// Presets each gain to the unit value before the frame's tables are known. These values are what
// remains when exec decides not to write its result.
void lsc_reg_hw_init(const lsc_core_ctx_t *c, lsc_hw_reg_t *hw)
{
    if (hw == nullptr) {
        CORE_PRINTF("lsc_reg_in ==NULL\n");
        return;
    }
    for (uint32_t s = 0; s < (c->cfg.num_stripe < 2 ? 1u : 2u); s++)
        for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++)
            for (uint32_t n = 0; n < LSC_NODES; n++)
                hw[s].gain[ch][n] = LSC_GAIN_UNIT;
}

// Q10 weight of the first table for v between hi (weight 0) and lo (weight 1).
uint32_t mix_weight(int64_t hi, int64_t v, int64_t lo)
{
    const float f = static_cast<float>(hi - v) / static_cast<float>(hi - lo);
    return static_cast<uint32_t>((f * 1024 * 1024 + 512) / 1024);
}

void mix_tables(int32_t *out, const int32_t *a, const int32_t *b, uint32_t u)
{
    // The two weights add up to 1024, so equal inputs come out unchanged. Products are formed in
    // 64 bits, and u is widened to a signed type before the subtraction.
    for (uint32_t n = 0; n < LSC_NODES; n++)
        out[n] = static_cast<int32_t>((static_cast<int64_t>(a[n]) * u + static_cast<int64_t>(b[n]) * (1024 - static_cast<int64_t>(u))) >> 10);
}

// Tables and percentages run in opposite order: table L[i] belongs with fraction d[3 - i]. Code
// that selects or mixes tables must keep this pairing, or noise_dec no longer matches the decay
// applied.
struct decay_in_t {
    const int32_t (*L)[LSC_NODES];
    float d[4];
    bool panorama;
};

// Selects by scene luma: L[0] up to lo, L[3] above hi, and a linear mix between them. At a == hi
// the weight of L[0] is 0, so the mix joins the upper branch without a jump.
void DEC_BY_CUR_LUMA(lsc_core_ctx_t *c, const decay_in_t &in, int32_t a, int32_t lo, int32_t hi)
{
    if (a <= lo) {
        memcpy(c->decay, in.L[0], sizeof c->decay);
        c->noise_dec = in.d[3];
    } else if (a > hi) {
        memcpy(c->decay, in.L[3], sizeof c->decay);
        c->noise_dec = in.d[0];
    } else {
        mix_tables(c->decay, in.L[0], in.L[3], mix_weight(hi, a, lo));
        c->noise_dec = in.d[3] - static_cast<float>(a - lo) * (in.d[3] - in.d[0]) / static_cast<float>(hi - lo);
    }
}

// Selects by exposure: L[3] up to t0, then through L[2] at t1 to L[1] from t2 on. The order of the
// tests protects the divisions: a segment is entered only when y lies above its start and not
// above its end, so its two thresholds differ. Equal thresholds simply skip the segment.
void DEC_BY_Gain_Expo(lsc_core_ctx_t *c, const decay_in_t &in, int64_t y, int64_t t0, int64_t t1, int64_t t2)
{
    if (y <= t0) {
        memcpy(c->decay, in.L[3], sizeof c->decay);
        c->noise_dec = in.d[0];
    } else if (y <= t1) {
        mix_tables(c->decay, in.L[3], in.L[2], mix_weight(t1, y, t0));
        c->noise_dec = in.d[0] - static_cast<float>(y - t0) * (in.d[0] - in.d[1]) / static_cast<float>(t1 - t0);
    } else if (y <= t2) {
        mix_tables(c->decay, in.L[2], in.L[1], mix_weight(t2, y, t1));
        c->noise_dec = in.d[1] - static_cast<float>(y - t1) * (in.d[1] - in.d[2]) / static_cast<float>(t2 - t1);
    } else {
        memcpy(c->decay, in.L[1], sizeof c->decay);
        c->noise_dec = in.d[2];
    }
}

// The brightness at which the decay percentage falls to 30, read on the
// integer percentages' first two segments. When neither segment reaches 30
// the nearer end stands: t0 when even the brightest percentage is below it,
// t2 when the decay stays above it.
int64_t bright_at_30(const int32_t *pct, int64_t t0, int64_t t1, int64_t t2)
{
    // Percentages anywhere in 32 bits: their differences need 33.
    const int64_t p[3] = {pct[0], pct[1], pct[2]};
    // With percentages 90 and 20 at t0 = 1000 and t1 = 8000, the first segment gives 1000 +
    // (-7000) * 60 / (-70) = 7000, the point where the line crosses 30.
    int64_t b = p[0] < kDecayTarget ? t0 : t2;
    // Two equal percentages (both 30) leave the segment without a slope: its
    // start stands instead of a division by zero.
    if (p[1] <= kDecayTarget && kDecayTarget <= p[0])
        b = p[1] == p[0] ? t0 : t0 + (t0 - t1) * (p[0] - kDecayTarget) / (p[1] - p[0]);
    if (p[2] <= kDecayTarget && kDecayTarget <= p[1])
        b = p[2] == p[1] ? t1 : t1 + (t1 - t2) * (p[1] - kDecayTarget) / (p[2] - p[1]);
    return b;
}

// Leaves its result in c->decay and c->noise_dec, which the next call overwrites. The caller must
// therefore apply the decay to its gains before calling again for another stripe.
void LSC_DEC_CALC(lsc_core_ctx_t *c, const int32_t (*levels)[LSC_NODES])
{
    const lsc_calib_t *cal = c->calib;
    decay_in_t in{};
    in.L = levels;
    int32_t pct[4];
    for (uint32_t i = 0; i < 4; i++) {
        pct[i] = cal32(cal, kDecayPct + 4 * i);
        in.d[i] = static_cast<float>(pct[i]) / 100.0f;
    }
    // Panorama frames ignore exposure and luma: each node gets the unit decay, so the blended
    // profile is applied at full strength.
    if (c->cfg.panorama_mode != 0) {
        for (uint32_t n = 0; n < LSC_NODES; n++)
            c->decay[n] = LSC_GAIN_UNIT;
        c->noise_dec = 1024.0f;
        return;
    }
    const int64_t t0 = cal32(cal, kT0), t1 = cal32(cal, kT1), t2 = cal32(cal, kT2), s = cal32(cal, kScale);
    const int32_t x = c->cfg.expo_index[1];
    const int32_t a = c->ae_stat;
    const float *d = in.d;
    // g_est and l_est are estimates of the decay fraction by exposure and by luma. They only
    // decide which method runs below; noise_dec itself is set by the chosen function.
    float g_est;
    if (x <= t0)
        g_est = d[0];
    else if (x <= t1)
        g_est = d[0] - static_cast<float>(x - t0) * (d[0] - d[1]) / static_cast<float>(t1 - t0);
    else if (x <= t2)
        g_est = d[1] - static_cast<float>(x - t1) * (d[1] - d[3]) / static_cast<float>(t2 - t1);
    else
        g_est = d[3];
    float l_est;
    if (a <= kLumaLo)
        l_est = d[3];
    else if (a <= kLumaHi)
        l_est = d[3] - static_cast<float>(a - kLumaLo) * (d[3] - d[0]) / static_cast<float>(kLumaHi - kLumaLo);
    else
        l_est = d[0];

    const uint32_t *sw = c->sw;
    // With one of C or E and one of A or B set, the method with the smaller estimate wins, which
    // means the weaker shading correction. A tie goes to luma.
    if ((sw[LSC_SW_C] == 1 || sw[LSC_SW_E] == 1) && (sw[LSC_SW_A] == 1 || sw[LSC_SW_B] == 1)) {
        if (l_est <= g_est)
            DEC_BY_CUR_LUMA(c, in, a, kLumaLo, kLumaHi);
        else
            DEC_BY_Gain_Expo(c, in, x, t0, t1, t2);
    } else if (sw[LSC_SW_F] == 1) {
        // Switch F puts a fixed brightness in place of the measured one, so the decay no longer
        // follows the scene. Both the brightness and the thresholds are scaled by s / 1000, which
        // keeps them comparable.
        DEC_BY_Gain_Expo(c, in, bright_at_30(pct, t0, t1, t2) * s / 1000, t0 * s / 1000, t1 * s / 1000,
                         t2 * s / 1000);
    } else {
        // BV_Value_use is a product of two exposure words over 1000, so the thresholds need the
        // same kind of scaling before they can be compared with it.
        DEC_BY_Gain_Expo(c, in, c->BV_Value_use, t0 * s / 1000, t1 * s / 1000, t2 * s / 1000);
    }
}

void exec_get_weighted_gain3(int32_t (*out)[LSC_NODES], const int32_t (*const *p)[LSC_NODES], const int32_t *decay,
                             const int32_t *w, int32_t div)
{
    for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++)
        for (uint32_t n = 0; n < LSC_NODES; n++) {
            // Gains of 2000, 1600 and 1200 with weights 128, 64 and 64 over 256 blend to 1700, and
            // a decay of 768 then gives 768 * 1700 / 1024 = 1275. The clamp keeps a strong decay
            // from pulling a node below the unit gain.
            const int64_t g = (static_cast<int64_t>(p[0][ch][n]) * w[0] + static_cast<int64_t>(p[1][ch][n]) * w[1] +
                               static_cast<int64_t>(p[2][ch][n]) * w[2]) /
                              div;
            out[ch][n] = clampi(decay[n] * g / 1024, LSC_GAIN_UNIT, LSC_GAIN_MAX);
        }
}

// |change in per cent| of v against prev, truncated; -1 when prev is 0 (no
// measure: the frame counts as unstable).
int32_t change_pct(int32_t v, int32_t prev)
{
    if (prev == 0)
        return -1;
    // The subtraction is done in 64 bits because two 32-bit values can differ by more than 32 bits
    // hold. A move from 100 to 95 yields 5.
    const float p = (static_cast<float>(static_cast<int64_t>(v) - prev) / static_cast<float>(prev)) * 100.0f;
    const float m = p < 0 ? -p : p;
    // A change too large for 32 bits counts as the largest one.
    return m < 2147483648.0f ? static_cast<int32_t>(m) : INT32_MAX;
}

// k is the whole-number ratio between the new and the smoothed brightness. Early frames get 600
// below 10, 520..592 for 10..19 and 512 beyond; late frames get 1000, 520..952 and 100. A late
// frame thus follows small steps at once and large ones slowly.
int32_t stable_weight(int32_t k, bool late)
{
    if (k < 10)
        return late ? 1000 : 600;
    if (k <= 19)
        return late ? 48 * k + 40 : 8 * k + 440;
    return late ? 100 : 512;
}

// Produces BV_Value_use, the brightness that the decay selection reads. Mode 1 passes the new
// value straight through, mode 0 damps it, and any other mode leaves the last value in place. The
// previous-frame fields it compares against are refreshed only at the end of lsc_core_exec.
void damp_brightness(lsc_core_ctx_t *c)
{
    if (c->cfg.damp_mode == 1) {
        c->BV_Value_use = c->BV_Value;
        return;
    }
    if (c->cfg.damp_mode != 0)
        return;
    const uint32_t f = c->lsc_frame;
    const int32_t a = c->ae_stat;
    int32_t w = c->damp_w;
    if (f == 1) {
        // On the second frame the weight grows with luma: 0 below 2, then 12 at 2 up to 924 at 14,
        // and 1000 above that.
        w = a < 2 ? 0 : (a <= 14 ? 76 * a - 140 : 1000);
    } else if (f == 2) {
        // The third frame judges by the luma sum of two frames. A sum of 7 gives 100, 8 gives 378,
        // 14 gives 654, 29 gives 747 and larger sums 750.
        const int64_t b = static_cast<int64_t>(a) + c->ae_stat_prev;
        w = static_cast<int32_t>(
            b <= 2 ? 0 : (b <= 7 ? 20 * b - 40 : (b <= 14 ? 46 * b + 10 : (b <= 29 ? 3 * b + 660 : 750))));
    } else if (f >= 3) {
        c->change_pct = change_pct(c->BV_Value, c->BV_prev);
        // Steady needs two consecutive changes below 10 per cent. A change of -1 means there was
        // no measure and fails the test, hence the checks against 0.
        bool steady = c->change_pct >= 0 && c->change_pct < kStableChange && c->change_pct_prev >= 0 &&
                      c->change_pct_prev < kStableChange;
        const bool late = f >= 15;
        // From frame 15 on the luma must also have moved by less than 20 per cent.
        if (late) {
            const int32_t ae = change_pct(a, c->ae_stat_prev);
            steady = steady && ae >= 0 && ae < kStableAeChange;
        }
        if (steady) {
            c->stable_count++;
            c->stable = 1;
            // One of the two quotients shows the ratio whichever value is larger. For 24000
            // against 2000 they are 12 and 0, so k is 12 and a late frame uses 48 * 12 + 40 = 616.
            // Ratios below 2 both ways count as 0.
            const int32_t q1 = ratio_div(c->BV_Value, c->BV_use_prev);
            const int32_t q2 = ratio_div(c->BV_use_prev, c->BV_Value);
            const int32_t k = (q1 < 2 && q2 < 2) ? 0 : (q1 > q2 ? q1 : q2);
            w = stable_weight(k, late);
        } else {
            // An unsteady frame only resets the counter; w keeps the weight of the frame before.
            c->stable_count = 0;
            c->stable = 0;
        }
    }
    c->damp_w = w;
    c->damp_w_inv = 1024 - w;
    int64_t sum = static_cast<int64_t>(c->BV_use_prev) * (1024 - w) + static_cast<int64_t>(c->BV_Value) * w;
    // A right shift rounds down, so the added 1023 makes negative sums round towards zero like
    // positive ones: -1 becomes 0 rather than -1. With 2000, 24000 and weight 616 the result is
    // 15234.
    if (sum < 0)
        sum += 1023;
    c->BV_Value_use = static_cast<int32_t>(sum >> 10);
}

// Every step reads the input record: without one there is nothing to run.
// A missing hardware or output record skips only the steps that fill it.
bool input_ok(const lsc_ref_in_t *in)
{
    if (in != nullptr)
        return true;
    CORE_PRINTF("lsc_ref_in ==NULL\n");
    return false;
}

// Two stripes at most: the tables and hardware records are per stripe.
bool stripes_ok(const lsc_ref_in_t *in)
{
    if (in->num_stripe <= LSC_MAX_STRIPES)
        return true;
    ISP_LOGD("lsc_core", "NumStripe > 2\n\n");
    return false;
}

// The members are printf formats, so each text must keep the number and type of conversions that
// frame_dump passes. Only online is printed as plain text.
struct dump_texts_t {
    const char *frame, *w, *h, *pano, *ae, *bv, *bv_use, *dec, *bayer, *cs, *online;
};
const dump_texts_t kDump[2] = {
    {"\nlsc_frame_c: %d, new_w_c: %d, %d, %d, ", "image_W_c = %d, ", " image_H_c = %d, ", " panorama_mode_c = %d\n",
     "ae_stat_c = %d, ", "BV_Value_c = %d, ", "BV_Value_use_c = %d, ", "noise_dec_c = %3f\n",
     "m_lscParamBayer_c[%d]:", "AWB_CS_calib3_matrix_c[%d]:", "gain_online_lsc_c[0]: "},
    {"\nlsc_frame_m: %d, new_w_m: %d, %d, %d, ", "image_W_m = %d, ", " image_H_m = %d, ", " panorama_mode_m = %d\n",
     "ae_stat_m = %d, ", "BV_Value_m = %d, ", "BV_Value_use_m = %d, ", "noise_dec_m = %3f\n",
     "m_lscParamBayer_m[%d]:", "AWB_CS_calib3_matrix_m[%d]:", "gain_online_lsc_m[0]: "},
};

void frame_dump(const lsc_core_ctx_t *c, const int32_t *w, const lsc_fw_out *out)
{
    // Leaves early when the level is off, so a normal frame does not pay for the many log calls
    // below.
    if (!isp_log_on(LOG_LEVEL_ALGO_CORE))
        return;
    const dump_texts_t &t = kDump[c->cfg.camera == 0 ? 0 : 1];
    CORE_PRINTF(t.frame, (int)c->lsc_frame, (int)w[0], (int)w[1], (int)w[2]);
    CORE_PRINTF(t.w, (int)c->cfg.image_W);
    CORE_PRINTF(t.h, (int)c->cfg.image_H);
    CORE_PRINTF(t.pano, (int)c->cfg.panorama_mode);
    CORE_PRINTF(t.ae, (int)c->ae_stat);
    CORE_PRINTF(t.bv, (int)c->BV_Value);
    CORE_PRINTF(t.bv_use, (int)c->BV_Value_use);
    CORE_PRINTF(t.dec, (double)c->noise_dec);
    CORE_PRINTF("%d, %d, %d, %d\n", (int)c->grid.x_size[0], (int)c->grid.x_size[LSC_XCELLS / 2],
                (int)c->grid.y_size[0], (int)c->grid.y_size[LSC_YCELLS / 2]);
    for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++) {
        CORE_PRINTF(t.bayer, (int)ch);
        CORE_PRINTF(" %d, %d\n", (int)c->m_lscParamBayer[0][ch][0], (int)c->m_lscParamBayer[0][ch][LSC_NODES / 2]);
    }
    // The values above come from the context; those below need the output record, which may be
    // absent.
    if (out == nullptr)
        return;
    for (uint32_t il = 0; il < LSC_ILLUMINANTS; il++) {
        CORE_PRINTF(t.cs, (int)il);
        CORE_PRINTF(" %d, %d\n", (int)out->AWB_CS_calib3_matrix[il][0][0][0],
                    (int)out->AWB_CS_calib3_matrix[il][0][LSC_AWB_BLOCKS / 2][LSC_AWB_BLOCKS / 2]);
    }
    CORE_PRINTF("%s", t.online);
    CORE_PRINTF("%d, %d\n", (int)out->gain_online_lsc[0][0][0],
                (int)out->gain_online_lsc[0][LSC_AWB_BLOCKS / 2][LSC_AWB_BLOCKS / 2]);
}

void print_table(const int32_t *t)
{
    for (uint32_t r = 0; r < LSC_ROWS; r++) {
        for (uint32_t x = 0; x < LSC_COLS; x++)
            CORE_PRINTF("%d ", (int)t[r * LSC_COLS + x]);
        CORE_PRINTF("\n");
    }
}

void print_u16(const uint16_t *v, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        CORE_PRINTF("%d ", (int)v[i]);
    CORE_PRINTF("\n");
}

}  // namespace

// Splits size into nodes - 1 cells that mirror around the centre and grow by a factor of 1.1 from
// the edge inwards. nodes must be odd and allow at most LSC_XCELLS cells. For size 400 and 5 nodes
// the cells are 96, 104, 104 and 96.
void get_grid_size(uint32_t size, uint32_t nodes, uint16_t *out)
{
    constexpr uint32_t kMaxHalf = LSC_XCELLS / 2;
    const uint32_t half = (nodes - 1) / 2;
    float r[kMaxHalf];
    float sum = 0;
    for (uint32_t k = 0; k < half; k++) {
        r[k] = k == 0 ? 1.0f : 1.1f * r[k - 1];
        sum += r[k];
    }
    // Cells are built as pairs of pixels for one half of the axis, so the half must add up to size
    // / 4. Each cell is then even, and the total is size rounded down to a multiple of four.
    const int32_t quarter = static_cast<int32_t>(size) / 4;
    uint32_t v[kMaxHalf];
    int32_t total = 0;
    for (uint32_t k = 0; k < half; k++) {
        v[k] = static_cast<uint32_t>((static_cast<float>(quarter * 1024) / sum * r[k] + 512) / 1024);
        total += static_cast<int32_t>(v[k]);
    }
    // Rounding can miss the target by a few units. An excess is taken from the innermost, widest
    // cells and a shortage is given to the outermost ones, one unit each. The error stays below
    // the number of cells, as rounding moves each by at most half a unit.
    if (total > quarter)
        for (uint32_t k = half - static_cast<uint32_t>(total - quarter); k < half; k++)
            v[k]--;
    else if (total < quarter)
        for (uint32_t k = 0; k < static_cast<uint32_t>(quarter - total); k++)
            v[k]++;
    for (uint32_t k = 0; k < half; k++) {
        out[k] = static_cast<uint16_t>(2 * v[k]);
        out[nodes - 2 - k] = static_cast<uint16_t>(2 * v[k]);
    }
}

int lsc_core_init(lsc_core_ctx_t **ctx, const lsc_calib_t *calib, uint32_t otp_active_id)
{
    (void)otp_active_id;
    if (ctx == nullptr)
        return -1;
    auto *c = static_cast<lsc_core_ctx_t *>(memory_alloc(sizeof(lsc_core_ctx_t)));
    if (c == nullptr) {
        ISP_LOGE("lsc_core", "LSC_Runing_Param_struct alloc error!\n\n");
        return -1;
    }
    memset(c, 0, sizeof(*c));
    c->damp_w = kDampInit;
    c->damp_w_inv = 1024 - kDampInit;
    *ctx = c;
    // The context is handed out before this check. A -1 for a missing calibration therefore still
    // leaves an allocated context, which lsc_core_set_calib_param can complete or lsc_core_deinit
    // must free.
    if (calib == nullptr) {
        ISP_LOGE("lsc_core", "NULL == lsc_configure\n\n");
        return -1;
    }
    c->calib = calib;
    return 0;
}

int lsc_core_set_calib_param(lsc_core_ctx_t *ctx, const lsc_calib_t *calib)
{
    if (ctx == nullptr || calib == nullptr)
        return -1;
    // Only the pointer changes. Exec reads thresholds and percentages from the new block at once,
    // but the profiles and decay tables in the context stay as they were until lsc_core_prepare
    // runs again.
    ctx->calib = calib;
    return 0;
}

int lsc_core_prepare(lsc_core_ctx_t *ctx, const lsc_ref_in_t *ref_in, lsc_hw_reg_t *hw_reg, lsc_fw_out *ref_out)
{
    if (ctx == nullptr) {
        ISP_LOGD("lsc_core", "NULL == context\n\n");
        return -1;
    }
    if (!input_ok(ref_in) || !stripes_ok(ref_in))
        return -1;
    if (ctx->calib == nullptr) {
        ISP_LOGE("lsc_core", "NULL == lsc_configure\n\n");
        return -1;
    }
    // The grid is sized and resampled by image size: a side of 0 pixels has
    // no cells to divide it into.
    if (ref_in->image_W == 0 || ref_in->image_H == 0) {
        ISP_LOGE("lsc_core", "image %ux%u has no grid\n", (unsigned)ref_in->image_W, (unsigned)ref_in->image_H);
        return -1;
    }
    lsc_core_ctx_t *c = ctx;
    memcpy(c->sw, ref_in->sw, sizeof c->sw);
    ref_out_init(ref_out);
    // Copies the leading part of the input record, up to otp_gain, in one block. The context's cfg
    // must therefore keep the same field order and types as the start of lsc_ref_in_t.
    memcpy(&c->cfg, ref_in, offsetof(lsc_ref_in_t, otp_gain));
    // The order from here on matters: the grid comes first, the position tables and profiles are
    // computed on it, and the stripe tables and white-balance matrix are taken from the finished
    // profiles.
    lsc_grid_info_init(c);
    const lsc_axis_t ax = x_axis(c->grid), ay = y_axis(c->grid);
    LUT_Dem_blk_info(&c->pos, c->cfg.image_W, c->cfg.image_H, ax, ay);
    LUT_YUV2DNR_blk_info(&c->pos, c->cfg.image_W, c->cfg.image_H, ax, ay);
    AWB_CS_calib3_matrix_blk_info(&c->pos, c->cfg.AWB_blk_xPos, c->cfg.AWB_blk_yPos, ax, ay);
    lsc_profile_signle(c, ref_in);
    noise_control_profile(c);
    accu_AWB_CS_calib3_matrix(ref_out, &c->pos, c->gain_profile_single, ax, ay, c->work);
    write_geometry(c, hw_reg);
    return 0;
}

int lsc_core_exec(lsc_core_ctx_t *ctx, const lsc_ref_in_t *ref_in, lsc_fw_out *ref_out, lsc_hw_reg_t *hw_reg,
                  uint32_t flag)
{
    if (ctx == nullptr) {
        ISP_LOGD("lsc_core", "NULL == context\n\n");
        return -1;
    }
    if (!input_ok(ref_in) || !stripes_ok(ref_in))
        return -1;
    lsc_core_ctx_t *c = ctx;
    // No calibration to read the thresholds and decay percentages from.
    if (c->calib == nullptr)
        return -1;
    const lsc_calib_t *cal = c->calib;
    // Only the fields that change per frame are refreshed. Image size, stripes and block positions
    // stay as prepare stored them, because the tables were built for them.
    c->cfg.w1 = ref_in->w1;
    c->cfg.w2 = ref_in->w2;
    memcpy(c->cfg.flash_w, ref_in->flash_w, sizeof c->cfg.flash_w);
    memcpy(c->cfg.expo_index, ref_in->expo_index, sizeof c->cfg.expo_index);
    c->cfg.flash_expo_index = ref_in->flash_expo_index;
    c->ae_stat = ref_in->ae_stat;
    // The caller sets the damping mode, the switches and the panorama mode
    // with each frame.
    c->cfg.damp_mode = ref_in->damp_mode;
    c->cfg.panorama_mode = ref_in->panorama_mode;
    memcpy(c->sw, ref_in->sw, sizeof c->sw);
    lsc_reg_hw_init(c, hw_reg);

    c->BV_Value = static_cast<int32_t>(static_cast<int64_t>(ref_in->expo_index[0]) * ref_in->expo_index[1] / 1000);
    // Seeds the first frame with the top threshold in brightness units. The seed stands when
    // damp_brightness is skipped by flag or leaves the value alone.
    if (c->lsc_frame == 0)
        c->BV_Value_use = static_cast<int32_t>(static_cast<int64_t>(cal32(cal, kT2)) * cal32(cal, kScale) / 1000);
    if (flag == 0)
        damp_brightness(c);

    const bool flash = c->sw[LSC_SW_D] == 1;
    // Weights are in 1/256, and the third illuminant receives what the first two leave over.
    int32_t w[3] = {flash ? c->cfg.flash_w[0] : c->cfg.w1, flash ? c->cfg.flash_w[1] : c->cfg.w2, 0};
    w[2] = 256 - w[0] - w[1];
    int32_t div = 256;
    // When the first two weights exceed 256 together, the third drops to 0 and their sum becomes
    // the divisor. Weights 200 and 100 divide by 300, so the blend remains a true average.
    if (w[2] < 0) {
        w[2] = 0;
        div = w[0] + w[1];
    }

    const uint32_t stripes = c->cfg.num_stripe < 2 ? 1 : 2;
    for (uint32_t s = 0; s < stripes; s++) {
        LSC_DEC_CALC(c, c->stripe_decay[s]);
        const int32_t(*p[3])[LSC_NODES] = {c->stripe_profile[s][0], c->stripe_profile[s][1], c->stripe_profile[s][2]};
        exec_get_weighted_gain3(c->m_lscParamBayer[s], p, c->decay, w, div);
    }
    // The lookup tables need gains on the undivided grid. One stripe already is that grid; with
    // two stripes the decay and blend are computed once more from the single-grid tables.
    if (stripes == 1) {
        memcpy(c->full_gain, c->m_lscParamBayer[0], sizeof c->full_gain);
    } else {
        LSC_DEC_CALC(c, c->noise_control_profile_signle);
        const int32_t(*p[3])[LSC_NODES] = {c->gain_profile_single[0], c->gain_profile_single[1],
                                             c->gain_profile_single[2]};
        exec_get_weighted_gain3(c->full_gain, p, c->decay, w, div);
    }

    const lsc_axis_t ax = x_axis(c->grid), ay = y_axis(c->grid);
    // Both lookup tables are taken from channel 1 of the full-image gains. A missing output record
    // is passed on as a null destination.
    LUT_Dem(ref_out != nullptr ? ref_out->lsc_gain_256_for_dem : nullptr, &c->pos, c->full_gain[1], ax, ay);
    LUT_YUV2DNR(ref_out != nullptr ? ref_out->lsc_gain_53_radius : nullptr, &c->pos, c->full_gain[1], ax, ay);
    Preonline_profile(ref_out, &c->pos, c->full_gain, ax, ay, c->work);

    // A flash frame exposed at the flash setting goes out uncorrected.
    if (hw_reg != nullptr && !(flash && ref_in->expo_index[1] == ref_in->flash_expo_index))
        for (uint32_t s = 0; s < stripes; s++)
            for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++)
                for (uint32_t n = 0; n < LSC_NODES; n++)
                    hw_reg[s].gain[ch][n] = static_cast<uint32_t>(c->m_lscParamBayer[s][ch][n]);

    // The dump comes before the counter moves on, so the logged frame number is the one
    // damp_brightness used.
    frame_dump(c, w, ref_out);
    c->lsc_frame++;
    // This frame's values become the history for the next call. Doing this earlier would make
    // damp_brightness compare a value with itself.
    c->BV_prev = c->BV_Value;
    c->BV_use_prev = c->BV_Value_use;
    c->ae_stat_prev = c->ae_stat;
    c->change_pct_prev = c->change_pct;
    return 0;
}

int lsc_core_deinit(lsc_core_ctx_t **ctx)
{
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}

// Writes the complete tables to the log, where frame_dump prints samples only. Both records must
// be present, and the Bayer gains shown are those of the first stripe.
void Fprintf_lsc_core_exec(const lsc_core_ctx_t *c, const lsc_fw_out *out)
{
    if (c == nullptr || out == nullptr || !isp_log_on(LOG_LEVEL_ALGO_CORE))
        return;
    CORE_PRINTF(" ==============input input==========================\n\n\n");
    CORE_PRINTF("m_LSC_ref_in_param->AWB_blk_xPos:\n");
    print_u16(c->cfg.AWB_blk_xPos, LSC_AWB_BLOCKS);
    CORE_PRINTF("m_LSC_ref_in_param->AWB_blk_yPos:\n");
    print_u16(c->cfg.AWB_blk_yPos, LSC_AWB_BLOCKS);
    CORE_PRINTF("new_w:\n");
    CORE_PRINTF("%d %d\n", (int)c->cfg.w1, (int)c->cfg.w2);
    CORE_PRINTF("AE gain:\n");
    CORE_PRINTF("%d %d %d\n", (int)c->cfg.expo_index[0], (int)c->cfg.expo_index[1], (int)c->ae_stat);
    static const char *const kCh[LSC_CHANNELS] = {"[%d] r:\n", "[%d] gr:\n", "[%d] b:\n", "[%d] gb:\n"};
    for (uint32_t il = 0; il < LSC_ILLUMINANTS; il++)
        for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++) {
            CORE_PRINTF(kCh[ch], (int)il);
            print_table(c->gain_profile_single[il][ch]);
        }
    CORE_PRINTF("noise_control_profile_signle\n");
    for (uint32_t l = 0; l < LSC_DECAY_LEVELS; l++)
        print_table(c->noise_control_profile_signle[l]);
    CORE_PRINTF("m_lscXSize\n:");
    print_u16(c->grid.x_size, LSC_XCELLS);
    CORE_PRINTF("m_lscYSize\n:");
    print_u16(c->grid.y_size, LSC_YCELLS);
    for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++) {
        CORE_PRINTF("m_lscParamBayer[%d]:\n", (int)ch);
        print_table(c->m_lscParamBayer[0][ch]);
    }
    CORE_PRINTF("AWB_CS_calib3_matrix:\n");
    for (uint32_t il = 0; il < LSC_ILLUMINANTS; il++)
        for (uint32_t ch = 0; ch < LSC_CS_CHANNELS; ch++)
            for (uint32_t y = 0; y < LSC_AWB_BLOCKS; y++)
                print_u16(out->AWB_CS_calib3_matrix[il][ch][y], LSC_AWB_BLOCKS);
    CORE_PRINTF("gain_online_lsc:\n");
    for (uint32_t ch = 0; ch < LSC_CS_CHANNELS; ch++)
        for (uint32_t y = 0; y < LSC_AWB_BLOCKS; y++)
            print_u16(out->gain_online_lsc[ch][y], LSC_AWB_BLOCKS);
    CORE_PRINTF("lsc_gain_256_for_dem:\n");
    print_u16(out->lsc_gain_256_for_dem, LSC_DEM_LEN);
    CORE_PRINTF("lsc_gain_53_radius:\n");
    print_u16(out->lsc_gain_53_radius, LSC_RADIUS_LEN);
}
