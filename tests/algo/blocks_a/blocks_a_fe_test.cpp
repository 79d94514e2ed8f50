// Front-end block modules through their operation records: black level,
// degamma, defect pixels and stabilisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algo/blocks/dis_adapter.h"
#include "algo/blocks/dpcc_core.h"
#include "blocks_a_fixture.h"
#include "platform/mem_manager.h"

namespace {

size_t count_of(const std::string &s, const std::string &needle, size_t from = 0)
{
    size_t n = 0;
    for (size_t at = s.find(needle, from); at != std::string::npos; at = s.find(needle, at + 1)) {
        n++;
    }
    return n;
}

struct BlcTuning {
    uint32_t blc_value[4];
    int32_t blc_low, blc_high, gain_low, gain_high;
    uint32_t spare[2];
};

using Blc = BlocksA;

TEST_F(Blc, PrepareWritesFixedLevelIntoSelectedPipesOnly)
{
    put_tuning(ALGO_TUNING_BLC, BlcTuning{{60, 61, 62, 63}, 0, 0, 0, 0, {0, 0}});
    set_env(0, CAMERA_STATE_PREVIEW, 0x2, 1);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_blc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_blc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        const blc_cfg_t &p1 = table(0, 0)->fe_cfg[PIPE_1].blc_cfg;
        const blc_cfg_t &p2 = table(0, 0)->fe_cfg[PIPE_2].blc_cfg;
        EXPECT_EQ(p2.fixed.blc_value[0], 60u);
        EXPECT_EQ(p2.fixed.blc_value[3], 63u);
        EXPECT_EQ(p1.fixed.blc_value[0], 0u);
        EXPECT_EQ(algo_ops_blc.deinit(&h), 0);
        EXPECT_EQ(h, nullptr);
    }));
}

// Init without a handle slot is refused without a line: the black level has
// no message for it.
TEST_F(Blc, InitWithoutAHandleSlotIsRefusedSilently)
{
    const size_t before = uart().size();
    ASSERT_TRUE(in_task([&] { EXPECT_EQ(algo_ops_blc.init(nullptr, 0, &inst[0]), -1); }));
    const std::string out = uart();
    EXPECT_EQ(count_of(out, "invalid parameters", before), 0u) << out.substr(before);
}

TEST_F(Blc, ProfessionModeInterpolatesBetweenGainPoints)
{
    put_tuning(ALGO_TUNING_BLC, BlcTuning{{64, 64, 64, 64}, 64, 96, 256, 1024, {0, 0}});
    struct Case {
        uint32_t gain, blc;
    };
    const Case cases[] = {{448, 72}, {256, 64}, {100, 64}, {1024, 96}, {5000, 96}, {640, 80}};
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_blc.init(&h, 0, &inst[0]), 0);
        // Profession mode off: the schedule leaves the table alone.
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 448;
        ASSERT_EQ(algo_ops_blc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].blc_cfg.fixed.blc_value[0], 0u);
        const uint8_t on = 1;
        ASSERT_EQ(algo_ops_blc.process_cmd(h, 69, &on, nullptr), 0);
        for (const Case &c : cases) {
            pt[0].tbl_ae[ALGO_PT_AE_GAIN] = c.gain;
            ASSERT_EQ(algo_ops_blc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
            EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].blc_cfg.fixed.blc_value[2], c.blc) << "gain " << c.gain;
        }
        algo_ops_blc.deinit(&h);
    }));
}

