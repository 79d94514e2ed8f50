// ISP debug block: register setters of the debug bus, interrupt trigger and
// statistics channels, and the enable/disable pair that routes the top
// processor's log frames into memory.
#include "drivers/isp_debug.h"
#include "platform/isp_log.h"

#include <cstddef>

#include "drivers/cvdr_port_cfg.h"
#include "drivers/drivers_memmap.h"
#include "drivers/isp_block.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Drives the debug block by read-modify-write of its registers, with the values logged around each
// write. Callers look the device up, take a reference and use its operation table; the bus,
// interrupt and channel setters touch registers only, while enable and disable hold the device
// lock and share the `cvdr_dev` pointer. Enable prepares the route to memory first and starts the
// top processor last. The rest binds the single static device to the device core at module init
// and exit.
#define DBG_TAG "fw"

#define DBG_TOP_PROC_CFG 0x00u
#define DBG_TOP_BUF_ADDR 0x10u
#define DBG_TOP_SUBFRAME_NUM 0x14u
#define DBG_TOP_BUF_LINE 0x18u
#define DBG_IRQ_CFG 0x44u
#define DBG_IRQ_MASK_0 0x4Cu
#define DBG_IRQ_MASK_1 0x50u
#define DBG_BUS_CFG 0x60u
#define DBG_BUS_SINGLE_MASK 0x68u
#define DBG_BUS_32K_MASK 0x6Cu
#define DBG_STATIS_MAP_CFG 0x70u
#define DBG_STATIS_CFG 0x74u

#define ISP_DEBUG_DBG_IRQ_START_TRIG_IDX_SHIFT 16u
// Six bits, so the field holds the same indices 0 to 63 that set_debug_irq_mask accepts.
#define ISP_DEBUG_DBG_IRQ_START_TRIG_IDX_MASK (0x3Fu << 16)
#define ISP_DEBUG_DBG_BUS_MASK_MODE (1u << 8)
#define DBG_TOP_BUF_LINE_MASK (0x1FFFu << 16)
#define DBG_LOG_BUF_ADDR 0x4D800000u
// Must agree with `line_wrap` in s_log_frame_fmt: the block and the write port wrap over the same
// 32 lines. It goes into the field at bit 16, as 0x200000.
#define DBG_LOG_BUF_LINES 32u

// The output tap 2_1 select in the ISP top, the ISP system MMU bit and the
// prefetch flag of W13_1 in the real-time DMA router.
#define ISP_TOP_OTAP_REG (ISP_ISPSS_CTRL_BASE + 0x130u)
#define ISP_TOP_OTAP_2_1_BITS (0xFu << 16)
#define SSMMU_DEBUG_REG (ISP_SSMMU_BASE + 0x68u)
#define CVDR_W13_1_PREFETCH_REG (ISP_CVDR_RT_BASE + 0x108u)

#define W13_1 14u

// The log ring: 32 lines of 4 KB at the frame start, pages up to 0x34DA0000.
static const vp_wr_fmt s_log_frame_fmt = {
    .pix_fmt = DF_D64,
    .pix_expan = 0,
    .access_limiter = 15,
    .spare = {0, 0},
    .last_page = 0x69B4,
    .line_stride = 255,
    .line_wrap = 32,
};

// Read-modify-write of one debug register, logged with its value before and after.
// A register write of the step `func`, logged under that name.
static void dbg_update(const char *func, const char *name, uint32_t off, uint32_t clear, uint32_t set)
{
    uint32_t addr = ISP_DEBUG_BASE + off;
    uint32_t v = hw_reg_read32(addr);
    ISP_LOGD_AT(DBG_TAG, func, "[%s] %s 1 0x%x\n", func, name, v);
    hw_reg_write32(addr, (v & ~clear) | set);
    ISP_LOGD_AT(DBG_TAG, func, "[%s] %s end 0x%x\n", func, name, hw_reg_read32(addr));
}

// `#reg` logs the register's name and `__func__` the calling setter, which is why these are
// macros.
#define DBG_UPDATE(reg, clear, set) dbg_update(__func__, #reg, reg, clear, set)
// Clearing all 32 bits drops the old value, which is still read for the log. It calls dbg_update
// directly: passed on through DBG_UPDATE, `reg` would expand first and the log would show the
// offset instead of the name.
#define DBG_WRITE(reg, value) dbg_update(__func__, #reg, reg, 0xFFFFFFFFu, value)

