// Green-channel correction and demosaic: typed setters under the device
// lock, and a do_config that writes the adapter's register images whole.
#include "drivers/gcd.h"

#include <cstring>

#include "drivers/block_regs.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs the registers of two pipes along two paths. The setters pack typed values into register
// fields under the device lock. gcd_do_config uses them only for the bypass and the window, and
// writes the config, dynamic and lsc groups as ready-made words straight to the registers. The
// cfg_tab functions at the end fill a frame's entry through gcd_entry and raise flags, which
// gcd_do_config reads and clears group by group. The group order matters, because the dynamic
// words land on registers that the config words also cover.
#define GCD_TAG "GCD_DRV"

#define GCD_BYPASS 0x000u
#define GCD_GKM_LEFT 0x004u
#define GCD_GKM_TOP 0x008u
#define GCD_GKM_RIGHT 0x00Cu
#define GCD_GKM_BOTTOM 0x010u
#define GCD_DMS 0x014u
#define GCD_FCR 0x018u
#define GCD_GEQ_FLAGS 0x01Cu
#define GCD_GEQ_VALUES 0x020u   // five registers of two values
#define GCD_FCS 0x034u
#define GCD_CAC_0 0x038u
#define GCD_CAC_1 0x03Cu
#define GCD_CAC_2 0x040u
#define GCD_CAC_3 0x044u
#define GCD_CAC_4 0x048u
#define GCD_GCAC_0 0x04Cu
#define GCD_GCAC_1 0x050u
#define GCD_GCAC_VALUES 0x054u  // three registers of two values
#define GCD_LSC_ACTIVE 0x060u
// The two copies start 0x400 bytes apart, which leaves room for 256 words in copy 0.
#define GCD_LSC_COPY_0 0x100u
#define GCD_LSC_COPY_1 0x500u
#define GCD_DUMP_LAST 0x900u
#define GCD_WIN_WIDTH 13u
#define GCD_LSC_WIDTH 11u

static const uint32_t s_gcd_base[2] = {ISP_GCD_1_BASE, ISP_GCD_2_BASE};

// Registers of the dynamic group's six words, in the group's order.
static const uint32_t s_gcd_dynamic_regs[GCD_DYNAMIC_WORDS] = {GCD_DMS, GCD_FCR, 0x028u, 0x02Cu, 0x030u, GCD_CAC_3};

// Sized like the config group, whose words go to consecutive registers from GCD_DMS; in that
// layout the 19 values listed span 0x014 to 0x05C.
uint32_t g_gcd_init_value[GCD_CONFIG_WORDS] = {
    0x001041C0u, 0x00201C37u, 0x00000277u, 0x00000000u, 0x001E0001u, 0x00AA00AAu, 0x002800FAu,
    0x01470147u, 0x00501F03u, 0x00023E1Du, 0x04C80660u, 0x00000B28u, 0x00001F20u, 0x1FFF0040u,
    0x0000000Du, 0x07190719u, 0x01EF01E6u, 0x01FF0046u, 0x000E01CAu,
};

uint8_t get_gcd_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(GCD_TAG, __func__, dev ? &dev->dev : nullptr, ISP_GCD_1);
}

// Does no range check. Callers must rule out a null device first, by the lock step or an explicit
// test, since its index would fall outside the two bases.
static uint32_t gcd_base(const isp_block_dev *dev)
{
    return s_gcd_base[get_gcd_idx(dev)];
}

// Shows the pattern of the setters: a failed lock returns at once with nothing to undo, and
// otherwise the unlock's result is returned, so a nonzero code can also come after the register
// was written.
static int gcd_set_bypass(isp_block_dev *dev, uint32_t bypass)
{
    int ret = block_regs_lock(GCD_TAG, __func__, dev);
    if (ret != 0)
        return ret;
    block_regs_update(gcd_base(dev) + GCD_BYPASS, 1u, bypass);
    return hw_unlock(&dev->dev);
}

