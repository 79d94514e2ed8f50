// Colour enhancement: control fields in one word, face position, the gray
// filter, the gain-along-hue copies, the grid tables and the statistics.
#include "drivers/ce.h"

#include <cstring>

#include "drivers/be_block.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"

// Programs the colour-enhancement block of two back-end pipes and reads its saturation and hue
// statistics. The cfg_tab setters store values in a pipe's entry and mark them; do_config writes
// the marked groups out and lowers the marks. Several setters share the control word, so each
// changes just its own bits while it holds the device lock. The gain-along-hue table exists twice
// in the registers, and an update fills the idle copy before selecting it. do_update fetches the
// two statistics arrays.
#define CE_TAG "CE_DRV"

// Byte offsets from a pipe's base. The spacing limits the table sizes: the hue copies are 0x400
// apart, room for 256 words, and the grid records have 0x400 bytes at 8 bytes each, room for 128.
// A larger count would run into the next table.
#define CE_CTRL 0x000u
#define CE_FACE_POS 0x004u
#define CE_GRAY 0x040u
#define CE_HUE_ACT 0x0FCu
#define CE_HUE_COPY_0 0x100u
#define CE_HUE_COPY_1 0x500u
#define CE_GRID_FLAG 0x900u
#define CE_GRID_INFO 0xD00u
#define CE_SS 0x1100u
#define CE_SHH 0x1500u
#define CE_DUMP_LAST 0x1600u

// Fields of the control word.
#define CE_DS_FACTOR_SHIFT 16u
// The 6-bit strength takes bits 20 to 25, directly above the 4-bit factor at 16 to 19. Bit 26 has
// no name here and no setter changes it.
#define CE_MCE_SHIFT 20u
#define CE_STAT_EN_BIT 27u
#define CE_ENABLE_0_BIT 28u
#define CE_ENABLE_1_BIT 29u
#define CE_FACE_VALID_BIT 30u
#define CE_ENABLE_2_BIT 31u

// Twelve bits reach 4095, so a bin fits the uint16_t it is returned in.
#define CE_SHH_BITS 12u

// Looked up with get_ce_idx, so the first address must belong to ISP_CE_1, just as the first
// element of g_ces does.
static const uint32_t s_ce_base[2] = {ISP_CE_1_BASE, ISP_CE_2_BASE};

// Passes null through for a null device instead of taking the address of its member. Its result
// selects one of two base addresses.
uint8_t get_ce_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(CE_TAG, __func__, dev == nullptr ? nullptr : &dev->dev, ISP_CE_1);
}

static uint32_t ce_base(isp_block_dev *dev)
{
    return s_ce_base[get_ce_idx(dev)];
}

// Single-register path for the small setters. Reading, merging and writing happen under one lock;
// without it, two setters working on the control word could each write back the other's old bits.
static int ce_update_reg(const char *func, isp_block_dev *dev, uint32_t off, uint32_t mask, uint32_t bits)
{
    BE_BLOCK_LOCK_AT_OR_RETURN(CE_TAG, func, dev);
    be_reg_rmw(ce_base(dev) + off, mask, bits);
    return BE_BLOCK_UNLOCK(dev);
}

// Comes to 0xB0000000: bits 28, 29 and 31. Bit 30 is left out because it is the face-valid flag,
// which must survive an enable change.
static const uint32_t CE_ENABLE_MASK =
    (1u << CE_ENABLE_0_BIT) | (1u << CE_ENABLE_1_BIT) | (1u << CE_ENABLE_2_BIT);

// The third enable goes to bit 31, not next to the second. Enables 1, 0, 1 give 0x90000000.
static uint32_t enable_bits(uint8_t e0, uint8_t e1, uint8_t e2)
{
    return be_field(e0, CE_ENABLE_0_BIT, 1) | be_field(e1, CE_ENABLE_1_BIT, 1) | be_field(e2, CE_ENABLE_2_BIT, 1);
}

