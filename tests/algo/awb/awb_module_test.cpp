// The AWB module through its operation record, around the real AWB core.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algo/algo_services.h"
#include "algo/awb/awb.h"
#include "algo/core/core_fakes.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_tuning.h"
#include "awb_module_world.h"
#include "awb_world.h"
#include "msg/metadata.h"

using awb_module_world::count_lines;
using awb_module_world::World;

namespace {

class AwbModule : public ::testing::Test {
protected:
    World w;
    algo_handle_t *h = nullptr;

    void TearDown() override
    {
        if (h != nullptr) {
            EXPECT_EQ(algo_ops_awb.deinit(&h), 0);
        }
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    int init() { return algo_ops_awb.init(&h, 0, &w.inst[0]); }
    awb_private_t *priv() { return static_cast<awb_private_t *>(h->private_data); }
    awb_core_context_t *core() { return static_cast<awb_core_context_t *>(h->algo_context[0][0]); }
    int prepare(uint32_t state = CAMERA_STATE_PREVIEW)
    {
        return algo_ops_awb.prepare(h, &w.tab(0, state), 0, state, 0, 1);
    }
    int schedule(uint32_t instance = 0, uint32_t state = CAMERA_STATE_PREVIEW)
    {
        return algo_ops_awb.schedule(h, w.pt.get(), w.tab_rows(), instance, state, 0, 0);
    }
    int cmd(uint32_t id, const void *params) { return algo_ops_awb.process_cmd(h, id, params, nullptr); }
    // A grey scene under light 7 of the synthetic calibration in the shared table.
    void grey_stats()
    {
        const awb_calib_t *c = reinterpret_cast<const awb_calib_t *>(w.chromatix.data() + ALGO_TUNING_AWB);
        awb_world::Scene s = awb_world::grey_scene(c->light[7][0], c->light[7][1]);
        for (uint32_t k = 0; k < 5; k++)
            std::memcpy(w.pt[0].stat3a.awb_plane[k], s.plane[k].data(), 4 * AWB_BLOCKS);
        w.pt[0].tbl_ae[ALGO_PT_AE_GAIN] = 256;
        w.pt[0].tbl_ae[ALGO_PT_AE_EXPO_US] = 10000;
        w.pt[0].tbl_ae[ALGO_PT_AE_AVG_LUMA] = 120;
    }
    const awb_pt_gain_t &pt_gain() { return w.pt[0].tbl_awb.wb_gain_param; }
};

// The handle made by the second camera's init (the main camera's list stopped
// before AWB) has no main record until a prepare sets it: the schedule does
// nothing with the record missing, and runs once it is there.
TEST_F(AwbModule, ScheduleWithoutTheMainRecordDoesNothing)
{
    w.inst[1].sensor = w.inst[0].sensor;
    w.inst[1].active = 1;
    ASSERT_EQ(algo_ops_awb.init(&h, 1, &w.inst[1]), 0);
    ASSERT_EQ(h->inst_map[ALGO_INST_MAIN], nullptr);
    grey_stats();
    EXPECT_EQ(schedule(), 0);
    EXPECT_EQ(core()->awb_input.frame_count, 0u);
    h->inst_map[ALGO_INST_MAIN] = &w.inst[0];
    ASSERT_EQ(prepare(), 0);
    EXPECT_EQ(schedule(), 0);
    EXPECT_EQ(core()->awb_input.frame_count, 1u);
}

// The statistics block's set-up for the following frame is the record whose
// address prepare remembers: the core fills that record and the schedule
// programs the block from it. Before any prepare there is none, so a schedule
// programs nothing; after prepare it programs what the core left there.
TEST_F(AwbModule, StatisticsSetUpIsTheRecordPrepareRemembered)
{
    ASSERT_EQ(init(), 0);
    grey_stats();
    w.calls.clear();
    const int failed = count_lines("'awb_sub_schedule(handle, pt_all, cfg_tab, state)' failed");
    EXPECT_EQ(schedule(), 0);
    EXPECT_TRUE(w.calls_named("grayzone").empty());
    EXPECT_TRUE(w.calls_named("color_value").empty());
    EXPECT_EQ(count_lines("'awb_sub_schedule(handle, pt_all, cfg_tab, state)' failed"), failed + 1);

    ASSERT_EQ(prepare(), 0);
    ASSERT_EQ(priv()->p_awb_reg_config, &core()->p_awb_reg_config);
    w.calls.clear();
    ASSERT_EQ(schedule(), 0);
    const awb_reg_config_t &reg = *priv()->p_awb_reg_config;
    auto zones = w.calls_named("grayzone");
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(zones[0].args, (std::vector<int32_t>{0, (int16_t)reg.GrayZoneTopB, (int16_t)reg.GrayZoneTopK}));
    EXPECT_EQ(zones[3].args, (std::vector<int32_t>{3, (int16_t)reg.GrayZoneRightB, (int16_t)reg.GrayZoneRightK}));
    auto colour = w.calls_named("color_value");
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].args, (std::vector<int32_t>{reg.MinColorValue, reg.MaxColorValue}));
}

