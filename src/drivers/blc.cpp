// Black-level correction: control, sample count, two measurement windows and
// four fixed levels; the model of the front-end block shape.
#include "drivers/blc.h"

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define BLC_CTRL 0x00u
#define BLC_SAMPLES 0x04u
#define BLC_WINDOW_0 0x08u
#define BLC_WINDOW_1 0x18u
#define BLC_FIXED 0x28u
// Highest accepted count, inclusive: 18 is written and 19 is refused.
#define BLC_SAMPLES_MAX 18

// Declared early because s_blc_ops needs its address, while the body stands after the device
// table.
static int blc_drv_do_config(isp_block_drv *dev, void *entry);

static int blc_drv_set_ctrl(isp_block_drv *dev, int32_t ctrl)
{
    // Negative values are refused because the configuration entry uses -1 for nothing pending. An
    // accepted value replaces the whole register, and no device lock is taken.
    if (dev == nullptr || ctrl < 0) {
        ISP_LOGE("BLC_DRV", "[%s]: input params is invalid, ctrl = %x!!\n", __func__, (unsigned)ctrl);
        return -1;
    }
    hw_reg_write32(dev->reg_base + BLC_CTRL, (uint32_t)ctrl);
    return 0;
}

static int blc_drv_set_samples(isp_block_drv *dev, int32_t samples)
{
    // The range is checked before the write, so a refused count leaves the register as it was.
    if (dev == nullptr || samples < 0 || samples > BLC_SAMPLES_MAX) {
        ISP_LOGE("BLC_DRV", "[%s]: input params is invalid, ctrl = %x!!\n", __func__, (unsigned)samples);
        return -1;
    }
    hw_reg_write32(dev->reg_base + BLC_SAMPLES, (uint32_t)samples);
    return 0;
}

static int blc_drv_set_meassure_window(isp_block_drv *dev, uint32_t index, const blc_window_t *window)
{
    if (dev == nullptr || window == nullptr) {
        ISP_LOGE("BLC_DRV", "[%s]: base addr is !!\n", __func__);
        return -1;
    }
    // Index 0 selects the first window and any other index the second. Four words each fill 0x08
    // to 0x14 and 0x18 to 0x24, directly below the fixed levels at 0x28.
    uint32_t reg = index == 0 ? BLC_WINDOW_0 : BLC_WINDOW_1;
    for (uint32_t i = 0; i < 4; i++)
        hw_reg_write32(dev->reg_base + reg + 4 * i, window->word[i]);
    return 0;
}

static int blc_drv_set_fixed_black_level(isp_block_drv *dev, const blc_fixed_t *levels)
{
    if (dev == nullptr || levels == nullptr) {
        ISP_LOGE("BLC_DRV", "[%s]: params is !!\n", __func__);
        return -1;
    }
    // Four full-width writes, 0x28 to 0x34, in the order of blc_value; the values are not cut or
    // checked.
    for (uint32_t i = 0; i < 4; i++)
        hw_reg_write32(dev->reg_base + BLC_FIXED + 4 * i, levels->blc_value[i]);
    return 0;
}

static const blc_ops s_blc_ops = {
    .nop = isp_fe_block_nop,
    .do_config = blc_drv_do_config,
    .set_ctrl = blc_drv_set_ctrl,
    .set_samples = blc_drv_set_samples,
    .set_meassure_window = blc_drv_set_meassure_window,
    .set_fixed_black_level = blc_drv_set_fixed_black_level,
};

static void blc_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_blc_dev_ops = {isp_block_open_nop, isp_block_release_nop, blc_drv_dump};

// Each device carries its own register base, so the setters add offsets to reg_base and need no
// pipe index lookup.
isp_block_drv blc_devs[2] = {
    {.dev = {.refcount = 0, .id = ISP_BLC_1, .name = nullptr, .ops = &s_blc_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_BLC_1_BASE, .ops = &s_blc_ops},
    {.dev = {.refcount = 0, .id = ISP_BLC_2, .name = nullptr, .ops = &s_blc_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_BLC_2_BASE, .ops = &s_blc_ops},
};

// Applies the pending parts of one entry in a fixed order: control, window 0, window 1, samples,
// fixed levels. A part is marked consumed only after its setter succeeds. The first failure
// returns -1, so that part and those after it stay pending while earlier ones are not written
// again.
static int blc_drv_do_config(isp_block_drv *dev, void *entry)
{
    blc_cfg_t *cfg = static_cast<blc_cfg_t *>(entry);
    if (dev == nullptr || cfg == nullptr) {
        ISP_LOGE("BLC_DRV", "[%s]: parameters is NULL!!\n", __func__);
        return -1;
    }
    const blc_ops *ops = static_cast<const blc_ops *>(dev->ops);
    if (cfg->ctrl >= 0) {
        if (ops->set_ctrl(dev, cfg->ctrl) < 0) {
            ISP_LOGE("BLC_DRV", "[%s]: blc_set_ctrl fail!!\n", __func__);
            return -1;
        }
        // Back to the unset marker, so calling again with the same entry skips this register.
        cfg->ctrl = -1;
    }
    // Only the exact value 1 marks a window as pending; any other flag value is skipped and left
    // untouched.
    if (cfg->window[0].to_use == 1) {
        if (ops->set_meassure_window(dev, 0, &cfg->window[0]) < 0) {
            ISP_LOGE("BLC_DRV", "[%s]: blc_set_measure_window_0 fail!!\n", __func__);
            return -1;
        }
        cfg->window[0].to_use = 0;
    }
    if (cfg->window[1].to_use == 1) {
        if (ops->set_meassure_window(dev, 1, &cfg->window[1]) < 0) {
            ISP_LOGE("BLC_DRV", "[%s]: blc_set_measure_window_1 fail!!\n", __func__);
            return -1;
        }
        cfg->window[1].to_use = 0;
    }
    // Zero is a real count and is written. A count of 19 passes this test but is refused by the
    // setter, so it stays in the entry and the fixed levels are not reached in that call.
    if (cfg->samples >= 0) {
        if (ops->set_samples(dev, cfg->samples) < 0) {
            ISP_LOGE("BLC_DRV", "[%s]: blc_set_samples fail!!\n", __func__);
            return -1;
        }
        cfg->samples = -1;
    }
    if (cfg->fixed.to_use == 1) {
        if (ops->set_fixed_black_level(dev, &cfg->fixed) < 0) {
            ISP_LOGE("BLC_DRV", "[%s]: blc_set_fixed_black_leve fail!!\n", __func__);
            return -1;
        }
        cfg->fixed.to_use = 0;
    }
    // Also the result for an entry with nothing pending, in which case no register is touched.
    return 0;
}

static const isp_block_texts s_blc_texts = {
    .tag = "BLC_DRV",
    .get_text = "hw_get(&blc->dev)",
    .dup_text = "NULL != hw_query_by_id(blc->dev.id)",
    .register_text = {"blc_dev_register(&blc_devs[0])", "blc_dev_register(&blc_devs[1])"},
    .unregister_text = {"blc_dev_unregister(&blc_devs[0])", "blc_dev_unregister(&blc_devs[1])"},
};

// The blc prefix must match the module init and exit names passed to the initcall below.
ISP_BLOCK_ENTRY_POINTS(blc, isp_block_drv, blc_devs, s_blc_texts)
device_initcall_order(DEVICE_ORDER_ISP_BLC, blc_dev_module_init, blc_dev_module_exit);
