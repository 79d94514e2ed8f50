// Frame events and responses: every start and end of frame reaches the
// dataflow as one event bit; the bits are collected per request and frame
// segment, the next request is moved onto the hardware at the right moment,
// the algorithm manager gets its frame messages, and a finished request is
// answered. Flush: a camera's unfinished requests are given back at the
// first safe end of frame.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"

enum df_unit_state_e : uint32_t {
    DF_UNIT_IDLE = 0,
    DF_UNIT_ACTIVE = 1,
    DF_UNIT_SOF_DONE = 2,
};

uint32_t df_fe_state(uint32_t fe);
uint32_t df_be_state(uint32_t be);
void df_set_fe_state(uint32_t fe, uint32_t state);
void df_set_be_state(uint32_t be, uint32_t state);
// The front end and back end of `pipe` hold no frame: their lists were
// emptied without their frames ending (the use case ended or was set up again).
void df_set_pipe_idle(uint32_t pipe);
bool df_be_prepares(const dataflow_blob_t *blob);

int dataflow_on_event(irq_event_t *ev);
int dataflow_on_error(irq_event_t *ev);
int dataflow_sof_handler(irq_event_t *ev, uint32_t segment);
int dataflow_eof_handler(irq_event_t *ev, uint32_t segment);
int dataflow_fe_sof_handler(dataflow_blob_t *blob);
int dataflow_be_sof_handler(dataflow_blob_t *blob);
int dataflow_fe_eof_handler(dataflow_blob_t *blob, dataflow_blob_t *next, uint32_t fe);
int dataflow_be_eof_handler(dataflow_blob_t *blob, dataflow_blob_t *next);
int dataflow_update_fe(dataflow_blob_t *blob);
int dataflow_update_be(dataflow_blob_t *blob);
int dataflow_check_overflow(dataflow_blob_t *blob, uint32_t cam_id);
int dataflow_overflow_handler(irq_event_t *ev);
uint32_t dataflow_get_fe_list_index(uint32_t type, uint32_t event);
uint32_t dataflow_get_be_list_index(uint32_t type, uint32_t event);
int dataflow_reqeust_response(dataflow_blob_t *blob);
int dataflow_scaler3_handler(dataflow_blob_t *blob);
// Gives the blob's blocks and its face-detection node back (the slot is free
// from here) and, when `answer` is set, answers its request with the blob's
// status. The operation `func` that releases it logs the failures.
void dataflow_release_blob(dataflow_blob_t *blob, bool answer, const char *func);
// Answers a blob taken out of its queues with `status` (its blocks and its
// face-detection node go back with the release), for the operation `func`.
void dataflow_answer_blob(dataflow_blob_t *blob, uint32_t status, const char *func);
// Gives the face-detection node the blob took for its frame back to the
// device's pool; nothing when it holds none. A failure is logged under `func`.
void dataflow_put_fd_node(dataflow_blob_t *blob, const char *func);

// Stream-router overflow of FIFO n: bit n + 15 of the error status.
#define DF_SR_OVERFLOW_SHIFT 15u

// Profiling time stamps read by the algorithm manager (microseconds).
extern uint32_t notify_fe_eof;
extern uint32_t do_config;
extern uint32_t notify_stat3a;

// ---- flush ------------------------------------------------------------------------------------
#define DEFAULT_SENSOR_USEC 30000u
#define DEFAULT_SENSOR_GAIN 256u
#define DF_FLUSH_VBLANK_MIN_US 9000u
#define DF_FLUSH_MARGIN_MS 200
#define DF_FLUSH_QUEUES 4u

int dataflow_set_flush_type(uint32_t type, isp_msg_t *msg, uint32_t cam_id);
// Drops the second flush kept beside the camera's pending one: whatever ends
// the pending flush without answering it (a use case's set-up or end, a new
// dataflow) ends that one too.
void dataflow_flush_drop_second(uint32_t cam_id);
int dataflow_try_flush(uint32_t cam_id);
uint32_t dataflow_try_flush_dual_camera(uint32_t cam_id);
int dataflow_get_queue_for_flush(df_priv_t *priv, list_node **out, uint32_t pipe);
uint32_t dataflow_pipeline_idle(uint32_t type, uint32_t pipe);
