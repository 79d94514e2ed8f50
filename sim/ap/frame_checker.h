// The application processor's check of every REQUEST_RESPONSE: the status,
// the buffers and their valid flags as sent, time stamps rising per camera
// (for requests fed by the sensor; those that read their input from memory
// carry none),
// and, for a finished frame, the buffer's own header as the frame timing
// model writes it (magic, frame number, size and format): no frame lost or
// delivered twice, the size and format the stream was configured with.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ap_model.h"

namespace ap::frames {

constexpr uint32_t REQUEST = 0x1005;
constexpr uint32_t REQUEST_RESPONSE = 0x2005;
constexpr uint32_t USAGES = 10;
constexpr uint32_t RAW_ZSL = 6;
constexpr uint32_t BI_YUV_JPG = 0, BI_RAW_YUV = 1;

struct StreamFormat {
    uint32_t width = 0, height = 0, format = 0;   // format: the buffer header's format code
    // Bytes from one line to the next; when set, the last line's first bytes
    // must carry the frame's test pattern too.
    uint32_t stride = 0;
};

class Checker {
public:
    // The header a finished frame's buffer of this usage must carry; usages
    // without one are not read.
    void expect_stream(uint32_t usage, const StreamFormat &f) { streams_[usage] = f; }
    // A request as sent (after the client numbered it).
    void sent(const IspMsg &request);
    // Checks one response; false (and a fault recorded) when anything is wrong.
    bool check(const IspMsg &response);

    uint32_t checked() const { return checked_; }
    // Frames whose buffer header was read (one per stream of a finished request).
    uint32_t frames_read() const { return frames_read_; }
    uint32_t by_status(int32_t s) const { return s >= 0 && s < 4 ? status_[s] : other_status_; }
    // Requests sent and not answered yet.
    size_t outstanding() const { return pending_.size(); }
    // Frame numbers a port skipped between two finished frames, less one for
    // each request of that stream given back unfinished in between.
    uint32_t lost() const { return lost_; }
    const std::vector<std::string> &faults() const { return faults_; }
    std::string summary() const;

private:
    struct Sent {
        uint32_t cam, frame;
        std::array<uint32_t, USAGES> buffers;
    };
    bool fault(const std::string &what);
    std::map<uint32_t, Sent> pending_;            // by message id
    std::map<uint32_t, uint32_t> answered_;       // message id -> times
    std::map<uint32_t, uint64_t> last_ts_;        // by camera
    std::map<uint32_t, uint32_t> last_frame_;     // by buffer usage: last header frame number
    std::map<uint32_t, StreamFormat> streams_;
    std::map<uint32_t, uint32_t> skip_allowed_;   // by buffer usage: numbers requests given back may have taken
    uint32_t checked_ = 0, status_[4] = {}, other_status_ = 0, lost_ = 0, frames_read_ = 0;
    std::vector<std::string> faults_;
};

}  // namespace ap::frames
