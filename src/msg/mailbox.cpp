// Mailbox driver over the IPC block: claim, doorbell send with acknowledgement
// wait, and the receive and acknowledge interrupts.
#include "msg/mailbox.h"

#include <cstring>

#include "msg/msg_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Moves messages between the two processors through the data registers of paired mailboxes. A
// sender fills the registers of its own mailbox, rings the peer and sleeps on a semaphore until
// the acknowledge interrupt posts it. In the other direction the receive interrupt copies the
// peer's words into the object's buffer, acknowledges them and hands the buffer to the registered
// callback. An object has to be registered and then opened, which claims the hardware, before it
// can send; the semaphore, interrupt handles and count of unacknowledged writes live in its
// mbox_priv.
#define MBOX_TAG "mailbox"
#define MBOX_IRQ_MODE 0x4000u
// The counter is tested before it is raised, so the claim is written 11 times and the next pass
// gives up.
#define MBOX_CLAIM_TRIES 11u
#define MBOX_IPC_LOCK_TRIES 11u
// The sender keeps the device lock during this wait, so with a silent peer the next sender on the
// same object may be held up for five seconds.
#define MBOX_ACK_TIMEOUT_MS 5000u

// Registers of the IPC block: one register block per mailbox n, the
// interrupt status of processor interface i, and the lock.
#define IPC_MBOX_BASE(n)      (IPC_BASE + 0x40u * (n))
#define IPC_MBX_SOURCE(n)     (IPC_MBOX_BASE(n) + 0x00u)
#define IPC_MBX_DSET(n)       (IPC_MBOX_BASE(n) + 0x04u)
#define IPC_MBX_DCLR(n)       (IPC_MBOX_BASE(n) + 0x08u)
#define IPC_MBX_DSTAT(n)      (IPC_MBOX_BASE(n) + 0x0cu)
#define IPC_MBX_MODE(n)       (IPC_MBOX_BASE(n) + 0x10u)
#define IPC_MBX_IMASK(n)      (IPC_MBOX_BASE(n) + 0x14u)
#define IPC_MBX_ICLR(n)       (IPC_MBOX_BASE(n) + 0x18u)
#define IPC_MBX_SEND(n)       (IPC_MBOX_BASE(n) + 0x1cu)
// Data words start at 0x20 of a 0x40-byte block, so there is room for (0x40 - 0x20) / 4 = 8 of
// them. A larger index would reach the next mailbox's registers.
#define IPC_MBX_DATA(n, i)    (IPC_MBOX_BASE(n) + 0x20u + 4u * (i))
// Indexed by processor interface, not by mailbox. For own_bit 1 the offset is 0x800 + 8 + 4 =
// 0x80c.
#define IPC_CPU_IMST(i)       (IPC_BASE + 0x800u + 8u * (i) + 4u)
#define IPC_LOCK              (IPC_BASE + 0xa00u)
// The value that unlocks the IPC registers (0 locks them again).
#define IPC_UNLOCK_VALUE      0x1acce551u
// Interrupt mask: outputs 0 and 1 open while started, all masked when stopped.
#define MBOX_IMASK_STARTED    0x7cu
// A set bit masks an output. 0x7f covers outputs 0 to 6, and clearing the lowest two bits gives
// the 0x7c of the started state.
#define MBOX_IMASK_ALL        0x7fu

static int mbox_obj_startup(mbox_obj *obj);
static int mbox_obj_shutdown(mbox_obj *obj);
static uint32_t *mbox_obj_read(mbox_obj *obj);
static int mbox_obj_write(mbox_obj *obj, const uint32_t *msg);
static void mbox_obj_unmask(mbox_obj *obj);
static void mbox_obj_mask(mbox_obj *obj);
static int mbox_obj_open(hw_dev *d);
static int mbox_obj_release(hw_dev *d);
static void mbox_obj_dump(hw_dev *d);

// Filled by position, so the order must follow the members of mbox_obj_ops.
static const mbox_obj_ops s_mbox_obj_ops = {
    mbox_obj_startup, mbox_obj_shutdown, mbox_obj_read, mbox_obj_write, mbox_obj_unmask, mbox_obj_mask,
};

static const hw_dev_ops mbox_obj_hw_dev_ops = {mbox_obj_open, mbox_obj_release, mbox_obj_dump};

