// The stream router device (ISP_STREAM_ROUTER, "SR_DRV"): the pipeline
// control's way to the router's register layer (hal/sr_hal.h). do_init, go,
// deinit and reset take no device; the router exists once.
#pragma once
#include <cstdint>

#include "drivers/isp_block.h"
#include "hal/sr_hal.h"

struct sr_table_t {
    int32_t num_of_streams;
    sr_stream_desc_t **streams;   // NULL entries are skipped
    int32_t go_bit;
};

struct sr_dev_t;
struct sr_ops_t {
    int (*do_config)(sr_dev_t *dev, sr_table_t *table);
    int (*do_init)(uint32_t num_of_streams, sr_stream_desc_t **streams);
    int (*deinit)(void);
    int (*go)(uint32_t go_bit);
    int (*reset)(void);
};

// The front-end block shape with its operation table typed.
struct sr_dev_t {
    hw_dev dev;
    uint32_t reg_base;
    const sr_ops_t *ops;
};
static_assert(sizeof(sr_dev_t) == sizeof(isp_block_drv), "front-end block shape");

extern sr_dev_t sr_dev;

sr_dev_t *sr_dev_query(uint32_t id);
int sr_dev_get(sr_dev_t *dev);
int sr_dev_put(sr_dev_t *dev);
int sr_dev_register(sr_dev_t *dev);
int sr_dev_unregister(sr_dev_t *dev);
int sr_dev_module_init(void);
void sr_dev_module_exit(void);
