// Log lines of the dual-camera AF core: the firmware's log statement with the
// "fw" tag that both AF variants print under.
#pragma once
#include "platform/isp_log.h"

#define ORU_LOGE(fmt, ...) ISP_LOGE("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGW(fmt, ...) ISP_LOGW("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGI(fmt, ...) ISP_LOGI("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGD(fmt, ...) ISP_LOGD("fw", fmt, ##__VA_ARGS__)

// Lines printed for the named routine (helpers and shared bodies that log on
// behalf of the operation that called them).
#define ORU_LOGE_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", "fw", func, __LINE__, fmt, ##__VA_ARGS__)
#define ORU_LOGW_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_W, "W", "fw", func, __LINE__, fmt, ##__VA_ARGS__)
#define ORU_LOGI_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_I, "I", "fw", func, __LINE__, fmt, ##__VA_ARGS__)
#define ORU_LOGD_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", "fw", func, __LINE__, fmt, ##__VA_ARGS__)
