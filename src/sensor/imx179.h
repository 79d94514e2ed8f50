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
// Gains below 1x are converted as 1x (the code formula leaves its field).
struct imx179_gain_codes {
    uint32_t again;
    uint8_t dgain_h;
    uint8_t dgain_l;
};
imx179_gain_codes imx179_gain_to_codes(uint32_t gain);

// Operations the four-lane driver shares (logged under the object's driver).
int imx179_color_bar_on_off(cis_dev_t *cis, uint32_t on);
int imx179_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold);
int imx179_set_expo(cis_dev_t *cis, uint32_t usecs);
int imx179_set_gain(cis_dev_t *cis, uint32_t gain);
int imx179_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag);
int imx179_get_active_pixel_size(cis_dev_t *cis, uint32_t *width, uint32_t *height);
int imx179_get_alpha(cis_dev_t *cis, uint32_t *lines);
