// Front-end aggregate: open takes the pipe's blocks in id-table order; apply,
// release and dump walk them in the private record's order.
#include "drivers/front_end.h"
#include "platform/isp_log.h"

#include "drivers/bas.h"
#include "drivers/blc.h"
#include "drivers/degamma.h"
#include "drivers/dpcc.h"
#include "drivers/fe_top.h"
#include "drivers/lsc.h"
#include "drivers/rawnf.h"
#include "drivers/stat3a.h"
#include "drivers/stat_dis.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Binds the blocks of one pipe into a single device and drives them through two static tables.
// Open looks up each block by the pipe's id, takes it and stores its pointer in the private
// record; the entry points work from those stored pointers, and release puts the blocks back and
// clears the slots. Each entry point passes through open_bracket, which checks the arguments and
// opens the gating, then does its work and closes the gating as its last step. The tables address
// members by byte offset, so one loop serves blocks of different kinds.
#define FE_AUTOGATING_OPEN 0x1ffu
#define FE_AUTOGATING_CLOSED 0x0u
// Sizes both row tables. A new block needs a member in front_end_priv and a row in each table: a
// count raised without a row leaves a zeroed row, whose null function pointer the loops would
// call.
#define FE_BLOCKS 9

#define FE_LOG_FAILED(text) ISP_LOG_FAILED("FRONT_END_DRV", text)
#define FE_LOG_FAILED_AT(func, text) ISP_LOG_FAILED_AT("FRONT_END_DRV", func, text)

// Static storage starts zeroed, so every slot is null until the pipe's open fills it; the null
// checks below rest on that.
front_end_priv g_front_end_privs[2];

// The result indexes the id pair of an open row, so it must be 0 or 1. Any id other than
// ISP_FRONT_END_1 counts as the second pipe.
static uint32_t front_end_pipe(const isp_aggregate_dev *dev)
{
    return dev->dev.id == ISP_FRONT_END_1 ? PIPE_1 : PIPE_2;
}

// The shared block type holds its operations untyped, so this cast is right only for the pointer
// from the fe_top slot.
static const fe_top_ops *top_ops(const isp_block_drv *fe_top)
{
    return static_cast<const fe_top_ops *>(fe_top->ops);
}

// Lets the walk call do_config without knowing the block's type. It relies on each block's
// operation table starting with the members of isp_fe_block_ops_head in the same layout.
static const isp_fe_block_ops_head *blk_ops(const isp_block_drv *blk)
{
    return static_cast<const isp_fe_block_ops_head *>(blk->ops);
}

// One row per block, in the order the open takes them.
struct fe_open_row {
    size_t slot;   // offset of the pointer in front_end_priv
    uint32_t id[2];
    isp_block_drv *(*query)(uint32_t id);
    int (*get)(isp_block_drv *dev);
    const char *null_text;
    const char *get_text;
};

// dpcc is taken before lsc here, while s_walk_rows has lsc before dpcc, so one table cannot serve
// both orders. fe_top comes last in both.
static const fe_open_row s_open_rows[FE_BLOCKS] = {
    {offsetof(front_end_priv, blc), {ISP_BLC_1, ISP_BLC_2}, blc_dev_query, blc_dev_get, "NULL == priv->blc",
     "blc_dev_get(priv->blc)"},
    {offsetof(front_end_priv, degamma), {ISP_DGAMMA_1, ISP_DGAMMA_2}, degamma_dev_query, degamma_dev_get,
     "NULL == priv->degamma", "degamma_dev_get(priv->degamma)"},
    {offsetof(front_end_priv, dpcc), {ISP_DPCC_1, ISP_DPCC_2}, dpcc_dev_query, dpcc_dev_get, "NULL == priv->dpcc",
     "dpcc_dev_get(priv->dpcc)"},
    {offsetof(front_end_priv, lsc), {ISP_LSC_1, ISP_LSC_2}, lsc_dev_query, lsc_dev_get, "NULL == priv->lsc",
     "lsc_dev_get(priv->lsc)"},
    {offsetof(front_end_priv, rawnf), {ISP_RAWNF_1, ISP_RAWNF_2}, rawnf_dev_query, rawnf_dev_get,
     "NULL == priv->rawnf", "rawnf_dev_get(priv->rawnf)"},
    {offsetof(front_end_priv, bas), {ISP_BAS_1, ISP_BAS_2}, bas_dev_query, bas_dev_get, "NULL == priv->bas",
     "bas_dev_get(priv->bas)"},
    {offsetof(front_end_priv, stat3a), {ISP_STAT3A_1, ISP_STAT3A_2}, stat3a_dev_query, stat3a_dev_get,
     "NULL == priv->stat3a", "stat3a_dev_get(priv->stat3a)"},
    {offsetof(front_end_priv, stat_dis), {ISP_STATDIS_1, ISP_STATDIS_2}, stat_dis_dev_query, stat_dis_dev_get,
     "NULL == priv->stat_dis", "stat_dis_dev_get(priv->stat_dis)"},
    {offsetof(front_end_priv, fe_top), {ISP_ISP_FE_1, ISP_ISP_FE_2}, fe_top_dev_query, fe_top_dev_get,
     "NULL == priv->fe_top", "fe_top_dev_get(priv->fe_top)"},
};

