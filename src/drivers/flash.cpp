// Flash-strobe timing: one block at a fixed base, every setter a locked
// read-modify-write of its own bits.
#include "drivers/flash.h"

#include "drivers/block_regs.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define FLASH_TAG "FLASH_DRV"

#define FLASH_SWITCH 0x00u
#define FLASH_CONFIG 0x04u
#define FLASH_PREDIV 0x08u
#define FLASH_DELAY 0x0Cu
#define FLASH_TIME 0x10u
#define FLASH_MAX_PERIOD 0x14u

#define FLASH_PRELIGHT_BIT 0u
#define FLASH_FLASH_BIT 1u
#define FLASH_PREFLASH_BIT 2u
#define FLASH_PREDIV_MASK 0x3FFFu
#define FLASH_DELAY_MASK 0x3FFFFu
#define FLASH_COUNT8_MASK 0xFFu
#define FLASH_CONFIG_MASK 0x1FFu
// The period counter runs from a fixed clock, not through the prescaler.
#define FLASH_PERIOD_DIVISOR 107u

// Replaces the bits of `mask` at `off` with `value`.
static void flash_rmw(uint32_t off, uint32_t mask, uint32_t value)
{
    uint32_t addr = ISP_FLASH_BASE + off;
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | (value & mask));
}

// flash_rmw under the device lock. A NULL device reaches the lock as a NULL
// head (the head is the first member), which the lock refuses.
// A failed lock is logged under the setter's name `func`.
static int flash_update(const char *func, isp_block_dev *dev, uint32_t off, uint32_t mask, uint32_t value)
{
    int ret = block_regs_lock(FLASH_TAG, func, dev);
    if (ret != 0) {
        return ret;
    }
    flash_rmw(off, mask, value);
    (void)hw_unlock(&dev->dev);
    return 0;
}

// The prescaled count of a * b, read back from the prescaler under the same
// lock as the count's write so a concurrent set_prediv cannot split them.
static int flash_update_prescaled(const char *func, isp_block_dev *dev, uint32_t off, uint32_t mask, uint32_t a,
                                  uint32_t b)
{
    int ret = block_regs_lock(FLASH_TAG, func, dev);
    if (ret != 0) {
        return ret;
    }
    uint32_t p = hw_reg_read32(ISP_FLASH_BASE + FLASH_PREDIV) & FLASH_PREDIV_MASK;
    flash_rmw(off, mask, (a * b) / (p + 1u) - 1u);
    (void)hw_unlock(&dev->dev);
    return 0;
}

static int flash_set_prelight(isp_block_dev *dev, uint32_t on)
{
    return flash_update(__func__, dev, FLASH_SWITCH, 1u << FLASH_PRELIGHT_BIT, (on & 1u) << FLASH_PRELIGHT_BIT);
}

static int flash_set_flash(isp_block_dev *dev, uint32_t on)
{
    return flash_update(__func__, dev, FLASH_SWITCH, 1u << FLASH_FLASH_BIT, (on & 1u) << FLASH_FLASH_BIT);
}

static int flash_set_preflash(isp_block_dev *dev, uint32_t on)
{
    return flash_update(__func__, dev, FLASH_SWITCH, 1u << FLASH_PREFLASH_BIT, (on & 1u) << FLASH_PREFLASH_BIT);
}

static int flash_set_config(isp_block_dev *dev, const flash_config_t *config)
{
    int ret = block_regs_lock(FLASH_TAG, __func__, dev);
    if (ret != 0) {
        return ret;
    }
    // A missing record cannot be read (a NULL read): refused like any
    // missing record of a back-end block.
    if (config == nullptr) {
        ISP_LOG_FAILED(FLASH_TAG, "NULL == config");
        (void)hw_unlock(&dev->dev);
        return 1;
    }
    uint32_t v = (config->value1 & 1u) | ((config->value2 & 1u) << 1) | ((config->value3 & 1u) << 2) |
                 ((config->value4 & 3u) << 3) | ((config->value5 & 0xFu) << 5);
    flash_rmw(FLASH_CONFIG, FLASH_CONFIG_MASK, v);
    (void)hw_unlock(&dev->dev);
    return 0;
}

static int flash_set_prediv(isp_block_dev *dev, uint32_t value)
{
    return flash_update(__func__, dev, FLASH_PREDIV, FLASH_PREDIV_MASK, value);
}

