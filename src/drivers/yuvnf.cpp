// YUV noise filter: sixteen field setters under the device lock, the gain
// banks, and the four table setters the noise-filter adapter calls.
#include "drivers/yuvnf.h"

#include <cstring>

#include "drivers/block_regs.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Moves noise filter settings from the configuration table into the registers of one of two
// identical blocks. The cfg_tbl setters copy the caller's values into the chosen pipe's entry and
// raise both the entry flag and a section flag. yuvnf_do_config then handles the raised sections
// in the order bypass, gains, basic and dynamic, and lowers each flag afterwards. The register
// setters find their base from the device's id and work under the device lock. Several settings
// share a register, so fields are updated in place and not as whole words.
#define YUVNF_TAG "YUVNF_DRV"

#define YUVNF_CTRL 0x000u
#define YUVNF_SAD 0x004u
#define YUVNF_STRENGTH 0x008u
#define YUVNF_SHIFT_TEXTURE 0x00Cu
#define YUVNF_UV_IMPULSIVE 0x014u
#define YUVNF_UV_DESAT 0x018u
#define YUVNF_RECOVER 0x020u
#define YUVNF_XCENTER 0x024u
#define YUVNF_SIZE 0x028u
#define YUVNF_GAIN_ACTIVE 0x030u
#define YUVNF_GAUSS_LUT 0x034u
#define YUVNF_SHIFTN 0x038u
#define YUVNF_WEIGHT_LOW 0x03Cu
#define YUVNF_WEIGHT_HIGH 0x040u
#define YUVNF_BLEND_X 0x044u
#define YUVNF_BLEND_Y 0x048u
#define YUVNF_PG3 0x04Cu
#define YUVNF_PG7 0x050u
#define YUVNF_PG9 0x054u
#define YUVNF_BLENDLOW 0x058u
// The banks are 0x200 bytes apart, which leaves room for 128 one-word gains before bank 0 would
// run into bank 1.
#define YUVNF_GAIN_BANK_0 0x100u
#define YUVNF_GAIN_BANK_1 0x300u
#define YUVNF_DUMP_LAST 0x3DCu
#define YUVNF_SIZE_WIDTH 13u
#define YUVNF_GAIN_WIDTH 13u

// Indexed by get_yuvnf_idx, so the order must follow the device ids, with ISP_YUVNF_1 first.
static const uint32_t s_yuvnf_base[2] = {ISP_YUVNF_1_BASE, ISP_YUVNF_2_BASE};

// A null device is passed on as a null hw_dev rather than having its member's address taken; the
// shared helper decides the index for it.
uint8_t get_yuvnf_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(YUVNF_TAG, __func__, dev ? &dev->dev : nullptr, ISP_YUVNF_1);
}

static uint32_t yuvnf_base(const isp_block_dev *dev)
{
    // The mask keeps the lookup inside the two-entry table whatever index comes back: 2 would
    // select entry 0 and 3 entry 1.
    return s_yuvnf_base[get_yuvnf_idx(dev) & 1u];
}

// One locked read-modify-write of the fields of one register.
static int yuvnf_put(const char *func, isp_block_dev *dev, uint32_t off, const block_field *f, const uint32_t *v,
                     uint32_t n)
{
    // A failed lock returns before any register access and without an unlock. func is the name of
    // the calling setter, not of this helper.
    int ret = block_regs_lock(YUVNF_TAG, func, dev);
    if (ret != 0)
        return ret;
    block_regs_put_fields(yuvnf_base(dev) + off, f, v, n);
    return hw_unlock(&dev->dev);
}

// Byte-pair registers: element 0 in bits 0-7, element 1 in bits 8-15.
static const block_field s_pair_fields[] = {{0, 8}, {8, 8}};
// Four 7-bit fields, one per byte.
static const block_field s_quad7_fields[] = {{0, 7}, {8, 7}, {16, 7}, {24, 7}};

