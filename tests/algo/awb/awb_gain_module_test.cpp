// The white-balance gain module through its operation record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "algo/awb/awb_gain.h"
#include "algo/blocks/block_adapter.h"
#include "algo/core/core_fakes.h"
#include "algo/layout/algo_md.h"
#include "awb_module_world.h"

using awb_module_world::World;

namespace {

struct Gains {
    uint32_t r, gr, b, gb;
    bool operator==(const Gains &o) const { return r == o.r && gr == o.gr && b == o.b && gb == o.gb; }
};

std::ostream &operator<<(std::ostream &os, const Gains &g)
{
    return os << "{R " << g.r << ", Gr " << g.gr << ", B " << g.b << ", Gb " << g.gb << "}";
}

Gains entry(const cfg_tab_t &t, uint32_t pipe)
{
    const awbgain_cfg_t &e = t.be_cfg[pipe].awbgain_cfg;
    return {e.r, e.gr, e.b, e.gb};
}

class AwbGainModule : public ::testing::Test {
protected:
    World w;
    algo_handle_t *h = nullptr;

    void SetUp() override { ASSERT_EQ(algo_ops_awb_gain.init(&h, 0, &w.inst[0]), 0); }
    void TearDown() override
    {
        EXPECT_EQ(algo_ops_awb_gain.deinit(&h), 0);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    void publish(uint32_t inst, uint16_t r, uint16_t gr, uint16_t b, uint16_t gb)
    {
        w.pt[inst].tbl_awb.wb_gain_param = {r, gr, b, gb};
    }
    int schedule(uint32_t state = CAMERA_STATE_PREVIEW, uint32_t instance = 0)
    {
        return algo_ops_awb_gain.schedule(h, w.pt.get(), w.tab_rows(), instance, state, 0, 0);
    }
    int cmd(uint32_t id, const void *p) { return algo_ops_awb_gain.process_cmd(h, id, p, nullptr); }
    int raw(std::vector<uint32_t> &md) { return algo_ops_awb_gain.process_raw(h, md.data(), &w.tab(0, 1), 0, 1, 0, 2); }
    awb_gain_ctx_t *ctx() { return static_cast<awb_gain_ctx_t *>(h->private_data); }
};

TEST(SetAwbgainCfg, BackEndPipeBitsOnly)
{
    struct Case {
        uint32_t pipes;
        bool pipe0, pipe1;
    };
    const Case cases[] = {{0x1, false, false}, {0x3, false, false}, {0x4, true, false},
                          {0x8, false, true},  {0xc, true, true},   {0xf, true, true}};
    const uint16_t g[4] = {1500, 1024, 1800, 1030};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pipes);
        cfg_tab_t t;
        std::memset(&t, 0, sizeof t);
        set_awbgain_cfg(c.pipes, g, &t);
        for (uint32_t p = 0; p < 2; p++) {
            const bool want = p == 0 ? c.pipe0 : c.pipe1;
            EXPECT_EQ(t.be_cfg[p].awbgain_cfg.to_use, want ? 1u : 0u);
            EXPECT_EQ(entry(t, p), want ? (Gains{1500, 1024, 1800, 1030}) : (Gains{0, 0, 0, 0}));
        }
    }
}

// The register keeps 12 bits: a gain beyond them is held at 4095 there (cut
// to its low bits it would be another gain), whatever published it.
TEST(SetAwbgainCfg, GainsBeyondTheBlocksTwelveBitsHoldAt4095)
{
    const uint16_t g[4] = {5000, 4095, 65535, 0};
    cfg_tab_t t;
    std::memset(&t, 0, sizeof t);
    set_awbgain_cfg(0xc, g, &t);
    EXPECT_EQ(entry(t, PIPE_1), (Gains{4095, 4095, 4095, 0}));
    EXPECT_EQ(entry(t, PIPE_2), (Gains{4095, 4095, 4095, 0}));
}

// The handle made by the first init stays: a later init, whatever its
// instance, returns 0 and changes nothing.
TEST_F(AwbGainModule, RepeatedInitKeepsTheHandleForAnyInstance)
{
    algo_handle_t *const made = h;
    for (uint32_t i : {1u, ALGO_INST_NUM}) {
        EXPECT_EQ(algo_ops_awb_gain.init(&h, i, &w.inst[1]), 0) << i;
        EXPECT_EQ(h, made) << i;
    }
    EXPECT_EQ(h->inst_map[1], nullptr) << "the repeated init stores nothing";
}

