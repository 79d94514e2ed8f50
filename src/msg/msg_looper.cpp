// Message looper: three FIFO queues served by one thread.
#include "msg/msg_looper.h"

#include <cstring>

#include "platform/isp_log.h"
#include "platform/os.h"

// Hands messages from any number of senders to a single thread, which runs each message's handler.
// A sender links its node at the tail of one of the queues and posts the semaphore only if all
// queues were empty; the thread takes one node per round, runs it outside the lock, and sleeps
// once it has emptied the queues. Senders and thread share the queues under a mutex or, in irq
// mode, an interrupt lock. Init must succeed before anything is sent, and exit stops the thread
// before releasing what it uses.
#define LOOPER_TAG "looper"
#define LOOPER_SEM_MAX 256u
#define LOOPER_STACK 0x2000u

struct msg_looper {
    char *thread_name;
    os_thread_t *thread;
    // Counts changes from empty to non-empty, not messages, plus one post made by the exit.
    os_sem_t looper_sem;
    os_mutex_t mutex_msg_queue;
    // 1 guards the queues by locking interrupts, and no mutex is created; 0 uses the mutex. It
    // must not change after init, as lock, unlock and destroy all choose by it.
    uint32_t irq_mode;
    // Written by the exiting caller and read by the looper thread at the start of each round.
    volatile uint32_t exit;
    list_node queue[MSG_LOOPER_QUEUES];
};

static int init_lock(msg_looper *priv)
{
    if (priv->irq_mode) {
        return 0;
    }
    uint32_t ret = os_mutex_init(&priv->mutex_msg_queue);
    if (ret != 0) {
        ISP_LOGE(LOOPER_TAG, "%s: fail to init message looper mutex msg queue<%s>\n", __func__, os_errno_str(ret));
    }
    return (int)ret;
}

static int destroy_lock(msg_looper *priv)
{
    // A null mutex means init failed before creating one, so there is nothing to destroy.
    if (priv->irq_mode || priv->mutex_msg_queue == nullptr) {
        return 0;
    }
    uint32_t ret = os_mutex_destroy(priv->mutex_msg_queue);
    if (ret != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "os_mutex_destroy(priv->mutex_msg_queue)");
        return (int)ret;
    }
    priv->mutex_msg_queue = nullptr;
    return 0;
}

static int lock_queue(msg_looper *priv, uint32_t *spin_value)
{
    // `spin_value` carries the interrupt state to the matching unlock; in mutex mode it is left
    // untouched and ignored.
    if (priv->irq_mode) {
        *spin_value = os_irq_lock();
        return 0;
    }
    return (int)os_mutex_lock(priv->mutex_msg_queue);
}

static int unlock_queue(msg_looper *priv, uint32_t spin_value)
{
    if (priv->irq_mode) {
        os_irq_restore(spin_value);
        return 0;
    }
    return (int)os_mutex_unlock(priv->mutex_msg_queue);
}

// The answer holds only while the queues are locked, so callers take it in the same locked section
// as their own change to the queues.
static bool queues_empty(const msg_looper *priv)
{
    for (uint32_t i = 0; i < MSG_LOOPER_QUEUES; i++) {
        if (!list_empty(&priv->queue[i])) {
            return false;
        }
    }
    return true;
}

// Also cleans up after a partly finished init: the record was zeroed first, so whatever was not
// yet created is still null and is skipped. The thread must not be running, since the record
// itself is freed at the end.
static void msg_looper_release_resource(msg_looper *priv)
{
    if (priv == nullptr) {
        ISP_LOGE(LOOPER_TAG, "[%s] NULL parameters!\n", __func__);
        return;
    }
    if (priv->looper_sem != nullptr) {
        if (os_sem_destroy(priv->looper_sem) != 0) {
            ISP_LOG_FAILED(LOOPER_TAG, "os_sem_destroy(priv->looper_sem)");
        }
        priv->looper_sem = nullptr;
    }
    (void)destroy_lock(priv);
    if (priv->thread_name != nullptr && os_free(priv->thread_name) != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "os_free(priv->thread_name)");
    }
    priv->thread_name = nullptr;
    if (os_free(priv) != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "os_free(priv)");
    }
}

