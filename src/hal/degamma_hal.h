// Degamma: register setters that take the register base (log tag `fw`). The
// driver's device setters do the same; nothing in the firmware calls these.
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

int degamma_enable(uint32_t reg_base, int32_t mode);
int degamma_set_lutscl(uint32_t reg_base, int32_t lutscl);
int degamma_set_lut(uint32_t reg_base, int32_t curve_id, const degamma_lut_t *slot);
int degamma_set_active_curve(uint32_t reg_base, int32_t curve);
