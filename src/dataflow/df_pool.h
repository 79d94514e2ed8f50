// The dataflow's pools in the region the application processor lends
// (intermediate frames, statistics, per-frame tables, metadata, phase and
// depth data), and the release of the blocks a blob holds.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"

#define DF_INTERNAL_BUF_SIZE 0xB64000u   // 11,943,936
#define DF_INTERNAL_BUF_NUM 8u
#define DF_STAT3A_BUF_SIZE 0x7500u
#define DF_STAT3A_BUF_NUM 12u
#define DF_CFG_TAB_BUF_SIZE 0x4D10u
#define DF_CFG_TAB_BUF_NUM 10u
#define DF_UPDATE_TAB_BUF_SIZE 0xD20u
#define DF_UPDATE_TAB_BUF_NUM 10u
#define DF_PDAF_BUF_SIZE 0x608u
#define DF_PDAF_BUF_NUM 16u
#define DF_METADATA_BUF_SIZE 0x25418u
#define DF_METADATA_BUF_NUM 10u
#define DF_DEPTHISP_META_BUF_SIZE 0x508u
#define DF_DEPTHISP_META_BUF_NUM 6u
#define DF_POOL_ALIGN_32K 0x8000u

int dataflow_mp_create(void *arg);
int dataflow_mp_destroy(void);
uint32_t dataflow_get_one_intern_buf(dataflow_blob_t *blob);
void dataflow_release_one_intern_buf(dataflow_blob_t *blob);
void dataflow_put_internal_buffer(dataflow_blob_t *blob);
int dataflow_calc_internal_buf_size(const usecase_cfg_t *use_cfg, uint32_t *size, uint32_t *count);
