// rpmsg transport over the two virtqueues.
//
// What the application processor puts in a receive buffer is checked before
// the firmware uses it: the buffer must hold a whole message, the header's
// length must fit the buffer, the channel must have been announced, and the
// number of sender addresses is bounded. A refused buffer goes straight back
// to the application processor with used length 0. The endpoint a response
// names (a field of the message, which lives in shared memory) must be one of
// the transport's own endpoints.
#include "msg/rpmsg.h"

#include <cstring>

#include "msg/msg_manager.h"
#include "msg/virtqueue.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"

#define RPMSG_TAG "rpmsg"
#define RPMSG_RECV_TASK_PRIO 3u
#define RPMSG_RECV_TASK_STACK 0x2000u
#define RPMSG_SEM_MAX 256u

struct rpmsg_channel_t {
    vq_obj virtqueue_from_host;
    vq_obj virtqueue_to_host;
    os_sem_t sem_handle_from_host;
    os_sem_t sem_handle_to_host;
};

static const rpmsg_ops s_rpmsg_ops = {
    init_rpmsg, exit_rpmsg, rpmsg_send_msg, nullptr, rpmsg_return_buf, rpmsg_recv_msg_register_cb,
};

static rpmsg_obj s_rpmsg_mcu_obj = {RPMSG_PROCESSOR_MCU, &s_rpmsg_ops, nullptr, nullptr};
static rpmsg_obj s_rpmsg_default_obj = {RPMSG_PROCESSOR_MCU, &s_rpmsg_ops, nullptr, nullptr};
static rpmsg_obj s_rpmsg_mpu_obj = {RPMSG_PROCESSOR_MPU, nullptr, nullptr, nullptr};
static rpmsg_obj *s_rpmsg_objs[2] = {&s_rpmsg_mcu_obj, &s_rpmsg_mpu_obj};

static rpmsg_channel_t rpmsg_channel;
static volatile uint32_t rpmsg_channel_state = RPMSG_CHANNEL_CLOSED;
static os_thread_t *rpmsg_recv_thread_handle;
static bool s_rpmsg_prepared;
// The object the receive handler delivers to, fetched on its first use.
static rpmsg_obj *s_recv_obj;

// Endpoints, one per sender address; appended by the receive thread, looked
// up by every sending thread. They stay until teardown: a response or event
// still in flight names its endpoint, so an old one is never reused for a
// new sender.
static list_node s_ept_list = {&s_ept_list, &s_ept_list};
static os_mutex_t s_ept_mutex;

static const uint8_t s_zero_payload[VQ_KICK_PAYLOAD] = {0};

uint32_t rpmsg_get_channel_state(void)
{
    return rpmsg_channel_state;
}

// ---- object registry ------------------------------------------------------------------------

rpmsg_obj *rpmsg_obj_register(uint32_t role, rpmsg_obj *obj)
{
    if (obj == nullptr) {
        ISP_LOGI(RPMSG_TAG, "set rpmsg_obj input is NULL, so use default rpmsg_obj of RPMSG_PROCESSOR_MCU\n");
        s_rpmsg_objs[RPMSG_PROCESSOR_MCU] = &s_rpmsg_default_obj;
        return &s_rpmsg_default_obj;
    }
    if (role == RPMSG_PROCESSOR_MCU) {
        s_rpmsg_objs[role] = obj;
        ISP_LOGI(RPMSG_TAG, "set RPMSG_PROCESSOR_MCU to rpmsg framework success\n");
        return obj;
    }
    if (role == RPMSG_PROCESSOR_MPU) {
        s_rpmsg_objs[role] = obj;
        ISP_LOGI(RPMSG_TAG, "set RPMSG_PROCESSOR_MPU to rpmsg framework success\n");
        return obj;
    }
    ISP_LOGE(RPMSG_TAG, "set wrong rpmsg_processor type\n");
    return nullptr;
}

