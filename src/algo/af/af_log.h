// Log lines of the AF framework: after the common prefix the adapter, device,
// state-machine and transport lines carry the version text and the level in
// brackets, "[ZEL_AF_ALGO_v0.0.1_E] ".
#pragma once
#include "algo/af/af_types.h"
#include "platform/isp_log.h"

#define AF_LOGE(tag, fmt, ...) ISP_LOGE(tag, "[%s_E] " fmt, ZEL_AF_VERSION, ##__VA_ARGS__)
#define AF_LOGW(tag, fmt, ...) ISP_LOGW(tag, "[%s_W] " fmt, ZEL_AF_VERSION, ##__VA_ARGS__)
#define AF_LOGI(tag, fmt, ...) ISP_LOGI(tag, "[%s_I] " fmt, ZEL_AF_VERSION, ##__VA_ARGS__)
#define AF_LOGD(tag, fmt, ...) ISP_LOGD(tag, "[%s_D] " fmt, ZEL_AF_VERSION, ##__VA_ARGS__)

// Lines attributed to the function that asked for the step (helpers that log
// on behalf of their caller).
#define AF_LOGE_AT(tag, func, fmt, ...) \
    ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", tag, func, __LINE__, "[%s_E] " fmt, ZEL_AF_VERSION, ##__VA_ARGS__)
#define AF_LOGD_AT(tag, func, fmt, ...) \
    ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", tag, func, __LINE__, "[%s_D] " fmt, ZEL_AF_VERSION, ##__VA_ARGS__)

// A failed sub-step with the text of its call.
#define AF_LOG_FAILED(tag, expr_text) AF_LOGE(tag, "'%s' failed\n", expr_text)

#define AF_ADAPTER_TAG "Algo_af_adapter"
#define AF_DEVICE_TAG "ZelAFDeviceImpl"
#define AF_MODULE_TAG "zel_algo_af"
#define AF_MSG_TAG "AFMSGCONTROLLER"
#define ZELAF_TAG "ZELAF"
