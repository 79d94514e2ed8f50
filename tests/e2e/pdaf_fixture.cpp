/*
 * Boots the simulated board with the imx298 sensor and its PD block on every frame, then acquires
 * and streams the camera on request. SetUp has to come first because it finds the sensor that the
 * other methods use; acquire_kit must then configure the streams before frame() can get answers.
 * Each frame() sends one preview, waits for it and carries the last reported AF state forward in
 * state_.
 */
#define KRX_PRINT_NO_LIBC_NAMES
#include "e2e/pdaf_fixture.h"

#include <array>
#include <cstring>

#include "algo/af/af_md.h"
#include "algo/af/af_types.h"
#include "algo/af/af_zelaf.h"
#include "algo/af/lumo/lumo_handle.h"
#include "algo/af/lumo/lumo_pd_glue.h"
#include "algo/algo_mgr.h"
#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "sim/core/memory.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {
constexpr uint32_t OTP_LEN = 14694;
}

void PdafBoot::SetUp()
{
    // Names CmdBoot directly, so any set-up that StreamBoot adds is bypassed and the memory,
    // sensor and checker are prepared here.
    CmdBoot::SetUp();
    // A fatal assertion only leaves the function it fails in, so the base's failure has to be
    // checked before going on.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(sim_sensor_profile_fit("imx298-liteon"));
    frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
    ASSERT_NE(nullptr, frames_);
    ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
    ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.sensor != nullptr && f.bus == 0)
            sensor = f.sensor;
    ASSERT_NE(nullptr, sensor);
    ASSERT_TRUE(bool(sensor->focus.lens_code));
    sim_sensor_source_attach(1, sensor, {3264, 2448, 0x2b, 0});
    sim_i2c_sensor *chip = sensor;
    const sim_pd_module *m = &pd_module;
    // The callback holds pointers, not copies: each block is computed from the lens position of
    // that moment, and a test may change pd_module between frames.
    sim_frame_pd_stream(1, [chip, m](uint8_t *b, uint32_t n, uint32_t) { sim_pd_block(*m, chip->focus, b, n); });
    checker.expect_stream(PRE, {PRE_W, PRE_H, 0, PRE_W});
    sim_scene &s = sim_scene_current();
    s.luminance = 200.0;
    // The subject brighter than the wall behind it, filling more of the
    // picture the closer it comes.
    s.subject_reflectance = 1.6;
    s.subject_share_at_1m = 0.04;
}

void PdafBoot::acquire_kit(bool pd)
{
    std::vector<uint8_t> tuning = ap_tuning::make_block();
    ap_tuning::put_factory_af_tuning(tuning, pd);
    memcpy(ap(CALIB), tuning.data(), tuning.size());
    const uint32_t modes = write_modes();
    // The module's EEPROM is read by the firmware: no OTP record sent.
    ap::IspMsg a = ask(ap::cmd::acquire_camera(0, 1, 0, "", "", 0, 0, CALIB, MODES, modes));
    ASSERT_EQ("IMX298_LITEON", a.str(0x14, 32));
    ASSERT_EQ(0, s32(ask(ap::cmd::get_otp(0, "IMX298_LITEON", OTP, OTP_LEN)), 0x3c));
    ASSERT_EQ(0, s32(ext_set(0, 100, 0), 0x18));
    std::array<ap::cmd::Stream, 10> streams{};
    streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
    streams[CAP] = {0, 3264, 2448, 3264, 5};
    streams[ZSL] = {0, 3264, 2448, 3264, 0};
    ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "stream")), 0x14));
    ASSERT_TRUE(sensor->streaming());
    // A test may acquire twice on one boot; without this the second run would start with the AF
    // state the first one ended in.
    state_ = 0;
}

void PdafBoot::release()
{
    ap::IspMsg r = ask(ap::cmd::release_camera(0));
    EXPECT_EQ(0u, r.u32(0x10));
}

PdafBoot::Frame PdafBoot::frame()
{
    const uint32_t f = next_frame_++;
    const uint32_t slot = f % SLOTS;
    EXPECT_TRUE(answered(send_preview(f, slot))) << "frame " << f;
    Frame fr{sensor->focus.lens_code(), state_, std::nullopt};
    ap_meta::Buffer meta(ap_frames(meta_buf(slot)), 614400);
    if (auto v = meta.get(ap_algo_md::kTag))
        fr.md = ap_algo_md::Block::from_bytes(v->bytes);
    if (fr.md) {
        // The first byte says whether the second holds a new state: {1, 2} sets state_ to 2, while
        // {0, 2} leaves it as it was.
        const std::vector<uint8_t> flags = fr.md->bytes(AF_MD_RESULT_VALID, 2);
        if (flags[0] != 0)
            state_ = flags[1];
    }
    fr.state = state_;
    return fr;
}

const lumo::ST_AF_DATA_HANDLE *PdafBoot::core() const
{
    // Picks the core by the PD function installed in it, so null comes back until a core carries
    // that operation.
    zel_afcore_t *c = af_core(
        [](const zel_afcore_t *k) { return k->mmi_pd_set_focus_rect == lumo::lumo_core_mmi_pd_set_focus_rect; });
    return c != nullptr ? lumo::handle_of(c) : nullptr;
}

int32_t PdafBoot::code_at(double mm) const
{
    return sim_focus_code_for_distance(sensor->focus, mm);
}
