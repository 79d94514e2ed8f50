// Binning scaler: mode, source area, step, six coefficient banks.
#include "drivers/bas.h"

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Loads a binning scaler's registers from a configuration entry. do_config goes through mode,
// vfilter selection, source area, step with active coefficient set, and then the coefficient
// banks, calling a setter from the operation table for each part that is pending and marking the
// part done once it has succeeded. init_config is a separate path that writes the built-in
// coefficient table to the banks. Each device carries its own register base, so the setters need
// no pipe lookup.
#define BAS_MODE 0x00u
#define BAS_MODE_MASK 0x3u
// Shares its register with the two mode bits, so both setters use a read-modify-write and leave
// each other's bits alone.
#define BAS_VFILTER_BIT 0x4u
// First of four consecutive words; the setter reaches the others at +0x4, +0x8 and +0xC, ending at
// 0x10 just below BAS_H_INC.
#define BAS_H_START 0x04u
#define BAS_H_INC 0x14u
#define BAS_V_INC 0x18u
#define BAS_ACTIVE_COEF 0x1Cu
// Banks lie 0x100 apart, starting one step above the control registers: set 0 is at 0x100 and set
// 5 at 0x600.
#define BAS_BANK(i) (0x100u * ((i) + 1))
#define BAS_SHORT_BANK_WORDS 17

