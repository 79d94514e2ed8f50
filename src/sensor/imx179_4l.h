// imx179_4l: the imx179 in four-lane auto-focus modules (FOXCONN, PIM) with
// a lens actuator and a module EEPROM whose image is the OTP record.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

#define IMX179_4L_EEPROM_SIZE 7984u

extern cis_dev_t imx179_4l_cis_dev_foxconn;
extern cis_dev_t imx179_4l_cis_dev_pim;

int imx179_4l_module_init(void);
void imx179_4l_module_exit(void);

// An EEPROM position (signed, big-endian in the image) as an actuator code.
uint32_t imx179_4l_position_to_code(int16_t x);