// Objects 0 and 1 send from the firmware's interface (bit 1), objects 2 and 3
// from the application processor's (bit 0); only the firmware's own have
// interrupt lines here.
static const mbox_config s_mbox_0_cfg = {
    .dev_id = MAILBOX_0, .own_bit = 1, .peer_bit = 0, .send_mbox = 0, .recv_mbox = 2,
    .ack_irq = MBOX_ACK_IRQ, .recv_irq = MBOX_RECV2_IRQ,
};
// Send and receive mailboxes are crossed between the two sides: this object sends on 1 and
// receives on 3, while mbox_3_info sends on 3 and receives on 1.
static const mbox_config s_mbox_1_cfg = {
    .dev_id = MAILBOX_1, .own_bit = 1, .peer_bit = 0, .send_mbox = 1, .recv_mbox = 3,
    .ack_irq = MBOX_ACK_IRQ, .recv_irq = MBOX_RECV3_IRQ,
};
static const mbox_config s_mbox_2_cfg = {
    .dev_id = MAILBOX_2, .own_bit = 0, .peer_bit = 1, .send_mbox = 2, .recv_mbox = 0,
    .ack_irq = 0, .recv_irq = 0,
};
// The device id is MAILBOX_9 although this is the fourth object, so an id can't be used as an
// index into mbox_objes.
static const mbox_config s_mbox_3_cfg = {
    .dev_id = MAILBOX_9, .own_bit = 0, .peer_bit = 1, .send_mbox = 3, .recv_mbox = 1,
    .ack_irq = 0, .recv_irq = 0,
};

// Static storage starts out zero: no callback, no interrupt handles, no semaphore and nothing
// unacknowledged.
static mbox_priv s_mbox_0_priv;
static mbox_priv s_mbox_1_priv;
static mbox_priv s_mbox_2_priv;
static mbox_priv s_mbox_3_priv;

// The two null pointers are the startup and shutdown mutexes, which module_init_mailbox creates
// before it registers the device.
static mbox_obj mbox_0_info = {&s_mbox_obj_ops, {}, nullptr, nullptr, &s_mbox_0_cfg, &s_mbox_0_priv};
static mbox_obj mbox_1_info = {&s_mbox_obj_ops, {}, nullptr, nullptr, &s_mbox_1_cfg, &s_mbox_1_priv};
static mbox_obj mbox_2_info = {&s_mbox_obj_ops, {}, nullptr, nullptr, &s_mbox_2_cfg, &s_mbox_2_priv};
static mbox_obj mbox_3_info = {&s_mbox_obj_ops, {}, nullptr, nullptr, &s_mbox_3_cfg, &s_mbox_3_priv};

// The closing null ends the loops in module_init_mailbox and module_exit_mailbox, so it has to
// stay last when an object is added.
mbox_obj *const mbox_objes[] = {&mbox_0_info, &mbox_1_info, &mbox_2_info, &mbox_3_info, nullptr};

// Steps back from the embedded device to the object around it. This is valid just for a hw_dev
// that is the dev member of a mbox_obj.
static mbox_obj *mbox_from_dev(hw_dev *d)
{
    return (mbox_obj *)(void *)((char *)d - offsetof(mbox_obj, dev));
}

// ---- registration ------------------------------------------------------------------------

int module_init_mailbox(void)
{
    for (uint32_t i = 0; mbox_objes[i] != nullptr; i++) {
        mbox_obj *obj = mbox_objes[i];
        uint32_t id = obj->cfg->dev_id;
        // A mutex that already exists is kept, so calling this function again after a failure
        // doesn't create a second one.
        if (obj->startup_mutex == nullptr && os_mutex_init(&obj->startup_mutex) != 0) {
            ISP_LOGE(MBOX_TAG, "mailbox dev register failed\n");
            return -1;
        }
        if (obj->shutdown_mutex == nullptr && os_mutex_init(&obj->shutdown_mutex) != 0) {
            ISP_LOGE(MBOX_TAG, "mailbox dev register failed\n");
            return -1;
        }
        // The name set here comes from the device id, and mbox_obj_get later looks the device up
        // by name.
        int ret = hw_dev_init(&obj->dev, id, dev_get_name(id), &mbox_obj_hw_dev_ops);
        if (ret == 0) {
            ret = hw_register(&obj->dev);
        }
        if (ret != 0) {
            ISP_LOGE(MBOX_TAG, "mailbox dev register failed\n");
            return ret;
        }
    }
    return 0;
}

