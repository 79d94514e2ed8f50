// Front-end aggregate on the booted firmware: taking a front end takes its
// pipe's nine blocks; applying a frame's front-end part programs them in the
// fixed order inside the clock-gating bracket; the end-of-frame update reads
// the DIS deltas; and the statistics the engine writes for the programmed
// grid give the scene back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/blc.h"
#include "drivers/degamma.h"
#include "drivers/dpcc.h"
#include "drivers/fe_top.h"
#include "drivers/front_end.h"
#include "drivers/lsc.h"
#include "drivers/rawnf.h"
#include "drivers/stat3a.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"
#include "support/golden.h"

namespace {

// The two stripes share the overlap: 2 * 2112 - 64 = 4160, the full width. Change one of these
// numbers and the others must follow.
constexpr uint32_t FULL_W = 4160, FULL_H = 3120, STRIPE_W = 2112, OVERLAP = 64;

stat3a_env_t two_stripes()
{
    stat3a_env_t env{};
    env.pipe_selection = 3;
    env.fe_stripe.stripe_num = 2;
    env.fe_stripe.overlap = OVERLAP;
    env.fe_stripe.width[0] = STRIPE_W;
    env.fe_stripe.width[1] = STRIPE_W;
    env.fe_stripe.full_width = FULL_W;
    env.fe_stripe.full_height = FULL_H;
    return env;
}

// What the algorithm adapters and the pipeline control's static
// configuration put into a frame's table for a frame split over both pipes.
void fill_frame(cfg_tab_t *t)
{
    // A fatal assertion in here returns from this helper only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    stat3a_env_t env = two_stripes();
    ASSERT_EQ(0, stat3a_set_area(&env, t));
    ASSERT_EQ(0, stat3a_set_configuration(3, t, 3));
    ASSERT_EQ(0, stat3a_ae_set_block(&env, t));
    statistics_rect whole{0, 0, int32_t(FULL_W), int32_t(FULL_H)};
    ASSERT_EQ(0, stat3a_ae_set_stat_window(&env, t, &whole));
    ASSERT_EQ(0, stat3a_ae_set_exposure_thld(3, t, 10, 200));
    ASSERT_EQ(0, stat3a_ae_set_roi(&env, t));
    statistics_rect focus{1000, 1000, 3000, 2000};
    ASSERT_EQ(0, stat3a_af_set_focus_window(&env, t, &focus, 0));
    statistics_rect hist{100, 100, 1900, 1500};
    ASSERT_EQ(0, stat3a_af_set_hist_window(&env, t, &hist));
    af_filter_value_t flt{{1, 2, 3, 4, 5}};
    ASSERT_EQ(0, stat3a_af_set_flt_coef(3, t, AF_FILTER_X_V, &flt));
    af_set_param_t param{2, 1, 0x1234, 1, 0, 4};
    ASSERT_EQ(0, stat3a_af_set_param(3, t, &param));
    ASSERT_EQ(0, stat3a_awb_set_color_value(3, t, 10, 200));
    ASSERT_EQ(0, stat3a_awb_set_grayzone(3, t, AWB_GRAY_ZONE_TOP, 100, 200));
    ASSERT_EQ(0, stat3a_awb_set_green_luma_value(3, t, 20, 900));
    const int32_t green[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(0, stat3a_awb_set_green_zone(3, t, green));
    ASSERT_EQ(0, stat3a_awb_set_rgb_hist_param(3, t, 2, 10));
    ASSERT_EQ(0, stat3a_awb_set_pre_gain(3, t, 300, 400));
    ASSERT_EQ(0, stat3a_set_luma_coefficient(3, t, 77, 150, 29));

    // Each word carries its own index, so a swapped or skipped register shows up in the trace. The
    // repeat pass in the pending test expects these same 0xD000 + i values.
    uint32_t dpcc[24], rawnf[34], levels[4] = {64, 65, 66, 67};
    for (uint32_t i = 0; i < 24; i++)
        dpcc[i] = 0xD000 + i;
    for (uint32_t i = 0; i < 34; i++)
        rawnf[i] = 0xA000 + i;
    std::vector<uint32_t> curve(288);
    for (uint32_t i = 0; i < 288; i++)
        curve[i] = i * 4;
    // The statistics setters above cover both pipes in one call through the selection value 3; the
    // cfg_tab setters take a single pipe index, hence the loop.
    for (uint32_t p = 0; p < 2; p++) {
        ASSERT_EQ(0, cfg_tab_set_dpcc_config(p, t, dpcc));
        ASSERT_EQ(0, cfg_tab_set_rawnf_config(p, t, rawnf));
        t->fe_cfg[p].blc_cfg.ctrl = 0;   // the use case's default: enable bit clear
        ASSERT_EQ(0, cfg_tab_set_blc_mode(p, t, BLC_FIX_MODE));
        ASSERT_EQ(0, cfg_tab_set_blc_config(p, t, levels));
        ASSERT_EQ(0, cfg_tab_set_dgamma_bypass(p, t, DEGAMMA_MODE_ENABLE));
        ASSERT_EQ(0, cfg_tab_set_dgamma_lutscl(p, t, 0x100));
        ASSERT_EQ(0, cfg_tab_set_dgamma_config(p, t, 0, curve.data()));
        ASSERT_EQ(0, cfg_tab_set_dgamma_active_curve(p, t, 0));

        fe_top_cfg_t &top = t->fe_cfg[p].fe_top_cfg;
        top.control = 1;
        // End coordinates are inclusive, so 2112 columns end at 2111 and 3120 rows at 3119. The
        // crop lists start and end per axis, while the two windows below list both starts and then
        // both ends; with positional initialisers a mix-up would still compile.
        top.crop = {1, 0, uint16_t(STRIPE_W - 1), 0, uint16_t(FULL_H - 1)};
        top.acq_window = {1, 0, 0, uint16_t(STRIPE_W - 1), uint16_t(FULL_H - 1)};
        top.out_window = {1, 0, 0, uint16_t(STRIPE_W - 1), uint16_t(FULL_H - 1)};
        top.bayer = 2;
        bas_cfg_t &bas = t->fe_cfg[p].bas_cfg;
        bas.mode = 1;
        bas.vfilter_sel = 1;
        // Sizes are fixed point with 18 fraction bits. The increment 0x40000 is 1 << 18, which is
        // a step of exactly one in the same units, so nothing is scaled.
        bas.size = {1, {}, 0, (STRIPE_W - 1) << 18, 0, (FULL_H - 1) << 18};
        bas.inc = {1, {}, 0x40000, 0x40000};
        bas.active_coef = 0;
    }
}

// Looks a front end up and takes a reference, which opens it and fills its block pointers. The
// checks are EXPECT because a fatal gtest assertion cannot be used in a function that returns a
// value; the result may therefore be null. The reference is left to the caller, and only the first
// test below gives it back.
isp_aggregate_dev *fe_take(uint32_t id)
{
    isp_aggregate_dev *fe = front_end_dev_query(id);
    EXPECT_NE(nullptr, fe);
    if (fe != nullptr) {
        EXPECT_EQ(0, front_end_dev_get(fe));
    }
    return fe;
}

// Compares the two characters just before the '+' of a trace line, so "W ISP_DPCC_1+0x000" matches
// "_1". The suffix must be two characters long and the block name at least that. An empty list
// passes, so callers also check the first and last lines.
bool only_pipe(const std::vector<std::string> &lines, const char *suffix)
{
    for (const std::string &l : lines) {
        size_t plus = l.find('+');
        if (plus == std::string::npos || l.compare(plus - 2, 2, suffix) != 0)
            return false;
    }
    return true;
}

using FrontEnd = DriversBoot;

}  // namespace

TEST_F(FrontEnd, TakingAFrontEndTakesItsPipesBlocks)
{
    ASSERT_TRUE(in_task([] {
        isp_aggregate_dev *fe2 = fe_take(ISP_FRONT_END_2);
        ASSERT_NE(nullptr, fe2);
        const front_end_priv &p = g_front_end_privs[1];
        // Same order as the ids below; the loop pairs the two arrays by index, so they must be
        // changed together.
        const isp_block_drv *blocks[] = {p.blc, p.degamma, p.lsc, p.dpcc, p.rawnf, p.bas, p.stat3a, p.stat_dis, p.fe_top};
        const uint32_t ids[] = {48, 49, 10, 54, 53, 52, 51, 50, 55};
        for (int i = 0; i < 9; i++) {
            ASSERT_NE(nullptr, blocks[i]);
            EXPECT_EQ(ids[i], blocks[i]->dev.id);
            EXPECT_EQ(1u, blocks[i]->dev.refcount);
        }
        EXPECT_EQ(0, front_end_dev_put(fe2));
        // Dropping the last reference closes the front end: its block pointers are cleared and the
        // references it held on the blocks are released. The check goes through the global array
        // because the local copies in blocks still point at the devices.
        EXPECT_EQ(nullptr, g_front_end_privs[1].blc);
        EXPECT_EQ(0u, stat3a_devs[1].dev.refcount);
    }));
}

TEST_F(FrontEnd, BothPipesProgrammedInOrderThenOnlyWhatStaysPending)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    ASSERT_NO_FATAL_FAILURE(fill_frame(t.get()));
    cfg_tab_t *tp = t.get();
    clear_trace();
    ASSERT_TRUE(in_task([tp] {
        // Neither front end is put back, so both stay open after this task ends and the second
        // pass can use a plain query.
        isp_aggregate_dev *fe1 = fe_take(ISP_FRONT_END_1);
        isp_aggregate_dev *fe2 = fe_take(ISP_FRONT_END_2);
        ASSERT_TRUE(fe1 && fe2);
        EXPECT_EQ(0, front_end_do_config(fe1, &tp->fe_cfg[0]));
        EXPECT_EQ(0, front_end_do_config(fe2, &tp->fe_cfg[1]));
    }));
    std::vector<std::string> all = trace();
    EXPECT_TRUE(matches_golden_file("drivers/golden/front_end_do_config.txt", all));

