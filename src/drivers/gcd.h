// Green-channel correction and demosaic block of each back-end pipe
// (ISP_GCD_1, ISP_GCD_2): the gkm window, the dms/fcr/geq/fcs/cac/gcac
// groups and the two copies of the 256-entry lens-shading table.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct gcd_fcr_t {
    uint8_t value[4];
    uint16_t value16[2];
};

struct gcd_geq_t {
    uint8_t flag[11];
    uint16_t value[10];
};

struct gcd_cac_t {
    uint8_t flag[6];
    uint32_t value[4];
    uint16_t value16[6];
};

struct gcd_gcac_t {
    uint8_t value[8];
    uint16_t value16[6];
};
static_assert(sizeof(gcd_fcr_t) == 8 && sizeof(gcd_geq_t) == 32 && sizeof(gcd_cac_t) == 36 &&
                  sizeof(gcd_gcac_t) == 20,
              "green-channel argument records");

// Setters run under the device lock and return its unlock's result, or the
// lock's error (1 for a missing device). prepare_config only checks its two
// pointers. do_config applies a gcd_cfg_t entry.
struct gcd_ops {
    int (*set_bypass)(isp_block_dev *dev, uint32_t bypass);
    int (*set_gkm_win)(isp_block_dev *dev, uint32_t left, uint32_t top, uint32_t width, uint32_t height);
    int (*set_dms)(isp_block_dev *dev, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3);
    int (*set_fcr)(isp_block_dev *dev, const gcd_fcr_t *fcr);
    int (*set_geq)(isp_block_dev *dev, const gcd_geq_t *geq);
    int (*set_fcs)(isp_block_dev *dev, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3);
    int (*set_cac)(isp_block_dev *dev, const gcd_cac_t *cac);
    int (*set_gcac)(isp_block_dev *dev, const gcd_gcac_t *gcac);
    int (*set_lsc_table_active)(isp_block_dev *dev, uint32_t idx);
    // Copy 0 or 1; any other index writes nothing.
    int (*set_lsc_lut)(isp_block_dev *dev, uint32_t idx, const uint16_t *lut);
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, gcd_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, gcd_cfg_t *config_table);
};

extern isp_block_dev g_gcds[2];
ISP_BLOCK_ENTRY_DECLS(gcd, isp_block_dev)
uint8_t get_gcd_idx(const isp_block_dev *dev);

// The built-in register images of 0x014 ... 0x05C. Writable: the
// green-channel adapter patches the cac words (0x038 above its flag byte,
// 0x03C, 0x040) before it hands the table to cfg_tab_set_gcd_config.
extern uint32_t g_gcd_init_value[GCD_CONFIG_WORDS];

// Table setters: 0; 1 for a missing table or value record; -1 for a pipe
// index above 1.
int cfg_tab_set_gcd_bypass(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, uint8_t bypass);
int cfg_tab_set_gcd_size(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, uint16_t left, uint16_t top, uint16_t width,
                         uint16_t height);
int cfg_tab_set_gcd_config(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, const uint32_t *regs);
int cfg_tab_set_gcd_dynamic_config(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, const uint32_t *regs);
int cfg_tab_set_gcd_lsc_lut(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, const uint32_t *lut);
