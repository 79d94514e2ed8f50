// The scene detectors on hand-made block statistics: colour clouds, blue sky
// below its brightness, and the skin modes.
#include <gtest/gtest.h>

#include <cstring>

#include "algo/core/core_fakes.h"
#include "awb_world.h"

using namespace awb_world;

namespace {
struct Scenes : ::testing::Test {
    Camera cam;
    void SetUp() override
    {
        core_fakes::reset();
        awb_fakes::reset();
        cam.init();
        cam.prepare();
    }
    // Blocks [from, to) of the scene at (rg, bg).
    static void paint(Scene &s, uint32_t from, uint32_t to, uint32_t rg, uint32_t bg, uint32_t count = 100)
    {
        for (uint32_t i = from; i < to; i++) {
            s.plane[0][i] = 800 * count;
            s.plane[1][i] = rg * count;
            s.plane[2][i] = bg * count;
            s.plane[3][i] = 80 * count;
            s.plane[4][i] = count;
        }
    }
    void load(Scene &s)
    {
        const awb_stats_in_t v = s.view();
        awb_core_set_stats_info(&cam.p(), &cam.in(), &v, 0, cam.face);
        compute_awb_stat(cam.p().stat_cur, &cam.p());
    }
};

TEST_F(Scenes, OneCloudGivesItsPeakAndBlockCount)
{
    Scene s;
    // Far from the locus: outside the grey map.
    paint(s, 0, AWB_BLOCKS, 1200, 1100);
    load(s);
    EXPECT_EQ(uni_color_identify(&cam.p()), 1024u);
    EXPECT_EQ(cam.p().uni_cnt, 1024);
    EXPECT_EQ(cam.p().uni_prob, 0);
    EXPECT_EQ(cam.p().uni_rg, 200 + (1200 - 200) / 16 * 16);
    EXPECT_EQ(cam.p().uni_bg, 200 + (1100 - 200) / 16 * 16);
}

TEST_F(Scenes, ASecondCloudMoreThanTwoBinsAwayBlendsTheCount)
{
    Scene s;
    paint(s, 0, 600, 1200, 1100);
    paint(s, 600, AWB_BLOCKS, 300, 300);
    load(s);
    EXPECT_EQ(uni_color_identify(&cam.p()), 600u);
    // t = (424 - 300) * 256 / (600 - 300) = 105; 600 + (-176 * 52 >> 8).
    EXPECT_EQ(cam.p().uni_cnt, 564);
}

TEST_F(Scenes, GreyCellsInsideTheGreyMapKeepTheirWeights)
{
    uint16_t rg, bg;
    sensor_wp(4000, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    load(s);
    uint32_t w[AWB_CELLS];
    std::memcpy(w, cam.p().blk_list->w, sizeof w);
    (void)uni_color_identify(&cam.p());
    EXPECT_EQ(std::memcmp(w, cam.p().blk_list->w, sizeof w), 0);
    EXPECT_EQ(count_lines("processed for out gray map"), 0);
}

TEST_F(Scenes, NoBlueSkyAtOrBelowItsBrightness)
{
    Scene s;
    // Bright bluish blocks, every one a sky candidate.
    paint(s, 0, AWB_BLOCKS, cam.calib->light[0][0] - 30, cam.calib->light[0][1] + 50);
    for (uint32_t i = 0; i < AWB_BLOCKS; i++)
        s.plane[0][i] = 3000 * 100;
    load(s);
    awb_green_rec_t g{};
    // Bv 3917 lies below bv_midhigh (5000).
    EXPECT_EQ(awb_determine_blue_sky_prob(&cam.p(), &g), 0);
    EXPECT_EQ(cam.p().sky_prob16, 0);
    EXPECT_EQ(count_lines("blue sky prob"), 0);
    // Candidates keep a likelihood of their own.
    EXPECT_NE(cam.p().blk_list->sky_p[0], 0);
}
}  // namespace
