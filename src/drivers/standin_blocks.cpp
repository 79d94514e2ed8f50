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
static uint32_t s_call_count;
static fd_finish_cb_t s_fd_cb;
static uint32_t s_fail_dev;
static const char *s_fail_op;
static int s_fail_result;

static int standin_record(uint32_t dev_id, const char *op, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    if (s_call_count < STANDIN_CALLS_MAX) {
        s_calls[s_call_count] = {dev_id, op, {a0, a1, a2, a3}};
    }
    s_call_count++;
    if (s_fail_op != nullptr && s_fail_dev == dev_id && strcmp(s_fail_op, op) == 0) {
        s_fail_op = nullptr;
        return s_fail_result;
    }
    return 0;
}

static int cvdr_set_config(cvdr_dev_t *d, uint32_t a, uint32_t b, uint32_t c, uint32_t e)
{
    return standin_record(d->dev.id, "set_config", a, b, c, e);
}

static int cvdr_set_debug_enable(cvdr_dev_t *d, uint32_t a, uint32_t b)
{
    return standin_record(d->dev.id, "set_debug_enable", a, b, 0, 0);
}

static int cvdr_init_port_id(cvdr_dev_t *d, uint32_t a)
{
    return standin_record(d->dev.id, "init_port_id", a, 0, 0, 0);
}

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

// ---- STAND-INS for the back-end blocks built beside the back end ----------------
#define STANDIN_BE_DO_CONFIG(prefix)                                              \
    static int standin_##prefix##_do_config(isp_block_dev *d, prefix##_cfg_t *e)  \
    {                                                                             \
        int ret = standin_record(d->dev.id, "do_config", e->to_use, 0, 0, 0);     \
        e->to_use = 0;                                                            \
        return ret;                                                               \
    }
STANDIN_BE_DO_CONFIG(gcd)
STANDIN_BE_DO_CONFIG(yuvnf)
STANDIN_BE_DO_CONFIG(sharpen)
STANDIN_BE_DO_CONFIG(ie)
STANDIN_BE_DO_CONFIG(tnr)

static const gcd_ops s_gcd_ops = {.slot0_10 = {}, .do_config = standin_gcd_do_config};
static const yuvnf_ops s_yuvnf_ops = {.slot0_16 = {}, .do_config = standin_yuvnf_do_config};
static const sharpen_ops s_sharpen_ops = {.slot0_7 = {}, .do_config = standin_sharpen_do_config};
static const ie_ops s_ie_ops = {.slot0_7 = {}, .do_config = standin_ie_do_config};
static const tnr_ops s_tnr_ops = {.slot0_6 = {}, .do_config = standin_tnr_do_config};
static isp_block_dev s_gcd[2] = {{{}, &s_gcd_ops}, {{}, &s_gcd_ops}};
static isp_block_dev s_yuvnf[2] = {{{}, &s_yuvnf_ops}, {{}, &s_yuvnf_ops}};
static isp_block_dev s_sharpen[2] = {{{}, &s_sharpen_ops}, {{}, &s_sharpen_ops}};
static isp_block_dev s_ie[2] = {{{}, &s_ie_ops}, {{}, &s_ie_ops}};
static isp_block_dev s_tnr = {{}, &s_tnr_ops};

#define STANDIN_BE_BLOCK_DEFINE(prefix)                              \
    isp_block_dev *prefix##_dev_query(uint32_t id)                   \
    {                                                                \
        return reinterpret_cast<isp_block_dev *>(hw_query_by_id(id)); \
    }                                                                \
    int prefix##_dev_get(isp_block_dev *d)                           \
    {                                                                \
        return d == nullptr ? 1 : hw_get(&d->dev);                   \
    }                                                                \
    int prefix##_dev_put(isp_block_dev *d)                           \
    {                                                                \
        if (d != nullptr)                                            \
            hw_put(&d->dev);                                         \
        return 0;                                                    \
    }
STANDIN_BE_BLOCK_DEFINE(gcd)
STANDIN_BE_BLOCK_DEFINE(yuvnf)
STANDIN_BE_BLOCK_DEFINE(sharpen)
STANDIN_BE_BLOCK_DEFINE(ie)
STANDIN_BE_BLOCK_DEFINE(tnr)
// ---- end of the back-end block stand-ins ----------------------------------------

static const standin_ops_t s_no_ops = {};
static const cvdr_ops_t s_cvdr_ops = {
    .set_config = cvdr_set_config,
    .slot1 = nullptr,
    .set_debug_enable = cvdr_set_debug_enable,
    .slot3_17 = {},
    .init_port_id = cvdr_init_port_id,
};
static const fd_ops_t s_fd_ops = {.slot0_10 = {}, .set_callback = fd_set_callback};
static const jpg_ops_t s_jpg_ops = {.init = jpg_init};

