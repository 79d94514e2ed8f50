// The front-end blocks one by one: what each entry makes its block write,
// what stays pending after a failure, and what is refused.
#include <cstring>
#include <string>
#include <vector>

#include "drivers/bas.h"
#include "drivers/blc.h"
#include "drivers/degamma.h"
#include "drivers/dpcc.h"
#include "drivers/drivers_fixture.h"
#include "drivers/fe_top.h"
#include "drivers/lsc.h"
#include "drivers/rawnf.h"
#include "drivers/stat_dis.h"
#include "hal/bas_hal.h"
#include "hal/blc_hal.h"
#include "hal/degamma_hal.h"
#include "hal/dpcc_hal.h"
#include "hal/lsc_hal.h"
#include "hal/stat_dis_hal.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

// The cast is unchecked, so the type named must be the ops table that the device's own block uses.
// A mismatched pair still compiles and calls through the wrong table.
template <typename Ops>
const Ops *ops_of(const isp_block_drv &d)
{
    return static_cast<const Ops *>(d.ops);
}

using FeBlocks = DriversBoot;

}  // namespace

TEST_F(FeBlocks, BlackLevelAppliesSetGroupsAndKeepsAFailedOnePending)
{
    // Static because the lambda given to in_task captures nothing and can only reach objects with
    // static storage. The other tests hold their entries the same way.
    static blc_cfg_t e;
    // A static object keeps its contents if the test is repeated in one process, so it is cleared
    // by hand before the fields are set.
    std::memset(&e, 0, sizeof(e));
    e.ctrl = 1;
    // The driver takes -1 as nothing to write: the expected trace has no line for register 0x004,
    // although the register layer's blc_set_samples would write it.
    e.samples = -1;
    e.window[0].to_use = 2;   // only 1 counts as set
    e.window[0].word[0] = 9;
    e.fixed = {1, {10, 11, 12, 13}};
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<blc_ops>(blc_devs[0])->do_config(&blc_devs[0], &e)); }));
    const std::vector<std::string> expect = {
        "W ISP_BLC_1+0x000 = 0x00000001", "W ISP_BLC_1+0x028 = 0x0000000a", "W ISP_BLC_1+0x02c = 0x0000000b",
        "W ISP_BLC_1+0x030 = 0x0000000c", "W ISP_BLC_1+0x034 = 0x0000000d"};
    // The whole trace is compared, so an extra access or a changed order fails too. The levels 10
    // to 13 appear as 0x0a to 0x0d at 0x028 to 0x034.
    EXPECT_EQ(expect, trace());
    // Applied groups are marked as consumed, ctrl with -1 and fixed with to_use 0. The window flag
    // of 2 was skipped, so it is left as it was.
    EXPECT_EQ(-1, e.ctrl);
    EXPECT_EQ(0u, e.fixed.to_use);
    EXPECT_EQ(2u, e.window[0].to_use);

    // Groups are consumed one at a time. The control word goes through and becomes -1, then 19
    // samples are refused and stay in the entry, so a failing call can still have changed part of
    // the hardware.
    e.ctrl = 1;
    e.samples = 19;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, ops_of<blc_ops>(blc_devs[0])->do_config(&blc_devs[0], &e)); }));
    EXPECT_EQ(-1, e.ctrl);
    EXPECT_EQ(19, e.samples);
    std::string log = log_text();
    // The message prints the count in hexadecimal, so 19 shows as 13.
    EXPECT_NE(std::string::npos, log.find("[blc_drv_set_samples]: input params is invalid, ctrl = 13!!"));
    EXPECT_NE(std::string::npos, log.find("[blc_drv_do_config]: blc_set_samples fail!!"));
}