// Uses bits 0 and 1 of the control register; yuvnf_set_mult_gauss owns bits 2 and 3 of the same
// one. Writing the whole word in either setter would wipe out the other's bits.
static int yuvnf_set_bypass(isp_block_dev *dev, uint32_t full_bypass, uint32_t y_bypass)
{
    static const block_field f[] = {{0, 1}, {1, 1}};
    const uint32_t v[] = {full_bypass, y_bypass};
    return yuvnf_put(__func__, dev, YUVNF_CTRL, f, v, 2);
}

static int yuvnf_set_mult_gauss(isp_block_dev *dev, uint32_t bypass_symfilter, uint32_t mult_gauss_en)
{
    // Fields pair with values by position, not by bit order: bypass_symfilter goes to bit 3 and
    // mult_gauss_en to bit 2.
    static const block_field f[] = {{3, 1}, {2, 1}};
    const uint32_t v[] = {bypass_symfilter, mult_gauss_en};
    return yuvnf_put(__func__, dev, YUVNF_CTRL, f, v, 2);
}

// The fields are bits 0-7, 8-9 and 16-26. An offset of 0x20, a shift of 2 and an inverse of 0x400
// make the word 0x04000220.
static int yuvnf_set_sad(isp_block_dev *dev, uint32_t off, uint32_t shift, uint32_t inv)
{
    static const block_field f[] = {{0, 8}, {8, 2}, {16, 11}};
    const uint32_t v[] = {off, shift, inv};
    return yuvnf_put(__func__, dev, YUVNF_SAD, f, v, 3);
}

// The middle field is only six bits wide, so edgemaxoff has a range of 0 to 63, while the other
// two fill a byte each.
static int yuvnf_set_nf_strength(isp_block_dev *dev, uint32_t edgeth, uint32_t edgemaxoff, uint32_t gainmaxoff)
{
    static const block_field f[] = {{0, 8}, {8, 6}, {16, 8}};
    const uint32_t v[] = {edgeth, edgemaxoff, gainmaxoff};
    return yuvnf_put(__func__, dev, YUVNF_STRENGTH, f, v, 3);
}

static int yuvnf_set_shift_texture(isp_block_dev *dev, uint32_t shift_texture)
{
    static const block_field f[] = {{0, 4}};
    return yuvnf_put(__func__, dev, YUVNF_SHIFT_TEXTURE, f, &shift_texture, 1);
}

// Changes two registers under one lock, which is why it does not go through yuvnf_put. The V
// threshold takes the low four bits and the U threshold the next four: V = 3 and U = 5 give 0x53.
static int yuvnf_set_uv_threshold(isp_block_dev *dev, uint32_t uv_impulsive_th, uint32_t h_v_desat_th,
                                  uint32_t h_u_desat_th)
{
    static const block_field fi[] = {{0, 8}};
    static const block_field fd[] = {{0, 4}, {4, 4}};
    const uint32_t vd[] = {h_v_desat_th, h_u_desat_th};
    int ret = block_regs_lock(YUVNF_TAG, __func__, dev);
    if (ret != 0)
        return ret;
    const uint32_t base = yuvnf_base(dev);
    block_regs_put_fields(base + YUVNF_UV_IMPULSIVE, fi, &uv_impulsive_th, 1);
    block_regs_put_fields(base + YUVNF_UV_DESAT, fd, vd, 2);
    return hw_unlock(&dev->dev);
}

static int yuvnf_set_recover_strength(isp_block_dev *dev, uint32_t noeblendlow, uint32_t edgeblendlow,
                                      uint32_t noisescale, uint16_t blendlow)
{
    static const block_field fr[] = {{0, 8}, {8, 8}, {16, 7}};
    static const block_field fb[] = {{0, 10}};
    const uint32_t vr[] = {noeblendlow, edgeblendlow, noisescale};
    // Widened to a 32-bit variable because the field writer takes a pointer to 32-bit values; only
    // ten bits reach the register.
    const uint32_t vb = blendlow;
    int ret = block_regs_lock(YUVNF_TAG, __func__, dev);
    if (ret != 0)
        return ret;
    const uint32_t base = yuvnf_base(dev);
    block_regs_put_fields(base + YUVNF_RECOVER, fr, vr, 3);
    block_regs_put_fields(base + YUVNF_BLENDLOW, fb, &vb, 1);
    return hw_unlock(&dev->dev);
}

