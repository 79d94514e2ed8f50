// The AWB core's interface and intake: set-up from calibration and OTP,
// brightness, faces, green statistics, the debug record, gains, the flash
// helpers, and what bad calibration and garbage statistics do.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "algo/core/core_fakes.h"
#include "algo/core/lsc_tables.h"
#include "awb_world.h"

using namespace awb_world;

namespace {
struct AwbCore : ::testing::Test {
    Camera cam;
    void SetUp() override
    {
        core_fakes::reset();
        awb_fakes::reset();
    }
    void start()
    {
        cam.init();
        cam.prepare();
    }
    void put_face(uint32_t n, uint32_t f, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        cam.face[0] = static_cast<uint8_t>(n);
        const uint32_t v[4] = {x, y, w, h};
        std::memcpy(cam.face + 4 + 16 * f, v, sizeof v);
    }
    uint32_t faced_blocks(const awb_blk_stat_t *b)
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < AWB_BLOCKS; i++)
            n += b[i].face_w != 0;
        return n;
    }
};

TEST_F(AwbCore, BrightnessFromExposureAndGain)
{
    start();
    struct Row {
        float shutter;
        uint32_t base, gain;
        int32_t offset, want;
    };
    // The last two rows have no exposure or no gain: the previous Bv stands.
    const Row rows[] = {{33333.0f, 256, 256, 0, 3917},  {33333.0f, 256, 512, 0, 2893}, {16666.9f, 256, 256, 0, 4941},
                        {33333.0f, 256, 256, -500, 3417}, {0.5f, 256, 256, 0, 3417},     {33333.0f, 256, 0, 0, 3417}};
    awb_stats_in_t none{};
    for (const Row &r : rows) {
        cam.in().ae_shutter_us = r.shutter;
        cam.in().ae_iso_base = r.base;
        cam.in().ae_gain = r.gain;
        cam.calib->bv_offset = r.offset;
        awb_core_set_stats_info(&cam.p(), &cam.in(), &none, 0, cam.face);
        EXPECT_EQ(cam.p().Bv, r.want) << r.shutter << " " << r.gain << " " << r.offset;
    }
    EXPECT_EQ(count_lines("luma_avg:120, awb shutter: 33333(us), Gain:256, Bv:3917\n"), 1);
}

// A corrupted offset or an exposure of garbage: Bv saturates at the ends of
// its range and the exposure prints as the end of the printable one.
TEST_F(AwbCore, BrightnessOfExtremeOffsetsAndExposuresStaysInRange)
{
    start();
    struct Row {
        float shutter;
        uint32_t gain;
        int32_t offset, want;
        const char *shown;
    };
    const Row rows[] = {
        {33333.0f, 256, INT32_MAX, INT32_MAX, "awb shutter: 33333(us)"},
        {33333.0f, 256, INT32_MAX - 3917, INT32_MAX, "awb shutter: 33333(us)"},
        {4.0e9f, 65536, INT32_MIN, INT32_MIN, "awb shutter: 2147483647(us)"},
        {4.0e9f, 256, 0, -13360, "awb shutter: 2147483647(us)"},
    };
    awb_stats_in_t none{};
    for (const Row &r : rows) {
        core_fakes::lines().clear();
        cam.in().ae_shutter_us = r.shutter;
        cam.in().ae_gain = r.gain;
        cam.calib->bv_offset = r.offset;
        awb_core_set_stats_info(&cam.p(), &cam.in(), &none, 0, cam.face);
        EXPECT_EQ(cam.p().Bv, r.want) << r.shutter << " " << r.offset;
        EXPECT_EQ(count_lines(r.shown), 1) << joined_lines();
    }
    // The frame's own print of the exposure: saturated, 0 when not a number.
    cam.calib->bv_offset = 0;
    Scene s = grey_scene(700, 600);
    const struct {
        float shutter;
        const char *shown;
    } frames[] = {{4.0e9f, "AE_Shutter:2147483647(us)"}, {-4.0e9f, "AE_Shutter:-2147483648(us)"},
                  {std::nanf(""), "AE_Shutter:0(us)"}, {33333.9f, "AE_Shutter:33333(us)"}};
    for (const auto &fr : frames) {
        core_fakes::lines().clear();
        cam.in().ae_shutter_us = fr.shutter;
        cam.frame(s);
        EXPECT_EQ(count_lines(fr.shown), 1) << fr.shutter;
    }
}

TEST_F(AwbCore, AeHistoryKeepsTheNewest25AndJudgesSteadiness)
{
    start();
    for (int32_t k = 0; k < 30; k++)
        update_aec_history(k < 27 ? 1000 : 1000 + 60 * (k - 26), static_cast<uint16_t>(k), &cam.p());
    EXPECT_EQ(cam.p().ae_hist_n, 25u);
    EXPECT_EQ(cam.p().ae_hist_luma[0], 5);
    EXPECT_EQ(cam.p().ae_hist_luma[24], 29);
    // Steps of 60 against ae_steady_dbv 50.
    EXPECT_EQ(awb_find_ae_status(&cam.p(), 3), 0u);
    update_aec_history(1180 + 10, 30, &cam.p());
    EXPECT_EQ(awb_find_ae_status(&cam.p(), 1), 1u);
    EXPECT_EQ(awb_find_ae_status(&cam.p(), 25), 0u);
}

// The OTP shift of block sums: (sum x gain + 512) >> 10 on the first 256
// records, the rest and the other fields untouched.
TEST_F(AwbCore, BlockSumsShiftedByTheOtpGainsOnTheFirstQuarter)
{
    start();
    awb_core_state_t &p = cam.p();
    p.awb_otp_gain.rg_val = 1536;
    p.awb_otp_gain.bg_val = 683;
    std::vector<awb_blk_stat_t> blk(AWB_BLOCKS);
    for (awb_blk_stat_t &b : blk) {
        b.sum_rg = 1000;
        b.sum_bg = 0xffffffffu;
        b.count = 7;
    }
    awb_blk_info_shift_by_OTP(&p, blk.data());
    EXPECT_EQ(blk[0].sum_rg, 1500u);
    EXPECT_EQ(blk[255].sum_rg, 1500u);
    EXPECT_EQ(blk[255].sum_bg, static_cast<uint32_t>((0xffffffffull * 683 + 512) >> 10));
    EXPECT_EQ(blk[255].count, 7);
    EXPECT_EQ(blk[256].sum_rg, 1000u);
    EXPECT_EQ(blk[1023].sum_bg, 0xffffffffu);
}

TEST_F(AwbCore, OtpCorrectionAgainstTheGoldenModule)
{
    struct Row {
        uint16_t otp[4];
        uint16_t rg, bg;
        bool logged;
    };
    const Row rows[] = {
        {{512, 1024, 512, 1024}, 1024, 1024, false},
        {{1024, 1024, 512, 1024}, 2048, 1024, false},
        {{512, 1024, 256, 1024}, 1024, 512, false},
        {{600, 1000, 450, 1000}, 1228, 921, false},
        // A zero value cannot be divided by: no correction.
        {{0, 1024, 512, 1024}, 1024, 1024, true},
        {{512, 0, 512, 1024}, 1024, 1024, true},
        // A module G/R or G/B below 1/4096 is 0 as well.
        {{8192, 1, 512, 1024}, 1024, 1024, true},
        {{512, 1024, 8192, 1}, 1024, 1024, true},
    };
    for (const Row &r : rows) {
        core_fakes::reset();
        Camera c;
        std::memcpy(c.in().otp, r.otp, sizeof r.otp);
        c.init();
        EXPECT_EQ(c.p().awb_otp_gain.rg_val, r.rg) << r.otp[0];
        EXPECT_EQ(c.p().awb_otp_gain.bg_val, r.bg) << r.otp[2];
        EXPECT_EQ(count_lines("AWB OTP or golden value 0"), r.logged ? 1 : 0);
    }
}