// Offsets are relative to the device's reg_base. The banks at 0x300 and 0x400 have 17 pairs and
// the other four have 34, which makes 170. BAS_COEFF_PAIRS has to match: a larger value would add
// zeroed pairs, and each of these would write 0 to offset 0, the mode register.
const bas_coeff_pair bas_coeff_table[BAS_COEFF_PAIRS] = {
    // bank at 0x100
    {0x100, 0x1000}, {0x104, 0x1FE}, {0x108, 0x9000}, {0x10C, 0xF7},
    {0x110, 0x11000}, {0x114, 0xEF}, {0x118, 0x19000}, {0x11C, 0xE7},
    {0x120, 0x21000}, {0x124, 0xDF}, {0x128, 0x29000}, {0x12C, 0xD7},
    {0x130, 0x31000}, {0x134, 0xCF}, {0x138, 0x39000}, {0x13C, 0xC7},
    {0x140, 0x41000}, {0x144, 0xBF}, {0x148, 0x48000}, {0x14C, 0xB7},
    {0x150, 0x50000}, {0x154, 0xAF}, {0x158, 0x58000}, {0x15C, 0xA7},
    {0x160, 0x60000}, {0x164, 0xA0}, {0x168, 0x68000}, {0x16C, 0x98},
    {0x170, 0x70000}, {0x174, 0x90}, {0x178, 0x78000}, {0x17C, 0x88},
    {0x180, 0x80000}, {0x184, 0x80},
    // bank at 0x200
    {0x200, 0x37000}, {0x204, 0x3792}, {0x208, 0x3B000}, {0x20C, 0x3491},
    {0x210, 0x3F000}, {0x214, 0x3091}, {0x218, 0x43000}, {0x21C, 0x2D90},
    {0x220, 0x47020}, {0x224, 0x2A8E}, {0x228, 0x4B020}, {0x22C, 0x278D},
    {0x230, 0x4F020}, {0x234, 0x248C}, {0x238, 0x53040}, {0x23C, 0x218A},
    {0x240, 0x57060}, {0x244, 0x1E88}, {0x248, 0x5A080}, {0x24C, 0x1B87},
    {0x250, 0x5E0A0}, {0x254, 0x1885}, {0x258, 0x620C0}, {0x25C, 0x1682},
    {0x260, 0x660E0}, {0x264, 0x147F}, {0x268, 0x6A100}, {0x26C, 0x127C},
    {0x270, 0x6D120}, {0x274, 0x107A}, {0x278, 0x71160}, {0x27C, 0xE76},
    {0x280, 0x74180}, {0x284, 0xC74},
    // bank at 0x300
    {0x300, 0xFF0080}, {0x304, 0x7B8480}, {0x308, 0x778880}, {0x30C, 0x738C80},
    {0x310, 0x6F9080}, {0x314, 0x6B9480}, {0x318, 0x679880}, {0x31C, 0x639C80},
    {0x320, 0x5FA080}, {0x324, 0x5BA400}, {0x328, 0x57A800}, {0x32C, 0x53AC00},
    {0x330, 0x503000}, {0x334, 0x4C3400}, {0x338, 0x483800}, {0x33C, 0x443C00},
    {0x340, 0x404000},
    // bank at 0x400
    {0x400, 0x1BC91B80}, {0x404, 0x1A489D80}, {0x408, 0x18489F80}, {0x40C, 0x16C82180},
    {0x410, 0x15472381}, {0x414, 0x13C6A581}, {0x418, 0x12462781}, {0x41C, 0x10C52982},
    {0x420, 0xF442B83}, {0x424, 0xDC3AD04}, {0x428, 0xC42AF05}, {0x42C, 0xB413106},
    {0x430, 0xA3FB307}, {0x434, 0x93E3508}, {0x438, 0x83D3689}, {0x43C, 0x73B388B},
    {0x440, 0x63A3A0C},
    // bank at 0x500
    {0x500, 0x40200}, {0x504, 0x84060}, {0x508, 0x42220}, {0x50C, 0x7BF5F},
    {0x510, 0x44240}, {0x514, 0x73D5F}, {0x518, 0x45260}, {0x51C, 0x6BB60},
    {0x520, 0x47281}, {0x524, 0x63A5E}, {0x528, 0x482C1}, {0x52C, 0x5B85E},
    {0x530, 0x4A2E1}, {0x534, 0x5365E}, {0x538, 0x4B301}, {0x53C, 0x4B55E},
    {0x540, 0x4D341}, {0x544, 0x4B35C}, {0x548, 0x4E361}, {0x54C, 0x4315D},
    {0x550, 0x50382}, {0x554, 0x3AF5C}, {0x558, 0x513C2}, {0x55C, 0x32E5B},
    {0x560, 0x523E2}, {0x564, 0x32C5B}, {0x568, 0x54422}, {0x56C, 0x2AA5A},
    {0x570, 0x55443}, {0x574, 0x2A958}, {0x578, 0x56483}, {0x57C, 0x22758},
    {0x580, 0x574A4}, {0x584, 0x22557},
    // bank at 0x600
    {0x600, 0x40200}, {0x604, 0x84060}, {0x608, 0x42220}, {0x60C, 0x7BF5F},
    {0x610, 0x44240}, {0x614, 0x73D5F}, {0x618, 0x45260}, {0x61C, 0x6BB60},
    {0x620, 0x47281}, {0x624, 0x63A5E}, {0x628, 0x482C1}, {0x62C, 0x5B85E},
    {0x630, 0x4A2E1}, {0x634, 0x5365E}, {0x638, 0x4B301}, {0x63C, 0x4B55E},
    {0x640, 0x4D341}, {0x644, 0x4B35C}, {0x648, 0x4E361}, {0x64C, 0x4315D},
    {0x650, 0x50382}, {0x654, 0x3AF5C}, {0x658, 0x513C2}, {0x65C, 0x32E5B},
    {0x660, 0x523E2}, {0x664, 0x32C5B}, {0x668, 0x54422}, {0x66C, 0x2AA5A},
    {0x670, 0x55443}, {0x674, 0x2A958}, {0x678, 0x56483}, {0x67C, 0x22758},
    {0x680, 0x574A4}, {0x684, 0x22557},
};
const bas_coeff_t bas_coeff = {.table = bas_coeff_table, .count = BAS_COEFF_PAIRS};

// Declared early because s_bas_ops names it, while its body comes after the devices.
static int bas_drv_do_config(isp_block_drv *dev, void *entry);

static int bas_drv_set_mode(isp_block_drv *dev, int32_t mode)
{
    // In a configuration entry a negative mode means nothing to do, so a negative value arriving
    // here is refused.
    if (dev == nullptr || mode < 0) {
        ISP_LOGE("BAS_DRV", "[%s]: input param is invalid!!\n", __func__);
        return -1;
    }
    // Bits above the lowest two are dropped without an error: mode 5 is written as 1.
    hw_reg_rmw32(dev->reg_base + BAS_MODE, BAS_MODE_MASK, (uint32_t)mode & BAS_MODE_MASK);
    return 0;
}

