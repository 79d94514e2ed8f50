// Default block tables: the fixed-point conversions and the front-end
// defaults. Entry words the table layout gives no role name are addressed by
// position (word n of the entry, counting 32-bit words in field order), as
// the drivers read them.
#include "dataflow/df_default_tab.h"

#include <cstring>

#include "dataflow/df_size_log.h"

#define BAS_FRAC_BITS 18
#define BAS_ONE 262144.0f

// Truncation of a non-negative float to u32, saturating as the target does
// (the host leaves out-of-range conversions undefined).
static uint32_t trunc_u32(float v)
{
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 4294967296.0f) {
        return 0xffffffffu;
    }
    return (uint32_t)v;
}

uint32_t calc_reg(float v)
{
    if (v < 0.0f) {
        DFS_LOGE("bas f_regvalue = %d.%d, i_reg_int = %d\n", dfs_f_int(v), dfs_f_milli(v), dfs_f_int(v));
        return 0;
    }
    const uint32_t i = trunc_u32(v);
    return (i << BAS_FRAC_BITS) + trunc_u32((v - (float)i) * BAS_ONE);
}

uint32_t calc_bas_reg(float size, uint32_t ratio_size)
{
    DFS_LOGD("size = %d.%d, ratio_size = %d\n", dfs_f_int(size), dfs_f_milli(size), (int)ratio_size);
    if (ratio_size == 0) {
        DFS_LOGE("ratio_size is 0, failed!\n");
        return 0;
    }
    const float f = (float)(((double)size * 0.1) / ((double)ratio_size * 0.1));
    DFS_LOGD("f_regvalue = %d.%d\n", dfs_f_int(f), dfs_f_milli(f));
    const uint32_t i = trunc_u32(f);
    return (i << BAS_FRAC_BITS) + trunc_u32((f - (float)i) * BAS_ONE);
}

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
    *entry_word(&t->lsc_cfg, 2) = 0;
    *entry_word(&t->dpcc_cfg, 25) = 0;
    *entry_word(&t->rawnf_cfg, 2) = 0;
    if (dis_stat) {
        t->stat_dis_cfg.to_use = 1;
    }
    t->stat_dis_cfg.config = 0;
    *entry_word(&t->stat3a_cfg, 1) = 3;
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
    bas->size.h_end = calc_reg(b.x + b.w - 1.0f);
    bas->size.v_start = calc_reg(b.y);
    bas->size.v_end = calc_reg(b.y + b.h - 1.0f);
    bas->inc.to_use = 1;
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
    bas->size.h_end = (sensor_w - 1) << BAS_FRAC_BITS;
    bas->size.v_start = 0;
    bas->size.v_end = (sensor_h - 1) << BAS_FRAC_BITS;
    bas->inc.to_use = 1;
    bas->inc.h_inc = calc_bas_reg((float)sensor_w, bas_w);
    bas->inc.v_inc = calc_bas_reg((float)sensor_h, bas_h);
    bas->active_coef = 0;

    fe_blocks_default(t, false);
}

void df_t2_fe_in_w(uint32_t sensor_w, uint32_t fe_in_w[2])
{
    fe_in_w[0] = ((sensor_w >> 7) + 1) * 64;
    fe_in_w[1] = sensor_w - (sensor_w >> 7) * 64 + 64;
    DFS_LOGD("T2 fe_in_w[0] = %d, fe_in_w[1] = %d\n", (int)fe_in_w[0], (int)fe_in_w[1]);
}

void df_t2_be_out_w(uint32_t sensor_w, const uint32_t fe_in_w[2], uint32_t be_out_w[2])
{
    be_out_w[0] = ((fe_in_w[0] - 64) & ~0xfu) + 16;
    be_out_w[1] = sensor_w - be_out_w[0];
    DFS_LOGD("T2 scaler_in_w_0 = %d, scaler_in_w_1 = %d, sensor_w = %d\n", (int)be_out_w[0], (int)be_out_w[1],
             (int)sensor_w);
}
