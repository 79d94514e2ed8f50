/*
 * Converts raw engine statistics buffers into parsed records and fills the default configuration
 * and block grid they depend on. On the parsing side, block sizes and windows in a configuration
 * entry become a set of divisors, which the one-pipe parse or the two-pipe merge then uses to turn
 * block sums into means. On the configuration side, a stripe description drives crop, focus
 * windows, exposure and white balance defaults, with some exposure settings delegated to
 * caller-supplied setters. Divisors have to be computed from the entries that were in force for
 * the buffer being parsed. Everything works on caller-owned memory, and no state is kept between
 * calls.
 */
#include "algo/stats/stat3a_calc.h"

#include <cstring>

#include "algo/algo_log_at.h"
#include "platform/isp_log.h"

#define STAT3A_TAG "algo_stat3a"

// Byte offsets into the buffer, except cols and ae_block_words, which are counts. 1,024 records of
// 24 bytes put green at 24576, and 512 words of ae_block put ae_ext at 26380 + 2048 = 28428.
const stat3a_hw_layout_t STAT3A_HW_ONE = {
    .cols = STAT3A_COLS_ONE,
    .green = 24576,
    .ae_hist = 25356,
    .ae_block = 26380,
    .ae_block_words = 512,
    .ae_ext = 28428,
    .af = 29580,
};
// Only the block records and ae_block halve here; the other sections keep their full size in each
// pipe's buffer, which is why the merge sums those and interleaves these two.
const stat3a_hw_layout_t STAT3A_HW_TWO = {
    .cols = STAT3A_COLS_TWO,
    .green = 12288,
    .ae_hist = 13068,
    .ae_block = 14092,
    .ae_block_words = 256,
    .ae_ext = 15116,
    .af = 16268,
};
// Ties the end of the last section to the used buffer sizes, 29944 and 16632 bytes, so a changed
// offset or section size fails the build instead of shifting the AF data.
static_assert(STAT3A_HW_AF_BYTES == 364 && 29580 + STAT3A_HW_AF_BYTES == STAT3A_BUFFER_USED_32 &&
                  16268 + STAT3A_HW_AF_BYTES == STAT3A_BUFFER_USED_16,
              "statistics buffer layout");

namespace {

// Span from green to ae_hist, 780 bytes in both layouts. Copies of this length start at green_sum
// and run on into the histograms, so the record must keep those fields adjacent and in buffer
// order.
constexpr uint32_t GREEN_AND_HISTS_BYTES = 4 * (STAT3A_GREEN_WORDS + STAT3A_RGB_HISTS * STAT3A_RGB_HIST_BINS);
constexpr uint32_t AE_BLOCK_ROWS = 16;

// Goes through memcpy so that the offset needs no alignment and no aliasing rule is broken. The
// word is taken in the processor's own byte order.
uint32_t rd32(const uint8_t *buf, uint32_t off)
{
    uint32_t v;
    memcpy(&v, buf + off, sizeof(v));
    return v;
}

// (w x h) / 4 of a block; a block with no area, as before the block sizes are
// set or with a window smaller than the grid, divides by nothing.
uint32_t quarter_area(int64_t w, int64_t h)
{
    if (w <= 0 || h <= 0) {
        return 0;
    }
    // The product is formed in 64 bits and clamped, because a wrapped divisor would give a wildly
    // large mean. A 126 x 94 block gives 11844 / 4 = 2961.
    uint64_t a = (uint64_t)w * (uint64_t)h / 4;
    return a > UINT32_MAX ? UINT32_MAX : (uint32_t)a;
}

struct block_dims {
    int64_t bw, bh, last_w, last_h;
};

// Derives the size of the last column and row, which absorb what the regular blocks leave over.
// With 32 columns, a 4080 pixel window and 126 pixel blocks, the last column is 4080 - 31 * 126 =
// 174 wide.
block_dims dims_of(const stat3a_cfg_t *e, uint32_t cols)
{
    block_dims b;
    b.bw = e->ae.block.block_width;
    b.bh = e->ae.block.block_height;
    // Signed 64-bit arithmetic keeps a too small window negative, which quarter_area turns into 0,
    // rather than letting it wrap. win_end is exclusive while y_end is inclusive, hence the + 1 on
    // the rows only.
    int64_t win_w = (int64_t)e->ae.win_end - (int64_t)e->ae.win_start;
    int64_t win_h = (int64_t)e->crop.y_end + 1 - (int64_t)e->crop.y_start;
    b.last_w = win_w - (int64_t)(cols - 1) * b.bw;
    b.last_h = win_h - (int64_t)(STAT3A_GRID - 1) * b.bh;
    return b;
}

// A zero divisor marks a block without area and yields 0. Otherwise the division truncates.
uint32_t mean_of(uint32_t sum, uint32_t div)
{
    return div != 0 ? sum / div : 0;
}

// The AF part of a buffer in record form.
void af_to_record(const uint8_t *af, stat3a_parsed_t *out)
{
    for (uint32_t k = 0; k < STAT3A_AF_WINDOWS; k++) {
        uint32_t w = 4 * STAT3A_AF_WIN_WORDS * k;
        out->af_fv[k].lo = rd32(af, w);
        out->af_fv[k].hi = rd32(af, w + 4);
        out->af_win[k] = rd32(af, w + 8);
    }
    // The lengths come from the record's arrays, so these must match the 128 bytes each area
    // occupies in the buffer.
    memcpy(out->af_area_a, af + STAT3A_HW_AF_AREA_A, sizeof(out->af_area_a));
    memcpy(out->af_area_b, af + STAT3A_HW_AF_AREA_B, sizeof(out->af_area_b));
}

void sum_words(uint32_t *dst, const uint32_t *a, const uint32_t *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        dst[i] = a[i] + b[i];
    }
}

