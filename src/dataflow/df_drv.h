// The dataflow's calls into the block drivers and the sensors, in one place.
//
// Each call goes through the device's operation table and answers 1 for a
// missing device or operation, as the drivers do; tests install operation
// tables to see and steer the calls. The sensors are still reached through
// a table of their own here (the sensor layer's calls take their place).
#pragma once
#include <cstddef>
#include <cstdint>

#include "drivers/back_end.h"
#include "drivers/cvdr.h"
#include "drivers/isp_debug.h"
#include "drivers/sr.h"
#include "sensor/pdaf_area.h"


struct depthisp_dev_t;

// The router's own stream descriptors (hal/sr_hal.h); it writes mainout and
// rightout back.
int df_sr_init(sr_dev_t *dev, uint32_t count, sr_stream_desc_t **desc);
int df_sr_reset(sr_dev_t *dev);
int df_sr_deinit(sr_dev_t *dev);

int df_be_set_clk(isp_aggregate_dev *dev, uint32_t throughput);

int df_debug_select(debug_dev_t *dev, uint32_t count, const uint32_t *list);
int df_debug_enable(debug_dev_t *dev);
int df_debug_disable(debug_dev_t *dev);

// CVDR: the configuration entry and the peak counters.
#define DF_CVDR_CFG_SIZE 1160u
int df_cvdr_do_config(cvdr_dev_t *dev, void *cfg);
int df_cvdr_set_debug_enable(cvdr_dev_t *dev, uint32_t a, uint32_t b);

// ---- depth chip ------------------------------------------------------------------------------------
// The depth companion's operations the set-up uses; absent device or
// operation: the call is skipped. Results are not used.
struct df_depth_ops_t {
    int (*set_scenario_mode)(uint8_t scenario, uint32_t arg);
    int (*wait_status_ready)(void);
    int (*stream_onoff)(uint32_t a, uint32_t b, uint32_t c);
};
// The depth chip's operations: the acquired chip's, or those a test
// installed (NULL: neither).
void df_depth_install(const df_depth_ops_t *ops);
const df_depth_ops_t *df_depth(void);
// The depth chip the application processor acquired, on any bus; NULL: none.
depthisp_dev_t *df_depth_chip(void);

// ---- sensors -----------------------------------------------------------------------------------
// The sensor operations the dataflow uses, per camera. A camera without a
// sensor table or without the operation answers DF_SENSOR_NO_OP, as the
// sensor layer's call does.
#define DF_SENSOR_NAME_LEN 32u
#define DF_SENSOR_NO_OP (-38)

struct df_sensor_ops_t {
    int (*select_fmt)(uint32_t cam, uint32_t bits, uint32_t limit_w, uint32_t limit_h, uint32_t max_w,
                      uint32_t max_h, uint32_t mode);
    int (*get_cur_fmt)(uint32_t cam, uint32_t *bits, uint32_t *w, uint32_t *h, uint32_t *mode);
    int (*get_bayer)(uint32_t cam, uint32_t *pattern);
    int (*get_cur_fps)(uint32_t cam, uint32_t *interval_us);
    int (*get_min_vblank)(uint32_t cam, uint32_t *vblank_us);
    int (*get_scenario_id)(uint32_t cam, uint8_t *scenario);
    int (*init_i2c_regs)(uint32_t cam);
    int (*set_pdaf_area_para)(uint32_t cam, const pdaf_area_para_t *para);
    int (*set_sync_mode)(uint32_t cam, uint32_t mode);
    int (*stream_on_off)(uint32_t cam, uint32_t on);
    int (*color_bar_on_off)(uint32_t cam);
};

struct df_sensor_t {
    char name[DF_SENSOR_NAME_LEN];
    uint32_t mode_word;   // first word of the current mode record
    const df_sensor_ops_t *ops;
};
// Test hook: the camera's sensor (NULL: none).
void df_sensor_install(uint32_t cam_id, const df_sensor_t *sensor);
const df_sensor_t *df_sensor(uint32_t cam_id);

// The sensor name and the first word of its current mode record; an absent
// sensor leaves both untouched.
void df_sensor_common_info(uint32_t cam_id, char *name, uint32_t name_len, uint32_t *mode_word);

#define DF_SENSOR_CALL(cam, op, ...)                                                           \
    ((df_sensor(cam) == nullptr || df_sensor(cam)->ops == nullptr || df_sensor(cam)->ops->op == nullptr) \
         ? DF_SENSOR_NO_OP                                                                     \
         : df_sensor(cam)->ops->op((cam), ##__VA_ARGS__))
#define DF_SENSOR_HAS(cam, op) \
    (df_sensor(cam) != nullptr && df_sensor(cam)->ops != nullptr && df_sensor(cam)->ops->op != nullptr)
