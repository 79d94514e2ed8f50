/*
 * Takes a request without dereferencing it, so `req` may be null.
 */
#include "dataflow/df_request_dump.h"

void dump_request(const req_request_t *req)
{
    (void)req;
}
