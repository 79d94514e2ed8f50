// Gamma block of each back-end pipe (ISP_GAMMA_1, ISP_GAMMA_2): three 33-point
// output curves in two copies; an update writes the copy not in use and then
// selects it, so a new curve set takes effect whole.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct gamma_ops {
    int (*set_bypass)(isp_block_dev *dev, uint32_t bypass);
    int (*get_out_active)(isp_block_dev *dev, uint8_t *act_idx);
    int (*set_out_active)(isp_block_dev *dev, uint32_t act_idx);
    // Copy 0 or 1; any other copy index writes nothing.
    int (*set_out)(isp_block_dev *dev, uint32_t act_idx, const uint32_t *curve_0, const uint32_t *curve_1,
                   const uint32_t *curve_2);
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, gamma_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, gamma_cfg_t *config_table);
};

extern isp_block_dev g_gammas[2];
ISP_BLOCK_ENTRY_DECLS(gamma, isp_block_dev)

uint8_t get_gamma_idx(const isp_block_dev *dev);
int cfg_tab_set_gamma_bypass(uint32_t pipe_idx, cfg_tab_t *table, uint32_t bypass);
int cfg_tab_set_gamma_out(uint32_t pipe_idx, cfg_tab_t *table, const uint32_t *reg_in);   // 99 values
