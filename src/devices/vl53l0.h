// VL53L0 time-of-flight ranging driver: three "VL53L0_ST" objects (one per
// bus) over the VL53L0 API; the revision read at init (1: current API
// generation, 0: the older one) selects the API calls.
#pragma once
#include <cstdint>

#include "devices/laser_dev.h"

#define LASER_VL53L0_TAG "LASER_VL53L0"

// err_code bits of the driver.
#define VL53L0_ERR_INIT 0x10u
#define VL53L0_ERR_START 0x20u
#define VL53L0_ERR_STOP 0x40u
#define VL53L0_ERR_GET_DATA 0x80u
#define VL53L0_ERR_SET_OFFSET 0x100u
#define VL53L0_ERR_GET_OFFSET 0x200u
#define VL53L0_ERR_SET_XTALK 0x400u
#define VL53L0_ERR_GET_XTALK 0x800u
#define VL53L0_ERR_SET_LIMIT 0x1000u
#define VL53L0_ERR_GET_LIMIT 0x2000u
#define VL53L0_ERR_SET_BUDGET 0x4000u
#define VL53L0_ERR_GET_BUDGET 0x8000u

// Control record words the driver reads, and the calibration commands.
#define VL53L0_CTRL_CMD 0u
#define VL53L0_CTRL_OFFSET 6u
#define VL53L0_CTRL_XTALK 7u
#define VL53L0_CTRL_RESULT_WORDS 12u
#define VL53L0_CMD_GETDATA 2u
#define VL53L0_CMD_OFFSET 3u
#define VL53L0_CMD_XTALK 4u

// Shared by both halves of the driver; a failure is logged under `func`,
// the operation taking the lock.
void vl53l0_lock(laser_dev_t *laser, const char *func);
void vl53l0_unlock(laser_dev_t *laser, const char *func);

int laser_vl53l0_get_data(laser_dev_t *laser, laser_data_t *data);
int vl53l0_get_fov_info(laser_dev_t *laser, laser_fov_t *fov);
int vl53l0_set_fov_info(laser_dev_t *laser, laser_fov_t *fov);
int laser_vl53l0_control(laser_dev_t *laser, void *control, void *result);
int laser_vl53l0_set_offset(laser_dev_t *laser, int32_t offset_mm);
int laser_vl53l0_set_xtalk(laser_dev_t *laser, uint32_t rate);
int laser_vl53l0_get_offset(laser_dev_t *laser, int32_t *offset_mm);
int laser_vl53l0_get_xtalk(laser_dev_t *laser, uint32_t *rate);
int laser_vl53l0_set_limit_check_value(laser_dev_t *laser, uint32_t id, uint32_t value, uint32_t enable);
int laser_vl53l0_get_limit_check_value(laser_dev_t *laser, uint32_t id, uint32_t *value);
int laser_vl53l0_set_time_budget(laser_dev_t *laser, uint32_t budget_ms);
int laser_vl53l0_get_time_budget(laser_dev_t *laser, uint32_t *budget_us);
int vl53l0_get_spad_info(laser_dev_t *laser, laser_spad_t *spad);
int vl53l0_set_spad_info(laser_dev_t *laser, laser_spad_t *spad);
