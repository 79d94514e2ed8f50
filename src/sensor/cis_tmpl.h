// The driver template of the I2C image sensors: the operations whose logic is
// the same in every driver of the family (open and release with the lens
// actuator and OIS controller, the init list written once per run, the two
// mode selections with their fallbacks, exposure lines and frame length, the
// OTP image cache, the pass-throughs and the error bits), parameterised by one
// constant record per driver.
//
// A driver embeds its cis_tmpl_t's `drv` as the cis_drv_t its private record
// points to (cis_priv_t::drv = &tmpl.drv), so the skeleton of cis_drv.h and
// this template read the same description. The template's operations go into
// the operation table only of drivers described this way.
#pragma once
#include <cstdint>

#include "sensor/cis_drv.h"

// Behaviour switches (cis_tmpl_t::tflags).
#define CIS_TMPL_CSI_OVERRIDE 0x0001u   // open honours the object's receiver override
#define CIS_TMPL_VCM 0x0002u            // open binds a lens actuator
#define CIS_TMPL_VCM_NEXT 0x0004u       // a failing vcm_get moves on to the next name (else open fails)
#define CIS_TMPL_VCM_SERVE 0x0008u      // the actuator learns the sensor's name before vcm_get
#define CIS_TMPL_OIS 0x0010u            // open binds an OIS controller
#define CIS_TMPL_OIS_PAIRED 0x0020u     // only the OIS name beside the bound actuator's name is tried
#define CIS_TMPL_LENS_I2C_OVR 0x0040u   // actuator and OIS lists follow the I2C override
#define CIS_TMPL_RESERVED_PASS 0x0080u  // select_fmt falls back to a mode-255 row inside the window
#define CIS_TMPL_ROW0_FALLBACK 0x0100u  // a selection without a match takes row 0 and succeeds
#define CIS_TMPL_INIT_EVERY 0x0200u     // the init list goes out at every init, not once per run
#define CIS_TMPL_LOG_SET_REQ 0x0400u    // set_fmt logs its request
#define CIS_TMPL_LOG_SEL_REQ 0x0800u    // select_fmt logs its request
#define CIS_TMPL_RESERVED_MATCH 0x2000u // the normal scan takes a mode-255 row for a mode-255 request
#define CIS_TMPL_OIS_KEEP 0x4000u       // release leaves the OIS controller acquired
#define CIS_TMPL_LENS_KEEP 0x8000u      // release leaves actuator and OIS bound (each open binds them again)
#define CIS_TMPL_LENS_GET_ANY 0x10000u  // a found actuator or OIS controller is bound whatever its get answers
#define CIS_TMPL_SEL_KEEPS_BITS 0x20000u // select_fmt leaves the row's pixel bits (set_fmt stores them)
#define CIS_TMPL_RESERVED_ASPECT 0x40000u // the reserved pass tests the aspect class too

// What a selection logs for the row it takes (cis_tmpl_t::hit_log), in this
// order: "fmt idx = %d, sw=%d, sh=%d" at info level, then "fmt idx = %d" at
// debug or at info level.
#define CIS_HIT_SIZE 0x01u
#define CIS_HIT_DEBUG 0x02u
#define CIS_HIT_INFO 0x04u

