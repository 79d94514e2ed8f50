// The hardware module table: the ISP block devices the pipeline needs, taken
// once at start-up and held until shut-down, and the sensor, laser and
// depth-ISP devices the camera and device commands acquire.
#pragma once
#include <cstdint>

#include "drivers/csi2if.h"
#include "drivers/cvdr.h"
#include "drivers/front_end.h"
#include "drivers/scaler.h"
#include "drivers/sr.h"
#include "drivers/standin_blocks.h"

struct cis_dev_t;
struct laser_dev_t;
struct depthisp_dev_t;

struct hw_modules_t {
    csi2if_dev_t *csi2if_dev[3];
    cis_dev_t *sensor_dev[3];
    laser_dev_t *laser_dev[3];
    depthisp_dev_t *depthisp_dev[3];
    sr_dev_t *sr_dev;
    cvdr_dev_t *cvdr_dev;
    isp_aggregate_dev *fe_dev[2];
    be_dev_t *be_dev[2];
    scaler_dev_t *scaler_dev[5];
    prescaler_dev_t *prescaler_dev;
    fd_dev_t *fd_dev;
    jpg_dev_t *jpg_dev;
    fbcyuv_dev_t *fbcyuv_dev;
    fbcraw_dev_t *fbcraw_dev[2];
    fbdyuv_dev_t *fbdyuv_dev;
    fbdraw_dev_t *fbdraw_dev[2];
    tnr_dev_t *tnr_dev;
    debug_dev_t *debug_dev;
};
static_assert(sizeof(hw_modules_t) == 34 * sizeof(void *), "34 device handles");
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(hw_modules_t) == 136, "hardware table size");
#endif

extern hw_modules_t *g_hw;

hw_modules_t *get_hardware_modules(void);
// 0; 1 when a device is missing; -1 when the ISP MMU cannot be set up;
// otherwise the failing device call's result. On failure every reference
// taken so far is given back and the table's block entries are cleared.
int hardware_modules_init(void);
int hardware_modules_deinit(void);
