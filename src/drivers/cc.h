// Colour-correction block of each back-end pipe (ISP_CC_1, ISP_CC_2): colour
// matrix, bright and dark coefficients, desaturation thresholds, RGB-to-luma
// weights and a 64-bin histogram read back at the back end's end of frame.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// The colour-correction adapter's records for the table setters.
struct cc_basic_cfgtbl_t {
    uint16_t hist_factorx;
    uint16_t hist_factory;
    uint16_t rgb2Ycoef[3];
    uint16_t hist_left;
    uint16_t hist_right;
};
static_assert(sizeof(cc_basic_cfgtbl_t) == 14, "cc basic record");

struct cc_dynamic_cfgtbl_t {
    uint16_t matrix[CC_MATRIX_NUM];
    uint16_t desat_thr_1[3];
    uint16_t desat_thr_2[3];
    uint16_t hist_minval;
    uint16_t hist_shift;
    uint32_t dark_coef_ab;
    uint32_t dark_coef_bc;
    uint32_t bright_coef_bc;
    uint32_t bright_coef_ab;
    uint8_t pixy_is_const;
    uint16_t pixy_value;
};
static_assert(offsetof(cc_dynamic_cfgtbl_t, dark_coef_ab) == 40 && offsetof(cc_dynamic_cfgtbl_t, pixy_value) == 58 &&
                  sizeof(cc_dynamic_cfgtbl_t) == 60,
              "cc dynamic record");

// Histogram settings in one record (set_hist_config; do_config does not use it).
struct cc_hist_cfg_t {
    uint8_t hist_en;
    uint8_t hist_shift;
    uint8_t hist_factorx;
    uint8_t hist_factory;
    uint16_t hist_left;
    uint16_t hist_right;
    uint16_t hist_minval;
};

struct cc_ops {
    int (*set_enable)(isp_block_dev *dev, uint8_t enable);
    int (*set_bright_coef)(isp_block_dev *dev, uint32_t ab, uint32_t bc);
    int (*set_dark_coef)(isp_block_dev *dev, uint32_t ab, uint32_t bc);
    int (*set_rgb2y_coef)(isp_block_dev *dev, uint32_t c0, uint32_t c1, uint32_t c2);
    int (*set_dwnsample_config)(isp_block_dev *dev, uint32_t factorx, uint32_t factory);
    int (*set_hist_config)(isp_block_dev *dev, const cc_hist_cfg_t *hist);
    int (*set_hist_shift)(isp_block_dev *dev, uint32_t shift, uint32_t minval);
    int (*set_hist_crop)(isp_block_dev *dev, uint32_t left, uint32_t right);
    int (*set_desat_thr)(isp_block_dev *dev, const uint16_t *desat_thr);   // six values
    int (*set_matrix)(isp_block_dev *dev, const uint16_t *matrix);         // twelve values
    int (*set_hist_en)(isp_block_dev *dev, uint32_t enable);
    int (*get_hist_stat)(isp_block_dev *dev, uint32_t *stat_hist);         // 64 bins
    int (*set_pixy_config)(isp_block_dev *dev, uint32_t is_const, uint32_t value);
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, cc_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, cc_cfg_t *config_table);
    int (*do_update)(isp_block_dev *dev, cc_update_t *update_table);
};

extern isp_block_dev g_ccs[2];
ISP_BLOCK_ENTRY_DECLS(cc, isp_block_dev)

uint8_t get_cc_idx(const isp_block_dev *dev);
int cfg_tab_set_cc_enable(uint32_t pipe_idx, cfg_tab_t *table, uint32_t cc_en);
int cfg_tab_set_cc_basic(uint32_t pipe_idx, cfg_tab_t *table, const cc_basic_cfgtbl_t *basic);
int cfg_tab_set_cc_dynamic(uint32_t pipe_idx, cfg_tab_t *table, const cc_dynamic_cfgtbl_t *dynamic);
