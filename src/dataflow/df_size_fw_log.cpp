// The firmware's sink for the size computation's log lines: the platform's
// log statement (tag "dataflow"), obeying the level word of the shared
// parameter block. Installed at the core level, before any use case.
#include <cstdarg>

#include "dataflow/df_size.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

#define DF_SIZE_LOG_TAG "dataflow"

static bool df_size_fw_log_on(uint32_t level)
{
    return isp_log_on(level);
}

static void df_size_fw_log(uint32_t level, const char *func, int line, const char *fmt, va_list args)
{
    char msg[OS_PRINT_TEXT_SIZE];
    (void)osVsnprintf(msg, sizeof(msg), fmt, args, 1);
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    if (level == LOG_LEVEL_E) {
        (void)ISP_LOG_PRINTF(ISP_LOG_HEAD("E", DF_SIZE_LOG_TAG) "%s", (int)sec, (int)usec, func, line, msg);
    } else if (level == LOG_LEVEL_I) {
        (void)ISP_LOG_PRINTF(ISP_LOG_HEAD("I", DF_SIZE_LOG_TAG) "%s", (int)sec, (int)usec, func, line, msg);
    } else {
        (void)ISP_LOG_PRINTF(ISP_LOG_HEAD("D", DF_SIZE_LOG_TAG) "%s", (int)sec, (int)usec, func, line, msg);
    }
}

static const df_size_log_ops_t s_df_size_fw_log = {
    .on = df_size_fw_log_on,
    .log = df_size_fw_log,
};

static int df_size_log_init(void)
{
    (void)df_size_set_log_ops(&s_df_size_fw_log);
    return 0;
}

core_initcall_order(CORE_ORDER_DF_SIZE_LOG, df_size_log_init, nullptr);