TEST_F(FeBlocks, BlackLevelSettersRefusePipeTwoAndMissingTable)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    // A copy taken before the refused calls. The comparison below shows that none of them changed
    // the table in part before returning -1.
    cfg_tab_t before = *t;
    const uint32_t v[4] = {1, 2, 3, 4};
    EXPECT_EQ(-1, cfg_tab_set_blc_mode(2, t.get(), BLC_FIX_MODE));
    EXPECT_EQ(-1, cfg_tab_set_blc_config(2, t.get(), v));
    EXPECT_EQ(-1, cfg_tab_set_blc_config(0, nullptr, v));
    EXPECT_EQ(-1, cfg_tab_set_dgamma_bypass(2, t.get(), 1));
    EXPECT_EQ(-1, cfg_tab_set_dgamma_config(0, t.get(), 0, nullptr));
    EXPECT_EQ(0, std::memcmp(&before, t.get(), sizeof(before)));
    // On a reset table the mode ORs into -1 and leaves it unset.
    EXPECT_EQ(0, cfg_tab_set_blc_mode(0, t.get(), BLC_FIX_MODE));
    EXPECT_EQ(-1, t->fe_cfg[0].blc_cfg.ctrl);
}

TEST_F(FeBlocks, FrontEndTopStaticEntryAndBayerOredIn)
{
    static fe_top_cfg_t e;
    e.control = 1;
    // Crop values share registers in pairs: 8191 is 0x1fff, so two of them make 0x1fff1fff. The
    // two windows use one register per value instead, as with 4207 written alone as 0x106f.
    e.crop = {1, 8191, 8191, 8191, 8191};
    e.acq_window = {1, 0, 0, 4207, 3119};
    e.out_window = {1, 1, 2, 3, 4};
    // The order lands at bit 3 by read-modify-write: 2 << 3 is 0x10, and ORed with the control
    // value 1 it gives 0x11. Control must therefore be written first, or its plain write would
    // wipe the order.
    e.bayer = 2;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<fe_top_ops>(fe_top_devs[1])->do_config(&fe_top_devs[1], &e)); }));
    const std::vector<std::string> expect = {
        "W ISP_ISP_FE_2+0x010 = 0x00000001", "W ISP_ISP_FE_2+0x020 = 0x1fff1fff", "W ISP_ISP_FE_2+0x024 = 0x1fff1fff",
        "W ISP_ISP_FE_2+0x030 = 0x00000000", "W ISP_ISP_FE_2+0x034 = 0x00000000", "W ISP_ISP_FE_2+0x038 = 0x0000106f",
        "W ISP_ISP_FE_2+0x03c = 0x00000c2f", "W ISP_ISP_FE_2+0x040 = 0x00000001", "W ISP_ISP_FE_2+0x044 = 0x00000002",
        "W ISP_ISP_FE_2+0x048 = 0x00000003", "W ISP_ISP_FE_2+0x04c = 0x00000004", "R ISP_ISP_FE_2+0x010 -> 0x00000001",
        "W ISP_ISP_FE_2+0x010 = 0x00000011"};
    EXPECT_EQ(expect, trace());
    EXPECT_EQ(-1, e.control);
    EXPECT_EQ(0u, e.crop.to_use + e.acq_window.to_use + e.out_window.to_use);
    // Here 4 is the consumed mark, not -1 or 0 as for the other fields, because the orders used in
    // this test, 1 and 2, are ordinary values.
    EXPECT_EQ(4u, e.bayer);

    // The Bayer bits are not cleared first: a second order ORs into the first.
    clear_trace();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, ops_of<fe_top_ops>(fe_top_devs[1])->set_bayer(&fe_top_devs[1], 1));
        EXPECT_EQ(-1, ops_of<fe_top_ops>(fe_top_devs[1])->set_control(&fe_top_devs[1], -5));
        EXPECT_EQ(-1, ops_of<fe_top_ops>(fe_top_devs[1])->set_autogating(nullptr, 0x1ff));
    }));
    // The earlier 0x11 ORed with 1 << 3 gives 0x19, so bits of both orders are now set.
    EXPECT_EQ(0x19u, peek(SIM_ISP_FE_TOP_BASE[1], 0x10));
    // One read and one write, both from set_bayer. The refused control value and the missing
    // device reach no register.
    EXPECT_EQ(2u, trace().size());
}

