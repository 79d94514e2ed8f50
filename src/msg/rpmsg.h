// rpmsg transport: carries the command protocol over the two virtqueues.
// Announces the channel "rpmsg-kemo" at address 60 to the application
// processor's name service (53), runs the receive thread "rpmsg_recv_task"
// that hands every received message to the registered callback, sends
// responses and events from address 0x800 and gives received buffers back.
#pragma once
#include <cstdint>

#include "msg/isp_msg.h"
#include "rtos/krx_list.h"

#define RPMSG_NAME_SERVICE_ADDR 53u
#define RPMSG_CHANNEL_ADDR      60u
#define RPMSG_LOCAL_ADDR        0x800u
#define RPMSG_CHANNEL_NAME      "rpmsg-kemo"
#define RPMSG_NAME_SIZE         32u
#define RPMSG_HDR_SIZE          16u
#define RPMSG_BUF_SIZE          512u
#define RPMSG_PAYLOAD_MAX       (RPMSG_BUF_SIZE - RPMSG_HDR_SIZE)
#define RPMSG_NS_CREATE         0u
#define RPMSG_NS_DESTROY        1u

enum rpmsg_processor_e : uint32_t {
    RPMSG_PROCESSOR_MCU = 0,   // the link to the application processor
    RPMSG_PROCESSOR_MPU = 1,   // an object without operations
};

enum rpmsg_channel_state_e : uint32_t {
    RPMSG_CHANNEL_ANNOUNCED = 0,
    RPMSG_CHANNEL_OPEN = 1,
    RPMSG_CHANNEL_CLOSED = 2,
};

// Wire header of every rpmsg buffer.
struct rpmsg_hdr {
    uint32_t src;
    uint32_t dst;
    uint32_t reserved;
    uint16_t len;
    uint16_t flags;
};
static_assert(sizeof(rpmsg_hdr) == RPMSG_HDR_SIZE, "rpmsg header");

// Name-service message (40 bytes).
struct rpmsg_ns_msg {
    char name[RPMSG_NAME_SIZE];
    uint32_t addr;
    uint32_t flags;
};
static_assert(sizeof(rpmsg_ns_msg) == 40, "name-service message");

struct rpmsg_ept {
    uint32_t local_addr;
    uint32_t remote_addr;
    list_node node;
};

struct rpmsg_obj;
// Receive callback: (the message manager object, the message). 0 when the
// message was taken; otherwise the transport gives the buffer back itself.
typedef int (*rpmsg_recv_cb)(void *mgr, isp_msg_t *msg);

struct rpmsg_ops {
    int (*init)(void);
    void (*exit)(void);
    int (*send_msg)(rpmsg_obj *obj, isp_msg_t *msg, uint32_t len);
    void *reserved;
    int (*return_buffer)(rpmsg_obj *obj, isp_msg_t *msg);
    int (*register_cb)(rpmsg_obj *obj, rpmsg_recv_cb cb);
};

struct rpmsg_obj {
    uint32_t role;
    const rpmsg_ops *ops;
    rpmsg_ept *ept;
    rpmsg_recv_cb callback;
};

rpmsg_obj *rpmsg_obj_register(uint32_t role, rpmsg_obj *obj);
void rpmsg_obj_unregister(uint32_t role);
rpmsg_obj *rpmsg_obtain_rpmsg_obj_ptr(uint32_t role);
int rpmsg_obj_send_msg(rpmsg_obj *obj, isp_msg_t *msg, uint32_t len);
int rpmsg_obj_return_buf(rpmsg_obj *obj, isp_msg_t *msg);
int rpmsg_obj_recv_msg_register_cb(rpmsg_obj *obj, rpmsg_recv_cb cb);
// Withdraws `cb` as the object's receive callback (0; -1 when it is not the
// registered one). On return no call of it is in progress and none starts.
int rpmsg_recv_msg_unregister_cb(rpmsg_obj *obj, rpmsg_recv_cb cb);

// Service-level pair: start / stop the role-0 object's transport.
int module_init_rpmsg(void);
void module_exit_rpmsg(void);

// The operations of the role-0 object.
int init_rpmsg(void);
void exit_rpmsg(void);
int rpmsg_send_msg(rpmsg_obj *obj, isp_msg_t *msg, uint32_t len);
int rpmsg_return_buf(rpmsg_obj *obj, isp_msg_t *msg);
int rpmsg_recv_msg_register_cb(rpmsg_obj *obj, rpmsg_recv_cb cb);

// Channel state (rpmsg_channel_state_e).
uint32_t rpmsg_get_channel_state(void);
