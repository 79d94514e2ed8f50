// What every sensor driver shares: the head of the private record, the
// driver's constant description, the skeleton operations (open, release,
// power, receiver, register access, mode selection and the mode getters) and
// the binding of the module's lens actuator and OIS controller.
//
// A driver fills its table with these where its behaviour is the common one
// and adds its own functions for the rest; the description carries the
// driver's log tag and failure texts so the shared code logs as the driver.
#pragma once
#include <cstdint>

#include "platform/isp_log.h"
#include "sensor/cis_dev.h"

// The function a line names in its head: a driver's operation is the
// driver's prefix and the operation joined by '_' ("imx219" "_" "set_fmt"),
// any other function its name alone (pfx NULL). Shared code logs for the
// operation it serves, never under its own name.
struct cis_fn_t {
    const char *pfx;
    const char *name;
};
static inline cis_fn_t cis_fn(const char *name)
{
    return cis_fn_t{nullptr, name};
}
// The calling function.
#define CIS_FN_HERE cis_fn(__func__)
struct cis_dev_t;
// Operation `op` of the object's driver; `func` (the shared function's own
// name) for an object without a driver description.
cis_fn_t cis_op(const cis_dev_t *cis, const char *op, const char *func);
#define CIS_OP(cis, op) cis_op((cis), (op), __func__)
// The sensor layer's lock (g_cis_mutex) held by a driver around its first
// OTP or EEPROM read, from the valid-flag test to the flag set: two first
// readers on two threads would interleave their OTP page selections and
// their writes of the shared image. A failure is logged under `fn` with the
// driver's tag, and the read goes on as without the lock.
void cis_otp_lock(const char *tag, cis_fn_t fn);
void cis_otp_unlock(const char *tag, cis_fn_t fn);
// A function name in a message: "%s" of the Part's texts as CIS_FN_FMT with
// CIS_FN_ARGS(fn).
#define CIS_FN_FMT "%s%s%s"
#define CIS_FN_ARGS(fn) ((fn).pfx != nullptr ? (fn).pfx : ""), ((fn).pfx != nullptr ? "_" : ""), (fn).name

