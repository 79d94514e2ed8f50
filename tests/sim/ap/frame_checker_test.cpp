// The application processor's response checker against hand-made responses
// and buffers written the way the frame timing model writes them.
#include <cstring>
#include <functional>

#include "ap/frame_checker.h"
#include "board_fixture.h"
#include "sim/core/memory.h"
#include "sim/isp/frame_timing.h"

namespace {

constexpr uint32_t BUF = 0x21000000u;
// Index of the buffer slot the tests use, both in the request's address array and in the
// response's entries; the fault text "buffer 2" names it.
constexpr uint32_t PRE = 2;

// A message with its header words only (the model's builders live with its
// transport, which this board-only test does not link).
ap::IspMsg message(uint32_t api, uint32_t id)
{
    ap::IspMsg m;
    m.set_u32(0, ap::MSG_SIZE);
    m.set_u32(4, api);
    m.set_u32(8, id);
    return m;
}

class FrameChecker : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_NE(nullptr, sim_mem_add(BUF, 1u << 20, "ap-frames"));
        // No stride is declared here, and frames with only a header written pass. The last test
        // declares a stride and fills whole lines.
        checker.expect_stream(PRE, {1920, 1080, 5});
    }
    static ap::IspMsg request(uint32_t id, uint32_t frame, uint32_t buf)
    {
        ap::IspMsg m = message(ap::frames::REQUEST, id);
        m.set_u32(0x1c, frame);
        // Requests hold one 4-byte address per slot from 0x20, so slot 2 is at 0x28.
        m.set_u32(0x20 + 4 * PRE, buf);
        return m;
    }
    static ap::IspMsg response(uint32_t id, uint32_t frame, uint32_t buf, int32_t status, uint64_t ts)
    {
        ap::IspMsg m = message(ap::frames::REQUEST_RESPONSE, id);
        m.set_u32(0x1c, frame);
        // Responses hold 24-byte entries from 0x20, so slot 2 starts at 0x50 and its valid flag is
        // at 0x64. A buffer address of 0 also clears the flag.
        m.set_u32(0x20 + 24 * PRE, buf);
        m.set_u32(0x20 + 24 * PRE + 20, buf != 0);
        // The 64-bit time stamp is split, low word first.
        m.set_u32(0x118, uint32_t(ts));
        m.set_u32(0x11c, uint32_t(ts >> 32));
        m.set_u32(0x120, uint32_t(status));
        return m;
    }
    // Writes just the six header words. Call it before check, which reads the buffer at that
    // moment; the second word is the number used to find repeated and missing frames.
    static void frame(uint32_t buf, uint32_t number, uint32_t w = 1920)
    {
        const uint32_t h[6] = {SIM_FRAME_MAGIC, number, 7, w, 1080, 5};
        memcpy(sim_mem_ptr(buf, sizeof h), h, sizeof h);
    }
    ap::frames::Checker checker;
};

}  // namespace

TEST_F(FrameChecker, GoodStreamPasses)
{
    // Three buffers take turns, so requests 4 and 5 reuse those of 1 and 2 after their answers.
    // Frame numbers run from 11 to 15: the first one seen sets the start, and the ten before it do
    // not count as lost.
    for (uint32_t i = 1; i <= 5; i++) {
        uint32_t buf = BUF + 0x10000 * (i % 3);
        checker.sent(request(i, i, buf));
        frame(buf, 10 + i);
        EXPECT_TRUE(checker.check(response(i, i, buf, 0, 1000 * i))) << i;
    }
    // BUF was last used for frame 13, and the answer's time stamp is 0; with status 1 neither is a
    // fault.
    checker.sent(request(6, 6, BUF));
    EXPECT_TRUE(checker.check(response(6, 6, BUF, 1, 0)));   // flushed: no frame read
    EXPECT_EQ(6u, checker.checked());
    EXPECT_EQ(5u, checker.by_status(0));
    EXPECT_EQ(1u, checker.by_status(1));
    EXPECT_EQ(0u, checker.lost());
    EXPECT_EQ(0u, checker.outstanding());
    EXPECT_TRUE(checker.faults().empty());
}

