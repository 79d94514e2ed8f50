// Log lines of the single-camera AF core: the firmware's log statement with
// the "fw" tag that both AF variants print under.
#pragma once
#include "platform/isp_log.h"

#define LUMO_LOGE(fmt, ...) ISP_LOGE("fw", fmt, ##__VA_ARGS__)
#define LUMO_LOGW(fmt, ...) ISP_LOGW("fw", fmt, ##__VA_ARGS__)
#define LUMO_LOGI(fmt, ...) ISP_LOGI("fw", fmt, ##__VA_ARGS__)
#define LUMO_LOGD(fmt, ...) ISP_LOGD("fw", fmt, ##__VA_ARGS__)
