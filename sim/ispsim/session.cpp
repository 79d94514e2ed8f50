/*
 * Drives a whole camera session on the simulated board: it opens the camera, streams previews with
 * a flush and a forced overflow on the way, takes one still capture, sends two extra settings
 * commands, closes the camera and judges the run. The stages share one Session, which holds the
 * buffer arenas, the requests in flight, the checker and the counters. Once the camera is open, a
 * stage that goes wrong logs a line and raises the unexpected count instead of ending the run, so
 * the camera is still closed. The verdict is then drawn from those counters. Deadlines are in the
 * simulator's virtual time; the host clock serves just to measure how long streaming took.
 */
#include "session.h"

#include "session_core.h"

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

using namespace ispsim;

// Capture buffers: the ZSL raw (16 bits a pixel), the reprocessed YUV, the
// JPEG outputs.
constexpr uint32_t CAPTURE_DA = 0x28000000;
constexpr uint32_t CAPTURE_SIZE = 96u << 20;
// Each value is both an index into a request's ten buffer addresses and the bit number of that
// buffer in the request's map.
constexpr uint32_t USAGE_JPG_IN = 0, USAGE_RAW_IN = 1, USAGE_CAP = 4, USAGE_JPG = 5, USAGE_ZSL = 6;
constexpr uint32_t JPEG_OUT_SIZE = 8u << 20;
constexpr uint32_t YUV420 = 5;
constexpr uint32_t ANDROID_JPEG_SIZE = 0x70009;
constexpr int QUALITY = 95;

