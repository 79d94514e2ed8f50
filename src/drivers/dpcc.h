// Defect-pixel correction block of each front-end pipe (ISP_DPCC_1, ISP_DPCC_2).
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// Ties the defect-pixel block to its callers. The do_config entry applies a whole record by way of
// the setters beside it, which can also be called singly; cfg_tab_set_dpcc_config stores a tuning
// image in a dpcc_cfg_t, the record type do_config reads.
struct dpcc_ops {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;   // dpcc_cfg_t
    int (*enable)(isp_block_drv *dev, int32_t mode);
    int (*set_out_mode)(isp_block_drv *dev, int32_t out_mode);
    int (*set_use)(isp_block_drv *dev, uint8_t set_use);
    int (*set_method_set)(isp_block_drv *dev, uint32_t set, const dpcc_method_set_t *record);
    int (*set_bpt_ctrl)(isp_block_drv *dev, int32_t ctrl);
    int (*set_bp_num)(isp_block_drv *dev, int32_t count);
    int (*set_config_bpt)(isp_block_drv *dev, const uint16_t *table, int32_t count);
};

extern isp_block_drv dpcc_devs[2];
ISP_BLOCK_ENTRY_DECLS(dpcc, isp_block_drv)

int cfg_tab_set_dpcc_config(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const uint32_t *reg_in);
