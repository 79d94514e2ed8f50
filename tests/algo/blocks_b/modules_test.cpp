// The modules through their operation records, with the shadow tables the
// manager would hand them: what reaches the configuration table, the
// metadata block and the services.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algo/algo_mgr.h"
#include "algo/algo_services.h"
#include "algo/blocks/block_adapter.h"
#include "algo/blocks/gamma_adapter.h"
#include "algo/blocks/gcd_adapter.h"
#include "algo/blocks/lsc_adapter.h"
#include "algo/blocks/rawnf_adapter.h"
#include "algo/blocks/sharpen_adapter.h"
#include "algo/blocks/tnr_adapter.h"
#include "algo/core/core_calibs.h"
#include "algo/core/lsc_core.h"
#include "algo/core/rawnf_core.h"
#include "algo/core/yuvnf_core.h"
#include "algo/fd/fd.h"
#include "blocks_b_fixture.h"
#include "platform/mem_manager.h"
#include "platform/task_log.h"
#include "sim/board.h"

namespace {

constexpr uint32_t BE_PIPE0 = 0x4, BE_PIPE1 = 0x8, FE_PIPE0 = 0x1;

struct Words {
    uint32_t w[64] = {};
};

// ---- green channel ---------------------------------------------------------------------------

TEST_F(BlockModules, GcdPrepareWritesEachCameraOwnCentre)
{
    for (uint32_t f = 0; f < ALGO_TUNING_FLOWS; f++) {
        put32(ALGO_TUNING_GCD + f * ALGO_TUNING_GCD_FLOW, 1);  // one calibration point
    }
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *a = nullptr, *b = nullptr;
        ASSERT_EQ(algo_ops_gcd.init(&a, 0, &inst[0]), 0);
        algo_inst_ctx_t other[ALGO_INST_NUM];
        memcpy(other, inst, sizeof(other));
        other[0].env[0].be_stripe.full_width = 3264;
        other[0].env[0].be_stripe.full_height = 2448;
        ASSERT_EQ(algo_ops_gcd.init(&b, 0, &other[0]), 0);
        ASSERT_EQ(algo_ops_gcd.prepare(a, &tab(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_gcd.prepare(b, &tab(1, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_gcd.prepare(a, &tab(0, 1), 0, 0, 0, 0), 0);
        for (cfg_tab_t *t : {&tab(0, 0), &tab(0, 1)}) {
            const gcd_cfg_t &g = t->be_cfg[0].gcd_cfg;
            EXPECT_EQ(g.config.reg[9], 0x0001D51Du);
            EXPECT_EQ(g.config.reg[10], 0x05DC07D0u);
            EXPECT_EQ(g.config.reg[11], 0x00000DACu);
            EXPECT_EQ(g.size.width, 4000u);
            EXPECT_EQ(g.size.height, 3000u);
            EXPECT_EQ(g.bypass.bypass, 0u);
            EXPECT_EQ(t->be_cfg[1].gcd_cfg.to_use, 0u) << "pipe 1 not selected";
        }
        EXPECT_EQ(tab(1, 0).be_cfg[0].gcd_cfg.config.reg[10], (1224u << 16) | 1632u);
        EXPECT_EQ(algo_ops_gcd.deinit(&a), 0);
        EXPECT_EQ(algo_ops_gcd.deinit(&b), 0);
    });
}

// The centre of sizes at the ends of the range: halves summing to zero have
// no slope (the words stay); a width past 2^31 halves to a negative centre,
// whose sum divides as the unsigned word it is.
TEST_F(BlockModules, GcdCentreAtTheEndsOfTheSizeRange)
{
    put32(ALGO_TUNING_GCD, 1);
    const struct {
        uint32_t w, h;
        uint32_t reg9, reg10, reg11;
    } cases[] = {
        {0, 0, 0x00023E1Du, 0x04C80660u, 0x00000B28u},
        {1, 1, 0x00023E1Du, 0x04C80660u, 0x00000B28u},
        {0xFFFFFFFEu, 0, 0x0000001Du, 0x0000FFFFu, 0xFFFFFFFFu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        activate(0, BE_PIPE0, 1, c.w, c.h);
        memset(static_cast<void *>(&tab(0, 0)), 0, sizeof(cfg_tab_t));
        run([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(algo_ops_gcd.init(&h, 0, &inst[0]), 0);
            ASSERT_EQ(algo_ops_gcd.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
            const gcd_cfg_t &g = tab(0, 0).be_cfg[0].gcd_cfg;
            EXPECT_EQ(g.config.reg[9], c.reg9);
            EXPECT_EQ(g.config.reg[10], c.reg10);
            EXPECT_EQ(g.config.reg[11], c.reg11);
            EXPECT_EQ(algo_ops_gcd.deinit(&h), 0);
        });
    }
}

TEST_F(BlockModules, GcdSecondPipeCentreCarriesTheFirstOffset)
{
    put32(ALGO_TUNING_GCD, 1);
    activate(0, BE_PIPE0 | BE_PIPE1, 2, 4000, 3000);
    algo_stripe_t &s = inst[0].env[0].be_stripe;
    s.overlap[0] = 10;
    s.overlap[1] = 64;
    s.overlap[2] = 64;
    s.width[0] = 2064;
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gcd.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gcd.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].gcd_cfg.config.reg[10] & 0xFFFFu, 2010u);
        // The second pipe's centre: 2000 + o0, then + o1 - (w0 - o2).
        EXPECT_EQ(tab(0, 0).be_cfg[1].gcd_cfg.config.reg[10] & 0xFFFFu, 2010u + 64u - (2064u - 64u));
        EXPECT_EQ(tab(0, 0).be_cfg[1].gcd_cfg.config.reg[11], 3500u);
        algo_ops_gcd.deinit(&h);
    });
}

TEST_F(BlockModules, GcdManualWordsOnlyInAManualCapture)
{
    put32(ALGO_TUNING_GCD, 1);
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gcd.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gcd.prepare(h, &tab(0, 1), 0, 1, 0, 1), 0);
        Words cmd;
        cmd.w[1] = 1;
        for (uint32_t k = 0; k < 8; k++) {
            cmd.w[3 + k] = 0x10 + k;  // r0..r7
        }
        ASSERT_EQ(algo_ops_gcd.process_cmd(h, 42, cmd.w, nullptr), 0);
        ASSERT_EQ(algo_ops_gcd.schedule(h, pt.get(), tabs, 0, 1, 0, 0), 0);
        EXPECT_NE(tab(0, 1).be_cfg[0].gcd_cfg.dynamic.reg[3] & 0xFFFFu, 0x10u) << "no manual capture yet";
        Words start;
        start.w[1] = 3;
        ASSERT_EQ(algo_ops_gcd.process_cmd(h, 24, start.w, nullptr), 0);
        ASSERT_EQ(algo_ops_gcd.schedule(h, pt.get(), tabs, 0, 1, 0, 0), 0);
        const gcd_dynamic_cfg_t &d = tab(0, 1).be_cfg[0].gcd_cfg.dynamic;
        EXPECT_EQ(d.reg[3] & 0xFFFFu, 0x10u);               // r0
        EXPECT_EQ(d.reg[5], 0x15u | 0x16u << 8);            // r5, r6
        EXPECT_EQ((d.reg[0] >> 9) & 0x7Fu, 0x11u & 0x7Fu);  // r1
        ASSERT_EQ(algo_ops_gcd.process_cmd(h, 25, start.w, nullptr), 0);
        ASSERT_EQ(algo_ops_gcd.schedule(h, pt.get(), tabs, 0, 1, 0, 0), 0);
        EXPECT_NE(tab(0, 1).be_cfg[0].gcd_cfg.dynamic.reg[5], 0x15u | 0x16u << 8) << "stop capture drops them";
        algo_ops_gcd.deinit(&h);
    });
}

TEST_F(BlockModules, GcdRawFrameOfTheMonoPartnerOnlyBypasses)
{
    put32(ALGO_TUNING_GCD, 1);
    activate(0, BE_PIPE0);
    activate(1, BE_PIPE1);
    inst[1].mono = 1;
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gcd.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gcd.init(&h, 1, &inst[1]), 0);
        ASSERT_EQ(algo_ops_gcd.process_raw(h, md.data(), &tab(1, 1), 1, 1, 1, ALGO_PROCESS_RAW_FLAG), 0);
        const cfg_tab_be_t &be = tab(1, 1).be_cfg[1];
        EXPECT_EQ(be.gcd_cfg.bypass.bypass, 1u);
        EXPECT_EQ(be.gcd_cfg.dynamic.to_use, 0u);
        EXPECT_EQ(tab(1, 1).be_cfg[0].gcd_cfg.to_use, 0u);
        algo_ops_gcd.deinit(&h);
    });
}

// ---- temporal noise ------------------------------------------------------------------------

TEST_F(BlockModules, TnrBypassBelowUnityFourAndTheNearestEntry)
{
    const uint32_t keys[] = {512, 1024, 4096};
    put32(ALGO_TUNING_TNR, 3);
    for (uint32_t k = 0; k < 3; k++) {
        put32(ALGO_TUNING_TNR + 4 + k * 336, keys[k]);
        put32(ALGO_TUNING_TNR + 4 + k * 336 + 4 + 4 * TNR_LUM_NUM, 70 + k);  // alpha_thd
    }
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_tnr.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_tnr.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].tnr_cfg.dynamic_cfg.alpha_thd, 72u) << "prepare: entry nearest 0x3000";
        EXPECT_EQ(tab(0, 0).be_cfg[0].tnr_cfg.crop_cfg.right, 4000u);
        struct Case {
            uint32_t gain, bypass, status, alpha;
        };
        for (const Case &c : {Case{1023, 1, 1, 71}, Case{1024, 0, 0, 71}, Case{768, 1, 1, 70}, Case{2561, 0, 0, 72}}) {
            pt[0].tbl_ae[ALGO_PT_AE_GAIN] = c.gain;
            ASSERT_EQ(algo_ops_tnr.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
            EXPECT_EQ(tab(0, 0).be_cfg[0].tnr_cfg.bypass.bypass, c.bypass) << c.gain;
            EXPECT_EQ(tnr_get_last_status(h), (int)c.status) << c.gain;
            EXPECT_EQ(tab(0, 0).be_cfg[0].tnr_cfg.dynamic_cfg.alpha_thd, c.alpha) << c.gain;
        }
        cfg_tab_t before;
        memcpy(&before, &tab(0, 1), sizeof(before));
        ASSERT_EQ(algo_ops_tnr.schedule(h, pt.get(), tabs, 0, 1, 0, 0), 0);
        ASSERT_EQ(algo_ops_tnr.schedule(h, pt.get(), tabs, 1, 0, 0, 0), 0);
        ASSERT_EQ(algo_ops_tnr.prepare(h, &tab(0, 1), 1, 0, 0, 1), 0);
        EXPECT_EQ(0, memcmp(&before, &tab(0, 1), sizeof(before))) << "capture and instance 1 leave tables alone";
        algo_ops_tnr.deinit(&h);
        EXPECT_EQ(tnr_get_last_status(nullptr), -1);
    });
}

