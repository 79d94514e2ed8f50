// Grey scenes under a few illuminants: the core finds the illuminant's white
// point, its colour temperature and the gains that make grey grey.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "algo/core/core_fakes.h"
#include "awb_world.h"

using namespace awb_world;

namespace {
struct Case {
    double kelvin;
};

class GreyWorld : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        // Clears the held-lock count and pending lock failures a previous case may have left; the
        // created and destroyed counts run on.
        awb_fakes::reset();
    }
};

TEST_P(GreyWorld, ConvergesToTheIlluminantsWhitePointCctAndGains)
{
    Camera cam;
    cam.init();
    cam.prepare();
    uint16_t rg, bg;
    // The same rg and bg both colour the scene and serve as the expected white point below.
    sensor_wp(GetParam().kelvin, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    for (int f = 0; f < 30; f++)
        cam.frame(s);
    const awb_result_t &r = cam.p().result;
    // Setting the variable to anything, even an empty string, prints the values; the checks run
    // either way.
    if (std::getenv("AWB_DUMP"))
        printf("T=%g wp=(%d,%d) exp=(%d,%d) cct=%d gain=%d,%d,%d,%d line_n=%d base=%d ngrey=%d\n", GetParam().kelvin,
               r.final_wp[0], r.final_wp[1], rg, bg, r.CCT, r.gain[0], r.gain[1], r.gain[2], r.gain[3],
               cam.p().line_n, cam.p().line_base_n, cam.p().n_grey);
    const int tol = static_cast<int>(cam.calib->ref_radius / 4);
    EXPECT_LE(std::abs(r.final_wp[0] - rg), tol) << "rg " << r.final_wp[0] << " vs " << rg;
    EXPECT_LE(std::abs(r.final_wp[1] - bg), tol) << "bg " << r.final_wp[1] << " vs " << bg;
    // A fixed 300 K is about 10 % at 2850 K but under 5 % at 6500 K.
    EXPECT_LE(std::fabs(r.CCT - GetParam().kelvin), 300.0) << "CCT " << r.CCT;
    EXPECT_EQ(r.wp_valid, 1);
    // Gains count 1024 as 1.0, so a ratio of 512 needs 1024 * 1024 / 512 = 2048, while green stays
    // at 1024.
    const double gr = 1024.0 * 1024.0 / rg, gb = 1024.0 * 1024.0 / bg;
    EXPECT_NEAR(r.gain[0], gr, gr * 0.03);
    EXPECT_EQ(r.gain[1], 1024);
    EXPECT_NEAR(r.gain[2], gb, gb * 0.03);
    EXPECT_EQ(r.gain[3], 1024);
    // Steady: another frame leaves the result where it is.
    const awb_result_t before = r;
    // r is a reference to the core's result, hence the copy in before to compare with.
    cam.frame(s);
    EXPECT_EQ(r.final_wp[0], before.final_wp[0]);
    EXPECT_EQ(r.final_wp[1], before.final_wp[1]);
    EXPECT_EQ(r.gain[0], before.gain[0]);
}

INSTANTIATE_TEST_SUITE_P(Illuminants, GreyWorld,
                         ::testing::Values(Case{6500}, Case{5000}, Case{4000}, Case{3300}, Case{2850}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             // Test names allow no decimal point, so 6500.0 becomes K6500;
                             // temperatures differing only in the fraction would clash.
                             return "K" + std::to_string(static_cast<int>(i.param.kelvin));
                         });
}  // namespace
