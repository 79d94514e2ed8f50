// The sharpen and image-effect blocks: what a flagged entry writes and in
// which order, field packing, read-back and refused input.
#include <cstring>
#include <memory>

#include "drivers/be_tail_support.h"
#include "drivers/ie.h"
#include "drivers/sharpen.h"
#include "platform/log_level.h"
#include "sim/isp/ie.h"
#include "sim/isp/sharpen.h"

using namespace be_tail;

namespace {

using Sharpen = DriversBoot;
using ImageEffect = DriversBoot;

// The table comes from the first instance, but each call passes its own device, so the tests also
// use it for the second instance and for a stray one.
const sharpen_ops *sops()
{
    return ops_of<sharpen_ops>(g_sharpens[0]);
}

const ie_ops *iops()
{
    return ops_of<ie_ops>(g_ies[0]);
}

}  // namespace

// Size first (two 13-bit read-modify-writes), then the eight words whole.
TEST_F(Sharpen, SizeThenRegisterWordsOnPipeTwo)
{
    // The seed sets bits 13-31 and clears the low 13, so the expected write shows both the new
    // field and the upper bits surviving.
    poke(SIM_ISP_SHARPEN_BASE[1] + 0x20, 0xFFFFE000);
    // Static, because the lambda run in the task captures nothing and can name only objects of
    // static storage.
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    const uint32_t regs[SHARPEN_REG_NUM] = {0x11, 0x22, 0x33, 0x80001F1F, 0x44, 0x55, 0x66, 0xFFFFFFFF};
    ASSERT_EQ(0, cfg_tab_set_sharpen_config(1, t.get(), regs, SHARPEN_REG_NUM));
    ASSERT_EQ(0, cfg_tab_set_sharpen_size(1, t.get(), 0x10780, 1080));   // only the low 16 bits pass: 1920
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, sops()->do_config(&g_sharpens[1], &t->be_cfg[1].sharpen_cfg)); }));
    const char *N = "ISP_SHARPEN_2";
    // The registers hold the size minus one. 0x10780 is cut to 0x0780 = 1920, so 0x77F goes in
    // under the kept 0xFFFFE000, and 1080 becomes 0x437.
    std::vector<std::string> expect = {r(N, 0x20, 0xFFFFE000), w(N, 0x20, 0xFFFFE77F), r(N, 0x24, 0),
                                       w(N, 0x24, 0x437)};
    // No read comes before these writes: a whole word replaces its register, reserved bits
    // included, unlike the field setters tested below.
    for (uint32_t i = 0; i < SHARPEN_REG_NUM; i++)
        expect.push_back(w(N, 4 * i, regs[i]));
    EXPECT_EQ(expect, trace());
    const sharpen_cfg_t &e = t->be_cfg[1].sharpen_cfg;
    EXPECT_EQ(0u, e.to_use + e.size.to_use + e.reg_cfg.to_use);
}