TEST_F(AwbModule, OtpGainsFromEachSourceAndTheGoldenCheck)
{
    struct Case {
        const char *what;
        bool info;
        const char *name;
        uint16_t r, g, b;        // what the module carries
        uint16_t want[3];        // what reaches the core
    };
    const Case cases[] = {
        {"white-balance item", true, "S5K3L8", 520, 1024, 500, {520, 1024, 500}},
        {"a fifth off on R/G: kept", true, "S5K3L8", 614, 1024, 512, {614, 1024, 512}},
        {"beyond a fifth on R/G: golden", true, "S5K3L8", 615, 1024, 512, {512, 1024, 512}},
        {"beyond a fifth on B/G: golden", true, "S5K3L8", 512, 1024, 409, {512, 1024, 512}},
        {"zero green: golden, no division", true, "S5K3L8", 512, 0, 512, {512, 1024, 512}},
        {"named sensor without item: 1092", false, "IMX298_SUNNY", 0, 0, 0, {1092, 1092, 1092}},
        {"whole OTP record, bytes 7-12", false, "S5K3L8", 530, 1000, 520, {530, 1000, 520}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        World local;
        local.sensor_name = c.name;
        local.sensor.name = local.sensor_name.c_str();
        if (!c.info)
            local.ops.get_otp_info = nullptr;
        if (c.want[0] == 1092) {  // a golden sample with unit ratios, so the default passes the check
            for (uint32_t k = 0; k < 3; k++)
                local.set_calib_u16(68 + 2 * k, 1092);
        }
        const uint8_t be[6] = {uint8_t(c.r >> 8), uint8_t(c.r), uint8_t(c.g >> 8), uint8_t(c.g), uint8_t(c.b >> 8),
                               uint8_t(c.b)};
        std::memcpy(local.otp_info, be, 6);
        std::memcpy(local.otp_record.data() + 7, be, 6);
        algo_handle_t *hh = nullptr;
        ASSERT_EQ(algo_ops_awb.init(&hh, 0, &local.inst[0]), 0);
        const awb_core_context_t *ctx = static_cast<awb_core_context_t *>(hh->algo_context[0][0]);
        EXPECT_EQ(ctx->awb_input.otp[0], c.want[0]);
        EXPECT_EQ(ctx->awb_input.otp[1], c.want[1]);
        EXPECT_EQ(ctx->awb_input.otp[2], c.want[2]);
        EXPECT_EQ(ctx->awb_input.otp[3], c.want[1]);
        EXPECT_EQ(ctx->awb_input.min_fps, 15u);
        EXPECT_EQ(algo_ops_awb.deinit(&hh), 0);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
}

// The OTP read and the golden check are steps of init: their lines carry its name.
TEST_F(AwbModule, OtpLinesCarryTheInitsName)
{
    core_fakes::set_log_mask(0xf);
    World local;
    const uint8_t be[6] = {0x02, 0x00, 0x04, 0x00, 0x02, 0x00};
    std::memcpy(local.otp_info, be, 6);
    core_fakes::lines().clear();
    algo_handle_t *hh = nullptr;
    ASSERT_EQ(algo_ops_awb.init(&hh, 0, &local.inst[0]), 0);
    bool found = false;
    for (const std::string &l : core_fakes::lines()) {
        found = found || (l.find("<awb_init,") != std::string::npos &&
                          l.find("awb_init,IMX286DUAL awb_gain_otp 0x200  0x400 0x200") != std::string::npos);
        EXPECT_EQ(l.find("read_otp_gains"), std::string::npos) << l;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(algo_ops_awb.deinit(&hh), 0);
}

TEST_F(AwbModule, FailedInitLeavesNothingBehind)
{
    // The sensor's OTP read fails: its error comes back and the handle stays empty.
    w.ops.get_otp_info = nullptr;
    w.otp_result = -5;
    EXPECT_EQ(init(), -5);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
    // No calibration block.
    w.otp_result = 0;
    w.inst[0].chromatix = nullptr;
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
    // The first allocation failing.
    w.inst[0].chromatix = w.chromatix.data();
    core_fakes::fail_allocs(1);
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

TEST_F(AwbModule, PrepareProgramsTheStatisticsBlockAndFirstGainsOnBothPipes)
{
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(algo_ops_awb.prepare(h, &w.tab(1, 0), 1, 0, 0, 1), 0);
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(w.tab(1, 0).be_cfg[PIPE_1].awbgain_cfg.to_use, 0u);

    ASSERT_EQ(prepare(), 0);
    const awb_core_context_t *ctx = core();
    EXPECT_EQ(ctx->awb_input.blc[0], 64);
    EXPECT_EQ(ctx->awb_input.blc[3], 67);
    EXPECT_EQ(ctx->awb_input.blk_width[31], 159u);
    EXPECT_EQ(ctx->awb_input.frame_width, 4096u);
    const uint16_t *g = ctx->awb_p.result.gain;
    ASSERT_NE(g[0], 0);
    for (uint32_t pipe : {PIPE_1, PIPE_2}) {
        const awbgain_cfg_t &e = w.tab(0, 0).be_cfg[pipe].awbgain_cfg;
        EXPECT_EQ(e.to_use, 1u);
        EXPECT_EQ(e.r, g[0]);
        EXPECT_EQ(e.gr, g[1]);
        EXPECT_EQ(e.b, g[2]);
        EXPECT_EQ(e.gb, g[3]);
    }
    auto pre = w.calls_named("pre_gain");
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_EQ(pre[0].pipes, 0x5u);
    EXPECT_EQ(pre[0].args, (std::vector<int32_t>{ctx->awb_p.awb_otp_gain.bg_val, ctx->awb_p.awb_otp_gain.rg_val}));
    auto luma = w.calls_named("green_luma");
    ASSERT_EQ(luma.size(), 1u);
    EXPECT_EQ(luma[0].args, (std::vector<int32_t>{160, 3200}));
    auto zone = w.calls_named("green_zone");
    ASSERT_EQ(zone.size(), 1u);
    // 660, 662, 664, 666, 670 unsigned, then 668 signed.
    EXPECT_EQ(zone[0].args, (std::vector<int32_t>{11, 12, 13, 14, 16, -15}));
}

TEST_F(AwbModule, AutomaticFramesRunTheCoreAndAlternateTheStatisticsSets)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(prepare(), 0);
    grey_stats();
    std::vector<int> ran;
    for (int f = 1; f <= 24; f++) {
        const int before = count_lines("CCT value");
        w.calls.clear();
        ASSERT_EQ(schedule(), 0);
        ran.push_back(count_lines("CCT value") - before);
        // The gray zone for the following frame: set 1 after even frames, set 0 after odd ones.
        auto zones = w.calls_named("grayzone");
        ASSERT_EQ(zones.size(), 4u);
        const int base = f % 2 == 0 ? 100 : 200;
        for (int z = 0; z < 4; z++) {
            EXPECT_EQ(zones[z].args[0], z);
            EXPECT_EQ(zones[z].args[1], base + 2 * z + 1);  // B
            EXPECT_EQ(zones[z].args[2], base + 2 * z);      // K
        }
        auto colour = w.calls_named("color_value");
        ASSERT_EQ(colour.size(), 1u);
        EXPECT_EQ(colour[0].args, (std::vector<int32_t>{base + 8, base + 9}));
    }
    for (int f = 1; f <= 24; f++)
        EXPECT_EQ(ran[f - 1], f <= 9 || f % 2 == 1 ? 1 : 0) << "frame " << f;
    // What the core found is published.
    const awb_result_t &r = core()->awb_p.result;
    EXPECT_EQ(pt_gain().R_gain, r.gain[0]);
    EXPECT_EQ(pt_gain().B_gain, r.gain[2]);
    EXPECT_EQ(w.pt[0].tbl_awb.wp_for_cc.rg, r.cc_wp[0]);
    EXPECT_EQ(w.pt[0].tbl_awb.awb_otp_gain.rg_val, core()->awb_p.awb_otp_gain.rg_val);
}

TEST_F(AwbModule, DecisionOrderOfAFrame)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(prepare(), 0);
    grey_stats();
    ASSERT_EQ(schedule(), 0);
    const awb_pt_gain_t automatic = pt_gain();

    // Manual gains win over everything and go straight into the table; a
    // gain beyond the block's 12 bits is held at 4095 in the register only.
    const int32_t manual[4] = {1500, 1100, 9000, 1};
    cmd(AWB_CMD_MANUAL_GAIN, manual);
    const int32_t resume[4] = {1, 1200, 1024, 1400};
    cmd(AWB_CMD_RESUME_3A, resume);
    int runs = count_lines("CCT value");
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(count_lines("CCT value"), runs);
    const awbgain_cfg_t &e = w.tab(0, 0).be_cfg[PIPE_1].awbgain_cfg;
    EXPECT_EQ(e.r, 1500u);
    EXPECT_EQ(e.gr, 1100u);
    EXPECT_EQ(e.gb, 1100u);
    EXPECT_EQ(e.b, 4095u);
    EXPECT_EQ(priv()->curr_pt->wb_gain_param.B_gain, 9000) << "the published gain is the one given";
    EXPECT_EQ(priv()->curr_pt->wb_gain_param.Gb_gain, 1100);
    // An incomplete manual record is ignored: the pending capture resume applies once.
    const int32_t incomplete[4] = {1500, 1100, 1300, 0};
    cmd(AWB_CMD_MANUAL_GAIN, incomplete);
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(priv()->curr_pt->wb_gain_param.R_gain, 1200);
    EXPECT_EQ(priv()->curr_pt->wb_gain_param.Gb_gain, 1024);
    EXPECT_EQ(priv()->capture_resume.mode, 0);

    // A flash resume: the given gains are published as they are, once.
    const awb_pt_gain_t flash = {1700, 1030, 1800, 1040};
    ASSERT_EQ(awb_resume_awb(h, flash), 0);
    runs = count_lines("CCT value");
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(count_lines("CCT value"), runs);
    EXPECT_EQ(pt_gain().R_gain, 1700);
    EXPECT_EQ(pt_gain().Gb_gain, 1040);
    EXPECT_EQ(core()->awb_p.resume_gain[0], 1700u);
    EXPECT_EQ(priv()->flash_resume_awb, 0);

    // Off: unity gains and converged, every frame.
    const uint8_t off = 0;
    cmd(AWB_CMD_MODE, &off);
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(schedule(), 0);
        EXPECT_EQ(pt_gain().R_gain, 1024);
        EXPECT_EQ(pt_gain().B_gain, 1024);
    }
    // Modes above 8 act as automatic.
    const uint8_t nine = 9;
    cmd(AWB_CMD_MODE, &nine);
    runs = count_lines("CCT value");
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(schedule(), 0);
    EXPECT_GT(count_lines("CCT value"), runs);
    EXPECT_EQ(core()->awb_input.manual_light, AWB_MANUAL_AUTO);
    (void)automatic;
}

TEST_F(AwbModule, LocksStopTheCoreAndOnlyTheAwbLockReportsLocked)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(prepare(), 0);
    grey_stats();
    ASSERT_EQ(schedule(), 0);
    struct Case {
        const char *what;
        uint32_t id;
        uint8_t param[144];
        uint32_t unlock_id;
        uint32_t want_state;
    };
    std::vector<Case> cases(4);
    cases[0] = {"AWB lock (20)", AWB_CMD_LOCK, {1}, AWB_CMD_LOCK, 3};
    cases[1] = {"capture lock (57)", AWB_CMD_CAPTURE_LOCK_57, {0}, AWB_CMD_STOP_CAPTURE, 2};
    cases[2] = {"panorama lock (45)", AWB_CMD_PANORAMA_LOCK, {1}, AWB_CMD_PANORAMA_LOCK, 2};
    cases[3] = {"start capture of mode 4 (24)", AWB_CMD_START_CAPTURE, {}, AWB_CMD_STOP_CAPTURE, 2};
    cases[3].param[4] = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(cmd(c.id, c.param), 0);
        const int runs = count_lines("CCT value");
        w.pt[0].tbl_awb.wb_gain_param.R_gain = 7;  // anything the schedule would overwrite
        ASSERT_EQ(schedule(), 0);
        ASSERT_EQ(schedule(), 0);
        EXPECT_EQ(count_lines("CCT value"), runs);
        EXPECT_EQ(pt_gain().R_gain, priv()->curr_pt->wb_gain_param.R_gain);
        ASSERT_EQ(algo_ops_awb.update_md(h, nullptr, w.md.data()), 0);
        EXPECT_EQ(w.md32(104448), c.want_state);
        const uint8_t zero[144] = {};
        ASSERT_EQ(cmd(c.unlock_id, zero), 0);
        ASSERT_EQ(algo_ops_awb.update_md(h, nullptr, w.md.data()), 0);
        EXPECT_EQ(w.md32(104448), 2u);
    }
    // Unlocked, the core runs again.
    const int runs = count_lines("CCT value");
    ASSERT_EQ(schedule(), 0);
    ASSERT_EQ(schedule(), 0);
    EXPECT_GT(count_lines("CCT value"), runs);
}