// Bit 0 of `mode` is put in bit 8 before bit 0 is set by a second write, so the mode is in place
// first. From 0, mode 1 gives 0x100, then 0x101.
static void set_debug_bus_enable(uint32_t mode)
{
    DBG_UPDATE(DBG_BUS_CFG, ISP_DEBUG_DBG_BUS_MASK_MODE, (mode & 1u) << 8);
    DBG_UPDATE(DBG_BUS_CFG, 0, 1u);
}

static void set_debug_bus_addr_mask(uint32_t mode, uint32_t addr)
{
    if (mode == 1u) {
        DBG_WRITE(DBG_BUS_32K_MASK, addr & 0xFFFFFu);
    } else if (mode == 0u) {
        // Index of the 32 KB window holding the address, from bits 19:15: 0x18000 gives 3.
        uint32_t n = (addr >> 15) & 0x1Fu;
        uint32_t cur = hw_reg_read32(ISP_DEBUG_BASE + DBG_BUS_SINGLE_MASK);
        DBG_WRITE(DBG_BUS_SINGLE_MASK, ~(cur ^ (1u << n)));
    }
}

// Only mode 1 selects a trigger index; other modes keep the current one. Index 37 becomes 0x250000
// in the register. Bit 0 is set in either case, after the selection.
static void set_debug_irq_enable(uint32_t idx, uint32_t mode)
{
    if (mode == 1u) {
        DBG_UPDATE(DBG_IRQ_CFG, ISP_DEBUG_DBG_IRQ_START_TRIG_IDX_MASK,
                   (idx & 0x3Fu) << ISP_DEBUG_DBG_IRQ_START_TRIG_IDX_SHIFT);
    }
    DBG_UPDATE(DBG_IRQ_CFG, 0, 1u);
}

// Only adds a bit, so the caller clears both masks before a new list. Index 37 lands in bit 5 of
// the second register.
static int set_debug_irq_mask(uint32_t idx)
{
    // Refused before any shift: past 63 the second shift count would reach 32, which is undefined
    // for a 32-bit value.
    if (idx > 63u) {
        ISP_LOGE(DBG_TAG, "wrong irq_idx \n");
        return -1;
    }
    if (idx < 32u) {
        DBG_UPDATE(DBG_IRQ_MASK_0, 0, 1u << idx);
    } else {
        DBG_UPDATE(DBG_IRQ_MASK_1, 0, 1u << (idx - 32u));
    }
    return 0;
}

static void set_vp_channel(uint32_t channel, uint32_t source)
{
    if (channel > 3u) {
        ISP_LOGE(DBG_TAG, "[%s] not effical channel\n", __func__);
        return;
    }
    // Each channel has its own byte, of which the low five bits are replaced. Channel 2 with
    // source 7 clears 0x1F0000 and sets 0x70000, leaving the other channels alone.
    uint32_t shift = 8u * channel;
    DBG_UPDATE(DBG_STATIS_MAP_CFG, 0x1Fu << shift, (source & 0x1Fu) << shift);
}

static void set_vp_channel_enable(uint32_t count)
{
    // One bit per nibble, for channels 0 up to count - 1: a count of 3 writes 0x111. The whole
    // register is written, so channels above the count go off.
    static const uint32_t enables[4] = {0x1u, 0x11u, 0x111u, 0x1111u};
    if (count < 1u || count > 4u) {
        ISP_LOGE(DBG_TAG, "[%s] not effical channel_num\n", __func__);
        return;
    }
    DBG_WRITE(DBG_STATIS_CFG, enables[count - 1u]);
}

static int isp_debug_set_debug_bus(debug_dev_t *dev, uint32_t mode, uint32_t addr)
{
    (void)dev;
    // The address mask is written before the bus is enabled, so the bus does not start on the
    // previous mask.
    set_debug_bus_addr_mask(mode, addr);
    set_debug_bus_enable(mode);
    return 0;
}

// An empty list clears the masks and enables with the trigger left as it is:
// there is no first index to select.
static int isp_debug_set_debug_irq(debug_dev_t *dev, const uint32_t *idx, uint32_t count, uint32_t mode)
{
    (void)dev;
    // set_debug_irq_mask only ORs bits in; without these two writes the indices of an earlier call
    // would stay set.
    DBG_WRITE(DBG_IRQ_MASK_0, 0);
    DBG_WRITE(DBG_IRQ_MASK_1, 0);
    if (idx == nullptr || count == 0u) {
        DBG_UPDATE(DBG_IRQ_CFG, 0, 1u);
        return 0;
    }
    int ret = 0;
    for (uint32_t i = 0; i < count; i++) {
        ret = set_debug_irq_mask(idx[i]);
    }
    // The first listed index becomes the trigger, whatever the order of the numbers: {37, 5} sets
    // bit 5 in both mask registers and, in mode 1, selects 37.
    set_debug_irq_enable(idx[0], mode);
    return ret;
}

