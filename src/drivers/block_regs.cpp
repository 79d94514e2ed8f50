/*
 * Locking, checking and register-update helpers for drivers that hold a device lock while they
 * change registers. Checks log under the caller's tag and function name and return a code to pass
 * on. Field updates are gathered into one mask and one value, then merged into the register by a
 * single read and write.
 */
#include "drivers/block_regs.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

int block_regs_lock(const char *tag, const char *func, isp_block_dev *dev)
{
    // The cast takes no member address, so a null device reaches the lock as null; it relies on
    // the head being the first member.
    int ret = hw_lock(reinterpret_cast<hw_dev *>(dev));
    if (ret != 0)
        isp_block_log(tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", "hw_lock(&dev->dev)");
    return ret;
}

int block_regs_lock_table(const char *tag, const char *func, isp_block_dev *dev, bool present, const char *null_text)
{
    int ret = block_regs_lock(tag, func, dev);
    // Two outcomes share this exit: a refused lock, with nothing to release, and a present table,
    // where 0 leaves the caller to unlock.
    if (ret != 0 || present)
        return ret;
    isp_block_log(tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", null_text);
    (void)hw_unlock(&dev->dev);
    return 1;
}

void block_regs_update(uint32_t addr, uint32_t mask, uint32_t bits)
{
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | (bits & mask));
}

int block_regs_prepare_check(const char *tag, const char *func, isp_block_dev *dev, const void *param_table,
                             const void *config_table)
{
    // The lock comes first, so its failure is reported ahead of a missing table; later exits
    // release it.
    int ret = block_regs_lock(tag, func, dev);
    if (ret != 0)
        return ret;
    if (param_table == nullptr) {
        isp_block_log(tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", "NULL == param_table");
        (void)hw_unlock(&dev->dev);
        return 1;
    }
    if (config_table == nullptr) {
        isp_block_log(tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", "NULL == config_table");
        (void)hw_unlock(&dev->dev);
        return 1;
    }
    return hw_unlock(&dev->dev);
}

int block_regs_table_check(const char *tag, const char *func, const void *cfg_tab_handle, uint32_t pipe_idx)
{
    if (cfg_tab_handle == nullptr) {
        isp_block_log(tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", "NULL == cfg_tab_handle");
        return 1;
    }
    if (pipe_idx > 1) {
        isp_block_log(tag, LOG_LEVEL_E, func, __LINE__, "pipe_idx out of bounds\n");
        return -1;
    }
    return 0;
}

void block_regs_put_fields(uint32_t addr, const block_field *fields, const uint32_t *values, uint32_t n)
{
    uint32_t mask = 0, bits = 0;
    for (uint32_t i = 0; i < n; i++) {
        // Fields {0,2} and {4,2} with values 1 and 2 give mask 0x33 and bits 0x21.
        mask |= block_regs_mask(fields[i].shift, fields[i].width);
        bits |= block_regs_field(values[i], fields[i].shift, fields[i].width);
    }
    block_regs_update(addr, mask, bits);
}