    // Pipe 1's bracket, then pipe 2's; each touches its own pipe's blocks only.
    auto split = std::find(all.begin(), all.end(), "W ISP_ISP_FE_2+0x050 = 0x000001ff");
    // The opening write of pipe 2's bracket marks the border between the two calls. Were it
    // absent, the ranges built below would be meaningless, so this check is fatal.
    ASSERT_NE(all.end(), split);
    std::vector<std::string> first(all.begin(), split), second(split, all.end());
    EXPECT_EQ("W ISP_ISP_FE_1+0x050 = 0x000001ff", first.front());
    EXPECT_EQ("W ISP_ISP_FE_1+0x050 = 0x00000000", first.back());
    EXPECT_EQ("W ISP_ISP_FE_2+0x050 = 0x00000000", second.back());
    EXPECT_TRUE(only_pipe(first, "_1"));
    EXPECT_TRUE(only_pipe(second, "_2"));
    // Both pipes were filled with the same groups, so they must need the same number of accesses
    // even though some values may differ.
    EXPECT_EQ(first.size(), second.size());

    // Everything applied once is clear; the defect-pixel image is kept and
    // written again, inside the same bracket.
    clear_trace();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, front_end_do_config(front_end_dev_query(ISP_FRONT_END_1), &tp->fe_cfg[0])); }));
    std::vector<std::string> again = trace();
    // 24 defect-pixel words plus the opening and closing gating writes. Any other group still
    // pending would raise the count.
    ASSERT_EQ(26u, again.size());
    EXPECT_EQ("W ISP_ISP_FE_1+0x050 = 0x000001ff", again.front());
    for (size_t i = 0; i < 24; i++) {
        char want[64];
        // Word i sits at byte offset 4 * i: the last one, i = 23, is expected at 0x05c with value
        // 0x0000d017.
        std::snprintf(want, sizeof(want), "W ISP_DPCC_1+0x%03zx = 0x%08x", 4 * i, unsigned(0xD000 + i));
        EXPECT_EQ(want, again[1 + i]);
    }
    EXPECT_EQ("W ISP_ISP_FE_1+0x050 = 0x00000000", again.back());
}