// A line under a tag known only at run time (the driver's), named after `fn`.
#define CIS_LOG_FN(bit, letter, tag, fn, fmt, ...)                                                         \
    do {                                                                                                   \
        if (isp_log_on(bit)) {                                                                             \
            const cis_fn_t log_fn_ = (fn);                                                                 \
            uint32_t log_sec_ = 0, log_usec_ = 0;                                                          \
            os_get_timestamp(&log_sec_, &log_usec_);                                                       \
            (void)ISP_LOG_PRINTF("[%5d.%06d][" letter "/%s] <%s%s%s,%d> " fmt, (int)log_sec_,             \
                                 (int)log_usec_, (tag), log_fn_.pfx != nullptr ? log_fn_.pfx : "",         \
                                 log_fn_.pfx != nullptr ? "_" : "", log_fn_.name, (int)__LINE__,           \
                                 ##__VA_ARGS__);                                                           \
        }                                                                                                  \
    } while (0)
#define CIS_LOGE_FN(tag, fn, fmt, ...) CIS_LOG_FN(LOG_LEVEL_E, "E", tag, fn, fmt, ##__VA_ARGS__)
#define CIS_LOGI_FN(tag, fn, fmt, ...) CIS_LOG_FN(LOG_LEVEL_I, "I", tag, fn, fmt, ##__VA_ARGS__)
#define CIS_LOGD_FN(tag, fn, fmt, ...) CIS_LOG_FN(LOG_LEVEL_D, "D", tag, fn, fmt, ##__VA_ARGS__)
#define CIS_LOG_FAILED_FN(tag, fn, text) CIS_LOGE_FN(tag, fn, "'%s' failed\n", text)
// The same named after the function the line is in.
#define CIS_LOG(bit, letter, tag, fmt, ...) CIS_LOG_FN(bit, letter, tag, CIS_FN_HERE, fmt, ##__VA_ARGS__)
#define CIS_LOGE(tag, fmt, ...) CIS_LOG(LOG_LEVEL_E, "E", tag, fmt, ##__VA_ARGS__)
#define CIS_LOGI(tag, fmt, ...) CIS_LOG(LOG_LEVEL_I, "I", tag, fmt, ##__VA_ARGS__)
#define CIS_LOGD(tag, fmt, ...) CIS_LOG(LOG_LEVEL_D, "D", tag, fmt, ##__VA_ARGS__)
#define CIS_LOG_FAILED(tag, text) CIS_LOGE(tag, "'%s' failed\n", text)

// Driver description flags.
#define CIS_DRV_FLASH 0x01u        // binds the ISP flash block at open
#define CIS_DRV_VCM 0x02u          // binds a lens actuator at open
#define CIS_DRV_OIS 0x04u          // binds an OIS controller at open
#define CIS_DRV_POWER_SLOT 0x08u   // open powers on through slot 12
#define CIS_DRV_MODE4 0x10u        // use-case-4 rule in the mode walk
#define CIS_DRV_WRITE_BITS 0x20u   // the walk does not compare bits, it writes them into the entry
#define CIS_DRV_COMPARE_BITS 0x40u // the walk compares the entry's bits
#define CIS_DRV_QUIET 0x80u        // the walk does not log the request
#define CIS_DRV_INNER_SCALE 0x100u // get_scale_ratio is named get_sensor_inner_scale_ratio
#define CIS_DRV_VCM_NAME 0x200u    // open tells the actuator the sensor's name

struct cis_drv_t {
    const char *tag;
    uint32_t flags;
    uint32_t bits_mask;            // accepted pixel bits: bit n set for n bits
    cis_info_t *modes;             // built-in mode table, or NULL: the object's `info`
    uint32_t modes_cnt;
    const char *idx_fail_text;     // "idx >= cis->info_cnt" or the driver's array form
    const char *walk_fail_text;    // "i == cis->info_cnt" or the driver's array form
    // What open and release log when powering off [0] or on [1] fails; NULL:
    // the table call's own text.
    const char *power_fail_text[2] = {nullptr, nullptr};
    // Prefix of the driver's function names ("imx219"): the shared
    // operations log under the driver's name of the operation.
    const char *prefix = nullptr;
    // Bytes of digital gain from 0x020E that set_expo_gain writes and its
    // cache stands for (see cis_drv_cache_list_entry).
    uint32_t cache_dgain_len = 8;
};

#define CIS_BITS(n) (1u << (n))

// The head every driver's private record starts with.
struct cis_priv_t {
    uint32_t idx;                  // selected mode
    uint32_t nr_lane;
    uint32_t expo_lines;
    uint32_t vts;
    const cis_caps_t *caps;
    uint32_t caps_cnt;
    // set_expo_gain write caches: the value last written, or CIS_CACHE_NONE
    // once the register may hold another (stream off, a mode list, a write
    // that bypasses them)
    uint32_t cache_expo;
    uint32_t cache_dgain_h;
    uint32_t cache_dgain_l;
    uint32_t cache_again;
    const cis_drv_t *drv;
};

static inline cis_priv_t *cis_priv(const cis_dev_t *cis)
{
    return static_cast<cis_priv_t *>(cis->priv);
}
// The driver's log tag; "CIS_IF" without an object or a driver description
// (argument checks log under it).
static inline const char *cis_tag(const cis_dev_t *cis)
{
    cis_priv_t *p = cis == nullptr ? nullptr : cis_priv(cis);
    return p != nullptr && p->drv != nullptr ? p->drv->tag : "CIS_IF";
}

// The mode table in use and its entry count.
cis_info_t *cis_drv_modes(const cis_dev_t *cis, uint32_t *count);
// The selected entry; NULL (logged "'%s' failed" with the driver's index
// text, under `fn`) when the index is not below the count.
cis_info_t *cis_drv_cur_mode_fn(cis_fn_t fn, const cis_dev_t *cis);
#define cis_drv_cur_mode(cis) cis_drv_cur_mode_fn(CIS_FN_HERE, (cis))

// The register list of an entry, read from where the application processor
// put it; *count: its entries, read once with its address. A row without a
// list (no entries) gives NULL with *count 0: nothing to write. Entries
// without an address, or a list not wholly in the application processor's
// memory, give NULL with *count the entries: they cannot be written.
const cis_reg_cfg_t *cis_drv_cfgs(const cis_info_t *entry, uint32_t *count);
// [p, p + len) lies in memory the board gives the application processor.
bool cis_ap_mem_ok(const void *p, uint32_t len);

// Skeleton operations.
int cis_drv_open(hw_dev *d);
int cis_drv_release(hw_dev *d);
// Puts the receiver, then the flash block, where bound, and forgets them.
void cis_drv_put_hw(cis_dev_t *cis);
void cis_drv_dump(hw_dev *d);
int cis_drv_power_on_off(cis_dev_t *cis, uint32_t on_off);
int cis_drv_csi2if_enable(cis_dev_t *cis, uint32_t lanes, uint32_t x);
int cis_drv_csi2if_disable(cis_dev_t *cis);
int cis_drv_i2c_read(cis_dev_t *cis, uint16_t addr, uint8_t *val);
int cis_drv_i2c_write(cis_dev_t *cis, uint16_t addr, uint8_t val);
// The gains of a sensor with the analogue code at 0x0204 (9 bits) and the
// digital gain at 0x020E (16 bits), both read back (a register's bytes start
// at 0); the first failed read's error, else 0. The caller checks the
// arguments.
int cis_drv_read_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain);
int cis_drv_get_info_for_algo(cis_dev_t *cis, void *info);
// The selection's request line (info level, under `fn`): "fmt maxW=..." for
// a window, "fmt w=..." for a size.
void cis_drv_log_fmt_request_fn(cis_fn_t fn, const char *tag, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                                uint32_t min_h, uint32_t mode, bool range);
#define cis_drv_log_fmt_request(tag, max_w, max_h, min_w, min_h, mode, range) \
    cis_drv_log_fmt_request_fn(CIS_FN_HERE, tag, max_w, max_h, min_w, min_h, mode, range)
