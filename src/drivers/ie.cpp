// Image effect: field setters under the device lock; the kernels are packed
// as 4-bit pairs across three registers each.
#include "drivers/ie.h"

#include "drivers/block_regs.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Drives two register banks of the same layout, picking the bank from the device id. The field
// setters go through ie_put and the kernel setters through ie_set_coef; both take the device lock,
// write, and return the result of the unlock. Callers reach these functions through s_ie_ops,
// which both devices in g_ies share. The frame path enters at ie_do_config, which applies the
// bypass through set_mode when the table's flags ask for it and then clears those flags.
// Registration and the register dump are left to the shared block code, which gets its texts and
// base addresses from here.
#define IE_TAG "IE_DRV"

#define IE_MODE 0x00u
#define IE_COLOR_SELECT 0x04u
#define IE_COEF 0x08u   // the two kernels' 16-bit runs from here
#define IE_TINT 0x1Cu
#define IE_MODE_STATUS 0x20u
#define IE_SHARPEN 0x24u
#define IE_MODE_SHIFT 1u
#define IE_MODE_WIDTH 3u
#define IE_PAIR_BITS 4u
#define IE_PAIRS_PER_REG 4u   // 16 bits of each coefficient register

// Indexed by get_ie_idx, so entry 0 must stay the bank of ISP_IE_1.
static const uint32_t s_ie_base[2] = {ISP_IE_1_BASE, ISP_IE_2_BASE};

// Gives 0 for ISP_IE_1, 1 for any other id and 255 for a null device, which the shared helper logs
// under this function's name.
uint8_t get_ie_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(IE_TAG, __func__, dev ? &dev->dev : nullptr, ISP_IE_1);
}

static uint32_t ie_base(const isp_block_dev *dev)
{
    // The mask turns the 255 of a null device into 1, so the index stays inside the two-entry
    // table.
    return s_ie_base[get_ie_idx(dev) & 1u];
}

// `f` and `v` run in parallel and both need `n` entries. If the lock fails, nothing is written and
// no unlock follows.
static int ie_put(const char *func, isp_block_dev *dev, uint32_t off, const block_field *f, const uint32_t *v,
                  uint32_t n)
{
    int ret = block_regs_lock(IE_TAG, func, dev);
    if (ret != 0)
        return ret;
    block_regs_put_fields(ie_base(dev) + off, f, v, n);
    return hw_unlock(&dev->dev);
}

static int ie_set_mode(isp_block_dev *dev, uint32_t bypass, uint32_t mode)
{
    // Bypass sits in bit 0 and the mode in bits 1-3, so bypass 1 with mode 5 gives 0xB.
    static const block_field f[] = {{0, 1}, {IE_MODE_SHIFT, IE_MODE_WIDTH}};
    const uint32_t v[] = {bypass, mode};
    return ie_put(__func__, dev, IE_MODE, f, v, 2);
}

static int ie_set_color_select(isp_block_dev *dev, uint32_t v1, uint32_t v2)
{
    static const block_field f[] = {{0, 3}, {8, 8}};
    const uint32_t v[] = {v1, v2};
    return ie_put(__func__, dev, IE_COLOR_SELECT, f, v, 2);
}

// Writes the nine pairs of a kernel as 4-bit fields from bit `first_bit` of
// the 16-bit run that starts at IE_COEF (bits 0-15 of each register), each
// register in one read-modify-write.
static void ie_put_kernel(uint32_t base, uint32_t first_bit, const uint8_t *coef)
{
    uint32_t addr = 0, mask = 0, bits = 0;
    for (uint32_t k = 0; k < IE_COEF_NUM / 2; k++) {
        // With first_bit 36, pair 0 lands at register 0x10, shift 4, and pair 8 at bit 68, which
        // is register 0x18, shift 4.
        uint32_t pos = first_bit + k * IE_PAIR_BITS;
        uint32_t reg = IE_COEF + 4 * (pos / (IE_PAIR_BITS * IE_PAIRS_PER_REG));
        uint32_t shift = pos % (IE_PAIR_BITS * IE_PAIRS_PER_REG);
        // Pairs arrive in ascending register order, so a change of address means the previous
        // register is complete. The zero mask skips the first pass, when nothing has been gathered
        // yet.
        if (base + reg != addr) {
            if (mask != 0)
                block_regs_update(addr, mask, bits);
            addr = base + reg;
            mask = bits = 0;
        }
        // The value takes bits 0-2 and the flag bit 3: {5, 1} becomes 0xD.
        uint32_t pair = (coef[2 * k] & 0x7u) | uint32_t(coef[2 * k + 1] & 1u) << 3;
        mask |= 0xFu << shift;
        bits |= pair << shift;
    }
    // The loop writes a register only on moving to the next one, so the last one is written here.
    block_regs_update(addr, mask, bits);
}

static int ie_set_coef(const char *func, isp_block_dev *dev, uint32_t first_bit, const uint8_t *coef)
{
    int ret = block_regs_lock_table(IE_TAG, func, dev, coef != nullptr, "NULL == coef");
    if (ret != 0)
        return ret;
    ie_put_kernel(ie_base(dev), first_bit, coef);
    return hw_unlock(&dev->dev);
}

