// Back-end aggregate: the open takes the pipe's blocks by id in the table's
// order; apply, release and dump walk them in the same order, temporal noise
// reduction last.
#include "drivers/back_end.h"
#include "platform/isp_log.h"

#include "drivers/awbgain.h"
#include "drivers/be_top.h"
#include "drivers/cc.h"
#include "drivers/ce.h"
#include "drivers/drc.h"
#include "drivers/gamma.h"
#include "drivers/gcd.h"
#include "drivers/ie.h"
#include "drivers/sharpen.h"
#include "drivers/tnr.h"
#include "drivers/yuvnf.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Drives the blocks of one back-end pipe as a unit. Opening the aggregate looks up each block by
// id, takes a reference and stores the pointer in the pipe's private record; the other operations
// work from those pointers, so the open comes first. A table of rows carries the per-block
// functions and log texts for the generic loops, while temporal noise reduction is handled apart
// because only the first pipe has it. Applying a frame's table and reading statistics back both
// open the clock gating through the back-end top, go block by block, and close it on success.
#define BE_TAG "BACK_END_DRV"
#define BE_AUTOGATING_OPEN 0x3fffu
#define BE_AUTOGATING_CLOSED 0x0u
// Has to equal the number of rows in s_rows: a larger value would leave zeroed rows, whose null
// query pointer the open would call.
#define BE_BLOCKS 10

#define BE_LOG_FAILED(text) ISP_LOG_FAILED(BE_TAG, text)
#define BE_LOG_FAILED_AT(func, text) ISP_LOG_FAILED_AT(BE_TAG, func, text)

// Static storage starts zeroed, so every slot is null until an open fills it.
back_end_priv g_back_end_privs[2];

static uint32_t back_end_pipe(const isp_aggregate_dev *dev)
{
    // Any id other than ISP_BACK_END_1 counts as the second pipe. The result also indexes
    // be_row::id, so it must be 0 or 1.
    return dev->dev.id == ISP_BACK_END_1 ? PIPE_1 : PIPE_2;
}

// Each block's do_config, called through its own operation table.
static int awbgain_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    // The cast of ops is unchecked, so the block passed in must carry this kind of operation
    // table; the same holds for the nine functions below.
    return static_cast<const awbgain_ops *>(b->ops)->do_config(b, &t->awbgain_cfg);
}
static int gcd_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const gcd_ops *>(b->ops)->do_config(b, &t->gcd_cfg);
}
static int cc_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const cc_ops *>(b->ops)->do_config(b, &t->cc_cfg);
}
static int drc_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const drc_ops *>(b->ops)->do_config(b, &t->drc_cfg);
}
static int gamma_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const gamma_ops *>(b->ops)->do_config(b, &t->gamma_cfg);
}
static int ce_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const ce_ops *>(b->ops)->do_config(b, &t->ce_cfg);
}
static int yuvnf_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const yuvnf_ops *>(b->ops)->do_config(b, &t->yuvnf_cfg);
}
static int sharpen_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const sharpen_ops *>(b->ops)->do_config(b, &t->sharpen_cfg);
}
static int ie_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const ie_ops *>(b->ops)->do_config(b, &t->ie_cfg);
}
static int be_top_apply(isp_block_dev *b, cfg_tab_be_t *t)
{
    return static_cast<const be_top_ops *>(b->ops)->do_config(b, &t->be_top_cfg);
}

// One row per block, in the order the open takes them and the apply, release
// and dump walk them.
struct be_row {
    size_t slot;   // offset of the pointer in back_end_priv
    uint32_t id[2];
    isp_block_dev *(*query)(uint32_t id);
    int (*get)(isp_block_dev *dev);
    int (*put)(isp_block_dev *dev);
    // Receives the whole table and picks out its own entry, which lets all the rows share one
    // signature.
    int (*apply)(isp_block_dev *dev, cfg_tab_be_t *table);
    const char *null_text;
    const char *get_text;
    const char *config_text;
    const char *empty_text;
};

// name has to be at once a member of back_end_priv and the prefix of the _dev_query, _dev_get,
// _dev_put and _apply functions; the log text also names the table's _cfg entry after it.
// BE_ROW(cc, ...) yields cc_dev_query, cc_apply and the text "NULL == priv->cc".
#define BE_ROW(name, id1, id2)                                                                                  \
    {                                                                                                           \
        offsetof(back_end_priv, name), {id1, id2}, name##_dev_query, name##_dev_get, name##_dev_put, name##_apply, \
            "NULL == priv->" #name, #name "_dev_get(priv->" #name ")",                                          \
            "priv->" #name "->ops->do_config(priv->" #name ", &table->" #name "_cfg)", "is empty" #name          \
    }

