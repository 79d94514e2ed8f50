// imx286dual_pim: the second family of the IMX286 dual module. Camera A's
// actuator belongs to an OIS-capable controller, camera B has its own
// actuator; the sensor settings are compiled in, one set per sensor cut.
// The family's operations are those of imx286dual.h.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

// Objects ending in _a are camera A and those ending in _b camera B. The four of one position
// stand for the same camera under different module names and share one private state, so opening
// one can change the info table of the other three.
extern cis_dev_t imx286dual_pim_cis_dev_a;
extern cis_dev_t imx286dual_pim_cis_dev_b;
extern cis_dev_t imx286dual_pim_sunny_cis_dev_a;
extern cis_dev_t imx286dual_pim_sunny_cis_dev_b;
extern cis_dev_t imx286dual_pim_liteon_cis_dev_a;
extern cis_dev_t imx286dual_pim_liteon_cis_dev_b;
extern cis_dev_t imx286dual_pim_sharp_cis_dev_a;
extern cis_dev_t imx286dual_pim_sharp_cis_dev_b;

// Returns 0 when all objects are registered, otherwise the code of the first registration that
// failed.
int imx286dual_pim_module_init(void);
void imx286dual_pim_module_exit(void);

// The register lists (imx286dual_pim_tab.cpp).
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_120fps_ver_2[90];
// The bounds in these declarations matter: the driver takes each mode's entry count by sizeof of
// the array, which needs the size to be visible here. They differ between cuts, as with 90, 92 and
// 78 for this mode, so a list that changes length must be changed here too.
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_120fps_ver_3[92];
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_120fps_ver_4[78];
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_60fps_ver_2[90];
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_60fps_ver_3[92];
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_60fps_ver_4[78];
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_30fps_ver_2[90];
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_30fps_ver_3[92];
extern const cis_reg_cfg_t imx286dual_pim_1920x1080_30fps_ver_4[78];
extern const cis_reg_cfg_t imx286dual_pim_1984x1120_ver_2[78];
extern const cis_reg_cfg_t imx286dual_pim_1984x1120_ver_3[78];
extern const cis_reg_cfg_t imx286dual_pim_1984x1120_ver_4[78];
extern const cis_reg_cfg_t imx286dual_pim_1984x1488_ver_2[78];
extern const cis_reg_cfg_t imx286dual_pim_1984x1488_ver_3[78];
extern const cis_reg_cfg_t imx286dual_pim_1984x1488_ver_4[78];
extern const cis_reg_cfg_t imx286dual_pim_3968x2240_ver_2[92];
extern const cis_reg_cfg_t imx286dual_pim_3968x2240_ver_3[92];
extern const cis_reg_cfg_t imx286dual_pim_3968x2240_ver_4[92];
extern const cis_reg_cfg_t imx286dual_pim_3968x2240_raw12_ver_2[78];
extern const cis_reg_cfg_t imx286dual_pim_3968x2240_raw12_ver_3[78];
extern const cis_reg_cfg_t imx286dual_pim_3968x2240_raw12_ver_4[78];
// The 10-bit full-size lists each serve two rows of their setting set, so an edit affects both
// modes.
extern const cis_reg_cfg_t imx286dual_pim_3968x2976_ver_2[90];
extern const cis_reg_cfg_t imx286dual_pim_3968x2976_ver_3[92];
extern const cis_reg_cfg_t imx286dual_pim_3968x2976_ver_4[78];
extern const cis_reg_cfg_t imx286dual_pim_3968x2976_raw12_ver_2[90];
extern const cis_reg_cfg_t imx286dual_pim_3968x2976_raw12_ver_3[92];
extern const cis_reg_cfg_t imx286dual_pim_3968x2976_raw12_ver_4[78];
extern const cis_reg_cfg_t imx286dual_pim_1280x720_120fps_ver_2[90];
extern const cis_reg_cfg_t imx286dual_pim_1280x720_120fps_ver_3[92];
extern const cis_reg_cfg_t imx286dual_pim_1280x720_120fps_ver_4[78];
extern const cis_reg_cfg_t imx286dual_pim_2016x1504_ver_2[78];
extern const cis_reg_cfg_t imx286dual_pim_2016x1504_ver_3[78];
extern const cis_reg_cfg_t imx286dual_pim_2016x1504_ver_4[78];
// The lengths of the three init lists are repeated as numbers in the driver's s_sets table and
// have to be kept equal by hand.
extern const cis_reg_cfg_t imx286dual_pim_init_ver_2[23];
extern const cis_reg_cfg_t imx286dual_pim_init_ver_3[56];
extern const cis_reg_cfg_t imx286dual_pim_init_ver_4[53];
// Shared by all cuts and written after the mode list; its length is also repeated as a number at
// the call.
extern const cis_reg_cfg_t imx286dual_pim_iq_data[62];
