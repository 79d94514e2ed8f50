// Prescaler: crop windows, bypass and input selection of one block. The
// hardware module table holds it; nothing programs it.
#include "drivers/drivers_memmap.h"
#include "platform/isp_log.h"
#include "drivers/scaler.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs one hardware block's crop windows, bypass bit and input selector from a configuration
// entry. prescaler_do_config walks the entry and calls a setter through the ops table for each
// part still pending; each setter takes the hardware lock, does its read-modify-write and gives
// the lock back. Register addresses come from a fixed base, so the device supplies only the lock
// and the ops. The remaining functions hand the one device, g_prescaler, to the shared block
// helpers for lookup, take, drop and registration.
#define PRESCALER_TAG "PRESCALER_DRV"

#define PRESCALER_WINDOW 0x0u
#define PRESCALER_HEIGHT 0x4u
#define PRESCALER_CTRL 0x8u

#define PRESCALER_INPUT_MASK 0x3u
#define PRESCALER_BYPASS_BIT 0x4u
// Offset printed in the closing line of the dump; no register is read there.
#define PRESCALER_DUMP_END 0xFFFFFEu

// func is the setter's name, so a failed lock is logged under the setter and not under this
// helper. Bits of v outside mask are dropped.
static int prescaler_locked_update(const char *func, prescaler_dev_t *dev, uint32_t off, uint32_t mask, uint32_t v)
{
    int ret = hw_lock(reinterpret_cast<hw_dev *>(dev));
    if (ret != 0) {
        ISP_LOG_FAILED_AT(PRESCALER_TAG, func, "hw_lock(&dev->dev)");
        return ret;
    }
    uint32_t addr = ISP_PRESCALER_BASE + off;
    // Read and write stay under one lock because bypass and input share the control register: an
    // interleaved update would put the other field's old bits back.
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | (v & mask));
    return hw_unlock(&dev->dev);
}

static int prescaler_set_crop(prescaler_dev_t *dev, uint16_t width_1, uint16_t left_2, uint16_t width_2,
                              uint16_t height)
{
    int ret = hw_lock(reinterpret_cast<hw_dev *>(dev));
    if (ret != 0) {
        ISP_LOG_FAILED(PRESCALER_TAG, "hw_lock(&dev->dev)");
        return ret;
    }
    // Sizes are stored as the last position, hence the - 1. Bits 0-12 take width_1 - 1, bits 16-28
    // the end of the second window, and bits 29-30 the two low bits of left_2. With width_1 2000,
    // left_2 1998 and width_2 2002 the parts are 0x7CF, 3999 = 0xF9F and 2, which gives
    // 0x4F9F07CF. A width_1 of 0 wraps to 0x1FFF.
    uint32_t v = (((uint32_t)width_1 - 1u) & 0x1FFFu) | ((((uint32_t)left_2 + width_2 - 1u) & 0x1FFFu) << 16) |
                 ((uint32_t)(left_2 & 3u) << 29);
    uint32_t addr = ISP_PRESCALER_BASE + PRESCALER_WINDOW;
    // The mask covers those three fields; bits 13-15 and 31 keep what the register held.
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~0x7FFF1FFFu) | v);
    addr = ISP_PRESCALER_BASE + PRESCALER_HEIGHT;
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~0x1FFFu) | (((uint32_t)height - 1u) & 0x1FFFu));
    return hw_unlock(&dev->dev);
}

static int prescaler_set_bypass(prescaler_dev_t *dev, uint32_t bypass)
{
    // Only bit 0 of bypass counts: 1 becomes 0x4 and 2 becomes 0.
    return prescaler_locked_update(__func__, dev, PRESCALER_CTRL, PRESCALER_BYPASS_BIT, (bypass & 1u) << 2);
}

static int prescaler_set_input(prescaler_dev_t *dev, uint32_t input_sel)
{
    return prescaler_locked_update(__func__, dev, PRESCALER_CTRL, PRESCALER_INPUT_MASK, input_sel);
}

static int prescaler_prepare_config(prescaler_dev_t *dev, const void *param_table, prescaler_cfg_t *config_table)
{
    if (param_table == nullptr) {
        ISP_LOG_FAILED(PRESCALER_TAG, "NULL == param_table");
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(PRESCALER_TAG, "NULL == config_table");
        return 1;
    }
    // The lock is taken and given back with nothing between, so neither table is read or changed;
    // a lock error becomes the result.
    int ret = hw_lock(reinterpret_cast<hw_dev *>(dev));
    if (ret != 0) {
        ISP_LOG_FAILED(PRESCALER_TAG, "hw_lock(&dev->dev)");
        return ret;
    }
    return hw_unlock(&dev->dev);
}

