// Black-level correction: register setters that take the register base. The
// driver's device setters do the same; nothing in the firmware calls these.
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

int blc_set_ctrl(uint32_t reg_base, int32_t ctrl);
int blc_set_samples(uint32_t reg_base, int32_t samples);
int blc_set_meassure_window(uint32_t reg_base, uint32_t index, const blc_window_t *window);
int blc_set_fixed_black_level(uint32_t reg_base, const blc_fixed_t *levels);