// The temporal noise module serves instance 0's preview only. Its schedule
// refuses a missing handle first ("handle is null!", -1), whatever the
// instance and state; a capture-state or instance-1 schedule with a handle,
// and a prepare of another flow or of instance 1, then return 0 before they
// look at anything else, so a missing private block or table does not matter
// there. A preview schedule without configuration tables still decides the
// bypass; its setters refuse the missing table and are only logged.
TEST_F(BlockModules, TnrEarlyReturnsComeBeforeAnyPointerIsNeeded)
{
    activate(0, BE_PIPE0);
    auto flush = [&] { return run_until([] { return trace_log_read == trace_log_write; }, 1000); };
    auto count = [&](const std::string &text) {
        size_t n = 0;
        const std::string log = uart();
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    };
    auto failed_lines = [&] { return count("' failed"); };
    algo_handle_t *h = nullptr;
    run([&] {
        const struct {
            uint32_t instance, state;
        } early[] = {{0, CAMERA_STATE_CAPTURE}, {1, CAMERA_STATE_PREVIEW}, {1, CAMERA_STATE_CAPTURE}};
        algo_handle_t bare{};  // a handle without its private block
        for (const auto &c : early) {
            EXPECT_EQ(algo_ops_tnr.schedule(nullptr, pt.get(), tabs, c.instance, c.state, 0, 0), -1)
                << "no handle: instance " << c.instance << " state " << c.state;
            EXPECT_EQ(algo_ops_tnr.schedule(&bare, nullptr, nullptr, c.instance, c.state, 0, 0), 0)
                << "instance " << c.instance << " state " << c.state;
        }
        for (algo_handle_t *none : {static_cast<algo_handle_t *>(nullptr), &bare}) {
            EXPECT_EQ(algo_ops_tnr.prepare(none, nullptr, 0, 1, 0, 1), 0);
            EXPECT_EQ(algo_ops_tnr.prepare(none, nullptr, 1, 0, 0, 1), 0);
        }
        ASSERT_EQ(algo_ops_tnr.init(&h, 0, &inst[0]), 0);
    });
    ASSERT_TRUE(flush());
    EXPECT_EQ(count("handle is null!"), 3u) << uart();
    EXPECT_EQ(count("input handle is invalid,fail"), 0u) << uart();
    const size_t before = failed_lines();
    pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 2048;
    run([&] {
        EXPECT_EQ(algo_ops_tnr.schedule(h, pt.get(), nullptr, 0, CAMERA_STATE_PREVIEW, 0, 0), 0);
        EXPECT_EQ(tnr_get_last_status(h), 0) << "the block's state follows the gain";
    });
    ASSERT_TRUE(flush());
    EXPECT_EQ(failed_lines(), before + 2) << "both setters refused the missing table";
    run([&] {
        EXPECT_EQ(algo_ops_tnr.schedule(h, nullptr, tabs, 0, CAMERA_STATE_PREVIEW, 0, 0), -1) << "no gain to read";
        algo_ops_tnr.deinit(&h);
    });
}

// ---- colour conversion ---------------------------------------------------------------------

TEST_F(BlockModules, Rgb2yuvMatrixWrittenOnChangeOnly)
{
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        Words ack;
        ASSERT_EQ(algo_ops_rgb2yuv.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_rgb2yuv.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        const uint16_t bt601[9] = {38, 75, 15, 490, 470, 64, 64, 458, 502};
        for (uint32_t p = 0; p < 2; p++) {
            EXPECT_EQ(tab(0, 0).be_cfg[p].be_top_cfg.rgb2yuv.to_use, 1u);
            EXPECT_EQ(0, memcmp(tab(0, 0).be_cfg[p].be_top_cfg.rgb2yuv.rgb2yuv_coef, bt601, sizeof(bt601)));
        }
        auto clear = [&] { tab(0, 0).be_cfg[0].be_top_cfg.rgb2yuv.to_use = 0; };
        clear();
        ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].be_top_cfg.rgb2yuv.to_use, 1u) << "first schedule writes";
        clear();
        ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].be_top_cfg.rgb2yuv.to_use, 0u) << "same matrix: nothing written";

        int32_t user[9] = {0, 1, 2, 3, 4, 5, 6, 7, 0x12345};
        ASSERT_EQ(algo_ops_rgb2yuv.process_cmd(h, 125, user, ack.w), 0);
        uint8_t on = 1;
        ASSERT_EQ(algo_ops_rgb2yuv.process_cmd(h, 124, &on, ack.w), 0);
        ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].be_top_cfg.rgb2yuv.to_use, 0u) << "a first coefficient 0 keeps the built-in";
        user[0] = -3;
        ASSERT_EQ(algo_ops_rgb2yuv.process_cmd(h, 125, user, ack.w), 0);
        ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].be_top_cfg.rgb2yuv.rgb2yuv_coef[0], 0xFFFDu);
        EXPECT_EQ(tab(0, 0).be_cfg[0].be_top_cfg.rgb2yuv.rgb2yuv_coef[8], 0x2345u) << "low 16 bits";
        on = 0;
        ASSERT_EQ(algo_ops_rgb2yuv.process_cmd(h, 124, &on, ack.w), 0);
        on = 1;
        ASSERT_EQ(algo_ops_rgb2yuv.process_cmd(h, 124, &on, ack.w), 0);
        ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].be_top_cfg.rgb2yuv.rgb2yuv_coef[0], 38u) << "124 with 0 cleared the user matrix";
        // A write refused for want of the tables is made at the following schedule.
        ASSERT_EQ(algo_ops_rgb2yuv.process_cmd(h, 125, user, ack.w), 0);
        ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), nullptr, 0, 0, 0, 0), 0);
        ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].be_top_cfg.rgb2yuv.rgb2yuv_coef[0], 0xFFFDu);
        EXPECT_EQ(algo_ops_rgb2yuv.process_cmd(h, 7, &on, nullptr), -1) << "no acknowledgement record";
        algo_ops_rgb2yuv.deinit(&h);
    });
}

// Each table keeps the matrix last written into it: after a change of the
// chosen matrix the first schedule of the other state writes it there too,
// whichever state was scheduled first after the change.
TEST_F(BlockModules, Rgb2yuvEveryTableGetsTheMatrixChosenAfterItsLastWrite)
{
    activate(0, BE_PIPE0);
    const struct {
        const char *name;
        uint32_t first_state;   // scheduled right after the change
        uint32_t second_state;  // its table is checked
    } cases[] = {{"change in capture, back to preview", CAMERA_STATE_CAPTURE, CAMERA_STATE_PREVIEW},
                 {"change in preview, then capture", CAMERA_STATE_PREVIEW, CAMERA_STATE_CAPTURE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memset(static_cast<void *>(tabs), 0, sizeof(cfg_tab_t) * ALGO_INST_NUM * ALGO_STATE_NUM);
        run([&] {
            algo_handle_t *h = nullptr;
            Words ack;
            ASSERT_EQ(algo_ops_rgb2yuv.init(&h, 0, &inst[0]), 0);
            ASSERT_EQ(algo_ops_rgb2yuv.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
            ASSERT_EQ(algo_ops_rgb2yuv.prepare(h, &tab(0, 1), 0, 1, 0, 1), 0);
            ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, CAMERA_STATE_PREVIEW, 0, 0), 0);
            ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, CAMERA_STATE_CAPTURE, 0, 0), 0);
            int32_t user[9] = {-3, 1, 2, 3, 4, 5, 6, 7, 8};
            ASSERT_EQ(algo_ops_rgb2yuv.process_cmd(h, 125, user, ack.w), 0);
            const uint8_t on = 1;
            ASSERT_EQ(algo_ops_rgb2yuv.process_cmd(h, 124, &on, ack.w), 0);
            ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, c.first_state, 0, 0), 0);
            EXPECT_EQ(tab(0, c.first_state).be_cfg[0].be_top_cfg.rgb2yuv.rgb2yuv_coef[0], 0xFFFDu);
            ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, c.second_state, 0, 0), 0);
            EXPECT_EQ(tab(0, c.second_state).be_cfg[0].be_top_cfg.rgb2yuv.rgb2yuv_coef[0], 0xFFFDu);
            // Written once per table: a schedule with the same matrix writes nothing.
            tab(0, c.second_state).be_cfg[0].be_top_cfg.rgb2yuv.to_use = 0;
            ASSERT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, c.second_state, 0, 0), 0);
            EXPECT_EQ(tab(0, c.second_state).be_cfg[0].be_top_cfg.rgb2yuv.to_use, 0u);
            algo_ops_rgb2yuv.deinit(&h);
        });
    }
}

// ---- sharpening ----------------------------------------------------------------------------

TEST_F(BlockModules, SharpenTuningModeGateAndUpdateOfAnyTable)
{
    for (uint32_t f = 0; f < ALGO_TUNING_FLOWS; f++) {
        const uint32_t base = ALGO_TUNING_SHARPEN + f * ALGO_TUNING_SHARPEN_FLOW;
        put32(base, 1);
        put32(base + 4 + 4 + 0, 0);     // gain point 0
        put32(base + 4 + 4 + 4, 100);   // gain point 1
        put32(base + 4 + 4 + 8, 0x55);  // first parameter at both points
        put32(base + 4 + 4 + 12, 0x55);
    }
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_sharpen.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_sharpen.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].sharpen_cfg.size.width, 4000u);
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 50;
        ASSERT_EQ(algo_ops_sharpen.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].sharpen_cfg.reg_cfg.reg[4] & 0xFFFu, 0x55u);

        uint32_t on = 1, off = 0;
        ASSERT_EQ(algo_ops_sharpen.process_cmd(h, 72, &on, nullptr), 0);
        ASSERT_EQ(algo_ops_sharpen.process_cmd(h, 84, &off, nullptr), 0);
        tab(0, 0).be_cfg[0].sharpen_cfg.reg_cfg.to_use = 0;
        ASSERT_EQ(algo_ops_sharpen.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].sharpen_cfg.reg_cfg.to_use, 0u) << "tuning mode with sharpening off";
        ASSERT_EQ(algo_ops_sharpen.process_cmd(h, 72, &off, nullptr), 0);
        ASSERT_EQ(algo_ops_sharpen.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].sharpen_cfg.reg_cfg.to_use, 1u) << "outside tuning mode 84 does not gate";

        // A count past the table's room and two equal gain points: the update
        // is taken whole, the core reads no further than the table and keeps
        // the low point's value where the points leave no slope.
        std::vector<uint8_t> update(tuning);
        const uint32_t count = 17, one = 1, equal = 0, other = 0x77;
        memcpy(&update[ALGO_TUNING_SHARPEN], &count, 4);
        EXPECT_EQ(algo_ops_sharpen.update_calibration(h, 0, update.data()), 0);
        ASSERT_EQ(algo_ops_sharpen.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        memcpy(&update[ALGO_TUNING_SHARPEN], &one, 4);
        memcpy(&update[ALGO_TUNING_SHARPEN + 12], &equal, 4);
        memcpy(&update[ALGO_TUNING_SHARPEN + 16], &other, 4);
        EXPECT_EQ(algo_ops_sharpen.update_calibration(h, 0, update.data()), 0);
        ASSERT_EQ(algo_ops_sharpen.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].sharpen_cfg.reg_cfg.reg[4] & 0xFFFu, 0x77u) << "the update is in use";
        ASSERT_EQ(algo_ops_sharpen.update_md(h, nullptr, md.data()), 0);
        algo_ops_sharpen.deinit(&h);
    });
}

// ---- raw noise -----------------------------------------------------------------------------