TEST_F(Blc, EqualGainPointsHoldTheLowLevelAlsoAfterAnUpdate)
{
    put_tuning(ALGO_TUNING_BLC, BlcTuning{{64, 64, 64, 64}, 70, 90, 512, 512, {0, 0}});
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_blc.init(&h, 0, &inst[0]), 0);
        const uint8_t on = 1;
        ASSERT_EQ(algo_ops_blc.process_cmd(h, 69, &on, nullptr), 0);
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 600;
        ASSERT_EQ(algo_ops_blc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].blc_cfg.fixed.blc_value[0], 70u);

        std::vector<uint8_t> good(chromatix);
        BlcTuning t{{64, 64, 64, 64}, 64, 96, 256, 1024, {0, 0}};
        memcpy(&good[ALGO_TUNING_BLC], &t, sizeof(t));
        ASSERT_EQ(algo_ops_blc.update_calibration(h, 0, good.data()), 0);
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 448;
        ASSERT_EQ(algo_ops_blc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].blc_cfg.fixed.blc_value[0], 72u);
        // An update with equal gain points is taken like any other: its fixed
        // level reaches prepare and the interpolation holds its low level.
        std::vector<uint8_t> flat(chromatix);
        BlcTuning f{{60, 61, 62, 63}, 70, 90, 512, 512, {0, 0}};
        memcpy(&flat[ALGO_TUNING_BLC], &f, sizeof(f));
        ASSERT_EQ(algo_ops_blc.update_calibration(h, 0, flat.data()), 0);
        ASSERT_EQ(algo_ops_blc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].blc_cfg.fixed.blc_value[0], 70u);
        algo_ops_blc.deinit(&h);
    }));
}

// The schedule reads what it needs step by step: outside profession mode
// nothing, and with no pipe selected (or a tuning value of 0) no table.
TEST_F(Blc, ScheduleReadsOnlyWhatItsStepsReach)
{
    put_tuning(ALGO_TUNING_BLC, BlcTuning{{64, 64, 64, 64}, 64, 96, 256, 1024, {0, 0}});
    set_env(0, CAMERA_STATE_PREVIEW, 0x0, 1);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_blc.init(&h, 0, &inst[0]), 0);
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 448;
        // Profession mode off: no parameter table, no tables, no such instance.
        EXPECT_EQ(algo_ops_blc.schedule(h, nullptr, nullptr, 0, 0, 0, 0), 0);
        EXPECT_EQ(algo_ops_blc.schedule(h, pt.get(), tabs.get(), 7, 0, 0, 0), 0);
        const uint8_t on = 1;
        ASSERT_EQ(algo_ops_blc.process_cmd(h, 69, &on, nullptr), 0);
        // No pipe selected: nothing to write, no table needed.
        EXPECT_EQ(algo_ops_blc.schedule(h, pt.get(), nullptr, 0, 0, 0, 0), 0);
        // A pipe selected: the value goes to the table; without one the
        // setter's refusal is logged and answered.
        set_env(0, CAMERA_STATE_PREVIEW, 0x1, 1);
        EXPECT_EQ(algo_ops_blc.schedule(h, pt.get(), nullptr, 0, 0, 0, 0), -1);
        ASSERT_EQ(algo_ops_blc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].blc_cfg.fixed.blc_value[0], 72u);
        // A tuning value of 0 ends the step before the table.
        std::vector<uint8_t> off(chromatix);
        BlcTuning t{{64, 64, 64, 64}, 0, 96, 256, 1024, {0, 0}};
        memcpy(&off[ALGO_TUNING_BLC], &t, sizeof(t));
        ASSERT_EQ(algo_ops_blc.update_calibration(h, 0, off.data()), 0);
        EXPECT_EQ(algo_ops_blc.schedule(h, pt.get(), nullptr, 0, 0, 0, 0), 0);
        algo_ops_blc.deinit(&h);
    }));
    EXPECT_EQ(uart().find("invalid parameters"), std::string::npos);
    EXPECT_NE(uart().find("'cfg_tab_set_blc_config(i, cfg_tbl, &priv->blc_value)' failed"), std::string::npos);
}

