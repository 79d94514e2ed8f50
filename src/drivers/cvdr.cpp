// Video DMA router: port arming, prefetch IDs, thresholds and the per-frame
// entry. Two instances share the code; the id picks the register block.
#include "drivers/cvdr.h"
#include "platform/isp_log.h"

#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs the router that moves video streams between the pipes and memory. Each setter takes the
// device's hardware lock, checks its port and pointers, changes only its own bit fields by
// read-modify-write, and gives the lock back. The per-frame entry takes no lock of its own: it
// walks a table of flagged records and calls the setters through the device's operation table,
// clearing each flag once its record is written. The instance is resolved to a base address from
// the device id on each access. The rest registers the two instances and hooks them into start-up.
#define CVDR_TAG "CVDR_DRV"

#define CVDR_GLOBAL 0x000u
#define CVDR_DEBUG_EN 0x004u
#define CVDR_DEBUG_PEAK 0x008u
#define CVDR_WR_PRESSURE 0x00Cu
#define CVDR_NR_WR 0x010u
#define CVDR_NR_RD(i) (0x014u + 4u * (i))
// Write ports take four words each and read ports eight, hence the strides of 16 and 32 bytes. The
// banks touch: 26 write ports from 0x01C end at 0x1BC, where read port 0 begins, so a write port
// index one too high lands in a read port.
#define CVDR_VP_WR_CFG(p) (0x01Cu + 16u * (p))
#define CVDR_VP_WR_FS(p) (0x020u + 16u * (p))
#define CVDR_VP_WR_LINE(p) (0x024u + 16u * (p))
#define CVDR_VP_WR_PREFETCH(p) (0x028u + 16u * (p))
#define CVDR_VP_RD_CFG(p) (0x1BCu + 32u * (p))
#define CVDR_VP_RD_LWG(p) (0x1C0u + 32u * (p))
#define CVDR_VP_RD_FHG(p) (0x1C4u + 32u * (p))
#define CVDR_VP_RD_FS(p) (0x1C8u + 32u * (p))
#define CVDR_VP_RD_LINE(p) (0x1CCu + 32u * (p))
#define CVDR_VP_RD_PREFETCH(p) (0x1D0u + 32u * (p))
#define CVDR_NR_WR_AXI 0x328u
#define CVDR_NR_RD_AXI(i) (0x658u + 4u * (i))
#define CVDR_VP_WR_AXI(p) (0x678u + 4u * (p))
#define CVDR_VP_RD_AXI(p) (0x728u + 4u * (p))
#define CVDR_SPARE(i) (0x758u + 4u * (i))
#define CVDR_RESET_RESULT 0x768u
#define CVDR_RESET_TRIGGER 0x76Cu
#define CVDR_DUMP_LAST 0x0ACu

// A prefetch word holds two 7-bit IDs, in bits 0 to 6 and 8 to 14, and a flag in bit 31.
#define CVDR_PREFETCH_FIRST_MASK 0x7Fu
#define CVDR_PREFETCH_SECOND_MASK (0x7Fu << 8)
#define CVDR_PREFETCH_FLAG (1u << 31)
#define CVDR_AXI_MASK 0x1Fu
#define CVDR_ENABLE (1u << 31)
#define CVDR_SPARE_WORDS 4u

static uint32_t cvdr_base(const cvdr_dev_t *dev)
{
    // Any id other than the RT one selects the SRAM block. The device is read without a check, so
    // this may only be called once the pointer is known to be valid, which a successful lock
    // ensures.
    return dev->dev.id == ISP_CVDR_RT ? ISP_CVDR_RT_BASE : ISP_CVDR_SRAM_BASE;
}

static void cvdr_update(uint32_t addr, uint32_t mask, uint32_t v)
{
    // Bits outside the mask keep their register value, and stray bits of v outside it are dropped.
    // The read and the write are separate accesses, so the caller must hold the lock or a
    // concurrent change could be lost.
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | (v & mask));
}

// Takes the lock; a NULL device reaches the lock as a NULL head (the head is
// the first member), which the lock refuses.
static int cvdr_lock(const char *func, cvdr_dev_t *dev)
{
    // The caller's function name is passed in so that the log line names the slot that failed, not
    // this helper.
    int ret = hw_lock(reinterpret_cast<hw_dev *>(dev));
    if (ret != 0) {
        ISP_LOG_FAILED_AT(CVDR_TAG, func, "hw_lock(&dev->dev)");
    }
    return ret;
}