void rawnf_calibration(std::vector<uint8_t> &t)
{
    for (uint32_t f = 0; f < ALGO_TUNING_FLOWS; f++) {
        const uint32_t base = ALGO_TUNING_RAWNF + f * ALGO_TUNING_RAWNF_FLOW;
        const int32_t one = 1;
        memcpy(&t[base], &one, 4);                                 // n
        memcpy(&t[base + offsetof(rawnf_calib_t, m)], &one, 4);    // m
        const uint32_t v = 3;
        memcpy(&t[base + 4 + 4], &v, 4);  // first register value of point 1
    }
}

// Calibrations the preparations accept, so that the walks over the cameras
// are reached.
void walk_calibrations(std::vector<uint8_t> &t)
{
    rawnf_calibration(t);
    auto put = [&t](uint32_t off, const auto &v) { memcpy(&t[off], &v, sizeof v); };
    for (uint32_t f = 0; f < ALGO_TUNING_FLOWS; f++) {
        put(ALGO_TUNING_GCD + f * ALGO_TUNING_GCD_FLOW, uint32_t{1});
        put(ALGO_TUNING_YUVNF + f * ALGO_TUNING_YUVNF_FLOW, uint32_t{1});
        put(ALGO_TUNING_YUVNF + f * ALGO_TUNING_YUVNF_FLOW + 16 + YUVNF_SIGMA_OFFSET, 1.0);
        put(ALGO_TUNING_SHARPEN + f * ALGO_TUNING_SHARPEN_FLOW, uint32_t{1});
        put(ALGO_TUNING_SHARPEN + f * ALGO_TUNING_SHARPEN_FLOW + 12, uint32_t{100});
    }
}

TEST_F(BlockModules, RawnfRunSwitchTuningGateAndManualOff)
{
    rawnf_calibration(tuning);
    activate(0, FE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_rawnf.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_rawnf.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_rawnf.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        const rawnf_cfg_t &r = tab(0, 0).fe_cfg[0].rawnf_cfg;
        EXPECT_EQ(r.reg_out[4], 3u);
        EXPECT_EQ(r.reg_out[0] & 1u, 1u);

        auto schedule_writes = [&] {
            tab(0, 0).fe_cfg[0].rawnf_cfg.image_to_use = 0;
            tab(0, 0).fe_cfg[0].rawnf_cfg.reg_out[4] = 0;
            EXPECT_EQ(algo_ops_rawnf.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
            return tab(0, 0).fe_cfg[0].rawnf_cfg.reg_out[4] == 3u;
        };
        uint8_t stop = 0, go = 1;
        ASSERT_EQ(algo_ops_rawnf.process_cmd(h, 121, &stop, nullptr), 0);
        EXPECT_FALSE(schedule_writes()) << "run switch off";
        ASSERT_EQ(algo_ops_rawnf.process_cmd(h, 121, &go, nullptr), 0);
        uint32_t on = 1, off = 0;
        ASSERT_EQ(algo_ops_rawnf.process_cmd(h, 72, &on, nullptr), 0);
        ASSERT_EQ(algo_ops_rawnf.process_cmd(h, 85, &off, nullptr), 0);
        EXPECT_FALSE(schedule_writes()) << "tuning mode with the filter off";
        ASSERT_EQ(algo_ops_rawnf.process_cmd(h, 72, &off, nullptr), 0);
        EXPECT_TRUE(schedule_writes());

        // Manual mode 2 with a set: the set packed with the filter's enable bit cleared.
        std::vector<uint32_t> cmd(3 + 2 * 36, 0);
        cmd[1] = 2;
        cmd[3 + 0] = 9;
        ASSERT_EQ(algo_ops_rawnf.process_cmd(h, 40, cmd.data(), nullptr), 0);
        ASSERT_EQ(rawnf_get_manual_reg_out(h, &tab(0, 1), 0, 1), 0);
        EXPECT_EQ(tab(0, 1).fe_cfg[0].rawnf_cfg.reg_out[4], 9u);
        EXPECT_EQ(tab(0, 1).fe_cfg[0].rawnf_cfg.reg_out[0] & 1u, 0u);
        ASSERT_EQ(algo_ops_rawnf.update_status(h, 1), 0);
        ASSERT_EQ(algo_ops_rawnf.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_word(ALGO_MD_RAWNF_FLAG), 1u) << "manual flag latched into the metadata";
        ASSERT_EQ(algo_ops_rawnf.process_cmd(h, 25, &off, nullptr), 0);
        EXPECT_EQ(rawnf_get_manual_reg_out(h, &tab(0, 1), 0, 1), -1) << "stop capture drops the set";
        algo_ops_rawnf.deinit(&h);
    });
}

// A failed core run skips the frame: the denoise output of the last good run
// stays and still reaches the metadata.
TEST_F(BlockModules, RawnfFailedCoreRunKeepsTheLastDenoiseOutput)
{
    rawnf_calibration(tuning);
    const int32_t two = 2;
    memcpy(&tuning[ALGO_TUNING_RAWNF], &two, 4);  // n: the exposure lies past point 1
    activate(0, FE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_rawnf.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_rawnf.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        pt[0].tbl_ae[14] = 5;
        ASSERT_EQ(algo_ops_rawnf.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        ASSERT_EQ(algo_ops_rawnf.update_md(h, nullptr, md.data()), 0);
        ASSERT_EQ(md_word(ALGO_MD_RAWNF_OUT) & 0xFFu, 1u);
        // Capture on a flow without a core context: the run fails.
        ASSERT_EQ(algo_ops_rawnf.schedule(h, pt.get(), tabs, 0, 1, 1, 0), 0);
        md.assign(md.size(), 0);
        ASSERT_EQ(algo_ops_rawnf.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_word(ALGO_MD_RAWNF_OUT) & 0xFFu, 1u);
        algo_ops_rawnf.deinit(&h);
    });
}

// ---- YUV noise -----------------------------------------------------------------------------

TEST_F(BlockModules, YuvnfTuningGateKeepsTheRadialGains)
{
    for (uint32_t f = 0; f < ALGO_TUNING_FLOWS; f++) {
        const uint32_t base = ALGO_TUNING_YUVNF + f * ALGO_TUNING_YUVNF_FLOW;
        put32(base, 1);
        const double sigma = 1.0;
        put(base + 8 + 8 + YUVNF_SIGMA_OFFSET, sigma);
    }
    activate(0, BE_PIPE0);
    for (uint32_t k = 0; k < LSC_RADIUS_LEN; k++) {
        pt[0].tbl_lsc.lsc_fw_out.lsc_gain_53_radius[k] = static_cast<uint16_t>(1024 + k);
    }
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_yuvnf.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_yuvnf.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].yuvnf_cfg.basic_cfg.width, 4000u);
        uint32_t on = 1, off = 0;
        ASSERT_EQ(algo_ops_yuvnf.process_cmd(h, 72, &on, nullptr), 0);
        ASSERT_EQ(algo_ops_yuvnf.process_cmd(h, 83, &off, nullptr), 0);
        ASSERT_EQ(algo_ops_yuvnf.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].yuvnf_cfg.dynamic_cfg.to_use, 0u);
        EXPECT_EQ(tab(0, 0).be_cfg[0].yuvnf_cfg.lsc_cfg.to_use, 1u);
        EXPECT_EQ(tab(0, 0).be_cfg[0].yuvnf_cfg.lsc_cfg.pgainlsc[52], 1024u + 52u);
        EXPECT_EQ(tab(0, 0).be_cfg[1].yuvnf_cfg.lsc_cfg.to_use, 0u) << "pipe 1 not selected";
        ASSERT_EQ(algo_ops_yuvnf.process_cmd(h, 72, &off, nullptr), 0);
        ASSERT_EQ(algo_ops_yuvnf.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].yuvnf_cfg.dynamic_cfg.to_use, 1u);
        EXPECT_EQ(tab(0, 0).be_cfg[0].yuvnf_cfg.bypass_cfg.full_bypass, 0u);

        // Mode 2 bypasses the filter in a re-processed raw frame only.
        std::vector<uint32_t> manual(4 + 2 * 28, 0);
        manual[1] = 2;
        ASSERT_EQ(algo_ops_yuvnf.process_cmd(h, 41, manual.data(), nullptr), 0);
        ASSERT_EQ(algo_ops_yuvnf.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).be_cfg[0].yuvnf_cfg.bypass_cfg.full_bypass, 0u);
        ASSERT_EQ(algo_ops_yuvnf.process_raw(h, md.data(), &tab(0, 1), 0, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
        EXPECT_EQ(tab(0, 1).be_cfg[0].yuvnf_cfg.bypass_cfg.full_bypass, 1u);
        EXPECT_EQ(md_word(ALGO_MD_YUVNF_EXT) & 0xFFu, 0u) << "selected point in the metadata";
        algo_ops_yuvnf.deinit(&h);
    });
}

// ---- lens shading --------------------------------------------------------------------------