// The tuning values are any 32-bit numbers: the interpolation neither
// overflows nor leaves the span of the two levels, whatever their spread.
TEST_F(Blc, ProfessionModeInterpolatesOverTheWholeRangeOfTuningValues)
{
    constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    struct Case {
        BlcTuning t;
        uint32_t gain;
        int32_t blc;
    };
    const Case cases[] = {
        // Levels 4e9 apart: half way gives 0.
        {{{0, 0, 0, 0}, -2000000000, 2000000000, 256, 1024, {0, 0}}, 640, 0},
        {{{0, 0, 0, 0}, 2000000000, -2000000000, 256, 1024, {0, 0}}, 640, 0},
        // Gain points 4e9 apart: a quarter of the way from 64 to 96 at gain -1e9.
        {{{0, 0, 0, 0}, 64, 96, -2000000000, 2000000000, {0, 0}}, static_cast<uint32_t>(-1000000000), 72},
        // Both spreads at their widest, one below the high point; the points themselves.
        {{{0, 0, 0, 0}, kMin, kMax, kMin, kMax, {0, 0}}, 0x7ffffffeu, kMax - 1},
        {{{0, 0, 0, 0}, kMax, kMin, kMin, kMax, {0, 0}}, 0x7ffffffeu, kMin + 1},
        {{{0, 0, 0, 0}, kMin, kMax, kMin, kMax, {0, 0}}, 0x80000000u, kMin},
        {{{0, 0, 0, 0}, kMin, kMax, kMin, kMax, {0, 0}}, 0x7fffffffu, kMax},
        // Gain points the wrong way round: the gain ends on gain_high, the high level.
        {{{0, 0, 0, 0}, 64, 96, kMax, kMin, {0, 0}}, 1000, 96},
    };
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_blc.init(&h, 0, &inst[0]), 0);
        const uint8_t on = 1;
        ASSERT_EQ(algo_ops_blc.process_cmd(h, 69, &on, nullptr), 0);
        for (const Case &c : cases) {
            std::vector<uint8_t> upd(chromatix);
            memcpy(&upd[ALGO_TUNING_BLC], &c.t, sizeof(c.t));
            ASSERT_EQ(algo_ops_blc.update_calibration(h, 0, upd.data()), 0);
            pt[0].tbl_ae[ALGO_PT_AE_GAIN] = c.gain;
            ASSERT_EQ(algo_ops_blc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
            EXPECT_EQ(static_cast<int32_t>(table(0, 0)->fe_cfg[PIPE_1].blc_cfg.fixed.blc_value[1]), c.blc)
                << "levels " << c.t.blc_low << ".." << c.t.blc_high << " gains " << c.t.gain_low << ".."
                << c.t.gain_high << " gain " << static_cast<int32_t>(c.gain);
        }
        algo_ops_blc.deinit(&h);
    }));
}

using Dgamma = BlocksA;

TEST_F(Dgamma, PrepareProgramsCurveSlotZeroAndSchedulesEveryActiveInstance)
{
    for (uint32_t i = 0; i < DEGAMMA_LUT_WORDS; i++) {
        put_tuning(ALGO_TUNING_DGAMMA + 4 * i, i * 3 + 1);
    }
    activate_second(0);
    set_env(1, CAMERA_STATE_PREVIEW, 0x2, 1);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_dgamma.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_dgamma.init(&h, 1, &inst[1]), 0);
        ASSERT_EQ(algo_ops_dgamma.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        const degamma_cfg_t &d = table(0, 0)->fe_cfg[PIPE_1].degamma_cfg;
        EXPECT_EQ(d.mode, DEGAMMA_MODE_ENABLE);
        EXPECT_EQ(d.active_curve, DEGAMMA_USE_CURVE_0);
        EXPECT_EQ(d.lutscl, 0);
        EXPECT_EQ(d.lut[0].curve[287], 287u * 3 + 1);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_2].degamma_cfg.mode, 0);

        // The schedule writes both instances' preview tables with their own pipes.
        memset(tabs.get(), 0, sizeof(cfg_tab_t) * 4);
        ASSERT_EQ(algo_ops_dgamma.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].degamma_cfg.lut[0].curve[5], 16u);
        EXPECT_EQ(table(1, 0)->fe_cfg[PIPE_2].degamma_cfg.lut[0].curve[5], 16u);
        EXPECT_EQ(table(1, 0)->fe_cfg[PIPE_1].degamma_cfg.lut[0].to_use, 0);
        // The schedule does not select the active curve.
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].degamma_cfg.active_curve, 0);

        // A tuning update changes the curve of the following schedule.
        std::vector<uint8_t> upd(chromatix);
        uint32_t v = 999;
        memcpy(&upd[ALGO_TUNING_DGAMMA + 20], &v, 4);
        ASSERT_EQ(algo_ops_dgamma.update_calibration(h, 0, upd.data()), 0);
        ASSERT_EQ(algo_ops_dgamma.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].degamma_cfg.lut[0].curve[5], 999u);

        // No front-end pipe selected: nothing written, success.
        set_env(0, CAMERA_STATE_CAPTURE, 0x0, 1);
        ASSERT_EQ(algo_ops_dgamma.prepare(h, table(0, 1), 0, 1, 0, 0), 0);
        EXPECT_EQ(table(0, 1)->fe_cfg[PIPE_1].degamma_cfg.lut[0].to_use, 0);
        algo_ops_dgamma.deinit(&h);
    }));
}