static int cvdr_unlock(cvdr_dev_t *dev)
{
    return hw_unlock(&dev->dev);
}

// One locked read-modify-write of one register of the instance.
static int cvdr_locked_update(const char *func, cvdr_dev_t *dev, uint32_t off, uint32_t mask, uint32_t v)
{
    // If the lock fails, nothing is written and nothing is unlocked. Otherwise the unlock's result
    // becomes the slot's result, so a nonzero return does not prove that the register was left
    // unchanged.
    int ret = cvdr_lock(func, dev);
    if (ret != 0) {
        return ret;
    }
    cvdr_update(cvdr_base(dev) + off, mask, v);
    return cvdr_unlock(dev);
}

static int cvdr_lock_port(const char *func, cvdr_dev_t *dev, uint32_t port, uint32_t limit);

// The same for a register of port `port` (below `limit`) at `off`.
static int cvdr_locked_port_update(const char *func, cvdr_dev_t *dev, uint32_t port, uint32_t limit, uint32_t off,
                                   uint32_t mask, uint32_t v)
{
    // The offset was computed from the port before this check, which is harmless: it is only
    // arithmetic until the update below uses it.
    int ret = cvdr_lock_port(func, dev, port, limit);
    if (ret != 0) {
        return ret;
    }
    cvdr_update(cvdr_base(dev) + off, mask, v);
    return cvdr_unlock(dev);
}

// Takes the lock for a slot that addresses a port's registers. A port past
// the table would reach another port's or another block's registers: it is
// refused (-1) with the lock given back.
static int cvdr_lock_port(const char *func, cvdr_dev_t *dev, uint32_t port, uint32_t limit)
{
    int ret = cvdr_lock(func, dev);
    // Returns early in two cases: the lock failed and is not held, or the port is valid and the
    // lock is held with 0 returned. Callers therefore unlock only after a 0.
    if (ret != 0 || port < limit) {
        return ret;
    }
    ISP_LOGE(CVDR_TAG, "[%s]: port %u out of range\n", func, (unsigned)port);
    cvdr_unlock(dev);
    return -1;
}

// A record the slot reads or fills is missing (it would be used through
// NULL): refused with 1 and the lock given back.
static int cvdr_missing(const char *func, cvdr_dev_t *dev, const char *text)
{
    ISP_LOG_FAILED_AT(CVDR_TAG, func, text);
    cvdr_unlock(dev);
    return 1;
}

static int cvdr_set_config(cvdr_dev_t *dev, uint32_t du_wr_thr, uint32_t stall_du_thr, uint32_t max_axi_rd_id,
                           uint32_t max_axi_wr_tx)
{
    // Four fields: bits 0 to 5, 8 to 15, 16 to 20 and 24 to 28, which together form the mask
    // 0x1F1FFF3F. Values too large for a field are cut to its width, not refused; a du_wr_thr of
    // 0x41 is stored as 1.
    uint32_t v = (du_wr_thr & 0x3Fu) | (stall_du_thr & 0xFFu) << 8 | (max_axi_rd_id & 0x1Fu) << 16 |
                 (max_axi_wr_tx & 0x1Fu) << 24;
    return cvdr_locked_update(__func__, dev, CVDR_GLOBAL, 0x1F1FFF3Fu, v);
}

static int cvdr_set_wr_pressure_mask(cvdr_dev_t *dev, uint32_t mask)
{
    // Only the lowest bit of the argument counts, and it lands in bit 31.
    return cvdr_locked_update(__func__, dev, CVDR_WR_PRESSURE, CVDR_ENABLE, (mask & 1u) << 31);
}

static int cvdr_set_debug_enable(cvdr_dev_t *dev, uint32_t wr_peak_en, uint32_t rd_peak_en)
{
    return cvdr_locked_update(__func__, dev, CVDR_DEBUG_EN, 0x101u, (wr_peak_en & 1u) | (rd_peak_en & 1u) << 8);
}

