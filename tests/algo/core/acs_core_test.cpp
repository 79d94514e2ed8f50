#include "algo/core/acs_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "algo/core/core_fakes.h"

namespace {

// The AWB pool: zeroed blocks, counted, with an optional failing request.
struct Pool {
    int live = 0;
    int calls = 0;
    int fail_at = -1;
    static void *take(void *p, uint32_t size)
    {
        auto *pool = static_cast<Pool *>(p);
        if (pool->calls++ == pool->fail_at)
            return nullptr;
        pool->live++;
        return calloc(1, size);
    }
    static void give(void *p, void *block)
    {
        static_cast<Pool *>(p)->live--;
        free(block);
    }
};
const awb_mem_ops_t kPoolOps = {Pool::take, Pool::give};

// Illuminant l's red shading rises by kSlope[l] per block column; green is
// flat. A scene lit by illuminant k carries the inverse of k's shading, so
// only k leaves its rows flat.
const int32_t kSlope[ACS_ILLUMINANTS] = {0, 8, 16};

struct AcsWorld {
    std::unique_ptr<lsc_fw_out> lsc = std::make_unique<lsc_fw_out>();
    std::vector<awb_block_stat_t> stat = std::vector<awb_block_stat_t>(ACS_BLOCKS);
    std::vector<uint16_t> expected = std::vector<uint16_t>(ACS_BLOCKS, 1024);
    std::vector<int16_t> nb = std::vector<int16_t>(2 * ACS_BLOCKS, -1);
    std::vector<int32_t> bv_hist = std::vector<int32_t>(12, 500);
    awb_acs_calib_t calib{};
    Pool pool;
    awb_acs_ctx_t awb{};

    AcsWorld()
    {
        ref_out_init(lsc.get());
        for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++)
            for (uint32_t y = 0; y < ACS_GRID; y++)
                for (uint32_t x = 0; x < ACS_GRID; x++)
                    lsc->AWB_CS_calib3_matrix[l][0][y][x] = static_cast<uint16_t>(1024 + kSlope[l] * x);
        // Horizontal neighbours: the two edge columns have none.
        for (uint32_t i = 0; i < ACS_BLOCKS; i++)
            if (i % ACS_GRID != 0 && i % ACS_GRID != ACS_GRID - 1)
                set_pair(i, static_cast<int16_t>(i - 1), static_cast<int16_t>(i + 1));
        calib.cct_high = 6000;
        calib.cct_low = 3000;
        for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++) {
            calib.cct_high_factor[l] = calib.cct_low_factor[l] = 256;
            calib.bv_high_factor[l] = calib.bv_low_factor[l] = 256;
        }
        calib.min_votes = 32;
        calib.flat_div = 8;
        calib.steady_thr = 10;
        light_rows(0, ACS_GRID, 0);
        awb.calib = &calib;
        awb.stat = stat.data();
        awb.wb_gain[0] = awb.wb_gain[1] = 1024;
        awb.expected_count = expected.data();
        awb.neighbour = reinterpret_cast<const int16_t(*)[2]>(nb.data());
        awb.ref_ratio = 1024;
        awb.cct = 4500;
        awb.bv = 0;
        awb.bv_kernel_low = 100;
        awb.bv_kernel_high = 800;
        awb.bv_prior_low = 100;
        awb.bv_prior_high = 800;
        awb.bv_history = bv_hist.data();
        awb.bv_history_len = static_cast<uint32_t>(bv_hist.size());
        awb.mem = &kPoolOps;
        awb.mem_pool = &pool;
    }
    void set_pair(uint32_t i, int16_t a, int16_t b)
    {
        nb[2 * i] = a;
        nb[2 * i + 1] = b;
    }
    // Rows [from, to) lit by illuminant k: freed of the applied shading,
    // the ratio carries the inverse of k's red shading. It is put in the
    // applied red gains, so the block ratios stay at 1.0 and every vote
    // weighs 16.
    void light_rows(uint32_t from, uint32_t to, uint32_t k)
    {
        for (uint32_t y = from; y < to; y++)
            for (uint32_t x = 0; x < ACS_GRID; x++) {
                awb_block_stat_t &s = stat[y * ACS_GRID + x];
                s.count = 1024;
                s.sum_ratio1 = 1024u * 1024u;
                s.sum_ratio2 = 1024u * 1024u;
                lsc->gain_online_lsc[0][y][x] = static_cast<uint16_t>(1024 + kSlope[k] * x);
            }
    }
    struct Out {
        int16_t rel;
        int16_t w[2];
    };
    Out run()
    {
        Out o{-7, {-7, -7}};
        EXPECT_EQ(calc_AWB_CS_factor(&awb, lsc->AWB_CS_calib3_matrix, lsc->gain_online_lsc, &o.rel, o.w), -1);
        EXPECT_EQ(pool.live, 0);
        return o;
    }
};

