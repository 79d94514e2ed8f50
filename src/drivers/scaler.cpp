// YUV scalers: crop window and steps in unsigned 16.16 fixed point, computed
// in single precision and truncated towards zero as the ARM core converts.
#include "drivers/scaler.h"
#include "platform/isp_log.h"

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs five scalers with a crop window, step sizes, output format and bypass. scaler_do_config
// takes a marked entry and calls the setters in turn, ending early when either direction is
// bypassed; each setter locks the device, finds its register base by id, writes and unlocks.
// Positions and steps are fixed point with 16 fraction bits, and a float is tested for an unsigned
// 32-bit value before it is converted. The end of a window is computed from the start register, so
// the start has to be written first. Module init and exit register and unregister all five
// devices.
#define SCALER_TAG "SCALER_DRV"

#define SCALER_H_START 0x00u
#define SCALER_H_END 0x04u
#define SCALER_H_UV_OFFSET 0x08u
#define SCALER_V_START 0x0Cu
#define SCALER_V_END 0x10u
#define SCALER_V_UV_OFFSET 0x14u
#define SCALER_H_STEP 0x18u
#define SCALER_V_STEP 0x1Cu
#define SCALER_BYPASS 0x24u
#define SCALER_OUT_FORMAT 0x28u
#define SCALER_H_OVERRIDE 0x2Cu
#define SCALER_V_OVERRIDE 0x30u
#define SCALER_DEBUG(i) (0x34u + 4u * (i))
#define SCALER_AUTOGATING 0x50u

// 29 bits: 16 of fraction below 13 of whole position, so positions run up to 8191.
#define SCALER_WINDOW_MASK 0x1FFFFFFFu
// 20 bits: 16 of fraction below 4 of whole step, so a step must stay below 16.
#define SCALER_STEP_MASK 0xFFFFFu
#define SCALER_ONE 65536.0f
// Float to unsigned is defined only below 2^32 (and differs between the
// host and the ARM core above it).
#define SCALER_U32_LIMIT 4294967296.0f

// Paired by position with s_scaler_ids below: both arrays must keep the same order.
static const uint32_t s_scaler_bases[SCALER_NUM] = {ISP_SCALER_1_1_BASE, ISP_SCALER_1_2_BASE, ISP_SCALER_2_1_BASE,
                                                    ISP_SCALER_2_2_BASE, ISP_SCALER_3_BASE};
static const uint32_t s_scaler_ids[SCALER_NUM] = {ISP_SCALER_1_1, ISP_SCALER_1_2, ISP_SCALER_2_1, ISP_SCALER_2_2,
                                                  ISP_SCALER_3};

// Searches the id table for the device's id. An unknown id is logged under the caller's name and
// gets the first scaler's base. dev is read at once, so it must not be null.
static uint32_t scaler_base(const char *func, const scaler_dev_t *dev)
{
    for (uint32_t i = 0; i < SCALER_NUM; i++) {
        if (dev->dev.id == s_scaler_ids[i]) {
            return s_scaler_bases[i];
        }
    }
    ISP_LOGE_AT(SCALER_TAG, func, "incorrect dev id\n");
    return s_scaler_bases[0];
}

// Bits outside mask keep their value. The caller holds the lock, since another writer between the
// read and the write would be undone.
static void scaler_update(uint32_t addr, uint32_t mask, uint32_t v)
{
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | (v & mask));
}

// Logs a failure under the setter's name, so callers only pass the code on. After a failure the
// lock is not held and must not be released.
static int scaler_lock(const char *func, scaler_dev_t *dev)
{
    int ret = hw_lock(reinterpret_cast<hw_dev *>(dev));
    if (ret != 0) {
        ISP_LOG_FAILED_AT(SCALER_TAG, func, "hw_lock(&dev->dev)");
    }
    return ret;
}

// For setters that change a single register; those with several writes lock once themselves, so
// that the writes form one group.
static int scaler_locked_update(const char *func, scaler_dev_t *dev, uint32_t off, uint32_t mask, uint32_t v)
{
    int ret = scaler_lock(func, dev);
    if (ret != 0) {
        return ret;
    }
    scaler_update(scaler_base(func, dev) + off, mask, v);
    return hw_unlock(&dev->dev);
}