// Only a horizontal centre is written; there is no vertical counterpart in the arguments or in the
// basic section.
static int yuvnf_set_xy_center(isp_block_dev *dev, uint32_t xcenter)
{
    static const block_field f[] = {{0, 13}};
    return yuvnf_put(__func__, dev, YUVNF_XCENTER, f, &xcenter, 1);
}

static int yuvnf_set_image_size(isp_block_dev *dev, uint32_t width, uint32_t height)
{
    // Height sits in the low half and width in the high half, each stored as the last index. 1920
    // x 1080 becomes 1079 low and 1919 high, the word 0x077F0437.
    static const block_field f[] = {{0, YUVNF_SIZE_WIDTH}, {16, YUVNF_SIZE_WIDTH}};
    const uint32_t v[] = {height - 1u, width - 1u};
    return yuvnf_put(__func__, dev, YUVNF_SIZE, f, v, 2);
}

// Selects the gain bank with a single bit, 0 or 1, matching the two banks yuvnf_set_pgainlsc can
// fill.
static int yuvnf_set_pgain_tab_active(isp_block_dev *dev, uint32_t act_idx)
{
    static const block_field f[] = {{0, 1}};
    return yuvnf_put(__func__, dev, YUVNF_GAIN_ACTIVE, f, &act_idx, 1);
}

static int yuvnf_set_pgassian_lut(isp_block_dev *dev, const uint8_t *lut)
{
    // The table pointer is part of the lock check, so the entries are read only after it has
    // passed.
    int ret = block_regs_lock_table(YUVNF_TAG, __func__, dev, lut != nullptr, "NULL == lut");
    if (ret != 0)
        return ret;
    const uint32_t v[] = {lut[0], lut[1], lut[2]};
    // Passes three of the four 7-bit fields, so the one at bits 24-30 is left out of the update.
    block_regs_put_fields(yuvnf_base(dev) + YUVNF_GAUSS_LUT, s_quad7_fields, v, 3);
    return hw_unlock(&dev->dev);
}

static int yuvnf_set_shiftn(isp_block_dev *dev, uint32_t shiftn)
{
    static const block_field f[] = {{0, 5}};
    return yuvnf_put(__func__, dev, YUVNF_SHIFTN, f, &shiftn, 1);
}

// Fills one gain bank, one 13-bit gain per register. An index above 1 is accepted without gains:
// the lock is taken and released, no gain register is touched, and the unlock result is returned.
static int yuvnf_set_pgainlsc(isp_block_dev *dev, uint32_t act_idx, const uint16_t *pgainlsc)
{
    // Only banks 0 and 1 read the gains.
    int ret = block_regs_lock_table(YUVNF_TAG, __func__, dev, act_idx > 1 || pgainlsc != nullptr, "NULL == pgainlsc");
    if (ret != 0)
        return ret;
    if (act_idx <= 1) {
        const uint32_t bank = yuvnf_base(dev) + (act_idx == 0 ? YUVNF_GAIN_BANK_0 : YUVNF_GAIN_BANK_1);
        // The source must hold YUVNF_GAIN_NUM values. In bank 1, gain 5 lands at 0x300 + 4 * 5 =
        // 0x314 from the block's base.
        for (uint32_t i = 0; i < YUVNF_GAIN_NUM; i++)
            block_regs_update(bank + 4 * i, block_regs_mask(0, YUVNF_GAIN_WIDTH), pgainlsc[i]);
    }
    return hw_unlock(&dev->dev);
}

// Shared by the weight and blend setters. Both tables are checked before either is read, so a
// missing one leaves both registers as they were. A pair {0x12, 0x34} gives 0x3412 in the low
// half.
static int yuvnf_set_pairs(const char *func, isp_block_dev *dev, uint32_t off_a, const uint8_t *a, uint32_t off_b,
                           const uint8_t *b)
{
    int ret = block_regs_lock_table(YUVNF_TAG, func, dev, a != nullptr && b != nullptr, "NULL == table");
    if (ret != 0)
        return ret;
    const uint32_t va[] = {a[0], a[1]};
    const uint32_t vb[] = {b[0], b[1]};
    const uint32_t base = yuvnf_base(dev);
    block_regs_put_fields(base + off_a, s_pair_fields, va, 2);
    block_regs_put_fields(base + off_b, s_pair_fields, vb, 2);
    return hw_unlock(&dev->dev);
}

