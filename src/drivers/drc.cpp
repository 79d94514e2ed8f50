// Dynamic-range compression: geometry registers and the double-buffered
// tables, one register per table entry.
#include "drivers/drc.h"

#include <cstring>

#include "drivers/be_block.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"

// Carries a drc_cfg_t entry from the configuration table to the registers of one of two pipes. The
// cfg_tab_set_drc functions fill an entry and raise its to_use flags; drc_do_config writes the
// flagged groups through the ops table and clears the flags. New table values go into the copies
// that the control register does not mark active, and one last write switches the marks.
// drc_do_update reads the active avermat copy back. The setters take the device lock per call, so
// a whole configuration is not one locked step.
#define DRC_TAG "DRC_DRV"

#define DRC_CTRL 0x000u          // bypass 0, stat_en 1, active bits 2..5
#define DRC_BLK_BYTES 0x004u
#define DRC_BLK_HALF_01 0x008u
#define DRC_BLK_HALF_23 0x00Cu
#define DRC_BLK_HALF_456 0x010u
#define DRC_STRIPE_HALF 0x014u
#define DRC_STRIPE_MIX 0x018u
#define DRC_FRM_SIZE 0x01Cu
// Six registers from 0x020 to 0x034, so the next group can begin at 0x038.
#define DRC_BUF_HALF 0x020u
#define DRC_BUF_WORD 0x038u
#define DRC_DUMP_LAST 0xB00u

#define DRC_ACT_SHIFT 2u
// 0xF << 2 = 0x3C, the four active bits together, which leaves bypass and stat_en out of the
// write.
#define DRC_ACT_MASK (0xFu << DRC_ACT_SHIFT)

// A table: its copies' offsets, entry count and entry width.
struct drc_table {
    // Byte offsets from the pipe's base, indexed by the value of the table's active bit.
    uint32_t copy[2];
    // Registers are 4 bytes apart, so the count must fit the gap between the copies: 0x100 to
    // 0x140 leaves room for 0x40 / 4 = 16 entries.
    uint32_t count;
    uint32_t bits;
};
// The even tables hold elements 0, 2, 4 and so on of a source curve and the odd tables elements 1,
// 3, 5; cfg_tab_set_drc_dynamic does the split.
static const drc_table ALPHA_EVEN = {{0x100, 0x140}, DRC_ALPHA_EVEN, 8};
static const drc_table ALPHA_ODD = {{0x180, 0x1C0}, DRC_ALPHA_ODD, 8};
static const drc_table RA_EVEN = {{0x200, 0x240}, DRC_ALPHA_EVEN, 8};
static const drc_table RA_ODD = {{0x280, 0x2C0}, DRC_ALPHA_ODD, 8};
static const drc_table RATHL_EVEN = {{0x300, 0x400}, DRC_RATHL_EVEN, 20};
static const drc_table RATHL_ODD = {{0x500, 0x600}, DRC_RATHL_ODD, 20};
// Kept apart from the drc_table descriptors because a register here holds two elements instead of
// one.
static const uint32_t AVERMAT_COPY[2] = {0x700, 0x900};
#define DRC_AVERMAT_BITS 10u

static const uint32_t s_drc_base[2] = {ISP_DRC_1_BASE, ISP_DRC_2_BASE};

// The result indexes the two-element s_drc_base, so it has to be 0 or 1. A null device is passed
// on as a null hw_dev, without forming a member address from it.
uint8_t get_drc_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(DRC_TAG, __func__, dev == nullptr ? nullptr : &dev->dev, ISP_DRC_1);
}

static uint32_t drc_base(isp_block_dev *dev)
{
    return s_drc_base[get_drc_idx(dev)];
}

// Changes the masked bits of one register under the device lock and returns the unlock status. The
// caller hands in its own name as func, so the lock macro receives the setter's name and not this
// helper's.
static int drc_update_reg(const char *func, isp_block_dev *dev, uint32_t off, uint32_t mask, uint32_t bits)
{
    BE_BLOCK_LOCK_AT_OR_RETURN(DRC_TAG, func, dev);
    be_reg_rmw(drc_base(dev) + off, mask, bits);
    return BE_BLOCK_UNLOCK(dev);
}