TEST_F(AwbModule, OtherInstanceOrCaptureStateAndMissingLensShading)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(prepare(), 0);
    grey_stats();
    EXPECT_EQ(schedule(1, 0), 0);
    EXPECT_EQ(schedule(0, CAMERA_STATE_CAPTURE), 0);
    EXPECT_EQ(core()->awb_input.frame_count, 0u);
    EXPECT_TRUE(w.calls_named("grayzone").empty());
    w.lsc_present = false;
    EXPECT_EQ(schedule(), -1);
    EXPECT_EQ(count_lines("lsc_handle == NULL"), 1);
    EXPECT_TRUE(w.calls_named("grayzone").empty());
}

// The colour-shading matrix comes from the lens-shading module for the main
// camera, with the shared table's applied gains beside it; a module that has
// none to give stops the frame's white balance with its failure.
TEST_F(AwbModule, ColourShadingMatrixFromTheLensShadingModule)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(prepare(), 0);
    grey_stats();
    static const uint16_t matrix[4] = {1, 2, 3, 4};
    w.cs_calib3 = matrix;
    ASSERT_EQ(schedule(), 0);
    EXPECT_EQ(w.cs_calib3_instance, static_cast<uint32_t>(ALGO_INST_MAIN));
    EXPECT_EQ(core()->awb_input.AWB_CS_calib3_shading_param, static_cast<const void *>(matrix));
    EXPECT_EQ(core()->awb_input.cs_enable,
              static_cast<const void *>(w.pt[ALGO_INST_MAIN].tbl_lsc.lsc_fw_out.gain_online_lsc));

    w.cs_calib3_result = -1;
    const uint32_t frames = core()->awb_input.frame_count;
    const size_t zones = w.calls_named("grayzone").size();
    EXPECT_EQ(schedule(), -1);
    EXPECT_EQ(count_lines("lsc_get_cs_calib3"), 1);
    EXPECT_EQ(core()->awb_input.frame_count, frames + 1);
    EXPECT_EQ(w.calls_named("grayzone").size(), zones);
}

