// The focus world: the code a subject distance needs, the sharpness around it,
// and what the statistics engine's AF windows make of it.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/board.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

sim_focus_optics optics(int32_t *lens)
{
    sim_focus_optics o;
    o.lens_code = [lens] { return *lens; };
    o.points = {{5000, 200}, {100, 600}};
    return o;
}

class FocusWorld : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }
    int32_t lens = 0;
};

}  // namespace

TEST_F(FocusWorld, CodeFollowsTheLensShiftThroughTheCalibrationPoints)
{
    sim_focus_optics o = optics(&lens);
    const struct {
        double mm;
        int32_t code;
    } cases[] = {
        {5000, 200}, {100, 600},
        // 50 cm: shift 0.02941 mm between 0.00292 (5 m) and 0.15172 (10 cm).
        {500, 271},
        {100000, 193},   // beyond infinity's point the first segment goes on
        {50, 1023},      // past the macro end, clamped
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.code, sim_focus_code_for_distance(o, c.mm)) << c.mm << " mm";
    // Three points: each segment its own slope, the order of the list free.
    o.points = {{150, 700}, {5000, 100}, {350, 400}};
    EXPECT_EQ(100, sim_focus_code_for_distance(o, 5000));
    EXPECT_EQ(400, sim_focus_code_for_distance(o, 350));
    EXPECT_EQ(700, sim_focus_code_for_distance(o, 150));
    o.points.resize(1);
    EXPECT_EQ(0, sim_focus_code_for_distance(o, 500));
}

TEST_F(FocusWorld, SharpnessPeaksAtTheSubjectAndFollowsTheScene)
{
    sim_focus_optics o = optics(&lens);
    sim_scene_current().subject_distance_mm = 500;   // code 271
    EXPECT_DOUBLE_EQ(1.1, sim_focus_sharpness(o, 271));
    EXPECT_LT(sim_focus_sharpness(o, 271 + 60), sim_focus_sharpness(o, 271 + 20));
    EXPECT_NEAR(0.1, sim_focus_sharpness(o, 900), 1e-9);
    // A flat wall: the floor everywhere.
    sim_scene_current().contrast = 0.0;
    EXPECT_DOUBLE_EQ(0.1, sim_focus_sharpness(o, 271));
    // Two subjects (40 cm: code 291; 5 m: 200): two peaks, the stronger higher.
    sim_scene_current().contrast = 1.0;
    sim_scene_current().subject_distance_mm = 400;
    sim_scene_current().background_mm = 5000;
    sim_scene_current().background_contrast = 0.5;
    o.sigma_codes = 20;
    EXPECT_GT(sim_focus_sharpness(o, 200), sim_focus_sharpness(o, 240));
    EXPECT_GT(sim_focus_sharpness(o, 291), sim_focus_sharpness(o, 240));
    EXPECT_GT(sim_focus_sharpness(o, 291), sim_focus_sharpness(o, 200));
    // No lens: nothing changes.
    sim_focus_optics fixed;
    EXPECT_DOUBLE_EQ(1.0, sim_focus_sharpness(fixed, 282));
    // Noise stays within its band and repeats with the seed.
    o.noise = 0.02;
    sim_focus_optics again = o;
    sim_scene_current().background_mm = 0;
    for (int i = 0; i < 50; i++) {
        const double s = sim_focus_sharpness(o, 291);
        EXPECT_NEAR(sim_focus_sharpness(again, 291), s, 0.0);
        EXPECT_NEAR(1.1, s, 1.1 * 0.02 + 1e-9);
    }
}

TEST_F(FocusWorld, AfWindowsCarryTheSharpnessOfTheExposure)
{
    constexpr uint32_t BUF = 0x7F000000u;
    ASSERT_NE(nullptr, sim_mem_add(BUF, 0x10000, "stat3a_focus"));
    const uint32_t b = SIM_ISP_STAT3A_BASE[0];
    sim_bus_write32(b + 0x08, 3999u << 16);
    sim_bus_write32(b + 0x0C, 2999u << 16);
    sim_bus_write32(b + 0x8C, 31u | (31u << 16));
    sim_bus_write32(b + 0x90, (92u) | (124u << 16));
    sim_bus_write32(b + 0x94, 4000u << 16);
    sim_bus_write32(b + 0x10, 400u << 16);   // window 0: 400 x 300
    sim_bus_write32(b + 0x14, 300u << 16);
    const uint32_t af_off = SIM_STAT3A_USED_32 - 4 * (27 + 64);
    auto window0 = [&] {
        uint64_t v;
        std::memcpy(&v, static_cast<uint8_t *>(sim_mem_ptr(BUF + af_off, 8)), 8);
        return v;
    };
    sim_stat3a_exposure exp{10000, 256};
    ASSERT_EQ(SIM_STAT3A_USED_32, sim_stat3a_fill(0, BUF, exp));
    EXPECT_EQ(uint64_t(400 * 300 * 200), window0());   // no lens: area x level
    exp.sharpness = 0.55;
    exp.lens_code = 300;
    ASSERT_EQ(SIM_STAT3A_USED_32, sim_stat3a_fill(0, BUF, exp));
    EXPECT_EQ(uint64_t(400 * 300 * 200 * 0.55 + 0.5), window0());
}
