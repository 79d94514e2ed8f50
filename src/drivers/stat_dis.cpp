// DIS statistics block.
#include "drivers/stat_dis.h"

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs the two front-end statistics blocks and reads back their motion deltas. A pending
// stat_dis_cfg_t goes through do_config, which takes the steps config, window and segments in that
// order and reaches the setters through the ops table stored in the device. do_update goes the
// other way and fills the caller's table with sign-extended deltas. Both devices share one ops
// table and differ only in id and register base, so the setters address registers relative to
// dev->reg_base. The markers inside the entry record which steps are still to be written.
#define STAT_DIS_CONFIG 0x00u
#define STAT_DIS_RESET_DONE 0x04u
#define STAT_DIS_H_OFFSET 0x08u
#define STAT_DIS_V_OFFSET 0x0Cu
#define STAT_DIS_H_SIZE 0x10u
#define STAT_DIS_V_SIZE 0x14u
#define STAT_DIS_H_SEGMENT 0x18u
#define STAT_DIS_V_SEGMENT 0x1Cu
#define STAT_DIS_DELTA 0x20u
#define STAT_DIS_DELTA_MASK 0xFFFu
#define STAT_DIS_DELTA_SIGN 0x800u
#define STAT_DIS_DELTA_RANGE 4096

// Declared ahead because the ops table below names them, while their bodies call the setters back
// through that same table.
static int stat_dis_drv_do_config(isp_block_drv *dev, void *entry);
static int stat_dis_drv_do_update(isp_block_drv *dev, stat_dis_update_t *update);

