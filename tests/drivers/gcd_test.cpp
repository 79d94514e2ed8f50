// The green-channel and demosaic block: the whole-word writes of a flagged
// entry, the typed setters' field placement against the built-in images,
// the table setters and what they refuse.
#include <cstring>
#include <memory>

#include "drivers/be_tail_support.h"
#include "drivers/gcd.h"
#include "sim/isp/gcd.h"

using namespace be_tail;

namespace {

using Gcd = DriversBoot;

const gcd_ops *gops()
{
    return ops_of<gcd_ops>(g_gcds[0]);
}

}  // namespace

TEST_F(Gcd, RegisteredUnderBothIdsWithPipeIndexByIdAndDevicesShareOneTable)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(&g_gcds[0], gcd_dev_query(ISP_GCD_1));
        EXPECT_EQ(&g_gcds[1], gcd_dev_query(ISP_GCD_2));
        EXPECT_STREQ("ISP_GCD_2", g_gcds[1].dev.name);
        EXPECT_EQ(0, get_gcd_idx(&g_gcds[0]));
        EXPECT_EQ(1, get_gcd_idx(&g_gcds[1]));
        isp_block_dev other = stray_of(g_gcds[0]);
        other.dev.id = ISP_CC_1;   // any id but the first pipe's addresses pipe 2
        EXPECT_EQ(1, get_gcd_idx(&other));
        EXPECT_EQ(255, get_gcd_idx(nullptr));
        EXPECT_EQ(1, gcd_dev_register(&g_gcds[0]));
    }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/GCD_DRV] <get_gcd_idx,"));
    EXPECT_NE(std::string::npos, log.find("> [get_gcd_idx] NULL parameters!"));
    EXPECT_NE(std::string::npos, log.find("> 'NULL != hw_query_by_id(gcd->dev.id)' failed"));
}

// Every group flagged on pipe 2: bypass and gkm window through the setters
// (read-modify-write, 13-bit window fields), then the nineteen configuration
// words, the six dynamic words over them, the table into copy 0 and copy 0
// selected, all whole words.
TEST_F(Gcd, FullEntryOrderedTraceOnPipeTwo)
{
    const uint32_t B = SIM_ISP_GCD_BASE[1];
    poke(B + 0x000, 0xFFFFFFF0);
    poke(B + 0x00C, 0xFFFFE000);
    poke(B + 0x060, 1);
    static gcd_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.to_use = 1;
    e.bypass = {1, 3, {}};   // only bit 0 counts
    e.size = {1, 10, 20, 100, 50};
    e.config.to_use = 1;
    std::memcpy(e.config.reg, g_gcd_init_value, sizeof(e.config.reg));
    e.dynamic.to_use = 1;
    for (uint32_t i = 0; i < GCD_DYNAMIC_WORDS; i++)
        e.dynamic.reg[i] = 0xD0000000u + i;
    e.lsc.to_use = 1;
    for (uint32_t i = 0; i < GCD_LSC_LUT_NUM; i++)
        e.lsc.lut[i] = 0xABC00000u + i;   // bits outside the 11-bit field go in too
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, gops()->do_config(&g_gcds[1], &e)); }));

    const char *N = "ISP_GCD_2";
    std::vector<std::string> expect = {
        r(N, 0x000, 0xFFFFFFF0), w(N, 0x000, 0xFFFFFFF1),
        r(N, 0x004, 0), w(N, 0x004, 10),
        r(N, 0x008, 0), w(N, 0x008, 20),
        r(N, 0x00C, 0xFFFFE000), w(N, 0x00C, 0xFFFFE000 | 109),
        r(N, 0x010, 0), w(N, 0x010, 69),
    };
    for (uint32_t i = 0; i < GCD_CONFIG_WORDS; i++)
        expect.push_back(w(N, 0x014 + 4 * i, g_gcd_init_value[i]));
    const uint32_t dyn_regs[] = {0x014, 0x018, 0x028, 0x02C, 0x030, 0x044};
    for (uint32_t i = 0; i < GCD_DYNAMIC_WORDS; i++)
        expect.push_back(w(N, dyn_regs[i], 0xD0000000u + i));
    for (uint32_t i = 0; i < GCD_LSC_LUT_NUM; i++)
        expect.push_back(w(N, 0x100 + 4 * i, 0xABC00000u + i));
    expect.push_back(w(N, 0x060, 0));
    EXPECT_EQ(expect, trace());
    EXPECT_TRUE(trace(SIM_ISP_GCD_BASE[0], 0x1000).empty());
    EXPECT_EQ(0u, e.to_use + e.bypass.to_use + e.size.to_use + e.config.to_use + e.dynamic.to_use + e.lsc.to_use);

    // Everything applied: the same entry writes nothing again.
    clear_trace();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, gops()->do_config(&g_gcds[1], &e)); }));
    EXPECT_TRUE(trace().empty());
}

