// Lens-shading block.
#include "drivers/lsc.h"

#include <cstring>

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs two lens-shading blocks with a mode, a four-channel gain table, and gradients with
// sector sizes. The cfg_tab_ setters leave pending settings in a pipe's lsc_cfg without touching
// hardware; lsc_drv_do_config takes such an lsc_cfg_t, writes what is pending through the ops
// table and clears each part once written. Gain tables alternate between two LUTs in the block,
// and the select register is the only record of which one was chosen last.
#define LSC_MODE 0x00u
#define LSC_WADDR 0x04u     // four channels
#define LSC_WDATA 0x14u     // four channels
// Each value register holds two 16-bit values, so the 0x18 bytes up to LSC_GRAD_2 have room for
// six words, or twelve values. The sector registers repeat the same spacing.
#define LSC_GRAD_1 0x24u
#define LSC_GRAD_2 0x3Cu
#define LSC_SECTOR_1 0x4Cu
#define LSC_SECTOR_2 0x64u
#define LSC_SELECT 0x74u
#define LSC_LUT_1_ADDR 204u  // words per channel and LUT
#define LSC_SAMPLE_MASK 0xFFFFu

static int lsc_drv_do_config(isp_block_drv *dev, void *entry);

static int lsc_drv_set_mode(isp_block_drv *dev, int32_t mode)
{
    if (dev == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    // LSC_MODE_UNSET marks "no change" in a configuration and is never written to the register.
    if (mode == LSC_MODE_UNSET) {
        ISP_LOGE("LSC_DRV", "[%s]: mode is not invalid, need not to reconfig!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + LSC_MODE, (uint32_t)mode);
    return 0;
}

// Two samples per word. A gain is 16 bits; anything above would carry into
// its neighbour, so each sample is masked before packing.
static uint32_t lsc_pack(uint32_t first, uint32_t second)
{
    return (first & LSC_SAMPLE_MASK) | ((second & LSC_SAMPLE_MASK) << 16);
}

// Loads a table into the LUT that LSC_SELECT does not name: with 0 selected, target is 1 and
// writing starts at word 204; with 1 selected, it goes back to word 0.
static int lsc_drv_config_table(isp_block_drv *dev, const lsc_lut_cfg_t *table)
{
    if (dev == nullptr || table == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: params is NULL!!\n", __func__);
        return -1;
    }
    uint32_t in_use = hw_reg_read32(dev->reg_base + LSC_SELECT);
    if (in_use > 1) {
        ISP_LOGE("LSC_DRV", "[%s]: lsc table id out of range!!\n", __func__);
        return -1;
    }
    uint32_t target = in_use == 0 ? 1u : 0u;
    uint32_t addr = target == 1 ? LSC_LUT_1_ADDR : 0u;
    hw_reg_write32(dev->reg_base + LSC_SELECT, target);
    // The address is set once per channel and the loop below writes only data, so it relies on the
    // block stepping the address after each word.
    for (uint32_t ch = 0; ch < 4; ch++)
        hw_reg_write32(dev->reg_base + LSC_WADDR + 4 * ch, addr);
    for (uint32_t row = 0; row < LSC_GRID_H; row++) {
        for (uint32_t col = 0; col < LSC_GRID_W; col += 2) {
            for (uint32_t ch = 0; ch < 4; ch++) {
                const uint32_t *s = &table->sample[ch][row * LSC_GRID_W + col];
                // With an odd grid width the last column has no partner: s[1] would be the first
                // sample of the next row, or lie past the channel's end on the last row. Each row
                // therefore starts on a fresh word.
                uint32_t word = col + 1 < LSC_GRID_W ? lsc_pack(s[0], s[1]) : s[0];   // sample 22 alone
                hw_reg_write32(dev->reg_base + LSC_WDATA + 4 * ch, word);
            }
        }
    }
    return 0;
}

// Packs v[0] and v[1] into the first word, v[2] and v[3] into the next, and so on; an odd last
// value gets a word of its own. The halves are added without masking, so even-indexed values must
// fit in 16 bits.
static void lsc_write_pairs(uint32_t reg, const uint32_t *v, uint32_t n)
{
    for (uint32_t i = 0; i < n; i += 2) {
        uint32_t word = i + 1 < n ? v[i] + (v[i + 1] << 16) : v[i];
        // i advances by two, so 2 * i moves one 4-byte register per pair: i = 2 gives reg + 4.
        hw_reg_write32(reg + 2 * i, word);
    }
}

static int lsc_drv_config_grad(isp_block_drv *dev, const lsc_grad_t *grad)
{
    if (dev == nullptr || grad == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: params is NULL!!\n", __func__);
        return -1;
    }
    lsc_write_pairs(dev->reg_base + LSC_GRAD_1, grad->v.grad_1, LSC_GRAD_1_NUM);
    lsc_write_pairs(dev->reg_base + LSC_GRAD_2, grad->v.grad_2, LSC_GRAD_2_NUM);
    return 0;
}

static int lsc_drv_config_sector_size(isp_block_drv *dev, const lsc_grad_t *grad)
{
    if (dev == nullptr || grad == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: params is NULL!!\n", __func__);
        return -1;
    }
    lsc_write_pairs(dev->reg_base + LSC_SECTOR_1, grad->v.sector_1, LSC_GRAD_1_NUM);
    lsc_write_pairs(dev->reg_base + LSC_SECTOR_2, grad->v.sector_2, LSC_GRAD_2_NUM);
    return 0;
}

// Returns the register as read, without the range check of lsc_drv_config_table; -1 means a null
// device.
int lsc_drv_get_current_lut(isp_block_drv *dev)
{
    if (dev == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: input param is invalid\n", __func__);
        return -1;
    }
    return (int)hw_reg_read32(dev->reg_base + LSC_SELECT);
}

static const lsc_ops s_lsc_ops = {
    .nop = isp_fe_block_nop,
    .do_config = lsc_drv_do_config,
    .set_mode = lsc_drv_set_mode,
    .config_table = lsc_drv_config_table,
    .config_grad = lsc_drv_config_grad,
    .config_sector_size = lsc_drv_config_sector_size,
};

static void lsc_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_lsc_dev_ops = {isp_block_open_nop, isp_block_release_nop, lsc_drv_dump};

isp_block_drv lsc_devs[2] = {
    {.dev = {.refcount = 0, .id = ISP_LSC_1, .name = nullptr, .ops = &s_lsc_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_LSC_1_BASE, .ops = &s_lsc_ops},
    {.dev = {.refcount = 0, .id = ISP_LSC_2, .name = nullptr, .ops = &s_lsc_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_LSC_2_BASE, .ops = &s_lsc_ops},
};

// Each part is cleared only after its write succeeds, and the first failure ends the call. If the
// table fails, the mode is already applied and cleared, while the table and gradient stay pending
// for another call.
static int lsc_drv_do_config(isp_block_drv *dev, void *entry)
{
    lsc_cfg_t *cfg = static_cast<lsc_cfg_t *>(entry);
    if (dev == nullptr || cfg == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: input parameter is NULL!!\n", __func__);
        return -1;
    }
    const lsc_ops *ops = static_cast<const lsc_ops *>(dev->ops);
    if (cfg->mode != LSC_MODE_UNSET) {
        if (ops->set_mode(dev, cfg->mode) != 0) {
            ISP_LOGE("LSC_DRV", "[%s]: lsc_set_mode fail!!\n", __func__);
            return -1;
        }
        cfg->mode = LSC_MODE_UNSET;
    }
    if (cfg->sample_table != nullptr) {
        if (ops->config_table(dev, cfg->sample_table) != 0) {
            ISP_LOGE("LSC_DRV", "[%s]: config table 0 fail!!\n", __func__);
            return -1;
        }
        cfg->sample_table = nullptr;
    }
    if (cfg->grad.to_use != 0) {
        if (ops->config_grad(dev, &cfg->grad) != 0) {
            ISP_LOGE("LSC_DRV", "[%s]: config gradient fail!!\n", __func__);
            return -1;
        }
        if (ops->config_sector_size(dev, &cfg->grad) != 0) {
            ISP_LOGE("LSC_DRV", "[%s]: config sector size fail!!\n", __func__);
            return -1;
        }
        // Cleared only after both writes, so a sector size failure makes the next call write the
        // gradients again too.
        cfg->grad.to_use = 0;
    }
    return 0;
}

static const isp_block_texts s_lsc_texts = {
    .tag = "LSC_DRV",
    .get_text = "hw_get(&lsc->dev)",
    .dup_text = "NULL != hw_query_by_id(lsc->dev.id)",
    .register_text = {"lsc_dev_register(&lsc_devs[0])", "lsc_dev_register(&lsc_devs[1])"},
    .unregister_text = {"lsc_dev_unregister(&lsc_devs[0])", "lsc_dev_unregister(&lsc_devs[1])"},
};

ISP_BLOCK_ENTRY_POINTS(lsc, isp_block_drv, lsc_devs, s_lsc_texts)
device_initcall_order(DEVICE_ORDER_ISP_LSC, lsc_dev_module_init, lsc_dev_module_exit);

// Passing LSC_MODE_UNSET as enable withdraws a pending mode change.
int cfg_tab_set_mode(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, int32_t enable)
{
    if (pipe_idx > PIPE_2 || cfg_tbl == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: invalid input param\n", __func__);
        return -1;
    }
    cfg_tbl->fe_cfg[pipe_idx].lsc_cfg.mode = enable;
    return 0;
}

int cfg_tab_set_sample_table(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const lsc_lut_cfg_t *table)
{
    if (pipe_idx > PIPE_2 || cfg_tbl == nullptr || table == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: invalid input param\n", __func__);
        return -1;
    }
    // Only the pointer is kept, so the table must stay valid and unchanged until lsc_drv_do_config
    // has consumed it. A second call before then replaces the first table.
    cfg_tbl->fe_cfg[pipe_idx].lsc_cfg.sample_table = table;
    return 0;
}

int cfg_tab_set_grad_config(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const grad_cfg *grad)
{
    if (pipe_idx > PIPE_2 || cfg_tbl == nullptr || grad == nullptr) {
        ISP_LOGE("LSC_DRV", "[%s]: invalid input param\n", __func__);
        return -1;
    }
    lsc_grad_t &g = cfg_tbl->fe_cfg[pipe_idx].lsc_cfg.grad;
    // The values are copied, unlike the sample table, so the caller may reuse grad after the
    // return. The size comes from the destination, so both v members must share one layout.
    memcpy(&g.v, &grad->v, sizeof(g.v));
    g.to_use = 1;
    return 0;
}
