// Degamma block of each front-end pipe (ISP_DGAMMA_1, ISP_DGAMMA_2): two curve
// slots of three 96-entry tables, active curve, LUT scale, enable.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct degamma_ops {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;   // degamma_cfg_t
    int (*enable)(isp_block_drv *dev, int32_t mode);
    int (*set_lut)(isp_block_drv *dev, int32_t curve_id, const degamma_lut_t *slot);
    int (*set_lutscl)(isp_block_drv *dev, int32_t lutscl);
    int (*set_active_curve)(isp_block_drv *dev, int32_t curve);
};

extern isp_block_drv degamma_devs[2];
ISP_BLOCK_ENTRY_DECLS(degamma, isp_block_drv)

int cfg_tab_set_dgamma_bypass(uint32_t pipe_idx, cfg_tab_t *table, int32_t mode);
int cfg_tab_set_dgamma_active_curve(uint32_t pipe_idx, cfg_tab_t *table, int32_t curve);
int cfg_tab_set_dgamma_lutscl(uint32_t pipe_idx, cfg_tab_t *table, int32_t lutscl);
int cfg_tab_set_dgamma_config(uint32_t pipe_idx, cfg_tab_t *table, uint32_t curve_id, const uint32_t *curve);