// The gains of a resume or a capture record are published (and handed to the
// flash gains) as given: the block's 12-bit limit belongs to its register
// write. Only a word the 16-bit field cannot hold is held at its nearer end.
TEST_F(AwbModule, ResumeAndCaptureGainsAreTakenAsGivenInTheirField)
{
    auto after = [&](bool capture, int32_t r, int32_t g, int32_t b) {
        if (h != nullptr)
            EXPECT_EQ(algo_ops_awb.deinit(&h), 0);
        EXPECT_EQ(init(), 0);
        EXPECT_EQ(prepare(), 0);
        grey_stats();
        EXPECT_EQ(schedule(), 0);
        if (capture) {
            const uint8_t on = 1;
            cmd(AWB_CMD_FLASH_MMI, &on);
            int32_t rec[36] = {};
            rec[2] = 1;  // use the given gains
            rec[4] = r;
            rec[5] = g;
            rec[6] = b;
            cmd(AWB_CMD_START_CAPTURE, rec);
        } else {
            const int32_t resume[4] = {1, r, g, b};
            cmd(AWB_CMD_RESUME_3A, resume);
        }
        EXPECT_EQ(schedule(), 0);
        return *priv()->curr_pt;
    };
    auto gains = [](const awb_pt_t &pt) {
        const awb_pt_gain_t &q = pt.wb_gain_param;
        return std::vector<uint32_t>{q.R_gain, q.Gr_gain, q.B_gain, q.Gb_gain};
    };
    EXPECT_EQ(gains(after(false, 5000, 1024, 2000)), (std::vector<uint32_t>{5000, 1024, 2000, 1024}));
    EXPECT_EQ(gains(after(false, 70000, 1024, -3)), (std::vector<uint32_t>{65535, 1024, 0, 1024}));
    // The capture gains feed the flash gains: the white point for colour
    // correction is (Gr << 10) / R of the gains given.
    EXPECT_EQ(after(true, 5000, 1024, 2000).wp_for_cc.rg, (1024u << 10) / 5000u);
    EXPECT_EQ(after(true, 70000, 1024, 2000).wp_for_cc.rg, (1024u << 10) / 65535u);
}

