// Log lines of the algorithm manager (tag algo_mgr).
#pragma once
#include "algo/algo_log_at.h"
#include "platform/isp_log.h"

// Binds the platform's log macros to one tag, so callers pass just a format and its arguments. The
// _AT forms also take the operation's name, for helpers that log on its behalf; ## drops the comma
// when no arguments follow.
#define ALGO_MGR_TAG "algo_mgr"
#define ALGO_LOGE(fmt, ...) ISP_LOGE(ALGO_MGR_TAG, fmt, ##__VA_ARGS__)
#define ALGO_LOGW(fmt, ...) ISP_LOGW(ALGO_MGR_TAG, fmt, ##__VA_ARGS__)
#define ALGO_LOGI(fmt, ...) ISP_LOGI(ALGO_MGR_TAG, fmt, ##__VA_ARGS__)
#define ALGO_LOGD(fmt, ...) ISP_LOGD(ALGO_MGR_TAG, fmt, ##__VA_ARGS__)
#define ALGO_LOG_FAILED(text) ISP_LOG_FAILED(ALGO_MGR_TAG, text)
#define ALGO_MGR_LOGE_AT(func, fmt, ...) ISP_LOGE_AT(ALGO_MGR_TAG, func, fmt, ##__VA_ARGS__)
#define ALGO_MGR_LOGI_AT(func, fmt, ...) ISP_LOGI_AT(ALGO_MGR_TAG, func, fmt, ##__VA_ARGS__)
#define ALGO_MGR_FAILED_AT(func, text) ISP_LOG_FAILED_AT(ALGO_MGR_TAG, func, text)
