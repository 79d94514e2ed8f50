// Log lines of the device layers and drivers under src/devices: the head of
// ISP_LOGE and its kin with the tag given at run time, and the forms that
// name another function than the one the line is in.
#pragma once
#include <cstdint>

#include "platform/isp_log.h"
#include "platform/os.h"

// A line of the calling layer: the same head as ISP_LOGE and its kin, with
// the layer's tag passed at run time; _AT names the given function (a helper
// logging on its caller's behalf, under the operation the caller performs).
#define DEV_LOG_AT(bit, letter, tag, func, fmt, ...)                                                 \
    do {                                                                                             \
        if (isp_log_on(bit)) {                                                                       \
            uint32_t sec_ = 0, usec_ = 0;                                                            \
            os_get_timestamp(&sec_, &usec_);                                                         \
            (void)ISP_LOG_PRINTF("[%5d.%06d][" letter "/%s] <%s,%d> " fmt, (int)sec_, (int)usec_, (tag), \
                                 (func), (int)__LINE__, ##__VA_ARGS__);                              \
        }                                                                                            \
    } while (0)
#define DEV_LOGE_AT(tag, func, fmt, ...) DEV_LOG_AT(LOG_LEVEL_E, "E", tag, func, fmt, ##__VA_ARGS__)
#define DEV_LOGI_AT(tag, func, fmt, ...) DEV_LOG_AT(LOG_LEVEL_I, "I", tag, func, fmt, ##__VA_ARGS__)
#define DEV_LOGD_AT(tag, func, fmt, ...) DEV_LOG_AT(LOG_LEVEL_D, "D", tag, func, fmt, ##__VA_ARGS__)
// A failed sub-step, with the text of the failing call, under `func`.
#define DEV_LOG_FAILED_AT(tag, func, text) DEV_LOGE_AT(tag, func, "'%s' failed\n", text)
// An error line under the function it is in.
#define DEV_LOGE(tag, fmt, ...) DEV_LOGE_AT(tag, __func__, fmt, ##__VA_ARGS__)