TEST_F(FrameChecker, EachFaultIsFound)
{
    // Each case drives a new checker into a single fault; the last member is a part of the text
    // expected for it.
    struct Case {
        const char *what;
        std::function<void(ap::frames::Checker &)> run;
        const char *fault;
    } cases[] = {
        {"answered twice",
         [](ap::frames::Checker &c) {
             // The second answer has a later time stamp and no new frame in its buffer, yet one
             // fault is expected: an answer without an open request is not examined further.
             c.sent(request(1, 1, BUF));
             frame(BUF, 1);
             c.check(response(1, 1, BUF, 0, 10));
             c.check(response(1, 1, BUF, 0, 20));
         },
         "answered twice"},
        {"never sent", [](ap::frames::Checker &c) { c.check(response(9, 1, BUF, 0, 10)); }, "no such request"},
        {"valid flag",
         [](ap::frames::Checker &c) {
             c.sent(request(1, 1, BUF));
             frame(BUF, 1);
             ap::IspMsg r = response(1, 1, BUF, 0, 10);
             // response set this flag because the buffer address is not 0; clearing it makes flag
             // and address disagree.
             r.set_u32(0x20 + 24 * PRE + 20, 0);
             c.check(r);
         },
         "valid flag of buffer 2"},
        {"time stamp",
         [](ap::frames::Checker &c) {
             // Both answers carry time stamp 10, so an equal stamp is already a fault. The frame
             // numbers differ to keep the repeated-frame check quiet.
             c.sent(request(1, 1, BUF));
             c.sent(request(2, 2, BUF + 0x10000));
             frame(BUF, 1);
             frame(BUF + 0x10000, 2);
             c.check(response(1, 1, BUF, 0, 10));
             c.check(response(2, 2, BUF + 0x10000, 0, 10));
         },
         "time stamp not rising"},
        {"empty buffer",
         [](ap::frames::Checker &c) {
             // The time stamp rises and nothing writes BUF again, so the fault shows that a buffer
             // counts as empty once its frame has been read.
             c.sent(request(1, 1, BUF));
             frame(BUF, 1);
             c.check(response(1, 1, BUF, 0, 10));
             c.sent(request(2, 2, BUF));   // handed back without a new frame
             c.check(response(2, 2, BUF, 0, 20));
         },
         "holds no frame"},
        {"frame twice",
         [](ap::frames::Checker &c) {
             // Separate buffers each hold a frame numbered 4, so neither is empty and only the
             // repeated number is wrong.
             c.sent(request(1, 1, BUF));
             c.sent(request(2, 2, BUF + 0x10000));
             frame(BUF, 4);
             frame(BUF + 0x10000, 4);
             c.check(response(1, 1, BUF, 0, 10));
             c.check(response(2, 2, BUF + 0x10000, 0, 20));
         },
         "delivered twice"},
        {"size",
         [](ap::frames::Checker &c) {
             c.sent(request(1, 1, BUF));
             // Only the width departs from the declared 1920x1080, format 5.
             frame(BUF, 1, 1280);
             c.check(response(1, 1, BUF, 0, 10));
         },
         "size or format"},
    };
    for (const Case &c : cases) {
        ap::frames::Checker k;
        k.expect_stream(PRE, {1920, 1080, 5});
        // Clears both buffers the cases use, BUF and BUF + 0x10000, so a header left by an earlier
        // case cannot be taken for a new frame.
        memset(sim_mem_ptr(BUF, 0x20000), 0, 0x20000);
        c.run(k);
        // Exactly one fault is required, so a case must not trip a second check. Being fatal, this
        // also guards the faults()[0] below.
        ASSERT_EQ(1u, k.faults().size()) << c.what;
        EXPECT_NE(std::string::npos, k.faults()[0].find(c.fault)) << c.what << ": " << k.faults()[0];
    }
    // A gap in the frame numbers counts as lost.
    checker.sent(request(1, 1, BUF));
    checker.sent(request(2, 2, BUF + 0x10000));
    frame(BUF, 3);
    frame(BUF + 0x10000, 6);
    EXPECT_TRUE(checker.check(response(1, 1, BUF, 0, 10)));
    EXPECT_TRUE(checker.check(response(2, 2, BUF + 0x10000, 0, 20)));
    // From 3 to 6 the frames 4 and 5 are missing: 6 - 3 - 1 = 2. Both checks still returned true,
    // so a gap is counted but is no fault.
    EXPECT_EQ(2u, checker.lost());
}