static int ie_set_emb_coef(isp_block_dev *dev, const uint8_t *coef)
{
    return ie_set_coef(__func__, dev, 0, coef);
}

// The sketch kernel follows the emboss kernel's last pair.
static int ie_set_sket_coef(isp_block_dev *dev, const uint8_t *coef)
{
    // Nine pairs of 4 bits make 36, so both kernels share register 0x10: emboss owns bits 0-3 and
    // sketch bits 4-15. The mask in ie_put_kernel keeps each from overwriting the other.
    return ie_set_coef(__func__, dev, IE_COEF_NUM / 2 * IE_PAIR_BITS, coef);
}

static int ie_set_tint(isp_block_dev *dev, uint32_t v1, uint32_t v2)
{
    static const block_field f[] = {{0, 8}, {8, 8}};
    const uint32_t v[] = {v1, v2};
    return ie_put(__func__, dev, IE_TINT, f, v, 2);
}

// Reads the status register, not the one ie_set_mode writes, though the mode has the same position
// in both: 0xB reads back as 5.
static int ie_get_mode(isp_block_dev *dev, uint8_t *mode)
{
    // A missing byte would be written through null.
    int ret = block_regs_lock_table(IE_TAG, __func__, dev, mode != nullptr, "NULL == mode");
    if (ret != 0)
        return ret;
    *mode = uint8_t((hw_reg_read32(ie_base(dev) + IE_MODE_STATUS) >> IE_MODE_SHIFT) & 0x7u);
    return hw_unlock(&dev->dev);
}

static int ie_set_sharpen_config(isp_block_dev *dev, uint32_t v1, uint32_t v2)
{
    static const block_field f[] = {{0, 8}, {8, 6}};
    const uint32_t v[] = {v1, v2};
    return ie_put(__func__, dev, IE_SHARPEN, f, v, 2);
}

static int ie_prepare_config(isp_block_dev *dev, const void *param_table, ie_cfg_t *config_table)
{
    return block_regs_prepare_check(IE_TAG, __func__, dev, param_table, config_table);
}

static int ie_do_config(isp_block_dev *dev, ie_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(IE_TAG, "NULL == config_table");
        return 1;
    }
    // An unused table is a success, not an error.
    if (config_table->to_use == 0)
        return 0;
    // No lock is held here because ie_set_mode takes the device lock itself.
    if (config_table->mode_cfg.to_use != 0) {
        // The per-frame path never selects an effect: mode 0 with the bypass.
        BLOCK_OPS_APPLY(IE_TAG, isp_block_ops_of<ie_ops>(dev, g_ies[0]), set_mode,
                        (dev, config_table->mode_cfg.bypass, 0));
        config_table->mode_cfg.to_use = 0;
    }
    // With the flag cleared, a second call with the same table does nothing until the flag is set
    // again.
    config_table->to_use = 0;
    return 0;
}

static const ie_ops s_ie_ops = {
    .set_mode = ie_set_mode,
    .set_color_select = ie_set_color_select,
    .set_emb_coef = ie_set_emb_coef,
    .set_sket_coef = ie_set_sket_coef,
    .set_tint = ie_set_tint,
    .get_mode = ie_get_mode,
    .set_sharpen_config = ie_set_sharpen_config,
    .prepare_config = ie_prepare_config,
    .do_config = ie_do_config,
};

static void ie_dump(hw_dev *dev)
{
    // The cast relies on the hw_dev being the first member of isp_block_dev.
    uint8_t idx = get_ie_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(IE_TAG, __func__, LOG_LEVEL_D, s_ie_base, idx, IE_MODE, IE_SHARPEN);
}

static const hw_dev_ops s_ie_dev_ops = {isp_block_open_nop, isp_block_release_nop, ie_dump};

isp_block_dev g_ies[2] = {
    {.dev = {.refcount = 0, .id = ISP_IE_1, .name = nullptr, .ops = &s_ie_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_ie_ops},
    {.dev = {.refcount = 0, .id = ISP_IE_2, .name = nullptr, .ops = &s_ie_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_ie_ops},
};

// The register and unregister texts are picked by device position, so they must keep the order of
// g_ies. get_text must begin with "hw_get(", because isp_block_unregister skips that prefix.
static const isp_block_texts s_ie_texts = {
    .tag = IE_TAG,
    .get_text = "hw_get(&ie->dev)",
    .dup_text = "NULL != hw_query_by_id(ie->dev.id)",
    .register_text = {"ie_dev_register(&g_ies[0])", "ie_dev_register(&g_ies[1])"},
    .unregister_text = {"ie_dev_unregister(&g_ies[0])", "ie_dev_unregister(&g_ies[1])"},
};

ISP_BLOCK_ENTRY_POINTS(ie, isp_block_dev, g_ies, s_ie_texts)
device_initcall_order(DEVICE_ORDER_ISP_IE, ie_dev_module_init, ie_dev_module_exit);
