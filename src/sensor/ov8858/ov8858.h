// OV8858 sensor driver ("OV8858_FOXCONN", first position, DW9714 actuator)
// and its OTP: four items of up to three groups each, the image, the lens
// shading loaded at the first init.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"

extern cis_dev_t ov8858_cis_dev_foxconn;

#define OV8858_LCS_REG_NO 110u

// The OTP record this driver hands out (14,694 bytes, byte-wide fields).
struct ov8858_otp_record_t {
    uint8_t module[5];            // year, month, day, module code, version
    uint8_t reserved5[2];
    uint8_t gain_r[2];            // big-endian, 1024 = 1x
    uint8_t gain_g[2];
    uint8_t gain_b[2];
    uint8_t lsc[OV8858_LCS_REG_NO];
    uint8_t reserved123[4101 - 123];
    uint8_t af_inf[2];            // big-endian lens codes
    uint8_t af_mac[2];
    uint8_t reserved4105[5633 - 4105];
    uint8_t item_flag;            // 1: every item had a valid group
    uint8_t reserved5634[CIS_OTP_SIZE - 5634];
};
static_assert(sizeof(ov8858_otp_record_t) == CIS_OTP_SIZE, "OTP record size");
static_assert(offsetof(ov8858_otp_record_t, lsc) == 13, "OTP record layout");
static_assert(offsetof(ov8858_otp_record_t, af_inf) == 4101, "OTP record layout");
static_assert(offsetof(ov8858_otp_record_t, af_mac) == 4103, "OTP record layout");
static_assert(offsetof(ov8858_otp_record_t, item_flag) == 5633, "OTP record layout");

// The OTP image behind the template's get_otp and set_otp: read on the
// first get_otp (a failure answers -22 and the next call reads again).
extern ov8858_otp_record_t ov8858_otp_infor;
extern uint8_t ov8858_otp_valid;
int ov8858_otp_reader(cis_dev_t *cis, uint8_t *image, cis_fn_t fn);
// Logs the module data of the record handed out.
int ov8858_get_otp_info(cis_dev_t *cis, uint32_t type, void *out);
int ov8858_otp_set_lsc(cis_dev_t *cis);
uint8_t ov8858_otp_item_flag(void);
