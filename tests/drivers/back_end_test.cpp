// Back-end aggregate on the booted firmware: taking a back end takes its
// pipe's blocks (temporal noise reduction on the first pipe only); applying a
// frame's back-end part programs them in the fixed order inside the
// clock-gating bracket; the end-of-frame update reads the colour, dynamic-
// range and colour-enhancement statistics the board measured.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/awbgain.h"
#include "drivers/back_end.h"
#include "drivers/be_top.h"
#include "drivers/cc.h"
#include "drivers/ce.h"
#include "drivers/drc.h"
#include "drivers/drivers_fixture.h"
#include "drivers/gamma.h"
#include "drivers/gcd.h"
#include "drivers/tnr.h"
#include "platform/log_level.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"
#include "support/golden.h"

namespace {

// The figures in the helpers derive from this size. 4160 / 16 is exactly 260, but 3120 / 16 is
// 195, which is odd, so the grid further down uses rows of 194 and leaves the rest to the last
// row. Fields that take a last index get W - 1 = 4159 or H - 1 = 3119.
constexpr uint16_t W = 4160, H = 3120;

// The pipeline control's default back-end entry of a use case.
void default_entry(cfg_tab_be_t *be)
{
    be->awbgain_cfg = {1, 1024, 1024, 1024, 1024};
    be_top_cfg_t &top = be->be_top_cfg;
    top.bayer = 1;
    top.tmp_ccir_seq = 0;
    top.tmp_conv_422 = 2;
    top.awb_enable = 1;
    top.input_source = 1;
    // The leading 1 is the to_use flag, followed by an origin of 0, 0 and the full frame size. The
    // failing-block test checks that this flag is still set when the sequence stops before the top
    // block.
    top.crop = {1, 0, 0, W, H};
    top.rgb2yuv = {1, {38, 75, 15, 490, 470, 64, 64, 458, 502}, {}};
    // The noise and green-channel blocks bypassed, as the default says.
    be->gcd_cfg.to_use = 1;
    be->gcd_cfg.bypass = {1, 1, {}};
    be->yuvnf_cfg.to_use = 1;
    be->yuvnf_cfg.bypass_cfg.to_use = 1;
    be->yuvnf_cfg.bypass_cfg.full_bypass = 1;
    be->tnr_cfg.to_use = 1;
    be->tnr_cfg.bypass = {1, 1};
}

// What the adapters put into a frame's table between frames.
void adapters(uint32_t p, cfg_tab_t *t, uint16_t seed)
{
    cc_basic_cfgtbl_t cb = {2, 2, {77, 150, 29}, 0, uint16_t(W - 1)};
    cc_dynamic_cfgtbl_t cd{};
    // The seed makes each caller's tables distinguishable: the two pipes use 10 and 11, the
    // alternation test uses 100 and 101. Several tests compare registers with values computed from
    // it, so changing a formula here means changing those expectations and the golden trace.
    for (int i = 0; i < CC_MATRIX_NUM; i++)
        cd.matrix[i] = uint16_t(seed + i);
    cd.desat_thr_1[0] = 100;
    cd.desat_thr_2[2] = 200;
    cd.hist_minval = 16;
    cd.hist_shift = 3;
    cd.bright_coef_ab = 0x400;
    cd.dark_coef_bc = 0x200;
    cd.pixy_value = 9;
    // ASSERT only returns from this helper, not from the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a half-filled table.
    ASSERT_EQ(0, cfg_tab_set_cc_enable(p, t, 1));
    ASSERT_EQ(0, cfg_tab_set_cc_basic(p, t, &cb));
    ASSERT_EQ(0, cfg_tab_set_cc_dynamic(p, t, &cd));

    // Static storage survives between calls, so the memset is what gives every pipe and round the
    // same zero starting point for the fields not set below.
    static ce_dynamic_reg_t ce;
    std::memset(&ce, 0, sizeof(ce));
    for (int i = 0; i < CE_HUE_NUM; i++) {
        ce.gain_along_hue[i] = uint8_t(seed + i);
        ce.grid_flag[i] = uint8_t(i & 1);
    }
    for (int i = 0; i < CE_GRID_NUM; i++)
        for (int k = 0; k < CE_GRID_BYTES; k++)
            ce.grid_info[i][k] = uint8_t(i + k);
    ce.mce_strength = 20;
    ce.gray_mid[4] = 40;
    ASSERT_EQ(0, cfg_tab_set_ce_enable(p, t, 1));
    ASSERT_EQ(0, cfg_tab_set_ce_basic(p, t, 2));
    ASSERT_EQ(0, cfg_tab_set_ce_dynamic(p, t, &ce));

    // A 16 by 16 grid: fifteen rows of 194 cover 2910 lines, leaving 3120 - 2910 = 210 for the
    // last row. Fifteen columns of 260 cover 3900, leaving 260, so the last column is no wider
    // than the others.
    cfg_drc_basic_out_struct db{};
    db.blk_byte_0 = db.blk_byte_1 = db.blk_byte_2 = 16;
    db.blk_half_2 = 194;   // H / 16 rounded down to even
    db.blk_half_3 = 260;   // W / 16
    db.blk_half_4 = uint16_t(H - 15 * 194);
    db.blk_half_5 = db.blk_half_6 = uint16_t(W - 15 * 260);
    db.stat_en = 1;
    db.stripe_half_0 = db.stripe_half_2 = uint16_t(W - 1);
    db.frm_width = W - 1;
    db.frm_height = H - 1;
    // Reciprocals in integer arithmetic, rounded down: the first half-word is 65536 / 260 = 252
    // and the last 65536 / 265 = 247. Each word is 2^26 / 50440 = 1330, where 50440 is the area of
    // one regular grid cell.
    for (int k = 0; k < 6; k++) {
        db.buf_half[k] = uint16_t(65536 / (260 + k));
        db.buf_word[k] = (1u << 26) / (260u * 194u);
    }
    static cfg_drc_dynamic_out_struct dd;
    for (int i = 0; i < DRC_CURVE_POINTS; i++) {
        dd.ra[i] = uint16_t(seed + 2 * i);
        dd.alpha[i] = uint16_t(seed + i);
    }
    for (int i = 0; i < DRC_RATHL_POINTS; i++) {
        dd.rathl_high[i] = int16_t(i / 8);
        dd.rathl_low[i] = int16_t(seed + i);
    }
    // The mask keeps every entry within ten bits, the width that the packed register halves hold.
    // With the small seeds used here the first entry is the seed itself, which the tests on the
    // averages rely on.
    for (int j = 0; j < DRC_AVERMAT_NUM; j++)
        dd.avermat[j] = uint16_t((seed + j) & 0x3FF);
    ASSERT_EQ(0, cfg_tab_set_drc_bypass(p, t, 0));
    ASSERT_EQ(0, cfg_tab_set_drc_basic(p, t, &db));
    ASSERT_EQ(0, cfg_tab_set_drc_dynamic(p, t, &dd));

    std::vector<uint32_t> lut(GAMMA_LUT_NUM);
    // The ramp restarts every GAMMA_POINTS entries, so the table is one curve repeated. Seed 100
    // gives 100, 131, 162 and so on, and entry 0 equals the seed, which the alternation test reads
    // back.
    for (uint32_t i = 0; i < GAMMA_LUT_NUM; i++)
        lut[i] = seed + 31 * (i % GAMMA_POINTS);
    ASSERT_EQ(0, cfg_tab_set_gamma_bypass(p, t, 0));
    ASSERT_EQ(0, cfg_tab_set_gamma_out(p, t, lut.data()));
}

isp_aggregate_dev *be_take(uint32_t id)
{
    // EXPECT is used because ASSERT needs a function returning void. A failed query is therefore
    // recorded and returned as null, and a failed get still returns the device, so callers that
    // depend on success must check for themselves.
    isp_aggregate_dev *be = back_end_dev_query(id);
    EXPECT_NE(nullptr, be);
    if (be != nullptr) {
        EXPECT_EQ(0, back_end_dev_get(be));
    }
    return be;
}

// The block names a trace touches, in order of first touch.
std::vector<std::string> block_order(const std::vector<std::string> &lines)
{
    std::vector<std::string> names;
    // A line such as "W ISP_CC_1+0x100 = ..." yields "ISP_CC_1": the two leading characters are
    // skipped and the name ends at the plus sign. Only neighbouring repeats are merged, so a block
    // that is touched again later appears again in the result.
    for (const std::string &l : lines) {
        std::string name = l.substr(2, l.find('+') - 2);
        if (names.empty() || names.back() != name)
            names.push_back(name);
    }
    return names;
}

// The aggregate's dump with the blocks' register rows (level I) off.
void quiet_dump(isp_aggregate_dev *be)
{
    uint32_t mask = *p_log_level;
    *p_log_level = mask & ~LOG_LEVEL_I;
    be->dev.ops->dump(&be->dev);
    *p_log_level = mask;
}

using BackEnd = DriversBoot;

}  // namespace

