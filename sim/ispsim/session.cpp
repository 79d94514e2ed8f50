#include "session.h"

#include <cinttypes>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../ap/ap_model.h"
#include "../ap/cmd_client.h"
#include "../ap/metadata/ap_metadata.h"
#include "sim/board.h"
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
constexpr uint64_t ANSWER_MS = 2000;
// The region lent for the firmware's pools (its internal pool alone takes
// about 96 MB).
constexpr uint32_t REGION_DA = 0x20000000;
constexpr uint32_t REGION_SIZE = 100u << 20;

struct Session {
    FILE *out;
    ap::cmd::Client client;
    ap::cmd::Arena arena;
    ap::cmd::Arena region;
    uint32_t sent = 0, answered = 0, unexpected = 0;
    size_t events_seen = 0;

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

}  // namespace

bool run_session(FILE *out)
{
    Session s{out, {}, {}, {}};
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
    // The calibration block starts with the mask of what it holds; the OTP
    // record carries a recognisable pattern.
    const uint32_t mask = 0x1;
    std::memcpy(s.arena.at(calib), &mask, 4);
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

    std::array<ap::cmd::Stream, 10> streams{};
    streams[2] = {0, 1920, 1080, 1920, 0};   // preview
    streams[4] = {0, 3264, 2448, 3264, 0};   // capture
    s.step(ap::cmd::usecase_config(CAM, 0, 0, streams, "preview_capture"), "DF_S1: preview 1920x1080, capture 3264x2448",
           [&](const IspMsg &r) {
               const int32_t st = int32_t(r.u32(0x14));
               s.line("  ", "sensor output " + std::to_string(r.u32(0x18)) + "x" + std::to_string(r.u32(0x1c)) +
                                ", blanking class " + std::to_string(st));
               return st >= 0 ? std::string() : "status " + std::to_string(st);
           });

    // [requests] Requests at the sensor's frame rate (at most 6 in flight),
    // [flush] a flush mid-stream, [zsl] a ZSL capture reprocessed to YUV and
    // [jpeg] a JPEG request and JPEG_ENCODE join here.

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

    s.step(ap::cmd::unmap_buffer(REGION_DA), "the pools' region, no block out",
           [](const IspMsg &r) { return status_is(r, 0); });

    s.client.poll();
    s.print_events();
    fprintf(out, "session: %u commands sent, %u answered, %u unexpected, %zu events\n", s.sent, s.answered,
            s.unexpected, s.client.events().size());
    fprintf(out, "session: not run yet: requests, flush, ZSL reprocessing, JPEG\n");
    return s.unexpected == 0 && s.answered == s.sent;
}
