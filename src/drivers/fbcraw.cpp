/*
 * Binds the shared fbcd code to the two raw compressor pipes. The descriptor supplies the bases
 * and the field table, and thin wrappers pass it on with their own __func__. An entry given to
 * do_config goes to fbcd_do_config, returns to the two setters here, and from there reaches the
 * registers under the device lock.
 */
#include "drivers/fbcraw.h"

#include "drivers/drivers_memmap.h"
#include "drivers/fbcd.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

#define FBCRAW_TAG "FBCRAW_DRV"
#define FBCRAW_DUMP_LAST 0x04u

// Fields of the configuration words, in the words' order.
static const fbcd_field s_fbcraw_fields[FBCRAW_CFG_WORDS] = {{0x00, 1, 1}, {0x00, 2, 2}, {0x00, 4, 1}, {0x00, 16, 13}, {0x04, 0, 6}, {0x04, 16, 8}};

// cfg_words must match both the field table and the caller's array, since fbcd_set_config reads
// one word for each field. The two texts are what fbcd_do_config logs when a setter fails.
static const fbcd_desc s_fbcraw = {
    .tag = FBCRAW_TAG,
    .pipe_1_id = ISP_FBCRAW_1,
    .single = false,
    .base = {ISP_FBCRAW_1_BASE, ISP_FBCRAW_2_BASE},
    .cfg = s_fbcraw_fields,
    .cfg_words = FBCRAW_CFG_WORDS,
    .bypass_text = "fbcraw_set_bypass(dev, config_table->bypass.bypass)",
    .config_text = "fbcraw_set_config(dev, &config_table->config.cfg)",
};

uint8_t get_fbcraw_idx(const isp_block_dev *dev)
{
    return fbcd_pipe_idx(&s_fbcraw, __func__, dev);
}

static int fbcraw_set_bypass(isp_block_dev *dev, uint32_t bypass)
{
    return fbcd_set_bypass(&s_fbcraw, __func__, dev, bypass);
}

static int fbcraw_set_config(isp_block_dev *dev, const uint32_t *cfg)
{
    return fbcd_set_config(&s_fbcraw, __func__, dev, cfg);
}

// Going through these wrappers makes a lock failure inside do_config carry the setter's name. The
// order is positional: bypass, then config.
static const fbcd_setters s_fbcraw_setters = {fbcraw_set_bypass, fbcraw_set_config};

static int fbcraw_do_config(isp_block_dev *dev, fbcraw_cfg_t *config_table)
{
    // Member addresses must not be formed from a null table, so nulls are passed instead; the
    // shared code logs the failure and returns 1 before using them.
    if (config_table == nullptr)
        return fbcd_do_config(&s_fbcraw, &s_fbcraw_setters, __func__, dev, nullptr, nullptr, nullptr, nullptr, nullptr);
    return fbcd_do_config(&s_fbcraw, &s_fbcraw_setters, __func__, dev, config_table, &config_table->to_use,
                          &config_table->bypass, &config_table->config.to_use, config_table->config.cfg);
}

static const fbcraw_ops s_fbcraw_ops = {
    .set_bypass = fbcraw_set_bypass,
    .set_config = fbcraw_set_config,
    .do_config = fbcraw_do_config,
};

static void fbcraw_dump(hw_dev *dev)
{
    fbcd_dump(&s_fbcraw, __func__, dev, FBCRAW_DUMP_LAST);
}

// Open and release do nothing, as the driver keeps no state of its own between calls.
static const hw_dev_ops s_fbcraw_dev_ops = {isp_block_open_nop, isp_block_release_nop, fbcraw_dump};

// The pipe is worked out from the device and pipe_1_id, not from the position in this array, so
// the ids must stay as they are.
isp_block_dev g_fbcraws[2] = {
    {.dev = {.refcount = 0, .id = ISP_FBCRAW_1, .name = nullptr, .ops = &s_fbcraw_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_fbcraw_ops},
    {.dev = {.refcount = 0, .id = ISP_FBCRAW_2, .name = nullptr, .ops = &s_fbcraw_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_fbcraw_ops},
};

static const isp_block_texts s_fbcraw_texts = {
    .tag = FBCRAW_TAG,
    .get_text = "hw_get(&fbcraw->dev)",
    .dup_text = "NULL != hw_query_by_id(fbcraw->dev.id)",
    .register_text = {"fbcraw_dev_register(&g_fbcraws[0])", "fbcraw_dev_register(&g_fbcraws[1])"},
    .unregister_text = {"fbcraw_dev_unregister(&g_fbcraws[0])", "fbcraw_dev_unregister(&g_fbcraws[1])"},
};

ISP_BLOCK_ENTRY_POINTS(fbcraw, isp_block_dev, g_fbcraws, s_fbcraw_texts)
device_initcall_order(DEVICE_ORDER_ISP_FBCRAW, fbcraw_dev_module_init, fbcraw_dev_module_exit);
