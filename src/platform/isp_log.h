// The firmware's log statement.
//
// A line is printed through the RTOS printf when the level word of the shared
// parameter block (p_log_level) has the level's bit set; the word is read
// afresh for every line, so a change by the application processor takes
// effect at the next one. Every line starts with
//   "[%5d.%06d][<level letter>/<module tag>] <%s,%d> "
// filled with the time stamp (seconds, microseconds), the function name and
// the source line, followed by the message and its arguments.
#pragma once
#include <cstdint>

#include "platform/log_level.h"
#include "platform/os.h"
#include "rtos/krx_print.h"

static inline bool isp_log_on(uint32_t bit)
{
    return p_log_level != nullptr && (*p_log_level & bit) != 0;
}

// Host-side code (tests, the simulator) keeps the host's printf and reaches
// the firmware's under its link name.
#ifdef KRX_PRINT_NO_LIBC_NAMES
#define ISP_LOG_PRINTF krx_printf
#else
#define ISP_LOG_PRINTF printf
#endif

#define ISP_LOG_HEAD(letter, tag) "[%5d.%06d][" letter "/" tag "] <%s,%d> "

// A line attributed to the given function and source line (helpers that
// log on behalf of their caller).
#define ISP_LOG_AT_SITE(bit, letter, tag, func, line, fmt, ...)                                  \
    do {                                                                                         \
        if (isp_log_on(bit)) {                                                                   \
            uint32_t log_sec_ = 0, log_usec_ = 0;                                                \
            os_get_timestamp(&log_sec_, &log_usec_);                                             \
            (void)ISP_LOG_PRINTF(ISP_LOG_HEAD(letter, tag) fmt, (int)log_sec_, (int)log_usec_, func, \
                         (int)(line), ##__VA_ARGS__);                                            \
        }                                                                                        \
    } while (0)

#define ISP_LOG_AT(bit, letter, tag, fmt, ...) \
    ISP_LOG_AT_SITE(bit, letter, tag, __func__, __LINE__, fmt, ##__VA_ARGS__)

#define ISP_LOGE(tag, fmt, ...) ISP_LOG_AT(LOG_LEVEL_E, "E", tag, fmt, ##__VA_ARGS__)
#define ISP_LOGW(tag, fmt, ...) ISP_LOG_AT(LOG_LEVEL_W, "W", tag, fmt, ##__VA_ARGS__)
#define ISP_LOGI(tag, fmt, ...) ISP_LOG_AT(LOG_LEVEL_I, "I", tag, fmt, ##__VA_ARGS__)
#define ISP_LOGD(tag, fmt, ...) ISP_LOG_AT(LOG_LEVEL_D, "D", tag, fmt, ##__VA_ARGS__)
#define ISP_LOGT(tag, fmt, ...) ISP_LOG_AT(LOG_LEVEL_T, "T", tag, fmt, ##__VA_ARGS__)

// The same lines under the name of the operation a helper logs for.
#define ISP_LOGE_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGW_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_W, "W", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGI_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_I, "I", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGD_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", tag, func, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_LOGT_AT(tag, func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_T, "T", tag, func, __LINE__, fmt, ##__VA_ARGS__)

// A failed sub-step, logged with the text of the failing call expression.
#define ISP_LOG_FAILED(tag, expr_text) ISP_LOGE(tag, "'%s' failed\n", expr_text)
#define ISP_LOG_FAILED_AT(tag, func, expr_text) ISP_LOGE_AT(tag, func, "'%s' failed\n", expr_text)
