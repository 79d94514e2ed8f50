// The sensor driver skeleton: what every driver does the same way, logged
// under the driver's own tag.
#include <cstring>

#include "drivers/csi2if.h"
#include "drivers/flash.h"
#include "drivers/i2c.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"
#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/cis_tmpl.h"

// Implements the operations sensor drivers share, steered by the driver description in each
// object's private data: its flags switch optional steps, its tag and prefix shape the log lines.
// Opening takes the CSI-2 receiver, then the flash if flagged, powers the sensor and last binds
// the lens parts; release gives back the actuator, the receiver and the flash, then powers off.
// Format selection records a row index in the private data, and the getters read that row from the
// table cis_drv_modes picks. Lens calls go through the table pointer held here, null until the
// actuator layer registers one.
static const cis_lens_ops_t *s_lens_ops = nullptr;

// Builds the name a log line carries: the driver's prefix with `op` when there is a prefix, else
// `func` alone. A null object is accepted, so operations can form the name before they check their
// arguments.
cis_fn_t cis_op(const cis_dev_t *cis, const char *op, const char *func)
{
    const cis_priv_t *p = cis == nullptr ? nullptr : cis_priv(cis);
    if (p == nullptr || p->drv == nullptr || p->drv->prefix == nullptr) {
        return cis_fn(func);
    }
    return cis_fn_t{p->drv->prefix, op};
}

// Takes g_cis_mutex, which is declared with the sensor registry and is not per object, so OTP work
// on one sensor holds off every other user of that mutex. A failure shows only in the log, under
// the caller's tag.
void cis_otp_lock(const char *tag, cis_fn_t fn)
{
    if (os_mutex_lock(g_cis_mutex) != 0) {
        CIS_LOG_FAILED_FN(tag, fn, "os_mutex_lock(g_cis_mutex)");
    }
}

void cis_otp_unlock(const char *tag, cis_fn_t fn)
{
    if (os_mutex_unlock(g_cis_mutex) != 0) {
        CIS_LOG_FAILED_FN(tag, fn, "os_mutex_unlock(g_cis_mutex)");
    }
}

// Keeps the pointer, not a copy, so the table must outlive every lens call. A later registration
// replaces the earlier one, and its single entries may be null because the callers here test them.
void cis_lens_ops_register(const cis_lens_ops_t *ops)
{
    s_lens_ops = ops;
}

const cis_lens_ops_t *cis_lens_ops(void)
{
    return s_lens_ops;
}

// Tests that `len` bytes from `p` lie in one mapped block: the last byte's physical address,
// computed from the first byte's, must map back to exactly p + len - 1. Two regions that are
// neighbours only in one address space fail this. Null and empty blocks are refused.
bool cis_ap_mem_ok(const void *p, uint32_t len)
{
    if (p == nullptr || len == 0) {
        return false;
    }
    uint32_t first = hw_virt_to_phys(p);
    // A physical address of 0 is taken as no translation. The second test catches a block running
    // past the 32-bit end: first 0xFFFFFFF0 with len 0x20 gives 0x0000000F, which is below first.
    if (first == 0 || first + (len - 1) < first) {
        return false;
    }
    // One region from the first byte to the last.
    return hw_phys_to_virt(first + (len - 1)) == static_cast<const uint8_t *>(p) + (len - 1);
}

// Returns a row's register list after checking its memory. `*count` is set even when the result is
// null, so the caller can tell an empty list (count 0) from one that cannot be read (count above
// 0).
const cis_reg_cfg_t *cis_drv_cfgs(const cis_info_t *entry, uint32_t *count)
{
    // The row lies in the application processor's memory: each field is
    // read once, so what is checked is what is used.
    uint32_t n = entry == nullptr ? 0 : entry->count;
    uint32_t addr = entry == nullptr ? 0 : entry->cfgs;
    *count = n;
    // Entries counted without an address cannot be read either: the caller
    // answers them as it answers any list it cannot read, never as written.
    if (n == 0 || addr == 0) {
        return nullptr;
    }
    // The product is formed in 64 bits because a 32-bit one could wrap to a small size: 0x40000001
    // entries of 4 bytes would become 4 and pass the memory check as a single entry.
    uint64_t bytes = (uint64_t)n * sizeof(cis_reg_cfg_t);
    if (bytes > 0xFFFFFFFFu) {
        return nullptr;
    }
    const void *p = hw_phys_to_virt(addr);
    return cis_ap_mem_ok(p, (uint32_t)bytes) ? static_cast<const cis_reg_cfg_t *>(p) : nullptr;
}