// set_bayer goes straight to the lock, which refuses a missing device with
// 1; set_autogating checks for the device itself (-1).
TEST_F(FeBlocks, FrontEndTopBayerWithoutADeviceFailsAtTheLock)
{
    // The results are stored in statics and checked outside the task, since the lambda cannot
    // capture locals.
    static int bayer, gating;
    ASSERT_TRUE(in_task([] {
        bayer = ops_of<fe_top_ops>(fe_top_devs[0])->set_bayer(nullptr, 1);
        gating = ops_of<fe_top_ops>(fe_top_devs[0])->set_autogating(nullptr, 0x1ff);
    }));
    EXPECT_EQ(1, bayer);
    EXPECT_EQ(-1, gating);
    EXPECT_TRUE(trace().empty());
    const std::string log = log_text();
    const size_t at = log.find("[E/FE_TOP_DRV] <fe_top_set_bayer,");
    ASSERT_NE(std::string::npos, at) << log;
    // Both searches look for the next line end, one from the start of the entry and one from the
    // lock message. Equal positions mean that the message is on the same log line as the
    // fe_top_set_bayer prefix, not in a later entry.
    EXPECT_EQ(log.find('\n', at), log.find('\n', log.find("'hw_lock(&dev->dev)' failed", at))) << log;
    EXPECT_EQ(1u, count_of(log, "input pointer is NULL!!")) << log;   // set_autogating's only
}

TEST_F(FeBlocks, DegammaWritesCurvesThenSelectsTheActiveOne)
{
    static degamma_cfg_t e;
    e.mode = DEGAMMA_MODE_ENABLE;
    e.active_curve = 1;
    e.lutscl = 0x100;
    // Only curves with to_use set are uploaded, so curve 0 adds nothing to the 288 curve writes
    // counted below.
    e.lut[0].to_use = 0;
    e.lut[1].to_use = 1;
    for (uint32_t i = 0; i < 288; i++)
        e.lut[1].curve[i] = 0x1000 + i;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<degamma_ops>(degamma_devs[0])->do_config(&degamma_devs[0], &e)); }));
    std::vector<std::string> lines = trace();
    // Mode and scale come first, then 288 curve words, then the select.
    ASSERT_EQ(2u + 288u + 1u, lines.size());
    EXPECT_EQ("W ISP_DGAMMA_1+0x000 = 0x00000001", lines[0]);
    EXPECT_EQ("W ISP_DGAMMA_1+0x00c = 0x00000100", lines[1]);
    // One pass of ascending k over the three tables of curve 1.
    EXPECT_EQ("W ISP_DGAMMA_1+0x600 = 0x00001000", lines[2]);
    // The 288 words split into three tables of 96, each 0x180 bytes long. Word 96 is 0x1060 and
    // opens the second table at 0x780, word 192 is 0x10c0 and opens the third at 0x900, and word
    // 287 ends it at 0xa7c.
    EXPECT_EQ("W ISP_DGAMMA_1+0x780 = 0x00001060", lines[3]);
    EXPECT_EQ("W ISP_DGAMMA_1+0x900 = 0x000010c0", lines[4]);
    EXPECT_EQ("W ISP_DGAMMA_1+0xa7c = 0x0000111f", lines[289]);
    // The select is the last write, after the whole curve is in place. Selecting earlier would
    // make a half-written curve the active one.
    EXPECT_EQ("W ISP_DGAMMA_1+0x008 = 0x00000001", lines.back());
    EXPECT_EQ(DEGAMMA_UNSET, e.mode);
    EXPECT_EQ(DEGAMMA_UNSET, e.active_curve);
    EXPECT_EQ(-1, e.lutscl);
    EXPECT_EQ(0, e.lut[1].to_use);

    clear_trace();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, ops_of<degamma_ops>(degamma_devs[0])->set_lut(&degamma_devs[0], DEGAMMA_CURVE_NONE, &e.lut[0]));
        // The first application consumed every request, so applying the same entry again succeeds
        // without touching a register.
        EXPECT_EQ(0, ops_of<degamma_ops>(degamma_devs[0])->do_config(&degamma_devs[0], &e));   // nothing pending
    }));
    EXPECT_TRUE(trace().empty());

    std::unique_ptr<cfg_tab_t> t = fresh_table();
    std::vector<uint32_t> curve(288, 7);
    // Curve number 7 is accepted and stored in slot 1, so the setter does not refuse numbers
    // beyond the two slots.
    EXPECT_EQ(0, cfg_tab_set_dgamma_config(1, t.get(), 7, curve.data()));
    EXPECT_EQ(1, t->fe_cfg[1].degamma_cfg.lut[1].to_use);
    EXPECT_EQ(0, t->fe_cfg[1].degamma_cfg.lut[0].to_use);
}

