// Flash-strobe timing block (ISP_FLASH): pre-light, flash and pre-flash
// outputs, their configuration and the prescaled delay, pulse and period
// counts. Sensor drivers of modules with a flash hold a reference on it.
#pragma once
#include "drivers/isp_block.h"

struct flash_config_t {
    uint32_t value1;   // 1 bit
    uint32_t value2;   // 1 bit
    uint32_t value3;   // 1 bit
    uint32_t value4;   // 2 bits
    uint32_t value5;   // 4 bits
};

// Every setter runs under the device lock and returns 0 or the lock's error.
struct flash_ops {
    int (*set_prelight)(isp_block_dev *dev, uint32_t on);   // only bit 0 of `on` counts
    int (*set_flash)(isp_block_dev *dev, uint32_t on);
    int (*set_preflash)(isp_block_dev *dev, uint32_t on);
    int (*set_config)(isp_block_dev *dev, const flash_config_t *config);
    int (*set_prediv)(isp_block_dev *dev, uint32_t value);   // divisor - 1
    // The counts come from a * b over the prescaler programmed at the time of
    // the call: set the prescaler first.
    int (*set_delay)(isp_block_dev *dev, uint32_t a, uint32_t b);
    int (*set_time)(isp_block_dev *dev, uint32_t a, uint32_t b);
    // Independent of the prescaler.
    int (*set_max_period)(isp_block_dev *dev, uint32_t a, uint32_t b);
};

extern isp_block_dev g_flash;
ISP_BLOCK_ENTRY_DECLS(flash, isp_block_dev)