// A table built into the driver wins over the one stored by cis_drv_set_sensor_info, which is used
// only when the driver has none. The count is 0 whenever the result is null. The object itself
// must not be null.
cis_info_t *cis_drv_modes(const cis_dev_t *cis, uint32_t *count)
{
    cis_priv_t *priv = cis_priv(cis);
    if (priv != nullptr && priv->drv != nullptr && priv->drv->modes != nullptr) {
        *count = priv->drv->modes_cnt;
        return priv->drv->modes;
    }
    *count = cis->info == nullptr ? 0 : cis->info_cnt;
    return cis->info;
}

// Returns a pointer into the live mode table, not a copy. The index is checked on each call
// because the table can be exchanged after a selection without the index being reset: index 5 left
// over with a new table of 3 rows is refused here.
cis_info_t *cis_drv_cur_mode_fn(cis_fn_t fn, const cis_dev_t *cis)
{
    uint32_t cnt = 0;
    cis_info_t *modes = cis_drv_modes(cis, &cnt);
    cis_priv_t *priv = cis_priv(cis);
    if (priv == nullptr || modes == nullptr || priv->idx >= cnt) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn,
                          priv != nullptr && priv->drv != nullptr ? priv->drv->idx_fail_text : "idx >= cis->info_cnt");
        return nullptr;
    }
    return &modes[priv->idx];
}

// Converts a time to lines as usecs * frame_length / min_frame_interval, rounding down: with 3000
// lines per 33333 us, 66666 us gives 6000. The product needs 64 bits, since 2000000 us * 3000 is
// already beyond 32. A row with a zero interval gives 0 lines.
uint64_t cis_drv_interval_lines(const cis_info_t *mode, uint32_t usecs)
{
    // A row may lie in the application processor's memory: the divisor is
    // read once, where it is tested (a row without a minimum frame interval
    // would divide by zero).
    uint32_t mfi = mode->min_frame_interval;
    return mfi == 0 ? 0 : (uint64_t)usecs * mode->frame_length / mfi;
}

uint32_t cis_drv_usecs_to_lines(const cis_info_t *mode, uint32_t usecs)
{
    return (uint32_t)cis_drv_interval_lines(mode, usecs);
}

// The signed adjustment is added modulo 2^32, so a negative one subtracts: 3000 lines with adjust
// -4 give 2996. Nothing stops the sum from wrapping below zero or from exceeding 16 bits.
uint32_t cis_drv_interval_vts(const cis_info_t *mode, uint32_t usecs, int32_t adjust)
{
    return (uint32_t)cis_drv_interval_lines(mode, usecs) + (uint32_t)adjust;
}

// Saturates rather than truncates: 0x10000 cut to 16 bits would become 0, the shortest value
// instead of the longest.
uint32_t cis_drv_field16(uint32_t value)
{
    return value > 0xFFFFu ? 0xFFFFu : value;
}

// Returns the frame length a long exposure needs, or 0 when `vts` already suffices. With vts 3000
// and margin 8, 2990 lines fit (2998) and give 0, while 3000 lines give 3008.
uint32_t cis_drv_shift_expo_vts(uint32_t vts, uint32_t lines, bool clipped, uint32_t margin)
{
    // A clipped exposure gets the fixed CIS_SHIFT_CLIP_LINES, unless the frame length is already
    // 0xFFFF or more.
    if (clipped) {
        return vts > 0xFFFEu ? 0u : CIS_SHIFT_CLIP_LINES;
    }
    if (lines + margin <= vts) {
        return 0;
    }
    // From CIS_SHIFT_CLIP_LINES upwards the line count is returned without the margin.
    return lines > CIS_SHIFT_CLIP_LINES - 1u ? lines : lines + margin;
}

// Marks the four cached register values as unknown, for use when the sensor's registers may no
// longer match them.
void cis_drv_clear_caches(cis_priv_t *priv)
{
    priv->cache_expo = CIS_CACHE_NONE;
    priv->cache_dgain_h = CIS_CACHE_NONE;
    priv->cache_dgain_l = CIS_CACHE_NONE;
    priv->cache_again = CIS_CACHE_NONE;
}

// Writes 0 to the hold register after a failed sequence and hands back the caller's `ret`. The
// result of this write is dropped so that it cannot hide the first error.
int cis_drv_hold_abandon(cis_dev_t *cis, uint16_t hold_reg, int ret)
{
    (void)i2c_write_reg(&cis->i2c_c, hold_reg, 0);
    return ret;
}

