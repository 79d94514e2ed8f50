// Device side of the two rings shared with the application processor.
//
// What the application processor writes into the rings is checked where the
// firmware would otherwise reach outside them or share a buffer: an
// available entry must name a descriptor of the ring that the firmware does
// not already hold, and the part of a buffer the firmware can touch (at most
// one ring buffer) must lie in the application processor's own memory. The
// available index is taken as the ring's entries masked to its size, however
// far it runs ahead.
#include "msg/virtqueue.h"

#include <cstring>

#include "msg/mailbox.h"
#include "platform/isp_log.h"
#include "platform/ispmmu.h"
#include "rtos/arch/hw_io.h"

#define VQ_TAG "virtqueue"
#define VQ_MBOX_NAME "MAILBOX_0"

static vq_obj *s_vq_table[2];
static mbox_obj *s_vq_mbox;

void *vq_buf_map(uint32_t addr, uint32_t len)
{
    return ispmmu_ap_buf_map(addr, len);
}

static inline void vq_fence(void)
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

static bool vq_held(const vq_obj *vq, uint32_t head)
{
    return (vq->held[head / 32] >> (head % 32)) & 1u;
}

static void vq_set_held(vq_obj *vq, uint32_t head, bool on)
{
    if (on) {
        vq->held[head / 32] |= 1u << (head % 32);
    } else {
        vq->held[head / 32] &= ~(1u << (head % 32));
    }
}

uint32_t vring_init(vring_t *vr, uint32_t num, void *p, uint32_t align)
{
    char *base = (char *)p;
    uint32_t avail_off = num * (uint32_t)sizeof(vring_desc);
    uint32_t avail_end = avail_off + 4u + 2u * num + 2u;   // flags, index, ring, used event
    uint32_t used_off = (avail_end + align - 1u) & ~(align - 1u);
    vr->num = num;
    vr->desc = (volatile vring_desc *)base;
    vr->avail = (volatile vring_avail *)(base + avail_off);
    vr->used = (volatile vring_used *)(base + used_off);
    return used_off + 4u + 8u * num + 2u;
}

// The common body of kemo_vq_init and kemo_vq_create (`func`).
static int vq_setup(vq_obj *vq, vq_callback callback, uint16_t notify_flag, uint32_t id, const char *func)
{
    memset(vq, 0, sizeof(*vq));
    vq->id = id;
    vq->callback = callback;
    vq->notify_flag = notify_flag;
    vq->last_avail_idx = 0;
    vq->free_cnt = VQ_RING_NUM;
    uint32_t ret = os_mutex_init(&vq->mutex);
    if (ret != 0) {
        ISP_LOGE_AT(VQ_TAG, func, "%s: os_mutex_init failed, ret: %d.\n", func, (int)ret);
        return (int)ret;
    }
    if (id <= VQ_ID_FROM_HOST) {
        uint32_t addr = id == VQ_ID_TO_HOST ? VQ_TO_HOST_ADDR : VQ_FROM_HOST_ADDR;
        void *p = hw_phys_to_virt(addr);
        // A board without the ring memory: laying the ring out there would
        // write through a NULL pointer.
        if (p == nullptr) {
            ISP_LOGE_AT(VQ_TAG, func, "%s: ring %u memory 0x%08x not present\n", func, id, addr);
            (void)os_mutex_destroy(vq->mutex);
            vq->mutex = nullptr;
            return -1;
        }
        (void)vring_init(&vq->vring, VQ_RING_NUM, p, VQ_RING_ALIGN);
        if (id == VQ_ID_TO_HOST && notify_flag == 1) {
            vq->vring.used->flags = (uint16_t)(vq->vring.used->flags | VRING_USED_F_NO_NOTIFY);
        }
        s_vq_table[id] = vq;
    }
    return 0;
}

int kemo_vq_init(vq_obj *vq, vq_callback callback, uint16_t notify_flag, uint32_t id)
{
    if (vq == nullptr) {
        ISP_LOGE(VQ_TAG, "%s: Error: param is invalid, vq is NULL.\n", __func__);
        return -1;
    }
    return vq_setup(vq, callback, notify_flag, id, __func__);
}

int kemo_vq_begin(void)
{
    s_vq_mbox = mbox_obj_get(VQ_MBOX_NAME);
    if (s_vq_mbox == nullptr) {
        ISP_LOGE(VQ_TAG, "[%s] rpmsg_mbox failed\n", __func__);
        return -1;
    }
    int ret = mbox_obj_register_cb(s_vq_mbox, kemo_vq_isr);
    if (ret != 0) {
        ISP_LOGE(VQ_TAG, "[%s] register cb is failed\n", __func__);
        return ret;
    }
    return 0;
}