struct cis_tmpl_t {
    cis_drv_t drv;                      // first member: the skeleton's view
    uint32_t tflags;
    // Register list of each row of drv.modes (a built-in table cannot hold
    // firmware pointers in its 32-bit address field); NULL: the rows' own
    // addresses, as in a table from the application processor.
    const cis_reg_cfg_t *const *lists;
    // Init list, written by init_i2c_regs while *init_pending is non-zero.
    const cis_reg_cfg_t *init;          // NULL: the driver has none
    uint32_t init_cnt;
    uint8_t *init_pending;              // the driver's flag, 1 at boot
    const char *init_fail_text;         // "i2c_write_reg(&cis->i2c_c, imx219_init[i].addr, ...)"
    const char *list_fail_text;         // the same for the mode list
    // Runs once, right after the init list (e.g. the OTP lens-shading load);
    // a failure ends the init with its result. The hooks log under `fn`,
    // the operation that runs them.
    int (*first_init)(cis_dev_t *cis, cis_fn_t fn);
    // Runs after the mode list; its result is the init's.
    int (*after_list)(cis_dev_t *cis, cis_fn_t fn);
    uint16_t stream_reg;                // 0x0100
    const char *stream_fail_text;
    // Frame length: the high byte's register; a mode list entry there sets
    // `vts`; set_frame_interval writes it as a 2-byte block.
    uint16_t fl_reg;
    int32_t fl_adjust;                  // lines added to the converted interval (-1, +8, +10)
    uint32_t fl_max;                    // the driver's own limit on the frame length; 0: none
    uint16_t hold_reg;                  // group hold around set_frame_interval; 0: none
    const char *fl_fail_text;
    uint32_t active_w, active_h;        // get_active_pixel_size
    uint32_t alpha;                     // get_alpha, lines
    const char *power_on_text;          // "imx219_power_on_off(cis, ON)"
    const char *power_off_text;
    // OTP or module EEPROM image of CIS_OTP_SIZE bytes, read on the first
    // get_otp; read_otp fills it and returns 0 or its error (the image then
    // stays invalid and the next get_otp reads again).
    uint8_t *otp;
    uint8_t *otp_valid;
    int (*read_otp)(cis_dev_t *cis, uint8_t *image, cis_fn_t fn);
    // After the image went into the caller's record (per-call reads such as
    // the fuse id); its result is get_otp's.
    int (*otp_copied)(cis_dev_t *cis, uint8_t *record, cis_fn_t fn);
    // Drivers whose image keeps the memory's own layout (and size): the
    // record is built from the image, and set_otp puts a record back into
    // it. NULL: image and record are the same CIS_OTP_SIZE bytes.
    void (*to_record)(cis_dev_t *cis, const uint8_t *image, uint8_t *record, cis_fn_t fn) = nullptr;
    void (*from_record)(cis_dev_t *cis, uint8_t *image, const uint8_t *record, cis_fn_t fn) = nullptr;
    // Logged "'%s' failed" with this text when read_otp fails; NULL: nothing.
    const char *read_otp_fail_text = nullptr;
    // The hit lines (CIS_HIT_*) of set_fmt [0] and select_fmt [1].
    uint8_t hit_log[2] = {CIS_HIT_DEBUG, CIS_HIT_DEBUG};
};

// The driver's template record behind the object's private record.
static inline const cis_tmpl_t *cis_tmpl(const cis_dev_t *cis)
{
    const cis_priv_t *p = cis_priv(cis);
    return p == nullptr || p->drv == nullptr ? nullptr : reinterpret_cast<const cis_tmpl_t *>(p->drv);
}

// ---- module init and exit ------------------------------------------------------------------------

struct cis_tmpl_obj_t {
    cis_dev_t *cis;
    uint32_t i2c_idx;
    const char *text;                   // "_cis_dev_register(&imx219_cis_dev_a, ISP_I2C_2)"
};
// Registers the objects in order; the first failure is logged with its text
// (under `fn`, the driver's module init) and returned, the later objects
// staying unregistered.
int cis_tmpl_register_fn(cis_fn_t fn, const char *tag, const cis_tmpl_obj_t *objs, uint32_t n);
#define cis_tmpl_register(tag, objs, n) cis_tmpl_register_fn(CIS_FN_HERE, tag, objs, n)
void cis_tmpl_unregister(const cis_tmpl_obj_t *objs, uint32_t n);

// ---- device operations (slots 92-94) -----------------------------------------------------------

// Receiver, power, then actuator and OIS. A failed actuator or OIS get is
// returned with what open took before still taken (counted references: the
// next open takes them again); a failed power-on hands back the receiver.
int cis_tmpl_open(hw_dev *d);
// Actuator and OIS put, receiver put, power off.
int cis_tmpl_release(hw_dev *d);

// ---- register writes -------------------------------------------------------------------------------

// One register; a failure is logged with `text` under `fn` and returned.
// The forms without _fn log under the calling function.
int cis_tmpl_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text);
#define cis_tmpl_write(cis, reg, val, text) cis_tmpl_write_fn(CIS_FN_HERE, cis, reg, val, text)
// `nbytes` (1..4) of `value`, high byte first, as one block.
int cis_tmpl_write_be_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint32_t value, uint32_t nbytes,
                         const char *text);
