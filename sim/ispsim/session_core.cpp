#include "session_core.h"

#include <algorithm>
#include <cstring>

#include "../ap/algo/tuning_af.h"
#include "../ap/algo/tuning_block.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"

namespace ispsim {

std::string status_is(const IspMsg &r, int32_t want)
{
    const int32_t got = int32_t(r.u32(ap::cmd::status_offset(r.api_name())));
    return got == want ? "" : "status " + std::to_string(got) + ", expected " + std::to_string(want);
}

std::string named(const IspMsg &r, uint32_t off, std::string *name)
{
    *name = r.str(off, 32);
    return name->empty() ? "no sensor name" : "";
}

ap::cmd::SensorMode full_mode()
{
    ap::cmd::SensorMode m;
    m.width = m.out_width = 3264;
    m.height = m.out_height = 2448;
    m.line_length = 3440;
    m.frame_length = 2480;
    m.aspect = 1;
    m.bits = 10;
    m.min_frame_interval = 33333;
    m.min_vblank = 1000;
    m.regs = {{0x0100, 0x00}, {0x0340, 0x09}, {0x0341, 0xB0}, {0x0342, 0x0D}, {0x0343, 0x70}, {0x0101, 0x03}};
    return m;
}


// The sensor's frames reach receiver B from the fitted module.
bool attach_sensor(Session &s)
{
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
        if (f.sensor != nullptr && f.bus == I2C) {
            sim_sensor_source_attach(CSI, f.sensor, {SENSOR_W, SENSOR_H, RAW10, 0});
            return true;
        }
    }
    s.line("  ", "no sensor fitted on bus " + std::to_string(I2C) + ": no frames");
    return false;
}

