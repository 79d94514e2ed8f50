// Virtqueues: the device side of the two split rings (legacy layout,
// 256 entries, 4096-byte alignment) shared with the application processor.
// Ring 0 carries messages to the application processor (it offers empty
// buffers), ring 1 messages from it (it offers filled buffers); the firmware
// takes buffers from the available ring and hands them back through the used
// ring. Doorbells both ways go through "MAILBOX_0"; the first word of a
// doorbell is the ring index.
#pragma once
#include <cstdint>

#include "platform/os.h"

#define VQ_RING_NUM        256u
#define VQ_RING_ALIGN      0x1000u
#define VQ_BUF_SIZE        512u
#define VQ_TO_HOST_ADDR    0xc2060000u   // ring 0
#define VQ_FROM_HOST_ADDR  0xc2064000u   // ring 1
#define VQ_ID_TO_HOST      0u
#define VQ_ID_FROM_HOST    1u
#define VQ_KICK_PAYLOAD    7u

#define VRING_AVAIL_F_NO_INTERRUPT 1u   // the application processor wants no doorbell
#define VRING_USED_F_NO_NOTIFY     1u   // the firmware needs no doorbell

struct vring_desc {
    uint32_t addr_lo;
    uint32_t addr_hi;
    uint32_t len;
    uint16_t flags;
    uint16_t next;
};

struct vring_avail {
    uint16_t flags;
    uint16_t idx;
    uint16_t ring[VQ_RING_NUM];
};

struct vring_used_elem {
    uint32_t id;
    uint32_t len;
};

struct vring_used {
    uint16_t flags;
    uint16_t idx;
    vring_used_elem ring[VQ_RING_NUM];
};

static_assert(sizeof(vring_desc) == 16, "descriptor layout");
static_assert(sizeof(vring_used_elem) == 8, "used element layout");

struct vring_t {
    uint32_t num;
    volatile vring_desc *desc;
    volatile vring_avail *avail;
    volatile vring_used *used;
};

struct vq_obj;
typedef void (*vq_callback)(vq_obj *vq);

struct vq_obj {
    uint32_t id;
    vq_callback callback;
    vring_t vring;
    uint16_t free_cnt;
    uint16_t last_avail_idx;
    os_mutex_t mutex;          // guards both the take from the available ring and the add to the used ring
    uint16_t last_used_idx;
    uint16_t notify_flag;
    uint32_t held[VQ_RING_NUM / 32];   // heads taken and not yet handed back
};

// Lays a ring of `num` entries out over `p` (descriptors, available ring, used
// ring at the next `align` boundary). Returns the bytes it spans.
uint32_t vring_init(vring_t *vr, uint32_t num, void *p, uint32_t align);

int kemo_vq_init(vq_obj *vq, vq_callback callback, uint16_t notify_flag, uint32_t id);
int kemo_vq_begin(void);
void kemo_vq_shutdown(void);
// Takes the next available buffer: its descriptor head (0..255), or -1 when
// there is none. Entries the application processor got wrong (head out of
// range or already held, the buffer's first VQ_BUF_SIZE bytes outside its
// buffer memory) are refused, logged and skipped; a refused buffer with a
// valid head goes back to it at once with used length 0.
int16_t kemo_vq_get_avail_buf(vq_obj *vq, void **buf, uint32_t *len);
// Hands a buffer back. 0; -1 for a head outside the ring.
int kemo_vq_add_used_buf(vq_obj *vq, int32_t head, uint32_t len);
void kemo_vq_kick(vq_obj *vq, const uint8_t *payload);
void kemo_vq_isr(uint32_t *msg);
// Number of entries the application processor has made available that the
// firmware has not taken yet (0 when the index is out of range).
uint32_t kemo_vq_avail_count(vq_obj *vq);

// Driver side of a ring (no caller inside the firmware).
vq_obj *kemo_vq_create(vq_callback callback, uint16_t notify_flag, uint32_t id);
void kemo_vq_delete(vq_obj *vq, uint32_t id);
uint32_t kemo_vq_add_avail_buf(vq_obj *vq, void *buf);
void *kemo_vq_get_used_buf(vq_obj *vq, uint32_t *len);

// Buffer memory the application processor may lend (ispmmu_ap_buf_map):
// the firmware pointer or NULL.
void *vq_buf_map(uint32_t addr, uint32_t len);