// Keeps the entry only if `written` equals it, because then the register holds that value whether
// or not the write arrived. Any other value leaves the entry unknown; the new value is not stored.
void cis_drv_cache_forget(uint32_t *entry, uint32_t written)
{
    if (*entry != written) {
        *entry = CIS_CACHE_NONE;
    }
}

// Each gain entry is judged on its own, so a changed analog value does not discard matching
// digital bytes. The exposure entry is left alone.
void cis_drv_cache_forget_gains(cis_priv_t *priv, uint32_t again, uint32_t dgain_h, uint32_t dgain_l)
{
    cis_drv_cache_forget(&priv->cache_again, again);
    cis_drv_cache_forget(&priv->cache_dgain_h, dgain_h);
    cis_drv_cache_forget(&priv->cache_dgain_l, dgain_l);
}

// Addresses of the high bytes; the low byte follows at the next address.
#define CACHE_REG_EXPO 0x0202u
#define CACHE_REG_AGAIN 0x0204u
#define CACHE_REG_DGAIN 0x020Eu

// Keeps the caches honest when a register list writes one byte of a cached register. With 0x0BB8
// cached for exposure, writing 0x0B to 0x0202 rebuilds 0x0BB8 and the entry stays; writing 0x0C
// gives 0x0CB8 and the entry is dropped. An entry that is already unknown stays unknown.
void cis_drv_cache_list_entry(cis_priv_t *priv, uint16_t reg, uint8_t val, uint32_t dgain_len)
{
    uint32_t *entry;
    uint32_t shift = 0;
    if (reg == CACHE_REG_EXPO || reg == CACHE_REG_EXPO + 1u) {
        entry = &priv->cache_expo;
        shift = reg == CACHE_REG_EXPO ? 8u : 0u;
    } else if (reg == CACHE_REG_AGAIN || reg == CACHE_REG_AGAIN + 1u) {
        entry = &priv->cache_again;
        shift = reg == CACHE_REG_AGAIN ? 8u : 0u;
    } else if (reg >= CACHE_REG_DGAIN && reg < CACHE_REG_DGAIN + dgain_len) {
        // Even offsets are high bytes and odd ones low bytes, each cached separately, hence no
        // shift. With dgain_len 8 the range runs from 0x020E to 0x0215, and its four pairs are all
        // compared with the same two entries.
        entry = (reg - CACHE_REG_DGAIN) % 2u == 0 ? &priv->cache_dgain_h : &priv->cache_dgain_l;
    } else {
        return;
    }
    // The register then holds the cached value with this byte in place.
    cis_drv_cache_forget(entry, (*entry & ~(0xFFu << shift)) | (uint32_t)val << shift);
}

// Splits a gain with 8 fraction bits into its two register bytes: 0x0180, which is 1.5, becomes
// 0x01 and 0x80. Values past 0xFFFF are clamped, as 0x10000 would otherwise come out as 0 and 0.
void cis_drv_dgain_bytes(uint32_t q8, uint8_t *int_byte, uint8_t *frac_byte)
{
    if (q8 > 0xFFFFu) {
        q8 = 0xFFFFu;
    }
    *int_byte = (uint8_t)(q8 >> 8);
    *frac_byte = (uint8_t)q8;
}

// Inverts a ratio in which 0x400 stands for 1.0: 0x400 gives 0x400, and 0x200 gives 0x800. Ratios
// of 0x10 and below reach the clamp. The caller must pass a non-zero ratio, as it is the divisor.
uint32_t cis_drv_wb_gain(uint32_t ratio)
{
    uint32_t gain = 0x100000u / ratio;
    return gain > 0xFFFFu ? 0xFFFFu : gain;
}

// ---- open and release ---------------------------------------------------------------------------

