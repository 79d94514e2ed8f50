// A generic I2C memory with 8- or 16-bit register addresses.
#include "sim/i2c/memory_target.h"

// Bytes written after a start fill the register address first, high byte first when there are two.
// Later bytes wait in a queue that only a stop commits, so a read before the stop still sees the
// old contents.
sim_i2c_memory::sim_i2c_memory(unsigned addr_bytes, size_t size, uint8_t fill)
    : mem_(size == 0 ? 1 : size, fill), addr_bytes_(addr_bytes == 2 ? 2 : 1)
{
}

bool sim_i2c_memory::start(bool read)
{
    // A repeated start to read keeps the address just written.
    pending_.clear();
    if (!read)
        addr_got_ = 0;
    return true;
}

bool sim_i2c_memory::write(uint8_t byte)
{
    if (addr_got_ < addr_bytes_) {
        ptr_ = addr_got_ == 0 ? byte : (ptr_ << 8 | byte);
        // The wrap keeps the pointer inside the memory, whose size is at least 1.
        if (++addr_got_ == addr_bytes_)
            ptr_ %= mem_.size();
        return true;
    }
    pending_.emplace_back(ptr_, byte);
    ptr_ = (ptr_ + 1) % mem_.size();
    return true;
}

void sim_i2c_memory::stop()
{
    for (const auto &p : pending_)
        mem_[p.first] = p.second;
    pending_.clear();
}

uint8_t sim_i2c_memory::read()
{
    uint8_t b = mem_[ptr_];
    ptr_ = (ptr_ + 1) % mem_.size();
    return b;
}

void sim_i2c_memory::load(uint32_t reg, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        set8(uint32_t(reg + i), bytes[i]);
}