// A fresh table has no group pending and, unlike the second pass above, no defect-pixel image to
// repeat, so only the two bracket writes remain.
TEST_F(FrontEnd, ResetPartWritesOnlyTheGatingBracket)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    cfg_tab_t *tp = t.get();
    clear_trace();
    ASSERT_TRUE(in_task([tp] {
        isp_aggregate_dev *fe1 = fe_take(ISP_FRONT_END_1);
        EXPECT_EQ(0, front_end_do_config(fe1, &tp->fe_cfg[0]));
    }));
    const std::vector<std::string> expect = {"W ISP_ISP_FE_1+0x050 = 0x000001ff", "W ISP_ISP_FE_1+0x050 = 0x00000000"};
    EXPECT_EQ(expect, trace());
}

TEST_F(FrontEnd, UpdateReadsTheDeltasInsideTheBracket)
{
    // Deltas are 12-bit two's complement: 0x800 is -2048 and 0xfff is -1. The entries 0x1800 and
    // 0xF07FF have bits set above bit 11; these are dropped before the sign is extended, giving
    // -2048 and 2047.
    const uint32_t raw[8] = {0x800, 0x7ff, 0xfff, 0x001, 0x1800, 0xF07FF, 0x000, 0x123};
    const int16_t want[8] = {-2048, 2047, -1, 1, -2048, 2047, 0, 0x123};
    for (int i = 0; i < 8; i++)
        sim_stat_dis_set_delta(0, i, raw[i]);
    // Static storage lets the lambda reach the table without a capture. The 0x55 fill makes a
    // delta that was never written read as 0x5555, which matches none of the expected values, not
    // even the expected 0.
    static update_tab_t upd;
    std::memset(&upd, 0x55, sizeof(upd));
    clear_trace();
    ASSERT_TRUE(in_task([] {
        isp_aggregate_dev *fe1 = fe_take(ISP_FRONT_END_1);
        EXPECT_EQ(0, front_end_do_update(fe1, &upd.fe_update[0]));
    }));
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(want[i], upd.fe_update[0].stat_dis_update.delta[i]) << i;
    std::vector<std::string> lines = trace();
    // Eight delta reads between the opening and closing gating writes.
    ASSERT_EQ(10u, lines.size());
    EXPECT_EQ("W ISP_ISP_FE_1+0x050 = 0x000001ff", lines.front());
    EXPECT_EQ("R ISP_STATDIS_1+0x020 -> 0x00000800", lines[1]);
    EXPECT_EQ("W ISP_ISP_FE_1+0x050 = 0x00000000", lines.back());
}