TEST_F(AwbCore, InitRepairsTheBrightnessAnchorsInTheCalibration)
{
    cam.calib->bv_dark = 5000;
    cam.calib->bv_mid = 4000;
    cam.calib->bv_bright = 3000;
    cam.calib->bv_max = 2000;
    cam.init();
    EXPECT_EQ(cam.calib->bv_max, 4000);
    EXPECT_EQ(cam.calib->bv_bright, 5000);
    EXPECT_EQ(cam.calib->bv_mid, 6000);
    EXPECT_EQ(cam.p().bv_bright_plus, 7000);
    EXPECT_EQ(cam.p().bv_midhigh, 5500);
    EXPECT_EQ(cam.p().bv_low, (6000 + 2 * 5000) / 3);
    EXPECT_EQ(count_lines("AWB_init end!!\n"), 1);
}

// A corrupted block's anchors near the top of the range: the derived levels
// stay between the anchors (and the repairs saturate) instead of wrapping.
TEST_F(AwbCore, AnchorsNearTheEndOfTheRangeGiveLevelsBetweenThem)
{
    cam.calib->bv_dark = INT32_MAX - 10;
    cam.calib->bv_mid = INT32_MAX - 5;
    cam.calib->bv_bright = INT32_MAX - 500;
    cam.calib->bv_max = 0;
    cam.init();
    EXPECT_EQ(cam.calib->bv_bright, INT32_MAX);   // repaired to mid + 1000
    EXPECT_EQ(cam.calib->bv_max, INT32_MAX);      // repaired to the old bright + 1000
    EXPECT_EQ(cam.p().bv_bright_plus, INT32_MAX);
    EXPECT_EQ(cam.p().bv_midhigh, INT32_MAX - 3);
    EXPECT_EQ(cam.p().bv_low, INT32_MAX - 9);   // (mid + 2 dark) / 3 = INT32_MAX - 8.33, truncated
}

TEST_F(AwbCore, RegConfigReordersTheCalibrationsFields)
{
    start();
    struct Row {
        uint32_t index;
        uint16_t base;
    };
    const Row rows[] = {{0, 200}, {1, 100}, {7, 100}};
    for (const Row &r : rows) {
        awb_reg_config_t c{};
        EXPECT_EQ(awb_core_get_reg_config(&cam.p(), &c, r.index), 0);
        const uint16_t want[10] = {static_cast<uint16_t>(r.base + 9), static_cast<uint16_t>(r.base + 8), r.base,
                                   static_cast<uint16_t>(r.base + 1), static_cast<uint16_t>(r.base + 2),
                                   static_cast<uint16_t>(r.base + 3), static_cast<uint16_t>(r.base + 4),
                                   static_cast<uint16_t>(r.base + 5), static_cast<uint16_t>(r.base + 6),
                                   static_cast<uint16_t>(r.base + 7)};
        EXPECT_EQ(std::memcmp(&c, want, sizeof want), 0) << r.index;
    }
}

TEST_F(AwbCore, DebugRecordHeadEvenWithoutAWhitePoint)
{
    start();
    Scene empty;
    for (int f = 0; f < 3; f++) {
        cam.frame(empty);
        const uint8_t head[8] = {0xff, 0xff, 0xff, 0xff, 0x41, 0x57, 0x42, 0x01};
        EXPECT_EQ(std::memcmp(cam.p().result.md, head, 8), 0);
        uint16_t otp[2];
        std::memcpy(otp, cam.p().result.md + 10, 4);
        EXPECT_EQ(otp[0], 1024);
        EXPECT_EQ(otp[1], 1024);
        EXPECT_EQ(cam.p().blk_list->n, 0);
        EXPECT_EQ(cam.p().result.wp_valid, 0);
    }
    // No grey cell and a dark frame: the first frame takes the start light, later ones the old white point.
    EXPECT_EQ(cam.p().result.old_wp[0], cam.calib->light[7][0]);
    EXPECT_EQ(count_lines("No white point found, use old WP\n"), 1);
    EXPECT_EQ(cam.p().nFrame, 3u);
}