static int isp_debug_set_vp_channels(debug_dev_t *dev, uint32_t count, const uint32_t *source)
{
    (void)dev;
    // The position in the list is the channel number. With no list the sources stay as they are
    // and the enable below still follows `count`.
    for (uint32_t i = 0; source != nullptr && i < count; i++) {
        set_vp_channel(i, source[i]);
    }
    set_vp_channel_enable(count);
    return 0;
}

static void isp_debug_set_otap_2_1(void)
{
    (void)hw_reg_rmw32(ISP_TOP_OTAP_REG, 0, ISP_TOP_OTAP_2_1_BITS);
}

// Needs `module->cvdr_dev` set and referenced, as isp_debug_enable does before the call. A refused
// write port is logged and not passed back, so enabling goes on.
static void isp_debug_config_cvdr(debug_dev_t *module)
{
    uint32_t v = hw_reg_rmw32(SSMMU_DEBUG_REG, 0, 1u);
    ISP_LOGD(DBG_TAG, "SSMMU 0x%x\n", v);
    v = hw_reg_rmw32(CVDR_W13_1_PREFETCH_REG, 0, 1u << 31);
    ISP_LOGD(DBG_TAG, "ISP_BASE_ADDR_CVDR_RT 0x%x\n", v);
    cvdr_dev_t *cvdr_dev = module->cvdr_dev;
    int ret = cvdr_dev->ops->set_vp_wr_ready(cvdr_dev, W13_1, &s_log_frame_fmt, LOG_FRAME_DST_ADDR);
    if (ret != 0) {
        ISP_LOG_FAILED(DBG_TAG, "cvdr_dev->ops->set_vp_wr_ready(cvdr_dev, W13_1, &cvdr_wr_fmt, LOG_FRAME_DST_ADDR)");
    }
}

static void isp_debug_top_proc_enable(void)
{
    DBG_WRITE(DBG_TOP_BUF_ADDR, DBG_LOG_BUF_ADDR);
    DBG_UPDATE(DBG_TOP_BUF_LINE, DBG_TOP_BUF_LINE_MASK, DBG_LOG_BUF_LINES << 16);
    // Bit 0 starts the processor, so it is set after the buffer address and line count are in
    // place.
    DBG_UPDATE(DBG_TOP_PROC_CFG, 0, 1u);
    ISP_LOGD(DBG_TAG, "[%s] DBG_TOP_SUBFRAME_NUM 0x%x\n", __func__,
             hw_reg_read32(ISP_DEBUG_BASE + DBG_TOP_SUBFRAME_NUM));
}

// Returns 1 for a missing module or router, otherwise the result of the call that failed. Every
// failure after the lock is taken releases it before returning.
int isp_debug_enable(debug_dev_t *module)
{
    if (module == nullptr) {
        ISP_LOG_FAILED(DBG_TAG, "NULL == module");
        return 1;
    }
    int ret = hw_lock(&module->dev);
    if (ret != 0) {
        ISP_LOG_FAILED(DBG_TAG, "hw_lock(&module->dev)");
        return ret;
    }
    isp_debug_set_otap_2_1();
    module->cvdr_dev = cvdr_dev_query(ISP_CVDR_RT);
    if (module->cvdr_dev == nullptr) {
        ISP_LOGE(DBG_TAG, "NULL==module->cvdr_dev\n");
        (void)hw_unlock(&module->dev);
        return 1;
    }
    // This reference keeps the router for as long as the block is enabled; isp_debug_disable gives
    // it back.
    ret = cvdr_dev_get(module->cvdr_dev);
    if (ret != 0) {
        (void)hw_unlock(&module->dev);
        ISP_LOGE(DBG_TAG, "cvdr dev get failed!\n");
        return ret;
    }
    isp_debug_config_cvdr(module);
    isp_debug_top_proc_enable();
    ret = hw_unlock(&module->dev);
    if (ret != 0) {
        ISP_LOG_FAILED(DBG_TAG, "hw_unlock(&module->dev)");
        return ret;
    }
    return 0;
}

