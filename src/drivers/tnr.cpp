// Temporal noise reduction: thresholds, slopes, size and the luma and motion
// tables, every table value one byte of its register.
#include "drivers/tnr.h"

#include "drivers/block_regs.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Carries temporal noise reduction settings from the configuration table to the block's registers.
// The cfg_tab setters at the end store values in the first back-end pipe's entry and raise two
// flags, one for the entry and one for the section they filled. tnr_do_config later walks the
// raised sections, passes their values to the register setters through the ops table and lowers
// the flags. The setters take the device lock, update bit fields at the fixed ISP_TNR_BASE and
// return the result of the unlock.
#define TNR_TAG "TNR_DRV"

#define TNR_BYPASS 0x00u
#define TNR_THRESHOLD 0x04u
#define TNR_SLOPE_OFFSET 0x08u
#define TNR_SIZE 0x0Cu
#define TNR_LUMA 0x10u
#define TNR_MOTION_SECOND 0x24u
#define TNR_MOTION_FIRST 0x44u
#define TNR_DUMP_LAST 0x60u
#define TNR_SIZE_WIDTH 13u
#define TNR_DUMP_LOG_BIT 0x10u   // log-mask bit of the raw register dump
#define TNR_DUMP_END_OFFSET 0xFFFFFEu

// Shared path of the single-register setters. The caller's __func__ is passed down so that the
// lock helper gets the setter's name instead of this one. When the lock fails nothing is written
// and there is nothing to unlock.
static int tnr_put(const char *func, isp_block_dev *dev, uint32_t off, const block_field *f, const uint32_t *v,
                   uint32_t n)
{
    int ret = block_regs_lock(TNR_TAG, func, dev);
    if (ret != 0)
        return ret;
    block_regs_put_fields(ISP_TNR_BASE + off, f, v, n);
    return hw_unlock(&dev->dev);
}

static int tnr_set_bypass(isp_block_dev *dev, uint32_t bypass)
{
    static const block_field f[] = {{0, 1}};
    return tnr_put(__func__, dev, TNR_BYPASS, f, &bypass, 1);
}

// Fields are given as first bit and width: 0-7, 8-15 and 16-26. Thresholds 0x10, 0x20 and 0x300
// make the word 0x03002010.
static int tnr_set_threshold(isp_block_dev *dev, uint32_t alpha_thd, uint32_t motion_thd, uint32_t global_thd)
{
    static const block_field f[] = {{0, 8}, {8, 8}, {16, 11}};
    const uint32_t v[] = {alpha_thd, motion_thd, global_thd};
    return tnr_put(__func__, dev, TNR_THRESHOLD, f, v, 3);
}

// The two slopes share the low byte, two bits and six bits wide. Slopes 2 and 5 with an offset of
// 0x40 give 2 + (5 << 2) = 0x16 below 0x40 << 16, which is 0x00400016.
static int tnr_set_slope_offset(isp_block_dev *dev, uint32_t weight_slope, uint32_t motion_slope,
                                uint32_t local_offset_max)
{
    static const block_field f[] = {{0, 2}, {2, 6}, {16, 8}};
    const uint32_t v[] = {weight_slope, motion_slope, local_offset_max};
    return tnr_put(__func__, dev, TNR_SLOPE_OFFSET, f, v, 3);
}

// Width in the low half: the opposite of the YUV noise filter's size word.
static int tnr_set_image_size(isp_block_dev *dev, uint32_t width, uint32_t height)
{
    // The register holds the last index, not the count: 1920 x 1080 is stored as 1919 and 1079,
    // the word 0x0437077F.
    static const block_field f[] = {{0, TNR_SIZE_WIDTH}, {16, TNR_SIZE_WIDTH}};
    const uint32_t v[] = {width - 1u, height - 1u};
    return tnr_put(__func__, dev, TNR_SIZE, f, v, 2);
}

static const block_field s_bytes[] = {{0, 8}, {8, 8}, {16, 8}, {24, 8}};

// `n` byte values into consecutive registers from `off`, four per register,
// the lowest entry in the lowest byte.
static void tnr_put_bytes(uint32_t off, const uint32_t *values, uint32_t stride, uint32_t n)
{
    // i counts bytes, and as four bytes fill one register it is also the register's offset from
    // off.
    for (uint32_t i = 0; i < n; i += 4) {
        uint32_t v[4];
        uint32_t k = 0;
        // The last register may be only partly used. With n = 5 the first pass packs entries 0 to
        // 3 and the second packs entry 4 alone with k = 1, so only the lowest byte field is handed
        // on and the unset part of v is not read.
        for (; k < 4 && i + k < n; k++)
            v[k] = values[(i + k) * stride];
        block_regs_put_fields(ISP_TNR_BASE + off + i, s_bytes, v, k);
    }
}

// The table must fit in the 20 bytes between TNR_LUMA and TNR_MOTION_SECOND, or its tail would
// land in the motion registers.
static int tnr_set_luma(isp_block_dev *dev, const uint32_t *lum_tbl)
{
    int ret = block_regs_lock_table(TNR_TAG, __func__, dev, lum_tbl != nullptr, "NULL == lum_tbl");
    if (ret != 0)
        return ret;
    tnr_put_bytes(TNR_LUMA, lum_tbl, 1, TNR_LUM_NUM);
    return hw_unlock(&dev->dev);
}

