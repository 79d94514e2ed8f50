// Default block tables: the fixed-point conversions and the front-end
// defaults. Entry words the table layout gives no role name are addressed by
// position (word n of the entry, counting 32-bit words in field order), as
// the drivers read them.
#include "dataflow/df_default_tab.h"

#include <cstring>

#include "dataflow/df_size_log.h"

// Fills the tables that the block set-up code sends to the drivers, and holds the arithmetic
// behind them. Positions and scaling steps become fixed-point words with 18 fraction bits, and
// picture sizes become inclusive end coordinates. The builders write selected fields only, so
// front-end and back-end tables must arrive cleared, while scaler entries are cleared here. The
// DF_T2 helpers form a chain: the input tile widths are computed first, and the output widths are
// derived from them.
#define BAS_FRAC_BITS 18
#define BAS_ONE 262144.0f

// Truncation of a non-negative float to u32, saturating as the target does
// (the host leaves out-of-range conversions undefined).
static uint32_t trunc_u32(float v)
{
    // Written as a negated comparison so that NaN also ends up as 0, along with zero and negative
    // values.
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 4294967296.0f) {
        return 0xffffffffu;
    }
    return (uint32_t)v;
}

// Converts a position to fixed point: the whole part goes above bit 18 and the rest is scaled by
// 262144. For 1.5 that is 262144 + 131072 = 393216. Whole parts of 16384 or more lose their top
// bits in the shift.
uint32_t calc_reg(float v)
{
    if (v < 0.0f) {
        DFS_LOGE("bas f_regvalue = %d.%d, i_reg_int = %d\n", dfs_f_int(v), dfs_f_milli(v), dfs_f_int(v));
        return 0;
    }
    const uint32_t i = trunc_u32(v);
    return (i << BAS_FRAC_BITS) + trunc_u32((v - (float)i) * BAS_ONE);
}

// Gives the step size / ratio_size in the same format as calc_reg: 4608 over 2304 is 2.0, or
// 524288. A zero divisor is logged and returns 0.
uint32_t calc_bas_reg(float size, uint32_t ratio_size)
{
    DFS_LOGD("size = %d.%d, ratio_size = %d\n", dfs_f_int(size), dfs_f_milli(size), (int)ratio_size);
    if (ratio_size == 0) {
        DFS_LOGE("ratio_size is 0, failed!\n");
        return 0;
    }
    // The two 0.1 factors cancel apart from rounding, and the division is done in double before
    // narrowing to float.
    const float f = (float)(((double)size * 0.1) / ((double)ratio_size * 0.1));
    DFS_LOGD("f_regvalue = %d.%d\n", dfs_f_int(f), dfs_f_milli(f));
    const uint32_t i = trunc_u32(f);
    return (i << BAS_FRAC_BITS) + trunc_u32((f - (float)i) * BAS_ONE);
}

// Depends on the exact field order and padding of the entry: adding or moving a field ahead of
// word n silently redirects the write.
template <typename T> static uint32_t *entry_word(T *entry, uint32_t n)
{
    return reinterpret_cast<uint32_t *>(entry) + n;
}

static void fe_top_frame(fe_top_cfg_t *top, uint32_t crop_x, uint32_t crop_y, uint32_t crop_w, uint32_t crop_h,
                         uint32_t win_w, uint32_t win_h, uint32_t bayer)
{
    top->control = 1;
    top->crop.to_use = 1;
    top->crop.h_start = (uint16_t)crop_x;
    // End coordinates are inclusive: a start of 100 and a width of 1920 give 2019. Values are cut
    // to 16 bits, so a zero size at start 0 would become 65535.
    top->crop.h_end = (uint16_t)(crop_x + crop_w - 1);
    top->crop.v_start = (uint16_t)crop_y;
    top->crop.v_end = (uint16_t)(crop_y + crop_h - 1);
    fe_top_window_t *wins[2] = {&top->acq_window, &top->out_window};
    for (fe_top_window_t *w : wins) {
        w->to_use = 1;
        w->h_start = 0;
        w->v_start = 0;
        w->h_end = (uint16_t)(win_w - 1);
        w->v_end = (uint16_t)(win_h - 1);
    }
    top->bayer = bayer;
}

// The blocks a default table switches off or on, common to both kinds.
static void fe_blocks_default(cfg_tab_fe_t *t, bool dis_stat)
{
    t->blc_cfg.ctrl = 0;
    t->degamma_cfg.mode = 1;
    t->lsc_cfg.mode = 0;   // lens shading off until its adapter switches it on
    t->dpcc_cfg.mode = 0;
    t->rawnf_cfg.mode = 0;
    // The flag is only ever set, so passing false keeps whatever the cleared table holds.
    if (dis_stat) {
        t->stat_dis_cfg.to_use = 1;
    }
    t->stat_dis_cfg.config = 0;
    t->stat3a_cfg.control = 3;
}

