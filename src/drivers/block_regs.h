// Register updates of the back-end block shape: a setter holds its device's
// hardware lock for one read-modify-write sequence of its own fields.
#pragma once
#include <cstdint>

#include "drivers/isp_block.h"
#include "platform/isp_log.h"

// Takes the device's lock; a failure is logged under `tag` as the caller's
// ("'hw_lock(&dev->dev)' failed") and its code returned. A missing device
// reaches the lock as a missing head, which the lock refuses.
int block_regs_lock(const char *tag, const char *func, isp_block_dev *dev);

// The lock of a setter that reads a table it was given: the lock first (a
// failure logged and returned as by block_regs_lock, the table not looked
// at); then, for a table that is not `present`, "'<null_text>' failed", the
// lock given back and 1 (reading it would fault). 0 with the lock held.
int block_regs_lock_table(const char *tag, const char *func, isp_block_dev *dev, bool present,
                          const char *null_text);

// Replaces the bits of `mask` in the register at `addr` with those of `bits`,
// keeping every other bit as read.
void block_regs_update(uint32_t addr, uint32_t mask, uint32_t bits);

constexpr uint32_t block_regs_mask(uint32_t shift, uint32_t width)
{
    return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << shift;
}

// `value` cut to `width` bits and placed at `shift`.
constexpr uint32_t block_regs_field(uint32_t value, uint32_t shift, uint32_t width)
{
    return (value << shift) & block_regs_mask(shift, width);
}

// One field of a register: its lowest bit and its width.
struct block_field {
    uint8_t shift;
    uint8_t width;
};

// One read-modify-write of the register at `addr`: value i cut into field i.
void block_regs_put_fields(uint32_t addr, const block_field *fields, const uint32_t *values, uint32_t n);

// prepare_config of the blocks that only validate: under the device lock, 1
// with "'NULL == param_table' failed" or "'NULL == config_table' failed";
// otherwise the unlock's result.
int block_regs_prepare_check(const char *tag, const char *func, isp_block_dev *dev, const void *param_table,
                             const void *config_table);

// The opening checks of a table setter: 1 with "'NULL == cfg_tab_handle'
// failed" for a missing table, -1 with "pipe_idx out of bounds" for a pipe
// index above 1, else 0.
int block_regs_table_check(const char *tag, const char *func, const void *cfg_tab_handle, uint32_t pipe_idx);

// Calls operation `name` of `ops` with `args`; a non-zero result is logged
// with the call's text as written through the device ("dev->ops->name(args)")
// and returned from the calling do_config.
#define BLOCK_OPS_APPLY(tag, ops, name, args)                 \
    do {                                                      \
        int ret_ = (ops)->name args;                          \
        if (ret_ != 0) {                                      \
            ISP_LOG_FAILED(tag, "dev->ops->" #name #args);    \
            return ret_;                                      \
        }                                                     \
    } while (0)