// The built-in images decoded field by field (the values the defaults table
// gives) and written through the typed setters give back the images: the
// setters' field placement and the table agree.
TEST_F(Gcd, TypedSettersRebuildTheBuiltInImagesFromTheirFieldValues)
{
    static const uint32_t defaults[GCD_CONFIG_WORDS] = {
        0x001041C0, 0x00201C37, 0x00000277, 0x00000000, 0x001E0001, 0x00AA00AA, 0x002800FA,
        0x01470147, 0x00501F03, 0x00023E1D, 0x04C80660, 0x00000B28, 0x00001F20, 0x1FFF0040,
        0x0000000D, 0x07190719, 0x01EF01E6, 0x01FF0046, 0x000E01CA};
    EXPECT_EQ(0, std::memcmp(defaults, g_gcd_init_value, sizeof(defaults)));
    ASSERT_TRUE(in_task([] {
        isp_block_dev *d = &g_gcds[0];
        const gcd_fcr_t fcr = {{1, 1, 1, 6}, {28, 32}};
        const gcd_geq_t geq = {{1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 30, 170, 170, 250, 40, 327, 327}};
        const gcd_cac_t cac = {{1, 1, 1, 1, 0, 0}, {574, 1632, 1224, 2856}, {32, 31, 0, 0, 4, 8191}};
        const gcd_gcac_t gcac = {{1, 2, 1, 0, 25, 7, 25, 7}, {486, 495, 70, 511, 458, 14}};
        EXPECT_EQ(0, gops()->set_dms(d, 448, 32, 0, 4));
        EXPECT_EQ(0, gops()->set_fcr(d, &fcr));
        EXPECT_EQ(0, gops()->set_geq(d, &geq));
        EXPECT_EQ(0, gops()->set_fcs(d, 1, 1, 31, 80));
        EXPECT_EQ(0, gops()->set_cac(d, &cac));
        EXPECT_EQ(0, gops()->set_gcac(d, &gcac));
    }));
    for (uint32_t i = 0; i < GCD_CONFIG_WORDS; i++)
        EXPECT_EQ(defaults[i], peek(SIM_ISP_GCD_BASE[0] + 0x014 + 4 * i)) << "register 0x" << std::hex << 0x014 + 4 * i;
}

// Values wider than their fields are cut and never reach a neighbour; bits
// outside every field keep what was there.
TEST_F(Gcd, SettersCutWideValuesAndKeepForeignBits)
{
    const uint32_t B = SIM_ISP_GCD_BASE[0];
    poke(B + 0x014, 0xF0000000);
    poke(B + 0x034, 0xFC00E0FC);
    poke(B + 0x104, 0xFFFFF800);
    static uint16_t lut[256];
    for (uint32_t i = 0; i < 256; i++)
        lut[i] = uint16_t(0xF800 | i);
    ASSERT_TRUE(in_task([] {
        isp_block_dev *d = &g_gcds[0];
        EXPECT_EQ(0, gops()->set_dms(d, 0x3FF, 0, 0, 0));          // 9 bits: 0x1FF, nothing into bits 9-15
        EXPECT_EQ(0, gops()->set_fcs(d, 2, 3, 0x3F, 0x7FF));       // 0, 1, 0x1F, 0x3FF
        EXPECT_EQ(0, gops()->set_lsc_lut(d, 0, lut));
        EXPECT_EQ(0, gops()->set_lsc_table_active(d, 3));          // bit 0 of 3
        EXPECT_EQ(0, gops()->set_gkm_win(d, 0, 0, 0, 0));          // 0 - 1 in 13 bits
    }));
    EXPECT_EQ(0xF00001FFu, peek(B + 0x014));
    EXPECT_EQ(0xFFFFFFFEu, peek(B + 0x034));   // bit 0 cut from 2; the foreign bits all kept
    EXPECT_EQ(0xFFFFF801u, peek(B + 0x104));   // 0xF801 cut to 11 bits: 1
    EXPECT_EQ(0x1u, peek(B + 0x060));
    EXPECT_EQ(0x1FFFu, peek(B + 0x00C));
    EXPECT_EQ(0x1FFFu, peek(B + 0x010));

    // Copy 1 lies at 0x500; any other copy index writes nothing.
    clear_trace();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, gops()->set_lsc_lut(&g_gcds[0], 1, lut)); }));
    std::vector<std::string> lines = trace();
    ASSERT_EQ(512u, lines.size());
    EXPECT_EQ(r("ISP_GCD_1", 0x500, 0), lines[0]);
    EXPECT_EQ(w("ISP_GCD_1", 0x8FC, 0xFF), lines.back());
    clear_trace();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, gops()->set_lsc_lut(&g_gcds[0], 2, lut));
        EXPECT_EQ(1, gops()->set_lsc_lut(&g_gcds[0], 0, nullptr));
        EXPECT_EQ(1, gops()->set_cac(&g_gcds[0], nullptr));
    }));
    EXPECT_TRUE(trace().empty());
}