void df_default_fe_table(cfg_tab_fe_t *t, const df_size_t *size, uint32_t pipe, uint32_t bayer)
{
    const crop_region_t &c = size->fe_crop1_region[pipe];
    const df_dim_t &work = size->fe_work_size[pipe];
    fe_top_frame(&t->fe_top_cfg, c.x, c.y, c.w, c.h, work.width, work.height, bayer);

    const crop_region_f_t &b = size->fe_bas_crop_region[pipe];
    bas_cfg_t *bas = &t->bas_cfg;
    bas->mode = 1;
    bas->vfilter_sel = 1;
    bas->size.to_use = 1;
    bas->size.h_start = calc_reg(b.x);
    // The last position is included, hence the minus one before conversion: x = 0 and w = 1920
    // give 1919 in fixed point. A width below 1 at x = 0 turns negative, which calc_reg logs and
    // stores as 0.
    bas->size.h_end = calc_reg(b.x + b.w - 1.0f);
    bas->size.v_start = calc_reg(b.y);
    bas->size.v_end = calc_reg(b.y + b.h - 1.0f);
    bas->inc.to_use = 1;
    // The increments are copied as they are, so they must already be in register format.
    bas->inc.h_inc = size->bas_inc[0];
    bas->inc.v_inc = size->bas_inc[1];
    bas->active_coef = 0;

    fe_blocks_default(t, true);
}

void df_default_t2_fe_table(cfg_tab_fe_t *t, uint32_t sensor_w, uint32_t sensor_h, uint32_t bas_w, uint32_t bas_h,
                            uint32_t bayer)
{
    DFS_LOGD("sensor_w = %d, sensor_h= %d, bas_w = %d, bas_h = %d\n", (int)sensor_w, (int)sensor_h, (int)bas_w,
             (int)bas_h);
    fe_top_frame(&t->fe_top_cfg, 0, 0, sensor_w, sensor_h, sensor_w, sensor_h, bayer);

    bas_cfg_t *bas = &t->bas_cfg;
    bas->mode = 0;
    bas->size.to_use = 1;
    bas->size.h_start = 0;
    // Shifted directly since the size is whole; this fits 32 bits for widths up to 16384.
    bas->size.h_end = (sensor_w - 1) << BAS_FRAC_BITS;
    bas->size.v_start = 0;
    bas->size.v_end = (sensor_h - 1) << BAS_FRAC_BITS;
    bas->inc.to_use = 1;
    bas->inc.h_inc = calc_bas_reg((float)sensor_w, bas_w);
    bas->inc.v_inc = calc_bas_reg((float)sensor_h, bas_h);
    bas->active_coef = 0;

    fe_blocks_default(t, false);
}

// Splits the width into two overlapping tiles whose sum is sensor_w + 128. For 4000: 4000 >> 7 is
// 31, so the first is 32 * 64 = 2048 and the second 4000 - 1984 + 64 = 2080.
void df_t2_fe_in_w(uint32_t sensor_w, uint32_t fe_in_w[2])
{
    fe_in_w[0] = ((sensor_w >> 7) + 1) * 64;
    fe_in_w[1] = sensor_w - (sensor_w >> 7) * 64 + 64;
    DFS_LOGD("T2 fe_in_w[0] = %d, fe_in_w[1] = %d\n", (int)fe_in_w[0], (int)fe_in_w[1]);
}

void df_t2_be_out_w(uint32_t sensor_w, const uint32_t fe_in_w[2], uint32_t be_out_w[2])
{
    // Takes off the 64 margin, rounds down to a multiple of 16 and adds 16. For the 4000 example
    // this gives 1984 + 16 = 2000, leaving 2000 for the other tile.
    be_out_w[0] = ((fe_in_w[0] - 64) & ~0xfu) + 16;
    be_out_w[1] = sensor_w - be_out_w[0];
    DFS_LOGD("T2 scaler_in_w_0 = %d, scaler_in_w_1 = %d, sensor_w = %d\n", (int)be_out_w[0], (int)be_out_w[1],
             (int)sensor_w);
}

// Negative values are stored in 9-bit two's complement, so -22 is 512 - 22 = 0x1ea. The Y row adds
// up to 128 and each chroma row to 0, which keeps grey input free of colour.
const uint16_t rgb2yuv_coef_value[RGB2YUV_COEF_NUM] = {
    0x026, 0x04b, 0x00f,   // Y: 38, 75, 15
    0x1ea, 0x1d6, 0x040,   // Cb: -22, -42, 64
    0x040, 0x1ca, 0x1f6,   // Cr: 64, -54, -10
};

