// Back-end colour modules through their operation records: colour
// correction, colour enhancement and dynamic range.
#include <gtest/gtest.h>

#include <cmath>

#include "algo/algo_services.h"
#include "algo/core/cc_core.h"
#include "blocks_a_fixture.h"
#include "drivers/cc.h"
#include "drivers/ce.h"
#include "algo/core/drc_core.h"
#include "drivers/drc.h"

namespace {

using Cc = BlocksA;

const uint16_t kMonoMatrix[12] = {0, 0, 1024, 0, 0, 1024, 0, 0, 1024, 0, 0, 0};

TEST_F(Cc, MonochromeSecondCameraGetsTheConstantRecordEachFrame)
{
    activate_second(1);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_cc.init(&h, 1, &inst[1]), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(1, 0), 1, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        const cc_dynamic_cfg_t &m = table(1, 0)->be_cfg[PIPE_1].cc_cfg.dynamic_cfg;
        EXPECT_EQ(memcmp(m.matrix, kMonoMatrix, sizeof(kMonoMatrix)), 0);
        EXPECT_EQ(m.desat_thr[0], 4090);
        EXPECT_EQ(m.desat_thr[5], 1);
        EXPECT_EQ(m.pixy_value, 63u);
        // The main camera ran the core: its matrix is not the monochrome one.
        EXPECT_EQ(table(0, 0)->be_cfg[PIPE_1].cc_cfg.dynamic_cfg.to_use, 1);
        EXPECT_EQ(algo_ops_cc.deinit(&h), 0);
    }));
}

TEST_F(Cc, FixedTransformBecomesRoundedClampedQ10)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        const float t[9] = {1.0f, -0.5f, 0.00049f, 40.0f, -40.0f, 0.25f, 2.0f, -1.0f, 0.0f};
        const int16_t q[9] = {1024, -512, 1, 32767, -32768, 256, 2048, -1024, 0};
        const uint32_t mode_on = 0;
        ASSERT_EQ(algo_ops_cc.process_cmd(h, 119, t, nullptr), 0);
        ASSERT_EQ(algo_ops_cc.process_cmd(h, 118, &mode_on, nullptr), 0);
        // Stopped, the transform alone still reaches the table each frame.
        const uint8_t stop = 0;
        ASSERT_EQ(algo_ops_cc.process_cmd(h, 121, &stop, nullptr), 0);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        const cc_dynamic_cfg_t &d = table(0, 0)->be_cfg[PIPE_1].cc_cfg.dynamic_cfg;
        for (int i = 0; i < 9; i++) {
            EXPECT_EQ((int16_t)d.matrix[i], q[i]) << i;
        }
        // A transform with a NaN is taken: that coefficient alone becomes 0.
        float bad[9] = {0.5f, 0, 0, 0, 0, 0, 0, 0, NAN};
        bad[4] = NAN;
        ASSERT_EQ(algo_ops_cc.process_cmd(h, 119, bad, nullptr), 0);
        memset(tabs.get(), 0, sizeof(cfg_tab_t) * 4);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ((int16_t)d.matrix[0], 512);
        EXPECT_EQ((int16_t)d.matrix[4], 0);
        EXPECT_EQ((int16_t)d.matrix[8], 0);
        // Transform off and the run switch off: the schedule does nothing.
        const uint32_t mode_off = 1;
        ASSERT_EQ(algo_ops_cc.process_cmd(h, 118, &mode_off, nullptr), 0);
        memset(tabs.get(), 0, sizeof(cfg_tab_t) * 4);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(d.to_use, 0);
        algo_ops_cc.deinit(&h);
    }));
}

TEST_F(Cc, SaturationLevelAboveFourIsRefused)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        const uint8_t level4 = 4, level5 = 5;
        // No core context yet: -1.
        EXPECT_EQ(algo_ops_cc.process_cmd(h, 47, &level4, nullptr), -1);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(algo_ops_cc.process_cmd(h, 47, &level4, nullptr), 0);
        EXPECT_EQ(algo_ops_cc.process_cmd(h, 47, &level5, nullptr), -1);
        EXPECT_EQ(algo_ops_cc.process_cmd(h, 47, nullptr, nullptr), -1);
        algo_ops_cc.deinit(&h);
    }));
}

