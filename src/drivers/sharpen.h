// Sharpen block of each back-end pipe (ISP_SHARPEN_1, ISP_SHARPEN_2): per
// frame eight ready register words from the sharpen adapter and the image
// size; the field setters serve direct use.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// Setters run under the device lock and return the unlock's result, or the
// lock's error (1 for a missing device); values are cut to their fields.
struct sharpen_ops {
    int (*set_g33)(isp_block_dev *dev, const uint8_t *g33);   // 9 coefficients
    int (*set_line_detect)(isp_block_dev *dev, uint32_t v1, uint32_t v2, uint32_t v3, uint8_t v4);
    int (*set_sharp_config)(isp_block_dev *dev, uint32_t v1, uint32_t v2, uint32_t v3);
    int (*set_edge_config)(isp_block_dev *dev, uint32_t v1, uint32_t v2, uint32_t v3);
    int (*set_shoot_config)(isp_block_dev *dev, uint32_t v1, uint32_t v2);
    int (*set_select_config)(isp_block_dev *dev, uint32_t v1, uint32_t v2);
    int (*set_image_size)(isp_block_dev *dev, uint16_t width, uint16_t height);
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, sharpen_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, sharpen_cfg_t *config_table);
};

extern isp_block_dev g_sharpens[2];
ISP_BLOCK_ENTRY_DECLS(sharpen, isp_block_dev)
uint8_t get_sharpen_idx(const isp_block_dev *dev);

// 0; 1 for a missing table or register words; -1 for a pipe index above 1
// or a count other than SHARPEN_REG_NUM ("regs length incorrect").
int cfg_tab_set_sharpen_config(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const uint32_t *regs, uint32_t count);
int cfg_tab_set_sharpen_size(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, uint32_t width, uint32_t height);
