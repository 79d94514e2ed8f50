/*
 * Holds each request from sent() until check() sees a response with its message id, then compares
 * the two. A request must therefore be recorded before its response is checked. For a finished
 * request the frame headers in the buffers are read as well, and each buffer's magic is then
 * cleared. Time stamps are followed per camera, frame numbers per buffer usage, and requests given
 * back unfinished excuse later gaps in those numbers.
 */
#include "ap/frame_checker.h"

#include <cstdio>
#include <cstring>

#include "sim/core/memory.h"
#include "sim/isp/frame_timing.h"

namespace ap::frames {

namespace {

// A request has bare buffer words from 0x20, a response 24-byte entries from the same offset:
// usage 6 has its address at 0xb0 and its valid flag at 0xc4.
constexpr uint32_t BUF_OFF = 0x20;
constexpr uint32_t ENTRY = 24;
constexpr uint32_t VALID_OFF = 20;
constexpr uint32_t TS_L = 0x118, TS_H = 0x11c, STATUS = 0x120;

std::string hex(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// The last line's first bytes as the frame timing model writes them: frame
// number x 31 + port x 7 + line x 3 + column.
bool pattern_ok(uint32_t buf, const uint32_t h[6], uint32_t stride)
{
    constexpr uint32_t N = 8;
    const uint32_t y = h[4] - 1;
    const uint8_t *p = static_cast<const uint8_t *>(sim_mem_ptr(buf + y * stride, N));
    if (p == nullptr)
        return false;
    for (uint32_t x = 0; x < N; x++)
        if (p[x] != uint8_t(h[1] * 31 + h[2] * 7 + y * 3 + x))
            return false;
    return true;
}

}  // namespace

void Checker::sent(const IspMsg &r)
{
    Sent s{};
    s.cam = r.u32(0x10);
    s.frame = r.u32(0x1c);
    for (uint32_t k = 0; k < USAGES; k++)
        s.buffers[k] = r.u32(BUF_OFF + 4 * k);
    // The message id must be final here; a second request under a pending id replaces the first.
    pending_[r.message_id()] = s;
}

// Returns false so that check() can either leave at once or clear ok and go on collecting faults.
bool Checker::fault(const std::string &what)
{
    faults_.push_back(what);
    return false;
}

bool Checker::check(const IspMsg &m)
{
    const std::string id = "response " + hex(m.message_id());
    if (m.api_name() != REQUEST_RESPONSE)
        return fault(id + ": not a request response (" + hex(m.api_name()) + ")");
    // Counted before the lookup, since the first answer erases the pending entry and a repeat
    // would otherwise read as an unknown request. Counts are never cleared, so a reused id is a
    // fault.
    if (answered_[m.message_id()]++ != 0)
        return fault(id + ": answered twice");
    auto it = pending_.find(m.message_id());
    if (it == pending_.end())
        return fault(id + ": no such request");
    const Sent s = it->second;
    pending_.erase(it);
    checked_++;
    int32_t status = int32_t(m.u32(STATUS));
    if (status >= 0 && status < 4)
        status_[status]++;
    else
        other_status_++;
    bool ok = true;
    if (m.u32(0x10) != s.cam || m.u32(0x1c) != s.frame)
        ok = fault(id + ": camera or frame number changed");
    for (uint32_t k = 0; k < USAGES; k++) {
        uint32_t buf = m.u32(BUF_OFF + ENTRY * k), valid = m.u32(BUF_OFF + ENTRY * k + VALID_OFF);
        if (buf != s.buffers[k])
            ok = fault(id + ": buffer " + std::to_string(k) + " changed");
        // A ZSL raw marked invalid carries its buffer with the flag clear.
        bool expect = s.buffers[k] != 0;
        if (valid != (expect ? 1u : 0u) && !(k == RAW_ZSL && expect && valid == 0))
            ok = fault(id + ": valid flag of buffer " + std::to_string(k));
    }
    if (status != 0) {
        // A request given back unfinished may have taken its frame with it:
        // the next finished frame of each of its streams may skip one number.
        for (const auto &sf : streams_)
            if (s.buffers[sf.first] != 0)
                skip_allowed_[sf.first]++;
        return ok;
    }
    // Requests that read their input from memory carry no sensor time stamp.
    if (s.buffers[BI_YUV_JPG] == 0 && s.buffers[BI_RAW_YUV] == 0) {
        uint64_t ts = (uint64_t(m.u32(TS_H)) << 32) | m.u32(TS_L);
        auto last = last_ts_.find(s.cam);
        if (last != last_ts_.end() && ts <= last->second)
            ok = fault(id + ": time stamp not rising");
        // Stored even after a fault: stamps 100, 90, 95 give one fault, not two.
        last_ts_[s.cam] = ts;
    }
    for (const auto &[usage, f] : streams_) {
        uint32_t buf = s.buffers[usage];
        if (buf == 0)
            continue;
        const uint8_t *p = static_cast<const uint8_t *>(sim_mem_ptr(buf, SIM_FRAME_HEADER_BYTES));
        uint32_t h[6] = {};
        if (p != nullptr)
            memcpy(h, p, sizeof h);
        if (h[0] != SIM_FRAME_MAGIC) {
            ok = fault(id + ": buffer " + std::to_string(usage) + " holds no frame");
            // The last frame number and the allowance stay as they are, so the missing number
            // shows up as a gap at the next good frame.
            continue;
        }
        if (h[3] != f.width || h[4] != f.height || h[5] != f.format)
            ok = fault(id + ": buffer " + std::to_string(usage) + " size or format");
        else if (f.stride != 0 && !pattern_ok(buf, h, f.stride))
            ok = fault(id + ": buffer " + std::to_string(usage) + " pattern of its last line");
        auto lf = last_frame_.find(usage);
        if (lf != last_frame_.end()) {
            if (h[1] <= lf->second)
                ok = fault(id + ": frame " + std::to_string(h[1]) + " delivered twice");
            else {
                // After frame 5, frame 9 leaves a gap of 3; with one skip allowed, 2 count as
                // lost. An unused allowance ends here too.
                uint32_t gap = h[1] - lf->second - 1;
                uint32_t &allowed = skip_allowed_[usage];
                const uint32_t excused = gap < allowed ? gap : allowed;
                lost_ += gap - excused;
                allowed = 0;
            }
        }
        last_frame_[usage] = h[1];
        frames_read_++;
        // Consumed: a buffer handed back without a new frame reads as empty.
        uint32_t zero = 0;
        if (void *w = sim_mem_ptr(buf, 4))
            memcpy(w, &zero, 4);
    }
    return ok;
}

std::string Checker::summary() const
{
    // Seven ten-digit numbers and the text take 145 characters, so the line fits.
    char b[160];
    snprintf(b, sizeof b, "responses checked %u (done %u, flushed %u, overflow %u, flash drop %u, other %u), lost %u",
             checked_, status_[0], status_[1], status_[2], status_[3], other_status_, lost_);
    return b;
}

}  // namespace ap::frames
