// The YUV noise filter: which registers each part of an entry writes, the
// gain banks, the adapter records' mapping and what the setters refuse.
#include <cstring>
#include <memory>

#include "drivers/be_tail_support.h"
#include "drivers/yuvnf.h"
#include "sim/isp/yuvnf.h"

using namespace be_tail;

namespace {

using Yuvnf = DriversBoot;

const yuvnf_ops *yops()
{
    return ops_of<yuvnf_ops>(g_yuvnfs[0]);
}

// Offsets written in a trace, in order.
std::vector<uint32_t> written(const std::vector<std::string> &lines)
{
    std::vector<uint32_t> out;
    for (const std::string &l : lines)
        if (l[0] == 'W')
            out.push_back(std::stoul(l.substr(l.find("+0x") + 3, 3), nullptr, 16));
    return out;
}

}  // namespace

TEST_F(Yuvnf, EntryFlagGuardsEveryPart)
{
    static yuvnf_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.bypass_cfg.to_use = 1;
    e.lsc_cfg.to_use = 1;
    e.basic_cfg.to_use = 1;
    e.dynamic_cfg.to_use = 1;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, yops()->do_config(&g_yuvnfs[0], &e)); }));
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(1u, e.bypass_cfg.to_use);
}

// Only the dynamic part: exactly these registers, each one read-modify-write
// of its own fields, in the order of the calls.
TEST_F(Yuvnf, DynamicPartWritesItsRegistersAndNothingElse)
{
    const uint32_t B = SIM_ISP_YUVNF_BASE[1];
    poke(B + 0x000, 0xFFFFFFF3);
    poke(B + 0x04C, 0x80808080);
    static yuvnf_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.to_use = 1;
    yuvnf_dynamic_cfg_t &d = e.dynamic_cfg;
    d.to_use = 1;
    d.shift_texture = 0x1F;             // 4 bits: 0xF
    d.bypass = {1, 0};                  // symfilter bypass bit 3, gauss bit 2
    d.sad = {0x12, 7, 0xFFFF};          // shift 2 bits, inv 11 bits
    d.strength = {0x34, 0xFF, 0x56};    // edgemaxoff 6 bits
    d.uv_thrd = {0x78, 0x1A, 0x2B};     // desat 4 bits each
    d.recover_strength = {0x11, 0x22, 0xFF, 0xFFFF};   // noisescale 7 bits, blendlow 10
    d.gassian_lut = {{0x81, 0x02, 0x7F}};
    d.weight = {{2, 1}, {4, 3}};
    d.blend = {{5, 6}, {7, 8}};
    d.pgausslut = {{1, 2}, {3, 4, 5, 6}, {7, 8, 9, 10, 0xFF}};
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, yops()->do_config(&g_yuvnfs[1], &e)); }));
    const std::vector<uint32_t> order = {0x004, 0x000, 0x008, 0x00C, 0x014, 0x018, 0x020, 0x058,
                                         0x034, 0x03C, 0x040, 0x044, 0x048, 0x04C, 0x050, 0x054};
    EXPECT_EQ(order, written(trace()));
    EXPECT_EQ(0x07FF0312u, peek(B + 0x004));
    EXPECT_EQ(0xFFFFFFFBu, peek(B + 0x000));   // bit 3 set, bit 2 cleared, the bypass bits kept
    EXPECT_EQ(0x00563F34u, peek(B + 0x008));
    EXPECT_EQ(0xFu, peek(B + 0x00C));
    EXPECT_EQ(0x78u, peek(B + 0x014));
    EXPECT_EQ(0xBAu, peek(B + 0x018));         // h_v low nibble, h_u high
    EXPECT_EQ(0x007F2211u, peek(B + 0x020));
    EXPECT_EQ(0x3FFu, peek(B + 0x058));
    EXPECT_EQ(0x007F0201u, peek(B + 0x034));   // 7-bit fields: 0x81 gives 1
    EXPECT_EQ(0x0102u, peek(B + 0x03C));
    EXPECT_EQ(0x0304u, peek(B + 0x040));
    EXPECT_EQ(0x0605u, peek(B + 0x044));
    EXPECT_EQ(0x0807u, peek(B + 0x048));
    EXPECT_EQ(0x80FF8281u, peek(B + 0x04C));   // pG9[4] (0xFF cut to 0x7F) beside pG3; bits 7, 15, 23, 31 kept
    EXPECT_EQ(0x06050403u, peek(B + 0x050));
    EXPECT_EQ(0x0A090807u, peek(B + 0x054));
    EXPECT_TRUE(trace(SIM_ISP_YUVNF_BASE[0], 0x1000).empty());
    EXPECT_EQ(0u, e.to_use + d.to_use);
}