TEST_F(BackEnd, TakingABackEndTakesItsPipesBlocksAndTnrOnlyOnPipeOne)
{
    ASSERT_TRUE(in_task([] {
        isp_aggregate_dev *be1 = be_take(ISP_BACK_END_1);
        isp_aggregate_dev *be2 = be_take(ISP_BACK_END_2);
        ASSERT_TRUE(be1 && be2);
        for (int pipe = 0; pipe < 2; pipe++) {
            const back_end_priv &p = g_back_end_privs[pipe];
            const isp_block_dev *blocks[] = {p.awbgain, p.gcd, p.cc, p.drc, p.gamma, p.ce, p.yuvnf, p.sharpen, p.ie,
                                             p.be_top};
            // The identifiers stand in the same order as the pointers in the array above, so a
            // block added to one list must be added at the same place in the other.
            const uint32_t ids[2][10] = {{32, 34, 35, 9, 33, 36, 40, 37, 39, 41},
                                         {56, 58, 59, 11, 57, 60, 63, 61, 62, 64}};
            for (int i = 0; i < 10; i++) {
                ASSERT_NE(nullptr, blocks[i]) << pipe << " " << i;
                EXPECT_EQ(ids[pipe][i], blocks[i]->dev.id);
                EXPECT_EQ(1u, blocks[i]->dev.refcount);
            }
        }
        ASSERT_NE(nullptr, g_back_end_privs[0].tnr);
        EXPECT_EQ(uint32_t(ISP_TNR_1), g_back_end_privs[0].tnr->dev.id);
        EXPECT_EQ(2u, g_back_end_privs[0].tnr->dev.refcount);   // and the hardware table's
        EXPECT_EQ(nullptr, g_back_end_privs[1].tnr);
        // Putting the aggregate must both drop the references and clear the stored pointers. The
        // temporal noise block falls from 2 to 1, not to 0, because the hardware table keeps its
        // own reference.
        EXPECT_EQ(0, back_end_dev_put(be1));
        EXPECT_EQ(0, back_end_dev_put(be2));
        EXPECT_EQ(nullptr, g_back_end_privs[0].cc);
        EXPECT_EQ(nullptr, g_back_end_privs[0].tnr);
        EXPECT_EQ(0u, g_ccs[0].dev.refcount);
        EXPECT_EQ(1u, tnr_dev_query(ISP_TNR_1)->dev.refcount);
    }));
}

