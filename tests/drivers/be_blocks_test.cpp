// The back-end blocks one by one (white-balance gain, back-end top, gamma,
// colour correction, dynamic range, colour enhancement): what each entry makes
// its block write, what the double buffers do, what is cut to its field and
// what is refused.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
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
#include "drivers/ie.h"
#include "drivers/sharpen.h"
#include "drivers/tnr.h"
#include "drivers/yuvnf.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

// The operation table hangs off the device as an untyped pointer, so the cast checks nothing: the
// caller has to name the table type that belongs to the block it passes. A wrong type would
// compile and call through the wrong slot.
template <typename Ops>
const Ops *ops_of(const isp_block_dev &d)
{
    return static_cast<const Ops *>(d.ops);
}

// Writes among the trace lines whose text starts with `prefix`.
size_t count_prefix(const std::vector<std::string> &lines, const std::string &prefix)
{
    // compare() looks at no more than prefix.size() characters, so a line shorter than the prefix
    // just counts as a mismatch. Offsets are printed with three hex digits, so a prefix ending in
    // "+0x3" gathers the whole range 0x300 to 0x3ff.
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Which copy of the DRC tables an offset belongs to.
int drc_copy_of(uint32_t off)
{
    // The ranges are tested from the top down because each spaces its two copies differently:
    // 0x200 apart from 0x700 up, 0x100 apart from 0x300, and 0x40 apart below that. So 0x8FC
    // belongs to copy 0 and 0x900 to copy 1.
    if (off >= 0x700)
        return off >= 0x900;
    // The test is inverted because copy 0 starts at odd multiples of 0x100: 0x300 has the bit set
    // and gives 0, 0x400 has it clear and gives 1.
    if (off >= 0x300)
        return (off & 0x100) == 0;   // 0x300, 0x500 copy 0; 0x400, 0x600 copy 1
    return (off & 0x40) != 0;        // 0x100/0x140, 0x180/0x1C0, ...
}

using BeBlocks = DriversBoot;

}  // namespace

// The back end calls each block's do_config (and do_update) by the 1-based
// slot the aggregate's table names; the operation tables must put them there.
TEST_F(BeBlocks, AggregateSlotNumbersMatchEveryBlocksTable)
{
    // Dividing the byte offset by the pointer size gives a 0-based index, and the 1 added turns it
    // into the table's 1-based slot. With 8-byte pointers, offset 16 is slot 3. This holds only
    // while the entries in front are all pointer-sized.
    auto slot = [](size_t offset) { return offset / sizeof(void *) + 1; };
    EXPECT_EQ(3u, slot(offsetof(awbgain_ops, do_config)));
    EXPECT_EQ(12u, slot(offsetof(gcd_ops, do_config)));
    EXPECT_EQ(15u, slot(offsetof(cc_ops, do_config)));
    EXPECT_EQ(16u, slot(offsetof(cc_ops, do_update)));
    EXPECT_EQ(18u, slot(offsetof(drc_ops, do_config)));
    EXPECT_EQ(19u, slot(offsetof(drc_ops, do_update)));
    // Inserting or removing an operation ahead of do_config in one of these structures shifts its
    // slot and fails here. The numbers differ from block to block, so a slot can't be carried over
    // from one table to another.
    EXPECT_EQ(6u, slot(offsetof(gamma_ops, do_config)));
    EXPECT_EQ(17u, slot(offsetof(ce_ops, do_config)));
    EXPECT_EQ(18u, slot(offsetof(ce_ops, do_update)));
    EXPECT_EQ(18u, slot(offsetof(yuvnf_ops, do_config)));
    EXPECT_EQ(9u, slot(offsetof(sharpen_ops, do_config)));
    EXPECT_EQ(9u, slot(offsetof(ie_ops, do_config)));
    EXPECT_EQ(12u, slot(offsetof(be_top_ops, do_config)));
    EXPECT_EQ(9u, slot(offsetof(be_top_ops, set_autogating)));
    EXPECT_EQ(10u, slot(offsetof(be_top_ops, set_clk)));
    EXPECT_EQ(8u, slot(offsetof(tnr_ops, do_config)));
    EXPECT_EQ(3u, slot(offsetof(back_end_ops, do_update)));
}

// Checks that an entry whose flag is clear causes no register access, then that the same entry,
// once flagged, writes two gains per register by read-modify-write.
TEST_F(BeBlocks, WhiteBalanceGainsAreCutTo12BitsAndKeepTheBitsBetween)
{
    // Bits 15:12 and 31:28 lie outside the two 12-bit gain fields. Presetting them shows whether
    // the write keeps them: 0xf000f000 must become 0xf400f234, where 0x1234 has lost its top digit
    // and 0x0400 fits as it is.
    sim_isp_reg_poke(SIM_ISP_AWBGAIN_BASE[1] + 0x0, 0xF000F000);
    // Static storage lets the captureless lambdas below use the entry by name; an automatic
    // variable would have to be captured.
    static awbgain_cfg_t e;
    e = {0, 0x1234, 0x0400, 0x0FFF, 0x1000};
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<awbgain_ops>(g_awbgains[1])->do_config(&g_awbgains[1], &e)); }));
    EXPECT_TRUE(trace().empty());   // flag 0: nothing

    // Only the flag changes; the gains are still those stored above, because the first do_config
    // left the entry as it was. In the second register 0x0FFF fills its field and 0x1000 is cut to
    // 0.
    e.to_use = 1;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<awbgain_ops>(g_awbgains[1])->do_config(&g_awbgains[1], &e)); }));
    const std::vector<std::string> expect = {
        "R ISP_AWBGAIN_2+0x000 -> 0xf000f000", "W ISP_AWBGAIN_2+0x000 = 0xf400f234",
        "R ISP_AWBGAIN_2+0x004 -> 0x00000000", "W ISP_AWBGAIN_2+0x004 = 0x00000fff"};
    EXPECT_EQ(expect, trace());
    // do_config clears the flag after a successful write, so the same entry is not applied twice.
    EXPECT_EQ(0u, e.to_use);
}

TEST_F(BeBlocks, WhiteBalancePrepareCopiesTheGainsAndAMissingRecordLeavesTheDeviceUnlocked)
{
    static awbgain_cfg_t e;
    // The flag starts at 0 so that the check further down can tell whether prepare_config sets it.
    e = {0, 0, 0, 0, 0};
    ASSERT_TRUE(in_task([] {
        const awbgain_ops *ops = ops_of<awbgain_ops>(g_awbgains[0]);
        // The parameter record holds its gains in another order than the config entry. Four
        // different values expose a copy made by position instead of by member name.
        const awbgain_param_t p = {0x111, 0x222, 0x333, 0x444};   // r, gr, b, gb
        EXPECT_EQ(0, ops->prepare_config(&g_awbgains[0], &p, &e));
        EXPECT_EQ(1, ops->prepare_config(&g_awbgains[0], nullptr, &e));
        EXPECT_EQ(1, ops->prepare_config(&g_awbgains[0], &p, nullptr));
        EXPECT_EQ(0, ops->set_awb_gain(&g_awbgains[0], 1, 2, 3, 4));   // lock released above
    }));
    EXPECT_EQ(0x444u, e.gb);
    EXPECT_EQ(0x222u, e.gr);
    EXPECT_EQ(0x333u, e.b);
    EXPECT_EQ(0x111u, e.r);
    // Preparing copies the gains but does not flag them. As do_config ignores an entry whose flag
    // is 0, something else has to set it before the gains reach the registers.
    EXPECT_EQ(0u, e.to_use);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/AWBGAIN_DRV] <awbgain_prepare_config,"));
    EXPECT_NE(std::string::npos, log.find("'NULL == param_table' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == config_table' failed"));
}

