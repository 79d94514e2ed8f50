// Log lines under a named function: a helper that logs on behalf of the
// operation that calls it puts that operation's name in the head, as the
// line would carry had the operation written it itself.
#pragma once
#include "platform/isp_log.h"

#define ALGO_LOGE_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ALGO_LOGW_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_W, "W", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ALGO_LOGI_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_I, "I", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ALGO_LOGD_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", tag, func, __LINE__, fmt, ##__VA_ARGS__)
// A failed sub-step, with the text of the failing call, under `func`.
#define ALGO_LOG_FAILED_AT(tag, func, text) ALGO_LOGE_AT(tag, func, "'%s' failed\n", text)
// A missing argument of `func`.
#define ALGO_BAD_PTR_AT(tag, func, p) \
    ALGO_LOGE_AT(tag, func, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), func)
