// Temporal noise reduction (ISP_TNR_1): one block at a fixed base, on the
// first back-end pipe only.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// Setters run under the device lock and return the unlock's result, or the
// lock's error (1 for a missing device). Table values are 8-bit fields taken
// from the low byte of each word.
struct tnr_ops {
    int (*set_bypass)(isp_block_dev *dev, uint32_t bypass);
    int (*set_threshold)(isp_block_dev *dev, uint32_t alpha_thd, uint32_t motion_thd, uint32_t global_thd);
    int (*set_slope_offset)(isp_block_dev *dev, uint32_t weight_slope, uint32_t motion_slope,
                            uint32_t local_offset_max);
    int (*set_image_size)(isp_block_dev *dev, uint32_t width, uint32_t height);
    int (*set_luma)(isp_block_dev *dev, const uint32_t *lum_tbl);                   // TNR_LUM_NUM values
    int (*set_motion)(isp_block_dev *dev, const uint32_t (*yuv_tbl)[2]);            // TNR_MOTION_NUM pairs
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, tnr_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, tnr_cfg_t *config_table);
};

extern isp_block_dev g_tnr;
ISP_BLOCK_ENTRY_DECLS(tnr, isp_block_dev)

// The adapter's calibrated parameters.
struct cfg_tnr_dynamic_out_t {
    uint32_t lum_tbl[TNR_LUM_NUM];
    uint32_t alpha_thd;
    uint32_t motion_thd;
    uint32_t motion_slope;
    uint32_t local_offset_max;
    uint32_t weight_slope;
    uint32_t global_thd;
    uint32_t motion_tbl_1[TNR_MOTION_NUM];   // first value of each pair
    uint32_t motion_tbl_2[TNR_MOTION_NUM];   // second value of each pair
};
static_assert(sizeof(cfg_tnr_dynamic_out_t) == 83 * 4, "83 members");

// The table setters take no pipe: the block exists on the first back end,
// whose entry they always write. 0, or -1 ("input param invalid") for a
// missing table or record.
int cfg_tab_set_tnr_bypass(cfg_tab_t *cfg_tbl, uint32_t bypass);
int cfg_tab_set_tnr_size(cfg_tab_t *cfg_tbl, uint32_t width, uint32_t height);
int cfg_tab_set_tnr_dynamic_cfg(cfg_tab_t *cfg_tbl, const cfg_tnr_dynamic_out_t *dynamic);
