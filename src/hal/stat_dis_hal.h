// DIS statistics: register setters that take the register base. The driver's
// device setters do the same; nothing in the firmware calls these.
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

int stat_dis_config(uint32_t reg_base, int32_t value);
int stat_dis_reset_done(uint32_t reg_base);
int stat_dis_set_window(uint32_t reg_base, const stat_dis_window_t *window);
// Writes negative segment counts as they are (the device setter refuses them).
int stat_dis_set_segment(uint32_t reg_base, int32_t h_segment, int32_t v_segment);