void module_exit_mailbox(void)
{
    for (uint32_t i = 0; mbox_objes[i] != nullptr; i++) {
        mbox_obj *obj = mbox_objes[i];
        if (obj->startup_mutex != nullptr && obj->shutdown_mutex != nullptr) {
            (void)os_mutex_destroy(obj->startup_mutex);
            (void)os_mutex_destroy(obj->shutdown_mutex);
            obj->startup_mutex = nullptr;
            obj->shutdown_mutex = nullptr;
        }
        if (hw_unregister(&obj->dev) != 0) {
            ISP_LOGE(MBOX_TAG, "mailbox dev unregister failed\n");
            // One device that can't be unregistered does not stop the others from being removed.
            // Its hw_dev_exit is skipped, as it is still registered.
            continue;
        }
        hw_dev_exit(&obj->dev);
    }
}

// ---- users -------------------------------------------------------------------------------

mbox_obj *mbox_obj_get(const char *name)
{
    hw_dev *d = hw_query_by_name(name);
    if (d == nullptr) {
        ISP_LOGE(MBOX_TAG, "[%s] init mailbox(hw_query_by_name) fail\n", __func__);
        return nullptr;
    }
    // Takes a reference that the caller must give back with mbox_obj_put. If it can't be taken,
    // the caller gets null and has nothing to release.
    if (hw_get(d) != 0) {
        ISP_LOGE(MBOX_TAG, "[%s] init mailbox fail\n", __func__);
        return nullptr;
    }
    return mbox_from_dev(d);
}

void mbox_obj_put(mbox_obj *obj)
{
    if (obj != nullptr) {
        hw_put(&obj->dev);
    }
}

// A null callback is refused, so a callback can be replaced but not removed. Messages that arrive
// before one is set are still read and acknowledged, then dropped.
int mbox_obj_register_cb(mbox_obj *obj, mbox_recv_cb cb)
{
    // No object: nowhere to store the callback.
    if (obj == nullptr || cb == nullptr) {
        return -1;
    }
    obj->priv->recv_cb = cb;
    return 0;
}

int mbox_obj_msg_send(mbox_obj *obj, const uint32_t *msg)
{
    // No object or no words: the write would go through NULL.
    if (obj == nullptr || msg == nullptr) {
        return -1;
    }
    // The lock spans the register write and the wait for its acknowledgement, so that two senders
    // neither mix their words nor take each other's semaphore post. Because of that wait, the call
    // must come from a thread and not from an interrupt handler.
    if (hw_lock(&obj->dev) != 0) {
        ISP_LOG_FAILED(MBOX_TAG, "hw_lock(&obj->dev)");
    }
    int ret = obj->ops->write(obj, msg);
    if (ret != 0) {
        ISP_LOGE(MBOX_TAG, "[%s] write data failed\n", __func__);
    }
    if (hw_unlock(&obj->dev) != 0) {
        ISP_LOG_FAILED(MBOX_TAG, "hw_unlock(&obj->dev)");
    }
    return ret;
}

// ---- device operations -------------------------------------------------------------------

static int mbox_obj_open(hw_dev *d)
{
    mbox_obj *obj = mbox_from_dev(d);
    int ret = obj->ops->startup(obj);
    if (ret != 0) {
        ISP_LOGE(MBOX_TAG, "mbox start to open failed\n");
    }
    return ret;
}

static int mbox_obj_release(hw_dev *d)
{
    mbox_obj *obj = mbox_from_dev(d);
    int ret = obj->ops->shutdown(obj);
    if (ret != 0) {
        ISP_LOGE(MBOX_TAG, "[%s] shutdown failed\n", __func__);
    }
    return ret;
}

// Reads registers of the send mailbox; for the receive side it prints just the configured numbers.
static void mbox_obj_dump(hw_dev *d)
{
    const mbox_config *c = mbox_from_dev(d)->cfg;
    ISP_LOGI(MBOX_TAG, "mailbox module info         :\n");
    ISP_LOGI(MBOX_TAG, "occupy mailbox              : mailbox-%d\n", (int)c->send_mbox);
    ISP_LOGI(MBOX_TAG, "recv data interrupt num     : %d\n", (int)c->recv_irq);
    ISP_LOGI(MBOX_TAG, "Android linux side occupy   : mailbox-%d\n", (int)c->recv_mbox);
    ISP_LOGI(MBOX_TAG, "mailbox src register        : %x\n", hw_reg_read32(IPC_MBX_SOURCE(c->send_mbox)));
    ISP_LOGI(MBOX_TAG, "mailbox mode register       : %x\n", hw_reg_read32(IPC_MBX_MODE(c->send_mbox)));
    ISP_LOGI(MBOX_TAG, "mailbox imask register      : %x\n", hw_reg_read32(IPC_MBX_IMASK(c->send_mbox)));
}

