#include "algo/af/af_msg.h"

#include <cstring>

#include "algo/af/af_log.h"
#include "platform/os.h"

namespace {

af_msg_t s_pool[AF_MSG_POOL_SIZE];
// The wait-ack chain's links, by pool index.
af_msg_t *s_wait_link[AF_MSG_POOL_SIZE];
bool s_pool_ready;

af_msg_chain_t s_send_chain = {nullptr, AF_MSG_LINK_NEXT};
af_msg_chain_t s_wait_ack_chain = {nullptr, AF_MSG_LINK_WAIT};
af_msg_chain_t s_ap_req_chain = {nullptr, AF_MSG_LINK_NEXT};

af_msg_switch_point_t s_switch_point;

// The AF thread appends to the send chain while the manager's looper takes
// from it, and both change a message's count (the looper's release can make it
// idle again). A switch inside an unguarded append loses the message (never
// carried, its conversation never ends, the pool shrinks for good): chains,
// counts and the pool's claims change with interrupts masked, as the command
// queue's nodes do.
uint32_t msg_lock(void)
{
    return os_irq_lock();
}

void msg_unlock(uint32_t saved)
{
    os_irq_restore(saved);
}

af_msg_t **link_of(const af_msg_chain_t *chain, af_msg_t *msg)
{
    if (chain->link == AF_MSG_LINK_WAIT)
        return &s_wait_link[msg - s_pool];
    return &msg->next;
}

void pool_setup(void)
{
    if (s_pool_ready)
        return;
    memset(s_pool, 0, sizeof(s_pool));
    memset(s_wait_link, 0, sizeof(s_wait_link));
    for (uint32_t i = 0; i < AF_MSG_POOL_SIZE; i++)
        s_pool[i].id = i + 1;
    s_pool_ready = true;
}

// Only messages of the pool may go on a chain (the wait link is indexed by them).
bool in_pool(const af_msg_t *msg)
{
    return msg >= s_pool && msg < s_pool + AF_MSG_POOL_SIZE;
}

}  // namespace

af_msg_chain_t *af_msg_send_chain(void) { return &s_send_chain; }
af_msg_chain_t *af_msg_wait_ack_chain(void) { return &s_wait_ack_chain; }
af_msg_chain_t *af_msg_ap_req_chain(void) { return &s_ap_req_chain; }
void af_msg_set_switch_point(af_msg_switch_point_t fn) { s_switch_point = fn; }

int get_idle_msg(af_msg_t **msg)
{
    const uint32_t s = msg_lock();
    pool_setup();
    for (uint32_t i = 0; i < AF_MSG_POOL_SIZE; i++) {
        if (s_pool[i].ref == 0) {
            s_pool[i].ref = 1;
            *msg = &s_pool[i];
            msg_unlock(s);
            return 0;
        }
    }
    msg_unlock(s);
    return -1;
}

void msg_add_ref(af_msg_t *msg)
{
    if (msg == nullptr)
        return;
    const uint32_t s = msg_lock();
    msg->ref++;
    msg_unlock(s);
}

void msg_remove_ref(af_msg_t *msg)
{
    if (msg == nullptr)
        return;
    const uint32_t s = msg_lock();
    if (msg->ref == 0) {
        msg_unlock(s);
        AF_LOGE(AF_MSG_TAG, "%s fail,msg ref is 0!\n", __func__);
        return;
    }
    if (--msg->ref == 0) {
        const uint32_t id = msg->id;
        memset(msg, 0, sizeof(*msg));
        msg->id = id;
    }
    msg_unlock(s);
}

void put_msg(af_msg_t *msg)
{
    msg_remove_ref(msg);
}

void push_back(af_msg_chain_t *chain, af_msg_t *msg)
{
    if (chain == nullptr || !in_pool(msg))
        return;
    const uint32_t s = msg_lock();
    *link_of(chain, msg) = nullptr;
    af_msg_t **at = &chain->head;
    while (*at != nullptr)
        at = link_of(chain, *at);
    if (s_switch_point != nullptr)
        s_switch_point();
    *at = msg;
    msg_unlock(s);
}

void push_front(af_msg_chain_t *chain, af_msg_t *msg)
{
    if (chain == nullptr || !in_pool(msg))
        return;
    const uint32_t s = msg_lock();
    *link_of(chain, msg) = chain->head;
    chain->head = msg;
    msg_unlock(s);
}

int pull_front(af_msg_chain_t *chain, af_msg_t **msg)
{
    const uint32_t s = msg_lock();
    af_msg_t *m = chain->head;
    *msg = m;
    if (m != nullptr) {
        chain->head = *link_of(chain, m);
        *link_of(chain, m) = nullptr;
    }
    msg_unlock(s);
    return m == nullptr ? -1 : 0;
}

int pull_back(af_msg_chain_t *chain, af_msg_t **msg)
{
    const uint32_t s = msg_lock();
    af_msg_t **at = &chain->head;
    if (*at == nullptr) {
        msg_unlock(s);
        *msg = nullptr;
        return -1;
    }
    while (*link_of(chain, *at) != nullptr)
        at = link_of(chain, *at);
    *msg = *at;
    *at = nullptr;
    msg_unlock(s);
    return 0;
}