TEST_F(AwbModule, FlashTestModeOpensTheGrayZone)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(prepare(), 0);
    grey_stats();
    const uint8_t on = 1;
    cmd(AWB_CMD_FLASH_MMI, &on);
    ASSERT_EQ(schedule(), 0);
    auto zones = w.calls_named("grayzone");
    ASSERT_EQ(zones.size(), 4u);
    const int32_t want[4][2] = {{4095, 0}, {5, 0}, {5, 0}, {4095, 0}};  // B, K of top, bottom, left, right
    for (int z = 0; z < 4; z++) {
        EXPECT_EQ(zones[z].args[1], want[z][0]);
        EXPECT_EQ(zones[z].args[2], want[z][1]);
    }
    EXPECT_EQ(w.calls_named("color_value")[0].args, (std::vector<int32_t>{0, 255}));
}

TEST_F(AwbModule, MetadataFieldsAndTheTuningRecordOnlyInTuningMode)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(prepare(), 0);
    grey_stats();
    ASSERT_EQ(schedule(), 0);  // loads the current statistics set
    ASSERT_EQ(schedule(), 0);  // and the previous one
    const uint8_t regions[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    cmd(AWB_CMD_REGIONS, regions);
    core_fakes::set_us(1000002);
    ASSERT_EQ(algo_ops_awb.update_md(h, nullptr, w.md.data()), 0);
    const awb_pt_t *cur = priv()->curr_pt;
    EXPECT_EQ(w.md16(104408), cur->wb_gain_param.R_gain);
    EXPECT_EQ(w.md16(104412), cur->wb_gain_param.B_gain);
    EXPECT_EQ(w.md16(104420), cur->wp_for_LSC.rg);
    EXPECT_EQ(w.md16(104424), cur->wp_for_cc.rg);
    EXPECT_EQ(w.md16(104428), cur->CCT);
    EXPECT_EQ(w.md32(104440), 1u);  // the clock: 1 s 2 us
    EXPECT_EQ(w.md32(104444), 2u);
    EXPECT_EQ(w.md32(104452), 0x04030201u);
    EXPECT_EQ(w.md32(104472), AWB_MODE_AUTO);
    // Block records: current count x 4096 + previous count.
    EXPECT_EQ(w.md32(112 + 8), 100u * 4096u + 100u);
    const awb_calib_t *c = reinterpret_cast<const awb_calib_t *>(w.chromatix.data() + ALGO_TUNING_AWB);
    EXPECT_EQ(w.md32(112), (uint32_t(c->light[7][0]) << 16) + c->light[7][0]);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(w.md.data()) + 148028, core()->awb_p.result.md, 800), 0);
    EXPECT_EQ(w.md32(152432), 0u);

    const int32_t on = 1;
    cmd(AWB_CMD_LPD_ENABLE, &on);
    ASSERT_EQ(algo_ops_awb.update_md(h, nullptr, w.md.data()), 0);
    EXPECT_EQ(w.md32(152432), cur->final_wp.rg);
    EXPECT_EQ(w.md32(152440), c->light[0][0]);      // calibration offset 0
    EXPECT_EQ(w.md32(152440 + 4 * 6), c->light[7][0]);  // offset 28
    EXPECT_EQ(w.md32(152512), cur->CCT);
    const int32_t off = 0;
    cmd(AWB_CMD_LPD_ENABLE, &off);
}