// After the capture state is taken down instance 0's record is no longer
// active, but its preview environment is kept: the preview table still gets
// the curve.
TEST_F(Dgamma, PreviewScheduleWritesInstanceZeroWithoutAnActiveRecord)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_dgamma.init(&h, 0, &inst[0]), 0);
        inst[0].active = 0;
        ASSERT_EQ(algo_ops_dgamma.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].degamma_cfg.lut[0].to_use, 1);
        EXPECT_EQ(table(1, 0)->fe_cfg[PIPE_1].degamma_cfg.lut[0].to_use, 0);
        algo_ops_dgamma.deinit(&h);
    }));
}

using Dpcc = BlocksA;


TEST_F(Dpcc, ScheduleChoosesBySharedGainAndTuningModeHoldsTheTable)
{
    for (uint32_t j = 0; j < 16; j++) {
        uint32_t at = ALGO_TUNING_DPCC + 104 * j;
        put_tuning(at, 100 * (j + 1));
        put_tuning(at + 4, 1000 * (j + 1));
        put_tuning(at + 8, 500 + j);
    }
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_dpcc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_dpcc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_dpcc.prepare(h, table(0, 1), 0, 1, 0, 1), 0);
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 450;
        pt[0].tbl_ae[ALGO_PT_AE_EXPO_US] = 4500;
        ASSERT_EQ(algo_ops_dpcc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].dpcc_cfg.reg_in[0], 504u);
        ASSERT_EQ(algo_ops_dpcc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, ALGO_USE_DEFAULT), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].dpcc_cfg.reg_in[0], 501u);

        // Tuning-update mode with the block switched off: chosen, not written.
        const uint32_t on = 1, off = 0;
        ASSERT_EQ(algo_ops_dpcc.process_cmd(h, 72, &on, nullptr), 0);
        ASSERT_EQ(algo_ops_dpcc.process_cmd(h, 82, &off, nullptr), 0);
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 99999;
        pt[0].tbl_ae[ALGO_PT_AE_EXPO_US] = 99999;
        ASSERT_EQ(algo_ops_dpcc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_1].dpcc_cfg.reg_in[0], 501u);
        // Raw reprocessing still writes, with the metadata's AE values.
        uint8_t *b = reinterpret_cast<uint8_t *>(md.data());
        uint32_t g = 250, e = 1500;
        memcpy(b + ALGO_MD_AE_GAIN, &g, 4);
        memcpy(b + ALGO_MD_AE_EXPO, &e, 4);
        ASSERT_EQ(algo_ops_dpcc.process_raw(h, md.data(), table(0, 1), 0, 1, 1, ALGO_PROCESS_RAW_FLAG), 0);
        EXPECT_EQ(table(0, 1)->fe_cfg[PIPE_1].dpcc_cfg.reg_in[0], 501u);
        ASSERT_EQ(algo_ops_dpcc.process_cmd(h, 72, &off, nullptr), 0);
        EXPECT_EQ(algo_ops_dpcc.schedule(h, pt.get(), tabs.get(), 0, 2, 0, 0), -1);
        EXPECT_EQ(algo_ops_dpcc.deinit(&h), 0);
    }));
    EXPECT_NE(uart().find("dpcc disable"), std::string::npos);
}

using Dis = BlocksA;