static int flash_set_delay(isp_block_dev *dev, uint32_t a, uint32_t b)
{
    return flash_update_prescaled(__func__, dev, FLASH_DELAY, FLASH_DELAY_MASK, a, b);
}

static int flash_set_time(isp_block_dev *dev, uint32_t a, uint32_t b)
{
    return flash_update_prescaled(__func__, dev, FLASH_TIME, FLASH_COUNT8_MASK, a, b);
}

static int flash_set_max_period(isp_block_dev *dev, uint32_t a, uint32_t b)
{
    return flash_update(__func__, dev, FLASH_MAX_PERIOD, FLASH_COUNT8_MASK, (a * b) / 2u / FLASH_PERIOD_DIVISOR - 1u);
}

static const flash_ops s_flash_ops = {
    .set_prelight = flash_set_prelight,
    .set_flash = flash_set_flash,
    .set_preflash = flash_set_preflash,
    .set_config = flash_set_config,
    .set_prediv = flash_set_prediv,
    .set_delay = flash_set_delay,
    .set_time = flash_set_time,
    .set_max_period = flash_set_max_period,
};

static void flash_dump(hw_dev *dev)
{
    if (dev == nullptr) {
        ISP_LOG_FAILED(FLASH_TAG, "NULL == flash");
        return;
    }
    isp_block_dump_regs(FLASH_TAG, __func__, LOG_LEVEL_I, ISP_FLASH_BASE, FLASH_SWITCH, FLASH_MAX_PERIOD);
}

static const hw_dev_ops s_flash_dev_ops = {isp_block_open_nop, isp_block_release_nop, flash_dump};

isp_block_dev g_flash = {
    .dev = {.refcount = 0, .id = ISP_FLASH, .name = nullptr, .ops = &s_flash_dev_ops, .node = {}, .mutex = nullptr},
    .ops = &s_flash_ops,
};

static const isp_block_texts s_flash_texts = {
    .tag = FLASH_TAG,
    .get_text = "hw_get(&flash->dev)",
    .dup_text = "NULL != hw_query_by_id(flash->dev.id)",
    .register_text = {"flash_dev_register(&g_flash)", nullptr},
    .unregister_text = {"flash_dev_unregister(&g_flash)", nullptr},
};

isp_block_dev *flash_dev_query(uint32_t id)
{
    return reinterpret_cast<isp_block_dev *>(isp_block_query(id));
}

int flash_dev_get(isp_block_dev *flash)
{
    return isp_block_get(&s_flash_texts, __func__, &flash->dev);
}

int flash_dev_put(isp_block_dev *flash)
{
    return isp_block_put(&flash->dev);
}

// Not the shared helper: its device-init failure names the generic device,
// this driver's names the flash.
int flash_dev_register(isp_block_dev *flash)
{
    if (hw_query_by_id(flash->dev.id) != nullptr) {
        ISP_LOG_FAILED(FLASH_TAG, s_flash_texts.dup_text);
        return 1;
    }
    int ret = hw_dev_init(&flash->dev, flash->dev.id, dev_get_name(flash->dev.id), flash->dev.ops);
    if (ret != 0) {
        ISP_LOG_FAILED(FLASH_TAG, "hw_dev_init(&flash->dev, flash->dev.id, dev_get_name(flash->dev.id), flash->dev.ops)");
        return ret;
    }
    return hw_register(&flash->dev);
}

int flash_dev_unregister(isp_block_dev *flash)
{
    return isp_block_unregister(&s_flash_texts, __func__, &flash->dev);
}

static int flash_reg_thunk(void *d)
{
    return flash_dev_register(static_cast<isp_block_dev *>(d));
}

static int flash_unreg_thunk(void *d)
{
    return flash_dev_unregister(static_cast<isp_block_dev *>(d));
}

static void *const s_flash_dev_list[] = {&g_flash};

int flash_dev_module_init(void)
{
    return isp_block_module_init(&s_flash_texts, __func__, flash_reg_thunk, s_flash_dev_list, 1);
}

void flash_dev_module_exit(void)
{
    isp_block_module_exit(&s_flash_texts, __func__, flash_unreg_thunk, s_flash_dev_list, 1);
}

device_initcall_order(DEVICE_ORDER_ISP_FLASH, flash_dev_module_init, flash_dev_module_exit);
