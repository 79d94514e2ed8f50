// Dual-camera focus on a booted firmware: the IMX286 dual module (an LC898214
// actuator behind each camera, the EEPROM's AF record per camera) acquired as
// cameras 0 and 2 in the two-pipe dual flow, with the algorithm modules on.
// Each camera's statistics come from its own lens position and the subject
// distance; the dual AF variant moves both actuators until the focus values
// peak.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "ap/modes_imx286dual.h"
#include "e2e/stream_fixture.h"
#include "sim/core/memory.h"
#include "sim/i2c/lens/lens_models.h"
#include "sim/i2c/sensor/imx286.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

class FocusDual : public StreamBoot {
protected:
    static constexpr uint32_t CAMS[2] = {0, 2};
    // The application processor's arena for the mode table and the second
    // camera's OTP record.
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
            if (f.addr == 0x72)
                lens[f.bus] = static_cast<sim_lc898214 *>(f.target);
        }
        for (unsigned k = 0; k < 2; k++) {
            ASSERT_NE(nullptr, cam_sensor[k]);
            ASSERT_NE(nullptr, lens[k]);
        }
        frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
        ASSERT_NE(nullptr, frames_);
        ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
        ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
        ASSERT_TRUE(arena.open(ARENA, ARENA_SIZE));
        const std::vector<uint8_t> tuning = ap_tuning::make_block();
        memcpy(ap(CALIB), tuning.data(), tuning.size());
        const uint32_t modes = ap::cmd::write_modes(arena, ap::modes::imx286dual());
        ASSERT_NE(0u, modes);
        // As the application processor does at a module's first opening:
        // the primary is acquired without an OTP record and asked for it
        // (the module's EEPROM read out); the secondary gets the record.
        for (unsigned k = 0; k < 2; k++) {
            const uint32_t otp = k == 0 ? 0 : OTP, otp_size = k == 0 ? 0 : OTP_SIZE;
            ap::IspMsg a = ask(ap::cmd::acquire_camera(CAMS[k], k, k, "", "", otp, otp_size, CALIB, modes, 1));
            names[k] = a.str(0x14, 32);
            ASSERT_NE(std::string::npos, names[k].find("DUAL")) << names[k];
            if (k == 0)
                ASSERT_EQ(0, s32(ask(ap::cmd::get_otp(CAMS[0], names[0], OTP, OTP_SIZE)), 0x3c));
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
        for (ap::frames::Checker &c : checkers)
            c.expect_stream(PRE, {PRE_W, PRE_H, 0, PRE_W});
    }

    // One preview request per camera, both answered. Each camera's frames
    // are counted by its own sensor: one checker per camera.
    bool frame(uint32_t f)
    {
        uint32_t ids[2];
        for (unsigned k = 0; k < 2; k++) {
            std::array<uint32_t, 10> bufs{};
            const uint32_t slot = (f % (SLOTS / 2)) * 2 + k;
            bufs[PRE] = pre_buf(slot);
            ap_meta::Buffer(ap_frames(meta_buf(slot)), 614400).format();
            ap::IspMsg m = ap::cmd::request(CAMS[k], 1, 1u << PRE, f, bufs, 0, meta_buf(slot));
            m.set_u32(8, next_id_++);
            EXPECT_TRUE(send(m));
            checkers[k].sent(m);
            ids[k] = m.message_id();
        }
        for (unsigned k = 0; k < 2; k++) {
            ap::Received r;
            if (!receive(0x1005, ids[k], &r, 1000))
                return false;
            EXPECT_TRUE(checkers[k].check(r.msg)) << (checkers[k].faults().empty() ? "" : checkers[k].faults().back());
        }
        return true;
    }

    void TearDown() override
    {
        // FOCUS_DUAL_LOG=file keeps the firmware's log of the run.
        if (const char *path = getenv("FOCUS_DUAL_LOG"))
            if (FILE *f = fopen(path, "w")) {
                fwrite(fw_log().data(), 1, fw_log().size(), f);
                fclose(f);
            }
        StreamBoot::TearDown();
    }

    int32_t code(unsigned k) const { return cam_sensor[k]->focus.lens_code(); }
    int32_t focused(unsigned k) const
    {
        return sim_focus_code_for_distance(cam_sensor[k]->focus, double(sim_scene_current().subject_distance_mm));
    }

    ap::cmd::Arena arena;
    ap::frames::Checker checkers[2];
    sim_i2c_sensor *cam_sensor[2] = {};
    sim_lc898214 *lens[2] = {};
    std::string names[2];
};

}  // namespace

TEST_F(FocusDual, ContrastTouchFocusBringsBothLensesToTheSubject)
{
    sim_scene_current().subject_distance_mm = 500;
    for (uint32_t f = 1; f <= 5; f++)
        ASSERT_TRUE(frame(f)) << f;
    // AUTO mode, then a trigger with id 7.
    ASSERT_EQ(0, s32(ext_set(0, 16, 1), 0x18));
    ASSERT_EQ(0, s32(ext_set(0, 18, 1, 7), 0x18));
    for (uint32_t f = 6; f <= 80; f++) {
        ASSERT_TRUE(frame(f)) << f;
        printf("frame %u codes %d %d (c* %d %d)\n", f, code(0), code(1), focused(0), focused(1));
    }
    EXPECT_NEAR(focused(0), code(0), 24);
    EXPECT_NEAR(focused(1), code(1), 48);
}
