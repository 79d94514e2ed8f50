/*
 * Registers placeholder devices at start-up, hands them out by id and lets tests observe and steer
 * the calls made on them. A row table ties each static device to its id; module init walks it, and
 * afterwards the class functions reach a device through the device core. Only the face-detection
 * and JPEG tables hold functions, and these pass through one recorder that logs the call and may
 * return a planned failure. The call log, the failure plan and the stored callback are shared by
 * the whole file and are not reset by module init or exit.
 */
#include "drivers/standin_blocks.h"

#include <cstring>

#include "platform/init_levels.h"

static int standin_open(hw_dev *d)
{
    (void)d;
    return 0;
}

static int standin_release(hw_dev *d)
{
    (void)d;
    return 0;
}

static const hw_dev_ops s_standin_dev_ops = {standin_open, standin_release, nullptr};

static standin_call s_calls[STANDIN_CALLS_MAX];
// Counts every recorded call, so it can exceed the number of entries kept in s_calls.
static uint32_t s_call_count;
static fd_finish_cb_t s_fd_cb;
static uint32_t s_fail_dev;
// Null means that no failure is planned; the device id and result beside it matter only while this
// is set.
static const char *s_fail_op;
static int s_fail_result;

static int standin_record(uint32_t dev_id, const char *op, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    // Calls past the array are counted but not stored: after 65 calls the count is 65 and entries
    // 0 to 63 hold the first 64.
    if (s_call_count < STANDIN_CALLS_MAX) {
        s_calls[s_call_count] = {dev_id, op, {a0, a1, a2, a3}};
    }
    s_call_count++;
    // The call is logged before this test, so a failed one shows up too. Names are compared by
    // text, and clearing the name makes the plan fire once; calls that do not match leave it
    // armed.
    if (s_fail_op != nullptr && s_fail_dev == dev_id && strcmp(s_fail_op, op) == 0) {
        s_fail_op = nullptr;
        return s_fail_result;
    }
    return 0;
}

// The callback is kept only if the recorder returns 0, so a planned failure leaves the previous
// one in place.
static int fd_set_callback(fd_dev_t *d, fd_finish_cb_t cb)
{
    int ret = standin_record(d->dev.id, "set_callback", 0, 0, 0, 0);
    if (ret == 0) {
        s_fd_cb = cb;
    }
    return ret;
}

static int jpg_init(jpg_dev_t *d)
{
    return standin_record(d->dev.id, "init", 0, 0, 0, 0);
}

// All slots are null, so code using a device with this table must test a slot before calling it.
static const standin_ops_t s_no_ops = {};
static const fd_ops_t s_fd_ops = {.slot0_10 = {}, .set_callback = fd_set_callback};
static const jpg_ops_t s_jpg_ops = {.init = jpg_init};

