// The PD-area request: the PD glue fills it (its areaPara) and hands it to the
// AF device's pdaf_set_area_para, which gives the sensor the same values with
// the windows inline (the sensor's pdaf_area_para_t).
#pragma once
#include <cstdint>

#include "sensor/pdaf_area.h"

struct PdafAreaSetting {
    int32_t area_mode;
    pdaf_area_t *area;  // PDAF_WINDOWS records
    int32_t area_count;
};
static_assert(sizeof(void *) != 4 || sizeof(PdafAreaSetting) == 12, "area request");