// The mode walk with the rules in `flags` (CIS_DRV_MODE4, _WRITE_BITS,
// _COMPARE_BITS, _QUIET) instead of the driver's; range: select_fmt's
// min <= size <= max, else set_fmt's size >= (max_w, max_h). Bits are the
// caller's to check. Its lines go out under `fn`.
int cis_drv_fmt_fn(cis_fn_t fn, cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                   uint32_t min_h, uint32_t mode, bool range, uint32_t flags);
#define cis_drv_fmt(cis, bits, max_w, max_h, min_w, min_h, mode, range, flags) \
    cis_drv_fmt_fn(CIS_FN_HERE, cis, bits, max_w, max_h, min_w, min_h, mode, range, flags)
int cis_drv_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode);
// The 1080p video request (use case 0, window 1920 x 1080 to 2240 x 1680)
// that the drivers with a 1920 x 1440 row answer with that row whatever
// their scan found.
static inline bool cis_fmt_video_request(uint32_t max_w, uint32_t max_h, uint32_t min_w, uint32_t min_h, uint32_t mode)
{
    return mode == 0 && min_w == 1920 && min_h == 1080 && max_w == 2240 && max_h == 1680;
}
int cis_drv_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w, uint32_t min_h,
                       uint32_t mode);
int cis_drv_get_bayer_pattern(cis_dev_t *cis, uint32_t *bayer);
int cis_drv_get_cur_fmt(cis_dev_t *cis, uint32_t *bits, uint32_t *width, uint32_t *height, uint32_t *mode);
int cis_drv_get_min_frame_interval(cis_dev_t *cis, uint32_t *usecs);
int cis_drv_get_min_vblank(cis_dev_t *cis, uint32_t *usecs);
int cis_drv_get_one_line_expo_us(cis_dev_t *cis, uint32_t *usecs);
int cis_drv_get_expo_lines(cis_dev_t *cis, uint32_t *lines);
// The same for the drivers whose every timing query answers 1 while the
// selected mode is not one of the table's.
int cis_drv_get_mode_expo_lines(cis_dev_t *cis, uint32_t *lines);
int cis_drv_get_scale_ratio(cis_dev_t *cis, uint32_t *ratio);
int cis_drv_get_vts(cis_dev_t *cis, uint32_t *lines);
int cis_drv_get_scenario_id(cis_dev_t *cis, uint32_t *id);
// Takes the application processor's mode table where it lies (the acquire
// command made its address a pointer into lent memory); -22 only for no
// table or no rows. Nothing in a row is trusted here: a register list is
// checked where it is written, and each division guards its divisor.
int cis_drv_set_sensor_info(cis_dev_t *cis, cis_info_t *table, uint32_t count);
// Lines of `mode` for `usecs` (64-bit product and division); 0 for a row
// without a minimum frame interval.
uint64_t cis_drv_interval_lines(const cis_info_t *mode, uint32_t usecs);
// The same, truncated to 32 bits.
uint32_t cis_drv_usecs_to_lines(const cis_info_t *mode, uint32_t usecs);
// Frame length for a frame interval: its lines plus `adjust`, in 32-bit
// unsigned arithmetic (an interval of no line with -1 gives 0xFFFFFFFF). This
// is what the private record keeps; a 16-bit frame-length register gets
// cis_drv_field16 of it.
uint32_t cis_drv_interval_vts(const cis_info_t *mode, uint32_t usecs, int32_t adjust);
// A value for a 16-bit register field: past the field its top, never its
// low bits.
uint32_t cis_drv_field16(uint32_t value);
// The lines a long exposure is written as once seven halvings did not bring
// it down to 16 bits.
#define CIS_SHIFT_CLIP_LINES 0xFFF5u
// The frame length set_expo of the sensors with the long-exposure shift asks
// for, 0 for none: with `lines` after the halvings, lines + margin when the
// frame `vts` is shorter, or the lines themselves past 0xFFF4; for a clipped
// exposure 0xFFF5 unless the frame is already past 0xFFFE.
uint32_t cis_drv_shift_expo_vts(uint32_t vts, uint32_t lines, bool clipped, uint32_t margin);
// A write cache entry no register value equals: the next update writes.
#define CIS_CACHE_NONE 0xFFFFFFFFu
// The four caches of a cis_priv_t initialiser, empty.
#define CIS_CACHES_NONE                                                                                   \
    .cache_expo = CIS_CACHE_NONE, .cache_dgain_h = CIS_CACHE_NONE, .cache_dgain_l = CIS_CACHE_NONE, \
    .cache_again = CIS_CACHE_NONE