TEST_F(FeBlocks, BinningScalerCoefficientTableModeBitsAndStep)
{
    ASSERT_EQ(170u, bas_coeff.count);
    // The mode register starts with other bits set, so the test can see whether they survive. Mode
    // 6 on top of 0xF4 must give 0xF6; a plain write would leave 0x06.
    sim_isp_reg_poke(SIM_ISP_BAS_BASE[0] + 0x0, 0xF4);   // bit 2 and bits above set
    static bas_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.mode = 6;
    e.vfilter_sel = -1;
    e.inc = {1, {}, 0x60000, 0x40000};
    e.active_coef = 7;
    // init_config runs first, so its coefficient writes fill the first 170 trace lines and the
    // entry's five accesses follow. The refused set_coef adds none.
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, ops_of<bas_ops>(bas_devs[0])->init_config(&bas_devs[0]));
        EXPECT_EQ(0, ops_of<bas_ops>(bas_devs[0])->do_config(&bas_devs[0], &e));
        EXPECT_EQ(-1, ops_of<bas_ops>(bas_devs[0])->set_coef(&bas_devs[0], 6, &e.coef[0]));
    }));
    std::vector<std::string> lines = trace();
    ASSERT_EQ(170u + 2u + 3u, lines.size());
    EXPECT_EQ("W ISP_BAS_1+0x100 = 0x00001000", lines[0]);
    EXPECT_EQ("W ISP_BAS_1+0x684 = 0x00022557", lines[169]);
    // The coefficient tables at 0x500 and 0x600 must hold the same 34 words. The last one sits at
    // 0x600 + 4 * 33 = 0x684, the final line of the initial load.
    for (uint32_t i = 0; i < 34; i++)
        EXPECT_EQ(peek(SIM_ISP_BAS_BASE[0], 0x500 + 4 * i), peek(SIM_ISP_BAS_BASE[0], 0x600 + 4 * i));
    EXPECT_EQ(0x63A3A0Cu, peek(SIM_ISP_BAS_BASE[0], 0x440));
    EXPECT_EQ("W ISP_BAS_1+0x000 = 0x000000f6", lines[171]);
    EXPECT_EQ("W ISP_BAS_1+0x01c = 0x00000007", lines.back());
    EXPECT_EQ(0, e.inc.to_use);
    // Unlike mode and inc, active_coef is not reset after use, so it still holds 7.
    EXPECT_EQ(7, e.active_coef);
    EXPECT_EQ(-1, e.mode);
}

