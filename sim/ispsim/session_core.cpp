/*
 * Runs camera 0 of a chosen board kit through its life against the firmware: memory lent, module
 * identified and acquired, use case configured, preview streamed, camera released. A kit is
 * selected before a Session is built, and the Session then carries the lent arenas, the counters
 * and the requests in flight from one function to the next. Opening leaves the reported sensor
 * size there, starting the preview uses it to attach the frame source and fills the buffer slots,
 * and streaming cycles requests through those slots. Command steps hand their answer to a checker
 * that returns an empty string when the answer is as expected.
 */
#include "session_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../ap/algo/tuning_af.h"
#include "../ap/algo/tuning_block.h"
#include "../ap/modes_imx179.h"
#include "../ap/modes_of.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/pd_model.h"

namespace ispsim {

std::string status_is(const IspMsg &r, int32_t want)
{
    // The status word sits at a different offset in different answers, so the offset is looked up
    // from the answer's own API name.
    const int32_t got = int32_t(r.u32(ap::cmd::status_offset(r.api_name())));
    return got == want ? "" : "status " + std::to_string(got) + ", expected " + std::to_string(want);
}

// The name is stored even when it is empty, so the caller's string always reflects this answer.
std::string named(const IspMsg &r, uint32_t off, std::string *name)
{
    *name = r.str(off, 32);
    return name->empty() ? "no sensor name" : "";
}

ap::cmd::SensorMode full_mode()
{
    return ap::modes::imx179().front();
}

namespace {

// Camera 0 of each kit: its bus and receiver, the readout its profile's
// pixel clock is set for (asked as the capture size) and the preview the
// session streams.
const Kit kKits[] = {
    {"imx179", I2C, CSI, "", SENSOR_W, SENSOR_H, PRE_W, PRE_H, FRAME_NS},
    {"imx179-4l", 1, 1, "", 3264, 2448, 1920, 1080, 33333000},
    {"imx214dual", 0, 0, "", 3280, 2448, 1920, 1080, 41667000},
    {"hi843", 1, 1, "", 1632, 1224, 1280, 720, 32992000},
    {"imx219", 1, 1, "", 1632, 1224, 1280, 720, 33003000},
    // Position C: bus 0 through the adapter override, receiver C. The
    // tablet's module objects answer the same probe on bus 0: acquired by name.
    {"imx219-c", 0, 2, "IMX219_LITEON", 1632, 1224, 1280, 720, 33003000},
    {"imx219-kov", 0, 0, "", 1920, 1080, 1920, 1080, 33333000},
    {"imx278", 0, 0, "", 4160, 2336, 1920, 1080, 33297000},
    {"imx298-liteon", 0, 0, "", 4608, 3456, 1920, 1080, 33333000, true},
    {"imx298-lg", 0, 0, "", 2304, 1728, 1920, 1080, 33333000, true},
    {"imx286dual", 0, 0, "", 3968, 2976, 1920, 1080, 35587000},
    {"ov8856", 1, 1, "", 1632, 1224, 1280, 720, 33333000},
    {"ov8858", 0, 0, "", 3264, 1840, 1920, 1080, 33333000},
    {"ov8865", 0, 0, "", 3264, 2448, 1920, 1080, 32978000},
    {"ov8865-2l", 0, 0, "", 3264, 2448, 1920, 1080, 33333000},
    {"ov7251", 1, 1, "", 640, 480, 640, 480, 24998000},
};

// A Session binds a reference to this kit when it is constructed, so a later selection does not
// reach a Session that already exists.
const Kit *s_kit = &kKits[0];

}  // namespace

bool select_kit(const std::string &profile)
{
    for (const Kit &k : kKits)
        if (profile == k.profile) {
            s_kit = &k;
            return true;
        }
    // An unknown profile goes back to the first kit, even if an earlier call had selected another
    // one.
    s_kit = &kKits[0];
    return false;
}

const Kit &kit()
{
    return *s_kit;
}

// The sensor's frames reach the kit's receiver from the fitted module, in
// the size the use case reported (the kit's readout before one).
bool attach_sensor(Session &s)
{
    // The session's size stays 0 until the use case step succeeds; the kit's readout stands in for
    // it until then.
    const uint32_t w = s.sensor_w != 0 ? s.sensor_w : s.kit.sensor_w;
    const uint32_t h = s.sensor_h != 0 ? s.sensor_h : s.kit.sensor_h;
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
        // The first fitted module on the kit's bus wins. Bus and receiver are separate numbers:
        // imx219-c is looked up on bus 0 but feeds receiver 2.
        if (f.sensor != nullptr && f.bus == s.kit.i2c) {
            sim_sensor_source_attach(s.kit.csi, f.sensor, {w, h, RAW10, 0});
            if (s.kit.pd) {
                // The callback outlives this loop, so it captures the sensor pointer by value. The
                // focus is read each time a block is produced, so the phase data follows the lens
                // during the stream.
                sim_i2c_sensor *chip = f.sensor;
                sim_frame_pd_stream(s.kit.csi, [chip](uint8_t *b, uint32_t n, uint32_t) {
                    sim_pd_block(sim_pd_module{}, chip->focus, b, n);
                });
            }
            return true;
        }
    }
    s.line("  ", "no sensor fitted on bus " + std::to_string(s.kit.i2c) + ": no frames");
    return false;
}

