// The statistics and face-detection modules through their operation records,
// on a booted firmware (memory manager, mutexes, the engine's AE setters).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "algo/fd/fd.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/stats/stat3a.h"
#include "algo/algo_services.h"
#include "platform/mem_manager.h"
#include "sim/board.h"
#include "support/firmware.h"

namespace {

// Memory the application processor would map for the managers.
constexpr uint32_t REGION_BASE = 0x20000000u;
constexpr uint32_t REGION_SIZE = 4u << 20;

// Adds a working memory manager to the booted firmware, one active instance with a 4000 x 3000
// preview on pipe 1, and zeroed output tables. The region has to be mapped before the manager is
// initialised, and both must be done before a module's init can allocate. inst1 stays all zero,
// thus inactive, until a test copies inst into it.
class AlgoModules : public BootedFirmware {
protected:
    void SetUp() override
    {
        BootedFirmware::SetUp();
        void *region = sim_mem_add(REGION_BASE, REGION_SIZE, "algo-region");
        ASSERT_NE(region, nullptr);
        // Starting at -1 makes the check below fail also when the task never got to set the
        // result.
        int ret = -1;
        ASSERT_TRUE(in_task([&] { ret = memory_manager_init(memory_manager_get(), region, REGION_SIZE); }));
        ASSERT_EQ(ret, 0);
        memset(&inst, 0, sizeof(inst));
        memset(&inst1, 0, sizeof(inst1));
        // The sensor is a single word standing in for a device, so code that read further into it
        // would read other members of the fixture.
        inst.sensor = reinterpret_cast<cis_dev_t *>(&fake_sensor);
        inst.active = 1;
        algo_env_t &e = inst.env[CAMERA_STATE_PREVIEW];
        e.pipe_selection = 1;
        e.fe_stripe.stripe_num = 1;
        e.fe_stripe.full_width = 4000;
        e.fe_stripe.full_height = 3000;
        tab.reset(new cfg_tab_t);
        memset(tab.get(), 0, sizeof(cfg_tab_t));
        // Two tables, one for each instance. The schedule call writes the one its instance number
        // selects.
        pt.reset(new algo_pt_t[2]);
        memset(pt.get(), 0, 2 * sizeof(algo_pt_t));
        md.assign(ALGO_MD_COUNT, 0);
    }
    uint32_t fake_sensor = 0;
    algo_inst_ctx_t inst, inst1;
    std::unique_ptr<cfg_tab_t> tab;
    std::unique_ptr<algo_pt_t[]> pt;
    std::vector<uint32_t> md;
};

// A whole-frame buffer in which each block sum is w5 and the rest is zero, except AE histogram bin
// 10, which holds 77 as a marker to look for after parsing and publishing.
std::vector<uint8_t> one_pipe_buffer(uint32_t w5)
{
    std::vector<uint8_t> b(STAT3A_BUFFER_SIZE, 0);
    for (uint32_t i = 0; i < 1024; i++) {
        memcpy(&b[24 * i + 20], &w5, 4);
    }
    uint32_t bin = 77;
    memcpy(&b[25356 + 4 * 10], &bin, 4);
    return b;
}

// Follows one frame through the order the module needs: init, prepare to configure the pipe, parse
// with the block sizes found in that same table, schedule to copy the record to the shared table,
// then the metadata update and deinit.
TEST_F(AlgoModules, StatisticsFromPrepareToMetadata)
{
    algo_handle_t *h = nullptr;
    const stat3a_parsed_t *r0 = nullptr, *r1 = nullptr;
    // A failed ASSERT inside the task leaves only the lambda, not the test, so code after the task
    // still runs.
    ASSERT_TRUE(in_task([&] {
        ASSERT_EQ(algo_ops_stat3a.init(&h, 0, &inst), 0);
        ASSERT_EQ(algo_ops_stat3a.prepare(h, tab.get(), 0, CAMERA_STATE_PREVIEW, 0, 1), 0);
        // The engine's setters gave the blocks of the 4000 x 3000 window.
        const stat3a_cfg_t &c = tab->fe_cfg[PIPE_1].stat3a_cfg;
        EXPECT_EQ(c.ae.block.block_width, 124u);
        EXPECT_EQ(c.ae.block.block_height, 92u);
        EXPECT_EQ(c.ae.win_end, 4000u);
        EXPECT_EQ(c.awb.luma.coef[1], 183);
        const stat3a_grid_t *g = nullptr;
        ASSERT_EQ(stat3a_get_grid(h, &g), 0);
        EXPECT_EQ(g->col_width[31], 156u);
        EXPECT_EQ(g->row_height[31], 148u);

        std::vector<uint8_t> buf = one_pipe_buffer(5772 * 3);
        ASSERT_EQ(stat3a_parse(h, 0, buf.data(), tab.get()), 0);
        ASSERT_EQ(stat3a_get_data(h, &r0, &r1), 0);
        // The sum of 17316 was chosen for the corner, where 17316 / 5772 is exactly 3. The
        // interior divisor 2852 gives 6 from the same sum.
        EXPECT_EQ(r0->awb_plane[5][0], 5772u * 3 / 2852);
        EXPECT_EQ(r0->awb_plane[5][1023], 3u);
        EXPECT_EQ(r0->ae_hist[10], 77u);

        ASSERT_EQ(algo_ops_stat3a.schedule(h, pt.get(), nullptr, 0, 0, 0, 0), 0);
        EXPECT_EQ(pt[0].stat3a.awb_plane[5][1023], 3u);
        EXPECT_EQ(pt[1].stat3a.awb_plane[5][1023], 0u);
        // The table is the schedule's: the unused update_pt leaves it as it is.
        std::vector<uint8_t> before(reinterpret_cast<const uint8_t *>(&pt[0]),
                                    reinterpret_cast<const uint8_t *>(&pt[0]) + sizeof(algo_pt_t));
        EXPECT_EQ(stat3a_update_pt(h, pt.get()), 0);
        EXPECT_EQ(memcmp(before.data(), &pt[0], sizeof(algo_pt_t)), 0);

        ASSERT_EQ(algo_ops_stat3a.update_md(h, nullptr, md.data()), 0);
        const uint8_t *b = reinterpret_cast<const uint8_t *>(md.data());
        uint32_t v;
        // Five planes of 1024 words, 20480 bytes, come before the mean plane, and 4 x 1023 leads
        // to its last block.
        memcpy(&v, b + ALGO_MD_STAT3A + 20480 + 4 * 1023, 4);
        EXPECT_EQ(v, 3u);
        // One active instance: the second record's place stays as it was.
        memcpy(&v, b + ALGO_MD_STAT3A + ALGO_MD_STAT3A_BYTES + 25356 + 40, 4);
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(algo_ops_stat3a.deinit(&h), 0);
        EXPECT_EQ(h, nullptr);
    }));
}

// A memory region with room for the handle but not for the parsed records.
class AlgoModulesTightMemory : public BootedFirmware {};

// The region is 16384 bytes, while the block planes of one parsed record already need 6 x 1024 x 4
// = 24576. The fixture derives straight from the booted firmware because the other one would have
// mapped a 4 MB region at this address. A failed init must return -1 and leave no handle behind.
TEST_F(AlgoModulesTightMemory, StatisticsInitWithoutRoomNullsTheHandleQuietly)
{
    constexpr uint32_t kSmallRegion = 16u << 10;
    void *region = sim_mem_add(REGION_BASE, kSmallRegion, "algo-region");
    ASSERT_NE(region, nullptr);
    int ret = -1;
    ASSERT_TRUE(in_task([&] { ret = memory_manager_init(memory_manager_get(), region, kSmallRegion); }));
    ASSERT_EQ(ret, 0);
    algo_inst_ctx_t inst;
    memset(&inst, 0, sizeof(inst));
    algo_handle_t *h = nullptr;
    ASSERT_TRUE(in_task([&] { ret = algo_ops_stat3a.init(&h, 0, &inst); }));
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(uart().find("alloc stat3a handle failed"), std::string::npos);
}

// Selection 4 has neither of the two front-end pipe bits set. The parse has to refuse before it
// publishes, so the record handed out before and after is the same one.
TEST_F(AlgoModules, StatisticsRefusedWithoutFrontEndPipe)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_stat3a.init(&h, 0, &inst), 0);
        inst.env[CAMERA_STATE_PREVIEW].pipe_selection = 4;
        std::vector<uint8_t> buf = one_pipe_buffer(100);
        const stat3a_parsed_t *before = nullptr, *r1 = nullptr, *after = nullptr;
        stat3a_get_data(h, &before, &r1);
        EXPECT_EQ(stat3a_parse(h, 0, buf.data(), tab.get()), -1);
        stat3a_get_data(h, &after, &r1);
        EXPECT_EQ(before, after);
        algo_ops_stat3a.deinit(&h);
    }));
    EXPECT_NE(uart().find("pipe_selection 4 error"), std::string::npos);
}

