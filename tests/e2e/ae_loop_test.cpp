// Auto exposure on a streaming camera with the algorithm modules running: each
// frame's statistics reach the AE controller, which sets the sensor's exposure
// until the scene's brightness meets its target; a darker scene ends at a
// longer exposure.
#include <vector>

#include "e2e/stream_fixture.h"
#include "sim/scene/scene.h"

namespace {

class AeLoop : public StreamBoot {
protected:
    AeLoop() { algorithms = true; }

    // Streams n preview requests one after the other; the sensor's exposure
    // (lines) after each answer.
    std::vector<uint32_t> stream(uint32_t first_frame, uint32_t n)
    {
        std::vector<uint32_t> lines;
        for (uint32_t f = first_frame; f < first_frame + n; f++) {
            ap::IspMsg r;
            EXPECT_TRUE(answered(send_preview(f, f % SLOTS), &r)) << "frame " << f;
            lines.push_back(sensor->exposure_lines());
            products.push_back(double(sensor->exposure_lines()) * sensor->gain_q8());
        }
        return lines;
    }

    static bool settled(const std::vector<uint32_t> &lines)
    {
        for (size_t i = lines.size() - 5; i < lines.size(); i++)
            if (lines[i] != lines.back())
                return false;
        return true;
    }

    // Exposure lines x gain after each answer streamed.
    std::vector<double> products;
};

}  // namespace

TEST_F(AeLoop, ExposureSettlesAndFollowsTheSceneBrightness)
{
    sim_scene_current().luminance = 200.0;
    const uint32_t start = sensor->exposure_lines();
    const std::vector<uint32_t> bright = stream(1, 30);
    ASSERT_TRUE(settled(bright)) << "bright scene: " << bright.back();
    EXPECT_NE(start, bright.back());

    sim_scene_current().luminance = 50.0;
    const std::vector<uint32_t> dark = stream(31, 30);
    ASSERT_TRUE(settled(dark)) << "dark scene: " << dark.back();
    // A quarter of the light: about four times the exposure x gain (the
    // exposure in whole mains pulses, the gain bridging between them).
    const double bright_product = products[bright.size() - 1], dark_product = products.back();
    EXPECT_GT(dark.back(), bright.back());
    EXPECT_GT(dark_product, bright_product * 3);
    EXPECT_LT(dark_product, bright_product * 5);
    EXPECT_TRUE(checker.faults().empty());
    EXPECT_EQ(0u, checker.lost());
}
