// The dataflow's calls into the block drivers and the sensors, in one place.
//
// The stream router, back ends, debug block and sensor layer are not in the
// image yet: their devices are the stand-ins of the hardware module table
// (operation slots only) and a sensor stand-in here. Each call goes through
// the device's operation slot and answers 1 for a missing device or slot, as
// the drivers do; tests install operation tables to see and steer the calls.
#pragma once
#include <cstdint>

#include "drivers/standin_blocks.h"

// Stream-router operation slots.
enum df_sr_slot_e : uint32_t {
    SR_SLOT_INIT = 1,
    SR_SLOT_GO = 2,
    SR_SLOT_RESET = 3,
    SR_SLOT_DEINIT = 4,
};
typedef int (*df_sr_init_fn)(sr_dev_t *dev, uint32_t count, void **desc);
typedef int (*df_sr_word_fn)(sr_dev_t *dev, uint32_t word);
typedef int (*df_sr_fn)(sr_dev_t *dev);

int df_sr_init(sr_dev_t *dev, uint32_t count, void **desc);
int df_sr_reset(sr_dev_t *dev);
int df_sr_deinit(sr_dev_t *dev);

// ---- sensors -----------------------------------------------------------------------------------
#define DF_SENSOR_NAME_LEN 32u

// The sensor name and the first word of its current mode record; an absent
// sensor leaves both untouched.
void df_sensor_common_info(uint32_t cam_id, char *name, uint32_t name_len, uint32_t *mode_word);
