/*
 * Brings a simulated board to a running camera and gives tests the calls to stream through it.
 * SetUp lends memory, writes the module's calibration and mode data, acquires the camera,
 * configures the streams and attaches the sensor, stopping at the first failed assertion because
 * later steps build on earlier ones. Requests and flushes draw their message ids from one counter,
 * and a test passes the returned id to the matching wait. Requests are also recorded in the
 * checker, which judges their answers as they arrive.
 */
#include "e2e/stream_fixture.h"

#include <cstring>

#include "algo/af/af_types.h"
#include "algo/af/af_zelaf.h"
#include "algo/algo_mgr.h"
#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "sim/core/memory.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"

void StreamBoot::SetUp()
{
    CmdBoot::SetUp();
    // A failed assertion in the base class only returns from that function, so the failure has to
    // be tested for here before any command is sent.
    if (HasFatalFailure())
        return;
    frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
    ASSERT_NE(nullptr, frames_);
    ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
    ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
    if (algorithms) {
        const std::vector<uint8_t> tuning = ap_tuning::make_block();
        memcpy(ap(CALIB), tuning.data(), tuning.size());
        // The module's AF calibration codes, where its EEPROM record holds them.
        ap_tuning::put_af_otp_codes(ap(OTP), OTP_SIZE, ap_tuning::kAfInfinityCode, ap_tuning::kAfMacroCode);
        ap_tuning::put_otp_iso(ap(OTP), OTP_SIZE, ap_tuning::kModuleOtpIso);
    } else {
        const uint32_t mask = 1;
        memcpy(ap(CALIB), &mask, 4);
    }
    const uint32_t modes = write_modes();
    // Goes in before the acquire command passes this table on, so a test has to choose
    // min_vblank_us before SetUp runs.
    memcpy(ap(MODES) + 36, &min_vblank_us, 4);
    ap::IspMsg a = ask(ap::cmd::acquire_camera(0, SENSOR_BUS, SENSOR_BUS, "", "", OTP, OTP_SIZE, CALIB, MODES, modes));
    ASSERT_EQ("IMX179_4L_PIM", a.str(0x14, 32));
    if (algorithms)
        ASSERT_EQ(0, s32(ext_set(0, 100, 0), 0x18));
    std::array<ap::cmd::Stream, 10> streams{};
    streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
    streams[CAP] = {0, 3264, 2448, 3264, 5};
    streams[ZSL] = {0, 3264, 2448, 3264, 0};
    ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "stream")), 0x14));
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.sensor != nullptr && f.bus == SENSOR_BUS)
            sensor = f.sensor;
    ASSERT_NE(nullptr, sensor);
    ASSERT_TRUE(sensor->streaming());
    sim_sensor_source_attach(1, sensor, {3264, 2448, 0x2b, 0});
    checker.expect_stream(PRE, {PRE_W, PRE_H, 0, PRE_W});
}

uint32_t StreamBoot::send_request(uint32_t cam, uint32_t frame, const std::array<uint32_t, 10> &bufs, uint32_t meta)
{
    // A non-zero address marks a stream as used: a preview alone gives map = 1 << 2 = 4 and n = 1.
    uint32_t map = 0, n = 0;
    for (uint32_t k = 0; k < 10; k++)
        if (bufs[k] != 0) {
            map |= 1u << k;
            n++;
        }
    if (meta != 0)
        ap_meta::Buffer(ap_frames(meta), 614400).format();
    ap::IspMsg m = ap::cmd::request(cam, n, map, frame, bufs, 0, meta);
    m.set_u32(8, next_id_++);
    EXPECT_TRUE(send(m));
    checker.sent(m);
    return m.message_id();
}

uint32_t StreamBoot::send_preview(uint32_t frame, uint32_t slot)
{
    std::array<uint32_t, 10> bufs{};
    bufs[PRE] = pre_buf(slot);
    return send_request(0, frame, bufs, meta_buf(slot));
}

bool StreamBoot::answered(uint32_t id, ap::IspMsg *out, uint64_t ms)
{
    // A fault found by the checker fails the test but still returns true; false means only that
    // receive got no answer within ms.
    ap::Received r;
    if (!receive(0x1005, id, &r, ms))
        return false;
    EXPECT_TRUE(checker.check(r.msg)) << (checker.faults().empty() ? "" : checker.faults().back());
    if (out != nullptr)
        *out = r.msg;
    return true;
}

uint32_t StreamBoot::send_flush(uint32_t cam)
{
    ap::IspMsg m = ap::cmd::flush(cam);
    m.set_u32(8, next_id_++);
    EXPECT_TRUE(send(m));
    return m.message_id();
}

bool StreamBoot::flush_answered(uint32_t id, uint64_t ms)
{
    ap::Received r;
    return bool(receive(0x100f, id, &r, ms));
}

// Walks from each manager to its AF module, adapter context and core, skipping a manager as soon
// as a link is null, so it can be called before the module has started.
zel_afcore_t *StreamBoot::af_core(bool (*is)(const zel_afcore_t *))
{
    for (uint32_t i = 0; i < ALGO_MGR_MAX; i++) {
        algo_mgr_t *mgr = algo_legal_mgr(i);
        algo_module_t *m = mgr == nullptr ? nullptr : algo_mgr_module(mgr, ALGO_ID_AF);
        if (m == nullptr || m->handle == nullptr)
            continue;
        auto *ctx = static_cast<af_adapter_context_t *>(m->handle->algo_context[0][0]);
        zel_afcore_t *c = ctx != nullptr && ctx->zelaf != nullptr ? ctx->zelaf->mAfcore : nullptr;
        if (c != nullptr && is(c))
            return c;
    }
    return nullptr;
}
