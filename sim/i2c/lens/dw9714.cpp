// DW9714 lens actuator: command words, no register addresses.
#include "sim/i2c/lens/lens_models.h"

bool sim_dw9714::start(bool read)
{
    got_.clear();
    read_byte_ = 0;
    if (read) {
        if (busy_left_ > 0)
            busy_left_--;
        bool busy = busy_reads < 0 || busy_left_ > 0;
        status_ = uint16_t((busy ? 0x4000 : 0) | (code & 0x3FF) << 4);
    }
    return true;
}

bool sim_dw9714::write(uint8_t byte)
{
    got_.push_back(byte);
    if (got_.size() == 2) {
        uint16_t w = uint16_t(got_[0] << 8 | got_[1]);
        words.push_back(w);
        got_.clear();
        // A position word: bits 15..14 clear; the mode words have them set.
        if ((w & 0xC000) == 0) {
            code = (w >> 4) & 0x3FF;
            busy_left_ = busy_reads + 1;
        }
    }
    return true;
}

uint8_t sim_dw9714::read()
{
    return read_byte_++ == 0 ? uint8_t(status_ >> 8) : uint8_t(status_);
}

void sim_dw9714::stop()
{
    got_.clear();
}
