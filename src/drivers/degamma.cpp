// Degamma block.
#include "drivers/degamma.h"

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs the two degamma instances through registers relative to each one's base. A caller fills
// a degamma_cfg_t, and degamma_drv_do_config passes its pending parts through the ops table to the
// small register writers, in the order mode, scale, curves, active curve. Each part is marked as
// done once written, so the record also serves as the list of work still open. The first failure
// ends the call and leaves the later parts pending.
#define DEGAMMA_MODE 0x00u
#define DEGAMMA_ACTIVE_CURVE 0x08u
#define DEGAMMA_LUTSCL 0x0Cu
// Each curve takes three tables of 0x180 bytes, so curve 0 ends at 0x580, below the start of curve
// 1.
#define DEGAMMA_CURVE_0 0x100u
#define DEGAMMA_CURVE_1 0x600u
#define DEGAMMA_TABLE_STRIDE 0x180u   // 96 words

// Declared ahead because the ops table names it, while its body follows the device table.
static int degamma_drv_do_config(isp_block_drv *dev, void *entry);

static int degamma_drv_enable(isp_block_drv *dev, int32_t mode)
{
    if (dev == nullptr) {
        ISP_LOGE("DEGAMMA_DRV", "[%s]: base_addr == NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + DEGAMMA_MODE, (uint32_t)mode);
    return 0;
}

static int degamma_drv_set_lutscl(isp_block_drv *dev, int32_t lutscl)
{
    if (dev == nullptr || dev->reg_base == 0) {
        ISP_LOGE("DEGAMMA_DRV", "[%s]: invalid paramters!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + DEGAMMA_LUTSCL, (uint32_t)lutscl);
    return 0;
}

static int degamma_drv_set_lut(isp_block_drv *dev, int32_t curve_id, const degamma_lut_t *slot)
{
    if (dev == nullptr || slot == nullptr) {
        ISP_LOGE("DEGAMMA_DRV", "[%s]: invalid paramters!!\n", __func__);
        return -1;
    }
    // Only the none value is refused; any other id that is not curve 0 is written to the curve 1
    // area, so callers must pass one of the two curve ids.
    if (curve_id == DEGAMMA_CURVE_NONE) {
        ISP_LOGE("DEGAMMA_DRV", "[%s]: curve id is invalid!!\n", __func__);
        return -1;
    }
    uint32_t base = dev->reg_base + (curve_id == DEGAMMA_USE_CURVE_0 ? DEGAMMA_CURVE_0 : DEGAMMA_CURVE_1);
    // slot->curve holds the three tables back to back, and one pass writes word k of each. For
    // curve 1, word 1 goes to offsets 0x604, 0x784 and 0x904.
    for (uint32_t k = 0; k < DEGAMMA_TABLE_WORDS; k++) {
        hw_reg_write32(base + 4 * k, slot->curve[k]);
        hw_reg_write32(base + DEGAMMA_TABLE_STRIDE + 4 * k, slot->curve[DEGAMMA_TABLE_WORDS + k]);
        hw_reg_write32(base + 2 * DEGAMMA_TABLE_STRIDE + 4 * k, slot->curve[2 * DEGAMMA_TABLE_WORDS + k]);
    }
    return 0;
}

static int degamma_drv_set_active_curve(isp_block_drv *dev, int32_t curve)
{
    if (dev == nullptr) {
        ISP_LOGE("DEGAMMA_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + DEGAMMA_ACTIVE_CURVE, (uint32_t)curve);
    return 0;
}

static const degamma_ops s_degamma_ops = {
    .nop = isp_fe_block_nop,
    .do_config = degamma_drv_do_config,
    .enable = degamma_drv_enable,
    .set_lut = degamma_drv_set_lut,
    .set_lutscl = degamma_drv_set_lutscl,
    .set_active_curve = degamma_drv_set_active_curve,
};

static void degamma_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_degamma_dev_ops = {isp_block_open_nop, isp_block_release_nop, degamma_drv_dump};

// Both instances share the same operations and differ in id and register base. The order matches
// the register and unregister texts below.
isp_block_drv degamma_devs[2] = {
    {.dev = {.refcount = 0, .id = ISP_DGAMMA_1, .name = nullptr, .ops = &s_degamma_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_DGAMMA_1_BASE, .ops = &s_degamma_ops},
    {.dev = {.refcount = 0, .id = ISP_DGAMMA_2, .name = nullptr, .ops = &s_degamma_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_DGAMMA_2_BASE, .ops = &s_degamma_ops},
};

// The active-curve word is applied after the curves, so that a curve loaded
// in the same frame is complete before it is selected.
static int degamma_drv_do_config(isp_block_drv *dev, void *entry)
{
    degamma_cfg_t *cfg = static_cast<degamma_cfg_t *>(entry);
    if (dev == nullptr || cfg == nullptr) {
        ISP_LOGE("DEGAMMA_DRV", "[%s]: paramters is NULL!!\n", __func__);
        return -1;
    }
    const degamma_ops *ops = static_cast<const degamma_ops *>(dev->ops);
    // A field at its unset value is skipped, so the register keeps what it had. Resetting the
    // field only after success means a repeated call does not write it again, and a failed write
    // remains pending.
    if (cfg->mode != DEGAMMA_UNSET) {
        if (ops->enable(dev, cfg->mode) < 0) {
            ISP_LOGE("DEGAMMA_DRV", "[%s]: degamma_enable fail!!\n", __func__);
            return -1;
        }
        cfg->mode = DEGAMMA_UNSET;
    }
    // Any negative value means nothing to do; 0 is a real scale and is written.
    if (cfg->lutscl >= 0) {
        if (ops->set_lutscl(dev, cfg->lutscl) != 0) {
            ISP_LOGE("DEGAMMA_DRV", "[%s]: set lutscl fail\n", __func__);
            return -1;
        }
        cfg->lutscl = -1;
    }
    // The two curves have separate flags, so a frame can load one while the other stays selected
    // and unchanged.
    if (cfg->lut[0].to_use != 0) {
        if (ops->set_lut(dev, DEGAMMA_USE_CURVE_0, &cfg->lut[0]) < 0) {
            ISP_LOGE("DEGAMMA_DRV", "[%s]: set lut0 fail!!\n", __func__);
            return -1;
        }
        cfg->lut[0].to_use = 0;
    }
    if (cfg->lut[1].to_use != 0) {
        if (ops->set_lut(dev, DEGAMMA_USE_CURVE_1, &cfg->lut[1]) < 0) {
            ISP_LOGE("DEGAMMA_DRV", "[%s]: set lut1 fail!!\n", __func__);
            return -1;
        }
        cfg->lut[1].to_use = 0;
    }
    // Reached only when the curve loads above succeeded, so a failed load does not switch the
    // curve.
    if (cfg->active_curve != DEGAMMA_UNSET) {
        if (ops->set_active_curve(dev, cfg->active_curve) < 0) {
            ISP_LOGE("DEGAMMA_DRV", "[%s]: set active curve fail!!\n", __func__);
            return -1;
        }
        cfg->active_curve = DEGAMMA_UNSET;
    }
    return 0;
}

static const isp_block_texts s_degamma_texts = {
    .tag = "DEGAMMA_DRV",
    .get_text = "hw_get(&degamma->dev)",
    .dup_text = "NULL != hw_query_by_id(degamma->dev.id)",
    .register_text = {"degamma_dev_register(&degamma_devs[0])", "degamma_dev_register(&degamma_devs[1])"},
    .unregister_text = {"degamma_dev_unregister(&degamma_devs[0])", "degamma_dev_unregister(&degamma_devs[1])"},
};

ISP_BLOCK_ENTRY_POINTS(degamma, isp_block_drv, degamma_devs, s_degamma_texts)
device_initcall_order(DEVICE_ORDER_ISP_DEGAMMA, degamma_dev_module_init, degamma_dev_module_exit);