TEST_F(FrontEnd, DeltasFollowTheScenesShake)
{
    sim_scene s;
    // One pair per frame. The pair is repeated through the eight deltas, first value at even
    // indexes and second at odd ones, which is why the second frame can be checked at indexes 6
    // and 7.
    s.shake = {{3, -2}, {-5, 7}};
    sim_scene_set(s);
    static update_tab_t upd;
    ASSERT_TRUE(in_task([] {
        isp_aggregate_dev *fe2 = fe_take(ISP_FRONT_END_2);
        EXPECT_EQ(0, front_end_do_update(fe2, &upd.fe_update[1]));
    }));
    EXPECT_EQ(3, upd.fe_update[1].stat_dis_update.delta[0]);
    EXPECT_EQ(-2, upd.fe_update[1].stat_dis_update.delta[1]);
    sim_scene_next_frame();
    // The reference from the first task is still held, so the front end is open and a query is
    // enough.
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, front_end_do_update(front_end_dev_query(ISP_FRONT_END_2), &upd.fe_update[1])); }));
    EXPECT_EQ(-5, upd.fe_update[1].stat_dis_update.delta[6]);
    EXPECT_EQ(7, upd.fe_update[1].stat_dis_update.delta[7]);
}

TEST_F(FrontEnd, StatisticsOfTheProgrammedGridGiveTheSceneBack)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    ASSERT_NO_FATAL_FAILURE(fill_frame(t.get()));
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] {
        EXPECT_EQ(0, front_end_do_config(fe_take(ISP_FRONT_END_1), &tp->fe_cfg[0]));
        EXPECT_EQ(0, front_end_do_config(fe_take(ISP_FRONT_END_2), &tp->fe_cfg[1]));
    }));
    constexpr uint32_t BUF = 0x7F000000u;
    // One 32768-byte buffer per pipe, back to back. The memory must exist before the fill writes
    // to it and before sim_mem_ptr looks it up.
    ASSERT_NE(nullptr, sim_mem_add(BUF, 2 * 32768, "stat3a_buffers"));
    sim_scene_current().luminance = 180.0;
    const sim_stat3a_exposure exp{20000, 256};   // twice the reference exposure
    // Twice the reference level, on the 12-bit scale word 5 gives per 2x2 cell.
    double expected = 4 * 360.0;
    double sum = 0, cells = 0;
    for (int pipe = 0; pipe < 2; pipe++) {
        uint32_t addr = BUF + 32768u * pipe;
        ASSERT_EQ(SIM_STAT3A_USED_16, sim_stat3a_fill(pipe, addr, exp));
        // Reader written from the buffer layout: 32 rows x 16 columns of six
        // words; word 5 sums the level over the block's pixels, four to a
        // 2x2 cell.
        const uint32_t *w = static_cast<const uint32_t *>(sim_mem_ptr(addr, SIM_STAT3A_USED_16));
        // The grid is taken from the configuration that was just programmed, so the check follows
        // whatever block size the setters worked out.
        const stat3a_cfg_t &c = tp->fe_cfg[pipe].stat3a_cfg;
        uint32_t bw = c.ae.block.block_width, bh = c.ae.block.block_height;
        // The crop's y_end is inclusive and needs the + 1: rows 0 to 3119 are 3120 lines. The
        // window's end is used as exclusive and does not.
        uint32_t win = c.ae.win_end - c.ae.win_start, crop_h = c.crop.y_end + 1 - c.crop.y_start;
        for (uint32_t r = 0; r < 32; r++) {
            for (uint32_t col = 0; col < 16; col++) {
                // The last column and the last row take what the division leaves over. For
                // example, a window of 2100 with blocks 131 wide has 15 * 131 = 1965 in the first
                // columns and 135 in the last. Using the plain block size there would undercount
                // the cells and push the mean up.
                uint32_t ww = col < 15 ? bw : win - 15 * bw;
                uint32_t hh = r < 31 ? bh : crop_h - 31 * bh;
                double n = double(ww) * hh / 4;
                // Blocks are stored row by row, six words each: row 1, column 2 has its level sum
                // at word (16 + 2) * 6 + 5 = 113.
                sum += w[(r * 16 + col) * 6 + 5];
                cells += n;
            }
        }
    }
    // Dividing the total by the total cell count weights blocks by area, so the larger edge blocks
    // do not skew the result. The tolerance of 1% allows 14.4 either side of 1440.
    double mean = sum / cells;
    EXPECT_NEAR(expected, mean, expected * 0.01);
}