static int prescaler_do_config(prescaler_dev_t *dev, prescaler_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(PRESCALER_TAG, "NULL == config_table");
        return 1;
    }
    // The one instance's table: without a device the first setter's lock
    // answers.
    const prescaler_ops_t *ops = (dev != nullptr ? dev : &g_prescaler)->ops;
    // An unmarked entry is a success that takes no lock and touches no register.
    if (config_table->to_use == 0u) {
        return 0;
    }
    int ret;
    if (config_table->bypass_cfg.to_use != 0u) {
        ret = ops->set_bypass(dev, config_table->bypass_cfg.bypass);
        if (ret != 0) {
            ISP_LOG_FAILED(PRESCALER_TAG, "prescaler_set_bypass(dev, config_table->bypass_cfg.bypass)");
            return ret;
        }
        // Cleared only after the write succeeded. If a later part fails, the entry's own to_use
        // stays set, and a repeated call skips this part and resumes at the failed one.
        config_table->bypass_cfg.to_use = 0;
    }
    if (config_table->input_sel != PRESCALER_INPUT_UNSET) {
        ret = ops->set_input(dev, (uint32_t)config_table->input_sel);
        if (ret != 0) {
            ISP_LOG_FAILED(PRESCALER_TAG, "prescaler_set_input(dev, config_table->input_sel)");
            return ret;
        }
        // The selector has no flag of its own, so the unset value marks it as consumed.
        config_table->input_sel = PRESCALER_INPUT_UNSET;
    }
    if (config_table->crop_cfg.to_use != 0u) {
        ret = ops->set_crop(dev, config_table->crop_cfg.width_1, config_table->crop_cfg.left_2,
                                 config_table->crop_cfg.width_2, config_table->crop_cfg.height);
        if (ret != 0) {
            ISP_LOG_FAILED(PRESCALER_TAG, "prescaler_set_crop(dev, config_table->crop_cfg.width_1, "
                                          "config_table->crop_cfg.left_2, config_table->crop_cfg.width_2, "
                                          "config_table->crop_cfg.height)");
            return ret;
        }
        config_table->crop_cfg.to_use = 0;
    }
    config_table->to_use = 0;
    return 0;
}

static const prescaler_ops_t s_prescaler_ops = {
    .set_crop = prescaler_set_crop,
    .set_bypass = prescaler_set_bypass,
    .set_input = prescaler_set_input,
    .prepare_config = prescaler_prepare_config,
    .do_config = prescaler_do_config,
};

static void prescaler_dump(hw_dev *dev)
{
    if (dev == nullptr) {
        ISP_LOG_FAILED(PRESCALER_TAG, "NULL == prescaler");
        return;
    }
    ISP_LOGI(PRESCALER_TAG, "SUB_FRAME_INDEX                    0\n");
    // Three reads, at offsets 0, 4 and 8, made without taking the lock.
    for (uint32_t off = PRESCALER_WINDOW; off <= PRESCALER_CTRL; off += 4u) {
        ISP_LOGI(PRESCALER_TAG, "1    %06X    %08X\n", (unsigned)off, (unsigned)hw_reg_read32(ISP_PRESCALER_BASE + off));
    }
    ISP_LOGI(PRESCALER_TAG, "1    %06X    %08X\n", (unsigned)PRESCALER_DUMP_END, 0u);
}

static const hw_dev_ops s_prescaler_dev_ops = {isp_block_open_nop, isp_block_release_nop, prescaler_dump};

// Two tables hang on the device: dev.ops holds open, release and dump, while the outer ops holds
// the configuration calls.
prescaler_dev_t g_prescaler = {
    .dev = {.refcount = 0, .id = ISP_PRESCALER, .name = nullptr, .ops = &s_prescaler_dev_ops, .node = {},
            .mutex = nullptr},
    .ops = &s_prescaler_ops,
};

// The second text slots are null because there is a single device.
static const isp_block_texts s_prescaler_texts = {
    .tag = PRESCALER_TAG,
    .get_text = "hw_get(&prescaler->dev)",
    .dup_text = "NULL != hw_query_by_id(prescaler->dev.id)",
    .register_text = {"prescaler_dev_register(&g_prescaler)", nullptr},
    .unregister_text = {"prescaler_dev_unregister(&g_prescaler)", nullptr},
};

prescaler_dev_t *prescaler_dev_query(uint32_t id)
{
    return reinterpret_cast<prescaler_dev_t *>(isp_block_query(id));
}

int prescaler_dev_get(prescaler_dev_t *prescaler)
{
    return isp_block_get(&s_prescaler_texts, __func__, reinterpret_cast<hw_dev *>(prescaler));
}

int prescaler_dev_put(prescaler_dev_t *prescaler)
{
    // A null device is answered here with 1, before its member address is formed.
    return prescaler == nullptr ? 1 : isp_block_put(&prescaler->dev);
}

int prescaler_dev_register(prescaler_dev_t *prescaler)
{
    // Needs a real device, as unregister does: the member address is formed without a test.
    return isp_block_register(&s_prescaler_texts, __func__, &prescaler->dev);
}

int prescaler_dev_unregister(prescaler_dev_t *prescaler)
{
    return isp_block_unregister(&s_prescaler_texts, __func__, &prescaler->dev);
}

// Gives the typed call a void * parameter for the module helper, so the device list may hold
// prescaler_dev_t pointers only.
static int prescaler_reg_thunk(void *d)
{
    return prescaler_dev_register(static_cast<prescaler_dev_t *>(d));
}

static int prescaler_unreg_thunk(void *d)
{
    return prescaler_dev_unregister(static_cast<prescaler_dev_t *>(d));
}

static void *const s_prescaler_dev_list[] = {&g_prescaler};

int prescaler_dev_module_init(void)
{
    // The last argument is the length of the device list and must change with it.
    return isp_block_module_init(&s_prescaler_texts, __func__, prescaler_reg_thunk, s_prescaler_dev_list, 1);
}

void prescaler_dev_module_exit(void)
{
    isp_block_module_exit(&s_prescaler_texts, __func__, prescaler_unreg_thunk, s_prescaler_dev_list, 1);
}

device_initcall_order(DEVICE_ORDER_ISP_PRESCALER, prescaler_dev_module_init, prescaler_dev_module_exit);