void rpmsg_obj_unregister(uint32_t role)
{
    if (role == RPMSG_PROCESSOR_MCU) {
        s_rpmsg_default_obj.ops = &s_rpmsg_ops;
        s_rpmsg_objs[role] = &s_rpmsg_default_obj;
        ISP_LOGI(RPMSG_TAG, "set RPMSG_PROCESSOR_MCU to default rpmsg_obj for communication between android "
                            "linux side and ISP\n");
    } else if (role == RPMSG_PROCESSOR_MPU) {
        s_rpmsg_objs[role] = &s_rpmsg_mpu_obj;
        ISP_LOGI(RPMSG_TAG, "set RPMSG_PROCESSOR_MPU to default rpmsg_obj that have no ops\n");
    }
}

rpmsg_obj *rpmsg_obtain_rpmsg_obj_ptr(uint32_t role)
{
    if (role > RPMSG_PROCESSOR_MPU) {
        ISP_LOGE(RPMSG_TAG, "[%s] wrong rpmsg_processor type\n", __func__);
        return nullptr;
    }
    return s_rpmsg_objs[role];
}

int rpmsg_obj_send_msg(rpmsg_obj *obj, isp_msg_t *msg, uint32_t len)
{
    // No object has no operation to call either.
    if (obj == nullptr || obj->ops == nullptr || obj->ops->send_msg == nullptr || msg == nullptr) {
        ISP_LOGE(RPMSG_TAG, "[%s] send_msg ptr is NULL\n", __func__);
        return -1;
    }
    int ret = obj->ops->send_msg(obj, msg, len);
    if (ret != 0) {
        ISP_LOGE(RPMSG_TAG, "[%s] get buffer failed\n", __func__);
    }
    return ret;
}

int rpmsg_obj_return_buf(rpmsg_obj *obj, isp_msg_t *msg)
{
    // No object has no operation to call either.
    if (obj == nullptr || obj->ops == nullptr || obj->ops->return_buffer == nullptr || msg == nullptr) {
        ISP_LOGE(RPMSG_TAG, "[%s] send_msg ptr is NULL\n", __func__);
        return -1;
    }
    int ret = obj->ops->return_buffer(obj, msg);
    if (ret != 0) {
        ISP_LOGE(RPMSG_TAG, "[%s] get buffer failed\n", __func__);
    }
    return ret;
}

int rpmsg_obj_recv_msg_register_cb(rpmsg_obj *obj, rpmsg_recv_cb cb)
{
    // Without an object or its operation the call would go through NULL.
    if (obj == nullptr || cb == nullptr || obj->ops == nullptr || obj->ops->register_cb == nullptr) {
        return -1;
    }
    return obj->ops->register_cb(obj, cb);
}

int rpmsg_recv_msg_register_cb(rpmsg_obj *obj, rpmsg_recv_cb cb)
{
    if (obj == nullptr || cb == nullptr) {
        ISP_LOGE(RPMSG_TAG, "[%s] callback or rpmsg_obj is NULL\n", __func__);
        return -1;
    }
    obj->callback = cb;
    return 0;
}

int rpmsg_recv_msg_unregister_cb(rpmsg_obj *obj, rpmsg_recv_cb cb)
{
    if (obj == nullptr) {
        return -1;
    }
    // Before the receive thread has made the lock nothing can be calling.
    if (s_ept_mutex != nullptr) {
        (void)os_mutex_lock(s_ept_mutex);
    }
    int ret = -1;
    if (obj->callback == cb) {
        obj->callback = nullptr;
        ret = 0;
    }
    if (s_ept_mutex != nullptr) {
        (void)os_mutex_unlock(s_ept_mutex);
    }
    return ret;
}

int module_init_rpmsg(void)
{
    rpmsg_obj *obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
    // An object installed without operations has no start to call.
    if (obj == nullptr || obj->ops == nullptr || obj->ops->init == nullptr) {
        return -1;
    }
    return obj->ops->init();
}