void kemo_vq_shutdown(void)
{
    if (s_vq_mbox != nullptr) {
        mbox_obj_put(s_vq_mbox);
        s_vq_mbox = nullptr;
    }
}

void kemo_vq_isr(uint32_t *msg)
{
    uint32_t id = msg[0];
    if (id > VQ_ID_FROM_HOST) {
        ISP_LOGE(VQ_TAG, "[%s]: Fatal ERROR: Invalid mailbox message 0x%x received!!!\n", __func__, id);
        return;
    }
    vq_obj *vq = s_vq_table[id];
    // A doorbell before the ring is set up has no callback to call.
    if (vq == nullptr || vq->callback == nullptr) {
        ISP_LOGE(VQ_TAG, "[%s]: doorbell for ring %u before it is set up\n", __func__, id);
        return;
    }
    vq->callback(vq);
}

// Hands a buffer back; the caller holds the mutex.
static void vq_add_used_locked(vq_obj *vq, uint32_t head, uint32_t len)
{
    volatile vring_used *used = vq->vring.used;
    uint16_t idx = used->idx;
    vq_set_held(vq, head, false);
    used->ring[idx & (VQ_RING_NUM - 1u)].id = head;
    used->ring[idx & (VQ_RING_NUM - 1u)].len = len;
    vq_fence();
    used->idx = (uint16_t)(idx + 1u);
}

static uint32_t vq_pending(vq_obj *vq, uint16_t avail_idx)
{
    return (uint16_t)(avail_idx - vq->last_avail_idx);
}

uint32_t kemo_vq_avail_count(vq_obj *vq)
{
    if (vq == nullptr || vq->vring.avail == nullptr) {
        return 0;
    }
    uint32_t n = vq_pending(vq, vq->vring.avail->idx);
    return n <= vq->vring.num ? n : 0;
}

int16_t kemo_vq_get_avail_buf(vq_obj *vq, void **buf, uint32_t *len)
{
    // No ring or nowhere to put the buffer: the steps below would go through NULL.
    if (vq == nullptr || vq->vring.avail == nullptr || buf == nullptr || len == nullptr) {
        return -1;
    }
    uint32_t ret = os_mutex_lock(vq->mutex);
    if (ret != 0) {
        ISP_LOGE(VQ_TAG, "%s: mutex lock failed, ret: 0x%x.\n", __func__, ret);
        return -1;
    }
    volatile vring_avail *avail = vq->vring.avail;
    int16_t result = -1;
    bool refused = false;
    for (;;) {
        uint16_t avail_idx = avail->idx;
        if (avail_idx == vq->last_avail_idx) {
            // Empty: ask for a doorbell on the next addition, then look once
            // more. A buffer added before the flag was cleared came without a
            // doorbell: returning empty would leave a sender waiting for ever
            // on a ring that holds a free buffer.
            vq->vring.used->flags = (uint16_t)(vq->vring.used->flags & ~VRING_USED_F_NO_NOTIFY);
            vq_fence();
            if (avail->idx == vq->last_avail_idx) {
                break;
            }
            continue;
        }
        vq_fence();
        uint32_t head = avail->ring[vq->last_avail_idx & (vq->vring.num - 1u)];
        vq->last_avail_idx = (uint16_t)(vq->last_avail_idx + 1u);
        // A head past the table would read a descriptor outside the ring.
        if (head >= vq->vring.num) {
            ISP_LOGE(VQ_TAG, "%s: ring %u: head %u out of range, refused\n", __func__, vq->id, head);
            continue;
        }
        // A buffer the firmware still holds would have two users at once:
        // a received message would be queued on the looper a second time
        // while its links are live (the queue is corrupted), and two senders
        // would write one message over the other.
        if (vq_held(vq, head)) {
            ISP_LOGE(VQ_TAG, "%s: ring %u: head %u offered while the firmware holds it, refused\n", __func__,
                     vq->id, head);
            continue;
        }
        // Only the low word of the address is used; the high word is ignored.
        uint32_t addr = ispmmu_da_to_va(vq->vring.desc[head].addr_lo);
        uint32_t blen = vq->vring.desc[head].len;
        // The firmware touches at most one ring buffer's bytes of it: those
        // must be the application processor's memory, or a message would be
        // read from or written into the firmware's own.
        uint32_t reach = blen < VQ_BUF_SIZE ? blen : VQ_BUF_SIZE;
        void *p = vq_buf_map(addr, reach);
        if (p == nullptr) {
            ISP_LOGE(VQ_TAG, "%s: ring %u: head %u buffer 0x%08x+%u outside the buffer memory, refused\n",
                     __func__, vq->id, head, addr, reach);
            vq_add_used_locked(vq, head, 0);
            refused = true;
            continue;
        }
        vq_set_held(vq, head, true);
        *buf = p;
        *len = blen;
        result = (int16_t)head;
        break;
    }
    ret = os_mutex_unlock(vq->mutex);
    if (ret != 0) {
        ISP_LOGE(VQ_TAG, "%s: mutex unlock failed, ret: 0x%x.\n", __func__, ret);
    }
    if (refused) {
        // Refused buffers are back in the used ring: tell the application processor.
        static const uint8_t zero[VQ_KICK_PAYLOAD] = {0};
        kemo_vq_kick(vq, zero);
    }
    return result;
}

