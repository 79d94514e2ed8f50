// OV8865 two-lane register lists.
#pragma once
#include "sensor/cis_dev.h"

// All four definitions must keep the bound 286, or their types conflict with these.
extern const cis_reg_cfg_t ov8865_2l_1600x1200[286];
extern const cis_reg_cfg_t ov8865_2l_1600x1200_sum[286];
extern const cis_reg_cfg_t ov8865_2l_3264x1840[286];
extern const cis_reg_cfg_t ov8865_2l_3264x2448[286];
