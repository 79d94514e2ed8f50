// Stand-in for the kernel's health-report character devices.
//
// A device is a regular file (every line written stays readable) or a FIFO at
// the device's path. The driver's ioctl is recorded: a process linked with this
// library gets its ioctl() calls on registered devices recorded and answered
// here; every other ioctl goes to the kernel unchanged.
#ifndef HEALTHLOG_STANDIN_H
#define HEALTHLOG_STANDIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum healthlog_kind {
    HEALTHLOG_FILE = 0,
    HEALTHLOG_FIFO = 1,
};

struct healthlog_ioctl_record {
    char device[128];       // path of the device the descriptor refers to
    unsigned long request;  // ioctl request number
    uint32_t value;         // the 32-bit value the argument pointed to
    int result;             // what the stand-in answered
};

// Creates the device at path (the directory must exist) and registers it.
// 0 on success, -1 with errno set otherwise.
int healthlog_device_create(const char* path, enum healthlog_kind kind);

// What the driver answers to ioctls on the device: 0 accepts, a positive errno
// value fails the call with that error.
void healthlog_ioctl_set_result(const char* path, int error);

size_t healthlog_ioctl_count(void);
// Copies record i; 0, or -1 when there is no such record.
int healthlog_ioctl_get(size_t i, struct healthlog_ioctl_record* out);

#ifdef __cplusplus
}
#endif

#endif
