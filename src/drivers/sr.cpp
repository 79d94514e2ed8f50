// Stream router device: thin slots over the register layer, which holds the
// router's allocation state.
#include "drivers/sr.h"

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

#define SR_DRV_TAG "SR_DRV"

// Treats the table as a one-shot request: routes are set up first, then the next frame is enabled.
// Each count or bit set is zeroed only after its step succeeds, so a failed step stays pending for
// another call, while a finished stream setup is not repeated.
static int sr_dev_do_config(sr_dev_t *dev, sr_table_t *table)
{
    if (dev == nullptr || table == nullptr) {
        return -1;
    }
    // A count without a stream array is no error; the step is skipped and the count stays in the
    // table.
    if (table->num_of_streams > 0 && table->streams != nullptr) {
        int ret = sr_init(table->streams, (uint8_t)table->num_of_streams);
        if (ret != 0) {
            ISP_LOG_FAILED(SR_DRV_TAG, "sr_init(table->streams, table->num_of_streams)");
            return ret;
        }
        table->num_of_streams = 0;
    }
    if (table->go_bit > 0) {
        int ret = sr_enable_next_frame((uint32_t)table->go_bit);
        if (ret != 0) {
            ISP_LOG_FAILED(SR_DRV_TAG, "sr_enable_next_frame(table->go_bit)");
            return ret;
        }
        table->go_bit = 0;
    }
    return 0;
}

static int sr_dev_do_init(uint32_t num_of_streams, sr_stream_desc_t **streams)
{
    // Only a negative result is a failure here and it is reported as -1, whereas do_config fails
    // on any non-zero result and passes it on unchanged.
    if (sr_init(streams, (uint8_t)(num_of_streams & 0xFFu)) < 0) {
        ISP_LOGE(SR_DRV_TAG, "[%s]: sr_init fail!!\n", __func__);
        return -1;
    }
    return 0;
}

static int sr_dev_deinit(void)
{
    sr_deinit();
    return 0;
}

// Like do_init, folds any negative result into -1 and any other into 0.
static int sr_dev_go(uint32_t go_bit)
{
    if (sr_enable_next_frame(go_bit) < 0) {
        ISP_LOGE(SR_DRV_TAG, "[%s]: sr_dev_go fail!!\n", __func__);
        return -1;
    }
    return 0;
}

static int sr_dev_reset(void)
{
    return sr_reset();
}

static const sr_ops_t s_sr_ops = {
    .do_config = sr_dev_do_config,
    .do_init = sr_dev_do_init,
    .deinit = sr_dev_deinit,
    .go = sr_dev_go,
    .reset = sr_dev_reset,
};

static const hw_dev_ops s_sr_dev_ops = {isp_block_open_nop, isp_block_release_nop, isp_block_dump_nop};

sr_dev_t sr_dev = {
    .dev = {.refcount = 0, .id = ISP_STREAM_ROUTER, .name = nullptr, .ops = &s_sr_dev_ops, .node = {},
            .mutex = nullptr},
    .reg_base = ISP_STREAM_ROUTER_BASE,
    .ops = &s_sr_ops,
};

// There is a single router, so the second register and unregister texts are null.
static const isp_block_texts s_sr_texts = {
    .tag = SR_DRV_TAG,
    .get_text = "hw_get(&sr->dev)",
    .dup_text = "NULL != hw_query_by_id(sr->dev.id)",
    .register_text = {"sr_dev_register(&sr_dev)", nullptr},
    .unregister_text = {"sr_dev_unregister(&sr_dev)", nullptr},
};

sr_dev_t *sr_dev_query(uint32_t id)
{
    return reinterpret_cast<sr_dev_t *>(isp_block_query(id));
}

int sr_dev_get(sr_dev_t *dev)
{
    return isp_block_get(&s_sr_texts, __func__, reinterpret_cast<hw_dev *>(dev));
}

// Null is answered here with 1, because the head's address is formed from dev; sr_dev_get instead
// casts the pointer and leaves null to the shared helper.
int sr_dev_put(sr_dev_t *dev)
{
    return dev == nullptr ? 1 : isp_block_put(&dev->dev);
}

int sr_dev_register(sr_dev_t *dev)
{
    return isp_block_register(&s_sr_texts, __func__, &dev->dev);
}

int sr_dev_unregister(sr_dev_t *dev)
{
    return isp_block_unregister(&s_sr_texts, __func__, &dev->dev);
}

// The module helper works on untyped pointers, so this and sr_unreg_thunk restore the device type
// that s_sr_dev_list drops.
static int sr_reg_thunk(void *d)
{
    return sr_dev_register(static_cast<sr_dev_t *>(d));
}

static int sr_unreg_thunk(void *d)
{
    return sr_dev_unregister(static_cast<sr_dev_t *>(d));
}

static void *const s_sr_dev_list[] = {&sr_dev};

int sr_dev_module_init(void)
{
    // The final 1 is the length of s_sr_dev_list and must grow with it, here and in the exit
    // function.
    return isp_block_module_init(&s_sr_texts, __func__, sr_reg_thunk, s_sr_dev_list, 1);
}

void sr_dev_module_exit(void)
{
    isp_block_module_exit(&s_sr_texts, __func__, sr_unreg_thunk, s_sr_dev_list, 1);
}

device_initcall_order(DEVICE_ORDER_ISP_SR, sr_dev_module_init, sr_dev_module_exit);
