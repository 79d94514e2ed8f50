// The hardware module table: the ISP block devices the pipeline needs, taken
// once at start-up and held until shut-down, and the sensor, laser and
// depth-ISP devices the camera and device commands acquire.
#pragma once
#include <cstdint>

#include "drivers/back_end.h"
#include "drivers/csi2if.h"
#include "drivers/cvdr.h"
#include "drivers/fbcraw.h"
#include "drivers/fbcyuv.h"
#include "drivers/fbdraw.h"
#include "drivers/fbdyuv.h"
#include "drivers/fd.h"
#include "drivers/front_end.h"
#include "drivers/isp_debug.h"
#include "drivers/jpgenc.h"
#include "drivers/scaler.h"
#include "drivers/sr.h"
#include "drivers/tnr.h"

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
    isp_aggregate_dev *be_dev[2];
    scaler_dev_t *scaler_dev[5];
    prescaler_dev_t *prescaler_dev;
    fd_dev_t *fd_dev;
    jpg_dev_t *jpg_dev;
    isp_block_dev *fbcyuv_dev;
    isp_block_dev *fbcraw_dev[2];
    isp_block_dev *fbdyuv_dev;
    isp_block_dev *fbdraw_dev[2];
    isp_block_dev *tnr_dev;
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
