// Auto exposure of a two-camera module: the IMX286 dual module acquired as
// cameras 0 and 2 in the two-pipe dual flow with the algorithm modules on.
// The main camera's AE meters the scene; the second sensor is driven from it
// at the second-camera ratio (0.5 until the application processor's YUV
// levels give another).
#include <cmath>
#include <string>

#include "e2e/dual_fixture.h"
#include "sim/scene/scene.h"

namespace {

constexpr double SECOND_RATIO = 0.5;

class AeDual : public DualBoot {
protected:
    // One preview request per camera, both answered.
    bool frame() { return dual_frame(next_frame_++, false); }

    // Exposure x gain (microseconds x Q8) in force at sensor k.
    double product(unsigned k) const
    {
        const sim_i2c_sensor &s = *cam_sensor[k];
        if (s.pixel_clock_hz == 0)
            return 0;
        return double(s.exposure_lines()) * s.line_length() * 1e6 / double(s.pixel_clock_hz) * s.gain_q8();
    }

    // Streams until both sensors' exposure x gain held for five frames (at
    // most n frames).
    bool settle(uint32_t n)
    {
        double last[2] = {-1, -1};
        uint32_t same = 0;
        for (uint32_t i = 0; i < n; i++) {
            if (!frame())
                return false;
            const bool held = product(0) == last[0] && product(1) == last[1];
            same = held ? same + 1 : 0;
            last[0] = product(0);
            last[1] = product(1);
            if (same >= 4)
                return true;
        }
        return false;
    }
};

}  // namespace

// In a bright scene and then a four times darker one, once settled the
// second sensor collects the main one's exposure x gain times the ratio.
TEST_F(AeDual, TheSecondSensorFollowsTheMainOneAtTheRatio)
{
    double main_products[2] = {};
    const double lums[2] = {200.0, 50.0};
    for (unsigned i = 0; i < 2; i++) {
        SCOPED_TRACE("luminance " + std::to_string(lums[i]));
        sim_scene_current().luminance = lums[i];
        ASSERT_TRUE(settle(60)) << product(0) << ", " << product(1);
        ASSERT_GT(product(0), 0.0);
        EXPECT_NEAR(SECOND_RATIO, product(1) / product(0), 0.05 * SECOND_RATIO)
            << product(0) << ", " << product(1);
        main_products[i] = product(0);
    }
    // The main camera followed the scene.
    EXPECT_GT(main_products[1], 2.5 * main_products[0]);
}
