// imx214dual: the two imx214 sensors of a dual rear module (monochrome on
// SENSOR_A, colour on SENSOR_B), each with its actuator, sharing the flash
// block and a module EEPROM; one built-in 3280x2448 mode.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

#define IMX214DUAL_EEPROM_SIZE 14664u
#define IMX214DUAL_INIT_ROWS 135u

extern cis_dev_t imx214dual_cis_dev_a;
extern cis_dev_t imx214dual_cis_dev_b;

int imx214dual_module_init(void);
void imx214dual_module_exit(void);
