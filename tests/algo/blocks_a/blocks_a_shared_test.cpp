// Records the manager's threads share (the worker's schedule, the algorithm
// looper's latch, the main looper's statistics intake, metadata and table
// refresh), each copied whole: a task switch forced half-way through a copy
// (the switch point of block_copy_shared) lets the other thread in only once
// the copy is done.
#include <gtest/gtest.h>

#include <cstring>

#include "algo/algo_services.h"
#include "algo/blocks/block_adapter.h"
#include "algo/core/drc_core.h"
#include "blocks_a_fixture.h"
#include "drivers/cc.h"
#include "drivers/ce.h"
#include "drivers/drc.h"

namespace {

class SharedRecords : public BlocksA {
protected:
    void TearDown() override
    {
        block_set_switch_point(nullptr);
        s_preempt = nullptr;
        BlocksA::TearDown();
    }
    // From the host side after boot: the other thread's step runs where the
    // copy under test reaches its switch point.
    void preempt_at_switch_points()
    {
        preempt.reset(new Preemption());
        s_preempt = preempt.get();
        block_set_switch_point([] { s_preempt->at_switch_point(); });
    }
    std::unique_ptr<Preemption> preempt;
    static Preemption *s_preempt;
};
Preemption *SharedRecords::s_preempt;

cc_update_t histogram(uint32_t seed)
{
    cc_update_t h{};
    for (uint32_t i = 0; i < CC_HIST_BINS; i++)
        h.stat_hist[i] = seed + i;
    return h;
}

// The back-end histograms of a frame reach the core, the shared table and
// the metadata whole, also when the main looper's update_stat of the next
// frame switches the worker out in the middle of taking them.
TEST_F(SharedRecords, TheColourScheduleTakesItsFramesHistogramsWhole)
{
    set_env(0, CAMERA_STATE_PREVIEW, 0x0, 2);   // two stripes: both pipes' histograms
    preempt_at_switch_points();
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        const cc_update_t frame1 = histogram(100), frame2 = histogram(200);
        const cc_update_t next1 = histogram(900), next2 = histogram(1000);
        ASSERT_EQ(cc_update_stat(h, 0, &frame1, &frame2), 0);
        preempt->arm([&] { EXPECT_EQ(cc_update_stat(h, 0, &next1, &next2), 0); });
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(preempt->runs(), 1);
        EXPECT_EQ(memcmp(pt[0].tbl_cc.be_hist[0], &frame1, sizeof(frame1)), 0) << "pipe 0 in the shared table";
        EXPECT_EQ(memcmp(pt[0].tbl_cc.be_hist[1], &frame2, sizeof(frame2)), 0) << "pipe 1 in the shared table";
        ASSERT_EQ(algo_ops_cc.update_status(h, 1), 0);
        ASSERT_EQ(algo_ops_cc.update_md(h, nullptr, md.data()), 0);
        // (Pipe 0's part begins with the core's second stripe record.)
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_CC + 60 + 256), 200u) << "pipe 1 in the metadata";
        algo_ops_cc.deinit(&h);
    }));
}

// The colour-enhancement schedule's statistics, likewise: the core and the
// working record get the frame's, also when update_stat of the next frame
// comes half-way through taking them.
TEST_F(SharedRecords, TheEnhancementScheduleTakesItsFramesStatisticsWhole)
{
    set_env(0, CAMERA_STATE_PREVIEW, 0x0, 2);
    preempt_at_switch_points();
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_ce.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_ce.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        uint16_t shh1[64], shh2[64], next_shh[64];
        uint8_t ss1[256], ss2[256], next_ss[256];
        for (uint32_t i = 0; i < 64; i++) {
            shh1[i] = uint16_t(100 + i);
            shh2[i] = uint16_t(200 + i);
            next_shh[i] = 900;
        }
        memset(ss1, 11, sizeof(ss1));
        memset(ss2, 22, sizeof(ss2));
        memset(next_ss, 99, sizeof(next_ss));
        ASSERT_EQ(ce_update_stat(h, 0, 0, shh1, shh2, ss1, ss2), 0);
        preempt->arm([&] { EXPECT_EQ(ce_update_stat(h, 0, 0, next_shh, next_shh, next_ss, next_ss), 0); });
        ASSERT_EQ(algo_ops_ce.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(preempt->runs(), 1);
        ASSERT_EQ(algo_ops_ce.update_status(h, 1), 0);
        ASSERT_EQ(algo_ops_ce.update_md(h, nullptr, md.data()), 0);
        // Pipe 1's part of the working record's copy: saturation then hue.
        EXPECT_EQ(md_at<uint8_t>(ALGO_MD_CE + 1204 + 384 + 17), 22);
        EXPECT_EQ(md_at<uint16_t>(ALGO_MD_CE + 1204 + 384 + 256 + 2 * 63), 263);
        algo_ops_ce.deinit(&h);
    }));
}