TEST_F(AwbCore, GainsAreClampedTo1024To4095)
{
    struct Row {
        uint16_t in, out;
    };
    const Row rows[] = {{0, 1024}, {1023, 1024}, {1024, 1024}, {2000, 2000}, {4095, 4095}, {4096, 4095}, {65535, 4095}};
    for (const Row &r : rows) {
        uint16_t g[4] = {r.in, r.in, r.in, r.in};
        awb_clamp_output_gain(g);
        EXPECT_EQ(g[0], r.out) << r.in;
        EXPECT_EQ(g[3], r.out) << r.in;
    }
    // A black level of 3/4 of the range quadruples every gain: all end at the ceiling.
    for (uint16_t &b : cam.in().blc)
        b = 0x3000;
    start();
    uint16_t rg, bg;
    sensor_wp(3000, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    cam.frame(s);
    for (uint16_t g : cam.p().result.gain)
        EXPECT_EQ(g, 4095);
}

// A black level at the top of the range (0x4000, whose factor would divide
// by zero) takes the largest factor; one above it a negative factor, its
// gain held at 0 and then clamped. The gain filter runs for every channel.
TEST_F(AwbCore, BlackLevelAtOrBeyondTheRangeStillGivesGains)
{
    start();
    uint16_t rg, bg;
    sensor_wp(5000, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    cam.frame(s);
    const awb_result_t before = cam.p().result;
    uint32_t resume_before[4];
    std::memcpy(resume_before, cam.p().resume_gain, sizeof resume_before);
    cam.in().blc[2] = 0x4000;
    sensor_wp(3000, &rg, &bg);
    Scene s2 = grey_scene(rg, bg);
    cam.frame(s2);
    cam.frame(s2);
    EXPECT_EQ(cam.p().result.gain[2], 4095);
    EXPECT_NE(std::memcmp(cam.p().resume_gain, resume_before, sizeof resume_before), 0);
    EXPECT_NE(cam.p().result.gain[0], before.gain[0]);
    cam.in().blc[2] = 0x4001;
    cam.frame(s2);
    EXPECT_EQ(cam.p().result.gain[2], 1024);
    wb_gain_param g{1024, 1024, 1024, 1024};
    wp_for_cc wp{};
    EXPECT_EQ(awb_core_get_gain_for_flash(&cam.p(), &cam.in(), &g, &wp), 0);
    EXPECT_EQ(g.b, 0);
}

TEST_F(AwbCore, FlashHelpers)
{
    start();
    wb_gain_param g{1024, 1024, 1024, 1024};
    wp_for_cc wp{};
    EXPECT_EQ(awb_core_get_gain_for_flash(&cam.p(), &cam.in(), &g, &wp), 0);
    EXPECT_EQ(wp.rg, 1024);
    EXPECT_EQ(wp.bg, 1024);
    EXPECT_EQ(g.r, 1024);
    EXPECT_EQ(g.gr, 1024);
    EXPECT_EQ(g.b, 1024);
    EXPECT_EQ(g.gb, 1024);
    wb_gain_param g2{2048, 1024, 1536, 1024};
    (void)awb_core_get_gain_for_flash(&cam.p(), &cam.in(), &g2, &wp);
    EXPECT_EQ(wp.rg, 512);
    EXPECT_EQ(wp.bg, 682);
    EXPECT_EQ(g2.r, 2048);
    EXPECT_EQ(g2.b, 1538);

    float rg = -1, bg = -1;
    EXPECT_EQ(awb_core_get_rgbg_cal_for_flash(&cam.p(), &rg, &bg), 0);
    EXPECT_EQ(rg, 0.0f);
    EXPECT_EQ(bg, 0.0f);
    Scene s = grey_scene(700, 600);
    cam.frame(s);
    (void)awb_core_get_rgbg_cal_for_flash(&cam.p(), &rg, &bg);
    EXPECT_FLOAT_EQ(rg, 700.0f / 1024);
    EXPECT_FLOAT_EQ(bg, 600.0f / 1024);
    EXPECT_EQ(awb_core_get_rgbg_cal_for_flash(nullptr, &rg, &bg), -1);
    EXPECT_EQ(count_lines("awb_core_get_rgbg_cal_for_flash, awb_p is NULL!"), 1);

    const wb_gain_param saved{1500, 1024, 1800, 1024};
    EXPECT_EQ(awb_core_set_resume_gain(&cam.p(), &saved), 0);
    EXPECT_EQ(cam.p().resume_gain[0], 1500u);
    EXPECT_EQ(cam.p().resume_gain[2], 1800u);
}

// A slave camera takes the other camera's result with its white points moved
// by the ratio of the two calibrations' reference lights (1, 7, 4) and
// computes its own gains; a slave without shifts keeps the white points.
TEST_F(AwbCore, SlaveFollowsTheOtherCameraShiftedByTheCalibrations)
{
    start();
    auto other = std::make_unique<awb_calib_t>(*cam.calib);
    for (uint32_t l : {1u, 7u, 4u})
        other->light[l][0] = static_cast<uint16_t>(2 * other->light[l][0]);
    awb_result_t master{};
    master.light = 7;
    master.final_wp[0] = 800;
    master.final_wp[1] = 600;
    master.cc_wp[0] = 700;
    master.cc_wp[1] = 500;
    master.CCT = 5000;
    master.md[3] = 0x5a;

    Camera fresh;   // no shifts derived yet
    fresh.init();
    fresh.prepare();
    EXPECT_EQ(awb_core_exec_slave(&fresh.in(), &fresh.p(), &master), 0);
    EXPECT_EQ(fresh.p().result.final_wp[0], 800);
    EXPECT_EQ(fresh.p().result.final_wp[1], 600);

    EXPECT_EQ(awb_core_init_slave_extra(&cam.p(), other.get()), 0);
    EXPECT_EQ(cam.p().slave_shift[0], 2048);
    EXPECT_EQ(cam.p().slave_shift[1], 1024);
    EXPECT_EQ(awb_core_exec_slave(&cam.in(), &cam.p(), &master), 0);
    const awb_result_t &r = cam.p().result;
    EXPECT_EQ(r.final_wp[0], 400);
    EXPECT_EQ(r.final_wp[1], 600);
    EXPECT_EQ(r.cc_wp[0], 350);
    EXPECT_EQ(r.cc_wp[1], 500);
    EXPECT_EQ(r.CCT, 5000);
    EXPECT_EQ(r.light, 7);
    EXPECT_EQ(r.md[3], 0x5a);
    EXPECT_EQ(count_lines("wp:400, 600; slave_awb_shift:2048, 1024\n"), 1);
    uint16_t own[4];
    rgb_gain_value_proc(&cam.p(), r.final_wp, cam.in().blc, 0, own);
    EXPECT_EQ(std::memcmp(own, r.gain, sizeof own), 0);
    EXPECT_EQ(awb_core_init_slave_extra(&cam.p(), nullptr), -1);
}

// The white point of the blocks reaching into a region: blocks 8 to 11 of
// rows 8 to 11 hold another colour; a region inside them by 10 pixels on
// each side takes exactly those.
TEST_F(AwbCore, CustomRegionAveragesTheBlocksReachingIntoIt)
{
    start();
    Scene s = grey_scene(700, 600);
    for (uint32_t r = 8; r < 12; r++)
        for (uint32_t c = 8; c < 12; c++) {
            s.plane[1][r * 32 + c] = 400 * 100;
            s.plane[2][r * 32 + c] = 800 * 100;
        }
    cam.frame(s);
    const awb_region_t region{8 * 128 + 10, 8 * 96 + 10, 4 * 128 - 20, 4 * 96 - 20};
    wb_gain_param g{};
    wp_for_cc wp{};
    awb_core_custom_region_awb(&cam.in(), &cam.p(), &region, &g, &wp);
    EXPECT_EQ(wp.rg, 400);
    EXPECT_EQ(wp.bg, 800);
    // 1024 x 1024 / 400 and / 800, black levels 0.
    EXPECT_EQ(g.r, 2621);
    EXPECT_EQ(g.gr, 1024);
    EXPECT_EQ(g.b, 1311);
    EXPECT_EQ(g.gb, 1024);
    EXPECT_EQ(count_lines("awb_gain for self-defined AWB: 2621, 1024, 1311\n"), 1);

    // A white point far off the grey gives gains above the range: clamped.
    for (uint32_t i = 0; i < AWB_BLOCKS; i++)
        s.plane[1][i] = 100 * 100;
    cam.frame(s);
    awb_core_custom_region_awb(&cam.in(), &cam.p(), &region, &g, &wp);
    EXPECT_EQ(wp.rg, 100);
    EXPECT_EQ(g.r, 4095);

    // An empty region: the current white point and gains.
    const awb_region_t none{100, 100, 0, 0};
    awb_core_custom_region_awb(&cam.in(), &cam.p(), &none, &g, &wp);
    EXPECT_EQ(wp.rg, cam.p().result.cc_wp[0]);
    EXPECT_EQ(wp.bg, cam.p().result.cc_wp[1]);
    EXPECT_EQ(g.r, cam.p().result.gain[0]);
    EXPECT_EQ(g.b, cam.p().result.gain[2]);
}

TEST_F(AwbCore, GainsFromAFileName)
{
    struct Case {
        const char *name;
        bool taken;
        uint16_t r, g, b;
    };
    const Case cases[] = {
        {"IMG_AWB_1500_1024_1800.jpg", true, 1500, 1024, 1800},
        {"x_AWB_1-4095-7", true, 1, 4095, 7},
        {"IMG_AWB_0_1024_1800.jpg", false, 0, 0, 0},
        {"IMG_AWB_4096_1024_1800.jpg", false, 0, 0, 0},
        {"IMG_AWB_4294968796_1024_1800.jpg", false, 0, 0, 0},   // 2^32 + 1500 does not wrap into the range
        {"IMG_AWB_1500_1024", false, 0, 0, 0},
        {"IMG_AWB__1024_1800.jpg", false, 0, 0, 0},
        {"IMG_1500_1024_1800.jpg", false, 0, 0, 0},
    };
    int taken = 0, unmarked = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wb_gain_param g{11, 22, 33, 44};
        calc_awb_gain_from_filename(c.name, &g);
        if (c.taken) {
            taken++;
            EXPECT_EQ(g.r, c.r);
            EXPECT_EQ(g.gr, c.g);
            EXPECT_EQ(g.b, c.b);
            EXPECT_EQ(g.gb, c.g);
        } else {
            EXPECT_EQ(g.r, 11);
            EXPECT_EQ(g.gb, 44);
        }
        unmarked += std::strstr(c.name, "_AWB_") == nullptr;
    }
    EXPECT_EQ(count_lines("USE FILENAME AWB gain info!!!!!!!\n"), taken);
    EXPECT_EQ(count_lines("!!!!!!!!!!!!!!!!!!!!NO AWB gain from filename!!!!!!!!!!!!!!!!!\n"), unmarked);
}

TEST_F(AwbCore, FaceWeights)
{
    start();
    awb_blk_stat_t *b = cam.p().stat_prev;
    struct Row {
        uint32_t count;
        bool weighted;
    };
    // The record holds 17 faces; larger counts are not faces.
    const Row rows[] = {{1, true}, {17, true}, {18, false}, {20, false}, {21, false}};
    for (const Row &r : rows) {
        std::memset(cam.face, 0, sizeof cam.face);
        for (uint32_t f = 0; f < 17; f++)
            put_face(r.count, f, 1024, 768, 512, 512);
        awb_set_face_region(&cam.in(), r.count, cam.face, b);
        EXPECT_EQ(faced_blocks(b) != 0, r.weighted) << r.count;
    }
    // Two faces over one block: the first face in order decides.
    std::memset(cam.face, 0, sizeof cam.face);
    put_face(2, 0, 1024, 768, 512, 512);
    put_face(2, 1, 1024 + 128, 768 + 96, 128, 96);
    awb_set_face_region(&cam.in(), 2, cam.face, b);
    const uint8_t both = b[9 * 32 + 9].face_w;
    put_face(1, 0, 1024, 768, 512, 512);
    awb_set_face_region(&cam.in(), 1, cam.face, b);
    EXPECT_EQ(b[9 * 32 + 9].face_w, both);
    EXPECT_GT(both, 0);
    // A frame without faces drops the stored ones at once.
    Scene s = grey_scene(700, 600);
    cam.frame(s);
    EXPECT_EQ(cam.p().face_rec[0], 1);
    cam.face[0] = 0;
    cam.frame(s);
    EXPECT_EQ(cam.p().face_rec[0], 0);
    EXPECT_EQ(faced_blocks(cam.p().stat_cur), 0u);
    // A record with a count the face weights do not take (21) is still a
    // record with faces: it is stored and the no-face count restarts.
    put_face(21, 0, 1024, 768, 512, 512);
    cam.frame(s);
    EXPECT_EQ(cam.p().face_rec[0], 21);
    EXPECT_EQ(cam.p().no_face_frames, 0u);
    EXPECT_EQ(faced_blocks(cam.p().stat_cur), 0u);
}

TEST_F(AwbCore, GreenStatisticsOfAHundredPercentOrMoreAreNotTaken)
{
    start();
    const uint32_t px = (4096 * 3072) >> 4;
    struct Row {
        uint32_t count;
        uint32_t want_ratio;
    };
    const Row rows[] = {{px / 2, 50}, {px, 50}, {px * 2, 50}, {px / 4, 25}, {0, 0}};
    for (const Row &r : rows) {
        Scene s = grey_scene(700, 600);
        s.count_g = r.count;
        s.sum_rg_g = 600 * r.count;
        s.sum_bg_g = 700 * r.count;
        const awb_stats_in_t v = s.view();
        awb_core_set_stats_info(&cam.p(), &cam.in(), &v, 0, cam.face);
        EXPECT_EQ(cam.p().green.ratio, r.want_ratio) << r.count;
    }
}

TEST_F(AwbCore, ManualLightOverridesTheWhitePointButNotTheCct)
{
    start();
    uint16_t rg, bg;
    sensor_wp(5000, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    cam.frame(s);
    const uint16_t cct = cam.p().result.CCT;
    cam.in().manual_light = 4;
    cam.frame(s);
    EXPECT_EQ(cam.p().result.final_wp[0], cam.calib->light[4][0]);
    EXPECT_EQ(cam.p().result.cc_wp[1], cam.calib->light[4][1]);
    EXPECT_EQ(cam.p().result.CCT, cct);
    EXPECT_EQ(count_lines("Set manual AWB light 4"), 1);

    // Past the 17 lights the word at offset 4k is whatever the calibration
    // holds there (k 20: the first two brightness weights of light 0, at offset 80).
    auto word = [&](uint32_t k, uint32_t half) {
        uint16_t v;
        memcpy(&v, reinterpret_cast<const uint8_t *>(cam.calib.get()) + 4 * k + 2 * half, sizeof v);
        return v;
    };
    for (uint32_t k : {17u, 20u, 22u, static_cast<uint32_t>(sizeof(awb_calib_t) / 4 - 1)}) {
        SCOPED_TRACE(k);
        cam.in().manual_light = k;
        cam.frame(s);
        EXPECT_EQ(cam.p().result.final_wp[0], word(k, 0));
        EXPECT_EQ(cam.p().result.final_wp[1], word(k, 1));
        EXPECT_EQ(cam.p().result.cc_wp[0], word(k, 0));
        EXPECT_EQ(cam.p().result.cc_wp[1], word(k, 1));
        EXPECT_EQ(count_lines("Set manual AWB light " + std::to_string(k) + ", (" + std::to_string(word(k, 0)) + ", " +
                              std::to_string(word(k, 1)) + ")"),
                  1);
    }
    // A word past the calibration block does not exist: the automatic point stays.
    cam.in().manual_light = AWB_MANUAL_AUTO;
    cam.frame(s);
    const uint16_t auto_rg = cam.p().result.final_wp[0];
    cam.in().manual_light = sizeof(awb_calib_t) / 4;
    cam.frame(s);
    EXPECT_EQ(cam.p().result.final_wp[0], auto_rg);
    EXPECT_EQ(count_lines("Set manual AWB light " + std::to_string(sizeof(awb_calib_t) / 4)), 0);
}

TEST_F(AwbCore, UserCctPutsTheWhitePointOnTheLine)
{
    start();
    EXPECT_EQ(awb_core_set_user_CCT(&cam.in(), &cam.p(), 4000, 0), 0);
    uint16_t rg, bg;
    sensor_wp(4000, &rg, &bg);
    EXPECT_NEAR(cam.p().result.final_wp[0], rg, 15);
    EXPECT_NEAR(cam.p().result.final_wp[1], bg, 15);
    EXPECT_EQ(cam.p().result.CCT, 4000);
    EXPECT_NEAR(cam.p().result.gain[0], 1024.0 * 1024 / rg, 1024.0 * 1024 / rg * 0.03);
}

// A user CCT from the application processor past the result's 16-bit field
// holds at its top, as the line search already takes it, instead of its low
// bits (70,000 K read as 4,464 K).
TEST_F(AwbCore, UserCctPastSixteenBitsHoldsAtTheTop)
{
    start();
    ASSERT_EQ(awb_core_set_user_CCT(&cam.in(), &cam.p(), 65535, 0), 0);
    const awb_result_t top = cam.p().result;
    ASSERT_EQ(awb_core_set_user_CCT(&cam.in(), &cam.p(), 70000, 0), 0);
    EXPECT_EQ(cam.p().result.CCT, 65535);
    EXPECT_EQ(cam.p().result.final_wp[0], top.final_wp[0]);
    EXPECT_EQ(cam.p().result.final_wp[1], top.final_wp[1]);
}

// The debug record carries the gains of the user CCT, set after a frame's
// estimation, not the automatic ones of that frame.
TEST_F(AwbCore, UserCctGainsReachTheDebugRecord)
{
    start();
    uint16_t rg, bg;
    sensor_wp(6500, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    cam.frame(s);
    ASSERT_EQ(awb_core_set_user_CCT(&cam.in(), &cam.p(), 2800, 0), 0);
    const awb_result_t &res = cam.p().result;
    auto md16 = [&](uint32_t off) { return static_cast<uint16_t>(res.md[off] | res.md[off + 1] << 8); };
    EXPECT_EQ(md16(518), res.gain[0]);
    EXPECT_EQ(md16(520), res.gain[1]);
    EXPECT_EQ(md16(522), res.gain[2]);
}

TEST_F(AwbCore, CctOfTheLineWhenThePolynomialIsSwitchedOff)
{
    cam.calib->x_poly[0] = 99.0f;
    start();
    uint16_t rg, bg;
    sensor_wp(5000, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    cam.frame(s);
    EXPECT_EQ(count_lines("dist_to_CT_curve"), 1);
    EXPECT_EQ(count_lines("delta_uv:"), 0);
}

TEST_F(AwbCore, BvAboveTheMaximumIsClamped)
{
    start();
    cam.in().ae_shutter_us = 100.0f;
    cam.in().ae_gain = 64;
    Scene s = grey_scene(700, 600);
    cam.frame(s);
    EXPECT_EQ(cam.p().result.Bv, cam.calib->bv_max);
    EXPECT_EQ(count_lines("error! EI_value="), 1);
}

// Values that only switch a detector off, or divide only on some paths where
// they are guarded (a radius, the colour-checker pull, the foliage contrast
// range and full green ratio, the grid and special-colour steps, the luma
// cap), are no reason to stop the estimation: frames go on counting and the
// white point follows the scene.
TEST_F(AwbCore, ACalibrationThatSwitchesADetectorOffKeepsEstimating)
{
    struct Mut {
        const char *what;
        void (*apply)(awb_calib_t *);
    };
    const Mut muts[] = {
        {"sky contrast 0", [](awb_calib_t *c) { c->sky_d_max = 0; }},
        {"sky luma at the top", [](awb_calib_t *c) { c->sky_luma_min = 4095; }},
        {"sky luma above the top", [](awb_calib_t *c) { c->sky_luma_min = 5000; }},
        {"foliage Bv range empty", [](awb_calib_t *c) { c->green_bv_high = c->green_bv_low; }},
        {"radius 0", [](awb_calib_t *c) { c->ref_radius = 0; }},
        {"colour-checker pull 101", [](awb_calib_t *c) { c->cc_pull = 101; }},
        {"full green ratio 0", [](awb_calib_t *c) { c->green_ratio_full = 0; }},
        {"foliage contrast range empty", [](awb_calib_t *c) { c->green_ctrst_high = c->green_ctrst_low; }},
        {"grid step 0", [](awb_calib_t *c) { c->prob_map_step = 0; }},
        {"special-colour step 0", [](awb_calib_t *c) { c->sc_step = 0; }},
        {"luma cap 0", [](awb_calib_t *c) { c->luma_cap = 0; }},
    };
    start();
    uint16_t rg, bg;
    sensor_wp(5000, &rg, &bg);
    for (const Mut &m : muts) {
        SCOPED_TRACE(m.what);
        core_fakes::lines().clear();
        fill_calib(cam.calib.get());
        m.apply(cam.calib.get());
        EXPECT_EQ(awb_core_update_calib(&cam.in(), &cam.p()), 0);
        const uint32_t n0 = cam.p().nFrame;
        Scene s = grey_scene(rg, bg);
        cam.frame(s);
        cam.frame(s);
        EXPECT_EQ(cam.p().nFrame, n0 + 2);
        EXPECT_NE(cam.p().result.gain[0], 0);
    }
}

TEST_F(AwbCore, ATuningUpdateRebuildsTheLineAndRepairsTheAnchors)
{
    start();
    const uint16_t before = cam.p().line[0][0];
    for (uint32_t i = 0; i < AWB_LIGHTS; i++)
        cam.calib->light[i][0] = static_cast<uint16_t>(cam.calib->light[i][0] + 50);
    cam.calib->bv_max = 0;
    EXPECT_EQ(awb_core_update_calib(&cam.in(), &cam.p()), 0);
    EXPECT_EQ(cam.p().line[0][0], before + 50);
    EXPECT_EQ(cam.p().light[3][0], cam.calib->light[3][0]);
    EXPECT_EQ(cam.calib->bv_max, cam.calib->bv_bright + 1000);
}

// A second init of the same context starts the lock and the light debounce
// afresh: the locked white point and light, the current and pending light go
// with the flags and counters.
TEST_F(AwbCore, ASecondInitClearsTheLockAndTheLightDebounce)
{
    start();
    awb_core_state_t &p = cam.p();
    p.lock_wp[0] = p.lock_wp[1] = 700;
    p.lock_light = 5;
    p.is_locked = 1;
    p.lock_hunt = 3;
    p.lock_frames = 9;
    p.cur_light = 4;
    p.pend_light = 6;
    p.pending = 1;
    p.pend_cnt = 2;
    cam.init();
    EXPECT_EQ(p.lock_wp[0], 0);
    EXPECT_EQ(p.lock_wp[1], 0);
    EXPECT_EQ(p.lock_light, 0);
    EXPECT_EQ(p.is_locked, 0);
    EXPECT_EQ(p.lock_hunt, 0);
    EXPECT_EQ(p.lock_frames, 0);
    EXPECT_EQ(p.cur_light, 0);
    EXPECT_EQ(p.pend_light, 0);
    EXPECT_EQ(p.pending, 0);
    EXPECT_EQ(p.pend_cnt, 0);
}

TEST_F(AwbCore, DeinitGivesBackTheBlocksAndDestroysTheMutex)
{
    start();
    const int destroyed = awb_fakes::destroyed();
    EXPECT_EQ(awb_core_deinit(&cam.p()), 0);
    EXPECT_EQ(awb_fakes::destroyed(), destroyed + 1);
    EXPECT_EQ(cam.p().pool_head.size, AWB_POOL_SIZE);
    EXPECT_EQ(cam.p().pool_head.higher, nullptr);
    EXPECT_EQ(cam.p().pool_head.used, 0u);
}

// Statistics, faces and geometry of random bytes, frame after frame: no
// division by zero, no read outside the records, gains always within range.
TEST_F(AwbCore, GarbageStatisticsAndGeometry)
{
    start();
    std::mt19937 rng(1234);
    auto r32 = [&] { return static_cast<uint32_t>(rng()); };
    for (int f = 0; f < 120; f++) {
        Scene s;
        const int kind = f % 4;
        for (uint32_t k = 0; k < 5; k++)
            for (uint32_t i = 0; i < AWB_BLOCKS; i++)
                s.plane[k][i] = kind == 0 ? r32() : (kind == 1 ? r32() % 4096 : (kind == 2 ? 0 : r32() % 3));
        s.count_g = kind == 0 ? r32() : r32() % 1000;
        s.sum_rg_g = r32();
        s.sum_bg_g = r32();
        for (uint8_t &b : cam.face)
            b = static_cast<uint8_t>(r32());
        cam.face[0] = static_cast<uint8_t>(r32() % 24);
        awb_input_t &in = cam.in();
        if (f % 10 == 9) {
            in.blk_rows = r32() % 64;
            in.blk_cols = r32() % 64;
            in.frame_width = r32() % 9000;
            in.frame_height = r32() % 9000;
            for (uint32_t k = 0; k < 32; k++) {
                in.blk_height[k] = r32() % 300;
                in.blk_width[k] = r32() % 300;
            }
            awb_core_prepare(&cam.p(), &in);
        }
        in.ae_shutter_us = static_cast<float>(r32() % 200000);
        in.ae_gain = r32() % 4096;
        in.ae_luma = static_cast<uint16_t>(r32());
        cam.p().stat_split = f > 10;
        const awb_stats_in_t v = s.view();
        awb_core_set_stats_info(&cam.p(), &in, &v, r32() % 2, cam.face);
        awb_core_exec(&in, &cam.p());
        for (uint16_t g : cam.p().result.gain) {
            EXPECT_GE(g, 1024);
            EXPECT_LE(g, 4095);
        }
    }
    EXPECT_EQ(awb_fakes::held(), 0);
    EXPECT_EQ(cam.p().pool_head.higher != nullptr, true);
}
}  // namespace

namespace {
// Calibration blocks of random bytes (a corrupted tuning file): set-up and
// frames neither divide by zero nor leave the records.
TEST_F(AwbCore, GarbageCalibration)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 12; round++) {
        Camera c;
        auto *raw = reinterpret_cast<uint8_t *>(c.calib.get());
        for (uint32_t i = 0; i < sizeof(awb_calib_t); i++)
            raw[i] = static_cast<uint8_t>(rng());
        // Half the rounds keep the float polynomials finite.
        if (round % 2 == 0)
            for (uint32_t k = 0; k < 6; k++) {
                c.calib->x_poly[k] = static_cast<float>(static_cast<int32_t>(rng() % 2000) - 1000) / 1000.0f;
                c.calib->y_poly[k] = static_cast<float>(static_cast<int32_t>(rng() % 2000) - 1000) / 1000.0f;
            }
        for (uint32_t k = 0; k < 4; k++)
            c.in().otp[k] = static_cast<uint16_t>(rng());
        c.in().manual_light = rng() % 40;
        c.init();
        c.prepare();
        for (int f = 0; f < 4; f++) {
            Scene s = grey_scene(static_cast<uint16_t>(rng() % 2048), static_cast<uint16_t>(rng() % 2048),
                                 rng() % 4096, rng() % 200);
            c.p().stat_split = f > 1;
            c.frame(s);
            (void)awb_core_set_user_CCT(&c.in(), &c.p(), rng() % 20000, 0);
        }
        EXPECT_EQ(awb_fakes::held(), 0);
        EXPECT_EQ(awb_core_deinit(&c.p()), 0);
    }
}
}  // namespace

namespace {
uint32_t used_blocks(const awb_core_state_t &p)
{
    uint32_t n = 0;
    for (const awb_mem_blk_t *b = &p.pool_head; b != nullptr; b = b->higher)
        n += b->used;
    return n;
}

// The lens-shading white point comes from the colour-shading estimate, which
// takes its work buffers from the core's pool; every frame gives them back.
TEST_F(AwbCore, ColourShadingEstimateRunsFromTheSecondFrameOnThePool)
{
    auto lsc = std::make_unique<lsc_fw_out>();
    ref_out_init(lsc.get());
    cam.calib->acs.flat_div = 4;
    cam.calib->acs.min_votes = 1;
    cam.calib->acs.steady_thr = 100;
    cam.calib->acs.cct_high = 6000;
    cam.calib->acs.cct_low = 3000;
    for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++) {
        cam.calib->acs.cct_high_factor[l] = cam.calib->acs.cct_low_factor[l] = 256;
        cam.calib->acs.bv_high_factor[l] = cam.calib->acs.bv_low_factor[l] = 256;
    }
    cam.in().cs_enable = lsc->gain_online_lsc;
    cam.in().AWB_CS_calib3_shading_param = lsc->AWB_CS_calib3_matrix;
    start();
    EXPECT_EQ(used_blocks(cam.p()), 3u);
    uint16_t rg, bg;
    sensor_wp(4000, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    cam.frame(s);
    EXPECT_EQ(count_lines("cur frame ACS is not reliable."), 0);
    for (int f = 0; f < 15; f++) {
        cam.frame(s);
        EXPECT_EQ(used_blocks(cam.p()), 3u);
    }
    const awb_result_t &r = cam.p().result;
    const bool estimated = r.wp_for_LSC[0] != 80 || r.wp_for_LSC[1] != 80;
    EXPECT_TRUE(estimated || count_lines("cur frame ACS is not reliable.") == 15);
}
}  // namespace

namespace {

// The estimate reads the matrices and the applied gains where the lens
// shading hands them. The statistics carry a grey wall times the applied R
// gains (a tilt); taken out again, the wall is flattest under illuminant 2,
// whose matrix has no tilt. Illuminant 0's matrix would cancel the tilt of
// gains left in, illuminant 1's doubles it.
TEST_F(AwbCore, ColourShadingEstimateVotesForTheMatrixThatLeavesTheSceneFlat)
{
    // The matrices in the lens shading's own block, the applied gains in the
    // shared table, as the firmware keeps them.
    auto lsc = std::make_unique<lsc_fw_out>();
    auto shared = std::make_unique<lsc_fw_out>();
    ref_out_init(lsc.get());
    ref_out_init(shared.get());
    const auto tilt = [](uint32_t x, uint32_t y) { return 1024.0 + 16.0 * (x + y); };
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++) {
            shared->gain_online_lsc[0][y][x] = uint16_t(tilt(x, y));
            lsc->AWB_CS_calib3_matrix[0][0][y][x] = uint16_t(std::lround(1024.0 * 1024.0 / tilt(x, y)));
            lsc->AWB_CS_calib3_matrix[1][0][y][x] = uint16_t(tilt(x, y));
            lsc->AWB_CS_calib3_matrix[2][0][y][x] = 1024;
        }
    cam.calib->acs.flat_div = 4;
    cam.calib->acs.min_votes = 1;
    cam.calib->acs.steady_thr = 100;
    cam.calib->acs.cct_high = 6000;
    cam.calib->acs.cct_low = 3000;
    for (uint32_t l = 0; l < ACS_ILLUMINANTS; l++) {
        cam.calib->acs.cct_high_factor[l] = cam.calib->acs.cct_low_factor[l] = 256;
        cam.calib->acs.bv_high_factor[l] = cam.calib->acs.bv_low_factor[l] = 256;
    }
    cam.in().cs_enable = shared->gain_online_lsc;
    cam.in().AWB_CS_calib3_shading_param = lsc->AWB_CS_calib3_matrix;
    start();
    uint16_t rg, bg;
    sensor_wp(4000, &rg, &bg);
    // Blocks as full as the grid's areas, so that every one can be judged.
    Scene s = grey_scene(rg, bg, 800, 60000);
    for (uint32_t i = 0; i < AWB_BLOCKS; i++)
        s.plane[1][i] = uint32_t(std::lround(double(s.plane[1][i]) * tilt(i % 32, i / 32) / 1024.0));
    cam.frame(s);
    cam.frame(s);
    const awb_acs_ctx_t &a = cam.p().acs;
    EXPECT_GT(a.votes[2], 0u);
    EXPECT_GT(a.votes[2], a.votes[0] + a.votes[1]);
    EXPECT_EQ(count_lines("cur frame ACS is not reliable."), 0);
}

}  // namespace