static int yuvnf_set_weight(isp_block_dev *dev, const uint8_t *low, const uint8_t *high)
{
    return yuvnf_set_pairs(__func__, dev, YUVNF_WEIGHT_LOW, low, YUVNF_WEIGHT_HIGH, high);
}

static int yuvnf_set_blend(isp_block_dev *dev, const uint8_t *blend_x, const uint8_t *blend_y)
{
    return yuvnf_set_pairs(__func__, dev, YUVNF_BLEND_X, blend_x, YUVNF_BLEND_Y, blend_y);
}

// Packs eleven 7-bit coefficients into three registers: two from pG3, four from pG7 and five from
// pG9. The tables must be at least that long.
static int yuvnf_set_pgausslut(isp_block_dev *dev, const uint8_t *pG3, const uint8_t *pG7, const uint8_t *pG9)
{
    // pG9[4] shares the register of pG3.
    static const block_field f3[] = {{0, 7}, {8, 7}, {16, 7}};
    int ret = block_regs_lock_table(YUVNF_TAG, __func__, dev, pG3 != nullptr && pG7 != nullptr && pG9 != nullptr,
                                    "NULL == table");
    if (ret != 0)
        return ret;
    // With pG3 = {1, 2} and pG9[4] = 5 the word is 0x00050201. Changing pG9 therefore means
    // rewriting the pG3 register too, and all three are done under one lock.
    const uint32_t v3[] = {pG3[0], pG3[1], pG9[4]};
    const uint32_t v7[] = {pG7[0], pG7[1], pG7[2], pG7[3]};
    const uint32_t v9[] = {pG9[0], pG9[1], pG9[2], pG9[3]};
    const uint32_t base = yuvnf_base(dev);
    block_regs_put_fields(base + YUVNF_PG3, f3, v3, 3);
    block_regs_put_fields(base + YUVNF_PG7, s_quad7_fields, v7, 4);
    block_regs_put_fields(base + YUVNF_PG9, s_quad7_fields, v9, 4);
    return hw_unlock(&dev->dev);
}

// Argument check only; it neither fills the entry nor touches a register.
static int yuvnf_prepare_config(isp_block_dev *dev, const void *param_table, yuvnf_cfg_t *config_table)
{
    return block_regs_prepare_check(YUVNF_TAG, __func__, dev, param_table, config_table);
}