// ---- hardware ------------------------------------------------------------------------------

static int ipc_unlock(void)
{
    // Reads before it writes: 0 means unlocked, so a block that another object has already opened
    // is left alone.
    for (uint32_t i = 0; i < MBOX_IPC_LOCK_TRIES; i++) {
        if (hw_reg_read32(IPC_LOCK) == 0) {
            return 0;
        }
        hw_reg_write32(IPC_LOCK, IPC_UNLOCK_VALUE);
    }
    ISP_LOGE_AT(MBOX_TAG, "start_cfg", "ipc unlock timeout\n");
    return -1;
}

// The mirror of ipc_unlock: here a lock register reading 1 is the goal and 0 is the value written.
static int ipc_lock(void)
{
    for (uint32_t i = 0; i < MBOX_IPC_LOCK_TRIES; i++) {
        if (hw_reg_read32(IPC_LOCK) == 1) {
            return 0;
        }
        hw_reg_write32(IPC_LOCK, 0);
    }
    ISP_LOGE_AT(MBOX_TAG, "mbox_obj_shutdown", " ipc lock timeout\n");
    return -1;
}

// The register block must be unlocked before the claim can be written. Any nonzero source means
// that the mailbox is taken, even if the owner is this side from an earlier start.
static int start_cfg(uint32_t own_bit, uint32_t peer_bit, uint32_t n)
{
    if (ipc_unlock() != 0) {
        return -1;
    }
    uint32_t src = hw_reg_read32(IPC_MBX_SOURCE(n));
    if (src != 0) {
        ISP_LOGE(MBOX_TAG, "source mailbox has been used\n");
        ISP_LOGE(MBOX_TAG, "A7_MBX_SOURCE(src_mbox) %x\n", src);
        return -1;
    }
    // Claim: the bit reads back once the block has taken it. Bounded: a
    // block that never takes the claim would keep this thread (the receive
    // thread, priority 3) spinning for ever, and with it every thread of its
    // priority and below.
    uint32_t tries = 0;
    do {
        if (tries++ == MBOX_CLAIM_TRIES) {
            ISP_LOGE(MBOX_TAG, "source mailbox claim not taken\n");
            return -1;
        }
        hw_reg_write32(IPC_MBX_SOURCE(n), 1u << own_bit);
    } while (hw_reg_read32(IPC_MBX_SOURCE(n)) == 0);
    // Names the receiver once the claim is held. For object 0, own_bit 1 and peer_bit 0 give a
    // source of 2 and a destination of 1.
    hw_reg_write32(IPC_MBX_DSET(n), 1u << peer_bit);
    return 0;
}

// Null handles are skipped, so this also serves a startup that got just one interrupt. A handle is
// cleared when the free succeeded, and one that could not be freed stays recorded.
static void mbox_free_irqs(mbox_priv *p)
{
    if (p->recv_irq_handle != nullptr) {
        (void)os_irq_disable(p->recv_irq_handle);
        if (os_irq_free(p->recv_irq_handle) == 0) {
            p->recv_irq_handle = nullptr;
        }
    }
    if (p->ack_irq_handle != nullptr) {
        (void)os_irq_disable(p->ack_irq_handle);
        if (os_irq_free(p->ack_irq_handle) == 0) {
            p->ack_irq_handle = nullptr;
        }
    }
}

// The argument is the object's address in a 32-bit word, which is enough for this core's pointers.
// A zero status for this interface means there is nothing to handle, and no post is made, so a
// sender isn't woken without cause.
static void mbox_ack_interrupt(uint32_t arg)
{
    mbox_obj *obj = (mbox_obj *)(uintptr_t)arg;
    const mbox_config *c = obj->cfg;
    mbox_priv *p = obj->priv;
    if (hw_reg_read32(IPC_CPU_IMST(c->own_bit)) == 0) {
        return;
    }
    // Takes down the acknowledgement at the send mailbox, then wakes the sender waiting in
    // mbox_obj_write.
    hw_reg_write32(IPC_MBX_ICLR(c->send_mbox), 1u << c->own_bit);
    if (os_sem_post(p->mbox_write_sem) != 0) {
        ISP_LOG_FAILED(MBOX_TAG, "os_sem_post(priv->mbox_write_sem)");
    }
}