void cis_drv_clear_caches(cis_priv_t *priv);
// Releases the grouped-parameter hold (`hold_reg` = 0) of an update whose
// write inside it failed, and gives back that write's error `ret`. Left set,
// the hold would keep every later exposure, gain and frame-length write from
// taking effect (the combined update holds nothing itself) while their calls
// answer 0 and the caches take the values: those writes would be lost.
int cis_drv_hold_abandon(cis_dev_t *cis, uint16_t hold_reg, int ret);
// A register written around the caches: `entry` is emptied when `written`
// differs from it (the sensor no longer holds what it says); the same value
// leaves it standing.
void cis_drv_cache_forget(uint32_t *entry, uint32_t written);
// The same for the three gain entries of a gain write that bypassed them.
void cis_drv_cache_forget_gains(cis_priv_t *priv, uint32_t again, uint32_t dgain_h, uint32_t dgain_l);
// A register list entry about to be written: cis_drv_cache_forget for the
// cache entry of the register it rewrites, with its byte in place. The
// caches stand for 0x0202/0x0203 (lines), 0x0204/0x0205 (analogue code) and
// `dgain_len` bytes of {integer, fraction} pairs from 0x020E (digital gain).
void cis_drv_cache_list_entry(cis_priv_t *priv, uint16_t reg, uint8_t val, uint32_t dgain_len);
// A digital gain in 1/256 steps as the integer and fraction bytes of its
// 16-bit field, held at 0xFFFF (never cut to its low bits).
void cis_drv_dgain_bytes(uint32_t q8, uint8_t *int_byte, uint8_t *frac_byte);
// White-balance gain of an OTP ratio (1024 = 1x): 0x100000 / ratio, held at
// 0xFFFF for ratios below 16 (the record's field holds 16 bits). The ratio
// is not 0.
uint32_t cis_drv_wb_gain(uint32_t ratio);