int kemo_vq_add_used_buf(vq_obj *vq, int32_t head, uint32_t len)
{
    // Without a ring there is no used ring to write.
    if (vq == nullptr || vq->vring.used == nullptr || head < 0 || (uint32_t)head >= vq->vring.num) {
        ISP_LOGE(VQ_TAG, "%s: Error: Invalid head: %d\n", __func__, (int)head);
        return -1;
    }
    // The held map is shared with the take: the mutex keeps their
    // read-modify-writes of it apart.
    (void)os_mutex_lock(vq->mutex);
    vq_add_used_locked(vq, (uint32_t)head, len);
    (void)os_mutex_unlock(vq->mutex);
    return 0;
}

void kemo_vq_kick(vq_obj *vq, const uint8_t *payload)
{
    if (vq == nullptr || vq->vring.avail == nullptr || (vq->vring.avail->flags & VRING_AVAIL_F_NO_INTERRUPT) != 0) {
        return;
    }
    uint32_t msg[MBOX_MSG_WORDS];
    memset(msg, 0, sizeof(msg));
    msg[0] = vq->id & 0xffu;
    if (payload != nullptr) {
        memcpy((uint8_t *)msg + 4, payload, VQ_KICK_PAYLOAD);
    }
    if (s_vq_mbox == nullptr || mbox_obj_msg_send(s_vq_mbox, msg) != 0) {
        ISP_LOGE(VQ_TAG, "virtqueue kick failed\n");
    }
}

// ---- driver side ---------------------------------------------------------------------------

vq_obj *kemo_vq_create(vq_callback callback, uint16_t notify_flag, uint32_t id)
{
    vq_obj *vq = (vq_obj *)os_malloc(sizeof(vq_obj));
    if (vq == nullptr) {
        return nullptr;
    }
    if (vq_setup(vq, callback, notify_flag, id, __func__) != 0) {
        (void)os_free(vq);
        return nullptr;
    }
    return vq;
}

void kemo_vq_delete(vq_obj *vq, uint32_t id)
{
    if (vq == nullptr) {
        return;
    }
    if (id <= VQ_ID_FROM_HOST && s_vq_table[id] == vq) {
        s_vq_table[id] = nullptr;
    }
    if (vq->mutex != nullptr) {
        (void)os_mutex_destroy(vq->mutex);
    }
    if (os_free(vq) != 0) {
        ISP_LOGE(VQ_TAG, "virtqueue id=%d failed.\n", (int)id);
    }
}

uint32_t kemo_vq_add_avail_buf(vq_obj *vq, void *buf)
{
    if (vq == nullptr || vq->vring.desc == nullptr) {
        return 0;
    }
    if (vq->free_cnt == 0) {
        ISP_LOGE(VQ_TAG, "##Error:no more space\n");
        return 0;
    }
    vq->free_cnt--;
    volatile vring_avail *avail = vq->vring.avail;
    uint16_t slot = (uint16_t)(avail->idx & (vq->vring.num - 1u));
    vq->vring.desc[slot].addr_lo = ispmmu_va_to_da(hw_virt_to_phys(buf));
    vq->vring.desc[slot].addr_hi = 0;
    vq->vring.desc[slot].len = VQ_BUF_SIZE;
    avail->ring[slot] = slot;
    vq_fence();
    avail->idx = (uint16_t)(avail->idx + 1u);
    return vq->free_cnt;
}

void *kemo_vq_get_used_buf(vq_obj *vq, uint32_t *len)
{
    if (vq == nullptr || vq->vring.used == nullptr) {
        return nullptr;
    }
    volatile vring_used *used = vq->vring.used;
    if (used->idx == vq->last_used_idx) {
        ISP_LOGE(VQ_TAG, "[%s] has nothing available\n", __func__);
        return nullptr;
    }
    vq_fence();
    uint32_t id = used->ring[vq->last_used_idx & (vq->vring.num - 1u)].id;
    vq->last_used_idx = (uint16_t)(vq->last_used_idx + 1u);
    // An id past the table would read a descriptor outside the ring.
    if (id >= vq->vring.num) {
        return nullptr;
    }
    if (len != nullptr) {
        *len = vq->vring.desc[id].len;
    }
    return hw_phys_to_virt(ispmmu_da_to_va(vq->vring.desc[id].addr_lo));
}
