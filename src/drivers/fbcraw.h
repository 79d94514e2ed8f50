// Raw frame-buffer compressor of each pipe (ISP_FBCRAW_1, ISP_FBCRAW_2).
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// Setters and read-backs run under the device lock and return the unlock's
// result, or the lock's error (1 for a missing device).
struct fbcraw_ops {
    int (*set_bypass)(isp_block_dev *dev, uint32_t bypass);
    int (*set_config)(isp_block_dev *dev, const uint32_t *cfg);   // FBCRAW_CFG_WORDS words
    int (*do_config)(isp_block_dev *dev, fbcraw_cfg_t *config_table);
};

extern isp_block_dev g_fbcraws[2];
ISP_BLOCK_ENTRY_DECLS(fbcraw, isp_block_dev)
uint8_t get_fbcraw_idx(const isp_block_dev *dev);
