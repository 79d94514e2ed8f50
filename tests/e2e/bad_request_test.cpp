// Requests the application processor gets wrong: refused with nothing taken,
// each followed by a normal request that still succeeds. Those the message
// manager refuses get no answer; those the dataflow's checks refuse are
// answered -1 at once.
#include "e2e/stream_fixture.h"

#include <cstring>
#include <functional>

#include "ap/metadata/ap_metadata.h"

#include "sim/run.h"

namespace {

using BadRequest = StreamBoot;

}  // namespace

TEST_F(BadRequest, RefusedAndTheNextRequestStillSucceeds)
{
    struct Case {
        const char *what;
        uint32_t cam;
        std::function<void(std::array<uint32_t, 10> &)> bufs;
        const char *log;
        bool answered;
    } cases[] = {
        {"camera 3", 3, [](std::array<uint32_t, 10> &b) { b[PRE] = pre_buf(0); },
         "upper layer check error: invalid camera_id 3", false},
        {"camera not acquired", 1, [](std::array<uint32_t, 10> &b) { b[PRE] = pre_buf(0); },
         "upper layer check error: request non-exist camera id 1", false},
        {"no buffer", 0, [](std::array<uint32_t, 10> &) {}, nullptr, true},
        {"stream left unset", 0, [](std::array<uint32_t, 10> &b) { b[VID] = pre_buf(0); }, nullptr, true},
        {"outside the windows", 0, [](std::array<uint32_t, 10> &b) { b[PRE] = OUTSIDE; }, nullptr, true},
    };
    uint32_t frame = 1;
    for (const Case &c : cases) {
        std::array<uint32_t, 10> bufs{};
        c.bufs(bufs);
        clear_fw_log();
        ap::IspMsg m = ap::cmd::request(c.cam, 1, 1u << PRE, frame++, bufs, 0, meta_buf(0));
        if (c.answered) {
            m.set_u32(8, next_id_++);
            ASSERT_TRUE(send(m)) << c.what;
            ap::Received r;
            ASSERT_TRUE(receive(0x1005, m.message_id(), &r, 200)) << c.what;
            EXPECT_EQ(-1, s32(r.msg, 0x120)) << c.what;
        } else {
            EXPECT_TRUE(unanswered(m, 200)) << c.what;
        }
        if (c.log != nullptr)
            EXPECT_EQ(1u, log_count(c.log)) << c.what;
        ap::IspMsg r;
        ASSERT_TRUE(answered(send_preview(frame++, 1), &r)) << "after " << c.what;
        EXPECT_EQ(0, s32(r, 0x120)) << "after " << c.what;
    }
    EXPECT_TRUE(checker.faults().empty());
    EXPECT_EQ(0u, checker.lost());
}

TEST_F(BadRequest, ASeventhOnlineRequestInFlightIsRefusedWithAnAnswer)
{
    std::vector<uint32_t> ids;
    for (uint32_t f = 1; f <= 6; f++)
        ids.push_back(send_preview(f, f - 1));
    ap::IspMsg m = ap::cmd::request(0, 1, 1u << PRE, 7, {0, 0, pre_buf(6)}, 0, meta_buf(6));
    m.set_u32(8, next_id_++);
    ASSERT_TRUE(send(m));
    for (uint32_t id : ids)
        ASSERT_TRUE(answered(id, nullptr, 2000)) << id;
    // The refusal answers it: status -1, its own buffers given back.
    ap::Received r;
    ASSERT_TRUE(receive(0x1005, m.message_id(), &r, 100));
    EXPECT_EQ(-1, s32(r.msg, 0x120));
    EXPECT_EQ(7u, r.msg.u32(0x1c));
    ap::IspMsg ok;
    ASSERT_TRUE(answered(send_preview(8, 7), &ok));
    EXPECT_EQ(0, s32(ok, 0x120));
}