TEST_F(Cc, TwoStripesWriteBothPipesAndMetadataFollowsTheLatch)
{
    set_env(0, CAMERA_STATE_PREVIEW, 0x0, 2);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(table(0, 0)->be_cfg[PIPE_1].cc_cfg.bypass_cfg.cc_en, 1u);
        EXPECT_EQ(table(0, 0)->be_cfg[PIPE_2].cc_cfg.bypass_cfg.cc_en, 1u);
        cc_update_t h1{}, h2{};
        h1.stat_hist[0] = 11;
        h2.stat_hist[63] = 22;
        ASSERT_EQ(cc_update_stat(h, 0, &h1, &h2), 0);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->be_cfg[PIPE_2].cc_cfg.dynamic_cfg.to_use, 1);
        // The histogram copy behind the core's output in the shared table.
        uint32_t v;
        memcpy(&v, pt[0].tbl_cc.be_hist[1] + 4 * 63, 4);
        EXPECT_EQ(v, 22u);
        // Metadata: nothing until update_status latches the working record.
        ASSERT_EQ(algo_ops_cc.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_CC + 60 + 256 + 4 * 63), 0u);
        ASSERT_EQ(algo_ops_cc.update_status(h, 1), 0);
        ASSERT_EQ(algo_ops_cc.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_CC + 60 + 256 + 4 * 63), 22u);
        EXPECT_EQ(algo_ops_cc.update_md(h, nullptr, nullptr), -1);
        // The colour-bar switch keeps the core's matrix out of the table.
        ASSERT_EQ(cc_set_bypass(h, 1), 0);
        memset(tabs.get(), 0, sizeof(cfg_tab_t) * 4);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(table(0, 0)->be_cfg[PIPE_1].cc_cfg.dynamic_cfg.to_use, 0);
        algo_ops_cc.deinit(&h);
    }));
}

// The stripe record's two overlap words are pairs of per-stripe values p and
// q: pipe s crops its histogram to [p(s), w(s) - q(s)). Symmetric overlaps
// (what the data flow sends) read the same either way; uneven ones show the
// pairing.
TEST_F(Cc, TwoStripeHistogramCropTakesTheOverlapWordsAsPerStripePairs)
{
    struct Case {
        uint16_t overlap[4];
        uint16_t left[2], right[2];   // hist_left, hist_right of pipe 0 and pipe 1
    } cases[] = {
        {{0, 64, 64, 0}, {0, 64}, {1999, 1999}},
        {{0, 32, 64, 0}, {0, 32}, {1999, 2031}},
        {{8, 16, 24, 40}, {8, 16}, {2031, 2007}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.overlap[1]);
        set_env(0, CAMERA_STATE_PREVIEW, 0x0, 2);
        memcpy(inst[0].env[CAMERA_STATE_PREVIEW].be_stripe.overlap, c.overlap, sizeof c.overlap);
        memset(tabs.get(), 0, sizeof(cfg_tab_t) * 4);
        ASSERT_TRUE(in_task([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
            ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
            for (uint32_t pipe : {0u, 1u}) {
                const cc_basic_cfg_t &b = table(0, 0)->be_cfg[pipe == 0 ? PIPE_1 : PIPE_2].cc_cfg.basic_cfg;
                EXPECT_EQ(b.hist_left, c.left[pipe]) << "pipe " << pipe;
                EXPECT_EQ(b.hist_right, c.right[pipe]) << "pipe " << pipe;
            }
            algo_ops_cc.deinit(&h);
        }));
    }
}

TEST_F(Cc, OneStripeTakesOnlyTheSelectedPipesHistogram)
{
    set_env(0, CAMERA_STATE_PREVIEW, 0x8, 1);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(table(0, 0)->be_cfg[PIPE_1].cc_cfg.bypass_cfg.cc_en, 0u);
        EXPECT_EQ(table(0, 0)->be_cfg[PIPE_2].cc_cfg.bypass_cfg.cc_en, 1u);
        cc_update_t h1{}, h2{};
        h1.stat_hist[5] = 55;
        h2.stat_hist[6] = 66;
        ASSERT_EQ(cc_update_stat(h, 0, &h1, &h2), 0);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        uint32_t v0, v1;
        memcpy(&v0, pt[0].tbl_cc.be_hist[0] + 4 * 5, 4);
        memcpy(&v1, pt[0].tbl_cc.be_hist[1] + 4 * 6, 4);
        EXPECT_EQ(v0, 0u);
        EXPECT_EQ(v1, 66u);
        algo_ops_cc.deinit(&h);
    }));
}

