// Sharpen: the image size through its setter, then the adapter's eight
// register words written whole.
#include "drivers/sharpen.h"

#include <cstring>

#include "drivers/block_regs.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define SHARPEN_TAG "SHARPEN_DRV"

#define SHARPEN_G33 0x00u   // three registers of three coefficients
#define SHARPEN_LINE_DETECT 0x0Cu
#define SHARPEN_SHARP 0x10u
#define SHARPEN_EDGE 0x14u
#define SHARPEN_SHOOT 0x18u
#define SHARPEN_SELECT 0x1Cu
#define SHARPEN_WIDTH 0x20u
#define SHARPEN_HEIGHT 0x24u
#define SHARPEN_SIZE_WIDTH 13u

// Indexed by pipe: entry 0 belongs to ISP_SHARPEN_1 and entry 1 to ISP_SHARPEN_2, the same order
// as g_sharpens.
static const uint32_t s_sharpen_base[2] = {ISP_SHARPEN_1_BASE, ISP_SHARPEN_2_BASE};

// A null device is handed on as a null head instead of being dereferenced. It comes back as 255,
// which do_config uses to tell that there is no pipe.
uint8_t get_sharpen_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(SHARPEN_TAG, __func__, dev ? &dev->dev : nullptr, ISP_SHARPEN_1);
}

// The mask keeps the index inside the two-entry table, but it also turns 255 into 1, the second
// pipe. Call this only after the lock helper has succeeded, since that is what turns a missing
// device away.
static uint32_t sharpen_base(const isp_block_dev *dev)
{
    return s_sharpen_base[get_sharpen_idx(dev) & 1u];
}

// Common body of the setters that touch one register: lock, put v[i] into field f[i] for n values,
// unlock. The caller passes its own __func__ as func so that the lock helper is given the setter's
// name and not this one's.
static int sharpen_put(const char *func, isp_block_dev *dev, uint32_t off, const block_field *f, const uint32_t *v,
                       uint32_t n)
{
    int ret = block_regs_lock(SHARPEN_TAG, func, dev);
    if (ret != 0)
        return ret;
    block_regs_put_fields(sharpen_base(dev) + off, f, v, n);
    return hw_unlock(&dev->dev);
}

// Two 12-bit arguments and an 8-bit one.
static const block_field s_12_12_8[] = {{0, 12}, {12, 12}, {24, 8}};

static int sharpen_set_g33(isp_block_dev *dev, const uint8_t *g33)
{
    static const block_field f[] = {{0, 8}, {8, 8}, {16, 8}};
    // The pointer test goes in with the lock request, so one non-zero result covers a missing
    // device, a failed lock and missing coefficients, and the early return has nothing to unlock.
    int ret = block_regs_lock_table(SHARPEN_TAG, __func__, dev, g33 != nullptr, "NULL == g33");
    if (ret != 0)
        return ret;
    const uint32_t base = sharpen_base(dev);
    // Each register takes three consecutive coefficients from the low byte up. For r = 1, g33[3],
    // g33[4] and g33[5] go to offset 0x04 in bits 0-7, 8-15 and 16-23.
    for (uint32_t r = 0; r < 3; r++) {
        const uint32_t v[] = {g33[3 * r], g33[3 * r + 1], g33[3 * r + 2]};
        block_regs_put_fields(base + SHARPEN_G33 + 4 * r, f, v, 3);
    }
    return hw_unlock(&dev->dev);
}

static int sharpen_set_line_detect(isp_block_dev *dev, uint32_t v1, uint32_t v2, uint32_t v3, uint8_t v4)
{
    // The arguments do not follow bit order: v1 is bit 31, v2 starts at bit 16, v3 at bit 0 and v4
    // at bit 8. The values 1, 0x10, 2 and 3 give field bits of 0x80100302.
    static const block_field f[] = {{31, 1}, {16, 12}, {0, 5}, {8, 5}};
    const uint32_t v[] = {v1, v2, v3, v4};
    return sharpen_put(__func__, dev, SHARPEN_LINE_DETECT, f, v, 4);
}

