// Colour-enhancement block of each back-end pipe (ISP_CE_1, ISP_CE_2):
// saturation along the hue circle, a grid of local adjustments, a face
// region, nine UV gray-filter stages, and the saturation and hue statistics
// read back at the back end's end of frame.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// One gray-filter stage as the setter takes it.
struct ce_gray_filter_t {
    uint8_t low;      // 5 bits used
    uint8_t mid;
    uint16_t high;    // 15 bits used
};

// set_config's seven bytes.
struct ce_config_t {
    uint8_t hue_stat_ds_factor;
    uint8_t mce_strength;
    uint8_t stat_en;
    uint8_t enable_0;
    uint8_t enable_1;
    uint8_t is_face_valid;
    uint8_t enable_2;
};

struct ce_ops {
    int (*set_config)(isp_block_dev *dev, const ce_config_t *config);
    int (*set_enable)(isp_block_dev *dev, const uint8_t *enable_reg);
    int (*set_stat_en)(isp_block_dev *dev, uint32_t enable);
    int (*set_mce_strength)(isp_block_dev *dev, uint32_t strength);
    int (*set_hue_stat_ds_factor)(isp_block_dev *dev, uint32_t factor);
    int (*set_face_valid)(isp_block_dev *dev, uint32_t valid);
    int (*set_face_pos)(isp_block_dev *dev, const uint16_t *face_pos);                // four values
    int (*set_uv_gray_filter)(isp_block_dev *dev, const ce_gray_filter_t *filt);      // nine stages
    int (*set_gain_along_hue_active)(isp_block_dev *dev, uint32_t tab_idx);
    // Copy 0 or 1; any other copy index writes nothing.
    int (*set_gain_along_hue)(isp_block_dev *dev, uint32_t tab_idx, const uint8_t *gain);   // 256
    int (*set_grid_flag)(isp_block_dev *dev, const uint8_t *grid_flag);                     // 256
    // Byte k of every record in its own array of 128.
    int (*set_grid_info)(isp_block_dev *dev, const uint8_t *b0, const uint8_t *b1, const uint8_t *b2,
                         const uint8_t *b3, const uint8_t *b4);
    int (*set_grid_info_algo)(isp_block_dev *dev, const uint8_t (*grid_info)[CE_GRID_BYTES]);   // 128 records
    int (*get_stat_saturation)(isp_block_dev *dev, uint8_t *ss);   // 256
    int (*get_stat_hist_h)(isp_block_dev *dev, uint16_t *shh);     // 64
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, ce_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, ce_cfg_t *config_table);
    int (*do_update)(isp_block_dev *dev, ce_update_t *update_table);
};

extern isp_block_dev g_ces[2];
ISP_BLOCK_ENTRY_DECLS(ce, isp_block_dev)

uint8_t get_ce_idx(const isp_block_dev *dev);
int cfg_tab_set_ce_enable(uint32_t pipe_idx, cfg_tab_t *table, uint32_t enable);
int cfg_tab_set_ce_basic(uint32_t pipe_idx, cfg_tab_t *table, uint32_t HueStatDSFactor);
int cfg_tab_set_ce_dynamic(uint32_t pipe_idx, cfg_tab_t *table, const ce_dynamic_reg_t *dynamic_reg);