// A failed write keeps the gains pending: the next do_config of the same
// entry, once the device can be locked again, writes them and clears the flag.
TEST_F(BeBlocks, WhiteBalanceFailedWriteKeepsTheGainsForTheNextDoConfig)
{
    static awbgain_cfg_t e;
    e = {1, 0x101, 0x202, 0x303, 0x404};
    // The start values are none of the expected answers. If the lambda stops early, -9 and 9
    // remain and the checks after it fail instead of passing by accident.
    static int first = -9, second = -9;
    static uint32_t left_after_failure = 9;
    ASSERT_TRUE(in_task([] {
        // An ASSERT inside the lambda returns from the lambda only, not from the test body.
        ASSERT_EQ(0, awbgain_dev_unregister(&g_awbgains[0]));   // no mutex: the lock fails
        first = ops_of<awbgain_ops>(g_awbgains[0])->do_config(&g_awbgains[0], &e);
        left_after_failure = e.to_use;
        // Registering the device again makes its lock usable. The entry is not touched between the
        // two do_config calls, so the second one works purely from what the failed one left
        // behind.
        ASSERT_EQ(0, awbgain_dev_register(&g_awbgains[0]));
        second = ops_of<awbgain_ops>(g_awbgains[0])->do_config(&g_awbgains[0], &e);
    }));
    EXPECT_EQ(-1, first);
    EXPECT_EQ(1u, left_after_failure);
    EXPECT_NE(std::string::npos,
              log_text().find("'awbgain_set_awb_gain(dev, config_table->gb, config_table->gr, config_table->b, "
                              "config_table->r)' failed"));
    EXPECT_EQ(0, second);
    // The mask drops the bits outside the two 12-bit fields, which the write merely preserves.
    // What remains is 0x202 in the upper half and 0x101 in the lower one.
    EXPECT_EQ(0x02020101u, peek(SIM_ISP_AWBGAIN_BASE[0], 0x0) & 0x0FFF0FFFu);
    EXPECT_EQ(0x04040303u, peek(SIM_ISP_AWBGAIN_BASE[0], 0x4) & 0x0FFF0FFFu);
    EXPECT_EQ(0u, e.to_use);
}

// The pipeline control's default back-end top entry, field by field.
TEST_F(BeBlocks, BackEndTopDefaultEntryWritesEachFieldInItsOrder)
{
    static be_top_cfg_t e;
    // Zeroing also clears the flag of the up-sampling group, which this entry never sets, so no
    // write for it appears in the expected trace.
    std::memset(&e, 0, sizeof(e));
    e.bayer = 2;
    e.tmp_ccir_seq = 0;
    e.tmp_conv_422 = 2;
    e.awb_enable = 1;
    e.input_source = 1;
    // The registers take first and last position, not a size: 8 + 4000 - 1 = 4007 = 0xfa7 goes in
    // the upper half and 8 in the lower. The rows give 4 + 3000 - 1 = 3003 = 0xbbb in the same
    // way.
    e.crop = {1, 8, 4, 4000, 3000};
    e.rgb2yuv = {1, {38, 75, 15, 490, 470, 64, 64, 458, 502}, {}};
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<be_top_ops>(g_bes[0])->do_config(&g_bes[0], &e)); }));
    // The first four steps share register 0x010, each with its own read-modify-write, so each read
    // must return what the write before it left. The value builds up as 0x002, 0x802, 0x842,
    // 0x862, and a reordered setter would change the values in between.
    std::vector<std::string> expect = {
        "R ISP_ISP_BE_1+0x010 -> 0x00000000", "W ISP_ISP_BE_1+0x010 = 0x00000002",   // Bayer
        "R ISP_ISP_BE_1+0x010 -> 0x00000002", "W ISP_ISP_BE_1+0x010 = 0x00000802",   // input source
        "R ISP_ISP_BE_1+0x010 -> 0x00000802", "W ISP_ISP_BE_1+0x010 = 0x00000842",   // white balance
        "R ISP_ISP_BE_1+0x010 -> 0x00000842", "W ISP_ISP_BE_1+0x010 = 0x00000862",   // CCIR 0, 4:2:2 2
        "R ISP_ISP_BE_1+0x020 -> 0x00000000", "W ISP_ISP_BE_1+0x020 = 0x0fa70008",   // 8 .. 4007
        "R ISP_ISP_BE_1+0x024 -> 0x00000000", "W ISP_ISP_BE_1+0x024 = 0x0bbb0004",   // 4 .. 3003
    };
    const char *coef[9] = {"026", "04b", "00f", "1ea", "1d6", "040", "040", "1ca", "1f6"};
    // The nine coefficients go to one register each, 4 bytes apart from 0x030 to 0x050. The
    // strings in coef are the decimal values of the entry in hex, for example 490 = 0x1ea.
    for (int i = 0; i < 9; i++) {
        char r[64], w[64];
        std::snprintf(r, sizeof(r), "R ISP_ISP_BE_1+0x%03x -> 0x00000000", 0x30 + 4 * i);
        std::snprintf(w, sizeof(w), "W ISP_ISP_BE_1+0x%03x = 0x00000%s", 0x30 + 4 * i, coef[i]);
        expect.push_back(r);
        expect.push_back(w);
    }
    EXPECT_EQ(expect, trace());
    // Every value consumed: the same entry again writes nothing.
    EXPECT_EQ(BE_TOP_BAYER_UNSET, e.bayer);
    // Zero cannot stand for "nothing to do" here, since CCIR 0 was a real value to write. Consumed
    // fields therefore take the marker -1, while the groups with a flag have that flag cleared.
    EXPECT_EQ(-1, e.tmp_ccir_seq);
    EXPECT_EQ(-1, e.input_source);
    // The three flags are unsigned, so their sum is 0 when all of them are clear, and one check
    // covers the crop, the matrix and the up-sampling.
    EXPECT_EQ(0u, e.crop.to_use + e.rgb2yuv.to_use + e.uvup_cfg.to_use);
    clear_trace();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, ops_of<be_top_ops>(g_bes[0])->do_config(&g_bes[0], &e)); }));
    EXPECT_TRUE(trace().empty());
}

TEST_F(BeBlocks, BackEndTopFieldsStayInsideTheirBits)
{
    // Each case calls one setter on a register preset to `before` and compares the whole word with
    // `after`, so a field that is cut wrongly and a neighbour that is disturbed both show up.
    struct Case {
        const char *what;
        std::function<int(isp_block_dev *, const be_top_ops *)> call;
        uint32_t off, before, after;
    };
    // Two cases worked out: CCIR 0xFF is cut to 3 and lands at bit 2 as 0xC, which with the 4:2:2
    // value 1 at bit 4 makes 0x1C. The crop's last column is 8191 + 2 - 1 = 8192, which needs a
    // 14th bit and becomes 0, while the start 0x1FFF fits; the preset bits 15:13 and 31:29 remain.
    const Case cases[] = {
        {"unset CCIR goes out as 3", [](isp_block_dev *d, const be_top_ops *o) { return o->set_uvdec(d, 0xFF, 1); },
         0x10, 0, 0x1C},
        {"Bayer replaces its two bits", [](isp_block_dev *d, const be_top_ops *o) { return o->set_bayer(d, 0x7); },
         0x10, 0xFFFFFFFC, 0xFFFFFFFF},
        {"up-sampling fields", [](isp_block_dev *d, const be_top_ops *o) { return o->set_uvup(d, 1, 3, 1); }, 0x10, 0,
         0x780},
        {"clock enables keep 31:16", [](isp_block_dev *d, const be_top_ops *o) { return o->set_clk(d, 12345); }, 0x00,
         0xABCD0000, 0xABCDFFFF},
        {"crop sums cut to 13 bits",
         [](isp_block_dev *d, const be_top_ops *o) { return o->set_input_crop(d, 8191, 0, 2, 1); }, 0x20, 0xE000E000,
         0xE000FFFF},
        {"gating written whole", [](isp_block_dev *d, const be_top_ops *o) { return o->set_autogating(d, 0x3fff); },
         0xA0, 0xFFFF0000, 0x3fff},
        {"yuv2rgb cut to 9 bits",
         [](isp_block_dev *d, const be_top_ops *o) {
             // Only the first coefficient is checked: 0xFFFF becomes 0x1FF in bits 8:0. Bits 11:9
             // were preset to 0 and must stay 0, which catches a field that is written too wide.
             const uint16_t m[9] = {0xFFFF, 1, 2, 3, 4, 5, 6, 7, 8};
             return o->set_yuv2rgb(d, m);
         },
         0x60, 0xFFFFF000, 0xFFFFF1FF},
    };
    for (const Case &c : cases) {
        sim_isp_reg_poke(SIM_ISP_BE_TOP_BASE[1] + c.off, c.before);
        // The lambda captures a plain pointer by value. It stays valid because the case array
        // outlives the loop.
        const Case *cp = &c;
        ASSERT_TRUE(in_task([cp] { EXPECT_EQ(0, cp->call(&g_bes[1], ops_of<be_top_ops>(g_bes[1]))) << cp->what; }));
        EXPECT_EQ(c.after, peek(SIM_ISP_BE_TOP_BASE[1], c.off)) << c.what;
    }
    // These two setters answer 1 for a missing device, unlike do_config, which answers -1 for it
    // in the next test.
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, ops_of<be_top_ops>(g_bes[1])->set_clk(nullptr, 0));
        EXPECT_EQ(1, ops_of<be_top_ops>(g_bes[1])->set_autogating(nullptr, 0));
    }));
    EXPECT_NE(std::string::npos, log_text().find("[E/BE_TOP_DRV] <be_top_set_clk,"));
}

