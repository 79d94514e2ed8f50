// OV7251 register list.
#pragma once
#include "sensor/cis_dev.h"

extern const cis_reg_cfg_t ov7251_640x480[131];
