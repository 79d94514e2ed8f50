// 3A statistics engine: devices, application of the table entry, and the
// parameter API that fills the entry.
#include "drivers/stat3a.h"
#include "platform/isp_log.h"

#include <cstring>

#include "drivers/drivers_memmap.h"
#include "hal/stat3a_hal.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// The grid is 32 rows by 32 columns when one pipe sees the frame, or 32 rows by 16 columns on each
// pipe when it is split. These are true counts; the table entry keeps them less one.
#define STAT3A_ROWS 32u
#define STAT3A_COLS_FULL 32u
#define STAT3A_COLS_SPLIT 16u
#define STAT3A_BLOCK_ALIGN 4u
#define STAT3A_COLOR_SCALE 16

// Declared early because the operations table below names it, while its body sits after the
// sub-record helpers it calls.
static int stat3a_drv_do_config(isp_block_drv *dev, void *entry);

// The driver's own setters: the same writes and checks as the register
// layer, taking the device; a refusal is logged under this driver's tag with
// the setter's name. Nothing in the firmware calls them.
#define S3A_DEV_BASE(dev) ((dev) ? (dev)->reg_base : 0u)
// This has to be expanded inside each setter, since __func__ takes the name of the enclosing
// function. The record is a local, so it lasts just for the register-layer call that is given its
// address.
#define S3A_DRV_CALLER const stat3a_caller by_ = {__func__}

// The setters from here on write through the device straight away and leave the table entry alone.
// A value set this way is replaced when a record covering the same setting is next applied from
// the entry. A null device is passed on as base 0 instead of being dereferenced.
static int stat3a_drv_set_config(isp_block_drv *d, int32_t v)
{
    S3A_DRV_CALLER;
    return stat3a_set_config(S3A_DEV_BASE(d), v, &by_);
}

static int stat3a_drv_set_crop(isp_block_drv *d, const stat3a_crop_t *c)
{
    S3A_DRV_CALLER;
    return stat3a_set_crop(S3A_DEV_BASE(d), c, &by_);
}

static int stat3a_drv_set_fw(isp_block_drv *d, const stat3a_focus_win_t *f)
{
    S3A_DRV_CALLER;
    return stat3a_set_fw(S3A_DEV_BASE(d), f, &by_);
}

static int stat3a_drv_set_hist(isp_block_drv *d, const stat3a_hist_win_t *h)
{
    S3A_DRV_CALLER;
    return stat3a_set_hist(S3A_DEV_BASE(d), h, &by_);
}

static int stat3a_drv_set_af_param(isp_block_drv *d, const stat3a_af_param_t *p)
{
    S3A_DRV_CALLER;
    return stat3a_set_af_param(S3A_DEV_BASE(d), p, &by_);
}

static int stat3a_drv_set_fv_coef(isp_block_drv *d, const stat3a_fv_coef_t *c)
{
    S3A_DRV_CALLER;
    return stat3a_set_fv_coef(S3A_DEV_BASE(d), c, &by_);
}

static int stat3a_drv_set_block_window(isp_block_drv *d, const stat3a_block_size_t *b)
{
    S3A_DRV_CALLER;
    return stat3a_set_block_window(S3A_DEV_BASE(d), b, &by_);
}

static int stat3a_drv_set_block_num(isp_block_drv *d, uint8_t r, uint8_t c)
{
    S3A_DRV_CALLER;
    return stat3a_set_block_num(S3A_DEV_BASE(d), r, c, &by_);
}

static int stat3a_drv_set_column_offset(isp_block_drv *d, int32_t s, int32_t e)
{
    S3A_DRV_CALLER;
    return stat3a_set_column_offset(S3A_DEV_BASE(d), s, e, &by_);
}

static int stat3a_drv_set_bin_thresh(isp_block_drv *d, int32_t l, int32_t h)
{
    S3A_DRV_CALLER;
    return stat3a_set_bin_thresh(S3A_DEV_BASE(d), l, h, &by_);
}

static int stat3a_drv_set_roi(isp_block_drv *d, const stat3a_roi_t *r)
{
    S3A_DRV_CALLER;
    return stat3a_set_roi(S3A_DEV_BASE(d), r, &by_);
}

// Limits are expected already multiplied by 16, as the table keeps them; no scaling happens on
// this path.
static int stat3a_drv_set_color_val(isp_block_drv *d, int32_t mn, int32_t mx)
{
    S3A_DRV_CALLER;
    return stat3a_set_color_val(S3A_DEV_BASE(d), mn, mx, &by_);
}

static int stat3a_drv_set_green_luma_val(isp_block_drv *d, int32_t mn, int32_t mx)
{
    S3A_DRV_CALLER;
    return stat3a_set_green_luma_val(S3A_DEV_BASE(d), mn, mx, &by_);
}

static int stat3a_drv_set_gray_zone(isp_block_drv *d, const stat3a_gray_zone_t *g)
{
    S3A_DRV_CALLER;
    return stat3a_set_gray_zone(S3A_DEV_BASE(d), g, &by_);
}

static int stat3a_drv_set_green_dist(isp_block_drv *d, const stat3a_green_zone_t *g)
{
    S3A_DRV_CALLER;
    return stat3a_set_green_dist(S3A_DEV_BASE(d), g, &by_);
}

static int stat3a_drv_set_rgb_hist(isp_block_drv *d, int32_t s, int32_t m)
{
    S3A_DRV_CALLER;
    return stat3a_set_rgb_hist(S3A_DEV_BASE(d), s, m, &by_);
}