// Replaces the named control fields in one register write, so they change together, whereas the
// single setters change them one at a time. The mask is 0xFBFF0000; bits 0 to 15 and bit 26 keep
// their value.
static int ce_set_config(isp_block_dev *dev, const ce_config_t *c)
{
    int ret = block_regs_lock_table(CE_TAG, __func__, dev, c != nullptr, "NULL == config");
    if (ret != 0)
        return ret;
    const uint32_t mask = be_field_mask(CE_DS_FACTOR_SHIFT, 4) | be_field_mask(CE_MCE_SHIFT, 6) |
                          (1u << CE_STAT_EN_BIT) | (1u << CE_FACE_VALID_BIT) | CE_ENABLE_MASK;
    // With factor 2, strength 16, stat_en 1 and the other flags 0, this gives 0x00020000 +
    // 0x01000000 + 0x08000000 = 0x09020000.
    uint32_t bits = be_field(c->hue_stat_ds_factor, CE_DS_FACTOR_SHIFT, 4) | be_field(c->mce_strength, CE_MCE_SHIFT, 6) |
                    be_field(c->stat_en, CE_STAT_EN_BIT, 1) | be_field(c->is_face_valid, CE_FACE_VALID_BIT, 1) |
                    enable_bits(c->enable_0, c->enable_1, c->enable_2);
    be_reg_rmw(ce_base(dev) + CE_CTRL, mask, bits);
    return BE_BLOCK_UNLOCK(dev);
}

// The three bytes are read once the lock is held; a missing record cannot
// be read.
static int ce_set_enable(isp_block_dev *dev, const uint8_t *enable_reg)
{
    int ret = block_regs_lock_table(CE_TAG, __func__, dev, enable_reg != nullptr, "NULL == enable_reg");
    if (ret != 0)
        return ret;
    be_reg_rmw(ce_base(dev) + CE_CTRL, CE_ENABLE_MASK, enable_bits(enable_reg[0], enable_reg[1], enable_reg[2]));
    return BE_BLOCK_UNLOCK(dev);
}

static int ce_set_stat_en(isp_block_dev *dev, uint32_t enable)
{
    return ce_update_reg(__func__, dev, CE_CTRL, 1u << CE_STAT_EN_BIT, be_field(enable, CE_STAT_EN_BIT, 1));
}

// Strength has 6 bits, so 63 is the largest value the field holds. The mask is 0x03F00000, and a
// strength of 16 is placed as 0x01000000.
static int ce_set_mce_strength(isp_block_dev *dev, uint32_t strength)
{
    return ce_update_reg(__func__, dev, CE_CTRL, be_field_mask(CE_MCE_SHIFT, 6), be_field(strength, CE_MCE_SHIFT, 6));
}

static int ce_set_hue_stat_ds_factor(isp_block_dev *dev, uint32_t factor)
{
    return ce_update_reg(__func__, dev, CE_CTRL, be_field_mask(CE_DS_FACTOR_SHIFT, 4),
                         be_field(factor, CE_DS_FACTOR_SHIFT, 4));
}

static int ce_set_face_valid(isp_block_dev *dev, uint32_t valid)
{
    return ce_update_reg(__func__, dev, CE_CTRL, 1u << CE_FACE_VALID_BIT, be_field(valid, CE_FACE_VALID_BIT, 1));
}

// Expects four values of up to 13 bits (8191). Values 0 and 1 share the register at 0x004, values
// 2 and 3 the one at 0x008, the even index in the low half.
static int ce_set_face_pos(isp_block_dev *dev, const uint16_t *face_pos)
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    uint32_t base = ce_base(dev);
    const uint32_t mask = be_field_mask(0, 13) | be_field_mask(16, 13);
    for (uint32_t r = 0; r < 2; r++)
        be_reg_rmw(base + CE_FACE_POS + 4 * r, mask,
                   be_field(face_pos[2 * r], 0, 13) | be_field(face_pos[2 * r + 1], 16, 13));
    return BE_BLOCK_UNLOCK(dev);
}

// Writes one register per stage from an array of CE_GRAY_STAGES records. The fields are not
// adjacent: low has bits 0 to 4, mid 8 to 15 and high 16 to 30, so low 3, mid 0x20 and high 0x100
// become 0x01002003.
static int ce_set_uv_gray_filter(isp_block_dev *dev, const ce_gray_filter_t *filt)
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    uint32_t base = ce_base(dev);
    const uint32_t mask = be_field_mask(0, 5) | be_field_mask(8, 8) | be_field_mask(16, 15);
    for (uint32_t i = 0; i < CE_GRAY_STAGES; i++)
        be_reg_rmw(base + CE_GRAY + 4 * i, mask,
                   be_field(filt[i].low, 0, 5) | be_field(filt[i].mid, 8, 8) | be_field(filt[i].high, 16, 15));
    return BE_BLOCK_UNLOCK(dev);
}

