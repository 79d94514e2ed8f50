// Gamma: bypass, the active-copy selector and two copies of three curves.
#include "drivers/gamma.h"

#include <cstring>

#include "drivers/be_block.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"

// Programs the gamma registers of two pipes from per-frame table entries. The cfg_tab setters fill
// an entry and raise its to_use flags; gamma_do_config consumes it later, calling the block's
// operations through the device's table and clearing each flag once its group is written. Each
// operation takes and drops the device lock by itself, so a curve update is three locked steps
// (read the selector, fill the other copy, switch) and not one.
#define GAMMA_TAG "GAMMA_DRV"

#define GAMMA_BYPASS 0x000u
#define GAMMA_ACT_IDX 0x004u
// A point sits at GAMMA_LUT + copy * 0x200 + curve * 0x84 + point * 4. The curve stride is 33
// points of 4 bytes, so the last point of copy 1 is at 0x100 + 0x200 + 0x108 + 0x80 = 0x488.
#define GAMMA_LUT 0x100u
#define GAMMA_COPY_STRIDE 0x200u
#define GAMMA_CURVE_STRIDE 0x84u
#define GAMMA_DUMP_LAST 0x48Cu
#define GAMMA_POINT_BITS 10u

static const uint32_t s_gamma_base[2] = {ISP_GAMMA_1_BASE, ISP_GAMMA_2_BASE};

// Passes null on rather than forming a member address from a null device. The result is used to
// index s_gamma_base.
uint8_t get_gamma_idx(const isp_block_dev *dev)
{
    return isp_block_pipe_idx(GAMMA_TAG, __func__, dev == nullptr ? nullptr : &dev->dev, ISP_GAMMA_1);
}

static int gamma_set_bypass(isp_block_dev *dev, uint32_t bypass)
{
    BE_BLOCK_LOCK_OR_RETURN(GAMMA_TAG, dev);
    be_reg_rmw(s_gamma_base[get_gamma_idx(dev)] + GAMMA_BYPASS, 1u, bypass);
    return BE_BLOCK_UNLOCK(dev);
}

static int gamma_get_out_active(isp_block_dev *dev, uint8_t *act_idx)
{
    // Checked before the lock is taken, so this path has nothing to release.
    if (act_idx == nullptr) {
        ISP_LOG_FAILED(GAMMA_TAG, "NULL == act_idx");
        return 1;
    }
    BE_BLOCK_LOCK_OR_RETURN(GAMMA_TAG, dev);
    *act_idx = uint8_t(hw_reg_read32(s_gamma_base[get_gamma_idx(dev)] + GAMMA_ACT_IDX) & 1u);
    return BE_BLOCK_UNLOCK(dev);
}

static int gamma_set_out_active(isp_block_dev *dev, uint32_t act_idx)
{
    BE_BLOCK_LOCK_OR_RETURN(GAMMA_TAG, dev);
    be_reg_rmw(s_gamma_base[get_gamma_idx(dev)] + GAMMA_ACT_IDX, 1u, act_idx);
    return BE_BLOCK_UNLOCK(dev);
}

// Each curve pointer must lead to GAMMA_POINTS readable values. Point i of all three curves is
// written before point i + 1 of any.
static int gamma_set_out(isp_block_dev *dev, uint32_t act_idx, const uint32_t *curve_0, const uint32_t *curve_1,
                         const uint32_t *curve_2)
{
    BE_BLOCK_LOCK_OR_RETURN(GAMMA_TAG, dev);
    // A larger index would address registers past the second copy. Nothing is written then, and
    // the result is still the unlock's.
    if (act_idx <= 1) {
        uint32_t copy = s_gamma_base[get_gamma_idx(dev)] + GAMMA_LUT + GAMMA_COPY_STRIDE * act_idx;
        const uint32_t *curves[3] = {curve_0, curve_1, curve_2};
        const uint32_t mask = be_field_mask(0, GAMMA_POINT_BITS);
        for (uint32_t i = 0; i < GAMMA_POINTS; i++)
            for (uint32_t k = 0; k < 3; k++)
                be_reg_rmw(copy + GAMMA_CURVE_STRIDE * k + 4 * i, mask, curves[k][i]);
    }
    return BE_BLOCK_UNLOCK(dev);
}

