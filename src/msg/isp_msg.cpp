// Headers of protocol messages.
#include "msg/isp_msg.h"

#include <cstring>

void msg_init_ack(const isp_msg_t *cmd, isp_msg_t *ack)
{
    if (cmd == nullptr || ack == nullptr) {
        return;
    }
    // Body words a response does not name carry no defined value; cleared,
    // they cannot hand the application processor stale firmware stack.
    if (cmd != ack) {
        memset(&ack->u, 0, sizeof(ack->u));
        ack->rx_head = 0;
    }
    ack->size = ISP_MSG_SIZE;
    ack->api_name = cmd->api_name;
    ack->message_id = cmd->message_id;
    ack->reserved = 0;
    ack->endpoint = cmd->endpoint;
    list_init(&ack->node.node);
    ack->node.handler = nullptr;
    ack->node.user = nullptr;
}

void msg_init_req(isp_msg_t *msg, uint32_t api_name, uint32_t message_id)
{
    if (msg == nullptr) {
        return;
    }
    memset(msg, 0, sizeof(*msg));
    msg->size = ISP_MSG_SIZE;
    msg->api_name = api_name;
    msg->message_id = message_id;
    msg->reserved = 0;
    list_init(&msg->node.node);
}