TEST_F(BlockModules, LscSampleTablesAreCopiesNeverTheRequestBlock)
{
    activate(0, FE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_lsc.init(&h, 0, &inst[0]), 0);
        uint8_t *section = reinterpret_cast<uint8_t *>(md.data()) + ALGO_MD_LSC;
        for (uint32_t k = 0; k < 64; k++) {
            section[offsetof(lsc_md_t, reg_hw) + 4 * k] = static_cast<uint8_t>(k + 1);
        }
        ASSERT_EQ(algo_ops_lsc.process_raw(h, md.data(), &tab(0, 0), 0, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
        const lsc_lut_cfg_t *first = tab(0, 0).fe_cfg[0].lsc_cfg.sample_table;
        ASSERT_NE(first, nullptr);
        const uint8_t *lo = reinterpret_cast<const uint8_t *>(md.data());
        const uint8_t *p = reinterpret_cast<const uint8_t *>(first);
        EXPECT_TRUE(p + sizeof(lsc_lut_cfg_t) <= lo || p >= lo + md.size() * 4) << "pointer into the request";
        EXPECT_EQ(first->sample[0][63], 64u);
        ASSERT_EQ(algo_ops_lsc.process_raw(h, md.data(), &tab(0, 0), 0, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
        EXPECT_NE(tab(0, 0).fe_cfg[0].lsc_cfg.sample_table, first) << "the table in flight is not rewritten";
        EXPECT_EQ(tab(0, 0).fe_cfg[0].lsc_cfg.mode, 1);

        // Colour-bar bypass and the debug-shading command.
        ASSERT_EQ(lsc_set_bypass(h, 1), 0);
        ASSERT_EQ(algo_ops_lsc.process_raw(h, md.data(), &tab(0, 0), 0, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
        EXPECT_EQ(tab(0, 0).fe_cfg[0].lsc_cfg.mode, 0);
        uint32_t one = 1;
        ASSERT_EQ(algo_ops_lsc.process_cmd(h, 37, &one, nullptr), 0);
        ASSERT_EQ(algo_ops_lsc.process_raw(h, md.data(), &tab(0, 0), 0, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
        EXPECT_EQ(tab(0, 0).fe_cfg[0].lsc_cfg.mode, 1);
        EXPECT_EQ(lsc_set_bypass(nullptr, 1), 1);
        const void *calib3 = nullptr;
        EXPECT_EQ(lsc_get_cs_calib3(h, ALGO_INST_MAIN, &calib3), 0);
        EXPECT_NE(calib3, nullptr);
        const void *second = nullptr;
        EXPECT_EQ(lsc_get_cs_calib3(h, 1, &second), 0);
        EXPECT_NE(second, calib3) << "each instance has its own matrix";
        EXPECT_EQ(lsc_get_cs_calib3(h, ALGO_INST_MAIN, nullptr), -1);
        algo_ops_lsc.deinit(&h);
    });
}

TEST_F(BlockModules, LscCaptureFreezeReappliesTheLastTables)
{
    activate(0, FE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_lsc.init(&h, 0, &inst[0]), 0);
        Words start;
        start.w[1] = 2;
        ASSERT_EQ(algo_ops_lsc.process_cmd(h, 24, start.w, nullptr), 0);
        ASSERT_EQ(algo_ops_lsc.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_NE(tab(0, 0).fe_cfg[0].lsc_cfg.sample_table, nullptr);
        EXPECT_EQ(tab(0, 0).fe_cfg[0].lsc_cfg.mode, 0) << "frozen: only the sample table goes out";
        ASSERT_EQ(algo_ops_lsc.process_cmd(h, 25, start.w, nullptr), 0);
        ASSERT_EQ(algo_ops_lsc.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(tab(0, 0).fe_cfg[0].lsc_cfg.mode, 1);
        // Without an AWB module prepare stops before the core.
        EXPECT_EQ(algo_ops_lsc.prepare(h, &tab(0, 0), 0, 0, 0, 1), -1);
        algo_ops_lsc.deinit(&h);
    });
}

// The freeze is a latch per capture: whether the capture before ended with
// stop capture (25) or resume 3A (38), the next capture of mode 2 computes
// its first two-stripe capture frame again.
TEST_F(BlockModules, LscEachCaptureComputesItsFirstTwoStripeFrame)
{
    activate(0, FE_PIPE0, 2);
    for (uint32_t end : {25u, 38u}) {
        SCOPED_TRACE(end);
        run([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(algo_ops_lsc.init(&h, 0, &inst[0]), 0);
            Words start, none;
            start.w[1] = 2;
            ASSERT_EQ(algo_ops_lsc.process_cmd(h, 24, start.w, nullptr), 0);
            (void)algo_ops_lsc.schedule(h, pt.get(), tabs, 0, CAMERA_STATE_CAPTURE, 1, 0);
            ASSERT_EQ(algo_ops_lsc.process_cmd(h, end, none.w, nullptr), 0);
            ASSERT_EQ(algo_ops_lsc.process_cmd(h, 24, start.w, nullptr), 0);
            tab(0, 1).fe_cfg[0].lsc_cfg.mode = -1;
            (void)algo_ops_lsc.schedule(h, pt.get(), tabs, 0, CAMERA_STATE_CAPTURE, 1, 0);
            EXPECT_EQ(tab(0, 1).fe_cfg[0].lsc_cfg.mode, 1) << "the frame is computed: the block is enabled";
            (void)algo_ops_lsc.schedule(h, pt.get(), tabs, 0, CAMERA_STATE_CAPTURE, 1, 0);
            tab(0, 1).fe_cfg[0].lsc_cfg.mode = -1;
            (void)algo_ops_lsc.schedule(h, pt.get(), tabs, 0, CAMERA_STATE_CAPTURE, 1, 0);
            EXPECT_EQ(tab(0, 1).fe_cfg[0].lsc_cfg.mode, -1) << "later frames only re-apply the tables";
            algo_ops_lsc.deinit(&h);
        });
    }
}

TEST_F(BlockModules, LscOtpReadThroughTheSensor)
{
    // The driver's shading record: a colour table in the first slot, its length, a BGGR sensor.
    static std::vector<uint8_t> record;
    record.assign(sizeof(lsc_otp_t), 0x41);
    const uint32_t len = LSC_OTP_COLOUR_BYTES;
    memcpy(&record[offsetof(lsc_otp_t, len1)], &len, 4);
    sensor_ops.get_otp_info = [](cis_dev_t *, uint32_t type, void *out) {
        if (type != SENSOR_OTP_LSC) {
            return -1;
        }
        memcpy(out, record.data(), record.size());
        return 0;
    };
    sensor_ops.get_bayer_pattern = [](cis_dev_t *, uint32_t *bayer) {
        *bayer = LSC_BAYER_BGGR;
        return 0;
    };
    // Without get_otp_info: the whole OTP record, whose shading table starts at byte 13.
    static cis_ops_t whole{};
    whole.get_otp = [](cis_dev_t *, void *otp) {
        memset(otp, 0x41, CIS_OTP_SIZE);
        static_cast<uint8_t *>(otp)[LSC_G_OTP_TABLE] = 0;
        static_cast<uint8_t *>(otp)[LSC_G_OTP_TABLE + 1] = 0;
        return 0;
    };
    activate(0, FE_PIPE0);
    activate(1, FE_PIPE0);
    sensor[1].ops = &whole;
    set_shared_word(0x68, shared_word(0x68) | 0x04u);  // info lines
    auto flush = [&] { return run_until([] { return trace_log_read == trace_log_write; }, 1000); };
    algo_handle_t *h = nullptr;
    run([&] { ASSERT_EQ(algo_ops_lsc.init(&h, 0, &inst[0]), 0); });
    ASSERT_TRUE(flush());
    const std::string first = uart();
    EXPECT_NE(first.find("with lsc otp param::"), std::string::npos) << first;
    EXPECT_NE(first.find("color sensor:BGGR"), std::string::npos);
    EXPECT_EQ(first.find("without lsc otp param::"), std::string::npos);
    run([&] { ASSERT_EQ(algo_ops_lsc.init(&h, 1, &inst[1]), 0); });
    ASSERT_TRUE(flush());
    EXPECT_NE(uart().find(" without lsc otp param::"), std::string::npos) << "module without a table";
    run([&] { algo_ops_lsc.deinit(&h); });
}

// The algorithm flow of a schedule is the core's brightness damping mode: the
// main flow damps the brightness from 0 over the first frames, the second
// (capture) flow takes the frame's brightness as it is.
TEST_F(BlockModules, LscScheduleFlowIsTheBrightnessDampingMode)
{
    activate(0, FE_PIPE0);
    // The shading module finds the AWB module through the manager; a module
    // without a core leaves the block centres as they are.
    std::unique_ptr<uint8_t[]> mgr_mem(new uint8_t[sizeof(algo_mgr_t)]());
    algo_mgr_t *mgr = reinterpret_cast<algo_mgr_t *>(mgr_mem.get());
    algo_handle_t awb_handle{};
    algo_module_t awb_row{};
    awb_row.handle = &awb_handle;
    mgr->slots[ALGO_ID_AWB] = &awb_row;
    pt[0].tbl_ae[12] = 10000;  // exposure, us
    pt[0].tbl_ae[14] = 512;    // gain: brightness 10000 x 512 / 1000
    set_shared_word(0x68, shared_word(0x68) | 0x40u);  // the core's lines
    auto flush = [&] { return run_until([] { return trace_log_read == trace_log_write; }, 1000); };
    struct Case {
        uint32_t flow;
        const char *use;
    } cases[] = {{0, "BV_Value_use_c = 1120, "}, {1, "BV_Value_use_c = 5120, "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flow);
        algo_handle_t *h = nullptr;
        run([&] {
            ASSERT_EQ(algo_ops_lsc.init(&h, 0, &inst[0]), 0);
            h->mgr_hd = mgr;
            ASSERT_EQ(algo_ops_lsc.prepare(h, &tab(0, c.flow), 0, c.flow, 0, 1), 0);
        });
        ASSERT_TRUE(flush());
        const size_t from = uart().size();
        run([&] { ASSERT_EQ(algo_ops_lsc.schedule(h, pt.get(), tabs, 0, c.flow, c.flow, 0), 0); });
        ASSERT_TRUE(flush());
        const std::string frame = uart().substr(from);
        EXPECT_NE(frame.find("BV_Value_c = 5120, "), std::string::npos) << frame;
        EXPECT_NE(frame.find(c.use), std::string::npos) << frame;
        run([&] { algo_ops_lsc.deinit(&h); });
    }
}

// One preview frame of the lens-shading module with the core's lines on:
// `commands` runs before prepare; the frame's lines are returned. With
// `between`, a first frame runs, then `between`, and the lines of the frame
// after it are returned.
class LscCoreInput : public BlockModules {
protected:
    std::string frame(const std::function<void(algo_handle_t *)> &commands,
                      const std::function<void(algo_handle_t *)> &between = nullptr)
    {
        std::unique_ptr<uint8_t[]> mgr_mem(new uint8_t[sizeof(algo_mgr_t)]());
        algo_mgr_t *mgr = reinterpret_cast<algo_mgr_t *>(mgr_mem.get());
        algo_handle_t awb_handle{};
        algo_module_t awb_row{};
        awb_row.handle = &awb_handle;
        mgr->slots[ALGO_ID_AWB] = &awb_row;
        set_shared_word(0x68, shared_word(0x68) | 0x40u);  // the core's lines
        auto flush = [&] { return run_until([] { return trace_log_read == trace_log_write; }, 1000); };
        algo_handle_t *h = nullptr;
        run([&] {
            ASSERT_EQ(algo_ops_lsc.init(&h, 0, &inst[0]), 0);
            h->mgr_hd = mgr;
            commands(h);
            ASSERT_EQ(algo_ops_lsc.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        });
        if (between) {
            run([&] {
                ASSERT_EQ(algo_ops_lsc.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
                between(h);
            });
        }
        EXPECT_TRUE(flush());
        const size_t from = uart().size();
        run([&] { ASSERT_EQ(algo_ops_lsc.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0); });
        EXPECT_TRUE(flush());
        const std::string out = uart().substr(from);
        run([&] { algo_ops_lsc.deinit(&h); });
        return out;
    }
};

// The panorama mode word reaches the core whole: any non-zero word, also one
// above a byte, is a panorama (flat decay, noise decay factor 1024).
TEST_F(LscCoreInput, PanoramaModeWordReachesTheCoreWhole)
{
    activate(0, FE_PIPE0);
    const uint32_t modes[] = {1u, 0x100u};
    for (uint32_t mode : modes) {
        SCOPED_TRACE(mode);
        const std::string out =
            frame([&](algo_handle_t *h) { ASSERT_EQ(algo_ops_lsc.process_cmd(h, 44, &mode, nullptr), 0); });
        EXPECT_NE(out.find(" panorama_mode_c = " + std::to_string(mode) + "\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("noise_dec_c = 1024.0"), std::string::npos) << out;
    }
}

// The flash state word of a capture reaches the core whole: only 1 takes the
// flash weights (the pre-flash pair, here none); 0x101 is not 1.
TEST_F(LscCoreInput, FlashStateWordReachesTheCoreWhole)
{
    activate(0, FE_PIPE0);
    pt[0].tbl_awb.wp_for_LSC.rg = 100;
    pt[0].tbl_awb.wp_for_LSC.bg = 50;
    const struct {
        uint32_t state;
        const char *weights;
    } cases[] = {{0x101, "new_w_c: 100, 50, 106"}, {1, "new_w_c: 0, 0, 256"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        const std::string out = frame([&](algo_handle_t *h) {
            uint32_t start[4] = {0, 0, c.state, 0};  // capture mode 0 with its flash state
            ASSERT_EQ(algo_ops_lsc.process_cmd(h, 24, start, nullptr), 0);
        });
        EXPECT_NE(out.find(c.weights), std::string::npos) << out;
    }
}

// A pre-flash keeps the white point of the frame before it, whichever path
// ran that frame: after a reprocessed raw frame it is the raw frame's pair
// (a raw frame whose tables come back unchanged runs no core and leaves the
// preview's pair). The flash frame's weights show the pre-flash pair.
TEST_F(LscCoreInput, PreflashTakesTheWhitePointOfTheFrameBefore)
{
    activate(0, FE_PIPE0);
    pt[0].tbl_awb.wp_for_LSC.rg = 100;
    pt[0].tbl_awb.wp_for_LSC.bg = 50;
    const struct {
        const char *before;
        bool raw;
        uint32_t proc_flag;
        const char *weights;
    } cases[] = {{"preview frame", false, 0, "new_w_c: 100, 50, 106"},
                 {"raw frame", true, 0, "new_w_c: 60, 40, 156"},
                 {"raw frame with its own tables", true, ALGO_PROCESS_RAW_FLAG, "new_w_c: 100, 50, 106"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        md.assign(md.size(), 0);
        md[ALGO_MD_WP_FOR_LSC / 4] = 60u | 40u << 16;
        const std::string out = frame([](algo_handle_t *) {},
                                      [&](algo_handle_t *h) {
                                          if (c.raw) {
                                              ASSERT_EQ(algo_ops_lsc.process_raw(h, md.data(), &tab(0, 1), 0, 1, 0,
                                                                                 c.proc_flag),
                                                        0);
                                          }
                                          ASSERT_EQ(set_lsc_preflash_state(h), 0);
                                          uint32_t start[4] = {0, 0, 1, 0};  // capture mode 0, flash on
                                          ASSERT_EQ(algo_ops_lsc.process_cmd(h, 24, start, nullptr), 0);
                                      });
        EXPECT_NE(out.find(c.weights), std::string::npos) << out;
    }
}

// Lens shading refused by the core at prepare (an all-zero stream record has
// no image size): the context the core made stays for the next prepare
// instead of a new one each time, so the region does not run dry.
TEST_F(BlockModules, LscRefusedPrepareKeepsOneContext)
{
    activate(0, FE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_lsc.init(&h, 0, &inst[0]), 0);
        const uint32_t rounds = (8u << 20) / sizeof(lsc_core_ctx_t) + 4;
        void *first = nullptr;
        for (uint32_t k = 0; k < rounds; k++) {
            ASSERT_EQ(algo_ops_lsc.prepare(h, &tab(0, 0), 0, 0, 0, 1), -1) << k;
            if (k == 0)
                first = h->algo_context[0][0];
            ASSERT_EQ(h->algo_context[0][0], first) << k;
        }
        void *probe = memory_alloc(sizeof(lsc_core_ctx_t));
        EXPECT_NE(probe, nullptr) << "a context lost at every prepare";
        memory_free(probe);
        algo_ops_lsc.deinit(&h);
    });
}

// A second camera's init without tuning fails alone: the handle the first
// camera made and shares stays in the caller's hands.
TEST_F(BlockModules, InitWithoutTuningKeepsTheSharedHandle)
{
    activate(0, BE_PIPE0 | FE_PIPE0);
    activate(1, BE_PIPE0 | FE_PIPE0);
    inst[1].chromatix = nullptr;
    const struct {
        const char *name;
        const algo_ops_t *ops;
    } modules[] = {{"blc", &algo_ops_blc},   {"cc", &algo_ops_cc},       {"ce", &algo_ops_ce},
                   {"dgamma", &algo_ops_dgamma}, {"dpcc", &algo_ops_dpcc}, {"drc", &algo_ops_drc},
                   {"gamma", &algo_ops_gamma}, {"gcd", &algo_ops_gcd},   {"lsc", &algo_ops_lsc},
                   {"rawnf", &algo_ops_rawnf}, {"tnr", &algo_ops_tnr},   {"yuvnf", &algo_ops_yuvnf},
                   {"sharpen", &algo_ops_sharpen}};
    for (const auto &m : modules) {
        run([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(m.ops->init(&h, 0, &inst[0]), 0) << m.name;
            algo_handle_t *const made = h;
            ASSERT_NE(made, nullptr) << m.name;
            EXPECT_EQ(m.ops->init(&h, 1, &inst[1]), -1) << m.name;
            EXPECT_EQ(h, made) << m.name;
            m.ops->deinit(&h);
            EXPECT_EQ(h, nullptr) << m.name;
            // No handle yet: still none.
            EXPECT_EQ(m.ops->init(&h, 1, &inst[1]), -1) << m.name;
            EXPECT_EQ(h, nullptr) << m.name;
        });
    }
}

// In the preview state a schedule walks the active cameras itself and does not
// use its instance argument: any value programs what instance 0 does. In the
// capture state the argument indexes the tables, and one past them is refused.
TEST_F(BlockModules, PreviewScheduleWalksTheCamerasWhateverTheInstanceArgument)
{
    walk_calibrations(tuning);
    activate(0, BE_PIPE0 | FE_PIPE0);
    pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 2048;
    pt[0].tbl_awb.wb_gain_param = {1500, 1024, 1700, 1024};
    // capture_rc: the capture schedule with instance 2 right after: past the
    // two instances' tables, refused.
    const struct {
        const char *name;
        const algo_ops_t *ops;
        int capture_rc;
    } modules[] = {{"rgb2yuv", &algo_ops_rgb2yuv, -1},  {"cc", &algo_ops_cc, -1},
                   {"dpcc", &algo_ops_dpcc, -1},         {"drc", &algo_ops_drc, -1},
                   {"gamma", &algo_ops_gamma, -1},       {"gcd", &algo_ops_gcd, -1},
                   {"lsc", &algo_ops_lsc, -1},           {"rawnf", &algo_ops_rawnf, -1},
                   {"sharpen", &algo_ops_sharpen, -1},   {"yuvnf", &algo_ops_yuvnf, -1},
                   {"awb_gain", &algo_ops_awb_gain, -1}};
    const size_t table_bytes = sizeof(cfg_tab_t) * ALGO_INST_NUM * ALGO_STATE_NUM;
    for (const auto &m : modules) {
        SCOPED_TRACE(m.name);
        std::vector<uint8_t> written[2];
        const uint32_t args[2] = {0, ALGO_INST_NUM};
        for (uint32_t k = 0; k < 2; k++) {
            run([&] {
                algo_handle_t *h = nullptr;
                ASSERT_EQ(m.ops->init(&h, 0, &inst[0]), 0);
                for (uint32_t s = 0; s < ALGO_STATE_NUM; s++) {
                    (void)m.ops->prepare(h, &tab(0, s), 0, s, 0, 1);
                }
                memset(static_cast<void *>(tabs), 0, table_bytes);
                EXPECT_EQ(m.ops->schedule(h, pt.get(), tabs, args[k], CAMERA_STATE_PREVIEW, 0, 1), 0)
                    << "instance argument " << args[k];
                const uint8_t *b = reinterpret_cast<const uint8_t *>(tabs);
                written[k].assign(b, b + table_bytes);
                if (k == 1) {
                    EXPECT_EQ(m.ops->schedule(h, pt.get(), tabs, ALGO_INST_NUM, CAMERA_STATE_CAPTURE, 1, 1),
                              m.capture_rc);
                }
                m.ops->deinit(&h);
            });
        }
        EXPECT_TRUE(std::any_of(written[0].begin(), written[0].end(), [](uint8_t b) { return b != 0; }))
            << "instance 0's schedule programs its preview table";
        EXPECT_TRUE(written[0] == written[1]);
    }
}

// A module whose frame step returns at once (its run switch off, an unchanged
// matrix, another instance or state) does so before it looks at the tables,
// so their absence is not refused there.
TEST_F(BlockModules, EarlyReturnsComeBeforeTheTableChecks)
{
    walk_calibrations(tuning);
    activate(0, BE_PIPE0 | FE_PIPE0);
    auto flush = [&] { return run_until([] { return trace_log_read == trace_log_write; }, 1000); };
    // Run switch (command 121) off: the schedule returns at once.
    auto stopped = [](const algo_ops_t *ops) {
        return [ops](algo_handle_t *h) {
            const uint8_t stop = 0;
            EXPECT_EQ(ops->process_cmd(h, 121, &stop, nullptr), 0);
            return ops->schedule(h, nullptr, nullptr, 0, CAMERA_STATE_PREVIEW, 0, 0);
        };
    };
    const struct {
        const char *name;
        const algo_ops_t *ops;
        std::function<int(algo_handle_t *)> step;
    } cases[] = {
        {"cc", &algo_ops_cc, stopped(&algo_ops_cc)},
        {"drc", &algo_ops_drc, stopped(&algo_ops_drc)},
        {"gamma", &algo_ops_gamma, stopped(&algo_ops_gamma)},
        {"rgb2yuv", &algo_ops_rgb2yuv,
         [&](algo_handle_t *h) {
             EXPECT_EQ(algo_ops_rgb2yuv.schedule(h, pt.get(), tabs, 0, CAMERA_STATE_PREVIEW, 0, 0), 0);
             return algo_ops_rgb2yuv.schedule(h, pt.get(), nullptr, 0, CAMERA_STATE_PREVIEW, 0, 0);
         }},
        {"laser", &algo_ops_laser, [](algo_handle_t *h) { return algo_ops_laser.prepare(h, nullptr, 1, 0, 0, 1); }},
        {"dis", &algo_ops_dis,
         [](algo_handle_t *h) { return algo_ops_dis.prepare(h, nullptr, ALGO_INST_NUM, CAMERA_STATE_CAPTURE, 0, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        algo_handle_t *h = nullptr;
        run([&] {
            ASSERT_EQ(c.ops->init(&h, 0, &inst[0]), 0);
            EXPECT_EQ(c.step(h), 0);
            c.ops->deinit(&h);
        });
    }
    ASSERT_TRUE(flush());
    EXPECT_EQ(uart().find("invalid parameters ptr"), std::string::npos) << uart();
}

// A schedule handed no configuration tables still runs its frame; each setter
// refuses the missing table and the module answers as for any setter failure:
// logged and returned, or only logged where the frame's walk goes on.
TEST_F(BlockModules, ScheduleWithoutConfigurationTablesLeavesTheRefusalToTheSetters)
{
    walk_calibrations(tuning);
    activate(0, BE_PIPE0 | FE_PIPE0);
    pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 2048;
    auto flush = [&] { return run_until([] { return trace_log_read == trace_log_write; }, 1000); };
    const struct {
        const char *name;
        const algo_ops_t *ops;
        int rc;
        const char *refusal;
    } modules[] = {{"cc", &algo_ops_cc, 0, "NULL == cfg_tab_handle"},
                   {"ce", &algo_ops_ce, 1, "NULL == cfg_tab_handle"},
                   {"drc", &algo_ops_drc, 0, "NULL == cfg_tab_handle"},
                   {"dgamma", &algo_ops_dgamma, 0, "'cfg_tab_set_dgamma_bypass(i, cfg_tbl, DEGAMMA_MODE_ENABLE)' failed"},
                   {"gamma", &algo_ops_gamma, 0, "NULL == cfg_tab_handle"},
                   {"yuvnf", &algo_ops_yuvnf, 0, "NULL == cfg_tab_handle"},
                   {"rgb2yuv", &algo_ops_rgb2yuv, 0, "@ rgb2yuv_set_coef()"},
                   {"lsc", &algo_ops_lsc, 0, "'cfg_tab_set_mode(i, cfg_tab, enable)' failed"},
                   {"rawnf", &algo_ops_rawnf, 0, "input params is NULL"},
                   {"sharpen", &algo_ops_sharpen, 0, "NULL == cfg_tab_handle"},
                   {"gcd", &algo_ops_gcd, 1, "NULL == cfg_tab_handle"}};
    for (const auto &m : modules) {
        SCOPED_TRACE(m.name);
        algo_handle_t *h = nullptr;
        run([&] {
            ASSERT_EQ(m.ops->init(&h, 0, &inst[0]), 0);
            for (uint32_t s = 0; s < ALGO_STATE_NUM; s++) {
                (void)m.ops->prepare(h, &tab(0, s), 0, s, 0, 1);
            }
        });
        ASSERT_TRUE(flush());
        const size_t from = uart().size();
        run([&] { EXPECT_EQ(m.ops->schedule(h, pt.get(), nullptr, 0, CAMERA_STATE_PREVIEW, 0, 0), m.rc); });
        ASSERT_TRUE(flush());
        const std::string frame = uart().substr(from);
        EXPECT_NE(frame.find(m.refusal), std::string::npos) << frame;
        EXPECT_EQ(frame.find(std::string("@ ") + m.name + "_schedule()"), std::string::npos) << frame;
        run([&] { m.ops->deinit(&h); });
    }
}

// Without configuration tables the raw-noise core still runs (its denoise
// output is published) and the sharpening record is still computed (its entry
// index is published); only the register writes are refused.
TEST_F(BlockModules, FrameWithoutConfigurationTablesIsStillComputed)
{
    for (uint32_t f = 0; f < ALGO_TUNING_FLOWS; f++) {
        const uint32_t rawnf = ALGO_TUNING_RAWNF + f * ALGO_TUNING_RAWNF_FLOW;
        put(rawnf, int32_t{2});                               // n: the exposure lies past point 1
        put(rawnf + offsetof(rawnf_calib_t, m), int32_t{1});  // m
        put32(rawnf + 4 + 4, 3);
        const uint32_t sharpen = ALGO_TUNING_SHARPEN + f * ALGO_TUNING_SHARPEN_FLOW;
        put32(sharpen, 2);             // two entries
        put32(sharpen + 4, 100);       // key 0
        put32(sharpen + 4 + 52, 400);  // key 1
    }
    activate(0, FE_PIPE0 | BE_PIPE0);
    const struct {
        const char *name;
        const algo_ops_t *ops;
        uint32_t gain;
        uint32_t md_offset;
    } cases[] = {{"rawnf", &algo_ops_rawnf, 5, ALGO_MD_RAWNF_OUT},
                 {"sharpen", &algo_ops_sharpen, 1000, ALGO_MD_SHARPEN_EXT}};  // entry 1
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pt[0].tbl_ae[ALGO_PT_AE_GAIN] = c.gain;
        std::fill(md.begin(), md.end(), 0u);
        run([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(c.ops->init(&h, 0, &inst[0]), 0);
            ASSERT_EQ(c.ops->prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
            EXPECT_EQ(c.ops->schedule(h, pt.get(), nullptr, 0, CAMERA_STATE_PREVIEW, 0, 0), 0);
            ASSERT_EQ(c.ops->update_md(h, nullptr, md.data()), 0);
            EXPECT_EQ(md_word(c.md_offset) & 0xFFu, 1u);
            c.ops->deinit(&h);
        });
    }
}

// The second camera active but this module's record of it missing (its init
// failed, or the manager's list stopped before it, and no prepare set it):
// every walk over the active cameras skips it; the first camera runs on.
TEST_F(BlockModules, CameraWithoutItsRecordIsSkipped)
{
    walk_calibrations(tuning);
    activate(0, BE_PIPE0 | FE_PIPE0);
    activate(1, BE_PIPE0 | FE_PIPE0);
    inst[1].mono = 1;
    const struct {
        const char *name;
        const algo_ops_t *ops;
    } modules[] = {{"blc", &algo_ops_blc},         {"cc", &algo_ops_cc},         {"ce", &algo_ops_ce},
                   {"dgamma", &algo_ops_dgamma},   {"dpcc", &algo_ops_dpcc},     {"drc", &algo_ops_drc},
                   {"gamma", &algo_ops_gamma},     {"gcd", &algo_ops_gcd},       {"lsc", &algo_ops_lsc},
                   {"rawnf", &algo_ops_rawnf},     {"tnr", &algo_ops_tnr},       {"yuvnf", &algo_ops_yuvnf},
                   {"sharpen", &algo_ops_sharpen}, {"rgb2yuv", &algo_ops_rgb2yuv}, {"fd", &algo_ops_fd},
                   {"stat3a", &algo_ops_stat3a},   {"awb_gain", &algo_ops_awb_gain}, {"monitor", &algo_ops_monitor},
                   {"ois", &algo_ops_ois},         {"dis", &algo_ops_dis},       {"laser", &algo_ops_laser},
                   {"flash", &algo_ops_flash}};
    // Either camera's record alone: the first made by its init and prepare,
    // or the second made by its init (the first camera's list stopped earlier).
    for (const auto &m : modules) {
        for (uint32_t made = 0; made < ALGO_INST_NUM; made++) {
            SCOPED_TRACE(testing::Message() << m.name << " made by camera " << made);
            const uint32_t other = 1 - made;
            run([&] {
                algo_handle_t *h = nullptr;
                if (m.ops->init(&h, made, &inst[made]) != 0) {
                    ASSERT_EQ(made, 1u) << "init";  // some modules run on the first camera only
                    return;
                }
                ASSERT_EQ(h->inst_map[other], nullptr);
                for (uint32_t s = 0; s < ALGO_STATE_NUM && m.ops->prepare != nullptr && made == 0; s++) {
                    (void)m.ops->prepare(h, &tab(0, s), 0, s, 0, 1);
                }
                for (uint32_t s = 0; s < ALGO_STATE_NUM && m.ops->schedule != nullptr; s++) {
                    for (uint32_t k = 0; k < ALGO_INST_NUM; k++) {
                        (void)m.ops->schedule(h, pt.get(), tabs, k, s, s, 1);
                    }
                }
                if (m.ops->process_raw != nullptr) {
                    (void)m.ops->process_raw(h, md.data(), &tab(other, 1), other, 1, 1, ALGO_PROCESS_RAW_FLAG);
                }
                if (m.ops->update_status != nullptr) {
                    (void)m.ops->update_status(h, 1);
                }
                if (m.ops->update_md != nullptr) {
                    (void)m.ops->update_md(h, nullptr, md.data());
                }
                m.ops->deinit(&h);
            });
        }
    }
}

// Only the second camera's record made (the first camera's init never ran for
// this module): the preview walk counts the cameras through the first record
// and finds none, and the second camera's capture schedule runs as any other.
TEST_F(BlockModules, SecondCameraCaptureRunsWithoutTheFirstCamerasRecord)
{
    walk_calibrations(tuning);
    activate(1, BE_PIPE0 | FE_PIPE0);
    const struct {
        const char *name;
        const algo_ops_t *ops;
    } modules[] = {{"cc", &algo_ops_cc}, {"dgamma", &algo_ops_dgamma}, {"dpcc", &algo_ops_dpcc}, {"drc", &algo_ops_drc}};
    const size_t table_bytes = sizeof(cfg_tab_t) * ALGO_INST_NUM * ALGO_STATE_NUM;
    for (const auto &m : modules) {
        SCOPED_TRACE(m.name);
        run([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(m.ops->init(&h, 1, &inst[1]), 0);
            ASSERT_EQ(h->inst_map[0], nullptr);
            for (uint32_t s = 0; s < ALGO_STATE_NUM; s++) {
                ASSERT_EQ(m.ops->prepare(h, &tab(1, s), 1, s, 0, 1), 0);
            }
            memset(static_cast<void *>(tabs), 0, table_bytes);
            EXPECT_EQ(m.ops->schedule(h, pt.get(), tabs, 0, CAMERA_STATE_PREVIEW, 0, 0), 0);
            EXPECT_EQ(m.ops->schedule(h, pt.get(), tabs, 1, CAMERA_STATE_CAPTURE, 1, 0), 0);
            const uint8_t *b = reinterpret_cast<const uint8_t *>(&tab(1, 1));
            EXPECT_TRUE(std::any_of(b, b + sizeof(cfg_tab_t), [](uint8_t v) { return v != 0; }))
                << "the second camera's capture table is programmed";
            m.ops->deinit(&h);
        });
    }
}

// ---- face detection ----------------------------------------------------------------------

// The command's own record is lowered to the five faces the tables hold.
TEST_F(BlockModules, FaceListAboveFiveIsLoweredInTheCommandsRecord)
{
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_fd.init(&h, 0, &inst[0]), 0);
        face_info_t f;
        memset(&f, 0, sizeof(f));
        f.face_number = 7;
        ASSERT_EQ(algo_ops_fd.process_cmd(h, FD_CMD_FACE_INFO, &f, nullptr), 0);
        EXPECT_EQ(f.face_number, 5);
        f.face_number = 3;
        ASSERT_EQ(algo_ops_fd.process_cmd(h, FD_CMD_FACE_INFO, &f, nullptr), 0);
        EXPECT_EQ(f.face_number, 3);
        algo_ops_fd.deinit(&h);
    });
}

// A repeated init finds the handle and changes nothing, whatever the instance.
// Face detection and temporal noise keep one handle made by the first init: a
// later init, whatever its instance, returns 0 and changes nothing.
TEST_F(BlockModules, RepeatedInitKeepsTheHandleForAnyInstance)
{
    const struct {
        const char *name;
        const algo_ops_t *ops;
    } modules[] = {{"fd", &algo_ops_fd}, {"tnr", &algo_ops_tnr}};
    for (const auto &m : modules) {
        SCOPED_TRACE(m.name);
        run([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(m.ops->init(&h, 0, &inst[0]), 0);
            algo_handle_t *const made = h;
            const uint32_t instances[] = {1, ALGO_INST_NUM};
            for (uint32_t i : instances) {
                EXPECT_EQ(m.ops->init(&h, i, &inst[1]), 0) << i;
                EXPECT_EQ(h, made) << i;
            }
            EXPECT_EQ(h->inst_map[1], nullptr) << "the repeated init stores nothing";
            m.ops->deinit(&h);
        });
    }
}

// ---- gamma ---------------------------------------------------------------------------------

TEST_F(BlockModules, GammaFreshPrepareThenScheduleAndTheControlSwitch)
{
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        const gamma_cfg_t &g = tab(0, 0).be_cfg[0].gamma_cfg;
        EXPECT_EQ(g.bypass.to_use, 1u);
        EXPECT_EQ(g.bypass.bypass, 0u);
        EXPECT_EQ(g.lut.to_use, 0u) << "automatic control: no curve at prepare";
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 1), 0);
        EXPECT_EQ(g.lut.to_use, 1u);
        EXPECT_EQ(tab(0, 0).be_cfg[1].gamma_cfg.to_use, 0u);

        uint8_t level = 5;
        EXPECT_EQ(algo_ops_gamma.process_cmd(h, 48, &level, nullptr), -1) << "contrast level above 4";
        level = 2;
        EXPECT_EQ(algo_ops_gamma.process_cmd(h, 48, &level, nullptr), 0);

        // A tone map from outside the application's mapped buffers is not read; the one in use
        // stays, and the command still answers 0 like every handled id.
        const uint32_t addr = 0x12345678u;
        EXPECT_EQ(algo_ops_gamma.process_cmd(h, 113, &addr, nullptr), 0);
        uint32_t mode0 = 0;
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 112, &mode0, nullptr), 0);
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        ASSERT_EQ(algo_ops_gamma.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_word(ALGO_MD_TONEMAP), 0u) << "the empty tone map kept";
        uint32_t mode1 = 1;
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 112, &mode1, nullptr), 0);

        uint8_t control = 0;
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 121, &control, nullptr), 0);
        tab(0, 0).be_cfg[0].gamma_cfg.lut.to_use = 0;
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(g.lut.to_use, 0u) << "control 0 with tone-map mode 1 leaves the table";
        algo_ops_gamma.deinit(&h);
    });
}