// The core's histogram is that of the stream's pipes: both with two stripes;
// with one stripe the selected pipe's alone, not the other pipe's histogram
// left from an earlier two-stripe mode.
TEST_F(Cc, CoreHistogramSumsOnlyThePipesOfTheStream)
{
    struct Case {
        uint32_t selection, stripes;
        uint32_t bin5, bin6;
    } cases[] = {
        {0x0, 2, 55, 66},
        {0x4, 1, 7, 0},
        {0x8, 1, 0, 9},
    };
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "selection " << c.selection << ", stripes " << c.stripes);
            set_env(0, CAMERA_STATE_PREVIEW, c.selection, c.stripes);
            ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
            cc_update_t h1{}, h2{};
            h1.stat_hist[5] = c.stripes > 1 ? 55 : 7;
            h2.stat_hist[6] = c.stripes > 1 ? 66 : 9;
            ASSERT_EQ(cc_update_stat(h, 0, &h1, &h2), 0);
            ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
            cc_fw_out out;
            memcpy(&out, pt[0].tbl_cc.cc_fw_out, sizeof out);
            EXPECT_EQ(out.hist[5], c.bin5);
            EXPECT_EQ(out.hist[6], c.bin6);
        }
        algo_ops_cc.deinit(&h);
    }));
}

// A capture of two stripes after a one-stripe preview on the second pipe:
// the capture's core reads the histograms of both pipes (the first one left
// from an earlier two-stripe mode), never a record behind the second.
TEST_F(Cc, TwoStripeCaptureAfterASecondPipePreviewReadsBothPipesHistograms)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        set_env(0, CAMERA_STATE_PREVIEW, 0x0, 2);
        cc_update_t h1{}, h2{};
        h1.stat_hist[5] = 55;
        ASSERT_EQ(cc_update_stat(h, 0, &h1, &h2), 0);
        set_env(0, CAMERA_STATE_PREVIEW, 0x8, 1);
        set_env(0, CAMERA_STATE_CAPTURE, 0x0, 2);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, CAMERA_STATE_PREVIEW, 0, 1), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 1), 0, CAMERA_STATE_CAPTURE, 0, 1), 0);
        h1 = cc_update_t{};
        h2.stat_hist[6] = 9;
        ASSERT_EQ(cc_update_stat(h, 0, &h1, &h2), 0);
        ASSERT_EQ(algo_ops_cc.process_raw(h, md.data(), table(0, 1), 0, CAMERA_STATE_CAPTURE, 1,
                                          ALGO_PROCESS_RAW_FLAG),
                  0);
        cc_fw_out out;
        memcpy(&out, reinterpret_cast<const uint8_t *>(md.data()) + ALGO_MD_CC + 572, sizeof out);
        EXPECT_EQ(out.hist[5], 55u);
        EXPECT_EQ(out.hist[6], 9u);
        algo_ops_cc.deinit(&h);
    }));
}

// The histograms are kept by the preview's pipes: a one-stripe capture on the
// other pipe than the preview's reads the half the end of frame filled, not
// the capture pipe's half, which nothing writes.
TEST_F(Cc, RawReprocessingReadsTheHistogramOfThePreviewPipe)
{
    struct Case {
        uint32_t preview, capture;
        uint32_t bin5, bin6;
    } cases[] = {
        {0x4, 0x8, 7, 0},
        {0x8, 0x4, 0, 9},
        {0x4, 0x4, 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "preview " << c.preview << ", capture " << c.capture);
        ASSERT_TRUE(in_task([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
            set_env(0, CAMERA_STATE_PREVIEW, c.preview, 1);
            set_env(0, CAMERA_STATE_CAPTURE, c.capture, 1);
            ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, CAMERA_STATE_PREVIEW, 0, 1), 0);
            ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 1), 0, CAMERA_STATE_CAPTURE, 0, 1), 0);
            cc_update_t h1{}, h2{};
            h1.stat_hist[5] = 7;
            h2.stat_hist[6] = 9;
            ASSERT_EQ(cc_update_stat(h, 0, &h1, &h2), 0);
            ASSERT_EQ(algo_ops_cc.process_raw(h, md.data(), table(0, 1), 0, CAMERA_STATE_CAPTURE, 1,
                                              ALGO_PROCESS_RAW_FLAG),
                      0);
            cc_fw_out out;
            memcpy(&out, reinterpret_cast<const uint8_t *>(md.data()) + ALGO_MD_CC + 572, sizeof out);
            EXPECT_EQ(out.hist[5], c.bin5);
            EXPECT_EQ(out.hist[6], c.bin6);
            algo_ops_cc.deinit(&h);
        }));
    }
}