// The order is rg then bg, the reverse of stat3a_awb_set_pre_gain. Both are plain integers, so a
// swap would compile without complaint.
static int stat3a_drv_set_pregain(isp_block_drv *d, int32_t rg, int32_t bg)
{
    S3A_DRV_CALLER;
    return stat3a_set_pregain(S3A_DEV_BASE(d), rg, bg, &by_);
}

static int stat3a_drv_set_luma_coef(isp_block_drv *d, const stat3a_luma_coef_t *l)
{
    S3A_DRV_CALLER;
    return stat3a_set_luma_coef(S3A_DEV_BASE(d), l, &by_);
}

// Both devices share this table, which works because each function takes its register base from
// the device it is given. C++ wants designated initializers in declaration order, so a new member
// must be placed here where stat3a_ops declares it.
static const stat3a_ops s_stat3a_ops = {
    .nop = isp_fe_block_nop,
    .do_config = stat3a_drv_do_config,
    .set_config = stat3a_drv_set_config,
    .set_crop = stat3a_drv_set_crop,
    .set_fw = stat3a_drv_set_fw,
    .set_hist = stat3a_drv_set_hist,
    .set_af_param = stat3a_drv_set_af_param,
    .set_fv_coef = stat3a_drv_set_fv_coef,
    .set_block_window = stat3a_drv_set_block_window,
    .set_block_num = stat3a_drv_set_block_num,
    .set_column_offset = stat3a_drv_set_column_offset,
    .set_bin_thresh = stat3a_drv_set_bin_thresh,
    .set_roi = stat3a_drv_set_roi,
    .set_color_val = stat3a_drv_set_color_val,
    .set_green_luma_val = stat3a_drv_set_green_luma_val,
    .set_gray_zone = stat3a_drv_set_gray_zone,
    .set_green_dist = stat3a_drv_set_green_dist,
    .set_rgb_hist = stat3a_drv_set_rgb_hist,
    .set_pregain = stat3a_drv_set_pregain,
    .set_luma_coef = stat3a_drv_set_luma_coef,
};

static void stat3a_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_stat3a_dev_ops = {isp_block_open_nop, isp_block_release_nop, stat3a_drv_dump};