// The main looper's metadata copy (update_md) of a working record the
// algorithm looper is latching gets the record whole: the latch is not
// switched out half-way.
TEST_F(SharedRecords, AMetadataCopyDuringTheLatchGetsTheWholeRecord)
{
    set_env(0, CAMERA_STATE_PREVIEW, 0x0, 2);
    preempt_at_switch_points();
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        const cc_update_t h1 = histogram(100), h2 = histogram(200);
        ASSERT_EQ(cc_update_stat(h, 0, &h1, &h2), 0);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        std::vector<uint32_t> during(md.size(), 0);
        preempt->arm([&] { EXPECT_EQ(algo_ops_cc.update_md(h, nullptr, during.data()), 0); });
        ASSERT_EQ(algo_ops_cc.update_status(h, 1), 0);
        EXPECT_EQ(preempt->runs(), 1);
        ASSERT_EQ(algo_ops_cc.update_md(h, nullptr, md.data()), 0);
        const uint8_t *got = reinterpret_cast<const uint8_t *>(during.data()) + ALGO_MD_CC;
        const uint8_t *whole = reinterpret_cast<const uint8_t *>(md.data()) + ALGO_MD_CC;
        EXPECT_EQ(memcmp(got, whole, ALGO_MD_CC_BYTES), 0) << "the record the metadata got";
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_CC + 60 + 256), 200u);
        algo_ops_cc.deinit(&h);
    }));
}


// The curve the manager re-applies to a table it refreshes is one
// publication's: a schedule that publishes the next curve while the refresh
// copies the last one waits until that copy is done.
TEST_F(SharedRecords, ARefreshedTableGetsOnePublishedCurve)
{
    put_drc_calibration(chromatix);
    preempt_at_switch_points();
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_drc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_drc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        for (uint32_t i = 0; i < 256; i++)
            pt[0].stat3a.ae_hist[i] = 100 + i;
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 256;
        pt[0].tbl_ae[ALGO_PT_AE_EXPO_US] = 10000;
        ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        const drc_dynamic_cfg_t first = table(0, 0)->be_cfg[PIPE_1].drc_cfg.dynamic_cfg;
        // The next frame's statistics move the curve and the block means.
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 4096;
        for (uint32_t i = 0; i < 256; i++)
            pt[0].stat3a.ae_hist[i] = i < 16 ? 100000 : 0;
        static drc_update_t blocks;
        for (uint32_t i = 0; i < sizeof(blocks.avermat) / sizeof(blocks.avermat[0]); i++)
            blocks.avermat[i] = 300 + i;
        ASSERT_EQ(drc_update_stat(h, 0, &blocks, &blocks), 0);
        preempt->arm([&] { EXPECT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0); });
        cfg_tab_t fresh;
        memset(&fresh, 0, sizeof(fresh));
        ASSERT_EQ(drc_get_updated_cfg(h, &fresh, 0, 0), 0);
        EXPECT_EQ(preempt->runs(), 1);
        const drc_dynamic_cfg_t &next = table(0, 0)->be_cfg[PIPE_1].drc_cfg.dynamic_cfg;
        ASSERT_NE(memcmp(&first, &next, sizeof(first)), 0) << "the second schedule published another curve";

        EXPECT_EQ(memcmp(&fresh.be_cfg[PIPE_1].drc_cfg.dynamic_cfg, &first, sizeof(first)), 0)
            << "the refresh got the curve published before it began";
        // The next refresh gets the new one.
        ASSERT_EQ(drc_get_updated_cfg(h, &fresh, 0, 0), 0);
        EXPECT_EQ(memcmp(&fresh.be_cfg[PIPE_1].drc_cfg.dynamic_cfg, &next, sizeof(next)), 0);
        algo_ops_drc.deinit(&h);
    }));
}

}  // namespace