// An ordinary one-stripe preview: the metadata's histogram (byte 60 on) is
// the histogram, not a second dynamic record.
TEST_F(Cc, OneStripeMetadataKeepsTheHistogram)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        cc_update_t h1{}, h2{};
        h1.stat_hist[0] = 55;
        h1.stat_hist[14] = 77;
        ASSERT_EQ(cc_update_stat(h, 0, &h1, &h2), 0);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        ASSERT_EQ(algo_ops_cc.update_status(h, 1), 0);
        ASSERT_EQ(algo_ops_cc.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_CC + 60), 55u);
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_CC + 60 + 4 * 14), 77u);
        algo_ops_cc.deinit(&h);
    }));
}

TEST_F(Cc, ManualMatrixOutOfRangeIsLoggedAndCopiesNothing)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_cc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_cc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        const uint32_t on = 1;
        ASSERT_EQ(algo_ops_cc.process_cmd(h, 72, &on, nullptr), 0);
        ASSERT_EQ(algo_ops_cc.process_cmd(h, 90, &on, nullptr), 0);
        uint8_t rec[32] = {};
        uint32_t ct = 7, illum = 0;
        memcpy(rec, &ct, 4);
        memcpy(rec + 4, &illum, 4);
        ASSERT_EQ(algo_ops_cc.process_cmd(h, 92, rec, nullptr), 0);
        ASSERT_EQ(algo_ops_cc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        const uint32_t off = 0;
        algo_ops_cc.process_cmd(h, 72, &off, nullptr);
        algo_ops_cc.deinit(&h);
    }));
    EXPECT_NE(uart().find("cc matrix ct[7] or illuminance[0] error"), std::string::npos);
    EXPECT_NE(uart().find("cc_lpd_enable enable"), std::string::npos);
}

// Deinit without a handle (or without a pointer to one) answers -1; colour
// correction and dynamic range say which pointer was missing, colour
// enhancement answers without a line.
TEST_F(Cc, DeinitWithoutAHandleLogsTheMissingPointer)
{
    struct Case {
        const algo_ops_t *ops;
        const char *site;
        bool logged;
    };
    const Case cases[] = {{&algo_ops_cc, "@ cc_deinit()", true},
                          {&algo_ops_drc, "@ drc_deinit()", true},
                          {&algo_ops_ce, "@ ce_deinit()", false}};
    ASSERT_TRUE(in_task([&] {
        for (const Case &c : cases) {
            algo_handle_t *none = nullptr;
            EXPECT_EQ(c.ops->deinit(nullptr), -1) << c.site;
            EXPECT_EQ(c.ops->deinit(&none), -1) << c.site;
        }
    }));
    const std::string log = uart();
    for (const Case &c : cases) {
        size_t n = 0;
        for (size_t at = log.find(c.site); at != std::string::npos; at = log.find(c.site, at + 1))
            n++;
        EXPECT_EQ(n, c.logged ? 2u : 0u) << c.site;
    }
    EXPECT_NE(log.find("invalid parameters ptr ="), std::string::npos);
}

using Ce = BlocksA;