static void cis_bind_lens(cis_dev_t *cis, const cis_drv_t *drv, cis_fn_t fn)
{
    // Zero-based number of the bus the lens parts are looked up on. The override already is such a
    // number, while the client's id is counted from SENSOR_A.
    uint32_t index;
    if (cis->i2c_override != -1) {
        CIS_LOGI_FN(drv->tag, fn, "dev:%s override VCM inferface:I2C-%c\n", cis->name, 'A' + (int)cis->i2c_override);
        index = (uint32_t)cis->i2c_override;
    } else {
        index = cis->i2c_c.dev.id - SENSOR_A;
    }
    const cis_lens_ops_t *lens = s_lens_ops;
    // Tries the three names in order and keeps the first actuator that is both found and acquired;
    // one that is found but cannot be acquired gives way to the next name.
    if ((drv->flags & CIS_DRV_VCM) != 0) {
        cis->vcm = nullptr;
        for (uint32_t n = 0; n < 3 && lens != nullptr && lens->vcm_query != nullptr; n++) {
            // An empty name would match every actuator by prefix.
            if (cis->vcm_name[n][0] == '\0') {
                continue;
            }
            vcm_dev_t *vcm = lens->vcm_query(cis->vcm_name[n], index);
            if (vcm == nullptr) {
                continue;
            }
            if (lens->vcm_set_sensor_name != nullptr && (drv->flags & CIS_DRV_VCM_NAME) != 0) {
                lens->vcm_set_sensor_name(vcm, cis->name);
            }
            if (lens->vcm_get != nullptr && lens->vcm_get(vcm) == 0) {
                cis->vcm = vcm;
                break;
            }
        }
        // A missing actuator is logged but does not fail the open. The lens operations then answer
        // CIS_EINVAL, because cis->vcm stays null.
        if (cis->vcm == nullptr) {
            CIS_LOG_FAILED_FN(drv->tag, fn, "NULL == cis->vcm");
        }
    }
    if ((drv->flags & CIS_DRV_OIS) != 0) {
        cis->ois = nullptr;
        for (uint32_t n = 0; n < 3 && lens != nullptr && lens->ois_query != nullptr; n++) {
            if (cis->ois_name[n][0] == '\0') {
                continue;
            }
            // No acquire call follows the query here, and release makes no matching call for this
            // controller.
            cis->ois = lens->ois_query(cis->ois_name[n], index);
            if (cis->ois != nullptr) {
                break;
            }
        }
        if (cis->ois == nullptr) {
            CIS_LOG_FAILED_FN(drv->tag, fn, "NULL == cis->ois");
        }
    }
}

// With CIS_DRV_POWER_SLOT the call goes through the object's table, so a driver's own operation
// runs and an empty slot counts as a failure (CIS_ENOSYS). Without the flag the shared function is
// called whatever the slot holds.
static int cis_power(cis_dev_t *cis, const cis_drv_t *drv, uint32_t on_off, cis_fn_t fn)
{
    int ret;
    if ((drv->flags & CIS_DRV_POWER_SLOT) != 0) {
        ret = cis_dev_call(cis, power_on_off, on_off);
    } else {
        ret = cis_drv_power_on_off(cis, on_off);
    }
    if (ret != 0) {
        const char *text = drv->power_fail_text[on_off != 0 ? 1 : 0];
        if (text == nullptr) {
            text = on_off != 0 ? "cis_dev_call(cis, power_on_off, 1)" : "cis_dev_call(cis, power_on_off, 0)";
        }
        CIS_LOG_FAILED_FN(drv->tag, fn, text);
    }
    return ret;
}

// Clears each pointer after giving the device back, so a second call does nothing and a partly
// opened object can be passed too.
void cis_drv_put_hw(cis_dev_t *cis)
{
    if (cis->csi2if != nullptr) {
        (void)csi2if_put(cis->csi2if);
        cis->csi2if = nullptr;
    }
    if (cis->flash != nullptr) {
        (void)flash_dev_put(cis->flash);
        cis->flash = nullptr;
    }
}

// Returns 0, 1 when a receiver or flash is not found, or the error of the step that failed. The
// order matters to callers: a failed power-on returns before any lens part is looked up.
int cis_drv_open(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr || cis_priv(cis) == nullptr || cis_priv(cis)->drv == nullptr) {
        ISP_LOGE("CIS_IF", "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    const cis_fn_t fn = CIS_OP(cis, "open");
    const cis_drv_t *drv = cis_priv(cis)->drv;
    uint32_t id;
    // This override is a full receiver id, unlike i2c_override, which counts from 0. Without it
    // the receiver follows the client: id SENSOR_A + 1 selects ISP_CSI2IF_A + 1.
    if (cis->csi2if_override != -1) {
        CIS_LOGI_FN(drv->tag, fn, "dev:%s override csi2 inferface:CSI2-%c\n", cis->name,
                    'A' + (int)cis->csi2if_override - ISP_CSI2IF_A);
        id = (uint32_t)cis->csi2if_override;
    } else {
        id = ISP_CSI2IF_A + (cis->i2c_c.dev.id - SENSOR_A);
    }
    cis->csi2if = csi2if_query(id);
    if (cis->csi2if == nullptr) {
        CIS_LOG_FAILED_FN(drv->tag, fn, "NULL == cis->csi2if");
        return 1;
    }
    int ret = csi2if_get(cis->csi2if);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(drv->tag, fn, "csi2if_get(cis->csi2if)");
        // The receiver was found but not acquired, so the pointer is cleared to keep
        // cis_drv_put_hw from giving back something never taken. The flash below is treated alike.
        cis->csi2if = nullptr;
        return ret;
    }
    // A failure from here on ends open with what it took still taken.
    if ((drv->flags & CIS_DRV_FLASH) != 0) {
        cis->flash = flash_dev_query(ISP_FLASH);
        if (cis->flash == nullptr) {
            CIS_LOG_FAILED_FN(drv->tag, fn, "NULL == cis->flash");
            return 1;
        }
        ret = flash_dev_get(cis->flash);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(drv->tag, fn, "flash_dev_get(cis->flash)");
            cis->flash = nullptr;
            return ret;
        }
    }
    ret = cis_power(cis, drv, 1, fn);
    if (ret != 0) {
        return ret;
    }
    if ((drv->flags & (CIS_DRV_VCM | CIS_DRV_OIS)) != 0) {
        cis_bind_lens(cis, drv, fn);
    }
    return 0;
}