static int drc_set_bypass(isp_block_dev *dev, uint32_t bypass)
{
    // The value is passed without be_field, so callers give 0 or 1 to match the one-bit mask.
    return drc_update_reg(__func__, dev, DRC_CTRL, 1u, bypass);
}

static int drc_set_stat_enable(isp_block_dev *dev, uint32_t enable)
{
    return drc_update_reg(__func__, dev, DRC_CTRL, be_field_mask(1, 1), be_field(enable, 1, 1));
}

// All four active bits change in a single register write, so no table switches ahead of another.
// Example: alpha 1, ra 0, rat 1, mat 0 gives 4 | 16 = 0x14.
static int drc_set_act_idx(isp_block_dev *dev, uint32_t alpha, uint32_t ra, uint32_t rat, uint32_t mat)
{
    uint32_t bits = be_field(alpha, 2, 1) | be_field(ra, 3, 1) | be_field(rat, 4, 1) | be_field(mat, 5, 1);
    return drc_update_reg(__func__, dev, DRC_CTRL, DRC_ACT_MASK, bits);
}

static int drc_get_act_idx(isp_block_dev *dev, uint8_t *alpha_tab_act, uint8_t *ra_tab_act, uint8_t *rat_tab_act,
                           uint8_t *mat_tab_act)
{
    // The output pointers are checked before the lock is taken, so these early returns have
    // nothing to release.
    if (alpha_tab_act == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == alpha_tab_act");
        return 1;
    }
    if (ra_tab_act == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == ra_tab_act");
        return 1;
    }
    if (rat_tab_act == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == rat_tab_act");
        return 1;
    }
    if (mat_tab_act == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == mat_tab_act");
        return 1;
    }
    BE_BLOCK_LOCK_OR_RETURN(DRC_TAG, dev);
    // One read supplies all four bits, so they belong to the same moment. A value of 0x14 yields
    // alpha 1, ra 0, rat 1, mat 0.
    uint32_t v = hw_reg_read32(drc_base(dev) + DRC_CTRL);
    *alpha_tab_act = uint8_t((v >> 2) & 1u);
    *ra_tab_act = uint8_t((v >> 3) & 1u);
    *rat_tab_act = uint8_t((v >> 4) & 1u);
    *mat_tab_act = uint8_t((v >> 5) & 1u);
    return BE_BLOCK_UNLOCK(dev);
}

static int drc_set_block_info(isp_block_dev *dev, const drc_blk_info_t *b)
{
    BE_BLOCK_LOCK_OR_RETURN(DRC_TAG, dev);
    uint32_t base = drc_base(dev);
    be_reg_rmw(base + DRC_BLK_BYTES, be_field_mask(0, 5) | be_field_mask(8, 5) | be_field_mask(16, 5),
               be_field(b->blk_byte[0], 0, 5) | be_field(b->blk_byte[1], 8, 5) | be_field(b->blk_byte[2], 16, 5));
    // The two fields differ in width: blk_half[1] has 5 bits, while the other blk_half members
    // have 10.
    be_reg_rmw(base + DRC_BLK_HALF_01, be_field_mask(0, 10) | be_field_mask(16, 5),
               be_field(b->blk_half[0], 0, 10) | be_field(b->blk_half[1], 16, 5));
    be_reg_rmw(base + DRC_BLK_HALF_23, be_field_mask(0, 10) | be_field_mask(16, 10),
               be_field(b->blk_half[2], 0, 10) | be_field(b->blk_half[3], 16, 10));
    // Three 10-bit fields are packed without gaps into bits 0 to 29, unlike the registers above,
    // whose second field starts at bit 16.
    be_reg_rmw(base + DRC_BLK_HALF_456, be_field_mask(0, 10) | be_field_mask(10, 10) | be_field_mask(20, 10),
               be_field(b->blk_half[4], 0, 10) | be_field(b->blk_half[5], 10, 10) | be_field(b->blk_half[6], 20, 10));
    return BE_BLOCK_UNLOCK(dev);
}