// One round of the thread: it serves at most one node, then returns 0, or returns 1 without
// touching the queues once exit is set.
static int msg_looper_thread_loop(void *arg)
{
    msg_looper *priv = (msg_looper *)arg;
    uint32_t spin_value = 0;
    if (priv->exit) {
        ISP_LOGI(LOOPER_TAG, "%s: need to EXIT message looper now!\n", __func__);
        return 1;
    }
    if (lock_queue(priv, &spin_value) != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "lock_queue(priv, &spin_value)");
    }
    msg_looper_node *node = nullptr;
    // Starts from queue 0 every round, so a lower number has priority: with nodes in queues 0 and
    // 2, the one in 0 runs first even if it was sent later. A steady flow into queue 0 holds back
    // the others.
    for (uint32_t i = 0; i < MSG_LOOPER_QUEUES; i++) {
        if (!list_empty(&priv->queue[i])) {
            list_node *n = priv->queue[i].next;
            list_del(n);
            node = list_entry(n, msg_looper_node, node);
            break;
        }
    }
    // Leaving the queues empty is what makes the next send post the semaphore,
    // so the thread owes that post exactly one wait, also when the node arrives
    // while the handler runs. Deciding by a later look would skip that wait and
    // let the count climb by one per such message: from the 256th on, every
    // post fails.
    bool empty = queues_empty(priv);
    if (unlock_queue(priv, spin_value) != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "unlock_queue(priv, spin_value)");
    }
    // A node queued without a handler has nothing to call.
    if (node != nullptr && node->handler != nullptr) {
        // The node is already unlinked and the lock released, so the handler may send messages
        // itself. The node is not touched after this call, so the handler may also free it or send
        // it again.
        node->handler(node, node->user);
    }
    // The very first round usually finds nothing queued and sleeps here until the first send.
    if (empty && os_sem_wait(priv->looper_sem) != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "os_sem_wait(priv->looper_sem)");
    }
    return 0;
}

int msg_looper_init(msg_looper **handle, const char *name, uint16_t priority, int irq_mode)
{
    if (handle == nullptr || name == nullptr) {
        ISP_LOGE(LOOPER_TAG, "%s: bad parameter!\n", __func__);
        return -22;
    }
    msg_looper *priv = (msg_looper *)os_malloc(sizeof(msg_looper));
    if (priv == nullptr) {
        ISP_LOGE(LOOPER_TAG, "%s: fail to malloc for message looper private structure!\n", __func__);
        return -12;
    }
    memset(priv, 0, sizeof(*priv));
    uint32_t len = (uint32_t)strlen(name);
    priv->thread_name = (char *)os_malloc(len + 1u);
    if (priv->thread_name == nullptr) {
        ISP_LOGE(LOOPER_TAG, "%s: fail to malloc for thread name!\n", __func__);
        msg_looper_release_resource(priv);
        return -12;
    }
    memcpy(priv->thread_name, name, len + 1u);
    // Must be set before init_lock, which decides by it whether to create the mutex.
    priv->irq_mode = irq_mode ? 1u : 0u;
    int ret = init_lock(priv);
    if (ret != 0) {
        msg_looper_release_resource(priv);
        return ret;
    }
    os_sem_attr_t sem_attr = {0, LOOPER_SEM_MAX};
    uint32_t r = os_sem_create(&priv->looper_sem, &sem_attr);
    if (r != 0) {
        ISP_LOGE(LOOPER_TAG, "%s: fail to create message looper sem<%s>\n", __func__, os_errno_str(r));
        msg_looper_release_resource(priv);
        return (int)r;
    }
    // The lists must be ready before the thread exists, because its first round already walks
    // them.
    for (uint32_t i = 0; i < MSG_LOOPER_QUEUES; i++) {
        list_init(&priv->queue[i]);
    }
    os_thread_attr_t attr = {priv->thread_name, priority, 0, msg_looper_thread_loop, priv, LOOPER_STACK};
    r = os_thread_create(&priv->thread, &attr);
    if (r != 0) {
        ISP_LOGE(LOOPER_TAG, "%s: fail to create message looper thread<%s>\n", __func__, os_errno_str(r));
        msg_looper_release_resource(priv);
        return (int)r;
    }
    priv->exit = 0;
    *handle = priv;
    return 0;
}

