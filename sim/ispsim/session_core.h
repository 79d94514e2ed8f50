// ispsim's camera sessions, the parts every scenario shares: the
// application processor's session record (command client, lent memory, log
// lines with virtual time, request bookkeeping and checks) and the camera's
// open and close steps on the fitted module (camera 0; by default the imx179
// kit on bus 1).
#pragma once
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../ap/cmd_client.h"
#include "../ap/frame_checker.h"
#include "../ap/metadata/ap_metadata.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/run.h"

namespace ispsim {

using ap::IspMsg;

// Lent memory for the commands' buffers, apart from the rings at 0x30000000.
constexpr uint32_t ARENA_DA = 0x38000000;
constexpr uint32_t ARENA_SIZE = 4u << 20;
constexpr uint32_t CALIB_SIZE = 567672;
constexpr uint32_t OTP_SIZE = 14694;
constexpr uint32_t CAPS_SIZE = 614400;
// The fitted module: camera 0 on bus 1 behind receiver B.
constexpr uint32_t CAM = 0, I2C = 1, CSI = 1;
// Camera 0's frames enter the stream router at its input 1 (from whichever
// receiver its module sits behind).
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

// A board kit the sessions run with: where its camera 0 sits and the sizes
// the session asks for. The mode table the application processor sends is
// the identified sensor's.
struct Kit {
    const char *profile;      // the board profile (--sensors)
    uint32_t i2c, csi;        // bus and receiver of camera 0
    const char *sensor;       // the name identified by ("": probed on the bus); acquired by the name found
    uint32_t sensor_w, sensor_h;  // the capture size asked for: the readout the profile's clock is set for
    uint32_t pre_w, pre_h;    // preview
    uint64_t frame_ns;        // the readout's frame interval
    bool pd = false;          // the module sends phase-detection data beside its frames
};
// Chooses the kit of a board profile for the sessions that follow; false
// (the default imx179 kit kept) for a profile without a camera 0.
bool select_kit(const std::string &profile);
const Kit &kit();

struct Session {
    FILE *out = nullptr;
    const Kit &kit = ispsim::kit();
    // The sensor output the use case reported.
    uint32_t sensor_w = 0, sensor_h = 0;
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

    // One preview request per camera of a dual pair for `frame`, both
    // answered and frame-checked before this returns; false (logged) when
    // one of them got no answer.
    bool dual_preview_frame(const uint32_t cams[2], uint32_t frame, const uint32_t pre[2], const uint32_t meta[2],
                            ap::frames::Checker checkers[2])
    {
        uint32_t ids[2] = {0, 0};
        for (unsigned k = 0; k < 2; k++) {
            std::array<uint32_t, 10> bufs{};
            bufs[USAGE_PRE] = pre[k];
            ap_meta::Buffer(frames_arena.at(meta[k]), METADATA_SIZE).format();
            IspMsg m = ap::cmd::request(cams[k], 1, 1u << USAGE_PRE, frame, bufs, 0, meta[k]);
            ids[k] = client.send(m);
            sent++;
            m.set_u32(8, ids[k]);
            checkers[k].sent(m);
        }
        for (unsigned k = 0; k < 2; k++) {
            IspMsg r;
            bool got = false;
            sim_run_until([&] { return (got = client.response(ids[k], &r)); }, sim_now_ns() + ANSWER_MS * 1000000u);
            if (!got) {
                unexpected++;
                line("<-", "no answer to frame " + std::to_string(frame) + " of camera " + std::to_string(cams[k]));
                return false;
            }
            answered++;
            if (!checkers[k].check(r)) {
                unexpected++;
                line("<-", "camera " + std::to_string(cams[k]) + ": UNEXPECTED " + checkers[k].faults().back());
            }
        }
        return true;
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

    // Runs the board until request `id` is answered, then takes the answer
    // (checked and logged by `collect`); false (logged, nothing left in
    // flight) when no answer came.
    bool await_request(uint32_t id, const std::string &what)
    {
        bool got = false;
        sim_run_until(
            [&] {
                client.poll();
                return got = client.has_response(id);
            },
            sim_now_ns() + ANSWER_MS * 1000000u);
        collect(nullptr);
        if (!got) {
            line("<-", "no answer (id " + std::to_string(id) + ") " + what);
            unexpected++;
            in_flight.clear();
        }
        return got;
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

    // Called on the module's OTP record before the camera is acquired (a
    // scenario's module may differ from the kit's); empty: the record as is.
    std::function<void(uint8_t *otp, uint32_t size)> edit_otp;

    ap::cmd::Arena frames_arena;
    ap::cmd::Arena capture_arena;
    uint32_t frames_checked = 0, jpegs_checked = 0;

    // Preview and metadata buffers of the shared preview stream (slots).
    std::vector<uint32_t> pre_bufs, meta_bufs;
    uint32_t next_frame = 1;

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

std::string status_is(const IspMsg &r, int32_t want);
std::string named(const IspMsg &r, uint32_t off, std::string *name);
ap::cmd::SensorMode full_mode();
// The sensor's frames reach the kit's receiver from the fitted module; false
// (logged) when no module is fitted on the kit's bus.
bool attach_sensor(Session &s);

// What the camera's open leaves for the scenario.
struct OpenedCamera {
    uint32_t word = 0;   // a 4-byte buffer in the command arena
    std::string name;    // the sensor's name
};

// Lends the command arena and the pools' region, identifies camera 0,
// acquires it with the generated tuning block and the module's OTP record,
// reads its capabilities, starts the algorithm modules (single stream) and
// configures the DF_S1 use case. False when the board refused the lent
// memory; a failed step is counted as unexpected and the rest goes on.
bool open_camera(Session &s, OpenedCamera *cam);
// Opens the frame buffers, attaches the sensor and takes IN_FLIGHT preview
// slots; false (logged, counted) when the board refused either.
bool start_preview(Session &s);
// Streams preview requests (frame numbers go on from the last stream) at the
// sensor's frame rate with at most IN_FLIGHT in flight: `n` requests, or
// fewer once `on_frame` returns false. Each answered request's frame number
// and output metadata go to `on_frame` in answer order. Returns the number
// answered.
uint32_t stream_frames(Session &s, uint32_t n,
                       const std::function<bool(uint32_t frame, const ap_meta::Buffer &md)> &on_frame);

// How a quantity settled over a stream of frames.
struct SettleFigures {
    bool settled = false;
    uint32_t frames = 0;            // frames streamed
    uint32_t frames_to_settle = 0;  // the frame (1 = the first streamed) the settled run began at
};
// Streams at most `n` preview requests until the values `watch` reads from
// each answered frame stay within `tolerance` (relative) of those the run
// began with for `stable` frames in a row. `report` hears each frame after
// its values were taken, with whether the run is settled with it.
SettleFigures stream_until_settled(
    Session &s, uint32_t n, double tolerance, uint32_t stable,
    const std::function<std::vector<double>(uint32_t frame, const ap_meta::Buffer &md)> &watch,
    const std::function<void(uint32_t frame, bool settled)> &report);

// Releases camera 0 and takes the pools' region back; false when the region
// did not come back whole.
bool close_camera(Session &s);

}  // namespace ispsim
