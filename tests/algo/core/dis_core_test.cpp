/*
 * Checks how the core turns motion vectors into crop windows: prepare fills the statistics
 * configuration from the frame geometry, then each exec takes one set of vectors and returns a
 * crop. For the first 100 frames after a prepare the crop stays centred, so tests that look at
 * motion run those frames off first. The fixture gives each of its tests a fresh context and
 * checks afterwards that its memory came back. The median and matrix helpers are tested directly,
 * without a context.
 */
#include "algo/core/dis_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "algo/core/core_fakes.h"

namespace {

// A pipe0_w of 0 stands for the full width w, which is what the single-pipe tests use.
dis_fw_inf_t geometry(uint16_t w, uint16_t h, uint8_t pipes = 1, int16_t pipe0_w = 0, uint32_t off1 = 0)
{
    dis_fw_inf_t g;
    // Clears padding too, because the prepare test compares a copy of these raw bytes with memcmp.
    memset(&g, 0, sizeof g);
    g.pipe_num = pipes;
    g.pipe_offset[0] = 0;
    g.pipe_offset[1] = off1;
    g.pipe0_width = pipe0_w ? pipe0_w : static_cast<int16_t>(w);
    g.out_width = w;
    g.out_height = h;
    g.cfg = 0x12345678;
    return g;
}

// The same vector goes in every slot, so a test need not know which slots the core uses;
// TwoPipeCrop sets them apart where that matters.
dis_hw_out_t motion(int16_t x, int16_t y)
{
    dis_hw_out_t m;
    for (auto &pipe : m.mv)
        for (auto &v : pipe) {
            v[0] = x;
            v[1] = y;
        }
    return m;
}

class DisCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        ASSERT_EQ(dis_core_init(&ctx), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(dis_core_deinit(&ctx), 0);
        // Has to follow deinit. core_fakes::reset keeps the set of live blocks, so a block leaked
        // by an earlier test also fails here.
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    void prepare(const dis_fw_inf_t &g) { ASSERT_EQ(dis_core_prepare(ctx, reg, &g), 0); }
    // Takes the vectors by value so that a temporary such as motion(0, 0) can be passed, although
    // exec needs an address.
    dis_fw_out_t run(dis_hw_out_t m)
    {
        dis_fw_out_t out;
        EXPECT_EQ(dis_core_exec(ctx, &m, &out), 0);
        return out;
    }
    // Needs a prepare first, as exec fails without one. The next run after it is frame 101, the
    // first that follows motion.
    void settle()
    {
        for (int i = 0; i < 100; i++)
            run(motion(0, 0));
    }
    dis_core_ctx_t *ctx = nullptr;
    dis_reg_in_t reg[DIS_MAX_PIPES];
};

TEST_F(DisCore, PrepareFillsStatisticsConfiguration)
{
    struct Case {
        uint16_t w, h;
        uint8_t pipes;
        uint16_t win_w, win_h, seg_x, seg_y;
        uint8_t enable;
    };
    // The expected window is a quarter of the frame less 30, rounded down to even, and the
    // segments are the window over 32: 1920 / 4 - 30 = 450 and 450 / 32 = 14. Two pipes keep the
    // same window but clear enable.
    const Case cases[] = {
        {1920, 1080, 1, 450, 240, 14, 7, 1},
        {1920, 1080, 2, 450, 240, 14, 7, 0},
        {1280, 720, 1, 290, 150, 9, 4, 1},
        {644, 484, 1, 130, 90, 4, 2, 1},   // (161 - 30) rounded down to even
        {100, 80, 1, 0, 0, 0, 0, 1},       // too small for the inset: empty window
    };
    for (const Case &c : cases) {
        // The fill pattern makes a field that prepare leaves unwritten fail its check.
        memset(reg, 0xee, sizeof reg);
        dis_fw_inf_t g = geometry(c.w, c.h, c.pipes);
        prepare(g);
        // All entries are filled alike, even when the geometry has one pipe.
        for (int p = 0; p < DIS_MAX_PIPES; p++) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pipes " << int(c.pipes) << " entry " << p);
            EXPECT_EQ(reg[p].half_width, c.w / 2);
            EXPECT_EQ(reg[p].half_height, c.h / 2);
            EXPECT_EQ(reg[p].search_x, 5);
            EXPECT_EQ(reg[p].search_y, 5);
            EXPECT_EQ(reg[p].cfg, 0x12345678u);
            EXPECT_EQ(reg[p].margin_div, 10);
            EXPECT_EQ(reg[p].pipe_num, c.pipes);
            EXPECT_EQ(memcmp(reg[p].fw_inf, &g, DIS_FW_INF_COPY), 0);
            EXPECT_EQ(reg[p].win_x, 20);
            EXPECT_EQ(reg[p].win_y, 20);
            EXPECT_EQ(reg[p].win_w, c.win_w);
            EXPECT_EQ(reg[p].win_h, c.win_h);
            EXPECT_EQ(reg[p].seg_x, c.seg_x);
            EXPECT_EQ(reg[p].seg_y, c.seg_y);
            EXPECT_EQ(reg[p].enable, c.enable);
        }
    }
}