TEST_F(FrontEnd, AFailingBlockLeavesTheGatingOpenAndLaterEntriesPending)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    ASSERT_NO_FATAL_FAILURE(fill_frame(t.get()));
    // Set after the fill, so that everything else in the table is valid and the black-level step
    // is the one that fails.
    t->fe_cfg[0].blc_cfg.samples = 19;
    cfg_tab_t *tp = t.get();
    clear_trace();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(-1, front_end_do_config(fe_take(ISP_FRONT_END_1), &tp->fe_cfg[0])); }));
    std::vector<std::string> lines = trace();
    ASSERT_FALSE(lines.empty());
    // The last access is the black-level block's own register; the closing write of 0 to the
    // gating register never happens, so it still reads 0x1ff below.
    EXPECT_EQ("W ISP_BLC_1+0x000 = 0x00000001", lines.back());
    EXPECT_EQ(0x1ffu, sim_isp_reg_peek(SIM_ISP_FE_TOP_BASE[0] + 0x50));
    // The failed group keeps its flag, and so do the degamma and top groups that the call never
    // reached.
    EXPECT_EQ(1u, tp->fe_cfg[0].blc_cfg.fixed.to_use);
    EXPECT_EQ(1, tp->fe_cfg[0].degamma_cfg.lut[0].to_use);
    EXPECT_EQ(1u, tp->fe_cfg[0].fe_top_cfg.crop.to_use);
    EXPECT_NE(std::string::npos, log_text().find("'priv->blc->ops->do_config(priv->blc, &table->blc_cfg)' failed"));
}

