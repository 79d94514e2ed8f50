// 3A statistics: the parameter API that fills the table entry (windows over
// split frames, AE grid and ROIs, refused values) and the application of the
// entry.
#include <cstring>
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/stat3a.h"
#include "hal/stat3a_hal.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

stat3a_env_t env_of(uint32_t stripes, uint32_t sel = 3)
{
    stat3a_env_t env{};
    env.pipe_selection = sel;
    env.fe_stripe.stripe_num = stripes;
    env.fe_stripe.overlap = 64;
    env.fe_stripe.width[0] = 2112;   // the split column B is 2048
    env.fe_stripe.width[1] = 2112;
    env.fe_stripe.full_width = 4160;
    env.fe_stripe.full_height = 3120;
    return env;
}

struct win {
    uint32_t x, w, y, h;
    bool operator==(const win &o) const { return x == o.x && w == o.w && y == o.y && h == o.h; }
};

win fw(const cfg_tab_t &t, int pipe, int i)
{
    const stat3a_focus_win_t &f = t.fe_cfg[pipe].stat3a_cfg.af.fw;
    return {f.x[i], f.width[i], f.y[i], f.height[i]};
}

using Stat3a = DriversBoot;

}  // namespace

TEST_F(Stat3a, FocusWindowsAreDividedAtTheSplitColumn)
{
    struct {
        statistics_rect r;
        win p1, p2;
    } cases[] = {
        {{100, 10, 1100, 510}, {100, 1000, 10, 500}, {0, 0, 0, 0}},        // wholly left
        {{2048, 10, 3048, 510}, {0, 0, 0, 0}, {0, 1000, 10, 500}},         // at B: moved onto pipe 2
        {{1000, 10, 3000, 510}, {1000, 1048, 10, 500}, {64, 952, 10, 500}}, // straddles: overlap start
        {{1048, 10, 2048, 510}, {1048, 1000, 10, 500}, {0, 0, 0, 0}},      // ends at B: pipe 1
        {{2048, 10, 2048, 510}, {0, 0, 0, 0}, {0, 0, 10, 500}},            // flat, starts at B: pipe 2
    };
    stat3a_env_t env = env_of(2, 1);   // both pipes written whatever the selection
    for (auto &c : cases) {
        std::unique_ptr<cfg_tab_t> t = fresh_table();
        EXPECT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &c.r, 3));
        EXPECT_TRUE(fw(*t, 0, 3) == c.p1) << c.r.top_x;
        EXPECT_TRUE(fw(*t, 1, 3) == c.p2) << c.r.top_x;
        for (int p = 0; p < 2; p++) {
            EXPECT_EQ(1, t->fe_cfg[p].stat3a_cfg.af.fw.to_use);
            EXPECT_EQ(1, t->fe_cfg[p].stat3a_cfg.af.to_use);
        }
        EXPECT_EQ(c.p1.w + c.p2.w, uint32_t(c.r.bottom_x - c.r.top_x));
    }
}