// The gamma core's calibration in every flow of the tuning block.
void put_gamma_calibration(std::vector<uint8_t> &tuning)
{
    const std::unique_ptr<gamma_calib_t> calib = core_calibs::gamma();
    for (uint32_t f = 0; f < ALGO_TUNING_FLOWS; f++)
        memcpy(&tuning[ALGO_TUNING_GAMMA + f * ALGO_TUNING_GAMMA_FLOW], calib->bytes, sizeof(calib->bytes));
}

// The gamma latch (start of frame, algorithm looper) copies the curve the
// metadata carries whole: the main looper's metadata copy, switched in
// half-way through the latch, waits until it is done.
TEST_F(BlockModules, GammaMetadataCopyDuringTheLatchGetsTheWholeCurve)
{
    activate(0, BE_PIPE0);
    put_gamma_calibration(tuning);
    static Preemption *s_preempt;
    Preemption preempt;
    s_preempt = &preempt;
    block_set_switch_point([] { s_preempt->at_switch_point(); });
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 1), 0);
        std::vector<uint32_t> during(md.size(), 0);
        preempt.arm([&] { EXPECT_EQ(algo_ops_gamma.update_md(h, nullptr, during.data()), 0); });
        ASSERT_EQ(algo_ops_gamma.update_status(h, 1), 0);
        EXPECT_EQ(preempt.runs(), 1);
        ASSERT_EQ(algo_ops_gamma.update_md(h, nullptr, md.data()), 0);
        EXPECT_NE(md_word(ALGO_MD_GAMMA + ALGO_MD_GAMMA_REC_BYTES / 2 + 4), 0u) << "a curve in both halves";
        EXPECT_EQ(memcmp(reinterpret_cast<const uint8_t *>(during.data()) + ALGO_MD_GAMMA,
                         reinterpret_cast<const uint8_t *>(md.data()) + ALGO_MD_GAMMA, ALGO_MD_GAMMA_REC_BYTES),
                  0)
            << "the curve the metadata got";
        algo_ops_gamma.deinit(&h);
    });
    block_set_switch_point(nullptr);
}

