// Colour correction: every setter is one locked read-modify-write of its
// fields; the histogram is read back bin by bin.
#include "drivers/cc.h"

#include <cstring>

#include "drivers/be_block.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"

// Programs the colour-correction registers of two back-end pipes and reads their histogram back.
// The cfg_tab setters only fill a pipe's table entry and raise to_use marks; do_config later walks
// the marked groups through the ops table, writes the registers and lowers each mark once its
// group has succeeded. do_update takes the opposite path and copies the bins out to the caller.
// The lock is held per setter call, so one do_config pass is a series of short locked steps, and a
// failure part way leaves the earlier writes in place.
#define CC_TAG "CC_DRV"

// Byte offsets from a pipe's base address. Arrays use one 32-bit word per step: the six matrix
// words run from 0x024 to 0x038, right up to the crop register at 0x03C, and the 64 bins run from
// 0x100 to 0x1FC.
#define CC_CTRL 0x000u            // cc_en 0, pixy_is_const 1
#define CC_BRIGHT 0x004u
#define CC_DARK 0x008u
#define CC_RGB2Y 0x00Cu
#define CC_DWNSAMPLE 0x010u
#define CC_HIST_SHIFT 0x014u
#define CC_DESAT_01 0x018u        // first triple's values 0 and 1
#define CC_DESAT_34 0x01Cu        // second triple's values 0 and 1
#define CC_DESAT_25 0x020u        // third value of each triple
#define CC_MATRIX 0x024u
#define CC_HIST_CROP 0x03Cu
#define CC_HIST_EN 0x040u
#define CC_PIXY_VALUE 0x044u
#define CC_HIST 0x100u
#define CC_DUMP_LAST 0x200u

// Field widths in bits, which set the largest value a register can hold: 15 bits reach 32767, 14
// reach 16383, 13 reach 8191, 12 reach 4095, 9 reach 511 and 6 reach 63.
#define CC_COEF_BITS 15u
#define CC_RGB2Y_BITS 9u
#define CC_DESAT_BITS 12u
#define CC_MATRIX_BITS 14u
#define CC_CROP_BITS 13u
#define CC_HIST_BIN_BITS 20u
#define CC_PIXY_BITS 6u

// Indexed by get_cc_idx, so the order has to stay the same as in g_ccs: ISP_CC_1 first, ISP_CC_2
// second.
static const uint32_t s_cc_base[2] = {ISP_CC_1_BASE, ISP_CC_2_BASE};

// A null device is handed on as null, so &dev->dev is never formed from it. The result indexes the
// two-entry base table and therefore has to be 0 or 1.
uint8_t get_cc_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(CC_TAG, __func__, dev == nullptr ? nullptr : &dev->dev, ISP_CC_1);
}

static uint32_t cc_base(isp_block_dev *dev)
{
    return s_cc_base[get_cc_idx(dev)];
}

// Two fields of `width` bits at 0 and 16.
static uint32_t pair_mask(uint32_t width)
{
    // For a width of 12 this gives 0x0FFF0FFF; the bits between and above the two fields stay out
    // of the mask and so keep their register value.
    return be_field_mask(0, width) | be_field_mask(16, width);
}

// Packs with the same layout as pair_mask, and both must be given the same width. With width 12,
// low 0x100 and high 0x200 become 0x02000100.
static uint32_t pair(uint32_t low, uint32_t high, uint32_t width)
{
    return be_field(low, 0, width) | be_field(high, 16, width);
}

// Common path of the single-register setters. The caller passes its own __func__ as func, because
// __func__ in here would name this helper instead of the setter.
static int cc_update_reg(const char *func, isp_block_dev *dev, uint32_t off, uint32_t mask, uint32_t bits)
{
    // The macro returns from this function when the lock is not obtained, so the register is left
    // untouched in that case.
    BE_BLOCK_LOCK_AT_OR_RETURN(CC_TAG, func, dev);
    be_reg_rmw(cc_base(dev) + off, mask, bits);
    return BE_BLOCK_UNLOCK(dev);
}

