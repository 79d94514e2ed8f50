// The ranging laser in a camera session: the IMX286 dual module with its
// VL53L0 beside the primary camera, both cameras streaming in the dual flow
// with every module row real. The application processor reads the laser's
// range back from each answer's algorithm block, and its dynamic control
// (command 99) starts, stops, pauses and resumes the chip.
#include <optional>
#include <string>
#include <vector>

#include "ap/algo/algo_md.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/dual_fixture.h"
#include "sim/scene/scene.h"

namespace {

// The laser's record in the algorithm block: range (mm) first, status last.
constexpr uint32_t kLaserRange = 0, kLaserStatus = 48;
constexpr uint32_t LASER_CONTROL = 99;
constexpr uint32_t CTRL_APPLY = 0, CTRL_STOP = 1, CTRL_PAUSE = 5, CTRL_RESUME = 6;

// The dual flow of the imx286dual kit (cameras 0 and 2), the laser acquired
// before the cameras and turned on by the AF tuning, as the focus tests open it.
class LaserSession : public DualBoot {
protected:
    LaserSession() { laser = true; }

    void before_open() override { ASSERT_NE(nullptr, laser_chip); }

    // One preview request per camera, both answered; the primary's
    // algorithm block.
    std::optional<ap_algo_md::Block> frame()
    {
        const uint32_t f = next_frame_++;
        if (!dual_frame(f))
            return std::nullopt;
        ap_meta::Buffer buf(ap_frames(meta_buf(dual_slot(f, 0))), 614400);
        const auto v = buf.get(ap_algo_md::kTag);
        if (!v)
            return std::nullopt;
        return ap_algo_md::Block::from_bytes(v->bytes);
    }

    // The laser's range and status in the primary's answers over n frames (the last).
    std::pair<uint32_t, uint32_t> laser_over(uint32_t n)
    {
        std::pair<uint32_t, uint32_t> last{0xffffffffu, 0xffffffffu};
        for (uint32_t i = 0; i < n; i++) {
            std::optional<ap_algo_md::Block> b = frame();
            EXPECT_TRUE(b.has_value()) << "no algorithm block";
            if (!b)
                return last;
            const uint32_t off = ap_algo_md::find_section("laser")->offset;
            last = {b->u16(off + kLaserRange), b->u32(off + kLaserStatus)};
        }
        return last;
    }

    // Command 99's record: type, start mode, calibration, period, then limits.
    ap::IspMsg control(uint32_t type, uint32_t start_mode = 1, uint32_t period = 33)
    {
        std::vector<uint32_t> rec(12, 0);
        rec[0] = type;
        rec[1] = start_mode;
        rec[3] = period;
        return ask(ap::cmd::extend_set(0, LASER_CONTROL, rec));
    }
};

}  // namespace

// The range in the primary's answers is the scene's subject distance, for
// each distance in turn.
TEST_F(LaserSession, AnswersCarryTheScenesDistance)
{
    for (uint32_t mm : {500u, 1200u, 300u}) {
        sim_scene_current().subject_distance_mm = mm;
        const std::pair<uint32_t, uint32_t> l = laser_over(6);
        EXPECT_EQ(mm, l.first) << mm << " mm";
    }
    EXPECT_NE(0u, laser_chip->measurements);
}

// Command 99: stop (1) leaves the chip without measurements; apply (0)
// restarts it with the record's settings; pause (5) stops it, resume (6)
// starts it again; an unknown type changes nothing.
TEST_F(LaserSession, DynamicControlStartsStopsPausesAndResumesTheChip)
{
    sim_scene_current().subject_distance_mm = 700;
    int before = laser_chip->measurements;
    laser_over(4);
    ASSERT_LT(before, laser_chip->measurements) << "the laser did not start with the session";
    struct Step {
        uint32_t type;
        bool running;
    } steps[] = {{CTRL_STOP, false}, {CTRL_APPLY, true}, {CTRL_PAUSE, false}, {CTRL_RESUME, true},
                 {9, true}};
    for (const Step &s : steps) {
        SCOPED_TRACE("type " + std::to_string(s.type));
        EXPECT_EQ(0, s32(control(s.type), 0x18));
        laser_over(2);   // a stop completes, a start takes its first measurement
        before = laser_chip->measurements;
        laser_over(4);
        EXPECT_EQ(s.running, laser_chip->measurements > before) << laser_chip->measurements - before << " measurements";
    }
    // Ranging again after the resume: the answers follow the scene.
    sim_scene_current().subject_distance_mm = 400;
    EXPECT_EQ(400u, laser_over(6).first);
}

// Command 99's apply without a calibration request restarts the chip on the
// record's start mode and period: continuous timed ranging (3) at 50 ms
// instead of the session's continuous ranging, and the answers keep
// following the scene.
TEST_F(LaserSession, ApplyWithoutACalibrationRestartsOnTheRecordsMode)
{
    sim_scene_current().subject_distance_mm = 600;
    laser_over(4);
    EXPECT_EQ(2, laser_chip->mode()) << "continuous ranging with the session";
    EXPECT_EQ(0, s32(control(CTRL_APPLY, 3, 50), 0x18));
    laser_over(2);
    EXPECT_EQ(4, laser_chip->mode()) << "the record's timed ranging";
    const int before = laser_chip->measurements;
    sim_scene_current().subject_distance_mm = 900;
    EXPECT_EQ(900u, laser_over(6).first);
    EXPECT_LT(before, laser_chip->measurements);
}