// One device per row; a driver that lands removes its rows.
static sr_dev_t s_sr = {{}, &s_no_ops, 0};
static cvdr_dev_t s_cvdr = {{}, &s_cvdr_ops, 0};
static scaler_dev_t s_scaler[5] = {{{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}, {{}, &s_no_ops, 0},
                                   {{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}};
static prescaler_dev_t s_prescaler = {{}, &s_no_ops, 0};
static fd_dev_t s_fd = {{}, &s_fd_ops, 0};
static jpg_dev_t s_jpg = {{}, &s_jpg_ops, 0};
static fbcyuv_dev_t s_fbcyuv = {{}, &s_no_ops, 0};
static fbdyuv_dev_t s_fbdyuv = {{}, &s_no_ops, 0};
static fbcraw_dev_t s_fbcraw[2] = {{{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}};
static fbdraw_dev_t s_fbdraw[2] = {{{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}};
static debug_dev_t s_debug = {{}, &s_no_ops, 0};

struct standin_row {
    hw_dev *dev;
    uint32_t id;
};

static const standin_row s_rows[] = {
    {&s_sr.dev, ISP_STREAM_ROUTER},
    {&s_cvdr.dev, ISP_CVDR_RT},
    {&s_scaler[0].dev, ISP_SCALER_1_1},
    {&s_scaler[1].dev, ISP_SCALER_1_2},
    {&s_scaler[2].dev, ISP_SCALER_2_1},
    {&s_scaler[3].dev, ISP_SCALER_2_2},
    {&s_scaler[4].dev, ISP_SCALER_3},
    {&s_prescaler.dev, ISP_PRESCALER},
    {&s_fd.dev, ISP_FD},
    {&s_jpg.dev, ISP_JPGENC},
    {&s_fbcyuv.dev, ISP_FBCYUV_1},
    {&s_fbdyuv.dev, ISP_FBDYUV_1},
    {&s_fbcraw[0].dev, ISP_FBCRAW_1},
    {&s_fbcraw[1].dev, ISP_FBCRAW_2},
    {&s_fbdraw[0].dev, ISP_FBDRAW_1},
    {&s_fbdraw[1].dev, ISP_FBDRAW_2},
    {&s_tnr.dev, ISP_TNR_1},
    {&s_gcd[0].dev, ISP_GCD_1},
    {&s_gcd[1].dev, ISP_GCD_2},
    {&s_yuvnf[0].dev, ISP_YUVNF_1},
    {&s_yuvnf[1].dev, ISP_YUVNF_2},
    {&s_sharpen[0].dev, ISP_SHARPEN_1},
    {&s_sharpen[1].dev, ISP_SHARPEN_2},
    {&s_ie[0].dev, ISP_IE_1},
    {&s_ie[1].dev, ISP_IE_2},
    {&s_debug.dev, ISP_DEBUG},
};

static int module_init_standin_blocks(void)
{
    for (const standin_row &r : s_rows) {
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

STANDIN_DEFINE_CLASS(sr_dev_t, sr_dev_query, sr_dev_get, sr_dev_put)
STANDIN_DEFINE_CLASS(cvdr_dev_t, cvdr_dev_query, cvdr_dev_get, cvdr_dev_put)
STANDIN_DEFINE_CLASS(scaler_dev_t, scaler_dev_query, scaler_dev_get, scaler_dev_put)
STANDIN_DEFINE_CLASS(prescaler_dev_t, prescaler_dev_query, prescaler_dev_get, prescaler_dev_put)
STANDIN_DEFINE_CLASS(fd_dev_t, fd_dev_query, fd_dev_get, fd_dev_put)
STANDIN_DEFINE_CLASS(jpg_dev_t, jpgenc_dev_query, jpgenc_dev_get, jpgenc_dev_put)
STANDIN_DEFINE_CLASS(fbcyuv_dev_t, fbcyuv_dev_query, fbcyuv_dev_get, fbcyuv_dev_put)
STANDIN_DEFINE_CLASS(fbdyuv_dev_t, fbdyuv_dev_query, fbdyuv_dev_get, fbdyuv_dev_put)
STANDIN_DEFINE_CLASS(fbcraw_dev_t, fbcraw_dev_query, fbcraw_dev_get, fbcraw_dev_put)
STANDIN_DEFINE_CLASS(fbdraw_dev_t, fbdraw_dev_query, fbdraw_dev_get, fbdraw_dev_put)
STANDIN_DEFINE_CLASS(debug_dev_t, debug_dev_query, debug_dev_get, debug_dev_put)

uint32_t standin_block_call_count(void)
{
    return s_call_count;
}

const standin_call *standin_block_call(uint32_t i)
{
    return i < s_call_count && i < STANDIN_CALLS_MAX ? &s_calls[i] : nullptr;
}

fd_finish_cb_t standin_fd_callback(void)
{
    return s_fd_cb;
}

void standin_block_fail(uint32_t dev_id, const char *op, int result)
{
    s_fail_dev = dev_id;
    s_fail_op = op;
    s_fail_result = result;
}