TEST_F(BackEnd, DefaultFrameOnBothPipesIsProgrammedInOrderInsideTheGating)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    for (uint32_t p = 0; p < 2; p++) {
        default_entry(&t->be_cfg[p]);
        ASSERT_NO_FATAL_FAILURE(adapters(p, t.get(), uint16_t(10 + p)));
    }
    cfg_tab_t *tp = t.get();
    // Both back ends are taken before the trace is cleared, because do_config works through the
    // block pointers that the get stores, and the recorded trace should hold nothing but the two
    // configurations.
    ASSERT_TRUE(in_task([] { be_take(ISP_BACK_END_1); be_take(ISP_BACK_END_2); }));
    clear_trace();
    ASSERT_TRUE(in_task([tp] {
        EXPECT_EQ(0, back_end_do_config(back_end_dev_query(ISP_BACK_END_1), &tp->be_cfg[0]));
        EXPECT_EQ(0, back_end_do_config(back_end_dev_query(ISP_BACK_END_2), &tp->be_cfg[1]));
    }));
    std::vector<std::string> all = trace();
    EXPECT_TRUE(matches_golden_file("drivers/golden/back_end_do_config.txt", all));

    // Pipe 2's first write opens its gating, and pipe 1 is configured completely before it, so
    // this line divides the trace into one part per pipe. If it were missing, the ranges built
    // from it would be meaningless, hence the ASSERT.
    auto split = std::find(all.begin(), all.end(), "W ISP_ISP_BE_2+0x0a0 = 0x00003fff");
    ASSERT_NE(all.end(), split);
    std::vector<std::string> first(all.begin(), split), second(split, all.end());
    EXPECT_EQ("W ISP_ISP_BE_1+0x0a0 = 0x00003fff", first.front());
    EXPECT_EQ("W ISP_ISP_BE_1+0x0a0 = 0x00000000", first.back());
    EXPECT_EQ("W ISP_ISP_BE_2+0x0a0 = 0x00000000", second.back());
    // In the back end's order; pipe 2 never reaches temporal noise.
    const std::vector<std::string> order1 = {"ISP_ISP_BE_1", "ISP_AWBGAIN_1", "ISP_GCD_1", "ISP_CC_1",
                                             "ISP_DRC_1",    "ISP_GAMMA_1",   "ISP_CE_1",  "ISP_YUVNF_1",
                                             "ISP_ISP_BE_1", "ISP_TNR_1",     "ISP_ISP_BE_1"};
    // Pipe 1 lists its top block three times: opening the gating, its own configuration, and
    // closing after temporal noise. Pipe 2 has no temporal noise block between the last two, so
    // block_order merges them into a single entry.
    const std::vector<std::string> order2 = {"ISP_ISP_BE_2", "ISP_AWBGAIN_2", "ISP_GCD_2", "ISP_CC_2",
                                             "ISP_DRC_2",    "ISP_GAMMA_2",   "ISP_CE_2",  "ISP_YUVNF_2",
                                             "ISP_ISP_BE_2"};
    EXPECT_EQ(order1, block_order(first));
    EXPECT_EQ(order2, block_order(second));

    // Everything was applied once: the same part again writes only the bracket.
    clear_trace();
    // Applying an entry clears its to_use flag in the caller's table, so the second call finds
    // nothing pending. A frame that should be applied again needs its flags set again.
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, back_end_do_config(back_end_dev_query(ISP_BACK_END_2), &tp->be_cfg[1])); }));
    const std::vector<std::string> bracket = {"W ISP_ISP_BE_2+0x0a0 = 0x00003fff", "W ISP_ISP_BE_2+0x0a0 = 0x00000000"};
    EXPECT_EQ(bracket, trace());
}

