// imx219: fixed-focus 8-megapixel sensor (LITEON and SUNNY modules) at the
// second and third positions, two CSI-2 lanes, built-in modes, calibration
// in the sensor's OTP pages. The four objects share one private record.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

extern cis_dev_t imx219_cis_dev_a;
extern cis_dev_t imx219_cis_dev_b;
extern cis_dev_t imx219_cis_dev_c;
extern cis_dev_t imx219_cis_dev_d;

int imx219_module_init(void);
void imx219_module_exit(void);

// Gain (256 = 1x) to the analogue code and the 8.8 digital gain.
struct imx219_gain_codes {
    uint8_t again;
    uint8_t dgain_h;
    uint8_t dgain_l;
};
imx219_gain_codes imx219_gain_to_codes(uint32_t gain);

// ---- OTP (imx219_otp.cpp) ------------------------------------------------------------------------

// Image offsets of the calibration record this driver fills.
#define IMX219_OTP_LSC_OFFSET 13u
#define IMX219_OTP_LSC_SIZE 280u
#define IMX219_OTP_BUSY_OFFSET 5634u
#define IMX219_OTP_FUSEID_SIZE 6u

extern uint8_t imx219_otp_infor[CIS_OTP_SIZE];
extern uint8_t imx219_otp_valid;

// Reads the OTP group into the image: 0, -22, or a bus error.
int imx219_read_otp(cis_dev_t *cis);
int imx219_get_fuseid(cis_dev_t *cis);
int imx219_otp_set_lsc(cis_dev_t *cis);
int imx219_get_otp(cis_dev_t *cis, void *otp);
int imx219_set_otp(cis_dev_t *cis, const void *otp);
int imx219_get_otp_info(cis_dev_t *cis, uint32_t type, void *out);