static int msg_looper_send_msg_priv(msg_looper **handle, msg_looper_node *node, uint32_t queue, bool lock)
{
    // A handle holding NULL has no queues to go through, and a queue number
    // past the three would link the node outside the looper's record.
    if (handle == nullptr || *handle == nullptr || node == nullptr || queue >= MSG_LOOPER_QUEUES) {
        ISP_LOGE(LOOPER_TAG, "%s: invalid parameter!\n", __func__);
        return -22;
    }
    msg_looper *priv = *handle;
    uint32_t spin_value = 0;
    if (lock && lock_queue(priv, &spin_value) != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "lock_queue(priv, &spin_value)");
    }
    // Read under the same lock as the linking, so two senders cannot both see empty queues. Two
    // quick sends to a sleeping looper post once: the first sees empty and posts, the second does
    // not; the thread serves one, finds one left, skips the wait, serves it and then waits.
    bool was_empty = queues_empty(priv);
    // The node is linked in place, not copied: it must stay valid until its handler runs, and must
    // not be sent again while still queued, as this resets its links.
    list_init(&node->node);
    list_add_tail(&node->node, &priv->queue[queue]);
    if (lock && unlock_queue(priv, spin_value) != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "unlock_queue(priv, spin_value)");
    }
    if (was_empty && os_sem_post(priv->looper_sem) != 0) {
        ISP_LOG_FAILED(LOOPER_TAG, "os_sem_post(priv->looper_sem)");
    }
    return 0;
}

int msg_looper_send_msg(msg_looper **handle, msg_looper_node *node, uint32_t queue)
{
    return msg_looper_send_msg_priv(handle, node, queue, true);
}

// Takes no lock, so the caller must itself keep the thread and other senders off the queues during
// the call.
int msg_looper_send_msg_nolock(msg_looper **handle, msg_looper_node *node, uint32_t queue)
{
    return msg_looper_send_msg_priv(handle, node, queue, false);
}

// Returns after the thread has ended. A handler already running completes, but nodes still queued
// are neither run nor freed. A second call finds the handle null and returns 0.
int msg_looper_exit(msg_looper **handle)
{
    if (handle == nullptr) {
        return -22;
    }
    msg_looper *priv = *handle;
    if (priv == nullptr) {
        ISP_LOGI(LOOPER_TAG, "%s: uninitialized message looper, needn't exit.\n", __func__);
        return 0;
    }
    if (priv->thread != nullptr) {
        if (os_thread_request_exit(priv->thread) != 0) {
            ISP_LOG_FAILED(LOOPER_TAG, "os_thread_request_exit(priv->thread)");
        }
        // Set before the post, so a thread woken from its wait sees it at the start of the next
        // round.
        priv->exit = 1;
        if (os_sem_post(priv->looper_sem) != 0) {
            ISP_LOG_FAILED(LOOPER_TAG, "os_sem_post(priv->looper_sem)");
        }
        if (os_thread_wait_for_exit(priv->thread) != 0) {
            ISP_LOG_FAILED(LOOPER_TAG, "os_thread_wait_for_exit(priv->thread)");
        }
        priv->thread = nullptr;
    }
    ISP_LOGI(LOOPER_TAG, "%s: %s message looper EXIT!\n", __func__, priv->thread_name);
    msg_looper_release_resource(priv);
    *handle = nullptr;
    return 0;
}
