// Raw noise filter of each front-end pipe (ISP_RAWNF_1, ISP_RAWNF_2), driven as
// one 34-word register image.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct rawnf_drv_ops {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;   // rawnf_cfg_t
    void *empty[6];
};

extern isp_block_drv rawnf_drvs[2];
ISP_BLOCK_ENTRY_DECLS(rawnf, isp_block_drv)

int rawnf_set_all_config(uint32_t reg_base, const uint32_t *reg_out);
int cfg_tab_set_rawnf_config(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const uint32_t *reg_out);