void module_exit_rpmsg(void)
{
    rpmsg_obj *obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
    if (obj != nullptr && obj->ops != nullptr && obj->ops->exit != nullptr) {
        obj->ops->exit();
    }
}

// ---- endpoints ------------------------------------------------------------------------------

static rpmsg_ept *rpmsg_ept_find(uint32_t remote)
{
    for (list_node *n = s_ept_list.next; n != &s_ept_list; n = n->next) {
        rpmsg_ept *e = list_entry(n, rpmsg_ept, node);
        if (e->remote_addr == remote) {
            return e;
        }
    }
    return nullptr;
}

// Copies the addresses of `ept` when it is one of the transport's endpoints.
static bool rpmsg_ept_lookup(const rpmsg_ept *ept, uint32_t *local, uint32_t *remote)
{
    bool found = false;
    (void)os_mutex_lock(s_ept_mutex);
    for (list_node *n = s_ept_list.next; n != &s_ept_list; n = n->next) {
        rpmsg_ept *e = list_entry(n, rpmsg_ept, node);
        if (e == ept) {
            *local = e->local_addr;
            *remote = e->remote_addr;
            found = true;
            break;
        }
    }
    (void)os_mutex_unlock(s_ept_mutex);
    return found;
}

static rpmsg_ept *rpmsg_ept_alloc(uint32_t local, uint32_t remote)
{
    rpmsg_ept *e = (rpmsg_ept *)os_malloc(sizeof(rpmsg_ept));
    if (e == nullptr) {
        ISP_LOGE(RPMSG_TAG, "%s: out of memory, alloc failed.\n", __func__);
        return nullptr;
    }
    e->local_addr = local;
    e->remote_addr = remote;
    list_init(&e->node);
    return e;
}

// ---- sending ----------------------------------------------------------------------------------

// Senders that may wait for a transmit buffer. Once ring 0 has been found
// empty the application processor rings at every buffer it gives back, also
// when nobody waits: the doorbell posts the semaphore only for a sender that
// is counted here (and uncounts it), so the count never runs past its
// maximum and a later wait never returns on a stale post. Changed with
// interrupts masked; the doorbell runs in interrupt context.
static uint32_t s_to_host_waiters;

// A counted sender that will not wait: take back its count, or, when a
// doorbell already took it, the post that doorbell made.
static void rpmsg_to_host_wait_withdraw(void)
{
    uint32_t saved = os_irq_lock();
    bool posted = s_to_host_waiters == 0;
    if (!posted) {
        s_to_host_waiters--;
    }
    os_irq_restore(saved);
    if (posted) {
        (void)os_sem_try_wait(rpmsg_channel.sem_handle_to_host);
    }
}

static int rpmsg_send_to_vq(uint32_t src, uint32_t dst, const void *payload, uint32_t len, const uint8_t *doorbell)
{
    // A longer payload would be copied past the end of the ring buffer.
    if (len > RPMSG_PAYLOAD_MAX) {
        ISP_LOGE(RPMSG_TAG, "[%s]: payload of %u bytes does not fit a buffer\n", __func__, len);
        return -1;
    }
    vq_obj *vq = &rpmsg_channel.virtqueue_to_host;
    void *buf = nullptr;
    uint32_t blen = 0;
    int16_t head;
    for (;;) {
        // Counted in before looking, so that a doorbell rung between an empty
        // look and the wait is not lost.
        uint32_t saved = os_irq_lock();
        s_to_host_waiters++;
        os_irq_restore(saved);
        head = kemo_vq_get_avail_buf(vq, &buf, &blen);
        if (head >= 0) {
            rpmsg_to_host_wait_withdraw();
            // A buffer declared shorter than the message would have it
            // written past its end, over the application processor's memory.
            if (blen >= RPMSG_HDR_SIZE + len) {
                break;
            }
            ISP_LOGE(RPMSG_TAG, "[%s]: transmit buffer %d of %u bytes too small for %u, refused\n", __func__,
                     (int)head, blen, len);
            (void)kemo_vq_add_used_buf(vq, head, 0);
            continue;
        }
        if (os_sem_wait(rpmsg_channel.sem_handle_to_host) != 0) {
            rpmsg_to_host_wait_withdraw();
            ISP_LOGE(RPMSG_TAG, "[%s]: getAvailBuf failed!\n", __func__);
            return -1;
        }
    }
    if (buf == nullptr) {
        ISP_LOGE(RPMSG_TAG, "[%s] msg is NULL, send failed!\n", __func__);
        return -1;
    }
    rpmsg_hdr hdr = {src, dst, 0, (uint16_t)len, 0};
    memcpy((char *)buf + RPMSG_HDR_SIZE, payload, len);
    memcpy(buf, &hdr, sizeof(hdr));
    if (kemo_vq_add_used_buf(vq, head, RPMSG_BUF_SIZE) != 0) {
        ISP_LOGE(RPMSG_TAG, "[%s] kemo_vq_add_used_buf failed\n", __func__);
        return -1;
    }
    kemo_vq_kick(vq, doorbell);
    return 0;
}

