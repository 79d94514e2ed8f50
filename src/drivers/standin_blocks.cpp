#include "drivers/standin_blocks.h"

#include <cstring>

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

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

#define CVDR_NR_RD_PORT(i) (0x014u + 4u * (i))
#define CVDR_VP_WR_CFG(p) (0x01Cu + 16u * (p))
#define CVDR_VP_WR_FS(p) (0x020u + 16u * (p))
#define CVDR_VP_WR_LINE(p) (0x024u + 16u * (p))

static int cvdr_set_nr_rd_config(cvdr_dev_t *d, uint32_t port, uint32_t du, uint32_t limitter, uint32_t en)
{
    int ret = hw_lock(&d->dev);
    if (ret != 0) {
        ISP_LOG_FAILED("CVDR_DRV", "hw_lock(&dev->dev)");
        return ret;
    }
    (void)hw_reg_rmw32(ISP_CVDR_RT_BASE + CVDR_NR_RD_PORT(port), (0x1Fu << 5) | (0xFu << 10) | (1u << 31),
                       ((du & 0x1Fu) << 5) | ((limitter & 0xFu) << 10) | ((en & 1u) << 31));
    ret = hw_unlock(&d->dev);
    int fail = standin_record(d->dev.id, "set_nr_rd_config", port, du, limitter, en);
    return fail != 0 ? fail : ret;
}

static int cvdr_set_vp_wr_ready(cvdr_dev_t *d, uint32_t port, const vp_wr_fmt *fmt, uint32_t fs)
{
    int fail = standin_record(d->dev.id, "set_vp_wr_ready", port, fs, fmt->pix_fmt, fmt->last_page);
    if (fail != 0) {
        return fail;
    }
    if ((fs & 0xFu) != 0) {
        ISP_LOG_FAILED("CVDR_DRV", "addr & 0xF");
        return (int)(fs & 0xFu);
    }
    int ret = hw_lock(&d->dev);
    if (ret != 0) {
        ISP_LOG_FAILED("CVDR_DRV", "hw_lock(&dev->dev)");
        return ret;
    }
    (void)hw_reg_rmw32(ISP_CVDR_RT_BASE + CVDR_VP_WR_CFG(port), 0xFu | (1u << 4) | (0xFu << 9) | (0x1FFFFu << 15),
                       (fmt->pix_fmt & 0xFu) | ((fmt->pix_expan & 1u) << 4) | ((fmt->access_limiter & 0xFu) << 9) |
                           ((fmt->last_page & 0x1FFFFu) << 15));
    (void)hw_reg_rmw32(ISP_CVDR_RT_BASE + CVDR_VP_WR_LINE(port), 0x3FFu | (0x3FFFu << 15),
                       (fmt->line_stride & 0x3FFu) | ((fmt->line_wrap & 0x3FFFu) << 15));
    (void)hw_reg_rmw32(ISP_CVDR_RT_BASE + CVDR_VP_WR_FS(port), 0xFFFFFFF0u, fs & 0xFFFFFFF0u);
    return hw_unlock(&d->dev);
}


static const standin_ops_t s_no_ops = {};
static const cvdr_ops_t s_cvdr_ops = {
    .set_config = cvdr_set_config,
    .slot1 = nullptr,
    .set_debug_enable = cvdr_set_debug_enable,
    .slot3_5 = {},
    .set_nr_rd_config = cvdr_set_nr_rd_config,
    .set_vp_wr_ready = cvdr_set_vp_wr_ready,
    .slot8_17 = {},
    .init_port_id = cvdr_init_port_id,
};

// One device per row; a driver that lands removes its rows.
static sr_dev_t s_sr = {{}, &s_no_ops, 0};
static cvdr_dev_t s_cvdr = {{}, &s_cvdr_ops, 0};
static scaler_dev_t s_scaler[5] = {{{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}, {{}, &s_no_ops, 0},
                                   {{}, &s_no_ops, 0}, {{}, &s_no_ops, 0}};
static prescaler_dev_t s_prescaler = {{}, &s_no_ops, 0};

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

uint32_t standin_block_call_count(void)
{
    return s_call_count;
}

const standin_call *standin_block_call(uint32_t i)
{
    return i < s_call_count && i < STANDIN_CALLS_MAX ? &s_calls[i] : nullptr;
}

void standin_block_fail(uint32_t dev_id, const char *op, int result)
{
    s_fail_dev = dev_id;
    s_fail_op = op;
    s_fail_result = result;
}
