// The YUV scalers and the prescaler: the per-frame entry as golden traces,
// the 16.16 window arithmetic, refused entries, instance lookup by id.
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/scaler.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/scaler.h"

namespace {

scaler_dev_t *s11()
{
    return &g_scalers[SCALER_1_1];
}

uint32_t reg(int i, uint32_t off)
{
    return sim_isp_reg_peek(SIM_ISP_SCALER_BASES[i] + off);
}

scaler_cfg_t frame_entry()
{
    return {.to_use = 1, .hbypass = 0, .vbypass = 0, .yuv422_420 = 1, .crop_x = 10.5f, .crop_y = 7.75f,
            .out_width = 1920.0f, .out_height = 1080.0f, .hfactor = 0.5f, .vfactor = 0.5f};
}

using Scaler = DriversBoot;

}  // namespace

TEST_F(Scaler, FiveInstancesInTheirOrderTheHardwareTableHoldsThemAll)
{
    const uint32_t ids[SCALER_NUM] = {46, 67, 47, 68, 21};
    for (int i = 0; i < SCALER_NUM; i++) {
        EXPECT_EQ(ids[i], g_scalers[i].dev.id);
        EXPECT_EQ(&g_scalers[i], scaler_dev_query(ids[i]));
        EXPECT_EQ(1u, g_scalers[i].dev.refcount);
    }
    EXPECT_EQ(&g_prescaler, prescaler_dev_query(ISP_PRESCALER));
    EXPECT_EQ(1u, g_prescaler.dev.refcount);
}

// crop_x 10.5 keeps its half pixel (0xa8000); crop_y 7.75 loses its
// fraction (0x70000); the ends add step x (size - 1) to the start.
TEST_F(Scaler, FrameEntryGoldenTrace)
{
    static scaler_cfg_t e;
    e = frame_entry();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, s11()->ops->do_config(s11(), &e)); }));
    EXPECT_EQ(0u, e.to_use);
    const std::vector<std::string> expect = {
        "R ISP_SCALER_1_1+0x050 -> 0x00000000", "W ISP_SCALER_1_1+0x050 = 0x00000001",
        "R ISP_SCALER_1_1+0x024 -> 0x00000000", "W ISP_SCALER_1_1+0x024 = 0x00000000",
        "R ISP_SCALER_1_1+0x000 -> 0x00000000", "W ISP_SCALER_1_1+0x000 = 0x000a8000",
        "R ISP_SCALER_1_1+0x000 -> 0x000a8000",
        "R ISP_SCALER_1_1+0x004 -> 0x00000000", "W ISP_SCALER_1_1+0x004 = 0x0f088000",
        "R ISP_SCALER_1_1+0x00c -> 0x00000000", "W ISP_SCALER_1_1+0x00c = 0x00070000",
        "R ISP_SCALER_1_1+0x00c -> 0x00070000",
        "R ISP_SCALER_1_1+0x010 -> 0x00000000", "W ISP_SCALER_1_1+0x010 = 0x08750000",
        "R ISP_SCALER_1_1+0x028 -> 0x00000000", "W ISP_SCALER_1_1+0x028 = 0x00000001",
        "R ISP_SCALER_1_1+0x018 -> 0x00000000", "W ISP_SCALER_1_1+0x018 = 0x00020000",
        "R ISP_SCALER_1_1+0x01c -> 0x00000000", "W ISP_SCALER_1_1+0x01c = 0x00020000",
        "R ISP_SCALER_1_1+0x050 -> 0x00000001", "W ISP_SCALER_1_1+0x050 = 0x00000000",
    };
    EXPECT_EQ(expect, trace());
}

TEST_F(Scaler, BypassedEntryWritesOnlyGatingAndBypass)
{
    static scaler_cfg_t e;
    e = frame_entry();
    e.hbypass = 0x101;   // only the low byte counts
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, g_scalers[SCALER_3].ops->do_config(&g_scalers[SCALER_3], &e)); }));
    const std::vector<std::string> expect = {
        "R ISP_SCALER_3+0x050 -> 0x00000000", "W ISP_SCALER_3+0x050 = 0x00000001",
        "R ISP_SCALER_3+0x024 -> 0x00000000", "W ISP_SCALER_3+0x024 = 0x00000001",
        "R ISP_SCALER_3+0x050 -> 0x00000001", "W ISP_SCALER_3+0x050 = 0x00000000",
    };
    EXPECT_EQ(expect, trace());
}