static int drc_set_stripe_info(isp_block_dev *dev, const drc_stripe_info_t *s)
{
    BE_BLOCK_LOCK_OR_RETURN(DRC_TAG, dev);
    uint32_t base = drc_base(dev);
    be_reg_rmw(base + DRC_STRIPE_HALF, be_field_mask(0, 13) | be_field_mask(16, 13),
               be_field(s->stripe_half[0], 0, 13) | be_field(s->stripe_half[1], 16, 13));
    // The two bytes are placed in reverse of their array order: stripe_byte[1] in bits 0 to 6,
    // stripe_byte[0] in bits 8 to 14.
    be_reg_rmw(base + DRC_STRIPE_MIX, be_field_mask(0, 7) | be_field_mask(8, 7) | be_field_mask(16, 13),
               be_field(s->stripe_byte[1], 0, 7) | be_field(s->stripe_byte[0], 8, 7) |
                   be_field(s->stripe_half_2, 16, 13));
    return BE_BLOCK_UNLOCK(dev);
}

// Each dimension has 13 bits, so 8191 is the largest that fits. Example: 1920 x 1080 gives
// 0x04380780, with the height in the upper half.
static int drc_set_frame_size(isp_block_dev *dev, uint32_t width, uint32_t height)
{
    return drc_update_reg(__func__, dev, DRC_FRM_SIZE, be_field_mask(0, 13) | be_field_mask(16, 13),
                          be_field(width, 0, 13) | be_field(height, 16, 13));
}

static int drc_set_buffer_info(isp_block_dev *dev, const drc_buf_info_t *b)
{
    BE_BLOCK_LOCK_OR_RETURN(DRC_TAG, dev);
    uint32_t base = drc_base(dev);
    // Both groups use one register per element, 4 bytes apart. The fields are 16 bits wide here
    // and 26 bits in the second loop, and the masks limit each update to them.
    for (uint32_t k = 0; k < 6; k++)
        be_reg_rmw(base + DRC_BUF_HALF + 4 * k, be_field_mask(0, 16), b->buf_half[k]);
    for (uint32_t k = 0; k < 6; k++)
        be_reg_rmw(base + DRC_BUF_WORD + 4 * k, be_field_mask(0, 26), b->buf_word[k]);
    return BE_BLOCK_UNLOCK(dev);
}

// Byte tables pass v8, word tables v32; copy 0 or 1 only.
static int drc_set_table(const char *func, isp_block_dev *dev, const drc_table &t, uint32_t idx, const uint8_t *v8,
                         const uint32_t *v32)
{
    BE_BLOCK_LOCK_AT_OR_RETURN(DRC_TAG, func, dev);
    // Protects the two-element copy array. With an index above 1 nothing is written, and the call
    // returns the unlock status as usual.
    if (idx <= 1) {
        uint32_t copy = drc_base(dev) + t.copy[idx];
        // The source must hold t.count elements. Entry i goes to copy + 4 * i: entry 2 of copy 1
        // of ALPHA_EVEN lands at 0x140 + 8 = 0x148 from the pipe's base. A non-null v8 selects the
        // byte source, otherwise v32 is read, so exactly one of them must be given.
        for (uint32_t i = 0; i < t.count; i++)
            be_reg_rmw(copy + 4 * i, be_field_mask(0, t.bits), v8 != nullptr ? v8[i] : v32[i]);
    }
    return BE_BLOCK_UNLOCK(dev);
}

// This setter and the five after it pair a table descriptor with the source pointer that fits its
// element type, and pass null for the other; drc_set_table tells bytes from words by that.
static int drc_set_alpha_even(isp_block_dev *dev, uint32_t idx, const uint8_t *v)
{
    return drc_set_table(__func__, dev, ALPHA_EVEN, idx, v, nullptr);
}

