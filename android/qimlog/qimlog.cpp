// Health-report log library: writes time-stamped lines and exception events
// into the kernel's health-report character devices.
#include "qimlog.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <log/log.h>

#define QIM_TAG "TX52R_QIM"
#define QIM_WARN(...) __android_log_print(ANDROID_LOG_WARN, QIM_TAG, __VA_ARGS__)

enum {
    QIM_OPENABLE_DEVICES = 4,   // descriptors are kept for indexes 0 to 3
    QIM_MAX_OPEN_FAILURES = 4,  // after this many failed opens a device is given up
    QIM_HEADER_FIELD = 27,      // 26 characters and the terminator
    QIM_MESSAGE_MAX = 227,
    QIM_LINE_BUFFER = 257,
    QIM_EXCEPTION_IOCTL = 0,
};

static const char* const kQimDevicePath[] = {
    "/dev/qimKmsgPlat", "/dev/qimAppWifi", "/dev/qimAppGnss", "/dev/qimAppBt",
    "/dev/qimAppFm",    "/dev/qimAppNfc",  "/dev/qimAppIr",
};

static const char* const kQimLevelName[] = {"D", "I", "W", "E"};

// Open state of the devices for the life of the process. The descriptors and
// failure counts change only under the lock; they are read before it is taken.
static struct {
    pthread_mutex_t lock;
    int fd[QIM_OPENABLE_DEVICES];
    int failures[QIM_OPENABLE_DEVICES];
} g_qim = {PTHREAD_MUTEX_INITIALIZER, {-1, -1, -1, -1}, {0, 0, 0, 0}};

static int qim_fd(uint32_t index)
{
    return __atomic_load_n(&g_qim.fd[index], __ATOMIC_ACQUIRE);
}

static int qim_open_dev(uint32_t index)
{
    // Descriptors exist for indexes 0 to 3 only: a larger index would be read and
    // stored outside them.
    if (index >= QIM_OPENABLE_DEVICES) {
        return -1;
    }
    if (qim_fd(index) >= 0) {
        return 0;
    }
    int failures = __atomic_load_n(&g_qim.failures[index], __ATOMIC_RELAXED);
    if (failures >= QIM_MAX_OPEN_FAILURES) {
        QIM_WARN("[%s:%d]libqimlog.so open %s fail, open fail count = %d\n\n", "qim_open_dev", 100,
                 kQimDevicePath[index], failures);
        return -1;
    }
    pthread_mutex_lock(&g_qim.lock);
    // Another thread may have opened the device, or given it up, meanwhile.
    if (g_qim.fd[index] >= 0) {
        pthread_mutex_unlock(&g_qim.lock);
        return 0;
    }
    failures = g_qim.failures[index];
    if (failures >= QIM_MAX_OPEN_FAILURES) {
        pthread_mutex_unlock(&g_qim.lock);
        QIM_WARN("[%s:%d]libqimlog.so open %s fail, open fail count = %d\n\n", "qim_open_dev", 100,
                 kQimDevicePath[index], failures);
        return -1;
    }
    int fd = open(kQimDevicePath[index], O_WRONLY);
    if (fd >= 0) {
        __atomic_store_n(&g_qim.failures[index], 0, __ATOMIC_RELAXED);
        __atomic_store_n(&g_qim.fd[index], fd, __ATOMIC_RELEASE);
        pthread_mutex_unlock(&g_qim.lock);
        return 0;
    }
    int error = errno;
    failures = g_qim.failures[index] + 1;
    __atomic_store_n(&g_qim.failures[index], failures, __ATOMIC_RELAXED);
    QIM_WARN("[%s:%d]libqimlog.so open %s fail, fail times:%d: errno:%s\n", "qim_open_dev", 109,
             kQimDevicePath[index], failures, strerror(error));
    pthread_mutex_unlock(&g_qim.lock);
    return -1;
}

extern "C" int __qim_printLog(uint32_t level, uint32_t dev_index, const char* fmt, ...)
{
    time_t now = time(NULL);
    if (dev_index < QIM_DEV_WIFI || dev_index > QIM_DEV_BT) {
        QIM_WARN("[%s:%d]libqimlog.so write log fail, dev_index %d is not available\n\n", "__qim_printLog", 274,
                 (int)dev_index);
        return -1;
    }
    if (qim_open_dev(dev_index) != 0) {
        return -1;
    }
    // A level outside the table would read its letter outside the table, and a NULL
    // format would be read through.
    if (level > QIM_LEVEL_E || fmt == NULL) {
        return -1;
    }

    struct timeval tv;
    gettimeofday(&tv, NULL);
    struct tm local;
    // Without a local time the header's fields would be read through NULL.
    if (localtime_r(&now, &local) == NULL) {
        memset(&local, 0, sizeof(local));
    }
    // The header is cut to its field (26 characters) on purpose.
    char header[QIM_HEADER_FIELD];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
    snprintf(header, sizeof(header), "%.4d.%.2d.%.2d:%.2d.%.2d.%.2d:%.3d]%s]", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, (int)(tv.tv_usec / 1000),
             kQimLevelName[level]);
#pragma GCC diagnostic pop

    char line[QIM_LINE_BUFFER];
    memset(line, 0, sizeof(line));
    size_t used = strlen(header);
    memcpy(line, header, used);
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line + used, QIM_MESSAGE_MAX + 1, fmt, ap);
    va_end(ap);
    if (n > 0) {
        used += n > (int)QIM_MESSAGE_MAX ? (size_t)QIM_MESSAGE_MAX : (size_t)n;
    }
    line[used++] = '\n';

    ssize_t written = write(qim_fd(dev_index), line, used);
    return written == (ssize_t)used ? 0 : -1;
}

extern "C" int __qim_exception(uint32_t code)
{
    uint32_t subsystem = code & QIM_EXCEPTION_SUBSYS_MASK;
    uint32_t index;
    switch (subsystem) {
    case QIM_EXCEPTION_WIFI:
        index = QIM_DEV_WIFI;
        break;
    case QIM_EXCEPTION_GNSS:
        index = QIM_DEV_GNSS;
        break;
    case QIM_EXCEPTION_BT:
        index = QIM_DEV_BT;
        break;
    default:
        QIM_WARN("[%s:%d]libqimlog.so no support sub_system = 0x%x\n\n", "__qim_exception", 229, subsystem);
        return -1;
    }
    if (qim_open_dev(index) != 0) {
        return -1;
    }
    uint32_t event = code;
    return ioctl(qim_fd(index), QIM_EXCEPTION_IOCTL, &event) == 0 ? 0 : -1;
}
