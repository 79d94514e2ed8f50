/*
 * Creates the dataflow object behind g_df, gives it an operations table and logs what reaches it
 * in a fixed array. The three operations and the fd-result entry all go through standin_record,
 * and the count, get and clear functions work on that log. The log is static and separate from the
 * object, so destroying the object keeps the records.
 */
#include "dataflow/dataflow_standin.h"

#include <cstring>

#include "platform/os.h"

dataflow_t *g_df;

static dataflow_standin_rec s_recs[DATAFLOW_STANDIN_RECS];
static uint32_t s_count;

static void standin_record(uint32_t op, uint32_t type, uint32_t id, uint32_t arg)
{
    // The count goes on rising once the array is full while further records are dropped: 515 calls
    // leave a count of 515 and 512 readable records.
    if (s_count < DATAFLOW_STANDIN_RECS) {
        s_recs[s_count] = {op, type, id, arg};
    }
    s_count++;
}

static int dataflow_on_event(irq_event_t *ev)
{
    standin_record(0, ev->type, ev->id, ev->arg);
    return 0;
}

static int dataflow_on_request(isp_msg_t *msg)
{
    standin_record(1, 0, msg->api_name, msg->message_id);
    return 0;
}

static int dataflow_on_error(irq_event_t *ev)
{
    standin_record(2, ev->type, ev->id, ev->arg);
    return 0;
}

static const dataflow_ops_t g_df_ops = {
    .on_event = dataflow_on_event,
    .on_request = dataflow_on_request,
    .on_error = dataflow_on_error,
};

dataflow_t *dataflow_create(void)
{
    g_df = (dataflow_t *)os_malloc(sizeof(dataflow_t));
    if (g_df == nullptr) {
        return nullptr;
    }
    memset(g_df, 0, sizeof(dataflow_t));
    g_df->p_ops = &g_df_ops;
    return g_df;
}

int dataflow_destroy(void)
{
    if (g_df != nullptr) {
        (void)os_free(g_df);
        g_df = nullptr;
    }
    return 0;
}

int dataflow_register_callback(const dataflow_callback_t *cb, void *user)
{
    if (g_df == nullptr || cb == nullptr || user == nullptr) {
        return -1;
    }
    g_df->p_cb = cb;
    g_df->user = user;
    return 0;
}

int dataflow_set_fd_result(uint32_t fd_cnt, uint32_t camera_id, const uint8_t *result)
{
    (void)result;
    standin_record(3, 0, fd_cnt, camera_id);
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
    // Resetting the count is enough, as dataflow_standin_get refuses indexes at or above it.
    s_count = 0;
}