static int drc_set_alpha_odd(isp_block_dev *dev, uint32_t idx, const uint8_t *v)
{
    return drc_set_table(__func__, dev, ALPHA_ODD, idx, v, nullptr);
}

static int drc_set_ra_even(isp_block_dev *dev, uint32_t idx, const uint8_t *v)
{
    return drc_set_table(__func__, dev, RA_EVEN, idx, v, nullptr);
}

static int drc_set_ra_odd(isp_block_dev *dev, uint32_t idx, const uint8_t *v)
{
    return drc_set_table(__func__, dev, RA_ODD, idx, v, nullptr);
}

static int drc_set_rathl_even(isp_block_dev *dev, uint32_t idx, const uint32_t *v)
{
    return drc_set_table(__func__, dev, RATHL_EVEN, idx, nullptr, v);
}

static int drc_set_rathl_odd(isp_block_dev *dev, uint32_t idx, const uint32_t *v)
{
    return drc_set_table(__func__, dev, RATHL_ODD, idx, nullptr, v);
}

// Register i of a copy: element 2i in bits 25:16, element 2i+1 in bits 9:0.
static int drc_set_avermat(isp_block_dev *dev, uint32_t idx, const uint16_t *odd, const uint16_t *even)
{
    BE_BLOCK_LOCK_OR_RETURN(DRC_TAG, dev);
    if (idx <= 1) {
        uint32_t copy = drc_base(dev) + AVERMAT_COPY[idx];
        // Two 10-bit fields, 0x03FF03FF in all. Both halves are written in one update, so a
        // register does not hold a new element beside an old one.
        const uint32_t mask = be_field_mask(0, DRC_AVERMAT_BITS) | be_field_mask(16, DRC_AVERMAT_BITS);
        for (uint32_t i = 0; i < DRC_AVERMAT_REGS; i++)
            be_reg_rmw(copy + 4 * i, mask,
                       be_field(even[i], 16, DRC_AVERMAT_BITS) | be_field(odd[i], 0, DRC_AVERMAT_BITS));
    }
    return BE_BLOCK_UNLOCK(dev);
}

// Unpacks one copy into the interleaved order that the source curve had. The array needs two
// elements per register, and it is left untouched when idx is above 1.
static int drc_get_avermat(isp_block_dev *dev, uint32_t idx, uint32_t *avermat)
{
    BE_BLOCK_LOCK_OR_RETURN(DRC_TAG, dev);
    if (idx <= 1) {
        uint32_t copy = drc_base(dev) + AVERMAT_COPY[idx];
        for (uint32_t i = 0; i < DRC_AVERMAT_REGS; i++) {
            uint32_t v = hw_reg_read32(copy + 4 * i);
            // The upper half is shifted down before masking: for i = 0, a register value of
            // 0x00050007 gives avermat[0] = 5 and avermat[1] = 7.
            avermat[2 * i] = (v >> 16) & be_field_mask(0, DRC_AVERMAT_BITS);
            avermat[2 * i + 1] = v & be_field_mask(0, DRC_AVERMAT_BITS);
        }
    }
    return BE_BLOCK_UNLOCK(dev);
}

