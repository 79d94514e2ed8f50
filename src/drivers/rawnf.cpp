// Raw noise-filter block.
#include "drivers/rawnf.h"

#include <cstring>

#include "drivers/drivers_memmap.h"
#include "hal/rawnf_hal.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Writes pending noise-filter settings to the registers of one of two pipes.
// cfg_tab_set_rawnf_config copies a register image into the pipe's table entry and marks it;
// rawnf_drv_do_config later applies each marked part and clears its mark once the write has
// succeeded. The image goes last, so where a single setting and the image touch the same register,
// the image's word stays.
static int rawnf_drv_do_config(isp_block_drv *dev, void *entry);

static const rawnf_drv_ops s_rawnf_ops = {
    .nop = isp_fe_block_nop,
    .do_config = rawnf_drv_do_config,
    .empty = {},
};

// Prints nothing; it fills the dump slot of the device operations.
static void rawnf_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_rawnf_dev_ops = {isp_block_open_nop, isp_block_release_nop, rawnf_drv_dump};

// Both devices share one set of operations and differ in id and reg_base, which is how one
// do_config serves both pipes.
isp_block_drv rawnf_drvs[2] = {
    {.dev = {.refcount = 0, .id = ISP_RAWNF_1, .name = nullptr, .ops = &s_rawnf_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_RAWNF_1_BASE, .ops = &s_rawnf_ops},
    {.dev = {.refcount = 0, .id = ISP_RAWNF_2, .name = nullptr, .ops = &s_rawnf_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_RAWNF_2_BASE, .ops = &s_rawnf_ops},
};

int rawnf_set_all_config(uint32_t reg_base, const uint32_t *reg_out)
{
    if (reg_base == 0 || reg_out == nullptr) {
        ISP_LOGE("RAWNF_DRV", "[%s]: input parameters invalid!!\n", __func__);
        return -1;
    }
    // Word i goes to reg_base + 4 * i, so word 5 lands at offset 0x14. Whole words are written
    // with no read first, so reg_out must hold RAWNF_IMAGE_WORDS complete values.
    for (uint32_t i = 0; i < RAWNF_IMAGE_WORDS; i++)
        hw_reg_write32(reg_base + 4 * i, reg_out[i]);
    return 0;
}

static int rawnf_drv_do_config(isp_block_drv *dev, void *entry)
{
    rawnf_cfg_t *cfg = static_cast<rawnf_cfg_t *>(entry);
    if (dev == nullptr || cfg == nullptr) {
        ISP_LOGE("RAWNF_DRV", "[%s]: input param is NULL!!\n", __func__);
        return -1;
    }
    uint32_t base = dev->reg_base;
    // The mode has no flag: 0 and above is pending, and -1 means already applied.
    if (cfg->mode >= 0) {
        if (rawnf_set_mode(base, cfg->mode) != 0) {
            ISP_LOGE("RAWNF_DRV", "[%s]: rawnf_set_mode fail!!\n", __func__);
            return -1;
        }
        cfg->mode = -1;
    }
    if (cfg->spatial.to_use != 0) {
        if (rawnf_set_spatial_strength(base, &cfg->spatial) != 0) {
            ISP_LOGE("RAWNF_DRV", "[%s]: rawnf_set_spatial_strength fail!!\n", __func__);
            return -1;
        }
        cfg->spatial.to_use = 0;
    }
    // One record feeds four setters, and its mark falls only after all four succeed. If the third
    // fails, the next call runs the first two again.
    if (cfg->noise.to_use != 0) {
        if (rawnf_set_s_weight(base, &cfg->noise) != 0) {
            ISP_LOGE("RAWNF_DRV", "[%s]: rawnf_set_s_weight fail!!\n", __func__);
            return -1;
        }
        if (rawnf_set_noise_filter(base, &cfg->noise) != 0) {
            ISP_LOGE("RAWNF_DRV", "[%s]: rawnf_set_noise_filter fail!!\n", __func__);
            return -1;
        }
        if (rawnf_set_gic(base, &cfg->noise) != 0) {
            ISP_LOGE("RAWNF_DRV", "[%s]: rawnf_set_gic fail!!\n", __func__);
            return -1;
        }
        if (rawnf_set_lsc_gain_denoise(base, &cfg->noise) != 0) {
            ISP_LOGE("RAWNF_DRV", "[%s]: rawnf_set_lsc_gain_denoise fail!!\n", __func__);
            return -1;
        }
        cfg->noise.to_use = 0;
    }
    if (cfg->image_to_use != 0) {
        // Not logged here, because the callee reports its own bad arguments.
        if (rawnf_set_all_config(base, cfg->reg_out) != 0)
            return -1;
        cfg->image_to_use = 0;
    }
    return 0;
}

static const isp_block_texts s_rawnf_texts = {
    .tag = "RAWNF_DRV",
    .get_text = "hw_get(&rawnf->dev)",
    .dup_text = "NULL != hw_query_by_id(rawnf->dev.id)",
    .register_text = {"rawnf_dev_register(&rawnf_drvs[0])", "rawnf_dev_register(&rawnf_drvs[1])"},
    .unregister_text = {"rawnf_dev_unregister(&rawnf_drvs[0])", "rawnf_dev_unregister(&rawnf_drvs[1])"},
};

// Supplies the device entry points, among them the module pair named in the init call below.
ISP_BLOCK_ENTRY_POINTS(rawnf, isp_block_drv, rawnf_drvs, s_rawnf_texts)
device_initcall_order(DEVICE_ORDER_ISP_RAWNF, rawnf_dev_module_init, rawnf_dev_module_exit);

int cfg_tab_set_rawnf_config(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const uint32_t *reg_out)
{
    // The index is unsigned, so this one test keeps it inside the table.
    if (pipe_idx > PIPE_2) {
        ISP_LOGE("RAWNF_DRV", "[%s]: pipe index out of range!\n", __func__);
        return -1;
    }
    if (cfg_tbl == nullptr || reg_out == nullptr) {
        ISP_LOGE("RAWNF_DRV", "[%s]: input params is NULL!!\n", __func__);
        return -1;
    }
    rawnf_cfg_t &cfg = cfg_tbl->fe_cfg[pipe_idx].rawnf_cfg;
    // The length comes from the destination, so the caller's array must be at least that long. A
    // second call before the entry is applied replaces the first image.
    memcpy(cfg.reg_out, reg_out, sizeof(cfg.reg_out));
    cfg.image_to_use = 1;
    return 0;
}