// A tone map whose count is above the 257 pairs is taken as it comes (the
// curve conversion reads 257 at most); it was refused at the command.
TEST_F(BlockModules, GammaToneMapCountAboveTheCurveIsTaken)
{
    activate(0, BE_PIPE0);
    constexpr uint32_t kToneMapAt = 0x30000000u;
    auto *lent = static_cast<uint8_t *>(sim_mem_add(kToneMapAt, 0x10000, "tone-map"));
    ASSERT_NE(lent, nullptr);
    tone_map_t t{};
    t.count = 300;
    for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
        const float x = static_cast<float>(i) / (GAMMA_CURVE_POINTS - 1);
        t.cuver_red[i] = t.cuver_green[i] = t.cuver_blue[i] = {x, x};
    }
    memcpy(lent, &t, sizeof(t));
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        EXPECT_EQ(algo_ops_gamma.process_cmd(h, 113, &kToneMapAt, nullptr), 0);
        const uint32_t mode0 = 0;
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 112, &mode0, nullptr), 0);
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        ASSERT_EQ(algo_ops_gamma.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_word(ALGO_MD_TONEMAP), 300u);
        algo_ops_gamma.deinit(&h);
    });
}

TEST_F(BlockModules, GammaTonemapInTheMetadataOverTheSecondRecord)
{
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_gamma.update_status(h, 1), 0);
        ASSERT_EQ(algo_ops_gamma.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_word(ALGO_MD_TONEMAP), 257u) << "the tone map's count, not the empty record";
        float in1;
        memcpy(&in1, reinterpret_cast<const uint8_t *>(md.data()) + ALGO_MD_TONEMAP + 4 + 8, 4);
        EXPECT_FLOAT_EQ(in1, 4.0f / 1023.0f);
        const uint32_t staged0 = md_word(ALGO_MD_GAMMA + 4 * 256);
        EXPECT_LE(staged0, 1023u);
        algo_ops_gamma.deinit(&h);
    });
}