std::string all_lines()
{
    std::string s;
    for (auto &l : core_fakes::lines())
        s += l;
    return s;
}

// 960 blocks with both neighbours, each a full vote of 16.
constexpr int16_t kFullVotes = 960 * 16;

class AcsCore : public ::testing::Test {
protected:
    void SetUp() override { core_fakes::reset(); }
};

TEST_F(AcsCore, SceneIlluminantWinsEveryVote)
{
    for (uint32_t k = 0; k < ACS_ILLUMINANTS; k++) {
        AcsWorld w;
        w.light_rows(0, ACS_GRID, k);
        const AcsWorld::Out o = w.run();
        EXPECT_EQ(o.rel, kFullVotes) << k;
        EXPECT_EQ(w.awb.votes[k], static_cast<uint32_t>(kFullVotes)) << k;
        EXPECT_EQ(w.awb.weights[k], 256) << k;
        EXPECT_EQ(o.w[0], k == 0 ? 256 : 0) << k;
        EXPECT_EQ(o.w[1], k == 1 ? 256 : 0) << k;
    }
}

TEST_F(AcsCore, VoteWeightFallsWithDistanceFromReference)
{
    // d = |ref - r| x 256 / r with r = 1024: {0 -> 16, 8 -> 12, 30 -> 1, 33 -> 1, 26 -> 3}.
    const struct {
        uint16_t ref;
        uint32_t per_block;
    } cases[] = {{1024, 16}, {1056, 12}, {1024 - 120, 1}, {1024 + 132, 1}, {1024 + 104, 3}};
    for (const auto &c : cases) {
        AcsWorld w;
        w.awb.ref_ratio = c.ref;
        const AcsWorld::Out o = w.run();
        EXPECT_EQ(w.awb.votes[0], 960 * c.per_block) << c.ref;
        EXPECT_EQ(o.rel, static_cast<int16_t>(960 * c.per_block)) << c.ref;
    }
}

TEST_F(AcsCore, UnreliableFramesGiveReliabilityZero)
{
    // Voting blocks (weight 16 each) against a minimum of 32.
    const struct {
        const char *what;
        uint32_t voters;
        int16_t rel, w0;
    } cases[] = {
        {"no uniform block", 0, 0, 10},
        {"total equals the minimum: raw totals", 2, 0, 32},
        {"one vote over", 3, 48, 256},
    };
    for (const auto &c : cases) {
        AcsWorld w;
        std::fill(w.nb.begin(), w.nb.end(), -1);
        for (uint32_t v = 0; v < c.voters; v++)
            w.set_pair(ACS_GRID * 10 + 5 + 3 * v, static_cast<int16_t>(ACS_GRID * 10 + 4 + 3 * v),
                       static_cast<int16_t>(ACS_GRID * 10 + 6 + 3 * v));
        const AcsWorld::Out o = w.run();
        EXPECT_EQ(o.rel, c.rel) << c.what;
        EXPECT_EQ(o.w[0], c.w0) << c.what;
        EXPECT_EQ(o.w[1], 0) << c.what;
    }
}