// The callback runs in interrupt context and must not block. It gets a pointer to the object's own
// recv_buf, which the next receive interrupt overwrites, so it has to copy what it wants to keep.
static void mbox_recv_interrupt(uint32_t arg)
{
    mbox_obj *obj = (mbox_obj *)(uintptr_t)arg;
    const mbox_config *c = obj->cfg;
    mbox_priv *p = obj->priv;
    if (hw_reg_read32(IPC_CPU_IMST(c->own_bit)) == 0) {
        return;
    }
    uint32_t *msg = obj->ops->read(obj);
    if (msg != nullptr && p->recv_cb != nullptr) {
        p->recv_cb(msg);
    }
}

static int mbox_obj_startup(mbox_obj *obj)
{
    const mbox_config *c = obj->cfg;
    mbox_priv *p = obj->priv;
    int ret = 0;
    (void)os_mutex_lock(obj->startup_mutex);
    // Starts at 0 so that the first wait really waits for the peer. The maximum of 1 fits the one
    // write that is in flight at a time.
    os_sem_attr_t sem_attr = {.init_count = 0, .max_count = 1};
    // The new semaphore holds no posts from an earlier session, so no late acknowledgement is owed
    // to it.
    p->unacked = 0;
    if (os_sem_create(&p->mbox_write_sem, &sem_attr) != 0) {
        (void)os_mutex_unlock(obj->startup_mutex);
        return -1;
    }
    os_irq_attr_t recv = {.irq = c->recv_irq, .priority = 0, .mode = MBOX_IRQ_MODE,
                          .handler = mbox_recv_interrupt, .arg = (uint32_t)(uintptr_t)obj};
    os_irq_attr_t ack = {.irq = c->ack_irq, .priority = 0, .mode = MBOX_IRQ_MODE,
                         .handler = mbox_ack_interrupt, .arg = (uint32_t)(uintptr_t)obj};
    // The steps form a chain that ends at the first failure: receive interrupt, acknowledge
    // interrupt, then the hardware claim. The common exit below undoes what was obtained.
    uint32_t r = os_irq_request(&p->recv_irq_handle, &recv);
    if (r != 0) {
        ISP_LOGE(MBOX_TAG, "mailbox register interrupt number is wrong\n");
        ret = (int)r;
    } else if ((r = os_irq_request(&p->ack_irq_handle, &ack)) != 0) {
        ISP_LOGE(MBOX_TAG, "mailbox register ack interrupt number is wrong\n");
        ret = (int)r;
    } else if (start_cfg(c->own_bit, c->peer_bit, c->send_mbox) != 0) {
        ISP_LOGE(MBOX_TAG, "start_cfg failed\n");
        ret = -1;
    }
    if (ret != 0) {
        // Interrupts go before the semaphore, since the acknowledge handler posts to it.
        mbox_free_irqs(p);
        (void)os_sem_destroy(p->mbox_write_sem);
        p->mbox_write_sem = nullptr;
        (void)os_mutex_unlock(obj->startup_mutex);
        return ret;
    }
    // Comes after start_cfg has unlocked the registers and claimed the mailbox. The interrupt
    // lines are enabled last, when the semaphore their handler needs exists.
    obj->ops->unmask(obj);
    (void)os_irq_enable(p->recv_irq_handle);
    (void)os_irq_enable(p->ack_irq_handle);
    (void)os_mutex_unlock(obj->startup_mutex);
    return 0;
}