TEST_F(Stat3a, WindowsOutsideTheFrameAreRefusedWithTheTableUnchanged)
{
    stat3a_env_t env = env_of(1);
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    cfg_tab_t before = *t;
    const statistics_rect refused[] = {
        {0, 0, 4161, 100},      // one pixel wider than the frame
        {10, 10, 10, 3200},     // taller than the frame
    };
    for (const statistics_rect &r : refused) {
        EXPECT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &r, 0));
        EXPECT_EQ(0, stat3a_af_set_hist_window(&env, t.get(), &r));
    }
    // A focus window's corner is added to its size in one register: one
    // that is negative or past 16 bits would run into the size's half.
    const statistics_rect no_focus[] = {{-16, 0, 100, 100}, {0, -4, 100, 100}, {70000, 0, 70100, 100}};
    for (const statistics_rect &r : no_focus)
        EXPECT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &r, 0));
    statistics_rect flat{10, 10, 10, 20};
    EXPECT_EQ(0, stat3a_af_set_hist_window(&env, t.get(), &flat));   // not a rectangle
    EXPECT_EQ(-1, stat3a_af_set_focus_window(&env, t.get(), &flat, 9));
    EXPECT_EQ(0, std::memcmp(&before, t.get(), sizeof(before)));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("it's out of bounds, set windows failed. "));
    EXPECT_NE(std::string::npos, log.find("it's not a rectangle, set windows failed. "));
    // The shared window check logs under each window function's name.
    EXPECT_NE(std::string::npos, log.find("[E/STAT3A_DRV] <stat3a_af_set_focus_window,"));
    EXPECT_NE(std::string::npos, log.find("[E/STAT3A_DRV] <stat3a_af_set_hist_window,"));
    EXPECT_EQ(std::string::npos, log.find("<window_args_ok,"));
    EXPECT_NE(std::string::npos, log.find("[stat3a_af_set_focus_window]: win_index 9 out of range!!"));

    // The full width is accepted; a flat focus window is stored with width 0.
    statistics_rect full{0, 0, 4160, 3120};
    EXPECT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &full, 8));
    EXPECT_EQ(4160u, t->fe_cfg[0].stat3a_cfg.af.fw.width[8]);
    EXPECT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &flat, 1));
    EXPECT_EQ(0u, t->fe_cfg[1].stat3a_cfg.af.fw.width[1]);
    EXPECT_EQ(1, t->fe_cfg[1].stat3a_cfg.af.fw.to_use);
}

// The corner's 16-bit limit holds for where the window lands on its pipe: on
// a frame split at B = 40000, a window at frame column 70000 sits at 30000 on
// pipe 2; a corner that is negative or past 16 bits on its pipe is refused.
TEST_F(Stat3a, AFocusCornerIsBoundedOnItsOwnPipe)
{
    stat3a_env_t env = env_of(2);
    env.fe_stripe.overlap = 0;
    env.fe_stripe.width[0] = 40000;
    env.fe_stripe.width[1] = 40000;
    env.fe_stripe.full_width = 80000;
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    const statistics_rect right{70000, 10, 70100, 110};
    EXPECT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &right, 4));
    EXPECT_TRUE(fw(*t, 0, 4) == (win{0, 0, 0, 0}));
    EXPECT_TRUE(fw(*t, 1, 4) == (win{30000, 100, 10, 100}));
    for (int p = 0; p < 2; p++)
        EXPECT_EQ(1, t->fe_cfg[p].stat3a_cfg.af.fw.to_use) << p;
    EXPECT_EQ(std::string::npos, log_text().find("out of bounds"));

    t = fresh_table();
    cfg_tab_t before = *t;
    const statistics_rect refused[] = {
        {-16, 0, 100, 100},            // pipe 1 corner left of the frame
        {-16, 0, 50000, 100},          // straddles, its pipe 1 part starts left of the frame
        {50000, 70000, 50100, 70100},  // pipe 2 corner past 16 bits in y
    };
    for (const statistics_rect &r : refused)
        EXPECT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &r, 4)) << r.top_x;
    EXPECT_EQ(0, std::memcmp(&before, t.get(), sizeof(before)));
    EXPECT_NE(std::string::npos, log_text().find("it's out of bounds, set windows failed. "));
}

