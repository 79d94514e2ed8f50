// Log lines of the dual-camera AF core: the firmware's log statement with the
// "fw" tag that both AF variants print under.
#pragma once
#include "platform/isp_log.h"

#define ORU_LOGE(fmt, ...) ISP_LOGE("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGW(fmt, ...) ISP_LOGW("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGI(fmt, ...) ISP_LOGI("fw", fmt, ##__VA_ARGS__)
#define ORU_LOGD(fmt, ...) ISP_LOGD("fw", fmt, ##__VA_ARGS__)