int isp_debug_disable(debug_dev_t *module)
{
    if (module == nullptr) {
        ISP_LOG_FAILED(DBG_TAG, "NULL == module");
        return 1;
    }
    int ret = hw_lock(&module->dev);
    if (ret != 0) {
        ISP_LOG_FAILED(DBG_TAG, "hw_lock(&module->dev)");
        return ret;
    }
    // Clearing the pointer after the put keeps a repeated disable from dropping a reference it no
    // longer holds.
    if (module->cvdr_dev != nullptr) {
        cvdr_dev_put(module->cvdr_dev);
        module->cvdr_dev = nullptr;
    }
    // These four registers are zeroed whole, taking modes and trigger index with the enable bits.
    // The interrupt masks and the channel map keep their values.
    DBG_WRITE(DBG_STATIS_CFG, 0);
    DBG_WRITE(DBG_IRQ_CFG, 0);
    DBG_WRITE(DBG_BUS_CFG, 0);
    DBG_WRITE(DBG_TOP_PROC_CFG, 0);
    return hw_unlock(&module->dev);
}

static const debug_ops_t s_debug_ops = {
    .set_debug_bus = isp_debug_set_debug_bus,
    .set_debug_irq = isp_debug_set_debug_irq,
    .set_vp_channels = isp_debug_set_vp_channels,
    .enable = isp_debug_enable,
    .disable = isp_debug_disable,
};

static const hw_dev_ops s_debug_dev_ops = {isp_block_open_nop, isp_block_release_nop, isp_block_dump_nop};

// The name starts out null; debug_register looks it up by id and hands it to hw_dev_init.
debug_dev_t g_debug = {
    .ops = &s_debug_ops,
    .dev = {.refcount = 0, .id = ISP_DEBUG, .name = nullptr, .ops = &s_debug_dev_ops, .node = {}, .mutex = nullptr},
    .cvdr_dev = nullptr,
};

debug_dev_t *debug_dev_query(uint32_t id)
{
    hw_dev *d = hw_query_by_id(id);
    if (d == nullptr) {
        return nullptr;
    }
    // The head is not the first member here, so a plain cast would be off by the size of the `ops`
    // pointer. The null test above must come first, or a failed lookup would turn into a non-null
    // address. `id` must belong to a debug_dev_t, since nothing here checks the type.
    return reinterpret_cast<debug_dev_t *>(reinterpret_cast<char *>(d) - offsetof(debug_dev_t, dev));
}

int debug_dev_get(debug_dev_t *dev)
{
    if (dev == nullptr) {
        ISP_LOG_FAILED(DBG_TAG, "NULL == dev");
        return 1;
    }
    int ret = hw_get(&dev->dev);
    if (ret != 0) {
        ISP_LOG_FAILED(DBG_TAG, "hw_get(&dev->dev)");
    }
    return ret;
}

void debug_dev_put(debug_dev_t *dev)
{
    if (dev != nullptr) {
        hw_put(&dev->dev);
    }
}

int debug_register(debug_dev_t *debug)
{
    // A taken id is refused before hw_dev_init, so a device already registered is not initialised
    // again. `debug` itself must not be null.
    if (hw_query_by_id(debug->dev.id) != nullptr) {
        ISP_LOG_FAILED(DBG_TAG, "NULL != hw_query_by_id(debug->dev.id)");
        return 1;
    }
    int ret = hw_dev_init(&debug->dev, debug->dev.id, dev_get_name(debug->dev.id), debug->dev.ops);
    if (ret != 0) {
        ISP_LOG_FAILED(DBG_TAG, "hw_dev_init(&debug->dev, debug->dev.id, dev_get_name(debug->dev.id), debug->dev.ops)");
        return ret;
    }
    return hw_register(&debug->dev);
}

int debug_unregister(debug_dev_t *debug)
{
    // Compares addresses, not just presence: another device registered under the same id is left
    // alone. The message falls back to the name lookup for a device that has no name yet.
    if (hw_query_by_id(debug->dev.id) != &debug->dev) {
        ISP_LOGE(DBG_TAG, "device <%s> has been unregistered\n",
                 debug->dev.name != nullptr ? debug->dev.name : dev_get_name(debug->dev.id));
        return -1;
    }
    // When the exit fails, the device stays registered.
    int ret = hw_dev_exit(&debug->dev);
    if (ret != 0) {
        ISP_LOG_FAILED(DBG_TAG, "hw_dev_exit(&debug->dev)");
        return ret;
    }
    return hw_unregister(&debug->dev);
}

int debug_module_init(void)
{
    int ret = debug_register(&g_debug);
    if (ret != 0) {
        ISP_LOG_FAILED(DBG_TAG, "debug_register(&g_debug)");
    }
    return ret;
}

void debug_module_exit(void)
{
    // There is no result to return, so a failure can only be logged.
    if (debug_unregister(&g_debug) != 0) {
        ISP_LOG_FAILED(DBG_TAG, "debug_unregister(&g_debug)");
    }
}

device_initcall_order(DEVICE_ORDER_ISP_DEBUG, debug_module_init, debug_module_exit);