// 2048 / 64 is exactly 32, so the last row and column are as large as the rest and every divisor
// is 64 x 64 / 4 = 1024. The mean is then 9 everywhere; divisors taken from the unset pipe 1 would
// give 0.
TEST_F(AlgoModules, PipeTwoAloneTakesItsOwnBlockAreas)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_stat3a.init(&h, 0, &inst), 0);
        inst.env[CAMERA_STATE_PREVIEW].pipe_selection = 2;
        // Pipe 1 left unset (every divisor 0); pipe 2 with 64 x 64 blocks.
        stat3a_cfg_t &c2 = tab->fe_cfg[PIPE_2].stat3a_cfg;
        c2.ae.win_end = 2048;
        c2.crop.y_end = 2047;
        c2.ae.block.block_width = 64;
        c2.ae.block.block_height = 64;
        std::vector<uint8_t> buf = one_pipe_buffer(1024 * 9);
        ASSERT_EQ(stat3a_parse(h, 0, buf.data(), tab.get()), 0);
        const stat3a_parsed_t *r0 = nullptr, *r1 = nullptr;
        stat3a_get_data(h, &r0, &r1);
        EXPECT_EQ(r0->awb_plane[5][0], 9u);
        EXPECT_EQ(r0->awb_plane[5][1023], 9u);
        algo_ops_stat3a.deinit(&h);
    }));
}