TEST_F(AwbGainModule, ColourCorrectionGainsAreTruncatedBeforeScaling)
{
    struct Case {
        float in;
        uint32_t want;
    };
    // From 4.0 on the product leaves the block's 12 bits (4.0 gave 4368, which
    // the block kept as 272): held at 4095 in the register.
    const Case cases[] = {{0.9f, 0},   {1.9f, 1092}, {2.0f, 2184}, {3.9f, 3276},
                          {4.0f, 4095}, {-1.5f, 0},   {NAN, 0},     {1e9f, 4095}};
    const uint8_t off = 0;
    const int32_t manual_cc = 0;  // 0 switches the manual colour-correction gains on
    cmd(121, &off);
    cmd(118, &manual_cc);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        const float cc[4] = {c.in, 1.0f, 1.0f, 3.5f};  // R, Gr, Gb, B
        cmd(120, cc);
        ASSERT_EQ(algo_ops_awb_gain.prepare(h, &w.tab(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(entry(w.tab(0, 0), PIPE_1), (Gains{c.want, 1092, 3 * 1092, 1092}));
        std::memset(&w.tab(0, 0), 0, sizeof(cfg_tab_t));
        ASSERT_EQ(schedule(), 0);
        EXPECT_EQ(entry(w.tab(0, 0), PIPE_1), (Gains{c.want, 1092, 3 * 1092, 1092})) << "schedule";
    }
}

TEST_F(AwbGainModule, PreviewTakesEachInstancesGainsWithManualAndMono)
{
    ASSERT_EQ(algo_ops_awb_gain.init(&h, 1, &w.inst[1]), 0);
    h->inst_map[1] = &w.inst[1];  // the manager binds the second instance at its prepare
    w.inst[1].sensor = &w.sensor;
    w.inst[1].active = 1;
    w.inst[1].env[0].pipe_selection = 0x8;
    publish(0, 1500, 1024, 1700, 1024);
    publish(1, 1600, 1000, 1900, 1010);
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(entry(w.tab(0, 0), PIPE_1), (Gains{1500, 1024, 1700, 1024}));
    EXPECT_EQ(entry(w.tab(1, 0), PIPE_2), (Gains{1600, 1000, 1900, 1010}));
    // A published gain beyond 12 bits: held in the register only.
    publish(0, 5000, 1024, 1700, 1024);
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(entry(w.tab(0, 0), PIPE_1), (Gains{4095, 1024, 1700, 1024}));
    publish(0, 1500, 1024, 1700, 1024);

    // The mono camera always gets 1092.
    w.inst[1].mono = 1;
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(entry(w.tab(1, 0), PIPE_2), (Gains{1092, 1092, 1092, 1092}));

    // A complete manual record replaces the AWB gains; an incomplete one is ignored.
    const int32_t incomplete[4] = {1200, 1000, 1300, 0};
    cmd(34, incomplete);
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(entry(w.tab(0, 0), PIPE_1), (Gains{1500, 1024, 1700, 1024}));
    const int32_t wrapping[4] = {5000, 4096, -7, 1};  // outside 12 bits the block would keep their low bits
    cmd(34, wrapping);
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(entry(w.tab(0, 0), PIPE_1), (Gains{4095, 4095, 0, 4095}));
    const int32_t manual[4] = {1200, 1000, 1300, 1};
    cmd(34, manual);
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(entry(w.tab(0, 0), PIPE_1), (Gains{1200, 1000, 1300, 1000}));

    // Manual colour-correction gains land only in the last instance's table.
    const int32_t manual_cc = 0;
    const float cc[4] = {2.0f, 1.0f, 1.0f, 2.0f};
    cmd(118, &manual_cc);
    cmd(120, cc);
    w.inst[1].mono = 0;
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(entry(w.tab(0, 0), PIPE_1), (Gains{1200, 1000, 1300, 1000}));
    EXPECT_EQ(entry(w.tab(1, 0), PIPE_2), (Gains{2184, 1092, 2184, 1092}));
}

TEST_F(AwbGainModule, DisabledWritesNothingAndCaptureKeepsElementZero)
{
    publish(0, 1500, 1024, 1700, 1024);
    const uint8_t off = 0;
    cmd(121, &off);
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(w.tab(0, 0).be_cfg[PIPE_1].awbgain_cfg.to_use, 0u);
    const uint8_t on = 1;
    cmd(121, &on);
    w.inst[0].env[1].pipe_selection = 0x4;
    ASSERT_EQ(schedule(CAMERA_STATE_CAPTURE), 0);
    EXPECT_EQ(entry(w.tab(0, 1), PIPE_1), (Gains{1500, 1024, 1700, 1024}));
    EXPECT_EQ(ctx()->awb_gain[0][0], 1092);  // only a preview schedule takes the AWB gains over
}

TEST_F(AwbGainModule, GainsInEffectFollowAtStartOfFrameToSensorAndMetadata)
{
    awb_module_world::offer_set_awb_gain();
    publish(0, 1500, 1024, 1700, 1030);
    ASSERT_EQ(schedule(), 0);
    ASSERT_EQ(algo_ops_awb_gain.update_status(h, 0), 0);
    ASSERT_EQ(algo_ops_awb_gain.update_md(h, nullptr, w.md.data()), 0);
    EXPECT_EQ(w.md16(ALGO_MD_WB_GAIN), 0);  // nothing taken over yet
    ASSERT_EQ(algo_ops_awb_gain.update_status(h, 1), 0);
    ASSERT_EQ(algo_ops_awb_gain.update_md(h, nullptr, w.md.data()), 0);
    EXPECT_EQ(w.md16(ALGO_MD_WB_GAIN), 1500);
    EXPECT_EQ(w.md16(ALGO_MD_WB_GAIN + 6), 1030);
    ASSERT_EQ(w.sensor_gains.size(), 2u);
    EXPECT_EQ(w.sensor_gains[1], (std::vector<uint16_t>{1500, 1024, 1700, 1030}));
    EXPECT_EQ(algo_ops_awb_gain.update_md(h, nullptr, nullptr), -1);
}

// The gains in effect are latched at start of frame on the algorithm looper
// and copied into the metadata on the main looper, which preempts the latch
// anywhere. A metadata copy switched in half-way through the latch waits for
// it and gets one frame's four gains.
TEST_F(AwbGainModule, AMetadataCopyDuringTheLatchGetsOneFramesGains)
{
    publish(0, 1500, 1024, 1700, 1030);
    ASSERT_EQ(schedule(), 0);
    ASSERT_EQ(algo_ops_awb_gain.update_status(h, 1), 0);
    publish(0, 1600, 1100, 1800, 1130);
    ASSERT_EQ(schedule(), 0);
    static std::function<void()> s_step;
    std::vector<uint32_t> during(w.md.size(), 0);
    s_step = [&] { EXPECT_EQ(algo_ops_awb_gain.update_md(h, nullptr, during.data()), 0); };
    block_set_switch_point([] {
        block_set_switch_point(nullptr);
        awb_module_world::preempt(s_step);
    });
    ASSERT_EQ(algo_ops_awb_gain.update_status(h, 1), 0);
    block_set_switch_point(nullptr);
    s_step = nullptr;
    uint16_t got[4];
    memcpy(got, reinterpret_cast<const uint8_t *>(during.data()) + ALGO_MD_WB_GAIN, sizeof got);
    EXPECT_EQ((std::vector<uint16_t>(got, got + 4)), (std::vector<uint16_t>{1600, 1100, 1800, 1130}))
        << "the gains the metadata got";
}

TEST_F(AwbGainModule, RawJobCasesInOrder)
{
    std::vector<uint32_t> md(ALGO_MD_COUNT, 0);
    const uint16_t stored[4] = {0, 1200, 5000, 1100};  // R 0 and B beyond 12 bits come from outside
    std::memcpy(reinterpret_cast<uint8_t *>(md.data()) + ALGO_MD_WB_GAIN, stored, sizeof stored);
    w.inst[0].env[1].pipe_selection = 0x4;
    // 5: the frame's stored gains; only B, beyond 12 bits, is held (at 4095).
    ASSERT_EQ(raw(md), 0);
    EXPECT_EQ(entry(w.tab(0, 1), PIPE_1), (Gains{0, 1200, 4095, 1100}));

    // 4: capture gains for the raw job (byte 8 = 0, byte 28 = 1).
    uint32_t capture[36] = {};
    capture[1] = 1;
    capture[4] = 1400;
    capture[5] = 1010;
    capture[6] = 1600;
    capture[7] = 1;
    cmd(24, capture);
    ASSERT_EQ(raw(md), 0);
    EXPECT_EQ(entry(w.tab(0, 1), PIPE_1), (Gains{1400, 1010, 1600, 1010}));
    // 3: given gains (byte 8 = 1): the table is left alone.
    capture[2] = 1;
    cmd(24, capture);
    std::memset(&w.tab(0, 1).be_cfg[PIPE_1].awbgain_cfg, 0, sizeof(awbgain_cfg_t));
    ASSERT_EQ(raw(md), 0);
    EXPECT_EQ(w.tab(0, 1).be_cfg[PIPE_1].awbgain_cfg.to_use, 0u);

    // 2: a resume armed by command 38 (mode 1) and a capture of mode 8 apply once.
    const int32_t resume[4] = {1, 1300, 1024, 1500};
    cmd(38, resume);
    EXPECT_EQ(ctx()->resume_state, AWB_GAIN_RESUME_ARMED);
    uint32_t hdr[36] = {};
    hdr[1] = 8;
    cmd(24, hdr);
    EXPECT_EQ(ctx()->resume_state, AWB_GAIN_RESUME_APPLY);
    ASSERT_EQ(raw(md), 0);
    EXPECT_EQ(entry(w.tab(0, 1), PIPE_1), (Gains{1300, 1024, 1500, 1024}));
    EXPECT_EQ(ctx()->resume_state, AWB_GAIN_RESUME_NONE);
    std::memset(&w.tab(0, 1).be_cfg[PIPE_1].awbgain_cfg, 0, sizeof(awbgain_cfg_t));
    ASSERT_EQ(raw(md), 0);  // capture 3 again: nothing written
    EXPECT_EQ(w.tab(0, 1).be_cfg[PIPE_1].awbgain_cfg.to_use, 0u);

    // 1: manual gains first of all.
    const int32_t manual[4] = {1111, 1000, 1222, 2};
    cmd(34, manual);
    ASSERT_EQ(raw(md), 0);
    EXPECT_EQ(entry(w.tab(0, 1), PIPE_1), (Gains{1111, 1000, 1222, 1000}));
}

// Capture and resume gains are words of the application processor: held
// inside the block's range, as the manual gains and the AWB adapter's own capture and
// resume gains are, never cut to their low 16 bits (70000 gave 4464, -3 65533).
TEST_F(AwbGainModule, RawJobCaptureAndResumeGainsHoldAtTheBlocksRange)
{
    std::vector<uint32_t> md(ALGO_MD_COUNT, 0);
    w.inst[0].env[1].pipe_selection = 0x4;
    uint32_t capture[36] = {};
    capture[1] = 1;
    capture[4] = 70000;
    capture[5] = 1010;
    capture[6] = static_cast<uint32_t>(-3);
    capture[7] = 1;
    cmd(24, capture);
    ASSERT_EQ(raw(md), 0);
    EXPECT_EQ(entry(w.tab(0, 1), PIPE_1), (Gains{4095, 1010, 0, 1010}));
    cmd(25, capture);  // stop capture

    const int32_t resume[4] = {1, 70000, -3, 5000};
    cmd(38, resume);
    uint32_t hdr[36] = {};
    hdr[1] = 8;
    cmd(24, hdr);
    ASSERT_EQ(raw(md), 0);
    EXPECT_EQ(entry(w.tab(0, 1), PIPE_1), (Gains{4095, 0, 4095, 0}));
}

TEST_F(AwbGainModule, MissingPiecesAreRefused)
{
    EXPECT_EQ(algo_ops_awb_gain.schedule(nullptr, w.pt.get(), w.tab_rows(), 0, 0, 0, 0), -1);
    EXPECT_EQ(algo_ops_awb_gain.update_status(nullptr, 1), -1);
    EXPECT_EQ(algo_ops_awb_gain.process_cmd(h, 34, nullptr, nullptr), -1);
    algo_handle_t *none = nullptr;
    // Deinit answers a missing handle without a message.
    const int lines = core_fakes::count_lines("invalid parameters ptr");
    EXPECT_EQ(algo_ops_awb_gain.deinit(&none), -1);
    EXPECT_EQ(algo_ops_awb_gain.deinit(nullptr), -1);
    EXPECT_EQ(core_fakes::count_lines("invalid parameters ptr"), lines);
    EXPECT_EQ(algo_ops_awb_gain.init(&none, 0, nullptr), -1);
    core_fakes::fail_allocs(1);
    EXPECT_EQ(algo_ops_awb_gain.init(&none, 0, &w.inst[0]), -1);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