TEST_F(Ce, LonePipeOneTakesTheFirstRecordAndTwoStripesBoth)
{
    struct Case {
        uint32_t selection, stripes;
        bool pipe1, pipe2;
    };
    const Case cases[] = {{0x8, 1, false, true}, {0x4, 1, true, false}, {0x0, 2, true, true}, {0xC, 1, true, true}};
    for (const Case &c : cases) {
        set_env(0, CAMERA_STATE_PREVIEW, c.selection, c.stripes);
        memset(tabs.get(), 0, sizeof(cfg_tab_t) * 4);
        ASSERT_TRUE(in_task([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(algo_ops_ce.init(&h, 0, &inst[0]), 0);
            ASSERT_EQ(algo_ops_ce.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
            ASSERT_EQ(algo_ops_ce.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
            const ce_cfg_t &p1 = table(0, 0)->be_cfg[PIPE_1].ce_cfg;
            const ce_cfg_t &p2 = table(0, 0)->be_cfg[PIPE_2].ce_cfg;
            EXPECT_EQ(p1.dynamic_cfg.to_use != 0, c.pipe1) << c.selection << "/" << c.stripes;
            EXPECT_EQ(p2.dynamic_cfg.to_use != 0, c.pipe2) << c.selection << "/" << c.stripes;
            if (c.pipe1 && c.pipe2) {
                // Pipe 2 gets the core's record, not bytes of the metadata behind it.
                EXPECT_EQ(p1.dynamic_cfg.dynamic_reg.mce_strength, p2.dynamic_cfg.dynamic_reg.mce_strength);
                EXPECT_EQ(memcmp(p1.dynamic_cfg.dynamic_reg.gain_along_hue, p2.dynamic_cfg.dynamic_reg.gain_along_hue,
                                 256),
                          0);
            }
            EXPECT_EQ(algo_ops_ce.deinit(&h), 0);
        }));
    }
}

TEST_F(Ce, StatisticsFillThePreviewRecordAndReachTheMetadata)
{
    set_env(0, CAMERA_STATE_PREVIEW, 0x8, 1);
    // Master, saturation-by-hue and skin switches on: the core keeps the
    // saturation statistics it was given in its output.
    const uint32_t on = 1;
    put_tuning(ALGO_TUNING_CE + 0, on);
    put_tuning(ALGO_TUNING_CE + 4, on);
    put_tuning(ALGO_TUNING_CE + 12, on);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_ce.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_ce.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        uint16_t shh1[64] = {}, shh2[64] = {};
        uint8_t ss1[256] = {}, ss2[256] = {};
        shh1[3] = 33;
        shh2[3] = 44;
        ss2[200] = 9;
        ASSERT_EQ(ce_update_stat(h, 0, 0, shh1, shh2, ss1, ss2), 0);
        ASSERT_EQ(algo_ops_ce.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        ASSERT_EQ(algo_ops_ce.update_status(h, 1), 0);
        ASSERT_EQ(algo_ops_ce.update_md(h, nullptr, md.data()), 0);
        // Pipe 1's part only: saturation (256) then hue (128) at 1204 + 384.
        EXPECT_EQ(md_at<uint8_t>(ALGO_MD_CE + 1204 + 384 + 200), 9);
        EXPECT_EQ(md_at<uint16_t>(ALGO_MD_CE + 1204 + 384 + 256 + 6), 44);
        EXPECT_EQ(md_at<uint16_t>(ALGO_MD_CE + 1204 + 256 + 6), 0);
        // The only pipe's statistics reach the core: its saturation record
        // in the output (byte 13 on) holds them.
        EXPECT_EQ(pt[0].tbl_ce.ce_fw_out[13 + 200], 9);
        const uint32_t flash[3] = {1, 300, 400};
        ASSERT_EQ(algo_ops_ce.process_cmd(h, 128, flash, nullptr), 0);
        algo_ops_ce.deinit(&h);
    }));
    EXPECT_NE(uart().find("ce algo, flash_mode=1,flash_cc_weight=300,flash_cold_weight=400"), std::string::npos);
}