// One row per block in the private record's order (apply, release, dump).
struct fe_walk_row {
    size_t slot;
    size_t entry;   // offset of the block's entry in cfg_tab_fe_t
    int (*put)(isp_block_drv *dev);
    const char *null_text;
    const char *config_text;
    const char *empty_text;
};

// This is also the order in which front_end_do_config programs the blocks, with the fe_top entry
// applied after the other eight. The two offsets of a row must name the same block, or it would
// receive another block's settings.
static const fe_walk_row s_walk_rows[FE_BLOCKS] = {
    {offsetof(front_end_priv, blc), offsetof(cfg_tab_fe_t, blc_cfg), blc_dev_put, "NULL == priv->blc",
     "priv->blc->ops->do_config(priv->blc, &table->blc_cfg)", "Empty: blc"},
    {offsetof(front_end_priv, degamma), offsetof(cfg_tab_fe_t, degamma_cfg), degamma_dev_put,
     "NULL == priv->degamma", "priv->degamma->ops->do_config(priv->degamma, &table->degamma_cfg)",
     "Empty: degamma"},
    {offsetof(front_end_priv, lsc), offsetof(cfg_tab_fe_t, lsc_cfg), lsc_dev_put, "NULL == priv->lsc",
     "priv->lsc->ops->do_config(priv->lsc, &table->lsc_cfg)", "Empty: lsc"},
    {offsetof(front_end_priv, dpcc), offsetof(cfg_tab_fe_t, dpcc_cfg), dpcc_dev_put, "NULL == priv->dpcc",
     "priv->dpcc->ops->do_config(priv->dpcc, &table->dpcc_cfg)", "Empty: dpcc"},
    {offsetof(front_end_priv, rawnf), offsetof(cfg_tab_fe_t, rawnf_cfg), rawnf_dev_put, "NULL == priv->rawnf",
     "priv->rawnf->ops->do_config(priv->rawnf, &table->rawnf_cfg)", "Empty: rawnf"},
    {offsetof(front_end_priv, bas), offsetof(cfg_tab_fe_t, bas_cfg), bas_dev_put, "NULL == priv->bas",
     "priv->bas->ops->do_config(priv->bas, &table->bas_cfg)", "Empty: bas"},
    {offsetof(front_end_priv, stat3a), offsetof(cfg_tab_fe_t, stat3a_cfg), stat3a_dev_put, "NULL == priv->stat3a",
     "priv->stat3a->ops->do_config(priv->stat3a, &table->stat3a_cfg)", "Empty: stat3a"},
    {offsetof(front_end_priv, stat_dis), offsetof(cfg_tab_fe_t, stat_dis_cfg), stat_dis_dev_put,
     "NULL == priv->stat_dis", "priv->stat_dis->ops->do_config(priv->stat_dis, &table->stat_dis_cfg)",
     "Empty: stat_dis"},
    {offsetof(front_end_priv, fe_top), offsetof(cfg_tab_fe_t, fe_top_cfg), fe_top_dev_put, "NULL == priv->fe_top",
     "priv->fe_top->ops->do_config(priv->fe_top, &table->fe_top_cfg)", "Empty: fe_top"},
};

// Returns a reference rather than a copy of the pointer, so open can fill a slot and release can
// clear it through the same helper. slot must be the offset of an isp_block_drv pointer in the
// record.
static isp_block_drv *&priv_slot(front_end_priv *priv, size_t slot)
{
    return *reinterpret_cast<isp_block_drv **>(reinterpret_cast<uint8_t *>(priv) + slot);
}

static front_end_priv *priv_of(isp_aggregate_dev *dev)
{
    return static_cast<front_end_priv *>(dev->priv);
}

