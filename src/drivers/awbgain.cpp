// White-balance gains: two registers of two 12-bit gains each.
#include "drivers/awbgain.h"

#include "drivers/be_block.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"

// Programs the four white-balance gains of either back-end pipe. An AWB result is copied into a
// configuration entry by prepare_config, and do_config later writes a flagged entry to the
// hardware through awbgain_set_awb_gain, which can also be called directly. The device picks the
// register base, and its lock is held around both the copy and the register writes. Other drivers
// reach the two devices through the entry points generated at the end and the operation table.
#define AWBGAIN_TAG "AWBGAIN_DRV"

#define AWBGAIN_G 0x00u    // gb 11:0, gr 27:16
#define AWBGAIN_BR 0x04u   // b 11:0, r 27:16
#define AWBGAIN_GAIN_BITS 12u

static const uint32_t s_awbgain_base[2] = {ISP_AWBGAIN_1_BASE, ISP_AWBGAIN_2_BASE};

uint8_t get_awbgain_idx(const isp_block_dev *dev)
{
    // A null dev is handed on as null, so that no member address is formed from it.
    return isp_block_pipe_idx(AWBGAIN_TAG, __func__, dev == nullptr ? nullptr : &dev->dev, ISP_AWBGAIN_1);
}

static uint32_t gain_pair(uint32_t low, uint32_t high)
{
    // A low gain of 0x100 with a high gain of 0x200 gives 0x02000100.
    return be_field(low, 0, AWBGAIN_GAIN_BITS) | be_field(high, 16, AWBGAIN_GAIN_BITS);
}

int awbgain_set_awb_gain(isp_block_dev *dev, uint32_t gb, uint32_t gr, uint32_t b, uint32_t r)
{
    BE_BLOCK_LOCK_OR_RETURN(AWBGAIN_TAG, dev);
    uint32_t base = s_awbgain_base[get_awbgain_idx(dev)];
    // Covers both gain fields, 0x0FFF0FFF, so the read-modify-write leaves bits 15:12 and 31:28 as
    // they were.
    const uint32_t mask = be_field_mask(0, AWBGAIN_GAIN_BITS) | be_field_mask(16, AWBGAIN_GAIN_BITS);
    be_reg_rmw(base + AWBGAIN_G, mask, gain_pair(gb, gr));
    be_reg_rmw(base + AWBGAIN_BR, mask, gain_pair(b, r));
    return BE_BLOCK_UNLOCK(dev);
}

static int awbgain_prepare_config(isp_block_dev *dev, const awbgain_param_t *param_table, awbgain_cfg_t *config_table)
{
    BE_BLOCK_LOCK_OR_RETURN(AWBGAIN_TAG, dev);
    // The lock is already held here, so each early return below has to release it first.
    if (param_table == nullptr) {
        ISP_LOG_FAILED(AWBGAIN_TAG, "NULL == param_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    if (config_table == nullptr) {
        ISP_LOG_FAILED(AWBGAIN_TAG, "NULL == config_table");
        (void)BE_BLOCK_UNLOCK(dev);
        return 1;
    }
    // Copies the gains but leaves to_use alone; the entry must be flagged elsewhere before
    // do_config will write it.
    config_table->gb = param_table->gb;
    config_table->gr = param_table->gr;
    config_table->b = param_table->b;
    config_table->r = param_table->r;
    return BE_BLOCK_UNLOCK(dev);
}

// The flag is cleared once the gains are written: a failed write keeps them
// pending for the next do_config of the entry instead of dropping them.
static int awbgain_do_config(isp_block_dev *dev, awbgain_cfg_t *config_table)
{
    // A missing entry cannot be read.
    if (config_table == nullptr) {
        ISP_LOG_FAILED(AWBGAIN_TAG, "NULL == config_table");
        return 1;
    }
    // An unflagged entry counts as success, and the hardware keeps its present gains.
    if (config_table->to_use == 0)
        return 0;
    int ret = awbgain_set_awb_gain(dev, config_table->gb, config_table->gr, config_table->b, config_table->r);
    if (ret != 0) {
        ISP_LOG_FAILED(AWBGAIN_TAG,
                       "awbgain_set_awb_gain(dev, config_table->gb, config_table->gr, config_table->b, config_table->r)");
        return ret;
    }
    config_table->to_use = 0;
    return 0;
}

static const awbgain_ops s_awbgain_ops = {
    .set_awb_gain = awbgain_set_awb_gain,
    .prepare_config = awbgain_prepare_config,
    .do_config = awbgain_do_config,
};

static void awbgain_dump(hw_dev *dev)
{
    // The cast relies on dev being the first member of isp_block_dev.
    uint8_t idx = get_awbgain_idx(reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(AWBGAIN_TAG, __func__, LOG_LEVEL_D, s_awbgain_base, idx, AWBGAIN_G, AWBGAIN_BR);
}

static const hw_dev_ops s_awbgain_dev_ops = {isp_block_open_nop, isp_block_release_nop, awbgain_dump};

isp_block_dev g_awbgains[2] = {
    {.dev = {.refcount = 0, .id = ISP_AWBGAIN_1, .name = nullptr, .ops = &s_awbgain_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_awbgain_ops},
    {.dev = {.refcount = 0, .id = ISP_AWBGAIN_2, .name = nullptr, .ops = &s_awbgain_dev_ops, .node = {},
             .mutex = nullptr},
     .ops = &s_awbgain_ops},
};

static const isp_block_texts s_awbgain_texts = {
    .tag = AWBGAIN_TAG,
    .get_text = "hw_get(&awbgain->dev)",
    .dup_text = "NULL != hw_query_by_id(awbgain->dev.id)",
    .register_text = {"awbgain_dev_register(&g_awbgains[0])", "awbgain_dev_register(&g_awbgains[1])"},
    .unregister_text = {"awbgain_dev_unregister(&g_awbgains[0])", "awbgain_dev_unregister(&g_awbgains[1])"},
};

// Expands to the shared entry points, among them the init and exit functions registered on the
// next line.
ISP_BLOCK_ENTRY_POINTS(awbgain, isp_block_dev, g_awbgains, s_awbgain_texts)
device_initcall_order(DEVICE_ORDER_ISP_AWBGAIN, awbgain_dev_module_init, awbgain_dev_module_exit);