// Window bits 29-31 are not the window's; the end adds the whole start word.
TEST_F(Scaler, WindowKeepsTheHighBitsAndTheEndAddsTheWholeStartWord)
{
    sim_isp_reg_poke(SIM_ISP_SCALER_BASES[0] + 0x00, 0xe0000000u);
    static scaler_cfg_t e;
    e = frame_entry();
    e.out_width = 1.0f;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, s11()->ops->set_crop(s11(), &e)); }));
    EXPECT_EQ(0xe00a8000u, reg(0, 0x00));
    EXPECT_EQ(0x000a8000u, reg(0, 0x04));   // 0 x step + 0xe00a8000, cut to 29 bits
}

// A value above -1 truncates to 0, which the registers take: an output one
// pixel wide or less ends where it starts, a crop a fraction left of or
// above the picture starts at 0.
TEST_F(Scaler, FractionsAboveMinusOneTruncateToZero)
{
    static scaler_cfg_t e;
    e = frame_entry();
    e.out_width = 0.5f;
    e.crop_y = -0.25f;
    e.crop_x = -0.5f / 65536.0f;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, s11()->ops->do_config(s11(), &e)); }));
    EXPECT_EQ(0u, reg(0, 0x00));
    EXPECT_EQ(0u, reg(0, 0x04));                          // 131072 x 0 + 0
    EXPECT_EQ(0u, reg(0, 0x0c));
    EXPECT_EQ(131072u * 1079u, reg(0, 0x10));
    EXPECT_EQ(0u, reg(0, 0x24) & 3u);
    EXPECT_EQ(std::string::npos, log_text().find("invalid crop window"));
}

// A factor below -65536 gives a quotient between -1 and 0, whose step
// truncates to 0: the step registers take it and the window ends where it
// starts, through the setter and through a whole entry.
TEST_F(Scaler, FactorsWhoseStepTruncatesToZeroAreApplied)
{
    static const float factors[] = {-100000.0f, -131072.0f, -1e9f, -std::numeric_limits<float>::infinity()};
    for (float f : factors) {
        SCOPED_TRACE(f);
        static float hf;
        static int ret;
        hf = f;
        sim_isp_reg_poke(SIM_ISP_SCALER_BASES[0] + 0x18, 0x12345u);
        ASSERT_TRUE(in_task([] { ret = s11()->ops->set_scale_factor(s11(), hf, 0.5f); }));
        EXPECT_EQ(0, ret);
        EXPECT_EQ(0u, reg(0, 0x18));
        EXPECT_EQ(131072u, reg(0, 0x1c));
    }
    static scaler_cfg_t e;
    e = frame_entry();
    e.hfactor = -131072.0f;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, s11()->ops->do_config(s11(), &e)); }));
    EXPECT_EQ(0xa8000u, reg(0, 0x00));
    EXPECT_EQ(0xa8000u, reg(0, 0x04));   // 0 x 1919 + start
    EXPECT_EQ(0x70000u + 131072u * 1079u, reg(0, 0x10));
    EXPECT_EQ(0u, reg(0, 0x18));
    EXPECT_EQ(0u, reg(0, 0x50) & 1u);    // autogating off again after the entry
    EXPECT_EQ(std::string::npos, log_text().find("invalid crop window"));
}

