// Stand-in for the dataflow until it lands: the object, its three operations
// and the callback registration, recording what reaches it.
#pragma once
#include <cstdint>

#include "msg/msg_dataflow.h"

extern dataflow_t *g_df;

// ---- test hooks ------------------------------------------------------------------------
struct dataflow_standin_rec {
    uint32_t op;   // 0 on_event, 1 on_request, 2 on_error, 3 fd result
    uint32_t type;
    uint32_t id;   // event id, request api name, or face count
    uint32_t arg;  // event argument, request message id, or camera id
};
#define DATAFLOW_STANDIN_RECS 512u
uint32_t dataflow_standin_count(void);
const dataflow_standin_rec *dataflow_standin_get(uint32_t i);
void dataflow_standin_clear(void);
