// ISP debug block (ISP_DEBUG): debug bus, debug interrupt trigger, four
// statistics channels and the top processor whose log frames go through the
// real-time DMA router's write port W13_1 into a ring of 32 lines of 4 KB.
// The pipeline enables it for a use case and disables it afterwards.
#pragma once
#include <cstdint>

#include "drivers/cvdr.h"
#include "platform/hw_dev.h"

struct debug_dev_t;

struct debug_ops_t {
    int (*set_debug_bus)(debug_dev_t *dev, uint32_t mode, uint32_t addr);
    int (*set_debug_irq)(debug_dev_t *dev, const uint32_t *idx, uint32_t count, uint32_t mode);
    int (*set_vp_channels)(debug_dev_t *dev, uint32_t count, const uint32_t *source);
    int (*enable)(debug_dev_t *dev);
    int (*disable)(debug_dev_t *dev);
};

// The operation table comes before the device head in this device.
struct debug_dev_t {
    const debug_ops_t *ops;
    hw_dev dev;
    cvdr_dev_t *cvdr_dev;   // held while the block is enabled
};

#define LOG_FRAME_DST_ADDR 0x34D80000u

extern debug_dev_t g_debug;

debug_dev_t *debug_dev_query(uint32_t id);
int debug_dev_get(debug_dev_t *dev);
void debug_dev_put(debug_dev_t *dev);
int debug_register(debug_dev_t *debug);
int debug_unregister(debug_dev_t *debug);
int debug_module_init(void);
void debug_module_exit(void);

int isp_debug_enable(debug_dev_t *module);
int isp_debug_disable(debug_dev_t *module);
