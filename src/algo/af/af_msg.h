// Messages of the factory-test conversations with the application processor:
// a static pool of ten, carried out one per metadata update and answered (or
// requested) by extended command 102.
#pragma once
#include <cstddef>
#include <cstdint>

#define AF_MSG_POOL_SIZE 10u
#define AF_MSG_PAYLOAD_SIZE 256u

// Request command of the application processor: lock AF at a distance.
#define AF_MSG_CMD_LOCK_AF_BY_DISTANCE 3u

#define AF_MSG_ACK_REQUEST 0u
#define AF_MSG_ACK_ANSWER 1u

typedef void (*af_msg_callback_t)(void *ctx, const void *payload);

// The part the application processor sees: the extended command 102 block and
// the message section of the frame metadata.
struct af_msg_in_t {
    uint32_t id;
    uint32_t cmd;
    uint32_t ack;
    uint8_t payload[AF_MSG_PAYLOAD_SIZE];
};
static_assert(sizeof(af_msg_in_t) == 268, "AF message block");

struct af_msg_t {
    uint32_t id;          // pool index + 1, kept across recycling
    uint32_t cmd;
    uint32_t ack;
    uint8_t payload[AF_MSG_PAYLOAD_SIZE];
    uint32_t length;      // payload bytes used
    af_msg_callback_t callback;
    void *callback_ctx;
    int32_t ref;          // 0: idle
    af_msg_t *next;       // link of the send or AP-request chain
};
static_assert(offsetof(af_msg_t, length) == 268 && offsetof(af_msg_t, next) == 284 && sizeof(af_msg_t) == 288,
              "AF message");

// A chain: its head and which link its messages use. The wait-ack chain has a
// link of its own, so a message may wait for its answer while it is still on
// the send chain.
enum af_msg_link_e : uint32_t { AF_MSG_LINK_NEXT = 0, AF_MSG_LINK_WAIT = 1 };
struct af_msg_chain_t {
    af_msg_t *head;
    af_msg_link_e link;
};

int get_idle_msg(af_msg_t **msg);
void put_msg(af_msg_t *msg);
void msg_add_ref(af_msg_t *msg);
void msg_remove_ref(af_msg_t *msg);

int af_send_sync_msg(af_msg_t *msg);
int af_send_msg(af_msg_t *msg);
int af_get_pre_send_msg(af_msg_t **msg);
int af_receive_msg(const af_msg_in_t *in);
int af_pull_ap_req_msg(af_msg_t **msg);
// Drops the callbacks of every message still waiting for an answer whose
// callback context lies in [ctx, ctx + size): their owner is going away.
void af_msg_forget(const void *ctx, uint32_t size);

// Chain operations.
void push_back(af_msg_chain_t *chain, af_msg_t *msg);
void push_front(af_msg_chain_t *chain, af_msg_t *msg);
int pull_front(af_msg_chain_t *chain, af_msg_t **msg);
int pull_back(af_msg_chain_t *chain, af_msg_t **msg);
int find_msg_from_chain(const af_msg_chain_t *chain, af_msg_t **msg, uint32_t id);
int remove_from_chain(af_msg_chain_t *chain, uint32_t id);
int find_msg(af_msg_t **msg, uint32_t id);

// The three chains (for tests and the metadata reader of the frame cycle).
af_msg_chain_t *af_msg_send_chain(void);
af_msg_chain_t *af_msg_wait_ack_chain(void);
af_msg_chain_t *af_msg_ap_req_chain(void);

// ---- Test hook: a switch point inside the append ------------------------------
// When set, push_back calls it once it has found the chain's end and before it
// links the message there: the point at which a task switch on the target lets
// another task change the chain under the append. Off (NULL) by default.
typedef void (*af_msg_switch_point_t)(void);
void af_msg_set_switch_point(af_msg_switch_point_t fn);