// Like sum_words, but for raw buffers, reading through rd32 so that neither input needs word
// alignment. Sums wrap modulo 2^32 without any carry being kept.
void sum_buf_words(uint32_t *dst, const uint8_t *a, const uint8_t *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        dst[i] = rd32(a, 4 * i) + rd32(b, 4 * i);
    }
}

}  // namespace

void stat3a_block_divisors(const stat3a_cfg_t *e, uint32_t cols, stat3a_div_t *d)
{
    block_dims b = dims_of(e, cols);
    d->interior = quarter_area(b.bw, b.bh);
    d->last_col = quarter_area(b.last_w, b.bh);
    d->last_row = quarter_area(b.bw, b.last_h);
    d->corner = quarter_area(b.last_w, b.last_h);
}

// Pipe 2 borrows the interior and last row divisors of pipe 1. Its corner mixes both sources: the
// width left over in pipe 2 and the height left over in pipe 1.
void stat3a_split_divisors(const stat3a_cfg_t *e1, const stat3a_cfg_t *e2, stat3a_div_t d[2])
{
    block_dims p1 = dims_of(e1, STAT3A_COLS_TWO);
    block_dims p2 = dims_of(e2, STAT3A_COLS_TWO);
    stat3a_block_divisors(e1, STAT3A_COLS_TWO, &d[0]);
    d[1].interior = d[0].interior;
    d[1].last_col = quarter_area(p2.last_w, p2.bh);
    d[1].last_row = d[0].last_row;
    d[1].corner = quarter_area(p2.last_w, p1.last_h);
}

// The column counts within one pipe, and cols is that pipe's own column count. In a split frame,
// column 15 of the first pipe is therefore a last column although it lies mid-frame. The corner is
// tested first because it meets both conditions.
uint32_t stat3a_block_divisor(const stat3a_div_t *d, uint32_t row, uint32_t col, uint32_t cols)
{
    bool last_col = col == cols - 1;
    bool last_row = row == STAT3A_GRID - 1;
    if (last_col && last_row) {
        return d->corner;
    }
    if (last_col) {
        return d->last_col;
    }
    return last_row ? d->last_row : d->interior;
}

