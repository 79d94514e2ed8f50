// Log lines of the algorithm manager (tag algo_mgr).
#pragma once
#include "platform/isp_log.h"

#define ALGO_MGR_TAG "algo_mgr"
#define ALGO_LOGE(fmt, ...) ISP_LOGE(ALGO_MGR_TAG, fmt, ##__VA_ARGS__)
#define ALGO_LOGW(fmt, ...) ISP_LOGW(ALGO_MGR_TAG, fmt, ##__VA_ARGS__)
#define ALGO_LOGI(fmt, ...) ISP_LOGI(ALGO_MGR_TAG, fmt, ##__VA_ARGS__)
#define ALGO_LOGD(fmt, ...) ISP_LOGD(ALGO_MGR_TAG, fmt, ##__VA_ARGS__)
#define ALGO_LOG_FAILED(text) ISP_LOG_FAILED(ALGO_MGR_TAG, text)
