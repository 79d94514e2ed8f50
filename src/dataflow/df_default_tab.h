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

// The default back-end table of one pipe over a cleared table: white
// balance at unity, demosaic sized to the work size, the crop2 region and the
// RGB-to-YUV matrix in the back-end top.
void df_default_be_table(cfg_tab_be_t *t, df_dim_t work, crop_region_t crop2, uint32_t bayer);
#define RGB2YUV_COEF_NUM 9u
// BT.601 in units of 1/128, nine-bit two's complement, rows Y, Cb, Cr.
extern const uint16_t rgb2yuv_coef_value[RGB2YUV_COEF_NUM];

// Scaler entries: the use-case default (in use, bypassed) and the DF_T2
// split entry cropping columns x .. x + w - 1 unscaled.
void df_default_scaler_entry(scaler_cfg_t *e);
void df_t2_scaler_entry(scaler_cfg_t *e, uint32_t x, uint32_t w, uint32_t h, uint32_t format);

// DF_T2: the two front-end stripes of a sensor w wide, each reaching 64
// pixels past the cut (together w + 128) ...
void df_t2_fe_in_w(uint32_t sensor_w, uint32_t fe_in_w[2]);
// ... and the two halves of the back-end output, meeting at a 16-aligned
// column.
void df_t2_be_out_w(uint32_t sensor_w, const uint32_t fe_in_w[2], uint32_t be_out_w[2]);

// ---- pushed through the drivers at use-case set-up ------------------------------------------------
// The default_config_*_all steps are declared with the rest of the default
// configuration (df_default.h); these are their single-unit forms. 0 or -1.
struct scaler_dev_t;
int default_config_fe_single(uint32_t pipe, const df_size_t *size, uint32_t bayer);
int default_config_t2_fe_single(uint32_t pipe, uint32_t sensor_w, uint32_t sensor_h, uint32_t bas_w, uint32_t bas_h,
                                uint32_t bayer);
int default_config_be_single(uint32_t pipe, df_dim_t work, crop_region_t crop2, uint32_t bayer);
int default_config_t2_be_single(uint32_t pipe, uint32_t w, uint32_t h, uint32_t bayer);
// The crop, increments and format are logged only: the default entry bypasses.
int default_config_scaler_single(scaler_dev_t *scaler, crop_region_f_t crop, float hinc, float vinc, df_dim_t yuv,
                                 uint32_t format);
int default_config_t2_scaler_single(scaler_dev_t *scaler, uint32_t x, uint32_t w, uint32_t h, uint32_t format);
// Writes (w - 1) << 16 and (h - 1) << 16 to the scaler's pair of size
// registers in the ISP subsystem (none for SCALER_3); always 0.
int ispss_ctrl_reg_set(scaler_dev_t *scaler, uint32_t w, uint32_t h);