TEST_F(AwbModule, RequestTagsOfTheRightTypeAndCountOnly)
{
    ASSERT_EQ(init(), 0);
    std::vector<uint8_t> buf(METADATA_DATA_START + 4096, 0);
    isp_metadata_t *md = isp_metadata_create(buf.data(), static_cast<uint32_t>(buf.size()));
    ASSERT_NE(md, nullptr);
    const int32_t enable = 1, light = 5, gains[4] = {1, 2, 3, 4}, wp[2] = {300, 400};
    const uint8_t lock = 1;
    ASSERT_EQ(isp_metadata_set(md, 0x8002012a, &enable, 4, 1), 0);
    ASSERT_EQ(isp_metadata_set(md, 0x1000a, &lock, 1, 1), 0);
    ASSERT_EQ(isp_metadata_set(md, 0x8002012c, &light, 4, 1), 0);
    ASSERT_EQ(isp_metadata_set(md, 0x8002012d, gains, 4, 4), 0);
    ASSERT_EQ(isp_metadata_set(md, 0x80020131, wp, 4, 2), 0);
    ASSERT_EQ(algo_ops_awb.process_tag(h, md), 0);
    const awb_tag_settings_t &t = priv()->tags;
    EXPECT_EQ(t.enable, 1);
    EXPECT_EQ(t.awb_lock, 1);
    EXPECT_EQ(t.light, 5);
    EXPECT_EQ(t.gains[3], 4);
    EXPECT_EQ(t.white_point[1], 400);
    EXPECT_EQ(t.damping_enable, 0);
    isp_metadata_destroy(&md);
}

