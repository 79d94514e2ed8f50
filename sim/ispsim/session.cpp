#include "session.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../ap/algo/tuning_block.h"
#include "../ap/ap_model.h"
#include "../ap/cmd_client.h"
#include "../ap/frame_checker.h"
#include "../ap/jpeg_file.h"
#include "../ap/metadata/ap_metadata.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/sensor_source.h"
#include "sim/run.h"

namespace {

using ap::IspMsg;

// Lent memory for the commands' buffers, apart from the rings at 0x30000000.
constexpr uint32_t ARENA_DA = 0x38000000;
constexpr uint32_t ARENA_SIZE = 4u << 20;
constexpr uint32_t CALIB_SIZE = 567672;
constexpr uint32_t OTP_SIZE = 14694;
constexpr uint32_t CAPS_SIZE = 614400;
// The fitted module: camera 0 on bus 1 behind receiver B.
constexpr uint32_t CAM = 0, I2C = 1, CSI = 1;
// Receiver B's frames enter the stream router at its input 1.
constexpr uint32_t ROUTER_INPUT = 1;
constexpr uint64_t ANSWER_MS = 2000;
// The region lent for the firmware's pools (its internal pool alone takes
// about 96 MB).
constexpr uint32_t REGION_DA = 0x20000000;
constexpr uint32_t REGION_SIZE = 100u << 20;
// Frame buffers and the requests' metadata buffers.
constexpr uint32_t FRAMES_DA = 0x3a000000;
constexpr uint32_t FRAMES_SIZE = 64u << 20;
constexpr uint32_t METADATA_SIZE = 614400;
constexpr uint32_t IN_FLIGHT = 6;
constexpr uint32_t USAGE_PRE = 2;
constexpr uint32_t PRE_W = 1920, PRE_H = 1080;
// The module's full mode: 3440 x 2480 at a 33,333 us frame interval, RAW10.
constexpr uint32_t SENSOR_W = 3264, SENSOR_H = 2448, RAW10 = 0x2b;
constexpr uint64_t FRAME_NS = 33333000;
// Capture buffers: the ZSL raw (16 bits a pixel), the reprocessed YUV, the
// JPEG outputs.
constexpr uint32_t CAPTURE_DA = 0x28000000;
constexpr uint32_t CAPTURE_SIZE = 96u << 20;
constexpr uint32_t USAGE_JPG_IN = 0, USAGE_RAW_IN = 1, USAGE_CAP = 4, USAGE_JPG = 5, USAGE_ZSL = 6;
constexpr uint32_t JPEG_OUT_SIZE = 8u << 20;
constexpr uint32_t YUV420 = 5;
constexpr uint32_t ANDROID_JPEG_SIZE = 0x70009;
constexpr int QUALITY = 95;

struct Session {
    FILE *out = nullptr;
    uint32_t frames = 0;
    ap::cmd::Client client;
    ap::cmd::Arena arena;
    ap::cmd::Arena region;
    uint32_t sent = 0, answered = 0, unexpected = 0;
    size_t events_seen = 0;
    ap::frames::Checker checker;
    uint32_t metadata_checked = 0;

    void line(const char *dir, const std::string &text)
    {
        const uint64_t ns = sim_now_ns();
        fprintf(out, "[session %4" PRIu64 ".%06" PRIu64 "] %s %s\n", ns / 1000000000u, ns % 1000000000u / 1000u, dir,
                text.c_str());
    }

    void print_events()
    {
        const auto &ev = client.events();
        for (; events_seen < ev.size(); events_seen++)
            line("<-", "MSG_EVENT type " + std::to_string(ev[events_seen].type) + " camera " +
                           std::to_string(ev[events_seen].cam));
    }

