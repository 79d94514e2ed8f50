// imx219_kov: the tablet's rear auto-focus module (LITEON and OFILM builds of
// one imx219 module with a DW9714 actuator) on SENSOR_A; five built-in modes,
// a two-page module EEPROM with white balance, lens shading and the
// actuator's codes.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

extern cis_dev_t imx219_kov_cis_dev_liteon;
extern cis_dev_t imx219_kov_cis_dev_ofilm;

int imx219_kov_module_init(void);
void imx219_kov_module_exit(void);

// Gain (256 = 1x, at least 256) to the analogue code and the digital gain's
// integer and 1/256 bytes; gains above the sensor's 43,254 are limited.
struct imx219_kov_gain_codes {
    uint8_t again;
    uint8_t dgain_h;
    uint8_t dgain_l;
    bool limited;
};
imx219_kov_gain_codes imx219_kov_gain_to_codes(uint32_t gain);