TEST_F(AlgoModules, TwoActiveInstancesGiveTwoRecordsToTheMetadata)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        // The copy has to come before the inits, so that the second instance is active and has a
        // sensor and a pipe selection of its own.
        inst1 = inst;
        ASSERT_EQ(algo_ops_stat3a.init(&h, 0, &inst), 0);
        // The second init adds instance 1 to the handle the first one created, and a single deinit
        // at the end is enough.
        ASSERT_EQ(algo_ops_stat3a.init(&h, 1, &inst1), 0);
        // Blocks of 4 x 4 give an interior divisor of 4, so the sums 40 and 80 become 10 and 20.
        // The window is left unset, so only interior blocks have a usable mean.
        tab->fe_cfg[PIPE_1].stat3a_cfg.ae.block.block_width = 4;
        tab->fe_cfg[PIPE_1].stat3a_cfg.ae.block.block_height = 4;
        std::vector<uint8_t> a = one_pipe_buffer(40), b = one_pipe_buffer(80);
        ASSERT_EQ(stat3a_parse(h, 0, a.data(), tab.get()), 0);
        ASSERT_EQ(stat3a_parse(h, 1, b.data(), tab.get()), 0);
        ASSERT_EQ(algo_ops_stat3a.update_md(h, nullptr, md.data()), 0);
        const uint8_t *blk = reinterpret_cast<const uint8_t *>(md.data());
        uint32_t v0, v1;
        memcpy(&v0, blk + ALGO_MD_STAT3A + 20480, 4);
        memcpy(&v1, blk + ALGO_MD_STAT3A + ALGO_MD_STAT3A_BYTES + 20480, 4);
        EXPECT_EQ(v0, 10u);
        EXPECT_EQ(v1, 20u);
        ASSERT_EQ(algo_ops_stat3a.schedule(h, pt.get(), nullptr, 1, 0, 0, 0), 0);
        EXPECT_EQ(pt[1].stat3a.awb_plane[5][0], 20u);
        EXPECT_EQ(algo_ops_stat3a.update_md(h, nullptr, nullptr), -1);
        EXPECT_EQ(algo_ops_stat3a.update_md(nullptr, nullptr, md.data()), -1);
        algo_ops_stat3a.deinit(&h);
    }));
    EXPECT_NE(uart().find("invalid parameters ptr ="), std::string::npos);
}