TEST_F(AcsCore, BadBlocksCastNoVote)
{
    const struct {
        const char *what;
        void (*spoil)(AcsWorld &);
    } cases[] = {
        {"checkerboard: no uniform colour",
         [](AcsWorld &w) {
             for (uint32_t i = 0; i < ACS_BLOCKS; i++)
                 w.stat[i].sum_ratio1 = (i % 2 ? 2048u : 1024u) * 1024u;
         }},
        {"pixel counts 0", [](AcsWorld &w) { for (auto &s : w.stat) s.count = 0; }},
        {"counts under 15/16 of expected", [](AcsWorld &w) { std::fill(w.expected.begin(), w.expected.end(), 1100); }},
        {"first white-balance gain 0", [](AcsWorld &w) { w.awb.wb_gain[0] = 0; }},
        {"online red gain 0",
         [](AcsWorld &w) { memset(w.lsc->gain_online_lsc[0], 0, sizeof w.lsc->gain_online_lsc[0]); }},
        {"neighbours out of range", [](AcsWorld &w) { std::fill(w.nb.begin(), w.nb.end(), 5000); }},
        {"no neighbour map", [](AcsWorld &w) { w.awb.neighbour = nullptr; }},
    };
    for (const auto &c : cases) {
        AcsWorld w;
        c.spoil(w);
        const AcsWorld::Out o = w.run();
        EXPECT_EQ(o.rel, 0) << c.what;
        EXPECT_EQ(o.w[0], 10) << c.what;
        EXPECT_EQ(o.w[1], 0) << c.what;
    }
    // Counts of exactly 15/16 still count.
    AcsWorld w;
    std::fill(w.expected.begin(), w.expected.end(), 1092);
    EXPECT_EQ(w.run().rel, kFullVotes);
}

TEST_F(AcsCore, LargePriorsDoNotWrapTheWeights)
{
    // Half the rows under illuminant 0, half under 1; factors 4000 x 4000
    // (and half that for 1): votes x factor x 256 is far beyond 32 bits.
    // Bright: the nearly pointwise kernel keeps the halves apart.
    AcsWorld w;
    w.awb.bv = 900;
    w.light_rows(16, 32, 1);
    for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++) {
        w.calib.cct_high_factor[l] = w.calib.cct_low_factor[l] = 4000;
        w.calib.bv_high_factor[l] = w.calib.bv_low_factor[l] = l == 1 ? 2000 : 4000;
    }
    const AcsWorld::Out o = w.run();
    EXPECT_EQ(w.awb.votes[0], 480u * 16);
    EXPECT_EQ(w.awb.votes[1], 480u * 16);
    EXPECT_EQ(w.awb.factors[0], 16000000u);
    EXPECT_EQ(w.awb.factors[1], 8000000u);
    EXPECT_EQ(o.w[0], 170);
    EXPECT_EQ(o.w[1], 85);
    EXPECT_EQ(o.rel, kFullVotes);
}

TEST_F(AcsCore, PriorFactorsFollowCctAndBrightness)
{
    // Illuminant 0 favoured at high CCT and high BV, 1 at low; midway both mix.
    const struct {
        int32_t cct, bv;
        uint32_t f0, f1;
    } cases[] = {
        {7000, 900, 512 * 512, 128 * 128},
        {2000, 0, 128 * 128, 512 * 512},
        {4500, 450, 320 * 320, 320 * 320},
        {6000, 800, 512 * 512, 128 * 128},  // the thresholds themselves give the end sets
    };
    for (const auto &c : cases) {
        AcsWorld w;
        w.calib.cct_high_factor[0] = w.calib.bv_high_factor[0] = 512;
        w.calib.cct_low_factor[0] = w.calib.bv_low_factor[0] = 128;
        w.calib.cct_high_factor[1] = w.calib.bv_high_factor[1] = 128;
        w.calib.cct_low_factor[1] = w.calib.bv_low_factor[1] = 512;
        w.awb.cct = c.cct;
        w.awb.bv = c.bv;
        w.run();
        EXPECT_EQ(w.awb.factors[0], c.f0) << c.cct;
        EXPECT_EQ(w.awb.factors[1], c.f1) << c.cct;
    }
}