TEST_F(DisCore, CentredWhileSettling)
{
    struct Case {
        uint16_t w, h;
        int16_t xs, xe, ys, ye;
    };
    // Ends are inclusive. The size takes off the tenth as it was before being raised to even: 1090
    // / 10 = 109 gives (1090 - 218) & ~3 = 872, and the end is 110 + 872 - 1 = 981.
    const Case cases[] = {
        {1920, 1080, 192, 1727, 108, 971},
        {1930, 1090, 194, 1737, 110, 981},  // width / 10 = 193 raised to even; (1930 - 386) & ~3 = 1544
        {640, 480, 64, 575, 48, 431},
    };
    for (const Case &c : cases) {
        // Restarts the settling count on the same context, so each size gets its own 100 centred
        // frames.
        prepare(geometry(c.w, c.h));
        for (int f = 1; f <= 100; f++) {
            // Motion during the settling frames is ignored.
            dis_fw_out_t out = run(motion(static_cast<int16_t>(f % 7 - 3), 5));
            ASSERT_EQ(out.crop[0][0], c.xs) << c.w << " frame " << f;
            ASSERT_EQ(out.crop[0][1], c.xe) << c.w << " frame " << f;
            ASSERT_EQ(out.crop[0][2], c.ys) << c.w << " frame " << f;
            ASSERT_EQ(out.crop[0][3], c.ye) << c.w << " frame " << f;
        }
        dis_fw_out_t out = run(motion(3, 3));
        EXPECT_NE(out.crop[0][0], c.xs) << c.w << ": frame 101 follows the motion";
    }
}

TEST_F(DisCore, OffsetStaysInsideOpenMargin)
{
    struct Case {
        uint16_t w, h;
        int margin_x, margin_y;
    };
    // Each limit is one less than the largest power of two not above a tenth of the size: 1920 /
    // 10 = 192 gives 128 - 1 = 127, and 319 / 10 = 31 gives 16 - 1 = 15.
    const Case cases[] = {{1920, 1080, 127, 63}, {640, 320, 63, 31}, {319, 159, 15, 7}};
    for (const Case &c : cases) {
        prepare(geometry(c.w, c.h));
        settle();
        // The centred start, a tenth raised to even (31 becomes 32), so that dx and dy below are
        // offsets from rest.
        const int cx = (c.w / 10 + 1) & ~1, cy = (c.h / 10 + 1) & ~1;
        int max_dx = 0, max_dy = 0;
        // A fixed seed repeats the same shake on each run.
        srand(7);
        for (int f = 0; f < 300; f++) {
            // Violent shake: bursts of 40 to 60 px a frame, far more than any margin.
            int16_t j = static_cast<int16_t>((f / 5 % 2 ? 1 : -1) * (40 + rand() % 21));
            dis_fw_out_t out = run(motion(j, static_cast<int16_t>(-j)));
            int dx = out.crop[0][0] - cx, dy = out.crop[0][2] - cy;
            ASSERT_EQ(out.crop[0][0] % 2, 0);
            max_dx = std::max(max_dx, std::abs(dx));
            max_dy = std::max(max_dy, std::abs(dy));
        }
        // Start raised to even: at most one past margin - 1.
        EXPECT_LE(max_dx, c.margin_x) << c.w;
        EXPECT_LE(max_dy, c.margin_y) << c.h;
        // Without a lower limit, a core that ignored the motion would pass the two checks above.
        EXPECT_GE(max_dx, c.margin_x - 2) << c.w << ": the shake reaches the margin";
    }
}

