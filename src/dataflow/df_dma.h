// A request's DMA router ports: which buffers (internal pool blocks or the
// application processor's request buffers) each video port of the blob's
// table uses, the temporal noise-reduction history ports, the port switches
// of the front and back ends, the raw-invalid switch, the frame-buffer
// compression entries applied through their devices, and the resets of a
// configuration table to its unconfigured state.
//
// Blob words this module gives a meaning beyond their names (all cleared
// when the blob is built): buf_cfg_word is the face-detection buffer flag,
// reserved_build the compressed-raw flag, fbcdyuv_size the compressed-YUV
// flag, tnr_port the history-read flag, seq_num the preview/video counter,
// prev_be_work_size the history size, right_half the stage (0 left, 1 right).
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"
#include "drivers/cvdr_port_cfg.h"
#include "hal/cfg_tab.h"

// Write ports by pipe (or pipe pair), and the fixed ones.
extern const uint32_t cvdr_w1[2];    // front-end raw output
extern const uint32_t cvdr_w2[2];    // preview raw output
extern const uint32_t cvdr_w11[2];   // 3A statistics output
extern const uint32_t cvdr_w5[4];    // scaler outputs, luma then chroma
extern const uint32_t cvdr_w4[4];
extern const uint32_t cvdr_r1[2];    // back-end raw input (read ports)
extern const uint32_t cvdr_r10[2];   // raw input of the DF_T2/DF_T3 back end (read ports)
#define CVDR_W_FD 2u
#define CVDR_W_PRE 4u
#define CVDR_W_VID 6u
#define CVDR_W_T2_LEFT 8u
#define CVDR_W_CAP 10u
#define CVDR_W7_1 12u   // history write
#define CVDR_R3_1 0u    // history read
#define CVDR_R1_2 3u
#define CVDR_LINE_WRAP 0x3fffu

int dataflow_config_internal_buffer(dataflow_blob_t *blob);
int dataflow_config_external_buffer(dataflow_blob_t *blob);
int dataflow_config_sensor_raw(cvdr_cfg_t *cvdr, df_priv_t *priv, const req_request_t *req);
int dataflow_config_cvdr_vp_for_tnr(dataflow_blob_t *blob);

// What the ports configured for the request's buffer of `usage` reach in
// memory, from the geometry its stream declares and the ports' own layout
// rules (the capture stride, the raw line layout, the compressor's layout of
// a raw stream the request's blob will compress, the depth port's fixed
// frame): 1 with the extent, of one or two planes, in `ext`; 0 for the JPEG
// streams, which no port moves.
uint32_t dataflow_buffer_extents(const df_priv_t *priv, const req_request_t *req, uint32_t usage,
                                 cvdr_extent_t *ext);

int dataflow_set_fe_port(dataflow_blob_t *blob);
int dataflow_set_be_port(dataflow_blob_t *blob);
int dataflow_set_tnr_port(dataflow_blob_t *blob, cfg_tab_t *cfg);
int dataflow_set_fe_raw_to_use(dataflow_blob_t *blob);

int dataflow_config_fbcraw(dataflow_blob_t *blob, df_priv_t *priv);
int dataflow_config_fbdraw(dataflow_blob_t *blob);
int dataflow_config_fbcyuv(dataflow_blob_t *blob);
int dataflow_config_fbdyuv(dataflow_blob_t *blob);
int dataflow_config_fbcdyuv(dataflow_blob_t *blob, uint32_t be_pipe);

int clear_front_end_table(cfg_tab_fe_t *fe);
int clear_back_end_table(cfg_tab_be_t *be);
int clear_config_table_cvdr(cvdr_cfg_t *cvdr);
int clear_config_table_dataflow(cfg_tab_t *tab);

// A request is a reprocess when it carries both a raw input and a YUV
// capture output.
static inline bool df_req_is_reprocess(const req_request_t *req)
{
    return req->buffers[BI_RAW_YUV] != 0 && req->buffers[BO_YUV_CAP] != 0;
}
static inline bool df_req_has_prev_or_vid(const req_request_t *req)
{
    return req->buffers[BO_YUV_PRE] != 0 || req->buffers[BO_YUV_VID] != 0;
}
