// The ranging laser in a camera session: the IMX286 dual module with its
// VL53L0 beside the primary camera, both cameras streaming in the dual flow
// with every module row real. The application processor reads the laser's
// range back from each answer's algorithm block, and its dynamic control
// (command 99) starts, stops, pauses and resumes the chip.
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "ap/modes_imx286dual.h"
#include "e2e/stream_fixture.h"
#include "sim/core/memory.h"
#include "sim/i2c/laser/vl53l0.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/scene.h"

namespace {

// The laser's record in the algorithm block: range (mm) first, status last.
constexpr uint32_t kLaserRange = 0, kLaserStatus = 48;
constexpr uint32_t LASER_CONTROL = 99;
constexpr uint32_t CTRL_APPLY = 0, CTRL_STOP = 1, CTRL_PAUSE = 5, CTRL_RESUME = 6;

// The dual flow of the imx286dual kit (cameras 0 and 2), the laser acquired
// before the cameras and turned on by the AF tuning, as the focus tests open it.
class LaserSession : public StreamBoot {
protected:
    static constexpr uint32_t CAMS[2] = {0, 2};
    static constexpr uint32_t ARENA = 0x20800000u;
    static constexpr uint32_t ARENA_SIZE = 1u << 20;

    void SetUp() override
    {
        CmdBoot::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sim_sensor_profile_fit("imx286dual"));
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
            if (f.sensor != nullptr)
                cam_sensor[f.bus] = f.sensor;
            if (f.addr == SIM_VL53L0_ADDR)
                chip = static_cast<sim_vl53l0 *>(f.target);
        }
        ASSERT_NE(nullptr, cam_sensor[0]);
        ASSERT_NE(nullptr, cam_sensor[1]);
        ASSERT_NE(nullptr, chip);
        frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
        ASSERT_NE(nullptr, frames_);
        ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
        ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
        ASSERT_TRUE(arena.open(ARENA, ARENA_SIZE));
        std::array<uint8_t, 20> fov{};
        const float angles[5] = {25.0f, 0, 0, 0, 25.0f};
        memcpy(fov.data(), angles, sizeof angles);
        std::array<uint8_t, 8> spad{};
        spad[0] = 12;
        spad[4] = 1;
        ASSERT_EQ(0, s32(ask(ap::cmd::acquire_laser(0, "VL53L0_ST", 0, 0, fov, spad)), 0x34));
        const std::vector<uint8_t> tuning = ap_tuning::make_block();
        memcpy(ap(CALIB), tuning.data(), tuning.size());
        const uint32_t on = 1;   // the AF tuning's laser switch (word 144)
        memcpy(ap(CALIB) + ap_tuning::kAfRecordOffset + 4 * 144, &on, 4);
        const uint32_t modes = ap::cmd::write_modes(arena, ap::modes::imx286dual());
        ASSERT_NE(0u, modes);
        for (unsigned k = 0; k < 2; k++) {
            const uint32_t otp = k == 0 ? 0 : OTP, otp_size = k == 0 ? 0 : OTP_SIZE;
            ap::IspMsg a = ask(ap::cmd::acquire_camera(CAMS[k], k, k, "", "", otp, otp_size, CALIB, modes, 1));
            const std::string name = a.str(0x14, 32);
            ASSERT_NE(std::string::npos, name.find("DUAL")) << name;
            if (k == 0)
                ASSERT_EQ(0, s32(ask(ap::cmd::get_otp(CAMS[0], name, OTP, OTP_SIZE)), 0x3c));
        }
        ASSERT_EQ(0, s32(ext_set(0, 100, 1), 0x18));
        for (unsigned k = 0; k < 2; k++) {
            std::array<ap::cmd::Stream, 10> streams{};
            streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
            ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(CAMS[k], 0, 0, streams, "dual")), 0x14)) << k;
        }
        for (unsigned k = 0; k < 2; k++) {
            ASSERT_TRUE(cam_sensor[k]->streaming()) << k;
            sim_sensor_source_attach(k, cam_sensor[k], {3968, 2976, 0x2b, 0});
        }
        for (ap::frames::Checker &c : checkers)
            c.expect_stream(PRE, {PRE_W, PRE_H, 0, PRE_W});
    }

    // One preview request per camera, both answered; the primary's
    // algorithm block.
    std::optional<ap_algo_md::Block> frame()
    {
        const uint32_t f = next_frame_++;
        uint32_t ids[2], slots[2];
        for (unsigned k = 0; k < 2; k++) {
            std::array<uint32_t, 10> bufs{};
            slots[k] = (f % (SLOTS / 2)) * 2 + k;
            bufs[PRE] = pre_buf(slots[k]);
            ap_meta::Buffer(ap_frames(meta_buf(slots[k])), 614400).format();
            ap::IspMsg m = ap::cmd::request(CAMS[k], 1, 1u << PRE, f, bufs, 0, meta_buf(slots[k]));
            m.set_u32(8, next_id_++);
            EXPECT_TRUE(send(m));
            checkers[k].sent(m);
            ids[k] = m.message_id();
        }
        for (unsigned k = 0; k < 2; k++) {
            ap::Received r;
            if (!receive(0x1005, ids[k], &r, 1000)) {
                ADD_FAILURE() << "frame " << f << " of camera " << CAMS[k] << " not answered";
                return std::nullopt;
            }
            EXPECT_TRUE(checkers[k].check(r.msg));
        }
        ap_meta::Buffer buf(ap_frames(meta_buf(slots[0])), 614400);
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

    uint32_t next_frame_ = 1;
    ap::cmd::Arena arena;
    ap::frames::Checker checkers[2];
    sim_i2c_sensor *cam_sensor[2] = {};
    sim_vl53l0 *chip = nullptr;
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
    EXPECT_NE(0u, chip->measurements);
}

