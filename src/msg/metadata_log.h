// Log output of the metadata container and tag tables (tag "isp_metadata").
// Lines go to one sink, which prefixes the time stamp, the level letter, the
// tag and "<function,line>" as every firmware log line has them.
#pragma once
#include <cstdarg>
#include <cstdint>

#define META_LEVEL_E 0x01u
#define META_LEVEL_I 0x04u

// level: META_LEVEL_E or META_LEVEL_I; fmt: the message after the line head.
typedef void (*isp_metadata_log_fn)(uint32_t level, const char *func, int line, const char *fmt, va_list args);

// Installs the sink (NULL drops every line). Returns the previous sink.
isp_metadata_log_fn isp_metadata_set_log_hook(isp_metadata_log_fn fn);

void isp_metadata_log(uint32_t level, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

#define META_LOGE(...) isp_metadata_log(META_LEVEL_E, __func__, __LINE__, __VA_ARGS__)
#define META_LOGI(...) isp_metadata_log(META_LEVEL_I, __func__, __LINE__, __VA_ARGS__)
