// The AWB core's inner pool: first fit, split and merge, exhaustion, and the
// mutex held only inside each operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "algo/core/core_fakes.h"
#include "awb_world.h"

namespace {
// Bytes of bookkeeping in front of a block's data. A split takes one header out of the area, but
// the first header is the pool_head member of the state and costs the area nothing.
constexpr uint32_t kHdr = sizeof(awb_mem_blk_t);

struct Pool : ::testing::Test {
    std::unique_ptr<awb_core_state_t> p = std::make_unique<awb_core_state_t>();
    // Also called directly by the split test to start each row afresh. The state is cleared before
    // the init because a state that already holds a mutex takes the repeated-init path, which
    // keeps the mutex and logs a warning.
    void SetUp() override
    {
        core_fakes::reset();
        awb_fakes::reset();
        *p = awb_core_state_t{};
        awb_mem_proc_init(p.get());
    }
    // Blocks in address order: {size, used}.
    std::vector<std::pair<uint32_t, uint32_t>> blocks() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        // Follows the higher links from the embedded head up to null. Two free neighbours left
        // unmerged would show as separate entries, so comparing whole lists also checks merging.
        for (const awb_mem_blk_t *b = &p->pool_head; b != nullptr; b = b->higher)
            v.emplace_back(b->size, b->used);
        return v;
    }
};

TEST_F(Pool, StartsAsOneFreeBlockOfTheWholeArea)
{
    // Pins the header size that the literal 20 and 24 of the split test rely on.
    EXPECT_EQ(kHdr, 20u);
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(blocks(), (V{{AWB_POOL_SIZE, 0}}));
}

TEST_F(Pool, SplitsOnlyWhenMoreThanAHeaderIsLeft)
{
    struct Row {
        uint32_t ask;
        uint32_t first_size;
        size_t n_blocks;
    };
    // The whole block, up to 20 bytes less (one header), is handed out whole.
    const Row rows[] = {
        {AWB_POOL_SIZE, AWB_POOL_SIZE, 1},
        {AWB_POOL_SIZE - 20, AWB_POOL_SIZE, 1},
        {AWB_POOL_SIZE - 24, AWB_POOL_SIZE - 24, 2},
        {1024, 1024, 2},
    };
    // Asking for 24 bytes less than the area leaves 24, more than a 20-byte header, so a free
    // block of 24 - 20 = 4 bytes appears. Asking for 20 less leaves no byte beyond a header, so
    // the block keeps its full size.
    for (const Row &r : rows) {
        SetUp();
        void *b = awb_mem_proc_malloc(p.get(), r.ask);
        ASSERT_NE(b, nullptr) << r.ask;
        const auto v = blocks();
        EXPECT_EQ(v.size(), r.n_blocks) << r.ask;
        EXPECT_EQ(v[0].first, r.first_size) << r.ask;
        EXPECT_EQ(v[0].second, 1u);
        if (r.n_blocks == 2) {
            EXPECT_EQ(v[1].first, AWB_POOL_SIZE - r.first_size - kHdr);
        }
        EXPECT_EQ(awb_fakes::held(), 0);
    }
}

TEST_F(Pool, BlocksComeZeroedAndDoNotOverlap)
{
    auto *a = static_cast<uint8_t *>(awb_mem_proc_malloc(p.get(), 4000));
    // Dirties the area before freeing it. The two later blocks need only 100 + 20 + 100 bytes and
    // land in the dirtied part by first fit, so a missing clear would show as 0xee.
    std::fill(a, a + 4000, 0xee);
    awb_mem_proc_free(p.get(), a);
    auto *b = static_cast<uint8_t *>(awb_mem_proc_malloc(p.get(), 100));
    auto *c = static_cast<uint8_t *>(awb_mem_proc_malloc(p.get(), 100));
    EXPECT_TRUE(std::all_of(b, b + 100, [](uint8_t x) { return x == 0; }));
    EXPECT_TRUE(std::all_of(c, c + 100, [](uint8_t x) { return x == 0; }));
    EXPECT_GE(c, b + 100);
}