// Command 99: stop (1) leaves the chip without measurements; apply (0)
// restarts it with the record's settings; pause (5) stops it, resume (6)
// starts it again; an unknown type changes nothing.
TEST_F(LaserSession, DynamicControlStartsStopsPausesAndResumesTheChip)
{
    sim_scene_current().subject_distance_mm = 700;
    int before = chip->measurements;
    laser_over(4);
    ASSERT_LT(before, chip->measurements) << "the laser did not start with the session";
    struct Step {
        uint32_t type;
        bool running;
    } steps[] = {{CTRL_STOP, false}, {CTRL_APPLY, true}, {CTRL_PAUSE, false}, {CTRL_RESUME, true},
                 {9, true}};
    for (const Step &s : steps) {
        SCOPED_TRACE("type " + std::to_string(s.type));
        EXPECT_EQ(0, s32(control(s.type), 0x18));
        laser_over(2);   // a stop completes, a start takes its first measurement
        before = chip->measurements;
        laser_over(4);
        EXPECT_EQ(s.running, chip->measurements > before) << chip->measurements - before << " measurements";
    }
    // Ranging again after the resume: the answers follow the scene.
    sim_scene_current().subject_distance_mm = 400;
    EXPECT_EQ(400u, laser_over(6).first);
}

// Command 99 with a start mode the chip has no ranging for (2): the start is
// refused by the chip's interface, nothing ranges, and each later frame
// tries again; an apply with a ranging mode (1) then starts the chip again.
TEST_F(LaserSession, ApplyWithAStartModeWithoutRangingKeepsTheChipStoppedUntilAGoodOne)
{
    sim_scene_current().subject_distance_mm = 600;
    laser_over(4);
    EXPECT_EQ(0, s32(control(CTRL_APPLY, 2), 0x18));
    laser_over(2);
    int before = chip->measurements;
    laser_over(4);
    EXPECT_EQ(before, chip->measurements) << "mode 2 does not range";
    EXPECT_EQ(0, s32(control(CTRL_APPLY, 1), 0x18));
    laser_over(2);
    before = chip->measurements;
    EXPECT_EQ(600u, laser_over(6).first);
    EXPECT_LT(before, chip->measurements);
}
