// Lens shading: register setters that take the register base. The driver's
// device operations do the same; nothing in the firmware calls these.
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

int lsc_set_mode(uint32_t reg_base, int32_t mode);
int lsc_get_current_lut(uint32_t reg_base);
int lsc_config_table(uint32_t reg_base, const lsc_lut_cfg_t *table);
int lsc_config_grad(uint32_t reg_base, const lsc_grad_t *grad);
int lsc_config_sector_size(uint32_t reg_base, const lsc_grad_t *grad);
int lsc_select_table(uint32_t reg_base, uint32_t id);