    // Sends a command, runs the board until its answer, logs both and checks
    // the answer; `check` returns what is wrong with it ("" when fine).
    bool step(const IspMsg &cmd, const std::string &what, const std::function<std::string(const IspMsg &)> &check)
    {
        const uint32_t id = client.send(cmd);
        sent++;
        line("->", ap::cmd::api_name_text(cmd.api_name()) + " (id " + std::to_string(id) + ") " + what);
        IspMsg r;
        bool got = false;
        sim_run_until([&] { return (got = client.response(id, &r)) || client.echoed(id); },
                      sim_now_ns() + ANSWER_MS * 1000000u);
        print_events();
        if (!got) {
            unexpected++;
            line("<-", std::string(client.echoed(id) ? "sent back unhandled" : "no answer") + " (id " +
                           std::to_string(id) + ")");
            return false;
        }
        answered++;
        std::string text = ap::cmd::api_name_text(r.api_name()) + " (id " + std::to_string(id) + ")";
        if (uint32_t off = ap::cmd::status_offset(r.api_name()))
            text += " status " + std::to_string(int32_t(r.u32(off)));
        const std::string wrong = check(r);
        line("<-", text + (wrong.empty() ? "" : ": UNEXPECTED " + wrong));
        if (!wrong.empty())
            unexpected++;
        return wrong.empty();
    }

    // A request as sent, waiting for its answer.
    struct InFlight {
        uint32_t id;
        uint32_t slot;
        uint32_t frame;
    };
    std::vector<InFlight> in_flight;

    uint32_t send_request(const IspMsg &req, uint32_t slot, const std::string &what)
    {
        IspMsg m = req;
        const uint32_t id = client.send(m);
        if (id == 0) {
            unexpected++;
            line("->", "COMMAND_REQUEST refused by the transport: " + what);
            return 0;
        }
        sent++;
        m.set_u32(8, id);
        checker.sent(m);
        in_flight.push_back({id, slot, m.u32(0x1c)});
        line("->", "COMMAND_REQUEST (id " + std::to_string(id) + ") frame " + std::to_string(m.u32(0x1c)) + " " + what);
        return id;
    }

    // Takes the answers that came; each is checked and logged. Returns how
    // many came.
    uint32_t collect(std::vector<uint32_t> *slots_done)
    {
        client.poll();
        print_events();
        uint32_t n = 0;
        for (auto it = in_flight.begin(); it != in_flight.end();) {
            IspMsg r;
            if (!client.response(it->id, &r)) {
                ++it;
                continue;
            }
            answered++;
            n++;
            const size_t faults = checker.faults().size();
            checker.check(r);
            std::string wrong;
            for (size_t k = faults; k < checker.faults().size(); k++)
                wrong += (wrong.empty() ? "" : "; ") + checker.faults()[k];
            const int32_t st = int32_t(r.u32(0x120));
            if (st == 0 && r.u32(0x114) != 0) {
                const std::string md = metadata_of(r.u32(0x114));
                if (!md.empty())
                    wrong += (wrong.empty() ? "" : "; ") + md;
            }
            const uint64_t ts = (uint64_t(r.u32(0x11c)) << 32) | r.u32(0x118);
            line("<-", "REQUEST_RESPONSE (id " + std::to_string(it->id) + ") frame " + std::to_string(it->frame) +
                           " status " + std::to_string(st) + " time stamp " + std::to_string(ts) +
                           (wrong.empty() ? "" : ": UNEXPECTED " + wrong));
            if (!wrong.empty())
                unexpected++;
            if (slots_done != nullptr)
                slots_done->push_back(it->slot);
            it = in_flight.erase(it);
        }
        return n;
    }

    // The output metadata a finished request carries, read with the
    // application processor's own reader: "" when sound.
    std::string metadata_of(uint32_t da)
    {
        uint8_t *p = static_cast<uint8_t *>(sim_mem_ptr(da, METADATA_SIZE));
        if (p == nullptr)
            return "output metadata outside board memory";
        ap_meta::Buffer buf(p, METADATA_SIZE);
        std::string w = buf.verify();
        if (!w.empty())
            return "output metadata: " + w;
        metadata_checked++;
        return "";
    }

    ap::cmd::Arena frames_arena;
    ap::cmd::Arena capture_arena;
    uint32_t frames_checked = 0, jpegs_checked = 0;

