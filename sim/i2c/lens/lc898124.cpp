// LC898124 as a lens actuator: 16-bit addresses, 32-bit data.
#include "sim/i2c/lens/lens_models.h"

// Returns version from 0x8000 and takes code_word, high byte first, from a six-byte write to
// 0xF01A. A read start keeps the address from the last write.
bool sim_lc898124::start(bool read)
{
    if (!read)
        got_.clear();
    read_byte_ = 0;
    return true;
}

bool sim_lc898124::write(uint8_t byte)
{
    got_.push_back(byte);
    if (got_.size() == 2)
        addr_ = uint32_t(got_[0] << 8 | got_[1]);
    return true;
}

uint8_t sim_lc898124::read()
{
    uint32_t v = addr_ == 0x8000 ? version : 0;
    // The shift runs 24, 16, 8, 0 and then repeats.
    int shift = 24 - 8 * (read_byte_++ & 3);
    return uint8_t(v >> shift);
}

void sim_lc898124::stop()
{
    if (got_.size() == 6 && addr_ == 0xF01A)
        code_word = uint32_t(got_[2]) << 24 | uint32_t(got_[3]) << 16 | uint32_t(got_[4]) << 8 | got_[5];
    got_.clear();
}
