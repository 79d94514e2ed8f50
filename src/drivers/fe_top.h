// Front-end top block of each pipe (ISP_ISP_FE_1, ISP_ISP_FE_2): control
// word with the Bayer order, crop, acquisition and output windows, clock gating.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct fe_top_ops {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;   // fe_top_cfg_t
    int (*set_control)(isp_block_drv *dev, int32_t control);
    int (*set_crop)(isp_block_drv *dev, const fe_top_crop_t *crop);
    int (*set_window)(isp_block_drv *dev, uint32_t index, const fe_top_window_t *window);
    int (*set_bayer)(isp_block_drv *dev, uint8_t bayer);
    int (*set_autogating)(isp_block_drv *dev, uint32_t value);
};

extern isp_block_drv fe_top_devs[2];
ISP_BLOCK_ENTRY_DECLS(fe_top, isp_block_drv)