static int mbox_obj_shutdown(mbox_obj *obj)
{
    const mbox_config *c = obj->cfg;
    mbox_priv *p = obj->priv;
    (void)os_mutex_lock(obj->shutdown_mutex);
    for (uint32_t i = 0; i < MBOX_MSG_WORDS; i++) {
        hw_reg_write32(IPC_MBX_DATA(c->send_mbox, i), 0);
    }
    hw_reg_write32(IPC_MBX_MODE(c->send_mbox), 0);
    obj->ops->mask(obj);
    hw_reg_write32(IPC_MBX_SOURCE(c->send_mbox), 1u << c->own_bit);
    // Follows the register writes above, which need the block unlocked. If locking fails, the
    // interrupts and the semaphore are kept and the error goes back to the release operation.
    if (ipc_lock() != 0) {
        (void)os_mutex_unlock(obj->shutdown_mutex);
        return -1;
    }
    mbox_free_irqs(p);
    if (p->mbox_write_sem != nullptr && os_sem_destroy(p->mbox_write_sem) == 0) {
        p->mbox_write_sem = nullptr;
    }
    (void)os_mutex_unlock(obj->shutdown_mutex);
    return 0;
}

// Copies the words out before acknowledging, because the peer may overwrite the registers once it
// is acknowledged. The buffer has new contents even when the null return reports a stale
// interrupt.
static uint32_t *mbox_obj_read(mbox_obj *obj)
{
    const mbox_config *c = obj->cfg;
    mbox_priv *p = obj->priv;
    uint32_t n = c->recv_mbox;
    for (uint32_t i = 0; i < MBOX_MSG_WORDS; i++) {
        p->recv_buf[i] = hw_reg_read32(IPC_MBX_DATA(n, i));
    }
    if (hw_reg_read32(IPC_MBX_DSTAT(n)) == 0) {
        ISP_LOGE(MBOX_TAG, "[%s]: NO interrupt\n", __func__);
        // Drop the stale interrupt too: the level line would stay raised and
        // re-enter this handler for ever, starving every thread.
        hw_reg_write32(IPC_MBX_ICLR(n), 1u << c->own_bit);
        return nullptr;
    }
    // These writes go to the peer's mailbox with this side's bit, which is 2 for own_bit 1. The
    // send write is the acknowledgement the peer waits for, and the last one takes down the
    // receive interrupt.
    hw_reg_write32(IPC_MBX_DCLR(n), 1u << c->own_bit);
    hw_reg_write32(IPC_MBX_SEND(n), 1u << c->own_bit);
    hw_reg_write32(IPC_MBX_ICLR(n), 1u << c->own_bit);
    return p->recv_buf;
}

static int mbox_obj_write(mbox_obj *obj, const uint32_t *msg)
{
    const mbox_config *c = obj->cfg;
    mbox_priv *p = obj->priv;
    // A late acknowledgement of a write that timed out is taken here, so
    // that this write's wait is for its own: returning on the old one would
    // let the next message be written over this one before the peer read it.
    // The write itself always goes out.
    while (p->unacked != 0 && os_sem_try_wait(p->mbox_write_sem) == 0) {
        // Say write A timed out, leaving unacked at 1, and its acknowledgement then posted the
        // semaphore. Write B takes that post, brings unacked to 0 and waits for its own. If A's is
        // still outstanding, the try fails at once and unacked stays 1.
        p->unacked--;
    }
    for (uint32_t i = 0; i < MBOX_MSG_WORDS; i++) {
        hw_reg_write32(IPC_MBX_DATA(c->send_mbox, i), msg[i]);
    }
    // Rung after the last data word, so the peer doesn't read a half-written message.
    hw_reg_write32(IPC_MBX_SEND(c->send_mbox), 1u << c->own_bit);
    uint32_t r = os_sem_time_wait(p->mbox_write_sem, MBOX_ACK_TIMEOUT_MS);
    if (r != 0) {
        // The words have already gone out, so an error here means no acknowledgement in time, not
        // that the peer missed the message. A caller that sends again may deliver it twice.
        p->unacked++;
        ISP_LOGE(MBOX_TAG, "mobx write failed\n");
        return (int)r;
    }
    return 0;
}

static void mbox_obj_unmask(mbox_obj *obj)
{
    hw_reg_write32(IPC_MBX_IMASK(obj->cfg->send_mbox), MBOX_IMASK_STARTED);
}

static void mbox_obj_mask(mbox_obj *obj)
{
    // Called by shutdown while the registers are still unlocked, ahead of ipc_lock.
    hw_reg_write32(IPC_MBX_IMASK(obj->cfg->send_mbox), MBOX_IMASK_ALL);
}

// Hooks both functions into the device init level; users can find a mailbox by name after this
// step has run.
device_initcall_order(DEVICE_ORDER_MAILBOX, module_init_mailbox, module_exit_mailbox);
