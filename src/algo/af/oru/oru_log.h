// Log lines of the dual-camera AF core: the firmware's log statement with the
// "fw" tag that both AF variants print under.
#pragma once
#include "platform/isp_log.h"

#define ORU_LOGE(fmt, ...) ISP_LOGE("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGW(fmt, ...) ISP_LOGW("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGI(fmt, ...) ISP_LOGI("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGD(fmt, ...) ISP_LOGD("fw", fmt, ##__VA_ARGS__)

// A debug line printed for the named routine (shared bodies that log on
// behalf of the per-family entry that called them).
#define ORU_LOGD_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", "fw", func, __LINE__, fmt, ##__VA_ARGS__)