static int tnr_set_motion(isp_block_dev *dev, const uint32_t (*yuv_tbl)[2])
{
    int ret = block_regs_lock_table(TNR_TAG, __func__, dev, yuv_tbl != nullptr, "NULL == yuv_tbl");
    if (ret != 0)
        return ret;
    // The pairs are interleaved in memory but split in the registers. Starting at [0][1] with a
    // stride of 2 picks the second value of each pair, starting at [0][0] the first. The second
    // values take the lower register range. Both tables are written under one lock.
    tnr_put_bytes(TNR_MOTION_SECOND, &yuv_tbl[0][1], 2, TNR_MOTION_NUM);
    tnr_put_bytes(TNR_MOTION_FIRST, &yuv_tbl[0][0], 2, TNR_MOTION_NUM);
    return hw_unlock(&dev->dev);
}

// Only checks the arguments; nothing is copied from param_table or written to the entry here.
static int tnr_prepare_config(isp_block_dev *dev, const void *param_table, tnr_cfg_t *config_table)
{
    return block_regs_prepare_check(TNR_TAG, __func__, dev, param_table, config_table);
}

static int tnr_do_config(isp_block_dev *dev, tnr_cfg_t *config_table)
{
    ISP_LOGD(TNR_TAG, "tnr do_config\n");
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(TNR_TAG, "NULL == config_table");
        return 1;
    }
    // Section flags are looked at only when the entry flag is up, so raising a section alone has
    // no effect.
    if (config_table->to_use == 0)
        return 0;
    const tnr_ops *ops = isp_block_ops_of<tnr_ops>(dev, g_tnr);
    if (config_table->bypass.to_use != 0) {
        ISP_LOGD(TNR_TAG, "set tnr bypass = %d\n", (int)config_table->bypass.bypass);
        BLOCK_OPS_APPLY(TNR_TAG, ops, set_bypass, (dev, config_table->bypass.bypass));
        config_table->bypass.to_use = 0;
    }
    // right and bottom carry the full width and height as tnr_size stored them; the subtraction of
    // one happens in the setter.
    if (config_table->crop_cfg.to_use != 0) {
        ISP_LOGD(TNR_TAG, "set tnr crop w = %d, h = %d\n", (int)config_table->crop_cfg.right,
                 (int)config_table->crop_cfg.bottom);
        BLOCK_OPS_APPLY(TNR_TAG, ops, set_image_size,
                        (dev, config_table->crop_cfg.right, config_table->crop_cfg.bottom));
        config_table->crop_cfg.to_use = 0;
    }
    // The four setters below each take and release the lock, so the dynamic settings do not reach
    // the block as one locked update.
    if (config_table->dynamic_cfg.to_use != 0) {
        ISP_LOGD(TNR_TAG, "set tnr dynamic cfg\n");
        BLOCK_OPS_APPLY(TNR_TAG, ops, set_luma, (dev, config_table->dynamic_cfg.lum_tbl));
        BLOCK_OPS_APPLY(TNR_TAG, ops, set_motion, (dev, config_table->dynamic_cfg.yuv_tbl));
        BLOCK_OPS_APPLY(TNR_TAG, ops, set_threshold,
                        (dev, config_table->dynamic_cfg.alpha_thd, config_table->dynamic_cfg.motion_thd,
                         config_table->dynamic_cfg.global_thd));
        BLOCK_OPS_APPLY(TNR_TAG, ops, set_slope_offset,
                        (dev, config_table->dynamic_cfg.weight_slope, config_table->dynamic_cfg.motion_slope,
                         config_table->dynamic_cfg.local_offset_max));
        config_table->dynamic_cfg.to_use = 0;
    }
    // The entry flag goes down last, once the raised sections have been handled.
    config_table->to_use = 0;
    return 0;
}

static const tnr_ops s_tnr_ops = {
    .set_bypass = tnr_set_bypass,
    .set_threshold = tnr_set_threshold,
    .set_slope_offset = tnr_set_slope_offset,
    .set_image_size = tnr_set_image_size,
    .set_luma = tnr_set_luma,
    .set_motion = tnr_set_motion,
    .prepare_config = tnr_prepare_config,
    .do_config = tnr_do_config,
};

// A raw format of its own, shown under a log-mask bit no other block uses;
// the base is fixed, so a missing device is only reported.
static void tnr_dump_line(const char *fmt, uint32_t off, uint32_t value)
{
    if (!isp_log_on(TNR_DUMP_LOG_BIT))
        return;
    // The timestamp is taken for each line, so the times within one dump can differ. Formats
    // without offset and value fields simply ignore the two extra arguments.
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    (void)ISP_LOG_PRINTF(fmt, (int)sec, (int)usec, (unsigned)off, (unsigned)value);
}