int rpmsg_send_msg(rpmsg_obj *obj, isp_msg_t *msg, uint32_t len)
{
    if (rpmsg_channel_state != RPMSG_CHANNEL_OPEN) {
        ISP_LOGE(RPMSG_TAG, "rpmsg channel not create, so send msg failed\n");
        return -1;
    }
    if (obj == nullptr || obj->role != RPMSG_PROCESSOR_MCU || obj->ept == nullptr) {
        ISP_LOGE(RPMSG_TAG, "maybe role is not MCU, or rpmsg_obj->ept is NULL\n");
        return -1;
    }
    // No message: nothing to read the endpoint from.
    if (msg == nullptr) {
        return -1;
    }
    // The endpoint field of a response was copied from its command, which
    // lived in a buffer the application processor can write: only one of
    // the transport's own endpoints is read through.
    uint32_t local = 0, remote = 0;
    if (!rpmsg_ept_lookup(msg->endpoint, &local, &remote)) {
        ISP_LOGE(RPMSG_TAG, "[%s]: message names no endpoint of this channel (%p), send refused\n", __func__,
                 (void *)msg->endpoint);
        return -1;
    }
    int ret = rpmsg_send_to_vq(local, remote, msg, len, s_zero_payload);
    if (ret != 0) {
        ISP_LOGE(RPMSG_TAG, "[%s]: send msg Fail, err code is %d\n", __func__, ret);
    }
    return ret;
}

// ---- receiving ------------------------------------------------------------------------------

static void rpmsg_refuse_rx(int16_t head)
{
    vq_obj *vq = &rpmsg_channel.virtqueue_from_host;
    if (kemo_vq_add_used_buf(vq, head, 0) == 0) {
        kemo_vq_kick(vq, s_zero_payload);
    }
}

int rpmsg_return_buf(rpmsg_obj *obj, isp_msg_t *msg)
{
    // No message: no head to read.
    if (msg == nullptr) {
        return -1;
    }
    vq_obj *vq = &rpmsg_channel.virtqueue_from_host;
    int16_t head = (int16_t)(uint16_t)(msg->rx_head & 0xffffu);
    int ret = kemo_vq_add_used_buf(vq, head, RPMSG_BUF_SIZE);
    if (ret != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: Fatal Error: add used buf failed.\n", __func__);
        return ret;
    }
    kemo_vq_kick(vq, s_zero_payload);
    return 0;
}