// Undoes an open and returns the power-off result alone; the results of giving devices back are
// dropped. The actuator goes first, while the sensor is still powered, and its pointer is cleared
// even if no lens table is registered.
int cis_drv_release(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr || cis_priv(cis) == nullptr || cis_priv(cis)->drv == nullptr) {
        ISP_LOGE("CIS_IF", "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    const cis_drv_t *drv = cis_priv(cis)->drv;
    if (cis->vcm != nullptr) {
        if (s_lens_ops != nullptr && s_lens_ops->vcm_put != nullptr) {
            (void)s_lens_ops->vcm_put(cis->vcm);
        }
        cis->vcm = nullptr;
    }
    cis_drv_put_hw(cis);
    return cis_power(cis, drv, 0, CIS_OP(cis, "release"));
}

void cis_drv_dump(hw_dev *d)
{
    (void)d;
}

int cis_drv_power_on_off(cis_dev_t *cis, uint32_t on_off)
{
    if (cis == nullptr) {
        CIS_LOGE(cis_tag(cis), "invalid arguments\n");
        return CIS_EINVAL;
    }
    int ret = __do_cis_power(cis->i2c_c.dev.id - SENSOR_A, on_off);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), CIS_OP(cis, "power_on_off"),
                          "__do_cis_power(cis->i2c_c.dev.id - SENSOR_A, on_off)");
    }
    return ret;
}

// Works only while the object holds a receiver, which cis_drv_open takes and cis_drv_put_hw gives
// back; otherwise it answers CIS_EINVAL. Only the low 8 bits of `lanes` are passed on.
int cis_drv_csi2if_enable(cis_dev_t *cis, uint32_t lanes, uint32_t x)
{
    if (cis == nullptr || cis->csi2if == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "csi2if_enable"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    return csi2if_enable(cis->csi2if, (uint8_t)lanes, x);
}

// Stops the receiver but keeps it acquired, so it can be enabled again without another open.
int cis_drv_csi2if_disable(cis_dev_t *cis)
{
    if (cis == nullptr || cis->csi2if == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "csi2if_disable"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    return csi2if_stop(cis->csi2if);
}

int cis_drv_i2c_read(cis_dev_t *cis, uint16_t addr, uint8_t *val)
{
    if (cis == nullptr || val == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "i2c_read"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    int ret = i2c_read_reg(&cis->i2c_c, addr, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), CIS_OP(cis, "i2c_read"), "i2c_read_reg(&cis->i2c_c, addr, val)");
    }
    return ret;
}

int cis_drv_i2c_write(cis_dev_t *cis, uint16_t addr, uint8_t val)
{
    if (cis == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "i2c_write"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    int ret = i2c_write_reg(&cis->i2c_c, addr, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), CIS_OP(cis, "i2c_write"), "i2c_write_reg(&cis->i2c_c, addr, val)");
    }
    return ret;
}

// Reads both gains even if the first read fails, and returns the first error. The analog gain has
// 9 bits: bytes 0x01 and 0x40 give 0x140, and the upper seven bits of the first byte are ignored.
// The outputs are written in any case, so check the result before using them; no pointer is
// checked here.
int cis_drv_read_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain)
{
    uint8_t a[2] = {0, 0}, d[2] = {0, 0};
    int ret = i2c_block_read_reg(&cis->i2c_c, 0x0204, a, 2);
    int ret_d = i2c_block_read_reg(&cis->i2c_c, 0x020E, d, 2);
    *again = (uint16_t)((a[0] & 1u) << 8 | a[1]);
    *dgain = (uint16_t)(d[0] << 8 | d[1]);
    // A register that could not be read is answered with its error, not
    // with a gain of 0 reported as read.
    return ret != 0 ? ret : ret_d;
}