// Transposes the row-major block records into one plane per word, so word k of record i lands in
// awb_plane[k][i]. Only the word at STAT3A_MEAN_PLANE is divided; with a sum of 296100 and a
// divisor of 2961 it becomes 100.
void stat3a_parse_buffer(const uint8_t *buf, const stat3a_div_t *d, stat3a_parsed_t *out)
{
    const stat3a_hw_layout_t &l = STAT3A_HW_ONE;
    for (uint32_t i = 0; i < STAT3A_BLOCKS; i++) {
        const uint8_t *rec = buf + STAT3A_REC_BYTES * i;
        for (uint32_t k = 0; k < STAT3A_MEAN_PLANE; k++) {
            out->awb_plane[k][i] = rd32(rec, 4 * k);
        }
        uint32_t div = stat3a_block_divisor(d, i / STAT3A_GRID, i % STAT3A_GRID, l.cols);
        out->awb_plane[STAT3A_MEAN_PLANE][i] = mean_of(rd32(rec, 4 * STAT3A_MEAN_PLANE), div);
    }
    memcpy(out->green_sum, buf + l.green, GREEN_AND_HISTS_BYTES);
    // One copy covers the histogram, block and extension sections, which relies on the record
    // holding ae_hist, ae_block and ae_ext in the same unbroken order as the buffer.
    memcpy(out->ae_hist, buf + l.ae_hist, STAT3A_AE_PART_BYTES);
    af_to_record(buf + l.af, out);
}

int stat3a_merge_buffers(const uint8_t *buf1, const uint8_t *buf2, const stat3a_div_t d[2],
                         stat3a_parsed_t *scratch, stat3a_parsed_t *out)
{
    // Checked before anything is written, so a failed call leaves the output as it was. The
    // divisors are not checked and must be valid.
    if (buf1 == nullptr || buf2 == nullptr || scratch == nullptr || out == nullptr) {
        return -1;
    }
    const stat3a_hw_layout_t &l = STAT3A_HW_TWO;
    for (uint32_t r = 0; r < STAT3A_GRID; r++) {
        for (uint32_t c = 0; c < STAT3A_GRID; c++) {
            uint32_t p = c < l.cols ? 0 : 1;
            // Column within the pipe's own half. For row 3, column 20 this gives pipe index 1 and
            // column 4, so the source is record 16 * 3 + 4 = 52 and the target is index 32 * 3 +
            // 20 = 116.
            uint32_t pc = c - p * l.cols;
            const uint8_t *src = (p == 0 ? buf1 : buf2) + STAT3A_REC_BYTES * (l.cols * r + pc);
            for (uint32_t k = 0; k < STAT3A_MEAN_PLANE; k++) {
                out->awb_plane[k][STAT3A_GRID * r + c] = rd32(src, 4 * k);
            }
            uint32_t div = stat3a_block_divisor(&d[p], r, pc, l.cols);
            out->awb_plane[STAT3A_MEAN_PLANE][STAT3A_GRID * r + c] = mean_of(rd32(src, 4 * STAT3A_MEAN_PLANE), div);
        }
    }
    sum_buf_words(out->green_sum, buf1 + l.green, buf2 + l.green, GREEN_AND_HISTS_BYTES / 4);

    sum_buf_words(out->ae_hist, buf1 + l.ae_hist, buf2 + l.ae_hist, STAT3A_AE_HIST_BINS);
    // 256 / 16 = 16 words per pipe and row. Each merged row is 32 words, the first pipe's 16
    // followed by the second's, so row 1 starts at word 32 and its right half at word 48.
    uint32_t row_words = l.ae_block_words / AE_BLOCK_ROWS;
    for (uint32_t r = 0; r < AE_BLOCK_ROWS; r++) {
        memcpy(&out->ae_block[2 * row_words * r], buf1 + l.ae_block + 4 * row_words * r, 4 * row_words);
        memcpy(&out->ae_block[2 * row_words * r + row_words], buf2 + l.ae_block + 4 * row_words * r, 4 * row_words);
    }
    sum_buf_words(out->ae_ext, buf1 + l.ae_ext, buf2 + l.ae_ext, STAT3A_AE_EXT_WORDS);

    // Both AF parts are decoded into scratch first, leaving the addition below to work on named
    // fields.
    af_to_record(buf1 + l.af, &scratch[0]);
    af_to_record(buf2 + l.af, &scratch[1]);
    for (uint32_t k = 0; k < STAT3A_AF_WINDOWS; k++) {
        uint32_t lo = scratch[0].af_fv[k].lo + scratch[1].af_fv[k].lo;
        // An unsigned sum smaller than one of its operands has wrapped. For example, 0xFFFFFFF0 +
        // 0x20 gives 0x10, and the lost bit is added to the high word.
        uint32_t carry = lo < scratch[0].af_fv[k].lo ? 1u : 0u;
        out->af_fv[k].lo = lo;
        out->af_fv[k].hi = scratch[0].af_fv[k].hi + scratch[1].af_fv[k].hi + carry;
    }
    sum_words(out->af_win, scratch[0].af_win, scratch[1].af_win, STAT3A_AF_WINDOWS);
    sum_words(out->af_area_a, scratch[0].af_area_a, scratch[1].af_area_a, STAT3A_AF_AREA_WORDS);
    sum_words(out->af_area_b, scratch[0].af_area_b, scratch[1].af_area_b, STAT3A_AF_AREA_WORDS);
    return 0;
}