TEST_F(Sharpen, FieldSettersCutToTheirWidths)
{
    const uint32_t B = SIM_ISP_SHARPEN_BASE[0];
    // Outside the fields, bits 5-7, 13-15 and 28-30 are set and must survive. Bits 21-23 lie
    // inside the 12-bit field: its old value 0x0E0 must be cleared before 0xABC goes in, or bit 22
    // would stay set.
    poke(B + 0x0C, 0x70E0E0E0);
    poke(B + 0x1C, 0xFFFFFFFC);
    ASSERT_TRUE(in_task([] {
        isp_block_dev *d = &g_sharpens[0];
        const uint8_t g33[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        EXPECT_EQ(0, sops()->set_g33(d, g33));
        EXPECT_EQ(0, sops()->set_line_detect(d, 3, 0x1ABC, 0x3F, 0xFF));
        EXPECT_EQ(0, sops()->set_sharp_config(d, 0x1FFF, 0x123, 0x1AB));
        EXPECT_EQ(0, sops()->set_edge_config(d, 1, 2, 3));
        EXPECT_EQ(0, sops()->set_shoot_config(d, 0x1FF, 0x2));
        EXPECT_EQ(0, sops()->set_select_config(d, 2, 3));
        // The null kernel is refused with 1, and the words the first set_g33 wrote must still be
        // there in the checks below.
        EXPECT_EQ(1, sops()->set_g33(d, nullptr));
    }));
    // Each row of three goes into one word, first coefficient in the lowest byte.
    EXPECT_EQ(0x030201u, peek(B + 0x00));
    EXPECT_EQ(0x090807u, peek(B + 0x08));
    EXPECT_EQ(0xFABCFFFFu, peek(B + 0x0C));   // bit 31, 27:16, 4:0, 12:8 set; bits 5-7, 13-15, 28-30 kept
    // Fields of 12, 12 and 8 bits: 0x1FFF is cut to 0xFFF, 0x123 sits at bit 12, and 0x1AB is cut
    // to 0xAB at bit 24.
    EXPECT_EQ(0xAB123FFFu, peek(B + 0x10));
    EXPECT_EQ(0x03002001u, peek(B + 0x14));
    EXPECT_EQ(0x02FFu, peek(B + 0x18));
    // One bit per argument: 2 is cut to 0 in bit 0, 3 to 1 in bit 1, and the 30 bits above keep
    // their seed.
    EXPECT_EQ(0xFFFFFFFEu, peek(B + 0x1C));
}

TEST_F(Sharpen, TableSettersCheckTableThenPipeThenCount)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    cfg_tab_t before = *t;
    const uint32_t regs[9] = {};
    // Table, pipe and count are all bad here. The answer 1 rather than -1 shows that the missing
    // table is noticed first.
    EXPECT_EQ(1, cfg_tab_set_sharpen_config(2, nullptr, regs, 7));
    EXPECT_EQ(-1, cfg_tab_set_sharpen_config(2, t.get(), regs, 7));
    EXPECT_EQ(-1, cfg_tab_set_sharpen_config(0, t.get(), regs, 7));
    EXPECT_EQ(-1, cfg_tab_set_sharpen_config(0, t.get(), regs, 9));
    // The count is right, so the null words themselves are what is refused, with 1 as for a
    // missing table.
    EXPECT_EQ(1, cfg_tab_set_sharpen_config(0, t.get(), nullptr, 8));
    EXPECT_EQ(-1, cfg_tab_set_sharpen_size(2, t.get(), 1, 1));
    EXPECT_EQ(1, cfg_tab_set_sharpen_size(0, nullptr, 1, 1));
    EXPECT_EQ(0, std::memcmp(&before, t.get(), sizeof(before)));
    std::string log = log_text();
    size_t pipe = log.find("pipe_idx out of bounds");
    size_t count = log.find("regs length incorrect");
    ASSERT_NE(std::string::npos, pipe);
    ASSERT_NE(std::string::npos, count);
    EXPECT_LT(pipe, count);   // pipe 2 with a bad count is refused for its pipe
    EXPECT_NE(std::string::npos, log.find("[E/SHARPEN_DRV] <cfg_tab_set_sharpen_config,"));
    EXPECT_NE(std::string::npos, log.find("'NULL == cfg_tab_handle' failed"));
}

// A failed size write keeps the whole entry pending: the next do_config of
// the same entry writes the size and then the register words.
TEST_F(Sharpen, FailedSizeKeepsTheEntryForTheNextDoConfig)
{
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    const uint32_t regs[SHARPEN_REG_NUM] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(0, cfg_tab_set_sharpen_config(0, t.get(), regs, SHARPEN_REG_NUM));
    ASSERT_EQ(0, cfg_tab_set_sharpen_size(0, t.get(), 64, 48));
    // The size setter fails on this device before it reaches a register, which is why the trace
    // stays empty.
    static isp_block_dev stray = stray_of(g_sharpens[0]);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, sops()->do_config(&stray, &t->be_cfg[0].sharpen_cfg));
    }));
    EXPECT_TRUE(trace().empty());
    const sharpen_cfg_t &e = t->be_cfg[0].sharpen_cfg;
    EXPECT_EQ(1u, e.to_use);
    EXPECT_EQ(1u, e.size.to_use);
    EXPECT_EQ(1u, e.reg_cfg.to_use);
    EXPECT_NE(std::string::npos,
              log_text().find("'dev->ops->set_image_size(dev, config_table->size.width, config_table->size.height)' "
                              "failed"));
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, sops()->do_config(&g_sharpens[0], &t->be_cfg[0].sharpen_cfg)); }));
    // Two read-write pairs for the size, then the eight words. The failed call left no accesses,
    // so the whole count belongs to the retry.
    EXPECT_EQ(4u + SHARPEN_REG_NUM, trace().size());
    EXPECT_EQ(0u, e.to_use + e.size.to_use + e.reg_cfg.to_use);
}

// Bypass with effect mode 0, whatever mode was set; the mode read back
// through 0x20 follows, and garbage there outside bits 1-3 is masked.
TEST_F(ImageEffect, PerFrameBypassClearsTheEffectModeAndReadsBack)
{
    const uint32_t B = SIM_ISP_IE_BASE[1];
    // Bypass (bit 0) is off and the mode (bits 1-3) is 7. The poke of 0x20 carries mode 0, yet the
    // first read returns 0xFFFFFFFF, with the mode taken from this register.
    poke(B + 0x00, 0xFFFFFFFE);
    poke(B + 0x20, 0xFFFFFFF1);
    static ie_cfg_t e = {1, {1, 1}};
    static uint8_t mode_before, mode_after;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, iops()->get_mode(&g_ies[1], &mode_before));
        EXPECT_EQ(0, iops()->do_config(&g_ies[1], &e));
        EXPECT_EQ(0, iops()->get_mode(&g_ies[1], &mode_after));
    }));
    EXPECT_EQ(7, mode_before);
    EXPECT_EQ(0, mode_after);
    const char *N = "ISP_IE_2";
    // The write sets bit 0, clears bits 1-3 and keeps the rest: 0xFFFFFFFE becomes 0xFFFFFFF1.
    const std::vector<std::string> expect = {r(N, 0x20, 0xFFFFFFFF), r(N, 0x00, 0xFFFFFFFE), w(N, 0x00, 0xFFFFFFF1),
                                             r(N, 0x20, 0xFFFFFFF1)};
    EXPECT_EQ(expect, trace());
    EXPECT_EQ(0u, e.to_use + e.mode_cfg.to_use);

    // Entry flag without the mode flag: cleared, nothing written.
    clear_trace();
    e = {1, {0, 0}};
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, iops()->do_config(&g_ies[1], &e)); }));
    EXPECT_EQ(0u, e.to_use);
    EXPECT_TRUE(trace().empty());
}