// A reprocessed frame under the tone-map path leaves its resampled curve as the
// standing one: a locked schedule afterwards writes that curve, not an older one.
TEST_F(BlockModules, GammaRawTonemapCurveStandsForTheLockedSchedule)
{
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        const uint8_t force = 1;
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 123, &force, nullptr), 0);
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 57, &force, nullptr), 0);
        // The empty tone map: every grid output 0 but the last, 1.0.
        ASSERT_EQ(algo_ops_gamma.process_raw(h, md.data(), &tab(0, 0), 0, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
        const gamma_lut_cfg_t &lut = tab(0, 0).be_cfg[0].gamma_cfg.lut;
        ASSERT_EQ(lut.lut[GAMMA_KNOTS - 1], 1023u);
        memset(&tab(0, 0), 0, sizeof(cfg_tab_t));
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(lut.to_use, 1u);
        for (uint32_t c = 0; c < 3; c++) {
            EXPECT_EQ(lut.lut[c * GAMMA_KNOTS + GAMMA_KNOTS - 1], 1023u) << c;
            EXPECT_EQ(lut.lut[c * GAMMA_KNOTS + 16], 0u) << c;
        }
        algo_ops_gamma.deinit(&h);
    });
}

// Command 79: one half of a live-tuning curve, every value the same.
int send_curve_half(algo_handle_t *h, uint32_t type, uint32_t half, uint16_t value)
{
    std::vector<uint8_t> cmd(8 + 2 * 129, 0);
    memcpy(&cmd[0], &type, 4);
    memcpy(&cmd[4], &half, 4);
    for (uint32_t k = 0; k < 129; k++) {
        memcpy(&cmd[8 + 2 * k], &value, 2);
    }
    return algo_ops_gamma.process_cmd(h, 79, cmd.data(), nullptr);
}

// Live tuning on, with a complete curve_std going out as it stands (mode 1), or off.
int live_tuning_std(algo_handle_t *h, uint32_t on)
{
    const uint32_t mode = 1;
    const int rc = algo_ops_gamma.process_cmd(h, 72, &on, nullptr);
    return rc != 0 || on == 0 ? rc : algo_ops_gamma.process_cmd(h, 78, &mode, nullptr);
}

TEST_F(BlockModules, GammaLiveTuningHalvesInOrder)
{
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        auto send = [&](uint32_t type, uint32_t half, uint16_t value) { return send_curve_half(h, type, half, value); };
        ASSERT_EQ(live_tuning_std(h, 1), 0);
        EXPECT_EQ(send(3, 1, 600), 0);  // second half first: refused (answered 0)
        EXPECT_EQ(send(3, 0, 500), 0);
        EXPECT_EQ(send(3, 1, 600), 0);
        EXPECT_EQ(send(9, 0, 1), 0);  // unknown type: logged
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        const gamma_lut_cfg_t &lut = tab(0, 0).be_cfg[0].gamma_cfg.lut;
        EXPECT_EQ(lut.lut[0], 500u);
        EXPECT_EQ(lut.lut[32], 600u);
        EXPECT_EQ(lut.lut[GAMMA_KNOTS + 24], 500u);  // knot 512 = entry 128: first half
        ASSERT_EQ(live_tuning_std(h, 0), 0);
        algo_ops_gamma.deinit(&h);
    });
}

// The tuning tool's curve points are 16-bit words: one above the block's 10
// bits is held at 1023 instead of losing its high bits.
TEST_F(BlockModules, GammaLiveTuningCurveAboveTenBitsIsHeldAtTheTop)
{
    activate(0, BE_PIPE0);
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
        auto send = [&](uint32_t type, uint32_t half, uint16_t value) { return send_curve_half(h, type, half, value); };
        ASSERT_EQ(live_tuning_std(h, 1), 0);
        ASSERT_EQ(send(3, 0, 2000), 0);
        ASSERT_EQ(send(3, 1, 1023), 0);
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        const gamma_lut_cfg_t &lut = tab(0, 0).be_cfg[0].gamma_cfg.lut;
        ASSERT_EQ(lut.to_use, 1u);
        for (uint32_t k = 0; k < GAMMA_REG_WORDS; k++) {
            EXPECT_EQ(lut.lut[k], 1023u) << "knot word " << k;
        }
        ASSERT_EQ(live_tuning_std(h, 0), 0);
        algo_ops_gamma.deinit(&h);
    });
}

// The tone map and a live-tuning curve change on the main looper (commands,
// the metadata step, a calibration update) while the worker's schedule reads
// them. Each case switches the main looper's step in half-way through the
// schedule's copy: it waits for the copy, and the frame's curve is one
// whole tone map or calibration.
std::vector<uint32_t> lut_words(const gamma_lut_cfg_t &lut)
{
    return std::vector<uint32_t>(std::begin(lut.lut), std::end(lut.lut));
}

// Two different tone maps, the same curve in all three channels, lent at
// kToneMapA and kToneMapB for command 113.
constexpr uint32_t kToneMapA = 0x30000000u, kToneMapB = 0x30002000u;
void lend_two_tone_maps()
{
    auto *lent = static_cast<uint8_t *>(sim_mem_add(kToneMapA, 0x4000, "tone-maps"));
    ASSERT_NE(lent, nullptr);
    for (uint32_t m = 0; m < 2; m++) {
        tone_map_t t{};
        t.count = GAMMA_CURVE_POINTS;
        for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
            const float x = static_cast<float>(i) / (GAMMA_CURVE_POINTS - 1);
            t.cuver_red[i] = t.cuver_green[i] = t.cuver_blue[i] = {x, m == 0 ? x * x : 1.0f - (1.0f - x) * (1.0f - x)};
        }
        memcpy(lent + 0x2000 * m, &t, sizeof(t));
    }
}

// A gamma handle of instance 0 prepared into `table`; nullptr (with the
// failure reported) when init or prepare fails.
algo_handle_t *prepared_gamma(algo_inst_ctx_t *inst, cfg_tab_t *table)
{
    algo_handle_t *h = nullptr;
    EXPECT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
    if (h != nullptr && algo_ops_gamma.prepare(h, table, 0, 0, 0, 1) != 0) {
        ADD_FAILURE() << "gamma prepare";
        algo_ops_gamma.deinit(&h);
    }
    return h;
}

