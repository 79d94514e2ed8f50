// The temporal noise reduction: the first back end's entry whatever the
// caller, the motion-table interleave, sizes, the raw dump and refusals;
// and the slots through which the back end reaches its blocks.
#include <cstring>
#include <memory>

#include "drivers/be_tail_support.h"
#include "drivers/fbcraw.h"
#include "drivers/fbcyuv.h"
#include "drivers/fbdraw.h"
#include "drivers/gcd.h"
#include "drivers/ie.h"
#include "drivers/sharpen.h"
#include "drivers/tnr.h"
#include "drivers/yuvnf.h"
#include "msg/hw_modules.h"
#include "platform/log_level.h"
#include "sim/isp/tnr.h"

using namespace be_tail;

namespace {

using Tnr = DriversBoot;

const tnr_ops *tops()
{
    return ops_of<tnr_ops>(g_tnr);
}

}  // namespace

TEST_F(Tnr, OneDeviceHeldByTheHardwareTable)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(&g_tnr, tnr_dev_query(ISP_TNR_1));
        EXPECT_STREQ("ISP_TNR_1", g_tnr.dev.name);
        EXPECT_EQ(&g_tnr, g_hw->tnr_dev);
        EXPECT_EQ(1u, g_tnr.dev.refcount);
    }));
}

// The adapter's record split into the entry (pairs interleaved), then
// do_config: bypass, size (width low), luma, motion (second values first),
// thresholds, slopes.
TEST_F(Tnr, DynamicRecordToRegistersGoldenTrace)
{
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    cfg_tnr_dynamic_out_t in;
    for (uint32_t i = 0; i < TNR_LUM_NUM; i++)
        in.lum_tbl[i] = 0x100u + 0x10u + i;   // above 255: the low byte stays
    in.alpha_thd = 0x1AA;
    in.motion_thd = 0xBB;
    in.motion_slope = 0x7F;
    in.local_offset_max = 0xCC;
    in.weight_slope = 0x6;
    in.global_thd = 0xFFF;
    for (uint32_t i = 0; i < TNR_MOTION_NUM; i++) {
        in.motion_tbl_1[i] = 1 + i;
        in.motion_tbl_2[i] = 101 + i;
    }
    ASSERT_EQ(0, cfg_tab_set_tnr_bypass(t.get(), 0));
    ASSERT_EQ(0, cfg_tab_set_tnr_size(t.get(), 1920, 1080));
    ASSERT_EQ(0, cfg_tab_set_tnr_dynamic_cfg(t.get(), &in));
    const tnr_cfg_t &e = t->be_cfg[0].tnr_cfg;
    EXPECT_EQ(1920u, e.crop_cfg.right);
    EXPECT_EQ(1080u, e.crop_cfg.bottom);
    EXPECT_EQ(1u, e.dynamic_cfg.yuv_tbl[0][0]);
    EXPECT_EQ(101u, e.dynamic_cfg.yuv_tbl[0][1]);
    EXPECT_EQ(30u, e.dynamic_cfg.yuv_tbl[29][0]);
    EXPECT_EQ(0u, t->be_cfg[1].tnr_cfg.to_use);

    poke(SIM_ISP_TNR_BASE + 0x20, 0xABCDEF00);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, tops()->do_config(&g_tnr, &t->be_cfg[0].tnr_cfg)); }));
    const char *N = "ISP_TNR_1";
    std::vector<std::string> expect = {r(N, 0x00, 0), w(N, 0x00, 0), r(N, 0x0C, 0), w(N, 0x0C, 0x0437077F)};
    const uint32_t luma[4] = {0x13121110, 0x17161514, 0x1B1A1918, 0x1F1E1D1C};
    for (uint32_t i = 0; i < 4; i++) {
        expect.push_back(r(N, 0x10 + 4 * i, 0));
        expect.push_back(w(N, 0x10 + 4 * i, luma[i]));
    }
    expect.push_back(r(N, 0x20, 0xABCDEF00));
    expect.push_back(w(N, 0x20, 0xABCDEF20));
    for (uint32_t half = 0; half < 2; half++) {
        const uint32_t first = half == 0 ? 101 : 1;   // second values at 0x24, first at 0x44
        const uint32_t base = half == 0 ? 0x24 : 0x44;
        for (uint32_t k = 0; k < 8; k++) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < 4 && 4 * k + b < 30; b++)
                v |= (first + 4 * k + b) << (8 * b);
            expect.push_back(r(N, base + 4 * k, 0));
            expect.push_back(w(N, base + 4 * k, v));
        }
    }
    expect.push_back(r(N, 0x04, 0));
    expect.push_back(w(N, 0x04, 0x07FFBBAA));
    expect.push_back(r(N, 0x08, 0));
    expect.push_back(w(N, 0x08, 0x00CC00FE));
    EXPECT_EQ(expect, trace());
    EXPECT_EQ(0x68676665u, peek(SIM_ISP_TNR_BASE + 0x24));
    EXPECT_EQ(0x04030201u, peek(SIM_ISP_TNR_BASE + 0x44));
    EXPECT_EQ(0x8281u, peek(SIM_ISP_TNR_BASE + 0x40));
    EXPECT_EQ(0x1E1Du, peek(SIM_ISP_TNR_BASE + 0x60));
    std::string log = log_text();
    EXPECT_EQ(std::string::npos, log.find("tnr do_config"));   // debug lines only at level D
}

