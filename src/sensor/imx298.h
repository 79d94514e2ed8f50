// imx298: the 16-megapixel rear module (LG at 0x10, LITEON at 0x1A on the
// first bus) with its lens actuator, OIS controller and module EEPROM.
//
// The driver's three files share what is declared below the objects: the
// register lists, the EEPROM image and the pieces of the exposure arithmetic
// the bracketing sequence reuses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/pdaf_area.h"

extern cis_dev_t imx298_cis_dev_LG;
extern cis_dev_t imx298_cis_dev_LITEON;

int imx298_module_init(void);
void imx298_module_exit(void);

// ---- shared by the driver's files ------------------------------------------------------------------

#define IMX298_TAG "CIS_IMX298"
#define IMX298_MODES 8u
#define IMX298_INIT_ROWS 464u
#define IMX298_IDX_TEXT "idx >= array_count(imx298_info)"
#define IMX298_GAIN_1X 256u

extern const cis_reg_cfg_t imx298_init[IMX298_INIT_ROWS];
extern const cis_reg_cfg_t imx298_1280x720_120fps[82];
extern const cis_reg_cfg_t imx298_2304x1296_60fps[81];
extern const cis_reg_cfg_t imx298_2304x1296[82];
extern const cis_reg_cfg_t imx298_1920x1440_30fps[81];
extern const cis_reg_cfg_t imx298_2304x1728[82];
extern const cis_reg_cfg_t imx298_4608x2592[82];
extern const cis_reg_cfg_t imx298_4608x3456[82];

// The private record: the common head (whose caches are the combined
// setter's lines, digital gain and analogue code) and the last shift.
struct imx298_priv_t {
    cis_priv_t head;
    uint32_t shift;
};

// The selected mode row; NULL (logged under the calling operation) when the
// index is out of range.
const cis_info_t *imx298_cur_mode_fn(cis_fn_t fn, cis_dev_t *cis);
#define imx298_cur_mode(cis) imx298_cur_mode_fn(CIS_FN_HERE, (cis))

// Gain (256 = 1x; below 1x taken as 1x) as the sensor's codes.
struct imx298_gain_codes {
    uint32_t again;      // 9 bits
    uint8_t dgain_int;
    uint8_t dgain_frac;
};
imx298_gain_codes imx298_gain_to_codes(uint32_t gain);
// Lines of the row for an exposure, 64-bit product, truncated.

// Register writes whose failure is logged with `text` under the calling
// operation (the _fn forms: under `fn`).
int imx298_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text);
#define imx298_write(cis, reg, val, text) imx298_write_fn(CIS_FN_HERE, cis, reg, val, text)
int imx298_block_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, const uint8_t *data, uint32_t len,
                          const char *text);
#define imx298_block_write(cis, reg, data, len, text) imx298_block_write_fn(CIS_FN_HERE, cis, reg, data, len, text)

// ---- module EEPROM and OTP record ------------------------------------------------------------------

// The image keeps every EEPROM byte at its address, 0x0000-0x3923; after a
// read the two actuator positions hold lens positions and the last byte the
// check result.
#define IMX298_OTP_IMAGE_SIZE 14628u
#define IMX298_EEP_PDAF 0x3385u
#define IMX298_EEP_PDAF_CORR_LEN 252u
#define IMX298_EEP_CHECKSUM 0x3923u
#define IMX298_EEP_VIBRATE_COUNT 0x39FFu
#define IMX298_OTP_CHECK_OFFSET 5633u

extern uint8_t imx298_otp_infor[IMX298_OTP_IMAGE_SIZE];

// The EEPROM image cache behind the template's get_otp and set_otp: the
// image keeps the EEPROM's layout, the record is built from it.
extern uint8_t imx298_otp_valid;
int __imx298_read_otp(cis_dev_t *cis, uint8_t *image, cis_fn_t fn);
void imx298_otp_to_record(cis_dev_t *cis, const uint8_t *image, uint8_t *record, cis_fn_t fn);
void imx298_otp_from_record(cis_dev_t *cis, uint8_t *image, const uint8_t *record, cis_fn_t fn);
// Per get_otp: the fuse id from the sensor's OTP page into the record.
int imx298_otp_copied(cis_dev_t *cis, uint8_t *record, cis_fn_t fn);
int imx298_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac);
int imx298_get_af_sensor_temp(cis_dev_t *cis, int32_t *inf_temp, int32_t *macro_temp);
int imx298_get_pdaf_module_calib(cis_dev_t *cis, void *input);
int imx298_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac);
int imx298_get_ois_vibrate_count(cis_dev_t *cis, uint32_t *count);
int imx298_set_ois_vibrate_count(cis_dev_t *cis, uint32_t count);

// The argument of get_pdaf_module_calib.
struct pdaf_calib_input {
    uint8_t *dccData;        // 384 bytes
    uint8_t *p_SlopeData;    // 768 bytes
    uint32_t inf;
    uint32_t mac;
};

// ---- phase detection, readout record, pixel correction, bracketing ---------------------------------

struct sensor_coord_regdata_t {
    uint8_t reg_addr_0x0101;
    uint8_t reg_addr_0x0220;
    uint8_t reg_addr_0x0221;
    uint8_t reg_addr_0x0344;
    uint8_t reg_addr_0x0345;
    uint8_t reg_addr_0x0346;
    uint8_t reg_addr_0x0347;
    uint8_t reg_addr_0x0348;
    uint8_t reg_addr_0x0349;
    uint8_t reg_addr_0x034A;
    uint8_t reg_addr_0x034B;
    uint8_t reg_addr_0x034C;
    uint8_t reg_addr_0x034D;
    uint8_t reg_addr_0x034E;
    uint8_t reg_addr_0x034F;
    uint8_t reg_addr_0x0381;
    uint8_t reg_addr_0x0383;
    uint8_t reg_addr_0x0385;
    uint8_t reg_addr_0x0387;
    uint8_t reg_addr_0x0401;
    uint8_t reg_addr_0x0404;
    uint8_t reg_addr_0x0405;
    uint8_t reg_addr_0x0408;
    uint8_t reg_addr_0x0409;
    uint8_t reg_addr_0x040A;
    uint8_t reg_addr_0x040B;
    uint8_t reg_addr_0x040C;
    uint8_t reg_addr_0x040D;
    uint8_t reg_addr_0x040E;
    uint8_t reg_addr_0x040F;
    uint8_t reg_addr_0x0900;
    uint8_t reg_addr_0x0901;
};
static_assert(sizeof(sensor_coord_regdata_t) == 32, "readout record");

#define IMX298_AEB_FRAMES 5u
struct ae_bracket_frame_t {
    uint32_t expo;           // microseconds
    uint32_t gain;           // 256 = 1x
    uint8_t flash_trig;
};
struct ae_bracket_config_t {
    uint8_t count;
    uint8_t bracket_mode;
    ae_bracket_frame_t bracket_config[IMX298_AEB_FRAMES];
};
static_assert(sizeof(ae_bracket_frame_t) == 12 && offsetof(ae_bracket_config_t, bracket_config) == 4 &&
                  sizeof(ae_bracket_config_t) == 64,
              "bracket request");

int imx298_set_pdaf_area_para(cis_dev_t *cis, void *area);
int imx298_get_sensor_coord_regdata(cis_dev_t *cis, void *regdata);
int imx298_set_spc(cis_dev_t *cis);
int imx298_set_ae_bracket_config(cis_dev_t *cis, void *aeb);
int __imx298_block_write_reg_by_step(i2c_client_t *client, uint16_t base_addr, const uint8_t *buf, uint32_t length,
                                     uint32_t step);