TEST_F(AwbModule, DampingCommandAndTuningUpdateReachTheCalibration)
{
    ASSERT_EQ(init(), 0);
    const int32_t damping[6] = {11, 12, 13, 14, 15, 16};
    cmd(SUBCMD_AWB_DAMPING_PARAM, damping);
    const awb_calib_t &cal = priv()->calib_data;
    EXPECT_EQ(cal.frame_weight, 11u);
    EXPECT_EQ(cal.hist_luma_range, 12u);
    EXPECT_EQ(cal.hist_luma_delta, 13u);
    EXPECT_EQ(cal.hist_wp_delta, 14u);
    EXPECT_EQ(cal.ae_steady_dbv, 15u);
    EXPECT_EQ(cal.hist_exp_range, 16u);

    // A tuning update is a copy into the calibration the core reads through
    // its pointer: what init derived from the old one (the core's copy of the
    // lights, its anchors) stays as init left it.
    ASSERT_EQ(prepare(), 0);
    const uint16_t light7 = core()->awb_p.light[7][0];
    const int32_t bv_mid = core()->awb_p.bv_mid;
    std::vector<uint8_t> tuning = w.chromatix;
    uint16_t moved = static_cast<uint16_t>(light7 + 100);
    std::memcpy(tuning.data() + ALGO_TUNING_AWB + 7 * 4, &moved, 2);
    // Anchors out of order: the frames that follow divide by none of their gaps.
    awb_calib_t *tc = reinterpret_cast<awb_calib_t *>(tuning.data() + ALGO_TUNING_AWB);
    tc->bv_max = 0;
    tc->bv_bright = tc->bv_mid = tc->bv_dark = -5000;
    ASSERT_EQ(algo_ops_awb.update_calibration(h, 0, tuning.data()), 0);
    EXPECT_EQ(cal.light[7][0], moved);
    EXPECT_EQ(cal.bv_max, 0);
    EXPECT_EQ(core()->awb_p.light[7][0], light7);
    EXPECT_EQ(core()->awb_p.bv_mid, bv_mid);
    grey_stats();
    for (int f = 0; f < 12; f++)
        ASSERT_EQ(schedule(), 0);
    EXPECT_NE(pt_gain().R_gain, 0);
}