static void rpmsg_recv_buf_avail_cb(vq_obj *vq)
{
    if (vq == &rpmsg_channel.virtqueue_from_host) {
        uint32_t r = os_sem_post(rpmsg_channel.sem_handle_from_host);
        if (r != 0) {
            ISP_LOGE(RPMSG_TAG, "[%s] Fatal ERROR: Post virtqueue_from_host failed, ret: 0x%x\n", __func__, r);
        }
    } else if (vq == &rpmsg_channel.virtqueue_to_host) {
        if (s_to_host_waiters == 0) {
            return;
        }
        s_to_host_waiters--;
        uint32_t r = os_sem_post(rpmsg_channel.sem_handle_to_host);
        if (r != 0) {
            ISP_LOGE(RPMSG_TAG, "[%s] Fatal ERROR: Post virtqueue_to_host failed, ret: 0x%x\n", __func__, r);
        }
    } else {
        ISP_LOGE(RPMSG_TAG, "%s: Fatal ERROR: Un-Expected vq: 0x%x!!!\n", __func__, (uint32_t)(uintptr_t)vq);
    }
}

static void rpmsg_recv_handler(int16_t head, void *buf, uint32_t len)
{
    const rpmsg_hdr *hdr = (const rpmsg_hdr *)buf;
    // A buffer declared shorter than a message would have the message read,
    // and its head and endpoint written, past its end.
    if (len < RPMSG_HDR_SIZE + ISP_MSG_SIZE) {
        ISP_LOGE(RPMSG_TAG, "%s: buffer %d of %u bytes cannot hold a message, refused\n", __func__, (int)head, len);
        rpmsg_refuse_rx(head);
        return;
    }
    // The receiver is the role-0 object installed when the first message
    // arrives; later messages go to that same object.
    if (s_recv_obj == nullptr) {
        s_recv_obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
    }
    rpmsg_obj *obj = s_recv_obj;
    uint32_t src = hdr->src;
    // The receiver's callback is read once and called under the lock that
    // rpmsg_recv_msg_unregister_cb takes: once that returns, no call is in
    // progress and none starts.
    (void)os_mutex_lock(s_ept_mutex);
    rpmsg_ept *ept = rpmsg_ept_find(src);
    if (ept == nullptr) {
        ept = rpmsg_ept_alloc(RPMSG_LOCAL_ADDR, src);
        if (ept == nullptr) {
            (void)os_mutex_unlock(s_ept_mutex);
            ISP_LOGE(RPMSG_TAG, "%s: alloc ept failed.\n", __func__);
            // Dropped, but the buffer goes back: kept, it would be lost to
            // the ring for good.
            rpmsg_refuse_rx(head);
            return;
        }
        list_add_tail(&ept->node, &s_ept_list);
        if (obj != nullptr) {
            obj->ept = ept;
        }
        rpmsg_channel_state = RPMSG_CHANNEL_OPEN;
    }
    // The header's destination and length are not examined: the buffer holds
    // a whole message (checked above), which is handled as it stands.
    isp_msg_t *msg = (isp_msg_t *)(void *)((char *)buf + RPMSG_HDR_SIZE);
    // The head goes into the low half of the word only (read back sign-extended).
    msg->rx_head = (msg->rx_head & 0xffff0000u) | (uint16_t)head;
    msg->endpoint = ept;
    rpmsg_recv_cb cb = obj != nullptr ? obj->callback : nullptr;
    // No receiver to call: the message goes back rather than through NULL.
    if (cb == nullptr) {
        (void)os_mutex_unlock(s_ept_mutex);
        ISP_LOGE(RPMSG_TAG, "%s: no receiver registered, message from %u refused\n", __func__, src);
        rpmsg_refuse_rx(head);
        return;
    }
    void *mgr = msg_mgr_get();
    int ret = cb(mgr, msg);
    (void)os_mutex_unlock(s_ept_mutex);
    if (ret != 0) {
        ISP_LOG_FAILED(RPMSG_TAG, "rpmsg_obj->callback(msg_mgr_get(), msg)");
        // Not taken: nobody else gives this buffer back, so it goes back now
        // or it is lost to the ring for good.
        rpmsg_refuse_rx(head);
    }
}

static int16_t rpmsg_get_rx_buf(void **buf, uint32_t *len)
{
    return kemo_vq_get_avail_buf(&rpmsg_channel.virtqueue_from_host, buf, len);
}