// Gains go in first, then the bank is switched; a bank other than 0 or 1
// loads nothing but the switch still writes its bit 0. The adapter always
// loads bank 0, so while bank 0 is in use its gains change under the
// hardware (kept as the block is specified).
TEST_F(Yuvnf, GainBanksAndTheirSelect)
{
    struct Case {
        uint8_t act_idx;
        uint32_t in_use;   // 0x030 before
        uint32_t bank;     // 0: none
        uint32_t active;   // 0x030 after
    };
    static const Case cases[] = {{0, 0, 0x100, 0}, {0, 1, 0x100, 0}, {1, 0, 0x300, 1}, {2, 1, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.act_idx) << " over " << c.in_use);
        const uint32_t B = SIM_ISP_YUVNF_BASE[0];
        poke(B + 0x030, c.in_use);
        poke(B + 0x100, 0xFFFFE000);
        poke(B + 0x300, 0xFFFFE000);
        clear_trace();
        static std::unique_ptr<cfg_tab_t> t;
        t = fresh_table();
        std::vector<uint16_t> gains(YUVNF_GAIN_NUM);
        for (uint32_t i = 0; i < YUVNF_GAIN_NUM; i++)
            gains[i] = uint16_t(0xE000 + i);   // 13 bits kept
        ASSERT_EQ(0, cfg_tbl_yuvnf_set_lsc(0, t.get(), c.act_idx, gains.data()));
        ASSERT_TRUE(in_task([] { EXPECT_EQ(0, yops()->do_config(&g_yuvnfs[0], &t->be_cfg[0].yuvnf_cfg)); }));
        std::vector<std::string> lines = trace();
        ASSERT_EQ((c.bank ? 2u * YUVNF_GAIN_NUM : 0u) + 2u, lines.size());
        if (c.bank != 0) {
            EXPECT_EQ(r("ISP_YUVNF_1", c.bank, 0xFFFFE000), lines[0]);
            EXPECT_EQ(w("ISP_YUVNF_1", c.bank, 0xFFFFE000), lines[1]);
            EXPECT_EQ(w("ISP_YUVNF_1", c.bank + 4 * 52, 52), lines[2 * YUVNF_GAIN_NUM - 1]);
        }
        EXPECT_EQ(r("ISP_YUVNF_1", 0x030, c.in_use), lines[lines.size() - 2]);
        EXPECT_EQ(w("ISP_YUVNF_1", 0x030, c.active), lines.back());
    }
}