int find_msg_from_chain(const af_msg_chain_t *chain, af_msg_t **msg, uint32_t id)
{
    const uint32_t s = msg_lock();
    for (af_msg_t *m = chain->head; m != nullptr; m = *link_of(chain, m)) {
        if (m->id == id) {
            *msg = m;
            msg_unlock(s);
            return 0;
        }
    }
    msg_unlock(s);
    return -1;
}

int remove_from_chain(af_msg_chain_t *chain, uint32_t id)
{
    const uint32_t s = msg_lock();
    for (af_msg_t **at = &chain->head; *at != nullptr; at = link_of(chain, *at)) {
        af_msg_t *m = *at;
        if (m->id == id) {
            *at = *link_of(chain, m);
            *link_of(chain, m) = nullptr;
            msg_unlock(s);
            return 0;
        }
    }
    msg_unlock(s);
    return -1;
}

int find_msg(af_msg_t **msg, uint32_t id)
{
    const uint32_t s = msg_lock();
    for (uint32_t i = 0; i < AF_MSG_POOL_SIZE; i++) {
        if (s_pool[i].ref != 0 && s_pool[i].id == id) {
            *msg = &s_pool[i];
            msg_unlock(s);
            return 0;
        }
    }
    msg_unlock(s);
    return -1;
}

namespace {
// A message already on a chain would be linked to itself by a second push.
bool queued(const af_msg_t *msg)
{
    af_msg_t *m = nullptr;
    return find_msg_from_chain(&s_send_chain, &m, msg->id) == 0 ||
           find_msg_from_chain(&s_wait_ack_chain, &m, msg->id) == 0;
}
}  // namespace

// One masked step from the check to the last append: once the message is on
// the send chain the looper may carry and release it, and a release before the
// wait-ack chain's reference is counted would make it idle (and wiped) while
// it is still being sent.
int af_send_sync_msg(af_msg_t *msg)
{
    if (!in_pool(msg))
        return -1;
    const uint32_t s = msg_lock();
    if (queued(msg)) {
        msg_unlock(s);
        return -1;
    }
    msg_add_ref(msg);
    push_back(&s_send_chain, msg);
    msg_add_ref(msg);
    push_back(&s_wait_ack_chain, msg);
    msg_unlock(s);
    return 0;
}

int af_send_msg(af_msg_t *msg)
{
    if (!in_pool(msg))
        return -1;
    const uint32_t s = msg_lock();
    if (queued(msg)) {
        msg_unlock(s);
        return -1;
    }
    msg_add_ref(msg);
    push_back(&s_send_chain, msg);
    msg_unlock(s);
    return 0;
}

int af_get_pre_send_msg(af_msg_t **msg)
{
    af_msg_t *m = nullptr;
    const uint32_t s = msg_lock();
    if (pull_front(&s_send_chain, &m) == 0)
        msg_remove_ref(m);
    msg_unlock(s);
    *msg = m;
    return 0;
}

int af_pull_ap_req_msg(af_msg_t **msg)
{
    return pull_front(&s_ap_req_chain, msg);
}

void af_msg_forget(const void *ctx, uint32_t size)
{
    const auto *lo = static_cast<const uint8_t *>(ctx);
    const uint32_t s = msg_lock();
    for (af_msg_t *m = s_wait_ack_chain.head; m != nullptr; m = *link_of(&s_wait_ack_chain, m)) {
        const auto *c = static_cast<const uint8_t *>(m->callback_ctx);
        if (c != nullptr && c >= lo && c < lo + size) {
            m->callback = nullptr;
            m->callback_ctx = nullptr;
        }
    }
    msg_unlock(s);
}

int af_receive_msg(const af_msg_in_t *in)
{
    if (in == nullptr) {
        AF_LOGE(AF_MSG_TAG, "receive fail, msg is NULL!\n");
        return -1;
    }
    uint32_t first = 0;
    memcpy(&first, in->payload, sizeof(first));
    AF_LOGI(AF_MSG_TAG, "af_receive_msg = %d %d %d content=%x\n", (int)in->id, (int)in->cmd, (int)in->ack, first);
    if (in->ack == AF_MSG_ACK_ANSWER) {
        af_msg_t *m = nullptr;
        if (find_msg_from_chain(&s_wait_ack_chain, &m, in->id) != 0) {
            AF_LOGE(AF_MSG_TAG, "receive fail, can not find wait ack msg, id:%d\n", (int)in->id);
            return -1;
        }
        AF_LOGI(AF_MSG_TAG, "af_receive_msg response node id = %d %d %d callback context = %p result = %p\n",
                (int)m->id, (int)m->cmd, (int)m->ack, m->callback_ctx, (const void *)in->payload);
        if (m->callback != nullptr)
            m->callback(m->callback_ctx, in->payload);
        (void)remove_from_chain(&s_wait_ack_chain, m->id);
        msg_remove_ref(m);
        return 0;
    }
    if (in->ack == AF_MSG_ACK_REQUEST) {
        af_msg_t *m = nullptr;
        if (get_idle_msg(&m) != 0) {
            AF_LOGE(AF_MSG_TAG, "get_idle_msg fail, cmd: %d\n", (int)in->cmd);
            return -1;
        }
        m->cmd = in->cmd;
        m->ack = in->ack;
        memcpy(m->payload, in->payload, AF_MSG_PAYLOAD_SIZE);
        m->length = AF_MSG_PAYLOAD_SIZE;
        push_back(&s_ap_req_chain, m);
        return 0;
    }
    return 0;
}