bool open_camera(Session &s, OpenedCamera *cam)
{
    if (!s.arena.open(ARENA_DA, ARENA_SIZE) || !s.region.open(REGION_DA, REGION_SIZE)) {
        fprintf(s.out, "session: the board refused the command buffers at 0x%08x or the region at 0x%08x\n",
                ARENA_DA, REGION_DA);
        return false;
    }
    const uint32_t calib = s.arena.take(CALIB_SIZE);
    const uint32_t otp = s.arena.take(OTP_SIZE);
    const uint32_t caps = s.arena.take(CAPS_SIZE);
    cam->word = s.arena.take(4);
    const uint32_t modes = ap::cmd::write_modes(s.arena, {full_mode()});
    // The module's tuning block as the application processor generates it;
    // the OTP record carries a recognisable pattern and the module's AF
    // calibration codes where its EEPROM holds them.
    const std::vector<uint8_t> tuning = ap_tuning::make_block();
    std::memcpy(s.arena.at(calib), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
    for (uint32_t i = 0; i < OTP_SIZE; i++)
        s.arena.at(otp)[i] = uint8_t(i);
    ap_tuning::put_af_otp_codes(s.arena.at(otp), OTP_SIZE, ap_tuning::kAfInfinityCode, ap_tuning::kAfMacroCode);
    if (s.edit_otp)
        s.edit_otp(s.arena.at(otp), OTP_SIZE);

    // The region goes first: the algorithm manager allocates from it when a
    // camera is acquired.
    s.step(ap::cmd::map_buffer(0xc0c0, REGION_DA, REGION_SIZE), "100 MB for the firmware's pools",
           [](const IspMsg &r) { return status_is(r, 0); });

    std::string &name = cam->name;
    s.step(ap::cmd::query_capability(CAM, I2C, "", 0), "identify camera 0 on bus 1", [&](const IspMsg &r) {
        std::string w = status_is(r, 0);
        if (w.empty())
            w = named(r, 0x34, &name);
        s.line("  ", "sensor \"" + name + "\", version " + std::to_string(r.u32(0x5c)));
        return w;
    });
    s.step(ap::cmd::release_camera(CAM), "camera 0", [](const IspMsg &r) {
        return r.u32(0x10) == CAM ? "" : "camera " + std::to_string(r.u32(0x10));
    });

    s.step(ap::cmd::acquire_camera(CAM, CSI, I2C, "", "", otp, OTP_SIZE, calib, modes, 1),
           "camera 0, calibration " + std::to_string(CALIB_SIZE) + " bytes, OTP " + std::to_string(OTP_SIZE) +
               " bytes, 1 sensor mode",
           [&](const IspMsg &r) { return named(r, 0x14, &name); });

    s.step(ap::cmd::query_capability(CAM, I2C, "", caps), "capabilities of camera 0", [&](const IspMsg &r) {
        std::string w = status_is(r, 0);
        if (!w.empty())
            return w;
        ap_meta::Buffer buf(s.arena.at(caps), CAPS_SIZE);
        w = buf.verify();
        if (!w.empty())
            return "capability metadata: " + w;
        s.line("  ", "capability metadata: " + std::to_string(buf.record_count()) + " records");
        return buf.record_count() >= 18 ? std::string() : std::string("fewer than 18 records");
    });

    // One stream, one camera: the algorithm modules start for it.
    s.step(ap::cmd::extend_set(CAM, 100, {0}), "use case: single stream",
           [](const IspMsg &r) { return status_is(r, 0); });

    std::array<ap::cmd::Stream, 10> streams{};
    streams[2] = {0, 1920, 1080, 1920, 5};   // preview, YUV 4:2:0
    streams[4] = {0, 3264, 2448, 3264, 5};   // capture
    streams[6] = {0, 3264, 2448, 3264, 0};   // ZSL raw, 10 bits
    streams[0] = {0, 3264, 2448, 3264, 5};   // JPEG input
    streams[5] = {0, 3264, 2448, 3264, 5};   // JPEG output
    s.step(ap::cmd::usecase_config(CAM, 0, 0, streams, "preview_capture"), "DF_S1: preview 1920x1080, capture 3264x2448, ZSL raw",
           [&](const IspMsg &r) {
               const int32_t st = int32_t(r.u32(0x14));
               s.line("  ", "sensor output " + std::to_string(r.u32(0x18)) + "x" + std::to_string(r.u32(0x1c)) +
                                ", blanking class " + std::to_string(st));
               return st >= 0 ? std::string() : "status " + std::to_string(st);
           });
    return true;
}

bool start_preview(Session &s)
{
    if (!s.frames_arena.open(FRAMES_DA, FRAMES_SIZE)) {
        s.line("  ", "the board refused the frame buffers");
        s.unexpected++;
        return false;
    }
    if (!attach_sensor(s)) {
        s.unexpected++;
        return false;
    }
    s.checker.expect_stream(USAGE_PRE, {PRE_W, PRE_H, 0, PRE_W});
    for (uint32_t k = 0; k < IN_FLIGHT; k++) {
        s.pre_bufs.push_back(s.frames_arena.take(PRE_W * PRE_H * 3 / 2));
        s.meta_bufs.push_back(s.frames_arena.take(METADATA_SIZE));
    }
    return true;
}

uint32_t stream_frames(Session &s, uint32_t n,
                       const std::function<bool(uint32_t frame, const ap_meta::Buffer &md)> &on_frame)
{
    std::vector<uint32_t> free_slots;
    for (uint32_t k = uint32_t(s.pre_bufs.size()); k-- > 0;)
        free_slots.push_back(k);
    std::vector<uint32_t> slot_frame(s.pre_bufs.size(), 0);
    uint32_t requested = 0, answered = 0;
    bool more = true;
    uint64_t next_send = sim_now_ns();
    uint64_t last_progress = sim_now_ns();
    while ((more && requested < n) || !s.in_flight.empty()) {
        const bool may_send = more && requested < n && !free_slots.empty();
        if (may_send && sim_now_ns() >= next_send) {
            const uint32_t slot = free_slots.back();
            free_slots.pop_back();
            std::array<uint32_t, 10> bufs{};
            bufs[USAGE_PRE] = s.pre_bufs[slot];
            ap_meta::Buffer(s.frames_arena.at(s.meta_bufs[slot]), METADATA_SIZE).format();
            slot_frame[slot] = s.next_frame;
            s.send_request(ap::cmd::request(CAM, 1, 1u << USAGE_PRE, s.next_frame++, bufs, 0, s.meta_bufs[slot]),
                           slot, "preview");
            requested++;
            next_send += FRAME_NS;
            continue;
        }
        const uint64_t deadline = may_send ? next_send : sim_now_ns() + ANSWER_MS * 1000000u;
        sim_run_until([&] { return s.answers_waiting(); }, deadline);
        std::vector<uint32_t> done;
        if (s.collect(&done) != 0)
            last_progress = sim_now_ns();
        for (uint32_t slot : done) {
            answered++;
            const ap_meta::Buffer md(s.frames_arena.at(s.meta_bufs[slot]), METADATA_SIZE);
            if (more && !on_frame(slot_frame[slot], md))
                more = false;
            free_slots.push_back(slot);
        }
        if (sim_now_ns() - last_progress > ANSWER_MS * 1000000u) {
            for (const auto &f : s.in_flight)
                s.line("<-", "no answer (id " + std::to_string(f.id) + ") frame " + std::to_string(f.frame));
            s.unexpected += uint32_t(s.in_flight.size());
            s.in_flight.clear();
            break;
        }
    }
    return answered;
}

bool close_camera(Session &s)
{
    s.step(ap::cmd::release_camera(CAM), "camera 0", [](const IspMsg &r) {
        return r.u32(0x10) == CAM ? "" : "camera " + std::to_string(r.u32(0x10));
    });
    return s.step(ap::cmd::unmap_buffer(REGION_DA), "the pools' region, no block out",
                  [](const IspMsg &r) { return status_is(r, 0); });
}

}  // namespace ispsim