// Checks its arguments under the lock and changes neither the entry nor a register. Both failure
// paths release the lock before returning, and they return 1 whatever the unlock reports.
static int drc_prepare_config(isp_block_dev *dev, const void *param_table, drc_cfg_t *config_table)
{
    BE_BLOCK_LOCK_OR_RETURN(DRC_TAG, dev);
    if (param_table == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == param_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == config_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    return BE_BLOCK_UNLOCK(dev);
}

// Evaluates the call once and, on a nonzero result, logs the text and returns that result from the
// enclosing function. Steps after a failure therefore do not run, and flags that are cleared
// further down stay set.
#define DRC_STEP(call, text)                 \
    do {                                     \
        int step_ret_ = (call);              \
        if (step_ret_ != 0) {                \
            ISP_LOG_FAILED(DRC_TAG, text);   \
            return step_ret_;                \
        }                                    \
    } while (0)

// Applies the flagged groups in the order bypass, static, dynamic. Each group's flag is cleared
// once all its steps have succeeded, so calling again after a failure skips the finished groups
// and repeats the failed one from its first step.
static int drc_do_config(isp_block_dev *dev, drc_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == config_table");
        return 1;
    }
    // The outer flag gates the whole entry: while it is 0 the group flags are not looked at, and
    // the call succeeds without touching the device.
    if (config_table->to_use == 0)
        return 0;
    const drc_ops *ops = isp_block_ops_of<drc_ops>(dev, g_drcs[0]);
    if (config_table->bypass_cfg.to_use != 0) {
        DRC_STEP(ops->set_bypass(dev, config_table->bypass_cfg.bypass),
                 "dev->ops->set_bypass(dev, config_table->bypass_cfg.bypass)");
        config_table->bypass_cfg.to_use = 0;
    }
    drc_static_cfg_t *st = &config_table->static_cfg;
    if (st->to_use != 0) {
        DRC_STEP(ops->set_frame_size(dev, st->frm_width, st->frm_height),
                 "dev->ops->set_frame_size(dev, config_table->static_cfg.frm_width, "
                 "config_table->static_cfg.frm_height)");
        DRC_STEP(ops->set_stat_enable(dev, st->stat_en),
                 "dev->ops->set_stat_enable(dev, config_table->static_cfg.stat_en)");
        DRC_STEP(ops->set_block_info(dev, &st->blk_info),
                 "dev->ops->set_block_info(dev, &config_table->static_cfg.blk_info)");
        DRC_STEP(ops->set_stripe_info(dev, &st->stripe_info),
                 "dev->ops->set_stripe_info(dev, &config_table->static_cfg.stripe_info)");
        DRC_STEP(ops->set_buffer_info(dev, &st->buf_info),
                 "dev->ops->set_buffer_info(dev, &config_table->static_cfg.buf_info)");
        // Reached after all five writes succeeded; a failure in the middle leaves the flag set,
        // and the next call writes the whole static group again.
        st->to_use = 0;
    }
    drc_dynamic_cfg_t *dy = &config_table->dynamic_cfg;
    if (dy->to_use != 0) {
        // The active bits are read once, and both the table writes and the final switch work from
        // this same snapshot.
        uint8_t alpha_tab_act = 0, ra_tab_act = 0, rat_tab_act = 0, mat_tab_act = 0;
        DRC_STEP(ops->get_act_idx(dev, &alpha_tab_act, &ra_tab_act, &rat_tab_act, &mat_tab_act),
                 "dev->ops->get_act_idx(dev, &alpha_tab_act, &ra_tab_act, &rat_tab_act, &mat_tab_act)");
        // The negation picks the idle copy: with active bit 0 the values go to copy 1, and with 1
        // to copy 0, so the copy in use is not overwritten. Even and odd halves share one active
        // bit and must go to the same copy.
        DRC_STEP(ops->set_alpha_even(dev, !alpha_tab_act, dy->alpha_even),
                 "dev->ops->set_alpha_even(dev, !alpha_tab_act, config_table->dynamic_cfg.alpha_even)");
        DRC_STEP(ops->set_alpha_odd(dev, !alpha_tab_act, dy->alpha_odd),
                 "dev->ops->set_alpha_odd(dev, !alpha_tab_act, config_table->dynamic_cfg.alpha_odd)");
        DRC_STEP(ops->set_ra_even(dev, !ra_tab_act, dy->ra_even),
                 "dev->ops->set_ra_even(dev, !ra_tab_act, config_table->dynamic_cfg.ra_even)");
        DRC_STEP(ops->set_ra_odd(dev, !ra_tab_act, dy->ra_odd),
                 "dev->ops->set_ra_odd(dev, !ra_tab_act, config_table->dynamic_cfg.ra_odd)");
        DRC_STEP(ops->set_rathl_even(dev, !rat_tab_act, dy->rathl_even),
                 "dev->ops->set_rathl_even(dev, !rat_tab_act, config_table->dynamic_cfg.rathl_even)");
        DRC_STEP(ops->set_rathl_odd(dev, !rat_tab_act, dy->rathl_odd),
                 "dev->ops->set_rathl_odd(dev, !rat_tab_act, config_table->dynamic_cfg.rathl_odd)");
        DRC_STEP(ops->set_avermat(dev, !mat_tab_act, dy->avermat_odd, dy->avermat_even),
                 "dev->ops->set_avermat(dev, !mat_tab_act, config_table->dynamic_cfg.avermat_odd, "
                 "config_table->dynamic_cfg.avermat_even)");
        // The written copies become active together, at the next frame.
        DRC_STEP(ops->set_act_idx(dev, !alpha_tab_act, !ra_tab_act, !rat_tab_act, !mat_tab_act),
                 "dev->ops->set_act_idx(dev, !alpha_tab_act, !ra_tab_act, !rat_tab_act, !mat_tab_act)");
        dy->to_use = 0;
    }
    // Cleared last, so any failure above leaves the entry eligible for another attempt.
    config_table->to_use = 0;
    return 0;
}