TEST_F(BackEnd, TwoDynamicUpdatesInARowAlternateTheDrcAndGammaCopies)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([] { be_take(ISP_BACK_END_1); }));
    const uint32_t drc = SIM_ISP_DRC_BASE[0], gamma = SIM_ISP_GAMMA_BASE[0];
    for (int round = 0; round < 2; round++) {
        ASSERT_NO_FATAL_FAILURE(adapters(0, tp, uint16_t(100 + round)));
        ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, back_end_do_config(back_end_dev_query(ISP_BACK_END_1), &tp->be_cfg[0])); }));
        // The first update after boot goes to copy 1 and the second returns to copy 0, so a new
        // table is written to the copy that was not selected before.
        uint32_t copy = round == 0 ? 1 : 0;
        // The mask 0x3C covers four copy-select bits, which must all flip together: 0x3C after
        // round 0 and 0 after round 1.
        EXPECT_EQ(copy ? 0x3Cu : 0u, sim_isp_reg_peek(drc) & 0x3Cu) << round;
        EXPECT_EQ(copy, sim_isp_reg_peek(gamma + 0x004) & 1u) << round;
        // The written copies hold this round's tables.
        uint32_t avermat0 = ((100u + round) << 16) | (101u + round);
        // Two averages share a word, the even entry in the upper half. Round 0 expects (100 << 16)
        // | 101 = 0x00640065 at offset 0x900, and round 1 expects 0x00650066 at 0x700.
        EXPECT_EQ(avermat0, sim_isp_reg_peek(drc + (copy ? 0x900 : 0x700))) << round;
        // The two gamma copies lie 0x200 apart, so round 0 looks at offset 0x300 and round 1 at
        // 0x100. The first entry is the bare seed.
        EXPECT_EQ(100u + round, sim_isp_reg_peek(gamma + 0x100 + 0x200 * copy)) << round;
    }
}

