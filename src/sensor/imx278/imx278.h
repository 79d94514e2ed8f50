// imx278: 13-megapixel sensor of the first position (SUNNY and LITEON
// modules) on four CSI-2 lanes, with an LC898122 lens actuator and OIS
// controller and a module EEPROM. Both objects share one private record.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

extern cis_dev_t imx278_cis_dev_SUNNY;
extern cis_dev_t imx278_cis_dev_LITEON;

int imx278_module_init(void);
void imx278_module_exit(void);

// Gain (256 = 1x) to the 9-bit analogue code and the 8.8 digital gain.
struct imx278_gain_codes {
    uint32_t again;
    uint8_t dgain_h;
    uint8_t dgain_l;
};
imx278_gain_codes imx278_gain_to_codes(uint32_t gain);

// Exposure lines halved into 16 bits: the line count and the shift (0..7).
struct imx278_expo {
    uint32_t lines;
    uint32_t shift;
    bool capped;     // seven halvings did not suffice
};
imx278_expo imx278_shift_lines(uint64_t lines);

// The exposure bracket request: count entries of {exposure, gain, flash}.
#define IMX278_BRACKET_MAX 5u
struct imx278_bracket_entry {
    uint32_t expo_us;
    uint32_t gain;
    uint8_t flash_trig;
    uint8_t pad[3];
};
struct imx278_bracket_req {
    uint8_t count;
    uint8_t bracket_mode;
    uint8_t pad[2];
    imx278_bracket_entry entry[IMX278_BRACKET_MAX];
};
static_assert(sizeof(imx278_bracket_entry) == 12, "bracket entry");
static_assert(sizeof(imx278_bracket_req) == 4 + 12 * IMX278_BRACKET_MAX, "bracket request");

// ---- module EEPROM (imx278_eeprom.cpp) ----------------------------------------------------------

#define IMX278_EEPROM_IMAGE_SIZE 5183u
#define IMX278_OTP_LSC_INFO_SIZE 2737u
#define IMX278_OTP_LSC_INFO_LEN_OFFSET 5476u
extern uint8_t imx278_eeprom[IMX278_EEPROM_IMAGE_SIZE];
extern uint8_t imx278_otp_valid;

int imx278_get_otp(cis_dev_t *cis, void *otp);
int imx278_set_otp(cis_dev_t *cis, const void *otp);
int imx278_get_otp_info(cis_dev_t *cis, uint32_t type, void *out);
int imx278_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac);
int imx278_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac);
