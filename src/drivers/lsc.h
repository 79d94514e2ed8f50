// Lens-shading block of each front-end pipe (ISP_LSC_1, ISP_LSC_2): two copies
// of the sample grid, one in use while the other is loaded.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct lsc_ops {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;   // lsc_cfg_t
    int (*set_mode)(isp_block_drv *dev, int32_t mode);
    int (*config_table)(isp_block_drv *dev, const lsc_lut_cfg_t *table);
    int (*config_grad)(isp_block_drv *dev, const lsc_grad_t *grad);
    int (*config_sector_size)(isp_block_drv *dev, const lsc_grad_t *grad);
};

extern isp_block_drv lsc_devs[2];
ISP_BLOCK_ENTRY_DECLS(lsc, isp_block_drv)
int lsc_drv_get_current_lut(isp_block_drv *dev);

int cfg_tab_set_mode(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, int32_t enable);
int cfg_tab_set_sample_table(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const lsc_lut_cfg_t *table);
int cfg_tab_set_grad_config(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const grad_cfg *grad);