bool open_camera(Session &s, OpenedCamera *cam)
{
    // The region is not tried once the arena is refused, and nothing has been sent to the firmware
    // at this point.
    if (!s.arena.open(ARENA_DA, ARENA_SIZE) || !s.region.open(REGION_DA, REGION_SIZE)) {
        fprintf(s.out, "session: the board refused the command buffers at 0x%08x or the region at 0x%08x\n",
                ARENA_DA, REGION_DA);
        return false;
    }
    // The blocks taken here add up to 567672 + 14694 + 614400 + 4 = 1196770 bytes of the 4 MiB
    // arena; the mode table is written to the same arena later.
    const uint32_t calib = s.arena.take(CALIB_SIZE);
    const uint32_t otp = s.arena.take(OTP_SIZE);
    const uint32_t caps = s.arena.take(CAPS_SIZE);
    cam->word = s.arena.take(4);
    // The module's tuning block as the application processor generates it;
    // the OTP record carries a recognisable pattern and the module's AF
    // calibration codes and measured ISO where its EEPROM holds them.
    const std::vector<uint8_t> tuning = ap_tuning::make_block();
    // The copy is capped at the calibration buffer's size, so a longer tuning block cannot run
    // into the OTP record.
    std::memcpy(s.arena.at(calib), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
    // The pattern repeats every 256 bytes and must be laid down first: the AF codes and the ISO
    // overwrite parts of it, and the scenario's edit comes last so that its changes stand.
    for (uint32_t i = 0; i < OTP_SIZE; i++)
        s.arena.at(otp)[i] = uint8_t(i);
    ap_tuning::put_af_otp_codes(s.arena.at(otp), OTP_SIZE, ap_tuning::kAfInfinityCode, ap_tuning::kAfMacroCode);
    ap_tuning::put_otp_iso(s.arena.at(otp), OTP_SIZE, ap_tuning::kModuleOtpIso);
    if (s.edit_otp)
        s.edit_otp(s.arena.at(otp), OTP_SIZE);

    // The region goes first: the algorithm manager allocates from it when a
    // camera is acquired.
    s.step(ap::cmd::map_buffer(0xc0c0, REGION_DA, REGION_SIZE), "100 MB for the firmware's pools",
           [](const IspMsg &r) { return status_is(r, 0); });

    // This is an alias of cam->name, which both the identification and the acquire answer write.
    // The copy in `identified` is what makes the comparison after the acquire meaningful.
    std::string &name = cam->name;
    const Kit &k = s.kit;
    const std::string bus = " on bus " + std::to_string(k.i2c) + (k.sensor[0] != '\0' ? " as " + std::string(k.sensor) : "");
    s.step(ap::cmd::query_capability(CAM, k.i2c, k.sensor, 0), "identify camera 0" + bus, [&](const IspMsg &r) {
        std::string w = status_is(r, 0);
        if (w.empty())
            w = named(r, 0x34, &name);
        s.line("  ", "sensor \"" + name + "\", version " + std::to_string(r.u32(0x5c)));
        return w;
    });
    // The answer is checked by the camera number it echoes rather than by a status. The camera is
    // released here so that it can be acquired afresh by name.
    s.step(ap::cmd::release_camera(CAM), "camera 0", [](const IspMsg &r) {
        return r.u32(0x10) == CAM ? "" : "camera " + std::to_string(r.u32(0x10));
    });

    // The identified module is acquired by the name the identification gave,
    // with its mode table for the drivers that take one.
    const std::string identified = name;
    const std::vector<ap::cmd::SensorMode> table = ap::modes::of_sensor(identified);
    // A sensor without a table is acquired with address 0 and a count of 0.
    const uint32_t modes = table.empty() ? 0 : ap::cmd::write_modes(s.arena, table);
    s.step(ap::cmd::acquire_camera(CAM, k.csi, k.i2c, identified, "", otp, OTP_SIZE, calib, modes,
                                   uint32_t(table.size())),
           "camera 0 as \"" + identified + "\" on bus " + std::to_string(k.i2c) + ", calibration " +
               std::to_string(CALIB_SIZE) + " bytes, OTP " + std::to_string(OTP_SIZE) + " bytes, " +
               std::to_string(table.size()) + " sensor modes",
           [&](const IspMsg &r) {
               std::string w = named(r, 0x14, &name);
               if (w.empty() && name != identified)
                   w = "acquired \"" + name + "\"";
               return w;
           });

    s.step(ap::cmd::query_capability(CAM, k.i2c, k.sensor, caps), "capabilities of camera 0", [&](const IspMsg &r) {
        std::string w = status_is(r, 0);
        if (!w.empty())
            return w;
        // The buffer is read only after the answer's status is good, and its records are counted
        // only after the structure verifies.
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

    const uint32_t sw = k.sensor_w, sh = k.sensor_h;
    std::array<ap::cmd::Stream, 10> streams{};
    // The array index is the stream's usage: 2 is USAGE_PRE, the same index at which stream_frames
    // places the preview buffer in each request.
    streams[2] = {0, k.pre_w, k.pre_h, k.pre_w, 5};   // preview, YUV 4:2:0
    streams[4] = {0, sw, sh, sw, 5};   // capture
    streams[6] = {0, sw, sh, sw, 0};   // ZSL raw, 10 bits
    streams[0] = {0, sw, sh, sw, 5};   // JPEG input
    streams[5] = {0, sw, sh, sw, 5};   // JPEG output
    const std::string sizes = "DF_S1: preview " + std::to_string(k.pre_w) + "x" + std::to_string(k.pre_h) +
                              ", capture " + std::to_string(sw) + "x" + std::to_string(sh) + ", ZSL raw";
    s.step(ap::cmd::usecase_config(CAM, 0, 0, streams, "preview_capture"), sizes, [&](const IspMsg &r) {
        // This word doubles as status and result: a negative value is an error, anything else is
        // the blanking class, so it is not compared with 0.
        const int32_t st = int32_t(r.u32(0x14));
        s.line("  ", "sensor output " + std::to_string(r.u32(0x18)) + "x" + std::to_string(r.u32(0x1c)) +
                         ", blanking class " + std::to_string(st));
        if (st < 0)
            return "status " + std::to_string(st);
        // The size is kept only on success; attach_sensor reads it when the preview starts.
        s.sensor_w = r.u32(0x18);
        s.sensor_h = r.u32(0x1c);
        return std::string();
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
    const uint32_t pre_w = s.kit.pre_w, pre_h = s.kit.pre_h;
    // The checker is told the preview's size before any request goes out, since it checks the
    // answers as they are collected.
    s.checker.expect_stream(USAGE_PRE, {pre_w, pre_h, 0, pre_w});
    for (uint32_t k = 0; k < IN_FLIGHT; k++) {
        // YUV 4:2:0 takes one and a half bytes per pixel: 1920 x 1080 needs 3110400 bytes. With
        // its metadata a slot takes 3724800, so six need 22348800 of the 64 MiB.
        s.pre_bufs.push_back(s.frames_arena.take(pre_w * pre_h * 3 / 2));
        s.meta_bufs.push_back(s.frames_arena.take(METADATA_SIZE));
    }
    return true;
}

uint32_t stream_frames(Session &s, uint32_t n,
                       const std::function<bool(uint32_t frame, const ap_meta::Buffer &md)> &on_frame)
{
    // A stack of free slots, filled in reverse so that slot 0 is used first. A slot is off the
    // stack from its request until its answer has been handled.
    std::vector<uint32_t> free_slots;
    for (uint32_t k = uint32_t(s.pre_bufs.size()); k-- > 0;)
        free_slots.push_back(k);
    std::vector<uint32_t> slot_frame(s.pre_bufs.size(), 0);
    uint32_t requested = 0, answered = 0;
    bool more = true;
    uint64_t next_send = sim_now_ns();
    uint64_t last_progress = sim_now_ns();
    // Sending ends at `n` requests or when the callback declines, but the loop goes on until the
    // requests in flight are answered or time out.
    while ((more && requested < n) || !s.in_flight.empty()) {
        const bool may_send = more && requested < n && !free_slots.empty();
        if (may_send && sim_now_ns() >= next_send) {
            const uint32_t slot = free_slots.back();
            free_slots.pop_back();
            std::array<uint32_t, 10> bufs{};
            bufs[USAGE_PRE] = s.pre_bufs[slot];
            // The metadata buffer is formatted anew for each request, because the slot may still
            // hold an earlier frame's records.
            ap_meta::Buffer(s.frames_arena.at(s.meta_bufs[slot]), METADATA_SIZE).format();
            slot_frame[slot] = s.next_frame;
            s.send_request(ap::cmd::request(CAM, 1, 1u << USAGE_PRE, s.next_frame++, bufs, 0, s.meta_bufs[slot]),
                           slot, "preview");
            requested++;
            // The schedule advances from the planned time, not from now, so lateness does not
            // accumulate: at 33333000 ns the sends fall due 0, 33.333 and 66.666 ms after the
            // start. After a delay, overdue requests go out back to back while slots last.
            next_send += s.kit.frame_ns;
            continue;
        }
        // With a slot free, the wait ends at the next send time at the latest; otherwise only an
        // answer can move things on, and the wait is bounded at 2 s.
        const uint64_t deadline = may_send ? next_send : sim_now_ns() + ANSWER_MS * 1000000u;
        sim_run_until([&] { return s.answers_waiting(); }, deadline);
        std::vector<uint32_t> done;
        if (s.collect(&done) != 0)
            last_progress = sim_now_ns();
        for (uint32_t slot : done) {
            answered++;
            const ap_meta::Buffer md(s.frames_arena.at(s.meta_bufs[slot]), METADATA_SIZE);
            // Answers that arrive after the callback has declined still count in the return value
            // but are not passed to it.
            if (more && !on_frame(slot_frame[slot], md))
                more = false;
            // The slot is released only after the callback has read its metadata, which lies in
            // the slot's own buffer.
            free_slots.push_back(slot);
        }
        // The limit runs from the last answer, not from each request's sending. Every request
        // still out then counts as one unexpected result, and the list is cleared so that a later
        // stream does not wait for them.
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

SettleFigures stream_until_settled(
    Session &s, uint32_t n, double tolerance, uint32_t stable,
    const std::function<std::vector<double>(uint32_t frame, const ap_meta::Buffer &md)> &watch,
    const std::function<void(uint32_t frame, bool settled)> &report)
{
    SettleFigures fig;
    std::vector<double> ref;
    uint32_t run = 0;
    stream_frames(s, n, [&](uint32_t frame, const ap_meta::Buffer &md) {
        fig.frames++;
        const std::vector<double> v = watch(frame, md);
        // The first frame has no reference and starts a run; a change in the number of values also
        // breaks one.
        bool same = run != 0 && v.size() == ref.size();
        // Values are compared with the run's first frame, not the previous one, so a slow drift
        // does not pass as settled. With tolerance 0.02 and a reference of 100, 101.5 holds but
        // 102.5 starts a new run. A reference of 0 accepts only exactly 0.
        for (size_t i = 0; same && i < v.size(); i++)
            same = std::fabs(v[i] - ref[i]) <= tolerance * std::fabs(ref[i]);
        if (same) {
            run++;
        } else {
            ref = v;
            run = 1;
            // Each new run overwrites this, so without settling it holds the start of the last
            // run. With tolerance 0.02 and `stable` 3, the values 80, 100, 101, 99 settle at frame
            // 4 with a run that began at frame 2.
            fig.frames_to_settle = fig.frames;
        }
        fig.settled = run >= stable;
        // The report comes before the stop, so it also hears the frame that settles the run.
        report(frame, fig.settled);
        return !fig.settled;
    });
    return fig;
}

bool close_camera(Session &s)
{
    s.step(ap::cmd::release_camera(CAM), "camera 0", [](const IspMsg &r) {
        return r.u32(0x10) == CAM ? "" : "camera " + std::to_string(r.u32(0x10));
    });
    // The region is taken back after the release because the firmware's pools live in it. Only
    // this step decides the return value; a bad release answer shows in the unexpected count.
    return s.step(ap::cmd::unmap_buffer(REGION_DA), "the pools' region, no block out",
                  [](const IspMsg &r) { return status_is(r, 0); });
}

}  // namespace ispsim