static int cvdr_get_debug_info(cvdr_dev_t *dev, uint8_t *wr_peak, uint8_t *rd_peak)
{
    int ret = cvdr_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    // The pointers are checked only after the lock is taken, so a lock error takes precedence over
    // a missing output, and both outputs stay untouched on either failure.
    if (wr_peak == nullptr || rd_peak == nullptr) {
        return cvdr_missing(__func__, dev, "NULL == wr_peak || NULL == rd_peak");
    }
    uint32_t v = hw_reg_read32(cvdr_base(dev) + CVDR_DEBUG_PEAK);
    *wr_peak = (uint8_t)(v & 0xFFu);
    *rd_peak = (uint8_t)((v >> 8) & 0xFFu);
    return cvdr_unlock(dev);
}

static int cvdr_set_nr_wr_config(cvdr_dev_t *dev, uint32_t value, uint32_t en)
{
    // The value sits in bits 9 to 12 and the enable in bit 31; the other bits of the word are
    // kept.
    return cvdr_locked_update(__func__, dev, CVDR_NR_WR, 0x1E00u | CVDR_ENABLE, (value & 0xFu) << 9 | (en & 1u) << 31);
}

static int cvdr_set_nr_rd_config(cvdr_dev_t *dev, uint32_t port, uint32_t du, uint32_t limitter, uint32_t en)
{
    // Two adjacent fields, du in bits 5 to 9 and the limiter in bits 10 to 13, give the mask
    // 0x3FE0; bit 31 is the enable.
    uint32_t v = (du & 0x1Fu) << 5 | (limitter & 0xFu) << 10 | (en & 1u) << 31;
    return cvdr_locked_port_update(__func__, dev, port, CVDR_NR_RD_NUM, CVDR_NR_RD(port), 0x3FE0u | CVDR_ENABLE, v);
}

static int cvdr_set_vp_wr_ready(cvdr_dev_t *dev, uint32_t port, const vp_wr_fmt *fmt, uint32_t fs)
{
    ISP_LOGD(CVDR_TAG, "set wr port %d addr = 0x%x\n", (int)port, fs);
    // Tested before the lock, so there is nothing to give back. The return value is the
    // misalignment itself: a start of 0x1008 returns 8, so callers must treat positive results as
    // failures too.
    if ((fs & 0xFu) != 0u) {
        ISP_LOG_FAILED(CVDR_TAG, "addr & 0xF");
        return (int)(fs & 0xFu);
    }
    int ret = cvdr_lock_port(__func__, dev, port, CVDR_VP_WR_NUM);
    if (ret != 0) {
        return ret;
    }
    if (fmt == nullptr) {
        return cvdr_missing(__func__, dev, "NULL == fmt");
    }
    uint32_t base = cvdr_base(dev);
    // The page number fills bits 15 to 31, the limiter bits 9 to 12, and the format and expansion
    // the low five bits. Bits 5 to 8, 13 and 14 are outside the mask and keep their value.
    uint32_t cfg = (fmt->pix_fmt & 0xFu) | (uint32_t)(fmt->pix_expan & 1u) << 4 |
                   (uint32_t)(fmt->access_limiter & 0xFu) << 9 | (fmt->last_page & 0x1FFFFu) << 15;
    cvdr_update(base + CVDR_VP_WR_CFG(port), 0xFFFF9E1Fu, cfg);
    cvdr_update(base + CVDR_VP_WR_LINE(port), 0x1FFF83FFu,
                (uint32_t)(fmt->line_stride & 0x3FFu) | (uint32_t)(fmt->line_wrap & 0x3FFFu) << 15);
    // The frame start is written last, after the format and line layout that describe the buffer,
    // all under one lock. Its low four bits are outside the mask and stay as they were.
    cvdr_update(base + CVDR_VP_WR_FS(port), 0xFFFFFFF0u, fs);
    return cvdr_unlock(dev);
}