TEST_F(FrameChecker, ARequestGivenBackExcusesOneSkippedFrameOfItsStream)
{
    // 1 done (frame 1), 2 flushed, 3 done with frame 3: nothing lost.
    checker.sent(request(1, 1, BUF));
    frame(BUF, 1);
    EXPECT_TRUE(checker.check(response(1, 1, BUF, 0, 10)));
    checker.sent(request(2, 2, BUF + 0x10000));
    EXPECT_TRUE(checker.check(response(2, 2, BUF + 0x10000, 1, 0)));
    checker.sent(request(3, 3, BUF));
    frame(BUF, 3);
    EXPECT_TRUE(checker.check(response(3, 3, BUF, 0, 30)));
    // The gap from 1 to 3 is one frame, and the one flushed request covers it.
    EXPECT_EQ(0u, checker.lost());
    // The excuse is used up: a later gap of one counts.
    checker.sent(request(4, 4, BUF));
    frame(BUF, 5);
    EXPECT_TRUE(checker.check(response(4, 4, BUF, 0, 40)));
    EXPECT_EQ(1u, checker.lost());
    // Requests 1, 3 and 4 delivered frames; the flushed one is not counted.
    EXPECT_EQ(3u, checker.frames_read());
}

TEST_F(FrameChecker, RequestsReadingFromMemoryCarryNoTimeStamp)
{
    checker.sent(request(1, 1, BUF));
    frame(BUF, 1);
    EXPECT_TRUE(checker.check(response(1, 1, BUF, 0, 100)));
    // A reprocessing request (raw input from memory) answered with time stamp 0.
    ap::IspMsg req = request(2, 2, 0);
    // The PRE slot stays 0 and only this slot is filled. The checker was told of no stream for it,
    // and the test writes no frame there.
    req.set_u32(0x20 + 4 * ap::frames::BI_RAW_YUV, BUF + 0x10000);
    checker.sent(req);
    ap::IspMsg r = response(2, 2, 0, 0, 0);
    // response fills only the PRE entry, so address and valid flag of this slot are set by hand.
    r.set_u32(0x20 + 24 * ap::frames::BI_RAW_YUV, BUF + 0x10000);
    r.set_u32(0x20 + 24 * ap::frames::BI_RAW_YUV + 20, 1);
    EXPECT_TRUE(checker.check(r)) << checker.faults().back();
    // The sensor's time stamps go on rising from the last online one.
    checker.sent(request(3, 3, BUF));
    frame(BUF, 2);
    // The stamp equals the 100 of request 1. Had the 0 of request 2 become the reference, 100
    // would count as rising and pass.
    EXPECT_FALSE(checker.check(response(3, 3, BUF, 0, 100)));
    EXPECT_NE(std::string::npos, checker.faults().back().find("time stamp not rising"));
}

TEST_F(FrameChecker, TheLastLineMustCarryTheFramesPattern)
{
    constexpr uint32_t W = 64, H = 8, STRIDE = 64;
    ap::frames::Checker k;
    k.expect_stream(PRE, {W, H, 5, STRIDE});
    // Frame 3 of port 4 as the frame timing model writes it.
    auto write = [](uint32_t buf, uint32_t number) {
        const uint32_t hd[6] = {SIM_FRAME_MAGIC, number, 4, W, H, 5};
        uint8_t *p = static_cast<uint8_t *>(sim_mem_ptr(buf, STRIDE * H));
        // Each byte depends on frame number, line and column, modulo 256. On the last line of
        // frame 3, column 2 holds 93 + 28 + 21 + 2 = 144.
        for (uint32_t y = 0; y < H; y++)
            for (uint32_t x = 0; x < W; x++)
                p[y * STRIDE + x] = uint8_t(number * 31 + 4 * 7 + y * 3 + x);
        memcpy(p, hd, sizeof hd);
    };
    k.sent(request(1, 1, BUF));
    write(BUF, 3);
    EXPECT_TRUE(k.check(response(1, 1, BUF, 0, 10)));
    // A frame whose lines stopped short of the last one.
    k.sent(request(2, 2, BUF));
    write(BUF, 4);
    // Flips one byte at 7 * 64 + 2 = 450, from 0xAF to 0x50. Number 4 follows 3 and the time stamp
    // rises, so nothing but the pattern is wrong.
    static_cast<uint8_t *>(sim_mem_ptr(BUF, STRIDE * H))[(H - 1) * STRIDE + 2] ^= 0xff;
    EXPECT_FALSE(k.check(response(2, 2, BUF, 0, 20)));
    EXPECT_NE(std::string::npos, k.faults().back().find("pattern of its last line"));
}