// Equal widths rounded down to a multiple of 4; the last takes the rest.
static void split_evenly(uint32_t total, uint32_t n, uint32_t *out)
{
    // For 4000 over 32 parts this is 125 rounded down to 124, and the last part gets 4000 - 31 *
    // 124 = 156. A total below 4 * n gives zero widths and puts everything in the last part. n
    // must not be 0.
    uint32_t w = total / n / 4 * 4;
    for (uint32_t i = 0; i + 1 < n; i++) {
        out[i] = w;
    }
    out[n - 1] = total - (n - 1) * w;
}

bool stat3a_grid_compute(const algo_stripe_t *s, stat3a_grid_t *grid)
{
    if (s->stripe_num == 1) {
        split_evenly(s->full_width, STAT3A_GRID, grid->col_width);
    } else if (s->stripe_num == 2) {
        for (uint32_t st = 0; st < 2; st++) {
            // Both margins are removed so that columns shared by the stripes are not counted
            // twice. The subtraction is signed, and margins wider than the stripe yield zero
            // widths.
            int64_t usable = (int64_t)s->width[st] - s->overlap[2 * st] - s->overlap[2 * st + 1];
            split_evenly(usable > 0 ? (uint32_t)usable : 0, STAT3A_COLS_TWO, &grid->col_width[STAT3A_COLS_TWO * st]);
        }
    } else {
        return false;
    }
    split_evenly(s->full_height, STAT3A_GRID, grid->row_height);
    return true;
}

// Clears the whole record first, so fields not assigned below reach the setters as 0.
void stat3a_engine_env(uint32_t pipe_selection, const algo_stripe_t *s, stat3a_env_t *out)
{
    memset(out, 0, sizeof(*out));
    out->pipe_selection = pipe_selection;
    out->fe_stripe.stripe_num = s->stripe_num;
    // The columns both stripes hold: stripe 0's right margin and stripe 1's left.
    out->fe_stripe.overlap = (uint16_t)(s->overlap[1] + s->overlap[2]);
    out->fe_stripe.width[0] = s->width[0];
    out->fe_stripe.width[1] = s->width[1];
    out->fe_stripe.full_width = s->full_width;
    out->fe_stripe.full_height = s->full_height;
}

