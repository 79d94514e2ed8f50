// Response headers are built from the command; nothing of the builder's stack
// reaches the application processor.
#include <cstring>

#include <gtest/gtest.h>

#include "msg/isp_msg.h"

// Fills command and answer with different patterns, so a field the builder skips or copies wrongly
// shows up. Size and reserved must not be copied: 300 and 9 in the command become 448 and 0 in the
// answer.
TEST(IspMsg, ResponseHeaderComesFromTheCommand)
{
    isp_msg_t cmd, ack;
    memset(&cmd, 0x5A, sizeof cmd);
    memset(&ack, 0xA5, sizeof ack);
    cmd.size = 300;
    cmd.api_name = 0x100b;
    cmd.message_id = 77;
    cmd.reserved = 9;
    cmd.endpoint = reinterpret_cast<rpmsg_ept *>(0x1234);
    msg_init_ack(&cmd, &ack);
    EXPECT_EQ(448u, ack.size);
    EXPECT_EQ(0x100bu, ack.api_name);
    EXPECT_EQ(77u, ack.message_id);
    EXPECT_EQ(0u, ack.reserved);
    EXPECT_EQ(cmd.endpoint, ack.endpoint);
    // A node linked to itself is an unqueued list entry.
    EXPECT_EQ(&ack.node.node, ack.node.node.next);
    EXPECT_EQ(&ack.node.node, ack.node.node.prev);
    for (uint8_t b : ack.u.raw)
        ASSERT_EQ(0, b);
    // A null on either side must simply return.
    msg_init_ack(nullptr, &ack);
    msg_init_ack(&cmd, nullptr);
}

// The 0x77 fill proves that each checked field is written.
TEST(IspMsg, RequestIsClearedAndFilled)
{
    isp_msg_t m;
    memset(&m, 0x77, sizeof m);
    msg_init_req(&m, 0x1005, 3);
    EXPECT_EQ(448u, m.size);
    EXPECT_EQ(0x1005u, m.api_name);
    EXPECT_EQ(3u, m.message_id);
    EXPECT_EQ(0u, m.reserved);
    EXPECT_EQ(0u, m.rx_head);
    EXPECT_EQ(nullptr, m.endpoint);
    for (uint8_t b : m.u.raw)
        ASSERT_EQ(0, b);
    msg_init_req(nullptr, 1, 1);
}
