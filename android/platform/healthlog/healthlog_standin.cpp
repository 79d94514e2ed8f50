// Stand-in for the health-report devices: device nodes are files or FIFOs, and
// the driver's ioctl is an interposed ioctl() that records each request.
#include "healthlog/healthlog_standin.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Keeps a process-wide table of registered device paths and a log of the ioctl requests made on
// them. Creating a device makes its node and registers the path; the interposed ioctl turns a
// descriptor back into a path, and on a match logs the request and gives the device's configured
// answer, otherwise passing the call to the kernel. One mutex guards both tables. Entries are only
// appended, so a record's index stays good for the life of the process.
enum {
    MAX_DEVICES = 16,
    MAX_RECORDS = 4096,
};

struct Device {
    char path[128];
    int error;
};

static struct {
    pthread_mutex_t lock;
    Device devices[MAX_DEVICES];
    size_t deviceCount;
    healthlog_ioctl_record records[MAX_RECORDS];
    size_t recordCount;
} g_standin = {PTHREAD_MUTEX_INITIALIZER, {}, 0, {}, 0};

// The caller must hold g_standin.lock. Paths match by exact text, and ioctl looks up the absolute
// path that the kernel reports, so a device has to be registered under that spelling.
static Device* find_device_locked(const char* path)
{
    for (size_t i = 0; i < g_standin.deviceCount; ++i) {
        if (strcmp(g_standin.devices[i].path, path) == 0) {
            return &g_standin.devices[i];
        }
    }
    return NULL;
}

extern "C" int healthlog_device_create(const char* path, enum healthlog_kind kind)
{
    // The stored path needs room for its terminator: 127 characters fit, 128 are refused.
    if (path == NULL || strlen(path) >= sizeof(((Device*)0)->path)) {
        errno = EINVAL;
        return -1;
    }
    if (kind == HEALTHLOG_FIFO) {
        if (mkfifo(path, 0660) != 0) {
            return -1;
        }
    } else {
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
        if (fd < 0) {
            return -1;
        }
        close(fd);
    }
    pthread_mutex_lock(&g_standin.lock);
    int ret = 0;
    // A path that is already registered keeps its entry, including an error set earlier.
    if (find_device_locked(path) == NULL) {
        if (g_standin.deviceCount == MAX_DEVICES) {
            errno = ENOSPC;
            ret = -1;
        } else {
            Device* d = &g_standin.devices[g_standin.deviceCount++];
            snprintf(d->path, sizeof(d->path), "%s", path);
            d->error = 0;
        }
    }
    pthread_mutex_unlock(&g_standin.lock);
    return ret;
}

extern "C" void healthlog_ioctl_set_result(const char* path, int error)
{
    pthread_mutex_lock(&g_standin.lock);
    Device* d = find_device_locked(path);
    if (d != NULL) {
        d->error = error;
    }
    pthread_mutex_unlock(&g_standin.lock);
}

extern "C" size_t healthlog_ioctl_count(void)
{
    pthread_mutex_lock(&g_standin.lock);
    size_t n = g_standin.recordCount;
    pthread_mutex_unlock(&g_standin.lock);
    return n;
}

extern "C" int healthlog_ioctl_get(size_t i, struct healthlog_ioctl_record* out)
{
    pthread_mutex_lock(&g_standin.lock);
    int ret = -1;
    if (i < g_standin.recordCount && out != NULL) {
        *out = g_standin.records[i];
        ret = 0;
    }
    pthread_mutex_unlock(&g_standin.lock);
    return ret;
}

// The ioctl every caller in the process reaches through its PLT.
extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);

    char link[64];
    char target[sizeof(((Device*)0)->path)];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    // readlink does not terminate its result, so one byte is held back for the terminator.
    ssize_t n = readlink(link, target, sizeof(target) - 1);
    if (n > 0) {
        target[n] = '\0';
        pthread_mutex_lock(&g_standin.lock);
        Device* d = find_device_locked(target);
        if (d != NULL) {
            int error = d->error;
            // Once the log is full, requests are still answered but no longer recorded.
            if (g_standin.recordCount < MAX_RECORDS) {
                healthlog_ioctl_record* r = &g_standin.records[g_standin.recordCount++];
                memset(r, 0, sizeof(*r));
                snprintf(r->device, sizeof(r->device), "%s", target);
                r->request = request;
                // A null argument is recorded as 0; any other must point to a readable 32-bit
                // value.
                r->value = arg != NULL ? *(const uint32_t*)arg : 0;
                r->result = error == 0 ? 0 : -1;
            }
            pthread_mutex_unlock(&g_standin.lock);
            if (error != 0) {
                errno = error;
                return -1;
            }
            return 0;
        }
        pthread_mutex_unlock(&g_standin.lock);
    }
    // The raw system call is needed because calling ioctl here would re-enter this function.
    return (int)syscall(SYS_ioctl, fd, request, arg);
}