// Only checks the two pointers; neither table is read or changed. The lock is already held at the
// checks, so each failing path drops it before returning 1.
static int gamma_prepare_config(isp_block_dev *dev, const void *param_table, gamma_cfg_t *config_table)
{
    BE_BLOCK_LOCK_OR_RETURN(GAMMA_TAG, dev);
    if (param_table == nullptr) {
        ISP_LOG_FAILED(GAMMA_TAG, "NULL == param_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(GAMMA_TAG, "NULL == config_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    return BE_BLOCK_UNLOCK(dev);
}

// Evaluates the call once and returns from the enclosing function on failure, so the flag clearing
// that follows a step runs only if the step succeeded.
#define GAMMA_STEP(call, text)                 \
    do {                                       \
        int step_ret_ = (call);                \
        if (step_ret_ != 0) {                  \
            ISP_LOG_FAILED(GAMMA_TAG, text);   \
            return step_ret_;                  \
        }                                      \
    } while (0)

// A failed step leaves its group's flag and the entry's flag set, so another call with the same
// entry repeats that group but not one already done.
static int gamma_do_config(isp_block_dev *dev, gamma_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(GAMMA_TAG, "NULL == config_table");
        return 1;
    }
    if (config_table->to_use == 0)
        return 0;
    const gamma_ops *ops = isp_block_ops_of<gamma_ops>(dev, g_gammas[0]);
    if (config_table->bypass.to_use != 0) {
        GAMMA_STEP(ops->set_bypass(dev, config_table->bypass.bypass),
                   "dev->ops->set_bypass(dev, config_table->bypass.bypass)");
        config_table->bypass.to_use = 0;
    }
    if (config_table->lut.to_use != 0) {
        uint8_t act_idx = 0;
        GAMMA_STEP(ops->get_out_active(dev, &act_idx), "dev->ops->get_out_active(dev, &act_idx)");
        // The three curves lie end to end, 33 values each, hence offsets 0, 33 and 66. If act_idx
        // reads 1, !act_idx is 0 and copy 0 is filled while copy 1 stays selected.
        GAMMA_STEP(ops->set_out(dev, !act_idx, &config_table->lut.lut[0], &config_table->lut.lut[33],
                                &config_table->lut.lut[66]),
                   "dev->ops->set_out(dev, !act_idx, &config_table->lut.lut[0], &config_table->lut.lut[33], "
                   "&config_table->lut.lut[66])");
        // Must follow set_out: switching first would select a copy that is still being written.
        GAMMA_STEP(ops->set_out_active(dev, !act_idx), "dev->ops->set_out_active(dev, !act_idx)");
        config_table->lut.to_use = 0;
    }
    config_table->to_use = 0;
    return 0;
}

static const gamma_ops s_gamma_ops = {
    .set_bypass = gamma_set_bypass,
    .get_out_active = gamma_get_out_active,
    .set_out_active = gamma_set_out_active,
    .set_out = gamma_set_out,
    .prepare_config = gamma_prepare_config,
    .do_config = gamma_do_config,
};

static void gamma_dump(hw_dev *dev)
{
    uint8_t idx = get_gamma_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(GAMMA_TAG, __func__, LOG_LEVEL_I, s_gamma_base, idx, GAMMA_BYPASS, GAMMA_DUMP_LAST);
}

static const hw_dev_ops s_gamma_dev_ops = {isp_block_open_nop, isp_block_release_nop, gamma_dump};

isp_block_dev g_gammas[2] = {
    {.dev = {.refcount = 0, .id = ISP_GAMMA_1, .name = nullptr, .ops = &s_gamma_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_gamma_ops},
    {.dev = {.refcount = 0, .id = ISP_GAMMA_2, .name = nullptr, .ops = &s_gamma_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_gamma_ops},
};

static const isp_block_texts s_gamma_texts = {
    .tag = GAMMA_TAG,
    .get_text = "hw_get(&gamma->dev)",
    .dup_text = "NULL != hw_query_by_id(gamma->dev.id)",
    .register_text = {"gamma_dev_register(&g_gammas[0])", "gamma_dev_register(&g_gammas[1])"},
    .unregister_text = {"gamma_dev_unregister(&g_gammas[0])", "gamma_dev_unregister(&g_gammas[1])"},
};

ISP_BLOCK_ENTRY_POINTS(gamma, isp_block_dev, g_gammas, s_gamma_texts)
device_initcall_order(DEVICE_ORDER_ISP_GAMMA, gamma_dev_module_init, gamma_dev_module_exit);

// The table setters: the frame's table belongs to the frame being built, so
// they take no lock. NULL table 1, pipe index above 1 -1, both logged.
#define GAMMA_TABLE_CHECK(pipe_idx, table)                       \
    do {                                                         \
        if ((table) == nullptr) {                                \
            ISP_LOG_FAILED(GAMMA_TAG, "NULL == cfg_tab_handle"); \
            return 1;                                            \
        }                                                        \
        if ((pipe_idx) > PIPE_2) {                               \
            ISP_LOGE(GAMMA_TAG, "pipe_idx out of bounds\n");     \
            return -1;                                           \
        }                                                        \
    } while (0)

// Both flags are needed: gamma_do_config skips the entry without the outer one and the group
// without the inner one.
int cfg_tab_set_gamma_bypass(uint32_t pipe_idx, cfg_tab_t *table, uint32_t bypass)
{
    GAMMA_TABLE_CHECK(pipe_idx, table);
    gamma_cfg_t &e = table->be_cfg[pipe_idx].gamma_cfg;
    e.to_use = 1;
    e.bypass.to_use = 1;
    e.bypass.bypass = bypass;
    return 0;
}

int cfg_tab_set_gamma_out(uint32_t pipe_idx, cfg_tab_t *table, const uint32_t *reg_in)
{
    GAMMA_TABLE_CHECK(pipe_idx, table);
    // A missing curve cannot be read; the entry is left as it was.
    if (reg_in == nullptr) {
        ISP_LOG_FAILED(GAMMA_TAG, "NULL == reg_in");
        return 1;
    }
    gamma_cfg_t &e = table->be_cfg[pipe_idx].gamma_cfg;
    e.to_use = 1;
    e.lut.to_use = 1;
    // Copies all 99 values (396 bytes), so the caller may reuse its array on return; a shorter
    // array would be read past its end.
    memcpy(e.lut.lut, reg_in, sizeof(e.lut.lut));
    return 0;
}
