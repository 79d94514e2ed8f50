// Flushes on a streaming camera: idle, mid-stream, during an offline capture,
// twice, and for a camera that does not exist.
#include "e2e/stream_fixture.h"

#include "sim/run.h"

namespace {

using Flush = StreamBoot;

}  // namespace

TEST_F(Flush, IdleFlushIsAnsweredAtOnce)
{
    const uint64_t t0 = sim_now_ns();
    ASSERT_TRUE(flush_answered(send_flush(0), 1));
    EXPECT_LT(sim_now_ns() - t0, 1000000u);
    // The stream still works after it.
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_preview(1, 0), &r));
    EXPECT_EQ(0, s32(r, 0x120));
}

TEST_F(Flush, MidStreamEveryRequestIsAnsweredBeforeTheFlush)
{
    std::vector<uint32_t> ids;
    for (uint32_t f = 1; f <= 4; f++)
        ids.push_back(send_preview(f, f - 1));
    sim_run_for(FRAME_NS + FRAME_NS / 2);
    const uint32_t flush = send_flush(0);
    ASSERT_TRUE(flush_answered(flush, 2000));
    // Every request was answered before the flush was: their answers are
    // already in the inbox.
    for (uint32_t id : ids)
        ASSERT_TRUE(answered(id, nullptr, 0)) << id;
    EXPECT_EQ(4u, checker.checked());
    EXPECT_LE(1u, checker.by_status(1));
    EXPECT_EQ(4u, checker.by_status(0) + checker.by_status(1));
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_preview(5, 4), &r));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_EQ(0u, checker.lost());
    EXPECT_TRUE(checker.faults().empty());
}

TEST_F(Flush, ASecondFlushWhileOneIsPendingGetsItsOwnAnswer)
{
    const uint32_t a = send_preview(1, 0), b = send_preview(2, 1);
    sim_run_for(FRAME_NS / 2);
    const uint32_t f1 = send_flush(0), f2 = send_flush(0);
    EXPECT_TRUE(flush_answered(f1, 2000));
    EXPECT_TRUE(flush_answered(f2, 2000));
    EXPECT_TRUE(answered(a, nullptr, 0));
    EXPECT_TRUE(answered(b, nullptr, 0));
}

// A capture buffer with neither a raw input nor a sensor-fed stream beside
// it: nothing can ever fill it. The request is answered failed at once, the
// flush after it is answered and the stream goes on.
TEST_F(Flush, ACaptureWithoutInputIsAnsweredAndTheFlushAfterIt)
{
    std::array<uint32_t, 10> bufs{};
    bufs[CAP] = big_buf(0);
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_request(0, 1, bufs, meta_buf(0)), &r));
    EXPECT_EQ(-1, s32(r, 0x120));
    EXPECT_TRUE(flush_answered(send_flush(0), 1000));
    ASSERT_TRUE(answered(send_preview(2, 1), &r));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_TRUE(checker.faults().empty()) << checker.summary();
}

TEST_F(Flush, ForCameraThreeIsNotAnswered)
{
    EXPECT_FALSE(flush_answered(send_flush(3), 200));
    // Once by the stop step, once by the flush itself.
    EXPECT_EQ(2u, log_count("upper layer check error: invalid camera_id 3"));
}

TEST_F(Flush, DuringAnOfflineCaptureTheCaptureFinishesWithStatus0)
{
    std::array<uint32_t, 10> bufs{};
    bufs[PRE] = pre_buf(0);
    bufs[ZSL] = big_buf(0);
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_request(0, 1, bufs, meta_buf(0)), &r));
    ASSERT_EQ(0, s32(r, 0x120));
    bufs = {};
    bufs[RAW_IN] = big_buf(0);
    bufs[CAP] = big_buf(1);
    const uint32_t cap = send_request(0, 2, bufs, meta_buf(1));
    const uint32_t flush = send_flush(0);
    ASSERT_TRUE(answered(cap, &r, 2000));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_TRUE(flush_answered(flush, 2000));
    EXPECT_TRUE(checker.faults().empty());
}

namespace {

// A mode whose sensor blanks for 500 ms between frames.
class LongBlankingFlush : public StreamBoot {
protected:
    void SetUp() override
    {
        min_vblank_us = 500000;
        StreamBoot::SetUp();
    }
};

}  // namespace

TEST_F(LongBlankingFlush, SensorIsRestartedWithItsShortestIntervalAndTheDefaultExposure)
{
    const uint32_t a = send_preview(1, 0);
    sim_run_for(FRAME_NS / 4);
    sensor->log.clear();
    const uint32_t flush = send_flush(0);
    ASSERT_TRUE(flush_answered(flush, 2000));
    EXPECT_TRUE(answered(a, nullptr, 0));
    // Stop; the shortest frame length; 30,000 us (2,232 lines of
    // 13.44 us) at gain 256 (analogue code 0, digital gains 1.0); start.
    const std::vector<std::string> want = {
        "W 0x0100 00",
        "W 0x0104 01", "W 0x0340 09 af", "W 0x0104 00",
        "W 0x0104 01", "W 0x0202 08 b8 00 00", "W 0x020e 01 00 01 00 01 00 01 00", "W 0x0104 00",
        "W 0x0100 01",
    };
    EXPECT_EQ(want, sensor->log);
    EXPECT_EQ(1u, log_count("cis_get_frame_vblank vblank = 500000"));
}

TEST_F(Flush, DuringAJpegJobTheJobFinishesWithStatus0)
{
    // A JPEG request of a capture-sized YUV buffer (its content does not matter).
    std::array<ap::cmd::Stream, 10> streams{};
    streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
    streams[CAP] = {0, 3264, 2448, 3264, 5};
    streams[0] = {0, 3264, 2448, 3264, 5};
    streams[5] = {0, 3264, 2448, 3264, 5};
    ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "jpeg")), 0x14));
    std::array<uint32_t, 10> bufs{};
    bufs[0] = big_buf(0);
    bufs[5] = big_buf(1);
    const uint32_t job = send_request(0, 1, bufs, meta_buf(0));
    const uint32_t flush = send_flush(0);
    ap::IspMsg r;
    ASSERT_TRUE(answered(job, &r, 2000));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_TRUE(flush_answered(flush, 2000));
    EXPECT_TRUE(checker.faults().empty());
}
