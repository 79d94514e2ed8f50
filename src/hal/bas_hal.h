// Binning scaler: register setters that take the register base. The driver's
// device setters do the same (here the mode is written as the whole register
// and there is no filter-selection setter); nothing in the firmware calls these.
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

int bas_set_mode(uint32_t reg_base, int32_t mode);
int bas_set_size(uint32_t reg_base, const bas_size_t *size);
int bas_set_inc(uint32_t reg_base, const bas_inc_t *step);
int bas_set_active_coef(uint32_t reg_base, uint8_t set);
int bas_set_coef(uint32_t reg_base, uint32_t index, const bas_coef_t *set);
