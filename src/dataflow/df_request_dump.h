// The D-level dump of a request body: header, the ten buffers by usage name,
// the settings and metadata buffers.
#pragma once
#include "msg/isp_msg.h"

void dump_request(const req_request_t *req);
