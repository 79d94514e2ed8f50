// The per-request geometry of the pipeline written into a blob's table
// before the algorithms add their tuning: front-end crop, windows and BAS,
// back-end work size and crop, raw and YUV compression entries, scalers and
// the face-detection words. Nothing reaches a driver here; the table is
// applied when the blob is pushed. Also the ISP core's reset sequence.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"
#include "hal/cfg_tab.h"

int dataflow_static_config_all(dataflow_t *df, const req_request_t *req, dataflow_blob_t *blob);
int dataflow_static_config_fd(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob);

int static_config_fe_all(df_priv_t *priv, const req_request_t *req, cfg_tab_t *tab);
int static_config_be_all(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob);
int static_config_fbcd_raw_all(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob);
// Raw compression for the camera's next blob: DF_FLAG_FBCDRAW set and the
// camera's capture crop (fe_crop1_region[0]) wider than 8192 columns.
bool static_config_fbcd_raw_on(const df_priv_t *priv, uint32_t cam_id);
int static_config_fbcd_yuv_all(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob);
int static_config_scaler_all(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob);

int static_config_fe_single(const df_size_t *size, uint32_t pipe, cfg_tab_fe_t *fe, uint32_t bayer);
int static_config_be_single(df_dim_t work, crop_region_t crop2, cfg_tab_be_t *be);
int static_config_fbcraw_single(uint32_t width, fbcraw_cfg_t *cfg, uint32_t enable);
int static_config_fbdraw_single(uint32_t width, fbdraw_cfg_t *cfg, uint32_t enable);
int static_config_fbcyuv_single(uint32_t width, fbcyuv_cfg_t *cfg, uint32_t enable);
int static_config_fbdyuv_single(uint32_t width, fbdyuv_cfg_t *cfg, uint32_t enable, uint32_t stream_size);
int static_config_scaler_single(scaler_cfg_t *cfg, crop_region_f_t crop, float hinc, float vinc, df_dim_t out,
                                uint32_t format);
int static_config_scaler_bypass(scaler_cfg_t *cfg);

// Resets the ISP core: DMA router, then the SMMU, then the core's reset
// line. 0, or -1 when a step fails or does not complete in time.
int dataflow_ispcore_reset(void);