TEST_F(FeBlocks, LensShadingUploadsAlternateAndAreMasked)
{
    static lsc_lut_cfg_t lut;
    // Each channel gets its own range of values, so a word that ends up in the wrong channel or
    // position shows in the checks.
    for (uint32_t ch = 0; ch < 4; ch++)
        for (uint32_t i = 0; i < LSC_PLANE_SAMPLES; i++)
            lut.sample[ch][i] = (ch << 12) + i;
    lut.sample[0][0] = 0xDEAD0001;   // a high half must not reach the neighbour
    static lsc_cfg_t e;
    e.mode = 1;
    e.sample_table = &lut;
    e.grad.to_use = 0;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<lsc_ops>(lsc_devs[1])->do_config(&lsc_devs[1], &e)); }));
    // The driver reads the select, fills the other table and then switches to it. The first upload
    // thus goes to table 1, whose words begin at 204, and the next one returns to table 0.
    EXPECT_EQ(1u, peek(SIM_ISP_LSC_BASE[1], 0x74));
    for (int ch = 0; ch < 4; ch++)
        EXPECT_EQ(204u, sim_lsc_port_writes(1, ch));
    // The even sample fills the low half and the odd one the high half. Sample 0 is masked to
    // 0x0001, so the 0xDEAD above it does not spoil sample 1.
    EXPECT_EQ(0x00010001u, sim_lsc_lut_word(1, 0, 204));          // samples 0 and 1
    EXPECT_EQ((3u << 12) + 22u, sim_lsc_lut_word(1, 3, 204 + 11)); // sample 22 alone
    EXPECT_EQ(nullptr, e.sample_table);
    EXPECT_EQ(LSC_MODE_UNSET, e.mode);

    // The first application cleared the pointer, so it has to be set again for a second upload.
    // The entry holds only the pointer, and the table must stay valid until the entry is applied.
    e.sample_table = &lut;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<lsc_ops>(lsc_devs[1])->do_config(&lsc_devs[1], &e)); }));
    EXPECT_EQ(0u, peek(SIM_ISP_LSC_BASE[1], 0x74));
    EXPECT_EQ(408u, sim_lsc_port_writes(1, 2));

    // A select the hardware cannot hold refuses the upload and keeps it pending.
    sim_isp_reg_poke(SIM_ISP_LSC_BASE[1] + 0x74, 2);
    e.sample_table = &lut;
    clear_trace();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, ops_of<lsc_ops>(lsc_devs[1])->do_config(&lsc_devs[1], &e)); }));
    EXPECT_EQ(&lut, e.sample_table);
    // The port count is still 408, two uploads of 204. The select is checked before the first
    // table word goes out, as the single read in the trace also shows.
    EXPECT_EQ(408u, sim_lsc_port_writes(1, 0));
    EXPECT_EQ(std::vector<std::string>{"R ISP_LSC_2+0x074 -> 0x00000002"}, trace());
    EXPECT_NE(std::string::npos, log_text().find("[lsc_drv_config_table]: lsc table id out of range!!"));
}

