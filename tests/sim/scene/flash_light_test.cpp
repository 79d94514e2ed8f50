// The scene's flash LED: its light on the subject by the inverse square of the
// distance, the colour of the mix it makes with the ambient light, and the
// level the statistics engine sees under it.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/board.h"
#include "sim/isp/fe_blocks.h"
#include "sim/scene/scene.h"

namespace {

class FlashLight : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }
};

}  // namespace

TEST_F(FlashLight, FallsWithTheSquareOfTheSubjectDistance)
{
    const struct {
        double level;
        uint32_t mm;
        double on_subject;
    } cases[] = {
        {40, 1000, 40},   {40, 2000, 10},  {40, 500, 160}, {160, 377, 160 / (0.377 * 0.377)},
        {40, 100, 4000},
        // Closer than 10 cm (or no distance told) counts as 10 cm: no division by 0.
        {40, 50, 4000},   {40, 0, 4000},
        // Off, or a negative level, lights nothing.
        {0, 1000, 0},     {-5, 1000, 0},
    };
    for (const auto &c : cases) {
        sim_scene_current().flash_level = c.level;
        sim_scene_current().subject_distance_mm = c.mm;
        EXPECT_NEAR(c.on_subject, sim_scene_flash_on_subject(), 1e-6 * (1 + c.on_subject))
            << c.level << " at " << c.mm << " mm";
    }
}

TEST_F(FlashLight, LitColourMixesAmbientAndFlashByTheirShareOfTheLevel)
{
    sim_scene &s = sim_scene_current();
    s.colour_temp_k = 3000;   // warm: R above G, B below
    s.flash_colour_temp_k = 5000;
    s.subject_distance_mm = 1000;
    const double amb_r = 1.0 / std::sqrt(0.6), amb_b = std::sqrt(0.6);
    const struct {
        double luminance, flash;
        double share;   // the flash's share of the light on the subject
    } cases[] = {
        {4, 0, 0}, {4, 4, 0.5}, {4, 36, 0.9}, {0, 40, 1.0},
        {0, 0, 0},   // no light at all: the ambient's colour, no NaN
    };
    for (const auto &c : cases) {
        s.luminance = c.luminance;
        s.flash_level = c.flash;
        double r = 0, b = 0;
        sim_scene_lit_rgb_ratio(&r, &b);
        EXPECT_NEAR(amb_r + c.share * (1.0 - amb_r), r, 1e-9) << c.luminance << " + " << c.flash;
        EXPECT_NEAR(amb_b + c.share * (1.0 - amb_b), b, 1e-9) << c.luminance << " + " << c.flash;
    }
}

TEST_F(FlashLight, StatisticsLevelAddsTheFlashAndScalesWithExposure)
{
    sim_scene &s = sim_scene_current();
    s.luminance = 4;
    s.subject_distance_mm = 1000;
    s.flash_level = 160;
    // (4 + 160) x 9898 / 10000 at 1x: the flash capture's frame.
    EXPECT_NEAR(164.0 * 0.9898, sim_stat3a_scene_level({9898, 256}), 1e-9);
    EXPECT_NEAR(164.0 * 2, sim_stat3a_scene_level({10000, 512}), 1e-9);
    // The engine's 10-bit range bounds it.
    EXPECT_EQ(1023.0, sim_stat3a_scene_level({70000, 256}));
    s.flash_level = 0;
    EXPECT_NEAR(24.0, sim_stat3a_scene_level({60000, 256}), 1e-9);
}