static uint32_t message_q_wait_rpmsg(void)
{
    return os_sem_wait(rpmsg_channel.sem_handle_from_host);
}

static void rpmsg_recv_clean(void)
{
    kemo_vq_shutdown();
    if (rpmsg_channel.sem_handle_to_host != nullptr) {
        if (os_sem_destroy(rpmsg_channel.sem_handle_to_host) != 0) {
            ISP_LOG_FAILED(RPMSG_TAG, "os_sem_destroy(rpmsg_channel.sem_handle_to_host)");
        } else {
            rpmsg_channel.sem_handle_to_host = nullptr;
        }
    }
    if (rpmsg_channel.sem_handle_from_host != nullptr) {
        if (os_sem_destroy(rpmsg_channel.sem_handle_from_host) != 0) {
            ISP_LOG_FAILED(RPMSG_TAG, "os_sem_destroy(rpmsg_channel.sem_handle_from_host)");
        } else {
            rpmsg_channel.sem_handle_from_host = nullptr;
        }
    }
}

static int rpmsg_recv_prepare(void)
{
    os_sem_attr_t attr = {.init_count = 0, .max_count = RPMSG_SEM_MAX};
    s_to_host_waiters = 0;
    if (os_sem_create(&rpmsg_channel.sem_handle_to_host, &attr) != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: Sem create failed!\n", __func__);
        return -1;
    }
    if (os_sem_create(&rpmsg_channel.sem_handle_from_host, &attr) != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: 2nd Sem create failed!\n", __func__);
        return -1;
    }
    if (s_ept_mutex == nullptr && os_mutex_init(&s_ept_mutex) != 0) {
        return -1;
    }
    if (kemo_vq_init(&rpmsg_channel.virtqueue_to_host, rpmsg_recv_buf_avail_cb, 1, VQ_ID_TO_HOST) != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: kemo_vq_init(to_host) failed.\n", __func__);
        return -1;
    }
    if (kemo_vq_init(&rpmsg_channel.virtqueue_from_host, rpmsg_recv_buf_avail_cb, 1, VQ_ID_FROM_HOST) != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: kemo_vq_init(from_host) failed.\n", __func__);
        return -1;
    }
    int ret = kemo_vq_begin();
    if (ret != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: kemo_vq_begin failed, ret: %d.\n", __func__, ret);
        return ret;
    }
    return 0;
}

static int rpmsg_name_service(uint32_t flags)
{
    rpmsg_ns_msg ns;
    memset(&ns, 0, sizeof(ns));
    memcpy(ns.name, RPMSG_CHANNEL_NAME, sizeof(RPMSG_CHANNEL_NAME));
    ns.addr = RPMSG_CHANNEL_ADDR;
    ns.flags = flags;
    return rpmsg_send_to_vq(RPMSG_CHANNEL_ADDR, RPMSG_NAME_SERVICE_ADDR, &ns, sizeof(ns), s_zero_payload);
}

static int rpmsg_enable_name_service(void)
{
    ISP_LOGI(RPMSG_TAG, "%s: register name service to HOST on port %d.\n\n", __func__, (int)RPMSG_CHANNEL_ADDR);
    int ret = rpmsg_name_service(RPMSG_NS_CREATE);
    if (ret != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: Fatal ERROR: rpmsg_send_to_vq failed, ret: %d.\n", __func__, ret);
    }
    return ret;
}

static int rpmsg_disable_name_service(void)
{
    int ret = rpmsg_name_service(RPMSG_NS_DESTROY);
    if (ret != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: ERROR: rpmsg_send_to_vq failed, ret: %d.\n", __func__, ret);
        ISP_LOGE(RPMSG_TAG, "disable_name_service fail\n");
    }
    return ret;
}