// Sample 22 of a row is alone in its word: it goes as it stands, high half
// and all, through the driver and through the register layer.
TEST_F(FeBlocks, LensShadingLoneSampleIsWrittenAsItStands)
{
    static lsc_lut_cfg_t lut;
    for (uint32_t ch = 0; ch < 4; ch++)
        for (uint32_t i = 0; i < LSC_PLANE_SAMPLES; i++)
            lut.sample[ch][i] = i;
    lut.sample[0][22] = 0xBEEF0016u;                  // row 0
    // Row 16 is the last row, and its lone sample lands in the last word of the table, 16 * 12 +
    // 11 = 203. The value has only a high half, so masking would turn it into zero.
    lut.sample[2][16 * 23 + 22] = 0x00010000u;        // row 16
    struct Case {
        const char *what;
        uint32_t pipe;
        int (*upload)(uint32_t pipe);
    };
    // The same table goes through both implementations, on different pipes, so neither case can
    // pass on words left by the other.
    static const Case cases[] = {
        {"driver", 1,
         [](uint32_t pipe) { return ops_of<lsc_ops>(lsc_devs[pipe])->config_table(&lsc_devs[pipe], &lut); }},
        {"register layer", 0, [](uint32_t pipe) { return lsc_config_table(SIM_ISP_LSC_BASE[pipe], &lut); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The loop variable cannot be captured either, so the case reaches the task through a
        // static pointer that is set anew on each pass.
        static const Case *cur;
        cur = &c;
        sim_isp_reg_poke(SIM_ISP_LSC_BASE[c.pipe] + 0x74, 1);   // the upload goes to LUT 0
        ASSERT_TRUE(in_task([] { EXPECT_EQ(0, cur->upload(cur->pipe)); }));
        EXPECT_EQ(0xBEEF0016u, sim_lsc_lut_word(c.pipe, 0, 11));
        EXPECT_EQ(0x00010000u, sim_lsc_lut_word(c.pipe, 2, 16 * 12 + 11));
        // Word 10 holds samples 20 and 21, that is 0x14 in the low half and 0x15 in the high half.
        EXPECT_EQ(0x00150014u, sim_lsc_lut_word(c.pipe, 0, 10));   // pairs as before
    }
}

TEST_F(FeBlocks, DefectPixelModeTableMethodSetsAndTuningImage)
{
    static dpcc_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.mode = 1;
    // The -1 fields are requests left unset. The zeroed entry does not do this by itself, because
    // 0 would count as a value here.
    e.dpcc_output_mode = -1;
    e.set_use = -1;
    e.bpt_ctrl = -1;
    e.bp_num = 3;
    // The entry stores only a pointer to the defect list, so the list must outlive the call that
    // applies it.
    static const uint16_t bpt[3] = {0x11, 0x22, 0x33};
    e.bpt = bpt;
    e.method_set[1].to_use = 1;
    e.method_set[1].check[6] = 1;      // check 3
    e.method_set[1].check[7] = 0x47;
    e.method_set[0].to_use = 1;
    e.method_set[0].check[17] = 1;     // check 8
    e.method_set[0].check[18] = 3;
    e.method_set[0].check[20] = 1;     // check 9
    e.method_set[0].check[21] = 5;
    // Check 3 of the second set keeps its parameters at 0x34. The bits preset here must survive
    // when 0x47 is merged in, which gives 0xFF00FFC7.
    sim_isp_reg_poke(SIM_ISP_DPCC_BASE[0] + 0x34, 0xFF00FFC0);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<dpcc_ops>(dpcc_devs[0])->do_config(&dpcc_devs[0], &e)); }));
    EXPECT_EQ(5u, peek(SIM_ISP_DPCC_BASE[0], 0x00));
    EXPECT_EQ(0xFF00FFC7u, peek(SIM_ISP_DPCC_BASE[0], 0x34));
    // Entry index 1 is method set 2, with its flags at 0x10, and index 0 is set 1, with its flags
    // at 0x0C. There the enable bits of checks 8 and 9 combine to 0x0810.
    EXPECT_EQ(0x0001u, peek(SIM_ISP_DPCC_BASE[0], 0x10));
    EXPECT_EQ(0x0810u, peek(SIM_ISP_DPCC_BASE[0], 0x0C));
    // The number of defect pixels is written shifted left by two, so 3 becomes 12.
    EXPECT_EQ(3u << 2, peek(SIM_ISP_DPCC_BASE[0], 0x58));
    EXPECT_EQ(3u, sim_dpcc_bpt_writes(0));
    EXPECT_EQ(0x33u, sim_dpcc_bpt_word(0, 2));
    EXPECT_EQ(-1, e.bp_num);
    EXPECT_EQ(nullptr, e.bpt);
    EXPECT_EQ(DPCC_MODE_UNSET, e.mode);

    e.mode = 3;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, ops_of<dpcc_ops>(dpcc_devs[0])->do_config(&dpcc_devs[0], &e));
        EXPECT_EQ(-1, ops_of<dpcc_ops>(dpcc_devs[0])->set_method_set(&dpcc_devs[0], 4, &e.method_set[0]));
        // Method sets are numbered from 1 when called directly, so 0 is refused just like 4.
        EXPECT_EQ(-1, ops_of<dpcc_ops>(dpcc_devs[0])->set_method_set(&dpcc_devs[0], 0, &e.method_set[0]));
        EXPECT_EQ(-1, ops_of<dpcc_ops>(dpcc_devs[0])->enable(nullptr, 1));
    }));
    // The refused mode stays in the entry, so it is still pending for the next application.
    EXPECT_EQ(3, e.mode);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[dpcc_drv_enable]: dpcc mode out of range!!"));
    EXPECT_NE(std::string::npos, log.find("[dpcc_drv_set_method_set]: use mode out of range!!"));

    std::unique_ptr<cfg_tab_t> t = fresh_table();
    uint32_t img[24] = {};
    EXPECT_EQ(-1, cfg_tab_set_dpcc_config(2, t.get(), img));
    EXPECT_EQ(0u, t->fe_cfg[0].dpcc_cfg.tuning_to_use + t->fe_cfg[1].dpcc_cfg.tuning_to_use);
}

