// A preview buffer at the end of the application processor's window: its
// luma plane fits, its chroma plane would run past the window. Refused like
// any buffer outside the windows, with nothing written, and answered -1;
// placed so that both planes fit, it is answered with both planes' frame and
// the stream goes on.
#include "e2e/stream_fixture.h"

#include <cstdio>

namespace {

using BufferExtent = StreamBoot;

}  // namespace

TEST_F(BufferExtent, ATwoPlaneBufferWhoseChromaLeavesTheWindowIsRefused)
{
    constexpr uint32_t WINDOW_END = FRAMES + FRAMES_SIZE;   // the arena ends where the window does
    constexpr uint32_t LUMA = PRE_W * PRE_H, CHROMA = PRE_W * (PRE_H / 2 + 1);
    const uint32_t tight = WINDOW_END - LUMA;
    std::array<uint32_t, 10> bufs{};
    bufs[PRE] = tight;
    clear_fw_log();
    ap::IspMsg m = ap::cmd::request(0, 1, 1u << PRE, 1, bufs, 0, meta_buf(0));
    m.set_u32(8, next_id_++);
    ASSERT_TRUE(send(m));
    ap::Received refused;
    ASSERT_TRUE(receive(0x1005, m.message_id(), &refused, 200));
    EXPECT_EQ(-1, s32(refused.msg, 0x120));
    char line[96];
    snprintf(line, sizeof line, "request buffer BO_YUV_PRE = 0x%x outside the mapped windows", tight);
    EXPECT_EQ(1u, log_count(line));

    const uint32_t fits = (WINDOW_END - LUMA - CHROMA) & ~0xfffu;
    bufs[PRE] = fits;
    for (uint32_t f = 2; f <= 4; f++) {
        ap::IspMsg r;
        ASSERT_TRUE(answered(send_request(0, f, bufs, meta_buf(0)), &r)) << f;
        EXPECT_EQ(0, s32(r, 0x120)) << f;
    }
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_preview(5, 1), &r));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_TRUE(checker.faults().empty()) << checker.faults().front();
    EXPECT_EQ(0u, checker.lost());
}