// The mask covers bit 0 alone, since bit 1 of the same register belongs to set_pixy_config.
static int cc_set_enable(isp_block_dev *dev, uint8_t enable)
{
    return cc_update_reg(__func__, dev, CC_CTRL, 1u, enable);
}

static int cc_set_bright_coef(isp_block_dev *dev, uint32_t ab, uint32_t bc)
{
    return cc_update_reg(__func__, dev, CC_BRIGHT, pair_mask(CC_COEF_BITS), pair(ab, bc, CC_COEF_BITS));
}

static int cc_set_dark_coef(isp_block_dev *dev, uint32_t ab, uint32_t bc)
{
    return cc_update_reg(__func__, dev, CC_DARK, pair_mask(CC_COEF_BITS), pair(ab, bc, CC_COEF_BITS));
}

// Three 9-bit weights lie back to back at bits 0, 9 and 18, with no gaps. Weights 77, 150 and 29
// pack to 77 + 150 * 512 + 29 * 262144 = 0x752C4D.
static int cc_set_rgb2y_coef(isp_block_dev *dev, uint32_t c0, uint32_t c1, uint32_t c2)
{
    const uint32_t mask = be_field_mask(0, CC_RGB2Y_BITS) | be_field_mask(9, CC_RGB2Y_BITS) |
                          be_field_mask(18, CC_RGB2Y_BITS);
    return cc_update_reg(__func__, dev, CC_RGB2Y, mask,
                         be_field(c0, 0, CC_RGB2Y_BITS) | be_field(c1, 9, CC_RGB2Y_BITS) |
                             be_field(c2, 18, CC_RGB2Y_BITS));
}

// Shared by set_dwnsample_config and set_hist_config so that both pack alike. Factors 2 and 3 give
// 0x32.
static uint32_t dwnsample_bits(uint32_t factorx, uint32_t factory)
{
    return be_field(factorx, 0, 4) | be_field(factory, 4, 4);
}

// The 4-bit shift and the 14-bit minimum fill exactly the 18 bits that both callers mask. Shift 2
// with minimum 16 gives 0x102.
static uint32_t hist_shift_bits(uint32_t shift, uint32_t minval)
{
    return be_field(shift, 0, 4) | be_field(minval, 4, 14);
}

// The 8-bit mask spans both factors, so they are replaced together; one cannot be changed while
// keeping the other.
static int cc_set_dwnsample_config(isp_block_dev *dev, uint32_t factorx, uint32_t factory)
{
    return cc_update_reg(__func__, dev, CC_DWNSAMPLE, be_field_mask(0, 8), dwnsample_bits(factorx, factory));
}

static int cc_set_hist_shift(isp_block_dev *dev, uint32_t shift, uint32_t minval)
{
    return cc_update_reg(__func__, dev, CC_HIST_SHIFT, be_field_mask(0, 18), hist_shift_bits(shift, minval));
}

static int cc_set_hist_crop(isp_block_dev *dev, uint32_t left, uint32_t right)
{
    return cc_update_reg(__func__, dev, CC_HIST_CROP, pair_mask(CC_CROP_BITS), pair(left, right, CC_CROP_BITS));
}

static int cc_set_hist_en(isp_block_dev *dev, uint32_t enable)
{
    return cc_update_reg(__func__, dev, CC_HIST_EN, 1u, enable);
}

// Writes the enable, downsample, shift and crop registers under a single lock, so no other locked
// setter can come between them. The separate setters take the lock once for each register.
static int cc_set_hist_config(isp_block_dev *dev, const cc_hist_cfg_t *hist)
{
    // A null record is turned down by this helper before hist is read. Its non-zero result is
    // passed on without an unlock here.
    int ret = block_regs_lock_table(CC_TAG, __func__, dev, hist != nullptr, "NULL == hist_cfg");
    if (ret != 0)
        return ret;
    uint32_t base = cc_base(dev);
    be_reg_rmw(base + CC_HIST_EN, 1u, hist->hist_en);
    be_reg_rmw(base + CC_DWNSAMPLE, be_field_mask(0, 8), dwnsample_bits(hist->hist_factorx, hist->hist_factory));
    be_reg_rmw(base + CC_HIST_SHIFT, be_field_mask(0, 18), hist_shift_bits(hist->hist_shift, hist->hist_minval));
    be_reg_rmw(base + CC_HIST_CROP, pair_mask(CC_CROP_BITS), pair(hist->hist_left, hist->hist_right, CC_CROP_BITS));
    return BE_BLOCK_UNLOCK(dev);
}

