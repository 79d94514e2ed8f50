// Image-effect block of each back-end pipe (ISP_IE_1, ISP_IE_2): effect mode,
// colour selection, emboss and sketch kernels, tint and its own sharpening.
// Per frame only the bypass is applied.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

#define IE_COEF_NUM 18   // 9 pairs {value (3 bits), flag (1 bit)}

// Setters and get_mode run under the device lock and return the unlock's
// result, or the lock's error (1 for a missing device).
struct ie_ops {
    int (*set_mode)(isp_block_dev *dev, uint32_t bypass, uint32_t mode);
    int (*set_color_select)(isp_block_dev *dev, uint32_t v1, uint32_t v2);
    int (*set_emb_coef)(isp_block_dev *dev, const uint8_t *coef);
    int (*set_sket_coef)(isp_block_dev *dev, const uint8_t *coef);
    int (*set_tint)(isp_block_dev *dev, uint32_t v1, uint32_t v2);
    // The effect mode as the block reports it; 1 for a missing pointer.
    int (*get_mode)(isp_block_dev *dev, uint8_t *mode);
    int (*set_sharpen_config)(isp_block_dev *dev, uint32_t v1, uint32_t v2);
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, ie_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, ie_cfg_t *config_table);
};

extern isp_block_dev g_ies[2];
ISP_BLOCK_ENTRY_DECLS(ie, isp_block_dev)
uint8_t get_ie_idx(const isp_block_dev *dev);