// Thread body: the first call prepares the rings and announces the channel;
// every call after that waits for a doorbell of ring 1 and delivers every
// buffer it finds. Returns 0 to be called again (an exit request then ends
// the thread), non-zero to end it.
static int rpmsg_recv_task(void *arg)
{
    (void)arg;
    if (!s_rpmsg_prepared) {
        s_rpmsg_prepared = true;
        int ret = rpmsg_recv_prepare();
        if (ret != 0) {
            ISP_LOGE(RPMSG_TAG, "%s: Error: rpmsg_recv_prepare() failed, exit task!!!\n", __func__);
            return ret;
        }
        ret = rpmsg_enable_name_service();
        if (ret != 0) {
            ISP_LOGE(RPMSG_TAG, "%s: Error: rpmsg_enable_name_service() failed, exit task!!!\n", __func__);
            return ret;
        }
        rpmsg_channel_state = RPMSG_CHANNEL_ANNOUNCED;
        ISP_LOGI(RPMSG_TAG, "%s: enter rpmsg loop\n", __func__);
        return 0;
    }
    uint32_t r = message_q_wait_rpmsg();
    if (r != 0) {
        ISP_LOGE(RPMSG_TAG, "%s: Error: message_q_wait_rpmsg ret: %d\n", __func__, (int)r);
        return 0;
    }
    void *buf = nullptr;
    uint32_t len = 0;
    int16_t head;
    while ((head = rpmsg_get_rx_buf(&buf, &len)) >= 0) {
        rpmsg_recv_handler(head, buf, len);
    }
    return 0;
}

int init_rpmsg(void)
{
    os_thread_attr_t attr = {.name = "rpmsg_recv_task", .priority = RPMSG_RECV_TASK_PRIO, .suspend = 0,
                             .loop = rpmsg_recv_task, .arg = nullptr, .stack_size = RPMSG_RECV_TASK_STACK};
    s_rpmsg_prepared = false;
    uint32_t ret = os_thread_create(&rpmsg_recv_thread_handle, &attr);
    if (ret != 0) {
        ISP_LOGE(RPMSG_TAG, "##create the rpmsg_recv_task failed!\n");
        return (int)ret;
    }
    return 0;
}

void exit_rpmsg(void)
{
    // The receive thread leaves its loop first, so nothing waits on the
    // semaphores when they go.
    if (rpmsg_recv_thread_handle != nullptr) {
        (void)os_thread_request_exit(rpmsg_recv_thread_handle);
        if (rpmsg_channel.sem_handle_from_host != nullptr) {
            (void)os_sem_post(rpmsg_channel.sem_handle_from_host);
        }
        if (os_thread_wait_for_exit(rpmsg_recv_thread_handle) != 0) {
            ISP_LOGE(RPMSG_TAG, "rpmsg_recv_thread_handle unregister failed\n");
        }
        rpmsg_recv_thread_handle = nullptr;
    }
    if (rpmsg_channel_state == RPMSG_CHANNEL_OPEN) {
        (void)rpmsg_disable_name_service();
    }
    // Closed and cleaned in every state: a channel left announced after its
    // thread is gone would take messages for a manager that has been torn down.
    rpmsg_channel_state = RPMSG_CHANNEL_CLOSED;
    rpmsg_recv_clean();
    if (s_ept_mutex != nullptr) {
        (void)os_mutex_lock(s_ept_mutex);
    }
    while (!list_empty(&s_ept_list)) {
        list_node *n = s_ept_list.next;
        list_del(n);
        if (os_free(list_entry(n, rpmsg_ept, node)) != 0) {
            ISP_LOGE(RPMSG_TAG, "free ept failed\n");
        }
    }
    for (rpmsg_obj *o : s_rpmsg_objs) {
        o->ept = nullptr;
    }
    s_rpmsg_default_obj.ept = nullptr;
    s_rpmsg_mcu_obj.ept = nullptr;
    if (s_ept_mutex != nullptr) {
        (void)os_mutex_unlock(s_ept_mutex);
    }
}

service_initcall_order(SERVICE_ORDER_RPMSG, module_init_rpmsg, module_exit_rpmsg);