TEST_F(BackEnd, UpdateFillsTheReadBackTableWithTheMeasuredValues)
{
    // The scene has to be set before the simulated end of frame, which is when the statistics are
    // produced from it.
    sim_scene_current().luminance = 300.0;
    sim_scene_current().colour_temp_k = 3200.0;
    // A dynamic update first: the matrix read back must be the measured one,
    // not the table just written into the same copy.
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    ASSERT_NO_FATAL_FAILURE(adapters(1, t.get(), 7));
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, back_end_do_config(be_take(ISP_BACK_END_2), &tp->be_cfg[1])); }));
    sim_be_end_of_frame(1);
    static update_tab_t upd;
    // A non-zero fill makes an entry that the update never writes stand out, where a cleared table
    // could pass for a measured zero.
    std::memset(&upd, 0x55, sizeof(upd));
    clear_trace();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, back_end_do_update(back_end_dev_query(ISP_BACK_END_2), &upd.be_update[1])); }));
    const be_update_t &u = upd.be_update[1];
    for (int i = 0; i < CC_HIST_BINS; i++)
        EXPECT_EQ(sim_cc_hist_bin(1, i), u.cc_update.stat_hist[i]) << i;
    for (int j = 0; j < DRC_AVERMAT_NUM; j++)
        EXPECT_EQ(sim_drc_avermat(1, j), u.drc_update.avermat[j]) << j;
    for (int i = 0; i < CE_SS_BINS; i++)
        EXPECT_EQ(sim_ce_saturation_bin(1, i), u.ce_update.ss[i]) << i;
    for (int i = 0; i < CE_SHH_BINS; i++)
        EXPECT_EQ(sim_ce_hue_bin(1, i), u.ce_update.shh[i]) << i;
    // The scene shows through, and the registers did carry bits above the fields.
    EXPECT_GT(*std::max_element(u.cc_update.stat_hist, u.cc_update.stat_hist + CC_HIST_BINS), 100000u);
    // These bits above the fields prove that the equalities above really test the driver's
    // masking. If the simulator left them at zero, a read-back without masks would pass as well.
    EXPECT_NE(0u, sim_isp_reg_peek(SIM_ISP_CC_BASE[1] + 0x100) >> 20);
    EXPECT_NE(0u, sim_isp_reg_peek(SIM_ISP_CE_BASE[1] + 0x1500) >> 12);
    EXPECT_NE(0u, sim_isp_reg_peek(SIM_ISP_DRC_BASE[1] + 0x900) & 0xFC00FC00u);
    EXPECT_NE(7u, u.drc_update.avermat[0]);   // not what the table wrote

    std::vector<std::string> lines = trace();
    const std::vector<std::string> order = {"ISP_ISP_BE_2", "ISP_CC_2", "ISP_DRC_2", "ISP_CE_2", "ISP_ISP_BE_2"};
    EXPECT_EQ(order, block_order(lines));
    // Two gating writes, 64 colour histogram reads, one dynamic-range control read, 128 reads of
    // packed averages, then 256 and 64 colour-enhancement reads: 515 lines. The control read thus
    // follows one gating write and 64 reads, at index 65.
    EXPECT_EQ(2u + 64 + 1 + 128 + 256 + 64, lines.size());
    EXPECT_EQ("R ISP_DRC_2+0x000 -> 0x0000003e", lines[65]);   // statistics on, all copies 1
    // Only the first 20 characters are compared, because the value depends on the scene. Offset
    // 0x900 is copy 1, the one the control value just read selects.
    EXPECT_EQ(0, std::string(lines[66]).compare(0, 20, "R ISP_DRC_2+0x900 ->"));
}

TEST_F(BackEnd, AFailingBlockLeavesTheGatingOpenAndLaterEntriesPending)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    default_entry(&t->be_cfg[0]);
    ASSERT_NO_FATAL_FAILURE(adapters(0, t.get(), 1));
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([] { be_take(ISP_BACK_END_1); }));
    // The green-channel block of pipe 1 fails with 7.
    static gcd_ops failing;
    // The whole table is copied and one entry replaced, so the block's other operations keep
    // working. The original pointer must be restored, since the device object is global and
    // outlives this test.
    failing = *static_cast<const gcd_ops *>(g_gcds[0].ops);
    failing.do_config = [](isp_block_dev *, gcd_cfg_t *) { return 7; };
    const void *saved = g_gcds[0].ops;
    g_gcds[0].ops = &failing;
    clear_trace();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(7, back_end_do_config(back_end_dev_query(ISP_BACK_END_1), &tp->be_cfg[0])); }));
    g_gcds[0].ops = saved;
    const std::vector<std::string> order = {"ISP_ISP_BE_1", "ISP_AWBGAIN_1"};
    EXPECT_EQ(order, block_order(trace()));
    EXPECT_EQ(0x3fffu, sim_isp_reg_peek(SIM_ISP_BE_TOP_BASE[0] + 0xA0));
    // The flags show where the sequence stopped: white balance ran before the failure and is
    // cleared, while colour correction and the crop come later and stay pending for another call.
    EXPECT_EQ(0u, tp->be_cfg[0].awbgain_cfg.to_use);
    EXPECT_EQ(1u, tp->be_cfg[0].cc_cfg.to_use);
    EXPECT_EQ(1u, tp->be_cfg[0].be_top_cfg.crop.to_use);
    EXPECT_NE(std::string::npos, log_text().find("'priv->gcd->ops->do_config(priv->gcd, &table->gcd_cfg)' failed"));
}