TEST_F(Yuvnf, BasicPartSizesCentreAndShift)
{
    struct Case {
        uint16_t width, height;
        uint32_t size_word;
    };
    static const Case cases[] = {{4000, 3000, 0x0F9F0BB7}, {0, 0, 0x1FFF1FFF}, {8192, 1, 0x1FFF0000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        static std::unique_ptr<cfg_tab_t> t;
        t = fresh_table();
        const yuvnf_basic_cfgtbl_t basic = {.shiftn = 0x25, .xcenter = 0x12345, .width = c.width, .height = c.height};
        ASSERT_EQ(0, cfg_tbl_yuvnf_set_basic(1, t.get(), &basic));
        EXPECT_EQ(0x25, t->be_cfg[1].yuvnf_cfg.basic_cfg.shiftn);
        EXPECT_EQ(0x2345, t->be_cfg[1].yuvnf_cfg.basic_cfg.xcenter);   // the entry's 16 bits
        ASSERT_TRUE(in_task([] { EXPECT_EQ(0, yops()->do_config(&g_yuvnfs[1], &t->be_cfg[1].yuvnf_cfg)); }));
        EXPECT_EQ(c.size_word, peek(SIM_ISP_YUVNF_BASE[1] + 0x028));
        EXPECT_EQ(0x0345u, peek(SIM_ISP_YUVNF_BASE[1] + 0x024));   // 13 bits
        EXPECT_EQ(0x05u, peek(SIM_ISP_YUVNF_BASE[1] + 0x038));     // 5 bits
    }
}

// The core's record feeds the entry member by member, in its own order, each
// cut to its entry field.
TEST_F(Yuvnf, DynamicRecordMapsMemberByMember)
{
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    yuvnf_dynamic_cfgtbl_t in;
    std::memset(&in, 0, sizeof(in));
    uint32_t *words = reinterpret_cast<uint32_t *>(&in);
    for (uint32_t i = 0; i < 12; i++)
        words[i] = 0x100u + i + 1;   // members 1-12: 0x101 ... 0x10C
    const uint8_t bytes[14] = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    std::memcpy(reinterpret_cast<uint8_t *>(&in) + offsetof(yuvnf_dynamic_cfgtbl_t, gassian_lut), bytes, sizeof(bytes));
    in.mult_gauss_en = 0x211;
    in.blend_x[0] = 18, in.blend_x[1] = 19, in.blend_y[0] = 20, in.blend_y[1] = 21;
    in.h_u_desat_th = 22, in.h_v_desat_th = 23, in.uv_impulsive_th = 24;
    in.weight_low_1 = 1, in.weight_low_0 = 2, in.weight_high_1 = 3, in.weight_high_0 = 4;
    ASSERT_EQ(0, cfg_tbl_yuvnf_set_dynamic(0, t.get(), &in));
    const yuvnf_cfg_t &e = t->be_cfg[0].yuvnf_cfg;
    const yuvnf_dynamic_cfg_t &d = e.dynamic_cfg;
    EXPECT_EQ(1u, e.to_use);
    EXPECT_EQ(1, d.to_use);
    EXPECT_EQ(0x01, d.bypass.bypass_symfilter);
    EXPECT_EQ(0x02, d.strength.gainmaxoff);
    EXPECT_EQ(0x03, d.strength.edgemaxoff);
    EXPECT_EQ(0x04, d.strength.edgeth);
    EXPECT_EQ(0x05, d.shift_texture);
    EXPECT_EQ(0x106, d.recover_strength.blendlow);   // 16-bit members keep more
    EXPECT_EQ(0x107, d.sad.inv);
    EXPECT_EQ(0x08, d.sad.shift);
    EXPECT_EQ(0x09, d.sad.off);
    EXPECT_EQ(0x0A, d.recover_strength.noisescale);
    EXPECT_EQ(0x0B, d.recover_strength.edgeblendlow);
    EXPECT_EQ(0x0C, d.recover_strength.noeblendlow);
    EXPECT_EQ(15, d.gassian_lut.lut[2]);
    EXPECT_EQ(17, d.pgausslut.pG3[1]);
    EXPECT_EQ(21, d.pgausslut.pG7[3]);
    EXPECT_EQ(26, d.pgausslut.pG9[4]);
    EXPECT_EQ(0x11, d.bypass.mult_gauss_en);
    EXPECT_EQ(19, d.blend.blend_x[1]);
    EXPECT_EQ(20, d.blend.blend_y[0]);
    EXPECT_EQ(22, d.uv_thrd.h_u_desat_th);
    EXPECT_EQ(23, d.uv_thrd.h_v_desat_th);
    EXPECT_EQ(24, d.uv_thrd.uv_impulsive_th);
    EXPECT_EQ(2, d.weight.low[0]);
    EXPECT_EQ(1, d.weight.low[1]);
    EXPECT_EQ(4, d.weight.high[0]);
    EXPECT_EQ(3, d.weight.high[1]);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, yops()->do_config(&g_yuvnfs[0], &t->be_cfg[0].yuvnf_cfg)); }));
    EXPECT_EQ(0x0102u, peek(SIM_ISP_YUVNF_BASE[0] + 0x03C) & 0xFFFFu);
}

