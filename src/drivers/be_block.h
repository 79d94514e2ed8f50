// What every driver of the back-end block shape shares: a setter touches its
// registers only while it holds the device's hardware lock, and replaces only
// its own fields of a register (read, insert, write back).
#pragma once
#include <cstdint>

#include "drivers/block_regs.h"
#include "drivers/isp_block.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Takes the lock or leaves the calling setter with the lock's code. A missing
// device reaches the lock as a missing head (the head is the first member),
// which the lock refuses with 1. A failure is logged under `func`: a helper
// that takes the lock for a setter passes the setter's name.
#define BE_BLOCK_LOCK_AT_OR_RETURN(tag, func, dev)                          \
    do {                                                                    \
        int lock_ret_ = block_regs_lock(tag, func, dev);                    \
        if (lock_ret_ != 0) {                                               \
            return lock_ret_;                                               \
        }                                                                   \
    } while (0)
#define BE_BLOCK_LOCK_OR_RETURN(tag, dev) BE_BLOCK_LOCK_AT_OR_RETURN(tag, __func__, dev)

#define BE_BLOCK_UNLOCK(dev) hw_unlock(&(dev)->dev)

// The bits of a field `width` wide at `shift`.
static inline uint32_t be_field_mask(uint32_t shift, uint32_t width)
{
    return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << shift;
}

// `value` cut to the field and placed at it.
static inline uint32_t be_field(uint32_t value, uint32_t shift, uint32_t width)
{
    return (value << shift) & be_field_mask(shift, width);
}

// One read and one write: the bits of `mask` take those of `bits`.
static inline void be_reg_rmw(uint32_t addr, uint32_t mask, uint32_t bits)
{
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | (bits & mask));
}
