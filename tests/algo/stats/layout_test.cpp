// The fixed layouts the modules, the manager and the application processor
// share: what the compile-time checks cannot say by themselves.
#include <gtest/gtest.h>

#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"

namespace {

// One input for the span checker with its verdict. Each span is an offset, a size and the number
// of bytes it is declared to share with the next span; n is how many spans count and total is the
// size of the block they must fit in.
struct span_case {
    const char *name;
    layout_span_t spans[3];
    size_t n;
    uint32_t total;
    bool ok;
};

// Spans must be in ascending order, non-empty and inside the total. Gaps are allowed. An overlap
// has to equal the declared one exactly: a span of 6 bytes followed by one at offset 4 shares 2,
// while sizes 7 and 5 share 3 and 1 and are refused.
TEST(AlgoLayout, SpanCheckerRefusesWhatTheMapsMustNotDo)
{
    const span_case cases[] = {
        {"end to end", {{0, 4, 0}, {4, 4, 0}, {8, 2, 0}}, 3, 10, true},
        {"gaps between", {{0, 4, 0}, {6, 4, 0}, {20, 2, 0}}, 3, 22, true},
        {"one byte overlap", {{0, 5, 0}, {4, 4, 0}, {8, 2, 0}}, 3, 10, false},
        {"declared overlap", {{0, 6, 2}, {4, 4, 0}, {8, 2, 0}}, 3, 10, true},
        {"overlap longer than declared", {{0, 7, 2}, {4, 4, 0}, {8, 2, 0}}, 3, 10, false},
        {"overlap shorter than declared", {{0, 5, 2}, {4, 4, 0}, {8, 2, 0}}, 3, 10, false},
        {"past the end", {{0, 4, 0}, {4, 4, 0}, {8, 3, 0}}, 3, 10, false},
        {"out of order", {{4, 4, 0}, {0, 4, 0}, {8, 2, 0}}, 3, 10, false},
        {"empty section", {{0, 4, 0}, {4, 0, 0}, {8, 2, 0}}, 3, 10, false},
    };
    for (const span_case &c : cases) {
        EXPECT_EQ(layout_spans_ok(c.spans, c.n, c.total), c.ok) << c.name;
    }
}

TEST(AlgoLayout, MetadataMapCoversTheBlockAsSpecifiedSections)
{
    // The statistics records of both instances, then every section up to the
    // type-17 record that closes the block.
    EXPECT_EQ(ALGO_MD_SPANS[0].off, 112u);
    EXPECT_EQ(ALGO_MD_SPANS[1].off, 112u + 29952u);
    // Taken by the array's own length, so a section added at the end is the one compared with the
    // block size.
    const layout_span_t &last = ALGO_MD_SPANS[sizeof(ALGO_MD_SPANS) / sizeof(ALGO_MD_SPANS[0]) - 1];
    EXPECT_EQ(last.off + last.size, ALGO_MD_BYTES);
    EXPECT_EQ(ALGO_MD_AF, 99876u);
    EXPECT_EQ(ALGO_MD_AF_BYTES, 104408u - 99876u);
}

TEST(AlgoLayout, TuningSectionsAsTheModulesReadThem)
{
    struct {
        uint32_t off, flow, expect_end;
    } sections[] = {
        {ALGO_TUNING_LSC, ALGO_TUNING_LSC_FLOW, 407240},     {ALGO_TUNING_DPCC, ALGO_TUNING_DPCC_FLOW, 413896},
        {ALGO_TUNING_RAWNF, ALGO_TUNING_RAWNF_FLOW, 430688}, {ALGO_TUNING_GCD, ALGO_TUNING_GCD_FLOW, 461296},
        {ALGO_TUNING_DRC, ALGO_TUNING_DRC_FLOW, 475168},     {ALGO_TUNING_GAMMA, ALGO_TUNING_GAMMA_FLOW, 488480},
        {ALGO_TUNING_SHARPEN, ALGO_TUNING_SHARPEN_FLOW, 491824}, {ALGO_TUNING_CC, ALGO_TUNING_CC_FLOW, 496944},
        {ALGO_TUNING_YUVNF, ALGO_TUNING_YUVNF_FLOW, 504656}, {ALGO_TUNING_CE, ALGO_TUNING_CE_FLOW, 562288},
    };
    // Each section is ALGO_TUNING_FLOWS entries of its flow size in a row. The end offsets are
    // written out as numbers, so a change to a start or to a flow size shows up here.
    for (const auto &s : sections) {
        EXPECT_EQ(s.off + ALGO_TUNING_FLOWS * s.flow, s.expect_end) << s.off;
    }
    // The raw-noise section's last 416 bytes are the AWB section's first.
    EXPECT_EQ(ALGO_TUNING_RAWNF + ALGO_TUNING_FLOWS * ALGO_TUNING_RAWNF_FLOW - ALGO_TUNING_AWB, 416u);
    EXPECT_EQ(ALGO_TUNE_REC_BYTES, 8u + 567672u);
}

TEST(AlgoLayout, SharedTableHoldsTheWholeDepthMapAndFiveFaceRecords)
{
    // The table goes on the heap because the depth map alone takes 230400 bytes, a lot for a
    // stack.
    algo_pt_t *pt = new algo_pt_t();
    EXPECT_EQ(sizeof(pt->depth.map), 640u * 360u);
    EXPECT_EQ(sizeof(pt->tbl_fd) / sizeof(fd_pos_t), 5u);
    // Three records come before the front-end one, so it starts 3 x 284 = 852 bytes in. A changed
    // record size or order breaks this.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&pt->tbl_fd.facePosFE) - reinterpret_cast<uint8_t *>(&pt->tbl_fd),
              3 * 284);
    EXPECT_GE(sizeof(pt->tbl_fd.facePosFull.posArray), 4 * ALGO_FD_MAX_FACES * sizeof(uint32_t));
    delete pt;
}

}  // namespace