// Reads back from the hardware, the opposite direction to drc_do_config. A null device gives -1
// here, while failures of the steps pass on their own codes.
static int drc_do_update(isp_block_dev *dev, drc_update_t *update_table)
{
    if (dev == nullptr) {
        ISP_LOGE(DRC_TAG, "drc dev NULL!!\n");
        return -1;
    }
    const drc_ops *ops = isp_block_ops_of<drc_ops>(dev, g_drcs[0]);
    uint8_t alpha_tab_act = 0, ra_tab_act = 0, rat_tab_act = 0, mat_tab_act = 0;
    DRC_STEP(ops->get_act_idx(dev, &alpha_tab_act, &ra_tab_act, &rat_tab_act, &mat_tab_act),
             "dev->ops->get_act_idx(dev, &alpha_tab_act, &ra_tab_act, &rat_tab_act, &mat_tab_act)");
    // The index is passed without negation, so this reads the copy marked active, where
    // drc_do_config writes the other one.
    DRC_STEP(ops->get_avermat(dev, mat_tab_act, update_table->avermat),
             "dev->ops->get_avermat(dev, mat_tab_act, update_table->avermat)");
    return 0;
}

static const drc_ops s_drc_ops = {
    .set_bypass = drc_set_bypass,
    .set_stat_enable = drc_set_stat_enable,
    .set_act_idx = drc_set_act_idx,
    .get_act_idx = drc_get_act_idx,
    .set_block_info = drc_set_block_info,
    .set_stripe_info = drc_set_stripe_info,
    .set_frame_size = drc_set_frame_size,
    .set_buffer_info = drc_set_buffer_info,
    .set_alpha_even = drc_set_alpha_even,
    .set_alpha_odd = drc_set_alpha_odd,
    .set_ra_even = drc_set_ra_even,
    .set_ra_odd = drc_set_ra_odd,
    .set_rathl_even = drc_set_rathl_even,
    .set_rathl_odd = drc_set_rathl_odd,
    .set_avermat = drc_set_avermat,
    .get_avermat = drc_get_avermat,
    .prepare_config = drc_prepare_config,
    .do_config = drc_do_config,
    .do_update = drc_do_update,
};

static void drc_dump(hw_dev *dev)
{
    // The cast holds only while dev stays the first member of isp_block_dev, as hw_dev pointers
    // are turned back into the enclosing device here.
    uint8_t idx = get_drc_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(DRC_TAG, __func__, LOG_LEVEL_I, s_drc_base, idx, DRC_CTRL, DRC_DUMP_LAST);
}