TEST_F(BackEnd, PipeOneWithoutTnrAppliesTheOthersThenRefuses)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    default_entry(&t->be_cfg[0]);
    cfg_tab_t *tp = t.get();
    clear_trace();
    ASSERT_TRUE(in_task([tp] {
        // Unregistering the block makes the lookup inside the get fail. The get reports 1 but does
        // not roll back the blocks it already took, which is why do_config can still program them
        // before it reaches the null pointer.
        ASSERT_EQ(0, hw_unregister(&tnr_dev_query(ISP_TNR_1)->dev));
        isp_aggregate_dev *be1 = back_end_dev_query(ISP_BACK_END_1);
        EXPECT_EQ(1, back_end_dev_get(be1));
        EXPECT_EQ(1u, g_bes[0].dev.refcount);   // taken before, kept
        EXPECT_EQ(1, back_end_do_config(be1, &tp->be_cfg[0]));
        quiet_dump(be1);
    }));
    EXPECT_EQ("W ISP_ISP_BE_1+0x0a0 = 0x00003fff", trace().front());
    EXPECT_EQ(0x3fffu, sim_isp_reg_peek(SIM_ISP_BE_TOP_BASE[0] + 0xA0));
    EXPECT_EQ(uint32_t(W - 1) << 16, sim_isp_reg_peek(SIM_ISP_BE_TOP_BASE[0] + 0x20));   // be_top applied
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == priv->tnr' failed"));
    EXPECT_NE(std::string::npos, log.find("> is emptytnr\r\n"));
}

TEST_F(BackEnd, ClockThroughputPassesToTheTopWhichIgnoresIt)
{
    // The upper half is preset to show that the write is a read-modify-write which preserves it.
    // The low half becomes 0xFFFF whatever rate is passed; 480 would have been 0x01E0. The null
    // device adds no line to the trace.
    sim_isp_reg_poke(SIM_ISP_BE_TOP_BASE[0], 0x12340000);
    ASSERT_TRUE(in_task([] {
        isp_aggregate_dev *be1 = be_take(ISP_BACK_END_1);
        EXPECT_EQ(0, back_end_set_clk(be1, 480));
        EXPECT_EQ(1, back_end_set_clk(nullptr, 480));
    }));
    EXPECT_EQ(0x1234FFFFu, sim_isp_reg_peek(SIM_ISP_BE_TOP_BASE[0]));
    const std::vector<std::string> expect = {"R ISP_ISP_BE_1+0x000 -> 0x12340000", "W ISP_ISP_BE_1+0x000 = 0x1234ffff"};
    EXPECT_EQ(expect, trace());
}

// do_update checks its device and back-end top first and opens the gating
// as always; a missing table stops it where the first read-back would be
// written through it, the gating left open as by any failed step.
TEST_F(BackEnd, UpdateWithoutATableStopsAtTheFirstReadBack)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, back_end_do_update(be_take(ISP_BACK_END_2), nullptr));
        static isp_aggregate_dev bare = {};   // no private record, no back-end top
        bare.dev.id = ISP_BACK_END_2;
        EXPECT_EQ(1, back_end_do_update(&bare, nullptr));
    }));
    const std::vector<std::string> expect = {"W ISP_ISP_BE_2+0x0a0 = 0x00003fff"};
    EXPECT_EQ(expect, trace());
    const std::string log = log_text();
    // The entry point's tag ends with "> ", so adding 2 gives the position where its message
    // starts. Comparing positions ties each failure text to that very log line, and searching from
    // table + 1 finds the second call's line.
    const size_t table = log.find("<back_end_do_update,");
    ASSERT_NE(std::string::npos, table);
    EXPECT_EQ(log.find("'NULL == table' failed"), log.find("> ", table) + 2);
    const size_t top = log.find("<back_end_do_update,", table + 1);
    ASSERT_NE(std::string::npos, top);
    EXPECT_EQ(log.find("'NULL == priv->be_top' failed"), log.find("> ", top) + 2);
}

