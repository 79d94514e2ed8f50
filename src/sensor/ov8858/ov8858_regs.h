// OV8858 register lists.
#pragma once
#include "sensor/cis_dev.h"

// Declares one init list and four mode lists, their lengths fixed in the array types.
extern const cis_reg_cfg_t ov8858_init[283];
extern const cis_reg_cfg_t ov8858_1600x1200_30fps[108];
extern const cis_reg_cfg_t ov8858_3264x1840_30fps[108];
extern const cis_reg_cfg_t ov8858_1920x1080_30fps[287];
extern const cis_reg_cfg_t ov8858_3264x2448_30fps[108];