// Index 0 is pipe 1 and index 1 is pipe 2. The register and unregister texts further down name the
// devices by the same indexes, so the two orders must stay matched.
isp_block_drv stat3a_devs[2] = {
    {.dev = {.refcount = 0, .id = ISP_STAT3A_1, .name = nullptr, .ops = &s_stat3a_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_STAT3A_1_BASE, .ops = &s_stat3a_ops},
    {.dev = {.refcount = 0, .id = ISP_STAT3A_2, .name = nullptr, .ops = &s_stat3a_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_STAT3A_2_BASE, .ops = &s_stat3a_ops},
};

// ---- applying the entry -------------------------------------------------------
// Sub-record flags are never cleared here: once stored, a sub-record is
// written again at every application of its AF, AE or AWB record.
static int stat3a_drv_config_af(uint32_t base, stat3a_af_t *af)
{
    // The flag is tested first, so a sub-record that was never stored is not written. The first
    // failure ends the function: writes made before it stay in the registers, and the AF record
    // keeps its flag, so the whole sequence runs again at the next application.
    if (af->fw.to_use && stat3a_set_fw(base, &af->fw) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_fw fail!!\n", __func__);
        return -1;
    }
    if (af->hist.to_use && stat3a_set_hist(base, &af->hist) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_hist fail!!\n", __func__);
        return -1;
    }
    if (af->fv_coef.to_use && stat3a_set_fv_coef(base, &af->fv_coef) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_fv_coef fail!!\n", __func__);
        return -1;
    }
    if (af->param.to_use && stat3a_set_af_param(base, &af->param) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_af_param fail!!\n", __func__);
        return -1;
    }
    return 0;
}

static int stat3a_drv_config_ae(uint32_t base, stat3a_ae_t *ae)
{
    // Only the block size and the ROIs have flags of their own. Grid size, column offsets and
    // thresholds are written at every AE application, so a call that changes just the thresholds
    // also sends the grid and offsets as the entry holds them at that moment.
    if (ae->block.to_use != 0 && stat3a_set_block_window(base, &ae->block) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_block_window fail!!\n", __func__);
        return -1;
    }
    // The entry holds the counts less one, such as 31 and 15 for a split frame, so they fit the
    // 8-bit arguments.
    if (stat3a_set_block_num(base, (uint8_t)ae->row_num, (uint8_t)ae->col_num) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_block_num fail!!\n", __func__);
        return -1;
    }
    // The offsets are stored unsigned, and the cast brings a negative one back. With a pipe 1 crop
    // 960 wide, a window ending at column 100 stores 4294966436 as the end for pipe 2, which reads
    // as -860 here and is refused.
    if (stat3a_set_column_offset(base, (int32_t)ae->win_start, (int32_t)ae->win_end) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_column_offset fail!!\n", __func__);
        return -1;
    }
    if (stat3a_set_bin_thresh(base, (int32_t)ae->thd_low, (int32_t)ae->thd_high) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_bin_thresh fail!!\n", __func__);
        return -1;
    }
    if (ae->roi.to_use != 0 && stat3a_set_roi(base, &ae->roi) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_roi fail!!\n", __func__);
        return -1;
    }
    return 0;
}

static int stat3a_drv_config_awb(uint32_t base, stat3a_awb_t *awb)
{
    // Color limits, green luma limits, histogram settings and pre-gains have no flag and are
    // written at each AWB application. The gray zone, green zone and luma coefficients are written
    // once they have been stored.
    if (stat3a_set_color_val(base, awb->color_min, awb->color_max) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_color_val fail!!\n", __func__);
        return -1;
    }
    if (stat3a_set_green_luma_val(base, (int16_t)awb->green_luma_min, (int16_t)awb->green_luma_max) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_green_luma_val fail!!\n", __func__);
        return -1;
    }
    if (awb->gray.to_use && stat3a_set_gray_zone(base, &awb->gray) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_gray_zone fail!!\n", __func__);
        return -1;
    }
    if (awb->green.to_use && stat3a_set_green_dist(base, &awb->green) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_green_dist fail!!\n", __func__);
        return -1;
    }
    if (stat3a_set_rgb_hist(base, awb->rgb_hist_shift, awb->rgb_hist_min) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_rgb_hist fail!!\n", __func__);
        return -1;
    }
    if (stat3a_set_pregain(base, awb->pregain_rg, awb->pregain_bg) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_pregain fail!!\n", __func__);
        return -1;
    }
    if (awb->luma.to_use && stat3a_set_luma_coef(base, &awb->luma) != 0) {
        ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_luma_coef fail!!\n", __func__);
        return -1;
    }
    return 0;
}

// Applies the pending parts of one pipe's entry in a fixed order: control, crop, AF, AE, AWB. Each
// part is marked done only after its writes succeed. A refusal returns at once, so that part and
// the ones after it stay pending, while the parts before it are not repeated on the next call.
static int stat3a_drv_do_config(isp_block_drv *dev, void *entry)
{
    stat3a_cfg_t *cfg = static_cast<stat3a_cfg_t *>(entry);
    if (dev == nullptr || cfg == nullptr) {
        ISP_LOGE("STAT3A_DRV", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    uint32_t base = dev->reg_base;
    // A negative control value means that nothing is pending, so 0 is a real value and is written.
    // Unlike the other parts, control has no separate flag, and the reset to -1 below is what
    // stops it from being written twice.
    if (cfg->control >= 0) {
        if (stat3a_set_config(base, cfg->control) != 0) {
            ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_config fail!!\n", __func__);
            return -1;
        }
        cfg->control = -1;
    }
    if (cfg->crop.to_use) {
        if (stat3a_set_crop(base, &cfg->crop) != 0) {
            ISP_LOGE("STAT3A_DRV", "[%s]: stat3a_set_crop fail!!\n", __func__);
            return -1;
        }
        // Only the flag is dropped. The crop limits stay in the entry, and the AE functions go on
        // reading them through crop_width and crop_height long after the crop was applied.
        cfg->crop.to_use = 0;
    }
    if (cfg->af.to_use) {
        // The helper logs the setter that failed, so nothing more is logged here. An AF failure
        // also holds back AE and AWB for this call, even when they are valid.
        if (stat3a_drv_config_af(base, &cfg->af) != 0)
            return -1;
        cfg->af.to_use = 0;
    }
    if (cfg->ae.to_use != 0) {
        if (stat3a_drv_config_ae(base, &cfg->ae) != 0)
            return -1;
        cfg->ae.to_use = 0;
    }
    if (cfg->awb.to_use) {
        if (stat3a_drv_config_awb(base, &cfg->awb) != 0)
            return -1;
        cfg->awb.to_use = 0;
    }
    return 0;
}

static const isp_block_texts s_stat3a_texts = {
    .tag = "STAT3A_DRV",
    .get_text = "hw_get(&stat3a_dev->dev)",
    .dup_text = "NULL != hw_query_by_id(stat3a_dev->dev.id)",
    .register_text = {"stat3a_dev_register(&stat3a_devs[0])", "stat3a_dev_register(&stat3a_devs[1])"},
    .unregister_text = {"stat3a_dev_unregister(&stat3a_devs[0])", "stat3a_dev_unregister(&stat3a_devs[1])"},
};

ISP_BLOCK_ENTRY_POINTS(stat3a, isp_block_drv, stat3a_devs, s_stat3a_texts)
device_initcall_order(DEVICE_ORDER_ISP_STAT3A, stat3a_dev_module_init, stat3a_dev_module_exit);

// ---- parameter API ---------------------------------------------------------------
static stat3a_cfg_t *s3a(cfg_tab_t *t, uint32_t pipe)
{
    // Neither argument is checked here. Callers must have tested the table for null and must pass
    // a pipe index below PIPE_NUM.
    return &t->fe_cfg[pipe].stat3a_cfg;
}

static uint32_t stripe_split(const stat3a_env_t *env)
{
    // The result is the frame column where the stripe of pipe 2 begins. With a first stripe 1000
    // wide and an overlap of 80 it is 920, so frame column 1000 is column 80 on pipe 2.
    return (uint32_t)env->fe_stripe.width[0] - env->fe_stripe.overlap;
}

static uint32_t crop_width(const stat3a_cfg_t *c)
{
    // Crop ends are inclusive, hence the 1: columns 0 to 959 give 960. The value comes from the
    // stored crop, so stat3a_set_area has to run before the functions that size or split things by
    // it. A crop that is still all zero gives 1.
    return c->crop.x_end + 1 - c->crop.x_start;
}

static uint32_t crop_height(const stat3a_cfg_t *c)
{
    return c->crop.y_end + 1 - c->crop.y_start;
}

// One pipe's share of a window. The order is x, w, y, h, and the brace initializers in
// split_window depend on it.
struct win4 {
    uint32_t x, w, y, h;
};

// Divides a window over the stripes; false when nothing is to be stored.
static bool split_window(const stat3a_env_t *env, const statistics_rect *r, win4 out[2], bool *use)
{
    // The bottom-right corner is exclusive here, unlike the crop ends, so columns 100 to 300 are
    // 200 wide. Casting to unsigned turns a negative corner into a huge number, which the focus
    // window function relies on to detect it.
    int32_t w = r->bottom_x - r->top_x;
    int32_t h = r->bottom_y - r->top_y;
    win4 whole = {(uint32_t)r->top_x, (uint32_t)w, (uint32_t)r->top_y, (uint32_t)h};
    const win4 zero = {0, 0, 0, 0};
    // With one stripe, each selected pipe gets the whole window in frame coordinates. The windows
    // of the other pipes are filled in too but their use flag stays false.
    if (env->fe_stripe.stripe_num == 1) {
        for (uint32_t p = 0; p < PIPE_NUM; p++) {
            use[p] = (env->pipe_selection >> p) & 1u;
            out[p] = whole;
        }
        return true;
    }
    // Any other stripe count stores nothing, and both callers then return 0.
    if (env->fe_stripe.stripe_num != 2)
        return false;
    int32_t b = (int32_t)stripe_split(env);
    // A split frame involves both pipes whatever pipe_selection says. The pipe that the window
    // misses gets an all-zero window, which replaces the one it held before.
    use[0] = use[1] = true;
    // A window ending exactly at the split column but starting left of it
    // lies wholly in pipe 1; one starting at it belongs to pipe 2.
    if (r->bottom_x < b || (r->bottom_x == b && r->top_x < b)) {
        out[0] = whole;
        out[1] = zero;
    } else if (r->top_x >= b) {
        out[0] = zero;
        // The position is moved into the columns of pipe 2. With the split at 920, a window from
        // 1000 to 1100 becomes x 80 with width 100.
        out[1] = {(uint32_t)(r->top_x - b), (uint32_t)w, (uint32_t)r->top_y, (uint32_t)h};
    } else {
        // The width is divided at the split column, so the two parts add up to the original. With
        // the split at 920, a window from 800 to 1100 gives widths of 120 and 180.
        out[0] = {(uint32_t)r->top_x, (uint32_t)(b - r->top_x), (uint32_t)r->top_y, (uint32_t)h};
        out[1] = {env->fe_stripe.overlap, (uint32_t)(r->bottom_x - b), (uint32_t)r->top_y, (uint32_t)h};
    }
    return true;
}

// The check both window functions start with; its lines carry the name of
// the window function `func`.
static bool window_args_ok(const char *func, const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *r)
{
    // Missing records cannot be read.
    if (env == nullptr || cfg_tbl == nullptr || r == nullptr) {
        ISP_LOGE_AT("STAT3A_DRV", func, "%s, cfg_tbl is NULL\n", func);
        return false;
    }
    // The frame size is unsigned, so the comparison below is widened to 64 bits to keep it signed.
    // In 32 bits a negative size would turn into a huge number and be reported as too big; as
    // written it passes, and the histogram function tests for it itself.
    int32_t w = r->bottom_x - r->top_x;
    int32_t h = r->bottom_y - r->top_y;
    // Only the size is bounded by the frame: a window running past its right or
    // bottom edge is stored as given.
    if ((int64_t)env->fe_stripe.full_width < w || (int64_t)env->fe_stripe.full_height < h) {
        ISP_LOGE_AT("STAT3A_DRV", func, "it's out of bounds, set windows failed. \n");
        return false;
    }
    return true;
}

int stat3a_af_set_focus_window(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *rect,
                               uint32_t win_index)
{
    // Nine windows: a larger index would store past the window arrays.
    if (win_index >= STAT3A_AF_WIN_NUM) {
        // This is the only refusal that returns -1. The later ones log where there is something to
        // report and return 0, so 0 does not tell the caller that the window was stored.
        ISP_LOGE("STAT3A_DRV", "[%s]: win_index %u out of range!!\n", __func__, (unsigned)win_index);
        return -1;
    }
    if (!window_args_ok(__func__, env, cfg_tbl, rect))
        return 0;
    win4 win[2];
    bool use[2] = {false, false};
    if (!split_window(env, rect, win, use))
        return 0;
    // A focus window's position on its pipe is added to its size shifted by
    // 16 in one register: a negative corner, or one past 16 bits, would run
    // into the size's half. Such a window is refused as out of bounds.
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        // Both pipes are checked before either is written, so a refused window leaves the table
        // untouched. A corner at -8 arrives as 4294967288 and fails the test. Pipes not in use are
        // skipped.
        if (use[p] && (win[p].x > 0xFFFFu || win[p].y > 0xFFFFu)) {
            ISP_LOGE("STAT3A_DRV", "it's out of bounds, set windows failed. \n");
            return 0;
        }
    }
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        if (!use[p])
            continue;
        stat3a_af_t &af = s3a(cfg_tbl, p)->af;
        // Only this index changes. The flag covers the whole set of windows, so the other eight
        // are written again with the values they already hold.
        af.fw.x[win_index] = win[p].x;
        af.fw.width[win_index] = win[p].w;
        af.fw.y[win_index] = win[p].y;
        af.fw.height[win_index] = win[p].h;
        af.fw.to_use = 1;
        // Both flags are needed: the outer one makes stat3a_drv_do_config enter the AF record, the
        // inner one selects this sub-record within it.
        af.to_use = 1;
    }
    return 0;
}

int stat3a_af_set_hist_window(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *rect)
{
    if (!window_args_ok(__func__, env, cfg_tbl, rect))
        return 0;
    // The test is on the window before it is split, so an empty or inverted one is dropped here.
    // After a split, one pipe may still rightly receive a zero-sized window.
    if (rect->bottom_x - rect->top_x <= 0 || rect->bottom_y - rect->top_y <= 0) {
        ISP_LOGE("STAT3A_DRV", "it's not a rectangle, set windows failed. \n");
        return 0;
    }
    win4 win[2];
    bool use[2] = {false, false};
    if (!split_window(env, rect, win, use))
        return 0;
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        if (!use[p])
            continue;
        stat3a_af_t &af = s3a(cfg_tbl, p)->af;
        af.hist.x = (uint16_t)win[p].x;
        af.hist.width = (uint16_t)win[p].w;
        af.hist.y = (uint16_t)win[p].y;
        af.hist.height = (uint16_t)win[p].h;
        af.hist.to_use = 1;
        af.to_use = 1;
    }
    return 0;
}

// Runs the next statement for each pipe whose bit is set, so a selection of 2 reaches index 1
// only. Bits beyond PIPE_NUM are ignored, and a selection of 0 stores nothing while the caller
// still returns success. The macro ends in an open if, so an else placed after the body would
// attach to it.
#define FOR_SELECTED(sel, p) \
    for (uint32_t p = 0; p < PIPE_NUM; p++) \
        if (((sel) >> p) & 1u)

// A missing table (or record, below) cannot be written or read.
#define S3A_TABLE_CHECK(tbl)                                               \
    do {                                                                   \
        if ((tbl) == nullptr) {                                            \
            ISP_LOGE("STAT3A_DRV", "%s, cfg_tbl is NULL\n", __func__);     \
            return -1;                                                     \
        }                                                                  \
    } while (0)

int stat3a_af_set_flt_coef(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, uint32_t filter, const af_filter_value_t *v)
{
    S3A_TABLE_CHECK(cfg_tbl);
    if (v == nullptr)
        return -1;
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_af_t &af = s3a(cfg_tbl, p)->af;
        // The coefficients of the four filters lie one after another, five to each: filter 2 fills
        // places 10 to 14. The bound keeps the store within the 20 places. A negative coefficient
        // is kept as its 16-bit pattern, so -1 becomes 65535.
        if (filter <= AF_FILTER_Y_H) {
            for (uint32_t i = 0; i < 5; i++)
                af.fv_coef.coef[5 * filter + i] = (uint16_t)v->value[i];
        }
        af.fv_coef.to_use = 1;
        af.to_use = 1;
    }
    return 0;
}

