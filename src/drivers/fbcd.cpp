/*
 * Does the register work that the frame-buffer compression and decompression drivers have in
 * common. A driver passes its fbcd_desc and its own function name, so bases, fields and log lines
 * stay the driver's. The setters and read-backs take the device lock, choose the base, touch the
 * register and return the unlock's result. fbcd_do_config sits above them and takes no lock
 * itself: it calls the driver's setters, which come back here and lock.
 */
#include "drivers/fbcd.h"

#include "drivers/block_regs.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define FBCD_ERROR 0x04u
#define FBCD_REGS 3u   // 0x00, 0x04, 0x08

uint8_t fbcd_pipe_idx(const fbcd_desc *d, const char *func, const isp_block_dev *dev)
{
    // A single block has one fixed place, so the device is not looked at and may be null.
    if (d->single)
        return 0;
    return isp_block_pipe_idx(d->tag, func, dev ? &dev->dev : nullptr, d->pipe_1_id);
}

static uint32_t fbcd_base(const fbcd_desc *d, const char *func, const isp_block_dev *dev)
{
    // The & 1u keeps the index inside base[2] whatever the lookup returns.
    return d->base[fbcd_pipe_idx(d, func, dev) & 1u];
}

int fbcd_set_bypass(const fbcd_desc *d, const char *func, isp_block_dev *dev, uint32_t bypass)
{
    int ret = block_regs_lock(d->tag, func, dev);
    if (ret != 0)
        return ret;
    // Mask 1 limits the update to bit 0, because configuration fields share this register.
    block_regs_update(fbcd_base(d, func, dev), 1u, bypass);
    return hw_unlock(&dev->dev);
}

int fbcd_set_config(const fbcd_desc *d, const char *func, isp_block_dev *dev, const uint32_t *cfg)
{
    // Missing cfg words would be read through null.
    int ret = block_regs_lock_table(d->tag, func, dev, cfg != nullptr, "NULL == cfg");
    if (ret != 0)
        return ret;
    const uint32_t base = fbcd_base(d, func, dev);
    // One read-modify-write per register, in address order.
    for (uint32_t r = 0; r < FBCD_REGS; r++) {
        // Gathers all fields of one register first. For fbcraw's register 0x00 the mask becomes
        // 0x1FFF001E: bits 1, 2-3, 4 and 16-28.
        uint32_t mask = 0, bits = 0;
        for (uint32_t i = 0; i < d->cfg_words; i++) {
            const fbcd_field &f = d->cfg[i];
            if (f.reg != 4 * r)
                continue;
            mask |= block_regs_mask(f.shift, f.width);
            bits |= block_regs_field(cfg[i], f.shift, f.width);
        }
        // A register without fields is not written, so fbdyuv's configuration leaves its error
        // flag at 0x04 alone.
        if (mask != 0)
            block_regs_update(base + 4 * r, mask, bits);
    }
    return hw_unlock(&dev->dev);
}

int fbcd_read(const fbcd_desc *d, const char *func, isp_block_dev *dev, uint32_t off, uint32_t width, uint32_t *out,
              const char *null_text)
{
    if (out == nullptr) {
        isp_block_log(d->tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", null_text);
        return 1;
    }
    int ret = block_regs_lock(d->tag, func, dev);
    if (ret != 0)
        return ret;
    *out = hw_reg_read32(fbcd_base(d, func, dev) + off) & block_regs_mask(0, width);
    return hw_unlock(&dev->dev);
}

int fbcd_clear_error(const fbcd_desc *d, const char *func, isp_block_dev *dev)
{
    int ret = block_regs_lock(d->tag, func, dev);
    if (ret != 0)
        return ret;
    block_regs_update(fbcd_base(d, func, dev) + FBCD_ERROR, 1u, 0);
    return hw_unlock(&dev->dev);
}

int fbcd_do_config(const fbcd_desc *d, const fbcd_setters *s, const char *func, isp_block_dev *dev, void *entry,
                   uint32_t *to_use, fbcd_bypass_cfg_t *bypass, uint32_t *cfg_to_use, const uint32_t *cfg)
{
    // A missing entry cannot be read. A missing device goes to the setters,
    // whose lock refuses it.
    if (entry == nullptr) {
        isp_block_log(d->tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", "NULL == config_table");
        return 1;
    }
    // The part pointers are followed only after the entry check, so callers may pass them all as
    // null with a null entry.
    if (*to_use == 0)
        return 0;
    if (bypass->to_use != 0) {
        int ret = s->set_bypass(dev, bypass->bypass);
        if (ret != 0) {
            isp_block_log(d->tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", d->bypass_text);
            return ret;
        }
        // Each flag is cleared only after its setter succeeded. After a failure the outer to_use
        // stays set, and a retry repeats only the parts still pending.
        bypass->to_use = 0;
    }
    if (*cfg_to_use != 0) {
        int ret = s->set_config(dev, cfg);
        if (ret != 0) {
            isp_block_log(d->tag, LOG_LEVEL_E, func, __LINE__, "'%s' failed\n", d->config_text);
            return ret;
        }
        *cfg_to_use = 0;
    }
    *to_use = 0;
    return 0;
}

void fbcd_dump(const fbcd_desc *d, const char *func, hw_dev *dev, uint32_t last)
{
    uint8_t idx = fbcd_pipe_idx(d, func, reinterpret_cast<isp_block_dev *>(dev));
    isp_block_dump_pipe_regs(d->tag, func, LOG_LEVEL_I, d->base, idx, 0, last);
}