namespace {

const uint16_t FV_COEF[STAT3A_FV_COEF_NUM] = {0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 64, 128, 64, 0, 0, 448, 384, 448, 0};
// These fixed ROI tables serve the one-stripe configuration only; a split frame gets its regions
// from the set_roi setter.
const uint32_t ROI_X[STAT3A_ROI_NUM] = {0, 908, 280, 628, 454};
const uint32_t ROI_Y[STAT3A_ROI_NUM] = {0, 682, 212, 472, 342};
const uint32_t ROI_SIZE[STAT3A_ROI_NUM][2] = {{130, 130}, {130, 130}, {130, 130}, {130, 130}, {130, 96}};
const uint16_t GRAY_ZONE[8] = {96, 808, 0x3fe4, 331, 0x3d22, 820, 0x3a88, 1701};
const uint16_t GREEN_ZONE[6] = {461, 410, 1184, 1137, 87, 35};
const uint16_t LUMA_COEF[3] = {55, 183, 18};  // R, G, B; sum 256
constexpr uint32_t BIN_THRESH_LOW = 224, BIN_THRESH_HIGH = 3520;

void af_defaults(stat3a_af_t *af)
{
    af->to_use = 1;
    af->param.to_use = 1;
    af->param.thld = 0;
    af->param.thld_en = 0;
    af->param.fdog_dog = 0;
    af->param.square_en = 1;
    af->param.grad_direction = 0;
    af->param.hist_shift = 7;
    af->fv_coef.to_use = 1;
    memcpy(af->fv_coef.coef, FV_COEF, sizeof(FV_COEF));
}

// Writes one histogram rectangle and gives all focus windows the same rectangle. Values are
// narrowed to unsigned without a check, so callers must pass non-negative numbers, and the
// histogram ones must fit in 16 bits.
void af_windows(stat3a_af_t *af, int32_t hx, int32_t hw, int32_t hy, int32_t hh, int32_t fx, int32_t fw, int32_t fy,
                int32_t fh)
{
    af->hist.to_use = 1;
    af->hist.x = (uint16_t)hx;
    af->hist.width = (uint16_t)hw;
    af->hist.y = (uint16_t)hy;
    af->hist.height = (uint16_t)hh;
    af->fw.to_use = 1;
    for (uint32_t i = 0; i < STAT3A_AF_WIN_NUM; i++) {
        af->fw.x[i] = (uint32_t)fx;
        af->fw.width[i] = (uint32_t)fw;
        af->fw.y[i] = (uint32_t)fy;
        af->fw.height[i] = (uint32_t)fh;
    }
}

void awb_defaults(stat3a_awb_t *awb)
{
    awb->to_use = 1;
    awb->color_min = 128;
    awb->color_max = 3840;
    awb->gray.to_use = 1;
    memcpy(awb->gray.kb, GRAY_ZONE, sizeof(GRAY_ZONE));
    awb->green.to_use = 1;
    memcpy(awb->green.value, GREEN_ZONE, sizeof(GREEN_ZONE));
    awb->green_luma_min = 160;
    awb->green_luma_max = 1440;
    awb->rgb_hist_shift = 4;
    awb->rgb_hist_min = 2496;
    awb->pregain_rg = 1024;
    awb->pregain_bg = 1024;
    awb->luma.to_use = 1;
    memcpy(awb->luma.coef, LUMA_COEF, sizeof(LUMA_COEF));
}

void ae_thresholds(stat3a_ae_t *ae)
{
    ae->to_use = 1;
    ae->thd_low = BIN_THRESH_LOW;
    ae->thd_high = BIN_THRESH_HIGH;
}

// Ends are inclusive, matching the + 1 in dims_of. h must be at least 1, since h - 1 would wrap
// for 0.
void crop_rows_cols(stat3a_crop_t *crop, uint32_t x0, uint32_t x1, uint32_t h)
{
    crop->to_use = 1;
    crop->x_start = x0;
    crop->x_end = x1;
    crop->y_start = 0;
    crop->y_end = h - 1;
}

// Runs once for the whole table, with the pipes named by env. A failing block setter does not stop
// the window setter from running.
void ae_window_setters(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const stat3a_ae_setters_t *ae, int32_t W,
                       int32_t H)
{
    statistics_rect rect = {0, 0, W, H};
    if (ae->set_block(env, cfg_tbl) != 0) {
        ISP_LOG_FAILED_AT(STAT3A_TAG, "stat3a_cfg_default", "stat3a_ae_set_block(&inst_ctx->env[state], config_table)");
    }
    if (ae->set_stat_window(env, cfg_tbl, &rect) != 0) {
        ISP_LOG_FAILED_AT(STAT3A_TAG, "stat3a_cfg_default", "stat3a_ae_set_stat_window(&inst_ctx->env[state], config_table, &rect)");
    }
}

}  // namespace

