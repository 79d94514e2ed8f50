// The phase-detection area request of a sensor's set_pdaf_area_para, as the
// sensor reads it. Whoever builds a request (the dataflow's default sensor
// set-up, the AF's PD glue) fills this one record.
#pragma once
#include <cstddef>
#include <cstdint>

#define PDAF_AREA_NUM 8u

// One window: its enable and its corners in pixels.
struct pdaf_area_t {
    uint16_t area_enable;   // non-zero: enabled
    uint16_t xsta;
    uint16_t ysta;
    uint16_t xend;
    uint16_t yend;
};
struct pdaf_area_para_t {
    uint32_t area_mode;     // 0, 1: a fixed grid; 2: flexible windows
    pdaf_area_t area[PDAF_AREA_NUM];
    uint32_t area_count;    // 1 for the fixed grids, 1 to 8 flexible
};
static_assert(sizeof(pdaf_area_t) == 10, "PD window");
static_assert(offsetof(pdaf_area_para_t, area) == 4 && offsetof(pdaf_area_para_t, area_count) == 84 &&
                  sizeof(pdaf_area_para_t) == 88,
              "PD window request");