// The registers take inclusive edges, hence the - 1: left 16 with width 1920 gives a right edge of
// 1935. A width of 0 would put the right edge one below the left. The 13-bit mask covers edges up
// to 8191.
static int gcd_set_gkm_win(isp_block_dev *dev, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    int ret = block_regs_lock(GCD_TAG, __func__, dev);
    if (ret != 0)
        return ret;
    const uint32_t base = gcd_base(dev);
    const uint32_t mask = block_regs_mask(0, GCD_WIN_WIDTH);
    block_regs_update(base + GCD_GKM_LEFT, mask, left);
    block_regs_update(base + GCD_GKM_TOP, mask, top);
    block_regs_update(base + GCD_GKM_RIGHT, mask, left + width - 1u);
    block_regs_update(base + GCD_GKM_BOTTOM, mask, top + height - 1u);
    return hw_unlock(&dev->dev);
}

static int gcd_set_dms(isp_block_dev *dev, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3)
{
    // Each pair is first bit and width: bits 0-8, 9-15, 16-17 and 18-27, without a gap. Four
    // values of 1 make 0x50201.
    static const block_field f[] = {{0, 9}, {9, 7}, {16, 2}, {18, 10}};
    const uint32_t v[] = {v0, v1, v2, v3};
    int ret = block_regs_lock(GCD_TAG, __func__, dev);
    if (ret != 0)
        return ret;
    block_regs_put_fields(gcd_base(dev) + GCD_DMS, f, v, 4);
    return hw_unlock(&dev->dev);
}

static int gcd_set_fcr(isp_block_dev *dev, const gcd_fcr_t *fcr)
{
    // Bits 6 and 7 belong to no field: value[3] ends at bit 5 and value16[0] starts at bit 8.
    static const block_field f[] = {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {8, 8}, {16, 6}};
    int ret = block_regs_lock_table(GCD_TAG, __func__, dev, fcr != nullptr, "NULL == fcr");
    if (ret != 0)
        return ret;
    // Built only after the lock step has returned 0, because it reads through fcr.
    const uint32_t v[] = {fcr->value[0], fcr->value[1], fcr->value[2], fcr->value[3], fcr->value16[0],
                          fcr->value16[1]};
    block_regs_put_fields(gcd_base(dev) + GCD_FCR, f, v, 6);
    return hw_unlock(&dev->dev);
}

static int gcd_set_geq(isp_block_dev *dev, const gcd_geq_t *geq)
{
    // Value fields of the five registers from 0x020, two values each.
    static const block_field f[5][2] = {
        {{0, 9}, {16, 9}}, {{0, 9}, {16, 10}}, {{0, 10}, {16, 10}}, {{0, 9}, {16, 12}}, {{0, 11}, {16, 11}},
    };
    int ret = block_regs_lock_table(GCD_TAG, __func__, dev, geq != nullptr, "NULL == geq");
    if (ret != 0)
        return ret;
    const uint32_t base = gcd_base(dev);
    uint32_t flags = 0;
    // Flag j lands in bit j and only its lowest bit counts: with just flags 0 and 10 set, the word
    // is 0x401.
    for (uint32_t j = 0; j < 11; j++)
        flags |= uint32_t(geq->flag[j] & 1u) << j;
    block_regs_update(base + GCD_GEQ_FLAGS, block_regs_mask(0, 11), flags);
    for (uint32_t r = 0; r < 5; r++) {
        // Register r takes values 2r and 2r + 1 with its own pair of widths: r = 3 puts value[6]
        // in 9 bits and value[7] in 12 bits at 0x02C. The registers for r = 2 to 4 are also
        // written by the dynamic group.
        const uint32_t v[] = {geq->value[2 * r], geq->value[2 * r + 1]};
        block_regs_put_fields(base + GCD_GEQ_VALUES + 4 * r, f[r], v, 2);
    }
    return hw_unlock(&dev->dev);
}