// Returns 1 when the private record or a block is missing, and the block's own code when taking it
// fails.
static int front_end_open(hw_dev *d)
{
    isp_aggregate_dev *dev = reinterpret_cast<isp_aggregate_dev *>(d);
    front_end_priv *priv = priv_of(dev);
    if (priv == nullptr) {
        FE_LOG_FAILED("NULL == priv");
        return 1;
    }
    uint32_t pipe = front_end_pipe(dev);
    for (const fe_open_row &row : s_open_rows) {
        // blk aliases the slot in the record, so the lookup result is stored there even when it is
        // null.
        isp_block_drv *&blk = priv_slot(priv, row.slot);
        // For ISP_FRONT_END_2 pipe is 1, so the first row asks blc_dev_query for ISP_BLC_2.
        blk = row.query(row.id[pipe]);
        if (blk == nullptr) {
            FE_LOG_FAILED(row.null_text);
            return 1;
        }
        int ret = row.get(blk);
        if (ret != 0) {
            FE_LOG_FAILED(row.get_text);
            return ret;
        }
    }
    return 0;
}

static int front_end_release(hw_dev *d)
{
    if (d == nullptr) {
        FE_LOG_FAILED("NULL == dev");
        return 1;
    }
    front_end_priv *priv = priv_of(reinterpret_cast<isp_aggregate_dev *>(d));
    // Without a private record the block slots would be read through NULL.
    if (priv == nullptr) {
        FE_LOG_FAILED("NULL == priv");
        return 1;
    }
    for (const fe_walk_row &row : s_walk_rows) {
        isp_block_drv *&blk = priv_slot(priv, row.slot);
        if (blk == nullptr) {
            FE_LOG_FAILED(row.null_text);
            return 1;
        }
        (void)row.put(blk);
        // An emptied slot makes later calls fail their null checks instead of reaching a block
        // this pipe no longer holds.
        blk = nullptr;
    }
    return 0;
}

static void front_end_dump(hw_dev *d)
{
    // One test covers both the device and its record; it has to come before the record is used for
    // the slot lookups.
    if (d == nullptr || priv_of(reinterpret_cast<isp_aggregate_dev *>(d)) == nullptr) {
        ISP_LOGE("FRONT_END_DRV", "front_end_dev is Empty\n");
        return;
    }
    front_end_priv *priv = priv_of(reinterpret_cast<isp_aggregate_dev *>(d));
    for (const fe_walk_row &row : s_walk_rows) {
        isp_block_drv *blk = priv_slot(priv, row.slot);
        if (blk == nullptr) {
            ISP_LOGE("FRONT_END_DRV", "%s\n", row.empty_text);
            return;
        }
        // Dump goes through the embedded device's operations, not the block's own table. A block
        // without a dump routine is passed over.
        if (blk->dev.ops != nullptr && blk->dev.ops->dump != nullptr)
            blk->dev.ops->dump(&blk->dev);
    }
}

// The entry point's clock-gating step; a failure is logged under `func`.
static int autogating(const char *func, isp_block_drv *fe_top, uint32_t value)
{
    // The failure text is picked by comparing value with FE_AUTOGATING_OPEN, so any other value is
    // logged as 0x0. The texts spell the numbers out and must follow the two constants.
    int ret = top_ops(fe_top)->set_autogating(fe_top, value);
    if (ret != 0)
        FE_LOG_FAILED_AT(func, value == FE_AUTOGATING_OPEN
                                   ? "priv->fe_top->ops->set_autogating(priv->fe_top,0x1ff)"
                                   : "priv->fe_top->ops->set_autogating(priv->fe_top,0x0)");
    return ret;
}

// The checks every front-end entry point starts with, then the gating opened
// around its work. A null `table` is checked only where the entry takes one.
// Returns the private record, or null with the entry's result in *ret (a
// missing private record cannot be read, and counts as a missing front-end
// top). Its lines carry the entry point's name `func`.
static front_end_priv *open_bracket(const char *func, isp_aggregate_dev *dev, bool takes_table, const void *table,
                                    int *ret)
{
    *ret = 1;
    if (dev == nullptr) {
        FE_LOG_FAILED_AT(func, "NULL == dev");
        return nullptr;
    }
    // front_end_init_config passes takes_table as false along with a null table, which is then no
    // error.
    if (takes_table && table == nullptr) {
        FE_LOG_FAILED_AT(func, "NULL == table");
        return nullptr;
    }
    front_end_priv *priv = priv_of(dev);
    if (priv == nullptr || priv->fe_top == nullptr) {
        FE_LOG_FAILED_AT(func, "NULL == priv->fe_top");
        return nullptr;
    }
    *ret = autogating(func, priv->fe_top, FE_AUTOGATING_OPEN);
    // A null return is the callers' stop signal; *ret then holds 1 from a failed check or the
    // gating call's own code.
    return *ret == 0 ? priv : nullptr;
}