// The merge call takes no instance number: its result always goes to the first instance's record,
// even with two instances set up. The second instance's record pointer must not move. Pipe 2's
// first block appears at column 16, right after pipe 1's sixteen columns.
TEST_F(AlgoModules, SplitFrameOfEitherInstanceLandsInRecordZero)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_stat3a.init(&h, 0, &inst), 0);
        ASSERT_EQ(algo_ops_stat3a.init(&h, 1, &inst1), 0);
        std::vector<uint8_t> b1(STAT3A_BUFFER_SIZE, 0), b2(STAT3A_BUFFER_SIZE, 0);
        uint32_t a = 1, b = 2;
        memcpy(&b1[0], &a, 4);
        memcpy(&b2[0], &b, 4);
        const stat3a_parsed_t *r0 = nullptr, *r1 = nullptr;
        stat3a_get_data(h, &r0, &r1);
        const stat3a_parsed_t *r1_before = r1;
        ASSERT_EQ(stat3a_dual_pipe_merge(h, b1.data(), b2.data(), tab.get()), 0);
        stat3a_get_data(h, &r0, &r1);
        EXPECT_EQ(r0->awb_plane[0][0], 1u);
        EXPECT_EQ(r0->awb_plane[0][16], 2u);
        EXPECT_EQ(r1, r1_before);
        algo_ops_stat3a.deinit(&h);
    }));
}

// A frame's buffer whose records all hold `v` (block sums of 4 x 4 blocks
// with v x 4 in w5, the AE histogram and the first focus value).
std::vector<uint8_t> frame_buffer(uint32_t v)
{
    std::vector<uint8_t> b = one_pipe_buffer(4 * v);
    for (uint32_t i = 0; i < 1024; i++)
        memcpy(&b[24 * i], &v, 4);
    memcpy(&b[25356], &v, 4);
    memcpy(&b[29580], &v, 4);
    return b;
}

// The worker's copy of a parsed record into the shared table takes one
// frame's record whole, also when the main looper parses the next two frames
// while the copy is half-way: the first of them goes to the other record, the
// second finds the copied one still read and is skipped.
TEST_F(AlgoModules, ParsesDuringTheScheduleCopyLeaveTheCopiedRecordWhole)
{
    // The switch point takes a plain function pointer, and only a lambda without captures converts
    // to one. The static pointer is how that lambda reaches the local object.
    static Preemption *s_preempt;
    Preemption preempt;
    s_preempt = &preempt;
    stat3a_set_switch_point([] { s_preempt->at_switch_point(); });
    tab->fe_cfg[PIPE_1].stat3a_cfg.ae.block.block_width = 4;
    tab->fe_cfg[PIPE_1].stat3a_cfg.ae.block.block_height = 4;
    const std::vector<uint8_t> a = frame_buffer(10), b = frame_buffer(20), c = frame_buffer(30);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_stat3a.init(&h, 0, &inst), 0);
        ASSERT_EQ(stat3a_parse(h, 0, a.data(), tab.get()), 0);
        const stat3a_parsed_t *r0 = nullptr, *r1 = nullptr;
        ASSERT_EQ(stat3a_get_data(h, &r0, &r1), 0);
        // A copy of its own, because the module reuses its two records and r0's storage may hold a
        // later frame by the time of the comparison.
        const std::vector<uint8_t> frame_a(reinterpret_cast<const uint8_t *>(r0),
                                           reinterpret_cast<const uint8_t *>(r0) + sizeof(stat3a_parsed_t));
        // -2 is neither of the two expected results, so a parse that never ran is not mistaken for
        // one that succeeded or was refused.
        int next = -2, after_next = -2;
        // Armed just before the schedule call, so both parses run inside its copy. Frame b finds
        // the other record free and returns 0. Frame c would have to overwrite the record being
        // copied and returns -1.
        preempt.arm([&] {
            next = stat3a_parse(h, 0, b.data(), tab.get());
            after_next = stat3a_parse(h, 0, c.data(), tab.get());
        });
        ASSERT_EQ(algo_ops_stat3a.schedule(h, pt.get(), nullptr, 0, 0, 0, 0), 0);
        EXPECT_EQ(preempt.runs(), 1);
        EXPECT_EQ(memcmp(&pt[0].stat3a, frame_a.data(), frame_a.size()), 0) << "the record the table got";
        EXPECT_EQ(pt[0].stat3a.awb_plane[0][1023], 10u);
        EXPECT_EQ(next, 0);
        EXPECT_EQ(after_next, -1) << "the parse of a record still read";
        // The copy done, the following frame is parsed again.
        ASSERT_EQ(stat3a_get_data(h, &r0, &r1), 0);
        // Frame b is the published one: frame c was dropped, not kept for later, and has to be
        // parsed again below.
        EXPECT_EQ(r0->awb_plane[0][0], 20u);
        EXPECT_EQ(stat3a_parse(h, 0, c.data(), tab.get()), 0);
        ASSERT_EQ(stat3a_get_data(h, &r0, &r1), 0);
        EXPECT_EQ(r0->awb_plane[0][0], 30u);
        algo_ops_stat3a.deinit(&h);
    }));
    // The hook has to be removed before the test returns, because it would otherwise call into an
    // object that no longer exists.
    stat3a_set_switch_point(nullptr);
    EXPECT_NE(uart().find("instance 0 record still read, statistics skipped"), std::string::npos);
}

