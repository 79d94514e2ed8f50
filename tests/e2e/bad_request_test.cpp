// Requests the application processor gets wrong: refused with nothing taken
// and no answer, each followed by a normal request that still succeeds.
#include "e2e/stream_fixture.h"

#include <functional>

#include "sim/run.h"

namespace {

using BadRequest = StreamBoot;

}  // namespace

TEST_F(BadRequest, RefusedUnansweredAndTheNextRequestStillSucceeds)
{
    struct Case {
        const char *what;
        uint32_t cam;
        std::function<void(std::array<uint32_t, 10> &)> bufs;
        const char *log;
    } cases[] = {
        {"camera 3", 3, [](std::array<uint32_t, 10> &b) { b[PRE] = pre_buf(0); },
         "upper layer check error: invalid camera_id 3"},
        {"camera not acquired", 1, [](std::array<uint32_t, 10> &b) { b[PRE] = pre_buf(0); },
         "upper layer check error: request non-exist camera id 1"},
        {"no buffer", 0, [](std::array<uint32_t, 10> &) {}, nullptr},
        {"stream left unset", 0, [](std::array<uint32_t, 10> &b) { b[VID] = pre_buf(0); }, nullptr},
        {"outside the windows", 0, [](std::array<uint32_t, 10> &b) { b[PRE] = OUTSIDE; }, nullptr},
    };
    uint32_t frame = 1;
    for (const Case &c : cases) {
        std::array<uint32_t, 10> bufs{};
        c.bufs(bufs);
        clear_fw_log();
        ap::IspMsg m = ap::cmd::request(c.cam, 1, 1u << PRE, frame++, bufs, 0, meta_buf(0));
        EXPECT_TRUE(unanswered(m, 200)) << c.what;
        if (c.log != nullptr)
            EXPECT_EQ(1u, log_count(c.log)) << c.what;
        ap::IspMsg r;
        ASSERT_TRUE(answered(send_preview(frame++, 1), &r)) << "after " << c.what;
        EXPECT_EQ(0, s32(r, 0x120)) << "after " << c.what;
    }
    EXPECT_TRUE(checker.faults().empty());
    EXPECT_EQ(0u, checker.lost());
}

TEST_F(BadRequest, ASeventhOnlineRequestInFlightIsRefused)
{
    std::vector<uint32_t> ids;
    for (uint32_t f = 1; f <= 6; f++)
        ids.push_back(send_preview(f, f - 1));
    ap::IspMsg m = ap::cmd::request(0, 1, 1u << PRE, 7, {0, 0, pre_buf(6)}, 0, meta_buf(6));
    m.set_u32(8, next_id_++);
    ASSERT_TRUE(send(m));
    for (uint32_t id : ids)
        ASSERT_TRUE(answered(id, nullptr, 2000)) << id;
    ap::Received r;
    EXPECT_FALSE(receive(0x1005, m.message_id(), &r, 100));
    ap::IspMsg ok;
    ASSERT_TRUE(answered(send_preview(8, 7), &ok));
    EXPECT_EQ(0, s32(ok, 0x120));
}

TEST_F(BadRequest, ARepeatedRequestGetsItsOwnSlotAndAnswer)
{
    // Same frame number, same buffers: two requests, two answers, each with
    // its own message id (the buffer then holds the later frame).
    std::array<uint32_t, 10> bufs{};
    bufs[PRE] = pre_buf(0);
    ap::IspMsg m = ap::cmd::request(0, 1, 1u << PRE, 1, bufs, 0, meta_buf(0));
    m.set_u32(8, next_id_++);
    ap::IspMsg again = m;
    again.set_u32(8, next_id_++);
    ASSERT_TRUE(send(m));
    ASSERT_TRUE(send(again));
    ap::Received ra, rb;
    ASSERT_TRUE(receive(0x1005, m.message_id(), &ra, 2000));
    ASSERT_TRUE(receive(0x1005, again.message_id(), &rb, 2000));
    EXPECT_EQ(0, s32(ra.msg, 0x120));
    EXPECT_EQ(0, s32(rb.msg, 0x120));
    EXPECT_LT(ra.time_ns, rb.time_ns);
    EXPECT_EQ(1u, ra.msg.u32(0x1c));
    EXPECT_EQ(1u, rb.msg.u32(0x1c));
}
