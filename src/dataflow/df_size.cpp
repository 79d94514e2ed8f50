// Size computation of the dataflow. Float arithmetic is single precision on
// purpose (the target's results depend on it); only the 0.8 and 0.2 shares
// of the stabilisation margin are double constants.
#include "dataflow/df_size.h"

#include <cstdarg>
#include <cstring>

#include "dataflow/df_size_log.h"

// Works out, for one sensor size, crop and set of output sizes, how the image is cut into one or
// two stripes, scaled at the front end, cropped again at the back end and scaled to the outputs.
// df_size_compute runs the steps in order, and they hand their results on through one size_calc on
// its stack, so a step relies on what the earlier ones left there. Conversions that may not fit go
// through dfs_conv, which keeps the first failure until conv_failed looks at it. Results reach the
// caller's record in store, except capture_yuv, which superzoom overwrites earlier.
#define DF_STRIPE_OVERLAP 128u
#define DF_BAS_MAX_BYTES 11943936.0f // the internal buffer behind the BAS output, 2 bytes a pixel
// Largest enlargement a yuv scaler may be left with after BAS; bas_accepted enforces it when the
// BAS ratio is chosen, check_yuv_ratio reports it at the end.
#define DF_SCALER_MAX_UP 4.0f
#define DF_SCALER_MAX_DOWN (1.0f / 6.0f)
// Each midpoint halves the search interval, so five tries narrow it to 1/32 of its first length.
#define DF_BAS_MIDPOINTS 5
// The operation whose steps the size computation's helpers log.
#define CALC_OP "dataflow_calc_size_info"
#define DF_FBCD_SINGLE_PIPE_W 8192u  // widest capture crop one compressed raw pipe takes

// Must stay in descending order: choose_bas takes index + 1 as the smaller ratio and index - 1 as
// the larger one, and uses two neighbours as the ends of its bisection.
static const float bas_ratio_order[3] = {1.0f, 0.5f, 0.25f};
// Starting at 0.1 and keeping 0.8 leaves about 0.1 on the far side as well, so the stabilisation
// window sits in the middle.
static const float g_left_ratio = 0.1f;
static const float g_top_ratio = 0.1f;
static const double g_keep_ratio = 0.8;

// ---- log sink -------------------------------------------------------------------------------

static const df_size_log_ops_t *s_log_ops;

// Returns the previous table so that a caller can put it back later. The pointer is kept, not the
// contents, so the table must outlive its use here; nullptr switches logging off.
const df_size_log_ops_t *df_size_set_log_ops(const df_size_log_ops_t *ops)
{
    const df_size_log_ops_t *old = s_log_ops;
    s_log_ops = ops;
    return old;
}

bool dfs_log_on(uint32_t level)
{
    // Both callbacks must be present before the level is asked for, so a half-filled table counts
    // as no logging and dfs_log can call log without checking again.
    return s_log_ops != nullptr && s_log_ops->on != nullptr && s_log_ops->log != nullptr && s_log_ops->on(level);
}

void dfs_log(uint32_t level, const char *func, int line, const char *fmt, ...)
{
    if (!dfs_log_on(level)) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    s_log_ops->log(level, func, line, fmt, ap);
    va_end(ap);
}

// Lets floats be logged through %d: out-of-range values are clamped to the int limits, because a
// plain cast of them would be undefined.
int dfs_f_int(float v)
{
    // Just a NaN differs from itself; it would slip through both range tests below.
    if (v != v) {
        return 0;
    }
    // As a float this constant rounds up to 2147483648, the first value that no longer fits an
    // int, so >= catches exactly the values the cast cannot take.
    if (v >= 2147483647.0f) {
        return 2147483647;
    }
    if (v <= -2147483648.0f) {
        return -2147483647 - 1;
    }
    return (int)v;
}

int dfs_f_milli(float v)
{
    return dfs_f_int((v - (float)dfs_f_int(v)) * 1000.0f);
}

// ---- checked conversions ----------------------------------------------------------------------

// A float that does not fit a u32 (an infinity from a zero divisor, a
// negative size) makes the computation fail instead of reaching a conversion
// whose result the host leaves undefined.
struct dfs_conv {
    const char *bad;   // the first quantity that did not fit
};

static uint32_t to_u32(dfs_conv *c, double v, const char *what)
{
    // Values between -1 and 0 truncate to 0, which is well defined, so they pass. The test is
    // written as a negation so that a NaN, which fails both comparisons, is refused too.
    if (!(v > -1.0 && v < 4294967296.0)) {
        // Keep the first name: later quantities are often computed from the 0 returned here and
        // would hide the cause.
        if (c->bad == nullptr) {
            c->bad = what;
        }
        return 0;
    }
    return (uint32_t)v;
}

// Rounds half away from zero.
static uint32_t round_u32(dfs_conv *c, float v, const char *what)
{
    // Anything above -0.5 rounds to 0 and is accepted; -0.5 itself would round to -1 and is
    // refused, as is a NaN.
    if (!(v > -0.5f && v < 4294967296.0f)) {
        if (c->bad == nullptr) {
            c->bad = what;
        }
        return 0;
    }
    if (v <= 0.0f) {
        return 0;
    }
    uint32_t u = (uint32_t)v;
    // 2.5 gives 3 and 2.4 gives 2. The + 1 cannot overflow, since floats from 2^23 upwards have no
    // fraction.
    return (v - (float)u >= 0.5f) ? u + 1 : u;
}

// Turns the remembered failure into one log line and a result. The converters return 0 and carry
// on, so this has to be asked before their values are relied on.
static bool conv_failed(const dfs_conv *c)
{
    if (c->bad != nullptr) {
        DFS_LOGE_AT(CALC_OP, "%s out of range, failed!\n", c->bad);
        return true;
    }
    return false;
}

// Division instead of a mask, so align need not be a power of two; it must not be 0. 1012 with
// align 8 gives 1008.
static uint32_t down_to(uint32_t v, uint32_t align)
{
    return (v / align) * align;
}

static uint32_t u_min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