// A reader that holds the records (the AF frame) keeps its record through any
// number of frames: a single-pipe parse and a split-frame merge alike publish
// the next frame into the other record and then skip frames until it is let go.
TEST_F(AlgoModules, AHeldRecordOutlivesTheFramesThatFollow)
{
    inst.env[CAMERA_STATE_PREVIEW].pipe_selection = 3;
    tab->fe_cfg[PIPE_1].stat3a_cfg.ae.block.block_width = 4;
    tab->fe_cfg[PIPE_1].stat3a_cfg.ae.block.block_height = 4;
    const std::vector<uint8_t> a = frame_buffer(10), b = frame_buffer(20), c = frame_buffer(30);
    struct Writer {
        const char *name;
        std::function<int(algo_handle_t *, const std::vector<uint8_t> &)> parse;
    };
    // Both writers take the same arguments, so one sequence checks that the single-pipe parse and
    // the merge obey the same hold rule.
    const Writer writers[] = {
        {"parse", [&](algo_handle_t *h, const std::vector<uint8_t> &buf) {
             return stat3a_parse(h, 0, buf.data(), tab.get());
         }},
        {"merge", [&](algo_handle_t *h, const std::vector<uint8_t> &buf) {
             return stat3a_dual_pipe_merge(h, buf.data(), buf.data(), tab.get());
         }},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(in_task([&] {
            algo_handle_t *h = nullptr;
            // Each writer starts from a new handle, so no record or hold is left over from the
            // previous round.
            ASSERT_EQ(algo_ops_stat3a.init(&h, 0, &inst), 0);
            ASSERT_EQ(w.parse(h, a), 0);
            const stat3a_parsed_t *held = nullptr, *r1 = nullptr, *now = nullptr;
            ASSERT_EQ(stat3a_get_data(h, &held, &r1), 0);
            const uint32_t value = held->ae_hist[0];
            stat3a_hold_t hold;
            // The hold is taken while frame a is the published record, and that is the record it
            // protects. It has to be paired with a release on the same hold object.
            ASSERT_EQ(stat3a_hold(h, &hold), 0);
            EXPECT_EQ(w.parse(h, b), 0);
            // With one record held and the other just published, a third frame has nowhere to go.
            // The second try shows that waiting for another frame does not help while the hold
            // lasts.
            EXPECT_EQ(w.parse(h, c), -1);
            EXPECT_EQ(w.parse(h, c), -1);
            EXPECT_EQ(held->ae_hist[0], value) << "the held record";
            ASSERT_EQ(stat3a_get_data(h, &now, &r1), 0);
            // Readers that ask now get the newer record, while the pointer taken earlier still
            // refers to the held one.
            EXPECT_NE(now, held);
            EXPECT_EQ(now->ae_hist[0], 2 * value) << "the frame after it";
            stat3a_release(&hold);
            // The release frees the old record, so the very next frame is accepted.
            EXPECT_EQ(w.parse(h, c), 0);
            ASSERT_EQ(stat3a_get_data(h, &now, &r1), 0);
            EXPECT_EQ(now->ae_hist[0], 3 * value);
            algo_ops_stat3a.deinit(&h);
        }));
    }
}

