// OV8865 four-lane sensor driver: three module variants at two positions
// sharing one private record, the module named from its EEPROM at probe
// time, and the module EEPROM (calibration image, items, focus codes).
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

extern cis_dev_t ov8865_cis_dev;
extern cis_dev_t ov8865_samsung_cis_dev;
extern cis_dev_t ov8865_ofilm_cis_dev;
extern cis_dev_t ov8865_cis_dev_b;
extern cis_dev_t ov8865_samsung_cis_dev_b;
extern cis_dev_t ov8865_ofilm_cis_dev_b;

// The EEPROM image: its first 7,984 bytes, the start of the OTP record.
#define OV8865_OTP_SIZE 7984u
static_assert(OV8865_OTP_SIZE <= CIS_OTP_FUSE_ID_OFFSET, "the image ends before the fuse id");

// EEPROM operations (slots 27-29, 41, 77) and the address identification
// records for them.
int ov8865_get_otp(cis_dev_t *cis, void *otp);
int ov8865_set_otp(cis_dev_t *cis, const void *otp);
int ov8865_get_otp_info(cis_dev_t *cis, uint32_t type, void *out);
int ov8865_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac);
int ov8865_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac);
void ov8865_set_eeprom_addr(uint16_t addr);
uint16_t ov8865_eeprom_addr(void);
