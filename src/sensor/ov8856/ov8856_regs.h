// OV8856 register lists.
#pragma once
#include "sensor/cis_dev.h"

// Declares the sensor's register tables: one init list of 187 entries and five mode lists of 54.
extern const cis_reg_cfg_t ov8856_init[187];
extern const cis_reg_cfg_t ov8856_1632x1224[54];
extern const cis_reg_cfg_t ov8856_3264x1840[54];
extern const cis_reg_cfg_t ov8856_3264x2448[54];
extern const cis_reg_cfg_t ov8856_3264x2448_mirror[54];
extern const cis_reg_cfg_t ov8856_1920x1440[54];