static int cvdr_set_prefetch(const char *func, cvdr_dev_t *dev, uint32_t limit, uint32_t off, uint32_t port,
                             uint32_t en)
{
    // The first ID and the flag are written in both cases. With en at 0 the second ID is restored
    // as well: port 3 then gets 6 and 7, which is 0x706 in the low bits. With en at 1 the same
    // port gets ID 6 and bit 31, and its second ID is left as it is.
    uint32_t mask = CVDR_PREFETCH_FIRST_MASK | CVDR_PREFETCH_FLAG;
    uint32_t v = ((2u * port) & CVDR_PREFETCH_FIRST_MASK) | (en & 1u) << 31;
    if (en == 0u) {
        mask |= CVDR_PREFETCH_SECOND_MASK;
        v |= ((2u * port + 1u) & 0x7Fu) << 8;
    }
    return cvdr_locked_port_update(func, dev, port, limit, off, mask, v);
}

static int cvdr_set_vp_wr_prefetch(cvdr_dev_t *dev, uint32_t port, uint32_t en)
{
    return cvdr_set_prefetch(__func__, dev, CVDR_VP_WR_NUM, CVDR_VP_WR_PREFETCH(port), port, en);
}

static int cvdr_set_vp_rd_ready(cvdr_dev_t *dev, uint32_t port, const vp_rd_fmt *fmt, uint32_t fs)
{
    ISP_LOGD(CVDR_TAG, "set rd port %d addr = 0x%x\n", (int)port, fs);
    // Same rule as for write ports: a misaligned start returns its low four bits before the lock
    // is taken.
    if ((fs & 0xFu) != 0u) {
        ISP_LOG_FAILED(CVDR_TAG, "addr & 0xF");
        return (int)(fs & 0xFu);
    }
    int ret = cvdr_lock_port(__func__, dev, port, CVDR_VP_RD_NUM);
    if (ret != 0) {
        return ret;
    }
    if (fmt == nullptr) {
        return cvdr_missing(__func__, dev, "NULL == fmt");
    }
    uint32_t base = cvdr_base(dev);
    // Unlike the write port's word, this one also carries allocated_du, in bits 5 to 9, which
    // moves the limiter up to bit 10. Bit 14 is the only one kept. The two layouts must not be
    // swapped.
    uint32_t cfg = (fmt->pix_fmt & 0xFu) | (fmt->pix_expan & 1u) << 4 | (fmt->allocated_du & 0x1Fu) << 5 |
                   (fmt->access_limiter & 0xFu) << 10 | (fmt->last_page & 0x1FFFFu) << 15;
    cvdr_update(base + CVDR_VP_RD_CFG(port), 0xFFFFBFFFu, cfg);
    // Line and frame geometry share one layout: a 13-bit size in the low half and an 8-bit
    // blanking value from bit 16.
    cvdr_update(base + CVDR_VP_RD_LWG(port), 0x00FF1FFFu, (fmt->line_size & 0x1FFFu) | (fmt->hblank & 0xFFu) << 16);
    cvdr_update(base + CVDR_VP_RD_FHG(port), 0x00FF1FFFu, (fmt->frame_size & 0x1FFFu) | (fmt->vblank & 0xFFu) << 16);
    // The wrap field is 13 bits from bit 16 here, but 14 bits from bit 15 on write ports.
    cvdr_update(base + CVDR_VP_RD_LINE(port), 0x1FFF03FFu,
                (fmt->line_stride & 0x3FFu) | (fmt->line_wrap & 0x1FFFu) << 16);
    cvdr_update(base + CVDR_VP_RD_FS(port), 0xFFFFFFF0u, fs);
    return cvdr_unlock(dev);
}

static int cvdr_set_vp_rd_prefetch(cvdr_dev_t *dev, uint32_t port, uint32_t en)
{
    return cvdr_set_prefetch(__func__, dev, CVDR_VP_RD_NUM, CVDR_VP_RD_PREFETCH(port), port, en);
}

static int cvdr_set_axi_config_nr_wr(cvdr_dev_t *dev, uint32_t value)
{
    // The AXI setters pass the value unshifted; the mask cuts it to five bits, so 0x21 is stored
    // as 1.
    return cvdr_locked_update(__func__, dev, CVDR_NR_WR_AXI, CVDR_AXI_MASK, value);
}

static int cvdr_set_axi_config_nr_rd(cvdr_dev_t *dev, uint32_t port, uint32_t value)
{
    return cvdr_locked_port_update(__func__, dev, port, CVDR_NR_RD_NUM, CVDR_NR_RD_AXI(port), CVDR_AXI_MASK, value);
}