TEST_F(Yuvnf, TableSettersRefuseWithoutTouchingTheTable)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    cfg_tab_t before = *t;
    const yuvnf_basic_cfgtbl_t basic = {};
    yuvnf_dynamic_cfgtbl_t dyn = {};
    uint16_t gains[YUVNF_GAIN_NUM] = {};
    EXPECT_EQ(-1, cfg_tbl_yuvnf_set_basic(2, t.get(), &basic));
    EXPECT_EQ(1, cfg_tbl_yuvnf_set_basic(2, nullptr, &basic));
    EXPECT_EQ(1, cfg_tbl_yuvnf_set_bypass(0, nullptr, 1, 1));
    EXPECT_EQ(-1, cfg_tbl_yuvnf_set_dynamic(7, t.get(), &dyn));
    EXPECT_EQ(-1, cfg_tbl_yuvnf_set_lsc(2, t.get(), 0, gains));
    EXPECT_EQ(1, cfg_tbl_yuvnf_set_lsc(0, t.get(), 0, nullptr));
    EXPECT_EQ(1, cfg_tbl_yuvnf_set_dynamic(0, t.get(), nullptr));
    EXPECT_EQ(0, std::memcmp(&before, t.get(), sizeof(before)));
    EXPECT_EQ(0, cfg_tbl_yuvnf_set_bypass(1, t.get(), 1, 0));
    EXPECT_EQ(1u, t->be_cfg[1].yuvnf_cfg.bypass_cfg.full_bypass);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/YUVNF_DRV] <cfg_tbl_yuvnf_set_basic,"));
    EXPECT_NE(std::string::npos, log.find("> pipe_idx out of bounds"));
    EXPECT_NE(std::string::npos, log.find("> 'NULL == cfg_tab_handle' failed"));
}

// The first failing call ends the entry with its text; the parts after it
// stay flagged.
TEST_F(Yuvnf, FailedCallStopsWithItsText)
{
    static yuvnf_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.to_use = 1;
    e.lsc_cfg.to_use = 1;
    e.basic_cfg.to_use = 1;
    static isp_block_dev stray = stray_of(g_yuvnfs[0]);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, yops()->do_config(&stray, &e)); }));
    EXPECT_EQ(1, e.to_use);   // the failed part waits for the next do_config
    EXPECT_EQ(1, e.lsc_cfg.to_use);
    EXPECT_EQ(1, e.basic_cfg.to_use);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("<yuvnf_set_pgainlsc,"));
    EXPECT_NE(std::string::npos,
              log.find("'dev->ops->set_pgainlsc(dev, lsc_cfg->act_idx, lsc_cfg->pgainlsc)' failed"));
}

TEST_F(Yuvnf, DumpCoversTheWindowAtLevelI)
{
    poke(SIM_ISP_YUVNF_BASE[0] + 0x3DC, 0xCAFE);
    ASSERT_TRUE(in_task([] { g_yuvnfs[0].dev.ops->dump(&g_yuvnfs[0].dev); }));
    std::vector<std::string> msgs = messages(log_text(), "I/YUVNF_DRV");
    ASSERT_EQ(3u + 0x3DC / 4 + 1 + 1, msgs.size());
    EXPECT_EQ("1    0003DC    0000CAFE", msgs[msgs.size() - 2]);
}