// A histogram window or face with a corner left of or above the frame is
// taken as the other windows are: the histogram window keeps 16 bits of each
// value in the table, and a face is placed as given, its ROI fields holding
// what they cannot carry.
TEST_F(Stat3a, CornersBeforeTheFrameAreStoredAsGiven)
{
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    stat3a_env_t env = env_of(1, 1);
    const statistics_rect hist{-16, -4, 84, 96};
    EXPECT_EQ(0, stat3a_af_set_hist_window(&env, t.get(), &hist));
    const stat3a_af_t &af = t->fe_cfg[0].stat3a_cfg.af;
    EXPECT_EQ(1, af.hist.to_use);
    EXPECT_EQ(1, af.to_use);
    EXPECT_EQ(0xFFF0u, af.hist.x);
    EXPECT_EQ(100u, af.hist.width);
    EXPECT_EQ(0xFFFCu, af.hist.y);
    EXPECT_EQ(100u, af.hist.height);

    const statistics_rect faces[] = {{-16, 0, 100, 100}, {0, -4, 100, 100}, {100, 100, 90, 200}};
    for (const statistics_rect &f : faces) {
        EXPECT_EQ(0, stat3a_ae_set_roi_fd(&env, t.get(), &f));
        const stat3a_roi_t &r = t->fe_cfg[0].stat3a_cfg.ae.roi;
        EXPECT_EQ(uint32_t(f.top_x), r.x[4]) << f.top_x;
        EXPECT_EQ(uint32_t(f.top_y), r.y[4]) << f.top_x;
        EXPECT_EQ(uint32_t(f.bottom_x - f.top_x), r.size[4][0]) << f.top_x;
        EXPECT_EQ(uint32_t(f.bottom_y - f.top_y), r.size[4][1]) << f.top_x;
        EXPECT_EQ(1u, r.to_use);
    }
    EXPECT_EQ(std::string::npos, log_text().find("out of bounds"));

    // Applied: the last face's negative width is held at the top of its
    // 10-bit field.
    ASSERT_EQ(0, stat3a_ae_set_exposure_thld(1, t.get(), 1, 2));
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, static_cast<const stat3a_ops *>(stat3a_devs[0].ops)
                         ->do_config(&stat3a_devs[0], &t->fe_cfg[0].stat3a_cfg));
    }));
    const uint32_t base = SIM_ISP_STAT3A_BASE[0];
    EXPECT_EQ(0x006403FFu, sim_isp_reg_peek(base + 0xc0));   // ROI 4: width held, height 100
    t.reset();
}

// Only the size is bounded: a window running past the right or bottom edge
// of the frame is stored as given, on one pipe or divided at the split column.
TEST_F(Stat3a, WindowsPastTheFrameEdgeAreStored)
{
    struct {
        uint32_t stripes;
        statistics_rect r;
        win p1, p2;
    } cases[] = {
        {1, {4000, 100, 4200, 300}, {4000, 200, 100, 200}, {4000, 200, 100, 200}},   // past the right edge
        {1, {100, 3000, 300, 3200}, {100, 200, 3000, 200}, {100, 200, 3000, 200}},   // past the bottom
        {2, {4000, 100, 4200, 300}, {0, 0, 0, 0}, {1952, 200, 100, 200}},            // pipe 2 at x - B
    };
    for (auto &c : cases) {
        stat3a_env_t env = env_of(c.stripes);
        std::unique_ptr<cfg_tab_t> t = fresh_table();
        EXPECT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &c.r, 2));
        EXPECT_EQ(0, stat3a_af_set_hist_window(&env, t.get(), &c.r));
        for (int p = 0; p < 2; p++) {
            const win &want = p == 0 ? c.p1 : c.p2;
            const stat3a_af_t &af = t->fe_cfg[p].stat3a_cfg.af;
            EXPECT_TRUE(fw(*t, p, 2) == want) << c.r.top_x << " pipe " << p;
            EXPECT_TRUE((win{af.hist.x, af.hist.width, af.hist.y, af.hist.height} == want)) << c.r.top_x;
            EXPECT_EQ(1, af.fw.to_use);
            EXPECT_EQ(1, af.hist.to_use);
        }
    }
    EXPECT_EQ(std::string::npos, log_text().find("out of bounds"));
}