static int cvdr_set_axi_config_vp_wr(cvdr_dev_t *dev, uint32_t port, uint32_t value)
{
    return cvdr_locked_port_update(__func__, dev, port, CVDR_VP_WR_NUM, CVDR_VP_WR_AXI(port), CVDR_AXI_MASK, value);
}

static int cvdr_set_axi_config_vp_rd(cvdr_dev_t *dev, uint32_t port, uint32_t value)
{
    return cvdr_locked_port_update(__func__, dev, port, CVDR_VP_RD_NUM, CVDR_VP_RD_AXI(port), CVDR_AXI_MASK, value);
}

static int cvdr_set_spare(cvdr_dev_t *dev, const uint32_t *words)
{
    int ret = cvdr_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    if (words == nullptr) {
        return cvdr_missing(__func__, dev, "NULL == words");
    }
    // Whole words are written without reading the old ones, so the caller must supply all four.
    for (uint32_t i = 0; i < CVDR_SPARE_WORDS; i++) {
        hw_reg_write32(cvdr_base(dev) + CVDR_SPARE(i), words[i]);
    }
    return cvdr_unlock(dev);
}

static int cvdr_set_reset_trigger(cvdr_dev_t *dev)
{
    int ret = cvdr_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    // Only starts the reset and returns at once. The outcome is read separately through
    // get_reset_result.
    hw_reg_write32(cvdr_base(dev) + CVDR_RESET_TRIGGER, 1u);
    return cvdr_unlock(dev);
}

static int cvdr_get_reset_result(cvdr_dev_t *dev, uint32_t *result)
{
    int ret = cvdr_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    if (result == nullptr) {
        return cvdr_missing(__func__, dev, "NULL == result");
    }
    *result = hw_reg_read32(cvdr_base(dev) + CVDR_RESET_RESULT);
    return cvdr_unlock(dev);
}

// Read ports count their IDs from 0 again: the two port kinds fetch through
// separate ID spaces.
static int cvdr_init_port_id(cvdr_dev_t *dev, uint32_t flag)
{
    int ret = cvdr_lock(__func__, dev);
    if (ret != 0) {
        return ret;
    }
    // One lock covers both loops, so no other holder of it sees the ports half numbered. Each port
    // owns an even and odd pair, 2p and 2p+1: port 25 gets 50 and 51, or 0x3332. This is the same
    // numbering the prefetch setters use, so the two must change together.
    uint32_t base = cvdr_base(dev);
    const uint32_t mask = CVDR_PREFETCH_FIRST_MASK | CVDR_PREFETCH_SECOND_MASK | CVDR_PREFETCH_FLAG;
    for (uint32_t p = 0; p < CVDR_VP_WR_NUM; p++) {
        uint32_t v = (2u * p) | (2u * p + 1u) << 8 | (flag & 1u) << 31;
        cvdr_update(base + CVDR_VP_WR_PREFETCH(p), mask, v);
    }
    for (uint32_t p = 0; p < CVDR_VP_RD_NUM; p++) {
        uint32_t v = (2u * p) | (2u * p + 1u) << 8 | (flag & 1u) << 31;
        cvdr_update(base + CVDR_VP_RD_PREFETCH(p), mask, v);
    }
    return cvdr_unlock(dev);
}

