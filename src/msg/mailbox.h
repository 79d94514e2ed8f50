// Mailbox driver: the doorbell between the firmware and the application
// processor through the IPC mailbox block. A message is eight 32-bit words;
// the receiver acknowledges it. Four mailbox objects are registered as devices
// of the device core; a mailbox is started by its first hw_get and stopped by
// its last hw_put. Only "MAILBOX_0" is opened by the firmware.
#pragma once
#include <cstdint>

#include "platform/hw_dev.h"
#include "platform/os.h"

#define MBOX_MSG_WORDS        8u

typedef void (*mbox_recv_cb)(uint32_t *msg);

// What never changes for one mailbox object: its device id, its interface
// bit and the peer's (bit 1 is the firmware's core, bit 0 the application
// processor), the register blocks it sends on and receives from, and its
// interrupt lines (0: none).
struct mbox_config {
    uint32_t dev_id;
    uint32_t own_bit;
    uint32_t peer_bit;
    uint32_t send_mbox;
    uint32_t recv_mbox;
    uint32_t ack_irq;
    uint32_t recv_irq;
};

// Run-time state of one mailbox object.
struct mbox_priv {
    mbox_recv_cb recv_cb;
    uint32_t recv_buf[MBOX_MSG_WORDS];
    os_irq_t recv_irq_handle;
    os_irq_t ack_irq_handle;
    os_sem_t mbox_write_sem;
    // Acknowledgements still owed by writes that timed out: one that comes
    // late is taken before the next write, not counted as that write's.
    uint32_t unacked;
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
    const mbox_config *cfg;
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