// The table functions store what they are given; a value the engine refuses
// is refused by its writer when the entry is applied, which stops the
// application there and leaves the record pending.
TEST_F(Stat3a, ValuesTheEngineRefusesAreStoredAndRefusedWhenApplied)
{
    stat3a_env_t env = env_of(2);
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    ASSERT_EQ(0, stat3a_set_area(&env, t.get()));
    const stat3a_awb_t &awb = t->fe_cfg[1].stat3a_cfg.awb;
    static const struct {
        const char *what;
        int (*store)(cfg_tab_t *);
        const char *refusal;
    } awb_cases[] = {
        {"colour", [](cfg_tab_t *c) { return stat3a_awb_set_color_value(3, c, -1, 10); },
         "[stat3a_drv_config_awb]: stat3a_set_color_val fail!!"},
        {"green luma", [](cfg_tab_t *c) { return stat3a_awb_set_green_luma_value(3, c, 10, -3); },
         "[stat3a_drv_config_awb]: stat3a_set_green_luma_val fail!!"},
        {"rgb histogram", [](cfg_tab_t *c) { return stat3a_awb_set_rgb_hist_param(3, c, -1, 4); },
         "[stat3a_drv_config_awb]: stat3a_set_rgb_hist fail!!"},
        {"pre-gain", [](cfg_tab_t *c) { return stat3a_awb_set_pre_gain(3, c, 100, -100); },
         "[stat3a_drv_config_awb]: stat3a_set_pregain fail!!"},
    };
    static const stat3a_awb_t good = t->fe_cfg[1].stat3a_cfg.awb;
    for (auto &c : awb_cases) {
        SCOPED_TRACE(c.what);
        t->fe_cfg[1].stat3a_cfg.awb = good;
        t->fe_cfg[1].stat3a_cfg.awb.color_min = 0;
        t->fe_cfg[1].stat3a_cfg.awb.color_max = 160;
        EXPECT_EQ(0, c.store(t.get()));
        EXPECT_EQ(1, awb.to_use);
        sim_uart_clear_output();
        ASSERT_TRUE(in_task([] {
            EXPECT_EQ(-1, static_cast<const stat3a_ops *>(stat3a_devs[1].ops)
                              ->do_config(&stat3a_devs[1], &t->fe_cfg[1].stat3a_cfg));
        }));
        EXPECT_EQ(1, awb.to_use);
        EXPECT_NE(std::string::npos, log_text().find(c.refusal));
    }
    // Each stored as given.
    EXPECT_EQ(0, stat3a_awb_set_color_value(3, t.get(), -1, 10));
    EXPECT_EQ(-16, awb.color_min);
    EXPECT_EQ(0, stat3a_awb_set_green_luma_value(3, t.get(), 10, -3));
    EXPECT_EQ(-3, awb.green_luma_max);
    EXPECT_EQ(0, stat3a_awb_set_rgb_hist_param(3, t.get(), -1, 4));
    EXPECT_EQ(-1, awb.rgb_hist_shift);
    EXPECT_EQ(0, stat3a_awb_set_pre_gain(3, t.get(), 100, -100));
    EXPECT_EQ(-100, awb.pregain_rg);
    EXPECT_EQ(100, awb.pregain_bg);
    // A large negative limit stays negative (x 16 would leave 16 bits).
    EXPECT_EQ(0, stat3a_awb_set_color_value(3, t.get(), -4096, 10));
    EXPECT_GT(0, awb.color_min);

    // A statistics window ending left of pipe 2 gives pipe 2 a negative end.
    statistics_rect left{0, 0, 1000, 3120};
    EXPECT_EQ(0, stat3a_ae_set_stat_window(&env, t.get(), &left));
    EXPECT_EQ(uint32_t(1000 - 2080), t->fe_cfg[1].stat3a_cfg.ae.win_end);
    EXPECT_EQ(2080u, t->fe_cfg[0].stat3a_cfg.ae.win_end);

    const int32_t green[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, stat3a_awb_set_green_zone(3, t.get(), green));
    EXPECT_EQ(6, t->fe_cfg[1].stat3a_cfg.awb.green.value[4]);
    EXPECT_EQ(5, t->fe_cfg[1].stat3a_cfg.awb.green.value[5]);
    EXPECT_EQ(-1, stat3a_ae_set_exposure_thld(3, nullptr, 1, 2));
    EXPECT_EQ(0, stat3a_awb_set_color_value(3, t.get(), 255, 0));
    EXPECT_EQ(4080, t->fe_cfg[0].stat3a_cfg.awb.color_min);
    t.reset();
}