// Lens and OIS device layers, reached through the table they register (they
// sit above this layer). Until one is registered no actuator is ever found.
struct cis_lens_ops_t {
    vcm_dev_t *(*vcm_query)(const char *name, uint32_t i2c_idx);
    // Records the sensor the actuator serves (before vcm_get).
    void (*vcm_set_sensor_name)(vcm_dev_t *vcm, const char *sensor_name);
    int (*vcm_get)(vcm_dev_t *vcm);
    int (*vcm_put)(vcm_dev_t *vcm);
    int (*vcm_set_code)(vcm_dev_t *vcm, uint32_t code);
    int (*vcm_get_real_code)(vcm_dev_t *vcm, uint32_t *code);
    int (*vcm_get_temperature)(vcm_dev_t *vcm, int32_t *temperature);
    int (*aging_vcm_enable)(vcm_dev_t *vcm, uint32_t flag, uint32_t *inf, uint32_t *mac);
    ois_dev_t *(*ois_query)(const char *name, uint32_t i2c_idx);
    int (*vcm_suspend)(vcm_dev_t *vcm);
    int (*vcm_resume)(vcm_dev_t *vcm);
    // The actuator's own correction of the module EEPROM, where it has one.
    int (*vcm_set_eprom)(vcm_dev_t *vcm);
};
// NULL withdraws the table.
void cis_lens_ops_register(const cis_lens_ops_t *ops);
const cis_lens_ops_t *cis_lens_ops(void);

// Lens slots shared by the drivers that carry an actuator.
int cis_drv_set_vcm_code(cis_dev_t *cis, uint32_t code);
int cis_drv_get_vcm_real_code(cis_dev_t *cis, uint32_t *code);
// The bound actuator's own answer to a position read, a failure included;
// -22 when none is bound. For drivers that check their arguments themselves.
int cis_drv_vcm_real_code(cis_dev_t *cis, uint32_t *code);
// The same for a temperature read.
int cis_drv_vcm_temperature(cis_dev_t *cis, int32_t *temperature);
int cis_drv_get_vcm_temperature(cis_dev_t *cis, int32_t *temperature);

// ---- a driver's entries into the shared operations ---------------------------------------------------