int stat3a_af_set_param(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, const af_set_param_t *param)
{
    S3A_TABLE_CHECK(cfg_tbl);
    if (param == nullptr)
        return -1;
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_af_t &af = s3a(cfg_tbl, p)->af;
        // The fields are narrowed to the widths of the entry without a range check, so the caller
        // has to pass values that fit, such as 8 bits for hist_shift.
        af.param.thld = (uint32_t)param->thld;
        af.param.thld_en = (uint8_t)param->thld_en;
        af.param.fdog_dog = (uint8_t)param->fdog_dog;
        af.param.square_en = (uint8_t)param->square_en;
        af.param.grad_direction = (uint8_t)param->grad_direction;
        af.param.hist_shift = (uint8_t)param->hist_shift;
        af.param.to_use = 1;
        af.to_use = 1;
    }
    return 0;
}

static uint32_t align_down4(uint32_t v)
{
    // Integer division drops the remainder: 60 stays 60, 33 becomes 32, and anything below 4
    // becomes 0.
    return v / STAT3A_BLOCK_ALIGN * STAT3A_BLOCK_ALIGN;
}

// Derives the block size from the stored crop, so it must follow stat3a_set_area and be called
// again whenever the crop changes.
int stat3a_ae_set_block(const stat3a_env_t *env, cfg_tab_t *cfg_tbl)
{
    S3A_TABLE_CHECK(cfg_tbl);
    if (env == nullptr)
        return -1;
    if (env->fe_stripe.stripe_num == 1) {
        FOR_SELECTED(env->pipe_selection, p)
        {
            stat3a_cfg_t *c = s3a(cfg_tbl, p);
            c->ae.col_num = STAT3A_COLS_FULL - 1;
            c->ae.row_num = STAT3A_ROWS - 1;
            // A crop of 1920 by 1080 gives blocks 60 wide, and 33 rows rounded down to 32. The
            // grid then covers 1024 of the 1080 rows; rounding down keeps it from reaching past
            // the crop.
            c->ae.block.block_width = align_down4(crop_width(c) / STAT3A_COLS_FULL);
            c->ae.block.block_height = align_down4(crop_height(c) / STAT3A_ROWS);
            c->ae.block.to_use = 1;
            c->ae.to_use = 1;
        }
    } else if (env->fe_stripe.stripe_num == 2) {
        // One height, taken from pipe 1, serves both pipes so that the block rows of the left and
        // right halves line up.
        uint32_t bh = align_down4(crop_height(s3a(cfg_tbl, PIPE_1)) / STAT3A_ROWS);
        for (uint32_t p = 0; p < PIPE_NUM; p++) {
            stat3a_cfg_t *c = s3a(cfg_tbl, p);
            c->ae.col_num = STAT3A_COLS_SPLIT - 1;
            c->ae.row_num = STAT3A_ROWS - 1;
            // Each pipe divides its own crop width, so the halves may differ. A 960-wide half over
            // 16 columns gives the same 60 as a 1920-wide frame over 32.
            c->ae.block.block_width = align_down4(crop_width(c) / STAT3A_COLS_SPLIT);
            c->ae.block.block_height = bh;
            c->ae.block.to_use = 1;
            c->ae.to_use = 1;
        }
    }
    return 0;
}