// Converted by truncation: anything above -1 and below 2^32 has a value
// (a fraction above -1 becomes 0).
static bool scaler_fits_u32(float v)
{
    // NaN fails both comparisons and is refused. -0.5 passes and becomes 0, while -1 does not
    // pass.
    return v > -1.0f && v < SCALER_U32_LIMIT;
}

// A factor of 0 divides by zero; any other factor is taken where its step
// has an unsigned 32-bit value (a quotient above -1 truncates to 0).
static bool scaler_factor_ok(float f)
{
    // 65536 / f must fit: f = 0.5 gives 131072 and passes, f = -1 gives -65536 and f = 0.00001
    // gives about 6.5 billion, both refused.
    return f != 0.0f && scaler_fits_u32(SCALER_ONE / f);
}

// The step is the inverse of the factor: 0.5 gives 0x20000, which is 2.0, and 3 gives 21845.33,
// cut to 0x5555. Call it only for factors that scaler_factor_ok accepts.
static uint32_t scaler_step(float f)
{
    return (uint32_t)(SCALER_ONE / f);
}

// One end of the window: step x (size - 1) + the whole start register.
// Written only when the factor has a step and size - 1 an unsigned value.
static bool scaler_write_end(uint32_t base, uint32_t end_off, uint32_t start_off, float factor, float size)
{
    // size is tested after the subtraction, so a size of 0 gives -1 and is refused, while 1 gives
    // 0 and puts the end on the start.
    if (!scaler_factor_ok(factor) || !scaler_fits_u32(size - 1.0f)) {
        return false;
    }
    // Factor 0.5, size 960 and a start of 16.0 give 0x20000 * 959 + 0x100000 = 0x78E0000, which is
    // 1934.0. The start is read back from the register, so it must be written before this call; if
    // it was refused, the previous start counts. The sum is unsigned and may wrap, and the mask
    // then keeps its low 29 bits.
    uint32_t end = scaler_step(factor) * (uint32_t)(size - 1.0f) + hw_reg_read32(base + start_off);
    scaler_update(base + end_off, SCALER_WINDOW_MASK, end);
    return true;
}

// A factor of 0 divides by zero, and a window or step value with no unsigned
// 32-bit form converts with undefined behaviour: each register is written
// only when the values of its own formula are sound, so a bad value in one
// direction keeps its own registers and leaves the other direction's
// writes alone. Any register left out fails the call.
static int scaler_set_crop(scaler_dev_t *dev, const scaler_cfg_t *config_table)
{
    int ret = scaler_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    const scaler_cfg_t *cfg = config_table;
    // A missing entry cannot be read.
    if (cfg == nullptr) {
        ISP_LOG_FAILED(SCALER_TAG, "NULL == config_table");
        // The unlock result is dropped here because the call already reports a failure.
        hw_unlock(&dev->dev);
        return 1;
    }
    uint32_t base = scaler_base(__func__, dev);
    const bool h_start = scaler_fits_u32(cfg->crop_x * SCALER_ONE);
    if (h_start) {
        // The horizontal start keeps its fraction: 10.5 becomes 0xA8000.
        scaler_update(base + SCALER_H_START, SCALER_WINDOW_MASK, (uint32_t)(cfg->crop_x * SCALER_ONE));
    }
    const bool h_end = scaler_write_end(base, SCALER_H_END, SCALER_H_START, cfg->hfactor, cfg->out_width);
    // The vertical start keeps whole lines only.
    const bool v_start = scaler_fits_u32(cfg->crop_y);
    // The conversion comes before the shift, so 10.5 becomes 10 and then 0xA0000.
    if (v_start) {
        scaler_update(base + SCALER_V_START, SCALER_WINDOW_MASK, (uint32_t)cfg->crop_y << 16);
    }
    const bool v_end = scaler_write_end(base, SCALER_V_END, SCALER_V_START, cfg->vfactor, cfg->out_height);
    // Combined from stored results, so a failure in one direction has not cut short the writes of
    // the other.
    const bool written = h_start && h_end && v_start && v_end;
    if (!written) {
        ISP_LOGE(SCALER_TAG, "[%s]: invalid crop window or factor\n", __func__);
        hw_unlock(&dev->dev);
        return -1;
    }
    return hw_unlock(&dev->dev);
}

