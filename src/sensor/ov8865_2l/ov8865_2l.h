// OV8865 two-lane sensor driver: a fixed-focus module without EEPROM whose
// calibration lies in the sensor's OTP, in one of two banks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sensor/cis_dev.h"

extern cis_dev_t ov8865_2l_cis_dev;

#define OV8865_2L_BANK_DATA 351u      // bytes 0-350 of a bank, then its checksum
#define OV8865_2L_HEAD_LEN 13u       // module id and white balance
#define OV8865_2L_LSC_LEN 338u

// The OTP record this driver hands out (14,694 bytes, byte-wide fields).
struct ov8865_2l_otp_record_t {
    uint8_t head[OV8865_2L_HEAD_LEN];  // module id and white balance, bank order
    uint8_t lsc[OV8865_2L_LSC_LEN];
    uint8_t reserved351[5633 - 351];
    uint8_t checksum_ok;              // 1: the bank's checksum matched
    uint8_t reserved5634;
    uint8_t lsc_cal_flag;             // always 0xF0
    uint8_t reserved5636[CIS_OTP_FUSE_ID_OFFSET - 5636];
    uint8_t fuseid[8];
    uint8_t reserved14672[CIS_OTP_SIZE - CIS_OTP_FUSE_ID_OFFSET - 8];
};
static_assert(sizeof(ov8865_2l_otp_record_t) == CIS_OTP_SIZE, "OTP record size");
static_assert(offsetof(ov8865_2l_otp_record_t, lsc) == 13, "OTP record layout");
static_assert(offsetof(ov8865_2l_otp_record_t, checksum_ok) == 5633, "OTP record layout");
static_assert(offsetof(ov8865_2l_otp_record_t, lsc_cal_flag) == 5635, "OTP record layout");
static_assert(offsetof(ov8865_2l_otp_record_t, fuseid) == 14664, "OTP record layout");
