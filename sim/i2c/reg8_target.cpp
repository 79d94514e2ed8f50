// A chip with 8-bit register addresses and 8-bit registers.
#include "sim/i2c/reg8_target.h"

// After a start to write, the first byte sets the register pointer. Each later byte goes to
// on_write at once and moves the pointer on, and stop hands the whole run to on_write_done with
// its first address.
sim_i2c_reg8_target::sim_i2c_reg8_target() = default;

bool sim_i2c_reg8_target::start(bool read)
{
    if (!read) {
        addr_set_ = false;
        data_.clear();
    }
    return true;
}

bool sim_i2c_reg8_target::write(uint8_t byte)
{
    if (!addr_set_) {
        addr_set_ = true;
        first_ = ptr_ = byte;
        return true;
    }
    data_.push_back(byte);
    on_write(ptr_++, byte);
    return true;
}

uint8_t sim_i2c_reg8_target::read()
{
    return on_read(ptr_++);
}

void sim_i2c_reg8_target::stop()
{
    if (!data_.empty())
        on_write_done(first_, data_);
    data_.clear();
    addr_set_ = false;
}
