// Black-level correction block of each front-end pipe (ISP_BLC_1, ISP_BLC_2).
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// Setters return 0 or -1, and do_config treats a negative result as failure.
struct blc_ops {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;   // blc_cfg_t
    // Must not be negative, since -1 in the entry stands for nothing pending.
    int (*set_ctrl)(isp_block_drv *dev, int32_t ctrl);
    int (*set_samples)(isp_block_drv *dev, int32_t samples);
    // Index 0 is the first window; any other value addresses the second.
    int (*set_meassure_window)(isp_block_drv *dev, uint32_t index, const blc_window_t *window);
    int (*set_fixed_black_level)(isp_block_drv *dev, const blc_fixed_t *levels);
};

extern isp_block_drv blc_devs[2];
ISP_BLOCK_ENTRY_DECLS(blc, isp_block_drv)

int cfg_tab_set_blc_mode(uint32_t pipe_idx, cfg_tab_t *table, int32_t mode);
int cfg_tab_set_blc_config(uint32_t pipe_idx, cfg_tab_t *table, const uint32_t *values);