    // Whether an answer to a request in flight is waiting in the inbox.
    bool answers_waiting()
    {
        client.poll();
        for (const auto &f : in_flight)
            if (client.has_response(f.id))
                return true;
        return false;
    }
};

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

// Preview requests at the sensor's frame rate, at most IN_FLIGHT of them in
// flight, with a flush sent when half of them went out (every request in
// flight then must be answered before the flush is) and one frame
// overflowing at the stream router three quarters in (answered with status 2).
void stream_preview(Session &s)
{
    const uint32_t pre_bytes = PRE_W * PRE_H * 3 / 2;
    uint32_t pre[IN_FLIGHT], meta[IN_FLIGHT];
    for (uint32_t k = 0; k < IN_FLIGHT; k++) {
        pre[k] = s.frames_arena.take(pre_bytes);
        meta[k] = s.frames_arena.take(METADATA_SIZE);
    }
    s.checker.expect_stream(USAGE_PRE, {PRE_W, PRE_H, 0, PRE_W});
    std::vector<uint32_t> free_slots;
    for (uint32_t k = IN_FLIGHT; k-- > 0;)
        free_slots.push_back(k);
    uint32_t requested = 0;
    uint64_t next_send = sim_now_ns();
    uint64_t last_progress = sim_now_ns();
    uint32_t flush_id = 0;
    bool flush_done = false;
    std::vector<uint32_t> flushed_ids;
    while (requested < s.frames || !s.in_flight.empty() || (flush_id != 0 && !flush_done)) {
        const bool may_send = requested < s.frames && s.in_flight.size() < IN_FLIGHT && !free_slots.empty() &&
                              (flush_id == 0 || flush_done);
        if (may_send && sim_now_ns() >= next_send) {
            const uint32_t slot = free_slots.back();
            free_slots.pop_back();
            std::array<uint32_t, 10> bufs{};
            bufs[USAGE_PRE] = pre[slot];
            ap_meta::Buffer(s.frames_arena.at(meta[slot]), METADATA_SIZE).format();
            requested++;
            s.send_request(ap::cmd::request(CAM, 1, 1u << USAGE_PRE, requested, bufs, 0, meta[slot]), slot,
                           "preview");
            next_send += FRAME_NS;
            // One frame late in the stream overflows at the stream router.
            if (requested == s.frames - s.frames / 4)
                sim_frame_overflow_next(ROUTER_INPUT, 1);
            if (requested == s.frames / 2 && flush_id == 0) {
                for (const auto &f : s.in_flight)
                    flushed_ids.push_back(f.id);
                flush_id = s.client.send(ap::cmd::flush(CAM));
                s.sent++;
                s.line("->", "COMMAND_FLUSH (id " + std::to_string(flush_id) + ") camera 0, " +
                                 std::to_string(flushed_ids.size()) + " requests in flight");
            }
            continue;
        }
        const uint64_t deadline = may_send ? next_send : sim_now_ns() + ANSWER_MS * 1000000u;
        IspMsg fr;
        bool got_flush = false;
        sim_run_until(
            [&] {
                s.client.poll();
                if (flush_id != 0 && !flush_done && s.client.response(flush_id, &fr))
                    got_flush = true;
                return got_flush || s.answers_waiting();
            },
            deadline);
        std::vector<uint32_t> done;
        if (s.collect(&done) != 0)
            last_progress = sim_now_ns();
        for (uint32_t slot : done)
            free_slots.push_back(slot);
        if (got_flush) {
            flush_done = true;
            s.answered++;
            last_progress = sim_now_ns();
            std::string wrong;
            for (uint32_t id : flushed_ids)
                for (const auto &f : s.in_flight)
                    if (f.id == id)
                        wrong += (wrong.empty() ? "" : "; ") + std::string("request id ") + std::to_string(id) +
                                 " not answered before the flush";
            s.line("<-", "FLUSH_RESPONSE (id " + std::to_string(flush_id) + ")" +
                             (wrong.empty() ? "" : ": UNEXPECTED " + wrong));
            if (!wrong.empty())
                s.unexpected++;
        }
        if (sim_now_ns() - last_progress > ANSWER_MS * 1000000u) {
            for (const auto &f : s.in_flight)
                s.line("<-", "no answer (id " + std::to_string(f.id) + ") frame " + std::to_string(f.frame));
            if (flush_id != 0 && !flush_done)
                s.line("<-", "no answer (id " + std::to_string(flush_id) + ") flush");
            s.unexpected += uint32_t(s.in_flight.size()) + (flush_id != 0 && !flush_done ? 1 : 0);
            s.in_flight.clear();
            break;
        }
    }
}

// Sends one request and runs the board until it is answered (or not).
bool one_request(Session &s, const std::array<uint32_t, 10> &bufs, uint32_t frame, uint32_t meta,
                 const std::string &what)
{
    uint32_t map = 0, n = 0;
    for (uint32_t k = 0; k < 10; k++)
        if (bufs[k] != 0) {
            map |= 1u << k;
            n++;
        }
    if (meta != 0)
        ap_meta::Buffer(s.capture_arena.at(meta), METADATA_SIZE).format();
    const uint32_t id = s.send_request(ap::cmd::request(CAM, n, map, frame, bufs, 0, meta), 0, what);
    if (id == 0)
        return false;
    bool got = false;
    sim_run_until(
        [&] {
            s.client.poll();
            return got = s.client.has_response(id);
        },
        sim_now_ns() + ANSWER_MS * 1000000u);
    s.collect(nullptr);
    if (!got) {
        s.line("<-", "no answer (id " + std::to_string(id) + ") " + what);
        s.unexpected++;
        s.in_flight.clear();
    }
    return got;
}

// The frame header a buffer carries: {magic, number, port, width, height, format}.
bool header_of(uint32_t da, uint32_t h[6])
{
    const void *p = sim_mem_ptr(da, SIM_FRAME_HEADER_BYTES);
    if (p == nullptr)
        return false;
    std::memcpy(h, p, SIM_FRAME_HEADER_BYTES);
    return h[0] == SIM_FRAME_MAGIC;
}

// The JPEG size a request's output metadata reports, -1 without one.
int64_t jpeg_size_of(Session &s, uint32_t meta)
{
    ap_meta::Buffer buf(s.capture_arena.at(meta), METADATA_SIZE);
    const auto v = buf.get(ANDROID_JPEG_SIZE);
    if (!v || v->bytes.size() < 4)
        return -1;
    uint32_t size;
    std::memcpy(&size, v->bytes.data(), 4);
    return size;
}

// The JPEG file an output buffer holds must decode to the capture's size.
void check_jpeg(Session &s, const std::string &what, uint32_t da, uint32_t room, int64_t reported)
{
    const uint8_t *buf = static_cast<const uint8_t *>(sim_mem_ptr(da, room));
    const uint8_t *file = nullptr;
    size_t len = 0;
    uint32_t w = 0, h = 0;
    std::string wrong = reported < 0 ? "no size reported"
                                     : ap::jpeg::file_in_output(buf, room, uint32_t(reported), &file, &len);
    if (wrong.empty())
        wrong = ap::jpeg::decode(file, len, &w, &h);
    if (wrong.empty() && (w != SENSOR_W || h != SENSOR_H))
        wrong = "decodes to " + std::to_string(w) + "x" + std::to_string(h);
    s.line("  ", what + ": " + std::to_string(reported) + " bytes" +
                     (wrong.empty() ? ", decodes to " + std::to_string(w) + "x" + std::to_string(h)
                                    : ": UNEXPECTED " + wrong));
    if (wrong.empty())
        s.jpegs_checked++;
    else
        s.unexpected++;
}

// A ZSL capture beside a preview frame, its raw reprocessed to YUV in a
// memory pass, that YUV encoded by a JPEG request and by JPEG_ENCODE.
void capture(Session &s, uint32_t frame)
{
    const uint32_t zsl = s.capture_arena.take(SENSOR_W * SENSOR_H * 2);
    const uint32_t cap = s.capture_arena.take(SENSOR_W * SENSOR_H * 3 / 2);
    const uint32_t jpg = s.capture_arena.take(JPEG_OUT_SIZE);
    // A file-offset word the firmware must overwrite.
    std::memset(s.capture_arena.at(jpg), 0xee, 4);
    const uint32_t jpg2 = s.capture_arena.take(JPEG_OUT_SIZE);
    const uint32_t meta = s.capture_arena.take(METADATA_SIZE);
    const uint32_t pre = s.capture_arena.take(PRE_W * PRE_H * 3 / 2);
    if (zsl == 0 || meta == 0 || pre == 0) {
        s.line("  ", "capture buffers do not fit");
        s.unexpected++;
        return;
    }
    std::array<uint32_t, 10> bufs{};
    bufs[USAGE_PRE] = pre;
    bufs[USAGE_ZSL] = zsl;
    if (!one_request(s, bufs, frame, meta, "preview and ZSL raw"))
        return;
    uint32_t h[6];
    uint32_t zsl_frame = 0;
    if (!header_of(zsl, h)) {
        s.line("  ", "UNEXPECTED: the ZSL buffer holds no frame");
        s.unexpected++;
    } else {
        zsl_frame = h[1];
        s.line("  ", "ZSL raw: frame " + std::to_string(h[1]) + ", " + std::to_string(h[3]) + "x" +
                         std::to_string(h[4]));
    }

    bufs = {};
    bufs[USAGE_RAW_IN] = zsl;
    bufs[USAGE_CAP] = cap;
    if (!one_request(s, bufs, frame + 1, meta, "ZSL raw reprocessed to YUV"))
        return;
    if (!header_of(cap, h) || h[1] != zsl_frame || h[3] != SENSOR_W || h[4] != SENSOR_H) {
        s.line("  ", "UNEXPECTED: the capture holds no " + std::to_string(SENSOR_W) + "x" + std::to_string(SENSOR_H) +
                         " frame " + std::to_string(zsl_frame));
        s.unexpected++;
    } else {
        s.frames_checked++;
        s.line("  ", "capture YUV: frame " + std::to_string(h[1]) + ", " + std::to_string(h[3]) + "x" +
                         std::to_string(h[4]));
    }

    bufs = {};
    bufs[USAGE_JPG_IN] = cap;
    bufs[USAGE_JPG] = jpg;
    if (one_request(s, bufs, frame + 2, meta, "JPEG of the capture"))
        check_jpeg(s, "JPEG request", jpg, JPEG_OUT_SIZE, jpeg_size_of(s, meta));

    const uint32_t id = s.client.send(
        ap::cmd::jpeg_encode(SENSOR_W, SENSOR_H, SENSOR_W, cap, cap + SENSOR_W * SENSOR_H, jpg2, QUALITY, YUV420));
    s.sent++;
    s.line("->", "COMMAND_JPEG_ENCODE (id " + std::to_string(id) + ") the capture, quality 95");
    bool got = false;
    IspMsg r;
    sim_run_until([&] { return got = s.client.response(id, &r); }, sim_now_ns() + ANSWER_MS * 1000000u);
    if (!got) {
        s.line("<-", "no answer (id " + std::to_string(id) + ") JPEG_ENCODE");
        s.unexpected++;
        return;
    }
    s.answered++;
    const int32_t err = int32_t(r.u32(0x18));
    s.line("<-", "JPEG_ENCODE_RESPONSE (id " + std::to_string(id) + ") size " + std::to_string(r.u32(0x14)) +
                     " error " + std::to_string(err));
    if (err != 0 || r.u32(0x10) != jpg2) {
        s.line("  ", "UNEXPECTED: error or output address changed");
        s.unexpected++;
        return;
    }
    check_jpeg(s, "JPEG_ENCODE", jpg2, JPEG_OUT_SIZE, int64_t(r.u32(0x14)));
}

}  // namespace