TEST_F(ImageEffect, KernelsPackAsFourBitPairsAndLeaveTheirNeighbours)
{
    const uint32_t B = SIM_ISP_IE_BASE[0];
    poke(B + 0x08, 0xFFFF0000);
    poke(B + 0x10, 0xFFFFFFFF);
    poke(B + 0x18, 0xABCDEF00);
    ASSERT_TRUE(in_task([] {
        const uint8_t emb[IE_COEF_NUM] = {5, 1, 2, 0, 7, 1, 0xF, 2, 1, 1, 2, 1, 3, 1, 4, 1, 6, 1};
        // Both kernels share register 0x10, so the sketch call that follows must keep the low four
        // bits written here.
        EXPECT_EQ(0, iops()->set_emb_coef(&g_ies[0], emb));
        const uint8_t sket[IE_COEF_NUM] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0, 1, 1, 1};
        EXPECT_EQ(0, iops()->set_sket_coef(&g_ies[0], sket));
        EXPECT_EQ(1, iops()->set_emb_coef(&g_ies[0], nullptr));
    }));
    // Emboss pairs {5,1} {2,0} {7,1} {0xF->7,2->0}: 0xD, 0x2, 0xF, 0x7.
    EXPECT_EQ(0xFFFF7F2Du, peek(B + 0x08));
    // Emboss pairs 4-7, each the value plus 8 when its second number is odd: {1,1} gives 9, {4,1}
    // gives 0xC.
    EXPECT_EQ(0x0000CBA9u, peek(B + 0x0C));
    // Bits 0-3 of 0x10: the last emboss pair {6,1}; bits 4-15 the sketch pairs 0-2.
    EXPECT_EQ(0xFFFF321Eu, peek(B + 0x10));
    EXPECT_EQ(0x00007654u, peek(B + 0x14));
    // The last two sketch pairs, {0,1} = 8 and {1,1} = 9, fill the low byte. The seeded upper 24
    // bits stay.
    EXPECT_EQ(0xABCDEF98u, peek(B + 0x18));
}

TEST_F(ImageEffect, SettersAndMissingPointers)
{
    ASSERT_TRUE(in_task([] {
        isp_block_dev *d = &g_ies[0];
        EXPECT_EQ(0, iops()->set_color_select(d, 0xF, 0x1FF));
        EXPECT_EQ(0, iops()->set_tint(d, 0x1AB, 0xCD));
        EXPECT_EQ(0, iops()->set_sharpen_config(d, 0x12, 0xFF));
        EXPECT_EQ(0, iops()->set_mode(d, 0, 5));
        EXPECT_EQ(1, iops()->get_mode(d, nullptr));
        EXPECT_EQ(1, iops()->get_mode(nullptr, nullptr));
    }));
    // 0xF is cut to three bits and 0x1FF to eight, the latter placed at bit 8.
    EXPECT_EQ(0xFF07u, peek(SIM_ISP_IE_BASE[0] + 0x04));
    EXPECT_EQ(0xCDABu, peek(SIM_ISP_IE_BASE[0] + 0x1C));
    EXPECT_EQ(0x3F12u, peek(SIM_ISP_IE_BASE[0] + 0x24));
    // Mode 5 shifted left by one, with bypass 0 in bit 0.
    EXPECT_EQ(0xAu, peek(SIM_ISP_IE_BASE[0] + 0x00));
    EXPECT_NE(std::string::npos, log_text().find("[E/IE_DRV] <ie_get_mode,"));
}

// The image effect dumps at level D, not I.
TEST_F(ImageEffect, DumpAtLevelD)
{
    ASSERT_TRUE(in_task([] { g_ies[0].dev.ops->dump(&g_ies[0].dev); }));
    EXPECT_EQ(std::string::npos, log_text().find("START_NUM"));
    ASSERT_TRUE(in_task([] {
        *p_log_level |= LOG_LEVEL_D;
        g_ies[0].dev.ops->dump(&g_ies[0].dev);
    }));
    std::vector<std::string> msgs = messages(log_text(), "D/IE_DRV");
    // Three heading lines, ten registers from 0x00 to 0x24, and a closing line, so index 12 is the
    // last register.
    ASSERT_EQ(3u + 10u + 1u, msgs.size());
    EXPECT_EQ("1    000024    00000000", msgs[12]);
}