// A table whose only group is the lens-shading table loads copy 0 and
// selects it, whatever copy was in use.
TEST_F(Gcd, LensShadingTableAlwaysGoesToCopyZero)
{
    poke(SIM_ISP_GCD_BASE[0] + 0x060, 1);
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    std::vector<uint32_t> lut(256, 0x3FF);
    ASSERT_EQ(0, cfg_tab_set_gcd_lsc_lut(0, t.get(), lut.data()));
    static gcd_cfg_t *e;
    e = &t->be_cfg[0].gcd_cfg;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, gops()->do_config(&g_gcds[0], e)); }));
    std::vector<std::string> lines = trace();
    ASSERT_EQ(257u, lines.size());
    EXPECT_EQ(w("ISP_GCD_1", 0x100, 0x3FF), lines.front());
    EXPECT_EQ(w("ISP_GCD_1", 0x4FC, 0x3FF), lines[255]);
    EXPECT_EQ(w("ISP_GCD_1", 0x060, 0), lines.back());
}

// A failed setter is logged with its call and returned at once: its flag is
// already clear, the later groups keep theirs.
TEST_F(Gcd, FailedSetterStopsTheEntryWithItsText)
{
    static gcd_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.to_use = 1;
    e.bypass.to_use = 1;
    e.size.to_use = 1;
    e.lsc.to_use = 1;
    static isp_block_dev stray = stray_of(g_gcds[0]);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, gops()->do_config(&stray, &e));
        EXPECT_EQ(1, gops()->do_config(nullptr, &e));   // still pending: tried again
        EXPECT_EQ(1, gops()->do_config(&g_gcds[0], nullptr));
        EXPECT_EQ(1, gops()->prepare_config(&g_gcds[0], nullptr, &e));
        EXPECT_EQ(1, gops()->prepare_config(&g_gcds[0], &e, nullptr));
        EXPECT_EQ(0, gops()->prepare_config(&g_gcds[0], &e, &e));   // the lock was given back each time
    }));
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(1u, e.to_use);
    EXPECT_EQ(1u, e.bypass.to_use);
    EXPECT_EQ(1u, e.size.to_use);
    EXPECT_EQ(1u, e.lsc.to_use);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("<gcd_set_bypass,"));
    EXPECT_NE(std::string::npos, log.find("'hw_lock(&dev->dev)' failed"));
    EXPECT_NE(std::string::npos, log.find("<gcd_do_config,"));
    EXPECT_NE(std::string::npos, log.find("'dev->ops->set_bypass(dev, config_table->bypass.bypass)' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == param_table' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == config_table' failed"));
}

