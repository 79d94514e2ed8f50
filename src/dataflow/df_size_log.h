// The log statement of the size computation and the default tables, through
// the sink of df_size_set_log_ops (internal to those modules).
#pragma once
#include <cstdint>

#include "platform/log_level.h"

bool dfs_log_on(uint32_t level);
void dfs_log(uint32_t level, const char *func, int line, const char *fmt, ...) __attribute__((format(printf, 4, 5)));

#define DFS_LOGE(...) dfs_log(LOG_LEVEL_E, __func__, __LINE__, __VA_ARGS__)
#define DFS_LOGI(...) dfs_log(LOG_LEVEL_I, __func__, __LINE__, __VA_ARGS__)
#define DFS_LOGD(...) dfs_log(LOG_LEVEL_D, __func__, __LINE__, __VA_ARGS__)
#define DFS_FAILED(text) DFS_LOGE("'%s' failed\n", text)
// The same lines under the name of the operation a helper logs for.
#define DFS_LOGE_AT(func, ...) dfs_log(LOG_LEVEL_E, func, __LINE__, __VA_ARGS__)
#define DFS_LOGD_AT(func, ...) dfs_log(LOG_LEVEL_D, func, __LINE__, __VA_ARGS__)
#define DFS_FAILED_AT(func, text) DFS_LOGE_AT(func, "'%s' failed\n", text)

// Integer part and thousandths of a float for "%d.%d" lines, saturating as
// the target's conversions do (the host leaves out-of-range ones undefined).
int dfs_f_int(float v);
int dfs_f_milli(float v);