// Without a core context for the state (no prepare yet) schedule and raw
// processing still build the core's input and hand it to the core, whose
// refusal is the one logged and returned.
TEST_F(Ce, WithoutACoreContextTheCoresRefusalIsLogged)
{
    set_env(0, CAMERA_STATE_PREVIEW, 0x4, 1);
    set_env(0, CAMERA_STATE_CAPTURE, 0x4, 1);
    const char *const schedule_line =
        "'ce_core_exec(handle->algo_context[instance][state], schedule_flag, &ce_status->isp_fw_dynamic_cfg, "
        "&pt->tbl_ce.ce_fw_out, ce_status->ce_hist, ce_dynamic_hwreg)' failed";
    const char *const raw_line =
        "'ce_core_exec(handle->algo_context[instance][algo_flow], process_flag, &ce_status->isp_fw_dynamic_cfg, "
        "&ce_md->ce_fw_out, ce_status->ce_hist, &ce_md->ce_dynamic_reg_hw)' failed";
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_ce.init(&h, 0, &inst[0]), 0);
        EXPECT_EQ(algo_ops_ce.schedule(h, pt.get(), tabs.get(), 0, CAMERA_STATE_PREVIEW, 0, 0), -1);
        // The capture state's context is missing while the preview's exists.
        ASSERT_EQ(algo_ops_ce.prepare(h, table(0, 0), 0, CAMERA_STATE_PREVIEW, 0, 1), 0);
        EXPECT_EQ(algo_ops_ce.schedule(h, pt.get(), tabs.get(), 0, CAMERA_STATE_CAPTURE, 1, 0), -1);
        EXPECT_EQ(algo_ops_ce.process_raw(h, md.data(), table(0, 1), 0, CAMERA_STATE_CAPTURE, 1,
                                          ALGO_PROCESS_RAW_FLAG),
                  -1);
        EXPECT_EQ(table(0, 1)->be_cfg[PIPE_1].ce_cfg.dynamic_cfg.to_use, 0) << "nothing applied";
        algo_ops_ce.deinit(&h);
    }));
    const std::string log = uart();
    size_t n = 0;
    for (size_t at = log.find(schedule_line); at != std::string::npos; at = log.find(schedule_line, at + 1))
        n++;
    EXPECT_EQ(n, 2u) << log;
    EXPECT_NE(log.find(raw_line), std::string::npos) << log;
    EXPECT_EQ(log.find("invalid parameters ptr"), std::string::npos) << log;
}

using Drc = BlocksA;



TEST_F(Drc, ToneMapModeZeroBypassesAndClearsTheSecondCurve)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_drc.init(&h, 0, &inst[0]), 0);
        const uint32_t zero = 0;
        ASSERT_EQ(algo_ops_drc.process_cmd(h, 112, &zero, nullptr), 0);
        ASSERT_EQ(algo_ops_drc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(table(0, 0)->be_cfg[PIPE_1].drc_cfg.bypass_cfg.bypass, 1u);
        ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        const drc_dynamic_cfg_t &d = table(0, 0)->be_cfg[PIPE_1].drc_cfg.dynamic_cfg;
        EXPECT_EQ(d.to_use, 1u);
        for (int k = 0; k < DRC_ALPHA_EVEN; k++) {
            EXPECT_EQ(d.alpha_even[k], 0) << k;
        }
        ASSERT_EQ(algo_ops_drc.update_status(h, 1), 0);
        ASSERT_EQ(algo_ops_drc.update_md(h, nullptr, md.data()), 0);
        for (uint32_t b = 34; b < 68; b += 2) {
            EXPECT_EQ(md_at<uint16_t>(ALGO_MD_DRC + b), 0) << b;
        }
        algo_ops_drc.deinit(&h);
    }));
}

TEST_F(Drc, LockFreezesAndStoppedRunPublishesNothing)
{
    put_drc_calibration(chromatix);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_drc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_drc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        for (uint32_t i = 0; i < 256; i++) {
            pt[0].stat3a.ae_hist[i] = 100 + i;
        }
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 256;
        pt[0].tbl_ae[ALGO_PT_AE_EXPO_US] = 10000;
        ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        // A fresh frame table gets the published curve.
        cfg_tab_t fresh;
        memset(&fresh, 0, sizeof(fresh));
        ASSERT_EQ(drc_get_updated_cfg(h, &fresh, 0, 0), 0);
        const drc_dynamic_cfg_t &shadow = table(0, 0)->be_cfg[PIPE_1].drc_cfg.dynamic_cfg;
        EXPECT_EQ(memcmp(&fresh.be_cfg[PIPE_1].drc_cfg.dynamic_cfg, &shadow, sizeof(shadow)), 0);

        // Panorama capture freezes the output: the core does not run.
        const uint32_t capture[2] = {0, 2};
        ASSERT_EQ(algo_ops_drc.process_cmd(h, 24, capture, nullptr), 0);
        drc_dynamic_cfg_t before = shadow;
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 4096;
        for (uint32_t i = 0; i < 256; i++) {
            pt[0].stat3a.ae_hist[i] = i < 16 ? 100000 : 0;
        }
        ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(memcmp(&before, &shadow, sizeof(shadow)), 0);
        // Released, the same input moves the curve.
        ASSERT_EQ(algo_ops_drc.process_cmd(h, 25, capture, nullptr), 0);
        ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_NE(memcmp(&before, &shadow, sizeof(shadow)), 0);
        before = shadow;

        // Run switch off (tone map on): nothing runs and nothing is published.
        const uint8_t stop = 0;
        ASSERT_EQ(algo_ops_drc.process_cmd(h, 121, &stop, nullptr), 0);
        memset(tabs.get(), 0, sizeof(cfg_tab_t) * 4);
        ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(shadow.to_use, 0u);
        memset(&fresh, 0, sizeof(fresh));
        ASSERT_EQ(drc_get_updated_cfg(h, &fresh, 0, 0), 0);
        EXPECT_EQ(memcmp(&fresh.be_cfg[PIPE_1].drc_cfg.dynamic_cfg.alpha_even, &before.alpha_even, 9), 0);
        algo_ops_drc.deinit(&h);
    }));
}

