// libqimlog: health-report log lines and exception events for the kernel's
// health-report devices.
#ifndef QIMLOG_H
#define QIMLOG_H

#include <stdint.h>

#define QIMLOG_API __attribute__((visibility("default")))

enum QimDevice {
    QIM_DEV_KMSG_PLAT = 0,
    QIM_DEV_WIFI = 1,
    QIM_DEV_GNSS = 2,
    QIM_DEV_BT = 3,
    QIM_DEV_FM = 4,
    QIM_DEV_NFC = 5,
    QIM_DEV_IR = 6,
};

enum QimLevel {
    QIM_LEVEL_D = 0,
    QIM_LEVEL_I = 1,
    QIM_LEVEL_W = 2,
    QIM_LEVEL_E = 3,
};

// Subsystem bits of an exception event code.
#define QIM_EXCEPTION_SUBSYS_MASK 0xF80000u
#define QIM_EXCEPTION_WIFI 0x100000u
#define QIM_EXCEPTION_GNSS 0x180000u
#define QIM_EXCEPTION_BT 0x200000u

#ifdef __cplusplus
extern "C" {
#endif

// Writes one time-stamped line to the device (1 to 3); 0 when written, else -1.
QIMLOG_API int __qim_printLog(uint32_t level, uint32_t dev_index, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Hands an exception event to the device its subsystem bits name; 0 when the
// device accepted it, else -1.
QIMLOG_API int __qim_exception(uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
