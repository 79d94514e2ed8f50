#include "e2e/dual_fixture.h"

#include <array>
#include <cstring>
#include <vector>

#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "ap/modes_imx286dual.h"
#include "sim/core/memory.h"
#include "sim/i2c/sensor/imx286.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"

void DualBoot::SetUp()
{
    CmdBoot::SetUp();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(sim_sensor_profile_fit("imx286dual"));
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
        if (f.bus >= 2)
            continue;
        if (f.sensor != nullptr)
            cam_sensor[f.bus] = f.sensor;
        if (f.addr == 0x72)
            lens[f.bus] = static_cast<sim_lc898214 *>(f.target);
        if (f.addr == SIM_IMX286_EEPROM_ADDR)
            eeprom[f.bus] = static_cast<sim_i2c_eeprom *>(f.target);
        if (f.addr == SIM_VL53L0_ADDR)
            laser_chip = static_cast<sim_vl53l0 *>(f.target);
    }
    ASSERT_NE(nullptr, cam_sensor[0]);
    ASSERT_NE(nullptr, cam_sensor[1]);
    frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
    ASSERT_NE(nullptr, frames_);
    ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
    ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
    ASSERT_TRUE(arena.open(ARENA, ARENA_SIZE));
    if (laser) {
        // The ranging laser beside the primary camera, acquired before the
        // cameras as the application processor does.
        std::array<uint8_t, 20> fov{};
        const float angles[5] = {25.0f, 0, 0, 0, 25.0f};
        memcpy(fov.data(), angles, sizeof angles);
        std::array<uint8_t, 8> spad{};
        spad[0] = 12;
        spad[4] = 1;
        ASSERT_EQ(0, s32(ask(ap::cmd::acquire_laser(0, "VL53L0_ST", 0, 0, fov, spad)), 0x34));
    }
    const std::vector<uint8_t> tuning = ap_tuning::make_block();
    memcpy(ap(CALIB), tuning.data(), tuning.size());
    const uint32_t on = 1;
    if (laser)
        memcpy(ap(CALIB) + ap_tuning::kAfRecordOffset + 4 * 144, &on, 4);
    if (depth_camera)
        memcpy(ap(CALIB) + ap_tuning::kAfRecordOffset + 4 * 145, &on, 4);
    before_open();
    if (HasFatalFailure())
        return;
    open_cameras();
}

void DualBoot::open_cameras()
{
    const uint32_t modes = ap::cmd::write_modes(arena, ap::modes::imx286dual());
    ASSERT_NE(0u, modes);
    for (unsigned k = 0; k < 2; k++) {
        const bool record = otp_from_ap && k == 1;
        ap::IspMsg a = ask(ap::cmd::acquire_camera(CAMS[k], k, k, "", "", record ? OTP : 0, record ? OTP_SIZE : 0,
                                                   CALIB, modes, 1));
        names[k] = a.str(0x14, 32);
        ASSERT_NE(std::string::npos, names[k].find("DUAL")) << names[k];
        if (otp_from_ap && k == 0) {
            ASSERT_EQ(0, s32(ask(ap::cmd::get_otp(CAMS[0], names[0], OTP, OTP_SIZE)), 0x3c));
        }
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

bool DualBoot::dual_frame(uint32_t f, bool meta, bool check)
{
    uint32_t ids[2];
    for (unsigned k = 0; k < 2; k++) {
        std::array<uint32_t, 10> bufs{};
        const uint32_t slot = dual_slot(f, k);
        bufs[PRE] = pre_buf(slot);
        if (meta)
            ap_meta::Buffer(ap_frames(meta_buf(slot)), 614400).format();
        ap::IspMsg m = ap::cmd::request(CAMS[k], 1, 1u << PRE, f, bufs, 0, meta ? meta_buf(slot) : 0);
        m.set_u32(8, next_id_++);
        EXPECT_TRUE(send(m));
        if (meta)
            checkers[k].sent(m);
        ids[k] = m.message_id();
    }
    for (unsigned k = 0; k < 2; k++) {
        ap::Received r;
        if (!receive(0x1005, ids[k], &r, 1000)) {
            ADD_FAILURE() << "frame " << f << " of camera " << CAMS[k] << " not answered";
            return false;
        }
        if (meta && check) {
            EXPECT_TRUE(checkers[k].check(r.msg)) << (checkers[k].faults().empty() ? "" : checkers[k].faults().back());
        }
    }
    return true;
}
