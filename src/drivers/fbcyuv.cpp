/*
 * Binds the shared fbcd code to the one YUV compressor block and adds a read-back of the stream
 * size. Configuration entries go through fbcd_do_config to the two setters here and on to the
 * registers. The size is read separately, under its own hold of the device lock.
 */
#include "drivers/fbcyuv.h"

#include "drivers/drivers_memmap.h"
#include "drivers/fbcd.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

#define FBCYUV_TAG "FBCYUV_DRV"
#define FBCYUV_STREAM_SIZE 0x08u
// Gives a read mask of 0x3FFFFF, so a raw value of 0xFFC01000 is reported as 0x1000.
#define FBCYUV_STREAM_SIZE_WIDTH 22u
#define FBCYUV_DUMP_LAST 0x08u

// Fields of the configuration words, in the words' order.
static const fbcd_field s_fbcyuv_fields[FBCYUV_CFG_WORDS] = {{0x00, 16, 13}, {0x04, 0, 6}, {0x04, 8, 5}, {0x04, 16, 8}};

// Both base slots hold the same address because the descriptor has room for two pipes; with single
// set, index 0 is used.
static const fbcd_desc s_fbcyuv = {
    .tag = FBCYUV_TAG,
    .pipe_1_id = ISP_FBCYUV_1,
    .single = true,
    .base = {ISP_FBCYUV_BASE, ISP_FBCYUV_BASE},
    .cfg = s_fbcyuv_fields,
    .cfg_words = FBCYUV_CFG_WORDS,
    .bypass_text = "fbcyuv_set_bypass(dev, config_table->bypass.bypass)",
    .config_text = "fbcyuv_set_config(dev, &config_table->config.cfg)",
};

static int fbcyuv_set_bypass(isp_block_dev *dev, uint32_t bypass)
{
    return fbcd_set_bypass(&s_fbcyuv, __func__, dev, bypass);
}

// The four words land in registers 0x00 and 0x04 only; 0x08, which holds the stream size, has no
// field and is not written.
static int fbcyuv_set_config(isp_block_dev *dev, const uint32_t *cfg)
{
    return fbcd_set_config(&s_fbcyuv, __func__, dev, cfg);
}

static int fbcyuv_get_stream_size(isp_block_dev *dev, uint32_t *stream_size)
{
    // The pointer is checked before the lock, and *stream_size keeps its old value if the lock
    // fails.
    return fbcd_read(&s_fbcyuv, __func__, dev, FBCYUV_STREAM_SIZE, FBCYUV_STREAM_SIZE_WIDTH, stream_size, "NULL == stream_size");
}

static const fbcd_setters s_fbcyuv_setters = {fbcyuv_set_bypass, fbcyuv_set_config};

static int fbcyuv_do_config(isp_block_dev *dev, fbcyuv_cfg_t *config_table)
{
    // A null table is passed on as nulls, so no member address is formed from it; the result is a
    // logged failure and 1.
    if (config_table == nullptr)
        return fbcd_do_config(&s_fbcyuv, &s_fbcyuv_setters, __func__, dev, nullptr, nullptr, nullptr, nullptr, nullptr);
    return fbcd_do_config(&s_fbcyuv, &s_fbcyuv_setters, __func__, dev, config_table, &config_table->to_use,
                          &config_table->bypass, &config_table->config.to_use, config_table->config.cfg);
}

static const fbcyuv_ops s_fbcyuv_ops = {
    .set_bypass = fbcyuv_set_bypass,
    .set_config = fbcyuv_set_config,
    .get_stream_size = fbcyuv_get_stream_size,
    .do_config = fbcyuv_do_config,
};

// A single fixed block: the dump does not look at the device.
static void fbcyuv_dump(hw_dev *dev)
{
    fbcd_dump(&s_fbcyuv, __func__, dev, FBCYUV_DUMP_LAST);
}

static const hw_dev_ops s_fbcyuv_dev_ops = {isp_block_open_nop, isp_block_release_nop, fbcyuv_dump};

// There is one object instead of an array, which is why the single-device entry-point macro is
// used below.
isp_block_dev g_fbcyuvs = {
    .dev = {.refcount = 0, .id = ISP_FBCYUV_1, .name = nullptr, .ops = &s_fbcyuv_dev_ops, .node = {}, .mutex = nullptr},
    .ops = &s_fbcyuv_ops,
};

// The second slot of each text pair is null because there is no second device to name.
static const isp_block_texts s_fbcyuv_texts = {
    .tag = FBCYUV_TAG,
    .get_text = "hw_get(&fbcyuv->dev)",
    .dup_text = "NULL != hw_query_by_id(fbcyuv->dev.id)",
    .register_text = {"fbcyuv_dev_register(&g_fbcyuvs)", nullptr},
    .unregister_text = {"fbcyuv_dev_unregister(&g_fbcyuvs)", nullptr},
};

ISP_BLOCK_ENTRY_POINTS_ONE(fbcyuv, isp_block_dev, g_fbcyuvs, s_fbcyuv_texts)
device_initcall_order(DEVICE_ORDER_ISP_FBCYUV, fbcyuv_dev_module_init, fbcyuv_dev_module_exit);
