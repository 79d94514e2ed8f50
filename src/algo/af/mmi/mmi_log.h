// Log lines of the factory-test AF: the firmware's log statement with the
// "fw" tag both AF variants print under.
#pragma once
#include "platform/isp_log.h"

#define MMI_LOGE(fmt, ...) ISP_LOGE("fw", fmt, ##__VA_ARGS__)
#define MMI_LOGI(fmt, ...) ISP_LOGI("fw", fmt, ##__VA_ARGS__)
#define MMI_LOGD(fmt, ...) ISP_LOGD("fw", fmt, ##__VA_ARGS__)
