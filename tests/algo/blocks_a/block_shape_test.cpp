// The block adapters' shared shape (pipe rule, handle, latched metadata,
// switches) and the defect-pixel core's choice, without booting.
#include <gtest/gtest.h>

#include <cstring>

#include "algo/blocks/block_adapter.h"
#include "algo/blocks/dpcc_core.h"
#include "algo/core/core_fakes.h"
#include "platform/mem_manager.h"
#include "platform/os.h"

// The mask of the shared copies (block_copy_shared): one thread here.
uint32_t os_irq_lock(void)
{
    return 0;
}
void os_irq_restore(uint32_t)
{
}

namespace {

TEST(BlockShape, PipeRuleChoosesBackAndFrontEndPipes)
{
    struct Case {
        uint32_t stripes, selection, be, fe;
    };
    const Case cases[] = {
        {1, 0x4, 0x1, 0x0}, {1, 0x8, 0x2, 0x0}, {1, 0xC, 0x3, 0x0}, {1, 0x0, 0x0, 0x0},
        // Two stripes: both back-end pipes whatever the selection says.
        {2, 0x0, 0x3, 0x0}, {2, 0x4, 0x3, 0x0}, {1, 0x3, 0x0, 0x3}, {1, 0x2, 0x0, 0x2},
    };
    for (const Case &c : cases) {
        algo_env_t env{};
        env.be_stripe.stripe_num = c.stripes;
        env.pipe_selection = c.selection;
        EXPECT_EQ(block_be_pipes(&env), c.be) << "stripes " << c.stripes << " selection " << c.selection;
        EXPECT_EQ(block_fe_pipes(&env), c.fe) << "selection " << c.selection;
    }
    EXPECT_EQ(block_be_pipes(nullptr), 0u);
}

TEST(BlockShape, HandleSharedByBothInstancesAndFreedWhole)
{
    core_fakes::reset();
    algo_handle_t *h = nullptr;
    ASSERT_EQ(block_handle_acquire(&h, 100), BLOCK_HANDLE_CREATED);
    ASSERT_NE(h, nullptr);
    const uint8_t *p = static_cast<const uint8_t *>(h->private_data);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(p[i], 0) << i;
    }
    algo_handle_t *first = h;
    EXPECT_EQ(block_handle_acquire(&h, 100), BLOCK_HANDLE_REUSED);
    EXPECT_EQ(h, first);
    EXPECT_EQ(block_handle_release(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
    EXPECT_EQ(block_handle_release(&h), -1);
}

TEST(BlockShape, FailedAllocationLeavesNothingBehind)
{
    core_fakes::reset();
    algo_handle_t *h = nullptr;
    core_fakes::fail_allocs(1);
    EXPECT_EQ(block_handle_acquire(&h, 64), BLOCK_HANDLE_FAIL);
    EXPECT_EQ(h, nullptr);
    // A handle without its private state: the state's allocation fails and
    // the handle goes with it.
    h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
    memset(h, 0, sizeof(*h));
    core_fakes::fail_allocs(1);
    EXPECT_EQ(block_handle_acquire(&h, 64), BLOCK_PRIV_FAIL);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
    EXPECT_EQ(block_handle_acquire(nullptr, 8), BLOCK_HANDLE_BAD_ARG);
}

TEST(BlockShape, LatchCopiesWorkingRecordOnlyWhenTaken)
{
    uint32_t pair[2][3] = {{1, 2, 3}, {0, 0, 0}};
    block_md_latch(pair, sizeof(pair[0]), 0);
    EXPECT_EQ(pair[1][2], 0u);
    block_md_latch(pair, sizeof(pair[0]), 1);
    EXPECT_EQ(pair[1][2], 3u);
    EXPECT_EQ(block_md_latched(pair, sizeof(pair[0])), reinterpret_cast<uint8_t *>(pair[1]));
    uint32_t md[4] = {};
    block_md_put(md, 8, &pair[1][1], 8);
    EXPECT_EQ(md[2], 2u);
    EXPECT_EQ(md[3], 3u);
}

TEST(BlockShape, CommandWordsAndSwitchLines)
{
    core_fakes::reset();
    const uint32_t capture[2] = {9, BLOCK_CAPTURE_MFNR};
    EXPECT_EQ(block_capture_mode(capture), BLOCK_CAPTURE_MFNR);
    const uint8_t run[4] = {0, 1, 1, 1};
    EXPECT_EQ(block_run_byte(run), 0u);
    uint32_t word = 5;
    const uint32_t on = 1, off = 0;
    BLOCK_SET_SWITCH("algo_test", "thing_lpd_enable", word, &on);
    EXPECT_EQ(word, 1u);
    BLOCK_SET_SWITCH("algo_test", "thing_lpd_enable", word, &off);
    EXPECT_EQ(word, 0u);
    std::string all;
    for (const std::string &l : core_fakes::lines()) {
        all += l;
    }
    EXPECT_NE(all.find("thing_lpd_enable enable"), std::string::npos);
    EXPECT_NE(all.find("thing_lpd_enable disable"), std::string::npos);
}

// Sixteen entries with rising thresholds: entry j has gain and exposure
// thresholds 100 (j + 1) and 1000 (j + 1), registers {j, ...}.
dpcc_flow_block_t rising_block()
{
    dpcc_flow_block_t b{};
    for (uint32_t j = 0; j < DPCC_ENTRIES; j++) {
        b.entry[j].gain_thr = 100 * (j + 1);
        b.entry[j].expo_thr = 1000 * (j + 1);
        b.entry[j].reg[0] = j;
    }
    return b;
}

TEST(DpccCore, ChoiceByGainAndExposure)
{
    const dpcc_flow_block_t b = rising_block();
    struct Case {
        uint32_t flag, gain, expo, entry;
    };
    const Case cases[] = {
        {0, 200, 999, 0},     // gain equal to E[1]'s threshold, exposure below E[0]'s
        {0, 201, 1999, 1},    // one above: E[1] by its exposure threshold
        {0, 199, 5000, 1},    // below E[1]'s gain threshold
        {0, 200, 1000, 1},    // exposure not below E[0]'s: E[1] by its exposure threshold
        {0, 200, 2000, 2},    // not below either of E[1]'s: E[2] by the gain 200 < 300
        {0, 450, 4500, 4},    // first j with gain < 500
        {0, 99999, 99999, 15},// above every entry: the last one, not one past it
        {1, 0, 0, 1},         // the default schedule always takes E[1]
        {1, 99999, 99999, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dpcc_core_choose(&b, c.flag, c.gain, c.expo), c.entry)
            << "flag " << c.flag << " gain " << c.gain << " expo " << c.expo;
    }
}

TEST(DpccCore, ExecCopiesChosenRegistersAndFollowsNewCalibration)
{
    core_fakes::reset();
    dpcc_flow_block_t a = rising_block(), b = rising_block();
    b.entry[15].reg[0] = 77;
    dpcc_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(dpcc_core_init(&ctx, &a), 0);
    uint32_t ae[19] = {};
    ae[DPCC_AE_GAIN_WORD] = 1u << 30;
    ae[DPCC_AE_EXPO_WORD] = 1u << 30;
    uint32_t out[DPCC_REG_WORDS] = {};
    ASSERT_EQ(dpcc_core_exec(ctx, 0, ae, out), 0);
    EXPECT_EQ(out[0], 15u);
    ASSERT_EQ(dpcc_core_set_calib_param(ctx, &b), 0);
    ASSERT_EQ(dpcc_core_exec(ctx, 0, ae, out), 0);
    EXPECT_EQ(out[0], 77u);
    EXPECT_EQ(dpcc_core_exec(nullptr, 0, ae, out), -1);
    EXPECT_EQ(dpcc_core_deinit(ctx), 0);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
    core_fakes::fail_allocs(1);
    EXPECT_EQ(dpcc_core_init(&ctx, &a), -1);
}

}  // namespace