int front_end_do_config(isp_aggregate_dev *dev, cfg_tab_fe_t *table)
{
    int ret = 0;
    front_end_priv *priv = open_bracket(__func__, dev, true, table, &ret);
    if (priv == nullptr)
        return ret;
    for (const fe_walk_row &row : s_walk_rows) {
        isp_block_drv *blk = priv_slot(priv, row.slot);
        if (blk == nullptr) {
            FE_LOG_FAILED(row.null_text);
            return 1;
        }
        // The byte offset turns the table's base into the address of this block's entry; for the
        // blc row that is &table->blc_cfg. No type check guards this step, so the row's offsets
        // alone decide what the block reads.
        ret = blk_ops(blk)->do_config(blk, reinterpret_cast<uint8_t *>(table) + row.entry);
        if (ret != 0) {
            FE_LOG_FAILED(row.config_text);
            return ret;
        }
    }
    // Closing comes after the fe_top row, so all nine blocks are programmed while the gating value
    // is 0x1ff.
    return autogating(__func__, priv->fe_top, FE_AUTOGATING_CLOSED);
}

// Runs the init of the bas block alone between opening and closing the gating; apart from fe_top,
// no other slot is looked at.
int front_end_init_config(isp_aggregate_dev *dev)
{
    int ret = 0;
    front_end_priv *priv = open_bracket(__func__, dev, false, nullptr, &ret);
    if (priv == nullptr)
        return ret;
    // open_bracket vouches only for fe_top, so the slot used here needs its own check.
    if (priv->bas == nullptr) {
        FE_LOG_FAILED("NULL == priv->bas");
        return 1;
    }
    ret = static_cast<const bas_ops *>(priv->bas->ops)->init_config(priv->bas);
    if (ret != 0) {
        FE_LOG_FAILED("priv->bas->ops->init_config(priv->bas)");
        return ret;
    }
    return autogating(__func__, priv->fe_top, FE_AUTOGATING_CLOSED);
}

// Same bracket as front_end_do_config, but it hands only the stat_dis_update part of the table to
// one block, so it can run without a full configuration table.
int front_end_do_update(isp_aggregate_dev *dev, fe_update_t *table)
{
    int ret = 0;
    front_end_priv *priv = open_bracket(__func__, dev, true, table, &ret);
    if (priv == nullptr)
        return ret;
    if (priv->stat_dis == nullptr) {
        FE_LOG_FAILED("NULL == priv->stat_dis");
        return 1;
    }
    // The cast to stat_dis_ops must match the slot, as do_update is called through that block's
    // own table type.
    ret = static_cast<const stat_dis_ops *>(priv->stat_dis->ops)->do_update(priv->stat_dis, &table->stat_dis_update);
    if (ret != 0) {
        FE_LOG_FAILED("priv->stat_dis->ops->do_update(priv->stat_dis, &table->stat_dis_update)");
        return ret;
    }
    return autogating(__func__, priv->fe_top, FE_AUTOGATING_CLOSED);
}

// The empty member is a data pointer held at null, so there is nothing to call through it.
static const front_end_ops s_front_end_ops = {
    .do_config = front_end_do_config,
    .init_config = front_end_init_config,
    .empty = nullptr,
    .do_update = front_end_do_update,
};

static const hw_dev_ops s_front_end_dev_ops = {front_end_open, front_end_release, front_end_dump};

// The id selects the blocks and priv the record that holds them. Each object needs its own record:
// with a shared one, the second open would overwrite the pointers stored by the first.
isp_aggregate_dev g_front_ends[2] = {
    {.dev = {.refcount = 0, .id = ISP_FRONT_END_1, .name = nullptr, .ops = &s_front_end_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_front_end_ops, .reserved = 0, .priv = &g_front_end_privs[0]},
    {.dev = {.refcount = 0, .id = ISP_FRONT_END_2, .name = nullptr, .ops = &s_front_end_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_front_end_ops, .reserved = 0, .priv = &g_front_end_privs[1]},
};

static const isp_block_texts s_front_end_texts = {
    .tag = "FRONT_END_DRV",
    .get_text = "hw_get(&front_end->dev)",
    .dup_text = "NULL != hw_query_by_id(front_end->dev.id)",
    .register_text = {"front_end_dev_register(&g_front_ends[0])", "front_end_dev_register(&g_front_ends[1])"},
    .unregister_text = {"front_end_dev_unregister(&g_front_ends[0])", "front_end_dev_unregister(&g_front_ends[1])"},
};

// Supplies the front_end_dev_ functions, among them the module init and exit named on the next
// line, so it must stay above it.
ISP_BLOCK_ENTRY_POINTS(front_end, isp_aggregate_dev, g_front_ends, s_front_end_texts)
device_initcall_order(DEVICE_ORDER_ISP_FRONT_END, front_end_dev_module_init, front_end_dev_module_exit);