static const hw_dev_ops s_drc_dev_ops = {isp_block_open_nop, isp_block_release_nop, drc_dump};

// No register base is stored in these devices; it is looked up in s_drc_base by pipe index, so
// both arrays must keep the same pipe order.
isp_block_dev g_drcs[2] = {
    {.dev = {.refcount = 0, .id = ISP_DRC_1, .name = nullptr, .ops = &s_drc_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_drc_ops},
    {.dev = {.refcount = 0, .id = ISP_DRC_2, .name = nullptr, .ops = &s_drc_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_drc_ops},
};

static const isp_block_texts s_drc_texts = {
    .tag = DRC_TAG,
    .get_text = "hw_get(&drc->dev)",
    .dup_text = "NULL != hw_query_by_id(drc->dev.id)",
    .register_text = {"drc_dev_register(&g_drcs[0])", "drc_dev_register(&g_drcs[1])"},
    .unregister_text = {"drc_dev_unregister(&g_drcs[0])", "drc_dev_unregister(&g_drcs[1])"},
};

// Expands to the entry points with the drc prefix, among them the module init and exit functions
// registered on the next line.
ISP_BLOCK_ENTRY_POINTS(drc, isp_block_dev, g_drcs, s_drc_texts)
device_initcall_order(DEVICE_ORDER_ISP_DRC, drc_dev_module_init, drc_dev_module_exit);

// Returns from the enclosing function before the entry is touched. A null table gives 1 and a bad
// pipe index gives -1; the table is tested first, so with both wrong the result is 1.
#define DRC_TABLE_CHECK(pipe_idx, table)                       \
    do {                                                       \
        if ((table) == nullptr) {                              \
            ISP_LOG_FAILED(DRC_TAG, "NULL == cfg_tab_handle"); \
            return 1;                                          \
        }                                                      \
        if ((pipe_idx) > PIPE_2) {                             \
            ISP_LOGE(DRC_TAG, "pipe_idx out of bounds\n");     \
            return -1;                                         \
        }                                                      \
    } while (0)

int cfg_tab_set_drc_bypass(uint32_t pipe_idx, cfg_tab_t *table, uint32_t bypass)
{
    DRC_TABLE_CHECK(pipe_idx, table);
    drc_cfg_t &e = table->be_cfg[pipe_idx].drc_cfg;
    // Both flags are needed: the outer one makes drc_do_config look at the entry, the inner one
    // selects the bypass group. The other groups' flags are left alone, so several cfg_tab_set_drc
    // calls can build up one entry.
    e.to_use = 1;
    e.bypass_cfg.to_use = 1;
    e.bypass_cfg.bypass = bypass;
    return 0;
}

int cfg_tab_set_drc_basic(uint32_t pipe_idx, cfg_tab_t *table, const cfg_drc_basic_out_struct *basic)
{
    DRC_TABLE_CHECK(pipe_idx, table);
    // A missing record cannot be read; the entry is left as it was.
    if (basic == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == basic_cfg");
        return 1;
    }
    drc_cfg_t &e = table->be_cfg[pipe_idx].drc_cfg;
    drc_static_cfg_t &s = e.static_cfg;
    e.to_use = 1;
    s.to_use = 1;
    // The fields may be filled in any order, since each assignment has its own target. The uint8_t
    // casts keep the low 8 bits, so 300 would be stored as 44.
    s.blk_info.blk_byte[1] = uint8_t(basic->blk_byte_1);
    s.blk_info.blk_byte[0] = uint8_t(basic->blk_byte_0);
    s.blk_info.blk_half[3] = basic->blk_half_3;
    s.blk_info.blk_half[2] = basic->blk_half_2;
    s.blk_info.blk_half[5] = basic->blk_half_5;
    s.blk_info.blk_half[4] = basic->blk_half_4;
    s.blk_info.blk_half[6] = basic->blk_half_6;
    // The length is that of the record's array, so the source array must be at least as large.
    memcpy(s.buf_info.buf_half, basic->buf_half, sizeof(s.buf_info.buf_half));
    memcpy(s.buf_info.buf_word, basic->buf_word, sizeof(s.buf_info.buf_word));
    s.blk_info.blk_half[1] = basic->blk_half_1;
    s.blk_info.blk_byte[2] = uint8_t(basic->blk_byte_2);
    s.blk_info.blk_half[0] = basic->blk_half_0;
    s.stat_en = uint8_t(basic->stat_en);
    s.stripe_info.stripe_half[1] = basic->stripe_half_1;
    s.stripe_info.stripe_half[0] = basic->stripe_half_0;
    s.stripe_info.stripe_half_2 = basic->stripe_half_2;
    s.stripe_info.stripe_byte[0] = uint8_t(basic->stripe_byte_0);
    s.stripe_info.stripe_byte[1] = uint8_t(basic->stripe_byte_1);
    // Narrowed to 16 bits here, and drc_set_frame_size then has room for 13.
    s.frm_width = uint16_t(basic->frm_width);
    s.frm_height = uint16_t(basic->frm_height);
    return 0;
}

// Splits the interleaved source curves into the even and odd arrays that the register tables
// expect. It only fills the entry; choosing the idle copies and switching them is left to
// drc_do_config.
int cfg_tab_set_drc_dynamic(uint32_t pipe_idx, cfg_tab_t *table, const cfg_drc_dynamic_out_struct *dynamic)
{
    DRC_TABLE_CHECK(pipe_idx, table);
    // A missing record cannot be read; the entry is left as it was.
    if (dynamic == nullptr) {
        ISP_LOG_FAILED(DRC_TAG, "NULL == dynamic_cfg");
        return 1;
    }
    drc_cfg_t &e = table->be_cfg[pipe_idx].drc_cfg;
    drc_dynamic_cfg_t &d = e.dynamic_cfg;
    e.to_use = 1;
    d.to_use = 1;
    // Array slot k takes source element 2k, and the odd loop takes 2k + 1: for k = 3, alpha[6]
    // goes to alpha_even[3] and alpha[7] to alpha_odd[3]. The loops are separate because each has
    // its own element count.
    for (uint32_t k = 0; k < DRC_ALPHA_EVEN; k++) {
        d.ra_even[k] = uint8_t(dynamic->ra[2 * k]);
        d.alpha_even[k] = uint8_t(dynamic->alpha[2 * k]);
    }
    for (uint32_t k = 0; k < DRC_ALPHA_ODD; k++) {
        d.ra_odd[k] = uint8_t(dynamic->ra[2 * k + 1]);
        d.alpha_odd[k] = uint8_t(dynamic->alpha[2 * k + 1]);
    }
    // A point is high x 1024 + low, in signed arithmetic.
    for (uint32_t k = 0; k < DRC_RATHL_EVEN; k++)
        d.rathl_even[k] = uint32_t(int32_t(dynamic->rathl_high[2 * k]) * 1024 + int32_t(dynamic->rathl_low[2 * k]));
    // Same formula for the odd points: high 3 and low 5 give 3 * 1024 + 5 = 3077. A negative sum
    // is stored in two's complement form, so -1 becomes 0xFFFFFFFF.
    for (uint32_t k = 0; k < DRC_RATHL_ODD; k++)
        d.rathl_odd[k] =
            uint32_t(int32_t(dynamic->rathl_high[2 * k + 1]) * 1024 + int32_t(dynamic->rathl_low[2 * k + 1]));
    // One pass fills both arrays, because each register takes one element from each.
    // drc_get_avermat undoes the split, so an element comes back under the index it had in the
    // source.
    for (uint32_t k = 0; k < DRC_AVERMAT_REGS; k++) {
        d.avermat_even[k] = dynamic->avermat[2 * k];
        d.avermat_odd[k] = dynamic->avermat[2 * k + 1];
    }
    return 0;
}