// A face is placed as given, also where it runs past the frame's right or
// bottom edge; the ROI registers hold a value wider than its field at the
// field's top.
TEST_F(Stat3a, AFacePastTheFrameEdgeIsPlacedAsGiven)
{
    struct {
        uint32_t stripes;
        statistics_rect face;
        win p1, p2;   // ROI 4 of each pipe
    } cases[] = {
        {1, {4000, 100, 4200, 300}, {4000, 200, 100, 200}, {4000, 200, 100, 200}},   // past the right edge
        {1, {100, 3000, 300, 3300}, {100, 200, 3000, 300}, {100, 200, 3000, 300}},   // past the bottom
        {2, {4000, 100, 4200, 300}, {0, 0, 0, 0}, {1920, 200, 100, 200}},            // pipe 2 at x - W1
        {2, {2000, 100, 4300, 300}, {2000, 80, 100, 200}, {0, 2220, 100, 200}},      // split at W1
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.face.top_x);
        stat3a_env_t env = env_of(c.stripes);
        std::unique_ptr<cfg_tab_t> t = fresh_table();
        ASSERT_EQ(0, stat3a_set_area(&env, t.get()));
        ASSERT_EQ(0, stat3a_ae_set_roi(&env, t.get()));
        ASSERT_EQ(0, stat3a_ae_set_roi_fd(&env, t.get(), &c.face));
        for (int p = 0; p < 2; p++) {
            const stat3a_roi_t &r = t->fe_cfg[p].stat3a_cfg.ae.roi;
            const win &want = p == 0 ? c.p1 : c.p2;
            EXPECT_EQ(want.x, r.x[4]) << p;
            EXPECT_EQ(want.w, r.size[4][0]) << p;
            if (want.w != 0) {
                EXPECT_EQ(want.y, r.y[4]) << p;
                EXPECT_EQ(want.h, r.size[4][1]) << p;
            }
            EXPECT_EQ(0u, r.size[0][0]) << p;   // the others cleared
            EXPECT_EQ(1u, r.to_use) << p;
        }
    }
    EXPECT_EQ(std::string::npos, log_text().find("out of bounds"));

    // Applied: the 10-bit sizes hold a 2220-wide face at 1023.
    static std::unique_ptr<cfg_tab_t> t;
    t = fresh_table();
    stat3a_env_t env = env_of(1, 1);
    statistics_rect wide{2000, 100, 4300, 1400};
    ASSERT_EQ(0, stat3a_set_area(&env, t.get()));
    ASSERT_EQ(0, stat3a_ae_set_roi_fd(&env, t.get(), &wide));
    ASSERT_EQ(0, stat3a_ae_set_exposure_thld(1, t.get(), 1, 2));
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, static_cast<const stat3a_ops *>(stat3a_devs[0].ops)
                         ->do_config(&stat3a_devs[0], &t->fe_cfg[0].stat3a_cfg));
    }));
    const uint32_t base = SIM_ISP_STAT3A_BASE[0];
    EXPECT_EQ(0x03FF03FFu, sim_isp_reg_peek(base + 0xc0));   // ROI 4: width, height
    EXPECT_EQ(2000u, sim_isp_reg_peek(base + 0xa4) & 0x1FFFu);   // x4
    t.reset();
}

