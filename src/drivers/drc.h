// Dynamic-range compression block of each back-end pipe (ISP_DRC_1,
// ISP_DRC_2): geometry, statistics enable and four double-buffered tables
// (alpha, ra, rathl curves and the average matrix). An update writes the
// copies not in use and then flips all four active bits together.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

#define DRC_CURVE_POINTS 17
#define DRC_RATHL_POINTS 65

// The DRC algorithm's geometry record, in its own field order (fields after
// frm_height are not read).
struct cfg_drc_basic_out_struct {
    uint16_t blk_byte_1;
    uint16_t blk_byte_0;
    uint16_t blk_half_3;
    uint16_t blk_half_2;
    uint16_t blk_half_5;
    uint16_t blk_half_4;
    uint16_t blk_half_6;
    uint16_t buf_half[6];
    uint32_t buf_word[6];
    uint16_t blk_half_1;
    uint16_t blk_byte_2;
    uint16_t blk_half_0;
    uint16_t stat_en;
    uint16_t stripe_half_1;
    uint16_t stripe_half_0;
    uint16_t stripe_half_2;
    uint16_t stripe_byte_0;
    uint16_t stripe_byte_1;
    uint32_t frm_width;
    uint32_t frm_height;
};
static_assert(offsetof(cfg_drc_basic_out_struct, buf_word) == 28 &&
                  offsetof(cfg_drc_basic_out_struct, blk_half_1) == 52 &&
                  offsetof(cfg_drc_basic_out_struct, frm_width) == 72 && sizeof(cfg_drc_basic_out_struct) == 80,
              "drc basic record");

// The DRC algorithm's curves: whole curves, split into even and odd points
// by the setter.
struct cfg_drc_dynamic_out_struct {
    uint16_t ra[DRC_CURVE_POINTS];
    uint16_t alpha[DRC_CURVE_POINTS];
    int16_t rathl_high[DRC_RATHL_POINTS];
    int16_t rathl_low[DRC_RATHL_POINTS];
    uint16_t avermat[DRC_AVERMAT_NUM];
};
static_assert(sizeof(cfg_drc_dynamic_out_struct) == 840, "drc dynamic record");

struct drc_ops {
    int (*set_bypass)(isp_block_dev *dev, uint32_t bypass);
    int (*set_stat_enable)(isp_block_dev *dev, uint32_t enable);
    int (*set_act_idx)(isp_block_dev *dev, uint32_t alpha, uint32_t ra, uint32_t rat, uint32_t mat);
    int (*get_act_idx)(isp_block_dev *dev, uint8_t *alpha_tab_act, uint8_t *ra_tab_act, uint8_t *rat_tab_act,
                       uint8_t *mat_tab_act);
    int (*set_block_info)(isp_block_dev *dev, const drc_blk_info_t *blk_info);
    int (*set_stripe_info)(isp_block_dev *dev, const drc_stripe_info_t *stripe_info);
    int (*set_frame_size)(isp_block_dev *dev, uint32_t width, uint32_t height);
    int (*set_buffer_info)(isp_block_dev *dev, const drc_buf_info_t *buf_info);
    // Table setters: copy 0 or 1; any other copy index writes nothing.
    int (*set_alpha_even)(isp_block_dev *dev, uint32_t idx, const uint8_t *v);   // 9
    int (*set_alpha_odd)(isp_block_dev *dev, uint32_t idx, const uint8_t *v);    // 8
    int (*set_ra_even)(isp_block_dev *dev, uint32_t idx, const uint8_t *v);      // 9
    int (*set_ra_odd)(isp_block_dev *dev, uint32_t idx, const uint8_t *v);       // 8
    int (*set_rathl_even)(isp_block_dev *dev, uint32_t idx, const uint32_t *v);  // 33
    int (*set_rathl_odd)(isp_block_dev *dev, uint32_t idx, const uint32_t *v);   // 32
    int (*set_avermat)(isp_block_dev *dev, uint32_t idx, const uint16_t *odd, const uint16_t *even);
    int (*get_avermat)(isp_block_dev *dev, uint32_t idx, uint32_t *avermat);    // 256
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, drc_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, drc_cfg_t *config_table);
    int (*do_update)(isp_block_dev *dev, drc_update_t *update_table);
};

extern isp_block_dev g_drcs[2];
ISP_BLOCK_ENTRY_DECLS(drc, isp_block_dev)

uint8_t get_drc_idx(const isp_block_dev *dev);
int cfg_tab_set_drc_bypass(uint32_t pipe_idx, cfg_tab_t *table, uint32_t bypass);
int cfg_tab_set_drc_basic(uint32_t pipe_idx, cfg_tab_t *table, const cfg_drc_basic_out_struct *basic);
int cfg_tab_set_drc_dynamic(uint32_t pipe_idx, cfg_tab_t *table, const cfg_drc_dynamic_out_struct *dynamic);
