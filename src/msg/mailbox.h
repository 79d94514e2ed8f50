// Mailbox driver: the doorbell between the firmware and the application
// processor through the IPC mailbox block. A message is eight 32-bit words;
// the receiver acknowledges it. Four mailbox objects are registered as devices
// of the device core; a mailbox is started by its first hw_get and stopped by
// its last hw_put. Only "MAILBOX_0" is opened by the firmware.
#pragma once
#include <cstdint>

#include "platform/hw_dev.h"
#include "platform/os.h"

#define IPC_BASE              0xe8582000u
#define IPC_MBOX_BASE(n)      (IPC_BASE + 0x40u * (n))
#define IPC_MBX_SOURCE(n)     (IPC_MBOX_BASE(n) + 0x00u)
#define IPC_MBX_DSET(n)       (IPC_MBOX_BASE(n) + 0x04u)
#define IPC_MBX_DCLR(n)       (IPC_MBOX_BASE(n) + 0x08u)
#define IPC_MBX_DSTAT(n)      (IPC_MBOX_BASE(n) + 0x0cu)
#define IPC_MBX_MODE(n)       (IPC_MBOX_BASE(n) + 0x10u)
#define IPC_MBX_IMASK(n)      (IPC_MBOX_BASE(n) + 0x14u)
#define IPC_MBX_ICLR(n)       (IPC_MBOX_BASE(n) + 0x18u)
#define IPC_MBX_SEND(n)       (IPC_MBOX_BASE(n) + 0x1cu)
#define IPC_MBX_DATA(n, i)    (IPC_MBOX_BASE(n) + 0x20u + 4u * (i))
#define IPC_CPU_IMST(i)       (IPC_BASE + 0x800u + 8u * (i) + 4u)
#define IPC_LOCK              (IPC_BASE + 0xa00u)
// The value that unlocks the IPC registers (0 locks them again).
#define IPC_UNLOCK_VALUE      0x1acce551u

#define MBOX_MSG_WORDS        8u
#define MBOX_IMASK_STARTED    0x7cu
#define MBOX_IMASK_ALL        0x7fu
#define MBOX_ACK_TIMEOUT_MS   5000u
#define MBOX_IPC_LOCK_TRIES   11u

typedef void (*mbox_recv_cb)(uint32_t *msg);

struct mbox_priv {
    uint32_t own_bit;
    uint32_t peer_bit;
    uint32_t send_mbox;
    uint32_t recv_mbox;
    uint32_t ack_irq;
    uint32_t recv_irq;
    mbox_recv_cb recv_cb;
    uint32_t recv_buf[MBOX_MSG_WORDS];
    os_irq_t recv_irq_handle;
    os_irq_t ack_irq_handle;
    os_sem_t mbox_write_sem;
};

struct mbox_obj;

struct mbox_obj_ops {
    int (*startup)(mbox_obj *obj);
    int (*shutdown)(mbox_obj *obj);
    uint32_t *(*read)(mbox_obj *obj);
    int (*write)(mbox_obj *obj, const uint32_t *msg);
    void (*unmask)(mbox_obj *obj);
    void (*mask)(mbox_obj *obj);
};

struct mbox_obj {
    const mbox_obj_ops *ops;
    hw_dev dev;
    os_mutex_t startup_mutex;
    os_mutex_t shutdown_mutex;
    mbox_priv *priv;
};

extern mbox_obj *const mbox_objes[];

mbox_obj *mbox_obj_get(const char *name);
void mbox_obj_put(mbox_obj *obj);
// 0; -1 for a NULL object or callback (the previous callback stays).
int mbox_obj_register_cb(mbox_obj *obj, mbox_recv_cb cb);
// Sends eight words and waits up to 5000 ms for the acknowledgement, holding
// the device lock: one send in flight per mailbox. 0 or the wait's error.
int mbox_obj_msg_send(mbox_obj *obj, const uint32_t *msg);

int module_init_mailbox(void);
void module_exit_mailbox(void);
