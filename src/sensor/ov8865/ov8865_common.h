// The operations the OV8865 driver shares with its two-lane build and the
// OV7251 driver: mode-list init without an init list, stream and test
// pattern, exposure and gain under group hold, frame length, the driver's own
// vertical blanking, and the getters of the description.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

int ov8865f_init_i2c_regs(cis_dev_t *cis);
// The same, logging the mode index first.
int ov8865f_init_i2c_regs_log_idx(cis_dev_t *cis);
int ov8865f_stream_on_off(cis_dev_t *cis, uint32_t on_off);
int ov8865f_color_bar_on_off(cis_dev_t *cis, uint32_t on_off);
int ov8865f_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold);
int ov8865f_set_expo(cis_dev_t *cis, uint32_t usecs);
int ov8865f_set_gain(cis_dev_t *cis, uint32_t gain);
int ov8865f_get_frame_vblank(cis_dev_t *cis, uint32_t *usecs);
int ov8865f_get_vcm_real_code(cis_dev_t *cis, uint32_t *code);
