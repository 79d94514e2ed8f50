// The event masks of a request's frame segments (which frame events complete
// the front-end and back-end start and end of frame), and the lookups from a
// camera to the pipe that carries it and to its algorithm instance.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"
#include "platform/isr_events.h"

#define DF_MASK_WORDS 20u   // [segment][usage]: word 10 x segment + usage

extern const uint32_t *const df_sof_mask_cfg[DF_TYPE_ROWS];
extern const uint32_t *const df_eof_mask_cfg[DF_TYPE_ROWS];

// 0, or the failure of cam_id_to_pipeline; -1 for a type and pipe without
// mask tables (the masks are then left as they were).
int set_df_irq_mask(uint32_t type, const req_request_t *req, df_segment_t *seg);
void set_dynamic_irq_mask(const req_request_t *req, df_segment_t *seg0);
int cam_id_to_pipeline(uint32_t cam_id, const df_priv_t *priv, uint32_t *pipe);
int cam_id_to_instance(uint32_t cam_id, const df_priv_t *priv, uint32_t *instance);