static void tnr_dump(hw_dev *dev)
{
    if (dev == nullptr)
        ISP_LOG_FAILED(TNR_TAG, "NULL == tnr");
    tnr_dump_line("[%5d.%06d]START_NUM                          0\n", 0, 0);
    tnr_dump_line("[%5d.%06d]END_NUM                            2\n", 0, 0);
    tnr_dump_line("[%5d.%06d]SUB_FRAME_INDEX                    0\n", 0, 0);
    for (uint32_t off = TNR_BYPASS; off <= TNR_DUMP_LAST; off += 4) {
        // The mask is tested here as well because the argument would otherwise be evaluated first,
        // reading the register even when the line is not going to be shown.
        if (isp_log_on(TNR_DUMP_LOG_BIT))
            tnr_dump_line("[%5d.%06d]1    %06X    %08X\n", off, hw_reg_read32(ISP_TNR_BASE + off));
    }
    // The closing line carries a marker offset, printed as FFFFFE, with value 0; no register is
    // read for it.
    tnr_dump_line("[%5d.%06d]1    %06X    %08X\n", TNR_DUMP_END_OFFSET, 0);
}

static const hw_dev_ops s_tnr_dev_ops = {isp_block_open_nop, isp_block_release_nop, tnr_dump};

isp_block_dev g_tnr = {
    .dev = {.refcount = 0, .id = ISP_TNR_1, .name = nullptr, .ops = &s_tnr_dev_ops, .node = {}, .mutex = nullptr},
    .ops = &s_tnr_ops,
};

static const isp_block_texts s_tnr_texts = {
    .tag = TNR_TAG,
    .get_text = "hw_get(&tnr->dev)",
    .dup_text = "NULL != hw_query_by_id(tnr->dev.id)",
    .register_text = {"tnr_dev_register(&g_tnr)", nullptr},
    .unregister_text = {"tnr_dev_unregister(&g_tnr)", nullptr},
};

ISP_BLOCK_ENTRY_POINTS_ONE(tnr, isp_block_dev, g_tnr, s_tnr_texts)
device_initcall_order(DEVICE_ORDER_ISP_TNR, tnr_dev_module_init, tnr_dev_module_exit);

// Common start of the three table setters. needs_record tells whether a null record is an error:
// the bypass and size setters have no record and pass false.
static tnr_cfg_t *tnr_entry(const char *func, cfg_tab_t *cfg_tbl, const void *record, bool needs_record)
{
    // A missing input record would be read through null by the copy.
    if (cfg_tbl == nullptr || (needs_record && record == nullptr)) {
        isp_block_log(TNR_TAG, LOG_LEVEL_E, func, __LINE__, "input param invalid\n");
        return nullptr;
    }
    tnr_cfg_t *e = &cfg_tbl->be_cfg[PIPE_1].tnr_cfg;
    // Raising the entry keeps sections flagged by earlier calls, so a bypass call followed by a
    // size call is applied by one do_config.
    e->to_use = 1;
    return e;
}

int cfg_tab_set_tnr_bypass(cfg_tab_t *cfg_tbl, uint32_t bypass)
{
    tnr_cfg_t *e = tnr_entry(__func__, cfg_tbl, nullptr, false);
    if (e == nullptr)
        return -1;
    e->bypass.to_use = 1;
    e->bypass.bypass = bypass;
    return 0;
}

int cfg_tab_set_tnr_size(cfg_tab_t *cfg_tbl, uint32_t width, uint32_t height)
{
    tnr_cfg_t *e = tnr_entry(__func__, cfg_tbl, nullptr, false);
    if (e == nullptr)
        return -1;
    e->crop_cfg.to_use = 1;
    e->crop_cfg.right = width;
    e->crop_cfg.bottom = height;
    return 0;
}

// Copies by value, so the caller may reuse its record after the return. The values stay full words
// here and are cut to their field widths only when the registers are written.
int cfg_tab_set_tnr_dynamic_cfg(cfg_tab_t *cfg_tbl, const cfg_tnr_dynamic_out_t *dynamic)
{
    tnr_cfg_t *e = tnr_entry(__func__, cfg_tbl, dynamic, true);
    if (e == nullptr)
        return -1;
    tnr_dynamic_cfg_t &d = e->dynamic_cfg;
    d.to_use = 1;
    for (uint32_t i = 0; i < TNR_LUM_NUM; i++)
        d.lum_tbl[i] = dynamic->lum_tbl[i];
    d.alpha_thd = dynamic->alpha_thd;
    d.motion_thd = dynamic->motion_thd;
    d.motion_slope = dynamic->motion_slope;
    d.local_offset_max = dynamic->local_offset_max;
    d.weight_slope = dynamic->weight_slope;
    d.global_thd = dynamic->global_thd;
    // The record keeps two separate arrays, while the entry keeps pairs: motion_tbl_1[i] becomes
    // yuv_tbl[i][0] and motion_tbl_2[i] becomes yuv_tbl[i][1], the layout tnr_set_motion walks
    // with its stride.
    for (uint32_t i = 0; i < TNR_MOTION_NUM; i++) {
        d.yuv_tbl[i][0] = dynamic->motion_tbl_1[i];
        d.yuv_tbl[i][1] = dynamic->motion_tbl_2[i];
    }
    return 0;
}