// Reordering the rows changes the order in which the hardware is configured, not just the order of
// opening. Temporal noise reduction has no row because its slot is null on the second pipe, which
// the loops treat as an error.
static const be_row s_rows[BE_BLOCKS] = {
    BE_ROW(awbgain, ISP_AWBGAIN_1, ISP_AWBGAIN_2), BE_ROW(gcd, ISP_GCD_1, ISP_GCD_2),
    BE_ROW(cc, ISP_CC_1, ISP_CC_2),                BE_ROW(drc, ISP_DRC_1, ISP_DRC_2),
    BE_ROW(gamma, ISP_GAMMA_1, ISP_GAMMA_2),       BE_ROW(ce, ISP_CE_1, ISP_CE_2),
    BE_ROW(yuvnf, ISP_YUVNF_1, ISP_YUVNF_2),       BE_ROW(sharpen, ISP_SHARPEN_1, ISP_SHARPEN_2),
    BE_ROW(ie, ISP_IE_1, ISP_IE_2),                BE_ROW(be_top, ISP_ISP_BE_1, ISP_ISP_BE_2),
};

static isp_block_dev *&priv_slot(back_end_priv *priv, size_t slot)
{
    // Returns a reference to the pointer itself, so the open can fill the slot and the release can
    // clear it. slot must be the offset of an isp_block_dev pointer; the cast checks nothing.
    return *reinterpret_cast<isp_block_dev **>(reinterpret_cast<uint8_t *>(priv) + slot);
}

static back_end_priv *priv_of(isp_aggregate_dev *dev)
{
    return static_cast<back_end_priv *>(dev->priv);
}

// A failed open keeps the references it already took.
static int back_end_open(hw_dev *d)
{
    isp_aggregate_dev *dev = reinterpret_cast<isp_aggregate_dev *>(d);
    back_end_priv *priv = priv_of(dev);
    if (priv == nullptr) {
        BE_LOG_FAILED("NULL == priv");
        return 1;
    }
    uint32_t pipe = back_end_pipe(dev);
    for (const be_row &row : s_rows) {
        isp_block_dev *&blk = priv_slot(priv, row.slot);
        blk = row.query(row.id[pipe]);
        if (blk == nullptr) {
            BE_LOG_FAILED(row.null_text);
            return 1;
        }
        int ret = row.get(blk);
        if (ret != 0) {
            BE_LOG_FAILED(row.get_text);
            return ret;
        }
    }
    // The second pipe opens successfully without temporal noise reduction, and the null slot is
    // what makes the release skip it.
    if (pipe == PIPE_2) {
        priv->tnr = nullptr;
        return 0;
    }
    priv->tnr = tnr_dev_query(ISP_TNR_1);
    if (priv->tnr == nullptr) {
        BE_LOG_FAILED("NULL == priv->tnr");
        return 1;
    }
    int ret = tnr_dev_get(priv->tnr);
    if (ret != 0) {
        BE_LOG_FAILED("tnr_dev_get(priv->tnr)");
        return ret;
    }
    return 0;
}

static int back_end_release(hw_dev *d)
{
    if (d == nullptr) {
        BE_LOG_FAILED("NULL == dev");
        return 1;
    }
    back_end_priv *priv = priv_of(reinterpret_cast<isp_aggregate_dev *>(d));
    // Without a private record the block slots would be read through NULL.
    if (priv == nullptr) {
        BE_LOG_FAILED("NULL == priv");
        return 1;
    }
    for (const be_row &row : s_rows) {
        isp_block_dev *&blk = priv_slot(priv, row.slot);
        // An empty slot ends the release with 1. After a first open that found no third block, the
        // first two are put and the walk stops at the third.
        if (blk == nullptr) {
            BE_LOG_FAILED(row.null_text);
            return 1;
        }
        (void)row.put(blk);
        // Emptied so that a second release stops at the first slot instead of putting the same
        // reference twice.
        blk = nullptr;
    }
    // Null is normal on the second pipe, so unlike an empty row slot it is not an error.
    if (priv->tnr != nullptr) {
        (void)tnr_dev_put(priv->tnr);
        priv->tnr = nullptr;
    }
    return 0;
}

