// Static initialisers of actuator objects (every field by name).
#pragma once
#include "devices/vcm_dev.h"

// Builds the initialiser of one actuator object in its resting state: closed, unlinked, without
// adapter or errors, with curr_code at 0 and init_code at VCM_INIT_CODE. C++ wants designators in
// declaration order, so a field moved in vcm_dev_t or the client structs has to move here too.
#define VCM_OBJECT(dev_id, hwops, address, obj_name, sensor, vops, step_code, step_min, tsrc)   \
    {                                                                                           \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = (hwops),       \
                          .node = {nullptr, nullptr}, .mutex = nullptr},                        \
                  .addr = (address), .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST,    \
                  .adapter = nullptr},                                                          \
        .name = (obj_name), .cis_name = (sensor), .big_step_code = (step_code),                 \
        .big_step_min = (step_min), .init_code = VCM_INIT_CODE, .t_src = (tsrc), .curr_code = 0, \
        .vcm_ops = (vops), .list = {nullptr, nullptr}, .err_code = 0, .inf_code = 0,            \
        .mac_code = 0, .cam_id = 0, .state = VCM_STATE_CLOSED,                                  \
    }

// Passes 48 for both step fields and 0 for t_src, for drivers that use none of the three.
#define VCM_SIMPLE_OBJECT(dev_id, hwops, address, obj_name, sensor, vops)                       \
    VCM_OBJECT(dev_id, hwops, address, obj_name, sensor, vops, VCM_BIG_STEP_UNUSED, VCM_BIG_STEP_UNUSED, 0u)