// Reports success without touching `info`, so the caller must not expect it to be filled.
int cis_drv_get_info_for_algo(cis_dev_t *cis, void *info)
{
    (void)cis;
    (void)info;
    return 0;
}

// ---- mode selection ------------------------------------------------------------------------------

void cis_drv_log_fmt_request_fn(cis_fn_t fn, const char *tag, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                                uint32_t min_h, uint32_t mode, bool range)
{
    // The ratio is used for the log line alone. For a range it is that of the minimum size;
    // 4000x3000 gives 1 and 1920x1080 gives 0.
    uint32_t ratio = range ? cis_get_resolution_ratio(min_w, min_h) : cis_get_resolution_ratio(max_w, max_h);
    if (range) {
        CIS_LOGI_FN(tag, fn, "fmt maxW=%d, maxH=%d, minW=%d, minH=%d, mode=%d, ratio=%d\n", (int)max_w, (int)max_h,
                    (int)min_w, (int)min_h, (int)mode, (int)ratio);
    } else {
        CIS_LOGI_FN(tag, fn, "fmt w=%d, h=%d, mode=%d, ratio=%d\n", (int)max_w, (int)max_h, (int)mode, (int)ratio);
    }
}

// Common walk behind set_fmt and select_fmt. It records the chosen row and writes no sensor
// register. The flags come as a parameter, so a caller may pass others than the driver's own;
// private data and driver description must exist. When no row matches it returns 1 and the earlier
// selection stays in force.
int cis_drv_fmt_fn(cis_fn_t fn, cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                   uint32_t min_h, uint32_t mode, bool range, uint32_t flags)
{
    cis_priv_t *priv = cis_priv(cis);
    const cis_drv_t *drv = priv->drv;
    if ((flags & CIS_DRV_QUIET) == 0) {
        cis_drv_log_fmt_request_fn(fn, drv->tag, max_w, max_h, min_w, min_h, mode, range);
    }
    uint32_t cnt = 0;
    cis_info_t *modes = cis_drv_modes(cis, &cnt);
    // The walk never takes a reserved row; the use-case-4 rule takes its row
    // untested and logs no size line.
    bool mode4 = (flags & CIS_DRV_MODE4) != 0 && mode == 4;
    // A missing table has a count of 0, so i equals cnt and the test below treats it like a walk
    // without a match.
    uint32_t i = modes == nullptr ? cnt
                                  : cis_tmpl_fmt_scan(modes, cnt, bits, max_w, max_h, min_w, min_h, mode,
                                                      (range ? CIS_FMT_RANGE : 0u) | CIS_FMT_NO_RESERVED |
                                                          ((flags & CIS_DRV_MODE4) != 0 ? CIS_FMT_MODE4 : 0u) |
                                                          ((flags & CIS_DRV_COMPARE_BITS) != 0 ? CIS_FMT_BITS : 0u));
    if (i >= cnt) {
        CIS_LOG_FAILED_FN(drv->tag, fn, drv->walk_fail_text);
        return 1;
    }
    if (!mode4) {
        CIS_LOGI_FN(drv->tag, fn, "fmt idx = %d, sw=%d, sh=%d\n", (int)i, (int)modes[i].width, (int)modes[i].height);
    }
    priv->idx = i;
    // Changes the table row itself, so cis_drv_get_cur_fmt later reports the requested bits and
    // the value stays for following walks.
    if ((flags & CIS_DRV_WRITE_BITS) != 0) {
        modes[i].bits = bits;
    }
    CIS_LOGD_FN(drv->tag, fn, "fmt idx = %d\n", (int)i);
    return 0;
}

static bool cis_fmt_args_ok(cis_dev_t *cis, uint32_t bits, cis_fn_t fn)
{
    if (cis == nullptr || cis_priv(cis) == nullptr || cis_priv(cis)->drv == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), fn, "invalid arguments\n");
        return false;
    }
    // The range test stands first so that CIS_BITS is evaluated only for values below 32; the mask
    // then decides which of these the driver accepts.
    if (bits >= 32 || (cis_priv(cis)->drv->bits_mask & CIS_BITS(bits)) == 0) {
        CIS_LOGE_FN(cis_tag(cis), fn, "invalid arguments\n");
        return false;
    }
    return true;
}

