// 3A statistics engine: register writers (register base first). Each returns
// 0, or -1 after logging when it refuses its input (the register is then not
// written).
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

// Who a refusal is reported as. The writers log under STAT3A_HAL with their
// own names; the driver's own setters, which write through them, pass a
// record so that their refusals are logged under STAT3A_DRV with theirs.
struct stat3a_caller {
    const char *func;
};

int stat3a_set_config(uint32_t reg_base, int32_t value, const stat3a_caller *by = nullptr);
int stat3a_set_crop(uint32_t reg_base, const stat3a_crop_t *crop, const stat3a_caller *by = nullptr);
int stat3a_set_fw(uint32_t reg_base, const stat3a_focus_win_t *fw, const stat3a_caller *by = nullptr);
int stat3a_set_hist(uint32_t reg_base, const stat3a_hist_win_t *hist, const stat3a_caller *by = nullptr);
int stat3a_set_af_param(uint32_t reg_base, const stat3a_af_param_t *param, const stat3a_caller *by = nullptr);
int stat3a_set_fv_coef(uint32_t reg_base, const stat3a_fv_coef_t *coef, const stat3a_caller *by = nullptr);
int stat3a_set_block_window(uint32_t reg_base, const stat3a_block_size_t *block, const stat3a_caller *by = nullptr);
int stat3a_set_block_num(uint32_t reg_base, uint8_t rows, uint8_t cols, const stat3a_caller *by = nullptr);
int stat3a_set_column_offset(uint32_t reg_base, int32_t start, int32_t end, const stat3a_caller *by = nullptr);
int stat3a_set_bin_thresh(uint32_t reg_base, int32_t thd_low, int32_t thd_high, const stat3a_caller *by = nullptr);
int stat3a_set_roi(uint32_t reg_base, const stat3a_roi_t *roi, const stat3a_caller *by = nullptr);
int stat3a_set_color_val(uint32_t reg_base, int32_t min16, int32_t max16, const stat3a_caller *by = nullptr);
int stat3a_set_green_luma_val(uint32_t reg_base, int32_t min, int32_t max, const stat3a_caller *by = nullptr);
int stat3a_set_gray_zone(uint32_t reg_base, const stat3a_gray_zone_t *gray, const stat3a_caller *by = nullptr);
int stat3a_set_green_dist(uint32_t reg_base, const stat3a_green_zone_t *green, const stat3a_caller *by = nullptr);
int stat3a_set_rgb_hist(uint32_t reg_base, int32_t shift, int32_t min, const stat3a_caller *by = nullptr);
int stat3a_set_pregain(uint32_t reg_base, int32_t rg, int32_t bg, const stat3a_caller *by = nullptr);
int stat3a_set_luma_coef(uint32_t reg_base, const stat3a_luma_coef_t *luma, const stat3a_caller *by = nullptr);