static void back_end_dump(hw_dev *d)
{
    if (d == nullptr || priv_of(reinterpret_cast<isp_aggregate_dev *>(d)) == nullptr) {
        ISP_LOGE(BE_TAG, "back_end_dev is empty\n");
        return;
    }
    back_end_priv *priv = priv_of(reinterpret_cast<isp_aggregate_dev *>(d));
    for (const be_row &row : s_rows) {
        isp_block_dev *blk = priv_slot(priv, row.slot);
        if (blk == nullptr) {
            ISP_LOGE(BE_TAG, "%s\n", row.empty_text);
            return;
        }
        if (blk->dev.ops != nullptr && blk->dev.ops->dump != nullptr)
            blk->dev.ops->dump(&blk->dev);
    }
    // A full dump of the second pipe ends here, since the open set its slot to null; the message
    // does not mean that a block was lost.
    if (priv->tnr == nullptr) {
        ISP_LOGE(BE_TAG, "is emptytnr\n");
        return;
    }
    if (priv->tnr->dev.ops != nullptr && priv->tnr->dev.ops->dump != nullptr)
        priv->tnr->dev.ops->dump(&priv->tnr->dev);
}

// The entry point's clock-gating step; a failure is logged under `func`.
static int autogating(const char *func, isp_block_dev *be_top, uint32_t value)
{
    int ret = static_cast<const be_top_ops *>(be_top->ops)->set_autogating(be_top, value);
    if (ret != 0)
        BE_LOG_FAILED_AT(func, value == BE_AUTOGATING_OPEN
                                   ? "priv->be_top->ops->set_autogating(priv->be_top,0x3fff)"
                                   : "priv->be_top->ops->set_autogating(priv->be_top,0x0)");
    return ret;
}

// The checks every entry point starts with, logged under the entry point's
// name `func`. Returns the private record, or null with the entry's result
// (1) when something is missing (a missing private record cannot be read,
// and counts as a missing back-end top).
static back_end_priv *checked_priv(const char *func, isp_aggregate_dev *dev, bool takes_table, const void *table)
{
    if (dev == nullptr) {
        BE_LOG_FAILED_AT(func, "NULL == dev");
        return nullptr;
    }
    // Entry points without a table, or with a later check of their own, pass takes_table as false,
    // and table is then ignored.
    if (takes_table && table == nullptr) {
        BE_LOG_FAILED_AT(func, "NULL == table");
        return nullptr;
    }
    back_end_priv *priv = priv_of(dev);
    // be_top is the one block that all the entry points use; the other slots are tested where they
    // are needed.
    if (priv == nullptr || priv->be_top == nullptr) {
        BE_LOG_FAILED_AT(func, "NULL == priv->be_top");
        return nullptr;
    }
    return priv;
}

// A failing block ends the walk with the gating left open and the later
// entries still flagged.
int back_end_do_config(isp_aggregate_dev *dev, cfg_tab_be_t *table)
{
    back_end_priv *priv = checked_priv(__func__, dev, true, table);
    if (priv == nullptr)
        return 1;
    // Comes before the first block is touched, so if it fails no block has been configured.
    int ret = autogating(__func__, priv->be_top, BE_AUTOGATING_OPEN);
    if (ret != 0)
        return ret;
    for (const be_row &row : s_rows) {
        isp_block_dev *blk = priv_slot(priv, row.slot);
        // Blocks earlier in the table have already been applied and stay so; nothing is rolled
        // back.
        if (blk == nullptr) {
            BE_LOG_FAILED(row.null_text);
            return 1;
        }
        ret = row.apply(blk, table);
        if (ret != 0) {
            BE_LOG_FAILED(row.config_text);
            return ret;
        }
    }
    // On the second pipe the tnr_cfg entry is not looked at, even if it is flagged.
    if (back_end_pipe(dev) == PIPE_1) {
        if (priv->tnr == nullptr) {
            BE_LOG_FAILED("NULL == priv->tnr");
            return 1;
        }
        ret = static_cast<const tnr_ops *>(priv->tnr->ops)->do_config(priv->tnr, &table->tnr_cfg);
        if (ret != 0) {
            BE_LOG_FAILED("priv->tnr->ops->do_config(priv->tnr, &table->tnr_cfg)");
            return ret;
        }
    }
    // The closing step's result is the function's result, so a nonzero return can also mean that
    // all the blocks were applied but the gating was not closed.
    return autogating(__func__, priv->be_top, BE_AUTOGATING_CLOSED);
}