int cis_drv_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode)
{
    const cis_fn_t fn = CIS_OP(cis, "set_fmt");
    if (!cis_fmt_args_ok(cis, bits, fn)) {
        return CIS_EINVAL;
    }
    return cis_drv_fmt_fn(fn, cis, bits, width, height, 0, 0, mode, false, cis_priv(cis)->drv->flags);
}

// Differs from cis_drv_set_fmt in passing a lower size bound and in turning the range rule of the
// walk on.
int cis_drv_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w, uint32_t min_h,
                       uint32_t mode)
{
    const cis_fn_t fn = CIS_OP(cis, "select_fmt");
    if (!cis_fmt_args_ok(cis, bits, fn)) {
        return CIS_EINVAL;
    }
    return cis_drv_fmt_fn(fn, cis, bits, max_w, max_h, min_w, min_h, mode, true, cis_priv(cis)->drv->flags);
}

// ---- getters of the selected mode ------------------------------------------------------------------

// The selected entry for a getter with one output; NULL after logging.
static cis_info_t *cis_getter_mode(cis_dev_t *cis, const void *out, int *ret, cis_fn_t fn)
{
    // Sets `*ret` to CIS_EINVAL for bad arguments, 1 when no valid row is selected, and 0
    // otherwise. The getters store their output only for a non-null row, so it stays untouched on
    // failure.
    if (cis == nullptr || out == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), fn, "invalid arguments\n");
        *ret = CIS_EINVAL;
        return nullptr;
    }
    cis_info_t *m = cis_drv_cur_mode_fn(fn, cis);
    *ret = m == nullptr ? 1 : 0;
    return m;
}

int cis_drv_get_bayer_pattern(cis_dev_t *cis, uint32_t *bayer)
{
    int ret;
    cis_info_t *m = cis_getter_mode(cis, bayer, &ret, CIS_OP(cis, "get_bayer_pattern"));
    if (m != nullptr) {
        *bayer = m->bayer;
    }
    return ret;
}