static int cvdr_do_config(cvdr_dev_t *dev, cvdr_cfg_t *table)
{
    if (dev == nullptr || table == nullptr) {
        ISP_LOGE(CVDR_TAG, "[%s]: input param is invalid!!\n", __func__);
        return -1;
    }
    // No lock is taken here, because each setter called below takes it itself. Other users of the
    // lock can therefore get in between two records of one table.
    int ret;
    cvdr_global_cfg_t *g = &table->global;
    if (g->to_use != 0u) {
        ret = dev->ops->set_config(dev, g->du_wr_thr, g->stall_du_thr, g->max_axi_rd_id, g->max_axi_wr_tx);
        if (ret != 0) {
            ISP_LOG_FAILED(CVDR_TAG, "dev->ops->set_config(dev, du_wr_thr, stall_du_thr, max_axi_rd_id, max_axi_wr_tx)");
            return ret;
        }
        ret = dev->ops->set_wr_pressure_mask(dev, g->wr_pressure_mask);
        if (ret != 0) {
            ISP_LOG_FAILED(CVDR_TAG, "dev->ops->set_wr_pressure_mask(dev, wr_pressure_mask)");
            return ret;
        }
        // Cleared only after both global setters succeed. If the second fails, the record stays
        // flagged and a repeated call writes both again.
        g->to_use = 0;
    }
    for (uint32_t i = 0; i < CVDR_VP_WR_NUM; i++) {
        cvdr_vp_wr_cfg_t *p = &table->vp_wr_cfg[i];
        if (p->to_use == 0u) {
            continue;
        }
        ret = dev->ops->set_vp_wr_ready(dev, i, &p->fmt, p->fs);
        if (ret != 0) {
            ISP_LOG_FAILED(CVDR_TAG, "dev->ops->set_vp_wr_ready(dev, i, &(table->vp_wr_cfg[i].fmt), table->vp_wr_cfg[i].fs)");
            return ret;
        }
        // Clearing the flag marks the port as done, so calling again with the same table after a
        // failure resumes with the records still pending, and a table fully applied writes nothing
        // until it is flagged again.
        p->to_use = 0;
    }
    // The index is signed because the loop ends by going below zero, which an unsigned one could
    // never do.
    for (int i = CVDR_VP_RD_NUM - 1; i >= 0; i--) {
        cvdr_vp_rd_cfg_t *p = &table->vp_rd_cfg[i];
        if (p->to_use == 0u) {
            continue;
        }
        ret = dev->ops->set_vp_rd_ready(dev, (uint32_t)i, &p->fmt, p->fs);
        if (ret != 0) {
            ISP_LOG_FAILED(CVDR_TAG, "dev->ops->set_vp_rd_ready(dev, i, &(table->vp_rd_cfg[i].fmt), table->vp_rd_cfg[i].fs)");
            return ret;
        }
        p->to_use = 0;
    }
    // The table's NR read ports come last. The NR write port, the AXI settings and the prefetch
    // words are not touched by this entry and need their own calls.
    for (uint32_t i = 0; i < CVDR_NR_RD_NUM; i++) {
        cvdr_nr_rd_cfg_t *cfg = &table->nr_rd_cfg[i];
        if (cfg->to_use == 0u) {
            continue;
        }
        ret = dev->ops->set_nr_rd_config(dev, i, cfg->du, cfg->limitter, cfg->en);
        if (ret != 0) {
            ISP_LOG_FAILED(CVDR_TAG, "dev->ops->set_nr_rd_config(dev, i, cfg->du, cfg->limitter, cfg->en)");
            return ret;
        }
        cfg->to_use = 0;
    }
    return 0;
}

// The per-frame entry reaches its setters through this table, so replacing a slot changes what a
// frame does too. The empty slot is a null pointer that keeps the later slots in position and must
// not be called.
static const cvdr_ops_t cvdr_ops = {
    .set_config = cvdr_set_config,
    .set_wr_pressure_mask = cvdr_set_wr_pressure_mask,
    .set_debug_enable = cvdr_set_debug_enable,
    .get_debug_info = cvdr_get_debug_info,
    .empty_slot = nullptr,
    .set_nr_wr_config = cvdr_set_nr_wr_config,
    .set_nr_rd_config = cvdr_set_nr_rd_config,
    .set_vp_wr_ready = cvdr_set_vp_wr_ready,
    .set_vp_wr_prefetch = cvdr_set_vp_wr_prefetch,
    .set_vp_rd_ready = cvdr_set_vp_rd_ready,
    .set_vp_rd_prefetch = cvdr_set_vp_rd_prefetch,
    .set_axi_config_nr_wr = cvdr_set_axi_config_nr_wr,
    .set_axi_config_nr_rd = cvdr_set_axi_config_nr_rd,
    .set_axi_config_vp_wr = cvdr_set_axi_config_vp_wr,
    .set_axi_config_vp_rd = cvdr_set_axi_config_vp_rd,
    .set_spare = cvdr_set_spare,
    .set_reset_trigger = cvdr_set_reset_trigger,
    .get_reset_result = cvdr_get_reset_result,
    .init_port_id = cvdr_init_port_id,
    .do_config = cvdr_do_config,
};