int stat3a_ae_set_stat_window(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *rect)
{
    S3A_TABLE_CHECK(cfg_tbl);
    if (env == nullptr || rect == nullptr)
        return -1;
    if (env->fe_stripe.stripe_num == 1) {
        FOR_SELECTED(env->pipe_selection, p)
        {
            stat3a_ae_t &ae = s3a(cfg_tbl, p)->ae;
            ae.win_start = (uint32_t)rect->top_x;
            ae.win_end = (uint32_t)rect->bottom_x;
            ae.to_use = 1;
        }
    } else if (env->fe_stripe.stripe_num == 2) {
        // A window ending left of pipe 2 gives pipe 2 a negative end, which
        // the column-offset writer refuses when the entry is applied.
        uint32_t w1 = crop_width(s3a(cfg_tbl, PIPE_1));
        stat3a_ae_t &ae1 = s3a(cfg_tbl, PIPE_1)->ae;
        stat3a_ae_t &ae2 = s3a(cfg_tbl, PIPE_2)->ae;
        // Pipe 1 runs from the window's start to the end of its crop, and pipe 2 from its first
        // column to what remains. With a first crop of 960, a window from 100 to 1820 becomes 100
        // to 960 and 0 to 860.
        ae1.win_start = (uint32_t)rect->top_x;
        ae1.win_end = w1;
        ae1.to_use = 1;
        ae2.win_start = 0;
        ae2.win_end = (uint32_t)rect->bottom_x - w1;
        ae2.to_use = 1;
    }
    return 0;
}

