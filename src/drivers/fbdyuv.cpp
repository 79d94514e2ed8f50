/*
 * Binds the shared fbcd code to the one YUV decompressor block, with calls to read and clear its
 * stream error flag. An entry given to do_config passes through fbcd_do_config to the setters here
 * and then to the registers. Each setter locks for itself, so bypass and configuration are two
 * separate locked updates.
 */
#include "drivers/fbdyuv.h"

#include "drivers/drivers_memmap.h"
#include "drivers/fbcd.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

#define FBDYUV_TAG "FBDYUV_DRV"
#define FBDYUV_STREAM_ERROR 0x04u
#define FBDYUV_DUMP_LAST 0x08u

// Fields of the configuration words, in the words' order.
static const fbcd_field s_fbdyuv_fields[FBDYUV_CFG_WORDS] = {{0x00, 16, 13}, {0x08, 0, 22}};

// Both base slots repeat one address; single makes the index 0 without consulting the device.
static const fbcd_desc s_fbdyuv = {
    .tag = FBDYUV_TAG,
    .pipe_1_id = ISP_FBDYUV_1,
    .single = true,
    .base = {ISP_FBDYUV_BASE, ISP_FBDYUV_BASE},
    .cfg = s_fbdyuv_fields,
    .cfg_words = FBDYUV_CFG_WORDS,
    .bypass_text = "fbdyuv_set_bypass(dev, config_table->bypass.bypass)",
    .config_text = "fbdyuv_set_config(dev, &config_table->config.cfg)",
};

static int fbdyuv_set_bypass(isp_block_dev *dev, uint32_t bypass)
{
    return fbcd_set_bypass(&s_fbdyuv, __func__, dev, bypass);
}

// Word 0 goes to bits 16-28 of register 0x00 and word 1 to bits 0-21 of 0x08. A first word of 2
// therefore sets 0x20000. Register 0x04 has no field, so the error flag survives a new
// configuration.
static int fbdyuv_set_config(isp_block_dev *dev, const uint32_t *cfg)
{
    return fbcd_set_config(&s_fbdyuv, __func__, dev, cfg);
}

static int fbdyuv_get_stream_error(isp_block_dev *dev, uint32_t *stream_error)
{
    // On a failed lock *stream_error is not written, so check the return value first.
    return fbcd_read(&s_fbdyuv, __func__, dev, FBDYUV_STREAM_ERROR, 1, stream_error, "NULL == stream_error");
}

static int fbdyuv_clear_stream_error(isp_block_dev *dev)
{
    // A null device is left to the lock step, which refuses it.
    return fbcd_clear_error(&s_fbdyuv, __func__, dev);
}

static const fbcd_setters s_fbdyuv_setters = {fbdyuv_set_bypass, fbdyuv_set_config};

static int fbdyuv_do_config(isp_block_dev *dev, fbdyuv_cfg_t *config_table)
{
    // Nulls replace the member addresses, which must not be formed from a null table; the shared
    // code then logs and returns 1.
    if (config_table == nullptr)
        return fbcd_do_config(&s_fbdyuv, &s_fbdyuv_setters, __func__, dev, nullptr, nullptr, nullptr, nullptr, nullptr);
    return fbcd_do_config(&s_fbdyuv, &s_fbdyuv_setters, __func__, dev, config_table, &config_table->to_use,
                          &config_table->bypass, &config_table->config.to_use, config_table->config.cfg);
}

static const fbdyuv_ops s_fbdyuv_ops = {
    .set_bypass = fbdyuv_set_bypass,
    .set_config = fbdyuv_set_config,
    .get_stream_error = fbdyuv_get_stream_error,
    .clear_stream_error = fbdyuv_clear_stream_error,
    .do_config = fbdyuv_do_config,
};

// A single fixed block: the dump does not look at the device.
static void fbdyuv_dump(hw_dev *dev)
{
    fbcd_dump(&s_fbdyuv, __func__, dev, FBDYUV_DUMP_LAST);
}

static const hw_dev_ops s_fbdyuv_dev_ops = {isp_block_open_nop, isp_block_release_nop, fbdyuv_dump};

// name and mutex start out null, so the object is not ready for locked calls until it has been
// registered.
isp_block_dev g_fbdyuvs = {
    .dev = {.refcount = 0, .id = ISP_FBDYUV_1, .name = nullptr, .ops = &s_fbdyuv_dev_ops, .node = {}, .mutex = nullptr},
    .ops = &s_fbdyuv_ops,
};

// Only the first slot of each pair is filled, as there is one device.
static const isp_block_texts s_fbdyuv_texts = {
    .tag = FBDYUV_TAG,
    .get_text = "hw_get(&fbdyuv->dev)",
    .dup_text = "NULL != hw_query_by_id(fbdyuv->dev.id)",
    .register_text = {"fbdyuv_dev_register(&g_fbdyuvs)", nullptr},
    .unregister_text = {"fbdyuv_dev_unregister(&g_fbdyuvs)", nullptr},
};

ISP_BLOCK_ENTRY_POINTS_ONE(fbdyuv, isp_block_dev, g_fbdyuvs, s_fbdyuv_texts)
device_initcall_order(DEVICE_ORDER_ISP_FBDYUV, fbdyuv_dev_module_init, fbdyuv_dev_module_exit);