// A value is consumed only once its setter has written it: a failed setter
// keeps its value and the ones after it for the next do_config of the entry.
TEST_F(BeBlocks, BackEndTopFailedSetterKeepsItsValueForTheNextDoConfig)
{
    static be_top_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    cfg_tab_be_t part{};
    // The entry starts from the table's reset values, not from zeros: a zeroed field such as the
    // CCIR sequence would count as a value to write. Only the Bayer order and the crop are then
    // set.
    cfg_tab_be_reset(&part);
    e = part.be_top_cfg;
    e.bayer = 1;
    e.crop = {1, 0, 0, 64, 64};
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, be_top_dev_unregister(&g_bes[0]));   // no mutex: every lock fails
        // The Bayer order is the first value applied, so the failure comes before the crop's turn.
        // Both have to be pending afterwards, which the checks on e.bayer and e.crop.to_use
        // confirm.
        EXPECT_EQ(-1, ops_of<be_top_ops>(g_bes[0])->do_config(&g_bes[0], &e));
        EXPECT_EQ(-1, ops_of<be_top_ops>(g_bes[0])->do_config(nullptr, &e));
    }));
    // The lock is taken before the register is read, so a failed lock leaves not even a read in
    // the trace.
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(1u, e.bayer);
    EXPECT_EQ(1u, e.crop.to_use);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'dev->ops->set_bayer(dev, tmp)' failed"));
    EXPECT_NE(std::string::npos, log.find("'hw_lock(&dev->dev)' failed"));
    EXPECT_NE(std::string::npos, log.find("[be_do_config]: input param is NULL!!"));

    ASSERT_TRUE(in_task([] {
        // With the mutex back, the untouched entry is applied in full: both values left over from
        // the failed call are written and then marked as consumed.
        ASSERT_EQ(0, be_top_dev_register(&g_bes[0]));
        EXPECT_EQ(0, ops_of<be_top_ops>(g_bes[0])->do_config(&g_bes[0], &e));
    }));
    EXPECT_EQ(BE_TOP_BAYER_UNSET, e.bayer);
    EXPECT_EQ(0u, e.crop.to_use);
    EXPECT_EQ(1u, peek(SIM_ISP_BE_TOP_BASE[0], 0x10) & 3u);
    EXPECT_EQ(0x003f0000u, peek(SIM_ISP_BE_TOP_BASE[0], 0x20) & 0x1FFF1FFFu);   // 0 .. 63
}

// The back-end top's prepare copies nothing: a missing record is refused
// before the lock, so even a device whose lock fails answers 1 for it; with
// both records the lock is only taken and released.
TEST_F(BeBlocks, BackEndTopPrepareChecksItsRecordsBeforeTheLock)
{
    static be_top_cfg_t e;
    // A recognisable fill pattern in all bytes of the entry makes any field that prepare_config
    // stores show up in the comparison at the end.
    std::memset(&e, 0x5a, sizeof(e));
    // A static local is initialised when control first reaches it, so this copy has to stand after
    // the memset; placed above it, it would hold zeros.
    static const be_top_cfg_t before = e;
    static const uint32_t param = 7;
    ASSERT_TRUE(in_task([] {
        const be_top_ops *ops = ops_of<be_top_ops>(g_bes[1]);
        EXPECT_EQ(0, ops->prepare_config(&g_bes[1], &param, &e));
        EXPECT_EQ(0, ops->set_bayer(&g_bes[1], 1));   // lock released above
        ASSERT_EQ(0, be_top_dev_unregister(&g_bes[1]));   // no mutex: every lock fails
        EXPECT_EQ(1, ops->prepare_config(&g_bes[1], nullptr, &e));
        EXPECT_EQ(1, ops->prepare_config(&g_bes[1], &param, nullptr));
    }));
    EXPECT_EQ(0, std::memcmp(&before, &e, sizeof(e)));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == param_table' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == config_table' failed"));
    // This is the proof of the order: the lock of the unregistered device would fail and be
    // logged, so its absence means the records were refused first.
    EXPECT_EQ(std::string::npos, log.find("'hw_lock(&dev->dev)' failed"));
}

// Two updates in a row show the switch in both directions: with the select bit at 0 the table goes
// to the copy from 0x300 up, and with it at 1 to the copy from 0x100 up.
TEST_F(BeBlocks, GammaUpdatesWriteTheIdleCopyAndThenSelectIt)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    // The table holds three curves of 33 points one after the other, 99 values in all. Giving each
    // point its own value shows where it ends up; only point 0 is oversized, to test the cut.
    std::vector<uint32_t> lut(GAMMA_LUT_NUM);
    for (uint32_t i = 0; i < GAMMA_LUT_NUM; i++)
        lut[i] = i == 0 ? 0x7FF : 0x100 + i;
    ASSERT_EQ(0, cfg_tab_set_gamma_out(0, t.get(), lut.data()));
    // Bits above the active bit read back as the hardware left them.
    sim_isp_reg_poke(SIM_ISP_GAMMA_BASE[0] + 0x004, 0xFFFFFFFE);
    // A unique_ptr can't be copied into the lambda, so the raw pointer is captured; the table
    // itself stays owned by t.
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<gamma_ops>(g_gammas[0])->do_config(&g_gammas[0], &tp->be_cfg[0].gamma_cfg)); }));
    std::vector<std::string> lines = trace();
    // One copy spans 0x300 to 0x488 and so crosses into the 0x4xx offsets, which is why two prefix
    // counts are added.
    EXPECT_EQ(99u, count_prefix(lines, "W ISP_GAMMA_1+0x3") + count_prefix(lines, "W ISP_GAMMA_1+0x4"));
    EXPECT_EQ(0u, count_prefix(lines, "W ISP_GAMMA_1+0x1") + count_prefix(lines, "W ISP_GAMMA_1+0x2"));
    EXPECT_EQ("W ISP_GAMMA_1+0x300 = 0x000003ff", lines[2]);   // 0x7FF cut to 10 bits
    // The points are interleaved by curve: after curve 0's point 0 comes curve 1's, 33 words
    // further on at 0x300 + 0x84. It holds lut[33] = 0x100 + 33 = 0x121.
    EXPECT_EQ("W ISP_GAMMA_1+0x384 = 0x00000121", lines[4]);   // curve 1, point 0 next
    // The select bit is the last thing written, so the block goes on using the old curve until all
    // 99 points are in place.
    EXPECT_EQ("W ISP_GAMMA_1+0x004 = 0xffffffff", lines.back());
    EXPECT_EQ(0x100u + 98, peek(SIM_ISP_GAMMA_BASE[0], 0x488));

    // The first do_config consumed the flags, so the table has to be set again or the second call
    // would write nothing.
    ASSERT_EQ(0, cfg_tab_set_gamma_out(0, tp, lut.data()));
    clear_trace();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<gamma_ops>(g_gammas[0])->do_config(&g_gammas[0], &tp->be_cfg[0].gamma_cfg)); }));
    lines = trace();
    EXPECT_EQ(99u, count_prefix(lines, "W ISP_GAMMA_1+0x1") + count_prefix(lines, "W ISP_GAMMA_1+0x2"));
    EXPECT_EQ("W ISP_GAMMA_1+0x004 = 0xfffffffe", lines.back());
    EXPECT_EQ(0u, tp->be_cfg[0].gamma_cfg.to_use + tp->be_cfg[0].gamma_cfg.lut.to_use);
}