TEST_F(Dis, PreviewPrepareWritesOneEntryPerStripe)
{
    struct Case {
        uint32_t stripes;
        bool pipe1, pipe2;
    };
    const Case cases[] = {{1, true, false}, {2, true, true}, {0, false, false}};
    for (const Case &c : cases) {
        set_env(0, CAMERA_STATE_PREVIEW, 0x5, 1, c.stripes);
        memset(tabs.get(), 0, sizeof(cfg_tab_t) * 4);
        ASSERT_TRUE(in_task([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(algo_ops_dis.init(&h, 0, &inst[0]), 0);
            h->inst_map[0] = &inst[0];
            ASSERT_EQ(algo_ops_dis.prepare(h, table(0, 1), 0, CAMERA_STATE_CAPTURE, 0, 1), 0);
            EXPECT_EQ(table(0, 1)->fe_cfg[PIPE_1].stat_dis_cfg.to_use, 0u);
            ASSERT_EQ(algo_ops_dis.prepare(h, table(0, 0), 0, CAMERA_STATE_PREVIEW, 0, 1), 0);
            const stat_dis_cfg_t &e1 = table(0, 0)->fe_cfg[PIPE_1].stat_dis_cfg;
            EXPECT_EQ(e1.to_use != 0, c.pipe1) << c.stripes;
            EXPECT_EQ(table(0, 0)->fe_cfg[PIPE_2].stat_dis_cfg.to_use != 0, c.pipe2) << c.stripes;
            if (c.pipe1) {
                EXPECT_EQ(e1.config & 1, 0);  // enable bit clear until dis_set_enable
                EXPECT_EQ(e1.window.to_use, 1);
            }
            ASSERT_EQ(dis_set_enable(h, 1), 0);
            ASSERT_EQ(algo_ops_dis.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
            if (c.pipe1) {
                EXPECT_EQ(e1.config & 1, 1);
            }
            EXPECT_EQ(algo_ops_dis.deinit(&h), 0);
        }));
    }
}

// A core context that cannot be made is logged, and the core's prepare still
// runs: it refuses the missing context, which is logged and returned.
TEST_F(Dis, FailedCoreInitIsFollowedByTheCorePrepareStep)
{
    size_t before = 0;
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_dis.init(&h, 0, &inst[0]), 0);
        h->inst_map[0] = &inst[0];
        // Every byte of the region taken: the core's context cannot be allocated.
        std::vector<void *> held;
        for (uint32_t size = 1u << 20; size >= 8; size >>= 1) {
            for (void *p = memory_alloc(size); p != nullptr; p = memory_alloc(size)) {
                held.push_back(p);
            }
        }
        before = uart().size();
        EXPECT_EQ(algo_ops_dis.prepare(h, table(0, 0), 0, CAMERA_STATE_PREVIEW, 0, 1), -1);
        for (void *p : held) {
            memory_free(p);
        }
        EXPECT_EQ(algo_ops_dis.deinit(&h), 0);
    }));
    const std::string out = uart();
    EXPECT_EQ(count_of(out, "'dis_core_init(&handle->algo_context[instance][algo_flow])' failed", before), 1u);
    EXPECT_EQ(count_of(out,
                       "'dis_core_prepare(handle->algo_context[instance][algo_flow], priv->reg_in, &priv->fw_inf)' failed",
                       before),
              1u)
        << out.substr(before);
}

TEST_F(Dis, MotionRatioOfAZeroSizedStreamIsZero)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_dis.init(&h, 0, &inst[0]), 0);
        h->inst_map[0] = &inst[0];
        ASSERT_EQ(algo_ops_dis.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(dis_set_enable(h, 1), 0);
        inst[0].env[0].fe_stripe.full_width = 0;
        inst[0].env[0].fe_stripe.full_height = 0;
        int16_t delta[8] = {5, 5, 5, 5, 5, 5, 5, 5};
        for (int f = 0; f < 8; f++) {
            ASSERT_EQ(dis_get_delta_val(h, 0, 0, delta, delta), 0);
        }
        float r[2] = {-1.0f, -1.0f};
        ASSERT_EQ(dis_get_ratio(h, r), 0);
        EXPECT_EQ(r[0], 0.0f);
        EXPECT_EQ(r[1], 0.0f);
        EXPECT_EQ(dis_get_ratio(h, nullptr), -1);
        algo_ops_dis.deinit(&h);
    }));
}

}  // namespace