// Thresholds at the ends of 32 bits: the ramps between them are the same
// ramps, not wrapped differences.
TEST_F(AcsCore, ThresholdsAtTheEndsOfTheRange)
{
    AcsWorld w;
    w.calib.cct_high_factor[0] = w.calib.bv_high_factor[0] = 512;
    w.calib.cct_low_factor[0] = w.calib.bv_low_factor[0] = 128;
    w.calib.cct_high_factor[1] = w.calib.bv_high_factor[1] = 128;
    w.calib.cct_low_factor[1] = w.calib.bv_low_factor[1] = 512;
    w.calib.cct_low = w.awb.bv_prior_low = INT32_MIN;
    w.calib.cct_high = w.awb.bv_prior_high = INT32_MAX;
    w.awb.cct = w.awb.bv = 0;
    w.run();
    // u = (2^31 - 1) x 256 / (2^32 - 1) = 127: (512 x 129 + 128 x 127) >> 8 and (128 x 129 + 512 x 127) >> 8.
    EXPECT_EQ(w.awb.factors[0], 321u * 321u);
    EXPECT_EQ(w.awb.factors[1], 318u * 318u);

    // The smoothing kernel's brightness ramp: near the top of the widest
    // range it is the kernel of u = 255, as on a range of 256.
    auto votes = [](int32_t lo, int32_t hi, int32_t bv) {
        AcsWorld v;
        v.light_rows(16, 32, 1);
        v.awb.bv_kernel_low = lo;
        v.awb.bv_kernel_high = hi;
        v.awb.bv = bv;
        v.run();
        return std::vector<uint32_t>(v.awb.votes, v.awb.votes + ACS_ILLUMINANTS);
    };
    EXPECT_EQ(votes(INT32_MIN, INT32_MAX, INT32_MAX - 1), votes(0, 256, 255));
    EXPECT_EQ(votes(INT32_MIN, INT32_MAX, INT32_MIN + 1), votes(0, 256, 0));
    // Thresholds the wrong way round: below the lower one is the low-light
    // kernel, above the upper one the high-light kernel; the lower rule first.
    ASSERT_NE(votes(0, 256, 0), votes(0, 256, 256));
    EXPECT_EQ(votes(800, 100, 500), votes(0, 256, 0));
    EXPECT_EQ(votes(800, 100, 900), votes(0, 256, 256));
    EXPECT_EQ(votes(800, 100, 50), votes(0, 256, 0));
}

TEST_F(AcsCore, ZeroPriorsGiveTheNoVoteAnswer)
{
    AcsWorld w;
    for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++)
        w.calib.cct_high_factor[l] = w.calib.cct_low_factor[l] = 0;
    const AcsWorld::Out o = w.run();
    EXPECT_EQ(w.awb.votes[0], static_cast<uint32_t>(kFullVotes));
    EXPECT_EQ(o.rel, 0);
    EXPECT_EQ(o.w[0], 10);
    EXPECT_EQ(o.w[1], 0);
}

TEST_F(AcsCore, PoolShortfallSkipsTheFrame)
{
    for (int fail = 0; fail < static_cast<int>(ACS_WORK_BUFFERS); fail++) {
        AcsWorld w;
        w.run();
        ASSERT_EQ(w.awb.history_count, 1u);
        w.pool.calls = 0;
        w.pool.fail_at = fail;
        const AcsWorld::Out o = w.run();  // checks every taken block went back
        EXPECT_EQ(o.rel, 0) << fail;
        EXPECT_EQ(o.w[0], -7) << fail;
        EXPECT_EQ(w.pool.calls, static_cast<int>(ACS_WORK_BUFFERS)) << fail;
        EXPECT_EQ(w.awb.history_count, 1u) << fail;
    }
}

// A flatness divisor of 0 leaves no tolerance to judge a block by: no block
// votes, and the frame gives the no-vote answer and enters the history.
TEST_F(AcsCore, FlatnessDivisorZeroLetsNoBlockVote)
{
    AcsWorld w;
    w.calib.flat_div = 0;
    const AcsWorld::Out o = w.run();
    EXPECT_EQ(w.pool.calls, static_cast<int>(ACS_WORK_BUFFERS));
    EXPECT_EQ(w.awb.votes[0] + w.awb.votes[1] + w.awb.votes[2], 0u);
    EXPECT_EQ(o.rel, 0);
    EXPECT_EQ(o.w[0], 10);
    EXPECT_EQ(o.w[1], 0);
    EXPECT_EQ(w.awb.history_count, 1u);
}