// Takes two triples in one array, 0 to 2 and 3 to 5. The first two values of a triple share a
// register and the two third values share the last one: {10, 20, 30, 40, 50, 60} is written as the
// pairs (10, 20), (40, 50) and (30, 60).
static int cc_set_desat_thr(isp_block_dev *dev, const uint16_t *desat_thr)
{
    BE_BLOCK_LOCK_OR_RETURN(CC_TAG, dev);
    uint32_t base = cc_base(dev);
    const uint32_t mask = pair_mask(CC_DESAT_BITS);
    be_reg_rmw(base + CC_DESAT_01, mask, pair(desat_thr[0], desat_thr[1], CC_DESAT_BITS));
    be_reg_rmw(base + CC_DESAT_34, mask, pair(desat_thr[3], desat_thr[4], CC_DESAT_BITS));
    be_reg_rmw(base + CC_DESAT_25, mask, pair(desat_thr[2], desat_thr[5], CC_DESAT_BITS));
    return BE_BLOCK_UNLOCK(dev);
}

// Two coefficients go into each word, the even index in the low half and the odd one in the high
// half. The last step, k = 5, puts matrix[10] and matrix[11] at offset 0x038.
static int cc_set_matrix(isp_block_dev *dev, const uint16_t *matrix)
{
    BE_BLOCK_LOCK_OR_RETURN(CC_TAG, dev);
    uint32_t base = cc_base(dev);
    for (uint32_t k = 0; k < CC_MATRIX_NUM / 2; k++)
        be_reg_rmw(base + CC_MATRIX + 4 * k, pair_mask(CC_MATRIX_BITS),
                   pair(matrix[2 * k], matrix[2 * k + 1], CC_MATRIX_BITS));
    return BE_BLOCK_UNLOCK(dev);
}

// stat_hist must have room for CC_HIST_BINS words. Bits above the 20-bit count are masked off, so
// they cannot inflate a bin.
static int cc_get_hist_stat(isp_block_dev *dev, uint32_t *stat_hist)
{
    BE_BLOCK_LOCK_OR_RETURN(CC_TAG, dev);
    uint32_t base = cc_base(dev);
    for (uint32_t i = 0; i < CC_HIST_BINS; i++)
        stat_hist[i] = hw_reg_read32(base + CC_HIST + 4 * i) & be_field_mask(0, CC_HIST_BIN_BITS);
    return BE_BLOCK_UNLOCK(dev);
}

// The constant flag and its value sit in different registers; holding one lock over both keeps
// another locked setter from mixing its flag with this value.
static int cc_set_pixy_config(isp_block_dev *dev, uint32_t is_const, uint32_t value)
{
    BE_BLOCK_LOCK_OR_RETURN(CC_TAG, dev);
    uint32_t base = cc_base(dev);
    be_reg_rmw(base + CC_CTRL, be_field_mask(1, 1), be_field(is_const, 1, 1));
    be_reg_rmw(base + CC_PIXY_VALUE, be_field_mask(0, CC_PIXY_BITS), value);
    return BE_BLOCK_UNLOCK(dev);
}