// The block statistics reach the core from the pipes they were read on: each
// camera takes its own record, filled when its back end holds its own pipe;
// a camera whose back end is only the other pipe takes that pipe's, as the
// colour-enhancement core takes its histograms.
TEST_F(Drc, EachCameraTakesTheBlockStatisticsOfItsPipes)
{
    put_drc_calibration(chromatix);
    struct Case {
        uint32_t instance, selection, mean;
    };
    const Case cases[] = {{0, 0x4, 100}, {0, 0x8, 400}, {1, 0xC, 400}, {1, 0x4, 100}};
    for (const Case &c : cases) {
        if (c.instance == 1) {
            activate_second(0);
        }
        set_env(c.instance, CAMERA_STATE_PREVIEW, c.selection, 1);
        ASSERT_TRUE(in_task([&] {
            algo_handle_t *h = nullptr;
            for (uint32_t i = 0; i <= c.instance; i++) {
                ASSERT_EQ(algo_ops_drc.init(&h, i, &inst[i]), 0);
                ASSERT_EQ(algo_ops_drc.prepare(h, table(i, 0), i, 0, 0, 1), 0);
            }
            ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);  // the first frame
            static drc_update_t pipe0, pipe1;
            for (uint32_t &v : pipe0.avermat)
                v = 100;
            for (uint32_t &v : pipe1.avermat)
                v = 400;
            ASSERT_EQ(drc_update_stat(h, c.instance, &pipe0, &pipe1), 0);
            for (uint32_t i = 0; i < 256; i++)
                pt[c.instance].stat3a.ae_hist[i] = 100 + i;
            pt[c.instance].tbl_ae[ALGO_PT_AE_GAIN] = 256;
            ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
            EXPECT_EQ(pt[c.instance].tbl_drc.drc_fw_out_stat.block_mean, c.mean)
                << "instance " << c.instance << " pipes " << c.selection;
            algo_ops_drc.deinit(&h);
        }));
    }
}

// Two 2064-px stripes of a 4000-px image (stripe 0 right overlap 64, stripe 1
// left overlap 64): each pipe's stripe ends where its share of the image ends,
// in image columns.
TEST_F(Drc, TwoStripeEndsAreImageColumns)
{
    set_env(0, CAMERA_STATE_PREVIEW, 0x0, 2);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_drc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_drc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        const drc_static_cfg_t &s0 = table(0, 0)->be_cfg[PIPE_1].drc_cfg.static_cfg;
        const drc_static_cfg_t &s1 = table(0, 0)->be_cfg[PIPE_2].drc_cfg.static_cfg;
        EXPECT_EQ(s0.stripe_info.stripe_half[0], 2063);  // stripe width - 1
        EXPECT_EQ(s0.stripe_info.stripe_half_2, 1999);
        EXPECT_EQ(s1.stripe_info.stripe_half[1], 2000);  // start
        EXPECT_EQ(s1.stripe_info.stripe_half_2, 3999);
        algo_ops_drc.deinit(&h);
    }));
}

