// OV7251 monochrome sensor driver: one 640 x 480 mode, one lane, a fixed
// frame rate and a strobe pulse programmed with each exposure.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"

extern cis_dev_t ov7251_cis_dev;
extern cis_dev_t ov7251_samsung_cis_dev;

// The exposure word of set_expo_iso: three fields in units of 100 us.
#define OV7251_EXPO_FIELD(word) (((word) >> 16) & 0xFFu)
#define OV7251_STROBE_FIELD(word) (((word) >> 8) & 0xFFu)
#define OV7251_SHIFT_FIELD(word) ((word) & 0xFFu)