bool run_session(FILE *out, uint32_t frames, session_figures *figures)
{
    Session s;
    s.out = out;
    s.frames = frames;
    if (!s.arena.open(ARENA_DA, ARENA_SIZE) || !s.region.open(REGION_DA, REGION_SIZE)) {
        fprintf(out, "session: the board refused the command buffers at 0x%08x or the region at 0x%08x\n",
                ARENA_DA, REGION_DA);
        return false;
    }
    const uint32_t calib = s.arena.take(CALIB_SIZE);
    const uint32_t otp = s.arena.take(OTP_SIZE);
    const uint32_t caps = s.arena.take(CAPS_SIZE);
    const uint32_t word = s.arena.take(4);
    const uint32_t modes = ap::cmd::write_modes(s.arena, {full_mode()});
    // The module's tuning block as the application processor generates it;
    // the OTP record carries a recognisable pattern.
    const std::vector<uint8_t> tuning = ap_tuning::make_block();
    std::memcpy(s.arena.at(calib), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
    for (uint32_t i = 0; i < OTP_SIZE; i++)
        s.arena.at(otp)[i] = uint8_t(i);

    // The region goes first: the algorithm manager allocates from it when a
    // camera is acquired.
    s.step(ap::cmd::map_buffer(0xc0c0, REGION_DA, REGION_SIZE), "100 MB for the firmware's pools",
           [](const IspMsg &r) { return status_is(r, 0); });

    std::string name;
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

    if (!s.frames_arena.open(FRAMES_DA, FRAMES_SIZE)) {
        s.line("  ", "the board refused the frame buffers");
        s.unexpected++;
    } else if (attach_sensor(s)) {
        const uint64_t t0 = sim_now_ns();
        const uint32_t answered0 = s.checker.checked();
        const auto host0 = std::chrono::steady_clock::now();
        stream_preview(s);
        if (figures != nullptr) {
            figures->stream_host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - host0).count();
            figures->stream_virtual_ns = sim_now_ns() - t0;
            figures->requests_answered = s.checker.checked() - answered0;
        }
        if (s.capture_arena.open(CAPTURE_DA, CAPTURE_SIZE))
            capture(s, s.frames + 1);
        else {
            s.line("  ", "the board refused the capture buffers");
            s.unexpected++;
        }
        const sim_sensor_source_stats st = sim_sensor_source_stats_of(CSI);
        std::string in;
        for (uint32_t i = 0; i < 3; i++) {
            const sim_frame_input_stats f = sim_frame_input(i);
            in += " input " + std::to_string(i) + ": " + std::to_string(f.frames) + " frames, " +
                  std::to_string(f.passed) + " passed, " + std::to_string(f.dropped) + " dropped;";
        }
        s.line("  ", "sensor streamed " + std::to_string(st.starts) + " times;" + in);
    } else {
        s.unexpected++;
    }

    s.step(ap::cmd::extend_set(CAM, 5, {1}), "temporal noise reduction on",
           [](const IspMsg &r) { return status_is(r, 0); });
    std::memset(s.arena.at(word), 0xff, 4);
    s.step(ap::cmd::extend_get(CAM, 2, word), "two-stripe flag", [&](const IspMsg &r) {
        std::string w = status_is(r, 0);
        uint32_t v;
        std::memcpy(&v, s.arena.at(word), 4);
        if (w.empty() && v != 0)
            w = "flag read " + std::to_string(v) + ", expected 0";
        return w;
    });

    s.step(ap::cmd::release_camera(CAM), "camera 0", [](const IspMsg &r) {
        return r.u32(0x10) == CAM ? "" : "camera " + std::to_string(r.u32(0x10));
    });

    const bool unmap_ok = s.step(ap::cmd::unmap_buffer(REGION_DA), "the pools' region, no block out",
                                 [](const IspMsg &r) { return status_is(r, 0); });

    s.client.poll();
    s.print_events();
    fprintf(out, "session: %u commands sent, %u answered, %u unexpected, %zu events\n", s.sent, s.answered,
            s.unexpected, s.client.events().size());
    fprintf(out,
            "session: requests: %s; frames checked %u, JPEG files decoded %u, output metadata read %u; pool blocks "
            "out at unmap: %s\n",
            s.checker.summary().c_str(), s.checker.frames_read() + s.frames_checked, s.jpegs_checked,
            s.metadata_checked, unmap_ok ? "0" : "some");
    const bool frames_ok = s.checker.faults().empty() && s.checker.lost() == 0 && s.checker.by_status(0) != 0 &&
                           s.checker.outstanding() == 0 && s.jpegs_checked == 2 && s.checker.by_status(2) == 1;
    return s.unexpected == 0 && s.answered == s.sent && frames_ok && unmap_ok;
}