#define cis_tmpl_write_be(cis, reg, value, nbytes, text) \
    cis_tmpl_write_be_fn(CIS_FN_HERE, cis, reg, value, nbytes, text)
// Writes a register list entry by entry (low byte of each value); the
// frame-length pair updates `vts` on the way.
int cis_tmpl_write_list_fn(cis_fn_t fn, cis_dev_t *cis, const cis_reg_cfg_t *list, uint32_t count, const char *text);
#define cis_tmpl_write_list(cis, list, count, text) cis_tmpl_write_list_fn(CIS_FN_HERE, cis, list, count, text)

// ---- operations ----------------------------------------------------------------------------------

int cis_tmpl_init_i2c_regs(cis_dev_t *cis);
// Clears the write caches on 0, then writes on_off to the stream register.
int cis_tmpl_stream_on_off(cis_dev_t *cis, uint32_t on_off);
// The mode scan every selection of the family runs. Flags: CIS_FMT_RANGE
// (min <= size <= max, else size >= max as set_fmt's minimum), CIS_FMT_MODE4
// (mode 4 takes the first row of mode 4, size and aspect untested),
// CIS_FMT_RESERVED (only rows of mode 255, whatever mode is asked),
// CIS_FMT_NO_ASPECT (aspect not compared), CIS_FMT_NO_RESERVED (a mode-255
// row never answers a mode-255 request), CIS_FMT_BITS (the row's bits must
// equal `bits`), CIS_FMT_ANY_MODE (the row's use case is not compared).
// Returns the row index, or `count` when nothing matches.
#define CIS_FMT_RANGE 0x01u
#define CIS_FMT_MODE4 0x02u
#define CIS_FMT_RESERVED 0x04u
#define CIS_FMT_NO_ASPECT 0x08u
#define CIS_FMT_NO_RESERVED 0x10u
#define CIS_FMT_BITS 0x20u
#define CIS_FMT_ANY_MODE 0x40u
uint32_t cis_tmpl_fmt_scan(const cis_info_t *modes, uint32_t count, uint32_t bits, uint32_t max_w, uint32_t max_h,
                           uint32_t min_w, uint32_t min_h, uint32_t mode, uint32_t flags);
// The selections of the drivers described by a cis_tmpl_t: bits in
// drv.bits_mask, the request line (CIS_TMPL_LOG_SET_REQ, _LOG_SEL_REQ), the
// scan (CIS_DRV_MODE4, _COMPARE_BITS, CIS_TMPL_RESERVED_MATCH), the bits a
// hit stores (CIS_DRV_WRITE_BITS, CIS_TMPL_SEL_KEEPS_BITS) and its lines
// (hit_log); without a row, select_fmt's reserved pass
// (CIS_TMPL_RESERVED_PASS, _RESERVED_ASPECT), then row 0
// (CIS_TMPL_ROW0_FALLBACK: "can't find appropriate fmt, set default fmt idx
// = %d" or "..., select default ...", the bits stored as a hit's), else the
// driver's end-check text and 1.
int cis_tmpl_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode);
int cis_tmpl_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w, uint32_t min_h,
                        uint32_t mode);
// Frame length for `usecs` plus the driver's adjustment (at most fl_max
// where the driver has that limit), written as one 2-byte block (inside the
// group hold when the driver has one; past 16 bits the register's top);
// `vts` takes it only after a successful write.
int cis_tmpl_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag);
int cis_tmpl_get_active_pixel_size(cis_dev_t *cis, uint32_t *width, uint32_t *height);
int cis_tmpl_get_alpha(cis_dev_t *cis, uint32_t *lines);
int cis_tmpl_get_monitor_result(cis_dev_t *cis, uint32_t *bits);
int cis_tmpl_set_monitor_result(cis_dev_t *cis, uint32_t bits);

// Exposure lines of `mode` for `usecs` (64-bit product and division),
// stored truncated in `expo_lines`; the untruncated count is returned for
// the driver's own limits.
uint64_t cis_tmpl_expo_lines(cis_dev_t *cis, const cis_info_t *mode, uint32_t usecs);