static int bas_drv_set_vfilter_sel(isp_block_drv *dev, int32_t selection)
{
    if (dev == nullptr || selection < 0) {
        ISP_LOGE("BAS_DRV", "[%s]: input param is invalid!!\n", __func__);
        return -1;
    }
    // Just the lowest bit counts: a selection of 1 sets bit 2 (0x4), and 2 clears it.
    hw_reg_rmw32(dev->reg_base + BAS_MODE, BAS_VFILTER_BIT, ((uint32_t)selection & 1u) << 2);
    return 0;
}

static int bas_drv_set_size(isp_block_drv *dev, const bas_size_t *size)
{
    if (dev == nullptr || size == nullptr) {
        ISP_LOGE("BAS_DRV", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + BAS_H_START + 0x0, size->h_start);
    hw_reg_write32(dev->reg_base + BAS_H_START + 0x4, size->h_end);
    hw_reg_write32(dev->reg_base + BAS_H_START + 0x8, size->v_start);
    hw_reg_write32(dev->reg_base + BAS_H_START + 0xC, size->v_end);
    return 0;
}

static int bas_drv_set_inc(isp_block_drv *dev, const bas_inc_t *step)
{
    if (dev == nullptr || step == nullptr) {
        ISP_LOGE("BAS_DRV", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + BAS_H_INC, step->h_inc);
    hw_reg_write32(dev->reg_base + BAS_V_INC, step->v_inc);
    return 0;
}

static int bas_drv_set_active_coef(isp_block_drv *dev, uint8_t set)
{
    if (dev == nullptr) {
        ISP_LOGE("BAS_DRV", "[%s]: input param is invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(dev->reg_base + BAS_ACTIVE_COEF, set);
    return 0;
}

static int bas_drv_set_coef(isp_block_drv *dev, uint32_t index, const bas_coef_t *set)
{
    if (dev == nullptr || set == nullptr) {
        ISP_LOGE("BAS_DRV", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    // Keeps an index past the last set from producing an address outside the banks and reading an
    // undefined length.
    if (index >= BAS_COEF_SETS) {
        ISP_LOGE("BAS_DRV", "[%s]: entering default branch type is out of range!!\n", __func__);
        return -1;
    }
    // The two short banks use the same entry type as the others, and its remaining words are
    // ignored. Set 2 ends at 0x300 + 4 * 16 = 0x340.
    uint32_t words = (index == 2 || index == 3) ? BAS_SHORT_BANK_WORDS : BAS_COEF_WORDS;
    for (uint32_t i = 0; i < words; i++)
        hw_reg_write32(dev->reg_base + BAS_BANK(index) + 4 * i, set->coef[i]);
    return 0;
}

static int bas_drv_coeff_table_init(isp_block_drv *dev)
{
    if (dev == nullptr) {
        ISP_LOGE("BAS_DRV", "input pointer is NULL!!\n");
        return -1;
    }
    // Writes the pairs in table order and without any pending flag, replacing coefficients that
    // set_coef loaded earlier.
    for (uint32_t i = 0; i < bas_coeff.count; i++)
        hw_reg_write32(dev->reg_base + bas_coeff.table[i].offset, bas_coeff.table[i].value);
    return 0;
}

// do_config calls the setters through this table but does not call init_config, so the built-in
// coefficients have to be requested separately.
static const bas_ops s_bas_ops = {
    .nop = isp_fe_block_nop,
    .do_config = bas_drv_do_config,
    .set_mode = bas_drv_set_mode,
    .set_vfilter_sel = bas_drv_set_vfilter_sel,
    .set_size = bas_drv_set_size,
    .set_inc = bas_drv_set_inc,
    .set_active_coef = bas_drv_set_active_coef,
    .set_coef = bas_drv_set_coef,
    .init_config = bas_drv_coeff_table_init,
};

// Prints nothing; it gives the device operations a dump function that can be called.
static void bas_drv_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_bas_dev_ops = {isp_block_open_nop, isp_block_release_nop, bas_drv_dump};

isp_block_drv bas_devs[2] = {
    {.dev = {.refcount = 0, .id = ISP_BAS_1, .name = nullptr, .ops = &s_bas_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_BAS_1_BASE, .ops = &s_bas_ops},
    {.dev = {.refcount = 0, .id = ISP_BAS_2, .name = nullptr, .ops = &s_bas_dev_ops, .node = {}, .mutex = nullptr},
     .reg_base = ISP_BAS_2_BASE, .ops = &s_bas_ops},
};

static int bas_drv_do_config(isp_block_drv *dev, void *entry)
{
    bas_cfg_t *cfg = static_cast<bas_cfg_t *>(entry);
    if (dev == nullptr || cfg == nullptr) {
        ISP_LOGE("BAS_DRV", "[%s]: input param is NULL!!\n", __func__);
        return -1;
    }
    const bas_ops *ops = static_cast<const bas_ops *>(dev->ops);
    if (cfg->mode >= 0) {
        if (ops->set_mode(dev, cfg->mode) != 0) {
            ISP_LOGE("BAS_DRV", "[%s]: bas_drv_set_mode fail!!\n", __func__);
            return -1;
        }
        // Marked done after success alone. If a later part fails, this one is finished while the
        // failed part and those after it stay pending, so the next call with the same entry
        // resumes there.
        cfg->mode = -1;
    }
    // Selection 0 is a real setting, so pending is tested with >= 0 and -1 stands for done.
    if (cfg->vfilter_sel >= 0) {
        if (ops->set_vfilter_sel(dev, cfg->vfilter_sel) != 0) {
            ISP_LOGE("BAS_DRV", "[%s]: bas_drv_set_vfilter_sel fail!!\n", __func__);
            return -1;
        }
        cfg->vfilter_sel = -1;
    }
    if (cfg->size.to_use != 0) {
        if (ops->set_size(dev, &cfg->size) != 0) {
            ISP_LOGE("BAS_DRV", "[%s]: bas_drv_set_size fail!!\n", __func__);
            return -1;
        }
        cfg->size.to_use = 0;
    }
    // active_coef has no flag of its own: changing it without flagging inc writes nothing.
    if (cfg->inc.to_use != 0) {
        if (ops->set_inc(dev, &cfg->inc) != 0) {
            ISP_LOGE("BAS_DRV", "[%s]: bas_set_inc fail\n", __func__);
            return -1;
        }
        // The upper bits are cut off, so 0x102 selects 2. If this step fails, inc stays flagged
        // and the step registers are written again on the next call.
        if (ops->set_active_coef(dev, (uint8_t)(cfg->active_coef & 0xFF)) != 0) {
            ISP_LOGE("BAS_DRV", "[%s]: bas_set_active_coef fail\n", __func__);
            return -1;
        }
        cfg->inc.to_use = 0;
    }
    // Sets are handled independently: flagging set 4 alone writes that one bank. If set 3 failed,
    // flagged sets before it would be done, and set 3 and later ones would still be pending.
    for (uint32_t i = 0; i < BAS_COEF_SETS; i++) {
        if (cfg->coef[i].to_use == 0)
            continue;
        if (ops->set_coef(dev, i, &cfg->coef[i]) != 0) {
            ISP_LOGE("BAS_DRV", "[%s]: bas_set_coef fail i = %d\n", __func__, (int)i);
            return -1;
        }
        cfg->coef[i].to_use = 0;
    }
    return 0;
}

static const isp_block_texts s_bas_texts = {
    .tag = "BAS_DRV",
    .get_text = "hw_get(&bas->dev)",
    .dup_text = "NULL != hw_query_by_id(bas->dev.id)",
    .register_text = {"bas_dev_register(&bas_devs[0])", "bas_dev_register(&bas_devs[1])"},
    .unregister_text = {"bas_dev_unregister(&bas_devs[0])", "bas_dev_unregister(&bas_devs[1])"},
};

// Expands to the shared entry points for both devices, among them the init and exit functions
// registered on the next line.
ISP_BLOCK_ENTRY_POINTS(bas, isp_block_drv, bas_devs, s_bas_texts)
device_initcall_order(DEVICE_ORDER_ISP_BAS, bas_dev_module_init, bas_dev_module_exit);
