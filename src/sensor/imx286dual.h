// imx286dual: the dual-camera module of two IMX286 sensors (monochrome on
// SENSOR_A, colour on SENSOR_B, both at 0x1A) sharing one module EEPROM.
// The first family takes its modes from the application processor; the
// second (imx286dual_pim) carries three setting sets compiled in, chosen by
// the sensor's cut version.
//
// Below the objects: the family's operations, shared by both drivers and
// parameterised by the driver's family record (tag, EEPROM image, maker
// names), and the OTP item records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/cis_tmpl.h"

extern cis_dev_t imx286dual_cis_dev_a;
extern cis_dev_t imx286dual_cis_dev_b;
extern cis_dev_t imx286dual_sunny_cis_dev_a;
extern cis_dev_t imx286dual_sunny_cis_dev_b;
extern cis_dev_t imx286dual_liteon_cis_dev_a;
extern cis_dev_t imx286dual_liteon_cis_dev_b;
extern cis_dev_t imx286dual_sharp_cis_dev_a;
extern cis_dev_t imx286dual_sharp_cis_dev_b;
extern cis_dev_t imx286legacydual_cis_dev_a;
extern cis_dev_t imx286legacydual_cis_dev_b;

int imx286dual_module_init(void);
void imx286dual_module_exit(void);

#define IMX286DUAL_EEPROM_SIZE 14664u
#define IMX286DUAL_EEPROM_SHORT 14457u     // a sensor without phase-detection data
#define IMX286DUAL_VERSION_PDAF 4u

#define SYNC_NONE 0u
#define SYNC_MASTER 1u
#define SYNC_SLAVE 2u

// ---- the family record -----------------------------------------------------------------------------

struct sensor_otp_af_t;

struct imx286dual_family_t {
    // First member: the template's view (stream register, fixed sizes, alpha,
    // EEPROM image of IMX286DUAL_EEPROM_SIZE bytes and its cache flag), and
    // through it the skeleton's (tag, texts).
    cis_tmpl_t tmpl;
    // Names get_chip_id gives by the EEPROM's maker byte (3, 8, other);
    // NULL: the object keeps its name.
    const char *name_liteon;
    const char *name_sharp;
    const char *name_sunny;
    const char *vcm_reverse;               // an actuator name containing it counts backwards
    bool pim;                              // second family: compiled-in settings
    // Replaces the AF item's content after it was built from the image.
    void (*af_fixup)(sensor_otp_af_t *af);
};

// The template part of a family record: both families share the stream
// register, alpha and the EEPROM cache; each has its own tag, image and sizes.
#define IMX286DUAL_TMPL(tag_, idx_text_, image_, valid_, w_, h_)                                                     \
    {                                                                                                         \
        .drv = {.tag = (tag_), .flags = 0, .bits_mask = CIS_BITS(8) | CIS_BITS(10) | CIS_BITS(12),              \
                .modes = nullptr, .modes_cnt = 0, .idx_fail_text = (idx_text_), .walk_fail_text = (idx_text_),   \
                .prefix = "imx286dual"},                                                                       \
        .tflags = 0, .lists = nullptr, .init = nullptr, .init_cnt = 0, .init_pending = nullptr,                \
        .init_fail_text = nullptr, .list_fail_text = nullptr, .first_init = nullptr, .after_list = nullptr,    \
        .stream_reg = 0x0100, .stream_fail_text = "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)",               \
        .fl_reg = 0x0340, .fl_adjust = 0, .fl_max = 0, .hold_reg = 0, .fl_fail_text = nullptr,                 \
        .active_w = (w_), .active_h = (h_), .alpha = 10, .power_on_text = nullptr, .power_off_text = nullptr,    \
        .otp = (image_), .otp_valid = (valid_), .read_otp = imx286dual_read_otp, .otp_copied = nullptr,          \
        .to_record = imx286dual_otp_to_record, .from_record = imx286dual_otp_from_record,                      \
        .read_otp_fail_text = nullptr                                                                          \
    }

// The private record of a position: the common head (whose caches are the
// combined setter's lines, digital gain and analogue code) and the sensor
// version.
struct imx286dual_priv_t {
    cis_priv_t head;
    uint8_t version;
    vcm_dev_t *reverse_vcm;                // the position's actuator that counts backwards, once bound
    int16_t maker;                         // the module's maker byte as a probe last read it; -1 before
};

static inline const imx286dual_family_t *imx286dual_family(const cis_dev_t *cis)
{
    return reinterpret_cast<const imx286dual_family_t *>(cis_priv(cis)->drv);
}
static inline imx286dual_priv_t *imx286dual_priv(const cis_dev_t *cis)
{
    return static_cast<imx286dual_priv_t *>(cis->priv);
}

