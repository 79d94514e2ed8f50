// OV8856 sensor driver (fixed-focus front module "OV8856_SUNNY", second
// position) and its OTP: group choice, image, lens-shading load.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"

extern cis_dev_t ov8856_cis_dev_a;

#define OV8856_LCS_REG_NO 240u

// The OTP record this driver hands out (14,694 bytes, byte-wide fields).
struct ov8856_otp_record_t {
    uint8_t module[5];            // year, month, day, module code, version
    uint8_t reserved5[2];
    uint8_t gain_r[2];            // big-endian, 1024 = 1x
    uint8_t gain_g[2];
    uint8_t gain_b[2];
    uint8_t lsc[OV8856_LCS_REG_NO];
    uint8_t reserved253[5633 - 253];
    uint8_t lsc_flag;             // 1: the group's checksum matched
    uint8_t reserved5634[CIS_OTP_FUSE_ID_OFFSET - 5634];
    uint8_t fuseid[16];
    uint8_t reserved14680[CIS_OTP_SIZE - CIS_OTP_FUSE_ID_OFFSET - 16];
};
static_assert(sizeof(ov8856_otp_record_t) == CIS_OTP_SIZE, "OTP record size");
static_assert(offsetof(ov8856_otp_record_t, gain_r) == 7, "OTP record layout");
static_assert(offsetof(ov8856_otp_record_t, lsc) == 13, "OTP record layout");
static_assert(offsetof(ov8856_otp_record_t, lsc_flag) == 5633, "OTP record layout");
static_assert(offsetof(ov8856_otp_record_t, fuseid) == 14664, "OTP record layout");

// OTP operations (slots 27-29) and the first init's lens-shading step.
// The OTP image behind the template's get_otp and set_otp: read on the
// first get_otp (a failure answers -22 and the next call reads again).
extern ov8856_otp_record_t ov8856_otp_infor;
extern uint8_t ov8856_otp_valid;
int ov8856_otp_reader(cis_dev_t *cis, uint8_t *image, cis_fn_t fn);
// Logs the module data of the record handed out.
int ov8856_get_otp_info(cis_dev_t *cis, uint32_t type, void *out);
int ov8856_otp_set_lsc(cis_dev_t *cis);
// Image byte 5633 (the lens-shading flag).
uint8_t ov8856_otp_lsc_flag(void);