int back_end_set_clk(isp_aggregate_dev *dev, uint32_t throughput)
{
    back_end_priv *priv = checked_priv(__func__, dev, false, nullptr);
    if (priv == nullptr)
        return 1;
    // throughput is passed on unchanged: deriving the clock setting is left to the back-end top,
    // and the gating is not switched here.
    int ret = static_cast<const be_top_ops *>(priv->be_top->ops)->set_clk(priv->be_top, throughput);
    if (ret != 0)
        BE_LOG_FAILED("priv->be_top->ops->set_clk(priv->be_top,throughput)");
    return ret;
}

int back_end_do_update(isp_aggregate_dev *dev, be_update_t *table)
{
    back_end_priv *priv = checked_priv(__func__, dev, false, nullptr);
    if (priv == nullptr)
        return 1;
    int ret = autogating(__func__, priv->be_top, BE_AUTOGATING_OPEN);
    if (ret != 0)
        return ret;
    // The read-backs write through the table: a missing one would take them
    // to address 0. Refused where it is first used, with the gating left
    // open as by any failed step.
    if (table == nullptr) {
        BE_LOG_FAILED("NULL == table");
        return 1;
    }
    // The three read-backs run in turn, each slot being tested just before its use. If the drc
    // step fails, cc_update has already been read back and ce_update has not been started.
    if (priv->cc == nullptr) {
        BE_LOG_FAILED("NULL == priv->cc");
        return 1;
    }
    ret = static_cast<const cc_ops *>(priv->cc->ops)->do_update(priv->cc, &table->cc_update);
    if (ret != 0) {
        BE_LOG_FAILED("priv->cc->ops->do_update(priv->cc, &table->cc_update)");
        return ret;
    }
    if (priv->drc == nullptr) {
        BE_LOG_FAILED("NULL == priv->drc");
        return 1;
    }
    ret = static_cast<const drc_ops *>(priv->drc->ops)->do_update(priv->drc, &table->drc_update);
    if (ret != 0) {
        BE_LOG_FAILED("priv->drc->ops->do_update(priv->drc, &table->drc_update)");
        return ret;
    }
    if (priv->ce == nullptr) {
        BE_LOG_FAILED("NULL == priv->ce");
        return 1;
    }
    ret = static_cast<const ce_ops *>(priv->ce->ops)->do_update(priv->ce, &table->ce_update);
    if (ret != 0) {
        BE_LOG_FAILED("priv->ce->ops->do_update(priv->ce, &table->ce_update)");
        return ret;
    }
    return autogating(__func__, priv->be_top, BE_AUTOGATING_CLOSED);
}

static const back_end_ops s_back_end_ops = {
    .do_config = back_end_do_config,
    .set_clk = back_end_set_clk,
    .do_update = back_end_do_update,
};

static const hw_dev_ops s_back_end_dev_ops = {back_end_open, back_end_release, back_end_dump};

// Each aggregate has its own private record: sharing one would let the second pipe's open
// overwrite the block pointers of the first.
isp_aggregate_dev g_back_ends[2] = {
    {.dev = {.refcount = 0, .id = ISP_BACK_END_1, .name = nullptr, .ops = &s_back_end_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_back_end_ops, .reserved = 0, .priv = &g_back_end_privs[0]},
    {.dev = {.refcount = 0, .id = ISP_BACK_END_2, .name = nullptr, .ops = &s_back_end_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_back_end_ops, .reserved = 0, .priv = &g_back_end_privs[1]},
};

static const isp_block_texts s_back_end_texts = {
    .tag = BE_TAG,
    .get_text = "hw_get(&back_end->dev)",
    .dup_text = "NULL != hw_query_by_id(back_end->dev.id)",
    .register_text = {"back_end_dev_register(&g_back_ends[0])", "back_end_dev_register(&g_back_ends[1])"},
    .unregister_text = {"back_end_dev_unregister(&g_back_ends[0])", "back_end_dev_unregister(&g_back_ends[1])"},
};

// The open finds blocks by id, so they need to be registered before an aggregate is first opened.
ISP_BLOCK_ENTRY_POINTS(back_end, isp_aggregate_dev, g_back_ends, s_back_end_texts)
device_initcall_order(DEVICE_ORDER_ISP_BACK_END, back_end_dev_module_init, back_end_dev_module_exit);