// Switches the block to the given copy, so that copy should be completely written before this is
// called.
static int ce_set_gain_along_hue_active(isp_block_dev *dev, uint32_t tab_idx)
{
    return ce_update_reg(__func__, dev, CE_HUE_ACT, 1u, tab_idx);
}

// The gain-along-hue copy the block reads now (0x0FC bit 0).
static int ce_get_gain_along_hue_active(isp_block_dev *dev, uint32_t *tab_idx)
{
    // The lock ends with the read, so the answer holds only as long as no other caller switches
    // copies afterwards.
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    *tab_idx = hw_reg_read32(ce_base(dev) + CE_HUE_ACT) & 1u;
    return BE_BLOCK_UNLOCK(dev);
}

static int ce_set_gain_along_hue(isp_block_dev *dev, uint32_t tab_idx, const uint8_t *gain)
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    // Only copies 0 and 1 exist. Any other index writes nothing, and the function then returns the
    // unlock result as usual.
    if (tab_idx <= 1) {
        uint32_t copy = ce_base(dev) + (tab_idx == 0 ? CE_HUE_COPY_0 : CE_HUE_COPY_1);
        // Each gain takes the low byte of its own 32-bit register, and the upper 24 bits are
        // preserved.
        for (uint32_t i = 0; i < CE_HUE_NUM; i++)
            be_reg_rmw(copy + 4 * i, 0xFFu, gain[i]);
    }
    return BE_BLOCK_UNLOCK(dev);
}

// Needs CE_GRID_FLAG_NUM bytes; they are spread out one per register, not packed four to a word.
static int ce_set_grid_flag(isp_block_dev *dev, const uint8_t *grid_flag)
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    uint32_t base = ce_base(dev);
    for (uint32_t i = 0; i < CE_GRID_FLAG_NUM; i++)
        be_reg_rmw(base + CE_GRID_FLAG + 4 * i, 0xFFu, grid_flag[i]);
    return BE_BLOCK_UNLOCK(dev);
}

// Record i: bytes 0-3 are the first register of the pair (whole), byte 4 the
// low byte of the second.
static void write_grid_record(uint32_t base, uint32_t i, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4)
{
    // Records are 8 bytes apart, so record 3 uses offsets 0xD18 and 0xD1C. The function takes no
    // lock itself; both callers hold it across the whole table.
    uint32_t first = base + CE_GRID_INFO + 8 * i;
    uint32_t second = first + 4;
    (void)hw_reg_read32(first);
    // Kept because the second register is only partly owned by the record: if it held 0xAABBCC11
    // and b4 is 0x22, 0xAABBCC22 is written back.
    uint32_t high = hw_reg_read32(second);
    // The casts come before the shifts because a plain uint8_t would be promoted to signed int,
    // and a b3 of 128 or more would then be shifted into the sign bit. Bytes 1, 2, 3, 4 give
    // 0x04030201.
    hw_reg_write32(first, uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24);
    hw_reg_write32(second, (high & ~0xFFu) | b4);
}

// Takes the grid as five parallel arrays of CE_GRID_NUM bytes, one array for each byte position.
// set_grid_info_algo produces the same registers from whole records.
static int ce_set_grid_info(isp_block_dev *dev, const uint8_t *b0, const uint8_t *b1, const uint8_t *b2,
                            const uint8_t *b3, const uint8_t *b4)
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    uint32_t base = ce_base(dev);
    for (uint32_t i = 0; i < CE_GRID_NUM; i++)
        write_grid_record(base, i, b0[i], b1[i], b2[i], b3[i], b4[i]);
    return BE_BLOCK_UNLOCK(dev);
}

// Takes the grid as one array of records, the form the table entry stores and do_config passes.
// CE_GRID_BYTES must be at least 5, since r[4] is read.
static int ce_set_grid_info_algo(isp_block_dev *dev, const uint8_t (*grid_info)[CE_GRID_BYTES])
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    uint32_t base = ce_base(dev);
    for (uint32_t i = 0; i < CE_GRID_NUM; i++) {
        const uint8_t *r = grid_info[i];
        write_grid_record(base, i, r[0], r[1], r[2], r[3], r[4]);
    }
    return BE_BLOCK_UNLOCK(dev);
}