// The handle made by the first init stays: a later init, whatever its
// instance, returns 0 and changes nothing.
TEST_F(AwbModule, RepeatedInitKeepsTheHandleForAnyInstance)
{
    ASSERT_EQ(init(), 0);
    algo_handle_t *const made = h;
    for (uint32_t i : {1u, ALGO_INST_NUM}) {
        EXPECT_EQ(algo_ops_awb.init(&h, i, &w.inst[1]), 0) << i;
        EXPECT_EQ(h, made) << i;
    }
    EXPECT_EQ(h->inst_map[1], nullptr) << "the repeated init stores nothing";
}

TEST_F(AwbModule, MissingPiecesAreRefused)
{
    uint8_t params[4] = {};
    EXPECT_EQ(algo_ops_awb.init(nullptr, 0, &w.inst[0]), -1);
    EXPECT_EQ(algo_ops_awb.init(&h, 0, nullptr), -1);
    EXPECT_EQ(algo_ops_awb.prepare(nullptr, &w.tab(0, 0), 0, 0, 0, 1), -1);
    EXPECT_EQ(algo_ops_awb.schedule(nullptr, w.pt.get(), w.tab_rows(), 0, 0, 0, 0), 1);
    EXPECT_EQ(algo_ops_awb.update_md(nullptr, nullptr, w.md.data()), -1);
    EXPECT_EQ(algo_ops_awb.process_cmd(nullptr, 20, params, nullptr), -1);
    EXPECT_EQ(awb_set_lock(nullptr, 1), -1);
    EXPECT_EQ(awb_update_pt(nullptr, w.pt.get()), -1);
    algo_handle_t *none = nullptr;
    EXPECT_EQ(algo_ops_awb.deinit(&none), -1);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(algo_ops_awb.process_cmd(h, 20, nullptr, nullptr), -1);
    EXPECT_EQ(awb_set_lock(h, 1), 0);
    EXPECT_EQ(priv()->af_lock, 1);
    uint16_t cols[32], rows[32];
    ASSERT_EQ(prepare(), 0);
    ASSERT_EQ(awb_get_blk_pos(h, cols, rows), 0);
    EXPECT_EQ(cols[0], core()->awb_p.blk_cen_col[0]);
    EXPECT_EQ(rows[31], core()->awb_p.blk_cen_row[31]);
}

}  // namespace
