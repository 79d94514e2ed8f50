// The request path: a COMMAND_REQUEST becomes a blob with its hardware and
// event masks, queued on its front end (an offline request on its back end);
// the blob is prepared (crop, sizes, static and algorithm configuration,
// buffers) when its unit takes it and started at the end of frame before it.
// A request carrying a YUV input for JPEG and a JPEG output goes to the
// encoder instead.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"
#include "dataflow/df_algo_cfg.h"
#include "dataflow/df_dma.h"
#include "dataflow/df_request_dump.h"
#include "dataflow/df_static.h"

// Segment hardware bits (hw_mask).
#define HW_MASK_FE1 0x1u
#define HW_MASK_FE2 0x2u
#define HW_MASK_BE1 0x4u
#define HW_MASK_BE2 0x8u
#define HW_MASK_SCALER 0x10u

#define DF_METADATA_BUFFER_SIZE METADATA_BUFFER_SIZE
#define DF_CROP_TAG ALGO_MD_TAG
#define DF_CROP_COUNT ALGO_MD_COUNT

int dataflow_on_request(isp_msg_t *msg);
int dataflow_set_hardware_mask(dataflow_blob_t *blob);
int dataflow_set_hw_mask(uint32_t type, dataflow_blob_t *blob);
int dataflow_set_interrupt_mask(dataflow_blob_t *blob);
void rectify_m1_irq_mask(dataflow_blob_t *blob, uint32_t cam_id);
int dataflow_blob_prepare(dataflow_blob_t *blob);
int dataflow_get_size_info(dataflow_blob_t *blob);
int dataflow_set_fd_para_size(dataflow_blob_t *blob, uint32_t cam_id);
int dataflow_push_to_fe(dataflow_blob_t *blob);
int dataflow_push_to_be(dataflow_blob_t *blob);
int dataflow_config_hardware(dataflow_blob_t *blob, uint32_t segment);
int dataflow_cal_go_bit(uint32_t *go, uint32_t cam_id, uint32_t stream);

// A blob of DF_D1's second camera: it shares camera 0's algorithm handle and
// its back end has no history block.
bool df_d1_secondary(const dataflow_blob_t *blob);

// Algorithm-manager configuration step of a blob taking the front end:
// prepare on a re-prepared crop, else the per-frame table update.
int dataflow_fe_algo_step(dataflow_blob_t *blob);
// The front-end start of a prepared blob: hardware, raw compression, raw
// switch, DMA router and (for sensor-fed requests) the stream router's go.
// `go_issued` is set when a go was given. Its steps log under `func`, the
// operation that starts the blob.
int dataflow_fe_start(dataflow_blob_t *blob, const char *func);
// The back-end start of a prepared blob (ports, hardware, compression, DMA
// router, go for segments that need it), logged under `func`.
int dataflow_be_start(dataflow_blob_t *blob, uint32_t be_idx, const char *func);

// The JPEG path.
int dataflow_jpg_encode(dataflow_blob_t *blob);
void dataflow_jpgenc_callback(uint32_t finish_bytes, uint32_t error, uint32_t user);

// Blocks of the dataflow's pools that are out (held by blobs, the TNR
// history or the algorithm manager); 0 when no pool exists.
uint32_t dataflow_mp_blocks_out(void);
