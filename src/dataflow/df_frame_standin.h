// Stand-in for the request path and the frame events until they land: the
// three operations the message manager reaches the dataflow through, each
// recording what it was given.
#pragma once
#include <cstdint>

#include "msg/msg_dataflow.h"

int dataflow_on_event(irq_event_t *ev);
int dataflow_on_request(isp_msg_t *msg);
int dataflow_on_error(irq_event_t *ev);

// ---- test hooks ------------------------------------------------------------------------
struct dataflow_standin_rec {
    uint32_t op;   // 0 on_event, 1 on_request, 2 on_error
    uint32_t type;
    uint32_t id;   // event id or request api name
    uint32_t arg;  // event argument or request message id
};
#define DATAFLOW_STANDIN_RECS 512u
uint32_t dataflow_standin_count(void);
const dataflow_standin_rec *dataflow_standin_get(uint32_t i);
void dataflow_standin_clear(void);