static void cvdr_dump(hw_dev *dev)
{
    if (dev == nullptr) {
        ISP_LOGE(CVDR_TAG, "[%s] NULL parameters!\n", __func__);
        return;
    }
    // The last offset, 0x0AC, is the configuration word of write port 9 (0x01C plus 9 times 16),
    // so the range given stops short of the read ports.
    isp_block_dump_regs(CVDR_TAG, __func__, LOG_LEVEL_D, cvdr_base(reinterpret_cast<cvdr_dev_t *>(dev)), CVDR_GLOBAL,
                        CVDR_DUMP_LAST);
}

static const hw_dev_ops s_cvdr_dev_ops = {isp_block_open_nop, isp_block_release_nop, cvdr_dump};

#define CVDR_HEAD(dev_id) \
    {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = &s_cvdr_dev_ops, .node = {}, .mutex = nullptr}

// Both instances share one operation table and differ only in id, which is what cvdr_base uses to
// tell them apart.
cvdr_dev_t g_cvdrs[2] = {
    {.dev = CVDR_HEAD(ISP_CVDR_RT), .ops = &cvdr_ops},
    {.dev = CVDR_HEAD(ISP_CVDR_SRAM), .ops = &cvdr_ops},
};

static const isp_block_texts s_cvdr_texts = {
    .tag = CVDR_TAG,
    .get_text = "hw_get(&cvdr->dev)",
    .dup_text = "NULL != hw_query_by_id(cvdr->dev.id)",
    .register_text = {"cvdr_dev_register(&g_cvdrs[0])", "cvdr_dev_register(&g_cvdrs[1])"},
    .unregister_text = {"cvdr_dev_unregister(&g_cvdrs[0])", "cvdr_dev_unregister(&g_cvdrs[1])"},
};

cvdr_dev_t *cvdr_dev_query(uint32_t id)
{
    // The cast is valid because the head is the first member, but nothing here checks the device
    // kind, so the id must be one of the two router ids.
    return reinterpret_cast<cvdr_dev_t *>(isp_block_query(id));
}

int cvdr_dev_get(cvdr_dev_t *cvdr)
{
    // A null device gives 1 here, not -1, so callers should test for nonzero. The put below
    // returns the same value but logs nothing.
    if (cvdr == nullptr) {
        ISP_LOG_FAILED(CVDR_TAG, "NULL == cvdr");
        return 1;
    }
    return isp_block_get(&s_cvdr_texts, __func__, &cvdr->dev);
}

int cvdr_dev_put(cvdr_dev_t *cvdr)
{
    return cvdr == nullptr ? 1 : isp_block_put(&cvdr->dev);
}

int cvdr_dev_register(cvdr_dev_t *cvdr)
{
    // Unlike get and put, registering and unregistering do not test the pointer; the caller must
    // pass a real device.
    return isp_block_register(&s_cvdr_texts, __func__, &cvdr->dev);
}

int cvdr_dev_unregister(cvdr_dev_t *cvdr)
{
    return isp_block_unregister(&s_cvdr_texts, __func__, &cvdr->dev);
}

// The shared module helper works on untyped pointers, so these two adapters restore the type. That
// is correct only while the list below holds nothing but cvdr_dev_t addresses.
static int cvdr_reg_thunk(void *d)
{
    return cvdr_dev_register(static_cast<cvdr_dev_t *>(d));
}

static int cvdr_unreg_thunk(void *d)
{
    return cvdr_dev_unregister(static_cast<cvdr_dev_t *>(d));
}

// The order matches the register and unregister texts above, so that a failure is logged under the
// right instance. The count of 2 passed by the init and exit functions must follow the length of
// this list.
static void *const s_cvdr_dev_list[] = {&g_cvdrs[0], &g_cvdrs[1]};

int cvdr_dev_module_init(void)
{
    return isp_block_module_init(&s_cvdr_texts, __func__, cvdr_reg_thunk, s_cvdr_dev_list, 2);
}

void cvdr_dev_module_exit(void)
{
    isp_block_module_exit(&s_cvdr_texts, __func__, cvdr_unreg_thunk, s_cvdr_dev_list, 2);
}

device_initcall_order(DEVICE_ORDER_ISP_CVDR, cvdr_dev_module_init, cvdr_dev_module_exit);
