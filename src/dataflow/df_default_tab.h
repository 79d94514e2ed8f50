// Default block tables of a use case: the 14.18 fixed-point conversions of
// the binning scaler (BAS) registers, the default front-end tables built from
// a camera's size record, and the stripe splits of the raw pass-through type
// DF_T2. The tables are filled here; pushing them through the block drivers
// is the use-case set-up's.
#pragma once
#include <cstdint>

#include "dataflow/df_size.h"
#include "hal/cfg_tab.h"

// 14.18 value of v (integer part << 18 + truncated fraction x 262144), in
// single precision; a negative v gives 0.
uint32_t calc_reg(float v);
// 14.18 value of size / ratio_size, the quotient taken in double precision
// and rounded to single; a ratio_size of 0 gives 0.
uint32_t calc_bas_reg(float size, uint32_t ratio_size);

// The default front-end table of one pipe from the camera's size record
// (its fe_crop1_region, fe_work_size, fe_bas_crop_region and bas_inc), over a
// cleared table; fields it does not name keep their values.
void df_default_fe_table(cfg_tab_fe_t *t, const df_size_t *size, uint32_t pipe, uint32_t bayer);
// The same for DF_T2 and DF_T3: the whole sensor frame, BAS bypassed with
// the steps of sensor size / BAS output size.
void df_default_t2_fe_table(cfg_tab_fe_t *t, uint32_t sensor_w, uint32_t sensor_h, uint32_t bas_w, uint32_t bas_h,
                            uint32_t bayer);

// DF_T2: the two front-end stripes of a sensor w wide, each reaching 64
// pixels past the cut (together w + 128) ...
void df_t2_fe_in_w(uint32_t sensor_w, uint32_t fe_in_w[2]);
// ... and the two halves of the back-end output, meeting at a 16-aligned
// column.
void df_t2_be_out_w(uint32_t sensor_w, const uint32_t fe_in_w[2], uint32_t be_out_w[2]);