// Without an object the shared code cannot tell whose operation it runs, so
// each driver enters a shared slot through its own thin entry: a missing
// object is logged under the driver's tag and its operation's name
// ("<prefix>_<op>"), anything else goes to the shared body, which checks the
// rest of the arguments itself.
//
//     CIS_SHARED_ENTRY(imx179, IMX179_TAG, set_fmt, cis_drv_set_fmt)
//     ... .set_fmt = CIS_ENTRY(imx179, set_fmt), ...
#define CIS_ENTRY(pfx, op) pfx##_##op##_entry
#define CIS_SHARED_ENTRY(pfx, tag, op, shared) CIS_SHARED_ENTRY_X(pfx, tag, op, shared, CIS_SIG_##op)
#define CIS_SHARED_ENTRY_X(...) CIS_SHARED_ENTRY_I(__VA_ARGS__)
#define CIS_SHARED_ENTRY_I(pfx, tag, op, shared, params, args, missing, text)   \
    static int CIS_ENTRY(pfx, op) params                                        \
    {                                                                           \
        if (missing) {                                                          \
            CIS_LOGE_FN(tag, (cis_fn_t{#pfx, #op}), text);                      \
            return CIS_EINVAL;                                                  \
        }                                                                       \
        return shared args;                                                     \
    }

// Parameters, arguments, the missing-object test and its line of each slot
// a driver may take from the shared code.
#define CIS_SIG_CIS(...) (cis_dev_t *cis, __VA_ARGS__)
#define CIS_SIG_CIS1 (cis_dev_t *cis)
#define CIS_SIG_NULL cis == nullptr, "invalid arguments\n"
#define CIS_SIG_open (hw_dev *d), (d), to_cis_dev(d) == nullptr, "to_cis_dev failed\n"
#define CIS_SIG_release CIS_SIG_open
#define CIS_SIG_get_info_for_algo CIS_SIG_CIS(void *info), (cis, info), CIS_SIG_NULL
#define CIS_SIG_get_bayer_pattern CIS_SIG_CIS(uint32_t *bayer), (cis, bayer), CIS_SIG_NULL
#define CIS_SIG_power_on_off CIS_SIG_CIS(uint32_t on_off), (cis, on_off), CIS_SIG_NULL
#define CIS_SIG_init_i2c_regs CIS_SIG_CIS1, (cis), CIS_SIG_NULL
#define CIS_SIG_stream_on_off CIS_SIG_CIS(uint32_t on_off), (cis, on_off), CIS_SIG_NULL
#define CIS_SIG_set_fmt \
    CIS_SIG_CIS(uint32_t bits, uint32_t width, uint32_t height, uint32_t mode), (cis, bits, width, height, mode), \
        CIS_SIG_NULL
#define CIS_SIG_select_fmt                                                                                 \
    CIS_SIG_CIS(uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w, uint32_t min_h, uint32_t mode), \
        (cis, bits, max_w, max_h, min_w, min_h, mode), CIS_SIG_NULL
#define CIS_SIG_get_cur_fmt \
    CIS_SIG_CIS(uint32_t *bits, uint32_t *width, uint32_t *height, uint32_t *mode), (cis, bits, width, height, mode), \
        CIS_SIG_NULL
#define CIS_SIG_get_otp CIS_SIG_CIS(void *otp), (cis, otp), CIS_SIG_NULL
#define CIS_SIG_set_otp CIS_SIG_CIS(const void *otp), (cis, otp), CIS_SIG_NULL
#define CIS_SIG_i2c_read CIS_SIG_CIS(uint16_t addr, uint8_t *val), (cis, addr, val), CIS_SIG_NULL
#define CIS_SIG_i2c_write CIS_SIG_CIS(uint16_t addr, uint8_t val), (cis, addr, val), CIS_SIG_NULL
#define CIS_SIG_set_vcm_code CIS_SIG_CIS(uint32_t code), (cis, code), CIS_SIG_NULL
#define CIS_SIG_get_vcm_real_code CIS_SIG_CIS(uint32_t *code), (cis, code), CIS_SIG_NULL
#define CIS_SIG_set_ois_mode CIS_SIG_CIS(uint32_t mode), (cis, mode), CIS_SIG_NULL
#define CIS_SIG_get_ois_check_result CIS_SIG_CIS(uint32_t *ack), (cis, ack), CIS_SIG_NULL
#define CIS_SIG_get_ois_aging_result CIS_SIG_CIS(uint32_t *ack), (cis, ack), CIS_SIG_NULL
#define CIS_SIG_set_ois_mmi_enable CIS_SIG_CIS1, (cis), CIS_SIG_NULL
#define CIS_SIG_ois_gyro_aging_enable CIS_SIG_CIS(uint32_t flag), (cis, flag), CIS_SIG_NULL
#define CIS_SIG_get_ois_fw_status CIS_SIG_CIS(uint32_t *status), (cis, status), CIS_SIG_NULL
#define CIS_SIG_ois_fw_update CIS_SIG_CIS(uint32_t *status), (cis, status), CIS_SIG_NULL
#define CIS_SIG_get_ois_vibrate_status CIS_SIG_CIS(uint32_t *status), (cis, status), CIS_SIG_NULL
#define CIS_SIG_get_mag_check_result                                                                    \
    CIS_SIG_CIS(int32_t *otp_x, int32_t *otp_y, int32_t *servo_x, int32_t *servo_y),                    \
        (cis, otp_x, otp_y, servo_x, servo_y), CIS_SIG_NULL
#define CIS_SIG_set_ois_compensate_degree CIS_SIG_CIS(uint32_t mode), (cis, mode), CIS_SIG_NULL
#define CIS_SIG_gyro_offset_calib CIS_SIG_CIS(int32_t *x, int32_t *y), (cis, x, y), CIS_SIG_NULL
#define CIS_SIG_hall_calib CIS_SIG_CIS(void *data), (cis, data), CIS_SIG_NULL
#define CIS_SIG_set_gyro_gain CIS_SIG_CIS(float gain_x, float gain_y), (cis, gain_x, gain_y), CIS_SIG_NULL
#define CIS_SIG_hall_check CIS_SIG_CIS(uint8_t *ack), (cis, ack), CIS_SIG_NULL
#define CIS_SIG_csi2if_enable CIS_SIG_CIS(uint32_t lanes, uint32_t x), (cis, lanes, x), CIS_SIG_NULL
#define CIS_SIG_csi2if_disable CIS_SIG_CIS1, (cis), CIS_SIG_NULL
#define CIS_SIG_get_min_frame_interval CIS_SIG_CIS(uint32_t *usecs), (cis, usecs), CIS_SIG_NULL
#define CIS_SIG_set_frame_interval CIS_SIG_CIS(uint32_t usecs, uint32_t flag), (cis, usecs, flag), CIS_SIG_NULL
#define CIS_SIG_get_active_pixel_size CIS_SIG_CIS(uint32_t *width, uint32_t *height), (cis, width, height), CIS_SIG_NULL
#define CIS_SIG_get_one_line_expo_us CIS_SIG_CIS(uint32_t *usecs), (cis, usecs), CIS_SIG_NULL
#define CIS_SIG_get_expo_lines CIS_SIG_CIS(uint32_t *lines), (cis, lines), CIS_SIG_NULL
#define CIS_SIG_get_monitor_result CIS_SIG_CIS(uint32_t *bits), (cis, bits), CIS_SIG_NULL
#define CIS_SIG_set_monitor_result CIS_SIG_CIS(uint32_t bits), (cis, bits), CIS_SIG_NULL
#define CIS_SIG_get_min_vblank CIS_SIG_CIS(uint32_t *usecs), (cis, usecs), CIS_SIG_NULL
#define CIS_SIG_get_alpha CIS_SIG_CIS(uint32_t *lines), (cis, lines), CIS_SIG_NULL
#define CIS_SIG_get_scale_ratio CIS_SIG_CIS(uint32_t *ratio), (cis, ratio), CIS_SIG_NULL
#define CIS_SIG_get_vts CIS_SIG_CIS(uint32_t *lines), (cis, lines), CIS_SIG_NULL
#define CIS_SIG_set_sensor_info CIS_SIG_CIS(cis_info_t *table, uint32_t count), (cis, table, count), CIS_SIG_NULL
// Drivers whose scale ratio is the sensor's inner one name the slot so.
#define CIS_SIG_get_sensor_inner_scale_ratio CIS_SIG_get_scale_ratio