TEST_F(BeBlocks, GammaRefusesANullResultBeforeTheLockAndIgnoresCopyTwo)
{
    static std::vector<uint32_t> curve(GAMMA_POINTS, 5);
    ASSERT_TRUE(in_task([] {
        const gamma_ops *ops = ops_of<gamma_ops>(g_gammas[1]);
        // There are only copies 0 and 1. Any access for index 2 would show in the trace, yet the
        // call answers 0, so a caller gets no sign that nothing was written.
        EXPECT_EQ(0, ops->set_out(&g_gammas[1], 2, curve.data(), curve.data(), curve.data()));
        ASSERT_EQ(0, gamma_dev_unregister(&g_gammas[1]));   // a lock would now fail with -1
        EXPECT_EQ(1, ops->get_out_active(&g_gammas[1], nullptr));
    }));
    EXPECT_TRUE(trace().empty());
    EXPECT_NE(std::string::npos, log_text().find("'NULL == act_idx' failed"));
}

TEST_F(BeBlocks, ColourCorrectionEnableAloneIsNotApplied)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    ASSERT_EQ(0, cfg_tab_set_cc_enable(1, t.get(), 1));
    // The enable setter flags only its own group and not the whole entry. do_config looks at the
    // entry's flag first, so it returns 0 without touching a register and the group stays pending.
    EXPECT_EQ(0u, t->be_cfg[1].cc_cfg.to_use);
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<cc_ops>(g_ccs[1])->do_config(&g_ccs[1], &tp->be_cfg[1].cc_cfg)); }));
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(1u, tp->be_cfg[1].cc_cfg.bypass_cfg.to_use);

    // A basic update of the same table carries the enable with it.
    const cc_basic_cfgtbl_t basic = {0x13, 0x2, {0xFFFF, 0x200, 77}, 0x2000, 100};
    ASSERT_EQ(0, cfg_tab_set_cc_basic(1, tp, &basic));
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<cc_ops>(g_ccs[1])->do_config(&g_ccs[1], &tp->be_cfg[1].cc_cfg)); }));
    // The first pair is the enable that had been waiting since the earlier setter call; the basic
    // values follow it.
    const std::vector<std::string> expect = {
        "R ISP_CC_2+0x000 -> 0x00000000", "W ISP_CC_2+0x000 = 0x00000001",
        "R ISP_CC_2+0x010 -> 0x00000000", "W ISP_CC_2+0x010 = 0x00000023",   // factor x 0x13 keeps 4 bits
        "R ISP_CC_2+0x03c -> 0x00000000", "W ISP_CC_2+0x03c = 0x00640000",   // left 0x2000: 13 bits
        "R ISP_CC_2+0x00c -> 0x00000000", "W ISP_CC_2+0x00c = 0x013401ff",   // 9-bit weights
    };
    EXPECT_EQ(expect, trace());
}

// Everything of a dynamic update cut to its width; no value spills into the
// field beside it, and the histogram is switched off.
TEST_F(BeBlocks, ColourCorrectionDynamicUpdateCutsEveryFieldToItsWidth)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    cc_dynamic_cfgtbl_t d{};
    // Filling the whole matrix with ones makes any overlap of the 14-bit fields visible: each of
    // its six registers must read 0x3FFF3FFF, with bits 15:14 and 31:30 clear.
    for (uint16_t &m : d.matrix)
        m = 0xFFFF;
    // The three entries of a threshold array go to three different registers. Setting just some of
    // them, with different values, shows that index and half-word are not mixed up.
    d.desat_thr_1[0] = 0xFFFF;   // -> 0x018 bits 11:0
    d.desat_thr_1[2] = 0x0123;   // -> 0x020 bits 11:0
    d.desat_thr_2[1] = 0x0456;   // -> 0x01C bits 27:16
    d.hist_minval = 0xFFFF;
    d.hist_shift = 0x1F;
    d.dark_coef_ab = 0x12345;    // narrowed to 16 bits, then 15
    d.bright_coef_bc = 0xFFFF;
    d.pixy_is_const = 1;
    d.pixy_value = 0xFF;
    ASSERT_EQ(0, cfg_tab_set_cc_dynamic(0, t.get(), &d));
    // With all bits preset, the check sees both that the histogram's bit 0 is cleared and that the
    // other 31 bits survive.
    sim_isp_reg_poke(SIM_ISP_CC_BASE[0] + 0x040, 0xFFFFFFFF);
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<cc_ops>(g_ccs[0])->do_config(&g_ccs[0], &tp->be_cfg[0].cc_cfg)); }));
    uint32_t b = SIM_ISP_CC_BASE[0];
    EXPECT_EQ(0xFFFFFFFEu, peek(b, 0x040));
    EXPECT_EQ(0x7FFF0000u, peek(b, 0x004));
    EXPECT_EQ(0x00002345u, peek(b, 0x008));
    EXPECT_EQ(0x00000FFFu, peek(b, 0x018));
    EXPECT_EQ(0x04560000u, peek(b, 0x01C));
    EXPECT_EQ(0x00000123u, peek(b, 0x020));
    // The shift 0x1F is cut to 0xF and placed at bit 14, giving 0x3C000; the minimum is cut to
    // 0x3FFF and fills the bits below.
    EXPECT_EQ(0x0003FFFFu, peek(b, 0x014));   // shift 4 bits, minimum 14
    EXPECT_EQ(0x00000002u, peek(b, 0x000));
    EXPECT_EQ(0x0000003Fu, peek(b, 0x044));
    for (uint32_t k = 0; k < 6; k++)
        EXPECT_EQ(0x3FFF3FFFu, peek(b, 0x024 + 4 * k)) << k;
    std::vector<std::string> lines = trace();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("W ISP_CC_1+0x040 = 0xfffffffe", lines[1]);   // hist_en first
    EXPECT_EQ("W ISP_CC_1+0x038 = 0x3fff3fff", lines.back());                  // matrix last
}

