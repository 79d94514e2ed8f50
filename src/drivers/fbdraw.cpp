/*
 * Binds the shared fbcd code to the two raw decompressor pipes and adds reading and clearing of a
 * stream error flag. Configuration entries run through fbcd_do_config and back into the setters
 * here. The error calls are separate operations, each with its own hold of the device lock, so the
 * flag can change between a read and a clear.
 */
#include "drivers/fbdraw.h"

#include "drivers/drivers_memmap.h"
#include "drivers/fbcd.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

#define FBDRAW_TAG "FBDRAW_DRV"
// The same offset as FBCD_ERROR in fbcd.cpp, which the clearing call writes; the two must stay
// equal.
#define FBDRAW_STREAM_ERROR 0x04u
#define FBDRAW_DUMP_LAST 0x04u

// Fields of the configuration words, in the words' order.
static const fbcd_field s_fbdraw_fields[FBDRAW_CFG_WORDS] = {{0x00, 1, 1}, {0x00, 2, 2}, {0x00, 16, 13}};

// The device's id relative to pipe_1_id selects the base, and the order of base[] follows the
// pipes.
static const fbcd_desc s_fbdraw = {
    .tag = FBDRAW_TAG,
    .pipe_1_id = ISP_FBDRAW_1,
    .single = false,
    .base = {ISP_FBDRAW_1_BASE, ISP_FBDRAW_2_BASE},
    .cfg = s_fbdraw_fields,
    .cfg_words = FBDRAW_CFG_WORDS,
    .bypass_text = "fbdraw_set_bypass(dev, config_table->bypass.bypass)",
    .config_text = "fbdraw_set_config(dev, &config_table->config.cfg)",
};

uint8_t get_fbdraw_idx(const isp_block_dev *dev)
{
    return fbcd_pipe_idx(&s_fbdraw, __func__, dev);
}

static int fbdraw_set_bypass(isp_block_dev *dev, uint32_t bypass)
{
    return fbcd_set_bypass(&s_fbdraw, __func__, dev, bypass);
}

// All three words go into register 0x00 with a combined mask of 0x1FFF000E, so configuring a pipe
// does not touch its error flag at 0x04.
static int fbdraw_set_config(isp_block_dev *dev, const uint32_t *cfg)
{
    return fbcd_set_config(&s_fbdraw, __func__, dev, cfg);
}

static int fbdraw_get_stream_error(isp_block_dev *dev, uint32_t *stream_error)
{
    // Width 1 keeps bit 0 only, so a raw value of 0x11 gives 1.
    return fbcd_read(&s_fbdraw, __func__, dev, FBDRAW_STREAM_ERROR, 1, stream_error, "NULL == stream_error");
}

static int fbdraw_clear_stream_error(isp_block_dev *dev)
{
    // Refused before the shared call, so the log line comes from this function; the return value
    // is 1, as for a device refused by the lock.
    if (dev == nullptr) {
        ISP_LOG_FAILED(FBDRAW_TAG, "NULL == dev");
        return 1;
    }
    return fbcd_clear_error(&s_fbdraw, __func__, dev);
}

static const fbcd_setters s_fbdraw_setters = {fbdraw_set_bypass, fbdraw_set_config};

static int fbdraw_do_config(isp_block_dev *dev, fbdraw_cfg_t *config_table)
{
    // With a null table no member address may be formed, so the shared code gets nulls and refuses
    // the entry before following them.
    if (config_table == nullptr)
        return fbcd_do_config(&s_fbdraw, &s_fbdraw_setters, __func__, dev, nullptr, nullptr, nullptr, nullptr, nullptr);
    return fbcd_do_config(&s_fbdraw, &s_fbdraw_setters, __func__, dev, config_table, &config_table->to_use,
                          &config_table->bypass, &config_table->config.to_use, config_table->config.cfg);
}

static const fbdraw_ops s_fbdraw_ops = {
    .set_bypass = fbdraw_set_bypass,
    .set_config = fbdraw_set_config,
    .get_stream_error = fbdraw_get_stream_error,
    .clear_stream_error = fbdraw_clear_stream_error,
    .do_config = fbdraw_do_config,
};

static void fbdraw_dump(hw_dev *dev)
{
    fbcd_dump(&s_fbdraw, __func__, dev, FBDRAW_DUMP_LAST);
}

// Positional order: open, release, dump. There is nothing to set up or tear down.
static const hw_dev_ops s_fbdraw_dev_ops = {isp_block_open_nop, isp_block_release_nop, fbdraw_dump};

isp_block_dev g_fbdraws[2] = {
    {.dev = {.refcount = 0, .id = ISP_FBDRAW_1, .name = nullptr, .ops = &s_fbdraw_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_fbdraw_ops},
    {.dev = {.refcount = 0, .id = ISP_FBDRAW_2, .name = nullptr, .ops = &s_fbdraw_dev_ops, .node = {}, .mutex = nullptr},
     .ops = &s_fbdraw_ops},
};

// The indices in the texts match the order of g_fbdraws, so a failed registration names the right
// object.
static const isp_block_texts s_fbdraw_texts = {
    .tag = FBDRAW_TAG,
    .get_text = "hw_get(&fbdraw->dev)",
    .dup_text = "NULL != hw_query_by_id(fbdraw->dev.id)",
    .register_text = {"fbdraw_dev_register(&g_fbdraws[0])", "fbdraw_dev_register(&g_fbdraws[1])"},
    .unregister_text = {"fbdraw_dev_unregister(&g_fbdraws[0])", "fbdraw_dev_unregister(&g_fbdraws[1])"},
};

ISP_BLOCK_ENTRY_POINTS(fbdraw, isp_block_dev, g_fbdraws, s_fbdraw_texts)
device_initcall_order(DEVICE_ORDER_ISP_FBDRAW, fbdraw_dev_module_init, fbdraw_dev_module_exit);