// As for the window: each step register is written when its own factor has a
// step, and a factor without one fails the call.
static int scaler_set_scale_factor(scaler_dev_t *dev, float hfactor, float vfactor)
{
    int ret = scaler_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    uint32_t base = scaler_base(__func__, dev);
    const bool h_step = scaler_factor_ok(hfactor);
    const bool v_step = scaler_factor_ok(vfactor);
    if (h_step) {
        // The mask keeps 20 bits, so the factor must be above 1/16: at exactly 1/16 the step is
        // 0x100000 and its only set bit falls outside.
        scaler_update(base + SCALER_H_STEP, SCALER_STEP_MASK, scaler_step(hfactor));
    }
    if (v_step) {
        scaler_update(base + SCALER_V_STEP, SCALER_STEP_MASK, scaler_step(vfactor));
    }
    const bool written = h_step && v_step;
    if (!written) {
        ISP_LOGE(SCALER_TAG, "[%s]: invalid crop window or factor\n", __func__);
        hw_unlock(&dev->dev);
        return -1;
    }
    return hw_unlock(&dev->dev);
}

// Both offsets are four bits wide; larger values lose their high bits. One lock spans the two
// writes.
static int scaler_set_uv_offset(scaler_dev_t *dev, uint32_t horizontal, uint32_t vertical)
{
    int ret = scaler_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    uint32_t base = scaler_base(__func__, dev);
    scaler_update(base + SCALER_H_UV_OFFSET, 0xFu, horizontal);
    scaler_update(base + SCALER_V_UV_OFFSET, 0xFu, vertical);
    return hw_unlock(&dev->dev);
}

static int scaler_set_bypass(scaler_dev_t *dev, uint8_t hbypass, uint8_t vbypass)
{
    // Bit 0 is horizontal and bit 1 vertical. Both flags are expected as 0 or 1: an hbypass of 2
    // would land on the vertical bit.
    return scaler_locked_update(__func__, dev, SCALER_BYPASS, 0x3u, (uint32_t)hbypass | (uint32_t)vbypass << 1);
}

static int scaler_set_output_format(scaler_dev_t *dev, uint8_t format)
{
    return scaler_locked_update(__func__, dev, SCALER_OUT_FORMAT, 0x3u, format);
}

static int scaler_set_horz_override(scaler_dev_t *dev, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // a takes bits 0-7, b bits 8-11, c bit 16 and d bit 17: 0x12, 3, 1, 0 give 0x10312. The update
    // mask covers the same bits.
    uint32_t v = (a & 0xFFu) | (b & 0xFu) << 8 | (c & 1u) << 16 | (d & 1u) << 17;
    return scaler_locked_update(__func__, dev, SCALER_H_OVERRIDE, 0x30FFFu, v);
}

static int scaler_set_vert_override(scaler_dev_t *dev, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Packed tighter than the horizontal word: a is only four bits wide and b starts at bit 4, so
    // 2, 3, 0, 1 give 0x20032.
    uint32_t v = (a & 0xFu) | (b & 0xFu) << 4 | (c & 1u) << 16 | (d & 1u) << 17;
    return scaler_locked_update(__func__, dev, SCALER_V_OVERRIDE, 0x300FFu, v);
}

static int scaler_get_debug_info(scaler_dev_t *dev, uint32_t *w0, uint32_t *w1, uint32_t *w2, uint32_t *w3)
{
    int ret = scaler_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    // The words are stored through the pointers: a missing one would be
    // written through NULL.
    if (w0 == nullptr || w1 == nullptr || w2 == nullptr || w3 == nullptr) {
        ISP_LOG_FAILED(SCALER_TAG, "NULL == w0 || NULL == w1 || NULL == w2 || NULL == w3");
        hw_unlock(&dev->dev);
        return 1;
    }
    uint32_t base = scaler_base(__func__, dev);
    uint32_t *out[4] = {w0, w1, w2, w3};
    // Reads offsets 0x34 to 0x40 under one lock. An earlier return stores nothing, so the outputs
    // then keep the caller's values.
    for (uint32_t i = 0; i < 4; i++) {
        *out[i] = hw_reg_read32(base + SCALER_DEBUG(i));
    }
    return hw_unlock(&dev->dev);
}