#define AWB_GAIN_ONE 0x400u

// Masks both halves so that an oversized value can't spill into its neighbour. 1920 and 1080 pack
// to 0x04380780.
static uint32_t pack16(uint32_t lo, uint32_t hi)
{
    return (lo & 0xffffu) | ((hi & 0xffffu) << 16);
}

void df_default_be_table(cfg_tab_be_t *t, df_dim_t work, crop_region_t crop2, uint32_t bayer)
{
    awbgain_cfg_t *awb = &t->awbgain_cfg;
    awb->to_use = 1;
    awb->gb = AWB_GAIN_ONE;
    awb->gr = AWB_GAIN_ONE;
    awb->b = AWB_GAIN_ONE;
    awb->r = AWB_GAIN_ONE;

    gcd_cfg_t *gcd = &t->gcd_cfg;
    gcd->to_use = 1;
    gcd->bypass.to_use = 1;
    gcd->bypass.bypass = 0;
    gcd->size.to_use = 1;
    gcd->size.left = 0;
    gcd->size.top = 0;
    gcd->size.width = (uint16_t)work.width;
    gcd->size.height = (uint16_t)work.height;
    gcd->dynamic.to_use = 0;

    *entry_word(&t->cc_cfg, 0) = 1;
    *entry_word(&t->cc_cfg, 1) = 1;
    *entry_word(&t->cc_cfg, 2) = 0;
    for (uint32_t i = 0; i < 3; i++) {
        *entry_word(&t->drc_cfg, i) = 1;
        *entry_word(&t->gamma_cfg, i) = 1;
    }
    t->ce_cfg.to_use = 0;
    // Bypassed: the entry's three leading words, as the bypass setter writes them.
    t->tnr_cfg.to_use = 1;
    t->tnr_cfg.bypass.to_use = 1;
    t->tnr_cfg.bypass.bypass = 1;
    // The bound is inclusive, so four words are set here against three in the loop above.
    for (uint32_t i = 0; i <= 3; i++) {
        *entry_word(&t->yuvnf_cfg, i) = 1;
    }

    sharpen_cfg_t *sh = &t->sharpen_cfg;
    sh->to_use = 1;
    sh->size.to_use = 1;
    sh->size.width = work.width;
    sh->size.height = work.height;

    t->ie_cfg.to_use = 1;
    t->ie_cfg.mode_cfg.to_use = 1;
    t->ie_cfg.mode_cfg.bypass = 0;

    be_top_cfg_t *top = &t->be_top_cfg;
    top->bayer = bayer;
    top->tmp_ccir_seq = 0;
    top->tmp_conv_422 = 2;
    top->awb_enable = 1;
    top->uvup_cfg.to_use = 0;
    top->input_source = 1;
    // This flag accompanies the crop written through words 9 and 10 below: start x and y in one
    // word, width and height in the next, horizontal value in the low half.
    top->crop.to_use = 1;
    *entry_word(top, 9) = pack16(crop2.x, crop2.y);
    *entry_word(top, 10) = pack16(crop2.w, crop2.h);
    top->rgb2yuv.to_use = 1;
    memcpy(top->rgb2yuv.rgb2yuv_coef, rgb2yuv_coef_value, sizeof(rgb2yuv_coef_value));
}

// Bypasses scaling in both directions, with every other field zero.
void df_default_scaler_entry(scaler_cfg_t *e)
{
    memset(e, 0, sizeof(*e));
    e->to_use = 1;
    e->hbypass = 1;
    e->vbypass = 1;
}

// Output format code of a stream format: 1 two-plane 4:2:0, 3 two-plane
// 4:2:2, 0 otherwise.
static uint32_t t2_scaler_format(uint32_t format)
{
    return format == 5 ? 1u : format == 6 ? 3u : 0u;
}

void df_t2_scaler_entry(scaler_cfg_t *e, uint32_t x, uint32_t w, uint32_t h, uint32_t format)
{
    memset(e, 0, sizeof(*e));
    e->to_use = 1;
    e->yuv422_420 = t2_scaler_format(format);
    e->crop_x = (float)x;
    e->crop_y = 0.0f;
    e->out_width = (float)w;
    e->out_height = (float)h;
    // Factors of 1 mean the entry only cuts: the output size equals the window taken from column
    // x.
    e->hfactor = 1.0f;
    e->vfactor = 1.0f;
}