namespace {
// The colour-shading neighbours are the blocks along the line to the frame's
// centre. A frame height of garbage puts the centre far below the grid: the
// neighbours of every block are then the ones above and below it, however
// far the centre lies.
TEST_F(AwbCore, ColourShadingNeighboursOfAFarCentreAreVertical)
{
    struct Row {
        uint32_t height;
        int16_t up, down;   // of block (5, 16)
    };
    // 85,900,402: the centre 42,949,673 rows below block (5, 16), a hundred
    // times which is 2^32 + 4.
    const Row rows[] = {{100000, 6 * 32 + 16, 4 * 32 + 16}, {85900402, 6 * 32 + 16, 4 * 32 + 16},
                        {0x7fffffff, 6 * 32 + 16, 4 * 32 + 16}, {0xffffffff, 4 * 32 + 16, 6 * 32 + 16}};
    for (const Row &r : rows) {
        cam.in().frame_height = r.height;
        start();
        EXPECT_EQ(cam.p().ring_nb[5 * 32 + 16][0], r.up) << r.height;
        EXPECT_EQ(cam.p().ring_nb[5 * 32 + 16][1], r.down) << r.height;
    }
}
}  // namespace

namespace {
// Colour-cast and off-locus factors of a corrupted calibration (huge, or not
// numbers): the Q10 factors saturate or are 0, the prints show the ends of
// their range, and a factor that is not a number leaves the white point.
TEST_F(AwbCore, CastFactorsOfGarbage)
{
    struct Row {
        double factor;
        uint16_t q10;
        const char *shown;
    };
    const Row rows[] = {
        {1e12, 0xffff, "WP off locus shift: (2147483647.000, 2147483647.000)"},
        {-1e12, 0, "WP off locus shift: (-2147483647.000, -2147483647.000)"},
        {std::nan(""), 0, "WP off locus shift: (0.000, 0.000)"},
        {1.5, 1536, "WP off locus shift: (1.500, 1.500)"},
    };
    uint16_t rg, bg;
    sensor_wp(5000, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    for (const Row &r : rows) {
        core_fakes::reset();
        Camera c;
        for (uint32_t i = 0; i < 6; i++)
            for (uint32_t k = 0; k < 4; k++)
                for (awb_cast_pt_t *pt : {&c.calib->cast[i][k], &c.calib->offlocus0[i][k], &c.calib->offlocus1[i][k]}) {
                    pt->rg = r.factor;
                    pt->bg = r.factor;
                }
        c.init();
        c.prepare();
        c.frame(s);
        uint16_t md470;
        std::memcpy(&md470, c.p().result.md + 470, 2);
        EXPECT_EQ(md470, r.q10) << r.factor;
        EXPECT_EQ(c.p().result.cast[0], r.q10) << r.factor;
        EXPECT_EQ(count_lines(r.shown), 1) << r.factor;
        if (r.factor != r.factor) {
            EXPECT_EQ(c.p().result.final_wp[0], c.p().result.restricted_wp[0]);
        }
    }
}
}  // namespace

namespace {
// Brightness anchors of a corrupted block more than 2^31 apart: a light's
// weight is still interpolated between them. Bv 3917 lies halfway from
// bv_bright (weight 0) to bv_max (weight 1000).
TEST_F(AwbCore, LightWeightsBetweenAnchorsFarApart)
{
    cam.calib->bv_dark = -2120000000;
    cam.calib->bv_mid = -2110000000;
    cam.calib->bv_bright = -2100000000;
    cam.calib->bv_max = 2100007834;
    for (uint32_t i = 0; i < AWB_LIGHTS; i++) {
        cam.calib->light_weight[i][3] = 0;
        cam.calib->light_weight[i][1] = 1000;
    }
    start();
    Scene s = grey_scene(700, 600);
    cam.frame(s);
    EXPECT_EQ(cam.p().Bv, 3917);
    EXPECT_NE(joined_lines().find("(Ref Light, weight): (0, 500),(1, 500),"), std::string::npos) << joined_lines();
}

// The previous frame's weight is Q10; one above 1024 extrapolates past the
// previous white point and gains. Where that passes the ends of a field, the
// value holds there instead of wrapping.
TEST_F(AwbCore, FrameWeightAboveOneExtrapolatesWithinTheFields)
{
    start();
    awb_core_state_t &p = cam.p();
    p.resume_gain[0] = 1024;
    p.stat_split = 1;
    // Colour-correction white point at 30 fps (the full weight).
    struct {
        uint32_t w;
        uint16_t old, wp, cc;
    } cc_cases[] = {
        {1536, 800, 1000, 700},            // ((800 - 1000) * 1536 + 1000 * 1024 + 512) >> 10
        {4096, 500, 1200, 0},              // 500 - 3 * 700 lies below 0
        {0xffffffff, 1200, 500, 0xffff},   // far past the top
        {1024, 800, 1000, 801},            // all of the previous one: a step of one toward the frame
    };
    for (const auto &c : cc_cases) {
        SCOPED_TRACE(testing::Message() << "cc_wp, weight " << c.w << ", " << c.old << " -> " << c.wp);
        cam.calib->frame_weight = c.w;
        p.result.cc_wp[0] = c.old;
        awb_frame_t f{};
        f.wp[0] = c.wp;
        f.wp[1] = p.result.cc_wp[1];
        awb_frame_weight_and_cc(&cam.in(), &p, &f);
        EXPECT_EQ(f.frame_w, c.w);
        EXPECT_EQ(p.result.cc_wp[0], c.cc);
    }
    // Gains toward the targets (1024, 1024, 1024, 1024) of white point (1024,
    // 1024), black levels 0: the output gain is the filtered one, clamped.
    p.awb_otp_gain.rg_val = 1024;
    p.awb_otp_gain.bg_val = 1024;
    struct {
        uint32_t w, old, filtered;
        uint16_t gain;
    } gain_cases[] = {
        {3072, 1536, 2560, 2560},                      // (3072 * 512 + 1024 * 1024 + 512) >> 10
        {3072, 512, 0, 1024},                          // 512 - 2 * 512 lies below 0
        {0xffffffff, 0xffff0000u, 0xffffffffu, 4095},  // past the top of 32 bits
    };
    const uint16_t wp[2] = {1024, 1024}, blc[4] = {0, 0, 0, 0};
    for (const auto &c : gain_cases) {
        SCOPED_TRACE(testing::Message() << "gain, weight " << c.w << ", from " << c.old);
        for (uint32_t i = 0; i < 4; i++)
            p.resume_gain[i] = 1024;
        p.resume_gain[0] = c.old;
        uint16_t gain[4];
        rgb_gain_value_proc(&p, wp, blc, c.w, gain);
        EXPECT_EQ(p.resume_gain[0], c.filtered);
        EXPECT_EQ(gain[0], c.gain);
        EXPECT_EQ(p.resume_gain[1], 1024u);
    }
}

// The motion filter moves the white point by one toward the frame's where
// the weighted step rounds to nothing, upward as downward, as the other
// white-point filters do.
TEST_F(AwbCore, MotionFilterStepsByOneWhereRoundingWouldHoldIt)
{
    start();
    awb_core_state_t &p = cam.p();
    const struct {
        int32_t weight;
        uint16_t prev, wp, out;
    } cases[] = {
        {100, 500, 501, 501},  // (1 x 100) >> 8 = 0
        {16, 700, 710, 701},   // (10 x 16) >> 8 = 0
        {200, 900, 901, 901},  // (1 x 200) >> 8 = 0
        {100, 500, 499, 499},  // downward: the shift rounds down already
        {128, 500, 600, 550},  // a step that moves is kept
        {256, 500, 600, 600},  // the whole frame
        {100, 500, 500, 500},  // at the target
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << ", " << c.prev << " -> " << c.wp);
        p.motion_weight = c.weight;
        p.c_motion_lo = p.c_motion_hi = 0;  // no grey-cell ramp
        p.md_prev[0] = p.md_prev[1] = c.prev;
        awb_frame_t f{};
        f.wp[0] = f.wp[1] = c.wp;
        awb_wp_filter_by_motion_det(&p, &f);
        EXPECT_EQ(f.wp[0], c.out);
        EXPECT_EQ(f.wp[1], c.out);
        EXPECT_EQ(p.md_prev[0], c.out);
    }
}

// A radius of a corrupted block beyond the white-point range covers the
// whole range: a grey scene is still one mass round its white point.
TEST_F(AwbCore, RadiusBeyondTheWhitePointRange)
{
    uint16_t rg, bg;
    sensor_wp(5000, &rg, &bg);
    for (uint32_t radius : {60u, 0xffffu, 0x10000u, 0xffffffffu}) {
        core_fakes::reset();
        Camera c;
        c.calib->ref_radius = radius;
        c.init();
        c.prepare();
        Scene s = grey_scene(rg, bg);
        c.frame(s);
        uint16_t mass_ratio;
        std::memcpy(&mass_ratio, c.p().result.md + 82, 2);
        EXPECT_EQ(mass_ratio, 100) << radius;
    }
}

// The mean shift's window (L1 distance below 2R/3) and mass (distance below
// R/2) of a radius past 16 bits: two clouds at far ends of the white-point
// range are one mass round their mean.
TEST_F(AwbCore, MeanShiftOfARadiusPastSixteenBits)
{
    struct {
        uint32_t radius, mass;
    } cases[] = {
        {65535, 0},  // window 43,690: each cloud lies 59,500 from the mean
        {200000, 32},
        {0xffffffff, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.radius);
        Camera k;
        k.calib->ref_radius = c.radius;
        k.init();
        k.prepare();
        awb_blk_list_t *l = k.p().blk_list;
        l->n = 32;
        for (uint32_t i = 0; i < 32; i++)
            l->rg[i] = l->bg[i] = i < 16 ? 500 : 60000;
        uint32_t cen[2] = {0, 0}, mass = 0, good = 0;
        (void)awb_mean_shift(&k.p(), 30250, 30250, cen, &mass, &good, nullptr);
        EXPECT_EQ(mass, c.mass);
    }
}
}  // namespace