static int gcd_set_fcs(isp_block_dev *dev, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3)
{
    // The fields cover bits 0, 1, 8-12 and 16-25, in the order of v0 to v3.
    static const block_field f[] = {{0, 1}, {1, 1}, {8, 5}, {16, 10}};
    const uint32_t v[] = {v0, v1, v2, v3};
    int ret = block_regs_lock(GCD_TAG, __func__, dev);
    if (ret != 0)
        return ret;
    block_regs_put_fields(gcd_base(dev) + GCD_FCS, f, v, 4);
    return hw_unlock(&dev->dev);
}

static int gcd_set_cac(isp_block_dev *dev, const gcd_cac_t *cac)
{
    // Bit 1 is skipped, so flag[1] goes to bit 2 and flag[5] to bit 6; value[0] takes the 21 bits
    // from bit 8.
    static const block_field f0[] = {{0, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {8, 21}};
    static const block_field f1[] = {{0, 14}, {16, 13}};
    static const block_field f2[] = {{0, 13}};
    static const block_field f3[] = {{0, 8}, {8, 6}};
    static const block_field f4[] = {{0, 2}, {2, 2}, {4, 3}, {16, 13}};
    int ret = block_regs_lock_table(GCD_TAG, __func__, dev, cac != nullptr, "NULL == cac");
    if (ret != 0)
        return ret;
    const uint32_t v0[] = {cac->flag[0], cac->flag[1], cac->flag[2], cac->flag[3], cac->flag[4], cac->flag[5],
                           cac->value[0]};
    const uint32_t v1[] = {cac->value[1], cac->value[2]};
    const uint32_t v2[] = {cac->value[3]};
    const uint32_t v3[] = {cac->value16[0], cac->value16[1]};
    const uint32_t v4[] = {cac->value16[2], cac->value16[3], cac->value16[4], cac->value16[5]};
    const uint32_t base = gcd_base(dev);
    // The last argument is the field count. It must match the length of both arrays, which the
    // callee cannot tell from the pointers.
    block_regs_put_fields(base + GCD_CAC_0, f0, v0, 7);
    block_regs_put_fields(base + GCD_CAC_1, f1, v1, 2);
    block_regs_put_fields(base + GCD_CAC_2, f2, v2, 1);
    // This is the one register of the group that the dynamic words write too.
    block_regs_put_fields(base + GCD_CAC_3, f3, v3, 2);
    block_regs_put_fields(base + GCD_CAC_4, f4, v4, 4);
    return hw_unlock(&dev->dev);
}

static int gcd_set_gcac(isp_block_dev *dev, const gcd_gcac_t *gcac)
{
    static const block_field f0[] = {{0, 1}, {1, 2}, {3, 1}, {4, 2}};
    static const block_field f1[] = {{0, 5}, {8, 4}, {16, 5}, {24, 4}};
    static const block_field fv[] = {{0, 9}, {16, 9}};
    int ret = block_regs_lock_table(GCD_TAG, __func__, dev, gcac != nullptr, "NULL == gcac");
    if (ret != 0)
        return ret;
    // The eight entries of value are split evenly over the first two registers; the six of value16
    // then go in pairs to 0x054, 0x058 and 0x05C.
    const uint32_t v0[] = {gcac->value[0], gcac->value[1], gcac->value[2], gcac->value[3]};
    const uint32_t v1[] = {gcac->value[4], gcac->value[5], gcac->value[6], gcac->value[7]};
    const uint32_t base = gcd_base(dev);
    block_regs_put_fields(base + GCD_GCAC_0, f0, v0, 4);
    block_regs_put_fields(base + GCD_GCAC_1, f1, v1, 4);
    for (uint32_t r = 0; r < 3; r++) {
        const uint32_t v[] = {gcac->value16[2 * r], gcac->value16[2 * r + 1]};
        block_regs_put_fields(base + GCD_GCAC_VALUES + 4 * r, fv, v, 2);
    }
    return hw_unlock(&dev->dev);
}

// Writes the selector alone, so the copy to be selected has to be filled beforehand, for instance
// by gcd_set_lsc_lut.
static int gcd_set_lsc_table_active(isp_block_dev *dev, uint32_t idx)
{
    int ret = block_regs_lock(GCD_TAG, __func__, dev);
    if (ret != 0)
        return ret;
    block_regs_update(gcd_base(dev) + GCD_LSC_ACTIVE, 1u, idx);
    return hw_unlock(&dev->dev);
}

static int gcd_set_lsc_lut(isp_block_dev *dev, uint32_t idx, const uint16_t *lut)
{
    // Only copies 0 and 1 read the table.
    int ret = block_regs_lock_table(GCD_TAG, __func__, dev, idx > 1 || lut != nullptr, "NULL == lut");
    if (ret != 0)
        return ret;
    // An index above 1 names no copy: nothing is written and the result is the unlock's.
    if (idx <= 1) {
        // Entry i of copy 1 is at 0x500 + 4 * i, written through an 11-bit mask. The values are
        // 16-bit here, while cfg_tab_set_gcd_lsc_lut takes 32-bit words that gcd_do_config writes
        // unmasked.
        const uint32_t copy = gcd_base(dev) + (idx == 0 ? GCD_LSC_COPY_0 : GCD_LSC_COPY_1);
        for (uint32_t i = 0; i < GCD_LSC_LUT_NUM; i++)
            block_regs_update(copy + 4 * i, block_regs_mask(0, GCD_LSC_WIDTH), lut[i]);
    }
    return hw_unlock(&dev->dev);
}

static int gcd_prepare_config(isp_block_dev *dev, const void *param_table, gcd_cfg_t *config_table)
{
    return block_regs_prepare_check(GCD_TAG, __func__, dev, param_table, config_table);
}

// A whole-word group given no device: a missing device has no pipe (its
// index is 255, past the two bases), so the words would land outside the
// block's registers. The group fails as a setter's lock fails without a
// device.
static int gcd_no_block(void)
{
    ISP_LOG_FAILED_AT(GCD_TAG, "gcd_do_config", "NULL == dev");
    return 1;
}

// Works through five groups in a fixed order and clears each group's flag after its writes. When a
// group is refused for want of a device, its flag and the entry's own flag stay set.
static int gcd_do_config(isp_block_dev *dev, gcd_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(GCD_TAG, "NULL == config_table");
        return 1;
    }
    if (config_table->to_use == 0)
        return 0;
    const gcd_ops *ops = isp_block_ops_of<gcd_ops>(dev, g_gcds[0]);
    // The bypass and window groups go through the operation table, so each takes and drops the
    // device lock inside its setter.
    if (config_table->bypass.to_use != 0) {
        BLOCK_OPS_APPLY(GCD_TAG, ops, set_bypass, (dev, config_table->bypass.bypass));
        config_table->bypass.to_use = 0;
    }
    if (config_table->size.to_use != 0) {
        BLOCK_OPS_APPLY(GCD_TAG, ops, set_gkm_win,
                        (dev, config_table->size.left, config_table->size.top, config_table->size.width,
                         config_table->size.height));
        config_table->size.to_use = 0;
    }
    // The register images go in whole, outside the lock: only the main
    // looper programs the back end.
    if (config_table->config.to_use != 0) {
        // Has to come before gcd_base, which would index past the two bases without a device.
        if (dev == nullptr)
            return gcd_no_block();
        const uint32_t base = gcd_base(dev);
        // Word i goes to 0x014 + 4 * i as it stands: word 0 is GCD_DMS, and word 18 is 0x05C, the
        // register just below GCD_LSC_ACTIVE.
        for (uint32_t i = 0; i < GCD_CONFIG_WORDS; i++)
            hw_reg_write32(base + GCD_DMS + 4 * i, config_table->config.reg[i]);
        config_table->config.to_use = 0;
    }
    // Must stay after the config group. All six registers lie inside the range that group writes,
    // so when both are marked the dynamic values are the ones that remain.
    if (config_table->dynamic.to_use != 0) {
        if (dev == nullptr)
            return gcd_no_block();
        const uint32_t base = gcd_base(dev);
        // The words follow s_gcd_dynamic_regs and not even address steps: word 2 goes to 0x028 and
        // word 5 to 0x044.
        for (uint32_t i = 0; i < GCD_DYNAMIC_WORDS; i++)
            hw_reg_write32(base + s_gcd_dynamic_regs[i], config_table->dynamic.reg[i]);
        config_table->dynamic.to_use = 0;
    }
    if (config_table->lsc.to_use != 0) {
        if (dev == nullptr)
            return gcd_no_block();
        const uint32_t base = gcd_base(dev);
        // This path fills copy 0 each time, whichever copy is selected; it does not alternate
        // between the two copies.
        for (uint32_t i = 0; i < GCD_LSC_LUT_NUM; i++)
            hw_reg_write32(base + GCD_LSC_COPY_0 + 4 * i, config_table->lsc.lut[i]);
        // Written after the table, so if copy 1 was selected, the switch comes only once copy 0 is
        // complete.
        hw_reg_write32(base + GCD_LSC_ACTIVE, 0);
        config_table->lsc.to_use = 0;
    }
    // Cleared last, so the early returns above leave the entry marked and a later call still looks
    // at its groups.
    config_table->to_use = 0;
    return 0;
}