int stat3a_ae_set_exposure_thld(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t thd_low, int32_t thd_high)
{
    S3A_TABLE_CHECK(cfg_tbl);
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_ae_t &ae = s3a(cfg_tbl, p)->ae;
        ae.thd_low = (uint32_t)thd_low;
        ae.thd_high = (uint32_t)thd_high;
        ae.to_use = 1;
    }
    return 0;
}

static uint32_t even(int32_t v)
{
    // Clears the lowest bit, which rounds down for negative values as well: 293 becomes 292 and -3
    // becomes -4.
    return (uint32_t)(v & ~1);
}

int stat3a_ae_set_roi(const stat3a_env_t *env, cfg_tab_t *cfg_tbl)
{
    if (cfg_tbl == nullptr) {
        ISP_LOGE("STAT3A_DRV", "%s, cfg_tbl = NULL\n", __func__);
        return -1;
    }
    if (env == nullptr)
        return -1;
    // The width is that of the full frame, since the ROIs are first laid out in frame columns and
    // then divided. The height can come from pipe 1 alone because stat3a_set_area gives both pipes
    // the same rows.
    int32_t W = (int32_t)env->fe_stripe.full_width;
    int32_t H = (int32_t)crop_height(s3a(cfg_tbl, PIPE_1));
    // Sizes are an eighth of the frame, built as twice a whole number so that they are even. For
    // 1920 by 1080 that gives 240 and 134.
    int32_t bw = 2 * (W / 16);
    int32_t bh = 2 * (H / 16);
    stat3a_roi_t roi;
    memset(&roi, 0, sizeof(roi));
    // For a width of 1920 the x positions come out as 0, 1678, 520, 1160 and 840: left edge, right
    // edge, centred on one third, centred on two thirds, and centred on the middle.
    const int32_t x[5] = {0, W - 2 - bw, W / 3 - bw / 2, (2 * W) / 3 - bw / 2, W / 2 - bw / 2};
    const int32_t y[5] = {0, H - 2 - bh, H / 3 - bh / 2, (2 * H) / 3 - bh / 2, H / 2 - bh / 2};
    for (uint32_t i = 0; i < STAT3A_ROI_NUM; i++) {
        roi.x[i] = even(x[i]);
        roi.y[i] = even(y[i]);
        roi.size[i][0] = (uint32_t)bw;
        roi.size[i][1] = (uint32_t)(i == 4 ? bh : bw);
    }
    roi.to_use = 1;
    // The layout goes to both pipes whatever the selection or stripe count; the split case below
    // then edits each copy.
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        s3a(cfg_tbl, p)->ae.roi = roi;
        s3a(cfg_tbl, p)->ae.to_use = 1;
    }
    if (env->fe_stripe.stripe_num == 2) {
        uint32_t w1 = crop_width(s3a(cfg_tbl, PIPE_1));
        // The middle ROI is cut at the end of the pipe 1 crop. With that crop 960 wide and the ROI
        // at 840, 120 columns go to pipe 1 and the other 120 to pipe 2. The boundary must lie
        // inside this ROI, since these unsigned subtractions would wrap otherwise.
        uint32_t s = w1 - roi.x[4];
        stat3a_roi_t &r1 = s3a(cfg_tbl, PIPE_1)->ae.roi;
        stat3a_roi_t &r2 = s3a(cfg_tbl, PIPE_2)->ae.roi;
        // ROIs 1 and 3 lie in the right half, so pipe 1 gets them with size zero, and pipe 2 gets
        // them moved by the first crop width: 1678 becomes 718 and 1160 becomes 200. ROIs 0 and 2
        // belong to the left half and are emptied on pipe 2 in the same way.
        r1.size[1][0] = r1.size[1][1] = 0;
        r1.size[3][0] = r1.size[3][1] = 0;
        r1.size[4][0] = s;
        r2.x[1] = roi.x[1] - w1;
        r2.x[3] = roi.x[3] - w1;
        r2.size[0][0] = r2.size[0][1] = 0;
        r2.size[2][0] = r2.size[2][1] = 0;
        r2.x[4] = 0;
        r2.size[4][0] = (uint32_t)bw - s;
    }
    return 0;
}

