// Auto exposure of a two-camera module: the IMX286 dual module acquired as
// cameras 0 and 2 in the two-pipe dual flow with the algorithm modules on.
// The main camera's AE meters the scene; the second sensor is driven from it
// at the second-camera ratio (0.5 until the application processor's YUV
// levels give another).
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ap/algo/tuning_block.h"
#include "ap/modes_imx286dual.h"
#include "e2e/stream_fixture.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/scene.h"

namespace {

constexpr double SECOND_RATIO = 0.5;

class AeDual : public StreamBoot {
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
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
            if (f.sensor != nullptr && f.bus < 2)
                cam_sensor[f.bus] = f.sensor;
        ASSERT_NE(nullptr, cam_sensor[0]);
        ASSERT_NE(nullptr, cam_sensor[1]);
        frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
        ASSERT_NE(nullptr, frames_);
        ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
        ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
        ASSERT_TRUE(arena.open(ARENA, ARENA_SIZE));
        const std::vector<uint8_t> tuning = ap_tuning::make_block();
        memcpy(ap(CALIB), tuning.data(), tuning.size());
        const uint32_t modes = ap::cmd::write_modes(arena, ap::modes::imx286dual());
        ASSERT_NE(0u, modes);
        // The primary without an OTP record, asked for it; the secondary with one.
        for (unsigned k = 0; k < 2; k++) {
            const uint32_t otp = k == 0 ? 0 : OTP, otp_size = k == 0 ? 0 : OTP_SIZE;
            ap::IspMsg a = ask(ap::cmd::acquire_camera(CAMS[k], k, k, "", "", otp, otp_size, CALIB, modes, 1));
            const std::string name = a.str(0x14, 32);
            ASSERT_NE(std::string::npos, name.find("DUAL")) << name;
            if (k == 0)
                ASSERT_EQ(0, s32(ask(ap::cmd::get_otp(CAMS[0], name, OTP, OTP_SIZE)), 0x3c));
        }
        // Stream mode 1: the next two use cases make the dual flow.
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
    }

    // One preview request per camera, both answered.
    bool frame()
    {
        const uint32_t f = next_frame_++;
        uint32_t ids[2];
        for (unsigned k = 0; k < 2; k++) {
            std::array<uint32_t, 10> bufs{};
            const uint32_t slot = (f % (SLOTS / 2)) * 2 + k;
            bufs[PRE] = pre_buf(slot);
            ap::IspMsg m = ap::cmd::request(CAMS[k], 1, 1u << PRE, f, bufs, 0, 0);
            m.set_u32(8, next_id_++);
            EXPECT_TRUE(send(m));
            ids[k] = m.message_id();
        }
        for (unsigned k = 0; k < 2; k++) {
            ap::Received r;
            if (!receive(0x1005, ids[k], &r, 1000)) {
                ADD_FAILURE() << "frame " << f << " of camera " << CAMS[k] << " not answered";
                return false;
            }
        }
        return true;
    }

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

    sim_i2c_sensor *cam_sensor[2] = {};
    ap::cmd::Arena arena;
    uint32_t next_frame_ = 1;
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