TEST_F(BlockModules, GammaToneMapCommandDuringTheScheduleWaitsForItsCopy)
{
    activate(0, BE_PIPE0);
    lend_two_tone_maps();
    static Preemption *s_preempt;
    Preemption preempt;
    s_preempt = &preempt;
    const gamma_lut_cfg_t &lut = tab(0, 0).be_cfg[0].gamma_cfg.lut;
    run([&] {
        algo_handle_t *h = prepared_gamma(inst, &tab(0, 0));
        ASSERT_NE(h, nullptr);
        const uint32_t mode0 = 0;
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 112, &mode0, nullptr), 0);
        auto frame_of = [&](uint32_t addr) {
            EXPECT_EQ(algo_ops_gamma.process_cmd(h, 113, &addr, nullptr), 0);
            EXPECT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
            return lut_words(lut);
        };
        const std::vector<uint32_t> only_a = frame_of(kToneMapA), only_b = frame_of(kToneMapB);
        ASSERT_NE(only_a, only_b);
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 113, &kToneMapA, nullptr), 0);
        block_set_switch_point([] { s_preempt->at_switch_point(); });
        preempt.arm([&] { EXPECT_EQ(algo_ops_gamma.process_cmd(h, 113, &kToneMapB, nullptr), 0); });
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        block_set_switch_point(nullptr);
        EXPECT_EQ(preempt.runs(), 1);
        EXPECT_EQ(lut_words(lut), only_a) << "the frame's curve";
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
        EXPECT_EQ(lut_words(lut), only_b) << "the next frame's";
        algo_ops_gamma.deinit(&h);
    });
}

// A complete live-tuning curve goes into the calibration copy on the worker;
// a calibration update switched in half-way rewrites the whole copy after it,
// and the core, re-pointed at the copy, gets the update and no half curve.
TEST_F(BlockModules, GammaCalibrationUpdateDuringATuningCurveCopyKeepsTheUpdateWhole)
{
    activate(0, BE_PIPE0);
    put_gamma_calibration(tuning);
    static Preemption *s_preempt;
    Preemption preempt;
    s_preempt = &preempt;
    const gamma_lut_cfg_t &lut = tab(0, 0).be_cfg[0].gamma_cfg.lut;
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        auto frame = [&] {
            EXPECT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
            EXPECT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 1), 0);
            return lut_words(lut);
        };
        const std::vector<uint32_t> calibrated = frame();
        // Live tuning on in mode 0, curve_h (the first curve) complete.
        const uint32_t on = 1, off = 0, mode0 = 0;
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 72, &on, nullptr), 0);
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 78, &mode0, nullptr), 0);
        ASSERT_EQ(send_curve_half(h, 0, 0, 1000), 0);
        ASSERT_EQ(send_curve_half(h, 0, 1, 1000), 0);
        block_set_switch_point([] { s_preempt->at_switch_point(); });
        preempt.arm([&] { EXPECT_EQ(algo_ops_gamma.update_calibration(h, 0, tuning.data()), 0); });
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 1), 0);
        block_set_switch_point(nullptr);
        EXPECT_EQ(preempt.runs(), 1);
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 72, &off, nullptr), 0);
        EXPECT_EQ(frame(), calibrated) << "the curve from the updated calibration";
        // The same tuning curve without the update does reach the core.
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 72, &on, nullptr), 0);
        ASSERT_EQ(send_curve_half(h, 0, 0, 1000), 0);
        ASSERT_EQ(send_curve_half(h, 0, 1, 1000), 0);
        ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_gamma.process_cmd(h, 72, &off, nullptr), 0);
        EXPECT_NE(frame(), calibrated) << "the tuning curve in the core";
        algo_ops_gamma.deinit(&h);
    });
}

// The curve that stands is written by the worker's schedule and by the main
// looper's raw processing, both for the tone-map curve (forced) and for the
// core's converted curve (tone map off; the raw frame converts the curve
// stored with it). A raw frame switched in at the schedule's publication of
// its curve waits until the schedule's curve is written and published: the
// frame's table and the raw frame's table each get one whole curve, and the
// raw frame's, published last, is the one a locked schedule writes after.
class GammaStandingCurve : public BlockModules {
protected:
    // `switch_at`: the schedule's masked copy the raw frame is switched in at.
    void raw_frame_switched_into_the_schedule(uint8_t force, int switch_at)
    {
        activate(0, BE_PIPE0);
        lend_two_tone_maps();
        uint32_t *stored = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(md.data()) + ALGO_MD_GAMMA);
        for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
            stored[i] = 700;
        }
        static Preemption *s_preempt;
        static int s_switch_points, s_switch_at;
        Preemption preempt;
        s_preempt = &preempt;
        s_switch_at = switch_at;
        run([&] {
            algo_handle_t *h = prepared_gamma(inst, &tab(0, 0));
            ASSERT_NE(h, nullptr);
            // The frame's table is the preview one, the raw frame's the capture one.
            auto frame_curve = [&] { return lut_words(tab(0, 0).be_cfg[0].gamma_cfg.lut); };
            auto raw_curve = [&] { return lut_words(tab(0, 1).be_cfg[0].gamma_cfg.lut); };
            const uint32_t mode1 = 1;
            ASSERT_EQ(algo_ops_gamma.process_cmd(h, 112, &mode1, nullptr), 0);
            ASSERT_EQ(algo_ops_gamma.process_cmd(h, 123, &force, nullptr), 0);
            auto schedule = [&] {
                ASSERT_EQ(algo_ops_gamma.process_cmd(h, 113, &kToneMapA, nullptr), 0);
                ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
            };
            auto raw_frame = [&] {
                EXPECT_EQ(algo_ops_gamma.process_cmd(h, 113, &kToneMapB, nullptr), 0);
                EXPECT_EQ(algo_ops_gamma.process_raw(h, md.data(), &tab(0, 1), 0, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
            };
            // Alone: the schedule's curve (of tone map A, or the core's), the
            // raw frame's (of tone map B, or the stored one).
            schedule();
            const std::vector<uint32_t> scheduled = frame_curve();
            raw_frame();
            const std::vector<uint32_t> raw = raw_curve();
            ASSERT_NE(scheduled, raw);
            memset(&tab(0, 0), 0, sizeof(cfg_tab_t));
            memset(&tab(0, 1), 0, sizeof(cfg_tab_t));
            s_switch_points = 0;
            block_set_switch_point([] {
                if (++s_switch_points == s_switch_at) {
                    s_preempt->at_switch_point();
                }
            });
            preempt.arm(raw_frame);
            schedule();
            block_set_switch_point(nullptr);
            EXPECT_EQ(preempt.runs(), 1) << "the raw frame switched in during the schedule's curve";
            EXPECT_EQ(frame_curve(), scheduled) << "the frame's curve";
            EXPECT_EQ(raw_curve(), raw) << "the raw frame's curve";
            const uint32_t lock = 1;
            ASSERT_EQ(algo_ops_gamma.process_cmd(h, 57, &lock, nullptr), 0);
            memset(&tab(0, 0), 0, sizeof(cfg_tab_t));
            ASSERT_EQ(algo_ops_gamma.schedule(h, pt.get(), tabs, 0, 0, 0, 0), 0);
            EXPECT_EQ(frame_curve(), raw) << "the standing curve";
            algo_ops_gamma.deinit(&h);
        });
    }
};

// Forced: the schedule's tone-map copy comes first, the curve's publication second.
TEST_F(GammaStandingCurve, ARawFrameDuringTheSchedulesToneMapCurveKeepsEachCurveWhole)
{
    raw_frame_switched_into_the_schedule(1, 2);
}

// Tone map off: the converted curve's publication is the schedule's first masked copy.
TEST_F(GammaStandingCurve, ARawFrameDuringTheSchedulesConvertedCurveKeepsEachCurveWhole)
{
    raw_frame_switched_into_the_schedule(0, 1);
}

// A reprocessed raw frame keeps the curve stored with it unless the tone-map
// path is taken: forced, or tone-map mode 0 under manual control (control
// mode 0). In automatic control tone-map mode 0 alone does not take it.
TEST_F(BlockModules, GammaRawFrameTakesTheToneMapOnlyUnderItsCondition)
{
    activate(0, BE_PIPE0);
    uint32_t *curve = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(md.data()) + ALGO_MD_GAMMA);
    for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
        curve[i] = 700;
    }
    struct Case {
        uint8_t control_mode, force;
        uint32_t tonemap_mode;
        bool tone_map;
    };
    const Case cases[] = {{1, 0, 0, false}, {1, 0, 1, false}, {0, 0, 0, true}, {0, 0, 1, false}, {1, 1, 1, true}};
    for (const Case &c : cases) {
        run([&] {
            algo_handle_t *h = nullptr;
            ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
            ASSERT_EQ(algo_ops_gamma.prepare(h, &tab(0, 0), 0, 0, 0, 1), 0);
            ASSERT_EQ(algo_ops_gamma.process_cmd(h, 112, &c.tonemap_mode, nullptr), 0);
            ASSERT_EQ(algo_ops_gamma.process_cmd(h, 121, &c.control_mode, nullptr), 0);
            ASSERT_EQ(algo_ops_gamma.process_cmd(h, 123, &c.force, nullptr), 0);
            memset(&tab(0, 1), 0, sizeof(cfg_tab_t));
            ASSERT_EQ(algo_ops_gamma.process_raw(h, md.data(), &tab(0, 1), 0, 0, 0, ALGO_PROCESS_RAW_FLAG), 0);
            const gamma_lut_cfg_t &lut = tab(0, 1).be_cfg[0].gamma_cfg.lut;
            ASSERT_EQ(lut.to_use, 1u);
            // The empty tone map: every knot 0 but the last, 1023.
            EXPECT_EQ(lut.lut[16], c.tone_map ? 0u : 700u)
                << "control " << int(c.control_mode) << " force " << int(c.force) << " mode " << c.tonemap_mode;
            algo_ops_gamma.deinit(&h);
        });
    }
}

}  // namespace

namespace {
// Does a line of the log carry `fn` in its head and `text` in its message?
bool line_under(const std::string &log, const std::string &fn, const std::string &text)
{
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        const std::string l = log.substr(at, end - at);
        if (l.find("<" + fn + ",") != std::string::npos && l.find(text) != std::string::npos)
            return true;
        at = end + 1;
    }
    return false;
}
}  // namespace

// The gamma commands' helpers log under the command step they serve.
TEST_F(BlockModules, GammaCommandLinesCarryTheStepsName)
{
    activate(0, BE_PIPE0);
    auto flush = [&] { return run_until([] { return trace_log_read == trace_log_write; }, 1000); };
    run([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_gamma.init(&h, 0, &inst[0]), 0);
        Words later;   // curve_h, second half before the first
        later.w[1] = 1;
        EXPECT_EQ(algo_ops_gamma.process_cmd(h, 79, later.w, nullptr), 0);
        Words seg;     // curve_h, no such segment
        seg.w[1] = 2;
        EXPECT_EQ(algo_ops_gamma.process_cmd(h, 79, seg.w, nullptr), 0);
        uint8_t level = 9;
        EXPECT_EQ(algo_ops_gamma.process_cmd(h, 48, &level, nullptr), -1);
        algo_ops_gamma.deinit(&h);
    });
    ASSERT_TRUE(flush());
    const std::string log = uart();
    EXPECT_TRUE(line_under(log, "gamma_process_curve_cmd", "gamma curve_h former half curve error")) << log;
    EXPECT_EQ(log.find("gamma curve_h later half curve error"), std::string::npos) << "curve_h has the one line";
    EXPECT_TRUE(line_under(log, "gamma_process_curve_cmd", "no segment of gamma curve_h segment = [2]")) << log;
    EXPECT_TRUE(line_under(log, "gamma_set_contrast_cmd", "level 9 out of range")) << log;
    EXPECT_EQ(log.find("<log_half_error,"), std::string::npos);
    EXPECT_EQ(log.find("<set_step,"), std::string::npos);
}