// Writes a list entry by entry; a failing write is logged with `text` (under
// `func`, the operation writing it) and skipped. With `track_vts` the
// 0x0340/0x0341 pair sets `vts` on the way.
void imx286dual_write_list(cis_dev_t *cis, const cis_reg_cfg_t *list, uint32_t count, bool track_vts, const char *text,
                           const char *func);

int imx286dual_get_chip_id(cis_dev_t *cis, uint32_t *chip_id);
// The sensor's cut version (register 0x0018) into *cut; the read's error
// leaves *cut untouched.
int imx286dual_read_cut(cis_dev_t *cis, uint8_t *cut);
int imx286dual_get_mono_mode(cis_dev_t *cis, uint32_t *mono);
int imx286dual_power_on_off(cis_dev_t *cis, uint32_t on_off);
int imx286dual_stream_on_off(cis_dev_t *cis, uint32_t on_off);
int imx286dual_color_bar_on_off(cis_dev_t *cis, uint32_t on);
int imx286dual_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode);
int imx286dual_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                          uint32_t min_h, uint32_t mode);
int imx286dual_get_cur_fmt(cis_dev_t *cis, uint32_t *bits, uint32_t *width, uint32_t *height, uint32_t *spare);
int imx286dual_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold);
int imx286dual_set_expo(cis_dev_t *cis, uint32_t usecs);
int imx286dual_set_gain(cis_dev_t *cis, uint32_t gain);
int imx286dual_get_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain);
int imx286dual_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag);
int imx286dual_get_thermal_meter(cis_dev_t *cis, void *temperature);
int imx286dual_get_vcm_real_code(cis_dev_t *cis, uint32_t *code);
int imx286dual_get_vcm_temperature(cis_dev_t *cis, int32_t *temperature);
int imx286dual_reset(cis_dev_t *cis);
// Wakes the bound actuator; its result is of no use to init.
void imx286dual_resume_vcm(cis_dev_t *cis);
int imx286dual_set_sync_mode(cis_dev_t *cis, uint32_t mode);
int imx286dual_get_scenario_id(cis_dev_t *cis, uint32_t *id);
int imx286dual_enable_temperature(cis_dev_t *cis);
// The steps after the lists common to both families: temperature meter,
// free-running sync, and the two temperatures logged 5 ms later.
void imx286dual_init_tail(cis_dev_t *cis, const char *func);
// Receiver, flash block and power of open; a failure hands back what was
// taken. Logged under `func`, the open that runs it.
int imx286dual_open_hw(cis_dev_t *cis, const char *func);
// The first actuator name whose device is found and taken wins.
void imx286dual_bind_vcm(cis_dev_t *cis, const char *func);
int imx286dual_release(hw_dev *d);

// ---- module EEPROM and OTP items ---------------------------------------------------------------------

// The EEPROM image behind the template's get_otp and set_otp: the first
// family reads the whole EEPROM (the short size without phase-detection
// data), the second carries its image built in. Every record handed out
// repeats bytes 6-35 at 14,664.
int imx286dual_read_otp(cis_dev_t *cis, uint8_t *image, cis_fn_t fn);
// The template's get_otp, after the "ener!" line with the length to read.
int imx286dual_get_otp(cis_dev_t *cis, void *otp);
void imx286dual_otp_to_record(cis_dev_t *cis, const uint8_t *image, uint8_t *record, cis_fn_t fn);
void imx286dual_otp_from_record(cis_dev_t *cis, uint8_t *image, const uint8_t *record, cis_fn_t fn);
int imx286dual_get_otp_info(cis_dev_t *cis, uint32_t type, void *out);
int imx286dual_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac);
int imx286dual_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac);
// An EEPROM actuator code (signed, centred on 0) as a lens position 0-1023;
// IMX286DUAL_NO_POS without an object or bound actuator.
#define IMX286DUAL_NO_POS 0xFFEAu
uint32_t imx286dual_dac2pos(cis_dev_t *cis, uint16_t code);

#define IMX286DUAL_AF_POINTS 16u
struct sensor_otp_af_t {
    uint32_t inf;
    uint32_t mac;
    uint16_t points[IMX286DUAL_AF_POINTS][3];   // lens position, second value, temperature
    uint16_t cleared[16];
    uint8_t reserved[384];
    uint16_t valid_mask;
    uint8_t pad[6];
};
static_assert(offsetof(sensor_otp_af_t, points) == 8 && offsetof(sensor_otp_af_t, valid_mask) == 520 &&
                  sizeof(sensor_otp_af_t) == 528,
              "AF item");
// The AF item: built from the image, then the driver's replacement.
int imx286dual_get_af_otp(cis_dev_t *cis, sensor_otp_af_t *af);