TEST(DisMedian, MeanOfMiddleTwo)
{
    struct Case {
        int16_t v[4];
        int32_t median;
    };
    // The mean of the middle two truncates toward zero: 2 and 3 give 5 / 2 = 2, and -2 and -3 give
    // -2, where a right shift would give -3.
    const Case cases[] = {
        {{7, 7, 7, 7}, 7},      {{1, 2, 3, 4}, 2},        {{4, 1, 3, 2}, 2},   {{-1, -2, -3, -4}, -2},
        {{100, -100, 0, 1}, 0}, {{-512, 512, 1024, -1024}, 0}, {{0, 0, 1, 1000}, 0}, {{-5120, -5120, -5120, 9}, -5120},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MedianOFour_FW(c.v), c.median) << c.v[0] << " " << c.v[1] << " " << c.v[2] << " " << c.v[3];
}

TEST(DisMatMul, ProductsTruncateTowardZeroAndDoNotWrap)
{
    const int32_t a[2] = {-1, 384};
    const int32_t b[2] = {255, 256};
    int32_t c[1];
    matMul_FP_FW(a, b, c, 1, 1, 2);
    // Each product is divided by 256 before the sum; dividing the sum instead would give 98049 /
    // 256 = 383.
    EXPECT_EQ(c[0], 0 + 384);  // -255/256 truncates to 0
    // A panning path of a minute: 32-bit products would wrap.
    const int32_t big[1] = {10 * 512 * 1800};
    // 2560 is 10 in units of 1/256. The product, 23592960000, needs 64 bits until the division
    // brings it down to 92160000.
    const int32_t q[1] = {2560};
    matMul_FP_FW(big, q, c, 1, 1, 1);
    EXPECT_EQ(c[0], 10 * 512 * 1800 * 10);
    // Here the divided result, ten times INT32_MAX, does not fit either, so it is held at
    // INT32_MAX.
    const int32_t huge[1] = {INT32_MAX};
    matMul_FP_FW(huge, q, c, 1, 1, 1);
    EXPECT_EQ(c[0], INT32_MAX);
}

TEST_F(DisCore, SteadyPanFollowedWithoutOverflow)
{
    // The pan adds up to 36000 pixels while the crop can move 127 at most, so it stays near the
    // centre only if the smoothed path keeps pace.
    prepare(geometry(1920, 1080));
    settle();
    dis_fw_out_t out{};
    // Ten pixels a frame for two minutes at 30 frames a second.
    for (int f = 0; f < 3600; f++)
        out = run(motion(10, -10));
    // The smoothed path has caught up with a constant pan: the crop is back
    // near the centre, not pinned at a margin by a wrapped product.
    EXPECT_LT(std::abs(out.crop[0][0] - 192), 20);
    EXPECT_LT(std::abs(out.crop[0][2] - 108), 20);
}

TEST_F(DisCore, LargeVectorsSaturateInsteadOfWrapping)
{
    dis_core_ctx_t *ref = nullptr;
    ASSERT_EQ(dis_core_init(&ref), 0);
    dis_reg_in_t reg_ref[DIS_MAX_PIPES];
    dis_fw_inf_t g = geometry(1920, 1080);
    prepare(g);
    ASSERT_EQ(dis_core_prepare(ref, reg_ref, &g), 0);
    // Both contexts are centred for the first 100 frames; the last 10 are where a vector of 100
    // has to act exactly like one of 64.
    for (int f = 0; f < 110; f++) {
        dis_hw_out_t big = motion(100, -100), edge = motion(64, -64);
        dis_fw_out_t a, b;
        ASSERT_EQ(dis_core_exec(ctx, &big, &a), 0);
        ASSERT_EQ(dis_core_exec(ref, &edge, &b), 0);
        ASSERT_EQ(memcmp(&a, &b, sizeof a), 0) << "frame " << f;
    }
    EXPECT_EQ(dis_core_deinit(&ref), 0);
}