TEST_F(AlgoModules, FaceListToWindows)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_fd.init(&h, 0, &inst), 0);
        algo_handle_t *same = h;
        // The second init returns the handle that already exists, so both instances share one and
        // it is freed by a single deinit.
        ASSERT_EQ(algo_ops_fd.init(&h, 1, &inst1), 0);
        EXPECT_EQ(h, same);

        fd_size_t g;
        memset(&g, 0, sizeof(g));
        g.full_ratio = 2;
        g.fe_scale = 1.0f;
        g.crop_scale = 1.0f;
        g.ref_width = 1920;
        g.ref_height = 1080;
        // Before the geometry: no face, whatever the list says.
        face_info_t f;
        memset(&f, 0, sizeof(f));
        f.width = 640;
        f.height = 360;
        // The count exceeds the five areas filled below. The module has to cut it to 5 when it
        // takes the list, which the log line checked at the end confirms.
        f.face_number = 7;
        for (int i = 0; i < 5; i++) {
            f.face_area[i] = {uint32_t(10 * i), 20, 30, 40};
        }
        // The command stores the list and succeeds even though no geometry has arrived. With the
        // scales still zero, the schedule that follows publishes a count of 0.
        ASSERT_EQ(algo_ops_fd.process_cmd(h, FD_CMD_FACE_INFO, &f, nullptr), 0);
        ASSERT_EQ(algo_ops_fd.schedule(h, pt.get(), nullptr, 0, 0, 0, 0), 0);
        EXPECT_EQ(pt[0].tbl_fd.facePosFE.count, 0);

        // The message carries the address of the geometry in a 32-bit word, so the record must
        // live at an address that fits one. The face list is not sent again: the next schedule
        // uses the stored one.
        ASSERT_EQ(fd_get_msg(h, (uint32_t)(uintptr_t)&g, 1, 0, 0), 0);
        ASSERT_EQ(algo_ops_fd.schedule(h, pt.get(), nullptr, 0, 0, 0, 0), 0);
        EXPECT_EQ(pt[0].tbl_fd.facePosFE.count, 5);
        // The fifth face's left edge is 40, and the image scale 1920 / 640 is 3, giving 120. Its
        // height of 40 also becomes 120 and is doubled by full_ratio to 240 in the full position.
        EXPECT_EQ(pt[0].tbl_fd.facePosCrop.posArray[4 * 4], 120u);
        EXPECT_EQ(pt[0].tbl_fd.facePosFull.posArray[4 * 4 + 3], 240u);
        EXPECT_EQ(pt[1].tbl_fd.facePosFE.count, 0);

        // Other commands and a missing record.
        EXPECT_EQ(algo_ops_fd.process_cmd(h, 97, &f, nullptr), 0);
        EXPECT_EQ(algo_ops_fd.process_cmd(h, FD_CMD_FACE_INFO, nullptr, nullptr), -1);
        EXPECT_EQ(fd_get_msg(h, 0, 1, 0, 0), -1);
        EXPECT_EQ(algo_ops_fd.deinit(&h), 0);
        EXPECT_EQ(h, nullptr);
        // The first deinit has cleared the handle, so a second one gets a null handle and reports
        // -1.
        EXPECT_EQ(algo_ops_fd.deinit(&h), -1);
    }));
    EXPECT_NE(uart().find("face_info->face_number    = 5"), std::string::npos);
    EXPECT_NE(uart().find("pos->posArray[4*4+3] = 120"), std::string::npos);
}

}  // namespace
