// Defect-pixel correction: the register-level writer of the tuning image.
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

// Writes the 24 tuning words to 0x00 ... 0x5c in order.
int dpcc_set_tunning_config(uint32_t reg_base, const uint32_t *reg_in);

// The rest of the register layer: the same writes and checks as the driver's
// device setters, with the register base. Nothing in the firmware calls them
// except through dpcc_set_method_set, which the driver shares.
int dpcc_enable(uint32_t reg_base, int32_t mode);
int dpcc_set_out_mode(uint32_t reg_base, int32_t out_mode);
int dpcc_set_use(uint32_t reg_base, uint8_t set_use);
// Set 1, 2 or 3: the enabled checks of the record merged into their fields,
// then the set's flag word written whole.
int dpcc_set_method_set(uint32_t reg_base, uint32_t set, const dpcc_method_set_t *record);
int dpcc_set_bpt_ctrl(uint32_t reg_base, int32_t ctrl);
int dpcc_set_bp_num(uint32_t reg_base, int32_t count);
int dpcc_set_config_bpt(uint32_t reg_base, const uint16_t *table, int32_t count);
// The flag register and the first parameter register of set 1, 2 or 3; -1
// for another set.
int dpcc_get_base(uint32_t reg_base, uint32_t set, uint32_t *flag_reg, uint32_t *param_reg);