static int scaler_set_autogating(scaler_dev_t *dev, uint32_t enable)
{
    // Tested before the lock, so a null device gives 1 here and not a lock error.
    if (dev == nullptr) {
        ISP_LOG_FAILED(SCALER_TAG, "NULL == dev");
        return 1;
    }
    return scaler_locked_update(__func__, dev, SCALER_AUTOGATING, 1u, enable);
}

static int scaler_prepare_config(scaler_dev_t *dev, const void *param_table, scaler_cfg_t *config_table)
{
    if (param_table == nullptr) {
        ISP_LOG_FAILED(SCALER_TAG, "NULL == param_table");
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(SCALER_TAG, "NULL == config_table");
        return 1;
    }
    // Locks and unlocks with no work between, leaving config_table as it was; the result shows
    // whether the device could be locked.
    int ret = scaler_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    return hw_unlock(&dev->dev);
}

// Applies one entry in the order bypass, window, format, steps. Each setter takes the lock for
// itself, so the lock is not held over the whole sequence. A failing step returns at once with
// to_use still set, and a repeated call starts again from the beginning. The UV offsets and the
// override registers are not part of an entry and keep their values.
static int scaler_do_config(scaler_dev_t *dev, scaler_cfg_t *config_table)
{
    if (dev == nullptr) {
        ISP_LOG_FAILED(SCALER_TAG, "NULL == dev");
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(SCALER_TAG, "NULL == config_table");
        return 1;
    }
    if (config_table->to_use == 0u) {
        return 0;
    }
    // The narrowed copies are both written and tested below, so the early exit agrees with what
    // the register received.
    uint8_t hbypass = (uint8_t)config_table->hbypass;
    uint8_t vbypass = (uint8_t)config_table->vbypass;
    (void)scaler_set_autogating(dev, 1);
    int ret = dev->ops->set_bypass(dev, hbypass, vbypass);
    if (ret != 0) {
        ISP_LOG_FAILED(SCALER_TAG, "scaler_set_bypass(dev, config_table->hbypass, config_table->vbypass)");
        return ret;
    }
    // One bypassed direction is enough to finish: window, format and steps stay as they were, for
    // the other direction too.
    if (hbypass != 0u || vbypass != 0u) {
        config_table->to_use = 0;
        (void)scaler_set_autogating(dev, 0);
        return 0;
    }
    // The window ends use the factors stored in the entry, not the step registers, so the steps
    // can be written last.
    ret = dev->ops->set_crop(dev, config_table);
    if (ret != 0) {
        ISP_LOG_FAILED(SCALER_TAG, "scaler_set_crop(dev, config_table)");
        return ret;
    }
    ret = dev->ops->set_output_format(dev, (uint8_t)config_table->yuv422_420);
    if (ret != 0) {
        ISP_LOG_FAILED(SCALER_TAG, "scaler_set_output_format(dev, config_table->yuv422_420)");
        return ret;
    }
    ret = dev->ops->set_scale_factor(dev, config_table->hfactor, config_table->vfactor);
    if (ret != 0) {
        ISP_LOG_FAILED(SCALER_TAG, "scaler_set_scale_factor(dev, config_table->hfactor, config_table->vfactor)");
        return ret;
    }
    config_table->to_use = 0;
    (void)scaler_set_autogating(dev, 0);
    return 0;
}

static const scaler_ops_t s_scaler_ops = {
    .set_crop = scaler_set_crop,
    .set_scale_factor = scaler_set_scale_factor,
    .set_uv_offset = scaler_set_uv_offset,
    .set_bypass = scaler_set_bypass,
    .set_output_format = scaler_set_output_format,
    .set_horz_override = scaler_set_horz_override,
    .set_vert_override = scaler_set_vert_override,
    .get_debug_info = scaler_get_debug_info,
    .set_autogating = scaler_set_autogating,
    .prepare_config = scaler_prepare_config,
    .do_config = scaler_do_config,
};

static void scaler_dump(hw_dev *dev)
{
    if (dev == nullptr) {
        ISP_LOGE(SCALER_TAG, "[%s] NULL parameters!\n", __func__);
        return;
    }
    // The range ends at the fourth debug word, 0x40, so the autogating register at 0x50 is not
    // included.
    isp_block_dump_regs(SCALER_TAG, __func__, LOG_LEVEL_D, scaler_base(__func__, reinterpret_cast<scaler_dev_t *>(dev)),
                        SCALER_H_START, SCALER_DEBUG(3));
}