// OTP cache: the first get_otp reads, later ones copy; set_otp takes a
// record from the application processor and makes it the image.
int cis_tmpl_get_otp(cis_dev_t *cis, void *otp);
int cis_tmpl_set_otp(cis_dev_t *cis, const void *otp);
// The image, read first (for the operation `fn`) when it is not valid; NULL
// when the read fails.
const uint8_t *cis_tmpl_otp_image_fn(cis_fn_t fn, cis_dev_t *cis);
#define cis_tmpl_otp_image(cis) cis_tmpl_otp_image_fn(CIS_FN_HERE, (cis))

// ---- lens actuator pass-throughs ---------------------------------------------------------------

// The module's infinity and macro codes from the OTP record (bytes 4101-4104,
// big-endian).
int cis_tmpl_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac);
int cis_tmpl_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac);
#define CIS_OTP_AF_INF_OFFSET 4101u
#define CIS_OTP_AF_MAC_OFFSET 4103u
#define CIS_OTP_CHECK_OFFSET 5633u

// ---- OIS controller ------------------------------------------------------------------------------

// The OIS layer sits above this one; it registers its calls here. Until it
// does, no controller is found and every OIS slot answers -22.
struct cis_ois_ops_t {
    ois_dev_t *(*ois_query)(const char *name, uint32_t i2c_idx);
    // Records the sensor the controller serves (before ois_get).
    void (*ois_set_sensor_name)(ois_dev_t *ois, const char *sensor_name);
    int (*ois_get)(ois_dev_t *ois);
    void (*ois_put)(ois_dev_t *ois);
    int (*ois_set_mode)(ois_dev_t *ois, int mode);
    int (*ois_get_check_result)(ois_dev_t *ois, uint8_t *ack);
    int (*ois_get_aging_result)(ois_dev_t *ois, uint8_t *ack);
    int (*ois_set_mmi_enable)(ois_dev_t *ois);
    int (*ois_aging_gyro_enable)(ois_dev_t *ois, int flag);
    int (*ois_get_fw_status)(ois_dev_t *ois, uint32_t *status);
    int (*ois_fw_update)(ois_dev_t *ois, uint32_t *status);
    int (*ois_get_vibrate_status)(ois_dev_t *ois, uint32_t *status);
    int (*ois_get_mag_result)(ois_dev_t *ois, uint32_t *otp_x, uint32_t *otp_y, uint32_t *srv_x, uint32_t *srv_y);
    int (*ois_set_compensate_degree)(ois_dev_t *ois, int mode);
    int (*ois_gyro_offset_calib)(ois_dev_t *ois, int32_t *gyro_offset_x, int32_t *gyro_offset_y);
    int (*ois_hall_calib)(ois_dev_t *ois, void *hall_calib_data);
    int (*ois_set_gyro_gain)(ois_dev_t *ois, float gain_x, float gain_y);
    int (*ois_hall_check)(ois_dev_t *ois, uint8_t *ack);
};
// NULL withdraws the table.
void cis_ois_ops_register(const cis_ois_ops_t *ops);
const cis_ois_ops_t *cis_ois_ops(void);

int cis_tmpl_set_ois_mode(cis_dev_t *cis, uint32_t mode);
int cis_tmpl_get_ois_check_result(cis_dev_t *cis, uint32_t *ack);
int cis_tmpl_get_ois_aging_result(cis_dev_t *cis, uint32_t *ack);
int cis_tmpl_set_ois_mmi_enable(cis_dev_t *cis);
int cis_tmpl_ois_gyro_aging_enable(cis_dev_t *cis, uint32_t flag);
int cis_tmpl_get_ois_fw_status(cis_dev_t *cis, uint32_t *status);
int cis_tmpl_ois_fw_update(cis_dev_t *cis, uint32_t *status);
int cis_tmpl_get_ois_vibrate_status(cis_dev_t *cis, uint32_t *status);
int cis_tmpl_get_mag_check_result(cis_dev_t *cis, int32_t *otp_x, int32_t *otp_y, int32_t *srv_x, int32_t *srv_y);
int cis_tmpl_set_ois_compensate_degree(cis_dev_t *cis, uint32_t mode);
int cis_tmpl_gyro_offset_calib(cis_dev_t *cis, int32_t *x, int32_t *y);
int cis_tmpl_hall_calib(cis_dev_t *cis, void *data);
int cis_tmpl_set_gyro_gain(cis_dev_t *cis, float gain_x, float gain_y);
int cis_tmpl_hall_check(cis_dev_t *cis, uint8_t *ack);
