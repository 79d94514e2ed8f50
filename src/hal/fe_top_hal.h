// Register setters of the front-end top block that take the register base.
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

int fe_top_set_control(uint32_t reg_base, int32_t control);
int fe_top_set_crop(uint32_t reg_base, const fe_top_crop_t *crop);
int fe_top_set_window(uint32_t reg_base, uint32_t index, const fe_top_window_t *window);

#define FE_TOP_CONTROL 0x10u
#define FE_TOP_CROP_H 0x20u
#define FE_TOP_CROP_V 0x24u
#define FE_TOP_ACQ_WINDOW 0x30u
#define FE_TOP_OUT_WINDOW 0x40u
#define FE_TOP_AUTOGATING 0x50u