// Clears a pipe's five ROIs and, when `has`, puts the face in as ROI 4.
static void place_face(stat3a_roi_t *r, bool has, uint32_t x, uint32_t width, uint32_t y, uint32_t height)
{
    // All five ROIs are cleared first, so the layout made by stat3a_ae_set_roi does not survive
    // next to the face. Without a face the coordinate arguments are ignored and the record holds
    // only zeros.
    memset(r->x, 0, sizeof(r->x));
    memset(r->y, 0, sizeof(r->y));
    memset(r->size, 0, sizeof(r->size));
    if (has) {
        r->x[4] = x;
        r->y[4] = y;
        r->size[4][0] = width;
        r->size[4][1] = height;
    }
    r->to_use = 1;
}

int stat3a_ae_set_roi_fd(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *face)
{
    S3A_TABLE_CHECK(cfg_tbl);
    // Missing records cannot be read.
    if (env == nullptr || face == nullptr)
        return -1;
    // A face is placed as given, wherever it lies: the writer holds what its
    // fields cannot carry.
    uint32_t w = (uint32_t)(face->bottom_x - face->top_x);
    uint32_t h = (uint32_t)(face->bottom_y - face->top_y);
    uint32_t y = (uint32_t)face->top_y;
    if (env->fe_stripe.stripe_num == 1) {
        FOR_SELECTED(env->pipe_selection, p)
        place_face(&s3a(cfg_tbl, p)->ae.roi, true, (uint32_t)face->top_x, w, y, h);
    } else if (env->fe_stripe.stripe_num == 2) {
        int32_t w1 = (int32_t)crop_width(s3a(cfg_tbl, PIPE_1));
        // A face ending exactly at the boundary lies wholly on pipe 1, because its right edge is
        // exclusive.
        if (face->bottom_x <= w1) {
            place_face(&s3a(cfg_tbl, PIPE_1)->ae.roi, true, (uint32_t)face->top_x, w, y, h);
            place_face(&s3a(cfg_tbl, PIPE_2)->ae.roi, false, 0, 0, y, h);
        } else if (face->top_x > w1) {
            place_face(&s3a(cfg_tbl, PIPE_1)->ae.roi, false, 0, 0, y, h);
            place_face(&s3a(cfg_tbl, PIPE_2)->ae.roi, true, (uint32_t)(face->top_x - w1), w, y, h);
        } else {
            // With a first crop of 960, a face from 900 to 1000 puts 60 columns at x 900 on pipe 1
            // and 40 at x 0 on pipe 2. A face starting exactly at 960 also lands here, with width
            // 0 on pipe 1 and its full width on pipe 2.
            place_face(&s3a(cfg_tbl, PIPE_1)->ae.roi, true, (uint32_t)face->top_x, (uint32_t)(w1 - face->top_x), y, h);
            place_face(&s3a(cfg_tbl, PIPE_2)->ae.roi, true, 0, (uint32_t)(face->bottom_x - w1), y, h);
        }
    }
    return 0;
}

// Each limit is kept times 16 in a signed 16-bit field; the writer holds it
// to the register's 12 bits. A product past 16 bits would wrap (a large
// limit turning negative or small), so it is held at the field's end; a
// negative one stays negative, for the writer to refuse.
static int16_t stat3a_color16(int32_t v)
{
    // The product is formed in 64 bits so that no 32-bit input can overflow it. A limit of 100 is
    // kept as 1600, while 2048 would give 32768 and is held at 32767.
    int64_t v16 = (int64_t)v * STAT3A_COLOR_SCALE;
    if (v16 > INT16_MAX)
        return INT16_MAX;
    return (int16_t)(v16 < INT16_MIN ? INT16_MIN : v16);
}

// The AWB table functions store what they are given: a value the engine
// refuses is refused by its writer when the entry is applied, and the AWB
// record stays pending until a later store replaces it.
int stat3a_awb_set_color_value(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t min, int32_t max)
{
    S3A_TABLE_CHECK(cfg_tbl);
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_awb_t &awb = s3a(cfg_tbl, p)->awb;
        awb.color_min = stat3a_color16(min);
        awb.color_max = stat3a_color16(max);
        awb.to_use = 1;
    }
    return 0;
}

int stat3a_awb_set_grayzone(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, uint32_t zone, int32_t b, int32_t k)
{
    S3A_TABLE_CHECK(cfg_tbl);
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_awb_t &awb = s3a(cfg_tbl, p)->awb;
        if (zone <= AWB_GRAY_ZONE_RIGHT) {
            // The slope-like order in the entry is k first, then b, the reverse of the parameter
            // list. The bound on zone keeps the store within the four pairs.
            awb.gray.kb[zone][0] = (uint16_t)k;
            awb.gray.kb[zone][1] = (uint16_t)b;
        }
        awb.gray.to_use = 1;
        awb.to_use = 1;
    }
    return 0;
}