static const hw_dev_ops s_scaler_dev_ops = {isp_block_open_nop, isp_block_release_nop, scaler_dump};

// The common head of every scaler device: only the id differs, and the reference count starts at 0
// with no mutex set.
#define SCALER_HEAD(dev_id) \
    {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = &s_scaler_dev_ops, .node = {}, .mutex = nullptr}

// The register and unregister texts further down are picked by position in this array.
scaler_dev_t g_scalers[SCALER_NUM] = {
    {.dev = SCALER_HEAD(ISP_SCALER_1_1), .ops = &s_scaler_ops}, {.dev = SCALER_HEAD(ISP_SCALER_1_2), .ops = &s_scaler_ops},
    {.dev = SCALER_HEAD(ISP_SCALER_2_1), .ops = &s_scaler_ops}, {.dev = SCALER_HEAD(ISP_SCALER_2_2), .ops = &s_scaler_ops},
    {.dev = SCALER_HEAD(ISP_SCALER_3), .ops = &s_scaler_ops},
};

// Only two register texts are filled in here, so the module functions below use their own
// five-entry arrays.
static const isp_block_texts s_scaler_texts = {
    .tag = SCALER_TAG,
    .get_text = "hw_get(&scaler->dev)",
    .dup_text = "NULL != hw_query_by_id(scaler->dev.id)",
    .register_text = {"scaler_dev_register(&g_scalers[0])", "scaler_dev_register(&g_scalers[1])"},
    .unregister_text = {"scaler_dev_unregister(&g_scalers[0])", "scaler_dev_unregister(&g_scalers[1])"},
};

static const char *const s_scaler_register_text[SCALER_NUM] = {
    "scaler_dev_register(&g_scalers[0])", "scaler_dev_register(&g_scalers[1])", "scaler_dev_register(&g_scalers[2])",
    "scaler_dev_register(&g_scalers[3])", "scaler_dev_register(&g_scalers[4])"};
static const char *const s_scaler_unregister_text[SCALER_NUM] = {
    "scaler_dev_unregister(&g_scalers[0])", "scaler_dev_unregister(&g_scalers[1])",
    "scaler_dev_unregister(&g_scalers[2])", "scaler_dev_unregister(&g_scalers[3])",
    "scaler_dev_unregister(&g_scalers[4])"};

scaler_dev_t *scaler_dev_query(uint32_t id)
{
    return reinterpret_cast<scaler_dev_t *>(isp_block_query(id));
}

int scaler_dev_get(scaler_dev_t *scaler)
{
    return isp_block_get(&s_scaler_texts, __func__, reinterpret_cast<hw_dev *>(scaler));
}

int scaler_dev_put(scaler_dev_t *scaler)
{
    // A null device gives 1 before its member address is taken.
    return scaler == nullptr ? 1 : isp_block_put(&scaler->dev);
}

int scaler_dev_register(scaler_dev_t *scaler)
{
    // scaler must point to a device; there is no null test here or in unregister.
    return isp_block_register(&s_scaler_texts, __func__, &scaler->dev);
}

int scaler_dev_unregister(scaler_dev_t *scaler)
{
    return isp_block_unregister(&s_scaler_texts, __func__, &scaler->dev);
}

// Stops at the first failure and returns its code; scalers registered before it stay registered.
int scaler_dev_module_init(void)
{
    for (uint32_t i = 0; i < SCALER_NUM; i++) {
        int ret = scaler_dev_register(&g_scalers[i]);
        if (ret != 0) {
            ISP_LOG_FAILED(SCALER_TAG, s_scaler_register_text[i]);
            return ret;
        }
    }
    return 0;
}

// Carries on after a failure, so one scaler that cannot be unregistered does not keep the others
// in place. Failures are only logged, as there is no result to return.
void scaler_dev_module_exit(void)
{
    for (uint32_t i = 0; i < SCALER_NUM; i++) {
        if (scaler_dev_unregister(&g_scalers[i]) != 0) {
            ISP_LOG_FAILED(SCALER_TAG, s_scaler_unregister_text[i]);
        }
    }
}

// Ties both module functions to the scaler's place in the device init order.
device_initcall_order(DEVICE_ORDER_ISP_SCALER, scaler_dev_module_init, scaler_dev_module_exit);