// The stripe record's two overlap words are pairs of per-stripe values p
// and q: stripe 0 ends at w0 - q0, stripe 1 at w0 - q0 - p1 + w1 - q1, and
// pipe s takes {p(s), q(s)} as its two further values. Symmetric overlaps
// (what the data flow sends) read the same either way; uneven ones show the
// pairing.
TEST_F(Drc, TwoStripeGeometryTakesTheOverlapWordsAsPerStripePairs)
{
    struct Case {
        uint16_t overlap[4];
        uint16_t end0, start1, end1;   // stripe_half_2 of pipe 0, stripe_half[1] and stripe_half_2 of pipe 1
        uint8_t ext0[2], ext1[2];      // stripe_byte of pipe 0 and pipe 1
    } cases[] = {
        {{0, 64, 64, 0}, 1999, 2000, 3999, {0, 64}, {64, 0}},
        {{0, 32, 64, 0}, 1999, 2000, 4031, {0, 64}, {32, 0}},
        {{8, 16, 24, 40}, 2039, 2040, 4047, {8, 24}, {16, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.overlap[1]);
        set_env(0, CAMERA_STATE_PREVIEW, 0x0, 2);
        memcpy(inst[0].env[CAMERA_STATE_PREVIEW].be_stripe.overlap, c.overlap, sizeof c.overlap);
        ASSERT_TRUE(in_task([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(algo_ops_drc.init(&h, 0, &inst[0]), 0);
            ASSERT_EQ(algo_ops_drc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
            const drc_stripe_info_t &s0 = table(0, 0)->be_cfg[PIPE_1].drc_cfg.static_cfg.stripe_info;
            const drc_stripe_info_t &s1 = table(0, 0)->be_cfg[PIPE_2].drc_cfg.static_cfg.stripe_info;
            EXPECT_EQ(s0.stripe_half[1], 0);
            EXPECT_EQ(s0.stripe_half_2, c.end0);
            EXPECT_EQ(s1.stripe_half[1], c.start1);
            EXPECT_EQ(s1.stripe_half_2, c.end1);
            EXPECT_EQ(s0.stripe_byte[0], c.ext0[0]);
            EXPECT_EQ(s0.stripe_byte[1], c.ext0[1]);
            EXPECT_EQ(s1.stripe_byte[0], c.ext1[0]);
            EXPECT_EQ(s1.stripe_byte[1], c.ext1[1]);
            algo_ops_drc.deinit(&h);
        }));
    }
}

TEST_F(Drc, MonochromeSecondCameraTakesTheFirstCamerasCurve)
{
    put_drc_calibration(chromatix);
    activate_second(1);
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_drc.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_drc.init(&h, 1, &inst[1]), 0);
        ASSERT_EQ(algo_ops_drc.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        for (uint32_t i = 0; i < 256; i++) {
            pt[0].stat3a.ae_hist[i] = 50 + i;
        }
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 300;
        const drc_dynamic_cfg_t &d0 = table(0, 0)->be_cfg[PIPE_1].drc_cfg.dynamic_cfg;
        const drc_dynamic_cfg_t &d1 = table(1, 0)->be_cfg[PIPE_1].drc_cfg.dynamic_cfg;
        ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        const drc_dynamic_cfg_t first = d0;
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 2000;
        for (int pass = 0; pass < 3; pass++) {
            for (uint32_t i = 0; i < 256; i++) {
                pt[0].stat3a.ae_hist[i] = i < 32 ? 40000 : 10;
            }
            ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        }
        const drc_dynamic_cfg_t before_last = d0;
        for (uint32_t i = 0; i < 256; i++) {
            pt[0].stat3a.ae_hist[i] = i >= 200 ? 40000 : 10;
        }
        ASSERT_EQ(algo_ops_drc.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        ASSERT_NE(memcmp(&before_last, &d0, sizeof(d0)), 0) << "the curve must move for this test to tell";
        (void)first;
        // The second camera gets the curve the first one had after the pass before.
        EXPECT_EQ(d1.to_use, 1u);
        EXPECT_EQ(memcmp(&before_last.rathl_even, &d1.rathl_even, sizeof(d0.rathl_even)), 0);
        EXPECT_EQ(memcmp(&before_last.avermat_even, &d1.avermat_even, sizeof(d0.avermat_even)), 0);
        // Raw reprocessing of the second camera: the same curve.
        cfg_tab_t raw;
        memset(&raw, 0, sizeof(raw));
        ASSERT_EQ(algo_ops_drc.process_raw(h, md.data(), &raw, 1, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
        EXPECT_EQ(memcmp(raw.be_cfg[PIPE_1].drc_cfg.dynamic_cfg.rathl_even, d0.rathl_even, sizeof(d0.rathl_even)), 0);
        algo_ops_drc.deinit(&h);
    }));
}

}  // namespace
