// The firmware's sink for the metadata module's log lines: the platform's log
// statement, so that every line carries the standard head
//   "[%5d.%06d][<E or I>/isp_metadata] <function,line> "
// and obeys the level word of the shared parameter block. The module's init
// pair (core level, before any metadata is handled) installs it.
#include <cstdarg>

#include "msg/metadata_log.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

#define META_LOG_TAG "isp_metadata"

static void isp_metadata_fw_log(uint32_t level, const char *func, int line, const char *fmt, va_list args)
{
    uint32_t bit = (level == META_LEVEL_E) ? LOG_LEVEL_E : LOG_LEVEL_I;
    if (!isp_log_on(bit)) {
        return;
    }
    // The message first, then the line with its head; a message too long for
    // one line is cut (the print routine sends what fits).
    char msg[OS_PRINT_TEXT_SIZE];
    (void)osVsnprintf(msg, sizeof(msg), fmt, args, 1);
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    if (bit == LOG_LEVEL_E) {
        (void)ISP_LOG_PRINTF(ISP_LOG_HEAD("E", META_LOG_TAG) "%s", (int)sec, (int)usec, func, line, msg);
    } else {
        (void)ISP_LOG_PRINTF(ISP_LOG_HEAD("I", META_LOG_TAG) "%s", (int)sec, (int)usec, func, line, msg);
    }
}

static int isp_metadata_log_init(void)
{
    (void)isp_metadata_set_log_hook(isp_metadata_fw_log);
    return 0;
}

// No exit: the sink holds nothing, and metadata lines stay visible when a
// later init level fails and the levels are unwound.
core_initcall_order(CORE_ORDER_METADATA_LOG, isp_metadata_log_init, nullptr);
