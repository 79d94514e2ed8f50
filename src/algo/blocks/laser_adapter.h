// Laser module (laser, id 25, front end): runs the camera module's
// time-of-flight ranging device. Its operation record is algo_ops_laser.
#pragma once
#include <cstdint>

// Ranging state shared with the messaging layer, which resets it to idle when
// the application processor acquires the laser.
enum laser_status_e : uint32_t {
    LASER_STATUS_IDLE = 0,
    LASER_STATUS_STARTED = 1,
    LASER_STATUS_RESTART = 2,    // start again when the previous stop completes
    LASER_STATUS_SETTINGS = 3,   // apply the new settings at the following start
};
extern uint32_t g_laser_status;

// Control types of extended command 99 (laser_ctrl word 0).
enum laser_ctrl_type_e : uint32_t {
    LASER_CTRL_APPLY = 0,
    LASER_CTRL_STOP = 1,
    LASER_CTRL_PAUSE = 5,
    LASER_CTRL_RESUME = 6,
};

// Metadata status word.
enum laser_md_status_e : uint32_t {
    LASER_MD_VALID = 0,
    LASER_MD_NO_RESULT = 1,   // no running device for more than two frames
    LASER_MD_UNUSABLE = 2,
};

// Monitor bits that make the device unusable.
#define LASER_MONITOR_UNUSABLE 0x510u
