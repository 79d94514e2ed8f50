// Preview requests on a streaming camera: every one answered with its own
// frame, in order, none lost or twice; an overflowed frame answered with
// status 2 and the stream going on.
#include "e2e/stream_fixture.h"

#include "sim/isp/frame_timing.h"
#include "sim/run.h"

namespace {

using Preview = StreamBoot;

}  // namespace

TEST_F(Preview, SixInFlightAtTheFrameRateEachAnsweredWithItsOwnFrame)
{
    constexpr uint32_t N = 15;
    std::vector<uint32_t> ids;
    uint32_t next = 0;
    for (uint32_t f = 1; f <= N; f++) {
        // At most six outstanding: wait for the oldest before a seventh.
        if (ids.size() - next == 6)
            ASSERT_TRUE(answered(ids[next++]));
        ids.push_back(send_preview(f, (f - 1) % SLOTS));
        sim_run_for(FRAME_NS);
    }
    while (next < ids.size())
        ASSERT_TRUE(answered(ids[next++])) << "request " << next;
    EXPECT_EQ(N, checker.by_status(0));
    EXPECT_EQ(N, checker.frames_read());
    EXPECT_EQ(0u, checker.lost());
    EXPECT_TRUE(checker.faults().empty());
    // The board wrote each preview through a back-end memory pass.
    EXPECT_LE(N, sim_frame_memory_passes());
}

TEST_F(Preview, OverflowedFrameIsAnsweredWithStatus2AndTheNextIsNot)
{
    ap::IspMsg r;
    ASSERT_TRUE(answered(send_preview(1, 0), &r));
    EXPECT_EQ(0, s32(r, 0x120));
    sim_frame_overflow_next(1, 1);
    ASSERT_TRUE(answered(send_preview(2, 1), &r));
    EXPECT_EQ(2, s32(r, 0x120));
    EXPECT_EQ(1u, log_count("SR OVERFLOW cur_cam_id 0 bp_source 1"));
    ASSERT_TRUE(answered(send_preview(3, 2), &r));
    EXPECT_EQ(0, s32(r, 0x120));
    EXPECT_TRUE(checker.faults().empty());
}

TEST_F(Preview, FaceDetectionNodeOfEveryPreviewComesBackToThePool)
{
    // The face-detection device has four nodes; each preview takes one for
    // its face-detection image. A long preview must not drain the pool.
    ASSERT_EQ(0, s32(ext_set(0, 7, 1), 0x18));
    constexpr uint32_t N = 12;
    for (uint32_t f = 1; f <= N; f++) {
        ap::IspMsg r;
        ASSERT_TRUE(answered(send_preview(f, (f - 1) % SLOTS), &r)) << "request " << f;
        EXPECT_EQ(0, s32(r, 0x120)) << "request " << f;
    }
    // Two in flight, then a flush that answers what is still queued.
    const uint32_t a = send_preview(N + 1, 0), b = send_preview(N + 2, 1);
    sim_run_for(FRAME_NS / 2);
    ASSERT_TRUE(flush_answered(send_flush(0), 2000));
    ASSERT_TRUE(answered(a, nullptr, 0));
    ASSERT_TRUE(answered(b, nullptr, 0));
    for (uint32_t f = N + 3; f <= N + 6; f++)
        ASSERT_TRUE(answered(send_preview(f, (f - 1) % SLOTS))) << "request " << f;
    EXPECT_EQ(0u, log_count("no available cfg tab in pool"));
    EXPECT_EQ(N + 6, log_count("successfully get fd buffer"));
    EXPECT_EQ(0u, checker.lost());
    EXPECT_TRUE(checker.faults().empty());
    ASSERT_EQ(0, s32(ext_set(0, 7, 0), 0x18));
}

namespace {

// A use case set up again while previews are in flight, with no flush before
// it: what was in flight is answered, and the previews of the new use case
// start on units that are free again.
class PreviewUseCaseAgain : public StreamBoot, public ::testing::WithParamInterface<bool> {
};

}  // namespace

TEST_P(PreviewUseCaseAgain, InFlightPreviewsAreAnsweredAndTheNextOnesRun)
{
    const bool other_type = GetParam();
    std::vector<uint32_t> ids;
    for (uint32_t f = 1; f <= 3; f++)
        ids.push_back(send_preview(f, f - 1));
    sim_run_for(FRAME_NS + FRAME_NS / 2);
    // Another dataflow type (the tuning one) ends the old use case first; the
    // same type sets the new one up over it.
    if (other_type)
        ASSERT_EQ(0, s32(ext_set(0, 3, 1), 0x18));
    std::array<ap::cmd::Stream, 10> streams{};
    streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
    streams[CAP] = {0, 3264, 2448, 3264, 5};
    streams[ZSL] = {0, 3264, 2448, 3264, 0};
    ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "again")), 0x14));
    for (uint32_t id : ids)
        ASSERT_TRUE(answered(id, nullptr, 2000)) << id;
    for (uint32_t f = 4; f <= 7; f++) {
        ap::IspMsg r;
        ASSERT_TRUE(answered(send_preview(f, (f - 1) % SLOTS), &r, 2000)) << "request " << f;
        EXPECT_EQ(0, s32(r, 0x120)) << "request " << f;
    }
    // The new use case's frames each find their request. (The back end's
    // memory pass of the old use case's last frame may still end after its
    // request was answered; that end finds no request and is only logged.)
    EXPECT_EQ(0u, log_count("no blob in fe work list"));
    EXPECT_EQ(0u, checker.lost());
    EXPECT_TRUE(checker.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(SameOrOtherType, PreviewUseCaseAgain, ::testing::Bool());