TEST_F(Tnr, DebugLinesAtLevelD)
{
    static tnr_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.to_use = 1;
    e.bypass = {1, 1};
    e.crop_cfg = {1, 480, 640};
    ASSERT_TRUE(in_task([] {
        *p_log_level |= LOG_LEVEL_D;
        EXPECT_EQ(0, tops()->do_config(&g_tnr, &e));
    }));
    std::vector<std::string> msgs = messages(log_text(), "D/TNR_DRV");
    const std::vector<std::string> expect = {"tnr do_config", "set tnr bypass = 1", "set tnr crop w = 640, h = 480"};
    EXPECT_EQ(expect, msgs);
    EXPECT_EQ(0x01DF027Fu, peek(SIM_ISP_TNR_BASE + 0x0C));
}

TEST_F(Tnr, TableSettersRefuseMissingTableOrRecord)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    cfg_tab_t before = *t;
    cfg_tnr_dynamic_out_t in = {};
    EXPECT_EQ(-1, cfg_tab_set_tnr_bypass(nullptr, 1));
    EXPECT_EQ(-1, cfg_tab_set_tnr_size(nullptr, 1, 1));
    EXPECT_EQ(-1, cfg_tab_set_tnr_dynamic_cfg(nullptr, &in));
    EXPECT_EQ(-1, cfg_tab_set_tnr_dynamic_cfg(t.get(), nullptr));
    EXPECT_EQ(0, std::memcmp(&before, t.get(), sizeof(before)));
    std::vector<std::string> msgs = messages(log_text(), "E/TNR_DRV");
    EXPECT_EQ(std::vector<std::string>(4, "input param invalid"), msgs);
}

// Its own raw format, only under log-mask bit 0x10; a missing device is only
// reported, the fixed block is dumped anyway.
TEST_F(Tnr, RawDumpOnlyUnderItsMaskBit)
{
    poke(SIM_ISP_TNR_BASE + 0x60, 0x1E1D);
    ASSERT_TRUE(in_task([] { g_tnr.dev.ops->dump(&g_tnr.dev); }));
    EXPECT_EQ(std::string::npos, log_text().find("START_NUM"));
    EXPECT_TRUE(trace().empty());
    ASSERT_TRUE(in_task([] {
        *p_log_level |= 0x10;
        g_tnr.dev.ops->dump(nullptr);
    }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/TNR_DRV] <tnr_dump,"));
    std::regex line(R"(\[\s*\d+\.\d{6}\](START_NUM.*|END_NUM.*|SUB_FRAME_INDEX.*|1    \w{6}    \w{8})\r\n)");
    std::vector<std::string> rows;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        rows.push_back((*it)[1]);
    ASSERT_EQ(3u + 25u + 1u, rows.size());
    EXPECT_EQ("SUB_FRAME_INDEX                    0", rows[2]);
    EXPECT_EQ("1    000060    00001E1D", rows[27]);
    EXPECT_EQ("1    FFFFFE    00000000", rows[28]);
}

// The back end calls these blocks by slot: do_config is the 12th slot of the
// green channel, the 18th of the YUV noise filter, the 9th of sharpen and of
// the image effect, the 8th of the temporal noise reduction (1-based).
TEST(BackEndSlots, DoConfigSitsInTheSlotTheBackEndCalls)
{
    constexpr size_t P = sizeof(void *);
    EXPECT_EQ(11 * P, offsetof(gcd_ops, do_config));
    EXPECT_EQ(12 * P, sizeof(gcd_ops));
    EXPECT_EQ(17 * P, offsetof(yuvnf_ops, do_config));
    EXPECT_EQ(18 * P, sizeof(yuvnf_ops));
    EXPECT_EQ(8 * P, offsetof(sharpen_ops, do_config));
    EXPECT_EQ(8 * P, offsetof(ie_ops, do_config));
    EXPECT_EQ(5 * P, offsetof(ie_ops, get_mode));
    EXPECT_EQ(7 * P, offsetof(tnr_ops, do_config));
    EXPECT_EQ(4 * P, offsetof(fbdraw_ops, do_config));
    EXPECT_EQ(3 * P, offsetof(fbcyuv_ops, do_config));
    EXPECT_EQ(2 * P, offsetof(fbcraw_ops, do_config));
}
