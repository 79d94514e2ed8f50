// imx179: fixed-focus 8-megapixel front sensor (SUNNY and LITEON modules),
// two CSI-2 lanes, mode table and register lists from the application
// processor, white balance and module id from the sensor's OTP pages.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

extern cis_dev_t imx179_cis_dev_SUNNY;
extern cis_dev_t imx179_cis_dev_LITEON;
extern cis_dev_t imx179_cis_dev_a_SUNNY;
extern cis_dev_t imx179_cis_dev_a_LITEON;

int imx179_module_init(void);
void imx179_module_exit(void);

// Gain (256 = 1x) to the sensor's codes, shared with the four-lane driver:
// the analogue code and the digital gain's integer and fraction bytes.
// Gains below 1x are taken as 1x.
struct imx179_gain_codes {
    uint32_t again;
    uint8_t dgain_h;
    uint8_t dgain_l;
};
imx179_gain_codes imx179_gain_to_codes(uint32_t gain);