// A missing table or device is refused by do_config before anything is
// written.
TEST_F(BackEnd, MissingArgumentsAreRefusedWithoutAWrite)
{
    ASSERT_TRUE(in_task([] {
        isp_aggregate_dev *be2 = be_take(ISP_BACK_END_2);
        EXPECT_EQ(1, back_end_do_config(be2, nullptr));
        EXPECT_EQ(1, back_end_do_config(nullptr, nullptr));
        EXPECT_EQ(1, back_end_do_update(nullptr, nullptr));
    }));
    EXPECT_TRUE(trace().empty());
    // The dumps come after the check for an empty trace, because register reads are traced as well
    // as writes.
    ASSERT_TRUE(in_task([] {
        quiet_dump(back_end_dev_query(ISP_BACK_END_2));
        // One block's rows, at level I.
        g_gammas[1].dev.ops->dump(&g_gammas[1].dev);
    }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == table' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == dev' failed"));
    // Pipe 2's dump runs through its blocks' dumps and ends at the missing tnr.
    EXPECT_NE(std::string::npos, log.find("[I/GAMMA_DRV] <gamma_dump,"));
    EXPECT_NE(std::string::npos, log.find("1    00048C    00000000"));
    EXPECT_NE(std::string::npos, log.find("> is emptytnr\r\n"));
    EXPECT_EQ(std::string::npos, log.find("is emptyawbgain"));
}

TEST_F(BackEnd, ResetPartWritesOnlyTheGatingBracket)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    std::memset(&t->be_cfg[0], 0x5A, sizeof(cfg_tab_be_t));   // the data behind the flags is left alone
    cfg_tab_be_reset(&t->be_cfg[0]);
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, back_end_do_config(be_take(ISP_BACK_END_1), &tp->be_cfg[0])); }));
    const std::vector<std::string> expect = {"W ISP_ISP_BE_1+0x0a0 = 0x00003fff", "W ISP_ISP_BE_1+0x0a0 = 0x00000000"};
    EXPECT_EQ(expect, trace());
    // The fill pattern survives in the payload, so a reset table must not be read without looking
    // at its flags. The white balance enable has no flag of its own here: reset stores -1, and
    // do_config writes nothing for it.
    EXPECT_EQ(0x5A5A5A5Au, tp->be_cfg[0].cc_cfg.bypass_cfg.cc_en);
    EXPECT_EQ(-1, tp->be_cfg[0].be_top_cfg.awb_enable);
}

// The checks and the clock gating every entry point shares log under the
// entry point's name.
TEST_F(BackEnd, SharedStepsLogUnderTheEntryPoint)
{
    // Static, so that the lambda without captures can reach it. It is released by hand at the end,
    // as it would otherwise live until the program exits.
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, back_end_do_config(nullptr, &t->be_cfg[1]));
        EXPECT_EQ(1, back_end_set_clk(nullptr, 480));
        EXPECT_EQ(1, back_end_do_update(nullptr, nullptr));
        isp_aggregate_dev *be2 = be_take(ISP_BACK_END_2);
        // The back end still holds its pointer to the top block, so do_config passes its argument
        // checks and fails only at the gating call, reaching the second shared helper.
        ASSERT_EQ(0, be_top_dev_unregister(&g_bes[1]));   // its gating's lock now fails
        EXPECT_NE(0, back_end_do_config(be2, &t->be_cfg[1]));
    }));
    const std::string log = log_text();
    for (const char *f : {"back_end_do_config", "back_end_set_clk", "back_end_do_update"})
        EXPECT_NE(std::string::npos, log.find(std::string("[E/BACK_END_DRV] <") + f + ",")) << f;
    // The helpers' own names must not appear as the log tag; a message from a shared step has to
    // carry the name of the entry point that was called.
    EXPECT_EQ(std::string::npos, log.find("<checked_priv,"));
    EXPECT_EQ(std::string::npos, log.find("<autogating,"));
    EXPECT_NE(std::string::npos, log.find("'priv->be_top->ops->set_autogating(priv->be_top,0x3fff)' failed"));
    t.reset();
}