static int sharpen_set_sharp_config(isp_block_dev *dev, uint32_t v1, uint32_t v2, uint32_t v3)
{
    // With the 12-12-8 layout, 0x100, 0x200 and 0x30 combine to 0x30200100.
    const uint32_t v[] = {v1, v2, v3};
    return sharpen_put(__func__, dev, SHARPEN_SHARP, s_12_12_8, v, 3);
}

static int sharpen_set_edge_config(isp_block_dev *dev, uint32_t v1, uint32_t v2, uint32_t v3)
{
    const uint32_t v[] = {v1, v2, v3};
    return sharpen_put(__func__, dev, SHARPEN_EDGE, s_12_12_8, v, 3);
}

static int sharpen_set_shoot_config(isp_block_dev *dev, uint32_t v1, uint32_t v2)
{
    static const block_field f[] = {{0, 8}, {8, 8}};
    const uint32_t v[] = {v1, v2};
    return sharpen_put(__func__, dev, SHARPEN_SHOOT, f, v, 2);
}

static int sharpen_set_select_config(isp_block_dev *dev, uint32_t v1, uint32_t v2)
{
    // Both fields are one bit wide and values are cut to fit, so passing 2 stores 0; callers must
    // reduce a flag to 0 or 1 first.
    static const block_field f[] = {{0, 1}, {1, 1}};
    const uint32_t v[] = {v1, v2};
    return sharpen_put(__func__, dev, SHARPEN_SELECT, f, v, 2);
}

// Takes the lock itself instead of using sharpen_put, so that width and height change under one
// hold of the lock.
static int sharpen_set_image_size(isp_block_dev *dev, uint16_t width, uint16_t height)
{
    const uint32_t mask = block_regs_mask(0, SHARPEN_SIZE_WIDTH);
    int ret = block_regs_lock(SHARPEN_TAG, __func__, dev);
    if (ret != 0)
        return ret;
    const uint32_t base = sharpen_base(dev);
    // The registers hold the size minus 1, so 1920 by 1080 is written as 1919 and 1079. A size of
    // 0 wraps around and fills the whole field instead of meaning an empty image.
    block_regs_update(base + SHARPEN_WIDTH, mask, uint32_t(width) - 1u);
    block_regs_update(base + SHARPEN_HEIGHT, mask, uint32_t(height) - 1u);
    return hw_unlock(&dev->dev);
}

// Only passes its arguments to the shared check; the entry is filled by cfg_tab_set_sharpen_config
// and cfg_tab_set_sharpen_size.
static int sharpen_prepare_config(isp_block_dev *dev, const void *param_table, sharpen_cfg_t *config_table)
{
    return block_regs_prepare_check(SHARPEN_TAG, __func__, dev, param_table, config_table);
}

// Consumes one table entry. Each part's to_use flag is cleared once that part has been handled and
// the outer flag last, so running the same entry again without new data writes nothing.
static int sharpen_do_config(isp_block_dev *dev, sharpen_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(SHARPEN_TAG, "NULL == config_table");
        return 1;
    }
    const uint8_t idx = get_sharpen_idx(dev);
    // The outer flag gates both parts: with it clear, a set size or register flag is ignored and
    // stays set.
    if (config_table->to_use == 0)
        return 0;
    const sharpen_ops *ops = isp_block_ops_of<sharpen_ops>(dev, g_sharpens[0]);
    if (config_table->size.to_use != 0) {
        BLOCK_OPS_APPLY(SHARPEN_TAG, ops, set_image_size,
                        (dev, config_table->size.width, config_table->size.height));
        config_table->size.to_use = 0;
    }
    if (config_table->reg_cfg.to_use != 0) {
        // Without a device there is no pipe (index 255) and no register base
        // to write to: the words would land in another pipe's registers or
        // past the base table, so they stay pending and the call fails rather
        // than report them written.
        if (idx > 1) {
            ISP_LOG_FAILED(SHARPEN_TAG, "NULL == dev");
            return 1;
        }
        // Word i goes to offset 4 * i, so the eight words cover 0x00 to 0x1C and stop just before
        // the width register at 0x20. They replace whole registers, including anything the field
        // setters put there, but leave the image size alone.
        for (uint32_t i = 0; i < SHARPEN_REG_NUM; i++)
            hw_reg_write32(s_sharpen_base[idx] + SHARPEN_G33 + 4 * i, config_table->reg_cfg.reg[i]);
        config_table->reg_cfg.to_use = 0;
    }
    config_table->to_use = 0;
    return 0;
}

