/*
 * Logs each call of three dataflow operations in a fixed table and answers success, so the order
 * and arguments of the calls can be read back.
 */
#include "dataflow/df_frame_standin.h"

static dataflow_standin_rec s_recs[DATAFLOW_STANDIN_RECS];
static uint32_t s_count;

static void standin_record(uint32_t op, uint32_t type, uint32_t id, uint32_t arg)
{
    // A full table drops the record, but the call is still counted: the count can exceed 512.
    if (s_count < DATAFLOW_STANDIN_RECS) {
        s_recs[s_count] = {op, type, id, arg};
    }
    s_count++;
}

int dataflow_on_event(irq_event_t *ev)
{
    standin_record(0, ev->type, ev->id, ev->arg);
    return 0;
}

int dataflow_on_request(isp_msg_t *msg)
{
    standin_record(1, 0, msg->api_name, msg->message_id);
    return 0;
}

int dataflow_on_error(irq_event_t *ev)
{
    standin_record(2, ev->type, ev->id, ev->arg);
    return 0;
}

uint32_t dataflow_standin_count(void)
{
    return s_count;
}

const dataflow_standin_rec *dataflow_standin_get(uint32_t i)
{
    return i < s_count && i < DATAFLOW_STANDIN_RECS ? &s_recs[i] : nullptr;
}

void dataflow_standin_clear(void)
{
    s_count = 0;
}