TEST_F(DisCore, FilterStatePerContextKeptAcrossPrepares)
{
    dis_fw_inf_t g = geometry(1920, 1080);
    prepare(g);
    settle();
    // Moves the filter's path off zero: each pair of frames adds -3 + 8 = 5, so 50 frames add 125
    // horizontally.
    for (int f = 0; f < 50; f++)
        run(motion(static_cast<int16_t>(f % 2 ? 8 : -3), 4));

    // A second camera's stream starts from rest while the first keeps its state.
    dis_core_ctx_t *other = nullptr;
    ASSERT_EQ(dis_core_init(&other), 0);
    dis_reg_in_t reg2[DIS_MAX_PIPES];
    ASSERT_EQ(dis_core_prepare(other, reg2, &g), 0);
    dis_hw_out_t still = motion(0, 0);
    dis_fw_out_t out;
    // 100 settling frames and one that could move; a path shared with the first context would pull
    // that last one off the centre.
    for (int f = 0; f < 101; f++)
        ASSERT_EQ(dis_core_exec(other, &still, &out), 0);
    EXPECT_EQ(out.crop[0][0], 192);
    EXPECT_EQ(out.crop[0][2], 108);
    EXPECT_EQ(dis_core_deinit(&other), 0);

    // A new stream on the same context restarts the settling period and the
    // accumulated motion, but the filter keeps the path it had: the first
    // frame after settling is pulled towards it, off the centre.
    prepare(g);
    settle();
    out = run(motion(0, 0));
    EXPECT_NE(out.crop[0][0], 192);
}

TEST_F(DisCore, TwoPipeCrop)
{
    prepare(geometry(1920, 1080, 2, 976, 944));
    dis_fw_out_t out = run(motion(0, 0));
    EXPECT_EQ(out.crop[0][0], 192);
    // Pipe 0 stops at its own last column, 976 - 1, because the whole crop runs on to 1727.
    EXPECT_EQ(out.crop[0][1], 975);
    EXPECT_EQ(out.crop[0][2], 108);
    EXPECT_EQ(out.crop[0][3], 971);
    EXPECT_EQ(out.crop[1][0], 0);
    EXPECT_EQ(out.crop[1][1], 1727 + 944);
    EXPECT_EQ(out.crop[1][2], 108);
    EXPECT_EQ(out.crop[1][3], 971);

    // Two pipes take vectors 0 and 2 of each: vectors 1 and 3 do not count.
    settle();
    dis_hw_out_t m = motion(0, 0);
    for (auto &pipe : m.mv) {
        pipe[1][0] = 30;
        pipe[3][0] = 30;
    }
    out = run(m);
    EXPECT_EQ(out.crop[0][0], 192);
}

TEST(DisCoreErrors, NullPointersAndExecBeforePrepare)
{
    core_fakes::reset();
    dis_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(dis_core_init(&ctx), 0);
    dis_reg_in_t reg[DIS_MAX_PIPES];
    dis_fw_inf_t g = geometry(1920, 1080);
    dis_hw_out_t m = motion(0, 0);
    dis_fw_out_t out;
    // The pointers are all valid here, so the refusal comes from the missing prepare alone.
    EXPECT_EQ(dis_core_exec(ctx, &m, &out), -1);
    EXPECT_EQ(dis_core_prepare(nullptr, reg, &g), -1);
    EXPECT_EQ(dis_core_prepare(ctx, nullptr, &g), -1);
    EXPECT_EQ(dis_core_prepare(ctx, reg, nullptr), -1);
    ASSERT_EQ(dis_core_prepare(ctx, reg, &g), 0);
    EXPECT_EQ(dis_core_exec(ctx, nullptr, &out), -1);
    EXPECT_EQ(dis_core_exec(ctx, &m, nullptr), -1);
    EXPECT_EQ(dis_core_exec(nullptr, &m, &out), -1);
    EXPECT_EQ(dis_core_deinit(&ctx), 0);
    EXPECT_EQ(ctx, nullptr);

    // ctx is null after the deinit, and a failed init has to leave it that way.
    core_fakes::fail_allocs(1);
    EXPECT_EQ(dis_core_init(&ctx), -1);
    EXPECT_EQ(ctx, nullptr);
}

}  // namespace