static const gcd_ops s_gcd_ops = {
    .set_bypass = gcd_set_bypass,
    .set_gkm_win = gcd_set_gkm_win,
    .set_dms = gcd_set_dms,
    .set_fcr = gcd_set_fcr,
    .set_geq = gcd_set_geq,
    .set_fcs = gcd_set_fcs,
    .set_cac = gcd_set_cac,
    .set_gcac = gcd_set_gcac,
    .set_lsc_table_active = gcd_set_lsc_table_active,
    .set_lsc_lut = gcd_set_lsc_lut,
    .prepare_config = gcd_prepare_config,
    .do_config = gcd_do_config,
};

static void gcd_dump(hw_dev *dev)
{
    // The cast relies on the hw_dev being at the start of isp_block_dev.
    isp_block_dev *gcd = reinterpret_cast<isp_block_dev *>(dev);
    uint8_t idx = get_gcd_idx(gcd);
    isp_block_dump_pipe_regs(GCD_TAG, __func__, LOG_LEVEL_I, s_gcd_base, idx, GCD_BYPASS, GCD_DUMP_LAST);
}

static const hw_dev_ops s_gcd_dev_ops = {isp_block_open_nop, isp_block_release_nop, gcd_dump};

// Kept in the order of s_gcd_base and of the register texts below, first pipe first.
isp_block_dev g_gcds[2] = {
    {.dev = {.refcount = 0, .id = ISP_GCD_1, .name = nullptr, .ops = &s_gcd_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_gcd_ops},
    {.dev = {.refcount = 0, .id = ISP_GCD_2, .name = nullptr, .ops = &s_gcd_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_gcd_ops},
};

static const isp_block_texts s_gcd_texts = {
    .tag = GCD_TAG,
    .get_text = "hw_get(&gcd->dev)",
    .dup_text = "NULL != hw_query_by_id(gcd->dev.id)",
    .register_text = {"gcd_dev_register(&g_gcds[0])", "gcd_dev_register(&g_gcds[1])"},
    .unregister_text = {"gcd_dev_unregister(&g_gcds[0])", "gcd_dev_unregister(&g_gcds[1])"},
};

// Supplies gcd_dev_module_init and gcd_dev_module_exit, which the next line hooks into the init
// sequence.
ISP_BLOCK_ENTRY_POINTS(gcd, isp_block_dev, g_gcds, s_gcd_texts)
device_initcall_order(DEVICE_ORDER_ISP_GCD, gcd_dev_module_init, gcd_dev_module_exit);

// The table setters mark the entry and one group. Missing values cannot be
// read: such a call is refused with the entry left as it was.
static gcd_cfg_t *gcd_entry(const char *func, cfg_tab_t *cfg_tab_handle, uint32_t pipe_idx, const void *values,
                            const char *values_text, int *ret)
{
    *ret = block_regs_table_check(GCD_TAG, func, cfg_tab_handle, pipe_idx);
    if (*ret != 0)
        return nullptr;
    // Setters without a pointer argument pass a null values_text, which turns this test off.
    if (values_text != nullptr && values == nullptr) {
        // func puts the calling setter's name into the log line, while the line number is the one
        // in this helper.
        isp_block_log(GCD_TAG, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", values_text);
        *ret = 1;
        return nullptr;
    }
    // pipe_idx may index be_cfg only after block_regs_table_check has passed it.
    gcd_cfg_t *e = &cfg_tab_handle->be_cfg[pipe_idx].gcd_cfg;
    // Marks the entry only. The caller still has to raise a group flag, or gcd_do_config would
    // find nothing to write and just clear this one.
    e->to_use = 1;
    return e;
}

int cfg_tab_set_gcd_bypass(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, uint8_t bypass)
{
    int ret;
    gcd_cfg_t *e = gcd_entry(__func__, cfg_tab_handle, pipe_idx, nullptr, nullptr, &ret);
    if (e == nullptr)
        return ret;
    e->bypass.to_use = 1;
    e->bypass.bypass = bypass;
    return 0;
}

// Stores origin and size as given; gcd_set_gkm_win turns them into inclusive edges when the entry
// is applied.
int cfg_tab_set_gcd_size(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, uint16_t left, uint16_t top, uint16_t width,
                         uint16_t height)
{
    int ret;
    gcd_cfg_t *e = gcd_entry(__func__, cfg_tab_handle, pipe_idx, nullptr, nullptr, &ret);
    if (e == nullptr)
        return ret;
    e->size.to_use = 1;
    e->size.left = left;
    e->size.top = top;
    e->size.width = width;
    e->size.height = height;
    return 0;
}

// regs must hold as many words as the entry's array, in register order from GCD_DMS. They reach
// the hardware unmasked, so the caller does the field packing.
int cfg_tab_set_gcd_config(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, const uint32_t *regs)
{
    int ret;
    gcd_cfg_t *e = gcd_entry(__func__, cfg_tab_handle, pipe_idx, regs, "NULL == regs", &ret);
    if (e == nullptr)
        return ret;
    e->config.to_use = 1;
    memcpy(e->config.reg, regs, sizeof(e->config.reg));
    return 0;
}

// regs follows the order of s_gcd_dynamic_regs. Marking this group together with the config group
// is allowed, and these words then win on the six shared registers.
int cfg_tab_set_gcd_dynamic_config(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, const uint32_t *regs)
{
    int ret;
    gcd_cfg_t *e = gcd_entry(__func__, cfg_tab_handle, pipe_idx, regs, "NULL == regs", &ret);
    if (e == nullptr)
        return ret;
    e->dynamic.to_use = 1;
    memcpy(e->dynamic.reg, regs, sizeof(e->dynamic.reg));
    return 0;
}

// The table is copied whole, so the caller may reuse its buffer on return. When applied it goes to
// copy 0, which is then selected.
int cfg_tab_set_gcd_lsc_lut(uint32_t pipe_idx, cfg_tab_t *cfg_tab_handle, const uint32_t *lut)
{
    int ret;
    gcd_cfg_t *e = gcd_entry(__func__, cfg_tab_handle, pipe_idx, lut, "NULL == lut", &ret);
    if (e == nullptr)
        return ret;
    e->lsc.to_use = 1;
    memcpy(e->lsc.lut, lut, sizeof(e->lsc.lut));
    return 0;
}
