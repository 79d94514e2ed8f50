// Log lines of a driver helper that logs on behalf of an operation: the
// line head carries the operation's name `func` (the tag is a literal, as
// for ISP_LOGE and its kin).
#pragma once
#include "platform/isp_log.h"

#define ISP_LOGE_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGW_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_W, "W", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGI_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_I, "I", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGD_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOG_FAILED_AT(tag, func, text) ISP_LOGE_AT(tag, func, "'%s' failed\n", text)
