// OV8865 four-lane register lists.
#pragma once
#include "sensor/cis_dev.h"

// Declares register lists whose lengths are part of their types, so sizeof gives their counts.
extern const cis_reg_cfg_t ov8865_1600x1200[281];
extern const cis_reg_cfg_t ov8865_1600x1200_sum[281];
extern const cis_reg_cfg_t ov8865_1920x1080[265];
extern const cis_reg_cfg_t ov8865_3264x1840[280];
extern const cis_reg_cfg_t ov8865_3264x2448[280];
