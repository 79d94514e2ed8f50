// Binning scaler of each front-end pipe (ISP_BAS_1, ISP_BAS_2).
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct bas_ops {
    isp_fe_nop_fn nop;
    // The shared front-end signature passes the entry as void *, so the implementation has to cast
    // it back to bas_cfg_t.
    isp_fe_do_config_fn do_config;   // bas_cfg_t
    int (*set_mode)(isp_block_drv *dev, int32_t mode);
    int (*set_vfilter_sel)(isp_block_drv *dev, int32_t selection);
    int (*set_size)(isp_block_drv *dev, const bas_size_t *size);
    int (*set_inc)(isp_block_drv *dev, const bas_inc_t *step);
    int (*set_active_coef)(isp_block_drv *dev, uint8_t set);
    int (*set_coef)(isp_block_drv *dev, uint32_t index, const bas_coef_t *set);
    int (*init_config)(isp_block_drv *dev);
};

struct bas_coeff_pair {
    uint32_t offset;
    uint32_t value;
};
// Fixes the bound in the array's declared type, so the definition has to keep the same length.
#define BAS_COEFF_PAIRS 170
// Carries pointer and length together, so a reader of the table can loop on count.
struct bas_coeff_t {
    const bas_coeff_pair *table;
    uint32_t count;
};
extern const bas_coeff_pair bas_coeff_table[BAS_COEFF_PAIRS];
extern const bas_coeff_t bas_coeff;

extern isp_block_drv bas_devs[2];
ISP_BLOCK_ENTRY_DECLS(bas, isp_block_drv)