static uint32_t u_max(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

static float f_max(float a, float b)
{
    return a > b ? a : b;
}

static float f_min(float a, float b)
{
    return a < b ? a : b;
}

// ---- geometry helpers -------------------------------------------------------------------------

int calc_overlap(uint32_t width, uint32_t overlap, uint32_t stripe_num, uint32_t out[2])
{
    // A single stripe takes the full width and needs no overlap. Counts other than 1 and 2 leave
    // out untouched while 0 is still returned, so callers preset the array.
    if (stripe_num == 1) {
        out[0] = width;
        out[1] = 0;
    } else if (stripe_num == 2) {
        // The first stripe is half the width, counted in whole 64-pixel units, plus half the
        // overlap. Width 4000 with overlap 128 gives 31 * 64 + 64 = 2048.
        out[0] = (width / 128) * 64 + overlap / 2;
        // The second stripe takes the rest, so the two add up to width plus overlap: 4000 + 128 -
        // 2048 = 2080. It therefore begins overlap pixels before the first one ends.
        out[1] = width + overlap - out[0];
    }
    return 0;
}

uint32_t pix_to_byte(uint32_t format, uint32_t count)
{
    (void)format;
    (void)count;
    // Two bytes whatever the arguments; df_size_compute derives the front-end alignment of 8
    // pixels from it.
    return 2;
}

uint32_t align_lcm(uint32_t a, uint32_t b)
{
    // The larger value is the least common multiple only if the smaller divides it, which holds
    // for both calls here: 8 and 2 give 8, 16 and 4 give 16.
    return a > b ? a : b;
}

uint32_t get_align_pix_num(uint32_t raw_code)
{
    // The smallest pixel counts that fill whole 128-bit words at the bit depths of
    // caculate_stride_for_std_raw: 64 * 10 = 640 bits, 32 * 12 = 384, 64 * 14 = 896.
    switch (raw_code) {
    case 0:
    case 2:
        return 64;
    case 1:
        return 32;
    default:
        DFS_LOGE("fail not supported raw format\n");
        // An unknown code is logged, yet the caller still gets a nonzero value it can divide by.
        return 8;
    }
}

uint32_t caculate_stride_for_std_raw(uint32_t raw_code, uint32_t width)
{
    uint32_t bits;
    switch (raw_code) {
    case 0:
        bits = 10;
        break;
    case 1:
        bits = 12;
        break;
    case 2:
        bits = 14;
        break;
    default:
        DFS_LOGE("fail not supported raw format\n");
        return 0;
    }
    // Rounds the line up to whole 128-bit words of 16 bytes: 100 pixels at 10 bits are 1000 bits,
    // hence 8 words or 128 bytes.
    return ((width * bits + 127) / 128) * 16;
}

int check_yuv_ratio(float ratio)
{
    // Ratios below 0.001, such as the 0 of an output that is switched off, are skipped. Others
    // outside the scaler's range are logged, and the result is 0 either way.
    if (ratio >= 0.001f && (ratio > DF_SCALER_MAX_UP || ratio < DF_SCALER_MAX_DOWN)) {
        DFS_LOGE("ratio %d.%d out of range, error\n", dfs_f_int(ratio), dfs_f_milli(ratio));
    }
    return 0;
}

int rectify_negative(float *x)
{
    if (*x < 0.0f) {
        // Centring a crop that fills its area can end a hair below 0 through float rounding.
        // -0.0004 is pulled up to 0, while -0.5 is a real error and gives -1.
        if (*x > -0.001f) {
            *x = 0.0f;
            return 0;
        }
        DFS_LOGE("negtive *x = %d.%d\n", dfs_f_int(*x), dfs_f_milli(*x));
        return -1;
    }
    return 0;
}

void crop_reg_f2d(const crop_region_f_t *src, crop_region_t *dst)
{
    // A field that does not fit is stored as 0 and the first such field is logged; the caller gets
    // no result to test.
    dfs_conv c = {nullptr};
    dst->x = to_u32(&c, src->x, "x");
    dst->y = to_u32(&c, src->y, "y");
    dst->w = to_u32(&c, src->w, "width");
    dst->h = to_u32(&c, src->h, "height");
    (void)conv_failed(&c);
}

void crop_reg_d2f(const crop_region_t *src, crop_region_f_t *dst)
{
    dst->x = (float)src->x;
    dst->y = (float)src->y;
    dst->w = (float)src->w;
    dst->h = (float)src->h;
}

void crop_reg_d2d(const crop_region_t *src, crop_region_t *dst)
{
    *dst = *src;
}

void clear_region_u(crop_region_t *r)
{
    std::memset(r, 0, sizeof(*r));
}

void single_vstab(df_dim_t size, crop_region_t *out, uint32_t x)
{
    // A u32 times 0.1f or 0.8 always fits a u32 again.
    out->x = x;
    // Offset and size are rounded down to even rows and the width to a multiple of 4. A 4000 x
    // 3000 size gives y 300, w 3200 and h 2400; x is the caller's business, as it depends on the
    // stripe.
    out->y = (uint32_t)((float)size.height * g_top_ratio) & ~1u;
    out->w = (uint32_t)(size.width * g_keep_ratio) & ~3u;
    out->h = (uint32_t)(size.height * g_keep_ratio) & ~1u;
}

// ---- the computation ------------------------------------------------------------------------

namespace {

// The per-crop regions of step 4.
struct crop_split {
    // l and r are the preview's parts in the left and right input, cl and cr the capture's. They
    // differ because the capture cut may need a coarser alignment and may be moved onto one pipe.
    crop_region_t l, r, cl, cr;
};

struct size_calc {
    // Read for the crop and output sizes, written by store; superzoom also changes capture_yuv
    // here before the scalers read it.
    df_size_t *s;
    const df_size_input_t *in;
    dfs_conv conv;
    uint32_t n;            // stripes
    uint32_t w0, w1;       // widths of the two front-end inputs
    // Sensor width divided by the stripe count, the column where crops are cut. With one stripe it
    // is the full width.
    uint32_t half;
    uint32_t fa, ba;       // front-end and back-end alignments
    uint32_t ncrop;
    uint32_t k;            // crop whose capture results are kept
    // Set by split_crop and not reset within a call, so it also steers the crops after it and
    // capture_crop2.
    bool single_pipe;
    crop_region_t crop[2];
    crop_split sp[2];
    df_dim_t cap_raw[2];
    // In the coordinates of the left and right input. preview_raw later trims them to what the
    // rounded BAS output really covers.
    crop_region_f_t pl, pr;  // preview crops of crop[0], before BAS
    float bas;
    df_dim_t prev_raw;
    df_dim_t prev_fe_out[2];
    // The inverse of bas scaled so that ratio 1 is 262144; ratio 0.5 gives 524288.
    uint32_t bas_inc;
    crop_region_t prev_crop2;
    // Positions inside prev_crop2, not inside the sensor image.
    crop_region_f_t prev_sc, video_sc, smm_sc;
    float p_ratio, v_ratio;
    crop_region_t cap_l2, cap_r2;
    uint32_t cap_c2h;      // capture crop2 height
    // Positions inside cap_l2 and cap_r2 respectively.
    crop_region_f_t cap_lsc, cap_rsc;
    df_dim_t be_out_l, be_out_r;
    float c_ratio;
};

} // namespace

// Works on a copy, so the caller's crop_region stays as given. Rounding is downwards: x 102
// becomes 100, y 51 becomes 50 and w 1925 becomes 1920; a width below 16 becomes 0.
static crop_region_t round_crop(crop_region_t c)
{
    c.x &= ~3u;
    c.y &= ~1u;
    c.h &= ~1u;
    c.w &= ~15u;
    return c;
}

// Step 4: the crop's parts in the two front-end inputs.
static int split_crop(size_calc *z, uint32_t i)
{
    const crop_region_t &c = z->crop[i];
    crop_split &sp = z->sp[i];
    std::memset(&sp, 0, sizeof(sp));
    const uint32_t half = z->half;
    const uint32_t cap_align = z->in->std_raw ? get_align_pix_num(z->in->pix_bits) : z->fa;

    // Part left of the cut. Rounding its width down loses no columns, because the right part below
    // takes whatever remains of the crop.
    if (c.x < half) {
        sp.l = {c.x, c.y, down_to(u_min(half - c.x, c.w), z->fa), c.h};
    }
    sp.cl = sp.l;
    if (c.x + c.w > half) {
        if (c.x >= half) {
            // On a sensor width divisible by 128, the right input starts 64 pixels before the cut,
            // so a crop beginning at the cut starts at column 64 of it.
            sp.r.x = (c.x - half + 64) & ~3u;
            sp.cr.x = sp.r.x;
        } else {
            // The right input starts at w0 - 128, so this is where the left part ends, seen from
            // there. Intermediate values may wrap, but unsigned arithmetic brings the sum back.
            // Sensor 4096 with a full crop: 128 - 2112 + 0 + 2048 = 64.
            sp.r.x = DF_STRIPE_OVERLAP - z->w0 + sp.l.x + sp.l.w;
            sp.cl.w = down_to(u_min(half - sp.cl.x, c.w), cap_align);
            sp.cr.x = DF_STRIPE_OVERLAP - z->w0 + sp.cl.x + sp.cl.w;
        }
        sp.r.w = (c.w - sp.l.w) & ~1u;
        sp.cr.w = (c.w - sp.cl.w) & ~1u;
        sp.r.y = c.y;
        sp.cr.y = c.y;
        sp.r.h = c.h;
        sp.cr.h = c.h;
    }
    // The preview follows the first crop alone. This must run before the emptiness test below,
    // which also reads pl and pr when the second crop is handled.
    if (i == 0) {
        crop_reg_d2f(&z->sp[0].l, &z->pl);
        crop_reg_d2f(&z->sp[0].r, &z->pr);
    }
    if ((sp.cl.w == 0 && sp.cr.w == 0) || (z->pl.w == 0.0f && z->pr.w == 0.0f)) {
        DFS_LOGE_AT(CALC_OP, "fe1_crop1_region and fe2_crop1_region are all 0\n");
        return -1;
    }

    // As for the preview raw, a crop wholly inside the right stripe takes its
    // height from the right part.
    z->cap_raw[i] = {sp.cl.w + sp.cr.w, sp.cl.h != 0 ? sp.cl.h : sp.cr.h};
    // Superzoom makes the capture output as large as the capture raw. With two crops the second
    // call overwrites the first, matching k = 1.
    if (z->in->superzoom) {
        z->s->capture_yuv = z->cap_raw[i];
        DFS_LOGE_AT(CALC_OP, "i %d:cap_raw_size <%d,%d> capture_yuv <%d %d>\n", (int)i, (int)z->cap_raw[i].width,
                 (int)z->cap_raw[i].height, (int)z->s->capture_yuv.width, (int)z->s->capture_yuv.height);
    }

    // A compressed raw line wider than one pipe takes moves the whole capture
    // crop onto one pipe; once chosen, every later crop of the call follows.
    if ((z->in->fbcd_raw && sp.cl.w > DF_FBCD_SINGLE_PIPE_W) || (z->single_pipe && sp.cl.w != 0)) {
        // The choices run from no move, through the right input and then the left one, to a split
        // when neither has room for the whole crop.
        if (sp.cr.w == 0) {
            // already on pipe 0
        } else if (sp.cr.x >= sp.cl.w) {
            // There is room before the right part for the left one, so the right crop starts
            // earlier and takes the whole width.
            sp.cr.x -= sp.cl.w;
            sp.cr.w = c.w & ~3u;
            clear_region_u(&sp.cl);
        } else if (sp.cr.w <= z->w0 - sp.cl.x - sp.cl.w) {
            // The columns left over in the left input hold the right part, so the left crop grows
            // to the whole width.
            sp.cl.w = c.w & ~3u;
            clear_region_u(&sp.cr);
        } else {
            // Left runs to the end of its input and right starts at column 0, so the widths add up
            // to the crop plus the overlap. capture_scalers takes that overlap off again when both
            // halves are in use.
            sp.cl.w = z->w0 - sp.cl.x;
            sp.cr.x = 0;
            sp.cr.w = c.w + DF_STRIPE_OVERLAP - (z->w0 - sp.cl.x);
        }
        z->single_pipe = true;
    }
    return 0;
}

// Tests that the scaled crop fits the buffer and that the scaling left for the largest and
// smallest output is within 1/6 to 4. A 4000 x 3000 crop needs 24000000 bytes at 1.0 and is
// refused, but 6000000 at 0.5, which fits.
static bool bas_accepted(float bas, float cw, float ch, float rmax, float rmin)
{
    return 2.0f * (bas * cw) * (bas * ch) <= DF_BAS_MAX_BYTES && rmax / bas <= DF_SCALER_MAX_UP &&
           rmin / bas >= DF_SCALER_MAX_DOWN;
}

// Steps 5 to 7: the BAS ratio of the preview path.
static void choose_bas(size_calc *z)
{
    const df_size_t *s = z->s;
    const float cw = (float)z->crop[0].w;
    const float ch = (float)z->crop[0].h;

    uint32_t tw = u_max(s->preview_yuv.width, s->smm_yuv.width);
    uint32_t th = u_max(s->preview_yuv.height, s->smm_yuv.height);
    // The video size counts towards the starting ratio only beside a preview larger than 320 x 240
    // in both directions; it still counts in the limits below.
    if (s->preview_yuv.width > 320 && s->preview_yuv.height > 240) {
        tw = u_max(tw, s->video_yuv.width);
        th = u_max(th, s->video_yuv.height);
    }
    float ratio = f_max((float)tw / cw, (float)th / ch);
    DFS_LOGD_AT(CALC_OP, "float bas_inc: %d.%d %d %d %d %d\n", dfs_f_int(ratio), dfs_f_milli(ratio), (int)tw, (int)th,
             (int)z->crop[0].w, (int)z->crop[0].h);
    // First guess from the needed scale. A 1920 x 1080 preview of a 4000 x 3000 crop needs 0.48,
    // so the search starts at 0.5.
    int idx = (ratio > 0.5f) ? 0 : (ratio <= 1.0f / 9.0f) ? 2 : 1;

    const df_dim_t outs[3] = {s->preview_yuv, s->video_yuv, s->smm_yuv};
    df_dim_t mx = {0, 0};
    df_dim_t mn = {0, 0};
    // Zero marks an unused output, so it is left out of the minimum; otherwise one unused output
    // would make rmin 0 and no ratio would pass.
    for (const df_dim_t &o : outs) {
        mx.width = u_max(mx.width, o.width);
        mx.height = u_max(mx.height, o.height);
        if (o.width != 0 && (mn.width == 0 || o.width < mn.width)) {
            mn.width = o.width;
        }
        if (o.height != 0 && (mn.height == 0 || o.height < mn.height)) {
            mn.height = o.height;
        }
    }
    if (mn.width == 0 || mn.height == 0) {
        DFS_LOGE_AT(CALC_OP, "three zero error,failed!\n");
    }
    const float rmax = f_max((float)mx.width / cw, (float)mx.height / ch);
    const float rmin = f_min((float)mn.width / cw, (float)mn.height / ch);

    float bas = bas_ratio_order[idx];
    int prev_dir = 0;
    bool bisect = false;
    float lo = 0.0f, hi = 0.0f;
    while (!bas_accepted(bas, cw, ch, rmax, rmin)) {
        // Too much enlargement left over calls for a larger BAS ratio; the other two failures,
        // buffer size and reduction, call for a smaller one.
        const int dir = (rmax / bas > DF_SCALER_MAX_UP) ? -1 : 1;
        // A change of direction means that the wanted ratio lies between this entry and the one
        // just left, which is idx + dir. Without this test the walk would swing between the two
        // for ever.
        if (prev_dir != 0 && dir != prev_dir) {
            const float a = bas_ratio_order[idx];
            const float b = bas_ratio_order[idx + dir];
            lo = f_min(a, b);
            hi = f_max(a, b);
            bisect = true;
            break;
        }
        idx += dir;
        // Leaving the table at either end settles on 0.25 without another test. This also ends the
        // walk when no output is set.
        if (idx < 0 || idx > 2) {
            bas = bas_ratio_order[2];
            break;
        }
        bas = bas_ratio_order[idx];
        prev_dir = dir;
    }
    if (bisect) {
        bool found = false;
        // For a 4000 x 3000 crop and a single 8400 x 6300 preview, 1.0 overfills the buffer and
        // 0.5 leaves an enlargement of 4.2. The first midpoint 0.75 is still too big for the
        // buffer, and 0.625 is accepted.
        for (int i = 0; i < DF_BAS_MIDPOINTS; i++) {
            bas = (lo + hi) / 2.0f;
            if (bas_accepted(bas, cw, ch, rmax, rmin)) {
                found = true;
                break;
            }
            if (rmax / bas > DF_SCALER_MAX_UP) {
                lo = bas;
            } else {
                hi = bas;
            }
        }
        if (!found) {
            DFS_LOGE_AT(CALC_OP, "bas_adjust_step failed:tmp_bas_inc = %f\n", (double)bas);
            bas = bas_ratio_order[2];
        }
    }
    DFS_LOGD_AT(CALC_OP, "bas ratio %f\n", (double)bas);
    z->bas = bas;
}

// Steps 8 and 9: the preview raw and the per-pipe BAS outputs.
static void preview_raw(size_calc *z)
{
    dfs_conv *c = &z->conv;
    const float bas = z->bas;
    const crop_region_t &crop = z->crop[0];
    crop_region_f_t &pl = z->pl;
    crop_region_f_t &pr = z->pr;

    z->prev_raw.width = to_u32(c, bas * (pl.w + pr.w), "prev_raw_size width") & ~1u;
    // A crop wholly inside the right stripe has an empty left part; its
    // height then comes from the right part instead of giving a preview raw
    // of height 0.
    const float crop_h = (pl.h == 0.0f) ? pr.h : pl.h;
    z->prev_raw.height = to_u32(c, bas * crop_h, "prev_raw_size height") & ~1u;
    const float raw_w = (float)z->prev_raw.width;
    const float raw_h = (float)z->prev_raw.height;
    if (crop.x + crop.w > z->half) {
        // The left pipe's output must be a multiple of the front-end alignment, so its width is
        // rounded first and the crop is derived back from it: 2024 columns at 0.5 give 1012, cut
        // to 1008, and the crop shrinks to 2016.
        const uint32_t w0 = down_to(to_u32(c, bas * pl.w, "bas left width"), z->fa);
        pl.w = (float)w0 / bas;
        // The right pipe takes the columns the left one gave up, so that together they still cover
        // the preview raw.
        pr.w = raw_w / bas - pl.w;
        if (crop.x >= z->half) {
            pr.x = (float)crop.x - (float)z->in->sensor_width / (float)z->n + 64.0f;
        } else {
            // Recomputed from the trimmed left width; the start found in split_crop would leave a
            // gap between the halves.
            pr.x = pl.x + pl.w + (float)DF_STRIPE_OVERLAP - (float)z->w0;
        }
        pl.h = raw_h / bas;
        pr.h = raw_h / bas;
    } else {
        pl.w = raw_w / bas;
        pl.h = raw_h / bas;
    }

    z->prev_fe_out[0] = {round_u32(c, bas * pl.w, "prev_fe_out_size width"),
                         round_u32(c, bas * pl.h, "prev_fe_out_size height")};
    // A remainder rather than a second rounding, so the two widths add up to the preview raw
    // exactly.
    z->prev_fe_out[1] = {z->prev_raw.width - z->prev_fe_out[0].width, z->prev_fe_out[0].height};
    z->bas_inc = to_u32(c, 262144.0f / bas, "bas_inc");
}

// Step 10: the back-end crop of the preview raw.
static void preview_crop2(size_calc *z)
{
    const df_dim_t raw = z->prev_raw;
    crop_region_t &c2 = z->prev_crop2;
    // Without stabilisation the whole preview raw is used, apart from the rounding.
    if (!z->in->dis) {
        c2 = {0, 0, raw.width & ~3u, raw.height & ~1u};
        return;
    }
    // A 2000 x 1500 raw gives x 200, w 1600, y 150 and h 1200.
    c2.x = (uint32_t)((float)raw.width * g_left_ratio) & ~1u;
    c2.w = (uint32_t)(raw.width * g_keep_ratio) & ~3u;
    c2.y = (uint32_t)((float)raw.height * g_top_ratio) & ~1u;
    c2.h = (uint32_t)(raw.height * g_keep_ratio) & ~1u;
    if (c2.x + c2.w > raw.width) {
        DFS_LOGE_AT(CALC_OP, "get ratio failed,x = 0x%x, crop2_width = 0x%x, prev_raw_width = 0x%x\n", c2.x, c2.w,
                 raw.width);
        // The width is at most 0.8 of the raw, so the subtraction cannot wrap.
        c2.x = (raw.width - c2.w) & ~1u;
    }
    if (c2.y + c2.h > raw.height) {
        DFS_LOGE_AT(CALC_OP, "get ratio failed,y = 0x%x, crop2_height = 0x%x, prev_raw_height = 0x%x\n", c2.y, c2.h,
                 raw.height);
        c2.y = (raw.height - c2.h) & ~1u;
    }
}

// Step 11 for one output: its crop inside the crop2 area and its ratio; -1
// when the area is empty (the ratio would be infinite).
static int yuv_scaler(df_dim_t out, const crop_region_t &c2, crop_region_f_t *reg, float *ratio)
{
    std::memset(reg, 0, sizeof(*reg));
    *ratio = 0.0f;
    // Width 0 means the output is off: the region and ratio stay 0 and that is a success.
    if (out.width == 0) {
        return 0;
    }
    if (c2.w == 0 || c2.h == 0) {
        DFS_LOGE_AT(CALC_OP, "crop2 %u x %u too small for output %u x %u, failed!\n", c2.w, c2.h, out.width,
                 out.height);
        return -1;
    }
    // The larger ratio keeps the output's shape: one direction uses the full area and the other is
    // trimmed evenly on both sides. Area 1600 x 1200 to output 1920 x 1080 gives ratio 1.2 and a
    // 1600 x 900 crop at y 150.
    const float r = f_max((float)out.width / (float)c2.w, (float)out.height / (float)c2.h);
    reg->w = (float)out.width / r;
    reg->h = (float)out.height / r;
    reg->x = ((float)c2.w - reg->w) / 2.0f;
    reg->y = ((float)c2.h - reg->h) / 2.0f;
    *ratio = r;
    return 0;
}

// Step 12: the back-end crops of the two capture halves.
static void capture_crop2(size_calc *z)
{
    const crop_split &sp = z->sp[z->k];
    const df_dim_t raw = z->cap_raw[z->k];
    crop_region_t &l2 = z->cap_l2;
    crop_region_t &r2 = z->cap_r2;
    clear_region_u(&l2);
    clear_region_u(&r2);

    if (!z->in->dis) {
        z->cap_c2h = raw.height & ~1u;
        // The pipe move has already fixed both halves, so they are taken whole; splitting them
        // anew would undo it.
        if (z->single_pipe) {
            l2 = {0, 0, sp.cl.w, sp.cl.h};
            r2 = {0, 0, sp.cr.w, sp.cr.h};
            return;
        }
        uint32_t lr[2] = {0, 0};
        (void)calc_overlap(down_to(raw.width, 4 * z->n), DF_STRIPE_OVERLAP, z->n, lr);
        l2 = {0, 0, lr[0], raw.height & ~1u};
        if (z->n >= 2 && lr[1] != 0) {
            r2 = {0, 0, lr[1], raw.height & ~1u};
        }
        return;
    }

    const uint32_t xl = (uint32_t)((float)raw.width * g_left_ratio) & ~3u;
    const uint32_t h8 = (uint32_t)(raw.height * g_keep_ratio) & ~1u;
    // About 0.1, but the float 0.1 is slightly above it, so the double difference falls just
    // short: width 4000 gives 399.99 and thus 396, where xl is 400.
    const uint32_t xr = (uint32_t)(raw.width * (0.2 - g_left_ratio)) & ~3u;
    z->cap_c2h = h8;
    // Both halves are used only if each keeps more than the overlap after losing its outer margin;
    // otherwise the window is taken from one half.
    if (xl + DF_STRIPE_OVERLAP < sp.cl.w && xr + DF_STRIPE_OVERLAP < sp.cr.w) {
        const uint32_t y = (uint32_t)((float)raw.height * g_top_ratio) & ~1u;
        l2.w = (sp.cl.w - xl) & ~3u;
        // The margin comes off the outer edge, so the left crop must still end at the cut.
        l2.x = sp.cl.w - l2.w;
        r2.x = 0;
        r2.w = (sp.cr.w - xr) & ~3u;
        l2.y = y;
        r2.y = y;
        l2.h = h8;
        r2.h = h8;
    } else if (xl + DF_STRIPE_OVERLAP < sp.cl.w) {
        single_vstab(raw, &l2, xl);
    } else {
        // Reached only when xl + 128 is at least cl.w, so the start cannot go below 0. The order
        // of the branches guarantees it.
        single_vstab(raw, &r2, DF_STRIPE_OVERLAP - sp.cl.w + xl);
    }
}

// Step 13: the capture scalers; -1 when a capture output meets an empty
// crop2 area.
static int capture_scalers(size_calc *z)
{
    dfs_conv *c = &z->conv;
    const df_dim_t cap = z->s->capture_yuv;
    const crop_region_t &l2 = z->cap_l2;
    const crop_region_t &r2 = z->cap_r2;
    crop_region_f_t &ls = z->cap_lsc;
    crop_region_f_t &rs = z->cap_rsc;
    std::memset(&ls, 0, sizeof(ls));
    std::memset(&rs, 0, sizeof(rs));
    z->be_out_l = {0, 0};
    z->be_out_r = {0, 0};
    z->c_ratio = 0.0f;
    if (cap.width == 0) {
        return 0;
    }

    // Joined width of the two halves, with the shared overlap counted once. The centring below
    // uses this joined picture.
    uint32_t t = l2.w + r2.w;
    const bool two = l2.w != 0 && r2.w != 0;
    if (two) {
        t -= DF_STRIPE_OVERLAP;
    }
    const float rw = (t == 0) ? 0.0f : (float)cap.width / (float)t;
    const float rh = (z->cap_c2h == 0) ? 0.0f : (float)cap.height / (float)z->cap_c2h;
    const float r = f_max(rw, rh);
    // Stops here because dividing by a zero ratio would give infinite crop sizes.
    if (t == 0 || z->cap_c2h == 0 || r <= 0.0f) {
        DFS_LOGE_AT(CALC_OP, "capture crop2 %u x %u too small for output %u x %u, failed!\n", t, z->cap_c2h, cap.width,
                 cap.height);
        return -1;
    }
    const float ow = (float)cap.width / r;
    const float oh = (float)cap.height / r;

    if (!two) {
        const bool use_left = r2.w == 0;
        const crop_region_t &h = use_left ? l2 : r2;
        crop_region_f_t &reg = use_left ? ls : rs;
        reg = {((float)h.w - ow) / 2.0f, ((float)h.h - oh) / 2.0f, ow, oh};
    } else {
        // Centres the crop on the joined picture, then cuts it in the middle of the overlap, 64
        // columns before the left half ends.
        ls.x = ((float)t - ow) / 2.0f;
        // A crop lying mostly right of the cut gives the left half a negative
        // share, which has no u32 value: the left half takes no columns.
        const float lw = r * ((float)l2.w - ls.x - 64.0f);
        // Rounding happens on output columns, so the left output is a multiple of 16, and the
        // width is then scaled back to crop columns.
        ls.w = (float)down_to(to_u32(c, lw > 0.0f ? lw : 0.0f, "capture left width"), z->ba) / r;
        rs.w = ow - ls.w;
        // The right half begins 128 columns before the left one ends. With halves of 2048 and 2080
        // and a 4000-wide output, the left gives 1984 columns, and the right starts at 128 - 64 =
        // 64 and gives 2016.
        rs.x = (float)DF_STRIPE_OVERLAP - ((float)l2.w - (ls.x + ls.w));
        ls.h = oh;
        rs.h = oh;
        ls.y = ((float)l2.h - oh) / 2.0f;
        rs.y = ls.y;
    }
    // Scaling back up may land just beside a whole number, so these are rounded, not truncated. A
    // half that is not used gives 0 x 0.
    z->be_out_l = {round_u32(c, r * ls.w, "be_out_left_size width"),
                   round_u32(c, r * ls.h, "be_out_left_size height")};
    z->be_out_r = {round_u32(c, r * rs.w, "be_out_right_size width"),
                   round_u32(c, r * rs.h, "be_out_right_size height")};
    z->c_ratio = r;
    return 0;
}

// Step 14.
static void store(size_calc *z)
{
    df_size_t *s = z->s;
    const crop_split &sp = z->sp[z->k];
    s->fe_work_size[0] = {z->w0, z->in->sensor_height};
    // With one stripe the second width is 0, and its height is cleared to match.
    s->fe_work_size[1] = {z->w1, z->w1 != 0 ? z->in->sensor_height : 0};
    s->prev_raw_size = z->prev_raw;
    s->cap_raw_size = z->cap_raw[z->k];
    s->prev_fe_out_size[0] = z->prev_fe_out[0];
    s->prev_fe_out_size[1] = z->prev_fe_out[1];
    s->cap_fe_out_size[0] = {sp.cl.w, sp.cl.h};
    s->cap_fe_out_size[1] = {sp.cr.w, sp.cr.h};
    s->bas_inc[0] = z->bas_inc;
    s->bas_inc[1] = z->bas_inc;
    s->prev_crop2_region = z->prev_crop2;
    s->prev_be_work_size = {z->prev_crop2.w, z->prev_crop2.h};
    s->prev_yuvsc_crop_region = z->prev_sc;
    s->video_yuvsc_crop_region = z->video_sc;
    s->smm_yuvsc_crop_region = z->smm_sc;
    s->yuvsc4p_hinc = z->p_ratio;
    s->yuvsc4p_vinc = z->p_ratio;
    s->yuvsc4v_hinc = z->v_ratio;
    s->yuvsc4v_vinc = z->v_ratio;
    s->cap_left_crop2_region = z->cap_l2;
    s->cap_right_crop2_region = z->cap_r2;
    s->be_work_left_size = {z->cap_l2.w, z->cap_l2.h};
    s->be_work_right_size = {z->cap_r2.w, z->cap_r2.h};
    s->cap_yuvsc_left_crop_region = z->cap_lsc;
    s->cap_yuvsc_right_crop_region = z->cap_rsc;
    s->be_out_left_size = z->be_out_l;
    s->be_out_right_size = z->be_out_r;
    s->yuvsc4c_left_hinc = z->c_ratio;
    s->yuvsc4c_left_vinc = z->c_ratio;
    s->yuvsc4c_right_hinc = z->c_ratio;
    s->yuvsc4c_right_vinc = z->c_ratio;
    s->fe_crop1_region[0] = sp.cl;
    s->fe_crop1_region[1] = sp.cr;
    s->fe_bas_crop_region[0] = z->pl;
    s->fe_bas_crop_region[1] = z->pr;
    // Must come after the normal assignments, as it replaces the second pipe's input size and
    // crops with copies of the first's. The output sizes stay as computed.
    if (z->in->owns_pipe1) {
        s->fe_work_size[1] = s->fe_work_size[0];
        s->fe_crop1_region[1] = s->fe_crop1_region[0];
        s->fe_bas_crop_region[1] = s->fe_bas_crop_region[0];
    }
}

// Step 15.
static int final_checks(df_size_t *s)
{
    struct ratio_check {
        float v;
        const char *text;
    };
    // Taken by value, since ratios are only tested; the coordinates below are held by pointer
    // because rectify_negative may correct them in place.
    const ratio_check ratios[] = {
        {s->yuvsc4p_hinc, "check_yuv_ratio(p_df_size->yuvsc4p_hinc)"},
        {s->yuvsc4p_vinc, "check_yuv_ratio(p_df_size->yuvsc4p_vinc)"},
        {s->yuvsc4v_hinc, "check_yuv_ratio(p_df_size->yuvsc4v_hinc)"},
        {s->yuvsc4v_vinc, "check_yuv_ratio(p_df_size->yuvsc4v_vinc)"},
        {s->yuvsc4c_left_hinc, "check_yuv_ratio(p_df_size->yuvsc4c_left_hinc)"},
        {s->yuvsc4c_left_vinc, "check_yuv_ratio(p_df_size->yuvsc4c_left_vinc)"},
        {s->yuvsc4c_right_hinc, "check_yuv_ratio(p_df_size->yuvsc4c_right_hinc)"},
        {s->yuvsc4c_right_vinc, "check_yuv_ratio(p_df_size->yuvsc4c_right_vinc)"},
    };
    for (const ratio_check &rc : ratios) {
        if (check_yuv_ratio(rc.v) != 0) {
            DFS_FAILED_AT(CALC_OP, rc.text);
            return -1;
        }
    }
    struct coord_check {
        float *v;
        const char *text;
    };
    const coord_check coords[] = {
        {&s->prev_yuvsc_crop_region.x, "rectify_negative(&p_df_size->prev_yuvsc_crop_region.x)"},
        {&s->prev_yuvsc_crop_region.y, "rectify_negative(&p_df_size->prev_yuvsc_crop_region.y)"},
        {&s->video_yuvsc_crop_region.x, "rectify_negative(&p_df_size->video_yuvsc_crop_region.x)"},
        {&s->video_yuvsc_crop_region.y, "rectify_negative(&p_df_size->video_yuvsc_crop_region.y)"},
        {&s->smm_yuvsc_crop_region.x, "rectify_negative(&p_df_size->smm_yuvsc_crop_region.x)"},
        {&s->smm_yuvsc_crop_region.y, "rectify_negative(&p_df_size->smm_yuvsc_crop_region.y)"},
        {&s->cap_yuvsc_left_crop_region.x, "rectify_negative(&p_df_size->cap_yuvsc_left_crop_region.x)"},
        {&s->cap_yuvsc_left_crop_region.y, "rectify_negative(&p_df_size->cap_yuvsc_left_crop_region.y)"},
        {&s->cap_yuvsc_right_crop_region.x, "rectify_negative(&p_df_size->cap_yuvsc_right_crop_region.x)"},
        {&s->cap_yuvsc_right_crop_region.y, "rectify_negative(&p_df_size->cap_yuvsc_right_crop_region.y)"},
    };
    for (const coord_check &cc : coords) {
        // Runs on the caller's record, which store has already filled, so a -1 from here leaves
        // the new values in it.
        if (rectify_negative(cc.v) != 0) {
            DFS_FAILED_AT(CALC_OP, cc.text);
            return -1;
        }
    }
    return 0;
}

int df_size_compute(df_size_t *s, const df_size_input_t *in)
{
    if (s == nullptr || in == nullptr) {
        DFS_LOGE_AT(CALC_OP, "[%s] NULL parameters!\n", __func__);
        return -1;
    }
    // The stripe count divides the sensor width: only the table's 1 and 2.
    if (in->stripe != 1 && in->stripe != 2) {
        DFS_LOGE_AT(CALC_OP, "stripe number %u invalid, failed!\n", in->stripe);
        return -1;
    }
    size_calc z;
    // The later steps rely on these zeros: no conversion failure yet, single_pipe off and k at
    // crop 0.
    std::memset(&z, 0, sizeof(z));
    z.s = s;
    z.in = in;
    z.n = in->stripe;

    // 1. Crops.
    z.crop[0] = round_crop(s->crop_region);
    z.ncrop = 1;
    // The preview keeps using crop 0, while k = 1 makes the capture steps read the second crop.
    if (in->superzoom) {
        z.crop[1] = round_crop(in->sz_crop);
        z.ncrop = 2;
        z.k = 1;
    }

    // 2. Alignments.
    const uint32_t pix_byte = pix_to_byte(0, 1);
    // 16 bytes at 2 bytes a pixel, hence 8 pixels.
    z.fa = align_lcm(16 / pix_byte, 2);
    z.ba = align_lcm(16, 4);
    DFS_LOGD_AT(CALC_OP, "pix_byte = %u, fe_align_pix = %u\n", pix_byte, z.fa);

    // 3. Stripes.
    uint32_t wi[2] = {0, 0};
    (void)calc_overlap(in->sensor_width, DF_STRIPE_OVERLAP, z.n, wi);
    z.w0 = wi[0];
    z.w1 = wi[1];
    z.half = in->sensor_width / z.n;

    // 4. The crops' parts in the front-end inputs.
    for (uint32_t i = 0; i < z.ncrop; i++) {
        // Crop 0 has to go first, because it sets the preview parts and may switch on the single
        // pipe for crop 1.
        if (split_crop(&z, i) != 0) {
            return -1;
        }
    }
    // A crop lower than 2 pixels rounds to height 0, which the BAS ratio
    // and the capture scalers would divide by. (One narrower than 16 has no
    // part in either front end and failed above.)
    for (uint32_t i = 0; i < z.ncrop; i++) {
        if (z.crop[i].h == 0) {
            DFS_LOGE_AT(CALC_OP, "crop %u: width %u, height %u too small, failed!\n", i, z.crop[i].w, z.crop[i].h);
            return -1;
        }
    }

    // 5-7. BAS ratio; 8-9. preview raw.
    choose_bas(&z);
    preview_raw(&z);
    // Checked before the sizes are used further, since a failed conversion has left a 0 in them.
    if (conv_failed(&z.conv)) {
        return -1;
    }

    // 10-11. Preview crop2 and the preview, video and slow-motion scalers.
    preview_crop2(&z);
    // Needed just to receive the result; the record has no field for this ratio.
    float smm_ratio = 0.0f;
    if (yuv_scaler(s->preview_yuv, z.prev_crop2, &z.prev_sc, &z.p_ratio) != 0 ||
        yuv_scaler(s->video_yuv, z.prev_crop2, &z.video_sc, &z.v_ratio) != 0 ||
        yuv_scaler(s->smm_yuv, z.prev_crop2, &z.smm_sc, &smm_ratio) != 0) {
        return -1;
    }

    // 12-13. Capture crop2 and scalers.
    capture_crop2(&z);
    if (capture_scalers(&z) != 0 || conv_failed(&z.conv)) {
        return -1;
    }

    // 14-15.
    store(&z);
    return final_checks(s);
}

// ---- dumps --------------------------------------------------------------------------------

void dump_dataflow_size(const char *name, df_dim_t size)
{
    DFS_LOGI("%s: width = %u, height = %u\n", name, size.width, size.height);
}

void dump_crop_region(const char *name, crop_region_t r)
{
    DFS_LOGI("%s: x = %u, y = %u, width = %u, height = %u\n", name, r.x, r.y, r.w, r.h);
}

void dump_f_crop_region(const char *name, crop_region_f_t r)
{
    // Floats are printed as an integer part and thousandths through the two helpers, which also
    // cope with NaN and huge values.
    DFS_LOGI("%s: x = %d.%d, y = %d.%d, width = %d.%d, height = %d.%d\n", name, dfs_f_int(r.x), dfs_f_milli(r.x),
             dfs_f_int(r.y), dfs_f_milli(r.y), dfs_f_int(r.w), dfs_f_milli(r.w), dfs_f_int(r.h), dfs_f_milli(r.h));
}

void dump_size_info(const df_size_t *s)
{
    // The level is tested once up front, so nothing is formatted when the messages would be
    // dropped.
    if (s == nullptr || !dfs_log_on(LOG_LEVEL_I)) {
        return;
    }
    DFS_LOGI("crop_region x = %d, y = %d, w = %d, h = %d\n", (int)s->crop_region.x, (int)s->crop_region.y,
             (int)s->crop_region.w, (int)s->crop_region.h);
    dump_dataflow_size("zsl_raw_size", s->zsl_raw_size);
    dump_dataflow_size("prev_out_size", s->prev_out_size);
    dump_dataflow_size("capture_yuv", s->capture_yuv);
    dump_dataflow_size("preview_yuv", s->preview_yuv);
    dump_dataflow_size("video_yuv", s->video_yuv);
    dump_dataflow_size("smm_yuv", s->smm_yuv);
    dump_dataflow_size("fe_work_size[0]", s->fe_work_size[0]);
    dump_dataflow_size("fe_work_size[1]", s->fe_work_size[1]);
    dump_dataflow_size("prev_fe_out_size[0]", s->prev_fe_out_size[0]);
    dump_dataflow_size("prev_fe_out_size[1]", s->prev_fe_out_size[1]);
    dump_dataflow_size("cap_fe_out_size[0]", s->cap_fe_out_size[0]);
    dump_dataflow_size("cap_fe_out_size[1]", s->cap_fe_out_size[1]);
    dump_dataflow_size("prev_raw_size", s->prev_raw_size);
    dump_dataflow_size("cap_raw_size", s->cap_raw_size);
    dump_dataflow_size("prev_be_work_size", s->prev_be_work_size);
    dump_dataflow_size("be_work_left_size", s->be_work_left_size);
    dump_dataflow_size("be_work_right_size", s->be_work_right_size);
    dump_dataflow_size("be_out_left_size", s->be_out_left_size);
    dump_dataflow_size("be_out_right_size", s->be_out_right_size);
    dump_crop_region("fe_crop1_region[0]", s->fe_crop1_region[0]);
    dump_crop_region("fe_crop1_region[1]", s->fe_crop1_region[1]);
    dump_f_crop_region("fe_bas_crop_region[0]", s->fe_bas_crop_region[0]);
    dump_f_crop_region("fe_bas_crop_region[1]", s->fe_bas_crop_region[1]);
    dump_crop_region("prev_crop2_region", s->prev_crop2_region);
    dump_f_crop_region("prev_yuvsc_crop_region", s->prev_yuvsc_crop_region);
    dump_f_crop_region("video_yuvsc_crop_region", s->video_yuvsc_crop_region);
    dump_f_crop_region("smm_yuvsc_crop_region", s->smm_yuvsc_crop_region);
    dump_crop_region("cap_left_crop2_region", s->cap_left_crop2_region);
    dump_crop_region("cap_right_crop2_region", s->cap_right_crop2_region);
    dump_f_crop_region("cap_yuvsc_left_crop_region", s->cap_yuvsc_left_crop_region);
    dump_f_crop_region("cap_yuvsc_right_crop_region", s->cap_yuvsc_right_crop_region);
    DFS_LOGI("bas_inc[0] = 0x%x, bas_inc[1] = 0x%x\n", s->bas_inc[0], s->bas_inc[1]);
    struct named_ratio {
        const char *fmt;
        float v;
    };
    const named_ratio ratios[] = {
        {"yuvsc4p_hinc  = %d.%d\n", s->yuvsc4p_hinc},
        {"yuvsc4p_vinc  = %d.%d\n", s->yuvsc4p_vinc},
        {"yuvsc4v_hinc  = %d.%d\n", s->yuvsc4v_hinc},
        {"yuvsc4v_vinc  = %d.%d\n", s->yuvsc4v_vinc},
        {"yuvsc4c_left_hinc  = %d.%d\n", s->yuvsc4c_left_hinc},
        {"yuvsc4c_left_vinc  = %d.%d\n", s->yuvsc4c_left_vinc},
        {"yuvsc4c_right_hinc  = %d.%d\n", s->yuvsc4c_right_hinc},
        {"yuvsc4c_right_vinc  = %d.%d\n", s->yuvsc4c_right_vinc},
    };
    for (const named_ratio &nr : ratios) {
        // The text is itself the format string, so an added entry needs exactly two %d for the
        // integer part and the thousandths.
        dfs_log(LOG_LEVEL_I, __func__, __LINE__, nr.fmt, dfs_f_int(nr.v), dfs_f_milli(nr.v));
    }
}