TEST_F(FeBlocks, RawNoiseImageAndSpatialStrength)
{
    static rawnf_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.mode = -1;
    // Three spatial values are written ahead of the image. The image runs from 0x000 to 0x084, so
    // where both cover a register the image has the last word.
    e.spatial = {1, {7, 8, 9}, -1, {}};
    e.image_to_use = 1;
    for (uint32_t i = 0; i < 34; i++)
        e.reg_out[i] = 0x100 + i;
    sim_isp_reg_poke(SIM_ISP_RAWNF_BASE[1] + 0x68, 0x77);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<rawnf_drv_ops>(rawnf_drvs[1])->do_config(&rawnf_drvs[1], &e)); }));
    std::vector<std::string> lines = trace();
    ASSERT_EQ(3u + 34u, lines.size());
    EXPECT_EQ("W ISP_RAWNF_2+0x00c = 0x00000009", lines[2]);
    EXPECT_EQ("W ISP_RAWNF_2+0x000 = 0x00000100", lines[3]);
    EXPECT_EQ("W ISP_RAWNF_2+0x084 = 0x00000121", lines.back());
    EXPECT_EQ(0u, e.spatial.to_use);
    EXPECT_EQ(0, e.image_to_use);
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    EXPECT_EQ(-1, cfg_tab_set_rawnf_config(2, t.get(), e.reg_out));
    EXPECT_EQ(0, t->fe_cfg[0].rawnf_cfg.image_to_use + t->fe_cfg[1].rawnf_cfg.image_to_use);
}

TEST_F(FeBlocks, DisEntryFlagGatesEverythingAndSegmentsStay)
{
    static stat_dis_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    // With to_use 0 the pending config of 5 is ignored and the call still returns 0.
    e.to_use = 0;
    e.config = 5;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<stat_dis_ops>(stat_dis_devs[0])->do_config(&stat_dis_devs[0], &e)); }));
    EXPECT_TRUE(trace().empty());

    // Config 0 is a real value and is written. The segment pair 4 and -1 is not, since the driver
    // needs both halves set.
    e = {1, 0, -1, {0, 0, 0, 0, 0}, 4, -1};
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<stat_dis_ops>(stat_dis_devs[0])->do_config(&stat_dis_devs[0], &e)); }));
    EXPECT_EQ(std::vector<std::string>{"W ISP_STATDIS_1+0x000 = 0x00000000"}, trace());
    EXPECT_EQ(-1, e.config);
    EXPECT_EQ(0u, e.to_use);

    clear_trace();
    e = {1, -1, -1, {1, 1, 2, 3, 4}, 8, 6};
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, ops_of<stat_dis_ops>(stat_dis_devs[0])->do_config(&stat_dis_devs[0], &e));
        // Each application clears the entry flag, so it must be raised again. The window's own
        // flag was consumed the first time, so only the two segment writes repeat.
        e.to_use = 1;
        EXPECT_EQ(0, ops_of<stat_dis_ops>(stat_dis_devs[0])->do_config(&stat_dis_devs[0], &e));
    }));
    std::vector<std::string> lines = trace();
    ASSERT_EQ(4u + 2u + 2u, lines.size());   // the segments are written at both applications
    EXPECT_EQ("W ISP_STATDIS_1+0x018 = 0x00000008", lines[4]);
    EXPECT_EQ("W ISP_STATDIS_1+0x01c = 0x00000006", lines.back());
}

