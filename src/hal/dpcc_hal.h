// Defect-pixel correction: the register-level writer of the tuning image.
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

// Writes the 24 tuning words to 0x00 ... 0x5c in order.
int dpcc_set_tunning_config(uint32_t reg_base, const uint32_t *reg_in);
