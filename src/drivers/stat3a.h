// 3A statistics engine of each front-end pipe (ISP_STAT3A_1, ISP_STAT3A_2): the
// devices, the application of `stat3a_cfg` and the parameter API through
// which the AE, AF and AWB adapters fill it (table only, never registers).
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct stat3a_ops {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;   // stat3a_cfg_t
    int (*set_config)(isp_block_drv *dev, int32_t value);
    int (*set_crop)(isp_block_drv *dev, const stat3a_crop_t *crop);
    int (*set_fw)(isp_block_drv *dev, const stat3a_focus_win_t *fw);
    int (*set_hist)(isp_block_drv *dev, const stat3a_hist_win_t *hist);
    int (*set_af_param)(isp_block_drv *dev, const stat3a_af_param_t *param);
    int (*set_fv_coef)(isp_block_drv *dev, const stat3a_fv_coef_t *coef);
    int (*set_block_window)(isp_block_drv *dev, const stat3a_block_size_t *block);
    int (*set_block_num)(isp_block_drv *dev, uint8_t rows, uint8_t cols);
    int (*set_column_offset)(isp_block_drv *dev, int32_t start, int32_t end);
    int (*set_bin_thresh)(isp_block_drv *dev, int32_t low, int32_t high);
    int (*set_roi)(isp_block_drv *dev, const stat3a_roi_t *roi);
    int (*set_color_val)(isp_block_drv *dev, int32_t min16, int32_t max16);
    int (*set_green_luma_val)(isp_block_drv *dev, int32_t min, int32_t max);
    int (*set_gray_zone)(isp_block_drv *dev, const stat3a_gray_zone_t *gray);
    int (*set_green_dist)(isp_block_drv *dev, const stat3a_green_zone_t *green);
    int (*set_rgb_hist)(isp_block_drv *dev, int32_t shift, int32_t min);
    int (*set_pregain)(isp_block_drv *dev, int32_t rg, int32_t bg);
    int (*set_luma_coef)(isp_block_drv *dev, const stat3a_luma_coef_t *luma);
};

extern isp_block_drv stat3a_devs[2];
ISP_BLOCK_ENTRY_DECLS(stat3a, isp_block_drv)

#define STAT3A_BUFFER_SIZE 29952u
#define STAT3A_BUFFER_USED_32 29944u   // one pipe covers the frame (32 block columns)
#define STAT3A_BUFFER_USED_16 16632u   // split frame (16 block columns per pipe)

// What the parameter API reads of the algorithm manager's environment: the
// pipes in use and how the frame is split over them.
struct stat3a_fe_stripe_t {
    uint32_t stripe_num;   // 1: one pipe sees the frame; 2: left on pipe 1, right on pipe 2
    uint16_t overlap;      // columns both stripes contain
    uint16_t width[2];
    uint16_t spare;
    uint32_t full_width;
    uint32_t full_height;
};

struct stat3a_env_t {
    uint32_t pipe_selection;   // bit 0 pipe 1, bit 1 pipe 2
    stat3a_fe_stripe_t fe_stripe;
};

struct statistics_rect {
    int32_t top_x, top_y, bottom_x, bottom_y;
};

struct af_filter_value_t {
    int32_t value[5];
};

struct af_set_param_t {
    int32_t grad_direction, thld_en, thld, square_en, fdog_dog, hist_shift;
};

enum { AF_FILTER_X_V = 0, AF_FILTER_X_H = 1, AF_FILTER_Y_V = 2, AF_FILTER_Y_H = 3 };
enum { AWB_GRAY_ZONE_TOP = 0, AWB_GRAY_ZONE_BOTTOM = 1, AWB_GRAY_ZONE_LEFT = 2, AWB_GRAY_ZONE_RIGHT = 3 };

int stat3a_af_set_focus_window(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *rect,
                               uint32_t win_index);
int stat3a_af_set_hist_window(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *rect);
int stat3a_af_set_flt_coef(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, uint32_t filter, const af_filter_value_t *v);
int stat3a_af_set_param(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, const af_set_param_t *param);
int stat3a_ae_set_block(const stat3a_env_t *env, cfg_tab_t *cfg_tbl);
int stat3a_ae_set_stat_window(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *rect);
int stat3a_ae_set_exposure_thld(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t thd_low, int32_t thd_high);
int stat3a_ae_set_roi(const stat3a_env_t *env, cfg_tab_t *cfg_tbl);
int stat3a_ae_set_roi_fd(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *roi_region);
int stat3a_awb_set_color_value(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t min, int32_t max);
int stat3a_awb_set_grayzone(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, uint32_t zone, int32_t b, int32_t k);
int stat3a_awb_set_green_luma_value(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t green_luma_min,
                                    int32_t green_luma_max);
int stat3a_awb_set_green_zone(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, const int32_t *green_param);
int stat3a_awb_set_rgb_hist_param(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t shift, int32_t min);
int stat3a_awb_set_pre_gain(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t bg_val, int32_t rg_val);
int stat3a_set_luma_coefficient(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, uint32_t c0, uint32_t c1, uint32_t c2);
int stat3a_set_configuration(uint32_t pipe_selection, cfg_tab_t *cfg_tbl, int32_t value);
int stat3a_set_area(const stat3a_env_t *env, cfg_tab_t *cfg_tbl);
int stat3a_get_status(void);