int stat3a_awb_set_green_luma_value(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t green_luma_min,
                                    int32_t green_luma_max)
{
    S3A_TABLE_CHECK(cfg_tbl);
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_awb_t &awb = s3a(cfg_tbl, p)->awb;
        awb.green_luma_min = green_luma_min;
        awb.green_luma_max = green_luma_max;
        awb.to_use = 1;
    }
    return 0;
}

int stat3a_awb_set_green_zone(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, const int32_t *green_param)
{
    S3A_TABLE_CHECK(cfg_tbl);
    if (green_param == nullptr)
        return -1;
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_awb_t &awb = s3a(cfg_tbl, p)->awb;
        // The array must hold at least six values; only the pointer itself is checked.
        awb.green.value[0] = (uint16_t)green_param[0];
        awb.green.value[1] = (uint16_t)green_param[1];
        awb.green.value[2] = (uint16_t)green_param[2];
        awb.green.value[3] = (uint16_t)green_param[3];
        // The last two values change places: input 5 goes to place 4 and input 4 to place 5. Code
        // that compares the entry with the caller's array has to allow for this.
        awb.green.value[4] = (uint16_t)green_param[5];
        awb.green.value[5] = (uint16_t)green_param[4];
        awb.green.to_use = 1;
        awb.to_use = 1;
    }
    return 0;
}

int stat3a_awb_set_rgb_hist_param(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t shift, int32_t min)
{
    S3A_TABLE_CHECK(cfg_tbl);
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_awb_t &awb = s3a(cfg_tbl, p)->awb;
        awb.rgb_hist_shift = (int16_t)shift;
        awb.rgb_hist_min = (int16_t)min;
        awb.to_use = 1;
    }
    return 0;
}

int stat3a_awb_set_pre_gain(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t bg_val, int32_t rg_val)
{
    S3A_TABLE_CHECK(cfg_tbl);
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_awb_t &awb = s3a(cfg_tbl, p)->awb;
        // The parameters arrive as bg then rg, while the register layer takes rg first. The named
        // fields in between keep the two orders from being mixed up.
        awb.pregain_bg = (int16_t)bg_val;
        awb.pregain_rg = (int16_t)rg_val;
        awb.to_use = 1;
    }
    return 0;
}

int stat3a_set_luma_coefficient(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, uint32_t c0, uint32_t c1, uint32_t c2)
{
    S3A_TABLE_CHECK(cfg_tbl);
    FOR_SELECTED(pipe_selection, p)
    {
        stat3a_awb_t &awb = s3a(cfg_tbl, p)->awb;
        // The luma coefficients live in the AWB record, so storing them marks AWB as pending and
        // its unflagged settings are written along with them.
        awb.luma.coef[0] = (uint16_t)c0;
        awb.luma.coef[1] = (uint16_t)c1;
        awb.luma.coef[2] = (uint16_t)c2;
        awb.luma.to_use = 1;
        awb.to_use = 1;
    }
    return 0;
}

// The value waits in the entry until stat3a_drv_do_config writes it once. A negative value counts
// as nothing pending, so storing one cancels a value that has not been applied yet.
int stat3a_set_configuration(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t value)
{
    S3A_TABLE_CHECK(cfg_tbl);
    FOR_SELECTED(pipe_selection, p)
    s3a(cfg_tbl, p)->control = value;
    return 0;
}

// Sets the crop that the block, ROI and statistics window functions measure from, so it has to
// come before them. A stripe count other than 1 or 2 changes nothing and still returns 0.
int stat3a_set_area(const stat3a_env_t *env, cfg_tab_t *cfg_tbl)
{
    S3A_TABLE_CHECK(cfg_tbl);
    if (env == nullptr)
        return -1;
    const stat3a_fe_stripe_t &st = env->fe_stripe;
    if (st.stripe_num == 1) {
        FOR_SELECTED(env->pipe_selection, p)
        {
            stat3a_crop_t &c = s3a(cfg_tbl, p)->crop;
            c.x_start = 0;
            c.x_end = st.full_width - 1;
            c.y_start = 0;
            c.y_end = st.full_height - 1;
            c.to_use = 1;
        }
    } else if (st.stripe_num == 2) {
        stat3a_crop_t &c1 = s3a(cfg_tbl, PIPE_1)->crop;
        stat3a_crop_t &c2 = s3a(cfg_tbl, PIPE_2)->crop;
        c1.x_start = 0;
        // Each pipe gives up half of the overlap, so the crops meet without sharing columns when
        // the overlap is even. With two stripes of 1000 and an overlap of 80, pipe 1 keeps columns
        // 0 to 959 and pipe 2 its own columns 40 to 999: 960 each, 1920 together.
        c1.x_end = (uint32_t)st.width[0] - st.overlap / 2u - 1u;
        c2.x_start = st.overlap / 2u;
        c2.x_end = (uint32_t)st.width[1] - 1u;
        c1.y_start = c2.y_start = 0;
        c1.y_end = c2.y_end = st.full_height - 1;
        c1.to_use = c2.to_use = 1;
    }
    return 0;
}

// Returns a constant and reads neither the devices nor the table, so the result says nothing about
// pending or failed records.
int stat3a_get_status(void)
{
    return 0;
}