// Float to unsigned of a negative, huge or NaN value is undefined and
// differs between the host and the ARM core, and a factor of 0 divides by
// zero: such a value never reaches the register its formula feeds, while the
// window registers whose formulas do not read it are written as usual.
// Through do_config the entry fails at its crop like any failing block: flag
// kept for the next do_config, bypass off, the autogating left on.
TEST_F(Scaler, EntriesWithNoValidFixedPointFormFailAtTheCrop)
{
    enum : unsigned { HS = 1, HE = 2, VS = 4, VE = 8 };   // window registers 0x00, 0x04, 0x0c, 0x10
    struct Case {
        const char *what;
        void (*spoil)(scaler_cfg_t *);
        unsigned written;
    };
    static const Case cases[] = {
        {"zero hfactor", [](scaler_cfg_t *c) { c->hfactor = 0.0f; }, HS | VS | VE},
        {"negative vfactor", [](scaler_cfg_t *c) { c->vfactor = -0.5f; }, HS | HE | VS},
        {"tiny factor", [](scaler_cfg_t *c) { c->hfactor = 1e-6f; }, HS | VS | VE},
        {"NaN factor", [](scaler_cfg_t *c) { c->vfactor = std::numeric_limits<float>::quiet_NaN(); }, HS | HE | VS},
        {"height 0", [](scaler_cfg_t *c) { c->out_height = 0.0f; }, HS | HE | VS},
        {"negative crop_x", [](scaler_cfg_t *c) { c->crop_x = -1.0f; }, HE | VS | VE},
        {"huge crop_x", [](scaler_cfg_t *c) { c->crop_x = 70000.0f; }, HE | VS | VE},
        {"negative crop_y", [](scaler_cfg_t *c) { c->crop_y = -2.0f; }, HS | HE | VE},
    };
    const std::pair<unsigned, const char *> windows[] = {
        {HS, "+0x000"}, {HE, "+0x004"}, {VS, "+0x00c"}, {VE, "+0x010"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static scaler_cfg_t e;
        e = frame_entry();
        c.spoil(&e);
        clear_trace();
        sim_uart_clear_output();
        ASSERT_TRUE(in_task([] {
            EXPECT_EQ(-1, s11()->ops->do_config(s11(), &e));
            EXPECT_EQ(-1, s11()->ops->set_crop(s11(), &e));
        }));
        EXPECT_EQ(1u, e.to_use);
        unsigned written = 0;
        for (const std::string &line : trace()) {
            if (line[0] != 'W')
                continue;
            bool known = line.find("+0x050") != std::string::npos || line.find("+0x024") != std::string::npos;
            for (const auto &w : windows) {
                if (line.find(w.second) != std::string::npos) {
                    written |= w.first;
                    known = true;
                }
            }
            EXPECT_TRUE(known) << line;   // no format or step register
        }
        EXPECT_EQ(c.written, written);
        EXPECT_EQ(1u, reg(0, 0x50) & 1u);
        EXPECT_EQ(0u, reg(0, 0x24) & 3u);
        EXPECT_NE(std::string::npos, log_text().find("'scaler_set_crop(dev, config_table)' failed"));
    }
    clear_trace();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, s11()->ops->set_scale_factor(s11(), 0.0f, 0.0f));
        EXPECT_EQ(1, s11()->ops->do_config(nullptr, nullptr));
        EXPECT_EQ(1, s11()->ops->do_config(s11(), nullptr));
        EXPECT_EQ(1, s11()->ops->set_autogating(nullptr, 1));
        EXPECT_EQ(1, s11()->ops->prepare_config(s11(), nullptr, nullptr));
    }));
    EXPECT_TRUE(trace().empty());
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == config_table' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == param_table' failed"));
}

// A factor of 0 faults only the step of its own direction: the window
// registers and the step the other factor feeds are written from their own
// values, and the call fails for the one left out.
TEST_F(Scaler, AZeroFactorLeavesTheOtherDirectionsRegistersToTheirSteps)
{
    static scaler_cfg_t e;
    e = frame_entry();
    e.vfactor = 0.0f;
    for (uint32_t off : {0x00u, 0x04u, 0x0cu, 0x10u, 0x18u, 0x1cu})
        sim_isp_reg_poke(SIM_ISP_SCALER_BASES[0] + off, 0x5a5a5u);
    static int crop = -9, steps = -9;
    ASSERT_TRUE(in_task([] {
        crop = s11()->ops->set_crop(s11(), &e);
        steps = s11()->ops->set_scale_factor(s11(), 0.5f, 0.0f);
    }));
    EXPECT_EQ(-1, crop);
    EXPECT_EQ(-1, steps);
    EXPECT_EQ(0xa8000u, reg(0, 0x00));                   // horizontal start
    EXPECT_EQ(0xa8000u + 131072u * 1919u, reg(0, 0x04));  // horizontal end
    EXPECT_EQ(0x70000u, reg(0, 0x0c));                   // vertical start
    EXPECT_EQ(0x5a5a5u, reg(0, 0x10));                   // vertical end: no step
    EXPECT_EQ(131072u, reg(0, 0x18));                    // horizontal step
    EXPECT_EQ(0x5a5a5u, reg(0, 0x1c));                   // vertical step: none
    EXPECT_EQ(2u, count_of(log_text(), "invalid crop window or factor"));
}

