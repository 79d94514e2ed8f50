// Log lines of the factory-test AF: the firmware's log statement with the
// "fw" tag both AF variants print under.
#pragma once
#include "platform/isp_log.h"

#define MMI_LOGE(fmt, ...) ISP_LOGE("fw", fmt, ##__VA_ARGS__)
#define MMI_LOGI(fmt, ...) ISP_LOGI("fw", fmt, ##__VA_ARGS__)
#define MMI_LOGD(fmt, ...) ISP_LOGD("fw", fmt, ##__VA_ARGS__)

// A line attributed to the named step: the steps both variants run are
// written once, and the dual-camera variant's copies have names of their own.
#define MMI_LOG_AT(bit, letter, func, fmt, ...) ISP_LOG_AT_SITE(bit, letter, "fw", func, __LINE__, fmt, ##__VA_ARGS__)
#define MMI_LOGE_AT(func, fmt, ...) MMI_LOG_AT(LOG_LEVEL_E, "E", func, fmt, ##__VA_ARGS__)
#define MMI_LOGI_AT(func, fmt, ...) MMI_LOG_AT(LOG_LEVEL_I, "I", func, fmt, ##__VA_ARGS__)
#define MMI_LOGD_AT(func, fmt, ...) MMI_LOG_AT(LOG_LEVEL_D, "D", func, fmt, ##__VA_ARGS__)

// The name of a step as the variant calls it: "OruMMIAF..." in the
// dual-camera variant, "MMIAF..." in the single-camera one.
#define MMI_STEP_NAME(c, name) ((c)->dual ? "Oru" name : name)
