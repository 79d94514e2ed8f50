// A serial EEPROM with optional write protection.
#include "sim/i2c/eeprom.h"

// Counts the address bytes of each write transfer so that write_enabled gates only the data:
// address bytes still reach the memory under protection, while a refused data byte is
// acknowledged, dropped and counted.
sim_i2c_eeprom::sim_i2c_eeprom(unsigned addr_bytes, size_t size, uint8_t fill)
    : sim_i2c_memory(addr_bytes, size, fill), addr_bytes_(addr_bytes == 2 ? 2 : 1)
{
}

bool sim_i2c_eeprom::start(bool read)
{
    if (!read)
        got_ = 0;
    return sim_i2c_memory::start(read);
}

bool sim_i2c_eeprom::write(uint8_t byte)
{
    if (got_ < addr_bytes_) {
        got_++;
        return sim_i2c_memory::write(byte);
    }
    if (write_enabled && !write_enabled()) {
        bytes_dropped++;
        return true;
    }
    bytes_stored++;
    return sim_i2c_memory::write(byte);
}