// The whole-word groups given no device: there is no block to write, so no
// register of either pipe changes; the group stays pending and the step
// fails as a setter's lock does without a device.
TEST_F(Gcd, WholeWordGroupsWithoutADeviceWriteNothing)
{
    enum { CONFIG, DYNAMIC, LSC };
    for (int group : {CONFIG, DYNAMIC, LSC}) {
        static gcd_cfg_t e;
        std::memset(&e, 0, sizeof(e));
        e.to_use = 1;
        e.config.to_use = group == CONFIG;
        e.dynamic.to_use = group == DYNAMIC;
        e.lsc.to_use = group == LSC;
        clear_trace();
        ASSERT_TRUE(in_task([] { EXPECT_EQ(1, gops()->do_config(nullptr, &e)); })) << group;
        EXPECT_TRUE(trace().empty()) << group;
        EXPECT_EQ(1u, e.to_use) << group;
        EXPECT_EQ(1u, e.config.to_use + e.dynamic.to_use + e.lsc.to_use) << group;
    }
    std::vector<std::string> errors = messages(log_text(), "E/GCD_DRV");
    ASSERT_EQ(3u, errors.size());
    for (const std::string &m : errors)
        EXPECT_EQ("'NULL == dev' failed", m);
    EXPECT_EQ(std::string::npos, log_text().find("NULL parameters!"));
}

TEST_F(Gcd, TableSettersMarkTheirGroupAndRefuseBadInput)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    std::memset(&t->be_cfg, 0, sizeof(t->be_cfg));
    std::vector<uint32_t> words(256, 7);
    cfg_tab_t before = *t;
    EXPECT_EQ(1, cfg_tab_set_gcd_bypass(0, nullptr, 1));
    EXPECT_EQ(1, cfg_tab_set_gcd_config(5, nullptr, words.data()));
    EXPECT_EQ(-1, cfg_tab_set_gcd_size(2, t.get(), 0, 0, 1, 1));
    EXPECT_EQ(-1, cfg_tab_set_gcd_lsc_lut(2, t.get(), words.data()));
    EXPECT_EQ(1, cfg_tab_set_gcd_dynamic_config(1, t.get(), nullptr));
    EXPECT_EQ(0, std::memcmp(&before, t.get(), sizeof(before)));

    EXPECT_EQ(0, cfg_tab_set_gcd_bypass(1, t.get(), 1));
    EXPECT_EQ(0, cfg_tab_set_gcd_size(1, t.get(), 1, 2, 3, 4));
    EXPECT_EQ(0, cfg_tab_set_gcd_config(1, t.get(), g_gcd_init_value));
    EXPECT_EQ(0, cfg_tab_set_gcd_dynamic_config(1, t.get(), words.data()));
    const gcd_cfg_t &e = t->be_cfg[1].gcd_cfg;
    EXPECT_EQ(1u, e.to_use);
    EXPECT_EQ(1u, e.bypass.to_use);
    EXPECT_EQ(1, e.bypass.bypass);
    EXPECT_EQ(4, e.size.height);
    EXPECT_EQ(g_gcd_init_value[18], e.config.reg[18]);
    EXPECT_EQ(7u, e.dynamic.reg[5]);
    EXPECT_EQ(0u, e.lsc.to_use);
    EXPECT_EQ(0u, t->be_cfg[0].gcd_cfg.to_use);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/GCD_DRV] <cfg_tab_set_gcd_bypass,"));
    EXPECT_NE(std::string::npos, log.find("'NULL == cfg_tab_handle' failed"));
    EXPECT_NE(std::string::npos, log.find("<cfg_tab_set_gcd_size,"));
    EXPECT_NE(std::string::npos, log.find("pipe_idx out of bounds"));
}

TEST_F(Gcd, DumpListsTheWindowAtLevelI)
{
    poke(SIM_ISP_GCD_BASE[1] + 0x8FC, 0x123);
    ASSERT_TRUE(in_task([] { g_gcds[1].dev.ops->dump(&g_gcds[1].dev); }));
    std::vector<std::string> msgs = messages(log_text(), "I/GCD_DRV");
    ASSERT_EQ(3u + 0x900 / 4 + 1 + 1, msgs.size());
    EXPECT_EQ("START_NUM                          0", msgs[0]);
    EXPECT_EQ("1    000000    00000000", msgs[3]);
    EXPECT_EQ("1    0008FC    00000123", msgs[msgs.size() - 3]);
    EXPECT_EQ("1    000900    00000000", msgs[msgs.size() - 2]);
    EXPECT_EQ("1    FFFFFE    00000000", msgs.back());
}