// A value wider than its field is held at the field's top, never cut to its
// low bits: the colour limits (x 16) in their signed 16-bit table fields when
// stored, every AWB field in its register when written.
TEST_F(Stat3a, ValuesWiderThanTheirFieldsAreHeldAtItsTop)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    struct Limits {
        int32_t min, max;
        int16_t min16, max16;
    };
    const Limits limits[] = {
        {256, 2047, 4096, 32752},   // x 16 fits the table field: stored as it is
        {300, 1000, 4800, 16000},
        {2048, 10, 0x7FFF, 160},    // x 16 would wrap
        {0x08000000, 10, 0x7FFF, 160},
        {10, 0x10000001, 160, 0x7FFF},
    };
    for (const Limits &l : limits) {
        ASSERT_EQ(0, stat3a_awb_set_color_value(3, t.get(), l.min, l.max)) << l.min << " " << l.max;
        EXPECT_EQ(l.min16, t->fe_cfg[1].stat3a_cfg.awb.color_min);
        EXPECT_EQ(l.max16, t->fe_cfg[1].stat3a_cfg.awb.color_max);
    }

    static const stat3a_green_zone_t green = {1, {5000, 4096, 0xFFFF, 7, 0x8000, 4095}};
    static const stat3a_luma_coef_t luma = {1, {300, 256, 255}};
    const uint32_t base = SIM_ISP_STAT3A_BASE[0];
    ASSERT_TRUE(in_task([base] {
        EXPECT_EQ(0, stat3a_set_color_val(base, 5000, 0x7FFF));
        EXPECT_EQ(0, stat3a_set_green_luma_val(base, 4096, 30000));
        EXPECT_EQ(0, stat3a_set_green_dist(base, &green));
        EXPECT_EQ(0, stat3a_set_rgb_hist(base, 20, 5000));
        EXPECT_EQ(0, stat3a_set_pregain(base, 4096, 0x7FFF));
        EXPECT_EQ(0, stat3a_set_luma_coef(base, &luma));
    }));
    struct Reg {
        uint32_t off, value;
    };
    const Reg regs[] = {
        {0xc4, 0x0FFF0FFFu},   // colour: max, min
        {0xd8, 0x0FFF0FFFu},   // green luma: max, min
        {0xdc, 0x0FFF0FFFu},   // green zone values 0 and 1
        {0xe0, 0x0007FFFFu},   // values 2 and 3 have 16 bits
        {0xe4, 0x0FFF8000u},   // value 4 has 16 bits, value 5 12
        {0xe8, 0x000F0FFFu},   // RGB histogram: shift (4 bits), minimum
        {0xec, 0x0FFF0FFFu},   // pre-gains rg, bg
        {0xf0, 0x00FFFFFFu},   // luma coefficients, 8 bits each
    };
    for (const Reg &r : regs)
        EXPECT_EQ(r.value, sim_isp_reg_peek(base + r.off)) << std::hex << r.off;
}

