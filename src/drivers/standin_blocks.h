// Stand-ins for the ISP block devices the hardware module table takes at
// start-up, until each block's driver lands (each driver replaces its rows).
// Every device is registered under its id and records the calls it gets.
#pragma once
#include <cstdint>

#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"
#include "platform/hw_dev.h"

// A device of any class: the device-core head, its operation table, and the
// state word the dataflow keeps in the front-end and back-end devices.
#define STANDIN_DEV_FIELDS(ops_type) \
    hw_dev dev;                      \
    const ops_type *ops;             \
    uint32_t state

struct standin_ops_t {
    void *slot[20];
};

struct sr_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };
struct scaler_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };
struct prescaler_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };

// Format of a video-port write port.
struct vp_wr_fmt {
    uint32_t pix_fmt;
    uint8_t pix_expan;
    uint8_t access_limiter;
    uint32_t last_page;
    uint16_t line_stride;
    uint16_t line_wrap;
};
static_assert(sizeof(vp_wr_fmt) == 16, "write-port format");

struct cvdr_dev_t;
struct cvdr_ops_t {
    int (*set_config)(cvdr_dev_t *d, uint32_t du_wr_thr, uint32_t stall_du_thr, uint32_t max_axi_rd_id,
                      uint32_t max_axi_wr_tx);
    void *slot1;
    int (*set_debug_enable)(cvdr_dev_t *d, uint32_t a, uint32_t b);
    void *slot3_5[3];
    // The two slots the JPEG encoder and the debug block arm their ports
    // with write the port registers as the router's driver does.
    int (*set_nr_rd_config)(cvdr_dev_t *d, uint32_t port, uint32_t du, uint32_t limitter, uint32_t en);
    int (*set_vp_wr_ready)(cvdr_dev_t *d, uint32_t port, const vp_wr_fmt *fmt, uint32_t fs);
    void *slot8_17[10];
    int (*init_port_id)(cvdr_dev_t *d, uint32_t arg);
};
static_assert(sizeof(cvdr_ops_t) == 19 * sizeof(void *), "port-id initialisation is slot 18");
struct cvdr_dev_t { STANDIN_DEV_FIELDS(cvdr_ops_t); };

#define STANDIN_DECLARE_CLASS(type, query, get, put) \
    type *query(uint32_t id);                        \
    int get(type *d);                                \
    void put(type *d)

STANDIN_DECLARE_CLASS(sr_dev_t, sr_dev_query, sr_dev_get, sr_dev_put);
STANDIN_DECLARE_CLASS(cvdr_dev_t, cvdr_dev_query, cvdr_dev_get, cvdr_dev_put);
STANDIN_DECLARE_CLASS(scaler_dev_t, scaler_dev_query, scaler_dev_get, scaler_dev_put);
STANDIN_DECLARE_CLASS(prescaler_dev_t, prescaler_dev_query, prescaler_dev_get, prescaler_dev_put);

// ---- test hooks ------------------------------------------------------------------------
// Operations the stand-ins were called with, in order.
struct standin_call {
    uint32_t dev_id;
    const char *op;   // "set_config", "set_debug_enable", "init_port_id", "set_nr_rd_config", "set_vp_wr_ready"
    uint32_t args[4];
};
#define STANDIN_CALLS_MAX 64u
uint32_t standin_block_call_count(void);
const standin_call *standin_block_call(uint32_t i);
// Makes the next failing_op call of the device fail with `result` (0: none).
void standin_block_fail(uint32_t dev_id, const char *op, int result);
