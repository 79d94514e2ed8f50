// Front-end top block.
#include "drivers/fe_top.h"

#include "drivers/drivers_memmap.h"
#include "hal/fe_top_hal.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs the two front-end top blocks from a frame's configuration entry or through single
// setters in an ops table. The do_config path applies the pending parts of the entry in a fixed
// order: control word, crop, the two windows, then Bayer order. Each part is marked consumed once
// its write succeeds, so the entry itself carries the state between calls. Both devices share the
// same ops and differ in id and register base.
#define FE_TOP_BAYER_SHIFT 3

static int fe_top_drv_do_config(isp_block_drv *dev, void *entry);

static int fe_top_drv_set_control(isp_block_drv *dev, int32_t control)
{
    // Negative words are refused because -1 in the configuration entry means no control word is
    // pending.
    if (dev == nullptr || control < 0) {
        ISP_LOGE("FE_TOP_DRV", "[%s]: input param invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + FE_TOP_CONTROL, (uint32_t)control);
    return 0;
}

static int fe_top_drv_set_crop(isp_block_drv *dev, const fe_top_crop_t *crop)
{
    if (dev == nullptr || crop == nullptr) {
        ISP_LOGE("FE_TOP_DRV", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    return fe_top_set_crop(dev->reg_base, crop);
}

static int fe_top_drv_set_window(isp_block_drv *dev, uint32_t index, const fe_top_window_t *window)
{
    if (dev == nullptr || window == nullptr) {
        ISP_LOGE("FE_TOP_DRV", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    return fe_top_set_window(dev->reg_base, index, window);
}

// The Bayer bits are ORed in, not cleared first: the control word written
// just before (normally 1) must have them clear.
static int fe_top_set_bayer(isp_block_drv *dev, uint8_t bayer)
{
    // A missing device reaches the lock as a missing head (the head is the
    // first member), which the lock refuses with 1.
    int ret = hw_lock(reinterpret_cast<hw_dev *>(dev));
    if (ret != 0) {
        ISP_LOG_FAILED("FE_TOP_DRV", "hw_lock(&dev->dev)");
        return ret;
    }
    uint32_t v = hw_reg_read32(dev->reg_base + FE_TOP_CONTROL);
    hw_reg_write32(dev->reg_base + FE_TOP_CONTROL, v | ((uint32_t)bayer << FE_TOP_BAYER_SHIFT));
    // The unlock status becomes the result, so a nonzero return can follow a register write that
    // already took place.
    return hw_unlock(&dev->dev);
}

static int fe_top_set_autogating(isp_block_drv *dev, uint32_t value)
{
    // Tested here, so a missing device gives -1 and a log line, not the lock's own refusal code as
    // in fe_top_set_bayer.
    if (dev == nullptr) {
        ISP_LOGE("FE_TOP_DRV", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    int ret = hw_lock(&dev->dev);
    if (ret != 0) {
        ISP_LOG_FAILED("FE_TOP_DRV", "hw_lock(&dev->dev)");
        return ret;
    }
    hw_reg_write32(dev->reg_base + FE_TOP_AUTOGATING, value);
    return hw_unlock(&dev->dev);
}

static const fe_top_ops s_fe_top_ops = {
    .nop = isp_fe_block_nop,
    .do_config = fe_top_drv_do_config,
    .set_control = fe_top_drv_set_control,
    .set_crop = fe_top_drv_set_crop,
    .set_window = fe_top_drv_set_window,
    .set_bayer = fe_top_set_bayer,
    .set_autogating = fe_top_set_autogating,
};

static void fe_top_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_fe_top_dev_ops = {isp_block_open_nop, isp_block_release_nop, fe_top_drv_dump};

// The order matters: the register and unregister texts below name these devices by the same
// indices.
isp_block_drv fe_top_devs[2] = {
    {.dev = {.refcount = 0, .id = ISP_ISP_FE_1, .name = nullptr, .ops = &s_fe_top_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_FE_TOP_1_BASE, .ops = &s_fe_top_ops},
    {.dev = {.refcount = 0, .id = ISP_ISP_FE_2, .name = nullptr, .ops = &s_fe_top_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_FE_TOP_2_BASE, .ops = &s_fe_top_ops},
};

// A failure returns at once: parts already written stay consumed, while the failed part and those
// after it stay pending in the entry.
static int fe_top_drv_do_config(isp_block_drv *fe_top, void *entry)
{
    fe_top_cfg_t *cfg = static_cast<fe_top_cfg_t *>(entry);
    if (fe_top == nullptr || cfg == nullptr) {
        ISP_LOGE("FE_TOP_DRV", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    // Zero counts as a real control word and is written. This step must precede the Bayer step,
    // since it replaces the whole register and would wipe Bayer bits set earlier.
    if (cfg->control >= 0) {
        if (fe_top_set_control(fe_top->reg_base, cfg->control) < 0) {
            ISP_LOGE("FE_TOP_DRV", "[%s]: fe_top_set_control fail!!\n", __func__);
            return -1;
        }
        cfg->control = -1;
    }
    if (cfg->crop.to_use != 0) {
        if (fe_top_set_crop(fe_top->reg_base, &cfg->crop) < 0) {
            ISP_LOGE("FE_TOP_DRV", "[%s]: fe_top_set_crop fail!!\n", __func__);
            return -1;
        }
        cfg->crop.to_use = 0;
    }
    // Window index 0 is the acquisition window and index 1 the output window.
    if (cfg->acq_window.to_use != 0) {
        if (fe_top_set_window(fe_top->reg_base, 0, &cfg->acq_window) < 0) {
            ISP_LOGE("FE_TOP_DRV", "[%s]: fe top set acq window fail!!\n", __func__);
            return -1;
        }
        cfg->acq_window.to_use = 0;
    }
    if (cfg->out_window.to_use != 0) {
        if (fe_top_set_window(fe_top->reg_base, 1, &cfg->out_window) < 0) {
            ISP_LOGE("FE_TOP_DRV", "[%s]: fe top set out window fail!!\n", __func__);
            return -1;
        }
        cfg->out_window.to_use = 0;
    }
    // The marker is compared at full width, before the value is cut to 8 bits below.
    if (cfg->bayer == FE_TOP_BAYER_UNSET)
        return 0;
    uint8_t tmp = (uint8_t)(cfg->bayer & 0xFFu);
    // Goes through the ops table to the locked read-modify-write: with control word 1 and Bayer
    // value 2, the register becomes 1 | (2 << 3) = 0x11.
    int ret = static_cast<const fe_top_ops *>(fe_top->ops)->set_bayer(fe_top, tmp);
    // The lock's refusal code is positive, so callers must test for nonzero, not just for negative
    // results.
    if (ret != 0) {
        ISP_LOG_FAILED("FE_TOP_DRV", "fe_top->ops->set_bayer(fe_top, tmp)");
        return ret;
    }
    cfg->bayer = FE_TOP_BAYER_UNSET;
    return 0;
}

static const isp_block_texts s_fe_top_texts = {
    .tag = "FE_TOP_DRV",
    .get_text = "hw_get(&fe_top->dev)",
    .dup_text = "NULL != hw_query_by_id(fe_top->dev.id)",
    .register_text = {"fe_top_dev_register(&fe_top_devs[0])", "fe_top_dev_register(&fe_top_devs[1])"},
    .unregister_text = {"fe_top_dev_unregister(&fe_top_devs[0])", "fe_top_dev_unregister(&fe_top_devs[1])"},
};

ISP_BLOCK_ENTRY_POINTS(fe_top, isp_block_drv, fe_top_devs, s_fe_top_texts)
device_initcall_order(DEVICE_ORDER_ISP_FE_TOP, fe_top_dev_module_init, fe_top_dev_module_exit);