TEST_F(BeBlocks, TableSettersRefuseABadPipeOrAMissingTableAndChangeNothing)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    // A full copy of the table is compared after all the refused calls, so a setter that stores
    // something or sets a flag before checking its arguments is caught.
    const cfg_tab_t before = *t;
    cfg_tab_t *tp = t.get();
    const cc_basic_cfgtbl_t cb{};
    const cc_dynamic_cfgtbl_t cd{};
    static const cfg_drc_basic_out_struct db{};
    static const cfg_drc_dynamic_out_struct dd{};
    static const ce_dynamic_reg_t ced{};
    static const uint32_t lut[GAMMA_LUT_NUM] = {};
    // The setters have different third arguments. Each lambda fixes a valid one and leaves only
    // the pipe and the table open, so a refusal can only come from those two.
    const std::vector<std::pair<const char *, std::function<int(uint32_t, cfg_tab_t *)>>> setters = {
        {"cc_enable", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_cc_enable(p, x, 1); }},
        {"cc_basic", [&](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_cc_basic(p, x, &cb); }},
        {"cc_dynamic", [&](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_cc_dynamic(p, x, &cd); }},
        {"ce_enable", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_ce_enable(p, x, 1); }},
        {"ce_basic", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_ce_basic(p, x, 1); }},
        {"ce_dynamic", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_ce_dynamic(p, x, &ced); }},
        {"drc_bypass", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_drc_bypass(p, x, 1); }},
        {"drc_basic", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_drc_basic(p, x, &db); }},
        {"drc_dynamic", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_drc_dynamic(p, x, &dd); }},
        {"gamma_bypass", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_gamma_bypass(p, x, 1); }},
        {"gamma_out", [](uint32_t p, cfg_tab_t *x) { return cfg_tab_set_gamma_out(p, x, lut); }},
    };
    for (const auto &s : setters) {
        // Index 2 is the first one beyond the two pipes. A bad pipe answers -1 and a missing table
        // 1, so the two refusals can be told apart by the return value.
        EXPECT_EQ(-1, s.second(2, tp)) << s.first;
        EXPECT_EQ(1, s.second(0, nullptr)) << s.first;
    }
    // A missing record is refused with 1 as well, here with a valid pipe and table, so it can be
    // the only cause.
    EXPECT_EQ(1, cfg_tab_set_cc_basic(0, tp, nullptr));
    EXPECT_EQ(1, cfg_tab_set_drc_dynamic(0, tp, nullptr));
    EXPECT_EQ(1, cfg_tab_set_gamma_out(0, tp, nullptr));
    EXPECT_EQ(0, std::memcmp(&before, tp, sizeof(before)));
    std::string log = log_text();
    // All setters share the name prefix, so the tag in front is what shows that each driver logs
    // its own refusals.
    for (const char *tag : {"CC_DRV", "CE_DRV", "DRC_DRV", "GAMMA_DRV"}) {
        EXPECT_NE(std::string::npos, log.find(std::string("[E/") + tag + "] <cfg_tab_set_")) << tag;
    }
    EXPECT_NE(std::string::npos, log.find("> pipe_idx out of bounds"));
    EXPECT_NE(std::string::npos, log.find("'NULL == cfg_tab_handle' failed"));
}

TEST_F(BeBlocks, DynamicRangeRecordsMapToTheEntry)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    static cfg_drc_dynamic_out_struct dd;
    std::memset(&dd, 0, sizeof(dd));
    // The curves are split by index parity: even points go to the even table and odd ones to the
    // odd table, both at index i / 2. Storing the index as the value makes that visible, as in
    // ra_odd[1] = 3.
    for (int i = 0; i < DRC_CURVE_POINTS; i++) {
        dd.ra[i] = uint16_t(0x100 + i);   // narrowed to 8 bits
        dd.alpha[i] = uint16_t(i);
    }
    // The two parts are joined as high * 1024 + low. Point 0 gives 3 * 1024 + 5 = 3077, and point
    // 1 gives -1024 + 2 = -1022, kept as its 32-bit two's complement.
    dd.rathl_high[0] = 3;
    dd.rathl_low[0] = 5;
    dd.rathl_high[1] = -1;
    dd.rathl_low[1] = 2;
    dd.rathl_high[64] = 7;
    for (int j = 0; j < DRC_AVERMAT_NUM; j++)
        dd.avermat[j] = uint16_t(j);
    ASSERT_EQ(0, cfg_tab_set_drc_dynamic(1, t.get(), &dd));
    const drc_dynamic_cfg_t &d = t->be_cfg[1].drc_cfg.dynamic_cfg;
    EXPECT_EQ(1u, t->be_cfg[1].drc_cfg.to_use);
    EXPECT_EQ(1u, d.to_use);
    EXPECT_EQ(3077u, d.rathl_even[0]);
    EXPECT_EQ(uint32_t(-1022), d.rathl_odd[0]);
    EXPECT_EQ(7u * 1024, d.rathl_even[32]);
    EXPECT_EQ(0x02, d.ra_even[1]);
    EXPECT_EQ(0x03, d.ra_odd[1]);
    EXPECT_EQ(16, d.alpha_even[8]);
    EXPECT_EQ(15, d.alpha_odd[7]);
    EXPECT_EQ(254, d.avermat_even[127]);
    EXPECT_EQ(255, d.avermat_odd[127]);

    // The flat members of the basic record must land in the array slot with the same number. They
    // are set with different values and out of order so that a swapped pair is noticed.
    cfg_drc_basic_out_struct b{};
    b.blk_byte_1 = 0x116;   // narrowed to 8 bits
    b.blk_byte_0 = 15;
    b.blk_half_3 = 33;
    b.blk_half_2 = 22;
    b.blk_half_6 = 66;
    b.buf_half[5] = 55;
    b.buf_word[0] = 0x4000000;
    b.blk_half_0 = 10;
    b.stat_en = 1;
    b.stripe_half_0 = 4159;
    b.stripe_byte_1 = 9;
    b.frm_width = 4159;
    b.frm_height = 3119;
    // This goes to pipe 0 while the dynamic record went to pipe 1, so each check reads an entry
    // that the other setter did not fill.
    ASSERT_EQ(0, cfg_tab_set_drc_basic(0, t.get(), &b));
    const drc_static_cfg_t &s = t->be_cfg[0].drc_cfg.static_cfg;
    EXPECT_EQ(0x16, s.blk_info.blk_byte[1]);
    EXPECT_EQ(15, s.blk_info.blk_byte[0]);
    EXPECT_EQ(33, s.blk_info.blk_half[3]);
    EXPECT_EQ(22, s.blk_info.blk_half[2]);
    EXPECT_EQ(66, s.blk_info.blk_half[6]);
    EXPECT_EQ(10, s.blk_info.blk_half[0]);
    EXPECT_EQ(55, s.buf_info.buf_half[5]);
    EXPECT_EQ(0x4000000u, s.buf_info.buf_word[0]);
    EXPECT_EQ(1, s.stat_en);
    EXPECT_EQ(4159, s.stripe_info.stripe_half[0]);
    EXPECT_EQ(9, s.stripe_info.stripe_byte[1]);
    EXPECT_EQ(4159, s.frm_width);
    EXPECT_EQ(3119, s.frm_height);
}

TEST_F(BeBlocks, DynamicRangeGeometryFieldsStayInsideTheirBits)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    // The entry is filled directly and not through its setter, so the full 16-bit and 32-bit
    // values reach do_config and the cutting seen below is done by the register writes.
    drc_static_cfg_t &s = t->be_cfg[0].drc_cfg.static_cfg;
    // Both flags are needed: the entry's own flag makes do_config look at it, and the group's flag
    // selects the geometry.
    t->be_cfg[0].drc_cfg.to_use = 1;
    s.to_use = 1;
    s.frm_width = 0xFFFF;
    s.frm_height = 3119;
    s.stat_en = 1;
    s.blk_info = {{0xFF, 16, 16}, {0, 0xFFFF, 194, 260, 0xFFFF, 224, 224}};
    s.stripe_info = {{4159, 0}, {0xFF, 0}, 4159};
    s.buf_info = {{1, 2, 3, 4, 5, 6}, {0xFFFFFFFF, 2, 3, 4, 5, 6}};
    // All ones in advance mean that any bit reading 0 afterwards was written by a field, while
    // bits outside the fields must still be 1.
    for (uint32_t off = 0; off <= 0x4C; off += 4)
        sim_isp_reg_poke(SIM_ISP_DRC_BASE[0] + off, 0xFFFFFFFF);
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<drc_ops>(g_drcs[0])->do_config(&g_drcs[0], &tp->be_cfg[0].drc_cfg)); }));
    uint32_t b = SIM_ISP_DRC_BASE[0];
    EXPECT_EQ(0xFFF0F0FFu, peek(b, 0x004));   // five bits of each block byte
    EXPECT_EQ(0xFFFFFC00u, peek(b, 0x008));   // five bits of block half 1
    // Two 10-bit fields with six kept bits above each: 194 = 0x0C2 reads as 0xFCC2 and 260 = 0x104
    // as 0xFD04.
    EXPECT_EQ(0xFD04FCC2u, peek(b, 0x00C));
    // Three 10-bit fields share this word. The lowest was 0xFFFF and is cut to 0x3FF; the two 224s
    // above it come out intact, so nothing spilled over.
    EXPECT_EQ(0xCE0383FFu, peek(b, 0x010));
    EXPECT_EQ(0xE000F03Fu, peek(b, 0x014));
    EXPECT_EQ(0xF03FFF80u, peek(b, 0x018));
    // The height 3119 = 0xC2F is undamaged above the width, which was far too large, so the width
    // was cut before it was merged.
    EXPECT_EQ(0xEC2FFFFFu, peek(b, 0x01C));
    EXPECT_EQ(0xFFFF0001u, peek(b, 0x020));
    EXPECT_EQ(0xFFFFFFFFu, peek(b, 0x038));
    // Only the low 26 bits belong to the field, hence the six ones kept above the value 2.
    EXPECT_EQ(0xFC000002u, peek(b, 0x03C));
    EXPECT_EQ(0xFFFFFFFFu, peek(b, 0x000));   // stat_en 1 kept the rest
}

