// The frame merger (ISP_FRAME_MERGER): a mode bit, a peak-monitor enable and
// a peak-level counter. Plain functions on the device, no operation table.
#pragma once
#include <cstdint>

#include "platform/hw_dev.h"

struct fm_dev_t {
    hw_dev dev;
    uint32_t reg_base;
    uint32_t mode;          // written by open
    uint32_t peak_enable;   // written by open (bit 0)
};

extern fm_dev_t fms[1];

uint32_t fm_get_mode(fm_dev_t *dev);
int fm_set_mode(fm_dev_t *dev, uint32_t mode);
uint32_t fm_peak_enable_get(fm_dev_t *dev);
void fm_peak_enable_set(fm_dev_t *dev, uint32_t enable);
int fm_peak_level_get(fm_dev_t *dev, uint32_t *level);

fm_dev_t *fm_query(uint32_t id);
int fm_get(fm_dev_t *dev);
int fm_put(fm_dev_t *dev);
int fm_register(fm_dev_t *dev);
// 1 (and a log line) when the device is not registered.
int fm_unregister(fm_dev_t *dev);
int fm_module_init(void);
void fm_module_exit(void);