// The values and records a setter cannot use are refused where they would be
// used, under the lock: without a device the lock answers first (1 and its
// line), and every refusal gives the lock back.
TEST_F(Scaler, SettersAnswerTheLockBeforeLookingAtTheirValues)
{
    static scaler_cfg_t bad;
    bad = frame_entry();
    bad.hfactor = 0.0f;
    static int r[6];
    ASSERT_TRUE(in_task([] {
        uint32_t w = 0;
        r[0] = s11()->ops->set_crop(nullptr, &bad);
        r[1] = s11()->ops->set_scale_factor(nullptr, 0.0f, 1.0f);
        r[2] = s11()->ops->get_debug_info(nullptr, nullptr, nullptr, nullptr, nullptr);
        r[3] = s11()->ops->set_crop(s11(), nullptr);
        r[4] = s11()->ops->get_debug_info(s11(), &w, &w, nullptr, &w);
        r[5] = s11()->ops->set_scale_factor(s11(), -1.0f, -1.0f);
    }));
    int locked = -9;
    ASSERT_TRUE(in_task([&] { locked = hw_lock(&s11()->dev) == 0 ? hw_unlock(&s11()->dev) : -1; }, 21, 100));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, -1}), std::vector<int>(r, r + 6));
    EXPECT_EQ(0, locked);
    EXPECT_TRUE(trace().empty());
    const std::string log = log_text();
    EXPECT_EQ(3u, count_of(log, "'hw_lock(&dev->dev)' failed"));
    EXPECT_NE(std::string::npos, log.find("[E/SCALER_DRV] <scaler_set_crop,"));
    EXPECT_NE(std::string::npos, log.find("'NULL == config_table' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL == w0 || NULL == w1 || NULL == w2 || NULL == w3' failed"));
    EXPECT_EQ(1u, count_of(log, "invalid crop window or factor"));
}

TEST_F(Scaler, UnknownIdUsesTheFirstScalersRegistersAfterALogLine)
{
    ASSERT_TRUE(in_task([] {
        scaler_dev_t stray = {.dev = {.refcount = 0, .id = 30, .name = nullptr, .ops = nullptr, .node = {},
                                      .mutex = nullptr},
                              .ops = g_scalers[0].ops};
        ASSERT_EQ(0, hw_dev_init(&stray.dev, 30, "stray", nullptr));
        EXPECT_EQ(0, stray.ops->set_output_format(&stray, 3));
        hw_dev_exit(&stray.dev);
    }));
    EXPECT_EQ(3u, reg(0, 0x28));
    EXPECT_NE(std::string::npos, log_text().find("[E/SCALER_DRV] <scaler_set_output_format,"));
}

TEST_F(Scaler, OtherSettersAndDebugWords)
{
    for (uint32_t i = 0; i < 4; i++)
        sim_isp_reg_poke(SIM_ISP_SCALER_BASES[1] + 0x34 + 4 * i, 0x100 + i);
    ASSERT_TRUE(in_task([] {
        scaler_dev_t *d = &g_scalers[SCALER_1_2];
        EXPECT_EQ(0, d->ops->set_uv_offset(d, 0x1f, 3));
        EXPECT_EQ(0, d->ops->set_horz_override(d, 0x1ff, 0x1f, 1, 3));
        EXPECT_EQ(0, d->ops->set_vert_override(d, 0x1f, 0x1f, 0, 1));
        uint32_t w[4] = {};
        EXPECT_EQ(0, d->ops->get_debug_info(d, &w[0], &w[1], &w[2], &w[3]));
        EXPECT_EQ(0x103u, w[3]);
        EXPECT_EQ(0x100u, w[0]);
    }));
    EXPECT_EQ(0xfu, reg(1, 0x08));
    EXPECT_EQ(0x3u, reg(1, 0x14));
    EXPECT_EQ(0x30fffu, reg(1, 0x2c));
    EXPECT_EQ(0x200ffu, reg(1, 0x30));
}

TEST_F(Scaler, PrescalerEntryGoldenTraceAndUnsetInput)
{
    static prescaler_cfg_t e;
    e = {.to_use = 1, .bypass_cfg = {1, 1}, .input_sel = 2, .crop_cfg = {1, 100, 50, 60, 40}};
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, g_prescaler.ops->do_config(&g_prescaler, &e));
        EXPECT_EQ(0, g_prescaler.ops->do_config(&g_prescaler, &e));   // nothing left to do
    }));
    EXPECT_EQ(PRESCALER_INPUT_UNSET, e.input_sel);
    EXPECT_EQ(0u, e.bypass_cfg.to_use);
    EXPECT_EQ(0u, e.crop_cfg.to_use);
    const std::vector<std::string> expect = {
        "R ISP_PRESCALER+0x008 -> 0x00000000", "W ISP_PRESCALER+0x008 = 0x00000004",
        "R ISP_PRESCALER+0x008 -> 0x00000004", "W ISP_PRESCALER+0x008 = 0x00000006",
        "R ISP_PRESCALER+0x000 -> 0x00000000", "W ISP_PRESCALER+0x000 = 0x406d0063",
        "R ISP_PRESCALER+0x004 -> 0x00000000", "W ISP_PRESCALER+0x004 = 0x00000027",
    };
    EXPECT_EQ(expect, trace());
}

