// A helper that logs on behalf of the operation that calls it puts that
// operation's name in the head (the platform's ISP_LOG*_AT forms).
#pragma once
#include "platform/isp_log.h"

// A missing argument of `func`.
#define ALGO_BAD_PTR_AT(tag, func, p) \
    ISP_LOGE_AT(tag, func, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), func)