TEST_F(FrontEnd, OpenStoppedAtAMissingBlockLeavesNoFrontEndTop)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    cfg_tab_t *tp = t.get();
    clear_trace();
    ASSERT_TRUE(in_task([tp] {
        // The open takes the blocks in turn and stops at the first one it cannot find, returning
        // 1.
        ASSERT_EQ(0, lsc_dev_unregister(&lsc_devs[0]));
        isp_aggregate_dev *fe1 = front_end_dev_query(ISP_FRONT_END_1);
        EXPECT_EQ(1, front_end_dev_get(fe1));
        EXPECT_EQ(1u, blc_devs[0].dev.refcount);   // taken before the missing one, kept
        // The top block was not reached, and its pointer is what do_config tests first: the call
        // returns 1 without a register access, since the gating itself goes through that block.
        EXPECT_EQ(nullptr, g_front_end_privs[0].fe_top);
        EXPECT_EQ(1, front_end_do_config(fe1, &tp->fe_cfg[0]));
        fe1->dev.ops->dump(&fe1->dev);
    }));
    EXPECT_TRUE(trace().empty());
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == priv->lsc' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == priv->fe_top' failed"));
    EXPECT_NE(std::string::npos, log.find("> Empty: lsc\r\n"));
    // The dump names the lens-shading block as empty and does not go on to report the defect-pixel
    // one.
    EXPECT_EQ(std::string::npos, log.find("Empty: dpcc"));
}

// The checks and the clock gating every entry point shares log under the
// entry point's name.
TEST_F(FrontEnd, SharedStepsLogUnderTheEntryPoint)
{
    // Static so that the lambda can use it without a capture; the reset at the end frees the table
    // rather than leaving it until the program exits.
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    ASSERT_TRUE(in_task([] {
        // A null device gives 1 from all three entry points, and each must log under its own name,
        // as the loop below checks.
        EXPECT_EQ(1, front_end_do_config(nullptr, &t->fe_cfg[1]));
        EXPECT_EQ(1, front_end_init_config(nullptr));
        EXPECT_EQ(1, front_end_do_update(nullptr, nullptr));
        isp_aggregate_dev *fe2 = fe_take(ISP_FRONT_END_2);
        ASSERT_EQ(0, fe_top_dev_unregister(&fe_top_devs[1]));   // its gating's lock now fails
        EXPECT_NE(0, front_end_do_config(fe2, &t->fe_cfg[1]));
    }));
    const std::string log = log_text();
    for (const char *f : {"front_end_do_config", "front_end_init_config", "front_end_do_update"})
        EXPECT_NE(std::string::npos, log.find(std::string("[E/FRONT_END_DRV] <") + f + ",")) << f;
    // The names of the shared helpers must not appear as the logging function, or a reader of the
    // log could not tell which entry point failed.
    EXPECT_EQ(std::string::npos, log.find("<open_bracket,"));
    EXPECT_EQ(std::string::npos, log.find("<autogating,"));
    EXPECT_NE(std::string::npos, log.find("'priv->fe_top->ops->set_autogating(priv->fe_top,0x1ff)' failed"));
    t.reset();
}
