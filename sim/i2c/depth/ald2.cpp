// ALD2 depth companion chip.
#include "sim/i2c/depth/ald2.h"

#include "sim/core/clock.h"

// Collects the bytes of a write transfer, checks them at the stop as one framed command, and logs
// every non-empty transfer in frames. A valid 0x114 command builds an 11-byte answer, which later
// reads return from its first byte. A read start keeps got_, so after a repeated start the frame
// is parsed only when the whole transfer stops.
uint16_t sim_ald2::checksum(const uint8_t *p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += (i & 1) ? uint32_t(p[i]) << 8 : p[i];
    return uint16_t(0u - sum);
}

bool sim_ald2::start(bool read)
{
    if (!read) {
        got_.clear();
        started_ns_ = sim_now_ns();
    }
    read_pos_ = 0;
    return true;
}

bool sim_ald2::write(uint8_t byte)
{
    got_.push_back(byte);
    return true;
}

uint8_t sim_ald2::read()
{
    return read_pos_ < answer_.size() ? answer_[read_pos_++] : 0;
}

void sim_ald2::stop()
{
    if (got_.empty())
        return;
    frame f{0, {}, started_ns_, sim_now_ns(), false};
    if (got_.size() >= 6) {
        uint16_t len = uint16_t(got_[0] | got_[1] << 8);
        f.cmd = uint16_t(got_[2] | got_[3] << 8);
        size_t n = got_.size() - 6;
        uint16_t sum = uint16_t(got_[4 + n] | got_[5 + n] << 8);
        f.payload.assign(got_.begin() + 4, got_.begin() + 4 + long(n));
        // The length counts command and payload but not itself or the checksum. An empty 0x114 is
        // 02 00 14 01, whose words sum to 0x116, so EA FE must follow.
        f.valid = len == n + 2 && sum == checksum(got_.data(), n + 4);
    }
    frames.push_back(f);
    if (f.valid && f.cmd == 0x114) {
        uint8_t st = status;
        if (not_ready_answers > 0) {
            not_ready_answers--;
            st = 0;
        }
        answer_ = {0x0B, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, st};
        uint16_t sum = checksum(answer_.data(), answer_.size());
        if (bad_answer_checksum)
            sum ^= 0x5555;
        answer_.push_back(uint8_t(sum));
        answer_.push_back(uint8_t(sum >> 8));
    }
    got_.clear();
}