TEST_F(BeBlocks, DynamicRangeUpdatesAlternateCopiesAndFlipAllFourBits)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    static cfg_drc_dynamic_out_struct dd;
    for (int i = 0; i < DRC_CURVE_POINTS; i++)
        dd.ra[i] = dd.alpha[i] = uint16_t(i + 1);
    for (int i = 0; i < DRC_RATHL_POINTS; i++) {
        // 0x7FF * 1024 = 0x1FFC00 needs 21 bits. After the cut, point 0 reads 0xFFC00 and point 64
        // reads 0xFFC40.
        dd.rathl_high[i] = 0x7FF;   // 0x1FFC00 + low: cut to 20 bits
        dd.rathl_low[i] = int16_t(i);
    }
    for (int j = 0; j < DRC_AVERMAT_NUM; j++)
        dd.avermat[j] = uint16_t(0x400 | j);   // bit 10 is not part of an element
    cfg_tab_t *tp = t.get();
    // The four active bits are 5:2, one for each group of tables. All start at 0, so round 0 must
    // fill copy 1 and set them, and round 1 must fill copy 0 and clear them.
    sim_isp_reg_poke(SIM_ISP_DRC_BASE[1], 0xFFFFFFC3);   // active bits 0, the rest set
    for (int round = 0; round < 2; round++) {
        // The entry is consumed by each do_config, so each round has to set it again.
        ASSERT_EQ(0, cfg_tab_set_drc_dynamic(1, tp, &dd));
        clear_trace();
        ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<drc_ops>(g_drcs[1])->do_config(&g_drcs[1], &tp->be_cfg[1].drc_cfg)); }));
        std::vector<std::string> lines = trace();
        const bool to_one = round == 0;
        uint32_t b = SIM_ISP_DRC_BASE[1];
        EXPECT_EQ(to_one ? 0xFFFFFFFFu : 0xFFFFFFC3u, peek(b, 0));
        // 9 + 8 + 9 + 8 + 33 + 32 + 128 table writes, all in the idle copies.
        size_t writes[2] = {0, 0};
        for (const std::string &l : lines) {
            uint32_t off = 0;
            // Offset 0 is the register with the active bits, not a table, so its write is left out
            // of the count. Reads are skipped by their first letter.
            if (l[0] == 'W' && std::sscanf(l.c_str(), "W ISP_DRC_2+0x%x", &off) == 1 && off != 0)
                writes[drc_copy_of(off)]++;
        }
        EXPECT_EQ(227u, writes[to_one ? 1 : 0]) << round;
        // Not one write may hit the copy in use; otherwise the hardware could read a half-updated
        // table.
        EXPECT_EQ(0u, writes[to_one ? 0 : 1]) << round;
        uint32_t copy_mat = to_one ? 0x900 : 0x700, copy_rathl = to_one ? 0x400 : 0x300;
        EXPECT_EQ((0x000u << 16) | 0x001u, peek(b, copy_mat));
        // Each word carries an even element in its upper half and the following odd one in the
        // lower: the last pair is 254 = 0xFE and 255 = 0xFF, with the added bit 10 gone from both.
        EXPECT_EQ((0x0FEu << 16) | 0x0FFu, peek(b, copy_mat + 4 * 127));
        EXPECT_EQ(0xFFC00u, peek(b, copy_rathl));
        EXPECT_EQ(0xFFC40u, peek(b, copy_rathl + 4 * 32));
        // The flip is the last access and changes all four bits in one write, so the tables switch
        // together.
        EXPECT_EQ("W ISP_DRC_2+0x000 = " + std::string(to_one ? "0xffffffff" : "0xffffffc3"), lines.back());
    }
}

// A failing table write leaves the active bits alone: the hardware keeps the
// previous copies.
TEST_F(BeBlocks, DynamicRangeFailureBeforeTheFlipKeepsTheActiveCopies)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    static const cfg_drc_dynamic_out_struct dd{};
    ASSERT_EQ(0, cfg_tab_set_drc_dynamic(0, t.get(), &dd));
    static drc_ops failing;
    // The block's table is copied and one operation replaced, so all other setters still work and
    // do_config fails at a known point.
    failing = *ops_of<drc_ops>(g_drcs[0]);
    // 9 is an answer that no driver function gives elsewhere in these tests, so seeing it come out
    // of do_config shows that the setter's own result is passed on.
    failing.set_avermat = [](isp_block_dev *, uint32_t, const uint16_t *, const uint16_t *) { return 9; };
    const void *saved = g_drcs[0].ops;
    g_drcs[0].ops = &failing;
    sim_isp_reg_poke(SIM_ISP_DRC_BASE[0], 0x14);   // alpha and rat copy 1 active
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(9, ops_of<drc_ops>(g_drcs[0])->do_config(&g_drcs[0], &tp->be_cfg[0].drc_cfg)); }));
    // The device is a global object, so its real table has to be put back before the checks;
    // otherwise later users would keep the failing setter.
    g_drcs[0].ops = saved;
    EXPECT_EQ(0x14u, peek(SIM_ISP_DRC_BASE[0], 0));
    // Not even a rewrite of the same value is allowed: the register with the active bits must not
    // be written at all after a failure.
    EXPECT_EQ(0u, count_prefix(trace(), "W ISP_DRC_1+0x000"));
    EXPECT_EQ(1u, count_prefix(trace(), "W ISP_DRC_1+0x100"));   // alpha even went to copy 0
    EXPECT_NE(std::string::npos,
              log_text().find("'dev->ops->set_avermat(dev, !mat_tab_act, config_table->dynamic_cfg.avermat_odd, "
                              "config_table->dynamic_cfg.avermat_even)' failed"));
}