// One device per row; a driver that lands removes its rows.
static be_dev_t s_be[2] = {{{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}};
static fd_dev_t s_fd = {{}, &s_fd_ops, 0};
static jpg_dev_t s_jpg = {{}, &s_jpg_ops, 0};
static fbcyuv_dev_t s_fbcyuv = {{}, &s_no_ops, 0};
static fbdyuv_dev_t s_fbdyuv = {{}, &s_no_ops, 0};
static fbcraw_dev_t s_fbcraw[2] = {{{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}};
static fbdraw_dev_t s_fbdraw[2] = {{{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}};
static tnr_dev_t s_tnr = {{}, &s_no_ops, 0};
static debug_dev_t s_debug = {{}, &s_no_ops, 0};

// Points at the common head, which lets devices of different types share one table.
struct standin_row {
    hw_dev *dev;
    uint32_t id;
};

static const standin_row s_rows[] = {
    {&s_be[0].dev, ISP_BACK_END_1},
    {&s_be[1].dev, ISP_BACK_END_2},
    {&s_fd.dev, ISP_FD},
    {&s_jpg.dev, ISP_JPGENC},
    {&s_fbcyuv.dev, ISP_FBCYUV_1},
    {&s_fbdyuv.dev, ISP_FBDYUV_1},
    {&s_fbcraw[0].dev, ISP_FBCRAW_1},
    {&s_fbcraw[1].dev, ISP_FBCRAW_2},
    {&s_fbdraw[0].dev, ISP_FBDRAW_1},
    {&s_fbdraw[1].dev, ISP_FBDRAW_2},
    {&s_tnr.dev, ISP_TNR_1},
    {&s_debug.dev, ISP_DEBUG},
};

static int module_init_standin_blocks(void)
{
    for (const standin_row &r : s_rows) {
        // The head has to be initialised with its id and name before it is registered. The first
        // error ends the loop and is returned.
        int ret = hw_dev_init(r.dev, r.id, dev_get_name(r.id), &s_standin_dev_ops);
        if (ret == 0) {
            ret = hw_register(r.dev);
        }
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

static void module_exit_standin_blocks(void)
{
    // Unregisters each head before tearing it down, and ignores the result so that the remaining
    // rows are still handled.
    for (const standin_row &r : s_rows) {
        (void)hw_unregister(r.dev);
        hw_dev_exit(r.dev);
    }
}

device_initcall_order(DEVICE_ORDER_ISP_BLOCK, module_init_standin_blocks, module_exit_standin_blocks);

// A device of the class is the head's enclosing record.
#define STANDIN_DEFINE_CLASS(type, query, get, put)          \
    type *query(uint32_t id)                                 \
    {                                                        \
        return (type *)(void *)hw_query_by_id(id);           \
    }                                                        \
    int get(type *d)                                         \
    {                                                        \
        return d == nullptr ? 1 : hw_get(&d->dev);           \
    }                                                        \
    void put(type *d)                                        \
    {                                                        \
        if (d != nullptr) {                                  \
            hw_put(&d->dev);                                 \
        }                                                    \
    }

// The query casts whatever device has the id without checking its class, so callers must pass an
// id belonging to the type they ask for.
STANDIN_DEFINE_CLASS(be_dev_t, back_end_dev_query, back_end_dev_get, back_end_dev_put)
STANDIN_DEFINE_CLASS(fd_dev_t, fd_dev_query, fd_dev_get, fd_dev_put)
STANDIN_DEFINE_CLASS(jpg_dev_t, jpgenc_dev_query, jpgenc_dev_get, jpgenc_dev_put)
STANDIN_DEFINE_CLASS(fbcyuv_dev_t, fbcyuv_dev_query, fbcyuv_dev_get, fbcyuv_dev_put)
STANDIN_DEFINE_CLASS(fbdyuv_dev_t, fbdyuv_dev_query, fbdyuv_dev_get, fbdyuv_dev_put)
STANDIN_DEFINE_CLASS(fbcraw_dev_t, fbcraw_dev_query, fbcraw_dev_get, fbcraw_dev_put)
STANDIN_DEFINE_CLASS(fbdraw_dev_t, fbdraw_dev_query, fbdraw_dev_get, fbdraw_dev_put)
STANDIN_DEFINE_CLASS(tnr_dev_t, tnr_dev_query, tnr_dev_get, tnr_dev_put)
STANDIN_DEFINE_CLASS(debug_dev_t, debug_dev_query, debug_dev_get, debug_dev_put)

uint32_t standin_block_call_count(void)
{
    return s_call_count;
}

const standin_call *standin_block_call(uint32_t i)
{
    // Both limits are needed because the count runs past the array: with 70 calls, index 65 passes
    // the first test and is stopped by the second.
    return i < s_call_count && i < STANDIN_CALLS_MAX ? &s_calls[i] : nullptr;
}

fd_finish_cb_t standin_fd_callback(void)
{
    return s_fd_cb;
}

// Replaces any earlier plan. Only the pointer to op is kept, so the string must stay valid until
// the failure fires or is replaced; a null op cancels the plan.
void standin_block_fail(uint32_t dev_id, const char *op, int result)
{
    s_fail_dev = dev_id;
    s_fail_op = op;
    s_fail_result = result;
}