// The driver's own setters write through the register layer, but a refusal
// is theirs: logged under the driver's tag with the setter's name.
TEST_F(Stat3a, RefusalsAreLoggedUnderTheCallersTagAndName)
{
    static const stat3a_ops *ops;
    ops = static_cast<const stat3a_ops *>(stat3a_devs[1].ops);
    static const stat3a_luma_coef_t *no_luma = nullptr;
    static const struct {
        int (*drv)();
        int (*hal)();
        const char *drv_name, *hal_name, *message;   // %s: the name
    } cases[] = {
        {[] { return ops->set_config(&stat3a_devs[1], -1); }, [] { return stat3a_set_config(SIM_ISP_STAT3A_BASE[1], -1); },
         "stat3a_drv_set_config", "stat3a_set_config", "[%s]: input parameter invalid!!"},
        {[] { return ops->set_block_num(nullptr, 31, 31); }, [] { return stat3a_set_block_num(0, 31, 31); },
         "stat3a_drv_set_block_num", "stat3a_set_block_num", "[%s]: input param are invalid!!"},
        {[] { return ops->set_column_offset(&stat3a_devs[1], -1, 8); },
         [] { return stat3a_set_column_offset(SIM_ISP_STAT3A_BASE[1], -1, 8); }, "stat3a_drv_set_column_offset",
         "stat3a_set_column_offset", "[%s]: input param are invalid!!"},
        {[] { return ops->set_color_val(nullptr, 1, 2); }, [] { return stat3a_set_color_val(0, 1, 2); },
         "stat3a_drv_set_color_val", "stat3a_set_color_val", "{%s}: base addr is NULL!!"},
        {[] { return ops->set_green_luma_val(&stat3a_devs[1], 1, -2); },
         [] { return stat3a_set_green_luma_val(SIM_ISP_STAT3A_BASE[1], 1, -2); }, "stat3a_drv_set_green_luma_val",
         "stat3a_set_green_luma_val", "[%s]: input green luma value invalid!!"},
        {[] { return ops->set_rgb_hist(&stat3a_devs[1], -1, 0); },
         [] { return stat3a_set_rgb_hist(SIM_ISP_STAT3A_BASE[1], -1, 0); }, "stat3a_drv_set_rgb_hist",
         "stat3a_set_rgb_hist", "[%s]: shift or min is invalid!!"},
        {[] { return ops->set_pregain(&stat3a_devs[1], 4, -4); },
         [] { return stat3a_set_pregain(SIM_ISP_STAT3A_BASE[1], 4, -4); }, "stat3a_drv_set_pregain",
         "stat3a_set_pregain", "[%s]: input params is invalid!!"},
        {[] { return ops->set_luma_coef(&stat3a_devs[1], no_luma); },
         [] { return stat3a_set_luma_coef(SIM_ISP_STAT3A_BASE[1], no_luma); }, "stat3a_drv_set_luma_coef",
         "stat3a_set_luma_coef", "[%s]: input params is invalid!!"},
    };
    ASSERT_TRUE(in_task([] {
        for (auto &c : cases) {
            EXPECT_EQ(-1, c.drv()) << c.drv_name;
            EXPECT_EQ(-1, c.hal()) << c.hal_name;
        }
    }));
    EXPECT_TRUE(trace().empty());
    const std::string log = log_text();
    auto message = [](const char *fmt, const char *name) {
        std::string m = fmt;
        return m.replace(m.find("%s"), 2, name);
    };
    for (auto &c : cases) {
        EXPECT_NE(std::string::npos, log.find(std::string("[E/STAT3A_DRV] <") + c.drv_name + ","))
            << c.drv_name;
        EXPECT_NE(std::string::npos, log.find(std::string("[E/STAT3A_HAL] <") + c.hal_name + ","))
            << c.hal_name;
        EXPECT_NE(std::string::npos, log.find(message(c.message, c.drv_name))) << c.drv_name;
        EXPECT_NE(std::string::npos, log.find(message(c.message, c.hal_name))) << c.hal_name;
    }
    EXPECT_EQ(std::string::npos, log.find("[E/STAT3A_HAL] <stat3a_drv_"));
}

TEST_F(Stat3a, AeGridFromTheCrop)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    stat3a_env_t one = env_of(1, 1);
    one.fe_stripe.full_width = 4000;
    one.fe_stripe.full_height = 3000;
    ASSERT_EQ(0, stat3a_set_area(&one, t.get()));
    ASSERT_EQ(0, stat3a_ae_set_block(&one, t.get()));
    const stat3a_ae_t &ae = t->fe_cfg[0].stat3a_cfg.ae;
    EXPECT_EQ(124u, ae.block.block_width);
    EXPECT_EQ(92u, ae.block.block_height);
    EXPECT_EQ(31u, ae.col_num);
    EXPECT_EQ(31u, ae.row_num);
    EXPECT_EQ(0, t->fe_cfg[1].stat3a_cfg.ae.to_use);

    stat3a_env_t two = env_of(2);
    two.fe_stripe.overlap = 0;
    two.fe_stripe.width[0] = two.fe_stripe.width[1] = 2000;
    ASSERT_EQ(0, stat3a_set_area(&two, t.get()));
    ASSERT_EQ(0, stat3a_ae_set_block(&two, t.get()));
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(124u, t->fe_cfg[p].stat3a_cfg.ae.block.block_width);
        EXPECT_EQ(15u, t->fe_cfg[p].stat3a_cfg.ae.col_num);
    }
}

