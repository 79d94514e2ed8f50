// Stand-ins for the ISP block devices the hardware module table takes at
// start-up, until each block's driver lands (each driver replaces its rows).
// Every device is registered under its id and records the calls it gets.
#pragma once
#include <cstdint>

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

struct be_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };
struct fbcyuv_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };
struct fbdyuv_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };
struct fbcraw_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };
struct fbdraw_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };
struct tnr_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };
struct debug_dev_t { STANDIN_DEV_FIELDS(standin_ops_t); };

// Face-detection result callback: (result count, result, camera id).
typedef void (*fd_finish_cb_t)(uint32_t fd_cnt, void *result, uint32_t camera_id);
struct fd_dev_t;
struct fd_ops_t {
    void *slot0_10[11];
    int (*set_callback)(fd_dev_t *d, fd_finish_cb_t cb);
};
static_assert(sizeof(fd_ops_t) == 12 * sizeof(void *), "set_callback is slot 11");
struct fd_dev_t { STANDIN_DEV_FIELDS(fd_ops_t); };

struct jpg_dev_t;
struct jpg_ops_t {
    int (*init)(jpg_dev_t *d);
};
struct jpg_dev_t { STANDIN_DEV_FIELDS(jpg_ops_t); };

#define STANDIN_DECLARE_CLASS(type, query, get, put) \
    type *query(uint32_t id);                        \
    int get(type *d);                                \
    void put(type *d)

STANDIN_DECLARE_CLASS(be_dev_t, back_end_dev_query, back_end_dev_get, back_end_dev_put);
STANDIN_DECLARE_CLASS(fd_dev_t, fd_dev_query, fd_dev_get, fd_dev_put);
STANDIN_DECLARE_CLASS(jpg_dev_t, jpgenc_dev_query, jpgenc_dev_get, jpgenc_dev_put);
STANDIN_DECLARE_CLASS(fbcyuv_dev_t, fbcyuv_dev_query, fbcyuv_dev_get, fbcyuv_dev_put);
STANDIN_DECLARE_CLASS(fbdyuv_dev_t, fbdyuv_dev_query, fbdyuv_dev_get, fbdyuv_dev_put);
STANDIN_DECLARE_CLASS(fbcraw_dev_t, fbcraw_dev_query, fbcraw_dev_get, fbcraw_dev_put);
STANDIN_DECLARE_CLASS(fbdraw_dev_t, fbdraw_dev_query, fbdraw_dev_get, fbdraw_dev_put);
STANDIN_DECLARE_CLASS(tnr_dev_t, tnr_dev_query, tnr_dev_get, tnr_dev_put);
STANDIN_DECLARE_CLASS(debug_dev_t, debug_dev_query, debug_dev_get, debug_dev_put);

// ---- test hooks ------------------------------------------------------------------------
// Operations the stand-ins were called with, in order.
struct standin_call {
    uint32_t dev_id;
    const char *op;   // "set_callback", "init"
    uint32_t args[4];
};
#define STANDIN_CALLS_MAX 64u
uint32_t standin_block_call_count(void);
const standin_call *standin_block_call(uint32_t i);
// The face-detection callback the stand-in was given (NULL before).
fd_finish_cb_t standin_fd_callback(void);
// Makes the next failing_op call of the device fail with `result` (0: none).
void standin_block_fail(uint32_t dev_id, const char *op, int result);
