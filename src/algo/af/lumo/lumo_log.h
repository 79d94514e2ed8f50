// Log lines of the single-camera AF core: the firmware's log statement with
// the "fw" tag that both AF variants print under.
#pragma once
#include "platform/isp_log.h"

#define LUMO_LOGE(fmt, ...) ISP_LOGE("fw", fmt, ##__VA_ARGS__)
#define LUMO_LOGW(fmt, ...) ISP_LOGW("fw", fmt, ##__VA_ARGS__)
#define LUMO_LOGI(fmt, ...) ISP_LOGI("fw", fmt, ##__VA_ARGS__)
#define LUMO_LOGD(fmt, ...) ISP_LOGD("fw", fmt, ##__VA_ARGS__)

// Lines printed for the named routine (helpers that log on behalf of the
// stage routine that called them).
#define LUMO_LOGE_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", "fw", func, __LINE__, fmt, ##__VA_ARGS__)
#define LUMO_LOGD_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", "fw", func, __LINE__, fmt, ##__VA_ARGS__)