TEST_F(AcsCore, HistoryKeepsTheMoreReliableWeightsOnceSteady)
{
    core_fakes::set_log_mask(0x40);
    AcsWorld w;
    // The first entry goes out as it is and sets no reliability to beat.
    const AcsWorld::Out first = w.run();
    ASSERT_EQ(first.w[0], 256);
    EXPECT_EQ(w.awb.last_reliability, 0);
    // Steady, fewer voters under another illuminant: more reliable than
    // nothing, so its weights go out and set the mark.
    w.light_rows(0, ACS_GRID, 1);
    std::fill(w.nb.begin() + 2 * ACS_BLOCKS / 2, w.nb.end(), -1);
    core_fakes::lines().clear();
    AcsWorld::Out o = w.run();
    EXPECT_EQ(o.rel, 480 * 16);
    EXPECT_EQ(o.w[0], 0);
    EXPECT_EQ(o.w[1], 256);
    EXPECT_NE(all_lines().find("use cur, ACS after history:0,256,0\n"), std::string::npos) << all_lines();
    EXPECT_EQ(w.awb.last_reliability, 480 * 16);
    // Fewer voters still: less reliable, the last weights go out again.
    w.light_rows(0, ACS_GRID, 0);
    std::fill(w.nb.begin() + 2 * ACS_BLOCKS / 4, w.nb.end(), -1);
    core_fakes::lines().clear();
    o = w.run();
    EXPECT_EQ(o.rel, 240 * 16);
    EXPECT_EQ(o.w[0], 0);
    EXPECT_EQ(o.w[1], 256);
    EXPECT_NE(all_lines().find("use last, ACS after history:0,256,0\n"), std::string::npos) << all_lines();
    EXPECT_EQ(w.awb.history[2].raw[0], 256);
    EXPECT_EQ(w.awb.last_reliability, 480 * 16);

    // Brightness moving in the later half: the current weights go out.
    w.bv_hist[8] = 530;
    o = w.run();
    EXPECT_EQ(o.w[0], 256);
    EXPECT_EQ(w.awb.last_reliability, 240 * 16);
    // Too short a history counts as moving too.
    w.bv_hist[8] = 500;
    w.awb.bv_history_len = 11;
    w.light_rows(0, ACS_GRID, 2);
    o = w.run();
    EXPECT_EQ(w.awb.weights[2], 256);
    // Steady again: an equally reliable estimate replaces the last.
    w.awb.bv_history_len = 12;
    w.light_rows(0, ACS_GRID, 1);
    core_fakes::lines().clear();
    o = w.run();
    EXPECT_EQ(o.w[1], 256);
    EXPECT_NE(all_lines().find("use cur, "), std::string::npos) << all_lines();
}

TEST_F(AcsCore, HistoryHoldsFifteenEntries)
{
    AcsWorld w;
    for (int n = 0; n < 20; n++) {
        w.light_rows(0, ACS_GRID, n % 3);
        w.bv_hist[11] = 500 + 100 * n;  // never steady: every frame's weights go out
        w.run();
        EXPECT_EQ(w.awb.history_count, static_cast<uint32_t>(std::min(n + 1, 15))) << n;
        EXPECT_EQ(w.awb.history[w.awb.history_count - 1].out[n % 3], 256) << n;
    }
    EXPECT_EQ(w.awb.history[0].raw[(20 - 15) % 3], 256);
}

TEST_F(AcsCore, DebugLinesOnlyUnderCoreBit)
{
    AcsWorld w;
    core_fakes::set_log_mask(0x3f);
    core_fakes::lines().clear();
    w.run();
    EXPECT_TRUE(core_fakes::lines().empty());
    core_fakes::set_log_mask(0x40);
    w.run();
    EXPECT_NE(all_lines().find("ACS weight: 15360-65536, 0-65536, 0-65536; 256[15360], 0[0], 0[0]\n"),
              std::string::npos)
        << all_lines();
    EXPECT_NE(all_lines().find("ACS after history:256,0,0\n"), std::string::npos) << all_lines();
}

TEST_F(AcsCore, BracketSearches)
{
    const uint16_t up[] = {10, 20, 30, 40, 50};
    const uint16_t down[] = {50, 40, 30, 20, 10};
    const struct {
        uint16_t key;
        uint32_t asc, desc;
    } cases[] = {
        {0, 0, 4}, {10, 0, 4}, {15, 0, 3}, {20, 1, 3}, {30, 2, 2}, {35, 2, 1}, {45, 3, 0}, {50, 4, 0}, {60, 4, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ACS_binSearch(up, c.key, 5), c.asc) << c.key;
        EXPECT_EQ(ACS_binSearch_reverse(down, c.key, 5), c.desc) << c.key;
    }
    EXPECT_EQ(ACS_binSearch(up, 25, 0), 0u);
    EXPECT_EQ(ACS_binSearch_reverse(down, 25, 0), 0u);
    EXPECT_EQ(ACS_binSearch(up, 25, 1), 0u);
}

}  // namespace