TEST_F(FeBlocks, RegisterLayerDuplicatesKeepTheirOwnChecks)
{
    static const blc_fixed_t levels{1, {1, 2, 3, 4}};
    ASSERT_TRUE(in_task([] {
        // Calling the register layer directly skips the driver's test for -1, so the value goes
        // out as 0xffffffff. The segment call below does the same.
        EXPECT_EQ(0, blc_set_samples(SIM_ISP_BLC_BASE[1], -1));   // only larger counts are refused
        EXPECT_EQ(-1, blc_set_samples(SIM_ISP_BLC_BASE[1], 19));
        EXPECT_EQ(-1, blc_set_fixed_black_level(0, &levels));
        EXPECT_EQ(0, stat_dis_set_segment(SIM_ISP_STATDIS_BASE[1], -1, 2));
        EXPECT_EQ(-1, lsc_select_table(SIM_ISP_LSC_BASE[0], 2));
        // The trace shows a lone write with no read before it, so this call replaces the whole
        // register where the driver's version keeps the other bits.
        EXPECT_EQ(0, bas_set_mode(SIM_ISP_BAS_BASE[1], 6));
        EXPECT_EQ(-1, degamma_set_lut(SIM_ISP_DGAMMA_BASE[1], DEGAMMA_CURVE_NONE, nullptr));
        uint32_t flags = 0, params = 0;
        // Only addresses are worked out here, so nothing appears in the trace. Set 3 has its flags
        // at 0x14 and its parameters at 0x40.
        EXPECT_EQ(0, dpcc_get_base(SIM_ISP_DPCC_BASE[1], 3, &flags, &params));
        EXPECT_EQ(SIM_ISP_DPCC_BASE[1] + 0x14, flags);
        EXPECT_EQ(SIM_ISP_DPCC_BASE[1] + 0x40, params);
        EXPECT_EQ(-1, dpcc_get_base(SIM_ISP_DPCC_BASE[1], 4, &flags, &params));
    }));
    const std::vector<std::string> expect = {
        "W ISP_BLC_2+0x004 = 0xffffffff", "W ISP_STATDIS_2+0x018 = 0xffffffff", "W ISP_STATDIS_2+0x01c = 0x00000002",
        "W ISP_BAS_2+0x000 = 0x00000006"};
    EXPECT_EQ(expect, trace());
    std::string log = log_text();
    // The log tags tell the two layers apart, since both have functions that refuse the same
    // values. The count 19 is again printed in hexadecimal.
    EXPECT_NE(std::string::npos, log.find("[E/BLC_HAL] <blc_set_samples,"));
    EXPECT_NE(std::string::npos, log.find("[blc_set_samples]: samples 13 out of range!!"));
    EXPECT_NE(std::string::npos, log.find("[E/LSC_HAL] <lsc_select_table,"));
    EXPECT_NE(std::string::npos, log.find("[E/fw] <degamma_set_lut,"));
    EXPECT_NE(std::string::npos, log.find("[dpcc_get_base]: entering default branch!!"));
}