// Requests sent without waiting, far beyond the slots: every one is answered,
// done or refused, and the stream goes on.
TEST_F(BadRequest, EveryRequestOfABurstBeyondTheSlotsIsAnswered)
{
    constexpr uint32_t N = 120;
    std::vector<uint32_t> ids;
    for (uint32_t f = 1; f <= N; f++)
        ids.push_back(send_preview(f, (f - 1) % SLOTS));
    uint32_t done = 0, refused = 0;
    for (uint32_t id : ids) {
        ap::IspMsg r;
        ASSERT_TRUE(answered(id, &r, 3000)) << id;
        const int32_t status = s32(r, 0x120);
        EXPECT_TRUE(status == 0 || status == -1) << status;
        (status == 0 ? done : refused)++;
    }
    EXPECT_GE(done, 6u);
    EXPECT_GT(refused, 0u);
    ap::IspMsg ok;
    ASSERT_TRUE(answered(send_preview(N + 1, 0), &ok));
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

TEST_F(BadRequest, CorruptMetadataIsLeftUntouchedAndTheRequestStillAnswered)
{
    // The input settings, then the output metadata: a buffer whose header is
    // sound but whose index points a tag's record past the data written. The
    // container adopts it as it stands and refuses that tag's record when it
    // reaches it: the settings are read and left as they were, the request
    // runs on the saved crop and is answered; the results go into the output
    // metadata after its records, the damaged entry left alone. A buffer
    // with no sound header at all is one the container formats (it is a
    // fresh buffer to it): the request is answered and the output metadata
    // reads back sound.
    struct Case {
        const char *what;
        bool settings, header_sound;
    } cases[] = {
        {"input settings, corrupt offsets", true, true},
        {"output metadata, corrupt offsets", false, true},
        {"input settings, no header", true, false},
        {"output metadata, no header", false, false},
    };
    uint32_t frame = 1;
    for (const Case &c : cases) {
        const uint32_t bad = meta_buf(5);
        uint8_t *p = ap_frames(bad);
        ap_meta::Buffer buf(p, 614400);
        if (c.header_sound) {
            buf.format();
            const int32_t mode = 1;
            ASSERT_EQ("", buf.set(0x10004, &mode, 1)) << c.what;   // android.control.aeMode
            const uint32_t loc = buf.entry_location(0x10004);
            // Point the tag's index entry far past the tail.
            for (uint32_t at = 16; at < 0x2010; at += 8) {
                uint32_t v;
                memcpy(&v, p + at, 4);
                if (v == loc) {
                    const uint32_t far = 0x80000000u | 0x90000u;
                    memcpy(p + at, &far, 4);
                }
            }
            ASSERT_TRUE(buf.header_valid());
            ASSERT_NE("", buf.verify());
        } else {
            for (uint32_t i = 0; i < 614400; i++)
                p[i] = uint8_t(0xA5 ^ (i * 13));
        }
        const std::vector<uint8_t> before(p, p + 614400);
        const uint32_t tail = buf.tail(), damaged = buf.entry_location(0x10004);
        std::array<uint32_t, 10> bufs{};
        bufs[PRE] = pre_buf(0);
        ap::IspMsg m = ap::cmd::request(0, 1, 1u << PRE, frame++, bufs, c.settings ? bad : 0, c.settings ? 0 : bad);
        m.set_u32(8, next_id_++);
        ASSERT_TRUE(send(m));
        ap::Received r;
        ASSERT_TRUE(receive(0x1005, m.message_id(), &r, 2000)) << c.what;
        EXPECT_EQ(0, s32(r.msg, 0x120)) << c.what;
        if (c.header_sound && c.settings) {
            EXPECT_EQ(0, memcmp(before.data(), p, before.size())) << c.what;
        } else if (c.header_sound) {
            EXPECT_EQ(0, memcmp(before.data() + 0x2010, p + 0x2010, tail - 0x2010)) << c.what;
            EXPECT_EQ(damaged, buf.entry_location(0x10004)) << c.what;
            EXPECT_LT(tail, buf.tail()) << c.what;
        }
        else if (!c.settings)
            EXPECT_EQ("", buf.verify()) << c.what;
        ap::IspMsg ok;
        ASSERT_TRUE(answered(send_preview(frame++, 1), &ok)) << "after " << c.what;
        EXPECT_EQ(0, s32(ok, 0x120));
    }
}

TEST_F(BadRequest, TheLentRegionStaysWhileItIsInUse)
{
    // A second map: 38, the first region intact (the stream goes on).
    EXPECT_EQ(38, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
    const uint32_t a = send_preview(1, 0);
    // Unmap with a request's blocks out: -16; a wrong address: -22.
    EXPECT_EQ(-16, s32(ask(ap::cmd::unmap_buffer(REGION)), 0x14));
    EXPECT_EQ(-22, s32(ask(ap::cmd::unmap_buffer(REGION + 0x1000)), 0x14));
    ap::IspMsg r;
    ASSERT_TRUE(answered(a, &r, 2000));
    EXPECT_EQ(0, s32(r, 0x120));
    ASSERT_TRUE(answered(send_preview(2, 1), &r));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_TRUE(checker.faults().empty());
}

// A preview buffer off the 16-byte grain is taken by the request and its
// port entry; the video DMA router refuses the frame start when it arms the
// port, so the request is answered -1 and the stream goes on.
TEST_F(BadRequest, AnUnalignedBufferIsRefusedWhenItsPortIsArmedAndAnswered)
{
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_request(0, 1, {0, 0, pre_buf(0) + 8}, meta_buf(0)), &r));
    EXPECT_EQ(-1, s32(r, 0x120));
    ap::IspMsg ok;
    ASSERT_TRUE(answered(send_preview(2, 1), &ok));
    EXPECT_EQ(0, s32(ok, 0x120));
    EXPECT_EQ(0u, checker.lost());
}