TEST_F(Stat3a, DefaultRoisAndAFaceAcrossTheSplit)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    stat3a_env_t env = env_of(2);
    ASSERT_EQ(0, stat3a_set_area(&env, t.get()));
    ASSERT_EQ(0, stat3a_ae_set_roi(&env, t.get()));
    const stat3a_roi_t &r1 = t->fe_cfg[0].stat3a_cfg.ae.roi, &r2 = t->fe_cfg[1].stat3a_cfg.ae.roi;
    uint32_t bw = 2 * (4160 / 16), w1 = 2080;
    EXPECT_EQ(bw, r1.size[0][0]);
    EXPECT_EQ(bw, r1.size[0][1]);   // ROIs 0-3 are bw high
    EXPECT_EQ(0u, r1.size[1][0]);
    EXPECT_EQ(0u, r2.size[0][0]);
    EXPECT_EQ(bw, r1.size[4][0] + r2.size[4][0]);
    EXPECT_EQ(w1 - r1.x[4], r1.size[4][0]);
    EXPECT_EQ(0u, r2.x[4]);
    EXPECT_EQ(uint32_t(4160 - 2 - bw) - w1, r2.x[1]);

    statistics_rect face{2000, 500, 2300, 800};
    ASSERT_EQ(0, stat3a_ae_set_roi_fd(&env, t.get(), &face));
    EXPECT_EQ(80u, r1.size[4][0]);
    EXPECT_EQ(220u, r2.size[4][0]);
    EXPECT_EQ(0u, r2.x[4]);
    EXPECT_EQ(300u, r1.size[4][1]);
    EXPECT_EQ(0u, r1.size[0][0]);
}

TEST_F(Stat3a, ApplicationWritesStoredSubRecordsAgainAndStopsAtARefusal)
{
    std::unique_ptr<cfg_tab_t> t = fresh_table();
    stat3a_env_t env = env_of(1, 1);
    statistics_rect r{16, 16, 116, 66};
    ASSERT_EQ(0, stat3a_af_set_focus_window(&env, t.get(), &r, 0));
    static stat3a_cfg_t *e;
    e = &t->fe_cfg[0].stat3a_cfg;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, static_cast<const stat3a_ops *>(stat3a_devs[0].ops)->do_config(&stat3a_devs[0], e));
    }));
    EXPECT_EQ(18u, trace().size());   // nine windows, two registers each; control -1 is not written
    EXPECT_EQ(0x00640010u, sim_isp_reg_peek(SIM_ISP_STAT3A_BASE[0] + 0x10));
    af_set_param_t p{0, 0, 5, 0, 0, 0};
    ASSERT_EQ(0, stat3a_af_set_param(1, t.get(), &p));
    clear_trace();
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, static_cast<const stat3a_ops *>(stat3a_devs[0].ops)->do_config(&stat3a_devs[0], e));
    }));
    EXPECT_EQ(18u + 2u, trace().size());   // the windows again, then the parameters

    // A value that reached the table some other way stops the walk there.
    e->ae.to_use = 1;
    e->ae.win_start = 0;
    e->ae.win_end = uint32_t(-8);
    e->awb.to_use = 1;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, static_cast<const stat3a_ops *>(stat3a_devs[0].ops)->do_config(&stat3a_devs[0], e));
    }));
    EXPECT_EQ(1u, e->ae.to_use);
    EXPECT_EQ(1, e->awb.to_use);
    EXPECT_NE(std::string::npos, log_text().find("[stat3a_drv_config_ae]: stat3a_set_column_offset fail!!"));
}
