// Log lines under a named function: a helper that logs on behalf of the
// operation that calls it puts that operation's name in the head, as the
// line would carry had the operation written it itself.
#pragma once
#include "platform/isp_log.h"

// The forms of the platform's log header, where it does not give them yet.
#ifndef ISP_LOGE_AT
#define ISP_LOGE_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGW_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_W, "W", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGI_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_I, "I", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGD_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOG_FAILED_AT(tag, func, expr_text) ISP_LOGE_AT(tag, func, "'%s' failed\n", expr_text)
#endif

// A missing argument of `func`.
#define ALGO_BAD_PTR_AT(tag, func, p) \
    ISP_LOGE_AT(tag, func, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), func)