int cis_drv_get_cur_fmt(cis_dev_t *cis, uint32_t *bits, uint32_t *width, uint32_t *height, uint32_t *mode)
{
    // The shared helper checks a single output pointer, here `bits`, so the other three are
    // checked first.
    if (width == nullptr || height == nullptr || mode == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "get_cur_fmt"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    int ret;
    cis_info_t *m = cis_getter_mode(cis, bits, &ret, CIS_OP(cis, "get_cur_fmt"));
    if (m != nullptr) {
        *bits = m->bits;
        *width = m->width;
        *height = m->height;
        *mode = m->mode;
    }
    return ret;
}

int cis_drv_get_min_frame_interval(cis_dev_t *cis, uint32_t *usecs)
{
    int ret;
    cis_info_t *m = cis_getter_mode(cis, usecs, &ret, CIS_OP(cis, "get_min_frame_interval"));
    if (m != nullptr) {
        *usecs = m->min_frame_interval;
    }
    return ret;
}

int cis_drv_get_min_vblank(cis_dev_t *cis, uint32_t *usecs)
{
    int ret;
    cis_info_t *m = cis_getter_mode(cis, usecs, &ret, CIS_OP(cis, "get_min_vblank"));
    if (m != nullptr) {
        *usecs = m->min_vblank;
    }
    return ret;
}

// The division rounds down: 33333 us over 3000 lines gives 11, so multiplying back yields 33000. A
// row with more lines than microseconds gives 0.
int cis_drv_get_one_line_expo_us(cis_dev_t *cis, uint32_t *usecs)
{
    int ret;
    cis_info_t *m = cis_getter_mode(cis, usecs, &ret, CIS_OP(cis, "get_one_line_expo_us"));
    if (m != nullptr) {
        // A supplied row without a frame length would divide by zero.
        uint32_t fl = m->frame_length;
        *usecs = fl == 0 ? 0 : m->min_frame_interval / fl;
    }
    return ret;
}

// Reads the line count kept in the private data and needs no selected mode, unlike
// cis_drv_get_mode_expo_lines, which returns the same value but fails with 1 when the index is not
// valid.
int cis_drv_get_expo_lines(cis_dev_t *cis, uint32_t *lines)
{
    if (cis == nullptr || lines == nullptr || cis_priv(cis) == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "get_expo_lines"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    *lines = cis_priv(cis)->expo_lines;
    return 0;
}

int cis_drv_get_mode_expo_lines(cis_dev_t *cis, uint32_t *lines)
{
    int ret;
    if (cis_getter_mode(cis, lines, &ret, CIS_OP(cis, "get_expo_lines")) != nullptr) {
        *lines = cis_priv(cis)->expo_lines;
    }
    return ret;
}

// Output height relative to the row's height in thousandths: 1500 out of 3000 gives 500. It
// multiplies before dividing, as the quotient alone would round down to 0. CIS_DRV_INNER_SCALE
// changes only the operation name in the log.
int cis_drv_get_scale_ratio(cis_dev_t *cis, uint32_t *ratio)
{
    int ret;
    const cis_priv_t *p = cis == nullptr ? nullptr : cis_priv(cis);
    bool inner = p != nullptr && p->drv != nullptr && (p->drv->flags & CIS_DRV_INNER_SCALE) != 0;
    cis_info_t *m = cis_getter_mode(cis, ratio, &ret,
                                    CIS_OP(cis, inner ? "get_sensor_inner_scale_ratio" : "get_scale_ratio"));
    if (m != nullptr) {
        // A supplied row without a height would divide by zero.
        uint32_t h = m->height;
        *ratio = h == 0 ? 0 : m->out_height * 1000u / h;
    }
    return ret;
}

// Answers with the selected row's nominal frame length; nothing is read from the sensor.
int cis_drv_get_vts(cis_dev_t *cis, uint32_t *lines)
{
    int ret;
    cis_info_t *m = cis_getter_mode(cis, lines, &ret, CIS_OP(cis, "get_vts"));
    if (m != nullptr) {
        *lines = m->frame_length;
    }
    return ret;
}

int cis_drv_get_scenario_id(cis_dev_t *cis, uint32_t *id)
{
    int ret;
    cis_info_t *m = cis_getter_mode(cis, id, &ret, CIS_OP(cis, "get_scenario_id"));
    if (m != nullptr) {
        *id = m->scenario_id;
    }
    return ret;
}

// Stores the pointer without copying, so the table must stay in place while the object uses it.
// The selected index is not reset, and a driver with a built-in table goes on using that one.
int cis_drv_set_sensor_info(cis_dev_t *cis, cis_info_t *table, uint32_t count)
{
    if (cis == nullptr || table == nullptr || count == 0) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "set_sensor_info"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    cis->info = table;
    cis->info_cnt = count;
    return 0;
}

// ---- lens slots ------------------------------------------------------------------------------------

int cis_drv_set_vcm_code(cis_dev_t *cis, uint32_t code)
{
    // cis->vcm is set only when opening bound an actuator, so this also refuses calls on a sensor
    // without one.
    if (cis == nullptr || cis->vcm == nullptr || s_lens_ops == nullptr || s_lens_ops->vcm_set_code == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "set_vcm_code"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    int ret = s_lens_ops->vcm_set_code(cis->vcm, code);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), CIS_OP(cis, "set_vcm_code"), "vcm_set_code(cis->vcm, code)");
    }
    return ret;
}

int cis_drv_get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    if (cis == nullptr || code == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "get_vcm_real_code"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    return cis_drv_vcm_real_code(cis, code);
}

// Variant for callers that have checked their arguments: it does not test `cis` or `code` for null
// and logs nothing.
int cis_drv_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    // The actuator layer's own answer for a missing actuator; without the
    // layer's table there is nothing to call.
    if (cis->vcm == nullptr || s_lens_ops == nullptr || s_lens_ops->vcm_get_real_code == nullptr) {
        return CIS_EINVAL;
    }
    // The actuator's answer, a failure included: 0 would report a read that
    // failed, and left the code unfilled, as a position read.
    return s_lens_ops->vcm_get_real_code(cis->vcm, code);
}

int cis_drv_get_vcm_temperature(cis_dev_t *cis, int32_t *temperature)
{
    if (cis == nullptr || temperature == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), CIS_OP(cis, "get_vcm_temperature"), "invalid arguments\n");
        return CIS_EINVAL;
    }
    return cis_drv_vcm_temperature(cis, temperature);
}

// As with cis_drv_vcm_real_code, the caller guarantees both pointers, and the actuator layer's
// result is passed on unchanged.
int cis_drv_vcm_temperature(cis_dev_t *cis, int32_t *temperature)
{
    // The actuator layer's own answer for a missing actuator.
    if (cis->vcm == nullptr || s_lens_ops == nullptr || s_lens_ops->vcm_get_temperature == nullptr) {
        return CIS_EINVAL;
    }
    return s_lens_ops->vcm_get_temperature(cis->vcm, temperature);
}
