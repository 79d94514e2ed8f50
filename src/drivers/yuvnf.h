// YUV noise filter of each back-end pipe (ISP_YUVNF_1, ISP_YUVNF_2):
// strengths, thresholds, small lookup tables and a 53-entry gain table in
// two banks.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// Every operation runs its register update under the device lock and
// returns the unlock's result, or the lock's error (1 for a missing device).
// Scalars are cut to their field widths.
struct yuvnf_ops {
    int (*set_bypass)(isp_block_dev *dev, uint32_t full_bypass, uint32_t y_bypass);
    int (*set_mult_gauss)(isp_block_dev *dev, uint32_t bypass_symfilter, uint32_t mult_gauss_en);
    int (*set_sad)(isp_block_dev *dev, uint32_t off, uint32_t shift, uint32_t inv);
    int (*set_nf_strength)(isp_block_dev *dev, uint32_t edgeth, uint32_t edgemaxoff, uint32_t gainmaxoff);
    int (*set_shift_texture)(isp_block_dev *dev, uint32_t shift_texture);
    int (*set_uv_threshold)(isp_block_dev *dev, uint32_t uv_impulsive_th, uint32_t h_v_desat_th,
                            uint32_t h_u_desat_th);
    int (*set_recover_strength)(isp_block_dev *dev, uint32_t noeblendlow, uint32_t edgeblendlow, uint32_t noisescale,
                                uint16_t blendlow);
    int (*set_xy_center)(isp_block_dev *dev, uint32_t xcenter);
    int (*set_image_size)(isp_block_dev *dev, uint32_t width, uint32_t height);
    int (*set_pgain_tab_active)(isp_block_dev *dev, uint32_t act_idx);
    int (*set_pgassian_lut)(isp_block_dev *dev, const uint8_t *lut);
    int (*set_shiftn)(isp_block_dev *dev, uint32_t shiftn);
    // Bank 0 or 1; any other bank writes nothing.
    int (*set_pgainlsc)(isp_block_dev *dev, uint32_t act_idx, const uint16_t *pgainlsc);
    int (*set_weight)(isp_block_dev *dev, const uint8_t *low, const uint8_t *high);
    int (*set_blend)(isp_block_dev *dev, const uint8_t *blend_x, const uint8_t *blend_y);
    int (*set_pgausslut)(isp_block_dev *dev, const uint8_t *pG3, const uint8_t *pG7, const uint8_t *pG9);
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, yuvnf_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, yuvnf_cfg_t *config_table);
};

extern isp_block_dev g_yuvnfs[2];
ISP_BLOCK_ENTRY_DECLS(yuvnf, isp_block_dev)
uint8_t get_yuvnf_idx(const isp_block_dev *dev);

struct yuvnf_basic_cfgtbl_t {
    uint32_t shiftn;
    uint32_t xcenter;
    uint16_t width;
    uint16_t height;
};
static_assert(sizeof(yuvnf_basic_cfgtbl_t) == 12, "basic record");

// The noise-filter core's dynamic output, in its own member order.
struct yuvnf_dynamic_cfgtbl_t {
    uint32_t bypass_symfilter;
    uint32_t gainmaxoff;
    uint32_t edgemaxoff;
    uint32_t edgeth;
    uint32_t shift_texture;
    uint32_t blendlow;
    uint32_t sad_inv;
    uint32_t sad_shift;
    uint32_t sad_off;
    uint32_t noisescale;
    uint32_t edgeblendlow;
    uint32_t noeblendlow;
    uint8_t gassian_lut[3];
    uint8_t pG3[2];
    uint8_t pG7[4];
    uint8_t pG9[5];
    uint32_t mult_gauss_en;
    uint32_t blend_x[2];
    uint32_t blend_y[2];
    uint32_t h_u_desat_th;
    uint32_t h_v_desat_th;
    uint32_t uv_impulsive_th;
    uint32_t weight_low_1;
    uint32_t weight_low_0;
    uint32_t weight_high_1;
    uint32_t weight_high_0;
};
static_assert(offsetof(yuvnf_dynamic_cfgtbl_t, gassian_lut) == 48 &&
                  offsetof(yuvnf_dynamic_cfgtbl_t, mult_gauss_en) == 64 && sizeof(yuvnf_dynamic_cfgtbl_t) == 112,
              "dynamic record");

// Table setters: 0; 1 for a missing table (whatever the pipe index) or value
// record; -1 for a pipe index above 1.
int cfg_tbl_yuvnf_set_lsc(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, uint8_t act_idx, const uint16_t *pgainlsc);
int cfg_tbl_yuvnf_set_bypass(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, uint32_t full_bypass, uint32_t y_bypass);
int cfg_tbl_yuvnf_set_basic(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const yuvnf_basic_cfgtbl_t *basic);
int cfg_tbl_yuvnf_set_dynamic(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const yuvnf_dynamic_cfgtbl_t *dynamic);
