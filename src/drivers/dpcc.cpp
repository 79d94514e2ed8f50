// Defect-pixel correction block: driven as a whole tuning image; the method
// sets and the bad-pixel table have setters of their own.
#include "drivers/dpcc.h"

#include <cstring>

#include "drivers/drivers_memmap.h"
#include "hal/dpcc_hal.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Writes a dpcc_cfg_t record to the registers of one pipe's block. cfg_tab_set_dpcc_config stores
// a tuning image in a table entry, and dpcc_drv_do_config walks such a record through the setters
// of the ops table. A field is reset to its unset value after its setter succeeds, so applying the
// record again does not repeat it. The first failure ends the walk: fields before it are consumed,
// the rest stay pending.
#define DPCC_MODE 0x00u
#define DPCC_OUT_MODE 0x04u
#define DPCC_SET_USE 0x08u
#define DPCC_BPT_CTRL 0x5Cu
#define DPCC_BP_NUM 0x60u
#define DPCC_BPT_ADDR 0x64u
#define DPCC_BPT_DATA 0x68u
#define DPCC_SETS 3u

// Declared ahead because the ops table below names it, while its body comes after the device
// array.
static int dpcc_drv_do_config(isp_block_drv *dev, void *entry);

// A missing device (or record) is refused with -1: reporting success for it
// would let a caller believe the block was programmed.
static int dpcc_drv_enable(isp_block_drv *dev, int32_t mode)
{
    if (dev == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    // A negative mode would set bits of the register outside the mode's bits 0 and 2.
    if (mode < 0 || mode > 1) {
        ISP_LOGE("DPCC_DRV", "[%s]: dpcc mode out of range!!\n", __func__);
        return -1;
    }
    // The mode goes into bits 0 and 2 alike: mode 1 writes 1 + (1 << 2) = 5 and mode 0 writes 0.
    // The register is written whole, without reading it first.
    hw_reg_write32(dev->reg_base + DPCC_MODE, (uint32_t)mode + ((uint32_t)mode << 2));
    return 0;
}

static int dpcc_drv_set_out_mode(isp_block_drv *dev, int32_t out_mode)
{
    if (dev == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    // Negative values mean "not set" in the record, so they must not reach the register. There is
    // no upper limit.
    if (out_mode < 0) {
        ISP_LOGE("DPCC_DRV", "[%s]: dpcc_out_mode invalid\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + DPCC_OUT_MODE, (uint32_t)out_mode);
    return 0;
}

static int dpcc_drv_set_use(isp_block_drv *dev, uint8_t set_use)
{
    if (dev == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + DPCC_SET_USE, set_use);
    return 0;
}

static int dpcc_drv_set_method_set(isp_block_drv *dev, uint32_t set, const dpcc_method_set_t *record)
{
    if (dev == nullptr || record == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: input addr is NULL!!\n", __func__);
        return -1;
    }
    // Sets are numbered from 1 here, so 0 and 4 are both refused; the record's array counts from
    // 0.
    if (set < 1 || set > DPCC_SETS) {
        ISP_LOGE("DPCC_DRV", "[%s]: use mode out of range!!\n", __func__);
        return -1;
    }
    return dpcc_set_method_set(dev->reg_base, set, record);
}

static int dpcc_drv_set_bpt_ctrl(isp_block_drv *dev, int32_t ctrl)
{
    if (dev == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    if (ctrl < 0) {
        ISP_LOGE("DPCC_DRV", "[%s]: bpt ctrl out of range!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + DPCC_BPT_CTRL, (uint32_t)ctrl);
    return 0;
}

// Writes just the number of entries; the entries themselves go through dpcc_drv_set_config_bpt.
static int dpcc_drv_set_bp_num(isp_block_drv *dev, int32_t count)
{
    if (dev == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    if (count < 0) {
        ISP_LOGE("DPCC_DRV", "[%s]: bpt num out of range!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + DPCC_BP_NUM, (uint32_t)count);
    return 0;
}

static int dpcc_drv_set_config_bpt(isp_block_drv *dev, const uint16_t *table, int32_t count)
{
    if (dev == nullptr || table == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: input address is NULL!!\n", __func__);
        return -1;
    }
    if (count < 0) {
        ISP_LOGE("DPCC_DRV", "[%s]: bpt num out of range!!\n", __func__);
        return -1;
    }
    // The address is written once and every entry then goes to the same data register, so the loop
    // relies on the block advancing its own position from 0. With a count of 0 just the address is
    // written.
    hw_reg_write32(dev->reg_base + DPCC_BPT_ADDR, 0);
    for (int32_t i = 0; i < count; i++)
        hw_reg_write32(dev->reg_base + DPCC_BPT_DATA, table[i]);
    return 0;
}

static const dpcc_ops s_dpcc_ops = {
    .nop = isp_fe_block_nop,
    .do_config = dpcc_drv_do_config,
    .enable = dpcc_drv_enable,
    .set_out_mode = dpcc_drv_set_out_mode,
    .set_use = dpcc_drv_set_use,
    .set_method_set = dpcc_drv_set_method_set,
    .set_bpt_ctrl = dpcc_drv_set_bpt_ctrl,
    .set_bp_num = dpcc_drv_set_bp_num,
    .set_config_bpt = dpcc_drv_set_config_bpt,
};

static void dpcc_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_dpcc_dev_ops = {isp_block_open_nop, isp_block_release_nop, dpcc_drv_dump};

// Each device carries its own register base, so the setters need no pipe index.
isp_block_drv dpcc_devs[2] = {
    {.dev = {.refcount = 0, .id = ISP_DPCC_1, .name = nullptr, .ops = &s_dpcc_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_DPCC_1_BASE, .ops = &s_dpcc_ops},
    {.dev = {.refcount = 0, .id = ISP_DPCC_2, .name = nullptr, .ops = &s_dpcc_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_DPCC_2_BASE, .ops = &s_dpcc_ops},
};

// The tuning flag is left set: the image is written again at every
// application of an entry that carries it.
static int dpcc_drv_do_config(isp_block_drv *dev, void *entry)
{
    dpcc_cfg_t *cfg = static_cast<dpcc_cfg_t *>(entry);
    if (dev == nullptr || cfg == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: input params is NULL!!\n", __func__);
        return -1;
    }
    // The cast is unchecked: a device passed here must carry a dpcc_ops table.
    const dpcc_ops *ops = static_cast<const dpcc_ops *>(dev->ops);
    // This is the first step, so a mode that is neither unset, 0 nor 1 fails the call before any
    // register is written.
    if (cfg->mode != DPCC_MODE_UNSET) {
        if (ops->enable(dev, cfg->mode) != 0) {
            ISP_LOGE("DPCC_DRV", "[%s]: dpcc_enable fail!!\n", __func__);
            return -1;
        }
        cfg->mode = DPCC_MODE_UNSET;
    }
    if (cfg->dpcc_output_mode >= 0) {
        ISP_LOGD("DPCC_DRV", "[%s]: table->dpcc_output_mode = %d\n", __func__, (int)cfg->dpcc_output_mode);
        if (ops->set_out_mode(dev, cfg->dpcc_output_mode) != 0) {
            ISP_LOGE("DPCC_DRV", "[%s]: dpcc_set_out_mode fail!!\n", __func__);
            return -1;
        }
        cfg->dpcc_output_mode = -1;
    }
    if (cfg->set_use >= 0) {
        ISP_LOGD("DPCC_DRV", "[%s]: dpcc_set_use = %d\n", __func__, (int)cfg->set_use);
        // Just the low byte is passed on: a set_use of 0x103 is written as 0x03.
        if (ops->set_use(dev, (uint8_t)(cfg->set_use & 0xFF)) != 0) {
            ISP_LOGE("DPCC_DRV", "[%s]: dpcc_set_use fail!!\n", __func__);
            return -1;
        }
        cfg->set_use = -1;
    }
    for (uint32_t set = 1; set <= DPCC_SETS; set++) {
        dpcc_method_set_t &rec = cfg->method_set[set - 1];
        if (rec.to_use == 0)
            continue;
        if (ops->set_method_set(dev, set, &rec) != 0)
            return -1;
        // Cleared after the write succeeded, so a set that failed stays marked for the next
        // application.
        rec.to_use = 0;
    }
    if (cfg->bpt_ctrl >= 0) {
        if (ops->set_bpt_ctrl(dev, cfg->bpt_ctrl) != 0)
            return -1;
        cfg->bpt_ctrl = -1;
    }
    // The count is copied before the field is reset, because the table write below still needs it.
    // A bpt pointer must come with a bp_num in the same application: with bp_num still at -1,
    // set_config_bpt refuses the count and the call fails.
    int32_t count = cfg->bp_num;
    if (count >= 0) {
        if (ops->set_bp_num(dev, count) != 0)
            return -1;
        cfg->bp_num = -1;
    }
    if (cfg->bpt != nullptr) {
        if (ops->set_config_bpt(dev, cfg->bpt, count) != 0)
            return -1;
        // The record only borrows the list: the pointer is dropped, not freed, so the memory must
        // stay valid until the entry has been applied.
        cfg->bpt = nullptr;
    }
    // Runs last, so where the image and a field above reach the same register, the image's value
    // is the one that remains.
    if (cfg->tuning_to_use != 0) {
        if (dpcc_set_tunning_config(dev->reg_base, cfg->reg_in) != 0) {
            ISP_LOGE("DPCC_DRV", "[%s]: dpcc_set_tunning_config fail!!\n", __func__);
            return -1;
        }
    }
    return 0;
}

static const isp_block_texts s_dpcc_texts = {
    .tag = "DPCC_DRV",
    .get_text = "hw_get(&dpcc->dev)",
    .dup_text = "NULL != hw_query_by_id(dpcc->dev.id)",
    .register_text = {"dpcc_dev_register(&dpcc_devs[0])", "dpcc_dev_register(&dpcc_devs[1])"},
    .unregister_text = {"dpcc_dev_unregister(&dpcc_devs[0])", "dpcc_dev_unregister(&dpcc_devs[1])"},
};

// Expands to the entry points with the dpcc prefix, among them the module init and exit functions
// registered on the next line.
ISP_BLOCK_ENTRY_POINTS(dpcc, isp_block_drv, dpcc_devs, s_dpcc_texts)
device_initcall_order(DEVICE_ORDER_ISP_DPCC, dpcc_dev_module_init, dpcc_dev_module_exit);

int cfg_tab_set_dpcc_config(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const uint32_t *reg_in)
{
    // The index is unsigned, so one upper bound is enough to protect the fe_cfg access below.
    if (pipe_idx > PIPE_2) {
        ISP_LOGE("DPCC_DRV", "[%s]: pipe index out of range!\n", __func__);
        return -1;
    }
    if (cfg_tbl == nullptr || reg_in == nullptr) {
        ISP_LOGE("DPCC_DRV", "[%s]: input params is NULL!!\n", __func__);
        return -1;
    }
    dpcc_cfg_t &cfg = cfg_tbl->fe_cfg[pipe_idx].dpcc_cfg;
    // The length comes from the record's array, so reg_in must hold at least that many bytes. The
    // image is copied, and the caller may reuse its buffer afterwards.
    memcpy(cfg.reg_in, reg_in, sizeof(cfg.reg_in));
    cfg.tuning_to_use = 1;
    return 0;
}