// The prescaler's do_config without a device runs the entry's steps as with
// one, up to the first setter's lock; a missing entry cannot be read.
TEST_F(Scaler, PrescalerWithoutDeviceFailsAtItsFirstSetterAndRefusesAMissingEntry)
{
    expect_do_config_without_device("[E/PRESCALER_DRV] <prescaler_set_bypass,",
                                    "'prescaler_set_bypass(dev, config_table->bypass_cfg.bypass)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(prescaler_cfg_t, prescaler_ops_t, g_prescaler, bypass_cfg));
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, g_prescaler.ops->do_config(&g_prescaler, nullptr));
        EXPECT_EQ(1, g_prescaler.ops->set_bypass(nullptr, 1));
        g_prescaler.dev.ops->dump(nullptr);
        g_prescaler.dev.ops->dump(&g_prescaler.dev);
    }));
    EXPECT_TRUE(trace((uint32_t)SIM_ISP_PRESCALER_BASE, 0x1000).size() == 3u);   // the dump's three reads
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/PRESCALER_DRV] <prescaler_do_config,"));
    EXPECT_NE(std::string::npos, log.find("'NULL == prescaler' failed"));
    std::regex line(R"(\]\[I/PRESCALER_DRV\] <[^>]*> (.*)\r\n)");
    std::vector<std::string> msgs;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        msgs.push_back((*it)[1]);
    const std::vector<std::string> dump = {"SUB_FRAME_INDEX                    0", "1    000000    00000000",
                                           "1    000004    00000000", "1    000008    00000000",
                                           "1    FFFFFE    00000000"};
    EXPECT_EQ(dump, msgs);
}

TEST_F(Scaler, DumpListsRegistersZeroToTheLastDebugWordAtDebugLevel)
{
    set_shared_word(0x68, 0x80000000u | 0x27u | 0x08u);   // the log-level word, debug on
    sim_isp_reg_poke(SIM_ISP_SCALER_BASES[SCALER_3] + 0x40, 0x1234);
    ASSERT_TRUE(in_task([] { g_scalers[SCALER_3].dev.ops->dump(&g_scalers[SCALER_3].dev); }));
    const std::string log = log_text();
    std::regex line(R"(\]\[D/SCALER_DRV\] <[^>]*> (.*)\r\n)");
    std::vector<std::string> msgs;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        msgs.push_back((*it)[1]);
    ASSERT_EQ(3u + 17u + 1u, msgs.size());
    EXPECT_EQ("1    000040    00001234", msgs[19]);
    EXPECT_EQ("1    FFFFFE    00000000", msgs[20]);
}

// A failed lock is logged under the setter's name, whether the setter takes
// the lock itself or through the driver's register helper.
TEST_F(Scaler, AFailedLockIsLoggedUnderTheSetter)
{
    ASSERT_TRUE(in_task([] {
        scaler_dev_t s = {.dev = {.refcount = 0, .id = ISP_SCALER_1_1, .name = nullptr, .ops = nullptr, .node = {},
                                  .mutex = nullptr},
                          .ops = g_scalers[0].ops};   // never registered: no lock
        EXPECT_NE(0, s.ops->set_bypass(&s, 1, 1));
        EXPECT_NE(0, s.ops->set_uv_offset(&s, 1, 1));
        prescaler_dev_t p = {.dev = {.refcount = 0, .id = ISP_PRESCALER, .name = nullptr, .ops = nullptr, .node = {},
                                     .mutex = nullptr},
                             .ops = g_prescaler.ops};
        EXPECT_NE(0, p.ops->set_input(&p, 1));
        EXPECT_NE(0, p.ops->set_crop(&p, 8, 8, 8, 8));
    }));
    EXPECT_TRUE(trace().empty());
    const std::string log = log_text();
    for (const char *h : {"[E/SCALER_DRV] <scaler_set_bypass,", "[E/SCALER_DRV] <scaler_set_uv_offset,",
                          "[E/PRESCALER_DRV] <prescaler_set_input,", "[E/PRESCALER_DRV] <prescaler_set_crop,"})
        EXPECT_NE(std::string::npos, log.find(h)) << h;
}
