// hi843: fixed-focus 8-megapixel module (16-bit registers and values, OTP
// behind a register window, two lanes). Two builds share the code: the plain
// one ("HI843_OFLIM") and the tablet one ("HI843_KOV_OFLIM"); they differ in
// names and in the white-balance reference of the OTP correction, and each
// keeps its own state.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

#define HI843_INIT_ROWS 2119u
#define HI843_MODE_ROWS 40u

extern cis_dev_t hi843_cis_dev_a;
extern cis_dev_t hi843_cis_dev_b;
extern cis_dev_t hi843_kov_cis_dev_a;
extern cis_dev_t hi843_kov_cis_dev_b;

// White-balance correction gains for an OTP rg/bg pair against a build's
// reference: none below 1, one of them exactly 1; -1 when rg or bg is 0.
struct hi843_awb_gains {
    float r, g, b;
};
int hi843_awb_correction(double ref_rg, double ref_bg, uint32_t rg, uint32_t bg, hi843_awb_gains *out);

// The init list (for the board model's tests: its length and shape).
const cis_reg_cfg_t *hi843_init_list(void);

int hi843_module_init(void);
void hi843_module_exit(void);
int hi843_kov_module_init(void);
void hi843_kov_module_exit(void);