TEST_F(BeBlocks, DynamicRangeRefusesNullResultsBeforeTheLockAndIgnoresCopyTwo)
{
    static std::vector<uint8_t> v(DRC_ALPHA_EVEN, 1);
    static std::vector<uint32_t> out(DRC_AVERMAT_NUM, 0xEEEE);
    ASSERT_TRUE(in_task([] {
        const drc_ops *ops = ops_of<drc_ops>(g_drcs[0]);
        EXPECT_EQ(0, ops->set_alpha_even(&g_drcs[0], 2, v.data()));
        // The getter treats copy 2 like the setter does: it answers 0 and leaves the output alone,
        // so 0xEEEE must still be there afterwards.
        EXPECT_EQ(0, ops->get_avermat(&g_drcs[0], 2, out.data()));
        uint8_t a = 0, r = 0, x = 0;
        ASSERT_EQ(0, drc_dev_unregister(&g_drcs[0]));   // a lock would now fail with -1
        // The result pointers are checked one by one. These two calls leave out the last and the
        // first in turn, and each is logged under its own parameter name.
        EXPECT_EQ(1, ops->get_act_idx(&g_drcs[0], &a, &r, &x, nullptr));
        EXPECT_EQ(1, ops->get_act_idx(&g_drcs[0], nullptr, &r, &x, &a));
        EXPECT_EQ(-1, ops->do_update(nullptr, nullptr));
        // The braces zero the whole entry, so after the next line only the outer flag is set and
        // no group asks for a setter.
        drc_cfg_t e{};
        e.to_use = 1;
        EXPECT_EQ(1, ops->do_config(&g_drcs[0], nullptr));
        // Without a device an entry with no group flagged is spent and answers 0.
        EXPECT_EQ(0, ops->do_config(nullptr, &e));
        EXPECT_EQ(0u, e.to_use);
    }));
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(0xEEEEu, out[0]);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == mat_tab_act' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == alpha_tab_act' failed"));
    EXPECT_NE(std::string::npos, log.find("> drc dev NULL!!"));
}

TEST_F(BeBlocks, ColourEnhancementEnableNarrowsToOneByteInEachBit)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    // 0x101 does not fit the byte it is stored in and becomes 1. The same byte goes to all three
    // enables, which appear as bits 31, 29 and 28, together 0xb0000000.
    ASSERT_EQ(0, cfg_tab_set_ce_enable(0, t.get(), 0x101));
    const ce_enable_cfg_t &en = t->be_cfg[0].ce_cfg.enable_cfg;
    EXPECT_EQ(1, en.enable_reg[0]);
    EXPECT_EQ(1, en.enable_reg[1]);
    EXPECT_EQ(1, en.enable_reg[2]);
    ASSERT_EQ(0, cfg_tab_set_ce_basic(0, t.get(), 0x1F));
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<ce_ops>(g_ces[0])->do_config(&g_ces[0], &tp->be_cfg[0].ce_cfg)); }));
    const std::vector<std::string> expect = {
        "R ISP_CE_1+0x000 -> 0x00000000", "W ISP_CE_1+0x000 = 0xb0000000",
        "R ISP_CE_1+0x000 -> 0xb0000000", "W ISP_CE_1+0x000 = 0xb00f0000",   // factor cut to 4 bits
    };
    EXPECT_EQ(expect, trace());
}

// Each dynamic update writes the hue table into the copy the block is not
// reading and then selects it; the copy in use is never written meanwhile.
TEST_F(BeBlocks, ColourEnhancementDynamicUpdateWritesTheIdleHueCopyAndThenSelectsIt)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    static ce_dynamic_reg_t r;
    std::memset(&r, 0, sizeof(r));
    r.is_face_valid = 1;
    r.face_pos[0] = 0xFFFF;   // 13 bits
    r.face_pos[3] = 0x123;
    r.mce_strength = 0xFF;    // 6 bits
    // Each hue point holds its own index, so the last one, 0xFF at 0x4fc, is easy to recognise in
    // the trace and in the register.
    for (int i = 0; i < CE_HUE_NUM; i++)
        r.gain_along_hue[i] = uint8_t(i);
    // A grid node takes two words, 8 bytes apart from the next node. Bytes 0 to 3 fill the first
    // word and byte 4 the low byte of the second, so 0x11 and 0x44 form 0x44000011 and 0x55 goes
    // to 0xD04.
    r.grid_info[0][0] = 0x11;
    r.grid_info[0][3] = 0x44;
    r.grid_info[0][4] = 0x55;
    r.grid_flag[255] = 0x7;
    r.gray_low[0] = 0xFF;     // 5 bits
    r.gray_mid[0] = 0xAB;
    r.gray_high[8] = 0xFFFF;  // 15 bits
    ASSERT_EQ(0, cfg_tab_set_ce_dynamic(1, t.get(), &r));
    uint32_t b = SIM_ISP_CE_BASE[1];
    // Copy 1 is in use and holds the curve the block applies now.
    sim_isp_reg_poke(b + 0x0FC, 1);
    // The copy in use is filled with 0x11, a value the new curve does not have at point 255, so an
    // overwrite there can't go unnoticed.
    for (int i = 0; i < CE_HUE_NUM; i++)
        sim_isp_reg_poke(b + 0x500 + 4 * i, 0x11);
    // Only the low byte of the node's second word is replaced; the three bytes above it are preset
    // to prove that they are kept.
    sim_isp_reg_poke(b + 0xD04, 0xABCDEF00);
    cfg_tab_t *tp = t.get();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<ce_ops>(g_ces[1])->do_config(&g_ces[1], &tp->be_cfg[1].ce_cfg)); }));
    EXPECT_EQ((1u << 27) | (1u << 30) | (0x3Fu << 20), peek(b, 0x000));
    EXPECT_EQ(0u, peek(b, 0x0FC));
    EXPECT_EQ(0x1FFFu, peek(b, 0x004));
    EXPECT_EQ(0x01230000u, peek(b, 0x008));
    EXPECT_EQ(0x0000AB1Fu, peek(b, 0x040));
    EXPECT_EQ(0x7FFF0000u, peek(b, 0x060));
    EXPECT_EQ(0xFFu, peek(b, 0x100 + 4 * 255));
    EXPECT_EQ(0x11u, peek(b, 0x500 + 4 * 255));   // the copy in use is left alone
    EXPECT_EQ(7u, peek(b, 0x900 + 4 * 255));
    EXPECT_EQ(0x44000011u, peek(b, 0xD00));
    EXPECT_EQ(0xABCDEF55u, peek(b, 0xD04));
    std::vector<std::string> lines = trace();
    EXPECT_EQ(0u, count_prefix(lines, "W ISP_CE_2+0x5"));
    // The hue table's 256 writes come before the copy selection.
    auto sel = std::find(lines.begin(), lines.end(), "W ISP_CE_2+0x0fc = 0x00000000");
    ASSERT_NE(lines.end(), sel);
    // Stepping back two lines from the selection reaches the last hue write, which shows that the
    // table was complete before the copy was switched.
    EXPECT_EQ("W ISP_CE_2+0x4fc = 0x000000ff", *(sel - 2));
    EXPECT_EQ(0u, tp->be_cfg[1].ce_cfg.dynamic_cfg.to_use);

    // The next update goes to copy 1 and selects it, copy 0 kept as it is.
    for (int i = 0; i < CE_HUE_NUM; i++)
        r.gain_along_hue[i] = uint8_t(0x80 + (i & 0x3F));
    ASSERT_EQ(0, cfg_tab_set_ce_dynamic(1, tp, &r));
    clear_trace();
    ASSERT_TRUE(in_task([tp] { EXPECT_EQ(0, ops_of<ce_ops>(g_ces[1])->do_config(&g_ces[1], &tp->be_cfg[1].ce_cfg)); }));
    lines = trace();
    size_t copy0_writes = 0;
    for (const std::string &l : lines) {
        unsigned off = 0;
        // The format starts with W, so read lines never match. The range 0x100 to 0x4ff is copy 0
        // of the hue table.
        if (std::sscanf(l.c_str(), "W ISP_CE_2+0x%x", &off) == 1 && off >= 0x100 && off < 0x500)
            copy0_writes++;
    }
    EXPECT_EQ(0u, copy0_writes);
    EXPECT_EQ(0xFFu, peek(b, 0x100 + 4 * 255));
    EXPECT_EQ(0x80u, peek(b, 0x500));
    EXPECT_EQ(0xBFu, peek(b, 0x500 + 4 * 255));
    EXPECT_EQ(1u, peek(b, 0x0FC));
    sel = std::find(lines.begin(), lines.end(), "W ISP_CE_2+0x0fc = 0x00000001");
    ASSERT_NE(lines.end(), sel);
    EXPECT_EQ("W ISP_CE_2+0x8fc = 0x000000bf", *(sel - 2));
}