// Writes no register: it only checks that the device can be locked and that both pointers are
// present. The lock comes first, so a lock failure is reported ahead of a null pointer.
static int cc_prepare_config(isp_block_dev *dev, const void *param_table, cc_cfg_t *config_table)
{
    BE_BLOCK_LOCK_OR_RETURN(CC_TAG, dev);
    // These early exits have to unlock for themselves. The unlock result is dropped so that the
    // caller sees 1 for the missing argument.
    if (param_table == nullptr) {
        ISP_LOG_FAILED(CC_TAG, "NULL == param_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(CC_TAG, "NULL == config_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    return BE_BLOCK_UNLOCK(dev);
}

// Runs one setter and, on a non-zero result, logs the text and returns that result from the
// enclosing function. The lines after a failed step, including those that lower to_use, are then
// not reached.
#define CC_STEP(call, text)                 \
    do {                                    \
        int step_ret_ = (call);             \
        if (step_ret_ != 0) {               \
            ISP_LOG_FAILED(CC_TAG, text);   \
            return step_ret_;               \
        }                                   \
    } while (0)

// Applies bypass, basic and dynamic in that order. A failed group keeps its mark and so does the
// entry, so the next call repeats that group from its first step while groups already finished are
// skipped. If set_dark_coef fails, for example, the next call starts again at set_hist_en.
static int cc_do_config(isp_block_dev *dev, cc_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(CC_TAG, "NULL == config_table");
        return 1;
    }
    // The entry's mark gates the groups: with it at 0 nothing is written, even if a group below is
    // marked.
    if (config_table->to_use == 0)
        return 0;
    const cc_ops *ops = isp_block_ops_of<cc_ops>(dev, g_ccs[0]);
    cc_bypass_cfg_t *bypass_cfg = &config_table->bypass_cfg;
    if (bypass_cfg->to_use != 0) {
        CC_STEP(ops->set_enable(dev, uint8_t(bypass_cfg->cc_en)), "dev->ops->set_enable(dev, bypass_cfg->cc_en)");
        bypass_cfg->to_use = 0;
    }
    cc_basic_cfg_t *basic_cfg = &config_table->basic_cfg;
    // The mark covers three setters as a whole. If set_rgb2y_coef fails, the next call writes the
    // downsample and crop registers again as well, which only repeats the same values.
    if (basic_cfg->to_use != 0) {
        CC_STEP(ops->set_dwnsample_config(dev, basic_cfg->hist_factorx, basic_cfg->hist_factory),
                "dev->ops->set_dwnsample_config(dev, basic_cfg->hist_factorx, basic_cfg->hist_factory)");
        CC_STEP(ops->set_hist_crop(dev, basic_cfg->hist_left, basic_cfg->hist_right),
                "dev->ops->set_hist_crop(dev, basic_cfg->hist_left, basic_cfg->hist_right)");
        CC_STEP(ops->set_rgb2y_coef(dev, basic_cfg->rgb2Ycoef[0], basic_cfg->rgb2Ycoef[1], basic_cfg->rgb2Ycoef[2]),
                "dev->ops->set_rgb2y_coef(dev, basic_cfg->rgb2Ycoef[0], basic_cfg->rgb2Ycoef[1], "
                "basic_cfg->rgb2Ycoef[2])");
        basic_cfg->to_use = 0;
    }
    cc_dynamic_cfg_t *dynamic_cfg = &config_table->dynamic_cfg;
    if (dynamic_cfg->to_use != 0) {
        // Every dynamic update switches the histogram off; kept as the block's
        // algorithm owner gave it (see the back-end notes).
        CC_STEP(ops->set_hist_en(dev, 0), "dev->ops->set_hist_en(dev, 0)");
        CC_STEP(ops->set_bright_coef(dev, dynamic_cfg->bright_coef_ab, dynamic_cfg->bright_coef_bc),
                "dev->ops->set_bright_coef(dev, dynamic_cfg->bright_coef_ab, dynamic_cfg->bright_coef_bc)");
        CC_STEP(ops->set_dark_coef(dev, dynamic_cfg->dark_coef_ab, dynamic_cfg->dark_coef_bc),
                "dev->ops->set_dark_coef(dev, dynamic_cfg->dark_coef_ab, dynamic_cfg->dark_coef_bc)");
        CC_STEP(ops->set_desat_thr(dev, dynamic_cfg->desat_thr), "dev->ops->set_desat_thr(dev, dynamic_cfg->desat_thr)");
        CC_STEP(ops->set_hist_shift(dev, dynamic_cfg->hist_shift, dynamic_cfg->hist_minval),
                "dev->ops->set_hist_shift(dev, dynamic_cfg->hist_shift, dynamic_cfg->hist_minval)");
        CC_STEP(ops->set_pixy_config(dev, dynamic_cfg->pixy_is_const, dynamic_cfg->pixy_value),
                "dev->ops->set_pixy_config(dev, dynamic_cfg->pixy_is_const, dynamic_cfg->pixy_value)");
        CC_STEP(ops->set_matrix(dev, dynamic_cfg->matrix), "dev->ops->set_matrix(dev, dynamic_cfg->matrix)");
        dynamic_cfg->to_use = 0;
    }
    // Reached only when no step failed, so a marked entry means there is still work to do.
    config_table->to_use = 0;
    return 0;
}

// update_table must be non-null, as its stat_hist array is passed straight to the reader, which
// fills it.
static int cc_do_update(isp_block_dev *dev, cc_update_t *update_table)
{
    CC_STEP(isp_block_ops_of<cc_ops>(dev, g_ccs[0])->get_hist_stat(dev, update_table->stat_hist),
            "dev->ops->get_hist_stat(dev, update_table->stat_hist)");
    return 0;
}

// One constant table serves both devices; the setters find their pipe from the device passed in.
// C++ wants designators in declaration order, so a new entry goes in the same place here and in
// cc_ops.
static const cc_ops s_cc_ops = {
    .set_enable = cc_set_enable,
    .set_bright_coef = cc_set_bright_coef,
    .set_dark_coef = cc_set_dark_coef,
    .set_rgb2y_coef = cc_set_rgb2y_coef,
    .set_dwnsample_config = cc_set_dwnsample_config,
    .set_hist_config = cc_set_hist_config,
    .set_hist_shift = cc_set_hist_shift,
    .set_hist_crop = cc_set_hist_crop,
    .set_desat_thr = cc_set_desat_thr,
    .set_matrix = cc_set_matrix,
    .set_hist_en = cc_set_hist_en,
    .get_hist_stat = cc_get_hist_stat,
    .set_pixy_config = cc_set_pixy_config,
    .prepare_config = cc_prepare_config,
    .do_config = cc_do_config,
    .do_update = cc_do_update,
};

// The cast from hw_dev back to isp_block_dev relies on dev being the first member of
// isp_block_dev.
static void cc_dump(hw_dev *dev)
{
    uint8_t idx = get_cc_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(CC_TAG, __func__, LOG_LEVEL_I, s_cc_base, idx, CC_CTRL, CC_DUMP_LAST);
}

static const hw_dev_ops s_cc_dev_ops = {isp_block_open_nop, isp_block_release_nop, cc_dump};

// Position is the pipe number, 0 for ISP_CC_1 and 1 for ISP_CC_2. Both devices share the same ops
// and differ only in id.
isp_block_dev g_ccs[2] = {
    {.dev = {.refcount = 0, .id = ISP_CC_1, .name = nullptr, .ops = &s_cc_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_cc_ops},
    {.dev = {.refcount = 0, .id = ISP_CC_2, .name = nullptr, .ops = &s_cc_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_cc_ops},
};

static const isp_block_texts s_cc_texts = {
    .tag = CC_TAG,
    .get_text = "hw_get(&cc->dev)",
    .dup_text = "NULL != hw_query_by_id(cc->dev.id)",
    .register_text = {"cc_dev_register(&g_ccs[0])", "cc_dev_register(&g_ccs[1])"},
    .unregister_text = {"cc_dev_unregister(&g_ccs[0])", "cc_dev_unregister(&g_ccs[1])"},
};

// This macro has to stand before the initcall line, which refers to the module init and exit
// functions by name.
ISP_BLOCK_ENTRY_POINTS(cc, isp_block_dev, g_ccs, s_cc_texts)
device_initcall_order(DEVICE_ORDER_ISP_CC, cc_dev_module_init, cc_dev_module_exit);

// Returns from the enclosing setter before the table is touched: 1 for a null table, -1 for a pipe
// above PIPE_2. The setters take pipe_idx unsigned, so a negative argument turns into a large
// number and is refused too.
#define CC_TABLE_CHECK(pipe_idx, table)                       \
    do {                                                      \
        if ((table) == nullptr) {                             \
            ISP_LOG_FAILED(CC_TAG, "NULL == cfg_tab_handle"); \
            return 1;                                         \
        }                                                     \
        if ((pipe_idx) > PIPE_2) {                            \
            ISP_LOGE(CC_TAG, "pipe_idx out of bounds\n");     \
            return -1;                                        \
        }                                                     \
    } while (0)

// Marks only its group: the entry is applied once a basic or dynamic setter
// has marked the entry of the same table.
int cfg_tab_set_cc_enable(uint32_t pipe_idx, cfg_tab_t *table, uint32_t cc_en)
{
    CC_TABLE_CHECK(pipe_idx, table);
    cc_cfg_t &e = table->be_cfg[pipe_idx].cc_cfg;
    e.bypass_cfg.to_use = 1;
    e.bypass_cfg.cc_en = cc_en;
    return 0;
}

// Fills the entry without taking a lock or touching a register; the values reach the block when
// do_config runs on this table, so filling should be finished before then.
int cfg_tab_set_cc_basic(uint32_t pipe_idx, cfg_tab_t *table, const cc_basic_cfgtbl_t *basic)
{
    CC_TABLE_CHECK(pipe_idx, table);
    // A missing record cannot be read; the entry is left as it was.
    if (basic == nullptr) {
        ISP_LOG_FAILED(CC_TAG, "NULL == basic_cfg");
        return 1;
    }
    cc_cfg_t &e = table->be_cfg[pipe_idx].cc_cfg;
    // Both marks are needed: do_config looks at the entry's mark first and at the group's mark
    // only after that.
    e.to_use = 1;
    e.basic_cfg.to_use = 1;
    e.basic_cfg.hist_factorx = uint8_t(basic->hist_factorx);
    e.basic_cfg.hist_factory = uint8_t(basic->hist_factory);
    e.basic_cfg.hist_left = basic->hist_left;
    e.basic_cfg.hist_right = basic->hist_right;
    // The length comes from the destination, so the two rgb2Ycoef arrays must keep the same size.
    memcpy(e.basic_cfg.rgb2Ycoef, basic->rgb2Ycoef, sizeof(e.basic_cfg.rgb2Ycoef));
    return 0;
}

int cfg_tab_set_cc_dynamic(uint32_t pipe_idx, cfg_tab_t *table, const cc_dynamic_cfgtbl_t *dynamic)
{
    CC_TABLE_CHECK(pipe_idx, table);
    // A missing record cannot be read; the entry is left as it was.
    if (dynamic == nullptr) {
        ISP_LOG_FAILED(CC_TAG, "NULL == dynamic_cfg");
        return 1;
    }
    cc_dynamic_cfg_t &d = table->be_cfg[pipe_idx].cc_cfg.dynamic_cfg;
    table->be_cfg[pipe_idx].cc_cfg.to_use = 1;
    d.to_use = 1;
    // The record carries these coefficients in 32 bits, but the register fields take 15, so a
    // value that fits its field also survives the cast to 16 bits.
    d.bright_coef_ab = uint16_t(dynamic->bright_coef_ab);
    d.bright_coef_bc = uint16_t(dynamic->bright_coef_bc);
    d.dark_coef_ab = uint16_t(dynamic->dark_coef_ab);
    d.dark_coef_bc = uint16_t(dynamic->dark_coef_bc);
    d.pixy_is_const = dynamic->pixy_is_const;
    d.pixy_value = dynamic->pixy_value;
    d.hist_minval = dynamic->hist_minval;
    d.hist_shift = uint8_t(dynamic->hist_shift);
    // Joins the record's two triples into the six-value array that set_desat_thr expects, the
    // second triple starting at index 3.
    memcpy(&d.desat_thr[0], dynamic->desat_thr_1, sizeof(dynamic->desat_thr_1));
    memcpy(&d.desat_thr[3], dynamic->desat_thr_2, sizeof(dynamic->desat_thr_2));
    memcpy(d.matrix, dynamic->matrix, sizeof(d.matrix));
    return 0;
}