int stat3a_cfg_default_fill(uint32_t pipe_selection, const algo_stripe_t *s, cfg_tab_t *cfg_tbl,
                            const stat3a_ae_setters_t *ae)
{
    int32_t W = (int32_t)s->full_width;
    int32_t H = (int32_t)s->full_height;
    stat3a_env_t env;
    stat3a_engine_env(pipe_selection, s, &env);
    // A stripe count other than 1 or 2 matches neither branch, leaves the table untouched and
    // still returns 0.
    if (s->stripe_num == 1) {
        for (uint32_t p = 0; p < PIPE_NUM; p++) {
            if (((pipe_selection >> p) & 1u) == 0) {
                continue;
            }
            stat3a_cfg_t *c = &cfg_tbl->fe_cfg[p].stat3a_cfg;
            c->control = 3;
            crop_rows_cols(&c->crop, 0, (uint32_t)W - 1, (uint32_t)H);
            af_defaults(&c->af);
            // The histogram takes the centre third and the focus windows the centre fifth. For
            // 4000 x 3000 that is 1333 pixels from column 1333, and 800 pixels from column 1600.
            af_windows(&c->af, W / 3, W / 3, H / 3, H / 3, 2 * W / 5, W / 5, 2 * H / 5, H / 5);
        }
        ae_window_setters(&env, cfg_tbl, ae, W, H);
        for (uint32_t p = 0; p < PIPE_NUM; p++) {
            if (((pipe_selection >> p) & 1u) == 0) {
                continue;
            }
            stat3a_cfg_t *c = &cfg_tbl->fe_cfg[p].stat3a_cfg;
            ae_thresholds(&c->ae);
            c->ae.roi.to_use = 1;
            memcpy(c->ae.roi.x, ROI_X, sizeof(ROI_X));
            memcpy(c->ae.roi.y, ROI_Y, sizeof(ROI_Y));
            memcpy(c->ae.roi.size, ROI_SIZE, sizeof(ROI_SIZE));
            awb_defaults(&c->awb);
        }
    } else if (s->stripe_num == 2) {
        // Both pipes whatever the selection says: the frame is split over them.
        env.pipe_selection = 3;
        int32_t w0 = s->width[0];
        for (uint32_t p = 0; p < PIPE_NUM; p++) {
            stat3a_cfg_t *c = &cfg_tbl->fe_cfg[p].stat3a_cfg;
            c->control = 3;
            // Trims each stripe's own margins, in stripe coordinates. A 2100 wide stripe with a
            // right margin of 60 ends at column 2039, inclusive.
            crop_rows_cols(&c->crop, s->overlap[2 * p], (uint32_t)(s->width[p] - s->overlap[2 * p + 1] - 1),
                           (uint32_t)H);
            af_defaults(&c->af);
            // The focus area is the centre fifth; stripe 0 holds its left part
            // up to w0, stripe 1 the rest.
            if (p == 0) {
                // With W = 4000 and w0 = 2100, stripe 0 gets 2100 - 1600 = 500 columns and stripe
                // 1 gets 2400 - 2100 = 300, together the 800 of the centre fifth. Both widths are
                // positive only while w0 lies between 2W/5 and 3W/5.
                af_windows(&c->af, 2 * W / 5 - 1, w0 - 2 * W / 5, 2 * H / 5, H / 5, 2 * W / 5 - 1, w0 - 2 * W / 5,
                           2 * H / 5 - 1, H / 5);
            } else {
                af_windows(&c->af, 0, 3 * W / 5 - w0, 2 * H / 5, H / 5, 0, 3 * W / 5 - w0, 2 * H / 5 - 1, H / 5);
            }
        }
        ae_window_setters(&env, cfg_tbl, ae, W, H);
        for (uint32_t p = 0; p < PIPE_NUM; p++) {
            stat3a_cfg_t *c = &cfg_tbl->fe_cfg[p].stat3a_cfg;
            c->ae.block.to_use = 1;
            ae_thresholds(&c->ae);
            awb_defaults(&c->awb);
        }
        // Called after both pipes have their block flag and thresholds set. As with the other
        // setters, a failure is logged and does not change the return value.
        if (ae->set_roi(&env, cfg_tbl) != 0) {
            ISP_LOG_FAILED_AT(STAT3A_TAG, "stat3a_cfg_default", "stat3a_ae_set_roi(&inst_ctx->env[state], config_table)");
        }
    }
    return 0;
}