// ss must hold CE_SS_BINS bytes; one byte is taken from the low end of each register.
static int ce_get_stat_saturation(isp_block_dev *dev, uint8_t *ss)
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    uint32_t base = ce_base(dev);
    for (uint32_t i = 0; i < CE_SS_BINS; i++)
        ss[i] = uint8_t(hw_reg_read32(base + CE_SS + 4 * i) & 0xFFu);
    return BE_BLOCK_UNLOCK(dev);
}

static int ce_get_stat_hist_h(isp_block_dev *dev, uint16_t *shh)
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    uint32_t base = ce_base(dev);
    for (uint32_t i = 0; i < CE_SHH_BINS; i++)
        shh[i] = uint16_t(hw_reg_read32(base + CE_SHH + 4 * i) & be_field_mask(0, CE_SHH_BITS));
    return BE_BLOCK_UNLOCK(dev);
}

// Checks its arguments while holding the lock and changes neither the registers nor the table. It
// returns 1 for a missing pointer and otherwise the result of the lock or unlock.
static int ce_prepare_config(isp_block_dev *dev, const void *param_table, ce_cfg_t *config_table)
{
    BE_BLOCK_LOCK_OR_RETURN(CE_TAG, dev);
    if (param_table == nullptr) {
        ISP_LOG_FAILED(CE_TAG, "NULL == param_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(CE_TAG, "NULL == config_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    return BE_BLOCK_UNLOCK(dev);
}

// Stops the enclosing function at the first failing call and hands that call's result to its
// caller. The call expression is evaluated once, which matters because it writes registers.
#define CE_STEP(call, text)                 \
    do {                                    \
        int step_ret_ = (call);             \
        if (step_ret_ != 0) {               \
            ISP_LOG_FAILED(CE_TAG, text);   \
            return step_ret_;               \
        }                                   \
    } while (0)

// Works through the enable, basic and dynamic groups. Each mark is lowered only after its group is
// complete, so after an error a repeated call resumes with the group that failed, starting at that
// group's first step.
static int ce_do_config(isp_block_dev *dev, ce_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(CE_TAG, "NULL == config_table");
        return 1;
    }
    if (config_table->to_use == 0)
        return 0;
    const ce_ops *ops = isp_block_ops_of<ce_ops>(dev, g_ces[0]);
    if (config_table->enable_cfg.to_use != 0) {
        CE_STEP(ops->set_enable(dev, config_table->enable_cfg.enable_reg),
                "dev->ops->set_enable(dev, config_table->enable_cfg.enable_reg)");
        config_table->enable_cfg.to_use = 0;
    }
    if (config_table->basic_cfg.to_use != 0) {
        CE_STEP(ops->set_hue_stat_ds_factor(dev, config_table->basic_cfg.hue_stat_ds_factor),
                "dev->ops->set_hue_stat_ds_factor(dev, config_table->basic_cfg.hue_stat_ds_factor)");
        config_table->basic_cfg.to_use = 0;
    }
    ce_dynamic_cfg_t *dynamic_cfg = &config_table->dynamic_cfg;
    if (dynamic_cfg->to_use != 0) {
        // A reference into the caller's table, not a copy, so the entry must not change until the
        // group has been written.
        const ce_dynamic_reg_t &r = dynamic_cfg->dynamic_reg;
        ce_gray_filter_t filt[CE_GRAY_STAGES];
        // The record keeps each gray component in its own array, while set_uv_gray_filter wants
        // one low, mid, high triple per stage, so they are regrouped here.
        for (uint32_t i = 0; i < CE_GRAY_STAGES; i++)
            filt[i] = {r.gray_low[i], r.gray_mid[i], r.gray_high[i]};
        uint16_t face_pos[4];
        // Copies eight bytes, so the record's face_pos has to supply four 16-bit values in the
        // order set_face_pos packs them.
        memcpy(face_pos, r.face_pos, sizeof(face_pos));
        uint32_t act_idx = 0;
        CE_STEP(ops->set_stat_en(dev, 1), "dev->ops->set_stat_en(dev, 1)");
        CE_STEP(ops->set_face_valid(dev, r.is_face_valid),
                "dev->ops->set_face_valid(dev, dynamic_cfg->dynamic_reg.is_face_valid)");
        CE_STEP(ops->set_face_pos(dev, face_pos), "dev->ops->set_face_pos(dev, face_pos)");
        CE_STEP(ops->set_mce_strength(dev, r.mce_strength),
                "dev->ops->set_mce_strength(dev, dynamic_cfg->dynamic_reg.mce_strength)");
        // The new hue table goes to the copy the block is not reading and is
        // then selected: rewriting the copy in use would show a frame a
        // half-old, half-new table.
        CE_STEP(ce_get_gain_along_hue_active(dev, &act_idx), "ce_get_gain_along_hue_active(dev, &act_idx)");
        // The getter returns just bit 0, so the negation picks the other copy: 0 gives 1 and 1
        // gives 0.
        const uint32_t tab_idx = !act_idx;
        CE_STEP(ops->set_gain_along_hue(dev, tab_idx, r.gain_along_hue),
                "dev->ops->set_gain_along_hue(dev, tab_idx, (unsigned char *)(dynamic_cfg->dynamic_reg.gain_along_hue))");
        // Must stay behind the fill. If filling fails, CE_STEP returns before this line and the
        // block goes on reading the old, complete table.
        CE_STEP(ops->set_gain_along_hue_active(dev, tab_idx), "dev->ops->set_gain_along_hue_active(dev, tab_idx)");
        CE_STEP(ops->set_grid_flag(dev, r.grid_flag), "dev->ops->set_grid_flag(dev, dynamic_cfg->dynamic_reg.grid_flag)");
        CE_STEP(ops->set_grid_info_algo(dev, r.grid_info),
                "dev->ops->set_grid_info_algo(dev, dynamic_cfg->dynamic_reg.grid_info)");
        CE_STEP(ops->set_uv_gray_filter(dev, filt), "dev->ops->set_uv_gray_filter(dev, filt)");
        // A failure after the switch makes the next call use the other copy. With copy 0 active,
        // copy 1 is filled and selected; if the grid write then fails, the repeat finds 1 active
        // and fills copy 0 with the same table.
        dynamic_cfg->to_use = 0;
    }
    config_table->to_use = 0;
    return 0;
}

static int ce_do_update(isp_block_dev *dev, ce_update_t *update_table)
{
    // The null test has to come first because dev->ops is read directly below.
    if (dev == nullptr) {
        ISP_LOGE(CE_TAG, "ce dev NULL!!\n");
        return -1;
    }
    const ce_ops *ops = static_cast<const ce_ops *>(dev->ops);
    // The two arrays are read under separate locks, so another locked call may run in between. If
    // this first read fails, shh is left unfilled.
    CE_STEP(ops->get_stat_saturation(dev, update_table->ss), "dev->ops->get_stat_saturation(dev, update_table->ss)");
    CE_STEP(ops->get_stat_hist_h(dev, update_table->shh), "dev->ops->get_stat_hist_h(dev, update_table->shh)");
    return 0;
}

// The reader of the active hue copy has no entry here; do_config calls it directly. Both devices
// share this table.
static const ce_ops s_ce_ops = {
    .set_config = ce_set_config,
    .set_enable = ce_set_enable,
    .set_stat_en = ce_set_stat_en,
    .set_mce_strength = ce_set_mce_strength,
    .set_hue_stat_ds_factor = ce_set_hue_stat_ds_factor,
    .set_face_valid = ce_set_face_valid,
    .set_face_pos = ce_set_face_pos,
    .set_uv_gray_filter = ce_set_uv_gray_filter,
    .set_gain_along_hue_active = ce_set_gain_along_hue_active,
    .set_gain_along_hue = ce_set_gain_along_hue,
    .set_grid_flag = ce_set_grid_flag,
    .set_grid_info = ce_set_grid_info,
    .set_grid_info_algo = ce_set_grid_info_algo,
    .get_stat_saturation = ce_get_stat_saturation,
    .get_stat_hist_h = ce_get_stat_hist_h,
    .prepare_config = ce_prepare_config,
    .do_config = ce_do_config,
    .do_update = ce_do_update,
};

// The framework hands over the embedded hw_dev; the cast is valid only while that member is at the
// start of isp_block_dev.
static void ce_dump(hw_dev *dev)
{
    uint8_t idx = get_ce_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(CE_TAG, __func__, LOG_LEVEL_I, s_ce_base, idx, CE_CTRL, CE_DUMP_LAST);
}

static const hw_dev_ops s_ce_dev_ops = {isp_block_open_nop, isp_block_release_nop, ce_dump};

// The element order is the pipe order, matching s_ce_base; reordering one without the other would
// send writes to the wrong pipe.
isp_block_dev g_ces[2] = {
    {.dev = {.refcount = 0, .id = ISP_CE_1, .name = nullptr, .ops = &s_ce_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_ce_ops},
    {.dev = {.refcount = 0, .id = ISP_CE_2, .name = nullptr, .ops = &s_ce_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_ce_ops},
};

static const isp_block_texts s_ce_texts = {
    .tag = CE_TAG,
    .get_text = "hw_get(&ce->dev)",
    .dup_text = "NULL != hw_query_by_id(ce->dev.id)",
    .register_text = {"ce_dev_register(&g_ces[0])", "ce_dev_register(&g_ces[1])"},
    .unregister_text = {"ce_dev_unregister(&g_ces[0])", "ce_dev_unregister(&g_ces[1])"},
};

ISP_BLOCK_ENTRY_POINTS(ce, isp_block_dev, g_ces, s_ce_texts)
device_initcall_order(DEVICE_ORDER_ISP_CE, ce_dev_module_init, ce_dev_module_exit);

// Guards the be_cfg index in the setters below. The null test comes first, so a call with both
// arguments wrong returns 1, not -1.
#define CE_TABLE_CHECK(pipe_idx, table)                       \
    do {                                                      \
        if ((table) == nullptr) {                             \
            ISP_LOG_FAILED(CE_TAG, "NULL == cfg_tab_handle"); \
            return 1;                                         \
        }                                                     \
        if ((pipe_idx) > PIPE_2) {                            \
            ISP_LOGE(CE_TAG, "pipe_idx out of bounds\n");     \
            return -1;                                        \
        }                                                     \
    } while (0)

// One value is copied to the three enable bytes, so they switch together: enable 1 stores {1, 1,
// 1}, which later sets the bits 0xB0000000. Unlike the CC enable setter it also marks the entry,
// so an enable change is applied without any other setter.
int cfg_tab_set_ce_enable(uint32_t pipe_idx, cfg_tab_t *table, uint32_t enable)
{
    CE_TABLE_CHECK(pipe_idx, table);
    ce_cfg_t &e = table->be_cfg[pipe_idx].ce_cfg;
    e.to_use = 1;
    e.enable_cfg.to_use = 1;
    for (uint8_t &b : e.enable_cfg.enable_reg)
        b = uint8_t(enable);
    return 0;
}

// Stores the factor as a byte; the register field takes 4 bits, so the usable range ends at 15.
int cfg_tab_set_ce_basic(uint32_t pipe_idx, cfg_tab_t *table, uint32_t HueStatDSFactor)
{
    CE_TABLE_CHECK(pipe_idx, table);
    ce_cfg_t &e = table->be_cfg[pipe_idx].ce_cfg;
    e.to_use = 1;
    e.basic_cfg.to_use = 1;
    e.basic_cfg.hue_stat_ds_factor = uint8_t(HueStatDSFactor);
    return 0;
}

int cfg_tab_set_ce_dynamic(uint32_t pipe_idx, cfg_tab_t *table, const ce_dynamic_reg_t *dynamic_reg)
{
    CE_TABLE_CHECK(pipe_idx, table);
    // A missing record cannot be read; the entry is left as it was.
    if (dynamic_reg == nullptr) {
        ISP_LOG_FAILED(CE_TAG, "NULL == dynamic_reg");
        return 1;
    }
    ce_cfg_t &e = table->be_cfg[pipe_idx].ce_cfg;
    e.to_use = 1;
    e.dynamic_cfg.to_use = 1;
    // Replaces the whole stored record, so the caller must fill in each field, including those
    // that have not changed since the last update.
    memcpy(&e.dynamic_cfg.dynamic_reg, dynamic_reg, sizeof(e.dynamic_cfg.dynamic_reg));
    return 0;
}