// Applies the raised sections of one entry. A null entry gives 1, and an entry that is not raised
// gives 0 without looking at its sections.
static int yuvnf_do_config(isp_block_dev *dev, yuvnf_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(YUVNF_TAG, "NULL == config_table");
        return 1;
    }
    if (config_table->to_use == 0)
        return 0;
    const yuvnf_ops *ops = isp_block_ops_of<yuvnf_ops>(dev, g_yuvnfs[0]);
    yuvnf_bypass_cfg_t *bypass_cfg = &config_table->bypass_cfg;
    if (bypass_cfg->to_use != 0) {
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_bypass, (dev, bypass_cfg->full_bypass, bypass_cfg->y_bypass));
        bypass_cfg->to_use = 0;
    }
    yuvnf_lsc_cfg_t *lsc_cfg = &config_table->lsc_cfg;
    // The gains are written before the bank is made active, so the selection does not switch the
    // block to a bank that still holds old gains. Keep this order.
    if (lsc_cfg->to_use != 0) {
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_pgainlsc, (dev, lsc_cfg->act_idx, lsc_cfg->pgainlsc));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_pgain_tab_active, (dev, lsc_cfg->act_idx));
        lsc_cfg->to_use = 0;
    }
    yuvnf_basic_cfg_t *basic_cfg = &config_table->basic_cfg;
    // Width and height are passed as full counts; the setter turns them into last indexes.
    if (basic_cfg->to_use != 0) {
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_xy_center, (dev, basic_cfg->xcenter));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_image_size, (dev, basic_cfg->width, basic_cfg->height));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_shiftn, (dev, basic_cfg->shiftn));
        basic_cfg->to_use = 0;
    }
    yuvnf_dynamic_cfg_t *dynamic_cfg = &config_table->dynamic_cfg;
    // set_mult_gauss touches the same control register as the bypass section, but only its own two
    // bits, so a bypass applied above stays in force. Each of these setters locks separately, so
    // the section is not one locked update.
    if (dynamic_cfg->to_use != 0) {
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_sad, (dev, dynamic_cfg->sad.off, dynamic_cfg->sad.shift, dynamic_cfg->sad.inv));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_mult_gauss, (dev, dynamic_cfg->bypass.bypass_symfilter, dynamic_cfg->bypass.mult_gauss_en));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_nf_strength, (dev, dynamic_cfg->strength.edgeth, dynamic_cfg->strength.edgemaxoff,
                                         dynamic_cfg->strength.gainmaxoff));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_shift_texture, (dev, dynamic_cfg->shift_texture));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_uv_threshold, (dev, dynamic_cfg->uv_thrd.uv_impulsive_th, dynamic_cfg->uv_thrd.h_v_desat_th,
                                          dynamic_cfg->uv_thrd.h_u_desat_th));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_recover_strength, (dev, dynamic_cfg->recover_strength.noeblendlow,
                                              dynamic_cfg->recover_strength.edgeblendlow,
                                              dynamic_cfg->recover_strength.noisescale,
                                              dynamic_cfg->recover_strength.blendlow));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_pgassian_lut, (dev, dynamic_cfg->gassian_lut.lut));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_weight, (dev, dynamic_cfg->weight.low, dynamic_cfg->weight.high));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_blend, (dev, dynamic_cfg->blend.blend_x, dynamic_cfg->blend.blend_y));
        BLOCK_OPS_APPLY(YUVNF_TAG, ops, set_pgausslut, (dev, dynamic_cfg->pgausslut.pG3, dynamic_cfg->pgausslut.pG7,
                                       dynamic_cfg->pgausslut.pG9));
        dynamic_cfg->to_use = 0;
    }
    // Lowered last, after the sections; new values go out only when a table setter raises the
    // entry again.
    config_table->to_use = 0;
    return 0;
}

// do_config calls the setters through this table and never by name, so a new setter has to be
// entered here as well as in the struct, in the struct's member order.
static const yuvnf_ops s_yuvnf_ops = {
    .set_bypass = yuvnf_set_bypass,
    .set_mult_gauss = yuvnf_set_mult_gauss,
    .set_sad = yuvnf_set_sad,
    .set_nf_strength = yuvnf_set_nf_strength,
    .set_shift_texture = yuvnf_set_shift_texture,
    .set_uv_threshold = yuvnf_set_uv_threshold,
    .set_recover_strength = yuvnf_set_recover_strength,
    .set_xy_center = yuvnf_set_xy_center,
    .set_image_size = yuvnf_set_image_size,
    .set_pgain_tab_active = yuvnf_set_pgain_tab_active,
    .set_pgassian_lut = yuvnf_set_pgassian_lut,
    .set_shiftn = yuvnf_set_shiftn,
    .set_pgainlsc = yuvnf_set_pgainlsc,
    .set_weight = yuvnf_set_weight,
    .set_blend = yuvnf_set_blend,
    .set_pgausslut = yuvnf_set_pgausslut,
    .prepare_config = yuvnf_prepare_config,
    .do_config = yuvnf_do_config,
};

static void yuvnf_dump(hw_dev *dev)
{
    // The cast relies on dev being the first member of isp_block_dev, so both have the same
    // address. A null pointer stays null and is handled by get_yuvnf_idx.
    uint8_t idx = get_yuvnf_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(YUVNF_TAG, __func__, LOG_LEVEL_I, s_yuvnf_base, idx, YUVNF_CTRL, YUVNF_DUMP_LAST);
}