TEST_F(BeBlocks, ColourEnhancementSetterEdges)
{
    static std::vector<uint8_t> gain(CE_HUE_NUM, 0x77);
    static std::vector<uint8_t> bytes(CE_GRID_NUM, 0x5A);
    // Node 127 is the grid's last one. Presetting the upper bytes of its second word checks the
    // end of the loop and the byte merge at once.
    sim_isp_reg_poke(SIM_ISP_CE_BASE[0] + 0xD04 + 8 * 127, 0x12345600);
    ASSERT_TRUE(in_task([] {
        const ce_ops *ops = ops_of<ce_ops>(g_ces[0]);
        EXPECT_EQ(0, ops->set_gain_along_hue(&g_ces[0], 2, gain.data()));
        // This must stand before the next setter, which does access registers; checked later, the
        // count would no longer speak for the ignored copy.
        EXPECT_TRUE(sim_isp_trace_count() == 0);
        EXPECT_EQ(0, ops->set_grid_info(&g_ces[0], bytes.data(), bytes.data(), bytes.data(), bytes.data(), bytes.data()));
        // The strength 0x3F lands in bits 25:20 and the factor 0xF in bits 19:16. The five flags
        // take bits 31:27, and the single 0 among them shows as bit 29 being clear in 0xDBFF0000.
        const ce_config_t c = {0xF, 0x3F, 1, 1, 0, 1, 1};
        EXPECT_EQ(0, ops->set_config(&g_ces[0], &c));
        EXPECT_EQ(-1, ops->do_update(nullptr, nullptr));
    }));
    EXPECT_EQ(0x5A5A5A5Au, peek(SIM_ISP_CE_BASE[0], 0xD00 + 8 * 127));
    EXPECT_EQ(0x1234565Au, peek(SIM_ISP_CE_BASE[0], 0xD04 + 8 * 127));
    EXPECT_EQ(0xDBFF0000u, peek(SIM_ISP_CE_BASE[0], 0x000));
}

// The enable bytes are read under the lock: without a device the lock's
// answer comes first, and a missing record is refused with the lock given
// back and the register untouched.
TEST_F(BeBlocks, ColourEnhancementEnableReadsItsBytesUnderTheLock)
{
    static const uint8_t on[3] = {1, 1, 1};
    ASSERT_TRUE(in_task([] {
        const ce_ops *ops = ops_of<ce_ops>(g_ces[0]);
        // Both arguments are missing here, and the log must name the device pointer: that shows
        // the lock was tried before the bytes were looked at.
        EXPECT_EQ(1, ops->set_enable(nullptr, nullptr));
        EXPECT_EQ(1, ops->set_enable(&g_ces[0], nullptr));
        EXPECT_TRUE(sim_isp_trace_count() == 0);
        // If the refused call above had kept the lock, this one could not succeed.
        EXPECT_EQ(0, ops->set_enable(&g_ces[0], on));   // the lock was given back
    }));
    EXPECT_EQ(0xB0000000u, peek(SIM_ISP_CE_BASE[0], 0x000) & 0xB0000000u);
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == d' failed"));
    EXPECT_NE(std::string::npos, log.find("[E/CE_DRV] <ce_set_enable,"));
    EXPECT_NE(std::string::npos, log.find("'NULL == enable_reg' failed"));
}

// A setter that writes through its driver's shared register helper logs a
// failed lock under its own name, as every setter does.
TEST_F(BeBlocks, AFailedLockIsLoggedUnderTheSetter)
{
    static const std::vector<uint8_t> bytes(256, 1);
    static const std::vector<uint16_t> coef(9, 1);
    // Each case has a device of its own, because it is unregistered on the way and the next case
    // must find its device still registered. The lambdas capture nothing, so they convert to plain
    // function pointers.
    static const struct {
        isp_block_dev *dev;
        int (*unreg)(isp_block_dev *);
        int (*call)();
        const char *head;   // tag and the setter's name
    } cases[] = {
        {&g_ccs[0], cc_dev_unregister, [] { return ops_of<cc_ops>(g_ccs[0])->set_enable(&g_ccs[0], 1); },
         "[E/CC_DRV] <cc_set_enable,"},
        {&g_ces[1], ce_dev_unregister, [] { return ops_of<ce_ops>(g_ces[1])->set_stat_en(&g_ces[1], 1); },
         "[E/CE_DRV] <ce_set_stat_en,"},
        {&g_drcs[0], drc_dev_unregister, [] { return ops_of<drc_ops>(g_drcs[0])->set_frame_size(&g_drcs[0], 64, 64); },
         "[E/DRC_DRV] <drc_set_frame_size,"},
        {&g_drcs[1], drc_dev_unregister,
         [] { return ops_of<drc_ops>(g_drcs[1])->set_alpha_even(&g_drcs[1], 0, bytes.data()); },
         "[E/DRC_DRV] <drc_set_alpha_even,"},
        {&g_bes[0], be_top_dev_unregister, [] { return ops_of<be_top_ops>(g_bes[0])->set_bayer(&g_bes[0], 1); },
         "[E/BE_TOP_DRV] <be_top_set_bayer,"},
        {&g_bes[1], be_top_dev_unregister,
         [] { return ops_of<be_top_ops>(g_bes[1])->set_yuv2rgb(&g_bes[1], coef.data()); },
         "[E/BE_TOP_DRV] <be_top_set_yuv2rgb,"},
    };
    // The size 6 and the two loop bounds must match the number of cases; a case added to the table
    // is not run until all three are raised.
    static int ret[6];
    ASSERT_TRUE(in_task([] {
        for (int i = 0; i < 6; i++) {
            // Unregistered, the device has no mutex: the lock fails.
            ASSERT_EQ(0, cases[i].unreg(cases[i].dev));
            ret[i] = cases[i].call();
        }
    }));
    EXPECT_TRUE(trace().empty());
    const std::string log = log_text();
    for (int i = 0; i < 6; i++) {
        // Only a non-zero answer is asked for here. What matters is the log line, which must carry
        // the setter's name and not that of the helper it writes through.
        EXPECT_NE(0, ret[i]) << cases[i].head;
        EXPECT_NE(std::string::npos, log.find(cases[i].head)) << cases[i].head;
    }
}

// do_config without a device runs the entry's steps as with one, up to the
// first setter's lock.
TEST_F(BeBlocks, DoConfigWithoutADeviceFailsAtItsFirstSettersLock)
{
    // For each block the log must show the setter that failed at its lock and do_config's own
    // report of the failed step. The helper gets the first as tag and function name and the second
    // as the quoted condition.
    expect_do_config_without_device("[E/CE_DRV] <ce_set_enable,",
                                    "'dev->ops->set_enable(dev, config_table->enable_cfg.enable_reg)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(ce_cfg_t, ce_ops, g_ces[0], enable_cfg));
    expect_do_config_without_device("[E/CC_DRV] <cc_set_enable,", "'dev->ops->set_enable(dev, bypass_cfg->cc_en)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(cc_cfg_t, cc_ops, g_ccs[0], bypass_cfg));
    expect_do_config_without_device("[E/DRC_DRV] <drc_set_bypass,",
                                    "'dev->ops->set_bypass(dev, config_table->bypass_cfg.bypass)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(drc_cfg_t, drc_ops, g_drcs[0], bypass_cfg));
    // Gamma differs from the other three: its first step is a read of the active copy, since it
    // has to know which copy is idle before it can write, so the getter's lock is the one that
    // fails.
    expect_do_config_without_device("[E/GAMMA_DRV] <gamma_get_out_active,",
                                    "'dev->ops->get_out_active(dev, &act_idx)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(gamma_cfg_t, gamma_ops, g_gammas[0], lut));
}
