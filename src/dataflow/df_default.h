// Default configuration of a use case: the stream router's input streams and
// DMA channels, the back end's clock, the path multiplexer, the CVDR and the
// sensor start (with the depth companion in the dual flows).
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"

#define SR_MAIN_OUT_NONE 14u
#define SR_DMA_CHANNEL_OUT_BASE 5u
#define SR_PDAF_WIDTH 772u
#define SR_DEPTH_META_WIDTH 1280u
#define SR_DT_PDAF 0x36u
#define SR_DT_DEPTH_META 0x35u
#define SR_DT_DEPTH 0x37u
#define CVDR_DEFAULT_REG_OFF 0x104u
#define CVDR_DEFAULT_VALUE 0x0180000fu
#define PDAF_AREA_WIN 0x120u
#define SCENARIO_DEPTH_NONE 0x60u
#define SCENARIO_DEPTH_ON 0x70u

int dataflow_default_config_all(dataflow_t *df, const usecase_cfg_t *use_cfg);
int dataflow_set_clk_divider(dataflow_t *df, uint32_t cam_id);
int default_config_sr_dev(const usecase_cfg_t *use_cfg, df_priv_t *priv);
int default_config_fm_dev(void);
int default_config_prescaler(const usecase_cfg_t *use_cfg, df_priv_t *df);
int default_config_vpm_dev(uint32_t type);
int default_config_cvdr_dev(uint32_t type);
int default_config_sensor_dev(uint32_t cam_id, dataflow_algo_t *algo, df_priv_t *priv);

// The default block tables of the front ends, compression units, back ends
// and scalers (their own module).
int default_config_fe_all(uint32_t cam_id, df_priv_t *df);
int default_config_fbcd_raw_all(void);
int default_config_fbcd_yuv_all(void);
int default_config_be_all(const usecase_cfg_t *use_cfg, df_priv_t *df);
int default_config_scaler_all(const usecase_cfg_t *use_cfg, df_priv_t *df);

int dataflow_get_sensor_raw_id(const df_priv_t *priv, uint32_t cam_id, uint32_t *id);
int dataflow_get_sr_fifo_index(uint32_t cam_id, uint32_t *fifo_index);
int convert_cvdr_id_to_dma(uint32_t cvdr_id, uint32_t *dma_id);
int dataflow_get_sr_reformat(uint32_t pix_bits, uint32_t *scheme, uint32_t *data_type);