static const hw_dev_ops s_yuvnf_dev_ops = {isp_block_open_nop, isp_block_release_nop, yuvnf_dump};

// Both devices share the setters, and the id alone tells them apart: it leads to the index and so
// to the register base.
isp_block_dev g_yuvnfs[2] = {
    {.dev = {.refcount = 0, .id = ISP_YUVNF_1, .name = nullptr, .ops = &s_yuvnf_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_yuvnf_ops},
    {.dev = {.refcount = 0, .id = ISP_YUVNF_2, .name = nullptr, .ops = &s_yuvnf_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_yuvnf_ops},
};

static const isp_block_texts s_yuvnf_texts = {
    .tag = YUVNF_TAG,
    .get_text = "hw_get(&yuvnf->dev)",
    .dup_text = "NULL != hw_query_by_id(yuvnf->dev.id)",
    .register_text = {"yuvnf_dev_register(&g_yuvnfs[0])", "yuvnf_dev_register(&g_yuvnfs[1])"},
    .unregister_text = {"yuvnf_dev_unregister(&g_yuvnfs[0])", "yuvnf_dev_unregister(&g_yuvnfs[1])"},
};

ISP_BLOCK_ENTRY_POINTS(yuvnf, isp_block_dev, g_yuvnfs, s_yuvnf_texts)
device_initcall_order(DEVICE_ORDER_ISP_YUVNF, yuvnf_dev_module_init, yuvnf_dev_module_exit);

// The opening checks of the table setters, then the entry marked as a whole.
static yuvnf_cfg_t *yuvnf_entry(const char *func, cfg_tab_t *cfg_tbl, uint32_t pipe_idx, const void *record,
                                bool needs_record, int *ret)
{
    *ret = block_regs_table_check(YUVNF_TAG, func, cfg_tbl, pipe_idx);
    // The pipe index has been checked by this point, and only then is it used to index be_cfg. A
    // null return comes with a nonzero *ret, which the callers return unchanged.
    if (*ret != 0)
        return nullptr;
    // A missing value record would be read through null by the copy.
    if (needs_record && record == nullptr) {
        isp_block_log(YUVNF_TAG, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", "NULL == param");
        *ret = 1;
        return nullptr;
    }
    yuvnf_cfg_t *e = &cfg_tbl->be_cfg[pipe_idx].yuvnf_cfg;
    // Only the entry flag is raised here; each caller raises its own section. Sections still
    // pending from earlier calls stay raised, so several table calls can be applied by one
    // do_config.
    e->to_use = 1;
    return e;
}

int cfg_tbl_yuvnf_set_lsc(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, uint8_t act_idx, const uint16_t *pgainlsc)
{
    int ret;
    yuvnf_cfg_t *e = yuvnf_entry(__func__, cfg_tbl, pipe_idx, pgainlsc, true, &ret);
    if (e == nullptr)
        return ret;
    e->lsc_cfg.to_use = 1;
    e->lsc_cfg.act_idx = act_idx;
    // The length is that of the entry's array, so the caller must supply at least as many gains.
    // The copy means its buffer is not needed after the return.
    memcpy(e->lsc_cfg.pgainlsc, pgainlsc, sizeof(e->lsc_cfg.pgainlsc));
    return 0;
}

int cfg_tbl_yuvnf_set_bypass(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, uint32_t full_bypass, uint32_t y_bypass)
{
    int ret;
    // There is no record to check, hence the null pointer with false; the two values arrive as
    // plain arguments.
    yuvnf_cfg_t *e = yuvnf_entry(__func__, cfg_tbl, pipe_idx, nullptr, false, &ret);
    if (e == nullptr)
        return ret;
    e->bypass_cfg.to_use = 1;
    e->bypass_cfg.full_bypass = full_bypass;
    e->bypass_cfg.y_bypass = y_bypass;
    return 0;
}

int cfg_tbl_yuvnf_set_basic(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const yuvnf_basic_cfgtbl_t *basic)
{
    int ret;
    yuvnf_cfg_t *e = yuvnf_entry(__func__, cfg_tbl, pipe_idx, basic, true, &ret);
    if (e == nullptr)
        return ret;
    yuvnf_basic_cfg_t &b = e->basic_cfg;
    b.to_use = 1;
    // Stored in narrower types than the register path uses: a shiftn of 0x105 would be kept as
    // 0x05. Width and height are copied without a cast.
    b.shiftn = uint8_t(basic->shiftn);
    b.xcenter = uint16_t(basic->xcenter);
    b.width = basic->width;
    b.height = basic->height;
    return 0;
}

// Copies the adapter's flat record into the nested dynamic section. The casts keep only the low
// bits, so 300 stored in a uint8_t becomes 44; values are expected to be in range already.
int cfg_tbl_yuvnf_set_dynamic(uint32_t pipe_idx, cfg_tab_t *cfg_tbl, const yuvnf_dynamic_cfgtbl_t *dynamic)
{
    int ret;
    yuvnf_cfg_t *e = yuvnf_entry(__func__, cfg_tbl, pipe_idx, dynamic, true, &ret);
    if (e == nullptr)
        return ret;
    const yuvnf_dynamic_cfgtbl_t &in = *dynamic;
    yuvnf_dynamic_cfg_t &d = e->dynamic_cfg;
    d.to_use = 1;
    // This bypass group belongs to the dynamic section and is separate from bypass_cfg, which
    // cfg_tbl_yuvnf_set_bypass fills.
    d.bypass.bypass_symfilter = uint8_t(in.bypass_symfilter);
    d.strength.gainmaxoff = uint8_t(in.gainmaxoff);
    d.strength.edgemaxoff = uint8_t(in.edgemaxoff);
    d.strength.edgeth = uint8_t(in.edgeth);
    d.shift_texture = uint8_t(in.shift_texture);
    d.recover_strength.blendlow = uint16_t(in.blendlow);
    d.sad.inv = uint16_t(in.sad_inv);
    d.sad.shift = uint8_t(in.sad_shift);
    d.sad.off = uint8_t(in.sad_off);
    d.recover_strength.noisescale = uint8_t(in.noisescale);
    d.recover_strength.edgeblendlow = uint8_t(in.edgeblendlow);
    d.recover_strength.noeblendlow = uint8_t(in.noeblendlow);
    // Copied as raw bytes, so the element types on both sides must match. The sizes come from the
    // destination arrays, and the record's arrays must be at least as long.
    memcpy(d.gassian_lut.lut, in.gassian_lut, sizeof(d.gassian_lut.lut));
    memcpy(d.pgausslut.pG3, in.pG3, sizeof(d.pgausslut.pG3));
    memcpy(d.pgausslut.pG7, in.pG7, sizeof(d.pgausslut.pG7));
    memcpy(d.pgausslut.pG9, in.pG9, sizeof(d.pgausslut.pG9));
    d.bypass.mult_gauss_en = uint8_t(in.mult_gauss_en);
    // Converted element by element because each value goes through a narrowing cast, which memcpy
    // could not do.
    d.blend.blend_x[0] = uint8_t(in.blend_x[0]);
    d.blend.blend_x[1] = uint8_t(in.blend_x[1]);
    d.blend.blend_y[0] = uint8_t(in.blend_y[0]);
    d.blend.blend_y[1] = uint8_t(in.blend_y[1]);
    d.uv_thrd.h_u_desat_th = uint8_t(in.h_u_desat_th);
    d.uv_thrd.h_v_desat_th = uint8_t(in.h_v_desat_th);
    d.uv_thrd.uv_impulsive_th = uint8_t(in.uv_impulsive_th);
    // The record names the weights one by one. The number at the end is the array index, so
    // weight_low_0 ends up in bits 0-7 and weight_low_1 in bits 8-15 of the low weight register.
    d.weight.low[1] = uint8_t(in.weight_low_1);
    d.weight.low[0] = uint8_t(in.weight_low_0);
    d.weight.high[1] = uint8_t(in.weight_high_1);
    d.weight.high[0] = uint8_t(in.weight_high_0);
    return 0;
}