// A negative value is refused because do_config uses negative numbers to mean that no value is
// pending; zero is a valid setting.
static int stat_dis_drv_config(isp_block_drv *dev, int32_t value)
{
    if (dev == nullptr || value < 0) {
        ISP_LOGE("STAT_DIS_DRV", "[%s]: input param invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + STAT_DIS_CONFIG, (uint32_t)value);
    return 0;
}

// Neither do_config nor do_update issues this write, so it is a separate step for whoever holds
// the ops table.
static int stat_dis_drv_reset_done(isp_block_drv *dev)
{
    if (dev == nullptr) {
        ISP_LOGE("STAT_DIS_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + STAT_DIS_RESET_DONE, 1u);
    return 0;
}

// The window's own to_use flag is not looked at here; do_config tests it before the call and
// clears it afterwards.
static int stat_dis_drv_set_window(isp_block_drv *dev, const stat_dis_window_t *window)
{
    if (dev == nullptr || window == nullptr) {
        ISP_LOGE("STAT_DIS_DRV", "[%s]: input param invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + STAT_DIS_H_OFFSET, window->h_offset);
    hw_reg_write32(dev->reg_base + STAT_DIS_V_OFFSET, window->v_offset);
    hw_reg_write32(dev->reg_base + STAT_DIS_H_SIZE, window->h_size);
    hw_reg_write32(dev->reg_base + STAT_DIS_V_SIZE, window->v_size);
    return 0;
}

static int stat_dis_drv_set_segment(isp_block_drv *dev, int32_t h_segment, int32_t v_segment)
{
    if (dev == nullptr) {
        ISP_LOGE("STAT_DIS_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    // Both values are checked before the first write, so a bad vertical segment cannot leave a new
    // horizontal one behind.
    if (h_segment < 0 || v_segment < 0) {
        ISP_LOGE("STAT_DIS_DRV", "[%s]: segment is invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + STAT_DIS_H_SEGMENT, (uint32_t)h_segment);
    hw_reg_write32(dev->reg_base + STAT_DIS_V_SEGMENT, (uint32_t)v_segment);
    return 0;
}

// The deltas are 12-bit two's complement values; the bits above are not
// part of them.
static int stat_dis_drv_get_delta_val(isp_block_drv *dev, int16_t *delta)
{
    if (dev == nullptr) {
        ISP_LOGE("STAT_DIS_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    if (delta == nullptr) {
        ISP_LOGE("STAT_DIS_DRV", "[%s]: delta addr is NULL!!\n", __func__);
        return -1;
    }
    // The caller's array must have room for STAT_DIS_DELTA_NUM entries, one for each 32-bit
    // register.
    for (uint32_t i = 0; i < STAT_DIS_DELTA_NUM; i++) {
        int32_t v = (int32_t)(hw_reg_read32(dev->reg_base + STAT_DIS_DELTA + 4 * i) & STAT_DIS_DELTA_MASK);
        // Bit 11 is the sign. 0x7FF stays 2047, 0x800 becomes 2048 - 4096 = -2048 and 0xFFF
        // becomes 4095 - 4096 = -1, so the result fits int16_t.
        if (v & STAT_DIS_DELTA_SIGN)
            v -= STAT_DIS_DELTA_RANGE;
        delta[i] = (int16_t)v;
    }
    return 0;
}

// do_config and do_update cast dev->ops to this type without a check, so a device passed to them
// must carry a stat_dis_ops table. C++ wants the designators in the order the struct declares its
// members.
static const stat_dis_ops s_stat_dis_ops = {
    .nop = isp_fe_block_nop,
    .do_config = stat_dis_drv_do_config,
    .do_update = stat_dis_drv_do_update,
    .config = stat_dis_drv_config,
    .reset_done = stat_dis_drv_reset_done,
    .set_window = stat_dis_drv_set_window,
    .set_segment = stat_dis_drv_set_segment,
    .empty = nullptr,
    .get_delta_val = stat_dis_drv_get_delta_val,
};

// Does nothing when called through the device ops; stat_dis_drv_config_dump is the function that
// logs the registers.
static void stat_dis_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_stat_dis_dev_ops = {isp_block_open_nop, isp_block_release_nop, stat_dis_drv_dump};

isp_block_drv stat_dis_devs[2] = {
    {.dev = {.refcount = 0, .id = ISP_STATDIS_1, .name = nullptr, .ops = &s_stat_dis_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_STATDIS_1_BASE, .ops = &s_stat_dis_ops},
    {.dev = {.refcount = 0, .id = ISP_STATDIS_2, .name = nullptr, .ops = &s_stat_dis_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_STATDIS_2_BASE, .ops = &s_stat_dis_ops},
};

// The entry's flag is cleared before anything is written: a failed step
// leaves the entry alone until a setter raises it again.
static int stat_dis_drv_do_config(isp_block_drv *dev, void *entry)
{
    stat_dis_cfg_t *cfg = static_cast<stat_dis_cfg_t *>(entry);
    if (dev == nullptr || cfg == nullptr) {
        ISP_LOGE("STAT_DIS_DRV", "[%s]: input param invalid!!\n", __func__);
        return -1;
    }
    // An entry that is not raised counts as success, so calling this with nothing pending costs no
    // register access.
    if (cfg->to_use == 0)
        return 0;
    cfg->to_use = 0;
    const stat_dis_ops *ops = static_cast<const stat_dis_ops *>(dev->ops);
    int ret;
    // A value that was written is replaced by -1, so a later pass does not write it again. If the
    // window step then fails, config is already done while window.to_use is still set, and the
    // next raised pass resumes at the window.
    if (cfg->config >= 0) {
        ret = ops->config(dev, cfg->config);
        if (ret != 0) {
            ISP_LOGE("STAT_DIS_DRV", "[%s] stat_dis_drv_config fail\n", __func__);
            return ret;
        }
        cfg->config = -1;
    }
    if (cfg->window.to_use != 0) {
        ret = ops->set_window(dev, &cfg->window);
        if (ret != 0) {
            ISP_LOGE("STAT_DIS_DRV", "stat_dis_set_window fail\n");
            return ret;
        }
        cfg->window.to_use = 0;
    }
    // The segments carry no flag and are not reset after the write. They go out again on each
    // later raised pass that gets this far, as long as both are zero or more.
    if (cfg->h_segment >= 0 && cfg->v_segment >= 0) {
        ret = ops->set_segment(dev, cfg->h_segment, cfg->v_segment);
        if (ret != 0) {
            ISP_LOGE("STAT_DIS_DRV", "stat_dis_set_segment fail\n");
            return ret;
        }
    }
    return 0;
}

static int stat_dis_drv_do_update(isp_block_drv *stat_dis, stat_dis_update_t *table)
{
    if (stat_dis == nullptr) {
        ISP_LOGE("STAT_DIS_DRV", "stat_dis dev NULL!!\n");
        return -1;
    }
    // A missing table is turned into a null delta pointer rather than dereferenced; get_delta_val
    // then logs it and returns -1.
    int ret = static_cast<const stat_dis_ops *>(stat_dis->ops)->get_delta_val(stat_dis, table ? table->delta : nullptr);
    if (ret != 0)
        ISP_LOG_FAILED("STAT_DIS_DRV", "stat_dis->ops->get_delta_val(stat_dis, table->delta)");
    return ret;
}

int stat_dis_drv_config_dump(isp_block_drv *dev)
{
    if (dev == nullptr) // no device: no register base to read through
        return -1;
    // Values are printed as signed integers, so a register with bit 31 set shows up as a negative
    // number.
    uint32_t b = dev->reg_base;
    ISP_LOGE("STAT_DIS_DRV", "config = %d\n", (int)hw_reg_read32(b + STAT_DIS_CONFIG));
    ISP_LOGE("STAT_DIS_DRV", "window->h_offset = %d\n", (int)hw_reg_read32(b + STAT_DIS_H_OFFSET));
    ISP_LOGE("STAT_DIS_DRV", "window->v_offset = %d\n", (int)hw_reg_read32(b + STAT_DIS_V_OFFSET));
    ISP_LOGE("STAT_DIS_DRV", "window->h_size = %d\n", (int)hw_reg_read32(b + STAT_DIS_H_SIZE));
    ISP_LOGE("STAT_DIS_DRV", "window->v_size = %d\n", (int)hw_reg_read32(b + STAT_DIS_V_SIZE));
    ISP_LOGE("STAT_DIS_DRV", "h_segment = %d\n", (int)hw_reg_read32(b + STAT_DIS_H_SEGMENT));
    ISP_LOGE("STAT_DIS_DRV", "v_segment = %d\n", (int)hw_reg_read32(b + STAT_DIS_V_SEGMENT));
    return 0;
}

static const isp_block_texts s_stat_dis_texts = {
    .tag = "STAT_DIS_DRV",
    .get_text = "hw_get(&stat_dis->dev)",
    .dup_text = "NULL != hw_query_by_id(stat_dis->dev.id)",
    .register_text = {"stat_dis_dev_register(&stat_dis_devs[0])", "stat_dis_dev_register(&stat_dis_devs[1])"},
    .unregister_text = {"stat_dis_dev_unregister(&stat_dis_devs[0])", "stat_dis_dev_unregister(&stat_dis_devs[1])"},
};

ISP_BLOCK_ENTRY_POINTS(stat_dis, isp_block_drv, stat_dis_devs, s_stat_dis_texts)
device_initcall_order(DEVICE_ORDER_ISP_STAT_DIS, stat_dis_dev_module_init, stat_dis_dev_module_exit);