// One table serves both devices, since each function works out its pipe from the device it is
// given.
static const sharpen_ops s_sharpen_ops = {
    .set_g33 = sharpen_set_g33,
    .set_line_detect = sharpen_set_line_detect,
    .set_sharp_config = sharpen_set_sharp_config,
    .set_edge_config = sharpen_set_edge_config,
    .set_shoot_config = sharpen_set_shoot_config,
    .set_select_config = sharpen_set_select_config,
    .set_image_size = sharpen_set_image_size,
    .prepare_config = sharpen_prepare_config,
    .do_config = sharpen_do_config,
};

// The cast from the head back to the block device relies on dev being the first member of
// isp_block_dev.
static void sharpen_dump(hw_dev *dev)
{
    uint8_t idx = get_sharpen_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(SHARPEN_TAG, __func__, LOG_LEVEL_I, s_sharpen_base, idx, SHARPEN_G33, SHARPEN_HEIGHT);
}

static const hw_dev_ops s_sharpen_dev_ops = {isp_block_open_nop, isp_block_release_nop, sharpen_dump};

// The order matters: the texts below name the devices by index, and do_config passes element 0
// when it looks up the operation table.
isp_block_dev g_sharpens[2] = {
    {.dev = {.refcount = 0, .id = ISP_SHARPEN_1, .name = nullptr, .ops = &s_sharpen_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_sharpen_ops},
    {.dev = {.refcount = 0, .id = ISP_SHARPEN_2, .name = nullptr, .ops = &s_sharpen_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_sharpen_ops},
};

static const isp_block_texts s_sharpen_texts = {
    .tag = SHARPEN_TAG,
    .get_text = "hw_get(&sharpen->dev)",
    .dup_text = "NULL != hw_query_by_id(sharpen->dev.id)",
    .register_text = {"sharpen_dev_register(&g_sharpens[0])", "sharpen_dev_register(&g_sharpens[1])"},
    .unregister_text = {"sharpen_dev_unregister(&g_sharpens[0])", "sharpen_dev_unregister(&g_sharpens[1])"},
};

ISP_BLOCK_ENTRY_POINTS(sharpen, isp_block_dev, g_sharpens, s_sharpen_texts)
device_initcall_order(DEVICE_ORDER_ISP_SHARPEN, sharpen_dev_module_init, sharpen_dev_module_exit);

// All checks come before the first store, so a failed call leaves the entry as it was.
int cfg_tab_set_sharpen_config(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const uint32_t *regs, uint32_t count)
{
    int ret = block_regs_table_check(SHARPEN_TAG, __func__, cfg_tbl, pipe_idx);
    if (ret != 0)
        return ret;
    // The copy below has a fixed size and ignores count, so a shorter array would be read past its
    // end; hence the exact match.
    if (count != SHARPEN_REG_NUM) {
        ISP_LOGE(SHARPEN_TAG, "regs length incorrect\n");
        return -1;
    }
    // Without the words the copy below would read through NULL.
    if (regs == nullptr) {
        ISP_LOG_FAILED(SHARPEN_TAG, "NULL == regs");
        return 1;
    }
    sharpen_cfg_t &e = cfg_tbl->be_cfg[pipe_idx].sharpen_cfg;
    // Both flags are needed, because do_config tests the outer one before it looks at the part's
    // own.
    e.to_use = 1;
    e.reg_cfg.to_use = 1;
    memcpy(e.reg_cfg.reg, regs, sizeof(e.reg_cfg.reg));
    return 0;
}

// Stores the plain size; the minus 1 is applied later by sharpen_set_image_size. The register
// words and their flag are not touched, so this and cfg_tab_set_sharpen_config can be called in
// either order.
int cfg_tab_set_sharpen_size(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, uint32_t width, uint32_t height)
{
    int ret = block_regs_table_check(SHARPEN_TAG, __func__, cfg_tbl, pipe_idx);
    if (ret != 0)
        return ret;
    sharpen_cfg_t &e = cfg_tbl->be_cfg[pipe_idx].sharpen_cfg;
    e.to_use = 1;
    e.size.to_use = 1;
    e.size.width = width;
    e.size.height = height;
    return 0;
}