// Preview requests at the sensor's frame rate, at most IN_FLIGHT of them in
// flight, with a flush sent when half of them went out (every request in
// flight then must be answered before the flush is) and one frame
// overflowing at the stream router three quarters in (answered with status 2).
void stream_preview(Session &s)
{
    const uint32_t pre_w = s.kit.pre_w, pre_h = s.kit.pre_h;
    // A full-size luma plane plus chroma at half that size: 1920x1080 takes 3110400 bytes.
    const uint32_t pre_bytes = pre_w * pre_h * 3 / 2;
    // Slot k owns pre[k] and meta[k]. It leaves free_slots when its request is sent and comes back
    // once collect() reports it done, so the firmware is never handed a buffer that an earlier
    // request still uses.
    uint32_t pre[IN_FLIGHT], meta[IN_FLIGHT];
    for (uint32_t k = 0; k < IN_FLIGHT; k++) {
        pre[k] = s.frames_arena.take(pre_bytes);
        meta[k] = s.frames_arena.take(METADATA_SIZE);
    }
    s.checker.expect_stream(USAGE_PRE, {pre_w, pre_h, 0, pre_w});
    std::vector<uint32_t> free_slots;
    // Pushed from the highest down, so back() hands out slot 0 first.
    for (uint32_t k = IN_FLIGHT; k-- > 0;)
        free_slots.push_back(k);
    uint32_t requested = 0;
    uint64_t next_send = sim_now_ns();
    uint64_t last_progress = sim_now_ns();
    // 0 stands for no flush sent yet; the loop's end condition and the send condition both rely on
    // it.
    uint32_t flush_id = 0;
    bool flush_done = false;
    std::vector<uint32_t> flushed_ids;
    while (requested < s.frames || !s.in_flight.empty() || (flush_id != 0 && !flush_done)) {
        // Previews pause while the flush is outstanding, so the requests it has to wait for are a
        // fixed set.
        const bool may_send = requested < s.frames && s.in_flight.size() < IN_FLIGHT && !free_slots.empty() &&
                              (flush_id == 0 || flush_done);
        if (may_send && sim_now_ns() >= next_send) {
            const uint32_t slot = free_slots.back();
            free_slots.pop_back();
            std::array<uint32_t, 10> bufs{};
            bufs[USAGE_PRE] = pre[slot];
            ap_meta::Buffer(s.frames_arena.at(meta[slot]), METADATA_SIZE).format();
            // Counted up before sending, so frame numbers run from 1 to s.frames.
            requested++;
            s.send_request(ap::cmd::request(CAM, 1, 1u << USAGE_PRE, requested, bufs, 0, meta[slot]), slot,
                           "preview");
            // The schedule advances from the planned time, not from now. After a pause, such as
            // the flush, the overdue requests go out back to back until the schedule is caught up
            // or the slots run out.
            next_send += s.kit.frame_ns;
            // One frame late in the stream overflows at the stream router.
            if (requested == s.frames - s.frames / 4)
                sim_frame_overflow_next(ROUTER_INPUT, 1);
            // With 90 frames the flush follows request 45 and the overflow is armed after request
            // 68 (90 - 22). With a single frame, half is 0 and no flush is sent.
            if (requested == s.frames / 2 && flush_id == 0) {
                for (const auto &f : s.in_flight)
                    flushed_ids.push_back(f.id);
                flush_id = s.client.send(ap::cmd::flush(CAM));
                s.sent++;
                s.line("->", "COMMAND_FLUSH (id " + std::to_string(flush_id) + ") camera 0, " +
                                 std::to_string(flushed_ids.size()) + " requests in flight");
            }
            // Back to the top without running the board, so another request that is already due
            // goes out at the same virtual time.
            continue;
        }
        // When a request could go out but is not due yet, the wait ends at its send time;
        // otherwise only an answer can help, and the wait is bounded by ANSWER_MS.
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
        // Preview answers are collected before the flush response is handled. The check below
        // takes whatever is still in flight for unanswered, so in the other order requests
        // answered in the same wait would be reported as late.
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
        // The limit runs from the last answer of any kind, not per request, so a long stream does
        // not trip it while answers keep coming.
        if (sim_now_ns() - last_progress > ANSWER_MS * 1000000u) {
            for (const auto &f : s.in_flight)
                s.line("<-", "no answer (id " + std::to_string(f.id) + ") frame " + std::to_string(f.frame));
            if (flush_id != 0 && !flush_done)
                s.line("<-", "no answer (id " + std::to_string(flush_id) + ") flush");
            // Three requests and the flush left unanswered add 4. The list is emptied so that the
            // capture stage does not inherit these requests.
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
    // An address of 0 marks an unused entry. Buffers at entries 1 and 4 (raw in, capture out) give
    // map 0x12 and a count of 2.
    uint32_t map = 0, n = 0;
    for (uint32_t k = 0; k < 10; k++)
        if (bufs[k] != 0) {
            map |= 1u << k;
            n++;
        }
    if (meta != 0)
        ap_meta::Buffer(s.capture_arena.at(meta), METADATA_SIZE).format();
    // The slot is passed as 0 because these requests go one at a time and draw on no slot pool. An
    // id of 0 counts as a failed send, and nothing is awaited.
    const uint32_t id = s.send_request(ap::cmd::request(CAM, n, map, frame, bufs, 0, meta), 0, what);
    return id != 0 && s.await_request(id, what);
}

// The frame header a buffer carries: {magic, number, port, width, height, format}.
bool header_of(uint32_t da, uint32_t h[6])
{
    const void *p = sim_mem_ptr(da, SIM_FRAME_HEADER_BYTES);
    if (p == nullptr)
        return false;
    // Copied rather than read in place, since the right half of a capture starts at an offset of
    // its width, which need not be a multiple of 4.
    std::memcpy(h, p, SIM_FRAME_HEADER_BYTES);
    return h[0] == SIM_FRAME_MAGIC;
}

// A capture of frame `number` in `w` x `h`: one frame, or (a capture the
// firmware assembles from two halves) a left half at the buffer's start and
// the right half after its columns, both of that frame and height, their
// widths adding up. `h6` gets the whole capture's header.
bool capture_holds(uint32_t da, uint32_t number, uint32_t w, uint32_t h, uint32_t h6[6])
{
    if (!header_of(da, h6) || h6[1] != number || h6[4] != h)
        return false;
    if (h6[3] == w)
        return true;
    // Luma is one byte a pixel, so the right half's header lies as many bytes in as the left half
    // is wide. For a 4608 wide capture with a 2304 wide left half, it is read at da + 2304 and
    // must give 2304 as well.
    uint32_t right[6];
    // A left width of 0 would read the same header again, and one above w would make the unsigned
    // width sum meaningless, so both are refused first.
    if (h6[3] == 0 || h6[3] >= w || !header_of(da + h6[3], right) || right[1] != number || right[4] != h ||
        h6[3] + right[3] != w)
        return false;
    h6[3] = w;
    return true;
}

// The JPEG size a request's output metadata reports, -1 without one.
int64_t jpeg_size_of(Session &s, uint32_t meta)
{
    // The result is 64 bits wide so that any 32-bit size the firmware reports stays distinct from
    // -1.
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
    // An empty string means no fault so far. Each later step runs only while it is empty, so the
    // decoder never sees a file that was not found, and the first fault is the one logged.
    std::string wrong = reported < 0 ? "no size reported"
                                     : ap::jpeg::file_in_output(buf, room, uint32_t(reported), &file, &len);
    if (wrong.empty())
        wrong = ap::jpeg::decode(file, len, &w, &h);
    if (wrong.empty() && (w != s.kit.sensor_w || h != s.kit.sensor_h))
        wrong = "decodes to " + std::to_string(w) + "x" + std::to_string(h);
    s.line("  ", what + ": " + std::to_string(reported) + " bytes" +
                     (wrong.empty() ? ", decodes to " + std::to_string(w) + "x" + std::to_string(h)
                                    : ": UNEXPECTED " + wrong));
    // Only files that pass are counted; run_session requires exactly two.
    if (wrong.empty())
        s.jpegs_checked++;
    else
        s.unexpected++;
}

// A ZSL capture beside a preview frame, its raw reprocessed to YUV in a
// memory pass, that YUV encoded by a JPEG request and by JPEG_ENCODE.
void capture(Session &s, uint32_t frame)
{
    // The ZSL raw comes in the sensor's output size; the capture, its JPEG
    // files and JPEG_ENCODE's input in the capture size asked for.
    const uint32_t sw = s.kit.sensor_w, sh = s.kit.sensor_h;
    const uint32_t zsl = s.capture_arena.take(s.sensor_w * s.sensor_h * 2);
    const uint32_t cap = s.capture_arena.take(sw * sh * 3 / 2);
    const uint32_t jpg = s.capture_arena.take(JPEG_OUT_SIZE);
    // A file-offset word the firmware must overwrite.
    std::memset(s.capture_arena.at(jpg), 0xee, 4);
    const uint32_t jpg2 = s.capture_arena.take(JPEG_OUT_SIZE);
    // One metadata buffer serves all three requests: each is awaited before the next one formats
    // it again.
    const uint32_t meta = s.capture_arena.take(METADATA_SIZE);
    const uint32_t pre = s.capture_arena.take(s.kit.pre_w * s.kit.pre_h * 3 / 2);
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
    // The number in the raw's own header, not the requested one, is what the reprocessed YUV must
    // carry, which ties that YUV to this raw.
    uint32_t zsl_frame = 0;
    if (!header_of(zsl, h)) {
        s.line("  ", "UNEXPECTED: the ZSL buffer holds no frame");
        s.unexpected++;
    } else {
        zsl_frame = h[1];
        s.line("  ", "ZSL raw: frame " + std::to_string(h[1]) + ", " + std::to_string(h[3]) + "x" +
                         std::to_string(h[4]));
    }

    // Cleared so that the previous request's buffers do not end up in the new map.
    bufs = {};
    bufs[USAGE_RAW_IN] = zsl;
    bufs[USAGE_CAP] = cap;
    if (!one_request(s, bufs, frame + 1, meta, "ZSL raw reprocessed to YUV"))
        return;
    if (!capture_holds(cap, zsl_frame, sw, sh, h)) {
        s.line("  ", "UNEXPECTED: the capture holds no " + std::to_string(sw) + "x" + std::to_string(sh) +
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
    // A failure here does not return: JPEG_ENCODE below reads the same YUV and does not depend on
    // this request.
    if (one_request(s, bufs, frame + 2, meta, "JPEG of the capture"))
        check_jpeg(s, "JPEG request", jpg, JPEG_OUT_SIZE, jpeg_size_of(s, meta));

    // The chroma address is cap + sw * sh, straight after the luma plane.
    const uint32_t id = s.client.send(
        ap::cmd::jpeg_encode(sw, sh, sw, cap, cap + sw * sh, jpg2, QUALITY, YUV420));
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
    // The response must name the output buffer it was given. Its size field then takes the place
    // of the metadata entry that a JPEG request reports through.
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
    OpenedCamera cam;
    if (!open_camera(s, &cam))
        return false;
    const uint32_t word = cam.word;

    if (!s.frames_arena.open(FRAMES_DA, FRAMES_SIZE)) {
        s.line("  ", "the board refused the frame buffers");
        s.unexpected++;
    } else if (attach_sensor(s)) {
        const uint64_t t0 = sim_now_ns();
        const uint32_t answered0 = s.checker.checked();
        const auto host0 = std::chrono::steady_clock::now();
        stream_preview(s);
        // Filled in only when streaming ran; if the buffers or the sensor fail, the caller's
        // values stay untouched. The answered count is a difference, so it covers the stream
        // alone.
        if (figures != nullptr) {
            figures->stream_host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - host0).count();
            figures->stream_virtual_ns = sim_now_ns() - t0;
            figures->requests_answered = s.checker.checked() - answered0;
        }
        // Frame numbers go on where the previews ended: after 90 previews the capture's requests
        // are 91, 92 and 93.
        if (s.capture_arena.open(CAPTURE_DA, CAPTURE_SIZE))
            capture(s, s.frames + 1);
        else {
            s.line("  ", "the board refused the capture buffers");
            s.unexpected++;
        }
        const sim_sensor_source_stats st = sim_sensor_source_stats_of(s.kit.csi);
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

    // These two commands are sent even if streaming or capture failed. A check returns an empty
    // string when the response is as expected, else what is wrong.
    s.step(ap::cmd::extend_set(CAM, 5, {1}), "temporal noise reduction on",
           [](const IspMsg &r) { return status_is(r, 0); });
    // Filled with ones beforehand, so a flag the firmware never writes reads 4294967295 and cannot
    // pass for the expected 0.
    std::memset(s.arena.at(word), 0xff, 4);
    s.step(ap::cmd::extend_get(CAM, 2, word), "two-stripe flag", [&](const IspMsg &r) {
        std::string w = status_is(r, 0);
        uint32_t v;
        std::memcpy(&v, s.arena.at(word), 4);
        if (w.empty() && v != 0)
            w = "flag read " + std::to_string(v) + ", expected 0";
        return w;
    });

    const bool unmap_ok = close_camera(s);

    // Polled once more after closing, so that events raised by the close are printed and counted
    // too.
    s.client.poll();
    s.print_events();
    fprintf(out, "session: %u commands sent, %u answered, %u unexpected, %zu events\n", s.sent, s.answered,
            s.unexpected, s.client.events().size());
    fprintf(out,
            "session: requests: %s; frames checked %u, JPEG files decoded %u, output metadata read %u; pool blocks "
            "out at unmap: %s\n",
            s.checker.summary().c_str(), s.checker.frames_read() + s.frames_checked, s.jpegs_checked,
            s.metadata_checked, unmap_ok ? "0" : "some");
    // The two JPEG files are the JPEG request's and JPEG_ENCODE's, and the single status 2 is the
    // overflow forced during the stream. None or a second one fails the run.
    const bool frames_ok = s.checker.faults().empty() && s.checker.lost() == 0 && s.checker.by_status(0) != 0 &&
                           s.checker.outstanding() == 0 && s.jpegs_checked == 2 && s.checker.by_status(2) == 1;
    return s.unexpected == 0 && s.answered == s.sent && frames_ok && unmap_ok;
}