namespace {
// The pull of accumulated grey toward its line point ramps up between
// bv_midhigh and the pull's upper Bv (here bv_max). Anchors of a corrupted
// block ten million apart: Bv 3917 is near the top of the ramp (pull 255 of
// 256), so the white point ends on the line, not pushed off it beyond the
// grey.
TEST_F(AwbCore, LinePullBetweenAnchorsFarApart)
{
    cam.calib->bv_dark = -10001000;
    cam.calib->bv_mid = -10000500;
    cam.calib->bv_bright = -9999500;
    cam.calib->bv_max = 10000;
    cam.calib->line_pull = 0;
    start();
    uint16_t rg, bg;
    sensor_wp(5000, &rg, &bg);
    bg = static_cast<uint16_t>(bg + 30);
    Scene s = grey_scene(rg, bg);
    cam.frame(s);
    EXPECT_EQ(cam.p().Bv, 3917);
    uint16_t light[2];
    std::memcpy(light, cam.p().result.md + 84, sizeof light);
    int64_t grey = -1, wp = -1;
    for (uint32_t i = 0; i < cam.p().line_n; i++) {
        const int64_t d = awb_d2(rg, bg, cam.p().line[i][0], cam.p().line[i][1]);
        const int64_t e = awb_d2(light[0], light[1], cam.p().line[i][0], cam.p().line[i][1]);
        grey = grey < 0 || d < grey ? d : grey;
        wp = wp < 0 || e < wp ? e : wp;
    }
    ASSERT_GT(grey, 100);
    EXPECT_LE(wp, 8) << light[0] << "," << light[1];
}

// The reference line's ends constructed beyond light 0 and beyond light 5
// may fall below 0: they hold there, so each end segment stays on its own
// side and the line still has room for every light.
TEST_F(AwbCore, ReferenceLineEndsBelowZeroStayBeyondTheirLights)
{
    struct {
        const char *what;
        int32_t light1_bg;  // 0: the calibration's own
        uint32_t end_light, t;
    } cases[] = {
        // Light 5 + (light 5 - light 4) / 2 lies at bg -10 with the plain lights.
        {"beyond light 5", 0, 5, 5},
        // 2 x light 0 - light 1 lies at bg -100.
        {"before light 0", -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Camera k;
        if (c.light1_bg != 0)
            k.calib->light[1][1] = static_cast<uint16_t>(2 * k.calib->light[0][1] + 100);
        k.init();
        const awb_core_state_t &p = k.p();
        const uint16_t(*L)[2] = k.calib->light;
        uint32_t samples = 0;
        for (uint32_t i = 0; i < p.line_base_n; i++)
            if (p.line_t1[i] == static_cast<int32_t>(c.t) && p.line_t2[i] == static_cast<int32_t>(c.t)) {
                samples++;
                EXPECT_LE(p.line[i][1], L[c.end_light][1]) << "point " << i;
            }
        EXPECT_GT(samples, 0u);
        EXPECT_LT(p.line_n, static_cast<uint32_t>(AWB_LINE_MAX));
        for (uint32_t li = 0; li < AWB_LIGHTS; li++) {
            int64_t best = -1;
            for (uint32_t i = 0; i < p.line_n; i++) {
                const int64_t d = awb_d2(p.line[i][0], p.line[i][1], L[li][0], L[li][1]);
                best = best < 0 || d < best ? d : best;
            }
            EXPECT_LE(best, 1) << "light " << li << " (" << L[li][0] << ", " << L[li][1] << ")";
        }
    }
}

// The special colours blend between their dark and bright records by the
// brightness anchors' own values, also when the middle anchor is negative.
TEST_F(AwbCore, SpecialColoursBlendBetweenNegativeAndPositiveAnchors)
{
    struct {
        int32_t bv;
        int16_t drg;  // (w_dark x 100 + w_bright x 0 + 512) >> 10
    } cases[] = {
        {0, 50},     // half way
        {500, 25},   // a quarter of the way from the bright anchor
        {-1000, 100},
        {1000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bv);
        Camera k;
        k.calib->bv_dark = -4000;
        k.calib->bv_mid = -1000;
        k.calib->bv_bright = 1000;
        const int16_t dark = 100, bright = 0;
        std::memcpy(&k.calib->sc_rec[0][2], &dark, 2);
        std::memcpy(&k.calib->sc_rec[0][10], &bright, 2);
        k.init();
        k.prepare();
        Scene s = grey_scene(k.calib->light[2][0], k.calib->light[2][1]);
        const awb_stats_in_t v = s.view();
        awb_core_set_stats_info(&k.p(), &k.in(), &v, 0, k.face);
        k.p().Bv = c.bv;
        awb_core_exec(&k.in(), &k.p());
        EXPECT_EQ(c.drg, k.p().sc[0].drg);
    }
}

// A cell 256 steps or more past the special-colour grid's origin lies in no
// cell of it: here column 266 (not column 10, whose map byte flags both
// special colours) and row 43.
TEST_F(AwbCore, ACellPastTheSpecialColourGridIsNotShifted)
{
    awb_calib_t &c = *cam.calib;
    ASSERT_EQ(c.sc_rg_origin, 0u);
    ASSERT_EQ(c.sc_bg_origin, 0u);
    ASSERT_EQ(c.sc_step, 16u);
    for (uint32_t k = 0; k < 2; k++)
        c.sc_rec[k][0] = 1;
    std::memset(c.sc_map, 0, sizeof c.sc_map);
    c.sc_map[43 * AWB_MAP_COLS + 10] = 1;
    start();
    Scene s = grey_scene(266 * 16 + 8, 43 * 16);
    cam.frame(s);
    EXPECT_EQ(cam.p().sc_cnt, 0u);
    EXPECT_EQ(count_lines("blocks are moved by special color"), 0);
}

// Moving a white point along the CT curve keeps its distance D from the curve
// and its side, also over the test camera's flat segment between base points
// 0 (420, 715) and 1 (467, 715), whose perpendicular runs straight along bg.
TEST_F(AwbCore, PointOverAFlatSegmentKeepsItsDistanceFromTheCurve)
{
    start();
    awb_core_state_t &p = cam.p();
    ASSERT_EQ(p.line[0][1], p.line[1][1]);
    struct {
        uint16_t bg;
        int32_t dcct;
    } cases[] = {{745, 0}, {745, 100}, {745, -100}, {685, 0}, {700, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "bg " << c.bg << " dCCT " << c.dcct);
        int32_t side;
        uint16_t P[2];
        (void)awb_calc_CT_by_ref_light(&p, 440, c.bg, &side, P);
        ASSERT_EQ(P[1], 715);
        const int D = std::abs(int(c.bg) - 715);
        uint16_t out[2];
        shiftRgBgCCT(&p, 440, c.bg, c.dcct, out);
        uint16_t Q[2];
        (void)awb_calc_CT_by_ref_light(&p, out[0], out[1], &side, Q);
        const int d = std::abs(int(out[1]) - int(Q[1])) + std::abs(int(out[0]) - int(Q[0]));
        EXPECT_NEAR(d, D, 1) << "out (" << out[0] << ", " << out[1] << "), on the curve at (" << Q[0] << ", " << Q[1]
                             << ")";
        EXPECT_EQ(out[1] > 715, c.bg > 715) << "out bg " << out[1];
    }
}
}  // namespace