TEST_F(Pool, ExhaustionGivesNullAndSaysSoThenAnyFreeOrderMergesBack)
{
    std::vector<void *> got;
    for (;;) {
        void *b = awb_mem_proc_malloc(p.get(), 10000);
        if (b == nullptr)
            break;
        got.push_back(b);
    }
    // The first header lies outside the area, so n blocks need n * 10000 + (n - 1) * 20 bytes. The
    // division by 10020 gives the same n unless its remainder is 10000 or more, which matters if
    // the pool size changes.
    EXPECT_EQ(got.size(), AWB_POOL_SIZE / (10000 + kHdr));
    // Checked before the oversized request below, so only the loop's last, failing request has
    // been logged.
    EXPECT_EQ(awb_world::count_lines("AWB inner memory is not enough!\n"), 1);
    EXPECT_EQ(awb_mem_proc_malloc(p.get(), AWB_POOL_SIZE + 1), nullptr);
    // A fixed seed repeats the same order on each run, while the shuffle lets frees meet free
    // neighbours on either side, on both or on none.
    std::mt19937 rng(7);
    std::shuffle(got.begin(), got.end(), rng);
    for (void *b : got)
        awb_mem_proc_free(p.get(), b);
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(blocks(), (V{{AWB_POOL_SIZE, 0}}));
    EXPECT_EQ(awb_fakes::held(), 0);
}

TEST_F(Pool, FreeingNullTwiceOrAForeignPointerChangesNothing)
{
    void *a = awb_mem_proc_malloc(p.get(), 64);
    void *b = awb_mem_proc_malloc(p.get(), 64);
    awb_mem_proc_free(p.get(), a);
    // At this point a is free and b in use, which keeps a's block from merging with the free tail.
    const auto before = blocks();
    uint8_t foreign[32];
    awb_mem_proc_free(p.get(), nullptr);
    awb_mem_proc_free(p.get(), a);
    awb_mem_proc_free(p.get(), foreign);
    // An address inside a live block is not the start of its data, so b must stay in use.
    awb_mem_proc_free(p.get(), static_cast<uint8_t *>(b) + 4);
    EXPECT_EQ(blocks(), before);
    EXPECT_EQ(awb_fakes::held(), 0);
}

TEST_F(Pool, ASecondInitKeepsTheMutexWarnsAndResets)
{
    const int created = awb_fakes::created();
    const os_mutex_t m = p->mutex;
    (void)awb_mem_proc_malloc(p.get(), 64);
    awb_mem_proc_init(p.get());
    EXPECT_EQ(p->mutex, m);
    EXPECT_EQ(awb_fakes::created(), created);
    EXPECT_EQ(awb_world::count_lines("memory manager has been initialized!"), 1);
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(blocks(), (V{{AWB_POOL_SIZE, 0}}));
}

TEST_F(Pool, AFailedLockIsLoggedAndTheOperationGoesOn)
{
    awb_fakes::fail_next_locks(1);
    void *b = awb_mem_proc_malloc(p.get(), 64);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(awb_world::count_lines("'os_mutex_lock(awb_p->mutex)' failed"), 1);
}

TEST_F(Pool, ListPrintsUsedBlocksAndTheirTotal)
{
    (void)awb_mem_proc_malloc(p.get(), 100);
    (void)awb_mem_proc_malloc(p.get(), 200);
    // The comparison below is exact, so lines logged by the init and the allocations must go
    // first.
    core_fakes::lines().clear();
    awb_mem_proc_listBlocks(p.get());
    // Addresses count from the first header, which lies outside the area: the
    // second block's header sits right after the first block's data.
    const std::vector<std::string> want = {"addr:0,size:100,used:1\n",
                                           "addr:" + std::to_string(kHdr + 100) + ",size:200,used:1\n",
                                           "total memory: 300\n"};
    // The second address is 20 + 100 = 120. The total adds data sizes only, without headers, and
    // the free tail is not printed.
    EXPECT_EQ(core_fakes::lines(), want);
}
}  // namespace
